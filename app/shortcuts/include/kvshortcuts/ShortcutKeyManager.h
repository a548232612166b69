#pragma once
// The process-wide registry of the 31 shortcut functions: the current key text of each,
// copied from the settings record, and the listeners that carry the functions out. Used from
// the main thread; the busy flag is an atomic, as a listener may clear it from the thread
// that finished the action.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "kvsession/korvlr_record.h"

class CShortcutKeyManager {
public:
    // A listener: function number and its own context; true when it carries the function out
    // (it then clears the busy flag itself once its action has finished).
    using Listener = bool (*)(int32_t function, void* context);

    static CShortcutKeyManager& GetInstance();

    // Replaces all 31 entries with those of a settings record.
    void SetEntries(const SHORTCUT_INFO (&entries)[kShortcutCount]);
    const SHORTCUT_INFO& Entry(int index) const { return entries_[index]; }

    // The key text of the (last) entry of that function, or an empty text.
    std::string GetKeyByFunction(int32_t function) const;
    void AddListener(Listener listener, void* context);
    void RemoveAllListeners();
    // Runs the function bound to the key text: the first entry whose key text equals it, every
    // listener in registration order. The busy flag is cleared when no entry matches, the
    // entry has no function, or no listener carries it out.
    void ExecuteKey(const char* keyText);

    bool IsBusy() const { return busy_.load(); }
    void SetBusy(bool busy) { busy_.store(busy); }

private:
    CShortcutKeyManager();
    SHORTCUT_INFO entries_[kShortcutCount];
    struct Registered {
        Listener listener;
        void* context;
    };
    std::vector<Registered> listeners_;
    std::atomic<bool> busy_{false};
};
