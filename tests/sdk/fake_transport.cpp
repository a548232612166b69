/*
 * Implements a PTP transport in memory: InstallFake fills a function table whose entries log each
 * call in the current FakeTransport and answer from its script. Most entries go through Simple,
 * which records the call and then asks fails whether the script refuses it, so refused calls are
 * in the log too. All entries reach their state through g_fake, which has to point to a live
 * object before the table is used. Device and session handles are plain numbers, a session being
 * its device plus 0x1000, and they are not dereferenced here.
 */
#include "fake_transport.h"

#include <algorithm>
#include <cstring>

// The table holds bare function pointers without a context argument, so the object under test is
// passed through this global. Fixtures set it before the first call and reset it when they are
// done.
FakeTransport* g_fake = nullptr;

// A counted failure comes first: with failTimes[op] = 2 and no entry in fail, the first two calls
// fail with code 1 and the third succeeds. Without a counter, an entry in fail refuses the op
// until it is removed.
bool FakeTransport::fails(const std::string& op) {
    std::lock_guard<std::mutex> lock(mutex);
    auto t = failTimes.find(op);
    if (t != failTimes.end() && t->second > 0) {
        --t->second;
        lastError = fail.count(op) ? fail[op] : 1;
        return true;
    }
    auto f = fail.find(op);
    // An op that has a counter does not fall through to fail, even once the counter is 0. Its
    // entry in fail then just supplies the code of the counted failures.
    if (f != fail.end() && t == failTimes.end()) {
        lastError = f->second;
        return true;
    }
    // Success also resets the code, so FGetLastError reports on the latest call that consulted the
    // script.
    lastError = 0;
    return false;
}

namespace {

// record and fails each lock the mutex themselves. It is not recursive, so a caller must not hold
// it here.
int Simple(const char* op, const void* session, uint32_t code = 0, uint32_t type = 0, int64_t value = 0) {
    g_fake->record({op, session, code, type, value});
    return g_fake->fails(op) ? -1 : 0;
}

int FInit(void*) { return Simple("Init", nullptr); }
void FExit() { g_fake->record({"Exit"}); }
int FGetLastError(const void*) { return g_fake->lastError; }
// Writes at most capacity handles and returns the number written, not the number scripted: three
// devices with room for two give 2.
int EnumFrom(const std::vector<const void*>& devices, const void** out, uint32_t capacity) {
    uint32_t n = 0;
    for (const void* d : devices)
        if (n < capacity) out[n++] = d;
    return static_cast<int>(n);
}
int FEnumUsb(void* request, uint32_t size, const void** out, uint32_t capacity, uint32_t) {
    g_fake->record({"EnumUsb"});
    // Keeps a copy of the raw bytes, so a test can examine the request after the caller's record
    // is gone.
    g_fake->usbRequest.assign(static_cast<uint8_t*>(request), static_cast<uint8_t*>(request) + size);
    return EnumFrom(g_fake->usbDevices, out, capacity);
}
int FEnumIp(void* request, uint32_t size, const void** out, uint32_t capacity, uint32_t) {
    g_fake->record({"EnumIp"});
    g_fake->ipRequest.assign(static_cast<uint8_t*>(request), static_cast<uint8_t*>(request) + size);
    return EnumFrom(g_fake->ipDevices, out, capacity);
}
int FEnumLogo(char*, char*, int*, uint32_t) { return Simple("EnumLogo", nullptr); }
int FGetDeviceInfo(const void* d, _KPL_DEVICEINFO*, uint32_t) { return Simple("GetDeviceInfo", d); }
void* FOpen(const void* d) {
    g_fake->record({"Open", d});
    if (g_fake->fails("Open")) return nullptr;
    return const_cast<void*>(FakeSessionOf(d));
}
int FClose(const void* s) {
    // The script is not consulted, so an entry for "Close" in fail has no effect and lastError
    // keeps its value.
    g_fake->record({"Close", s});
    return 0;
}
int FPtpGetDeviceInfo(const void* s, _KPL_PTP_DEVICE_INFO* info, uint32_t) {
    if (Simple("PTP_GetDeviceInfo", s)) return -1;
    // Reverses FakeSessionOf to get the key of deviceInfo: session 0x6000 belongs to device
    // 0x5000. A device without an entry leaves the record as the caller passed it.
    const void* device = reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(s) - 0x1000);
    auto it = g_fake->deviceInfo.find(device);
    if (it != g_fake->deviceInfo.end()) {
        std::strncpy(info->Model, it->second.first.c_str(), sizeof info->Model - 1);
        std::strncpy(info->SerialNumber, it->second.second.c_str(), sizeof info->SerialNumber - 1);
    }
    return 0;
}
int FOpenSession(const void* s, uint32_t) { return Simple("OpenSession", s); }
int FCloseSession(const void* s, uint32_t) { return Simple("CloseSession", s); }
int FSetCb(const void* s, KPL_PTP_EVENT_CALLBACK, uint64_t) { return Simple("SetPtpEventCallback", s); }
int FResetCb(const void* s, uint32_t) { return Simple("ResetPtpEventCallback", s); }
int FGetStorageIDs(const void* s, uint32_t* ids, uint32_t* count, uint32_t) {
    if (Simple("GetStorageIDs", s)) return -1;
    if (*count > 0) ids[0] = 0x10001;
    *count = 1;
    return 0;
}
int FGetStorageInfo(const void* s, uint32_t id, _KPL_PTP_STORAGE_INFO*, uint32_t) {
    return Simple("GetStorageInfo", s, id);
}
int FGetNumObjects(const void* s, uint32_t, uint32_t, uint32_t* count, uint32_t) {
    if (Simple("GetNumObjects", s)) return -1;
    *count = static_cast<uint32_t>(g_fake->objects.size());
    return 0;
}
int FGetObjectHandles(const void* s, uint32_t, uint32_t, uint32_t* handles, uint32_t* count, uint32_t) {
    if (Simple("GetObjectHandles", s)) return -1;
    // *count is the capacity on entry and the result on return. With three objects and room for
    // two, two handles are written and 2 is reported, unless reportedObjectCount is set: then that
    // number is reported, however many were written.
    uint32_t n = 0;
    for (uint32_t h : g_fake->objects)
        if (n < *count) handles[n++] = h;
    *count = g_fake->reportedObjectCount ? g_fake->reportedObjectCount : n;
    return 0;
}
int FGetObjectInfo(const void* s, uint32_t h, _KPL_PTP_OBJECT_INFO* info, uint32_t) {
    if (Simple("GetObjectInfo", s, h)) return -1;
    // Zeroing first also terminates the name, since the copy below leaves the last byte of
    // Filename alone.
    std::memset(info, 0, sizeof *info);
    auto sz = g_fake->objectSizes.find(h);
    info->ObjectCompressedSize = sz == g_fake->objectSizes.end() ? 1000 : sz->second;
    auto nm = g_fake->objectNames.find(h);
    std::strncpy(info->Filename, nm == g_fake->objectNames.end() ? "DSCF0001.JPG" : nm->second.c_str(),
                 sizeof info->Filename - 1);
    return 0;
}
int FGetObject(const void* s, uint32_t h, uint8_t*, uint32_t* size, uint32_t) { return Simple("GetObject", s, h); }
int FGetThumb(const void* s, uint32_t h, uint8_t*, uint32_t*, uint32_t) { return Simple("GetThumb", s, h); }
int FDeleteObject(const void* s, uint32_t h, uint32_t) { return Simple("DeleteObject", s, h); }
int FInitiateCapture(const void* s, uint32_t, uint32_t, uint32_t) { return Simple("InitiateCapture", s); }
int FDescInt(const void* s, uint16_t code, _KPL_PTP_DEVICE_PROP_DESC_INT* d, uint32_t) {
    if (Simple("GetDevicePropDesc_Int", s, code)) return -1;
    // The caller's buffer and capacity are saved because the scripted descriptor overwrites the
    // whole record, both fields included.
    int32_t* values = d->pValues;
    uint32_t capacity = d->NumberOfValues;
    *d = g_fake->intDesc;
    d->pValues = values;
    // Fills 1, 2, 3, 4 as far as the capacity goes, whatever count the script reports. A capacity
    // of 2 gives 1 and 2.
    for (uint32_t i = 0; i < capacity && i < 4; ++i) values[i] = static_cast<int32_t>(i + 1);
    return 0;
}
int FDescStr(const void* s, uint16_t code, _KPL_PTP_DEVICE_PROP_DESC_STR* d, uint32_t) {
    if (Simple("GetDevicePropDesc_Str", s, code)) return -1;
    auto values = d->pValues;
    *d = g_fake->strDesc;
    d->pValues = values;
    return 0;
}
int FGetProp(const void* s, uint16_t code, KPL_PTP_DATA_TYPE type, GET_DEVICE_PROP_DATA data, uint32_t size,
             uint32_t) {
    if (Simple("GetDevicePropValue", s, code, type)) return -1;
    if (type == KPL_PTP_DATA_TYPE_STR) {
        std::lock_guard<std::mutex> lock(g_fake->mutex);
        auto t = g_fake->texts.find(code);
        if (t != g_fake->texts.end() && data.pStrValue && size > 0) {
            // One byte is kept for the terminator: "ABCDEF" into a buffer of 4 becomes "ABC". A
            // code without a text leaves the buffer untouched.
            const size_t n = std::min<size_t>(t->second.size(), size - 1);
            std::memcpy(data.pStrValue, t->second.data(), n);
            data.pStrValue[n] = '\0';
        }
        return 0;
    }
    auto it = g_fake->props.find(code);
    *data.pIntValue = it == g_fake->props.end() ? 0 : it->second;
    return 0;
}
int FSetProp(const void* s, uint16_t code, KPL_PTP_DATA_TYPE type, SET_DEVICE_PROP_DATA data, uint32_t) {
    const bool text = type == KPL_PTP_DATA_TYPE_STR;
    // The write is logged before the script is asked, so a refused write shows up as well. A text
    // is logged with value 0, and a null text as an empty one.
    g_fake->record({"SetDevicePropValue", s, code, type, text ? 0 : data.nIntValue,
                    text && data.pStrValue ? data.pStrValue : ""});
    return g_fake->fails("SetDevicePropValue") ? -1 : 0;
}
int FResetProp(const void* s, uint32_t) { return Simple("ResetDevicePropValue", s); }
int FOpenCapture(const void* s, uint32_t, uint32_t, uint32_t) { return Simple("InitiateOpenCapture", s); }
int FTerminateCapture(const void* s, uint32_t) { return Simple("TerminateOpenCapture", s); }
int FVendor(const void* s, uint16_t op, KPL_PTP_DATA_DIR, uint32_t*, int, uint8_t* data, int* size, uint16_t* rc,
            uint32_t*, int*, uint32_t) {
    if (Simple("VendorExtensionOperation", s, op)) return -1;
    if (op == 0x1015 && data && size) {
        std::lock_guard<std::mutex> lock(g_fake->mutex);
        // An empty list is a count of 0.
        if (g_fake->changeList.empty()) g_fake->changeList = {0, 0};
        // Copies no more than the caller has room for. Whatever did not fit is lost, because the
        // list is cleared below.
        int n = std::min<int>(*size, static_cast<int>(g_fake->changeList.size()));
        std::memcpy(data, g_fake->changeList.data(), static_cast<size_t>(n));
        *size = n;
        // The camera's list is emptied by the read.
        g_fake->changeList.clear();
    }
    if (rc) *rc = 0x2001;
    return 0;
}
int FBusy(const void* s, uint32_t, uint32_t) { return Simple("SetDeviceBusyRetryInfo", s); }

}  // namespace

void InstallFake(KPLPTPFunctions& fn, bool ip) {
    // The initializer is positional, so this order has to follow the members of KPLPTPFunctions.
    // Just the enumeration entry depends on ip, and calls through either table land in the same
    // log.
    fn = KPLPTPFunctions{FInit,          FExit,         FGetLastError,     ip ? FEnumIp : FEnumUsb,
                         FEnumLogo,      FGetDeviceInfo, FOpen,            FClose,
                         FPtpGetDeviceInfo, FOpenSession, FCloseSession,   FSetCb,
                         FResetCb,       FGetStorageIDs, FGetStorageInfo,  FGetNumObjects,
                         FGetObjectHandles, FGetObjectInfo, FGetObject,     FGetThumb,
                         FDeleteObject,  FInitiateCapture, FDescInt,       FDescStr,
                         FGetProp,       FSetProp,      FResetProp,        FOpenCapture,
                         FTerminateCapture, FVendor,    FBusy};
}
