/*
 * Runs the life of a camera connection: starting the SDK, finding cameras, opening and closing
 * them, and handing out their changed properties. Initialization comes first; a detection then
 * fills the shared device list, and an open takes an index into that list and creates a handle
 * that owns the session. Exit is refused while sessions are counted. The device list and session
 * records are guarded by g_sessionMutex, the stop state by g_detectStopMutex. Changed properties
 * are drained from the handle's own list into the caller's record, under that list's own lock.
 */
#include "sdkcommands/Commands.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "sdkframe/DebugLog.h"
#include "sdkframe/GetErrorNumber.h"
#include "sdkframe/PlatformDependent.h"
#include "sdkframe/SDKAPI.h"
#include "kvplatform/log.h"

using namespace NsSDK;

namespace {
// Device list, detection flag, session count and the open sessions: shared by all instances.
std::mutex g_sessionMutex;
// The position in this list is the device index a caller passes to open. Each detection empties
// and refills it, so an index holds only until the next detection.
std::vector<CCommandDetect::EnumDevice> st_HDeviceArray;
// Tells that a detection was started, not that it found something. Until it is set, an open is
// refused with SDKErr_SEQUENCE.
bool st_bDeviceDetect = false;
// Checked against the session limit at open, and must be zero before exit is allowed.
int32_t st_SessionCount = 0;
// Lets a detection recognise a session that belongs to an open camera and leave it open.
std::vector<const void*> g_openSessions;

// The detection stop, and the layer of the detection running now (to cancel its enumeration).
std::mutex g_detectStopMutex;
// Stays set across detections until StopDetect(false) lifts it; a new detection does not reset it.
bool g_bDetectStopped = false;
// Borrowed, and non-null only while a detection is registered; it is read and written under
// g_detectStopMutex.
CPTPCommand* g_pDetecting = nullptr;
bool g_bEnumCancelled = false;  // the running detection's transports were cancelled

// The wait between enumerations, in slices a stop can end.
constexpr unsigned kDetectWaitSlice = 10;

// Copies at most size - 1 characters and always terminates: with size 16, up to 15 characters are
// kept and the rest is cut. The source needs no terminator within that length. A size of 0 would
// wrap around in size - 1, so callers must pass at least 1.
void CopyTerminated(char* dst, const char* src, size_t size) {
    size_t n = strnlen(src, size - 1);
    std::memcpy(dst, src, n);
    dst[n] = '\0';
}

// The address the IP library found a camera at, for the dispatcher's device record: a camera
// found by discovery is known by it alone. Left empty for a USB camera.
void NetworkAddress(CPTPCommand& ptp, const void* device, char* out, size_t size, uint32_t timeout) {
    // Emptied first, so that each early return below leaves a valid empty string.
    out[0] = '\0';
    if (ptp.GetPTPTypeWithDeviceHandle(device) != CPTPCommand::LIB_IP) return;
    _KPL_DEVICEINFO info;
    std::memset(&info, 0, sizeof info);
    if (ptp.GetDeviceInfo(device, &info, timeout) != 0 || info.ip.IPAddress == 0) return;
    in_addr a{};
    // s_addr holds the address in network byte order, and the value is assigned without swapping,
    // so the device information must carry it in that order too.
    a.s_addr = info.ip.IPAddress;
    if (!inet_ntop(AF_INET, &a, out, static_cast<socklen_t>(size))) out[0] = '\0';
}
// A camera found but not usable, said once per camera and fault however many detections and
// opens meet it again: otherwise it would never appear, and nobody would know why.
void ReportUnusable(CPTPCommand& ptp, const void* device, const char* what, uint32_t timeout) {
    char address[64];
    NetworkAddress(ptp, device, address, sizeof address, timeout);
    const std::string camera = address[0] ? std::string("The camera at ") + address : std::string("A USB camera");
    // The first argument joins camera and fault, so a different fault at the same address makes a
    // different text.
    kvp::systemLogOnce((camera + ": " + what).c_str(), "camera", "%s cannot be used: %s.", camera.c_str(), what);
}
}  // namespace

// ---------------------------------------------------------------- start and end

SDKErr CCameraCommandInitExit::CommandExec(CSDKAPI& instance, CPTPCommand& ptp) {
    // Init has the one code tested here; any other code given to this class runs the exit.
    return m_iApiCode == 0x1001 ? Init_SDK(instance, ptp) : Exit_SDK(instance, ptp);
}

CGetErrorNumber* CCameraCommandInitExit::CreateGetErrorNumberObj() {
    return new (std::nothrow) CCameraGetErrorNumber(CCameraGetErrorNumber::API_CODE, nullptr);
}

// The platform, error object and lock must exist before the rest, so the base part goes first. The
// pre-process command is created only when the instance has none.
SDKErr CCameraCommandInitExit::Init_SDK(CSDKAPI& instance, CPTPCommand& ptp) {
    instance.SetHostBundle(m_pHostBundle);
    SDKErr err = BaseInit_SDK(instance, ptp);
    if (err) return err;
    if (!instance.GetPreProcessCommand()) {
        auto* pre = new (std::nothrow) CCameraCommandApiPreProcess;
        if (!pre) return SDKErr_NOMEMORY;
        instance.SetPreProcessCommand(pre);
    }
    // Gives the property list a function pointer through which a camera that asked to be closed
    // can be closed, without the list knowing the command classes.
    CCameraPropertyList::SetSDKCloseStarter(&RunSDKClose);
    return 0;
}

// Each member object is created only if it is missing, so those left from an earlier attempt are
// used again. The platform comes first because the lock and the init tool are obtained from it.
SDKErr CCameraCommandInitExit::BaseInit_SDK(CSDKAPI& instance, CPTPCommand& ptp) {
    if (!instance.GetPlatformDependent()) {
        auto* platform = new (std::nothrow) CPlatformDependentForMac;
        if (!platform) return 0x9002;
        instance.SetPlatformDependentPointer(platform);
    }
    if (!instance.GetErrorNumberObj()) {
        CGetErrorNumber* e = CreateGetErrorNumberObj();
        if (!e) return 0x9002;  // no error object yet: the reported code itself
        instance.SetErrorNumberObj(e);
    }
    if (InitializeCommonAPI(&instance)) return 0x9002;
    if (!instance.GetInstanceLock()) {
        CToolCriticalSection* lock = instance.GetPlatformDependent()->CreateToolCriticalSection();
        if (!lock) return SDKErr_NOMEMORY;
        instance.SetInstanceLock(lock);
    }
    // Tested before the lists are reset: a second init on a running layer ends here and cannot
    // wipe the device list or the count of open sessions.
    if (ptp.IsInitialized()) return SDKErr_SEQUENCE;
    if (!instance.GetPlatformDependent()->GetToolSDKInitExit()->QSDK_Init(&instance)) return SDKErr_INTERNAL;
    CCommandDetect::ClearDeviceArray();
    CCommandOpenClose::InitializeSessionInfo(instance.GetPlatformDependent());
    // The flag is passed in before it is set, so the layer sees whether an earlier initialization
    // had succeeded. It becomes true only once this one has.
    if (SDKErr err = ptp.Initialize(instance.GetErrorNumberObj(), CSDKAPI::st_bPTPInitialized)) return err;
    CSDKAPI::st_bPTPInitialized = true;
    return 0;
}

SDKErr CCameraCommandInitExit::Exit_SDK(CSDKAPI& instance, CPTPCommand& ptp) {
    if (!instance.GetPlatformDependent() || !instance.GetErrorNumberObj() || InitializeCommonAPI(&instance))
        return 0x1001;
    if (!ptp.IsInitialized()) return SDKErr_SEQUENCE;
    // Open handles still depend on the layer, so the caller has to close its cameras before the
    // exit can go through.
    if (CCommandOpenClose::SessionCount() > 0) return SDKErr_SEQUENCE;
    // The layer was initialized with the error object, and QSDK_Exit is reached through the
    // platform object, so both calls come before DeleteMemberObj.
    ptp.Finalize();
    instance.GetPlatformDependent()->GetToolSDKInitExit()->QSDK_Exit();
    // The error object goes with the members: record nothing through it any more.
    m_pGetErrorNumberObj = nullptr;
    m_pPlatformDependent = nullptr;
    instance.DeleteMemberObj();
    CSDKAPI::st_bPTPInitialized = false;
    return 0;
}

// ---------------------------------------------------------------- detection

void CCommandDetect::ClearDeviceArray() {
    // The flag is reset with the list, so an open after this needs a new detection.
    std::lock_guard<std::mutex> lock(g_sessionMutex);
    st_HDeviceArray.clear();
    st_bDeviceDetect = false;
}

// Gives null for an index out of range. The handle is returned by value, so the caller needs no
// lock to use it.
const void* CCommandDetect::GetDeviceHandle(long index) {
    std::lock_guard<std::mutex> lock(g_sessionMutex);
    if (index < 0 || static_cast<size_t>(index) >= st_HDeviceArray.size()) return nullptr;
    return st_HDeviceArray[static_cast<size_t>(index)].hDevice;
}

SDKErr CCommandDetect::GetUsbSerialNumber(long index, char* out) {
    // Looked up before g_sessionMutex is taken, so that the mutex is not held during a call into
    // the instance code. The index is still judged first: a bad one gives SDKErr_INVALIDPARAM even
    // when there is no instance.
    CSDKAPI* first = CSDKAPI::GetInstance(nullptr, true);
    std::lock_guard<std::mutex> lock(g_sessionMutex);
    if (index < 0 || static_cast<size_t>(index) >= st_HDeviceArray.size()) return SDKErr_INVALIDPARAM;
    if (!first) return SDKErr_NOMEMORY;
    if (!first->GetPlatformDependent()) return SDKErr_SEQUENCE;
    // A non-null out must have room for 256 bytes. With null, the call merely checks the index and
    // the state.
    if (out) CopyTerminated(out, st_HDeviceArray[static_cast<size_t>(index)].serialNumber, 256);
    return 0;
}

SDKErr CCommandDetect::GetDeviceAddress(long index, char* out, size_t size) {
    std::lock_guard<std::mutex> lock(g_sessionMutex);
    if (index < 0 || static_cast<size_t>(index) >= st_HDeviceArray.size()) return SDKErr_INVALIDPARAM;
    // The size test also keeps a size of 0 away from CopyTerminated.
    if (out && size) CopyTerminated(out, st_HDeviceArray[static_cast<size_t>(index)].address, size);
    return 0;
}

long CCommandDetect::DeviceCount() {
    std::lock_guard<std::mutex> lock(g_sessionMutex);
    return static_cast<long>(st_HDeviceArray.size());
}

bool CCommandDetect::DeviceDetected() {
    std::lock_guard<std::mutex> lock(g_sessionMutex);
    return st_bDeviceDetect;
}

void CCommandDetect::StopDetect(bool stop) {
    std::lock_guard<std::mutex> lock(g_detectStopMutex);
    g_bDetectStopped = stop;
    // One cancel per detection pass, and none when no detection is registered. Lifting the stop
    // does not undo a cancel here; the destructor of Detecting does that at the end of the pass.
    if (stop && g_pDetecting && !g_bEnumCancelled) {
        g_pDetecting->CancelEnumDevice(true);
        g_bEnumCancelled = true;
    }
}

bool CCommandDetect::DetectStopped() {
    std::lock_guard<std::mutex> lock(g_detectStopMutex);
    return g_bDetectStopped;
}

// Empties the list, asks the transports until something answers, and then keeps the cameras of
// this model. An empty result is tried up to DETECT_RETRY times with a wait after each, so finding
// nothing costs 5 x 400 = 2000 units of Wait besides the enumerations themselves.
SDKErr CCommandDetect::CommandExec(CSDKAPI& instance, CPTPCommand& ptp) {
    {
        // The open sessions are left alone: a detection does not close what is open.
        std::lock_guard<std::mutex> lock(g_sessionMutex);
        st_bDeviceDetect = true;
        st_HDeviceArray.clear();
    }
    {
        std::lock_guard<std::mutex> lock(g_detectStopMutex);
        // The test and the registration share one hold of the lock. A stop from another thread is
        // therefore either seen here or finds g_pDetecting set and cancels it; it cannot fall in
        // between.
        if (g_bDetectStopped) {
            *m_plCount = 0;
            return 0;
        }
        g_pDetecting = &ptp;
    }
    // Ends the registration on every way out of the method, including the early returns. It takes
    // the same lock as StopDetect, so a stop cannot still be using the pointer when it is cleared.
    struct Detecting {
        CPTPCommand& ptp;
        ~Detecting() {
            std::lock_guard<std::mutex> lock(g_detectStopMutex);
            g_pDetecting = nullptr;
            // The transports are shared with the other bundles: the cancel ends with this pass.
            if (g_bEnumCancelled) ptp.CancelEnumDevice(false);
            g_bEnumCancelled = false;
        }
    } detecting{ptp};
    CPlatformDependent* platform = instance.GetPlatformDependent();
    if (!platform) return SDKErr_SEQUENCE;
    _KPL_USB_ENUM usb;
    platform->GetToolMemory()->MemClear(&usb, sizeof usb);
    usb.MatchFlags = GetKplUsbEnumMode();
    usb.VendorID = GetKplUsbEnumVendorID();
    usb.ProductID = GetKplUsbEnumProductID();
    usb.SecondProductID = GetKplUsbEnumProductID_2();
    // The IP library reads its own request: the caller's, or an empty one.
    _KPL_WIFI_ENUM wifi;
    platform->GetToolMemory()->MemClear(&wifi, sizeof wifi);
    if (m_pOptions) wifi = m_pOptions->WifiEnum;
    // The filter may come from the caller, so the last byte is forced to a terminator before the
    // library reads it as text.
    wifi.NameFilter[sizeof wifi.NameFilter - 1] = '\0';
    // Overwrites the USB part of the caller's request, so that the network search filters by this
    // model's identifiers too.
    wifi.UsbEnum = usb;
    const uint64_t selection = m_pOptions ? m_pOptions->TransportSelection : CPTPCommand::TRANSPORT_USB;

    // The selection belongs to the shared layer, so it is changed for this enumeration and then
    // put back. The error is looked at only after that, or a failed enumeration would leave the
    // caller's selection in force.
    const uint64_t kept = ptp.GetTransportSelection();
    ptp.SetTransportSelection(selection);
    std::vector<const void*> devices;
    SDKErr err = 0;
    for (unsigned attempt = 0; attempt < DETECT_RETRY && !DetectStopped(); ++attempt) {
        devices.clear();
        err = ptp.EnumDevice(&usb, sizeof usb, &wifi, sizeof wifi, devices, static_cast<uint32_t>(GetCmdTimeout()));
        // An error ends the loop at once; only an empty result is worth another attempt.
        if (err || !devices.empty()) break;
        // The wait of 400 is cut into 40 slices of 10, so a stop is noticed after one slice at
        // most.
        for (unsigned waited = 0; waited < DETECT_WAIT && !DetectStopped(); waited += kDetectWaitSlice)
            platform->GetToolUtility()->Wait(kDetectWaitSlice);
    }
    ptp.SetTransportSelection(kept);
    if (err) return err;
    CheckDeviceHandle(ptp, devices);
    *m_plCount = DeviceCount();
    return 0;
}

void CCommandDetect::CheckDeviceHandle(CPTPCommand& ptp, const std::vector<const void*>& devices) {
    CToolString* strings = m_pPlatformDependent ? m_pPlatformDependent->GetToolString() : nullptr;
    auto info = std::make_unique<_KPL_PTP_DEVICE_INFO>();
    // Walks backwards, so devices A, B, C, if all are accepted, become rows 0 = C, 1 = B, 2 = A.
    // Callers' device indexes depend on this order.
    for (auto it = devices.rbegin(); it != devices.rend(); ++it) {
        const void* session = nullptr;
        // The model can only be read through a session. A device that gives none is passed over
        // without a report.
        if (ptp.Open(*it, &session) || !session) continue;
        // The transport gives an open camera's own session back: it must stay open.
        const bool open = CCommandOpenClose::IsOpenSession(session);
        // One buffer serves all devices, so it is cleared to keep the text of the previous one
        // from showing through.
        std::memset(info.get(), 0, sizeof *info);
        if (ptp.GetPTPDeviceInfoOfDevice(*it, session, info.get(), static_cast<uint32_t>(GetCmdTimeout())) == 0) {
            char model[256];
            CopyTerminated(model, info->Model, sizeof model);
            // A camera of another model is left out silently, since nothing is wrong with it.
            const bool ours = strings ? strings->StrCmp(model, NsCamera::PTP_GET_DEVICE_INFO_MODEL) == 0
                                      : std::strcmp(model, NsCamera::PTP_GET_DEVICE_INFO_MODEL) == 0;
            if (ours) {
                EnumDevice row{*it, {}, {}};
                CopyTerminated(row.serialNumber, info->SerialNumber, sizeof row.serialNumber);
                NetworkAddress(ptp, *it, row.address, sizeof row.address, static_cast<uint32_t>(GetCmdTimeout()));
                // Taken only for the insertion, after the slow device calls, so readers of the
                // list do not wait for a camera. IsOpenSession locks the same non-recursive mutex,
                // so it must not be called while this is held.
                std::lock_guard<std::mutex> lock(g_sessionMutex);
                st_HDeviceArray.push_back(row);
            }
        } else {
            ReportUnusable(ptp, *it, "its device information cannot be read", static_cast<uint32_t>(GetCmdTimeout()));
        }
        // Closes what this pass opened, whether or not the device was accepted. The row keeps the
        // device handle and no session; a later open makes its own.
        if (!open) ptp.CloseOfDevice(*it, session);
    }
}

// ---------------------------------------------------------------- open and close

void CCommandOpenClose::SetParam(long devIndex, char*** phCamera, SDK_USEREVENTCALLBACK callback,
                                 unsigned long userParam) {
    m_lDevIndex = devIndex;
    m_phCamera = phCamera;
    m_pCallback = callback;
    m_ulUserParam = userParam;
}

void CCommandOpenClose::InitializeSessionInfo(CPlatformDependent*) {
    std::lock_guard<std::mutex> lock(g_sessionMutex);
    st_SessionCount = 0;
    g_openSessions.clear();
}

int32_t CCommandOpenClose::SessionCount() {
    std::lock_guard<std::mutex> lock(g_sessionMutex);
    return st_SessionCount;
}

bool CCommandOpenClose::IsOpenSession(const void* session) {
    std::lock_guard<std::mutex> lock(g_sessionMutex);
    return std::find(g_openSessions.begin(), g_openSessions.end(), session) != g_openSessions.end();
}

namespace {
void ForgetSession(const void* session) {
    std::lock_guard<std::mutex> lock(g_sessionMutex);
    auto it = std::find(g_openSessions.begin(), g_openSessions.end(), session);
    if (it != g_openSessions.end()) g_openSessions.erase(it);
    // The test keeps the count from going below zero.
    if (st_SessionCount > 0) --st_SessionCount;
}
}  // namespace

// The first failing check decides the code: no detection, bad index, null output pointer, then the
// session limit. With the camera class's limit, a count of 3 still allows a fourth open, and a
// count of 4 gives 18.
SDKErr CCommandOpenClose::Open_CheckParameter() {
    if (!CCommandDetect::DeviceDetected()) return SDKErr_SEQUENCE;
    if (m_lDevIndex < 0 || m_lDevIndex >= CCommandDetect::DeviceCount()) return SDKErr_INVALIDPARAM;
    if (!m_phCamera) return SDKErr_NULLPOINTER;
    return Open_EvaluteSessionNum(SessionCount());
}

// Takes the named lock, the session and the handle data in that order; a failure gives back what
// was taken before it, in reverse.
SDKErr CCommandOpenClose::Open_CameraHandle(CSDKAPI&, CPTPCommand& ptp) {
    if (!m_pPlatformDependent) return SDKErr_SEQUENCE;
    CToolMutex* mutex = m_pPlatformDependent->GetToolMutex();
    if (!CCommandDetect::DeviceDetected()) return SDKErr_SEQUENCE;
    // Looked up anew, so an index whose row has gone since the parameter check ends the open here.
    const void* device = CCommandDetect::GetDeviceHandle(m_lDevIndex);
    if (!device) return SDKErr_INVALIDPARAM;
    char serial[256] = {};
    if (SDKErr err = CCommandDetect::GetUsbSerialNumber(m_lDevIndex, serial)) return err;
    // The camera's identity, held while the session is open; its outcome does not stop the open.
    const std::string name = CToolMutexForMac::OpenLockName(NsCamera::PTP_GET_DEVICE_INFO_MODEL, serial);
    void* lockHandle = nullptr;
    mutex->CreateMutex(name.c_str(), &lockHandle);
    auto releaseLock = [&] {
        // The handle stays null if the lock was not obtained, and then there is nothing to
        // release.
        if (lockHandle) mutex->ReleaseMutex(lockHandle);
    };
    const void* session = nullptr;
    if (SDKErr err = ptp.OpenSession(device, &session, static_cast<uint32_t>(GetCmdTimeout()))) {
        releaseLock();
        return err;
    }
    CCameraHandleData* hd = CreateHandleData();
    if (!hd) {
        // No handle owns the session yet, so it has to be closed directly.
        ptp.CloseSession(session, static_cast<uint32_t>(GetCmdTimeout()));
        releaseLock();
        return SDKErr_NOMEMORY;
    }
    if (!hd->Initialize()) {
        delete hd;
        ptp.CloseSession(session, static_cast<uint32_t>(GetCmdTimeout()));
        releaseLock();
        return SDKErr_INTERNAL;
    }
    // From here on the handle carries the session and the lock, and closing or disposing of the
    // handle releases both.
    hd->m_hSession = session;
    hd->m_hDevice = device;
    hd->m_hOpenLock = lockHandle;
    hd->SetErrorNumber(0, 0);
    *m_phCamera = hd->Handle();
    // Also kept in the command, because the derived open uses it to find the new handle.
    m_hCamera = hd->Handle();
    // Counted as the last step, so none of the failure paths above has to take the session off the
    // records again.
    std::lock_guard<std::mutex> lock(g_sessionMutex);
    ++st_SessionCount;
    g_openSessions.push_back(session);
    return 0;
}

SDKErr CCommandOpenClose::Close_CameraHandle(CSDKAPI&, CPTPCommand& ptp) {
    CCameraHandleData* hd = CCameraHandleData::GetCameraHandleData(m_hCamera);
    if (!hd || !hd->m_hSession) return SDKErr_INVALIDHANDLE;
    // The result is not looked at: the handle is freed even if the camera no longer answers.
    ptp.CloseSession(hd->m_hSession, static_cast<uint32_t>(GetCmdTimeout()));
    hd->DisposeMutexHandle(m_pPlatformDependent);
    // Needs the session from the handle data, so it must come before the delete.
    ForgetSession(hd->m_hSession);
    delete hd;
    m_hCamera = nullptr;
    return 0;
}

// Gives up a camera without closing the session on it: the transport handle is disposed of
// instead. No exception leaves this method, and a null or sessionless handle is ignored.
void CCommandOpenClose::DisposeCameraHandle(CPTPCommand& ptp, char** hCamera, CPlatformDependent* platform) {
    try {
        CCameraHandleData* hd = CCameraHandleData::GetCameraHandleData(hCamera);
        if (!hd || !hd->m_hSession) return;
        // Not from the camera's own polling thread: the poll still uses the handle.
        if (!hd->PropList().StopCheckPropList()) return;
        ptp.DisposeKplHandle(hd->m_hSession);
        hd->DisposeMutexHandle(platform);
        ForgetSession(hd->m_hSession);
        delete hd;
    } catch (...) {
    }
}

SDKErr CCameraCommandOpenClose::CheckParameter() {
    return m_iApiCode == API_OPEN ? Open_CheckParameter() : Close_CheckParameter();
}

SDKErr CCameraCommandOpenClose::CommandExec(CSDKAPI& instance, CPTPCommand& ptp) {
    return m_iApiCode == API_OPEN ? Open_CameraHandle(instance, ptp) : Close_CameraHandle(instance, ptp);
}

CCameraHandleData* CCameraCommandOpenClose::CreateHandleData() { return new (std::nothrow) CCameraHandleData; }

// Adds the reading of the object list to the base open. If that fails, the open counts as failed
// as a whole: the camera is closed again, and the caller's pointer, already filled in by the base,
// is set back to null.
SDKErr CCameraCommandOpenClose::Open_CameraHandle(CSDKAPI& instance, CPTPCommand& ptp) {
    if (SDKErr err = CCommandOpenClose::Open_CameraHandle(instance, ptp)) return err;
    CCameraHandleData* hd = CCameraHandleData::GetCameraHandleData(m_hCamera);
    SDKErr err = hd ? hd->GetObjectHandles(this, m_hCamera) : SDKErr_INVALIDHANDLE;
    if (err) {
        // A busy camera is asked again at the next open; any other failure is the camera's own.
        if (hd && err != CCameraHandleData::SDKErr_DEVICEBUSY)
            ReportUnusable(ptp, hd->m_hDevice, "its list of objects cannot be read", static_cast<uint32_t>(GetCmdTimeout()));
        Close_CameraHandle(instance, ptp);
        m_hCamera = nullptr;
        *m_phCamera = nullptr;
        return err;
    }
    // Registered last, so a handle that is torn down by a failed open never had the user's
    // callback.
    hd->SetUserCallback(m_pCallback, m_ulUserParam);
    return 0;
}

SDKErr CCameraCommandOpenClose::Close_CameraHandle(CSDKAPI& instance, CPTPCommand& ptp) {
    // The handle is freed only once its polling thread is joined.
    if (CCameraHandleData* hd = CCameraHandleData::GetCameraHandleData(m_hCamera))
        if (!hd->PropList().StopCheckPropList()) return SDKErr_SEQUENCE;
    CCommandOpenClose::Close_CameraHandle(instance, ptp);
    return 0;
}

SDKErr RunSDKClose(char** hCamera) {
    CSDKAPI* instance = CSDKAPI::GetInstance(hCamera, true);
    if (!instance) return SDKErr_NOTINITIALIZED;
    // As SDK_Close: the polling thread is joined before the instance lock is taken, since its
    // user callback may be waiting for that lock.
    if (CCameraHandleData* hd = CCameraHandleData::GetCameraHandleData(hCamera)) hd->PropList().StopCheckPropList();
    CCameraCommandOpenClose close(CCameraCommandOpenClose::API_CLOSE, hCamera);
    // Detached only after a successful close, since after a failure the handle still needs its
    // instance. The return value is 0 either way.
    if (instance->API_CommandExec(close) == 0) CSDKAPI::DetachHandle(instance);
    return 0;
}

// ---------------------------------------------------------------- changed properties

void SetPropertySlot(SDK_PROPERTY& p, int slot, int64_t v) { std::memcpy(p.value + 8 * slot, &v, sizeof v); }

// Copies bytes instead of casting, because the packed record leaves the slots unaligned: after the
// 2-byte count and the 8-byte apiCode, the first value starts at offset 10. The 80-byte area gives
// valid slots 0 to 9.
int64_t GetPropertySlot(const SDK_PROPERTY& p, int slot) {
    int64_t v = 0;
    std::memcpy(&v, p.value + 8 * slot, sizeof v);
    return v;
}

SDKErr CCameraCommandGetChangedProperty::CheckParameter() {
    if (!m_pRecord) return SDKErr_NULLPOINTER;
    // Cleared before the command runs, so a call that fails later still leaves a count of 0.
    std::memset(m_pRecord, 0, sizeof *m_pRecord);
    return 0;
}

// Sorts property codes that share one API code into the number that tells them apart; -1 means the
// code has none.
int CCameraCommandGetChangedProperty::WhichSelector(uint16_t code) {
    switch (code) {
    case 0xD395:
        return 0;
    case 0xD10B: case 0xD332: case 0xD33F: case 0xD343: case 0xD347: case 0xD35A: case 0xD361: case 0xD375:
        return 1;
    case 0xD10A: case 0xD333: case 0xD340: case 0xD344: case 0xD35B: case 0xD362: case 0xD372: case 0xD376:
        return 2;
    case 0xD373: case 0xD377:
        return 3;
    case 0xD374: case 0xD378:
        return 4;
    default:
        return -1;
    }
}

// Writes the selector to slot 0 and the value to slot 1: an entry of 0xD373 with value 5 becomes 3
// and 5. The entry is removed before its code is judged, so an unsupported one cannot block the
// list at the next call.
SDKErr CCameraCommandGetChangedProperty::DevPropToApiParam_Which(char**, std::vector<PropData>& list,
                                                                 SDK_PROPERTY& out) {
    if (list.empty()) return SDKErr_INTERNAL;
    // A copy, because the element is deleted on the next line.
    const PropData entry = list.front();
    CCameraPropertyList::DeletePropData(list, 0);
    const int selector = WhichSelector(entry.propCode);
    if (selector < 0) return SDKErr_NOTSUPPORTEDVALUE;
    SetPropertySlot(out, 0, selector);
    SetPropertySlot(out, 1, entry.value);
    return 0;
}

SDKErr CCameraCommandGetChangedProperty::DevPropListToApiParamList(std::vector<PropData>& list) {
    // 17600 bytes of entries at 88 each make 200. An aperture entry at index 198 still fits with
    // its range entry at 199; at index 199 the loop stops and leaves it in the list.
    constexpr size_t kMax = sizeof m_pRecord->property / sizeof m_pRecord->property[0];
    size_t index = 0;
    SDKErr err = 0;
    while (!list.empty() && index < kMax) {
        const PropData first = list.front();
        const PropCodeRow* row = nullptr;
        for (size_t i = 0; i < TBL_PROP_CODE_LIST_COUNT; ++i)
            if (TBL_PROP_CODE_LIST[i].propCode == first.propCode) {
                row = &TBL_PROP_CODE_LIST[i];
                break;
            }
        // A property without a row is dropped and takes no room in the record.
        if (!row) {
            CCameraPropertyList::DeletePropData(list, 0);
            continue;
        }
        // An aperture entry needs room for the range entry after it; else both wait.
        if (row->apiCode == 0x2040 && APERTURE_CAPS_ENTRY && index + 1 >= kMax) break;
        SDK_PROPERTY& out = m_pRecord->property[index];
        std::memset(&out, 0, sizeof out);
        out.apiCode = row->apiCode;
        if (row->converter) {
            // Remembered to notice a converter that removed nothing; the loop would otherwise meet
            // the same entry again and again and fill the record with it.
            const size_t before = list.size();
            err = row->converter(m_hCamera, list, out);
            // A converter must use up at least the entry that started it.
            if (list.size() == before && !list.empty() && list.front().propCode == first.propCode)
                CCameraPropertyList::DeletePropData(list, 0);
            if (err) {
                // The index has not moved yet, so the failed entry is not counted; clearing it
                // keeps half-written data out of the record.
                std::memset(&out, 0, sizeof out);
                break;
            }
        } else {
            SetPropertySlot(out, 0, first.value);
            CCameraPropertyList::DeletePropData(list, 0);
        }
        // An aperture entry is followed by the allowed aperture range.
        if (out.apiCode == 0x2040 && APERTURE_CAPS_ENTRY) {
            SDK_PROPERTY& caps = m_pRecord->property[index + 1];
            std::memset(&caps, 0, sizeof caps);
            err = APERTURE_CAPS_ENTRY(m_hCamera, &caps);
            if (err) {
                std::memset(&caps, 0, sizeof caps);
                // Unlike a failed converter, this keeps the aperture entry: if it stood at index
                // 7, the count becomes 8 and the cleared range entry is left out.
                ++index;
                break;
            }
            ++index;
        }
        ++index;
    }
    // Entries converted before a failure are handed out all the same.
    m_pRecord->count = static_cast<uint16_t>(index);
    return err;
}

SDKErr CCameraCommandGetChangedProperty::CommandExec(CSDKAPI&, CPTPCommand&) {
    CCameraHandleData* hd = CCameraHandleData::GetCameraHandleData(m_hCamera);
    if (!hd) return SDKErr_INVALIDHANDLE;
    CCameraPropertyList& props = hd->PropList();
    // Held over the whole conversion, because the entries are removed from the handle's live list
    // and not from a copy.
    if (SDKErr err = props.EnterCriticalSection()) return err;
    SDKErr err = 0;
    try {
        err = DevPropListToApiParamList(props.Entries());
        // Entries beyond the record's room stay for the next call.
    } catch (...) {
        // Released by hand before the exception goes on; otherwise the list would stay locked for
        // its other users.
        props.LeaveCriticalSection();
        throw;
    }
    props.LeaveCriticalSection();
    return err;
}
