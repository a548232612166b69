// The poll list, condition polling and the camera-condition snapshot: the name hash, the
// list operations, the poller with its time budget and stop flag, the table of how each
// listed name is read, and the small operations that clear, patch and re-check the snapshot.
#include <algorithm>
#include <cstring>
#include <map>

#include "KVCameraBinding.h"
#include "kvcamera/KVCamera.h"
#include "kvcamera/KVCameraClock.h"
#include "kvcamera/KVCameraOwner.h"

using kvcamera::WithLock;

// ---------------------------------------------------------------- hash and poll list

uint64_t HashPropertyName(const char* name) {
    // The hash starts from this seed and takes the characters from last to first, multiplying by
    // 33 and then XORing. For "A" that is 5381 * 33 = 177573, XOR 65 = 177636. A null name returns
    // the bare seed. Poll list, priority map and poll table all meet through this value, so it
    // must be the same for all three.
    uint64_t h = 5381;
    if (!name) return h;
    // The index is tested before it is decremented, so the unsigned counter ends cleanly after
    // position 0.
    for (size_t i = std::strlen(name); i-- > 0;) {
        // The explicit signed char makes bytes above 127 extend the same way on platforms where
        // plain char is unsigned.
        const int64_t c = static_cast<signed char>(name[i]);
        h = (h * 33) ^ static_cast<uint64_t>(c);
    }
    return h;
}

namespace {

const std::map<uint64_t, int32_t>& pollPriorityMap() {
    // Built once, on the first call, and only read afterwards; the language makes that first
    // initialisation thread-safe.
    static const std::map<uint64_t, int32_t> map = [] {
        static const char* const kEveryPoll[] = {
            "Mode", "AEMode", "Aperture", "ShutterSpeed", "BulbShoot", "Sensitivity", "ExposureBias",
            "FocusMode", "ImageSize", "AFMode", "CapNumberFocusPoint", "FrameGuideMode", "FrameGuideGridInfo",
            "ReleaseStatus", "ZoomAFAreaRange", "ViveAngleRatio", "FocusLimiterMode", "FocusLimiter",
            "FocusLimiterPos", "CommandDialStatus", "DriveMode"};
        static const char* const kEverySecond[] = {
            "WBMode", "WBColorTemp", "MeteringMode", "WBTune", "Tessiva", "LiveViewImageSize", "FocusPos",
            "InterlockAEAFArea", "FocusSizeSingle", "FocusSizeZone", "CustomWBSize"};
        std::map<uint64_t, int32_t> m;
        // emplace keeps an existing entry, so a name put in both lists would stay at priority 0.
        for (const char* n : kEveryPoll) m.emplace(HashPropertyName(n), 0);
        for (const char* n : kEverySecond) m.emplace(HashPropertyName(n), 2);
        return m;
    }();
    return map;
}

}  // namespace

// The priority is the countdown an item gets after it is read: 0 is due at every poll, 2 at every
// second one, and names outside the map get 5, every fifth.
int32_t GetPollPriority(uint64_t hash) {
    const auto& m = pollPriorityMap();
    auto it = m.find(hash);
    return it == m.end() ? 5 : it->second;
}

DeviceKeyMap::iterator DeviceKeyMap::FindHash(uint64_t hash) {
    return std::find_if(begin(), end(), [&](const DeviceKeyItem& i) { return i.hash == hash; });
}

DeviceKeyMap::iterator DeviceKeyMap::FindKey(const char* name) { return FindHash(HashPropertyName(name)); }

// Keeps one item per hash. Adding at the back leaves an item that is already listed as it is, with
// its place and countdown; adding at the front replaces it with a new item at the head.
void DeviceKeyMap::AddKey(const char* name, bool front) {
    DeviceKeyItem item(name);
    auto found = FindHash(item.hash);
    if (found != end()) {
        if (!front) return;
        erase(found);
    }
    item.priority = GetPollPriority(item.hash);
    if (front) insert(begin(), item);
    else push_back(item);
}

void DeviceKeyMap::AddKeys(const std::vector<std::string>& names, bool front) {
    if (!front) {
        for (const std::string& n : names) AddKey(n.c_str(), false);
        return;
    }
    // Walks backwards because each front insertion lands before the previous one: A, B, C is
    // inserted as C, B, A and so ends up as A, B, C. For a name given twice, its first position
    // counts.
    for (auto it = names.rbegin(); it != names.rend(); ++it) AddKey(it->c_str(), true);
}

void DeviceKeyMap::RemoveKey(const char* name) {
    auto found = FindKey(name);
    if (found != end()) erase(found);
}

// Replaces the listed item with the given one, countdown included, and does nothing if the hash
// has left the list. The argument must not refer to an element of this same list, because that
// element is erased before the argument is copied back.
void DeviceKeyMap::MoveToEnd(const DeviceKeyItem& item) {
    auto found = FindHash(item.hash);
    if (found == end()) return;
    erase(found);
    push_back(item);
}

void DeviceKeyMap::RequestUpdate(uint64_t hash, int32_t countdown) {
    auto found = FindHash(hash);
    if (found == end()) return;
    // Copied before the erase, which ends the life of the element the iterator points to.
    DeviceKeyItem item = *found;
    item.countdown = countdown;
    erase(found);
    insert(begin(), item);
}

void DeviceKeyMap::HoldBackOneCycle() {
    // Makes up for the decrement at the start of the next poll. With priority 2, a countdown of 1
    // becomes 2 and is 1 again after that decrement. The cap at the priority keeps priority 0
    // items due and stops repeated calls from adding up.
    for (DeviceKeyItem& i : *this) i.countdown = std::min(i.countdown + 1, i.priority);
}

// ---------------------------------------------------------------- the poll table

namespace {

using Dedicated = int64_t (IKorvLR_QSDKAPI::*)(long*);

// How a row reads. Plain: GetProp api (inputs, &out[0] .. &out[outs-1]); the rest as named.
enum class Read : uint8_t {
    Plain,
    Dedicated,
    Battery,
    FocusArea,
    AFMode,
    Slots,     // Pell-1: GetProp api (&outs of slot 1); others: slots 1 and 2 with the slot first
    Grid,      // GetProp api (1, &grid 1), then (2, &grid 2)
    WBTune,    // GetProp api (white-balance mode of the base condition, &tune 1, &tune 2)
    Text,      // GetProp api ([input,] &text): cut into the field
    TwoTexts,  // GetProp api (&text 1, &text 2)
    Folder,    // GetProp api (1, &name, &number)
    Limiter,   // indicator, then range
};

// When a row's fields are set to -1 without a call, or kept.
enum class Guard : uint8_t {
    None,
    BlackTone,   // switch 3 with monochrome: -1
    Monochrome,  // switch 3 without monochrome: -1
    Pell1Only,   // other products: -1
    NotPell1,    // Pell-1: no call, fields kept
    CropArea,    // no sports-finder mode: -1
};

// One row tells readPollRow how to read a listed name and where in KVCAMERA_CONDITION the result
// goes. Offsets are in bytes, and outputs that follow one another are 8 bytes apart, so members
// covered by outs must be adjacent 64-bit values in the order the call delivers them.
struct PollRow {
    const char* name;
    long api;
    Read read;
    uint16_t out;     // offset of the first output
    uint8_t outs;     // outputs (Plain, Slots: per slot), or text field width (Text)
    uint16_t status;  // offset of the status
    int8_t input = -1;  // a leading input argument, or none
    Guard guard = Guard::None;
    Dedicated fn = nullptr;
};

// The cast cuts an offset above 65535 without any warning, so the members named in the table must
// stay within the first 64 KiB of the record.
#define KV_AT(m) static_cast<uint16_t>(offsetof(KVCAMERA_CONDITION, m))
// Relies on the naming of the record: Color as m gives the value lColor and the status
// lColorStatus. A member that does not follow this pattern needs its row written out.
#define KV_VALUE(name, api, m) {name, api, Read::Plain, KV_AT(l##m), 1, KV_AT(l##m##Status)}
#define KV_DEDICATED(name, fn, m) \
    {name, 0, Read::Dedicated, KV_AT(l##m), 1, KV_AT(l##m##Status), -1, Guard::None, &IKorvLR_QSDKAPI::fn}

// A name may be listed for polling without having a row here, as WBMode is in the priority lists;
// the poll loop then reads nothing for it but still reschedules it. Several names can share one
// target: the four battery names fill the same fields, and SportsFinderMode and CropMode do too.
const PollRow kPollTable[] = {
    KV_VALUE("ImageQuality", 0x2130, ImageQuality),
    {"Battery", 0x4055, Read::Battery, KV_AT(lBatteryLevel), 8, KV_AT(lBatteryStatus)},
    {"Battery2", 0x4055, Read::Battery, KV_AT(lBatteryLevel), 8, KV_AT(lBatteryStatus)},
    {"BatteryGrip", 0x4055, Read::Battery, KV_AT(lBatteryLevel), 8, KV_AT(lBatteryStatus)},
    {"BatteryGrip2", 0x4055, Read::Battery, KV_AT(lBatteryLevel), 8, KV_AT(lBatteryStatus)},
    {"FocusArea", 0x2206, Read::FocusArea, KV_AT(stFocusArea), 1, KV_AT(lFocusAreaStatus)},
    KV_VALUE("ImageSize", 0x2102, ImageSize),
    KV_DEDICATED("DynamicRange", KLR_GetDynamicRange, DynamicRange),
    KV_DEDICATED("AEMode", KLR_GetAEMode, AEMode),
    {"AFMode", 0x2204, Read::AFMode, KV_AT(lAFMode), 1, KV_AT(lAFModeStatus)},
    KV_DEDICATED("MeteringMode", KLR_GetMeteringMode, MeteringMode),
    KV_VALUE("FocusMode", 0x2202, FocusMode),
    {"MediaCapacity", 0x4068, Read::Slots, KV_AT(stMediaCapacity), 4, KV_AT(lMediaCapacityStatus)},
    {"MediaStatus", 0x4070, Read::Slots, KV_AT(stMediaStatus), 1, KV_AT(lMediaStatusStatus)},
    KV_DEDICATED("MediaRecord", KLR_GetMediaRecord, MediaRecord),
    {"WBTune", 0x2305, Read::WBTune, KV_AT(stWBTune), 2, KV_AT(lWBTuneStatus)},
    KV_VALUE("LiveViewImageSize", 0x3326, LiveViewImageSize),
    KV_VALUE("Tessiva", 0x2122, Tessiva),
    {"BlackImageTone", 0x2159, Read::Plain, KV_AT(lBlackImageTone), 1, KV_AT(lBlackImageToneStatus), -1,
     Guard::BlackTone},
    KV_VALUE("WideDynamicRange", 0x2157, WideDynamicRange),
    KV_VALUE("GrainEffect", 0x2153, GrainEffect),
    KV_VALUE("Shadowing", 0x2155, Shadowing),
    KV_VALUE("SmoothSkinEffect", 0x2163, SmoothSkinEffect),
    KV_VALUE("HighLightTone", 0x2142, HighLightTone),
    KV_VALUE("ShadowTone", 0x2144, ShadowTone),
    KV_VALUE("Color", 0x2106, Color),
    KV_VALUE("Sharpness", 0x2104, Sharpness),
    KV_VALUE("NoiseReducation", 0x2132, NoiseReducation),
    KV_VALUE("LongExposureNR", 0x2146, LongExposureNR),
    KV_VALUE("ColorSpace", 0x2128, ColorSpace),
    KV_VALUE("LensISSwitch", 0x2226, LensISSwitch),
    KV_VALUE("ISMode", 0x2228, ISMode),
    {"SportsFinderMode", 0x2268, Read::Plain, KV_AT(lCropMode), 2, KV_AT(lCropModeStatus)},
    {"CropMode", 0x2268, Read::Plain, KV_AT(lCropMode), 2, KV_AT(lCropModeStatus)},
    KV_VALUE("NumberFocusPoint", 0x2258, NumberFocusPoint),
    {"FaceEyeDetectionSetting", 0x2256, Read::Plain, KV_AT(lFaceEyeDetection), 1, KV_AT(lFaceEyeDetectionStatus)},
    {"FaceDetectionSetting", 0x2136, Read::Plain, KV_AT(lFaceDetection), 1, KV_AT(lFaceDetectionStatus)},
    {"DateTimeDispFormat", 0x4004, Read::Plain, KV_AT(lDateTimeDispFormat), 1, KV_AT(lDateTimeDispFormatStatus), -1,
     Guard::Pell1Only},
    KV_VALUE("DispMMode", 0x4206, DispMMode),
    KV_VALUE("FrameGuideMode", 0x4210, FrameGuideMode),
    {"FrameGuideGridInfo", 0x4212, Read::Grid, KV_AT(stFrameGuideGridInfo), 1, KV_AT(lFrameGuideGridInfoStatus)},
    KV_VALUE("FunctionLock", 0x4040, FunctionLock),
    {"FunctionCategoryLock1", 0x4042, Read::Plain, KV_AT(ulFunctionCategoryLock1), 2,
     KV_AT(lFunctionCategoryLockStatus)},
    {"FunctionCategoryLock2", 0x4042, Read::Plain, KV_AT(ulFunctionCategoryLock1), 2,
     KV_AT(lFunctionCategoryLockStatus)},
    KV_DEDICATED("ReleaseStatus", KLR_GetReleaseStatus, ReleaseStatus),
    {"FocusPos", 0x2208, Read::Plain, KV_AT(lFocusPos), 1, KV_AT(lFocusPosStatus), -1, Guard::NotPell1},
    KV_VALUE("InterlockAEAFArea", 0x2266, InterlockAEAFArea),
    {"Copyright", 0x4046, Read::TwoTexts, KV_AT(stCopyright), 0, KV_AT(lCopyrightStatus)},
    {"UserComment", 0x4044, Read::Text, KV_AT(szUserComment), 0, KV_AT(lUserCommentStatus)},
    KV_VALUE("PreAFMode", 0x2222, PreAFMode),
    {"FoldernameSuffix", 0x4075, Read::Folder, KV_AT(stFolderName), 0, KV_AT(lFolderNameStatus), 1},
    {"sRGBFilenamePrefix", 0x4048, Read::Text, KV_AT(szSRGBPrefix), 5, KV_AT(lSRGBPrefixStatus), 1},
    {"AdobeRGBFilenamePrefix", 0x4048, Read::Text, KV_AT(szAdobeRGBPrefix), 5, KV_AT(lAdobeRGBPrefixStatus), 2},
    {"CropAreaFrameInfo", 0x2269, Read::Plain, KV_AT(stCropAreaFrameInfo), 1, KV_AT(lCropAreaFrameInfoStatus), -1,
     Guard::CropArea},
    KV_VALUE("FocusLimiterMode", 0x226e, FocusLimiterMode),
    {"FocusLimiter", 0x226b, Read::Limiter, KV_AT(stFocusLimiterIndicator), 1, KV_AT(lFocusLimiterIndicatorStatus)},
    KV_VALUE("FocusScaleUnit", 0x4216, FocusScaleUnit),
    KV_VALUE("ClarityMode", 0x216d, ClarityMode),
    KV_VALUE("BlueEffect", 0x2169, BlueEffect),
    {"ColorMonochrome", 0x216b, Read::Plain, KV_AT(stColorMonochrome), 2, KV_AT(lColorMonochromeStatus), -1,
     Guard::Monochrome},
    KV_VALUE("RAWCompression", 0x2151, RAWCompression),
    KV_VALUE("PerformanceSettings", 0x4263, PerformanceSettings),
    {"CommandDialStatus", 0x216e, Read::Plain, KV_AT(stCommandDialStatus), 4, KV_AT(lCommandDialStatusStatus)},
    KV_DEDICATED("DriveMode", KLR_GetDriveMode, DriveMode),
    KV_DEDICATED("Mode", KLR_GetMode, Mode),
};

#undef KV_DEDICATED
#undef KV_VALUE
#undef KV_AT

// The index over the table is built on first use. Names without a row give null, which both
// callers test for.
const PollRow* findRow(uint64_t hash) {
    static const kvcamera::RowIndex<PollRow> index(kPollTable);
    return index.find(hash);
}

// The generic read with up to nine arguments; all pass as longs, as the dispatcher takes them.
int64_t getProp(IKorvLR_QSDKAPI* s, long api, const long* a, int n) {
    // The count has to be a constant per case because the arguments are passed one by one. A count
    // of 0 or above 8 makes no call and returns -1.
    switch (n) {
    case 1: return s->KLR_GetProp(api, 1, a[0]);
    case 2: return s->KLR_GetProp(api, 2, a[0], a[1]);
    case 3: return s->KLR_GetProp(api, 3, a[0], a[1], a[2]);
    case 4: return s->KLR_GetProp(api, 4, a[0], a[1], a[2], a[3]);
    case 5: return s->KLR_GetProp(api, 5, a[0], a[1], a[2], a[3], a[4]);
    case 6: return s->KLR_GetProp(api, 6, a[0], a[1], a[2], a[3], a[4], a[5]);
    case 7: return s->KLR_GetProp(api, 7, a[0], a[1], a[2], a[3], a[4], a[5], a[6]);
    case 8: return s->KLR_GetProp(api, 8, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]);
    default: return -1;
    }
}

// Compiles only where long is wide enough to hold a pointer.
long addr(void* p) { return reinterpret_cast<long>(p); }

// A text output of the dispatcher's width, with room for a terminator of ours.
struct TextScratch {
    // The extra byte is zero from the start, so a text that fills the dispatcher's full width
    // still ends in a terminator.
    char text[CKVCamera::kDispatcherTextSize + 1] = {};
    // Cut to the field, terminated, the rest of the field zero.
    void CopyTo(char* field, size_t width) const {
        // Leaves one byte of the field for the terminator: with a width of 5, "ABCDEFG" is stored
        // as "ABCD". The width must be at least 1, since 0 would wrap around in the subtraction.
        const size_t n = strnlen(text, width - 1);
        std::memset(field, 0, width);
        std::memcpy(field, text, n);
    }
};

// What a poll's reads depend on, asked once a poll.
struct PollEnv {
    IKorvLR_QSDKAPI* sdk = nullptr;
    std::string product;
    bool pell1 = false;
    bool pell2OrQuill2 = false;
    bool perModeAF = false;
    bool switch3 = false;
    bool monochrome = false;
    bool sportsFinder = false;
    int64_t batteryType = 0;
    int64_t afSelector = 1;
};

// With the model's switches only when something will be read.
PollEnv makePollEnv(CKVCamera& camera, const QSDK_DeviceInformation* info, bool reads) {
    PollEnv env;
    env.sdk = kvcamera::sdk();
    if (info) env.product.assign(info->product, strnlen(info->product, sizeof info->product));
    env.pell1 = env.product == "Pell-1";
    env.pell2OrQuill2 = env.product == "Pell-2" || env.product == "Quill-2";
    // With an empty poll list no row looks at the switches, so the calls that wait for the model's
    // lock are skipped.
    if (!reads) return env;
    env.perModeAF = camera.IsSupportAFModePerFocusMode();
    env.switch3 = camera.IsModelSwitch3();
    env.monochrome = camera.IsSupportColorMonochrome();
    env.sportsFinder = camera.IsSupportSportsFinderMode();
    std::shared_ptr<CKVCameraDependent> model = camera.GetCameraDependent();
    if (model && camera.IsConnected()) {
        // Both values are taken under one hold of the lock. Without a connected model they keep
        // their defaults, battery type 0 and AF selector 1.
        WithLock(model->m_Lock, [&] {
            env.batteryType = model->m_BatteryInfoType;
            env.afSelector = model->GetAFModeSelector();
        });
    }
    return env;
}

// Carries out one row in three stages: the guard may settle the fields without a call, then the
// interface is checked, then the kind of read builds the argument list and stores the call's
// result as the status. Other fields of the record are left alone, which lets the caller start
// from an earlier snapshot.
void readPollRow(const PollRow& row, const PollEnv& env, KVCAMERA_CONDITION& out) {
    char* base = reinterpret_cast<char*>(&out);
    auto at = [&](size_t offset) { return reinterpret_cast<int64_t*>(base + offset); };
    int64_t* status = at(row.status);
    IKorvLR_QSDKAPI* s = env.sdk;

    // Marks the outputs and the status with -1. The count is given by the guard and not taken from
    // outs, because the crop frame is passed to the call as one address but consists of eight
    // values to mark.
    auto unsupported = [&](size_t values) {
        for (size_t i = 0; i < values; ++i) *at(row.out + 8 * i) = -1;
        *status = -1;
    };
    // The guards come before the interface check, so a field the model does not have is marked as
    // such even when no interface is present.
    switch (row.guard) {
    case Guard::None: break;
    case Guard::BlackTone:
        if (env.switch3 && env.monochrome) return unsupported(1);
        break;
    case Guard::Monochrome:
        if (env.switch3 && !env.monochrome) return unsupported(2);
        break;
    case Guard::Pell1Only:
        if (!env.pell1) return unsupported(1);
        break;
    case Guard::NotPell1:
        if (env.pell1) return;
        break;
    case Guard::CropArea:
        if (!env.sportsFinder) return unsupported(8);
        break;
    }
    if (!s) {
        // Without the shared interface nothing can be read; say so as a failed read would.
        if (row.read != Read::FocusArea && row.read != Read::AFMode) *status = -1;
        return;
    }

    // Eight entries are just enough for the longest call, the battery read with eight addresses. A
    // new row must keep its leading input and its outputs together within this.
    long a[8] = {};
    int n = 0;
    if (row.input >= 0) a[n++] = row.input;
    switch (row.read) {
    case Read::Plain:
        for (int i = 0; i < row.outs; ++i) a[n++] = addr(at(row.out + 8 * i));
        *status = getProp(s, row.api, a, n);
        break;
    case Read::Dedicated:
        *status = (s->*row.fn)(reinterpret_cast<long*>(at(row.out)));
        break;
    case Read::Battery: {
        // Members: body, body 2, grip, grip 2 levels; body, body 2, grip, grip 2 ratios.
        static constexpr int kPell1[] = {0, 2};
        static constexpr int kType2[] = {0, 2, 3, 4, 6, 7, 1, 5};
        static constexpr int kOther[] = {0, 2, 3, 4, 6, 7};
        // The arrays give the order in which the call delivers values, as indexes into the
        // record's members. The type 2 order is the common one with the second body's level (1)
        // and ratio (5) added at the end. Pell-1 delivers just the body and grip levels, so the
        // other members keep their earlier values.
        const int* order = env.pell1 ? kPell1 : env.batteryType == 2 ? kType2 : kOther;
        const int count = env.pell1 ? 2 : env.batteryType == 2 ? 8 : 6;
        for (int i = 0; i < count; ++i) a[n++] = addr(at(row.out + 8 * order[i]));
        *status = getProp(s, row.api, a, n);
        break;
    }
    case Read::FocusArea:
    case Read::AFMode: {
        const size_t stride = row.read == Read::FocusArea ? sizeof(_FOCUS_AREA) : 8;
        // Reads one focus-mode index into its own entry of both the value array and the status
        // array. Without an index, args + 1 drops the first argument and passes the address alone.
        auto readIndex = [&](int i, bool withIndex) {
            long args[2] = {i, addr(base + row.out + stride * i)};
            *at(row.status + 8 * i) = withIndex ? getProp(s, row.api, args, 2) : getProp(s, row.api, args + 1, 1);
        };
        if (env.perModeAF) {
            // Index 3 is not asked for; its value and status stay as they came in.
            for (int i : {0, 1, 2, 4}) readIndex(i, true);
        } else if (row.read == Read::FocusArea) {
            readIndex(1, true);
        } else {
            // The selector picks the entry to write as well as the index to ask for, so it is
            // clamped to 0 to 4 to keep the write inside the entries the row covers. A selector of
            // 7 would use entry 4.
            const int j = static_cast<int>(std::clamp<int64_t>(env.afSelector, 0, 4));
            // Pell-2 and Quill-2 take the index as an argument; on the other products the call
            // gets the address only, and the selector just decides where the value is stored.
            readIndex(j, env.pell2OrQuill2);
        }
        break;
    }
    case Read::Slots: {
        // The slots lie one after the other in the record. For MediaCapacity with 4 outputs the
        // stride is 32 bytes, so slot 2 is written from byte 32 of the member on.
        const size_t stride = 8 * row.outs;
        if (env.pell1) {
            for (int i = 0; i < row.outs; ++i) a[n++] = addr(at(row.out + 8 * i));
            *status = getProp(s, row.api, a, n);
            break;
        }
        for (long slot = 1; slot <= 2; ++slot) {
            n = 0;
            a[n++] = slot;
            for (int i = 0; i < row.outs; ++i) a[n++] = addr(at(row.out + stride * (slot - 1) + 8 * i));
            *status = getProp(s, row.api, a, n);
        }
        break;
    }
    case Read::Grid:
        for (long slot = 1; slot <= 2; ++slot) {
            long args[2] = {slot, addr(base + row.out + sizeof(_FRAME_GUIDE_GRID) * (slot - 1))};
            *status = getProp(s, row.api, args, 2);
        }
        break;
    case Read::WBTune:
        // The call needs the white-balance mode as input, so lWBMode must already be valid in out.
        // In a poll it is, because the base condition is read before the first row.
        a[n++] = static_cast<long>(out.lWBMode);
        a[n++] = addr(at(row.out));
        a[n++] = addr(at(row.out + 8));
        *status = getProp(s, row.api, a, n);
        break;
    case Read::Text: {
        // Read into a scratch buffer because the dispatcher's text can be wider than the field:
        // the file name prefixes have room for 5 bytes. After a failed read the field keeps its
        // old text.
        TextScratch text;
        a[n++] = addr(text.text);
        *status = getProp(s, row.api, a, n);
        // A width of 0 in the row stands for the full dispatcher width, which would not fit the
        // row's one-byte member if it were above 255.
        const size_t width = row.outs ? row.outs : CKVCamera::kDispatcherTextSize;
        if (*status == 0) text.CopyTo(base + row.out, width);
        break;
    }
    case Read::TwoTexts: {
        TextScratch one, two;
        long args[2] = {addr(one.text), addr(two.text)};
        *status = getProp(s, row.api, args, 2);
        if (*status == 0) {
            one.CopyTo(out.stCopyright.szCopyright1, sizeof out.stCopyright.szCopyright1);
            two.CopyTo(out.stCopyright.szCopyright2, sizeof out.stCopyright.szCopyright2);
        }
        break;
    }
    case Read::Folder: {
        TextScratch name;
        // The number goes through a local for the same reason as the name: whatever a failing call
        // writes, the record's name and number change together and only on success.
        int64_t number = out.stFolderName.lFolderNumber;
        a[n++] = addr(name.text);
        a[n++] = addr(&number);
        *status = getProp(s, row.api, a, n);
        if (*status == 0) {
            name.CopyTo(out.stFolderName.szName, sizeof out.stFolderName.szName);
            std::memcpy(&out.stFolderName.lFolderNumber, &number, sizeof number);
        }
        break;
    }
    case Read::Limiter: {
        long indicator[1] = {addr(&out.stFocusLimiterIndicator)};
        // Both numbers of this read are written out here, so changing the api in the table row has
        // no effect on it. The two calls are independent and have a status each.
        out.lFocusLimiterIndicatorStatus = getProp(s, 0x226b, indicator, 1);
        // The count goes in as the room of the list (the model bundle fills no more than it);
        // a failed read leaves the record's list as it was.
        _FOCUS_LIMITER_RANGE& r = out.stFocusLimiterRange;
        const _FOCUS_LIMITER_RANGE before = r;
        // lNum is both input and output: it goes in as the number of ranges the array can hold and
        // comes back as set by the call.
        r.lNum = int64_t(sizeof r.stFocusLimiter / sizeof r.stFocusLimiter[0]);
        long range[4] = {addr(&r.lNum), addr(&r.stFocusLimiter[0]), addr(&r.stFocusLimiter[1]),
                         addr(&r.stFocusLimiter[2])};
        out.lFocusLimiterRangeStatus = getProp(s, 0x226c, range, 4);
        // Puts back the count along with the ranges; otherwise the room written above would be
        // left behind as if it were a real count.
        if (out.lFocusLimiterRangeStatus != 0) r = before;
        break;
    }
    }
}

}  // namespace

// ---------------------------------------------------------------- the poller

void CKVCamera::SetDeviceKeyMap(const DeviceKeyMap& list) {
    // Asked before the poll list is held: the model's lock wait turns the main run loop, whose
    // work may take the capability cache, which ranks below the poll list.
    const bool common = IsCommonModel();
    // The list is replaced and corrected under one hold of the lock, so a poll cannot copy it
    // halfway. Whatever the caller passes, CropMode ends up listed exactly when the model is not a
    // common one, which includes the case of no connection.
    WithLock(m_csPollList, [&] {
        m_PollList = list;
        const bool hasCrop = m_PollList.FindKey("CropMode") != m_PollList.end();
        if (!hasCrop && !common) m_PollList.AddKey("CropMode", false);
        else if (hasCrop && common) m_PollList.RemoveKey("CropMode");
    });
}

// Returns a copy, so changes to it reach the poller only through SetDeviceKeyMap.
DeviceKeyMap CKVCamera::GetDeviceKeyMap() {
    return WithLock(m_csPollList, [&] { return m_PollList; });
}

void CKVCamera::CopySnapshot(KVCAMERA_CONDITION& out) {
    WithLock(m_csCondition, [&] { std::memcpy(&out, &m_CameraCondition, sizeof out); });
}

// Fills out and, if the whole poll succeeds, makes it the new snapshot. Returns 0 on success, -1
// when the base condition could not be read, and -2 when the poll was stopped or the description
// cache update refused. On -1 and -2 the stored snapshot is unchanged, but out may already be
// partly new.
int32_t CKVCamera::GetCameraCondition(KVCAMERA_CONDITION& out, bool cachedOnly, bool scheduled) {
    // Starting from the last snapshot gives the properties that are skipped in this poll their
    // previous values.
    CopySnapshot(out);
    if (cachedOnly) return 0;

    kvcamera::Binding& b = kvcamera::binding();
    if (!b.fn.GetCameraCondition || !b.hKorvLR) return -1;
    // The cast requires KVCAMERA_CONDITION to begin with the layout of _CAMERA_CONDITION, so new
    // members must not be put in front of it.
    if (b.fn.GetCameraCondition(&b.hKorvLR, reinterpret_cast<_CAMERA_CONDITION*>(&out)) != 0) return -1;

    int64_t budgetMs = 100;
    QSDK_DeviceInformation info{};
    const bool haveInfo = GetDeviceInfo(&info) == 0;
    if (haveInfo) {
        const char* kind = info.standardVersion;
        // A standard version that begins with ET or IP gets a budget of 5000 ms instead of 100. If
        // the device information cannot be read, the 100 ms stay.
        if ((kind[0] == 'E' && kind[1] == 'T') || (kind[0] == 'I' && kind[1] == 'P')) budgetMs = 5000;
    }

    // Counts down and copies under one hold of the lock; the slow camera reads then work on the
    // copy, so other threads can change the list during a poll.
    DeviceKeyMap items = WithLock(m_csPollList, [&] {
        for (DeviceKeyItem& i : m_PollList)
            if (i.countdown > 0) --i.countdown;
        return m_PollList;
    });
    const PollEnv env = makePollEnv(*this, haveInfo ? &info : nullptr, !items.empty());

    CKVCameraClock& clock = GetClock();
    int64_t elapsedMs = 0;
    for (DeviceKeyItem& item : items) {
        // Checked before each item, so a stop request waits for at most the read in progress.
        // Items already read keep their new place in the list although their values are not stored
        // in the snapshot.
        if (m_bPollStop.load()) return -2;
        // With a budget of 100 ms and two reads of 60 and 50 ms, 110 ms are spent and further
        // items are skipped unless their priority is 0. A skipped item that was due stays at
        // countdown 0 and ahead of those moved to the end, so it gets its turn first among them at
        // the next poll. An unscheduled poll ignores both countdown and budget.
        if (scheduled && (item.countdown > 0 || (elapsedMs >= budgetMs && item.priority != 0))) continue;
        const int64_t started = clock.NowMicros();
        if (const PollRow* row = findRow(item.hash)) readPollRow(*row, env, out);
        // Time spent on priority 0 items is not charged to the budget, and the division drops
        // fractions, so a read below 1 ms counts as 0.
        const int64_t dt = item.priority != 0 ? (clock.NowMicros() - started) / 1000 : 0;
        // Restarts the countdown. With priority 2 the next poll lowers it to 1 and skips the item,
        // and the one after lowers it to 0 and reads it.
        item.countdown = item.priority;
        // Found again by hash in the live list, so an item that was removed while it was being
        // read is not put back.
        WithLock(m_csPollList, [&] { m_PollList.MoveToEnd(item); });
        elapsedMs += dt;
    }
    if (m_bPollStop.load()) return -2;
    // Done before the snapshot is stored, so a refusal here leaves the previous snapshot in place.
    if (!UpdateDescCacheAfterPoll(out)) return -2;

    WithLock(m_csCondition, [&] { std::memcpy(&m_CameraCondition, &out, sizeof out); });
    return 0;
}

// Reads one property straight into the caller's record. It uses neither the poll list nor the stop
// flag and does not update the snapshot; an unknown name leaves out untouched.
void CKVCamera::ReadConditionProperty(const char* name, KVCAMERA_CONDITION& out) {
    const PollRow* row = findRow(HashPropertyName(name));
    if (!row) return;
    // The direct reads that come here do not depend on the product.
    readPollRow(*row, makePollEnv(*this, nullptr, true), out);
}

bool CKVCamera::IsPollingStopRequested() const { return m_bPollStop.load(); }

// Stops a running poll and keeps backup lock 0 until ResumePolling. The outer lock comes first so
// that two stoppers cannot clear each other's request. The flag must be raised before the wait for
// lock 0, so that a poll sees it while this thread waits, and lowered after it, so that it does
// not cut short a later poll.
void CKVCamera::StopPolling() {
    m_csPollStop.EnterCriticalSection();
    m_bPollStop.store(true);
    m_csBackup[0].EnterCriticalSection();
    m_bPollStop.store(false);
}

// Releases in the reverse order of StopPolling. Each StopPolling needs exactly one call of this,
// made by the same thread, since that thread owns the locks.
void CKVCamera::ResumePolling() {
    m_csBackup[0].LeaveCriticalSection();
    m_csPollStop.LeaveCriticalSection();
}

void CKVCamera::EnterCriticalSectionForPolling() {
    debugmsg("---> EnterCriticalSectionForPolling START");
    // Backup lock 1 is taken before the stop, which takes 0, and the section comes last. This is
    // the same order as in the camera-wide case, so the two cannot block each other by crossing.
    m_csBackup[1].EnterCriticalSection();
    StopPolling();
    if (m_pKorvLR) m_pKorvLR->EnterCriticalSectionForBackup(0);
    m_bPollingLocked.store(true);
    debugmsg("<--- EnterCriticalSectionForPolling END");
}

void CKVCamera::LeaveCriticalSectionForPolling() {
    debugmsg("---> LeaveCriticalSectionForPolling START");
    if (m_pKorvLR) m_pKorvLR->LeaveCriticalSectionForBackup(0);
    ResumePolling();
    m_csBackup[1].LeaveCriticalSection();
    m_bPollingLocked.store(false);
    debugmsg("<--- LeaveCriticalSectionForPolling END");
}

// Entering and leaving share one body, so that a kind releases exactly the locks it took. Calls
// must be paired with the same kind.
void CKVCamera::CriticalSectionForBackup(uint64_t kind, bool leave) {
    auto section = [&](int index) {
        if (!m_pKorvLR) return;
        if (leave) m_pKorvLR->LeaveCriticalSectionForBackup(index);
        else m_pKorvLR->EnterCriticalSectionForBackup(index);
    };
    // Returns with the lock held or released depending on leave, with an index known only at run
    // time, which a static lock check cannot follow.
    auto lock = [&](int index) KV_NO_THREAD_SAFETY_ANALYSIS {
        if (leave) m_csBackup[index].LeaveCriticalSection();
        else m_csBackup[index].EnterCriticalSection();
    };
    switch (kind) {
    case KVCAMERA_BACKUPLOCK_POLLSTOP:
        if (leave) ResumePolling();
        else StopPolling();
        break;
    case KVCAMERA_BACKUPLOCK_IMAGE_READING:
    case KVCAMERA_BACKUPLOCK_SHOT:
    // The kind itself is the index of the lock here, so the values of these three constants must
    // stay valid indexes of m_csBackup.
    case KVCAMERA_BACKUPLOCK_SHUTDOWN: lock(static_cast<int>(kind)); break;
    case KVCAMERA_BACKUPLOCK_SESSION_1: section(1); break;
    case KVCAMERA_BACKUPLOCK_SESSION_0: section(0); break;
    // Takes lock 0 without raising the stop flag: it waits for the current holder, where the
    // poll-stop kind also asks a poll to end early.
    case KVCAMERA_BACKUPLOCK_CAMERA_EVENT: lock(0); break;
    case KVCAMERA_BACKUPLOCK_CAMERA_WIDE:
        // Backup locks 3, 2, 1, then the poll-stop hand-over that takes 0, then both sections;
        // left in the reverse order, so that no lock is ever taken against this order.
        if (!leave) {
            for (int i = 3; i >= 1; --i) lock(i);
            StopPolling();
            section(0);
            section(1);
        } else {
            section(1);
            section(0);
            ResumePolling();
            for (int i = 1; i <= 3; ++i) lock(i);
        }
        break;
    // An unknown kind takes nothing and releases nothing, so a mistaken pair of calls stays
    // balanced but protects nothing.
    default: break;
    }
}

void CKVCamera::EnterCriticalSectionForBackup(uint64_t kind) { CriticalSectionForBackup(kind, false); }
void CKVCamera::LeaveCriticalSectionForBackup(uint64_t kind) { CriticalSectionForBackup(kind, true); }

// ---------------------------------------------------------------- the snapshot

void CKVCamera::ClearCameraCondition() {
    WithLock(m_csCondition, [&] {
        std::memset(&m_CameraCondition, 0, sizeof m_CameraCondition);
        m_upkeepOwed = false;
    });
    // Runs after the snapshot lock has been released, so the work on the cache does not hold up
    // readers of the snapshot.
    WithDescCache([](DeviceMap<DeviceCapInfo*>& cache) { cache.Clear(); });
}

// Patches the snapshot from a value that has already been delivered. Only FocusLimiter is handled;
// for other names polling is merely stopped and resumed.
void CKVCamera::UpdateCameraCondition(const char* name, const DevicePropValue& value) {
    // A poll in progress works on its own copy and stores it at the end, which would overwrite the
    // patch with older data.
    StopPolling();
    if (name && HashPropertyName(name) == HashPropertyName("FocusLimiter")) {
        const _FOCUS_LIMITER* limiter = nullptr;
        // A value that holds no focus limiter can be reported by a thrown text. It is treated like
        // a null result, so that ResumePolling below is still reached and the locks are released.
        try {
            limiter = value.GetFocusLimiter();
        } catch (const char*) {
            limiter = nullptr;
        }
        if (limiter) {
            // Indicator, ranges and both statuses change under one hold of the lock, so
            // CopySnapshot cannot pick up a mix. One value supplies both statuses, whereas a poll
            // sets them from two separate calls.
            WithLock(m_csCondition, [&] {
                m_CameraCondition.stFocusLimiterIndicator = limiter->stIndicator;
                m_CameraCondition.stFocusLimiterRange = limiter->stRange;
                m_CameraCondition.lFocusLimiterIndicatorStatus = value.m_Status;
                m_CameraCondition.lFocusLimiterRangeStatus = value.m_Status;
            });
        }
    }
    ResumePolling();
}

void CKVCamera::CheckCameraCondition() {
    // The owner pointer is loaded once and tested on that copy, so a change between test and call
    // cannot lead to a null call. Without an owner nothing happens.
    if (CKVCameraOwner* owner = m_pOwner.load()) owner->chkCameraCondition(false);
}

void CKVCamera::ResetServiceCameraCondition() {
    if (CKVCameraOwner* owner = m_pOwner.load()) owner->ClearLastCameraCondition();
}
