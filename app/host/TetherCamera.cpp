/*
 * Forwards three camera reads to a session interface. Interface gets its reference in the
 * constructor and releases it in the destructor, so each return path gives it back. A missing
 * interface or a null output pointer gives -1 without a call to the camera.
 */
#include "TetherCamera.h"

#include "korvlr/KorvLR_IF.h"
#include "kvcamera/KVCamera.h"
#include "kvos/korvlr_util.h"

namespace {

// One reference of a session interface for the length of a call.
template <class I>
class Interface {
public:
    // If CreateIF leaves p_ null, the bool test fails and the destructor has nothing to release.
    Interface(CKVCamera& camera, uint64_t type) { camera.CreateIF(type, reinterpret_cast<void**>(&p_)); }
    ~Interface() {
        if (p_) p_->release();
    }
    Interface(const Interface&) = delete;
    Interface& operator=(const Interface&) = delete;
    I* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    I* p_ = nullptr;
};

}  // namespace

namespace TetherCamera {

int64_t KLR_GetMode(CKVCamera& camera, long* value) {
    Interface<IKorvLR_QSDKAPI> q(camera, KORVLR_IF_QSDKAPI);
    return q && value ? q->KLR_GetMode(value) : -1;
}

int64_t KLR_GetDriveMode(CKVCamera& camera, long* value) {
    Interface<IKorvLR_QSDKAPI> q(camera, KORVLR_IF_QSDKAPI);
    return q && value ? q->KLR_GetDriveMode(value) : -1;
}

int64_t KLR_GetBufferCapacity(CKVCamera& camera, long* shootFrames, long* blankFrames) {
    Interface<IKorvLR_QSDKAPI> q(camera, KORVLR_IF_QSDKAPI);
    return q && shootFrames && blankFrames ? q->KLR_GetBufferCapacity(shootFrames, blankFrames) : -1;
}

}  // namespace TetherCamera
