// The live-view panel of the camera operation window over the whole road to the simulator,
// with input injected as Qt input: a move-focus click on the bottom-left cell (and the camera's
// magnified part there), in manual focus a focus click's one push and a shoot click's picture
// saved, the zoom-in clicks (160 cropped here, 250 on the camera at the clicked area), a
// three-step hand drag, a wheel notch over the picture and over a scroller and a page click at
// 250, and with live view off the hand tool over the captured image.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <mutex>

#include "kvcontrollers/KVTCtrlCamera.h"
#include "kvcontrollers/KVTCtrlLiveviewNav.h"
#include "kvsession/korvlr_record.h"
#include "kvtether/TetherService.h"
#include "kvui/scroll.h"
#include "kvui_test.h"
#include "liveview_on_road.h"
#include "sim_traffic.h"

namespace {

using kvui::Point;
using kvui::Rect;
using kvuitest::qtPoint;
using kvuitest::sendMouse;

constexpr uint16_t kZoomCode = 0xD01B, kFocusAreaCode = 0xD395, kFocusModeCode = 0x500A;
constexpr int64_t kSimManualFocus = 1, kOnePushAF = 0x600;
using Bytes = std::vector<uint8_t>;

Bytes fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The computer's capture-function writes and captures, in order: "D208=1536", "capture".
std::string releasesIn(const camsim::Device& dev) {
    std::string out;
    bool function = false;
    for (const camsim::Container& c : simtraffic::fromComputer(dev)) {
        if (c.type == camsim::kCommand) {
            function = c.code == simtraffic::kSetPropValue && !c.params.empty() &&
                       c.params[0] == simtraffic::kCaptureFunction;
            if (c.code == simtraffic::kInitiateCapture) out += (out.empty() ? "" : " ") + std::string("capture");
        } else if (c.type == camsim::kData && function) {
            int64_t v = 0;
            for (size_t i = 0; i < c.data.size() && i < 4; ++i) v |= int64_t(c.data[i]) << (8 * i);
            out += (out.empty() ? "" : " ") + std::string("D208=") + std::to_string(v);
        }
    }
    return out;
}

// The colour at a point of an image (0..1 across and down), and whether it is near another.
kvui::Color colourAt(const kvui::Image& image, double u, double v) {
    const int x = std::clamp(int(u * image.pixelsWide()), 0, image.pixelsWide() - 1);
    const int y = std::clamp(int(v * image.pixelsHigh()), 0, image.pixelsHigh() - 1);
    const uint8_t* p = image.bitmapData() + size_t(y) * size_t(image.bytesPerRow()) + size_t(x) * 4;
    return kvui::Color::rgb(p[0], p[1], p[2]);
}
bool near(kvui::Color a, kvui::Color b) {
    return std::abs(a.r - b.r) < 40 && std::abs(a.g - b.g) < 40 && std::abs(a.b - b.b) < 40;
}
std::string text(kvui::Color c) {
    return std::to_string(int(c.r)) + "," + std::to_string(int(c.g)) + "," + std::to_string(int(c.b));
}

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
    // The settings record's click operation, as the preferences window stores it.
    void clickOperation(int32_t mode) {
        IKorvLR_Property* settings = nullptr;
        road.road->camera()->CreateIF(KORVLR_IF_PROPERTY, reinterpret_cast<void**>(&settings));
        ASSERT_NE(settings, nullptr);
        auto r = std::make_unique<_KORVLR_PROPERTY>();
        std::memset(r.get(), 0, sizeof *r);
        ASSERT_EQ(settings->ReadProperty(r.get()), 0);
        r->lvDispClickOpeMode = mode;
        EXPECT_EQ(settings->WriteProperty(r.get()), 0);
        settings->release();
    }
    // A page click beside the scroller's knob.
    void page(kvui::Scroller* s, bool forward) {
        const Rect k = s->knobRect();
        ASSERT_FALSE(k.isEmpty());
        click(s, s->isVertical() ? Point{k.midX(), forward ? k.minY() - 2 : k.maxY() + 2}
                                 : Point{forward ? k.maxX() + 2 : k.minX() - 2, k.midY()});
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

    // Magnified on the camera about that cell: the scene's bottom-left (blue) quadrant fills
    // the picture's middle.
    road.offMain([&] { road.liveview->SetZoom(250, true, true, true); });
    ASSERT_TRUE(road.until([&] { return simInt(kZoomCode) == 2; }));
    // Frames from before the zoom may still be on their way.
    const kvui::Color blue = kvui::Color::rgb(40, 40, 200);
    EXPECT_TRUE(road.until([&] { return near(colourAt(v->image(), 0.5, 0.5), blue); }))
        << text(colourAt(v->image(), 0.5, 0.5)) << " with the camera's area " << simText(kFocusAreaCode);
    EXPECT_TRUE(near(colourAt(v->image(), 0.3, 0.3), blue) && near(colourAt(v->image(), 0.7, 0.7), blue))
        << "all of the middle blue";
    road.offMain([&] { road.liveview->SetZoom(100, true, true, true); });
}

// In manual focus a focus click pushes AF once (0xA000 through the session: the capture
// function 0x600, then one capture); a shoot click takes a picture the service saves byte for
// byte as the simulator made it, and live view comes back.
TEST_F(PanelOverTheRoad, FocusClickInManualFocusThenShootClick) {
    std::mutex m;
    std::vector<Bytes> made;
    road.sim.dev.setImageObserver([&](const camsim::Object&, const Bytes& b) {
        std::lock_guard<std::mutex> g(m);
        made.push_back(b);
    });
    ASSERT_TRUE(road.sim.dev.setPropertyInt(kFocusModeCode, kSimManualFocus));
    ASSERT_TRUE(road.until([&] {
        DevicePropMap p;
        p["FocusMode"].SetEmpty();
        road.road->camera()->GetDeviceProp(p, false);
        return p["FocusMode"].m_Status == 0 && p["FocusMode"].GetLong() == 1;
    })) << "the poll did not read manual focus";
    ASSERT_NO_FATAL_FAILURE(clickOperation(1));
    LiveviewImageView* v = panel()->liveImageView();
    const Rect b = v->bounds();
    road.sim.dev.clearRecording();
    click(v, {b.midX(), b.midY()});
    ASSERT_TRUE(road.until([&] { return panel()->mouseEventEnabled() && road.sim.dev.liveView(); }));
    const std::string pushed = releasesIn(road.sim.dev);
    EXPECT_EQ(pushed, "D208=" + std::to_string(kOnePushAF) + " capture") << "one push, nothing at the end";

    ASSERT_NO_FATAL_FAILURE(clickOperation(2));
    road.frameShown();
    const size_t added = road.road->framesNamed("objectWasAdded");
    click(v, {b.midX(), b.midY()});
    ASSERT_TRUE(road.until([&] { return road.road->framesNamed("objectWasAdded") > added; })) << "no image announced";
    std::string file;
    for (const kvhost::Message& f : road.road->frames)
        if (f.name == "objectWasAdded")
            if (const kvhost::Value* name = f.data.find("file_name")) file = name->text;
    {
        std::lock_guard<std::mutex> g(m);
        ASSERT_EQ(made.size(), 1u);
        EXPECT_EQ(file.rfind(g_strSaveFolder + "/", 0), 0u) << file;
        EXPECT_EQ(fileBytes(file), made[0]) << "saved as the camera made it";
    }
    EXPECT_TRUE(road.until([&] { return road.sim.dev.liveView() && panel()->mouseEventEnabled(); }))
        << "live view and clicks back after the picture";
    road.sim.dev.setImageObserver(nullptr);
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

    // A notch over the vertical scroller: one more; the camera's area follows.
    kvui::Scroller* vs = panel()->liveScrollView()->verticalScroller();
    ASSERT_FALSE(vs->isHiddenOrHasHiddenAncestor());
    kvuitest::sendWheel(window(), at(vs, {vs->bounds().midX(), vs->bounds().midY()}), {0, 120});
    ASSERT_TRUE(road.until([&] { return road.liveview->m_nZoomPosY.load() == y0 + 2 && !panel()->onScrollerNow(); }));
    const std::string area = std::to_string(road.liveview->m_nZoomPosX.load()) + "," + std::to_string(y0 + 2) + ",";
    EXPECT_TRUE(road.until([&] { return simText(kFocusAreaCode).rfind(area, 0) == 0; })) << simText(kFocusAreaCode);

    // A page click on the horizontal scroller: one step, written when the scroll ends.
    kvui::Scroller* hs = panel()->liveScrollView()->horizontalScroller();
    const int32_t x0 = road.liveview->m_nZoomPosX.load();
    ASSERT_NO_FATAL_FAILURE(page(hs, true));
    EXPECT_EQ(panel()->currentPos().x, x0 + 1) << "the scroller moved the picture";
    ASSERT_TRUE(road.until([&] { return road.liveview->m_nZoomPosX.load() == x0 + 1 && hs->isEnabled(); }));
    EXPECT_TRUE(road.until([&] { return simText(kFocusAreaCode).rfind(std::to_string(x0 + 1) + ",", 0) == 0; }))
        << simText(kFocusAreaCode);
    road.offMain([&] { road.liveview->SetZoom(100, true, true, true); });
}

// Live view off, a shot by the camera's button shown zoomed: the hand tool drags the hand-tool
// view's picture with the pointer and the release moves the hand position by the steps dragged;
// the display is built again at the new place.
TEST_F(PanelOverTheRoad, HandToolOverTheCapturedImage) {
    nav->SetLiveMode(false);
    road.offMain([&] { road.liveview->StopLiveView(true, false, true, 0); });
    const size_t added = road.road->framesNamed("objectWasAdded");
    road.sim.control->handle(R"({"op": "button"})");
    ASSERT_TRUE(road.until([&] { return road.road->framesNamed("objectWasAdded") > added; }));
    ASSERT_TRUE(road.until([&] { return !panel()->targetImage().isNull(); })) << "the shot's image kept";
    road.offMain([&] { road.liveview->SetZoom(250, true, true, true); });
    PreviewHandToolView* hv = panel()->previewHandToolView();
    ASSERT_TRUE(road.until([&] { return road.liveview->m_nZoom.load() == 250 && !hv->imageView()->image().isNull(); }));
    road.pumpFor(std::chrono::milliseconds(200));
    ASSERT_GT(hv->moveMaxX(), 30);
    road.offMain([&] { road.liveview->StartHandTool(); });
    road.pumpFor(std::chrono::milliseconds(100));
    const kvui::Image before = panel()->liveImageView()->image();
    kvui::View* base = panel()->liveBaseView();
    Point p{base->bounds().midX(), base->bounds().midY()};
    const int32_t hx = road.liveview->m_nZoomPosX.load();
    sendMouse(window(), QEvent::MouseButtonPress, at(base, p), Qt::LeftButton, Qt::LeftButton);
    road.pumpFor(std::chrono::milliseconds(50));
    ASSERT_TRUE(panel()->previewHandtoolDragging());
    EXPECT_FALSE(hv->isHidden()) << "the hand-tool view shows";
    const Point origin = hv->imageView()->frame().origin;
    p.x -= 30;
    sendMouse(window(), QEvent::MouseMove, at(base, p), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(hv->imageView()->frame().origin.x, origin.x - 30) << "the picture follows the pointer";
    sendMouse(window(), QEvent::MouseButtonRelease, at(base, p), Qt::LeftButton, Qt::NoButton);
    const int32_t moved = hx + int32_t(30 / panel()->offsetX());
    ASSERT_GT(moved, hx);
    ASSERT_TRUE(road.until([&] { return road.liveview->m_nZoomPosX.load() == moved; })) << road.liveview->m_nZoomPosX.load();
    EXPECT_FALSE(panel()->previewHandtoolDragging());
    EXPECT_TRUE(road.until([&] { return panel()->liveImageView()->image().bitmapData() != before.bitmapData(); }))
        << "shown again at the new place";
    road.offMain([&] {
        road.liveview->EndHandTool();
        road.liveview->SetZoom(100, true, true, true);
    });
}

}  // namespace
