#pragma once
// The user-interface hook: how code without a user interface of its own (the bundles) shows
// a small dialog. The application installs a backend; without one a dialog is only logged.
// The post functions may be called from any thread and never wait: the work is queued to the
// main queue, where the backend runs. Their code lives in this runtime, so a queued task
// still runs safely after the bundle that posted it was unloaded.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "kvplatform/export.h"

namespace kvp {

struct DialogSpec {
    std::string title;
    std::string messageUpper;
    std::string messageLower;
    std::string button;
    int level = 0;          // window level
    bool activate = false;  // bring the application to the front
};

using DialogId = uint64_t;

// Runs on the main thread only.
class KVP_API UiHook {
public:
    virtual ~UiHook() = default;
    // Creates and shows the dialog. The backend calls dismissed() on the main thread when the
    // user closes it.
    virtual void showDialog(DialogId id, const DialogSpec& spec, std::function<void()> dismissed) = 0;
    // Shows the dialog again and raises it to the level.
    virtual void raiseDialog(DialogId id, int level) = 0;
    // Closes and forgets the dialog.
    virtual void closeDialog(DialogId id) = 0;
};

// Null removes the backend.
KVP_API void setUiHook(std::shared_ptr<UiHook> hook);

// Queues the showing of a new dialog and returns its id (never 0). Without a backend the
// dialog is only logged, at once.
KVP_API DialogId postShowDialog(const DialogSpec& spec);
KVP_API void postRaiseDialog(DialogId id, int level);
KVP_API void postCloseDialog(DialogId id);
// True from postShowDialog until the user dismissed it or postCloseDialog; false when it was
// only logged for want of a backend.
KVP_API bool dialogVisible(DialogId id);

}  // namespace kvp
