#pragma once
// Plays the main window's controller for the detail-settings list alone: it builds the list as
// the window's interface file would (the title bar wired, the view loaded, in a window of its
// own), becomes the list's delegate, runs the start and close sequences in the window's order,
// relays the camera object's events on the window's queues, and answers an opened or closed
// section by rebuilding the camera's poll list.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kvcamera/KVCamera.h"
#include "kvcamera/KVCameraPoll.h"
#include "kvpanes/SettingListViewController.h"
#include "kvpanes/SettingPaneStandIns.h"
#include "kvplatform/dispatch.h"
#include "kvplatform/mainwait.h"
#include "kvui/application.h"
#include "kvui/view.h"

class ListHost : public SettingListViewControllerDelegate {
public:
    // The camera object the window listens to; events reach the list only while relaying.
    explicit ListHost(CKVCamera* camera) : camera_(camera) {}
    ~ListHost() override {
        stopRelay();
        // The window goes first: its view tree holds the list's view.
        if (window && list && list->view() && list->view()->superview()) list->view()->detachFromSuperview();
        window.reset();
        list.reset();
    }

    // The list as the interface file makes it: created with init, the title bar wired, its
    // view loaded (which runs viewDidLoad) into a window of the given height.
    void build(double height = 900) {
        list = std::make_unique<SettingListViewController>();
        title = new TitleBarStandIn();
        list->setTitleControsView(title);
        list->loadView();
        window = std::make_unique<kvui::Window>(kvui::Rect(0, 0, SettingListViewController::kWidth, height));
        list->view()->setFrame({0, 0, SettingListViewController::kWidth, height});
        window->contentView()->addSubview(list->view());
    }

    // The window's start: delegate, poll keys, restore, stop-processing YES, then the reload
    // on the main queue.
    void start() {
        note("setSettingListVCdelegate");
        list->setSettingListVCdelegate(this);
        note("GetReferenceCameraPropKeys");
        pushPollList();
        note("restorePropertys");
        list->restorePropertys();
        note("stopProcessing YES");
        list->stopProcessing(true);
        note("reloadData");
        SettingListViewController* l = list.get();
        reloaded_ = false;
        kvui::mainAsync(l->view(), [this, l] {
            l->reloadData();
            reloaded_ = true;
        });
    }
    // Whether the start's reload has been asked for on the main queue.
    bool reloadAsked() const { return reloaded_.load(); }

    // The window's close: save, stop-processing NO, exitProc.
    void close() {
        note("savePropertys");
        list->savePropertys();
        note("stopProcessing NO");
        list->stopProcessing(false);
        note("exitProc");
        list->exitProc();
    }

    // The camera object's events go to the list on the window's queues from here on.
    void relay() {
        if (!camera_ || relaying_) return;
        relaying_ = true;
        camera_->AddEventCallback(key(), &ListHost::onEvent, this);
    }
    // No more events, and every one on its way delivered.
    void stopRelay() {
        if (!relaying_) return;
        camera_->RemoveEventCallback(key());
        relaying_ = false;
        drain();
    }
    // Hands one event to the list as the window does, on its queue for that code.
    void deliver(int64_t code) {
        queueFor(code, [this, code] { list->notifyEventUserParam(code, 0); });
    }
    // Waits, with the main run loop turning, until every event handed on has been delivered.
    bool drain(kvp::Millis timeout = kvp::Millis(30000)) {
        return kvp::mainSafeWait([this](kvp::Millis) { return inFlight_.load() == 0; }, timeout);
    }

    // The delegate: a section opened or closed. The service's copy of the condition is
    // cleared and the poll list rebuilt from the list's open sections.
    void expandSettingControl(SettingListViewController*, KVTBase* control) override {
        {
            std::lock_guard<std::mutex> g(m_);
            expanded_.push_back(control ? std::to_string(control->GetKind()) + (control->IsShowCtrl() ? "+" : "-") : "none");
        }
        if (camera_) camera_->ResetServiceCameraCondition();
        pushPollList();
    }
    void contractSettingControl(SettingListViewController*, KVTBase*) override { note("contractSettingControl"); }

    // What the window did, in order.
    std::vector<std::string> journal() {
        std::lock_guard<std::mutex> g(m_);
        return journal_;
    }
    // The controllers told to expandSettingControl since the last take: the id, with "+"
    // when its shown flag was set at the call and "-" when it was clear.
    std::vector<std::string> takeExpanded() {
        std::lock_guard<std::mutex> g(m_);
        std::vector<std::string> e;
        e.swap(expanded_);
        return e;
    }
    // The list's keys, then those of the window's other half when it has one, as the window
    // hands them to the camera object.
    DeviceKeyMap pollKeys() {
        DeviceKeyMap keys;
        list->GetReferenceCameraPropKeys(&keys);
        if (otherHalf) otherHalf->GetReferenceCameraPropKeys(keys);
        return keys;
    }
    // The camera operation half's controller, whose names the window polls as well (not held).
    KVTBase* otherHalf = nullptr;

    std::unique_ptr<SettingListViewController> list;
    TitleBarStandIn* title = nullptr;  // in the list's view
    std::unique_ptr<kvui::Window> window;

private:
    uint64_t key() const { return reinterpret_cast<uintptr_t>(this); }
    void note(const std::string& what) {
        std::lock_guard<std::mutex> g(m_);
        journal_.push_back(what);
    }
    void pushPollList() {
        if (camera_) camera_->SetDeviceKeyMap(pollKeys());
    }

    // Codes of the serial notification queue; the camera operation window's alone (3) never
    // reaches the list; the rest go on a global queue.
    static bool serial(int64_t code) {
        switch (code) {
        case 105: case 106: case 108: case 114: case 115: case 116: case 118: case 8206: case 8207: case 8208:
        case 0x80000005: case 0x80000069: case 0x8000006A:
            return true;
        default:
            return false;
        }
    }
    void queueFor(int64_t code, std::function<void()> work) {
        if (code == 3) return;
        inFlight_.fetch_add(1);
        auto task = [this, work = std::move(work)] {
            work();
            inFlight_.fetch_sub(1);
        };
        if (serial(code))
            notifyQueue_->async(std::move(task));
        else
            kvp::globalQueue().async(std::move(task));
    }
    static int64_t onEvent(uint64_t, int64_t event, void* context) {
        static_cast<ListHost*>(context)->deliver(event);
        return 0;
    }

    CKVCamera* camera_;
    bool relaying_ = false;
    std::shared_ptr<kvp::DispatchQueue> notifyQueue_ = kvp::makeSerialQueue("test.list.notify");
    std::atomic<int> inFlight_{0};
    std::atomic<bool> reloaded_{false};
    std::mutex m_;
    std::vector<std::string> journal_;
    std::vector<std::string> expanded_;
};
