#pragma once
// The notice that the camera is deleting shots that are not transferred: a small window in the
// top-right corner of the main screen, hidden again 5 s after it was last told to show (the
// kit's clock: a test steps it).
#include <memory>

#include "kvui/animation.h"
#include "kvui/controls.h"
#include "kvui/view.h"

class NotificationWindowController : public kvui::WindowDelegate {
public:
    static constexpr double kShownFor = 5.0;

    NotificationWindowController();
    ~NotificationWindowController() override;
    NotificationWindowController(const NotificationWindowController&) = delete;
    NotificationWindowController& operator=(const NotificationWindowController&) = delete;

    kvui::Window& window() { return window_; }
    // Its picture and texts.
    void windowDidLoad();
    // Puts the window's top-right corner at the main screen's visible frame's and shows it,
    // or hides it.
    void showNotify(bool show);
    // A pending hide is dropped; the window hides kShownFor seconds from now.
    void resetTimer();
    void onTimer();
    bool isTimerPending() const { return timer_ != nullptr; }

    kvui::ImageView* imgIcon = nullptr;
    kvui::TextField* lblTitle = nullptr;
    kvui::TextView* lblInformativeText = nullptr;

private:
    kvui::Window window_;
    std::shared_ptr<kvui::Timer> timer_;
};
