#pragma once
// The About window: the application's picture and name, its version, copyright and the
// licences of what it is built on, and a Close button.
#include <string>

#include "kvui/controls.h"
#include "kvui/view.h"

class AboutBoxDelegate {
public:
    virtual ~AboutBoxDelegate() = default;
    // The window closed (its button or its close box).
    virtual void close_AboutBox() = 0;
};

class AboutBox : public kvui::WindowDelegate {
public:
    explicit AboutBox(AboutBoxDelegate* delegate = nullptr);
    ~AboutBox() override;
    AboutBox(const AboutBox&) = delete;
    AboutBox& operator=(const AboutBox&) = delete;

    kvui::Window& window() { return window_; }
    // The version of this build ("0.1.0").
    static std::string version();
    void onClose();
    void windowWillClose(kvui::Window* window) override;

    kvui::TextField* lblVersion = nullptr;
    kvui::TextField* lblCopyright = nullptr;
    kvui::TextView* txvLicence = nullptr;
    kvui::Button* btnClose = nullptr;

private:
    kvui::Window window_;
    AboutBoxDelegate* delegate_;
};
