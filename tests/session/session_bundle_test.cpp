// The built session bundle (its test build, with the seams), loaded as the application loads
// it, beside the fake dispatcher:
// Init and its failures, opening and closing with events 100 and 7, detection over USB,
// discovery and a fixed address, the keep-alive, the wrong-mode dialog, sleep and wake, and
// an Exit that leaves nothing behind. Waits run a hundred times faster than real.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fake_qapi_client.h"
#include "fake_ui_hook.h"
#include "korvlr/KorvLR.h"
#include "korvlr/KorvLR_IF.h"
#include "korvlr/KorvLR_Seams.h"
#include "kvplatform/bundle.h"
#include "kvplatform/dispatch.h"
#include "kvsession/korvlr_property.h"
#include "scratch_dir.h"
#include "test_clock.h"

namespace {

struct SessionApi {
    PFN_SetModulePath SetModulePath = nullptr;
    PFN_Init Init = nullptr;
    PFN_Exit Exit = nullptr;
    PFN_ReceiveNotification ReceiveNotification = nullptr;
    PFN_IsCameraConnect IsCameraConnect = nullptr;
    PFN_GetDeviceInfo GetDeviceInfo = nullptr;
    PFN_KorvLR_SetClock SetClock = nullptr;
    PFN_KorvLR_SetLockFolder SetLockFolder = nullptr;
    PFN_KorvLR_SetThreadStarter SetThreadStarter = nullptr;
    int64_t (*ReadProperty)(_KORVLR_PROPERTY*) = nullptr;
    int64_t (*WriteProperty)(_KORVLR_PROPERTY*) = nullptr;
};

// What the callback saw; written on the session thread.
struct EventLog {
    std::mutex mutex;
    std::vector<long> events;
    std::vector<void*> cameras;
    int32_t infoAtOpen = 1;
    QSDK_DeviceInformation deviceAtOpen{};
    long mediaRecordAtOpen = 0;
};

EventLog* gLog = nullptr;
SessionApi* gApi = nullptr;
FakeQapi* gFake = nullptr;
void* gHandle = nullptr;

long onEvent(void* camera, long event, uintptr_t user) {
    EXPECT_EQ(user, 0x5eu);
    // The bundle is asked before the log's lock is taken: the bundle holds its own locks while
    // it reports a close, so holding ours across a call into it would order the two both ways.
    int32_t info = 1;
    long mediaRecord = 0;
    auto device = std::make_unique<QSDK_DeviceInformation>();
    if (event == KORVLR_EVENT_SESSION_OPENED) {
        info = gApi->GetDeviceInfo(&gHandle, device.get());
        mediaRecord = gFake->FakeQAPI_GetValue("QSDK_GetMediaRecord");
    }
    std::lock_guard<std::mutex> g(gLog->mutex);
    gLog->events.push_back(event);
    gLog->cameras.push_back(camera);
    if (event == KORVLR_EVENT_SESSION_OPENED) {
        gLog->infoAtOpen = info;
        gLog->deviceAtOpen = *device;
        gLog->mediaRecordAtOpen = mediaRecord;
    }
    return 0;
}

void* failingStarter(int64_t (*)(void*), void*) { return nullptr; }

int openDescriptors() {
    int n = 0;
    DIR* d = opendir("/proc/self/fd");
    if (!d) return -1;
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') ++n;
    closedir(d);
    return n - 1;  // the listing's own
}

class SessionBundle : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(scratch.path().empty());
        setenv("HOME", scratch.path().c_str(), 1);
        setenv("XDG_CONFIG_HOME", (scratch.path() + "/.config").c_str(), 1);
        setenv("LANG", "en_US.UTF-8", 1);
        ASSERT_TRUE(fake.ok());
        gFake = &fake;
        gLog = &log;
        gApi = &api;

        bundle = kvp::Bundle::open(KV_SESSION_SEAMS_BUNDLE);
        ASSERT_TRUE(bundle && bundle->load());
        auto fn = [&](const char* name) {
            void* f = bundle->function(name);
            EXPECT_NE(f, nullptr) << name;
            return f;
        };
        api.SetModulePath = reinterpret_cast<PFN_SetModulePath>(fn("SetModulePath"));
        api.Init = reinterpret_cast<PFN_Init>(fn("Init"));
        api.Exit = reinterpret_cast<PFN_Exit>(fn("Exit"));
        api.ReceiveNotification = reinterpret_cast<PFN_ReceiveNotification>(fn("ReceiveNotification"));
        api.IsCameraConnect = reinterpret_cast<PFN_IsCameraConnect>(fn("IsCameraConnect"));
        api.GetDeviceInfo = reinterpret_cast<PFN_GetDeviceInfo>(fn("GetDeviceInfo"));
        api.SetClock = reinterpret_cast<PFN_KorvLR_SetClock>(fn("KorvLR_SetClock"));
        api.SetLockFolder = reinterpret_cast<PFN_KorvLR_SetLockFolder>(fn("KorvLR_SetLockFolder"));
        api.SetThreadStarter = reinterpret_cast<PFN_KorvLR_SetThreadStarter>(fn("KorvLR_SetThreadStarter"));
        api.ReadProperty = reinterpret_cast<int64_t (*)(_KORVLR_PROPERTY*)>(fn("ReadProperty"));
        api.WriteProperty = reinterpret_cast<int64_t (*)(_KORVLR_PROPERTY*)>(fn("WriteProperty"));
        ASSERT_FALSE(HasFailure());

        static const KorvLRClock clock = testclock::Fast::clock();
        api.SetClock(&clock);
        api.SetLockFolder(lockRoot().c_str());
        useDispatcher("full");
        kvp::setUiHook(ui);
    }

    void TearDown() override {
        if (gHandle) api.Exit(&gHandle);
        kvp::setUiHook(nullptr);
        pumpUntil([] { return false; }, 5);
        gFake = nullptr;
    }

    std::string lockRoot() const { return scratch.path() + "/KORVALUX"; }
    // True when the lock file is locked by someone: an open of our own cannot lock it.
    bool lockedElsewhere() const {
        int fd = open(lockPath().c_str(), O_RDONLY | O_NOFOLLOW);
        EXPECT_GE(fd, 0);
        if (fd < 0) return false;
        bool locked = flock(fd, LOCK_EX | LOCK_NB) != 0;
        close(fd);
        return locked;
    }
    std::string lockPath() const { return lockRoot() + "/lock/KVTether.lock"; }
    void useDispatcher(const std::string& variant) {
        api.SetModulePath((fakeQapiFolder(variant) + "/KorvLR_Pro.bundle").c_str());
    }

    void settings(long connectType, int wifiMethod = 0, const char* ip = "", bool jpeg = true, bool raw = true) {
        _KORVLR_PROPERTY p{};
        api.ReadProperty(&p);
        p.ConnectType = connectType;
        p.WiFiDetectionMethod = wifiMethod;
        memset(p.CameraIPAddress, 0, sizeof p.CameraIPAddress);
        strncpy(p.CameraIPAddress, ip, sizeof p.CameraIPAddress - 1);
        p.CardJPEG = jpeg;
        p.CardRAW = raw;
        api.WriteProperty(&p);
    }

    std::vector<long> events() {
        std::lock_guard<std::mutex> g(log.mutex);
        return log.events;
    }
    bool waitEvents(size_t n) {
        return pumpUntil([&] { return events().size() >= n; });
    }
    bool waitCalls(const char* fn, int n) {
        return pumpUntil([&] { return fake.FakeQAPI_CallCount(fn) >= n; });
    }
    int32_t init() { return api.Init(&gHandle, onEvent, 0x5e); }
    bool connected() {
        uint8_t flag = 7;
        int32_t r = api.IsCameraConnect(&gHandle, &flag);
        EXPECT_EQ(flag, r == 0 ? 1 : 0);
        return r == 0;
    }
    std::vector<std::string> openNames() {
        std::vector<std::string> out;
        for (const auto& c : fake.calls("QSDK_OpenEx")) out.push_back(c.text);
        return out;
    }

    ScratchDir scratch;
    FakeQapi fake;
    EventLog log;
    SessionApi api;
    std::shared_ptr<kvp::Bundle> bundle;
    std::shared_ptr<FakeUiHook> ui = std::make_shared<FakeUiHook>();
};

}  // namespace

TEST_F(SessionBundle, InitBindsTheDispatcherOrFailsWithMinusOne) {
    struct Case {
        const char* variant;
        int32_t result;
    } cases[] = {{"absent", -1}, {"no_getprop", -1}, {"no_init", -1}, {"full", 0}};
    for (const Case& c : cases) {
        useDispatcher(c.variant);
        ASSERT_EQ(init(), c.result) << c.variant;
        // The record is handed out in every case.
        ASSERT_NE(gHandle, nullptr) << c.variant;
        if (c.result != 0) {
            EXPECT_FALSE(connected());
            QSDK_DeviceInformation info{};
            EXPECT_EQ(api.GetDeviceInfo(&gHandle, &info), -4);
        }
        EXPECT_EQ(api.Exit(&gHandle), 0);
        EXPECT_EQ(gHandle, nullptr);
    }
    EXPECT_EQ(fake.FakeQAPI_CallCount("QSDK_Init"), 1);
    EXPECT_EQ(fake.FakeQAPI_CallCount("QSDK_Exit"), 1);
    void* none = nullptr;
    EXPECT_EQ(api.Exit(&none), 0);
    EXPECT_EQ(api.Exit(nullptr), 0);
}

TEST_F(SessionBundle, LockHeldByAnotherProcessGivesMinusThirteen) {
    mkdir(lockRoot().c_str(), 0700);
    mkdir((lockRoot() + "/lock").c_str(), 0700);
    int ready[2], release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(release[1]);
        close(ready[0]);
        int fd = open(lockPath().c_str(), O_RDONLY | O_CREAT, 0644);
        char ok = (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0) ? 1 : 0;
        (void)!write(ready[1], &ok, 1);
        char c;
        (void)!read(release[0], &c, 1);
        _exit(0);
    }
    close(ready[1]);
    close(release[0]);
    char ok = 0;
    ASSERT_EQ(read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, 1);

    EXPECT_EQ(init(), -13);
    EXPECT_FALSE(connected());
    EXPECT_EQ(api.Exit(&gHandle), 0);
    // The other process still holds its lock.
    EXPECT_TRUE(lockedElsewhere());
    EXPECT_EQ(fake.FakeQAPI_CallCount("QSDK_Init"), 0);

    close(release[1]);
    int status = 0;
    waitpid(child, &status, 0);
    close(ready[0]);
    EXPECT_EQ(init(), 0);
}

TEST_F(SessionBundle, LockFoldersAreStickyAndTheLockFileIsNoLink) {
    ASSERT_EQ(init(), 0);
    struct stat st {};
    ASSERT_EQ(lstat(lockRoot().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 01777u);
    ASSERT_EQ(lstat((lockRoot() + "/lock").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 01777u);
    ASSERT_EQ(lstat(lockPath().c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777 & ~0644u, 0u);
    EXPECT_EQ(api.Exit(&gHandle), 0);

    // A link in the lock file's place is not followed: a failed start, not another session.
    std::string target = scratch.file("elsewhere");
    unlink(lockPath().c_str());
    ASSERT_EQ(symlink(target.c_str(), lockPath().c_str()), 0);
    EXPECT_EQ(init(), -1);
    EXPECT_NE(access(target.c_str(), F_OK), 0);
}

// Under a narrow umask the lock file is still one every user can open and lock; an own file
// left closed to others by an earlier session is opened to them again.
TEST_F(SessionBundle, TheLockFileIsOpenToEveryUserWhateverTheUmask) {
    const mode_t old = umask(077);
    EXPECT_EQ(init(), 0);
    EXPECT_EQ(api.Exit(&gHandle), 0);
    struct stat st {};
    ASSERT_EQ(lstat(lockPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    ASSERT_EQ(chmod(lockPath().c_str(), 0600), 0);
    EXPECT_EQ(init(), 0);
    ASSERT_EQ(lstat(lockPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    umask(old);
}

// A stale lock file of another user locks everyone out only while someone holds it: the lock
// is on the file, which is read, never written, and keeps its owner.
TEST_F(SessionBundle, AnotherUsersLockFileIsLockedAsItStands) {
    if (geteuid() != 0) GTEST_SKIP() << "changing a file's owner needs root";
    mkdir(lockRoot().c_str(), 01777);
    mkdir((lockRoot() + "/lock").c_str(), 01777);
    chmod(lockRoot().c_str(), 01777);
    chmod((lockRoot() + "/lock").c_str(), 01777);
    int fd = open(lockPath().c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "stale", 5), 5);
    close(fd);
    const uid_t other = 65534;
    ASSERT_EQ(chown(lockPath().c_str(), other, other), 0);

    ASSERT_EQ(init(), 0);
    EXPECT_TRUE(lockedElsewhere());
    struct stat st {};
    ASSERT_EQ(stat(lockPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, other);
    EXPECT_EQ(st.st_size, 5);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(api.Exit(&gHandle), 0);
    EXPECT_FALSE(lockedElsewhere());
}

// What is not a regular file is refused with a failed start that says what it is, and nothing
// in the lock's place can hang Init.
TEST_F(SessionBundle, LockInPlaceOfSomethingElseIsRefused) {
    mkdir(lockRoot().c_str(), 0700);
    mkdir((lockRoot() + "/lock").c_str(), 0700);
    ASSERT_EQ(mkfifo(lockPath().c_str(), 0600), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(init(), -1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find(lockPath() + " is a FIFO, not the lock file"),
              std::string::npos);
    EXPECT_EQ(api.Exit(&gHandle), 0);
    unlink(lockPath().c_str());
    ASSERT_EQ(mkdir(lockPath().c_str(), 0700), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(init(), -1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find(lockPath() + " is a folder, not the lock file"),
              std::string::npos);
    EXPECT_EQ(api.Exit(&gHandle), 0);
}

// Records of one process share the lock (as record locks never excluded within a process);
// it is free again once the last of them has gone.
TEST_F(SessionBundle, RecordsOfOneProcessShareTheLock) {
    api.SetThreadStarter(failingStarter);  // the lock is taken before the thread starts
    void* first = nullptr;
    void* second = nullptr;
    EXPECT_EQ(api.Init(&first, onEvent, 0x5e), -3);
    EXPECT_EQ(api.Init(&second, onEvent, 0x5e), -3);
    EXPECT_TRUE(lockedElsewhere());
    EXPECT_EQ(api.Exit(&first), 0);
    EXPECT_TRUE(lockedElsewhere());
    EXPECT_EQ(api.Exit(&second), 0);
    EXPECT_FALSE(lockedElsewhere());
    api.SetThreadStarter(nullptr);
}

TEST_F(SessionBundle, ThreadThatCannotStartGivesMinusThree) {
    api.SetThreadStarter(failingStarter);
    EXPECT_EQ(init(), -3);
    EXPECT_FALSE(connected());
    EXPECT_EQ(api.Exit(&gHandle), 0);
    api.SetThreadStarter(nullptr);
    // Exit gave the lock back.
    EXPECT_EQ(init(), 0);
}

TEST_F(SessionBundle, OpensOverUsbAndClosesWhenTheCameraIsLost) {
    FakeQAPIDevice cam = FakeQapi::device(QSDK_IF_USB, "ZRM9A");
    fake.FakeQAPI_AddDevice(&cam);
    fake.FakeQAPI_SetValue("QSDK_GetMediaRecord", QSDK_MEDIAREC_JPEG);
    ASSERT_EQ(init(), 0);
    ASSERT_TRUE(waitEvents(1));
    EXPECT_TRUE(connected());
    {
        std::lock_guard<std::mutex> g(log.mutex);
        EXPECT_EQ(log.cameras[0], fake.FakeQAPI_DeviceHandle(0));
        // The record is there before the event, and so is the card recording of the settings.
        EXPECT_EQ(log.infoAtOpen, 0);
        EXPECT_STREQ(log.deviceAtOpen.vendor, "KORVALUX");
        EXPECT_STREQ(log.deviceAtOpen.product, "ZRM9A");
        EXPECT_EQ(log.mediaRecordAtOpen, QSDK_MEDIAREC_JPEG_RAW);
    }
    EXPECT_EQ(openNames(), std::vector<std::string>{"ENUM:0"});
    auto detects = fake.calls("QSDK_Detect");
    ASSERT_FALSE(detects.empty());
    EXPECT_EQ(detects[0].args[0], QSDK_IF_USB);

    // Busy keep-alives keep the session.
    int before = fake.FakeQAPI_CallCount("QSDK_GetDeviceInfo");
    for (int i = 0; i < 3; ++i) fake.FakeQAPI_PushResult("QSDK_GetDeviceInfo", -1, QSDK_ERR_BUSY_RETRY);
    ASSERT_TRUE(waitCalls("QSDK_GetDeviceInfo", before + 4));
    EXPECT_TRUE(connected());
    EXPECT_EQ(events(), std::vector<long>{KORVLR_EVENT_SESSION_OPENED});

    // Any other error closes it.
    fake.FakeQAPI_SetResult("QSDK_GetDeviceInfo", -1, 0x2001);
    ASSERT_TRUE(waitEvents(2));
    EXPECT_EQ(events(), (std::vector<long>{KORVLR_EVENT_SESSION_OPENED, KORVLR_EVENT_SESSION_CLOSED}));
    ASSERT_TRUE(pumpUntil([&] { return fake.FakeQAPI_OpenHandles() == 0; }));
    EXPECT_FALSE(connected());
    {
        std::lock_guard<std::mutex> g(log.mutex);
        // Event 7 comes while the camera is still open.
        EXPECT_EQ(log.cameras[1], fake.FakeQAPI_DeviceHandle(0));
    }
}

TEST_F(SessionBundle, DetectsByTheConnectionTheSettingsAsk) {
    struct Case {
        long connectType;
        int wifiMethod;
        const char* settingsAddress;
        long interfaces;
        long detectFlags;
        const char* detectAddress;
        const char* openName;
    } cases[] = {
        {QSDK_IF_USB, 0, "", QSDK_IF_USB, QSDK_IF_USB, nullptr, "ENUM:0"},
        {QSDK_IF_NETWORK_DISCOVERY, 0, "", QSDK_IF_NETWORK_DISCOVERY, QSDK_IF_NETWORK_DISCOVERY, nullptr, "ENUM:0"},
        {QSDK_IF_NETWORK_ADDRESS, 1, "192.168.7.20", QSDK_IF_NETWORK_ADDRESS, QSDK_IF_NETWORK_ADDRESS, "192.168.7.20",
         "IPV4:192.168.7.20"},
    };
    for (const Case& c : cases) {
        fake.FakeQAPI_Reset();
        {
            std::lock_guard<std::mutex> g(log.mutex);
            log.events.clear();
        }
        settings(c.connectType, c.wifiMethod, c.settingsAddress);
        FakeQAPIDevice cam = FakeQapi::device(c.interfaces, "ZRM 9", QSDK_CAMERAMODE_TETHER, "192.168.7.20");
        fake.FakeQAPI_AddDevice(&cam);
        ASSERT_EQ(init(), 0);
        ASSERT_TRUE(waitEvents(1)) << c.connectType;
        auto detects = fake.calls("QSDK_Detect");
        ASSERT_FALSE(detects.empty());
        EXPECT_EQ(detects[0].args[0], c.detectFlags) << c.connectType;
        EXPECT_STREQ(detects[0].text, c.detectAddress ? c.detectAddress : "") << c.connectType;
        EXPECT_EQ(openNames(), std::vector<std::string>{c.openName}) << c.connectType;
        EXPECT_EQ(api.Exit(&gHandle), 0);
        EXPECT_EQ(fake.FakeQAPI_OpenHandles(), 0);
    }
}

TEST_F(SessionBundle, DiscoveryRemembersTheAddressUntilADetectionFails) {
    settings(QSDK_IF_NETWORK_DISCOVERY);
    FakeQAPIDevice cam = FakeQapi::device(QSDK_IF_NETWORK_DISCOVERY | QSDK_IF_NETWORK_ADDRESS, "ZRM 9",
                                          QSDK_CAMERAMODE_TETHER, "10.0.0.9");
    fake.FakeQAPI_AddDevice(&cam);
    ASSERT_EQ(init(), 0);
    ASSERT_TRUE(waitEvents(1));
    // Lost, then found again at the remembered address.
    fake.FakeQAPI_PushResult("QSDK_GetDeviceInfo", -1, 0x2001);
    ASSERT_TRUE(waitEvents(3));
    EXPECT_EQ(openNames(), (std::vector<std::string>{"ENUM:0", "IPV4:10.0.0.9"}));
    auto detects = fake.calls("QSDK_Detect");
    ASSERT_GE(detects.size(), 2u);
    EXPECT_EQ(detects.back().args[0], QSDK_IF_NETWORK_ADDRESS);
    EXPECT_STREQ(detects.back().text, "10.0.0.9");

    // Gone: the failed detection forgets the address, so the next one discovers again.
    fake.FakeQAPI_RemoveDevices();
    size_t seen = fake.calls("QSDK_Detect").size();
    ASSERT_TRUE(pumpUntil([&] {
        auto d = fake.calls("QSDK_Detect");
        return d.size() >= seen + 2;
    }));
    auto later = fake.calls("QSDK_Detect");
    EXPECT_EQ(later.back().args[0], QSDK_IF_NETWORK_DISCOVERY);
}

TEST_F(SessionBundle, ARefusedCameraIsClosedAndTheNextOneOpened) {
    FakeQAPIDevice first = FakeQapi::device(QSDK_IF_USB, "ZRM 9", 0x02);
    FakeQAPIDevice second = FakeQapi::device(QSDK_IF_USB, "ZRM9A");
    fake.FakeQAPI_AddDevice(&first);
    fake.FakeQAPI_AddDevice(&second);
    ASSERT_EQ(init(), 0);
    ASSERT_TRUE(waitEvents(1));
    EXPECT_EQ(openNames(), (std::vector<std::string>{"ENUM:0", "ENUM:1"}));
    auto closes = fake.calls("QSDK_Close");
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(closes[0].handle, fake.FakeQAPI_DeviceHandle(0));
    EXPECT_EQ(fake.FakeQAPI_OpenHandles(), 1);
}

TEST_F(SessionBundle, WrongModeShowsTheDialogForTheProbedModelUntilTheCameraOpens) {
    FakeQAPIDevice cam = FakeQapi::device(QSDK_IF_USB, "Pell-3", 0x02);
    fake.FakeQAPI_AddDevice(&cam);
    ASSERT_EQ(init(), 0);
    ASSERT_TRUE(pumpUntil([&] { return ui->shown().size() == 1; }));
    // Probed in order up to the model that answers.
    std::vector<std::string> probed;
    for (const auto& d : fake.calls("QSDK_Detect"))
        if (d.args[2] != 0) probed.push_back(d.text);
    ASSERT_GE(probed.size(), 11u);
    EXPECT_EQ(probed[0], "ZRM 5A");
    EXPECT_EQ(probed[10], "Pell-3");

    // Still visible at the next passes: fronted again, not shown anew.
    ASSERT_TRUE(pumpUntil([&] { return ui->raised().size() >= 2; }));
    EXPECT_EQ(ui->shown().size(), 1u);
    // The user closes it: the next pass, more than 5 s on, shows a new one.
    ui->pressOK(ui->shown()[0].id);
    ASSERT_TRUE(pumpUntil([&] { return ui->shown().size() == 2; }));

    // Switched to tethering: the dialog closes as the camera opens.
    fake.FakeQAPI_RemoveDevices();
    FakeQAPIDevice ready = FakeQapi::device(QSDK_IF_USB, "Pell-3");
    fake.FakeQAPI_AddDevice(&ready);
    ASSERT_TRUE(waitEvents(1));
    kvp::DialogId second = ui->shown()[1].id;
    ASSERT_TRUE(pumpUntil([&] { return !ui->closed().empty() && ui->closed().back() == second; }));
    EXPECT_EQ(ui->shown().size(), 2u);
}

TEST_F(SessionBundle, SleepClosesWithoutEventSevenAndWakeReopens) {
    void* none = nullptr;
    EXPECT_EQ(api.ReceiveNotification(&none, 1), -4);
    FakeQAPIDevice cam = FakeQapi::device(QSDK_IF_USB, "ZRM9A");
    fake.FakeQAPI_AddDevice(&cam);
    ASSERT_EQ(init(), 0);
    ASSERT_TRUE(waitEvents(1));

    EXPECT_EQ(api.ReceiveNotification(&gHandle, 1), 0);
    EXPECT_FALSE(connected());
    EXPECT_EQ(fake.FakeQAPI_OpenHandles(), 0);
    // Asleep: the thread leaves the dispatcher alone for many passes.
    int calls = fake.FakeQAPI_CallTotal();
    pumpUntil([] { return false; }, 300);
    EXPECT_EQ(fake.FakeQAPI_CallTotal(), calls);

    EXPECT_EQ(api.ReceiveNotification(&gHandle, 0), 0);
    ASSERT_TRUE(waitEvents(2));
    EXPECT_EQ(events(), (std::vector<long>{KORVLR_EVENT_SESSION_OPENED, KORVLR_EVENT_SESSION_OPENED}));
    EXPECT_TRUE(connected());
}

TEST_F(SessionBundle, ExitClosesTheCameraAndLeavesNothingOpen) {
    // Whatever the runtime opens once for itself is open before the count is taken.
    kvp::mainQueue().async([] {});
    pumpUntil([] { return false; }, 2);
    int descriptors = openDescriptors();

    FakeQAPIDevice cam = FakeQapi::device(QSDK_IF_USB, "ZRM9A");
    fake.FakeQAPI_AddDevice(&cam);
    ASSERT_EQ(init(), 0);
    ASSERT_TRUE(waitEvents(1));
    EXPECT_GT(openDescriptors(), descriptors);  // the lock file
    EXPECT_EQ(api.Exit(&gHandle), 0);
    EXPECT_EQ(gHandle, nullptr);
    EXPECT_EQ(fake.FakeQAPI_OpenHandles(), 0);
    EXPECT_EQ(fake.FakeQAPI_CallCount("QSDK_Exit"), 1);
    auto all = fake.calls();
    ASSERT_FALSE(all.empty());
    EXPECT_STREQ(all.back().name, "QSDK_Exit");
    // Closing at the end sends no event 7.
    EXPECT_EQ(events(), std::vector<long>{KORVLR_EVENT_SESSION_OPENED});
    EXPECT_EQ(openDescriptors(), descriptors);
}

TEST_F(SessionBundle, ExitWithTheDialogUpNeverWaitsOnTheMainThread) {
    FakeQAPIDevice cam = FakeQapi::device(QSDK_IF_USB, "ZRM 9", 0x02);
    fake.FakeQAPI_AddDevice(&cam);
    ASSERT_EQ(init(), 0);
    ASSERT_TRUE(pumpUntil([&] { return ui->shown().size() == 1; }));
    // Exit from another thread while the main thread does not turn its loop.
    std::thread exiting([&] { EXPECT_EQ(api.Exit(&gHandle), 0); });
    exiting.join();
    EXPECT_EQ(gHandle, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return ui->closed().size() == 1; }));
}

TEST_F(SessionBundle, FailingDispatcherStartEndsTheThreadAtOnce) {
    fake.FakeQAPI_SetResult("QSDK_Init", -1, 0x1001);
    FakeQAPIDevice cam = FakeQapi::device(QSDK_IF_USB, "ZRM9A");
    fake.FakeQAPI_AddDevice(&cam);
    ASSERT_EQ(init(), 0);
    ASSERT_TRUE(waitCalls("QSDK_Init", 1));
    pumpUntil([] { return false; }, 200);
    EXPECT_EQ(fake.FakeQAPI_CallCount("QSDK_Detect"), 0);
    EXPECT_FALSE(connected());
    EXPECT_EQ(api.Exit(&gHandle), 0);
    EXPECT_EQ(fake.FakeQAPI_CallCount("QSDK_Exit"), 0);
}

TEST_F(SessionBundle, CardRecordingIsSetAtOpenAroundTheLiveViewZoom) {
    struct Case {
        const char* name;
        const char* product;
        long current;    // the camera's card recording
        bool jpeg, raw;  // the settings
        long zoom;
        long writeResult, writeError;
        bool opens;
        std::vector<std::string> calls;  // media-record writes and zoom writes, in order
    } cases[] = {
        {"already right", "ZRM9A", QSDK_MEDIAREC_JPEG_RAW, true, true, 3, 0, 0, true, {}},
        {"zoom put back", "ZRM9A", QSDK_MEDIAREC_JPEG, true, true, 3, 0, 0, true, {"zoom 1", "media 1", "zoom 3"}},
        {"zoom already 1", "ZRM9A", QSDK_MEDIAREC_JPEG, false, true, 1, 0, 0, true, {"media 2"}},
        {"oldest model", "Pell-1", QSDK_MEDIAREC_JPEG_RAW, true, false, 3, 0, 0, true, {"media 3"}},
        {"busy write", "ZRM9A", QSDK_MEDIAREC_JPEG, false, false, 1, -1, QSDK_ERR_BUSY_RETRY, true, {"media 4"}},
        {"failed write", "ZRM9A", QSDK_MEDIAREC_JPEG, true, true, 1, -1, 0x2001, false, {"media 1"}},
    };
    for (const Case& c : cases) {
        fake.FakeQAPI_Reset();
        {
            std::lock_guard<std::mutex> g(log.mutex);
            log.events.clear();
        }
        settings(QSDK_IF_USB, 0, "", c.jpeg, c.raw);
        FakeQAPIDevice cam = FakeQapi::device(QSDK_IF_USB, c.product);
        fake.FakeQAPI_AddDevice(&cam);
        fake.FakeQAPI_SetValue("QSDK_GetMediaRecord", c.current);
        fake.FakeQAPI_SetPropValue(QSDK_API_GET_LIVEVIEW_ZOOM, c.zoom);
        if (c.writeResult) fake.FakeQAPI_SetResult("QSDK_SetMediaRecord", c.writeResult, c.writeError);
        ASSERT_EQ(init(), 0) << c.name;
        if (c.opens) {
            ASSERT_TRUE(waitEvents(1)) << c.name;
        } else {
            ASSERT_TRUE(waitCalls("QSDK_Close", 1)) << c.name;
            EXPECT_TRUE(events().empty()) << c.name;
            EXPECT_FALSE(connected()) << c.name;
        }
        EXPECT_EQ(api.Exit(&gHandle), 0);
        std::vector<std::string> seen;
        for (const auto& call : fake.calls()) {
            if (!strcmp(call.name, "QSDK_SetMediaRecord")) seen.push_back("media " + std::to_string(call.args[0]));
            if (!strcmp(call.name, "QSDK_SetProp") && call.args[0] == QSDK_API_SET_LIVEVIEW_ZOOM)
                seen.push_back("zoom " + std::to_string(call.args[2]));
            if (!strcmp(call.name, "QSDK_SetProp")) {
                EXPECT_NE(call.args[0], QSDK_API_STOP_LIVEVIEW) << c.name;
            }
        }
        // The first open decides; later passes of a closed camera repeat it.
        seen.resize(std::min(seen.size(), c.calls.size()));
        EXPECT_EQ(seen, c.calls) << c.name;
    }
}

TEST_F(SessionBundle, SwitchingFromUsbToTheNetworkReopensInTheSamePass) {
    FakeQAPIDevice cam =
        FakeQapi::device(QSDK_IF_USB | QSDK_IF_NETWORK_DISCOVERY, "ZRM9A", QSDK_CAMERAMODE_TETHER, "10.1.1.5");
    fake.FakeQAPI_AddDevice(&cam);
    ASSERT_EQ(init(), 0);
    ASSERT_TRUE(waitEvents(1));
    int detects = fake.FakeQAPI_CallCount("QSDK_Detect");
    settings(QSDK_IF_NETWORK_DISCOVERY);
    ASSERT_TRUE(waitEvents(3));
    EXPECT_EQ(events(), (std::vector<long>{KORVLR_EVENT_SESSION_OPENED, KORVLR_EVENT_SESSION_CLOSED,
                                           KORVLR_EVENT_SESSION_OPENED}));
    auto all = fake.calls("QSDK_Detect");
    ASSERT_EQ(static_cast<int>(all.size()), detects + 1);
    EXPECT_EQ(all.back().args[0], QSDK_IF_NETWORK_DISCOVERY);
    EXPECT_EQ(fake.FakeQAPI_CallCount("QSDK_Close"), 1);
}

TEST_F(SessionBundle, EditionsRefuseCamerasTheyDoNotServe) {
    auto setOption = reinterpret_cast<void (*)(uint64_t)>(bundle->function("SetKorvLROption"));
    ASSERT_NE(setOption, nullptr);
    struct Case {
        uint64_t option;
        const char* first;
        const char* second;
        std::vector<std::string> opened;
        int closes;
    } cases[] = {
        // The ZRM edition skips a model without "ZRM" before opening it.
        {kKorvLROptionZRM, "Pell-3", "ZRM 9", {"ENUM:1"}, 0},
        // The stand-alone edition closes one model right after opening it.
        {kKorvLROptionStandAlone, "Ombrix K9", "ZRM 9", {"ENUM:0"}, 1},
    };
    for (const Case& c : cases) {
        fake.FakeQAPI_Reset();
        setOption(c.option);
        FakeQAPIDevice a = FakeQapi::device(QSDK_IF_USB, c.first);
        FakeQAPIDevice b = FakeQapi::device(QSDK_IF_USB, c.second);
        fake.FakeQAPI_AddDevice(&a);
        fake.FakeQAPI_AddDevice(&b);
        ASSERT_EQ(init(), 0);
        ASSERT_TRUE(pumpUntil([&] { return fake.FakeQAPI_CallCount("QSDK_OpenEx") >= 1; }));
        if (c.closes) {
            ASSERT_TRUE(waitCalls("QSDK_Close", c.closes));
        }
        EXPECT_EQ(api.Exit(&gHandle), 0);
        std::vector<std::string> names = openNames();
        names.resize(std::min(names.size(), c.opened.size()));
        EXPECT_EQ(names, c.opened) << c.first;
    }
    setOption(0);
}

// The session thread rereads the settings on every pass and ReadImage on every still-image
// query; neither ever acts on a value no file held. The settings ask for no card recording
// (4); a reread's own first values would ask for JPEG and RAW (1).
TEST_F(SessionBundle, SettingsRereadsOnTwoThreadsNeverMix) {
    auto readImage = reinterpret_cast<PFN_ReadImage>(bundle->function("ReadImage"));
    ASSERT_TRUE(readImage);
    FakeQAPIDevice cam = FakeQapi::device(QSDK_IF_USB, "Pell-2");
    fake.FakeQAPI_AddDevice(&cam);
    settings(QSDK_IF_USB, 0, "", false, false);
    fake.FakeQAPI_SetValue("QSDK_GetPriorityMode", QSDK_PRIORITY_CAMERA);
    ASSERT_EQ(init(), 0);
    ASSERT_TRUE(waitEvents(1));
    // A JPEG that is transferred stays queued, so every query rereads the settings.
    unsigned char jpeg[] = {0xFF, 0xD8, 0xFF, 0xD9};
    fake.FakeQAPI_PushObject(7, jpeg, sizeof jpeg);
    const int passes = fake.FakeQAPI_CallCount("QSDK_GetDeviceInfo");
    while (fake.FakeQAPI_CallCount("QSDK_GetDeviceInfo") < passes + 10) {
        int64_t size = 0;
        ASSERT_EQ(readImage(&gHandle, nullptr, &size, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
        ASSERT_EQ(size, 4);
    }
    std::vector<FakeQAPICall> writes = fake.calls("QSDK_SetMediaRecord");
    ASSERT_FALSE(writes.empty());
    for (const FakeQAPICall& c : writes) EXPECT_EQ(c.args[0], QSDK_MEDIAREC_NONE);
    std::vector<long> seen = events();
    EXPECT_EQ(std::count(seen.begin(), seen.end(), KORVLR_EVENT_SESSION_CLOSED), 0);
    EXPECT_TRUE(connected());
}

TEST_F(SessionBundle, ShootingAndImageExportsWorkOnTheOpenedSession) {
    auto shoot = reinterpret_cast<PFN_Shoot>(bundle->function("Shoot"));
    auto readImage = reinterpret_cast<PFN_ReadImage>(bundle->function("ReadImage"));
    auto condition = reinterpret_cast<PFN_GetCameraCondition>(bundle->function("GetCameraCondition"));
    auto createIF = reinterpret_cast<PFN_CreateIF>(bundle->function("CreateIF"));
    ASSERT_TRUE(shoot && readImage && condition && createIF);

    // Without a record.
    void* none = nullptr;
    EXPECT_EQ(shoot(&none), -4);
    EXPECT_EQ(readImage(&none, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), -4);
    _CAMERA_CONDITION cond{};
    EXPECT_EQ(condition(&none, &cond), -4);

    FakeQAPIDevice cam = FakeQapi::device(QSDK_IF_USB, "Pell-2");
    fake.FakeQAPI_AddDevice(&cam);
    settings(QSDK_IF_USB);
    fake.FakeQAPI_SetValue("QSDK_GetMediaRecord", QSDK_MEDIAREC_JPEG_RAW);
    fake.FakeQAPI_SetValue("QSDK_GetPriorityMode", QSDK_PRIORITY_CAMERA);
    ASSERT_EQ(init(), 0);
    // An interface made before the camera opens serves it once it is open.
    void* out = nullptr;
    EXPECT_EQ(createIF(gHandle, 3, &out), 0);
    auto* q = static_cast<IKorvLR_QSDKAPI*>(out);
    ASSERT_NE(q, nullptr);
    ASSERT_TRUE(waitEvents(1));
    ASSERT_TRUE(connected());

    long codes[] = {0x104};
    fake.FakeQAPI_SetReleaseCodes(0, codes, 1);
    fake.FakeQAPI_SetCaptureResult(0);
    EXPECT_EQ(shoot(&gHandle), -5);  // the camera took no picture
    EXPECT_EQ(fake.FakeQAPI_CallCount("QSDK_Release"), 1);

    unsigned char jpeg[] = {0xFF, 0xD8, 0xFF, 0xD9};
    fake.FakeQAPI_PushObject(7, jpeg, sizeof jpeg);
    int64_t size = 0, kind = -1;
    uint8_t raw = 9;
    EXPECT_EQ(readImage(&gHandle, nullptr, &size, &raw, &kind, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(size, 4);
    EXPECT_EQ(raw, 0);
    EXPECT_EQ(kind, 0);

    fake.FakeQAPI_SetValue("QSDK_GetAperture", 105);
    EXPECT_EQ(condition(&gHandle, &cond), 0);
    EXPECT_STREQ(cond.cameraName, "KORVALUX Pell-2");
    EXPECT_STREQ(cond.apertureText, "1.05");

    long mode = 0;
    fake.FakeQAPI_SetValue("QSDK_GetAEMode", 6);
    EXPECT_EQ(q->KLR_GetAEMode(&mode), 0);
    EXPECT_EQ(mode, 6);
    EXPECT_EQ(q->release(), 0);
}

// The application's threads set the wanted priority and live-view zoom through the interface
// while another thread reads images, whose every call ends by putting the wanted priority back
// on the camera. The last wish counts at the next read.
TEST_F(SessionBundle, PriorityAndZoomSetWhileImagesAreRead) {
    auto readImage = reinterpret_cast<PFN_ReadImage>(bundle->function("ReadImage"));
    auto createIF = reinterpret_cast<PFN_CreateIF>(bundle->function("CreateIF"));
    ASSERT_TRUE(readImage && createIF);
    FakeQAPIDevice cam = FakeQapi::device(QSDK_IF_USB, "Pell-2");
    fake.FakeQAPI_AddDevice(&cam);
    settings(QSDK_IF_USB);
    fake.FakeQAPI_SetValue("QSDK_GetPriorityMode", QSDK_PRIORITY_CAMERA);
    ASSERT_EQ(init(), 0);
    ASSERT_TRUE(waitEvents(1));
    ASSERT_TRUE(connected());
    void* out = nullptr;
    ASSERT_EQ(createIF(gHandle, KORVLR_IF_SESSION, &out), 0);
    auto* session = static_cast<IKorvLR*>(out);
    ASSERT_NE(session, nullptr);
    // A JPEG that is transferred stays queued, so every query reads it and ends with the tail.
    unsigned char jpeg[] = {0xFF, 0xD8, 0xFF, 0xD9};
    fake.FakeQAPI_PushObject(7, jpeg, sizeof jpeg);

    std::atomic<bool> done{false};
    std::thread wishes([&] {
        for (long i = 0; !done.load(); ++i) {
            session->SetAppCameraPriorityMode(i % 2 ? QSDK_PRIORITY_PC : QSDK_PRIORITY_CAMERA, 1000, false);
            session->SetThroughImageZoom(1 + i % 3);
        }
    });
    for (int i = 0; i < 50; ++i) {
        int64_t size = 0;
        EXPECT_EQ(readImage(&gHandle, nullptr, &size, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    }
    done = true;
    wishes.join();

    ASSERT_EQ(session->SetAppCameraPriorityMode(QSDK_PRIORITY_PC, 1000, false), 0);
    fake.FakeQAPI_SetValue("QSDK_GetPriorityMode", QSDK_PRIORITY_CAMERA);
    const int before = fake.FakeQAPI_CallCount("QSDK_SetPriorityMode");
    int64_t size = 0;
    EXPECT_EQ(readImage(&gHandle, nullptr, &size, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    const std::vector<FakeQAPICall> writes = fake.calls("QSDK_SetPriorityMode");
    ASSERT_GT(writes.size(), size_t(before));
    EXPECT_EQ(writes.back().args[0], QSDK_PRIORITY_PC);
    EXPECT_EQ(session->release(), 0);
}
