#pragma once
// The dialog that asks the user to change the camera's USB mode. Its window lives on the main
// thread behind the runtime's user-interface hook; showing, raising and closing are queued
// there and never waited for, so the session thread (and an Exit that joins it) cannot block
// on the main thread.
#include <atomic>
#include <string>

#include "kvplatform/uihook.h"

class WindowDialog {
public:
    static constexpr int kStatusWindowLevel = 25;

    explicit WindowDialog(std::string model);
    // Fills the texts from the session bundle's string table.
    void windowDidLoad();
    void showWindow();
    void raiseWindow();
    void closeWindow();
    bool isVisible() const;

    std::string modelName;
    std::string labelTitle;
    std::string labelMessageUpper;
    std::string labelMessageLower;
    std::string okButton;

private:
    kvp::DialogId id_ = 0;
};

// The dialog on show, null when none.
extern std::atomic<WindowDialog*> dialogWindowController;

// Shows the dialog for the model, or fronts it again while it is visible; a new one at most
// once per 5 s after *lastShow (seconds), which it updates.
void ShowMtpMessage(void*, void*, double* lastShow, const char* model);
void HideMtpMessage(void*, void*, void*);

namespace korvlr {
// The text for the key in the session bundle's own table; empty when missing.
std::string dialogText(const char* key);
}  // namespace korvlr
