#pragma once
// One camera property value as the application passes it around: a tagged payload with the
// status of the read that produced it, a display text and the request parameters.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "qsdk/QSDK.h"

enum DevicePropType : uint32_t {
    DEVICEPROP_TYPE_NONE = 0,
    DEVICEPROP_TYPE_LONG = 1,
    DEVICEPROP_TYPE_ALLOC = 2,
    DEVICEPROP_TYPE_STRING = 3,
    DEVICEPROP_TYPE_FOCUSAREA = 4,
    DEVICEPROP_TYPE_MEDIACAPACITY = 5,
    DEVICEPROP_TYPE_MEDIASTATUS = 6,
    DEVICEPROP_TYPE_WHITEBALANCETUNE = 7,
    DEVICEPROP_TYPE_FRAMEGUIDEGRIDINFO = 8,
    DEVICEPROP_TYPE_COPYRIGHT = 9,
    DEVICEPROP_TYPE_VECTOR_LONG = 10,
    DEVICEPROP_TYPE_MAP_STRING_LONG = 11,
    DEVICEPROP_TYPE_FOLDERNAME = 12,
    DEVICEPROP_TYPE_CROPAREAFRAMEINFO = 13,
    DEVICEPROP_TYPE_CUSTOMWBMODE = 14,
    DEVICEPROP_TYPE_FOCUSLIMITER = 15,
    DEVICEPROP_TYPE_FOCUSLIMITERPOS = 16,
    DEVICEPROP_TYPE_COLORMONOCHROME = 17,
    DEVICEPROP_TYPE_COMMANDDIALSTATUS = 18,
};

// The record kinds. The value copies them byte for byte; what the fields mean belongs to the
// camera object and the SDK.
struct _FOCUS_AREA {
    int64_t lX;
    int64_t lY;
    int64_t lSize;
};

struct _MEDIA_CAPACITY {
    int64_t lBlankFrames;
    int64_t lRemainingSectors;
    int64_t lSectorSize;
    int64_t lCardSize;
};

struct _MEDIA_STATUS {
    int64_t lStatus;
};

struct _WB_TUNE {
    int64_t lTuneR;
    int64_t lTuneB;
};

// One direction of the frame-guide grid.
struct _FRAME_GUIDE_GRID {
    int64_t lHorizontal[5];
    int64_t lVertical[5];
    int64_t lParam[4];
};

struct _FRAME_GUIDE_GRID_INFO {
    _FRAME_GUIDE_GRID stGrid[2];
};

struct _COPY_RIGHT {
    char szCopyright1[256];
    char szCopyright2[256];
};

#pragma pack(push, 1)
struct _FOLDER_NAME {
    int64_t lFolderNumber;
    char szName[6];
};
#pragma pack(pop)

struct _CROP_AREA_FRAME_INFO {
    int64_t lValue[8];
};

struct _CUSTOM_WB_MODE {
    int64_t lAreaX;
    int64_t lAreaY;
    int64_t lAreaSize;
    int64_t lValue4;
};

struct _FOCUS_LIMITER_RANGE {
    int64_t lNum;
    _SDK_FOCUS_LIMITER stFocusLimiter[3];
};

// The payload of the FocusLimiter kind: the indicator followed by the range.
struct _FOCUS_LIMITER {
    _SDK_FOCUS_LIMITER_INDICATOR stIndicator;
    _FOCUS_LIMITER_RANGE stRange;
};

struct _FOCUS_LIMITER_POS {
    int64_t lLimit;
    int64_t lMode;
};

struct _COLOR_MONOCHROME {
    int64_t lWarmCool;
    int64_t lRedGreen;
};

struct _COMMAND_DIAL_STATUS {
    int64_t lShutterSpeed;
    int64_t lExposureBias;
    int64_t lSensitivity;
    int64_t lAperture;
};

static_assert(sizeof(_FOCUS_AREA) == 24);
static_assert(sizeof(_MEDIA_CAPACITY[2]) == 64);
static_assert(sizeof(_MEDIA_STATUS[2]) == 16);
static_assert(sizeof(_WB_TUNE) == 16);
static_assert(sizeof(_FRAME_GUIDE_GRID) == 112 && sizeof(_FRAME_GUIDE_GRID_INFO) == 224);
static_assert(sizeof(_COPY_RIGHT) == 512);
static_assert(sizeof(_FOLDER_NAME) == 14);
static_assert(sizeof(_CROP_AREA_FRAME_INFO) == 64);
static_assert(sizeof(_CUSTOM_WB_MODE) == 32);
static_assert(sizeof(_FOCUS_LIMITER_RANGE) == 56);
static_assert(sizeof(_FOCUS_LIMITER) == 104);
static_assert(sizeof(_FOCUS_LIMITER_POS) == 16);
static_assert(sizeof(_COLOR_MONOCHROME) == 16);
static_assert(sizeof(_COMMAND_DIAL_STATUS) == 32);

// The record kinds: record, kind name of the operations, type code. The value copies them
// byte for byte.
#define KV_DEVICEPROP_RECORD_KINDS(X)                                                 \
    X(_FOCUS_AREA, FocusArea, DEVICEPROP_TYPE_FOCUSAREA)                              \
    X(MediaCapacityPair, MediaCapacity, DEVICEPROP_TYPE_MEDIACAPACITY)                \
    X(MediaStatusPair, MediaStatus, DEVICEPROP_TYPE_MEDIASTATUS)                      \
    X(_WB_TUNE, WhiteBalanceTune, DEVICEPROP_TYPE_WHITEBALANCETUNE)                   \
    X(_FRAME_GUIDE_GRID_INFO, FrameGuideGridInfo, DEVICEPROP_TYPE_FRAMEGUIDEGRIDINFO) \
    X(_COPY_RIGHT, Copyright, DEVICEPROP_TYPE_COPYRIGHT)                              \
    X(_FOLDER_NAME, FolderName, DEVICEPROP_TYPE_FOLDERNAME)                           \
    X(_CROP_AREA_FRAME_INFO, CropAreaFrameInfo, DEVICEPROP_TYPE_CROPAREAFRAMEINFO)    \
    X(_CUSTOM_WB_MODE, CustomWBMode, DEVICEPROP_TYPE_CUSTOMWBMODE)                    \
    X(_FOCUS_LIMITER, FocusLimiter, DEVICEPROP_TYPE_FOCUSLIMITER)                     \
    X(_FOCUS_LIMITER_POS, FocusLimiterPos, DEVICEPROP_TYPE_FOCUSLIMITERPOS)           \
    X(_COLOR_MONOCHROME, ColorMonochrome, DEVICEPROP_TYPE_COLORMONOCHROME)            \
    X(_COMMAND_DIAL_STATUS, CommandDialStatus, DEVICEPROP_TYPE_COMMANDDIALSTATUS)

// Getters on the wrong kind throw a plain text ("Not long", "Not FocusArea", ...), caught as
// const char*; the value is left as it was.
//
// Copies are deep: a copy owns copies of what the source owns (a byte block keeps the size it
// was set with), and destroying a value releases what it owns. A byte block stored by
// reference (SetAlloc with a size of 0 or less) stays the caller's in every copy.
class DevicePropValue {
public:
    using MediaCapacityPair = _MEDIA_CAPACITY[2];  // one record per media slot
    using MediaStatusPair = _MEDIA_STATUS[2];
    using LongList = std::vector<int64_t>;
    using StringLongMap = std::map<std::string, int64_t>;

    DevicePropValue() = default;
    DevicePropValue(const DevicePropValue& other);
    DevicePropValue(DevicePropValue&& other) noexcept;
    DevicePropValue& operator=(const DevicePropValue& other);
    DevicePropValue& operator=(DevicePropValue&& other) noexcept;
    virtual ~DevicePropValue();

    // The working operations.
    virtual void Clear();
    virtual void SetLong(int64_t value);
    virtual int64_t GetLong() const;
    // size >= 1: an owned copy of size bytes (zero-filled when data is null); size <= 0: data
    // itself, not owned. Returns whether the size was positive.
    virtual bool SetAlloc(void* data, int64_t size);
    virtual void* GetAlloc() const;
    // A null text stores the empty text.
    virtual void SetString(const char* text);
    virtual const char* GetString() const;
    virtual void SetFocusArea(const _FOCUS_AREA& record);
    virtual _FOCUS_AREA* GetFocusArea() const;
    virtual void SetMediaCapacity(const MediaCapacityPair& slots);
    virtual _MEDIA_CAPACITY* GetMediaCapacity() const;
    virtual void SetMediaStatus(const MediaStatusPair& slots);
    virtual _MEDIA_STATUS* GetMediaStatus() const;
    virtual void SetWhiteBalanceTune(const _WB_TUNE& record);
    virtual _WB_TUNE* GetWhiteBalanceTune() const;
    virtual void SetFrameGuideGridInfo(const _FRAME_GUIDE_GRID_INFO& record);
    virtual _FRAME_GUIDE_GRID_INFO* GetFrameGuideGridInfo() const;
    virtual void SetCopyright(const _COPY_RIGHT& record);
    virtual _COPY_RIGHT* GetCopyright() const;
    virtual void SetFolderName(const _FOLDER_NAME& record);
    virtual _FOLDER_NAME* GetFolderName() const;
    virtual void SetCropAreaFrameInfo(const _CROP_AREA_FRAME_INFO& record);
    virtual _CROP_AREA_FRAME_INFO* GetCropAreaFrameInfo() const;
    virtual void SetCustomWBMode(const _CUSTOM_WB_MODE& record);
    virtual _CUSTOM_WB_MODE* GetCustomWBMode() const;
    virtual void SetFocusLimiter(const _FOCUS_LIMITER& record);
    virtual _FOCUS_LIMITER* GetFocusLimiter() const;
    virtual void SetFocusLimiterPos(const _FOCUS_LIMITER_POS& record);
    virtual _FOCUS_LIMITER_POS* GetFocusLimiterPos() const;
    virtual void SetColorMonochrome(const _COLOR_MONOCHROME& record);
    virtual _COLOR_MONOCHROME* GetColorMonochrome() const;
    virtual void SetCommandDialStatus(const _COMMAND_DIAL_STATUS& record);
    virtual _COMMAND_DIAL_STATUS* GetCommandDialStatus() const;
    virtual void SetVectorLong(const LongList& list);
    virtual LongList& GetVectorLong() const;
    virtual void SetMapStringLong(const StringLongMap& map);
    virtual StringLongMap& GetMapStringLong() const;

    // The kind of the payload; the payload itself is read with GetAlloc or the kind's getter.
    DevicePropType GetType() const { return m_Type; }

    // The forms that forward to the working operations.
    explicit operator int64_t() const { return GetLong(); }
    void AssignLong(int64_t value) {
        Clear();
        SetLong(value);
    }
    explicit operator void*() const { return GetAlloc(); }
    // The request marker: type Alloc without a payload; the payload pointer is left alone.
    void SetEmpty() {
        Clear();
        m_Type = DEVICEPROP_TYPE_ALLOC;
    }
    explicit operator const char*() const { return GetString(); }
    DevicePropValue& operator=(const char* text) {
        SetString(text);
        return *this;
    }
    // For each further kind a reading form and two writing forms.
#define KV_PROP_FORMS(Param, Result, Kind)           \
    explicit operator Result() const {               \
        return Get##Kind();                          \
    }                                                \
    DevicePropValue& operator=(const Param& value) { \
        Set##Kind(value);                            \
        return *this;                                \
    }                                                \
    void Set(const Param& value) {                   \
        Set##Kind(value);                            \
    }
#define KV_RECORD_FORMS(Record, Kind, Type) KV_PROP_FORMS(Record, std::remove_extent_t<Record>*, Kind)
    KV_DEVICEPROP_RECORD_KINDS(KV_RECORD_FORMS)
    KV_PROP_FORMS(LongList, LongList&, VectorLong)
    KV_PROP_FORMS(StringLongMap, StringLongMap&, MapStringLong)
#undef KV_RECORD_FORMS
#undef KV_PROP_FORMS

    int64_t m_Status = -1;  // -1 not fetched, 0 valid, else the camera's error
    std::string m_DisplayName;
    std::vector<int64_t> m_Params;  // request parameters; for model tables the keys in order

private:
    // Only the value's own operations touch these, so what it owns it always releases.
    void* m_pValue = nullptr;  // the payload, null when empty
    bool m_bAlloc = false;     // the value allocated the payload
    DevicePropType m_Type = DEVICEPROP_TYPE_NONE;
    int64_t m_AllocSize = 0;  // the size an owned byte block was set with

    void Release();
    void Adopt(DevicePropType type, void* payload, bool owned, int64_t allocSize);
    void StoreRecord(DevicePropType type, const void* record);
    void* Checked(DevicePropType type) const;
};
