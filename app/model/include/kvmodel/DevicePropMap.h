#pragma once
// Property values and allowed-value descriptors keyed by property name. Keys order byte-wise;
// an ordered key "%04d:%s" (order number, name) makes a map iterate in order-number order.
#include <map>
#include <string>
#include <utility>

#include "kvmodel/DevicePropValue.h"

// The property name of a map key: everything after the first ':', or the whole key.
std::string GetDevicePropName(const std::string& key);

class DevicePropMap : public std::map<std::string, DevicePropValue> {
public:
    using std::map<std::string, DevicePropValue>::map;

    // Every entry has status 0; true for an empty map.
    static bool IsAllValid(const DevicePropMap& map);
};

// The allowed values of one camera property.
class DeviceCapInfo {
public:
    DeviceCapInfo() = default;
    // Copies all fields of source; a null source gives a default descriptor.
    explicit DeviceCapInfo(const DeviceCapInfo* source);
    // Re-initialises, then copies as the copy form does.
    void CopyFrom(const DeviceCapInfo* source);

    int32_t m_Kind = 0;                   // 1 a list of allowed values, 2 a range record, 0 set by no builder
    std::vector<std::string> m_NameList;  // display texts parallel to m_ValueList, or empty
    std::vector<int64_t> m_ValueList;     // the allowed values in display order
    std::vector<int64_t> m_WarmCoolList;  // the extra lists of "ColorMonochrome"
    std::vector<int64_t> m_RedGreenList;
    int64_t m_Range[8] = {};
};

template <class T>
class DeviceMap;

// An ordered map from property name to a descriptor that the map owns: clearing, destroying
// or replacing an entry deletes its descriptor, and copies are deep (a null entry of the source
// becomes a default descriptor in the copy). A null entry marks a wanted name without one.
template <class T>
class DeviceMap<T*> {
    using Map = std::map<std::string, T*>;

public:
    using const_iterator = typename Map::const_iterator;

    // One entry: assigning a descriptor deletes the one it held.
    class Entry {
    public:
        Entry& operator=(T* descriptor) {
            if (descriptor != slot_) {
                delete slot_;
                slot_ = descriptor;
            }
            return *this;
        }
        // Two maps never share a descriptor: copy one with new T(entry) instead.
        Entry& operator=(const Entry&) = delete;
        operator T*() const { return slot_; }
        T* operator->() const { return slot_; }

    private:
        friend class DeviceMap;
        explicit Entry(T*& slot) : slot_(slot) {}
        T*& slot_;
    };

    DeviceMap() = default;
    DeviceMap(const DeviceMap& other) { CopyFrom(other); }
    DeviceMap(DeviceMap&& other) noexcept : map_(std::exchange(other.map_, Map())) {}
    DeviceMap& operator=(const DeviceMap& other) {
        if (this != &other) {
            DeviceMap copy(other);
            std::swap(map_, copy.map_);
        }
        return *this;
    }
    DeviceMap& operator=(DeviceMap&& other) noexcept {
        if (this != &other) {
            Clear();
            map_ = std::exchange(other.map_, Map());
        }
        return *this;
    }
    ~DeviceMap() { Clear(); }

    // Deletes every descriptor in map order, then empties the map.
    void Clear() {
        for (auto& [name, descriptor] : map_) {
            delete descriptor;
            descriptor = nullptr;
        }
        map_.clear();
    }

    // Clears this map, then copies every entry of source into a new descriptor.
    void CopyFrom(const DeviceMap& source) {
        if (this == &source) return;
        Clear();
        for (const auto& [name, descriptor] : source.map_) map_[name] = new T(descriptor);
    }

    // Creates a null entry for an absent name.
    Entry operator[](const std::string& name) { return Entry(map_[name]); }

    const_iterator begin() const { return map_.begin(); }
    const_iterator end() const { return map_.end(); }
    const_iterator find(const std::string& name) const { return map_.find(name); }
    size_t size() const { return map_.size(); }
    bool empty() const { return map_.empty(); }

private:
    Map map_;
};
