#pragma once
// The live-view panel in a window over the fake, with Qt input: presses, drags and releases at
// points of the picture's base view, and the fake's calls made on the main thread.
#include <gtest/gtest.h>

#include <thread>

#include "kvcontrollers/KVTCtrlGuideline.h"
#include "kvui_test.h"
#include "panel_fixture.h"

namespace panelfixture {

using kvuitest::qtPoint;
using kvuitest::sendMouse;

class LiveviewMouse : public LiveviewPanel {
protected:
    void TearDown() override {
        if (panel && window) panel->detachFromSuperview();
        if (guide) {
            lvc->SetGuidelineController(nullptr);
            guide->Release();
        }
        LiveviewPanel::TearDown();
        window.reset();
    }
    void host() {
        window = std::make_unique<kvui::Window>(Rect(0, 0, 680, 580));
        window->contentView()->addSubview(panel);
        window->orderFront();
        cameraControls();
        turn();
    }
    // Live view at the zoom (160 is magnified here, not on the camera), in a window.
    void liveAt(int32_t zoom) {
        live();
        make();
        host();
        lvc->m_nZoom = zoom;
        feed(sceneBytes(640, 480));
        turn();
    }
    // Points on the picture's base view, which never turns.
    QPointF at(Point inBase) { return qtPoint(*window, panel->liveBaseView()->convertPointToView(inBase, nullptr)); }
    void press(Point p) { sendMouse(*window, QEvent::MouseButtonPress, at(p), Qt::LeftButton, Qt::LeftButton); }
    void drag(Point p) { sendMouse(*window, QEvent::MouseMove, at(p), Qt::NoButton, Qt::LeftButton); }
    void release(Point p) { sendMouse(*window, QEvent::MouseButtonRelease, at(p), Qt::LeftButton, Qt::NoButton); }
    void click(Point p) {
        press(p);
        release(p);
    }
    // The fake's calls made on the main thread that reach the camera or the disk.
    std::string mainThreadCameraCalls() {
        const size_t main = std::hash<std::thread::id>()(std::this_thread::get_id());
        std::string s;
        for (const fakekorvlr::Call& c : fake->Journal()) {
            if (c.thread != main) continue;
            const bool device = c.name.rfind("KLR_", 0) == 0 || c.name.rfind("IKorvLR_Property::", 0) == 0 ||
                                c.name.find("::Set") != std::string::npos || c.name.find("Release") != std::string::npos;
            if (device) s += c.name + " ";
        }
        return s;
    }
    Point centre() {
        const Rect b = panel->liveBaseView()->bounds();
        return {b.midX(), b.midY()};
    }
    KVTCtrlGuideline* linkGuide(bool on) {
        guide = new KVTCtrlGuideline();
        lvc->SetGuidelineController(guide);
        if (on) guide->ShowGuideline();
        return guide;
    }
    std::unique_ptr<kvui::Window> window;
    KVTCtrlGuideline* guide = nullptr;
};

}  // namespace panelfixture
