// The shortcut registry: which function a key text runs, who hears it, and the busy flag.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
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

}  // namespace
