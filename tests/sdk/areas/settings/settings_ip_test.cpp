// The image, media, firmware, set-up and device-information exports of the built bundle, over
// the app tree's PTP/IP library, against the simulator.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "camsim/codec.h"
#include "camsim/description.h"
#include "camsim/device.h"
#include "camsim/discovery.h"
#include "camsim/ptpip_server.h"
#include "sdkframe/DetectOptions.h"
#include "sdkframe/SDKAPILayout.h"

namespace {

// The library handle is made once, on the first call, and kept for the life of the process; the
// static initialiser makes later calls cheap and gives every test the same loaded bundle. It stays
// null when KV_BUILD_DIR is unset or dlopen fails, which Start asserts on before it looks up an
// export. RTLD_LOCAL keeps the bundle's symbols out of the global scope, so they are reached
// through this handle with dlsym.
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

// F is taken on trust: neither dlsym nor the compiler compares it with the export's real
// signature, so each caller must spell out the parameter widths exactly, such as int32_t for the
// zoom exports and long for the others. The result is null for a name the bundle does not export.
template <class F>
F Sym(const char* name) {
    return reinterpret_cast<F>(dlsym(Bundle(), name));
}

using SetFn = long (*)(char**, long);
using GetFn = long (*)(char**, long*);
using CapFn = long (*)(char**, long*, long*);
using Cmd = std::pair<uint16_t, uint16_t>;  // operation, first parameter

// SDK_Open takes an event callback; these tests look at results and at the simulator's recording
// instead, so events are accepted and dropped.
long NoEvent(char**, long, unsigned long) { return 0; }

// The standard PTP operations GetDevicePropValue, SetDevicePropValue and GetDevicePropDesc. Their
// first parameter is the property code, which is why a Cmd pairs the two.
constexpr uint16_t GET = 0x1015, SET = 0x1016, DESC = 0x1014;

// Fixture that puts a simulated camera and the SDK in one process. A test calls Start with its
// address, drives exports through h, and then checks both ends: the return value and error number
// on the SDK side, and dev's properties and recorded traffic on the camera side. Tests that lose
// the connection set h to null and go through Detect and Open again.
class Settings : public ::testing::Test {
public:
    // Each test its own camera address.
    void Start(const char* address) {
        // The members record how far Start got: an assertion that fails here leaves started false
        // and h null, and TearDown undoes just the steps that were reached.
        ASSERT_NE(Bundle(), nullptr) << dlerror();
        std::string err;
        ASSERT_TRUE(camsim::loadDescription(dev, std::string(KV_CAMSIM_MODELS_DIR) + "/ZRM9A.json", &err)) << err;
        // The operations of the set-up exports besides the formats and resets.
        if (auto p = dev.property(0xD17F)) {
            // The property is held here as a copy in an optional, so the edit reaches the
            // simulator only through addProperty. The seven listed operations are what the format
            // and reset capability exports pick from: slot 2 formats with 6 and reset kind 2
            // writes 5.
            p->values = {0, 1, 2, 3, 4, 5, 6};
            dev.addProperty(*p);
        }
        // The function lock as a camera lists it.
        if (auto p = dev.property(0xD136)) {
            // Form 2 is PTP's enumeration: the allowed values are listed one by one. Form 1 is a
            // range with minimum, maximum and step, and 0 means no description of the allowed
            // values.
            p->form = 2;
            p->values = {0, 1};
            dev.addProperty(*p);
        }
        server = std::make_unique<camsim::PtpIpServer>(dev, address);
        ASSERT_TRUE(server->start(&err)) << err;
        responder = std::make_unique<camsim::DiscoveryResponder>(dev, address);
        ASSERT_TRUE(responder->start(&err)) << err;
        // Kept as a member because Detect hands its characters to the SDK by pointer, and because
        // a test detects the same address again after the camera has powered off.
        target = address;
        ASSERT_EQ(Sym<long (*)(void*)>("SDK_Init")(nullptr), 0);
        // Set only once SDK_Init has succeeded, since TearDown pairs it with SDK_Exit.
        started = true;
        // Exactly one camera has to be found, as Open asks for index 0 without looking at what it
        // is. The detection must also come before the open, both here and on each reopening.
        ASSERT_EQ(Detect(), 1);
        Open();
    }
    // Searches over IP at the target address alone, so cameras elsewhere on the network do not
    // change the count. The options start zeroed and only three fields are filled. A failing
    // SDK_Detect is recorded as a test failure, and the count then returned is whatever the call
    // left in n.
    long Detect() {
        SDK_DETECT_OPTIONS options{};
        options.TransportSelection = kvsdk::layout::kTransportIP;
        options.WifiEnum.pTargets = target.c_str();
        options.WifiEnum.Flags = KPL_WIFI_ENUM_SEARCH_TARGETS;
        long n = 0;
        EXPECT_EQ(Sym<long (*)(void*, long*)>("SDK_Detect")(&options, &n), 0);
        return n;
    }
    void Open() {
        // Cleared first, so the second assertion proves that this call filled the handle and not
        // an earlier one.
        h = nullptr;
        auto open = Sym<long (*)(long, char***, long (*)(char**, long, unsigned long), unsigned long)>("SDK_Open");
        ASSERT_EQ(open(0, &h, &NoEvent, 1), 0);
        ASSERT_NE(h, nullptr);
    }
    // Runs after a failed Start too, hence the guard on each step. The order matters: the handle
    // is closed while the server can still answer, then the SDK is shut down, and the server stops
    // last.
    void TearDown() override {
        if (h) Sym<long (*)(char**)>("SDK_Close")(h);
        // An EXPECT and not an ASSERT, so a failing exit still lets the server be stopped.
        if (started) EXPECT_EQ(Sym<long (*)()>("SDK_Exit")(), 0);
        if (server) server->stop();
    }
    // The commands the computer sent since the last clear.
    std::vector<Cmd> Sent() {
        // Boils the simulator's recording down to the commands. Entries from the camera, entries
        // of another channel, bytes that do not decode as a container and containers of another
        // type, such as data, are passed over; the order of the rest is kept.
        std::vector<Cmd> out;
        for (const auto& e : dev.recording()) {
            if (!e.fromComputer || e.channel != "ptpip") continue;
            camsim::Container c;
            if (camsim::decodeContainer(e.bytes.data(), e.bytes.size(), c) != camsim::DecodeError::None) continue;
            if (c.type != camsim::kCommand) continue;
            // A command without parameters is given 0 as its second half, so SDK_GetDeviceInfo's
            // first operation is matched as {0x1001, 0}. A parameter is cut to 16 bits, enough for
            // the property codes compared here.
            out.push_back({c.code, c.params.empty() ? uint16_t(0) : uint16_t(c.params[0])});
        }
        return out;
    }
    // Whether the commands sent hold `expected` in that order (others in between).
    bool SentInOrder(const std::vector<Cmd>& expected) {
        auto sent = Sent();
        // i counts the expected commands matched so far and moves on only when the next one turns
        // up. With {SET, 0xD202}, {SET, 0xD203} expected, a GET between the two is skipped, while
        // the two in reverse order end with i at 1 and give false. An empty list is satisfied by
        // whatever was sent.
        size_t i = 0;
        for (const auto& c : sent)
            if (i < expected.size() && c == expected[i]) ++i;
        return i == expected.size();
    }
    // Text for failure messages, one entry per command: a write of property 0x5003 appears as "
    // 1016:5003".
    std::string Dump() {
        std::string out;
        char b[32];
        for (const auto& c : Sent()) {
            std::snprintf(b, sizeof b, " %04x:%04x", c.first, c.second);
            out += b;
        }
        return out;
    }
    // For an operation without parameters pass 0 as prop, in line with how Sent fills the pair.
    // Tests clear the recording first, because commands from earlier steps would count as well.
    bool SentAny(uint16_t op, uint16_t prop) {
        for (const auto& c : Sent())
            if (c.first == op && c.second == prop) return true;
        return false;
    }
    // First the API code of the export that failed, then the error code. It reads through the
    // fixture's open handle; ErrorOf below does the same for a handle passed in.
    std::pair<long, long> Error() {
        long api = 0, code = 0;
        Sym<long (*)(char**, long*, long*)>("SDK_GetErrorNumber")(h, &api, &code);
        return {api, code};
    }
    // The property must exist in the loaded description, as the optional is dereferenced
    // unchecked. Text has the same precondition; properties that carry a byte block are read
    // through raw instead.
    int64_t Cur(uint16_t prop) { return dev.property(prop)->curInt; }
    std::string Text(uint16_t prop) { return dev.property(prop)->curText; }

    // Declared ahead of the server and the responder that are built over it. Members are destroyed
    // in reverse order, so the device outlives both.
    camsim::Device dev;
    std::unique_ptr<camsim::PtpIpServer> server;
    std::unique_ptr<camsim::DiscoveryResponder> responder;
    std::string target;
    bool started = false;
    char** h = nullptr;
};

// ---------------------------------------------------------------- the export table

struct Plain {
    const char* name;
    // The number SDK_GetErrorNumber must give as its first value after this export has refused a
    // call.
    int api;
    uint16_t prop;
    // PTP data type code of the property: 3 is a signed and 4 an unsigned 16-bit integer. It is
    // compared with the simulator's description, which catches a row that names the wrong
    // property.
    uint16_t type;
    char family;  // S write, G read, C allowed values, R allowed values with the range expanded
};

// Exports that deal with a single property by a single operation, with the caller's number passed
// through unchanged. Exports that translate values, touch several properties or handle text belong
// in the second table: SDK_CapGrainEffect is here, for example, while its set and get are there.
// Rows run in this order against one camera, so a get row sees what the set row above it wrote.
const Plain kPlain[] = {
    {"SDK_CapSharpness", 0x2181, 0x5015, 3, 'R'}, {"SDK_SetSharpness", 0x2103, 0x5015, 3, 'S'},
    {"SDK_GetSharpness", 0x2104, 0x5015, 3, 'G'}, {"SDK_CapColorMode", 0x2182, 0xD008, 3, 'R'},
    {"SDK_SetColorMode", 0x2105, 0xD008, 3, 'S'}, {"SDK_GetColorMode", 0x2106, 0xD008, 3, 'G'},
    {"SDK_SetToneMode", 0x2107, 0x5014, 3, 'S'}, {"SDK_GetToneMode", 0x2108, 0x5014, 3, 'G'},
    {"SDK_SetBKT", 0x2111, 0xD12E, 4, 'S'}, {"SDK_GetBKT", 0x2112, 0xD12E, 4, 'G'},
    {"SDK_SetBKTStep", 0x2113, 0xD204, 4, 'S'}, {"SDK_GetBKTStep", 0x2114, 0xD204, 4, 'G'},
    {"SDK_SetBKTChange", 0x2115, 0xD12F, 4, 'S'}, {"SDK_GetBKTChange", 0x2116, 0xD12F, 4, 'G'},
    {"SDK_SetBKTOrder", 0x2117, 0xD130, 4, 'S'}, {"SDK_GetBKTOrder", 0x2118, 0xD130, 4, 'G'},
    {"SDK_SetBKTSelection", 0x2119, 0xD131, 4, 'S'}, {"SDK_GetBKTSelection", 0x2120, 0xD131, 4, 'G'},
    {"SDK_CapTessivaMode", 0x2183, 0xD001, 4, 'C'}, {"SDK_SetTessivaMode", 0x2121, 0xD001, 4, 'S'},
    {"SDK_GetTessivaMode", 0x2122, 0xD001, 4, 'G'}, {"SDK_CapColorSpace", 0x2184, 0xD00A, 4, 'C'},
    {"SDK_SetColorSpace", 0x2127, 0xD00A, 4, 'S'}, {"SDK_GetColorSpace", 0x2128, 0xD00A, 4, 'G'},
    {"SDK_CapImageQuality", 0x2185, 0xD018, 4, 'C'}, {"SDK_SetImageQuality", 0x2129, 0xD018, 4, 'S'},
    {"SDK_GetImageQuality", 0x2130, 0xD018, 4, 'G'}, {"SDK_CapNoiseReduction", 0x2186, 0xD01C, 4, 'C'},
    {"SDK_SetNoiseReduction", 0x2131, 0xD01C, 4, 'S'}, {"SDK_GetNoiseReduction", 0x2132, 0xD01C, 4, 'G'},
    {"SDK_CapFaceDetectionMode", 0x2187, 0xD020, 4, 'C'}, {"SDK_SetFaceDetectionMode", 0x2135, 0xD020, 4, 'S'},
    {"SDK_GetFaceDetectionMode", 0x2136, 0xD020, 4, 'G'}, {"SDK_SetRedEyeCorrectMode", 0x2137, 0xD021, 4, 'S'},
    {"SDK_GetRedEyeCorrectMode", 0x2138, 0xD021, 4, 'G'}, {"SDK_SetMacroMode", 0x2139, 0xD01D, 4, 'S'},
    {"SDK_GetMacroMode", 0x2140, 0xD01D, 4, 'G'}, {"SDK_CapHighLightTone", 0x2188, 0xD320, 3, 'R'},
    {"SDK_SetHighLightTone", 0x2141, 0xD320, 3, 'S'}, {"SDK_GetHighLightTone", 0x2142, 0xD320, 3, 'G'},
    {"SDK_CapShadowTone", 0x2189, 0xD321, 3, 'R'}, {"SDK_SetShadowTone", 0x2143, 0xD321, 3, 'S'},
    {"SDK_GetShadowTone", 0x2144, 0xD321, 3, 'G'}, {"SDK_CapLongExposureNR", 0x218A, 0xD322, 4, 'C'},
    {"SDK_SetLongExposureNR", 0x2145, 0xD322, 4, 'S'}, {"SDK_GetLongExposureNR", 0x2146, 0xD322, 4, 'G'},
    {"SDK_SetCustomSetting", 0x2147, 0xD34C, 4, 'S'}, {"SDK_CapFullTimeManualFocus", 0x218E, 0xD323, 4, 'C'},
    {"SDK_SetFullTimeManualFocus", 0x2148, 0xD323, 4, 'S'}, {"SDK_GetFullTimeManualFocus", 0x2149, 0xD323, 4, 'G'},
    {"SDK_CapRAWCompression", 0x218F, 0xD022, 4, 'C'}, {"SDK_SetRAWCompression", 0x2150, 0xD022, 4, 'S'},
    {"SDK_GetRAWCompression", 0x2151, 0xD022, 4, 'G'}, {"SDK_CapGrainEffect", 0x2190, 0xD023, 4, 'C'},
    {"SDK_CapShadowing", 0x2191, 0xD029, 4, 'C'}, {"SDK_SetShadowing", 0x2154, 0xD029, 4, 'S'},
    {"SDK_GetShadowing", 0x2155, 0xD029, 4, 'G'}, {"SDK_CapWideDynamicRange", 0x2192, 0xD02E, 4, 'C'},
    {"SDK_SetWideDynamicRange", 0x2156, 0xD02E, 4, 'S'}, {"SDK_GetWideDynamicRange", 0x2157, 0xD02E, 4, 'G'},
    {"SDK_CapClarityMode", 0x2197, 0xD032, 3, 'R'}, {"SDK_SetClarityMode", 0x216C, 0xD032, 3, 'S'},
    {"SDK_GetClarityMode", 0x216D, 0xD032, 3, 'G'}, {"SDK_CapRAWOutputDepth", 0x2193, 0xD188, 4, 'C'},
    {"SDK_SetRAWOutputDepth", 0x2160, 0xD188, 4, 'S'}, {"SDK_GetRAWOutputDepth", 0x2161, 0xD188, 4, 'G'},
    {"SDK_CapSmoothSkinEffect", 0x2194, 0xD189, 4, 'C'}, {"SDK_SetSmoothSkinEffect", 0x2162, 0xD189, 4, 'S'},
    {"SDK_GetSmoothSkinEffect", 0x2163, 0xD189, 4, 'G'}, {"SDK_CapVirethBlue", 0x2195, 0xD030, 4, 'C'},
    {"SDK_SetVirethBlue", 0x2168, 0xD030, 4, 'S'}, {"SDK_GetVirethBlue", 0x2169, 0xD030, 4, 'G'},
    {"SDK_CapCustomSettingAutoUpdate", 0x218B, 0xD307, 4, 'C'},
    {"SDK_SetCustomSettingAutoUpdate", 0x218C, 0xD307, 4, 'S'},
    {"SDK_GetCustomSettingAutoUpdate", 0x218D, 0xD307, 4, 'G'},
    {"SDK_SetDateTimeDispFormat", 0x4003, 0xD352, 4, 'S'}, {"SDK_GetDateTimeDispFormat", 0x4004, 0xD352, 4, 'G'},
    {"SDK_SetWorldClock", 0x4005, 0xD157, 4, 'S'}, {"SDK_GetWorldClock", 0x4006, 0xD157, 4, 'G'},
    {"SDK_SetLanguage", 0x4009, 0xD15A, 4, 'S'}, {"SDK_GetLanguage", 0x4010, 0xD15A, 4, 'G'},
    {"SDK_SetSilentMode", 0x4021, 0xD355, 4, 'S'}, {"SDK_GetSilentMode", 0x4022, 0xD355, 4, 'G'},
    {"SDK_SetBeep", 0x4025, 0xD113, 4, 'S'}, {"SDK_GetBeep", 0x4026, 0xD113, 4, 'G'},
    {"SDK_SetPBSound", 0x4027, 0xD356, 4, 'S'}, {"SDK_GetPBSound", 0x4028, 0xD356, 4, 'G'},
    {"SDK_CapFunctionLock", 0x4077, 0xD136, 4, 'C'}, {"SDK_SetFunctionLock", 0x4039, 0xD136, 4, 'S'},
    {"SDK_GetFunctionLock", 0x4040, 0xD136, 4, 'G'}, {"SDK_SetDriveMode", 0x4051, 0xD201, 4, 'S'},
    {"SDK_GetDriveMode", 0x4052, 0xD201, 4, 'G'}, {"SDK_CapPixelShiftSettings", 0x407A, 0xD231, 4, 'C'},
    {"SDK_SetPixelShiftSettings", 0x407B, 0xD231, 4, 'S'}, {"SDK_GetPixelShiftSettings", 0x407C, 0xD231, 4, 'G'},
    {"SDK_SetFrameNumberSequence", 0x4058, 0xD15B, 4, 'S'}, {"SDK_GetFrameNumberSequence", 0x4059, 0xD15B, 4, 'G'},
    {"SDK_SetUSBMode", 0x4062, 0xD15D, 4, 'S'}, {"SDK_GetUSBMode", 0x4063, 0xD15D, 4, 'G'},
    {"SDK_SetSensorCleanTiming", 0x4108, 0xD363, 4, 'S'}, {"SDK_GetSensorCleanTiming", 0x4109, 0xD363, 4, 'G'},
    {"SDK_CapPerformanceSettings", 0x4266, 0xD304, 4, 'C'},
    {"SDK_SetPerformanceSettings", 0x4262, 0xD304, 4, 'S'},
    {"SDK_GetPerformanceSettings", 0x4263, 0xD304, 4, 'G'}, {"SDK_CapMicLineSetting", 0x4267, 0xD305, 4, 'C'},
    {"SDK_SetMicLineSetting", 0x4264, 0xD305, 4, 'S'}, {"SDK_GetMicLineSetting", 0x4265, 0xD305, 4, 'G'},
    {"SDK_SetCommentWriteSetting", 0x4901, 0xD161, 4, 'S'},
    {"SDK_GetCommentWriteSetting", 0x4902, 0xD161, 4, 'G'},
    {"SDK_SetMediaRecord", 0x4066, 0xD20C, 4, 'S'}, {"SDK_GetMediaRecord", 0x4067, 0xD20C, 4, 'G'},
};

// A value the camera takes for the property, other than the current one where it can.
int64_t WritableValue(const camsim::Property& p) {
    // An enumeration gives the first listed value that differs from the current one, so {5, 6}
    // with 5 current gives 6. A different value is what lets the later check on the camera's state
    // tell a real write from no write at all.
    if (p.form == 2) {
        for (int64_t v : p.values)
            if (v != p.curInt) return v;
        // Reached when the list offers nothing but the current value, or is empty. The write is
        // then still valid, though it changes nothing.
        return p.values.empty() ? p.curInt : p.values.front();
    }
    // One step up, or back to the minimum when that would pass the maximum. For a range of -20 to
    // 40 in steps of 10, a current 10 gives 20, and a current 40 gives -20 because 50 is too high.
    if (p.form == 1) return p.curInt + p.step <= p.max ? p.curInt + p.step : p.min;
    // Without a description there is nothing to choose from, so 1 and 2 alternate.
    return p.curInt == 1 ? 2 : 1;
}

// Two passes over the table. The first gives an allowed-value list to properties that lack one;
// the second runs each export, looks for its operation in the recording and compares values with
// the simulator. The first has to finish before the second starts, as set rows are tested for
// refusals only if their property is an enumeration.
TEST_F(Settings, EveryPlainExportReachesItsPropertyWithItsFamilysOperation) {
    Start("127.0.12.1");
    // Allowed-value reads need a described property.
    for (const Plain& row : kPlain) {
        auto p = dev.property(row.prop);
        // Only properties that a capability row reads are changed, and only those with no form.
        // One whose current value is 3 becomes an enumeration of 3 and 4. Ranges and existing
        // lists stay as the camera model gives them.
        if (p && (row.family == 'C' || row.family == 'R') && p->form == 0) {
            p->form = 2;
            p->values = {p->curInt, p->curInt + 1};
            dev.addProperty(*p);
        }
    }
    for (const Plain& row : kPlain) {
        SCOPED_TRACE(row.name);
        // Taken afresh for each row, because earlier rows have written to the camera. It is a
        // snapshot from before the call, so curInt below is the value the export has to read or
        // replace.
        auto p = dev.property(row.prop);
        ASSERT_TRUE(p.has_value());
        EXPECT_EQ(p->type, row.type);
        dev.clearRecording();
        long api = 0, code = 0;
        switch (row.family) {
        case 'S': {
            auto fn = Sym<SetFn>(row.name);
            ASSERT_NE(fn, nullptr);
            const int64_t v = WritableValue(*p);
            ASSERT_EQ(fn(h, static_cast<long>(v)), 0) << Error().second;
            EXPECT_TRUE(SentAny(SET, row.prop));
            EXPECT_EQ(Cur(row.prop), v);
            // A refused value is reported under the export's API code.
            if (p->form == 2) {
                // Works as a refusal only while 0x7777 is not among a property's listed values.
                // Properties without a list skip this check.
                EXPECT_EQ(fn(h, 0x7777), -1);
                std::tie(api, code) = Error();
                EXPECT_EQ(api, row.api);
            }
            break;
        }
        case 'G': {
            auto fn = Sym<GetFn>(row.name);
            ASSERT_NE(fn, nullptr);
            // A marker: if the export returned 0 without writing its result, this number would
            // show up in the comparison.
            long v = -12345;
            ASSERT_EQ(fn(h, &v), 0);
            EXPECT_TRUE(SentAny(GET, row.prop));
            EXPECT_EQ(v, p->curInt);
            EXPECT_EQ(fn(h, nullptr), -1);
            std::tie(api, code) = Error();
            EXPECT_EQ(api, row.api);
            break;
        }
        case 'C':
        case 'R': {
            auto fn = Sym<CapFn>(row.name);
            ASSERT_NE(fn, nullptr);
            long values[64] = {};
            // In and out: on entry the number of values the caller's array can take, on return the
            // number reported.
            long n = 64;
            ASSERT_EQ(fn(h, &n, values), 0) << Error().second;
            EXPECT_TRUE(SentAny(DESC, row.prop));
            if (row.family == 'R' && p->form == 1) {
                // A range is unfolded into single values. From -20 to 40 in steps of 10 that is 60
                // / 10 + 1 = 7 values, with -20 at index 0 and 40 at index 6. It has to fit the 64
                // places of the array, since values[n - 1] is read.
                EXPECT_EQ(n, (p->max - p->min) / p->step + 1);
                EXPECT_EQ(values[0], p->min);
                EXPECT_EQ(values[n - 1], p->max);
                // With a count of 0 and no array, the export reports only how many values there
                // are, which lets a caller size its array for a second call.
                long count = 0;
                EXPECT_EQ(fn(h, &count, nullptr), 0);
                EXPECT_EQ(count, n);
            } else if (row.family == 'R') {
                EXPECT_EQ(n, 64);  // a description that is no range leaves the list alone
            } else if (p->form == 2) {
                // Asserted rather than expected, because the loop after it indexes both lists by
                // n.
                ASSERT_EQ(n, static_cast<long>(p->values.size()));
                for (long i = 0; i < n; ++i) EXPECT_EQ(values[i], p->values[static_cast<size_t>(i)]);
            }
            break;
        }
        }
    }
}

// One export whose signature or traffic does not fit the plain table. The call gets the fixture
// and the raw symbol, casts the symbol to that export's own signature and returns its result; the
// test loop does the lookup, the clearing and the checks.
struct Special {
    const char* name;
    std::vector<Cmd> traffic;  // in this order
    std::function<long(Settings&, void*)> call;
};

// Does for an address already looked up what Sym does by name, and leaves the signature equally
// unchecked.
template <class F>
F As(void* fn) {
    return reinterpret_cast<F>(fn);
}

// The rows run in order on one open camera and share the buffers below, which their lambdas
// capture by reference. State carries over from row to row, so moving one can change what a later
// one finds. Only success and traffic are checked here; the values are covered by the behaviour
// tests further down.
TEST_F(Settings, EveryOtherExportSendsItsOperationsInOrder) {
    Start("127.0.12.2");
    dev.setPropertyInt(0x5016, 20, false);
    // Large enough for two strings at once: SDK_GetCopyright gets the start and the half at 256 as
    // separate buffers.
    char text[512] = {};
    long a = 0, b = 0, c = 0, d = 0, e = 0, f = 0;
    long list[64] = {};
    // Eight folder records of 30 bytes each, matching the count of 8 that the
    // SDK_GetFoldernameList row passes.
    std::vector<uint8_t> folders(30 * 8);
    uint8_t bytes[32] = {1, 2, 3};
    // The size of the whole device record: its last field, the device name, starts at 1793 and
    // takes the remaining 64 bytes.
    std::vector<uint8_t> record(1857);
    const std::vector<Special> specials = {
        {"SDK_CapImageSize", {{DESC, 0x5003}}, [&](Settings& t, void* fn) { a = 64; return As<CapFn>(fn)(t.h, &a, list); }},
        {"SDK_SetImageSize", {{SET, 0x5003}}, [&](Settings& t, void* fn) { return As<SetFn>(fn)(t.h, 7); }},
        {"SDK_GetImageSize", {{GET, 0x5003}}, [&](Settings& t, void* fn) { return As<GetFn>(fn)(t.h, &a); }},
        {"SDK_SetBKTFrame", {{SET, 0xD202}, {SET, 0xD203}}, [&](Settings& t, void* fn) { return As<SetFn>(fn)(t.h, 3); }},
        {"SDK_GetBKTFrame", {{GET, 0xD202}, {GET, 0xD203}}, [&](Settings& t, void* fn) { return As<GetFn>(fn)(t.h, &a); }},
        {"SDK_SetTessivaTune", {{SET, 0xD002}, {SET, 0xD004}},
         [&](Settings& t, void* fn) { return As<long (*)(char**, long, long, long)>(fn)(t.h, 5, 2, 1); }},
        {"SDK_GetTessivaTune", {{SET, 0xD002}, {GET, 0xD004}},
         [&](Settings& t, void* fn) { return As<long (*)(char**, long, long, long*)>(fn)(t.h, 5, 2, &a); }},
        {"SDK_SetDrangeMode", {{SET, 0xD007}, {GET, 0xD212}}, [&](Settings& t, void* fn) { return As<SetFn>(fn)(t.h, 200); }},
        {"SDK_GetDrangeMode", {{GET, 0xD007}}, [&](Settings& t, void* fn) { return As<GetFn>(fn)(t.h, &a); }},
        {"SDK_SetDigitalZoom", {{SET, 0x5016}}, [&](Settings& t, void* fn) { return As<long (*)(char**, int32_t)>(fn)(t.h, 2); }},
        {"SDK_GetDigitalZoom", {{GET, 0x5016}}, [&](Settings& t, void* fn) {
             int32_t z = 0;
             return As<long (*)(char**, int32_t*)>(fn)(t.h, &z);
         }},
        {"SDK_SetGrainEffect", {{SET, 0xD023}}, [&](Settings& t, void* fn) { return As<SetFn>(fn)(t.h, 2); }},
        {"SDK_GetGrainEffect", {{GET, 0xD023}}, [&](Settings& t, void* fn) { return As<GetFn>(fn)(t.h, &a); }},
        {"SDK_CapMonochromaticColor", {{DESC, 0xD104}, {DESC, 0xD031}}, [&](Settings& t, void* fn) {
             // Zero counts with null lists ask both properties for their number of values only.
             a = b = 0;
             return As<long (*)(char**, long*, long*, long*, long*)>(fn)(t.h, &a, &b, nullptr, nullptr);
         }},
        {"SDK_SetMonochromaticColor", {{SET, 0xD104}, {SET, 0xD031}},
         [&](Settings& t, void* fn) { return As<long (*)(char**, long, long)>(fn)(t.h, 1, -1); }},
        {"SDK_GetMonochromaticColor", {{GET, 0xD104}, {GET, 0xD031}},
         [&](Settings& t, void* fn) { return As<long (*)(char**, long*, long*)>(fn)(t.h, &a, &b); }},
        {"SDK_GetCommandDialStatus", {{GET, 0xD033}, {GET, 0xD034}, {GET, 0xD035}, {GET, 0xD036}},
         [&](Settings& t, void* fn) { return As<long (*)(char**, long*, long*, long*, long*)>(fn)(t.h, &a, &b, &c, &d); }},
        {"SDK_SetDateTime", {{SET, 0x5011}}, [&](Settings& t, void* fn) {
             return As<long (*)(char**, long, long, long, long, long, long)>(fn)(t.h, 2027, 1, 2, 3, 4, 5);
         }},
        {"SDK_GetDateTime", {{GET, 0x5011}}, [&](Settings& t, void* fn) {
             return As<long (*)(char**, long*, long*, long*, long*, long*, long*)>(fn)(t.h, &a, &b, &c, &d, &e, &f);
         }},
        {"SDK_SetTimeDifference", {{SET, 0xD158}, {SET, 0xD159}},
         [&](Settings& t, void* fn) { return As<long (*)(char**, long, long)>(fn)(t.h, -2, 30); }},
        {"SDK_GetTimeDifference", {{GET, 0xD158}, {GET, 0xD159}},
         [&](Settings& t, void* fn) { return As<long (*)(char**, long*, long*)>(fn)(t.h, &a, &b); }},
        {"SDK_CapResetSetting", {{DESC, 0xD17F}}, [&](Settings& t, void* fn) { a = 8; return As<CapFn>(fn)(t.h, &a, list); }},
        {"SDK_ResetSetting", {{SET, 0xD17F}}, [&](Settings& t, void* fn) { return As<SetFn>(fn)(t.h, 1); }},
        {"SDK_ResetFrameNumber", {{SET, 0xD17F}}, [&](Settings& t, void* fn) { return As<long (*)(char**)>(fn)(t.h); }},
        {"SDK_CleanSensor", {{SET, 0xD17F}}, [&](Settings& t, void* fn) { return As<long (*)(char**)>(fn)(t.h); }},
        {"SDK_SetFunctionLockCategory", {{SET, 0xD36F}, {SET, 0xD370}, {SET, 0xD306}},
         [&](Settings& t, void* fn) { return As<long (*)(char**, long, long, long)>(fn)(t.h, 0, 0, 0); }},
        {"SDK_GetFunctionLockCategory", {{GET, 0xD36F}, {GET, 0xD370}, {GET, 0xD306}},
         [&](Settings& t, void* fn) { return As<long (*)(char**, long*, long*, long*)>(fn)(t.h, &a, &b, &c); }},
        {"SDK_CapFunctionLockCategory", {{DESC, 0xD36F}, {DESC, 0xD370}, {DESC, 0xD306}}, [&](Settings& t, void* fn) {
             // Each category has a count and a list; with the three lists null, only the counts
             // are asked for, yet all three descriptions must still be fetched.
             return As<long (*)(char**, long*, long*, long*, long*, long*, long*)>(fn)(t.h, &a, nullptr, &b, nullptr,
                                                                                        &c, nullptr);
         }},
        {"SDK_SetComment", {{SET, 0xD100}}, [&](Settings& t, void* fn) { return As<long (*)(char**, const char*)>(fn)(t.h, "hi"); }},
        {"SDK_GetComment", {{GET, 0xD100}}, [&](Settings& t, void* fn) { return As<long (*)(char**, char*)>(fn)(t.h, text); }},
        {"SDK_SetCommentEx", {{SET, 0xD167}}, [&](Settings& t, void* fn) { return As<long (*)(char**, const char*)>(fn)(t.h, "ok"); }},
        {"SDK_GetCommentEx", {{GET, 0xD167}}, [&](Settings& t, void* fn) { return As<long (*)(char**, char*)>(fn)(t.h, text); }},
        {"SDK_SetCopyright", {{SET, 0xD215}, {SET, 0xD216}},
         [&](Settings& t, void* fn) { return As<long (*)(char**, const char*, const char*)>(fn)(t.h, "a", "b"); }},
        {"SDK_GetCopyright", {{GET, 0xD215}, {GET, 0xD216}},
         [&](Settings& t, void* fn) { return As<long (*)(char**, char*, char*)>(fn)(t.h, text, text + 256); }},
        {"SDK_SetFilenamePrefix", {{SET, 0xD366}},
         [&](Settings& t, void* fn) { return As<long (*)(char**, long, const char*)>(fn)(t.h, 2, "AB1"); }},
        {"SDK_GetFilenamePrefix", {{GET, 0xD365}},
         [&](Settings& t, void* fn) { return As<long (*)(char**, long, char*)>(fn)(t.h, 1, text); }},
        {"SDK_SetPassword", {{SET, 0xD145}}, [&](Settings& t, void* fn) { return As<long (*)(char**, const char*)>(fn)(t.h, "1234"); }},
        {"SDK_ChangePassword", {{SET, 0xD146}},
         [&](Settings& t, void* fn) { return As<long (*)(char**, const char*, const char*)>(fn)(t.h, "1234", "abcd"); }},
        {"SDK_SetFoldernameSuffix", {{SET, 0xD180}},
         [&](Settings& t, void* fn) { return As<long (*)(char**, long, const char*, long)>(fn)(t.h, 1, "TEST", 102); }},
        {"SDK_GetFoldernameSuffix", {{GET, 0xD180}},
         [&](Settings& t, void* fn) { return As<long (*)(char**, long, char*, long*)>(fn)(t.h, 1, text, &a); }},
        {"SDK_GetFoldernameList", {{GET, 0xD181}, {SET, 0xD182}}, [&](Settings& t, void* fn) {
             // Room for eight records. The 1 passed after the two counts is what ends up in
             // property 0xD182, the write expected after the list has been read.
             a = 8;
             return As<long (*)(char**, long*, long*, long, void*)>(fn)(t.h, &a, &b, 1, folders.data());
         }},
        {"SDK_CapFormatMemoryCard", {{DESC, 0xD17F}}, [&](Settings& t, void* fn) { a = 8; return As<CapFn>(fn)(t.h, &a, list); }},
        {"SDK_FormatMemoryCard", {{GET, 0xD211}, {SET, 0xD17F}}, [&](Settings& t, void* fn) { return As<SetFn>(fn)(t.h, 1); }},
        {"SDK_GetMediaCapacity", {{GET, 0xD20D}}, [&](Settings& t, void* fn) {
             return As<long (*)(char**, long, long*, long*, long*, long*)>(fn)(t.h, 1, &a, &b, &c, &d);
         }},
        {"SDK_GetBufferCapacity", {{GET, 0xD018}, {GET, 0xD20E}},
         [&](Settings& t, void* fn) { return As<long (*)(char**, long*, long*)>(fn)(t.h, &a, &b); }},
        {"SDK_GetMediaStatus", {{GET, 0xD211}},
         [&](Settings& t, void* fn) { return As<long (*)(char**, long, long*)>(fn)(t.h, 1, &a); }},
        {"SDK_SetBackupSettings", {{0x100C, 0}, {0x100D, 0}},
         [&](Settings& t, void* fn) { return As<long (*)(char**, long, void*)>(fn)(t.h, 3, bytes); }},
        {"SDK_GetBackupSettings", {{0x1008, 0}, {0x1009, 0}},
         [&](Settings& t, void* fn) { a = 0; As<long (*)(char**, long*, void*)>(fn)(t.h, &a, nullptr);
             // The call before this one passes no buffer and leaves the backup's size in a; this
             // one then fetches that many bytes. They fit the 32-byte array because the
             // SDK_SetBackupSettings row just above has replaced the camera's backup with three
             // bytes, so the two rows must keep their order.
             return As<long (*)(char**, long*, void*)>(fn)(t.h, &a, bytes); }},
        {"SDK_SetPROMData", {{SET, 0xD1B0}, {SET, 0xD1B1}},
         [&](Settings& t, void* fn) { return As<long (*)(char**, long, long, void*)>(fn)(t.h, 0x10, 2, bytes); }},
        {"SDK_GetPROMData", {{SET, 0xD1B0}, {GET, 0xD1B1}},
         [&](Settings& t, void* fn) { return As<long (*)(char**, long, long, void*)>(fn)(t.h, 0x10, 2, bytes); }},
        {"SDK_GetDeviceInfo", {{0x1001, 0}, {GET, 0xD20B}},
         [&](Settings& t, void* fn) { return As<long (*)(char**, void*)>(fn)(t.h, record.data()); }},
        {"SDK_WriteDeviceName", {{SET, 0xD20B}}, [&](Settings& t, void* fn) { return As<long (*)(char**, const char*)>(fn)(t.h, "studio"); }},
        {"SDK_GetFirmwareVersion", {{GET, 0xD153}}, [&](Settings& t, void* fn) { return As<long (*)(char**, char*)>(fn)(t.h, text); }},
        {"SDK_GetLensVersion", {{GET, 0xD156}}, [&](Settings& t, void* fn) { return As<long (*)(char**, char*)>(fn)(t.h, text); }},
        {"SDK_SetPriorityMode", {{SET, 0xD207}}, [&](Settings& t, void* fn) { return As<SetFn>(fn)(t.h, 2); }},
        {"SDK_GetPriorityMode", {{GET, 0xD207}}, [&](Settings& t, void* fn) { return As<GetFn>(fn)(t.h, &a); }},
        {"SDK_SetStandbyMode", {{SET, 0xD176}}, [&](Settings& t, void* fn) { return As<SetFn>(fn)(t.h, 1); }},
        {"SDK_GetStandbyMode", {{GET, 0xD176}}, [&](Settings& t, void* fn) { return As<GetFn>(fn)(t.h, &a); }},
        {"SDK_GetSerialNo", {}, [&](Settings&, void* fn) { return As<long (*)(long, char*)>(fn)(0, text); }},
    };
    for (const Special& s : specials) {
        SCOPED_TRACE(s.name);
        void* fn = dlsym(Bundle(), s.name);
        // Stops the test, as the row's lambda would otherwise call through a null pointer.
        ASSERT_NE(fn, nullptr);
        // Cleared per row, so that a command left over from the row before cannot satisfy this
        // row's list.
        dev.clearRecording();
        EXPECT_EQ(s.call(*this, fn), 0) << Error().first << " " << Error().second;
        EXPECT_TRUE(SentInOrder(s.traffic)) << Dump();
    }
    // The exports run elsewhere in these tests, present in the bundle all the same.
    for (const char* name : {"SDK_GetFirmwareFileVersion", "SDK_FirmwareVersionUp", "SDK_LensVersionUp",
                             "SDK_TCVersionUp", "SDK_AccessoryVersionUp", "SDK_PowerOFF", "SDK_GetVersionString"})
        EXPECT_NE(dlsym(Bundle(), name), nullptr) << name;
}

}  // namespace

// ---------------------------------------------------------------- behaviours

namespace {

// Takes the handle as an argument so that null can be passed. SDK_GetFirmwareFileVersion and
// SDK_GetSerialNo work without a camera handle, and their errors are read that way.
std::pair<long, long> ErrorOf(char** h) {
    long api = 0, code = 0;
    Sym<long (*)(char**, long*, long*)>("SDK_GetErrorNumber")(h, &api, &code);
    return {api, code};
}
// Two names share 0x1002: a null pointer and a value out of bounds are reported alike, and the
// name tells which case a check is about. kInternal is expected for camera data that is too short,
// kUnknown for a camera value that has no counterpart among the SDK's numbers.
constexpr long kBadParam = 0x1002, kNull = 0x1002, kMedia = 0x2004, kInternal = 0x9001, kUnknown = 0x9100;

// Formatting is decided in two stages: the slot number is checked, then the card status is read
// from the camera, and only then is the operation written. The capability call, by contrast,
// filters the property's allowed values and numbers the slots from 1.
TEST_F(Settings, CardFormatJudgesBySlotStatusAndReadiesTheCard) {
    Start("127.0.12.3");
    auto format = Sym<long (*)(char**, long)>("SDK_FormatMemoryCard");
    auto cap = Sym<long (*)(char**, long*, long*)>("SDK_CapFormatMemoryCard");
    auto status = Sym<long (*)(char**, long, long*)>("SDK_GetMediaStatus");

    long n = 8, cats[8] = {};
    ASSERT_EQ(cap(h, &n, cats), 0);
    ASSERT_EQ(n, 2);  // operations 2 and 6 among 0..6
    EXPECT_EQ(cats[0], 1);
    EXPECT_EQ(cats[1], 2);
    n = 1;
    ASSERT_EQ(cap(h, &n, cats), 0);
    EXPECT_EQ(n, 1);  // no more than the caller's room
    EXPECT_EQ(cap(h, nullptr, cats), -1);

    // The status word keeps one byte per slot, slot 1 in the low byte. 0x0301 therefore means 1
    // for slot 1 and 3 for slot 2, and it is slot 2's 3 that makes the format fail before 0xD17F
    // is written.
    dev.setPropertyInt(0xD211, 0x0301, false);
    dev.clearRecording();
    EXPECT_EQ(format(h, 2), -1);
    EXPECT_EQ(ErrorOf(h), std::make_pair(0x4064L, kMedia));
    EXPECT_FALSE(SentAny(SET, 0xD17F));
    EXPECT_EQ(format(h, 3), -1);
    EXPECT_EQ(ErrorOf(h).second, kBadParam);

    // Now the 3 belongs to slot 1 and slot 2 holds 0, so slot 2 may be formatted: another slot's
    // status must not count. The simulator sets slot 2 to 1 once the format is done, which turns
    // the word into 0x0103, the source of the 1, 3 and 0x0103 read below.
    dev.setPropertyInt(0xD211, 0x0003, false);
    ASSERT_EQ(format(h, 2), 0);
    EXPECT_EQ(Cur(0xD17F), 6);
    long s = 0;
    ASSERT_EQ(status(h, 2, &s), 0);
    EXPECT_EQ(s, 1);
    ASSERT_EQ(status(h, 1, &s), 0);
    EXPECT_EQ(s, 3);
    EXPECT_EQ(status(h, 5, &s), -1);
    EXPECT_EQ(s, 0x0103);  // the whole word stays for a slot that does not exist
}

TEST_F(Settings, CapacityTextAndBufferCount) {
    Start("127.0.12.4");
    auto capacity = Sym<long (*)(char**, long, long*, long*, long*, long*)>("SDK_GetMediaCapacity");
    auto buffer = Sym<long (*)(char**, long*, long*)>("SDK_GetBufferCapacity");
    // Four numbers per slot: blank, card size, remaining space and the sector size as a power of
    // two. For slot 1 the 9 becomes 512, and for slot 2 the 10 becomes 1024. The export hands them
    // out in another order than the text, with the card size last.
    dev.setPropertyText(0xD20D, "10,32000,500,9,7,64000,800,10", false);
    long blank = 0, remain = 0, sector = 0, card = 0;
    ASSERT_EQ(capacity(h, 1, &blank, &remain, &sector, &card), 0);
    EXPECT_EQ(blank, 10);
    EXPECT_EQ(card, 32000);
    EXPECT_EQ(remain, 500);
    EXPECT_EQ(sector, 512);
    ASSERT_EQ(capacity(h, 2, &blank, &remain, &sector, &card), 0);
    EXPECT_EQ(blank, 7);
    EXPECT_EQ(card, 64000);
    EXPECT_EQ(remain, 800);
    EXPECT_EQ(sector, 1024);
    // Only slot 1's four numbers are left. Slot 2 is a valid number but has no data, and this is
    // reported as a bad parameter, not as zeros.
    dev.setPropertyText(0xD20D, "10,32000,500,9", false);
    EXPECT_EQ(capacity(h, 2, &blank, &remain, &sector, &card), -1);
    EXPECT_EQ(ErrorOf(h).second, kBadParam);
    EXPECT_EQ(capacity(h, 3, &blank, &remain, &sector, &card), -1);
    EXPECT_EQ(capacity(h, 1, &blank, nullptr, &sector, &card), -1);

    // Image quality 4 keeps a RAW and a JPEG per shot: five objects are three shots.
    dev.setPropertyInt(0xD018, 4, false);
    dev.setPropertyInt(0xD20E, 17, false);
    for (int i = 0; i < 5; ++i) {
        camsim::Object o;
        o.name = "KV00000" + std::to_string(i) + ".JPG";
        o.data.assign(100, uint8_t(i));
        dev.addObject(o);
    }
    long shots = -1, free = -1;
    // The images reach the SDK's count some time after they are added, so the call is repeated
    // every 100 ms, for about a minute at most. The loop ends early once 5 objects at 2 per shot,
    // rounded up, give 3.
    for (int tries = 0; tries < 600 && shots != 3; ++tries) {
        ASSERT_EQ(buffer(h, &shots, &free), 0);
        if (shots != 3) usleep(100000);
    }
    EXPECT_EQ(shots, 3);
    EXPECT_EQ(free, 17);
    // Both results are required; leaving one out is refused, unlike the null lists of the
    // capability exports.
    EXPECT_EQ(buffer(h, &shots, nullptr), -1);
}

// Writes to the home directory, or to /tmp without one, and replaces a file of the same name.
// Empty bytes still create a file of length zero, which one of the firmware cases needs.
std::string WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = std::string(std::getenv("HOME") ? std::getenv("HOME") : "/tmp") + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f) {
        if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    return path;
}

// A firmware image: header kind, the kind's skip, two version words, a body.
std::vector<uint8_t> Firmware(uint32_t kind, size_t skip, uint32_t a, uint32_t b, size_t body = 64) {
    std::vector<uint8_t> out;
    auto word = [&](uint32_t v) {
        // Least significant byte first, so 0x12 is stored as 12 00 00 00.
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
    };
    word(kind);
    // Filler unlike the version words, so a version read at the wrong offset gives a different
    // text. For kind 2 with a skip of 128, the words lie at offsets 132 and 136, and with the
    // default body the image is 4 + 128 + 8 + 64 = 204 bytes.
    out.resize(out.size() + skip, 0xEE);
    word(a);
    word(b);
    out.resize(out.size() + body, 0x5A);
    return out;
}

TEST_F(Settings, FirmwareFileVersionsOfGoodAndBadFiles) {
    Start("127.0.12.5");
    auto version = Sym<long (*)(const char*, char*)>("SDK_GetFirmwareFileVersion");
    struct Case {
        std::vector<uint8_t> bytes;
        const char* text;  // null: refused
    };
    const Case cases[] = {
        {Firmware(2, 128, 0x12, 0x34), "12.34"},
        {Firmware(2, 128, 0x02, 0x10), "2.10"},
        {Firmware(1, 64, 0x01, 0x05), "1.05"},
        {Firmware(3, 512, 0x21, 0x09), "21.09"},
        {Firmware(4, 512, 0xFFFFFFFF, 0xFFFFFFFF), "?.??"},
        {Firmware(7, 128, 0x12, 0x34), nullptr},
        {Firmware(3, 100, 0x12, 0x34, 0), nullptr},  // shorter than its kind's header
        {{0x02, 0x00}, nullptr},
        {{}, nullptr},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(i);
        const std::string path = WriteFile("fw" + std::to_string(i++) + ".bin", c.bytes);
        char text[16];
        // Filled with x, so a result without its terminator would not compare equal.
        std::memset(text, 'x', sizeof text);
        if (c.text) {
            ASSERT_EQ(version(path.c_str(), text), 0);
            EXPECT_STREQ(text, c.text);
        } else {
            EXPECT_EQ(version(path.c_str(), text), -1);
            EXPECT_EQ(ErrorOf(nullptr), std::make_pair(0x4100L, kBadParam));
        }
    }
    char text[16];
    EXPECT_EQ(version("/nonexistent/fw.bin", text), -1);
    EXPECT_EQ(version(nullptr, text), -1);
}

// Covers the refusals first and then one complete update, since a successful update ends the
// session and the handle with it.
TEST_F(Settings, FirmwareUpdateEndsWithDoneStatusAndAPowerOff) {
    Start("127.0.12.6");
    auto update = Sym<long (*)(char**, void*, long)>("SDK_FirmwareVersionUp");
    auto priority = Sym<long (*)(char**, long*)>("SDK_GetPriorityMode");

    // Kind 9 is not a known header. This image, a zero size and a null pointer must each be turned
    // down before the transfer begins, which the absence of 0x900C shows.
    std::vector<uint8_t> bad = Firmware(9, 128, 1, 2);
    dev.clearRecording();
    EXPECT_EQ(update(h, bad.data(), static_cast<long>(bad.size())), -1);
    EXPECT_EQ(ErrorOf(h), std::make_pair(0x4105L, kBadParam));
    EXPECT_EQ(update(h, bad.data(), 0), -1);
    EXPECT_EQ(update(h, nullptr, 10), -1);
    EXPECT_FALSE(SentAny(0x900C, 0));

    std::vector<uint8_t> good = Firmware(2, 128, 0x03, 0x10, 4096);
    dev.clearRecording();
    ASSERT_EQ(update(h, good.data(), static_cast<long>(good.size())), 0) << ErrorOf(h).second;
    // The course of an update: 0x900C announces the image, 0x900D carries it, reading 0xD21D
    // follows its progress up to 100, and writing 0xD17B switches the camera off. The power-off
    // must come last, as it ends the session that the status is read over.
    EXPECT_TRUE(SentInOrder({{0x900C, 0}, {0x900D, 0}, {GET, 0xD21D}, {SET, 0xD17B}}));
    EXPECT_EQ(Cur(0xD21D), 100);
    EXPECT_EQ(Cur(0xD17B), 1);
    EXPECT_FALSE(dev.sessionOpen());
    // The dataset names the image and its size.
    for (const auto& e : dev.recording()) {
        camsim::Container c;
        if (!e.fromComputer || camsim::decodeContainer(e.bytes.data(), e.bytes.size(), c) != camsim::DecodeError::None ||
            c.type != camsim::kData || c.code != 0x900C)
            continue;
        // The layout is PTP's ObjectInfo: the object format at offset 4, the size at 8 and the
        // file name at 52. A PTP string starts with its length, counting the terminator, so 13
        // stands for a name of twelve characters. The size is checked because the loop reads up to
        // offset 53.
        ASSERT_EQ(c.data.size(), 114u);
        EXPECT_EQ(c.data[4] | (c.data[5] << 8), 0xB802);
        EXPECT_EQ(camsim::getLE32(c.data.data() + 8), good.size());
        EXPECT_EQ(c.data[52], 13);
        EXPECT_EQ(c.data[53], 'F');
    }
    // The handle is gone; the camera is found and opened again.
    long v = 0;
    EXPECT_EQ(priority(h, &v), -1);
    // TearDown closes whatever h holds, so the dead handle is dropped before anything below can
    // fail.
    h = nullptr;
    ASSERT_EQ(Detect(), 1);
    Open();
    EXPECT_EQ(priority(h, &v), 0);
}

TEST_F(Settings, SettingsBackupRoundTrip) {
    Start("127.0.12.7");
    auto get = Sym<long (*)(char**, long*, void*)>("SDK_GetBackupSettings");
    auto set = Sym<long (*)(char**, long, void*)>("SDK_SetBackupSettings");
    std::vector<uint8_t> first(300);
    // The byte value wraps at 256: index 85 gives 255 and index 86 gives 2. Bytes that are lost or
    // moved therefore show up in the comparison.
    for (size_t i = 0; i < first.size(); ++i) first[i] = uint8_t(i * 3);
    dev.setBackup(first);
    long size = 0;
    // Reading takes two calls: without a buffer the export reports the size, and with one it fills
    // it. The size can change between backups, so it is asked for again after the write below.
    ASSERT_EQ(get(h, &size, nullptr), 0);
    ASSERT_EQ(size, 300);
    std::vector<uint8_t> read(static_cast<size_t>(size));
    ASSERT_EQ(get(h, &size, read.data()), 0);
    EXPECT_EQ(read, first);

    // Shorter than the first backup on purpose: a size of 200 afterwards proves that the old 300
    // bytes were replaced and not merely overwritten at the front.
    std::vector<uint8_t> second(200, 0x42);
    second[0] = 1;
    ASSERT_EQ(set(h, static_cast<long>(second.size()), second.data()), 0);
    EXPECT_EQ(dev.backup(), second);
    ASSERT_EQ(get(h, &size, nullptr), 0);
    ASSERT_EQ(size, 200);
    read.assign(200, 0);
    ASSERT_EQ(get(h, &size, read.data()), 0);
    EXPECT_EQ(read, second);

    EXPECT_EQ(set(h, 10, nullptr), -1);
    EXPECT_EQ(get(h, nullptr, read.data()), -1);
    EXPECT_EQ(ErrorOf(h), std::make_pair(0x4256L, kNull));
}

TEST_F(Settings, PromTextProtocol) {
    Start("127.0.12.8");
    auto get = Sym<long (*)(char**, long, long, void*)>("SDK_GetPROMData");
    auto set = Sym<long (*)(char**, long, long, void*)>("SDK_SetPROMData");
    // A copy from before the writes below, against which the first read is compared.
    const std::vector<uint8_t> prom = dev.prom();
    uint8_t bytes[33] = {};
    ASSERT_EQ(get(h, 0x100, 2, bytes), 0);
    EXPECT_EQ(bytes[0], prom[0x100]);
    EXPECT_EQ(bytes[1], prom[0x101]);
    // The request goes out as text: the address in eight hexadecimal digits and the length in two,
    // each followed by a comma. It stays in property 0xD1B0 after the call, so the simulator can
    // show it.
    EXPECT_EQ(Text(0xD1B0), "0x00000100,0x02,");

    uint8_t data[3] = {0x09, 0xA8, 0xFF};
    ASSERT_EQ(set(h, 0x20, 3, data), 0);
    EXPECT_EQ(Text(0xD1B0), "0x00000020,0x03,");
    // The data text repeats the address and length and then lists each byte in lower case, with a
    // comma after the last one too. The second byte, 0xA8, belongs at 0x20 + 1 = 0x21.
    EXPECT_EQ(Text(0xD1B1), "0x00000020,0x03,0x09,0xa8,0xff,");
    EXPECT_EQ(dev.prom()[0x21], 0xA8);
    ASSERT_EQ(get(h, 0x20, 3, bytes), 0);
    EXPECT_EQ(bytes[2], 0xFF);

    // 32 bytes is the largest transfer taken. 33 and 0 are refused before the address is written,
    // which is why the recording is cleared just before them; the 33-byte array keeps the
    // oversized request within real memory.
    uint8_t all[32];
    ASSERT_EQ(get(h, 0, 32, all), 0);
    dev.clearRecording();
    EXPECT_EQ(set(h, 0, 33, bytes), -1);
    EXPECT_EQ(ErrorOf(h), std::make_pair(0x4115L, kBadParam));
    EXPECT_EQ(get(h, 0, 0, bytes), -1);
    EXPECT_FALSE(SentAny(SET, 0xD1B0));
    EXPECT_EQ(get(h, 0, 1, nullptr), -1);
}

TEST_F(Settings, SetUpTextsKeepTheirLimitsAndCharacterSets) {
    Start("127.0.12.9");
    using SetTextFn = long (*)(char**, const char*);
    auto comment = Sym<SetTextFn>("SDK_SetComment");
    auto commentEx = Sym<SetTextFn>("SDK_SetCommentEx");
    auto prefix = Sym<long (*)(char**, long, const char*)>("SDK_SetFilenamePrefix");
    auto password = Sym<SetTextFn>("SDK_SetPassword");
    auto change = Sym<long (*)(char**, const char*, const char*)>("SDK_ChangePassword");
    auto copyright = Sym<long (*)(char**, const char*, const char*)>("SDK_SetCopyright");
    auto name = Sym<SetTextFn>("SDK_WriteDeviceName");
    struct Case {
        const char* what;
        std::function<long()> call;
        uint16_t prop;
        std::string sent;  // empty: refused, nothing sent
    };
    // Runs through the characters from 0x20 to 0x7D, leaving out those that the export refuses.
    // One round gives 90 characters, so the 248 that the export takes at most cover each allowed
    // character at least twice.
    const std::string allowedEx = [] {
        std::string s;
        for (int c = 0x20; s.size() < 248; c = c == 0x7D ? 0x20 : c + 1)
            if (c != 0x5C && c != 0x5E && c != 0x60 && c != 0x7C && c != 0x7E) s.push_back(char(c));
        return s;
    }();
    const std::vector<Case> cases = {
        {"comment 254", [&] { return comment(h, std::string(254, 'c').c_str()); }, 0xD100, std::string(254, 'c')},
        {"comment 255", [&] { return comment(h, std::string(255, 'c').c_str()); }, 0xD100, ""},
        {"comment null", [&] { return comment(h, nullptr); }, 0xD100, "\x01"},
        {"extended 248", [&] { return commentEx(h, allowedEx.c_str()); }, 0xD167, allowedEx},
        {"extended 249", [&] { return commentEx(h, (allowedEx + "a").c_str()); }, 0xD167, ""},
        {"extended bar", [&] { return commentEx(h, "a|b"); }, 0xD167, ""},
        {"extended tilde", [&] { return commentEx(h, "a~b"); }, 0xD167, ""},
        {"extended high", [&] { return commentEx(h, "a\xC3\xA9"); }, 0xD167, ""},
        {"prefix 1 ab12", [&] { return prefix(h, 1, "ab12"); }, 0xD365, "ab12"},
        {"prefix 1 five", [&] { return prefix(h, 1, "abc12"); }, 0xD365, ""},
        {"prefix 2 four", [&] { return prefix(h, 2, "ABCD"); }, 0xD366, ""},
        {"prefix 2 ABC", [&] { return prefix(h, 2, "Z9x"); }, 0xD366, "Z9x"},
        {"prefix hyphen", [&] { return prefix(h, 1, "A-B"); }, 0xD365, ""},
        {"prefix which 3", [&] { return prefix(h, 3, "AB"); }, 0xD365, ""},
        {"password digits", [&] { return password(h, "4821"); }, 0xD145, "4821"},
        {"password letters", [&] { return password(h, "12a4"); }, 0xD145, ""},
        {"password short", [&] { return password(h, "123"); }, 0xD145, ""},
        {"password long", [&] { return password(h, "12345"); }, 0xD145, ""},
        {"change letters", [&] { return change(h, "abcd", "wxyz"); }, 0xD146, "abcdwxyz"},
        {"change short", [&] { return change(h, "abc", "wxyz"); }, 0xD146, ""},
        {"copyright long", [&] { return copyright(h, "x", std::string(255, 'y').c_str()); }, 0xD215, ""},
        {"device name 16", [&] { return name(h, "ABCDEFGHIJKLMNOP"); }, 0xD20B, "ABCDEFGHIJKLMNOP"},
        {"device name 17", [&] { return name(h, "ABCDEFGHIJKLMNOPQ"); }, 0xD20B, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Loads a marker first, so an unchanged property can be told from one that was written. A
        // refused call must leave the marker in place.
        dev.setPropertyText(c.prop, "\x01", false);
        dev.clearRecording();
        if (c.sent.empty()) {
            EXPECT_EQ(c.call(), -1);
            EXPECT_EQ(ErrorOf(h).second, kBadParam);
            EXPECT_FALSE(SentAny(SET, c.prop));
            EXPECT_EQ(Text(c.prop), "\x01");
        } else {
            EXPECT_EQ(c.call(), 0);
            // An empty sent already means a refusal, so "\x01" marks the case that succeeds and
            // leaves no text behind: a null comment clears the property.
            EXPECT_EQ(Text(c.prop), c.sent == "\x01" ? "" : c.sent);
        }
    }
    // Null is an error here, while SDK_SetComment treats it as clearing the comment.
    EXPECT_EQ(password(h, nullptr), -1);
    EXPECT_EQ(ErrorOf(h).second, kNull);
}

TEST_F(Settings, ClockFoldersResetsAndFunctionLocks) {
    Start("127.0.12.10");
    auto setTime = Sym<long (*)(char**, long, long, long, long, long, long)>("SDK_SetDateTime");
    auto getTime = Sym<long (*)(char**, long*, long*, long*, long*, long*, long*)>("SDK_GetDateTime");
    long y, mo, d, hh, mi, s;
    // The year has to fit four digits, otherwise the fixed positions of the date text would shift.
    EXPECT_EQ(setTime(h, 10000, 1, 1, 0, 0, 0), -1);
    EXPECT_EQ(ErrorOf(h).second, kBadParam);
    // Month 13 is passed on as it is: the export does not check the calendar. The text pads each
    // part with zeros, and the checks below put it together again: 2027 * 10000 + 13 * 100 + 2 is
    // 20271302.
    ASSERT_EQ(setTime(h, 2027, 13, 2, 3, 4, 5), 0);
    EXPECT_EQ(Text(0x5011), "20271302T030405");
    ASSERT_EQ(getTime(h, &y, &mo, &d, &hh, &mi, &s), 0);
    EXPECT_EQ(y * 10000 + mo * 100 + d, 20271302);
    EXPECT_EQ(hh * 10000 + mi * 100 + s, 30405);
    // One digit short, 14 characters instead of 15. The getter reports an internal error, since
    // the fault lies in the camera's data and not in the caller's arguments.
    dev.setPropertyText(0x5011, "20270102T03040", false);
    EXPECT_EQ(getTime(h, &y, &mo, &d, &hh, &mi, &s), -1);
    EXPECT_EQ(ErrorOf(h).second, kInternal);
    EXPECT_EQ(getTime(h, &y, &mo, &d, &hh, &mi, nullptr), -1);

    auto setDiff = Sym<long (*)(char**, long, long)>("SDK_SetTimeDifference");
    auto getDiff = Sym<long (*)(char**, long*, long*)>("SDK_GetTimeDifference");
    // Hours and minutes are separate properties, and only the hours carry the sign here.
    ASSERT_EQ(setDiff(h, -5, 30), 0);
    long dh = 0, dm = 0;
    ASSERT_EQ(getDiff(h, &dh, &dm), 0);
    EXPECT_EQ(dh, -5);
    EXPECT_EQ(dm, 30);

    // Folder name suffix: the 17-byte block.
    auto setSuffix = Sym<long (*)(char**, long, const char*, long)>("SDK_SetFoldernameSuffix");
    auto getSuffix = Sym<long (*)(char**, long, char*, long*)>("SDK_GetFoldernameSuffix");
    ASSERT_EQ(setSuffix(h, 1, "AB", 105), 0);
    std::vector<uint8_t> block = dev.property(0xD180)->raw;
    // One count byte, twelve bytes for six 16-bit characters, and the folder number as 32 bits at
    // offset 13. "AB" counts 3 with its terminator, and each character takes two bytes, which puts
    // B at offset 3.
    ASSERT_EQ(block.size(), 17u);
    EXPECT_EQ(block[0], 3);
    EXPECT_EQ(block[1], 'A');
    EXPECT_EQ(block[3], 'B');
    EXPECT_EQ(camsim::getLE32(block.data() + 13), 105u);
    char name[6] = {'x', 'x', 'x', 'x', 'x', 'x'};
    long number = 0;
    ASSERT_EQ(getSuffix(h, 1, name, &number), 0);
    EXPECT_STREQ(name, "AB");
    EXPECT_EQ(number, 105);
    // A longer name is cut and not refused. Five characters remain: the last, N, is at 1 + 2 * 4 =
    // 9, the terminator follows at 11, and the number at 13 is left intact.
    ASSERT_EQ(setSuffix(h, 1, "LONGNAME", 106), 0);
    block = dev.property(0xD180)->raw;
    EXPECT_EQ(block[0], 6);  // five characters and the terminator fill the field
    EXPECT_EQ(block[9], 'N');
    EXPECT_EQ(block[11], 0);
    ASSERT_EQ(getSuffix(h, 1, name, &number), 0);
    EXPECT_STREQ(name, "LONGN");
    ASSERT_EQ(setSuffix(h, 1, "", 7), 0);
    EXPECT_EQ(dev.property(0xD180)->raw[0], 0);
    EXPECT_EQ(setSuffix(h, 2, "AB", 1), -1);
    EXPECT_EQ(getSuffix(h, 1, nullptr, &number), -1);

    // Folder list: counts bounded by the data received and by the caller's room.
    auto list = Sym<long (*)(char**, long*, long*, long, void*)>("SDK_GetFoldernameList");
    // The -3 is a marker that shows whether the export has written the current folder.
    long count = 0, current = -3;
    dev.clearRecording();
    ASSERT_EQ(list(h, &count, &current, 1, nullptr), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(current, 0);
    // Without a buffer the call only counts, and it does not send the folder choice to the camera.
    EXPECT_FALSE(SentAny(SET, 0xD182));
    std::vector<uint8_t> folders(30 * 2, 0xCC);
    count = 2;
    ASSERT_EQ(list(h, &count, &current, 1, folders.data()), 0);
    EXPECT_STREQ(reinterpret_cast<char*>(folders.data()), "ZRM9A");
    int64_t v;
    // A record is 30 bytes: six for the name and three 8-byte integers at offsets 6, 14 and 22.
    // They are not aligned for an int64_t, so they are copied out instead of being read through a
    // pointer.
    std::memcpy(&v, folders.data() + 6, 8);
    EXPECT_EQ(v, 100);
    std::memcpy(&v, folders.data() + 30 + 6, 8);
    EXPECT_EQ(v, 101);
    std::memcpy(&v, folders.data() + 14, 8);
    EXPECT_EQ(v, 9999);
    EXPECT_EQ(Cur(0xD182), 1);
    // A camera count beyond the folders it sent.
    std::vector<uint8_t> lying = {0xFF, 0x00, 0x00, 0x00};
    // The count claims 255 folders while the bytes of one follow, 25 after the 4-byte count. The
    // export must report what is really there, so 1 is expected although the caller has room for
    // 2.
    lying.resize(4 + 25, 0);
    lying[4] = 2;
    lying[5] = 'Q';
    dev.setPropertyRaw(0xD181, lying, false);
    count = 2;
    ASSERT_EQ(list(h, &count, &current, 0, folders.data()), 0);
    EXPECT_EQ(count, 1);
    EXPECT_STREQ(reinterpret_cast<char*>(folders.data()), "Q");
    // Two bytes cannot hold even the count. The call fails and leaves the caller's current
    // untouched.
    dev.setPropertyRaw(0xD181, {0x00, 0x00}, false);
    current = -3;
    EXPECT_EQ(list(h, &count, &current, 0, nullptr), -1);
    EXPECT_EQ(current, -3);

    // Resets and the camera's operations.
    auto reset = Sym<long (*)(char**, long)>("SDK_ResetSetting");
    auto capReset = Sym<long (*)(char**, long*, long*)>("SDK_CapResetSetting");
    dev.clearRecording();
    // Kinds run from 1 to 2, so the numbers on both sides are refused with nothing sent. Kind 2 is
    // written as operation 5; the caller's number is not the camera's.
    EXPECT_EQ(reset(h, 0), -1);
    EXPECT_EQ(reset(h, 3), -1);
    EXPECT_EQ(ErrorOf(h), std::make_pair(0x4020L, kBadParam));
    EXPECT_FALSE(SentAny(SET, 0xD17F));
    ASSERT_EQ(reset(h, 2), 0);
    EXPECT_EQ(Cur(0xD17F), 5);
    long kinds[4] = {}, nk = 4;
    ASSERT_EQ(capReset(h, &nk, kinds), 0);
    ASSERT_EQ(nk, 2);
    EXPECT_EQ(kinds[0], 1);
    EXPECT_EQ(kinds[1], 2);
    nk = 0;
    ASSERT_EQ(capReset(h, &nk, nullptr), 0);
    EXPECT_EQ(nk, 2);

    // Function-lock categories: every set bit of the second allowed value.
    auto capLock = Sym<long (*)(char**, long*, long*, long*, long*, long*, long*)>("SDK_CapFunctionLockCategory");
    auto p = dev.property(0xD370);
    p->form = 2;
    // 0x80000005 has bits 0, 2 and 31 set and so gives the categories 1, 4 and 1 << 31. The
    // unsigned literal keeps the top bit from turning the 64-bit value negative, and 1L << 31 in
    // the check needs a 64-bit long.
    p->values = {0, int64_t(0x80000005u)};
    dev.addProperty(*p);
    long n1 = 8, n2 = 8, n3 = 8, l1[8] = {}, l2[8] = {}, l3[8] = {};
    ASSERT_EQ(capLock(h, &n1, l1, &n2, l2, &n3, l3), 0);
    // 63 has six bits set, one category for each.
    EXPECT_EQ(n1, 6);  // 63
    ASSERT_EQ(n2, 3);
    EXPECT_EQ(l2[0], 1);
    EXPECT_EQ(l2[1], 4);
    EXPECT_EQ(l2[2], 1L << 31);
    EXPECT_EQ(capLock(h, &n1, l1, nullptr, l2, &n3, l3), -1);
}

TEST_F(Settings, DeviceRecordVersionsPriorityStandbyAndPowerOff) {
    Start("127.0.12.11");
    auto info = Sym<long (*)(char**, void*)>("SDK_GetDeviceInfo");
    // Filled with x, so that zero bytes found later must have been written by the export.
    std::vector<char> record(1857, 'x');
    dev.setPropertyText(0xD20B, "studio-1", false);
    ASSERT_EQ(info(h, record.data()), 0);
    EXPECT_STREQ(record.data(), "KORVALUX");
    EXPECT_STREQ(record.data() + 256, "KORVALUX");
    EXPECT_STREQ(record.data() + 512, "ZRM9A");
    EXPECT_STREQ(record.data() + 768, "1.30");
    // Each of the first seven fields takes 256 bytes. This one is checked to the end, which shows
    // that it is cleared as a whole and not just terminated at its first byte.
    for (int i = 1024; i < 1280; ++i) ASSERT_EQ(record[size_t(i)], 0) << i;
    EXPECT_STREQ(record.data() + 1280, "KV0013-000123");
    EXPECT_STREQ(record.data() + 1536, "1.00");
    EXPECT_EQ(record[1792], 0);
    EXPECT_STREQ(record.data() + 1793, "studio-1");
    EXPECT_EQ(info(h, nullptr), -1);

    char text[16];
    ASSERT_EQ(Sym<long (*)(char**, char*)>("SDK_GetFirmwareVersion")(h, text), 0);
    EXPECT_STREQ(text, "1.30");
    // The high byte is the part before the point and the low byte the part after it, both in
    // hexadecimal with two digits: 0x1A0F becomes "1A.0F".
    dev.setPropertyInt(0xD156, 0x1A0F, false);
    ASSERT_EQ(Sym<long (*)(char**, char*)>("SDK_GetLensVersion")(h, text), 0);
    EXPECT_STREQ(text, "1A.0F");
    char serial[256] = {};
    auto serialNo = Sym<long (*)(long, char*)>("SDK_GetSerialNo");
    // Goes by the index from the last detection and not by a handle. One camera was found, so
    // index 1 is out of range.
    ASSERT_EQ(serialNo(0, serial), 0);
    EXPECT_STREQ(serial, "KV0013-000123");
    EXPECT_EQ(serialNo(1, serial), -1);
    EXPECT_EQ(ErrorOf(nullptr), std::make_pair(0x1030L, kBadParam));

    auto setPriority = Sym<long (*)(char**, long)>("SDK_SetPriorityMode");
    auto getPriority = Sym<long (*)(char**, long*)>("SDK_GetPriorityMode");
    dev.clearRecording();
    EXPECT_EQ(setPriority(h, 3), -1);
    EXPECT_EQ(ErrorOf(h), std::make_pair(0x1037L, kBadParam));
    EXPECT_FALSE(SentAny(SET, 0xD207));
    ASSERT_EQ(setPriority(h, 2), 0);
    long v = 0;
    ASSERT_EQ(getPriority(h, &v), 0);
    EXPECT_EQ(v, 2);

    auto setStandby = Sym<long (*)(char**, long)>("SDK_SetStandbyMode");
    auto getStandby = Sym<long (*)(char**, long*)>("SDK_GetStandbyMode");
    EXPECT_EQ(setStandby(h, 3), -1);
    camsim::Object o;
    o.name = "KV000001.JPG";
    o.data.assign(10, 1);
    dev.addObject(o, false);
    // Mode 1 must leave the image on the camera; this is the counterpart to mode 2 below, which
    // removes it.
    ASSERT_EQ(setStandby(h, 1), 0);
    EXPECT_EQ(dev.objects().size(), 1u);
    // Standby 2: the images go.
    ASSERT_EQ(setStandby(h, 2), 0);
    EXPECT_EQ(Cur(0xD176), 2);
    EXPECT_TRUE(dev.objects().empty());
    // Written as a 32-bit integer: the caller's upper half stays.
    long standby = 0;
    // Only the lower 32 bits are filled in, so the variable has to start at zero for the whole
    // long to compare equal to 2.
    ASSERT_EQ(getStandby(h, &standby), 0);
    EXPECT_EQ(standby, 2);
    dev.setPropertyInt(0xD176, 7, false);
    EXPECT_EQ(getStandby(h, &standby), -1);
    EXPECT_EQ(ErrorOf(h).second, kUnknown);

    // Power-off: the camera gets its word, the session is gone, the camera opens again.
    dev.clearRecording();
    ASSERT_EQ(Sym<long (*)(char**)>("SDK_PowerOFF")(h), 0);
    EXPECT_EQ(Cur(0xD17B), 1);
    EXPECT_FALSE(SentAny(0x1003, 0));  // no CloseSession
    EXPECT_FALSE(dev.sessionOpen());
    // Powering off invalidates the handle for later calls as well. It is set to null next, so that
    // TearDown does not close it.
    EXPECT_EQ(getPriority(h, &v), -1);
    h = nullptr;
    ASSERT_EQ(Detect(), 1);
    Open();
    ASSERT_EQ(getPriority(h, &v), 0);
}

TEST_F(Settings, ImageSizeZoomBracketingAndGrain) {
    Start("127.0.12.12");
    auto setSize = Sym<long (*)(char**, long)>("SDK_SetImageSize");
    auto getSize = Sym<long (*)(char**, long*)>("SDK_GetImageSize");
    auto capSize = Sym<long (*)(char**, long*, long*)>("SDK_CapImageSize");
    // The caller uses ids and the camera uses texts of width and height: 8 stands for "8256x4640"
    // and 7 for "6768x4512". Id 4 is refused without a write, and a camera text that matches no id
    // is reported as unknown.
    ASSERT_EQ(setSize(h, 8), 0);
    EXPECT_EQ(Text(0x5003), "8256x4640");
    dev.clearRecording();
    EXPECT_EQ(setSize(h, 4), -1);
    EXPECT_FALSE(SentAny(SET, 0x5003));
    dev.setPropertyText(0x5003, "6768x4512", false);
    long id = 0;
    ASSERT_EQ(getSize(h, &id), 0);
    EXPECT_EQ(id, 7);
    dev.setPropertyText(0x5003, "1x1", false);
    EXPECT_EQ(getSize(h, &id), -1);
    EXPECT_EQ(ErrorOf(h).second, kUnknown);
    long n = 0;
    ASSERT_EQ(capSize(h, &n, nullptr), 0);
    EXPECT_EQ(n, 6);
    long ids[8] = {};
    // The camera has six sizes and the caller room for two, so the list is cut to its first two
    // entries and n says how many were filled.
    n = 2;
    ASSERT_EQ(capSize(h, &n, ids), 0);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(ids[0], 7);
    EXPECT_EQ(ids[1], 8);

    auto setZoom = Sym<long (*)(char**, int32_t)>("SDK_SetDigitalZoom");
    auto getZoom = Sym<long (*)(char**, int32_t*)>("SDK_GetDigitalZoom");
    // Zoom is translated as well: step 5 is stored as 20. Step 6 does not exist, and a stored 11
    // belongs to no step, so reading it fails.
    ASSERT_EQ(setZoom(h, 5), 0);
    EXPECT_EQ(Cur(0x5016), 20);
    EXPECT_EQ(setZoom(h, 6), -1);
    dev.setPropertyInt(0x5016, 11, false);
    int32_t zoom = 0;
    EXPECT_EQ(getZoom(h, &zoom), -1);
    EXPECT_EQ(ErrorOf(h).second, kUnknown);

    auto setFrame = Sym<long (*)(char**, long)>("SDK_SetBKTFrame");
    auto getFrame = Sym<long (*)(char**, long*)>("SDK_GetBKTFrame");
    // Frame 0 is expressed by 0xD202 being 2 and needs no second property. The 9 in 0xD203 is left
    // alone, and the getter returns 0 without asking for it. Other frame numbers, such as the 3 in
    // the table above, use both properties.
    dev.setPropertyInt(0xD203, 9, false);
    dev.clearRecording();
    ASSERT_EQ(setFrame(h, 0), 0);
    EXPECT_EQ(Cur(0xD202), 2);
    EXPECT_FALSE(SentAny(SET, 0xD203));
    long frame = -1;
    dev.clearRecording();
    ASSERT_EQ(getFrame(h, &frame), 0);
    EXPECT_EQ(frame, 0);
    EXPECT_FALSE(SentAny(GET, 0xD203));

    auto tune = Sym<long (*)(char**, long, long, long)>("SDK_SetTessivaTune");
    dev.clearRecording();
    EXPECT_EQ(tune(h, 12, 1, 2), -1);
    EXPECT_FALSE(SentAny(SET, 0xD002));
    // The mode is written before the two values after it are judged, so this refusal comes too
    // late to undo the change to 5. Mode 12 above is turned down before the first write.
    EXPECT_EQ(tune(h, 5, 4, 2), -1);
    EXPECT_EQ(Cur(0xD002), 5);  // the mode stays written

    auto setDrange = Sym<long (*)(char**, long)>("SDK_SetDrangeMode");
    dev.clearRecording();
    EXPECT_EQ(setDrange(h, 300), -1);
    EXPECT_FALSE(SentAny(SET, 0xD007));

    auto setGrain = Sym<long (*)(char**, long)>("SDK_SetGrainEffect");
    auto getGrain = Sym<long (*)(char**, long*)>("SDK_GetGrainEffect");
    auto grain = dev.property(0xD023);
    // Taking the list away means that the refusals below cannot come from the property's allowed
    // values.
    grain->form = 0;
    dev.addProperty(*grain);
    // Whether a grain value is accepted depends on what the camera holds at that moment. 7 is
    // refused at 3, but accepted at 1, which then stays 1; and 1 is refused at 5. The export
    // therefore has to read the property before it decides.
    dev.setPropertyInt(0xD023, 3, false);
    EXPECT_EQ(setGrain(h, 7), -1);
    EXPECT_EQ(ErrorOf(h), std::make_pair(0x2152L, kBadParam));
    dev.setPropertyInt(0xD023, 1, false);
    ASSERT_EQ(setGrain(h, 7), 0);
    EXPECT_EQ(Cur(0xD023), 1);
    dev.setPropertyInt(0xD023, 5, false);
    EXPECT_EQ(setGrain(h, 1), -1);
    // Several camera values can read as the same number: 6 is reported as 1.
    dev.setPropertyInt(0xD023, 6, false);
    long g = 0;
    ASSERT_EQ(getGrain(h, &g), 0);
    EXPECT_EQ(g, 1);

}

}  // namespace

namespace {

// The entry of a reported API code in the changed-property record, after polls have brought it.
bool WaitReported(Settings& t, long apiCode, std::vector<int64_t>& values) {
    auto changed = Sym<long (*)(char**, void*)>("SDK_GetChangedProperty");
    // A 2-byte count and entries of 88 bytes, each an 8-byte API code and ten 8-byte values. 17602
    // bytes leave room for (17602 - 2) / 88 = 200 entries.
    std::vector<unsigned char> record(17602);
    // Polls every 100 ms for about 30 seconds. False means either that the export failed or that
    // the report did not come in time; entries for other API codes are passed over.
    for (int tries = 0; tries < 300; ++tries) {
        if (changed(t.h, record.data()) != 0) return false;
        uint16_t n;
        std::memcpy(&n, record.data(), 2);
        for (uint16_t i = 0; i < n; ++i) {
            // Entries start at offset 2, so their 64-bit fields are not aligned and have to be
            // copied out.
            int64_t api;
            std::memcpy(&api, record.data() + 2 + 88 * i, 8);
            if (api != apiCode) continue;
            values.assign(10, 0);
            std::memcpy(values.data(), record.data() + 2 + 88 * i + 8, 80);
            return true;
        }
        usleep(100000);
    }
    return false;
}

// A change made at the simulator has to arrive under the API code of its getter, with the values
// already converted as that getter would give them. True as the last argument marks the writes
// whose report is awaited; those with false only prepare values.
TEST_F(Settings, ChangedPropertiesReachTheCallerThroughTheirConverters) {
    Start("127.0.12.13");
    std::vector<int64_t> v;
    dev.setPropertyText(0xD20D, "10,32000,500,9,7,64000,800,10", true);
    ASSERT_TRUE(WaitReported(*this, 0x4068, v));
    // Converted and put in the order of the SDK_GetMediaCapacity results for each slot: 9 becomes
    // 512 and moves ahead of the card size, giving 10, 500, 512, 32000.
    EXPECT_EQ(std::vector<int64_t>(v.begin(), v.begin() + 8), (std::vector<int64_t>{10, 500, 512, 32000, 7, 800, 1024, 64000}));

    dev.setPropertyText(0x5011, "20260102T030405", true);
    ASSERT_TRUE(WaitReported(*this, 0x4002, v));
    EXPECT_EQ(std::vector<int64_t>(v.begin(), v.begin() + 6), (std::vector<int64_t>{2026, 1, 2, 3, 4, 5}));
    // A date too short to take apart is still reported, with six zeros, whereas SDK_GetDateTime
    // fails on such a text. The check relies on the first date's report not being handed out a
    // second time.
    dev.setPropertyText(0x5011, "2026", true);
    ASSERT_TRUE(WaitReported(*this, 0x4002, v));
    EXPECT_EQ(std::vector<int64_t>(v.begin(), v.begin() + 6), std::vector<int64_t>(6, 0));

    // The minutes must be in place before the hours change: the report is set off by 0xD158 alone,
    // and its converter fetches 0xD159 to complete the pair.
    dev.setPropertyInt(0xD159, 45, false);
    dev.setPropertyInt(0xD158, -3, true);
    ASSERT_TRUE(WaitReported(*this, 0x4008, v));
    EXPECT_EQ(v[0], -3);
    EXPECT_EQ(v[1], 45);  // read from the camera

    dev.setPropertyText(0x5003, "6768x4512", true);
    ASSERT_TRUE(WaitReported(*this, 0x2102, v));
    EXPECT_EQ(v[0], 7);

    dev.setPropertyText(0xD366, "KVB", true);
    ASSERT_TRUE(WaitReported(*this, 0x4048, v));
    // The value tells which of the two prefixes changed; 0xD366 is number 2. The text itself is
    // not among the numbers checked.
    EXPECT_EQ(v[0], 2);

    dev.setPropertyInt(0xD018, 2, false);
    dev.setPropertyInt(0xD20E, 33, true);
    ASSERT_TRUE(WaitReported(*this, 0x4069, v));
    // The second value is the free count from 0xD20E, in the same place as in
    // SDK_GetBufferCapacity. The first, the number of shots, is not checked here.
    EXPECT_EQ(v[1], 33);
}

}  // namespace
