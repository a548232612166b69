#pragma once
// The title bar as the detail-settings list holds it: in a window of its own, its controller
// in a plain container with mask 8319, and the list's relay of the camera object's events:
// 7, 100, 101, 102, 103, 111, 0x80000069 and 0x8000006A on the default global queue, 105, 106,
// 114, 119, 8206, 8207 and 8208 on a serial notification queue, as the main window hands them
// to the list. Each queued event is counted until it was handed over.
#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "kvcamera/KVCamera.h"
#include "kvcontrollers/KVTContainer.h"
#include "kvpanels/TitleControlsView.h"
#include "kvplatform/dispatch.h"
#include "kvplatform/mainwait.h"
#include "kvui/view.h"

class TitleHost {
public:
    static constexpr uint64_t kMask = 8319;

    explicit TitleHost(CKVCamera* camera, kvui::Rect windowFrame = {0, 0, TitleControlsView::kWidth, TitleControlsView::kHeight})
        : window_(std::make_unique<kvui::Window>(windowFrame, "title")),
          notifications_(kvp::makeSerialQueue("test.title.notifications")),
          container_(new KVTContainer(256)),
          camera_(camera) {
        view_ = new TitleControlsView();
        window_->contentView()->addSubview(view_);
        container_->AddController(view_->kvtController(), kMask, true);
        view_->initializeProperty();
        if (camera_) camera_->AddEventCallback(key(), &TitleHost::onEvent, this);
    }
    ~TitleHost() {
        if (camera_) camera_->RemoveEventCallback(key());
        drain();
        // The view goes first (its teardown unbinds while the container still holds its
        // controller), then the container.
        view_->removeFromSuperview();
        delete view_;
        container_->Release();
    }
    TitleHost(const TitleHost&) = delete;
    TitleHost& operator=(const TitleHost&) = delete;

    void drain() {
        kvp::mainSafeWait([&](kvp::Millis d) {
            std::unique_lock<std::mutex> lock(m_);
            return idle_.wait_for(lock, std::max(d, kvp::Millis(0)), [&] { return pending_ == 0; });
        });
    }

    TitleControlsView& view() { return *view_; }
    KVTCtrlTitlePain& controller() { return *view_->titleController(); }
    kvui::Window& window() { return *window_; }

private:
    uint64_t key() const { return reinterpret_cast<uintptr_t>(this); }

    static int64_t onEvent(uint64_t, int64_t code, void* context) {
        auto* self = static_cast<TitleHost*>(context);
        bool global = false;
        switch (code) {
        case 7: case 100: case 101: case 102: case 103: case 111: case 0x80000069: case 0x8000006A:
            global = true;
            break;
        case 105: case 106: case 114: case 119: case 8206: case 8207: case 8208:
            break;
        default:
            return 0;
        }
        {
            std::lock_guard<std::mutex> g(self->m_);
            ++self->pending_;
        }
        auto task = [self, code] {
            self->container_->NotifyEvent(uint64_t(code), 0);
            std::lock_guard<std::mutex> g(self->m_);
            if (--self->pending_ == 0) self->idle_.notify_all();
        };
        if (global)
            kvp::globalQueue(kvp::QueuePriority::Default).async(task);
        else
            self->notifications_->async(task);
        return 0;
    }

    std::unique_ptr<kvui::Window> window_;
    std::shared_ptr<kvp::DispatchQueue> notifications_;
    KVTContainer* container_;
    CKVCamera* camera_;
    TitleControlsView* view_ = nullptr;
    std::mutex m_;
    std::condition_variable idle_;
    int pending_ = 0;
};
