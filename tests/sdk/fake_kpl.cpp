// A transport library file that answers every call with success, for the loading tests.
#include <cstdint>

// C linkage keeps the symbol names unmangled and default visibility keeps them in the dynamic
// symbol table, so a lookup by plain name finds them even when the build hides symbols by default.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

FAKE_EXPORT int KPL_Init(void*) { return 0; }
FAKE_EXPORT void KPL_Exit(void) {}
FAKE_EXPORT int KPL_GetLastError(const void*) { return 0; }
FAKE_EXPORT int KPL_EnumDevice(void*, uint32_t, const void**, uint32_t, uint32_t) { return 0; }
FAKE_EXPORT int KPL_EnumDeviceLogo(char*, char*, int*, uint32_t) { return 0; }
FAKE_EXPORT int KPL_GetDeviceInfo(const void*, void*, uint32_t) { return 0; }
// Hands out a null session, so a library built from this code serves loading and symbol lookup
// rather than device traffic.
FAKE_EXPORT void* KPL_Open(const void*) { return nullptr; }
FAKE_EXPORT int KPL_Close(const void*) { return 0; }
#define FAKE_OP(name) FAKE_EXPORT int name(void) { return 0; }
// Defining FAKE_KPL_BROKEN leaves out the last of these exports, KPL_SetDeviceBusyRetryInfo, which
// gives a library with one symbol missing.
FAKE_OP(KPL_PTP_GetDeviceInfo)
FAKE_OP(KPL_PTP_OpenSession)
FAKE_OP(KPL_PTP_CloseSession)
FAKE_OP(KPL_PTP_SetPtpEventCallback)
FAKE_OP(KPL_PTP_ResetPtpEventCallback)
FAKE_OP(KPL_PTP_GetStorageIDs)
FAKE_OP(KPL_PTP_GetStorageInfo)
FAKE_OP(KPL_PTP_GetNumObjects)
FAKE_OP(KPL_PTP_GetObjectHandles)
FAKE_OP(KPL_PTP_GetObjectInfo)
FAKE_OP(KPL_PTP_GetObject)
FAKE_OP(KPL_PTP_GetThumb)
FAKE_OP(KPL_PTP_DeleteObject)
FAKE_OP(KPL_PTP_InitiateCapture)
FAKE_OP(KPL_PTP_GetDevicePropDesc_Int)
FAKE_OP(KPL_PTP_GetDevicePropDesc_Str)
FAKE_OP(KPL_PTP_GetDevicePropValue)
FAKE_OP(KPL_PTP_SetDevicePropValue)
FAKE_OP(KPL_PTP_ResetDevicePropValue)
FAKE_OP(KPL_PTP_InitiateOpenCapture)
FAKE_OP(KPL_PTP_TerminateOpenCapture)
FAKE_OP(KPL_PTP_VendorExtensionOperation)
#ifndef FAKE_KPL_BROKEN
FAKE_OP(KPL_SetDeviceBusyRetryInfo)
#endif
