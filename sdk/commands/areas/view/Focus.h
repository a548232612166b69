/*
 * Declares the parameter and command classes that carry focus area and focus limiter data,
 * together with the property codes they are built with and the structs the caller passes. A caller
 * constructs an object with an API code, hands it pointers through a SetParam- or GetParam-style
 * method, and then has it run; CheckParameter or the Before hooks test those pointers before they
 * are used. The objects keep the pointers without owning them, so the caller's memory has to last
 * until the run is over.
 */
#pragma once
// Focus settings beyond the plain properties: the focus area as text, the focus limiter's
// positions, indicator and range list.
#include <cstdint>

#include "qsdk/QSDK.h"
#include "view/Frame.h"

// Goes to the camera as the text "x,y,size"; for the movie focus area the three members are
// separate integer properties instead.
struct SDK_FocusArea {
    int64_t x;
    int64_t y;
    int64_t size;
};

// Two header cells followed by six value cells of 8 bytes, 64 bytes in total. SDK_CapFocusPos
// relies on this layout when it turns a byte count into a cell count: 64 / 8 - 2 = 6.
struct QSDK_FocusPosCap {
    int64_t size;
    int64_t version;
    int64_t values[6];
};
static_assert(sizeof(QSDK_FocusPosCap) == 64);

namespace kvview::prop {
inline constexpr uint16_t FocusPos = 0xD171;
inline constexpr uint16_t FocusLimiterPos = 0xD225;
inline constexpr uint16_t FocusLimiterIndicator = 0xD226;
inline constexpr uint16_t FocusLimiterRange = 0xD227;
// Indexed directly by the caller's selector, 0 to 4, so the range check must come before the
// lookup. FocusAreaByDir follows the same rule.
inline constexpr uint16_t AFModeByAngle[5] = {0x501C, 0xD02A, 0xD02B, 0xD02C, 0xD02D};
inline constexpr uint16_t FocusAreaByDir[5] = {0xD395, 0xD347, 0xD372, 0xD373, 0xD374};
// In the order x, y, size; the table of data types used with it must keep that order.
inline constexpr uint16_t MovieFocusArea[3] = {0xD22A, 0xD22B, 0xD22C};
}  // namespace kvview::prop

class CCameraParamAFArea : public CParamForSetFunc, public CParamForGetFunc {
public:
    static constexpr uint32_t TEXT_SIZE = 256;
    // CParam is a virtual base, so this most derived class has to initialize it itself; the values
    // passed by the classes in between would be ignored. The string data type applies to both
    // directions.
    CCameraParamAFArea(int apiCode, char** hCamera, uint16_t propCode)
        : CParam(apiCode, hCamera, propCode, KPL_PTP_DATA_TYPE_STR) {}
    void SetApiParam(const SDK_FocusArea* area) { m_pSetArea = area; }
    void GetApiParam(SDK_FocusArea* area) { m_pGetArea = area; }
    NsSDK::SDKErr SetFunc_BeforeSetParam() override;
    SET_DEVICE_PROP_DATA SetFunc_SendValue() override;
    // The focus area's reading answers the AF-mode write code, whatever code it was built with.
    virtual int GetFunc_ApiNumber() { return API_NUMBER; }
    NsSDK::SDKErr GetFunc_BeforeGetParam() override;
    void* GetFunc_ReceiveValue() override { return m_szText; }
    uint32_t GetFunc_ReceiveSize() override { return TEXT_SIZE; }
    int GetFunc_ReturnValue(NsSDK::SDKErr err) override;
    static void ClearAFArea(SDK_FocusArea* area);
    static constexpr int API_NUMBER = 0x2203;

private:
    const SDK_FocusArea* m_pSetArea = nullptr;
    SDK_FocusArea* m_pGetArea = nullptr;
    // Shared by both directions: it holds the formatted text for a write and receives the reply
    // for a read.
    char m_szText[TEXT_SIZE] = {};
};

// One class for three operations, chosen by API code: 0x226A sets, 0x226B reads the indicator, and
// 0x2243 lists the allowed pairs. Call the matching parameter method before running it.
class CCameraCommandFocusLimiter : public CCommand {
public:
    static constexpr int TEXT_SIZE = 256;
    CCameraCommandFocusLimiter(int apiCode, char** hCamera, uint16_t propCode);
    void SetParam(long pos, long mode) {
        m_lFocusLimiterPos = pos;
        m_lMode = mode;
    }
    void GetParam(_SDK_FOCUS_LIMITER_INDICATOR* indicator) { m_pIndicator = indicator; }
    void GetCapsParam(long* plPosNum, long* plModeNum, long* plFocusLimitterPos, long* plMode) {
        m_plPosNum = plPosNum;
        m_plModeNum = plModeNum;
        m_plFocusLimitterPos = plFocusLimitterPos;
        m_plMode = plMode;
    }
    NsSDK::SDKErr CheckParameter() override;
    NsSDK::SDKErr CommandExec(CSDKAPI& instance, CPTPCommand& ptp) override;
    NsSDK::SDKErr Exec_CapFocusLimiter();
    NsSDK::SDKErr Exec_SetFocusLimiter();
    NsSDK::SDKErr Exec_GetFocusLimiter();

private:
    CParamForSetStr m_SetStr;
    CParamForGetStr m_GetStr;
    CParamForGetCapsStr m_CapsStr;
    _SDK_FOCUS_LIMITER_INDICATOR* m_pIndicator = nullptr;
    int64_t m_lFocusLimiterPos = 0;
    int64_t m_lMode = 0;
    long* m_plFocusLimitterPos = nullptr;
    // Both counts work in two ways: array capacity on the way in, number of entries on the way
    // out.
    long* m_plPosNum = nullptr;
    long* m_plMode = nullptr;
    long* m_plModeNum = nullptr;
};

class CCameraCommandFocusLimiterRange : public CCommand {
public:
    static constexpr int BUFFER_SIZE = 1535;
    static constexpr uint32_t TRANSFER_TIMEOUT = 60000;
    CCameraCommandFocusLimiterRange(int apiCode, char** hCamera, long* plNum, _SDK_FOCUS_LIMITER* entries)
        : CCommand(apiCode, hCamera), m_plNum(plNum), m_pFocusLimiter(entries) {}
    NsSDK::SDKErr CheckParameter() override;
    NsSDK::SDKErr CommandExec(CSDKAPI& instance, CPTPCommand& ptp) override;
    NsSDK::SDKErr ExecGetFocusLimiterRange(CPTPCommand& ptp);

private:
    // Capacity on the way in when m_pFocusLimiter is given, and the entry count on the way out.
    // With a null m_pFocusLimiter the incoming value is ignored.
    long* m_plNum;
    _SDK_FOCUS_LIMITER* m_pFocusLimiter;
};

namespace kvview {
// A raw property read with GetDevicePropValue through the vendor-operation path: the bytes
// received (at most capacity).
NsSDK::SDKErr ReadRawProperty(CCommand& command, CPTPCommand& ptp, uint16_t code, std::vector<uint8_t>& data,
                              int capacity, uint32_t timeout);
NsSDK::SDKErr WriteRawProperty(CCommand& command, CPTPCommand& ptp, uint16_t code, std::vector<uint8_t>& data,
                               uint32_t timeout);
}  // namespace kvview
