/*
 * Runs the device property, storage and object information requests that commands are built from.
 * A parameter object is bound to an instance's platform and error objects, checks the camera
 * handle, lets its own hook prepare the value and then hands the request to that instance's PTP
 * command layer with its timeout. Failures travel back as internal error numbers, and
 * SdkApiReturnValue turns the final one into 0 or -1 and records it. Binding comes first, because
 * without an error object a failure is stored without being mapped.
 */
#include "sdkframe/CommonAPI.h"

#include <algorithm>
#include <vector>

#include "sdkframe/GetErrorNumber.h"
#include "sdkframe/HandleData.h"
#include "sdkframe/SDKAPI.h"

using namespace NsSDK;

CCommonAPI::CCommonAPI(int apiCode, char** hCamera) : m_iApiCode(apiCode), m_hCamera(hCamera) {}

// Success leaves the stored error pair alone, so the pair of an earlier failure can still be read
// after it.
int CCommonAPI::SdkApiReturnValue(SDKErr err) {
    if (err == 0) return 0;
    SetErrorCode(err);
    return -1;
}

SDKErr CCommonAPI::InitializeCommonAPI(CSDKAPI* instance) {
    if (!instance) instance = CSDKAPI::GetInstance(m_hCamera, true);
    // Nothing is assigned unless both objects are there, so the binding is complete or not made at
    // all.
    if (!instance || !instance->GetErrorNumberObj() || !instance->GetPlatformDependent()) return SDKErr_NOTINITIALIZED;
    m_pPlatformDependent = instance->GetPlatformDependent();
    m_pGetErrorNumberObj = instance->GetErrorNumberObj();
    return 0;
}

CHandleData* CCommonAPI::GetHandleData() const { return CHandleData::GetHandleData(m_hCamera); }

// The handle is looked up again on each call, so one that is no longer live gives null instead of
// an old session.
const void* CCommonAPI::GetSessionHandle() const {
    CHandleData* hd = GetHandleData();
    return hd ? hd->m_hSession : nullptr;
}

SDKErr CCommonAPI::CheckCameraHandle() const {
    // A live handle without a session is refused with the same number as an unknown handle.
    return GetSessionHandle() ? 0 : SDKErr_INVALIDHANDLE;
}

void CCommonAPI::SetErrorCode(SDKErr err) {
    // The error object maps the internal number to a reported code before storing it; without one,
    // the internal number itself is stored.
    if (m_pGetErrorNumberObj)
        m_pGetErrorNumberObj->SetErrorCode(m_hCamera, m_iApiCode, err);
    else
        CGetErrorNumber::SetErrorNumber(m_hCamera, m_iApiCode, err);
}

// ---------------------------------------------------------------- command helpers

SDKErr CCommand::SetDevicePropInt(uint16_t propCode, KPL_PTP_DATA_TYPE dataType, long value) {
    // The temporary carries this command's API code and handle, so whatever it records belongs to
    // the same call. The null instance makes it look up its own from the handle.
    CParamForSetInt param(m_iApiCode, m_hCamera, propCode, dataType);
    param.SetApiParam(value);
    SDKErr err = param.InitializeCommonAPI(nullptr);
    if (err) return err;
    return param.SetParamFunc();
}

SDKErr CCommand::GetDevicePropInt(uint16_t propCode, KPL_PTP_DATA_TYPE dataType, long* value) {
    CParamForGetInt param(m_iApiCode, m_hCamera, propCode, dataType);
    // The target has to be set before the read, since the hook refuses a null one with
    // SDKErr_NULLPOINTER.
    param.GetApiParam(value);
    SDKErr err = param.InitializeCommonAPI(nullptr);
    if (err) return err;
    return param.GetParamFunc();
}

SDKErr CCommand::GetStorageIDs(CPTPCommand& ptp, std::vector<uint32_t>& ids) {
    // Emptied first, so a failure leaves no ids from an earlier query.
    ids.clear();
    const void* session = GetSessionHandle();
    if (!session) return SDKErr_INVALIDHANDLE;
    uint32_t buffer[DEFAULT_STORAGE_ID_MAX] = {};
    uint32_t count = DEFAULT_STORAGE_ID_MAX;
    SDKErr err = ptp.GetStorageIDs(session, buffer, &count, static_cast<uint32_t>(GetCmdTimeout()));
    if (err) return err;
    // A returned count above the array's size is cut, so the copy never reads past the buffer.
    if (count > DEFAULT_STORAGE_ID_MAX) count = DEFAULT_STORAGE_ID_MAX;
    ids.assign(buffer, buffer + count);
    return 0;
}

SDKErr CCommand::GetObjectInfo(CPTPCommand& ptp, uint32_t objectHandle, _KPL_PTP_OBJECT_INFO& info) {
    const void* session = GetSessionHandle();
    if (!session) return SDKErr_INVALIDHANDLE;
    return ptp.GetObjectInfo(session, objectHandle, &info, static_cast<uint32_t>(GetCmdTimeout()));
}

// ---------------------------------------------------------------- parameter families

SDKErr CParamForGetFunc::GetParamFunc() {
    SDKErr err = CheckCameraHandle();
    if (err) return err;
    // The hook runs before the receive address is asked for, because it is the hook that sets it.
    err = GetFunc_BeforeGetParam();
    if (err) return err;
    CSDKAPI* instance = CSDKAPI::GetInstance(m_hCamera, true);
    if (!instance) return SDKErr_NOTSUPPORTEDVALUE;
    GET_DEVICE_PROP_DATA data;
    // Kind 3 is the text kind and receives characters; every other kind is received as 32-bit
    // integers.
    if (CPTPCommand::CheckDataType(m_DataType) == 3)
        data.pStrValue = static_cast<char*>(GetFunc_ReceiveValue());
    else
        data.pIntValue = static_cast<int32_t*>(GetFunc_ReceiveValue());
    err = instance->PTPCommand().GetDeviceProperty(GetSessionHandle(), m_PropCode, m_DataType, data,
                                                   GetFunc_ReceiveSize(), static_cast<uint32_t>(GetCmdTimeout()));
    // This runs after a failed read too, so the caller's variable is written either way and only
    // the returned error tells whether the value counts.
    GetFunc_AfterGetParam();
    return err;
}

SDKErr CParamForSetFunc::SetParamFunc() {
    SDKErr err = CheckCameraHandle();
    if (err) return err;
    err = SetFunc_BeforeSetParam();
    if (err) return err;
    CSDKAPI* instance = CSDKAPI::GetInstance(m_hCamera, true);
    if (!instance) return SDKErr_NOTSUPPORTEDVALUE;
    return instance->PTPCommand().SetDeviceProperty(GetSessionHandle(), m_PropCode, m_DataType, SetFunc_SendValue(),
                                                    static_cast<uint32_t>(GetCmdTimeout()));
}

SDKErr CParamForGetInt::GetFunc_BeforeGetParam() {
    SDKErr err = CheckCameraHandle();
    if (err) return err;
    if (!m_pApiValue) return SDKErr_NULLPOINTER;
    // The device fills this 32-bit member, not the caller's long, which is 8 bytes wide in the
    // 64-bit build and would be only half written.
    m_pReceive = &m_iValue;
    return 0;
}

void CParamForGetInt::GetFunc_AfterGetParam() {
    if (m_pApiValue) *m_pApiValue = static_cast<long>(m_iValue);
}

SDKErr CParamForSetInt::SetFunc_BeforeSetParam() {
    SDKErr err = CheckCameraHandle();
    if (err) return err;
    // The long is cut to 32 bits and kept without sign extension: -1 is held as 0xFFFFFFFF, and
    // SetFunc_SendValue turns it back into -1.
    m_ullDevValue = static_cast<uint32_t>(static_cast<int32_t>(m_lApiValue));
    return 0;
}

SET_DEVICE_PROP_DATA CParamForSetInt::SetFunc_SendValue() {
    SET_DEVICE_PROP_DATA data;
    // Cleared as a whole first, so no undefined bytes accompany the 32-bit value.
    data.raw = 0;
    data.nIntValue = static_cast<int32_t>(static_cast<uint32_t>(m_ullDevValue));
    return data;
}

SDKErr CParamForGetCapsFunc::GetCapsFunc() {
    SDKErr err = CheckCameraHandle();
    if (err) return err;
    err = GetCapsFunc_BeforeGetParam();
    if (err) return err;
    CSDKAPI* instance = CSDKAPI::GetInstance(m_hCamera, true);
    if (!instance) return SDKErr_NOTSUPPORTEDVALUE;
    // The type goes in as declared and may come back changed by the description call, so a copy is
    // passed and stored afterwards.
    KPL_PTP_DATA_TYPE type = m_DataType;
    const bool text = CPTPCommand::CheckDataType(type) == 3;
    // A text property has no step, so null is passed in its place.
    err = instance->PTPCommand().GetDevicePropertyDesc(GetSessionHandle(), m_PropCode, &type,
                                                       GetCapsFunc_ReceiveBuffer(), GetCapsFunc_ReceiveSize(),
                                                       &m_uiFormFlag, text ? nullptr : &m_iStep,
                                                       static_cast<uint32_t>(GetCmdTimeout()));
    m_DataType = type;
    return err;
}

bool CParamForGetCapsFunc::QueryMinMaxValue(int n, const int* values, int* min, int* max) {
    if (n <= 0 || !values || !min || !max) return false;
    // A copy is sorted, so the caller's list keeps its order: 3, -1, 7 gives the minimum -1 and
    // the maximum 7, and a single value gives both.
    std::vector<int> sorted(values, values + n);
    std::sort(sorted.begin(), sorted.end());
    *min = sorted.front();
    *max = sorted.back();
    return true;
}
