// The frame's own exports of the model bundle.
#include "sdkframe/DebugLog.h"
#include "sdkframe/GetErrorNumber.h"

// The lookup's 0 or -1 goes back unchanged, and an exception becomes -1 so that none leaves the
// exported function. The closing trace prints 0 for an output pointer that is null.
KVSDK_EXPORT long SDK_GetErrorNumber(char** hCamera, long* pAPICode, long* pERRCode) {
    DEBUG_LOG_PRINTF("--> GetErrorNumber(pAPICode=0x%08x, pERRCode=0x%08x)", kvsdk::TracePtr(pAPICode),
                     kvsdk::TracePtr(pERRCode));
    long result = -1;
    try {
        result = CGetErrorNumber::GetErrorNumber(hCamera, pAPICode, pERRCode);
    } catch (...) {
        result = -1;
    }
    DEBUG_LOG_PRINTF("<-- GetErrorNumber() return %ld, *pAPICode = %ld, *pERRCode = %ld\n", result,
                     pAPICode ? *pAPICode : 0L, pERRCode ? *pERRCode : 0L);
    return result;
}
