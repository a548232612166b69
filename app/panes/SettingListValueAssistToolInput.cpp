// The assist tool pane's five value fields and sliders. Slider and field meet only through the
// controller: a change goes to its setter, whose event brings both to the stored value, so a
// refused value changes neither.
#include <algorithm>
#include <cctype>
#include <climits>

#include "kvpanes/SettingListValueAssistTool.h"

using tethrix::controls::CustomTextField;

namespace {

// An empty string passes too, so callers deal with it: controlTextDidChange returns on it, and
// didEndEditing reads it as 0 and holds that to the row's range.
bool allDigits(const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

}  // namespace

// Reads leading space, one sign and then digits up to the first other character: "12ab" gives 12,
// and no digits there give 0.
int32_t SettingListValueAssistTool::integerValue(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    int64_t v = 0;
    // The cap at each step keeps v * 10 well inside 64 bits however long the text is. It stands
    // one above INT32_MAX so that "-2147483648" keeps its full value; the clamp below brings a
    // positive one back to 2147483647.
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
        v = std::min<int64_t>(v * 10 + (text[i] - '0'), int64_t(INT32_MAX) + 1);
    v = negative ? -v : v;
    return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// Finds the row by the end of the field's identifier. The first role that fits wins, so the order
// of kValues matters if one role is the tail of another. Callers ignore a field that gives -1.
int SettingListValueAssistTool::rowOf(const kvui::TextField* field) const {
    if (!dynamic_cast<const CustomTextField*>(field)) return -1;
    const std::string& id = field->identifier();
    if (id.rfind(kIdentifierPrefix, 0) != 0) return -1;
    for (size_t i = 0; i < kValues.size(); ++i) {
        const std::string role = kValues[i].role;
        if (id.size() >= role.size() && id.compare(id.size() - role.size(), role.size(), role) == 0) return int(i);
    }
    return -1;
}

void SettingListValueAssistTool::setFromField(int index) {
    KVTCtrlOverlaySetting* o = overlay();
    if (!o) return;
    (o->*kValues[size_t(index)].set)(integerValue(rows_[size_t(index)].field->stringValue()));
}

void SettingListValueAssistTool::didChangeValue(int index) {
    KVTCtrlOverlaySetting* o = overlay();
    if (!o) return;
    (o->*kValues[size_t(index)].set)(rows_[size_t(index)].slider->intValue());
}

void SettingListValueAssistTool::controlTextDidChange(kvui::TextField* field) {
    const int index = rowOf(field);
    if (index < 0) return;
    const Value& row = kValues[size_t(index)];
    const std::string text = field->stringValue();
    std::string t = text;
    // Only digits count against row.digits, so the sign comes off t while text keeps it: "-50" is
    // measured as "50" but read as -50.
    if (row.sign) {
        if (t == "-") return;  // a sign on its way to a number
        if (!t.empty() && t[0] == '-') t.erase(0, 1);
    }
    t.erase(std::remove(t.begin(), t.end(), ','), t.end());
    if (t.size() <= row.digits && allDigits(t)) {
        const int32_t v = integerValue(text);
        // "2" on the way to "250" is not sent.
        if (t.empty() || v < row.min) return;
        if (v > row.max) field->setStringValue(std::to_string(row.max));
        setFromField(index);
        return;
    }
    if (t.empty()) return;
    // Too many digits or a stray character bring the stored value back. t still holds the refused
    // text, so only a short one goes on to setFromField.
    if (KVTCtrlOverlaySetting* o = overlay()) field->setStringValue(std::to_string((o->*row.member).load()));
    if (t.size() <= row.digits) setFromField(index);
}

void SettingListValueAssistTool::controlTextDidEndEditing(kvui::TextField* field) { didEndEditing(field); }

// A field disabled while being edited keeps what was typed.
void SettingListValueAssistTool::disabledTextField(CustomTextField* field) { didEndEditing(field); }

void SettingListValueAssistTool::didEndEditing(kvui::TextField* field) {
    const int index = rowOf(field);
    if (index < 0) return;
    const Value& row = kValues[size_t(index)];
    const std::string text = field->stringValue();
    std::string t = text;
    if (row.sign && !t.empty() && t[0] == '-') t.erase(0, 1);
    if (!allDigits(t)) {
        if (row.sign && t == "-") {
            field->setStringValue("0");  // "--"
        } else if (!row.sign) {
            if (KVTCtrlOverlaySetting* o = overlay()) field->setStringValue(std::to_string((o->*row.member).load()));
        }
    } else {
        const int32_t v = integerValue(text);
        if (v > row.max)
            field->setStringValue(std::to_string(row.max));
        else if (v < row.min)
            field->setStringValue(std::to_string(row.min));
    }
    // Runs last because it reads the corrected field, not text: with a maximum of 100, a typed 250
    // is shown and sent as 100.
    setFromField(index);
}
