#pragma once
// Hands the camera object's events to a controller container on a serial dispatch queue of its
// own, as a window controller relays them: the listener only queues, the container routes on
// the queue. The relay keeps a reference on the container while it lives, and each queued event
// one more until it has been routed.
#include <atomic>
#include <memory>
#include <string>

#include "kvcamera/KVCamera.h"
#include "kvcontrollers/KVTContainer.h"
#include "kvplatform/dispatch.h"

class EventRelay {
public:
    EventRelay(CKVCamera& camera, KVTContainer* container, const std::string& label = "test.relay")
        : camera_(camera), container_(container), queue_(kvp::makeSerialQueue(label)) {
        container_->AddRef();
        camera_.AddEventCallback(key(), &EventRelay::onEvent, this);
    }
    // Stop the relay while the camera object still lives and no event is being delivered, as a
    // window controller does before it goes: the listener goes, then what was queued is routed.
    ~EventRelay() {
        camera_.RemoveEventCallback(key());
        drain();
        container_->Release();
    }
    EventRelay(const EventRelay&) = delete;
    EventRelay& operator=(const EventRelay&) = delete;

    // Waits until every event queued so far has been routed.
    void drain() {
        queue_->sync([] {});
    }
    int relayed() const { return relayed_.load(); }

private:
    uint64_t key() const { return reinterpret_cast<uintptr_t>(this); }

    static int64_t onEvent(uint64_t, int64_t event, void* context) {
        auto* self = static_cast<EventRelay*>(context);
        KVTContainer* container = self->container_;
        container->AddRef();
        self->relayed_.fetch_add(1);
        self->queue_->async([container, event] {
            container->NotifyEvent(static_cast<uint64_t>(event), 0);
            container->Release();
        });
        return 0;
    }

    CKVCamera& camera_;
    KVTContainer* const container_;
    std::shared_ptr<kvp::DispatchQueue> queue_;
    std::atomic<int> relayed_{0};
};
