#pragma once
// Controllers over the whole road on loopback: the camera object of camera_over_sim.h, its
// events handed to the controllers through a container on a serial queue, as a window relays
// them.
#include <atomic>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "camera_over_sim.h"
#include "event_relay.h"
#include "held.h"
#include "kvcontrollers/KVTContainer.h"
#include "kvcontrollers/KVTController.h"

// A controller that only notes that the session has opened (100 routed to it).
class OpenedProbe : public KVTController {
public:
    OpenedProbe() : KVTController(KVT_KIND_SHOOTING_SETTINGS) {}
    void NotifyEvent(uint64_t code, uint64_t) override {
        if (code == 100) opened.store(true);
    }
    std::atomic<bool> opened{false};
};

class ControllersOverSim : public CameraOverSim {
protected:
    // The camera object's events go to these controllers through one container on a serial
    // queue, as a window relays them; the fixture releases them at the end.
    void relayTo(std::initializer_list<KVTBase*> controllers) {
        container = new KVTContainerCameraOperation();
        for (KVTBase* c : controllers) {
            container->AddController(c, 0x7F, true);
            relayed.push_back(c);
        }
        relay = std::make_unique<EventRelay>(*camera, container);
    }
    // The relay to a probe, then until the session has opened.
    void relayUntilOpened() {
        probe = new OpenedProbe();
        relayTo({probe});
        ASSERT_TRUE(pumpUntil([&] { return probe->opened.load(); }, 60000));
    }

    void TearDown() override {
        relay.reset();
        for (KVTBase* c : relayed) c->RegisterCallBack(nullptr, nullptr);
        if (container) container->Release();
        for (KVTBase* c : relayed) c->Release();
        CameraOverSim::TearDown();
    }

    // The names polled once, then the controller refreshed.
    void pollInto(KVTBase* c, const std::vector<std::string>& names) {
        ASSERT_NO_FATAL_FAILURE(poll(names));
        c->NotifyEvent(101, 0);
    }
    // A complete poll of the container's names, then 101 through the relay.
    bool refresh() {
        DeviceKeyMap list;
        container->GetReferenceCameraPropKeys(list);
        camera->SetDeviceKeyMap(list);
        KVCAMERA_CONDITION c{};
        for (int i = 0; i < 40; ++i) {
            if (camera->GetCameraCondition(c, false, true) == 0) {
                camera->NotifyEvent(101);
                relay->drain();
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        return false;
    }

    KVTContainerCameraOperation* container = nullptr;
    OpenedProbe* probe = nullptr;
    std::unique_ptr<EventRelay> relay;

private:
    std::vector<KVTBase*> relayed;
};
