/*
 * Works the camera's release remotely: half press, full press, both in one call, bulb exposures, a
 * white-balance measurement and a few shooting settings. The release commands share one scheme:
 * they write a capture function to the camera, then send PTP InitiateCapture to have it carried
 * out. Where the end matters, a waiter is put into the handle's data before the capture and
 * signalled by the polling thread; the command blocks on it and frees it. The handle's m_bBulb
 * flag links the commands: a started bulb sets it, the ordinary releases then refuse, and the stop
 * command requires it.
 */
#include "shooting/Shooting.h"

#include <algorithm>
#include <ctime>
#include <limits>

#include "sdkframe/DebugLog.h"
#include "sdkframe/HandleData.h"
#include "sdkframe/ModelConfig.h"
#include "sdkframe/PlatformDependent.h"
#include "sdkframe/SDKAPI.h"
#include "shooting/ExportFrame.h"

using namespace NsSDK;

namespace {
bool IsLost(SDKErr e) { return e == SDKErr_COMMUNICATION || e == SDKErr_TIMEOUT; }
constexpr uint16_t CAPTURE_EVENT = 0xC006;
}  // namespace

// ---------------------------------------------------------------- event waiter

CCommandShoot::~CCommandShoot() { CancelWaitPTPEvent(); }

void CCommandShoot::StoreWaiter(CToolWaitPTPEvent* waiter) {
    if (CHandleData* hd = GetHandleData()) hd->SetCaptureWaiter(waiter);
}

// Must run before the capture is sent: an event that came before the waiter stood in its slot
// would be lost. m_pWaitPTPEvent is set only when all steps have worked, so the failing exits
// after the creation delete the waiter themselves. A second call without a wait or cancel between
// gives SDKErr_SEQUENCE, as a command owns one waiter at a time.
SDKErr CCommandShoot::PrepareWaitPTPEvent(uint16_t code) {
    if (!m_pPlatformDependent) return SDKErr_SEQUENCE;
    if (m_pWaitPTPEvent) return SDKErr_SEQUENCE;
    CToolWaitPTPEvent* waiter = m_pPlatformDependent->CreateToolWaitPTPEvent();
    if (!waiter) return SDKErr_NOMEMORY;
    if (!waiter->PrepareWaitPTPEvent(code)) {
        delete waiter;
        return SDKErr_NOTSUPPORTEDVALUE;
    }
    // StoreWaiter does nothing without handle data, and a waiter that is in no slot could not be
    // signalled; so this is caught before the command starts to wait.
    if (!GetHandleData()) {
        delete waiter;
        return SDKErr_INVALIDHANDLE;
    }
    m_pWaitPTPEvent = waiter;
    StoreWaiter(waiter);
    return 0;
}

SDKErr CCommandShoot::WaitPTPEvent(uint32_t timeoutMs) {
    if (!m_pPlatformDependent || !m_pWaitPTPEvent) return SDKErr_SEQUENCE;
    const int result = m_pWaitPTPEvent->WaitPTPEvent(timeoutMs);
    // Whatever the outcome, the waiter is used up: a further wait needs a new PrepareWaitPTPEvent.
    // The result has to be taken first, because this frees the waiter.
    CancelWaitPTPEvent();
    if (result == 2) return SDKErr_TIMEOUT;
    if (result == 1) return SDKErr_NOTSUPPORTEDVALUE;
    return result == 0 ? 0 : SDKErr_NOTSUPPORTEDVALUE;
}

void CCommandShoot::CancelWaitPTPEvent() {
    // A second call does nothing, so error paths may cancel without knowing whether a wait already
    // did.
    if (!m_pWaitPTPEvent) return;
    // The slot is emptied under the handle's waiter lock first, so the polling thread, which
    // signals only through that slot and under that lock, never reaches a freed waiter.
    StoreWaiter(nullptr);
    delete m_pWaitPTPEvent;
    m_pWaitPTPEvent = nullptr;
}

// ---------------------------------------------------------------- shared steps

SDKErr CCameraCommandShoot::ReadInt(uint16_t code, long* value) {
    return GetDevicePropInt(code, KPL_PTP_DATA_TYPE_UINT16, value);
}

bool CCameraCommandShoot::IsBulbShooting() const {
    CCameraHandleData* hd = CCameraHandleData::GetCameraHandleData(m_hCamera);
    return hd && hd->m_bBulb.load();
}

SDKErr CCameraCommandShoot::IsBulbSpeed(bool* bulb) {
    *bulb = false;
    long speed = 0, extension = 0;
    CCameraParamExposureTime param(0x2004, m_hCamera);
    param.GetApiParam(&speed, &extension);
    if (SDKErr err = param.InitializeCommonAPI(nullptr)) return err;
    if (SDKErr err = param.GetParamFunc()) return err;
    // The speed arrives as a pair, and a second number other than 0 marks bulb. Both start at 0
    // and are filled through the pointers given to GetApiParam, so they are judged only after
    // Deliver.
    param.Deliver();
    *bulb = extension != 0;
    return 0;
}

// Only chooses what the next InitiateCapture will do; that command itself, sent by ShootingExec,
// does not name a function. The callers therefore pair the two, in this order.
SDKErr CCameraCommandShoot::SelectCaptureFunction(int code) {
    CParamForSetInt param(GetApiNumber(), m_hCamera, NsCamera::Kpcsh_CaptureFunction, KPL_PTP_DATA_TYPE_UINT16);
    param.SetApiParam(code);
    if (SDKErr err = param.InitializeCommonAPI(nullptr)) return err;
    return param.SetParamFunc();
}

SDKErr CCameraCommandShoot::ShootingExec(uint32_t timeoutMs) {
    CSDKAPI* instance = CSDKAPI::GetInstance(m_hCamera, true);
    if (!instance) return GetGeneralError(SDKErr_NOTSUPPORTEDVALUE);
    SDKErr err = instance->PTPCommand().InitiateCapture(GetSessionHandle(), SHOOT_STORAGE_ID, OBJECT_FORMAT_CODE,
                                                        nullptr, timeoutMs);
    if (err) return GetGeneralError(err);
    // What the camera did is learnt by a poll: the next one runs now, not after the wait.
    if (CCameraHandleData* hd = CCameraHandleData::GetCameraHandleData(m_hCamera)) hd->PropList().PollNow();
    return 0;
}

// Turns a failed capture into a cause. Bit 0x8, which ShootS2Steps adds during a bulb exposure, is
// a sequence error when no bulb runs. A connection error is returned unchanged, since the camera
// cannot be asked over that connection. Only then is the camera's own error status read and
// mapped; if that read fails, the original error stands. Status 2 gives 10, status 3 gives 19,
// status 6 keeps err, and 0 or 12, having no case, give SDKErr_NOTSUPPORTEDVALUE.
SDKErr CCameraCommandShoot::GetGeneralError(SDKErr err) {
    CCameraHandleData* hd = CCameraHandleData::GetCameraHandleData(m_hCamera);
    if (!hd) return SDKErr_INVALIDHANDLE;
    if ((m_iCaptureFunction & 0x8) && !hd->m_bBulb.load()) return SDKErr_SEQUENCE;
    if (err == SDKErr_COMMUNICATION || err == SDKErr_TIMEOUT || err == SDKErr_DISCONNECTED) return err;
    long status = 0;
    CParamForGetInt param(GetApiNumber(), m_hCamera, NsCamera::Kpcsh_PTPError, KPL_PTP_DATA_TYPE_UINT16);
    param.GetApiParam(&status);
    if (param.InitializeCommonAPI(nullptr) || param.GetParamFunc()) return err;
    switch (status) {
    case 1:
    case 2:
    case 11: return 10;
    case 3: return 19;
    case 4: return 20;
    case 5: return SDKErr_CAPTURE_STATUS5;
    case 6: return err;
    case 7:
    case 8:
    case 9:
    case 10: return SDKErr_CAPTURE_STATUS7;
    default: return SDKErr_NOTSUPPORTEDVALUE;
    }
}

SDKErr CCameraCommandShoot::Exec_CancelS1() {
    if (SDKErr err = SelectCaptureFunction(FUNCTION_CANCEL_S1)) return err;
    return ShootingExec(static_cast<uint32_t>(GetCmdTimeout()));
}

// ---------------------------------------------------------------- half press

SDKErr CCameraCommandShootS1::CheckParameterS1() {
    if (SDKErr err = CCommand::CheckParameter()) return err;
    // Functions with bit 0x4 report no focus, so they need no pointer. For the others the result
    // starts at 2 and stays there until CheckAfStatus writes 1 or 0.
    if (m_iCaptureFunction & 0x4) return 0;
    if (!m_pAfStatus) return SDKErr_NULLPOINTER;
    *m_pAfStatus = 2;
    return 0;
}

SDKErr CCameraCommandShootS1::CheckParameter() { return CheckParameterS1(); }

SDKErr CCameraCommandShootS1::CommandExec(CSDKAPI&, CPTPCommand&) {
    if (IsBulbShooting()) return SDKErr_SEQUENCE;
    const int f = m_iCaptureFunction;
    if ((f & 0xFFF0) == FUNCTION_S1) return Exec_ShootS1();
    if ((f & 0xF) == FUNCTION_CANCEL_S1) return Exec_CancelS1();
    if ((f & 0xFFF0) == FUNCTION_1PUSH_AF) return Exec_1PushAF();
    return SDKErr_INTERNAL;
}

SDKErr CCameraCommandShootS1::Exec_ShootS1() {
    if (SDKErr err = SelectCaptureFunction(FUNCTION_S1)) return err;
    if (SDKErr err = ShootingExec(static_cast<uint32_t>(GetCmdTimeout()))) return err;
    return CheckFocusStatus();
}

SDKErr CCameraCommandShootS1::Exec_1PushAF() {
    if (SDKErr err = SelectCaptureFunction(FUNCTION_1PUSH_AF)) return err;
    if (SDKErr err = ShootingExec(static_cast<uint32_t>(GetCmdTimeout()))) return err;
    return CheckFocusStatus();
}

SDKErr CCameraCommandShootS1::CheckFocusStatus() {
    long focusMode = 0;
    if (SDKErr err = ReadInt(NsCamera::Kpcsh_FocusMode, &focusMode)) return err;
    long open = -1, close = -1;
    CCameraParamFNumber caps(CCameraParamFNumber::API_GET_APERTURE_CAPS, m_hCamera);
    caps.GetApiCapsParam(&open, &close);
    if (SDKErr err = caps.InitializeCommonAPI(nullptr)) return err;
    if (SDKErr err = caps.ReadApertureCaps()) return err;
    return CheckAfStatus();
}

// Polls the focus status until it settles. Status 2 gives 1 in *m_pAfStatus and status 3 gives 0,
// and both return success, so the caller must look at the value to tell focus from no focus. Other
// statuses mean another round after AF_POLL_MS.
SDKErr CCameraCommandShootS1::CheckAfStatus() {
    if (!m_pPlatformDependent || !m_pAfStatus) return SDKErr_SEQUENCE;
    const std::time_t start = std::time(nullptr);
    for (;;) {
        long status = 0;
        if (SDKErr err = ReadInt(NsCamera::Kpcsh_AFStatus, &status)) return err;
        if (status == 2) {
            *m_pAfStatus = 1;
            return 0;
        }
        if (status == 3) {
            *m_pAfStatus = 0;
            return 0;
        }
        // Counted in whole seconds and compared with >, so with a limit of 5 the loop would end
        // when the difference reaches 6. The 11 is no final verdict: the one-call release and the
        // bulb start go on after it.
        if (std::time(nullptr) - start > AF_WAIT_SECONDS) {
            *m_pAfStatus = 0;
            return 11;
        }
        m_pPlatformDependent->GetToolUtility()->Wait(AF_POLL_MS);
    }
}

SDKErr CCameraCommandShootS1::CheckMfStatus() {
    if (!m_pAfStatus) return SDKErr_NULLPOINTER;
    long status = 0;
    if (SDKErr err = ReadInt(NsCamera::Kpcsh_AFStatus, &status)) return err;
    *m_pAfStatus = status == 2 ? 1 : 0;
    return 0;
}

// ---------------------------------------------------------------- full press

std::atomic<int64_t> CCameraCommandShootS2::st_userShootingTimeout{-1};

SDKErr CCameraCommandShootS2::CheckParameterS2() {
    if (SDKErr err = CCommand::CheckParameter()) return err;
    return m_pImageCnt ? 0 : SDKErr_NULLPOINTER;
}

SDKErr CCameraCommandShootS2::CheckParameter() { return CheckParameterS2(); }

SDKErr CCameraCommandShootS2::CommandExec(CSDKAPI&, CPTPCommand&) {
    if (IsBulbShooting()) return SDKErr_SEQUENCE;
    bool bulb = false;
    // With the shutter set to bulb, an exposure must go through the start and stop commands, so a
    // plain release is refused.
    if (SDKErr err = IsBulbSpeed(&bulb)) return err;
    if (bulb) return SDKErr_SEQUENCE;
    return Exec_ShootS2();
}

// Works out how long to wait for the capture event, not for the InitiateCapture command itself. A
// user limit goes first. Otherwise the time is (CAPTURE_WAIT_BASE + media) * burst: with both
// allowances switched on, record 1, quality 1 and a burst of 3, that is three times the base plus
// 120000. A property that cannot be read gives the ordinary command timeout instead of failing the
// release.
uint32_t CCameraCommandShootS2::GetInitiateCaptureCmdTimeout() {
    const int64_t user = st_userShootingTimeout.load();
    // The cap is one below the 32-bit maximum, so 0xFFFFFFFF itself is never passed on.
    if (user > 0) return static_cast<uint32_t>(std::min<int64_t>(user, std::numeric_limits<uint32_t>::max() - 1));
    int64_t burst = 1;
    if (m_bBurstAware) {
        long drive = 0;
        if (ReadInt(NsCamera::Kpcsh_DriveMode, &drive)) return static_cast<uint32_t>(GetCmdTimeout());
        if (drive == 2 || drive == 3) {
            long number = 0, capacity = 0;
            if (ReadInt(NsCamera::Kpcsh_BurstNumber, &number) || ReadInt(NsCamera::Kpcsh_BufferCapacity, &capacity))
                return static_cast<uint32_t>(GetCmdTimeout());
            // The smaller of the two: 10 frames asked for with room for 6 count as 6.
            burst = capacity < number ? capacity : number;
        }
    }
    int64_t media = 0;
    if (m_bMediaAware) {
        long record = 0;
        if (ReadInt(NsCamera::Kpcsh_MediaRecord, &record)) return static_cast<uint32_t>(GetCmdTimeout());
        if (record == 1) {
            long quality = 0;
            if (ReadInt(NsCamera::Kpcsh_ImageQuality, &quality)) return static_cast<uint32_t>(GetCmdTimeout());
            switch (quality) {
            case 1: media = 40000; break;
            case 2:
            case 3:
            case 6: media = 20000; break;
            default: media = 50000; break;
            }
        }
    }
    const int64_t t = (CAPTURE_WAIT_BASE + media) * burst;
    return static_cast<uint32_t>(std::clamp<int64_t>(t, 0, std::numeric_limits<uint32_t>::max() - 1));
}

SDKErr CCameraCommandShootS2::ShootS2Steps() {
    long focusMode = 0, priority = 0, af = 0;
    if (SDKErr err = ReadInt(NsCamera::Kpcsh_FocusMode, &focusMode)) return err;
    if (SDKErr err = ReadInt(NsCamera::Kpcsh_ReleasePriority, &priority)) return err;
    if (SDKErr err = ReadInt(NsCamera::Kpcsh_AFStatus, &af)) return err;
    // Success does not mean a picture here: *m_pImageCnt is not set to 1, so a caller that put 0
    // there beforehand can tell.
    if (focusMode == 0x8001 && priority == 2 && af != 2) {
        // Single AF that releases only in focus: no release.
        Exec_CancelS1();
        return 0;
    }
    int function = m_iCaptureFunction;
    // While a bulb runs only the lowest three bits are kept and bit 0x8 is added: 0x13 would
    // become 3 | 8 = 11. m_iCaptureFunction itself is unchanged.
    if (IsBulbShooting()) function = (function & 7) | 8;
    if (SDKErr err = SelectCaptureFunction(function)) return err;
    if (SDKErr err = PrepareWaitPTPEvent(CAPTURE_EVENT)) return err;
    CCameraHandleData* hd = CCameraHandleData::GetCameraHandleData(m_hCamera);
    if (!hd) return SDKErr_INVALIDHANDLE;
    CCameraPropertyList& props = hd->PropList();
    // Only the default interval is replaced, so one that has been set to something else stays in
    // force.
    if (props.GetInterval() == CCameraPropertyList::DEFAULT_INTERVAL) props.SetInterval(SHOOT_INTERVAL);
    // Puts the default back on every way out of this method, early returns included, but only if
    // the interval is still SHOOT_INTERVAL.
    struct IntervalBack {
        CCameraPropertyList& props;
        ~IntervalBack() {
            if (props.GetInterval() == SHOOT_INTERVAL) props.SetInterval(CCameraPropertyList::DEFAULT_INTERVAL);
        }
    } back{props};
    // Reset before the release, so that an error found after the wait belongs to this shot.
    hd->SetSDKErrorCode(GetApiNumber(), 0);
    const uint32_t wait = GetInitiateCaptureCmdTimeout();
    if (SDKErr err = ShootingExec(S2_TIMEOUT)) return err;
    // The count is set to 1 once the event has come, before the check for a refused image, so a
    // caller can see 1 together with an error.
    if (SDKErr err = WaitPTPEvent(wait)) return err;
    *m_pImageCnt = 1;
    // The polling thread records here an image it refused.
    if (SDKErr err = hd->m_iSDKErr) return err;
    return 0;
}

SDKErr CCameraCommandShootS2::Exec_ShootS2() {
    SDKErr err = ShootS2Steps();
    if (err) CancelWaitPTPEvent();
    return err;
}

// ---------------------------------------------------------------- one-call release

SDKErr CCameraCommandShootS1S2::CheckParameter() {
    if (SDKErr err = CCommand::CheckParameter()) return err;
    if (!m_pAfStatus || !m_pImageCnt) return SDKErr_NULLPOINTER;
    return 0;
}

SDKErr CCameraCommandShootS1S2::CommandExec(CSDKAPI&, CPTPCommand&) {
    if (IsBulbShooting()) return SDKErr_SEQUENCE;
    bool bulb = false;
    if (SDKErr err = IsBulbSpeed(&bulb)) return err;
    if (bulb) return SDKErr_SEQUENCE;
    SDKErr err = Exec_ShootS1();
    // Focus that did not settle in time still releases.
    if (err == 11) err = 0;
    if (!err) err = Exec_ShootS2();
    if (err) {
        CancelWaitPTPEvent();
        // A failed release should not leave the camera half pressed, so the S1 is cancelled; the
        // cancel's own result is dropped to keep the first error. After a lost connection or a
        // time-out no further command is sent.
        if (!IsLost(err) && !IsBulbShooting()) Exec_CancelS1();
    }
    return err;
}

// ---------------------------------------------------------------- bulb

CCameraCommandStartBulb::CCameraCommandStartBulb(int apiCode, char** hCamera, int captureFunction, long* pAfStatus)
    : CCameraCommandShoot(apiCode, hCamera, captureFunction == FUNCTION_BULB_WITH_S1 ? FUNCTION_BULB_START
                                                                                     : captureFunction),
      CCameraCommandShootS1S2(apiCode, hCamera, FUNCTION_BULB_START, nullptr, pAfStatus),
      m_bS1First(captureFunction == FUNCTION_BULB_WITH_S1) {}

// The S1 check is called rather than the one of CCameraCommandShootS1S2, which would refuse this
// command: its image count pointer is null by construction.
SDKErr CCameraCommandStartBulb::CheckParameter() { return CheckParameterS1(); }

SDKErr CCameraCommandStartBulb::CommandExec(CSDKAPI&, CPTPCommand&) {
    if (IsBulbShooting()) return SDKErr_SEQUENCE;
    bool bulb = false;
    if (SDKErr err = IsBulbSpeed(&bulb)) return err;
    // The opposite of the other releases: here the shutter must be set to bulb.
    if (!bulb) return SDKErr_SEQUENCE;
    SDKErr err = 0;
    if (m_bS1First) {
        err = Exec_ShootS1();
        if (err == 11) err = 0;
    }
    if (!err) err = SelectCaptureFunction(FUNCTION_BULB_START);
    if (!err) err = ShootingExec(S2_TIMEOUT);
    if (!err) {
        // Raised only after the camera took the start. From then on the ordinary releases, and
        // another start, answer SDKErr_SEQUENCE, and CCameraCommandStopBulb becomes possible. No
        // capture event is awaited, since the exposure goes on until the stop.
        if (CCameraHandleData* hd = CCameraHandleData::GetCameraHandleData(m_hCamera)) hd->m_bBulb = true;
        return 0;
    }
    if (!IsLost(err) && !IsBulbShooting()) Exec_CancelS1();
    return err;
}

SDKErr CCameraCommandStopBulb::CheckParameter() { return CheckParameterS2(); }

SDKErr CCameraCommandStopBulb::CommandExec(CSDKAPI&, CPTPCommand&) {
    if (!IsBulbShooting()) return SDKErr_SEQUENCE;
    // Ending a bulb is a full press sent while m_bBulb is set: ShootS2Steps sees the flag, adds
    // bit 0x8 and waits for the capture event.
    SDKErr err = Exec_ShootS2();
    if (err) {
        CancelWaitPTPEvent();
        if (!IsLost(err)) Exec_CancelS1();
    }
    return err;
}

// ---------------------------------------------------------------- white-balance measurement

void CCameraCommandSetAutoWhiteBalance::StoreWaiter(CToolWaitPTPEvent* waiter) {
    if (CHandleData* hd = GetHandleData()) hd->SetWBWaiter(waiter);
}

// More than a pointer check: it also reads the current exposure time and white balance. *m_pResult
// is set to 1 beforehand and keeps that value unless GetCWBStatus writes another later.
SDKErr CCameraCommandSetAutoWhiteBalance::CheckParameter() {
    if (SDKErr err = CCommand::CheckParameter()) return err;
    if (!m_pResult) return SDKErr_NULLPOINTER;
    *m_pResult = 1;
    bool bulb = false;
    if (SDKErr err = IsBulbSpeed(&bulb)) return err;
    if (bulb) return SDKErr_SEQUENCE;
    long wb = 0;
    if (SDKErr err = ReadInt(NsCamera::Kpcsh_WhiteBalance, &wb)) return err;
    // Only a white balance within the custom range, both ends included, can take a measurement;
    // the others give 14.
    if (wb < CUSTOM_WB_MIN || wb > CUSTOM_WB_MAX) return 14;
    return 0;
}

// The measurement runs like a capture, but with its own function, event and waiter slot. The
// result is asked for last, once the event has shown that the measurement is over.
SDKErr CCameraCommandSetAutoWhiteBalance::CommandExec(CSDKAPI&, CPTPCommand&) {
    if (SDKErr err = SelectCaptureFunction(FUNCTION_AUTO_WB)) return err;
    if (SDKErr err = PrepareWaitPTPEvent(EVENT_CODE)) return err;
    SDKErr err = ShootingExec(AUTO_SET_WB_TIMEOUT);
    // Bounded like the capture itself: a measurement whose end never comes gives the
    // instance lock back with a time-out.
    if (!err) err = WaitPTPEvent(AUTO_SET_WB_TIMEOUT);
    if (!err) err = GetCWBStatus();
    if (err) CancelWaitPTPEvent();
    return err;
}

SDKErr CCameraCommandSetAutoWhiteBalance::GetCWBStatus() {
    CParamForGetInt param(API_CODE, m_hCamera, NsCamera::Kpcsh_CustomWBResult, KPL_PTP_DATA_TYPE_UINT16);
    param.GetApiParam(m_pResult);
    if (SDKErr err = param.InitializeCommonAPI(nullptr)) return err;
    return param.GetParamFunc();
}

// ---------------------------------------------------------------- burst interval

const PARAM_CONV CCameraParamBurstInterval::st_table[] = {{1, 1000}, {2, 500}};
const int CCameraParamBurstInterval::st_tableCount = sizeof st_table / sizeof st_table[0];

SDKErr CCameraParamBurstInterval::SetFunc_BeforeSetParam() {
    if (SDKErr err = CheckCameraHandle()) return err;
    const long api = CParamForSetInt::m_lApiValue;
    int cam = 0;
    // The range is tested before the cast: with a 64-bit long, 4294967297 would otherwise shrink
    // to 1 and could pass as a table entry.
    if (api < std::numeric_limits<int>::min() || api > std::numeric_limits<int>::max() ||
        !GetDevValueFromParamConvTable(st_table, st_tableCount, static_cast<int>(api), cam))
        return SDKErr_INVALIDPARAM;
    m_ullDevValue = static_cast<uint32_t>(cam);
    return 0;
}

SDKErr CCameraParamBurstInterval::GetFunc_BeforeGetParam() { return CParamForGetInt::GetFunc_BeforeGetParam(); }

int CCameraParamBurstInterval::GetFunc_ReturnValue(SDKErr err) {
    if (!err) {
        long api = 0;
        // *m_pApiValue is written only when the camera's value is in the table; otherwise the
        // caller's variable is untouched and the read counts as SDKErr_INVALIDPARAM.
        if (GetApiValueFromParamConvTable(st_table, st_tableCount, m_iValue, &api))
            *m_pApiValue = api;
        else
            err = SDKErr_INVALIDPARAM;
    }
    return SdkApiReturnValue(err);
}

SDKErr CCameraParamBurstInterval::DevPropToApiParam(char**, PropDataList& list, SDK_PROPERTY& out) {
    int32_t value = 0;
    // Searched from the back, so of several entries with this code the last counts, and only that
    // one is taken out. Its value is copied before the deletion. With no entry value stays 0,
    // which is not in the table, and the result is SDKErr_NOTSUPPORTEDVALUE.
    for (size_t i = list.size(); i-- > 0;) {
        if (list[i].propCode != NsCamera::Kpcsh_BurstInterval) continue;
        value = list[i].value;
        CCameraPropertyList::DeletePropData(list, i);
        break;
    }
    long api = 0;
    if (!GetApiValueFromParamConvTable(st_table, st_tableCount, value, &api)) return SDKErr_NOTSUPPORTEDVALUE;
    SetPropertySlot(out, 0, api);
    return 0;
}

// ---------------------------------------------------------------- exports

using kvsdk::TracePtr;
using kvsdk::shooting::Guard;
using kvsdk::shooting::RunCaps;
using kvsdk::shooting::RunCommand;
using kvsdk::shooting::RunGet;
using kvsdk::shooting::RunSet;

KVSDK_EXPORT long SDK_Shoot(char** hCamera, long* pImageCnt, long* pAfStatus) {
    DEBUG_LOG_PRINTF("--> Shoot(pImageCnt=0x%08x, pAfStatus=0x%08x)", TracePtr(pImageCnt), TracePtr(pAfStatus));
    long r = Guard([&] {
        CCameraCommandShootS1S2 command(0x3001, hCamera, CCameraCommandShoot::FUNCTION_S2_TO_S0, pImageCnt, pAfStatus);
        return RunCommand(hCamera, command);
    });
    DEBUG_LOG_PRINTF("<-- Shoot() return %ld, *pImageCnt = %ld, *pAfStatus = %ld\n", r, pImageCnt ? *pImageCnt : 0L,
                     pAfStatus ? *pAfStatus : 0L);
    return r;
}

namespace {
long RunS1(const char* name, int apiCode, int function, char** hCamera, long* pAfStatus) {
    DEBUG_LOG_PRINTF("--> %s(pAfStatus=0x%08x)", name, TracePtr(pAfStatus));
    long r = Guard([&] {
        CCameraCommandShootS1 command(apiCode, hCamera, function, pAfStatus);
        return RunCommand(hCamera, command);
    });
    DEBUG_LOG_PRINTF("<-- %s() return %ld, *pAfStatus = %ld\n", name, r, pAfStatus ? *pAfStatus : 0L);
    return r;
}

long RunS2(const char* name, int function, char** hCamera, long* pImageCnt) {
    DEBUG_LOG_PRINTF("--> %s(pImageCnt=0x%08x)", name, TracePtr(pImageCnt));
    long r = Guard([&] {
        // Both full-press exports run under API code 0x3004; only the capture function tells them
        // apart.
        CCameraCommandShootS2 command(0x3004, hCamera, function, pImageCnt);
        return RunCommand(hCamera, command);
    });
    DEBUG_LOG_PRINTF("<-- %s() return %ld, *pImageCnt = %ld\n", name, r, pImageCnt ? *pImageCnt : 0L);
    return r;
}
}  // namespace

KVSDK_EXPORT long SDK_ShootS1(char** hCamera, long* pAfStatus) {
    return RunS1("ShootS1", 0x3002, CCameraCommandShoot::FUNCTION_S1, hCamera, pAfStatus);
}

KVSDK_EXPORT long SDK_CancelS1(char** hCamera) {
    return RunS1("CancelS1", 0x3003, CCameraCommandShoot::FUNCTION_CANCEL_S1, hCamera, nullptr);
}

KVSDK_EXPORT long SDK_1PushAF(char** hCamera, long* pAfStatus) {
    return RunS1("1PushAF", 0x3008, CCameraCommandShoot::FUNCTION_1PUSH_AF, hCamera, pAfStatus);
}

KVSDK_EXPORT long SDK_ShootS2(char** hCamera, long* pImageCnt) {
    return RunS2("ShootS2", CCameraCommandShoot::FUNCTION_S2, hCamera, pImageCnt);
}

KVSDK_EXPORT long SDK_ShootS2toS0(char** hCamera, long* pImageCnt) {
    return RunS2("ShootS2toS0", CCameraCommandShoot::FUNCTION_S2_TO_S0, hCamera, pImageCnt);
}

KVSDK_EXPORT long SDK_StartBulb(char** hCamera, long* pAfStatus) {
    DEBUG_LOG_PRINTF("--> StartBulb(pAfStatus=0x%08x)", TracePtr(pAfStatus));
    long r = Guard([&] {
        // The constructor turns this value into FUNCTION_BULB_START and remembers in m_bS1First to
        // focus first.
        CCameraCommandStartBulb command(0x3005, hCamera, CCameraCommandStartBulb::FUNCTION_BULB_WITH_S1, pAfStatus);
        return RunCommand(hCamera, command);
    });
    DEBUG_LOG_PRINTF("<-- StartBulb() return %ld, *pAfStatus = %ld\n", r, pAfStatus ? *pAfStatus : 0L);
    return r;
}

KVSDK_EXPORT long SDK_StopBulb(char** hCamera, long* pImageCnt) {
    DEBUG_LOG_PRINTF("--> StopBulb(pImageCnt=0x%08x)", TracePtr(pImageCnt));
    long r = Guard([&] {
        CCameraCommandStopBulb command(0x3006, hCamera, pImageCnt);
        return RunCommand(hCamera, command);
    });
    DEBUG_LOG_PRINTF("<-- StopBulb() return %ld, *pImageCnt = %ld\n", r, pImageCnt ? *pImageCnt : 0L);
    return r;
}

KVSDK_EXPORT long SDK_SetShootingTimeout(long timeout) {
    DEBUG_LOG_PRINTF("--> SetShootingTimeout(timeout=%ld)", timeout);
    // Seconds come in and milliseconds are stored, so 30 becomes 30000. The cap keeps the
    // multiplication within 64 bits. 0 or less stores -1, which returns
    // GetInitiateCaptureCmdTimeout to its own calculation. There is no camera handle: the limit is
    // shared by all cameras in the process and applies to releases that have not yet worked out
    // their wait.
    constexpr long kMaxSeconds = std::numeric_limits<int64_t>::max() / 1000;
    if (timeout > 0)
        CCameraCommandShootS2::st_userShootingTimeout.store(static_cast<int64_t>(std::min(timeout, kMaxSeconds)) * 1000);
    else
        CCameraCommandShootS2::st_userShootingTimeout.store(-1);
    DEBUG_LOG_PRINTF("<-- SetShootingTimeout() return %d\n", 0);
    return 0;
}

KVSDK_EXPORT long SDK_SetAutoWhiteBalance(char** hCamera, long* pResult) {
    DEBUG_LOG_PRINTF("--> SetAutoWhiteBalance(pResult=0x%08x)", TracePtr(pResult));
    long r = Guard([&] {
        CCameraCommandSetAutoWhiteBalance command(hCamera, pResult);
        return RunCommand(hCamera, command);
    });
    DEBUG_LOG_PRINTF("<-- SetAutoWhiteBalance() return %ld, *pResult = %ld\n", r, pResult ? *pResult : 0L);
    return r;
}

namespace {
long SetInt(char** hCamera, int apiCode, uint16_t code, long value) {
    CCameraParamForSetInt param(apiCode, hCamera, code, KPL_PTP_DATA_TYPE_UINT16);
    param.SetApiParam(value);
    return RunSet(hCamera, param);
}

long GetInt(char** hCamera, int apiCode, uint16_t code, long* value) {
    CParamForGetInt param(apiCode, hCamera, code, KPL_PTP_DATA_TYPE_UINT16);
    param.GetApiParam(value);
    return RunGet(hCamera, param);
}
}  // namespace

// Arg serves as the parameter's name and, through #, as the label in the trace, so the names given
// below show up in the log.
#define KV_SHOOT_SET(Name, Arg, api, code)                                  \
    KVSDK_EXPORT long SDK_Set##Name(char** hCamera, long Arg) {             \
        DEBUG_LOG_PRINTF("--> Set" #Name "(" #Arg "=%ld)", Arg);            \
        long r = Guard([&] { return SetInt(hCamera, api, code, Arg); });    \
        DEBUG_LOG_PRINTF("<-- Set" #Name "() return %ld\n", r);             \
        return r;                                                           \
    }
#define KV_SHOOT_GET(Name, Arg, api, code)                                                        \
    KVSDK_EXPORT long SDK_Get##Name(char** hCamera, long* Arg) {                                  \
        DEBUG_LOG_PRINTF("--> Get" #Name "(" #Arg "=0x%08x)", TracePtr(Arg));                     \
        long r = Guard([&] { return GetInt(hCamera, api, code, Arg); });                          \
        DEBUG_LOG_PRINTF("<-- Get" #Name "() return %ld, *" #Arg " = %ld\n", r, Arg ? *Arg : 0L); \
        return r;                                                                                 \
    }

KV_SHOOT_SET(BurstNumber, burstNumber, 0x3011, NsCamera::Kpcsh_BurstNumber)
KV_SHOOT_GET(BurstNumber, pBurstNumber, 0x3012, NsCamera::Kpcsh_BurstNumber)
KV_SHOOT_SET(CaptureDelay, captureDelay, 0x3021, NsCamera::Kpcsh_CaptureDelay)
KV_SHOOT_GET(CaptureDelay, pCaptureDelay, 0x3022, NsCamera::Kpcsh_CaptureDelay)
KV_SHOOT_SET(ExposureDelay, exposureDelay, 0x3023, NsCamera::Kpcsh_ExposureDelay)
KV_SHOOT_GET(ExposureDelay, pExposureDelay, 0x3024, NsCamera::Kpcsh_ExposureDelay)

KVSDK_EXPORT long SDK_SetBurstInterval(char** hCamera, long burstInterval) {
    DEBUG_LOG_PRINTF("--> SetBurstInterval(burstInterval=%ld)", burstInterval);
    long r = Guard([&] {
        // Not one of the macro pairs above, because the value has to pass through st_table on its
        // way to and from the camera.
        CCameraParamBurstInterval param(0x3013, hCamera);
        param.SetApiParam(burstInterval);
        return RunSet(hCamera, param);
    });
    DEBUG_LOG_PRINTF("<-- SetBurstInterval() return %ld\n", r);
    return r;
}

KVSDK_EXPORT long SDK_GetBurstInterval(char** hCamera, long* pBurstInterval) {
    DEBUG_LOG_PRINTF("--> GetBurstInterval(pBurstInterval=0x%08x)", TracePtr(pBurstInterval));
    long r = Guard([&] {
        CCameraParamBurstInterval param(0x3014, hCamera);
        param.GetApiParam(pBurstInterval);
        return RunGet(hCamera, param);
    });
    DEBUG_LOG_PRINTF("<-- GetBurstInterval() return %ld, *pBurstInterval = %ld\n", r,
                     pBurstInterval ? *pBurstInterval : 0L);
    return r;
}

KVSDK_EXPORT long SDK_CapCaptureDelay(char** hCamera, long* plNum, long* pCaptureDelay) {
    DEBUG_LOG_PRINTF("--> CapCaptureDelay(plNum=0x%08x, pCaptureDelay=0x%08x)", TracePtr(plNum),
                     TracePtr(pCaptureDelay));
    long r = Guard([&] {
        CParamForGetCapsInt param(0x3025, hCamera, NsCamera::Kpcsh_CaptureDelay, KPL_PTP_DATA_TYPE_UINT16);
        param.GetApiCapsBuffer(pCaptureDelay, plNum);
        return RunCaps(hCamera, param);
    });
    DEBUG_LOG_PRINTF("<-- CapCaptureDelay() return %ld, *plNum = %ld\n", r, plNum ? *plNum : 0L);
    return r;
}
