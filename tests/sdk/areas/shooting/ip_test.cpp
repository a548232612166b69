// The exposure, shooting and image-transfer exports of the built bundle over the app tree's
// PTP/IP library against the simulator; every check reads the traffic the simulator recorded.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "camsim/codec.h"
#include "camsim/description.h"
#include "camsim/device.h"
#include "camsim/discovery.h"
#include "camsim/ptpip_server.h"
#include "sdkframe/DetectOptions.h"
#include "sdkframe/SDKAPILayout.h"

namespace {

// The caller's records, as the dispatcher lays them out.
struct ImageInfo {
    char fileName[32];
    int64_t format, dataSize, pixelHeight, pixelWidth, bitDepth, previewSize, objectHandle;
};
// The 32 name bytes and seven 8-byte fields add up to 88 with no padding, so two records can be
// compared whole with memcmp, as the transfer test does.
static_assert(sizeof(ImageInfo) == 88);
// The lone byte at the end is padded to the 8-byte alignment of the other fields, which makes the
// record 32 bytes long.
struct ISOAuto {
    int64_t defaultISO, maxISO, minShutterSpeed;
    uint8_t reserved;
};

// Loads the bundle on the first call and keeps the handle for the life of the process. It is not
// closed again, so function pointers taken from it stay valid from one test to the next. A failure
// is kept too: without KV_BUILD_DIR, or when dlopen fails, each call returns null, and Start
// asserts on that.
void* Bundle() {
    static void* lib = [] {
        const char* build = std::getenv("KV_BUILD_DIR");
        if (!build) return static_cast<void*>(nullptr);
        const std::string path =
            std::string(build) + "/tethrix.app/Contents/Resources/KV0013API.bundle/Contents/MacOS/KV0013API";
        return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    }();
    return lib;
}

// Null means either that the bundle did not load or that it has no such export.
void* Sym(const char* name) { return Bundle() ? dlsym(Bundle(), name) : nullptr; }
// Nothing checks F against the export, so the caller must spell out the real signature, down to
// the pointer arguments.
template <class F>
F Fn(const char* name) {
    return reinterpret_cast<F>(Sym(name));
}

// One operation the computer sent, with its data phase.
struct Op {
    uint16_t code;
    std::vector<uint32_t> params;
    // Stays empty when the computer sent no data with the command, as for a read, where the data
    // comes from the camera.
    std::vector<uint8_t> data;
};

// Rebuilds operations from the recorded packets. A command opens a new entry and a data container
// is attached to the latest one, so the result depends on the recording being in sending order.
// Answers from the camera and other channels are skipped.
std::vector<Op> Sent(const camsim::Device& dev) {
    std::vector<Op> ops;
    for (const auto& e : dev.recording()) {
        if (!e.fromComputer || e.channel != "ptpip") continue;
        camsim::Container c;
        // A packet that does not decode as a container is skipped rather than failing the test.
        if (camsim::decodeContainer(e.bytes.data(), e.bytes.size(), c) != camsim::DecodeError::None) continue;
        if (c.type == camsim::kCommand) ops.push_back({c.code, c.params, {}});
        // Data that arrives before any command has no operation to belong to and is dropped, for
        // instance when the recording was cleared between a command and its data.
        if (c.type == camsim::kData && !ops.empty()) ops.back().data = c.data;
    }
    return ops;
}

// Property traffic of a call: reads, writes and descriptions, without the polls and the
// error-status clear that comes before every call.
std::vector<Op> PropertyOps(const camsim::Device& dev) {
    std::vector<Op> out;
    for (auto& op : Sent(dev)) {
        // The three standard PTP property operations: 0x1014 describes, 0x1015 reads and 0x1016
        // writes.
        if (op.code != 0x1014 && op.code != 0x1015 && op.code != 0x1016) continue;
        // Background traffic can fall into the middle of a call. Without this filter the operation
        // counts that the tests compare would depend on timing.
        if (op.params.empty() || op.params[0] == 0xD212 || op.params[0] == 0xD21C) continue;
        out.push_back(op);
    }
    return out;
}

// The capture functions written and the captures started, in order: "D208=0x200", "IC".
std::vector<std::string> CaptureSequence(const camsim::Device& dev) {
    // Writes of 0xD208 and InitiateCapture (0x100E) share one list, so a test can see that each
    // function was written before the capture that uses it.
    std::vector<std::string> seq;
    for (auto& op : Sent(dev)) {
        if (op.code == 0x100E) seq.push_back("IC");
        // Only a two-byte value is listed, low byte first: the bytes 04 03 become "D208=0x304". A
        // write of another width is left out, and the comparison with the expected sequence then
        // fails.
        if (op.code == 0x1016 && !op.params.empty() && op.params[0] == 0xD208 && op.data.size() == 2) {
            char text[32];
            std::snprintf(text, sizeof text, "D208=0x%x", unsigned(op.data[0] | op.data[1] << 8));
            seq.push_back(text);
        }
    }
    return seq;
}

// Gives the low n bytes of v, least significant first. The cast to unsigned makes negative values
// come out in two's complement: -67 in two bytes is 0xFFBD, sent as BD FF.
std::vector<uint8_t> LE(int64_t v, size_t n) {
    std::vector<uint8_t> b;
    for (size_t i = 0; i < n; ++i) b.push_back(uint8_t(uint64_t(v) >> (8 * i)));
    return b;
}

// Holds only for the four integer types the table uses: 3 and 4 take two bytes, 5 and 6 take four.
// Another type in the table needs its own width here.
size_t TypeBytes(uint16_t type) { return type == 3 || type == 4 ? 2 : 4; }

// SDK_Open is given a callback, but these tests learn nothing from events: they check return
// values, outputs and recorded traffic.
long OnEvent(char**, long, unsigned long) { return 0; }

// Each test calls Start first with its own loopback address, and the SDK searches only that
// address, so it finds this test's simulator and not another one. TearDown undoes as much of Start
// as was reached.
class ShootingOverIp : public ::testing::Test {
protected:
    // The order matters: the camera description is loaded before the server uses the device, and
    // both the server and the discovery responder run before SDK_Detect looks for a camera.
    // SDK_Open then takes index 0, which is valid because exactly one camera was found.
    void Start(const char* address) {
        ASSERT_NE(Bundle(), nullptr) << dlerror();
        std::string err;
        ASSERT_TRUE(camsim::loadDescription(dev, std::string(KV_CAMSIM_MODELS_DIR) + "/ZRM9A.json", &err)) << err;
        server = std::make_unique<camsim::PtpIpServer>(dev, address);
        ASSERT_TRUE(server->start(&err)) << err;
        responder = std::make_unique<camsim::DiscoveryResponder>(dev, address);
        ASSERT_TRUE(responder->start(&err)) << err;
        ASSERT_EQ(Fn<long (*)(void*)>("SDK_Init")(nullptr), 0);
        // Set only after SDK_Init succeeded, so that TearDown pairs SDK_Exit with a successful
        // start.
        initialised = true;
        SDK_DETECT_OPTIONS options{};
        options.TransportSelection = kvsdk::layout::kTransportIP;
        // The options hold only a pointer to the characters, so the string is a member and not a
        // temporary that would be gone before SDK_Detect reads it.
        target = address;
        options.WifiEnum.pTargets = target.c_str();
        options.WifiEnum.Flags = KPL_WIFI_ENUM_SEARCH_TARGETS;
        long n = 0;
        ASSERT_EQ(Fn<long (*)(void*, long*)>("SDK_Detect")(&options, &n), 0);
        ASSERT_EQ(n, 1);
        using OpenFn = long (*)(long, char***, long (*)(char**, long, unsigned long), unsigned long);
        ASSERT_EQ(Fn<OpenFn>("SDK_Open")(0, &h, &OnEvent, 0), 0);
        ASSERT_NE(h, nullptr);
    }

    // Runs from the inside out: the handle is closed, then the SDK is left, and only then do the
    // responder and the server stop, so the closing traffic still has a camera to answer it. Each
    // step is guarded because Start may have ended early.
    void TearDown() override {
        if (h) { EXPECT_EQ(Fn<long (*)(char**)>("SDK_Close")(h), 0); }
        if (initialised) { EXPECT_EQ(Fn<long (*)()>("SDK_Exit")(), 0); }
        if (responder) responder->stop();
        if (server) server->stop();
    }

    // The error pair recorded for the camera.
    std::pair<long, long> LastError() {
        // Both numbers start at 0, so a pair of zeros means that nothing was reported. Read it
        // right after the failing call, before another call can record its own error.
        long api = 0, code = 0;
        Fn<long (*)(char**, long*, long*)>("SDK_GetErrorNumber")(h, &api, &code);
        return {api, code};
    }

    // Serves the exports that take the handle and one output. The name is looked up at run time,
    // so a misspelt one shows up only when the test runs.
    long Call1(const char* name, long* out) { return Fn<long (*)(char**, long*)>(name)(h, out); }

    // Declared before the server and the responder, which are built on it; members are destroyed
    // in reverse order, so the device outlives both.
    camsim::Device dev;
    std::unique_ptr<camsim::PtpIpServer> server;
    std::unique_ptr<camsim::DiscoveryResponder> responder;
    std::string target;
    bool initialised = false;
    // Null until SDK_Open succeeds. TearDown uses it to decide whether there is a session to
    // close.
    char** h = nullptr;
};

// ---------------------------------------------------------------- every export

struct PropType {
    uint16_t code;
    uint16_t type;  // PTP data type of the value on the wire
};

// One case of the export table: how to call the export, what must go over the wire and what the
// caller must get back. The same export may have several rows, one for each value worth checking.
struct Row {
    using Call = std::function<long(void* fn, char** h, long* out)>;
    // The defaults let a row stop after its last relevant column. A refused row has to spell out
    // empty values and outputs to reach its error code and the final false.
    Row(const char* n, long a, char f, std::vector<PropType> p, Call c, std::vector<int64_t> v = {},
        std::vector<long> o = {}, long res = 0, bool t = true)
        : name(n), api(a), family(f), props(std::move(p)), call(std::move(c)), values(std::move(v)),
          outputs(std::move(o)), result(res), traffic(t) {}
    const char* name;
    long api;
    char family;  // 'S' writes, 'G' reads, 'C' allowed values
    // Listed in the order the export must touch them. The first one is also the property whose
    // refusal is tested, so a row needs at least one entry.
    std::vector<PropType> props;
    // Takes the export as a plain pointer, and the helper that built the call casts it back. This
    // way exports with different signatures fit in one table.
    Call call;
    std::vector<int64_t> values;  // S: the values sent; G: the camera's values before the call
    std::vector<long> outputs;    // G and C: what the caller receives
    long result;                  // the reported error code of a refused call
    bool traffic;                 // false: refused before anything is sent
};

using F1 = long (*)(char**, long);
using F2 = long (*)(char**, long, long);
using G1 = long (*)(char**, long*);
using G2 = long (*)(char**, long*, long*);
// The setter helpers capture their arguments and ignore the output cells, which stay as the test
// filled them.
auto Set1(long v) {
    return [v](void* f, char** h, long*) { return reinterpret_cast<F1>(f)(h, v); };
}
auto Set2(long a, long b) {
    return [a, b](void* f, char** h, long*) { return reinterpret_cast<F2>(f)(h, a, b); };
}
auto Get1() {
    return [](void* f, char** h, long* o) { return reinterpret_cast<G1>(f)(h, &o[0]); };
}
auto Get2() {
    return [](void* f, char** h, long* o) { return reinterpret_cast<G2>(f)(h, &o[0], &o[1]); };
}
// A count cell first, then the values.
auto CapList(long capacity) {
    // The first cell goes in as the capacity and comes back as the count. The test offers four
    // cells, so the capacity may be 3 at most. CapList(3) fills all of them: 3, 0, 2000, 10000.
    return [capacity](void* f, char** h, long* o) {
        o[0] = capacity;
        return reinterpret_cast<G2>(f)(h, &o[0], &o[1]);
    };
}
// The same call shape as Set2, under a name that tells that the first argument selects a mode and
// so a property.
auto ModeSet(long mode, long level) {
    return [mode, level](void* f, char** h, long*) { return reinterpret_cast<F2>(f)(h, mode, level); };
}
// The mode goes in by value and the level comes back in the first cell.
auto ModeGet(long mode) {
    return [mode](void* f, char** h, long* o) {
        return reinterpret_cast<long (*)(char**, long, long*)>(f)(h, mode, &o[0]);
    };
}
auto IsoSet(long n, ISOAuto rec) {
    // Mutable because the export takes a pointer to a record it could write to. It gets the
    // lambda's own copy, which is used again for the second, refused call of the row.
    return [n, rec](void* f, char** h, long*) mutable {
        return reinterpret_cast<long (*)(char**, long, ISOAuto*)>(f)(h, n, &rec);
    };
}
auto IsoGet() {
    return [](void* f, char** h, long* o) {
        ISOAuto rec;
        // Filled with a pattern so that the expected 0 in the reserved byte proves that the export
        // wrote it. An untouched byte would read as 0x5A, that is 90.
        std::memset(&rec, 0x5A, sizeof rec);
        long r = reinterpret_cast<long (*)(char**, long, ISOAuto*)>(f)(h, 1, &rec);
        o[0] = rec.defaultISO;
        o[1] = rec.maxISO;
        o[2] = rec.minShutterSpeed;
        o[3] = rec.reserved;
        return r;
    };
}
// Two ranges through four separate pointers; the table expects both lower limits first and then
// both upper limits.
auto FineTuneCaps() {
    return [](void* f, char** h, long* o) {
        return reinterpret_cast<long (*)(char**, long*, long*, long*, long*)>(f)(h, &o[0], &o[1], &o[2], &o[3]);
    };
}

// The PTP data type codes of the signed and unsigned 16-bit and 32-bit integers. TypeBytes tells
// their width from these numbers.
constexpr uint16_t I16 = 3, U16 = 4, I32 = 5, U32 = 6;

// The values sent or read are those on the wire, which can differ from the caller's. An exposure
// bias of -2 goes out as -67 and reads back as -2. Burst interval 2 goes out as 500, while 3 is
// refused. With a second argument of 1, SDK_SetShutterSpeed sends 0xFFF0 whatever the first one is
// (123 here), and the getter returns that as 65520 and 1.
std::vector<Row> Rows() {
    // For the photometry level the mode picks the property: mode 3 reads 0xD11D and mode 4 writes
    // 0xD11E.
    return {
        {"SDK_SetAEMode", 0x2001, 'S', {{0x500E, U16}}, Set1(4), {4}},
        {"SDK_GetAEMode", 0x2002, 'G', {{0x500E, U16}}, Get1(), {3}, {3}},
        {"SDK_SetShutterSpeed", 0x2003, 'S', {{0x500D, U32}}, Set2(123, 1), {0xFFF0}},
        {"SDK_SetShutterSpeed", 0x2003, 'S', {{0x500D, U32}}, Set2(15625, 0), {15625}},
        {"SDK_GetShutterSpeed", 0x2004, 'G', {{0x500D, U32}}, Get2(), {0xFFF0}, {65520, 1}},
        {"SDK_GetShutterSpeed", 0x2004, 'G', {{0x500D, U32}}, Get2(), {15625}, {15625, 0}},
        {"SDK_SetExposureBias", 0x2005, 'S', {{0x5010, I16}}, Set1(-2), {-67}},
        {"SDK_SetExposureBias", 0x2005, 'S', {{0x5010, I16}}, Set1(91), {}, {}, 0x1002, false},
        {"SDK_GetExposureBias", 0x2006, 'G', {{0x5010, I16}}, Get1(), {-67}, {-2}},
        {"SDK_SetSensitivity", 0x2007, 'S', {{0x500F, I32}}, Set1(800), {800}},
        {"SDK_GetSensitivity", 0x2008, 'G', {{0x500F, I32}}, Get1(), {6400}, {6400}},
        {"SDK_SetMeteringMode", 0x2009, 'S', {{0x500B, U16}}, Set1(1), {1}},
        {"SDK_GetMeteringMode", 0x2010, 'G', {{0x500B, U16}}, Get1(), {4}, {4}},
        {"SDK_SetISOAutoSetting", 0x2011, 'S', {{0xD115, U16}, {0xD116, U16}, {0xD117, U32}},
         IsoSet(1, {200, 3200, 125, 0}), {200, 3200, 125}},
        {"SDK_SetISOAutoSetting", 0x2011, 'S', {{0xD115, U16}}, IsoSet(2, {200, 3200, 125, 0}), {}, {}, 0x1002,
         false},
        {"SDK_GetISOAutoSetting", 0x2012, 'G', {{0xD115, U16}, {0xD116, U16}, {0xD117, U32}}, IsoGet(),
         {400, 6400, 250}, {400, 6400, 250, 0}},
        {"SDK_SetProgramShift", 0x2013, 'S', {{0xD205, I16}}, Set1(-3), {-3}},
        {"SDK_GetProgramShift", 0x2014, 'G', {{0xD205, I16}}, Get1(), {-2}, {-2}},
        {"SDK_CapProgramShift", 0x2015, 'C', {{0xD205, I16}}, CapList(2), {}, {2, -5, 5}},
        {"SDK_SetCompensationStep", 0x2027, 'S', {{0xD119, U16}}, Set1(1), {1}},
        {"SDK_GetCompensationStep", 0x2028, 'G', {{0xD119, U16}}, Get1(), {2}, {2}},
        {"SDK_SetAperture", 0x2039, 'S', {{0x5007, U16}}, Set1(800), {800}},
        {"SDK_GetAperture", 0x2040, 'G', {{0x5007, U16}}, Get1(), {1100}, {1100}},
        {"SDK_GetApertureCaps", 0x2041, 'C', {{0x5007, U16}}, Get2(), {}, {280, 2200}},
        {"SDK_SetAELock", 0x2044, 'S', {{0xD114, U16}}, Set1(1), {1}},
        {"SDK_GetAELock", 0x2045, 'G', {{0xD114, U16}}, Get1(), {1}, {1}},
        {"SDK_SetExposureStep", 0x2052, 'S', {{0xD118, U16}}, Set1(1), {1}},
        {"SDK_GetExposureStep", 0x2053, 'G', {{0xD118, U16}}, Get1(), {2}, {2}},
        {"SDK_SetExposureSimpleSet", 0x2054, 'S', {{0xD11A, U16}}, Set1(1), {1}},
        {"SDK_GetExposureSimpleSet", 0x2055, 'G', {{0xD11A, U16}}, Get1(), {1}, {1}},
        {"SDK_SetCenterPhotometryRange", 0x2056, 'S', {{0xD11B, U16}}, Set1(2), {2}},
        {"SDK_GetCenterPhotometryRange", 0x2057, 'G', {{0xD11B, U16}}, Get1(), {3}, {3}},
        {"SDK_SetPhotometryLevel", 0x2058, 'S', {{0xD11E, U16}}, ModeSet(4, 7), {7}},
        {"SDK_SetPhotometryLevel", 0x2058, 'S', {{0xD11C, U16}}, ModeSet(2, 7), {}, {}, 0x1002, false},
        {"SDK_GetPhotometryLevel", 0x2059, 'G', {{0xD11D, U16}}, ModeGet(3), {5}, {5}},
        {"SDK_SetSensitivityFineTune", 0x2060, 'S', {{0xD222, U16}, {0xD223, U16}}, Set2(100, 200), {100, 200}},
        {"SDK_GetSensitivityFineTune", 0x2061, 'G', {{0xD222, U16}, {0xD223, U16}}, Get2(), {300, 400}, {300, 400}},
        {"SDK_CapSensitivityFineTune", 0x2062, 'C', {{0xD222, U16}, {0xD223, U16}}, FineTuneCaps(), {},
         {0, 0, 8192, 8192}},
        {"SDK_SetBurstNumber", 0x3011, 'S', {{0x5018, U16}}, Set1(5), {5}},
        {"SDK_GetBurstNumber", 0x3012, 'G', {{0x5018, U16}}, Get1(), {10}, {10}},
        {"SDK_SetBurstInterval", 0x3013, 'S', {{0x5019, U16}}, Set1(2), {500}},
        {"SDK_SetBurstInterval", 0x3013, 'S', {{0x5019, U16}}, Set1(3), {}, {}, 0x1002, false},
        {"SDK_GetBurstInterval", 0x3014, 'G', {{0x5019, U16}}, Get1(), {500}, {2}},
        {"SDK_SetCaptureDelay", 0x3021, 'S', {{0x5012, U16}}, Set1(2000), {2000}},
        {"SDK_GetCaptureDelay", 0x3022, 'G', {{0x5012, U16}}, Get1(), {10000}, {10000}},
        {"SDK_SetExposureDelay", 0x3023, 'S', {{0xD102, U16}}, Set1(1), {1}},
        {"SDK_GetExposureDelay", 0x3024, 'G', {{0xD102, U16}}, Get1(), {3}, {3}},
        {"SDK_CapCaptureDelay", 0x3025, 'C', {{0x5012, U16}}, CapList(3), {}, {3, 0, 2000, 10000}},
    };
}

TEST_F(ShootingOverIp, EveryExportReachesItsPropertyWithItsTypeAndApiCode) {
    Start("127.0.11.1");
    // All rows share one session, so values written by one row are still in the camera for the
    // next. That is why a read row sets its own values first.
    for (const Row& row : Rows()) {
        SCOPED_TRACE(std::string(row.name) + " api 0x" + std::to_string(row.api));
        void* fn = Sym(row.name);
        ASSERT_NE(fn, nullptr);
        if (row.family == 'G') {
            // The camera's values are set before the recording is cleared. A read row may not have
            // more values than properties, as both are indexed together.
            for (size_t i = 0; i < row.values.size(); ++i)
                ASSERT_TRUE(dev.setPropertyInt(row.props[i].code, row.values[i], false));
        }
        dev.clearRecording();
        // An output the export leaves alone stays at -7 and shows up in the comparison.
        long out[4] = {-7, -7, -7, -7};
        const long r = row.call(fn, h, out);
        const std::vector<Op> ops = PropertyOps(dev);
        // These rows fail on their arguments, before any property operation. The rest of the loop
        // needs traffic, so they end here.
        if (!row.traffic) {
            EXPECT_EQ(r, -1);
            EXPECT_EQ(LastError(), std::make_pair(row.api, row.result));
            EXPECT_TRUE(ops.empty()) << ops.size() << " operations sent";
            continue;
        }
        EXPECT_EQ(r, 0);
        // Ties the family to its operation: a range must be asked for with a description, not
        // derived from a read of the current value.
        const uint16_t opCode = row.family == 'S' ? 0x1016 : row.family == 'G' ? 0x1015 : 0x1014;
        // Fatal on purpose, since the loop below indexes the row's properties by the operations
        // sent.
        ASSERT_EQ(ops.size(), row.props.size());
        for (size_t i = 0; i < ops.size(); ++i) {
            EXPECT_EQ(ops[i].code, opCode);
            EXPECT_EQ(ops[i].params.at(0), row.props[i].code);
            // Compares the exact bytes, so a wrong width fails even if the number is right: 800
            // must be 20 03 as a U16 but 20 03 00 00 as an I32.
            if (row.family == 'S') { EXPECT_EQ(ops[i].data, LE(row.values.at(i), TypeBytes(row.props[i].type))); }
        }
        // Only the cells the row lists are compared; the others are left unchecked.
        for (size_t i = 0; i < row.outputs.size(); ++i) EXPECT_EQ(out[i], row.outputs[i]) << "output " << i;

        // A refusal of the first property is reported under the export's API code.
        camsim::OpFault fault;
        fault.op = opCode;
        fault.response = 0x200F;  // access denied
        fault.remaining = 1;
        // Polls and the status clear use property operations too, so the fault names the property
        // this row is about.
        fault.param0 = row.props[0].code;
        dev.addFault(fault);
        // A scratch buffer of the same size as the first; its contents are not checked after a
        // refused call.
        long again[4] = {};
        EXPECT_EQ(row.call(fn, h, again), -1);
        // Only the API code is compared, as the row holds no error code for a refusal by the
        // camera.
        EXPECT_EQ(LastError().first, row.api);
        // A fault that was not used up must not hit the next row.
        dev.clearFaults();
    }
}

// ---------------------------------------------------------------- shutter button

TEST_F(ShootingOverIp, PressesWriteTheirCaptureFunctionsInOrder) {
    Start("127.0.11.2");
    struct Press {
        const char* name;
        int args;  // 1: one output, 2: image count then AF status, 0: none
        std::vector<std::string> sequence;
        long first;   // first output after the call
    };
    // A full press is the function write 0x300, and 0x304 is the variant that also returns to S0.
    // SDK_Shoot is made of two captures, 0x200 for the half press and then 0x304, and is the only
    // one here with a second output. The rows run in this order within one session.
    const std::vector<Press> presses = {
        {"SDK_ShootS1", 1, {"D208=0x200", "IC"}, 1},
        {"SDK_CancelS1", 0, {"D208=0x4", "IC"}, 0},
        {"SDK_1PushAF", 1, {"D208=0x600", "IC"}, 1},
        {"SDK_ShootS2", 1, {"D208=0x300", "IC"}, 1},
        {"SDK_ShootS2toS0", 1, {"D208=0x304", "IC"}, 1},
        {"SDK_Shoot", 2, {"D208=0x200", "IC", "D208=0x304", "IC"}, 1},
    };
    for (const Press& p : presses) {
        SCOPED_TRACE(p.name);
        dev.clearRecording();
        long a = -7, b = -7;
        // The number of outputs decides the signature, because the export must be called with
        // exactly the pointers it expects.
        long r = p.args == 0   ? Fn<long (*)(char**)>(p.name)(h)
                 : p.args == 1 ? Fn<G1>(p.name)(h, &a)
                               : Fn<G2>(p.name)(h, &a, &b);
        EXPECT_EQ(r, 0);
        EXPECT_EQ(CaptureSequence(dev), p.sequence);
        if (p.args) { EXPECT_EQ(a, p.first); }
        if (p.args == 2) { EXPECT_EQ(b, 1); }  // in focus
    }
}

TEST_F(ShootingOverIp, FullPressReturnsOnceThePollQueuedItsImage) {
    Start("127.0.11.3");
    const size_t before = dev.objects().size();
    long count = 0;
    ASSERT_EQ(Call1("SDK_ShootS2", &count), 0);
    EXPECT_EQ(count, 1);
    // Exactly one more object: one press must not leave two images at the default quality.
    ASSERT_EQ(dev.objects().size(), before + 1);
    // The queue is read without a poll: the image is there when the press returns.
    ImageInfo info{};
    ASSERT_EQ(Fn<long (*)(char**, long, ImageInfo*)>("SDK_ReadImageInfo")(h, 0, &info), 0);
    EXPECT_EQ(info.format, 7);
    // The record holds the handle in 64 bits while PTP handles have 32, hence the cast before
    // comparing.
    EXPECT_EQ(uint32_t(info.objectHandle), dev.objects().back().handle);
    EXPECT_EQ(info.dataSize, int64_t(dev.objects().back().data.size()));
}

// A camera keeps no more changes than one list carries and drops the oldest. An image shot on
// the camera whose entry more changes pushed out before the poll read the list is still
// queued: a full list has the camera's objects listed again.
TEST_F(ShootingOverIp, AnImageWhoseChangeEntryWasPushedOutIsStillQueued) {
    Start("127.0.11.10");
    ASSERT_TRUE(dev.setPropertyInt(0xD018, 2, false));  // JPEG
    const size_t before = dev.objects().size();
    // Pressed on the camera side, so no SDK call is waiting for the image and only the background
    // poll can find it.
    dev.pressShutterButton();
    ASSERT_EQ(dev.objects().size(), before + 1);
    const uint32_t shot = dev.objects().back().handle;
    // Filler changes, enough to push the entry of the image out of the list.
    for (uint32_t i = 0; i < 250; ++i) dev.pushChange(0xD21C, i);
    ImageInfo info{};
    bool queued = false;
    // Waits at most about five seconds: 100 rounds of 50 ms. An empty queue also returns 0, so the
    // loop looks at the format and not at the return value.
    for (int i = 0; i < 100 && !queued; ++i) {
        ASSERT_EQ(Fn<long (*)(char**, long, ImageInfo*)>("SDK_ReadImageInfo")(h, 0, &info), 0);
        queued = info.format == 7;
        if (!queued) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(queued) << "the image never reached the queue";
    EXPECT_EQ(uint32_t(info.objectHandle), shot);
}

TEST_F(ShootingOverIp, BulbStartsWithHalfPressAndStopsWithItsImage) {
    Start("127.0.11.4");
    long af = -7, count = -7;
    // Not set to bulb: refused before any press.
    dev.clearRecording();
    EXPECT_EQ(Call1("SDK_StartBulb", &af), -1);
    EXPECT_EQ(LastError(), std::make_pair(0x3005L, 0x1001L));
    EXPECT_TRUE(CaptureSequence(dev).empty());
    EXPECT_EQ(Call1("SDK_StopBulb", &count), -1);
    EXPECT_EQ(LastError(), std::make_pair(0x3006L, 0x1001L));

    // The second argument of 1 selects bulb, and the 0 before it does not count.
    ASSERT_EQ(Fn<F2>("SDK_SetShutterSpeed")(h, 0, 1), 0);
    dev.clearRecording();
    ASSERT_EQ(Call1("SDK_StartBulb", &af), 0);
    EXPECT_EQ(af, 1);
    // Focus comes first (0x200), then the start of the exposure (0x500), each with its own
    // capture.
    EXPECT_EQ(CaptureSequence(dev), (std::vector<std::string>{"D208=0x200", "IC", "D208=0x500", "IC"}));
    EXPECT_TRUE(dev.bulbActive());
    // While the exposure runs, every other press is out of turn.
    EXPECT_EQ(Call1("SDK_StartBulb", &af), -1);
    EXPECT_EQ(Call1("SDK_ShootS1", &af), -1);
    EXPECT_EQ(LastError(), std::make_pair(0x3002L, 0x1001L));

    const size_t before = dev.objects().size();
    dev.clearRecording();
    ASSERT_EQ(Call1("SDK_StopBulb", &count), 0);
    EXPECT_EQ(count, 1);
    // Stopping needs a single function write, 0xc, and its capture. The count of 1 shows that the
    // call waited for the image.
    EXPECT_EQ(CaptureSequence(dev), (std::vector<std::string>{"D208=0xc", "IC"}));
    EXPECT_FALSE(dev.bulbActive());
    EXPECT_EQ(dev.objects().size(), before + 1);
    // The poll that found the image ended the exposure on this side too.
    EXPECT_EQ(Call1("SDK_StopBulb", &count), -1);
    EXPECT_EQ(LastError(), std::make_pair(0x3006L, 0x1001L));
    // Full presses are refused while the camera is set to bulb.
    dev.clearRecording();
    // Nothing has changed the shutter speed since, so the camera is still set to bulb although no
    // exposure is running.
    EXPECT_EQ(Call1("SDK_ShootS2", &count), -1);
    EXPECT_TRUE(CaptureSequence(dev).empty());
}

TEST_F(ShootingOverIp, WhiteBalanceMeasurementWaitsForItsShotAndReadsTheResult) {
    Start("127.0.11.5");
    auto wb = Fn<G1>("SDK_SetAutoWhiteBalance");
    long result = -7;
    dev.clearRecording();
    EXPECT_EQ(wb(h, &result), -1);  // white balance 2 is no custom setting
    EXPECT_EQ(LastError(), std::make_pair(0x2303L, 0x2003L));
    // The output is written even when the call is refused: it went in as -7 and comes back as 1.
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(CaptureSequence(dev).empty());

    camsim::Behaviour b = dev.behaviour();
    b.wbResult = 3;
    dev.setBehaviour(b);
    // Puts the white balance on a custom setting, which the measurement needs; with the value 2
    // above it was refused before any capture.
    ASSERT_TRUE(dev.setPropertyInt(0x5005, 0x8008, false));
    dev.clearRecording();
    ASSERT_EQ(wb(h, &result), 0);
    EXPECT_EQ(result, 3);
    EXPECT_EQ(CaptureSequence(dev), (std::vector<std::string>{"D208=0x8000", "IC"}));
    // The result is read after the measurement's shot.
    bool shot = false, readAfter = false;
    // The object listing (0x1007) marks the point where the measurement's shot was looked up. A
    // read of 0xD20A before that point does not count, so a result taken too early fails the test.
    for (auto& op : Sent(dev)) {
        if (op.code == 0x1007) shot = true;
        if (shot && op.code == 0x1015 && op.params.at(0) == 0xD20A) readAfter = true;
    }
    EXPECT_TRUE(readAfter);
}

TEST_F(ShootingOverIp, FocusFailuresAndRefusedCapturesMapToTheirErrors) {
    Start("127.0.11.6");
    camsim::Behaviour b = dev.behaviour();
    b.afResult = 3;  // focus failed: an answer, not an error
    dev.setBehaviour(b);
    long af = -7;
    ASSERT_EQ(Call1("SDK_ShootS1", &af), 0);
    // The call succeeds and reports the missing focus as 0 in its output, so a caller has to look
    // at both.
    EXPECT_EQ(af, 0);

    b.afResult = 1;  // still working, for ever
    dev.setBehaviour(b);
    af = -7;
    EXPECT_EQ(Call1("SDK_ShootS1", &af), -1);
    EXPECT_EQ(LastError(), std::make_pair(0x3002L, 0x1007L));
    // Reset to -7 before the call, so the 0 shows that the output is written on this error as
    // well.
    EXPECT_EQ(af, 0);

    struct Refusal {
        uint16_t status;
        long code;
    };
    // The capture itself answers with the same general error each time; only the error status
    // behind it differs, and that decides the reported code: 4 gives 0x1006, 1 gives 0x1008 and 7
    // gives 0x3001.
    for (const Refusal& c : {Refusal{4, 0x1006}, Refusal{1, 0x1008}, Refusal{7, 0x3001}}) {
        SCOPED_TRACE(c.status);
        camsim::OpFault fault;
        fault.op = 0x100E;
        fault.response = 0x2002;  // general error
        fault.errorStatus = c.status;
        fault.remaining = 1;
        dev.addFault(fault);
        dev.clearRecording();
        long count = -7;
        EXPECT_EQ(Call1("SDK_ShootS2", &count), -1);
        EXPECT_EQ(LastError(), std::make_pair(0x3004L, c.code));
        // Unlike the focus output above, the image count is left untouched when the capture is
        // refused.
        EXPECT_EQ(count, -7);
        // A plain full press sends no cancel after a refusal.
        EXPECT_EQ(CaptureSequence(dev), (std::vector<std::string>{"D208=0x300", "IC"}));
    }

    // Single AF that releases only in focus, and no focus: the press goes back to S0 instead.
    ASSERT_TRUE(dev.setPropertyInt(0xD10B, 2, false));
    ASSERT_TRUE(dev.setPropertyInt(0xD209, 0, false));
    const size_t before = dev.objects().size();
    dev.clearRecording();
    long count = -7;
    // A return of 0 does not mean that an image was taken here. The count keeps its -7, no full
    // press (0x300) is sent and the camera has no new object.
    EXPECT_EQ(Call1("SDK_ShootS2", &count), 0);
    EXPECT_EQ(count, -7);
    EXPECT_EQ(CaptureSequence(dev), (std::vector<std::string>{"D208=0x4", "IC"}));
    EXPECT_EQ(dev.objects().size(), before);
}

TEST_F(ShootingOverIp, RefusedApertureRereadsTheRangeAndAnEmptyRangeReadsAsNone) {
    Start("127.0.11.9");
    dev.clearRecording();
    EXPECT_EQ(Fn<F1>("SDK_SetAperture")(h, 123), -1);  // not one of the camera's values
    EXPECT_EQ(LastError(), std::make_pair(0x2039L, 0x2003L));
    const std::vector<Op> ops = PropertyOps(dev);
    // The refused write comes first, then a new description of the same property, so the allowed
    // range is read again after the camera has said no.
    ASSERT_EQ(ops.size(), 2u);
    EXPECT_EQ(ops[0].code, 0x1016);
    EXPECT_EQ(ops[1].code, 0x1014);
    EXPECT_EQ(ops[1].params.at(0), 0x5007u);

    camsim::Property none;
    none.code = 0x5007;
    none.type = camsim::ptp::UINT16;
    // Form 1 is a PTP range. With both ends at 0 it offers no aperture, which the caller sees as
    // -1 and -1.
    none.form = 1;
    none.min = none.max = 0;
    dev.addProperty(none);
    long open = 7, close = 7;
    ASSERT_EQ(Fn<G2>("SDK_GetApertureCaps")(h, &open, &close), 0);
    EXPECT_EQ(open, -1);
    EXPECT_EQ(close, -1);
    // An enumeration in the camera's own order: its smallest and largest value.
    camsim::Property listed = none;
    listed.form = 2;
    // Out of order on purpose: the smallest value stands in the middle, so taking the first entry
    // as the lower end would give 800 instead of 280.
    listed.values = {800, 280, 1600};
    dev.addProperty(listed);
    ASSERT_EQ(Fn<G2>("SDK_GetApertureCaps")(h, &open, &close), 0);
    EXPECT_EQ(open, 280);
    EXPECT_EQ(close, 1600);
    // Both outputs are required; a null one is refused as a bad argument with 0x1002.
    EXPECT_EQ(Fn<G2>("SDK_GetApertureCaps")(h, &open, nullptr), -1);
    EXPECT_EQ(LastError(), std::make_pair(0x2041L, 0x1002L));
}

// ---------------------------------------------------------------- image transfer

TEST_F(ShootingOverIp, ImagesAreReadByteForByteDeletedAndCleared) {
    Start("127.0.11.7");
    auto info = Fn<long (*)(char**, long, ImageInfo*)>("SDK_ReadImageInfo");
    auto read = Fn<long (*)(char**, void*, long)>("SDK_ReadImage");
    auto clear = Fn<long (*)(char**)>("SDK_ClearAllImage");
    long count = 0;

    // An empty queue describes no object.
    ImageInfo rec;
    // The pattern makes sure that the zeros and the empty name below were written by the export
    // and not left over.
    std::memset(&rec, 0x5A, sizeof rec);
    ASSERT_EQ(info(h, 0, &rec), 0);
    // Format 5 is how an empty queue is told apart, since the call itself returns 0 either way.
    EXPECT_EQ(rec.format, 5);
    EXPECT_EQ(rec.dataSize, 0);
    EXPECT_EQ(rec.objectHandle, 0);
    EXPECT_EQ(rec.fileName[0], '\0');

    struct Shot {
        int quality;
        std::vector<int64_t> formats;  // in queue order
    };
    // Quality 2 gives one object of format 7, quality 1 one of format 1, and quality 4 one of each
    // from a single press, with format 1 first in the queue.
    for (const Shot& s : {Shot{2, {7}}, Shot{1, {1}}, Shot{4, {1, 7}}}) {
        SCOPED_TRACE(s.quality);
        ASSERT_TRUE(dev.setPropertyInt(0xD018, s.quality, false));
        ASSERT_EQ(Call1("SDK_ShootS2", &count), 0);
        dev.clearRecording();
        for (int64_t format : s.formats) {
            ASSERT_EQ(info(h, 0, &rec), 0);
            // Described twice: the same object.
            ImageInfo again = rec;
            // Only the name is overwritten in the copy, so the comparison below shows that the
            // second call fills it in with the same bytes as the first.
            std::memset(again.fileName, 0x5A, sizeof again.fileName);
            ASSERT_EQ(info(h, 0, &again), 0);
            EXPECT_EQ(std::memcmp(&again, &rec, sizeof rec), 0);
            EXPECT_EQ(rec.format, format);
            auto object = dev.object(uint32_t(rec.objectHandle));
            ASSERT_TRUE(object.has_value());
            EXPECT_EQ(std::string(rec.fileName), object->name);
            EXPECT_EQ(rec.pixelWidth, object->width);
            ASSERT_EQ(rec.dataSize, int64_t(object->data.size()));
            // Sized from the camera's own object, which was just found to match the size reported
            // to the caller.
            std::vector<uint8_t> buffer(object->data.size());
            // One byte short: refused, still queued.
            EXPECT_EQ(read(h, buffer.data(), long(buffer.size()) - 1), -1);
            EXPECT_EQ(LastError(), std::make_pair(0x3102L, 0x1002L));
            // Succeeds with the same queue entry, which shows that the refused read above did not
            // remove it.
            ASSERT_EQ(read(h, buffer.data(), long(buffer.size())), 0);
            EXPECT_EQ(buffer, object->data);
            // A complete read also deletes the object on the camera and moves the queue on, so
            // with quality 4 the next round describes the second object. The handle comes from the
            // copy fetched before the read.
            EXPECT_FALSE(dev.object(object->handle).has_value());
        }
        // The poll that queued the objects read their ObjectInfo; describing and reading them
        // did not ask again.
        for (auto& op : Sent(dev)) EXPECT_NE(op.code, 0x1008) << "GetObjectInfo of " << op.params.at(0);
        ASSERT_EQ(info(h, 0, &rec), 0);
        EXPECT_EQ(rec.format, 5);
    }

    ASSERT_TRUE(dev.setPropertyInt(0xD018, 4, false));
    ASSERT_EQ(Call1("SDK_ShootS2", &count), 0);
    // Without objects on the camera the check after the clear would pass for nothing.
    ASSERT_FALSE(dev.objects().empty());
    dev.clearRecording();
    ASSERT_EQ(clear(h), 0);
    EXPECT_TRUE(dev.objects().empty());
    bool all = false;
    // In PTP a DeleteObject (0x100B) with the handle 0xFFFFFFFF means all objects, so one such
    // operation is looked for rather than one per image.
    for (auto& op : Sent(dev)) all |= op.code == 0x100B && op.params.at(0) == 0xFFFFFFFFu;
    EXPECT_TRUE(all);
    ASSERT_EQ(info(h, 0, &rec), 0);
    EXPECT_EQ(rec.format, 5);
    std::vector<uint8_t> small(16);
    // The queue on this side is empty as well after the clear, so reading and deleting are
    // refused.
    EXPECT_EQ(read(h, small.data(), long(small.size())), -1);
    EXPECT_EQ(Fn<long (*)(char**)>("SDK_DeleteImage")(h), -1);
    EXPECT_EQ(LastError(), std::make_pair(0x3103L, 0x1001L));
    EXPECT_EQ(Fn<long (*)(char**, void*, long)>("SDK_ReadThumbnail")(h, small.data(), long(small.size())), -1);
    EXPECT_EQ(LastError(), std::make_pair(0x3110L, 0x9001L));
}

TEST_F(ShootingOverIp, WrittenImageArrivesAtTheCamera) {
    Start("127.0.11.8");
    auto writeInfo = Fn<long (*)(char**, ImageInfo*)>("SDK_WriteImageInfo");
    auto write = Fn<long (*)(char**, void*, long)>("SDK_WriteImage");
    std::vector<uint8_t> bytes(50000);
    // The pattern repeats after 256 bytes: index 0 holds 3, index 36 holds 255 and index 37 wraps
    // round to 6. Blocks that are lost or swapped by a distance that is no multiple of 256 change
    // the result.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7 + 3);

    ImageInfo rec{};
    std::strcpy(rec.fileName, "UP000001.JPG");
    rec.format = 7;  // only the write format is taken
    // The size is announced with the record and matches the length given to SDK_WriteImage later.
    rec.dataSize = long(bytes.size());
    dev.clearRecording();
    EXPECT_EQ(writeInfo(h, &rec), -1);
    EXPECT_EQ(LastError(), std::make_pair(0x3121L, 0x1002L));
    // The wrong format is refused on this side: no SendObjectInfo (0x100C) reaches the camera.
    for (auto& op : Sent(dev)) EXPECT_NE(op.code, 0x100C);

    rec.format = 10;
    rec.pixelWidth = 640;
    rec.pixelHeight = 480;
    rec.bitDepth = 24;
    // Has to come before SDK_WriteImage: it announces name, size and dimensions, and puts the new
    // object's handle into the record. The image call itself passes only the bytes.
    ASSERT_EQ(writeInfo(h, &rec), 0);
    ASSERT_NE(rec.objectHandle, 0);
    ASSERT_EQ(write(h, bytes.data(), long(bytes.size())), 0);
    auto object = dev.object(uint32_t(rec.objectHandle));
    ASSERT_TRUE(object.has_value());
    EXPECT_EQ(object->name, "UP000001.JPG");
    EXPECT_EQ(object->width, 640u);
    EXPECT_EQ(object->height, 480u);
    // Compares the whole content, so a short or damaged transfer fails even when the announced
    // details are right.
    EXPECT_EQ(object->data, bytes);
}

}  // namespace
