#include "kvshellui/AboutBox.h"

#include "kvplatform/strings.h"
#include "kvui/image.h"
#include "kvui/screen.h"

namespace {

kvui::TextField* label(kvui::View* parent, const kvui::Rect& frame, const std::string& text, double size) {
    auto* f = new kvui::TextField(frame, text);
    f->setEditable(false);
    f->setBordered(false);
    f->setDrawsBackground(false);
    f->setFontSize(size);
    f->setAlignment(2);
    parent->addSubview(f);
    return f;
}

// "Version %s" with the version; the table's text is not used as a format.
std::string versionText() {
    std::string text = kvp::localizedString("ABOUTBOX_VERSION");
    const size_t at = text.find("%s");
    // A table text without the placeholder is shown as it stands, with no version in it.
    if (at != std::string::npos) text.replace(at, 2, AboutBox::version());
    return text;
}

}  // namespace

AboutBox::AboutBox(AboutBoxDelegate* delegate)
    : window_(kvui::Rect(0, 0, 420, 360), kvp::localizedString("MENU_DIZ_ABOUT_ZRM")), delegate_(delegate) {
    window_.setDelegate(this);
    kvui::View* content = window_.contentView();
    auto* icon = new kvui::ImageView(kvui::Rect(162, 252, 96, 96));
    icon->setImageScaling(kvui::ImageScaling::ProportionallyUpOrDown);
    icon->setImage(kvui::Image::imageNamed("128_W.png"));
    content->addSubview(icon);
    label(content, kvui::Rect(20, 214, 380, 30), kvp::localizedString("Tethrix"), 20);
    lblVersion = label(content, kvui::Rect(20, 190, 380, 20), versionText(), 12);
    lblCopyright = label(content, kvui::Rect(20, 168, 380, 20), kvp::localizedString("ABOUTBOX_COPYRIGHT"), 12);
    txvLicence = new kvui::TextView(kvui::Rect(20, 56, 380, 100));
    txvLicence->setEditable(false);
    txvLicence->setWrapsText(true);
    txvLicence->setBackgroundColor(kvui::Color::rgb(246, 246, 246));
    txvLicence->setTextContainerInset({8, 6});
    txvLicence->setFontSize(11);
    txvLicence->setString(kvp::localizedString("ABOUTBOX_LICENCE"));
    content->addSubview(txvLicence);
    btnClose = new kvui::Button(kvui::Rect(310, 14, 90, 30), kvp::localizedString("ABOUTBOX_CLOSE"));
    btnClose->setAction([this](kvui::Control*) { onClose(); });
    content->addSubview(btnClose);
    // In the middle of the main screen.
    const kvui::Rect screen = kvui::Screen::mainScreen().visibleFrame();
    // 210 and 180 are half of the 420 by 360 given to window_: a visible frame centred on (960,
    // 540) puts the origin at (750, 360).
    window_.setFrameOrigin({screen.midX() - 210, screen.midY() - 180});
}

// window_ is destroyed after this body, so its delegate is cleared first; a call made during its
// destruction would otherwise reach an AboutBox already half gone.
AboutBox::~AboutBox() { window_.setDelegate(nullptr); }

std::string AboutBox::version() { return TETHRIX_VERSION; }

void AboutBox::onClose() { window_.close(); }

void AboutBox::windowWillClose(kvui::Window*) {
    if (delegate_) delegate_->close_AboutBox();
}
