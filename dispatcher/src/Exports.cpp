// The 75 entry points of the dispatcher. Each routes to one export of the camera's model
// bundle by name; nothing thrown leaves an entry point.
#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <utility>
#include <vector>

#include "Dispatcher.h"
#include "Routes.h"
#include "kpl/kpl.h"

using namespace qapi;

namespace {

Dispatcher& D() { return Dispatcher::get(); }

// Any exception, a failed allocation for a value list included, becomes a plain -1 here. Nothing
// is recorded on this path, unlike failures that go through fail or failFromBundle.
template <class F>
long guard(F&& f) {
    try {
        return f();
    } catch (...) {
        return -1;
    }
}

// API code of a call that has none in the model bundles: its position in the binding order.
constexpr long own(int position) { return kOwnApiBase + position; }

// Calls the named export with the camera's handle and the arguments as they are.
template <class... A>
long routeTo(QSDK_Handle h, long api, const char* name, A... args) {
    // The function type is built from the deduced types of the arguments, and nothing compares it
    // with the real export. Each caller must therefore pass exactly the types the export takes: a
    // plain int where it expects a long would make a different signature. That is why some callers
    // cast their arguments to long or to a typed null pointer.
    return D().call(h, api, [&](Camera& c) -> long {
        auto fn = reinterpret_cast<long (*)(char**, A...)>(c.model->symbol(name));
        if (!fn) return c.fail(api, kErrNotSupported);
        // The export's own nonzero result is not handed on. failFromBundle records the failure
        // under this api code and supplies the return value.
        return fn(c.h, args...) == 0 ? 0 : c.failFromBundle(api);
    });
}

// A text output of the settled width, written by the bundle into our buffer first.
long routeText(QSDK_Handle h, long api, const char* name, char* text) {
    return D().call(h, api, [&](Camera& c) -> long {
        // The pointer is checked before the export is looked up, so a null text is a bad argument
        // even on a model that has no such export.
        if (!text) return c.fail(api, kErrBadArgument);
        auto fn = reinterpret_cast<long (*)(char**, char*)>(c.model->symbol(name));
        if (!fn) return c.fail(api, kErrNotSupported);
        // One byte longer than the settled width and zeroed, so a text that fills all kTextSize
        // characters is still terminated when it is copied. The caller's buffer is written only
        // after the export has succeeded.
        char scratch[kTextSize + 1] = {};
        if (fn(c.h, scratch) != 0) return c.failFromBundle(api);
        copyText(text, scratch, kTextSize);
        return 0;
    });
}

// Takes the array by reference so that its size is deduced; a pointer would not compile. The last
// byte is overwritten whatever it holds, so a char[4] filled with ABCD reads as ABC afterwards.
template <size_t N>
void terminate(char (&field)[N]) {
    field[N - 1] = '\0';
}

// Shared by QSDK_GetDeviceInfo and QSDK_GetDeviceInfoEx. The bundle fills a local record, some
// fields are then replaced by what the dispatcher knows, and the caller's structure is written in
// one copy at the end. A failure on the way leaves that structure as it was.
long deviceInfo(QSDK_Handle h, QSDK_DeviceInformation* info, long api) {
    return D().call(h, api, [&](Camera& c) -> long {
        if (!info) return c.fail(api, kErrBadArgument);
        auto fn = reinterpret_cast<long (*)(char**, QSDK_DeviceInformation*)>(c.model->symbol(exportOf("QSDK_GetDeviceInfo")));
        if (!fn) return c.fail(api, kErrNotSupported);
        // Zeroed first, so a field the bundle does not write reaches the caller as zeros and not
        // as stack contents.
        QSDK_DeviceInformation record{};
        if (fn(c.h, &record) != 0) return c.failFromBundle(api);
        terminate(record.manufacturer);
        terminate(record.vendor);
        // The product name the session and the application compare, for the bundle's model.
        copyText(record.product, c.model->name.product, sizeof record.product);
        terminate(record.deviceVersion);
        terminate(record.serialNumber);
        terminate(record.deviceName);
        record.reserved = 0;
        std::memset(record.address, 0, sizeof record.address);
        // For a camera that is not on the network the field stays all zeros, which reads as an
        // empty text.
        if (c.network) copyText(record.address, c.address.c_str(), sizeof record.address);
        // Cleared as a whole before the short text goes in, so that nothing the bundle wrote is
        // left behind it.
        std::memset(record.standardVersion, 0, sizeof record.standardVersion);
        copyText(record.standardVersion, c.network ? "IP" : "USB", sizeof record.standardVersion);
        std::memcpy(info, &record, sizeof record);
        return 0;
    });
}

// ---------------------------------------------------------------- release codes

enum class Shape { None, Af, Count, CountAf, Value, NoCall };

// The release status bits the dispatcher keeps itself (Dispatcher.h).
constexpr long kStatusReleasing = 0x100, kStatusBulb = 0x400, kStatusAELock = 0x4000, kStatusAFLock = 0x8000;

// One row ties a release code to the export that carries it out, the way that export must be
// called, and the change to the camera's status bits after a success. The members with defaults
// stand last so that simple rows can leave them out.
struct ReleaseRoute {
    long code;
    // The export called; for NoCall the one whose run the code ends, which the bundle must have.
    const char* name;
    // Must match the export's real parameters, since release() casts the symbol by it. Af and
    // Count both mean a single long output; they differ in where it goes, Af to the second value
    // and Count to the capture result.
    Shape shape;
    // The code a failure is recorded under. Rows that call the same export share it, as 12 and 15
    // do with 0x3006.
    long api;
    long value = 0;     // the argument of a Value export
    // Applied after the clears, so a bit named in both would end up set.
    long sets = 0;      // status bits a success sets
    long clears = 0;    // and clears
    bool holdsFocus = false;  // a half press kept only when it reported focus
};
// Each code may stand here once, because the lookup takes the first match. The order of the rows
// is also the order in which QSDK_CapRelease lists the codes. The rows for 0x9000 and 2 change no
// status bits, as the AE lock is read from the camera when the status is asked for.
constexpr ReleaseRoute kReleaseRoutes[] = {
    {0x104, "SDK_Shoot", Shape::CountAf, 0x3001, 0, 0, kStatusAFLock},
    {0x200, "SDK_ShootS1", Shape::Af, 0x3002},
    {0x304, "SDK_ShootS2toS0", Shape::Count, 0x3004, 0, 0, kStatusAFLock},
    {4, "SDK_CancelS1", Shape::None, 0x3003, 0, 0, kStatusAFLock},
    {0x500, "SDK_StartBulb", Shape::Af, 0x3005, 0, kStatusBulb},
    {12, "SDK_StopBulb", Shape::Count, 0x3006, 0, 0, kStatusBulb | kStatusAFLock},
    {15, "SDK_StopBulb", Shape::Count, 0x3006, 0, 0, kStatusBulb | kStatusAFLock},
    {0x9100, "SDK_ShootS1", Shape::Af, 0x3002, 0, kStatusAFLock, 0, true},
    {1, "SDK_CancelS1", Shape::None, 0x3003, 0, 0, kStatusAFLock},
    {0x9000, "SDK_SetAELock", Shape::Value, 0x2044, 1},
    {2, "SDK_SetAELock", Shape::Value, 0x2044, 0},
    {0x9300, "SDK_1PushAF", Shape::Af, 0x3008},
    {0xA000, "SDK_1PushAF", Shape::Af, 0x3008},
    {0x20, "SDK_1PushAF", Shape::NoCall, 0x3008},
    {0x10, "SDK_1PushAF", Shape::NoCall, 0x3008},
    // The custom white-balance measurement: its result comes back as the second value.
    {0x8000, "SDK_SetAutoWhiteBalance", Shape::Af, 0x2303},
};

// The AF status of a half press that found focus.
constexpr long kInFocus = 1;

// The result points into the constant table, so it stays valid and needs no release. An unknown
// code gives null, which release() reports as a bad argument.
const ReleaseRoute* releaseRoute(long code) {
    for (const ReleaseRoute& r : kReleaseRoutes)
        if (r.code == code) return &r;
    return nullptr;
}

// Counts a release of the camera as running for the status's 0x100.
struct Running {
    // A counter and not a flag, so that overlapping releases would not end each other's status.
    // The destructor lowers it on every way out of the scope, an exception from the call included.
    explicit Running(Camera& c) : c_(c) { ++c_.releasing; }
    ~Running() { --c_.releasing; }
    Camera& c_;
};

// Finds the row for the code, calls its export in the row's shape, then updates the status bits
// and hands out the capture count and the AF status. Either output pointer may be null.
long release(QSDK_Handle h, long code, long* captureResult, long* second) {
    const ReleaseRoute* route = releaseRoute(code);
    // An unknown code has no row and so no bundle api code; its failure is recorded under the
    // entry point's own code instead.
    const long api = route ? route->api : own(19);
    return D().call(h, api, [&](Camera& c) -> long {
        // Both outputs are zeroed before the first check, so a refused code does not leave old
        // values that look like a capture.
        if (captureResult) *captureResult = 0;
        if (second) *second = 0;
        if (!route) return c.fail(api, kErrBadArgument);
        // Looked up for NoCall rows as well: such a code fails as not supported on a model whose
        // bundle lacks the export it belongs to.
        void* fn = c.model->symbol(route->name);
        if (!fn) return c.fail(api, kErrNotSupported);
        // Created after the checks, so a refused release never shows as running. It lives to the
        // end of this body and so also covers the cancel that may follow a half press.
        Running running(c);
        long count = 0, af = 0, r = -1;
        // Each case casts the symbol to the signature its shape stands for. An output the export
        // does not have stays 0, so a Count row always gives 0 as the second value and an Af row 0
        // as the capture result.
        switch (route->shape) {
        case Shape::None: r = reinterpret_cast<long (*)(char**)>(fn)(c.h); break;
        case Shape::Af: r = reinterpret_cast<long (*)(char**, long*)>(fn)(c.h, &af); break;
        case Shape::Count: r = reinterpret_cast<long (*)(char**, long*)>(fn)(c.h, &count); break;
        case Shape::CountAf: r = reinterpret_cast<long (*)(char**, long*, long*)>(fn)(c.h, &count, &af); break;
        case Shape::Value: r = reinterpret_cast<long (*)(char**, long)>(fn)(c.h, route->value); break;
        // Succeeds without calling the bundle. The rows that use it, 0x20 and 0x10, name no bits
        // to set or clear, so the status stays as it was too.
        case Shape::NoCall: r = 0; break;
        }
        // A release that failed after its capture started says so: the caller must not
        // release again for it.
        if (captureResult) *captureResult = count;
        // Returns before the status bits are touched: a bulb stop that failed leaves the bulb bit
        // on. The second value also keeps its 0.
        if (r != 0) return c.failFromBundle(api);
        long sets = route->sets, clears = route->clears;
        // Concerns code 0x9100 alone. With an AF status of 1 the row's AF lock bit is set; with
        // any other value the half press is cancelled, the bit is cleared and the call still
        // returns 0. The caller sees the difference in the second value.
        if (route->holdsFocus && af != kInFocus) {
            // No focus: the press is not held as a lock. The camera answered the release, so
            // it succeeded; a failed let-go changes nothing more.
            if (auto cancel = reinterpret_cast<long (*)(char**)>(c.model->symbol("SDK_CancelS1"))) cancel(c.h);
            // The bit is actively cleared and not just left unset, because an earlier 0x9100 that
            // found focus may have turned it on.
            sets = 0;
            clears = kStatusAFLock;
        }
        {
            // Guards only the change of the bits. It is not held during the bundle's call, so a
            // long exposure does not keep this mutex.
            std::lock_guard<std::mutex> l(c.m);
            // Clears first, then sets, and leaves other bits alone. Code 12 on a status of 0x8400
            // clears 0x400 and 0x8000 and leaves 0; code 0x500 on 0x8000 gives 0x8400.
            c.releaseBits = (c.releaseBits & ~clears) | sets;
        }
        if (captureResult) *captureResult = count;
        if (second) *second = af;
        return 0;
    });
}

// Puts the status together from three sources: the bits release() keeps, the count of running
// releases, and the AE lock asked of the camera. The first two need no call to the camera.
long releaseStatus(QSDK_Handle h, long* status) {
    const long api = own(21);
    return D().call(h, api, [&](Camera& c) -> long {
        if (!status) return c.fail(api, kErrBadArgument);
        long bits = 0;
        {
            // Copied under the same mutex release() writes it with, and let go before the camera
            // is asked below.
            std::lock_guard<std::mutex> l(c.m);
            bits = c.releaseBits;
        }
        // The running state is derived from the counter at this moment and never stored in
        // releaseBits, so it cannot stay on after a release has ended.
        if (c.releasing.load() > 0) bits |= kStatusReleasing;
        // The AE lock is the camera's own state; an unreadable one reads as not locked.
        if (auto get = reinterpret_cast<long (*)(char**, long*)>(c.model->symbol(exportOf("QSDK_GetReleaseStatus")))) {
            long locked = 0;
            // A bundle without the export or a failed read only leaves the bit off; the status
            // call as a whole still succeeds.
            if (get(c.h, &locked) == 0 && locked != 0) bits |= kStatusAELock;
        }
        *status = bits;
        return 0;
    });
}

// An allowed-value list handed out in two calls: without a list the count, with one at most
// *count values and the count written.
long deliver(const long* values, long n, long* count, long* list) {
    // count must not be null; the callers check it before they come here. A null list asks for the
    // size alone, and what *count held on entry is then ignored.
    if (!list) {
        *count = n;
        return 0;
    }
    // A negative room counts as none, so nothing is written. With 5 values and a room of 3 the
    // first 3 are copied and *count stays 3; with a room of 10 all 5 are copied and *count becomes
    // 5. A list cut short is not an error.
    long room = *count < 0 ? 0 : *count;
    long written = n < room ? n : room;
    for (long i = 0; i < written; ++i) list[i] = values[i];
    *count = written;
    return 0;
}

// Lists the codes this model can carry out, judged only by whether its bundle has each row's
// export. The camera itself is not asked, so the answer does not depend on its present state.
long capRelease(QSDK_Handle h, long* count, long* list) {
    const long api = own(17);
    return D().call(h, api, [&](Camera& c) -> long {
        if (!count) return c.fail(api, kErrBadArgument);
        // Sized by the table, and each row adds at most one code, so the list cannot overrun it
        // when rows are added.
        long codes[std::size(kReleaseRoutes)];
        long n = 0;
        for (const ReleaseRoute& r : kReleaseRoutes)
            if (c.model->symbol(r.name)) codes[n++] = r.code;
        return deliver(codes, n, count, list);
    });
}

// ---------------------------------------------------------------- allowed values by property

// The model bundle's own limit of one integer allowed-value list.
constexpr long kMaxAllowed = 760;

// Every list read by property goes through this one export (their rows in Routes.h).
constexpr const char* kGenericCaps = exportOf("QSDK_CapAEMode");

// A camera value as the entry point's Get export gives it; false to leave it out.
using ToApi = bool (*)(long camera, long* api);

// For properties whose camera value is already the one the Get export returns. It never leaves a
// value out.
bool sameValue(long v, long* out) {
    *out = v;
    return true;
}
// UINT32 read back widened with sign, as SDK_GetShutterSpeed does.
bool shutterSpeed(long v, long* out) {
    *out = static_cast<int32_t>(static_cast<uint32_t>(v));
    return true;
}
// Hundredths of a stop to thirds, as SDK_GetExposureBias converts.
bool exposureBias(long v, long* out) {
    // The value may arrive as an unsigned 16-bit number, and the cast brings the sign back: 65503
    // becomes -33, which ends as -1 third.
    const long value = static_cast<int16_t>(v);
    const long c = value < 0 ? -value : value;
    // The remainder is taken from the magnitude, so negative and positive values meet the same
    // test below.
    const long rest = c % 100;
    // Only whole stops and the rounded thirds 33 and 67 have a place in thirds, up to 30 stops
    // either way. 50 and 3033 are left out, while 3000 passes and becomes 90.
    if ((rest != 0 && rest != 33 && rest != 67) || c >= 3100 || (c >= 3000 && rest != 0)) return false;
    // Integer division turns the remainders 33 and 67 into 1 and 2. So 133 gives 3 + 1 = 4, 167
    // gives 3 + 2 = 5, and -67 gives -2.
    const long thirds = (c / 100) * 3 + rest / 33;
    *out = value < 0 ? -thirds : thirds;
    return true;
}

// What is needed to list one property: its code, its data type, and the conversion that puts its
// values in the coding of the matching Get entry point.
struct PropertyCaps {
    uint16_t code;
    long dataType;
    ToApi toApi;
};

// Reads the allowed values of a camera property with the generic SDK_GetPropertyCaps; a range
// comes back as its ends and step, and is listed step by step.
long readPropertyCaps(Camera& c, long api, const PropertyCaps& p, std::vector<long>& out) {
    // Returns 0 with the converted values appended to out. On any other result the failure is
    // already recorded under api, so callers just return -1.
    auto fn = reinterpret_cast<long (*)(char**, long, long*, long*, long*, void*)>(c.model->symbol(kGenericCaps));
    if (!fn) return c.fail(api, kErrNotSupported);
    std::vector<long> values(kMaxAllowed, 0);
    // These are passed by address and may come back changed, hence the copy of the row's data
    // type. n goes in as the capacity of the buffer and comes back as the number of values, or as
    // the step when the form is a range.
    long dataType = p.dataType, form = 0, n = kMaxAllowed;
    if (fn(c.h, p.code, &dataType, &form, &n, values.data()) != 0) return c.failFromBundle(api);
    // Values the conversion refuses are dropped silently, so the list can be shorter than the one
    // the camera gave.
    auto add = [&](long camera) {
        long value = 0;
        if (p.toApi(camera, &value)) out.push_back(value);
    };
    if (form == KPL_PTP_PROP_FORM_RANGE) {
        // In this form only the first two entries of the buffer are meaningful, and n is the step
        // and not a count.
        const long low = values[0], high = values[1], step = n;
        // A step of 0 or less would keep the loop below from ending.
        if (step <= 0 || high < low) return c.fail(api, kErrInternal);
        // The range has (high - low) / step + 1 entries, so the limit is the same as for a plain
        // list. 0 to 7590 by 10 makes 760 entries and passes; 0 to 7600 makes 761 and is refused.
        if ((high - low) / step >= kMaxAllowed) return c.fail(api, kErrInternal);
        // The upper end is listed only if the steps land on it: 0 to 10 by 4 gives 0, 4 and 8.
        for (long v = low; v <= high; v += step) add(v);
    } else {
        // The count comes from the bundle and indexes our buffer below, so one outside it is
        // refused and not cut down.
        if (n < 0 || n > kMaxAllowed) return c.fail(api, kErrInternal);
        for (long i = 0; i < n; ++i) add(values[static_cast<size_t>(i)]);
    }
    return 0;
}

// Reads the list afresh on each call. The size call and the list call of one caller are thus two
// separate reads, and the second may find a different number of values; deliver() keeps to the
// room given with it.
long capProperty(QSDK_Handle h, long api, const PropertyCaps& p, long* count, long* list) {
    return D().call(h, api, [&](Camera& c) -> long {
        if (!count) return c.fail(api, kErrBadArgument);
        std::vector<long> values;
        // readPropertyCaps has recorded the reason. Another fail here would replace it.
        if (readPropertyCaps(c, api, p, values) != 0) return -1;
        return deliver(values.data(), static_cast<long>(values.size()), count, list);
    });
}

// ---------------------------------------------------------------- generic property calls

template <size_t... I>
long invokeWith(void* fn, char** h, const long* a, std::index_sequence<I...>) {
    using F = long (*)(char**, decltype((void)I, 0L)...);
    // The index pack has one entry per argument, and the decltype turns each into a long. Three
    // indexes make long (*)(char**, long, long, long), called with a[0], a[1] and a[2].
    return reinterpret_cast<F>(fn)(h, a[I]...);
}

long invoke(void* fn, char** h, const long* a, long n) {
    // The number of arguments is known only at run time but a function type is fixed at compile
    // time, so each count needs its own case. If kMaxPropArgs is raised beyond the last case, add
    // cases here: the default's -1 would otherwise be taken for a failure of the bundle.
    switch (n) {
    case 0: return invokeWith(fn, h, a, std::make_index_sequence<0>{});
    case 1: return invokeWith(fn, h, a, std::make_index_sequence<1>{});
    case 2: return invokeWith(fn, h, a, std::make_index_sequence<2>{});
    case 3: return invokeWith(fn, h, a, std::make_index_sequence<3>{});
    case 4: return invokeWith(fn, h, a, std::make_index_sequence<4>{});
    case 5: return invokeWith(fn, h, a, std::make_index_sequence<5>{});
    case 6: return invokeWith(fn, h, a, std::make_index_sequence<6>{});
    case 7: return invokeWith(fn, h, a, std::make_index_sequence<7>{});
    case 8: return invokeWith(fn, h, a, std::make_index_sequence<8>{});
    case 9: return invokeWith(fn, h, a, std::make_index_sequence<9>{});
    case 10: return invokeWith(fn, h, a, std::make_index_sequence<10>{});
    default: return -1;
    }
}

// A read whose caller passes more or fewer trailing arguments than the export takes, all of
// the difference outputs of 64 bits or texts: the call is adapted rather than refused.
bool outputsOnlyDiffer(const char* kinds, long argc, long count) {
    // kinds holds one letter per argument, without the leading export kind. If the caller gave 1
    // of 3, the letters at 1 and 2 must both be p or s. If the caller gave more than the export
    // takes, the loop does not run and the call is accepted.
    for (long i = std::min(argc, count); i < argc; ++i)
        if (kinds[i] != 'p' && kinds[i] != 's') return false;
    return true;
}

// kinds: the export kinds the call accepts.
long propCall(QSDK_Handle h, long apiCode, long count, const long* args, const char* kinds) {
    // Makes a call known only by number: the bundle translates the api code into an export name,
    // an argument count and a signature. The signature decides whether this entry point may run it
    // and how each argument is passed.
    return D().call(h, apiCode, [&](Camera& c) -> long {
        // Checked here again although propEntry has done so, since count is used to index fixed
        // arrays further down.
        if (count < 0 || count > kMaxPropArgs) return c.fail(apiCode, kErrBadArgument);
        char name[kTextSize + 1] = {};
        char signature[kTextSize + 1] = {};
        long argc = 0;
        if (c.model->apiInfo(apiCode, name, &argc, signature) != 0) return c.fail(apiCode, kErrNotSupported);
        const size_t sigLen = strnlen(signature, kTextSize);
        // The first letter is the export's kind and must be one of those this entry point accepts.
        // The empty signature has to be ruled out first, because strchr finds the terminator of
        // kinds when it is asked for a zero character.
        if (sigLen == 0 || !std::strchr(kinds, signature[0])) return c.fail(apiCode, kErrBadArgument);
        // After the kind comes one letter per argument, so Gpp goes with an argc of 2. The
        // signature and the count must agree, and argc must fit the arrays below, which are
        // indexed by it.
        if (static_cast<long>(sigLen) - 1 != argc || argc > kMaxPropArgs) return c.fail(apiCode, kErrBadArgument);
        const bool reads = signature[0] == 'G';
        // Only reads are adapted. For every other kind the number of arguments must match exactly,
        // as a left-out input has no value that could stand in for it.
        if (argc != count && !(reads && outputsOnlyDiffer(signature + 1, argc, count)))
            return c.fail(apiCode, kErrBadArgument);
        void* fn = c.model->symbol(name);
        if (!fn) return c.fail(apiCode, kErrNotSupported);

        // Texts go through buffers of ours: an input is cut at the settled width, an output
        // comes back terminated. Outputs the caller left out are written into scratch values.
        long call[kMaxPropArgs] = {};
        // One slot per argument position, so outputs the caller left out never share memory. Their
        // contents are dropped when the call returns.
        long scratch[kMaxPropArgs] = {};
        char texts[kMaxPropArgs][kTextSize + 1] = {};
        // With 1 argument given and 3 taken, positions 1 and 2 are filled from our own buffers.
        // With 3 given and 1 taken, only the first is used and the others are ignored.
        const long given = std::min(count, argc);
        for (long i = given; i < argc; ++i)
            call[i] = signature[i + 1] == 's' ? reinterpret_cast<long>(texts[i]) : reinterpret_cast<long>(&scratch[i]);
        // From here on count means the caller's arguments that really take part. The loops below
        // rely on it to leave the scratch outputs alone.
        count = given;
        for (long i = 0; i < count; ++i) {
            call[i] = args[i];
            // Anything but a text goes to the bundle unchanged, whether it is a number or the
            // caller's pointer.
            if (signature[i + 1] != 's') continue;
            char* text = reinterpret_cast<char*>(args[i]);
            if (!text) return c.fail(apiCode, kErrBadArgument);
            // Only inputs are copied in. For a read the caller's buffer may be uninitialised, so
            // it is not looked at, and our zeroed buffer takes the output.
            if (!reads) copyText(texts[i], text, kTextSize);
            call[i] = reinterpret_cast<long>(texts[i]);
        }
        // Called with argc and not count, since the export expects all its arguments, those filled
        // from scratch included.
        if (invoke(fn, c.h, call, argc) != 0) return c.failFromBundle(apiCode);
        // Texts go back only after a success and only to the buffers the caller gave. The other
        // outputs were written by the bundle straight through the caller's pointers.
        if (reads)
            for (long i = 0; i < count; ++i)
                if (signature[i + 1] == 's') copyText(reinterpret_cast<char*>(args[i]), texts[i], kTextSize);
        return 0;
    });
}

// Turns the variadic arguments into an array for propCall. The caller keeps ownership of ap and
// ends it.
long propEntry(QSDK_Handle h, long apiCode, long count, va_list ap, const char* kinds) {
    long args[kMaxPropArgs] = {};
    // Has to come before the arguments are read, as the array holds kMaxPropArgs of them. It goes
    // through the dispatcher's call so that the error is recorded for the camera.
    if (count < 0 || count > kMaxPropArgs) return D().call(h, apiCode, [&](Camera& c) { return c.fail(apiCode, kErrBadArgument); });
    // Every argument is fetched as a long, whatever the export's signature says; the signature is
    // not known yet at this point. Callers must pass plain numbers as long.
    for (long i = 0; i < count; ++i) args[i] = va_arg(ap, long);
    return propCall(h, apiCode, count, args, kinds);
}

}  // namespace

// ---------------------------------------------------------------- start, detection, open

QSDK_EXPORT long QSDK_Init(void*) {
    return guard([&] { return D().init(); });
}

QSDK_EXPORT long QSDK_Exit() {
    return guard([&] { return D().exit(); });
}

QSDK_EXPORT long QSDK_Detect(long flags, const char* address, const char* model, long* count) {
    return guard([&] { return D().detect(flags, address, model, count); });
}

QSDK_EXPORT long QSDK_StopDetect(long stop) {
    // Any nonzero value counts as stop, and the answer is 0 unless something throws.
    return guard([&] {
        D().stopDetect(stop != 0);
        return 0L;
    });
}

QSDK_EXPORT long QSDK_Open(long index, QSDK_Handle* handle) {
    return guard([&] {
        // A negative index is refused before it can become part of a name. There is no open camera
        // yet, so the failure is recorded without one.
        if (index < 0) return D().failNoCamera(0x1021, kErrBadArgument);
        // Opening by index is opening by name: index 0 becomes ENUM:0 and takes the same road as
        // QSDK_OpenEx, with no camera mode asked for.
        const std::string name = "ENUM:" + std::to_string(index);
        return D().open(name.c_str(), handle, nullptr, 0x1021);
    });
}

QSDK_EXPORT long QSDK_OpenEx(const char* name, QSDK_Handle* handle, long* cameraMode, void*) {
    // The last argument is ignored. Failures are recorded under the same code as those of
    // QSDK_Open.
    return guard([&] { return D().open(name, handle, cameraMode, 0x1021); });
}

QSDK_EXPORT long QSDK_Close(QSDK_Handle h) {
    return guard([&] { return D().close(h); });
}

QSDK_EXPORT long QSDK_GetSerialNo(long index, char* serial, char* model) {
    return guard([&] { return D().serialNo(index, serial, model); });
}

QSDK_EXPORT long QSDK_GetErrorNumber(QSDK_Handle h, long* api, long* error) {
    return guard([&] { return D().errorNumber(h, api, error); });
}

QSDK_EXPORT long QSDK_GetVersionString(char* text) {
    return guard([&] { return D().versionString(text); });
}

// ---------------------------------------------------------------- camera-level information

QSDK_EXPORT long QSDK_PowerOFF(QSDK_Handle h) {
    return guard([&] { return routeTo(h, 0x1041, exportOf("QSDK_PowerOFF")); });
}

QSDK_EXPORT long QSDK_GetDeviceInfo(QSDK_Handle h, QSDK_DeviceInformation* info) {
    return guard([&] { return deviceInfo(h, info, 0x1031); });
}

QSDK_EXPORT long QSDK_GetDeviceInfoEx(QSDK_Handle h, QSDK_DeviceInformation* info, long* a, long* b) {
    // The two extra outputs carry no information here: they are zeroed after a success, left alone
    // after a failure, and may be null.
    return guard([&] {
        long r = deviceInfo(h, info, 0x1031);
        if (r == 0) {
            if (a) *a = 0;
            if (b) *b = 0;
        }
        return r;
    });
}

QSDK_EXPORT long QSDK_WriteDeviceName(QSDK_Handle h, const char* name) {
    return guard([&] {
        return D().call(h, 0x1032, [&](Camera& c) -> long {
            if (!name) return c.fail(0x1032, kErrBadArgument);
            auto fn = reinterpret_cast<long (*)(char**, char*)>(c.model->symbol(exportOf("QSDK_WriteDeviceName")));
            if (!fn) return c.fail(0x1032, kErrNotSupported);
            // The export takes a writable pointer, so it gets a copy and never the caller's
            // constant text. A longer name is cut to what this buffer holds.
            char text[kTextSize] = {};
            copyText(text, name, sizeof text);
            return fn(c.h, text) == 0 ? 0 : c.failFromBundle(0x1032);
        });
    });
}

QSDK_EXPORT long QSDK_GetFirmwareVersion(QSDK_Handle h, char* text) {
    return guard([&] { return routeText(h, 0x1036, exportOf("QSDK_GetFirmwareVersion"), text); });
}

QSDK_EXPORT long QSDK_GetLensVersion(QSDK_Handle h, char* text) {
    return guard([&] { return routeText(h, 0x1042, exportOf("QSDK_GetLensVersion"), text); });
}

QSDK_EXPORT long QSDK_GetLensInfo(QSDK_Handle h, QSDK_LensInformation* info) {
    return guard([&] {
        // Works like deviceInfo: the bundle writes a zeroed local record, its texts are
        // terminated, and the caller's structure is touched only after a success.
        return D().call(h, 0x4056, [&](Camera& c) -> long {
            if (!info) return c.fail(0x4056, kErrBadArgument);
            auto fn = reinterpret_cast<long (*)(char**, QSDK_LensInformation*)>(c.model->symbol(exportOf("QSDK_GetLensInfo")));
            if (!fn) return c.fail(0x4056, kErrNotSupported);
            QSDK_LensInformation record{};
            if (fn(c.h, &record) != 0) return c.failFromBundle(0x4056);
            terminate(record.text0);
            terminate(record.text1);
            terminate(record.text2);
            std::memcpy(info, &record, sizeof record);
            return 0;
        });
    });
}

QSDK_EXPORT long QSDK_CapPriorityMode(QSDK_Handle h, long* count, long* list) {
    return guard([&] {
        return capProperty(h, own(14), {0xD207, KPL_PTP_DATA_TYPE_UINT16, &sameValue}, count, list);
    });
}
QSDK_EXPORT long QSDK_SetPriorityMode(QSDK_Handle h, long mode) {
    return guard([&] { return routeTo(h, 0x1037, exportOf("QSDK_SetPriorityMode"), mode); });
}
QSDK_EXPORT long QSDK_GetPriorityMode(QSDK_Handle h, long* mode) {
    return guard([&] { return routeTo(h, 0x1038, exportOf("QSDK_GetPriorityMode"), mode); });
}

// ---------------------------------------------------------------- shooting and images

QSDK_EXPORT long QSDK_CapRelease(QSDK_Handle h, long* count, long* list) {
    return guard([&] { return capRelease(h, count, list); });
}

QSDK_EXPORT long QSDK_CapReleaseEx(QSDK_Handle h, long* count, long*) {
    return guard([&] {
        // Reports an empty list but still goes through the dispatcher's call, so the handle is
        // handled as in the other entry points.
        return D().call(h, own(18), [&](Camera& c) -> long {
            if (!count) return c.fail(own(18), kErrBadArgument);
            *count = 0;
            return 0;
        });
    });
}

QSDK_EXPORT long QSDK_Release(QSDK_Handle h, long code, long* captureResult, long* second) {
    return guard([&] { return release(h, code, captureResult, second); });
}

QSDK_EXPORT long QSDK_ReleaseEx(QSDK_Handle h, long, long* captureResult, long* second) {
    // Not supported for any code, which is why the code is not even looked at. The outputs are
    // zeroed so that they cannot be mistaken for a capture.
    return guard([&] {
        return D().call(h, own(20), [&](Camera& c) -> long {
            if (captureResult) *captureResult = 0;
            if (second) *second = 0;
            return c.fail(own(20), kErrNotSupported);
        });
    });
}

QSDK_EXPORT long QSDK_GetReleaseStatus(QSDK_Handle h, long* status) {
    return guard([&] { return releaseStatus(h, status); });
}

QSDK_EXPORT long QSDK_ReadImageInfo(QSDK_Handle h, QSDK_ImageInformation* info) {
    return guard([&] {
        return D().call(h, 0x3101, [&](Camera& c) -> long {
            if (!info) return c.fail(0x3101, kErrBadArgument);
            using Fn = long (*)(char**, QSDK_ImageInformation*);
            using FnSelector = long (*)(char**, long, QSDK_ImageInformation*);
            QSDK_ImageInformation record;
            // Starts from the caller's record and not from zeros, so a field the bundle leaves
            // alone goes back with the value the caller put there.
            std::memcpy(&record, info, sizeof record);
            long r;
            // The record with the size of the camera's thumbnail, where the bundle has that road;
            // else the plain record, and no preview to offer.
            if (auto withPreview = reinterpret_cast<Fn>(c.model->symbol(kPreviewInfoHook))) {
                r = withPreview(c.h, &record);
            } else if (auto plain = reinterpret_cast<FnSelector>(c.model->symbol("SDK_ReadImageInfo"))) {
                r = plain(c.h, 0, &record);
                // Without this the caller's own value, copied in above, would come back as if it
                // were the size of a preview.
                record.previewSize = 0;
            } else {
                return c.fail(0x3101, kErrNotSupported);
            }
            // Common to both roads. The caller's record has not been written yet, so a failure
            // leaves it unchanged.
            if (r != 0) return c.failFromBundle(0x3101);
            terminate(record.fileName);
            // A size from the camera that no buffer can have is no preview.
            if (record.previewSize < 0) record.previewSize = 0;
            std::memcpy(info, &record, sizeof record);
            return 0;
        });
    });
}

QSDK_EXPORT long QSDK_ReadImage(QSDK_Handle h, unsigned char* buffer, unsigned long size) {
    return guard([&] { return routeTo(h, 0x3102, exportOf("QSDK_ReadImage"), buffer, size); });
}

QSDK_EXPORT long QSDK_ReadImageWithLength(QSDK_Handle h, unsigned char* buffer, unsigned long capacity,
                                          unsigned long* received) {
    // Differs from QSDK_ReadImage in that it tells the caller how many bytes arrived. *received is
    // zeroed as soon as the pointer is known to be good, so it reads 0 after a failure of the
    // export.
    return guard([&] {
        return D().call(h, 0x3102, [&](Camera& c) -> long {
            if (!received) return c.fail(0x3102, kErrBadArgument);
            *received = 0;
            using Fn = long (*)(char**, void*, long, long*);
            auto fn = reinterpret_cast<Fn>(c.model->symbol(kReadWithLengthHook));
            if (!fn) return c.fail(0x3102, kErrNotSupported);
            // The export reports a signed long, so it gets a local of that type; the value is
            // checked before it becomes the caller's unsigned length.
            long got = 0;
            if (fn(c.h, buffer, static_cast<long>(capacity), &got) != 0) return c.failFromBundle(0x3102);
            // Never more than the buffer holds, whatever the bundle says.
            *received = got < 0 ? 0 : std::min(static_cast<unsigned long>(got), capacity);
            return 0;
        });
    });
}

QSDK_EXPORT long QSDK_ReadPreview(QSDK_Handle h, unsigned char* buffer, unsigned long size) {
    return guard([&] { return routeTo(h, 0x3110, exportOf("QSDK_ReadPreview"), buffer, size); });
}

QSDK_EXPORT long QSDK_DeleteImage(QSDK_Handle h) {
    return guard([&] { return routeTo(h, 0x3103, exportOf("QSDK_DeleteImage")); });
}

QSDK_EXPORT long QSDK_GetBufferCapacity(QSDK_Handle h, long* shootFrames, long* blankFrames) {
    return guard([&] { return routeTo(h, 0x4069, exportOf("QSDK_GetBufferCapacity"), shootFrames, blankFrames); });
}

// ---------------------------------------------------------------- exposure and settings

#define QAPI_CAP_PROP(Q, api, code, type, toApi)                                        \
    QSDK_EXPORT long QSDK_##Q(QSDK_Handle h, long* count, long* list) {                 \
        return guard([&] { return capProperty(h, api, {code, type, &toApi}, count, list); }); \
    }
// No export can serve it (Routes.h says why): the call fails as not supported.
#define QAPI_UNSUPPORTED(Q, api, params)                                                \
    QSDK_EXPORT long QSDK_##Q params {                                                  \
        return guard([&] { return D().call(h, api, [&](Camera& c) { return c.fail(api, kErrNotSupported); }); }); \
    }
// For exports that take the handle and one long. The value is not checked here; accepting or
// refusing it is left to the bundle.
#define QAPI_SET(Q, api, sdk)                                                           \
    QSDK_EXPORT long QSDK_##Q(QSDK_Handle h, long value) {                              \
        return guard([&] { return routeTo(h, api, sdk, value); });                      \
    }
// The caller's pointer goes to the export as it is, so the bundle writes the value directly.
#define QAPI_GET(Q, api, sdk)                                                           \
    QSDK_EXPORT long QSDK_##Q(QSDK_Handle h, long* value) {                             \
        return guard([&] { return routeTo(h, api, sdk, value); });                      \
    }

// The setter and getter have api codes in the bundles, but the list is read as a camera property
// and so uses one of the dispatcher's own codes. The same pattern holds for the groups below.
QAPI_CAP_PROP(CapAEMode, own(27), 0x500E, KPL_PTP_DATA_TYPE_UINT16, sameValue)
QAPI_SET(SetAEMode, 0x2001, exportOf("QSDK_SetAEMode"))
QAPI_GET(GetAEMode, 0x2002, exportOf("QSDK_GetAEMode"))

QSDK_EXPORT long QSDK_CapShutterSpeed(QSDK_Handle h, long* count, long* list, long* extension) {
    return guard([&] {
        // The conversion makes the listed values comparable with those of QSDK_GetShutterSpeed:
        // 0xFFFFFFFF from the camera is listed as -1.
        long r = capProperty(h, own(30), {0x500D, KPL_PTP_DATA_TYPE_UINT32, &shutterSpeed}, count, list);
        if (r == 0 && extension) *extension = 0;
        return r;
    });
}
QSDK_EXPORT long QSDK_SetShutterSpeed(QSDK_Handle h, long code, long extension) {
    return guard([&] { return routeTo(h, 0x2003, exportOf("QSDK_SetShutterSpeed"), code, extension); });
}
QSDK_EXPORT long QSDK_GetShutterSpeed(QSDK_Handle h, long* code, long* extension) {
    return guard([&] { return routeTo(h, 0x2004, exportOf("QSDK_GetShutterSpeed"), code, extension); });
}

// The list is in thirds of a stop. Camera steps that are not thirds, such as 50 for half a stop,
// do not appear in it.
QAPI_CAP_PROP(CapExposureBias, own(33), 0x5010, KPL_PTP_DATA_TYPE_INT16, exposureBias)
QAPI_SET(SetExposureBias, 0x2005, exportOf("QSDK_SetExposureBias"))
QAPI_GET(GetExposureBias, 0x2006, exportOf("QSDK_GetExposureBias"))

QAPI_CAP_PROP(CapDynamicRange, own(36), 0xD007, KPL_PTP_DATA_TYPE_UINT16, sameValue)
QAPI_SET(SetDynamicRange, 0x2125, exportOf("QSDK_SetDynamicRange"))
QAPI_GET(GetDynamicRange, 0x2126, exportOf("QSDK_GetDynamicRange"))

QAPI_CAP_PROP(CapSensitivity, own(39), 0x500F, KPL_PTP_DATA_TYPE_INT32, sameValue)
QAPI_SET(SetSensitivity, 0x2007, exportOf("QSDK_SetSensitivity"))
QAPI_GET(GetSensitivity, 0x2008, exportOf("QSDK_GetSensitivity"))

QAPI_CAP_PROP(CapMeteringMode, own(42), 0x500B, KPL_PTP_DATA_TYPE_UINT16, sameValue)
QAPI_SET(SetMeteringMode, 0x2009, exportOf("QSDK_SetMeteringMode"))
QAPI_GET(GetMeteringMode, 0x2010, exportOf("QSDK_GetMeteringMode"))

QSDK_EXPORT long QSDK_CapLensZoomPos(QSDK_Handle h, long* wide, long* tele, long* wideLimit, long* teleLimit) {
    return guard([&] {
        return D().call(h, 0x4071, [&](Camera& c) -> long {
            // The export has two outputs while this entry point has four, so it cannot be routed
            // as it is.
            auto fn = reinterpret_cast<long (*)(char**, long*, long*)>(c.model->symbol(exportOf("QSDK_CapLensZoomPos")));
            if (!fn) return c.fail(0x4071, kErrNotSupported);
            // Locals take the export's outputs, which lets the caller pass null for any of the
            // four values.
            long low = 0, high = 0;
            if (fn(c.h, &low, &high) != 0) return c.failFromBundle(0x4071);
            // The camera reports one range: it is both the range and its limits.
            if (wide) *wide = low;
            if (tele) *tele = high;
            if (wideLimit) *wideLimit = low;
            if (teleLimit) *teleLimit = high;
            return 0;
        });
    });
}
QAPI_GET(GetLensZoomPos, 0x2210, exportOf("QSDK_GetLensZoomPos"))
QAPI_UNSUPPORTED(SetLensZoomPos, own(47), (QSDK_Handle h, long))

constexpr long kWBColorTemperature = 0x8007;

QAPI_CAP_PROP(CapWBMode, own(48), 0x5005, KPL_PTP_DATA_TYPE_UINT16, sameValue)
QSDK_EXPORT long QSDK_SetWBMode(QSDK_Handle h, long value) {
    return guard([&] {
        return D().call(h, 0x2301, [&](Camera& c) -> long {
            // The export writes mode and temperature together, so setting the mode alone means
            // reading first and writing both. The two steps run inside one dispatcher call.
            auto get = reinterpret_cast<long (*)(char**, long*, long*)>(c.model->symbol("SDK_GetWhiteBalanceMode"));
            auto set = reinterpret_cast<long (*)(char**, long, long)>(c.model->symbol("SDK_SetWhiteBalanceMode"));
            if (!get || !set) return c.fail(0x2301, kErrNotSupported);
            // The mode is written with the temperature the camera has, so it stays.
            long mode = 0, temperature = 0;
            // Recorded under the getter's code, 0x2302, although the call runs under 0x2301, so
            // the error shows that the reading failed and nothing was written.
            if (get(c.h, &mode, &temperature) != 0) return c.failFromBundle(0x2302);
            return set(c.h, value, temperature) == 0 ? 0 : c.failFromBundle(0x2301);
        });
    });
}
QSDK_EXPORT long QSDK_GetWBMode(QSDK_Handle h, long* value) {
    // The export has a second output, the temperature, which is not wanted here. The cast gives
    // the null the type long*; a bare nullptr would put its own type into the deduced signature.
    return guard([&] { return routeTo(h, 0x2302, exportOf("QSDK_GetWBMode"), value, static_cast<long*>(nullptr)); });
}

QAPI_CAP_PROP(CapWBColorTemp, own(51), 0xD017, KPL_PTP_DATA_TYPE_UINT16, sameValue)
QSDK_EXPORT long QSDK_SetWBColorTemp(QSDK_Handle h, long value) {
    // The temperature is written together with the colour-temperature mode, so this call also
    // switches the camera to that mode.
    return guard([&] { return routeTo(h, 0x2301, exportOf("QSDK_SetWBColorTemp"), kWBColorTemperature, value); });
}
QSDK_EXPORT long QSDK_GetWBColorTemp(QSDK_Handle h, long* value) {
    return guard([&] {
        return D().call(h, 0x2302, [&](Camera& c) -> long {
            if (!value) return c.fail(0x2302, kErrBadArgument);
            auto get = reinterpret_cast<long (*)(char**, long*, long*)>(c.model->symbol(exportOf("QSDK_GetWBColorTemp")));
            if (!get) return c.fail(0x2302, kErrNotSupported);
            // The mode is read along with the temperature because it decides whether the
            // temperature means anything. The caller's value is written only when it does.
            long mode = 0, temperature = 0;
            if (get(c.h, &mode, &temperature) != 0) return c.failFromBundle(0x2302);
            // The camera reports a temperature only in the colour-temperature mode.
            if (mode != kWBColorTemperature) return c.fail(0x2302, kErrNotSupported);
            *value = temperature;
            return 0;
        });
    });
}

QAPI_CAP_PROP(CapMediaRecord, own(54), 0xD20C, KPL_PTP_DATA_TYPE_UINT16, sameValue)
QAPI_SET(SetMediaRecord, 0x4066, exportOf("QSDK_SetMediaRecord"))
QAPI_GET(GetMediaRecord, 0x4067, exportOf("QSDK_GetMediaRecord"))

QAPI_UNSUPPORTED(CapForceMode, own(57), (QSDK_Handle h, long*, long*))
QAPI_SET(SetForceMode, 0x2306, exportOf("QSDK_SetForceMode"))

QAPI_CAP_PROP(CapDriveMode, own(59), 0xD201, KPL_PTP_DATA_TYPE_UINT16, sameValue)
QAPI_GET(GetDriveMode, 0x4052, exportOf("QSDK_GetDriveMode"))
QAPI_SET(SetDriveMode, 0x4051, exportOf("QSDK_SetDriveMode"))

QSDK_EXPORT long QSDK_CapAperture(QSDK_Handle h, long, long* count, long* list) {
    // The first argument after the handle is ignored. The range export is asked first, only to
    // learn whether there is an aperture to set at all; the values themselves come from the
    // generic property list, so both exports are needed.
    const long api = own(62);
    return guard([&] {
        return D().call(h, api, [&](Camera& c) -> long {
            if (!count) return c.fail(api, kErrBadArgument);
            auto fn = reinterpret_cast<long (*)(char**, long*, long*)>(c.model->symbol("SDK_GetApertureCaps"));
            if (!fn) return c.fail(api, kErrNotSupported);
            long ends[2] = {0, 0};
            if (fn(c.h, &ends[0], &ends[1]) != 0) return c.failFromBundle(api);
            // Both -1: the camera offers no aperture range.
            if (ends[0] == -1 && ends[1] == -1) return deliver(ends, 0, count, list);
            // Every F-number the camera allows, as SDK_GetAperture gives them (unchanged), so
            // that the one set is found in the list; only the ends would leave it unplaced.
            std::vector<long> values;
            // The reason is already recorded under api by the reader.
            if (readPropertyCaps(c, api, {kFNumber, KPL_PTP_DATA_TYPE_UINT16, &sameValue}, values) != 0) return -1;
            return deliver(values.data(), static_cast<long>(values.size()), count, list);
        });
    });
}
QAPI_SET(SetAperture, 0x2039, exportOf("QSDK_SetAperture"))
QAPI_GET(GetAperture, 0x2040, exportOf("QSDK_GetAperture"))

QAPI_CAP_PROP(CapMode, own(65), kStillMovieMode, KPL_PTP_DATA_TYPE_UINT16, sameValue)
QSDK_EXPORT long QSDK_SetMode(QSDK_Handle h, long value) {
    return guard([&] {
        // The generic writer takes 32 bits from its pointer.
        int32_t v = static_cast<int32_t>(value);
        // The casts to long shape the deduced signature to that of the generic property writer.
        // The pointer to the local is good only until routeTo returns, which is after the export
        // has run.
        return routeTo(h, own(66), exportOf("QSDK_SetMode"), long(kStillMovieMode), long(KPL_PTP_DATA_TYPE_UINT16),
                       static_cast<void*>(&v));
    });
}
QSDK_EXPORT long QSDK_GetMode(QSDK_Handle h, long* value) {
    return guard([&] {
        // Takes the same property code and data type as the setter, with the caller's pointer as
        // the place for the result.
        return routeTo(h, own(67), exportOf("QSDK_GetMode"), long(kStillMovieMode), long(KPL_PTP_DATA_TYPE_UINT16),
                       static_cast<void*>(value));
    });
}

// ---------------------------------------------------------------- generic properties, backup

QSDK_EXPORT long QSDK_CapProp(QSDK_Handle h, long apiCode, long count, ...) {
    va_list ap;
    va_start(ap, count);
    // va_start and va_end must stand in the variadic function itself. guard turns exceptions into
    // a return value, so va_end is always reached. Only exports whose signature starts with C are
    // accepted.
    long r = guard([&] { return propEntry(h, apiCode, count, ap, "C"); });
    va_end(ap);
    return r;
}

QSDK_EXPORT long QSDK_SetProp(QSDK_Handle h, long apiCode, long count, ...) {
    va_list ap;
    va_start(ap, count);
    // Two kinds of export can be called from here, those marked S and those marked A. Both need
    // the exact number of arguments.
    long r = guard([&] { return propEntry(h, apiCode, count, ap, "SA"); });
    va_end(ap);
    return r;
}

QSDK_EXPORT long QSDK_GetProp(QSDK_Handle h, long apiCode, long count, ...) {
    va_list ap;
    va_start(ap, count);
    // The one entry point whose argument count may differ from the export's, within the limits
    // outputsOnlyDiffer sets.
    long r = guard([&] { return propEntry(h, apiCode, count, ap, "G"); });
    va_end(ap);
    return r;
}

QSDK_EXPORT long QSDK_SetBackupSettings(QSDK_Handle h, long size, unsigned char* data) {
    return guard([&] { return routeTo(h, 0x4255, exportOf("QSDK_SetBackupSettings"), size, data); });
}

QSDK_EXPORT long QSDK_GetBackupSettings(QSDK_Handle h, long* size, unsigned char* data) {
    // Size and data go to the bundle as the caller gave them. Unlike in QSDK_SetBackupSettings,
    // the size is a pointer here.
    return guard([&] { return routeTo(h, 0x4256, exportOf("QSDK_GetBackupSettings"), size, data); });
}
