#pragma once
// The per-model knowledge of the open camera: its tables of allowed values and geometry, its
// capability word and a few per-model numbers. One object per camera session, of the class
// that CreateInstance picks by model name and firmware version.
#include <concepts>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "kvmodel/KVModelClass.h"
#include "kvos/korvlr_util.h"

// Capability bits of m_Capability. Bit 26 is not assigned.
inline constexpr uint64_t MODELCAP_AFMODE_PER_FOCUSMODE = 1ull << 0;
inline constexpr uint64_t MODELCAP_BACKUP_SETTINGS = 1ull << 1;
inline constexpr uint64_t MODELCAP_CROP_MODE = 1ull << 2;
inline constexpr uint64_t MODELCAP_FOLDER_NAME = 1ull << 3;
inline constexpr uint64_t MODELCAP_WIDE_DYNAMIC_RANGE = 1ull << 4;
inline constexpr uint64_t MODELCAP_VIRETH_EFFECT = 1ull << 5;
inline constexpr uint64_t MODELCAP_BLACK_IMAGE_TONE = 1ull << 6;
inline constexpr uint64_t MODELCAP_SPORTS_FINDER_MODE = 1ull << 7;
inline constexpr uint64_t MODELCAP_WB_LOCK = 1ull << 8;
inline constexpr uint64_t MODELCAP_FOCUS_AREA_SIZE_LIMIT = 1ull << 9;
inline constexpr uint64_t MODELCAP_FOCUS_POINT_13X9 = 1ull << 10;
inline constexpr uint64_t MODELCAP_FOCUS_POINT_25X17 = 1ull << 11;
inline constexpr uint64_t MODELCAP_STOP_LIVEVIEW_FOR_FOCUS_AREA = 1ull << 12;
inline constexpr uint64_t MODELCAP_SMOOTH_SKIN_EFFECT = 1ull << 13;
inline constexpr uint64_t MODELCAP_CUSTOM_WB_AREA = 1ull << 14;
inline constexpr uint64_t MODELCAP_FOCUS_LIMITER = 1ull << 15;
inline constexpr uint64_t MODELCAP_BLUE_EFFECT = 1ull << 16;
inline constexpr uint64_t MODELCAP_COLOR_MONOCHROME = 1ull << 17;
inline constexpr uint64_t MODELCAP_WB_COLORTEMP_KELVIN = 1ull << 18;
inline constexpr uint64_t MODELCAP_CLARITY = 1ull << 19;
inline constexpr uint64_t MODELCAP_GRAIN_EFFECT_SIZE = 1ull << 20;
inline constexpr uint64_t MODELCAP_PRIORITY_MODE = 1ull << 21;
inline constexpr uint64_t MODELCAP_RAW_COMPRESSION = 1ull << 22;
inline constexpr uint64_t MODELCAP_PERFORMANCE_SETTING = 1ull << 23;
inline constexpr uint64_t MODELCAP_HIGH_NOISE_REDUCTION = 1ull << 24;
inline constexpr uint64_t MODELCAP_RELEASE_STATUS_EX = 1ull << 25;
inline constexpr uint64_t MODELCAP_DEVICE_INFO_EX = 1ull << 27;
inline constexpr uint64_t MODELCAP_CAMERA_CAP_LIST = 1ull << 28;
inline constexpr uint64_t MODELCAP_MODE = 1ull << 29;
inline constexpr uint64_t MODELCAP_DRIVE_MODE = 1ull << 30;
inline constexpr uint64_t MODELCAP_RELEASE_EX = 1ull << 31;

// A record maps field names ("_VAL", "_PARAM1", ..., result fields) to values.
using KVRecord = std::map<std::string, int64_t>;
using KVRecordList = std::vector<KVRecord>;

class CKVCameraDependent {
public:
    CKVCameraDependent(const CKVCameraDependent&) = delete;
    CKVCameraDependent& operator=(const CKVCameraDependent&) = delete;
    virtual ~CKVCameraDependent() = default;

    // These answer from the class's description.
    virtual const char* GetModelName() const;  // "" for cameras of no listed model
    virtual void SupportAPIListFallback();
    virtual int64_t GetAFModeSelector() const;

    // The table's values of field (null: "_VAL"), in record order. A null values array asks for
    // the record count. -1 for a key without a table, a null or negative count, a count smaller
    // than the table, or a record without the field (what was written before it stays).
    int64_t GetValueList(const char* key, const char* field, int64_t* count, int64_t* values);

    // The field of the first record whose key fields ("_VAL", "_PARAM1", ...) equal the first
    // keyCount keys; with no keys, the first record. -1 when no record matches, the matching
    // record lacks the field, or keyCount exceeds the keys given; out is written only on
    // success. Every key reaches the lookup as a signed 64-bit number.
    template <std::integral... Keys>
    int64_t GetParamValue(const char* key, const char* field, int64_t* out, int64_t keyCount, Keys... keys) {
        if (keyCount > static_cast<int64_t>(sizeof...(Keys))) return -1;
        return GetParamValueVA(key, field, out, keyCount, static_cast<int64_t>(keys)...);
    }

    // Sets the bit of every listed API code of the capability table, and the MF-assist switch
    // for 0x2261; never clears anything.
    void SetSupportAPIList(const std::vector<int64_t>& apiCodes);

    // A new object of the class for this model and firmware version text; the caller owns it.
    static CKVCameraDependent* CreateInstance(std::string modelName, std::string firmwareVersion);

    // The description this object was built from.
    const kvmodel::ModelClass& GetModelClass() const { return m_Class; }

    std::map<std::string, KVRecordList> m_Tables KV_GUARDED_BY(m_Lock);
    uint64_t m_Capability = 0;
    int64_t m_WBModeListType = 1;
    int64_t m_CustomWBAreaType = 1;         // 2: custom white-balance area range 7680, else 6827
    int64_t m_PerformanceSettingsType = 1;  // 2: the second "PerformanceSettings" text table
    int64_t m_BatteryInfoType = 1;          // 2: eight battery values per poll, else six
    bool m_bCommonModel = false;
    bool m_bMFAssistSupport = false;
    bool m_bMonochromePollSwitch = false;
    KorvLRCriticalSection m_Lock;  // guards m_Tables during lookups

protected:
    // Applies leaf's chain of descriptions from the root down.
    explicit CKVCameraDependent(const kvmodel::ModelClass& leaf);

private:
    int64_t GetParamValueVA(const char* key, const char* field, int64_t* out, int64_t keyCount, ...);
    void Apply(const kvmodel::ModelClass& c);

    const kvmodel::ModelClass& m_Class;
    const char* m_ModelName = "";
    int64_t m_AFModeSelector = 1;
    kvmodel::Fallback m_Fallback = kvmodel::Fallback::Empty;
};
