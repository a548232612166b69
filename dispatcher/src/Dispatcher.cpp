// The dispatcher's state: model bundles, detected rows, open cameras and error pairs.
#include "Dispatcher.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>

#include "kvplatform/bundle.h"
#include "kvplatform/mainwait.h"
#include "kvplatform/runloop.h"
#include "sdkframe/DetectOptions.h"
#include "sdkframe/SDKAPILayout.h"

namespace qapi {

namespace {

// Turns handle and name based calls into calls on the loaded model bundles and keeps the state
// between them: the rows of the last detection, the open cameras and the error pairs. init loads
// and binds the bundles, detectPass starts one when it is first needed, detect fills rows_, open
// turns a row into a Camera behind a number, and closeCamera and exitLocked undo this. The session
// lock comes first, then a bundle's CallGate; the registry lock is held only briefly inside them.
// Failed operations generally return -1 and leave a pair that errorNumber reads.
constexpr long kApiInit = 0x1001;
constexpr long kApiExit = 0x1002;
constexpr long kApiDetect = 0x1010;
constexpr long kApiClose = 0x1022;
constexpr long kApiSerialNo = 0x1030;

// Strict dotted IPv4: four decimal numbers up to 255, no signs, spaces or leading zeros.
bool isIPv4(const char* text) {
    if (!text) return false;
    // Four groups of three digits and three dots make 15 characters, so looking at 16 is enough to
    // tell a text that is too long, even when it has no terminator.
    size_t len = strnlen(text, 16);
    if (len == 0 || len > 15) return false;
    int parts = 0;
    const char* p = text;
    while (true) {
        // Each part must open with a digit, which rejects an empty text part such as the one
        // between two dots or after a trailing dot.
        if (*p < '0' || *p > '9') return false;
        int value = 0, digits = 0;
        const char* start = p;
        while (*p >= '0' && *p <= '9') {
            value = value * 10 + (*p - '0');
            // Stopping at the fourth digit keeps value at 999 or less, so it cannot overflow
            // before the range check.
            if (++digits > 3) return false;
            ++p;
        }
        // A lone 0 passes, but 01 does not: each address has just one accepted spelling, which
        // lets targets be compared as plain text.
        if (value > 255 || (digits > 1 && *start == '0')) return false;
        ++parts;
        if (*p == '\0') break;
        if (*p != '.' || parts == 4) return false;
        ++p;
    }
    return parts == 4;
}

// A decimal index without sign or spaces; false when malformed or too large.
bool parseIndex(const char* text, long* out) {
    // At most nine digits are accepted, so the largest result, 999999999, fits even a 32-bit long.
    // The caller must pass a non-null text.
    size_t len = strnlen(text, 12);
    if (len == 0 || len > 9) return false;
    long v = 0;
    for (size_t i = 0; i < len; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        v = v * 10 + (text[i] - '0');
    }
    *out = v;
    return true;
}

// The camera's model bundle reports a gone camera through its callback; the dispatcher does not
// act on events (the session notices through its keep-alive).
long onModelEvent(char**, long, unsigned long) { return 0; }

// The bundle's pair is kept when either number is non-zero. If the query fails or gives two zeros,
// the pair becomes the caller's API code with kErrInternal, so a failure is not reported as (0,
// 0). A null h asks for the bundle's error without a camera.
void takeBundlePair(Model& model, char** h, long api, ErrorPair& out) {
    long a = 0, e = 0;
    if (model.getError && model.getError(h, &a, &e) == 0 && (a != 0 || e != 0))
        out = {a, e};
    else
        out = {api, kErrInternal};
}

}  // namespace

void lockMainSafe(std::mutex& m) { kvp::mainSafeLock(m); }

// Shared holders must not take the gate a second time: an exclusive caller that starts waiting in
// between blocks the inner lock, while itself waiting for the outer one to be released.
void CallGate::lockShared() {
    std::unique_lock<std::mutex> l(m_);
    // Counting waiting exclusive callers, and not just the active one, is what lets them get ahead
    // of newly arriving shared calls.
    auto free = [&] { return !exclusive_ && waiting_ == 0; };
    if (!kvp::isMainThread()) {
        cv_.wait(l, free);
    } else {
        // The predicate below locks m_ itself, and std::mutex is not recursive, so it must be
        // released before the wait.
        l.unlock();
        kvp::mainSafeWait([&](kvp::Millis) {
            std::lock_guard<std::mutex> g(m_);
            if (!free()) return false;
            // The claim is made under the same lock as the test; otherwise an exclusive caller
            // could enter between the two.
            ++shared_;
            return true;
        });
        return;
    }
    ++shared_;
}

void CallGate::unlockShared() {
    std::lock_guard<std::mutex> l(m_);
    --shared_;
    // Shared and exclusive waiters sleep on one condition variable with different conditions, so
    // all are woken and each tests its own.
    cv_.notify_all();
}

void CallGate::lockExclusive() {
    std::unique_lock<std::mutex> l(m_);
    // Announced before the wait, so that from here on new shared callers queue and shared_ can
    // only fall to 0.
    ++waiting_;
    auto free = [&] { return !exclusive_ && shared_ == 0; };
    if (!kvp::isMainThread()) {
        cv_.wait(l, free);
    } else {
        l.unlock();
        kvp::mainSafeWait([&](kvp::Millis) {
            std::lock_guard<std::mutex> g(m_);
            if (!free()) return false;
            // The place in the queue is given up and the gate taken in one step under m_, so no
            // shared caller sees both waiting_ at 0 and exclusive_ false.
            --waiting_;
            exclusive_ = true;
            return true;
        });
        return;
    }
    --waiting_;
    exclusive_ = true;
}

void CallGate::unlockExclusive() {
    std::lock_guard<std::mutex> l(m_);
    exclusive_ = false;
    cv_.notify_all();
}

namespace {
// Scoped like std::lock_guard, but acquired through lockMainSafe so that a wait on the main thread
// follows the main-thread rule.
struct SessionLock {
    explicit SessionLock(std::mutex& m) : m_(m) { lockMainSafe(m_); }
    ~SessionLock() { m_.unlock(); }
    std::mutex& m_;
};
// Where this stands after a SessionLock in the same scope, it is destroyed first, so the bundle's
// gate opens before the next session operation can begin.
struct ExclusiveLock {
    explicit ExclusiveLock(CallGate& g) : g_(g) { g_.lockExclusive(); }
    ~ExclusiveLock() { g_.unlockExclusive(); }
    CallGate& g_;
};
}  // namespace

// The width counts the terminator: with width 4, "abcdef" is stored as "abc". A null input gives
// an empty text, and a null output or zero width writes nothing.
void copyText(char* out, const char* in, size_t width) {
    if (!out || width == 0) return;
    size_t n = in ? strnlen(in, width - 1) : 0;
    if (n) std::memcpy(out, in, n);
    out[n] = '\0';
}

void* Model::symbol(const char* name) const { return bundle ? bundle->function(name) : nullptr; }

long Camera::fail(long api, long err) {
    std::lock_guard<std::mutex> l(m);
    error = {api, err};
    return -1;
}

// The bundle is queried before the camera's mutex is taken, so errorNumber does not have to wait
// for a bundle while reading the pair.
long Camera::failFromBundle(long api) {
    ErrorPair pair;
    takeBundlePair(*model, h, api, pair);
    std::lock_guard<std::mutex> l(m);
    error = pair;
    return -1;
}

Dispatcher& Dispatcher::get() {
    // Never destroyed: a model bundle's thread may still call back while the process ends.
    static Dispatcher* d = new Dispatcher();
    return *d;
}

// Replaces the one pair shared by all calls without a camera, so only the latest such failure can
// be read. It takes registry_, so the caller must not hold that lock.
long Dispatcher::failNoCamera(long api, long err) {
    std::lock_guard<std::mutex> l(registry_);
    noCamera_ = {api, err};
    return -1;
}

// The handle is only a number looked up in the map and is not dereferenced. The returned
// shared_ptr keeps the Camera alive even if another thread closes it and erases it from the map.
std::shared_ptr<Camera> Dispatcher::find(QSDK_Handle handle) {
    if (!handle) return nullptr;
    std::lock_guard<std::mutex> l(registry_);
    auto it = cameras_.find(reinterpret_cast<uintptr_t>(handle));
    return it == cameras_.end() ? nullptr : it->second;
}

std::string Dispatcher::ownFolder() const {
    // Our executable is <folder>/QAPI.bundle/Contents/MacOS/QAPI.
    Dl_info info{};
    // dladdr names the binary that contains copyText, which is this bundle's own executable and
    // not that of the host application.
    if (!dladdr(reinterpret_cast<void*>(&copyText), &info) || !info.dli_fname) return {};
    std::string path = info.dli_fname;
    // Each round drops one path component: QAPI, MacOS, Contents, then QAPI.bundle, leaving the
    // folder that holds the bundles. A path with fewer than four slashes gives an empty result.
    for (int i = 0; i < 4; ++i) {
        size_t slash = path.rfind('/');
        if (slash == std::string::npos) return {};
        path.erase(slash);
    }
    return path;
}

// Loads and binds only; no SDK_Init runs here. Initialisation succeeds as soon as one bundle is
// usable, and models_ keeps the order of kModels, which later decides the order of the rows.
long Dispatcher::init() {
    SessionLock session(session_);
    if (initialised_) {
        // A second start without an end starts over.
        ErrorPair ignored;
        exitLocked(&ignored);
    }
    const std::string folder = ownFolder();
    if (folder.empty()) return failNoCamera(kApiInit, kErrNotInitialised);
    for (const ModelName& name : kModels) {
        auto bundle = kvp::Bundle::open(folder + "/" + name.prefix + "API.bundle");
        // An absent or unloadable bundle is passed over and does not fail the initialisation.
        if (!bundle || !bundle->load()) continue;
        auto model = std::make_shared<Model>();
        model->name = name;
        model->bundle = bundle;
        model->init = reinterpret_cast<FnInit>(model->symbol("SDK_Init"));
        model->exit = reinterpret_cast<FnExit>(model->symbol("SDK_Exit"));
        model->detect = reinterpret_cast<FnDetect>(model->symbol("SDK_Detect"));
        model->open = reinterpret_cast<FnOpen>(model->symbol("SDK_Open"));
        model->close = reinterpret_cast<FnClose>(model->symbol("SDK_Close"));
        model->getError = reinterpret_cast<FnGetError>(model->symbol("SDK_GetErrorNumber"));
        model->initByQSDK = reinterpret_cast<FnHandOver>(model->symbol("QSDK_InitByQSDK"));
        model->exitByQSDK = reinterpret_cast<FnHandOver>(model->symbol("QSDK_ExitByQSDK"));
        model->deviceAddress = reinterpret_cast<FnDeviceAddress>(model->symbol("QSDK_GetDeviceAddress"));
        model->startDetection = reinterpret_cast<FnStartDetection>(model->symbol("QSDK_SetStartDetection"));
        model->apiInfo = reinterpret_cast<FnApiInfo>(model->symbol("QSDK_APICode2APIInfo"));
        // Before the start: the bundle's start detects too.
        if (auto hook = reinterpret_cast<FnStopDetect>(model->symbol("QSDK_StopDetectByQSDK"))) addStopHook(hook);
        // The address, start-detection and stop hooks are left out of this test because they are
        // optional; the code that uses them has a path for their absence.
        if (!model->init || !model->exit || !model->detect || !model->open || !model->close || !model->getError ||
            !model->initByQSDK || !model->exitByQSDK || !model->apiInfo)
            continue;
        models_.push_back(model);
    }
    if (models_.empty()) {
        stopDetect(false);
        return failNoCamera(kApiInit, kErrNotInitialised);
    }
    initialised_ = true;
    return 0;
}

// Takes stop_ and not session_, since a running detection holds the session for its whole length
// and could not be interrupted otherwise.
void Dispatcher::stopDetect(bool stop) {
    std::lock_guard<std::mutex> l(stop_);
    if (stopped_ == stop) return;
    stopped_ = stop;
    // The hooks run under stop_, so a stop and its lifting reach every bundle in the order they
    // were made. A hook must not call back into stopDetect or detectStopped on the same thread.
    for (FnStopDetect hook : stopHooks_) hook(stop ? 1 : 0);
}

void Dispatcher::addStopHook(FnStopDetect hook) {
    std::lock_guard<std::mutex> l(stop_);
    if (std::find(stopHooks_.begin(), stopHooks_.end(), hook) == stopHooks_.end()) stopHooks_.push_back(hook);
    // A stop set before this bundle was loaded has already passed through the hook list, so it is
    // delivered here.
    if (stopped_) hook(1);
}

bool Dispatcher::detectStopped() {
    std::lock_guard<std::mutex> l(stop_);
    return stopped_;
}

namespace {
// Pass 0 is USB and pass 1 the network. With both network flags set, one record asks for broadcast
// and for the target together.
SDK_DETECT_OPTIONS passOptions(int pass, long netFlags, const std::string& target) {
    SDK_DETECT_OPTIONS options{};
    if (pass == 0) {
        options.TransportSelection = kvsdk::layout::kTransportUSB;
    } else {
        options.TransportSelection = kvsdk::layout::kTransportIP;
        if (netFlags & QSDK_IF_NETWORK_DISCOVERY) options.WifiEnum.Flags |= KPL_WIFI_ENUM_BROADCAST;
        if (netFlags & QSDK_IF_NETWORK_ADDRESS) {
            options.WifiEnum.Flags |= KPL_WIFI_ENUM_SEARCH_TARGETS;
            // Only the pointer is stored, so the target string must stay alive and unchanged for
            // as long as the options are in use.
            options.WifiEnum.pTargets = target.c_str();
        }
    }
    return options;
}
}  // namespace

// Leaves -1 in *count whenever the rows of the wanted pass are not known, which tells detectPass
// to run the pass itself.
long Dispatcher::start(Model& model, int pass, long netFlags, const std::string& target, long* count) {
    *count = -1;
    ExclusiveLock lock(model.calls);
    if (model.started) return 0;
    // This local is handed to the bundle by address and read only after init has returned, because
    // the aimed detection runs inside init. The options record must live as long.
    long rows = -1;
    const SDK_DETECT_OPTIONS options = passOptions(pass, netFlags, target);
    const bool aimed = model.startDetection && model.startDetection(&options, &rows) == 0;
    // The bundle's version command reads its own bundle from this reference.
    if (model.init(model.bundle.get()) != 0) {
        ErrorPair pair;
        takeBundlePair(model, nullptr, kApiInit, pair);
        failNoCamera(pair.api, pair.error);
        return -1;
    }
    model.started = true;
    // The shared pointer is found by address and appended, so started_ records the start order
    // that exitLocked walks backwards.
    for (auto& m : models_)
        if (m.get() == &model) started_.push_back(m);
    // The start's detection replaced the list of the library it asked (USB when not aimed);
    // when its rows are not known, that list is nobody's pass.
    const int asked = aimed ? pass : 0;
    model.pass = -1;
    lister_[asked] = nullptr;
    // When an aimed start on pass 1 reports 2 rows, the bundle owns network list 1, *count becomes
    // 2 and no second enumeration is needed. A report of 0 rows is a known result too.
    if (aimed && rows >= 0) {
        model.pass = pass;
        model.passFlags = netFlags;
        model.passTarget = target;
        lister_[pass] = &model;
        *count = rows;
    }
    return 0;
}

long Dispatcher::exit() {
    SessionLock session(session_);
    if (!initialised_) return failNoCamera(kApiExit, kErrNotInitialised);
    ErrorPair failure;
    const bool ok = exitLocked(&failure);
    // Lifted even when a bundle failed to end, so a stop does not carry over into the next
    // initialisation.
    stopDetect(false);
    return ok ? 0 : failNoCamera(failure.api, failure.error);
}

// Expects session_ to be held. It carries on after each failure so that every camera and bundle
// gets its turn, and hands back the pair of the last bundle whose exit failed, or kErrInternal
// when only a camera failed to close.
bool Dispatcher::exitLocked(ErrorPair* failure) {
    bool ok = true;
    std::vector<std::shared_ptr<Camera>> open;
    {
        std::lock_guard<std::mutex> l(registry_);
        // The cameras are copied out first because closeCamera takes registry_ itself and erases
        // from this map, which would break the iteration.
        for (auto& [id, camera] : cameras_) open.push_back(camera);
    }
    for (auto& camera : open)
        if (closeCamera(camera) != 0) ok = false;
    *failure = {kApiExit, kErrInternal};
    // Last started first: a transport library is ended by the bundle that started it.
    for (auto it = started_.rbegin(); it != started_.rend(); ++it) {
        auto& model = *it;
        ExclusiveLock lock(model->calls);
        if (!model->started) continue;
        if (model->exit() != 0) {
            ok = false;
            takeBundlePair(*model, nullptr, kApiExit, *failure);
        }
        // The bundle stays loaded: a later start uses it again.
        model->started = false;
        model->pass = -1;
    }
    // The state is cleared after a failed end as well, so the next init binds fresh Model objects.
    // Pointers in lister_ would dangle otherwise.
    models_.clear();
    started_.clear();
    rows_.clear();
    lister_[0] = lister_[1] = nullptr;
    initialised_ = false;
    return ok;
}

long Dispatcher::detectPass(Model& model, int pass, long netFlags, const std::string& target, long* count) {
    *count = 0;
    // A stopped detection asks no bundle, nor starts one (its start detects too), and finds
    // nothing.
    if (detectStopped()) return 0;
    if (!model.started) {
        long rows = -1;
        // start takes the bundle's gate itself, so it has to run before the ExclusiveLock below;
        // the gate cannot be taken twice by one thread.
        if (start(model, pass, netFlags, target, &rows) != 0) return -1;
        // The detection made by the start was this very pass, so its rows are used and the
        // transport is not enumerated again.
        if (rows >= 0) {
            *count = rows;
            return 0;
        }
    }
    SDK_DETECT_OPTIONS options = passOptions(pass, netFlags, target);
    ExclusiveLock lock(model.calls);
    if (!model.started) return -1;
    long n = 0;
    long r = model.detect(&options, &n);
    // Whatever the result, the bundle's list now belongs to this pass, and the library's list
    // to this bundle.
    model.pass = pass;
    model.passFlags = netFlags;
    model.passTarget = target;
    lister_[pass] = &model;
    if (r != 0) {
        ErrorPair pair;
        takeBundlePair(model, nullptr, kApiDetect, pair);
        failNoCamera(pair.api, pair.error);
        return -1;
    }
    *count = n < 0 ? 0 : n;
    return 0;
}

// Builds rows_ afresh over all wanted bundles. A stop in the middle keeps the rows found so far
// and still counts as success.
long Dispatcher::detect(long flags, const char* address, const char* model, long* count) {
    if (!count) return failNoCamera(kApiDetect, kErrBadArgument);
    *count = 0;
    SessionLock session(session_);
    if (!initialised_) return failNoCamera(kApiDetect, kErrNotInitialised);
    const long netFlags = flags & (QSDK_IF_NETWORK_DISCOVERY | QSDK_IF_NETWORK_ADDRESS);
    std::string target;
    if (flags & QSDK_IF_NETWORK_ADDRESS) {
        // A null address fails here too, so the assignment to target below has a valid text.
        if (!isIPv4(address)) return failNoCamera(kApiDetect, kErrBadArgument);
        target = address;
    }
    std::string wanted;
    if (model) {
        // Only ever compared with our own list, never used as a name to load.
        wanted.assign(model, strnlen(model, kTextSize - 1));
    }
    // From here the indexes given out by the previous detection no longer apply, even if this one
    // fails.
    rows_.clear();
    bool anyFailed = false;
    // One address holds one camera: once a bundle found it there, the others need not look.
    const bool addressOnly = netFlags == QSDK_IF_NETWORK_ADDRESS;
    bool addressFound = false;
    for (auto& m : models_) {
        if (model && wanted != m->name.product) continue;
        if (detectStopped()) break;
        for (int pass = 0; pass < 2; ++pass) {
            if (pass == 0 && !(flags & QSDK_IF_USB)) continue;
            // The early end applies only to a search at an address alone; with discovery also
            // asked for, every bundle takes its network pass.
            if (pass == 1 && (!netFlags || (addressOnly && addressFound))) continue;
            long n = 0;
            if (detectPass(*m, pass, netFlags, target, &n) != 0) {
                anyFailed = true;
                continue;
            }
            for (long i = 0; i < n; ++i) {
                if (pass == 1 && addressOnly && !foundAt(*m, i, target)) continue;
                // A row keeps its index within its own bundle's list, while callers count
                // positions in rows_. After two rows from a first bundle, the first row of the
                // second is ENUM:2 but is stored with index 0.
                rows_.push_back({m, pass, netFlags, target, i});
                if (pass == 1) addressFound = true;
            }
        }
    }
    *count = static_cast<long>(rows_.size());
    // A failing bundle fails the detection only when nothing was found elsewhere.
    if (anyFailed && rows_.empty()) return -1;
    return 0;
}

bool Dispatcher::foundAt(Model& model, long index, const std::string& address) {
    // The transport lists the cameras it has open too, wherever they are, and without an
    // address of their own: a row of a pass at an address is that address's camera only when
    // the bundle found it there.
    if (!model.deviceAddress) return true;
    char found[kTextSize] = {};
    ExclusiveLock lock(model.calls);
    // A row whose address the bundle cannot give is not taken as a match.
    if (model.deviceAddress(index, found) != 0) return false;
    found[kTextSize - 1] = '\0';
    return address == found;
}

// The caller must not hold the bundle's gate, since a renewed detection takes it.
bool Dispatcher::ensurePass(const Row& row) {
    Model& model = *row.model;
    // Both halves are needed: the bundle's own fields tell which pass it ran last, and lister_
    // tells whether another bundle has enumerated the same transport since.
    if (model.pass == row.pass && model.passFlags == row.passFlags && model.passTarget == row.target &&
        lister_[row.pass] == &model)
        return true;
    // Another pass, or another bundle's enumeration of the same library, replaced the list
    // since: ask the bundle again for this one.
    long n = 0;
    if (detectPass(model, row.pass, row.passFlags, row.target, &n) != 0) return false;
    // The new list may be shorter: index 2 needs at least 3 rows. While detection is stopped n is
    // 0, so a row that needs renewing fails here.
    return row.index < n;
}

long Dispatcher::openRow(const Row& row, QSDK_Handle* handle, long api) {
    Model& model = *row.model;
    if (!ensurePass(row)) return failNoCamera(api, kErrBadArgument);
    auto camera = std::make_shared<Camera>();
    {
        std::lock_guard<std::mutex> l(registry_);
        camera->id = nextId_;
        // The number is spent even if the opening fails later, so ids run 0x51A0000, 0x51A0010 and
        // so on without a repeat.
        nextId_ += 0x10;
    }
    char** h = nullptr;
    {
        ExclusiveLock lock(model.calls);
        if (!model.started) return failNoCamera(api, kErrNotInitialised);
        // The id goes along as the callback's user value. A success that leaves h null is treated
        // as a failure.
        if (model.open(row.index, &h, &onModelEvent, static_cast<unsigned long>(camera->id)) != 0 || !h) {
            ErrorPair pair;
            takeBundlePair(model, nullptr, api, pair);
            return failNoCamera(pair.api, pair.error);
        }
        if (model.initByQSDK(h, nullptr) != 0) {
            // Without the hand-over the camera is of no use to the dispatcher, and no handle is
            // given out through which it could be closed later.
            model.close(h);
            return failNoCamera(api, kErrInternal);
        }
        // The address asked for is the fallback; it is empty for USB and plain discovery, and is
        // replaced when the bundle reports a non-empty address for a network row.
        camera->address = row.target;
        char found[kTextSize] = {};
        if (row.pass == 1 && model.deviceAddress && model.deviceAddress(row.index, found) == 0) {
            found[kTextSize - 1] = '\0';
            if (found[0]) camera->address = found;
        }
    }
    camera->model = row.model;
    camera->h = h;
    camera->network = row.pass == 1;
    {
        std::lock_guard<std::mutex> l(registry_);
        // The camera enters the map last, with all fields set, because call may find it from
        // another thread without the session lock.
        cameras_[camera->id] = camera;
    }
    *handle = reinterpret_cast<QSDK_Handle>(camera->id);
    return 0;
}

long Dispatcher::open(const char* name, QSDK_Handle* handle, long* cameraMode, long api) {
    if (!handle || !name) return failNoCamera(api, kErrBadArgument);
    *handle = nullptr;
    SessionLock session(session_);
    if (!initialised_) return failNoCamera(api, kErrNotInitialised);
    // A name with no terminator within kTextSize bytes is refused, so nothing beyond that is read.
    const size_t len = strnlen(name, kTextSize);
    if (len >= kTextSize) return failNoCamera(api, kErrBadArgument);
    Row row;
    // Requiring more than five characters means that at least one follows the prefix.
    if (len > 5 && std::strncmp(name, "ENUM:", 5) == 0) {
        long index = 0;
        if (!parseIndex(name + 5, &index)) return failNoCamera(api, kErrBadArgument);
        if (index >= static_cast<long>(rows_.size())) return failNoCamera(api, kErrBadArgument);
        row = rows_[static_cast<size_t>(index)];
    } else if (len > 5 && std::strncmp(name, "IPV4:", 5) == 0) {
        const std::string address(name + 5, len - 5);
        if (!isIPv4(address.c_str())) return failNoCamera(api, kErrBadArgument);
        const Row* found = nullptr;
        for (const Row& r : rows_)
            if (r.pass == 1 && r.target == address) {
                found = &r;
                break;
            }
        if (!found) {
            // Not found by the last detection: look there now.
            rows_.clear();
            for (auto& m : models_) {
                long n = 0;
                // A failing bundle does not end the search; the next one may still find the
                // camera.
                if (detectPass(*m, 1, QSDK_IF_NETWORK_ADDRESS, address, &n) != 0) continue;
                for (long i = 0; i < n; ++i)
                    if (foundAt(*m, i, address)) rows_.push_back({m, 1, QSDK_IF_NETWORK_ADDRESS, address, i});
                if (!rows_.empty()) break;
            }
            if (rows_.empty()) return failNoCamera(api, kErrBadArgument);
            found = &rows_.front();
        }
        row = *found;
    } else {
        return failNoCamera(api, kErrBadArgument);
    }
    long r = openRow(row, handle, api);
    // The mode is optional and is written only on success.
    if (r == 0 && cameraMode) *cameraMode = QSDK_CAMERAMODE_TETHER;
    return r;
}

// Expects session_ to be held. Returns the result of the bundle's close alone; the camera is gone
// for the dispatcher either way.
long Dispatcher::closeCamera(const std::shared_ptr<Camera>& camera) {
    {
        std::lock_guard<std::mutex> l(registry_);
        // Erased before the wait, so new calls no longer find the handle. Calls that found it
        // earlier but got no gate yet see closed once they enter.
        cameras_.erase(camera->id);
    }
    Model& model = *camera->model;
    // Waits for the calls running on the bundle; later ones see the camera closed.
    ExclusiveLock lock(model.calls);
    if (camera->closed) return 0;
    camera->closed = true;
    // A bundle that is not running gets no calls for the handle.
    if (!model.started) return 0;
    long r = model.close(camera->h);
    if (r != 0) {
        ErrorPair pair;
        // The pair is read right after the failed close, before the next call into the bundle
        // could change it.
        takeBundlePair(model, camera->h, kApiClose, pair);
        failNoCamera(pair.api, pair.error);
    }
    // After the close the first row with this handle is the one the hand-over added.
    model.exitByQSDK(camera->h, nullptr);
    return r != 0 ? -1 : 0;
}

long Dispatcher::close(QSDK_Handle handle) {
    SessionLock session(session_);
    // Looked up under the session lock, so of two closes of one handle the second finds nothing
    // and reports an invalid handle.
    std::shared_ptr<Camera> camera = find(handle);
    if (!camera) return failNoCamera(kApiClose, kErrInvalidHandle);
    return closeCamera(camera);
}

long Dispatcher::serialNo(long index, char* serial, char* model) {
    if (!serial || !model) return failNoCamera(kApiSerialNo, kErrBadArgument);
    // Both texts are emptied before the first test that can fail, so after any later failure the
    // serial is an empty text.
    serial[0] = '\0';
    model[0] = '\0';
    SessionLock session(session_);
    if (!initialised_) return failNoCamera(kApiSerialNo, kErrNotInitialised);
    if (index < 0 || index >= static_cast<long>(rows_.size())) return failNoCamera(kApiSerialNo, kErrBadArgument);
    const Row& row = rows_[static_cast<size_t>(index)];
    // Filled before the export is looked up, so the caller learns the product name even where
    // serial numbers are not supported.
    copyText(model, row.model->name.product, kTextSize);
    auto fn = reinterpret_cast<long (*)(long, char*)>(row.model->symbol("SDK_GetSerialNo"));
    if (!fn) return failNoCamera(kApiSerialNo, kErrNotSupported);
    // Must come before the gate is taken below, as it may detect again. The serial export takes a
    // bare index, which counts in the list the bundle holds at that moment.
    if (!ensurePass(row)) return failNoCamera(kApiSerialNo, kErrBadArgument);
    // The extra zero byte keeps the text terminated even if the export fills all kTextSize bytes.
    char text[kTextSize + 1] = {};
    ExclusiveLock lock(row.model->calls);
    if (fn(row.index, text) != 0) {
        ErrorPair pair;
        takeBundlePair(*row.model, nullptr, kApiSerialNo, pair);
        return failNoCamera(pair.api, pair.error);
    }
    copyText(serial, text, kTextSize);
    return 0;
}

// Reading a pair does not clear it. An unknown or closed handle yields the pair of calls without a
// camera, which is where its own invalid-handle failure was recorded.
long Dispatcher::errorNumber(QSDK_Handle handle, long* api, long* error) {
    if (!api || !error) return -1;
    ErrorPair pair;
    if (std::shared_ptr<Camera> camera = find(handle)) {
        std::lock_guard<std::mutex> l(camera->m);
        pair = camera->error;
    } else {
        std::lock_guard<std::mutex> l(registry_);
        pair = noCamera_;
    }
    *api = pair.api;
    *error = pair.error;
    return 0;
}

// Needs neither init nor the session lock. If the bundle cannot be opened the call still succeeds,
// with the name and an empty version.
long Dispatcher::versionString(char* text) {
    if (!text) return failNoCamera(0x1034, kErrBadArgument);
    std::string version;
    std::string folder = ownFolder();
    if (!folder.empty()) {
        if (auto self = kvp::Bundle::open(folder + "/QAPI.bundle")) version = self->version();
    }
    copyText(text, ("QAPI " + version).c_str(), kVersionTextSize);
    return 0;
}

}  // namespace qapi
