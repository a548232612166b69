#pragma once
// A simulated ZRM9A on the test's own loopback address, and the app tree's session bundle (its
// test build, in a Resources folder of the session's own) pointed at it: settings and lock
// folder in the test's scratch folder, the connection written into the settings, and the
// application's module path at the bundle, so that CKVCamera::LoadSDK binds it. Nothing on the
// road is faked. No user-interface backend is installed: with no one to play the user, a
// dialog (the service's alerts among them) is only logged and never waits.
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "camsim/control.h"
#include "camsim/description.h"
#include "camsim/device.h"
#include "camsim/discovery.h"
#include "camsim/ptpip_server.h"
#include "fake_ui_hook.h"  // pumpUntil
#include "kvos/winos.h"
#include "scratch_dir.h"
#include "session_chain.h"

class CamsimSession {
public:
    static constexpr uint64_t kProfessionalEdition = 16;

    // Empty on success, else what failed.
    std::string start(const char* address) {
        if (scratch.path().empty()) return "no scratch folder";
        // The session's settings live under the test's own folder.
        setenv("HOME", scratch.path().c_str(), 1);
        setenv("XDG_CONFIG_HOME", scratch.file(".config").c_str(), 1);
        const char* build = std::getenv("KV_BUILD_DIR");
        if (!build) return "KV_BUILD_DIR is not set";
        std::string failed = ownResources(std::string(build) + "/tethrix.app/Contents/Resources");
        if (!failed.empty()) return failed;
        failed = chain.load(resources, scratch.file("KORVALUX"));
        if (!failed.empty()) return failed;
        std::string err;
        if (!camsim::loadDescription(dev, std::string(KV_CAMSIM_MODELS_DIR) + "/ZRM9A.json", &err)) return err;
        chain.connectBy(QSDK_IF_NETWORK_ADDRESS, address);
        // The professional edition, which the tether service runs, keeps settings of its own:
        // written here too, its first detection looks at the address instead of the defaults'
        // USB, which takes ten seconds to give up.
        if (auto options = chain.function<void (*)(uint64_t)>("SetKorvLROption")) {
            options(kProfessionalEdition);
            chain.connectBy(QSDK_IF_NETWORK_ADDRESS, address);
            options(0);
        }
        server = std::make_unique<camsim::PtpIpServer>(dev, address);
        if (!server->start(&err)) return err;
        responder = std::make_unique<camsim::DiscoveryResponder>(dev, address);
        if (!responder->start(&err)) return err;
        control = std::make_unique<camsim::Control>(dev, server.get());
        SetModulePath((resources + "/KorvLR_Pro.bundle").c_str());
        return {};
    }

    // A Resources folder of the session's own: the app tree's entries, with the session bundle's
    // test build in the real one's place. The camera object then binds the very bundle whose
    // lock folder points into the scratch folder, and another tethering session on the machine,
    // which holds the real lock, does not matter.
    std::string ownResources(const std::string& real) {
        namespace fs = std::filesystem;
        resources = scratch.file("Resources");
        std::error_code ec;
        fs::create_directory(resources, ec);
        for (const auto& e : fs::directory_iterator(real, ec)) {
            const bool session = e.path().filename() == "KorvLR_Pro.bundle";
            fs::create_directory_symlink(session ? fs::path(KV_SESSION_SEAMS_BUNDLE) : e.path(),
                                         fs::path(resources) / e.path().filename(), ec);
            if (ec) return "cannot link " + e.path().string() + ": " + ec.message();
        }
        if (ec) return "cannot list " + real + ": " + ec.message();
        return {};
    }

    ~CamsimSession() {
        if (responder) responder->stop();
        if (server) server->stop();
    }

    ScratchDir scratch;
    std::string resources;
    SessionChain chain;
    camsim::Device dev;
    std::unique_ptr<camsim::PtpIpServer> server;
    std::unique_ptr<camsim::DiscoveryResponder> responder;
    std::unique_ptr<camsim::Control> control;
};
