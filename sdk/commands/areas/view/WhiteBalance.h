/*
 * Declares the classes that carry white balance and flash settings between API calls and device
 * properties. The work is split between command objects, which have a parameter check and an
 * execute step, and parameter objects, which supply hooks for sending and receiving a single
 * property value. Both are loaded first: the set-side calls store input values, while the get-side
 * calls store only the addresses where results should go. Those addresses start out null and must
 * stay valid until the operation has finished. Several classes also offer static converters that
 * work from a property list and need no object.
 */
#pragma once
// White balance and flash: the mode with its colour temperature, the red and blue shift of one
// mode, the custom area, the gain as text, and the flash converters and commands.
#include <cstdint>

#include "view/Frame.h"

// The fields are 64 bits wide whatever the platform's long is, so the layout does not follow the
// width of long as the long-based parameters elsewhere do.
struct SDK_CustomWBInfo {
    int64_t lX;
    int64_t lY;
    int64_t lSize;
    int64_t lMode;
};

namespace kvview::prop {
inline constexpr uint16_t WhiteBalance = 0x5005;
inline constexpr uint16_t RGBGain = 0x5006;
inline constexpr uint16_t FlashMode = 0x500C;
inline constexpr uint16_t WBTuneR = 0xD00B;
inline constexpr uint16_t WBTuneB = 0xD00C;
inline constexpr uint16_t ColorTemp = 0xD017;
inline constexpr uint16_t FlashShutterLimit = 0xD120;
inline constexpr uint16_t FlashRepeatPower = 0xD123;
inline constexpr uint16_t FlashRepeatCount = 0xD124;
inline constexpr uint16_t FlashRepeatInterval = 0xD125;
// First and last codes of an inclusive run: 0xD12C - 0xD126 + 1 = 7, the same length as the value
// and pointer arrays in the commander command. Widening the run means resizing those arrays too.
inline constexpr uint16_t FlashCommanderFirst = 0xD126;
inline constexpr uint16_t FlashCommanderLast = 0xD12C;
// Live view has its own codes for white balance and gain, apart from 0x5005 and 0x5006. The gain
// class takes its code as a constructor argument, so one class can serve either gain property.
inline constexpr uint16_t LiveViewWhiteBalance = 0xD178;
inline constexpr uint16_t LiveViewRGBGain = 0xD179;
inline constexpr uint16_t CustomWBArea = 0xD18B;
}  // namespace kvview::prop

class CCameraCommandWhiteBalanceMode : public CCommand {
public:
    // 0x8007 is 32775, above the signed 16-bit maximum of 32767. Narrowed to int16_t it would turn
    // into -32761 and no longer compare equal, so keep modes in a wider or unsigned type.
    static constexpr long COLOR_TEMP_MODE = 0x8007;
    CCameraCommandWhiteBalanceMode(int apiCode, char** hCamera) : CCommand(apiCode, hCamera) {}
    void SetParam(long wbMode, long colorTemp) {
        m_wbMode = wbMode;
        m_colorTemp = colorTemp;
    }
    // Nothing is read here. The two addresses are kept for later, so the caller's variables must
    // outlive the execution of the command.
    void GetParam(long* pWbMode, long* pColorTemp) {
        m_pWbMode = pWbMode;
        m_pColorTemp = pColorTemp;
    }
    NsSDK::SDKErr CheckParameter() override;
    NsSDK::SDKErr CommandExec(CSDKAPI& instance, CPTPCommand& ptp) override;
    NsSDK::SDKErr Exec_SetWhiteBalanceMode();
    NsSDK::SDKErr Exec_GetWhiteBalanceMode();
    // Being static, this has no access to the stored mode, temperature or output pointers; its
    // input is the handle and the list, and its result goes to out.
    static NsSDK::SDKErr DevPropToApiParam(char** hCamera, kvview::PropDataList& list, SDK_PROPERTY& out);
    static NsSDK::SDKErr GetDevicePropInt(char** hCamera, uint16_t code, long* value);

private:
    int64_t m_wbMode = 0;
    int64_t m_colorTemp = 0;
    long* m_pWbMode = nullptr;
    long* m_pColorTemp = nullptr;
};

class CCameraCommandWhiteBalanceTune : public CCommand {
public:
    // The mode is fixed at construction because the shift belongs to one mode; m_wbMode has no
    // default, and changing mode means building another command.
    CCameraCommandWhiteBalanceTune(int apiCode, char** hCamera, long wbMode) : CCommand(apiCode, hCamera), m_wbMode(wbMode) {}
    void SetParam(long tune1, long tune2) {
        m_tune1 = tune1;
        m_tune2 = tune2;
    }
    void GetParam(long* pTune1, long* pTune2) {
        m_pTune1 = pTune1;
        m_pTune2 = pTune2;
    }
    // The order is both minimums and then both maximums, not a minimum and maximum per colour. All
    // four are long*, so swapped arguments compile without complaint and put limits in the wrong
    // variables.
    void GetCapsParam(long* rMin, long* bMin, long* rMax, long* bMax) {
        m_plTuneR_Min = rMin;
        m_plTuneB_Min = bMin;
        m_plTuneR_Max = rMax;
        m_plTuneB_Max = bMax;
    }
    NsSDK::SDKErr CheckParameter() override;
    NsSDK::SDKErr CommandExec(CSDKAPI& instance, CPTPCommand& ptp) override;
    NsSDK::SDKErr Exec_SetWhiteBalanceTune();
    NsSDK::SDKErr Exec_GetWhiteBalanceTune();
    NsSDK::SDKErr Exec_CapWhiteBalanceTune();
    static NsSDK::SDKErr DevPropToApiParam(char** hCamera, kvview::PropDataList& list, SDK_PROPERTY& out);
    // Red and blue each have a presence flag beside the value, so a shift of 0 can be told apart
    // from a property that is not in the list.
    static void FindDevPropValue(kvview::PropDataList& list, bool* haveR, int32_t* r, bool* haveB, int32_t* b);

private:
    int64_t m_wbMode;
    int64_t m_tune1 = 0, m_tune2 = 0;
    long* m_pTune1 = nullptr;
    long* m_pTune2 = nullptr;
    long* m_plTuneR_Min = nullptr;
    long* m_plTuneB_Min = nullptr;
    long* m_plTuneR_Max = nullptr;
    long* m_plTuneB_Max = nullptr;
};

class CCameraCommandCustomWBArea : public CCommand {
public:
    static constexpr int TEXT_SIZE = 256;
    CCameraCommandCustomWBArea(int apiCode, char** hCamera, long wbMode, SDK_CustomWBInfo* info);
    NsSDK::SDKErr CheckParameter() override;
    NsSDK::SDKErr CommandExec(CSDKAPI& instance, CPTPCommand& ptp) override;
    NsSDK::SDKErr Exec_SetCustomWBArea();
    NsSDK::SDKErr Exec_GetCustomWBArea();

private:
    NsSDK::SDKErr CheckCurrentMode();
    int64_t m_lWBMode;
    // A raw pointer to the struct rather than a copy, so whatever it points to must stay alive
    // while the command uses it.
    SDK_CustomWBInfo* m_pCustomInfo;
    CParamForSetStr m_SetStr;
    CParamForGetStr m_GetStr;
};

// The gain as the text red:green:blue, green fixed.
class CCameraParamRGBGain : public CParamForSetFunc, public CParamForGetFunc {
public:
    static constexpr int FIXED_GREEN_GAIN = 80;
    static constexpr long GAIN_MIN = 80;
    static constexpr long GAIN_MAX = 1023;
    // The size reported for receiving, not the size of m_szText. The buffer holds 2048 bytes, so
    // text kept within the reported 256 fits with room to spare.
    static constexpr unsigned TEXT_SIZE = 256;
    CCameraParamRGBGain(int apiCode, char** hCamera, uint16_t propCode)
        : CParam(apiCode, hCamera, propCode, KPL_PTP_DATA_TYPE_STR) {}
    void SetApiParam(long rGain, long bGain) {
        m_rGain = rGain;
        m_bGain = bGain;
    }
    // Stores the two destinations only; the received text has to be split into red and blue before
    // they can be filled.
    void GetApiParam(long* pRGain, long* pBGain) {
        m_pRGain = pRGain;
        m_pBGain = pBGain;
    }
    NsSDK::SDKErr SetFunc_BeforeSetParam() override;
    SET_DEVICE_PROP_DATA SetFunc_SendValue() override;
    // The gain's own API number, whatever code the object was built with (the live-view
    // gain exports use it too).
    virtual int SetFunc_ApiNumber() { return API_NUMBER; }
    virtual int GetFunc_ApiNumber() { return API_NUMBER; }
    NsSDK::SDKErr GetFunc_BeforeGetParam() override;
    // Hands out the object's own buffer, so the parameter object must live until the receive is
    // complete.
    void* GetFunc_ReceiveValue() override { return m_szText; }
    uint32_t GetFunc_ReceiveSize() override { return TEXT_SIZE; }
    int GetFunc_ReturnValue(NsSDK::SDKErr err) override;
    static constexpr int API_NUMBER = 0x2351;

private:
    int64_t m_rGain = 0, m_bGain = 0;
    long* m_pRGain = nullptr;
    long* m_pBGain = nullptr;
    char m_szText[2048] = {};
    uint32_t m_uiLength = 0;
};

// One integer property mapped through a fixed table of rows.
class CCameraParamTable : public CCameraParamForSetFunc, public CParamForGetFunc {
public:
    // The table is a bare pointer without a length, so rows must match its real size; too large a
    // count would let a lookup run past the end. The table is not copied and must outlive the
    // object.
    CCameraParamTable(int apiCode, char** hCamera, uint16_t propCode, const PARAM_CONV* table, int rows)
        : CParam(apiCode, hCamera, propCode, KPL_PTP_DATA_TYPE_UINT16), m_pTable(table), m_iRows(rows) {}
    void SetApiParam(long value) { m_lApiValue = value; }
    void GetApiParam(long* pValue) { m_pApiValue = pValue; }
    NsSDK::SDKErr SetFunc_BeforeSetParam() override;
    SET_DEVICE_PROP_DATA SetFunc_SendValue() override;
    NsSDK::SDKErr GetFunc_BeforeGetParam() override;
    // Returns the pointer member, not the address of m_iReceive, so the result is null until
    // m_pReceive has been set. The reported size is 0, unlike the gain class, which offers a fixed
    // buffer and its length.
    void* GetFunc_ReceiveValue() override { return m_pReceive; }
    uint32_t GetFunc_ReceiveSize() override { return 0; }
    int GetFunc_ReturnValue(NsSDK::SDKErr err) override;
    // Reads 0 until a value has been stored, so 0 alone does not prove that the device answered.
    int32_t Received() const { return m_iReceive; }

protected:
    const PARAM_CONV* m_pTable;
    int m_iRows;
    int64_t m_lApiValue = 0;
    int32_t m_iSend = 0;
    long* m_pApiValue = nullptr;
    int32_t m_iReceive = 0;
    int32_t* m_pReceive = nullptr;
};

class CCameraParamFlashMode : public CCameraParamTable {
public:
    static const PARAM_CONV st_table[2];
    // CParam is a virtual base, so the most derived class constructs it and the CParam initializer
    // inside CCameraParamTable is skipped for this object. The property code given here directly
    // is therefore the one that counts; keep both mentions the same. The literal 2 must follow the
    // declared size of st_table.
    CCameraParamFlashMode(int apiCode, char** hCamera)
        : CParam(apiCode, hCamera, kvview::prop::FlashMode, KPL_PTP_DATA_TYPE_UINT16),
          CCameraParamTable(apiCode, hCamera, kvview::prop::FlashMode, st_table, 2) {}
    static NsSDK::SDKErr DevPropToApiParam(char** hCamera, kvview::PropDataList& list, SDK_PROPERTY& out);
};

class CCameraParamFlashRepeatVolume : public CCameraParamTable {
public:
    static const PARAM_CONV st_table[6];
    // As with the other table classes, the code passed straight to CParam takes effect, and the 6
    // has to change together with the array bound.
    CCameraParamFlashRepeatVolume(int apiCode, char** hCamera)
        : CParam(apiCode, hCamera, kvview::prop::FlashRepeatPower, KPL_PTP_DATA_TYPE_UINT16),
          CCameraParamTable(apiCode, hCamera, kvview::prop::FlashRepeatPower, st_table, 6) {}
    static NsSDK::SDKErr GetApiValueFromDevValue(long dev, long* api);
};

class CCameraParamFlashShutterLimit : public CCameraParamTable {
public:
    static const PARAM_CONV st_table[12];
    // The row count 12 repeats the array bound by hand; adding a row means changing both, or the
    // new row stays out of reach.
    CCameraParamFlashShutterLimit(int apiCode, char** hCamera)
        : CParam(apiCode, hCamera, kvview::prop::FlashShutterLimit, KPL_PTP_DATA_TYPE_UINT16),
          CCameraParamTable(apiCode, hCamera, kvview::prop::FlashShutterLimit, st_table, 12) {}
    static NsSDK::SDKErr DevPropToApiParam(char** hCamera, kvview::PropDataList& list, SDK_PROPERTY& out);
};

// Light tune by the exposure-step setting (thirds, halves or whole steps).
class CCameraParamLightTune : public CParamForSetFunc, public CParamForGetFunc {
public:
    static constexpr uint16_t PROP_LIGHT_TUNE = 0xD200;
    static constexpr uint16_t PROP_EXPOSURE_STEP = 0xD119;
    // The row counts fit a span of four whole steps with both ends included: 4 * 3 + 1 = 13 for
    // thirds, 4 * 2 + 1 = 9 for halves and 4 * 1 + 1 = 5 for whole steps.
    static const PARAM_CONV STEP_1_3_TABLE[13];
    static const PARAM_CONV STEP_1_2_TABLE[9];
    static const PARAM_CONV STEP_1_TABLE[5];
    // The property is declared as signed 16-bit, unlike the unsigned flash tables, so negative
    // values can be represented.
    CCameraParamLightTune(int apiCode, char** hCamera)
        : CParam(apiCode, hCamera, PROP_LIGHT_TUNE, KPL_PTP_DATA_TYPE_INT16) {}
    void SetApiParam(long value) { m_lApiValue = value; }
    void GetApiParam(long* pValue) { m_pApiValue = pValue; }
    NsSDK::SDKErr SetFunc_BeforeSetParam() override;
    SET_DEVICE_PROP_DATA SetFunc_SendValue() override;
    NsSDK::SDKErr GetFunc_BeforeGetParam() override;
    void* GetFunc_ReceiveValue() override { return m_pReceive; }
    uint32_t GetFunc_ReceiveSize() override { return 0; }
    int GetFunc_ReturnValue(NsSDK::SDKErr err) override;
    // The table of the camera's exposure step, or null for a step without one.
    static const PARAM_CONV* StepTable(long step, int* rows);

private:
    int64_t m_lApiValue = 0;
    int32_t m_iSend = 0;
    long* m_pApiValue = nullptr;
    int32_t m_iReceive = 0;
    int32_t* m_pReceive = nullptr;
};

class CCameraCommandFlashRepeatingMode : public CCommand {
public:
    using CCommand::CCommand;
    void SetParam(long power, long count, long interval) {
        m_power = power;
        m_repeatCount = count;
        m_repeatInterval = interval;
    }
    // Keeps three separate destinations in the same order as SetParam takes its values: power,
    // count, interval.
    void GetParam(long* pPower, long* pCount, long* pInterval) {
        m_pPower = pPower;
        m_pRepeatCount = pCount;
        m_pRepeatInterval = pInterval;
    }
    NsSDK::SDKErr CheckParameter() override;
    NsSDK::SDKErr CommandExec(CSDKAPI& instance, CPTPCommand& ptp) override;
    NsSDK::SDKErr Exec_SetFlashRepeatingMode();
    NsSDK::SDKErr Exec_GetFlashRepeatingMode();
    static NsSDK::SDKErr DevPropToApiParam(char** hCamera, kvview::PropDataList& list, SDK_PROPERTY& out);

private:
    int64_t m_power = 0, m_repeatCount = 0, m_repeatInterval = 0;
    long* m_pPower = nullptr;
    long* m_pRepeatCount = nullptr;
    long* m_pRepeatInterval = nullptr;
};

class CCameraCommandFlashCommanderMode : public CCommand {
public:
    static const PARAM_CONV COMMANDER_TABLE[4];
    static const PARAM_CONV VOLUME_TABLE[19];
    static const PARAM_CONV MANUAL_TABLE[8];
    static constexpr long MODE_OFF = 13;
    using CCommand::CCommand;
    // Taking a reference to an array of exactly seven makes the compiler reject any other length,
    // so the loop cannot read past the caller's data. The values are copied, and the array may go
    // away afterwards.
    void SetParam(const long (&values)[7]) {
        for (int i = 0; i < 7; ++i) m_in[i] = values[i];
    }
    // Copies the seven pointers, not what they point to: the array itself may be temporary, but
    // the variables behind it must last until the results are written.
    void GetParam(long* const (&outs)[7]) {
        for (int i = 0; i < 7; ++i) m_out[i] = outs[i];
    }
    NsSDK::SDKErr CheckParameter() override;
    NsSDK::SDKErr CommandExec(CSDKAPI& instance, CPTPCommand& ptp) override;
    NsSDK::SDKErr Exec_SetFlashCommanderMode();
    NsSDK::SDKErr Exec_GetFlashCommanderMode();
    static NsSDK::SDKErr DevPropToApiParam(char** hCamera, kvview::PropDataList& list, SDK_PROPERTY& out);
    static NsSDK::SDKErr GetDevicePropInt(char** hCamera, uint16_t code, long* value);
    // The value table of a group's mode; null for the mode without a value.
    static const PARAM_CONV* ValueTable(long mode, int* rows);

private:
    int64_t m_in[7] = {};
    long* m_out[7] = {};
};
