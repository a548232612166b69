// The set-up pane's media folder (the card's folder list and its poll, the suffix) and the two
// file-name prefixes.
#include <QRegularExpression>
#include <QString>
#include <QWidget>

#include <chrono>
#include <cstring>

#include "controls/uiutility.h"
#include "kvcamera/KVCamera.h"
#include "kvpanes/SettingListValueSetUp.h"
#include "kvplatform/dispatch.h"
#include "kvplatform/log.h"
#include "kvplatform/mainwait.h"
#include "kvplatform/runloop.h"
#include "kvui/application.h"

using tethrix::controls::CustomTextField;

namespace {

// More folders than a card's numbers allow (100 to 999) is no list.
constexpr long kMaxFolders = 1000;
// The fixed-pitch size of a folder item.
constexpr double kFolderItemPoints = 13;

// The name may fill its six bytes without a closing zero, so the length is bounded instead of
// relying on a terminator.
std::string nameOf(const SDK_FOLDER_INFO& info) { return std::string(info.Foldername, strnlen(info.Foldername, 6)); }

// Taking the focus away ends the field's edit. A field outside any window has no focus to give up.
void resign(kvui::TextField* f) {
    if (kvui::Window* w = f->window()) w->makeFirstResponder(nullptr);
}

}  // namespace

// ---- Input

std::string SettingListValueSetUp::filteredText(const std::string& text, bool underscore, size_t keep) {
    // Upper-casing comes first so that small letters survive the filter. "ab-c_12x" with
    // underscore and keep 5 becomes "ABC_12X" and then "ABC_1"; without underscore and with keep 4
    // it becomes "ABC1".
    QString s = QString::fromStdString(text).toUpper();
    static const QRegularExpression folder("[^0-9A-Z_]"), prefix("[^0-9A-Z]");
    s.remove(underscore ? folder : prefix);
    std::string out = s.toStdString();
    // Only ASCII is left after the filter, so the byte count of out equals the character count of
    // s and the two can be compared.
    if (out.size() >= keep + 1) out = s.left(qsizetype(keep)).toStdString();
    return out;
}

void SettingListValueSetUp::checkFoldernameSuffix(kvui::TextField* field) {
    // The button is judged by the filtered text, not by what was typed. A suffix can be sent only
    // at exactly five characters, because shorter ones leave the button off and longer ones are
    // cut.
    field->setStringValue(filteredText(field->stringValue(), true, 5));
    btnSetFolderName->setEnabled(field->stringValue().size() == 5);
}

void SettingListValueSetUp::checksRGBFilenamePrefix(kvui::TextField* field) {
    // An sRGB prefix has exactly four characters and no underscore; updatePrefix cuts the camera's
    // answer to the same length.
    field->setStringValue(filteredText(field->stringValue(), false, 4));
    btnSetsRGBFileName->setEnabled(field->stringValue().size() == 4);
}

void SettingListValueSetUp::checkAdobeRGBFilenamePrefix(kvui::TextField* field) {
    // An Adobe RGB prefix has exactly three characters, one fewer than the sRGB one.
    field->setStringValue(filteredText(field->stringValue(), false, 3));
    btnSetAdobeRGBFileName->setEnabled(field->stringValue().size() == 3);
}

void SettingListValueSetUp::controlTextDidChange(kvui::TextField* field) {
    if (!field) return;
    switch (field->tag()) {
    case kFolderTag:
        // The tag alone does not decide here: another field carrying the folder tag is left
        // unfiltered.
        if (field == txtFolderName) checkFoldernameSuffix(field);
        break;
    case kSRGBTag:
        checksRGBFilenamePrefix(field);
        break;
    case kAdobeRGBTag:
        checkAdobeRGBFilenamePrefix(field);
        break;
    default:
        break;
    }
}

void SettingListValueSetUp::controlTextDidEndEditing(kvui::TextField* field) { didEndEditing(field); }
void SettingListValueSetUp::disabledTextField(CustomTextField* field) { didEndEditing(field); }

bool SettingListValueSetUp::controlTextViewDoCommandBySelector(kvui::TextField*, const std::string& selector) {
    // Return, Enter and Escape neither send nor cancel: the Set buttons send.
    return selector == "cancelOperation:" || selector == "insertNewline:" ||
           selector == "insertNewlineIgnoringFieldEditor:";
}

namespace {

// While a field is edited, a click on its Set button leaves the edit going: the window's host
// would otherwise take the focus on the press, end the edit and put the camera's last text back
// before the button takes the field's text. The button hands the focus to its field.
void holdEditOnClick(kvui::Button* set, kvui::TextField* field, bool on) {
    if (QWidget* b = set->nativeWidget()) b->setFocusProxy(on ? field->nativeWidget() : nullptr);
}

}  // namespace

void SettingListValueSetUp::becomeFocusTextField(CustomTextField* field) {
    // A field outside these three yields a null button and is skipped. didEndEditing uses the same
    // pairing to undo the hold, so the two lists must stay alike.
    if (kvui::Button* set = field == txtFolderName        ? btnSetFolderName
                            : field == txtsRGBFileName     ? btnSetsRGBFileName
                            : field == txtAdobeRGBFileName ? btnSetAdobeRGBFileName
                                                           : nullptr)
        holdEditOnClick(set, field, true);
    if (field == txtFolderName) {
        // The bFocus mark protects the typing: while it is set, updateFolderName and updatePrefix
        // do not write a camera answer into the field.
        txtFolderName->setBFocus(true);
        // A typed suffix always makes a new folder.
        txtFolderNumber->setStringValue("");
    } else if (field == txtsRGBFileName || field == txtAdobeRGBFileName) {
        field->setBFocus(true);
    }
}

void SettingListValueSetUp::didEndEditing(kvui::TextField* field) {
    if (kvui::Button* set = field == txtFolderName        ? btnSetFolderName
                            : field == txtsRGBFileName     ? btnSetsRGBFileName
                            : field == txtAdobeRGBFileName ? btnSetAdobeRGBFileName
                                                           : nullptr)
        holdEditOnClick(set, field, false);
    if (field == txtAdobeRGBFileName) {
        // The mark is dropped before the update is asked for, because updatePrefix leaves a marked
        // field alone.
        txtAdobeRGBFileName->setBFocus(false);
        updateAdobeRGBFileName();
    } else if (field == txtsRGBFileName) {
        txtsRGBFileName->setBFocus(false);
        updateSRGBFileName();
    } else if (field == txtFolderName) {
        txtFolderName->setBFocus(false);
        // An empty m_SetFolderNumber means that a suffix was sent and no folder has been read back
        // since, or that nothing is known yet. The m_Set pair is then shown, so a sent suffix
        // stays visible without a number. Otherwise the last folder read replaces any text that
        // was typed but not sent.
        if (m_SetFolderNumber.empty()) {
            txtFolderNumber->setStringValue(m_SetFolderNumber);
            txtFolderName->setStringValue(m_SetFolderName);
        } else {
            txtFolderNumber->setStringValue(m_OldFolderNumber);
            txtFolderName->setStringValue(m_OldFolderName);
        }
        std::weak_ptr<void> life = lifetimeToken();
        // The controls are enabled in a later turn of the main queue, so both the pane and the
        // controller are looked up afresh there.
        kvp::mainQueue().async([this, life] {
            if (life.expired()) return;
            KVTCtrlSetUp* c = controller();
            setFoldernameControlEnable(c && !c->IsDisabled());
        });
    }
}

// ---- Refresh

void SettingListValueSetUp::updateFolderName() {
    KVTCtrlSetUp* c = controller();
    if (!c) return;
    CKVCamera* camera = c->GetCamera();
    const bool supported = camera && camera->IsSupportFolderName();
    std::weak_ptr<void> life = lifetimeToken();
    // The camera is asked in the background and the answer is applied on the main thread, with
    // name and number passed by value. The controller is fetched again there, since it may have
    // changed in between.
    background([this, life, supported](KVTCtrlSetUp* c) {
        std::string name;
        long number = 0;
        const bool ok = supported && c->GetFoldernameSuffix(&name, &number) == 0;
        // Only three-digit folder numbers are shown: 100 becomes "100", while 99 or 1000 becomes
        // an empty text.
        const std::string numberText = ok && number >= 100 && number <= 999 ? std::to_string(number) : std::string();
        kvp::mainQueue().async([this, life, ok, name, numberText] {
            if (life.expired()) return;
            KVTCtrlSetUp* c = controller();
            const bool on = c && !c->IsDisabled();
            // A camera without folder names and a failed read end up the same way: fields,
            // remembered values and menu are all emptied, so no folder from an earlier answer
            // stays on show.
            if (!ok) {
                txtFolderNumber->setStringValue("");
                txtFolderName->setStringValue("");
                m_OldFolderNumber.clear();
                m_OldFolderName.clear();
                m_SetFolderNumber.clear();
                m_SetFolderName.clear();
                popBtnFolderSelect->removeAllItems();
                popBtnFolderSelect->synchronizeTitleAndSelectedItem();
                setFoldernameControlEnable(on);
                return;
            }
            // A field being edited is left alone. With 100 and ABCDE remembered and FGHIJ just
            // sent, an answer of 101 ABCDE is passed over, as its name is the old one and not the
            // sent one. 101 FGHIJ is taken, after which both remembered pairs agree again.
            if (!txtFolderName->bFocus() && numberText != m_OldFolderNumber &&
                (name != m_OldFolderName || name == m_SetFolderName)) {
                txtFolderNumber->setStringValue(numberText);
                txtFolderName->setStringValue(name);
                m_OldFolderNumber = m_SetFolderNumber = txtFolderNumber->stringValue();
                m_OldFolderName = m_SetFolderName = txtFolderName->stringValue();
            }
            // stop is false while a poll serves the open menu. Emptying the menu then would pull
            // the list from under the user.
            if (folders_->stop.load()) emptyFolderMenu();
            setFoldernameControlEnable(on);
        });
    });
}

void SettingListValueSetUp::emptyFolderMenu() {
    kvui::Menu* menu = popBtnFolderSelect->menu();
    menu->removeAllItems();
    menu->setAutoenablesItems(false);
    // The button keeps one blank, disabled item so that it shows no folder. shown_ is cleared with
    // it, so tag 0 has no record behind it and selectedFolderValue would ignore it.
    auto* item = new kvui::MenuItem("");
    item->setTag(0);
    item->setEnabled(false);
    menu->addItem(item);
    popBtnFolderSelect->selectItem(item);
    shown_.clear();
    popBtnFolderSelect->synchronizeTitleAndSelectedItem();
}

CustomTextField* SettingListValueSetUp::prefixField(int tag) const {
    // Every tag other than kSRGBTag gives the Adobe RGB field, so call this with one of the two
    // prefix tags only.
    return tag == kSRGBTag ? txtsRGBFileName : txtAdobeRGBFileName;
}

void SettingListValueSetUp::updatePrefix(int tag) {
    KVTCtrlSetUp* c = controller();
    if (!c) return;
    std::weak_ptr<void> life = lifetimeToken();
    background([this, life, tag](KVTCtrlSetUp* c) {
        std::string prefix;
        const long r = tag == kSRGBTag ? c->GetsRGBFilenamePrefix(&prefix) : c->GetAdobeRGBFilenamePrefix(&prefix);
        // A failed read shows as an empty prefix. The cut keeps a longer answer within the field's
        // limit: "ABCDE" becomes "ABCD" for sRGB and "ABC" for Adobe RGB.
        if (r != 0) prefix.clear();
        prefix.resize(std::min(prefix.size(), size_t(tag == kSRGBTag ? 4 : 3)));
        kvp::mainQueue().async([this, life, tag, prefix] {
            if (life.expired()) return;
            // The camera's answer first: a read may turn the main loop, where the pane may go.
            KVTCtrlSetUp* c = controller();
            CKVCamera* camera = c ? c->GetCamera() : nullptr;
            // A missing controller, a disabled one or a common model turns the controls off. A
            // controller without a camera does not by itself.
            const bool on = c && !c->IsDisabled() && !(camera && camera->IsCommonModel());
            if (life.expired()) return;
            CustomTextField* f = prefixField(tag);
            // Only the text is held back during an edit; the enabled state is updated either way.
            if (!f->bFocus()) f->setStringValue(prefix);
            if (tag == kSRGBTag)
                setSRGBFilenameControlEnable(on);
            else
                setAdobeRGBFilenameControlEnable(on);
        });
    });
}

// ---- Sending

void SettingListValueSetUp::didPushSetFolderNameButton() {
    // The members are set before the send because resign ends the edit, and didEndEditing then
    // reads them: with the number empty it puts the sent suffix back into the field instead of the
    // old folder.
    m_SetFolderNumber.clear();
    m_SetFolderName = txtFolderName->stringValue();
    std::weak_ptr<void> life = lifetimeToken();
    // The text travels as a copy, so later typing does not change what is sent.
    background([this, life, text = m_SetFolderName](KVTCtrlSetUp* c) {
        const bool ok = c->SetFoldernameSuffix(text.c_str()) == 0;
        kvp::mainQueue().async([this, life, ok] {
            if (life.expired()) return;
            resign(txtFolderName);
            txtFolderName->setBFocus(false);
            if (ok) txtFolderNumber->setStringValue("");
        });
    });
}

void SettingListValueSetUp::sendPrefix(int tag) {
    CustomTextField* f = prefixField(tag);
    std::weak_ptr<void> life = lifetimeToken();
    // The field is read here, on the main thread, and the background work sees only the copy.
    background([this, life, tag, text = f->stringValue()](KVTCtrlSetUp* c) {
        const long r = tag == kSRGBTag ? c->SetsRGBFilenamePrefix(text.c_str()) : c->SetAdobeRGBFilenamePrefix(text.c_str());
        kvp::mainQueue().async([this, life, tag, r] {
            if (life.expired()) return;
            CustomTextField* f = prefixField(tag);
            resign(f);
            // The mark must be gone before updatePrefix runs. After a refused prefix that call
            // fetches the camera's own value, which a marked field would not take.
            f->setBFocus(false);
            if (r != 0) updatePrefix(tag);
        });
    });
}

// ---- Folder list

std::string SettingListValueSetUp::folderTitle(const SDK_FOLDER_INFO& info) {
    char frames[24];
    // Taken unsigned: a negative count shows no frames either.
    if (uint64_t(info.MaxFrameNum) > 9999)
        std::snprintf(frames, sizeof frames, "[----]");
    else
        std::snprintf(frames, sizeof frames, "[%4ld]", long(info.MaxFrameNum));
    return std::to_string(info.FolderNum) + nameOf(info) + "\t" + frames;
}

bool SettingListValueSetUp::folderSelectable(const SDK_FOLDER_INFO& info) {
    // The same unsigned test as the title: what shows "[----]" is never chosen.
    if (uint64_t(info.MaxFrameNum) >= 10000) return false;
    // A status of -1 can arrive in two forms in the wide field: sign-extended as -1, or as 32 set
    // bits without the sign, 4294967295. Both are refused, as is 0.
    return info.Status != 0 && info.Status != -1 && info.Status != 0xFFFFFFFFLL;
}

void SettingListValueSetUp::setMenuItemForFolderInfo(kvui::MenuItem* item, const SDK_FOLDER_INFO& info) {
    item->setTitle(folderTitle(info));
    // The frame counts are padded with spaces to four places, which lines them up only in a
    // fixed-pitch font.
    item->setFixedPitchFont(kFolderItemPoints);
    item->setEnabled(folderSelectable(info));
}

bool SettingListValueSetUp::isCurrentIndex(const SDK_FOLDER_INFO& info) const {
    const std::string number = txtFolderNumber->stringValue();
    char* end = nullptr;
    const long long n = std::strtoll(number.c_str(), &end, 10);
    // An empty number field parses as 0 and could match a record numbered 0, so emptiness is
    // tested separately. Number and name must both agree, since two folders may share a suffix.
    return !number.empty() && n == info.FolderNum && txtFolderName->stringValue() == nameOf(info);
}

void SettingListValueSetUp::setSelectedMenuItemForFolderInfo(long index) {
    // The selection is cleared first, so an index out of range, or one whose record is not the
    // folder in the fields, leaves nothing selected.
    popBtnFolderSelect->selectItem(nullptr);
    if (index >= 0 && size_t(index) < shown_.size() && isCurrentIndex(shown_[size_t(index)]))
        popBtnFolderSelect->selectItemAtIndex(int(index));
}

void SettingListValueSetUp::buildFolderMenu(const std::vector<SDK_FOLDER_INFO>& records, long current) {
    kvui::Menu* menu = popBtnFolderSelect->menu();
    menu->removeAllItems();
    menu->setAutoenablesItems(false);
    // shown_ is replaced together with the items because each tag is an index into it: tag 2 means
    // shown_[2]. Changing one without the other would select the wrong folder on a click.
    shown_ = records;
    // The camera's index is only the starting candidate. A record that matches the fields
    // overrides it, and setSelectedMenuItemForFolderInfo checks the result against the fields once
    // more.
    long selection = current;
    for (size_t i = 0; i < records.size(); ++i) {
        auto* item = new kvui::MenuItem({}, [this](kvui::MenuItem* it) { selectedFolderValue(it); });
        item->setTag(int64_t(i));
        if (isCurrentIndex(records[i])) selection = long(i);
        setMenuItemForFolderInfo(item, records[i]);
        menu->addItem(item);
    }
    setSelectedMenuItemForFolderInfo(selection);
    popBtnFolderSelect->synchronizeTitleAndSelectedItem();
}

void SettingListValueSetUp::selectedFolderValue(kvui::MenuItem* item) {
    if (!item || item->tag() < 0 || size_t(item->tag()) >= shown_.size()) return;
    // The record is copied because a poll may rebuild the menu and replace shown_ before the
    // background work runs.
    const SDK_FOLDER_INFO info = shown_[size_t(item->tag())];
    std::weak_ptr<void> life = lifetimeToken();
    background([this, life, info](KVTCtrlSetUp* c) {
        const std::string name = nameOf(info);
        // When the camera refuses the folder, the fields and the remembered values keep the
        // previous one, and only the log tells of it.
        if (c->SelectFolder(name.c_str(), long(info.FolderNum)) != 0) {
            kvp::systemLog("tethrix", "SetSelectFoldernameSuffix error!!");
            return;
        }
        kvp::mainQueue().async([this, life, info, name] {
            if (life.expired()) return;
            txtFolderNumber->setStringValue(std::to_string(info.FolderNum));
            txtFolderName->setStringValue(name);
            // Both pairs take the new folder, so the camera's next answer with the same number
            // changes nothing and an abandoned edit returns to this folder.
            m_OldFolderNumber = m_SetFolderNumber = txtFolderNumber->stringValue();
            m_OldFolderName = m_SetFolderName = txtFolderName->stringValue();
        });
    });
}

bool SettingListValueSetUp::readFolders(KVTCtrlSetUp* c, Folders& f, bool first) {
    // The caller holds the lock of f. The old list goes first, so a failure at any later step
    // leaves an empty list and not an outdated one.
    f.info.clear();
    f.numFolders = 0;
    long count = 0, current = 0;
    // The first call passes no array and asks only for the count and the current index; the second
    // fills an array of that size. first affects nothing but the log text.
    if (c->GetFolderInfo(&count, &current, 0, nullptr) != 0) {
        kvp::systemLog("tethrix", first ? "GetFoldernameList error!! m_NumFolders and CurrentIndex"
                                        : "GetFoldernameList error!! NumFolders and CurrentIndex");
        return false;
    }
    // The count is checked before it sizes the array, so a negative or absurd answer can't cause a
    // huge allocation.
    if (count <= 0 || count > kMaxFolders) {
        kvp::systemLog("tethrix", "Allocate SDK_FOLDER_INFO error!!");
        return false;
    }
    std::vector<SDK_FOLDER_INFO> records(static_cast<size_t>(count));
    std::memset(records.data(), 0, records.size() * sizeof(SDK_FOLDER_INFO));
    // The count handed in is the array's room; only the records answered are read.
    long answered = count, index = current;
    if (c->GetFolderInfo(&answered, &index, current, records.data()) != 0) {
        kvp::systemLog("tethrix", "GetFoldernameList error!! FolderInfo");
        return false;
    }
    // The list may have changed between the two calls. With room for 5, an answer of 3 keeps 3
    // records, 7 is held to 5, and -1 gives none.
    records.resize(size_t(std::clamp(answered, 0L, count)));
    f.info = std::move(records);
    f.numFolders = long(f.info.size());
    f.current = current;
    return true;
}

void SettingListValueSetUp::menuWillOpen(kvui::Menu* menu) {
    if (menu == popBtnDispMMode->menu()) {
        refillOnOpen(popBtnDispMMode, "DispMMode");
        return;
    }
    if (menu == popBtnPerformanceSetting->menu()) {
        refillOnOpen(popBtnPerformanceSetting, "PerformanceSettings");
        return;
    }
    if (menu != popBtnFolderSelect->menu()) return;
    KVTCtrlSetUp* c = controller();
    if (!c) return;
    // The generation identifies this opening. menuDidClose raises it, so an opening that began at
    // 4 finds 5 once the menu has closed and builds nothing.
    const uint64_t opening = folders_->generation.load();
    // The shared copy keeps the lock and the flags valid even if the pane goes away. The raw pane
    // pointer may be used only on the main thread after live has been tested.
    std::shared_ptr<Folders> f = folders_;
    kvp::DispatchGroup group = workGroup();
    SettingListValueSetUp* pane = this;
    background([f, opening, group, pane](KVTCtrlSetUp* c) {
        std::unique_lock<std::mutex> held(f->lock);
        // The last opening's poll ends first, live view started again among it: else its start
        // would come after this opening's stop (live view under the open menu, or never back),
        // and its end would stop this opening's poll.
        f->ended.wait_for(held, std::chrono::seconds(30), [&] { return f->pollDone.load(); });
        c->SuspendLiveView();
        c->EnableForceMode();
        const bool ok = readFolders(c, *f, true);
        bool started = false;
        if (ok && f->generation.load() == opening) {
            const std::vector<SDK_FOLDER_INFO> records = f->info;
            const long current = f->current;
            bool built = false;
            // The lock stays held while the main thread builds; it never takes it meanwhile.
            kvp::mainQueue().sync([&] {
                // The test is repeated on the main thread, where the menu is also built and
                // closed, so no close can slip in between this test and the build.
                if (!f->live.load() || f->generation.load() != opening) return;
                pane->buildFolderMenu(records, current);
                f->stop = false;
                built = true;
            });
            if (built) {
                // The reference and the group entry are taken before the thread starts, because
                // pollFolders gives both back at its end and may finish early.
                c->AddRef();
                group.enter();
                // pollDone is cleared before the start; set any later, it could overwrite the mark
                // of a poll that had already ended.
                f->pollDone = false;
                // Assigning to a std::thread that is still joinable terminates the program, so the
                // previous handle is let go first.
                if (f->poll.joinable()) f->poll.detach();
                f->poll = std::thread(pollFolders, f, c, pane, group);
                started = true;
            }
        }
        if (!ok) {
            // Without a list the open menu has nothing to offer, so it is closed from the main
            // thread.
            f->info.clear();
            f->numFolders = 0;
            kvp::mainQueue().async([f, pane] {
                if (f->live.load()) pane->popBtnFolderSelect->menu()->cancelTracking();
            });
        }
        // A menu closed before the answer, or no list: live view comes back, before the next
        // opening can stop it.
        if (!started) c->ResumeLiveView();
        held.unlock();
    });
}

void SettingListValueSetUp::pollFolders(std::shared_ptr<Folders> f, KVTCtrlSetUp* c, SettingListValueSetUp* pane,
                                        kvp::DispatchGroup group) {
    bool failed = false;
    while (!f->stop.load()) {
        {
            // The lock covers both the read and the rebuild, so the list in f can't be changed by
            // an opening in between. The main thread must therefore not block on this lock while
            // the rebuild waits for it.
            std::lock_guard<std::mutex> held(f->lock);
            if (!readFolders(c, *f, false)) {
                failed = true;
                break;
            }
            const std::vector<SDK_FOLDER_INFO> records = f->info;
            const long current = f->current;
            kvp::mainQueue().sync([&] {
                // The menu may have closed while the camera was answering; the list is then
                // dropped instead of being built into a closed menu.
                if (f->live.load() && !f->stop.load()) pane->buildFolderMenu(records, current);
            });
        }
        // Slices, so a close or the pane's end is seen at once.
        for (int slept = 0; slept < kPollMillis && !f->stop.load(); slept += 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    {
        std::lock_guard<std::mutex> held(f->lock);
        f->info.clear();
        f->numFolders = 0;
    }
    // This also covers the end through a failed read, where nobody else has set stop. Live view
    // comes back after it and before pollDone, so the next opening can't suspend it too early.
    f->stop = true;
    c->ResumeLiveView();
    // Only a failed read has to close the menu; otherwise the loop ended because stop was already
    // set.
    if (failed)
        kvp::mainQueue().async([f, pane] {
            if (f->live.load()) pane->popBtnFolderSelect->menu()->cancelTracking();
        });
    // This gives back the reference taken in menuWillOpen; c is not to be used after it.
    c->Release();
    {
        // pollDone is set under the lock so that a waiting opening can't test it, miss the
        // notification and then sleep until its time limit.
        std::lock_guard<std::mutex> held(f->lock);
        f->pollDone = true;
    }
    f->ended.notify_all();
    group.leave();
}

void SettingListValueSetUp::menuDidClose(kvui::Menu* menu) {
    if (menu != popBtnFolderSelect->menu()) return;
    // An answer still on its way for this opening starts nothing.
    folders_->generation.fetch_add(1);
    // The poll sees this within one slice of about 10 milliseconds, or after the camera call it is
    // in, and then brings live view back itself.
    folders_->stop = true;
}

void SettingListValueSetUp::joinPoll() {
    Folders& f = *folders_;
    // live goes first: blocks already queued for the main thread test it and then leave the pane
    // alone. The raised generation keeps an opening that is still waiting for its answer from
    // starting a new poll.
    f.live = false;
    f.stop = true;
    f.generation.fetch_add(1);
    std::thread poll;
    {
        // The handle is moved out under the lock because menuWillOpen assigns it under the same
        // lock. A plain blocking lock on the main thread could deadlock: the poll may hold it
        // while waiting for the main thread to build the menu.
        kvp::MainSafeGuard<std::mutex> held(f.lock);
        poll = std::move(f.poll);
    }
    // No poll has been started, or its handle was already taken, so there is nothing to wait for.
    if (!poll.joinable()) return;
    // join alone would block the main thread while the poll may still need it for a rebuild. Once
    // pollDone is set, the thread only notifies and leaves the group, so the join that follows is
    // short.
    kvp::mainSafeWait([&](kvp::Millis) { return f.pollDone.load(); });
    poll.join();
}
