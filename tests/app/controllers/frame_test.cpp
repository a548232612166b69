// The controller frame without a camera: reference counts, the view binding, routing through
// every container of the windows, and the window-layout objects.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <set>
#include <thread>

#include "kvcontrollers/KVTContainer.h"
#include "kvcontrollers/KVTRefCount.h"
#include "kvcontrollers/KVTWin.h"
#include "probe.h"

namespace {

std::set<std::string> receivers(const std::vector<std::string>& lines, const std::string& suffix) {
    std::set<std::string> ids;
    for (const std::string& l : lines)
        if (l.size() > suffix.size() && l.compare(l.size() - suffix.size(), suffix.size(), suffix) == 0)
            ids.insert(l.substr(0, l.size() - suffix.size()));
    return ids;
}

// The windows' containers with probes in place of their controllers, masks as the windows set
// them; each probe's creation reference passes to its container.
struct Windows {
    explicit Windows(ProbeLog& log) {
        auto add = [&](KVTContainer* c, int32_t kind, uint64_t mask) {
            auto* p = new Probe(kind, log);
            c->AddController(p, mask, false);
            probes.push_back(p);
        };
        cameraOperation = new KVTContainerCameraOperation();
        add(cameraOperation, KVT_KIND_LIVEVIEW, 0x16F);
        add(cameraOperation, KVT_KIND_AF_AREA, 0x65);
        add(cameraOperation, KVT_KIND_CAMERA, 0x7F);
        add(cameraOperation, KVT_KIND_LIVEVIEW_SWITCH_AND_ZOOM, 0x206F);
        add(cameraOperation, KVT_KIND_MEDIA_INFO, 0x67);
        add(cameraOperation, KVT_KIND_BATTERY, 0x67);

        auto* assist = new KVTContainerAssistTool();
        add(assist, KVT_KIND_OVERLAY_SETTING, 0x207);
        add(assist, KVT_KIND_GUIDELINE, 0);
        add(assist, KVT_KIND_WHITE_BLACK_WARN, 0);

        detail = new KVTContainerDetailSettings();
        add(detail, KVT_KIND_HISTOGRAM, 7);
        add(detail, KVT_KIND_LIVEVIEW_NAV, 0x16F);
        detail->AddController(assist, 0x200, false);
        for (int32_t kind : {KVT_KIND_SEQUENTIAL_SHOOTING, KVT_KIND_IMAGE_QUALITY_SETTINGS, KVT_KIND_FOCUS_SETTING,
                             KVT_KIND_SHOOTING_SETTINGS, KVT_KIND_SET_UP, KVT_KIND_IMAGE_INFOMATION})
            add(detail, kind, 0x6F);
        detail->UpdateVisibleControllers();

        title = new KVTContainer(KVT_KIND_CONTAINER);
        add(title, KVT_KIND_TITLE_PAIN, 0x207F);
    }
    void send(uint64_t code) {
        cameraOperation->NotifyEvent(code, 0);
        detail->NotifyEvent(code, 0);
        title->NotifyEvent(code, 0);
    }
    void release() {
        cameraOperation->Release();
        detail->Release();
        title->Release();
    }
    KVTContainer* cameraOperation;
    KVTContainerDetailSettings* detail;
    KVTContainer* title;
    std::vector<Probe*> probes;
};

const std::set<std::string> kEveryProbe = {"267", "278", "262", "266", "265", "268", "269", "257", "260",
                                           "261", "263", "276", "272", "273", "274", "277", "271", "270"};

}  // namespace

TEST(ControllerBase, ReferencesBindingAndPersistedMembers) {
    ProbeLog log;
    auto* p = new Probe(KVT_KIND_PRIORITY, log);
    EXPECT_EQ(p->AddRef(), 2);
    p->Release();
    EXPECT_EQ(log.alive.load(), 1);

    // Unbound: events and enable requests go through without a view.
    p->NotifyEvent(101, 0);
    p->DisableControl();
    EXPECT_TRUE(p->IsDisabled());
    // The base answer clears the disabled flag.
    QSDK_DeviceInformation info{};
    EXPECT_TRUE(p->KVTBase::IsAvailable(1, info));
    EXPECT_FALSE(p->IsDisabled());

    std::vector<uint64_t> seen;
    p->RegisterCallBack(
        [](uint64_t code, void* ctx, uint64_t a, uint64_t b) -> int64_t {
            static_cast<std::vector<uint64_t>*>(ctx)->push_back(code + a + b);
            return 1;
        },
        &seen);
    p->NotifyEvent(8193, 0);
    p->RegisterCallBack(nullptr, &seen);
    p->NotifyEvent(8194, 0);
    EXPECT_EQ(seen, (std::vector<uint64_t>{8193}));

    // The member list is rebuilt on every save, never doubled.
    p->SaveProperty();
    p->SaveProperty();
    p->Release();
    EXPECT_EQ(log.freed.load(), 1);

    // A release with no reference left frees nothing and leaves the count alone.
    std::atomic<int32_t> count{0};
    EXPECT_FALSE(KVTDropReference(count, "Test", 1));
    EXPECT_EQ(count.load(), 0);
    count = 2;
    EXPECT_FALSE(KVTDropReference(count, "Test", 1));
    EXPECT_TRUE(KVTDropReference(count, "Test", 1));
}

// Every container of the windows against codes below and from 256.
TEST(ContainerRouting, MatrixOverTheWindowsContainers) {
    ProbeLog log;
    Windows w(log);
    struct Row {
        uint64_t code;
        std::set<std::string> reached;
    };
    const std::set<std::string> none;
    auto allBut = [&](std::set<std::string> out) {
        std::set<std::string> s = kEveryProbe;
        for (const std::string& o : out) s.erase(o);
        return s;
    };
    const std::vector<Row> rows = {
        {3, kEveryProbe},
        {101, kEveryProbe},
        {255, kEveryProbe},
        {256, {"267", "257"}},
        {8192, {"266", "270"}},
        {8208, {"262", "266", "270"}},
        {4096, none},
        {0x4001, allBut({"260", "261", "263"})},
        {513, allBut({"261", "263"})},
        {0x80000069, allBut({"260", "261", "263"})},
    };
    for (const Row& r : rows) {
        w.send(r.code);
        EXPECT_EQ(receivers(log.take(), ":" + std::to_string(r.code)), r.reached) << "code " << r.code;
    }
    // 105 and 106 become disable and enable of every child, never NotifyEvent.
    w.send(105);
    std::vector<std::string> lines = log.take();
    EXPECT_EQ(receivers(lines, ":disable"), kEveryProbe);
    EXPECT_TRUE(receivers(lines, ":105").empty());
    for (Probe* p : w.probes) EXPECT_TRUE(p->IsDisabled());
    w.send(106);
    lines = log.take();
    EXPECT_EQ(receivers(lines, ":enable"), kEveryProbe);
    EXPECT_TRUE(receivers(lines, ":106").empty());

    // The data source's own enable and disable leave its children alone.
    w.detail->DisableControl();
    EXPECT_TRUE(log.take().empty());
    w.cameraOperation->DisableControl();
    EXPECT_EQ(receivers(log.take(), ":disable"), (std::set<std::string>{"267", "278", "262", "266", "265", "268"}));

    w.release();
    EXPECT_EQ(log.alive.load(), 0);
    EXPECT_EQ(log.freed.load(), 18);
}

// The list's rows and panes read the visible children on the main thread while a rebuild runs
// on another: a child that stays visible is never missing in between.
TEST(ContainerRouting, ARebuildNeverEmptiesTheVisibleChildrenMeanwhile) {
    ProbeLog log;
    auto* source = new KVTContainerDataSource();
    auto* shown = new Probe(KVT_KIND_SHOOTING_SETTINGS, log);
    source->AddController(shown, 111, false);
    source->UpdateVisibleControllers();
    ASSERT_EQ(source->FindVisibleController(KVT_KIND_SHOOTING_SETTINGS), shown);

    std::vector<KVTBase*> seen;
    shown->onAsked = [&] { seen.push_back(source->FindVisibleController(KVT_KIND_SHOOTING_SETTINGS)); };
    source->UpdateVisibleControllers();
    EXPECT_EQ(seen, std::vector<KVTBase*>{shown});
    EXPECT_EQ(source->GetVisibleControllerCount(), 1);
    shown->onAsked = nullptr;
    source->Release();
}

TEST(ContainerRouting, VisibleChildrenOnly) {
    ProbeLog log;
    auto* source = new KVTContainerDataSource();
    auto* shown = new Probe(KVT_KIND_SET_UP, log);
    auto* hidden = new Probe(KVT_KIND_FOCUS_SETTING, log);
    auto* broken = new Probe(KVT_KIND_SHOOTING_SETTINGS, log);
    hidden->answer = Probe::Answer::No;
    broken->answer = Probe::Answer::Throw;
    source->AddController(shown, 111, false);
    source->AddController(hidden, 111, true);  // the test keeps its own reference
    source->AddController(broken, 111, false);

    // Nothing is visible before the first rebuild.
    source->NotifyEvent(101, 0);
    EXPECT_TRUE(log.take().empty());

    source->UpdateVisibleControllers();
    source->UpdateVisibleControllers();  // a rebuild never lists a child twice
    EXPECT_EQ(source->GetVisibleControllerCount(), 1);
    EXPECT_EQ(source->GetVisibleController(0), shown);
    EXPECT_EQ(source->GetVisibleController(1), nullptr);
    EXPECT_EQ(source->FindVisibleController(KVT_KIND_FOCUS_SETTING), nullptr);
    EXPECT_EQ(source->FindEntry(hidden).controller, hidden);
    EXPECT_EQ(source->FindEntry(hidden).mask, 111u);
    source->NotifyEvent(101, 0);
    source->NotifyEvent(105, 0);
    EXPECT_EQ(log.take(), (std::vector<std::string>{"277:101", "277:disable"}));

    // Not visible, still a child: the hidden one is saved with the others.
    EXPECT_EQ(source->FindController(KVT_KIND_FOCUS_SETTING), hidden);

    // Destruction releases the visible reference and the child reference.
    source->Release();
    EXPECT_EQ(log.alive.load(), 1);
    EXPECT_EQ(hidden->GetRefCount(), 1);
    hidden->Release();
    EXPECT_EQ(log.freed.load(), 3);
}

TEST(ContainerRouting, AddAndRemoveEntries) {
    ProbeLog log;
    auto* c = new KVTContainer();
    auto* p = new Probe(KVT_KIND_BATTERY, log);
    auto* stranger = new Probe(KVT_KIND_MEDIA_INFO, log);
    c->AddController(p, 0x67, true);
    c->AddController(p, 0x67, true);
    c->NotifyEvent(101, 0);
    EXPECT_EQ(log.take().size(), 2u);
    c->RemoveController(p);
    c->NotifyEvent(101, 0);
    EXPECT_EQ(log.take().size(), 1u);
    c->RemoveController(stranger);  // not a child: nothing changes
    EXPECT_EQ(stranger->GetRefCount(), 1);
    EXPECT_EQ(p->GetRefCount(), 2);
    c->Release();
    EXPECT_EQ(p->GetRefCount(), 1);
    p->Release();
    stranger->Release();
    EXPECT_EQ(log.alive.load(), 0);
}

// A controller removed from its container and released by its owner while an event routed to
// it is blocked inside it: the call ends, then the controller goes.
TEST(ContainerThreads, RemovedDuringARoutedEvent) {
    ProbeLog log;
    auto* c = new KVTContainer();
    auto* p = new Probe(KVT_KIND_CAMERA, log);
    Gate inside, resume;
    p->onEvent = [&](uint64_t code) {
        if (code != 101) return;
        inside.open();
        resume.wait();
    };
    c->AddController(p, 0x7F, false);
    std::thread router([&] { c->NotifyEvent(101, 0); });
    inside.wait();
    c->RemoveController(p);
    EXPECT_EQ(log.alive.load(), 1);  // the pass still holds it
    resume.open();
    router.join();
    EXPECT_EQ(log.freed.load(), 1);
    c->Release();
}

// Unbinding waits for a call of the old callback on another thread, and a later event reaches
// nothing; from inside the callback it returns at once. Both ways of unbinding: binding no
// callback, and the view's own conditional unbind.
TEST(ControllerThreads, UnbindWhileTheCallbackRuns) {
    struct Way {
        const char* name;
        std::function<bool(Probe*, void* view)> unbind;
    } ways[] = {
        {"RegisterCallBack(null)", [](Probe* p, void*) { p->RegisterCallBack(nullptr, nullptr); return true; }},
        {"UnregisterCallBack(view)", [](Probe* p, void* view) { return p->UnregisterCallBack(view); }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        ProbeLog log;
        auto* p = new Probe(KVT_KIND_CAMERA, log);
        struct View {
            Gate inside, resume;
            std::atomic<bool> ended{false};
            std::atomic<int> calls{0};
        } view;
        p->RegisterCallBack(
            [](uint64_t, void* ctx, uint64_t, uint64_t) -> int64_t {
                auto* v = static_cast<View*>(ctx);
                v->calls.fetch_add(1);
                v->inside.open();
                v->resume.wait();
                v->ended.store(true);
                return 1;
            },
            &view);
        std::thread events([&] { p->NotifyEvent(101, 0); });
        view.inside.wait();
        std::atomic<bool> unbound{false};
        bool endedWhenUnbound = false, cleared = false;
        std::thread unbinder([&] {
            cleared = way.unbind(p, &view);
            endedWhenUnbound = view.ended.load();
            unbound.store(true);
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_FALSE(unbound.load()) << "the unbind waits for the call in progress";
        view.resume.open();
        unbinder.join();
        events.join();
        EXPECT_TRUE(endedWhenUnbound);
        EXPECT_TRUE(cleared);
        p->NotifyEvent(101, 0);
        EXPECT_EQ(view.calls.load(), 1) << "a later event reaches nothing";

        // A view that unbinds itself from inside its callback does not wait for itself.
        struct Self {
            Probe* probe;
            const Way* way;
            int calls = 0;
        } self{p, &way};
        p->RegisterCallBack(
            [](uint64_t, void* ctx, uint64_t, uint64_t) -> int64_t {
                auto* s = static_cast<Self*>(ctx);
                ++s->calls;
                s->way->unbind(s->probe, s);
                return 1;
            },
            &self);
        p->NotifyEvent(101, 0);
        p->NotifyEvent(101, 0);
        EXPECT_EQ(self.calls, 1);
        p->Release();
    }
}

// The conditional unbind of a view that goes: it clears only its own binding, and the
// callback's answer comes back through CallBack.
TEST(ControllerBase, AViewUnbindsOnlyItself) {
    ProbeLog log;
    struct Answering : Probe {
        using Probe::Probe;
        int64_t last = -1;
        void NotifyEvent(uint64_t code, uint64_t) override { last = CallBack(code); }
    };
    auto* p = new Answering(KVT_KIND_CAMERA, log);
    int a = 0, b = 0;
    auto answer = [](uint64_t code, void* ctx, uint64_t, uint64_t) -> int64_t {
        ++*static_cast<int*>(ctx);
        return int64_t(code) * 2;
    };
    auto throws = [](uint64_t, void*, uint64_t, uint64_t) -> int64_t { throw std::runtime_error("view gone wrong"); };
    struct Case {
        const char* name;
        std::function<void()> setup;
        void* unbinding;
        bool cleared;
        uint64_t code;
        int64_t answer;
        int a, b;  // calls each view has had by then
    } cases[] = {
        {"the bound view unbinds", [&] { p->RegisterCallBack(answer, &a); }, &a, true, 5, 0, 0, 0},
        {"another view bound since: it stays", [&] {
             p->RegisterCallBack(answer, &a);
             p->RegisterCallBack(answer, &b);
         }, &a, false, 5, 10, 0, 1},
        {"nothing bound", [&] { p->RegisterCallBack(nullptr, nullptr); }, &a, false, 5, 0, 0, 0},
        {"an unbind with no context leaves a view bound", [&] { p->RegisterCallBack(answer, &b); }, nullptr, false, 21, 42, 0, 1},
        {"a callback that throws answers 0", [&] { p->RegisterCallBack(throws, &a); }, &b, false, 5, 0, 0, 0},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        a = b = 0;
        c.setup();
        EXPECT_EQ(p->UnregisterCallBack(c.unbinding), c.cleared);
        p->NotifyEvent(c.code, 0);
        EXPECT_EQ(p->last, c.answer);
        EXPECT_EQ(a, c.a);
        EXPECT_EQ(b, c.b);
    }
    p->Release();
}

TEST(WindowLayout, StatesFromThresholds) {
    auto* pane = new KVTWinScreenControlPane();
    pane->SetLargeThreshold(1020);
    pane->SetSmallThreshold(524);
    const std::vector<std::pair<uint64_t, int32_t>> sizes = {
        {2000, 0}, {1020, 0}, {1019, 1}, {525, 1}, {524, 2}, {0, 2}};
    for (auto [size, state] : sizes) {
        pane->UpdateLayout(size);
        EXPECT_EQ(pane->GetLayoutState(), state) << size;
    }
    pane->Release();
}

TEST(WindowLayout, ScreenDisplayPicture) {
    struct Case {
        int64_t pw, ph;
        uint64_t size;  // chooses the state: 2000 -> 0, 800 -> 1, 100 -> 2
        int64_t x, y, w, h;
    };
    const std::vector<Case> cases = {
        {1000, 700, 2000, 73, 30, 853, 640},
        {1000, 700, 800, 73, 30, 853, 640},
        {300, 200, 100, 57, 30, 186, 140},
        // Narrow: the width decides, 4:3 below it.
        {400, 700, 800, 20, 215, 360, 270},
    };
    for (const Case& c : cases) {
        auto* pane = new KVTWinScreenDisplayPane();
        pane->SetLargeThreshold(1020);
        pane->SetSmallThreshold(524);
        pane->SetSize(c.pw, c.ph);
        auto* picture = new KVTWinScreenDisplayItem();
        auto* below = new KVTWinScreenDisplayItem();
        auto* beside = new KVTWinScreenDisplayItem();
        for (int s = 0; s < 3; ++s) {
            below->SetLayout(s, 1, 1, 0);
            beside->SetLayout(s, 0, 1, 1);
        }
        below->SetSize(0, 30);
        beside->SetSize(50, 0);
        // Listed before the picture: the second pass puts them in place.
        for (KVTWinScreenDisplayItem* i : {below, beside, picture}) {
            i->SetPane(pane);
            pane->AddItem(i, false);
        }
        pane->UpdateLayout(c.size);
        int64_t x, y;
        picture->GetPosition(&x, &y);
        EXPECT_EQ((std::vector<int64_t>{x, y, picture->m_Width, picture->m_Height}),
                  (std::vector<int64_t>{c.x, c.y, c.w, c.h}))
            << c.pw << "x" << c.ph << " at " << c.size;
        EXPECT_EQ((std::vector<int64_t>{below->m_X, below->m_Y, below->m_Width}),
                  (std::vector<int64_t>{c.x, c.y + c.h, c.w}));
        EXPECT_EQ((std::vector<int64_t>{beside->m_X, beside->m_Y, beside->m_Height}),
                  (std::vector<int64_t>{c.x + c.w, c.y, c.h}));
        // Every item counts: the picture, the panel below and the one beside it.
        EXPECT_EQ(pane->GetTotalHeight(), uint32_t(c.h + 30 + c.h));
        pane->Release();
    }
}

TEST(WindowLayout, ColumnPlacementAndHeights) {
    auto* pane = new KVTWinScreenControlPane();
    pane->SetSize(400, 300);
    pane->SetMargin(10, 5, 20, 7);
    auto item = [&](int32_t row, int32_t alignment, int32_t column, int64_t w, int64_t h) {
        auto* i = new KVTWinScreenControlItem();
        i->SetSize(w, h);
        i->SetMargin(2, 3, 4, 1);
        i->SetLayout(0, row, alignment, column);
        i->SetPosition(-1, -1);
        i->SetPane(pane);
        pane->AddItem(i, false);
        return i;
    };
    // Listed out of order on purpose: the second pass settles them.
    auto* leftBelow = item(1, 1, 0, 40, 20);
    auto* leftTop = item(0, 1, 0, 50, 30);
    auto* rightTop = item(0, 2, 0, 60, 25);
    auto* rightBelow = item(1, 2, 0, 60, 10);
    auto* besideLeft = item(0, 1, 1, 30, 30);
    auto* besideRight = item(0, 2, 1, 30, 30);
    auto* centred = item(0, 3, 0, 100, 100);
    auto* orphan = item(3, 1, 0, 10, 10);        // row 2 is missing
    auto* orphanBeside = item(2, 2, 4, 10, 10);  // neither column 3 nor row 1 column 4
    auto* underBeside = item(1, 1, 1, 30, 10);   // beside leftBelow
    auto* underUnder = item(2, 1, 1, 30, 10);    // nothing beside it: below underBeside
    auto* rightOfOrphan = item(3, 2, 0, 10, 10); // nothing above: level with orphan, at the right
    pane->SetLargeThreshold(0);
    pane->UpdateLayout(400);
    ASSERT_EQ(pane->GetLayoutState(), 0);

    auto at = [](KVTWinPane* i) { return std::vector<int64_t>{i->m_X, i->m_Y}; };
    EXPECT_EQ(at(leftTop), (std::vector<int64_t>{12, 8}));                       // pl + l, pt + t
    EXPECT_EQ(at(leftBelow), (std::vector<int64_t>{12, 8 + 30 + 1 + 3}));        // below leftTop
    EXPECT_EQ(at(rightTop), (std::vector<int64_t>{400 - 20 - 4 - 60, 8}));       // PW - pr - r - W
    EXPECT_EQ(at(rightBelow), (std::vector<int64_t>{316, 8 + 25 + 1 + 3}));
    EXPECT_EQ(at(besideLeft), (std::vector<int64_t>{12 + 50 + 4 + 2, 8}));       // X + W + its r + l
    EXPECT_EQ(at(besideRight), (std::vector<int64_t>{316 - 2 - 4 - 30, 8}));     // X - its l - r - W
    EXPECT_EQ(at(centred), (std::vector<int64_t>{150, 100}));
    EXPECT_EQ(at(orphan), (std::vector<int64_t>{-1, -1}));
    EXPECT_EQ(at(orphanBeside), (std::vector<int64_t>{-1, -1}));
    EXPECT_EQ(at(underBeside), (std::vector<int64_t>{12 + 40 + 4 + 2, 42}));
    EXPECT_EQ(at(underUnder), (std::vector<int64_t>{58, 42 + 10 + 1 + 3}));
    EXPECT_EQ(at(rightOfOrphan), (std::vector<int64_t>{400 - 20 - 4 - 10, -1}));

    // Left column of the state only: leftTop, leftBelow, orphan (alignment 1, column 0).
    EXPECT_EQ(pane->GetTotalHeight(), uint32_t((30 + 4) + (20 + 4) + (10 + 4) + 5 + 7));

    // The shoot pane counts the centred column and puts its first centred item at 15.
    auto* shoot = new KVTWinShootControlPane();
    shoot->SetSize(400, 300);
    auto* button = new KVTWinShootControlItem();
    button->SetSize(100, 50);
    button->SetLayout(1, 0, 3, 0);
    button->SetPane(shoot);
    shoot->AddItem(button, false);
    shoot->SetLargeThreshold(786);
    shoot->SetSmallThreshold(476);
    shoot->UpdateLayout(600);
    EXPECT_EQ(at(button), (std::vector<int64_t>{150, 15}));
    EXPECT_EQ(shoot->GetTotalHeight(), 50u);
    shoot->UpdateLayout(800);  // state 0: the button has no centred triple there
    EXPECT_EQ(shoot->GetTotalHeight(), 0u);
    shoot->Release();
    pane->Release();
}

// Items kept by someone else outlive their pane: their pointer to it is cleared.
TEST(WindowLayout, ItemsAndPaneReleasedByTheirOwners) {
    auto* pane = new KVTWinScreenControlPane();
    auto* kept = new KVTWinScreenControlItem();
    auto* adopted = new KVTWinScreenControlItem();
    kept->SetPane(pane);
    adopted->SetPane(pane);
    pane->AddItem(kept, true);
    pane->AddItem(adopted, false);
    auto* stranger = new KVTWinScreenControlItem();
    pane->RemoveItem(stranger);  // not an item: nothing happens
    EXPECT_EQ(stranger->GetRefCount(), 1);
    stranger->Release();
    EXPECT_EQ(kept->GetRefCount(), 2);
    pane->Release();
    EXPECT_EQ(kept->GetPane(), nullptr);
    kept->SetLayout(0, 0, 1, 0);
    kept->Layout(0);  // no pane: nothing happens
    kept->Release();

    // An item released before its pane leaves the pane's list of pointers.
    auto* pane2 = new KVTWinScreenDisplayPane();
    auto* item = new KVTWinScreenDisplayItem();
    item->SetPane(pane2);
    pane2->AddItem(item, true);
    pane2->RemoveItem(item);
    item->Release();
    pane2->Release();
}
