// The 35 KPL_* exports shared by both transport libraries. No exception leaves them.
#include <cstring>
#include <memory>
#include <new>

#include "kpl/kpl.h"
#include "library.h"
#include "ptpcontroller.h"

namespace kpl {

// Set together by KPL_Init and cleared together by KPL_Exit. A non-null g_pDevMng is what marks
// the library as initialised.
CDeviceLayerWrapper* g_pDevMng = nullptr;
CListDev* g_pListDev = nullptr;
CSocketWrapper* g_pSockeMng = nullptr;
// Keeps the reason for failures that have no session to hold them. KPL_Init and KPL_Open store
// KPL_ERR_PENDING on entry, so a way out that finds nothing more exact to say, such as a failed
// allocation, leaves the word pending.
std::atomic<uint32_t> g_dwLastError{KPL_ERR_PENDING};

namespace {

struct ErrRow {
    uint32_t response;
    uint32_t code;
};
// Each row maps a response code to itself, and publicErrorCode returns an unlisted response
// unchanged as well, so a row changes the result only once its two numbers differ.
constexpr ErrRow ptpErrTbl[] = {
    {0x2000, 0x2000}, {0x2002, 0x2002}, {0x2003, 0x2003}, {0x2004, 0x2004}, {0x2005, 0x2005}, {0x2006, 0x2006},
    {0x2007, 0x2007}, {0x2008, 0x2008}, {0x2009, 0x2009}, {0x200A, 0x200A}, {0x200B, 0x200B}, {0x200C, 0x200C},
    {0x200D, 0x200D}, {0x200E, 0x200E}, {0x200F, 0x200F}, {0x2010, 0x2010}, {0x2011, 0x2011}, {0x2012, 0x2012},
    {0x2013, 0x2013}, {0x2014, 0x2014}, {0x2015, 0x2015}, {0x2016, 0x2016}, {0x2017, 0x2017}, {0x2018, 0x2018},
    {0x2019, 0x2019}, {0x201A, 0x201A}, {0x201B, 0x201B}, {0x201C, 0x201C}, {0x201D, 0x201D}, {0x201E, 0x201E},
    {0x201F, 0x201F}, {0xA001, 0xA001}, {0xA002, 0xA002}, {0xA00A, 0xA00A},
};
// Adding or removing a row must go with a change of this count, or the build stops.
static_assert(sizeof ptpErrTbl / sizeof ptpErrTbl[0] == 34);

constexpr uint32_t kSessionAlreadyOpen = 0x201E;

// Compares the handle with the listed pointers before casting it, so a stale or foreign handle is
// rejected without being dereferenced. Null comes back for a null handle and before KPL_Init too.
CPTPController* listedSession(const void* hSession) {
    if (!g_pListDev || !g_pListDev->IsSession(hSession)) return nullptr;
    return static_cast<CPTPController*>(const_cast<void*>(hSession));
}

// What this thread's last operation on a session left, taken under the library lock: the
// session's own words are the last operation's of any thread, and a poll on another thread
// between a failure and its KPL_GetLastError would answer for it (a refused capture read as
// a success).
struct ThreadLast {
    // Only compared with the handle given to KPL_GetLastError, never dereferenced, so it may
    // outlive the session.
    const void* session = nullptr;
    uint32_t error = 0;
    uint32_t response = 0;
};
// One copy for each thread. ptpExport, KPL_Open and KPL_Close clear it on entry, so a call refused
// before its operation leaves no older result behind, and this thread cannot match a new session
// that was given a closed one's address.
thread_local ThreadLast t_last;

// The frame of every PTP export: own pointer checks, session lookup, the library lock
// around the operation. A failure leaves the reason in the session's word.
template <class Op>
int ptpExport(const void* hSession, bool pointersOk, Op op) noexcept {
    t_last = {};
    try {
        g_dwLastError = KPL_ERR_PENDING;
        // The order of the checks decides the word: a null pointer is reported as an invalid
        // argument even when the library is not initialised.
        if (!pointersOk) {
            g_dwLastError = KPL_ERR_INVALID_ARG;
            return -1;
        }
        if (!g_pListDev) {
            g_dwLastError = KPL_ERR_NOT_INIT;
            return -1;
        }
        CPTPController* s = listedSession(hSession);
        if (!s) {
            g_dwLastError = KPL_ERR_INVALID_ARG;
            return -1;
        }
        // From here on failures belong to the session. The library word reads 0 even if the
        // operation fails, so callers must pass the session to KPL_GetLastError to learn the
        // reason.
        g_dwLastError = 0;
        int r;
        {
            // The scope ends the lock before the return, and the destructor releases it as well
            // when the operation throws.
            LibraryLock lock;
            r = op(*s);
            t_last = {hSession, s->m_dwLastError, s->m_dwLastResponse};
        }
        // Callers see only 0 or -1; whatever else an operation returns is folded into -1.
        return r == 0 ? 0 : -1;
    } catch (...) {
        return -1;
    }
}

}  // namespace

// Splits the word into a code in the low 16 bits and a layer in the high 16. For example
// 0x00000001 has code 1 and layer 0 and gives KPL_PUB_FAILED, while 0x00020001 has the same code
// in layer 2 and gives KPL_PUB_ERROR.
int publicErrorCode(uint32_t w, uint32_t lastResponse) {
    const uint32_t c = w & 0xFFFF;
    const uint32_t L = w >> 16;
    switch (c) {
        case 0: return 0;
        case 1: return L == 0 ? KPL_PUB_FAILED : KPL_PUB_ERROR;
        case 2:
        case 3: return KPL_PUB_ERROR;
        case 17:
        case 18:
        case 19:
        case 33: return KPL_PUB_FAILED;
        case 34: return KPL_PUB_CONNECT;
        // A failed transaction is answered with the camera's own response code, but only from the
        // operation layer. A kept response of 0x2019 is found in the table and returned as 0x2019;
        // the value 3, kept when no response came, is not listed and goes out through the fallback
        // as 3.
        case 49:
            if (L != KPL_LAYER_OPERATION) return KPL_PUB_FAILED;
            for (const ErrRow& row : ptpErrTbl)
                if (row.response == lastResponse) return static_cast<int>(row.code);
            return static_cast<int>(lastResponse);
        // Bad arguments count as the caller's misuse unless the operation layer reported them.
        case 0x81:
        case 0x82: return L == KPL_LAYER_OPERATION ? KPL_PUB_FAILED : KPL_PUB_USAGE;
        case 0xFF:
        case 0xFFFF: return KPL_PUB_UNKNOWN;
        // Codes without a rule go out as the whole word, layer included: 0x00010005 is returned as
        // 65541, not 5.
        default: return static_cast<int>(w);
    }
}

}  // namespace kpl

using namespace kpl;

extern "C" {

int KPL_Init(void*) {
    try {
        g_dwLastError = KPL_ERR_PENDING;
        // A second call without KPL_Exit between is refused and leaves the live objects and their
        // sessions untouched.
        if (g_pDevMng) {
            g_dwLastError = KPL_ERR_NOT_INIT;
            return -1;
        }
        // All three objects are held locally until each is known to exist. If one is missing, the
        // others are freed on return, the globals stay null and the word stays pending, so
        // KPL_Init can be tried again.
        std::unique_ptr<CDeviceLayerWrapper> dev(kplCreateDeviceLayer());
        std::unique_ptr<CSocketWrapper> pairing(new (std::nothrow) CSocketWrapper);
        std::unique_ptr<CListDev> list(new (std::nothrow) CListDev);
        if (!dev || !pairing || !list) return -1;
        g_pDevMng = dev.release();
        g_pSockeMng = pairing.release();
        g_pListDev = list.release();
        g_dwLastError = 0;
        return 0;
    } catch (...) {
        return -1;
    }
}

void KPL_Exit(void) {
    try {
        // Passing false lifts a cancel left by KPL_CancelEnumDevice.
        if (g_pDevMng) g_pDevMng->cancelEnumeration(false);
        // Sessions still listed go with the list, without camera traffic.
        delete g_pListDev;
        g_pListDev = nullptr;
        delete g_pDevMng;
        // Null again, so later calls report KPL_ERR_NOT_INIT and KPL_Init is accepted once more.
        // Deleting null does nothing, so calling this without KPL_Init only resets the word.
        g_pDevMng = nullptr;
        delete g_pSockeMng;
        g_pSockeMng = nullptr;
        g_dwLastError = 0;
    } catch (...) {
    }
}

// Nonzero cancels and 0 lifts the cancel. It takes no lock and leaves g_dwLastError alone, so it
// can be called while another thread enumerates without waiting for it or changing its word.
// Before KPL_Init it does nothing and still returns 0.
int KPL_CancelEnumDevice(int cancel) {
    try {
        if (g_pDevMng) g_pDevMng->cancelEnumeration(cancel != 0);
        return 0;
    } catch (...) {
        return -1;
    }
}

// Reading does not clear anything, so repeated calls give the same answer until another operation
// runs. A null session asks for the library word; a session that is no longer listed gives
// KPL_PUB_UNKNOWN.
int KPL_GetLastError(const void* hSession) {
    uint32_t w;
    uint32_t response = 0;
    if (hSession) {
        CPTPController* s = listedSession(hSession);
        if (!s) return KPL_PUB_UNKNOWN;
        // This thread's own copy wins. The session's words serve only a thread whose last call was
        // not an operation on this session.
        if (t_last.session == hSession) {
            w = t_last.error;
            response = t_last.response;
        } else {
            w = s->m_dwLastError;
            response = s->m_dwLastResponse;
        }
    } else {
        w = g_dwLastError;
    }
    return publicErrorCode(w, response);
}

// Returns the number of handles stored in phDevices, or -1. Zero is a success that found no
// camera. The two unnamed arguments are ignored.
int KPL_EnumDevice(void* pFilter, uint32_t, const void** phDevices, uint32_t capacity, uint32_t) {
    try {
        // Runs before the arguments are checked, so even a refused call drops the result of the
        // previous enumeration.
        if (g_pDevMng) g_pDevMng->clearEnumeration();
        g_dwLastError = KPL_ERR_PENDING;
        if (!pFilter || !phDevices) {
            g_dwLastError = KPL_ERR_INVALID_ARG;
            return -1;
        }
        if (!g_pDevMng) {
            g_dwLastError = KPL_ERR_NOT_INIT;
            return -1;
        }
        if (uint32_t r = g_pDevMng->enumDeviceInfo(pFilter)) {
            g_dwLastError = r;
            return -1;
        }
        // Goes in as the number of slots and comes back as the layer's count.
        unsigned count = capacity;
        if (uint32_t r = g_pDevMng->getEnumDevInfo(&count, phDevices)) {
            g_dwLastError = r;
            return -1;
        }
        // The return value must not exceed the slots the caller owns: with a capacity of 4 and a
        // reported count of 6, the caller gets 4.
        if (count > capacity) count = capacity;
        g_dwLastError = 0;
        return static_cast<int>(count);
    } catch (...) {
        return -1;
    }
}

// Goes through the socket wrapper alone and never writes g_dwLastError, so after a -1
// KPL_GetLastError tells nothing about this call.
int KPL_EnumDeviceLogo(char* pName, char* pAddress, int* pCount, uint32_t timeBudgetSeconds) {
    try {
        if (!g_pSockeMng) return -1;
        return g_pSockeMng->EnumDeviceLogo(pName, pAddress, pCount, timeBudgetSeconds) == 0 ? 0 : -1;
    } catch (...) {
        return -1;
    }
}

int KPL_GetDeviceInfo(const void* hDevice, _KPL_DEVICEINFO* pInfo, uint32_t) {
    try {
        g_dwLastError = KPL_ERR_PENDING;
        if (!g_pDevMng) {
            g_dwLastError = KPL_ERR_NOT_INIT;
            return -1;
        }
        if (!pInfo) {
            g_dwLastError = KPL_ERR_INVALID_ARG;
            return -1;
        }
        // The record in the union depends on the library: over IP only the ip member is filled,
        // field by field, from the enumeration's record.
        if (g_pDevMng->kind() == TransportKind::Ip) {
            const ip::ENUMDEV_DEVINFO* rec = g_pDevMng->getDeviceInfo(hDevice);
            if (!rec) return -1;  // the word stays pending for an unknown handle
            pInfo->ip.InterfaceKind = static_cast<uint32_t>(rec->nInterfaceKind);
            pInfo->ip.IPAddress = rec->dwIPAddress;
            // The name always ends inside its field.
            const size_t n = strnlen(rec->szName, sizeof rec->szName - 1);
            // n is at most 255, because the search stops one byte before the end of the 256-byte
            // szName; a name without a terminator is cut there.
            std::memcpy(pInfo->ip.Name, rec->szName, n);
            pInfo->ip.Name[n] = '\0';
            g_dwLastError = 0;
            return 0;
        }
        // The USB record is built in a zeroed temporary, so a failed read leaves the caller's
        // record as it was and unfilled fields come out as 0.
        auto tmp = std::make_unique<_KPL_DEVICEINFO>();
        std::memset(tmp.get(), 0, sizeof *tmp);
        uint32_t r;
        {
            LibraryLock lock;
            r = g_pDevMng->getDeviceInfo(hDevice, tmp.get());
        }
        if (r != 0) {
            g_dwLastError = r;
            return -1;
        }
        std::memcpy(pInfo, tmp.get(), sizeof *pInfo);
        g_dwLastError = 0;
        return 0;
    } catch (...) {
        return -1;
    }
}

// Returns the session or null. The library allows one session at a time, and the caller ends it
// with KPL_Close.
void* KPL_Open(const void* hDevice) {
    t_last = {};
    try {
        g_dwLastError = KPL_ERR_PENDING;
        if (!g_pDevMng || !g_pListDev) {
            g_dwLastError = KPL_ERR_NOT_INIT;
            return nullptr;
        }
        if (!g_pDevMng->checkDeviceHandle(hDevice)) {
            g_dwLastError = KPL_ERR_INVALID_ARG;
            return nullptr;
        }
        // One session per library: a second open of the same camera gets its session back.
        if (g_pListDev->GetDeviceCount() != 0) {
            // The word is set for both outcomes, so the returned pointer decides: the existing
            // session for the camera already open, null for a different one.
            g_dwLastError = KPL_ERR_INVALID_ARG;
            return g_pListDev->FindSession(hDevice);
        }
        auto* s = new (std::nothrow) CPTPController;
        if (!s) return nullptr;
        g_pListDev->Add(hDevice, s);
        // Must come before openConnection, which fails without the device layer stored here.
        s->setCurDevice(hDevice, g_pDevMng);
        if (g_pDevMng->kind() == TransportKind::Ip) {
            int r = s->openConnection(hDevice);
            if (r != 0) {
                // Unlisted before it is freed, because the list deletes the sessions it still
                // holds and KPL_Exit would otherwise free this one again.
                g_pListDev->DelSession(s);
                delete s;
                // The layer's codes 3 and 4 get words of their own. Others are stored as they are:
                // -1 becomes 0xFFFFFFFF, whose low half 0xFFFF reads as KPL_PUB_UNKNOWN.
                g_dwLastError = r == kDevConnectRetry  ? KPL_ERR_CONNECT_RETRY
                                : r == kDevConnectFail ? KPL_ERR_CONNECT_FAIL
                                                       : static_cast<uint32_t>(r);
                return nullptr;
            }
        }
        g_dwLastError = 0;
        return s;
    } catch (...) {
        return nullptr;
    }
}

// Returns 0 on every path, so a missing library or an unlisted session shows only in
// g_dwLastError.
int KPL_Close(const void* hSession) {
    t_last = {};
    try {
        g_dwLastError = KPL_ERR_PENDING;
        if (!g_pListDev) {
            g_dwLastError = KPL_ERR_NOT_INIT;
            return 0;
        }
        CPTPController* s = listedSession(hSession);
        if (!s) {
            g_dwLastError = KPL_ERR_INVALID_ARG;
            return 0;
        }
        // Over IP the connection is closed first, which also sets the session's socket to -1, so
        // the destructor does not close the descriptor a second time.
        if (s->m_pDevLayer && s->m_pDevLayer->kind() == TransportKind::Ip) s->closeConnection();
        g_pListDev->DelSession(s);
        delete s;
        g_dwLastError = 0;
    } catch (...) {
    }
    return 0;
}

int KPL_PTP_GetDeviceInfo(const void* h, _KPL_PTP_DEVICE_INFO* pInfo, uint32_t timeout) {
    return ptpExport(h, pInfo, [&](CPTPController& s) { return s.getDeviceInfo(pInfo, timeout); });
}

int KPL_PTP_OpenSession(const void* h, uint32_t timeout) {
    int r = ptpExport(h, true, [&](CPTPController& s) { return s.openSession(timeout); });
    // A camera that answers 0x201E already has a session open, which is what the caller wanted, so
    // it counts as success.
    if (r != 0 && KPL_GetLastError(h) == static_cast<int>(kSessionAlreadyOpen)) {
        g_dwLastError = 0;
        return 0;
    }
    return r;
}

int KPL_PTP_CloseSession(const void* h, uint32_t timeout) {
    return ptpExport(h, true, [&](CPTPController& s) { return s.closeSession(timeout); });
}

// count goes in as the number of slots in ids and comes back as the number of IDs written.
int KPL_PTP_GetStorageIDs(const void* h, uint32_t* ids, uint32_t* count, uint32_t timeout) {
    return ptpExport(h, ids && count, [&](CPTPController& s) { return s.getStorageIDs(ids, count, timeout); });
}

int KPL_PTP_GetStorageInfo(const void* h, uint32_t storageId, _KPL_PTP_STORAGE_INFO* pInfo, uint32_t timeout) {
    return ptpExport(h, pInfo, [&](CPTPController& s) { return s.getStorageInfo(storageId, pInfo, timeout); });
}

int KPL_PTP_GetNumObjects(const void* h, uint32_t storageId, uint32_t format, uint32_t* count, uint32_t timeout) {
    return ptpExport(h, count,
                     [&](CPTPController& s) { return s.getNumObjects(storageId, format, count, timeout); });
}

int KPL_PTP_GetObjectHandles(const void* h, uint32_t storageId, uint32_t format, uint32_t* handles,
                             uint32_t* count, uint32_t timeout) {
    return ptpExport(h, handles && count, [&](CPTPController& s) {
        return s.getObjectHandles(storageId, format, handles, count, timeout);
    });
}

int KPL_PTP_GetObjectInfo(const void* h, uint32_t handle, _KPL_PTP_OBJECT_INFO* pInfo, uint32_t timeout) {
    return ptpExport(h, pInfo, [&](CPTPController& s) { return s.getObjectInfo(handle, pInfo, timeout); });
}

// size goes in as the capacity of buffer and comes back as the bytes received. If the object does
// not fit, the call fails with size above the capacity, except at the 32-bit limit, where it
// cannot go higher.
int KPL_PTP_GetObject(const void* h, uint32_t handle, uint8_t* buffer, uint32_t* size, uint32_t timeout) {
    return ptpExport(h, buffer && size,
                     [&](CPTPController& s) { return s.getObject(handle, buffer, size, timeout); });
}

int KPL_PTP_GetThumb(const void* h, uint32_t handle, uint8_t* buffer, uint32_t* size, uint32_t timeout) {
    return ptpExport(h, buffer && size,
                     [&](CPTPController& s) { return s.getThumb(handle, buffer, size, timeout); });
}

int KPL_PTP_DeleteObject(const void* h, uint32_t handle, uint32_t timeout) {
    return ptpExport(h, true, [&](CPTPController& s) { return s.deleteObject(handle, timeout); });
}

int KPL_PTP_InitiateCapture(const void* h, uint32_t storageId, uint32_t format, uint32_t timeout) {
    return ptpExport(h, true, [&](CPTPController& s) { return s.initiateCapture(storageId, format, timeout); });
}

// The null check on desc is left to the session, so a null is reported in the session's word and
// not in g_dwLastError. The string variant works the same way.
int KPL_PTP_GetDevicePropDesc_Int(const void* h, uint16_t code, _KPL_PTP_DEVICE_PROP_DESC_INT* desc,
                                  uint32_t timeout) {
    return ptpExport(h, true, [&](CPTPController& s) { return s.getDevicePropDesc_Int(code, desc, timeout); });
}

int KPL_PTP_GetDevicePropDesc_Str(const void* h, uint16_t code, _KPL_PTP_DEVICE_PROP_DESC_STR* desc,
                                  uint32_t timeout) {
    return ptpExport(h, true, [&](CPTPController& s) { return s.getDevicePropDesc_Str(code, desc, timeout); });
}

int KPL_PTP_GetDevicePropValue(const void* h, uint16_t code, KPL_PTP_DATA_TYPE type, GET_DEVICE_PROP_DATA data,
                               uint32_t size, uint32_t timeout) {
    return ptpExport(h, true,
                     [&](CPTPController& s) { return s.getDevicePropValue(code, type, data, size, timeout); });
}

// Which member of data must be set depends on type, so the check is made in the session and not
// here.
int KPL_PTP_SetDevicePropValue(const void* h, uint16_t code, KPL_PTP_DATA_TYPE type, SET_DEVICE_PROP_DATA data,
                               uint32_t timeout) {
    return ptpExport(h, true, [&](CPTPController& s) { return s.setDevicePropValue(code, type, data, timeout); });
}

int KPL_PTP_ResetDevicePropValue(const void* h, uint32_t timeout) {
    return ptpExport(h, true, [&](CPTPController& s) { return s.resetDevicePropValue(timeout); });
}

int KPL_PTP_InitiateOpenCapture(const void* h, uint32_t storageId, uint32_t format, uint32_t timeout) {
    return ptpExport(h, true,
                     [&](CPTPController& s) { return s.initiateOpenCapture(storageId, format, timeout); });
}

int KPL_PTP_TerminateOpenCapture(const void* h, uint32_t timeout) {
    return ptpExport(h, true, [&](CPTPController& s) { return s.terminateOpenCapture(timeout); });
}

int KPL_PTP_SetPtpEventCallback(const void* h, KPL_PTP_EVENT_CALLBACK callback, uint64_t userParam) {
    // PTP events do not travel over IP.
    if (kplLibraryKind() == TransportKind::Ip) return 0;
    return ptpExport(h, true, [&](CPTPController& s) { return s.setPtpEventCallback(callback, userParam); });
}

// Over IP this succeeds before the handle is looked at, just as setting the callback does.
int KPL_PTP_ResetPtpEventCallback(const void* h, uint32_t) {
    if (kplLibraryKind() == TransportKind::Ip) return 0;
    return ptpExport(h, true, [&](CPTPController& s) { return s.resetPtpEventCallback(); });
}

int KPL_PTP_VendorExtensionOperation(const void* h, uint16_t opCode, KPL_PTP_DATA_DIR dir, uint32_t* params,
                                     int numParams, uint8_t* data, int* dataSize, uint16_t* responseCode,
                                     uint32_t* responseParams, int* numResponseParams, uint32_t timeout) {
    // numResponseParams is not tested here; the session refuses a null one and keeps the reason in
    // its own word.
    return ptpExport(h, params && data && dataSize && responseCode && responseParams, [&](CPTPController& s) {
        return s.vendorExtensionOperation(opCode, dir, params, numParams, data, dataSize, responseCode,
                                          responseParams, numResponseParams, timeout);
    });
}

// This and the four calls below do nothing and report success; they touch neither the camera nor
// the error words.
int KPL_SetDeviceBusyRetryInfo(const void*, uint32_t, uint32_t) { return 0; }
int KPL_PTP_GetObject_Command(void) { return 0; }
int KPL_PTP_GetObject_Data(void) { return 0; }
int KPL_PTP_GetObject_Response(void) { return 0; }
int KPL_PTP_CancelBulkIn(void) { return 0; }

}  // extern "C"
