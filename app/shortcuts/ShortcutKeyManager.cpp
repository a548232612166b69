/*
 * Turns a key text into a shortcut function and offers that function to the registered listeners.
 * ExecuteKey looks the text up in the entries copied by SetEntries, takes a snapshot of the
 * registration ids, and calls the listeners with lock_ released, leaving a mark in running_ for
 * the length of a call. Removal takes registrations out of the list, then waits in WaitOut until
 * calls marked by other threads have ended.
 */
#include "kvshortcuts/ShortcutKeyManager.h"

#include <algorithm>
#include <cstring>

#include "kvplatform/mainwait.h"

CShortcutKeyManager& CShortcutKeyManager::GetInstance() {
    static CShortcutKeyManager instance;
    return instance;
}

CShortcutKeyManager::CShortcutKeyManager() { std::memset(entries_, 0, sizeof entries_); }

void CShortcutKeyManager::SetEntries(const SHORTCUT_INFO (&entries)[kShortcutCount]) {
    std::memcpy(entries_, entries, sizeof entries_);
    // The texts come from the settings files: each is kept within its field.
    for (SHORTCUT_INFO& e : entries_) {
        // Ending the field here keeps later string reads inside it; a text that fills the whole
        // field loses its last character.
        e.sKey[sizeof e.sKey - 1] = 0;
        e.sDefaultValue[sizeof e.sDefaultValue - 1] = 0;
        e.sValue[sizeof e.sValue - 1] = 0;
    }
}

std::string CShortcutKeyManager::GetKeyByFunction(int32_t function) const {
    std::string key;
    // No break: the later of two entries with this function wins, while ExecuteKey stops at its
    // first match.
    for (const SHORTCUT_INFO& e : entries_)
        if (e.sFunction == function) key = e.sValue;
    return key;
}

void CShortcutKeyManager::AddListener(Listener listener, void* context) {
    if (!listener) return;
    std::lock_guard<std::mutex> g(lock_);
    listeners_.push_back({listener, context, nextId_++});
}

// Call it with lock_ released, since the wait takes that lock itself.
void CShortcutKeyManager::WaitOut(const std::vector<uint64_t>& ids) {
    if (ids.empty()) return;
    const std::thread::id self = std::this_thread::get_id();
    // A listener's action may wait for the main thread: the wait keeps the main run loop going.
    auto ended = [&] {
        // A call on this thread is skipped because it cannot end until the removal it made
        // returns; waiting for it would hang.
        for (const Running& r : running_)
            if (r.thread != self && std::find(ids.begin(), ids.end(), r.id) != ids.end()) return false;
        return true;
    };
    kvp::mainSafeWait([&](kvp::Millis d) {
        std::unique_lock<std::mutex> l(lock_);
        // With no time left this checks once without sleeping; otherwise wait_for gives up lock_
        // while it sleeps, so that a finishing call can erase its mark.
        return d.count() <= 0 ? ended() : callEnded_.wait_for(l, d, ended);
    });
}

void CShortcutKeyManager::RemoveListener(Listener listener, void* context) {
    std::vector<uint64_t> gone;
    {
        std::lock_guard<std::mutex> g(lock_);
        // A pair registered twice loses both registrations here.
        auto keep = std::remove_if(listeners_.begin(), listeners_.end(), [&](const Registered& r) {
            if (r.listener != listener || r.context != context) return false;
            gone.push_back(r.id);
            return true;
        });
        listeners_.erase(keep, listeners_.end());
    }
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
    if (found && found->sFunction != -1) {
        const int32_t function = found->sFunction;
        // The registrations when the key began; a listener may register or remove listeners
        // while it runs. Each is looked up again at its turn, and marked while still there.
        std::vector<uint64_t> order;
        {
            std::lock_guard<std::mutex> g(lock_);
            for (const Registered& r : listeners_) order.push_back(r.id);
        }
        const std::thread::id self = std::this_thread::get_id();
        for (uint64_t id : order) {
            Registered now{};
            {
                std::lock_guard<std::mutex> g(lock_);
                auto it = std::find_if(listeners_.begin(), listeners_.end(), [&](const Registered& r) { return r.id == id; });
                if (it == listeners_.end()) continue;
                now = *it;
                // Marked under the same lock as the lookup: a removal either comes first and the
                // id is not found, or comes later and sees the mark.
                running_.push_back({id, self});
            }
            // The call ends with this scope, however the listener leaves.
            struct Ended {
                CShortcutKeyManager& r;
                uint64_t id;
                std::thread::id thread;
                ~Ended() {
                    std::lock_guard<std::mutex> g(r.lock_);
                    auto it = std::find_if(r.running_.begin(), r.running_.end(),
                                           [&](const Running& c) { return c.id == id && c.thread == thread; });
                    // One mark goes per call, so a nested call of the same listener on this thread
                    // leaves the outer one marked.
                    if (it != r.running_.end()) r.running_.erase(it);
                    r.callEnded_.notify_all();
                }
            } ended{*this, id, self};
            // The call stands left of the || so that a listener still runs after an earlier one
            // returned true.
            handled = now.listener(function, now.context) || handled;
        }
    }
    if (!handled) busy_.store(false);
}
