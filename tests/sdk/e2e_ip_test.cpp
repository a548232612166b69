// The built model bundle over the real PTP/IP library of the app tree against the camera
// simulator: start, detection with an IP target and the address it found, open, properties, a camera-side change, close,
// a second open, end.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "camsim/description.h"
#include "camsim/device.h"
#include "camsim/discovery.h"
#include "camsim/ptpip_server.h"
#include "sdkframe/DetectOptions.h"
#include "sdkframe/SDKAPILayout.h"

namespace {
std::mutex g_m;
std::condition_variable g_cv;
int g_changes = 0;
unsigned long g_user = 0;
long OnEvent(char**, long event, unsigned long user) {
    std::lock_guard<std::mutex> l(g_m);
    g_user = user;
    if (event == 2) ++g_changes;
    g_cv.notify_all();
    return 0;
}

template <class F>
F Sym(void* lib, const char* name) {
    return reinterpret_cast<F>(dlsym(lib, name));
}

// The app tree's model bundle, opened directly, and the simulated ZRM9A on `address`.
class BundleAndCamera {
public:
    explicit BundleAndCamera(const char* address) : server(dev, address), responder(dev, address) {}
    ~BundleAndCamera() {
        responder.stop();
        server.stop();
        if (lib) dlclose(lib);
    }
    void start() {
        const char* build = std::getenv("KV_BUILD_DIR");
        ASSERT_NE(build, nullptr);
        const std::string path =
            std::string(build) + "/tethrix.app/Contents/Resources/KV0013API.bundle/Contents/MacOS/KV0013API";
        lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(lib, nullptr) << dlerror();
        std::string err;
        ASSERT_TRUE(camsim::loadDescription(dev, std::string(KV_CAMSIM_MODELS_DIR) + "/ZRM9A.json", &err)) << err;
        ASSERT_TRUE(server.start(&err)) << err;
        ASSERT_TRUE(responder.start(&err)) << err;
    }

    void* lib = nullptr;
    camsim::Device dev;
    camsim::PtpIpServer server;
    camsim::DiscoveryResponder responder;
};
}  // namespace

TEST(ModelBundleOverIp, StartDetectOpenChangeCloseReopenEnd) {
    BundleAndCamera road("127.0.7.21");
    ASSERT_NO_FATAL_FAILURE(road.start());
    void* lib = road.lib;
    camsim::Device& dev = road.dev;

    auto init = Sym<long (*)(void*)>(lib, "SDK_Init");
    auto exitSdk = Sym<long (*)()>(lib, "SDK_Exit");
    auto detect = Sym<long (*)(void*, long*)>(lib, "SDK_Detect");
    auto open = Sym<long (*)(long, char***, long (*)(char**, long, unsigned long), unsigned long)>(lib, "SDK_Open");
    auto close = Sym<long (*)(char**)>(lib, "SDK_Close");
    auto getValue = Sym<long (*)(char**, long, long, void*)>(lib, "SDK_GetPropertyValue");
    auto setValue = Sym<long (*)(char**, long, long, void*)>(lib, "SDK_SetPropertyValue");
    auto caps = Sym<long (*)(char**, long, long*, long*, long*, void*)>(lib, "SDK_GetPropertyCaps");
    auto changed = Sym<long (*)(char**, void*)>(lib, "SDK_GetChangedProperty");
    auto errorNumber = Sym<long (*)(char**, long*, long*)>(lib, "SDK_GetErrorNumber");
    ASSERT_TRUE(init && exitSdk && detect && open && close && getValue && setValue && caps && changed && errorNumber);

    ASSERT_EQ(init(nullptr), 0);
    SDK_DETECT_OPTIONS options{};
    options.TransportSelection = kvsdk::layout::kTransportIP;
    static const char target[] = "127.0.7.21";
    options.WifiEnum.pTargets = target;
    options.WifiEnum.Flags = KPL_WIFI_ENUM_SEARCH_TARGETS;
    long n = 0;
    ASSERT_EQ(detect(&options, &n), 0);
    ASSERT_EQ(n, 1);
    // The dispatcher's device record takes the address the camera was found at from here.
    auto address = Sym<long (*)(long, char*)>(lib, "QSDK_GetDeviceAddress");
    ASSERT_NE(address, nullptr);
    char found[256];
    std::memset(found, 'x', sizeof found);
    EXPECT_EQ(address(0, found), 0);
    EXPECT_STREQ(found, target);
    EXPECT_EQ(address(1, found), -1) << "no such row";
    EXPECT_EQ(address(-1, found), -1);
    EXPECT_EQ(address(0, nullptr), -1);

    for (int round = 0; round < 2; ++round) {
        char** h = nullptr;
        ASSERT_EQ(open(0, &h, &OnEvent, 7), 0) << round;
        ASSERT_NE(h, nullptr);

        long shift = 99;
        EXPECT_EQ(getValue(h, 0xD205, 3 /* INT16 */, &shift), 0);
        int32_t value = 2;
        EXPECT_EQ(setValue(h, 0xD205, 3, &value), 0);
        EXPECT_EQ(getValue(h, 0xD205, 3, &shift), 0);
        EXPECT_EQ(shift, 2);
        long type = 3, form = 0, count = 0;
        EXPECT_EQ(caps(h, 0xD205, &type, &form, &count, nullptr), 0);
        EXPECT_EQ(form, 1);  // range: count carries the step
        EXPECT_EQ(count, 1);
        // An enumeration: its count, then its values.
        type = 4 /* UINT16 */;
        count = 0;
        EXPECT_EQ(caps(h, 0xD207, &type, &form, &count, nullptr), 0);
        EXPECT_EQ(form, 2);
        ASSERT_EQ(count, 2);
        long allowed[2] = {-1, -1};
        EXPECT_EQ(caps(h, 0xD207, &type, &form, &count, allowed), 0);
        EXPECT_EQ(allowed[0], 1);
        EXPECT_EQ(allowed[1], 2);

        {
            std::lock_guard<std::mutex> l(g_m);
            g_changes = 0;
        }
        dev.pushChange(0xD10A, 2);
        {
            std::unique_lock<std::mutex> l(g_m);
            ASSERT_TRUE(g_cv.wait_for(l, std::chrono::seconds(60), [] { return g_changes > 0; }));
        }
        {
            std::lock_guard<std::mutex> l(g_m);
            EXPECT_EQ(g_user, 7u);
        }
        std::vector<unsigned char> record(17602);
        ASSERT_EQ(changed(h, record.data()), 0);
        uint16_t entries;
        std::memcpy(&entries, record.data(), 2);
        bool found = false;
        for (uint16_t i = 0; i < entries; ++i) {
            int64_t api, selector, v;
            std::memcpy(&api, record.data() + 2 + 88 * i, 8);
            std::memcpy(&selector, record.data() + 2 + 88 * i + 8, 8);
            std::memcpy(&v, record.data() + 2 + 88 * i + 16, 8);
            if (api == 0x2218) {
                found = true;
                EXPECT_EQ(selector, 2);
                EXPECT_EQ(v, 2);
            }
        }
        EXPECT_TRUE(found);
        EXPECT_EQ(close(h), 0);
    }
    EXPECT_EQ(exitSdk(), 0);
}

// Every start detects; the dispatcher aims that detection at the pass it is about to ask for,
// so the camera is found by the start itself and opened with no detection of its own. The
// aim holds for one start: the next one detects on USB alone, which finds nothing here.
TEST(ModelBundleOverIp, TheStartsOwnDetectionIsTheOneTheDispatcherAimedItAt) {
    BundleAndCamera road("127.0.7.22");
    ASSERT_NO_FATAL_FAILURE(road.start());
    void* lib = road.lib;
    auto init = Sym<long (*)(void*)>(lib, "SDK_Init");
    auto exitSdk = Sym<long (*)()>(lib, "SDK_Exit");
    auto open = Sym<long (*)(long, char***, long (*)(char**, long, unsigned long), unsigned long)>(lib, "SDK_Open");
    auto close = Sym<long (*)(char**)>(lib, "SDK_Close");
    auto aim = Sym<long (*)(const void*, long*)>(lib, "QSDK_SetStartDetection");
    ASSERT_TRUE(init && exitSdk && open && close && aim);

    EXPECT_EQ(aim(nullptr, nullptr), -1);
    SDK_DETECT_OPTIONS options{};
    options.TransportSelection = kvsdk::layout::kTransportIP;
    std::string target = "127.0.7.22";
    options.WifiEnum.pTargets = target.c_str();
    options.WifiEnum.Flags = KPL_WIFI_ENUM_SEARCH_TARGETS;
    long rows = -7;
    ASSERT_EQ(aim(&options, &rows), 0);
    target.assign(target.size(), 'x');  // the bundle keeps its own copy of the address
    ASSERT_EQ(init(nullptr), 0);
    EXPECT_EQ(rows, 1);
    char** h = nullptr;
    ASSERT_EQ(open(0, &h, &OnEvent, 0), 0);
    EXPECT_EQ(close(h), 0);
    EXPECT_EQ(exitSdk(), 0);

    rows = -7;
    ASSERT_EQ(init(nullptr), 0);
    EXPECT_EQ(rows, -7) << "the aim was taken by the first start";
    EXPECT_NE(open(0, &h, &OnEvent, 0), 0) << "nothing on USB";
    EXPECT_EQ(exitSdk(), 0);
}
