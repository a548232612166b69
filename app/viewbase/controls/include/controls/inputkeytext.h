#pragma once
// A one-line field that captures a single keyboard shortcut such as ⌥⇧F1: click it, press one
// key with its modifiers. While it captures, every menu of the application is off.
#include <cstdint>
#include <span>
#include <string>

#include "kvui/view.h"

class InputKeyText;

class InputKeyTextDelegate {
public:
    virtual ~InputKeyTextDelegate() = default;
    virtual void delegateInputKeyTextMouseDown(InputKeyText* field, int64_t rowIndex) = 0;
    virtual void delegateInputKeyTextResignResponder(InputKeyText* field) = 0;
    // Optional: an owner that does not answer this gets every accepted shortcut shown.
    virtual bool respondsToDelegateInputKeyTextChange() const { return false; }
    virtual bool delegateInputKeyTextChange(const std::string& text) { return true; }
};

// A row of the key table: a Qt key, whether it comes from the keypad, the text shown.
struct InputKeyRow {
    int qtKey;
    bool keypad;
    const char* text;
    bool accepted;
};

class InputKeyText : public kvui::TextView {
public:
    explicit InputKeyText(const kvui::Rect& frame);

    bool restriction() const { return _restriction; }
    void setRestriction(bool on);
    int64_t rowIndex() const { return _rowIndex; }
    void setRowIndex(int64_t row) { _rowIndex = row; }
    InputKeyTextDelegate* inputKeyTextDelegate() const { return _inputKeyTextDelegate; }
    void setInputKeyTextDelegate(InputKeyTextDelegate* d) { _inputKeyTextDelegate = d; }
    bool editing() const { return isEditing; }

    void mouseDown(const kvui::Event& e) override;
    void keyDown(const kvui::Event& e) override;
    // While it captures, every key is the shortcut being set, none a menu's.
    bool takesKeyBeforeKeyEquivalents(const kvui::Event&) const override { return isEditing; }
    bool resignFirstResponder() override;
    bool takesTabKey() const override { return true; }
    void startEdit();
    void endEdit();

    static std::span<const InputKeyRow> keyTable();
    // The row of a Qt key (keypad flag apart), null when the table has none.
    static const InputKeyRow* rowOf(int qtKey, bool keypad);
    // The modifier signs of the kit's modifier bits, in their order.
    static std::string signsOf(uint64_t modifierFlags);

private:
    void finishCapture();
    bool isEditing = false;
    bool _restriction = false;
    int64_t _rowIndex = 0;
    InputKeyTextDelegate* _inputKeyTextDelegate = nullptr;
};
