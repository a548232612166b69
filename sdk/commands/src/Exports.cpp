// The session-level exports, the generic property access and the dispatcher hooks.
#include <cstring>
#include <mutex>
#include <string>

#include "sdkcommands/Commands.h"
#include "sdkcommands/Params.h"
#include "sdkframe/DebugLog.h"
#include "sdkframe/GetErrorNumber.h"
#include "sdkframe/SDKAPI.h"

using namespace NsSDK;
using kvsdk::TracePtr;

namespace {
// No instance serves the call: the error goes unmapped into the statics.
long NoInstance(char** hCamera, int apiCode) {
    CGetErrorNumber::SetErrorNumber(hCamera, apiCode, SDKErr_NOTINITIALIZED);
    return -1;
}

// What the next start's own detection asks, set by the dispatcher (QSDK_SetStartDetection);
// without it a start detects on USB only. Taken by that start.
struct StartDetection {
    std::mutex m;
    bool set = false;
    SDK_DETECT_OPTIONS options{};
    std::string targets;
    long* count = nullptr;
};
StartDetection& startDetection() {
    static StartDetection s;
    return s;
}

// Records an error found before the call reaches its executor.
long Refuse(CCommonAPI& object, SDKErr err) {
    object.InitializeCommonAPI(nullptr);
    return object.SdkApiReturnValue(err);
}

template <class F>
long Guard(F&& f) {
    try {
        return f();
    } catch (...) {
        return -1;
    }
}
}  // namespace

KVSDK_EXPORT long SDK_Detect(void* options, long* pCount);

KVSDK_EXPORT long SDK_Init(void* hostBundle) {
    DEBUG_LOG_PRINTF("--> Init(hostBundle=0x%08x)", TracePtr(hostBundle));
    long r = Guard([&]() -> long {
        CCameraCommandInitExit command(0x1001, hostBundle);
        // A start without an end starts over.
        CCameraPropertyList::EndSDKCloseThread();
        CSDKAPI::ExitInstance();
        CSDKAPI* first = CSDKAPI::InitInstance();
        if (!first) return -1;
        long result = first->API_InitExit(command);
        if (result) {
            CSDKAPI::ExitInstance();
            return result;
        }
        SDK_DETECT_OPTIONS options{};
        std::string targets;
        long* rows = nullptr;
        bool aimed = false;
        {
            StartDetection& s = startDetection();
            std::lock_guard<std::mutex> lock(s.m);
            if ((aimed = s.set)) {
                options = s.options;
                targets = s.targets;
                options.WifiEnum.pTargets = targets.empty() ? nullptr : targets.c_str();
                rows = s.count;
            }
            s.set = false;
            s.count = nullptr;
        }
        if (rows) *rows = -1;
        long n = 0;
        result = SDK_Detect(aimed ? &options : nullptr, &n);
        if (result) {
            CSDKAPI::ExitInstance();
            return result;
        }
        // With two or more cameras the instances' starts forget the device list again.
        if (rows && n <= 1) *rows = n;
        if (n <= 1) return 0;
        if (!CSDKAPI::CreateInstance(n)) {
            CSDKAPI::ExitInstance();
            return -1;
        }
        for (int i = 1; i < n; ++i) {
            CSDKAPI* instance = CSDKAPI::GetInstanceOfIndex(i);
            result = instance ? instance->API_InitExit(command) : -1;
            if (result) {
                CSDKAPI::ExitInstance();
                return result;
            }
        }
        return 0;
    });
    DEBUG_LOG_PRINTF("<-- Init() return %ld\n", r);
    return r;
}

KVSDK_EXPORT long SDK_Exit(void) {
    DEBUG_LOG_PRINTF("--> Exit()");
    long r = Guard([&]() -> long {
        CCameraPropertyList::EndSDKCloseThread();
        CCameraCommandInitExit command(0x1002);
        long result = 0;
        for (int i = 0; i < CSDKAPI::GetInstanceSize(); ++i) {
            CSDKAPI* instance = CSDKAPI::GetInstanceOfIndex(i);
            if (!instance) continue;
            result = instance->API_InitExit(command);
            if (result) break;
        }
        CSDKAPI::ExitInstance();
        CCommandDetect::StopDetect(false);
        return result;
    });
    DEBUG_LOG_PRINTF("<-- Exit() return %ld\n", r);
    return r;
}

KVSDK_EXPORT long SDK_Detect(void* options, long* pCount) {
    DEBUG_LOG_PRINTF("--> Detect(options=0x%08x, pCount=0x%08x)", TracePtr(options), TracePtr(pCount));
    long r = Guard([&]() -> long {
        CCameraCommandDetect command(0x1010, pCount, static_cast<const SDK_DETECT_OPTIONS*>(options));
        CSDKAPI* instance = CSDKAPI::GetInstance(nullptr, true);
        if (!instance) return NoInstance(nullptr, 0x1010);
        return instance->API_CommandExec(command);
    });
    DEBUG_LOG_PRINTF("<-- Detect() return %ld, *pCount = %ld\n", r, pCount ? *pCount : 0L);
    return r;
}

KVSDK_EXPORT long SDK_Open(long devIndex, char*** phCamera, SDK_USEREVENTCALLBACK callback, unsigned long userParam) {
    DEBUG_LOG_PRINTF("--> Open(devIndex=%ld, phCamera=0x%08x)", devIndex, TracePtr(phCamera));
    long r = Guard([&]() -> long {
        CCameraCommandOpenClose command(CCameraCommandOpenClose::API_OPEN, nullptr);
        command.SetParam(devIndex, phCamera, callback, userParam);
        CSDKAPI* instance = CSDKAPI::GetInstance(nullptr, false);
        if (!instance) return NoInstance(nullptr, CCameraCommandOpenClose::API_OPEN);
        long result = instance->API_CommandExec(command);
        if (result == 0) {
            CSDKAPI::AttachHandle(*phCamera, instance);
            // Polls run from the end of the open until the close.
            if (CCameraHandleData* hd = CCameraHandleData::GetCameraHandleData(*phCamera))
                hd->PropList().StartCheckPropList(*phCamera);
        }
        return result;
    });
    DEBUG_LOG_PRINTF("<-- Open() return %ld\n", r);
    return r;
}

KVSDK_EXPORT long SDK_Close(char** hCamera) {
    DEBUG_LOG_PRINTF("--> Close(hCamera=0x%08x)", TracePtr(hCamera));
    long r = Guard([&]() -> long {
        CCameraHandleData* hd = CCameraHandleData::GetCameraHandleData(hCamera);
        if (hd && hd->PropList().IsPollingThread()) {
            // Asked from the user callback: the polling thread cannot join itself, nor may the
            // handle go while the poll that called back still uses it. The close thread does
            // the close; it joins this thread first, that is after the callback returned.
            SDKErr err = hd->PropList().CloseFromPollingThread(hCamera);
            if (!err) return 0L;
            CCameraCommandOpenClose refused(CCameraCommandOpenClose::API_CLOSE, hCamera);
            return Refuse(refused, err);
        }
        // Stopped before the instance lock is taken: the user callback, which runs on the
        // polling thread, may itself be waiting for that lock.
        if (hd) hd->PropList().StopCheckPropList();
        CCameraCommandOpenClose command(CCameraCommandOpenClose::API_CLOSE, hCamera);
        CSDKAPI* instance = CSDKAPI::GetInstance(hCamera, true);
        if (!instance) return NoInstance(hCamera, CCameraCommandOpenClose::API_CLOSE);
        long result = instance->API_CommandExec(command);
        if (result == 0) CSDKAPI::DetachHandle(instance);
        return result;
    });
    DEBUG_LOG_PRINTF("<-- Close() return %ld\n", r);
    return r;
}

KVSDK_EXPORT long SDK_GetChangedProperty(char** hCamera, SDK_CHANGEDPROPERTY* record) {
    DEBUG_LOG_PRINTF("--> GetChangedProperty(record=0x%08x)", TracePtr(record));
    long r = Guard([&]() -> long {
        CCameraCommandGetChangedProperty command(hCamera, record);
        CSDKAPI* instance = CSDKAPI::GetInstance(hCamera, true);
        if (!instance) return NoInstance(hCamera, CCameraCommandGetChangedProperty::API_CODE);
        return instance->API_CommandExec(command);
    });
    DEBUG_LOG_PRINTF("<-- GetChangedProperty() return %ld, count = %d\n", r, record ? record->count : 0);
    return r;
}

// ---------------------------------------------------------------- generic property access

KVSDK_EXPORT long SDK_GetPropertyCaps(char** hCamera, long nPropertyCode, long* peValueDataType, long* peValueType,
                                      long* pnValueCount, void* pValue) {
    DEBUG_LOG_PRINTF("--> GetPropertyCaps(nPropertyCode=0x%04lx)", nPropertyCode);
    long r = Guard([&]() -> long {
        const auto code = static_cast<uint16_t>(nPropertyCode & 0xFFFF);
        CSDKAPI* instance = CSDKAPI::GetInstance(hCamera, true);
        if (!peValueDataType || !peValueType || !pnValueCount) {
            CParamForGetCapsInt refused(0x4800, hCamera, code, KPL_PTP_DATA_TYPE_UINT16);
            return Refuse(refused, SDKErr_NULLPOINTER);
        }
        if (!instance) return NoInstance(hCamera, 0x4800);
        if (*peValueDataType == KPL_PTP_DATA_TYPE_STR) {
            CParamForGetCapsStr param(0x4800, hCamera, code);
            param.GetApiCapsBuffer(static_cast<char**>(pValue), pnValueCount);
            long result = instance->API_GetParamCapsFunc(param);
            *peValueDataType = param.GetDataType();
            if (result == 0) *peValueType = param.GetFormFlag();
            return result;
        }
        CParamForGetCapsInt param(0x4800, hCamera, code, static_cast<KPL_PTP_DATA_TYPE>(*peValueDataType));
        param.GetApiCapsBuffer(static_cast<long*>(pValue), pnValueCount);
        long result = instance->API_GetParamCapsFunc(param);
        *peValueDataType = param.GetDataType();
        if (result == 0) {
            *peValueType = param.GetFormFlag();
            if (param.GetFormFlag() == KPL_PTP_PROP_FORM_RANGE) *pnValueCount = param.GetStep();
        }
        return result;
    });
    DEBUG_LOG_PRINTF("<-- GetPropertyCaps() return %ld\n", r);
    return r;
}

KVSDK_EXPORT long SDK_SetPropertyValue(char** hCamera, long nPropertyCode, long eDataType, void* pValue) {
    DEBUG_LOG_PRINTF("--> SetPropertyValue(nPropertyCode=0x%04lx, eDataType=%ld)", nPropertyCode, eDataType);
    long r = Guard([&]() -> long {
        const auto code = static_cast<uint16_t>(nPropertyCode & 0xFFFF);
        const auto type = static_cast<KPL_PTP_DATA_TYPE>(eDataType);
        CSDKAPI* instance = CSDKAPI::GetInstance(hCamera, true);
        if (type == KPL_PTP_DATA_TYPE_STR) {
            CParamForSetStr param(0x4801, hCamera, code);
            param.SetApiParam(static_cast<const char*>(pValue));
            if (!instance) return NoInstance(hCamera, 0x4801);
            return instance->API_SetParamFunc(param);
        }
        CParamForSetInt param(0x4801, hCamera, code, type);
        if (!pValue) return Refuse(param, SDKErr_NULLPOINTER);
        int32_t value;
        std::memcpy(&value, pValue, sizeof value);
        param.SetApiParam(value);
        if (!instance) return NoInstance(hCamera, 0x4801);
        return instance->API_SetParamFunc(param);
    });
    DEBUG_LOG_PRINTF("<-- SetPropertyValue() return %ld\n", r);
    return r;
}

KVSDK_EXPORT long SDK_GetPropertyValue(char** hCamera, long nPropertyCode, long eDataType, void* pValue) {
    DEBUG_LOG_PRINTF("--> GetPropertyValue(nPropertyCode=0x%04lx, eDataType=%ld)", nPropertyCode, eDataType);
    long r = Guard([&]() -> long {
        const auto code = static_cast<uint16_t>(nPropertyCode & 0xFFFF);
        const auto type = static_cast<KPL_PTP_DATA_TYPE>(eDataType);
        CSDKAPI* instance = CSDKAPI::GetInstance(hCamera, true);
        if (!instance) return NoInstance(hCamera, 0x4802);
        if (type == KPL_PTP_DATA_TYPE_STR) {
            CParamForGetStr param(0x4802, hCamera, code);
            param.GetApiParam(static_cast<char*>(pValue), 256);
            return instance->API_GetParamFunc(param);
        }
        CParamForGetInt param(0x4802, hCamera, code, type);
        param.GetApiParam(static_cast<long*>(pValue));
        return instance->API_GetParamFunc(param);
    });
    DEBUG_LOG_PRINTF("<-- GetPropertyValue() return %ld\n", r);
    return r;
}

// ---------------------------------------------------------------- dispatcher hooks

KVSDK_EXPORT long QSDK_InitByQSDK(char** hCamera, CSDKAPI* instance) {
    return Guard([&]() -> long {
        CSDKAPI::InitFromQSDK(hCamera, instance);
        return 0;
    });
}

KVSDK_EXPORT long QSDK_ExitByQSDK(char** hCamera, CSDKAPI* instance) {
    return Guard([&]() -> long {
        CSDKAPI::ExitFromQSDK(hCamera, instance);
        return 0;
    });
}

KVSDK_EXPORT long QSDK_PropChangedNotify(char** hCamera, const CCameraPropertyList::PropData* change,
                                         CCameraPropertyList::PropData** out) {
    return Guard([&]() -> long {
        if (!hCamera && !change) {
            // The caller gives back an array of an earlier call.
            if (out && *out) {
                delete[] *out;
                *out = nullptr;
            }
            return 0;
        }
        if (!out) return 0;
        *out = nullptr;
        CCameraHandleData* hd = CCameraHandleData::GetCameraHandleData(hCamera);
        if (!hd || !change) return 0;
        return hd->PropList().PropChangedNotify(hCamera, change, out);
    });
}

KVSDK_EXPORT long QSDK_GetChangedProperty(char** hCamera, void*, SDK_CHANGEDPROPERTY* record) {
    return SDK_GetChangedProperty(hCamera, record);
}

// The dispatcher's stop of a running detection (1) and its lifting (0); from any thread, it
// never waits on the detection.
KVSDK_EXPORT long QSDK_StopDetectByQSDK(long stop) {
    return Guard([&]() -> long {
        CCommandDetect::StopDetect(stop != 0);
        return 0;
    });
}

// The dispatcher's device record names a network camera's address, which no other export
// reports for a camera found by discovery. At most 16 bytes, terminated; "" for USB.
KVSDK_EXPORT long QSDK_GetDeviceAddress(long devIndex, char* pAddress) {
    return Guard([&]() -> long {
        if (!pAddress) return -1;
        pAddress[0] = '\0';
        return CCommandDetect::GetDeviceAddress(devIndex, pAddress, 16) == 0 ? 0 : -1;
    });
}

// The detection the next SDK_Init makes (every start detects), chosen by the dispatcher: the
// one it is about to ask for, so that the start's detection is that one and costs nothing of
// its own. *rows then receives the rows the device list holds after the start, or -1 when it
// holds none of that detection (it failed, or two or more cameras emptied it again). A null
// record sets nothing.
KVSDK_EXPORT long QSDK_SetStartDetection(const void* options, long* rows) {
    return Guard([&]() -> long {
        if (!options) return -1;
        const auto* o = static_cast<const SDK_DETECT_OPTIONS*>(options);
        StartDetection& s = startDetection();
        std::lock_guard<std::mutex> lock(s.m);
        s.options = *o;
        s.targets = o->WifiEnum.pTargets ? std::string(o->WifiEnum.pTargets) : std::string();
        s.options.WifiEnum.pTargets = nullptr;
        s.count = rows;
        s.set = true;
        return 0;
    });
}

KVSDK_EXPORT long QSDK_APICode2APIInfo(long code, char* name, long* argc, char* signature) {
    return Guard([&]() -> long {
        for (size_t i = 0; i < s_arrAPIInfoCount; ++i) {
            const CAPIInfo& row = s_arrAPIInfo[i];
            if (row.apiCode != code) continue;
            if (name) {
                std::strncpy(name, row.name, 255);
                name[255] = '\0';
            }
            if (argc) *argc = static_cast<long>(std::strlen(row.signature)) - 1;
            if (signature) {
                std::strncpy(signature, row.signature, 255);
                signature[255] = '\0';
            }
            return 0;
        }
        if (name) std::memset(name, 0, 256);
        if (argc) *argc = 0;
        if (signature) std::memset(signature, 0, 256);
        return -1;
    });
}
