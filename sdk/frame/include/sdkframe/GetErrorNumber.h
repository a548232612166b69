#pragma once
// Error reporting: transport errors become SDK errors by one table; an SDK error becomes the
// reported code by a second table or, for PTP failures a table cannot classify, by the camera's
// own error status (property 0xD21C). The pair (API code, code) is kept per camera and, for
// calls without a handle, in two statics.
#include <cstddef>
#include <cstdint>

#include "sdkframe/CommonAPI.h"

class CGetErrorNumber : public CCommonAPI {
public:
    struct KPLPTPErrAndSDKErr {
        int32_t kplptpErr;
        NsSDK::SDKErr sdkErr;
    };
    // The build's table (its model tables).
    static const KPLPTPErrAndSDKErr KPLPTPErrAndSDKErrTbl[];
    static const size_t KPLPTPErrAndSDKErrTblCount;

    using CCommonAPI::CCommonAPI;
    virtual CGetErrorNumber* Clone() = 0;
    virtual NsSDK::SDKErr KPLPTPErrToSDKErr(NsKPLPTPLib::KPLPTPErr err);
    virtual void SetErrorCode(char** hCamera, int iApiCode, NsSDK::SDKErr sdkErr);
    virtual int SDKErrToCameraErr(NsSDK::SDKErr sdkErr) = 0;

    // -1 when both outputs are null, else 0.
    static int GetErrorNumber(char** hCamera, long* pAPICode, long* pERRCode);
    // Stores the pair unmapped: in the live handle data, else in the statics.
    static void SetErrorNumber(char** hCamera, int iApiCode, int iErrCode);
    static int SDKReturnValue(NsSDK::SDKErr err) { return err == 0 ? 0 : -1; }
    static int GetSdkCompleteValue() { return 0; }
    static int GetSdkErrorValue() { return -1; }

    void SetPTPCommand(CPTPCommand* ptp) { m_pPTPCmd = ptp; }
    CPTPCommand* GetPTPCommand() const { return m_pPTPCmd; }

    static int32_t st_iApiCode;
    static int32_t st_iErrCode;

protected:
    using CCommonAPI::SetErrorCode;
    CPTPCommand* m_pPTPCmd = nullptr;
};

class CCameraGetErrorNumber : public CGetErrorNumber {
public:
    static constexpr int API_CODE = 0x1033;
    static constexpr uint16_t PROP_PTP_ERROR = 0xD21C;

    struct SDKErrAndCameraErr {
        NsSDK::SDKErr sdkErr;
        int32_t cameraErr;
    };
    // The build's table (its model tables).
    static const SDKErrAndCameraErr SDKErrAndCameraErrTbl[];
    static const size_t SDKErrAndCameraErrTblCount;
    // Reported code of camera error status 1 to 10, indexed by status - 1.
    static const int32_t CameraErrStatusTbl[10];

    CCameraGetErrorNumber(int apiCode = API_CODE, char** hCamera = nullptr) : CGetErrorNumber(apiCode, hCamera) {}
    CGetErrorNumber* Clone() override;
    int SDKErrToCameraErr(NsSDK::SDKErr sdkErr) override;
    void SetErrorCode(char** hCamera, int iApiCode, NsSDK::SDKErr sdkErr) override;
    void GetDevicePropertyErrorStatus(char** hCamera, int iApiCode);

    // Whether the error is reported through the table (else through the camera's status).
    static bool ReportedByTable(NsSDK::SDKErr sdkErr);
};
