/*
 * Puts two layers between the SDK and a camera. CKPLPTPLib holds one loaded library as a table of
 * function pointers, and its wrappers answer in transport errors. CPTPCommand owns two such
 * libraries, reaches the right one through a device handle or through the session index it keeps,
 * and answers in SDK errors. Enumeration comes first, because it ties a device handle to a
 * library; opening then turns that device handle into a session handle, which the storage, object,
 * property, capture and vendor operations take. The session index and the transport selection
 * belong to one instance, while the lookup from device to library is static and needs none.
 */
#pragma once
// The bundle's only road to the camera: both transport libraries bound by name, the library
// that owns each enumerated camera, and every PTP operation with its transport error turned
// into an SDK error.
#include <atomic>
#include <cstdint>
#include <vector>

#include "kpl/kpl.h"
#include "sdkframe/SDKErr.h"

// Declarations are enough here because these classes are used only through pointers; a source file
// that calls into them must include their own headers.
class CPlatformDependent;
class CGetErrorNumber;
class CToolThread;

// The 31 functions bound by name, in binding order. A test fills this table with fakes.
struct KPLPTPFunctions {
    // Each member has the same name as the CKPLPTPLib wrapper for it. A call made directly through
    // this table skips the wrapper, and with it the -1 answer for a function that is not bound.
    PFN_KPL_Init KPL_Init;
    PFN_KPL_Exit KPL_Exit;
    PFN_KPL_GetLastError KPL_GetLastError;
    PFN_KPL_EnumDevice KPL_EnumDevice;
    PFN_KPL_EnumDeviceLogo KPL_EnumDeviceLogo;
    PFN_KPL_GetDeviceInfo KPL_GetDeviceInfo;
    PFN_KPL_Open KPL_Open;
    PFN_KPL_Close KPL_Close;
    PFN_KPL_PTP_GetDeviceInfo KPL_PTP_GetDeviceInfo;
    PFN_KPL_PTP_OpenSession KPL_PTP_OpenSession;
    PFN_KPL_PTP_CloseSession KPL_PTP_CloseSession;
    PFN_KPL_PTP_SetPtpEventCallback KPL_PTP_SetPtpEventCallback;
    PFN_KPL_PTP_ResetPtpEventCallback KPL_PTP_ResetPtpEventCallback;
    PFN_KPL_PTP_GetStorageIDs KPL_PTP_GetStorageIDs;
    PFN_KPL_PTP_GetStorageInfo KPL_PTP_GetStorageInfo;
    PFN_KPL_PTP_GetNumObjects KPL_PTP_GetNumObjects;
    PFN_KPL_PTP_GetObjectHandles KPL_PTP_GetObjectHandles;
    PFN_KPL_PTP_GetObjectInfo KPL_PTP_GetObjectInfo;
    PFN_KPL_PTP_GetObject KPL_PTP_GetObject;
    PFN_KPL_PTP_GetThumb KPL_PTP_GetThumb;
    PFN_KPL_PTP_DeleteObject KPL_PTP_DeleteObject;
    PFN_KPL_PTP_InitiateCapture KPL_PTP_InitiateCapture;
    PFN_KPL_PTP_GetDevicePropDesc_Int KPL_PTP_GetDevicePropDesc_Int;
    PFN_KPL_PTP_GetDevicePropDesc_Str KPL_PTP_GetDevicePropDesc_Str;
    PFN_KPL_PTP_GetDevicePropValue KPL_PTP_GetDevicePropValue;
    PFN_KPL_PTP_SetDevicePropValue KPL_PTP_SetDevicePropValue;
    PFN_KPL_PTP_ResetDevicePropValue KPL_PTP_ResetDevicePropValue;
    PFN_KPL_PTP_InitiateOpenCapture KPL_PTP_InitiateOpenCapture;
    PFN_KPL_PTP_TerminateOpenCapture KPL_PTP_TerminateOpenCapture;
    PFN_KPL_PTP_VendorExtensionOperation KPL_PTP_VendorExtensionOperation;
    PFN_KPL_SetDeviceBusyRetryInfo KPL_SetDeviceBusyRetryInfo;
};
// Holds only while the table consists of pointers alone, 31 of them. Adding a function means
// changing this count, the bound of FUNCTION_NAMES and the size asserted for CKPLPTPLib together.
static_assert(sizeof(KPLPTPFunctions) == 31 * sizeof(void*));

// One transport library. Every wrapper returns a transport error (0 success); -1 when its
// function is not bound.
class CKPLPTPLib {
public:
    static constexpr uint32_t ENUM_DEVICE_NUM_MAX = 128;
    // Has as many entries as KPLPTPFunctions has pointers. The table is in binding order, so a
    // name inserted here at another position than its pointer would bind a function to the wrong
    // signature.
    static const char* const FUNCTION_NAMES[31];

    CKPLPTPLib() = default;
    ~CKPLPTPLib();
    // A copy would carry the same module handle and function pointers as the original, and
    // unloading through one object would leave the other with pointers into a library that is
    // gone.
    CKPLPTPLib(const CKPLPTPLib&) = delete;
    CKPLPTPLib& operator=(const CKPLPTPLib&) = delete;

    // 0, or -2 when the library or one of its functions is missing.
    int Load(const char* fileName);
    int Unload();
    // Looks at the module handle alone, not at the function table. An object whose table was
    // filled by hand through Functions() without a Load therefore still reports false.
    bool IsLoaded() const { return m_hModule != nullptr; }

    // Stores the bare pointer, so the platform object has to stay alive for as long as this
    // library may use it.
    void SetPlatformDependentPointer(CPlatformDependent* p) { m_pPlatformDependent = p; }
    // Hands out the live table, not a copy: a pointer written through this reference is the one
    // found in m_fn from then on.
    KPLPTPFunctions& Functions() { return m_fn; }

    using Err = NsKPLPTPLib::KPLPTPErr;
    Err KPL_Init(void* profile);
    Err KPL_Exit();
    Err KPL_GetLastError(const void* handle);
    Err KPL_EnumDevice(void* record, uint32_t recordSize, std::vector<const void*>& handles, uint32_t timeout);
    Err KPL_EnumDeviceLogo(char* name, char* address, int* count, uint32_t timeout);
    Err KPL_GetDeviceInfo(const void* device, _KPL_DEVICEINFO* info, uint32_t timeout);
    Err KPL_Open(const void* device, const void** session);
    Err KPL_Close(const void* session);
    Err KPL_PTP_GetDeviceInfo(const void* session, _KPL_PTP_DEVICE_INFO* info, uint32_t timeout);
    Err KPL_PTP_OpenSession(const void* session, uint32_t timeout);
    Err KPL_PTP_CloseSession(const void* session, uint32_t timeout);
    Err KPL_PTP_SetPtpEventCallback(const void* session, KPL_PTP_EVENT_CALLBACK cb, uint64_t userParam);
    Err KPL_PTP_ResetPtpEventCallback(const void* session, uint32_t timeout);
    Err KPL_PTP_GetStorageIDs(const void* session, uint32_t* ids, uint32_t* count, uint32_t timeout);
    Err KPL_PTP_GetStorageInfo(const void* session, uint32_t storageId, _KPL_PTP_STORAGE_INFO* info, uint32_t timeout);
    Err KPL_PTP_GetNumObjects(const void* session, uint32_t storageId, uint32_t format, uint32_t* count,
                              uint32_t timeout);
    Err KPL_PTP_GetObjectHandles(const void* session, uint32_t storageId, uint32_t format, uint32_t* handles,
                                 uint32_t* count, uint32_t timeout);
    Err KPL_PTP_GetObjectInfo(const void* session, uint32_t object, _KPL_PTP_OBJECT_INFO* info, uint32_t timeout);
    Err KPL_PTP_GetObject(const void* session, uint32_t object, uint8_t* buffer, uint32_t* size, uint32_t timeout);
    Err KPL_PTP_GetThumb(const void* session, uint32_t object, uint8_t* buffer, uint32_t* size, uint32_t timeout);
    Err KPL_PTP_DeleteObject(const void* session, uint32_t object, uint32_t timeout);
    Err KPL_PTP_InitiateCapture(const void* session, uint32_t storageId, uint32_t format, uint32_t* objectOut,
                                uint32_t timeout);
    Err KPL_PTP_GetDevicePropDesc_Int(const void* session, uint16_t code, _KPL_PTP_DEVICE_PROP_DESC_INT* desc,
                                      uint32_t timeout);
    Err KPL_PTP_GetDevicePropDesc_Str(const void* session, uint16_t code, _KPL_PTP_DEVICE_PROP_DESC_STR* desc,
                                      uint32_t timeout);
    // The data argument is passed by value, so the property's value can reach the caller only
    // through memory that it points to. That memory must match type and hold size bytes; the
    // setter below takes no size.
    Err KPL_PTP_GetDevicePropValue(const void* session, uint16_t code, KPL_PTP_DATA_TYPE type,
                                   GET_DEVICE_PROP_DATA data, uint32_t size, uint32_t timeout);
    Err KPL_PTP_SetDevicePropValue(const void* session, uint16_t code, KPL_PTP_DATA_TYPE type,
                                   SET_DEVICE_PROP_DATA data, uint32_t timeout);
    Err KPL_PTP_ResetDevicePropValue(const void* session, uint32_t timeout);
    Err KPL_PTP_InitiateOpenCapture(const void* session, uint32_t storageId, uint32_t format, uint32_t timeout);
    Err KPL_PTP_TerminateOpenCapture(const void* session, uint32_t timeout);
    // paramCount is a plain value, but dataSize and responseParamCount are pointers and may be
    // changed by the call. Set both again before each call when the same variables are reused in a
    // loop.
    Err KPL_PTP_VendorExtensionOperation(const void* session, uint16_t op, KPL_PTP_DATA_DIR dir, uint32_t* params,
                                         int paramCount, uint8_t* data, int* dataSize, uint16_t* responseCode,
                                         uint32_t* responseParams, int* responseParamCount, uint32_t timeout);
    Err KPL_SetDeviceBusyRetryInfo(const void* session, uint32_t retryCount, uint32_t retryInterval);
    // Cancels the library's enumerations (1) or lifts the cancel (0); bound by name when asked,
    // so a library without it is still loaded. -1 when it has none.
    Err KPL_CancelEnumDevice(int cancel);

private:
    bool GetKPLPTPFunctionPointers();
    void ReleaseKPLPTPFunctionPointers();
    Err SessionResult(int result, const void* session);
    Err LibraryResult(bool failed);

    CPlatformDependent* m_pPlatformDependent = nullptr;
    // Null means that no library is loaded, which is exactly what IsLoaded tests.
    void* m_hModule = nullptr;
    // The braces start every pointer at null, so a function that was never bound can be told from
    // a bound one; without them the pointers would hold garbage.
    KPLPTPFunctions m_fn{};
};
// With 8-byte pointers this is 8 for the platform pointer, 8 for the module handle and 31 * 8 =
// 248 for the table. One more pointer field, or a first virtual method with its hidden table
// pointer, would make it 272 and stop the build.
static_assert(sizeof(CKPLPTPLib) == 264);

// Ties a device handle to the library that enumerated it. A handle means something only to its own
// library, so the two values have to travel together.
struct PTPCommandCameraHandleInfo {
    const void* hDevice;
    int libIndex;
};

struct PTPCommandEnumJob;

// Progress of an object transfer: (session, bytes done, bytes in all, object handle).
using PTP_PROGRESS_FUNC = int (*)(const void* session, uint32_t done, uint32_t total, uint32_t objectHandle);

class CPTPCommand {
public:
    // LIB_USB and LIB_IP are positions in m_KPLPTPLib. LIB_NONE is one past its end, so it marks
    // the absence of a library and must be ruled out before it is used as an index.
    static constexpr uint32_t LIB_USB = 0;
    static constexpr uint32_t LIB_IP = 1;
    static constexpr uint32_t LIB_NONE = 2;
    // These are bits for the transport selection, not library indexes: both together give 0x01 |
    // 0x10 = 0x11, while the matching indexes are 0 and 1. Passing one kind where the other is
    // expected compiles without complaint.
    static constexpr uint64_t TRANSPORT_USB = 0x01;
    static constexpr uint64_t TRANSPORT_IP = 0x10;
    // Both transports unless the owner of the instance says otherwise.
    static constexpr uint64_t DEFAULT_TRANSPORT_SELECTION = TRANSPORT_USB | TRANSPORT_IP;
    static const char* const _KPLPTPModule[2];

    CPTPCommand();
    ~CPTPCommand() = default;
    CPTPCommand(const CPTPCommand&) = delete;
    CPTPCommand& operator=(const CPTPCommand&) = delete;

    // The only virtual method of the class, so a derived class can change how transport errors are
    // translated. The session is passed along with the error because the answer may depend on
    // which connection failed.
    virtual NsSDK::SDKErr KPLPTPErrToSDKErr(const void* session, NsKPLPTPLib::KPLPTPErr err);

    void SetPlatformDependentPointer(CPlatformDependent* p);
    NsSDK::SDKErr Initialize(CGetErrorNumber* errorObject, bool librariesStarted);
    NsSDK::SDKErr Finalize();
    bool IsInitialized() const { return m_bInitialized; }
    void SetErrorNumberObj(CGetErrorNumber* e) { m_pGetErrorNumberObj = e; }
    NsSDK::SDKErr CheckCommunicationError(const void* session);

    uint64_t GetTransportSelection() const { return m_ullTransportSelection; }
    // Only stores the mask; it neither loads nor unloads a library by itself.
    void SetTransportSelection(uint64_t v) { m_ullTransportSelection = v; }
    // The index is not checked, so it must be LIB_USB or LIB_IP. The result of GetSessionLibIndex
    // may be LIB_NONE and needs a test first.
    CKPLPTPLib& Library(uint32_t index) { return m_KPLPTPLib[index]; }
    uint32_t GetSessionLibIndex() const { return m_uiSessionLibIndex; }

    NsSDK::SDKErr EnumDevice(void* record, uint32_t recordSize, std::vector<const void*>& deviceHandles,
                             uint32_t timeoutMs);
    // Each library gets the request of its own kind: the USB filter, the network request.
    NsSDK::SDKErr EnumDevice(void* usbRecord, uint32_t usbRecordSize, void* ipRecord, uint32_t ipRecordSize,
                             std::vector<const void*>& deviceHandles, uint32_t timeoutMs);
    NsSDK::SDKErr EnumDeviceLogo(char* name, char* address, int* count, uint32_t timeout);
    // Cancels (or lifts the cancel of) the enumerations of both libraries, from any thread.
    void CancelEnumDevice(bool cancel);
    // Being static, this cannot consult the session index of an instance; the device handle alone
    // has to decide the answer.
    static uint32_t GetPTPTypeWithDeviceHandle(const void* device);
    // Returns the list by value, so a caller can walk it while enumeration goes on elsewhere. The
    // device handles inside are still the same pointers, not copies of the devices.
    static std::vector<PTPCommandCameraHandleInfo> CameraHandleInfos();

    NsSDK::SDKErr GetDeviceInfo(const void* device, _KPL_DEVICEINFO* info, uint32_t timeout);
    NsSDK::SDKErr Open(const void* device, const void** session);
    // Starts from a device handle and gives the session back through the second argument, unlike
    // the library's KPL_PTP_OpenSession, which expects a handle that is already open.
    NsSDK::SDKErr OpenSession(const void* device, const void** session, uint32_t timeoutMs);
    NsSDK::SDKErr Close(const void* session);
    NsSDK::SDKErr CloseSession(const void* session, uint32_t timeoutMs);
    NsSDK::SDKErr DisposeKplHandle(const void* session);
    NsSDK::SDKErr SetPtpEventCallback(const void* session, KPL_PTP_EVENT_CALLBACK cb, uint64_t userParam);
    NsSDK::SDKErr ResetPtpEventCallback(const void* session, uint32_t timeout);

    NsSDK::SDKErr GetPTPDeviceInfo(const void* session, _KPL_PTP_DEVICE_INFO* info, uint32_t timeout);
    // Through the library of an enumerated device rather than that of the instance's session,
    // for handles opened only to look at a camera (detection).
    NsSDK::SDKErr GetPTPDeviceInfoOfDevice(const void* device, const void* session, _KPL_PTP_DEVICE_INFO* info,
                                           uint32_t timeout);
    NsSDK::SDKErr CloseOfDevice(const void* device, const void* session);
    NsSDK::SDKErr GetStorageIDs(const void* session, uint32_t* ids, uint32_t* count, uint32_t timeout);
    NsSDK::SDKErr GetStorageInfo(const void* session, uint32_t storageId, _KPL_PTP_STORAGE_INFO* info,
                                 uint32_t timeout);
    NsSDK::SDKErr GetNumObjects(const void* session, uint32_t storageId, uint32_t format, uint32_t* count,
                                uint32_t timeout);
    NsSDK::SDKErr GetObjectHandles(const void* session, uint32_t storageId, uint32_t format, uint32_t* handles,
                                   uint32_t* count, uint32_t timeout);
    NsSDK::SDKErr GetObjectInfo(const void* session, uint32_t object, _KPL_PTP_OBJECT_INFO* info, uint32_t timeout);
    // Takes size before buffer, the reverse of the library wrapper KPL_PTP_GetObject; GetThumb
    // differs from its wrapper in the same way.
    NsSDK::SDKErr GetObject(const void* session, uint32_t object, uint32_t* size, uint8_t* buffer,
                            PTP_PROGRESS_FUNC progress, uint32_t timeout);
    NsSDK::SDKErr GetThumb(const void* session, uint32_t object, uint32_t* size, uint8_t* buffer, uint32_t timeout);
    NsSDK::SDKErr DeleteObject(const void* session, uint32_t object, uint32_t timeout);
    NsSDK::SDKErr InitiateCapture(const void* session, uint32_t storageId, uint32_t format, uint32_t* objectOut,
                                  uint32_t timeout);
    NsSDK::SDKErr InitiateOpenCapture(const void* session, uint32_t storageId, uint32_t format, uint32_t timeout);
    NsSDK::SDKErr TerminateOpenCapture(const void* session, uint32_t timeout);
    NsSDK::SDKErr SetDeviceProperty(const void* session, uint16_t code, KPL_PTP_DATA_TYPE type,
                                    SET_DEVICE_PROP_DATA data, uint32_t timeout);
    NsSDK::SDKErr GetDeviceProperty(const void* session, uint16_t code, KPL_PTP_DATA_TYPE type,
                                    GET_DEVICE_PROP_DATA data, uint32_t size, uint32_t timeout);
    // values: int32_t[count] for integer types, char[count][256] for text; step: int32_t* or
    // char[256], may be null. count: capacity in, number of values out.
    NsSDK::SDKErr GetDevicePropertyDesc(const void* session, uint16_t code, KPL_PTP_DATA_TYPE* dataType,
                                        void* values, uint32_t* count, uint32_t* formFlag, void* step,
                                        uint32_t timeout);
    NsSDK::SDKErr VendorExtensionOperation(const void* session, uint16_t op, KPL_PTP_DATA_DIR dir, uint32_t* params,
                                           int paramCount, uint8_t* data, int* dataSize, uint16_t* responseCode,
                                           uint32_t* responseParams, int* responseParamCount, uint32_t timeout);

    // 1 integer types, 3 text, 0 otherwise.
    static int CheckDataType(KPL_PTP_DATA_TYPE type);
    static NsSDK::SDKErr CheckFormatCode(uint32_t code);
    static void PrepareDevicePropDescInt(_KPL_PTP_DEVICE_PROP_DESC_INT* desc, uint16_t code, KPL_PTP_DATA_TYPE type,
                                         uint32_t getSet, uint32_t count, int32_t* values);
    // Each text has a fixed row of 256 bytes, so values must have room for count * 256 bytes: 10
    // texts need 2560, and the third one starts at byte 512.
    static void PrepareDevicePropDescStr(_KPL_PTP_DEVICE_PROP_DESC_STR* desc, uint16_t code, uint32_t getSet,
                                         uint32_t count, char (*values)[256]);

    // A member rather than a free function, so that its body may name the private fields whose
    // places matter.
    static void CheckLayout();

private:
    CKPLPTPLib* SessionLib();
    CKPLPTPLib* DeviceLib(const void* device);
    void RemoveCommunicationError(const void* session);
    // Has the signature of CToolThread::EntryProc, which is why it is static and takes a void
    // pointer. With no instance of its own, it has to get all it works on from the job.
    static unsigned int ThreadEnumProc(void* job);

    CPlatformDependent* m_pPlatformDependent = nullptr;
    CGetErrorNumber* m_pGetErrorNumberObj = nullptr;
    // Held by value in the order USB, network, so the LIB_ constants index it directly and both
    // libraries live exactly as long as the instance.
    CKPLPTPLib m_KPLPTPLib[2];
    // One index for the whole instance: operations that get only a session handle depend on it, so
    // an instance cannot serve sessions of both libraries at once.
    uint32_t m_uiSessionLibIndex = LIB_NONE;
    // Together with the 4-byte index before it this fills 16 bytes. With 8-byte pointers the index
    // lies at 8 + 8 + 8 + 2 * 264 = 552, and m_bInitialized therefore at 568. Removing or resizing
    // the array would shift the fields after it.
    uint8_t m_reserved[12] = {};  // keeps the shared layout
    bool m_bInitialized = false;
    std::vector<const void*> m_CommunicationErrors;
    std::vector<PTPCommandEnumJob*> m_EnumJobs;
    uint64_t m_ullTransportSelection = DEFAULT_TRANSPORT_SELECTION;
};
