#pragma once
// A simulated ZRM9A on the test's own loopback address, and the app tree's real session bundle
// pointed at it: settings and lock folder in the test's scratch folder, the connection written
// into the settings, and the application's module path at the bundle, so that
// CKVCamera::LoadSDK binds it. Nothing on the road is faked.
#include <cstdlib>
#include <memory>
#include <string>

#include "camsim/control.h"
#include "camsim/description.h"
#include "camsim/device.h"
#include "camsim/discovery.h"
#include "camsim/ptpip_server.h"
#include "fake_ui_hook.h"
#include "kvos/winos.h"
#include "scratch_dir.h"
#include "session_chain.h"

class CamsimSession {
public:
    // Empty on success, else what failed.
    std::string start(const char* address) {
        if (scratch.path().empty()) return "no scratch folder";
        // The session's settings live under the test's own folder.
        setenv("HOME", scratch.path().c_str(), 1);
        setenv("XDG_CONFIG_HOME", scratch.file(".config").c_str(), 1);
        const char* build = std::getenv("KV_BUILD_DIR");
        if (!build) return "KV_BUILD_DIR is not set";
        resources = std::string(build) + "/tethrix.app/Contents/Resources";
        std::string failed = chain.load(resources, scratch.file("KORVALUX"));
        if (!failed.empty()) return failed;
        kvp::setUiHook(ui);
        std::string err;
        if (!camsim::loadDescription(dev, std::string(KV_CAMSIM_MODELS_DIR) + "/ZRM9A.json", &err)) return err;
        chain.connectBy(QSDK_IF_NETWORK_ADDRESS, address);
        server = std::make_unique<camsim::PtpIpServer>(dev, address);
        if (!server->start(&err)) return err;
        responder = std::make_unique<camsim::DiscoveryResponder>(dev, address);
        if (!responder->start(&err)) return err;
        control = std::make_unique<camsim::Control>(dev, server.get());
        SetModulePath((resources + "/KorvLR_Pro.bundle").c_str());
        return {};
    }

    ~CamsimSession() {
        kvp::setUiHook(nullptr);
        if (responder) responder->stop();
        if (server) server->stop();
    }

    ScratchDir scratch;
    std::string resources;
    SessionChain chain;
    std::shared_ptr<FakeUiHook> ui = std::make_shared<FakeUiHook>();
    camsim::Device dev;
    std::unique_ptr<camsim::PtpIpServer> server;
    std::unique_ptr<camsim::DiscoveryResponder> responder;
    std::unique_ptr<camsim::Control> control;
};
