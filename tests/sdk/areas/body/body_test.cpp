// Battery, lens and counters; buttons, dials and display settings: the built bundle over the
// app tree's PTP/IP library against the simulator, each test with a camera of its own.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "camsim/codec.h"
#include "camsim/description.h"
#include "camsim/device.h"
#include "camsim/discovery.h"
#include "camsim/ptpip_server.h"
#include "sdkframe/DetectOptions.h"
#include "sdkframe/SDKAPILayout.h"

namespace {
// PTP's standard operations for reading a property's description, reading its value and writing
// its value. Their first parameter is the property code, and Op::prop() relies on that.
constexpr uint16_t kGetDesc = 0x1014, kGetValue = 0x1015, kSetValue = 0x1016;

// Guards g_changes, which the bundle's callback raises and the tests reset. Both are globals, not
// members of Camera, so the count is shared by the cameras of the whole run.
std::mutex g_m;
std::condition_variable g_cv;
int g_changes = 0;
// Passed to SDK_Open as the event callback. Only event 2 raises the count, while other events
// merely wake the waiters, which check g_changes again and go back to sleep. The lock lets the
// bundle call this from a thread other than the test's.
long OnEvent(char**, long event, unsigned long) {
    std::lock_guard<std::mutex> l(g_m);
    if (event == 2) ++g_changes;
    g_cv.notify_all();
    return 0;
}

// One operation the computer sent, with its data phase.
struct Op {
    // The transaction number ties a command to its data phase: Traffic() attaches data only when
    // both carry the same number.
    uint16_t code = 0;
    uint32_t transaction = 0;
    std::vector<uint32_t> params;
    std::vector<uint8_t> data;
    // Returns the first parameter whatever the operation is, so it is a property code only for the
    // property operations. An operation without parameters gives 0, which matches none of the
    // property codes used here.
    uint32_t prop() const { return params.empty() ? 0 : params[0]; }
};

// A started bundle with one open camera of its own at `address`.
class Camera {
public:
    // The server and the responder both work on dev_, so dev_ has to be declared before them:
    // members are built in declaration order and destroyed in reverse. The address is kept as a
    // bare pointer and must outlive the object; the tests pass string literals.
    explicit Camera(const char* address) : server_(dev_, address), responder_(dev_, address), address_(address) {}
    // Undoes Open() in reverse. The handle is closed and the bundle shut down while the simulated
    // camera can still answer, and the library is unloaded last because close_ and exit_ point
    // into it. The null checks let this run after an Open() that stopped halfway.
    ~Camera() {
        if (h_ && close_) close_(h_);
        if (exit_) exit_();
        server_.stop();
        responder_.stop();
        if (lib_) dlclose(lib_);
    }

    // Loads, starts, detects and opens; false with the reason in a failed expectation.
    bool Open() {
        // Without the variable the result is false with no message of its own; the caller's
        // ASSERT_TRUE is what reports it.
        const char* build = std::getenv("KV_BUILD_DIR");
        if (!build) return false;
        const std::string path =
            std::string(build) + "/tethrix.app/Contents/Resources/KV0013API.bundle/Contents/MacOS/KV0013API";
        // RTLD_NOW resolves the functions the bundle needs at load time, so a missing one fails
        // here with a dlerror() text and not in the middle of a test. RTLD_LOCAL keeps the
        // bundle's symbols from being used to resolve libraries loaded later.
        lib_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!lib_) {
            ADD_FAILURE() << dlerror();
            return false;
        }
        std::string err;
        // The order matters: the model is loaded into dev_ before the server and the responder go
        // up, so a client never meets a camera without its properties. The chain stops at the
        // first failure, which leaves that step's text in err.
        if (!camsim::loadDescription(dev_, std::string(KV_CAMSIM_MODELS_DIR) + "/ZRM9A.json", &err) ||
            !server_.start(&err) || !responder_.start(&err)) {
            ADD_FAILURE() << err;
            return false;
        }
        auto init = Sym<long (*)(void*)>("SDK_Init");
        auto detect = Sym<long (*)(void*, long*)>("SDK_Detect");
        auto open = Sym<long (*)(long, char***, long (*)(char**, long, unsigned long), unsigned long)>("SDK_Open");
        // These two go into members and not locals because the destructor needs them.
        exit_ = Sym<long (*)()>("SDK_Exit");
        close_ = Sym<long (*)(char**)>("SDK_Close");
        // A missing export comes back from dlsym as null, so this check stands between a wrong
        // name and a call through a null pointer.
        if (!init || !detect || !open || !exit_ || !close_) return false;
        if (init(nullptr) != 0) {
            ADD_FAILURE() << "start failed";
            return false;
        }
        SDK_DETECT_OPTIONS options{};
        options.TransportSelection = kvsdk::layout::kTransportIP;
        // Detection is pointed at this camera's own address. That is why exactly one result is
        // demanded below, and why index 0 in the open call means this camera.
        options.WifiEnum.pTargets = address_;
        options.WifiEnum.Flags = KPL_WIFI_ENUM_SEARCH_TARGETS;
        long n = 0;
        if (detect(&options, &n) != 0 || n != 1) {
            ADD_FAILURE() << "detection found " << n;
            return false;
        }
        // A zero result is not enough: the handle must also have been filled in, since the later
        // calls pass h_ on.
        if (open(0, &h_, &OnEvent, 0) != 0 || !h_) {
            ADD_FAILURE() << "open failed";
            return false;
        }
        return true;
    }

    // The signature is the caller's promise: the cast checks nothing, and a wrong type would show
    // up only as broken arguments at run time. A name that is not exported gives null.
    template <class F>
    F Sym(const char* name) {
        return reinterpret_cast<F>(dlsym(lib_, name));
    }
    // The address without a type, for checking that an export exists before its signature is
    // chosen.
    void* Raw(const char* name) { return dlsym(lib_, name); }

    // The error pair of the handle's last failure.
    std::pair<long, long> Error() {
        // The first number is the API code of the failing export, the second the error code. For
        // example, SDK_CheckBatteryInfo with a null output leaves {0x4055, 0x1002}. Both start at
        // 0, so a pair that was not filled in does not match an expected error.
        long api = 0, code = 0;
        Sym<long (*)(char**, long*, long*)>("SDK_GetErrorNumber")(h_, &api, &code);
        return {api, code};
    }

    // The operations sent since the last Clear(); the pre-step's error-status writes and the
    // polls of the change list are left out.
    std::vector<Op> Traffic() {
        // Rebuilds operations from the simulator's recording in two passes: commands and their
        // data phases are joined first, then the background properties are filtered out. Only
        // PTP/IP packets from the computer count, so the camera's responses and the data it
        // returns do not appear.
        std::vector<Op> ops;
        for (const camsim::RecordEntry& e : dev_.recording()) {
            if (e.channel != "ptpip" || !e.fromComputer) continue;
            camsim::Container c;
            // Packets that do not decode as a container are passed over, so they neither end the
            // scan nor count as operations.
            if (camsim::decodeContainer(e.bytes.data(), e.bytes.size(), c) != camsim::DecodeError::None) continue;
            if (c.type == camsim::kCommand) {
                ops.push_back({c.code, c.transaction, c.params, {}});
            } else if (c.type == camsim::kData && !ops.empty() && ops.back().transaction == c.transaction) {
                // The data phase follows its command, so looking at the last operation is enough.
                // A read or a reset without outgoing data keeps an empty vector.
                ops.back().data = c.data;
            }
        }
        std::vector<Op> out;
        for (Op& op : ops)
            if (op.prop() != 0xD21C && op.prop() != 0xD212) out.push_back(op);
        return out;
    }
    // Nothing reached the camera but the change-list polls.
    bool Quiet() {
        // Stricter than Traffic(): it starts from the unfiltered list, so even a write of 0xD21C
        // makes it false. The tests use it after Clear() to show that a bad argument was refused
        // before the export's usual pre-step ran.
        for (const Op& op : AllTraffic())
            if (op.prop() != 0xD212) return false;
        return true;
    }
    // Commands only, with data left empty. Use it where the polls of 0xD212 themselves matter, as
    // Traffic() hides them.
    std::vector<Op> AllTraffic() {
        std::vector<Op> ops;
        for (const camsim::RecordEntry& e : dev_.recording()) {
            if (e.channel != "ptpip" || !e.fromComputer) continue;
            camsim::Container c;
            if (camsim::decodeContainer(e.bytes.data(), e.bytes.size(), c) == camsim::DecodeError::None &&
                c.type == camsim::kCommand)
                ops.push_back({c.code, c.transaction, c.params, {}});
        }
        return ops;
    }
    // Empties the recording but leaves the property values alone. Call it right before the export
    // under test, or older operations will be counted with the new ones.
    void Clear() { dev_.clearRecording(); }

    // Waits for change events and collects the record entries until `done` says enough.
    std::vector<std::vector<int64_t>> Changes(const std::function<bool(const std::vector<std::vector<int64_t>>&)>& done) {
        // Repeatedly reads the change record and appends its entries until `done` accepts the
        // collection or 60 seconds have passed. On a timeout it returns what it has without a
        // failure, so callers must check the result. Several rounds may be needed because changes
        // can be spread over more than one record.
        auto changed = Sym<long (*)(char**, void*)>("SDK_GetChangedProperty");
        std::vector<std::vector<int64_t>> all;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done(all) && std::chrono::steady_clock::now() < deadline) {
            {
                std::unique_lock<std::mutex> l(g_m);
                // The result of the wait is ignored on purpose of the loop: after 200 ms the
                // record is read even without an event, so a change whose event was already
                // consumed is still collected.
                g_cv.wait_for(l, std::chrono::milliseconds(200), [] { return g_changes > 0; });
                // Reset before the record is read, not after. An event that arrives during the
                // read then stays counted and triggers another round at once.
                g_changes = 0;
            }
            // The record is a 16-bit count followed by entries of 88 bytes, which are eleven
            // 64-bit numbers each. The buffer has room for 200 of them: 2 + 200 * 88 = 17602.
            std::vector<unsigned char> record(17602);
            if (changed(h_, record.data()) != 0) {
                ADD_FAILURE() << "change record refused";
                break;
            }
            uint16_t n;
            std::memcpy(&n, record.data(), 2);
            for (uint16_t i = 0; i < n; ++i) {
                std::vector<int64_t> entry(11);
                // Entries start at 2, 90, 178 and so on, which are not multiples of 8, so they are
                // copied out and not read through an int64_t pointer. Element 0 of an entry is the
                // API code, and the export's values follow from element 1.
                std::memcpy(entry.data(), record.data() + 2 + 88 * i, 88);
                all.push_back(entry);
            }
        }
        return all;
    }

    // Changes the simulated camera directly, without an operation from the computer. ASSERT_TRUE
    // works here because the function returns void, but it leaves only this helper: after a
    // failure the calling test goes on.
    void SetText(uint16_t code, const std::string& text) { ASSERT_TRUE(dev_.setPropertyText(code, text, false)); }
    void SetInt(uint16_t code, int64_t v) { ASSERT_TRUE(dev_.setPropertyInt(code, v, false)); }
    // A value whose PTP string claims more characters than the data phase holds.
    void SetLyingText(uint16_t code) {
        // Works on a copy and puts it back whole. The property must already exist in the model, as
        // the pointer is dereferenced unchecked.
        camsim::Property p = *dev_.property(code);
        p.type = camsim::ptp::kRawType;
        // The length byte promises 40 characters, which as UTF-16 would need 1 + 80 = 81 bytes.
        // Only five bytes are there, enough for two characters.
        p.raw = {40, 'a', 0, 'b', 0};
        dev_.addProperty(p);
    }

    // Public so that tests can set values, add faults and inspect results on the camera's side. It
    // must stay above server_ and responder_, which are built on it.
    camsim::Device dev_;
    char** h_ = nullptr;

private:
    camsim::PtpIpServer server_;
    camsim::DiscoveryResponder responder_;
    const char* address_;
    void* lib_ = nullptr;
    // Null until Open() has looked them up; the destructor takes null as nothing to undo.
    long (*exit_)() = nullptr;
    long (*close_)(char**) = nullptr;
};

// Keeps the order of sending. Tests that count operations on one property go through this, so that
// accesses to other properties do not disturb the count.
std::vector<Op> OpsOn(const std::vector<Op>& ops, uint32_t prop) {
    std::vector<Op> out;
    for (const Op& op : ops)
        if (op.prop() == prop) out.push_back(op);
    return out;
}

// Checks width as well as value. A number sent as 32 bits for a 16-bit property would decode, but
// leave two bytes over and fail the second expectation. EXPECT is used because ASSERT cannot
// appear in a function that returns a value.
int64_t Typed(const Op& op, uint16_t type) {
    camsim::Reader r(op.data.data(), op.data.size());
    int64_t v = 0;
    EXPECT_TRUE(r.typed(type, v));
    EXPECT_EQ(r.left(), 0u);
    return v;
}

std::string Text(const Op& op) {
    camsim::Reader r(op.data.data(), op.data.size());
    std::string s;
    EXPECT_TRUE(r.str(s));
    return s;
}

// Looks an API code up in the bundle's information table. The tests expect 0 for a listed code and
// -1 for one that is not listed. The argument count and the signature are fetched only because the
// call has outputs for them.
long Info(Camera& cam, long api, std::string* name) {
    char n[256] = {}, sig[256] = {};
    long argc = 0;
    long r = cam.Sym<long (*)(long, char*, long*, char*)>("QSDK_APICode2APIInfo")(api, n, &argc, sig);
    *name = n;
    return r;
}

// Selects the call signature and the checks in the table test. The "Sel" kinds take a selector
// after the handle, kCap and kCapSel return a list of values, kCapPair returns a minimum and a
// maximum, kReset takes the handle alone, and kCommand brings its own call and expected
// operations.
enum Kind { kSet, kGet, kCap, kSetSel, kGetSel, kCapSel, kCapPair, kReset, kCommand };
// One camera operation an export makes: operation and property.
struct Touch {
    uint16_t op;
    uint16_t prop;
};
// The single-property kinds use prop, type and, where they have one, sel, and leave the last two
// members empty. kCommand rows do the opposite: they carry call and touches, with the three
// numbers at 0.
struct Row {
    const char* name;
    long api;
    Kind kind;
    uint16_t prop;  // the property of the single-property families
    uint16_t type;
    long sel;  // selector of the selector families
    bool info;  // listed in the API information table
    std::function<long(Camera&)> call;  // command exports
    std::vector<Touch> touches;         // command exports, in order
};

constexpr uint16_t U16 = camsim::ptp::UINT16, U32 = camsim::ptp::UINT32, I16 = camsim::ptp::INT16;

std::vector<Row> Rows() {
    // Fills in the unused members of a command row, so that those rows state only the call and the
    // operations it must cause.
    auto cmd = [](const char* name, long api, bool info, std::function<long(Camera&)> call, std::vector<Touch> t) {
        return Row{name, api, kCommand, 0, 0, 0, info, std::move(call), std::move(t)};
    };
    // Output space for the calls below. It is static because the lambdas run after Rows() has
    // returned and capture nothing.
    static long out[16];
    // Static storage starts at zero, so the grid row that sets sends fourteen zeros. That row
    // comes before the one that reads into the same array.
    static long grid[14];
    return {
        // Lens, battery and counters.
        cmd("SDK_CheckBatteryInfo", 0x4055, true,
            [](Camera& c) {
                // Two reads fill six outputs: the first property packs three states into one
                // number, and the second is a text with three ratios.
                return c.Sym<long (*)(char**, long*, long*, long*, long*, long*, long*)>("SDK_CheckBatteryInfo")(
                    c.h_, &out[0], &out[1], &out[2], &out[3], &out[4], &out[5]);
            },
            {{kGetValue, 0xD36A}, {kGetValue, 0xD36B}}),
        cmd("SDK_GetLensInfo", 0x4056, false,
            [](Camera& c) {
                // The record takes 156 bytes: text slots of 20, 100 and 20 bytes, then two 64-bit
                // numbers at 140 and 148.
                static unsigned char info[156];
                return c.Sym<long (*)(char**, void*)>("SDK_GetLensInfo")(c.h_, info);
            },
            {{kGetValue, 0xD36D}, {kGetValue, 0xD38A}, {kGetValue, 0xD38B}}),
        {"SDK_GetLensZoomPosCaps", 0x4071, kCapPair, 0xD38C, U16, 0, false, {}, {}},
        cmd("SDK_GetLensFNumberList", 0x4072, false,
            [](Camera& c) {
                // Goes in as the capacity of the list and comes back as the number of values
                // stored. The zoom position 3 must be written to the camera first, because the
                // list read next belongs to the selected position.
                long n = 16;
                return c.Sym<long (*)(char**, long, long*, long*)>("SDK_GetLensFNumberList")(c.h_, 3, &n, out);
            },
            {{kSetValue, 0xD38C}, {kGetValue, 0xD38D}}),
        cmd("SDK_GetLensFocusLengthList", 0x4073, false,
            [](Camera& c) {
                return c.Sym<long (*)(char**, long, long*, long*)>("SDK_GetLensFocusLengthList")(c.h_, 3, &out[0],
                                                                                                  &out[1]);
            },
            {{kSetValue, 0xD38C}, {kGetValue, 0xD38E}}),
        cmd("SDK_GetShutterCount", 0x4101, true,
            [](Camera& c) {
                return c.Sym<long (*)(char**, long*, long*, long*)>("SDK_GetShutterCount")(c.h_, &out[0], &out[1],
                                                                                            &out[2]);
            },
            {{kGetValue, 0xD154}, {kGetValue, 0xD310}, {kGetValue, 0xD155}}),
        cmd("SDK_GetShutterCountEx", 0x4113, true,
            [](Camera& c) {
                // Differs from SDK_GetShutterCount only in the first property, 0xD16D in place of
                // 0xD154; the other two counters are the same.
                return c.Sym<long (*)(char**, long*, long*, long*)>("SDK_GetShutterCountEx")(c.h_, &out[0], &out[1],
                                                                                              &out[2]);
            },
            {{kGetValue, 0xD16D}, {kGetValue, 0xD310}, {kGetValue, 0xD155}}),
        cmd("SDK_IncShutterExchangeCount", 0x4102, false,
            [](Camera& c) { return c.Sym<long (*)(char**)>("SDK_IncShutterExchangeCount")(c.h_); },
            {{kGetValue, 0xD155}, {kSetValue, 0xD155}}),
        {"SDK_GetTotalShotCount", 0x4111, kGet, 0xD310, U32, 0, false, {}, {}},
        {"SDK_ResetTotalShotCount", 0x4104, kReset, 0xD310, U32, 0, false, {}, {}},
        {"SDK_ResetShotCount", 0x4103, kReset, 0xD154, U32, 0, false, {}, {}},
        {"SDK_SetShutterCount", 0x4114, kSetSel, 0xD16D, U32, 1, true, {}, {}},
        {"SDK_SetShutterCount", 0x4114, kSetSel, 0xD154, U32, 2, true, {}, {}},
        {"SDK_SetShutterCount", 0x4114, kSetSel, 0xD310, U32, 3, true, {}, {}},
        cmd("SDK_SetNonCPULensData", 0x4927, false,
            [](Camera& c) { return c.Sym<long (*)(char**, long, long)>("SDK_SetNonCPULensData")(c.h_, 85, 18); },
            {{kSetValue, 0xD14C}, {kSetValue, 0xD14D}}),
        cmd("SDK_GetNonCPULensData", 0x4928, false,
            [](Camera& c) {
                return c.Sym<long (*)(char**, long*, long*)>("SDK_GetNonCPULensData")(c.h_, &out[0], &out[1]);
            },
            {{kGetValue, 0xD14C}, {kGetValue, 0xD14D}}),
        // Buttons, dials and display.
        {"SDK_SetPreviewTime", 0x4201, kSet, 0xD103, U16, 0, true, {}, {}},
        {"SDK_GetPreviewTime", 0x4202, kGet, 0xD103, U16, 0, true, {}, {}},
        {"SDK_SetCustomPreviewTime", 0x4225, kSet, 0xD371, U16, 0, false, {}, {}},
        {"SDK_GetCustomPreviewTime", 0x4226, kGet, 0xD371, U16, 0, false, {}, {}},
        {"SDK_SetEVFDispAutoRotate", 0x4203, kSet, 0xD358, U16, 0, true, {}, {}},
        {"SDK_GetEVFDispAutoRotate", 0x4204, kGet, 0xD358, U16, 0, true, {}, {}},
        {"SDK_CapExposurePreview", 0x4233, kCap, 0xD359, U16, 0, true, {}, {}},
        {"SDK_SetExposurePreview", 0x4205, kSet, 0xD359, U16, 0, true, {}, {}},
        {"SDK_GetExposurePreview", 0x4206, kGet, 0xD359, U16, 0, true, {}, {}},
        {"SDK_CapFrameGuideMode", 0x4234, kCap, 0xD106, U16, 0, true, {}, {}},
        {"SDK_SetFrameGuideMode", 0x4209, kSet, 0xD106, U16, 0, true, {}, {}},
        {"SDK_GetFrameGuideMode", 0x4210, kGet, 0xD106, U16, 0, true, {}, {}},
        {"SDK_SetAutoImageRotation", 0x4213, kSet, 0xD108, U16, 0, true, {}, {}},
        {"SDK_GetAutoImageRotation", 0x4214, kGet, 0xD108, U16, 0, true, {}, {}},
        {"SDK_CapFocusScaleUnit", 0x4235, kCap, 0xD35F, U16, 0, true, {}, {}},
        {"SDK_SetFocusScaleUnit", 0x4215, kSet, 0xD35F, U16, 0, true, {}, {}},
        {"SDK_GetFocusScaleUnit", 0x4216, kGet, 0xD35F, U16, 0, true, {}, {}},
        {"SDK_SetCustomDispInfo", 0x4217, kSet, 0xD36E, U32, 0, true, {}, {}},
        {"SDK_GetCustomDispInfo", 0x4218, kGet, 0xD36E, U32, 0, true, {}, {}},
        {"SDK_SetVideoMode", 0x4223, kSet, 0xD15C, U16, 0, false, {}, {}},
        {"SDK_GetVideoMode", 0x4224, kGet, 0xD15C, U16, 0, false, {}, {}},
        {"SDK_SetCustomAutoPowerOff", 0x4229, kSet, 0xD364, U16, 0, true, {}, {}},
        {"SDK_GetCustomAutoPowerOff", 0x4230, kGet, 0xD364, U16, 0, true, {}, {}},
        {"SDK_CapCustomAutoPowerOff", 0x4237, kCapPair, 0xD364, U16, 0, true, {}, {}},
        {"SDK_SetCustomStudioPowerSave", 0x4231, kSet, 0xD368, U16, 0, true, {}, {}},
        {"SDK_GetCustomStudioPowerSave", 0x4232, kGet, 0xD368, U16, 0, true, {}, {}},
        {"SDK_CapCustomStudioPowerSave", 0x4238, kCapPair, 0xD368, U16, 0, true, {}, {}},
        {"SDK_CapLockButtonMode", 0x4239, kCap, 0xD34E, U16, 0, true, {}, {}},
        {"SDK_SetLockButtonMode", 0x4245, kSet, 0xD34E, U16, 0, true, {}, {}},
        {"SDK_GetLockButtonMode", 0x4246, kGet, 0xD34E, U16, 0, true, {}, {}},
        {"SDK_SetAFLockMode", 0x4247, kSet, 0xD34F, U16, 0, true, {}, {}},
        {"SDK_GetAFLockMode", 0x4248, kGet, 0xD34F, U16, 0, true, {}, {}},
        {"SDK_SetMicJackMode", 0x4249, kSet, 0xD350, U16, 0, true, {}, {}},
        {"SDK_GetMicJackMode", 0x4250, kGet, 0xD350, U16, 0, true, {}, {}},
        {"SDK_SetAeAfLockKeyAssign", 0x4251, kSet, 0xD353, U16, 0, true, {}, {}},
        {"SDK_GetAeAfLockKeyAssign", 0x4252, kGet, 0xD353, U16, 0, true, {}, {}},
        {"SDK_SetCrossKeyAssign", 0x4253, kSet, 0xD354, U16, 0, true, {}, {}},
        {"SDK_GetCrossKeyAssign", 0x4254, kGet, 0xD354, U16, 0, true, {}, {}},
        {"SDK_SetBCRAppendDelimiter", 0x4905, kSet, 0xD162, U16, 0, false, {}, {}},
        {"SDK_GetBCRAppendDelimiter", 0x4906, kGet, 0xD162, U16, 0, false, {}, {}},
        {"SDK_SetSerialMode", 0x4907, kSet, 0xD101, U16, 0, false, {}, {}},
        {"SDK_GetSerialMode", 0x4908, kGet, 0xD101, U16, 0, false, {}, {}},
        {"SDK_SetIllumination", 0x4909, kSet, 0xD105, U16, 0, false, {}, {}},
        {"SDK_GetIllumination", 0x4910, kGet, 0xD105, U16, 0, false, {}, {}},
        {"SDK_SetViewfinderWarning", 0x4911, kSet, 0xD107, U16, 0, false, {}, {}},
        {"SDK_GetViewfinderWarning", 0x4912, kGet, 0xD107, U16, 0, false, {}, {}},
        {"SDK_SetDetectCameraRotation", 0x4913, kSet, 0xD109, U16, 0, false, {}, {}},
        {"SDK_GetDetectCameraRotation", 0x4914, kGet, 0xD109, U16, 0, false, {}, {}},
        {"SDK_SetAEAFLockButton", 0x4915, kSet, 0xD132, U16, 0, false, {}, {}},
        {"SDK_GetAEAFLockButton", 0x4916, kGet, 0xD132, U16, 0, false, {}, {}},
        {"SDK_SetAEAFLock", 0x4917, kSet, 0xD213, U16, 0, false, {}, {}},
        {"SDK_GetAEAFLock", 0x4918, kGet, 0xD213, U16, 0, false, {}, {}},
        {"SDK_SetCenterButton", 0x4919, kSet, 0xD133, U16, 0, false, {}, {}},
        {"SDK_GetCenterButton", 0x4920, kGet, 0xD133, U16, 0, false, {}, {}},
        {"SDK_SetMultiSelectorButton", 0x4921, kSet, 0xD134, U16, 0, false, {}, {}},
        {"SDK_GetMultiSelectorButton", 0x4922, kGet, 0xD134, U16, 0, false, {}, {}},
        {"SDK_SetButtonsAndDials", 0x4925, kSet, 0xD14B, U16, 0, false, {}, {}},
        {"SDK_GetButtonsAndDials", 0x4926, kGet, 0xD14B, U16, 0, false, {}, {}},
        {"SDK_SetVGR900Batteries", 0x4929, kSet, 0xD14E, U16, 0, false, {}, {}},
        {"SDK_GetVGR900Batteries", 0x4930, kGet, 0xD14E, U16, 0, false, {}, {}},
        {"SDK_SetAFOnForVGR900", 0x4931, kSet, 0xD14F, U16, 0, false, {}, {}},
        {"SDK_GetAFOnForVGR900", 0x4932, kGet, 0xD14F, U16, 0, false, {}, {}},
        {"SDK_SetDispBrightness", 0x4207, kSetSel, 0xD35A, I16, 1, true, {}, {}},
        {"SDK_SetDispBrightness", 0x4207, kSetSel, 0xD35B, I16, 2, true, {}, {}},
        {"SDK_GetDispBrightness", 0x4208, kGetSel, 0xD35A, I16, 1, true, {}, {}},
        {"SDK_GetDispBrightness", 0x4208, kGetSel, 0xD35B, I16, 2, true, {}, {}},
        {"SDK_SetDispChroma", 0x4227, kSetSel, 0xD35C, I16, 1, true, {}, {}},
        {"SDK_SetDispChroma", 0x4227, kSetSel, 0xD35D, I16, 2, true, {}, {}},
        {"SDK_GetDispChroma", 0x4228, kGetSel, 0xD35C, I16, 1, true, {}, {}},
        {"SDK_GetDispChroma", 0x4228, kGetSel, 0xD35D, I16, 2, true, {}, {}},
        {"SDK_SetViewMode", 0x4219, kSetSel, 0xD33F, U16, 1, true, {}, {}},
        {"SDK_SetViewMode", 0x4219, kSetSel, 0xD340, U16, 2, true, {}, {}},
        {"SDK_GetViewMode", 0x4220, kGetSel, 0xD33F, U16, 1, true, {}, {}},
        {"SDK_GetViewMode", 0x4220, kGetSel, 0xD340, U16, 2, true, {}, {}},
        {"SDK_CapViewMode", 0x4236, kCapSel, 0xD33F, U16, 1, true, {}, {}},
        {"SDK_CapViewMode", 0x4236, kCapSel, 0xD340, U16, 2, true, {}, {}},
        {"SDK_SetDispInfoMode", 0x4221, kSetSel, 0xD343, U16, 1, true, {}, {}},
        {"SDK_SetDispInfoMode", 0x4221, kSetSel, 0xD344, U16, 2, true, {}, {}},
        {"SDK_GetDispInfoMode", 0x4222, kGetSel, 0xD343, U16, 1, true, {}, {}},
        {"SDK_GetDispInfoMode", 0x4222, kGetSel, 0xD344, U16, 2, true, {}, {}},
        {"SDK_SetFunctionButton", 0x4241, kSetSel, 0xD361, U16, 1, true, {}, {}},
        {"SDK_SetFunctionButton", 0x4241, kSetSel, 0xD362, U16, 2, true, {}, {}},
        {"SDK_GetFunctionButton", 0x4242, kGetSel, 0xD361, U16, 1, true, {}, {}},
        {"SDK_GetFunctionButton", 0x4242, kGetSel, 0xD362, U16, 2, true, {}, {}},
        {"SDK_SetISODialHn", 0x4243, kSetSel, 0xD332, U16, 1, true, {}, {}},
        {"SDK_SetISODialHn", 0x4243, kSetSel, 0xD333, U16, 2, true, {}, {}},
        {"SDK_GetISODialHn", 0x4244, kGetSel, 0xD332, U16, 1, true, {}, {}},
        {"SDK_GetISODialHn", 0x4244, kGetSel, 0xD333, U16, 2, true, {}, {}},
        cmd("SDK_SetCommandDialSetting", 0x4923, false,
            [](Camera& c) {
                // Each argument has its own property, written one after the other in argument
                // order. A failure can therefore leave only the first ones changed, which the
                // button test checks.
                return c.Sym<long (*)(char**, long, long, long, long)>("SDK_SetCommandDialSetting")(c.h_, 1, 1, 1, 1);
            },
            {{kSetValue, 0xD147}, {kSetValue, 0xD148}, {kSetValue, 0xD149}, {kSetValue, 0xD14A}}),
        cmd("SDK_GetCommandDialSetting", 0x4924, false,
            [](Camera& c) {
                return c.Sym<long (*)(char**, long*, long*, long*, long*)>("SDK_GetCommandDialSetting")(
                    c.h_, &out[0], &out[1], &out[2], &out[3]);
            },
            {{kGetValue, 0xD147}, {kGetValue, 0xD148}, {kGetValue, 0xD149}, {kGetValue, 0xD14A}}),
        cmd("SDK_SetFrameGuideGridInfo", 0x4211, true,
            [](Camera& c) {
                // The direction picks the property as 0xD374 + direction, so 3 gives 0xD377 here
                // and 4 gives 0xD378 in the row below.
                return c.Sym<long (*)(char**, long, long*)>("SDK_SetFrameGuideGridInfo")(c.h_, 3, grid);
            },
            {{kSetValue, 0xD377}}),
        cmd("SDK_GetFrameGuideGridInfo", 0x4212, true,
            [](Camera& c) {
                return c.Sym<long (*)(char**, long, long*)>("SDK_GetFrameGuideGridInfo")(c.h_, 4, grid);
            },
            {{kGetValue, 0xD378}}),
    };
}

// A value the camera takes for the property: the last allowed one, else 7.
int64_t Allowed(const camsim::Property& p) {
    // Form 2 is an enumeration and form 1 a range, as in PTP's property description. An
    // enumeration of 0, 1, 2 gives 2, and a range from 0 to 10 gives 10. An empty enumeration
    // falls through to 7.
    if (p.form == 2 && !p.values.empty()) return p.values.back();
    if (p.form == 1) return p.max;
    return 7;
}
}  // namespace

// Runs the whole table against one camera, so values written by a row remain for the rows after
// it. Each row sets up what it needs and clears the recording before its call.
TEST(BodyExports, EveryExportReachesItsPropertyWithItsTypeAndFamily) {
    Camera cam("127.0.13.1");
    ASSERT_TRUE(cam.Open());
    for (const Row& row : Rows()) {
        SCOPED_TRACE(std::string(row.name) + " sel " + std::to_string(row.sel));
        ASSERT_NE(cam.Raw(row.name), nullptr);
        std::string name;
        // The table is pinned in both directions: a listed export must be found under its own
        // name, and an unlisted one must not be found at all.
        const long found = Info(cam, row.api, &name);
        if (row.info) {
            EXPECT_EQ(found, 0);
            EXPECT_EQ(name, row.name);
        } else {
            EXPECT_EQ(found, -1);
        }
        cam.Clear();
        if (row.kind == kCommand) {
            // Command rows compare the complete filtered traffic, so an extra, missing or
            // reordered operation fails the row. The size is asserted first because the loop
            // indexes both lists together.
            ASSERT_EQ(row.call(cam), 0);
            std::vector<Op> ops = cam.Traffic();
            ASSERT_EQ(ops.size(), row.touches.size());
            for (size_t i = 0; i < ops.size(); ++i) {
                EXPECT_EQ(ops[i].code, row.touches[i].op) << i;
                EXPECT_EQ(ops[i].prop(), row.touches[i].prop) << i;
            }
            continue;
        }
        // A copy taken before the call, so its limits and type serve as the expectation while the
        // live property changes.
        const camsim::Property p = *cam.dev_.property(row.prop);
        EXPECT_EQ(p.type, row.type);
        // The outputs start at -1, so one that the export never wrote is not mistaken for a real
        // 0. The list has 16 places, which the enumerations of the tested properties must not
        // exceed.
        long value = -1, count = -1, list[16] = {}, min = -1, max = -1;
        long r = -1;
        switch (row.kind) {
        case kSet:
        case kSetSel:
        case kReset: {
            const int64_t v = row.kind == kReset ? 0 : Allowed(p);
            // Gives the counter a value other than 0 first; otherwise a reset that did nothing
            // would pass.
            if (row.kind == kReset) cam.SetInt(row.prop, 9);
            if (row.kind == kSet) r = cam.Sym<long (*)(char**, long)>(row.name)(cam.h_, v);
            if (row.kind == kSetSel) r = cam.Sym<long (*)(char**, long, long)>(row.name)(cam.h_, row.sel, v);
            if (row.kind == kReset) r = cam.Sym<long (*)(char**)>(row.name)(cam.h_);
            ASSERT_EQ(r, 0);
            std::vector<Op> ops = OpsOn(cam.Traffic(), row.prop);
            ASSERT_EQ(ops.size(), 1u);
            EXPECT_EQ(ops[0].code, kSetValue);
            // Checks the bytes sent, and the next line checks what the camera stored. Together
            // they show that the value had the right width and was also accepted.
            EXPECT_EQ(Typed(ops[0], row.type), v);
            EXPECT_EQ(cam.dev_.property(row.prop)->curInt, v);
            break;
        }
        case kGet:
        case kGetSel: {
            // A negative number tests sign extension: -3 travels as 0xFFFD, and an export that
            // widened it as unsigned would return 65533.
            const int64_t v = row.type == I16 ? -3 : Allowed(p);
            cam.SetInt(row.prop, v);
            if (row.kind == kGet) r = cam.Sym<long (*)(char**, long*)>(row.name)(cam.h_, &value);
            if (row.kind == kGetSel) r = cam.Sym<long (*)(char**, long, long*)>(row.name)(cam.h_, row.sel, &value);
            ASSERT_EQ(r, 0);
            EXPECT_EQ(value, v);
            std::vector<Op> ops = OpsOn(cam.Traffic(), row.prop);
            ASSERT_EQ(ops.size(), 1u);
            EXPECT_EQ(ops[0].code, kGetValue);
            break;
        }
        case kCap:
        case kCapSel: {
            // The first call passes no list and asks only for the count. The second passes that
            // count back as the capacity and gets the values.
            if (row.kind == kCap) r = cam.Sym<long (*)(char**, long*, long*)>(row.name)(cam.h_, &count, nullptr);
            if (row.kind == kCapSel)
                r = cam.Sym<long (*)(char**, long, long*, long*)>(row.name)(cam.h_, row.sel, &count, nullptr);
            ASSERT_EQ(r, 0);
            ASSERT_EQ(p.form, 2);
            EXPECT_EQ(count, static_cast<long>(p.values.size()));
            if (row.kind == kCap) r = cam.Sym<long (*)(char**, long*, long*)>(row.name)(cam.h_, &count, list);
            if (row.kind == kCapSel)
                r = cam.Sym<long (*)(char**, long, long*, long*)>(row.name)(cam.h_, row.sel, &count, list);
            ASSERT_EQ(r, 0);
            for (long i = 0; i < count; ++i) EXPECT_EQ(list[i], p.values[i]);
            std::vector<Op> ops = OpsOn(cam.Traffic(), row.prop);
            // Each of the two calls asks the camera, so two operations on the property are
            // expected.
            ASSERT_EQ(ops.size(), 2u);
            EXPECT_EQ(ops[0].code, kGetDesc);
            break;
        }
        case kCapPair: {
            r = cam.Sym<long (*)(char**, long*, long*)>(row.name)(cam.h_, &min, &max);
            ASSERT_EQ(r, 0);
            // The pair is compared with the limits of a range, so the model has to describe the
            // property as one; the min and max of an enumeration would mean nothing here.
            ASSERT_EQ(p.form, 1);
            EXPECT_EQ(min, p.min);
            EXPECT_EQ(max, p.max);
            std::vector<Op> ops = OpsOn(cam.Traffic(), row.prop);
            ASSERT_EQ(ops.size(), 1u);
            EXPECT_EQ(ops[0].code, kGetDesc);
            break;
        }
        // Handled before the switch; the case is listed so that every Kind appears in it.
        case kCommand: break;
        }
    }
}

TEST(BodyExports, PreviewTimeWriteReadsTheChangeListAtOnce) {
    Camera cam("127.0.13.2");
    ASSERT_TRUE(cam.Open());
    cam.Clear();
    ASSERT_EQ(cam.Sym<long (*)(char**, long)>("SDK_SetPreviewTime")(cam.h_, 3), 0);
    // Traffic() would drop the very poll this test looks for, so the unfiltered list is used.
    std::vector<Op> all = cam.AllTraffic();
    size_t i = 0;
    while (i < all.size() && !(all[i].code == kSetValue && all[i].prop() == 0xD103)) ++i;
    // Covers two failures at once: if the write was not found, i equals the size, and if it was
    // the last operation, i + 1 does. In both cases there is no next operation to look at.
    ASSERT_LT(i + 1, all.size());
    EXPECT_EQ(all[i + 1].code, kGetValue);
    EXPECT_EQ(all[i + 1].prop(), 0xD212u);
}

TEST(BodyBattery, StatesAndRatiosFromTheCameraAndEveryFailureClearsAllSix) {
    Camera cam("127.0.13.3");
    ASSERT_TRUE(cam.Open());
    auto battery = cam.Sym<long (*)(char**, long*, long*, long*, long*, long*, long*)>("SDK_CheckBatteryInfo");
    long v[6];
    auto run = [&] {
        // Presets all six outputs, so the failing runs below can tell an output cleared to 0 from
        // one left untouched.
        for (long& x : v) x = 77;
        return battery(cam.h_, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
    };
    // The states sit in separate bytes, lowest first: 0x00020364 gives 0x64, then 3, then 2.
    cam.SetInt(0xD36A, 0x00020364);
    cam.SetText(0xD36B, "100,80,4294967295");
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(v[0], 0x64);
    EXPECT_EQ(v[1], 3);
    EXPECT_EQ(v[2], 2);
    EXPECT_EQ(v[3], 100);
    EXPECT_EQ(v[4], 80);
    EXPECT_EQ(v[5], 4294967295L);  // unsigned, zero-extended

    // Short texts: two fields, or an empty third one.
    for (const char* text : {"100,80", "100,80,", ""}) {
        SCOPED_TRACE(text);
        cam.SetText(0xD36B, text);
        // The states could still be read in these runs, yet they are cleared too: the call
        // delivers six values or none.
        EXPECT_EQ(run(), -1);
        for (long x : v) EXPECT_EQ(x, 0);
        EXPECT_EQ(cam.Error(), std::make_pair(0x4055L, 0x1002L));
    }
    long* none = nullptr;
    cam.Clear();
    EXPECT_EQ(battery(cam.h_, &v[0], &v[1], none, &v[3], &v[4], &v[5]), -1);
    EXPECT_EQ(cam.Error(), std::make_pair(0x4055L, 0x1002L));
    // A null output is refused before any property is read, not discovered when the result is
    // stored.
    EXPECT_TRUE(cam.Traffic().empty());

    // A text whose length byte claims more than the camera sent; the
    // transport takes it for a broken connection, so it comes last.
    cam.SetLyingText(0xD36B);
    EXPECT_EQ(run(), -1);
    for (long x : v) EXPECT_EQ(x, 0);
    EXPECT_EQ(cam.Error().first, 0x4055);
}

TEST(BodyLens, InformationRecordSlotsAreCutAndMissingFieldsStayEmpty) {
    Camera cam("127.0.13.4");
    ASSERT_TRUE(cam.Open());
    auto lens = cam.Sym<long (*)(char**, void*)>("SDK_GetLensInfo");
    unsigned char rec[156];
    // Reads up to the first zero byte. With the record filled with 0xAA beforehand, a slot without
    // a terminator would run on into the next bytes and fail the comparison.
    auto text = [&](size_t off) { return std::string(reinterpret_cast<const char*>(rec + off)); };
    auto i64 = [&](size_t off) {
        int64_t x;
        // Offset 140 is not a multiple of 8, so the number is copied and not read in place.
        std::memcpy(&x, rec + off, 8);
        return x;
    };
    cam.SetInt(0xD38A, 3);
    cam.SetInt(0xD38B, 65000);
    std::memset(rec, 0xAA, sizeof rec);
    ASSERT_EQ(lens(cam.h_, rec), 0);
    EXPECT_EQ(text(0), "KV-L2470");
    EXPECT_EQ(text(20), "Korv zoom 24-70 F4");
    EXPECT_EQ(text(120), "1.02");
    EXPECT_EQ(i64(140), 3);
    EXPECT_EQ(i64(148), 65000);

    // Thirty characters in the first field, and no third field.
    cam.SetText(0xD36D, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123," + std::string(120, 'n'));
    std::memset(rec, 0xAA, sizeof rec);
    ASSERT_EQ(lens(cam.h_, rec), 0);
    // A slot of 20 bytes keeps 19 characters and the terminator, so the thirty characters end at
    // S. In the same way the 120 letters of the second field are cut to 99.
    EXPECT_EQ(text(0), "ABCDEFGHIJKLMNOPQRS");
    EXPECT_EQ(text(20), std::string(99, 'n'));
    EXPECT_EQ(text(120), "");
    // The slot of a missing field must be zero throughout, not just begin with a terminator;
    // otherwise the 0xAA bytes would show here.
    for (size_t k = 121; k < 140; ++k) EXPECT_EQ(rec[k], 0) << k;

    // A lying text fails and leaves the record cleared.
    cam.SetLyingText(0xD36D);
    std::memset(rec, 0xAA, sizeof rec);
    EXPECT_EQ(lens(cam.h_, rec), -1);
    EXPECT_EQ(cam.Error().first, 0x4056);
    for (unsigned char b : rec) EXPECT_EQ(b, 0);
}

TEST(BodyLens, ZoomRangeAndListsForAZoomPosition) {
    Camera cam("127.0.13.5");
    ASSERT_TRUE(cam.Open());
    auto caps = cam.Sym<long (*)(char**, long*, long*)>("SDK_GetLensZoomPosCaps");
    auto fnumbers = cam.Sym<long (*)(char**, long, long*, long*)>("SDK_GetLensFNumberList");
    auto focal = cam.Sym<long (*)(char**, long, long*, long*)>("SDK_GetLensFocusLengthList");

    // A zoom position that is not a range of two values.
    camsim::Property zoom = *cam.dev_.property(0xD38C);
    // An enumeration, even one with usable values, is refused by this export with both outputs at
    // 0. SDK_CapCustomAutoPowerOff in the button test treats the same form differently.
    zoom.form = 2;
    zoom.values = {0, 1, 2};
    cam.dev_.addProperty(zoom);
    long min = 5, max = 5;
    EXPECT_EQ(caps(cam.h_, &min, &max), -1);
    EXPECT_EQ(min, 0);
    EXPECT_EQ(max, 0);
    EXPECT_EQ(cam.Error(), std::make_pair(0x4071L, 0x9100L));
    zoom.form = 1;
    zoom.min = 0;
    zoom.max = 10;
    // Puts a range back, so that the positions written below are valid for the camera.
    cam.dev_.addProperty(zoom);

    cam.SetText(0xD38D, "40,45,-50,56,63");
    long list[4] = {9, 9, 9, 9};
    // Room for two although the camera offers five values: the list is cut without an error, and
    // the third element must keep its 9.
    long n = 2;
    cam.Clear();
    ASSERT_EQ(fnumbers(cam.h_, 7, &n, list), 0);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(list[0], 40);
    EXPECT_EQ(list[1], 45);
    EXPECT_EQ(list[2], 9);
    std::vector<Op> ops = cam.Traffic();
    ASSERT_EQ(ops.size(), 2u);
    EXPECT_EQ(ops[0].prop(), 0xD38Cu);
    EXPECT_EQ(Typed(ops[0], U16), 7);
    EXPECT_EQ(cam.dev_.property(0xD38C)->curInt, 7);  // the selection stays

    n = 4;
    ASSERT_EQ(fnumbers(cam.h_, 7, &n, list), 0);
    EXPECT_EQ(n, 4);
    // The fields are signed numbers, and a negative one neither ends the list nor fails it. The
    // fifth value is dropped for lack of room.
    EXPECT_EQ(list[2], -50);
    // A capacity of 0 is a valid request that succeeds and stores nothing. It is not treated as a
    // question for the number of values.
    n = 0;
    list[0] = 9;
    ASSERT_EQ(fnumbers(cam.h_, 7, &n, list), 0);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(list[0], 9);
    // A list that stops at an empty field.
    cam.SetText(0xD38D, "28,,40");
    n = 4;
    ASSERT_EQ(fnumbers(cam.h_, 1, &n, list), 0);
    EXPECT_EQ(n, 1);

    cam.Clear();
    n = 4;
    // A negative position is refused before the selection is written, so the camera keeps the
    // earlier one.
    EXPECT_EQ(fnumbers(cam.h_, -1, &n, list), -1);
    EXPECT_EQ(cam.Error(), std::make_pair(0x4072L, 0x1002L));
    EXPECT_TRUE(cam.Quiet());

    long f = -1, f35 = -1;
    cam.SetText(0xD38E, "24,36");
    ASSERT_EQ(focal(cam.h_, 2, &f, &f35), 0);
    EXPECT_EQ(f, 24);
    EXPECT_EQ(f35, 36);
    // Exactly two values are required. One too few and one too many both fail, in contrast to the
    // f-number list, which takes whatever is there.
    for (const char* text : {"24", "24,36,50"}) {
        SCOPED_TRACE(text);
        cam.SetText(0xD38E, text);
        f = f35 = -1;
        EXPECT_EQ(focal(cam.h_, 2, &f, &f35), -1);
        EXPECT_EQ(f, 0);
        EXPECT_EQ(f35, 0);
        EXPECT_EQ(cam.Error(), std::make_pair(0x4073L, 0x9100L));
    }
}

TEST(BodyCounters, ReadWriteResetAndChooseTheCounter) {
    Camera cam("127.0.13.6");
    ASSERT_TRUE(cam.Open());
    auto count = cam.Sym<long (*)(char**, long*, long*, long*)>("SDK_GetShutterCount");
    auto countEx = cam.Sym<long (*)(char**, long*, long*, long*)>("SDK_GetShutterCountEx");
    auto inc = cam.Sym<long (*)(char**)>("SDK_IncShutterExchangeCount");
    auto set = cam.Sym<long (*)(char**, long, long)>("SDK_SetShutterCount");
    // Four different values, so that an export reading the wrong counter, or storing into the
    // wrong output, is noticed.
    cam.SetInt(0xD154, 1234);
    // The largest signed 32-bit number; it must arrive as a positive value.
    cam.SetInt(0xD16D, 0x7FFFFFFF);
    cam.SetInt(0xD310, 5678);
    cam.SetInt(0xD155, 2);
    long a = 0, b = 0, c = 0;
    ASSERT_EQ(count(cam.h_, &a, &b, &c), 0);
    EXPECT_EQ(a, 1234);
    EXPECT_EQ(b, 5678);
    EXPECT_EQ(c, 2);
    ASSERT_EQ(countEx(cam.h_, &a, &b, &c), 0);
    EXPECT_EQ(a, 0x7FFFFFFF);
    EXPECT_EQ(count(cam.h_, &a, nullptr, &c), -1);
    EXPECT_EQ(cam.Error(), std::make_pair(0x4101L, 0x1002L));

    ASSERT_EQ(inc(cam.h_), 0);
    ASSERT_EQ(inc(cam.h_), 0);
    // Two calls raise 2 to 4, so the second one worked from the value the first had written.
    EXPECT_EQ(cam.dev_.property(0xD155)->curInt, 4);
    // A read the camera refuses writes nothing.
    camsim::OpFault fault;
    // Makes the camera refuse value reads until clearFaults(). The increment depends on its read,
    // so it must stop there and not write a count based on a value it never got.
    fault.op = kGetValue;
    fault.response = camsim::ptp::DevicePropNotSupported;
    cam.dev_.addFault(fault);
    cam.Clear();
    EXPECT_EQ(inc(cam.h_), -1);
    cam.dev_.clearFaults();
    for (const Op& op : OpsOn(cam.Traffic(), 0xD155)) EXPECT_EQ(op.code, kGetValue);
    EXPECT_EQ(cam.dev_.property(0xD155)->curInt, 4);

    ASSERT_EQ(cam.Sym<long (*)(char**)>("SDK_ResetShotCount")(cam.h_), 0);
    ASSERT_EQ(count(cam.h_, &a, &b, &c), 0);
    EXPECT_EQ(a, 0);
    // Resetting the one counter must leave its neighbour, the total count, as it was.
    EXPECT_EQ(b, 5678);

    // The valid selectors are 1 to 3, as the export table shows; these are the values just
    // outside.
    for (long type : {0L, 4L}) {
        cam.Clear();
        EXPECT_EQ(set(cam.h_, type, 10), -1);
        EXPECT_EQ(cam.Error(), std::make_pair(0x4114L, 0x1002L));
        EXPECT_TRUE(cam.Quiet());
    }
}

TEST(BodyGrid, RecordRoundTripThroughTheCameraText) {
    Camera cam("127.0.13.7");
    ASSERT_TRUE(cam.Open());
    auto set = cam.Sym<long (*)(char**, long, long*)>("SDK_SetFrameGuideGridInfo");
    auto get = cam.Sym<long (*)(char**, long, long*)>("SDK_GetFrameGuideGridInfo");
    long zeros[14] = {};
    cam.Clear();
    ASSERT_EQ(set(cam.h_, 2, zeros), 0);
    std::vector<Op> ops = OpsOn(cam.Traffic(), 0xD376);
    ASSERT_EQ(ops.size(), 1u);
    std::string zeroText;
    // Every number is followed by a comma, the last one included, so fourteen zeros make 14 * 2 =
    // 28 characters.
    for (int i = 0; i < 14; ++i) zeroText += "0,";
    EXPECT_EQ(Text(ops[0]), zeroText);
    EXPECT_EQ(zeroText.size(), 28u);

    long grid[14], back[14];
    // Gives a different value to each place, from -7000 up in steps of 1000, so swapped fields
    // would be seen. The first and the last are then replaced by special cases.
    for (int i = 0; i < 14; ++i) grid[i] = (i - 7) * 1000;
    grid[0] = -1;
    grid[13] = 0x100000005L;  // only the low 32 bits travel
    for (long dir = 1; dir <= 4; ++dir) {
        SCOPED_TRACE(dir);
        ASSERT_EQ(set(cam.h_, dir, grid), 0);
        // The four directions map to 0xD375 through 0xD378. Checking both ends of the text shows
        // the sign kept in the first field and the last number cut to 5, with its comma.
        std::string text = cam.dev_.property(static_cast<uint16_t>(0xD374 + dir))->curText;
        EXPECT_EQ(text.substr(0, 3), "-1,");
        EXPECT_EQ(text.substr(text.size() - 2), "5,");
        for (long& x : back) x = 42;
        ASSERT_EQ(get(cam.h_, dir, back), 0);
        for (int i = 0; i < 13; ++i) EXPECT_EQ(back[i], grid[i]) << i;
        // 0x100000005 loses its upper half on the way out, so 5 comes back and the last place is
        // compared apart from the others.
        EXPECT_EQ(back[13], 5);
    }

    // Thirteen fields: the fourteenth is missing.
    cam.SetText(0xD375, "1,2,3,4,5,6,7,8,9,10,11,12,13,");
    for (long& x : back) x = 42;
    EXPECT_EQ(get(cam.h_, 1, back), -1);
    EXPECT_EQ(cam.Error(), std::make_pair(0x4212L, 0x1002L));
    EXPECT_EQ(back[12], 13);  // what was stored before the failure stays
    // The missing field leaves its place at the preset 42. Callers cannot rely on a cleared array
    // after a failure, unlike with the battery and lens calls.
    EXPECT_EQ(back[13], 42);

    // The directions just outside the valid range of 1 to 4 must be refused before anything is
    // sent.
    for (long dir : {0L, 5L}) {
        cam.Clear();
        EXPECT_EQ(set(cam.h_, dir, grid), -1);
        EXPECT_EQ(cam.Error(), std::make_pair(0x4211L, 0x1002L));
        EXPECT_TRUE(cam.Quiet());
    }
    EXPECT_EQ(set(cam.h_, 1, nullptr), -1);
    EXPECT_EQ(cam.Error(), std::make_pair(0x4211L, 0x1002L));

    // Last: the transport takes a lying text for a broken connection.
    cam.SetLyingText(0xD377);
    EXPECT_EQ(get(cam.h_, 3, back), -1);
    EXPECT_EQ(cam.Error().first, 0x4212);
}

TEST(BodyButtons, SelectorsRangesAndCommandDials) {
    Camera cam("127.0.13.8");
    ASSERT_TRUE(cam.Open());
    auto brightness = cam.Sym<long (*)(char**, long, long)>("SDK_SetDispBrightness");
    cam.Clear();
    EXPECT_EQ(brightness(cam.h_, 3, 1), -1);
    EXPECT_EQ(cam.Error(), std::make_pair(0x4207L, 0x1002L));
    EXPECT_TRUE(cam.Quiet());
    ASSERT_EQ(brightness(cam.h_, 1, -2), 0);
    std::vector<Op> ops = OpsOn(cam.Traffic(), 0xD35A);
    ASSERT_EQ(ops.size(), 1u);
    // -2 as a 16-bit two's complement number is 0xFFFE, and PTP sends the low byte first.
    EXPECT_EQ(ops[0].data, (std::vector<uint8_t>{0xFE, 0xFF}));

    long n = 0, list[4];
    cam.Clear();
    // Selector 0 is below the valid 1 and 2, and it is refused for capability lists just as 3 is
    // for the brightness setting above.
    EXPECT_EQ(cam.Sym<long (*)(char**, long, long*, long*)>("SDK_CapViewMode")(cam.h_, 0, &n, list), -1);
    EXPECT_EQ(cam.Error(), std::make_pair(0x4236L, 0x1002L));
    EXPECT_TRUE(cam.Quiet());

    auto autoOff = cam.Sym<long (*)(char**, long*, long*)>("SDK_CapCustomAutoPowerOff");
    long min = 0, max = 0;
    EXPECT_EQ(autoOff(cam.h_, &min, nullptr), -1);
    EXPECT_EQ(cam.Error(), std::make_pair(0x4237L, 0x1002L));
    // An enumeration gives its first two values; a single value gives 0 as its maximum.
    camsim::Property p = *cam.dev_.property(0xD364);
    // The opposite of the zoom position range: here an enumeration is accepted in place of a
    // range.
    p.form = 2;
    p.values = {30};
    p.curInt = 30;
    cam.dev_.addProperty(p);
    min = max = -1;
    ASSERT_EQ(autoOff(cam.h_, &min, &max), 0);
    EXPECT_EQ(min, 30);
    // The missing second value is reported as 0, so a maximum below the minimum is possible for a
    // caller to receive.
    EXPECT_EQ(max, 0);

    // A refused second dial property: the first stays written, the last two are not sent.
    auto dials = cam.Sym<long (*)(char**, long, long, long, long)>("SDK_SetCommandDialSetting");
    camsim::Property second = *cam.dev_.property(0xD148);
    // Makes the simulated camera refuse the second of the four writes, which shows what happens to
    // a sequence broken in the middle.
    second.writable = false;
    cam.dev_.addProperty(second);
    cam.Clear();
    EXPECT_EQ(dials(cam.h_, 1, 1, 1, 1), -1);
    EXPECT_EQ(cam.Error().first, 0x4923);
    EXPECT_EQ(cam.dev_.property(0xD147)->curInt, 1);
    // The refused write itself was sent, once and without a retry; the two after it must not
    // appear at all.
    EXPECT_EQ(OpsOn(cam.Traffic(), 0xD148).size(), 1u);
    EXPECT_TRUE(OpsOn(cam.Traffic(), 0xD149).empty());
    EXPECT_TRUE(OpsOn(cam.Traffic(), 0xD14A).empty());

    long out[4] = {};
    auto getDials = cam.Sym<long (*)(char**, long*, long*, long*, long*)>("SDK_GetCommandDialSetting");
    EXPECT_EQ(getDials(cam.h_, &out[0], &out[1], nullptr, &out[3]), -1);
    EXPECT_EQ(cam.Error(), std::make_pair(0x4924L, 0x1002L));
    ASSERT_EQ(getDials(cam.h_, &out[0], &out[1], &out[2], &out[3]), 0);
    // Reads back the half-finished setting from above: the first dial was written, the second
    // still holds 0.
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[1], 0);
}

TEST(BodyChanges, ConvertersFedByTheCameraChangeList) {
    Camera cam("127.0.13.9");
    ASSERT_TRUE(cam.Open());
    // The camera's own values are set apart from the pushed ones, so the entries show which
    // numbers come from the change list and which are read from the camera afterwards.
    cam.SetText(0xD36B, "90,70,50");
    cam.SetInt(0xD154, 11);
    cam.SetInt(0xD310, 22);
    cam.SetInt(0xD155, 33);
    cam.SetInt(0xD16D, 44);
    // Only the extended count: one report, read from the camera.
    cam.dev_.pushChange(0xD16D, 44);
    auto only = cam.Changes([](auto& all) { return !all.empty(); });
    // Exactly one entry: the extended count must not also bring a report for SDK_GetShutterCount,
    // 0x4101.
    ASSERT_EQ(only.size(), 1u);
    EXPECT_EQ(only[0][0], 0x4113);
    EXPECT_EQ(only[0][1], 44);
    EXPECT_EQ(only[0][2], 22);
    EXPECT_EQ(only[0][3], 33);

    // The entry should hold 0x50, 0x02 and 0x01, the bytes of this number from the lowest up. The
    // ratios are not part of the change and come from the camera's text.
    cam.dev_.pushChange(0xD36A, 0x00010250);  // the pending value, not the camera's
    cam.dev_.pushChange(0xD310, 22);
    // A change names only the property, while the report has to name the selector as well: 0xD35B
    // becomes SDK_GetDispBrightness, 0x4208, with selector 2. The grid property 0xD377 likewise
    // becomes direction 3.
    cam.dev_.pushChange(0xD35B, 0xFFFE);
    cam.dev_.pushChange(0xD377, 0);
    cam.dev_.pushChange(0xD103, 4);
    cam.dev_.pushChange(0xD36D, 0);
    cam.dev_.pushChange(0xD14C, 50);  // not in this model's table: dropped
    auto has = [](const std::vector<std::vector<int64_t>>& all, int64_t api) {
        for (auto& e : all)
            if (e[0] == api) return true;
        return false;
    };
    // Waits until all six expected API codes have arrived, in whichever order and number of
    // records they come.
    auto all = cam.Changes([&](auto& got) {
        for (int64_t api : {0x4055, 0x4101, 0x4208, 0x4212, 0x4202, 0x4056})
            if (!has(got, api)) return false;
        return true;
    });
    std::map<int64_t, std::vector<int64_t>> by;
    for (auto& e : all) {
        // An API code may appear only once over all the records collected, so one change must not
        // be reported twice.
        EXPECT_FALSE(by.count(e[0])) << std::hex << e[0];
        by[e[0]] = e;
    }
    ASSERT_TRUE(by.count(0x4055));
    // Element 0 is the API code, so the six outputs of the battery call are elements 1 to 6, in
    // the order of its parameters.
    EXPECT_EQ(std::vector<int64_t>(by[0x4055].begin() + 1, by[0x4055].begin() + 7),
              (std::vector<int64_t>{0x50, 0x02, 0x01, 90, 70, 50}));
    ASSERT_TRUE(by.count(0x4101));
    EXPECT_EQ(std::vector<int64_t>(by[0x4101].begin() + 1, by[0x4101].begin() + 4), (std::vector<int64_t>{11, 22, 33}));
    ASSERT_TRUE(by.count(0x4208));
    EXPECT_EQ(by[0x4208][1], 2);
    ASSERT_TRUE(by.count(0x4212));
    EXPECT_EQ(by[0x4212][1], 3);
    ASSERT_TRUE(by.count(0x4202));
    EXPECT_EQ(by[0x4202][1], 4);
    // Both the setter's and the getter's code are checked for the dropped property 0xD14C.
    EXPECT_FALSE(by.count(0x4927));
    EXPECT_FALSE(by.count(0x4928));

    // A battery report whose ratio text is short fails the whole record.
    cam.SetText(0xD36B, "90");
    {
        std::lock_guard<std::mutex> l(g_m);
        // Forgets events of the earlier changes, so the wait below is meant for the change pushed
        // next. Changes() cannot be used for this part, as it records a failure when the record is
        // refused.
        g_changes = 0;
    }
    cam.dev_.pushChange(0xD36A, 1);
    {
        std::unique_lock<std::mutex> l(g_m);
        g_cv.wait_for(l, std::chrono::seconds(60), [] { return g_changes > 0; });
    }
    // Filled with 0xAA so that the two zero bytes checked below must have been written by the
    // failing call: they are the entry count, which tells a caller there is nothing to read.
    std::vector<unsigned char> record(17602, 0xAA);
    auto changed = cam.Sym<long (*)(char**, void*)>("SDK_GetChangedProperty");
    EXPECT_EQ(changed(cam.h_, record.data()), -1);
    EXPECT_EQ(record[0], 0);
    EXPECT_EQ(record[1], 0);
    // The error is booked on the change read, 0x1035, and not on the battery call's 0x4055, though
    // the error code 0x1002 is the one the battery call gives for a short text.
    EXPECT_EQ(cam.Error(), std::make_pair(0x1035L, 0x1002L));
}
