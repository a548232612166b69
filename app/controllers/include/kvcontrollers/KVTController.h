#pragma once
// The base of every controller that works on camera properties: the camera object, the cache
// of allowed values (with display names) and the cache of current values (with display texts),
// each under its own lock, the standard refresh and the helpers by property name.
#include <cstdint>
#include <string>
#include <vector>

#include "kvcamera/KVCamera.h"
#include "kvcontrollers/KVTBase.h"
#include "kvmodel/DevicePropMap.h"
#include "kvos/korvlr_util.h"

// How a property's operations depart from the plain family.
enum KVTPropVariant : unsigned {
    KVT_PLAIN = 0,
    KVT_FETCHING = 1,         // Names and Values fetch the descriptor when it is missing
    KVT_REREADING = 2,        // String reloads the current values when the value is not valid
    KVT_GUARDED = 4,          // Set fetches the descriptor and writes only an allowed value
    KVT_REREADING_VALUE = 8,  // Get reloads the current values as String does
};

// The per-property operations of a controller, declared once per property:
//   KVT_PROPERTY(ShutterSpeed, "ShutterSpeed", KVT_FETCHING | KVT_REREADING | KVT_GUARDED)
// gives GetShutterSpeed, GetShutterSpeedString, GetShutterSpeedNames, GetShutterSpeedValues
// and SetShutterSpeed. A property whose setter is its controller's own takes KVT_PROPERTY_READ
// (the four readers); one that offers fewer operations takes the single ones.
#define KVT_PROPERTY_GET(P, NAME, VARIANTS) \
    long Get##P() { return GetPropLong(NAME, ((VARIANTS) & KVT_REREADING_VALUE) != 0); }
#define KVT_PROPERTY_STRING(P, NAME, VARIANTS) \
    std::string Get##P##String() { return GetPropString(NAME, ((VARIANTS) & KVT_REREADING) != 0); }
#define KVT_PROPERTY_NAMES(P, NAME, VARIANTS) \
    std::vector<std::string> Get##P##Names() { return GetPropNames(NAME, ((VARIANTS) & KVT_FETCHING) != 0); }
#define KVT_PROPERTY_VALUES(P, NAME, VARIANTS) \
    std::vector<long> Get##P##Values() { return GetPropValues(NAME, ((VARIANTS) & KVT_FETCHING) != 0); }
#define KVT_PROPERTY_SET(P, NAME, VARIANTS) \
    void Set##P(long value) { SetProp(NAME, value, ((VARIANTS) & KVT_GUARDED) != 0); }
// The allowed values with their names.
#define KVT_PROPERTY_LISTS(P, NAME, VARIANTS) \
    KVT_PROPERTY_NAMES(P, NAME, VARIANTS)     \
    KVT_PROPERTY_VALUES(P, NAME, VARIANTS)
#define KVT_PROPERTY_READ(P, NAME, VARIANTS) \
    KVT_PROPERTY_GET(P, NAME, VARIANTS)      \
    KVT_PROPERTY_STRING(P, NAME, VARIANTS)   \
    KVT_PROPERTY_LISTS(P, NAME, VARIANTS)
#define KVT_PROPERTY(P, NAME, VARIANTS)   \
    KVT_PROPERTY_READ(P, NAME, VARIANTS)  \
    KVT_PROPERTY_SET(P, NAME, VARIANTS)

class KVTController : public KVTBase {
public:
    // Time-out of the family's writes.
    static constexpr long kSetTimeoutMs = 5000;
    // Time-out of a descriptor fetched when missing.
    static constexpr long kDescTimeoutMs = 5000;

    explicit KVTController(int32_t kind);
    ~KVTController() override;

    void NotifyEvent(uint64_t code, uint64_t param) override;
    void EnableControl() override;
    void DisableControl() override;
    void HideControl() override;

    bool IsCameraConnected();
    long GetDevicePropValue(const char* name);
    void GetDevicePropRange(const char* name, long* min, long* max);
    long GetDevicePropIndex(const char* name);
    long SetDevicePropByIndex(const char* name, long index, long timeoutMs);
    long SetDeviceProp(const char* name, long value, long timeoutMs);
    void UpdateDevicePropValue(const char* name, long value, long status);
    void UpdateDevicePropValue(const char* name, const _FOCUS_AREA& value, long status);
    void UpdateDevicePropValue(const char* name, const _WB_TUNE& value, long status);
    void UpdateDevicePropValue(const char* name, const _FOLDER_NAME& value, long status);
    void UpdateDevicePropValue(const char* name, const _FOCUS_LIMITER& value, long status);
    void UpdateDevicePropValue(const char* name, const _COLOR_MONOCHROME& value, long status);

    CKVCamera* GetCamera() const { return m_pCamera; }

protected:
    // The family's rules, by property name.
    long GetPropLong(const char* name, bool reread);
    std::string GetPropString(const char* name, bool reread);
    std::vector<std::string> GetPropNames(const char* name, bool fetch);
    std::vector<long> GetPropValues(const char* name, bool fetch);
    void SetProp(const char* name, long value, bool guarded);

    // The standard refresh: the allowed values from the standard list and/or a pane's list,
    // the current values from the snapshot, then 101 to the view.
    using PaneDesc = void (CKVCamera::*)(DeviceMap<DeviceCapInfo*>&);
    void RefreshDescCache(bool standardList, PaneDesc paneDesc);
    void RefreshValueCache();
    void StandardRefresh(bool standardList, PaneDesc paneDesc);

    // The cache entry of a name (keys compared without their order prefix), created not valid
    // when absent. Under the current-value lock only.
    DevicePropValue& ValueEntry(const char* name);
    // The descriptor of a name or null, fetched from the camera object when asked and missing.
    // Under the allowed-value lock only.
    DeviceCapInfo* Descriptor(const char* name, bool fetch);

    template <class F>
    auto WithValues(F&& f) {
        std::lock_guard held(m_csValue);
        return f();
    }
    template <class F>
    auto WithDescs(F&& f) {
        std::lock_guard held(m_csDesc);
        return f();
    }

    CKVCamera* const m_pCamera;
    DeviceMap<DeviceCapInfo*> m_DescCache;
    KorvLRCriticalSection m_csDesc;
    DevicePropMap m_ValueCache;
    KorvLRCriticalSection m_csValue;

private:
    template <class T>
    void UpdateValue(const char* name, const T& value, long status);
};
