// The preferences window offscreen over a settings record in memory: the address check, how the
// record fills the tabs, the transfer and connection rules, the tab veto with the menus off on
// the shortcut tab, the path limit, what OK writes and keeps, a failed write, the plain close,
// the shortcut editor's red keys, linked keys and reset, and the status item's way in.
#include <QImage>
#include <QKeyEvent>
#include <QWidget>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "kvplatform/runloop.h"
#include "kvui/application.h"
#include "kvplatform/strings.h"
#include "kvplatform/dispatch.h"
#include "kvshell/TetherTask.h"
#include "kvshellui/OSAlertWindowController.h"
#include "kvshellui/SetupWindowController.h"
#include "kvshellui/StatusMenuController.h"
#include "kvshortcuts/ShortcutKeyManager.h"
#include "kvui_test.h"
#include "menus_fixture.h"
#include "scratch_dir.h"

using namespace std::chrono_literals;
using kvuitest::scripted;
using kvuitest::waitUntil;

namespace {

// Keys of the record's table (function 27 follows 13, read-only).
const char* const kKeys[kShortcutCount] = {"F12", "⌥⌘J", "⌥J", "⌘J", "A", "⌘K", "⌥K", "⌥⌘K", "P", "K", "J",
                                           "⌘.", "⌘,", "⌘0", "⌃⌘1", "⌃⌘2", "⌃⌘3", "⌃⌘4", "⌃⌘5", "⌃⌘6", "⌃⌘7",
                                           "⌃⌘8", "⌘↑", "⌘↓", "⌘←", "⌘→", "H", "⌘0", "⌘]", "L", "⌃⌘S"};
// This list runs parallel to kKeys: index i is the function number in both, so 0 pairs Shoot with
// F12, and 13 and 27 both show ⌘0. The names also end the title keys, as in SETUP_SHORTCUT_Shoot.
// A reordering has to be made in both lists, and in the row numbers the tests type into.
const char* const kNames[kShortcutCount] = {"Shoot", "MFMoveMinus3", "MFMoveMinus2", "MFMoveMinus1", "AF",
                                            "MFMovePlus1", "MFMovePlus2", "MFMovePlus3", "PcCamera", "ExposurePlus",
                                            "ExposureMinus", "ZoomIn", "ZoomOut", "Zoom1.0", "Zoom1.6", "Zoom2.5",
                                            "Zoom4.0", "Zoom6.0", "Zoom8.0", "Zoom10.0", "Zoom16.0", "Zoom24.0",
                                            "AreaMoveUp", "AreaMoveDown", "AreaMoveLeft", "AreaMoveRight", "HandTool",
                                            "FitOnScreen", "RightRotate", "LiveviewPreview", "NextScreen"};

// Builds a complete record from zeroed memory, so fields not set here are 0 and texts not set are
// empty. The zeroing also gives the bytes after each terminator a known value, which the memcmp of
// the whole shortcut table in the OK test relies on.
_KORVLR_PROPERTY baseRecord() {
    _KORVLR_PROPERTY r;
    std::memset(&r, 0, sizeof r);
    r.TransferJPEG = r.TransferRAW = r.CardJPEG = r.CardRAW = 1;
    r.FolderSync = 1;
    // The process id, frame rate, folder sync, viewer path and RAW option are markers: no test
    // edits them, and the OK test expects them back unchanged.
    r.ProcessId = 4242;
    r.DisplayFramerate = 1;
    r.ConnectType = 0x01;
    std::strcpy(r.JPEGAppPath, "/opt/viewer");
    std::strcpy(r.RAWAppOption, "--raw");
    for (int i = 0; i < kShortcutCount; ++i) {
        SHORTCUT_INFO& e = r.ShortcutInfo[i];
        e.sFunction = i;
        std::strcpy(e.sKey, kNames[i]);
        std::strcpy(e.sDefaultValue, kKeys[i]);
        std::strcpy(e.sValue, kKeys[i]);
        // Row 27 alone is read-only and names 13 as its leader; the other 30 rows carry
        // kNoLinkage.
        e.sReadOnly = i == kShortcutFollowing;
        e.sLinkageFunction = i == kShortcutFollowing ? 13 : kNoLinkage;
    }
    return r;
}

// The record as the session keeps it; a write may be held until released, or answer -1.
class Record : public SettingsRecordAccess {
public:
    // Copies the whole record under the lock, so a reader cannot see one half replaced by a write.
    int64_t ReadProperty(_KORVLR_PROPERTY* r) override {
        std::lock_guard g(m_);
        *r = record;
        return 0;
    }
    // Counts the write and announces it before waiting on hold, so a test can stop a save halfway
    // and look at the window meanwhile. The count also rises for a write that then answers -1, and
    // the record is replaced in that case too; tests of a refused write look at the count and the
    // window.
    int64_t WriteProperty(_KORVLR_PROPERTY* r) override {
        std::unique_lock g(m_);
        ++writes;
        writing = true;
        cv_.notify_all();
        // The wait gives up the mutex while it sleeps, so writeCount, stored and release can still
        // be called during a held write. With hold false it returns at once.
        cv_.wait(g, [&] { return !hold; });
        writing = false;
        record = *r;
        return result;
    }
    // Clears hold for good: later writes pass straight through until a test sets hold again.
    // Calling it with no write waiting does no harm, which TearDown uses.
    void release() {
        std::lock_guard g(m_);
        hold = false;
        cv_.notify_all();
    }
    // Waits until a write has entered and answers false after ten seconds. It is meant for use
    // with hold set, since an unheld write lowers the flag again and could be over before the
    // caller looks.
    bool waitWriting() {
        std::unique_lock g(m_);
        return cv_.wait_for(g, 10s, [&] { return writing; });
    }
    int writeCount() {
        std::lock_guard g(m_);
        return writes;
    }
    // Returns a copy taken under the lock, so a test can compare fields at leisure while the
    // window goes on.
    _KORVLR_PROPERTY stored() {
        std::lock_guard g(m_);
        return record;
    }
    std::mutex m_;
    std::condition_variable cv_;
    _KORVLR_PROPERTY record = baseRecord();
    bool hold = false, writing = false;
    int64_t result = 0;
    int writes = 0;
};

// Keeps one entry per close, in order: true for a close after a save, false for a plain one. An
// empty list therefore means that the window has not reported a close.
struct Closes : SetupWindowDelegate {
    std::vector<bool> got;
    void closeSetupWindowController(bool saved) override { got.push_back(saved); }
};

class Preferences : public ::testing::Test {
protected:
    // Clears what earlier tests may have left in process-wide objects: answers queued in the
    // scripted responder and listeners in the key registry.
    void SetUp() override {
        kvuitest::useTestResponder();
        ASSERT_FALSE(kvui::Application::shared().isTerminating()) << "runs before the tests that end the session";
        scripted().clearAnswers();
        // The responder's record list is shared and keeps growing across tests, so the test
        // remembers where its own part begins; asked() cuts there.
        mark = scripted().records().size();
        CShortcutKeyManager::GetInstance().RemoveAllListeners();
        record = std::make_shared<Record>();
    }
    // A scripted answer that was never asked for fails the test, so a dialog that should have
    // appeared and did not is noticed even without a check of its own.
    void TearDown() override {
        EXPECT_EQ(scripted().pendingAnswers(), 0u) << "every scripted answer was asked for";
        // Released before the wait below, as a write still held would keep isSaving true and the
        // wait could not succeed.
        record->release();
        if (window) {
            // A save in flight hands its outcome to the main queue; let it land first.
            waitUntil([&] { return !window->isSaving() || !window->window().isVisible(); });
        }
        // The window goes here and not with the fixture's members: closes and menuStates are
        // declared after it and so are destroyed before it, while the window still holds a pointer
        // to the one and a callback into the other.
        window.reset();
    }
    // Puts the given record in place first, because the load in open() reads it.
    void open(const _KORVLR_PROPERTY& r) {
        record->record = r;
        open();
    }
    // Builds the window by hand and calls windowDidLoad itself, which fills the tabs from the
    // record. The two callbacks stand in for the main menu: one logs each on or off state, the
    // other counts shortcut updates.
    void open() {
        SetupWindowMenus menus;
        menus.updateAllMenuEnabled = [this](bool on) { menuStates.push_back(on); };
        // The load itself calls this once the stored keys are known, so tests compare the counter
        // before and after a step instead of expecting an absolute number.
        menus.updateMenuShortcutKey = [this](const _KORVLR_PROPERTY*) { ++shortcutUpdates; };
        // The new controller is built before the assignment frees the old one. Tests that open
        // several windows reset the pointer first, so that two never live at once.
        window = std::make_unique<SetupWindowController>(record, &closes, std::move(menus));
        window->windowDidLoad();
        // The level is set here because tests later check that the window returns to exactly
        // kLevel after an alert or a folder chooser.
        window->window().setLevel(SetupWindowController::kLevel);
        window->window().makeKeyAndOrderFront();
    }
    // Returns a copy of the dialogs asked for since SetUp, so earlier tests' entries do not count.
    std::vector<kvui::ScriptedResponder::Record> asked() {
        auto all = scripted().records();
        return {all.begin() + long(mark), all.end()};
    }
    // Narrows asked() to the titles of alerts, in the order shown. Folder choosers are left out,
    // so a count of 1 means one alert even when a chooser was opened as well.
    std::vector<std::string> alerts() {
        std::vector<std::string> out;
        for (const auto& r : asked())
            if (r.kind == "alert") out.push_back(r.title);
        return out;
    }
    // The value cell's key field of a row, made when out of sight.
    InputKeyText* field(int row) {
        kvui::View* cell = window->tblShortcut->viewAtColumnRowMakeIfNecessary(1, row, true);
        // Gives nullptr when the cell is missing, has no subviews, or its first subview is of
        // another type. Callers that use the result without a check would crash there, so typeKey
        // asserts it.
        return cell && !cell->subviews().empty() ? dynamic_cast<InputKeyText*>(cell->subviews().front()) : nullptr;
    }
    // A click in the row's key field, then the key typed.
    void typeKey(int row, int qtKey, uint64_t modifiers = 0) {
        // The assertion returns from this helper alone, not from the calling test, which runs on
        // with the failure already recorded.
        InputKeyText* f = field(row);
        ASSERT_NE(f, nullptr);
        kvui::Event down;
        down.type = kvui::EventType::LeftMouseDown;
        // The click comes first because it chooses the row being edited; the key that follows is
        // applied to that row. Tests that check the end of the edit call resignFirstResponder
        // themselves and then expect currentRowIndex to be -1.
        f->mouseDown(down);
        kvui::Event key;
        key.type = kvui::EventType::KeyDown;
        key.qtKey = qtKey;
        key.modifierFlags = modifiers;
        f->keyDown(key);
    }

    std::shared_ptr<Record> record;
    std::unique_ptr<SetupWindowController> window;
    Closes closes;
    std::vector<bool> menuStates;
    int shortcutUpdates = 0;
    size_t mark = 0;
    const std::string addressError = kvp::localizedString("SETUP_CONNECTION_ERROR_IPADDRESS");
};

bool on(const kvui::Button* b) { return b->state() == 1; }

// ---- The address check

TEST_F(Preferences, AddressCheckTakesDottedGroupsAndRefusesWhatTheFieldCannotHold) {
    // The two flags differ on purpose: validator is the text check alone, window is the verdict of
    // validationCheck, which also minds the size of the record's field. They part only in the last
    // two rows, with texts of 16 and 17 bytes.
    struct Case {
        const char* text;
        bool validator, window;
    } cases[] = {
        {"", true, true},
        {"1.2.3.", true, true},
        {"1.2.3.4", true, true},
        {"192.168.100.200", true, true},
        {"1.2.3", false, false},
        {"256.1.1.1", false, false},
        {"1.2.3.4.5", true, true},
        {"01.2.3.4", false, false},
        {"a.b.c.d", false, false},
        // 16 bytes: the check passes it, the 16-byte field cannot hold it with its terminator.
        {"100.100.100.100.", true, false},
        {"1.2.3.4.5.6.7.8.9", true, false},
    };
    // A null pointer is refused while an empty text passes, as the first row of the table shows:
    // no address is a valid state, no text object is not.
    EXPECT_FALSE(IPAddressTextValidator::validate(nullptr)) << "a missing text";
    open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string text = c.text;
        EXPECT_EQ(IPAddressTextValidator::validate(&text), c.validator);
        window->txtCameraIPAddress->setStringValue(text);
        // An empty result means valid; otherwise validationCheck returns the message that the user
        // would see.
        EXPECT_EQ(window->validationCheck().empty(), c.window);
        if (!c.window) EXPECT_EQ(window->validationCheck(), addressError);
    }
}

// ---- Loading

TEST_F(Preferences, ConnectTypeAndDetectionFillTheConnectionTab) {
    // Bit 1 stands for the USB box, and 16 or 32 for the network box; 0 checks both. Method 0 is
    // the local radio and 1 the address radio. The address field is enabled only when the network
    // box is on and the method is 1: 17 with 1 enables it, while 1 with 1 leaves it grey although
    // the address radio stays checked.
    struct Case {
        int64_t type;
        int32_t method;
        bool usb, wifi, radios, localOn, fieldEnabled;
    } cases[] = {
        {16, 0, false, true, true, true, false},  {32, 1, false, true, true, false, true},
        {1, 0, true, false, false, true, false},  {1, 1, true, false, false, false, false},
        {17, 1, true, true, true, false, true},   {0, 0, true, true, true, true, false},
        {0x31, 1, true, true, true, false, true},
    };
    for (const Case& c : cases) {
        // Packs both inputs into one number for the failure text: type 32 with method 1 prints
        // 321.
        SCOPED_TRACE(c.type * 10 + c.method);
        _KORVLR_PROPERTY r = baseRecord();
        r.ConnectType = c.type;
        r.WiFiDetectionMethod = c.method;
        std::strcpy(r.CameraIPAddress, "10.0.0.7");
        open(r);
        EXPECT_EQ(on(window->chkConnectType_USB), c.usb);
        EXPECT_EQ(on(window->chkConnectType_WiFi), c.wifi);
        EXPECT_EQ(window->radioBtnWiFi_Local->isEnabled(), c.radios);
        EXPECT_EQ(window->radioBtnWiFi_IP->isEnabled(), c.radios);
        EXPECT_EQ(on(window->radioBtnWiFi_Local), c.localOn);
        EXPECT_EQ(on(window->radioBtnWiFi_IP), !c.localOn);
        EXPECT_EQ(window->txtCameraIPAddress->isEnabled(), c.fieldEnabled);
        // The stored address is shown in every case, also when the field is disabled, so it is not
        // lost from view by the connection type.
        EXPECT_EQ(window->txtCameraIPAddress->stringValue(), "10.0.0.7");
        window.reset();
    }
}

// Five tabs, the shortcut tab last; every outlet carries its name for the screen tests.
TEST_F(Preferences, TabsAreBuiltWithoutTheLinkedApplicationsTab) {
    open();
    ASSERT_EQ(window->tabView->numberOfTabViewItems(), 6);
    const char* labels[] = {"SETUP_CONNECTION", "SETUP_FILE_TYPE", "SETUP_SEQSHOOT", "SETUP_HISTOGRAM", "SETUP_LIVEVIEW",
                            "SETUP_SHORTCUT"};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(window->tabView->tabViewItemAtIndex(i)->label(), kvp::localizedString(labels[i]));
        // Compares with the key itself, so a label that shows the bare key in place of a
        // translated text is caught.
        EXPECT_NE(window->tabView->tabViewItemAtIndex(i)->label(), labels[i]) << "an English text";
    }
    EXPECT_EQ(window->tabView->indexOfTabViewItemWithIdentifier(SetupWindowController::kShortcutTab), 5);
    EXPECT_EQ(window->txtCameraIPAddress->identifier(), "ipaddress");
    EXPECT_EQ(window->chkTransferJPEG->identifier(), "chkTransferJPEG");
    // The box exists but is hidden, so the user cannot change FolderSync here; the OK test checks
    // that the stored value survives.
    EXPECT_TRUE(window->chkFolderSync->isHidden());
    EXPECT_EQ(window->window().title(), kvp::localizedString("SETUP_TITLE"));
}

// ---- Rules

TEST_F(Preferences, TransferBoxesKeepOneChecked) {
    // A box is disabled exactly when it is the only one checked, so the user cannot clear the last
    // one. With both clear, which only code can bring about, both boxes are enabled again so that
    // the state can be left, and the OK buttons go off.
    struct Case {
        bool jpeg, raw;
        bool jpegEnabled, rawEnabled, ok;
    } cases[] = {
        {true, true, true, true, true},
        {true, false, false, true, true},
        {false, true, true, false, true},
        {false, false, true, true, false},
    };
    open();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.jpeg) + std::to_string(c.raw));
        window->chkTransferJPEG->setState(c.jpeg);
        window->chkTransferRAW->setState(c.raw);
        // The states were set from code, so the rule is run directly here. The clicks further down
        // go through the boxes' own action instead and have to reach the same result.
        window->updateButtonState();
        EXPECT_EQ(window->chkTransferJPEG->isEnabled(), c.jpegEnabled);
        EXPECT_EQ(window->chkTransferRAW->isEnabled(), c.rawEnabled);
        for (kvui::Button* b : {window->btnOK, window->btnOKConnection, window->btnOKSequential, window->btnOKHistogram,
                                window->btnOKLiveview})
            EXPECT_EQ(b->isEnabled(), c.ok);
    }
    // Clicked as the user does: clearing one of two leaves the other unclearable.
    window->chkTransferJPEG->setState(1);
    window->chkTransferRAW->setState(1);
    window->chkTransferJPEG->performClick();
    EXPECT_FALSE(on(window->chkTransferJPEG));
    EXPECT_FALSE(window->chkTransferRAW->isEnabled());
    window->chkTransferRAW->performClick();
    EXPECT_TRUE(on(window->chkTransferRAW)) << "a disabled box ignores the click";
}

TEST_F(Preferences, ClearingTheOnlyConnectionBoxChecksTheOther) {
    // Types 1 and 32 start with one box checked, so clearing it makes the other come on. Type 17
    // starts with both, and a click only clears its own box. In each row the radios follow the
    // network box.
    struct Case {
        int64_t type;
        bool clickUSB;
        bool usbAfter, wifiAfter, radios;
    } cases[] = {
        {1, true, false, true, true},
        {32, false, true, false, false},
        {17, true, false, true, true},
        {17, false, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + (c.clickUSB ? " usb" : " network"));
        _KORVLR_PROPERTY r = baseRecord();
        r.ConnectType = c.type;
        open(r);
        (c.clickUSB ? window->chkConnectType_USB : window->chkConnectType_WiFi)->performClick();
        EXPECT_EQ(on(window->chkConnectType_USB), c.usbAfter);
        EXPECT_EQ(on(window->chkConnectType_WiFi), c.wifiAfter);
        EXPECT_EQ(window->radioBtnWiFi_Local->isEnabled(), c.radios);
        window.reset();
    }
}

TEST_F(Preferences, LocalRadioWithAnInvalidAddressWarnsAndKeepsTheAddressRadio) {
    _KORVLR_PROPERTY r = baseRecord();
    r.ConnectType = 0x20;
    r.WiFiDetectionMethod = 1;
    open(r);
    window->txtCameraIPAddress->setStringValue("1.2.3");
    // The answer is queued before the click that raises the alert, because the alert takes its
    // answer from the queue when it is shown.
    scripted().answerAlert(kvui::AlertFirstButtonReturn);
    window->radioBtnWiFi_Local->performClick();
    EXPECT_EQ(alerts(), std::vector<std::string>{addressError});
    // The click had already asked for the local radio; the refusal has to put both radios back and
    // keep the field editable, so the user can correct the address.
    EXPECT_TRUE(on(window->radioBtnWiFi_IP));
    EXPECT_FALSE(on(window->radioBtnWiFi_Local));
    EXPECT_TRUE(window->txtCameraIPAddress->isEnabled());
    EXPECT_EQ(window->window().level(), SetupWindowController::kLevel) << "back at its level after the alert";
    ASSERT_FALSE(asked().empty());
    // A valid one switches: the field goes grey.
    window->txtCameraIPAddress->setStringValue("1.2.3.4");
    window->radioBtnWiFi_Local->performClick();
    EXPECT_TRUE(on(window->radioBtnWiFi_Local));
    EXPECT_FALSE(on(window->radioBtnWiFi_IP));
    EXPECT_FALSE(window->txtCameraIPAddress->isEnabled());
    EXPECT_EQ(alerts().size(), 1u);
}

TEST_F(Preferences, AddressFieldKeepsDigitsAndPointsOnly) {
    open();
    // Dropping the a, the space and the x leaves 1.2.3.4. The points stay where they were.
    window->txtCameraIPAddress->setStringValue("1a.2 .3x.4");
    // The change notice is called by hand, in place of the one that typing would send; the filter
    // runs inside it and writes the cleaned text back to the field.
    window->controlTextDidChange(window->txtCameraIPAddress);
    EXPECT_EQ(window->txtCameraIPAddress->stringValue(), "1.2.3.4");
}

TEST_F(Preferences, TabSwitchTurnsMenusOffOnTheShortcutTabAndIsVetoedByABadAddress) {
    open();
    EXPECT_TRUE(window->tabView->selectTabViewItemWithIdentifier(SetupWindowController::kShortcutTab));
    // Asserted first, since back() on an empty vector is undefined.
    ASSERT_FALSE(menuStates.empty());
    EXPECT_FALSE(menuStates.back()) << "typed keys reach the key fields";
    EXPECT_TRUE(window->tabView->selectTabViewItemAtIndex(0));
    EXPECT_TRUE(menuStates.back());
    window->txtCameraIPAddress->setStringValue("256.1.1.1");
    scripted().answerAlert(kvui::AlertFirstButtonReturn);
    // Leaving a tab runs the address check. 256 is above the highest value of a group, so the
    // switch answers false and the first tab stays selected after the alert.
    EXPECT_FALSE(window->tabView->selectTabViewItemAtIndex(1));
    EXPECT_EQ(window->tabView->selectedTabViewItem(), window->tabView->tabViewItemAtIndex(0));
    EXPECT_EQ(alerts(), std::vector<std::string>{addressError});
}

// ---- Saving

TEST_F(Preferences, PathOf243BytesSavesAnd244IsRefusedWithTheLimit) {
    // 243 bytes is the longest path that fits with its terminator, which then sits at index 243;
    // 244 is one too many.
    for (size_t bytes : {size_t(243), size_t(244)}) {
        SCOPED_TRACE(bytes);
        open();
        // Two-byte characters: the limit counts bytes, not characters.
        std::string path = "/";
        while (path.size() + 2 <= bytes) path += "é";
        while (path.size() < bytes) path += "d";
        // The slash and 121 two-byte characters make 243 bytes. For 244 no further pair fits, so a
        // single d fills the last byte. Counted in characters both paths would be far below the
        // limit.
        ASSERT_EQ(path.size(), bytes);
        window->txtSavePCFolderPath->setStringValue(path);
        // The record outlives both windows and its count keeps the write of the first round, so
        // the second round compares with a number taken just before OK.
        const int before = record->writeCount();
        if (bytes == 244) scripted().answerAlert(kvui::AlertFirstButtonReturn);
        window->onOK();
        if (bytes == 243) {
            // The write runs off the main thread and the close is reported afterwards, so the test
            // turns the loop until the delegate has been told.
            ASSERT_TRUE(waitUntil([&] { return !closes.got.empty(); }));
            const _KORVLR_PROPERTY s = record->stored();
            EXPECT_EQ(std::string(s.StorageSavePath), path);
            // The unary plus turns the char into an int, so that a failure prints a number.
            EXPECT_EQ(+s.StorageSavePath[243], 0);
        } else {
            EXPECT_EQ(record->writeCount(), before);
            ASSERT_EQ(alerts().size(), 1u);
            // The alert text has to name the limit itself, so the user knows how far to shorten
            // the path.
            EXPECT_NE(alerts().back().find("243"), std::string::npos);
            EXPECT_TRUE(window->window().isVisible());
        }
        window.reset();
        // Emptied for the next round; otherwise its wait for a close would end at once on the old
        // entry.
        closes.got.clear();
    }
}

TEST_F(Preferences, OkWritesTheTabsAndKeepsWhatItDoesNotEdit) {
    _KORVLR_PROPERTY r = baseRecord();
    // These two start at values other than the ones clicked below, so a save that skipped them
    // would show: histogram mode goes from 1 to 0, click operation from 2 to 1.
    r.hgDispMode = 1;
    r.lvDispClickOpeMode = 2;
    open(r);
    // The record starts as USB only, so this click adds the network and leaves USB on. With the
    // address radio chosen next, the saved type is 0x01 plus 0x20, that is 0x21.
    window->chkConnectType_WiFi->performClick();
    window->radioBtnWiFi_IP->performClick();
    window->txtCameraIPAddress->setStringValue("127.0.0.1");
    window->chkTransferJPEG->performClick();
    window->chkCardRAW->performClick();
    window->chkSavePCStorage->performClick();
    window->radioBtnHistogram_BrightnessValue->performClick();
    window->radioBtnLiveView_ClickOpe_Focus->performClick();
    window->radioBtnLiveView_ImageAreaBKColor_2->performClick();
    const int told = shortcutUpdates;  // the load told the menus of the stored keys
    window->onOK();
    ASSERT_TRUE(waitUntil([&] { return !closes.got.empty(); }));
    EXPECT_EQ(closes.got, std::vector<bool>{true});
    // OK tells the menus exactly once, also when no key was edited.
    EXPECT_EQ(shortcutUpdates - told, 1);
    ASSERT_FALSE(menuStates.empty());
    EXPECT_TRUE(menuStates.back());
    EXPECT_FALSE(window->window().isVisible());
    const _KORVLR_PROPERTY s = record->stored();
    EXPECT_EQ(+s.ConnectType, 0x21);
    EXPECT_EQ(+s.WiFiDetectionMethod, 1);
    EXPECT_STREQ(s.CameraIPAddress, "127.0.0.1");
    EXPECT_EQ(+s.TransferJPEG, 0);
    EXPECT_EQ(+s.TransferRAW, 1);
    EXPECT_EQ(+s.CardRAW, 0);
    EXPECT_EQ(+s.StorageSave, 1);
    EXPECT_EQ(+s.hgDispMode, 0);
    EXPECT_EQ(+s.lvDispClickOpeMode, 1);
    EXPECT_EQ(+s.lvImageAreaBackColor, 1);
    // Not edited here.
    EXPECT_EQ(+s.ProcessId, 4242);
    EXPECT_EQ(+s.DisplayFramerate, 1);
    EXPECT_EQ(+s.FolderSync, 1);
    EXPECT_STREQ(s.JPEGAppPath, "/opt/viewer");
    EXPECT_STREQ(s.RAWAppOption, "--raw");
    // Compares the table byte for byte: a save without key edits must leave functions, defaults,
    // links and flags as they were, not just the visible keys.
    EXPECT_EQ(std::memcmp(s.ShortcutInfo, r.ShortcutInfo, sizeof r.ShortcutInfo), 0);
}

TEST_F(Preferences, SecondOkWhileSavingIsIgnoredAndTabsStay) {
    open();
    record->hold = true;
    window->onOK();
    // Without this wait the second OK could come before the write has begun, and the count at the
    // end would prove less.
    ASSERT_TRUE(record->waitWriting());
    EXPECT_TRUE(window->isSaving());
    window->onOK();
    EXPECT_FALSE(window->tabView->selectTabViewItemAtIndex(2)) << "no tab switch while saving";
    // The held write can end only after this, and the close is not reported before it ends.
    record->release();
    ASSERT_TRUE(waitUntil([&] { return !closes.got.empty(); }));
    // One write in total: the second OK was dropped and not queued for later.
    EXPECT_EQ(record->writeCount(), 1);
}

TEST_F(Preferences, RefusedWriteShowsTheSaveErrorAndTheWindowStays) {
    open();
    record->result = -1;
    // Queued ahead of OK, because the alert comes up later, when the failed outcome reaches the
    // main queue during the wait below.
    scripted().answerAlert(kvui::AlertFirstButtonReturn);
    window->onOK();
    ASSERT_TRUE(waitUntil([&] { return !alerts().empty(); }));
    EXPECT_EQ(alerts(), std::vector<std::string>{SetupWindowController::kSaveError});
    // Waited for separately, since the alert is already on record while the window may still be
    // finishing the failed save. Only then can the buttons be checked and another OK be accepted.
    ASSERT_TRUE(waitUntil([&] { return !window->isSaving(); }));
    EXPECT_TRUE(closes.got.empty());
    EXPECT_TRUE(window->window().isVisible());
    EXPECT_TRUE(window->btnOK->isEnabled());
    // Another try goes through.
    record->result = 0;
    window->onOK();
    ASSERT_TRUE(waitUntil([&] { return !closes.got.empty(); }));
    // Both tries are counted: the refused one and the one that went through.
    EXPECT_EQ(record->writeCount(), 2);
}

TEST_F(Preferences, PlainCloseSavesNothingButTheChosenFolder) {
    open();
    // Changes a box without OK, so that the checks at the end can tell an unsaved edit from the
    // folder, which is saved on its own.
    window->chkTransferJPEG->performClick();
    const std::string folder = testing::TempDir();
    scripted().answerOpen({folder});
    window->onChoiceSavePCFolderPath();
    // Choosing a folder writes at once, with no OK. Waiting for that write first also makes sure
    // that the count of 1 after the close means the close added none.
    ASSERT_TRUE(waitUntil([&] { return record->writeCount() == 1; }));
    EXPECT_EQ(window->txtSavePCFolderPath->stringValue(), folder);
    EXPECT_EQ(window->window().level(), SetupWindowController::kLevel);
    window->window().performClose();
    EXPECT_EQ(closes.got, std::vector<bool>{false});
    EXPECT_TRUE(menuStates.back());
    EXPECT_EQ(record->writeCount(), 1);
    const _KORVLR_PROPERTY s = record->stored();
    // The folder is stored while TransferJPEG is still 1, so the folder's write did not carry the
    // other unsaved edits of the tabs with it.
    EXPECT_EQ(std::string(s.StorageSavePath), folder);
    EXPECT_EQ(+s.TransferJPEG, 1) << "the box cleared without OK";
}

TEST_F(Preferences, FolderChooserRefusesALongPathAndOpensAgain) {
    open();
    // A slash and 243 letters make 244 bytes, one over the limit.
    scripted().answerOpen({"/" + std::string(243, 'p')});
    scripted().answerAlert(kvui::AlertFirstButtonReturn);
    // The three answers are taken in this order: the long path, the alert's button, then a cancel
    // for the chooser that opens again. Without the cancel the second chooser would have no
    // answer.
    scripted().answerCancel();
    window->onChoiceSavePCFolderPath();
    ASSERT_TRUE(waitUntil([&] {
        size_t opens = 0;
        // The comparison counts as 0 or 1, so opens ends as the number of choosers shown.
        for (const auto& r : asked()) opens += r.kind == "open";
        return opens == 2;
    }));
    ASSERT_EQ(alerts().size(), 1u);
    EXPECT_NE(alerts().front().find("243"), std::string::npos);
    EXPECT_EQ(record->writeCount(), 0);
    EXPECT_TRUE(waitUntil([&] { return window->window().level() == SetupWindowController::kLevel; }));
}

TEST_F(Preferences, ConnectionEventsTurnTheConnectionControlsOffAndOn) {
    _KORVLR_PROPERTY r = baseRecord();
    // Both connection boxes on and the address radio chosen is the state in which all five
    // controls are enabled, so each one can be seen going off and coming back.
    r.ConnectType = 0x21;
    r.WiFiDetectionMethod = 1;
    open(r);
    kvui::Control* controls[] = {window->chkConnectType_USB, window->chkConnectType_WiFi, window->radioBtnWiFi_Local,
                                 window->radioBtnWiFi_IP, window->txtCameraIPAddress};
    window->notifyPreferenceWifiEvent(SetupWindowController::kEventConnectionLocked);
    for (kvui::Control* c : controls) EXPECT_FALSE(c->isEnabled()) << c->identifier();
    // Sent while the controls are off, so an unknown code that wrongly counted as an unlock would
    // turn them on and fail here.
    window->notifyPreferenceWifiEvent(7);
    for (kvui::Control* c : controls) EXPECT_FALSE(c->isEnabled()) << "other codes change nothing";
    window->notifyPreferenceWifiEvent(SetupWindowController::kEventConnectionUnlocked);
    for (kvui::Control* c : controls) EXPECT_TRUE(c->isEnabled()) << c->identifier();
}

// ---- The shortcut editor

TEST_F(Preferences, TableHas31RowsWithTitlesAndLinkedValuesWhateverTheRecordHolds) {
    _KORVLR_PROPERTY r = baseRecord();
    // A record whose table says other functions and rows: the rows are still the entries.
    for (int i = 0; i < kShortcutCount; ++i) r.ShortcutInfo[i].sFunction = 99;
    // The follower's own stored key is made wrong on purpose; the row must show ⌘0 from function
    // 13 and not X.
    std::strcpy(r.ShortcutInfo[kShortcutFollowing].sValue, "X");
    open(r);
    EXPECT_EQ(window->numberOfRowsInTableView(window->tblShortcut), 31);
    EXPECT_EQ(window->tblShortcut->numberOfRows(), 31);
    EXPECT_EQ(window->shortcutTitle(0), kvp::localizedString("SETUP_SHORTCUT_Shoot"));
    EXPECT_NE(window->shortcutTitle(0), "SETUP_SHORTCUT_Shoot");
    EXPECT_EQ(window->shortcutValue(kShortcutFollowing), "⌘0") << "a linked row shows its leader's key";
    // A click on a row's title selects nothing.
    ASSERT_TRUE(window->tabView->selectTabViewItemWithIdentifier(SetupWindowController::kShortcutTab));
    window->window().displayIfNeeded();
    const kvui::Rect row = window->tblShortcut->rectOfRow(3);
    kvui::Event click;
    click.window = &window->window();
    click.clickCount = 1;
    // A point 20 in from the row's left edge and halfway down lies on the title, not on the key
    // field. A null view converts it to window coordinates, which is what an event carries.
    click.locationInWindow = window->tblShortcut->convertPointToView({row.origin.x + 20, row.midY()}, nullptr);
    click.type = kvui::EventType::LeftMouseDown;
    window->tblShortcut->mouseDown(click);
    click.type = kvui::EventType::LeftMouseUp;
    window->tblShortcut->mouseUp(click);
    // Checked before the selection: a click that missed the table would also leave no row selected
    // and prove nothing.
    EXPECT_EQ(window->tblShortcut->clickedRow(), 3) << "the click reached the row";
    EXPECT_EQ(window->tblShortcut->selectedRow(), -1) << "rows are never selected";
    ASSERT_NE(field(kShortcutFollowing), nullptr);
    EXPECT_TRUE(field(kShortcutFollowing)->restriction()) << "read-only";
    EXPECT_FALSE(field(13)->restriction());
}

TEST_F(Preferences, KeyEditsMarkDuplicatesFollowLinksAndActAtOnce) {
    open();
    window->tabView->selectTabViewItemWithIdentifier(SetupWindowController::kShortcutTab);
    // The steps run in order on one window and build on each other. P belongs to row 8, so typing
    // it into row 0 is refused and turns row 8 red. Typing P into row 8 itself is no clash and
    // clears the red. F5 is free, so row 0 takes it and the menus hear of it.
    struct Case {
        const char* what;
        int row;
        int qtKey;
        const char* want;       // the edited row's key after
        int red;                // the row turned red, or -1
    } cases[] = {
        {"another function's key", 0, Qt::Key_P, "F12", 8},
        {"the row's own key", 8, Qt::Key_P, "P", -1},
        {"a free key", 0, Qt::Key_F5, "F5", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int told = shortcutUpdates;
        typeKey(c.row, c.qtKey);
        EXPECT_EQ(shortcutUpdates - told, c.red < 0 ? 1 : 0) << "the menus told of an accepted key alone";
        EXPECT_EQ(window->shortcutValue(c.row), c.want);
        EXPECT_EQ(field(c.row)->string(), c.want) << "the field keeps its old key when refused";
        // All 31 rows are checked, so a red mark left over from the step before is caught as well
        // as a missing one.
        for (int i = 0; i < kShortcutCount; ++i) EXPECT_EQ(window->shortcutRed(i), i == c.red) << i;
        EXPECT_EQ(CShortcutKeyManager::GetInstance().GetKeyByFunction(c.row), c.want) << "in the registry at once";
        // The window's own copy of the record must agree with the registry and the field, because
        // that copy is what OK writes.
        EXPECT_EQ(std::string(window->propInfo().ShortcutInfo[c.row].sValue), c.want);
        field(c.row)->resignFirstResponder();
        EXPECT_EQ(window->currentRowIndex(), -1);
        EXPECT_FALSE(menuStates.back()) << "the menus stay off on the shortcut tab";
    }
    // Function 13 carries 27 with it; 27 itself takes no click.
    typeKey(13, Qt::Key_F6);
    EXPECT_EQ(window->shortcutValue(13), "F6");
    // Typing into the leader changes the follower in all three places: the value, the visible
    // field and the registry.
    EXPECT_EQ(window->shortcutValue(kShortcutFollowing), "F6");
    EXPECT_EQ(field(kShortcutFollowing)->string(), "F6");
    EXPECT_EQ(CShortcutKeyManager::GetInstance().GetKeyByFunction(kShortcutFollowing), "F6");
    // Ends the edit of row 13, so the check below sees -1 only if the click on the read-only row
    // started no edit of its own.
    field(13)->resignFirstResponder();
    typeKey(kShortcutFollowing, Qt::Key_F7);
    EXPECT_EQ(window->shortcutValue(kShortcutFollowing), "F6") << "read-only";
    EXPECT_EQ(window->currentRowIndex(), -1);
    // A clash marks red; reset brings every default back and clears the red.
    // Another function's clash marks both rows that show the key.
    typeKey(1, Qt::Key_F6);
    // F6 is now held by 13 and, through the link, by 27, so the refused key in row 1 marks both
    // rows, unlike the single row in the table above.
    EXPECT_TRUE(window->shortcutRed(13));
    EXPECT_TRUE(window->shortcutRed(kShortcutFollowing));
    {
        // Drawn red: the window grabbed, the key field's ink probed.
        window->window().displayIfNeeded();
        const QImage shot = window->window().hostWidget()->grab().toImage();
        InputKeyText* red = field(13);
        const kvui::Rect r = red->convertRectToView(red->bounds(), nullptr);
        // The view's rectangle counts y from the bottom of the window and the image counts from
        // the top, so the height is needed to turn it over: with a height of 400, an origin of 100
        // and a field 20 tall, the loop visits rows 280 to 299.
        const int h = window->window().hostWidget()->height();
        // The grabbed image may have more pixels than the widget has units; at a factor of 2,
        // point 30 is pixel 60.
        const double scale = shot.width() / double(window->window().hostWidget()->width());
        bool reddish = false;
        for (int y = int(h - r.origin.y - r.size.height); y < int(h - r.origin.y) && !reddish; ++y)
            for (int x = int(r.origin.x); x < int(r.origin.x + r.size.width) && !reddish; ++x) {
                const QRgb p = shot.pixel(int(x * scale), int(y * scale));
                // One clearly red pixel is enough. White, black and greys cannot pass, because
                // their green and blue are as strong as their red.
                reddish = qRed(p) > 150 && qGreen(p) < 90 && qBlue(p) < 90;
            }
        EXPECT_TRUE(reddish) << "the clashing key is drawn red";
    }
    // The refused row keeps its old key even while the clash is marked elsewhere.
    EXPECT_EQ(window->shortcutValue(1), "⌥⌘J");
    field(1)->resignFirstResponder();
    const int beforeReset = shortcutUpdates;
    window->btnShortcutReset->performClick();
    // One notice for the whole table and not one per row.
    EXPECT_EQ(shortcutUpdates - beforeReset, 1) << "the menus told of the defaults";
    // By now row 0 holds F5 and rows 13 and 27 hold F6, so this shows that real edits were undone,
    // in the window and in the registry alike.
    for (int i = 0; i < kShortcutCount; ++i) {
        EXPECT_EQ(window->shortcutValue(i), kKeys[i]) << i;
        EXPECT_FALSE(window->shortcutRed(i)) << i;
        EXPECT_EQ(CShortcutKeyManager::GetInstance().GetKeyByFunction(i), kKeys[i]) << i;
    }
    EXPECT_EQ(field(0)->string(), "F12");
    EXPECT_TRUE(field(kShortcutFollowing)->restriction()) << "the reload restricts the read-only row again";
    // Saved with OK, the menus told.
    typeKey(0, Qt::Key_F8);
    // Taken after F8 was accepted, which has already told the menus once, so the difference of 1
    // belongs to OK alone.
    const int told = shortcutUpdates;
    window->onOK();
    ASSERT_TRUE(waitUntil([&] { return !closes.got.empty(); }));
    EXPECT_STREQ(record->stored().ShortcutInfo[0].sValue, "F8");
    EXPECT_EQ(shortcutUpdates - told, 1);
}

// A new load discards key edits that were never saved.
TEST_F(Preferences, UnsavedKeysGoWithTheNextLoad) {
    open();
    typeKey(0, Qt::Key_F9);
    // The registry is one object for the whole process and takes the key before any save, so it
    // still holds F9 after the window has gone. The load of the second window has to replace it
    // with the stored F12.
    EXPECT_EQ(CShortcutKeyManager::GetInstance().GetKeyByFunction(0), "F9");
    window->window().performClose();
    window.reset();
    open();
    EXPECT_EQ(CShortcutKeyManager::GetInstance().GetKeyByFunction(0), "F12");
    EXPECT_EQ(window->shortcutValue(0), "F12");
}

// ---- The status item's way in

class StatusPreferences : public shelltest::Menus {};

TEST_F(StatusPreferences, StatusItemOpensThePreferencesWithTheRecord) {
    auto record = std::make_shared<Record>();
    record->record.ConnectType = 0x20;
    record->record.WiFiDetectionMethod = 1;
    std::strcpy(record->record.CameraIPAddress, "127.0.0.9");
    auto status = std::make_unique<StatusMenuController>(*ui, ui->cameraAccess(), record);
    status->showProperty();
    SetupWindowController* prefs = status->preferences();
    ASSERT_NE(prefs, nullptr);
    // Here the status item sets the level itself, unlike the fixture above, which sets kLevel by
    // hand.
    EXPECT_EQ(prefs->window().level(), StatusMenuController::kFloatingLevel);
    EXPECT_EQ(prefs->txtCameraIPAddress->stringValue(), "127.0.0.9");
    EXPECT_FALSE(on(prefs->chkConnectType_USB));
    prefs->tabView->selectTabViewItemWithIdentifier(SetupWindowController::kShortcutTab);
    // These are the application's real menus, reached through the controller's own callbacks,
    // where the tests above only log the calls.
    for (kvui::MenuItem* top : ui->mainMenu()->itemArray()) EXPECT_FALSE(top->isEnabled()) << "menus off on the shortcut tab";
    prefs->onOK();
    // After the close the status item lets its controller go, so prefs dangles from here on and
    // must not be used again.
    ASSERT_TRUE(waitUntil([&] { return status->preferences() == nullptr; }));
    EXPECT_STREQ(record->stored().CameraIPAddress, "127.0.0.9");
    status.reset();
}

// The menus' keys are the registry's all along: a key accepted in the editor is on its menu
// item at once and runs the function there, before OK and after a plain close; the next load
// brings the stored key back to both.
TEST_F(StatusPreferences, AnAcceptedKeyIsTheMenuItemsKeyAtOnceAndTheNextLoadBringsTheStoredOneBack) {
    auto record = std::make_shared<Record>();
    auto status = std::make_unique<StatusMenuController>(*ui, ui->cameraAccess(), record);
    shelltest::Recorder listener;
    CShortcutKeyManager::GetInstance().AddListener(&shelltest::Recorder::call, &listener);
    // The menu item that runs function 0, as the listener's expected number below shows.
    kvui::MenuItem* release = item(2, 1);
    ASSERT_NE(release, nullptr);
    // Reads the key from the Qt action behind the item, in portable text, so the result does not
    // depend on the platform's key symbols.
    auto shortcut = [&] { return release->qaction()->shortcut().toString(QKeySequence::PortableText).toStdString(); };
    // As the launch leaves them: the registry's stored keys on the menus.
    CShortcutKeyManager::GetInstance().SetEntries(record->record.ShortcutInfo);
    ui->updateMenuShortcutKey(&record->record);
    // Runs the item's action and compares the full list heard, so a second call or another
    // function fails as well as silence.
    auto runsRelease = [&] {
        listener.got.clear();
        ui->doMenuAction(release);
        return listener.got == std::vector<int32_t>{0};
    };
    status->showProperty();
    SetupWindowController* prefs = status->preferences();
    ASSERT_NE(prefs, nullptr);
    EXPECT_EQ(shortcut(), "F12") << "the stored key at the load";
    prefs->tabView->selectTabViewItemWithIdentifier(SetupWindowController::kShortcutTab);
    // Calls the delegate as a click in row 0 would, with no key field behind it, so the path from
    // an accepted key to the menu is tested without the table.
    prefs->delegateInputKeyTextMouseDown(nullptr, 0);
    ASSERT_TRUE(prefs->delegateInputKeyTextChange("F7"));
    EXPECT_EQ(shortcut(), "F7") << "before OK";
    EXPECT_TRUE(runsRelease());
    prefs->window().performClose();
    ASSERT_TRUE(waitUntil([&] { return status->preferences() == nullptr; }));
    EXPECT_EQ(shortcut(), "F7") << "kept by a plain close, as the registry keeps it";
    EXPECT_TRUE(runsRelease());
    // The menu and registry hold F7 while the record still holds F12; that gap is what the next
    // load closes.
    EXPECT_STREQ(record->stored().ShortcutInfo[0].sValue, "F12") << "nothing saved";
    status->showProperty();
    ASSERT_NE(status->preferences(), nullptr);
    EXPECT_EQ(shortcut(), "F12") << "the next load's stored key";
    EXPECT_TRUE(runsRelease());
    status->preferences()->window().performClose();
    status.reset();
}

}  // namespace

// ---- The system-version warning

namespace {

class VersionWarning : public shelltest::Menus {};

TEST_F(VersionWarning, OnlyTheWarnedVersionShowsTheWindowWithTheMenusOffUntilOk) {
    ScratchDir dir;
    ASSERT_FALSE(dir.path().empty());
    struct Case {
        const char* version;  // null: no file
        bool shown;
    } cases[] = {{"10.15.2", true}, {"10.15.3", false}, {"10.15", false}, {"10.15.2.1", false}, {nullptr, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version ? c.version : "no file");
        const std::string path = dir.path() + "/SystemVersion.plist";
        // Removes the file of the round before, so that the null case really finds none.
        std::remove(path.c_str());
        if (c.version) {
            std::ofstream(path) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                                   "<key>ProductName</key><string>System</string><key>ProductVersion</key><string>"
                                << c.version << "</string></dict></plist>\n";
        }
        // Points the check at the scratch file in place of the system's own; the last argument
        // lets each round overwrite the variable.
        setenv(TetherTask::kSystemVersionVariable, path.c_str(), 1);
        bool shown = false, menusOff = false;
        std::string title, message, ok;
        // Set before the check starts, because the check shows the window and waits for its OK;
        // afterwards it would be too late to answer.
        ui->setSystemVersionWarningShown([&](OSAlertWindowController& alert) {
            shown = true;
            title = alert.window().title();
            message = alert.textMessage->stringValue();
            ok = alert.btnOK->title();
            // The user's OK, once the modal run turns.
            kvp::mainQueue().async([&] {
                menusOff = true;
                // Starts from true and stays so only if each top-level item is disabled. If the
                // queued block never ran, menusOff would still be false and the check below would
                // fail.
                for (kvui::MenuItem* top : ui->mainMenu()->itemArray()) menusOff = menusOff && !top->isEnabled();
                EXPECT_TRUE(alert.window().isVisible());
                alert.btnOK->performClick();
            });
        });
        TetherTask task(-1, -1, [](int) {});
        task.setWindows(ui.get());
        task.checkOSVeriosnForCatalina();
        // Cleared before the checks, so that the scratch path does not stay behind for later tests
        // in the process.
        unsetenv(TetherTask::kSystemVersionVariable);
        EXPECT_EQ(shown, c.shown);
        if (c.shown) {
            EXPECT_TRUE(menusOff) << "every top-level menu off while it shows";
            EXPECT_EQ(title, kvp::localizedString("KORVALUX ZRM Varnel"));
            EXPECT_EQ(message, kvp::localizedString("ERROR_ALERT_MESSAGE_WARN_OS_10_15_2"));
            EXPECT_NE(message, "ERROR_ALERT_MESSAGE_WARN_OS_10_15_2");
            EXPECT_EQ(ok, "OK");
        }
        // Checked in every round: the menus must be on again after OK, and must not have been left
        // off where no window came up.
        for (kvui::MenuItem* top : ui->mainMenu()->itemArray()) EXPECT_TRUE(top->isEnabled()) << "on again";
        // The callback refers to this round's local variables, so it is taken away before they go
        // out of scope.
        ui->setSystemVersionWarningShown(nullptr);
    }
}

}  // namespace

// ---- The end of the service during a save

namespace {

// Writes through the camera object's access, as the status item's record does: the camera
// object stays while the write runs.
class CameraHeldRecord : public Record {
public:
    explicit CameraHeldRecord(std::shared_ptr<CameraAccess> access) : access_(std::move(access)) {}
    // The camera object is held from before the base class's write until after it, including the
    // time spent waiting on hold. That is what makes the service's end wait. Once the access is
    // retired there is no camera object, and the call answers -1 without counting a write.
    int64_t WriteProperty(_KORVLR_PROPERTY* r) override {
        CameraAccess::Use camera = access_->use();
        if (!camera) return -1;
        return Record::WriteProperty(r);
    }

private:
    std::shared_ptr<CameraAccess> access_;
};

class SaveAtServiceEnd : public shelltest::Menus {};

// The service's end waits out a save in progress; the window that goes meanwhile is not
// touched by the save's late outcome.
TEST_F(SaveAtServiceEnd, TheEndWaitsForTheHeldSaveAndTheWindowMayGoMeanwhile) {
    auto record = std::make_shared<CameraHeldRecord>(ui->cameraAccess());
    record->hold = true;
    Closes closes;
    // Passed without menu callbacks, so the controller has to manage with both of them unset.
    auto window = std::make_unique<SetupWindowController>(record, &closes, SetupWindowMenus{});
    window->windowDidLoad();
    window->onOK();
    // The write must already hold the camera object before the end begins; otherwise retire could
    // win the race and the save would fail instead of being waited for.
    ASSERT_TRUE(record->waitWriting());
    std::atomic<bool> ended{false};
    // Runs on its own thread because retire blocks until the save lets go, while the main thread
    // still has the window to close and the write to release.
    std::thread end([&] {
        ui->cameraAccess()->retire();
        ended = true;
    });
    // The window goes as the end of the session closes every window.
    window.reset();
    // Gives retire time to return too early, if it would. The check after it can only catch a
    // missing wait; it cannot fail because the machine is slow.
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(ended.load()) << "the camera object stays while the save uses it";
    // Must come before the join: the thread ends only when the write does, so the other order
    // would wait forever.
    record->release();
    end.join();
    EXPECT_TRUE(ended.load());
    EXPECT_EQ(record->writeCount(), 1);
    // The outcome lands on the main queue and finds no window.
    kvp::RunLoop::main().runFor(kvp::Millis(20));
    // The save itself succeeded, yet no close is reported, because the window that would have told
    // the delegate is gone.
    EXPECT_TRUE(closes.got.empty());
    // A save after the end finds no camera object and reports it.
    EXPECT_EQ(record->WriteProperty(&record->record), -1);
}

}  // namespace
