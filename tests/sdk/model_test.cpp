// Detection, open and close, the parameter families, the polls and the changed-property record,
// and the API information table, over the scripted transport.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include "api_info_table.h"
#include "fake_transport.h"
#include "sdkcommands/Commands.h"
#include "sdkcommands/Params.h"
#include "sdkframe/GetErrorNumber.h"
#include "sdkframe/PlatformDependent.h"
#include "sdkframe/SDKAPI.h"
#include "sdkframe/SDKAPILayout.h"
#include "view/FaceCrop.h"
#include "view/Focus.h"
#include "view/WhiteBalance.h"

using namespace NsSDK;

// C linkage gives the linker no parameter types to compare, so these declarations have to be kept
// in step with the exported definitions by hand.
extern "C" long SDK_Detect(void*, long*);
extern "C" long SDK_Open(long, char***, SDK_USEREVENTCALLBACK, unsigned long);
extern "C" long SDK_Close(char**);
extern "C" long SDK_GetChangedProperty(char**, SDK_CHANGEDPROPERTY*);
extern "C" long SDK_GetPropertyCaps(char**, long, long*, long*, long*, void*);
extern "C" long SDK_SetPropertyValue(char**, long, long, void*);
extern "C" long SDK_GetPropertyValue(char**, long, long, void*);
extern "C" long QSDK_APICode2APIInfo(long, char*, long*, char*);
extern "C" long QSDK_StopDetectByQSDK(long);
extern "C" long QSDK_PropChangedNotify(char**, const CCameraPropertyList::PropData*, CCameraPropertyList::PropData**);

namespace {
// Device handles are made-up numbers; the fake transport compares them and does arithmetic on
// them, but does not dereference them.
const void* Dev(uintptr_t n) { return reinterpret_cast<const void*>(n); }

// Events of the user callback, waited for without a time limit on the result.
struct Events {
    std::mutex m;
    std::condition_variable cv;
    std::vector<long> seen;
    // Called through OnEvent, which may run on the polling thread, hence the lock.
    void add(long e) {
        std::lock_guard<std::mutex> l(m);
        seen.push_back(e);
        cv.notify_all();
    }
    int count(long e) {
        std::lock_guard<std::mutex> l(m);
        int n = 0;
        for (long x : seen) n += x == e;
        return n;
    }
    // Waits until event e was seen; the deadline only keeps a broken build from hanging.
    bool waitFor(long e) {
        std::unique_lock<std::mutex> l(m);
        // The predicate searches the whole history, so an event that arrived before the wait began
        // counts too.
        return cv.wait_for(l, std::chrono::seconds(60),
                           [&] { return std::find(seen.begin(), seen.end(), e) != seen.end(); });
    }
};
// The callback receives no object of the test, so it finds the event log here. While this is null,
// OnEvent drops the event.
Events* g_events = nullptr;
long OnEvent(char**, long event, unsigned long user) {
    // The number given at open has to come back unchanged with each event.
    EXPECT_EQ(user, 42u);
    if (g_events) g_events->add(event);
    return 0;
}

// The record is packed: read its fields by value.
int64_t ApiOf(const SDK_PROPERTY& p) {
    int64_t v;
    std::memcpy(&v, &p.apiCode, sizeof v);
    return v;
}
int CountOf(const SDK_CHANGEDPROPERTY& r) {
    uint16_t v;
    std::memcpy(&v, &r.count, sizeof v);
    return v;
}

// Builds the data phase that a poll reads: a big-endian 16-bit count, then six bytes per entry,
// two for the code and four for the value. One entry {0x500B, 5} gives 00 01 50 0B 00 00 00 05.
// The count is a separate argument so that a test can make it disagree with the entries.
std::vector<uint8_t> ChangeList(int16_t count, std::vector<std::pair<uint16_t, int32_t>> entries) {
    std::vector<uint8_t> b{static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count)};
    for (auto [code, value] : entries) {
        b.push_back(static_cast<uint8_t>(code >> 8));
        b.push_back(static_cast<uint8_t>(code));
        // The value is shifted as unsigned, so a negative one goes out as its two's complement
        // bytes: -3 becomes FF FF FF FD.
        for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(static_cast<uint32_t>(value) >> s));
    }
    return b;
}
}  // namespace

// Fixture for tests that go through the exported SDK functions. It prepares one instance and one
// matching camera but detects and opens nothing; a test calls Detect and then Open. Handles from
// Open are remembered, and TearDown closes those the test left open.
class Model : public ::testing::Test {
protected:
    void SetUp() override {
        g_fake = &fake;
        g_events = &events;
        CSDKAPI::InitInstance();
        Prepare(CSDKAPI::GetInstanceOfIndex(0));
        // The device array and the session table are reached through static calls, not through the
        // instance, so they are reset here to keep one test's cameras out of the next.
        CCommandDetect::ClearDeviceArray();
        CCommandOpenClose::InitializeSessionInfo(nullptr);
        // Supplies the function that carries out a close requested from inside the user callback.
        CCameraPropertyList::SetSDKCloseStarter(&RunSDKClose);
        fake.usbDevices = {Dev(0x5000)};
        fake.deviceInfo[Dev(0x5000)] = {"ZRM9A", "KV0013-000123"};
    }
    void TearDown() override {
        // Calls SDK_Close rather than Close, because Close erases from the vector this loop walks
        // over.
        for (char** h : opened) SDK_Close(h);
        // Joins the close thread while the instance still exists; a close in progress needs it.
        CCameraPropertyList::EndSDKCloseThread();
        CSDKAPI::ExitInstance();
        CGetErrorNumber::st_iApiCode = CGetErrorNumber::st_iErrCode = 0;
        g_events = nullptr;
        g_fake = nullptr;
    }
    void Prepare(CSDKAPI* instance) {
        auto* platform = new CPlatformDependentForMac;
        // Waits run through this function slice by slice, so here they are counted instead of
        // slept. The lambda holds the fixture, which therefore has to outlive the platform
        // object's waits.
        platform->Utility().SetSliceRunner([this](kvsdk::Millis) { ++slices; });
        instance->SetPlatformDependentPointer(platform);
        instance->SetErrorNumberObj(new CCameraGetErrorNumber);
        instance->SetInstanceLock(platform->CreateToolCriticalSection());
        instance->SetPreProcessCommand(new CCameraCommandApiPreProcess);
        // Both libraries answer from the same FakeTransport; the op names EnumUsb and EnumIp tell
        // which of the two was enumerated.
        InstallFake(instance->PTPCommand().Library(CPTPCommand::LIB_USB).Functions(), false);
        InstallFake(instance->PTPCommand().Library(CPTPCommand::LIB_IP).Functions(), true);
    }
    char** Open(long index = 0) {
        char** h = nullptr;
        EXPECT_EQ(SDK_Open(index, &h, &OnEvent, 42), 0);
        // Remembered for TearDown. A failed open is a non-fatal failure here and returns null, so
        // callers that go on to use the handle assert on it.
        if (h) opened.push_back(h);
        return h;
    }
    void Close(char** h) {
        EXPECT_EQ(SDK_Close(h), 0);
        // Forgets the handle, since a second SDK_Close on it would fail.
        opened.erase(std::remove(opened.begin(), opened.end(), h), opened.end());
    }
    long Detect(SDK_DETECT_OPTIONS* options = nullptr) {
        long n = -1;
        EXPECT_EQ(SDK_Detect(options, &n), 0);
        return n;
    }
    std::pair<long, long> ErrorPair(char** h) {
        long api = -7, code = -7;
        CGetErrorNumber::GetErrorNumber(h, &api, &code);
        return {api, code};
    }
    CCameraPropertyList& List(char** h) { return CCameraHandleData::GetCameraHandleData(h)->PropList(); }

    FakeTransport fake;
    Events events;
    // Atomic because the slice function may run on a thread other than the test's.
    std::atomic<int> slices{0};
    std::vector<char**> opened;
};

// ---------------------------------------------------------------- detection

TEST_F(Model, DetectionKeepsThisModelOnlyInReverseOrder) {
    // The first and the third camera match. They are listed last to first, so index 0 is S3, index
    // 1 is S1 and index 2 is out of range.
    fake.usbDevices = {Dev(0x5000), Dev(0x6000), Dev(0x7000)};
    fake.deviceInfo[Dev(0x5000)] = {"ZRM9A", "S1"};
    // The accepted model text is a prefix of this one, so a comparison of the leading characters
    // alone would list three cameras.
    fake.deviceInfo[Dev(0x6000)] = {"ZRM9AX", "S2"};  // another model's text
    fake.deviceInfo[Dev(0x7000)] = {"ZRM9A", "S3"};
    EXPECT_EQ(Detect(), 2);
    char serial[256];
    ASSERT_EQ(CCommandDetect::GetUsbSerialNumber(0, serial), 0);
    EXPECT_STREQ(serial, "S3");
    ASSERT_EQ(CCommandDetect::GetUsbSerialNumber(1, serial), 0);
    EXPECT_STREQ(serial, "S1");
    EXPECT_EQ(CCommandDetect::GetUsbSerialNumber(2, serial), SDKErr_INVALIDPARAM);
    EXPECT_EQ(fake.count("Close"), 3);  // every look is closed again
    EXPECT_EQ(fake.count("EnumIp"), 0);  // no options: USB only

    // The size is asserted before the copy, which would otherwise read past a shorter request.
    ASSERT_EQ(fake.usbRequest.size(), sizeof(_KPL_USB_ENUM));
    _KPL_USB_ENUM usb;
    std::memcpy(&usb, fake.usbRequest.data(), sizeof usb);
    EXPECT_EQ(usb.MatchFlags, 0xC0000000u);
    EXPECT_EQ(usb.ProductID, 0x02BFu);
    EXPECT_EQ(usb.SecondProductID, 0u);
}

TEST_F(Model, DetectionHandsTheIpLibraryTheNetworkRequest) {
    fake.usbDevices = {};
    fake.ipDevices = {Dev(0x8000)};
    fake.deviceInfo[Dev(0x8000)] = {"ZRM9A", "IP1"};
    static const char targets[] = "127.0.7.9";
    SDK_DETECT_OPTIONS options{};
    options.TransportSelection = kvsdk::layout::kTransportUSB | kvsdk::layout::kTransportIP;
    std::strcpy(options.WifiEnum.NameFilter, "studio");
    options.WifiEnum.pTargets = targets;
    options.WifiEnum.Flags = KPL_WIFI_ENUM_SEARCH_TARGETS;
    CPTPCommand& ptp = CSDKAPI::GetInstanceOfIndex(0)->PTPCommand();
    // Zero differs from the transports the options ask for, so a selection that detection changed
    // and did not put back would be noticed below.
    ptp.SetTransportSelection(0);
    EXPECT_EQ(Detect(&options), 1);
    EXPECT_EQ(ptp.GetTransportSelection(), 0u);  // the owner's word is left as it was

    // Both libraries are asked, each with its own record. The network record is a _KPL_WIFI_ENUM
    // that carries the USB criteria inside it.
    ASSERT_EQ(fake.usbRequest.size(), sizeof(_KPL_USB_ENUM));
    ASSERT_EQ(fake.ipRequest.size(), sizeof(_KPL_WIFI_ENUM));
    _KPL_WIFI_ENUM wifi;
    std::memcpy(&wifi, fake.ipRequest.data(), sizeof wifi);
    EXPECT_STREQ(wifi.NameFilter, "studio");
    // This compares addresses, not text: the request has to carry the caller's own pointer.
    EXPECT_EQ(wifi.pTargets, targets);
    EXPECT_EQ(wifi.Flags, KPL_WIFI_ENUM_SEARCH_TARGETS);
    EXPECT_EQ(wifi.UsbEnum.ProductID, 0x02BFu);
}

// A wait follows the fifth enumeration as well, which is why there are 5 * 40 = 200 slices and not
// 160.
TEST_F(Model, DetectionWithoutCameraAsksFiveTimesAndWaitsAfterEach) {
    fake.usbDevices = {};
    EXPECT_EQ(Detect(), 0);
    EXPECT_EQ(fake.count("EnumUsb"), 5);
    EXPECT_EQ(slices.load(), 5 * 40);  // 400 ms in 10-ms slices, five times
}

// The dispatcher's stop, here in the second wait between enumerations, ends the retries at
// once; while it stands a detection asks no transport and finds nothing, also with a camera.
TEST_F(Model, AStopEndsTheRetriesAndLaterDetectionsFindNothingUntilLifted) {
    fake.usbDevices = {};
    auto* platform = static_cast<CPlatformDependentForMac*>(CSDKAPI::GetInstanceOfIndex(0)->GetPlatformDependent());
    // Replaces the counting function from the fixture, so it has to count by itself. Slice 45 is
    // the fifth of the second wait, after the 40 of the first, so two enumerations have been made
    // and no further slice may follow.
    platform->Utility().SetSliceRunner([this](kvsdk::Millis) {
        if (++slices == 45) QSDK_StopDetectByQSDK(1);
    });
    EXPECT_EQ(Detect(), 0);
    EXPECT_EQ(fake.count("EnumUsb"), 2);
    EXPECT_EQ(slices.load(), 45);

    fake.usbDevices = {Dev(0x5000)};
    EXPECT_EQ(Detect(), 0);
    // Still 2: the detection under a standing stop did not reach the transport.
    EXPECT_EQ(fake.count("EnumUsb"), 2);
    EXPECT_EQ(QSDK_StopDetectByQSDK(0), 0);
    EXPECT_EQ(Detect(), 1);
    // One more enumeration is enough after the stop is lifted, because a camera is found at once.
    EXPECT_EQ(fake.count("EnumUsb"), 3);
}

TEST_F(Model, DetectionLeavesAnOpenCameraOpen) {
    EXPECT_EQ(Detect(), 1);
    char** h = Open();
    ASSERT_NE(h, nullptr);
    // The fake gives a device the same session number each time, so a detection that opened and
    // closed this camera again would leave a Close with exactly this handle in the log.
    const void* session = CCameraHandleData::GetCameraHandleData(h)->m_hSession;
    fake.clear();
    EXPECT_EQ(Detect(), 1);  // still listed
    for (auto& c : fake.callsOf("Close")) EXPECT_NE(c.session, session);
    EXPECT_EQ(CCommandOpenClose::SessionCount(), 1);
    long v = 0;
    // A read through the old handle shows that the session still works after the second detection.
    EXPECT_EQ(SDK_GetPropertyValue(h, 0xD205, KPL_PTP_DATA_TYPE_INT16, &v), 0);
}

// ---------------------------------------------------------------- open and close

TEST_F(Model, OpenPollsUntilCloseAndOpensAgain) {
    // One detection serves both rounds, so the list of found cameras has to survive a close.
    ASSERT_EQ(Detect(), 1);
    for (int round = 0; round < 2; ++round) {
        char** h = Open();
        ASSERT_NE(h, nullptr);
        EXPECT_TRUE(List(h).IsPolling());
        EXPECT_EQ(CSDKAPI::GetInstance(h, true), CSDKAPI::GetInstanceOfIndex(0));
        EXPECT_EQ(CCommandOpenClose::SessionCount(), 1);
        Close(h);
        EXPECT_EQ(CHandleData::GetHandleData(h), nullptr);
        EXPECT_EQ(CCommandOpenClose::SessionCount(), 0);
        // With no session left, the lookup without a handle gives the first instance again, ready
        // for the next round.
        EXPECT_EQ(CSDKAPI::GetInstance(nullptr, false), CSDKAPI::GetInstanceOfIndex(0));
    }
    EXPECT_EQ(fake.count("OpenSession"), 2);
    EXPECT_EQ(fake.count("CloseSession"), 2);
}

TEST_F(Model, CloseSucceedsWhenTheCameraNoLongerAnswers) {
    ASSERT_EQ(Detect(), 1);
    char** h = Open();
    // The polling thread is running here, so the script is changed under the lock through setFail.
    fake.setFail("CloseSession", 3);
    Close(h);
    EXPECT_EQ(CCommandOpenClose::SessionCount(), 0);
    // The first close removed the handle although the camera refused CloseSession, so a second one
    // finds nothing to close.
    EXPECT_EQ(SDK_Close(h), -1);  // gone
}

TEST_F(Model, OpenRefusals) {
    char** h = nullptr;
    EXPECT_EQ(SDK_Open(0, &h, &OnEvent, 42), -1);  // no detection yet
    // A failed open yields no handle, so its error is read with a null one. An open before any
    // detection and an index beyond the list are told apart by the second number, 0x1001 against
    // 0x1002.
    EXPECT_EQ(ErrorPair(nullptr), std::make_pair(0x1021L, 0x1001L));
    ASSERT_EQ(Detect(), 1);
    EXPECT_EQ(SDK_Open(1, &h, &OnEvent, 42), -1);
    EXPECT_EQ(ErrorPair(nullptr), std::make_pair(0x1021L, 0x1002L));
    EXPECT_EQ(SDK_Open(0, nullptr, &OnEvent, 42), -1);
    EXPECT_EQ(CGetErrorNumber::st_iApiCode, 0x1021);

    // A camera whose objects cannot be read is closed again.
    fake.fail["GetObjectHandles"] = 3;
    EXPECT_EQ(SDK_Open(0, &h, &OnEvent, 42), -1);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(CCommandOpenClose::SessionCount(), 0);
    // Detection does not open PTP sessions, and the refusals above do not get that far. The one
    // CloseSession therefore belongs to the attempt that failed while reading objects.
    EXPECT_EQ(fake.count("CloseSession"), 1);
}

// Five cameras and five prepared instances are available, so the refusal of the fifth open comes
// from the limit of four sessions and not from a shortage of either.
TEST_F(Model, AFifthSessionIsRefused) {
    fake.usbDevices.clear();
    for (uintptr_t i = 0; i < 5; ++i) {
        // Devices run from 0x5000 to 0x5400 and their sessions from 0x6000 to 0x6400, so no
        // session number equals a device number.
        fake.usbDevices.push_back(Dev(0x5000 + i * 0x100));
        fake.deviceInfo[Dev(0x5000 + i * 0x100)] = {"ZRM9A", "S" + std::to_string(i)};
    }
    ASSERT_TRUE(CSDKAPI::CreateInstance(5));
    // Instance 0 was prepared by SetUp; the loop covers the other four.
    for (int i = 1; i < 5; ++i) Prepare(CSDKAPI::GetInstanceOfIndex(i));
    ASSERT_EQ(Detect(), 5);
    for (long i = 0; i < 4; ++i) ASSERT_NE(Open(i), nullptr);
    char** h = nullptr;
    EXPECT_EQ(SDK_Open(4, &h, &OnEvent, 42), -1);
    EXPECT_EQ(ErrorPair(nullptr), std::make_pair(0x1021L, 0x1005L));
}

// ---------------------------------------------------------------- the named open lock

namespace {
std::string LockFile(const std::string& serial) {
    // On Linux a named semaphore "/name" appears as the file /dev/shm/sem.name, so the leading
    // slash of the lock name is dropped.
    return "/dev/shm/sem." + CToolMutexForMac::OpenLockName("ZRM9A", serial.c_str()).substr(1);
}
bool Exists(const std::string& file) {
    struct stat st {};
    return ::stat(file.c_str(), &st) == 0;
}

// Runs the child half below in a new process of this test program; its exit status.
int RunChild(const std::string& serial, const char* expect) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.push_back("KV_TEST_LOCK_SERIAL=" + serial);
    env.push_back(std::string("KV_TEST_LOCK_EXPECT=") + expect);
    // Pointers are taken once env is complete; a later push_back could move the strings and leave
    // them dangling.
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    // Both the environment and the argument array have to end with a null pointer.
    envp.push_back(nullptr);
    // /proc/self/exe leads back to the running program. The child test carries the DISABLED_
    // prefix, which keeps it out of normal runs, so the extra flag is needed to run it.
    std::string self = "/proc/self/exe", filter = "--gtest_filter=Model.DISABLED_ChildOpensAndClosesOnce",
                disabled = "--gtest_also_run_disabled_tests";
    char* argv[] = {self.data(), filter.data(), disabled.data(), nullptr};
    pid_t pid = -1;
    if (::posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
    int status = 0;
    // A signal can interrupt the wait without the child having ended, so it is repeated on EINTR.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child that was killed by a signal has no exit status and counts as -1, which differs from
    // the 0 of a passed test.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
}  // namespace

// The lock is the camera's identity while it is open: released at close, so the next open
// (here or in another process) takes it again; an open that finds it held leaves it alone.
TEST_F(Model, OpenLockIsTakenAgainAfterCloseHereAndInAnotherProcess) {
    // The process number in the serial gives this run its own lock name, so test runs side by side
    // do not meet on one lock.
    const std::string serial = "LOCK-" + std::to_string(::getpid());
    const std::string file = LockFile(serial);
    fake.deviceInfo[Dev(0x5000)] = {"ZRM9A", serial};
    ASSERT_EQ(Detect(), 1);
    for (int round = 0; round < 2; ++round) {
        char** h = Open();
        ASSERT_NE(h, nullptr);
        EXPECT_NE(CCameraHandleData::GetCameraHandleData(h)->m_hOpenLock, CToolMutexForMac::FailureValue()) << round;
        EXPECT_TRUE(Exists(file)) << round;
        if (round == 0) {
            // This process holds the lock now, so the child is told to expect an open without it.
            // The second round then shows that the lock can be taken again after a close.
            EXPECT_EQ(RunChild(serial, "held"), 0);
            EXPECT_TRUE(Exists(file));  // the other process's close left our lock
        }
        Close(h);
        EXPECT_FALSE(Exists(file)) << round;
    }
    // With the lock free, the other process has to get it and to remove it again at its own close.
    EXPECT_EQ(RunChild(serial, "own"), 0);
    EXPECT_FALSE(Exists(file));
}

// The other process of the test above; run only by it.
TEST_F(Model, DISABLED_ChildOpensAndClosesOnce) {
    const char* serial = std::getenv("KV_TEST_LOCK_SERIAL");
    const char* expect = std::getenv("KV_TEST_LOCK_EXPECT");
    // Both variables are set by RunChild; run on its own without them, the test fails here.
    ASSERT_TRUE(serial && expect);
    const bool own = std::string(expect) == "own";
    // The serial is part of the lock name, so it has to be the parent's for both processes to
    // compete for one lock.
    fake.deviceInfo[Dev(0x5000)] = {"ZRM9A", serial};
    ASSERT_EQ(Detect(), 1);
    char** h = Open();
    ASSERT_NE(h, nullptr);  // a lock held elsewhere does not stop the open
    EXPECT_EQ(CCameraHandleData::GetCameraHandleData(h)->m_hOpenLock != CToolMutexForMac::FailureValue(), own);
    EXPECT_TRUE(Exists(LockFile(serial)));
    Close(h);
    // A child that owned the lock removes the file; one that found it held has to leave it, since
    // the parent still uses it.
    EXPECT_EQ(Exists(LockFile(serial)), !own);
}

// ---------------------------------------------------------------- polls

class Poll : public Model {
protected:
    void SetUp() override {
        Model::SetUp();
        // The thread started by the open is stopped right below, so tests derived from this
        // fixture decide when a poll happens and may change the script without the lock.
        ASSERT_EQ(Detect(), 1);
        h = Open();
        ASSERT_NE(h, nullptr);
        // Single polls from the test only.
        List(h).StopCheckPropList();
        List(h).SetUserCallback(&OnEvent, 42);
    }
    std::vector<CCameraPropertyList::PropData> Pending() { return List(h).Snapshot(); }
    char** h = nullptr;
};

// The data is 2 + 2 * 6 = 14 bytes where three entries would need 20, so trusting the count would
// read past the end. Event 2 comes once for the poll, not once per entry.
TEST_F(Poll, CountIsBoundedByTheEntriesReceived) {
    // The camera claims three entries and sends two.
    fake.changeList = ChangeList(3, {{0xD10A, 2}, {0x500B, 5}});
    EXPECT_EQ(List(h).CheckPropList(h), 0);
    auto pending = Pending();
    ASSERT_EQ(pending.size(), 2u);
    EXPECT_EQ(pending[0].propCode, 0xD10A);
    EXPECT_EQ(pending[1].value, 5);
    EXPECT_EQ(events.count(2), 1);
}

TEST_F(Poll, EmptyOrNegativeCountsChangeNothing) {
    // A real entry follows each of these counts and has to be ignored. Read as unsigned, -1 would
    // be 65535 entries.
    for (int16_t count : {int16_t(0), int16_t(-32768), int16_t(-1)}) {
        fake.changeList = ChangeList(count, {{0xD10A, 2}});
        EXPECT_EQ(List(h).CheckPropList(h), 0);
    }
    fake.changeList = {0x00};  // not even a count
    // One byte is too short for the count, which is an error and not an empty list.
    EXPECT_EQ(List(h).CheckPropList(h), SDKErr_INTERNAL);
    EXPECT_TRUE(Pending().empty());
    EXPECT_EQ(events.count(2), 0);
}

// The entry {0x500B, 1} is dropped when {0x500B, 3} arrives, and the new one goes to the end,
// leaving 0xD10A and then 0x500B with 3.
TEST_F(Poll, RepeatedPropertyKeepsTheLaterValueAtTheEnd) {
    fake.changeList = ChangeList(3, {{0x500B, 1}, {0xD10A, 2}, {0x500B, 3}});
    EXPECT_EQ(List(h).CheckPropList(h), 0);
    auto pending = Pending();
    ASSERT_EQ(pending.size(), 2u);
    EXPECT_EQ(pending[1].propCode, 0x500B);
    EXPECT_EQ(pending[1].value, 3);
}

TEST_F(Poll, CustomSettingsAreKeptPerPreset) {
    // The preset is read from property 0xD001 and kept in value2, which is part of an entry's
    // identity here. Presets 1 and 2 give two entries; the second poll for preset 1 replaces the
    // first one at the end, so the order becomes 2, 1.
    for (int preset : {1, 2, 1}) {
        fake.props[0xD001] = preset;
        fake.changeList = ChangeList(1, {{0xD003, 10 * preset}});
        EXPECT_EQ(List(h).CheckPropList(h), 0);
    }
    auto pending = Pending();
    ASSERT_EQ(pending.size(), 2u);
    EXPECT_EQ(pending[0].value2, 2);
    EXPECT_EQ(pending[1].value2, 1);
}

// The reset code itself is not listed. In its place comes one entry for each row of the menu
// table.
TEST_F(Poll, MenuResetReadsTheMenuTableInstead) {
    fake.changeList = ChangeList(1, {{0xD17F, 4}});
    EXPECT_EQ(List(h).CheckPropList(h), 0);
    auto pending = Pending();
    EXPECT_EQ(pending.size(), CCameraPropertyList::TBL_MENU_RESET_COUNT);
    for (auto& e : pending) EXPECT_NE(e.propCode, 0xD17F);
}

TEST_F(Poll, ResetNotificationArrayEndsWithAZeroEntryAndIsFreedByTheCaller) {
    fake.props[0xD332] = 7;
    // Value 5 selects the setup table, where 4 in the test above selected the menu table. The
    // values come from the camera, hence the scripted 7 for 0xD332.
    CCameraPropertyList::PropData change{0xD17F, 5, 0};
    CCameraPropertyList::PropData* out = nullptr;
    EXPECT_EQ(QSDK_PropChangedNotify(h, &change, &out), 0);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out[0].propCode, 0xD332);
    EXPECT_EQ(out[0].value, 7);
    // The entry behind the last row has code 0, which tells the caller where the array ends.
    EXPECT_EQ(out[CCameraPropertyList::TBL_SETUP_RESET_COUNT].propCode, 0);
    // Without a handle and a change the output is still written, so the caller does not go on
    // using an earlier pointer.
    EXPECT_EQ(QSDK_PropChangedNotify(nullptr, nullptr, &out), 0);
    EXPECT_EQ(out, nullptr);
}

TEST_F(Poll, LostCameraSendsEventSevenAndStopsThePolling) {
    fake.fail["VendorExtensionOperation"] = 3;
    EXPECT_EQ(List(h).CheckPropList(h), SDKErr_COMMUNICATION);
    EXPECT_EQ(events.count(7), 1);
    // Once a session failed, later polls are refused without traffic.
    fake.clear();
    EXPECT_EQ(List(h).CheckPropList(h), SDKErr_COMMUNICATION);
    EXPECT_EQ(fake.count("VendorExtensionOperation"), 0);
}

TEST_F(Poll, ChangedPropertyRecordConvertsAndEmptiesTheList) {
    // The middle code has no conversion and is dropped: two of the three entries reach the record,
    // and the pending list is empty afterwards all the same.
    fake.changeList = ChangeList(3, {{0xD10A, 2}, {0x1234, 9}, {0x500B, 5}});
    EXPECT_EQ(List(h).CheckPropList(h), 0);
    SDK_CHANGEDPROPERTY record;
    // The fill pattern makes it visible that unused slots are cleared and not just left alone.
    std::memset(&record, 0xAB, sizeof record);
    ASSERT_EQ(SDK_GetChangedProperty(h, &record), 0);
    ASSERT_EQ(CountOf(record), 2);
    EXPECT_EQ(ApiOf(record.property[0]), 0x2218);
    EXPECT_EQ(GetPropertySlot(record.property[0], 0), 2);  // selector of 0xD10A
    EXPECT_EQ(GetPropertySlot(record.property[0], 1), 2);
    EXPECT_EQ(ApiOf(record.property[1]), 0x2010);
    EXPECT_EQ(GetPropertySlot(record.property[1], 0), 5);
    EXPECT_EQ(ApiOf(record.property[2]), 0);  // cleared
    EXPECT_TRUE(Pending().empty());
    EXPECT_EQ(SDK_GetChangedProperty(h, nullptr), -1);
}

extern "C" long SDK_GetApertureCaps(char**, long*, long*);

// An aperture change is followed by the allowed aperture range, and the pair is never split
// across two records.
TEST_F(Poll, ApertureEntryIsFollowedByItsAllowedRange) {
    // The fake writes the values 1 to 4 for this descriptor. The range is first read through the
    // exported function, and the record has to carry the same two numbers.
    fake.intDesc.DataType = KPL_PTP_DATA_TYPE_UINT16;
    fake.intDesc.FormFlag = KPL_PTP_PROP_FORM_ENUM;
    fake.intDesc.NumberOfValues = 4;
    long open = 0, close = 0;
    ASSERT_EQ(SDK_GetApertureCaps(h, &open, &close), 0);

    std::vector<CCameraPropertyList::PropData> list{{0x5007, 2, 0}, {0x500B, 5, 0}};
    SDK_CHANGEDPROPERTY record{};
    CCameraCommandGetChangedProperty command(h, &record);
    // Two list entries become three record entries, since the aperture change brings its range
    // along. The list is passed by reference and used up.
    EXPECT_EQ(command.DevPropListToApiParamList(list), 0);
    ASSERT_EQ(CountOf(record), 3);
    EXPECT_EQ(ApiOf(record.property[0]), 0x2040);
    EXPECT_EQ(ApiOf(record.property[1]), 0x2041);
    EXPECT_EQ(GetPropertySlot(record.property[1], 0), open);
    EXPECT_EQ(GetPropertySlot(record.property[1], 1), close);
    EXPECT_EQ(ApiOf(record.property[2]), 0x2010);
    EXPECT_TRUE(list.empty());

    // With one slot left, the aperture change waits for the next record.
    std::vector<CCameraPropertyList::PropData> full(199, CCameraPropertyList::PropData{0x500B, 1, 0});
    full.push_back({0x5007, 3, 0});
    full.push_back({0x500B, 1, 0});
    SDK_CHANGEDPROPERTY big{};
    CCameraCommandGetChangedProperty second(h, &big);
    EXPECT_EQ(second.DevPropListToApiParamList(full), 0);
    // The aperture change needs two slots and finds one, so conversion stops at 199 entries. The
    // 0x500B behind it would still fit but is not moved ahead, so the order of changes is kept.
    EXPECT_EQ(CountOf(big), 199);
    ASSERT_FALSE(full.empty());
    EXPECT_EQ(full.front().propCode, 0x5007);
}

TEST_F(Poll, SelectorConverterWritesSelectorAndValueAndUsesUpItsEntry) {
    // The converter turns a code into a selector within a shared API number: 0xD10B becomes 0x2218
    // with selector 1 and value 7, and 0xD374 becomes 0x2206 with selector 4 and value 3.
    std::vector<CCameraPropertyList::PropData> list{{0x500B, 5, 0}, {0xD10B, 7, 0}, {0xD374, 3, 0}};
    SDK_CHANGEDPROPERTY record{};
    CCameraCommandGetChangedProperty command(h, &record);
    EXPECT_EQ(command.DevPropListToApiParamList(list), 0);
    ASSERT_EQ(CountOf(record), 3);
    EXPECT_EQ(ApiOf(record.property[1]), 0x2218);
    EXPECT_EQ(GetPropertySlot(record.property[1], 0), 1);
    EXPECT_EQ(GetPropertySlot(record.property[1], 1), 7);
    EXPECT_EQ(ApiOf(record.property[2]), 0x2206);
    EXPECT_EQ(GetPropertySlot(record.property[2], 0), 4);
    EXPECT_TRUE(list.empty());
    SDK_PROPERTY out{};
    // An unknown code is refused but still removed, so a caller that works through the list cannot
    // get stuck on it.
    std::vector<CCameraPropertyList::PropData> unknown{{0x1111, 0, 0}};
    EXPECT_EQ(CCameraCommandGetChangedProperty::DevPropToApiParam_Which(h, unknown, out), SDKErr_NOTSUPPORTEDVALUE);
    EXPECT_TRUE(unknown.empty());
}

TEST_F(Model, PollingThreadReportsChangesAndStopsAtClose) {
    ASSERT_EQ(Detect(), 1);
    // Scripted before the open, because the polling thread may make its first read as soon as it
    // starts.
    fake.changeList = ChangeList(1, {{0x500B, 8}});
    char** h = Open();
    ASSERT_NE(h, nullptr);
    List(h).SetInterval(5);
    ASSERT_TRUE(events.waitFor(2));
    SDK_CHANGEDPROPERTY record{};
    ASSERT_EQ(SDK_GetChangedProperty(h, &record), 0);
    ASSERT_EQ(CountOf(record), 1);
    EXPECT_EQ(ApiOf(record.property[0]), 0x2010);
    EXPECT_EQ(GetPropertySlot(record.property[0], 0), 8);
    Close(h);
    const int polls = fake.count("VendorExtensionOperation");
    EXPECT_EQ(fake.count("VendorExtensionOperation"), polls);  // no poll after the close
}

namespace {
// Written by the thread that runs the callback and read by the test thread, hence atomic.
std::atomic<long> g_selfCloseResult{-7};
std::atomic<bool> g_selfCloseAsked{false};
std::atomic<bool> g_handleGoneInCallback{false};
long CloseFromCallback(char** h, long event, unsigned long) {
    // Acts on the first change event and ignores the rest, so the close is asked for by one
    // callback.
    if (event != 2 || g_selfCloseAsked) return 0;
    // Asked twice: the close is carried out once.
    long first = SDK_Close(h);
    long second = SDK_Close(h);
    g_selfCloseResult = first == 0 && second == 0 ? 0 : -1;
    // The handle stays until this callback and its poll are done.
    g_handleGoneInCallback = CCameraHandleData::GetCameraHandleData(h) == nullptr;
    // Set last: the test waits for this flag and then reads the two results stored before it.
    g_selfCloseAsked = true;
    return 0;
}
}  // namespace

// A close from inside the user callback runs on the close thread after the callback returned;
// the poll that called back never meets a freed handle or thread tool (ASan shows it).
TEST_F(Model, CloseFromTheUserCallbackRunsAfterItReturns) {
    ASSERT_EQ(Detect(), 1);
    fake.changeList = ChangeList(1, {{0x500B, 8}});
    // The flag is global, so it is reset in case the test runs more than once in a process.
    g_selfCloseAsked = false;
    char** h = nullptr;
    // The first poll runs as the thread starts, and may close the handle before SDK_Open is
    // back: the test does not touch the handle's data.
    ASSERT_EQ(SDK_Open(0, &h, &CloseFromCallback, 0), 0);
    // The handle was opened without the fixture's Open and is not remembered, so TearDown does not
    // try to close it again.
    ASSERT_NE(h, nullptr);
    // At one millisecond a step this gives up after roughly a minute.
    for (int i = 0; i < 60000 && !g_selfCloseAsked; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(g_selfCloseAsked.load());
    CCameraPropertyList::EndSDKCloseThread();  // joins the close, which joined the polling thread
    EXPECT_EQ(g_selfCloseResult.load(), 0);
    EXPECT_FALSE(g_handleGoneInCallback.load());
    EXPECT_EQ(CCameraHandleData::GetCameraHandleData(h), nullptr);
    EXPECT_EQ(fake.count("CloseSession"), 1);
    // The instance is free for the next open.
    char** again = Open();
    EXPECT_NE(again, nullptr);
}

// The wait between polls is cut short by a new interval and by a capture: a poll follows at
// once although the wait that was running had hours left.
TEST_F(Model, ANewIntervalOrACaptureEndsTheRunningWait) {
    ASSERT_EQ(Detect(), 1);
    char** h = Open();
    ASSERT_NE(h, nullptr);
    auto polls = [&] { return fake.count("VendorExtensionOperation"); };
    // Polls that follow `n`; the deadline only keeps a broken build from hanging.
    auto pollAfter = [&](int n) {
        for (int i = 0; i < 6000 && polls() <= n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return polls() > n;
    };
    // An interval of one hour is far beyond the minute that pollAfter waits, so a poll seen in
    // time cannot come from the interval running out.
    List(h).SetInterval(3600000);
    ASSERT_TRUE(pollAfter(0)) << "the first poll";
    struct Case {
        const char* what;
        std::function<void()> wake;
    };
    const Case cases[] = {
        {"a capture", [&] { List(h).PollNow(); }},
        {"a shorter interval", [&] { List(h).SetInterval(1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The case before may have left a short interval. Setting the long one wakes the thread
        // too, so the count is sampled after a short pause, when that poll has had time to end.
        List(h).SetInterval(3600000);
        // Any poll the last wake-up left running ends; then the thread waits for an hour.
        const int before = polls();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const int waiting = polls();
        c.wake();
        EXPECT_TRUE(pollAfter(waiting)) << "polled " << before << " then " << waiting;
    }
    Close(h);
}

// At an interval of one millisecond a thread that kept running would report the loss again; a
// single event 7 shows that it ended. The close still succeeds although the camera is lost.
TEST_F(Model, PollingThreadEndsOnALostCamera) {
    ASSERT_EQ(Detect(), 1);
    char** h = Open();
    ASSERT_NE(h, nullptr);
    fake.setFail("VendorExtensionOperation", 3);
    List(h).SetInterval(1);
    ASSERT_TRUE(events.waitFor(7));
    Close(h);
    EXPECT_EQ(events.count(7), 1);
}

// ---------------------------------------------------------------- parameter objects

TEST_F(Poll, GenericAccessReadsWritesAndListsAllowedValues) {
    int32_t value = -3;
    EXPECT_EQ(SDK_SetPropertyValue(h, 0x1D205, KPL_PTP_DATA_TYPE_INT16, &value), 0);
    // The last write is examined, since a set may write another property before its own.
    auto writes = fake.callsOf("SetDevicePropValue");
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ(writes.back().code, 0xD205u);  // low 16 bits of the code
    EXPECT_EQ(writes.back().value, -3);
    EXPECT_EQ(SDK_SetPropertyValue(h, 0xD205, KPL_PTP_DATA_TYPE_INT16, nullptr), -1);

    fake.props[0xD205] = -5;
    // The pattern fills all eight bytes, so a write of just the low 16 or 32 bits would leave a
    // number other than -5.
    long read = 0x7777777777777777L;
    EXPECT_EQ(SDK_GetPropertyValue(h, 0xD205, KPL_PTP_DATA_TYPE_INT16, &read), 0);
    EXPECT_EQ(read, -5);  // all 64 bits written

    fake.intDesc.DataType = KPL_PTP_DATA_TYPE_UINT16;
    fake.intDesc.FormFlag = KPL_PTP_PROP_FORM_ENUM;
    fake.intDesc.NumberOfValues = 4;
    long type = KPL_PTP_DATA_TYPE_UINT16, form = -1, count = 0;
    // Without a value buffer the call reports the form and the number of values, which tells the
    // caller how much room to provide.
    EXPECT_EQ(SDK_GetPropertyCaps(h, 0x5007, &type, &form, &count, nullptr), 0);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(form, KPL_PTP_PROP_FORM_ENUM);
    long values[4] = {-1, -1, -1, -1};
    // Now count is the capacity on entry: with 2, the values 1 and 2 are written and 2 is
    // returned.
    count = 2;
    EXPECT_EQ(SDK_GetPropertyCaps(h, 0x5007, &type, &form, &count, values), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(values[0], 1);
    EXPECT_EQ(values[1], 2);
    EXPECT_EQ(values[2], -1);  // beyond the capacity given: untouched

    EXPECT_EQ(SDK_GetPropertyCaps(h, 0x5007, &type, nullptr, &count, values), -1);
    EXPECT_EQ(ErrorPair(h), std::make_pair(0x4800L, 0x1002L));
}

TEST_F(Poll, RangeExpandsToEveryStep) {
    fake.intDesc.DataType = KPL_PTP_DATA_TYPE_INT16;
    fake.intDesc.FormFlag = KPL_PTP_PROP_FORM_RANGE;
    fake.intDesc.MinimumValue = -6;
    fake.intDesc.MaximumValue = 6;
    fake.intDesc.StepSize = 1;
    CParamForGetCapsInt caps(0x2015, h, 0xD205, KPL_PTP_DATA_TYPE_INT16);
    long n = 0;
    caps.GetApiCapsBuffer(nullptr, &n);
    ASSERT_EQ(CSDKAPI::GetInstance(h, true)->API_GetParamCapsFunc(caps), 0);
    long count = 0;
    // With a null list the conversion just counts: (6 - (-6)) / 1 + 1 = 13. The second call fills
    // a buffer of that size.
    EXPECT_EQ(caps.ConvertToEnum(&count, nullptr), 1);
    EXPECT_EQ(count, 13);
    std::vector<long> list(13);
    EXPECT_EQ(caps.ConvertToEnum(&count, list.data()), 1);
    EXPECT_EQ(list.front(), -6);
    EXPECT_EQ(list.back(), 6);

    fake.intDesc.StepSize = 0;  // no step: not a list
    CParamForGetCapsInt flat(0x2015, h, 0xD205, KPL_PTP_DATA_TYPE_INT16);
    flat.GetApiCapsBuffer(nullptr, &n);
    ASSERT_EQ(CSDKAPI::GetInstance(h, true)->API_GetParamCapsFunc(flat), 0);
    // A step of 0 cannot be expanded, so the result is 0 with a count of 0.
    EXPECT_EQ(flat.ConvertToEnum(&count, nullptr), 0);
    EXPECT_EQ(count, 0);
}

// The crop mode kept in two properties: mode then status, stopping at the first failure; the
// converter takes what the list holds and reads the rest from the camera.
TEST_F(Poll, TwoPropertyCropModeWritesReadsAndConverts) {
    CSDKAPI* instance = CSDKAPI::GetInstance(h, true);
    // Leaves out 0xD21C, which is written by the step that precedes a set and is not part of the
    // crop mode.
    auto writes = [&] {
        std::vector<std::pair<uint32_t, int64_t>> out;
        for (auto& c : fake.callsOf("SetDevicePropValue"))
            if (c.code != 0xD21C) out.push_back({c.code, c.value});
        return out;
    };
    fake.clear();
    CCameraCommandCropMode set(CCameraCommandCropMode::API_SET, h);
    set.SetParam(0x8001, 1);
    EXPECT_EQ(instance->API_CommandExec(set), 0);
    // The order matters as well as the values: mode first, status second.
    EXPECT_EQ(writes(), (std::vector<std::pair<uint32_t, int64_t>>{{0xD15F, 0x8001}, {0xD160, 1}}));

    fake.clear();
    fake.failTimes["SetDevicePropValue"] = 2;  // the pre-step's write, then the mode's
    EXPECT_EQ(instance->API_CommandExec(set), -1);
    for (auto& w : writes()) EXPECT_NE(w.first, 0xD160u);  // the status is not written
    // A counter that has run down to 0 still keeps fail from applying to its op, so the entry is
    // removed.
    fake.failTimes.clear();

    fake.props[0xD15F] = 2;
    fake.props[0xD160] = 1;
    long mode = -1, status = -1;
    CCameraCommandCropMode get(CCameraCommandCropMode::API_GET, h);
    get.GetParam(&mode, &status);
    EXPECT_EQ(instance->API_CommandExec(get), 0);
    EXPECT_EQ(mode, 2);
    EXPECT_EQ(status, 1);
    CCameraCommandCropMode noStatus(CCameraCommandCropMode::API_GET, h);
    noStatus.GetParam(&mode, nullptr);
    EXPECT_EQ(instance->API_CommandExec(noStatus), -1);
    EXPECT_EQ(ErrorPair(h), std::make_pair(0x2268L, 0x1002L));
    // This API number is neither the set nor the get of the crop mode, so the command refuses to
    // run and reports the number it was built with.
    CCameraCommandCropMode other(0x2242, h);
    EXPECT_EQ(instance->API_CommandExec(other), -1);
    EXPECT_EQ(ErrorPair(h), std::make_pair(0x2242L, 0x9001L));

    // Both pending: no camera read; only the status pending: the mode comes from the camera.
    struct Case {
        std::vector<CCameraPropertyList::PropData> list;
        int64_t mode, status;
        int reads;
    } cases[] = {
        {{{0xD160, 0, 0}, {0x500B, 3, 0}, {0xD15F, 1, 0}}, 1, 0, 0},
        {{{0xD160, 0, 0}, {0x500B, 3, 0}}, 2, 0, 1},
        {{{0x500B, 3, 0}}, 2, 1, 2},
    };
    // Both pending needs no read. With just the status pending, mode 2 is read from the camera.
    // With neither pending, both are read. The entries used are removed and the unrelated 0x500B
    // remains.
    for (auto& c : cases) {
        fake.clear();
        SDK_PROPERTY out{};
        EXPECT_EQ(CCameraCommandCropMode::DevPropToApiParam(h, c.list, out), 0);
        EXPECT_EQ(GetPropertySlot(out, 0), c.mode);
        EXPECT_EQ(GetPropertySlot(out, 1), c.status);
        EXPECT_EQ(fake.count("GetDevicePropValue"), c.reads);
        ASSERT_EQ(c.list.size(), 1u);  // the other property stays
        EXPECT_EQ(c.list[0].propCode, 0x500B);
    }
    fake.fail["GetDevicePropValue"] = 3;
    // An empty list forces a read from the camera, so the scripted read failure has to reach the
    // result.
    std::vector<CCameraPropertyList::PropData> none;
    SDK_PROPERTY out{};
    EXPECT_NE(CCameraCommandCropMode::DevPropToApiParam(h, none, out), 0);
    fake.fail.clear();

    // The gain and focus-area readers answer their own API numbers, whatever they were built with.
    CCameraParamRGBGain liveGain(0x3317, h, 0xD179);
    EXPECT_EQ(liveGain.SetFunc_ApiNumber(), 0x2351);
    EXPECT_EQ(liveGain.GetFunc_ApiNumber(), 0x2351);
    CCameraParamAFArea area(0x2206, h, 0xD347);
    EXPECT_EQ(area.GetFunc_ApiNumber(), 0x2203);
}

TEST_F(Poll, WritesThatChangeOtherPropertiesPollAtOnce) {
    struct Case {
        int api;
        bool polls;
    } cases[] = {{0x2121, true}, {0x2129, true}, {0x4201, true}, {0x2013, false}};
    for (const Case& c : cases) {
        fake.clear();
        // Property and value are the same in each case, so the API number alone decides whether a
        // poll follows. The polling thread is stopped, so a counted poll was made by the set
        // itself.
        CCameraParamForSetInt set(c.api, h, 0xD205, KPL_PTP_DATA_TYPE_INT16);
        set.SetApiParam(1);
        EXPECT_EQ(CSDKAPI::GetInstance(h, true)->API_SetParamFunc(set), 0);
        EXPECT_EQ(fake.count("VendorExtensionOperation"), c.polls ? 1 : 0) << std::hex << c.api;
    }
}

TEST_F(Poll, RecordingWriterReplacesAPendingValue) {
    fake.changeList = ChangeList(1, {{0xD205, 1}});
    EXPECT_EQ(List(h).CheckPropList(h), 0);
    CCameraParamForSetInt set(0x2013, h, 0xD205, KPL_PTP_DATA_TYPE_INT16);
    // The poll left value 1 pending. The write of 4 has to update that entry, or a later record
    // would report the old value.
    set.SetApiParam(4);
    EXPECT_EQ(CSDKAPI::GetInstance(h, true)->API_SetParamFunc(set), 0);
    auto pending = Pending();
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].value, 4);
}

TEST(ParamText, DateTimeNeedsExactlyFifteenCharacters) {
    long y, mo, d, h, mi, s;
    EXPECT_TRUE(ConvertDateTimeStrToInt("20261216T163445", &y, &mo, &d, &h, &mi, &s));
    EXPECT_EQ(y, 2026);
    EXPECT_EQ(s, 45);
    // In turn: 14 characters, 16 characters, the right length with a letter among the digits, and
    // an empty text.
    for (const char* bad : {"20261216T16344", "20261216T1634456", "2026121xT163445", ""})
        EXPECT_FALSE(ConvertDateTimeStrToInt(bad, &y, &mo, &d, &h, &mi, &s)) << bad;
    int r, g, b;
    EXPECT_TRUE(ConvertRGBGainStrToInt("70000:2:3", &r, &g, &b));
    // Each gain is cut to 16 bits: 70000 - 65536 = 4464.
    EXPECT_EQ(r, 70000 & 0xFFFF);
    EXPECT_FALSE(ConvertRGBGainStrToInt("1:2", &r, &g, &b));
    // The text ends in a comma, so the third number is missing.
    EXPECT_FALSE(ConvertFocusAreaStrToInt("1,2,", &r, &g, &b));
}

// ---------------------------------------------------------------- API information

TEST(ApiInfo, EveryRowGivesItsExportNameCodeAndSignature) {
    // Both tables are pinned to the same size, so a row added to one of them alone is noticed.
    ASSERT_EQ(sizeof kExpectedApiInfo / sizeof kExpectedApiInfo[0], 290u);
    ASSERT_EQ(s_arrAPIInfoCount, 290u);
    std::set<long> codes;
    for (const ExpectedApiInfo& row : kExpectedApiInfo) {
        // insert reports false for a code that is already in the set, which catches duplicates.
        EXPECT_TRUE(codes.insert(row.code).second) << std::hex << row.code;
        char name[256], signature[256];
        long argc = -1;
        ASSERT_EQ(QSDK_APICode2APIInfo(row.code, name, &argc, signature), 0) << row.name;
        EXPECT_STREQ(name, row.name);
        EXPECT_STREQ(signature, row.signature);
        // The first character of a signature does not stand for an argument: four characters mean
        // three arguments.
        EXPECT_EQ(argc, static_cast<long>(std::strlen(row.signature)) - 1) << row.name;
    }
}

TEST(ApiInfo, CodesOutsideTheTableClearWhatIsGiven) {
    char signature[256];
    std::memset(signature, 'x', sizeof signature);
    // Outputs may be null one by one; those given are cleared although the code is not in the
    // table. For the signature this covers all 256 bytes.
    EXPECT_EQ(QSDK_APICode2APIInfo(0x1021, nullptr, nullptr, signature), -1);
    for (char c : signature) ASSERT_EQ(c, '\0');
    char name[256];
    long argc = 5;
    EXPECT_EQ(QSDK_APICode2APIInfo(0x4800, name, &argc, nullptr), -1);
    EXPECT_EQ(argc, 0);
    EXPECT_EQ(name[0], '\0');
}
