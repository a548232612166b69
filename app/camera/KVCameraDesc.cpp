// Allowed-value descriptors: the case table of where each name's values come from (the
// camera's capability lists or the per-model tables), their texts and order; the busy retries;
// the capability cache with its upkeep after a poll; and the pane descriptor lists.
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

#include "KVCameraBinding.h"
#include "kvcamera/KVCamera.h"
#include "kvcamera/KVCameraClock.h"
#include "qsdk/QSDK.h"

using kvcamera::WithLock;

namespace {

// A list longer than this is no list of allowed values; nothing is allocated for it.
constexpr int64_t kMaxCapCount = 4096;
// The pause between two tries of CreateDevicePropDesc while the camera reports busy.
constexpr int64_t kBusyRetryMs = 10;
constexpr int64_t kFocusPosRecordSize = 64;
constexpr int64_t kFocusPosVersion = 0x10000;

using DedicatedCap = int64_t (IKorvLR_QSDKAPI::*)(long*, long*);

// Where the camera's list comes from.
enum class Call : uint8_t {
    // No camera call: the values come from the per-model tables even when the camera has
    // capability lists.
    None,
    Dedicated,     // `cap` (&count, list)
    Prop,          // KLR_CapProp (api, 2, &count, list)
    AFMode,        // KLR_CapProp (api, 3, index, &count, list)
    Release,       // the release-ex or the plain release list
    ShutterSpeed,  // (&count, list, &unused)
    Aperture,      // the lens zoom position, then its apertures
    FocusMode,
    FocusPos,
    Monochrome,
    WBTune,
};

enum class Texts : uint8_t {
    None,
    Table,        // `table`, or `cameraTable` for a camera list when one is given
    Aperture,
    Kelvin,       // "%dK" with the Kelvin-text capability, else `table`
    Metering,     // A for "Pell-1", else B
    Performance,  // the second table for the model's selector 2
};

enum class Order : uint8_t {
    Source,
    Table,           // `table`'s order in both modes
    TableModelMode,  // `table`'s order when the values come from per-model tables' mode
    Metering,        // "Pell-1": A's order; others: B's in model-table mode
    Descending,
};

// One row tells CreateDevicePropDesc where a name's values come from. With a modelKey, the model's
// tables serve when the camera has no capability lists or the row has no call; otherwise the call
// is made. "Color" thus asks the camera when lists are supported and the model when they are not.
struct DescRow {
    const char* name;
    const char* modelKey;  // null: none
    Call call;
    Texts texts;
    const ValueNameItem* table;
    Order order = Order::Source;
    long api = 0;
    DedicatedCap cap = nullptr;
    // Without capability lists such a row yields no values at all, since these rows carry no
    // modelKey to fall back on.
    bool cameraListsOnly = false;
    // Replaces modelKey while crop mode is on: "ImageSize" then reads the model's
    // "ImageSizeCropOn" list.
    const char* cropKey = nullptr;  // the model key while crop mode is on
    const ValueNameItem* cameraTable = nullptr;
};

// Rows of this form have both sources: the camera's list by api number, and the model's list under
// the same or the given key.
#define KV_PROP(name, key, api, table) {name, key, Call::Prop, Texts::Table, table, Order::Source, api}
#define KV_TABLE(name, texts, table) {name, name, Call::None, texts, table}
// These rows have no modelKey, so the camera is asked whether or not it supports capability lists.
#define KV_CAP(name, fn, texts, table, order) \
    {name, nullptr, Call::Dedicated, texts, table, order, 0, &IKorvLR_QSDKAPI::fn}
// A null table selects Texts::None, so no name table is looked up for such a row.
#define KV_CAMERA_ONLY(name, call, api, table) \
    {name, nullptr, call, table ? Texts::Table : Texts::None, table, Order::Source, api, nullptr, true}

constexpr const ValueNameItem* kNone = nullptr;

// A new row makes a name answerable, but CreateDevicePropDesc still turns away a name that
// m_PollList does not hold.
const DescRow kDescTable[] = {
    KV_CAP("AEMode", KLR_CapAEMode, Texts::Table, AEModeValueNames, Order::Table),
    KV_CAMERA_ONLY("AFMode", Call::AFMode, 0x2234, AFModeValueNamesC),
    {"Aperture", nullptr, Call::Aperture, Texts::Aperture, nullptr},
    KV_TABLE("BatteryDisplayType", Texts::Aperture, kNone),
    KV_TABLE("BlackImageTone", Texts::Table, BlackImageToneValueNames),
    KV_PROP("BlueEffect", "BlueEffect", 0x2195, VirethValueNames),
    {"CapRelease", nullptr, Call::Release, Texts::None, nullptr},
    KV_PROP("ClarityMode", "ClarityMode", 0x2197, ClarityValueNames),
    KV_PROP("Color", "Color", 0x2182, ColorValueNames),
    KV_CAMERA_ONLY("ColorMonochrome", Call::Monochrome, 0x2196, kNone),
    KV_PROP("ColorSpace", "ColorSpace", 0x2184, ColorSpaceValueNames),
    KV_PROP("CropMode", "CropMode", 0x2242, CropModeValueNamesB),
    KV_TABLE("CustomWBSize", Texts::Aperture, kNone),
    KV_CAMERA_ONLY("DispMMode", Call::Prop, 0x4233, DispMModeValueNames),
    KV_CAP("DriveMode", KLR_CapDriveMode, Texts::Table, DriveModeValueNames, Order::Source),
    KV_CAP("DynamicRange", KLR_CapDynamicRange, Texts::Table, DynamicRangeValueNames, Order::Source),
    KV_CAP("ExposureBias", KLR_CapExposureBias, Texts::Table, ExposureBiasValueNames, Order::Source),
    KV_CAMERA_ONLY("FaceDetectionSetting", Call::Prop, 0x2187, FaceDetectionValueNames),
    KV_CAMERA_ONLY("FaceEyeDetectionSetting", Call::Prop, 0x223D, FaceEyeDetectionValueNames),
    KV_PROP("FocusLimiterMode", "FocusLimiterMode", 0x2244, FocusLimiterModeValueNames),
    {"FocusMode", nullptr, Call::FocusMode, Texts::None, nullptr, Order::Source, 0x2209},
    {"FocusPos", nullptr, Call::FocusPos, Texts::None, nullptr, Order::Source, 0x2259},
    KV_TABLE("FocusSizeSingle", Texts::Aperture, kNone),
    KV_TABLE("FocusSizeZone", Texts::Aperture, kNone),
    KV_PROP("GrainEffect", "GrainEffect", 0x2190, GrainEffectValueNames),
    KV_PROP("HighLightTone", "HighLightTone", 0x2188, HighLightToneValueNames),
    KV_PROP("ImageQuality", "ImageQuality", 0x2185, ImageQualityValueNames),
    {"ImageSize", "ImageSize", Call::Prop, Texts::Table, ImageSizeValueNames, Order::Source, 0x2180, nullptr, false,
     "ImageSizeCropOn"},
    KV_PROP("ISMode", "ISMode", 0x223B, ISModeValueNames),
    KV_PROP("LongExposureNR", "LongExposureNR", 0x218A, LongExposureNRValueNames),
    KV_CAP("MeteringMode", KLR_CapMeteringMode, Texts::Metering, nullptr, Order::Metering),
    {"Mode", "Mode", Call::Dedicated, Texts::Table, ModeValueNames, Order::Source, 0, &IKorvLR_QSDKAPI::KLR_CapMode},
    KV_PROP("NoiseReducation", "NoiseReducation", 0x2186, NoiseReducationValueNames),
    KV_CAMERA_ONLY("NumberFocusPoint", Call::Prop, 0x223E, FocusPointValueNames),
    {"PerformanceSettings", "PerformanceSettings", Call::Prop, Texts::Performance, nullptr, Order::Source, 0x4266},
    KV_PROP("RAWCompression", "RAWCompression", 0x218F, RAWCompressionValueNames),
    KV_CAP("Sensitivity", KLR_CapSensitivity, Texts::Table, SensitivityValueNames, Order::TableModelMode),
    KV_PROP("ShadowTone", "ShadowTone", 0x2189, ShadowToneValueNames),
    KV_PROP("Shadowing", "Shadowing", 0x2191, ViretEffectValueNames),
    KV_PROP("Sharpness", "Sharpness", 0x2181, SharpnessValueNames),
    {"ShutterSpeed", nullptr, Call::ShutterSpeed, Texts::Table, ShutterSpeedValueNames},
    KV_PROP("SmoothSkinEffect", "SmoothSkinEffect", 0x2194, SmoothSkinEffectValueNames),
    {"SportsFinderMode", "SportsFinderMode", Call::Prop, Texts::Table, CropModeValueNamesA, Order::Source, 0x2242,
     nullptr, false, nullptr, CropModeValueNamesB},
    KV_PROP("Tessiva", "Tessiva", 0x2183, TessivaValueNames),
    KV_TABLE("ViveAngleRatio", Texts::Aperture, kNone),
    KV_CAP("WBColorTemp", KLR_CapWBColorTemp, Texts::Kelvin, WBColorTempValueNames, Order::Descending),
    KV_CAP("WBMode", KLR_CapWBMode, Texts::Table, WBModeValueNames, Order::TableModelMode),
    KV_CAMERA_ONLY("WBTune", Call::WBTune, 0x2324, kNone),
    KV_PROP("WideDynamicRange", "WideDynamicRange", 0x2192, WideDynamicRangeValueNames),
    {"Zoom", "Zoom", Call::None, Texts::Aperture, nullptr, Order::Source, 0, nullptr, false, "ZoomCropOn"},
};

#undef KV_CAMERA_ONLY
#undef KV_CAP
#undef KV_TABLE
#undef KV_PROP

const DescRow* findDescRow(uint64_t hash) {
    // Built on the first lookup and holding pointers into kDescTable, which lives as long as the
    // process. Only hashes are compared, so two names with the same hash would share the first
    // one's row.
    static const kvcamera::RowIndex<DescRow> index(kDescTable);
    return index.find(hash);
}

// The 32 names of an empty caller's map, and the cache's further ones.
const char* const kListA[] = {
    "AEMode", "Aperture", "ShutterSpeed", "Sensitivity", "WBMode", "WBColorTemp", "ExposureBias", "MeteringMode",
    "DynamicRange", "CapRelease", "FocusMode", "ImageSize", "ImageQuality", "Tessiva", "BlackImageTone",
    "WideDynamicRange", "GrainEffect", "Shadowing", "SmoothSkinEffect", "HighLightTone", "ShadowTone", "Color",
    "Sharpness", "NoiseReducation", "LongExposureNR", "ColorSpace", "FocusLimiterMode", "SportsFinderMode", "ISMode",
    "CropMode", "ColorMonochrome", "WBTune",
};
static_assert(sizeof kListA / sizeof kListA[0] == 32);
const char* const kListBMore[] = {"FocusSizeSingle", "FocusSizeZone", "CustomWBSize"};

// Tested before a vector is sized: a negative count converted to size_t would ask for an enormous
// block. 1 and 4096 pass, 0 and 4097 do not.
bool countUsable(long count) { return count >= 1 && count <= kMaxCapCount; }

// A kind 1 descriptor of count values from a list call; null when it fails.
template <class F>
DeviceCapInfo* listOf(F&& call, long count) {
    std::vector<long> list(static_cast<size_t>(count), 0);
    // Goes in as the room available and may come back as the number written.
    long filled = count;
    if (call(&filled, list.data()) != 0) return nullptr;
    // A call that says it filled fewer gives only those.
    if (filled >= 0 && filled < count) list.resize(static_cast<size_t>(filled));
    auto* d = new DeviceCapInfo;
    d->m_Kind = 1;
    d->m_ValueList.assign(list.begin(), list.end());
    return d;
}

// The count first (a null list), then the list; null when either call fails or the count is
// unusable.
template <class F>
DeviceCapInfo* countThenList(F&& call) {
    // The same callable is used twice, so it must accept a null list as a question for the count.
    long count = 0;
    if (call(&count, nullptr) != 0 || !countUsable(count)) return nullptr;
    return listOf(call, count);
}

void sortByTable(DeviceCapInfo* d, const ValueNameItem* table) {
    // The stable sort keeps the source order of values that the table does not rank apart.
    std::stable_sort(d->m_ValueList.begin(), d->m_ValueList.end(),
                     [&](int64_t a, int64_t b) { return ValueNameTableOrderLess(table, a, b); });
}

}  // namespace

// Returns a new descriptor that the caller owns, or null. One pass picks the source by the name's
// row, fetches the values, orders them and adds the texts. A pass without a result goes to the
// error check at the bottom of the loop, which either gives up or sleeps and starts again.
DeviceCapInfo* CKVCamera::CreateDevicePropDesc(const char* name, int64_t* errOut, int64_t timeoutMs) {
    if (!name) return nullptr;
    // The poll list is only looked at: the camera and the model are asked without it held, as
    // their lock waits turn the main run loop, whose work may take the capability cache.
    if (WithLock(m_csPollList, [&] { return m_PollList.FindKey(name) == m_PollList.end(); })) return nullptr;
    CKVCameraClock& clock = GetClock();
    const int64_t started = clock.NowMicros();
    // A polled name without a row leaves this null, and the pass goes straight to the failure
    // path.
    const DescRow* row = findDescRow(HashPropertyName(name));
    IKorvLR_QSDKAPI* s = kvcamera::sdk();
    bool retriedOnce = false;
    while (true) {
        // Asked again on each pass, so a retry follows the camera's present capabilities.
        const bool capList = IsSupportCameraCapList();
        QSDK_DeviceInformation info{};
        // The comparison is bounded by the field width because the product name may fill the field
        // without a terminator.
        const bool pell1 = GetDeviceInfo(&info) == 0 && std::strncmp(info.product, "Pell-1", sizeof info.product) == 0;
        DeviceCapInfo* d = nullptr;
        bool fromCamera = false;
        if (row) {
            const bool hasCall = row->call != Call::None;
            // Model tables serve a row that has a key when the camera offers no lists or the row
            // has no call to make.
            if (row->modelKey && (!capList || !hasCall)) {
                std::shared_ptr<CKVCameraDependent> model = GetCameraDependent();
                if (model && IsConnected()) {
                    const char* key = row->cropKey && IsCropModeOn() ? row->cropKey : row->modelKey;
                    // Count and values are read under one hold of the model's lock, so another
                    // holder of that lock cannot change the list between the two calls and overrun
                    // the buffer sized by the first.
                    d = WithLock(model->m_Lock, [&]() -> DeviceCapInfo* {
                        int64_t count = 0;
                        if (model->GetValueList(key, nullptr, &count, nullptr) != 0 || count < 1 ||
                            count > kMaxCapCount)
                            return nullptr;
                        auto* made = new DeviceCapInfo;
                        made->m_Kind = 1;
                        // Sized before the second call, which writes straight into the vector's
                        // storage.
                        made->m_ValueList.assign(static_cast<size_t>(count), 0);
                        if (model->GetValueList(key, nullptr, &count, made->m_ValueList.data()) != 0) {
                            delete made;
                            return nullptr;
                        }
                        return made;
                    });
                }
            } else if (hasCall && (capList || !row->cameraListsOnly) && s) {
                // Remembered for the texts: "SportsFinderMode" names a camera list from
                // CropModeValueNamesB and a model list from CropModeValueNamesA.
                fromCamera = true;
                switch (row->call) {
                case Call::None: break;
                case Call::Dedicated:
                    d = countThenList([&](long* c, long* l) { return (s->*row->cap)(c, l); });
                    break;
                case Call::Prop:
                    d = countThenList([&](long* c, long* l) { return s->KLR_CapProp(row->api, 2, c, l); });
                    break;
                case Call::AFMode: {
                    // Read once, so that the count and the list are asked for the same AF setting.
                    const long index = static_cast<long>(GetAFSettingIndex());
                    d = countThenList([&](long* c, long* l) { return s->KLR_CapProp(row->api, 3, index, c, l); });
                    break;
                }
                case Call::Release: {
                    // Decided once, so that the count and the list come from the same one of the
                    // two calls.
                    const bool ex = IsSupportReleaseEx();
                    d = countThenList([&](long* c, long* l) {
                        return ex ? s->KLR_CapReleaseEx(c, l) : s->KLR_CapRelease(c, l);
                    });
                    break;
                }
                case Call::ShutterSpeed: {
                    long unused = 0;
                    d = countThenList([&](long* c, long* l) { return s->KLR_CapShutterSpeed(c, l, &unused); });
                    // The camera lists bulb by its own code; the value names and the writes know it as -1.
                    if (d) std::replace(d->m_ValueList.begin(), d->m_ValueList.end(), int64_t{QSDK_SHUTTERSPEED_BULB},
                                        int64_t{kShutterSpeedBulb});
                    break;
                }
                case Call::Aperture: {
                    long zoom = 0;
                    // The aperture list depends on the zoom position; if that cannot be read, no
                    // list is asked for and the pass counts as failed.
                    if (s->KLR_GetLensZoomPos(&zoom) == 0)
                        d = countThenList([&](long* c, long* l) { return s->KLR_CapAperture(zoom, c, l); });
                    break;
                }
                case Call::FocusMode: {
                    // This case builds its texts itself and mostly returns directly, past the
                    // shared ordering and naming below.
                    auto* made = new DeviceCapInfo;
                    // Either gap means fixed names: table A with priority mode but no capability
                    // lists, table B whenever priority mode is missing.
                    if (!IsSupportPriorityMode() || !capList) {
                        AppendValueNameTable(IsSupportPriorityMode() ? FocusModeValueNamesA : FocusModeValueNamesB,
                                             made);
                        return made;
                    }
                    auto call = [&](long* c, long* l) { return s->KLR_CapProp(row->api, 2, c, l); };
                    long count = 0;
                    // Unlike countUsable this lets 0 through, which is handled as a valid answer
                    // just below.
                    if (call(&count, nullptr) != 0 || count > kMaxCapCount) {
                        delete made;
                        break;
                    }
                    // A camera that answers with no focus modes gives an empty descriptor, not a
                    // failure, so no retry follows.
                    if (count < 1) return made;
                    delete made;
                    d = listOf(call, count);
                    if (!d) break;
                    SetDisplayNameList(FocusModeValueNamesA, d);
                    return d;
                }
                case Call::FocusPos: {
                    // Leaves d null, so "Pell-1" gets no focus position range.
                    if (pell1) break;
                    long mode = 0;
                    // The range is queried with this setting at 1. If it reads 2, it is set to 1,
                    // the range is read, and 2 is written back. If the setting cannot be read, it
                    // is left alone.
                    const bool switched = s->KLR_GetProp(0x2202, 1, &mode) == 0 && mode != 1;
                    if (switched) s->KLR_SetProp(0x2201, 1, 1L);
                    auto* made = new DeviceCapInfo;
                    made->m_Kind = 2;
                    // The record's first two slots carry its size and version into the call, so
                    // they must be filled beforehand.
                    made->m_Range[0] = kFocusPosRecordSize;
                    made->m_Range[1] = kFocusPosVersion;
                    long size = kFocusPosRecordSize;
                    // Success takes three things: the call's own status, a returned size of at
                    // most 64, and a nonzero value in slots 2 to 6. The first two slots are not
                    // tested because they were filled here, so they would make an unanswered
                    // record look filled.
                    const bool ok = s->KLR_CapProp(row->api, 2, &size, made->m_Range) == 0 &&
                                    size <= kFocusPosRecordSize &&
                                    std::any_of(made->m_Range + 2, made->m_Range + 7, [](int64_t v) { return v != 0; });
                    // Written back before the result is judged, so a failed query restores the
                    // setting too.
                    if (switched) s->KLR_SetProp(0x2201, 1, mode);
                    if (ok) return made;
                    delete made;
                    break;
                }
                case Call::Monochrome: {
                    long warmCool = 0, redGreen = 0;
                    // With null lists the call reports the two counts, and both must be usable
                    // before either vector is sized.
                    if (s->KLR_CapProp(row->api, 4, &warmCool, &redGreen, nullptr, nullptr) != 0 ||
                        !countUsable(warmCool) || !countUsable(redGreen))
                        break;
                    std::vector<long> wc(static_cast<size_t>(warmCool)), rg(static_cast<size_t>(redGreen));
                    if (s->KLR_CapProp(row->api, 4, &warmCool, &redGreen, wc.data(), rg.data()) != 0) break;
                    auto* made = new DeviceCapInfo;
                    made->m_Kind = 1;
                    // The two axes go into lists of their own and m_ValueList stays empty, which
                    // is why this returns before the shared ordering and naming.
                    made->m_WarmCoolList.assign(wc.begin(), wc.end());
                    made->m_RedGreenList.assign(rg.begin(), rg.end());
                    return made;
                }
                case Call::WBTune: {
                    auto* made = new DeviceCapInfo;
                    const long wbMode =
                        static_cast<long>(WithLock(m_csCondition, [&] { return m_CameraCondition.lWBMode; }));
                    if (s->KLR_CapProp(row->api, 5, wbMode, &made->m_Range[0], &made->m_Range[1],
                                       &made->m_Range[2], &made->m_Range[3]) == 0)
                        return made;
                    delete made;
                    break;
                }
                }
            }
        }
        if (d) {
            // The order is settled before the texts, so the naming calls work on the list in its
            // final sequence.
            switch (row->order) {
            case Order::Source: break;
            case Order::Table: sortByTable(d, row->table); break;
            case Order::TableModelMode:
                // Rows such as "WBMode" still take their values from the camera here; without
                // capability lists they are merely put in the table's order.
                if (!capList) sortByTable(d, row->table);
                break;
            case Order::Metering:
                if (pell1) sortByTable(d, MeteringModeValueNamesA);
                else if (!capList) sortByTable(d, MeteringModeValueNamesB);
                break;
            // An ascending sort through reverse iterators leaves the list descending: 2500, 5600,
            // 10000 becomes 10000, 5600, 2500.
            case Order::Descending: std::sort(d->m_ValueList.rbegin(), d->m_ValueList.rend()); break;
            }
            switch (row->texts) {
            case Texts::None: break;
            case Texts::Table:
                SetDisplayNameList(fromCamera && row->cameraTable ? row->cameraTable : row->table, d);
                break;
            case Texts::Aperture: SetApertureNameList(d); break;
            case Texts::Kelvin:
                // With the capability a value of 5600 reads "5600K"; without it the text comes
                // from the row's table.
                if (IsSupportKelvinText()) SetFormattedNameList("%dK", d);
                else SetDisplayNameList(row->table, d);
                break;
            case Texts::Metering:
                SetDisplayNameList(pell1 ? MeteringModeValueNamesA : MeteringModeValueNamesB, d);
                break;
            case Texts::Performance: {
                std::shared_ptr<CKVCameraDependent> m = GetCameraDependent();
                // The selector is read under the model's lock. Without a model or a connection the
                // first table is used.
                const bool second = m && IsConnected() &&
                                    WithLock(m->m_Lock, [&] { return m->m_PerformanceSettingsType; }) == 2;
                SetDisplayNameList(second ? PerformanceValueNames2 : PerformanceValueNames, d);
                break;
            }
            }
            return d;
        }

        // The failure path: only a busy camera is tried again.
        long api = 0, error = 0;
        // Reached after a failed model lookup too, so the session's last error number decides
        // there as well. If it cannot be read, errOut keeps what the caller put in, which is why
        // callers start it at 0.
        if (!s || s->KLR_GetErrorNumber(&api, &error) != 0) return nullptr;
        if (errOut) *errOut = error;
        if (error != QSDK_ERR_BUSY_RETRY) return nullptr;
        // The retry rule depends on the mode. With capability lists a busy camera gets one more
        // try after 10 ms, whatever timeoutMs says. Without them tries go on until timeoutMs has
        // passed since the start, so a timeout of 0 allows none.
        if (capList) {
            if (retriedOnce) return nullptr;
            retriedOnce = true;
        } else if ((clock.NowMicros() - started) / 1000 >= timeoutMs) {
            return nullptr;
        }
        clock.SleepMs(kBusyRetryMs);
    }
}

void CKVCamera::GetDevicePropDesc(const char* name, DeviceMap<DeviceCapInfo*>& map, int64_t* errOut,
                                  int64_t timeoutMs) {
    if (!name) return;
    map[name] = nullptr;
    // A failed build leaves the name in the map with a null pointer, so readers must test the
    // pointer as well as the entry.
    map[name] = CreateDevicePropDesc(name, errOut, timeoutMs);
}

// Builds one descriptor with live view stopped and the zoom at 1, then undoes both in reverse
// order. The cache lock is held throughout. The result is the camera's error number, or 0 when the
// build succeeded or no number could be read.
int64_t CKVCamera::GetDevicePropDescEx(const char* name, DeviceMap<DeviceCapInfo*>& map) {
    return WithDescCache([&](DeviceMap<DeviceCapInfo*>&) {
        const bool running = m_pKorvLR && m_pKorvLR->IsAppStartLiveView();
        if (running) StopLiveView(10000);
        // Kept so the zoom can be put back; at 1 already, neither of the two zoom writes is made.
        const int64_t previous = m_lThroughImageZoom.load();
        const bool zoomed = previous != 1;
        if (zoomed) SetThroughImageZoom(1, 10000);
        int64_t err = 0;
        GetDevicePropDesc(name, map, &err, 0);
        if (zoomed) SetThroughImageZoom(previous, 10000);
        // If live view will not start again, it is stopped properly rather than left half started.
        if (running && StartLiveView(10000, 0) != 0) StopLiveView(0);
        return err;
    });
}

// Hands over the cache itself as the target map; GetDevicePropDescEx takes the cache lock before
// writing to it.
int64_t CKVCamera::UpdateCachedDevicePropDesc(const char* name) { return GetDevicePropDescEx(name, m_CapInfoCache); }

void CKVCamera::GetDevicePropDescList(DeviceMap<DeviceCapInfo*>& map, bool fromCache) {
    // An empty map means the 32 names of kListA; a filled one asks for exactly the names it holds.
    if (map.empty())
        for (const char* n : kListA) map[n] = nullptr;
    if (!fromCache) return ReadDevicePropDescList(map);
    WithDescCache([&](DeviceMap<DeviceCapInfo*>& cache) {
        // The names are copied out first because the loop below assigns into the same map.
        std::vector<std::string> names;
        for (const auto& [n, d] : map) names.push_back(n);
        for (const std::string& n : names) {
            auto it = cache.find(n);
            // The caller gets a copy, so it stays valid when the cache is cleared or rebuilt. A
            // name the cache lacks, or holds as null, leaves the caller's entry as it was.
            if (it != cache.end() && it->second) map[n] = new DeviceCapInfo(it->second);
        }
    });
}

// Runs work with live view paused and the zoom at 1, then puts back the zoom before resuming live
// view. A zoom read as 4, for example, is set to 1, the work runs, and 4 is written again.
void CKVCamera::PauseLiveView(int64_t zoomTimeoutMs, const std::function<void()>& work) {
    IKorvLR_QSDKAPI* s = kvcamera::sdk();
    if (s && m_pKorvLR && m_pKorvLR->IsAppStartLiveView()) s->KLR_SetProp(0x3302, 0);
    long zoom = 1;
    // The zoom is touched only if it could be read and differs from 1; "Pell-1" keeps its zoom.
    const bool zoomed = s && !IsPell1() && s->KLR_GetProp(0x3328, 1, &zoom) == 0 && zoom != 1;
    if (zoomed) SetThroughImageZoom(1, zoomTimeoutMs);
    work();
    if (zoomed) SetThroughImageZoom(zoom, zoomTimeoutMs);
    // Asked afresh rather than remembered from the start, so if live view has ended during the
    // work, no resume is sent.
    if (s && m_pKorvLR && m_pKorvLR->IsAppStartLiveView()) s->KLR_SetProp(0x3301, 0);
}

void CKVCamera::ReadDevicePropDescList(DeviceMap<DeviceCapInfo*>& map) {
    PauseLiveView(5000, [&] {
        std::vector<std::string> names;
        for (const auto& [n, d] : map) names.push_back(n);
        // One pause covers the whole list, instead of stopping and starting live view for each
        // name.
        for (const std::string& n : names) {
            int64_t err = 0;
            map[n] = CreateDevicePropDesc(n.c_str(), &err, 0);
        }
    });
}

// Rebuilds the cache from nothing under one pause of live view. Names are entered as null first,
// so a build that fails leaves an entry RunUpkeep can recognize as missing.
void CKVCamera::UpdateDevicePropDescCache() {
    PauseLiveView(5000, [&] {
        // Building "FocusPos" may switch a camera setting for a moment, so the name is left out
        // while a release is busy; UpdateFocusPosDesc can add it later.
        const bool withFocusPos = !IsReleaseStatusBusy(false);
        WithDescCache([&](DeviceMap<DeviceCapInfo*>& cache) {
            cache.Clear();
            for (const char* n : kListA) cache[n] = nullptr;
            for (const char* n : kListBMore) cache[n] = nullptr;
            if (withFocusPos) cache["FocusPos"] = nullptr;
            std::vector<std::string> names;
            for (const auto& [n, d] : cache) names.push_back(n);
            for (const std::string& n : names) {
                int64_t err = 0;
                cache[n] = CreateDevicePropDesc(n.c_str(), &err, 0);
            }
        });
    });
}

// Returns false only when the upkeep was cut short by a stop of the poller; upkeep put off to a
// later poll still returns true.
bool CKVCamera::UpdateDescCacheAfterPoll(const KVCAMERA_CONDITION& out) {
    // The upkeep writes to the camera (the zoom set back, live view paused around descriptor
    // reads, each putting back the zoom it found), so it runs only inside backup lock 0, where
    // the poller runs and which a live-view change holds while live view is down and the new
    // zoom is on the camera. A fresh poll from a reader elsewhere that cannot have it now
    // leaves the upkeep to the next poll, which compares with what this one would have.
    std::unique_lock<kvcamera::RankedLock> poller(m_csBackup[0], std::try_to_lock);
    const UpkeepBase before = WithLock(m_csCondition, [&] {
        // While upkeep is owed the oldest base is kept. If AE mode goes from 1 to 3 in a poll that
        // misses the lock, the next poll still compares with 1, even if the stored condition
        // already says 3, and so rebuilds the cache.
        const UpkeepBase b =
            m_upkeepOwed ? m_upkeepBase : UpkeepBase{m_CameraCondition.lAEMode, m_CameraCondition.lAperture};
        if (!poller.owns_lock()) {
            m_upkeepOwed = true;
            m_upkeepBase = b;
        }
        return b;
    });
    if (!poller.owns_lock()) return true;
    // An interrupted run leaves an owed base standing, so its comparison is made again.
    if (!RunUpkeep(out, before)) return false;
    WithLock(m_csCondition, [&] { m_upkeepOwed = false; });
    return true;
}

// Compares the new condition with the base and rebuilds what may have changed, from the widest
// case to the narrowest. False means that m_bPollStop was seen and the work is incomplete.
bool CKVCamera::RunUpkeep(const KVCAMERA_CONDITION& out, const UpkeepBase& before) {
    // A new AE mode rebuilds the whole cache, which covers the single rebuilds below.
    if (out.lAEMode != before.aeMode) {
        UpdateDevicePropDescCache();
        return true;
    }
    auto missing = [&](const char* name) {
        return WithDescCache([&](DeviceMap<DeviceCapInfo*>& cache) {
            auto it = cache.find(name);
            // A null entry from a failed build counts as missing, so it is tried again at a later
            // poll.
            return it == cache.end() || !it->second;
        });
    };
    auto build = [&](const char* name) {
        WithDescCache([&](DeviceMap<DeviceCapInfo*>& cache) {
            int64_t err = 0;
            cache[name] = CreateDevicePropDesc(name, &err, 0);
        });
    };
    // Only a step to or from 0 rebuilds the list: 0 to 560 does, 560 to 800 does not.
    if (out.lAperture != before.aperture && (out.lAperture == 0 || before.aperture == 0)) build("Aperture");

    // With an empty device key map none of the six names below is built.
    const bool listed = !GetDeviceKeyMap().empty();
    const struct {
        const char* name;
        int64_t value, status;
        // For most of these names 0 means there is no value yet, but 0 is a normal exposure bias,
        // so "ExposureBias" is built on its status alone.
        bool needsValue;
    } kBuilt[] = {
        {"AEMode", out.lAEMode, out.lAEModeStatus, true},
        {"Aperture", out.lAperture, out.lApertureStatus, true},
        {"Sensitivity", out.lSensitivity, out.lSensitivityStatus, true},
        {"WBMode", out.lWBMode, out.lWBModeStatus, true},
        {"WBColorTemp", out.lWBColorTemp, out.lWBColorTempStatus, true},
        {"ExposureBias", out.lExposureBias, out.lExposureBiasStatus, false},
    };
    for (const auto& b : kBuilt) {
        // Tested before each name because a build talks to the camera, and a stop should not have
        // to wait for the rest of the table.
        if (m_bPollStop.load()) return false;
        if (listed && b.status == 0 && (!b.needsValue || b.value != 0) && missing(b.name)) build(b.name);
    }

    // A fresh build of one name into a map of its own.
    auto fresh = [&](const char* name) {
        // Going through GetDevicePropDescList brings its pause of live view and zoom. The result
        // is a copy because the map ends with this lambda; the caller owns it.
        DeviceMap<DeviceCapInfo*> one;
        one[name] = nullptr;
        GetDevicePropDescList(one, false);
        auto it = one.find(name);
        return it != one.end() && it->second ? new DeviceCapInfo(it->second) : nullptr;
    };
    if (missing("CapRelease")) {
        if (DeviceCapInfo* d = fresh("CapRelease")) WithDescCache([&](DeviceMap<DeviceCapInfo*>& c) { c["CapRelease"] = d; });
    }
    if (m_bPollStop.load()) return false;
    // The shutter speed refresh below is left out while live view runs, and the upkeep still
    // counts as complete.
    if (m_pKorvLR && m_pKorvLR->IsAppStartLiveView()) return true;
    if (IKorvLR_QSDKAPI* s = kvcamera::sdk(); s && !IsPell1()) {
        long zoom = 1;
        // Once the zoom is at 1, the pause inside the next build finds nothing to change or put
        // back.
        if (s->KLR_GetProp(0x3328, 1, &zoom) == 0 && zoom != 1) SetThroughImageZoom(1, 5000);
    }
    if (m_bPollStop.load()) return false;
    // Unlike the names above, this list is read again at each run that gets here, even when the
    // cache already holds one.
    if (DeviceCapInfo* d = fresh("ShutterSpeed")) {
        WithDescCache([&](DeviceMap<DeviceCapInfo*>& cache) {
            auto it = cache.find("ShutterSpeed");
            const DeviceCapInfo* held = it == cache.end() ? nullptr : it->second;
            // Equal size and every new value found in the held list count as the same, whatever
            // the order: 1, 2, 3 matches 3, 1, 2.
            const bool same = held && held->m_ValueList.size() == d->m_ValueList.size() &&
                              std::all_of(d->m_ValueList.begin(), d->m_ValueList.end(), [&](int64_t v) {
                                  return std::find(held->m_ValueList.begin(), held->m_ValueList.end(), v) !=
                                         held->m_ValueList.end();
                              });
            // The new descriptor either dies here or passes to the cache. Keeping the held one
            // when nothing changed leaves the entry untouched.
            if (same) delete d;
            else cache["ShutterSpeed"] = d;
        });
    }
    // A stop that came during the last build also reports the run as incomplete.
    return !m_bPollStop.load();
}

// ---------------------------------------------------------------- pane descriptor lists

namespace {

// Fills an empty map with the group, then sets each entry by its rule.
void fillGroup(DeviceMap<DeviceCapInfo*>& map, std::initializer_list<const char*> names) {
    // A map that arrives with names keeps them, but the pane functions still set their own names
    // in it, so it can grow.
    if (map.empty())
        for (const char* n : names) map[n] = nullptr;
}

// Builds a descriptor from fixed names without asking the camera, so it works even when the camera
// is busy.
DeviceCapInfo* fromTable(const ValueNameItem* table) {
    auto* d = new DeviceCapInfo;
    AppendValueNameTable(table, d);
    return d;
}

}  // namespace

void CKVCamera::GetImageQualitySettingsDesc(DeviceMap<DeviceCapInfo*>& map) {
    static const std::initializer_list<const char*> kNames = {
        "ImageSize", "ImageQuality", "ClarityMode", "Tessiva", "BlackImageTone", "WideDynamicRange", "GrainEffect",
        "Shadowing", "SmoothSkinEffect", "HighLightTone", "ShadowTone", "Color", "Sharpness", "NoiseReducation",
        "LongExposureNR", "ColorSpace", "BlueEffect", "DynamicRange", "RAWCompression", "ColorMonochrome"};
    fillGroup(map, kNames);
    int64_t err = 0;
    // The timeout of 0 means that a busy camera costs a name at most one retry, and only with
    // capability lists; a name that fails is left null.
    for (const char* n : kNames) map[n] = CreateDevicePropDesc(n, &err, 0);
}

void CKVCamera::GetFocusSettingDesc(DeviceMap<DeviceCapInfo*>& map) {
    fillGroup(map, {"FocusMode", "AFMode", "NumberFocusPoint", "FaceEyeDetectionSetting", "FaceDetectionSetting",
                    "FocusSizeSingle", "FocusSizeZone", "FocusLimiterMode"});
    int64_t err = 0;
    const bool capList = IsSupportCameraCapList();
    // The same choice as the "FocusMode" case of CreateDevicePropDesc, made here first so that the
    // camera is asked only when it supports both priority mode and lists.
    if (!IsSupportPriorityMode()) map["FocusMode"] = fromTable(FocusModeValueNamesB);
    else if (!capList) map["FocusMode"] = fromTable(FocusModeValueNamesA);
    else map["FocusMode"] = CreateDevicePropDesc("FocusMode", &err, 0);
    const bool pell1 = IsPell1();
    // The firmware picks the table on "Pell-1": 3.10 takes B and 3.20 takes C.
    if (pell1) map["AFMode"] = fromTable(GetFirmwareVersion() <= 3.11f ? AFModeValueNamesB : AFModeValueNamesC);
    else if (!capList) map["AFMode"] = fromTable(AFModeValueNamesC);
    else map["AFMode"] = CreateDevicePropDesc("AFMode", &err, 0);
    // On "Pell-1" these two entries are left as they came, which is null if the caller's map was
    // empty.
    if (!pell1) {
        if (capList) {
            map["NumberFocusPoint"] = CreateDevicePropDesc("NumberFocusPoint", &err, 0);
        } else {
            // Kept in a named vector because fromTable reads the rows through a bare pointer, and
            // they must outlive that call.
            const std::vector<ValueNameItem> points = MakeNumberFocusPointNames();
            map["NumberFocusPoint"] = fromTable(points.data());
        }
        map["FaceEyeDetectionSetting"] = fromTable(FaceEyeDetectionValueNames);
    }
    map["FaceDetectionSetting"] = fromTable(FaceDetectionValueNames);
    for (const char* n : {"FocusSizeSingle", "FocusSizeZone", "FocusLimiterMode"})
        map[n] = CreateDevicePropDesc(n, &err, 0);
}

void CKVCamera::GetShootingSettingsDesc(DeviceMap<DeviceCapInfo*>& map) {
    fillGroup(map, {"DriveMode", "SportsFinderMode", "MeteringMode", "ISMode", "CropMode"});
    int64_t err = 0;
    // Without drive mode support the entry stays as fillGroup or the caller left it.
    if (IsSupportDriveMode()) map["DriveMode"] = CreateDevicePropDesc("DriveMode", &err, 0);
    map["SportsFinderMode"] = CreateDevicePropDesc("SportsFinderMode", &err, 0);
    // "Pell-1" takes its fixed names even if it supports capability lists; other cameras are asked
    // when they have lists and get table B when they do not.
    if (IsPell1()) map["MeteringMode"] = fromTable(MeteringModeValueNamesA);
    else if (IsSupportCameraCapList()) map["MeteringMode"] = CreateDevicePropDesc("MeteringMode", &err, 0);
    else map["MeteringMode"] = fromTable(MeteringModeValueNamesB);
    for (const char* n : {"ISMode", "CropMode"}) map[n] = CreateDevicePropDesc(n, &err, 0);
}

void CKVCamera::GetSetUpDesc(DeviceMap<DeviceCapInfo*>& map) {
    fillGroup(map, {"DispMMode", "DateTimeDispFormat", "FrameGuideMode", "PerformanceSettings"});
    int64_t err = 0;
    // The fixed names stand in where the camera has no lists, because the "DispMMode" row would
    // then yield nothing.
    if (IsSupportCameraCapList()) map["DispMMode"] = CreateDevicePropDesc("DispMMode", &err, 0);
    else map["DispMMode"] = fromTable(DispMModeValueNames);
    map["DateTimeDispFormat"] = fromTable(DateTimeDispFormatValueNames);
    map["FrameGuideMode"] = fromTable(FrameGuideModeValueNames);
    map["PerformanceSettings"] = CreateDevicePropDesc("PerformanceSettings", &err, 0);
}

void CKVCamera::GetBatteryDesc(DeviceMap<DeviceCapInfo*>& map) {
    fillGroup(map, {"BatteryDisplayType"});
    int64_t err = 0;
    // The row has no camera call, so the values come from the connected model's tables with or
    // without capability lists.
    map["BatteryDisplayType"] = CreateDevicePropDesc("BatteryDisplayType", &err, 0);
}

// Refreshes this single entry and adds it if a full rebuild left it out because a release was
// busy. A failed query leaves it null.
void CKVCamera::UpdateFocusPosDesc() {
    PauseLiveView(5000, [&] {
        WithDescCache([&](DeviceMap<DeviceCapInfo*>& cache) {
            int64_t err = 0;
            cache["FocusPos"] = CreateDevicePropDesc("FocusPos", &err, 0);
        });
    });
}
