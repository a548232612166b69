// The dispatcher against scripted model bundles in a folder tree of its own: loading by the
// fixed list, detection options, opening by index and address, hand-over order, routing,
// error pairs, text termination, release codes, and calls racing a close.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Routes.h"
#include "qsdk/QSDK.h"

namespace {

const std::string kTree = QAPI_TEST_TREE;

struct Fake {
    void* lib = nullptr;
    void (*reset)() = nullptr;
    void (*setInitResult)(long, long, long) = nullptr;
    int (*initCalls)() = nullptr;
    void (*setCameras)(long, long, const char*) = nullptr;
    long (*log)(char*, long) = nullptr;
    void (*hold)(bool) = nullptr;
    int (*running)() = nullptr;
    bool (*closedWhileRunning)() = nullptr;
    void (*copyright)(char*, char*) = nullptr;
    void (*setAf)(long) = nullptr;
    void (*failExport)(const char*, bool) = nullptr;
    void (*failAELockRead)(bool) = nullptr;

    bool load(const std::string& prefix, const std::string& tree = kTree) {
        const std::string path = tree + "/" + prefix + "API.bundle/Contents/MacOS/" + prefix + "API";
        lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!lib) return false;
        reset = reinterpret_cast<decltype(reset)>(dlsym(lib, "FAKE_Reset"));
        setInitResult = reinterpret_cast<decltype(setInitResult)>(dlsym(lib, "FAKE_SetInitResult"));
        initCalls = reinterpret_cast<decltype(initCalls)>(dlsym(lib, "FAKE_InitCalls"));
        setCameras = reinterpret_cast<decltype(setCameras)>(dlsym(lib, "FAKE_SetCameras"));
        log = reinterpret_cast<decltype(log)>(dlsym(lib, "FAKE_Log"));
        hold = reinterpret_cast<decltype(hold)>(dlsym(lib, "FAKE_Hold"));
        running = reinterpret_cast<decltype(running)>(dlsym(lib, "FAKE_Running"));
        closedWhileRunning = reinterpret_cast<decltype(closedWhileRunning)>(dlsym(lib, "FAKE_ClosedWhileRunning"));
        copyright = reinterpret_cast<decltype(copyright)>(dlsym(lib, "FAKE_Copyright"));
        setAf = reinterpret_cast<decltype(setAf)>(dlsym(lib, "FAKE_SetAf"));
        failExport = reinterpret_cast<decltype(failExport)>(dlsym(lib, "FAKE_FailExport"));
        failAELockRead = reinterpret_cast<decltype(failAELockRead)>(dlsym(lib, "FAKE_FailAELockRead"));
        return reset && setInitResult && initCalls && setCameras && log && hold && running && closedWhileRunning &&
               copyright && setAf && failExport && failAELockRead;
    }
    std::string text() const {
        std::string out(static_cast<size_t>(log(nullptr, 0)) + 1, '\0');
        log(out.data(), static_cast<long>(out.size()));
        out.resize(out.size() - 1);
        return out;
    }
};

bool mapped(const std::string& needle) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find(needle) != std::string::npos) return true;
    return false;
}

class Dispatcher : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string path = kTree + "/QAPI.bundle/Contents/MacOS/QAPI";
        qapi = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(qapi, nullptr) << dlerror();
#define BIND(name, params) name = reinterpret_cast<PFN_QSDK_##name>(dlsym(qapi, "QSDK_" #name));
        QSDK_ENTRY_POINTS(BIND)
#undef BIND
        ASSERT_TRUE(fake.load("KV0013"));
        fake.reset();
    }
    void TearDown() override {
        if (Exit) Exit();
    }

    void start(long usb, long ip, const char* ipOnly = nullptr) {
        fake.setCameras(usb, ip, ipOnly);
        ASSERT_EQ(Init(nullptr), 0);
    }
    std::pair<long, long> lastError(QSDK_Handle h = nullptr) {
        long api = -7, err = -7;
        EXPECT_EQ(GetErrorNumber(h, &api, &err), 0);
        return {api, err};
    }
    QSDK_Handle openEx(const char* name) {
        QSDK_Handle h = nullptr;
        long mode = 0;
        EXPECT_EQ(OpenEx(name, &h, &mode, nullptr), 0) << name;
        EXPECT_EQ(mode, QSDK_CAMERAMODE_TETHER);
        return h;
    }

    void* qapi = nullptr;
    Fake fake;
#define MEMBER(name, params) PFN_QSDK_##name name = nullptr;
    QSDK_ENTRY_POINTS(MEMBER)
#undef MEMBER
};

using P = std::pair<long, long>;

// The whole table of 75: every entry point, in binding order, goes to exports the model bundle
// has, or says why none can serve it.
TEST(Routes, EveryEntryPointReachesAModelBundleExportOrSaysWhy) {
    void* model = dlopen(KV_MODEL_BUNDLE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(model, nullptr) << dlerror();
    ASSERT_EQ(std::size(qapi::kRoutes), static_cast<size_t>(QSDK_ENTRY_POINT_COUNT));
    int served = 0;
    for (size_t i = 0; i < std::size(qapi::kRoutes); ++i) {
        const qapi::Route& r = qapi::kRoutes[i];
        EXPECT_STREQ(r.entry, QSDK_ENTRY_POINT_NAMES[i]);
        const std::string exports = r.exports;
        // Exactly one of: exports to call, a reason there are none.
        EXPECT_NE(exports.empty(), r.why == nullptr) << r.entry;
        if (r.why) EXPECT_GT(std::strlen(r.why), 10u) << r.entry;
        size_t start = 0;
        while (start < exports.size()) {
            size_t end = exports.find(' ', start);
            if (end == std::string::npos) end = exports.size();
            const std::string name = exports.substr(start, end - start);
            EXPECT_NE(dlsym(model, name.c_str()), nullptr) << r.entry << " -> " << name;
            start = end + 1;
        }
        served += !exports.empty();
    }
    EXPECT_EQ(served, 70);
    dlclose(model);
}

TEST_F(Dispatcher, ExportsEveryEntryPointOfTheContract) {
    for (const char* name : QSDK_ENTRY_POINT_NAMES) EXPECT_NE(dlsym(qapi, name), nullptr) << name;
}

// ---------------------------------------------------------------- loading

TEST_F(Dispatcher, LoadsOnlyTheListedBundlesAndStartsOnlyCompleteOnes) {
    start(1, 0);
    EXPECT_TRUE(mapped("/KV0013API.bundle/"));
    // A model name from outside is compared with the list, never turned into a bundle name.
    for (const char* model : {"KV0099", "../KV0099", "KV0099API.bundle", "ZRM9A/../../KV0099"}) {
        long n = -1;
        EXPECT_EQ(Detect(QSDK_IF_USB, nullptr, model, &n), 0) << model;
        EXPECT_EQ(n, 0) << model;
    }
    EXPECT_FALSE(mapped("KV0099API"));
    // KV0000 lacks the hand-over hook: loaded, never started, finds nothing.
    Fake incomplete;
    ASSERT_TRUE(incomplete.load("KV0000"));
    EXPECT_EQ(incomplete.initCalls(), 0);
    long n = -1;
    EXPECT_EQ(Detect(QSDK_IF_USB, nullptr, "KV0000", &n), 0);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(Detect(QSDK_IF_USB, nullptr, "ZRM9A", &n), 0);
    EXPECT_EQ(n, 1);
    EXPECT_NE(fake.text().find("Init bundle\n"), std::string::npos);
}

// A bundle is started by the first call that needs it: its failure is that call's, with the
// bundle's pair, and the next call tries the start again.
TEST_F(Dispatcher, AStartFailureIsTheFailureOfTheCallThatNeededTheBundle) {
    fake.setInitResult(-1, 0x1001, 0x9002);
    EXPECT_EQ(Init(nullptr), 0);
    EXPECT_EQ(fake.initCalls(), 0);
    long n = -1;
    EXPECT_EQ(Detect(QSDK_IF_USB, nullptr, nullptr, &n), -1);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(lastError(), P(0x1001, 0x9002));
    EXPECT_EQ(fake.text(), "Init bundle\n");
    fake.setInitResult(0, 0, 0);
    fake.setCameras(1, 0, nullptr);
    EXPECT_EQ(Detect(QSDK_IF_USB, nullptr, nullptr, &n), 0);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(fake.initCalls(), 2);
}

// ---------------------------------------------------------------- detection

TEST_F(Dispatcher, DetectionAsksEachTransportWithItsOptions) {
    start(2, 1);
    // The start comes with the first detection, and its own detection is that one; with two
    // cameras the start forgets its list again, so the pass is asked once more.
    {
        EXPECT_EQ(fake.initCalls(), 0);
        long n = -1;
        EXPECT_EQ(Detect(QSDK_IF_USB, nullptr, nullptr, &n), 0);
        EXPECT_EQ(n, 2);
        EXPECT_EQ(fake.text(), "Init bundle\nDetect usb\nDetect usb\n");
    }
    struct Case {
        long flags;
        const char* address;
        long found;
        const char* log;
    } cases[] = {
        {QSDK_IF_USB, nullptr, 2, "Detect usb\n"},
        {QSDK_IF_NETWORK_DISCOVERY, nullptr, 1, "Detect ip broadcast\n"},
        {QSDK_IF_NETWORK_ADDRESS, "127.0.9.1", 1, "Detect ip target=127.0.9.1\n"},
        {QSDK_IF_USB | QSDK_IF_NETWORK_DISCOVERY, nullptr, 3, "Detect usb\nDetect ip broadcast\n"},
        {0, nullptr, 0, ""},
    };
    for (const Case& c : cases) {
        fake.reset();
        long n = -1;
        EXPECT_EQ(Detect(c.flags, c.address, nullptr, &n), 0) << c.flags;
        EXPECT_EQ(n, c.found) << c.flags;
        EXPECT_EQ(fake.text(), c.log) << c.flags;
    }
}

TEST_F(Dispatcher, DetectionRefusesAddressesThatAreNotDottedIPv4) {
    start(1, 1);
    char unterminated[32];
    std::memset(unterminated, '1', sizeof unterminated);
    const char* bad[] = {nullptr,     "",           "127.0.0.256", "1.2.3",   "1.2.3.4.5",   " 1.2.3.4",
                         "01.2.3.4",  "1.2.3.4/x",  "-1.2.3.4",    "1..2.3",  "camera.local", unterminated};
    for (const char* address : bad) {
        fake.reset();
        long n = -1;
        EXPECT_EQ(Detect(QSDK_IF_NETWORK_ADDRESS, address, nullptr, &n), -1) << (address == unterminated ? "long" : address ? address : "null");
        EXPECT_EQ(n, 0);
        EXPECT_EQ(lastError(), P(0x1010, 0x1002));
        EXPECT_EQ(fake.text(), "");
    }
    EXPECT_EQ(Detect(QSDK_IF_USB, nullptr, nullptr, nullptr), -1);
}

// ---------------------------------------------------------------- open, device record, close

TEST_F(Dispatcher, OpensByIndexAndByAddressAndFillsTheDeviceRecord) {
    start(1, 1, "127.0.9.2");
    long n = 0;
    ASSERT_EQ(Detect(QSDK_IF_USB | QSDK_IF_NETWORK_ADDRESS, "127.0.9.2", nullptr, &n), 0);
    ASSERT_EQ(n, 2);
    fake.reset();
    QSDK_Handle usb = openEx("ENUM:0");
    ASSERT_NE(usb, nullptr);
    // The bundle's list belonged to the network pass: it is asked again for USB first.
    EXPECT_EQ(fake.text(), "Detect usb\nOpen 0 -> H1\nInitByQSDK H1 null\n");
    QSDK_Handle ip = openEx("IPV4:127.0.9.2");
    ASSERT_NE(ip, nullptr);
    EXPECT_NE(ip, usb);

    struct Case {
        QSDK_Handle h;
        const char* address;
        const char* kind;
    } cases[] = {{usb, "", "USB"}, {ip, "127.0.9.2", "IP"}};
    for (const Case& c : cases) {
        QSDK_DeviceInformation info;
        std::memset(&info, 0x5A, sizeof info);
        ASSERT_EQ(GetDeviceInfo(c.h, &info), 0);
        EXPECT_STREQ(info.vendor, "KORVALUX");
        EXPECT_STREQ(info.product, "ZRM9A");  // the product name of the bundle's model
        EXPECT_STREQ(info.address, c.address);
        EXPECT_STREQ(info.standardVersion, c.kind);
        EXPECT_EQ(std::string(info.deviceName), std::string(63, 'N'));
        // Whole fields are written: nothing of the caller's bytes is left behind a text.
        EXPECT_EQ(info.address[255], 0);
        EXPECT_EQ(info.standardVersion[200], 0);
    }
    long a = 9, b = 9;
    QSDK_DeviceInformation info{};
    EXPECT_EQ(GetDeviceInfoEx(ip, &info, &a, &b), 0);
    EXPECT_EQ(a, 0);
    EXPECT_STREQ(info.standardVersion, "IP");
    EXPECT_EQ(GetDeviceInfo(ip, nullptr), -1);
    EXPECT_EQ(lastError(ip), P(0x1031, 0x1002));
}

// A camera found by discovery has no address asked for: the record carries the one the
// model bundle found it at.
TEST_F(Dispatcher, TheDeviceRecordOfADiscoveredCameraHasTheAddressItWasFoundAt) {
    start(0, 2);
    long n = 0;
    ASSERT_EQ(Detect(QSDK_IF_NETWORK_DISCOVERY, nullptr, nullptr, &n), 0);
    ASSERT_EQ(n, 2);
    QSDK_Handle h = openEx("ENUM:1");
    ASSERT_NE(h, nullptr);
    QSDK_DeviceInformation info{};
    ASSERT_EQ(GetDeviceInfo(h, &info), 0);
    EXPECT_STREQ(info.address, "127.0.9.51");
    EXPECT_STREQ(info.standardVersion, "IP");
}

TEST_F(Dispatcher, OpenByAddressDetectsWhenTheLastDetectionDidNotSeeIt) {
    start(0, 1, "127.0.9.3");
    fake.reset();
    QSDK_Handle h = openEx("IPV4:127.0.9.3");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(fake.text(), "Init bundle\nDetect ip target=127.0.9.3\nOpen 0 -> H1\nInitByQSDK H1 null\n");
    QSDK_Handle none = reinterpret_cast<QSDK_Handle>(1);
    EXPECT_EQ(OpenEx("IPV4:127.0.9.4", &none, nullptr, nullptr), -1);
    EXPECT_EQ(none, nullptr);
}

TEST_F(Dispatcher, RefusesMalformedOpenNames) {
    start(1, 0);
    long n = 0;
    ASSERT_EQ(Detect(QSDK_IF_USB, nullptr, nullptr, &n), 0);
    std::string longName = "ENUM:" + std::string(300, '0');
    const char* bad[] = {"", "ENUM:", "ENUM:1", "ENUM:-1", "ENUM:0x", "ENUM: 0", "ENUM:99999999999",
                         "IPV4:", "IPV4:300.1.1.1", "IPV4:127.0.9.5 ", "USB:0", "enum:0", longName.c_str()};
    for (const char* name : bad) {
        QSDK_Handle h = nullptr;
        EXPECT_EQ(OpenEx(name, &h, nullptr, nullptr), -1) << name;
        EXPECT_EQ(h, nullptr);
        EXPECT_EQ(lastError(), P(0x1021, 0x1002)) << name;
    }
    EXPECT_EQ(OpenEx(nullptr, nullptr, nullptr, nullptr), -1);
    QSDK_Handle h = nullptr;
    EXPECT_EQ(Open(0, &h), 0);
    EXPECT_NE(h, nullptr);
    EXPECT_EQ(Open(-1, &h), -1);
}

TEST_F(Dispatcher, CloseHandsTheCameraBackAfterClosingItAndTheHandleGoesStale) {
    start(1, 0);
    long n = 0;
    ASSERT_EQ(Detect(QSDK_IF_USB, nullptr, nullptr, &n), 0);
    QSDK_Handle h = openEx("ENUM:0");
    fake.reset();
    ASSERT_EQ(Close(h), 0);
    EXPECT_EQ(fake.text(), "Close H1\nExitByQSDK closed\n");

    long mode = 0;
    EXPECT_EQ(GetAEMode(h, &mode), -1);
    EXPECT_EQ(lastError(h), P(0x2002, 0x1003));  // a stale handle reads the pair without a camera
    EXPECT_EQ(Close(h), -1);
    EXPECT_EQ(lastError(), P(0x1022, 0x1003));

    QSDK_Handle again = openEx("ENUM:0");
    EXPECT_NE(again, h);  // never reused
    EXPECT_EQ(GetAEMode(again, &mode), 0);
    EXPECT_EQ(mode, 5);
}

TEST_F(Dispatcher, ExitClosesOpenCamerasFirst) {
    start(2, 0);
    long n = 0;
    ASSERT_EQ(Detect(QSDK_IF_USB, nullptr, nullptr, &n), 0);
    openEx("ENUM:0");
    openEx("ENUM:1");
    fake.reset();
    ASSERT_EQ(Exit(), 0);
    EXPECT_EQ(fake.text(), "Close H1\nExitByQSDK closed\nClose H2\nExitByQSDK closed\nExit\n");
    EXPECT_EQ(Exit(), -1);
}

TEST_F(Dispatcher, ASecondStartClosesEverythingAndStartsOver) {
    start(1, 0);
    long n = 0;
    ASSERT_EQ(Detect(QSDK_IF_USB, nullptr, nullptr, &n), 0);
    QSDK_Handle h = openEx("ENUM:0");
    fake.reset();
    ASSERT_EQ(Init(nullptr), 0);
    EXPECT_EQ(fake.text(), "Close H1\nExitByQSDK closed\nExit\n");
    long mode = 0;
    EXPECT_EQ(GetAEMode(h, &mode), -1);
    QSDK_Handle none = nullptr;
    EXPECT_EQ(OpenEx("ENUM:0", &none, nullptr, nullptr), -1);  // the rows went with the old start
}

// Two model bundles, the first and the third build, on the same transport libraries: a tree of
// their own.
class SharedTransports : public ::testing::Test {
protected:
    void SetUp() override {
        qapi = dlopen((tree + "/QAPI.bundle/Contents/MacOS/QAPI").c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(qapi, nullptr) << dlerror();
#define BIND(name, params) name = reinterpret_cast<PFN_QSDK_##name>(dlsym(qapi, "QSDK_" #name));
        QSDK_ENTRY_POINTS(BIND)
#undef BIND
        ASSERT_TRUE(first.load("KV0013", tree));
        ASSERT_TRUE(third.load("KV0008", tree));
        first.reset();
        third.reset();
    }

    const std::string tree = QAPI_SHARED_TREE;
    void* qapi = nullptr;
    Fake first, third;
#define MEMBER(name, params) PFN_QSDK_##name name = nullptr;
    QSDK_ENTRY_POINTS(MEMBER)
#undef MEMBER
};

// Two bundles on the same transport libraries (a tree of their own): each enumeration replaces
// the library's list, so a row of the bundle that did not enumerate last is detected again by
// its bundle first; product names stand for the models; the bundles end in the reverse order
// of their start.
TEST_F(SharedTransports, RowsAreDetectedAgainByTheirBundleAndBundlesEndInReverse) {
    first.setCameras(1, 0, nullptr);
    third.setCameras(1, 0, nullptr);
    ASSERT_EQ(Init(nullptr), 0);
    long n = 0;
    ASSERT_EQ(Detect(QSDK_IF_USB, nullptr, nullptr, &n), 0);
    EXPECT_EQ(n, 2);
    first.reset();
    third.reset();
    char serial[256], model[256];
    ASSERT_EQ(GetSerialNo(1, serial, model), 0);  // the third build's row: its list is current
    EXPECT_STREQ(model, "ZRM 9");
    EXPECT_EQ(third.text(), "");
    ASSERT_EQ(GetSerialNo(0, serial, model), 0);
    EXPECT_STREQ(model, "ZRM9A");
    EXPECT_EQ(first.text(), "Detect usb\n");
    QSDK_Handle h1 = nullptr, h2 = nullptr;
    ASSERT_EQ(OpenEx("ENUM:0", &h1, nullptr, nullptr), 0);  // still the first bundle's list
    ASSERT_EQ(OpenEx("ENUM:1", &h2, nullptr, nullptr), 0);
    EXPECT_EQ(first.text(), "Detect usb\nOpen 0 -> H1\nInitByQSDK H1 null\n");
    EXPECT_EQ(third.text(), "Detect usb\nOpen 0 -> H1\nInitByQSDK H1 null\n");
    QSDK_DeviceInformation info;
    ASSERT_EQ(GetDeviceInfo(h2, &info), 0);
    EXPECT_STREQ(info.product, "ZRM 9");
    ASSERT_EQ(GetDeviceInfo(h1, &info), 0);
    EXPECT_STREQ(info.product, "ZRM9A");
    // The model filter names products.
    ASSERT_EQ(Detect(QSDK_IF_USB, nullptr, "ZRM 9", &n), 0);
    EXPECT_EQ(n, 1);
    ASSERT_EQ(Detect(QSDK_IF_USB, nullptr, "ZRM9", &n), 0);
    EXPECT_EQ(n, 0);
    // One address holds one camera: a pass at an address ends with the bundle that found it.
    first.setCameras(0, 1, nullptr);
    third.setCameras(0, 1, nullptr);
    third.reset();
    ASSERT_EQ(Detect(QSDK_IF_NETWORK_ADDRESS, "127.0.9.2", nullptr, &n), 0);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(third.text(), "");
    ASSERT_EQ(Detect(QSDK_IF_NETWORK_DISCOVERY, nullptr, nullptr, &n), 0);
    EXPECT_EQ(n, 2);  // discovery asks every bundle
    unsetenv("FAKE_EXIT_ORDER");
    ASSERT_EQ(Exit(), 0);
    const char* order = std::getenv("FAKE_EXIT_ORDER");
    EXPECT_STREQ(order ? order : "", "KV0008API KV0013API ");
}

// Only the bundles a call needs are started: a pass at an address that the first bundle
// answers starts no other, and nothing enumerates USB before a call asks for it. The bundles
// end in the reverse order of their starts, whatever the order of the list.
TEST_F(SharedTransports, BundlesStartWhenACallNeedsThemAndEndInTheReverseOrderOfTheirStarts) {
    first.setCameras(1, 1, nullptr);
    third.setCameras(1, 1, nullptr);
    ASSERT_EQ(Init(nullptr), 0);
    EXPECT_EQ(first.initCalls() + third.initCalls(), 0);
    long n = 0;
    ASSERT_EQ(Detect(QSDK_IF_NETWORK_ADDRESS, "127.0.9.2", nullptr, &n), 0);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(first.text(), "Init bundle\nDetect ip target=127.0.9.2\n");
    EXPECT_EQ(third.initCalls(), 0);
    first.reset();
    ASSERT_EQ(Exit(), 0);
    ASSERT_EQ(Init(nullptr), 0);
    ASSERT_EQ(Detect(QSDK_IF_USB, nullptr, "ZRM 9", &n), 0);  // the third build alone
    EXPECT_EQ(n, 1);
    EXPECT_EQ(first.initCalls(), 1) << "from the first round only";
    ASSERT_EQ(Detect(QSDK_IF_USB, nullptr, nullptr, &n), 0);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(first.initCalls(), 2);
    unsetenv("FAKE_EXIT_ORDER");
    ASSERT_EQ(Exit(), 0);
    const char* order = std::getenv("FAKE_EXIT_ORDER");
    EXPECT_STREQ(order ? order : "", "KV0013API KV0008API ");
}

// A model bundle without the AE-lock read and the one-push AF: its AE lock never shows, and the
// codes of the one-push AF, ends included, are neither listed nor served.
TEST_F(SharedTransports, ReleaseCodesAndStatusFollowTheBundlesExports) {
    first.setCameras(0, 0, nullptr);
    third.setCameras(1, 0, nullptr);
    ASSERT_EQ(Init(nullptr), 0);
    long n = 0;
    ASSERT_EQ(Detect(QSDK_IF_USB, nullptr, nullptr, &n), 0);
    ASSERT_EQ(n, 1);
    QSDK_Handle h = nullptr;
    ASSERT_EQ(OpenEx("ENUM:0", &h, nullptr, nullptr), 0);
    third.reset();

    ASSERT_EQ(Release(h, 0x9000, nullptr, nullptr), 0);
    EXPECT_EQ(third.text(), "SetAELock 1\n");
    long status = -7;
    ASSERT_EQ(GetReleaseStatus(h, &status), 0);
    EXPECT_EQ(status, 0);
    for (long code : {0x9300L, 0xA000L, 0x20L, 0x10L}) {
        EXPECT_EQ(Release(h, code, nullptr, nullptr), -1) << code;
        long api = 0, err = 0;
        ASSERT_EQ(GetErrorNumber(h, &api, &err), 0);
        EXPECT_EQ(P(api, err), P(0x3008, 0x1005)) << code;
    }
    long list[64] = {}, room = 64;
    ASSERT_EQ(CapRelease(h, &room, list), 0);
    EXPECT_EQ(room, 12);
    for (long code : {0x9300L, 0xA000L, 0x20L, 0x10L}) EXPECT_EQ(std::find(list, list + room, code), list + room) << code;
    for (long code : {0x9100L, 1L, 0x9000L, 2L}) EXPECT_NE(std::find(list, list + room, code), list + room) << code;

    // Nor has it the preview road: the plain record, no preview size, no preview.
    third.reset();
    QSDK_ImageInformation info{};
    info.previewSize = 77;
    ASSERT_EQ(ReadImageInfo(h, &info), 0);
    EXPECT_EQ(info.dataSize, 1234);
    EXPECT_EQ(info.previewSize, 0);
    EXPECT_EQ(third.text(), "ReadImageInfo 0\n");
    unsigned char preview[8] = {};
    EXPECT_EQ(ReadPreview(h, preview, sizeof preview), -1);
    long api = 0, err = 0;
    ASSERT_EQ(GetErrorNumber(h, &api, &err), 0);
    EXPECT_EQ(P(api, err), P(0x3110, 0x1005));
    third.reset();
    ASSERT_EQ(Exit(), 0);
}

// A stop from another thread ends the running detection through the bundle's hook; no other
// pass runs, later detections ask no bundle and find nothing until the stop is lifted.
TEST_F(Dispatcher, AStopEndsTheRunningDetectionAndLaterOnesFindNothingUntilLifted) {
    auto stopDetect = reinterpret_cast<PFN_QSDK_StopDetect>(dlsym(qapi, "QSDK_StopDetect"));
    ASSERT_NE(stopDetect, nullptr);
    start(1, 1);
    long n = -1, result = -1;
    // The bundle starts with the first detection that needs it; the held one is a later pass.
    ASSERT_EQ(Detect(QSDK_IF_USB, nullptr, nullptr, &n), 0);
    fake.reset();
    fake.hold(true);
    std::thread detection([&] { result = Detect(QSDK_IF_USB | QSDK_IF_NETWORK_DISCOVERY, nullptr, nullptr, &n); });
    while (fake.running() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(stopDetect(1), 0);
    detection.join();
    fake.hold(false);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(fake.text(), "StopDetect 1\nDetect stopped\n");

    fake.reset();
    EXPECT_EQ(Detect(QSDK_IF_USB, nullptr, nullptr, &n), 0);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(fake.text(), "");
    EXPECT_EQ(stopDetect(0), 0);
    EXPECT_EQ(Detect(QSDK_IF_USB, nullptr, nullptr, &n), 0);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(fake.text(), "StopDetect 0\nDetect usb\n");
}

// A stop that stands when the dispatcher starts reaches each bundle; a stopped detection
// starts no bundle (whose start would detect too); the end lifts the stop, so the next
// detection starts the bundle and finds its camera.
TEST_F(Dispatcher, AStopStandsThroughAStartAndTheEndLiftsIt) {
    auto stopDetect = reinterpret_cast<PFN_QSDK_StopDetect>(dlsym(qapi, "QSDK_StopDetect"));
    ASSERT_NE(stopDetect, nullptr);
    fake.setCameras(1, 0, nullptr);
    EXPECT_EQ(stopDetect(1), 0);
    ASSERT_EQ(Init(nullptr), 0);
    long n = -1;
    EXPECT_EQ(Detect(QSDK_IF_USB, nullptr, nullptr, &n), 0);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(Exit(), 0);
    EXPECT_EQ(fake.text(), "StopDetect 1\nStopDetect 0\n");
    fake.reset();
    ASSERT_EQ(Init(nullptr), 0);
    EXPECT_EQ(Detect(QSDK_IF_USB, nullptr, nullptr, &n), 0);
    EXPECT_EQ(n, 1);
}

TEST_F(Dispatcher, SerialNumberAndModelOfADetectedRow) {
    start(1, 0);
    long n = 0;
    ASSERT_EQ(Detect(QSDK_IF_USB, nullptr, nullptr, &n), 0);
    char serial[256], model[256];
    ASSERT_EQ(GetSerialNo(0, serial, model), 0);
    EXPECT_EQ(std::string(serial), std::string(255, 'S'));
    EXPECT_STREQ(model, "ZRM9A");
    EXPECT_EQ(GetSerialNo(1, serial, model), -1);
    EXPECT_EQ(lastError(), P(0x1030, 0x1002));
}

// ---------------------------------------------------------------- routing and error pairs

class OpenCamera : public Dispatcher {
protected:
    void SetUp() override {
        Dispatcher::SetUp();
        if (HasFatalFailure()) return;
        start(2, 0);
        long n = 0;
        ASSERT_EQ(Detect(QSDK_IF_USB, nullptr, nullptr, &n), 0);
        a = openEx("ENUM:0");
        b = openEx("ENUM:1");
        ASSERT_TRUE(a && b);
    }
    QSDK_Handle a = nullptr, b = nullptr;
};

TEST_F(OpenCamera, KeepsAPairPerCameraAndOneWithoutACamera) {
    long n = -1;
    EXPECT_EQ(Detect(QSDK_IF_NETWORK_ADDRESS, "bad", nullptr, &n), -1);
    EXPECT_EQ(SetAEMode(a, 3), -1);
    EXPECT_EQ(lastError(a), P(0x2001, 0x1006));  // the bundle's own pair
    EXPECT_EQ(lastError(b), P(0, 0));
    EXPECT_EQ(lastError(), P(0x1010, 0x1002));
    long api, err;
    EXPECT_EQ(GetErrorNumber(a, nullptr, &err), -1);
    EXPECT_EQ(GetErrorNumber(a, &api, nullptr), -1);
}

TEST_F(OpenCamera, MissingExportsFailAsNotSupported) {
    long v = 0, w = 0;
    struct Case {
        const char* what;
        std::function<long()> call;
        P pair;
    } cases[] = {
        {"GetShutterSpeed", [&] { return GetShutterSpeed(a, &v, &w); }, P(0x2004, 0x1005)},
        {"GetMediaRecord", [&] { return GetMediaRecord(a, &v); }, P(0x4067, 0x1005)},
        {"CapForceMode", [&] { return CapForceMode(a, &v, nullptr); }, P(0x7F00 + 57, 0x1005)},
        {"SetLensZoomPos", [&] { return SetLensZoomPos(a, 3); }, P(0x7F00 + 47, 0x1005)},
        {"ReleaseEx", [&] { return ReleaseEx(a, 0x10000, &v, &w); }, P(0x7F00 + 20, 0x1005)},
        {"in the table, not exported", [&] { return GetProp(a, 0x2262, 1, &v); }, P(0x2262, 0x1005)},
        {"not in the table", [&] { return GetProp(a, 0x9999, 1, &v); }, P(0x9999, 0x1005)},
        {"ReadImage", [&] { return ReadImage(a, nullptr, 0); }, P(0x3102, 0x1005)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.call(), -1) << c.what;
        EXPECT_EQ(lastError(a), c.pair) << c.what;
    }
    EXPECT_EQ(lastError(b), P(0, 0));
}

// Lists the model bundles have no Cap export for: read by camera property, a range step by
// step, each value as the entry point's Get export gives it.
TEST_F(OpenCamera, AllowedValueListsWithoutACapExportAreReadByProperty) {
    using List = std::vector<long>;
    long extension = 7;
    struct Case {
        const char* what;
        std::function<long(long*, long*)> call;
        List values;
    } cases[] = {
        {"AE mode", [&](long* n, long* l) { return CapAEMode(a, n, l); }, {1, 3, 4, 6}},
        {"sensitivity range", [&](long* n, long* l) { return CapSensitivity(a, n, l); }, {100, 200, 300, 400}},
        {"exposure bias in thirds, unconvertible ones left out",
         [&](long* n, long* l) { return CapExposureBias(a, n, l); }, {-3, -2, -1, 0, 1, 90}},
        {"shutter speed widened with sign",
         [&](long* n, long* l) { return CapShutterSpeed(a, n, l, &extension); }, {0xFFF0, -1, 40}},
        {"drive mode", [&](long* n, long* l) { return CapDriveMode(a, n, l); }, {1, 2}},
        {"every aperture", [&](long* n, long* l) { return CapAperture(a, 0, n, l); }, {280, 400, 560, 800, 1600}},
    };
    for (const Case& c : cases) {
        long n = -1;
        ASSERT_EQ(c.call(&n, nullptr), 0) << c.what;
        EXPECT_EQ(n, static_cast<long>(c.values.size())) << c.what;
        List got(c.values.size() + 2, -99);
        n = static_cast<long>(got.size());
        ASSERT_EQ(c.call(&n, got.data()), 0) << c.what;
        got.resize(static_cast<size_t>(n));
        EXPECT_EQ(got, c.values) << c.what;
        // Less room: the first values, and the count lowered.
        List two(2, -99);
        n = 2;
        ASSERT_EQ(c.call(&n, two.data()), 0) << c.what;
        EXPECT_EQ(n, 2) << c.what;
        EXPECT_EQ(two, List(c.values.begin(), c.values.begin() + 2)) << c.what;
    }
    EXPECT_EQ(extension, 0);
    EXPECT_NE(fake.text().find("Caps 20493 type 6"), std::string::npos);  // 0x500D as UINT32

    // The camera's own failure comes back as its pair; a camera without a range lists nothing.
    long n = 0;
    EXPECT_EQ(CapMeteringMode(a, &n, nullptr), -1);
    EXPECT_EQ(lastError(a), P(0x4800, 0x1005));
    EXPECT_EQ(CapAEMode(a, nullptr, nullptr), -1);
    EXPECT_EQ(lastError(a), P(0x7F00 + 27, 0x1002));
    auto setEnds = reinterpret_cast<void (*)(long, long)>(dlsym(fake.lib, "FAKE_SetApertureEnds"));
    ASSERT_NE(setEnds, nullptr);
    setEnds(-1, -1);
    n = -1;
    EXPECT_EQ(CapAperture(a, 0, &n, nullptr), 0);
    EXPECT_EQ(n, 0);
}

// The still/movie mode has no export of its own: it is the camera property 0xD206 (UINT16)
// through the generic property exports; the camera's refusals come back as its pairs.
TEST_F(OpenCamera, StillMovieModeIsACameraPropertyOfTheGenericExports) {
    long v = -1, n = -1;
    EXPECT_EQ(GetMode(a, &v), -1);  // not written yet
    EXPECT_EQ(lastError(a), P(0x4802, 0x1005));
    EXPECT_EQ(CapMode(a, &n, nullptr), -1);  // the fake lists nothing for it
    EXPECT_EQ(lastError(a), P(0x4800, 0x1005));
    EXPECT_EQ(SetMode(a, 0x101), 0);
    EXPECT_EQ(GetMode(a, &v), 0);
    EXPECT_EQ(v, 0x101);
    EXPECT_NE(fake.text().find("SetValue 53766 type 4"), std::string::npos) << fake.text();
    EXPECT_NE(fake.text().find("GetValue 53766 type 4"), std::string::npos);
}

TEST_F(OpenCamera, GenericPropertyCallsRouteThroughTheApiTable) {
    long v = -1;
    EXPECT_EQ(SetProp(a, 0x2013, 1, 7L), 0);
    EXPECT_EQ(GetProp(a, 0x2014, 1, &v), 0);
    EXPECT_EQ(v, 7);
    EXPECT_EQ(SetProp(a, QSDK_API_START_LIVEVIEW, 0), 0);
    EXPECT_EQ(SetProp(a, QSDK_API_SET_OWNER, 2, "ann", "bob"), 0);
    char one[300], two[300];
    fake.copyright(one, two);
    EXPECT_STREQ(one, "ann");
    EXPECT_STREQ(two, "bob");

    struct Bad {
        long result;
        long api;
    } bad[] = {
        {GetProp(a, 0x4048, 0), 0x4048},             // an input left out
        {SetProp(a, 0x2013, 2, 7L, 8L), 0x2013},     // writes are never adapted
        {SetProp(a, 0x2014, 1, &v), 0x2014},         // a read through the write call
        {GetProp(a, 0x2013, 1, 7L), 0x2013},         // a write through the read call
        {CapProp(a, 0x2014, 1, &v), 0x2014},
        {GetProp(a, 0x2014, 11, 1L, 2L, 3L, 4L, 5L, 6L, 7L, 8L, 9L, 10L, 11L), 0x2014},
        {GetProp(a, 0x2014, -1), 0x2014},
        {SetProp(a, QSDK_API_SET_OWNER, 2, "ann", nullptr), 0x4045},
    };
    for (const Bad& c : bad) EXPECT_EQ(c.result, -1) << std::hex << c.api;
    EXPECT_EQ(GetProp(a, 0x2014, 11, 1L, 2L, 3L, 4L, 5L, 6L, 7L, 8L, 9L, 10L, 11L), -1);
    EXPECT_EQ(lastError(a), P(0x2014, 0x1002));
}

// A read that differs from its export only in trailing outputs is adapted: outputs left out
// go to scratch, surplus addresses stay untouched.
TEST_F(OpenCamera, GenericReadsAdaptTrailingOutputs) {
    long c[4] = {-1, -1, -1, -1};
    EXPECT_EQ(GetProp(a, 0x4042, 2, &c[0], &c[1]), 0);
    EXPECT_EQ(c[0], 1);
    EXPECT_EQ(c[1], 2);
    EXPECT_EQ(c[2], -1);
    EXPECT_EQ(GetProp(a, 0x4042, 4, &c[0], &c[1], &c[2], &c[3]), 0);
    EXPECT_EQ(c[2], 3);
    EXPECT_EQ(c[3], -1);
    long v = -1, w = -5;
    EXPECT_EQ(GetProp(a, 0x2014, 2, &v, &w), 0);
    EXPECT_EQ(w, -5);
    EXPECT_EQ(GetProp(a, 0x4048, 1, 2L), 0);  // the text output to scratch
    char prefix[300];
    std::memset(prefix, 'z', sizeof prefix);
    EXPECT_EQ(GetProp(a, 0x4048, 2, 2L, prefix), 0);
    EXPECT_STREQ(prefix, "P2");
    EXPECT_EQ(GetProp(a, 0x4048, 0), -1);
}

TEST_F(OpenCamera, TextOutputsComeBackTerminatedWithinTheirWidth) {
    // The fake fills all 256 bytes it is given without a terminator.
    std::vector<char> comment(300, 'z');
    ASSERT_EQ(GetProp(a, QSDK_API_GET_COMMENT, 1, comment.data()), 0);
    EXPECT_EQ(std::string(comment.data()), std::string(255, 'c'));
    EXPECT_EQ(comment[256], 'z');  // nothing written past the width

    std::vector<char> firmware(300, 'z');
    ASSERT_EQ(GetFirmwareVersion(a, firmware.data()), 0);
    EXPECT_EQ(std::string(firmware.data()), std::string(255, 'F'));
    EXPECT_EQ(firmware[256], 'z');

    std::vector<char> version(100, 'z');
    ASSERT_EQ(GetVersionString(version.data()), 0);
    EXPECT_EQ(std::string(version.data()).rfind("QAPI ", 0), 0u);
    EXPECT_LT(std::strlen(version.data()), QSDK_VERSION_TEXT_SIZE);
}

// The record of the front image carries the size of the camera's thumbnail of it, and the
// preview read is that thumbnail, bounded by the caller's buffer.
TEST_F(OpenCamera, ImageRecordOfTheFrontObjectAndItsPreview) {
    QSDK_ImageInformation info{};
    info.previewSize = 77;
    fake.reset();
    ASSERT_EQ(ReadImageInfo(a, &info), 0);
    EXPECT_EQ(fake.text(), "ReadImageInfoWithPreview\n");
    EXPECT_EQ(std::string(info.fileName), std::string(31, 'I'));
    EXPECT_EQ(info.format, 0x3801);
    EXPECT_EQ(info.dataSize, 1234);
    EXPECT_EQ(info.previewSize, 5);
    EXPECT_EQ(ReadImageInfo(a, nullptr), -1);
    EXPECT_EQ(lastError(a), P(0x3101, 0x1002));

    fake.reset();
    unsigned char preview[8] = {};
    ASSERT_EQ(ReadPreview(a, preview, 5), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(preview), 5), "THUMB");
    EXPECT_EQ(ReadPreview(a, preview, 4), -1);
    EXPECT_EQ(lastError(a), P(0x3110, 4));
    EXPECT_EQ(fake.text(), "ReadImagePreview 5\nReadImagePreview 4\n");
}

TEST_F(OpenCamera, ReleaseCodesReachTheirShootingExports) {
    struct Case {
        long code;
        const char* log;
        long capture, second;
    } cases[] = {
        {0x200, "ShootS1\n", 0, 1},      {4, "CancelS1\n", 0, 0},         {0x304, "ShootS2toS0\n", 1, 0},
        {0x104, "Shoot\n", 1, 1},        {0x500, "StartBulb\n", 0, 1},    {12, "StopBulb\n", 1, 0},
        {15, "StopBulb\n", 1, 0},        {0x9100, "ShootS1\n", 0, 1},     {1, "CancelS1\n", 0, 0},
        {0x9000, "SetAELock 1\n", 0, 0}, {2, "SetAELock 0\n", 0, 0},      {0x9300, "1PushAF\n", 0, 1},
        {0xA000, "1PushAF\n", 0, 1},     {0x20, "", 0, 0},                 {0x10, "", 0, 0},
        // The custom white-balance measurement: the camera's result as the second value.
        {0x8000, "SetAutoWhiteBalance\n", 0, 3},
    };
    for (const Case& c : cases) {
        fake.reset();
        long capture = 77, second = 77;
        EXPECT_EQ(Release(a, c.code, &capture, &second), 0) << c.code;
        EXPECT_EQ(fake.text(), c.log) << c.code;
        EXPECT_EQ(capture, c.capture) << c.code;
        EXPECT_EQ(second, c.second) << c.code;
    }
    // No export locks white balance: its codes are as unknown as any other.
    for (long code : {0x300L, 0x9200L, 64L}) {
        fake.reset();
        long capture = 77, second = 77;
        EXPECT_EQ(Release(a, code, &capture, &second), -1) << code;
        EXPECT_EQ(capture, 0) << code;
        EXPECT_EQ(second, 0) << code;
        EXPECT_EQ(lastError(a), P(0x7F00 + 19, 0x1002)) << code;
        EXPECT_EQ(fake.text(), "") << code;
    }

    long count = 0;
    ASSERT_EQ(CapRelease(a, &count, nullptr), 0);
    EXPECT_EQ(count, long(std::size(cases)));
    long list[512] = {};
    long room = 512;
    ASSERT_EQ(CapRelease(a, &room, list), 0);
    ASSERT_EQ(room, count);
    for (const Case& c : cases) EXPECT_NE(std::find(list, list + room, c.code), list + room) << c.code;
    long small[3] = {};
    room = 3;
    ASSERT_EQ(CapRelease(a, &room, small), 0);
    EXPECT_EQ(room, 3);
    count = 5;
    EXPECT_EQ(CapReleaseEx(a, &count, list), 0);
    EXPECT_EQ(count, 0);
}

// The status the dispatcher keeps per camera, step by step: what each release does to it, a
// failed release changing nothing, the AE lock as the camera reports it.
TEST_F(OpenCamera, ReleaseStatusFollowsTheReleasesThatSucceeded) {
    auto status = [&](QSDK_Handle h) {
        long s = -7;
        EXPECT_EQ(GetReleaseStatus(h, &s), 0);
        return s;
    };
    EXPECT_EQ(status(a), 0);
    struct Step {
        long code;
        long af;             // the AF status the camera reports
        const char* failing; // the export that fails, or null
        long result;
        const char* log;
        long after;
    } steps[] = {
        // AF lock: held from a focused half press until a release that ends it.
        {0x9100, 1, nullptr, 0, "ShootS1\n", 0x8000},
        {0x200, 1, nullptr, 0, "ShootS1\n", 0x8000},
        {0x20, 1, nullptr, 0, "", 0x8000},
        {0x10, 1, nullptr, 0, "", 0x8000},
        {0x9300, 1, nullptr, 0, "1PushAF\n", 0x8000},
        {1, 1, "SDK_CancelS1", -1, "CancelS1\n", 0x8000},
        {1, 1, nullptr, 0, "CancelS1\n", 0},
        // No focus: the press is let go and no lock is kept, but the release succeeded.
        {0x9100, 0, nullptr, 0, "ShootS1\nCancelS1\n", 0},
        {0x9100, 1, nullptr, 0, "ShootS1\n", 0x8000},
        {0x9100, 3, nullptr, 0, "ShootS1\nCancelS1\n", 0},
        {0x9100, 1, "SDK_ShootS1", -1, "ShootS1\n", 0},
        {0x9100, 1, nullptr, 0, "ShootS1\n", 0x8000},
        {0x104, 1, "SDK_Shoot", -1, "Shoot\n", 0x8000},
        {0x104, 1, nullptr, 0, "Shoot\n", 0},
        {0x9100, 1, nullptr, 0, "ShootS1\n", 0x8000},
        {0x304, 1, nullptr, 0, "ShootS2toS0\n", 0},
        {0x9100, 1, nullptr, 0, "ShootS1\n", 0x8000},
        {4, 1, nullptr, 0, "CancelS1\n", 0},
        // Bulb: from a started exposure until it is stopped.
        {0x500, 1, "SDK_StartBulb", -1, "StartBulb\n", 0},
        {0x500, 1, nullptr, 0, "StartBulb\n", 0x400},
        {0x304, 1, nullptr, 0, "ShootS2toS0\n", 0x400},
        {12, 1, "SDK_StopBulb", -1, "StopBulb\n", 0x400},
        {12, 1, nullptr, 0, "StopBulb\n", 0},
        {0x9100, 1, nullptr, 0, "ShootS1\n", 0x8000},
        {0x500, 1, nullptr, 0, "StartBulb\n", 0x8400},
        {15, 1, nullptr, 0, "StopBulb\n", 0},
        // AE lock: the camera's own property.
        {0x9000, 1, "SDK_SetAELock", -1, "SetAELock 1\n", 0},
        {0x9000, 1, nullptr, 0, "SetAELock 1\n", 0x4000},
        {2, 1, "SDK_SetAELock", -1, "SetAELock 0\n", 0x4000},
        {0x9100, 1, nullptr, 0, "ShootS1\n", 0xC000},
        {2, 1, nullptr, 0, "SetAELock 0\n", 0x8000},
        // A white-balance measurement, failed or not, leaves the AF lock as it was.
        {0x8000, 1, "SDK_SetAutoWhiteBalance", -1, "SetAutoWhiteBalance\n", 0x8000},
        {0x8000, 1, nullptr, 0, "SetAutoWhiteBalance\n", 0x8000},
        // Unknown codes change nothing.
        {0x9200, 1, nullptr, -1, "", 0x8000},
        {64, 1, nullptr, -1, "", 0x8000},
    };
    int i = 0;
    for (const Step& st : steps) {
        // The fake's AE lock lives on from step to step: only the log of this step is compared.
        const std::string before = fake.text();
        fake.setAf(st.af);
        if (st.failing) fake.failExport(st.failing, true);
        long capture = 0, second = 0;
        EXPECT_EQ(Release(a, st.code, &capture, &second), st.result) << "step " << i << " code " << st.code;
        EXPECT_EQ(fake.text().substr(before.size()), st.log) << "step " << i << " code " << st.code;
        if (st.failing) fake.failExport(st.failing, false);
        EXPECT_EQ(status(a), st.after) << "step " << i << " code " << st.code;
        ++i;
    }
    // A failed release keeps the bundle's pair.
    fake.failExport("SDK_CancelS1", true);
    EXPECT_EQ(Release(a, 1, nullptr, nullptr), -1);
    EXPECT_EQ(lastError(a), P(0x3003, 0x1006));
    fake.failExport("SDK_SetAutoWhiteBalance", true);
    EXPECT_EQ(Release(a, 0x8000, nullptr, nullptr), -1);
    EXPECT_EQ(lastError(a), P(0x2303, 0x1006));
    fake.reset();

    // Per camera: the other one has none of it.
    EXPECT_EQ(status(b), 0);
    ASSERT_EQ(Release(b, 0x9000, nullptr, nullptr), 0);  // the fake's one AE lock stands for both
    EXPECT_EQ(status(b), 0x4000);
    fake.reset();

    // An AE lock that cannot be read counts as not set, and the status is still given.
    ASSERT_EQ(Release(a, 0x9000, nullptr, nullptr), 0);
    EXPECT_EQ(status(a), 0xC000);
    fake.failAELockRead(true);
    EXPECT_EQ(status(a), 0x8000);
    fake.reset();

    // No place for the answer; a closed camera's status goes with it.
    EXPECT_EQ(GetReleaseStatus(a, nullptr), -1);
    EXPECT_EQ(lastError(a), P(0x7F00 + 21, 0x1002));
    ASSERT_EQ(Release(a, 0x500, nullptr, nullptr), 0);
    EXPECT_EQ(status(a), 0x8400);
    ASSERT_EQ(Close(a), 0);
    long s = 77;
    EXPECT_EQ(GetReleaseStatus(a, &s), -1);
    EXPECT_EQ(lastError(), P(0x7F00 + 21, 0x1003));
    a = openEx("ENUM:0");
    ASSERT_TRUE(a);
    EXPECT_EQ(status(a), 0);
}

// ---------------------------------------------------------------- threads

TEST_F(OpenCamera, CallsOnTwoCamerasRunAlongsideDetection) {
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (QSDK_Handle h : {a, b, a, b}) {
        threads.emplace_back([&, h] {
            for (int i = 0; i < 200; ++i) {
                long v = 0;
                QSDK_DeviceInformation info;
                if (GetAEMode(h, &v) != 0 || v != 5) ++failures;
                if (GetProp(h, 0x2014, 1, &v) != 0) ++failures;
                if (GetDeviceInfo(h, &info) != 0) ++failures;
                long api, err;
                GetErrorNumber(h, &api, &err);
            }
        });
    }
    for (int i = 0; i < 20; ++i) {
        long n = 0;
        EXPECT_EQ(Detect(QSDK_IF_USB, nullptr, nullptr, &n), 0);
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
}

// Makes a call on a camera until one fails, which shows that its close has begun. A probe that
// found the camera just before the close took it away waits behind the close, which waits for
// the held call: so it runs on a thread of its own, joined once the held call is let go.
class CloseProbe {
public:
    explicit CloseProbe(std::function<long()> call)
        : thread_([this, call = std::move(call)] {
              while (call() == 0) std::this_thread::yield();
              refused_ = true;
          }) {}
    ~CloseProbe() {
        if (thread_.joinable()) thread_.join();
    }
    // At most 5 s: the bound only covers a probe kept waiting behind the close; under load the
    // close can take well over half a second to begin.
    void awaitRefusal() {
        for (int i = 0; i < 5000 && !refused_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Whether a call was refused.
    bool join() {
        thread_.join();
        return refused_;
    }

private:
    std::atomic<bool> refused_{false};
    std::thread thread_;
};

TEST_F(OpenCamera, CloseWaitsForARunningCallAndLaterCallsFail) {
    fake.hold(true);
    long value = -1, result = -2;
    std::thread caller([&] { result = GetProp(a, 0x2014, 1, &value); });
    while (fake.running() == 0) std::this_thread::yield();
    std::atomic<bool> closed{false};
    std::thread closer([&] {
        EXPECT_EQ(Close(a), 0);
        closed = true;
    });
    // A call that arrives after the close began fails at once, without reaching the bundle.
    CloseProbe probe([&] {
        long mode = 0;
        return GetAEMode(a, &mode);
    });
    probe.awaitRefusal();
    EXPECT_FALSE(closed.load());
    fake.hold(false);
    caller.join();
    closer.join();
    EXPECT_TRUE(probe.join());
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(fake.closedWhileRunning());
    EXPECT_EQ(GetProp(a, 0x2014, 1, &value), -1);
    EXPECT_EQ(lastError(), P(0x2014, 0x1003));
    long mode = 0;
    EXPECT_EQ(GetAEMode(b, &mode), 0);  // the other camera is untouched
}

// A release that runs shows as 0x100 on its camera only, and no longer once it returned.
TEST_F(OpenCamera, AReleaseShowsInTheStatusWhileItRuns) {
    fake.hold(true);
    long result = -2, capture = 0;
    std::thread releaser([&] { result = Release(a, 0x104, &capture, nullptr); });
    while (fake.running() == 0) std::this_thread::yield();
    long sa = 0, sb = 0;
    EXPECT_EQ(GetReleaseStatus(a, &sa), 0);
    EXPECT_EQ(GetReleaseStatus(b, &sb), 0);
    fake.hold(false);
    releaser.join();
    EXPECT_EQ(sa, 0x100);
    EXPECT_EQ(sb, 0);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(capture, 1);
    EXPECT_EQ(GetReleaseStatus(a, &sa), 0);
    EXPECT_EQ(sa, 0);
}

// A close that waits keeps new calls on the same model bundle out, so calls that keep
// overlapping cannot starve it.
TEST_F(OpenCamera, AWaitingCloseIsNotOvertakenByNewCalls) {
    fake.hold(true);
    long first = -2, second = -2, v = 0;
    std::thread running([&] { first = GetProp(a, 0x2014, 1, &v); });
    while (fake.running() == 0) std::this_thread::yield();
    std::thread closer([&] { EXPECT_EQ(Close(a), 0); });
    // The close has begun once a call on its camera fails, or is kept waiting behind it.
    CloseProbe probe([&] {
        long mode = 0;
        return GetAEMode(a, &mode);
    });
    probe.awaitRefusal();
    std::thread later([&] { second = GetProp(b, 0x2014, 1, &v); });
    // However long this waits, the later call must not reach the bundle before the close.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(fake.running(), 1);
    fake.hold(false);
    running.join();
    closer.join();
    probe.join();
    later.join();
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 0);
    EXPECT_FALSE(fake.closedWhileRunning());
}

}  // namespace
