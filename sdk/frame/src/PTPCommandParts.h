#pragma once
// What the PTP command layer's files share: the includes, the transport's error numbers, the
// device table with its lock, and the enumeration job.
#include "sdkframe/PTPCommand.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "kvplatform/mainwait.h"
#include "sdkframe/GetErrorNumber.h"
#include "sdkframe/PlatformDependent.h"
#include "sdkframe/SDKAPILayout.h"

using namespace NsSDK;
using Err = NsKPLPTPLib::KPLPTPErr;

namespace ptpcommandparts {
constexpr Err kNotBound = -1;
constexpr Err kNullArgument = 2;
constexpr Err kLoadFailed = -2;

// The device table and the communication-error lists are shared by the calling thread and the
// polling thread.
inline std::mutex g_listMutex;
inline std::vector<PTPCommandCameraHandleInfo> st_CameraHandleInfos;
}  // namespace ptpcommandparts

struct PTPCommandEnumJob {
    CToolThread* thread = nullptr;
    std::atomic<bool> done{false};
    SDKErr error = 0;
    CKPLPTPLib* lib = nullptr;
    uint32_t libIndex = 0;
    void* record = nullptr;
    uint32_t recordSize = 0;
    std::vector<const void*> handles;
    uint32_t timeoutMs = 0;
    // Wakes the enumerating thread when the job is done.
    std::mutex* signalMutex = nullptr;
    std::condition_variable* signal = nullptr;
};
