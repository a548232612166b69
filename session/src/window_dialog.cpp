/*
 * Shows and withdraws the USB mode dialog, keeping at most one WindowDialog in
 * dialogWindowController. ShowMtpMessage and HideMtpMessage swap that pointer under one mutex, and
 * whichever takes an object out closes and deletes it. The texts are looked up by language just
 * before the window is queued, and the id that comes back is what raising, closing and the
 * visibility check work with.
 */
#include "window_dialog.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "korvlr_clock.h"
#include "kvos/korvlr_util.h"
#include "kvplatform/bundle.h"
#include "kvplatform/strings.h"

std::atomic<WindowDialog*> dialogWindowController{nullptr};

namespace {

// Show and hide come from the session thread and from HideMtpMessage.
std::mutex& dialogMutex() {
    static std::mutex m;
    return m;
}

// Takes the letters of LANG up to the first separator, in lower case: "de_DE.UTF-8" gives "de",
// while "C.UTF-8" gives "c" and so "en". Any other character, an empty code or one over 8 letters
// also gives "en".
std::string language() {
    const char* lang = std::getenv("LANG");
    std::string code;
    if (lang)
        for (const char* p = lang; *p && *p != '_' && *p != '.' && *p != '@' && *p != '-'; ++p) {
            char c = *p;
            if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return "en";
            code += static_cast<char>(c | 0x20);
        }
    if (code.empty() || code.size() > 8 || code == "c" || code == "posix") return "en";
    return code;
}

}  // namespace

std::string korvlr::dialogText(const char* key) {
    try {
        auto main = kvp::Bundle::mainBundle();
        if (!main) return "";
        auto path = main->resourcePath("KorvLR_Pro", "bundle");
        if (!path) return "";
        auto bundle = kvp::Bundle::open(*path);
        if (!bundle) return "";
        // English is tried only when the first language has no file or its table does not load.
        // The first table that loads decides, so a key it lacks gives an empty text.
        for (const std::string& code : {language(), std::string("en")}) {
            auto file = bundle->resourcePath(code, "strings");
            if (!file) continue;
            auto table = kvp::StringTable::load(*file);
            if (table && table->contains(key)) return table->lookup(key);
            if (table) return "";
        }
    } catch (...) {
    }
    return "";
}

WindowDialog::WindowDialog(std::string model) : modelName(std::move(model)) {}

void WindowDialog::windowDidLoad() {
    // "Pell-1" has its own pair of messages; title and button are the same for all models.
    bool old = modelName == "Pell-1";
    labelTitle = korvlr::dialogText("ALERT_USB_MODE_INVALID_TITLE");
    labelMessageUpper = korvlr::dialogText(old ? "ALERT_USB_MODE_INVALID_UPPER_OLD" : "ALERT_USB_MODE_INVALID_UPPER");
    labelMessageLower = korvlr::dialogText(old ? "ALERT_USB_MODE_INVALID_LOWER_OLD" : "ALERT_USB_MODE_INVALID_LOWER");
    okButton = korvlr::dialogText("ALERT_USB_MODE_INVALID_BUTTON");
}

void WindowDialog::showWindow() {
    windowDidLoad();
    kvp::DialogSpec spec;
    spec.title = labelTitle;
    spec.messageUpper = labelMessageUpper;
    spec.messageLower = labelMessageLower;
    spec.button = okButton;
    spec.level = kStatusWindowLevel;
    spec.activate = true;
    id_ = kvp::postShowDialog(spec);
}

void WindowDialog::raiseWindow() {
    if (id_) kvp::postRaiseDialog(id_, kStatusWindowLevel);
}

// Setting the id to 0 makes a second close, or a raise after it, do nothing.
void WindowDialog::closeWindow() {
    if (id_) kvp::postCloseDialog(id_);
    id_ = 0;
}

bool WindowDialog::isVisible() const { return id_ && kvp::dialogVisible(id_); }

void ShowMtpMessage(void*, void*, double* lastShow, const char* model) {
    std::lock_guard<std::mutex> g(dialogMutex());
    double now = korvlr::nowSeconds();
    WindowDialog* current = dialogWindowController.load();
    // A visible dialog is only raised and keeps its texts, even if the model passed now is another
    // one.
    if (current && current->isVisible()) {
        current->raiseWindow();
        if (lastShow) *lastShow = now;
        return;
    }
    // The gap must exceed 5 s: with *lastShow at 100.0, a call at 105.0 shows nothing and one at
    // 105.1 does. A null lastShow means no limit.
    if (lastShow && !(now - *lastShow > 5.0)) return;
    if (lastShow) *lastShow = now;
    auto* dialog = new WindowDialog(model ? model : "");
    dialog->showWindow();
    WindowDialog* previous = dialogWindowController.exchange(dialog);
    // Reached when an earlier dialog is no longer visible but its object was never taken out by
    // HideMtpMessage.
    if (previous) {
        previous->closeWindow();
        delete previous;
    }
}

void HideMtpMessage(void*, void*, void*) {
    std::lock_guard<std::mutex> g(dialogMutex());
    WindowDialog* current = dialogWindowController.exchange(nullptr);
    if (current) {
        current->closeWindow();
        delete current;
    }
}
