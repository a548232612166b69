/*
 * Keeps a process-wide registry that pairs camera handles with CSDKAPI instances, and runs each
 * API call object against one instance. An ordinary call goes through Execute, which initialises
 * the object, takes the instance lock, runs the pre-step, the check and the work, and lets the
 * object turn the final error into its return value. Guarded turns exceptions into SDKErr codes
 * along the way. Two locks are at work: the registry mutex covers only table access, the instance
 * lock a whole call.
 */
#include "sdkframe/SDKAPI.h"

#include <mutex>
#include <new>

#include "sdkframe/DebugLog.h"
#include "sdkframe/GetErrorNumber.h"
#include "sdkframe/HandleData.h"
#include "sdkframe/PlatformDependent.h"

using namespace NsSDK;

// A row with a null handle is an instance no camera uses yet. Read or change the rows only while
// holding registryMutex().
std::vector<CInstanceData> CSDKAPI::st_InstanceData;
bool CSDKAPI::st_bPTPInitialized = false;

namespace {
// The registry is changed by start, end, open, close and the hooks while calls for other
// cameras may be looking instances up.
std::recursive_mutex& registryMutex() {
    // A function-local static is built on first use, so it is ready whichever source file calls
    // first. Being recursive, it lets a thread that holds it enter another registry method.
    static std::recursive_mutex m;
    return m;
}
}  // namespace

void CSDKAPI::CheckLayout() {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    namespace L = kvsdk::layout;
    static_assert(offsetof(CSDKAPI, m_PTPCmd) == L::kPTPCommandOffset);
    static_assert(sizeof(CPTPCommand) == L::kPTPCommandSize);
    static_assert(offsetof(CSDKAPI, m_pHostBundle) == L::kHostBundleOffset);
    static_assert(offsetof(CSDKAPI, m_pPlatformDependent) == L::kPlatformOffset);
    static_assert(offsetof(CSDKAPI, m_pGetErrorNumberObj) == L::kErrorObjectOffset);
    static_assert(offsetof(CSDKAPI, m_pInstanceLock) == L::kInstanceLockOffset);
    static_assert(offsetof(CSDKAPI, m_pPreProcess) == L::kPreProcessOffset);
    static_assert(sizeof(CSDKAPI) == L::kSDKAPISize);
#pragma GCC diagnostic pop
    CPTPCommand::CheckLayout();
}

CSDKAPI::~CSDKAPI() {
    DeleteMemberObj();
    // The shared model-conversion singleton goes with the parameter objects.
}

// ---------------------------------------------------------------- registry

CSDKAPI* CSDKAPI::InitInstance() {
    std::lock_guard<std::recursive_mutex> lock(registryMutex());
    // Starting from an empty table puts the new instance at index 0, the row GetInstance(nullptr,
    // true) returns.
    st_InstanceData.clear();
    auto* instance = new (std::nothrow) CSDKAPI;
    if (instance) st_InstanceData.push_back({nullptr, instance});
    return instance;
}

// Counts the instance InitInstance made: n = 4 adds three, n = 1 adds none and succeeds. When
// memory runs out, the rows added so far stay.
bool CSDKAPI::CreateInstance(long n) {
    if (n <= 0) return false;
    std::lock_guard<std::recursive_mutex> lock(registryMutex());
    for (long i = 1; i < n; ++i) {
        auto* instance = new (std::nothrow) CSDKAPI;
        if (!instance) return false;
        st_InstanceData.push_back({nullptr, instance});
    }
    return true;
}

void CSDKAPI::ExitInstance() {
    std::vector<CInstanceData> rows;
    {
        std::lock_guard<std::recursive_mutex> lock(registryMutex());
        // Swapping the rows out first lets the destructors run without the registry lock, while
        // lookups already see an empty table.
        rows.swap(st_InstanceData);
    }
    for (auto& row : rows)
        if (row.bOwned) delete row.pInstance;
}

void CSDKAPI::AttachHandle(char** hCamera, CSDKAPI* instance) {
    std::lock_guard<std::recursive_mutex> lock(registryMutex());
    for (auto& row : st_InstanceData)
        if (row.pInstance == instance) {
            row.hCamera = hCamera;
            return;
        }
}

void CSDKAPI::DetachHandle(CSDKAPI* instance) {
    std::lock_guard<std::recursive_mutex> lock(registryMutex());
    for (auto& row : st_InstanceData)
        if (row.pInstance == instance) {
            // The row stays with a null handle, so GetInstance can give the instance to another
            // camera.
            row.hCamera = nullptr;
            return;
        }
}

void CSDKAPI::InitFromQSDK(char** hCamera, CSDKAPI* instance) {
    {
        std::lock_guard<std::recursive_mutex> lock(registryMutex());
        // The false marks the instance as owned by the caller, so ExitInstance drops the row
        // without deleting it.
        st_InstanceData.push_back({hCamera, instance, false});
    }
    DEBUG_StartLog(instance);
}

void CSDKAPI::ExitFromQSDK(char** hCamera, CSDKAPI*) {
    DEBUG_EndLog();
    std::lock_guard<std::recursive_mutex> lock(registryMutex());
    for (auto it = st_InstanceData.begin(); it != st_InstanceData.end(); ++it)
        if (it->hCamera == hCamera) {
            // Erasing invalidates the iterator, so the loop must end here.
            st_InstanceData.erase(it);
            return;
        }
}

// A handle without a row falls through to the first free instance, or null if none is free. With
// rows {A, i0} and {null, i1}, A gives i0, B gives i1, and a null handle gives i0 with bFirst,
// otherwise i1. Nothing is reserved: the row stays free until AttachHandle.
CSDKAPI* CSDKAPI::GetInstance(char** hCamera, bool bFirst) {
    std::lock_guard<std::recursive_mutex> lock(registryMutex());
    if (hCamera) {
        for (auto& row : st_InstanceData)
            if (row.hCamera == hCamera) return row.pInstance;
    } else if (bFirst) {
        return st_InstanceData.empty() ? nullptr : st_InstanceData.front().pInstance;
    }
    for (auto& row : st_InstanceData)
        if (!row.hCamera) return row.pInstance;
    return nullptr;
}

// An index is not a lasting name for an instance, because ExitFromQSDK shifts the later rows down.
CSDKAPI* CSDKAPI::GetInstanceOfIndex(int i) {
    std::lock_guard<std::recursive_mutex> lock(registryMutex());
    if (i < 0 || static_cast<size_t>(i) >= st_InstanceData.size()) return nullptr;
    return st_InstanceData[i].pInstance;
}

int CSDKAPI::GetInstanceSize() {
    std::lock_guard<std::recursive_mutex> lock(registryMutex());
    return static_cast<int>(st_InstanceData.size());
}

// ---------------------------------------------------------------- members

void CSDKAPI::SetPlatformDependentPointer(CPlatformDependent* p) {
    m_pPlatformDependent = p;
    m_PTPCmd.SetPlatformDependentPointer(p);
}

void CSDKAPI::SetErrorNumberObj(CGetErrorNumber* e) {
    m_pGetErrorNumberObj = e;
    m_PTPCmd.SetErrorNumberObj(e);
    // The link runs both ways: the command layer gets the error object, and the error object gets
    // the command layer.
    if (e) e->SetPTPCommand(&m_PTPCmd);
}

// The value is kept in the pre-step object, from which Execute copies it into each command.
// Without that object it is dropped and the default applies.
void CSDKAPI::SetCmdTimeout(long ms) {
    if (m_pPreProcess) m_pPreProcess->SetCmdTimeout(ms);
}

bool CSDKAPI::IsInitialize() {
    return m_pPlatformDependent && m_pGetErrorNumberObj && m_PTPCmd.IsInitialized();
}

// Deletes the helpers this instance owns and nulls the pointers, so a second call finds nothing to
// delete. The platform object goes last because the libraries are unbound through it.
void CSDKAPI::DeleteMemberObj() {
    delete m_pPreProcess;
    m_pPreProcess = nullptr;
    delete m_pGetErrorNumberObj;
    m_pGetErrorNumberObj = nullptr;
    delete m_pInstanceLock;
    m_pInstanceLock = nullptr;
    // The command layer's libraries were bound through the factory: unbind them first.
    m_PTPCmd.Library(CPTPCommand::LIB_USB).Unload();
    m_PTPCmd.Library(CPTPCommand::LIB_IP).Unload();
    delete m_pPlatformDependent;
    m_pPlatformDependent = nullptr;
    m_PTPCmd.SetPlatformDependentPointer(nullptr);
}

// ---------------------------------------------------------------- pre-step

SDKErr CCameraCommandApiPreProcess::CommandExec(CSDKAPI&, CPTPCommand&) {
    if (!m_hCamera) return 0;
    if (m_iApiCode == API_CLOSE || m_iApiCode == API_READ_IMAGE_INFO || m_iApiCode == API_READ_IMAGE) return 0;
    // Writes 0 before the work starts, so that a value left by an earlier call does not remain.
    return SetDevicePropInt(PROP_PTP_ERROR, KPL_PTP_DATA_TYPE_UINT16, 0);
}

// The pre-step object is shared by all calls on the instance, so its number and handle must be set
// under the instance lock, which Execute holds.
SDKErr CSDKAPI::ApiPreProcess(int iApiCode, char** hCamera) {
    if (!m_pPreProcess) return 0;
    m_pPreProcess->SetApiNumber(iApiCode);
    m_pPreProcess->SetCameraHandle(hCamera);
    SDKErr err;
    try {
        err = m_pPreProcess->CommandExec(*this, m_PTPCmd);
    } catch (SDKErr thrown) {
        err = thrown;
    }
    // Only a camera that cannot be reached stops the call here.
    if (err == SDKErr_COMMUNICATION || err == SDKErr_TIMEOUT || err == SDKErr_DISCONNECTED) return err;
    // Other errors are dropped on purpose: a camera that refuses the property write still gets the
    // real command.
    return 0;
}

// ---------------------------------------------------------------- executors

namespace {
// Holds the instance lock for one call, whatever way the call leaves.
class InstanceLockHold {
public:
    explicit InstanceLockHold(CToolCriticalSection* lock) : m_lock(lock) {
        // A null lock is allowed; the call then runs unserialised.
        if (m_lock) m_lock->EnterCriticalSection();
    }
    ~InstanceLockHold() {
        if (m_lock) m_lock->LeaveCriticalSection();
    }
    InstanceLockHold(const InstanceLockHold&) = delete;
    InstanceLockHold& operator=(const InstanceLockHold&) = delete;

private:
    CToolCriticalSection* m_lock;
};

// The step must return an SDKErr. Steps that produce another value store it in a captured variable
// and return 0.
template <class F>
SDKErr Guarded(F&& step) {
    try {
        return step();
    } catch (SDKErr thrown) {
        return thrown;
    } catch (const std::bad_alloc&) {
        return SDKErr_NOMEMORY;
    } catch (...) {
        return SDKErr_INTERNAL;
    }
}
}  // namespace

// The first non-zero error skips the remaining steps, but result() runs on every path, since it
// makes the caller's return value.
template <class Check, class Work, class Result>
int CSDKAPI::Execute(CCommonAPI& object, bool copyTimeout, Check check, Work work, Result result) {
    SDKErr err = Guarded([&] { return object.InitializeCommonAPI(nullptr); });
    if (err) {
        // This -1 is what the caller gets if result() throws.
        int r = -1;
        Guarded([&] {
            r = result(err);
            return 0;
        });
        return r;
    }
    // Held until return, so the result conversion and the close request below are covered too.
    InstanceLockHold hold(m_pInstanceLock);
    if (copyTimeout)
        object.SetCmdTimeout(m_pPreProcess ? m_pPreProcess->GetCmdTimeout() : CCommonAPI::DEFAULT_COMMAND_TIMEOUT);
    err = Guarded([&] {
        SDKErr e = ApiPreProcess(object.GetApiNumber(), object.GetCameraHandle());
        if (!e) e = check();
        if (!e) e = work();
        return e;
    });
    int r = -1;
    Guarded([&] {
        r = result(err);
        return 0;
    });
    // The return value is already settled, so a failure in the callback or in starting the close
    // thread does not change it.
    if (err == SDKErr_CLOSEREQUEST) {
        char** h = object.GetCameraHandle();
        if (CCameraHandleData* hd = CCameraHandleData::GetCameraHandleData(h)) {
            Guarded([&] {
                hd->PropList().UserCallback(h, 7);
                return hd->StartSDKCloseThread();
            });
        }
    }
    return r;
}

// Goes round Execute: no common initialisation, instance lock, timeout or pre-step.
int CSDKAPI::API_InitExit(CCommandInitExit& command) {
    SDKErr err = Guarded([&] { return command.CommandExec(*this, m_PTPCmd); });
    int r = -1;
    Guarded([&] {
        r = command.SdkApiReturnValue(err);
        return 0;
    });
    return r;
}

// The only entry that copies the timeout and checks with CheckParameter; the three parameter
// entries check the camera handle instead.
int CSDKAPI::API_CommandExec(CCommand& command) {
    return Execute(
        command, true, [&] { return command.CheckParameter(); },
        [&] { return command.CommandExec(*this, m_PTPCmd); },
        [&](SDKErr e) { return command.SdkApiReturnValue(e); });
}

int CSDKAPI::API_SetParamFunc(CParamForSetFunc& param) {
    return Execute(
        param, false, [&] { return param.CheckCameraHandle(); }, [&] { return param.SetParamFunc(); },
        [&](SDKErr e) { return param.SetFunc_ReturnValue(e); });
}

int CSDKAPI::API_GetParamFunc(CParamForGetFunc& param) {
    return Execute(
        param, false, [&] { return param.CheckCameraHandle(); }, [&] { return param.GetParamFunc(); },
        [&](SDKErr e) { return param.GetFunc_ReturnValue(e); });
}

int CSDKAPI::API_GetParamCapsFunc(CParamForGetCapsFunc& param) {
    return Execute(
        param, false, [&] { return param.CheckCameraHandle(); }, [&] { return param.GetCapsFunc(); },
        [&](SDKErr e) { return param.GetCapsFunc_ReturnValue(e); });
}
