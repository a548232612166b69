// The panels' base view: what a view's callback answers, the references a view holds on its
// controller, a view freed while a worker delivers to it, and its shortcut listener with the
// registry's busy flag.
#include <gtest/gtest.h>

#include <QApplication>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "kvcontrollers/KVTCtrlAFArea.h"
#include "kvcontrollers/KVTCtrlCamera.h"
#include "kvpanels/BatteryStateDispView.h"
#include "kvpanels/CameraControlsView.h"
#include "kvpanels/LiveviewViews.h"
#include "kvpanels/MediaStateDispView.h"
#include "kvpanels/ScreenControlsView.h"
#include "kvshortcuts/ShortcutKeyManager.h"
#include "panels_fixture.h"

using kvui::Rect;
using namespace panelstest;

namespace {

// A controller whose callback the test calls from any thread.
class ProbeController : public KVTController {
public:
    ProbeController() : KVTController(9002) {}
    using KVTBase::CallBack;
};

// What a probe view heard, outliving the view.
struct Journal {
    std::atomic<int> updates{0}, mainTasks{0}, shortcuts{0};
    std::atomic<int64_t> last{0};
};

// A panel as the panels are: each code queries nothing, then changes its views on the main
// thread; function 5 is the one shortcut it carries out, clearing the busy flag when done.
class ProbeView : public NSBaseView {
public:
    ProbeView(Journal& j) : NSBaseView(Rect(0, 0, 40, 20)), j_(j) {}
    ~ProbeView() override { unbindController(); }
    void update(int64_t code) override {
        j_.last = code;
        j_.updates.fetch_add(1);
        // Long enough that the view's teardown meets calls in progress.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        onMain([this] {
            setNeedsDisplay();
            j_.mainTasks.fetch_add(1);
        });
    }
    bool shortcutFunction(int32_t function) override {
        j_.shortcuts.fetch_add(1);
        if (function != 5) return false;
        onMain([] { CShortcutKeyManager::GetInstance().SetBusy(false); });
        return true;
    }

private:
    Journal& j_;
};

// A view tree as text: each view's frame and whether it is hidden, a label's text.
std::string describe(const kvui::View& v) {
    const Rect f = v.frame();
    std::string s = "[" + std::to_string(f.origin.x) + "," + std::to_string(f.origin.y) + " " +
                    std::to_string(f.size.width) + "x" + std::to_string(f.size.height) + (v.isHidden() ? " hidden" : "");
    if (auto* t = dynamic_cast<const kvui::TextField*>(&v)) s += " '" + t->stringValue() + "'";
    for (const kvui::View* sub : v.subviews()) s += describe(*sub);
    return s + "]";
}

class PanelBase : public ::testing::Test {
protected:
    void SetUp() override {
        for (int i = 0; i < kShortcutCount; ++i) {
            SHORTCUT_INFO& e = entries[i];
            std::memset(&e, 0, sizeof e);
            e.sFunction = i;
            std::snprintf(e.sKey, sizeof e.sKey, "Key%d", i);
            std::snprintf(e.sValue, sizeof e.sValue, "K%d", i);
            e.sLinkageFunction = kNoLinkage;
        }
        keys.SetEntries(entries);
        keys.RemoveAllListeners();
        keys.SetBusy(false);
    }
    void TearDown() override {
        keys.RemoveAllListeners();
        turn();
    }
    // A key as the menu dispatcher runs it: the busy flag set first.
    void press(const char* key) {
        keys.SetBusy(true);
        keys.ExecuteKey(key);
    }

    CShortcutKeyManager& keys = CShortcutKeyManager::GetInstance();
    SHORTCUT_INFO entries[kShortcutCount];
};

}  // namespace

// A code the view does not handle: its callback still answers 1, and the panel's views stay
// as they were; a probe view hears every code as it came, 64 bits wide.
TEST_F(PanelBase, EveryCodeAnswersOne) {
    Journal j;
    auto* probe = new ProbeController();
    {
        ProbeView view(j);
        view.bindSharedController(probe);
        for (uint64_t code : {uint64_t(9999), uint64_t(0x80000069), uint64_t(1) << 40}) {
            EXPECT_EQ(probe->CallBack(code), 1);
            EXPECT_EQ(uint64_t(j.last.load()), code);
        }
    }
    // The real panels bound to the probe: an unknown code changes nothing.
    auto* battery = new BatteryStateDispView();
    auto* media = new MediaStateDispView();
    for (NSBaseView* panel : std::initializer_list<NSBaseView*>{battery, media}) {
        const std::string before = describe(*panel);
        panel->setKvtController(probe);
        panel->registerKVTCallBack();
        EXPECT_EQ(probe->CallBack(4242), 1);
        turn();
        EXPECT_EQ(describe(*panel), before);
        probe->UnregisterCallBack(panel);
        panel->setKvtController(nullptr);  // the probe's reference is not the panel's
    }
    delete battery;
    delete media;
    probe->Release();
}

// A panel bound to a process-wide controller holds exactly one reference on it and gives
// exactly that back; a controller a panel made is held by the panel once, so a second owner
// (the window's container) is left with its own only.
TEST_F(PanelBase, AViewHoldsExactlyItsOwnReference) {
    auto* liveview = new JournalingLiveview();
    struct Row {
        const char* panel;
        std::function<NSBaseView*()> make;
        KVTController* shared;  // null: the panel makes its controller
    } rows[] = {
        {"AF area",
         [] {
             auto* v = new AFArea(Rect(0, 0, 100, 100));
             v->initialize();
             return v;
         },
         KVTCtrlAFArea::GetInstance()},
        {"camera controls",
         [] {
             auto* v = new CameraControlsView(Rect(0, 0, 700, 122));
             v->initializeController();
             return v;
         },
         KVTCtrlCamera::GetInstance()},
        {"focus limiter",
         [] {
             auto* v = new FocusLimiterView(Rect(0, 0, 390, 36));
             v->initializeController();
             return v;
         },
         KVTCtrlCamera::GetInstance()},
        {"live view",
         [] {
             auto* v = new Liveview(Rect(0, 0, 400, 300));
             v->initializeProperty();
             return v;
         },
         liveview},
        {"battery",
         [] {
             auto* v = new BatteryStateDispView();
             v->initializeController();
             return v;
         },
         nullptr},
        {"card",
         [] {
             auto* v = new MediaStateDispView();
             v->initializeController();
             return v;
         },
         nullptr},
        {"screen controls",
         [] {
             auto* v = new ScreenControlsView();
             v->initializeController();
             return v;
         },
         nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.panel);
        const int32_t before = r.shared ? r.shared->GetRefCount() : 0;
        NSBaseView* v = r.make();
        turn();  // the first refresh's worker has given its own back
        KVTController* c = v->kvtController();
        ASSERT_NE(c, nullptr);
        if (r.shared) {
            EXPECT_EQ(c, r.shared);
            EXPECT_EQ(c->GetRefCount(), before + 1);
            delete v;
            EXPECT_EQ(c->GetRefCount(), before);
        } else {
            EXPECT_EQ(c->GetRefCount(), r.panel == std::string("screen controls") ? 2 : 1);  // and the live view's link
            c->AddRef();
            const int32_t held = c->GetRefCount();
            delete v;
            EXPECT_EQ(c->GetRefCount(), held - 1);
            c->Release();
        }
    }
    KVTLiveviewController::Register(nullptr);
    liveview->Release();
}

// A view freed while a worker keeps delivering codes to its controller: the teardown waits out
// the call in progress, no call comes after, and the main-queue changes it queued are dropped;
// a key pressed after finds no listener of it. ASan sees any touch of the freed view.
TEST_F(PanelBase, AFreedViewGetsNoCodeNorKey) {
    auto* probe = new ProbeController();
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        Journal j;
        auto* view = new ProbeView(j);
        view->bindSharedController(probe);
        view->addShortcutListener();
        std::atomic<bool> stop{false};
        std::thread worker([&] {
            while (!stop.load()) probe->CallBack(uint64_t(101));
        });
        ASSERT_TRUE(kvuitest::waitUntil([&] { return j.updates.load() > 3; }));
        delete view;
        const int after = j.updates.load();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        stop = true;
        worker.join();
        EXPECT_EQ(j.updates.load(), after);
        const int tasks = j.mainTasks.load();
        turn(10);
        EXPECT_EQ(j.mainTasks.load(), tasks);
        press("K5");
        EXPECT_EQ(j.shortcuts.load(), 0);
        EXPECT_FALSE(keys.IsBusy()) << "no listener carried it out";
    }
    EXPECT_EQ(probe->GetRefCount(), 1);
    probe->Release();
}

// A listener carries out only its own functions: then it clears the busy flag itself when its
// work is done; for every other the registry clears it.
TEST_F(PanelBase, ShortcutsAndTheBusyFlag) {
    Journal j;
    auto* probe = new ProbeController();
    {
        ProbeView view(j);
        view.bindSharedController(probe);
        view.addShortcutListener();
        view.addShortcutListener();  // once only
        press("K5");
        EXPECT_EQ(j.shortcuts.load(), 1);
        EXPECT_TRUE(keys.IsBusy()) << "the panel's work is still to run";
        turn();
        EXPECT_FALSE(keys.IsBusy());
        press("K7");
        EXPECT_EQ(j.shortcuts.load(), 2);
        EXPECT_FALSE(keys.IsBusy());
    }
    press("K5");
    EXPECT_EQ(j.shortcuts.load(), 2);
    EXPECT_FALSE(keys.IsBusy());
    probe->Release();
}

// Refreshes asked for while one runs and waits (a lock wait turns the main run loop) run once
// after it, never inside it; while one is queued, more requests queue nothing more.
TEST_F(PanelBase, RefreshesAskedDuringARefreshRunAfterIt) {
    Journal j;
    auto* view = new ProbeView(j);
    int runs = 0, depth = 0, deepest = 0;
    NSBaseView::MainRefresh refresh([&] {
        ++runs;
        deepest = std::max(deepest, ++depth);
        if (runs == 1) {
            // Events from a worker while this refresh waits with the main loop turning.
            std::thread worker([&] {
                for (int i = 0; i < 50; ++i) refresh.request(view->mainHandle());
            });
            worker.join();
            turn(20);
        }
        --depth;
    });
    refresh.request(view->mainHandle());
    refresh.request(view->mainHandle());
    turn(60);
    EXPECT_EQ(deepest, 1);
    EXPECT_EQ(runs, 2);
    // Gone with the view: a request queued before it went runs nothing.
    refresh.request(view->mainHandle());
    delete view;
    turn(20);
    EXPECT_EQ(runs, 2);
}

// Refreshes of one group never run inside one another: one asked for while another waits (its
// lock wait turning the main run loop) runs after it, so the later decision stands. Refreshes
// of no common group still run inside each other's waits, as before.
TEST_F(PanelBase, ARefreshOfTheGroupAskedDuringAnotherRunsAfterIt) {
    struct Row {
        const char* what;
        bool grouped;
        std::vector<std::string> order;
        bool enabledAtTheEnd;
    } rows[] = {
        {"grouped", true, {"disable reads", "disable sets", "enable"}, true},
        {"apart", false, {"disable reads", "enable", "disable sets"}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Journal journal;
        auto* view = new ProbeView(journal);
        NSBaseView::RefreshGroup group, other;
        std::vector<std::string> order;
        bool enabled = true;
        NSBaseView::MainRefresh enable(row.grouped ? group : other, [&] {
            order.push_back("enable");
            enabled = true;
        });
        NSBaseView::MainRefresh disable(group, [&] {
            order.push_back("disable reads");
            // The controls read off; then a lock wait, during which the enable is asked for.
            std::thread worker([&] { enable.request(view->mainHandle()); });
            worker.join();
            EXPECT_TRUE(group.running());
            turn(20);
            enabled = false;
            order.push_back("disable sets");
        });
        disable.request(view->mainHandle());
        turn(60);
        EXPECT_FALSE(group.running());
        EXPECT_EQ(order, row.order);
        EXPECT_EQ(enabled, row.enabledAtTheEnd);
        // Once they ran, each runs again when asked.
        order.clear();
        enable.request(view->mainHandle());
        turn(20);
        EXPECT_EQ(order, (std::vector<std::string>{"enable"}));
        delete view;
    }
}
