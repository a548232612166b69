#pragma once
// The data form of a per-model knowledge class: one description per class, applied by the
// base constructor from the root of the class tree down. How to write one is told at the top
// of app/model/models_common.cpp.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace kvmodel {

using Value = int64_t;
using Fields = std::vector<const char*>;
using Rows = std::vector<std::vector<Value>>;

// The order in which a grid's cells become records: all cells of the first row, then of the
// second, ...; or all cells of the first column, then of the second, ...
enum class Order { RowByRow, ColumnByColumn };

// A run of records of one table. Without columns every row is one record: the values of
// `fields` in order. With columns every cell is one record: the row's `fields`, the column's
// `columnFields`, the cell's `cellFields`; a row then holds its fields' values followed by one
// group of cell values per column, in column order. Every record also carries `fixed`, and
// each `negated` pair (field, source) adds field with the negative of source's value.
struct Block {
    Fields fields;
    Fields columnFields = {};
    Rows columns = {};
    Fields cellFields = {};
    Rows rows = {};
    Order order = Order::RowByRow;
    std::vector<std::pair<const char*, Value>> fixed = {};
    std::vector<std::pair<const char*, const char*>> negated = {};
};

// A single-field table: one record per value, the value as "_VAL".
Block List(std::vector<Value> values);
// A plain table: one record per row, its values for fields in order.
Block Records(Fields fields, Rows rows);
// A size table: one record per (value, scale) row, the scale as both width and height.
Block Scales(const char* width, const char* height, const Rows& valueAndScale);

// One change of the property tables: a whole list stored under a key (replacing what a base
// stored there), built from its blocks in order; or the key removed.
struct TableChange {
    const char* key;
    bool remove;
    std::vector<Block> blocks;
};

template <class... B>
TableChange Store(const char* key, B... blocks) {
    return TableChange{key, false, {Block(std::move(blocks))...}};
}
inline TableChange Remove(const char* key) {
    return TableChange{key, true, {}};
}

// What the supported-API-list fallback does.
enum class Fallback {
    Inherit,       // the base's
    Empty,         // nothing
    AllLow32Bits,  // bits 0 to 31 of the capability word set, the others kept
};

// One class. Every member left out keeps what the base leaves. The capability word is stored
// whole (wholeWord) or kept, then setBits are set, then clearBits cleared.
struct ModelClass {
    const char* className;
    const ModelClass* base = nullptr;  // null: the class derives from CKVCameraDependent
    const char* modelName = nullptr;   // what GetModelName returns
    std::optional<Value> afModeSelector = {};
    std::optional<uint64_t> wholeWord = {};
    uint64_t setBits = 0;
    uint64_t clearBits = 0;
    std::optional<Value> wbModeListType = {};
    std::optional<Value> customWBAreaType = {};
    std::optional<Value> performanceSettingsType = {};
    std::optional<Value> batteryInfoType = {};
    std::optional<bool> commonModel = {};
    std::optional<bool> mfAssistSupport = {};
    std::optional<bool> monochromePollSwitch = {};
    Fallback fallback = Fallback::Inherit;
    std::vector<TableChange> tables = {};
};

}  // namespace kvmodel
