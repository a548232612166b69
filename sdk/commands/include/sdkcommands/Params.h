#pragma once
// The parameter families beyond the integer reader and writer of the frame: text reader and
// writer, the writers that keep the changed-property list current, the allowed-value readers,
// and the per-model conversion tables.
#include <cstdint>
#include <vector>

#include "sdkframe/CommonAPI.h"

struct PARAM_CONV {
    int32_t apiValue;
    int32_t devValue;
};

// Value tables: {API value, camera value} rows searched from the top, first match wins.
bool GetDevValueFromParamConvTable(const PARAM_CONV* pairs, int count, int apiValue, int& camValue);
bool GetApiValueFromParamConvTable(const PARAM_CONV* pairs, int count, long camValue, long* apiValue);

class CConvertModelDependenceSetting {
public:
    struct ApiCodeConvert {
        int32_t apiCode;
        int32_t subKey;
        int32_t count;
        const PARAM_CONV* pairs;
    };
    // Per-model registry.
    static const ApiCodeConvert m_ApiCodeConvertTbl[];
    static const size_t m_ApiCodeConvertTblCount;

    static CConvertModelDependenceSetting* CreateInstance();
    static CConvertModelDependenceSetting* GetInstance();
    static void DeleteInstance();

    const PARAM_CONV* GetConvertTbl(int apiCode, int subKey, int* count) const;
    int GetConvertTblCount(int apiCode, int subKey) const;
};

// Conversion through the registry row (apiCode, subKey): true when there is no row (value kept)
// or the value is in it.
bool ConvertTOAPIValue(int apiCode, long* value, int subKey);
bool ConvertTODevPropValue(int apiCode, int* value, int subKey);

// Text helpers of the property classes; false on malformed input or a null argument.
bool ConvertRGBGainStrToInt(const char* text, int* r, int* g, int* b);
bool ConvertFocusAreaStrToInt(const char* text, int* x, int* y, int* size);
bool ConvertRGBGainToStr(int r, int g, int b, unsigned* length, char* out);
bool ConvertDateTimeStrToInt(const char* text, long* year, long* month, long* day, long* hour, long* minute,
                             long* second);

class CParamForGetStr : public CParamForGetFunc {
public:
    CParamForGetStr(int apiCode, char** hCamera, uint16_t propCode, KPL_PTP_DATA_TYPE dataType = KPL_PTP_DATA_TYPE_STR)
        : CParam(apiCode, hCamera, propCode, dataType) {}
    virtual void GetApiParam(char* buffer, int size) {
        m_pBuffer = buffer;
        m_iSize = size;
    }
    NsSDK::SDKErr GetFunc_BeforeGetParam() override;
    void GetFunc_AfterGetParam() override;
    void* GetFunc_ReceiveValue() override { return m_pBuffer; }
    uint32_t GetFunc_ReceiveSize() override { return m_iSize > 0 ? static_cast<uint32_t>(m_iSize) : 0; }

protected:
    char* m_pBuffer = nullptr;
    int32_t m_iSize = 0;
};

class CParamForSetStr : public CParamForSetFunc {
public:
    CParamForSetStr(int apiCode, char** hCamera, uint16_t propCode, KPL_PTP_DATA_TYPE dataType = KPL_PTP_DATA_TYPE_STR)
        : CParam(apiCode, hCamera, propCode, dataType) {}
    virtual void SetApiParam(const char* value) { m_pValue = value; }
    NsSDK::SDKErr SetFunc_BeforeSetParam() override;
    SET_DEVICE_PROP_DATA SetFunc_SendValue() override;

protected:
    const char* m_pValue = nullptr;
};

// A writer that records the value sent in the handle's changed-property list.
class CCameraParamForSetFunc : public CParamForSetFunc {
public:
    NsSDK::SDKErr SetParamFunc() override;
};

// The integer writer of most exports: records the value, and for the writes that make the
// camera change other properties, reads the camera's list at once.
class CCameraParamForSetInt : public CParamForSetInt {
public:
    CCameraParamForSetInt(int apiCode, char** hCamera, uint16_t propCode, KPL_PTP_DATA_TYPE dataType)
        : CParam(apiCode, hCamera, propCode, dataType), CParamForSetInt(apiCode, hCamera, propCode, dataType) {}
    NsSDK::SDKErr SetParamFunc() override;
};

class CParamForGetCapsInt : public CParamForGetCapsFunc {
public:
    // The build's room for one reply, in values.
    static uint32_t ReceiveMax();

    CParamForGetCapsInt(int apiCode, char** hCamera, uint16_t propCode, KPL_PTP_DATA_TYPE dataType)
        : CParam(apiCode, hCamera, propCode, dataType), m_aiReceive(ReceiveMax() + 1, 0) {}
    virtual void GetApiCapsBuffer(long* values, long* count) {
        m_pValues = values;
        m_plCount = count;
    }
    NsSDK::SDKErr GetCapsFunc_BeforeGetParam() override;
    void* GetCapsFunc_ReceiveBuffer() override { return m_pReceiveBuffer; }
    uint32_t* GetCapsFunc_ReceiveSize() override { return &m_uiReceiveCount; }
    int GetCapsFunc_ReturnValue(NsSDK::SDKErr err) override;
    // The received description as the API's list: 2 enumeration, 1 range, 0 failure (recorded).
    int ConvertToEnum(long* count, long* values);

    uint32_t ReceivedCount() const { return m_uiReceiveCount; }
    const int32_t* Received() const { return m_aiReceive.data(); }

protected:
    // One slot beyond the room: the transport keeps no more than it is given, so a reply that
    // fills it is one the build cannot hold.
    std::vector<int32_t> m_aiReceive;
    uint32_t m_uiReceiveCount = 0;
    bool m_bReceived = false;
};

class CParamForGetCapsStr : public CParamForGetCapsFunc {
public:
    static constexpr uint32_t RECEIVE_MAX = 100;
    static constexpr uint32_t STRING_SIZE = 256;
    static constexpr uint32_t BUFFER_SIZE = RECEIVE_MAX * STRING_SIZE;

    CParamForGetCapsStr(int apiCode, char** hCamera, uint16_t propCode,
                        KPL_PTP_DATA_TYPE dataType = KPL_PTP_DATA_TYPE_STR)
        : CParam(apiCode, hCamera, propCode, dataType) {}
    ~CParamForGetCapsStr() override;
    virtual void GetApiCapsBuffer(char** values, long* count) {
        m_pValues = values;
        m_plCount = count;
    }
    NsSDK::SDKErr GetCapsFunc_BeforeGetParam() override;
    void* GetCapsFunc_ReceiveBuffer() override { return m_pReceiveBuffer; }
    uint32_t* GetCapsFunc_ReceiveSize() override { return &m_uiReceiveCount; }
    int GetCapsFunc_ReturnValue(NsSDK::SDKErr err) override;

protected:
    bool FlatBuffer() const;
    void FreeOwned();

    char* m_pOwned = nullptr;
    uint32_t m_uiReceiveCount = 0;
};
