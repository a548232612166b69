#pragma once
// The live-view panel over the fake session bundle, set up and laid out as the window does, with
// the stepping clock of the kit; a scene picture with known quadrants, and the main loop turned.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

#include "kvcontrollers/KVTCtrlAFArea.h"
#include "kvcontrollers/KVTCtrlCamera.h"
#include "kvcontrollers/KVTCtrlOverlaySetting.h"
#include "kvcontrollers/KVTCtrlWhiteBlackWarn.h"
#include "kvcontrollers/KVTEventCodes.h"
#include "kvliveviewui/Liveview.h"
#include "kvplatform/runloop.h"
#include "kvui/animation.h"
#include "liveview_fixture.h"

namespace panelfixture {

using kvui::Color;
using kvui::Image;
using kvui::Point;
using kvui::Rect;
using kvui::Size;

// Lets the main queue run what it holds now (and what that queues in turn).
inline void turn(int ms = 20) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) kvp::RunLoop::main().runFor(kvp::Millis(2));
}

// The scene of a live frame: red, green, blue and yellow quadrants (top left, top right,
// bottom left, bottom right), a white and a black patch, as a PNG so the pixels stay exact.
inline const Color kTopLeft = Color::rgb(200, 40, 40), kTopRight = Color::rgb(40, 200, 40),
            kBottomLeft = Color::rgb(40, 40, 200), kBottomRight = Color::rgb(200, 200, 40);
inline std::string sceneBytes(int w, int h) {
    QImage q(w, h, QImage::Format_RGBX8888);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            Color c = y < h / 2 ? (x < w / 2 ? kTopLeft : kTopRight) : (x < w / 2 ? kBottomLeft : kBottomRight);
            if (y >= h / 8 && y < h / 4 && x >= w / 8 && x < w / 4) c = Color::rgb(255, 255, 255);
            if (y >= h / 8 && y < h / 4 && x >= w * 3 / 4 && x < w * 7 / 8) c = Color::rgb(0, 0, 0);
            q.setPixel(x, y, qRgb(c.r, c.g, c.b));
        }
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    q.save(&buf, "PNG");
    return bytes.toStdString();
}

inline Color pixel(const Image& image, int x, int y) {
    const uint8_t* p = image.bitmapData() + size_t(y) * size_t(image.bytesPerRow()) + size_t(x) * 4;
    return Color::rgb(p[0], p[1], p[2]);
}

class LiveviewPanel : public liveviewtest::LiveviewOverFake {
protected:
    void SetUp() override {
        LiveviewOverFake::SetUp();
        stepped = std::make_shared<kvui::SteppedClock>();
        kvui::Clock::setMain(stepped);
        kvui::Image::setPictureFolder(KV_PICTURES);
    }
    void TearDown() override {
        delete panel;
        panel = nullptr;
        turn(5);
        kvui::Clock::setMain(nullptr);
        kvui::Image::setPictureFolder({});
        if (overlay) {
            lvc->SetOverlaySettingController(nullptr);
            overlay->Release();
        }
        if (warn) {
            lvc->SetWhiteBlackWarnController(nullptr);
            warn->Release();
        }
        if (controls) {
            controls->Release();
            controls = nullptr;
        }
        if (afCtrl) {
            afCtrl->Release();
            afCtrl = nullptr;
        }
        LiveviewOverFake::TearDown();
    }
    // The panel at the window's size, set up and laid out, live view running at fit.
    void make(Size size = {680, 580}) {
        // The AF-area controller over this test's camera (one of an earlier test goes first).
        if (afCtrl) afCtrl->Release();
        afCtrl = new KVTCtrlAFArea();
        panel = new Liveview(Rect(Point{0, 0}, size));
        panel->initializeProperty();
        panel->setScreenDisplayPane(0);
        panel->setImagePos({0, 0});
        turn();
        panel->hooks.take();
    }
    void live(const liveviewtest::Model& model = liveviewtest::kZRM9A) {
        openLive(model);
        fake->SetValues("IKorvLR::IsAppStartLiveView", {1});
        lvc->NotifyEvent(uint64_t(KVT_EVENTTYPE_LIVEVIEW_SWITCH_LIVE_STARTED), 0);
    }
    // One frame through the controller and onto the screen.
    void feed(const std::string& bytes) {
        frameWaiting(bytes);
        lvc->NotifyEvent(uint64_t(KVT_EVENTTYPE_LIVEVIEW_IMAGE), 0);
        turn();
    }
    KVTCtrlOverlaySetting* linkOverlay(bool shown, bool handTool) {
        overlay = new KVTCtrlOverlaySetting();
        lvc->SetOverlaySettingController(overlay);
        overlay->m_OverlayImageOn = shown;
        overlay->m_bHandTool = handTool;
        return overlay;
    }
    KVTCtrlWhiteBlackWarn* linkWarning(bool on) {
        warn = new KVTCtrlWhiteBlackWarn();
        lvc->SetWhiteBlackWarnController(warn);
        warn->m_isWhiteBlackWarn = on;
        return warn;
    }

    // The camera-controls controller over this test's camera (the mouse handling asks it
    // whether shooting is idle); one left by an earlier test over its camera goes first.
    void cameraControls() {
        if (controls) controls->Release();
        controls = nullptr;
        KVTCtrlCamera::GetInstance()->Release();
        controls = new KVTCtrlCamera();
    }
    KVTCtrlCamera* controls = nullptr;
    KVTCtrlAFArea* afCtrl = nullptr;
    std::shared_ptr<kvui::SteppedClock> stepped;
    Liveview* panel = nullptr;
    KVTCtrlOverlaySetting* overlay = nullptr;
    KVTCtrlWhiteBlackWarn* warn = nullptr;
};

}  // namespace panelfixture
