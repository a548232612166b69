#include "kvplatform/uihook.h"

#include <map>
#include <mutex>

#include "kvplatform/dispatch.h"
#include "kvplatform/log.h"

namespace kvp {
namespace {

struct UiState {
    std::mutex mutex;
    std::shared_ptr<UiHook> hook;
    DialogId next = 1;
    std::map<DialogId, bool> visible;
};

UiState& state() {
    static UiState* s = new UiState;  // never freed: queued tasks may outlive static destruction
    return *s;
}

std::shared_ptr<UiHook> currentHook() {
    std::lock_guard<std::mutex> g(state().mutex);
    return state().hook;
}

void setVisible(DialogId id, bool on) {
    std::lock_guard<std::mutex> g(state().mutex);
    if (on)
        state().visible[id] = true;
    else
        state().visible.erase(id);
}

}  // namespace

void setUiHook(std::shared_ptr<UiHook> hook) {
    std::lock_guard<std::mutex> g(state().mutex);
    state().hook = std::move(hook);
}

DialogId postShowDialog(const DialogSpec& spec) {
    DialogId id;
    bool backend;
    {
        std::lock_guard<std::mutex> g(state().mutex);
        id = state().next++;
        backend = state().hook != nullptr;
        if (backend) state().visible[id] = true;
    }
    // Without a backend (a headless run, a test process) no one can dismiss it: it is logged at
    // once and never visible, so a modal wait for it returns at once, also off the main loop.
    if (!backend) {
        systemLog("ui", "dialog \"%s\": %s %s", spec.title.c_str(), spec.messageUpper.c_str(),
                  spec.messageLower.c_str());
        return id;
    }
    mainQueue().async([id, spec] {
        std::shared_ptr<UiHook> hook = currentHook();
        if (!hook) {
            systemLog("ui", "dialog \"%s\": %s %s", spec.title.c_str(), spec.messageUpper.c_str(),
                      spec.messageLower.c_str());
            setVisible(id, false);
            return;
        }
        {
            std::lock_guard<std::mutex> g(state().mutex);
            // Closed again before it could be shown.
            if (!state().visible.count(id)) return;
        }
        hook->showDialog(id, spec, [id] { setVisible(id, false); });
    });
    return id;
}

void postRaiseDialog(DialogId id, int level) {
    mainQueue().async([id, level] {
        if (auto hook = currentHook()) hook->raiseDialog(id, level);
    });
}

void postCloseDialog(DialogId id) {
    setVisible(id, false);
    mainQueue().async([id] {
        if (auto hook = currentHook()) hook->closeDialog(id);
    });
}

bool dialogVisible(DialogId id) {
    std::lock_guard<std::mutex> g(state().mutex);
    auto it = state().visible.find(id);
    return it != state().visible.end() && it->second;
}

}  // namespace kvp
