// The live-view panel of the camera operation window over the whole road to the simulator,
// with input injected as Qt input: a move-focus click on the bottom-left cell, the zoom-in
// clicks (160 cropped here, 250 on the camera at the clicked area), a three-step hand drag and
// a wheel notch at 250.
#include <gtest/gtest.h>

#include <cmath>

#include "kvcontrollers/KVTCtrlLiveviewNav.h"
#include "kvui_test.h"
#include "liveview_on_road.h"

namespace {

using kvui::Point;
using kvui::Rect;
using kvuitest::qtPoint;
using kvuitest::sendMouse;

constexpr uint16_t kZoomCode = 0xD01B, kFocusAreaCode = 0xD395;

class PanelOverTheRoad : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(road.start("127.0.67.31", {900, 640}), "");
        // Linked with its live flag set, as the list and the screen controls do.
        nav = new KVTCtrlLiveviewNav();
        nav->SetLiveMode(true);
        road.liveview->SetLiveviewNavController(nav);
        road.host->window().orderFront();
        road.pumpFor(std::chrono::milliseconds(200));
    }
    void TearDown() override {
        road.liveview->SetLiveviewNavController(nullptr);
        nav->Release();
    }
    Liveview* panel() { return road.panel(); }
    kvui::Window& window() { return road.host->window(); }
    QPointF at(kvui::View* v, Point p) { return qtPoint(window(), v->convertPointToView(p, nullptr)); }
    void click(kvui::View* v, Point p) {
        sendMouse(window(), QEvent::MouseButtonPress, at(v, p), Qt::LeftButton, Qt::LeftButton);
        sendMouse(window(), QEvent::MouseButtonRelease, at(v, p), Qt::LeftButton, Qt::NoButton);
    }
    std::string simText(uint16_t code) {
        auto p = road.sim.dev.property(code);
        return p ? p->curText : "";
    }
    int64_t simInt(uint16_t code) {
        auto p = road.sim.dev.property(code);
        return p ? p->curInt : INT64_MIN;
    }
    LiveviewOnRoad road;
    KVTCtrlLiveviewNav* nav = nullptr;
};

TEST_F(PanelOverTheRoad, MoveFocusClickOnTheBottomLeftCell) {
    // The settings' default click operation moves the focus area.
    LiveviewImageView* v = panel()->liveImageView();
    const Rect valid = v->getValidateAFRect();
    ASSERT_FALSE(valid.isEmpty());
    int32_t c = 0, r = 0;
    road.liveview->GetAFAreaDivision(&c, &r);
    ASSERT_GT(c, 0);
    ASSERT_GT(r, 0);
    const Point cell{valid.minX() + valid.size.width / c / 2, valid.minY() + valid.size.height / r / 2};
    click(v, cell);
    EXPECT_FALSE(panel()->mouseEventEnabled());
    ASSERT_TRUE(road.until([&] { return panel()->mouseEventEnabled(); })) << "clicks come back";
    const std::string want = std::to_string(-(c / 2)) + "," + std::to_string(-(r / 2)) + ",";
    EXPECT_EQ(simText(kFocusAreaCode).rfind(want, 0), 0u) << simText(kFocusAreaCode) << " wanted " << want;
    // The controls' enable at the operation's end may come before the frame's main task.
    EXPECT_TRUE(road.until([&] { return v->isDrawingAFRect(); })) << "the green frame shows";
    road.pumpFor(std::chrono::milliseconds(1300));
    EXPECT_FALSE(v->isDrawingAFRect()) << "and goes after a second";
    EXPECT_TRUE(road.sim.dev.liveView()) << "live view back";
}

TEST_F(PanelOverTheRoad, ZoomInClicksThenHandDragAndWheelAt250) {
    road.offMain([&] { road.liveview->StartZoomInTool(); });
    road.pumpFor(std::chrono::milliseconds(100));
    LiveviewImageView* v = panel()->liveImageView();
    const Rect b = v->bounds();
    click(v, {b.midX(), b.midY()});
    ASSERT_TRUE(road.until([&] { return road.liveview->m_nZoom.load() == 160; }));
    EXPECT_EQ(simInt(kZoomCode), 1) << "160 is cropped here";
    road.frameShown();
    click(v, {b.midX() + 60, b.midY()});
    ASSERT_TRUE(road.until([&] { return road.liveview->m_nZoom.load() == 250; }));
    ASSERT_TRUE(road.until([&] { return simInt(kZoomCode) == 2; })) << "250 zooms the camera";
    const int32_t hx = road.liveview->m_nZoomPosX.load();
    EXPECT_GT(hx, 0) << "around the clicked point, right of the centre";
    road.offMain([&] { road.liveview->EndZoomInTool(); });

    // A three-step drag to the left with the hand tool: the camera's area three steps right.
    road.offMain([&] { road.liveview->StartHandTool(); });
    road.frameShown();
    road.pumpFor(std::chrono::milliseconds(200));
    kvui::View* base = panel()->liveBaseView();
    const Rect bb = base->bounds();
    Point p{bb.midX(), bb.midY()};
    sendMouse(window(), QEvent::MouseButtonPress, at(base, p), Qt::LeftButton, Qt::LeftButton);
    for (int i = 0; i < 3; ++i) {
        p.x -= 1.5 * panel()->offsetX();
        sendMouse(window(), QEvent::MouseMove, at(base, p), Qt::NoButton, Qt::LeftButton);
    }
    EXPECT_TRUE(panel()->draggingImage()) << "the half-transparent snapshot mid-drag";
    sendMouse(window(), QEvent::MouseButtonRelease, at(base, p), Qt::LeftButton, Qt::NoButton);
    const int32_t moved = hx + 3;
    ASSERT_TRUE(road.until([&] { return road.liveview->m_nZoomPosX.load() == moved && !panel()->handtoolProcessing(); }))
        << road.liveview->m_nZoomPosX.load();
    ASSERT_TRUE(road.until([&] { return simText(kFocusAreaCode).rfind(std::to_string(moved) + ",", 0) == 0; }))
        << simText(kFocusAreaCode);
    road.offMain([&] { road.liveview->EndHandTool(); });

    // A wheel notch over the picture: one step.
    const int32_t y0 = road.liveview->m_nZoomPosY.load();
    kvuitest::sendWheel(window(), at(base, {bb.midX(), bb.midY()}), {0, 120});
    ASSERT_TRUE(road.until([&] { return road.liveview->m_nZoomPosY.load() == y0 + 1 && !panel()->onScrollerNow(); }));
    road.offMain([&] { road.liveview->SetZoom(100, true, true, true); });
}

}  // namespace
