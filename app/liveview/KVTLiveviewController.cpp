// The live view's controller: its life and registration, the frame and captured-image slots,
// live-view start and stop, focus-area setting mode, and the event handler with its fan-out.
#include "kvliveview/KVTLiveviewController.h"

#include <cmath>
#include <cstring>

#include "kvcamera/KVCameraClock.h"
#include "kvcamera/KVCameraPoll.h"
#include "kvcamera/KVTLogCaught.h"
#include "kvcontrollers/KVTCtrlCamera.h"
#include "kvcontrollers/KVTCtrlFinderGridLiveview.h"
#include "kvcontrollers/KVTCtrlFocusSetting.h"
#include "kvcontrollers/KVTCtrlLiveViewSwitchAndZoom.h"
#include "kvcontrollers/KVTCtrlLiveviewNav.h"
#include "kvcontrollers/KVTCtrlOverlaySetting.h"
#include "kvcontrollers/KVTSessionIF.h"
#include "kvos/korvlr_util.h"
#include "qsdk/QSDK.h"

namespace {

// A raw pointer that owns nothing: Register sets it, GetInstance reads it from any thread without
// a lock, and the destructor clears it. Being atomic makes the pointer itself consistent but does
// not keep the object alive for whoever has read it.
std::atomic<KVTLiveviewController*> g_instance{nullptr};

int64_t nowMicros() { return CKVCamera::GetClock().NowMicros(); }

}  // namespace

KVTLiveviewController::KVTLiveviewController() : KVTController(KVT_KIND_LIVEVIEW) {}

KVTLiveviewController::~KVTLiveviewController() {
    // No caller finds it any more before its members go.
    KVTLiveviewController* self = this;
    // The exchange succeeds only while this object is still the registered one, so destroying an
    // old controller leaves a newer registration in place. A failed exchange overwrites its first
    // argument with the current pointer, which is why it works on a local copy of this.
    if (g_instance.compare_exchange_strong(self, nullptr)) KVTCtrlLiveview::Register(nullptr);
    SetLink(kOverlaySetting, nullptr);
    // Gives back the reference that StoreReceivedImage took on the captured image.
    ClearReceivedImage();
}

KVTLiveviewController* KVTLiveviewController::GetInstance() { return g_instance.load(); }

// The live view is known in two places, here and in KVTCtrlLiveview. Both have to be changed
// together, or the two would hand out different objects.
void KVTLiveviewController::Register(KVTLiveviewController* liveview) {
    g_instance.store(liveview);
    KVTCtrlLiveview::Register(liveview);
}

bool KVTLiveviewController::IsCameraConnected() {
    CKVCamera* camera = Camera();
    try {
        return camera && camera->IsConnected();
    } catch (...) {
        // A camera object that throws is logged and counts as not connected, so callers never have
        // to catch.
        KVTLogCaught("KVTLiveviewController::IsCameraConnected");
        return false;
    }
}

bool KVTLiveviewController::IsPell1() {
    CKVCamera* camera = Camera();
    return camera && camera->IsPell1();
}

// ---------------------------------------------------------------- the frame's controller

void KVTLiveviewController::EnableControl() {
    // The base class changes its state first, so whoever is called back already finds the control
    // enabled. DisableControl keeps the same order.
    KVTController::EnableControl();
    CallBack(KVT_EVENTTYPE_CONTROL_ENABLE);
}

void KVTLiveviewController::DisableControl() {
    KVTController::DisableControl();
    CallBack(KVT_EVENTTYPE_CONTROL_DISABLE);
}

void KVTLiveviewController::GetReferenceCameraPropKeys(DeviceKeyMap& pollList) {
    for (const char* name : {"LiveViewImageSize", "ImageSize", "NumberFocusPoint", "FocusArea", "AFMode", "Zoom",
                             "ViveAngleRatio", "ZoomAFAreaRange", "CropAreaFrameInfo"})
        pollList.AddKey(name, false);
}

void KVTLiveviewController::RegisterProperties() {
    KVTBase::RegisterProperties();
    // What is registered is the address of the plain saved copies, not of the atomics asspectX and
    // asspectY that the rest of the class uses. SaveProperty and RestoreProperty therefore have to
    // copy between the two.
    AddProperty(KVT_PROP_DATA, "asspectX", &savedAspectX_, 4, 0);
    AddProperty(KVT_PROP_DATA, "asspectY", &savedAspectY_, 4, 0);
}

void KVTLiveviewController::RestoreProperty() {
    // The current ratio goes into the saved copies first, so a value that the base class does not
    // restore keeps what is in use now.
    savedAspectX_ = asspectX.load();
    savedAspectY_ = asspectY.load();
    KVTBase::RestoreProperty();
    const float x = savedAspectX_, y = savedAspectY_;
    // Written as a negated test so that NaN, infinity, zero and negative numbers all fail it. One
    // bad side replaces both: 16 and 0 become 4 and 3, because half a saved ratio joined to half a
    // default would describe no real picture.
    if (!(std::isfinite(x) && std::isfinite(y) && x > 0 && y > 0)) {
        asspectX = 4.0f;
        asspectY = 3.0f;
    } else {
        asspectX = x;
        asspectY = y;
    }
}

void KVTLiveviewController::SaveProperty() {
    // Has to come before the base class call, which works on the registered copies and would
    // otherwise store the ratio of the last save or restore.
    savedAspectX_ = asspectX.load();
    savedAspectY_ = asspectY.load();
    KVTBase::SaveProperty();
}

// ---------------------------------------------------------------- links

void KVTLiveviewController::PostTo(Link link, uint64_t code) {
    // An empty link drops the event silently, so callers need not check whether that controller
    // exists. The reference stays in scope for the whole call.
    if (Ref r = GetLink(link)) r.get()->NotifyEvent(code, 0);
}

bool KVTLiveviewController::HistogramShown() {
    Ref r = GetLink(kHistogram);
    return r && r.get()->IsShowCtrl();
}

// Tells what the navigator is displaying, while IsLiveViewActive asks the session whether live
// view runs. The two can differ, so choose the one that fits the question; without a navigator the
// answer is no.
bool KVTLiveviewController::IsLiveViewShown() {
    Ref r = GetLink(kNavigator);
    return r && Linked<KVTCtrlLiveviewNav>(r)->IsLiveMode();
}

void KVTLiveviewController::StartOverlayHandTool() {
    // The flag changes before the event is posted, so a receiver that reads it sees the new state.
    m_bOverlayHandTool = true;
    Post(KVT_EVENTTYPE_OVERLAY_HANDTOOL_ON);
}

void KVTLiveviewController::EndOverlayHandTool() {
    m_bOverlayHandTool = false;
    Post(KVT_EVENTTYPE_OVERLAY_HANDTOOL_OFF);
}

void KVTLiveviewController::NotifyWhiteBlackWarnOn() {
    Post(KVT_EVENTTYPE_WHITEBLACKWARN_ON);
    if (HistogramShown()) PostTo(kHistogram, KVT_EVENTTYPE_WHITEBLACKWARN_ON);
}

void KVTLiveviewController::NotifyWhiteBlackWarnOff() {
    Post(KVT_EVENTTYPE_WHITEBLACKWARN_OFF);
    if (HistogramShown()) PostTo(kHistogram, KVT_EVENTTYPE_WHITEBLACKWARN_OFF);
}

void KVTLiveviewController::NotifyOverlayMoved() { PostTo(kOverlaySetting, KVT_EVENTTYPE_OVERLAY_MOVE); }
void KVTLiveviewController::NotifyNavigationMoved() { PostTo(kNavigator, KVT_EVENTTYPE_LIVEVIEWNAV_MOVE); }
void KVTLiveviewController::NotifyNavigatorRotate() { PostTo(kNavigator, KVT_EVENTTYPE_LIVEVIEWNAV_ROTATE); }

void KVTLiveviewController::NotifyShootingStart() {
    if (CKVCamera* camera = Camera()) camera->NotifyEvent(KVT_EVENTTYPE_SHOOT_START);
}

void KVTLiveviewController::NotifyShootingEnd() {
    if (CKVCamera* camera = Camera()) camera->NotifyEvent(KVT_EVENTTYPE_SHOOT_END);
}

void KVTLiveviewController::UpdateNavigatorFrame() {
    if (Ref r = GetLink(kNavigator)) Linked<KVTCtrlLiveviewNav>(r)->UpdateNavFrame();
}

// ---------------------------------------------------------------- small operations

void KVTLiveviewController::SetValidateAFRect(float x, float y, float width, float height) {
    // m_csGeometry guards all of m_geometry. The rectangle is replaced as a whole under it, so a
    // reader on another thread never gets the new x with the old width.
    std::lock_guard<std::mutex> g(m_csGeometry);
    m_geometry.validateAFRect = {x, y, width, height};
}

KVTViewRect KVTLiveviewController::GetValidateAFRect() {
    std::lock_guard<std::mutex> g(m_csGeometry);
    return m_geometry.validateAFRect;
}

void KVTLiveviewController::SetMovablePointRange(int32_t x, int32_t y) {
    std::lock_guard<std::mutex> g(m_csGeometry);
    m_geometry.movableX = x;
    m_geometry.movableY = y;
}

void KVTLiveviewController::SetPointerPos(const KVTPointerPos& pos) {
    std::lock_guard<std::mutex> g(m_csGeometry);
    m_geometry.pointerPos = pos;
}

KVTPointerPos KVTLiveviewController::GetPointerPos() {
    std::lock_guard<std::mutex> g(m_csGeometry);
    return m_geometry.pointerPos;
}

void KVTLiveviewController::SetAFFrameRect(const KVTViewRect& rect) {
    std::lock_guard<std::mutex> g(m_csGeometry);
    m_geometry.afFrameRect = rect;
}

KVTViewRect KVTLiveviewController::GetAFFrameRect() {
    std::lock_guard<std::mutex> g(m_csGeometry);
    return m_geometry.afFrameRect;
}

KVTVisibleRect KVTLiveviewController::GetVisibleRect() {
    std::lock_guard<std::mutex> g(m_csGeometry);
    return m_geometry.visibleRect;
}

void KVTLiveviewController::GetLiveImageSize(double* width, double* height) {
    std::lock_guard<std::mutex> g(m_csGeometry);
    if (width) *width = m_geometry.liveImageWidth;
    if (height) *height = m_geometry.liveImageHeight;
}

// The vertical position comes first here, the reverse of the x, y order used by the setters above.
// Either pointer may be null when only one value is wanted.
void KVTLiveviewController::GetViewPosition(double* vertical, double* horizontal) {
    std::lock_guard<std::mutex> g(m_csGeometry);
    if (vertical) *vertical = m_geometry.viewPosY;
    if (horizontal) *horizontal = m_geometry.viewPosX;
}

bool KVTLiveviewController::IsSavedAFMode(int64_t value) {
    CKVCamera* camera = Camera();
    // Compares with the setting kept in the camera object. Without a camera nothing matches,
    // whatever value is asked for.
    return camera && camera->GetSavedFocusSetting().afMode == value;
}

bool KVTLiveviewController::IsSavedFocusArea(const _FOCUS_AREA& area) {
    CKVCamera* camera = Camera();
    if (!camera) return false;
    // The area is taken out once, so the three comparisons below all look at the same saved
    // setting.
    const _FOCUS_AREA saved = camera->GetSavedFocusSetting().focusArea;
    return saved.lX == area.lX && saved.lY == area.lY && saved.lSize == area.lSize;
}

// ---------------------------------------------------------------- the captured image

void KVTLiveviewController::ClearReceivedImage() {
    CCameraData* old = nullptr;
    {
        std::lock_guard<std::mutex> g(m_imageLock);
        // Only the swap happens under the lock. The release comes after it, since it may free the
        // whole image and readers of the slot should not wait for that.
        old = std::exchange(m_pReceivedImage, nullptr);
    }
    if (old) old->Release();
}

// Puts a new captured image in the slot and drops the one before. An image that is null, has no
// data or has size 0 empties the slot and gives false, on which Handle ends the event without
// telling anyone.
bool KVTLiveviewController::StoreReceivedImage(CCameraData* image) {
    const bool valid = image && image->GetData() && image->GetSize() != 0;
    // The reference is taken before the swap, so the slot never points at an image it does not
    // hold. It also covers the same image arriving twice: the count goes up by one here and down
    // by one below, and never reaches zero in between.
    if (valid) image->AddRef();
    CCameraData* old = nullptr;
    {
        std::lock_guard<std::mutex> g(m_imageLock);
        old = std::exchange(m_pReceivedImage, valid ? image : nullptr);
        if (valid) {
            const int32_t o = image->m_nOrientation;
            // An orientation the producer never gives counts as upright.
            m_imageOrientation = o >= 0 && o <= 3 ? o : 0;
        }
    }
    if (old) old->Release();
    return valid;
}

// With copy set, the caller gets its own buffer and must hand it to FreeImageCopy. Without it, the
// pointer leads into the held image and is good only as long as the slot keeps that image, which
// the next capture or a clear ends. An empty slot gives null and size 0.
uint8_t* KVTLiveviewController::CopyReceivedImage(uint64_t* size, bool copy) {
    std::lock_guard<std::mutex> g(m_imageLock);
    if (!m_pReceivedImage) {
        if (size) *size = 0;
        return nullptr;
    }
    const uint64_t n = m_pReceivedImage->GetSize();
    if (size) *size = n;
    if (!copy) return m_pReceivedImage->GetData();
    auto* bytes = new uint8_t[n];
    std::memcpy(bytes, m_pReceivedImage->GetData(), n);
    return bytes;
}

// Has to be delete[] to match the new[] in CopyReceivedImage. Null is allowed, but a pointer
// obtained without copying belongs to the image and must not come here.
void KVTLiveviewController::FreeImageCopy(uint8_t* buffer) { delete[] buffer; }

uint64_t KVTLiveviewController::GetReceivedImageSize() {
    std::lock_guard<std::mutex> g(m_imageLock);
    return m_pReceivedImage ? m_pReceivedImage->GetSize() : 0;
}

// Reads the orientation from the image itself, because m_imageOrientation is set to 0 once live
// frames arrive. Handle uses this answer to bring the captured orientation back when live view
// stops.
int32_t KVTLiveviewController::GetReceivedImageOrientation() {
    std::lock_guard<std::mutex> g(m_imageLock);
    if (!m_pReceivedImage) return 0;
    const int32_t o = m_pReceivedImage->m_nOrientation;
    return o >= 0 && o <= 3 ? o : 0;
}

bool KVTLiveviewController::IsReceivedImagePreview() {
    std::lock_guard<std::mutex> g(m_imageLock);
    return m_pReceivedImage && m_pReceivedImage->m_bPreview != 0;
}

// ---------------------------------------------------------------- live view

bool KVTLiveviewController::IsLiveViewActive() {
    KVTSessionIF session(Camera());
    const bool active = session && session->IsAppStartLiveView() != 0;
    // The answer is also kept in m_bLiveViewActive, so the flag is only as recent as the last call
    // of this method.
    m_bLiveViewActive = active;
    return active;
}

// Starts live view in a fixed order: fit the zoom to the camera's limit, set the live image size,
// move priority to the PC if the camera has it, back up the focus settings, then start. Gives 0 on
// success, -1 without a camera, or the code of the step that failed.
int64_t KVTLiveviewController::StartLiveView(int64_t timeoutMs) {
    CKVCamera* camera = Camera();
    if (!camera) return -1;
    int64_t r = 0;
    {
        PollingHeld polling(camera, true);
        // Restarts the histogram's interval, so its first update comes a full interval after the
        // start. FanOut measures from this time.
        m_lastHistogramTime = nowMicros();
        const bool pell1 = camera->IsPell1();
        if (!pell1 && camera->IsLiveViewZoomOverLimit(m_nZoom)) ApplyZoom(m_nZoom, false, true);
        // Decided once and used twice below. Asking again after the priority has moved to the PC
        // would give another answer.
        const bool switching = camera->GetAppCameraPriorityMode(false) == QSDK_PRIORITY_CAMERA && camera->IsSupportPriorityMode();
        if (switching) camera->SetForceMode();
        if (!pell1 && m_liveViewSizeClass != 0) camera->SetLiveViewImageSize(m_liveViewSizeClass);
        if (switching) {
            if (camera->IsSupportReleaseEx() && camera->IsSupportDriveMode()) camera->UpdateDriveMode(false);
            r = camera->SetAppCameraPriorityMode(QSDK_PRIORITY_PC, 500, false);
            // Leaves before the focus settings are backed up and before anything is started, so
            // the views get no started event.
            if (r != 0) return r;
        }
        camera->BackupAFSettingsAll();
        r = camera->StartLiveView(timeoutMs, true);
        if (r == 0) Post(KVT_EVENTTYPE_LIVEVIEW_SWITCH_LIVE_STARTED);
    }
    return r;
}

// Ends the setting modes, stops the camera's live view and keeps the user's zoom for the next
// start. notify decides only what the views hear at the end, the clean-up runs either way, and the
// unnamed parameter has no effect.
int64_t KVTLiveviewController::StopLiveView(bool notify, bool, bool lockPolling, int64_t timeoutMs) {
    CKVCamera* camera = Camera();
    if (!camera) return -1;
    int64_t r = 0;
    {
        PollingHeld polling(camera, lockPolling);
        m_lastHistogramTime = nowMicros();
        m_appZoomScale = -1.0;
        // EndFocusAreaSetting may itself call StopLiveView when the mode had started live view.
        // That nested call ends because the flag behind it is cleared before the call is made.
        if (m_bFocusAreaSetting) {
            EndFocusAreaSetting();
            if (Ref fs = GetLink(kFocusSetting)) Linked<KVTCtrlFocusSetting>(fs)->NotifyFocusAreaHidden();
        }
        if (m_bCustomWBAreaSetting) {
            m_bCustomWBAreaSetting = false;
            Post(KVT_EVENTTYPE_CWBAREA_SETTING_END);
            camera->NotifyEvent(static_cast<int64_t>(KVT_EVENTTYPE_CUSTOMWB_CANCEL));
            camera->NotifyEvent(KVT_EVENTTYPE_SHOOT_END);
        }
        r = camera->StopLiveView(timeoutMs);
        // The zoom is remembered in a local, since the camera goes back to 1 below while the
        // application's own zoom is to survive the stop.
        const int32_t zoom = m_nZoom;
        if (zoom != kFitZoom) {
            // Only the preparation of the focus settings is wanted here.
            NeedsCameraZoomChange(kFitZoom);
            if (camera->IsLiveViewZoomOverLimit(zoom)) camera->ChangeLiveViewZoom(1, false, false, 10000);
            m_appZoomScale = -1.0;
            // Live view being off, this keeps the zoom and tells the views.
            SetZoom(zoom, false, true, true);
        }
        if (r == 0) {
            KVTSessionIF session(camera);
            if (session) session->RestoreMFAssistMode();
        }
    }
    // Posted outside the braces, after the hold on polling has ended, and only when the camera
    // really stopped. RestartAtFitIfAreaMoved passes false so that a stop in the middle of a
    // restart is not announced.
    if (notify && r == 0) Post(KVT_EVENTTYPE_LIVEVIEW_SWITCH_LIVE_STOPPED);
    if (notify && HasCallBack() && HistogramShown()) PostTo(kHistogram, KVT_EVENTTYPE_IMAGECAPTURED);
    return r;
}

// ---------------------------------------------------------------- focus-area setting mode

int64_t KVTLiveviewController::RestartAtFitIfAreaMoved(bool zoomedAreas) {
    // Goes back to fit zoom and restarts live view only if the camera's focus point is no longer
    // the saved one. Saved (3, -2) and read (3, -2) needs the zoom change alone, while a read of
    // (4, -2) stops and starts. The size is not compared, and a failed read counts as not moved.
    CKVCamera* camera = Camera();
    if (!camera) return -1;
    DevicePropMap request;
    request["FocusArea"].m_Params = {camera->GetAFSettingIndex()};
    camera->GetDeviceProp(request, true);
    const DevicePropValue& v = request["FocusArea"];
    const _FOCUS_AREA saved = camera->GetSavedFocusSetting().focusArea;
    // Status and type are checked first, because GetFocusArea is used below only on a value that
    // really holds a focus area.
    const bool read = v.m_Status == 0 && v.GetType() == DEVICEPROP_TYPE_FOCUSAREA;
    if (!read || (v.GetFocusArea()->lX == saved.lX && v.GetFocusArea()->lY == saved.lY)) {
        SetZoom(kFitZoom, false, true, true);
        return 0;
    }
    if (zoomedAreas) {
        int64_t through = 1;
        camera->GetThroughImageZoom(&through);
        if (through != 1) {
            // The saved areas are brought inside the grid before the settings are restored, so the
            // order of these two calls matters.
            AdjustFocusAreasForZoom();
            camera->RestoreAFSettings(false);
        }
    }
    StopLiveView(false, false, true, 10000);
    SetZoom(kFitZoom, false, true, true);
    KVCAMERA_CONDITION condition;
    camera->GetCameraCondition(condition, false, false);
    const int64_t r = StartLiveView(10000);
    // The earlier stop was silent, so a restart that fails has to stop once more with notify set;
    // otherwise the views would go on showing a live view that is gone.
    if (r != 0) StopLiveView(true, false, true, 0);
    return r;
}

// Enters the mode with live view running at fit zoom, starting it if necessary. Success sets
// m_bFocusAreaSetting and posts the start event; a refusal clears all three mode flags and posts
// the end event, so views waiting for an answer get one either way.
void KVTLiveviewController::StartFocusAreaSetting() {
    CKVCamera* camera = Camera();
    if (!camera) return;
    KVTSessionIF session(camera);
    if (session) session->SetCanShoot(false);
    auto refuse = [&] {
        m_bFocusAreaSetting = false;
        m_bFocusAreaRequest = false;
        m_bLiveViewStartedForFocusArea = false;
        Post(KVT_EVENTTYPE_AFAREA_SETTING_END);
    };
    if (session && session->IsAppReStartLiveView()) {
        refuse();
        return;
    }
    int64_t r = 0;
    if (IsLiveViewActive()) {
        r = RestartAtFitIfAreaMoved(false);
    } else {
        SetZoom(kFitZoom, false, true, true);
        // Has to be asked before StartLiveView, which moves the priority to the PC itself.
        if (camera->GetAppCameraPriorityMode(false) == QSDK_PRIORITY_CAMERA) {
            r = StartLiveView(0);
            if (r == 0 && camera->IsSupportPriorityMode()) {
                // Remembers that this mode started live view and took the priority from the
                // camera. EndFocusAreaSetting then undoes both, whereas a live view that was
                // already running is left on.
                m_bLiveViewStartedForFocusArea = true;
                m_bFocusAreaSetting = true;
                Post(KVT_EVENTTYPE_AFAREA_SETTING_START);
                m_bFocusAreaRequest = false;
                return;
            }
        } else {
            r = StartLiveView(0);
        }
    }
    if (r != 0) {
        // The flags are cleared before StopLiveView looks at them, so it skips its own focus-area
        // branch and the end event is not posted a second time.
        refuse();
        StopLiveView(true, false, true, 0);
        return;
    }
    m_bFocusAreaSetting = true;
    Post(KVT_EVENTTYPE_AFAREA_SETTING_START);
    m_bFocusAreaRequest = false;
}

void KVTLiveviewController::EndFocusAreaSetting() {
    CKVCamera* camera = Camera();
    // The exchange clears the flag before StopLiveView is called, since that method calls back
    // here while the mode is on. The nested call then goes straight to the end event below, and
    // the outer one finds the mode already off and does not post it again.
    if (m_bLiveViewStartedForFocusArea.exchange(false)) {
        StopLiveView(true, false, true, 0);
        if (camera) camera->SetAppCameraPriorityMode(QSDK_PRIORITY_CAMERA, 0, false);
    }
    if (m_bFocusAreaSetting.exchange(false)) Post(KVT_EVENTTYPE_AFAREA_SETTING_END);
    KVTSessionIF session(camera);
    if (session) session->SetCanShoot(true);
}

// Only forgets the mode: no event is posted, live view is not stopped and the camera's priority is
// not given back. EndFocusAreaSetting does those.
void KVTLiveviewController::ResetFocusAreaSetting() {
    m_bFocusAreaSetting = false;
    m_bLiveViewStartedForFocusArea = false;
}

void KVTLiveviewController::SetFocusMode(int64_t afMode) {
    // The exchange gives the old mode in the same step, so setting the same mode again posts
    // nothing.
    if (m_afFrameMode.exchange(afMode) != afMode) Post(KVT_EVENTTYPE_AFAREA_FOCUSMODE);
}

// ---------------------------------------------------------------- the event handler

void KVTLiveviewController::NotifyEvent(uint64_t code, uint64_t param) { Handle(code, param); }

// Fetches the waiting frame into the one shared buffer under m_frameLock and tells Handle whether
// to announce it. The length passed in is the room in the buffer, and the length that comes back
// is the frame's.
bool KVTLiveviewController::TakeFrame() {
    CKVCamera* camera = Camera();
    std::lock_guard<std::mutex> g(m_frameLock);
    std::fill(m_FrameBuffer.begin(), m_FrameBuffer.end(), 0);
    int64_t length = static_cast<int64_t>(m_FrameBuffer.size());
    const int64_t r = camera ? camera->GetLiveViewImage(m_FrameBuffer.data(), &length) : -1;
    // Any result but 0 is no frame: none waiting, one too large (the length then says how
    // large), or no session.
    const bool got = r == 0 && length > 0 && length <= static_cast<int64_t>(m_FrameBuffer.size());
    m_nFrameLength = got ? length : 0;
    // A paused view still takes the frame and records its length; it just reports none, so the
    // event goes no further.
    return got && !m_bPaused;
}

// Brings the view back to how it starts, so that the next camera does not inherit zoom, modes or
// geometry from the last one.
void KVTLiveviewController::ResetForClosedSession() {
    CKVCamera* camera = Camera();
    m_bPaused = false;
    {
        KVTSessionIF session(camera);
        if (session) session->SetCanShoot(true);
    }
    ClearReceivedImage();
    SetZoom(kFitZoom, false, true, true);
    // Rotate goes one step on, so starting from 3 it ends at (3 + 1) % 4 = 0. Going through Rotate
    // instead of storing 0 also tells the views and the navigator.
    m_nRotation = 3;
    m_rotation = 3;
    Rotate(false);
    if (camera) camera->SetLiveViewZoom(1);
    for (std::atomic<bool>* flag : {&m_bFocusAreaSetting, &m_bFocusAreaRequest, &m_bLiveViewStartedForFocusArea,
                                    &m_bOverlayHandTool, &m_bZoomInTool, &m_bZoomOutTool, &m_bZoomClickPending,
                                    &m_bHandTool, &m_bCustomWBAreaSetting, &m_bCustomWBAreaStarting,
                                    &m_bLiveViewStartedForCustomWB})
        *flag = false;
    m_clickFocusMode = kSinglePointAF;
    m_bPaused = false;
    m_throughZoom = 1;
    m_nZoomPosX = 0;
    m_nZoomPosY = 0;
    m_nAFAreaPointX = 0;
    m_nAFAreaPointY = 0;
    // Zero means not known yet: GetFocusPointColumns works the number out again, which the next
    // camera may need because models differ.
    m_cachedColumns = 0;
    m_cachedRows = 0;
    asspectX = 4.0f;
    asspectY = 3.0f;
    m_afFrameMode = kSinglePointAF;
    m_afAreaViewWidth = 0;
    m_liveViewSizeClass = 0;
    // Locked only for this last step. A std::mutex cannot be taken twice by one thread, so a call
    // above that used the geometry itself would hang under it.
    std::lock_guard<std::mutex> g(m_csGeometry);
    m_geometry = Geometry{};
}

void KVTLiveviewController::UpdateAfterRefresh() {
    // While an area is being set the zoom belongs to that mode, and a refresh must not change it
    // underneath.
    if (m_bFocusAreaSetting || m_bCustomWBAreaSetting) return;
    CKVCamera* camera = Camera();
    WithDescs([&] {
        m_DescCache.Clear();
        UpdateZoomCapInfo(m_DescCache);
    });
    int64_t through = 1;
    if (camera) camera->GetThroughImageZoom(&through);
    // The camera has left its zoom by itself.
    if (IsLiveViewActive() && through == 1 && m_throughZoom != 1) SetZoom(kFitZoom, true, true, false);
}

// Updates the controller's own state for an event, passes it to the linked controllers that need
// it first, then to FanOut. A return inside the switch ends the event there; a break lets it go
// on. Exceptions are logged with the code and do not reach the sender.
void KVTLiveviewController::Handle(uint64_t code, uint64_t param) {
    try {
        switch (code) {
        case KVT_EVENTTYPE_LIVEVIEW_IMAGE:
            if (!TakeFrame()) return;
            // The view rotates back to the live orientation first.
            if (m_imageOrientation.exchange(0) != 0) Post(KVT_EVENTTYPE_LIVEVIEW_ROTATE);
            break;
        case KVT_EVENTTYPE_CAMERA_DISCONNECTED: ResetForClosedSession(); break;
        case KVT_EVENTTYPE_CAMERA_CONNECTED: m_bPaused = false; break;
        case KVT_EVENTTYPE_UPDATE: UpdateAfterRefresh(); break;
        case KVT_EVENTTYPE_IMAGECAPTURED:
            if (!StoreReceivedImage(reinterpret_cast<CCameraData*>(static_cast<uintptr_t>(param)))) return;
            break;
        case KVT_EVENTTYPE_AFAREA_SETTING_START:
        case KVT_EVENTTYPE_AFAREA_SETTING_END:
            PostTo(kSwitchAndZoom, code);
            PostTo(kNavigator, code);
            PostTo(kFocusSetting, code);
            break;
        case KVT_EVENTTYPE_LIVEVIEW_SWITCH_LIVE_STARTED:
            m_bPaused = false;
            PostTo(kNavigator, code);
            PostTo(kFocusSetting, code);
            PostTo(kSequentialShooting, code);
            PostTo(kSwitchAndZoom, code);
            break;
        case KVT_EVENTTYPE_LIVEVIEW_SWITCH_LIVE_STOPPED:
            // The captured image is what will be seen now, so its orientation counts again. The
            // first live frame after a restart sets it back to 0 and has the view rotated once.
            m_imageOrientation = GetReceivedImageOrientation();
            // Frames that still come in after the stop would draw over the captured image; the
            // pause makes TakeFrame hold them back until live view starts again.
            m_bPaused = true;
            PostTo(kNavigator, code);
            PostTo(kSwitchAndZoom, code);
            PostTo(kSequentialShooting, code);
            break;
        case KVT_EVENTTYPE_CWBAREA_SETTING_START:
        case KVT_EVENTTYPE_CWBAREA_SETTING_END:
            PostTo(kSwitchAndZoom, code);
            PostTo(kNavigator, code);
            break;
        default: break;
        }
        // Whatever but a frame may change what a paint needs of the camera.
        if (code != KVT_EVENTTYPE_LIVEVIEW_IMAGE) KeepPaintValues();
        // Comes after the paint values are kept, so a view that repaints from its callback already
        // uses the new ones.
        FanOut(code);
    } catch (...) {
        KVTLogCaughtAt("KVTLiveviewController::NotifyEvent (code %llu)", static_cast<unsigned long long>(code));
    }
}

void KVTLiveviewController::FanOut(uint64_t code) {
    // A negative answer from the callback ends the event before any linked controller gets it from
    // here.
    if (CallBack(code) < 0) return;
    try {
        const bool navigatorHadIt = code == KVT_EVENTTYPE_AFAREA_SETTING_START ||
                                    code == KVT_EVENTTYPE_AFAREA_SETTING_END ||
                                    code == KVT_EVENTTYPE_LIVEVIEW_SWITCH_LIVE_STARTED ||
                                    code == KVT_EVENTTYPE_LIVEVIEW_SWITCH_LIVE_STOPPED;
        // Handle has already sent those four codes to the navigator, so they are left out here.
        if (!navigatorHadIt) PostTo(kNavigator, code);
        if (code == KVT_EVENTTYPE_LIVEVIEW_IMAGE) PostTo(kFinderGrid, code);
        if (!HistogramShown()) return;
        if (code == KVT_EVENTTYPE_LIVEVIEW_IMAGE) {
            const int64_t now = nowMicros();
            // Frames come faster than the histogram needs them. A skipped frame leaves the time as
            // it is, so the interval counts from the last update and a steady stream cannot put
            // the next one off.
            if (now - m_lastHistogramTime < kHistogramIntervalMicros) return;
            m_lastHistogramTime = now;
            PostTo(kHistogram, code);
        } else if (code == KVT_EVENTTYPE_WHITEBLACKWARN_ON || code == KVT_EVENTTYPE_WHITEBLACKWARN_OFF ||
                   code == KVT_EVENTTYPE_HISTOGRAM_PREVIEW || code == KVT_EVENTTYPE_IMAGECAPTURED) {
            // These events are rare and change what the histogram shows, so they pass without
            // waiting for the interval.
            PostTo(kHistogram, code);
        }
    } catch (...) {
        // A receiver that throws ends this event's fan-out.
        KVTLogCaughtAt("KVTLiveviewController fan-out (code %llu)", static_cast<unsigned long long>(code));
    }
}
