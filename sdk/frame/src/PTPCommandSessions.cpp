// The PTP command layer: device enumeration, sessions opened and closed, events, storages,
// objects and the data checks.
#include "PTPCommandParts.h"

using namespace ptpcommandparts;

unsigned int CPTPCommand::ThreadEnumProc(void* arg) {
    auto* job = static_cast<PTPCommandEnumJob*>(arg);
    std::vector<const void*> found;
    if (!job->record) {
        job->error = SDKErr_NULLPOINTER;
    } else {
        // A failed enumeration only means no camera on this transport.
        job->lib->KPL_EnumDevice(job->record, job->recordSize, found, job->timeoutMs);
        job->handles = std::move(found);
        job->error = 0;
    }
    std::lock_guard<std::mutex> lock(*job->signalMutex);
    job->done.store(true, std::memory_order_release);
    job->signal->notify_all();
    return 0;
}

SDKErr CPTPCommand::EnumDevice(void* record, uint32_t recordSize, std::vector<const void*>& deviceHandles,
                               uint32_t timeoutMs) {
    return EnumDevice(record, recordSize, record, recordSize, deviceHandles, timeoutMs);
}

SDKErr CPTPCommand::EnumDevice(void* usbRecord, uint32_t usbRecordSize, void* ipRecord, uint32_t ipRecordSize,
                               std::vector<const void*>& deviceHandles, uint32_t timeoutMs) {
    void* const records[2] = {usbRecord, ipRecord};
    const uint32_t sizes[2] = {usbRecordSize, ipRecordSize};
    {
        std::lock_guard<std::mutex> lock(g_listMutex);
        st_CameraHandleInfos.clear();
    }
    std::mutex signalMutex;
    std::condition_variable signal;
    SDKErr result = 0;
    static const uint64_t bits[2] = {TRANSPORT_USB, TRANSPORT_IP};
    for (uint32_t i = 0; i < 2; ++i) {
        if (!(m_ullTransportSelection & bits[i])) continue;
        auto* job = new (std::nothrow) PTPCommandEnumJob;
        CToolThread* thread = job && m_pPlatformDependent ? m_pPlatformDependent->CreateToolThread() : nullptr;
        if (!job || !thread) {
            delete job;
            result = SDKErr_NOMEMORY;
            continue;
        }
        job->thread = thread;
        job->lib = &m_KPLPTPLib[i];
        job->libIndex = i;
        job->record = records[i];
        job->recordSize = sizes[i];
        job->timeoutMs = timeoutMs;
        job->signalMutex = &signalMutex;
        job->signal = &signal;
        if (!thread->CreateThread(&CPTPCommand::ThreadEnumProc, job)) {
            // A job that never runs would never finish: it is not waited for.
            delete thread;
            delete job;
            result = SDKErr_NOMEMORY;
            continue;
        }
        m_EnumJobs.push_back(job);
    }
    while (!m_EnumJobs.empty()) {
        for (auto it = m_EnumJobs.begin(); it != m_EnumJobs.end();) {
            PTPCommandEnumJob* job = *it;
            if (!job->done.load(std::memory_order_acquire)) {
                ++it;
                continue;
            }
            if (job->error != 0) {
                result = job->error;
            } else {
                std::lock_guard<std::mutex> lock(g_listMutex);
                for (const void* h : job->handles) {
                    deviceHandles.push_back(h);
                    st_CameraHandleInfos.push_back({h, static_cast<int>(job->libIndex)});
                }
            }
            job->thread->TerminateThread();
            delete job->thread;
            delete job;
            it = m_EnumJobs.erase(it);
        }
        if (m_EnumJobs.empty()) break;
        // Wait for the next job to finish; on the main thread the run loop keeps turning.
        kvp::mainSafeWait(
            [&](kvp::Millis d) {
                std::unique_lock<std::mutex> lock(signalMutex);
                auto anyDone = [&] {
                    return std::any_of(m_EnumJobs.begin(), m_EnumJobs.end(),
                                       [](PTPCommandEnumJob* j) { return j->done.load(std::memory_order_acquire); });
                };
                if (d.count() <= 0) return anyDone();
                return signal.wait_for(lock, d, anyDone);
            },
            kvp::kWaitForever, kvp::Millis(1));
    }
    return result;
}

SDKErr CPTPCommand::EnumDeviceLogo(char* name, char* address, int* count, uint32_t timeout) {
    {
        std::lock_guard<std::mutex> lock(g_listMutex);
        st_CameraHandleInfos.clear();
    }
    m_KPLPTPLib[LIB_USB].KPL_EnumDeviceLogo(name, address, count, timeout);
    return 0;
}

void CPTPCommand::CancelEnumDevice(bool cancel) {
    for (uint32_t i : {LIB_USB, LIB_IP}) m_KPLPTPLib[i].KPL_CancelEnumDevice(cancel ? 1 : 0);
}

SDKErr CPTPCommand::GetDeviceInfo(const void* device, _KPL_DEVICEINFO* info, uint32_t timeout) {
    if (!info) return SDKErr_NULLPOINTER;
    CKPLPTPLib* lib = DeviceLib(device);
    if (!lib) return KPLPTPErrToSDKErr(nullptr, -1);
    Err e = lib->KPL_GetDeviceInfo(device, info, timeout);
    return e ? KPLPTPErrToSDKErr(nullptr, e) : 0;
}

SDKErr CPTPCommand::Open(const void* device, const void** session) {
    if (!device) return SDKErr_INTERNAL;
    if (!session) return SDKErr_NULLPOINTER;
    *session = nullptr;
    CKPLPTPLib* lib = DeviceLib(device);
    if (!lib) return SDKErr_INTERNAL;
    const void* s = nullptr;
    Err e = lib->KPL_Open(device, &s);
    if (e) return KPLPTPErrToSDKErr(nullptr, e);
    RemoveCommunicationError(s);
    *session = s;
    return 0;
}

SDKErr CPTPCommand::OpenSession(const void* device, const void** session, uint32_t timeoutMs) {
    if (!device) return SDKErr_INTERNAL;
    if (!session) return SDKErr_NULLPOINTER;
    *session = nullptr;
    uint32_t index = GetPTPTypeWithDeviceHandle(device);
    if (index >= 2) return SDKErr_INTERNAL;
    CKPLPTPLib& lib = m_KPLPTPLib[index];
    const void* s = nullptr;
    Err e = lib.KPL_Open(device, &s);
    if (e) return KPLPTPErrToSDKErr(nullptr, e);
    RemoveCommunicationError(s);
    e = lib.KPL_PTP_OpenSession(s, timeoutMs);
    if (e == 0x201E) {
        // A session left open on the camera: close it and try once more.
        lib.KPL_PTP_CloseSession(s, timeoutMs);
        e = lib.KPL_PTP_OpenSession(s, timeoutMs);
    }
    if (e) {
        lib.KPL_Close(s);
        return KPLPTPErrToSDKErr(nullptr, e);
    }
    m_uiSessionLibIndex = index;
    *session = s;
    return 0;
}

SDKErr CPTPCommand::Close(const void* session) {
    if (!session) return SDKErr_INVALIDHANDLE;
    RemoveCommunicationError(session);
    CKPLPTPLib* lib = SessionLib();
    Err e = lib ? lib->KPL_Close(session) : -1;
    return e ? KPLPTPErrToSDKErr(nullptr, e) : 0;
}

SDKErr CPTPCommand::CloseOfDevice(const void* device, const void* session) {
    if (!session) return SDKErr_INVALIDHANDLE;
    RemoveCommunicationError(session);
    CKPLPTPLib* lib = DeviceLib(device);
    Err e = lib ? lib->KPL_Close(session) : -1;
    return e ? KPLPTPErrToSDKErr(nullptr, e) : 0;
}

SDKErr CPTPCommand::GetPTPDeviceInfoOfDevice(const void* device, const void* session, _KPL_PTP_DEVICE_INFO* info,
                                             uint32_t timeout) {
    if (!info) return SDKErr_NULLPOINTER;
    if (SDKErr ce = CheckCommunicationError(session)) return ce;
    CKPLPTPLib* lib = DeviceLib(device);
    Err e = lib ? lib->KPL_PTP_GetDeviceInfo(session, info, timeout) : -1;
    return e ? KPLPTPErrToSDKErr(session, e) : 0;
}

SDKErr CPTPCommand::CloseSession(const void* session, uint32_t timeoutMs) {
    if (!session) return SDKErr_INVALIDHANDLE;
    RemoveCommunicationError(session);
    CKPLPTPLib* lib = SessionLib();
    if (!lib) return KPLPTPErrToSDKErr(session, -1);
    lib->KPL_PTP_CloseSession(session, timeoutMs);
    Err e = lib->KPL_Close(session);
    return e ? KPLPTPErrToSDKErr(session, e) : 0;
}

SDKErr CPTPCommand::DisposeKplHandle(const void* session) {
    if (!session) return SDKErr_INVALIDHANDLE;
    RemoveCommunicationError(session);
    CKPLPTPLib* lib = SessionLib();
    Err e = lib ? lib->KPL_Close(session) : -1;
    return e ? KPLPTPErrToSDKErr(session, e) : 0;
}

SDKErr CPTPCommand::SetPtpEventCallback(const void* session, KPL_PTP_EVENT_CALLBACK cb, uint64_t userParam) {
    if (!session) return SDKErr_INVALIDHANDLE;
    if (!cb) return SDKErr_INTERNAL;
    CKPLPTPLib* lib = SessionLib();
    Err e = lib ? lib->KPL_PTP_SetPtpEventCallback(session, cb, userParam) : -1;
    return e ? KPLPTPErrToSDKErr(session, e) : 0;
}

SDKErr CPTPCommand::ResetPtpEventCallback(const void* session, uint32_t timeout) {
    if (!session) return SDKErr_INVALIDHANDLE;
    CKPLPTPLib* lib = SessionLib();
    Err e = lib ? lib->KPL_PTP_ResetPtpEventCallback(session, timeout) : -1;
    return e ? KPLPTPErrToSDKErr(session, e) : 0;
}

// One session operation: the communication-error check when asked, the call through the
// session's library, and the conversion of a failure.
#define KV_SESSION_OP(check, call)                                   \
    do {                                                             \
        if (check) {                                                 \
            if (SDKErr ce = CheckCommunicationError(session)) return ce; \
        }                                                            \
        CKPLPTPLib* lib = SessionLib();                              \
        Err e = lib ? lib->call : -1;                                \
        return e ? KPLPTPErrToSDKErr(session, e) : 0;                \
    } while (0)

SDKErr CPTPCommand::GetPTPDeviceInfo(const void* session, _KPL_PTP_DEVICE_INFO* info, uint32_t timeout) {
    if (!info) return SDKErr_NULLPOINTER;
    KV_SESSION_OP(true, KPL_PTP_GetDeviceInfo(session, info, timeout));
}

SDKErr CPTPCommand::GetStorageIDs(const void* session, uint32_t* ids, uint32_t* count, uint32_t timeout) {
    if (!ids || !count) return SDKErr_INTERNAL;
    KV_SESSION_OP(true, KPL_PTP_GetStorageIDs(session, ids, count, timeout));
}

SDKErr CPTPCommand::GetStorageInfo(const void* session, uint32_t storageId, _KPL_PTP_STORAGE_INFO* info,
                                   uint32_t timeout) {
    if (!info) return SDKErr_INTERNAL;
    KV_SESSION_OP(false, KPL_PTP_GetStorageInfo(session, storageId, info, timeout));
}

SDKErr CPTPCommand::GetNumObjects(const void* session, uint32_t storageId, uint32_t format, uint32_t* count,
                                  uint32_t timeout) {
    if (!count) return SDKErr_INTERNAL;
    KV_SESSION_OP(true, KPL_PTP_GetNumObjects(session, storageId, format, count, timeout));
}

SDKErr CPTPCommand::GetObjectHandles(const void* session, uint32_t storageId, uint32_t format, uint32_t* handles,
                                     uint32_t* count, uint32_t timeout) {
    if (!handles || !count) return SDKErr_INTERNAL;
    KV_SESSION_OP(true, KPL_PTP_GetObjectHandles(session, storageId, format, handles, count, timeout));
}

SDKErr CPTPCommand::GetObjectInfo(const void* session, uint32_t object, _KPL_PTP_OBJECT_INFO* info,
                                  uint32_t timeout) {
    if (object == 0 || !info) return SDKErr_INTERNAL;
    KV_SESSION_OP(true, KPL_PTP_GetObjectInfo(session, object, info, timeout));
}

SDKErr CPTPCommand::GetObject(const void* session, uint32_t object, uint32_t* size, uint8_t* buffer,
                              PTP_PROGRESS_FUNC progress, uint32_t timeout) {
    if (object == 0 || !size || !buffer) return SDKErr_INTERNAL;
    if (progress) progress(session, 0, *size, object);
    if (SDKErr ce = CheckCommunicationError(session)) return ce;
    CKPLPTPLib* lib = SessionLib();
    Err e = lib ? lib->KPL_PTP_GetObject(session, object, buffer, size, timeout) : -1;
    if (e) return KPLPTPErrToSDKErr(session, e);
    if (progress) progress(session, *size, *size, object);
    return 0;
}

SDKErr CPTPCommand::GetThumb(const void* session, uint32_t object, uint32_t* size, uint8_t* buffer,
                             uint32_t timeout) {
    if (object == 0 || !size || !buffer) return SDKErr_INTERNAL;
    KV_SESSION_OP(false, KPL_PTP_GetThumb(session, object, buffer, size, timeout));
}

SDKErr CPTPCommand::DeleteObject(const void* session, uint32_t object, uint32_t timeout) {
    if (object == 0) return SDKErr_INTERNAL;
    KV_SESSION_OP(true, KPL_PTP_DeleteObject(session, object, timeout));
}

SDKErr CPTPCommand::InitiateCapture(const void* session, uint32_t storageId, uint32_t format, uint32_t* objectOut,
                                    uint32_t timeout) {
    KV_SESSION_OP(true, KPL_PTP_InitiateCapture(session, storageId, format, objectOut, timeout));
}

SDKErr CPTPCommand::InitiateOpenCapture(const void* session, uint32_t storageId, uint32_t format,
                                        uint32_t timeout) {
    KV_SESSION_OP(true, KPL_PTP_InitiateOpenCapture(session, storageId, format, timeout));
}

SDKErr CPTPCommand::TerminateOpenCapture(const void* session, uint32_t timeout) {
    KV_SESSION_OP(true, KPL_PTP_TerminateOpenCapture(session, timeout));
}

SDKErr CPTPCommand::SetDeviceProperty(const void* session, uint16_t code, KPL_PTP_DATA_TYPE type,
                                      SET_DEVICE_PROP_DATA data, uint32_t timeout) {
    int kind = CheckDataType(type);
    if (kind == 0) return SDKErr_INVALIDDATATYPE;
    if (kind == 3 && !data.pStrValue) return SDKErr_NULLPOINTER;
    KV_SESSION_OP(true, KPL_PTP_SetDevicePropValue(session, code, type, data, timeout));
}

SDKErr CPTPCommand::GetDeviceProperty(const void* session, uint16_t code, KPL_PTP_DATA_TYPE type,
                                      GET_DEVICE_PROP_DATA data, uint32_t size, uint32_t timeout) {
    int kind = CheckDataType(type);
    if (kind == 0) return SDKErr_INVALIDDATATYPE;
    if (kind == 3 && !data.pStrValue) return SDKErr_NULLPOINTER;
    KV_SESSION_OP(true, KPL_PTP_GetDevicePropValue(session, code, type, data, size, timeout));
}

SDKErr CPTPCommand::VendorExtensionOperation(const void* session, uint16_t op, KPL_PTP_DATA_DIR dir,
                                             uint32_t* params, int paramCount, uint8_t* data, int* dataSize,
                                             uint16_t* responseCode, uint32_t* responseParams,
                                             int* responseParamCount, uint32_t timeout) {
    KV_SESSION_OP(true, KPL_PTP_VendorExtensionOperation(session, op, dir, params, paramCount, data, dataSize,
                                                         responseCode, responseParams, responseParamCount,
                                                         timeout));
}

#undef KV_SESSION_OP

SDKErr CPTPCommand::GetDevicePropertyDesc(const void* session, uint16_t code, KPL_PTP_DATA_TYPE* dataType,
                                          void* values, uint32_t* count, uint32_t* formFlag, void* step,
                                          uint32_t timeout) {
    if (!dataType || !count) return SDKErr_NULLPOINTER;
    int kind = CheckDataType(*dataType);
    if (kind == 0) return SDKErr_INVALIDDATATYPE;
    if (!formFlag) return SDKErr_NULLPOINTER;
    if (SDKErr ce = CheckCommunicationError(session)) return ce;
    CKPLPTPLib* lib = SessionLib();
    const uint32_t capacity = *count;
    if (kind == 3) {
        auto* texts = static_cast<char(*)[256]>(values);
        _KPL_PTP_DEVICE_PROP_DESC_STR desc;
        PrepareDevicePropDescStr(&desc, code, 1, capacity, texts);
        Err e = lib ? lib->KPL_PTP_GetDevicePropDesc_Str(session, code, &desc, timeout) : -1;
        *dataType = desc.DataType;
        if (e) return KPLPTPErrToSDKErr(session, e);
        if (desc.DataType != KPL_PTP_DATA_TYPE_STR) return SDKErr_FORMMISMATCH;
        *formFlag = desc.FormFlag;
        switch (desc.FormFlag) {
        case KPL_PTP_PROP_FORM_NONE:
            if (capacity < 1 || !texts) return SDKErr_INVALIDPARAM;
            std::memcpy(texts[0], desc.CurrentValue, 256);
            texts[0][255] = '\0';
            *count = 1;
            return 0;
        case KPL_PTP_PROP_FORM_RANGE:
            if (capacity < 2 || !texts) return SDKErr_INVALIDPARAM;
            std::memcpy(texts[0], desc.MinimumValue, 256);
            std::memcpy(texts[1], desc.MaximumValue, 256);
            texts[0][255] = texts[1][255] = '\0';
            if (step) {
                std::memcpy(step, desc.StepSize, 256);
                static_cast<char*>(step)[255] = '\0';
            }
            *count = 2;
            return 0;
        case KPL_PTP_PROP_FORM_ENUM:
            // Never more values than there was room for.
            *count = std::min<uint32_t>(uint32_t{desc.NumberOfValues}, capacity);
            return 0;
        default:
            return SDKErr_NOTSUPPORTEDVALUE;
        }
    }
    auto* ints = static_cast<int32_t*>(values);
    _KPL_PTP_DEVICE_PROP_DESC_INT desc;
    PrepareDevicePropDescInt(&desc, code, *dataType, 1, capacity, ints);
    Err e = lib ? lib->KPL_PTP_GetDevicePropDesc_Int(session, code, &desc, timeout) : -1;
    *dataType = desc.DataType;
    if (e) return KPLPTPErrToSDKErr(session, e);
    if (desc.DataType == KPL_PTP_DATA_TYPE_STR) return SDKErr_FORMMISMATCH;
    *formFlag = desc.FormFlag;
    switch (desc.FormFlag) {
    case KPL_PTP_PROP_FORM_RANGE:
        if (capacity < 2 || !ints) return SDKErr_INVALIDPARAM;
        ints[0] = desc.MinimumValue;
        ints[1] = desc.MaximumValue;
        if (step) *static_cast<int32_t*>(step) = desc.StepSize;
        *count = 2;
        return 0;
    case KPL_PTP_PROP_FORM_ENUM:
        *count = std::min<uint32_t>(uint32_t{desc.NumberOfValues}, capacity);
        return 0;
    default:
        return SDKErr_NOTSUPPORTEDVALUE;
    }
}

int CPTPCommand::CheckDataType(KPL_PTP_DATA_TYPE type) {
    if (type >= 1 && type <= 6) return 1;
    if (type == KPL_PTP_DATA_TYPE_STR) return 3;
    return 0;
}

SDKErr CPTPCommand::CheckFormatCode(uint32_t code) {
    if (code >= 0x3000 && code <= 0x300C) return 0;
    if (code >= 0x3800 && code <= 0x3810 && code != 0x3806 && code != 0x380C) return 0;
    if (code == 0xFFFFFFFF) return 0;
    return SDKErr_INVALIDDATATYPE;
}

void CPTPCommand::PrepareDevicePropDescInt(_KPL_PTP_DEVICE_PROP_DESC_INT* desc, uint16_t code,
                                           KPL_PTP_DATA_TYPE type, uint32_t getSet, uint32_t count,
                                           int32_t* values) {
    std::memset(desc, 0, sizeof *desc);
    desc->DevicePropertyCode = code;
    desc->DataType = type;
    desc->GetSet = getSet;
    desc->NumberOfValues = count;
    desc->pValues = values;
}

void CPTPCommand::PrepareDevicePropDescStr(_KPL_PTP_DEVICE_PROP_DESC_STR* desc, uint16_t code, uint32_t getSet,
                                           uint32_t count, char (*values)[256]) {
    std::memset(desc, 0, sizeof *desc);
    desc->DevicePropertyCode = code;
    desc->DataType = KPL_PTP_DATA_TYPE_STR;
    desc->GetSet = getSet;
    desc->NumberOfValues = count;
    desc->pValues = values;
}
