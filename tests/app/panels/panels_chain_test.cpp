// The camera operation half over the whole road, nothing faked: the real tether service owns
// the camera object, headless in this process, over the session bundle, the dispatcher, the
// model bundle and the PTP/IP library to the simulated ZRM9A on a loopback address of its own.
// The half hears the camera object through the host's relay, as the main window relays.
#include <gtest/gtest.h>

#include <QApplication>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "camsim_session.h"
#include "korvlr/KorvLR_IF.h"
#include "kvcontrollers/KVTCtrlLiveviewNav.h"
#include "kvplatform/plist.h"
#include "panel_host.h"
#include "panels_fixture.h"
#include "service_on_road.h"

using namespace std::chrono_literals;
using kvui::Rect;
using kvui::Size;
using namespace panelstest;

namespace {

constexpr double kHeight = 760;

// The program's live-view controller, counting the frames that reach it and where.
class CountingLiveview : public KVTLiveviewController {
public:
    using KVTLiveviewController::NotifyEvent;
    void NotifyEvent(uint64_t code, uint64_t param) override {
        if (code == 3) {
            frames.fetch_add(1);
            if (kvp::isMainThread()) onMain.fetch_add(1);
        }
        KVTLiveviewController::NotifyEvent(code, param);
    }
    std::atomic<int> frames{0}, onMain{0};
};

class PanelsOverTheRoad : public ::testing::Test {
protected:
    void start(const char* address) {
        ASSERT_EQ(sim.start(address), "");
        InitLogFile(sim.scratch.file("kv_tether_plugin.log").c_str());
        // Made and registered before the service and the window, as the program does.
        lvc = new CountingLiveview();
        KVTLiveviewController::Register(lvc);
        road = std::make_unique<ServiceOnRoad>();
        ASSERT_EQ(road->start(address), "");
        camera = road->camera();
        host = PanelHost::opened({1100 + 20, kHeight}, camera);
        ASSERT_TRUE(until([&] { return road->framesNamed("deviceAdded") > 0; })) << "the camera was not announced";
        ASSERT_TRUE(until([&] { return media().lblSD1()->stringValue() == "900"; })) << "the cards never showed";
    }
    void TearDown() override {
        if (lvc && lvc->IsLiveViewActive()) offMain([&] { lvc->StopLiveView(false, false, true, 0); });
        host.reset();
        if (nav) nav->Release();
        if (HasFailure() && road) {
            std::ifstream log(sim.scratch.file("kv_tether_plugin.log"));
            std::cerr << "service log:\n" << log.rdbuf();
        }
        road.reset();
        if (lvc) {
            KVTLiveviewController::Register(nullptr);
            lvc->Release();
        }
        SetModulePath("");
    }

    // Waits (a bound against a hang only) while the main thread reads the host's frames and
    // runs the panels' main-queue refreshes; the kit's clock is the run loop's.
    bool until(const std::function<bool()>& check, std::chrono::seconds bound = 60s) {
        return road->pumpUntil(check, bound);
    }
    void offMain(const std::function<void()>& work) {
        std::atomic<bool> done{false};
        std::thread t([&] {
            work();
            done = true;
        });
        until([&] { return done.load(); }, 120s);
        t.join();
    }
    // The window at this half width, its moves ended.
    void resizeTo(double w) {
        host->resize({w + 20, kHeight});
        road->pumpFor(400ms);
    }
    void set(const std::string& code, const std::string& text) {
        const std::string reply =
            sim.control->handle(R"({"op": "set", "code": ")" + code + R"(", "text": ")" + text + R"("})");
        ASSERT_NE(reply.find("\"ok\":true"), std::string::npos) << reply;
    }
    std::string settingsFile() {
        void* out = nullptr;
        camera->CreateIF(KORVLR_IF_SESSION, &out);
        auto* session = static_cast<IKorvLR*>(out);
        if (!session) return {};
        char buffer[kKorvLRPathSize + 1] = {};
        session->GetDefaultFolder(buffer, true);
        session->release();
        return std::string(buffer) + "/" + kAppSettingsFileName;
    }

    CameraOperationController& half() { return host->half(); }
    MediaStateDispView& media() { return *half().mediaStateDispView(); }
    BatteryStateDispView& battery() { return *half().batteryStateDispView(); }
    std::string batteryTexts() {
        auto shown = [](kvui::View* g, kvui::TextField* title, kvui::TextField* value) {
            return g->isHidden() ? std::string("-") : title->stringValue() + " " + value->stringValue();
        };
        return shown(battery().batteryGrip2View(), battery().lblBatteryGrip2Title(), battery().lblBatteryGrip2()) +
               "|" + shown(battery().batteryGrip1View(), battery().lblBatteryGrip1Title(), battery().lblBatteryGrip1()) +
               "|" + shown(battery().batteryView(), battery().lblBatteryTitle(), battery().lblBattery());
    }
    bool cardsAndBatteriesEmpty() {
        return media().lblSD1()->stringValue().empty() && media().lblSD2()->stringValue().empty() &&
               batteryTexts() == "-|-|-";
    }

    CamsimSession sim;
    std::unique_ptr<ServiceOnRoad> road;
    CKVCamera* camera = nullptr;
    CountingLiveview* lvc = nullptr;
    KVTCtrlLiveviewNav* nav = nullptr;
    std::unique_ptr<PanelHost> host;
};

// The simulator's cards and batteries at every width: slot 1 with 900 frames, slot 2 empty;
// the ZRM9A shows its body batteries (the second reported as -1, none). Each panel stays
// inside the half and clear of the others.
TEST_F(PanelsOverTheRoad, CardsAndBatteriesAtEveryWidth) {
    ASSERT_NO_FATAL_FAILURE(start("127.0.66.1"));
    // Right after the connection the display type may not be read yet, and the grips' layout
    // shows for a refresh; the body batteries' follows.
    const std::string batteries = "-|-|Battery 1 100%";
    ASSERT_TRUE(until([&] { return batteryTexts() == batteries; })) << batteryTexts();
    for (double w : {1100.0, 800.0, 600.0, 500.0, 470.0}) {
        SCOPED_TRACE(w);
        resizeTo(w);
        EXPECT_EQ(media().lblTitleSD1()->stringValue(), "Slot 1");
        EXPECT_EQ(media().lblSD1()->stringValue(), "900");
        EXPECT_EQ(media().lblTitleSD2()->stringValue(), "Slot 2");
        EXPECT_EQ(media().lblSD2()->stringValue(), "");
        EXPECT_EQ(batteryTexts(), batteries);
        const Rect bounds = half().view()->bounds();
        const Rect card = media().frame(), power = battery().frame(), controls = half().screenControlsView()->frame();
        const Rect shownPower(power.minX() + battery().getBatteryHiddenOffset(), power.minY(),
                              power.size.width - battery().getBatteryHiddenOffset(), power.size.height);
        for (const Rect& r : {card, power, controls}) {
            EXPECT_GE(r.minX(), 0);
            EXPECT_LE(r.maxX(), bounds.maxX());
            EXPECT_LE(r.maxY(), bounds.maxY());
        }
        EXPECT_FALSE(card.intersects(shownPower));
        EXPECT_FALSE(card.intersects(controls));
        EXPECT_FALSE(shownPower.intersects(controls));
        // Above the live view and the camera controls.
        EXPECT_GE(std::min(card.minY(), power.minY()), half().liveView()->frame().maxY());
    }
}

// Values changed at the camera show at the next poll: the service raises its refresh when the
// condition record changed.
TEST_F(PanelsOverTheRoad, ChangedValuesShowAtTheNextPoll) {
    ASSERT_NO_FATAL_FAILURE(start("127.0.66.2"));
    ASSERT_NO_FATAL_FAILURE(set("0xD20D", "850,30436,59443200,9,0,0,0,9"));
    EXPECT_TRUE(until([&] { return media().lblSD1()->stringValue() == "850"; }));
    ASSERT_NO_FATAL_FAILURE(set("0xD36B", "45,80,55"));
    EXPECT_TRUE(until([&] { return battery().lblBattery()->stringValue() == "45%"; })) << batteryTexts();
}

// The connection drops: both panels empty; the camera comes back: both fill again.
TEST_F(PanelsOverTheRoad, ADropEmptiesThePanelsAndTheReturnFillsThem) {
    ASSERT_NO_FATAL_FAILURE(start("127.0.66.3"));
    ASSERT_TRUE(until([&] { return batteryTexts() != "-|-|-"; }));
    sim.control->handle(R"({"op": "closeRequest"})");
    ASSERT_TRUE(until([&] { return cardsAndBatteriesEmpty(); })) << "the panels kept the camera's values";
    EXPECT_EQ(media().lblTitleSD1()->stringValue(), "Slot 1");
    EXPECT_FALSE(media().SD1View()->isHidden());
    ASSERT_TRUE(until([&] { return road->framesNamed("deviceAdded") > 1; }, 90s)) << "the camera did not come back";
    EXPECT_TRUE(until([&] { return media().lblSD1()->stringValue() == "900" && batteryTexts() != "-|-|-"; }));
}

// Live frames reach the program's live-view controller through the half's queue, off the main
// thread; the window closes while they still come: the sections are saved, the half is freed,
// and the stop ends live view.
TEST_F(PanelsOverTheRoad, LiveFramesAndACloseWhileEventsArrive) {
    ASSERT_NO_FATAL_FAILURE(start("127.0.66.4"));
    nav = new KVTCtrlLiveviewNav();
    nav->SetLiveMode(true);
    int64_t status = -1;
    offMain([&] { status = lvc->StartLiveView(0); });
    ASSERT_EQ(status, 0);
    ASSERT_TRUE(until([&] { return lvc->frames.load() >= 5; })) << "no frames reached the live-view controller";
    EXPECT_EQ(lvc->onMain.load(), 0);
    EXPECT_GT(lvc->m_nFrameLength.load(), 0);

    const std::string file = settingsFile();
    std::remove(file.c_str());
    const int relayed = host->relayed();
    host->close();
    host.reset();
    EXPECT_GT(relayed, 0);
    std::optional<kvp::PlistValue> saved = kvp::readPlistFile(file);
    ASSERT_TRUE(saved && saved->is<kvp::PlistDict>()) << file;
    const kvp::PlistDict& sections = *saved->get<kvp::PlistDict>();
    for (const char* id : {"262", "266"}) EXPECT_TRUE(sections.count(id)) << id;
    // The stop's work, which holds its own reference on the live-view controller, ends live
    // view at the camera after the half went.
    EXPECT_TRUE(until([&] { return !sim.dev.liveView(); })) << "live view went on at the camera";
    EXPECT_FALSE(lvc->IsLiveViewActive());
}

}  // namespace
