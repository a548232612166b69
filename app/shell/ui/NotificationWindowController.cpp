/*
 * Shows a small notice in the top right corner of the main screen and hides it after a set time.
 * The constructor builds the controls and fills them in. showNotify() places and shows the window,
 * while resetTimer() starts the countdown whose end hides it; neither starts the other, so a
 * caller that wants the notice to go by itself needs both.
 */
#include "kvshellui/NotificationWindowController.h"

#include "kvplatform/strings.h"
#include "kvui/image.h"
#include "kvui/screen.h"

namespace {
const kvui::Color kGround = kvui::Color::rgb(44, 44, 44);
const kvui::Color kTitle = kvui::Color::rgb(240, 240, 240);
const kvui::Color kMessage = kvui::Color::rgb(196, 196, 196);
}  // namespace

NotificationWindowController::NotificationWindowController()
    : window_(kvui::Rect(0, 0, 380, 112), kvp::localizedString("BalloonTipTitle")) {
    window_.setDelegate(this);
    // A notice: no title bar, its corner in the screen's.
    window_.setStyleMask(0);
    kvui::View* content = window_.contentView();
    content->setWantsLayer(true);
    content->setLayerBackgroundColor(kGround);
    imgIcon = new kvui::ImageView(kvui::Rect(14, 24, 64, 64));
    imgIcon->setImageScaling(kvui::ImageScaling::ProportionallyUpOrDown);
    content->addSubview(imgIcon);
    lblTitle = new kvui::TextField(kvui::Rect(92, 80, 276, 22));
    lblTitle->setEditable(false);
    lblTitle->setBordered(false);
    lblTitle->setDrawsBackground(false);
    lblTitle->setTextColor(kTitle);
    lblTitle->setFontSize(14);
    content->addSubview(lblTitle);
    // Room for the message's four lines at this width, and a fifth for a longer translation.
    lblInformativeText = new kvui::TextView(kvui::Rect(92, 8, 276, 70));
    lblInformativeText->setEditable(false);
    lblInformativeText->setWrapsText(true);
    lblInformativeText->setBackgroundColor(kGround);
    lblInformativeText->setTextColor(kMessage);
    lblInformativeText->setFontSize(12);
    content->addSubview(lblInformativeText);
    // Called last, since it writes through the three control pointers set above.
    windowDidLoad();
}

NotificationWindowController::~NotificationWindowController() {
    // The timer's block holds this, so it must not fire after the object is gone.
    if (timer_) timer_->invalidate();
    window_.setDelegate(nullptr);
}

void NotificationWindowController::windowDidLoad() {
    imgIcon->setImage(kvui::Image::imageNamed("128_W.png"));
    lblTitle->setStringValue(kvp::localizedString("BalloonTipTitle"));
    lblInformativeText->setString(kvp::localizedString("BalloonTipMsg"));
}

void NotificationWindowController::showNotify(bool show) {
    if (!show) {
        window_.orderOut();
        return;
    }
    const kvui::Rect visible = kvui::Screen::mainScreen().visibleFrame();
    const kvui::Rect frame = window_.frame();
    // Top right of the visible area: with maxX 1440, maxY 875 and a frame of 380 by 112, the
    // origin is 1060, 763.
    window_.setFrameOrigin({visible.maxX() - frame.size.width, visible.maxY() - frame.size.height});
    window_.orderFront();
}

void NotificationWindowController::resetTimer() {
    // An earlier countdown is cancelled, or it would hide the notice before the new time is up.
    if (timer_) timer_->invalidate();
    timer_ = kvui::Timer::scheduledTimerWithTimeIntervalBlock(kShownFor, [this](kvui::Timer&) { onTimer(); });
}

void NotificationWindowController::onTimer() {
    timer_.reset();
    showNotify(false);
}
