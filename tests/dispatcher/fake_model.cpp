// A scripted model bundle for the dispatcher tests: the session exports, the hand-over hooks,
// the API table and a few property and shooting exports, with FAKE_* controls for the test.
// Texts it hands out fill their whole buffer without a terminator, as a careless bundle might.
#include <dlfcn.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct Pair {
    long api = 0, err = 0;
};

struct DetectOptions {
    uint64_t selection;
    unsigned char usbEnum[272];
    char nameFilter[256];
    const char* targets;
    uint32_t flags;
};
static_assert(sizeof(DetectOptions) == 8 + 540 + 4, "the shared detect options record");

struct State {
    std::mutex m;
    std::condition_variable cv;
    long initResult = 0;
    int initCalls = 0;
    long usb = 0, ip = 0;
    std::string ipOnly;  // when set, a target pass finds the IP cameras only at this address
    long found = 0;      // rows of the last detection
    bool networkPass = false;  // the last detection asked the network
    std::string passTarget;    // and the address it asked for
    std::vector<std::string> log;
    std::map<char**, int> open;  // handle -> ordinal
    int nextOrdinal = 1;
    std::map<char**, Pair> errors;
    Pair noHandle;
    long programShift = 0;
    bool hold = false;
    int running = 0;
    bool closedWhileRunning = false;
    std::string copyright[2];
    long apertureEnds[2] = {280, 1600};
    std::map<long, int32_t> properties;  // by the generic property exports, integers only
    long af = 1;                 // the AF status the half presses and one-push AF report
    std::set<std::string> failing;  // shooting exports that fail, by name
    long aeLock = 0;             // the camera's AE-lock property
    bool aeLockReadFails = false;
    bool detectStopped = false;  // by the dispatcher's stop hook
    bool startSet = false;       // the next start's detection, set by the dispatcher
    DetectOptions start{};
    std::string startTargets;
    long* startRows = nullptr;
};

State& S() {
    static State* s = new State();
    return *s;
}

std::string name(char** h) {
    auto it = S().open.find(h);
    return it == S().open.end() ? "H?" : "H" + std::to_string(it->second);
}

void note(const std::string& line) { S().log.push_back(line); }

// Fails a call on h with the given pair; -1.
long failWith(char** h, long api, long err) {
    if (h)
        S().errors[h] = {api, err};
    else
        S().noHandle = {api, err};
    return -1;
}

bool isOpen(char** h) { return S().open.count(h) != 0; }

// A per-camera call: the handle must be open.
#define CAMERA_CALL(api)                                   \
    std::lock_guard<std::mutex> lock(S().m);               \
    if (!isOpen(h)) return failWith(nullptr, api, 0x1003);

struct ApiRow {
    long code;
    const char* name;
    const char* signature;
};
const ApiRow kApiTable[] = {
    {0x2013, "SDK_SetProgramShift", "Sl"}, {0x2014, "SDK_GetProgramShift", "Gp"},
    {0x4044, "SDK_GetComment", "Gs"},      {0x4045, "SDK_SetCopyright", "Sss"},
    {0x3301, "SDK_StartLiveView", "A"},    {0x2262, "SDK_GetMFAssistMode", "Gp"},
    {0x2180, "SDK_CapImageSize", "Cpp"},     {0x4042, "SDK_GetFunctionLockCategory", "Gppp"},
    {0x4048, "SDK_GetFilenamePrefix", "Gls"},
};

// One detection with the state's lock held: the rows it finds.
long detectLocked(const DetectOptions& o) {
    std::string line = "Detect";
    long n = 0;
    if (o.selection & 0x01) {
        line += " usb";
        n += S().usb;
    }
    if (o.selection & 0x10) {
        line += " ip";
        bool broadcast = o.flags & 0x10, targets = o.flags & 0x20;
        if (broadcast) line += " broadcast";
        if (targets) line += std::string(" target=") + (o.targets ? o.targets : "(null)");
        if (broadcast || (targets && o.targets && (S().ipOnly.empty() || S().ipOnly == o.targets))) n += S().ip;
    }
    note(line);
    S().networkPass = o.selection & 0x10;
    S().passTarget = (o.flags & 0x20) && o.targets ? o.targets : "";
    S().found = n;
    return n;
}

}  // namespace

// ---------------------------------------------------------------- controls

FAKE_EXPORT void FAKE_Reset() {
    std::lock_guard<std::mutex> lock(S().m);
    S().log.clear();
    S().initResult = 0;
    S().apertureEnds[0] = 280;
    S().apertureEnds[1] = 1600;
    S().af = 1;
    S().failing.clear();
    S().aeLock = 0;
    S().aeLockReadFails = false;
}
// The AF status that the next half presses and one-push AF report.
FAKE_EXPORT void FAKE_SetAf(long af) {
    std::lock_guard<std::mutex> lock(S().m);
    S().af = af;
}
// Makes the named shooting export fail (busy), or work again.
FAKE_EXPORT void FAKE_FailExport(const char* name, bool fail) {
    std::lock_guard<std::mutex> lock(S().m);
    if (fail)
        S().failing.insert(name);
    else
        S().failing.erase(name);
}
FAKE_EXPORT void FAKE_FailAELockRead(bool fail) {
    std::lock_guard<std::mutex> lock(S().m);
    S().aeLockReadFails = fail;
}
FAKE_EXPORT void FAKE_SetInitResult(long r, long api, long err) {
    std::lock_guard<std::mutex> lock(S().m);
    S().initResult = r;
    S().noHandle = {api, err};
}
FAKE_EXPORT int FAKE_InitCalls() {
    std::lock_guard<std::mutex> lock(S().m);
    return S().initCalls;
}
FAKE_EXPORT void FAKE_SetCameras(long usb, long ip, const char* ipOnly) {
    std::lock_guard<std::mutex> lock(S().m);
    S().usb = usb;
    S().ip = ip;
    S().ipOnly = ipOnly ? ipOnly : "";
}
// The log as one text, a line per call.
FAKE_EXPORT long FAKE_Log(char* out, long size) {
    std::lock_guard<std::mutex> lock(S().m);
    std::string all;
    for (auto& l : S().log) all += l + "\n";
    if (out && size > 0) {
        std::strncpy(out, all.c_str(), static_cast<size_t>(size) - 1);
        out[size - 1] = 0;
    }
    return static_cast<long>(all.size());
}
FAKE_EXPORT void FAKE_Hold(bool on) {
    std::lock_guard<std::mutex> lock(S().m);
    S().hold = on;
    S().cv.notify_all();
}
FAKE_EXPORT int FAKE_Running() {
    std::lock_guard<std::mutex> lock(S().m);
    return S().running;
}
FAKE_EXPORT bool FAKE_ClosedWhileRunning() {
    std::lock_guard<std::mutex> lock(S().m);
    return S().closedWhileRunning;
}
FAKE_EXPORT void FAKE_Copyright(char* a, char* b) {
    std::lock_guard<std::mutex> lock(S().m);
    std::strcpy(a, S().copyright[0].c_str());
    std::strcpy(b, S().copyright[1].c_str());
}
// Sets the error pair the next failing SDK_SetAEMode reports.
FAKE_EXPORT long FAKE_OpenCount() {
    std::lock_guard<std::mutex> lock(S().m);
    return static_cast<long>(S().open.size());
}

// ---------------------------------------------------------------- session exports

// A start detects as the real bundle's does: the detection the dispatcher aimed it at, else
// USB alone; with two or more cameras the list is gone again when the start returns.
FAKE_EXPORT long SDK_Init(void* host) {
    std::lock_guard<std::mutex> lock(S().m);
    ++S().initCalls;
    note(std::string("Init ") + (host ? "bundle" : "null"));
    long* rows = S().startRows;
    DetectOptions o = S().startSet ? S().start : DetectOptions{0x01, {}, {}, nullptr, 0};
    const std::string targets = S().startTargets;
    if (S().startSet && !targets.empty()) o.targets = targets.c_str();
    S().startSet = false;
    S().startRows = nullptr;
    if (rows) *rows = -1;
    if (S().initResult != 0) return S().initResult;
    const long n = detectLocked(o);
    if (n > 1) S().found = 0;
    else if (rows) *rows = n;
    return 0;
}

FAKE_EXPORT long QSDK_SetStartDetection(const void* options, long* rows) {
    std::lock_guard<std::mutex> lock(S().m);
    if (!options) return -1;
    S().start = *static_cast<const DetectOptions*>(options);
    S().startTargets = S().start.targets ? S().start.targets : "";
    S().start.targets = nullptr;
    S().startRows = rows;
    S().startSet = true;
    return 0;
}

FAKE_EXPORT long SDK_Exit() {
    std::lock_guard<std::mutex> lock(S().m);
    note("Exit");
    // The order in which the bundles of one process end, across their separate copies of this
    // file: the file names, appended to a variable of the process.
    Dl_info self{};
    if (dladdr(reinterpret_cast<void*>(&SDK_Exit), &self) && self.dli_fname) {
        const char* slash = std::strrchr(self.dli_fname, '/');
        const char* before = std::getenv("FAKE_EXIT_ORDER");
        setenv("FAKE_EXIT_ORDER", (std::string(before ? before : "") + (slash ? slash + 1 : self.dli_fname) + " ").c_str(), 1);
    }
    return 0;
}

FAKE_EXPORT long SDK_Detect(void* options, long* count) {
    std::unique_lock<std::mutex> lock(S().m);
    if (!options || !count) return failWith(nullptr, 0x1010, 0x1002);
    // Held, a detection runs until released or stopped; stopped, it finds nothing.
    ++S().running;
    S().cv.notify_all();
    S().cv.wait(lock, [] { return !S().hold || S().detectStopped; });
    --S().running;
    if (S().detectStopped) {
        note("Detect stopped");
        *count = 0;
        S().found = 0;
        return 0;
    }
    *count = detectLocked(*static_cast<const DetectOptions*>(options));
    return 0;
}

FAKE_EXPORT long QSDK_StopDetectByQSDK(long stop) {
    std::lock_guard<std::mutex> lock(S().m);
    note("StopDetect " + std::to_string(stop));
    S().detectStopped = stop != 0;
    S().cv.notify_all();
    return 0;
}

FAKE_EXPORT long SDK_Open(long index, char*** ph, long (*)(char**, long, unsigned long), unsigned long) {
    std::lock_guard<std::mutex> lock(S().m);
    if (index < 0 || index >= S().found) return failWith(nullptr, 0x1021, 0x1002);
    if (!ph) return failWith(nullptr, 0x1021, 0x1002);
    char** h = new char*[1];
    S().open[h] = S().nextOrdinal++;
    note("Open " + std::to_string(index) + " -> " + name(h));
    *ph = h;
    return 0;
}

FAKE_EXPORT long SDK_Close(char** h) {
    std::lock_guard<std::mutex> lock(S().m);
    if (!isOpen(h)) return failWith(nullptr, 0x1022, 0x1003);
    if (S().running) S().closedWhileRunning = true;
    note("Close " + name(h));
    S().open.erase(h);
    S().errors.erase(h);
    delete[] h;
    return 0;
}

FAKE_EXPORT long SDK_GetErrorNumber(char** h, long* api, long* err) {
    std::lock_guard<std::mutex> lock(S().m);
    Pair p = h && S().errors.count(h) ? S().errors[h] : S().noHandle;
    *api = p.api;
    *err = p.err;
    return 0;
}

#ifndef FAKE_NO_HANDOVER
FAKE_EXPORT long QSDK_InitByQSDK(char** h, void* instance) {
    std::lock_guard<std::mutex> lock(S().m);
    note("InitByQSDK " + name(h) + (instance ? " instance" : " null"));
    return 0;
}
#endif

FAKE_EXPORT long QSDK_ExitByQSDK(char** h, void*) {
    std::lock_guard<std::mutex> lock(S().m);
    // The handle is closed by now: no ordinal to print.
    note(std::string("ExitByQSDK ") + (isOpen(h) ? name(h) : "closed"));
    return 0;
}

// Network rows are found at the address asked for, or by discovery at 127.0.9.(50 + row).
FAKE_EXPORT long QSDK_GetDeviceAddress(long index, char* out) {
    std::lock_guard<std::mutex> lock(S().m);
    if (index < 0 || index >= S().found) return -1;
    out[0] = 0;
    if (!S().networkPass) return 0;
    if (!S().passTarget.empty())
        std::snprintf(out, 16, "%s", S().passTarget.c_str());
    else
        std::snprintf(out, 16, "127.0.9.%ld", 50 + index);
    return 0;
}

FAKE_EXPORT long QSDK_APICode2APIInfo(long code, char* outName, long* argc, char* signature) {
    for (const ApiRow& r : kApiTable) {
        if (r.code != code) continue;
        if (outName) std::strcpy(outName, r.name);
        if (argc) *argc = static_cast<long>(std::strlen(r.signature)) - 1;
        if (signature) std::strcpy(signature, r.signature);
        return 0;
    }
    if (outName) std::memset(outName, 0, 256);
    if (argc) *argc = 0;
    if (signature) std::memset(signature, 0, 256);
    return -1;
}

FAKE_EXPORT long SDK_GetSerialNo(long index, char* serial) {
    std::lock_guard<std::mutex> lock(S().m);
    if (index < 0 || index >= S().found) return failWith(nullptr, 0x1030, 0x1002);
    std::memset(serial, 'S', 256);
    return 0;
}

// ---------------------------------------------------------------- camera exports

FAKE_EXPORT long SDK_GetDeviceInfo(char** h, unsigned char* record) {
    CAMERA_CALL(0x1031)
    std::memset(record, 0, 1857);
    std::strcpy(reinterpret_cast<char*>(record), "KORVALUX");
    std::strcpy(reinterpret_cast<char*>(record) + 256, "KORVALUX");
    std::memset(record + 512, 'P', 256);  // the product without its terminator
    std::strcpy(reinterpret_cast<char*>(record) + 1536, "1.00");
    std::memset(record + 1793, 'N', 64);
    return 0;
}

FAKE_EXPORT long SDK_GetFirmwareVersion(char** h, char* text) {
    CAMERA_CALL(0x1036)
    std::memset(text, 'F', 256);
    return 0;
}

// Allowed values by camera property: an enumeration, a range, or a failure for any other code.
FAKE_EXPORT long SDK_GetPropertyCaps(char** h, long code, long* dataType, long* form, long* count, void* out) {
    CAMERA_CALL(0x4800)
    std::vector<long> values;
    long step = 0;
    switch (code) {
    case 0x500E: values = {1, 3, 4, 6}; break;
    case 0x500F: values = {100, 400}, step = 100; break;
    case 0x5010: values = {-100, -67, -33, 0, 33, 50, 3000, 3050}; break;
    case 0x500D: values = {0xFFF0, 0xFFFFFFFF, 40}; break;
    case 0xD201: values = {1, 2}; break;
    case 0x5007: values = {280, 400, 560, 800, 1600}; break;
    default: return failWith(h, 0x4800, 0x1005);
    }
    note("Caps " + std::to_string(code) + " type " + std::to_string(*dataType));
    auto* list = static_cast<long*>(out);
    if (step) {
        *form = 1;
        list[0] = values[0];
        list[1] = values[1];
        *count = step;
        return 0;
    }
    *form = 2;
    long n = std::min<long>(*count, static_cast<long>(values.size()));
    for (long i = 0; i < n; ++i) list[i] = values[static_cast<size_t>(i)];
    *count = n;
    return 0;
}

FAKE_EXPORT void FAKE_SetApertureEnds(long open, long close) {
    std::lock_guard<std::mutex> lock(S().m);
    S().apertureEnds[0] = open;
    S().apertureEnds[1] = close;
}

FAKE_EXPORT long SDK_GetApertureCaps(char** h, long* open, long* close) {
    CAMERA_CALL(0x2041)
    *open = S().apertureEnds[0];
    *close = S().apertureEnds[1];
    return 0;
}

FAKE_EXPORT long SDK_GetAEMode(char** h, long* value) {
    CAMERA_CALL(0x2002)
    *value = 5;
    return 0;
}

// Integer properties by code: a write keeps the 32 bits it is given, a read of one never
// written fails as the camera would.
FAKE_EXPORT long SDK_SetPropertyValue(char** h, long code, long dataType, void* value) {
    CAMERA_CALL(0x4801)
    note("SetValue " + std::to_string(code) + " type " + std::to_string(dataType));
    S().properties[code] = *static_cast<int32_t*>(value);
    return 0;
}

FAKE_EXPORT long SDK_GetPropertyValue(char** h, long code, long dataType, void* value) {
    CAMERA_CALL(0x4802)
    note("GetValue " + std::to_string(code) + " type " + std::to_string(dataType));
    auto it = S().properties.find(code);
    if (it == S().properties.end()) return failWith(h, 0x4802, 0x1005);
    *static_cast<long*>(value) = it->second;
    return 0;
}

// Always busy.
FAKE_EXPORT long SDK_SetAEMode(char** h, long) {
    CAMERA_CALL(0x2001)
    return failWith(h, 0x2001, 0x1006);
}

FAKE_EXPORT long SDK_GetProgramShift(char** h, long* value) {
    std::unique_lock<std::mutex> lock(S().m);
    if (!isOpen(h)) return failWith(nullptr, 0x2014, 0x1003);
    ++S().running;
    S().cv.notify_all();
    S().cv.wait(lock, [] { return !S().hold; });
    --S().running;
    *value = S().programShift;
    return 0;
}

FAKE_EXPORT long SDK_SetProgramShift(char** h, long value) {
    CAMERA_CALL(0x2013)
    S().programShift = value;
    return 0;
}

FAKE_EXPORT long SDK_GetFunctionLockCategory(char** h, long* a, long* b, long* c) {
    CAMERA_CALL(0x4042)
    *a = 1;
    *b = 2;
    *c = 3;
    return 0;
}

FAKE_EXPORT long SDK_GetFilenamePrefix(char** h, long which, char* text) {
    CAMERA_CALL(0x4048)
    std::snprintf(text, 256, "P%ld", which);
    return 0;
}

FAKE_EXPORT long SDK_GetComment(char** h, char* text) {
    CAMERA_CALL(0x4044)
    std::memset(text, 'c', 256);
    return 0;
}

FAKE_EXPORT long SDK_SetCopyright(char** h, const char* a, const char* b) {
    CAMERA_CALL(0x4045)
    S().copyright[0] = a;
    S().copyright[1] = b;
    return 0;
}

FAKE_EXPORT long SDK_StartLiveView(char** h) {
    CAMERA_CALL(0x3301)
    note("StartLiveView");
    return 0;
}

namespace {
void frontRecord(unsigned char* record) {
    std::memset(record, 'I', 32);
    int64_t format = 0x3801, size = 1234;
    std::memcpy(record + 32, &format, 8);
    std::memcpy(record + 40, &size, 8);
}
}  // namespace

// The record of the image queue's front object; the name fills its field without a terminator.
FAKE_EXPORT long SDK_ReadImageInfo(char** h, long selector, unsigned char* record) {
    CAMERA_CALL(0x3101)
    note("ReadImageInfo " + std::to_string(selector));
    frontRecord(record);
    return 0;
}

#ifndef FAKE_NO_PREVIEW
// The same record with the size of the camera's thumbnail of the front image, and that thumbnail.
FAKE_EXPORT long QSDK_ReadImageInfoWithPreview(char** h, unsigned char* record) {
    CAMERA_CALL(0x3101)
    note("ReadImageInfoWithPreview");
    frontRecord(record);
    const int64_t preview = 5;
    std::memcpy(record + 72, &preview, 8);
    return 0;
}

FAKE_EXPORT long QSDK_ReadImagePreview(char** h, unsigned char* data, long size) {
    CAMERA_CALL(0x3110)
    note("ReadImagePreview " + std::to_string(size));
    if (size < 5) return failWith(h, 0x3110, 4);
    std::memcpy(data, "THUMB", 5);
    return 0;
}
#endif

// ---------------------------------------------------------------- shooting

// A shooting call: noted, then failed as busy when the test asked for it.
#define SHOOTING_CALL(api, what)                                                \
    CAMERA_CALL(api)                                                            \
    note(what);                                                                 \
    if (S().failing.count("SDK_" what)) return failWith(h, api, 0x1006);

// Held while FAKE_Hold is on, so that a test can look at a release while it runs.
FAKE_EXPORT long SDK_Shoot(char** h, long* count, long* af) {
    std::unique_lock<std::mutex> lock(S().m);
    if (!isOpen(h)) return failWith(nullptr, 0x3001, 0x1003);
    note("Shoot");
    ++S().running;
    S().cv.notify_all();
    S().cv.wait(lock, [] { return !S().hold; });
    --S().running;
    if (S().failing.count("SDK_Shoot")) return failWith(h, 0x3001, 0x1006);
    *count = 1;
    *af = S().af;
    return 0;
}
FAKE_EXPORT long SDK_ShootS1(char** h, long* af) {
    SHOOTING_CALL(0x3002, "ShootS1")
    *af = S().af;
    return 0;
}
FAKE_EXPORT long SDK_CancelS1(char** h) {
    SHOOTING_CALL(0x3003, "CancelS1")
    return 0;
}
FAKE_EXPORT long SDK_ShootS2toS0(char** h, long* count) {
    SHOOTING_CALL(0x3004, "ShootS2toS0")
    *count = 1;
    return 0;
}
FAKE_EXPORT long SDK_StartBulb(char** h, long* af) {
    SHOOTING_CALL(0x3005, "StartBulb")
    *af = S().af;
    return 0;
}
FAKE_EXPORT long SDK_StopBulb(char** h, long* count) {
    SHOOTING_CALL(0x3006, "StopBulb")
    *count = 1;
    return 0;
}
#ifndef FAKE_NO_ONE_PUSH
FAKE_EXPORT long SDK_1PushAF(char** h, long* af) {
    SHOOTING_CALL(0x3008, "1PushAF")
    *af = S().af;
    return 0;
}
#endif
// The camera's measurement result (0xD20A): 3, "under", so that it cannot pass for an AF status.
FAKE_EXPORT long SDK_SetAutoWhiteBalance(char** h, long* result) {
    SHOOTING_CALL(0x2303, "SetAutoWhiteBalance")
    *result = 3;
    return 0;
}
FAKE_EXPORT long SDK_SetAELock(char** h, long value) {
    CAMERA_CALL(0x2044)
    note("SetAELock " + std::to_string(value));
    if (S().failing.count("SDK_SetAELock")) return failWith(h, 0x2044, 0x1006);
    S().aeLock = value;
    return 0;
}
#ifndef FAKE_NO_AELOCK_READ
FAKE_EXPORT long SDK_GetAELock(char** h, long* value) {
    CAMERA_CALL(0x2045)
    if (S().aeLockReadFails) return failWith(h, 0x2045, 0x1006);
    *value = S().aeLock;
    return 0;
}
#endif
