#include "TetherCamera.h"

#include "korvlr/KorvLR_IF.h"
#include "kvcamera/KVCamera.h"
#include "kvos/korvlr_util.h"

namespace {

constexpr long kApiThroughImageZoom = 0x3328;

// One reference of a session interface for the length of a call.
template <class I>
class Interface {
public:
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

int64_t release(CKVCamera& camera, int64_t mode, int64_t* status, bool extended) {
    Interface<IKorvLR> s(camera, KORVLR_IF_SESSION);
    if (!s) return -1;
    long second = 0;
    const int64_t r = extended ? s->AppReleaseEX(long(mode), &second) : s->AppRelease(long(mode), &second);
    if (status) *status = r;
    return r;
}

}  // namespace

namespace TetherCamera {

int64_t Shoot(CKVCamera& camera, int64_t releaseMode, int64_t* status, bool, bool, uint64_t, bool) {
    return release(camera, releaseMode, status, false);
}

int64_t ShootEx(CKVCamera& camera, int64_t releaseMode, int64_t* status, bool, bool, uint64_t, bool) {
    return release(camera, releaseMode, status, true);
}

int64_t StopLiveView(CKVCamera& camera, uint64_t) {
    Interface<IKorvLR> s(camera, KORVLR_IF_SESSION);
    return s ? s->SetAppStopLiveView() : -1;
}

int64_t GetThroughImageZoom(CKVCamera& camera, int64_t* value) {
    if (!value) return -1;
    Interface<IKorvLR_QSDKAPI> q(camera, KORVLR_IF_QSDKAPI);
    if (!q) return -1;
    long v = long(*value);
    const int64_t r = q->KLR_GetProp(kApiThroughImageZoom, 1, &v);
    if (r == 0) *value = v;
    return r;
}

int64_t ChangeLiveViewZoom(CKVCamera& camera, int64_t zoom, bool, bool, uint64_t) {
    Interface<IKorvLR> s(camera, KORVLR_IF_SESSION);
    if (!s) return -1;
    return s->SetThroughImageZoom(long(zoom)) == 0 ? 0 : -1;
}

int64_t RestoreAFSettings(CKVCamera&, bool) {
    // The camera object keeps no saved focus setting of its own yet: nothing to write back.
    return 0;
}

int64_t KLR_GetMode(CKVCamera& camera, long* value) {
    Interface<IKorvLR_QSDKAPI> q(camera, KORVLR_IF_QSDKAPI);
    return q && value ? q->KLR_GetMode(value) : -1;
}

int64_t KLR_GetDriveMode(CKVCamera& camera, long* value) {
    Interface<IKorvLR_QSDKAPI> q(camera, KORVLR_IF_QSDKAPI);
    return q && value ? q->KLR_GetDriveMode(value) : -1;
}

}  // namespace TetherCamera
