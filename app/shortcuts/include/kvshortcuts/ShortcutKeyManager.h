#pragma once
// The process-wide registry of the 31 shortcut functions: the current key text of each,
// copied from the settings record, and the listeners that carry the functions out. Keys run
// on the main thread; listeners may come and go from any thread (a lock guards the list), and
// the busy flag is an atomic, as a listener may clear it from the thread that finished the
// action.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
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
    // Removes the listener registered with that context (a view that goes): it is never
    // called after this returns. A call of it in progress on another thread ends first; one
    // on this thread (the listener removing itself) is not waited for.
    void RemoveListener(Listener listener, void* context);
    // The same for every listener.
    void RemoveAllListeners();
    // Runs the function bound to the key text: the first entry whose key text equals it, every
    // listener in registration order (those registered when it began and still registered at
    // their turn). The busy flag is cleared when no entry matches, the entry has no function,
    // or no listener carries it out.
    void ExecuteKey(const char* keyText);

    bool IsBusy() const { return busy_.load(); }
    void SetBusy(bool busy) { busy_.store(busy); }

private:
    CShortcutKeyManager();
    SHORTCUT_INFO entries_[kShortcutCount];
    struct Registered {
        Listener listener;
        void* context;
        uint64_t id;  // unique per registration
    };
    // A listener's call in progress: its registration and the calling thread.
    struct Running {
        uint64_t id;
        std::thread::id thread;
    };
    // Returns once no call of these registrations runs on another thread.
    void WaitOut(const std::vector<uint64_t>& ids);
    std::mutex lock_;  // guards listeners_, running_ and nextId_
    std::condition_variable callEnded_;
    std::vector<Registered> listeners_;
    std::vector<Running> running_;
    uint64_t nextId_ = 1;
    std::atomic<bool> busy_{false};
};
