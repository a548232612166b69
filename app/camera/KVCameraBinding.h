#pragma once
// The process-wide binding of the session bundle, shared by the camera object's sources. It is
// written only while no other thread uses the bundle (binding, construction, destruction,
// unbinding) and read without a lock.
#include <atomic>
#include <map>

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

// The rows of a name-keyed table by the hash of their name; the first row of a name wins.
template <class Row>
class RowIndex {
public:
    template <class Rows>
    explicit RowIndex(const Rows& rows) {
        for (const Row& r : rows) byHash_.emplace(HashPropertyName(r.name), &r);
    }
    const Row* find(uint64_t hash) const {
        auto it = byHash_.find(hash);
        return it == byHash_.end() ? nullptr : it->second;
    }

private:
    std::map<uint64_t, const Row*> byHash_;
};

// Runs f with the lock held.
template <class Lock, class F>
auto WithLock(Lock& lock, F&& f) -> decltype(f()) {
    std::lock_guard<Lock> held(lock);
    return f();
}

}  // namespace kvcamera
