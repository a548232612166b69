// The image-quality pane's controller.
#include "kvcontrollers/KVTCtrlImageQualitySettings.h"

#include <algorithm>
#include <cstdio>

#include "kvcamera/KVCameraClock.h"
#include "kvcamera/KVCameraPoll.h"
#include "kvcontrollers/KVTCtrlLiveview.h"

namespace {

// A failed image-size write waits this long before the pane is refreshed, so the camera has
// settled when it is read again.
constexpr int64_t kImageSizeSettleMs = 300;
// Zoom percentage the live view is put back to after a written image size or quality. SetImageSize
// also compares with it, to skip a zoom that would change nothing.
constexpr int32_t kFitZoom = 100;

// One camera value of a model with the grain size setting, with its strength and size.
struct GrainCombination {
    // The one number the camera knows stands for both parts; it follows no formula, so the table
    // below is the only way from one to the other.
    long cameraValue;
    long strength;
    long size;
    // Strength goes in the upper 16 bits and size in the lower 16, so one comparison covers both:
    // strength 4 with size 1 gives 0x40001. SetGrainEffectAndSize builds its key in the same
    // layout, and the two must change together.
    int32_t code() const { return static_cast<int32_t>(strength << 16) | static_cast<int32_t>(size); }
};
// Strengths 1, 2 and 4 each appear once with size 1 and once with size 2, and no camera value
// repeats, so a lookup in either direction has at most one answer. Camera value 7 sits out of
// sequence: it is strength 1 with size 2. The strengths and sizes must also be values in the two
// name tables, or a part has no text to show.
constexpr GrainCombination kGrainEffectCombinations[] = {
    {1, 1, 1}, {2, 2, 1}, {3, 4, 1}, {7, 1, 2}, {4, 2, 2}, {5, 4, 2},
};

// Filled once; the tables are shared by every controller and read from any thread.
std::vector<ValueNameItem> localised(std::vector<ValueNameItem> rows) {
    // The row with a null key ends the table. It has to be added before the raw pointer is handed
    // on, since nothing passes a length along, and the loops over the tables stop at it.
    rows.push_back({nullptr, 0});
    LocalizeValueNameTable(rows.data());
    return rows;
}

// A null result means the value has no row, so callers test it before reading the text. Otherwise
// the pointer leads into the table passed in and lives as long as that table does.
const ValueNameItem* rowOf(const ValueNameItem* table, long value) {
    const int32_t i = FindValueNameRow(table, value);
    return i < 0 ? nullptr : table + i;
}

// Property names handed to the poll list while the pane is shown. They are lookup keys rather than
// display text, so a changed spelling asks for a different property.
const char* const kWatched[] = {
    "ImageSize", "ImageQuality", "RAWCompression", "Tessiva", "BlackImageTone", "ColorMonochrome", "DynamicRange",
    "WideDynamicRange", "GrainEffect", "Shadowing", "BlueEffect", "SmoothSkinEffect", "HighLightTone", "ShadowTone",
    "Color", "Sharpness", "NoiseReducation", "ClarityMode", "LongExposureNR", "ColorSpace",
};

}  // namespace

// The table is a function-local static, which C++ initialises once even when several threads
// arrive together, and the pointer stays good for the rest of the program. The values are the
// strengths of the combination table, which is why P2 is 4 and not 3.
const ValueNameItem* GrainEffectStrengthValueNames() {
    static const std::vector<ValueNameItem> table = localised(
        {{"KVCamera_GrainEffect_OFF", 1}, {"KVCamera_GrainEffect_P1", 2}, {"KVCamera_GrainEffect_P2", 4}});
    return table.data();
}

const ValueNameItem* GrainEffectSizeValueNames() {
    static const std::vector<ValueNameItem> table =
        localised({{"KVCamera_GrainEffectSize_SMALL", 1}, {"KVCamera_GrainEffectSize_LARGE", 2}});
    return table.data();
}

// Both calls drop their result: they are made so that the tables are built and localised now,
// rather than in the middle of a later lookup on some other thread.
KVTCtrlImageQualitySettings::KVTCtrlImageQualitySettings() : KVTController(KVT_KIND_IMAGE_QUALITY_SETTINGS) {
    GrainEffectStrengthValueNames();
    GrainEffectSizeValueNames();
}

KVTCtrlImageQualitySettings::~KVTCtrlImageQualitySettings() = default;

// Reloads descriptors first and values second. Nothing is announced from here; NotifyEvent adds
// the callback.
void KVTCtrlImageQualitySettings::Refresh() {
    RefreshDescCache(false, &CKVCamera::GetImageQualitySettingsDesc);
    RefreshValueCache();
}

// On an update the caches are refilled before the callback runs, so a view that reads its values
// from within the callback gets the new ones. Other codes are passed on with no refresh.
void KVTCtrlImageQualitySettings::NotifyEvent(uint64_t code, uint64_t) {
    if (code == KVT_EVENTTYPE_UPDATE) Refresh();
    CallBack(code);
}

void KVTCtrlImageQualitySettings::EnableControl() {
    KVTController::EnableControl();
    CallBack(KVT_EVENTTYPE_CONTROL_ENABLE);
}

void KVTCtrlImageQualitySettings::DisableControl() {
    KVTController::DisableControl();
    CallBack(KVT_EVENTTYPE_CONTROL_DISABLE);
}

// An empty product name, no camera or a common model rules the pane out at once. A priority mode
// other than 2 further needs a camera that supports priority modes, and after that the base class
// has the last word.
bool KVTCtrlImageQualitySettings::IsAvailable(long priorityMode, const QSDK_DeviceInformation& info) {
    if (info.product[0] == 0 || !m_pCamera || m_pCamera->IsCommonModel()) return false;
    if (priorityMode != 2 && !m_pCamera->IsSupportPriorityMode()) return false;
    return KVTBase::IsAvailable(priorityMode, info);
}

// Showing the pane also asks for its properties to go to the front of the next poll; hiding it
// leaves that request as it is.
void KVTCtrlImageQualitySettings::SetShowCtrl(bool shown) {
    KVTBase::SetShowCtrl(shown);
    if (shown) m_bFront = true;
}

// The exchange reads and clears the front request in one step, so one showing of the pane moves
// its keys forward for a single poll. It comes before the visibility test, so a request left by a
// pane that has since been hidden is dropped instead of being kept for later.
void KVTCtrlImageQualitySettings::GetReferenceCameraPropKeys(DeviceKeyMap& pollList) {
    const bool front = m_bFront.exchange(false);
    if (!IsShowCtrl()) return;
    pollList.AddKeys(std::vector<std::string>(std::begin(kWatched), std::end(kWatched)), front);
}

bool KVTCtrlImageQualitySettings::HasDescriptor(const char* name) {
    return WithDescs([&] { return Descriptor(name, false) != nullptr; });
}

// Once a camera is known to exist, each path runs from SHOOT_START to the SHOOT_END at the bottom;
// a new early return in between would leave the start event without its end.
void KVTCtrlImageQualitySettings::SetImageSize(long value) {
    if (!m_pCamera) return;
    KVTCtrlLiveview* lv = KVTCtrlLiveview::GetInstance();
    m_pCamera->NotifyEvent(KVT_EVENTTYPE_SHOOT_START);
    bool written = false;
    if (HasDescriptor("ImageSize")) {
        DevicePropMap request;
        request["ImageSize"].AssignLong(value);
        m_pCamera->SetDeviceProp(request, false, kSetTimeoutMs);
        // The outcome is read from the same map entry that carried the value. Only -1 counts as a
        // failure here, and a camera with no ImageSize descriptor ends up on the failure path
        // without being asked.
        written = request["ImageSize"].m_Status != -1;
    }
    if (!written) {
        CKVCamera::GetClock().SleepMs(kImageSizeSettleMs);
        NotifyEvent(KVT_EVENTTYPE_UPDATE, 0);
    } else {
        // After a successful write only the values are read again, not the descriptors, and it is
        // the live view that gets the update event. Its zoom is touched only while it is running
        // and away from 100.
        RefreshValueCache();
        lv->NotifyEvent(KVT_EVENTTYPE_UPDATE, 0);
        if (lv->IsLiveViewActive() && lv->m_nZoom != kFitZoom) lv->SetZoom(kFitZoom, false, true, true);
    }
    m_pCamera->NotifyEvent(KVT_EVENTTYPE_SHOOT_END);
}

// Unlike SetImageSize, this neither raises the shoot events nor waits before a refresh. With no
// camera or no descriptor it just refreshes the pane, which puts the shown choice back to what the
// caches hold.
void KVTCtrlImageQualitySettings::SetImageQuality(long value) {
    if (!m_pCamera || !HasDescriptor("ImageQuality")) {
        NotifyEvent(KVT_EVENTTYPE_UPDATE, 0);
        return;
    }
    DevicePropMap request;
    request["ImageQuality"].AssignLong(value);
    m_pCamera->SetDeviceProp(request, true, kSetTimeoutMs);
    const int64_t status = request["ImageQuality"].m_Status;
    if (status == -1) {
        NotifyEvent(KVT_EVENTTYPE_UPDATE, 0);
        return;
    }
    KVTCtrlLiveview* lv = KVTCtrlLiveview::GetInstance();
    // Three outcomes are told apart: -1 has already refreshed the pane and left, 0 returns a
    // running live view to 100, and another status changes nothing here.
    if (status == 0 && lv->IsLiveViewActive()) lv->SetZoom(kFitZoom, false, true, true);
}

// --- grain effect ---

long KVTCtrlImageQualitySettings::SplitGrainEffect(long cameraValue, bool size) {
    // Camera value 7, for example, gives strength 1 or, with size set, 2. A value that is not in
    // the table gives -1, the same number the getters use for a missing value.
    for (const GrainCombination& c : kGrainEffectCombinations)
        if (c.cameraValue == cameraValue) return size ? c.size : c.strength;
    return -1;
}

long KVTCtrlImageQualitySettings::CachedGrainEffect() { return GetPropLong("GrainEffect", false); }

// On a model without the size setting the cached number is already the strength and is returned
// untouched. On a model with it the number is a combination, so 5 comes back as strength 4.
long KVTCtrlImageQualitySettings::GetGrainEffect() {
    const long v = CachedGrainEffect();
    if (v == -1 || !m_pCamera || !m_pCamera->IsSupportGrainEffectSize()) return v;
    return SplitGrainEffect(v, false);
}

// The name has to come from the table that matches the number: the property's own names for a
// plain value, the strength table for a combination. A combination missing from the table splits
// to -1, finds no row and gives an empty string.
std::string KVTCtrlImageQualitySettings::GetGrainEffectString() {
    if (!m_pCamera || !m_pCamera->IsSupportGrainEffectSize()) return GetPropString("GrainEffect", false);
    const long v = CachedGrainEffect();
    if (v == -1) return {};
    const ValueNameItem* row = rowOf(GrainEffectStrengthValueNames(), SplitGrainEffect(v, false));
    return row ? row->text : std::string();
}

// Splits the cached number whatever the model; camera value 4 gives size 2. The test for -1 keeps
// a missing value out of the lookup.
long KVTCtrlImageQualitySettings::GetGrainEffectSize() {
    const long v = CachedGrainEffect();
    return v == -1 ? -1 : SplitGrainEffect(v, true);
}

std::string KVTCtrlImageQualitySettings::GetGrainEffectSizeString() {
    const long v = CachedGrainEffect();
    if (v == -1) return {};
    const ValueNameItem* row = rowOf(GrainEffectSizeValueNames(), SplitGrainEffect(v, true));
    return row ? row->text : std::string();
}

// Adds the distinct parts in the order the descriptor lists them and skips values outside the
// combination table. A list of 1, 2, 3, 7 gives strengths 1, 2, 4, or sizes 1, 2. False means only
// that there is no descriptor; true can still leave nothing added. The vector is not cleared
// first.
bool KVTCtrlImageQualitySettings::GrainPartsOfDescriptor(bool size, std::vector<long>* parts) {
    return WithDescs([&] {
        DeviceCapInfo* desc = Descriptor("GrainEffect", false);
        if (!desc) return false;
        for (int64_t v : desc->m_ValueList) {
            const long part = SplitGrainEffect(static_cast<long>(v), size);
            if (part != -1 && std::find(parts->begin(), parts->end(), part) == parts->end()) parts->push_back(part);
        }
        return true;
    });
}

// A camera that reports no capability list is offered the whole table; otherwise the choices come
// from its descriptor, and a missing descriptor gives an empty list.
std::vector<long> KVTCtrlImageQualitySettings::GrainPartValues(bool size) {
    const ValueNameItem* table = size ? GrainEffectSizeValueNames() : GrainEffectStrengthValueNames();
    std::vector<long> out;
    if (!m_pCamera || !m_pCamera->IsSupportCameraCapList()) {
        for (const ValueNameItem* r = table; r->key; ++r) out.push_back(static_cast<long>(r->value));
        return out;
    }
    std::vector<long> parts;
    if (!GrainPartsOfDescriptor(size, &parts)) return out;
    for (long p : parts) {
        // A part without a table row is offered as 0, and the duplicate test folds several such
        // parts into one entry.
        const long shown = rowOf(table, p) ? p : 0;
        if (std::find(out.begin(), out.end(), shown) == out.end()) out.push_back(shown);
    }
    return out;
}

// Takes the same path as GrainPartValues, so names and values line up by index as long as each
// part has a row and the row texts differ. Keep the two in step when either changes.
std::vector<std::string> KVTCtrlImageQualitySettings::GrainPartNames(bool size) {
    const ValueNameItem* table = size ? GrainEffectSizeValueNames() : GrainEffectStrengthValueNames();
    std::vector<std::string> out;
    if (!m_pCamera || !m_pCamera->IsSupportCameraCapList()) {
        for (const ValueNameItem* r = table; r->key; ++r) out.push_back(r->text);
        return out;
    }
    std::vector<long> parts;
    if (!GrainPartsOfDescriptor(size, &parts)) return out;
    for (long p : parts) {
        const ValueNameItem* row = rowOf(table, p);
        // The longest 64-bit number takes 20 characters, so with the text around it and the
        // closing zero 30 of the 32 bytes are used.
        char unknown[32];
        std::snprintf(unknown, sizeof unknown, "unknown(%ld)", p);
        std::string text = row ? row->text : std::string(unknown);
        if (std::find(out.begin(), out.end(), text) == out.end()) out.push_back(std::move(text));
    }
    return out;
}

// Follows the same model test as GetGrainEffect, so the list and the current value are in the same
// numbering.
std::vector<long> KVTCtrlImageQualitySettings::GetGrainEffectValues() {
    if (!m_pCamera || !m_pCamera->IsSupportGrainEffectSize()) return GetPropValues("GrainEffect", false);
    return GrainPartValues(false);
}

std::vector<std::string> KVTCtrlImageQualitySettings::GetGrainEffectNames() {
    if (!m_pCamera || !m_pCamera->IsSupportGrainEffectSize()) return GetPropNames("GrainEffect", false);
    return GrainPartNames(false);
}

std::vector<long> KVTCtrlImageQualitySettings::GetGrainEffectSizeValues() { return GrainPartValues(true); }
std::vector<std::string> KVTCtrlImageQualitySettings::GetGrainEffectSizeNames() { return GrainPartNames(true); }

void KVTCtrlImageQualitySettings::SetGrainEffectAndSize(long strength, long size) {
    // The strength is shifted as an unsigned number, which keeps the shift defined for a negative
    // argument. Strength 4 with size 2 gives 0x40002, which matches camera value 5.
    const int32_t code = static_cast<int32_t>(static_cast<uint32_t>(strength) << 16) | static_cast<int32_t>(size);
    for (const GrainCombination& c : kGrainEffectCombinations) {
        if (c.code() == code) {
            SetGrainEffect(c.cameraValue);
            return;
        }
    }
    // A pair the table lacks is not written at all; the refresh brings the pane back to the
    // camera's own value.
    NotifyEvent(KVT_EVENTTYPE_UPDATE, 0);
}

// --- monochrome colour pair ---

long KVTCtrlImageQualitySettings::GetColorMonochrome(long* wc, long* mg) {
    return WithValues([&]() -> long {
        const DevicePropValue& v = ValueEntry("ColorMonochrome");
        // The type is checked along with the status because the next line reads the value as a
        // colour pair. On -1 the caller's variables are left as they were, so they should be set
        // beforehand.
        if (v.m_Status != 0 || v.GetType() != DEVICEPROP_TYPE_COLORMONOCHROME) return -1;
        const _COLOR_MONOCHROME* pair = v.GetColorMonochrome();
        if (wc) *wc = static_cast<long>(pair->lWarmCool);
        if (mg) *mg = static_cast<long>(pair->lRedGreen);
        return 0;
    });
}

// The stored numbers are ten times the shown ones: a pair of -180 and 30 reads "WC:-18 MG:3". No
// pair in the cache gives an empty string.
std::string KVTCtrlImageQualitySettings::GetColorMonochromeString() {
    long wc = 0, mg = 0;
    if (GetColorMonochrome(&wc, &mg) != 0) return {};
    char text[64];
    std::snprintf(text, sizeof text, "WC:%ld MG:%ld", wc / 10, mg / 10);
    return text;
}

long KVTCtrlImageQualitySettings::SetColorMonochrome(long wc, long mg, bool refreshOnFailure, bool showAtOnce) {
    if (!m_pCamera) return -1;
    _COLOR_MONOCHROME old{0, 0};
    if (showAtOnce) {
        // Saving the old pair and storing the new one happen in one pass over the values.
        // GetColorMonochrome enters WithValues again from inside, so WithValues has to allow
        // nesting. With no pair in the cache, old stays at 0, 0.
        WithValues([&] {
            long w = 0, m = 0;
            if (GetColorMonochrome(&w, &m) == 0) old = {w, m};
            UpdateDevicePropValue("ColorMonochrome", _COLOR_MONOCHROME{wc, mg}, 0);
        });
        // The view shows the new pair from the cache; a refill from the camera would bring the
        // old one back before the write.
        CallBack(KVT_EVENTTYPE_UPDATE);
    }
    DevicePropMap request;
    request["ColorMonochrome"].Set(_COLOR_MONOCHROME{wc, mg});
    m_pCamera->SetDeviceProp(request, true, kSetTimeoutMs);
    const long status = static_cast<long>(request["ColorMonochrome"].m_Status);
    // The early value is taken back before the refresh, so the unwritten pair does not linger if
    // the refresh brings no value. Without refreshOnFailure the caller learns of the failure from
    // the returned -1 alone.
    if (status == -1 && refreshOnFailure) {
        if (showAtOnce) UpdateDevicePropValue("ColorMonochrome", old, 0);
        NotifyEvent(KVT_EVENTTYPE_UPDATE, 0);
    }
    return status;
}

// --- the colour grid ---

void KVTCtrlImageQualitySettings::MakeColorMonochromeCells(float x, float y, float width, float height) {
    m_nCellCount = kColorMonochromeCells;
    // The array is allocated once and later calls overwrite it in place, so a resized view can lay
    // out its cells again without a new allocation.
    if (!m_pCells) m_pCells = std::make_unique<ColorMonochromeCellInfo[]>(kColorMonochromeCells);
    const float w = width / kColorMonochromeSide;
    const float h = height / kColorMonochromeSide;
    for (int r = 0; r < kColorMonochromeSide; ++r) {
        for (int c = 0; c < kColorMonochromeSide; ++c) {
            ColorMonochromeCellInfo& cell = m_pCells[kColorMonochromeSide * r + c];
            cell.x = x + c * w;
            cell.y = y + r * h;
            cell.width = w;
            cell.height = h;
            cell.centerX = cell.x + w * 0.5f;
            cell.centerY = cell.y + h * 0.5f;
            // Tint follows the column and warmth the row, both in steps of 10 from -180: row 1,
            // column 3 is MG -150 and WC -170. FindColorMonochromeCellIndex relies on these exact
            // numbers.
            cell.MG = -180 + 10 * c;
            cell.WC = -180 + 10 * r;
        }
    }
}

// The lower edges belong to a cell and the upper ones do not, so a point on a shared border goes
// to one cell only. Outside the grid, or before it has been laid out, the answer is -1.
int KVTCtrlImageQualitySettings::HitTestColorMonochromeCell(double px, double py) {
    if (m_nCellCount < 1 || !m_pCells) return -1;
    for (int i = 0; i < m_nCellCount; ++i) {
        const ColorMonochromeCellInfo& c = m_pCells[i];
        const float right = c.x + c.width;
        const float top = c.y + c.height;
        if (c.x <= px && px < right && c.y <= py && py < top) return i;
    }
    return -1;
}

// Needs an exact match on both numbers, with no rounding to the nearest cell: a tint of 15 finds
// nothing and gives -1.
int KVTCtrlImageQualitySettings::FindColorMonochromeCellIndex(long mg, long wc) {
    if (m_nCellCount < 1 || !m_pCells) return -1;
    for (int i = 0; i < m_nCellCount; ++i)
        if (m_pCells[i].MG == mg && m_pCells[i].WC == wc) return i;
    return -1;
}

// The marker is one object owned by the controller and reused, so the returned pointer is never
// null, but the next call overwrites what it shows.
const ColorMonochromeSelectPosition* KVTCtrlImageQualitySettings::GetColorMonochromeMarker(long mg, long wc) {
    if (!m_pMarker) m_pMarker = std::make_unique<ColorMonochromeSelectPosition>();
    *m_pMarker = {mg, wc, 0, 0, 0, 0};
    // A pair without a cell leaves position and size at zero. Otherwise the marker is a square as
    // high as the cell, centred across it: a cell at x 100, 20 wide and 12 high, puts it at x 104
    // with side 12.
    const int i = FindColorMonochromeCellIndex(mg, wc);
    if (i >= 0) {
        const ColorMonochromeCellInfo& c = m_pCells[i];
        m_pMarker->width = m_pMarker->height = c.height;
        m_pMarker->x = c.x + (c.width - c.height) * 0.5f;
        m_pMarker->y = c.y;
    }
    return m_pMarker.get();
}

// The lists are copied out within WithDescs, so callers can work on them after the descriptor
// cache has moved on. Either pointer may be null when only one list is wanted.
bool KVTCtrlImageQualitySettings::GetColorMonochromeValueLists(std::vector<int64_t>* wc, std::vector<int64_t>* mg) {
    return WithDescs([&] {
        DeviceCapInfo* desc = Descriptor("ColorMonochrome", false);
        if (!desc) return false;
        if (wc) *wc = desc->m_WarmCoolList;
        if (mg) *mg = desc->m_RedGreenList;
        return true;
    });
}

// Fetches the descriptor anew but ignores the result, so after a failed fetch the test runs on
// what the cache still holds. The grid's cells carry only multiples of 10, hence the step test.
// The lists are checked for being empty first because all_of is true for an empty range.
bool KVTCtrlImageQualitySettings::IsValidColorMonochromeRange() {
    UpdateDeviceCapInfo("ColorMonochrome");
    std::vector<int64_t> wc, mg;
    if (!GetColorMonochromeValueLists(&wc, &mg) || wc.empty() || mg.empty()) return false;
    auto onGrid = [](int64_t v) { return v >= -180 && v <= 180 && v % 10 == 0; };
    return std::all_of(wc.begin(), wc.end(), onGrid) && std::all_of(mg.begin(), mg.end(), onGrid);
}

bool KVTCtrlImageQualitySettings::IsCropModeOn() { return m_pCamera && m_pCamera->IsCropModeOn(); }
bool KVTCtrlImageQualitySettings::IsPell1() { return m_pCamera && m_pCamera->IsPell1(); }

// Refreshes the descriptor of a single property, where Refresh goes through the whole set. It runs
// within WithDescs because it writes to the cache that the other descriptor readers use.
long KVTCtrlImageQualitySettings::UpdateDeviceCapInfo(const char* name) {
    if (!m_pCamera || !name) return -1;
    return WithDescs([&] { return static_cast<long>(m_pCamera->GetDevicePropDescEx(name, m_DescCache)); });
}
