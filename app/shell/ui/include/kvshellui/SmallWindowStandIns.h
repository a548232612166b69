#pragma once
// The least window until the real one exists: the preferences window (its title and what it
// is for).
#include "kvui/view.h"

class SetupWindowDelegate {
public:
    virtual ~SetupWindowDelegate() = default;
    virtual void closeSetupWindowController(bool saved) = 0;
};

class PreferencesStandIn : public kvui::WindowDelegate {
public:
    explicit PreferencesStandIn(SetupWindowDelegate* delegate);
    ~PreferencesStandIn() override;
    PreferencesStandIn(const PreferencesStandIn&) = delete;
    PreferencesStandIn& operator=(const PreferencesStandIn&) = delete;
    kvui::Window& window() { return window_; }
    void windowWillClose(kvui::Window* window) override;

private:
    kvui::Window window_;
    SetupWindowDelegate* delegate_;
};
