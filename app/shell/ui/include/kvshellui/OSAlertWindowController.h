#pragma once
// The warning for the one system version the tether task does not run well on: a message and
// OK, run as the application's modal window before the service starts.
#include "kvui/controls.h"
#include "kvui/view.h"

class OSAlertWindowController : public kvui::WindowDelegate {
public:
    OSAlertWindowController();
    ~OSAlertWindowController() override;
    OSAlertWindowController(const OSAlertWindowController&) = delete;
    OSAlertWindowController& operator=(const OSAlertWindowController&) = delete;
    kvui::Window& window() { return window_; }
    // Fills the window and centres it on its screen.
    void windowDidLoad();
    // Returns once the window has closed.
    void runModal();
    void didPushOKButton();
    void windowWillClose(kvui::Window* window) override;

    kvui::View* view = nullptr;
    kvui::TextField* textMessage = nullptr;
    kvui::Button* btnOK = nullptr;

private:
    kvui::Window window_;
};
