/*
 * Registers a view with its controller as callback context, which the static callback casts back
 * to reach update.
 */
#include "kvpanelbase/NSBaseView.h"

NSBaseView::~NSBaseView() { unbindController(); }

void NSBaseView::unbindController() {
    KVTController* c = _kvtController;
    // Cleared first, so the base destructor's call after a subclass's finds null and releases
    // nothing twice.
    _kvtController = nullptr;
    if (!c) return;
    c->UnregisterCallBack(this);
    c->Release();
}

void NSBaseView::registerKVTCallBack() {
    if (_kvtController) _kvtController->RegisterCallBack(&NSBaseView::callBack, this);
}

int64_t NSBaseView::callBack(uint64_t code, void* context, uint64_t, uint64_t) {
    try {
        // An exception from an override is logged below and never reaches the caller.
        static_cast<NSBaseView*>(context)->update(static_cast<int64_t>(code));
    } catch (...) {
        KVTLogCaught("NSBaseView update");
    }
    return 1;
}
