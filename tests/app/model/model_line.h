#pragma once
// The table-driven tests of a line of model classes. A line is a table of classes, base first,
// each row with at least a name, a make function and the name of its base (null at the root);
// beside it, the tables each class stores or removes.
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "kvmodel/KVCameraDependent.h"
#include "model_lookups.h"

namespace modelline {

using Sizes = std::map<std::string, size_t>;
using List = std::vector<int64_t>;

inline const std::set<std::string> kKeyFields = {"_VAL", "_PARAM1", "_PARAM2", "_PARAM3", "_PARAM4"};

template <class T>
std::unique_ptr<CKVCameraDependent> New() {
    return std::make_unique<T>();
}

template <class Class>
const Class& FindClass(const std::vector<Class>& line, const std::string& name) {
    for (const Class& c : line)
        if (name == c.name) return c;
    throw std::invalid_argument("no class " + name);
}

// The table sizes a class must have: its base's with its own changes applied (a count of 0:
// the table removed).
template <class Class>
Sizes ExpectedSizes(const std::vector<Class>& line, const std::map<std::string, Sizes>& changed,
                    const Class& c) {
    Sizes sizes = c.base ? ExpectedSizes(line, changed, FindClass(line, c.base)) : Sizes{};
    for (const auto& [key, count] : changed.at(c.name)) {
        if (count == 0)
            sizes.erase(key);
        else
            sizes[key] = count;
    }
    return sizes;
}

inline Sizes TableSizes(const CKVCameraDependent& m) {
    Sizes sizes;
    for (const auto& [key, records] : m.m_Tables) sizes[key] = records.size();
    return sizes;
}

// Each class of a line built once, when a test first asks for it.
template <class Class>
class BuiltOnce {
public:
    explicit BuiltOnce(const std::vector<Class>& line) : line_(line) {}
    CKVCameraDependent& operator[](const std::string& name) {
        std::unique_ptr<CKVCameraDependent>& m = built_[name];
        if (!m) m = FindClass(line_, name).make();
        return *m;
    }

private:
    const std::vector<Class>& line_;
    std::map<std::string, std::unique_ptr<CKVCameraDependent>> built_;
};

// A lookup with as many keys as the case gives.
inline int64_t Lookup(CKVCameraDependent& m, const char* key, const char* field, const List& k) {
    switch (k.size()) {
        case 1:
            return Param(m, key, field, k[0]);
        case 2:
            return Param(m, key, field, k[0], k[1]);
        case 3:
            return Param(m, key, field, k[0], k[1], k[2]);
        case 5:
            return Param(m, key, field, k[0], k[1], k[2], k[3], k[4]);
    }
    throw std::invalid_argument("lookup with " + std::to_string(k.size()) + " keys");
}

inline std::string KeysText(const List& keys) {
    std::string text;
    for (int64_t k : keys) text += ' ' + std::to_string(k);
    return text;
}

}  // namespace modelline
