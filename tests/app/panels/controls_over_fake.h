#pragma once
// The camera controls panel in the camera operation half over the fake session bundle, with
// the real controllers and the recording live view: the models the cases open, and the
// fixture that opens a session per row, sets the camera's state and refreshes.
#include <gtest/gtest.h>

#include <QApplication>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "controller_over_fake.h"
#include "kvcontrollers/KVTCtrlCamera.h"
#include "kvcontrollers/KVTEventCodes.h"
#include "kvmodel/KVCameraDependentModels.h"
#include "kvshortcuts/ShortcutKeyManager.h"
#include "panel_host.h"
#include "panels_fixture.h"

using kvui::Size;
using namespace panelstest;

namespace controlsfake {

// With priority switching (the road's models), without it, and each with what a row needs.
inline const kvmodel::ModelClass kSwitching = {.className = "ControlsSwitching",
                                        .base = &CKVCameraDependentVela4::kClass,
                                        .wholeWord = MODELCAP_PRIORITY_MODE | MODELCAP_MODE};
inline const kvmodel::ModelClass kSwitchingWBLock = {.className = "ControlsSwitchingWBLock",
                                              .base = &CKVCameraDependentVela4::kClass,
                                              .wholeWord = MODELCAP_PRIORITY_MODE | MODELCAP_MODE | MODELCAP_WB_LOCK};
inline const kvmodel::ModelClass kFixed = {.className = "ControlsFixed",
                                    .base = &CKVCameraDependentVela4::kClass,
                                    .wholeWord = MODELCAP_MODE};
inline const kvmodel::ModelClass kExtended = {.className = "ControlsExtended",
                                       .base = &CKVCameraDependentVela4::kClass,
                                       .wholeWord = MODELCAP_PRIORITY_MODE | MODELCAP_MODE | MODELCAP_RELEASE_EX};
inline const kvmodel::ModelClass kLimiter = {.className = "ControlsLimiter",
                                      .base = &CKVCameraDependentVela4::kClass,
                                      .wholeWord = MODELCAP_PRIORITY_MODE | MODELCAP_MODE | MODELCAP_FOCUS_LIMITER};

inline constexpr int64_t kCameraPriority = 1, kComputerPriority = 2;

// The dial positions, each true at its command position.
struct Dials {
    bool shutterSpeed = true, exposureBias = true, sensitivity = true, aperture = true;
};

// One camera object and one half for the case; each row opens a session of its own.
class ControlsOverFake : public ControllerOverFake {
protected:
    void SetUp() override {
        ControllerOverFake::SetUp();
        ASSERT_NO_FATAL_FAILURE(start());
        watchEvents();
        host = PanelHost::opened({1100 + 20, 740}, camera.get());
        settle();
    }
    void TearDown() override {
        owner.m_bMovieMode = 0;
        host.reset();
        ControllerOverFake::TearDown();
    }
    void openOn(const kvmodel::ModelClass& model, const char* product = "ZRM9A") {
        if (camera->IsConnected()) {
            ASSERT_NO_FATAL_FAILURE(close());
            settle();
        }
        useModel(model);
        // The camera object keeps the extended release only where the bundle lists its codes.
        if (model.wholeWord.value_or(0) & MODELCAP_RELEASE_EX) fake->SetList("KLR_CapReleaseEx", {3, 16});
        ASSERT_NO_FATAL_FAILURE(open(product));
        settle();
    }
    // The camera's state for a row: AE mode, priority, dials, release status.
    void cameraIs(long aeMode, int64_t priority, Dials d = {}, int64_t releaseStatus = 0) {
        fake->SetValues("KLR_GetAEMode", {aeMode});
        fake->SetValues("IKorvLR::GetAppCameraPriorityMode", {priority});
        fake->SetPropValues(0x216e, {d.shutterSpeed, d.exposureBias, d.sensitivity, d.aperture});
        fake->SetValues("KLR_GetReleaseStatus", {releaseStatus});
    }
    // The half's poll into the snapshot, then the refresh the service raises.
    void refresh() {
        DeviceKeyMap keys;
        half().GetReferenceCameraPropKeys(keys);
        pollKeys(keys);
        camera->NotifyEvent(101);
        settle();
    }
    // The controller's enable (as after a camera operation ended), then a refresh.
    void enabled(bool on = true) {
        if (on)
            controls()->EnableControl();
        else
            controls()->DisableControl();
        settle();
        refresh();
    }
    // Bulb set on the camera's shutter speed, in the condition record the poll reads.
    void bulb(bool on) {
        std::snprintf(base.cameraName, sizeof base.cameraName, "KORVALUX ZRM9A");
        std::snprintf(base.apertureText, sizeof base.apertureText, "5.6");  // an empty one means no record
        base.shutterSpeedExtension = on ? 1 : 0;
        fake->SetBaseCondition(base);
    }
    void settle() {
        host->drain();
        turn();
        stepped.clock->advance(1);
        turn(5);
    }
    CameraOperationController& half() { return host->half(); }
    CameraControlsView& panel() { return *half().cameraControlsView(); }
    KVTCtrlCamera* controls() { return panel().cameraController(); }

    SteppedKitClock stepped;
    std::unique_ptr<PanelHost> host;
    _CAMERA_CONDITION base{};
};

}  // namespace controlsfake

using namespace controlsfake;
