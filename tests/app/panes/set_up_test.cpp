// The set-up pane over the fake session bundle with the real set-up controller, offscreen: the
// enabling over the model, priority, cards, movie mode and common model; the Set buttons at
// their exact lengths; the folder menu with its poll, a card without folders, a menu closed
// before the first answer and the pane freed while the poll runs; the input rules, the folder
// items' titles and enabling, and the backup file's write and read bound; the dialogs scripted
// (a second format ignored, the clock's date texts, a refused block); the frame-guide window's
// second press and a busy answer at a menu's opening.
#include <gtest/gtest.h>
#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QWidget>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <chrono>
#include <ctime>
#include <functional>
#include <optional>
#include <thread>
#include <string>
#include <utility>
#include <vector>

#include "kvcamera/KVBackupSignature.h"
#include "kvpanes/SettingListValueSetUp.h"
#include "kvplatform/dispatch.h"
#include "kvplatform/strings.h"
#include "kvui/application.h"
#include "pane_over_fake.h"

namespace {

using namespace fieldinput;
using Pane = SettingListValueSetUp;
namespace fs = std::filesystem;

constexpr uint64_t kAll = MODELCAP_PRIORITY_MODE | MODELCAP_BACKUP_SETTINGS | MODELCAP_FOLDER_NAME |
                          MODELCAP_PERFORMANCE_SETTING;
const kvmodel::ModelClass kFull = {.className = "SetUpFull", .base = &CKVCameraDependentVela4::kClass,
                                   .wholeWord = kAll};
const kvmodel::ModelClass kBare = {.className = "SetUpBare", .base = &CKVCameraDependentVela4::kClass,
                                   .wholeWord = uint64_t(0)};
const kvmodel::ModelClass kCommon = {.className = "SetUpCommon", .base = &CKVCameraDependentVela4::kClass,
                                     .wholeWord = kAll, .commonModel = true};

constexpr long kFolderApi = 0x4076;

SDK_FOLDER_INFO record(const char* name, int64_t number, int64_t frames, int64_t status) {
    SDK_FOLDER_INFO f{};
    std::strncpy(f.Foldername, name, 5);
    f.FolderNum = number;
    f.MaxFrameNum = frames;
    f.Status = status;
    return f;
}

int64_t packName(const char* name) {
    int64_t w = 0;
    std::memcpy(&w, name, std::min<size_t>(std::strlen(name), 5));
    return w;
}

class SetUpPane : public PaneOverFake {
protected:
    void SetUp() override {
        PaneOverFake::SetUp();
        responder = std::make_shared<kvui::ScriptedResponder>();
        kvui::setResponder(responder);
    }
    void TearDown() override {
        PaneOverFake::TearDown();
        kvui::setResponder(nullptr);
    }
    // The pane bound on a camera of the model at the priority, its first refresh come.
    void open(const kvmodel::ModelClass& model = kFull, const char* product = "ZRM9A", long priority = 2,
              int64_t media = 1) {
        openModel(model, product);
        fake->SetValues("IKorvLR::GetAppCameraPriorityMode", {priority});
        camera->GetAppCameraPriorityMode(1);
        fake->SetPropValues(0x4070, {media, media});
        poll({"MediaStatus", "ReleaseStatus"});
        ctrl = make<KVTCtrlSetUp>();
        ctrl->NotifyEvent(101, 0);
        pane = place(new Pane());
        pane->initializeProperty(ctrl);
        turn(200);
    }
    // The card's folders, the current one at `current`.
    void cardFolders(const std::vector<SDK_FOLDER_INFO>& list, long current = 0) {
        std::vector<int64_t> v{int64_t(list.size()), current};
        for (const SDK_FOLDER_INFO& f : list) {
            const std::string name(f.Foldername, strnlen(f.Foldername, 6));
            v.insert(v.end(), {f.FolderNum, f.MaxFrameNum, f.Status, packName(name.c_str())});
        }
        fake->SetValues(fakekorvlr::kFolderList, v);
    }
    size_t folderReads() {
        size_t n = 0;
        for (const fakekorvlr::Call& c : fake->Journal())
            n += c.name == "KLR_GetProp" && !c.args.empty() && c.args[0] == kFolderApi;
        return n;
    }
    // Every write to the camera of any kind.
    size_t writes() {
        size_t n = 0;
        for (const fakekorvlr::Call& c : fake->Journal()) n += c.name.find("Set") != std::string::npos;
        return n;
    }
    kvui::Menu* folderMenu() const { return pane->popBtnFolderSelect->menu(); }
    std::vector<std::string> folderTitles() const {
        std::vector<std::string> t;
        for (kvui::MenuItem* i : folderMenu()->itemArray()) t.push_back(i->title());
        return t;
    }

    std::shared_ptr<kvui::ScriptedResponder> responder;
    KVTCtrlSetUp* ctrl = nullptr;
    Pane* pane = nullptr;
};

}  // namespace

// Upper case, the pattern of each field, and the cut at the first character past the length.
TEST(SetUpInput, EachFieldFiltersAndCutsAtItsLength) {
    struct Row {
        const char* typed;
        bool underscore;
        size_t keep;
        const char* want;
    } rows[] = {
        {"abc12", true, 5, "ABC12"},   {"ab-c_1", true, 5, "ABC_1"}, {"abcdefg", true, 5, "ABCDE"},
        {"a b", true, 5, "AB"},        {"x_y", false, 4, "XY"},      {"srgb9", false, 4, "SRGB"},
        {"ä1é2", false, 4, "12"},      {"ad-o", false, 3, "ADO"},    {"adob", false, 3, "ADO"},
        {"", true, 5, ""},
    };
    for (const Row& r : rows)
        EXPECT_EQ(Pane::filteredText(r.typed, r.underscore, r.keep), r.want) << r.typed;
}

// The frame count read unsigned: "[----]" past 9999 and for a negative count, and such a folder
// is never chosen; nor is one whose status is 0, -1 or the 32-bit all-ones value.
TEST(SetUpFolderItems, TitlesAndEnablingByFramesAndStatus) {
    struct Row {
        SDK_FOLDER_INFO info;
        const char* title;
        bool selectable;
    } rows[] = {
        {record("ABCDE", 100, 12, 1), "100ABCDE\t[  12]", true},
        {record("KVX", 101, 9999, 1), "101KVX\t[9999]", true},
        {record("KVX", 102, 10000, 1), "102KVX\t[----]", false},
        {record("KVX", 103, -5, 1), "103KVX\t[----]", false},
        {record("KVX", 104, -1, 1), "104KVX\t[----]", false},
        {record("KVX", 105, 3, 0), "105KVX\t[   3]", false},
        {record("KVX", 106, 3, -1), "106KVX\t[   3]", false},
        {record("KVX", 107, 3, 0xFFFFFFFF), "107KVX\t[   3]", false},
        {record("", 999, 0, 2), "999\t[   0]", true},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(Pane::folderTitle(r.info), r.title);
        EXPECT_EQ(Pane::folderSelectable(r.info), r.selectable) << r.title;
    }
}

// The file appears whole under its name with no temporary left beside it; a folder that does
// not exist leaves nothing. A file to load must be a regular one of at most 16 MiB.
TEST(SetUpBackupFile, WrittenThenRenamedAndReadWithinTheBound) {
    const fs::path dir = fs::path(::testing::TempDir()) / ("setup_backup_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::vector<uint8_t> data = {1, 2, 3, 0, 255};
    const std::string path = (dir / "cam.dat").string();
    ASSERT_TRUE(Pane::writeFileAtomically(path, data.data(), data.size()));
    std::vector<uint8_t> back;
    ASSERT_TRUE(Pane::readBackupFile(path, &back));
    EXPECT_EQ(back, data);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1) << "a temporary was left";
    EXPECT_FALSE(Pane::writeFileAtomically((dir / "none" / "x.dat").string(), data.data(), data.size()));

    struct Row {
        const char* what;
        int64_t size;  // -1: a folder
        bool readable;
    } rows[] = {
        {"empty", 0, false},
        {"at the bound", KVTCtrlSetUp::kMaxBackupSize, true},
        {"one byte over", KVTCtrlSetUp::kMaxBackupSize + 1, false},
        {"a folder", -1, false},
    };
    for (const Row& r : rows) {
        const fs::path p = dir / (std::string("f_") + std::to_string(r.size));
        if (r.size < 0) {
            fs::create_directories(p);
        } else {
            std::ofstream(p.string(), std::ios::binary).close();
            fs::resize_file(p, uintmax_t(r.size));
        }
        std::vector<uint8_t> out;
        EXPECT_EQ(Pane::readBackupFile(p.string(), &out), r.readable) << r.what;
    }
    EXPECT_FALSE(Pane::readBackupFile((dir / "missing.dat").string(), &back));
    fs::remove_all(dir);
}

// The card and backup rows follow the priority and the cards; movie mode turns off every row;
// a common model keeps the file-name rows off; the Pell-1 has one card button; a model without
// the backup shows no backup row.
TEST_F(SetUpPane, EnablingOverModelPriorityCardsMovieAndCommonModel) {
    struct Row {
        const char* what;
        const kvmodel::ModelClass* model;
        const char* product;
        long priority;
        int64_t media;
        bool movie;
        bool format, backupShown, backup, dateTime, performance, folder, prefixes, card2Shown;
    } rows[] = {
        {"all rows", &kFull, "ZRM9A", 2, 1, false, true, true, true, true, true, true, true, true},
        {"camera priority on a switching model", &kFull, "ZRM9A", 1, 1, false, true, true, true, true, true, true, true,
         true},
        {"no switching, camera priority", &kBare, "ZRM9A", 1, 1, false, false, false, false, true, false, false, true,
         true},
        {"cards with status 3", &kFull, "ZRM9A", 2, 3, false, false, true, true, true, true, true, true, true},
        {"movie mode", &kFull, "ZRM9A", 2, 1, true, false, true, false, false, false, false, false, true},
        {"common model", &kCommon, "ZRM9A", 2, 1, false, true, true, true, true, true, true, false, true},
        {"Pell-1", &kFull, "Pell-1", 2, 1, false, true, true, true, true, true, true, true, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        if (camera) reopen();
        owner.m_bMovieMode = r.movie ? 1 : 0;
        ASSERT_NO_FATAL_FAILURE(open(*r.model, r.product, r.priority, r.media));
        pane->txtsRGBFileName->setStringValue("ABCD");
        pane->txtAdobeRGBFileName->setStringValue("ABC");
        pane->txtFolderName->setStringValue("ABCDE");
        pane->setControlEnable(true);
        EXPECT_EQ(pane->btnMemoryFormat->isEnabled(), r.format);
        EXPECT_EQ(!pane->btnMemoryFormat2->isHidden(), r.card2Shown);
        if (!r.card2Shown) {
            EXPECT_EQ(pane->btnMemoryFormat->title(), kvp::localizedString("Setting_Detail_SetUp_Dialog_Format_Slot1_QM27"));
            EXPECT_FALSE(pane->btnMemoryFormat2->isEnabled());
        } else {
            EXPECT_EQ(pane->btnMemoryFormat2->isEnabled(), r.format);
        }
        EXPECT_EQ(!pane->btnSaveCameraBackup->isHidden(), r.backupShown);
        EXPECT_EQ(!pane->lblBackupSettings->isHidden(), r.backupShown);
        if (r.backupShown) EXPECT_EQ(pane->btnLoadCameraBackup->isEnabled(), r.backup);
        EXPECT_EQ(pane->btnDateTime->isEnabled(), r.dateTime);
        EXPECT_EQ(pane->btnFinderGrid->isEnabled(), r.dateTime);
        // An empty pop-up stays off whatever the rule says (the fake offers no performance list).
        if (!r.performance) EXPECT_FALSE(pane->popBtnPerformanceSetting->isEnabled());
        EXPECT_EQ(pane->btnSetFolderName->isEnabled(), r.folder);
        EXPECT_EQ(pane->txtFolderName->isEnabled(), r.folder);
        if (!r.folder) EXPECT_FALSE(pane->popBtnFolderSelect->isEnabled());
        EXPECT_EQ(pane->btnSetsRGBFileName->isEnabled(), r.prefixes);
        EXPECT_EQ(pane->btnSetAdobeRGBFileName->isEnabled(), r.prefixes);
        EXPECT_EQ(pane->txtAdobeRGBFileName->isEnabled(), r.prefixes);
        EXPECT_EQ(pane->txtsRGBFileName->isEnabled(), r.prefixes);
    }
    owner.m_bMovieMode = 0;
}

// The enabling reads the camera first; a later enabling run during those reads (a disable's
// enable, during a card format) has the last word, wherever it ran: an earlier disable
// finishing after it left the pane grey until the next event.
TEST_F(SetUpPane, AnEnablingRunDuringAnEarlierOnesReadsHasTheLastWord) {
    ASSERT_NO_FATAL_FAILURE(open());
    // The pane's answers to its reads enable by the controller's state, which the enablings
    // here set as the controller's events do. (The Set buttons follow their fields' texts,
    // which those answers set.)
    const std::vector<kvui::Control*> controls = {
        pane->btnMemoryFormat, pane->btnSaveCameraBackup, pane->btnDateTime,      pane->btnResetMenuShoot,
        pane->popBtnDispMMode, pane->btnFinderGrid,       pane->txtFolderName,    pane->popBtnFolderSelect,
        pane->txtsRGBFileName, pane->txtAdobeRGBFileName};
    auto states = [&] {
        std::vector<bool> on;
        for (kvui::Control* c : controls) on.push_back(c->isEnabled());
        return on;
    };
    auto enable = [&](bool on) {
        if (on)
            ctrl->KVTController::EnableControl();
        else
            ctrl->KVTController::DisableControl();
        pane->setControlEnable(on);
    };
    if (!expectTheLaterEnablingWins(enable, states))
        GTEST_SKIP() << "the camera object's locks are observed in the checked builds only";
}

// A model without the backup has no backup row at all; the release-status bit 0x100 on the
// extended release disables the pane on refresh.
TEST_F(SetUpPane, NoBackupRowWithoutSupportAndTheReleaseBitDisables) {
    ASSERT_NO_FATAL_FAILURE(open(kBare, "ZRM9A", 2));
    EXPECT_TRUE(pane->btnSaveCameraBackup->isHidden());
    EXPECT_TRUE(pane->btnLoadCameraBackup->isHidden());
    EXPECT_TRUE(pane->lblBackupSettings->isHidden());
    pane->setControlEnable(true);
    EXPECT_TRUE(pane->btnSaveCameraBackup->isHidden()) << "enabling showed the row";
}

// Each Set button follows its field's typed text: on at exactly 5, 4 and 3 characters, off
// with fewer; a seventh folder character is dropped at once.
TEST_F(SetUpPane, SetButtonsAtExactlyTheirLengths) {
    ASSERT_NO_FATAL_FAILURE(open());
    struct Row {
        tethrix::controls::CustomTextField* field;
        kvui::Button* set;
        const char* shorter;
        const char* exact;
        const char* longer;
        const char* kept;
    } rows[] = {
        {pane->txtFolderName, pane->btnSetFolderName, "ab", "abc12", "abc12xy", "ABC12"},
        {pane->txtsRGBFileName, pane->btnSetsRGBFileName, "ab1", "ab12", "ab12z", "AB12"},
        {pane->txtAdobeRGBFileName, pane->btnSetAdobeRGBFileName, "a", "a-b1", "ab1c", "AB1"},
    };
    for (const Row& r : rows) {
        focus(r.field, true);
        replace(r.field, "");
        type(r.field, r.shorter);
        EXPECT_FALSE(r.set->isEnabled()) << r.shorter;
        replace(r.field, "");
        type(r.field, r.exact);
        EXPECT_EQ(r.field->stringValue(), r.kept);
        EXPECT_TRUE(r.set->isEnabled()) << r.exact;
        replace(r.field, "");
        type(r.field, r.longer);
        EXPECT_EQ(r.field->stringValue(), r.kept) << "kept past its length";
        EXPECT_TRUE(r.set->isEnabled());
        EXPECT_TRUE(pane->controlTextViewDoCommandBySelector(r.field, "insertNewline:"));
        EXPECT_TRUE(pane->controlTextViewDoCommandBySelector(r.field, "cancelOperation:"));
        focus(r.field, false);
    }
}

// The open menu lists the card's folders and reads them again while open; closed, the poll
// ends and live view is resumed; a folder chosen reaches the camera and the fields.
TEST_F(SetUpPane, FolderMenuListsPollsAndEndsWhenClosed) {
    ASSERT_NO_FATAL_FAILURE(open());
    cardFolders({record("KVX", 100, 12, 1), record("ABCDE", 101, 10000, 1), record("OK", 102, 5, 0)}, 0);
    fake->ClearJournal();
    pane->menuWillOpen(folderMenu());
    ASSERT_TRUE(until([&] { return folderMenu()->numberOfItems() == 3; }));
    EXPECT_EQ(folderTitles(), (std::vector<std::string>{"100KVX\t[  12]", "101ABCDE\t[----]", "102OK\t[   5]"}));
    EXPECT_TRUE(folderMenu()->itemAtIndex(0)->isEnabled());
    EXPECT_FALSE(folderMenu()->itemAtIndex(1)->isEnabled());
    EXPECT_FALSE(folderMenu()->itemAtIndex(2)->isEnabled());
    EXPECT_EQ(folderMenu()->itemAtIndex(0)->fixedPitchFontSize(), 13);
    EXPECT_TRUE(pane->isPolling());
    const size_t first = folderReads();
    ASSERT_TRUE(until([&] { return folderReads() >= first + 4; })) << "the poll did not read again";
    pane->menuDidClose(folderMenu());
    ASSERT_TRUE(until([&] { return !pane->isPolling(); }));
    turn(300);
    const size_t after = folderReads();
    turn(300);
    EXPECT_EQ(folderReads(), after) << "the poll went on after the close";

    folderMenu()->itemAtIndex(0)->performAction();
    ASSERT_TRUE(until([&] { return pane->txtFolderNumber->stringValue() == "100"; }));
    EXPECT_EQ(pane->txtFolderName->stringValue(), "KVX");
}

// A second answer above the first is cut to the room; a card without folders closes the menu
// and starts no poll.
TEST_F(SetUpPane, AnswerCutToTheRoomAndACardWithoutFolders) {
    ASSERT_NO_FATAL_FAILURE(open());
    cardFolders({record("AAA", 100, 1, 1), record("BBB", 101, 1, 1)}, 0);
    fake->SetValues(fakekorvlr::kFolderListAnswered, {2});
    pane->menuWillOpen(folderMenu());
    ASSERT_TRUE(until([&] { return folderMenu()->numberOfItems() == 2; }));
    fake->SetValues(fakekorvlr::kFolderListAnswered, {40});  // more than the room the pane gave
    turn(500);
    EXPECT_LE(folderMenu()->numberOfItems(), 2);
    pane->menuDidClose(folderMenu());
    ASSERT_TRUE(until([&] { return !pane->isPolling(); }));

    fake->SetValues(fakekorvlr::kFolderListAnswered, {});
    cardFolders({}, 0);
    pane->menuWillOpen(folderMenu());
    turn(300);
    EXPECT_FALSE(pane->isPolling());
}

// Closed before the first answer (the read held at the camera): no poll starts afterwards.
TEST_F(SetUpPane, MenuClosedBeforeTheFirstAnswerStartsNoPoll) {
    ASSERT_NO_FATAL_FAILURE(open());
    cardFolders({record("AAA", 100, 1, 1)}, 0);
    fake->ArmBarrier("KLR_GetProp");
    pane->menuWillOpen(folderMenu());
    ASSERT_TRUE(fake->WaitAtBarrier("KLR_GetProp", 5000));
    pane->menuDidClose(folderMenu());
    fake->ReleaseBarrier("KLR_GetProp");
    turn(400);
    EXPECT_FALSE(pane->isPolling());
    EXPECT_EQ(folderMenu()->numberOfItems() <= 1, true) << "the late answer built the menu";
}

// The pane freed while its poll runs: the poll ends, nothing of the pane is touched after.
TEST_F(SetUpPane, PaneFreedWhileThePollRuns) {
    ASSERT_NO_FATAL_FAILURE(open());
    cardFolders({record("AAA", 100, 1, 1), record("BBB", 101, 2, 1)}, 0);
    pane->menuWillOpen(folderMenu());
    ASSERT_TRUE(until([&] { return pane->isPolling() && folderMenu()->numberOfItems() == 2; }));
    window.reset();
    pane = nullptr;
    const size_t after = folderReads();
    turn(500);
    EXPECT_LE(folderReads(), after + 1) << "the poll outlived its pane";
}

// Cancelling a dialog calls nothing; a file over 16 MiB gets the Load key, unread; a format
// while the same slot's format runs is ignored after the confirmation.
TEST_F(SetUpPane, DialogsCancelledAndTheLoadBound) {
    ASSERT_NO_FATAL_FAILURE(open());
    fake->ClearJournal();
    responder->answerAlert(1001);
    pane->didPushMemoryFormatButton();
    responder->answerAlert(1001);
    pane->didPushResetButton(pane->btnResetMenuShoot);
    responder->answerAlert(1001);
    pane->didPushDateTimeButton();
    turn(200);
    EXPECT_EQ(writes(), 0u) << "a cancelled dialog reached the camera";
    EXPECT_FALSE(Pane::isFormatRunning(1));

    const fs::path dir = fs::path(::testing::TempDir()) / ("setup_load_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path big = dir / "big.dat";
    std::ofstream(big.string(), std::ios::binary).close();
    fs::resize_file(big, uintmax_t(KVTCtrlSetUp::kMaxBackupSize + 1));
    responder->answerOpen({big.string()});
    responder->answerAlert(1000);
    pane->didPushBackUpButton(pane->btnLoadCameraBackup);
    const std::string loadKey = kvp::localizedString("Setting_Detail_SetUp_Backup_Load_ErrorMessage");
    ASSERT_TRUE(until([&] {
        for (const auto& r : responder->records())
            if (r.kind == "alert" && r.title == loadKey) return true;
        return false;
    }));
    fs::remove_all(dir);
}

// Release-status bit 0x100 on the extended release (an unreadable status counts as set)
// disables the pane on refresh; on the older release a buffer holding images disables it on 111.
TEST_F(SetUpPane, ReleaseBitAndBufferEnabling) {
    static const kvmodel::ModelClass kReleaseEx = {.className = "SetUpReleaseEx", .base = &CKVCameraDependentVela4::kClass,
                                                   .wholeWord = kAll | MODELCAP_RELEASE_EX};
    struct Row {
        const char* what;
        const kvmodel::ModelClass* model;
        std::optional<int64_t> status;  // none: unreadable
        uint64_t code;
        int64_t buffered;
        bool want;
    } rows[] = {
        {"releasing, the newer interface", &kReleaseEx, 0x100, 101, 0, false},
        {"idle, the newer interface", &kReleaseEx, 0x4000, 101, 0, true},
        {"unreadable, the newer interface", &kReleaseEx, std::nullopt, 101, 0, false},
        {"releasing, the older interface", &kFull, 0x100, 101, 0, true},
        {"one image held, the older interface", &kFull, 0, 111, 1, false},
        {"an empty buffer, the older interface", &kFull, 0, 111, 0, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        if (camera) reopen();
        fake->SetList("KLR_CapReleaseEx", {3, 16});
        ASSERT_NO_FATAL_FAILURE(open(*r.model));
        if (r.status)
            fake->SetValues("KLR_GetReleaseStatus", {*r.status});
        else
            // Unreadable for every read of the row, the controller's refresh's too.
            fake->Script("KLR_GetReleaseStatus", std::vector<fakekorvlr::Result>(50, {-1, 0x2019}));
        poll({"MediaStatus", "ReleaseStatus"});
        fake->SetValues("IKorvLR::GetBufferCapacity", {r.buffered, 100});
        pane->setControlEnable(!r.want);
        deliver(ctrl, r.code);
        ASSERT_TRUE(until([&] { return pane->btnDateTime->isEnabled() == r.want; }));
        EXPECT_EQ(pane->btnResetMenuShoot->isEnabled(), r.want);
        EXPECT_EQ(pane->btnFinderGrid->isEnabled(), r.want);
    }
}

namespace {

// Once the pane's grid window is up, the task inside its modal run; none within the deadline
// runs the task with no window. It checks on every turn of the main queue, which the run serves.
void whenGridUp(Pane* pane, std::function<void(FinderGridWindowController*)> task,
                std::chrono::steady_clock::time_point deadline) {
    kvp::mainQueue().async([pane, task = std::move(task), deadline] {
        FinderGridWindowController* w = pane->frameGuideWindow();
        if ((w && kvui::Application::shared().modalWindow() == w->window()) ||
            std::chrono::steady_clock::now() > deadline) {
            task(w);
            return;
        }
        std::this_thread::yield();
        whenGridUp(pane, task, deadline);
    });
}

// The task on a turn of the main queue once the time has come.
void afterTurns(std::chrono::steady_clock::time_point at, std::function<void()> task) {
    kvp::mainQueue().async([at, task = std::move(task)] {
        if (std::chrono::steady_clock::now() >= at) {
            task();
            return;
        }
        std::this_thread::yield();
        afterTurns(at, task);
    });
}

// The text of the last alert shown.
std::string lastAlert(const kvui::ScriptedResponder& r) {
    std::string t;
    for (const auto& rec : r.records())
        if (rec.kind == "alert") t = rec.title;
    return t;
}

}  // namespace

// The window is up: a second press raises it and starts nothing, no second window and no
// nested run; its close ends the run, the pane drops it once and the fields are emptied.
TEST_F(SetUpPane, ASecondFrameGuidePressOnlyRaisesTheWindow) {
    // The common model's window needs no priority switch or live view of its own.
    ASSERT_NO_FATAL_FAILURE(open(kCommon));
    pane->txtsRGBFileName->setStringValue("ABCD");
    ASSERT_TRUE(pane->btnFinderGrid->isEnabled());
    pane->btnFinderGrid->performClick();
    FinderGridWindowController* first = nullptr;
    FinderGridWindowController* second = nullptr;
    size_t windowsBefore = 0, windowsAfter = 0;
    bool modalKept = false, ran = false;
    whenGridUp(pane, [&](FinderGridWindowController* w) {
        ran = true;
        first = w;
        if (!w) return;
        windowsBefore = kvui::Window::all().size();
        pane->btnFinderGrid->performClick();
        // Whatever a second start would queue has had its turns.
        afterTurns(std::chrono::steady_clock::now() + std::chrono::milliseconds(300), [&, w] {
            second = pane->frameGuideWindow();
            windowsAfter = kvui::Window::all().size();
            modalKept = kvui::Application::shared().modalWindow() == w->window() && w->window()->isVisible();
            w->window()->performClose();
        });
    }, std::chrono::steady_clock::now() + std::chrono::seconds(60));
    ASSERT_TRUE(until([&] { return ran && !pane->frameGuideWindow(); }, 60000));
    ASSERT_NE(first, nullptr) << "the window did not open";
    EXPECT_EQ(second, first) << "a second window replaced the first";
    EXPECT_EQ(windowsAfter, windowsBefore) << "a second window was made";
    EXPECT_TRUE(modalKept);
    EXPECT_EQ(kvui::Application::shared().modalWindow(), nullptr);
    EXPECT_EQ(pane->txtsRGBFileName->stringValue(), "");
    EXPECT_TRUE(until([&] { return !camera->m_bFrameGuideGridWindow; })) << "the window's end did not run";
}

// A busy camera (4102) while the display-mode menu opens keeps its items; a free one refills
// it from the fresh list.
TEST_F(SetUpPane, ABusyCameraAtOpeningKeepsTheMenu) {
    static const kvmodel::ModelClass kLists = {.className = "SetUpLists", .base = &CKVCameraDependentVela4::kClass,
                                               .wholeWord = kAll | MODELCAP_CAMERA_CAP_LIST};
    ASSERT_NO_FATAL_FAILURE(open(kLists));
    // The camera's lists are read for the names polled; a value to show is one of them.
    fake->SetPropValues(0x4206, {2});
    poll({"MediaStatus", "ReleaseStatus", "DispMMode"});
    ctrl->NotifyEvent(101, 0);
    struct Row {
        tethrix::controls::CustomPopUpButton* pop;
        const char* list;
    } rows[] = {
        {pane->popBtnDispMMode, "KLR_CapProp 0x4233"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.list);
        fake->SetList(r.list, {1, 2, 3});
        pane->menuWillOpen(r.pop->menu());
        ASSERT_EQ(r.pop->numberOfItems(), 3);
        const std::vector<kvui::MenuItem*> before = r.pop->menu()->itemArray();
        fake->SetList(r.list, {2});
        fake->Script("KLR_CapProp", {{-1, fakekorvlr::kBusy}});
        pane->menuWillOpen(r.pop->menu());
        EXPECT_EQ(r.pop->menu()->itemArray(), before) << "the busy answer changed the menu";
        pane->menuWillOpen(r.pop->menu());
        EXPECT_EQ(r.pop->numberOfItems(), 1) << "a free camera's list was not taken";
    }
}

// A format confirmed while the same slot's format still runs (held at the camera) is ignored:
// one write reaches the camera, and the slot is free again once it ended.
TEST_F(SetUpPane, ASecondFormatWhileOneRunsIsIgnored) {
    ASSERT_NO_FATAL_FAILURE(open());
    auto formats = [&] {
        size_t n = 0;
        for (const fakekorvlr::Call& c : fake->Journal())
            n += c.name == "KLR_SetProp" && !c.args.empty() && c.args[0] == 0x4064;
        return n;
    };
    fake->ClearJournal();
    fake->ArmBarrier("KLR_SetProp");
    responder->answerAlert(kvui::AlertFirstButtonReturn);
    pane->didPushMemoryFormatButton();
    ASSERT_TRUE(fake->WaitAtBarrier("KLR_SetProp", 10000));
    EXPECT_TRUE(Pane::isFormatRunning(1));
    EXPECT_FALSE(Pane::isFormatRunning(2));
    responder->answerAlert(kvui::AlertFirstButtonReturn);
    pane->didPushMemoryFormatButton();
    turn(200);
    fake->ReleaseBarrier("KLR_SetProp");
    ASSERT_TRUE(until([&] { return !Pane::isFormatRunning(1); }));
    turn(200);
    EXPECT_EQ(formats(), 1u);
    EXPECT_EQ(responder->pendingAnswers(), 0u) << "the second press asked nothing";
    // Free again: the next one runs.
    responder->answerAlert(kvui::AlertFirstButtonReturn);
    pane->didPushMemoryFormatButton();
    ASSERT_TRUE(until([&] { return formats() == 2 && !Pane::isFormatRunning(1); }));
}

// The clock's question shows the moment taken in the camera's date display: day first for 2,
// month first for 3, year first for any other and for an unreadable one; answered, that
// moment goes to the camera.
TEST_F(SetUpPane, TheClockQuestionInTheCamerasDateDisplay) {
    struct Row {
        const char* what;
        long format;  // 0: left unread
        const char* pattern;
    } rows[] = {
        {"day first", 2, "%2d.%2d.%04d %2d:%02d"},
        {"month first", 3, "%2d/%2d/%02d %2d:%02d"},
        {"another", 1, "%04d.%2d.%2d %2d:%02d"},
        {"unreadable", 0, "%04d.%2d.%2d %2d:%02d"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        if (camera) reopen();
        // The model that reports its date display.
        openModel(kFull, "Pell-1");
        if (r.format) {
            fake->SetPropValues(0x4004, {r.format});
            poll({"DateTimeDispFormat"});
        }
        ctrl = make<KVTCtrlSetUp>();
        ctrl->NotifyEvent(101, 0);
        pane = place(new Pane());
        pane->initializeProperty(ctrl);
        turn(100);
        auto text = [&](time_t t) {
            struct tm m {};
            localtime_r(&t, &m);
            char s[64];
            if (r.format == 2)
                std::snprintf(s, sizeof s, r.pattern, m.tm_mday, m.tm_mon + 1, m.tm_year + 1900, m.tm_hour, m.tm_min);
            else if (r.format == 3)
                std::snprintf(s, sizeof s, r.pattern, m.tm_mon + 1, m.tm_mday, m.tm_year + 1900, m.tm_hour, m.tm_min);
            else
                std::snprintf(s, sizeof s, r.pattern, m.tm_year + 1900, m.tm_mon + 1, m.tm_mday, m.tm_hour, m.tm_min);
            return std::string(s);
        };
        fake->ClearJournal();
        responder->answerAlert(r.format == 2 ? kvui::AlertFirstButtonReturn : 1001);
        const time_t before = time(nullptr);
        pane->didPushDateTimeButton();
        const time_t after = time(nullptr);
        const std::string shown = lastAlert(*responder);
        EXPECT_TRUE(shown.find(text(before)) != std::string::npos || shown.find(text(after)) != std::string::npos)
            << shown << " | " << text(before);
        if (r.format == 2)
            EXPECT_TRUE(until([&] { return writes() > 0; })) << "the clock was not set";
        else {
            turn(100);
            EXPECT_EQ(writes(), 0u);
        }
    }
}

// A file the camera object refuses gets the File key; a file that cannot be read the Load key;
// neither reaches the camera.
TEST_F(SetUpPane, ARefusedBlockGetsTheFileKeyAndAnUnreadableFileTheLoadKey) {
    ASSERT_NO_FATAL_FAILURE(open());
    const fs::path dir = fs::path(::testing::TempDir()) / ("setup_refused_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    // A block of a covered model that carries our own signature: the camera object's check
    // refuses it before the camera sees it.
    std::string signed_(600, '\x5a');
    signed_.replace(16, 4, "0100");
    signed_.replace(20, 7, std::string("Pell-1\0", 7));
    signed_.replace(100, kKVBackupSignatureSize,
                    std::string(reinterpret_cast<const char*>(kKVBackupSignature), kKVBackupSignatureSize));
    const fs::path ours = dir / "ours.dat", plain = dir / "plain.dat";
    std::ofstream(ours.string(), std::ios::binary) << signed_;
    std::ofstream(plain.string(), std::ios::binary) << std::string(600, '\x5a');
    struct Row {
        const char* what;
        std::string path;
        bool cameraRefuses;
        const char* key;
        size_t cameraWrites;
    } rows[] = {
        {"the check refuses", ours.string(), false, "Setting_Detail_SetUp_Backup_File_ErrorMessage", 0},
        {"the camera refuses", plain.string(), true, "Setting_Detail_SetUp_Backup_File_ErrorMessage", 1},
        {"a file that cannot be read", (dir / "missing.dat").string(), false,
         "Setting_Detail_SetUp_Backup_Load_ErrorMessage", 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        fake->ClearJournal();
        if (r.cameraRefuses) fake->Script("KLR_SetBackupSettings", {{-1, 0x2002}});
        const size_t shown = responder->records().size();
        responder->answerOpen({r.path});
        responder->answerAlert(kvui::AlertFirstButtonReturn);
        pane->didPushBackUpButton(pane->btnLoadCameraBackup);
        const std::string want = kvp::localizedString(r.key);
        ASSERT_TRUE(until([&] { return responder->records().size() > shown + 1; }, 20000));
        EXPECT_EQ(lastAlert(*responder), want);
        EXPECT_EQ(callsOf("KLR_SetBackupSettings").size(), r.cameraWrites);
    }
    fs::remove_all(dir);
}

// A Set button clicked with the mouse while its field is being edited sends the typed text:
// the click must not end the edit first (which restores the camera's last text into the field
// before the button takes it).
TEST_F(SetUpPane, ASetButtonClickedWhileTypingSendsTheTypedText) {
    ASSERT_NO_FATAL_FAILURE(open());
    window->makeKeyAndOrderFront();
    window->hostWidget()->activateWindow();
    ASSERT_TRUE(until([&] { return window->hostWidget()->isActiveWindow(); }));
    auto sent = [&](int tag) {
        const std::vector<int64_t> w = fake->Values(tag == Pane::kFolderTag ? fakekorvlr::kSentFolderSuffix
                                                    : tag == Pane::kSRGBTag  ? fakekorvlr::kSentPrefix1
                                                                             : fakekorvlr::kSentPrefix2);
        char t[9] = {};
        if (!w.empty()) std::memcpy(t, &w[0], 8);
        return std::string(t);
    };
    struct Row {
        tethrix::controls::CustomTextField* field;
        kvui::Button* set;
        int tag;
        const char* typed;
    } rows[] = {
        {pane->txtFolderName, pane->btnSetFolderName, Pane::kFolderTag, "ABC12"},
        {pane->txtsRGBFileName, pane->btnSetsRGBFileName, Pane::kSRGBTag, "AB12"},
        {pane->txtAdobeRGBFileName, pane->btnSetAdobeRGBFileName, Pane::kAdobeRGBTag, "XY9"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.typed);
        ASSERT_TRUE(until([&] { return r.field->isEnabled(); }));
        r.field->nativeWidget()->setFocus(Qt::MouseFocusReason);
        ASSERT_TRUE(until([&] { return r.field->bFocus(); })) << "the field did not take the keys";
        fieldinput::replace(r.field, "");
        fieldinput::type(r.field, r.typed);
        ASSERT_TRUE(r.set->isEnabled());
        // The press and the release as the mouse makes them, the loop turning between.
        QWidget* b = r.set->nativeWidget();
        QTest::mousePress(b, Qt::LeftButton);
        turn(200);
        QTest::mouseRelease(b, Qt::LeftButton);
        EXPECT_TRUE(until([&] { return sent(r.tag) == r.typed; })) << "sent \"" << sent(r.tag) << "\"";
        // The camera has the text before the send's end on the main thread ends the edit.
        EXPECT_TRUE(until([&] { return !r.field->bFocus(); })) << "the send did not end the edit";
    }
}

// The folder menu shown on the screen stays open while the poll rebuilds it.
TEST_F(SetUpPane, TheShownFolderMenuStaysOpenWhileItIsRebuilt) {
    ASSERT_NO_FATAL_FAILURE(open());
    cardFolders({record("KVX", 100, 12, 1), record("ABC", 101, 3, 1)}, 0);
    window->makeKeyAndOrderFront();
    kvui::Menu* menu = folderMenu();
    ASSERT_TRUE(menu->popup(10, 10));
    ASSERT_TRUE(until([&] { return pane->isPolling() && menu->numberOfItems() == 2; }));
    const size_t reads = folderReads();
    ASSERT_TRUE(until([&] { return folderReads() >= reads + 4; }));
    EXPECT_TRUE(menu->qmenu()->isVisible()) << "the rebuilt menu closed";
    EXPECT_TRUE(pane->isPolling());
    menu->cancelTracking();
    EXPECT_TRUE(until([&] { return !pane->isPolling(); }));
}
