// What a caller learns about a camera (serial number, device record, versions) and the
// camera-level settings: priority, standby, power-off and the shut-down request.
#include <cstddef>
#include <cstdio>
#include <memory>

// The dispatcher's record definition, until the bundle links qsdkheaders itself.
#include "qsdk/QSDK.h"
#include "sdkframe/PlatformDependent.h"
#include "settings/Run.h"
#include "settings/Settings.h"

using namespace NsSDK;
using namespace kvsettings;

// The record the dispatcher shares: its layout is part of the interface.
static_assert(sizeof(QSDK_DeviceInformation) == 1857);
// The seven text fields start 256 bytes apart, which is the room CopyField relies on: up to 255
// characters and a terminator.
static_assert(offsetof(QSDK_DeviceInformation, manufacturer) == 0);
static_assert(offsetof(QSDK_DeviceInformation, vendor) == 256);
static_assert(offsetof(QSDK_DeviceInformation, product) == 512);
static_assert(offsetof(QSDK_DeviceInformation, deviceVersion) == 768);
static_assert(offsetof(QSDK_DeviceInformation, address) == 1024);
static_assert(offsetof(QSDK_DeviceInformation, serialNumber) == 1280);
static_assert(offsetof(QSDK_DeviceInformation, standardVersion) == 1536);
static_assert(offsetof(QSDK_DeviceInformation, reserved) == 1792);
static_assert(offsetof(QSDK_DeviceInformation, deviceName) == 1793);
// The name field starts at 1793 and 1793 + 64 is 1857, the whole record size, so no padding may
// follow it.
static_assert(sizeof(QSDK_DeviceInformation::deviceName) == 64);

namespace {
// Shared by the device record, which reads the name, and SDK_WriteDeviceName, which sets it.
constexpr uint16_t PROP_DEVICE_NAME = 0xD20B;

// Copies a text that may lack a terminator: strnlen stops at the source's size or at 255,
// whichever is smaller. The destination needs 256 bytes in the worst case, and just the text and
// its terminator are written, not the rest of the field.
void CopyField(char* dst, const char* src, size_t srcSize) {
    const size_t n = strnlen(src, std::min<size_t>(srcSize, 255));
    std::memcpy(dst, src, n);
    dst[n] = '\0';
}

// Works on the detected device list by index, not on an open camera, so it carries a null handle
// and does not call the base class check.
class CCameraCommandGetUSBSerialNumber : public CCommand {
public:
    CCameraCommandGetUSBSerialNumber(long index, char* out) : CCommand(0x1030, nullptr), m_lIndex(index), m_pOut(out) {}
    SDKErr CheckParameter() override {
        // Detection has to come first, as the index below is judged against its device count. With
        // two devices, 0 and 1 pass and 2 is SDKErr_INVALIDPARAM.
        if (!CCommandDetect::DeviceDetected()) return SDKErr_SEQUENCE;
        if (m_lIndex < 0 || m_lIndex >= CCommandDetect::DeviceCount()) return SDKErr_INVALIDPARAM;
        return m_pOut ? 0 : SDKErr_NULLPOINTER;
    }
    SDKErr CommandExec(CSDKAPI&, CPTPCommand&) override { return CCommandDetect::GetUsbSerialNumber(m_lIndex, m_pOut); }

private:
    long m_lIndex;
    char* m_pOut;
};

// Builds the device record from the PTP device info plus one property for the name. The record is
// cleared in CheckParameter and filled in CommandExec, so fields not filled there, such as
// address, stay zero.
class CCameraCommandGetDeviceInfo : public CCommand {
public:
    CCameraCommandGetDeviceInfo(char** hCamera, QSDK_DeviceInformation* out) : CCommand(0x1031, hCamera), m_pOut(out) {}
    SDKErr CheckParameter() override {
        // The handle is judged before the record is touched: with a bad handle the caller's memory
        // keeps its old contents.
        if (SDKErr err = CheckCameraHandle()) return err;
        if (!m_pOut) return SDKErr_NULLPOINTER;
        std::memset(m_pOut, 0, sizeof *m_pOut);
        return 0;
    }
    SDKErr CommandExec(CSDKAPI&, CPTPCommand& ptp) override {
        CCameraHandleData* hd = CCameraHandleData::GetCameraHandleData(m_hCamera);
        // Device and session are tested separately because they report different errors: no device
        // is SDKErr_INTERNAL, no session is SDKErr_INVALIDHANDLE.
        if (!hd) return SDKErr_INVALIDHANDLE;
        if (!hd->m_hDevice) return SDKErr_INTERNAL;
        if (!hd->m_hSession) return SDKErr_INVALIDHANDLE;
        // Held by a unique_ptr, so the early return after a failed request frees it too.
        auto info = std::make_unique<_KPL_PTP_DEVICE_INFO>();
        std::memset(info.get(), 0, sizeof *info);
        if (SDKErr err = ptp.GetPTPDeviceInfo(hd->m_hSession, info.get(), static_cast<uint32_t>(GetCmdTimeout())))
            return err;
        CopyField(m_pOut->manufacturer, info->Manufacturer, sizeof info->Manufacturer);
        // Vendor repeats the manufacturer text, so the two fields are equal.
        CopyField(m_pOut->vendor, info->Manufacturer, sizeof info->Manufacturer);
        CopyField(m_pOut->product, info->Model, sizeof info->Model);
        CopyField(m_pOut->deviceVersion, info->DeviceVersion, sizeof info->DeviceVersion);
        CopyField(m_pOut->serialNumber, info->SerialNumber, sizeof info->SerialNumber);
        // The number carries two decimal digits: 100 becomes "1.00" and 110 becomes "1.10".
        std::snprintf(m_pOut->standardVersion, sizeof m_pOut->standardVersion, "%d.%02d", info->StandardVersion / 100,
                      info->StandardVersion % 100);
        // The name comes last and its error becomes the result, so a failed call can still leave
        // the other fields filled.
        return ReadDeviceName();
    }

private:
    SDKErr ReadDeviceName() {
        if (!m_pPlatformDependent) return SDKErr_SEQUENCE;
        // Seventeen bytes are 16 characters and a terminator, the same limit SDK_WriteDeviceName
        // enforces, although the field itself has 64 bytes.
        return DirectGetStr(0x1031, m_hCamera, PROP_DEVICE_NAME, m_pOut->deviceName, 17);
    }
    QSDK_DeviceInformation* m_pOut;
};

// Reports the version of the SDK's own bundle, so it needs no camera handle, but the instance must
// have a host bundle.
class CCameraCommandGetVersionString : public CCommand {
public:
    explicit CCameraCommandGetVersionString(char* out) : CCommand(0x1034, nullptr), m_pOut(out) {}
    SDKErr CheckParameter() override { return m_pOut ? 0 : SDKErr_NULLPOINTER; }
    SDKErr CommandExec(CSDKAPI& instance, CPTPCommand&) override {
        if (!instance.GetHostBundle() || !m_pPlatformDependent) return SDKErr_INTERNAL;
        char version[64] = {};
        char path[1024] = {};
        if (!m_pPlatformDependent->GetToolUtility()->GetVersionString(instance.GetHostBundle(), version,
                                                                       sizeof version, path, sizeof path))
            return SDKErr_INTERNAL;
        // The caller's buffer must hold 64 bytes. The prefix takes 13 of them and the terminator
        // one, so a version longer than 50 characters is cut. The path is fetched but not passed
        // on.
        std::snprintf(m_pOut, 64, "Shooting SDK %s", version);
        return 0;
    }

private:
    char* m_pOut;
};

// One command for the camera's and the lens's version; the API number given to the constructor
// decides which property is read.
class CCameraCommandGetFirmwareVersion : public CCommand {
public:
    CCameraCommandGetFirmwareVersion(int apiCode, char** hCamera, char* out) : CCommand(apiCode, hCamera), m_pOut(out) {}
    SDKErr CheckParameter() override {
        if (!m_pPlatformDependent) return SDKErr_INTERNAL;
        return m_pOut ? 0 : SDKErr_NULLPOINTER;
    }
    SDKErr CommandExec(CSDKAPI&, CPTPCommand&) override {
        // 0x1036 reads 0xD153 and 0x1042 reads 0xD156. Another number leaves 0 and ends in
        // SDKErr_INTERNAL, so a new API needs its own case here.
        uint16_t prop = m_iApiCode == 0x1036 ? 0xD153 : m_iApiCode == 0x1042 ? 0xD156 : 0;
        if (!prop) return SDKErr_INTERNAL;
        long v = 0;
        if (SDKErr err = DirectGetInt(m_iApiCode, m_hCamera, prop, KPL_PTP_DATA_TYPE_UINT16, &v)) return err;
        // The high byte is the major part and the low byte the minor, both printed in hexadecimal:
        // 0x0110 becomes "1.10". The longest result, "FF.FF", fits the 8 bytes the caller must
        // provide.
        std::snprintf(m_pOut, 8, "%X.%02X", static_cast<unsigned>((v >> 8) & 0xFF), static_cast<unsigned>(v & 0xFF));
        return 0;
    }

private:
    char* m_pOut;
};

// Priority and standby: a table between the API and the camera, both ways.
class CCameraParamTabled : public CParamForSetFunc, public CParamForGetFunc {
public:
    // CParam is a virtual base of both function classes, so this class has to initialise it
    // itself. The two error codes let each setting choose what a null output and an unknown camera
    // value report.
    CCameraParamTabled(int apiCode, char** hCamera, uint16_t prop, const PARAM_CONV* table, int rows,
                       SDKErr nullErr, SDKErr unknownErr)
        : CParam(apiCode, hCamera, prop, KPL_PTP_DATA_TYPE_UINT16), m_table(table), m_rows(rows),
          m_nullErr(nullErr), m_unknownErr(unknownErr) {}
    long m_lApiValue = 0;
    long* m_pResult = nullptr;
    // First step of a write: turns m_lApiValue into the camera's value and leaves it in m_iCam for
    // SetFunc_SendValue. A value without a table row is refused before it is sent.
    SDKErr SetFunc_BeforeSetParam() override {
        if (SDKErr err = CheckCameraHandle()) return err;
        // Where long is wider than int, 4294967297 would shrink to 1 and match a row for 1;
        // comparing the value after the round trip refuses it.
        if (static_cast<long>(static_cast<int>(m_lApiValue)) != m_lApiValue) return SDKErr_INVALIDPARAM;
        return m_table && GetDevValueFromParamConvTable(m_table, m_rows, static_cast<int>(m_lApiValue), m_iCam)
                   ? 0
                   : SDKErr_INVALIDPARAM;
    }
    SET_DEVICE_PROP_DATA SetFunc_SendValue() override {
        SET_DEVICE_PROP_DATA d;
        d.raw = 0;
        d.nIntValue = m_iCam;
        return d;
    }
    SDKErr GetFunc_BeforeGetParam() override {
        if (SDKErr err = CheckCameraHandle()) return err;
        return m_pResult ? 0 : m_nullErr;
    }
    // The camera's raw value lands in m_iReceive, so the caller's variable is not touched until
    // the value has been translated.
    void* GetFunc_ReceiveValue() override { return &m_iReceive; }
    uint32_t GetFunc_ReceiveSize() override { return 0; }
    // Last step of a read. The result is written only when the read succeeded and the table knows
    // the value; an unknown value or a missing table turns the success into m_unknownErr. The
    // return value is made after that, so it reflects the final error.
    int GetFunc_ReturnValue(SDKErr err) override {
        if (!err) {
            long api = 0;
            if (m_table && GetApiValueFromParamConvTable(m_table, m_rows, m_iReceive, &api)) *m_pResult = api;
            else err = m_unknownErr;
        }
        return SdkApiReturnValue(err);
    }

private:
    // Borrowed, not owned: the table must outlive the object.
    const PARAM_CONV* m_table;
    int m_rows;
    SDKErr m_nullErr, m_unknownErr;
    int m_iCam = 0;
    int32_t m_iReceive = 0;
};

// Both rows map a value to itself, so the table acts as a filter: 1 and 2 pass either way. Another
// value is SDKErr_INVALIDPARAM when set and SDKErr_NOTSUPPORTEDVALUE when read. The exports pass
// the row count 2 by hand, so it must follow a change here.
constexpr PARAM_CONV tblStandby[] = {{2, 2}, {1, 1}};

// The table is looked up by API number, and rows receives its length. A null table is tolerated:
// CCameraParamTabled then answers with an error.
const PARAM_CONV* PriorityTable(int apiCode, int* rows) {
    return CConvertModelDependenceSetting::GetInstance()->GetConvertTbl(apiCode, 0, rows);
}

// Sends the power-off property and then gives up the handle. Freeing the instance is left to the
// caller, because the executor is still running this command.
class CCameraCommandPowerControl : public CCommand {
public:
    explicit CCameraCommandPowerControl(char** hCamera) : CCommand(0x1041, hCamera) {}
    SDKErr CommandExec(CSDKAPI&, CPTPCommand& ptp) override {
        // A failed write returns before anything is disposed, so the handle stays usable.
        if (SDKErr err = DirectSetInt(0x1041, m_hCamera, 0xD17B, KPL_PTP_DATA_TYPE_UINT16, 1, false)) return err;
        CCommandOpenClose::DisposeCameraHandle(ptp, m_hCamera, m_pPlatformDependent);
        // The handle is gone after the disposal, so the command must not keep pointing at it.
        m_hCamera = nullptr;
        return 0;
    }
};
}  // namespace

// Run on an open handle by a caller that wants the camera to shut down; it has no export.
class CCameraCommandShutDownReady : public CCommand {
public:
    explicit CCameraCommandShutDownReady(char** hCamera) : CCommand(0x1041, hCamera) {}
    SDKErr CommandExec(CSDKAPI&, CPTPCommand& ptp) override {
        // Refused from the user callback: the handle would go while its poll still runs.
        CCameraHandleData* own = CCameraHandleData::GetCameraHandleData(m_hCamera);
        // A handle without data passes this test and is refused further down, when its data is
        // looked up for the teardown.
        if (own && own->PropList().IsPollingThread()) return SDKErr_SEQUENCE;
        char password[5] = {};
        SDKErr err = DirectGetStr(m_iApiCode, m_hCamera, 0xD145, password, sizeof password);
        // The text just read is written back unchanged, and both steps must succeed before the
        // teardown begins.
        if (!err) err = DirectSetStr(m_iApiCode, m_hCamera, 0xD145, password);
        // Placed before the error test so that the local copy is wiped on success and on failure
        // alike.
        SecureClear(password, sizeof password);
        if (err) return err;
        CCameraHandleData* hd = CCameraHandleData::GetCameraHandleData(m_hCamera);
        if (!hd) return SDKErr_INVALIDHANDLE;
        // Events and the property poll are stopped while the handle data still exists; disposing
        // the handle first would leave both working on data that is gone.
        ptp.ResetPtpEventCallback(hd->m_hSession, static_cast<uint32_t>(GetCmdTimeout()));
        hd->PropList().StopCheckPropList();
        // The result is not used: the disposal follows even if the camera does not accept this
        // last write.
        DirectSetInt(m_iApiCode, m_hCamera, 0xD217, KPL_PTP_DATA_TYPE_UINT16, 1, false);
        CCommandOpenClose::DisposeCameraHandle(ptp, m_hCamera, m_pPlatformDependent);
        m_hCamera = nullptr;
        return 0;
    }
};

// The shut-down request for callers inside the bundle: the instance is freed on success.
long RunShutDownReady(char** hCamera) {
    return Guard([&]() -> long {
        CSDKAPI* instance = Instance(hCamera);
        if (!instance) return NoInstance(hCamera, 0x1041);
        CCameraCommandShutDownReady command(hCamera);
        long r = instance->API_CommandExec(command);
        // Only a successful command has disposed the handle. After an error the instance stays
        // attached and the caller can go on using the camera.
        if (r == 0) CSDKAPI::DetachHandle(instance);
        return r;
    });
}

KVSDK_EXPORT long SDK_GetSerialNo(long devIndex, char* pSerialNo) {
    DEBUG_LOG_PRINTF("--> GetSerialNo(devIndex=%ld, pSerialNo=0x%08x)", devIndex, kvsdk::TracePtr(pSerialNo));
    long r = Guard([&] {
        CCameraCommandGetUSBSerialNumber command(devIndex, pSerialNo);
        // The null handle selects the instance that serves calls made without a camera.
        return RunCommand(nullptr, 0x1030, command);
    });
    DEBUG_LOG_PRINTF("<-- GetSerialNo() return %ld\n", r);
    return r;
}

KVSDK_EXPORT long SDK_GetDeviceInfo(char** hCamera, QSDK_DeviceInformation* pDevInfo) {
    DEBUG_LOG_PRINTF("--> GetDeviceInfo(pDevInfo=0x%08x)", kvsdk::TracePtr(pDevInfo));
    long r = Guard([&] {
        CCameraCommandGetDeviceInfo command(hCamera, pDevInfo);
        return RunCommand(hCamera, 0x1031, command);
    });
    DEBUG_LOG_PRINTF("<-- GetDeviceInfo() return %ld\n", r);
    return r;
}

KVSDK_EXPORT long SDK_WriteDeviceName(char** hCamera, const char* deviceName) {
    DEBUG_LOG_PRINTF("--> WriteDeviceName()");
    long r = Guard([&]() -> long {
        // A null name is sent as an empty text and not refused.
        const char* text = deviceName ? deviceName : "";
        // Looking at 17 characters is enough to tell: a name of 16 passes, and a longer one is
        // refused before the executor runs, however long it is.
        if (strnlen(text, 17) > 16) return Refuse(0x1032, hCamera, SDKErr_INVALIDPARAM);
        CParamForSetStr param(0x1032, hCamera, PROP_DEVICE_NAME);
        param.SetApiParam(text);
        CSDKAPI* instance = Instance(hCamera);
        if (!instance) return NoInstance(hCamera, 0x1032);
        return instance->API_SetParamFunc(param);
    });
    DEBUG_LOG_PRINTF("<-- WriteDeviceName() return %ld\n", r);
    return r;
}

KVSDK_EXPORT long SDK_GetVersionString(char* pVersionString) {
    DEBUG_LOG_PRINTF("--> GetVersionString(pVersionString=0x%08x)", kvsdk::TracePtr(pVersionString));
    long r = Guard([&] {
        CCameraCommandGetVersionString command(pVersionString);
        return RunCommand(nullptr, 0x1034, command);
    });
    DEBUG_LOG_PRINTF("<-- GetVersionString() return %ld\n", r);
    return r;
}

KVSDK_EXPORT long SDK_GetFirmwareVersion(char** hCamera, char* pFirmwareVersion) {
    DEBUG_LOG_PRINTF("--> GetFirmwareVersion(pFirmwareVersion=0x%08x)", kvsdk::TracePtr(pFirmwareVersion));
    long r = Guard([&] {
        CCameraCommandGetFirmwareVersion command(0x1036, hCamera, pFirmwareVersion);
        return RunCommand(hCamera, 0x1036, command);
    });
    DEBUG_LOG_PRINTF("<-- GetFirmwareVersion() return %ld\n", r);
    return r;
}

KVSDK_EXPORT long SDK_GetLensVersion(char** hCamera, char* pLensVersion) {
    DEBUG_LOG_PRINTF("--> GetLensVersion(pLensVersion=0x%08x)", kvsdk::TracePtr(pLensVersion));
    long r = Guard([&] {
        // Shares the command with SDK_GetFirmwareVersion; 0x1042 makes it read the lens's
        // property.
        CCameraCommandGetFirmwareVersion command(0x1042, hCamera, pLensVersion);
        return RunCommand(hCamera, 0x1042, command);
    });
    DEBUG_LOG_PRINTF("<-- GetLensVersion() return %ld\n", r);
    return r;
}

KVSDK_EXPORT long SDK_SetPriorityMode(char** hCamera, long priorityMode) {
    DEBUG_LOG_PRINTF("--> SetPriorityMode(priorityMode=%ld)", priorityMode);
    long r = Guard([&]() -> long {
        int rows = 0;
        // Setting and reading look up their tables under their own API numbers, 0x1037 here and
        // 0x1038 in SDK_GetPriorityMode, while the camera property is the same.
        const PARAM_CONV* t = PriorityTable(0x1037, &rows);
        CCameraParamTabled param(0x1037, hCamera, 0xD207, t, rows, SDKErr_NULLPOINTER, SDKErr_INVALIDPARAM);
        param.m_lApiValue = priorityMode;
        CSDKAPI* instance = Instance(hCamera);
        if (!instance) return NoInstance(hCamera, 0x1037);
        return instance->API_SetParamFunc(param);
    });
    DEBUG_LOG_PRINTF("<-- SetPriorityMode() return %ld\n", r);
    return r;
}

KVSDK_EXPORT long SDK_GetPriorityMode(char** hCamera, long* pPriorityMode) {
    DEBUG_LOG_PRINTF("--> GetPriorityMode(pPriorityMode=0x%08x)", kvsdk::TracePtr(pPriorityMode));
    long r = Guard([&]() -> long {
        int rows = 0;
        const PARAM_CONV* t = PriorityTable(0x1038, &rows);
        CCameraParamTabled param(0x1038, hCamera, 0xD207, t, rows, SDKErr_NULLPOINTER, SDKErr_INVALIDPARAM);
        param.m_pResult = pPriorityMode;
        CSDKAPI* instance = Instance(hCamera);
        if (!instance) return NoInstance(hCamera, 0x1038);
        return instance->API_GetParamFunc(param);
    });
    DEBUG_LOG_PRINTF("<-- GetPriorityMode() return %ld\n", r);
    return r;
}

KVSDK_EXPORT long SDK_SetStandbyMode(char** hCamera, long standbyMode) {
    DEBUG_LOG_PRINTF("--> SetStandbyMode(standbyMode=%ld)", standbyMode);
    long r = Guard([&]() -> long {
        CCameraParamTabled param(0x1039, hCamera, 0xD176, tblStandby, 2, SDKErr_INVALIDPARAM,
                                 SDKErr_NOTSUPPORTEDVALUE);
        param.m_lApiValue = standbyMode;
        CSDKAPI* instance = Instance(hCamera);
        if (!instance) return NoInstance(hCamera, 0x1039);
        // Value 2 also empties the handle's image queues, but only after the camera has accepted
        // it; a refused change keeps them.
        long result = instance->API_SetParamFunc(param);
        // The camera drops its objects on standby: so do the handle's queues.
        if (result == 0 && standbyMode == 2) ClearAllImagesAfterStandby(hCamera);
        return result;
    });
    DEBUG_LOG_PRINTF("<-- SetStandbyMode() return %ld\n", r);
    return r;
}

KVSDK_EXPORT long SDK_GetStandbyMode(char** hCamera, long* pStandbyMode) {
    DEBUG_LOG_PRINTF("--> GetStandbyMode(pStandbyMode=0x%08x)", kvsdk::TracePtr(pStandbyMode));
    long r = Guard([&]() -> long {
        CCameraParamTabled param(0x1040, hCamera, 0xD176, tblStandby, 2, SDKErr_INVALIDPARAM,
                                 SDKErr_NOTSUPPORTEDVALUE);
        long value = 0;
        // A null pointer is passed on as null so that the parameter object refuses it with
        // SDKErr_INVALIDPARAM; otherwise the value arrives in the local variable first.
        param.m_pResult = pStandbyMode ? &value : nullptr;
        CSDKAPI* instance = Instance(hCamera);
        if (!instance) return NoInstance(hCamera, 0x1040);
        long result = instance->API_GetParamFunc(param);
        if (result == 0) {
            const int32_t v32 = static_cast<int32_t>(value);
            std::memcpy(pStandbyMode, &v32, sizeof v32);
        }
        return result;
    });
    DEBUG_LOG_PRINTF("<-- GetStandbyMode() return %ld\n", r);
    return r;
}

KVSDK_EXPORT long SDK_PowerOFF(char** hCamera) {
    DEBUG_LOG_PRINTF("--> PowerOFF(hCamera=0x%08x)", kvsdk::TracePtr(hCamera));
    long r = Guard([&]() -> long {
        CSDKAPI* instance = Instance(hCamera);
        if (!instance) return NoInstance(hCamera, 0x1041);
        CCameraCommandPowerControl command(hCamera);
        long result = instance->API_CommandExec(command);
        // The command has disposed the handle by now, so the instance is detached last, once the
        // executor has returned, and must not be used after this. On an error it is kept.
        if (result == 0) CSDKAPI::DetachHandle(instance);
        return result;
    });
    DEBUG_LOG_PRINTF("<-- PowerOFF() return %ld\n", r);
    return r;
}
