#pragma once
// Live view: start and stop (frames travel through the image queue like captured images), and
// the camera's live-view display settings, some through fixed value tables.
#include <cstdint>

#include "view/Frame.h"

class CCommandOpenCapture : public CCommand {
public:
    using CCommand::CCommand;
    NsSDK::SDKErr InitiateOpenCapture(CPTPCommand& ptp);
    NsSDK::SDKErr TerminateOpenCapture(CPTPCommand& ptp);
};

class CCameraCommandOpenCapture : public CCommandOpenCapture {
public:
    static constexpr uint32_t LIVE_VIEW_INTERVAL = 30;
    static constexpr int API_START = 0x3301;
    static constexpr int API_STOP = 0x3302;
    using CCommandOpenCapture::CCommandOpenCapture;
    NsSDK::SDKErr CommandExec(CSDKAPI& instance, CPTPCommand& ptp) override;
    NsSDK::SDKErr ExecStartLiveView(CPTPCommand& ptp);
    NsSDK::SDKErr ExecStopLiveView(CPTPCommand& ptp);
    // Drops the live-view frames at the front of the queue, up to the first still image.
    void DesposeObjectHandles();
};

// A live-view setting through a fixed table {API value, camera value}; the plain writer.
class CCameraParamLiveTable : public CParamForSetFunc, public CParamForGetFunc {
public:
    CCameraParamLiveTable(int apiCode, char** hCamera, uint16_t propCode, KPL_PTP_DATA_TYPE type,
                          const PARAM_CONV* table, int rows)
        : CParam(apiCode, hCamera, propCode, type), m_pTable(table), m_iRows(rows) {}
    void SetApiParam(long value) { m_lApiValue = value; }
    void GetApiParam(long* pValue) { m_pApiValue = pValue; }
    NsSDK::SDKErr SetFunc_BeforeSetParam() override;
    SET_DEVICE_PROP_DATA SetFunc_SendValue() override;
    NsSDK::SDKErr GetFunc_BeforeGetParam() override;
    void* GetFunc_ReceiveValue() override { return m_pReceive; }
    uint32_t GetFunc_ReceiveSize() override { return 0; }
    int GetFunc_ReturnValue(NsSDK::SDKErr err) override;

protected:
    // The value found for a read; the default stores it in the caller's long.
    virtual void Deliver(long api) { *m_pApiValue = api; }
    virtual bool HasOutput() const { return m_pApiValue != nullptr; }
    const PARAM_CONV* m_pTable;
    int m_iRows;
    int64_t m_lApiValue = 0;
    int32_t m_iSend = 0;
    long* m_pApiValue = nullptr;
    int32_t m_iReceive = 0;
    int32_t* m_pReceive = nullptr;
};

class CCameraParamLiveViewColorMode : public CCameraParamLiveTable {
public:
    static const PARAM_CONV st_table[2];
    CCameraParamLiveViewColorMode(int apiCode, char** hCamera)
        : CParam(apiCode, hCamera, 0xD019, KPL_PTP_DATA_TYPE_UINT16),
          CCameraParamLiveTable(apiCode, hCamera, 0xD019, KPL_PTP_DATA_TYPE_UINT16, st_table, 2) {}
};

class CCameraParamLiveViewZoom : public CCameraParamLiveTable {
public:
    static const PARAM_CONV st_table[2];
    CCameraParamLiveViewZoom(int apiCode, char** hCamera)
        : CParam(apiCode, hCamera, 0xD01B, KPL_PTP_DATA_TYPE_UINT16),
          CCameraParamLiveTable(apiCode, hCamera, 0xD01B, KPL_PTP_DATA_TYPE_UINT16, st_table, 2) {}
};

class CCameraParamLiveImageWhiteBalance : public CCameraParamLiveTable {
public:
    static const PARAM_CONV tblWhiteBalance[7];
    CCameraParamLiveImageWhiteBalance(int apiCode, char** hCamera)
        : CParam(apiCode, hCamera, 0xD178, KPL_PTP_DATA_TYPE_UINT16),
          CCameraParamLiveTable(apiCode, hCamera, 0xD178, KPL_PTP_DATA_TYPE_UINT16, tblWhiteBalance, 7) {}
};

// Tuning: the caller's output is a 32-bit integer.
class CCameraParamLiveImageTuning : public CCameraParamLiveTable {
public:
    static const PARAM_CONV tblTuning[2];
    CCameraParamLiveImageTuning(int apiCode, char** hCamera)
        : CParam(apiCode, hCamera, 0xD17A, KPL_PTP_DATA_TYPE_UINT16),
          CCameraParamLiveTable(apiCode, hCamera, 0xD17A, KPL_PTP_DATA_TYPE_UINT16, tblTuning, 2) {}
    void GetApiParam(int* pTuning) { m_pTuning = pTuning; }

protected:
    void Deliver(long api) override { *m_pTuning = static_cast<int>(api); }
    bool HasOutput() const override { return m_pTuning != nullptr; }

private:
    int* m_pTuning = nullptr;
};

// Exposure through the model's table of its API code; 18 to 60 only.
class CCameraParamLiveImageManualExposure : public CCameraParamLiveTable {
public:
    static constexpr long API_MIN = 18;
    static constexpr long API_MAX = 60;
    CCameraParamLiveImageManualExposure(int apiCode, char** hCamera);
    NsSDK::SDKErr SetFunc_BeforeSetParam() override;
};

namespace kvview {
// The zoom exports' own conversion; values without a row pass unchanged.
long SDK_ConvertSetZoomParam(long api);
long SDK_ConvertGetZoomParam(long dev);
}  // namespace kvview
