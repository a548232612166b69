// Property writes: the write table of how each name is sent and which snapshot field takes
// the written value, the two writers with their busy retries and re-read requests, the
// properties the camera may change with a written one, and the ForceMode and priority rules
// around the writes.
#include <cstring>
#include <map>

#include "KVCameraBinding.h"
#include "kvcamera/KVCamera.h"
#include "kvcamera/KVCameraClock.h"
#include "qsdk/QSDK.h"

using kvcamera::WithLock;

namespace {

// Wait between the two halves of a frame guide grid write.
constexpr int64_t kGridPauseMs = 100;

using Dedicated = int64_t (IKorvLR_QSDKAPI::*)(long);

// Selects the case in WriteOneProperty that unpacks the value and shapes the SDK call. A new kind
// needs its own case there: without one it reaches the final -1 with written still true, which the
// caller takes for a refused write.
enum class Write : uint8_t {
    Plain,       // SetProp code (value)
    Dedicated,   // `fn` (value)
    Shutter,     // KLR_SetShutterSpeed (value, 0); bulb (-1) with the extension bit 1
    AFMode,
    FocusArea,
    FocusPos,
    ForceMode,
    FormatCard,
    Reset,
    DateFormat,
    WBTune,
    Monochrome,
    LimiterPos,
    CustomWB,    // slot in `index`
    Grid,
    Copyright,
    Comment,
    Folder,
    Prefix,      // slot in `index`, kept characters in `width`
};

// Rows that leave field at -1 have no place in the snapshot, so their cases must not call keep:
// the offset would point in front of the structure. Only Dedicated rows set fn, and they leave
// code at 0 because the method itself names the property.
struct WriteRow {
    const char* name;
    Write how;
    long code = 0;
    int16_t field = -1;  // snapshot offset of the value, -1: none
    Dedicated fn = nullptr;
    int8_t index = 0;
};

// The offset is narrowed to 16 bits, so a field used in the table has to start within the first
// 32767 bytes of KVCAMERA_CONDITION.
#define KV_AT(m) static_cast<int16_t>(offsetof(KVCAMERA_CONDITION, m))
#define KV_PLAIN(name, code, m) {name, Write::Plain, code, KV_AT(m)}
#define KV_SETTER(name, fn, m) {name, Write::Dedicated, 0, KV_AT(m), &IKorvLR_QSDKAPI::fn}

// Names are found by their hash, so the exact spelling is part of the lookup. CropMode and
// SportsFinderMode share one code and one snapshot field but stay separate rows, because a write
// of each asks for different re-reads in relatedProperties.
const WriteRow kWriteTable[] = {
    KV_PLAIN("ImageSize", 0x2101, lImageSize),
    KV_PLAIN("Sharpness", 0x2103, lSharpness),
    KV_PLAIN("Color", 0x2105, lColor),
    KV_PLAIN("Tessiva", 0x2121, lTessiva),
    KV_PLAIN("ColorSpace", 0x2127, lColorSpace),
    KV_PLAIN("ImageQuality", 0x2129, lImageQuality),
    KV_PLAIN("NoiseReducation", 0x2131, lNoiseReducation),
    KV_PLAIN("FaceDetectionSetting", 0x2135, lFaceDetection),
    KV_PLAIN("HighLightTone", 0x2141, lHighLightTone),
    KV_PLAIN("ShadowTone", 0x2143, lShadowTone),
    KV_PLAIN("LongExposureNR", 0x2145, lLongExposureNR),
    KV_PLAIN("RAWCompression", 0x2150, lRAWCompression),
    KV_PLAIN("GrainEffect", 0x2152, lGrainEffect),
    KV_PLAIN("Shadowing", 0x2154, lShadowing),
    KV_PLAIN("WideDynamicRange", 0x2156, lWideDynamicRange),
    KV_PLAIN("BlackImageTone", 0x2158, lBlackImageTone),
    KV_PLAIN("SmoothSkinEffect", 0x2162, lSmoothSkinEffect),
    KV_PLAIN("BlueEffect", 0x2168, lBlueEffect),
    KV_PLAIN("ClarityMode", 0x216C, lClarityMode),
    KV_PLAIN("FocusMode", 0x2201, lFocusMode),
    KV_PLAIN("PreAFMode", 0x2221, lPreAFMode),
    KV_PLAIN("ISMode", 0x2227, lISMode),
    KV_PLAIN("FaceEyeDetectionSetting", 0x2255, lFaceEyeDetection),
    KV_PLAIN("NumberFocusPoint", 0x2257, lNumberFocusPoint),
    KV_PLAIN("InterlockAEAFArea", 0x2265, lInterlockAEAFArea),
    KV_PLAIN("CropMode", 0x2267, lCropMode),
    KV_PLAIN("SportsFinderMode", 0x2267, lCropMode),
    KV_PLAIN("FocusLimiterMode", 0x226D, lFocusLimiterMode),
    KV_PLAIN("DispMMode", 0x4205, lDispMMode),
    KV_PLAIN("FrameGuideMode", 0x4209, lFrameGuideMode),
    KV_PLAIN("PerformanceSettings", 0x4262, lPerformanceSettings),
    KV_SETTER("AEMode", KLR_SetAEMode, lAEMode),
    KV_SETTER("Aperture", KLR_SetAperture, lAperture),
    KV_SETTER("DriveMode", KLR_SetDriveMode, lDriveMode),
    KV_SETTER("DynamicRange", KLR_SetDynamicRange, lDynamicRange),
    KV_SETTER("ExposureBias", KLR_SetExposureBias, lExposureBias),
    KV_SETTER("MediaRecord", KLR_SetMediaRecord, lMediaRecord),
    KV_SETTER("MeteringMode", KLR_SetMeteringMode, lMeteringMode),
    KV_SETTER("Mode", KLR_SetMode, lMode),
    KV_SETTER("Sensitivity", KLR_SetSensitivity, lSensitivity),
    {"ShutterSpeed", Write::Shutter, 0, KV_AT(lShutterSpeed)},
    KV_SETTER("WBColorTemp", KLR_SetWBColorTemp, lWBColorTemp),
    KV_SETTER("WBMode", KLR_SetWBMode, lWBMode),
    {"AFMode", Write::AFMode, 0x2203, KV_AT(lAFMode)},
    {"FocusArea", Write::FocusArea, 0x2205, KV_AT(stFocusArea)},
    {"FocusPos", Write::FocusPos, 0x2207, KV_AT(lFocusPos)},
    {"ForceMode", Write::ForceMode},
    {"FormatMemoryCard", Write::FormatCard, 0x4064},
    {"ResetSetting", Write::Reset, 0x4020},
    {"DateTimeDispFormat", Write::DateFormat, 0x4003, KV_AT(lDateTimeDispFormat)},
    {"WBTune", Write::WBTune, 0x2304, KV_AT(stWBTune)},
    {"ColorMonochrome", Write::Monochrome, 0x216A, KV_AT(stColorMonochrome)},
    {"FocusLimiterPos", Write::LimiterPos, 0x226A},
    {"CustomWBMode1", Write::CustomWB, 0x2353, KV_AT(stCustomWBMode[0]), nullptr, 0},
    {"CustomWBMode2", Write::CustomWB, 0x2353, KV_AT(stCustomWBMode[1]), nullptr, 1},
    {"CustomWBMode3", Write::CustomWB, 0x2353, KV_AT(stCustomWBMode[2]), nullptr, 2},
    {"CustomWBMode4", Write::CustomWB, 0x2353, KV_AT(stCustomWBMode[3]), nullptr, 3},
    {"CustomWBMode5", Write::CustomWB, 0x2353, KV_AT(stCustomWBMode[4]), nullptr, 4},
    {"FrameGuideGridInfo", Write::Grid, 0x4211, KV_AT(stFrameGuideGridInfo)},
    {"Copyright", Write::Copyright, 0x4045, KV_AT(stCopyright)},
    {"UserComment", Write::Comment, 0x4043, KV_AT(szUserComment)},
    {"FoldernameSuffix", Write::Folder, 0x4074, KV_AT(stFolderName)},
    {"sRGBFilenamePrefix", Write::Prefix, 0x4047, KV_AT(szSRGBPrefix), nullptr, 1},
    {"AdobeRGBFilenamePrefix", Write::Prefix, 0x4047, KV_AT(szAdobeRGBPrefix), nullptr, 2},
};

#undef KV_SETTER
#undef KV_PLAIN
#undef KV_AT

// The index is built once, on the first call. A name without a row gives null, which
// WriteOneProperty turns into -1 with nothing sent.
const WriteRow* findWriteRow(uint64_t hash) {
    static const kvcamera::RowIndex<WriteRow> index(kWriteTable);
    return index.find(hash);
}

// The properties the camera may change with a written one, in their order.
const std::multimap<uint64_t, uint64_t>& relatedProperties() {
    // Built once and read-only afterwards. The relation goes one step only: writing Mode asks for
    // AEMode again, but not for the ShutterSpeed that AEMode lists.
    static const std::multimap<uint64_t, uint64_t> m = [] {
        const std::pair<const char*, std::vector<const char*>> kPairs[] = {
            {"SportsFinderMode", {"ImageSize", "CropAreaFrameInfo"}},
            {"CropMode", {"ImageSize"}},
            {"DynamicRange", {"ShutterSpeed"}},
            {"WideDynamicRange", {"DynamicRange", "HighLightTone", "ShadowTone", "ShutterSpeed"}},
            {"Tessiva", {"BlackImageTone", "Color"}},
            {"Sensitivity", {"DynamicRange", "WideDynamicRange", "Aperture", "ShutterSpeed"}},
            {"FocusMode", {"AFMode", "FaceEyeDetectionSetting", "FocusArea"}},
            {"AFMode", {"NumberFocusPoint", "FocusArea"}},
            {"ImageQuality", {"ImageSize", "CropAreaFrameInfo"}},
            {"AEMode", {"ShutterSpeed", "Aperture", "ExposureBias"}},
            {"ImageSize", {"CropAreaFrameInfo"}},
            {"Mode", {"AEMode"}},
        };
        std::multimap<uint64_t, uint64_t> r;
        // Both sides are stored as hashes, since WriteEntries looks up and requests by hash. A
        // multimap keeps equal keys in insertion order, so re-reads are requested in the order
        // listed above.
        for (const auto& [written, reread] : kPairs)
            for (const char* n : reread) r.emplace(HashPropertyName(written), HashPropertyName(n));
        return r;
    }();
    return m;
}

// Passes a buffer through the SDK's long arguments, which needs a long as wide as a pointer. The
// buffers are locals of the calling case, so the address is good only until that case returns.
long addr(const void* p) { return reinterpret_cast<long>(p); }

// A text cut to keep characters in a zero-filled field of width bytes.
void cutText(char* field, size_t width, const char* text, size_t keep) {
    // Clearing the whole field first ends the text with a zero, as long as keep is less than
    // width, and leaves no old bytes behind it when the field is copied into the snapshot.
    std::memset(field, 0, width);
    std::memcpy(field, text, strnlen(text, keep));
}

}  // namespace

// One entry other than FocusArea is enough for a stop. A map of FocusArea alone stops live view
// only where the model checks ask for it, and an empty map does not.
bool CKVCamera::IsStopLiveViewForDeviceProp(const DevicePropMap& map) {
    for (const auto& [key, value] : map) {
        if (HashPropertyName(GetDevicePropName(key).c_str()) != HashPropertyName("FocusArea")) return true;
        if (IsStopLiveViewForFocusArea() || IsPell1()) return true;
    }
    return false;
}

// Returns true only when this call itself sent force mode 1 and the SDK took it. A map that
// already carries ForceMode 1 gives false, so that its own entry does the write; with ForceMode 0
// in the map, 1 is sent here and the entry is skipped later.
bool CKVCamera::SetForceModeIfNeeded(const DevicePropMap& map) {
    if (GetAppCameraPriorityMode(0) != QSDK_PRIORITY_CAMERA) return false;
    for (const auto& [key, value] : map) {
        if (GetDevicePropName(key) != "ForceMode" || value.GetType() != DEVICEPROP_TYPE_LONG) continue;
        if (value.GetLong() == 1) return false;
    }
    IKorvLR_QSDKAPI* s = kvcamera::sdk();
    return s && s->KLR_SetForceMode(1) == 0;
}

// SetDeviceProp runs SetForceModeIfNeeded on this map too, which finds the 1 and stands back, so
// force mode is sent through the entry and not twice.
void CKVCamera::SetForceMode() {
    if (GetAppCameraPriorityMode(0) != QSDK_PRIORITY_CAMERA) return;
    DevicePropMap map;
    map["ForceMode"].SetLong(1);
    SetDeviceProp(map, false, 5000);
}

// Sends one value and returns the SDK's answer. written tells the caller whether that answer
// counts: when false, nothing was sent, and the result is either -1 or the entry's own status
// handed back unchanged.
int64_t CKVCamera::WriteOneProperty(const std::string& name, DevicePropMap& map, DevicePropValue& value,
                                    bool forceModeWritten, bool* written) {
    *written = false;
    const WriteRow* row = findWriteRow(HashPropertyName(name.c_str()));
    IKorvLR_QSDKAPI* s = kvcamera::sdk();
    if (!row || !s) return -1;
    KVCAMERA_CONDITION& snap = m_CameraCondition;
    char* base = reinterpret_cast<char*>(&snap);
    // Copies the written bytes into the snapshot field of the row, under the snapshot's lock.
    auto keep = [&](size_t offset, const void* bytes, size_t n) {
        // Call it only after the SDK answered 0, so that the snapshot does not show a value the
        // camera refused.
        WithLock(m_csCondition, [&] { std::memcpy(base + offset, bytes, n); });
    };
    // Copies 8 bytes, so the target field must be a 64-bit integer.
    auto keepLong = [&](size_t offset, int64_t v) { keep(offset, &v, sizeof v); };
    *written = true;
    // written is already true here, so each path below that sends nothing has to set it back to
    // false, as the catch does for a value of the wrong kind.
    try {
        switch (row->how) {
        case Write::Plain:
        case Write::Dedicated:
        case Write::Shutter: {
            const int64_t v = value.GetLong();
            const int64_t r = row->how == Write::Plain       ? s->KLR_SetProp(row->code, 1, static_cast<long>(v))
                              : row->how == Write::Dedicated ? (s->*row->fn)(static_cast<long>(v))
                                                             : s->KLR_SetShutterSpeed(static_cast<long>(v), v == kShutterSpeedBulb);
            if (r == 0) keepLong(row->field, v);
            return r;
        }
        case Write::AFMode: {
            const int64_t v = value.GetLong();
            // The value's first parameter, when given, overrides the current AF setting index.
            int64_t index = value.m_Params.empty() ? GetAFSettingIndex() : value.m_Params[0];
            int64_t r = -1;
            if (IsSupportAFModePerFocusMode()) {
                // The snapshot holds five AF modes, so only 0 to 4 is accepted. The comma
                // expression clears written and then returns the entry's old status, which leaves
                // the entry as it was.
                if (index < 0 || index > 4) return *written = false, value.m_Status;
                r = s->KLR_SetProp(row->code, 2, static_cast<long>(index), static_cast<long>(v));
            } else {
                std::shared_ptr<CKVCameraDependent> m = GetCameraDependent();
                if (!m || !IsConnected()) return *written = false, value.m_Status;
                // The selector is read under the dependent model's own lock. It decides the call's
                // form: 0 sends the pair (0, value), anything else sends the value alone.
                const int64_t selector = WithLock(m->m_Lock, [&] { return m->GetAFModeSelector(); });
                r = selector != 0 ? s->KLR_SetProp(row->code, 1, static_cast<long>(v))
                                  : s->KLR_SetProp(row->code, 2, 0L, static_cast<long>(v));
                index = selector;
            }
            // On the selector path the range has not been checked yet, so it is tested before the
            // copy. Each slot is 8 bytes: index 3 lands 24 bytes past the field's start.
            if (r == 0 && index >= 0 && index <= 4) keepLong(row->field + 8 * index, v);
            return r;
        }
        case Write::FocusArea: {
            const _FOCUS_AREA area = *value.GetFocusArea();
            int64_t index = GetAFSettingIndex();
            // Changes only the default; a parameter on the value is read afterwards and still
            // wins.
            if ((IsPell2() || IsQuill2()) && !IsSupportAFModePerFocusMode()) index = 1;
            if (!value.m_Params.empty()) index = value.m_Params[0];
            if (index < 0 || index > 4) return *written = false, value.m_Status;
            const int64_t r = s->KLR_SetProp(row->code, 2, static_cast<long>(index), addr(&area));
            // Slots lie one _FOCUS_AREA apart, so index 2 is stored two structure sizes past the
            // field's start.
            if (r == 0) keep(row->field + sizeof(_FOCUS_AREA) * index, &area, sizeof area);
            return r;
        }
        case Write::FocusPos: {
            const int64_t v = value.GetLong();
            const bool limiter = IsSupportFocusLimiter();
            // Listeners are told before and after the move. The end event goes out whatever the
            // SDK answered, so a start is not left without its end.
            if (limiter) NotifyListeners(KVT_EVENTTYPE_FOCUSLIMITER_RELEASE_START);
            const int64_t r = s->KLR_SetProp(row->code, 1, static_cast<long>(v));
            if (limiter) NotifyListeners(KVT_EVENTTYPE_FOCUSLIMITER_RELEASE_END);
            if (r == 0) keepLong(row->field, v);
            return r;
        }
        case Write::ForceMode: {
            const int64_t v = value.GetLong();
            // SetForceModeIfNeeded has already sent force mode for this batch, so the map's own
            // entry must not override it. Its status stays untouched.
            if (forceModeWritten) return *written = false, value.m_Status;
            return s->KLR_SetForceMode(static_cast<long>(v));
        }
        case Write::FormatCard: {
            const int64_t slot = value.GetLong();
            // This model takes the format call without an argument, so the slot given in the value
            // has no effect on it.
            return IsPell1() ? s->KLR_SetProp(row->code, 0) : s->KLR_SetProp(row->code, 1, static_cast<long>(slot));
        }
        case Write::Reset: return s->KLR_SetProp(row->code, 1, static_cast<long>(value.GetLong()));
        case Write::DateFormat: {
            // Read under the plain name only; an ordered key without one sends nothing.
            auto plain = map.find("DateTimeDispFormat");
            // The value comes from the map's plain entry and not from the one passed in, so the
            // status is also set on that entry below.
            if (plain == map.end() || plain->second.GetType() != DEVICEPROP_TYPE_LONG) return *written = false, -1;
            const int64_t v = plain->second.GetLong();
            const int64_t r = s->KLR_SetProp(row->code, 1, static_cast<long>(v));
            plain->second.m_Status = r;
            if (r == 0) keepLong(row->field, v);
            return r;
        }
        case Write::WBTune: {
            const _WB_TUNE tune = *value.GetWhiteBalanceTune();
            // The tune is sent together with the white balance mode last known to the snapshot. A
            // WBMode entry written earlier in the same batch has already updated that field, so
            // the tune follows the new mode.
            const long mode = static_cast<long>(WithLock(m_csCondition, [&] { return snap.lWBMode; }));
            const int64_t r = s->KLR_SetProp(row->code, 3, mode, static_cast<long>(tune.lTuneR), static_cast<long>(tune.lTuneB));
            if (r == 0) keep(row->field, &tune, sizeof tune);
            return r;
        }
        case Write::Monochrome: {
            const _COLOR_MONOCHROME c = *value.GetColorMonochrome();
            const int64_t r = s->KLR_SetProp(row->code, 2, static_cast<long>(c.lWarmCool), static_cast<long>(c.lRedGreen));
            if (r == 0) keep(row->field, &c, sizeof c);
            return r;
        }
        case Write::LimiterPos: {
            const _FOCUS_LIMITER_POS p = *value.GetFocusLimiterPos();
            return s->KLR_SetProp(row->code, 2, static_cast<long>(p.lLimit), static_cast<long>(p.lMode));
        }
        case Write::CustomWB: {
            const _CUSTOM_WB_MODE wb = *value.GetCustomWBMode();
            // The slot number is added to the base: CustomWBMode3 has index 2 and sends 0x800A.
            const int64_t r = s->KLR_SetProp(row->code, 2, 0x8008L + row->index, addr(&wb));
            if (r == 0) keep(row->field, &wb, sizeof wb);
            return r;
        }
        case Write::Grid: {
            const _FRAME_GUIDE_GRID_INFO grid = *value.GetFrameGuideGridInfo();
            // The grid goes out as two calls, numbered 1 and 2, with a pause between them. The
            // second is sent even when the first was refused, and the snapshot takes the grid only
            // if both were accepted.
            const int64_t first = s->KLR_SetProp(row->code, 2, 1L, addr(&grid.stGrid[0]));
            GetClock().SleepMs(kGridPauseMs);
            const int64_t second = s->KLR_SetProp(row->code, 2, 2L, addr(&grid.stGrid[1]));
            // A refused first half is no success, whatever the second half's answer.
            const int64_t r = first != 0 ? first : second;
            if (r == 0) keep(row->field, &grid, sizeof grid);
            return r;
        }
        case Write::Copyright: {
            _COPY_RIGHT texts = *value.GetCopyright();
            // Works on a copy and forces its last byte to zero, so the SDK gets ended texts even
            // when the caller filled the whole field.
            texts.szCopyright1[sizeof texts.szCopyright1 - 1] = 0;
            texts.szCopyright2[sizeof texts.szCopyright2 - 1] = 0;
            const int64_t r = s->KLR_SetProp(row->code, 2, addr(texts.szCopyright1), addr(texts.szCopyright2));
            if (r == 0) keep(row->field, &texts, sizeof texts);
            return r;
        }
        case Write::Comment: {
            char text[256];
            // Keeps at most 255 characters, which leaves the last of the 256 bytes as the ending
            // zero.
            cutText(text, sizeof text, value.GetString(), sizeof text - 1);
            const int64_t r = s->KLR_SetProp(row->code, 1, addr(text));
            if (r == 0) keep(row->field, text, sizeof text);
            return r;
        }
        case Write::Folder: {
            _FOLDER_NAME folder = *value.GetFolderName();
            // The name field may be full with no ending zero, so it is copied into a buffer one
            // byte longer. The snapshot still takes the structure as it was given.
            char name6[sizeof folder.szName + 1] = {};
            std::memcpy(name6, folder.szName, sizeof folder.szName);
            const int64_t r = s->KLR_SetProp(row->code, 3, 1L, addr(name6), static_cast<long>(folder.lFolderNumber));
            if (r == 0) keep(row->field, &folder, sizeof folder);
            return r;
        }
        case Write::Prefix: {
            // Both fields are 5 bytes; the sRGB text keeps 4 characters, the Adobe RGB one 3.
            char text[5];
            // The number of characters kept follows from the row's index: "ABCDE" becomes "ABCD"
            // for index 1 and "ABC" for index 2.
            cutText(text, sizeof text, value.GetString(), row->index == 1 ? 4 : 3);
            const int64_t r = s->KLR_SetProp(row->code, 2, static_cast<long>(row->index), addr(text));
            if (r == 0) keep(row->field, text, sizeof text);
            return r;
        }
        }
    } catch (const char*) {
        // A value of another kind than the row takes: nothing was sent.
        *written = false;
        return -1;
    }
    return -1;
}

// Passes this object as the callback's user data. Without a session the camera handle is null, and
// the callback is still made.
void CKVCamera::NotifyListeners(int64_t event) {
    void* handle = m_pKorvLR ? m_pKorvLR->GetCameraHandle() : nullptr;
    EventCallback(handle, static_cast<long>(event), reinterpret_cast<uintptr_t>(this));
}

// Writes the entries one after the other and leaves each result in its entry's m_Status. A failed
// entry does not stop those after it.
void CKVCamera::WriteEntries(DevicePropMap& map, int64_t timeoutMs, bool forceModeWritten) {
    WithLock(m_csPollList, [&] { m_PollList.HoldBackOneCycle(); });
    CKVCameraClock& clock = GetClock();
    IKorvLR_QSDKAPI* s = kvcamera::sdk();
    for (auto& [key, value] : map) {
        const std::string name = GetDevicePropName(key);
        // The clock starts anew for each entry, so timeoutMs limits one entry and not the batch:
        // three busy entries at 5000 can take about 15 seconds.
        const int64_t started = clock.NowMicros();
        while (true) {
            bool sent = false;
            const int64_t r = WriteOneProperty(name, map, value, forceModeWritten, &sent);
            // A name without a row, or a value of the wrong kind: -1, nothing sent or re-read.
            if (!sent) {
                // Another result with nothing sent is the entry's own status, so there is nothing
                // to store.
                if (r == -1) value.m_Status = -1;
                break;
            }
            value.m_Status = r;
            if (r == 0) {
                const uint64_t hash = HashPropertyName(name.c_str());
                WithLock(m_csPollList, [&] {
                    // The written property is requested along with its related ones, so the poll
                    // replaces the copied snapshot value with what the camera reports.
                    m_PollList.RequestUpdate(hash, 0);
                    auto [from, to] = relatedProperties().equal_range(hash);
                    for (auto it = from; it != to; ++it) m_PollList.RequestUpdate(it->second, 0);
                });
                break;
            }
            long api = 0, error = 0;
            // Only the busy error is tried again. Other errors, or a failure to read the error
            // number, end the entry with the status stored above.
            if (!s || s->KLR_GetErrorNumber(&api, &error) != 0 || error != QSDK_ERR_BUSY_RETRY) break;
            // Whole milliseconds are compared: with a timeout of 5000, 4999999 microseconds give
            // 4999 and one more try, 5000000 give up. A timeout of 0 still makes one attempt.
            if ((clock.NowMicros() - started) / 1000 >= timeoutMs) break;
            clock.Yield();
        }
    }
}

// Wraps the writes in layers that are undone in reverse: polling stops, live view stops, zoom goes
// to 1, then zoom, live view and polling come back. There is no early return, and a new one would
// leave polling stopped.
void CKVCamera::SetDeviceProp(DevicePropMap& map, bool notify, long timeoutMs) {
    if (notify) NotifyEvent(KVT_EVENTTYPE_SHOOT_START);
    StopPolling();
    IKorvLR_QSDKAPI* s = kvcamera::sdk();
    bool stopped = false;
    bool restart = false;
    if (m_pKorvLR && IsStopLiveViewForDeviceProp(map) && m_pKorvLR->IsAppStartLiveView()) {
        // Read before the mode is switched off, so the same restart flag can be handed back when
        // live view resumes.
        restart = m_pKorvLR->IsAppReStartLiveView() != 0;
        m_pKorvLR->SetAppLiveViewMode(false, false);
        if (!s || s->KLR_SetProp(0x3302, 0) != 0) debugmsg("SetDeviceProp - StopLiveView Failed.");
        stopped = true;
    }
    long zoom = 1;
    if (s && !IsPell1()) {
        long read = 1;
        // The zoom is remembered only if it was read and differs from 1. Otherwise zoom stays 1
        // and the restore below does nothing.
        if (s->KLR_GetProp(0x3328, 1, &read) == 0 && read != 1) {
            zoom = read;
            SetThroughImageZoom(1, timeoutMs);
        }
    }
    // Runs before the entries, so force mode is in place when the first of them is sent.
    const bool forceModeWritten = SetForceModeIfNeeded(map);
    WriteEntries(map, timeoutMs, forceModeWritten);
    if (!IsPell1() && zoom != 1) SetThroughImageZoom(zoom, timeoutMs);
    if (stopped) {
        // stopped is set only inside the branch that tested m_pKorvLR, so the pointer needs no
        // second test here.
        m_pKorvLR->SetAppLiveViewMode(true, restart);
        if (s) s->KLR_SetProp(0x3301, 0);
    }
    ResumePolling();
    if (notify) NotifyEvent(KVT_EVENTTYPE_SHOOT_END);
}

// Writes the same way as SetDeviceProp but leaves polling, live view and zoom as they are, so the
// caller has to have them in a state that suits the write.
void CKVCamera::SetDevicePropNoLock(DevicePropMap& map, bool notify, long timeoutMs) {
    if (notify) NotifyEvent(KVT_EVENTTYPE_SHOOT_START);
    const bool forceModeWritten = SetForceModeIfNeeded(map);
    WriteEntries(map, timeoutMs, forceModeWritten);
    if (notify) NotifyEvent(KVT_EVENTTYPE_SHOOT_END);
}

// ---------------------------------------------------------------- priority and focus mode

bool CKVCamera::SetTempPCPriorityMode() {
    // True means this call changed the mode, so there is something to switch back later. False
    // covers both nothing to do and a refused change.
    if (!IsSupportPriorityMode() || GetAppCameraPriorityMode(0) == QSDK_PRIORITY_PC) return false;
    // Has to come before the switch, because SetForceMode does nothing unless the priority is
    // still with the camera.
    SetForceMode();
    if (SetAppCameraPriorityMode(QSDK_PRIORITY_PC, 500, 0) == 0) return true;
    debugmsg("CKVCamera::SetTempPCPriorityMode: SetAppCameraPriorityMode error");
    return false;
}

// The counterpart for camera priority, with the same meaning of true. It asks neither for priority
// support nor for force mode.
bool CKVCamera::SetTempCameraPriorityMode() {
    if (GetAppCameraPriorityMode(0) == QSDK_PRIORITY_CAMERA) return false;
    if (SetAppCameraPriorityMode(QSDK_PRIORITY_CAMERA, 500, 0) == 0) return true;
    debugmsg("CKVCamera::SetTempCameraPriorityMode: SetAppCameraPriorityMode error");
    return false;
}

// Acts only on a focus mode that was read and is AF-C. Any other mode, or a failed read, returns 0
// with nothing written.
int64_t CKVCamera::ChangeFocusModeToAFS() {
    DevicePropValue mode;
    GetDevicePropDirect("FocusMode", mode, false);
    if (mode.m_Status != 0 || mode.GetType() != DEVICEPROP_TYPE_LONG || mode.GetLong() != QSDK_FOCUS_AFC) return 0;
    // This mark is what RestoreFocusMode looks for before it writes AF-C back.
    m_lRememberedFocusMode.store(QSDK_FOCUS_AFS);
    DevicePropMap map;
    map["FocusMode"].SetLong(QSDK_FOCUS_AFS);
    SetDeviceProp(map, false, 5000);
    return map["FocusMode"].m_Status == 0 ? 0 : -1;
}

// A property that cannot be read counts as not locked, so true needs two valid long values.
bool CKVCamera::IsFunctionLocked() {
    DevicePropMap map;
    map["FunctionLock"].SetEmpty();
    map["FunctionCategoryLock1"].SetEmpty();
    GetDeviceProp(map, true);
    const DevicePropValue& lock = map["FunctionLock"];
    const DevicePropValue& category = map["FunctionCategoryLock1"];
    auto valid = [](const DevicePropValue& v) { return v.m_Status == 0 && v.GetType() == DEVICEPROP_TYPE_LONG; };
    // Only the lowest bit of the category counts: with FunctionLock at 0, a category of 3 gives
    // true and 2 gives false.
    return valid(lock) && lock.GetLong() != 1 && valid(category) && (category.GetLong() & 1) != 0;
}

// Returns 0 when there is nothing to restore, otherwise the status of the AF-C write.
int64_t CKVCamera::RestoreFocusMode() {
    std::shared_ptr<CKVCameraDependent> m = GetCameraDependent();
    // The model flag is read under the model's lock, which is released before the property calls
    // below. When it is set, the lock properties are not read at all.
    const bool common = m && IsConnected() && WithLock(m->m_Lock, [&] { return m->m_bCommonModel; });
    if (!common && !IsFunctionLocked()) return 0;
    if (m_lRememberedFocusMode.load() != QSDK_FOCUS_AFS) return 0;
    DevicePropMap map;
    map["FocusMode"].SetLong(QSDK_FOCUS_AFC);
    SetDeviceProp(map, false, 5000);
    return map["FocusMode"].m_Status;
}

// A null argument is passed on as an empty text, and longer texts are cut to 255 characters.
void CKVCamera::SetImageInfomation(const char* copyright1, const char* copyright2, const char* comment) {
    char texts[3][256] = {};
    const char* given[3] = {copyright1, copyright2, comment};
    for (int i = 0; i < 3; ++i)
        if (given[i]) cutText(texts[i], sizeof texts[i], given[i], sizeof texts[i] - 1);
    if (m_pKorvLR) m_pKorvLR->SetImageInfomation(texts[0], texts[1], texts[2]);
}

// Each buffer that is given must hold 256 bytes, since cutText clears that full width however
// short the text is. Null skips a text, and without a session the buffers come back empty.
void CKVCamera::GetImageInfomation(char* copyright1, char* copyright2, char* comment) {
    char texts[3][256] = {};
    if (m_pKorvLR) m_pKorvLR->GetImageInfomation(texts[0], texts[1], texts[2]);
    char* out[3] = {copyright1, copyright2, comment};
    for (int i = 0; i < 3; ++i)
        if (out[i]) cutText(out[i], sizeof texts[i], texts[i], sizeof texts[i] - 1);
}
