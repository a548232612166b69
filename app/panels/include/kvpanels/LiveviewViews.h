#pragma once
// The live view's views as the camera operation window drives them: the live-view panel and
// its focus-area overlay from the live view's own library, and the focus-limiter overlay at its
// least, bound to its controller with a reference of its own.
#include <atomic>
#include <cstdint>

#include "kvcontrollers/KVTWin.h"
#include "kvliveviewui/Liveview.h"
#include "kvpanelbase/NSBaseView.h"
#include "kvui/view.h"

// The focus-limiter overlay, bound to the camera-controls controller; its parts stay hidden
// until the focus limiter's own views come.
class FocusLimiterView : public NSBaseView {
public:
    explicit FocusLimiterView(const kvui::Rect& frame);
    ~FocusLimiterView() override { unbindController(); }
    void initializeController();
    // The parts for a layout state (2 the compact one).
    void resize(int64_t state);
    int64_t layoutState() const { return state_.load(); }

    // What the camera controls call, from any thread.
    using NSBaseView::update;
    void update() {}
    void updateBufferCapacity() {}
    void forcedShowPanel() {}
    void changeShowPanel() {}
    void temporaryShowPanel() {}
    void forcedShowMarker(int64_t marker) {}
    void temporaryShowMarker() {}
    void setEnableSetting(bool enable) {}

private:
    std::atomic<int64_t> state_{0};
};
