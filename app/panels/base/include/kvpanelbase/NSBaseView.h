#pragma once
// The base view of the main window's panels and of the live-view views: one controller, whose
// callback turns into update: with the event code. The controller pointer is a plain one: the
// reference it stands for is the one the view made or took when it bound.
#include <cstdint>

#include "kvcontrollers/KVTController.h"
#include "kvui/view.h"

class NSBaseView : public kvui::View {
public:
    using kvui::View::View;
    // Unbinds (a call in progress on another thread ends first), then releases the controller.
    ~NSBaseView() override;

    KVTController* kvtController() const { return _kvtController; }
    void setKvtController(KVTController* controller) { _kvtController = controller; }
    // Events of the bound controller call update: from then on.
    void registerKVTCallBack();
    // Any thread: a panel moves its view work to the main queue itself.
    virtual void update(int64_t code) {}
    virtual void initializeProperty() {}

protected:
    // The view's own end: unbinds and releases now, so that no event reaches members of a
    // subclass that are about to go. Subclasses whose update: reads their own members call it
    // first in their destructor.
    void unbindController();

private:
    static int64_t callBack(uint64_t code, void* context, uint64_t, uint64_t);
    KVTController* _kvtController = nullptr;
};
