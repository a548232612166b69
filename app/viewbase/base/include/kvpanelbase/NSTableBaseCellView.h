#pragma once
// The base of every pane of the detail-settings list: the pane holds one counted reference on
// its section's controller for as long as it is bound, and the controller's callback turns into
// the pane's update:. A pane unbinds before it lets the controller go (when it is bound anew
// and when it ends), so no event reaches a pane that is gone, whoever still holds the
// controller.
#include <atomic>
#include <cstdint>

#include "kvcontrollers/KVTBase.h"
#include "kvplatform/dispatch.h"
#include "kvui/table.h"

// Every pane class unbinds first thing in its own destructor (setKvtController(nullptr)): the
// unbind waits out a call on another thread, and that call must meet the whole pane.
class NSTableBaseCellView : public kvui::TableCellView {
public:
    using kvui::TableCellView::TableCellView;
    ~NSTableBaseCellView() override;

    KVTBase* kvtController() const { return _kvtController.load(); }
    // Unbinds the pane from the controller held so far (a call in progress on another thread
    // ends first) and releases it, then holds a reference on the new one (none for null).
    void setKvtController(KVTBase* controller);
    // The bound controller's events call update: from then on; nothing without a controller.
    void registerKVTCallBack();
    // Set-up by the list with its section's controller; each pane binds in its own.
    virtual void initializeProperty(KVTBase* controller) {}
    // Any thread: a pane reads its controller where it is called and moves its view work to
    // the main queue with kvui::mainAsync and itself.
    virtual void update(int64_t code) {}
    // Live-view frames (3) and zoom changes (258) reach only the panes that answer true.
    virtual bool receivesLiveViewEvents() const { return false; }
    // The group a pane runs its background work in (a write, a read of the camera): the
    // list's, which its end waits for before the camera may go. A pane made outside a list
    // has one of its own.
    const kvp::DispatchGroup& workGroup() const { return workGroup_; }
    void setWorkGroup(const kvp::DispatchGroup& group) { workGroup_ = group; }
    void drawRect(kvui::DrawContext& ctx, const kvui::Rect& dirty) override;

    // The callback registered with the controller: update: with the code, every exception
    // caught and logged; it always answers 1.
    static int64_t callBack(uint64_t code, void* context, uint64_t, uint64_t);

    static constexpr float kAlpha = 0.9f;

protected:
    // The binding of a pane's initializeProperty: a controller that is not of the pane's class
    // counts as none; bound and registered; answers the typed controller or null.
    template <class C>
    C* bindController(KVTBase* controller) {
        C* typed = dynamic_cast<C*>(controller);
        setKvtController(typed);
        if (typed) registerKVTCallBack();
        return typed;
    }

private:
    std::atomic<KVTBase*> _kvtController{nullptr};
    kvp::DispatchGroup workGroup_;
};
