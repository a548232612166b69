// Discovery through the whole road, nothing faked: the app tree's session bundle, dispatcher,
// model bundle and PTP/IP library find the camera simulator by broadcast. The process lives in
// a network namespace of its own, joined by a veth pair to the camera's, so the broadcast
// stays on that pair. Needs root; skips without.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "camsim/description.h"
#include "camsim/device.h"
#include "camsim/ptpip_server.h"
#include "fake_ui_hook.h"
#include "netns.h"
#include "qsdk/QSDK.h"
#include "scratch_dir.h"
#include "session_chain.h"

using namespace kpliptest;

namespace {

// The namespaces, made once for the process. The main thread enters the computer's before
// any other thread exists, so every thread the bundles start, and every socket, is in it.
class Namespaces : public ::testing::Environment {
public:
    void SetUp() override {
        if (threadCount() != 1) {
            why = "threads were started before the namespace could be entered";
            return;
        }
        why = pair.make();
        if (why.empty() && !enterNamespace(pair.computer)) why = "cannot enter " + pair.computer;
    }
    NamespacePair pair;
    std::string why = "not set up";
};

Namespaces* const gNamespaces =
    static_cast<Namespaces*>(::testing::AddGlobalTestEnvironment(new Namespaces));

std::mutex gMutex;
std::vector<long> gEvents;

long onEvent(void*, long event, uintptr_t) {
    std::lock_guard<std::mutex> g(gMutex);
    gEvents.push_back(event);
    return 0;
}

size_t countOf(long event) {
    std::lock_guard<std::mutex> g(gMutex);
    return static_cast<size_t>(std::count(gEvents.begin(), gEvents.end(), event));
}

// The camera in its namespace: the simulator on its loopback behind a relay on its veth
// address, and the discovery answer on every address there.
class NetnsCamera : public ::testing::Test {
protected:
    void SetUp() override {
        if (!gNamespaces->why.empty()) GTEST_SKIP() << "network namespaces cannot be used here: " << gNamespaces->why;
        const char* build = std::getenv("KV_BUILD_DIR");
        ASSERT_NE(build, nullptr);
        resources = std::string(build) + "/tethrix.app/Contents/Resources";
        std::string err;
        ASSERT_TRUE(camsim::loadDescription(dev, std::string(KV_CAMSIM_MODELS_DIR) + "/ZRM9A.json", &err)) << err;
        bool started = false;
        ASSERT_TRUE(inNamespace(gNamespaces->pair.camera, [&] {
            server = std::make_unique<camsim::PtpIpServer>(dev, "127.0.0.1");
            if (!server->start(&err)) return;
            relay = std::make_unique<Relay>(kCamera, "127.0.0.1", kvcommon::kPtpIpPort);
            notifier = std::make_unique<Notifier>(kCamera);
            notifier->bindAddress = "0.0.0.0";
            started = relay->start() && notifier->start();
        }));
        ASSERT_TRUE(started) << err;
    }
    void TearDown() override {
        notifier.reset();
        relay.reset();
        server.reset();
    }

    std::string resources;
    camsim::Device dev;
    std::unique_ptr<camsim::PtpIpServer> server;
    std::unique_ptr<Relay> relay;
    std::unique_ptr<Notifier> notifier;
};

class DispatcherOverNetns : public NetnsCamera {
protected:
    void SetUp() override {
        NetnsCamera::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        lib = dlopen((resources + "/QAPI.bundle/Contents/MacOS/QAPI").c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(lib, nullptr) << dlerror();
#define BIND(name, params) name = reinterpret_cast<PFN_QSDK_##name>(dlsym(lib, "QSDK_" #name));
        QSDK_ENTRY_POINTS(BIND)
#undef BIND
    }
    void TearDown() override {
        if (Exit) Exit();
        NetnsCamera::TearDown();
    }
    void* lib = nullptr;
#define MEMBER(name, params) PFN_QSDK_##name name = nullptr;
    QSDK_ENTRY_POINTS(MEMBER)
#undef MEMBER
};

TEST_F(DispatcherOverNetns, FindsTheCameraByDiscoveryAndRecordsTheAddressItWasFoundAt) {
    ASSERT_EQ(Init(nullptr), 0);
    long n = 0;
    ASSERT_EQ(Detect(QSDK_IF_NETWORK_DISCOVERY, nullptr, nullptr, &n), 0);
    ASSERT_EQ(n, 1);
    const std::vector<std::string> asked = notifier->destinations();
    ASSERT_FALSE(asked.empty());
    for (const std::string& to : asked) EXPECT_EQ(to, kBroadcast) << "asked by broadcast only";
    char serial[256] = {}, model[256] = {};
    ASSERT_EQ(GetSerialNo(0, serial, model), 0);
    EXPECT_STREQ(model, "ZRM9A");
    EXPECT_EQ(std::string(serial), dev.identity().serial);

    QSDK_Handle h = nullptr;
    long mode = 0;
    ASSERT_EQ(OpenEx("ENUM:0", &h, &mode, nullptr), 0);
    EXPECT_EQ(mode, QSDK_CAMERAMODE_TETHER);
    QSDK_DeviceInformation info{};
    ASSERT_EQ(GetDeviceInfo(h, &info), 0);
    EXPECT_STREQ(info.product, "ZRM9A");
    EXPECT_STREQ(info.address, kCamera);
    EXPECT_STREQ(info.standardVersion, "IP");
    EXPECT_EQ(Close(h), 0);
    EXPECT_EQ(server->sessions(), 5u)
        << "each of the three bundles' look at the camera, the finder's look again after its siblings enumerated, "
           "then the open";
}

class SessionOverNetns : public NetnsCamera, protected SessionChain {
protected:
    void SetUp() override {
        NetnsCamera::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_FALSE(scratch.path().empty());
        ASSERT_EQ(load(resources, scratch.path() + "/KORVALUX"), "");
        kvp::setUiHook(ui);
        connectBy(QSDK_IF_NETWORK_DISCOVERY, nullptr);  // no address of its own
    }
    void TearDown() override {
        if (handle) Exit(&handle);
        kvp::setUiHook(nullptr);
        NetnsCamera::TearDown();
    }
    bool connected() {
        uint8_t flag = 0;
        return IsCameraConnect(&handle, &flag) == 0 && flag == 1;
    }
    // Generous: a pass of the session thread may hold a whole discovery window.
    static bool waitFor(const std::function<bool()>& done) { return pumpUntil(done, 60000); }

    ScratchDir scratch;
    std::shared_ptr<FakeUiHook> ui = std::make_shared<FakeUiHook>();
    void* handle = nullptr;
};

// The session finds the camera by broadcast and opens it (event 100); the device record has
// the address it was found at. When the connection drops (event 7), the session asks that
// address again rather than the whole network, and opens the camera once more.
TEST_F(SessionOverNetns, OpensByDiscoveryThenReopensAtTheAddressItFound) {
    ASSERT_EQ(Init(&handle, onEvent, 0), 0);
    ASSERT_TRUE(waitFor([] { return countOf(KORVLR_EVENT_SESSION_OPENED) == 1; }));
    EXPECT_TRUE(connected());
    QSDK_DeviceInformation info{};
    ASSERT_EQ(GetDeviceInfo(&handle, &info), 0);
    EXPECT_STREQ(info.product, "ZRM9A");
    EXPECT_STREQ(info.address, kCamera);
    EXPECT_STREQ(info.standardVersion, "IP");
    const std::vector<std::string> first = notifier->destinations();
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first.back(), kBroadcast);
    // Every model bundle looks at what the broadcast found; the finder looks again before the
    // open when a sibling enumerated after it.
    const size_t firstSessions = server->sessions();

    server->requestClose();
    ASSERT_TRUE(waitFor([] { return countOf(KORVLR_EVENT_SESSION_CLOSED) == 1; }));
    ASSERT_TRUE(waitFor([] { return countOf(KORVLR_EVENT_SESSION_OPENED) == 2; }));
    EXPECT_TRUE(connected());
    const std::vector<std::string> all = notifier->destinations();
    ASSERT_GT(all.size(), first.size());
    EXPECT_EQ(all.back(), kCamera) << "the reopen asks the remembered address";
    ASSERT_EQ(GetDeviceInfo(&handle, &info), 0);
    EXPECT_STREQ(info.address, kCamera);
    EXPECT_EQ(server->sessions(), firstSessions + 2) << "one look at the address, by the bundle that finds it, then the open";
}

}  // namespace
