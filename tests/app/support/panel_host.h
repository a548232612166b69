#pragma once
// The main window as the camera operation half meets it, until the control-panel window
// comes: a kit window showing the half, the camera object's listener that relays each event
// on the queue the main window uses, and the window's start, resize and close sequences.
//
// Relay: 3 on the default global queue, to this half only; 7, 100, 101, 102 (with the camera
// object's current image, referenced while the call runs), 103 and 111 on the default global
// queue; 105, 106, 108, 114, 115, 116, 118, 8206, 8207, 8208, 0x80000005, 0x80000069 and
// 0x8000006A on the window's serial notification queue; 119 goes to the detail list alone and
// every other code to nobody. Each queued event is counted until it was handed over, so the
// close can wait for them before the half goes.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "kvcamera/CameraData.h"
#include "kvcamera/KVCamera.h"
#include "kvmodel/DevicePropMap.h"
#include "kvpanels/CameraOperationController.h"
#include "kvplatform/dispatch.h"
#include "kvplatform/mainwait.h"
#include "kvui/view.h"

class PanelHost {
public:
    // Where the half sits in the window: 20 points in, as wide as the window less 20.
    static constexpr double kInset = 20;

    explicit PanelHost(kvui::Size windowSize = {1100, 760})
        : window_(std::make_unique<kvui::Window>(kvui::Rect(0, 0, windowSize.width, windowSize.height),
                                                 "camera operation")),
          notifications_(kvp::makeSerialQueue("test.panels.notifications")) {
        window_->contentView()->setWantsLayer(true);
        window_->contentView()->setLayerBackgroundColor(kvui::Color::rgb(44, 44, 44));
        half_ = std::make_unique<CameraOperationController>();
        half_->loadView();
        half_->view()->setFrameOrigin({kInset, 0});
        window_->contentView()->addSubview(half_->view());
    }
    ~PanelHost() { close(); }
    PanelHost(const PanelHost&) = delete;
    PanelHost& operator=(const PanelHost&) = delete;

    // The camera object's events reach the half from now on.
    void listen(CKVCamera* camera) {
        if (camera_ || !camera) return;
        camera_ = camera;
        camera_->AddEventCallback(key(), &PanelHost::onEvent, this);
    }

    // The window's start: the poll list from the half, its saved sections, processing on, the
    // live image shown.
    void start() {
        if (CKVCamera* camera = camera_ ? camera_ : CKVCamera::GetInstance()) {
            DeviceKeyMap keys;
            half_->GetReferenceCameraPropKeys(keys);
            camera->SetDeviceKeyMap(keys);
        }
        half_->restorePropertys();
        half_->stopProcessing(true);
        half_->hideLiveView(false);
    }

    // The window's resize: its content is windowSize, the half as wide less 20; the live view's
    // rotation laid out again at the end.
    void resize(kvui::Size windowSize) {
        window_->setFrameDisplay(kvui::Rect(window_->frame().origin, windowSize), false);
        const kvui::Size half = halfSize();
        half_->setScreenControlPane(half);
        for (int i = 0; i < 3; ++i) {
            half_->setShootControlPane(half);
            half_->setScreenDisplayPane(half);
        }
        // As the main window ends its layout.
        half_->restoreRotation();
    }
    // The window as the main window opens it: listening to camera (if any), started, and
    // sized to windowSize.
    static std::unique_ptr<PanelHost> opened(kvui::Size windowSize, CKVCamera* camera = nullptr) {
        auto host = std::make_unique<PanelHost>(windowSize);
        host->listen(camera);
        host->start();
        host->resize(windowSize);
        return host;
    }
    kvui::Size halfSize() const {
        const kvui::Size content = window_->contentView()->frame().size;
        return {content.width - 20, content.height};
    }

    // The window's close: mouse tools off, the sections saved, processing off; then the relay
    // stops (its queued events handed over) and the half is freed while the camera goes on.
    void close() {
        if (!half_) return;
        half_->clearZoomAndHandTool();
        half_->savePropertys();
        half_->stopProcessing(false);
        if (camera_) camera_->RemoveEventCallback(key());
        drain();
        half_.reset();
    }

    // Waits until every event relayed so far was handed to the half.
    void drain() {
        kvp::mainSafeWait([&](kvp::Millis d) {
            std::unique_lock<std::mutex> lock(m_);
            return idle_.wait_for(lock, std::max(d, kvp::Millis(0)), [&] { return pending_ == 0; });
        });
    }

    CameraOperationController& half() { return *half_; }
    bool open() const { return half_ != nullptr; }
    kvui::Window& window() { return *window_; }
    int relayed() const { return relayed_.load(); }
    // Relayed and not yet handed over.
    int pending() {
        std::lock_guard<std::mutex> g(m_);
        return pending_;
    }

private:
    enum class Road { None, Global, Notifications };
    static Road roadOf(int64_t code) {
        switch (code) {
        case 3: case 7: case 100: case 101: case 102: case 103: case 111:
            return Road::Global;
        case 105: case 106: case 108: case 114: case 115: case 116: case 118: case 8206: case 8207: case 8208:
        case 0x80000005: case 0x80000069: case 0x8000006A:
            return Road::Notifications;
        default:
            return Road::None;
        }
    }

    uint64_t key() const { return reinterpret_cast<uintptr_t>(this); }

    static int64_t onEvent(uint64_t, int64_t code, void* context) {
        auto* self = static_cast<PanelHost*>(context);
        const Road road = roadOf(code);
        if (road == Road::None) return 0;
        // The service holds its current image while it delivers 102.
        CCameraData* image = nullptr;
        if (code == 102 && self->camera_) {
            image = self->camera_->GetCurrentImage();
            if (image) image->AddRef();
        }
        {
            std::lock_guard<std::mutex> g(self->m_);
            ++self->pending_;
        }
        self->relayed_.fetch_add(1);
        auto task = [self, code, image] {
            self->half_->notifyEventUserParam(code, image);
            if (image) image->Release();
            std::lock_guard<std::mutex> g(self->m_);
            if (--self->pending_ == 0) self->idle_.notify_all();
        };
        if (road == Road::Global)
            kvp::globalQueue(kvp::QueuePriority::Default).async(task);
        else
            self->notifications_->async(task);
        return 0;
    }

    std::unique_ptr<kvui::Window> window_;
    std::unique_ptr<CameraOperationController> half_;
    std::shared_ptr<kvp::DispatchQueue> notifications_;
    CKVCamera* camera_ = nullptr;
    std::mutex m_;
    std::condition_variable idle_;
    int pending_ = 0;
    std::atomic<int> relayed_{0};
};
