/*
 * Shows a small window with a title and a note in place of the preferences, and tells its delegate
 * when it closes, with false because it saves nothing.
 */
#include "kvshellui/SmallWindowStandIns.h"

#include "kvplatform/strings.h"
#include "kvui/controls.h"
#include "kvui/screen.h"

namespace {

kvui::TextField* caption(kvui::View* parent, const kvui::Rect& frame, const std::string& text, double size,
                         kvui::Color color) {
    auto* f = new kvui::TextField(frame, text);
    f->setEditable(false);
    f->setBordered(false);
    f->setDrawsBackground(false);
    f->setTextColor(color);
    f->setFontSize(size);
    f->setAlignment(2);
    parent->addSubview(f);
    return f;
}

}  // namespace

// ---- Preferences

PreferencesStandIn::PreferencesStandIn(SetupWindowDelegate* delegate)
    : window_(kvui::Rect(0, 0, 480, 220), kvp::localizedString("SETUP_TITLE")), delegate_(delegate) {
    window_.setDelegate(this);
    kvui::View* content = window_.contentView();
    caption(content, kvui::Rect(20, 110, 440, 34), kvp::localizedString("SETUP_TITLE"), 18, kvui::Color::rgb(40, 40, 40));
    caption(content, kvui::Rect(20, 80, 440, 22), kvp::localizedString("SETUP_STANDIN_NOTE"), 12,
            kvui::Color::rgb(96, 96, 96));
    const kvui::Rect screen = kvui::Screen::mainScreen().visibleFrame();
    // 240 and 110 are half of the 480 by 220 window, which centres it in the visible part of the
    // screen.
    window_.setFrameOrigin({screen.midX() - 240, screen.midY() - 110});
}

// The delegate comes off first, so the window's own destruction cannot call back into a
// half-destroyed object.
PreferencesStandIn::~PreferencesStandIn() { window_.setDelegate(nullptr); }

void PreferencesStandIn::windowWillClose(kvui::Window*) {
    if (delegate_) delegate_->closeSetupWindowController(false);
}
