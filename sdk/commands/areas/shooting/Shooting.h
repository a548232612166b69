/*
 * Declares the commands for autofocus, capture, both in one press, bulb start and stop, and the
 * white-balance measurement, plus the burst-interval parameter. CCommandShoot holds the event
 * waiter, and CCameraCommandShoot adds the capture function with the steps that act on it. The S1
 * and S2 branches inherit that state virtually, so a command joining them works on one capture
 * function and one waiter. Concrete commands override CheckParameter and CommandExec. Results go
 * out through pointers given to the constructor, so the caller's variables must live until the
 * command has run.
 */
#pragma once
// The shutter button as PTP traffic: each press writes a capture function to 0xD208 and sends
// InitiateCapture, then waits for the autofocus result or for the new image; bulb exposures,
// the white-balance measurement, and the burst and delay settings.
#include <atomic>
#include <cstdint>

#include "sdkcommands/Commands.h"
#include "sdkcommands/Params.h"
#include "shooting/Exposure.h"

class CToolWaitPTPEvent;

namespace NsCamera {
// Codes from 0x5000 are standard PTP device properties; those from 0xD000 lie in the vendor range
// and can mean something else on another maker's camera.
inline constexpr uint16_t Kpcsh_CaptureFunction = 0xD208;
inline constexpr uint16_t Kpcsh_AFStatus = 0xD209;
inline constexpr uint16_t Kpcsh_CustomWBResult = 0xD20A;
inline constexpr uint16_t Kpcsh_ReleasePriority = 0xD10B;
inline constexpr uint16_t Kpcsh_PTPError = 0xD21C;
inline constexpr uint16_t Kpcsh_DriveMode = 0xD201;
inline constexpr uint16_t Kpcsh_BufferCapacity = 0xD20E;
inline constexpr uint16_t Kpcsh_MediaRecord = 0xD20C;
inline constexpr uint16_t Kpcsh_ImageQuality = 0xD018;
inline constexpr uint16_t Kpcsh_WhiteBalance = 0x5005;
inline constexpr uint16_t Kpcsh_BurstNumber = 0x5018;
inline constexpr uint16_t Kpcsh_BurstInterval = 0x5019;
inline constexpr uint16_t Kpcsh_CaptureDelay = 0x5012;
inline constexpr uint16_t Kpcsh_ExposureDelay = 0xD102;
}  // namespace NsCamera

class CCommandShoot : public CCommand {
public:
    using CCommand::CCommand;
    ~CCommandShoot() override;

    // Takes the event code, which WaitPTPEvent does not, so it has to be called before the wait.
    NsSDK::SDKErr PrepareWaitPTPEvent(uint16_t code);
    NsSDK::SDKErr WaitPTPEvent(uint32_t timeoutMs);
    void CancelWaitPTPEvent();

protected:
    // The handle's slot this command's waiter goes in: the capture event's by default.
    virtual void StoreWaiter(CToolWaitPTPEvent* waiter);

    // Null while no waiter is held. The type is only forward-declared here, so code that deletes
    // through this pointer must include the full class.
    CToolWaitPTPEvent* m_pWaitPTPEvent = nullptr;
};

class CCameraCommandShoot : public CCommandShoot {
public:
    // Kept as int, so FUNCTION_AUTO_WB stays 32768; a signed 16-bit type would turn 0x8000 into
    // -32768. FUNCTION_S2_TO_S0 joins two others: 0x300 | 0x4 = 0x304.
    static constexpr int FUNCTION_S1 = 0x200;
    static constexpr int FUNCTION_CANCEL_S1 = 0x4;
    static constexpr int FUNCTION_S2 = 0x300;
    static constexpr int FUNCTION_S2_TO_S0 = 0x304;
    static constexpr int FUNCTION_BULB_START = 0x500;
    static constexpr int FUNCTION_BULB_STOP = 0xC;
    static constexpr int FUNCTION_1PUSH_AF = 0x600;
    static constexpr int FUNCTION_AUTO_WB = 0x8000;
    // Zero for the storage and format arguments of InitiateCapture leaves both choices to the
    // camera.
    static constexpr uint32_t SHOOT_STORAGE_ID = 0;
    static constexpr uint32_t OBJECT_FORMAT_CODE = 0;

    CCameraCommandShoot(int apiCode, char** hCamera, int captureFunction)
        : CCommandShoot(apiCode, hCamera), m_iCaptureFunction(captureFunction) {}

    bool IsBulbShooting() const;
    NsSDK::SDKErr IsBulbSpeed(bool* bulb);
    NsSDK::SDKErr SelectCaptureFunction(int code);
    NsSDK::SDKErr ShootingExec(uint32_t timeoutMs);
    NsSDK::SDKErr GetGeneralError(NsSDK::SDKErr err);
    NsSDK::SDKErr Exec_CancelS1();
    int CaptureFunction() const { return m_iCaptureFunction; }

protected:
    NsSDK::SDKErr ReadInt(uint16_t code, long* value);

    int m_iCaptureFunction;
};

// Without virtual inheritance here and in CCameraCommandShootS2, CCameraCommandShootS1S2 would
// carry two capture functions and two waiters, and a call such as ShootingExec would be ambiguous.
class CCameraCommandShootS1 : public virtual CCameraCommandShoot {
public:
    // In seconds, while AF_POLL_MS is in milliseconds; convert before combining them. 5 s are 5000
    // ms, or 25 intervals of 200 ms.
    static constexpr int AF_WAIT_SECONDS = 5;
    static constexpr unsigned long AF_POLL_MS = 200;

    CCameraCommandShootS1(int apiCode, char** hCamera, int captureFunction, long* pAfStatus)
        : CCameraCommandShoot(apiCode, hCamera, captureFunction), m_pAfStatus(pAfStatus) {}
    NsSDK::SDKErr CheckParameter() override;
    NsSDK::SDKErr CommandExec(CSDKAPI& instance, CPTPCommand& ptp) override;

    NsSDK::SDKErr Exec_ShootS1();
    NsSDK::SDKErr Exec_1PushAF();
    NsSDK::SDKErr CheckFocusStatus();
    NsSDK::SDKErr CheckAfStatus();
    NsSDK::SDKErr CheckMfStatus();

protected:
    // For the most derived classes, which build the virtual base themselves.
    explicit CCameraCommandShootS1(long* pAfStatus) : CCameraCommandShoot(0, nullptr, 0), m_pAfStatus(pAfStatus) {}
    NsSDK::SDKErr CheckParameterS1();

    long* m_pAfStatus;
};

class CCameraCommandShootS2 : public virtual CCameraCommandShoot {
public:
    static constexpr uint32_t S2_TIMEOUT = 35000;
    // Signed and 64 bits wide like st_userShootingTimeout, whose -1 must survive arithmetic and
    // comparison; stored in a uint32_t it would become 4294967295.
    static constexpr int64_t CAPTURE_WAIT_BASE = 45000;
    static constexpr uint32_t SHOOT_INTERVAL = 78;
    // The caller's shooting time-out in ms, -1 for none; one value for every camera.
    static std::atomic<int64_t> st_userShootingTimeout;

    CCameraCommandShootS2(int apiCode, char** hCamera, int captureFunction, long* pImageCnt)
        : CCameraCommandShoot(apiCode, hCamera, captureFunction), m_pImageCnt(pImageCnt) {}
    NsSDK::SDKErr CheckParameter() override;
    NsSDK::SDKErr CommandExec(CSDKAPI& instance, CPTPCommand& ptp) override;
    virtual uint32_t GetInitiateCaptureCmdTimeout();

    NsSDK::SDKErr Exec_ShootS2();

protected:
    // The 0 and nullptr never reach a derived object: C++ skips this base initialiser there and
    // uses the one in the most derived class.
    explicit CCameraCommandShootS2(long* pImageCnt) : CCameraCommandShoot(0, nullptr, 0), m_pImageCnt(pImageCnt) {}
    NsSDK::SDKErr CheckParameterS2();
    NsSDK::SDKErr ShootS2Steps();

    bool m_bBurstAware = false;
    bool m_bMediaAware = false;
    long* m_pImageCnt;
};

class CCameraCommandShootS1S2 : public CCameraCommandShootS1, public CCameraCommandShootS2 {
public:
    // Names CCameraCommandShoot first because the most derived class builds the virtual base; that
    // class has no default constructor, so leaving it out would not compile.
    CCameraCommandShootS1S2(int apiCode, char** hCamera, int captureFunction, long* pImageCnt, long* pAfStatus)
        : CCameraCommandShoot(apiCode, hCamera, captureFunction),
          CCameraCommandShootS1(pAfStatus),
          CCameraCommandShootS2(pImageCnt) {}
    // Both parents override this and CommandExec from the shared virtual base, so the class must
    // supply its own versions; without them neither parent's would be the final one and the class
    // would not compile.
    NsSDK::SDKErr CheckParameter() override;
    NsSDK::SDKErr CommandExec(CSDKAPI& instance, CPTPCommand& ptp) override;
};

class CCameraCommandStartBulb : public CCameraCommandShootS1S2 {
public:
    static constexpr int FUNCTION_BULB_WITH_S1 = 0x400;

    // The definition must itself pass the codes to CCameraCommandShoot, as the initialiser in
    // CCameraCommandShootS1S2 is skipped for this class.
    CCameraCommandStartBulb(int apiCode, char** hCamera, int captureFunction, long* pAfStatus);
    NsSDK::SDKErr CheckParameter() override;
    NsSDK::SDKErr CommandExec(CSDKAPI& instance, CPTPCommand& ptp) override;

private:
    // Has no default value, so the constructor must set it on each path.
    bool m_bS1First;
};

class CCameraCommandStopBulb : public CCameraCommandShootS2 {
public:
    // FUNCTION_BULB_STOP is passed twice, but the first initialiser sets the capture function;
    // what CCameraCommandShootS2 would forward to the shared base is ignored.
    CCameraCommandStopBulb(int apiCode, char** hCamera, long* pImageCnt)
        : CCameraCommandShoot(apiCode, hCamera, FUNCTION_BULB_STOP),
          CCameraCommandShootS2(apiCode, hCamera, FUNCTION_BULB_STOP, pImageCnt) {}
    NsSDK::SDKErr CheckParameter() override;
    NsSDK::SDKErr CommandExec(CSDKAPI& instance, CPTPCommand& ptp) override;
};

class CCameraCommandSetAutoWhiteBalance : public CCameraCommandShoot {
public:
    static constexpr int API_CODE = 0x2303;
    static constexpr uint32_t AUTO_SET_WB_TIMEOUT = 45000;
    static constexpr uint16_t EVENT_CODE = 0x4002;
    static constexpr long CUSTOM_WB_MIN = 0x8008;
    static constexpr long CUSTOM_WB_MAX = 0x800C;

    CCameraCommandSetAutoWhiteBalance(char** hCamera, long* pResult)
        : CCameraCommandShoot(API_CODE, hCamera, FUNCTION_AUTO_WB), m_pResult(pResult) {}
    // Releases a waiter still held, from its own slot.
    ~CCameraCommandSetAutoWhiteBalance() override { CancelWaitPTPEvent(); }
    NsSDK::SDKErr CheckParameter() override;
    NsSDK::SDKErr CommandExec(CSDKAPI& instance, CPTPCommand& ptp) override;
    NsSDK::SDKErr GetCWBStatus();

protected:
    // The reason the destructor above cancels for itself: once ~CCommandShoot runs, virtual calls
    // no longer reach this override, and StoreWaiter would address the capture event's slot.
    void StoreWaiter(CToolWaitPTPEvent* waiter) override;

private:
    long* m_pResult;
};

// Burst interval: API values 1 and 2 are the camera's 1000 and 500.
class CCameraParamBurstInterval : public CCameraParamForSetInt, public CParamForGetInt {
public:
    // Declared without a bound, so other sources cannot take its size; st_tableCount must be kept
    // equal to its number of rows.
    static const PARAM_CONV st_table[];
    static const int st_tableCount;

    // CParam is a virtual base built by the first initialiser. Keep property and type the same in
    // all three, so that get and set address one property.
    CCameraParamBurstInterval(int apiCode, char** hCamera)
        : CParam(apiCode, hCamera, NsCamera::Kpcsh_BurstInterval, KPL_PTP_DATA_TYPE_UINT16),
          CCameraParamForSetInt(apiCode, hCamera, NsCamera::Kpcsh_BurstInterval, KPL_PTP_DATA_TYPE_UINT16),
          CParamForGetInt(apiCode, hCamera, NsCamera::Kpcsh_BurstInterval, KPL_PTP_DATA_TYPE_UINT16) {}
    NsSDK::SDKErr SetFunc_BeforeSetParam() override;
    NsSDK::SDKErr GetFunc_BeforeGetParam() override;
    void GetFunc_AfterGetParam() override {}
    int GetFunc_ReturnValue(NsSDK::SDKErr err) override;
    // Static, so a property list can be converted without building a parameter object.
    static NsSDK::SDKErr DevPropToApiParam(char** hCamera, PropDataList& list, SDK_PROPERTY& out);
};
