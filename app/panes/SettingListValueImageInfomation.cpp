#include "kvpanes/SettingListValueImageInfomation.h"

#include <algorithm>

#include "controls/uiutility.h"
#include "kvpanes/SettingPaneLook.h"
#include "kvpanes/SettingPaneState.h"
#include "kvplatform/dispatch.h"
#include "kvplatform/runloop.h"
#include "kvplatform/strings.h"
#include "kvui/application.h"

using tethrix::controls::CustomBorderButton;
using tethrix::controls::CustomTextField;
using kvui::Rect;

// Each tag must equal the entry's own index, because rowOf uses the tag to index rows_ and refresh
// compares the same number. The number after the keys is the most characters the field keeps.
const std::array<SettingListValueImageInfomation::Field, 3> SettingListValueImageInfomation::kFields = {{
    {0, "Setting_Detail_ImageInfomation_Copyright1", "Setting_Detail_ImageInfomation_Copyright1Button", 254,
     &KVTCtrlImageInfomation::GetCopyright1, &KVTCtrlImageInfomation::SetCopyright1},
    {1, "Setting_Detail_ImageInfomation_Copyright2", "Setting_Detail_ImageInfomation_Copyright2Button", 254,
     &KVTCtrlImageInfomation::GetCopyright2, &KVTCtrlImageInfomation::SetCopyright2},
    {2, "Setting_Detail_ImageInfomation_Comment", "Setting_Detail_ImageInfomation_CommentButton", 248,
     &KVTCtrlImageInfomation::GetUserComment, &KVTCtrlImageInfomation::SetUserComment},
}};

SettingListValueImageInfomation::SettingListValueImageInfomation(const Rect& frame) : NSTableBaseCellView(frame) {
    static constexpr const char* kNames[][2] = {
        {"txtCopyright1", "btnCopyright1"}, {"txtCopyright2", "btnCopyright2"}, {"txtComment", "btnComment"}};
    for (size_t i = 0; i < rows_.size(); ++i) {
        Row& r = rows_[i];
        r.label = settingpane::makePaneLabel({}, kFields[i].labelKey);
        r.text = new CustomTextField(Rect());
        r.text->setTag(kFields[i].tag);
        r.text->setFontSize(11);
        settingpane::setDarkAppearance(r.text);
        r.button = new CustomBorderButton(Rect());
        settingpane::setDarkAppearance(r.button);
        r.button->setAction([this, i](kvui::Control*) { clickButton(int(i)); });
        r.text->setIdentifier(kNames[i][0]);
        r.button->setIdentifier(kNames[i][1]);
        for (kvui::View* v : std::initializer_list<kvui::View*>{r.label, r.text, r.button}) addSubview(v);
    }
    frameDidChange();
    awakeFromNib();
}

SettingListValueImageInfomation::~SettingListValueImageInfomation() {
    setKvtController(nullptr);
    for (Row& r : rows_) {
        // initializeProperty made this pane both delegates of the field, so both pointers are
        // cleared before the pane is gone.
        r.text->setDelegate(nullptr);
        r.text->setDelegateCustomTextField(nullptr);
    }
}

void SettingListValueImageInfomation::awakeFromNib() {
    setWantsLayer(true);
    for (size_t i = 0; i < rows_.size(); ++i) rows_[i].label->setStringValue(kvp::localizedString(kFields[i].labelKey));
}

// Three rows, each a label over its field and its set button.
void SettingListValueImageInfomation::frameDidChange() {
    const double width = bounds().size.width, button = 64, gap = 6, margin = 10;
    // At width 300 the field gets 300 - 20 - 6 - 64 = 210 and the button stands from 226 to 290. A
    // pane too narrow gives a field of width 0, not a negative one.
    const double field = std::max(0.0, width - 2 * margin - gap - button);
    for (size_t i = 0; i < rows_.size(); ++i) {
        // Rows start at 6, 51 and 96; a field ends 39 below its row's start, which leaves 6 before
        // the next label.
        const double y = 6 + double(i) * 45;
        rows_[i].label->setFrame({margin, y, std::max(0.0, width - 2 * margin), 16});
        rows_[i].text->setFrame({margin, y + 17, field, 22});
        rows_[i].button->setFrame({margin + field + gap, y + 17, button, 22});
    }
}

void SettingListValueImageInfomation::initializeProperty(KVTBase* controller) {
    for (size_t i = 0; i < rows_.size(); ++i) {
        rows_[i].text->setTag(kFields[i].tag);
        rows_[i].button->setTitle(kvp::localizedString(kFields[i].buttonKey));
        rows_[i].text->setDelegate(this);
        rows_[i].text->setDelegateCustomTextField(this);
    }
    KVTCtrlImageInfomation* c = bindController<KVTCtrlImageInfomation>(controller);
    initializeController();
    setControlEnable(c && !c->IsDisabled());
    // A text still pending from an earlier binding must not hide what this controller reports, as
    // show() prefers pending text.
    for (Row& r : rows_) r.pending.reset();
}

void SettingListValueImageInfomation::update(int64_t code) {
    switch (code) {
    case KVT_EVENTTYPE_CAMERA_CONNECTED:
    case KVT_EVENTTYPE_UPDATE:
        updateCameraSettings();
        break;
    case KVT_EVENTTYPE_BUFFER_CAPACITY:
        kvui::mainAsync(this, [this] { updateBufferCapacity(); });
        break;
    case int64_t(KVT_EVENTTYPE_CONTROL_DISABLE):
        kvui::mainAsync(this, [this] { setControlEnable(false); });
        break;
    case int64_t(KVT_EVENTTYPE_CONTROL_ENABLE):
        kvui::mainAsync(this, [this] { setControlEnable(true); });
        break;
    default:
        break;
    }
}

// ---- Input

std::string SettingListValueImageInfomation::filteredText(const std::string& text, size_t limit) {
    std::string out;
    out.reserve(text.size());
    // Every byte of a longer UTF-8 character is 0x80 or above, so a character either goes
    // whole or stays whole; what is left is single bytes and a cut splits nothing.
    for (unsigned char ch : text)
        if (ch >= 0x20 && ch <= 0x7E) out.push_back(char(ch));
    // With a limit of 254, 254 characters stay and 255 are cut to 254.
    if (out.size() >= limit + 1) out.resize(limit);
    return out;
}

// Goes by the field's address, not its tag; a field that is not one of the rows' gets kOtherLimit.
size_t SettingListValueImageInfomation::limitOf(const kvui::TextField* field) const {
    for (size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].text == field) return kFields[i].limit;
    return kOtherLimit;
}

SettingListValueImageInfomation::Row* SettingListValueImageInfomation::rowOf(const kvui::TextField* field) {
    const int64_t tag = field ? field->tag() : -1;
    return tag >= 0 && tag < int64_t(rows_.size()) ? &rows_[size_t(tag)] : nullptr;
}

void SettingListValueImageInfomation::checkInputTextField(kvui::TextField* field) {
    if (!field) return;
    field->setStringValue(filteredText(field->stringValue(), limitOf(field)));
}

void SettingListValueImageInfomation::controlTextDidChange(kvui::TextField* field) { checkInputTextField(field); }

void SettingListValueImageInfomation::controlTextDidEndEditing(kvui::TextField* field) {
    if (Row* r = rowOf(field)) {
        // show() skips a focused field, so the flag goes first or the refresh would leave the
        // typed text standing.
        r->text->setBFocus(false);
        updateCameraSettings();
    }
    checkInputTextField(field);
}

void SettingListValueImageInfomation::becomeFocusTextField(CustomTextField* field) {
    Row* focused = rowOf(field);
    if (!focused) return;
    // Sets the flag of every row, so one at most holds the focus.
    for (Row& r : rows_) r.text->setBFocus(&r == focused);
}

void SettingListValueImageInfomation::disabledTextField(CustomTextField* field) {
    Row* r = rowOf(field);
    if (!r) return;
    r->text->setBFocus(false);
    // Only this row is read again, so text in the other fields is left as it is.
    refresh(int(r - rows_.data()));
}

// ---- Writes

void SettingListValueImageInfomation::clickButton(int tag) {
    KVTCtrlImageInfomation* c = controller();
    if (!c) return;
    Row& r = rows_[size_t(tag)];
    checkInputTextField(r.text);
    r.pending = r.text->stringValue();
    // Numbers the presses of this row: if a second press makes the count 2 while write 1 is under
    // way, the return of write 1 finds 2 and leaves the newer pending text alone.
    const uint64_t write = ++r.writes;
    // The block holds the controller, not the pane: a pane freed meanwhile is left alone.
    c->AddRef();
    // The worker only hands this on; it is used again on the main thread, once the token shows the
    // pane is still there.
    std::weak_ptr<void> life = lifetimeToken();
    workGroup().async(kvp::globalQueue(), [this, c, tag, write, life, text = *r.pending] {
        (c->*kFields[size_t(tag)].set)(text);
        c->Release();
        kvp::mainQueue().async([this, tag, write, life] {
            if (life.expired()) return;
            Row& row = rows_[size_t(tag)];
            if (row.writes != write) return;  // a later press is still on its way
            row.pending.reset();
            // A refresh during the write showed the pending text; the field now shows the
            // camera's (a refused text springs back).
            refresh(tag);
        });
    });
}

void SettingListValueImageInfomation::setImageInfomation() {
    if (KVTCtrlImageInfomation* c = controller()) c->SetImageInfomation();
}

// ---- Refresh

void SettingListValueImageInfomation::refresh(int only) {
    KVTCtrlImageInfomation* c = controller();
    if (!c) return;
    std::weak_ptr<void> life = lifetimeToken();
    // Carries the lock and the controller itself, so the reading part needs nothing from the pane.
    auto read = [this, c, only, life, lock = lock_] {
        Read r = readCamera(c, *lock, only);
        kvp::mainQueue().async([this, r, life] {
            if (!life.expired()) show(r);
        });
    };
    if (!kvp::isMainThread()) {
        // An event's call: the pane waits out this call before it goes.
        read();
        return;
    }
    // The main thread never waits for a camera read in progress.
    c->AddRef();
    workGroup().async(kvp::globalQueue(), [read, c] {
        read();
        c->Release();
    });
}

SettingListValueImageInfomation::Read SettingListValueImageInfomation::readCamera(KVTCtrlImageInfomation* c,
                                                                                 std::mutex& lock, int only) {
    std::lock_guard<std::mutex> held(lock);
    Read r{only, {}, true};
    // A one-row read leaves the other texts empty; show() must skip those rows by the same test or
    // it would blank them.
    for (size_t i = 0; i < kFields.size(); ++i)
        if (only == kAll || only == int(i)) r.texts[i] = (c->*kFields[i].get)();
    if (only == kAll) r.enable = !settingpane::isReleasing(c->GetCamera());
    return r;
}

void SettingListValueImageInfomation::show(const Read& r) {
    for (size_t i = 0; i < rows_.size(); ++i) {
        if (r.only != kAll && r.only != int(i)) continue;
        Row& row = rows_[i];
        // Pressing the row's button ends the field's editing, and that edit's refresh can come
        // before the button is let go: the typed text stays for the press to write.
        if (!row.text->bFocus() && !row.button->isHighlighted())
            row.text->setStringValue(row.pending ? *row.pending : r.texts[i]);
    }
    // A one-row read never asked whether the camera is being released, so its enable is just the
    // default true and must not reach the controls.
    if (r.only != kAll) return;
    // Asked again here, because the controller may have changed or become disabled since the read.
    KVTCtrlImageInfomation* c = controller();
    setControlEnable(r.enable && c && !c->IsDisabled());
}

// ---- Enabling

void SettingListValueImageInfomation::setControlEnable(bool enable) {
    KVTCtrlImageInfomation* c = controller();
    CKVCamera* camera = c ? c->GetCamera() : nullptr;
    // Movie mode wins over enable: a call with true still turns the rows off then. Without a
    // controller or camera, enable alone decides.
    const bool on = enable && !(camera && camera->IsMovieMode());
    for (Row& r : rows_) {
        UIUtility::setLabelControlEnable(r.label, on);
        r.text->setEnabled(on);
        r.button->setEnabled(on);
    }
}

void SettingListValueImageInfomation::updateBufferCapacity() {
    KVTCtrlImageInfomation* c = controller();
    if (!c) return;
    // An empty answer leaves the controls as they stand.
    if (std::optional<bool> on = settingpane::bufferEnabling(c->GetCamera(), c->IsDisabled())) setControlEnable(*on);
}
