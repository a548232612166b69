// The tether service over the recording fake of its camera: its start and its failed
// starts, the host's view of the camera as it comes, goes and changes, the condition and movie
// mode, the replies to every request, and the shutdown request.
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>

#include "service_fixture.h"

using namespace servicetest;
using kvhost::Value;
using S = CImageCaptureTetherService;

namespace {

// The table the host hears for serial S1: the id repeats the serial number, and the name joins the
// maker and model that Connect puts in the fake's record. Frames are compared as whole strings, so
// key order and spacing count.
const char* kDeviceS1 = R"({"device_id" = "S1", "name" = "Korvalux ZRM9A", "serialNumber" = "S1"})";

// Events carry id 0 while a reply carries the id of its request, so a frame's first characters
// tell the two apart.
std::string Event(const std::string& name, const std::string& data) { return "#0 " + name + " " + data; }

Value Params(const char* key, Value v) { return Value::table({{Value::str(key), std::move(v)}}); }

}  // namespace

// ---- Start and failed starts ----

TEST_F(ServiceTest, StartsAndStopsInOrderLeavingNoCheckFile) {
    Start();
    const std::vector<std::string> j = fake.Journal();
    // Index of the first journal entry equal to the text. An absent entry gives the journal's
    // size, so a missing left-hand call fails its comparison too.
    auto at = [&](const std::string& c) { return std::find(j.begin(), j.end(), c) - j.begin(); };
    EXPECT_LT(at("LoadSDK"), at("CKVCamera"));
    EXPECT_LT(at("CKVCamera"), at("SetKorvLROption 16"));
    EXPECT_LT(at("SetKorvLROption 16"), at("CopySettingsFolder"));
    EXPECT_LT(at("CopySettingsFolder"), at("ReadProperty"));
    EXPECT_EQ(g_strSaveFolder, scratch.file("Pictures") + "/DCIM");
    EXPECT_TRUE(std::filesystem::is_directory(g_strSaveFolder));
    EXPECT_FALSE(std::filesystem::exists(g_strSaveFolder + "/saveCheck.txt"));
    // Step returns only once the camera-event thread has entered a wait again, so the list read by
    // front() cannot be empty. Its first entry is the wait made before the first pass.
    ASSERT_TRUE(clock.Step());
    EXPECT_EQ(clock.Waits().front(), 600);

    // The link must let go of the service before the service is destroyed, the same order TearDown
    // keeps. Clearing the journal here leaves only the calls of the stop in it.
    link_->setTetherService(nullptr);
    fake.ClearJournal();
    service.reset();
    const std::vector<std::string> end = fake.Journal();
    // Guards the index below: with fewer than two entries, size() - 2 would wrap round to a huge
    // unsigned number.
    ASSERT_GE(end.size(), 2u);
    EXPECT_EQ(end[end.size() - 2], "~CKVCamera");
    EXPECT_EQ(end.back(), "ReleaseSDK");
    EXPECT_EQ(fake.liveInterfaces, 0);
}

// Each case breaks one step of the start and checks three things: which alert is shown, whether
// IsInitFailed tells the failure, and that neither a thread nor a camera interface is left behind.
TEST_F(ServiceTest, FailedStartsShowTheirAlertAndStartNoThread) {
    struct Case {
        const char* what;
        std::function<void(fakecamera::Script&)> script;
        bool initFailed;
        const char* said;  // on standard error, besides the alert
        bool exclusion;    // the exclusion alert rather than "Initialization Failed"
    };
    const Case cases[] = {
        {"bundle missing", [](fakecamera::Script& s) { s.loadSDK = false; }, true,
         "The session bundle beside the program cannot be loaded.", false},
        {"settings unreadable", [](fakecamera::Script& s) { s.readPropertyResult = -1; }, true,
         "The session's settings cannot be read.", false},
        // Only a lock held elsewhere is an exclusion; the session tells what else failed.
        {"second session", [](fakecamera::Script& s) { s.initOk = false; }, false, "", true},
        {"the session did not start",
         [](fakecamera::Script& s) {
             s.initOk = false;
             s.initFailure = KORVLR_ERR_FAILED;
         },
         false, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fake.Reset();
        // The folder is set after Reset, as in SetUp, and the case's own script goes last so that
        // its values stand.
        fake.Edit([&](fakecamera::Script& s) { s.defaultFolder = scratch.file("Pictures"); });
        fake.Edit(c.script);
        // The alerts are raised inside the constructor, so the capture spans just that call.
        // Reading the captured text also ends the capture, and later failures print normally
        // again.
        testing::internal::CaptureStderr();
        auto s = std::make_unique<S>(fakecamera::Maker());
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        // Compares two truths: the text "Initialization Failed" must be absent exactly when the
        // case expects the exclusion alert, and present otherwise.
        EXPECT_EQ(said.find("Initialization Failed") == std::string::npos, c.exclusion) << said;
        EXPECT_EQ(said.find("dialog") != std::string::npos, true) << said;
        EXPECT_FALSE(s->IsStarted());
        EXPECT_EQ(s->IsInitFailed(), c.initFailed);
        s.reset();
        // A camera-event thread would have left its first wait in the clock's record. The record
        // is not cleared between cases, so a thread started by an earlier case would show here as
        // well.
        EXPECT_TRUE(clock.Waits().empty()) << "a thread ran";
        // The bare "Enter " stands for a camera lock of whichever category, so no lock may have
        // been taken during the failed start.
        EXPECT_EQ(fake.Count("Enter "), 0u);
        EXPECT_EQ(fake.liveInterfaces, 0);
    }
}

// ---- The host's view of the camera ----

TEST_F(ServiceTest, ACameraIsAnnouncedOnceAndRemovedWhenIdle) {
    Start();
    // The pass is called by hand. The service's own camera-event thread stays held in its first
    // clock wait as long as the test grants no Step, so it cannot send frames of its own in
    // between.
    service->confirmCameraConnect();
    EXPECT_TRUE(Silent()) << "no camera, nothing to say";
    Connect("S1");
    service->confirmCameraConnect();
    EXPECT_EQ(Next(), Event("deviceAdded", kDeviceS1));
    EXPECT_TRUE(service->IsDeviceAdded());
    service->confirmCameraConnect();
    service->confirmCameraConnect();
    EXPECT_TRUE(Silent()) << "unchanged";

    Disconnect();
    service->confirmCameraConnect();
    EXPECT_EQ(Next(), Event("deviceRemoved", R"({"device_id" = "S1"})"));
    EXPECT_FALSE(service->IsDeviceAdded());
    EXPECT_EQ(service->DeviceID(), "");
    EXPECT_EQ(service->LastDeviceID(), "");
}

// An image in the manager puts off the removal: the host must still be able to fetch it, so
// deviceRemoved follows only on the first pass after its download.
TEST_F(ServiceTest, NoRemovalWhileACaptureWaitsForItsDownload) {
    Start();
    Connect("S1");
    service->confirmCameraConnect();
    ASSERT_EQ(Next(), Event("deviceAdded", kDeviceS1));
    auto item = CImageItemRef::Make();
    item->path = "/saved/DSCK0101.JPG";
    // Add hands out the capture id the host will use. Ids count from 1 in a new service, which is
    // why the event below can be written with capture_id 1.
    const int32_t id = service->ImageManager().Add(item);

    Disconnect();
    service->confirmCameraConnect();
    service->confirmCameraConnect();
    EXPECT_TRUE(Silent());
    // The two ids part here: DeviceID empties at once, while LastDeviceID keeps "S1" so that the
    // late removal can still name the camera.
    EXPECT_EQ(service->DeviceID(), "") << "no new image is read meanwhile";
    EXPECT_EQ(service->LastDeviceID(), "S1");

    Request(&S::StartDownloadRequest, 7, Params("capture_id", Value::num(id)));
    EXPECT_EQ(Next(), "#7 ok nil");
    EXPECT_EQ(Next(), Event("fileDownloadComplete", R"({"capture_id" = 1, "file_path" = "/saved/DSCK0101.JPG"})"));
    // The completed download has left the manager empty, so this pass finds it idle and sends the
    // removal that the two passes above held back.
    service->confirmCameraConnect();
    EXPECT_EQ(Next(), Event("deviceRemoved", R"({"device_id" = "S1"})"));
}

TEST_F(ServiceTest, TheSameCameraBackBeforeIdleTakesItsPlaceAgain) {
    Start();
    Connect("S1");
    service->confirmCameraConnect();
    ASSERT_EQ(Next(), Event("deviceAdded", kDeviceS1));
    // An image nobody downloads keeps the manager from being idle, so the pass after Disconnect
    // holds the removal back. Without it the host would hear deviceRemoved, and the return would
    // be a new deviceAdded.
    service->ImageManager().Add(CImageItemRef::Make());
    Disconnect();
    service->confirmCameraConnect();
    Connect("S1");
    service->confirmCameraConnect();
    service->confirmCameraConnect();
    EXPECT_TRUE(Silent()) << "neither removed nor added again";
    // The kept id has moved back: DeviceID names the camera again and LastDeviceID is empty, so no
    // removal remains due.
    EXPECT_EQ(service->DeviceID(), "S1");
    EXPECT_EQ(service->LastDeviceID(), "");
}

TEST_F(ServiceTest, ADifferentCameraIsRemovedThenAdded) {
    Start();
    Connect("S1");
    service->confirmCameraConnect();
    ASSERT_EQ(Next(), Event("deviceAdded", kDeviceS1));
    Connect("S2");
    // A change of serial takes two passes. This one only removes S1, and the next announces S2, so
    // the host never holds both cameras at once.
    service->confirmCameraConnect();
    EXPECT_EQ(Next(), Event("deviceRemoved", R"({"device_id" = "S1"})"));
    service->confirmCameraConnect();
    EXPECT_EQ(Next(), Event("deviceAdded", R"({"device_id" = "S2", "name" = "Korvalux ZRM9A", "serialNumber" = "S2"})"));
}

// A host that listed the camera and then connected to it already knows it, so the passes that
// follow must not announce it a second time.
TEST_F(ServiceTest, ListedThenConnectedSendsNoDeviceAdded) {
    Start();
    Connect("S1");
    Request(&S::ListDevicesRequest, 3);
    EXPECT_EQ(Next(), std::string("#3 ok {\"devices\" = {1 = ") + kDeviceS1 + "}}");
    Request(&S::ConnectDeviceRequest, 4, Params("device_id", Value::str("S1")));
    service->confirmCameraConnect();
    service->confirmCameraConnect();
    // Covers the connect request as well as the two passes: connectDevice sends no reply, so a
    // frame with id 4 would fail here too.
    EXPECT_TRUE(Silent());
    EXPECT_EQ(service->DeviceID(), "S1");
}

// Listed but not connected: announced on the next pass, and a listing before each pass
// changes nothing after that.
TEST_F(ServiceTest, ListedButNotConnectedIsAnnouncedOnceOnTheNextPass) {
    Start();
    Connect("S1");
    Request(&S::ListDevicesRequest, 3);
    // The first six characters, "#3 ok ", hold the id and the result. In the loop below the ids
    // stay at 4 to 6, a single digit, so the same length fits.
    ASSERT_EQ(Next().substr(0, 6), "#3 ok ");
    service->confirmCameraConnect();
    EXPECT_EQ(Next(), Event("deviceAdded", kDeviceS1));
    EXPECT_EQ(service->DeviceID(), "S1");
    for (int32_t id = 4; id < 7; ++id) {
        Request(&S::ListDevicesRequest, id);
        ASSERT_EQ(Next().substr(0, 6), "#" + std::to_string(id) + " ok ");
        service->confirmCameraConnect();
    }
    EXPECT_TRUE(Silent()) << "announced once";
    EXPECT_TRUE(service->IsDeviceAdded());
}

TEST_F(ServiceTest, AnEmptySerialNumberIsAnnouncedAsUnknown) {
    Start();
    Connect("");
    // The device id falls back to "Unknown" so that the host has something to address, while
    // serialNumber is passed on as it was read.
    service->confirmCameraConnect();
    EXPECT_EQ(Next(), Event("deviceAdded", R"({"device_id" = "Unknown", "name" = "Korvalux ZRM9A", "serialNumber" = ""})"));
}

TEST_F(ServiceTest, AnUnreadableDeviceRecordAnnouncesNothing) {
    Start();
    Connect("S1");
    fake.Edit([](fakecamera::Script& s) { s.deviceInfoAlwaysFails = true; });
    service->confirmCameraConnect();
    EXPECT_TRUE(Silent());
    EXPECT_FALSE(service->IsDeviceAdded());
    // The clock only records sleeps, so the four pauses of a second cost the test no time. The
    // exact list shows that the retries end, and that nothing else slept.
    EXPECT_EQ(clock.Sleeps(), (std::vector<int64_t>{1000, 1000, 1000, 1000}));

    // Two failed reads, then the record: announced.
    fake.Edit([](fakecamera::Script& s) {
        s.deviceInfoAlwaysFails = false;
        s.deviceInfoFailures = 1;
    });
    service->confirmCameraConnect();
    EXPECT_EQ(Next(), Event("deviceAdded", kDeviceS1));
}

// ---- Condition and movie mode ----

TEST_F(ServiceTest, OneSettingsChangeForEachChangeAndNoneWhileUnchanged) {
    // A condition goes to the host only when it differs from the last one reported. Each report
    // also raises camera event 101, so the two are checked together.
    Start();
    Connect("S1");
    fake.Edit([](fakecamera::Script& s) { fakecamera::Condition(s.condition, 400, "F5.6", "1/250", "Auto"); });
    service->chkCameraCondition(true);
    EXPECT_EQ(Next(), Event("cameraSettingsChanged",
                            R"({"aperture" = "F5.6", "isoSpeed" = 400, "shutter" = "1/250", "whiteBalance" = "Auto"})"));
    EXPECT_EQ(fake.Events(), (std::vector<int64_t>{101}));
    for (int i = 0; i < 3; ++i) service->chkCameraCondition(true);
    EXPECT_TRUE(Silent());
    fake.Edit([](fakecamera::Script& s) { s.condition.lSensitivity = 800; });
    service->chkCameraCondition(false);
    EXPECT_EQ(Next(), Event("cameraSettingsChanged",
                            R"({"aperture" = "F5.6", "isoSpeed" = 800, "shutter" = "1/250", "whiteBalance" = "Auto"})"));
    // The argument picks the kind of read: true is a scheduled one, false an immediate one. Four
    // scheduled reads are the first poll and the three unchanged ones; the single immediate read
    // is the poll that found 800.
    EXPECT_EQ(fake.Count("GetCameraCondition fresh scheduled"), 4u);
    EXPECT_EQ(fake.Count("GetCameraCondition fresh now"), 1u);

    // A failed or stopped poll reports nothing.
    fake.Edit([](fakecamera::Script& s) { s.condition.lSensitivity = 1600; s.pollStop = true; });
    // The sensitivity was moved to 1600 first, so a poll that wrongly used its result would send a
    // frame. Both the stopped poll and the failed one must leave the last reported state as it
    // was.
    service->chkCameraCondition(true);
    fake.Edit([](fakecamera::Script& s) { s.pollStop = false; s.conditionResult = -1; });
    service->chkCameraCondition(true);
    EXPECT_TRUE(Silent());

    // Forgotten: the next poll reports again.
    fake.Edit([](fakecamera::Script& s) { s.conditionResult = 0; s.condition.lSensitivity = 800; });
    // 800 is the value the host heard last, so without this call the poll would find no change and
    // stay silent.
    service->ClearLastCameraCondition();
    service->chkCameraCondition(true);
    EXPECT_EQ(Next().substr(0, 24), "#0 cameraSettingsChanged");
}

// A shot's own fresh read stored its busy release status, which the panes show; the poll
// after it finds the camera as the host last heard of it. The host hears nothing new, the
// panes are told to read again (else they stay grey until the next change), once.
TEST_F(ServiceTest, AStateStoredByAnotherReaderAndGoneByThePollIsReadAgainByThePanes) {
    // Two comparisons are at work: the host's against the state last reported, and the panes'
    // against the state last stored. Here only the second differs, so event 101 is raised again
    // without a frame to the host.
    Start();
    Connect("S1");
    fake.Edit([](fakecamera::Script& s) { fakecamera::Condition(s.condition, 400, "F5.6", "1/250", "Auto"); });
    service->chkCameraCondition(true);
    ASSERT_EQ(Next().substr(0, 24), "#0 cameraSettingsChanged");
    fake.Edit([](fakecamera::Script& s) {
        KVCAMERA_CONDITION busy = s.condition;
        busy.lReleaseStatus |= 0x100;
        // Only the stored state becomes busy. The condition that the next poll reads stays as it
        // was, which makes it equal to what the host heard.
        s.storedByOthers = busy;
    });
    service->chkCameraCondition(true);
    EXPECT_TRUE(Silent()) << "the host already heard of this state";
    EXPECT_EQ(fake.Events(), (std::vector<int64_t>{101, 101}));
    service->chkCameraCondition(true);
    EXPECT_EQ(fake.Events(), (std::vector<int64_t>{101, 101})) << "told again with nothing new stored";
}

// The round trip runs twice, once for a camera with the Mode property and once for one that shows
// movie mode in its drive mode. Entering empties the host's settings, and leaving must fill them
// again even if nothing changed.
TEST_F(ServiceTest, MovieModeInAndOut) {
    struct Case {
        const char* what;
        bool supportMode;
        long movieValue, stillValue;
    };
    for (const Case& c : {Case{"Mode property", true, 258, 1}, Case{"drive mode", false, 8, 4}}) {
        SCOPED_TRACE(c.what);
        Start();
        Connect("S1");
        fake.Edit([&](fakecamera::Script& s) {
            s.supportMode = c.supportMode;
            // Both properties get the case's value, so the same steps serve with and without the
            // Mode property.
            s.mode = s.driveMode = c.stillValue;
            fakecamera::Condition(s.condition, -1, "F4", "1/60", "Daylight");
        });
        service->chkCameraCondition(true);
        ASSERT_EQ(Next(), Event("cameraSettingsChanged",
                                R"({"aperture" = "F4", "isoSpeed" = "AUTO1", "shutter" = "1/60", "whiteBalance" = "Daylight"})"));
        fake.ClearJournal();
        fake.Edit([&](fakecamera::Script& s) { s.mode = s.driveMode = c.movieValue; });
        service->chkCameraCondition(true);
        EXPECT_EQ(Next(), Event("cameraSettingsChanged",
                                R"({"aperture" = "", "isoSpeed" = "", "shutter" = "", "whiteBalance" = ""})"));
        // Both events come after the ClearJournal above, which drops events too: entering movie
        // mode raises 101 for the emptied settings and then 105.
        EXPECT_EQ(fake.Events(), (std::vector<int64_t>{101, 105}));
        EXPECT_EQ(fake.Count("ClearCameraCondition"), 1u);
        EXPECT_TRUE(service->IsMovieModeOn());
        EXPECT_EQ(service->m_bMovieMode.load(), 1);
        // The request is answered from the service's own kept state, which movie mode has emptied,
        // and does not read the camera; the count below would show such a read.
        Request(&S::GetCameraSettingsRequest, 9);
        EXPECT_EQ(Next(), R"(#9 ok {"aperture" = "", "isoSpeed" = "", "shutter" = "", "whiteBalance" = ""})");
        service->chkCameraCondition(true);
        EXPECT_EQ(fake.Count("GetCameraCondition"), 0u) << "nothing is polled in movie mode";

        fake.Edit([&](fakecamera::Script& s) { s.mode = s.driveMode = c.stillValue; s.condition.lSensitivity = 200; });
        service->chkCameraCondition(true);
        // Leaving runs the other way round: 106 comes first, then 101 for the settings that are
        // back. The list goes on from the entry because the journal was not cleared in between.
        EXPECT_EQ(fake.Events(), (std::vector<int64_t>{101, 105, 106, 101}));
        EXPECT_EQ(Next(), Event("cameraSettingsChanged",
                                R"({"aperture" = "F4", "isoSpeed" = 200, "shutter" = "1/60", "whiteBalance" = "Daylight"})"));
        EXPECT_FALSE(service->IsMovieModeOn());

        // In and out again with nothing changed: the host, left with empty settings, hears them.
        fake.Edit([&](fakecamera::Script& s) { s.mode = s.driveMode = c.movieValue; });
        // The camera's own values are the same before and after this second visit. What counts for
        // the report on return is that the host was last sent empty settings, not that the
        // camera's condition is unchanged.
        service->chkCameraCondition(true);
        EXPECT_EQ(Next(), Event("cameraSettingsChanged",
                                R"({"aperture" = "", "isoSpeed" = "", "shutter" = "", "whiteBalance" = ""})"));
        fake.Edit([&](fakecamera::Script& s) { s.mode = s.driveMode = c.stillValue; });
        service->chkCameraCondition(true);
        EXPECT_EQ(Next(), Event("cameraSettingsChanged",
                                R"({"aperture" = "F4", "isoSpeed" = 200, "shutter" = "1/60", "whiteBalance" = "Daylight"})"));
        // Start builds the new service before the old pointer is replaced, so without this stop
        // two services would be alive at once in the next case.
        link_->setTetherService(nullptr);
        service.reset();
    }
}

// Movie mode disabled the controls (105); a camera gone in it must end that with 106, once,
// or the controllers stay disabled for the next camera. Gone in still mode raises nothing.
TEST_F(ServiceTest, ACameraGoneInMovieModeEnablesTheControlsAgain) {
    struct Case {
        const char* what;
        bool movie;
        std::vector<int64_t> events;
    };
    for (const Case& c : {Case{"gone in movie mode", true, {106}}, Case{"gone in still mode", false, {}}}) {
        SCOPED_TRACE(c.what);
        Start();
        Connect("S1");
        fake.Edit([&](fakecamera::Script& s) {
            s.supportMode = true;
            s.mode = c.movie ? 258 : 1;
            fakecamera::Condition(s.condition, -1, "F4", "1/60", "Daylight");
        });
        service->chkCameraCondition(true);
        Next();
        ASSERT_EQ(service->IsMovieModeOn(), c.movie);
        // Drops the 105 raised on entering movie mode, so the list below holds only what the lost
        // camera causes.
        fake.ClearJournal();
        Disconnect();
        // The first pass without the camera ends movie mode. The other two show that 106 is not
        // raised again on each pass that finds no camera.
        for (int i = 0; i < 3; ++i) service->chkCameraCondition(true);
        std::vector<int64_t> shooting;
        // Other events, such as 101 for changed settings, may come in between and are no concern
        // of this case, so only the pair for the controls is kept.
        for (int64_t e : fake.Events())
            if (e == 105 || e == 106) shooting.push_back(e);
        EXPECT_EQ(shooting, c.events);
        EXPECT_FALSE(service->IsMovieModeOn());
        EXPECT_EQ(service->m_bMovieMode.load(), 0);
        link_->setTetherService(nullptr);
        service.reset();
    }
}

TEST_F(ServiceTest, AFailedModeReadIsNeverMovieMode) {
    Start();
    Connect("S1");
    // 258 is the value that means movie mode in the cases above. It is left in the fake beside a
    // failing result, so a service that used the value without checking the result would turn
    // movie mode on.
    fake.Edit([](fakecamera::Script& s) { s.mode = 258; s.modeResult = -1; });
    service->chkCameraCondition(true);
    EXPECT_FALSE(service->IsMovieModeOn());
}

// ---- Requests ----

TEST_F(ServiceTest, GoldenReplies) {
    Start();
    struct Case {
        const char* what;
        std::function<void(fakecamera::Script&)> script;
        void (S::*handler)(int32_t, const AgLuaTE*);
        std::string reply;  // "" for none
    };
    // Leaves the fake as the case before left it. The order of the cases therefore matters: those
    // without a camera come first, since the settings cases set connected and nothing sets it
    // back.
    auto none = [](fakecamera::Script&) {};
    auto iso = [](int64_t v, bool pell1) {
        return [=](fakecamera::Script& s) {
            s.connected = true;
            s.pell1 = pell1;
            fakecamera::Condition(s.condition, v, "F8", "1/125", "Shade");
        };
    };
    const std::string settings = R"(, "shutter" = "1/125", "whiteBalance" = "Shade"})";
    // Sensitivities from -1 to -4 are names rather than numbers: -1 is "AUTO1", or "AUTO" where
    // pell1 is set, and -4 is "AUTO4". -5 lies outside the names and goes out as the plain number.
    const Case cases[] = {
        {"listDevices without a camera", none, &S::ListDevicesRequest, R"(ok {"devices" = {}})"},
        {"getDeviceInfo", none, &S::GetDeviceInfoRequest, ""},
        {"connectDevice", none, &S::ConnectDeviceRequest, ""},
        {"disconnectDevice", none, &S::DisconnectDeviceRequest, ""},
        {"doCapture without a camera", none, &S::DoCaptureRequest,
         R"(error {"error_code" = 4294967295, "error_description" = "no camera is connected"})"},
        {"downloadThumbnail", none, &S::DownloadThumbnailRequest,
         R"(error {"error_code" = 65535, "error_description" = "invalid capture id"})"},
        {"getCaptureInfo unknown", none, &S::GetCaptureInfoRequest,
         R"(error {"error_code" = 65535, "error_description" = "invalid capture id"})"},
        {"startDownload unknown", none, &S::StartDownloadRequest,
         R"(error {"error_code" = 65535, "error_description" = "invalid capture id"})"},
        {"getCameraSettings before any poll", none, &S::GetCameraSettingsRequest,
         R"(ok {"aperture" = "", "isoSpeed" = 0, "shutter" = "", "whiteBalance" = ""})"},
        {"AUTO1", iso(-1, false), &S::GetCameraSettingsRequest, R"(ok {"aperture" = "F8", "isoSpeed" = "AUTO1")" + settings},
        {"AUTO on the first model", iso(-1, true), &S::GetCameraSettingsRequest,
         R"(ok {"aperture" = "F8", "isoSpeed" = "AUTO")" + settings},
        {"AUTO4", iso(-4, true), &S::GetCameraSettingsRequest, R"(ok {"aperture" = "F8", "isoSpeed" = "AUTO4")" + settings},
        {"a number", iso(-5, false), &S::GetCameraSettingsRequest, R"(ok {"aperture" = "F8", "isoSpeed" = -5)" + settings},
    };
    int32_t id = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fake.Edit(c.script);
        // Makes the poll on the next line report even when it finds the same condition as the case
        // before, so there is a frame for Next to take.
        service->ClearLastCameraCondition();
        // The poll fills the state the request answers from and sends one cameraSettingsChanged,
        // which Next takes off so that the reply is the next frame. Without a camera there is no
        // such frame, and Next would wait out its ten seconds.
        if (fake.Read().connected) service->chkCameraCondition(true), Next();
        Request(c.handler, ++id, Value::table());
        if (c.reply.empty())
            EXPECT_TRUE(Silent());
        else
            EXPECT_EQ(Next(), "#" + std::to_string(id) + " " + c.reply);
    }
}

TEST_F(ServiceTest, UnknownRequestNamesAreDroppedByTheDispatcher) {
    Start();
    // These go through the pipe, not through Request, so the link's own dispatcher sees the names.
    // They are case-sensitive: "DoCapture" is as unknown as "fooBar". The answer to the last
    // frame, 7, proves that the two before it were read and dropped.
    ASSERT_TRUE(peer->send({5, "fooBar", Value::table()}));
    ASSERT_TRUE(peer->send({6, "DoCapture", Value::nil()}));
    ASSERT_TRUE(peer->send({7, "doCapture", Value::nil()}));
    EXPECT_EQ(Next(), R"(#7 error {"error_code" = 4294967295, "error_description" = "no camera is connected"})");
    EXPECT_TRUE(Silent());
}

// The host's numbers are doubles. The check must come before the cast, because casting a value
// outside the range of int32, or one that is not a number, is undefined in C++ and could land on
// an existing image.
TEST_F(ServiceTest, CaptureIdMustBeFiniteAndWithinInt32BeforeTruncation) {
    Start();
    for (int i = 0; i < 2; ++i) {
        auto item = CImageItemRef::Make();
        item->displayName = "DSCK010" + std::to_string(i + 1) + ".JPG";
        item->size = 1000 + i;
        // The two images get ids 1 and 2 with sizes 1000 and 1001, so a reply shows which of them
        // was found.
        service->ImageManager().Add(item);
    }
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        Value params;
        int32_t answered;  // 0: unknown
    };
    // Ids 1 and 2 exist, so a value that folds onto 2 would be answered with an image. -2.9 is
    // finite and in range, truncates to -2 and fails only because no image has that id.
    const Case cases[] = {
        {"2.9 truncates to 2", Params("capture_id", Value::num(2.9)), 2},
        {"1", Params("capture_id", Value::num(1)), 1},
        {"-2.9", Params("capture_id", Value::num(-2.9)), 0},
        {"NaN", Params("capture_id", Value::num(std::nan(""))), 0},
        {"+inf", Params("capture_id", Value::num(inf)), 0},
        {"-inf", Params("capture_id", Value::num(-inf)), 0},
        {"2^31", Params("capture_id", Value::num(2147483648.0)), 0},
        {"2^32 + 2 would wrap to 2", Params("capture_id", Value::num(4294967298.0)), 0},
        {"a text", Params("capture_id", Value::str("2")), 0},
        {"missing", Params("other", Value::num(2)), 0},
        {"no table", Value::num(2), 0},
    };
    int32_t id = 200;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Request(&S::GetCaptureInfoRequest, ++id, c.params);
        if (c.answered == 0) {
            EXPECT_EQ(Next(), "#" + std::to_string(id) +
                                  R"( error {"error_code" = 65535, "error_description" = "invalid capture id"})");
        } else {
            const std::string n = std::to_string(c.answered);
            // Name and size are built from the id: for 2.9 the answer is id 2, size "100" and "1",
            // so 1001, and DSCK0102.JPG.
            EXPECT_EQ(Next(), "#" + std::to_string(id) + " ok {\"capture_id\" = " + n + ", \"isFolder\" = 0, \"option\" = 0, " +
                                  "\"size\" = 100" + std::to_string(c.answered - 1) + ", \"szFileName\" = \"DSCK010" + n +
                                  ".JPG\"}");
        }
    }
}

// The first request takes the image out of the requestable ones, so the second finds its id
// invalid even if the download thread has not finished yet.
TEST_F(ServiceTest, StartDownloadTwiceAnswersErrorTheSecondTimeAndCompletesOnce) {
    Start();
    auto item = CImageItemRef::Make();
    item->path = "/saved/a.RKV";
    const int32_t id = service->ImageManager().Add(item);
    Request(&S::StartDownloadRequest, 11, Params("capture_id", Value::num(id)));
    // Request waits for its handler to end, so the two run strictly one after the other and
    // request 11 is the one accepted.
    Request(&S::StartDownloadRequest, 12, Params("capture_id", Value::num(id)));
    std::vector<std::string> seen = {Next(), Next(), Next()};
    // The completion comes from another thread and may arrive before or after reply 12. Sorting
    // puts the event first, since "#0" sorts before "#1", and makes the comparison independent of
    // that.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{
                        Event("fileDownloadComplete", R"({"capture_id" = 1, "file_path" = "/saved/a.RKV"})"),
                        "#11 ok nil",
                        R"(#12 error {"error_code" = 65535, "error_description" = "invalid capture id"})"}));
    EXPECT_TRUE(Silent());
}

// ---- Shutdown request ----

namespace {
// Counts the shutdown answers. The count is atomic because a parked request is answered on the
// camera-event thread while the test thread reads it.
struct Callback {
    std::atomic<int> calls{0};
    static void call(void* c) { ++static_cast<Callback*>(c)->calls; }
};
}  // namespace

TEST_F(ServiceTest, ShutdownIsParkedUntilTheDownloadQueueDrains) {
    // Must come before Start: the hold is checked when the download thread enters its unbounded
    // wait, and a thread already past that check would not be stopped by it.
    clock.HoldDownloads(true);  // the download thread takes nothing until let go
    Start();
    Connect("S1");
    service->confirmCameraConnect();
    ASSERT_EQ(Next(), Event("deviceAdded", kDeviceS1));
    auto item = CImageItemRef::Make();
    item->path = "/saved/b.JPG";
    const int32_t id = service->ImageManager().Add(item);
    Request(&S::StartDownloadRequest, 21, Params("capture_id", Value::num(id)));
    ASSERT_EQ(Next(), "#21 ok nil");

    Callback cb;
    fake.ClearJournal();
    // With a download still queued the request is only noted: it returns without calling back, and
    // the camera is given up, so DeviceID empties at once.
    service->ShutdownRequest(&Callback::call, &cb);
    EXPECT_EQ(cb.calls.load(), 0);
    EXPECT_EQ(fake.Count("Enter 3"), 0u) << "the camera is left alone while parked";
    EXPECT_EQ(service->DeviceID(), "");
    // A pass is what answers a parked request, so this one shows that it does not do so while the
    // queue still holds the download.
    service->confirmCameraConnect();
    EXPECT_EQ(cb.calls.load(), 0);

    clock.HoldDownloads(false);
    // Reading the completion before the step makes sure that the download was reported by the time
    // the pass looks at the queue.
    EXPECT_EQ(Next(), Event("fileDownloadComplete", R"({"capture_id" = 1, "file_path" = "/saved/b.JPG"})"));
    ASSERT_TRUE(clock.Step());
    EXPECT_EQ(cb.calls.load(), 1);
    ASSERT_TRUE(clock.Step());
    EXPECT_EQ(cb.calls.load(), 1) << "called once";
}

// With nothing queued the request is carried out at once, under lock category 3: end the bulb
// exposure and fetch its image, stop live view, put the zoom back, then set the priority mode.
// Each case lists the exact calls in order.
TEST_F(ServiceTest, ShutdownRestoresTheCameraFirst) {
    struct Case {
        const char* what;
        std::function<void(fakecamera::Script&)> script;
        std::vector<std::string> calls;
    };
    // A step that fails does not end the sequence: where live view will not stop or the zoom
    // cannot be read, the priority mode is still set and the lock left. The zoom is changed only
    // after a successful read, so "zoom unreadable" has no ChangeLiveViewZoom although the script
    // says 2.
    const Case cases[] = {
        {"not connected", [](fakecamera::Script& s) { s.connected = false; }, {"Enter 3", "Leave 3"}},
        {"idle, zoom 1", [](fakecamera::Script&) {},
         {"Enter 3", "GetThroughImageZoom", "SetAppCameraPriorityMode 1 0 0", "Leave 3"}},
        {"bulb, extended release, live view, zoom 2",
         [](fakecamera::Script& s) {
             s.shootMode = 3;
             s.liveView = true;
             s.zoom = 2;
         },
         {"Enter 3", "SetShootMode 0", "ShootEx 3 10000 11", "ReadNewImage 0", "StopLiveView", "GetThroughImageZoom", "ChangeLiveViewZoom 1 10000",
          "RestoreAFSettings", "RestoreMFAssistMode", "SetAppCameraPriorityMode 1 0 0", "Leave 3"}},
        {"bulb, plain release, live view that will not stop",
         [](fakecamera::Script& s) {
             s.shootMode = 3;
             s.supportReleaseEx = false;
             s.liveView = true;
             s.stopLiveViewResult = -1;
         },
         {"Enter 3", "SetShootMode 0", "Shoot 12 10000 11", "ReadNewImage 0", "StopLiveView", "GetThroughImageZoom",
          "SetAppCameraPriorityMode 1 0 0", "Leave 3"}},
        {"zoom step skipped on Pell-1",
         [](fakecamera::Script& s) {
             s.pell1 = true;
             s.zoom = 2;
         },
         {"Enter 3", "SetAppCameraPriorityMode 1 0 0", "Leave 3"}},
        {"zoom unreadable",
         [](fakecamera::Script& s) {
             s.zoom = 2;
             s.zoomResult = -1;
         },
         {"Enter 3", "GetThroughImageZoom", "SetAppCameraPriorityMode 1 0 0", "Leave 3"}},
    };
    // One service takes the cases in turn, so a shutdown request must be answered anew each time,
    // not only the first time.
    Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fake.Edit([&](fakecamera::Script& s) {
            // Starts each case from a default script with a connected camera, so nothing of the
            // case before remains. The case's script comes last and may undo this, as "not
            // connected" does.
            s = fakecamera::Script{};
            std::memset(&s.condition, 0, sizeof s.condition);
            s.connected = true;
            c.script(s);
        });
        fake.ClearJournal();
        Callback cb;
        service->ShutdownRequest(&Callback::call, &cb);
        // Nothing is queued, so the callback has already run, on this thread's call, when
        // ShutdownRequest returns.
        EXPECT_EQ(cb.calls.load(), 1);
        std::vector<std::string> calls;
        for (const std::string& j : fake.Journal())
            // The reading thread's own calls (its lock and read period) run alongside.
            if (j != "Enter 1" && j != "Leave 1" && j != "GetDeviceInfo") calls.push_back(j);
        EXPECT_EQ(calls, c.calls);
    }
}

TEST_F(ServiceTest, SleepAndWakeReachTheCamera) {
    Start();
    service->receiveNotification(true);
    service->receiveNotification(false);
    EXPECT_EQ(fake.Count("ReceiveNotification sleep"), 1u);
    EXPECT_EQ(fake.Count("ReceiveNotification wake"), 1u);
}

// ---- The camera-event thread ----

TEST_F(ServiceTest, CameraEventPassesUnderCategorySixAtTheCamerasPeriod) {
    // The camera is there before the service starts, so the first pass already announces it.
    Connect("S1", "IP");
    Start();
    ASSERT_TRUE(clock.Step());
    EXPECT_EQ(Next(), Event("deviceAdded", kDeviceS1));
    Connect("S1", "USB");
    ASSERT_TRUE(clock.Step());
    ASSERT_TRUE(clock.Step());
    // Step returns after the next wait is recorded, so the list is settled. 600 is the wait before
    // the first pass, 500 follows the pass that found the network camera, and the two of 250
    // follow the passes after the change to USB. The clock records waits from 250 up, so these are
    // just included.
    EXPECT_EQ(clock.Waits(), (std::vector<int64_t>{600, 500, 250, 250}));
    // Keeps only the pass's own lock and its condition reads, as other threads write to the same
    // journal. The read must stand between "Enter 6" and "Leave 6", which shows that it was made
    // with the lock held.
    std::vector<std::string> pass;
    for (const std::string& j : fake.Journal())
        if (j == "Enter 6" || j == "Leave 6" || j.rfind("GetCameraCondition fresh", 0) == 0) pass.push_back(j);
    ASSERT_GE(pass.size(), 3u);
    EXPECT_EQ(pass[0], "Enter 6");
    EXPECT_EQ(pass[1], "GetCameraCondition fresh scheduled");
    EXPECT_EQ(pass[2], "Leave 6");
}
