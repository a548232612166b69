#pragma once
// A pane over the fake session bundle: the real controller of its section on the camera object
// (stepping clock), the pane in a window of its own, events delivered from a thread of their own
// as the list's queues deliver them.
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "controller_over_fake.h"
#include "field_input.h"
#include "kvcamera/KVCameraLock.h"
#include "kvmodel/KVCameraDependentModels.h"
#include "kvplatform/dispatch.h"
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

    // A camera read on the main thread that waits for a lock turns the main loop, where other
    // work can run meanwhile. Runs `work` with `task` run at the `nth` camera lock the main
    // thread enters (the camera object's locks are observed in the checked builds only, see
    // kvcamera::LockRanksChecked); true if the task ran.
    static bool atMainLock(int nth, std::function<void()> task, const std::function<void()>& work) {
        struct Unobserve {
            ~Unobserve() {
                kvcamera::SetLockObserver(nullptr);
                atLock() = nullptr;
            }
        } unobserve;
        locksToGo() = nth;
        atLock() = std::move(task);
        kvcamera::SetLockObserver(&runAtLock);
        work();
        return !atLock();
    }
    // How many camera locks the main thread enters in `work`.
    static int mainLocksOf(const std::function<void()>& work) {
        constexpr int kMany = 1 << 30;
        atMainLock(kMany, [] {}, work);
        return kMany - locksToGo();
    }

    // With `enable` run whole at each camera lock an earlier enabling takes on the main thread
    // (a disable's enable), the later one's `states` are left. False where the locks are not
    // observed.
    static bool expectTheLaterEnablingWins(const std::function<void(bool)>& enable,
                                           const std::function<std::vector<bool>()>& states) {
        if (!kvcamera::LockRanksChecked()) return false;
        // The pane's own answers to its opening first: they enable by the controller's state.
        turn(300);
        enable(false);
        enable(true);
        const std::vector<bool> on = states();
        enable(false);
        const std::vector<bool> off = states();
        EXPECT_NE(on, off) << "the enabling changes nothing watched";
        const int locks = mainLocksOf([&] { enable(true); });
        EXPECT_GT(locks, 0) << "no camera read on the main thread";
        for (const bool later : {true, false}) {
            // Up to the locks counted; a read the camera object answered from its snapshot
            // this time takes none.
            for (int at = 1; at <= locks; ++at) {
                SCOPED_TRACE(std::string(later ? "an enable" : "a disable") + " at lock " + std::to_string(at));
                enable(!later);
                if (!atMainLock(at, [&] { enable(later); }, [&] { enable(!later); })) break;
                EXPECT_EQ(states(), later ? on : off);
            }
        }
        return true;
    }

    std::unique_ptr<kvui::Window> window;

private:
    static int& locksToGo() {
        static int n = 0;
        return n;
    }
    static std::function<void()>& atLock() {
        static std::function<void()> task;
        return task;
    }
    static void runAtLock(const kvcamera::RankedLock&, kvcamera::LockStep step) {
        if (step != kvcamera::LockStep::Entering || !kvp::isMainThread() || !atLock()) return;
        if (--locksToGo() == 0) std::exchange(atLock(), nullptr)();  // once: the task may take locks too
    }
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
