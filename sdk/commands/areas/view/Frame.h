#pragma once
// The frame the exports of this area share: no exception leaves an export, a call without a
// serving instance records its error unmapped, an error found before the executor is recorded
// under the export's own code, and readers and writers run directly where a command already
// holds the instance lock.
#include <cstdint>
#include <vector>

#include "common/ExportFrame.h"
#include "sdkcommands/Commands.h"
#include "sdkcommands/Params.h"
#include "sdkframe/DebugLog.h"
#include "sdkframe/GetErrorNumber.h"
#include "sdkframe/SDKAPI.h"

namespace kvview {

using PropDataList = std::vector<CCameraPropertyList::PropData>;

using kvsdk::areas::Guard;
using kvsdk::areas::NoInstance;
using kvsdk::areas::Instance;
using kvsdk::areas::RunSet;
using kvsdk::areas::RunGet;
using kvsdk::areas::RunCaps;
using kvsdk::areas::RunSetInt;
using kvsdk::areas::RunGetInt;
using kvsdk::areas::RunCapsInt;
using kvsdk::areas::DirectGetInt;
using kvsdk::areas::DirectSetInt;
using kvsdk::areas::DirectGetStr;
using kvsdk::areas::DirectSetStr;
using kvsdk::areas::TakeLast;
using kvsdk::areas::RunCommand;

using kvsdk::areas::Refuse;


// Records (code, value) in the handle's pending list.
void RecordPending(char** hCamera, uint16_t code, int32_t value);
// The last pending entry of code, taken out of the list.

// Table rows {API value, camera value}, first match wins.
bool ApiToDev(const PARAM_CONV* table, int n, long api, int32_t* dev);
bool DevToApi(const PARAM_CONV* table, int n, long dev, long* api);

// Field `index` of a comma-separated text as a signed 32-bit number widened; false when the
// field is missing or empty.
bool IntField(const char* text, int index, long* out);

// A PTP string at p within the `left` bytes that remain: its text (low bytes of the units,
// terminated, at most outSize - 1 characters) and the bytes it takes. False when the string
// runs past the bytes received.
bool PtpString(const uint8_t* p, size_t left, char* out, size_t outSize, size_t* used);

}  // namespace kvview

// Export shapes of the plain families: a write of one value, a read into one cell, the allowed
// values in the two-call protocol.
#define KVVIEW_SET(name, api, prop, type)                                                         \
    KVSDK_EXPORT long SDK_##name(char** hCamera, long value) {                                    \
        DEBUG_LOG_PRINTF("--> " #name "(value=%ld)", value);                                      \
        long r = kvview::Guard([&] { return kvview::RunSetInt(api, hCamera, prop, type, value); }); \
        DEBUG_LOG_PRINTF("<-- " #name "() return %ld\n", r);                                      \
        return r;                                                                                 \
    }
#define KVVIEW_SET_PLAIN(name, api, prop, type)                                                   \
    KVSDK_EXPORT long SDK_##name(char** hCamera, long value) {                                    \
        DEBUG_LOG_PRINTF("--> " #name "(value=%ld)", value);                                      \
        long r = kvview::Guard([&] { return kvview::RunSetInt(api, hCamera, prop, type, value, false); }); \
        DEBUG_LOG_PRINTF("<-- " #name "() return %ld\n", r);                                      \
        return r;                                                                                 \
    }
#define KVVIEW_GET(name, api, prop, type)                                                         \
    KVSDK_EXPORT long SDK_##name(char** hCamera, long* pValue) {                                  \
        DEBUG_LOG_PRINTF("--> " #name "(pValue=0x%08x)", kvsdk::TracePtr(pValue));                \
        long r = kvview::Guard([&] { return kvview::RunGetInt(api, hCamera, prop, type, pValue); }); \
        DEBUG_LOG_PRINTF("<-- " #name "() return %ld, *pValue = %ld\n", r, pValue ? *pValue : 0L); \
        return r;                                                                                 \
    }
#define KVVIEW_CAP(name, api, prop, type)                                                         \
    KVSDK_EXPORT long SDK_##name(char** hCamera, long* plNum, long* plValues) {                   \
        DEBUG_LOG_PRINTF("--> " #name "(plNum=0x%08x)", kvsdk::TracePtr(plNum));                  \
        long r = kvview::Guard([&] { return kvview::RunCapsInt(api, hCamera, prop, type, plNum, plValues); }); \
        DEBUG_LOG_PRINTF("<-- " #name "() return %ld, *plNum = %ld\n", r, plNum ? *plNum : 0L);   \
        return r;                                                                                 \
    }
