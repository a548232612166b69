/*
 * Ties a view to its controller and to the shortcut registry, and carries work to the main queue
 * for as long as the view lasts. Controller events reach update through callBack, and shortcut
 * functions reach shortcutFunction through the registry. MainRefresh merges repeated requests and
 * keeps the refresh bodies of one group from nesting. unbindController ends both registrations
 * before it gives up the controller reference.
 */
#include "kvpanelbase/NSBaseView.h"

#include <utility>

#include "kvplatform/dispatch.h"
#include "kvshortcuts/ShortcutKeyManager.h"
#include "kvui/application.h"

void NSBaseView::MainHandle::async(std::function<void()> task) const {
    if (!task) return;
    kvp::mainQueue().async([life = life_, task = std::move(task)] {
        // Tested when the task's turn comes, so work queued for a view that has since gone is
        // dropped.
        if (!life.expired()) task();
    });
}

void NSBaseView::MainRefresh::request(const MainHandle& main) {
    // Three requests before the queued run starts give one run; as run clears the flag before
    // body_, a request made during body_ queues another.
    if (queued_.exchange(true)) return;
    main.async([this] { run(); });
}

void NSBaseView::MainRefresh::run() {
    queued_ = false;
    RefreshGroup& group = *group_;
    if (group.running_) {
        // Reached when a body of the group is still on the stack; deferred_ keeps this refresh in
        // the list once until the outer run's loop takes it.
        if (!std::exchange(deferred_, true)) group.deferred_.push_back(this);
        return;
    }
    struct Running {
        RefreshGroup& group;
        ~Running() {
            // After a throw, what waited is asked for again by its next request.
            for (MainRefresh* r : group.deferred_) r->deferred_ = false;
            group.deferred_.clear();
            group.running_ = false;
        }
    } running{group};
    group.running_ = true;
    body_();
    while (!group.deferred_.empty()) {
        MainRefresh* next = group.deferred_.front();
        group.deferred_.pop_front();
        next->deferred_ = false;
        next->body_();
    }
}

NSBaseView::~NSBaseView() { unbindController(); }

void NSBaseView::registerKVTCallBack() {
    if (_kvtController) _kvtController->RegisterCallBack(&NSBaseView::callBack, this);
}

// Takes over the caller's reference, which unbindController releases; bindSharedController adds
// one of its own instead.
void NSBaseView::bindController(KVTController* made) {
    if (!made) return;
    setKvtController(made);
    made->SetShowCtrl(true);
    registerKVTCallBack();
}

void NSBaseView::bindSharedController(KVTController* shared, bool callBack) {
    if (!shared) return;
    shared->AddRef();
    setKvtController(shared);
    shared->SetShowCtrl(true);
    if (callBack) registerKVTCallBack();
}

void NSBaseView::firstRefresh(uint64_t code, MainRefresh& refresh) {
    KVTController* c = _kvtController;
    if (!c) return;
    // This reference belongs to the queued block, so the controller outlasts an unbind that
    // happens before the block runs.
    c->AddRef();
    kvp::globalQueue(kvp::QueuePriority::Default).async([c, code, main = mainHandle(), r = &refresh] {
        c->NotifyEvent(code, 0);
        // The refresh is requested after the event has been notified, and r is used on the main
        // queue behind the life check.
        main.async([r, main] { r->request(main); });
        c->Release();
    });
}

int64_t NSBaseView::callBack(uint64_t code, void* context, uint64_t, uint64_t) {
    try {
        static_cast<NSBaseView*>(context)->update(static_cast<int64_t>(code));
    } catch (...) {
        KVTLogCaught("NSBaseView update");
    }
    return 1;
}

void NSBaseView::onMain(std::function<void()> task) const { kvui::mainAsync(this, std::move(task)); }

void NSBaseView::addShortcutListener() {
    if (listening_) return;
    CShortcutKeyManager::GetInstance().AddListener(&NSBaseView::shortcutListener, this);
    listening_ = true;
}

bool NSBaseView::shortcutListener(int32_t function, void* context) {
    return static_cast<NSBaseView*>(context)->shortcutFunction(function);
}

void NSBaseView::unbindController() {
    // Once the callback is cleared no worker is inside update: any more.
    if (_kvtController) _kvtController->UnregisterCallBack(this);
    if (listening_) {
        CShortcutKeyManager::GetInstance().RemoveListener(&NSBaseView::shortcutListener, this);
        listening_ = false;
    }
    if (KVTController* c = _kvtController) {
        setKvtController(nullptr);
        c->Release();
    }
}
