/*
 * Turns a click and the key presses after it into shortcut text. mouseDown starts a capture,
 * keyDown looks the Qt key up in the table and offers the text to the delegate, and finishCapture
 * closes the capture on Return, Enter or loss of focus. isEditing carries the state between these
 * steps, and keys change nothing while it is false. The menus go off when a capture starts and
 * come back in finishCapture, so a new way of ending a capture has to pass through there.
 */
#include "controls/inputkeytext.h"

#include <QGuiApplication>
#include <QPalette>
#include <Qt>
#include <vector>

#include "kvplatform/log.h"
#include "kvui/application.h"

namespace {

using namespace Qt;

// The US layout. Shifted symbols arrive as their own Qt keys and fold onto the key they are
// typed with; keypad keys with NumLock off arrive as navigation keys with the keypad flag.
const InputKeyRow kKeyTable[] = {
    {Key_A, false, "A", true}, {Key_B, false, "B", true}, {Key_C, false, "C", true},
    {Key_D, false, "D", true}, {Key_E, false, "E", true}, {Key_F, false, "F", true},
    {Key_G, false, "G", true}, {Key_H, false, "H", true}, {Key_I, false, "I", true},
    {Key_J, false, "J", true}, {Key_K, false, "K", true}, {Key_L, false, "L", true},
    {Key_M, false, "M", true}, {Key_N, false, "N", true}, {Key_O, false, "O", true},
    {Key_P, false, "P", true}, {Key_Q, false, "Q", true}, {Key_R, false, "R", true},
    {Key_S, false, "S", true}, {Key_T, false, "T", true}, {Key_U, false, "U", true},
    {Key_V, false, "V", true}, {Key_W, false, "W", true}, {Key_X, false, "X", true},
    {Key_Y, false, "Y", true}, {Key_Z, false, "Z", true},
    {Key_0, false, "0", true}, {Key_1, false, "1", true}, {Key_2, false, "2", true},
    {Key_3, false, "3", true}, {Key_4, false, "4", true}, {Key_5, false, "5", true},
    {Key_6, false, "6", true}, {Key_7, false, "7", true}, {Key_8, false, "8", true},
    {Key_9, false, "9", true},
    {Key_ParenRight, false, "0", true}, {Key_Exclam, false, "1", true}, {Key_At, false, "2", true},
    {Key_NumberSign, false, "3", true}, {Key_Dollar, false, "4", true}, {Key_Percent, false, "5", true},
    {Key_AsciiCircum, false, "6", true}, {Key_Ampersand, false, "7", true}, {Key_Asterisk, false, "8", true},
    {Key_ParenLeft, false, "9", true},
    {Key_Minus, false, "-", true}, {Key_Underscore, false, "-", true},
    {Key_Equal, false, "+", true}, {Key_Plus, false, "+", true},
    {Key_BracketLeft, false, "[", true}, {Key_BraceLeft, false, "[", true},
    {Key_BracketRight, false, "]", true}, {Key_BraceRight, false, "]", true},
    {Key_Backslash, false, "\\", true}, {Key_Bar, false, "\\", true},
    {Key_Semicolon, false, ";", true}, {Key_Colon, false, ";", true},
    {Key_Apostrophe, false, "'", true}, {Key_QuoteDbl, false, "'", true},
    {Key_Comma, false, ",", true}, {Key_Less, false, ",", true},
    {Key_Period, false, ".", true}, {Key_Greater, false, ".", true},
    {Key_Slash, false, "/", true}, {Key_Question, false, "/", true},
    {Key_F1, false, "F1", true}, {Key_F2, false, "F2", true}, {Key_F3, false, "F3", true},
    {Key_F4, false, "F4", true}, {Key_F5, false, "F5", true}, {Key_F6, false, "F6", true},
    {Key_F7, false, "F7", true}, {Key_F8, false, "F8", true}, {Key_F9, false, "F9", true},
    {Key_F10, false, "F10", true}, {Key_F11, false, "F11", true}, {Key_F12, false, "F12", true},
    {Key_F13, false, "F13", true}, {Key_F14, false, "F14", true}, {Key_F15, false, "F15", true},
    {Key_F16, false, "F16", true}, {Key_F17, false, "F17", true}, {Key_F18, false, "F18", true},
    {Key_F19, false, "F19", true},
    {Key_Left, false, "←", true}, {Key_Right, false, "→", true}, {Key_Up, false, "↑", true},
    {Key_Down, false, "↓", true},
    {Key_Equal, true, "=", true}, {Key_Slash, true, "/", true}, {Key_Asterisk, true, "*", true},
    {Key_Minus, true, "-", true}, {Key_Plus, true, "+", true}, {Key_Period, true, ".", true},
    {Key_0, true, "0", true}, {Key_1, true, "1", true}, {Key_2, true, "2", true},
    {Key_3, true, "3", true}, {Key_4, true, "4", true}, {Key_5, true, "5", true},
    {Key_6, true, "6", true}, {Key_7, true, "7", true}, {Key_8, true, "8", true},
    {Key_9, true, "9", true},
    {Key_Insert, true, "0", true}, {Key_End, true, "1", true}, {Key_Down, true, "2", true},
    {Key_PageDown, true, "3", true}, {Key_Left, true, "4", true}, {Key_Clear, true, "5", true},
    {Key_Right, true, "6", true}, {Key_Home, true, "7", true}, {Key_Up, true, "8", true},
    {Key_PageUp, true, "9", true}, {Key_Delete, true, ".", true},
    {Key_Tab, false, "tab", false}, {Key_Backtab, false, "tab", false}, {Key_CapsLock, false, "caps Lock", false},
    {Key_Space, false, "space", false}, {Key_Return, false, "return", false},
    {Key_Shift, false, "left Shift", false}, {Key_Alt, false, "left option", false},
    {Key_Meta, false, "left control", false}, {Key_Control, false, "left command", false},
    {Key_Backspace, false, "delete", false}, {Key_Escape, false, "esc", false},
    {Key_Delete, false, "del", false}, {Key_Home, false, "home", false}, {Key_End, false, "end", false},
    {Key_PageUp, false, "page up", false}, {Key_PageDown, false, "page down", false},
    {Key_NumLock, true, "clear", false}, {Key_NumLock, false, "clear", false}, {Key_Enter, true, "enter", false},
};

// Reads the palette's active group, whatever the state of the window. The result is a copy, so a
// later palette change reaches the field when setRestriction runs again.
kvui::Color paletteColor(QPalette::ColorRole role) {
    QColor c = QGuiApplication::palette().color(QPalette::Active, role);
    return {uint8_t(c.red()), uint8_t(c.green()), uint8_t(c.blue()), uint8_t(c.alpha())};
}

// The application's delegate does the switching; without one the menus stay as they are.
void switchMenus(bool on) {
    if (auto* d = kvui::Application::shared().delegate()) d->updateAllMenuEnabled(on);
}

}  // namespace

// The field starts out not editable, and mouseDown opens it. setRestriction(false) is called here
// for the background colour it sets, as the flag is already false.
InputKeyText::InputKeyText(const kvui::Rect& frame) : kvui::TextView(frame) {
    setEditable(false);
    setRestriction(false);
    setWantsLayer(true);
    setLayerBorderWidth(1.0);
    setLayerBorderColor(kvui::Color::grey(0.5));
    setTextContainerInset({3, 3});
}

// The table is static, so the span and the row pointers from rowOf stay valid for the life of the
// program.
std::span<const InputKeyRow> InputKeyText::keyTable() { return kKeyTable; }

// Key and keypad flag must both match, because the same Qt key can stand for two things: Key_Left
// gives "←" without the flag and "4" with it.
const InputKeyRow* InputKeyText::rowOf(int qtKey, bool keypad) {
    for (const InputKeyRow& r : kKeyTable)
        if (r.qtKey == qtKey && r.keypad == keypad) return &r;
    return nullptr;
}

// Shows at most three signs, with ⌘ last. When ⌥, ⌃ and ⇧ are all held, n is 3 and ⌘ is dropped,
// so all four modifiers give "⌥⌃⇧". Two of them plus ⌘ keep the ⌘.
std::string InputKeyText::signsOf(uint64_t f) {
    std::string s;
    int n = 0;
    if (f & kvui::AlternateKeyMask) s += "⌥", ++n;
    if (f & kvui::ControlKeyMask) s += "⌃", ++n;
    if (f & kvui::ShiftKeyMask) s += "⇧", ++n;
    if ((f & kvui::CommandKeyMask) && n < 3) s += "⌘";
    return s;
}

// The flag is tested in mouseDown alone: startEdit does not look at it, and setting it does not
// end a capture already under way.
void InputKeyText::setRestriction(bool on) {
    _restriction = on;
    setBackgroundColor(on ? kvui::Color::grey(0.5) : paletteColor(QPalette::Base));
}

void InputKeyText::mouseDown(const kvui::Event&) {
    // No caret and no drag selection: the click only starts a capture.
    if (_restriction) return;
    setEditable(true);
    setNeedsDisplay();
    startEdit();
    if (_inputKeyTextDelegate) _inputKeyTextDelegate->delegateInputKeyTextMouseDown(this, _rowIndex);
    // Comes last because startEdit moves the focus. If that makes another capturing field resign,
    // its finishCapture turns the menus on, and this call must follow to leave them off.
    switchMenus(false);
}

// isEditing is set after the focus change, so a finishCapture run by that change cannot leave it
// false. The old text is selected, not cleared, and stays until a new shortcut is accepted.
void InputKeyText::startEdit() {
    if (kvui::Window* w = window()) w->makeFirstResponder(this);
    isEditing = true;
    selectAll();
}

// Clears the flag only; the menus, the editable state and the delegate are left to finishCapture.
void InputKeyText::endEdit() { isEditing = false; }

void InputKeyText::keyDown(const kvui::Event& e) {
    kvp::systemLog("InputKeyText", "keyCode=%d", e.qtKey);
    if (!isEditing) return;
    bool keypad = e.modifierFlags & kvui::NumericPadKeyMask;
    // Both keys end the capture whatever modifiers are held, and the text stays as last set.
    if (e.qtKey == Qt::Key_Return || e.qtKey == Qt::Key_Enter) {
        endEdit();
        finishCapture();
        return;
    }
    // Erases the shortcut without asking the delegate and keeps capturing. Delete with the keypad
    // flag is left out, since the table maps it to ".".
    if (e.qtKey == Qt::Key_Backspace || (e.qtKey == Qt::Key_Delete && !keypad)) {
        setString("");
        return;
    }
    const InputKeyRow* row = rowOf(e.qtKey, keypad);
    // Unknown keys and rows marked as not accepted, such as Tab or Shift pressed alone, leave the
    // text as it was and the capture running.
    if (!row || !row->accepted) return;
    // Shift with 1 arrives as Key_Exclam, whose row text is "1", so the result is "⇧1" and not
    // "⇧!".
    std::string text = signsOf(e.modifierFlags) + row->text;
    // The delegate is asked before the text is set, so during the call the field still holds the
    // old shortcut, and a false answer keeps it.
    if (_inputKeyTextDelegate && _inputKeyTextDelegate->respondsToDelegateInputKeyTextChange() &&
        !_inputKeyTextDelegate->delegateInputKeyTextChange(text))
        return;
    setString(text);
}

// Does not test isEditing, so it also runs when the field resigns with no capture open. The
// delegate call therefore means that the field is done, not that a shortcut changed.
void InputKeyText::finishCapture() {
    setEditable(false);
    setNeedsDisplay();
    isEditing = false;
    if (_inputKeyTextDelegate) _inputKeyTextDelegate->delegateInputKeyTextResignResponder(this);
    switchMenus(true);
}

// Gives up the focus whatever the base class answers, so a capture cannot hold on to it.
bool InputKeyText::resignFirstResponder() {
    kvui::TextView::resignFirstResponder();
    finishCapture();
    return true;
}
