#pragma once
// The poll list: property names with the number of polls each rests after it was read, and
// the name hash by which every name-keyed table of the camera object is searched.
#include <cstdint>
#include <string>
#include <vector>

// Computed from the end of the text towards its start: h(empty) = 5381, h = h * 33 ^ c with
// c sign-extended, unsigned 64-bit arithmetic. Names compare by this hash alone.
uint64_t HashPropertyName(const char* name);

// The priority a name gets when it is added: 0 (every poll), 2, or 5 for names not listed.
int32_t GetPollPriority(uint64_t hash);

struct DeviceKeyItem {
    std::string name;
    int32_t priority = 0;
    int32_t countdown = 0;
    uint64_t hash = HashPropertyName("");

    DeviceKeyItem() = default;
    DeviceKeyItem(const char* n) { *this = n; }
    DeviceKeyItem(const std::string& n) { *this = n.c_str(); }
    DeviceKeyItem& operator=(const char* n) {
        name = n ? n : "";
        priority = 0;
        countdown = 0;
        hash = HashPropertyName(name.c_str());
        return *this;
    }
    DeviceKeyItem& operator=(const std::string& n) { return *this = n.c_str(); }
    DeviceKeyItem(const DeviceKeyItem&) = default;
    DeviceKeyItem& operator=(const DeviceKeyItem&) = default;
};

// None of these takes a lock: the camera object's list is edited under its poll-list lock.
class DeviceKeyMap : public std::vector<DeviceKeyItem> {
public:
    iterator FindKey(const char* name);
    iterator FindHash(uint64_t hash);
    void AddKey(const char* name, bool front);
    void AddKeys(const std::vector<std::string>& names, bool front);
    void RemoveKey(const char* name);
    void MoveToEnd(const DeviceKeyItem& item);
    void RequestUpdate(uint64_t hash, int32_t countdown);
    void HoldBackOneCycle();
};
