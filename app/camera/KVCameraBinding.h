#pragma once
// The process-wide binding of the session bundle, shared by the camera object's sources. It is
// written only while no other thread uses the bundle (binding, construction, destruction,
// unbinding) and read without a lock.
#include <atomic>

#include "korvlr/KorvLR_IF.h"
#include "kvcamera/KVCamera.h"
#include "kvos/winos.h"

namespace kvcamera {

// The ten exports, bound together or not at all.
struct Entries {
    PFN_SetModulePath SetModulePath = nullptr;
    PFN_ReceiveNotification ReceiveNotification = nullptr;
    PFN_Init Init = nullptr;
    PFN_Exit Exit = nullptr;
    PFN_ReadImage ReadImage = nullptr;
    PFN_GetCameraCondition GetCameraCondition = nullptr;
    PFN_Shoot Shoot = nullptr;
    PFN_IsCameraConnect IsCameraConnect = nullptr;
    PFN_GetDeviceInfo GetDeviceInfo = nullptr;
    PFN_CreateIF CreateIF = nullptr;
};

struct Binding {
    HMODULE bundle = nullptr;
    Entries fn;
    void* hKorvLR = nullptr;              // the session handle
    IKorvLR_QSDKAPI* pQSDKAPI = nullptr;  // the shared SDK interface
    std::atomic<CKVCamera*> pInstance{nullptr};
};

Binding& binding();

// The shared SDK interface of the open session, or null.
inline IKorvLR_QSDKAPI* sdk() { return binding().pQSDKAPI; }

// Runs f with the lock held.
template <class F>
auto WithLock(KorvLRCriticalSection& lock, F&& f) -> decltype(f()) {
    struct Leave {
        KorvLRCriticalSection& held;
        ~Leave() { held.LeaveCriticalSection(); }
    };
    lock.EnterCriticalSection();
    Leave leave{lock};
    return f();
}

}  // namespace kvcamera
