/*
 * Turns a key text into a function number and offers it to the registered listeners. SetEntries
 * fills the table that ExecuteKey and GetKeyByFunction search. Listeners run outside lock_, each
 * under a pass from calls_, so a removal can take a registration out and then wait for a call
 * still running. lock_ guards the listeners but not the entries, so SetEntries must not overlap a
 * search.
 */
#include "ShortcutKeyManager.h"

#include <algorithm>
#include <cstring>

CShortcutKeyManager& CShortcutKeyManager::GetInstance() {
    static CShortcutKeyManager instance;
    return instance;
}

CShortcutKeyManager::CShortcutKeyManager() { std::memset(entries_, 0, sizeof entries_); }

void CShortcutKeyManager::SetEntries(const SHORTCUT_INFO (&entries)[kShortcutCount]) {
    std::memcpy(entries_, entries, sizeof entries_);
    // The texts come from the settings files: each is kept within its field.
    for (SHORTCUT_INFO& e : entries_) {
        e.sKey[sizeof e.sKey - 1] = 0;
        e.sDefaultValue[sizeof e.sDefaultValue - 1] = 0;
        e.sValue[sizeof e.sValue - 1] = 0;
    }
}

std::string CShortcutKeyManager::GetKeyByFunction(int32_t function) const {
    std::string key;
    // Runs to the end, so the last entry with the function wins, whereas ExecuteKey takes the
    // first with the text. No match gives an empty string.
    for (const SHORTCUT_INFO& e : entries_)
        if (e.sFunction == function) key = e.sValue;
    return key;
}

void CShortcutKeyManager::AddListener(Listener listener, void* context) {
    if (!listener) return;
    std::lock_guard<std::mutex> g(lock_);
    // The id tells apart registrations with equal listener and context; RemoveListener takes out
    // all of those.
    listeners_.push_back({listener, context, nextId_++});
}

void CShortcutKeyManager::WaitOut(const std::vector<uint64_t>& ids) {
    for (uint64_t id : ids) calls_.WaitOut(static_cast<uintptr_t>(id));
}

void CShortcutKeyManager::RemoveListener(Listener listener, void* context) {
    std::vector<uint64_t> gone;
    {
        std::lock_guard<std::mutex> g(lock_);
        auto keep = std::remove_if(listeners_.begin(), listeners_.end(), [&](const Registered& r) {
            if (r.listener != listener || r.context != context) return false;
            gone.push_back(r.id);
            return true;
        });
        listeners_.erase(keep, listeners_.end());
    }
    // Waits after lock_ is released, since a running listener may need that lock itself.
    WaitOut(gone);
}

void CShortcutKeyManager::RemoveAllListeners() {
    std::vector<uint64_t> gone;
    {
        std::lock_guard<std::mutex> g(lock_);
        for (const Registered& r : listeners_) gone.push_back(r.id);
        listeners_.clear();
    }
    WaitOut(gone);
}

void CShortcutKeyManager::ExecuteKey(const char* keyText) {
    const std::string text = keyText ? keyText : "";
    const SHORTCUT_INFO* found = nullptr;
    for (const SHORTCUT_INFO& e : entries_) {
        if (text == e.sValue) {
            found = &e;
            break;
        }
    }
    bool handled = false;
    // An entry with function -1 is treated like an unknown key.
    if (found && found->sFunction != -1) {
        const int32_t function = found->sFunction;
        // The registrations when the key began; a listener may register or remove listeners
        // while it runs. Each is looked up again at its turn, and marked while still there.
        std::vector<uint64_t> order;
        {
            std::lock_guard<std::mutex> g(lock_);
            for (const Registered& r : listeners_) order.push_back(r.id);
        }
        for (uint64_t id : order) {
            Registered now{};
            kvcamera::CallGate::Pass call;
            {
                std::lock_guard<std::mutex> g(lock_);
                auto it = std::find_if(listeners_.begin(), listeners_.end(), [&](const Registered& r) { return r.id == id; });
                if (it == listeners_.end()) continue;
                now = *it;
                // Entered under lock_: a removal either came first and the call is skipped, or
                // finds the pass and waits for it.
                call = calls_.Enter(static_cast<uintptr_t>(id));
            }
            // The listener stands before the ||, so it runs even when an earlier one has handled
            // the key.
            handled = now.listener(function, now.context) || handled;
        }
    }
    if (!handled) busy_.store(false);
}
