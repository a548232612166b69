/*
 * Starts and stops live view and converts the values of the camera's live-view settings. A command
 * object opens or ends the capture and keeps the handle data in step: the live-view flag, the
 * property list's interval and the image queue. For a setting, the before-step checks the handle
 * and fills m_iSend or clears m_iReceive, and the return step converts what arrived. The
 * before-step must run first, as the others use what it prepared.
 */
#include "view/LiveView.h"

#include "sdkframe/HandleData.h"
#include "sdkframe/ModelConfig.h"
#include "sdkframe/PTPCommand.h"
#include "view/WhiteBalance.h"

using namespace NsSDK;
using namespace kvview;
using kvsdk::TracePtr;

// ---------------------------------------------------------------- start and stop

SDKErr CCommandOpenCapture::InitiateOpenCapture(CPTPCommand& ptp) {
    return ptp.InitiateOpenCapture(GetSessionHandle(), 0, 0, static_cast<uint32_t>(GetCmdTimeout()));
}

SDKErr CCommandOpenCapture::TerminateOpenCapture(CPTPCommand& ptp) {
    return ptp.TerminateOpenCapture(GetSessionHandle(), static_cast<uint32_t>(GetCmdTimeout()));
}

SDKErr CCameraCommandOpenCapture::CommandExec(CSDKAPI&, CPTPCommand& ptp) {
    if (m_iApiCode == API_START) return ExecStartLiveView(ptp);
    if (m_iApiCode == API_STOP) return ExecStopLiveView(ptp);
    return SDKErr_INTERNAL;
}

SDKErr CCameraCommandOpenCapture::ExecStartLiveView(CPTPCommand& ptp) {
    CCameraHandleData* hd = CCameraHandleData::GetCameraHandleData(m_hCamera);
    if (!hd) return SDKErr_INVALIDHANDLE;
    // The flag and the interval change only after the start has succeeded, so a failed start
    // leaves both as they were.
    if (SDKErr err = InitiateOpenCapture(ptp)) return err;
    hd->m_bLiveView = true;
    hd->PropList().SetInterval(LIVE_VIEW_INTERVAL);
    return 0;
}

// The interval returns to its default and the queued live-view frames are dropped even if the
// terminate call fails. The flag stays true in that case, and the caller gets the terminate call's
// error.
SDKErr CCameraCommandOpenCapture::ExecStopLiveView(CPTPCommand& ptp) {
    CCameraHandleData* hd = CCameraHandleData::GetCameraHandleData(m_hCamera);
    if (!hd) return SDKErr_INVALIDHANDLE;
    hd->PropList().SetInterval(CCameraPropertyList::DEFAULT_INTERVAL);
    SDKErr err = TerminateOpenCapture(ptp);
    if (!err) hd->m_bLiveView = false;
    DesposeObjectHandles();
    return err;
}

void CCameraCommandOpenCapture::DesposeObjectHandles() {
    CCameraHandleData* hd = CCameraHandleData::GetCameraHandleData(m_hCamera);
    // A nonzero result from the enter call means the lock was not taken, so the queue is left
    // alone. Handles with the top bit set are popped: a queue of 0x80000001, 0x80000002, 5 ends
    // with 5 at the front.
    if (!hd || hd->ImageObjEnterCriticalSection()) return;
    while (hd->GetImageObjQueSize() && (hd->GetTopImageObj() & 0x80000000u)) hd->ImageObjPopFront();
    hd->ImageObjLeaveCriticalSection();
}

// ---------------------------------------------------------------- converted settings

const PARAM_CONV CCameraParamLiveViewColorMode::st_table[2] = {{1, 2}, {2, 1}};
const PARAM_CONV CCameraParamLiveViewZoom::st_table[2] = {{1, 2}, {2, 1}};
const PARAM_CONV CCameraParamLiveImageTuning::tblTuning[2] = {{0, 2}, {1, 1}};
// The two columns share codes, so the direction matters: API 0x8001 is sent as 0x8002, while
// 0x8001 from the camera means API 0x8006.
const PARAM_CONV CCameraParamLiveImageWhiteBalance::tblWhiteBalance[7] = {
    {4, 4}, {6, 6}, {0x8006, 0x8001}, {0x8001, 0x8002}, {0x8002, 0x8003}, {0x8003, 0x8004}, {0x8008, 0x8005}};

SDKErr CCameraParamLiveTable::SetFunc_BeforeSetParam() {
    if (SDKErr err = CheckCameraHandle()) return err;
    if (!m_pTable) return SDKErr_INVALIDPARAM;
    return ApiToDev(m_pTable, m_iRows, static_cast<long>(m_lApiValue), &m_iSend) ? 0 : SDKErr_INVALIDPARAM;
}

SET_DEVICE_PROP_DATA CCameraParamLiveTable::SetFunc_SendValue() {
    SET_DEVICE_PROP_DATA data;
    data.raw = 0;
    data.nIntValue = m_iSend;
    return data;
}

SDKErr CCameraParamLiveTable::GetFunc_BeforeGetParam() {
    if (SDKErr err = CheckCameraHandle()) return err;
    if (!HasOutput()) return SDKErr_NULLPOINTER;
    m_iReceive = 0;
    m_pReceive = &m_iReceive;
    return 0;
}

int CCameraParamLiveTable::GetFunc_ReturnValue(SDKErr err) {
    if (!err) {
        // An INT16 value gets its sign back: 0xFFFE becomes -2. Other types stay unsigned, because
        // the white-balance table holds camera values such as 0x8001, which would turn negative
        // and match no row.
        const long dev = m_DataType == KPL_PTP_DATA_TYPE_INT16 ? static_cast<int16_t>(m_iReceive)
                                                              : static_cast<long>(m_iReceive);
        long api = 0;
        if (m_pTable && DevToApi(m_pTable, m_iRows, dev, &api))
            Deliver(api);
        else
            err = SDKErr_NOTSUPPORTEDVALUE;
    }
    return SdkApiReturnValue(err);
}

namespace {
const PARAM_CONV* ExposureTable(int apiCode, int* rows) {
    *rows = 0;
    const PARAM_CONV* t = CConvertModelDependenceSetting::GetInstance()->GetConvertTbl(apiCode, 0, rows);
    if (!t) *rows = 0;
    return t;
}
}  // namespace

// CParam is a virtual base, so this class has to construct it itself. The table is looked up in
// the body and may be null; a write then gives SDKErr_INVALIDPARAM and a read
// SDKErr_NOTSUPPORTEDVALUE.
CCameraParamLiveImageManualExposure::CCameraParamLiveImageManualExposure(int apiCode, char** hCamera)
    : CParam(apiCode, hCamera, 0xD177, KPL_PTP_DATA_TYPE_INT16),
      CCameraParamLiveTable(apiCode, hCamera, 0xD177, KPL_PTP_DATA_TYPE_INT16, nullptr, 0) {
    // Both directions use the table of the write's code.
    m_pTable = ExposureTable(0x3313, &m_iRows);
}

SDKErr CCameraParamLiveImageManualExposure::SetFunc_BeforeSetParam() {
    if (SDKErr err = CheckCameraHandle()) return err;
    if (m_lApiValue < API_MIN || m_lApiValue > API_MAX) return SDKErr_INVALIDPARAM;
    return CCameraParamLiveTable::SetFunc_BeforeSetParam();
}

namespace kvview {
namespace {
constexpr PARAM_CONV kZoom[] = {{13, 5}, {14, 6}, {15, 9}, {16, 10}};
}
// Builds without the conversion pass every value unchanged.
long SDK_ConvertSetZoomParam(long api) {
    // With the conversion on, 13 goes out as 5, while 3, which has no row, goes out as 3.
    if (!kvsdk::model::LIVEVIEW_ZOOM_CONVERTED) return api;
    int32_t dev = 0;
    return ApiToDev(kZoom, 4, api, &dev) ? dev : api;
}
long SDK_ConvertGetZoomParam(long dev) {
    if (!kvsdk::model::LIVEVIEW_ZOOM_CONVERTED) return dev;
    long api = 0;
    return DevToApi(kZoom, 4, dev, &api) ? api : dev;
}
}  // namespace kvview
