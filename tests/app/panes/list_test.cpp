// The detail-settings list over the fake session bundle, offscreen, with the real section
// controllers: which sections each camera gets, the event table, the priority check on 101,
// opening and closing with and without an owner, the owner's start-up, exitProc, the
// navigator's row, and panes that go while events still arrive.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "camera_over_fake.h"
#include "kvcontrollers/KVTCtrlCamera.h"
#include "kvcontrollers/KVTCtrlLiveview.h"
#include "kvcontrollers/KVTCtrlShootingSettings.h"
#include "kvcontrollers/PropertyRegister.h"
#include "kvmodel/KVCameraDependentModels.h"
#include "kvpanes/SettingListValueShootingSettings.h"
#include "held.h"
#include "kvplatform/mainwait.h"
#include "kvplatform/strings.h"
#include "kvui_test.h"
#include "list_host.h"

using kvui::OutlineView;
using kvuitest::waitUntil;
namespace sl = settinglist;
using Item = OutlineView::Item;

namespace {

// The three test models share one base class and differ in the priority bit or the common flag
// alone, so a different section list in a table row comes from that one property.
const kvmodel::ModelClass kSwitching = {.className = "ListSwitching", .base = &CKVCameraDependentVela4::kClass,
                                        .setBits = MODELCAP_PRIORITY_MODE};
const kvmodel::ModelClass kFixed = {.className = "ListFixed", .base = &CKVCameraDependentVela4::kClass,
                                    .clearBits = MODELCAP_PRIORITY_MODE};
const kvmodel::ModelClass kCommon = {.className = "ListCommon", .base = &CKVCameraDependentVela4::kClass,
                                     .commonModel = true};

constexpr int32_t kHistogram = 269, kNavigator = 257, kAssist = 513, kSequential = 276, kQuality = 272,
                  kFocus = 273, kShooting = 274, kSetUp = 277, kInfo = 271;
// The order counts as much as the members, because visibleIds() is compared with this list element
// by element. Section 259 has a pane height in the model but is not listed here, which lets a
// later test use it as a section that is not visible.
const std::vector<int32_t> kAll = {kHistogram, kNavigator, kAssist, kSequential, kQuality,
                                   kFocus,     kShooting,  kSetUp,  kInfo};

// A header item is the kind's top bits plus the section id: for 257 it is 0x10000000 + 0x101 =
// 0x10000101.
Item header(int32_t id) { return sl::kHeader + Item(id); }

// A child of the list's containers that notes what reaches it in one log shared by both.
class Probe : public KVTBase {
public:
    // The log and its mutex are held by reference and belong to the fixture, so they have to
    // outlive each probe.
    Probe(int32_t kind, std::string name, std::vector<std::string>& log, std::mutex& m, bool throws = false)
        : KVTBase(kind), name_(std::move(name)), log_(log), m_(m), throws_(throws) {}
    // The code is noted in decimal, so 0x80000069 appears in the log as 2147483753. The second
    // argument is dropped.
    void NotifyEvent(uint64_t code, uint64_t) override { note(std::to_string(code)); }
    void EnableControl() override { note("enable"); }
    void DisableControl() override { note("disable"); }
    // Empty, so hiding leaves no trace in the log and the expected logs need no entry for it.
    void HideControl() override {}
    // The question is noted before the throw, so the log proves that the probe was asked even when
    // it gives no answer.
    bool IsAvailable(long mode, const QSDK_DeviceInformation& info) override {
        note("available");
        if (throws_) throw std::runtime_error("no answer");
        return KVTBase::IsAvailable(mode, info);
    }

private:
    // Events reach a probe on a worker thread while the test takes the log on the main thread, so
    // each append holds the lock.
    void note(const std::string& what) {
        std::lock_guard<std::mutex> g(m_);
        log_.push_back(name_ + ":" + what);
    }
    std::string name_;
    std::vector<std::string>& log_;
    std::mutex& m_;
    bool throws_;
};

// Fixture for the list tests. A case calls openOn() first, then buildList(), and only then uses
// list and outline. Those two are plain pointers into host and dangle as soon as host is reset, so
// a second openOn() has to be followed by a second buildList().
class ListOverFake : public CameraOverFake {
protected:
    // A camera object, with a session on this model and priority unless the model is null.
    void openOn(const kvmodel::ModelClass* model, const char* product = "ZRM9A", long priority = 2) {
        // True from the second row of a table test on. The list was built over the old camera
        // object, so it goes before that object is restarted.
        if (camera) {
            host.reset();
            restart();
        }
        if (model) useModel(*model);
        // A fatal assertion inside a helper only returns from that helper. The wrapper makes the
        // caller stop too, instead of going on without a camera.
        ASSERT_NO_FATAL_FAILURE(start());
        // Without a model there is a camera object but no session, which is the "no camera" row of
        // the sections test.
        if (!model) return;
        ASSERT_NO_FATAL_FAILURE(open(product));
        // The value goes into the fake first and is then read through the camera object.
        // ThePriorityCheckOn101 changes the mode in the middle of a test with the same two steps.
        fake->SetValues("IKorvLR::GetAppCameraPriorityMode", {priority});
        camera->GetAppCameraPriorityMode(1);
    }
    // The list built and its first rows there.
    void buildList(double height = 3200) {
        // The default height leaves room for a fully opened list: nine headers of 30, nine
        // separators of 0.1 and the nine pane heights in the model add up to about 2645. A smaller
        // value puts rows out of sight.
        host = std::make_unique<ListHost>(camera.get());
        host->build(height);
        list = host->list.get();
        outline = list->settingLisDetailtView();
        // Each closed section takes two rows, a header and a separator, so nine sections give 18.
        // The test for more than 0 is needed because an empty outline over an empty container
        // would also satisfy 0 == 2 * 0.
        ASSERT_TRUE(waitUntil([&] { return outline->numberOfRows() > 0 && outline->numberOfRows() == 2 * visibleCount(); }))
            << "no first rows";
    }
    void SetUp() override {
        CameraOverFake::SetUp();
        // The persisted shown flags live in the case's own folder.
        settings = scratch.file("settings");
        ASSERT_EQ(mkdir(settings.c_str(), 0700), 0);
        // The function captures the fixture, so TearDown() has to unset it before the fixture is
        // destroyed.
        PropertyRegister::SetFolderSource([this](std::string& folder, std::string& older) {
            folder = settings;
            older.clear();
            return true;
        });
    }
    void TearDown() override {
        // Members are destroyed in reverse order of declaration, which would take the log away
        // before host. Resetting host here ends the list while the log and mutex its probes write
        // to still exist.
        host.reset();
        PropertyRegister::SetFolderSource(nullptr);
        CameraOverFake::TearDown();
    }

    int visibleCount() { return list->settingContainer()->GetVisibleControllerCount(); }
    std::vector<int32_t> visibleIds() {
        std::vector<int32_t> ids;
        for (int i = 0; i < visibleCount(); ++i) ids.push_back(list->settingContainer()->GetVisibleController(i)->GetKind());
        return ids;
    }
    // The root's children as the data source answers them.
    std::vector<Item> rootChildren() {
        std::vector<Item> items;
        const int n = list->outlineViewNumberOfChildrenOfItem(outline, OutlineView::kRootItem);
        for (int i = 0; i < n; ++i) items.push_back(list->outlineViewChildOfItem(outline, i, OutlineView::kRootItem));
        return items;
    }
    // The event handed to the list from a worker, as the owner's queues do, the main run loop
    // turning meanwhile.
    void fromWorker(int64_t code) {
        // The flag is set after the list's call has returned, so a caller can check results at
        // once. Joining straight away would block the main thread, and a step of the list that
        // needs the main run loop could not finish.
        std::atomic<bool> done{false};
        std::thread t([&] {
            list->notifyEventUserParam(code, 0);
            done = true;
        });
        kvp::mainSafeWait([&](kvp::Millis) { return done.load(); });
        t.join();
    }
    std::vector<std::string> takeLog() {
        std::lock_guard<std::mutex> g(logMutex);
        std::vector<std::string> l;
        // The swap leaves the log empty, so each take returns only what was noted since the one
        // before.
        l.swap(log);
        return l;
    }
    KVTBase* visible(int32_t id) { return list->settingContainer()->FindVisibleController(id); }
    template <class T>
    T* paneOf(int32_t id) {
        // Gives null when the section is closed, when its row has no view yet, or when the view is
        // of another class. It never makes a view, so asking does not change what a test observes.
        const int row = outline->rowForItem(sl::kPane + Item(id));
        return row < 0 ? nullptr : dynamic_cast<T*>(outline->viewAtColumnRowMakeIfNecessary(0, row, false));
    }

    std::unique_ptr<ListHost> host;
    SettingListViewController* list = nullptr;
    SettingListOutlineView* outline = nullptr;
    std::mutex logMutex;
    std::vector<std::string> log;
    std::string settings;
};

}  // namespace

TEST_F(ListOverFake, TheSectionsEachCameraGetsInChildOrder) {
    struct Row {
        const char* what;
        const kvmodel::ModelClass* model;
        const char* product;
        long priority;
        std::vector<int32_t> sections;
    };
    const std::vector<int32_t> three = {kHistogram, kNavigator, kAssist};
    // The product matters as well as the model. With the same switching model under priority 1,
    // the Pell-1 loses the set-up and info sections while the ZRM9A keeps all nine.
    const Row rows[] = {
        {"no camera", nullptr, "", 2, three},
        {"a common model", &kCommon, "ZRM9A", 2, {kHistogram, kNavigator, kAssist, kSetUp, kInfo}},
        {"the Pell-1 under camera priority", &kSwitching, "Pell-1", 1,
         {kHistogram, kNavigator, kAssist, kSequential, kQuality, kFocus, kShooting}},
        {"the Pell-1 under computer priority", &kSwitching, "Pell-1", 2, kAll},
        {"camera priority, the model switches priority", &kSwitching, "ZRM9A", 1, kAll},
        {"camera priority, the model does not switch", &kFixed, "ZRM9A", 1,
         {kHistogram, kNavigator, kAssist, kSetUp, kInfo}},
        {"computer priority, the model does not switch", &kFixed, "ZRM9A", 2, kAll},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ASSERT_NO_FATAL_FAILURE(openOn(r.model, r.product, r.priority));
        ASSERT_NO_FATAL_FAILURE(buildList());
        EXPECT_EQ(visibleIds(), r.sections);
        std::vector<Item> want;
        // Two root items per section, header first: 269 gives 0x1000010D and then 0x8000010D.
        for (int32_t id : r.sections) want.push_back(header(id)), want.push_back(sl::kSeparator + Item(id));
        EXPECT_EQ(rootChildren(), want);
        // The headers' texts come from the string table.
        const int row = outline->rowForItem(header(r.sections.back()));
        auto* h = dynamic_cast<SettingListHeader*>(outline->viewAtColumnRowMakeIfNecessary(0, row, true));
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(h->headerLabel()->stringValue(),
                  kvp::localizedString(sl::sectionOf(r.sections.back())->headerKey));
        // The check above would also pass if the lookup handed back the key for a missing entry,
        // so the text must differ from the key as well.
        EXPECT_NE(h->headerLabel()->stringValue(), sl::sectionOf(r.sections.back())->headerKey) << "a text, not its key";
    }
}

// A child whose availability throws is left out; the ones after it are still asked. An id the
// list does not know shows a header without text and a pane row of 59.25 without a cell.
TEST_F(ListOverFake, AThrowingChildIsLeftOutAndAnUnknownIdHasNoPane) {
    ASSERT_NO_FATAL_FAILURE(openOn(&kSwitching));
    ASSERT_NO_FATAL_FAILURE(buildList());
    list->settingContainer()->AddController(new Probe(300, "thrower", log, logMutex, true), 111, false);
    list->settingContainer()->AddController(new Probe(301, "after", log, logMutex), 111, false);
    // Event 100 makes the list ask its children for availability again. Until then the two added
    // probes are not in the visible list.
    fromWorker(100);
    std::vector<int32_t> want = kAll;
    want.push_back(301);
    EXPECT_EQ(visibleIds(), want);
    const std::vector<std::string> l = takeLog();
    // The visible list alone cannot tell a child that threw from one that was never asked, so the
    // log is checked for both probes.
    EXPECT_NE(std::find(l.begin(), l.end(), "thrower:available"), l.end());
    EXPECT_NE(std::find(l.begin(), l.end(), "after:available"), l.end());

    const int row = outline->rowForItem(header(301));
    ASSERT_GE(row, 0);
    auto* h = dynamic_cast<SettingListHeader*>(outline->viewAtColumnRowMakeIfNecessary(0, row, true));
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->headerLabel()->stringValue(), "");
    outline->expandItem(header(301));
    // An open section's pane is the header's only child and comes directly below it, ahead of the
    // separator, hence row + 1.
    EXPECT_EQ(outline->rectOfRow(row + 1).size.height, 59.25);
    EXPECT_EQ(outline->viewAtColumnRowMakeIfNecessary(0, row + 1, true), nullptr) << "no cell";

    // A root index past the visible list (it shrank since the count): a separator of id 0,
    // 0.1 high, without a cell.
    const Item past = list->outlineViewChildOfItem(outline, 2 * visibleCount(), OutlineView::kRootItem);
    // The index is even, which inside the list would mean a header. Past the end the answer is a
    // bare separator instead, so no made-up section id gets out.
    EXPECT_EQ(past, Item(sl::kSeparator));
    EXPECT_EQ(list->outlineViewHeightOfRowByItem(outline, past), double(0.1f));
    EXPECT_EQ(list->outlineViewViewForTableColumnItem(outline, nullptr, past), nullptr);
}

TEST_F(ListOverFake, TheEventTable) {
    ASSERT_NO_FATAL_FAILURE(openOn(&kSwitching));
    ASSERT_NO_FATAL_FAILURE(buildList());
    // One probe sits in each container and both write to the same log, so the log shows which
    // container heard an event and which heard it first.
    list->otherSettingContainer()->AddController(new Probe(302, "other", log, logMutex), ~uint64_t(0), false);
    list->settingContainer()->AddController(new Probe(303, "detail", log, logMutex), ~uint64_t(0), false);
    fromWorker(100);
    // If the detail probe were not visible, its missing entries below would say nothing about the
    // event table.
    ASSERT_EQ(visibleIds().back(), 303);

    struct Row {
        int64_t code;
        std::vector<std::string> log;  // in order
        // reloaded means the row views were made anew. reopened means that a closed section whose
        // shown flag is set was expanded again. Event 7 does the first without the second.
        bool reloaded, reopened;
    };
    const std::vector<std::string> both3 = {"other:3", "detail:3"};
    auto both = [](const std::string& c) { return std::vector<std::string>{"other:" + c, "detail:" + c}; };
    // The order differs between the reloading events: 7 is passed on before availability is asked,
    // 100 after it. 105 and 106 arrive as disable and enable calls and not as codes. 114, 119,
    // 8206 and 8208 reach the other container only, and the rows with an empty log reach neither.
    const Row rows[] = {
        {3, both("3"), false, false},
        {7, {"other:7", "detail:7", "detail:available"}, true, false},
        {100, {"detail:available", "other:100", "detail:100"}, true, true},
        {101, both("101"), false, false},  // the priority mode has not changed
        {103, both("103"), false, false},
        {105, {"other:disable", "detail:disable"}, false, false},
        {106, {"other:enable", "detail:enable"}, false, false},
        {111, both("111"), false, false},
        {0x80000069, both(std::to_string(0x80000069)), false, false},
        {0x8000006A, both(std::to_string(0x8000006A)), false, false},
        {114, {"other:114"}, false, false},
        {119, {"other:119"}, false, false},
        {8206, {"other:8206"}, false, false},
        {8208, {"other:8208"}, false, false},
        {8207, {}, false, false},
        {102, {}, false, false},
        {104, {}, false, false},
        {107, {}, false, false},
        {110, {}, false, false},
        {112, {}, false, false},
        {115, {}, false, false},
        {118, {}, false, false},
        {0x80000005, {}, false, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.code);
        // A closed section whose controller says shown: only a reload with reopening opens it.
        outline->collapseItem(header(kSetUp));
        visible(kSetUp)->SetShowCtrl(true);
        kvui::TableRowView* first = outline->rowViewAtRowMakeIfNecessary(0, true);
        // The mark sits on the present view of row 0. A reload replaces that view, so a missing
        // mark afterwards shows that a reload took place.
        first->setIdentifier("before");
        // Drops whatever the preparation noted, so the next take holds the effect of this one
        // event.
        takeLog();
        fromWorker(r.code);
        EXPECT_EQ(takeLog(), r.log);
        kvui::TableRowView* now = outline->rowViewAtRowMakeIfNecessary(0, true);
        EXPECT_EQ(now->identifier() != "before", r.reloaded);
        EXPECT_EQ(outline->isItemExpanded(header(kSetUp)), r.reopened);
        // An open section adds one row, its pane, to the two that each section has.
        EXPECT_EQ(outline->numberOfRows(), 2 * visibleCount() + (r.reopened ? 1 : 0));
    }
}

TEST_F(ListOverFake, ThePriorityCheckOn101) {
    struct Row {
        const char* what;
        const kvmodel::ModelClass* model;
        long now;            // the camera's mode when 101 comes (it was 2)
        bool shooting;
        bool rebuilt;
        std::vector<int32_t> sections;
    };
    // The set-up section is in this list and in kAll, so it can serve as the open section in every
    // row of the table.
    const std::vector<int32_t> fewer = {kHistogram, kNavigator, kAssist, kSetUp, kInfo};
    const Row rows[] = {
        {"unchanged", &kFixed, 2, false, false, kAll},
        {"changed, the model switches priority", &kSwitching, 1, false, false, kAll},
        {"changed, the model does not switch", &kFixed, 1, false, true, fewer},
        {"changed during a shot", &kFixed, 1, true, true, fewer},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ASSERT_NO_FATAL_FAILURE(openOn(r.model, "ZRM9A", 2));
        Held<KVTCtrlCamera> shots;  // the camera-controls controller the check asks
        ASSERT_NO_FATAL_FAILURE(buildList());
        // The starting mode that 101 is compared with: a row whose mode is 2 counts as unchanged,
        // one with 1 as changed.
        ASSERT_EQ(list->lastPriorityMode(), 2);
        list->settingContainer()->AddController(new Probe(303, "detail", log, logMutex), ~uint64_t(0), false);
        fromWorker(100);
        // An open section the rebuild keeps: it is opened again after the reload.
        outline->expandItem(header(kSetUp));
        visible(kSetUp)->SetShowCtrl(true);
        fake->SetValues("IKorvLR::GetShootMode", {r.shooting ? 1 : 0});
        fake->SetValues("IKorvLR::GetAppCameraPriorityMode", {r.now});
        camera->GetAppCameraPriorityMode(1);
        takeLog();
        fromWorker(101);
        EXPECT_EQ(list->lastPriorityMode(), r.now);
        // The expected order is availability, then disabling, then the event itself. The change
        // during a shot gives all three, and an unchanged mode gives detail:101 alone.
        std::vector<std::string> want;
        if (r.rebuilt) want.push_back("detail:available");
        if (r.shooting) want.push_back("detail:disable");
        want.push_back("detail:101");
        EXPECT_EQ(takeLog(), want);
        std::vector<int32_t> sections = r.sections;
        sections.push_back(303);
        EXPECT_EQ(visibleIds(), sections);
        // Holds in every row for two different reasons: without a rebuild nothing touched the
        // outline, and with one the shown flag set above brings the section back.
        EXPECT_TRUE(outline->isItemExpanded(header(kSetUp)));
        // Walks the table's sections and not the appended 303, because the probe's DisableControl
        // only notes the call and leaves its base state alone.
        for (int32_t id : r.sections)
            if (id != kAssist) EXPECT_EQ(visible(id)->IsDisabled(), r.shooting) << id;
        // Ends the shot in the fake so that the shooting mode does not stay set beyond this row.
        fake->SetValues("IKorvLR::GetShootMode", {0});
    }
}

TEST_F(ListOverFake, OpeningAndClosingTellTheOwnerAfterTheShownFlag) {
    ASSERT_NO_FATAL_FAILURE(openOn(&kSwitching));
    ASSERT_NO_FATAL_FAILURE(buildList());
    list->setSettingListVCdelegate(host.get());
    // Reads the camera's key map afresh on each call, so it shows the poll list as it is at that
    // moment.
    auto polled = [&](const char* name) {
        DeviceKeyMap keys = camera->GetDeviceKeyMap();
        return keys.FindKey(name) != keys.end();
    };
    // A click on the header opens the section: shown first, then the owner told, whose poll
    // list now has the section's names.
    list->expandCollapseItem(header(kShooting));
    EXPECT_TRUE(outline->isItemExpanded(header(kShooting)));
    // The entry joins the section id with the shown flag as the owner found it during the call. A
    // plus therefore proves that the flag was set before the owner was told.
    EXPECT_EQ(host->takeExpanded(), std::vector<std::string>{"274+"});
    EXPECT_TRUE(polled("SportsFinderMode"));
    EXPECT_TRUE(polled("ISMode"));
    ASSERT_NE(paneOf<SettingListValueShootingSettings>(kShooting), nullptr);
    // The pane has to work on the very controller the list holds, not on another one of the same
    // class.
    EXPECT_EQ(paneOf<SettingListValueShootingSettings>(kShooting)->kvtController(), visible(kShooting));
    // Closing tells the owner with the same call, the flag already clear.
    list->expandCollapseItem(header(kShooting));
    EXPECT_FALSE(outline->isItemExpanded(header(kShooting)));
    EXPECT_EQ(host->takeExpanded(), std::vector<std::string>{"274-"});
    EXPECT_FALSE(polled("SportsFinderMode"));
    EXPECT_FALSE(polled("ISMode"));
    // A section that is not visible now: no flag, no call.
    list->outlineViewItemWillExpand(outline, header(259));
    list->outlineViewItemDidCollapse(outline, header(259));
    EXPECT_TRUE(host->takeExpanded().empty());

    // Without an owner only the outline changes.
    list->setSettingListVCdelegate(nullptr);
    list->expandCollapseItem(header(kFocus));
    EXPECT_TRUE(outline->isItemExpanded(header(kFocus)));
    // The outline opened, yet the flag stays clear, because the list changes it only when there is
    // an owner to tell.
    EXPECT_FALSE(visible(kFocus)->IsShowCtrl());
    // The same rule in the other direction: a flag set by hand has to survive a collapse made
    // without an owner.
    visible(kQuality)->SetShowCtrl(true);
    outline->expandItem(header(kQuality));
    list->expandCollapseItem(header(kQuality));
    EXPECT_FALSE(outline->isItemExpanded(header(kQuality)));
    EXPECT_TRUE(visible(kQuality)->IsShowCtrl());
    EXPECT_TRUE(host->takeExpanded().empty());
    EXPECT_TRUE(host->journal().empty()) << "the owner was asked for nothing";
}

// The owner's start: the saved open sections open again and the owner hears each, in the
// order of the list; the poll list has their names.
TEST_F(ListOverFake, TheOwnersStartReopensTheSavedSections) {
    ASSERT_NO_FATAL_FAILURE(openOn(&kSwitching));
    ASSERT_NO_FATAL_FAILURE(buildList());
    host->start();
    // The owner's start-up goes on after start() has returned. Opening sections before the reload
    // was asked for could mix with its own reopening.
    ASSERT_TRUE(waitUntil([&] { return host->reloadAsked(); }));
    list->expandCollapseItem(header(kQuality));
    list->expandCollapseItem(header(kShooting));
    host->close();
    // The order matters: the properties are saved before exitProc, while the open sections are
    // still there to be saved.
    EXPECT_EQ(host->journal(), (std::vector<std::string>{"setSettingListVCdelegate", "GetReferenceCameraPropKeys",
                                                           "restorePropertys", "stopProcessing YES", "reloadData",
                                                           "savePropertys", "stopProcessing NO", "exitProc"}));
    host.reset();
    // With the old list gone and the key map emptied, the names found at the end can only come
    // from the second start.
    camera->SetDeviceKeyMap(DeviceKeyMap());

    ASSERT_NO_FATAL_FAILURE(buildList());
    // A freshly built list has everything closed, so the opening seen below is the work of start()
    // and not of building.
    EXPECT_FALSE(outline->isItemExpanded(header(kQuality)));
    host->start();
    // Sections reopen in list order and 272 comes before 274, so once the later one is open the
    // earlier one can be checked without waiting.
    ASSERT_TRUE(waitUntil([&] { return outline->isItemExpanded(header(kShooting)); }));
    EXPECT_TRUE(outline->isItemExpanded(header(kQuality)));
    EXPECT_EQ(host->takeExpanded(), (std::vector<std::string>{"272+", "274+"}));
    DeviceKeyMap keys = camera->GetDeviceKeyMap();
    EXPECT_NE(keys.FindKey("SportsFinderMode"), keys.end());
    EXPECT_NE(keys.FindKey("ImageQuality"), keys.end());
}

TEST_F(ListOverFake, ExitProcMakesNoRowViewsAndEndsTheNavigatorsReports) {
    ASSERT_NO_FATAL_FAILURE(openOn(&kSwitching));
    // Nine closed sections are about 271 high, so a height of 200 leaves some rows out of sight
    // and without views.
    ASSERT_NO_FATAL_FAILURE(buildList(200));
    outline->expandItem(header(kNavigator));
    auto* nav = paneOf<SettingListValueLiveNav>(kNavigator);
    ASSERT_NE(nav, nullptr);
    EXPECT_EQ(nav->naviResizeDelegate(), list);
    auto made = [&] {
        int n = 0;
        // Asks with false, so that counting the row views does not create any itself.
        for (int r = 0; r < outline->numberOfRows(); ++r) n += outline->rowViewAtRowMakeIfNecessary(r, false) != nullptr;
        return n;
    };
    const int before = made();
    ASSERT_LT(before, outline->numberOfRows()) << "rows out of sight have no views";
    list->exitProc();
    EXPECT_EQ(made(), before);
    EXPECT_EQ(nav->naviResizeDelegate(), nullptr);
    // With no rows in sight at all, none are made either.
    list->view()->setFrame({0, 0, SettingListViewController::kWidth, 0});
    outline->reloadData();
    // The count is taken again after the reload, because the one taken at the old height no longer
    // applies.
    const int none = made();
    list->exitProc();
    EXPECT_EQ(made(), none);
}

TEST_F(ListOverFake, TheNavigatorsRowFollowsRotationAndItsReports) {
    ASSERT_NO_FATAL_FAILURE(openOn(&kSwitching));
    ASSERT_NO_FATAL_FAILURE(buildList());
    outline->expandItem(header(kNavigator));
    // The index is 3: histogram header, its separator, navigator header, pane. It stays valid
    // through the steps, which change heights and never the number of rows.
    const int row = outline->rowForItem(sl::kPane + Item(kNavigator));
    auto height = [&] { return outline->rectOfRow(row).size.height; };
    KVTCtrlLiveview* lv = KVTCtrlLiveview::GetInstance();
    struct Step {
        const char* what;
        std::function<void()> act;
        double want;
    } steps[] = {
        {"before a report", [] {}, 256},
        {"a quarter turn", [&] { lv->SetRotation(1, false), list->liveNavRowResize(0); }, 330},
        {"the navigator reports", [&] { paneOf<SettingListValueLiveNav>(kNavigator)->navigatorDidResize(200); }, 200},
        {"a report of 0: the rule again", [&] { list->liveNavRowResize(0); }, 330},
        {"half a turn", [&] { lv->SetRotation(2, false), list->liveNavRowResize(0); }, 256},
        {"three quarters", [&] { lv->SetRotation(3, false), list->liveNavRowResize(0); }, 330},
    };
    // The steps build on each other. The report of 200 wins over the quarter turn, and the report
    // of 0 removes it, so the rotation still in force gives 330 again.
    for (const Step& s : steps) {
        s.act();
        EXPECT_EQ(height(), s.want) << s.what;
    }
    // The controller comes from GetInstance(), so the rotation is put back and not left for its
    // next user.
    lv->SetRotation(0, false);
    EXPECT_EQ(list->navHeightSize(), 0);
}

namespace {

// What one pane of the shooting-settings section went through, kept outside it: each call,
// and any that came after it was gone.
struct Watch {
    // The counters are atomic because update() runs on the events thread while the test reads them
    // on the main thread.
    std::atomic<int> calls{0}, afterGone{0};
    std::atomic<bool> gone{false};
};

class WatchedPane : public NSTableBaseCellView {
public:
    WatchedPane(const kvui::Rect& r, Watch& w) : NSTableBaseCellView(r), w_(w) {}
    ~WatchedPane() override {
        // Unbinding comes before the gone mark, so a call still running during it counts as an
        // ordinary one and only a later call counts as afterGone. It has to happen in this
        // destructor, while the class's own update() is still in place.
        setKvtController(nullptr);
        w_.gone = true;
    }
    void initializeProperty(KVTBase* c) override { bindController<KVTCtrlShootingSettings>(c); }
    void update(int64_t) override {
        if (w_.gone) w_.afterGone++;
        w_.calls++;
        // The pause makes it likely that a drop falls in the middle of a running update, which is
        // the case under test.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }

private:
    Watch& w_;
};

}  // namespace

TEST_F(ListOverFake, APaneThatGoesWhileEventsArriveHearsNothingAfterwards) {
    ASSERT_NO_FATAL_FAILURE(openOn(&kSwitching));
    ASSERT_NO_FATAL_FAILURE(buildList());
    // Each Watch is allocated on its own, so the reference a pane holds stays valid when the
    // vector grows.
    std::vector<std::unique_ptr<Watch>> watches;
    // Replaces the factory behind section 274's identifier, so opening that section makes a
    // WatchedPane. It has to be registered before the section is first opened.
    outline->registerViewFactoryForIdentifier("ShootingSettings", [&watches] {
        watches.push_back(std::make_unique<Watch>());
        return new WatchedPane(kvui::Rect(0, 0, 340, 113), *watches.back());
    }, false);
    auto alive = [&](size_t from) {
        int n = 0;
        for (size_t i = from; i < watches.size(); ++i) n += !watches[i]->gone;
        return n;
    };
    struct Case {
        const char* what;
        std::function<void()> drop;
    } cases[] = {
        {"a collapse", [&] { outline->collapseItem(header(kShooting)); }},
        {"a reload", [&] { outline->reloadData(); }},
        {"the list's reload on event 7", [&] { fromWorker(7); }},
    };
    KVTBase* shooting = visible(kShooting);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        outline->collapseItem(header(kShooting));
        ASSERT_TRUE(waitUntil([&] { return alive(0) == 0; }));
        // The baseline is taken only once no pane is alive. A reload in the previous case may have
        // left the section open with a new pane and its reference.
        const int32_t unbound = shooting->GetRefCount();
        outline->expandItem(header(kShooting));
        // Expanding made the pane through the factory, so the newest watch is the one that belongs
        // to it.
        const size_t first = watches.size() - 1;
        Watch& w = *watches[first];
        EXPECT_EQ(shooting->GetRefCount(), unbound + 1) << "one reference for the bound pane";
        std::atomic<bool> stop{false};
        std::thread events([&] {
            while (!stop) shooting->NotifyEvent(103, 0);
        });
        // More than 20 calls, each at least 200 microseconds long, show that events are flowing
        // before the pane is dropped.
        ASSERT_TRUE(waitUntil([&] { return w.calls.load() > 20; }));
        c.drop();
        ASSERT_TRUE(waitUntil([&] { return w.gone.load(); })) << "the pane was not freed";
        const int at = w.calls.load();
        // Events keep coming during this pause, enough for roughly 150 calls of 200 microseconds,
        // so a pane that was still bound would raise the count.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        stop = true;
        events.join();
        EXPECT_EQ(w.afterGone.load(), 0);
        EXPECT_EQ(w.calls.load(), at) << "nothing reached it once it was gone";
        // Its one reference went; a pane the reload made holds its own.
        EXPECT_EQ(shooting->GetRefCount(), unbound + alive(first + 1));
    }
    outline->collapseItem(header(kShooting));
    // A pane writes to its Watch while it is destroyed, so the last one has to be gone before
    // watches leaves scope.
    ASSERT_TRUE(waitUntil([&] { return alive(0) == 0; }));
}
