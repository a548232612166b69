// Display texts of camera values: the localiser and its cache, lookups in the value-name
// tables, the number formatters, and the camera object's table lookups by SDK code.
#include "kvcamera/KVValueNames.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include "KVCameraBinding.h"
#include "kvcamera/KVCamera.h"
#include "kvmodel/DevicePropMap.h"

namespace {

// The function and the texts it produced share one lock, so a cached text belongs to the function
// currently set. Lookups that hit hold the lock shared; filling, clearing and replacing hold it
// exclusively.
struct Localizer {
    std::shared_mutex mutex;
    // While this is null, a key serves as its own display text.
    ValueNameLocalizer localize = nullptr;
    std::unordered_map<std::string, std::string> texts;
};

Localizer& localizer() {
    // Constructed on the first call, so code running during static initialisation can already use
    // it.
    static Localizer l;
    return l;
}

// Rows up to the end row.
template <class F>
void eachRow(const ValueNameItem* table, F&& f) {
    if (!table) return;
    for (const ValueNameItem* row = table; row->key; ++row) f(*row);
}

const ValueNameItem* findRow(const ValueNameItem* table, int64_t value) {
    if (!table) return nullptr;
    // The walk ends only at a row with a null key, so a table must have one. If two rows hold the
    // same value, the first wins.
    for (const ValueNameItem* row = table; row->key; ++row)
        if (row->value == value) return row;
    return nullptr;
}

// One text per descriptor value, made by a formatter.
void appendTexts(DeviceCapInfo* descriptor, void (*make)(int64_t, std::string&)) {
    if (!descriptor) return;
    std::string text;
    for (int64_t v : descriptor->m_ValueList) {
        make(v, text);
        // Names pair with values by position alone, which holds only if the name list was empty on
        // entry.
        descriptor->m_NameList.push_back(text);
    }
}

}  // namespace

void SetValueNameLocalizer(ValueNameLocalizer localize) {
    Localizer& l = localizer();
    std::unique_lock<std::shared_mutex> g(l.mutex);
    l.localize = localize;
    // Cleared under the same lock hold as the replacement; otherwise a lookup in between could
    // return a text of the previous function.
    l.texts.clear();
}

void RelocalizeValueNames() {
    Localizer& l = localizer();
    std::unique_lock<std::shared_mutex> g(l.mutex);
    // Only the cache is dropped. Strings already handed out, including those stored by
    // LocalizeValueNameTable, keep their old wording until fetched again.
    l.texts.clear();
}

std::string LocalizeValueNameKey(const char* key) {
    if (!key) return {};
    Localizer& l = localizer();
    {
        std::shared_lock<std::shared_mutex> g(l.mutex);
        auto it = l.texts.find(key);
        if (it != l.texts.end()) return it->second;
    }
    std::unique_lock<std::shared_mutex> g(l.mutex);
    // The shared lock cannot be upgraded, so another thread may have added the key between the two
    // locks; hence the second look.
    auto it = l.texts.find(key);
    if (it != l.texts.end()) return it->second;
    // The function runs with the exclusive lock held, so it must not call back into this lookup or
    // the setters: the mutex is not recursive.
    std::string text = l.localize ? l.localize(key) : std::string(key);
    l.texts.emplace(key, text);
    return text;
}

std::string GetDisplayName(const ValueNameItem* table, int64_t value) {
    const ValueNameItem* row = findRow(table, value);
    return row ? LocalizeValueNameKey(row->key) : std::string();
}

void SetDisplayNameList(const ValueNameItem* table, DeviceCapInfo* descriptor) {
    if (!descriptor) return;
    // A value without a row still gets an entry, an empty text, so later names stay beside their
    // values.
    for (int64_t v : descriptor->m_ValueList) descriptor->m_NameList.push_back(GetDisplayName(table, v));
}

void AppendValueNameTable(const ValueNameItem* table, DeviceCapInfo* descriptor) {
    if (!descriptor) return;
    eachRow(table, [&](const ValueNameItem& row) {
        descriptor->m_NameList.push_back(LocalizeValueNameKey(row.key));
        descriptor->m_ValueList.push_back(row.value);
    });
}

void LocalizeValueNameTable(ValueNameItem* table) {
    if (!table) return;
    // The lock covers the cache, not the table's rows: the caller must keep other threads off the
    // table meanwhile.
    for (ValueNameItem* row = table; row->key; ++row) row->text = LocalizeValueNameKey(row->key);
}

int32_t FindValueNameRow(const ValueNameItem* table, int64_t value) {
    const ValueNameItem* row = findRow(table, value);
    return row ? static_cast<int32_t>(row - table) : -1;
}

// A strict ordering usable for sorting: values with a row come in table order, those without
// follow and count as equal to each other. With a in row 2 and b missing the result is true;
// swapped, it is false.
bool ValueNameTableOrderLess(const ValueNameItem* table, int64_t a, int64_t b) {
    const int32_t pa = FindValueNameRow(table, a);
    const int32_t pb = FindValueNameRow(table, b);
    if (pa < 0) return false;
    return pb < 0 || pa < pb;
}

void SetFormattedNameList(const char* format, DeviceCapInfo* descriptor) {
    if (!descriptor || !format) return;
    char text[64];
    for (int64_t v : descriptor->m_ValueList) {
        // The format must contain exactly one conversion taking an int. Results beyond 63
        // characters are cut.
        std::snprintf(text, sizeof text, format, static_cast<int>(v));
        descriptor->m_NameList.push_back(text);
    }
}

void MakeApertureText(int64_t value, std::string& text) {
    // Without this case zero would come out as "0.0" from the single-digit branch below.
    if (value == 0) {
        text = "0";
        return;
    }
    // On the magnitude, one minus in front: the parts of a negative value would both carry one.
    const bool negative = value < 0;
    // Negating as unsigned also works for INT64_MIN, whose magnitude does not fit in int64_t.
    const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    // The value is in hundredths: 560 gives q 5 and r 60, hence "5.6".
    const uint64_t q = magnitude / 100;
    const uint64_t r = magnitude % 100;
    char buffer[48];
    if (r != 0) {
        // Two digits where the hundredths are not whole tenths: 105 is 1.05, not 1.5.
        if (r % 10 == 0) std::snprintf(buffer, sizeof buffer, "%" PRIu64 ".%" PRIu64, q, r / 10);
        else std::snprintf(buffer, sizeof buffer, "%" PRIu64 ".%02" PRIu64, q, r);
    } else if (q <= 9) {
        // Whole numbers below 10 keep one decimal, so 800 reads "8.0" while 1100 reads "11".
        std::snprintf(buffer, sizeof buffer, "%" PRIu64 ".0", q);
    } else {
        std::snprintf(buffer, sizeof buffer, "%" PRIu64, q);
    }
    text = negative ? std::string("-") + buffer : std::string(buffer);
}

void SetApertureNameList(DeviceCapInfo* descriptor) { appendTexts(descriptor, MakeApertureText); }

void MakePercentText(int64_t value, std::string& text) {
    // Tested before formatting, as this value would otherwise read "65535%".
    if (value == 65535) {
        text = "AUTO";
        return;
    }
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%" PRId64 "%%", value);
    text = buffer;
}

void SetPercentNameList(DeviceCapInfo* descriptor) { appendTexts(descriptor, MakePercentText); }

// ---------------------------------------------------------------- the camera object's lookups

std::vector<ValueNameItem> CKVCamera::MakeNumberFocusPointNames() {
    // A per-model list longer than this is no list of focus-point grids.
    constexpr int64_t kMaxCount = 256;
    // The per-model pointer lock is a leaf: copy the pointer, then ask the session and the model.
    std::vector<ValueNameItem> table;
    std::shared_ptr<CKVCameraDependent> model = GetCameraDependent();
    if (model && IsConnected()) {
        // One lock hold spans the count query and the fill, so the list cannot change size between
        // them.
        kvcamera::WithLock(model->m_Lock, [&] {
            int64_t count = 0;
            if (model->GetValueList("CapNumberFocusPoint", nullptr, &count, nullptr) != 0 || count < 0 ||
                count > kMaxCount)
                count = 0;
            std::vector<int64_t> values(static_cast<size_t>(count), INT64_MIN);
            int64_t room = count;
            if (count > 0) model->GetValueList("CapNumberFocusPoint", nullptr, &room, values.data());
            for (int64_t v : values) {
                if (v == INT64_MIN) continue;  // not filled by a failed call
                // Rows follow the order of the model's list, not of FocusPointValueNames, and
                // values unknown to that table are dropped.
                if (const ValueNameItem* row = findRow(FocusPointValueNames, v)) table.push_back(*row);
            }
        });
    }
    // Added on every path, so even an empty result can be walked by findRow without running off
    // the vector.
    table.push_back({nullptr, 0, {}});
    return table;
}

// The position depends on the open camera, since some codes choose their table by model,
// capability or firmware. It is not comparable between cameras.
int32_t CKVCamera::GetValueNameTable(int64_t code, int64_t value) {
    CKVCamera* camera = GetInstance();
    if (!camera) return -1;
    switch (code) {
    case 0x2136: return FindValueNameRow(FaceDetectionValueNames, value);
    case 0x2202:
        return FindValueNameRow(camera->IsSupportPriorityMode() ? FocusModeValueNamesA : FocusModeValueNamesB, value);
    case 0x2204:
        // Firmware 3.11 itself still uses table B. The limit is a float literal because the
        // version is a float; against a double, 3.11 might not compare equal.
        if (camera->IsPell1())
            return FindValueNameRow(camera->GetFirmwareVersion() <= 3.11f ? AFModeValueNamesB : AFModeValueNamesC, value);
        return FindValueNameRow(AFModeValueNamesA, value);
    case 0x2222: return FindValueNameRow(PreAFModeValueNames, value);
    case 0x2256: return FindValueNameRow(FaceEyeDetectionValueNames, value);
    case 0x2258: {
        // The temporary table may go once the search ends, as only an index leaves this block.
        const std::vector<ValueNameItem> table = camera->MakeNumberFocusPointNames();
        return FindValueNameRow(table.data(), value);
    }
    case 0x4004: return FindValueNameRow(DateTimeDispFormatValueNames4, value);
    case 0x4206: return FindValueNameRow(DispMModeValueNames, value);
    case 0x4210: return FindValueNameRow(FrameGuideModeValueNames, value);
    default: return -1;
    }
}
