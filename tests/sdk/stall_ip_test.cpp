// A camera that does not answer within the wait, through the built model bundle over the app
// tree's PTP/IP library against the simulator: the transport reports a transaction without an
// answer (public code 3), which the bundle takes for an unreachable camera (SDK error 25,
// reported 0x2001) rather than for a time-out (26, 0x2002). Its late answer is skipped by the
// next transaction on the connection, and the lost camera is reported to the user callback.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>

#include "camsim/description.h"
#include "camsim/device.h"
#include "camsim/discovery.h"
#include "camsim/ptpip_server.h"
#include "sdkframe/DetectOptions.h"
#include "sdkframe/SDKAPILayout.h"

using namespace std::chrono_literals;

namespace {

std::mutex g_m;
std::condition_variable g_cv;
bool g_lost = false;
long OnEvent(char**, long event, unsigned long) {
    std::lock_guard<std::mutex> l(g_m);
    if (event == 7) g_lost = true;
    g_cv.notify_all();
    return 0;
}

template <class F>
F Sym(void* lib, const char* name) {
    return reinterpret_cast<F>(dlsym(lib, name));
}

constexpr long kApiGetPropertyValue = 0x4802;
constexpr long kUnreachable = 0x2001, kTimedOut = 0x2002;

}  // namespace

TEST(ModelBundleOverIp, ACameraSilentPastTheWaitIsUnreachableNotTimedOut) {
    const char* build = std::getenv("KV_BUILD_DIR");
    ASSERT_NE(build, nullptr);
    const std::string path =
        std::string(build) + "/tethrix.app/Contents/Resources/KV0013API.bundle/Contents/MacOS/KV0013API";
    void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();

    camsim::Device dev;
    std::string err;
    ASSERT_TRUE(camsim::loadDescription(dev, std::string(KV_CAMSIM_MODELS_DIR) + "/ZRM9A.json", &err)) << err;
    camsim::PtpIpServer server(dev, "127.0.7.22");
    ASSERT_TRUE(server.start(&err)) << err;
    camsim::DiscoveryResponder responder(dev, "127.0.7.22");
    ASSERT_TRUE(responder.start(&err)) << err;

    auto init = Sym<long (*)(void*)>(lib, "SDK_Init");
    auto exitSdk = Sym<long (*)()>(lib, "SDK_Exit");
    auto detect = Sym<long (*)(void*, long*)>(lib, "SDK_Detect");
    auto open = Sym<long (*)(long, char***, long (*)(char**, long, unsigned long), unsigned long)>(lib, "SDK_Open");
    auto close = Sym<long (*)(char**)>(lib, "SDK_Close");
    auto getValue = Sym<long (*)(char**, long, long, void*)>(lib, "SDK_GetPropertyValue");
    auto errorNumber = Sym<long (*)(char**, long*, long*)>(lib, "SDK_GetErrorNumber");
    ASSERT_TRUE(init && exitSdk && detect && open && close && getValue && errorNumber);

    ASSERT_EQ(init(nullptr), 0);
    SDK_DETECT_OPTIONS options{};
    options.TransportSelection = kvsdk::layout::kTransportIP;
    static const char target[] = "127.0.7.22";
    options.WifiEnum.pTargets = target;
    options.WifiEnum.Flags = KPL_WIFI_ENUM_SEARCH_TARGETS;
    long n = 0;
    ASSERT_EQ(detect(&options, &n), 0);
    ASSERT_EQ(n, 1);
    char** h = nullptr;
    ASSERT_EQ(open(0, &h, &OnEvent, 0), 0);

    long shift = 0;
    ASSERT_EQ(getValue(h, 0xD205, 3 /* INT16 */, &shift), 0);
    // The bundle waits 15 s, which the library spends on the socket twice at most; the camera
    // answers after that.
    camsim::OpFault f;
    f.op = 0x1015;
    f.param0 = 0xD205;
    f.kind = camsim::FaultKind::Late;
    f.delayMs = 32000;
    f.remaining = 1;
    dev.addFault(f);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(getValue(h, 0xD205, 3, &shift), -1);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 14s);
    long api = 0, code = 0;
    ASSERT_EQ(errorNumber(h, &api, &code), 0);
    EXPECT_EQ(api, kApiGetPropertyValue);
    EXPECT_EQ(code, kUnreachable) << "SDK error 25";
    EXPECT_NE(code, kTimedOut);
    {
        std::unique_lock<std::mutex> l(g_m);
        EXPECT_TRUE(g_cv.wait_for(l, 60s, [] { return g_lost; })) << "the polling reports the camera lost";
    }
    // The session stays refused until it is closed; no late answer was ever taken for another.
    EXPECT_EQ(getValue(h, 0xD205, 3, &shift), -1);
    ASSERT_EQ(errorNumber(h, &api, &code), 0);
    EXPECT_EQ(code, kUnreachable);
    EXPECT_EQ(close(h), 0);
    EXPECT_EQ(exitSdk(), 0);
    server.stop();
    dlclose(lib);
}
