#include "kvpanelbase/NSTableBaseCellView.h"

NSTableBaseCellView::~NSTableBaseCellView() { setKvtController(nullptr); }

void NSTableBaseCellView::setKvtController(KVTBase* controller) {
    KVTBase* old = _kvtController.exchange(nullptr);
    if (old) {
        old->UnregisterCallBack(this);
        old->Release();
    }
    if (controller) controller->AddRef();
    _kvtController.store(controller);
}

void NSTableBaseCellView::registerKVTCallBack() {
    if (KVTBase* c = _kvtController.load()) c->RegisterCallBack(&NSTableBaseCellView::callBack, this);
}

int64_t NSTableBaseCellView::callBack(uint64_t code, void* context, uint64_t, uint64_t) {
    auto* cell = static_cast<NSTableBaseCellView*>(context);
    if ((code == 3 || code == 258) && !cell->receivesLiveViewEvents()) return 1;
    try {
        cell->update(static_cast<int64_t>(code));
    } catch (...) {
        // One event lost for this pane; the next one comes as usual.
        KVTLogCaught("NSTableBaseCellView update");
    }
    return 1;
}

void NSTableBaseCellView::drawRect(kvui::DrawContext& ctx, const kvui::Rect& dirty) {
    kvui::TableCellView::drawRect(ctx, dirty);
    // Set only when it differs: a change asks for another drawing.
    if (alphaValue() != double(kAlpha)) setAlphaValue(kAlpha);
}
