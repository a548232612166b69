/*
 * Translates error numbers into reported codes and keeps the last failure as a pair of API code
 * and error code. A transport code becomes an internal number, and that becomes a camera code when
 * the failure is recorded. The pair is stored in the handle data of a live camera and otherwise in
 * shared statics; a read looks at the handle first and falls back to the statics. For internal
 * numbers outside the reporting set, the camera's own status property is read to find the code.
 */
#include "sdkframe/GetErrorNumber.h"

#include "sdkframe/HandleData.h"
#include "sdkframe/ModelConfig.h"

using namespace NsSDK;

int32_t CGetErrorNumber::st_iApiCode = 0;
int32_t CGetErrorNumber::st_iErrCode = 0;

// The two error tables are the build's own (its model tables).

const int32_t CCameraGetErrorNumber::CameraErrStatusTbl[10] = {
    0x1002, 0x2003, 0x1005, 0x1006, 0x1010, 0x1009, 0x3001, 0x3001, 0x3001, 0x3001,
};

SDKErr CGetErrorNumber::KPLPTPErrToSDKErr(NsKPLPTPLib::KPLPTPErr err) {
    for (size_t i = 0; i < KPLPTPErrAndSDKErrTblCount; ++i)
        if (KPLPTPErrAndSDKErrTbl[i].kplptpErr == err) return KPLPTPErrAndSDKErrTbl[i].sdkErr;
    // A code without a row counts as a communication failure, which also makes the command layer
    // mark the session it came from.
    return SDKErr_COMMUNICATION;
}

void CGetErrorNumber::SetErrorCode(char** hCamera, int iApiCode, SDKErr sdkErr) {
    SetErrorNumber(hCamera, iApiCode, SDKErrToCameraErr(sdkErr));
}

void CGetErrorNumber::SetErrorNumber(char** hCamera, int iApiCode, int iErrCode) {
    // A handle that names no live camera is never written through; its pair goes to the statics.
    if (hCamera && CHandleData::StoreErrorNumber(hCamera, iApiCode, iErrCode)) return;
    st_iApiCode = iApiCode;
    st_iErrCode = iErrCode;
}

int CGetErrorNumber::GetErrorNumber(char** hCamera, long* pAPICode, long* pERRCode) {
    if (!pAPICode && !pERRCode) return -1;
    int api = st_iApiCode, code = st_iErrCode;
    if (hCamera) {
        int hApi = 0, hCode = 0;
        // A zero in either half means that the handle holds no error, and the shared pair is
        // reported instead.
        if (CHandleData::LoadErrorNumber(hCamera, &hApi, &hCode) && hApi != 0 && hCode != 0) {
            api = hApi;
            code = hCode;
        }
    }
    if (pAPICode) *pAPICode = api;
    if (pERRCode) *pERRCode = code;
    return 0;
}

// ---------------------------------------------------------------- the instance's error object

CGetErrorNumber* CCameraGetErrorNumber::Clone() {
    return new (std::nothrow) CCameraGetErrorNumber(m_iApiCode, m_hCamera);
}

int CCameraGetErrorNumber::SDKErrToCameraErr(SDKErr sdkErr) {
    for (size_t i = 0; i < SDKErrAndCameraErrTblCount; ++i)
        if (SDKErrAndCameraErrTbl[i].sdkErr == sdkErr) return SDKErrAndCameraErrTbl[i].cameraErr;
    return 0;
}

bool CCameraGetErrorNumber::ReportedByTable(SDKErr e) {
    return (e >= 1 && e <= 34) || e == 39 || e == 46 || e == 59 || e == 62 || e == SDKErr_CAPTURE_STATUS5 ||
           e == SDKErr_CAPTURE_STATUS7;
}

void CCameraGetErrorNumber::SetErrorCode(char** hCamera, int iApiCode, SDKErr sdkErr) {
    if (ReportedByTable(sdkErr))
        SetErrorNumber(hCamera, iApiCode, SDKErrToCameraErr(sdkErr));
    else
        GetDevicePropertyErrorStatus(hCamera, iApiCode);
}

void CCameraGetErrorNumber::GetDevicePropertyErrorStatus(char** hCamera, int iApiCode) {
    // The outcome is mapped and stored directly, not through SetErrorCode, so a failing status
    // read cannot start another one.
    CParamForGetInt param(iApiCode, hCamera, PROP_PTP_ERROR, KPL_PTP_DATA_TYPE_UINT16);
    long value = 0;
    param.GetApiParam(&value);
    SDKErr err = param.InitializeCommonAPI(nullptr);
    if (!err) {
        try {
            err = param.GetParamFunc();
        } catch (SDKErr thrown) {
            // The read may throw its error number as a plain integer; it is then treated like a
            // returned one.
            err = thrown;
        }
    }
    // Status values count from 1: a 3 picks the entry at index 2, 0x1005, while 0 or 11 lies
    // outside the table and gives 0x9100.
    int code;
    if (err)
        code = SDKErrToCameraErr(err);
    else if (value >= 1 && value <= 10)
        code = CameraErrStatusTbl[value - 1];
    else
        code = 0x9100;
    SetErrorNumber(hCamera, iApiCode, code);
}
