/*
 * Edits a timelapse interval in hours, minutes and seconds together with a number of shots, and
 * corrects the text while it is typed. A check box turns the controller's timelapse on or off. The
 * four text fields share one delegate method, which recognises a field by its identifier, applies
 * that field's rules and then writes all four numbers to the controller. Until the first edit the
 * fields show the pane's own starting texts, which need not match the controller's values.
 */
#include "kvpanes/SettingListValueTimeLapse.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <regex>
#include <typeinfo>

#include "kvpanes/SettingPaneLook.h"
#include "kvplatform/strings.h"

using kvui::Rect;

// The rows stand in the order of kHour, kMin, kSec and kCount, which also index fields_ and
// units_. The upper limit appears as a number for the comparison and as a text to write back, so
// both have to change together.
const std::array<SettingListValueTimeLapse::Field, 4> SettingListValueTimeLapse::kFields = {{
    {"hour", "0", 24, "24", "Setting_Detail_TimeLapse_H"},
    {"min", "0", 59, "59", "Setting_Detail_TimeLapse_M"},
    {"sec", "10", 59, "59", "Setting_Detail_TimeLapse_S"},
    {"count", "10", 9999, "9999", "Setting_Detail_TimeLapse_Shots"},
}};

namespace {

bool endsWith(const std::string& s, const std::string& tail) {
    // The size test has to come first: with a shorter s the subtraction would wrap to a huge
    // position and compare would throw.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

SettingListValueTimeLapse::SettingListValueTimeLapse(const Rect& frame) : NSTableBaseCellView(frame) {
    btnTimeLapseEnable_ = new kvui::Button({}, kvp::localizedString("Setting_Detail_TimeLapse_Enable"));
    btnTimeLapseEnable_->setButtonType(kvui::ButtonType::Switch);
    settingpane::setDarkAppearance(btnTimeLapseEnable_);
    btnTimeLapseEnable_->setAction([this](kvui::Control*) { didChangeTimeLapseEnable(btnTimeLapseEnable_); });
    addSubview(btnTimeLapseEnable_);
    lblInterval_ = settingpane::makePaneLabel({}, "Setting_Detail_TimeLapse_Interval");
    addSubview(lblInterval_);
    for (size_t i = 0; i < kFields.size(); ++i) {
        // Plain fields: the rules act on exactly the platform's text field.
        fields_[i] = new kvui::TextField({}, kFields[i].initial);
        // controlTextDidChange accepts a field by the front of this identifier, and roleOf finds
        // its row by the end.
        fields_[i]->setIdentifier(std::string(kIdentifierPrefix) + "_" + kFields[i].role);
        fields_[i]->setFontSize(11);
        fields_[i]->setAlignment(1);
        settingpane::setDarkAppearance(fields_[i]);
        addSubview(fields_[i]);
        units_[i] = settingpane::makePaneLabel({}, kFields[i].unitKey);
        addSubview(units_[i]);
    }
    frameDidChange();
    awakeFromNib();
}

SettingListValueTimeLapse::~SettingListValueTimeLapse() {
    setKvtController(nullptr);
    // The fields were given this pane as delegate in initializeProperty; clearing it keeps a late
    // text change from reaching a destroyed pane.
    for (kvui::TextField* f : fields_) f->setDelegate(nullptr);
}

void SettingListValueTimeLapse::awakeFromNib() { btnTimeLapseEnable_->setTitleTextColor(kvui::Color::rgb(255, 255, 255)); }

// The check box; the interval's three fields with their units; the number of shots.
void SettingListValueTimeLapse::frameDidChange() {
    const double margin = 10, width = bounds().size.width;
    btnTimeLapseEnable_->setFrame({margin, 8, std::max(0.0, width - 2 * margin), 20});
    lblInterval_->setFrame({margin, 42, 70, 16});
    // Each unit's slot holds "min" with room before the next field.
    double x = margin + 72;
    // The fields start at 82, 160 and 238. A unit begins 40 after its field and is 30 wide, which
    // leaves 8 before the next field.
    for (int i : {kHour, kMin, kSec}) {
        fields_[size_t(i)]->setFrame({x, 38, 36, 22});
        units_[size_t(i)]->setFrame({x + 40, 42, 30, 16});
        x += 78;
    }
    fields_[kCount]->setFrame({margin + 72, 68, 56, 22});
    units_[kCount]->setFrame({margin + 132, 72, 80, 16});
}

void SettingListValueTimeLapse::initializeProperty(KVTBase* controller) {
    KVTCtrlTimelapse* c = bindController<KVTCtrlTimelapse>(controller);
    // The first texts are the pane's own; the controller keeps its values until an edit.
    for (size_t i = 0; i < kFields.size(); ++i) {
        fields_[i]->setStringValue(kFields[i].initial);
        fields_[i]->setDelegate(this);
    }
    // When no controller was bound, the box shows off.
    btnTimeLapseEnable_->setState(c && c->IsTimeLapseEnable() ? 1 : 0);
}

void SettingListValueTimeLapse::didChangeTimeLapseEnable(kvui::Button* sender) {
    KVTCtrlTimelapse* c = controller();
    if (!c || !sender) return;
    if (sender->state() == 1)
        c->EnableTimeLapse();
    else
        c->DisableTimeLapse();
}

// The first role that ends the identifier wins, and -1 means none does. A new role must not end in
// the text of an earlier one, or its field would be taken for that one.
int SettingListValueTimeLapse::roleOf(const kvui::TextField* field) {
    for (size_t i = 0; i < kFields.size(); ++i)
        if (endsWith(field->identifier(), kFields[i].role)) return int(i);
    return -1;
}

// Accepts leading blanks, one sign and digits, skips commas and stops at any other character:
// "1,234x" gives 1234, and an empty text gives 0.
int32_t SettingListValueTimeLapse::integerValue(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // Before each step v is at most 2^31, so ten times that plus a digit fits easily in 64 bits.
    // The cap is one above INT32_MAX because INT32_MIN has that magnitude: "-3000000000" ends as
    // INT32_MIN, and without the sign as INT32_MAX.
    int64_t v = 0;
    for (; i < text.size(); ++i) {
        const char ch = text[i];
        if (ch == ',') continue;
        if (ch < '0' || ch > '9') break;
        // Past the range it stays at its end.
        v = std::min<int64_t>(v * 10 + (ch - '0'), int64_t(INT32_MAX) + 1);
    }
    if (negative) v = -v;
    return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

void SettingListValueTimeLapse::controlTextDidChange(kvui::TextField* field) {
    // typeid compares the exact class, so a subclass of the text field is turned away, which a
    // dynamic_cast would let through.
    if (!field || typeid(*field) != typeid(kvui::TextField) || field->identifier().rfind(kIdentifierPrefix, 0) != 0) return;
    static const std::regex kDigitFirst("^[0-9]");
    const std::string text = field->stringValue();
    const int role = roleOf(field);
    // An emptied field comes here, as does text that starts with a sign, a blank or a letter.
    // Emptied seconds become "1" while hours and minutes read "0", and "0" otherwise; an emptied
    // count becomes "1".
    if (!std::regex_search(text, kDigitFirst)) {
        switch (role) {
        case kHour:
            txtHour()->setStringValue("0");
            if (reads(kMin, "0") && reads(kSec, "0")) txtSec()->setStringValue("1");
            break;
        case kMin:
            txtMin()->setStringValue("0");
            if (reads(kHour, "0") && reads(kSec, "0")) txtSec()->setStringValue("1");
            break;
        case kSec:
            txtSec()->setStringValue(reads(kHour, "0") && reads(kMin, "0") ? "1" : "0");
            break;
        case kCount:
            txtCount()->setStringValue("1");
            break;
        default:
            break;
        }
    } else if (role >= 0) {
        // Typing 75 as minutes exceeds 59 and turns the text into "59". In "12a" the value is 12,
        // so the text stays and the letter is dropped on the way to the controller.
        const int32_t value = integerValue(text);
        const Field& f = kFields[size_t(role)];
        if (value > f.upper) fields_[size_t(role)]->setStringValue(f.upperText);
        if (role == kSec && value == 0 && reads(kHour, "0") && reads(kMin, "0")) txtSec()->setStringValue("1");
        if (role == kCount && value <= 0) txtCount()->setStringValue("1");
    }
    KVTCtrlTimelapse* c = controller();
    if (!c) return;
    // The numbers are read again from the fields, since the steps above may have replaced the
    // text, and an edit of hours or minutes may have changed the seconds too.
    c->SetHour(integerValue(txtHour()->stringValue()));
    c->SetMin(integerValue(txtMin()->stringValue()));
    c->SetSec(integerValue(txtSec()->stringValue()));
    c->SetCount(integerValue(txtCount()->stringValue()));
}
