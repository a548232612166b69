// The PTP command layer: the transport libraries bound by name, then the command layer over
// them (start and end, errors, the handle table); enumeration, sessions, events, storages and
// objects are in PTPCommandSessions.cpp.
#include "sdkframe/PTPCommand.h"

#include "PTPCommandParts.h"

using namespace ptpcommandparts;

// ---------------------------------------------------------------- binding

const char* const CKPLPTPLib::FUNCTION_NAMES[31] = {
    "KPL_Init",
    "KPL_Exit",
    "KPL_GetLastError",
    "KPL_EnumDevice",
    "KPL_EnumDeviceLogo",
    "KPL_GetDeviceInfo",
    "KPL_Open",
    "KPL_Close",
    "KPL_PTP_GetDeviceInfo",
    "KPL_PTP_OpenSession",
    "KPL_PTP_CloseSession",
    "KPL_PTP_SetPtpEventCallback",
    "KPL_PTP_ResetPtpEventCallback",
    "KPL_PTP_GetStorageIDs",
    "KPL_PTP_GetStorageInfo",
    "KPL_PTP_GetNumObjects",
    "KPL_PTP_GetObjectHandles",
    "KPL_PTP_GetObjectInfo",
    "KPL_PTP_GetObject",
    "KPL_PTP_GetThumb",
    "KPL_PTP_DeleteObject",
    "KPL_PTP_InitiateCapture",
    "KPL_PTP_GetDevicePropDesc_Int",
    "KPL_PTP_GetDevicePropDesc_Str",
    "KPL_PTP_GetDevicePropValue",
    "KPL_PTP_SetDevicePropValue",
    "KPL_PTP_ResetDevicePropValue",
    "KPL_PTP_InitiateOpenCapture",
    "KPL_PTP_TerminateOpenCapture",
    "KPL_PTP_VendorExtensionOperation",
    "KPL_SetDeviceBusyRetryInfo",
};

CKPLPTPLib::~CKPLPTPLib() { Unload(); }

int CKPLPTPLib::Load(const char* fileName) {
    // The platform supplies the module loader, so SetPlatformDependentPointer has to come before
    // the first load.
    if (!m_pPlatformDependent) return kLoadFailed;
    CToolExternalModule* loader = m_pPlatformDependent->GetToolExternalModule();
    // A module that is already loaded is kept, and only its functions are looked up again.
    if (!m_hModule) {
        m_hModule = loader->LoadKPLPTPLibrary(fileName);
        if (!m_hModule) return kLoadFailed;
    }
    // When a function is missing the module stays loaded, and it is up to the caller to unload it,
    // as CPTPCommand::Initialize does.
    return GetKPLPTPFunctionPointers() ? 0 : kLoadFailed;
}

bool CKPLPTPLib::GetKPLPTPFunctionPointers() {
    CToolExternalModule* loader = m_pPlatformDependent->GetToolExternalModule();
    // The addresses are gathered here and copied into the function table only when all 31 were
    // found, so a failed lookup never leaves a half-filled table. The copy goes by position: the
    // order of FUNCTION_NAMES must match the order of the table's members.
    void* slots[31] = {};
    for (int i = 0; i < 31; ++i) {
        slots[i] = loader->GetProcAddress(m_hModule, FUNCTION_NAMES[i]);
        if (!slots[i]) return false;  // the binding stops at the first missing name
    }
    // Function and object pointers have one representation on this platform.
    std::memcpy(&m_fn, slots, sizeof m_fn);
    return true;
}

void CKPLPTPLib::ReleaseKPLPTPFunctionPointers() {
    CToolExternalModule* loader = m_pPlatformDependent->GetToolExternalModule();
    void* slots[31];
    std::memcpy(slots, &m_fn, sizeof m_fn);
    for (void* p : slots) loader->ReleaseProcAddress(p);
    // An empty table makes later calls answer kNotBound instead of jumping into a library that is
    // no longer there.
    m_fn = KPLPTPFunctions{};
}

int CKPLPTPLib::Unload() {
    // Without a module there is nothing to do, so Initialize, Finalize and the destructor can each
    // call this whatever came before.
    if (m_hModule && m_pPlatformDependent) {
        // The loader takes the function addresses back while the module is still loaded.
        ReleaseKPLPTPFunctionPointers();
        m_pPlatformDependent->GetToolExternalModule()->UnloadLibrary(m_hModule);
        m_hModule = nullptr;
    }
    return 0;
}

Err CKPLPTPLib::LibraryResult(bool failed) {
    if (!failed) return 0;
    // The null handle asks for the library's own last error, not that of one session. The getter
    // belongs to the same table, so it can be unbound as well.
    return m_fn.KPL_GetLastError ? m_fn.KPL_GetLastError(nullptr) : kNotBound;
}

Err CKPLPTPLib::SessionResult(int result, const void* session) {
    // Any result other than 0 is only a sign of failure; the code returned is the last error that
    // the library keeps for this session.
    if (result == 0) return 0;
    return m_fn.KPL_GetLastError ? m_fn.KPL_GetLastError(session) : kNotBound;
}

Err CKPLPTPLib::KPL_Init(void* profile) {
    // The binding is tested before the argument, so an unloaded library answers kNotBound whatever
    // is passed. The other wrappers keep this order too.
    if (!m_fn.KPL_Init) return kNotBound;
    if (profile) return kNullArgument;
    return LibraryResult(m_fn.KPL_Init(nullptr) != 0);
}

Err CKPLPTPLib::KPL_Exit() {
    if (!m_fn.KPL_Exit) return kNotBound;
    // The library's exit gives no result that is looked at here, so a bound call counts as
    // success.
    m_fn.KPL_Exit();
    return 0;
}

Err CKPLPTPLib::KPL_GetLastError(const void* handle) {
    if (!m_fn.KPL_GetLastError) return kNotBound;
    return m_fn.KPL_GetLastError(handle);
}

Err CKPLPTPLib::KPL_EnumDevice(void* record, uint32_t recordSize, std::vector<const void*>& handles,
                               uint32_t timeout) {
    if (!m_fn.KPL_EnumDevice) return kNotBound;
    if (!record) return kNullArgument;
    const void* found[ENUM_DEVICE_NUM_MAX] = {};
    int n = m_fn.KPL_EnumDevice(record, recordSize, found, ENUM_DEVICE_NUM_MAX, timeout);
    // Only -1 is a failure, and it leaves the caller's list as it was. Any other negative count is
    // treated as zero below and gives an empty list with success.
    if (n == -1) return LibraryResult(true);
    handles.clear();
    // The count comes from the library: never beyond the array it was given.
    if (n < 0) n = 0;
    if (static_cast<uint32_t>(n) > ENUM_DEVICE_NUM_MAX) n = ENUM_DEVICE_NUM_MAX;
    handles.assign(found, found + n);
    return 0;
}

Err CKPLPTPLib::KPL_CancelEnumDevice(int cancel) {
    if (!m_hModule || !m_pPlatformDependent) return kNotBound;
    // This name is not among the 31 required ones, so it is looked up on each call and a library
    // without it can still be used. Its result is returned directly, without asking for the last
    // error.
    auto fn = reinterpret_cast<PFN_KPL_CancelEnumDevice>(
        m_pPlatformDependent->GetToolExternalModule()->GetProcAddress(m_hModule, "KPL_CancelEnumDevice"));
    return fn ? fn(cancel) : kNotBound;
}

Err CKPLPTPLib::KPL_EnumDeviceLogo(char* name, char* address, int* count, uint32_t timeout) {
    if (!m_fn.KPL_EnumDeviceLogo) return kNotBound;
    // Only -1 means failure here; other results count as success.
    return LibraryResult(m_fn.KPL_EnumDeviceLogo(name, address, count, timeout) == -1);
}

Err CKPLPTPLib::KPL_GetDeviceInfo(const void* device, _KPL_DEVICEINFO* info, uint32_t timeout) {
    if (!m_fn.KPL_GetDeviceInfo) return kNotBound;
    if (!info) return kNullArgument;
    return LibraryResult(m_fn.KPL_GetDeviceInfo(device, info, timeout) != 0);
}

Err CKPLPTPLib::KPL_Open(const void* device, const void** session) {
    if (!m_fn.KPL_Open) return kNotBound;
    if (!session) return kNullArgument;
    *session = m_fn.KPL_Open(device);
    // A null session is the library's sign of failure. The caller's variable has been overwritten
    // by then, so it holds null after a failed open.
    return LibraryResult(*session == nullptr);
}

Err CKPLPTPLib::KPL_Close(const void* session) {
    if (!m_fn.KPL_Close) return kNotBound;
    return LibraryResult(m_fn.KPL_Close(session) != 0);
}

// Each path through the macro returns from the method using it, so it must be the last statement
// there. It takes the variable named session from that method, both for the call and for the error
// query, and needs at least one further argument.
#define KV_SESSION_CALL(fn, ...)                                       \
    do {                                                               \
        if (!m_fn.fn) return kNotBound;                                \
        return SessionResult(m_fn.fn(session, __VA_ARGS__), session);  \
    } while (0)

Err CKPLPTPLib::KPL_PTP_GetDeviceInfo(const void* session, _KPL_PTP_DEVICE_INFO* info, uint32_t timeout) {
    // The null check applies only when the function is bound; otherwise the macro answers
    // kNotBound first. The session calls below that check their pointers follow the same pattern.
    if (m_fn.KPL_PTP_GetDeviceInfo && !info) return kNullArgument;
    KV_SESSION_CALL(KPL_PTP_GetDeviceInfo, info, timeout);
}

Err CKPLPTPLib::KPL_PTP_OpenSession(const void* session, uint32_t timeout) {
    KV_SESSION_CALL(KPL_PTP_OpenSession, timeout);
}

Err CKPLPTPLib::KPL_PTP_CloseSession(const void* session, uint32_t timeout) {
    KV_SESSION_CALL(KPL_PTP_CloseSession, timeout);
}

Err CKPLPTPLib::KPL_PTP_SetPtpEventCallback(const void* session, KPL_PTP_EVENT_CALLBACK cb, uint64_t userParam) {
    // A null callback is refused, so it cannot be used to unregister;
    // KPL_PTP_ResetPtpEventCallback does that.
    if (m_fn.KPL_PTP_SetPtpEventCallback && (!session || !cb)) return kNullArgument;
    KV_SESSION_CALL(KPL_PTP_SetPtpEventCallback, cb, userParam);
}

Err CKPLPTPLib::KPL_PTP_ResetPtpEventCallback(const void* session, uint32_t timeout) {
    if (m_fn.KPL_PTP_ResetPtpEventCallback && !session) return kNullArgument;
    KV_SESSION_CALL(KPL_PTP_ResetPtpEventCallback, timeout);
}

Err CKPLPTPLib::KPL_PTP_GetStorageIDs(const void* session, uint32_t* ids, uint32_t* count, uint32_t timeout) {
    if (m_fn.KPL_PTP_GetStorageIDs && (!ids || !count)) return kNullArgument;
    KV_SESSION_CALL(KPL_PTP_GetStorageIDs, ids, count, timeout);
}

Err CKPLPTPLib::KPL_PTP_GetStorageInfo(const void* session, uint32_t storageId, _KPL_PTP_STORAGE_INFO* info,
                                       uint32_t timeout) {
    if (m_fn.KPL_PTP_GetStorageInfo && !info) return kNullArgument;
    KV_SESSION_CALL(KPL_PTP_GetStorageInfo, storageId, info, timeout);
}

Err CKPLPTPLib::KPL_PTP_GetNumObjects(const void* session, uint32_t storageId, uint32_t format, uint32_t* count,
                                      uint32_t timeout) {
    if (m_fn.KPL_PTP_GetNumObjects && !count) return kNullArgument;
    KV_SESSION_CALL(KPL_PTP_GetNumObjects, storageId, format, count, timeout);
}

Err CKPLPTPLib::KPL_PTP_GetObjectHandles(const void* session, uint32_t storageId, uint32_t format,
                                         uint32_t* handles, uint32_t* count, uint32_t timeout) {
    if (m_fn.KPL_PTP_GetObjectHandles && (!handles || !count)) return kNullArgument;
    KV_SESSION_CALL(KPL_PTP_GetObjectHandles, storageId, format, handles, count, timeout);
}

Err CKPLPTPLib::KPL_PTP_GetObjectInfo(const void* session, uint32_t object, _KPL_PTP_OBJECT_INFO* info,
                                      uint32_t timeout) {
    if (m_fn.KPL_PTP_GetObjectInfo && !info) return kNullArgument;
    KV_SESSION_CALL(KPL_PTP_GetObjectInfo, object, info, timeout);
}

Err CKPLPTPLib::KPL_PTP_GetObject(const void* session, uint32_t object, uint8_t* buffer, uint32_t* size,
                                  uint32_t timeout) {
    // Only the size pointer is required. A null buffer is passed on, and what it means is left to
    // the library; the same holds for thumbnails.
    if (m_fn.KPL_PTP_GetObject && !size) return kNullArgument;
    KV_SESSION_CALL(KPL_PTP_GetObject, object, buffer, size, timeout);
}

Err CKPLPTPLib::KPL_PTP_GetThumb(const void* session, uint32_t object, uint8_t* buffer, uint32_t* size,
                                 uint32_t timeout) {
    if (m_fn.KPL_PTP_GetThumb && !size) return kNullArgument;
    KV_SESSION_CALL(KPL_PTP_GetThumb, object, buffer, size, timeout);
}

Err CKPLPTPLib::KPL_PTP_DeleteObject(const void* session, uint32_t object, uint32_t timeout) {
    KV_SESSION_CALL(KPL_PTP_DeleteObject, object, timeout);
}

Err CKPLPTPLib::KPL_PTP_InitiateCapture(const void* session, uint32_t storageId, uint32_t format, uint32_t*,
                                        uint32_t timeout) {
    KV_SESSION_CALL(KPL_PTP_InitiateCapture, storageId, format, timeout);
}

Err CKPLPTPLib::KPL_PTP_GetDevicePropDesc_Int(const void* session, uint16_t code, _KPL_PTP_DEVICE_PROP_DESC_INT* desc,
                                              uint32_t timeout) {
    KV_SESSION_CALL(KPL_PTP_GetDevicePropDesc_Int, code, desc, timeout);
}

Err CKPLPTPLib::KPL_PTP_GetDevicePropDesc_Str(const void* session, uint16_t code, _KPL_PTP_DEVICE_PROP_DESC_STR* desc,
                                              uint32_t timeout) {
    KV_SESSION_CALL(KPL_PTP_GetDevicePropDesc_Str, code, desc, timeout);
}

Err CKPLPTPLib::KPL_PTP_GetDevicePropValue(const void* session, uint16_t code, KPL_PTP_DATA_TYPE type,
                                           GET_DEVICE_PROP_DATA data, uint32_t size, uint32_t timeout) {
    // The integer member is tested whatever the type. CParamForGetFunc fills the character member
    // for text, so the check relies on both sharing the same storage.
    if (m_fn.KPL_PTP_GetDevicePropValue && !data.pIntValue) return kNullArgument;
    KV_SESSION_CALL(KPL_PTP_GetDevicePropValue, code, type, data, size, timeout);
}

Err CKPLPTPLib::KPL_PTP_SetDevicePropValue(const void* session, uint16_t code, KPL_PTP_DATA_TYPE type,
                                           SET_DEVICE_PROP_DATA data, uint32_t timeout) {
    KV_SESSION_CALL(KPL_PTP_SetDevicePropValue, code, type, data, timeout);
}

Err CKPLPTPLib::KPL_PTP_ResetDevicePropValue(const void* session, uint32_t timeout) {
    KV_SESSION_CALL(KPL_PTP_ResetDevicePropValue, timeout);
}

Err CKPLPTPLib::KPL_PTP_InitiateOpenCapture(const void* session, uint32_t storageId, uint32_t format,
                                            uint32_t timeout) {
    KV_SESSION_CALL(KPL_PTP_InitiateOpenCapture, storageId, format, timeout);
}

Err CKPLPTPLib::KPL_PTP_TerminateOpenCapture(const void* session, uint32_t timeout) {
    KV_SESSION_CALL(KPL_PTP_TerminateOpenCapture, timeout);
}

Err CKPLPTPLib::KPL_PTP_VendorExtensionOperation(const void* session, uint16_t op, KPL_PTP_DATA_DIR dir,
                                                 uint32_t* params, int paramCount, uint8_t* data, int* dataSize,
                                                 uint16_t* responseCode, uint32_t* responseParams,
                                                 int* responseParamCount, uint32_t timeout) {
    if (!m_fn.KPL_PTP_VendorExtensionOperation) return kNotBound;
    // The library writes its response code into this local copy, which starts with the caller's
    // value, so that value survives when the library writes nothing. A caller that passes null
    // makes the library receive null as well.
    uint16_t cell = responseCode ? *responseCode : 0;
    int r = m_fn.KPL_PTP_VendorExtensionOperation(session, op, dir, params, paramCount, data, dataSize,
                                                  responseCode ? &cell : nullptr, responseParams,
                                                  responseParamCount, timeout);
    // Copied back before the result is judged, so the caller can read the response code of a
    // failed operation too.
    if (responseCode) *responseCode = cell;
    return SessionResult(r, session);
}

Err CKPLPTPLib::KPL_SetDeviceBusyRetryInfo(const void* session, uint32_t retryCount, uint32_t retryInterval) {
    KV_SESSION_CALL(KPL_SetDeviceBusyRetryInfo, retryCount, retryInterval);
}

#undef KV_SESSION_CALL

// ---------------------------------------------------------------- command layer

const char* const CPTPCommand::_KPLPTPModule[2] = {"KPLPTP.dylib", "KPLPTPIP.dylib"};

CPTPCommand::CPTPCommand() = default;

// Nothing happens here at run time: a member that is moved or resized stops the build, before an
// instance shared with the dispatcher could be read at wrong offsets.
void CPTPCommand::CheckLayout() {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    static_assert(offsetof(CPTPCommand, m_pPlatformDependent) == 8);
    static_assert(offsetof(CPTPCommand, m_KPLPTPLib) == 24);
    // The two library objects start at 24 and take 264 bytes each, 248 for the 31 function
    // pointers and 16 for the module and platform pointers: 24 + 528 = 552.
    static_assert(offsetof(CPTPCommand, m_uiSessionLibIndex) == 552);
    static_assert(offsetof(CPTPCommand, m_bInitialized) == kvsdk::layout::kPTPInitializedOffset);
    static_assert(offsetof(CPTPCommand, m_CommunicationErrors) == 576);
    static_assert(offsetof(CPTPCommand, m_EnumJobs) == 600);
    static_assert(offsetof(CPTPCommand, m_ullTransportSelection) == kvsdk::layout::kPTPTransportSelectionOffset);
    // The selection word is the last member, so its offset 624 plus its 8 bytes gives the full
    // size of 632.
    static_assert(sizeof(CPTPCommand) == kvsdk::layout::kPTPCommandSize);
#pragma GCC diagnostic pop
}

// Has to run before Initialize, because each library object loads its module through its own copy
// of this pointer.
void CPTPCommand::SetPlatformDependentPointer(CPlatformDependent* p) {
    m_pPlatformDependent = p;
    m_KPLPTPLib[0].SetPlatformDependentPointer(p);
    m_KPLPTPLib[1].SetPlatformDependentPointer(p);
}

namespace {
// Whether this bundle started transport library i (KPLPTP, KPLPTPIP), so that its end is ours.
// The libraries are loaded once per process and shared by every model bundle in it.
std::atomic<bool> g_libraryStartedHere[2] = {false, false};
}  // namespace

SDKErr CPTPCommand::Initialize(CGetErrorNumber* errorObject, bool librariesStarted) {
    // Set before anything can fail, since the mapping of the final error needs this object and
    // would otherwise give SDKErr_NOTINITIALIZED.
    m_pGetErrorNumberObj = errorObject;
    int loaded = 0;
    Err kept = 0;
    for (uint32_t i = 0; i < 2; ++i) {
        if (m_KPLPTPLib[i].Load(_KPLPTPModule[i]) == 0) {
            ++loaded;
            // With the libraries already started by the caller they are only loaded and bound. The
            // start flags then stay untouched, and Finalize does not end what was not begun here.
            if (!librariesStarted) {
                Err e = m_KPLPTPLib[i].KPL_Init(nullptr);
                g_libraryStartedHere[i] = e == 0;
                // Another model bundle of this process started it: it is used as it is, and
                // its end is left to that bundle.
                if (e != 0 && e != KPL_PUB_USAGE) {
                    m_KPLPTPLib[i].Unload();
                    kept = e;
                }
            }
        } else {
            // A library whose functions could not all be bound is not used at all.
            m_KPLPTPLib[i].Unload();
            kept = kLoadFailed;
        }
    }
    // One loaded library is enough to go on, so a load error kept for the other one is not
    // reported. No session exists yet, hence the null.
    if (loaded == 0) return KPLPTPErrToSDKErr(nullptr, kept);
    m_bInitialized = true;
    return 0;
}

SDKErr CPTPCommand::Finalize() {
    // A Finalize without an initialized layer, or a second one in a row, is reported as a call out
    // of order.
    if (!m_bInitialized) return SDKErr_SEQUENCE;
    m_bInitialized = false;
    {
        std::lock_guard<std::mutex> lock(g_listMutex);
        // The marks are session addresses. They go together with the sessions, as a later session
        // could be given the same address.
        m_CommunicationErrors.clear();
    }
    for (uint32_t i = 0; i < 2; ++i) {
        // The flag is read and cleared in one step, so a library is ended once even when several
        // instances of this bundle finalize. The exit comes before Unload, which empties the
        // function table that the exit is called through.
        if (g_libraryStartedHere[i].exchange(false)) m_KPLPTPLib[i].KPL_Exit();
        m_KPLPTPLib[i].Unload();
    }
    return 0;
}

SDKErr CPTPCommand::KPLPTPErrToSDKErr(const void* session, Err err) {
    SDKErr e = m_pGetErrorNumberObj ? m_pGetErrorNumberObj->KPLPTPErrToSDKErr(err) : SDKErr_NOTINITIALIZED;
    // A lost connection is remembered for its session, so CheckCommunicationError can report it
    // later without asking the camera. The mark stays until RemoveCommunicationError or Finalize
    // removes it.
    if (session && (e == SDKErr_COMMUNICATION || e == SDKErr_DISCONNECTED)) {
        std::lock_guard<std::mutex> lock(g_listMutex);
        // Each session is listed once, however many of its calls fail.
        if (std::find(m_CommunicationErrors.begin(), m_CommunicationErrors.end(), session) ==
            m_CommunicationErrors.end())
            m_CommunicationErrors.push_back(session);
    }
    return e;
}

SDKErr CPTPCommand::CheckCommunicationError(const void* session) {
    std::lock_guard<std::mutex> lock(g_listMutex);
    // A session marked because of SDKErr_DISCONNECTED is reported as SDKErr_COMMUNICATION as well,
    // since the list keeps only the session and not the cause.
    return std::find(m_CommunicationErrors.begin(), m_CommunicationErrors.end(), session) !=
                   m_CommunicationErrors.end()
               ? SDKErr_COMMUNICATION
               : 0;
}

void CPTPCommand::RemoveCommunicationError(const void* session) {
    std::lock_guard<std::mutex> lock(g_listMutex);
    // Removes the session's mark; a session that was never marked leaves the list as it is.
    m_CommunicationErrors.erase(std::remove(m_CommunicationErrors.begin(), m_CommunicationErrors.end(), session),
                                m_CommunicationErrors.end());
}

uint32_t CPTPCommand::GetPTPTypeWithDeviceHandle(const void* device) {
    std::lock_guard<std::mutex> lock(g_listMutex);
    // The table is shared by the instances of this bundle, so it is read under the list mutex. A
    // device without a row gives LIB_NONE.
    for (const auto& row : st_CameraHandleInfos)
        if (row.hDevice == device) return static_cast<uint32_t>(row.libIndex);
    return LIB_NONE;
}

std::vector<PTPCommandCameraHandleInfo> CPTPCommand::CameraHandleInfos() {
    std::lock_guard<std::mutex> lock(g_listMutex);
    // The copy is made while the lock is held, so the caller can walk through it while the table
    // itself changes.
    return st_CameraHandleInfos;
}

CKPLPTPLib* CPTPCommand::SessionLib() {
    // Index 0 is the KPLPTP library and 1 is KPLPTPIP. Any other value means that no library is
    // chosen, and callers have to expect null.
    return m_uiSessionLibIndex < 2 ? &m_KPLPTPLib[m_uiSessionLibIndex] : nullptr;
}

CKPLPTPLib* CPTPCommand::DeviceLib(const void* device) {
    // The lookup takes and releases the list mutex itself, so this must not be called with that
    // mutex held. A device missing from the table ends in null, as LIB_NONE is not a valid index.
    uint32_t index = GetPTPTypeWithDeviceHandle(device);
    return index < 2 ? &m_KPLPTPLib[index] : nullptr;
}
