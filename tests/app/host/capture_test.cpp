// Shooting for the host over the recording fake of its camera: what "doCapture" starts
// in each session state, the calls of the shot, bulb-start and bulb-end threads on plain and
// extended cameras, a release refused while another holds the camera; the reading pass's
// results, its preview step and a failing partner save; capture records and dropped downloads.
#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

#include "service_fixture.h"

using namespace servicetest;
using kvhost::Value;
using S = CImageCaptureTetherService;
namespace fs = std::filesystem;

namespace {

// The calls that make up a shot, in the order they came.
const char* const kShotCalls[] = {"Enter 2", "Leave 2", "SetShootMode", "Shoot", "ReadNewImage", "NotifyEvent",
                                  "SetAppCameraPriorityMode", "ReSetAppCameraPriorityMode", "SetForceMode",
                                  "RestoreFocusMode", "ChangeFocusModeToAFS", "StopLiveView", "StartLiveView",
                                  "SetAppStopLiveView", "SetAppLiveViewMode", "ChangeLiveViewZoom",
                                  "ApplySavedFocusSetting", "RevertFocusSetting", "IsSupportShootCancel"};

fakecamera::FakeImage Image(const char* proposed, const std::string& bytes, bool raw) {
    fakecamera::FakeImage i;
    i.proposed = proposed;
    i.bytes = bytes;
    i.raw = raw;
    return i;
}

// Writes fail for an image whose bytes begin with "BAD".
ssize_t WriteFailingBad(int fd, const void* data, size_t size) {
    if (size >= 3 && std::memcmp(data, "BAD", 3) == 0) {
        errno = EIO;
        return -1;
    }
    return ::write(fd, data, size);
}

}  // namespace

class CaptureTest : public ServiceTest {
protected:
    std::vector<std::string> ShotCalls() {
        std::vector<std::string> calls;
        for (const std::string& j : fake.Journal())
            for (const char* p : kShotCalls)
                if (j.rfind(p, 0) == 0) {
                    calls.push_back(j);
                    break;
                }
        return calls;
    }
    void Capture(int32_t id = 5) { Request(&S::DoCaptureRequest, id); }
    // The answer to request id, past the events before it.
    std::string Answer(int32_t id) {
        for (;;) {
            const std::string m = Next();
            if (m == "nothing" || m.rfind("#" + std::to_string(id) + " ", 0) == 0) return m;
        }
    }
    // Stops the service, which joins every shot thread.
    void Stop() {
        link_->setTetherService(nullptr);
        service.reset();
    }
    template <class P>
    void WaitFor(P done) {
        for (int i = 0; i < 5000 && !done(); ++i) std::this_thread::sleep_for(1ms);
        ASSERT_TRUE(done());
    }
    bool Journaled(const std::string& call) {
        const auto j = fake.Journal();
        return std::find(j.begin(), j.end(), call) != j.end();
    }
    // Names the camera, so that the pass reads images, and waits until the reading thread has
    // looked at the images already in the folders: a pass before that reads nothing new.
    void Name() {
        Request(&S::ConnectDeviceRequest, 3, Value::table({{Value::str("device_id"), Value::str("S1")}}));
        WaitFor([&] { return service->ExistingImagesCollected(); });
    }
    // One reading pass on the test's thread; the reading thread waits for the lock meanwhile.
    int64_t Pass(std::vector<fakecamera::FakeImage> images) {
        service->m_csShot.EnterCriticalSection();
        fake.Edit([&](fakecamera::Script& s) {
            for (auto& i : images) s.images.push_back(std::move(i));
        });
        const int64_t r = service->ReadNewImage();
        fake.Edit([](fakecamera::Script& s) { s.images.clear(); });
        service->m_csShot.LeaveCriticalSection();
        return r;
    }
    std::string save() const { return scratch.file("Pictures") + "/DCIM"; }
};

// What one "doCapture" starts, by the session's state and the camera, and the calls the thread
// makes; "ok" only when a thread was started, else "error" with the reason.
TEST_F(CaptureTest, DoCaptureDecidesAndEachThreadMakesItsCalls) {
    const std::string single = "ShootEx " + std::to_string(0x30003) + " 0 00";
    struct Case {
        const char* what;
        std::function<void(fakecamera::Script&)> script;
        std::vector<std::string> calls;
        int64_t zoom = 1;
        bool movie = false;
        const char* refused = nullptr;  // the error's description; none for "ok"
    };
    const std::vector<Case> cases = {
        {"sequential shooting", [](fakecamera::Script& s) { s.shootMode = 2; }, {}, 1, false,
         "the camera is shooting a sequence"},
        {"no camera", [](fakecamera::Script& s) { s.connected = false; }, {}, 1, false, "no camera is connected"},
        {"a release runs, extended camera that can cancel",
         [](fakecamera::Script& s) {
             s.shootMode = 1;
             s.canCancel = true;
         },
         {"IsSupportShootCancel 0", "ShootExCancel"}, 1, false, "a shot is running; it is cancelled where the camera can"},
        {"a release runs, plain camera that can cancel",
         [](fakecamera::Script& s) {
             s.shootMode = 1;
             s.canCancel = true;
             s.supportReleaseEx = false;
         },
         {"IsSupportShootCancel 0", "ShootCancel"}, 1, false, "a shot is running; it is cancelled where the camera can"},
        {"a release runs, no cancel", [](fakecamera::Script& s) { s.shootMode = 1; }, {"IsSupportShootCancel 0"}, 1,
         false, "a shot is running; it is cancelled where the camera can"},
        {"the session may not shoot", [](fakecamera::Script& s) { s.canShoot = false; }, {}, 1, false,
         "the camera cannot shoot now"},
        {"movie mode", [](fakecamera::Script&) {}, {}, 1, true, "the camera is in movie mode"},
        {"extended, camera priority",
         [](fakecamera::Script& s) { s.priority = 1; },
         {"Enter 2", "SetShootMode 1", single, "ReadNewImage 0", "SetShootMode 0", "NotifyEvent 109", "Leave 2"}},
        {"plain release",
         [](fakecamera::Script& s) { s.supportReleaseEx = false; },
         {"Enter 2", "SetShootMode 1", "Shoot plain 0 1 0", "ReadNewImage 0", "SetShootMode 0", "NotifyEvent 109",
          "Leave 2"}},
        {"extended, computer priority, zoomed live view",
         [](fakecamera::Script& s) { s.liveView = true; },
         {"Enter 2", "SetShootMode 1", "SetAppStopLiveView", "ChangeLiveViewZoom 1 10000",
          "ApplySavedFocusSetting 10000", "SetAppCameraPriorityMode 1 500 0", "RestoreFocusMode", single,
          "ReadNewImage 0", "SetAppCameraPriorityMode 2 500 0", "ChangeFocusModeToAFS", "RevertFocusSetting 10000",
          "ChangeLiveViewZoom 2 10000", "SetAppLiveViewMode 1 1", "SetShootMode 0", "NotifyEvent 109", "Leave 2"},
         2},
        {"extended, zoomed without live view, the priority switch fails",
         [](fakecamera::Script& s) { s.priorityResults = {-1}; },
         {"Enter 2", "SetShootMode 1", "ChangeLiveViewZoom 1 10000", "SetAppCameraPriorityMode 1 500 0", single,
          "ReadNewImage 0", "SetShootMode 0", "NotifyEvent 109", "Leave 2"},
         3},
        {"bulb, extended, computer priority, live view",
         [](fakecamera::Script& s) {
             s.bulb = true;
             s.liveView = true;
         },
         {"Enter 2", "SetShootMode 3", "SetForceMode", "SetAppCameraPriorityMode 1 500 0", "RestoreFocusMode",
          "StopLiveView", "SetAppLiveViewMode 1 1", "ShootEx 65536 1000 00", "ShootEx 131072 1000 00",
          "NotifyEvent 105", "SetShootMode 3", "Leave 2"}},
        {"bulb, extended, no priority switching",
         [](fakecamera::Script& s) {
             s.bulb = true;
             s.prioritySwitching = false;
         },
         {"Enter 2", "SetShootMode 3", "SetAppCameraPriorityMode 1 500 0", "RestoreFocusMode", "NotifyEvent 114",
          "ShootEx 65536 1000 00", "ShootEx 131072 1000 00", "NotifyEvent 105", "SetShootMode 3", "Leave 2"}},
        {"bulb, extended, camera priority already",
         [](fakecamera::Script& s) {
             s.bulb = true;
             s.priority = 1;
         },
         {"Enter 2", "SetShootMode 3", "ShootEx 65536 1000 00", "ShootEx 131072 1000 00", "NotifyEvent 105",
          "SetShootMode 3", "Leave 2"}},
        {"bulb whose priority switch fails leaves live view running",
         [](fakecamera::Script& s) {
             s.bulb = true;
             s.liveView = true;
             s.priorityResults = {-1};
         },
         {"Enter 2", "SetShootMode 3", "SetForceMode", "SetAppCameraPriorityMode 1 500 0", "SetShootMode 0",
          "Leave 2"}},
        {"bulb, plain, camera priority, the half press fails",
         [](fakecamera::Script& s) {
             s.bulb = true;
             s.supportReleaseEx = false;
             s.priority = 1;
             s.restartLiveView = true;
             s.releaseResults = {-1};
         },
         {"Enter 2", "SetShootMode 3", "SetForceMode", "SetAppCameraPriorityMode 2 500 0", "Shoot 512 1000 00",
          "NotifyEvent 106", "SetShootMode 0", "StartLiveView 10000", "SetAppCameraPriorityMode 1 15000 1",
          "Leave 2"}},
        {"bulb, extended, no priority switching, the full press fails and so does the way back",
         [](fakecamera::Script& s) {
             s.bulb = true;
             s.prioritySwitching = false;
             s.releaseResults = {0, -1};
             s.priorityResults = {0, -1};
         },
         {"Enter 2", "SetShootMode 3", "SetAppCameraPriorityMode 1 500 0", "RestoreFocusMode", "NotifyEvent 114",
          "ShootEx 65536 1000 00", "ShootEx 131072 1000 00", "NotifyEvent 106", "SetShootMode 0",
          "SetAppCameraPriorityMode 2 15000 1", "ChangeFocusModeToAFS", "ReSetAppCameraPriorityMode",
          "NotifyEvent 114", "Leave 2"}},
        {"bulb exposure runs: plain end, the priority as it was",
         [](fakecamera::Script& s) {
             s.shootMode = 3;
             s.supportReleaseEx = false;
             s.releaseResults = {-1};
         },
         {"Enter 2", "SetShootMode 1", "Shoot 12 0 11", "SetAppCameraPriorityMode 1 15000 1", "SetShootMode 0",
          "NotifyEvent 109", "Leave 2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fake.Reset();
        fake.Edit([&](fakecamera::Script& s) {
            s.defaultFolder = scratch.file("Pictures");
            s.connected = true;
            c.script(s);
        });
        ASSERT_NO_FATAL_FAILURE(Start());
        if (c.zoom != 1) service->Camera()->ChangeLiveViewZoom(c.zoom, false, false, 0);
        if (c.movie) {
            Connect("S1");
            fake.Edit([](fakecamera::Script& s) { s.mode = 257; });
            ASSERT_TRUE(clock.Step());
            ASSERT_TRUE(service->IsMovieModeOn());
        }
        fake.ClearJournal();
        Capture();
        EXPECT_EQ(Answer(5), c.refused ? "#5 error {\"error_code\" = 4294967295, \"error_description\" = \"" +
                                             std::string(c.refused) + "\"}"
                                       : std::string("#5 ok nil"));
        Stop();
        EXPECT_EQ(ShotCalls(), c.calls);
    }
}

// Two requests during a bulb exposure: the first ends it and switches the priority back; the
// second, while the end still runs, starts nothing more. A shutdown during an exposure ends it
// before the priority goes back.
TEST_F(CaptureTest, BulbStartThenEndAndShutdownDuringBulb) {
    fake.Edit([](fakecamera::Script& s) {
        s.bulb = true;
        s.connected = true;
    });
    Start();
    Capture(1);
    ASSERT_NO_FATAL_FAILURE(WaitFor([&] { return Journaled("NotifyEvent 105") && Journaled("Leave 2"); }));
    EXPECT_EQ(fake.Read().shootMode, 3u);
    fake.ClearJournal();
    fake.HoldReleases(true);
    Capture(2);
    ASSERT_NO_FATAL_FAILURE(WaitFor([&] { return Journaled("ShootEx 3 0 11"); }));
    Capture(3);  // mode 1 now: a running release, which this camera cannot cancel
    ASSERT_NO_FATAL_FAILURE(WaitFor([&] { return Journaled("IsSupportShootCancel 0"); }));
    fake.HoldReleases(false);
    Stop();
    EXPECT_EQ(ShotCalls(), (std::vector<std::string>{"Enter 2", "SetShootMode 1", "ShootEx 3 0 11",
                                                     "IsSupportShootCancel 0", "ReadNewImage 0",
                                                     "SetAppCameraPriorityMode 2 15000 1", "ChangeFocusModeToAFS",
                                                     "SetShootMode 0", "NotifyEvent 109", "Leave 2"}));

    // Started again, then the host's shutdown.
    fake.ClearJournal();
    fake.Edit([](fakecamera::Script& s) { s.priority = 2; });
    Start();
    Capture(4);
    ASSERT_NO_FATAL_FAILURE(WaitFor([&] { return Journaled("NotifyEvent 105") && Journaled("Leave 2"); }));
    fake.ClearJournal();
    struct Done {
        static void call(void* c) { static_cast<std::atomic<bool>*>(c)->store(true); }
    };
    std::atomic<bool> done{false};
    service->ShutdownRequest(&Done::call, &done);
    EXPECT_TRUE(done.load());
    const std::vector<std::string> calls = ShotCalls();
    const std::vector<std::string> first(calls.begin(), calls.begin() + std::min<size_t>(calls.size(), 3));
    EXPECT_EQ(first, (std::vector<std::string>{"SetShootMode 0", "ShootEx 3 10000 11", "ReadNewImage 0"}));
    EXPECT_TRUE(Journaled("SetAppCameraPriorityMode 1 0 0"));
}

// Quick requests from two threads while a release waits start one shot thread and are answered
// "ok" once; a release that finds the camera busy with another (-100) takes no image, ends the
// shot as usual and says on standard error that it was not taken.
TEST_F(CaptureTest, OneShotThreadAtATimeAndABusyCamera) {
    fake.Edit([](fakecamera::Script& s) { s.connected = true; });
    Start();
    fake.HoldReleases(true);
    std::thread a([&] {
        for (int i = 0; i < 20; ++i) service->DoCaptureRequest(10 + i, nullptr);
    });
    std::thread b([&] {
        for (int i = 0; i < 20; ++i) service->DoCaptureRequest(40 + i, nullptr);
    });
    a.join();
    b.join();
    // One "ok", and 39 that say why not.
    int ok = 0, running = 0;
    for (std::string m = Next(); m != "nothing"; m = Next(300ms)) {
        ok += m.find(" ok nil") != std::string::npos;
        running += m.find("\"error_description\" = \"a shot is running") != std::string::npos;
    }
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(running, 39);
    fake.HoldReleases(false);
    Stop();
    EXPECT_EQ(fake.Count("ShootEx"), 1u);
    EXPECT_EQ(fake.Count("Enter 2"), 1u);

    // Another release holds the camera: the shot gets -100.
    fake.ClearJournal();
    fake.Edit([](fakecamera::Script& s) { s.priority = 1; });
    Start();
    fake.HoldReleases(true);
    std::thread other([&] { service->Camera()->Shoot(772, nullptr, false, false, 0); });
    ASSERT_NO_FATAL_FAILURE(WaitFor([&] { return Journaled("Shoot 772 0 00"); }));
    testing::internal::CaptureStderr();
    Capture();
    EXPECT_EQ(Answer(5), "#5 ok nil");
    ASSERT_NO_FATAL_FAILURE(WaitFor([&] { return Journaled("Leave 2"); }));
    fake.HoldReleases(false);
    other.join();
    Stop();
    // The host had its "ok" as the shot started; the failure is told here.
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("The shot the host asked for was not taken: the camera was busy."), std::string::npos) << said;
    const std::string busy = "ShootEx " + std::to_string(0x30003) + " 0 00 busy";
    EXPECT_EQ(ShotCalls(), (std::vector<std::string>{"Shoot 772 0 00", "Enter 2", "SetShootMode 1", busy,
                                                     "SetShootMode 0", "NotifyEvent 109", "Leave 2"}));
}

// The pass's result: the images saved (a pair once), 0 without any, -1 for -14.
TEST_F(CaptureTest, ThePassCountsSavedImages) {
    struct Case {
        const char* what;
        std::vector<fakecamera::FakeImage> images;
        int64_t noImage;
        int64_t result;
        std::vector<std::string> announced;  // primary names, "+" for a pair's files
    };
    const Case cases[] = {
        {"none", {}, -1, 0, {}},
        {"-14", {}, -14, -1, {}},
        {"two singles", {Image("00000001.JPG", "one", false), Image("00000002.JPG", "two", false)}, -1, 2,
         {"00000001.JPG", "00000002.JPG"}},
        {"a pair", {Image("00000003.RKV", "raw", true), Image("00000003.JPG", "jpg", false)}, -1, 1,
         {"+00000003.RKV", "+00000003.RKV"}},
    };
    Start();
    Name();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fake.Edit([&](fakecamera::Script& s) { s.noImageResult = c.noImage; });
        EXPECT_EQ(Pass(c.images), c.result);
        for (const std::string& name : c.announced) {
            const std::string f = Next();
            const bool pair = name[0] == '+';
            EXPECT_NE(f.find("\"primary_filename\" = \"" + name.substr(pair ? 1 : 0) + "\""), std::string::npos) << f;
            EXPECT_NE(f.find(pair ? "\"has_sidecar\" = 1" : "\"has_sidecar\" = 0"), std::string::npos) << f;
        }
    }
    EXPECT_TRUE(Silent());
}

// An image that cannot be saved is kept and tried again by every pass, which reads nothing
// more meanwhile: the camera keeps the rest. Once writes go through, it is saved under the
// name it was given, a pair is announced whole, and "doCapture" is refused while it waits.
TEST_F(CaptureTest, AnImageThatCannotBeSavedIsKeptAndSavedWhenItCan) {
    struct Case {
        const char* what;
        std::vector<fakecamera::FakeImage> images;
        std::vector<std::string> before;  // announced by the failing pass
        int64_t result;                   // of the pass once writes go through
        std::vector<std::string> after;   // primary names, "+" for a pair's files
    };
    const Case cases[] = {
        {"a single image", {Image("00000001.JPG", "BAD1", false)}, {}, 1, {"00000001.JPG"}},
        {"a pair's partner", {Image("00000002.RKV", "raw2", true), Image("00000002.JPG", "BAD2", false)}, {}, 1,
         {"+00000002.RKV", "+00000002.RKV"}},
        {"a pair's first file", {Image("00000003.RKV", "BAD3", true), Image("00000003.JPG", "jpg3", false)}, {}, 1,
         {"+00000003.RKV", "+00000003.RKV"}},
        {"the second of two shots",
         {Image("00000004.JPG", "four", false), Image("00000005.JPG", "BAD5", false),
          Image("00000006.JPG", "six", false)},
         {"00000004.JPG"}, 2, {"00000005.JPG", "00000006.JPG"}},
    };
    fake.Edit([](fakecamera::Script& s) { s.connected = true; });
    Start();
    Name();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        capturefiles::SetWriteFunction(&WriteFailingBad);
        fake.Edit([&](fakecamera::Script& s) { s.images.assign(c.images.begin(), c.images.end()); });
        testing::internal::CaptureStderr();
        // A shot asked for while the failure is told (117, the alert) is refused for the image.
        std::string whyWhenTold = "not told";
        fake.SetOnEvent([&](int64_t event) {
            if (event == KVT_EVENTTYPE_FILE_OPEN_FAILED && !service->ImageWaitsUnsaved(&whyWhenTold))
                whyWhenTold = "no image waits";
        });
        service->m_csShot.EnterCriticalSection();
        EXPECT_EQ(service->ReadNewImage(), -1);
        fake.SetOnEvent(nullptr);
        EXPECT_EQ(whyWhenTold, save() + ": Input/output error");
        fake.ClearJournal();
        EXPECT_EQ(service->ReadNewImage(), -1) << "still not saved";
        EXPECT_EQ(fake.Count("ReadImage"), 0u) << "nothing more is read while one waits";
        service->m_csShot.LeaveCriticalSection();
        const std::string said = testing::internal::GetCapturedStderr();
        for (const std::string& name : c.before) EXPECT_NE(Next().find(name), std::string::npos) << name;
        EXPECT_TRUE(Silent(100ms)) << "a pair is never announced in part";
        EXPECT_NE(said.find("An image cannot be saved in " + save() + ": Input/output error"), std::string::npos) << said;
        EXPECT_EQ(said.find("cannot be saved", said.find("cannot be saved") + 1), std::string::npos)
            << "said once: " << said;
        std::string why;
        ASSERT_TRUE(service->ImageWaitsUnsaved(&why));
        Capture(40);
        EXPECT_EQ(Next(), "#40 error {\"error_code\" = 4294967295, \"error_description\" = \"an image waits to be saved (" +
                              save() + ": Input/output error)\"}");

        // Taken first: the service's own reading pass would save the kept image otherwise.
        service->m_csShot.EnterCriticalSection();
        capturefiles::SetWriteFunction(nullptr);
        testing::internal::CaptureStderr();
        EXPECT_EQ(service->ReadNewImage(), c.result);
        service->m_csShot.LeaveCriticalSection();
        EXPECT_NE(testing::internal::GetCapturedStderr().find("Saving works again: the kept image is saved as " + save()),
                  std::string::npos);
        for (const std::string& name : c.after) {
            const std::string f = Next();
            const bool pair = name[0] == '+';
            EXPECT_NE(f.find("\"primary_filename\" = \"" + name.substr(pair ? 1 : 0) + "\""), std::string::npos) << f;
            EXPECT_NE(f.find(pair ? "\"has_sidecar\" = 1" : "\"has_sidecar\" = 0"), std::string::npos) << f;
        }
        EXPECT_FALSE(service->ImageWaitsUnsaved());
        EXPECT_TRUE(Silent(100ms));
    }
    // Every image whole under a name of its own, the running numbers in the camera's order.
    std::vector<std::string> names;
    for (const auto& f : capturefiles::RegularFiles(save())) names.push_back(f.name);
    EXPECT_EQ(names, (std::vector<std::string>{"101-00000001.JPG", "102-00000002.JPG", "102-00000002.RKV",
                                               "103-00000003.JPG", "103-00000003.RKV", "104-00000004.JPG",
                                               "105-00000005.JPG", "106-00000006.JPG"}));
    EXPECT_EQ(readWhole(save() + "/102-00000002.JPG"), "BAD2");
}

// One frame waiting and no dummy shot: event 102 with the preview before the image is read.
TEST_F(CaptureTest, PreviewOnlyForOneWaitingFrameOfARealShot) {
    struct Case {
        long frames;
        bool dummy;
        bool preview;
    };
    const Case cases[] = {{1, false, true}, {2, false, false}, {0, false, false}, {1, true, false}};
    Start();
    Name();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.frames) + (c.dummy ? " dummy" : ""));
        fake.Edit([&](fakecamera::Script& s) {
            s.shotFrames = c.frames;
            s.dummyShoot = c.dummy;
            s.preview = "PREVIEW";
        });
        fake.ClearJournal();
        EXPECT_EQ(Pass({Image("00000001.JPG", "full", false)}), 1);
        std::vector<std::string> shown;
        for (const std::string& j : fake.Journal())
            if (j.rfind("shown ", 0) == 0 || j.rfind("ReadImage", 0) == 0 || j == "ReadPreview") shown.push_back(j);
        if (c.preview)
            EXPECT_EQ(shown, (std::vector<std::string>{"ReadPreview", "shown PREVIEW", "ReadImage 00000001.JPG",
                                                       "shown full"}));
        else
            EXPECT_EQ(shown, (std::vector<std::string>{"ReadImage 00000001.JPG", "shown full"}));
        EXPECT_EQ(service->Camera()->GetCurrentImage(), nullptr);
        Next();
    }
}

// A record lives while the registry, a queued download or its maker holds it; the queue
// dropped at shutdown sends nothing and releases its records.
TEST_F(CaptureTest, DroppedDownloadsReleaseTheirRecords) {
    clock.HoldDownloads(true);
    Start();
    CImageItemRef kept = CImageItemRef::Make();
    kept->path = "/saved/kept.JPG";
    const int32_t id = service->ImageManager().Add(kept);
    EXPECT_EQ(kept->RefCount(), 2);
    service->ImageManager().Add(CImageItemRef::Make());  // never downloaded
    Request(&S::StartDownloadRequest, 21, Value::table({{Value::str("capture_id"), Value::num(id)}}));
    ASSERT_EQ(Next(), "#21 ok nil");
    EXPECT_EQ(kept->RefCount(), 2) << "the queued item holds the registry's place";
    EXPECT_EQ(service->GetDownloadQueueCount(), 1);
    EXPECT_EQ(service->ClearDownloadQueue(), 0);
    EXPECT_EQ(kept->RefCount(), 1);
    clock.HoldDownloads(false);
    Stop();
    EXPECT_TRUE(Silent());
    EXPECT_EQ(kept->RefCount(), 1);
}
