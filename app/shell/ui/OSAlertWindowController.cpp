/*
 * Shows a message with one button in a modal window centred on the screen. windowDidLoad() sets
 * the texts and the position and the constructor does not call it, so it has to run before
 * runModal(). The button only closes the window, and the close ends the modal run, so the button
 * and any other close meet in windowWillClose().
 */
#include "kvshellui/OSAlertWindowController.h"

#include "kvplatform/strings.h"
#include "kvui/application.h"
#include "kvui/screen.h"

namespace {
constexpr double kWidth = 440, kHeight = 170;
}

OSAlertWindowController::OSAlertWindowController() : window_(kvui::Rect(0, 0, kWidth, kHeight)) {
    window_.setDelegate(this);
    view = window_.contentView();
    textMessage = new kvui::TextField(kvui::Rect(20, 60, kWidth - 40, 90));
    textMessage->setIdentifier("textMessage");
    textMessage->setEditable(false);
    textMessage->setBordered(false);
    textMessage->setDrawsBackground(false);
    view->addSubview(textMessage);
    btnOK = new kvui::Button(kvui::Rect(kWidth - 110, 14, 90, 30));
    btnOK->setIdentifier("btnOK");
    btnOK->setAction([this](kvui::Control*) { didPushOKButton(); });
    view->addSubview(btnOK);
}

// Cleared before window_ is destroyed, so that its end cannot reach stopModal() through this
// object.
OSAlertWindowController::~OSAlertWindowController() { window_.setDelegate(nullptr); }

void OSAlertWindowController::windowDidLoad() {
    window_.setTitle(kvp::localizedString("KORVALUX ZRM Varnel"));
    textMessage->setStringValue(kvp::localizedString("ERROR_ALERT_MESSAGE_WARN_OS_10_15_2"));
    btnOK->setTitle(kvp::localizedString("ERROR_ALERT_MESSAGE_WARN_OS_10_15_2_OK"));
    const kvui::Rect screen = window_.screen().frame();
    const kvui::Rect frame = window_.frame();
    // On a screen of 1440 by 900 at origin 0, 0, a frame of 440 by 170 goes to 500, 365.
    window_.setFrameOrigin({screen.origin.x + screen.size.width / 2 - frame.size.width / 2,
                            screen.origin.y + screen.size.height / 2 - frame.size.height / 2});
    window_.displayIfNeeded();
}

void OSAlertWindowController::runModal() { kvui::Application::shared().runModalForWindow(window_); }

void OSAlertWindowController::didPushOKButton() { window_.close(); }

void OSAlertWindowController::windowWillClose(kvui::Window*) { kvui::Application::shared().stopModal(); }
