#pragma once
// The base view of the main window's panels and of the live view's views: one controller,
// whose callback becomes update: with the event code, and the view's shortcut listener. The
// controller pointer is a plain one: the reference it stands for is the one the view made or
// took when it bound.
//
// Events reach update: on whatever thread delivered them; a panel changes its views only on
// the main thread, through onMain (kvui::mainAsync with the view) or, from a worker that does
// not hold the view, a MainHandle taken before; either task is dropped once the view is gone.
// The unbinding clears the callback while it still names this view (waiting out a call in
// progress on another thread), removes the shortcut listener, then gives back the controller
// reference the view holds. A panel whose update: or listener reads its own members calls
// unbindController first in its destructor, so that no event or key meets a half-destroyed
// panel; the base's destructor calls it as well.
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

#include "kvcontrollers/KVTController.h"
#include "kvui/view.h"

class NSBaseView : public kvui::View {
public:
    // A way back to the view's main thread from any thread: a task posted through it runs on
    // the main queue only while the view is still there.
    class MainHandle {
    public:
        void async(std::function<void()> task) const;

    private:
        friend class NSBaseView;
        explicit MainHandle(std::weak_ptr<void> life) : life_(std::move(life)) {}
        std::weak_ptr<void> life_;
    };

    class MainRefresh;
    // Refreshes of one view that must not run inside one another: each decides from what it
    // reads and then sets the same controls, so one that ran inside another's lock wait would
    // be undone by the outer one's older decision. Main thread only.
    class RefreshGroup {
    public:
        bool running() const { return running_; }

    private:
        friend class MainRefresh;
        bool running_ = false;
        std::deque<MainRefresh*> deferred_;
    };

    // A panel's refresh on the main thread, coalesced: while one is queued no other is; one
    // asked for while a refresh of its group runs (a wait for a controller's lock turns the
    // main run loop) runs once after it rather than inside it, so a stream of events cannot
    // nest refreshes. Without a group named, the refresh is a group of its own.
    class MainRefresh {
    public:
        explicit MainRefresh(std::function<void()> body) : body_(std::move(body)), group_(&own_) {}
        MainRefresh(RefreshGroup& group, std::function<void()> body) : body_(std::move(body)), group_(&group) {}
        // From any thread; the refresh runs only while the view is there.
        void request(const MainHandle& main);

    private:
        void run();
        std::function<void()> body_;
        RefreshGroup own_;
        RefreshGroup* group_;
        std::atomic<bool> queued_{false};
        bool deferred_ = false;  // main thread only
    };

    using kvui::View::View;
    ~NSBaseView() override;

    KVTController* kvtController() const { return _kvtController; }
    // Plain assignment: no reference is taken or given back.
    void setKvtController(KVTController* controller) { _kvtController = controller; }
    // Events of the bound controller call update: from then on.
    void registerKVTCallBack();
    // The binding steps: a controller the view made, whose first reference is the view's; or
    // a process-wide one, to which the view adds a reference of its own. Each is marked shown
    // and calls update: (unless the view hears of its events through another view).
    void bindController(KVTController* made);
    void bindSharedController(KVTController* shared, bool callBack = true);
    // The first refresh: on a worker, which holds a reference of its own (the view may go
    // first), the controller refreshes with the code; then the view's refresh runs on the
    // main thread.
    void firstRefresh(uint64_t code, MainRefresh& refresh);
    // Any thread: every code the controller passes; codes a panel does not handle are ignored.
    virtual void update(int64_t code) {}
    virtual void initializeProperty() {}

    // The view's shortcut listener (with the view as context): shortcutFunction answers true
    // for a function the panel carries out (and then clears the registry's busy flag itself
    // when its work is done), false for every other.
    void addShortcutListener();
    virtual bool shortcutFunction(int32_t function) { return false; }

    // Queues a change of views on the main queue; dropped once the view is gone. Main thread,
    // or a thread inside update:.
    void onMain(std::function<void()> task) const;
    MainHandle mainHandle() const { return MainHandle(lifetimeToken()); }

protected:
    // Unbinds, removes the listener, releases the controller; once only.
    void unbindController();

private:
    static int64_t callBack(uint64_t code, void* context, uint64_t, uint64_t);
    static bool shortcutListener(int32_t function, void* context);

    KVTController* _kvtController = nullptr;
    bool listening_ = false;
};
