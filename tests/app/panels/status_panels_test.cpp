// The card and battery panels in the camera operation half over the fake session bundle: the
// camera object's events reach the half through the host's relay; values come from the
// camera's poll followed by a refresh, as the service raises it.
#include <gtest/gtest.h>

#include <QApplication>
#include <chrono>
#include <thread>

#include "controller_over_fake.h"
#include "kvmodel/KVCameraDependentModels.h"
#include "panel_host.h"
#include "panels_fixture.h"

using kvui::Size;
using namespace panelstest;

namespace {

// A two-slot model reading all eight battery values, with the battery display type t.
struct BatteryModels {
    kvmodel::ModelClass byType[4];
    BatteryModels() {
        static const char* const names[] = {"PanelsType0", "PanelsType1", "PanelsType2", "PanelsType3"};
        for (int t = 0; t < 4; ++t)
            byType[t] = {.className = names[t],
                         .base = &CKVCameraDependentVela4::kClass,
                         .batteryInfoType = 2,
                         .tables = {kvmodel::Store("BatteryDisplayType", kvmodel::List({t}))}};
    }
};
const BatteryModels kModels;
const kvmodel::ModelClass kCommon = {.className = "PanelsCommon", .base = &CKVCameraDependentVela4::kClass,
                                     .commonModel = true};

// Battery property values in the order the poll reads them for these models.
struct Batteries {
    int64_t body, grip, grip2, bodyRatio, gripRatio, grip2Ratio, body2, body2Ratio;
};

// One camera object and one half for the whole case, as in the program; each row opens a
// session on a camera of its own model (the process-wide camera controls keep the camera
// object they first met, so it is not made again).
class StatusPanels : public ControllerOverFake {
protected:
    void SetUp() override {
        ControllerOverFake::SetUp();
        ASSERT_NO_FATAL_FAILURE(start());
        watchEvents();
        host = PanelHost::opened({1100 + 20, 740}, camera.get());
        settle();
    }
    void TearDown() override {
        host.reset();
        ControllerOverFake::TearDown();
    }
    // A session on a camera of this model (the last one closed first). The relay hands 7 and
    // 100 to a concurrent queue, as the window does: the close is handed over before the open.
    void openOn(const kvmodel::ModelClass& model, const char* product = "ZRM9A") {
        if (camera->IsConnected()) ASSERT_NO_FATAL_FAILURE(closeSession());
        useModel(model);
        ASSERT_NO_FATAL_FAILURE(open(product));
        settle();
    }
    void closeSession() {
        ASSERT_NO_FATAL_FAILURE(close());
        settle();
    }
    // The camera's values in the snapshot (the half's poll list), then the refresh.
    void refresh() {
        DeviceKeyMap keys;
        half().GetReferenceCameraPropKeys(keys);
        pollKeys(keys);
        camera->NotifyEvent(101);
        settle();
    }
    void batteries(const Batteries& b) {
        fake->SetPropValues(0x4055, {b.body, b.grip, b.grip2, b.bodyRatio, b.gripRatio, b.grip2Ratio, b.body2,
                                     b.body2Ratio});
    }
    // The fake answers both slots alike; the first value stands where the slot is asked.
    void cards(int64_t capacity, int64_t status) {
        fake->SetPropValues(0x4068, {capacity, capacity, 0, 0, 0});
        fake->SetPropValues(0x4070, {status, status});
    }
    // The host's queued events handed over, the panels' main-queue refreshes run, every move
    // ended.
    void settle() {
        host->drain();
        turn();
        stepped.clock->advance(1);
        turn(5);
    }
    CameraOperationController& half() { return host->half(); }
    BatteryStateDispView& battery() { return *half().batteryStateDispView(); }
    MediaStateDispView& media() { return *half().mediaStateDispView(); }
    static bool shows(const kvui::ImageView* v, const char* picture) {
        if (!picture) return v->isHidden();
        return !v->isHidden() && v->image().qimage() == kvui::Image::imageNamed(picture).qimage();
    }

    SteppedKitClock stepped;
    std::unique_ptr<PanelHost> host;
};

}  // namespace

// The body group for each display type, level and ratio: a picture or a percentage, or the
// group hidden.
TEST_F(StatusPanels, BatteryGroupByDisplayTypeLevelAndRatio) {
    struct Row {
        int type;
        int64_t level, ratio;
        const char* picture;  // null: hidden
        const char* text;
        bool shown;
    } rows[] = {
        {0, 2, 80, nullptr, "80%", true},
        {0, 2, 100, nullptr, "100%", true},
        {0, 2, 0, nullptr, "", true},    // no charge to show, but a battery
        {0, 2, 101, nullptr, "", true},  // above 100: nothing
        {0, 13, 40, "BATT_CHG", "", true},
        {2, 3, 55, nullptr, "55%", true},
        {1, 1, 90, "BATT4", "", true},
        {1, 2, 70, "BATT3", "", true},
        {1, 3, 50, "BATT2", "", true},
        {1, 4, 20, "BATT1", "", true},
        {1, 5, 5, "BATT1", "", true},
        {1, 13, 40, "BATT_CHG", "", true},
        {1, 7, 40, nullptr, "", true},  // a code without a picture
        {0, 0, 80, nullptr, "", false},
        {0, -1, 80, nullptr, "", false},  // none reported
        {1, 0, 80, nullptr, "", false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "type " << r.type << " level " << r.level << " ratio " << r.ratio);
        ASSERT_NO_FATAL_FAILURE(openOn(kModels.byType[r.type]));
        batteries({r.level, 0, 0, r.ratio, 0, 0, 0, 0});
        refresh();
        EXPECT_EQ(battery().batteryController()->GetBatteryDisplayType(), r.type);
        EXPECT_EQ(battery().lblBatteryTitle()->stringValue(), "Battery");
        EXPECT_EQ(battery().batteryView()->isHidden(), !r.shown);
        EXPECT_TRUE(shows(battery().imgBattery(), r.picture));
        EXPECT_EQ(battery().lblBattery()->stringValue(), r.text);
    }
}

// Grips: both in their places; only the second in the first grip's place titled as the
// second; two body batteries (type 3) in the body and first grip places. The hidden offset
// counts the hidden grip groups, each with its gap, and moves the card panel in the wide
// layout.
TEST_F(StatusPanels, GripsTheSwapAndTwoBodies) {
    struct Row {
        int type;
        Batteries values;
        const char *bodyTitle, *grip1Title, *grip1Text, *grip2Text;
        bool grip1Shown, grip2Shown;
        double hiddenOffset;
    } rows[] = {
        {0, {2, 3, 1, 70, 50, 90, 0, 0}, "Battery", "Grip R", "50%", "90%", true, true, 0},
        {0, {2, 3, 0, 70, 50, 0, 0, 0}, "Battery", "Grip R", "50%", "", true, false, 100},
        {0, {2, 0, 1, 70, 0, 90, 0, 0}, "Battery", "Grip L", "90%", "", true, false, 100},
        {0, {2, -1, 1, 70, 0, 90, 0, 0}, "Battery", "Grip L", "90%", "", true, false, 100},  // -1: no grip
        {0, {2, 0, 0, 70, 0, 0, 0, 0}, "Battery", "Grip L", "", "", false, false, 200},
        {3, {2, 3, 1, 70, 50, 90, 1, 35}, "Battery 1", "Battery 2", "35%", "", true, false, 100},
        {3, {2, 3, 1, 70, 50, 90, -1, -1}, "Battery 1", "Battery 2", "", "", false, false, 200},  // none
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "type " << r.type << " grip " << r.values.grip << " grip2 " << r.values.grip2);
        ASSERT_NO_FATAL_FAILURE(openOn(kModels.byType[r.type]));
        batteries(r.values);
        refresh();
        EXPECT_EQ(battery().lblBatteryTitle()->stringValue(), r.bodyTitle);
        EXPECT_EQ(battery().lblBattery()->stringValue(), "70%");
        EXPECT_EQ(battery().batteryGrip1View()->isHidden(), !r.grip1Shown);
        EXPECT_EQ(battery().batteryGrip2View()->isHidden(), !r.grip2Shown);
        if (r.grip1Shown) EXPECT_EQ(battery().lblBatteryGrip1Title()->stringValue(), r.grip1Title);
        EXPECT_EQ(battery().lblBatteryGrip1()->stringValue(), r.grip1Text);
        EXPECT_EQ(battery().lblBatteryGrip2()->stringValue(), r.grip2Text);
        EXPECT_EQ(battery().getBatteryHiddenOffset(), r.hiddenOffset);
        // The card panel stands left of the groups shown: its item's x plus the offset.
        int64_t itemX = 0;
        half().panelSDCard()->GetPosition(&itemX, nullptr);
        EXPECT_EQ(media().frame().origin.x, double(itemX) + r.hiddenOffset);
        // and 2 points left of the first group shown.
        EXPECT_EQ(media().frame().maxX() + 2, battery().frame().minX() + r.hiddenOffset);
    }
}

// The cards: two slots with their counts; the one-slot Pell-1 in the second place; a model of
// the common tables without card groups; and after a disconnection the two-slot titles with
// empty values, every battery group hidden.
TEST_F(StatusPanels, CardsPerModelAndTheDisconnection) {
    struct Row {
        const kvmodel::ModelClass* model;
        const char* product;
        bool sd1Shown, sd2Shown;
        const char *title1, *value1, *title2, *value2;
    } rows[] = {
        {&kModels.byType[0], "ZRM9A", true, true, "Slot 1", "250", "Slot 2", "250"},
        {&CKVCameraDependentPell1::kClass, "Pell-1", false, true, "", "", "Card", "250"},
        {&kCommon, "ZRM9A", false, false, "Slot 1", "", "Slot 2", ""},
    };
    // Before a session: the two-slot titles, no values.
    EXPECT_EQ(media().lblTitleSD1()->stringValue(), "Slot 1");
    EXPECT_EQ(media().lblTitleSD2()->stringValue(), "Slot 2");
    EXPECT_EQ(media().lblSD1()->stringValue(), "");
    EXPECT_FALSE(media().SD1View()->isHidden());
    for (const Row& r : rows) {
        SCOPED_TRACE(r.product);
        ASSERT_NO_FATAL_FAILURE(openOn(*r.model, r.product));
        cards(250, 1);
        batteries({2, 3, 1, 70, 50, 90, 0, 0});
        refresh();
        EXPECT_EQ(media().SD1View()->isHidden(), !r.sd1Shown);
        EXPECT_EQ(media().SD2View()->isHidden(), !r.sd2Shown);
        if (r.sd1Shown || r.sd2Shown) {
            EXPECT_EQ(media().lblTitleSD1()->stringValue(), r.title1);
            EXPECT_EQ(media().lblSD1()->stringValue(), r.value1);
            EXPECT_EQ(media().lblTitleSD2()->stringValue(), r.title2);
            EXPECT_EQ(media().lblSD2()->stringValue(), r.value2);
        }
        EXPECT_FALSE(battery().batteryView()->isHidden());

        ASSERT_NO_FATAL_FAILURE(closeSession());
        EXPECT_FALSE(media().SD1View()->isHidden());
        EXPECT_FALSE(media().SD2View()->isHidden());
        EXPECT_EQ(media().lblTitleSD1()->stringValue(), "Slot 1");
        EXPECT_EQ(media().lblTitleSD2()->stringValue(), "Slot 2");
        EXPECT_EQ(media().lblSD1()->stringValue(), "");
        EXPECT_EQ(media().lblSD2()->stringValue(), "");
        for (kvui::View* g : {battery().batteryView(), battery().batteryGrip1View(), battery().batteryGrip2View()})
            EXPECT_TRUE(g->isHidden());
        EXPECT_EQ(battery().lblBattery()->stringValue(), "");
    }
}

// The window's stop ends a shot in progress (cancelled) and clears the session's shoot mode,
// unless a single release is under way.
TEST_F(StatusPanels, TheStopEndsAShotUnlessASingleRelease) {
    struct Row {
        int64_t mode;
        bool cleared;
    } rows[] = {{0, true}, {1, false}, {2, true}, {3, true}};
    ASSERT_NO_FATAL_FAILURE(openOn(kModels.byType[0]));
    for (const Row& r : rows) {
        SCOPED_TRACE(r.mode);
        fake->SetValues("IKorvLR::GetShootMode", {r.mode});
        fake->ClearJournal();
        half().stopProcessing(true);
        if (r.cleared) {
            // A bulb's end sets a single release first; the stop's clearing comes last.
            EXPECT_TRUE(kvuitest::waitUntil([&] {
                const std::vector<fakekorvlr::Call> set = callsOf("IKorvLR::SetShootMode");
                return !set.empty() && set.back().args.at(0) == 0;
            }));
        } else {
            turn(100);
            EXPECT_TRUE(callsOf("IKorvLR::SetShootMode").empty());
        }
    }
}

// The half goes while the session keeps raising events from its threads: the relay stops,
// what it queued is handed over, then the panels go; nothing reaches them after (ASan).
TEST_F(StatusPanels, TheHalfGoesWhileEventsStillArrive) {
    ASSERT_NO_FATAL_FAILURE(openOn(kModels.byType[1]));
    batteries({2, 3, 1, 70, 50, 90, 0, 0});
    refresh();
    std::atomic<bool> stop{false};
    PanelHost* relay = host.get();
    std::thread raiser([&] {
        // A round every 10 ms, far faster than a camera's poll raises them, each once the one
        // before was handed over: every round refreshes the whole half, its menus included,
        // and on a slow build the workers of rounds raised without end take the camera's
        // locks in turns so often that the main thread's wait for one never ends. Once the
        // relay stopped, nothing waits and the rounds go on at full pace.
        while (!stop.load()) {
            for (int64_t code : {101, 7, 100, 3, 105, 106, 103}) camera->NotifyEvent(code);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            while (!stop.load() && relay->pending() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    turn(50);
    const int before = host->relayed();
    host->close();
    turn(50);
    stop = true;
    raiser.join();
    host.reset();
    EXPECT_GT(before, 0);
}
