// The title bar over the fake session bundle, beside the camera operation half: its events,
// the priority switch and every way out of it, the priority check on connection, its
// shortcut functions.
#include <gtest/gtest.h>

#include <QApplication>

#include "bars_fixture.h"
#include "kvui/screen.h"

using namespace barstest;

namespace {

bool shows(const kvui::ImageView* v, const char* picture) {
    if (!picture) return v->isHidden();
    return !v->isHidden() && v->image().qimage() == kvui::Image::imageNamed(picture).qimage();
}

bool selected(const kvui::Button* b) { return b->titleTextColor() == TitleControlsView::kSelectedInk; }

class TitleBar : public Bars {
protected:
    // The modes the session was asked to switch to since the last call.
    std::string priorityWrites() {
        std::string s;
        for (const fakekorvlr::Call& c : callsOf("IKorvLR::SetAppCameraPriorityMode"))
            s += (s.empty() ? "" : ",") + std::to_string(c.args.empty() ? -1 : c.args[0]);
        fake->ClearJournal();
        return s;
    }
    bool buttonsShown() {
        return !bar().btnPCPriority()->isHidden() && !bar().btnCameraPriority()->isHidden();
    }
    bool buttonsEnabled() { return bar().btnPCPriority()->isEnabled() && bar().btnCameraPriority()->isEnabled(); }
};

}  // namespace

// 100 names the camera and shows whether its body may be operated; 111 fills the buffer bar
// (a new free count resets its range first); 119 re-reads the operable icon; the disable and
// enable events reach the priority buttons; 7 takes name, icon and bar back.
TEST_F(TitleBar, EventsAsRows) {
    EXPECT_EQ(bar().productionNamelabel()->stringValue(), "No camera connected");
    EXPECT_TRUE(shows(bar().cameraOperatable(), nullptr));
    EXPECT_FALSE(buttonsShown());

    ASSERT_NO_FATAL_FAILURE(openOn(kPlain));
    EXPECT_NE(bar().productionNamelabel()->stringValue().find("KORVALUX ZRM9A"), std::string::npos);
    EXPECT_TRUE(shows(bar().cameraOperatable(), "M_CAMERA_ON.png"));
    EXPECT_TRUE(buttonsShown());
    EXPECT_TRUE(buttonsEnabled());
    EXPECT_TRUE(selected(bar().btnCameraPriority()));
    EXPECT_FALSE(selected(bar().btnPCPriority()));

    struct Row {
        long shot, free;
        double minBefore;  // set on the bar before the event
        double min, max, value;
    } rows[] = {
        {3, 20, 0, 0, 20, 3},
        {5, 20, 1, 1, 20, 5},   // the same free count: only the value
        {0, 18, 1, 0, 18, 0},   // a new one: the range first
    };
    tethrix::controls::CustomProgressIndicator* b = bar().progressBufferStatus();
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.shot << " of " << r.free);
        b->setMinValue(r.minBefore);
        fake->SetValues("IKorvLR::GetBufferCapacity", {r.shot, r.free});
        camera->NotifyEvent(111);
        settle();
        EXPECT_EQ(b->minValue(), r.min);
        EXPECT_EQ(b->maxValue(), r.max);
        EXPECT_EQ(b->doubleValue(), r.value);
    }

    sessionMode(2);
    camera->NotifyEvent(119);
    settle();
    EXPECT_TRUE(shows(bar().cameraOperatable(), "M_CAMERA_OFF.png"));

    camera->NotifyEvent(0x80000069);
    settle();
    EXPECT_FALSE(bar().btnPCPriority()->isEnabled());
    EXPECT_FALSE(bar().btnCameraPriority()->isEnabled());
    camera->NotifyEvent(0x8000006A);
    settle();
    EXPECT_TRUE(buttonsEnabled());

    fake->SetValues("IKorvLR::GetBufferCapacity", {4, 30});
    camera->NotifyEvent(111);
    settle();
    ASSERT_NO_FATAL_FAILURE(closeSession());
    EXPECT_EQ(bar().productionNamelabel()->stringValue(), "No camera connected");
    EXPECT_TRUE(shows(bar().cameraOperatable(), nullptr));
    EXPECT_EQ(b->minValue(), 0);
    EXPECT_EQ(b->maxValue(), 1);
    EXPECT_EQ(b->doubleValue(), 0);
    EXPECT_FALSE(buttonsShown());
}

// Every way out of a press leaves the busy flag clear; a computer-priority press always ends
// with exactly one 8207 (the controller's after a good switch, the panel's otherwise), a
// camera-priority press with none; a failed switch puts the selection back. None of these
// 8207s starts live view, as none was waited for.
TEST_F(TitleBar, EveryExitOfAPressClearsTheBusyFlag) {
    struct Row {
        const char* name;
        bool connected;
        long current;  // the controller's last set mode before the press
        bool pc;       // which button
        bool fails;
        const char* writes;  // modes asked of the session
        int pcChanged;       // 8207s raised
        bool pcSelected;
        int menuUpdates;     // the application's menus recomputed after a switch
    } rows[] = {
        {"no camera, PC", false, 1, true, false, "", 1, false, 0},
        {"no camera, camera", false, 1, false, false, "", 0, false, 0},
        {"to the computer", true, 1, true, false, "2", 1, true, 1},
        {"already the computer's", true, 2, true, false, "", 1, true, 0},
        {"to the computer, refused", true, 1, true, true, "2", 1, false, 0},
        {"to the camera", true, 2, false, false, "1", 0, false, 1},
        {"already the camera's", true, 1, false, false, "", 0, false, 0},
        {"to the camera, refused", true, 2, false, true, "1", 0, true, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        if (r.connected && !camera->IsConnected()) ASSERT_NO_FATAL_FAILURE(openOn(kPlain));
        if (!r.connected && camera->IsConnected()) ASSERT_NO_FATAL_FAILURE(closeSession());
        if (r.connected) {
            title->controller().ChangePriority(r.current, false, true);
            r.current == 2 ? bar().setPCModeOn() : bar().setCAMERAModeOn();
            settle();
            ASSERT_EQ(title->controller().GetCurrentPriorityMode(), r.current);
        }
        if (r.fails) fake->Script("IKorvLR::SetAppCameraPriorityMode", {{-1}});
        fake->ClearJournal();
        events.take();
        lv.take();
        menus.menuState = 0;
        CShortcutKeyManager::GetInstance().SetBusy(true);
        bar().changePriority(r.pc ? bar().btnPCPriority() : bar().btnCameraPriority());
        settle();
        EXPECT_FALSE(busy());
        EXPECT_EQ(menus.menuState.load(), r.menuUpdates);
        EXPECT_EQ(priorityWrites(), r.writes);
        EXPECT_EQ(count(events.take(), 8207), r.pcChanged);
        if (r.connected) {
            EXPECT_EQ(selected(bar().btnPCPriority()), r.pcSelected);
            EXPECT_EQ(selected(bar().btnCameraPriority()), !r.pcSelected);
            EXPECT_TRUE(buttonsEnabled());
        }
        for (const std::string& c : lv.take()) EXPECT_NE(c.rfind("StartLiveView", 0), 0u) << c;
        EXPECT_FALSE(screen().isWaitForPriorityChanged.load());
    }
}

// On connection the priority is applied again: a model that switches priority itself never
// shows the buttons and is set to camera priority; any other shows them and keeps the
// session's mode.
TEST_F(TitleBar, PriorityCheckOnConnection) {
    struct Row {
        const kvmodel::ModelClass* model;
        int64_t sessionMode;
        bool shown;
        const char* writes;
        bool pcSelected;
    } rows[] = {
        {&kPlain, 1, true, "1", false},
        {&kPlain, 2, true, "2", true},
        {&kSelfSwitching, 2, false, "1", false},
        {&kSelfSwitching, 1, false, "", false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.model->className << " in mode " << r.sessionMode);
        if (camera->IsConnected()) ASSERT_NO_FATAL_FAILURE(closeSession());
        sessionMode(r.sessionMode);
        fake->ClearJournal();
        ASSERT_NO_FATAL_FAILURE(openOn(*r.model));
        EXPECT_EQ(buttonsShown(), r.shown);
        EXPECT_EQ(bar().btnPCPriority()->isHidden(), bar().btnCameraPriority()->isHidden());
        // The connection's check, and the title's own refresh of 100 at set-up if it met one.
        std::string writes = priorityWrites();
        EXPECT_EQ(writes.substr(0, std::string(r.writes).size()), r.writes);
        EXPECT_EQ(selected(bar().btnPCPriority()), r.pcSelected);
        EXPECT_TRUE(buttonsEnabled());
    }
}

// Function 8 toggles the priority, 30 moves the window (with one screen it only clears the
// busy flag); the listener answers false for every other function.
TEST_F(TitleBar, ShortcutsAnswerOnlyTheirFunctions) {
    ASSERT_NO_FATAL_FAILURE(openOn(kPlain));
    fake->ClearJournal();
    EXPECT_TRUE(shortcut(bar(), 8));
    settle();
    EXPECT_FALSE(busy());
    EXPECT_EQ(priorityWrites(), "2");
    EXPECT_TRUE(shortcut(bar(), 8));
    settle();
    EXPECT_FALSE(busy());
    EXPECT_EQ(priorityWrites(), "1");

    ASSERT_EQ(kvui::Screen::screens().size(), 1u);
    const kvui::Rect before = title->window().frame();
    EXPECT_TRUE(shortcut(bar(), 30));
    EXPECT_FALSE(busy());
    EXPECT_EQ(title->window().frame(), before);
    EXPECT_FALSE(bar().btnChangeDisplay()->isEnabled());

    for (int32_t f : {0, 1, 7, 9, 11, 27, 29, 31}) {
        SCOPED_TRACE(f);
        EXPECT_FALSE(shortcut(bar(), f));
        EXPECT_TRUE(busy());  // left for the registry
    }
}
