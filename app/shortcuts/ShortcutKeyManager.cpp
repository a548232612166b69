#include "kvshortcuts/ShortcutKeyManager.h"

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
    for (const SHORTCUT_INFO& e : entries_)
        if (e.sFunction == function) key = e.sValue;
    return key;
}

void CShortcutKeyManager::AddListener(Listener listener, void* context) {
    if (listener) listeners_.push_back({listener, context});
}

void CShortcutKeyManager::RemoveAllListeners() { listeners_.clear(); }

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
        // A copy: a listener may register or clear listeners while it runs.
        const std::vector<Registered> listeners = listeners_;
        for (const Registered& r : listeners) handled = r.listener(function, r.context) || handled;
    }
    if (!handled) busy_.store(false);
}
