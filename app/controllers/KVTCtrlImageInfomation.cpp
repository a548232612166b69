#include "kvcontrollers/KVTCtrlImageInfomation.h"

#include <cstring>

#include "kvcamera/KVCameraClock.h"
#include "kvcamera/KVCameraCondition.h"
#include "kvcontrollers/KVTCameraShooting.h"
#include "qsdk/QSDK.h"

namespace {
constexpr long kWriteTimeoutMs = 10000;
constexpr long kForceModeTimeoutMs = 5000;
constexpr int64_t kRefusedPauseMs = 300;
constexpr size_t kSessionTextSize = 260;
}  // namespace

// The limit counts bytes, not characters. For "abé" in UTF-8, four bytes, and a limit of 3, the
// byte at index 3 continues the é, so the cut moves back to 2 and gives "ab".
std::string KVTCutText(const std::string& text, size_t max) {
    if (text.size() <= max) return text;
    size_t end = max;
    // Step back over continuation bytes so that no character is split.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

KVTCtrlImageInfomation::KVTCtrlImageInfomation() : KVTController(KVT_KIND_IMAGE_INFOMATION) {}

void KVTCtrlImageInfomation::NotifyEvent(uint64_t code, uint64_t) {
    // The texts are loaded before the callback, so a listener that asks for them on connection
    // gets those of the new camera.
    if (code == KVT_EVENTTYPE_CAMERA_CONNECTED) LoadTexts();
    CallBack(code);
}

void KVTCtrlImageInfomation::EnableControl() {
    SetDisabled(false);
    CallBack(KVT_EVENTTYPE_CONTROL_ENABLE);
}

void KVTCtrlImageInfomation::DisableControl() {
    SetDisabled(true);
    CallBack(KVT_EVENTTYPE_CONTROL_DISABLE);
}

bool KVTCtrlImageInfomation::IsAvailable(long priorityMode, const QSDK_DeviceInformation& info) {
    // An empty product name makes the control unavailable before the camera or the base class is
    // asked.
    if (info.product[0] == 0) return false;
    if (priorityMode == 1 && m_pCamera && m_pCamera->IsPell1()) return false;
    return KVTBase::IsAvailable(priorityMode, info);
}

void KVTCtrlImageInfomation::RestoreProperty() {
    KVTBase::RestoreProperty();
    LoadTexts();
}

void KVTCtrlImageInfomation::LoadTexts() {
    if (!m_pCamera) return;
    char t1[kSessionTextSize] = {}, t2[kSessionTextSize] = {}, c[kSessionTextSize] = {};
    // The camera is read into local buffers before the lock is taken, so the getters do not wait
    // for it. The strnlen calls below bound the copy even if a buffer comes back full and without
    // a terminator.
    kvtcamera::GetImageInfomation(*m_pCamera, t1, t2, c);
    std::lock_guard<std::mutex> g(m_csTexts);
    m_Copyright1.assign(t1, strnlen(t1, sizeof t1));
    m_Copyright2.assign(t2, strnlen(t2, sizeof t2));
    m_Comment.assign(c, strnlen(c, sizeof c));
}

std::string KVTCtrlImageInfomation::GetSessionCopyright1() {
    std::lock_guard<std::mutex> g(m_csTexts);
    return m_Copyright1;
}
std::string KVTCtrlImageInfomation::GetSessionCopyright2() {
    std::lock_guard<std::mutex> g(m_csTexts);
    return m_Copyright2;
}
std::string KVTCtrlImageInfomation::GetSessionComment() {
    std::lock_guard<std::mutex> g(m_csTexts);
    return m_Comment;
}

std::optional<std::string> KVTCtrlImageInfomation::CopyrightHalf(bool second) {
    if (!m_pCamera) return std::nullopt;
    DevicePropMap request;
    request["Copyright"].SetEmpty();
    m_pCamera->GetDeviceProp(request, true);
    const DevicePropValue& v = request["Copyright"];
    if (v.m_Status != 0 || v.GetType() != DEVICEPROP_TYPE_COPYRIGHT || !v.GetAlloc()) return std::nullopt;
    const _COPY_RIGHT* r = v.GetCopyright();
    const char* half = second ? r->szCopyright2 : r->szCopyright1;
    return std::string(half, strnlen(half, sizeof r->szCopyright1));
}

std::string KVTCtrlImageInfomation::GetCopyright1() { return CopyrightHalf(false).value_or(""); }
std::string KVTCtrlImageInfomation::GetCopyright2() { return CopyrightHalf(true).value_or(""); }

std::string KVTCtrlImageInfomation::GetUserComment() {
    if (!m_pCamera) return "";
    DevicePropMap request;
    request["UserComment"].SetEmpty();
    m_pCamera->GetDeviceProp(request, true);
    const DevicePropValue& v = request["UserComment"];
    if (v.m_Status != 0 || v.GetType() != DEVICEPROP_TYPE_STRING) return "";
    return v.GetString();
}

// The caller must have checked m_pCamera. The outcome is read from the status left in the request
// under the given name, so name must be the key that was set. A refusal sends an update event, so
// that listeners can read the value again, and then blocks for the pause.
void KVTCtrlImageInfomation::Write(DevicePropMap& request, const char* name) {
    m_pCamera->SetDeviceProp(request, false, kWriteTimeoutMs);
    if (request[name].m_Status != 0) {
        NotifyEvent(KVT_EVENTTYPE_UPDATE, 0);
        CKVCamera::GetClock().SleepMs(kRefusedPauseMs);
    } else {
        KVCAMERA_CONDITION condition;
        m_pCamera->GetCameraCondition(condition, false, false);
    }
}

// Both halves go in one record: the other half is written as the camera holds it. While the
// camera's copyright cannot be read the text is not written, as a refused one, for the record
// would blank the other half in the camera.
void KVTCtrlImageInfomation::WriteCopyright(const std::string& text, bool second) {
    const std::optional<std::string> other = CopyrightHalf(!second);
    if (!other) {
        NotifyEvent(KVT_EVENTTYPE_UPDATE, 0);
        return;
    }
    // The record starts zeroed because memcpy below copies no terminator; the bytes after a
    // shorter text must already be 0.
    _COPY_RIGHT record{};
    // The new text takes the half chosen by second, and the text read back takes the other. Both
    // are cut, so neither copy exceeds kCopyrightTextMax bytes.
    const std::string a = KVTCutText(second ? *other : text, kCopyrightTextMax),
                      b = KVTCutText(second ? text : *other, kCopyrightTextMax);
    std::memcpy(record.szCopyright1, a.data(), a.size());
    std::memcpy(record.szCopyright2, b.data(), b.size());
    DevicePropMap request;
    request["Copyright"].SetCopyright(record);
    Write(request, "Copyright");
}

void KVTCtrlImageInfomation::SetCopyright1(const std::string& text) {
    if (!m_pCamera) return;
    m_pCamera->NotifyEvent(KVT_EVENTTYPE_SHOOT_START);
    WriteCopyright(text, false);
    // Sent even when WriteCopyright gives up early, so the start event above has its matching end.
    m_pCamera->NotifyEvent(KVT_EVENTTYPE_SHOOT_END);
}

void KVTCtrlImageInfomation::SetCopyright2(const std::string& text) {
    if (!m_pCamera) return;
    m_pCamera->NotifyEvent(KVT_EVENTTYPE_SHOOT_START);
    WriteCopyright(text, true);
    m_pCamera->NotifyEvent(KVT_EVENTTYPE_SHOOT_END);
}

void KVTCtrlImageInfomation::SetUserComment(const std::string& text) {
    if (!m_pCamera) return;
    m_pCamera->NotifyEvent(KVT_EVENTTYPE_SHOOT_START);
    DevicePropMap request;
    // Passed as a C string, so a text with an embedded zero byte ends there.
    request["UserComment"] = text.c_str();
    Write(request, "UserComment");
    m_pCamera->NotifyEvent(KVT_EVENTTYPE_SHOOT_END);
}

void KVTCtrlImageInfomation::SetImageInfomation() {
    if (!m_pCamera) return;
    // In camera priority mode ForceMode is set first, ahead of the write; its status is not
    // checked, and the texts are sent either way.
    if (m_pCamera->GetAppCameraPriorityMode(0) == QSDK_PRIORITY_CAMERA) {
        DevicePropMap force;
        force["ForceMode"].AssignLong(1);
        m_pCamera->SetDeviceProp(force, true, kForceModeTimeoutMs);
    }
    std::string a, b, c;
    {
        // The texts are copied under the lock and sent after it is released, so a slow camera call
        // does not hold up LoadTexts or the getters.
        std::lock_guard<std::mutex> g(m_csTexts);
        a = m_Copyright1, b = m_Copyright2, c = m_Comment;
    }
    m_pCamera->SetImageInfomation(a.c_str(), b.c_str(), c.c_str());
}
