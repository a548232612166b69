#pragma once
// Bases of every command, parameter and error object: API code, camera handle, command
// time-out, and the platform factory and error object bound from the serving instance.
#include <cstdint>
#include <vector>

#include "kpl/kpl.h"
#include "sdkframe/SDKErr.h"

class CSDKAPI;
class CPTPCommand;
class CGetErrorNumber;
class CPlatformDependent;
class CHandleData;

class CCommonAPI {
public:
    static constexpr long DEFAULT_COMMAND_TIMEOUT = 15000;

    CCommonAPI(int apiCode, char** hCamera);
    virtual ~CCommonAPI() = default;
    virtual void SetApiNumber(int apiCode) { m_iApiCode = apiCode; }
    virtual int GetApiNumber() { return m_iApiCode; }
    virtual int GetCmdTimeout() { return static_cast<int>(m_lCmdTimeout); }
    // 0 for success; otherwise records the error pair and gives -1.
    virtual int SdkApiReturnValue(NsSDK::SDKErr err);

    // Binds the platform factory and the error object of instance, or of the instance that
    // serves the handle when none is given; SDKErr 1 when one of them is missing.
    NsSDK::SDKErr InitializeCommonAPI(CSDKAPI* instance);
    // The live handle data of the handle, or null (stale and unknown handles included).
    CHandleData* GetHandleData() const;
    // The transport session of the handle, or null.
    const void* GetSessionHandle() const;
    // SDKErr 6 unless the handle is live and has a transport session.
    NsSDK::SDKErr CheckCameraHandle() const;
    void SetErrorCode(NsSDK::SDKErr err);

    void SetCmdTimeout(long ms) { m_lCmdTimeout = ms; }
    void SetCameraHandle(char** hCamera) { m_hCamera = hCamera; }
    char** GetCameraHandle() const { return m_hCamera; }
    CPlatformDependent* GetPlatformDependent() const { return m_pPlatformDependent; }
    CGetErrorNumber* GetErrorNumberObj() const { return m_pGetErrorNumberObj; }

protected:
    CPlatformDependent* m_pPlatformDependent = nullptr;
    CGetErrorNumber* m_pGetErrorNumberObj = nullptr;
    int32_t m_iApiCode;
    int64_t m_lCmdTimeout = DEFAULT_COMMAND_TIMEOUT;
    char** m_hCamera;
};

class CCommand : public CCommonAPI {
public:
    static constexpr uint32_t DEFAULT_STORAGE_ID_MAX = 256;

    using CCommonAPI::CCommonAPI;
    virtual NsSDK::SDKErr CheckParameter() { return CheckCameraHandle(); }
    virtual NsSDK::SDKErr CommandExec(CSDKAPI& instance, CPTPCommand& ptp) = 0;

    // Direct property access under the lock the executor already holds: no executor, no
    // pre-step, no changed-list update.
    NsSDK::SDKErr SetDevicePropInt(uint16_t propCode, KPL_PTP_DATA_TYPE dataType, long value);
    NsSDK::SDKErr GetDevicePropInt(uint16_t propCode, KPL_PTP_DATA_TYPE dataType, long* value);
    NsSDK::SDKErr GetStorageIDs(CPTPCommand& ptp, std::vector<uint32_t>& ids);
    NsSDK::SDKErr GetObjectInfo(CPTPCommand& ptp, uint32_t objectHandle, _KPL_PTP_OBJECT_INFO& info);
};

// SDK start and end; run by API_InitExit without binding, lock or pre-step.
class CCommandInitExit : public CCommand {
public:
    using CCommand::CCommand;
    NsSDK::SDKErr CheckParameter() override { return 0; }
};

// ---------------------------------------------------------------- parameter objects
class CParam : public CCommonAPI {
public:
    CParam(int apiCode, char** hCamera, uint16_t propCode, KPL_PTP_DATA_TYPE dataType)
        : CCommonAPI(apiCode, hCamera), m_PropCode(propCode), m_DataType(dataType) {}
    uint16_t GetPropCode() const { return m_PropCode; }
    KPL_PTP_DATA_TYPE GetDataType() const { return m_DataType; }

protected:
    // Only for the families' own constructors: the most derived class builds the one CParam.
    CParam() : CCommonAPI(0, nullptr) {}

    uint16_t m_PropCode = 0;
    KPL_PTP_DATA_TYPE m_DataType = 0;
};

class CParamForGetFunc : public virtual CParam {
public:
    virtual NsSDK::SDKErr GetFunc_BeforeGetParam() = 0;
    virtual void GetFunc_AfterGetParam() {}
    virtual void* GetFunc_ReceiveValue() = 0;
    virtual uint32_t GetFunc_ReceiveSize() = 0;
    virtual NsSDK::SDKErr GetParamFunc();
    virtual int GetFunc_ReturnValue(NsSDK::SDKErr err) { return SdkApiReturnValue(err); }
};

class CParamForSetFunc : public virtual CParam {
public:
    virtual NsSDK::SDKErr SetFunc_BeforeSetParam() = 0;
    virtual SET_DEVICE_PROP_DATA SetFunc_SendValue() = 0;
    virtual NsSDK::SDKErr SetParamFunc();
    virtual int SetFunc_ReturnValue(NsSDK::SDKErr err) { return SdkApiReturnValue(err); }
};

// Allowed-value readers: the description read; the integer and text families hold the
// buffers and hand the values to the caller.
class CParamForGetCapsFunc : public virtual CParam {
public:
    virtual NsSDK::SDKErr GetCapsFunc_BeforeGetParam() = 0;
    virtual void* GetCapsFunc_ReceiveBuffer() = 0;
    // The receive capacity, which the transport overwrites with the number received.
    virtual uint32_t* GetCapsFunc_ReceiveSize() = 0;
    virtual NsSDK::SDKErr GetCapsFunc();
    virtual int GetCapsFunc_ReturnValue(NsSDK::SDKErr err) { return SdkApiReturnValue(err); }

    uint32_t GetFormFlag() const { return m_uiFormFlag; }
    int32_t GetStep() const { return m_iStep; }

    // Smallest and largest of n values; false for n <= 0 or a null pointer.
    static bool QueryMinMaxValue(int n, const int* values, int* min, int* max);

protected:
    uint32_t m_uiFormFlag = 0;
    int32_t m_iStep = 0;
    void* m_pValues = nullptr;  // long* for integers, char** for texts
    long* m_plCount = nullptr;
    void* m_pReceiveBuffer = nullptr;
};

// Integer reader: the camera value passes through unconverted.
class CParamForGetInt : public CParamForGetFunc {
public:
    CParamForGetInt(int apiCode, char** hCamera, uint16_t propCode, KPL_PTP_DATA_TYPE dataType)
        : CParam(apiCode, hCamera, propCode, dataType) {}
    virtual void GetApiParam(long* value) { m_pApiValue = value; }
    NsSDK::SDKErr GetFunc_BeforeGetParam() override;
    void GetFunc_AfterGetParam() override;
    void* GetFunc_ReceiveValue() override { return m_pReceive; }
    uint32_t GetFunc_ReceiveSize() override { return 0; }

protected:
    long* m_pApiValue = nullptr;
    int32_t m_iValue = 0;
    int32_t* m_pReceive = nullptr;
};

// Integer writer: the API value truncated to 32 bits, no range check.
class CParamForSetInt : public CParamForSetFunc {
public:
    CParamForSetInt(int apiCode, char** hCamera, uint16_t propCode, KPL_PTP_DATA_TYPE dataType)
        : CParam(apiCode, hCamera, propCode, dataType) {}
    virtual void SetApiParam(long value) { m_lApiValue = value; }
    NsSDK::SDKErr SetFunc_BeforeSetParam() override;
    SET_DEVICE_PROP_DATA SetFunc_SendValue() override;

protected:
    long m_lApiValue = 0;
    uint64_t m_ullDevValue = 0;
};
