// Model capabilities: the capability queries, the per-model flags and numbers, the model
// tests on the product name, the firmware version and the small pass-throughs beside them.
#include <charconv>
#include <cmath>
#include <cstring>

#include "KVCameraBinding.h"
#include "kvcamera/KVCamera.h"
#include "kvcamera/KVCameraOwner.h"

using kvcamera::WithLock;

namespace {

constexpr long kApiFoldernameList = 0x4076;
// The CropAreaFrameInfo row of the poll table reads the same number, so the two must change
// together.
constexpr long kApiCropAreaFrame = 0x2269;

// A fixed-width text of the device record, up to its first zero byte or its end.
std::string fieldText(const char* field, size_t width) { return std::string(field, strnlen(field, width)); }

}  // namespace

// Answers from the capability word of the current model. The shared pointer keeps the model alive
// for the length of the call even if the camera drops it meanwhile. Without a model or a
// connection the answer is false, so a caller cannot tell "not supported" from "not connected".
bool CKVCamera::HasCapability(int bit) {
    std::shared_ptr<CKVCameraDependent> model = GetCameraDependent();
    if (!model || !IsConnected()) return false;
    const uint64_t word = WithLock(model->m_Lock, [&] { return model->m_Capability; });
    // The word is unsigned and 64 bits wide, so bit must lie in 0 to 63. A word of 5 (binary 101)
    // answers true for bits 0 and 2 and false for bit 1.
    return (word >> bit) & 1;
}

// Shared body of the getters below: read picks one value from the model while its lock is held,
// and fallback is returned when there is no model or no connection. read is a plain function
// pointer, so a lambda passed here cannot capture anything.
template <class T>
T CKVCamera::ModelValue(T (*read)(const CKVCameraDependent&), T fallback) {
    std::shared_ptr<CKVCameraDependent> model = GetCameraDependent();
    if (!model || !IsConnected()) return fallback;
    return WithLock(model->m_Lock, [&] { return read(*model); });
}

// Query, bit of the capability word.
#define KV_CAPABILITY_QUERIES(X)      \
    X(IsSupportAFModePerFocusMode, 0) \
    X(IsSupportBackupSettings, 1)     \
    X(IsSupportCropMode, 2)           \
    X(IsSupportFolderName, 3)         \
    X(IsSupportWideDynamicRange, 4)   \
    X(IsSupportVirethEffect, 5)       \
    X(IsSupportBlackImageTone, 6)     \
    X(IsSupportSportsFinderMode, 7)   \
    X(IsSupportWBLock, 8)             \
    X(IsSupportFocusAreaSizeLimit, 9) \
    X(IsSupportFocusPoint13X9, 10)    \
    X(IsSupportFocusPoint25X17, 11)   \
    X(IsStopLiveViewForFocusArea, 12) \
    X(IsSupportSmoothSkinEffect, 13)  \
    X(IsSupportCustomWBArea, 14)      \
    X(IsSupportFocusLimiter, 15)      \
    X(IsSupportBlueEffect, 16)        \
    X(IsSupportColorMonochrome, 17)   \
    X(IsSupportKelvinText, 18)        \
    X(IsSupportClarity, 19)           \
    X(IsSupportGrainEffectSize, 20)   \
    X(IsSupportPriorityMode, 21)      \
    X(IsSupportRAWCompression, 22)    \
    X(IsSupportPerformanceSetting, 23) \
    X(IsSupportHighNoiseReduction, 24) \
    X(IsSupportReleaseStatusEx, 25)   \
    X(IsSupportDeviceInfoEx, 27)      \
    X(IsSupportCameraCapList, 28)     \
    X(IsSupportMode, 29)              \
    X(IsSupportDriveMode, 30)         \
    X(IsSupportReleaseEx, 31)

#define KV_CAPABILITY_QUERY(name, bit) \
    bool CKVCamera::name() { return HasCapability(bit); }
// Expands each pair of the list into one member function, so a name added there also needs its
// declaration in the class. Bit 26 has no query in the list.
KV_CAPABILITY_QUERIES(KV_CAPABILITY_QUERY)
#undef KV_CAPABILITY_QUERY
#undef KV_CAPABILITY_QUERIES

bool CKVCamera::IsCommonModel() {
    return ModelValue<bool>([](const CKVCameraDependent& m) { return m.m_bCommonModel; }, false);
}

// Consulted by the poller: while this is true, colour-monochrome support decides which of the
// BlackImageTone and ColorMonochrome rows is set to -1 instead of being read.
bool CKVCamera::IsModelSwitch3() {
    return ModelValue<bool>([](const CKVCameraDependent& m) { return m.m_bMonochromePollSwitch; }, false);
}

int64_t CKVCamera::GetWBModeListType() {
    return ModelValue<int64_t>([](const CKVCameraDependent& m) { return m.m_WBModeListType; }, 1);
}

int64_t CKVCamera::GetCustomWBAreaType() {
    return ModelValue<int64_t>([](const CKVCameraDependent& m) { return m.m_CustomWBAreaType; }, 1);
}

int64_t CKVCamera::GetModelNumber3() {
    return ModelValue<int64_t>([](const CKVCameraDependent& m) { return m.m_PerformanceSettingsType; }, 1);
}

// Falls back to 1 when not connected. The poller does not come through here: it reads the same
// field itself and starts from 0, and there only the value 2 selects a different battery call.
int64_t CKVCamera::GetModelNumber4() {
    return ModelValue<int64_t>([](const CKVCameraDependent& m) { return m.m_BatteryInfoType; }, 1);
}

// Without a connection the capability query is false, so this gives 1 and the maximum below gives
// 2.
int64_t CKVCamera::GetDefaultNumberFocusPoint() { return IsSupportFocusPoint13X9() ? 3 : 1; }

int64_t CKVCamera::GetMaxNumberFocusPoint() { return IsSupportFocusPoint25X17() ? 4 : 2; }

// Index 0 stands for models that keep an AF mode per focus mode; the others answer with the
// model's own selector. When not connected the first test fails too, and the result is 1.
int64_t CKVCamera::GetAFSettingIndex() {
    if (IsSupportAFModePerFocusMode()) return 0;
    return ModelValue<int64_t>([](const CKVCameraDependent& m) { return m.GetAFModeSelector(); }, 1);
}

bool CKVCamera::IsMovieMode() {
    if (!IsConnected()) return false;
    CKVCameraOwner* owner = m_pOwner.load();
    return owner && owner->m_bMovieMode.load() != 0;
}

float CKVCamera::GetFirmwareVersion() {
    QSDK_DeviceInformation info{};
    // A failed device query gives 0, the same result as an unreadable version text.
    if (GetDeviceInfo(&info) != 0) return 0;
    // Read in the C locale's form whatever the process locale; anything that does not begin
    // with a decimal number, or is no finite number, is 0.
    const std::string text = fieldText(info.deviceVersion, sizeof info.deviceVersion);
    float version = 0;
    // Parsing stops at the first character that does not fit, so "1.20.3" gives 1.2. The fixed
    // format takes no exponent, and the finite test is needed because from_chars also accepts
    // "inf" and "nan".
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), version, std::chars_format::fixed);
    if (error != std::errc() || !std::isfinite(version)) return 0;
    return version;
}

// Compares the whole product text exactly, including case and spaces. A failed device query counts
// as no match, so the product tests built on this are then false.
bool CKVCamera::IsProduct(const char* name) {
    QSDK_DeviceInformation info{};
    return GetDeviceInfo(&info) == 0 && fieldText(info.product, sizeof info.product) == name;
}

bool CKVCamera::IsPell1() { return IsProduct("Pell-1"); }
// Also true when the device information cannot be read, so it does not prove that another product
// is connected.
bool CKVCamera::IsNotPell1() { return !IsPell1(); }
bool CKVCamera::IsPell2() { return IsProduct("Pell-2"); }
bool CKVCamera::IsPell3() { return IsProduct("Pell-3"); }
bool CKVCamera::IsPell4() { return IsProduct("Pell-4"); }
bool CKVCamera::IsQuill2() { return IsProduct("Quill-2"); }
bool CKVCamera::IsQuill3() { return IsProduct("Quill-3"); }
bool CKVCamera::IsDrum1() { return IsProduct("Drum-1"); }
bool CKVCamera::IsBrio5() { return IsProduct("Brio-5"); }
bool CKVCamera::IsZRM5A() { return IsProduct("ZRM 5A"); }
bool CKVCamera::IsZRM5B() { return IsProduct("ZRM 5B"); }
bool CKVCamera::IsZRM9() { return IsProduct("ZRM 9"); }
// The spacing is part of the match: "ZRM9A" here has no space, while "ZRM 9" above has one.
bool CKVCamera::IsZRM9A() { return IsProduct("ZRM9A"); }
bool CKVCamera::IsZRM5AII() { return IsProduct("ZRM5A II"); }

int64_t CKVCamera::GetLensInfo(QSDK_LensInformation* out) {
    IKorvLR_QSDKAPI* s = kvcamera::sdk();
    if (!out || !s) return -1;
    // Cleared first, so that records of one lens compare equal byte for byte.
    QSDK_LensInformation lens{};
    const int64_t r = s->KLR_GetLensInfo(&lens);
    // The caller's record is written only on success; after a failure it still holds what it held
    // before.
    if (r == 0) *out = lens;
    return r;
}

std::string CKVCamera::GetLensVersion() {
    IKorvLR_QSDKAPI* s = kvcamera::sdk();
    // Zero-filled, and fieldText stops at the buffer's end, so a text that fills the whole buffer
    // without a terminator is still read within bounds.
    char text[kDispatcherTextSize] = {};
    if (!s || s->KLR_GetLensVersion(text) != 0) return {};
    return fieldText(text, sizeof text);
}

int64_t CKVCamera::GetFoldernameList(long* numFolders, long* currentIndex, long priorityIndex, void* folderInfo) {
    IKorvLR_QSDKAPI* s = kvcamera::sdk();
    // The second argument counts the values that follow it, so it must change along with the
    // argument list.
    return s ? s->KLR_GetProp(kApiFoldernameList, 4, numFolders, currentIndex, priorityIndex, folderInfo) : -1;
}

int64_t CKVCamera::GetCropAreaFrameInfo(_CROP_AREA_FRAME_INFO* out) {
    IKorvLR_QSDKAPI* s = kvcamera::sdk();
    return s ? s->KLR_GetProp(kApiCropAreaFrame, 1, out) : -1;
}

int64_t CKVCamera::SetDriveMode(int64_t value) {
    IKorvLR_QSDKAPI* s = kvcamera::sdk();
    return s ? s->KLR_SetDriveMode(static_cast<long>(value)) : -1;
}

int64_t CKVCamera::GetDriveMode(int64_t* out) {
    IKorvLR_QSDKAPI* s = kvcamera::sdk();
    // The cast writes through a long, so this relies on long being 64 bits wide, like the int64_t
    // behind the pointer.
    return s ? s->KLR_GetDriveMode(reinterpret_cast<long*>(out)) : -1;
}

// Both copies are taken under one hold of the lock, so the single mode and the per-mode array
// belong to the same moment. The byte count comes from the source array, so the copy must be at
// least as large.
void CKVCamera::SaveAFModeSetting() {
    WithLock(m_csFocusMap, [&] {
        m_lSavedAFModeCopy = m_lSavedAFMode;
        std::memcpy(m_lSavedAFModeOfModeCopy, m_lSavedAFModeOfMode, sizeof m_lSavedAFModeOfMode);
    });
}
