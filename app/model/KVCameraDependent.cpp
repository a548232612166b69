// The per-model knowledge base: building an object from its class's descriptions, and the
// lookups into its tables.
#include "kvmodel/KVCameraDependent.h"
#include "qsdk/QSDK.h"

#include <algorithm>
#include <cstdarg>
#include <stdexcept>

namespace kvmodel {

// Each value becomes a row of its own under "_VAL", the field GetValueList reads by default.
Block List(std::vector<Value> values) {
    Block b{.fields = {"_VAL"}};
    for (Value v : values) b.rows.push_back({v});
    return b;
}

Block Records(Fields fields, Rows rows) {
    return Block{.fields = std::move(fields), .rows = std::move(rows)};
}

// The one scale of each row fills both size fields: {5, 2} gives _VAL 5, width 2 and height 2.
// at() throws if a row has fewer than two values.
Block Scales(const char* width, const char* height, const Rows& valueAndScale) {
    Rows rows;
    for (const auto& r : valueAndScale) rows.push_back({r.at(0), r.at(1), r.at(1)});
    return Records({"_VAL", width, height}, std::move(rows));
}

}  // namespace kvmodel

namespace {

using kvmodel::Block;

// The descriptions are constants of the program: a row or column of the wrong width is a
// mistake in them, and building the class says where.
[[noreturn]] void BadTable(const char* key, const std::string& what) {
    throw std::logic_error(std::string("model table \"") + key + "\": " + what);
}

// Checks the block's shape, then appends one record per pair of row and column to out. A row holds
// its own fields followed by one group of cell fields per column: 1 field, 3 columns and 2 cell
// fields make a width of 7, and 4 such rows give 12 records.
void Expand(const char* key, const Block& b, KVRecordList& out) {
    const size_t columns = b.columns.empty() ? 1 : b.columns.size();
    const size_t width = b.fields.size() + columns * b.cellFields.size();
    for (size_t c = 0; c < b.columns.size(); ++c)
        if (b.columns[c].size() != b.columnFields.size())
            BadTable(key, "column " + std::to_string(c) + " has " + std::to_string(b.columns[c].size()) +
                              " values, not " + std::to_string(b.columnFields.size()));
    for (size_t r = 0; r < b.rows.size(); ++r)
        if (b.rows[r].size() != width)
            BadTable(key, "row " + std::to_string(r) + " has " + std::to_string(b.rows[r].size()) +
                              " values, not " + std::to_string(width));

    // Later steps overwrite a field of the same name, in this order: fixed values, row fields,
    // column fields, cell fields, negated fields.
    auto record = [&](size_t r, size_t c) {
        KVRecord rec;
        for (const auto& [name, value] : b.fixed) rec[name] = value;
        const std::vector<kvmodel::Value>& row = b.rows[r];
        for (size_t i = 0; i < b.fields.size(); ++i) rec[b.fields[i]] = row[i];
        if (!b.columns.empty())
            for (size_t i = 0; i < b.columnFields.size(); ++i) rec[b.columnFields[i]] = b.columns[c][i];
        const size_t cell = b.fields.size() + c * b.cellFields.size();
        for (size_t i = 0; i < b.cellFields.size(); ++i) rec[b.cellFields[i]] = row[cell + i];
        for (const auto& [name, source] : b.negated) {
            auto it = rec.find(source);
            if (it == rec.end()) BadTable(key, std::string("no field ") + source + " to negate");
            rec[name] = -it->second;
        }
        out.push_back(std::move(rec));
    };
    // The order matters to the lookups: GetValueList returns values in record order, and
    // GetParamValueVA takes the first match.
    if (b.order == kvmodel::Order::RowByRow) {
        for (size_t r = 0; r < b.rows.size(); ++r)
            for (size_t c = 0; c < columns; ++c) record(r, c);
    } else {
        for (size_t c = 0; c < columns; ++c)
            for (size_t r = 0; r < b.rows.size(); ++r) record(r, c);
    }
}

// The capability bits that a supported SDK API code turns on.
struct ApiBit {
    int64_t apiCode;
    uint64_t bit;
};
constexpr ApiBit kApiBits[] = {
    {0x1375, MODELCAP_BACKUP_SETTINGS},
    {0x4074, MODELCAP_FOLDER_NAME},
    {0x2156, MODELCAP_WIDE_DYNAMIC_RANGE},
    {0x2154, MODELCAP_VIRETH_EFFECT},
    {0x2158, MODELCAP_BLACK_IMAGE_TONE},
    {0x2162, MODELCAP_SMOOTH_SKIN_EFFECT},
    {0x2353, MODELCAP_CUSTOM_WB_AREA},
    {0x226A, MODELCAP_FOCUS_LIMITER},
    {0x2168, MODELCAP_BLUE_EFFECT},
    {0x216A, MODELCAP_COLOR_MONOCHROME},
    {0x216C, MODELCAP_CLARITY},
    {0x2150, MODELCAP_RAW_COMPRESSION},
    {0x4262, MODELCAP_PERFORMANCE_SETTING},
    {0x137A, MODELCAP_MODE},
    {0x1377, MODELCAP_DRIVE_MODE},
    {0x1116, MODELCAP_RELEASE_EX},
};

}  // namespace

// Collects the classes from leaf to root and applies them in reverse, so that a derived class
// overrides its bases.
CKVCameraDependent::CKVCameraDependent(const kvmodel::ModelClass& leaf) : m_Class(leaf) {
    std::vector<const kvmodel::ModelClass*> chain;
    for (const kvmodel::ModelClass* c = &leaf; c; c = c->base) {
        // Stops a base chain that loops back on itself; up to 65 classes pass.
        if (chain.size() > 64) throw std::logic_error(std::string("model class chain of ") + leaf.className);
        chain.push_back(c);
    }
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) Apply(**it);
}

void CKVCameraDependent::Apply(const kvmodel::ModelClass& c) {
    // Only the pointer is kept, so the text must outlive this object.
    if (c.modelName) m_ModelName = c.modelName;
    if (c.afModeSelector) m_AFModeSelector = *c.afModeSelector;
    if (c.wholeWord) m_Capability = *c.wholeWord;
    // Clearing comes last, so a bit in both masks ends up off. Inherited 0x5 with setBits 0x2 and
    // clearBits 0x4 gives 0x3.
    m_Capability = (m_Capability | c.setBits) & ~c.clearBits;
    if (c.wbModeListType) m_WBModeListType = *c.wbModeListType;
    if (c.customWBAreaType) m_CustomWBAreaType = *c.customWBAreaType;
    if (c.performanceSettingsType) m_PerformanceSettingsType = *c.performanceSettingsType;
    if (c.batteryInfoType) m_BatteryInfoType = *c.batteryInfoType;
    if (c.commonModel) m_bCommonModel = *c.commonModel;
    if (c.mfAssistSupport) m_bMFAssistSupport = *c.mfAssistSupport;
    if (c.monochromePollSwitch) m_bMonochromePollSwitch = *c.monochromePollSwitch;
    if (c.fallback != kvmodel::Fallback::Inherit) m_Fallback = c.fallback;
    std::lock_guard locked(m_Lock);
    // Changes apply in order, and a table replaces the inherited one whole instead of merging with
    // it.
    for (const kvmodel::TableChange& change : c.tables) {
        if (change.remove) {
            m_Tables.erase(change.key);
            continue;
        }
        KVRecordList records;
        for (const Block& b : change.blocks) Expand(change.key, b, records);
        // A change without blocks stores an empty table, for which GetValueList reports 0 records;
        // after a removal it returns -1.
        m_Tables[change.key] = std::move(records);
    }
}

const char* CKVCameraDependent::GetModelName() const {
    return m_ModelName;
}

// Bits above the low 32 keep their state; other fallbacks change nothing.
void CKVCameraDependent::SupportAPIListFallback() {
    if (m_Fallback == kvmodel::Fallback::AllLow32Bits) m_Capability |= 0xFFFFFFFFull;
}

int64_t CKVCameraDependent::GetAFModeSelector() const {
    return m_AFModeSelector;
}

// Meant to be called twice: with null values to learn the count, then with a buffer whose capacity
// is in *count. The second call leaves *count alone, so a capacity of 8 for 5 records fills 5
// elements and still reads 8.
int64_t CKVCameraDependent::GetValueList(const char* key, const char* field, int64_t* count,
                                         int64_t* values) {
    if (!key || !count) return -1;
    std::lock_guard locked(m_Lock);
    auto table = m_Tables.find(key);
    if (table == m_Tables.end()) return -1;
    const KVRecordList& records = table->second;
    if (!values) {
        *count = static_cast<int64_t>(records.size());
        return 0;
    }
    // A negative capacity is refused, not taken as a huge one.
    if (*count < 0 || static_cast<uint64_t>(*count) < records.size()) return -1;
    const std::string name = field ? field : "_VAL";
    for (size_t i = 0; i < records.size(); ++i) {
        auto it = records[i].find(name);
        if (it == records[i].end()) return -1;
        values[i] = it->second;
    }
    return 0;
}

// Finds the first record whose "_VAL" equals the first key, "_PARAM1" the second, and so on, and
// stores its field in *out. With no keys the first record matches. On failure *out is untouched.
int64_t CKVCameraDependent::GetParamValueVA(const char* key, const char* field, int64_t* out,
                                            int64_t keyCount, ...) {
    std::vector<int64_t> keys;
    va_list ap;
    va_start(ap, keyCount);
    // va_arg reads 64-bit integers here, so callers must pass int64_t; a plain int literal would
    // be undefined behaviour.
    for (int64_t i = 0; i < keyCount; ++i) keys.push_back(va_arg(ap, int64_t));
    va_end(ap);
    if (!key || !field || !out) return -1;

    std::vector<std::string> keyFields;
    for (size_t j = 0; j < keys.size(); ++j)
        keyFields.push_back(j == 0 ? "_VAL" : "_PARAM" + std::to_string(j));

    std::lock_guard locked(m_Lock);
    auto table = m_Tables.find(key);
    if (table == m_Tables.end()) return -1;
    for (const KVRecord& record : table->second) {
        bool match = true;
        for (size_t j = 0; j < keys.size() && match; ++j) {
            auto it = record.find(keyFields[j]);
            match = it != record.end() && it->second == keys[j];
        }
        if (!match) continue;
        auto it = record.find(field);
        // The first match decides: later records are not tried when it lacks the field.
        if (it == record.end()) return -1;
        *out = it->second;
        return 0;
    }
    return -1;
}

// Only adds to what the model class set: a code absent from the list clears nothing.
void CKVCameraDependent::SetSupportAPIList(const std::vector<int64_t>& apiCodes) {
    auto listed = [&](int64_t code) {
        return std::find(apiCodes.begin(), apiCodes.end(), code) != apiCodes.end();
    };
    for (const ApiBit& a : kApiBits)
        if (listed(a.apiCode)) m_Capability |= a.bit;
    if (listed(QSDK_API_SET_MFASSIST)) m_bMFAssistSupport = true;
}
