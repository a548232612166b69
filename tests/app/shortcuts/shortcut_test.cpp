// The shortcut registry: which function a key text runs, who hears it, and the busy flag.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "kvshortcuts/ShortcutKeyManager.h"

namespace {

struct Heard {
    std::vector<std::string> calls;
    bool handles = false;
    const char* name = "";
    static bool call(int32_t function, void* context) {
        auto* h = static_cast<Heard*>(context);
        h->calls.push_back(std::string(h->name) + ":" + std::to_string(function));
        return h->handles;
    }
};

class Shortcuts : public ::testing::Test {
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
        std::strcpy(entries[5].sValue, "X");
        std::strcpy(entries[9].sValue, "X");  // a second entry with the same key text
        std::strcpy(entries[12].sValue, "NOFN");
        entries[12].sFunction = -1;
        std::strcpy(entries[20].sValue, "");
        entries[30].sFunction = 3;  // function 3 carried twice: the last entry's key
        std::strcpy(entries[30].sValue, "LAST");
        r.SetEntries(entries);
        r.RemoveAllListeners();
        r.AddListener(&Heard::call, &a);
        r.AddListener(&Heard::call, &b);
    }
    void TearDown() override { r.RemoveAllListeners(); }

    CShortcutKeyManager& r = CShortcutKeyManager::GetInstance();
    SHORTCUT_INFO entries[kShortcutCount];
    Heard a{{}, false, "a"};
    Heard b{{}, true, "b"};
};

TEST_F(Shortcuts, AKeyTextRunsTheFirstEqualEntryForEveryListenerInOrder) {
    struct Case {
        const char* key;
        std::vector<std::string> heard;
    };
    const Case cases[] = {
        {"K0", {"a:0", "b:0"}},
        {"X", {"a:5", "b:5"}},       // the first of two equal entries
        {"K1", {"a:1", "b:1"}},
        {"k1", {}},                  // byte for byte
        {"K1 ", {}},                 // over the whole text
        {"NOFN", {}},                // an entry without a function
        {"NOSUCH", {}},
        {"", {"a:20", "b:20"}},      // the first entry whose key text is empty
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        a.calls.clear();
        b.calls.clear();
        r.ExecuteKey(c.key);
        std::vector<std::string> heard = a.calls;
        heard.insert(heard.end(), b.calls.begin(), b.calls.end());
        std::sort(heard.begin(), heard.end());
        EXPECT_EQ(heard, c.heard);
    }
}

TEST_F(Shortcuts, TheBusyFlagStaysOnlyWhenAListenerCarriesTheFunctionOut) {
    struct Case {
        const char* key;
        bool bHandles;
        bool busyAfter;
    };
    const Case cases[] = {
        {"K2", true, true},     // b carries it out and clears the flag itself when done
        {"K2", false, false},   // no listener carries it out
        {"NOSUCH", true, false},
        {"NOFN", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + (c.bHandles ? " handled" : " not handled"));
        b.handles = c.bHandles;
        r.SetBusy(true);
        r.ExecuteKey(c.key);
        EXPECT_EQ(r.IsBusy(), c.busyAfter);
    }
}

TEST_F(Shortcuts, KeyByFunction) {
    EXPECT_EQ(r.GetKeyByFunction(0), "K0");
    EXPECT_EQ(r.GetKeyByFunction(3), "LAST");  // the last entry of the function
    EXPECT_EQ(r.GetKeyByFunction(31), "");
    EXPECT_EQ(r.GetKeyByFunction(-1), "NOFN");
}

TEST_F(Shortcuts, UnterminatedTextsFromTheSettingsStayWithinTheirField) {
    std::memset(entries[0].sValue, 'Z', sizeof entries[0].sValue);
    r.SetEntries(entries);
    EXPECT_EQ(r.GetKeyByFunction(0), std::string(63, 'Z'));
}

// Removal by listener and context: within a fan-out a listener removed before its turn is
// not called; the registrations of the same function with other contexts stay.
TEST_F(Shortcuts, RemovedListenersAreNotCalled) {
    Heard c{{}, false, "c"};
    struct Remover {
        CShortcutKeyManager* r;
        Heard* target;
        bool self = false;
        static bool call(int32_t, void* context) {
            auto* m = static_cast<Remover*>(context);
            m->r->RemoveListener(&Heard::call, m->target);
            if (m->self) m->r->RemoveListener(&Remover::call, m);
            return false;
        }
    };
    Remover removesB{&r, &b}, removesItself{&r, &c, true};
    struct Case {
        const char* name;
        std::function<void()> setup;
        std::vector<std::string> heard, again;  // this key, and the next one
    } cases[] = {
        {"removed before the key", [&] { r.RemoveListener(&Heard::call, &a); }, {"b:0"}, {"b:1"}},
        {"another context of the same function stays", [&] { r.RemoveListener(&Heard::call, &c); }, {"a:0", "b:0"},
         {"a:1", "b:1"}},
        {"removed by an earlier listener of the fan-out",
         [&] {
             r.RemoveAllListeners();
             r.AddListener(&Heard::call, &a);
             r.AddListener(&Remover::call, &removesB);
             r.AddListener(&Heard::call, &b);
         },
         {"a:0"}, {"a:1"}},
        {"a listener removing itself and the next one",
         [&] {
             r.RemoveAllListeners();
             r.AddListener(&Remover::call, &removesItself);
             r.AddListener(&Heard::call, &c);
             r.AddListener(&Heard::call, &a);
         },
         {"a:0"}, {"a:1"}},
    };
    for (Case& t : cases) {
        SCOPED_TRACE(t.name);
        SetUp();
        t.setup();
        for (Heard* h : {&a, &b, &c}) h->calls.clear();
        r.ExecuteKey("K0");
        auto all = [&] {
            std::vector<std::string> v;
            for (Heard* h : {&a, &b, &c}) v.insert(v.end(), h->calls.begin(), h->calls.end()), h->calls.clear();
            std::sort(v.begin(), v.end());
            return v;
        };
        EXPECT_EQ(all(), t.heard);
        r.ExecuteKey("K1");
        EXPECT_EQ(all(), t.again);
    }
}

// A listener removed from another thread during a fan-out is never called after its removal
// returns: removed while it runs, the removal waits for that call; removed before its turn,
// its turn never comes.
TEST_F(Shortcuts, AListenerRemovedDuringAFanOutIsNeverCalledAfterwards) {
    struct Slow {
        std::atomic<int> calls{0};
        std::atomic<bool> removed{false}, calledAfterRemoval{false};
        bool blocks = false;
        std::promise<void> inside, resume;
        std::shared_future<void> resumed = resume.get_future().share();
        static bool call(int32_t, void* context) {
            auto* s = static_cast<Slow*>(context);
            if (s->removed) s->calledAfterRemoval = true;
            if (s->calls.fetch_add(1) == 0 && s->blocks) {
                s->inside.set_value();
                s->resumed.wait();
            }
            return false;
        }
    };
    for (bool removeTheRunningOne : {true, false}) {
        SCOPED_TRACE(removeTheRunningOne ? "removed while it runs" : "removed before its turn");
        r.RemoveAllListeners();
        Slow first, second;
        first.blocks = true;
        r.AddListener(&Slow::call, &first);
        r.AddListener(&Slow::call, &second);
        Slow& target = removeTheRunningOne ? first : second;
        std::thread keys([&] { r.ExecuteKey("K0"); });
        first.inside.get_future().wait();
        std::atomic<bool> returned{false};
        std::thread remover([&] {
            r.RemoveListener(&Slow::call, &target);
            target.removed = true;
            returned = true;
        });
        if (removeTheRunningOne) {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            EXPECT_FALSE(returned.load()) << "the removal waits for the call in progress";
        } else {
            remover.join();  // the listener that is not running goes at once
        }
        first.resume.set_value();
        if (removeTheRunningOne) remover.join();
        keys.join();
        r.ExecuteKey("K1");
        EXPECT_FALSE(target.calledAfterRemoval.load());
        EXPECT_EQ(target.calls.load(), removeTheRunningOne ? 1 : 0);
        r.RemoveAllListeners();
    }
}

}  // namespace
