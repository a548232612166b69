// The series over the fake session bundle on the stepping clock: the interval engine and its
// stop rules, time lapse, the sequential-shooting controller's settings, the focus range and
// both bracketing step algorithms, and whole bracketing series.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <future>
#include <thread>
#include <vector>

#include "controller_over_fake.h"
#include "kvcontrollers/KVTCtrlSequentialShooting.h"
#include "kvcontrollers/KVTCtrlTimelapse.h"
#include "kvcontrollers/KVTIntervalEventControl.h"
#include "kvcontrollers/KVTSeriesLink.h"
#include "kvmodel/KVCameraDependentModels.h"

namespace {

const kvmodel::ModelClass kSeriesModel = {.className = "Series",
                                          .base = &CKVCameraDependentVela4::kClass,
                                          .wholeWord = MODELCAP_PRIORITY_MODE | MODELCAP_CAMERA_CAP_LIST};

constexpr int64_t kAFS = 32769, kAFC = 32770;

// The stepping clock, whose stop-event waits can be gated: a gated wait lasts until the stop
// event is set, so a series stands between releases until the test stops it.
class GateClock : public StepClock {
public:
    std::atomic<bool> gated{false};
    bool WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, const std::function<bool()>& ready,
                 int64_t ms) override {
        // A wait of zero or less goes to the stepping clock even while gated. The gated branch
        // ignores ms and returns only when ready() holds, so a test that gates the clock must stop
        // or destroy its series, or the series' thread stays here.
        if (!gated.load() || ms <= 0) return StepClock::WaitFor(lock, cv, ready, ms);
        cv.wait(lock, ready);
        return true;
    }
};

// Progress codes as one text, runs of a code folded ("204x12"), and the clock at each 200.
struct Progress {
    std::mutex m;
    std::vector<int32_t> codes;
    std::vector<int64_t> beginMs;
    StepClock* clock = nullptr;
    std::function<void(int32_t)> also;
    static int64_t listener(int32_t code, void* ctx) {
        auto* self = static_cast<Progress*>(ctx);
        {
            std::lock_guard<std::mutex> g(self->m);
            self->codes.push_back(code);
            if (code == KVT_EVENTTYPE_INTERVAL_SHOOT_BEGIN && self->clock) self->beginMs.push_back(self->clock->nowMs());
        }
        // Called without the lock, on the thread that sent the code, so the hook may query or stop
        // the engine and may use text(). ended is set after it, so waitEnd() cannot return while
        // the hook for the last code still runs.
        if (self->also) self->also(code);
        std::lock_guard<std::mutex> g(self->m);
        if (code == KVT_EVENTTYPE_INTERVAL_COMPLETE || code == KVT_EVENTTYPE_INTERVAL_STOPPED) self->ended = true;
        self->cv.notify_all();
        return 0;
    }
    // The series sent its last code, or this one (a bound against a hang only).
    bool waitEnd() {
        std::unique_lock<std::mutex> lock(m);
        return cv.wait_for(lock, std::chrono::seconds(60), [this] { return ended; });
    }
    bool waitCode(int32_t code) {
        std::unique_lock<std::mutex> lock(m);
        return cv.wait_for(lock, std::chrono::seconds(60),
                           [&] { return std::find(codes.begin(), codes.end(), code) != codes.end(); });
    }
    std::condition_variable cv;
    bool ended = false;
    std::string text() {
        std::lock_guard<std::mutex> g(m);
        std::string s;
        for (size_t i = 0; i < codes.size();) {
            size_t j = i;
            while (j < codes.size() && codes[j] == codes[i]) ++j;
            s += (s.empty() ? "" : ",") + std::to_string(codes[i]);
            if (j - i > 1) s += "x" + std::to_string(j - i);
            i = j;
        }
        return s;
    }
};

// Runs its tests on a camera over the fake session, with the gate clock installed as the camera's
// clock. A test picks the camera with openCamera(), starts a series, waits for its last code or
// link call, and then compares the texts of codes and session calls.
class Series : public CameraOverFake {
protected:
    void SetUp() override {
        CameraOverFake::SetUp();
        CKVCamera::SetClock(&clock);
    }
    void TearDown() override {
        KVTSetSeriesLink({});
        if (camera) camera->RemoveEventCallback(1);
        CameraOverFake::TearDown();
    }
    // A session with the camera in this priority and focus mode; the snapshot holds both.
    void openCamera(int64_t priority, int64_t focusMode, int64_t zoom = 1, bool live = false, const char* product = "ZRM9A") {
        // The order matters: the model is chosen before the session starts, the fake's values are
        // in place before the poll copies them into the camera object's snapshot, and the journal
        // is cleared last so that it begins with the series' own calls.
        useModel(kSeriesModel);
        start();
        open(product, "1.00");
        fake->SetValues("IKorvLR::GetAppCameraPriorityMode", {priority});
        fake->SetValues("KLR_GetMediaRecord", {1});
        _CAMERA_CONDITION b{};
        std::snprintf(b.cameraName, sizeof b.cameraName, "KORVALUX %s", product);
        std::snprintf(b.apertureText, sizeof b.apertureText, "5.6");
        fake->SetBaseCondition(b);
        // The fake reports focus mode and zoom under 0x2202 and 0x3328, while the series writes
        // them under 0x2201 and 0x3327. A focus-mode write is therefore journaled without changing
        // what the fake reports afterwards.
        fake->SetPropValues(0x2202, {focusMode});
        fake->SetPropValues(0x3328, {zoom});
        fake->SetValues("IKorvLR::IsAppStartLiveView", {live ? 1 : 0});
        poll({"FocusMode", "MediaRecord"});
        owner.onReadNewImage([] { return 1; });
        fake->ClearJournal();
    }
    void poll(std::vector<std::string> names) {
        DeviceKeyMap l;
        l.AddKeys(names, false);
        camera->SetDeviceKeyMap(l);
        KVCAMERA_CONDITION c;
        ASSERT_EQ(camera->GetCameraCondition(c, false, false), 0);
    }
    // The session calls a series makes of interest, in order.
    std::string journal() {
        std::string s;
        auto arg = [](const fakekorvlr::Call& c, size_t i) { return c.args.size() > i ? std::to_string(c.args[i]) : ""; };
        for (const fakekorvlr::Call& c : fake->Journal()) {
            std::string n;
            if (c.name == "Shoot") n = "Shoot";
            else if (c.name == "IKorvLR::AppRelease") n = "Release " + arg(c, 0);
            else if (c.name == "IKorvLR::SetDummyShoot") n = "Dummy " + arg(c, 0);
            else if (c.name == "KLR_SetProp" && !c.args.empty() && c.args[0] == 0x2201) n = "FocusMode " + arg(c, 2);
            else if (c.name == "IKorvLR::SetAppCameraPriorityMode") n = "Priority " + arg(c, 0);
            else if (c.name == "IKorvLR::ReSetAppCameraPriorityMode") n = "ResetPriority";
            else if (c.name == "IKorvLR::SetAppStopLiveView") n = "StopLiveView";
            else if (c.name == "IKorvLR::SetAppLiveViewMode") n = "LiveViewMode " + arg(c, 0) + arg(c, 1);
            else if (c.name == "KLR_SetProp" && !c.args.empty() && c.args[0] == 0x3327) n = "Zoom " + arg(c, 2);
            else continue;
            // Folds repeated "Zoom 1" writes: with s ending in "Zoom 1" a second one is skipped,
            // so "StopLiveView,Zoom 1" stays as it is. After "Zoom 200" it would be kept, since
            // the last six characters differ.
            if (!s.empty() && n == "Zoom 1" && s.size() >= 6 && s.compare(s.size() - 6, 6, "Zoom 1") == 0) continue;
            s += (s.empty() ? "" : ",") + n;
        }
        return s;
    }

    GateClock clock;
    RecordingLiveview lv;
};

}  // namespace

// Runs one whole engine series per row on a fresh session. Settings changed ahead of the series
// must be written back after the last release, as with "FocusMode 32769" before and "FocusMode
// 32770" after.
TEST_F(Series, EngineRuns) {
    struct Row {
        const char* what;
        int64_t priority, focusMode, zoom;
        bool live;
        std::vector<std::pair<std::string, std::vector<fakekorvlr::Result>>> scripts;
        int32_t count;
        std::string codes;
        std::vector<int64_t> beginMs;
        int32_t taken;
        std::string journal;
    };
    // Between two releases N seconds apart 204 comes N + 2 times: 12 times at ten seconds here, 3
    // times at one second in EngineStops. After the last release it comes once, ahead of the
    // closing 203 or 205.
    const std::string run12 = "204,200,201,204x12,";
    // A release the session refuses with -5 still sends 201 and counts as taken, then 205 ends the
    // series although three were asked for. When the switch to computer priority fails there is no
    // release at all: 202 is followed directly by 205 and the count stays 0.
    const Row rows[] = {
        {"three shots ten seconds apart", 2, kAFS, 1, false, {}, 3,
         "202," + run12 + "200,201,204x12,200,201,204,203", {0, 10000, 20000}, 3,
         "Release 260,Release 260,Release 260"},
        {"AF-C set to AF-S around the series", 2, kAFC, 1, false, {}, 1, "202,204,200,201,204,203", {0}, 1,
         "FocusMode 32769,Release 260,FocusMode 32770"},
        {"a failing release ends the series", 2, kAFS, 1, false, {{"IKorvLR::AppRelease", {{-5}}}}, 3,
         "202,204,200,201,204,205", {0}, 1, "Release 260"},
        {"camera priority that does not switch", 1, kAFS, 1, false, {{"IKorvLR::SetAppCameraPriorityMode", {{-1}, {-1}}}},
         3, "202,205", {}, 0, "Priority 2"},
        {"camera priority switched for the series and put back", 1, kAFS, 1, false, {}, 1, "202,204,200,201,204,203",
         {0}, 1, "Priority 2,Release 260,ResetPriority"},
        {"zoomed live view stopped, zoom and live view put back", 2, kAFS, 200, true, {}, 1, "202,204,200,201,204,203",
         {0}, 1, "StopLiveView,Zoom 1,Release 260,Zoom 200,LiveViewMode 11"},
        {"zoom put back without live view", 2, kAFS, 300, false, {}, 1, "202,204,200,201,204,203", {0}, 1,
         "Zoom 1,Release 260,Zoom 300"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        restart();
        openCamera(r.priority, r.focusMode, r.zoom, r.live);
        // Scripted after openCamera(), so that the calls made while opening cannot use up the
        // results meant for the series.
        for (const auto& [call, results] : r.scripts) fake->Script(call, results);
        Progress p;
        p.clock = &clock;
        const int64_t t0 = clock.nowMs();
        {
            // Declared after p and ended before p is read: the engine's thread calls the listener
            // with p, so p has to outlive the engine, and beginMs is read below without its lock.
            CIntervalEventControl engine(camera.get());
            engine.AddListener(1, &Progress::listener, &p);
            engine.Start(0, 0, 10, r.count);
            ASSERT_TRUE(p.waitEnd());
            EXPECT_EQ(engine.GetTakenCount(), r.taken);
        }
        EXPECT_EQ(p.text(), r.codes);
        std::vector<int64_t> begins;
        // Integer division cuts each start to a whole second after t0, so a few milliseconds of
        // clock steps do not matter: 10003 becomes 10000.
        for (int64_t ms : p.beginMs) begins.push_back((ms - t0) / 1000 * 1000);
        EXPECT_EQ(begins, r.beginMs);
        EXPECT_EQ(journal(), r.journal);
    }
}

TEST_F(Series, EngineStops) {
    // Without a limit: a listener on the series' own thread asks for the stop, which ends the
    // series after the release in hand.
    openCamera(2, kAFS);
    {
        Progress p;
        CIntervalEventControl engine(camera.get());
        // Stop() here runs on the series' thread, so it can only ask for the end and not wait for
        // it. The count rises after SHOOT_DONE is sent: at the first one it is still 0, at the
        // second it is 1 and the stop is asked for, and with that release counted the total is 2.
        p.also = [&](int32_t code) {
            if (code == KVT_EVENTTYPE_INTERVAL_SHOOT_DONE && engine.GetTakenCount() == 1) engine.Stop();
        };
        engine.AddListener(1, &Progress::listener, &p);
        engine.Start(0, 0, 1, -1);
        ASSERT_TRUE(p.waitEnd());
        EXPECT_EQ(p.text(), "202,204,200,201,204x3,200,201,204,205");
        std::string shots;
        engine.GetShotCountString(shots);
        EXPECT_EQ(shots, "2");
    }
    // A stop while the release is held at the session: it waits for that release, and no other
    // follows.
    fake->ClearJournal();
    // With the gate on, the wait after the first release lasts until the stop, so the outcome is
    // one release whether Stop() sets its event before or after the barrier opens.
    clock.gated = true;
    fake->ArmBarrier("IKorvLR::AppRelease");
    {
        Progress p;
        CIntervalEventControl engine(camera.get());
        engine.AddListener(1, &Progress::listener, &p);
        engine.Start(0, 0, 10, -1);
        ASSERT_TRUE(fake->WaitAtBarrier("IKorvLR::AppRelease", 60000));
        // Stop() returns after the series has ended, and the series is held at the barrier, so it
        // needs a thread of its own while this one opens the barrier.
        std::thread stopper([&] { engine.Stop(); });
        fake->ReleaseBarrier("IKorvLR::AppRelease");
        stopper.join();
        EXPECT_FALSE(engine.IsRunning());
        EXPECT_EQ(p.text(), "202,204,200,201,204,205");
        EXPECT_EQ(engine.GetTakenCount(), 1);
    }
    EXPECT_EQ(journal(), "Release 260");
}

TEST_F(Series, RemainingTimeTexts) {
    // The largest non-zero unit decides where the text begins, and the smaller units follow even
    // when they are 0: 3725 is 3600 + 2 * 60 + 5, while 3600 keeps its "0 m 0 s". Zero seconds
    // still gives a text.
    const std::pair<int64_t, const char*> rows[] = {
        {3725, "1 h 2 m 5 s"}, {125, "2 m 5 s"}, {5, "5 s"}, {3600, "1 h 0 m 0 s"}, {60, "1 m 0 s"}, {0, "0 s"}};
    for (const auto& [seconds, text] : rows) EXPECT_EQ(CIntervalEventControl::RemainingTimeText(seconds), text) << seconds;
}

namespace {
// The camera-controls controller's side of the series, journaled.
struct LinkJournal {
    std::mutex m;
    std::vector<std::string> calls;
    std::condition_variable cv;
    void add(std::string s) {
        std::lock_guard<std::mutex> g(m);
        calls.push_back(std::move(s));
        cv.notify_all();
    }
    // Waits until this call was made (a bound against a hang only).
    bool waitFor(const std::string& call) {
        // Matches a whole entry, so "end" is not satisfied by "end cancel". It looks at the
        // entries since the last take(); one that take() has removed is waited for in vain.
        std::unique_lock<std::mutex> lock(m);
        return cv.wait_for(lock, std::chrono::seconds(60),
                           [&] { return std::find(calls.begin(), calls.end(), call) != calls.end(); });
    }
    std::string take() {
        std::lock_guard<std::mutex> g(m);
        std::string s;
        for (const std::string& c : calls) s += (s.empty() ? "" : ",") + c;
        calls.clear();
        return s;
    }
    void install() {
        // The first function hears which controller the release now goes to, null for none, and
        // notes its kind: 259 is the time lapse and 276 the sequential shooting. Both functions
        // hold this journal's address.
        KVTSetSeriesLink({[this](KVTController* c) { add(c ? "run " + std::to_string(c->GetKind()) : "run none"); },
                          [this](bool cancel) { add(cancel ? "end cancel" : "end"); }});
    }
    static int64_t pane(int32_t code, void* ctx) {
        static_cast<LinkJournal*>(ctx)->add("pane " + std::to_string(code));
        return 0;
    }
};
}  // namespace

TEST_F(Series, TimelapseSettings) {
    struct Row {
        const char* what;
        std::function<void(KVTCtrlTimelapse&)> ops;
        int32_t hour, min, sec;
        std::pair<int32_t, int32_t> minRange, secRange;
    };
    // Setters adjust one another, so the order of calls in a row counts. In the third row 0
    // seconds is accepted while the hour or minutes are non-zero, and the final SetMin(0) would
    // make the interval zero, so seconds become 1. Setting hour 0 over 0 minutes puts seconds at 1
    // even from 30, although 30 lies in the range.
    const Row rows[] = {
        {"defaults", [](KVTCtrlTimelapse&) {}, 0, 0, 10, {0, 59}, {1, 59}},
        {"24 hours forces 0 and 0", [](KVTCtrlTimelapse& t) { t.SetMin(5), t.SetSec(5), t.SetHour(24); }, 24, 0, 0,
         {0, 0}, {0, 0}},
        {"0 minutes with 0 seconds makes 1 second",
         [](KVTCtrlTimelapse& t) { t.SetHour(1), t.SetMin(3), t.SetSec(0), t.SetHour(0), t.SetSec(0), t.SetMin(0); },
         0, 0, 1, {0, 59}, {1, 59}},
        {"hour 0 over 0 minutes and 30 seconds makes 1 second",
         [](KVTCtrlTimelapse& t) { t.SetMin(0), t.SetSec(30), t.SetHour(0); }, 0, 0, 1, {0, 59}, {1, 59}},
        {"an hour offers 0 seconds", [](KVTCtrlTimelapse& t) { t.SetHour(1); }, 1, 0, 10, {0, 59}, {0, 59}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        KVTCtrlTimelapse* t = new KVTCtrlTimelapse();
        r.ops(*t);
        EXPECT_EQ(t->GetHour(), r.hour);
        EXPECT_EQ(t->GetMin(), r.min);
        EXPECT_EQ(t->GetSec(), r.sec);
        std::pair<int32_t, int32_t> mr, sr;
        t->GetMinRange(&mr.first, &mr.second);
        t->GetSecRange(&sr.first, &sr.second);
        EXPECT_EQ(mr, r.minRange);
        EXPECT_EQ(sr, r.secRange);
        EXPECT_EQ(t->GetSecNames().front(), r.secRange.first == 1 ? "01" : "00");
        t->Release();
    }
    KVTCtrlTimelapse* t = new KVTCtrlTimelapse();
    const std::vector<long> counts = t->GetCountValues();
    // 2 to 999 are 998 values, and -1 for no limit makes 999. Index 997 therefore holds 2 + 997 =
    // 999, just before the -1.
    ASSERT_EQ(counts.size(), 999u);
    EXPECT_EQ(counts.front(), 2);
    EXPECT_EQ(counts[997], 999);
    EXPECT_EQ(counts.back(), -1);
    EXPECT_EQ(t->GetCountNames().back(), "-1");
    EXPECT_EQ(t->GetHourNames().front(), " 0");
    EXPECT_EQ(t->GetHourNames().back(), "24");
    QSDK_DeviceInformation info{};
    EXPECT_FALSE(t->IsAvailable(1, info));
    EXPECT_TRUE(t->IsAvailable(2, info));
    t->Release();
}

TEST_F(Series, TimelapseRun) {
    openCamera(2, kAFS);
    LinkJournal link;
    link.install();
    // A completed series ends the shooting state before the pane hears the code.
    KVTCtrlTimelapse* t = new KVTCtrlTimelapse();
    t->SetTimeLapseCallBack(&LinkJournal::pane, &link);
    t->RegisterSeries(true);
    Progress p;
    t->GetEngine().AddListener(2, &Progress::listener, &p);
    t->SetTimeLapse(0, 0, 2, 2);
    ASSERT_TRUE(p.waitEnd());
    t->StopTimeLapse();
    std::string seen = link.take();
    EXPECT_EQ(seen.substr(0, 20), "run 259,pane 202,pan");
    // Adjacent entries: the end of shooting comes directly before the pane's 203, so a pane that
    // reacts to 203 finds the shooting state ended.
    EXPECT_NE(seen.find("end,pane 203"), std::string::npos) << seen;
    EXPECT_EQ(seen.find("pane 205"), std::string::npos) << seen;
    EXPECT_EQ(journal(), "Release 260,Release 260");
    // Destroyed in the middle of a series that has no limit: the destruction stops and joins it.
    clock.gated = true;
    Progress q;
    t->GetEngine().AddListener(2, &Progress::listener, &q);
    t->SetTimeLapse(0, 0, 10, -1);
    // Waiting for the first release to be done puts the destruction in the middle of the series:
    // the gate then keeps it from going on to a second release.
    ASSERT_TRUE(q.waitCode(KVT_EVENTTYPE_INTERVAL_SHOOT_DONE));
    t->Release();
    EXPECT_TRUE(q.waitEnd());
    EXPECT_EQ(link.take().substr(0, 8), "pane 202");
}

// The series callback belongs to the pane that set it: another pane's clear leaves it, its
// own clears it, waiting out a call to it in progress on the series' thread; a pane that
// clears it from inside its own call does not wait for itself.
TEST_F(Series, TimelapseCallbackClearedByItsOwnPaneOnly) {
    KVTCtrlTimelapse* t = new KVTCtrlTimelapse();
    t->RegisterSeries(true);
    struct Pane {
        KVTCtrlTimelapse* owner = nullptr;
        std::atomic<int> calls{0};
        bool block = false, clearInside = false;
        std::promise<void> inside, resume;
        std::shared_future<void> resumed = resume.get_future().share();
        static int64_t call(int32_t, void* context) {
            auto* p = static_cast<Pane*>(context);
            // Blocks in the first call only, since a promise can be set once. fetch_add returns
            // the count before this call, so 0 marks the first.
            if (p->calls.fetch_add(1) == 0 && p->block) {
                p->inside.set_value();
                p->resumed.wait();
            }
            if (p->clearInside) p->owner->ClearTimeLapseCallBack(p);
            return 0;
        }
    };
    // Sends a code through the engine on the calling thread without starting a series, so the test
    // chooses which thread plays the series' thread.
    auto tick = [&] { t->GetEngine().NotifyListeners(KVT_EVENTTYPE_INTERVAL_COUNTDOWN); };
    Pane a, b;
    t->SetTimeLapseCallBack(&Pane::call, &a);
    t->ClearTimeLapseCallBack(&b);
    tick();
    EXPECT_EQ(a.calls.load(), 1) << "another pane's clear leaves the callback";
    t->ClearTimeLapseCallBack(&a);
    tick();
    EXPECT_EQ(a.calls.load(), 1);

    // Cleared while the series' thread is inside the call.
    Pane slow;
    slow.block = true;
    t->SetTimeLapseCallBack(&Pane::call, &slow);
    std::thread series(tick);
    slow.inside.get_future().wait();
    std::atomic<bool> cleared{false};
    std::thread pane([&] {
        t->ClearTimeLapseCallBack(&slow);
        cleared = true;
    });
    // The pause gives the clearing thread time to return too early. If that thread has not run
    // yet, cleared is false as well, so a slow machine cannot fail the check.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(cleared.load()) << "the clear waits for the call in progress";
    slow.resume.set_value();
    pane.join();
    series.join();
    tick();
    EXPECT_EQ(slow.calls.load(), 1) << "a later code reaches nothing";

    // From inside its own call.
    Pane self;
    self.owner = t;
    self.clearInside = true;
    t->SetTimeLapseCallBack(&Pane::call, &self);
    // The clear runs inside the call on this thread; if it waited for calls in progress it would
    // wait for itself and the join would hang. The second tick, on the test's thread, finds
    // nothing registered, so the count stays 1.
    std::thread once(tick);
    once.join();
    tick();
    EXPECT_EQ(self.calls.load(), 1);
    t->RegisterSeries(false);
    t->Release();
}

namespace {
// The steps as text: "shutter/aperture" each, "-" before a step without a release.
std::string stepsText(const std::vector<KVTExposureStep>& steps) {
    std::string s;
    for (const KVTExposureStep& x : steps) {
        // A step marked "-" makes no release of its own: either it is the centre already taken, or
        // neither value differs from the step before. "-10/5" thus still shows the values that
        // step would hold.
        const bool shot = !x.centreSkipped && (x.shutterChanged || x.apertureChanged);
        s += (s.empty() ? "" : " ") + std::string(shot ? "" : "-") + std::to_string(x.shutter) + "/" + std::to_string(x.aperture);
    }
    return s;
}
}  // namespace

TEST_F(Series, ExposureSteps) {
    struct Row {
        const char* what;
        int order, step, count;
        long s0, sFirst, sLast, a0, aFirst, aLast, aeMode;
        std::string steps;
        std::vector<long> offsets;
        int total;
    };
    // A step of 1/3, 1/2 or 1 EV moves 1, 2 or 3 places in the list, so order 0 at 1 EV gives 10 -
    // 3 = 7 and 10 + 3 = 13. In S the aperture starts at 1: offsets -2 and -1 both end at 0, and
    // the second changes nothing, leaving 4 shots. In P shutter 38 + 3 passes 40 by one place, and
    // that place goes to the aperture, 5 + 1 = 6.
    const Row rows[] = {
        {"order 1, 1/3 EV, M", 1, 0, 3, 10, 0, 40, 5, 0, 10, 1, "9/5 10/5 11/5", {-1, 0, 1}, 3},
        {"order 0, 1 EV, A: the centre first, its pass skipped", 0, 2, 3, 10, 0, 40, 5, 0, 10, 3, "7/5 -10/5 13/5", {-3, 0, 3}, 3},
        {"order 2, 1/2 EV runs high to low", 2, 1, 5, 10, 0, 40, 5, 0, 10, 1, "14/5 12/5 10/5 8/5 6/5", {4, 2, 0, -2, -4}, 5},
        {"S steps the aperture, limited, the unchanged step skipped", 1, 0, 5, 10, 0, 40, 1, 0, 10, 4,
         "10/0 -10/0 10/1 10/2 10/3", {-2, -1, 0, 1, 2}, 4},
        {"P carries past the shutter range into the aperture", 1, 2, 3, 38, 0, 40, 5, 0, 10, 6, "35/5 38/5 40/6", {-3, 0, 3}, 3},
        {"AE mode 2 changes nothing", 1, 0, 3, 10, 0, 40, 5, 0, 10, 2, "-10/5 -10/5 -10/5", {-1, 0, 1}, 0},
        {"AE mode 5 in order 0: the centre shot only", 0, 0, 3, 10, 0, 40, 5, 0, 10, 5, "-10/5 -10/5 -10/5", {-1, 0, 1}, 1},
        {"no shots", 1, 0, 0, 10, 0, 40, 5, 0, 10, 1, "", {}, 0},
    };
    KVTCtrlSequentialShooting* seq = new KVTCtrlSequentialShooting();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const std::vector<KVTExposureStep> steps =
            KVTExposureBracketSteps(r.order, r.step, r.count, r.s0, r.sFirst, r.sLast, r.a0, r.aFirst, r.aLast, r.aeMode);
        EXPECT_EQ(stepsText(steps), r.steps);
        std::vector<long> offsets;
        for (const KVTExposureStep& s : steps) offsets.push_back(s.offset);
        EXPECT_EQ(offsets, r.offsets);
        // The controller must count as many shots as the list gives. In order 0 the centre counts
        // although its later pass is skipped, so AE mode 5 totals 1 with every step marked "-".
        seq->SetExposureBKTShootOrder(r.order);
        seq->SetExposureBKTShootStep(r.step);
        seq->SetExposureBKTShootCnt(r.count);
        EXPECT_EQ(seq->CountExposureBKTShots(r.s0, r.sFirst, r.sLast, r.a0, r.aFirst, r.aLast, r.aeMode), r.total);
    }
    seq->Release();
}

TEST_F(Series, NearestValueIndex) {
    auto longValue = [](int64_t v) {
        DevicePropValue d;
        d.AssignLong(v);
        return d;
    };
    struct Row {
        const char* what;
        DevicePropValue value;
        std::vector<int64_t> values;
        long want;
    };
    DevicePropValue text;
    text.SetString("10");
    // On a tie the larger value wins, so 25 takes 30, and among equal values the first index wins:
    // 12 is 2 away from both 10s, and index 1 is returned. From 0, INT64_MIN is 2^63 away, which
    // does not fit a signed 64-bit number, and INT64_MAX is one nearer. An empty list and a text
    // value give 0, so index 0 alone does not prove a match.
    const Row rows[] = {
        {"equal", longValue(20), {10, 20, 30}, 1},
        {"nearer below", longValue(24), {10, 20, 30}, 1},
        {"nearer above", longValue(26), {10, 20, 30}, 2},
        {"a tie takes the larger", longValue(25), {10, 20, 30}, 2},
        {"below every value", longValue(5), {10, 20, 30}, 0},
        {"above every value", longValue(50), {10, 20, 30}, 2},
        {"unsorted, the first of equals", longValue(12), {30, 10, 20, 10}, 1},
        {"far apart", longValue(0), {INT64_MIN, INT64_MAX}, 1},
        {"empty list", longValue(5), {}, 0},
        {"not a number", text, {10, 20}, 0},
    };
    for (const Row& r : rows) EXPECT_EQ(KVTCtrlSequentialShooting::FindNearestValueIndex(r.value, r.values), r.want) << r.what;
}

TEST_F(Series, FocusRangeFigures) {
    struct Row {
        const char* what;
        KVTFocusRange r;
        bool isRange;
        int64_t low, span;
    };
    // The third value widens the range beyond the first position and the fourth beyond the second,
    // whichever of the two is lower: 200 - 30 = 170 with 1000 above it, but 200 - 50 = 150 when
    // the positions are swapped. The span is 800 + 50 + 30 = 880 both ways. LowEnd() and Span()
    // keep giving 64-bit figures where IsRange() says no.
    const Row rows[] = {
        {"the worked example", {1000, 200, 50, 30, 10}, true, 170, 880},
        {"A below B", {200, 1000, 50, 30, 10}, true, 150, 880},
        {"no step", {1000, 200, 50, 30, 0}, false, 170, 880},
        {"no width", {500, 500, 0, 0, 10}, false, 500, 0},
        {"beyond 32 bits", {int64_t(1) << 40, 0, 0, 0, 1}, false, 0, int64_t(1) << 40},
        {"an upper end beyond 32 bits", {INT32_MAX, 0, 10, 0, 1}, false, 0, int64_t(INT32_MAX) + 10},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(r.r.IsRange(), r.isRange);
        EXPECT_EQ(r.r.LowEnd(), r.low);
        EXPECT_EQ(r.r.Span(), r.span);
    }
    // One step of 10 either side of position 610 gives 600 to 620, and the count is that distance
    // divided by the step, 20 / 10 = 2.
    const KVTFocusSeriesRange s = KVTComputeFocusSeriesRange({1000, 200, 50, 30, 10}, 610, 610);
    EXPECT_EQ(s.start, 600);
    EXPECT_EQ(s.end, 620);
    EXPECT_EQ(s.count, 2);
}

TEST_F(Series, SequentialSettingsAndRegistration) {
    openCamera(1, 1);
    fake->Script("IKorvLR::SetAppCameraPriorityMode", {{-1}, {-1}});
    LinkJournal link;
    link.install();
    KVTCtrlSequentialShooting* seq = new KVTCtrlSequentialShooting();
    struct Row {
        int step;
        std::vector<long> counts;
        std::string stepText;
        int first, last, result;
    };
    std::vector<long> step0;
    for (long n = 3; n <= 31; n += 2) step0.push_back(n);
    const Row rows[] = {
        {0, step0, "1/3EV", 3, 31, 0},
        {1, {3, 5, 7, 9, 11, 13, 15, 17, 19, 21}, "1/2EV", 3, 21, 10},
        {2, {3, 5, 7, 9, 11}, "1EV", 3, 11, 20},
        {5, {}, "", 0, 0, 5},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.step);
        // Set again for each row so that the reset to 3 can be seen: 5 is valid for steps 0 to 2,
        // and the step change still drops it.
        seq->SetExposureBKTShootCnt(5);
        seq->SetExposureBKTShootStep(r.step);
        EXPECT_EQ(seq->GetExposureBKTShootCnt(), 3);  // even where 5 is still offered
        EXPECT_EQ(seq->GetExposureBKTShootCntValues(), r.counts);
        EXPECT_EQ(seq->GetExposureBKTShootCntNames().size(), r.counts.size());
        EXPECT_EQ(seq->GetExposureBKTShootStepString(), r.stepText);
        int first = -1, last = -1;
        EXPECT_EQ(seq->GetExposureBKTShootCntRange(&first, &last), r.result);
        EXPECT_EQ(std::make_pair(first, last), std::make_pair(r.first, r.last));
    }
    EXPECT_EQ(seq->GetExposureBKTShootOrderValues(), (std::vector<long>{0, 1, 2}));
    EXPECT_EQ(seq->GetExposureBKTShootOrderNames().back(), "EXPOSUREBKT_ORDER_0_REVERSE");
    seq->SetExposureBKTShootOrder(7);
    EXPECT_EQ(seq->GetExposureBKTShootOrderString(), "");

    // Bracketing wins over time lapse; without it the release goes to the time-lapse controller.
    const std::pair<std::function<void()>, const char*> switches[] = {
        {[&] { seq->SetExposureBKTOn(true); }, "run 276"},
        {[&] { seq->SetTimeLapseOn(true); }, "run 276"},
        {[&] { seq->SetExposureBKTOn(false); }, "run 259"},
        {[&] { seq->SetTimeLapseOn(false); }, "run none"},
    };
    // Empties what was logged so far. The switches then build on one another: time lapse turned on
    // while bracketing is on leaves 276 in charge, and it takes over with 259 once bracketing is
    // off.
    link.take();
    for (const auto& [change, want] : switches) {
        change();
        EXPECT_EQ(link.take(), want);
    }
    // A second start while the first series runs (held in its priority switch) finds it running:
    // one series (without a camera in computer priority it ends at once and ends the shooting
    // state once).
    fake->ArmBarrier("IKorvLR::SetAppCameraPriorityMode");
    seq->StartBKTShoot();
    ASSERT_TRUE(fake->WaitAtBarrier("IKorvLR::SetAppCameraPriorityMode", 60000));
    seq->StartBKTShoot();
    fake->ReleaseBarrier("IKorvLR::SetAppCameraPriorityMode");
    // Releasing the controller waits out the series, so the journal is complete when it is read. A
    // second series would have added a second "end".
    seq->Release();
    EXPECT_EQ(link.take(), "end,run none");
}

TEST_F(Series, FocusBracketingRange) {
    struct Row {
        const char* what;
        const char* product;
        int64_t priority;
        std::vector<int64_t> range;  // A, B, C, E, S
        bool on;
        int start, end, count, slider1;
    };
    const int unset = KVTCtrlSequentialShooting::kEndPointUnset;
    // Unset sliders stand in the middle, at 2048 of 4096. With a low end of 170 and a span of 880
    // that is 170 + 440 = 610, and one step of 10 either side gives 600 to 620. A range that
    // cannot be used turns the request down: IsFocusBKTOn() stays false and the figures stay at
    // zero or unset.
    const Row rows[] = {
        {"the worked example", "ZRM9A", 2, {1000, 200, 50, 30, 10}, true, 600, 620, 2, 2048},
        {"no step", "ZRM9A", 2, {1000, 200, 50, 30, 0}, false, 0, 0, 0, unset},
        {"no width", "ZRM9A", 2, {500, 500, 0, 0, 10}, false, 0, 0, 0, unset},
        {"beyond 32 bits", "ZRM9A", 2, {int64_t(1) << 40, 0, 0, 0, 10}, false, 0, 0, 0, unset},
        {"camera priority reads nothing", "ZRM9A", 1, {1000, 200, 50, 30, 10}, false, 0, 0, 0, unset},
        {"the Pell-1 model", "Pell-1", 2, {1000, 200, 50, 30, 10}, false, 0, 0, 0, unset},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        restart();
        openCamera(r.priority, 1, 1, false, r.product);
        if (r.priority == 1) fake->Script("IKorvLR::SetAppCameraPriorityMode", {{-1}, {-1}});
        std::vector<int64_t> cap = {64, 64, 65536};
        cap.insert(cap.end(), r.range.begin(), r.range.end());
        cap.push_back(0);
        fake->SetValues("KLR_CapProp 0x2259", cap);
        poll({"FocusMode", "MediaRecord", "FocusPos"});  // the range is read for a polled name only
        SeenCodes events;
        camera->AddEventCallback(1, &SeenCodes::event, &events);
        KVTCtrlSequentialShooting* seq = new KVTCtrlSequentialShooting();
        seq->SetFocusBKTOn(true, true);
        EXPECT_EQ(seq->IsFocusBKTOn(), r.on);
        EXPECT_EQ(seq->GetFocusBKTStartPosition(), r.start);
        EXPECT_EQ(seq->GetFocusBKTEndPosition(), r.end);
        EXPECT_EQ(seq->GetFocusBKTShootCnt(), r.count);
        EXPECT_EQ(seq->GetFocusBKTEndPoint1(), r.slider1);
        EXPECT_EQ(seq->GetFocusBKTEndPoint2(), r.slider1);
        EXPECT_EQ(seq->FocusSliderToPosition(0), r.on ? 170 : unset);
        EXPECT_EQ(seq->FocusSliderToPosition(4096), r.on ? 1050 : unset);
        camera->RemoveEventCallback(1);
        const std::string seen = events.take();
        EXPECT_EQ(seen.find("105") != std::string::npos, std::string(r.product) != "Pell-1") << seen;
        if (r.on) {
            // End points from the sliders: the series runs one step beyond each, within the lens.
            seq->SetFocusBKTEndPoint(1, 0);
            // One step below 170 would be 160, which lies outside the lens, so the start stays at
            // 170 and the count is (620 - 170) / 10 = 45. With the second slider at 4096 the end
            // is held at 1050 in the same way, giving 88.
            EXPECT_EQ(std::make_pair(seq->GetFocusBKTStartPosition(), seq->GetFocusBKTEndPosition()), std::make_pair(170, 620));
            EXPECT_EQ(seq->GetFocusBKTShootCnt(), 45);
            EXPECT_EQ(seq->GetFocusBKTEndPoint1(), 0);
            seq->SetFocusBKTEndPoint(2, 4096);
            EXPECT_EQ(std::make_pair(seq->GetFocusBKTStartPosition(), seq->GetFocusBKTEndPosition()), std::make_pair(170, 1050));
            EXPECT_EQ(seq->GetFocusBKTShootCnt(), 88);
            EXPECT_EQ(seq->GetFocusBKTEndPoint2(), 4096);
            // A user count below the computed one holds; one at or above it gives way.
            const std::pair<int, int> counts[] = {{10, 10}, {88, 88}, {100, 88}, {0, 0}};
            for (const auto& [set, want] : counts) EXPECT_EQ(seq->SetFocusBKTShootCnt(set), want) << set;
            EXPECT_EQ(seq->GetFocusBKTShootCnt(), 88);  // 0 is no user count
            // Off puts everything back.
            seq->SetFocusBKTOn(false, false);
            EXPECT_EQ(seq->GetFocusBKTEndPoint1(), unset);
            EXPECT_EQ(seq->GetFocusBKTShootCnt(), 0);
        }
        // Point 1 is being selected when number 3 comes, which is neither end point; afterwards
        // none counts as being selected.
        seq->SetFocusBKTEndPoint1Selecting(true);
        seq->SelectFocusBKTEndPoint(3, true);
        EXPECT_FALSE(seq->IsFocusBKTEndPointSelecting());
        seq->Release();
    }
}

namespace {
// The session calls of a bracketing series: writes by name, releases by code.
std::string seriesJournal(const std::vector<fakekorvlr::Call>& journal) {
    std::string s;
    auto arg = [](const fakekorvlr::Call& c, size_t i) { return c.args.size() > i ? std::to_string(c.args[i]) : ""; };
    const std::pair<const char*, const char*> setters[] = {{"KLR_SetShutterSpeed", "SS"}, {"KLR_SetAperture", "AV"},
                                                           {"KLR_SetAEMode", "AE"},       {"KLR_SetDynamicRange", "DR"},
                                                           {"KLR_SetExposureBias", "EB"}, {"KLR_SetSensitivity", "ISO"}};
    for (const fakekorvlr::Call& c : journal) {
        std::string n;
        for (const auto& [call, tag] : setters)
            if (c.name == call) n = std::string(tag) + " " + arg(c, 0);
        if (c.name == "IKorvLR::AppRelease") n = "Release " + arg(c, 0);
        else if (c.name == "IKorvLR::SetDummyShoot" && arg(c, 0) == "1") n = "Dummy";
        else if (c.name == "KLR_SetProp" && !c.args.empty() && c.args[0] == 0x2201) n = "FM " + arg(c, 2);
        else if (c.name == "KLR_SetProp" && !c.args.empty() && c.args[0] == 0x2207) n = "FP " + arg(c, 2);
        // Unlike Series::journal() this folds nothing, so a value written twice in a row shows
        // twice. A SetDummyShoot with another argument than 1 leaves n empty and is left out.
        if (!n.empty()) s += (s.empty() ? "" : ",") + n;
    }
    return s;
}
}  // namespace

TEST_F(Series, CombinedBracketingSeries) {
    openCamera(2, kAFC);
    fake->SetValues("KLR_GetAEMode", {3});
    fake->SetValues("KLR_GetDynamicRange", {65535});
    _CAMERA_CONDITION b{};
    std::snprintf(b.cameraName, sizeof b.cameraName, "KORVALUX ZRM9A");
    std::snprintf(b.apertureText, sizeof b.apertureText, "5.6");
    b.shutterSpeed = 40, b.aperture = 560, b.sensitivity = 400, b.exposureBias = 3;
    fake->SetBaseCondition(b);
    fake->SetList("KLR_CapShutterSpeed", {10, 20, 30, 40, 50, 60, -1});
    fake->SetList("KLR_CapAperture", {280, 400, 560, 800});
    fake->SetValues("KLR_CapProp 0x2259", {64, 64, 65536, 1000, 200, 50, 30, 10, 0});
    poll({"AEMode", "DynamicRange", "FocusMode", "Sensitivity", "ExposureBias", "ShutterSpeed", "Aperture", "FocusPos",
          "MediaRecord"});
    LinkJournal link;
    link.install();
    KVTCtrlSequentialShooting* seq = new KVTCtrlSequentialShooting();
    seq->SetExposureBKTOn(true);
    seq->SetExposureBKTShootOrder(0);
    seq->SetExposureBKTShootStep(0);
    seq->SetFocusBKTOn(true, false);
    seq->SetFocusBKTEndPoint(1, 0);
    seq->SetFocusBKTEndPoint(2, 4096);
    ASSERT_EQ(seq->SetFocusBKTShootCnt(4), 4);
    // Focus and exposure fixed (AF-S, the focus release, manual focus and exposure at the
    // camera's values), then per exposure step its shutter write and a focus series of 4 from
    // 170 to 1049; the centre first, its pass only set. The fake keeps reporting AF-C, which the
    // camera object's range read puts back ("FM 1,FM 32770").
    const std::string prep = "FM 32769,DR 100,Release 37120,FM 1,EB 0,AE 1,SS 40,AV 560,FM 1,FM 32770,";
    // Four positions across 880 lie 880 / 3 = 293 apart after cutting the fraction: 170, 463, 756,
    // 1049. The last falls one short of the upper end at 1050.
    const std::string focus = "EB 0,FM 1,FP 170,Release 260,FP 463,Release 260,FP 756,Release 260,FP 1049,Release 260,";
    const std::string restore = "AE 3,DR 65535,SS 40,AV 560,EB 3,FM 32770,FM 32770";
    struct Row {
        const char* what;
        bool stopAtFirstRelease;
        int counter, total;
        std::string journal;
    };
    // With order 0 the centre 40 is shot first, then its list neighbours 30 and 50; "SS 40"
    // between them is the centre's pass, set without a release. Three steps of four give 12. The
    // stopped series keeps its total of 12, counts 1, and still puts the settings back.
    const Row rows[] = {
        {"three exposure steps of four focus steps", false, 12, 12, prep + focus + "SS 30," + focus + "SS 40,SS 50," + focus + restore},
        {"in manual focus, a stop during a focus step ends the whole series", true, 1, 12,
         "DR 100,EB 0,AE 1,SS 40,AV 560,EB 0,FP 170,Release 260,AE 3,DR 65535,SS 40,AV 560,EB 3,FM 1"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        fake->ClearJournal();
        // Removes the "end" of the row before, which waitFor("end") would otherwise find at once.
        link.take();
        if (r.stopAtFirstRelease) {
            // Manual focus: no focus release ahead of the series, the first release is a step's.
            fake->SetPropValues(0x2202, {1});
            poll({"AEMode", "DynamicRange", "FocusMode", "Sensitivity", "ExposureBias", "ShutterSpeed", "Aperture",
                  "FocusPos", "MediaRecord"});
            fake->ClearJournal();
            fake->ArmBarrier("IKorvLR::AppRelease");
        }
        seq->StartBKTShoot();
        if (r.stopAtFirstRelease) {
            ASSERT_TRUE(fake->WaitAtBarrier("IKorvLR::AppRelease", 60000));
            // StopBKTShoot() returns without waiting for the series: the release is still held and
            // this same thread opens the barrier next. The release in hand completes and counts,
            // hence a counter of 1.
            seq->StopBKTShoot();
            fake->ReleaseBarrier("IKorvLR::AppRelease");
        }
        ASSERT_TRUE(link.waitFor("end"));
        EXPECT_EQ(seq->GetShotCounter(), r.counter);
        EXPECT_EQ(seq->GetShotTotal(), r.total);
        EXPECT_EQ(seriesJournal(fake->Journal()), r.journal);
    }
    seq->Release();
}

namespace {
// The controller's allowed-value cache, seen from a test.
class SeqProbe : public KVTCtrlSequentialShooting {
public:
    // Plants an entry that no setting uses; a refresh of the cache drops it, so marked() tells
    // afterwards whether one took place. Both go through WithDescs because the series' thread is
    // running at the time.
    void mark() {
        WithDescs([&] { m_DescCache["Marker"] = new DeviceCapInfo(); });
    }
    bool marked() {
        return WithDescs([&] { return m_DescCache.find("Marker") != m_DescCache.end(); });
    }
};
int64_t viewSeen(uint64_t code, void* ctx, uint64_t, uint64_t) {
    static_cast<LinkJournal*>(ctx)->add("view " + std::to_string(code));
    return 0;
}
}  // namespace

TEST_F(Series, UpdateDuringASeries) {
    // Event 101 during an exposure series leaves the caches as the series fixed them, and still
    // reaches the view; during a focus-only series it refreshes them.
    openCamera(2, 1);
    fake->SetValues("KLR_GetAEMode", {1});
    fake->SetList("KLR_CapShutterSpeed", {10, 20, 30});
    fake->SetList("KLR_CapAperture", {280, 400});
    fake->SetValues("KLR_CapProp 0x2259", {64, 64, 65536, 1000, 200, 50, 30, 10, 0});
    poll({"AEMode", "FocusMode", "ShutterSpeed", "Aperture", "FocusPos", "MediaRecord"});
    LinkJournal link;
    link.install();
    const std::pair<bool, bool> rows[] = {{true, false}, {false, true}};  // exposure series, caches refreshed
    for (const auto& [exposure, refreshed] : rows) {
        SCOPED_TRACE(exposure ? "exposure" : "focus only");
        SeqProbe* seq = new SeqProbe();
        seq->RegisterCallBack(&viewSeen, &link);
        seq->SetExposureBKTOn(exposure);
        seq->SetFocusBKTOn(!exposure, false);
        link.take();
        fake->ArmBarrier("IKorvLR::AppRelease");
        seq->StartBKTShoot();
        ASSERT_TRUE(fake->WaitAtBarrier("IKorvLR::AppRelease", 60000));
        seq->mark();
        seq->NotifyEvent(101, 0);
        EXPECT_EQ(seq->marked(), !refreshed);
        seq->StopBKTShoot();
        fake->ReleaseBarrier("IKorvLR::AppRelease");
        ASSERT_TRUE(link.waitFor("end"));
        EXPECT_NE(link.take().find("view 101"), std::string::npos);
        seq->RegisterCallBack(nullptr, nullptr);
        seq->Release();
    }
}

TEST_F(Series, RestoredSettingsInRange) {
    // A hand-edited settings file: values no setter makes come back within the ranges.
    static std::string s_folder;
    // The folder source is a lambda without captures, so it reaches the scratch folder through the
    // static string, which is assigned again on each run of the test.
    s_folder = scratch.path();
    PropertyRegister::SetFolderSource([](std::string& settings, std::string& older) {
        settings = s_folder;
        older = s_folder + "/older";
        return true;
    });
    LinkJournal link;
    link.install();
    {
        KVTCtrlSequentialShooting* seq = new KVTCtrlSequentialShooting();
        seq->SetExposureBKTOn(true);
        seq->SetExposureBKTShootOrder(7);
        seq->SetExposureBKTShootStep(-2);
        // Set after the step, because a change of step resets the count to 3. 8 is even and thus
        // not among the offered counts, which makes the restore fall back to 3.
        seq->SetExposureBKTShootCnt(8);
        seq->GetTimelapse()->SetHour(30);
        seq->GetTimelapse()->SetMin(75);
        seq->GetTimelapse()->SetCount(5000);
        seq->SaveProperty();
        seq->Release();
    }
    KVTCtrlSequentialShooting* seq = new KVTCtrlSequentialShooting();
    link.take();
    seq->RestoreProperty();
    EXPECT_TRUE(seq->IsExposureBKTOn());
    EXPECT_NE(link.take().find("run 276"), std::string::npos);
    EXPECT_EQ(seq->GetExposureBKTShootOrder(), 0);
    EXPECT_EQ(seq->GetExposureBKTShootStep(), 0);
    EXPECT_EQ(seq->GetExposureBKTShootCnt(), 3);
    KVTCtrlTimelapse* t = seq->GetTimelapse();
    // Hour 30 is cut to 24, which forces minutes and seconds to 0 and so overrides the 75; count
    // 5000 is cut to 999, the largest finite one offered.
    EXPECT_EQ(std::make_tuple(t->GetHour(), t->GetMin(), t->GetSec(), t->GetCount()), std::make_tuple(24, 0, 0, 999));
    seq->Release();
    PropertyRegister::SetFolderSource(nullptr);
}
