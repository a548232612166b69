#pragma once
// A pane over the fake session bundle: the real controller of its section on the camera object
// (stepping clock), the pane in a window of its own, events delivered from a thread of their own
// as the list's queues deliver them.
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "controller_over_fake.h"
#include "field_input.h"
#include "kvmodel/KVCameraDependentModels.h"
#include "kvui/controls.h"
#include "kvui_test.h"

class PaneOverFake : public ControllerOverFake {
protected:
    // A controller of the case (made once the camera object stands), released at its end.
    template <class C>
    C* make() {
        C* c = new C();
        controllers_.push_back(c);
        return c;
    }
    // The pane in a window of its size; the window owns it.
    template <class P>
    P* place(P* pane) {
        window = std::make_unique<kvui::Window>(kvui::Rect({0, 0}, pane->frame().size));
        window->contentView()->addSubview(pane);
        return pane;
    }
    void TearDown() override {
        closePanes();
        ControllerOverFake::TearDown();
    }
    // The panes and their controllers gone, the camera object and the fake ready for another
    // session (openModel again).
    void reopen() {
        closePanes();
        camera->RemoveEventCallback(kEventsKey);
        restart();
    }

    // The controller's event from a thread of its own, as the list's queues deliver it.
    static void deliver(KVTBase* c, uint64_t code) {
        std::thread t([c, code] { c->NotifyEvent(code, 0); });
        t.join();
    }
    // Waits with the main run loop turning.
    static bool until(const std::function<bool()>& check, int ms = 5000) { return kvuitest::waitUntil(check, ms); }
    // Turns the main run loop a while: work that would come has come.
    static void turn(int ms = 100) { kvuitest::waitUntil([] { return false; }, ms); }

    std::unique_ptr<kvui::Window> window;

private:
    void closePanes() {
        window.reset();
        // The panes' blocks still on their way hold a reference each; they end first.
        for (KVTBase* c : controllers_) {
            EXPECT_TRUE(kvuitest::waitUntil([c] { return c->GetRefCount() == 1; })) << "a block kept its controller";
            c->Release();
        }
        controllers_.clear();
    }
    std::vector<KVTBase*> controllers_;
};
