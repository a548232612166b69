/*
 * Declares the converters and commands through which exposure settings travel between API callers
 * and the camera. A converter derives from set and get bases that share one CParam, takes its
 * input through SetApiParam or the caller's cells through GetApiParam, and overrides the hooks
 * that prepare, send and deliver a value. A command stores its arguments in the constructor, and
 * CheckParameter and CommandExec then work on them. The pointers passed in are kept as they are,
 * so the caller's cells must outlive the object. The static DevPropToApiParam functions need no
 * object and take the property list by reference, because they remove what they use.
 */
#pragma once
// Exposure settings: the converters of shutter speed, exposure bias, aperture and metering
// mode, and the commands of AE mode, ISO auto setting, photometry level and sensitivity fine
// tune. The converters also serve the changed-property hand-out and the shooting commands.
#include <cstdint>
#include <vector>

#include "sdkcommands/Commands.h"
#include "sdkcommands/Params.h"

namespace NsCamera {
// Codes of the form 0x5xxx are standard PTP device properties, while those from 0xD000 up lie in
// the range PTP leaves to vendors. They identify properties to the camera, so a changed number
// addresses a different property.
inline constexpr uint16_t Kpcsh_FNumber = 0x5007;
inline constexpr uint16_t Kpcsh_FocusMode = 0x500A;
inline constexpr uint16_t Kpcsh_ExposureMeteringMode = 0x500B;
inline constexpr uint16_t Kpcsh_ExposureTime = 0x500D;
inline constexpr uint16_t Kpcsh_ExposureProgramMode = 0x500E;
inline constexpr uint16_t Kpcsh_ExposureIndex = 0x500F;
inline constexpr uint16_t Kpcsh_ExposureBiasCompensation = 0x5010;
inline constexpr uint16_t Kpcsh_ISOAutoDefault = 0xD115;
inline constexpr uint16_t Kpcsh_ISOAutoMax = 0xD116;
inline constexpr uint16_t Kpcsh_ISOAutoMinShutter = 0xD117;
inline constexpr uint16_t Kpcsh_SensitivityGainApgc = 0xD21F;
inline constexpr uint16_t Kpcsh_SensitivityGainApgFine = 0xD220;
inline constexpr uint16_t Kpcsh_SensitivityFineTuneLo = 0xD222;
inline constexpr uint16_t Kpcsh_SensitivityFineTuneHi = 0xD223;
}  // namespace NsCamera

using PropDataList = std::vector<CCameraPropertyList::PropData>;

// ---------------------------------------------------------------- shutter speed

class CCameraParamExposureTime : public CCameraParamForSetFunc, public CParamForGetFunc {
public:
    // Stands in for the speed in both directions: sent when the extension bit is 1, and reported
    // as extension 1 when received. It equals 65520, so it needs the unsigned 32-bit data type
    // used below.
    static constexpr uint32_t BULB_VALUE = 0xFFF0;

    // CParam is a virtual base, so the most derived class has to construct it, here with the
    // property code and data type. A class derived from this one would have to name CParam in its
    // own constructor too.
    CCameraParamExposureTime(int apiCode, char** hCamera)
        : CParam(apiCode, hCamera, NsCamera::Kpcsh_ExposureTime, KPL_PTP_DATA_TYPE_UINT32) {}
    void SetApiParam(long shutterSpeed, long extensionBit) {
        m_lShutterSpeed = shutterSpeed;
        m_lExtensionBit = extensionBit;
    }
    void GetApiParam(long* pShutterSpeed, long* pExtensionBit) {
        m_pShutterSpeed = pShutterSpeed;
        m_pExtensionBit = pExtensionBit;
    }

    NsSDK::SDKErr SetFunc_BeforeSetParam() override;
    SET_DEVICE_PROP_DATA SetFunc_SendValue() override;
    NsSDK::SDKErr GetFunc_BeforeGetParam() override;
    void* GetFunc_ReceiveValue() override { return m_pReceive; }
    uint32_t GetFunc_ReceiveSize() override { return 0; }
    int GetFunc_ReturnValue(NsSDK::SDKErr err) override;
    // Hands the received value to the caller's cells (for reads run without an executor).
    void Deliver();

    static NsSDK::SDKErr DevPropToApiParam(char** hCamera, PropDataList& list, SDK_PROPERTY& out);
    // Both outputs are written for every code, so callers need not set them beforehand.
    static void GetApiShutterSpeed(int code, int& speed, int& extension);

private:
    long m_lShutterSpeed = 0;
    long m_lExtensionBit = 0;
    // Filled by SetFunc_BeforeSetParam and read by SetFunc_SendValue; until then it is 0.
    uint32_t m_uiSend = 0;
    long* m_pShutterSpeed = nullptr;
    long* m_pExtensionBit = nullptr;
    int32_t m_iReceive = 0;
    // Null until GetFunc_BeforeGetParam points it at m_iReceive. It refers into this very object,
    // so a copy made afterwards would still point at the original.
    int32_t* m_pReceive = nullptr;
};

// ---------------------------------------------------------------- exposure bias

class CCameraParamExposureBias : public CParamForSetFunc, public CParamForGetFunc {
public:
    // The limits are in thirds of a stop, so 90 means 30 stops and becomes 3000 on the camera's
    // side. DevToApi has its own literal bounds, which must be changed along with these.
    static constexpr long API_MIN = -90;
    static constexpr long API_MAX = 90;

    // Property code and data type can be replaced, which lets the same conversion of thirds serve
    // another property. GetFunc_ReturnValue narrows to 16 signed bits whatever type is given here.
    CCameraParamExposureBias(int apiCode, char** hCamera, uint16_t propCode = NsCamera::Kpcsh_ExposureBiasCompensation,
                             KPL_PTP_DATA_TYPE dataType = KPL_PTP_DATA_TYPE_INT16)
        : CParam(apiCode, hCamera, propCode, dataType) {}
    void SetApiParam(long exposureBias) { m_lApiValue = exposureBias; }
    void GetApiParam(long* pExposureBias) { m_pApiValue = pExposureBias; }

    NsSDK::SDKErr SetFunc_BeforeSetParam() override;
    SET_DEVICE_PROP_DATA SetFunc_SendValue() override;
    NsSDK::SDKErr GetFunc_BeforeGetParam() override;
    uint32_t GetFunc_ReceiveSize() override { return 0; }
    void* GetFunc_ReceiveValue() override { return m_pReceive; }
    int GetFunc_ReturnValue(NsSDK::SDKErr err) override;

    // Thirds of a stop to the camera's hundredths; false outside -90 to +90.
    static bool ApiToDev(long api, int32_t* dev);
    // Hundredths back to thirds; false for a value that is no whole third or beyond 3000.
    static bool DevToApi(int32_t dev, long* api);
    static NsSDK::SDKErr DevPropToApiParam(char** hCamera, PropDataList& list, SDK_PROPERTY& out);

private:
    long m_lApiValue = 0;
    // Holds the hundredths that ApiToDev produced; it is left unchanged when the API value is out
    // of range.
    int32_t m_iSend = 0;
    long* m_pApiValue = nullptr;
    int32_t m_iReceive = 0;
    int32_t* m_pReceive = nullptr;
};

// ---------------------------------------------------------------- aperture

class CCameraParamFNumber : public CCameraParamForSetFunc, public CParamForGetFunc, public CParamForGetCapsFunc {
public:
    // Sizes the receive buffer and is also the count announced for it, so the two cannot drift
    // apart. DeliverCaps limits the returned count to it as well.
    static constexpr uint32_t DEV_PROP_NUM = 100;
    static constexpr int API_GET_APERTURE_CAPS = 0x2041;

    CCameraParamFNumber(int apiCode, char** hCamera)
        : CParam(apiCode, hCamera, NsCamera::Kpcsh_FNumber, KPL_PTP_DATA_TYPE_UINT16) {}
    void SetApiParam(long irisValue) { m_lApiValue = irisValue; }
    void GetApiParam(long* pIrisValue) { m_pApiValue = pIrisValue; }
    // Both cells are required for a range read: GetCapsFunc_BeforeGetParam returns
    // SDKErr_INVALIDPARAM when either is null.
    void GetApiCapsParam(long* pValidIrisOpen, long* pValidIrisClose) {
        m_pOpen = pValidIrisOpen;
        m_pClose = pValidIrisClose;
    }

    // No range check is made here. The value goes out as given, and SetFunc_ReturnValue deals with
    // a refusal by the camera.
    NsSDK::SDKErr SetFunc_BeforeSetParam() override { return CheckCameraHandle(); }
    SET_DEVICE_PROP_DATA SetFunc_SendValue() override;
    int SetFunc_ReturnValue(NsSDK::SDKErr err) override;
    NsSDK::SDKErr GetFunc_BeforeGetParam() override;
    void* GetFunc_ReceiveValue() override { return m_pReceive; }
    uint32_t GetFunc_ReceiveSize() override { return 0; }
    int GetFunc_ReturnValue(NsSDK::SDKErr err) override;
    NsSDK::SDKErr GetCapsFunc_BeforeGetParam() override;
    void* GetCapsFunc_ReceiveBuffer() override { return m_aiReceive; }
    uint32_t* GetCapsFunc_ReceiveSize() override { return &m_uiCount; }
    int GetCapsFunc_ReturnValue(NsSDK::SDKErr err) override;

    // The range read run directly (the caller holds the instance lock): the read's error, or
    // 0 with the open and close values in the caller's cells.
    NsSDK::SDKErr ReadApertureCaps();

    static NsSDK::SDKErr DevPropToApiParam(char** hCamera, PropDataList& list, SDK_PROPERTY& out);
    static NsSDK::SDKErr DevPropToGetApertureCaps(char** hCamera, SDK_PROPERTY* entry);
    static void GetApiAperture(unsigned short code, int* out);

private:
    // Writes -1 to both cells first, so the caller finds either a full range or -1 twice. It does
    // not check the pointers.
    void DeliverCaps();

    long m_lApiValue = 0;
    long* m_pApiValue = nullptr;
    int32_t m_iReceive = 0;
    int32_t* m_pReceive = nullptr;
    long* m_pOpen = nullptr;
    long* m_pClose = nullptr;
    int32_t m_aiReceive[DEV_PROP_NUM] = {};
    // Goes out through GetCapsFunc_ReceiveSize as a pointer, so it carries the capacity in and the
    // number of values back.
    uint32_t m_uiCount = DEV_PROP_NUM;
};

// ---------------------------------------------------------------- metering mode

class CCameraParamExposureMeteringMode : public CCameraParamForSetInt, public CParamForGetInt {
public:
    // The object itself constructs the shared virtual CParam, and the two integer bases still get
    // their own arguments. Code and type must be the same in all three places. No hooks are
    // overridden, because the value needs no conversion.
    CCameraParamExposureMeteringMode(int apiCode, char** hCamera)
        : CParam(apiCode, hCamera, NsCamera::Kpcsh_ExposureMeteringMode, KPL_PTP_DATA_TYPE_UINT16),
          CCameraParamForSetInt(apiCode, hCamera, NsCamera::Kpcsh_ExposureMeteringMode, KPL_PTP_DATA_TYPE_UINT16),
          CParamForGetInt(apiCode, hCamera, NsCamera::Kpcsh_ExposureMeteringMode, KPL_PTP_DATA_TYPE_UINT16) {}
};

// ---------------------------------------------------------------- commands

class CCameraCommandExposureProgramMode : public CCommand {
public:
    static constexpr int API_SET = 0x2001;
    static constexpr int API_GET = 0x2002;

    // Takes the arguments of both directions; aeMode matters only for API_SET, the two pointers
    // only for API_GET.
    CCameraCommandExposureProgramMode(int apiCode, char** hCamera, long aeMode, long* pAeMode, long* pSecond)
        : CCommand(apiCode, hCamera), m_lAeMode(aeMode), m_pAeMode(pAeMode), m_pSecond(pSecond) {}
    NsSDK::SDKErr CheckParameter() override;
    NsSDK::SDKErr CommandExec(CSDKAPI& instance, CPTPCommand& ptp) override;
    NsSDK::SDKErr Exec_SetAEMode(CSDKAPI& instance);
    NsSDK::SDKErr Exec_GetAEMode(CSDKAPI& instance);
    static NsSDK::SDKErr DevPropToApiParam(char** hCamera, PropDataList& list, SDK_PROPERTY& out);

private:
    long m_lAeMode;
    long* m_pAeMode;
    long* m_pSecond;
};

// Filled in by the caller for a set and by the command for a get. The members have a fixed width
// because long differs between platforms.
struct QSDK_ISOAuto {
    int64_t defaultISO;
    int64_t maxISO;
    int64_t minShutterSpeed;
    uint8_t reserved;
};
// Three members of 8 bytes plus reserved make 3 * 8 + 1 = 25. sizeof would also count the padding
// at the end, which is left alone this way. Adding a member means changing this number.
inline constexpr size_t QSDK_ISOAUTO_CLEARED = 25;

class CCameraCommandISOAutoSetting : public CCommand {
public:
    static constexpr int API_SET = 0x2011;
    static constexpr int API_GET = 0x2012;

    CCameraCommandISOAutoSetting(int apiCode, char** hCamera, long nISOAuto, QSDK_ISOAuto* pISOAuto)
        : CCommand(apiCode, hCamera), m_lNum(nISOAuto), m_pISOAuto(pISOAuto) {}
    NsSDK::SDKErr CheckParameter() override;
    NsSDK::SDKErr CommandExec(CSDKAPI& instance, CPTPCommand& ptp) override;
    NsSDK::SDKErr Exec_SetISOAutoSetting(CSDKAPI& instance);
    NsSDK::SDKErr Exec_GetISOAutoSetting(CSDKAPI& instance);
    static NsSDK::SDKErr DevPropToApiParam(char** hCamera, PropDataList& list, SDK_PROPERTY& out);

private:
    // The number of structures behind m_pISOAuto; CheckParameter accepts only 1.
    long m_lNum;
    QSDK_ISOAuto* m_pISOAuto;
};

// The property to use depends on the metering mode, so the mode is an argument of a get as well as
// of a set. LevelProperty can return 0, which must be ruled out before the result is used as a
// property code.
class CCameraCommandPhotometryLevel : public CCommand {
public:
    static constexpr int API_SET = 0x2058;
    static constexpr int API_GET = 0x2059;

    CCameraCommandPhotometryLevel(int apiCode, char** hCamera, long meteringMode, long level, long* pLevel)
        : CCommand(apiCode, hCamera), m_lMeteringMode(meteringMode), m_lLevel(level), m_pLevel(pLevel) {}
    NsSDK::SDKErr CheckParameter() override;
    NsSDK::SDKErr CommandExec(CSDKAPI& instance, CPTPCommand& ptp) override;
    NsSDK::SDKErr Exec_SetPhotometryLevel();
    NsSDK::SDKErr Exec_GetPhotometryLevel();
    // The level property of a metering mode; 0 for a mode without one.
    static uint16_t LevelProperty(long meteringMode);
    static NsSDK::SDKErr DevPropToApiParam(char** hCamera, PropDataList& list, SDK_PROPERTY& out);
    // The value of the last entry of code; every entry of code is removed.
    static int32_t FindDevPropValue(PropDataList& list, uint16_t code);

private:
    long m_lMeteringMode;
    long m_lLevel;
    long* m_pLevel;
};

// Carries a pair of gains, as values in one direction and as the caller's cells in the other, with
// the API code telling the operations apart.
class CCameraCommandSensitivityFineTune : public CCommand {
public:
    static constexpr int API_SET = 0x2060;
    static constexpr int API_GET = 0x2061;
    static constexpr int API_CAP = 0x2062;

    CCameraCommandSensitivityFineTune(int apiCode, char** hCamera, long gainLo, long gainHi, long* pGainLo,
                                      long* pGainHi)
        : CCommand(apiCode, hCamera), m_lGainLo(gainLo), m_lGainHi(gainHi), m_pGainLo(pGainLo), m_pGainHi(pGainHi) {}
    NsSDK::SDKErr CheckParameter() override;
    NsSDK::SDKErr CommandExec(CSDKAPI& instance, CPTPCommand& ptp) override;
    NsSDK::SDKErr Exec_SetSensitivityFineTune();
    NsSDK::SDKErr Exec_GetSensitivityFineTune();
    static NsSDK::SDKErr DevPropToApiParam(char** hCamera, PropDataList& list, SDK_PROPERTY& out);
    static NsSDK::SDKErr GetDevicePropInt(char** hCamera, uint16_t code, KPL_PTP_DATA_TYPE type, long* value);

private:
    long m_lGainLo;
    long m_lGainHi;
    long* m_pGainLo;
    long* m_pGainHi;
};

// The four sensor gain corrections computed from one fine-tune value.
class CCameraCommandSetSensitivityFineTune : public CCommand {
public:
    // The same number as API_SET of CCameraCommandSensitivityFineTune, so the code alone does not
    // tell which of the two classes is meant.
    static constexpr int API_CODE = 0x2060;
    static constexpr long VALUE_MAX = 8192;
    static constexpr long GAIN_MIN = 1;
    static constexpr long GAIN_MAX = 4095;
    static constexpr int GAIN_COUNT = 4;
    // Four values of 4095 with their commas take 20 characters, far less than this.
    static constexpr int TEXT_SIZE = 256;

    CCameraCommandSetSensitivityFineTune(char** hCamera, long value);
    NsSDK::SDKErr CheckParameter() override;
    NsSDK::SDKErr CommandExec(CSDKAPI& instance, CPTPCommand& ptp) override;
    NsSDK::SDKErr Exec_SetSensitivityFineTune(CSDKAPI& instance);
    NsSDK::SDKErr GetSensitivityGainApgc(CSDKAPI& instance);
    // Takes no arguments, so it depends on what the object already holds: the gains have to be in
    // m_lGain before the fine values can be computed and sent.
    NsSDK::SDKErr CalcSensitivityGainApgFine();
    NsSDK::SDKErr SetSensitivityGainApgFine(CSDKAPI& instance);

    // fine_i from gain_i; SDKErr 4 for a gain outside 1 to 4095 (nothing written then).
    static NsSDK::SDKErr CalcFine(long value, const long gains[GAIN_COUNT], long fine[GAIN_COUNT]);
    // The "%d," text of four values.
    static void FormatGains(const long fine[GAIN_COUNT], char* out, size_t size);
    // The four comma-separated fields of a gain text; false when one is missing or empty.
    static bool ParseGains(const char* text, long gains[GAIN_COUNT]);

    // Both accessors return a pointer to GAIN_COUNT values inside the object, valid only as long
    // as it lives. The values start as zeros.
    const long* Gains() const { return m_lGain; }
    const long* Fine() const { return m_lFine; }

private:
    CParamForSetStr m_SetStr;
    CParamForGetStr m_GetStr;
    long m_lValue;
    long m_lGain[GAIN_COUNT] = {};
    long m_lFine[GAIN_COUNT] = {};
};
