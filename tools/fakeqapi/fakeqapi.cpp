// The scriptable stand-in for the SDK dispatcher (see fakeqapi.h). Unscripted calls succeed
// and leave their outputs zero. Built in variants that lack one export, for the binding's
// failure paths.
#include "fakeqapi.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

// C linkage keeps the names unmangled and default visibility keeps them exported even in a build
// that hides symbols, so a dynamic lookup by plain name finds them.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr int kMaxDevices = 16;
// The model bundle's error number for a bad parameter.
constexpr long kErrorInvalidParameter = 0x1002;
// A device's handle is the address of its byte here. Only the address matters: deviceOf subtracts
// the array start to get the index back, so the handle of device 3 is gHandleTokens + 3.
char gHandleTokens[kMaxDevices];

// A result other than 0 is a failure, and only then does error become the number that
// QSDK_GetErrorNumber reports.
struct Answer {
    long result;
    long error;
};

struct Object {
    long format;
    std::vector<unsigned char> data;
};

// Everything scripted and everything recorded, under one mutex. The mutex is not recursive:
// getValue, setValue, capList, propCall, release and releaseCodeList take it themselves and must
// be called without it, while answer and deviceOf expect it to be held.
struct State {
    std::mutex mutex;
    // One-time answers by function name, used up in order before the standing answer is looked at.
    std::map<std::string, std::deque<Answer>> pushed;
    std::map<std::string, Answer> standing;
    // Keyed by the getter's name, such as QSDK_GetAEMode. It also holds the two "-scripted" marker
    // keys, which tell whether the placeholders in capacity and releaseStatus have been replaced.
    std::map<std::string, long> values;
    std::map<long, std::pair<long, long>> propValues;  // API code: (argument, value)
    std::map<long, std::pair<std::string, std::string>> propTexts;
    std::vector<FakeQAPIDevice> devices;
    // ENUM: names and QSDK_GetSerialNo count positions in this list, not in devices. If a
    // detection matched only device 1, the list is {1} and ENUM:0 opens device 1.
    std::vector<int> detected;  // device indexes of the last detection, in order
    // A set of device indexes, so a device opened twice counts once and a single close removes it.
    std::set<int> open;
    // This queue and releaseStatus must never be empty, because their readers take front()
    // unchecked. Readers also leave the last entry in place, so it repeats.
    std::deque<std::pair<long, long>> capacity{{0, 0}};
    std::deque<long> releaseStatus{0};
    long shutterCode = 0, shutterExtension = 0;
    long captureResult = 0, failedCaptureResult = 0;
    std::vector<long> releaseCodes, releaseCodesEx;
    std::deque<Object> objects;
    std::vector<FakeQAPICall> calls;
    long lastApi = 0, lastError = 0;
};

State& st() {
    // Allocated on first use and never freed, so calls made while static objects are being
    // destroyed at exit still find it.
    static State* s = new State;
    return *s;
}

long apiCode(const char* fn) {
    // The code is 0x1000 plus the position in the name table: the entry at index 3 gives 0x1003. A
    // name that is not in the table gives 0.
    for (int i = 0; i < QSDK_ENTRY_POINT_COUNT; ++i)
        if (strcmp(QSDK_ENTRY_POINT_NAMES[i], fn) == 0) return 0x1000 + i;
    return 0;
}

void copyText(char* out, size_t width, const char* text) {
    if (!out) return;
    // The width counts the terminator, so a 256-byte field takes at most 255 characters and longer
    // text is cut. It must be at least 1, since width - 1 would wrap at 0. A null text writes an
    // empty string.
    size_t n = text ? std::min(strlen(text), width - 1) : 0;
    if (n) memcpy(out, text, n);
    out[n] = 0;
}

// Records the call and gives its scripted answer; a failure sets the error number.
// Call with the state locked.
long answer(const char* fn, void* h, std::initializer_list<long> args, const char* text = nullptr) {
    State& s = st();
    FakeQAPICall c{};
    copyText(c.name, sizeof c.name, fn);
    c.handle = h;
    // Arguments past the twelfth are dropped. propCall fills the twelve exactly: the code, the
    // count and ten arguments.
    for (long a : args)
        if (c.argc < 12) c.args[c.argc++] = a;
    copyText(c.text, sizeof c.text, text);
    s.calls.push_back(c);

    Answer a{0, 0};
    auto q = s.pushed.find(fn);
    // A pushed answer wins over the standing one, even when it is a success. With two pushed and
    // one standing, the first two calls take the pushed answers and the third the standing one. A
    // used-up queue stays in the map, hence the test for empty.
    if (q != s.pushed.end() && !q->second.empty()) {
        a = q->second.front();
        q->second.pop_front();
    } else if (auto d = s.standing.find(fn); d != s.standing.end()) {
        a = d->second;
    }
    // A success leaves the last error alone, so the number of an earlier failure can still be read
    // after other calls have succeeded.
    if (a.result != 0) {
        s.lastApi = apiCode(fn);
        s.lastError = a.error;
    }
    return a.result;
}

// Pointers are recorded as numbers so that a test can see whether an argument was null, which
// reads as 0. This needs a long as wide as a pointer, as on 64-bit Linux.
long lv(const void* p) { return static_cast<long>(reinterpret_cast<intptr_t>(p)); }

int deviceOf(QSDK_Handle h) {
    auto* p = static_cast<char*>(h);
    // Null and foreign pointers give -1, and so does a token whose device is not in the list, for
    // example after FakeQAPI_RemoveDevices. Whether the device is open is not looked at.
    if (p < gHandleTokens || p >= gHandleTokens + kMaxDevices) return -1;
    int i = static_cast<int>(p - gHandleTokens);
    return i < static_cast<int>(st().devices.size()) ? i : -1;
}

bool detectable(const FakeQAPIDevice& d, long flags, const char* address, const char* model) {
    if (!(d.interfaces & flags)) return false;
    // A model name decides alone once an interface matches; the address is then ignored.
    if (model) return strcmp(d.model, model) == 0;
    // The address is compared only when the address interface is asked for without USB or
    // discovery. With mixed flags, each device sharing an interface with them is found.
    if ((flags & QSDK_IF_NETWORK_ADDRESS) && !(flags & (QSDK_IF_USB | QSDK_IF_NETWORK_DISCOVERY)))
        return address && strcmp(d.address, address) == 0;
    return true;
}

long getValue(const char* fn, QSDK_Handle h, long* out) {
    std::lock_guard<std::mutex> g(st().mutex);
    long r = answer(fn, h, {lv(out)});
    // A failed call leaves the caller's variable untouched; a getter with no stored value gives 0.
    if (r == 0 && out) {
        auto it = st().values.find(fn);
        *out = it == st().values.end() ? 0 : it->second;
    }
    return r;
}

long setValue(const char* fn, QSDK_Handle h, long value) {
    std::lock_guard<std::mutex> g(st().mutex);
    long r = answer(fn, h, {value});
    if (r == 0) {
        // The value is stored under the getter's name, so the matching getter returns it from then
        // on. A setter that was scripted to fail changes nothing.
        std::string get = fn;
        get.replace(5, 3, "Get");  // QSDK_SetX -> QSDK_GetX
        st().values[get] = value;
    }
    return r;
}

long capList(const char* fn, QSDK_Handle h, long* count, long* list) {
    std::lock_guard<std::mutex> g(st().mutex);
    // The incoming count is recorded as a value, with -1 for a null pointer, because the pointer
    // alone would not show what room the caller offered.
    long r = answer(fn, h, {count ? *count : -1, lv(list), lv(count)});
    if (r == 0 && count) {
        // Asking without a list reports zero entries. When a list is given, neither it nor the
        // count is written.
        if (!list) *count = 0;
    }
    return r;
}

long propCall(const char* fn, QSDK_Handle h, long api, long count, va_list ap) {
    std::lock_guard<std::mutex> g(st().mutex);
    long args[10] = {};
    // At most ten arguments are read, whatever count says, and a negative count reads none. The
    // record still keeps the count as it was passed.
    long n = std::clamp<long>(count, 0, 10);
    for (long i = 0; i < n; ++i) args[i] = va_arg(ap, long);
    std::initializer_list<long> il = {api, count, args[0], args[1], args[2], args[3], args[4],
                                      args[5], args[6], args[7], args[8], args[9]};
    long r = answer(fn, h, il);
    // The list handed to answer always has twelve entries, with zeros for the missing ones, so the
    // recorded argc is cut back to the real number: a count of 3 gives 5. The record is the last
    // one because the lock has been held since answer added it.
    st().calls.back().argc = static_cast<int>(2 + n);
    // Of the three variadic calls, only QSDK_GetProp writes outputs.
    if (r != 0 || strcmp(fn, "QSDK_GetProp") != 0) return r;
    // Texts take precedence over a number scripted for the same code. Each buffer passed in must
    // have room for 256 bytes.
    if (auto t = st().propTexts.find(api); t != st().propTexts.end()) {
        if (n >= 1) copyText(reinterpret_cast<char*>(args[0]), 256, t->second.first.c_str());
        if (n >= 2) copyText(reinterpret_cast<char*>(args[1]), 256, t->second.second.c_str());
    } else if (auto v = st().propValues.find(api); v != st().propValues.end()) {
        // The position counts from 0 after the count argument, so 1 writes through the second
        // variadic argument. Nothing is written if the caller passed fewer arguments or a null
        // there.
        long at = v->second.first;
        if (at < n && args[at]) *reinterpret_cast<long*>(args[at]) = v->second.second;
    }
    return r;
}

long release(const char* fn, QSDK_Handle h, long code, long* capture, long* second) {
    std::lock_guard<std::mutex> g(st().mutex);
    long r = answer(fn, h, {code, lv(capture), lv(second)});
    // The capture output is written on failure too, from a value of its own, so a test can check
    // what the caller does with it. The second pointer is only recorded.
    if (capture) *capture = r == 0 ? st().captureResult : st().failedCaptureResult;
    return r;
}

}  // namespace

// ---- scripting ----

FAKE_EXPORT void FakeQAPI_Reset() {
    std::lock_guard<std::mutex> g(st().mutex);
    State& s = st();
    s.pushed.clear();
    s.standing.clear();
    // This also drops the "-scripted" markers, so the next pushed capacity or status again
    // replaces its placeholder.
    s.values.clear();
    s.propValues.clear();
    s.propTexts.clear();
    s.devices.clear();
    s.detected.clear();
    s.open.clear();
    // One placeholder goes back in rather than leaving the queue empty, since
    // QSDK_GetBufferCapacity reads the front unchecked. The same holds for releaseStatus.
    s.capacity = {{0, 0}};
    s.releaseStatus = {0};
    s.shutterCode = s.shutterExtension = 0;
    s.captureResult = 0;
    s.failedCaptureResult = 0;
    s.releaseCodes.clear();
    s.releaseCodesEx.clear();
    s.objects.clear();
    s.calls.clear();
    s.lastApi = s.lastError = 0;
}

// Queues the answer for a single call. A pushed result of 0 lets one call through while a standing
// failure is in force.
FAKE_EXPORT void FakeQAPI_PushResult(const char* fn, long result, long error) {
    std::lock_guard<std::mutex> g(st().mutex);
    st().pushed[fn].push_back({result, error});
}

// Holds for each call without a pushed answer until it is replaced or reset.
FAKE_EXPORT void FakeQAPI_SetResult(const char* fn, long result, long error) {
    std::lock_guard<std::mutex> g(st().mutex);
    st().standing[fn] = {result, error};
}

FAKE_EXPORT int FakeQAPI_AddDevice(const FakeQAPIDevice* device) {
    std::lock_guard<std::mutex> g(st().mutex);
    // There is one handle token per possible device, so the list must not outgrow kMaxDevices.
    if (!device || st().devices.size() >= kMaxDevices) return -1;
    FakeQAPIDevice d = *device;
    // The texts are later compared and measured as C strings, so each array is ended here even if
    // the caller filled it completely.
    d.address[sizeof d.address - 1] = d.model[sizeof d.model - 1] = d.vendor[sizeof d.vendor - 1] = 0;
    d.product[sizeof d.product - 1] = d.serial[sizeof d.serial - 1] = 0;
    st().devices.push_back(d);
    return static_cast<int>(st().devices.size() - 1);
}

FAKE_EXPORT void FakeQAPI_RemoveDevices() {
    std::lock_guard<std::mutex> g(st().mutex);
    st().devices.clear();
    // The detected indexes refer to the device list and would point past its end if they were
    // kept.
    st().detected.clear();
}

// Takes the getter's name; a value stored under a setter's name would not be found by getValue.
FAKE_EXPORT void FakeQAPI_SetValue(const char* fn, long value) {
    std::lock_guard<std::mutex> g(st().mutex);
    st().values[fn] = value;
}

// Shows what a setter stored, also for a setting without a getter here: QSDK_SetForceMode leaves
// its value under QSDK_GetForceMode.
FAKE_EXPORT long FakeQAPI_GetValue(const char* fn) {
    std::lock_guard<std::mutex> g(st().mutex);
    auto it = st().values.find(fn);
    return it == st().values.end() ? 0 : it->second;
}

FAKE_EXPORT void FakeQAPI_SetPropValue(long api, long value) {
    std::lock_guard<std::mutex> g(st().mutex);
    // Position 0 means that the first variadic argument of QSDK_GetProp receives the value.
    st().propValues[api] = {0, value};
}

FAKE_EXPORT void FakeQAPI_SetPropOutput(long api, long argument, long value) {
    std::lock_guard<std::mutex> g(st().mutex);
    // The position is kept within the ten arguments that propCall holds; 12 becomes 9.
    st().propValues[api] = {std::clamp<long>(argument, 0, 9), value};
}

FAKE_EXPORT void FakeQAPI_SetPropTexts(long api, const char* first, const char* second) {
    std::lock_guard<std::mutex> g(st().mutex);
    st().propTexts[api] = {first ? first : "", second ? second : ""};
}

FAKE_EXPORT void FakeQAPI_PushBufferCapacity(long frames, long blank) {
    std::lock_guard<std::mutex> g(st().mutex);
    State& s = st();
    // The initial placeholder gives way to the first scripted value.
    if (s.capacity.size() == 1 && s.capacity.front() == std::pair<long, long>{0, 0} && !s.values.count("capacity-scripted"))
        s.capacity.clear();
    // The marker tells a scripted {0, 0} from the placeholder. Pushing {0, 0} and then {5, 1}
    // keeps both, because the second push finds the marker and does not clear.
    s.values["capacity-scripted"] = 1;
    s.capacity.push_back({frames, blank});
}

FAKE_EXPORT void FakeQAPI_SetShutterSpeed(long code, long extension) {
    std::lock_guard<std::mutex> g(st().mutex);
    st().shutterCode = code;
    st().shutterExtension = extension;
}

FAKE_EXPORT void FakeQAPI_PushReleaseStatus(long status) {
    std::lock_guard<std::mutex> g(st().mutex);
    State& s = st();
    // Only the first push removes the placeholder. After pushing 1 and then 0, the first poll
    // reads 1 and the later ones read 0.
    if (!s.values.count("status-scripted")) s.releaseStatus.clear();
    s.values["status-scripted"] = 1;
    s.releaseStatus.push_back(status);
}

FAKE_EXPORT void FakeQAPI_SetCaptureResult(long value) {
    std::lock_guard<std::mutex> g(st().mutex);
    st().captureResult = value;
}

FAKE_EXPORT void FakeQAPI_SetFailedCaptureResult(long value) {
    std::lock_guard<std::mutex> g(st().mutex);
    st().failedCaptureResult = value;
}

FAKE_EXPORT void FakeQAPI_SetReleaseCodes(int ex, const long* codes, long count) {
    std::lock_guard<std::mutex> g(st().mutex);
    auto& list = ex ? st().releaseCodesEx : st().releaseCodes;
    // A count of zero or less empties the list.
    list.assign(codes, codes + std::max<long>(count, 0));
}

FAKE_EXPORT void FakeQAPI_PushObject(long format, const unsigned char* data, long size) {
    std::lock_guard<std::mutex> g(st().mutex);
    Object o{format, {}};
    // Null data or a size of zero or less still queues an object, with no bytes, which can be
    // described and read like the others.
    if (data && size > 0) o.data.assign(data, data + size);
    st().objects.push_back(std::move(o));
}

FAKE_EXPORT int FakeQAPI_ObjectCount() {
    std::lock_guard<std::mutex> g(st().mutex);
    return static_cast<int>(st().objects.size());
}

FAKE_EXPORT int FakeQAPI_CallTotal() {
    std::lock_guard<std::mutex> g(st().mutex);
    return static_cast<int>(st().calls.size());
}

FAKE_EXPORT int FakeQAPI_CallCount(const char* fn) {
    std::lock_guard<std::mutex> g(st().mutex);
    // Reads through QSDK_ReadImageWithLength count as QSDK_ReadImage, the name they are recorded
    // under.
    return static_cast<int>(std::count_if(st().calls.begin(), st().calls.end(),
                                          [&](const FakeQAPICall& c) { return strcmp(c.name, fn) == 0; }));
}

FAKE_EXPORT int FakeQAPI_GetCall(int index, FakeQAPICall* out) {
    std::lock_guard<std::mutex> g(st().mutex);
    // Index 0 is the oldest call since the last reset. The caller gets a copy, which a later reset
    // does not affect.
    if (!out || index < 0 || index >= static_cast<int>(st().calls.size())) return -1;
    *out = st().calls[index];
    return 0;
}

FAKE_EXPORT int FakeQAPI_OpenHandles() {
    std::lock_guard<std::mutex> g(st().mutex);
    return static_cast<int>(st().open.size());
}

FAKE_EXPORT void* FakeQAPI_DeviceHandle(int device) {
    // Gives the token without opening anything or recording a call, and also for a device not yet
    // added. No lock is taken because the array's address never changes.
    if (device < 0 || device >= kMaxDevices) return nullptr;
    return &gHandleTokens[device];
}

// ---- the dispatcher ----

#ifndef FAKEQAPI_OMIT_Init
FAKE_EXPORT long QSDK_Init(void* bundle) {
    std::lock_guard<std::mutex> g(st().mutex);
    return answer("QSDK_Init", nullptr, {lv(bundle)});
}
#endif

FAKE_EXPORT long QSDK_Exit() {
    std::lock_guard<std::mutex> g(st().mutex);
    return answer("QSDK_Exit", nullptr, {});
}

FAKE_EXPORT long QSDK_Detect(long flags, const char* address, const char* model, long* count) {
    std::lock_guard<std::mutex> g(st().mutex);
    State& s = st();
    long r = answer("QSDK_Detect", nullptr, {flags, lv(address), lv(model)}, model ? model : address);
    if (r != 0) return r;
    std::vector<int> found;
    for (int i = 0; i < static_cast<int>(s.devices.size()); ++i)
        if (detectable(s.devices[i], flags, address, model)) found.push_back(i);
    // A search by model leaves the earlier list in place, so positions from the last general
    // detection keep their meaning for ENUM: names.
    if (!model) s.detected = found;
    if (count) *count = static_cast<long>(found.size());
    return 0;
}

FAKE_EXPORT long QSDK_Open(long index, QSDK_Handle* handle) {
    std::lock_guard<std::mutex> g(st().mutex);
    // Only recorded and answered: the handle is not written and nothing is marked open.
    // QSDK_OpenEx does that work.
    return answer("QSDK_Open", nullptr, {index, lv(handle)});
}

FAKE_EXPORT long QSDK_Close(QSDK_Handle h) {
    std::lock_guard<std::mutex> g(st().mutex);
    long r = answer("QSDK_Close", h, {});
    int d = deviceOf(h);
    // The device leaves the open set even when the close is scripted to fail, so
    // FakeQAPI_OpenHandles shows whether a close was attempted.
    if (d >= 0) st().open.erase(d);
    return r;
}

FAKE_EXPORT long QSDK_PowerOFF(QSDK_Handle h) {
    std::lock_guard<std::mutex> g(st().mutex);
    return answer("QSDK_PowerOFF", h, {});
}

FAKE_EXPORT long QSDK_GetErrorNumber(QSDK_Handle h, long* api, long* error) {
    std::lock_guard<std::mutex> g(st().mutex);
    // This call goes through the script as well. Its success keeps the stored error intact, but a
    // scripted failure replaces it with its own and leaves the outputs unwritten.
    long r = answer("QSDK_GetErrorNumber", h, {lv(api), lv(error)});
    if (r == 0) {
        if (api) *api = st().lastApi;
        if (error) *error = st().lastError;
    }
    return r;
}

FAKE_EXPORT long QSDK_GetVersionString(char* text) {
    std::lock_guard<std::mutex> g(st().mutex);
    long r = answer("QSDK_GetVersionString", nullptr, {lv(text)});
    if (r == 0) copyText(text, QSDK_VERSION_TEXT_SIZE, "1.0.0");
    return r;
}

FAKE_EXPORT long QSDK_GetDeviceInfo(QSDK_Handle h, QSDK_DeviceInformation* info) {
    std::lock_guard<std::mutex> g(st().mutex);
    long r = answer("QSDK_GetDeviceInfo", h, {lv(info)});
    if (r != 0 || !info) return r;
    int d = deviceOf(h);
    if (d < 0) {
        // answer records errors only for scripted failures. This failure comes from the handle
        // itself, so the error has to be set here.
        st().lastApi = apiCode("QSDK_GetDeviceInfo");
        st().lastError = 0x1001;
        return -1;
    }
    const FakeQAPIDevice& dev = st().devices[d];
    // Clears the fields that have no counterpart in the scripted device.
    memset(info, 0, sizeof *info);
    copyText(info->manufacturer, sizeof info->manufacturer, dev.vendor);
    copyText(info->vendor, sizeof info->vendor, dev.vendor);
    copyText(info->product, sizeof info->product, dev.product);
    copyText(info->address, sizeof info->address, dev.address);
    copyText(info->serialNumber, sizeof info->serialNumber, dev.serial);
    return 0;
}

FAKE_EXPORT long QSDK_GetDeviceInfoEx(QSDK_Handle h, QSDK_DeviceInformation* info, long* a, long* b) {
    std::lock_guard<std::mutex> g(st().mutex);
    return answer("QSDK_GetDeviceInfoEx", h, {lv(info), lv(a), lv(b)});
}

FAKE_EXPORT long QSDK_WriteDeviceName(QSDK_Handle h, const char* name) {
    std::lock_guard<std::mutex> g(st().mutex);
    return answer("QSDK_WriteDeviceName", h, {lv(name)}, name);
}

FAKE_EXPORT long QSDK_GetFirmwareVersion(QSDK_Handle h, char* text) {
    std::lock_guard<std::mutex> g(st().mutex);
    return answer("QSDK_GetFirmwareVersion", h, {lv(text)});
}

FAKE_EXPORT long QSDK_GetLensInfo(QSDK_Handle h, QSDK_LensInformation* info) {
    std::lock_guard<std::mutex> g(st().mutex);
    return answer("QSDK_GetLensInfo", h, {lv(info)});
}

FAKE_EXPORT long QSDK_GetLensVersion(QSDK_Handle h, char* text) {
    std::lock_guard<std::mutex> g(st().mutex);
    return answer("QSDK_GetLensVersion", h, {lv(text)});
}

FAKE_EXPORT long QSDK_CapPriorityMode(QSDK_Handle h, long* count, long* list) {
    return capList("QSDK_CapPriorityMode", h, count, list);
}
FAKE_EXPORT long QSDK_SetPriorityMode(QSDK_Handle h, long mode) { return setValue("QSDK_SetPriorityMode", h, mode); }
FAKE_EXPORT long QSDK_GetPriorityMode(QSDK_Handle h, long* mode) { return getValue("QSDK_GetPriorityMode", h, mode); }

static long releaseCodeList(const char* fn, bool ex, QSDK_Handle h, long* count, long* list) {
    std::lock_guard<std::mutex> g(st().mutex);
    long r = answer(fn, h, {count ? *count : -1, lv(list), lv(count)});
    // Without a count there is nowhere to report a length, so nothing is written, not even to a
    // list.
    if (r != 0 || !count) return r;
    const auto& codes = ex ? st().releaseCodesEx : st().releaseCodes;
    // The usual two steps: a call without a list learns the length, and a second call with that
    // much room gets the codes. With three codes and a count of 2, two are copied and the count
    // stays 2.
    if (!list) {
        *count = static_cast<long>(codes.size());
        return 0;
    }
    // The count in is the room of the list.
    long n = std::min<long>(std::max<long>(*count, 0), static_cast<long>(codes.size()));
    std::copy(codes.begin(), codes.begin() + n, list);
    *count = n;
    return 0;
}

FAKE_EXPORT long QSDK_CapRelease(QSDK_Handle h, long* count, long* list) {
    return releaseCodeList("QSDK_CapRelease", false, h, count, list);
}
FAKE_EXPORT long QSDK_CapReleaseEx(QSDK_Handle h, long* count, long* list) {
    return releaseCodeList("QSDK_CapReleaseEx", true, h, count, list);
}
FAKE_EXPORT long QSDK_Release(QSDK_Handle h, long code, long* capture, long* second) {
    return release("QSDK_Release", h, code, capture, second);
}
FAKE_EXPORT long QSDK_ReleaseEx(QSDK_Handle h, long code, long* capture, long* second) {
    return release("QSDK_ReleaseEx", h, code, capture, second);
}

FAKE_EXPORT long QSDK_GetReleaseStatus(QSDK_Handle h, long* status) {
    std::lock_guard<std::mutex> g(st().mutex);
    State& s = st();
    long r = answer("QSDK_GetReleaseStatus", h, {lv(status)});
    if (r == 0 && status) {
        *status = s.releaseStatus.front();
        // The last status is kept, so a caller that goes on polling sees it repeated.
        if (s.releaseStatus.size() > 1) s.releaseStatus.pop_front();
    }
    return r;
}

FAKE_EXPORT long QSDK_ReadImageInfo(QSDK_Handle h, QSDK_ImageInformation* info) {
    std::lock_guard<std::mutex> g(st().mutex);
    State& s = st();
    long r = answer("QSDK_ReadImageInfo", h, {lv(info)});
    if (r != 0 || !info) return r;
    // An empty queue fails with an error of its own, although the scripted answer was a success.
    if (s.objects.empty()) {
        s.lastApi = apiCode("QSDK_ReadImageInfo");
        s.lastError = 0x1002;
        return -1;
    }
    memset(info, 0, sizeof *info);
    // The front object is described but not removed, so repeated calls describe the same one until
    // it is read or deleted.
    info->format = s.objects.front().format;
    info->dataSize = static_cast<int64_t>(s.objects.front().data.size());
    return 0;
}

FAKE_EXPORT long QSDK_ReadImage(QSDK_Handle h, unsigned char* buffer, unsigned long size) {
    std::lock_guard<std::mutex> g(st().mutex);
    State& s = st();
    long r = answer("QSDK_ReadImage", h, {lv(buffer), static_cast<long>(size)});
    if (r != 0) return r;
    if (s.objects.empty() || !buffer) return -1;
    const auto& data = s.objects.front().data;
    if (size < data.size()) {
        // As the model bundle answers: a buffer smaller than the object is refused as a bad
        // parameter, and the object stays at the front of the queue.
        s.lastApi = apiCode("QSDK_ReadImage");
        s.lastError = kErrorInvalidParameter;
        return -1;
    }
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!data.empty()) memcpy(buffer, data.data(), data.size());
    // Only a completed read takes the object off the queue; after a failure the caller can try
    // again with a larger buffer.
    s.objects.pop_front();
    return 0;
}

// As the dispatcher's: the read with the length of the bytes the object has. Recorded and
// scripted as QSDK_ReadImage, the read it is.
FAKE_EXPORT long QSDK_ReadImageWithLength(QSDK_Handle h, unsigned char* buffer, unsigned long capacity,
                                          unsigned long* received) {
    std::lock_guard<std::mutex> g(st().mutex);
    State& s = st();
    long r = answer("QSDK_ReadImage", h, {lv(buffer), static_cast<long>(capacity)});
    if (r != 0) return r;
    if (s.objects.empty() || !buffer || !received) return -1;
    const auto& data = s.objects.front().data;
    // The comparison is with the object's real size, so a capacity equal to it is enough. On
    // refusal, received keeps its old value.
    if (capacity < data.size()) {
        s.lastApi = apiCode("QSDK_ReadImage");
        s.lastError = kErrorInvalidParameter;
        return -1;
    }
    if (!data.empty()) memcpy(buffer, data.data(), data.size());
    *received = data.size();
    // data refers into the front object, so its bytes and length must be taken before this line.
    s.objects.pop_front();
    return 0;
}

FAKE_EXPORT long QSDK_ReadPreview(QSDK_Handle h, unsigned char* buffer, unsigned long size) {
    std::lock_guard<std::mutex> g(st().mutex);
    return answer("QSDK_ReadPreview", h, {lv(buffer), static_cast<long>(size)});
}

FAKE_EXPORT long QSDK_DeleteImage(QSDK_Handle h) {
    std::lock_guard<std::mutex> g(st().mutex);
    long r = answer("QSDK_DeleteImage", h, {});
    // Drops the front object unread. With nothing queued the call still succeeds.
    if (r == 0 && !st().objects.empty()) st().objects.pop_front();
    return r;
}

FAKE_EXPORT long QSDK_GetBufferCapacity(QSDK_Handle h, long* frames, long* blank) {
    std::lock_guard<std::mutex> g(st().mutex);
    State& s = st();
    long r = answer("QSDK_GetBufferCapacity", h, {lv(frames), lv(blank)});
    if (r != 0) return r;
    auto v = s.capacity.front();
    // The last pair stays and repeats. With {5, 1} and {4, 0} pushed, the first call reads 5 and 1
    // and each later one 4 and 0.
    if (s.capacity.size() > 1) s.capacity.pop_front();
    if (frames) *frames = v.first;
    if (blank) *blank = v.second;
    return 0;
}

// The macro builds the exported name and the name given to the script from the same word, so the
// two cannot differ: FAKE_GET(AEMode) defines QSDK_GetAEMode and looks up "QSDK_GetAEMode".
#define FAKE_GET(name) \
    FAKE_EXPORT long QSDK_Get##name(QSDK_Handle h, long* v) { return getValue("QSDK_Get" #name, h, v); }
#define FAKE_SET(name) \
    FAKE_EXPORT long QSDK_Set##name(QSDK_Handle h, long v) { return setValue("QSDK_Set" #name, h, v); }
#define FAKE_CAP(name) \
    FAKE_EXPORT long QSDK_Cap##name(QSDK_Handle h, long* c, long* l) { return capList("QSDK_Cap" #name, h, c, l); }

FAKE_CAP(AEMode) FAKE_SET(AEMode) FAKE_GET(AEMode)

FAKE_EXPORT long QSDK_CapShutterSpeed(QSDK_Handle h, long* count, long* list, long* extension) {
    std::lock_guard<std::mutex> g(st().mutex);
    return answer("QSDK_CapShutterSpeed", h, {lv(count), lv(list), lv(extension)});
}
FAKE_EXPORT long QSDK_SetShutterSpeed(QSDK_Handle h, long code, long extension) {
    std::lock_guard<std::mutex> g(st().mutex);
    long r = answer("QSDK_SetShutterSpeed", h, {code, extension});
    // A shutter speed is a pair, so it has its own fields instead of an entry in values.
    // FakeQAPI_SetValue therefore does not affect it; FakeQAPI_SetShutterSpeed does.
    if (r == 0) {
        st().shutterCode = code;
        st().shutterExtension = extension;
    }
    return r;
}
FAKE_EXPORT long QSDK_GetShutterSpeed(QSDK_Handle h, long* code, long* extension) {
    std::lock_guard<std::mutex> g(st().mutex);
    long r = answer("QSDK_GetShutterSpeed", h, {lv(code), lv(extension)});
    if (r == 0) {
        if (code) *code = st().shutterCode;
        if (extension) *extension = st().shutterExtension;
    }
    return r;
}

FAKE_CAP(ExposureBias) FAKE_SET(ExposureBias) FAKE_GET(ExposureBias)
FAKE_CAP(DynamicRange) FAKE_SET(DynamicRange) FAKE_GET(DynamicRange)
FAKE_CAP(Sensitivity) FAKE_SET(Sensitivity) FAKE_GET(Sensitivity)
FAKE_CAP(MeteringMode) FAKE_SET(MeteringMode) FAKE_GET(MeteringMode)

FAKE_EXPORT long QSDK_CapLensZoomPos(QSDK_Handle h, long* a, long* b, long* c, long* d) {
    std::lock_guard<std::mutex> g(st().mutex);
    return answer("QSDK_CapLensZoomPos", h, {lv(a), lv(b), lv(c), lv(d)});
}
FAKE_GET(LensZoomPos) FAKE_SET(LensZoomPos)

FAKE_CAP(WBMode) FAKE_SET(WBMode) FAKE_GET(WBMode)
FAKE_CAP(WBColorTemp) FAKE_SET(WBColorTemp) FAKE_GET(WBColorTemp)
FAKE_CAP(MediaRecord) FAKE_SET(MediaRecord) FAKE_GET(MediaRecord)
FAKE_CAP(ForceMode) FAKE_SET(ForceMode)
FAKE_CAP(DriveMode) FAKE_GET(DriveMode) FAKE_SET(DriveMode)

FAKE_EXPORT long QSDK_CapAperture(QSDK_Handle h, long kind, long* count, long* list) {
    std::lock_guard<std::mutex> g(st().mutex);
    return answer("QSDK_CapAperture", h, {kind, lv(count), lv(list)});
}
FAKE_SET(Aperture) FAKE_GET(Aperture)
FAKE_CAP(Mode) FAKE_SET(Mode) FAKE_GET(Mode)

FAKE_EXPORT long QSDK_CapProp(QSDK_Handle h, long api, long count, ...) {
    va_list ap;
    va_start(ap, count);
    // propCall takes each variadic argument as a long, so callers must pass a long or something of
    // the same size and passing convention. va_end stays here because it must run in the function
    // that called va_start.
    long r = propCall("QSDK_CapProp", h, api, count, ap);
    va_end(ap);
    return r;
}
FAKE_EXPORT long QSDK_SetProp(QSDK_Handle h, long api, long count, ...) {
    va_list ap;
    va_start(ap, count);
    long r = propCall("QSDK_SetProp", h, api, count, ap);
    va_end(ap);
    return r;
}
#ifndef FAKEQAPI_OMIT_GetProp
FAKE_EXPORT long QSDK_GetProp(QSDK_Handle h, long api, long count, ...) {
    va_list ap;
    va_start(ap, count);
    long r = propCall("QSDK_GetProp", h, api, count, ap);
    va_end(ap);
    return r;
}
#endif

FAKE_EXPORT long QSDK_SetBackupSettings(QSDK_Handle h, long size, unsigned char* data) {
    std::lock_guard<std::mutex> g(st().mutex);
    return answer("QSDK_SetBackupSettings", h, {size, lv(data)});
}
FAKE_EXPORT long QSDK_GetBackupSettings(QSDK_Handle h, long* size, unsigned char* data) {
    std::lock_guard<std::mutex> g(st().mutex);
    return answer("QSDK_GetBackupSettings", h, {lv(size), lv(data)});
}

FAKE_EXPORT long QSDK_OpenEx(const char* name, QSDK_Handle* handle, long* mode, void* option) {
    std::lock_guard<std::mutex> g(st().mutex);
    State& s = st();
    long r = answer("QSDK_OpenEx", nullptr, {lv(handle), lv(mode), lv(option)}, name);
    if (r != 0) return r;
    int d = -1;
    std::string n = name ? name : "";
    if (n.rfind("ENUM:", 0) == 0) {
        char* end = nullptr;
        long i = strtol(n.c_str() + 5, &end, 10);
        // The rest of the name must be a number within the last detection; ENUM:1x is refused, and
        // so is each index before the first detection.
        if (end && *end == 0 && i >= 0 && i < static_cast<long>(s.detected.size())) d = s.detected[i];
    } else if (n.rfind("IPV4:", 0) == 0) {
        // The loop does not stop at a match, so of two devices with the same address the later one
        // is taken.
        for (int i = 0; i < static_cast<int>(s.devices.size()); ++i)
            if ((s.devices[i].interfaces & QSDK_IF_NETWORK_ADDRESS) && n.substr(5) == s.devices[i].address) d = i;
    }
    // An unknown name fails with -1 and 0x1002, while a known device can refuse with its own
    // scripted result and error. In both cases the handle and mode are not written.
    if (d < 0 || s.devices[d].openResult != 0) {
        s.lastApi = apiCode("QSDK_OpenEx");
        s.lastError = d < 0 ? 0x1002 : s.devices[d].openError;
        return d < 0 ? -1 : s.devices[d].openResult;
    }
    if (handle) *handle = &gHandleTokens[d];
    if (mode) *mode = s.devices[d].cameraMode;
    s.open.insert(d);
    return 0;
}

#ifndef FAKEQAPI_OMIT_GetSerialNo
FAKE_EXPORT long QSDK_GetSerialNo(long index, char* serial, char* model) {
    std::lock_guard<std::mutex> g(st().mutex);
    State& s = st();
    long r = answer("QSDK_GetSerialNo", nullptr, {index, lv(serial), lv(model)});
    if (r != 0) return r;
    // The index is a position in the last detection, and no open handle is needed.
    if (index < 0 || index >= static_cast<long>(s.detected.size())) return -1;
    const FakeQAPIDevice& d = s.devices[s.detected[index]];
    // Both buffers must have room for QSDK_TEXT_SIZE bytes; a null one is skipped.
    copyText(serial, QSDK_TEXT_SIZE, d.serial);
    copyText(model, QSDK_TEXT_SIZE, d.model);
    return 0;
}
#endif
