// The sequential shooting pane over the fake session bundle with the real sequential-shooting
// controller and its time-lapse controller, offscreen: the pop-ups the controllers offer, the
// mutual exclusion of the three kinds, the shot-count field, the droppers, the enabling by the
// release, movie mode and the Pell-1, and the interval engine calling the pane from its thread
// (also while the pane goes).
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kvcontrollers/KVTSeriesLink.h"
#include "kvpanes/SettingListValueSequentialShooting.h"
#include "kvpanes/SettingPaneLook.h"
#include "pane_over_fake.h"

namespace {

using Pane = SettingListValueSequentialShooting;
using namespace fieldinput;

const kvmodel::ModelClass kSeqModel = {.className = "SeqPane",
                                       .base = &CKVCameraDependentVela4::kClass,
                                       .wholeWord = MODELCAP_PRIORITY_MODE | MODELCAP_CAMERA_CAP_LIST};

std::vector<int64_t> tags(kvui::PopUpButton* p) {
    std::vector<int64_t> t;
    for (kvui::MenuItem* i : p->menu()->itemArray()) t.push_back(i->tag());
    return t;
}
std::vector<int64_t> range(int64_t from, int64_t to, int64_t step = 1) {
    std::vector<int64_t> v;
    for (int64_t i = from; i <= to; i += step) v.push_back(i);
    return v;
}
bool greyed(kvui::TextField* f) {
    const QColor c = f->nativeWidget()->palette().color(QPalette::Active, QPalette::Text);
    const kvui::Color d = settingpane::kDisabledText;
    return c.red() == d.r && c.green() == d.g && c.blue() == d.b;
}
void pick(kvui::PopUpButton* p, int64_t tag) {
    ASSERT_TRUE(p->selectItemWithTag(tag)) << "no item " << tag;
    p->sendAction();
}
void click(kvui::Button* b) {
    b->setState(b->state() == 1 ? 0 : 1);
    b->sendAction();
}

class SeqPane : public PaneOverFake {
protected:
    void TearDown() override {
        PaneOverFake::TearDown();
        KVTSetSeriesLink({});
    }
    // A session in computer priority with a focus range (1000, 200, 50, 30, 10: positions 170 to
    // 1050), the controller and the pane bound.
    void open(const char* product = "ZRM9A") {
        if (camera) reopen();
        openModel(kSeqModel, product);
        fake->SetValues("IKorvLR::GetAppCameraPriorityMode", {2});
        fake->SetValues("KLR_CapProp 0x2259", {64, 64, 65536, 1000, 200, 50, 30, 10, 0});
        fake->SetValues("KLR_GetReleaseStatus", {0});
        poll({"FocusMode", "FocusPos", "ReleaseStatus"});
        ctrl = make<KVTCtrlSequentialShooting>();
        pane = place(new Pane());
        pane->initializeProperty(ctrl);
    }
    // Focus bracketing on through its check box, the pane back from the write.
    void focusOn() {
        click(pane->chkBtnFocusBKT());
        ASSERT_TRUE(until([&] { return ctrl->IsFocusBKTOn() && pane->sldFocusBKT_EndPoint1()->isEnabled(); }));
    }
    KVTCtrlTimelapse* lapse() const { return ctrl->GetTimelapse(); }
    // Every control of the three groups, enabled or not, and the labels in the same look.
    std::vector<kvui::Control*> controls() const {
        return {pane->chkBtnExposureBKT(),         pane->popBtnExposureBKT_ShootingOrder(),
                pane->popBtnExposureBKT_BlacketingStep(), pane->popBtnExposureBKT_NumberOfShoots(),
                pane->chkBtnFocusBKT(),            pane->sldFocusBKT_EndPoint1(),
                pane->sldFocusBKT_EndPoint2(),     pane->btnFocusBKT_Dropper1(),
                pane->btnFocusBKT_Dropper2(),      pane->txtFocusBKT_NumberOfShoots(),
                pane->radioBtnTimeLapse(),         pane->popBtnTimeLapse_H(),
                pane->popBtnTimeLapse_M(),         pane->popBtnTimeLapse_S(),
                pane->popBtnTimeLapse_NumberOfShoots()};
    }
    std::string enabledOnes() const {
        std::string s;
        for (kvui::Control* c : controls()) s += c->isEnabled() ? '1' : '0';
        return s;
    }

    KVTCtrlSequentialShooting* ctrl = nullptr;
    Pane* pane = nullptr;
};

}  // namespace

// Each step offers the odd counts from 3 to 31 less ten per step and sets the count back to 3.
TEST_F(SeqPane, StepOffersItsCountsAndSetsThree) {
    ASSERT_NO_FATAL_FAILURE(open());
    click(pane->chkBtnExposureBKT());
    ASSERT_TRUE(pane->popBtnExposureBKT_BlacketingStep()->isEnabled());
    EXPECT_EQ(tags(pane->popBtnExposureBKT_ShootingOrder()), (std::vector<int64_t>{0, 1, 2}));
    EXPECT_EQ(tags(pane->popBtnExposureBKT_BlacketingStep()), (std::vector<int64_t>{0, 1, 2}));
    const struct {
        int64_t step, last;
    } rows[] = {{2, 11}, {1, 21}, {0, 31}, {2, 11}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.step);
        pick(pane->popBtnExposureBKT_NumberOfShoots(), 5);
        ASSERT_EQ(ctrl->GetExposureBKTShootCnt(), 5);
        pick(pane->popBtnExposureBKT_BlacketingStep(), r.step);
        EXPECT_EQ(ctrl->GetExposureBKTShootStep(), r.step);
        EXPECT_EQ(tags(pane->popBtnExposureBKT_NumberOfShoots()), range(3, r.last, 2));
        EXPECT_EQ(ctrl->GetExposureBKTShootCnt(), 3);
        EXPECT_EQ(pane->popBtnExposureBKT_NumberOfShoots()->titleOfSelectedItem(), "3");
    }
    pick(pane->popBtnExposureBKT_ShootingOrder(), 2);
    EXPECT_EQ(ctrl->GetExposureBKTShootOrder(), 2);
}

// Hours 24 leave only 0 for minutes and seconds; 0 hours and 0 minutes leave seconds 1 to 59;
// the count ends with the infinity sign.
TEST_F(SeqPane, IntervalLimitsAndTheUnlimitedCount) {
    ASSERT_NO_FATAL_FAILURE(open());
    click(pane->radioBtnTimeLapse());
    ASSERT_TRUE(ctrl->IsTimeLapseOn());
    ASSERT_TRUE(pane->popBtnTimeLapse_H()->isEnabled());
    EXPECT_EQ(tags(pane->popBtnTimeLapse_H()), range(0, 24));
    const struct {
        int64_t hour, min;
        std::vector<int64_t> mins, secs;
    } rows[] = {
        {24, 0, {0}, {0}},
        {0, 0, range(0, 59), range(1, 59)},
        {1, 0, range(0, 59), range(0, 59)},
        {0, 5, range(0, 59), range(0, 59)},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.hour) + ":" + std::to_string(r.min));
        pick(pane->popBtnTimeLapse_H(), r.hour);
        pick(pane->popBtnTimeLapse_M(), r.min);
        EXPECT_EQ(tags(pane->popBtnTimeLapse_M()), r.mins);
        EXPECT_EQ(tags(pane->popBtnTimeLapse_S()), r.secs);
        EXPECT_EQ(lapse()->GetHour(), r.hour);
    }
    // 24 hours force minutes and seconds to 0, shown so.
    pick(pane->popBtnTimeLapse_H(), 0);
    pick(pane->popBtnTimeLapse_S(), 30);
    pick(pane->popBtnTimeLapse_H(), 24);
    EXPECT_EQ(lapse()->GetSec(), 0);
    EXPECT_EQ(pane->popBtnTimeLapse_S()->titleOfSelectedItem(), "00");
    kvui::PopUpButton* count = pane->popBtnTimeLapse_NumberOfShoots();
    ASSERT_GT(count->numberOfItems(), 0);
    EXPECT_EQ(count->itemAtIndex(0)->tag(), 2);
    EXPECT_EQ(count->lastItem()->tag(), -1);
    EXPECT_EQ(count->lastItem()->title(), "\u221E");
    pick(count, -1);
    EXPECT_EQ(lapse()->GetCount(), -1);
    EXPECT_EQ(count->titleOfSelectedItem(), "\u221E");
}

// Time lapse clears both bracketing boxes; either bracketing box clears time lapse; one
// bracketing box leaves the other as it was.
TEST_F(SeqPane, MutualExclusion) {
    struct Row {
        const char* what;
        bool exposure, focus, timeLapse;  // before
        int press;                        // 0 exposure box, 1 focus box, 2 time-lapse button
        bool wantExposure, wantFocus, wantTimeLapse;
    };
    const Row rows[] = {
        {"time lapse clears both", true, true, false, 2, false, false, true},
        {"exposure clears time lapse", false, false, true, 0, true, false, false},
        {"focus clears time lapse", false, false, true, 1, false, true, false},
        {"exposure leaves focus", false, true, false, 0, true, true, false},
        {"focus leaves exposure", true, false, false, 1, true, true, false},
        {"time lapse pressed again goes off", false, false, true, 2, false, false, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ASSERT_NO_FATAL_FAILURE(open());
        ctrl->SetExposureBKTOn(r.exposure);
        if (r.focus) ctrl->SetFocusBKTOn(true, false);
        ctrl->SetTimeLapseOn(r.timeLapse);
        pane->setControlEnable(true);
        ASSERT_EQ(ctrl->IsFocusBKTOn(), r.focus);
        kvui::Button* b = r.press == 0 ? pane->chkBtnExposureBKT() : r.press == 1 ? pane->chkBtnFocusBKT() : pane->radioBtnTimeLapse();
        ASSERT_TRUE(b->isEnabled());
        click(b);
        ASSERT_TRUE(until([&] {
            return ctrl->IsExposureBKTOn() == r.wantExposure && ctrl->IsFocusBKTOn() == r.wantFocus &&
                   ctrl->IsTimeLapseOn() == r.wantTimeLapse;
        })) << ctrl->IsExposureBKTOn() << ctrl->IsFocusBKTOn() << ctrl->IsTimeLapseOn();
        ASSERT_TRUE(until([&] { return pane->sldFocusBKT_EndPoint1()->isEnabled() == r.wantFocus; }));
        EXPECT_EQ(pane->chkBtnExposureBKT()->state(), r.wantExposure ? 1 : 0);
        EXPECT_EQ(pane->chkBtnFocusBKT()->state(), r.wantFocus ? 1 : 0);
        EXPECT_EQ(pane->radioBtnTimeLapse()->state(), r.wantTimeLapse ? 1 : 0);
        EXPECT_EQ(pane->popBtnExposureBKT_BlacketingStep()->isEnabled(), r.wantExposure);
        EXPECT_EQ(pane->popBtnTimeLapse_H()->isEnabled(), r.wantTimeLapse);
        EXPECT_EQ(greyed(pane->lblInterval()), !r.wantTimeLapse);
        EXPECT_EQ(greyed(pane->lblFocusBKT_EndPoint1()), !r.wantFocus);
    }
}

// The shot-count field keeps digits only, at most three, and a count at or above the computed
// maximum turns into the maximum; ending the edit shows the controller's count.
TEST_F(SeqPane, ShotCountFieldInput) {
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_NO_FATAL_FAILURE(focusOn());
    // The widest range: 170 to 1050 in steps of 10, one beyond each end.
    ctrl->SetFocusBKTEndPoint(1, 0);
    ctrl->SetFocusBKTEndPoint(2, 4096);
    const int most = ctrl->GetFocusBKTShootCnt();
    ASSERT_GT(most, 12);
    ASSERT_LT(most, 100);
    tethrix::controls::CustomTextField* f = pane->txtFocusBKT_NumberOfShoots();
    focus(f, true);
    EXPECT_TRUE(f->bFocus());
    const struct {
        std::string typed, shows;
        int count;
    } rows[] = {
        {"1a2", "12", 12},
        {"x", "", 12},
        {"1234", std::to_string(most), most},  // cut to 123, then at the maximum
        {"7", "7", 7},
        {std::to_string(most), std::to_string(most), most},
        {std::to_string(most - 1), std::to_string(most - 1), most - 1},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.typed);
        replace(f, r.typed);
        EXPECT_EQ(f->stringValue(), r.shows);
        EXPECT_EQ(ctrl->GetFocusBKTShootCnt(), r.count);
    }
    replace(f, "5");
    type(f, "x");
    EXPECT_EQ(f->stringValue(), "5");
    EXPECT_EQ(Pane::filteredCount("a1b2c3d4"), "123");
    // A refresh leaves the field being edited alone; the end of the edit shows the count.
    ctrl->SetFocusBKTShootCnt(9);
    deliver(ctrl, KVT_EVENTTYPE_UPDATE);
    turn();
    EXPECT_EQ(f->stringValue(), "5");
    focus(f, false);
    EXPECT_FALSE(f->bFocus());
    EXPECT_EQ(f->stringValue(), "9");
}

// A pressed dropper leaves only itself enabled; the enable that ends the pick releases it and
// brings the others back; releasing it by hand does the same.
TEST_F(SeqPane, DropperPressedDisablesAllButItself) {
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_NO_FATAL_FAILURE(focusOn());
    const std::string all = enabledOnes();
    for (int which : {1, 2}) {
        SCOPED_TRACE(which);
        kvui::Button* d = which == 1 ? pane->btnFocusBKT_Dropper1() : pane->btnFocusBKT_Dropper2();
        kvui::Button* other = which == 1 ? pane->btnFocusBKT_Dropper2() : pane->btnFocusBKT_Dropper1();
        click(d);
        EXPECT_TRUE(d->isEnabled());
        EXPECT_FALSE(other->isEnabled());
        ASSERT_TRUE(until([&] { return which == 1 ? ctrl->IsFocusBKTEndPoint1Selecting() : ctrl->IsFocusBKTEndPoint2Selecting(); }));
        // Every other control is off, and stays so through the pick's disable.
        deliver(ctrl, uint64_t(KVT_EVENTTYPE_CONTROL_DISABLE));
        turn();
        size_t on = 0;
        for (kvui::Control* c : controls()) on += c->isEnabled();
        EXPECT_EQ(on, 1u) << enabledOnes();
        EXPECT_EQ(d->state(), 1);
        // The live view took the point: its enable releases the dropper.
        ctrl->SetFocusBKTEndPointFromCamera(which);
        deliver(ctrl, uint64_t(KVT_EVENTTYPE_CONTROL_ENABLE));
        ASSERT_TRUE(until([&] { return d->state() == 0 && enabledOnes() == all; })) << enabledOnes();
    }
    // Pressed and released by hand.
    click(pane->btnFocusBKT_Dropper1());
    click(pane->btnFocusBKT_Dropper1());
    EXPECT_EQ(enabledOnes(), all);
    ASSERT_TRUE(until([&] { return !ctrl->IsFocusBKTEndPointSelecting(); }));
}

// A busy release status or movie mode disables all three groups; so does the newer release
// interface's shot in progress at a refresh.
TEST_F(SeqPane, BusyReleaseAndMovieModeDisableEverything) {
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_NO_FATAL_FAILURE(focusOn());
    ctrl->SetExposureBKTOn(true);
    const struct {
        const char* what;
        int64_t status;
        bool movie;
        bool on;
    } rows[] = {{"idle", 0, false, true}, {"busy", 0xC000, false, false}, {"movie", 0, true, false}, {"idle again", 0, false, true}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        // From the other state, where the row can show it.
        fake->SetValues("KLR_GetReleaseStatus", {0});
        poll({"FocusMode", "FocusPos", "ReleaseStatus"});
        owner.m_bMovieMode = 0;
        pane->setControlEnable(!r.on);
        ASSERT_EQ(pane->chkBtnExposureBKT()->isEnabled(), !r.on);
        fake->SetValues("KLR_GetReleaseStatus", {r.status});
        poll({"FocusMode", "FocusPos", "ReleaseStatus"});
        owner.m_bMovieMode = r.movie ? 1 : 0;
        deliver(ctrl, uint64_t(KVT_EVENTTYPE_CONTROL_ENABLE));
        ASSERT_TRUE(until([&] { return pane->chkBtnExposureBKT()->isEnabled() == r.on; }));
        for (kvui::Control* c : controls())
            if (c != pane->radioBtnTimeLapse() && dynamic_cast<kvui::PopUpButton*>(c) == nullptr) EXPECT_EQ(c->isEnabled(), r.on);
        EXPECT_EQ(pane->popBtnExposureBKT_BlacketingStep()->isEnabled(), r.on);
        EXPECT_FALSE(pane->popBtnTimeLapse_H()->isEnabled());  // time lapse is off
        EXPECT_EQ(greyed(pane->lblExposureBKT_BlacketingStep()), !r.on);
    }
    owner.m_bMovieMode = 0;
}

// The Pell-1 has no focus bracketing: every enabling and every refresh leave its box off and
// its controls disabled.
TEST_F(SeqPane, Pell1KeepsFocusBracketingOff) {
    ASSERT_NO_FATAL_FAILURE(open("Pell-1"));
    for (uint64_t code : {uint64_t(KVT_EVENTTYPE_CONTROL_ENABLE), uint64_t(KVT_EVENTTYPE_UPDATE), uint64_t(2),
                          uint64_t(KVT_EVENTTYPE_CAMERA_DISCONNECTED)}) {
        SCOPED_TRACE(code);
        pane->setControlEnable(true);
        deliver(ctrl, code);
        turn();
        EXPECT_TRUE(pane->chkBtnExposureBKT()->isEnabled());
        EXPECT_FALSE(pane->chkBtnFocusBKT()->isEnabled());
        EXPECT_EQ(pane->chkBtnFocusBKT()->state(), 0);
        EXPECT_FALSE(pane->sldFocusBKT_EndPoint1()->isEnabled());
        EXPECT_FALSE(pane->btnFocusBKT_Dropper2()->isEnabled());
        EXPECT_FALSE(pane->txtFocusBKT_NumberOfShoots()->isEnabled());
        EXPECT_FALSE(ctrl->IsFocusBKTOn());
    }
}

// The dropper's end point comes from the snapshot: the shown controller polls "FocusPos".
TEST_F(SeqPane, ShownControllerPollsTheFocusPosition) {
    ASSERT_NO_FATAL_FAILURE(open());
    DeviceKeyMap keys;
    ctrl->SetShowCtrl(true);
    ctrl->GetReferenceCameraPropKeys(keys);
    EXPECT_NE(keys.FindKey("FocusPos"), keys.end());
    DeviceKeyMap hidden;
    ctrl->SetShowCtrl(false);
    ctrl->GetReferenceCameraPropKeys(hidden);
    EXPECT_EQ(hidden.FindKey("FocusPos"), hidden.end());
}

namespace {

// The series' ends as they come, with the thread of each; the n-th can be held.
struct EndSeen {
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::thread::id> threads;
    size_t holdAt = 0;
    bool held = false;
    void link() {
        KVTSetSeriesLink({.setRunningSequence = [](KVTController*) {},
                          .endShooting = [this](bool) {
                              std::unique_lock<std::mutex> g(m);
                              threads.push_back(std::this_thread::get_id());
                              if (threads.size() != holdAt) return;
                              held = true;
                              cv.notify_all();
                              cv.wait(g, [this] { return !held; });
                          }});
    }
    void release() {
        std::lock_guard<std::mutex> g(m);
        held = false;
        cv.notify_all();
    }
};

}  // namespace

// The engine's codes from its own thread: 202 shows the countdown and disables the interval,
// 204 refreshes it, 203 ends the series on the calling thread and 205 hides it again.
TEST_F(SeqPane, IntervalCodesFromTheEngineThread) {
    EndSeen end;
    end.link();
    ASSERT_NO_FATAL_FAILURE(open());
    click(pane->radioBtnTimeLapse());
    ASSERT_TRUE(pane->popBtnTimeLapse_H()->isEnabled());
    EXPECT_TRUE(pane->lblTimeLapse_CountDownTime()->isHidden());
    auto fromEngine = [&](int32_t code) {
        std::thread::id id;
        std::thread t([&] {
            id = std::this_thread::get_id();
            lapse()->GetEngine().NotifyListeners(code);
        });
        t.join();
        return id;
    };
    // The time-lapse controller ends the series itself on 203 and 205; the pane ends the
    // bracketing series too on 203.
    const struct {
        int32_t code;
        bool shown, intervalOn;
        size_t ends;
    } rows[] = {{KVT_EVENTTYPE_INTERVAL_START, true, false, 0},
                {KVT_EVENTTYPE_INTERVAL_COUNTDOWN, true, false, 0},
                {KVT_EVENTTYPE_INTERVAL_COMPLETE, false, true, 2},
                {KVT_EVENTTYPE_INTERVAL_START, true, false, 2},
                {KVT_EVENTTYPE_INTERVAL_STOPPED, false, true, 3}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.code);
        const std::thread::id id = fromEngine(r.code);
        ASSERT_TRUE(until([&] { return pane->lblTimeLapse_CountDownTime()->isHidden() != r.shown; }));
        EXPECT_EQ(pane->lblTimeLapse_CountDownNumberOfShoot()->isHidden(), !r.shown);
        ASSERT_TRUE(until([&] { return pane->popBtnTimeLapse_H()->isEnabled() == r.intervalOn; }));
        EXPECT_EQ(greyed(pane->lblInterval()), !r.intervalOn);
        if (r.shown) {
            EXPECT_EQ(pane->lblTimeLapse_CountDownTime()->stringValue(), CIntervalEventControl::RemainingTimeText(0));
            EXPECT_FALSE(pane->lblTimeLapse_CountDownNumberOfShoot()->stringValue().empty());
            // A refresh while the run goes leaves its interval disabled.
            deliver(ctrl, KVT_EVENTTYPE_UPDATE);
            turn();
            EXPECT_FALSE(pane->popBtnTimeLapse_H()->isEnabled());
            EXPECT_TRUE(pane->radioBtnTimeLapse()->isEnabled());
        }
        std::lock_guard<std::mutex> g(end.m);
        ASSERT_EQ(end.threads.size(), r.ends);
        if (r.code == KVT_EVENTTYPE_INTERVAL_COMPLETE)
            for (std::thread::id t : end.threads) EXPECT_EQ(t, id) << "the series ended on another thread";
    }
}

// A pane that goes while the engine calls it waits that call out (the engine's 203 held in the
// series' end), and the engine's later calls reach nothing.
TEST_F(SeqPane, PaneGoneWhileTheEngineCallsIt) {
    EndSeen end;
    end.link();
    ASSERT_NO_FATAL_FAILURE(open());
    ctrl->SetTimeLapseOn(true);  // the engine's codes reach the time-lapse controller
    {
        // The second end of the 203: the pane's, inside its callback.
        std::lock_guard<std::mutex> g(end.m);
        end.holdAt = 2;
    }
    std::atomic<bool> returned{false}, waiting{false}, gone{false};
    std::thread engine([&] {
        lapse()->GetEngine().NotifyListeners(KVT_EVENTTYPE_INTERVAL_COMPLETE);
        returned = true;
    });
    {
        std::unique_lock<std::mutex> g(end.m);
        ASSERT_TRUE(end.cv.wait_for(g, std::chrono::seconds(60), [&] { return end.held; }));
    }
    // Runs only when the main thread turns its run loop while the pane goes: in the clear's wait.
    kvp::mainQueue().async([&] { waiting = true; });
    std::thread releaser([&] {
        while (!waiting.load() && !gone.load()) std::this_thread::yield();
        end.release();
    });
    window.reset();
    const bool returnedBeforeGone = returned.load();
    gone = true;
    releaser.join();
    engine.join();
    EXPECT_TRUE(returnedBeforeGone) << "the pane went while the engine was in it";
    // Nothing is registered any more: further codes reach no pane (a 203 would read the gone
    // pane's controller).
    std::thread later([&] {
        for (int32_t code : {KVT_EVENTTYPE_INTERVAL_START, KVT_EVENTTYPE_INTERVAL_COUNTDOWN, KVT_EVENTTYPE_INTERVAL_COMPLETE,
                             KVT_EVENTTYPE_INTERVAL_STOPPED})
            lapse()->GetEngine().NotifyListeners(code);
    });
    later.join();
    turn();
}

// On a model that switches priority, the buffer report (111) disables the pane while shot
// frames wait in the camera and enables it once the buffer is empty, unless the controller is
// disabled.
TEST_F(SeqPane, BufferReportEnabling) {
    ASSERT_NO_FATAL_FAILURE(open());
    const struct {
        const char* what;
        int64_t waiting;
        bool controllerDisabled, on;
    } rows[] = {{"frames waiting", 2, false, false}, {"empty", 0, false, true}, {"empty, controller off", 0, true, false},
                {"empty again", 0, false, true}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        if (r.controllerDisabled)
            ctrl->DisableControl();
        else
            ctrl->EnableControl();
        turn();
        fake->SetValues("IKorvLR::GetBufferCapacity", {r.waiting, 100});
        pane->setControlEnable(!r.on);
        deliver(ctrl, KVT_EVENTTYPE_BUFFER_CAPACITY);
        ASSERT_TRUE(until([&] { return pane->chkBtnExposureBKT()->isEnabled() == r.on; }));
        EXPECT_EQ(pane->radioBtnTimeLapse()->isEnabled(), r.on);
    }
}
