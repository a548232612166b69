// The white-balance shift and colour and monochrome windows over the whole road, nothing faked:
// the real tether service owns the camera object, headless in this process, over the session
// bundle, the dispatcher, the model bundle and the PTP/IP library to the simulated ZRM9A on a
// loopback address of its own. Clicks are Qt input on the windows' maps; the simulator's
// traffic shows what reached it.
#include <gtest/gtest.h>

#include <QWidget>
#include <chrono>
#include <cstdio>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "camsim_session.h"
#include "held.h"
#include "kvcontrollers/KVTCtrlCamera.h"
#include "kvcontrollers/KVTCtrlImageQualitySettings.h"
#include "kvpanels/CameraControlsView.h"
#include "kvpanels/ColorMonochromeWindowController.h"
#include "kvpanels/WhiteBalanceShiftWindowController.h"
#include "panel_host.h"
#include "panels_fixture.h"
#include "service_on_road.h"
#include "sim_traffic.h"

using namespace std::chrono_literals;
using kvui::Point;

namespace {

constexpr uint16_t kShiftR = 0xD00B, kShiftB = 0xD00C, kWarmCool = 0xD104, kMagentaGreen = 0xD031;

struct NoOpener : WBShiftWindowDelegate, ColorMonochromeWindowDelegate {
    void closeWBShiftWindow() override {}
    void closeColorMonochromeWindow() override {}
};

void click(kvui::Window& w, const kvui::View& map, Point p) {
    const QPointF at = kvuitest::qtPoint(w, map.convertPointToView(p, nullptr));
    kvuitest::sendMouse(w, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    kvuitest::sendMouse(w, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
}

class PicksOverTheRoad : public ::testing::Test {
protected:
    void start(const char* address) {
        ASSERT_EQ(sim.start(address), "");
        InitLogFile(sim.scratch.file("kv_tether_plugin.log").c_str());
        road = std::make_unique<ServiceOnRoad>();
        ASSERT_EQ(road->start(address), "");
        host = PanelHost::opened({1120, 760}, road->camera());
        ASSERT_TRUE(until([&] {
            CameraControlsView& cc = *host->half().cameraControlsView();
            return !cc.cameraControlBaseView()->isHidden() && cc.btnWhiteBalanceTune()->isEnabled();
        })) << "the camera controls did not show";
    }
    void TearDown() override {
        wb.reset();
        cm.reset();
        host.reset();
        if (HasFailure() && road) road->printRecord(sim.scratch.file("kv_tether_plugin.log"));
        road.reset();
        SetModulePath("");
    }
    bool until(const std::function<bool()>& check, std::chrono::seconds bound = 60s) {
        return road->pumpUntil(check, bound);
    }
    void control(const std::string& request) {
        const std::string reply = sim.control->handle(request);
        ASSERT_NE(reply.find("\"ok\":true"), std::string::npos) << request << ": " << reply;
    }
    void setInt(uint16_t code, int64_t value) {
        char request[96];
        std::snprintf(request, sizeof request, R"({"op": "set", "code": "0x%04X", "value": %lld})", code,
                      static_cast<long long>(value));
        control(request);
    }
    int64_t simInt(uint16_t code) {
        auto p = sim.dev.property(code);
        return p ? p->curInt : INT64_MIN;
    }
    // The signed values the computer wrote to one property, in order.
    std::vector<int64_t> written(uint16_t code) {
        std::vector<int64_t> v;
        for (int64_t x : simtraffic::writesOf(sim.dev, code)) v.push_back(int16_t(x));
        return v;
    }
    KVTCtrlCamera* shift() { return host->half().cameraControlsView()->cameraController(); }

    CamsimSession sim;
    std::unique_ptr<ServiceOnRoad> road;
    std::unique_ptr<PanelHost> host;
    NoOpener opener;
    std::unique_ptr<WhiteBalanceShiftWindowController> wb;
    std::unique_ptr<ColorMonochromeWindowController> cm;
};

// A shift pick reaches the simulator's pair and the controller reads it back at the service's
// next poll; the window opened again shows and marks it. A pair the simulator refuses changes
// nothing there.
TEST_F(PicksOverTheRoad, AShiftPickReachesTheCameraAndReadsBack) {
    ASSERT_NO_FATAL_FAILURE(start("127.0.84.1"));
    setInt(kShiftR, -1);
    setInt(kShiftB, 2);
    ASSERT_TRUE(until([&] { return shift()->GetWBTuneString() == "R:-1 B:2"; })) << shift()->GetWBTuneString();
    wb = std::make_unique<WhiteBalanceShiftWindowController>();
    wb->setDelegate(&opener);
    wb->setKvtController(shift());
    wb->window()->orderFront();
    EXPECT_EQ(wb->lblShiftRValue()->stringValue() + " " + wb->lblShiftBValue()->stringValue(), "-1 2");
    sim.dev.clearRecording();
    // Column 13, row 6: (4, -3).
    click(*wb->window(), *wb->viewWBShiftView(), {6.5 + 10 * 13 + 5, 6.5 + 10 * 6 + 5});
    ASSERT_TRUE(until([&] { return wb->lblShiftRValue()->stringValue() == "4"; }));
    EXPECT_EQ(written(kShiftR), std::vector<int64_t>{4});
    EXPECT_EQ(written(kShiftB), std::vector<int64_t>{-3});
    EXPECT_EQ(simInt(kShiftR), 4);
    EXPECT_EQ(simInt(kShiftB), -3);
    ASSERT_TRUE(until([&] { return shift()->GetWBTuneString() == "R:4 B:-3"; })) << shift()->GetWBTuneString();
    // Refused by the camera: the pair there stays; the window still shows what was picked.
    control(R"({"op": "fault", "kind": "refuse", "opcode": "0x1016", "response": 8194})");
    click(*wb->window(), *wb->viewWBShiftView(), {6.5 + 10 * 1 + 5, 6.5 + 10 * 17 + 5});
    ASSERT_TRUE(until([&] { return wb->lblShiftRValue()->stringValue() == "-8"; }));
    control(R"({"op": "clearFaults"})");
    EXPECT_EQ(simInt(kShiftR), 4);
    EXPECT_EQ(simInt(kShiftB), -3);
    EXPECT_EQ(wb->lblShiftBValue()->stringValue(), "8");
    wb.reset();
    // Opened again: what the camera holds.
    ASSERT_TRUE(until([&] { return shift()->GetWBTuneString() == "R:4 B:-3"; })) << shift()->GetWBTuneString();
    wb = std::make_unique<WhiteBalanceShiftWindowController>();
    wb->setDelegate(&opener);
    wb->setKvtController(shift());
    wb->window()->orderFront();
    EXPECT_EQ(wb->lblShiftRValue()->stringValue() + " " + wb->lblShiftBValue()->stringValue(), "4 -3");
    EXPECT_EQ(wb->viewWBShiftView()->imageView()->markerOvalRect(), kvui::Rect(6.5 + 130 + 2, 6.5 + 60 + 2, 6, 6));
}

// A colour and monochrome pick reaches the simulator's pair (0xD104 WC, 0xD031 MG); one the
// simulator refuses changes neither the camera nor the window.
TEST_F(PicksOverTheRoad, AColourPickReachesTheCameraAndARefusedOneChangesNothing) {
    ASSERT_NO_FATAL_FAILURE(start("127.0.84.2"));
    Held<KVTCtrlImageQualitySettings> iq;
    setInt(kWarmCool, 40);
    setInt(kMagentaGreen, -70);
    // The service's poll takes the pair too; the controller reads it on its refresh.
    DeviceKeyMap keys;
    host->half().GetReferenceCameraPropKeys(keys);
    keys.AddKeys({"ColorMonochrome"}, false);
    road->camera()->SetDeviceKeyMap(keys);
    long wc = 0, mg = 0;
    ASSERT_TRUE(until([&] {
        road->offMain([&] { iq->NotifyEvent(101, 0); });
        return iq->GetColorMonochrome(&wc, &mg) == 0 && wc == 40 && mg == -70;
    })) << wc << " " << mg;
    cm = std::make_unique<ColorMonochromeWindowController>();
    cm->setDelegate(&opener);
    cm->setKvtController(iq.get());
    cm->window()->orderFront();
    auto labels = [&] { return cm->lblWCValue()->stringValue() + " " + cm->lblRGValue()->stringValue(); };
    EXPECT_EQ(labels(), "4 -7");
    sim.dev.clearRecording();
    // Column 30, row 2: WC -160, RG 120.
    click(*cm->window(), *cm->viewColorMonochrome(), {20 + 6 * 30 + 3, 20 + 6 * 2 + 3});
    ASSERT_TRUE(until([&] { return labels() == "-16 12"; })) << labels();
    EXPECT_EQ(written(kWarmCool), std::vector<int64_t>{-160});
    EXPECT_EQ(written(kMagentaGreen), std::vector<int64_t>{120});
    EXPECT_EQ(simInt(kWarmCool), -160);
    EXPECT_EQ(simInt(kMagentaGreen), 120);
    const kvui::Rect marked = cm->viewColorMonochrome()->imageView()->markerOvalRect();
    EXPECT_EQ(marked, kvui::Rect(20 + 180, 20 + 12, 6, 6));
    // Refused: the camera and the window keep the pair.
    control(R"({"op": "fault", "kind": "refuse", "opcode": "0x1016", "response": 8194})");
    const int32_t refs = iq->GetRefCount();
    click(*cm->window(), *cm->viewColorMonochrome(), {20 + 6 * 4 + 3, 20 + 6 * 33 + 3});
    ASSERT_TRUE(until([&] { return written(kWarmCool).size() == 2 && iq->GetRefCount() == refs; }))
        << written(kWarmCool).size();
    road->pumpFor(300ms);  // a follow-up, if one came, would have shown by now
    control(R"({"op": "clearFaults"})");
    EXPECT_EQ(written(kWarmCool).back(), 150);
    EXPECT_EQ(simInt(kWarmCool), -160);
    EXPECT_EQ(simInt(kMagentaGreen), 120);
    EXPECT_EQ(labels(), "-16 12");
    EXPECT_EQ(cm->viewColorMonochrome()->imageView()->markerOvalRect(), marked);
}

}  // namespace
