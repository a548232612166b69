#pragma once
// QAPI.bundle, the SDK dispatcher: the session bundle's one road to the model bundles.
//
// It loads the model bundles "%sAPI.bundle" that sit beside it (the folder that holds
// QAPI.bundle), but only the prefixes of the fixed list kModels: a name from a camera or a
// caller never becomes a bundle to load. A bundle that lacks a required export is not used.
//
// Settled here (the contract leaves these to the dispatcher):
//
// Handles. A QSDK_Handle is an opaque number of the dispatcher, never an address, and is not
// reused within a process: a stale handle finds nothing. A call on an unknown or closed handle
// fails with (the call's API code, kErrInvalidHandle), recorded as a failure without a camera.
//
// Error pairs. One pair per open camera and one for calls without a camera; QSDK_GetErrorNumber
// with null, or with a handle it does not know, gives the latter. When a model bundle's export
// fails, its own pair (SDK_GetErrorNumber) is taken over as it is. The dispatcher's own
// failures use the numbers below: kErrNotSupported for an export the camera's model bundle
// does not have (the number model bundles report for an operation that is not supported),
// kErrBadArgument for a malformed argument. Calls that have no API code in the model bundles
// report kOwnApiBase plus their position in the binding order.
//
// Detection. Flags 0x01 ask USB, 0x10 discovery, 0x20 the given address (dotted IPv4 only;
// anything else is a bad argument). Each model bundle is asked once per transport, USB first,
// then the network with one detect options record (broadcast for 0x10, the address as the
// only target for 0x20); a network pass at an address alone ends with the first bundle that
// finds a camera there, as one address holds one camera. The transport lists the cameras it
// has open as well, wherever they are: in a pass at an address alone, and when "IPV4:a"
// looks for itself, only the rows that the bundle found at that address (its hook
// QSDK_GetDeviceAddress) count. QSDK_StopDetect(1), from any thread, ends a running detection
// at once: the bundle asked now gets the stop through its hook QSDK_StopDetectByQSDK (which
// cancels its enumeration and its retries), and no further pass runs; detections find nothing
// until QSDK_StopDetect(0), QSDK_Exit or a failed QSDK_Init lifts the stop. A model name restricts detection to the bundle whose model id equals
// it; any other name finds nothing. Indexes of QSDK_Open, "ENUM:n" and QSDK_GetSerialNo count
// the rows of the last detection in that order. "IPV4:a" opens the first row found at that
// address, detecting it first when the last detection did not.
//
// Opening. A camera is opened by its model bundle (SDK_Open) and then handed to it with
// QSDK_InitByQSDK(hCamera, null): the bundle serves it with the instance that opened it, so
// the dispatcher gives no instance of its own (a null row can neither be used nor deleted by
// the bundle). Closing is SDK_Close, then QSDK_ExitByQSDK, in that order: the exit removes the
// first row with the handle, which after the close is the dispatcher's own.
//
// Camera mode of QSDK_OpenEx: 0x01 (tethering) for every camera a model bundle opened, since
// a model bundle opens only a camera that takes a PTP session; 0x04 is never reported.
//
// Device record: the model bundle's record, then the network address text at offset 1024
// and the connection kind at offset 1536: "USB", or "IP" for a network camera. The address is
// the one the model bundle found the camera at (its hook QSDK_GetDeviceAddress, asked for the
// row as the camera opens), so a camera found by discovery has it too; a bundle without the
// hook leaves the address asked for, which is empty after a discovery. QSDK_GetDeviceInfoEx
// fills the same record and writes 0 to its two numbers.
//
// Product names: each model bundle's model id (the camera's own model text) has the product
// name that the session and the application compare: KV0013 "ZRM9A" is "ZRM9A", KV0008 "ZRM9"
// is "ZRM 9", KV0000 "KV0000" stays "KV0000" (a name of no listed model: the application gives
// it its common model). The product field of the device record, the model name of
// QSDK_GetSerialNo and the model filter of QSDK_Detect are product names.
//
// Starts. QSDK_Init loads and binds the bundles; a bundle is started (SDK_Init) when a call
// first needs it, and ended by QSDK_Exit (or a second QSDK_Init). Every start makes a
// detection of its own (five empty enumerations 400 ms apart when it finds nothing): the
// dispatcher aims it (the bundle's hook QSDK_SetStartDetection) at the pass the needing call
// asks for, so that the start's detection is that pass and costs nothing beyond it; a network
// pass at an address that the first bundle answers starts no other, and nothing enumerates
// USB unless a call asks for it. Starts are not run side by side: a start's detection
// enumerates the shared transport library, whose start, enumeration and open stay on one
// thread of control. A bundle without the hook starts with its own detection (USB) and is
// then asked for the pass.
//
// Shared transports. The model bundles run in this one process and load the same
// "KPLPTP.dylib" and "KPLPTPIP.dylib", each library once with one state. The first bundle
// started starts a library (KPL_Init); a later one finds it started (KPL_Init answers "already
// initialised"), uses it as it is and leaves its end to the starter. The bundles are ended in
// the reverse order of their starts, so that a library is ended (KPL_Exit) by its starter,
// after every other bundle let go of it. Each enumeration of
// a library replaces its device list, which the rows of the bundle that enumerated before
// point into: the dispatcher knows which bundle enumerated each library last, and before a row
// of another bundle is opened or asked for its serial number, that bundle detects again on
// that transport (same pass, same target), so that its list is the library's again.
//
// Release codes of QSDK_Release onto the shooting exports (capture result: the image count the
// export reports, non-zero when a capture started, also when the release failed after that;
// second value: the AF status where the export reports one, the measurement result of 0x8000,
// else 0):
//   0x200  half press             SDK_ShootS1(h, &af)
//   4      end half press         SDK_CancelS1(h)
//   0x304  full press to S0       SDK_ShootS2toS0(h, &count)
//   0x104  whole release          SDK_Shoot(h, &count, &af)
//   0x500  bulb start             SDK_StartBulb(h, &af)
//   12     bulb stop              SDK_StopBulb(h, &count)
//   15     end a running exposure early: SDK_StopBulb(h, &count)
//   0x9100 AF lock on             SDK_ShootS1(h, &af): the half press held; when the AF status
//                                 is not 1 (in focus) the press is let go again with
//                                 SDK_CancelS1 (its result not used) and no lock is kept; the
//                                 release itself succeeded, as the camera answered it
//   1      AF lock off            SDK_CancelS1(h)
//   0x9000 AE lock on             SDK_SetAELock(h, 1)
//   2      AE lock off            SDK_SetAELock(h, 0)
//   0x9300 one-push AF            SDK_1PushAF(h, &af)
//   0xA000 one-push AF in manual focus: SDK_1PushAF(h, &af)
//   0x20, 0x10 the end of a one-push AF: nothing to send (the export's run ends by itself);
//                                 they succeed where the bundle has SDK_1PushAF
//   0x8000 custom white-balance measurement: SDK_SetAutoWhiteBalance(h, &result), the
//                                 camera's measurement result as the second value
// Any other code is a bad argument, the white-balance lock's 0x9200 and 64 among them: no
// export of the model bundles locks white balance. A code whose export the camera's model
// bundle lacks is not supported. QSDK_CapRelease lists the codes above whose export the
// camera's model bundle has (the count in is the room of the list). The model bundles have no
// extended release: QSDK_CapReleaseEx lists no code and QSDK_ReleaseEx is not supported.
//
// Release status. The model bundles keep none, so QSDK_GetReleaseStatus answers one of the
// dispatcher's own per open camera, from what its releases on that camera did:
//   0x100  one of its releases on the camera runs now
//   0x400  a bulb exposure runs: from a successful 0x500 until a successful 12 or 15
//   0x8000 AF lock: from a successful 0x9100 that reported focus until a successful release
//          that ends the press (1, 4, 0x104, 0x304, 12, 15)
//   0x4000 AE lock: the camera's own AE-lock property as SDK_GetAELock reads it at each call,
//          set when non-zero; clear when the bundle lacks the export or the read fails (the
//          status call still succeeds, with the dispatcher's own bits)
// No white-balance lock bit (0x2000) is ever set. A failed release changes no bit; a closed
// camera's status goes with it, and a camera opened again starts at 0.
//
// Images: QSDK_ReadImageInfo is the record of the image queue's front object, with the size of
// the camera's own thumbnail of it as the preview size (the bundle's hook
// QSDK_ReadImageInfoWithPreview; 0 for a live-view frame, an image the camera gives no
// thumbnail of, and a bundle without the hook, whose plain record SDK_ReadImageInfo is then
// given). QSDK_ReadPreview reads that thumbnail (QSDK_ReadImagePreview, PTP GetThumb), leaving
// the object queued; QSDK_ReadImage and QSDK_DeleteImage act on the object. The bundles' own
// thumbnail queue is never filled on this road (their object check queues stills and frames
// only), so SDK_ReadThumbnail is not used.
//
// Events: the model bundle's event callback is not passed on (the contract has none); the
// session notices a camera that went away through its keep-alive.
//
// Text outputs whose width the contract leaves open: version texts 64 bytes; firmware and lens
// versions, serial numbers, model names and every text of a generic property read 256 bytes.
// The model bundle writes into a buffer of the dispatcher, which copies the text, always
// terminated, into the caller's buffer.
//
// Generic property calls (QSDK_CapProp, QSDK_SetProp, QSDK_GetProp): (handle, API code,
// count, count arguments of 64 bits), at most 10; the API code is translated with the model
// bundle's QSDK_APICode2APIInfo and the export of that name is called with the arguments in
// order. The count must equal the export's argument count, and the export's kind must fit the
// call (C for QSDK_CapProp, S or A for QSDK_SetProp, G for QSDK_GetProp); else a bad argument.
// One exception: a QSDK_GetProp that differs from its export only in trailing outputs (p or s)
// is adapted: outputs it lacks are written into the dispatcher's scratch, addresses it passes
// beyond the export's count stay untouched.
//
// The other entry points route to the exports that Routes.h names for each, with these
// readings: QSDK_SetWBMode writes the mode with the colour temperature the camera has;
// QSDK_SetWBColorTemp writes the colour-temperature mode 0x8007 with the temperature;
// QSDK_GetWBColorTemp gives the temperature only in that mode (else not supported);
// QSDK_CapLensZoomPos gives the camera's one zoom range as both range and limits; the
// dynamic range is the model bundle's D-range mode; the force mode its flash mode. The Cap*
// lists the model bundles have no export for are read by camera property, QSDK_CapAperture
// the F-number's once the camera reports an aperture range; the entry points that no export
// can serve, and why, are listed in Routes.h. They fail as not supported.
//
// Threads. Detection, opening, closing, start and end run one at a time and exclusively
// towards their model bundle; calls on open cameras run side by side. A close waits for the
// calls running on that camera's model bundle and makes later ones fail. No lock is held on
// the main thread without turning its run loop.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "qsdk/QSDK.h"

namespace kvp {
class Bundle;
}

namespace qapi {

inline constexpr long kErrNotInitialised = 0x1001;
inline constexpr long kErrBadArgument = 0x1002;
inline constexpr long kErrInvalidHandle = 0x1003;
inline constexpr long kErrNotSupported = 0x1005;
inline constexpr long kErrInternal = 0x9001;

inline constexpr long kOwnApiBase = 0x7F00;

inline constexpr size_t kTextSize = QSDK_TEXT_SIZE;
inline constexpr size_t kVersionTextSize = QSDK_VERSION_TEXT_SIZE;
inline constexpr int kMaxPropArgs = 10;

// The model bundles we build, in the order they are asked.
struct ModelName {
    const char* prefix;
    const char* modelId;
    const char* product;
};
inline constexpr ModelName kModels[] = {
    {"KV0013", "ZRM9A", "ZRM9A"}, {"KV0000", "KV0000", "KV0000"}, {"KV0008", "ZRM9", "ZRM 9"}};

struct ErrorPair {
    long api = 0;
    long error = 0;
};

using FnInit = long (*)(void*);
using FnExit = long (*)();
using FnDetect = long (*)(void*, long*);
using FnCallback = long (*)(char**, long, unsigned long);
using FnOpen = long (*)(long, char***, FnCallback, unsigned long);
using FnClose = long (*)(char**);
using FnGetError = long (*)(char**, long*, long*);
using FnHandOver = long (*)(char**, void*);
using FnApiInfo = long (*)(long, char*, long*, char*);
using FnDeviceAddress = long (*)(long, char*);
using FnStopDetect = long (*)(long);
using FnStartDetection = long (*)(const void*, long*);

// Calls on a model bundle's cameras share it; detection, open, close, start and end take it
// alone. A waiting exclusive holder keeps new shared holders out, so a close is never starved
// by calls that keep overlapping. On the main thread every wait turns the run loop.
class CallGate {
public:
    void lockShared();
    void unlockShared();
    void lockExclusive();
    void unlockExclusive();

private:
    std::mutex m_;
    std::condition_variable cv_;
    int shared_ = 0;
    int waiting_ = 0;
    bool exclusive_ = false;
};

// One loaded model bundle.
struct Model {
    ModelName name;
    std::shared_ptr<kvp::Bundle> bundle;
    FnInit init = nullptr;
    FnExit exit = nullptr;
    FnDetect detect = nullptr;
    FnOpen open = nullptr;
    FnClose close = nullptr;
    FnGetError getError = nullptr;
    FnHandOver initByQSDK = nullptr;
    FnHandOver exitByQSDK = nullptr;
    FnApiInfo apiInfo = nullptr;
    FnDeviceAddress deviceAddress = nullptr;    // optional
    FnStartDetection startDetection = nullptr;  // optional
    bool started = false;
    CallGate calls;
    // What the bundle's device list holds now: -1 nothing, 0 USB, 1 network (with its target).
    int pass = -1;
    long passFlags = 0;
    std::string passTarget;

    // An export of the bundle by name, or null (unloaded or missing).
    void* symbol(const char* name) const;
};

// One detected camera: a row of a model bundle's device list.
struct Row {
    std::shared_ptr<Model> model;
    int pass;          // 0 USB, 1 network
    long passFlags;    // the network flags of the pass
    std::string target;  // the address asked for, or ""
    long index;        // the row in that pass
};

struct Camera {
    uintptr_t id = 0;
    std::shared_ptr<Model> model;
    char** h = nullptr;
    bool network = false;
    std::string address;
    bool closed = false;  // written under the model's exclusive lock

    std::mutex m;
    ErrorPair error;
    // The release status bits the dispatcher keeps (0x400, 0x8000), under m.
    long releaseBits = 0;
    // Releases of this camera running now (0x100 while non-zero).
    std::atomic<int> releasing{0};

    // Records a failure of the dispatcher's own; gives -1.
    long fail(long api, long err);
    // Takes over the model bundle's pair after one of its exports failed; gives -1.
    long failFromBundle(long api);
};

class Dispatcher {
public:
    static Dispatcher& get();

    long init();
    long exit();
    long detect(long flags, const char* address, const char* model, long* count);
    long open(const char* name, QSDK_Handle* handle, long* cameraMode, long api);
    long close(QSDK_Handle handle);
    long serialNo(long index, char* serial, char* model);
    long errorNumber(QSDK_Handle handle, long* api, long* error);
    long versionString(char* text);
    // Stops running and later detections (true) or lifts the stop; never waits on a bundle.
    void stopDetect(bool stop);

    // Runs f(camera) for an open camera with its model bundle's calls lock held shared.
    template <class F>
    long call(QSDK_Handle handle, long api, F&& f);

    long failNoCamera(long api, long err);

private:
    Dispatcher() = default;
    std::shared_ptr<Camera> find(QSDK_Handle handle);
    // Closes every camera and ends every bundle; false with the failure when one failed.
    bool exitLocked(ErrorPair* failure);
    long closeCamera(const std::shared_ptr<Camera>& camera);
    long detectPass(Model& model, int pass, long netFlags, const std::string& target, long* count);
    // Starts the bundle with its detection aimed at the pass; 0 with *count the pass's rows,
    // or -1 in *count when the pass is still to be asked; -1 when the start failed.
    long start(Model& model, int pass, long netFlags, const std::string& target, long* count);
    long openRow(const Row& row, QSDK_Handle* handle, long api);
    bool ensurePass(const Row& row);
    // Whether row index of the bundle's last network pass is the camera at address.
    bool foundAt(Model& model, long index, const std::string& address);
    std::string ownFolder() const;
    // A bundle's stop hook, told of a stop that stands already.
    void addStopHook(FnStopDetect hook);
    bool detectStopped();

    std::mutex session_;   // start, end, detection, open, close, serial numbers: one at a time
    std::mutex registry_;  // cameras_ and noCamera_; never held across a call into a bundle
    bool initialised_ = false;
    std::vector<std::shared_ptr<Model>> models_;   // loaded, in the order of kModels
    std::vector<std::shared_ptr<Model>> started_;  // in the order of their starts
    std::vector<Row> rows_;
    // The bundle whose enumeration each transport's device list holds now (0 USB, 1 network).
    const Model* lister_[2] = {nullptr, nullptr};
    std::map<uintptr_t, std::shared_ptr<Camera>> cameras_;
    ErrorPair noCamera_;
    uintptr_t nextId_ = 0x51A0000;
    // The detection stop and the bundles' hooks (bundles stay loaded, so the hooks stay valid).
    std::mutex stop_;
    bool stopped_ = false;
    std::vector<FnStopDetect> stopHooks_;
};

// Locks a mutex under the main-thread rule.
void lockMainSafe(std::mutex& m);

template <class F>
long Dispatcher::call(QSDK_Handle handle, long api, F&& f) {
    std::shared_ptr<Camera> camera = find(handle);
    if (!camera) return failNoCamera(api, kErrInvalidHandle);
    camera->model->calls.lockShared();
    struct Release {
        CallGate& g;
        ~Release() { g.unlockShared(); }
    } release{camera->model->calls};
    // Closed while this call waited.
    if (camera->closed) return failNoCamera(api, kErrInvalidHandle);
    return f(*camera);
}

// Copies a text of at most `width` bytes, always terminated, into out (which has `width`).
void copyText(char* out, const char* in, size_t width);

}  // namespace qapi
