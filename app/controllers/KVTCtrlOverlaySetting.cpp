/*
 * Keeps the adjustable state of an image laid over the live view: its path, alpha, scale, offsets,
 * rotation and on/off switch. A setter stores its value first and then tells the KVTCtrlLiveview
 * singleton, and the numeric setters for one value also send an event to this controller's
 * callback. The constructor hands the live view a pointer to this object, which the destructor
 * unlinks. Restored properties bypass the setters, so RestoreProperty brings them back into range
 * itself.
 */
#include "kvcontrollers/KVTCtrlOverlaySetting.h"

#include <algorithm>
#include <cstring>

#include "kvcontrollers/KVTCtrlLiveview.h"

namespace {
constexpr int32_t kAlphaMax = 100, kScaleMin = 25, kScaleMax = 400, kRotateMax = 180;
}  // namespace

KVTCtrlOverlaySetting::KVTCtrlOverlaySetting() : KVTController(KVT_KIND_OVERLAY_SETTING) {
    KVTCtrlLiveview::GetInstance()->SetOverlaySettingController(this);
}

KVTCtrlOverlaySetting::~KVTCtrlOverlaySetting() { KVTUnlinkFromLiveview(KVTCtrlLiveview::kOverlaySetting, this); }

void KVTCtrlOverlaySetting::NotifyEvent(uint64_t code, uint64_t) { CallBack(code); }

void KVTCtrlOverlaySetting::EnableControl() {
    KVTController::EnableControl();
    CallBack(KVT_EVENTTYPE_CONTROL_ENABLE);
}

void KVTCtrlOverlaySetting::DisableControl() {
    KVTController::DisableControl();
    CallBack(KVT_EVENTTYPE_CONTROL_DISABLE);
}

void KVTCtrlOverlaySetting::RegisterProperties() {
    KVTBase::RegisterProperties();
    // Properties are registered by address and byte count, so the atomics must be exactly as large
    // as the 4 and 1 passed below.
    static_assert(sizeof(std::atomic<int32_t>) == 4 && sizeof(std::atomic<bool>) == 1);
    AddProperty(KVT_PROP_CHARS, "m_OverlayImagePath", m_OverlayImagePath, kPathSize, 0);
    AddProperty(KVT_PROP_INT32, "m_OverlayAlphaVal", &m_OverlayAlphaVal, 4, 0);
    AddProperty(KVT_PROP_INT32, "m_OverlayScaleVal", &m_OverlayScaleVal, 4, 0);
    AddProperty(KVT_PROP_INT32, "m_OverlayMoveHorizontalVal", &m_OverlayMoveHorizontalVal, 4, 0);
    AddProperty(KVT_PROP_INT32, "m_OverlayMoveVerticalVal", &m_OverlayMoveVerticalVal, 4, 0);
    AddProperty(KVT_PROP_INT32, "m_OverlayRotateVal", &m_OverlayRotateVal, 4, 0);
    AddProperty(KVT_PROP_BOOL, "m_OverlayImageOn", &m_OverlayImageOn, 1, 0);
}

void KVTCtrlOverlaySetting::RestoreProperty() {
    KVTBase::RestoreProperty();
    // Restored bytes may fill the whole array, and the forced zero makes sure that string reads
    // end inside it.
    m_OverlayImagePath[kPathSize - 1] = 0;
    // Out-of-range stored values move to the nearest limit: an alpha of 250 becomes 100 and a
    // scale of 0 becomes 25. The offsets have no limits, here or in their setters.
    m_OverlayAlphaVal = std::clamp<int32_t>(m_OverlayAlphaVal, 0, kAlphaMax);
    m_OverlayScaleVal = std::clamp<int32_t>(m_OverlayScaleVal, kScaleMin, kScaleMax);
    m_OverlayRotateVal = std::clamp<int32_t>(m_OverlayRotateVal, -kRotateMax, kRotateMax);
}

bool KVTCtrlOverlaySetting::SetOverlayImagePath(const char* path) {
    if (!path) return false;
    const size_t n = strnlen(path, kPathSize);
    // A result of kPathSize means there is no room for the terminator. Such a path is refused
    // whole, not cut, and the old one stays.
    if (n >= kPathSize) return false;
    std::memcpy(m_OverlayImagePath, path, n + 1);
    KVTCtrlLiveview::GetInstance()->NotifyOverlayImageChanged();
    return true;
}

void KVTCtrlOverlaySetting::SetOverlayAlphaVal(int32_t value) {
    // The cast turns a negative value into a huge unsigned one, so a single comparison rejects
    // both ends; -1 becomes 4294967295.
    if (static_cast<uint32_t>(value) > kAlphaMax) return;
    m_OverlayAlphaVal = value;
    KVTCtrlLiveview::GetInstance()->NotifyOverlayAlphaChanged();
    NotifyEvent(KVT_EVENTTYPE_OVERLAY_ALPHA, 0);
}

void KVTCtrlOverlaySetting::SetOverlayScaleVal(int32_t value) {
    if (value < kScaleMin || value > kScaleMax) return;
    m_OverlayScaleVal = value;
    KVTCtrlLiveview::GetInstance()->NotifyOverlayScaleChanged();
    NotifyEvent(KVT_EVENTTYPE_OVERLAY_SCALE, 0);
}

void KVTCtrlOverlaySetting::SetOverlayRotateVal(int32_t value) {
    if (value < -kRotateMax || value > kRotateMax) return;
    m_OverlayRotateVal = value;
    KVTCtrlLiveview::GetInstance()->NotifyOverlayRotateChanged();
    NotifyEvent(KVT_EVENTTYPE_OVERLAY_ROTATE, 0);
}

void KVTCtrlOverlaySetting::SetOverlayMoveVerticalVal(int32_t value) {
    m_OverlayMoveVerticalVal = value;
    KVTCtrlLiveview::GetInstance()->NotifyOverlayVerticalChanged();
    NotifyEvent(KVT_EVENTTYPE_OVERLAY_VERTICAL, 0);
}

void KVTCtrlOverlaySetting::SetOverlayMoveHorizontalVal(int32_t value) {
    m_OverlayMoveHorizontalVal = value;
    KVTCtrlLiveview::GetInstance()->NotifyOverlayHorizontalChanged();
    NotifyEvent(KVT_EVENTTYPE_OVERLAY_HORIZONTAL, 0);
}

// Stores both offsets before the single notification, so the live view is told once about a
// complete move. Unlike the two single-axis setters, it sends no callback event itself.
void KVTCtrlOverlaySetting::SetOverlayMoveVal(int32_t vertical, int32_t horizontal) {
    m_OverlayMoveVerticalVal = vertical;
    m_OverlayMoveHorizontalVal = horizontal;
    KVTCtrlLiveview::GetInstance()->NotifyOverlayMoved();
}

void KVTCtrlOverlaySetting::ShowOverlayImage() {
    m_OverlayImageOn = true;
    KVTCtrlLiveview::GetInstance()->NotifyOverlayOn();
}

void KVTCtrlOverlaySetting::HideOverlayImage() {
    m_OverlayImageOn = false;
    KVTCtrlLiveview::GetInstance()->NotifyOverlayOff();
}

void KVTCtrlOverlaySetting::StartHandTool() {
    m_bHandTool = true;
    KVTCtrlLiveview::GetInstance()->StartOverlayHandTool();
}

void KVTCtrlOverlaySetting::EndHandTool() {
    m_bHandTool = false;
    KVTCtrlLiveview::GetInstance()->EndOverlayHandTool();
}

// Goes through the setters so that each value is announced as usual. The image path and the on/off
// switch keep their state.
void KVTCtrlOverlaySetting::ResetOverlay() {
    SetOverlayAlphaVal(50);
    SetOverlayScaleVal(100);
    SetOverlayRotateVal(0);
    SetOverlayMoveVerticalVal(0);
    SetOverlayMoveHorizontalVal(0);
}
