// Every plain, selector and table export of white balance and flash, focus, and crop: its API
// code, property, data type and family, seen in the traffic the simulator records.
#include <climits>

#include "view_fixture.h"

using namespace viewtest;
using camsim::ptp::INT16;
using camsim::ptp::UINT16;

namespace {
// Calls SDK exports by name on a simulated camera and checks the return value, the PTP operation
// the simulator recorded and the error the SDK reports. The first test walks kRows and leaves the
// choice of signature to CallSet, CallGet and CallCap; the second feeds the same helpers selectors
// that must be refused; the third calls exports that translate values through a table. The
// recording is shared state: Forget or Traffic has to empty it before a call whose operations are
// counted, or older ones would be counted too.
enum Kind { Set, Get, Cap };
// Stands for no selector. 0 and -1 cannot do that, because both are passed as real selector
// arguments below.
constexpr long kNone = LONG_MIN;
// One export with what it should send. The kind has to match the export's real parameter list,
// since the helpers cast the looked-up symbol by kind and selector alone and the compiler cannot
// check it.
struct Row {
    const char* name;
    Kind kind;
    long api;
    uint16_t prop;
    uint16_t type;
    long selector = kNone;  // AF angle, direction or focus mode
};

// An export has one row per property it is checked on, so SDK_SetAFMode has four: selector 0
// writes 0x501C, and 1 to 3 write 0xD02A to 0xD02C. SDK_GetCropMode has no row, as it fills two
// results and the Get branch checks one.
const Row kRows[] = {
    {"SDK_SetBuiltinFlashMode", Set, 0x2308, 0xD121, UINT16}, {"SDK_GetBuiltinFlashMode", Get, 0x2309, 0xD121, UINT16},
    {"SDK_SetFlashManualMode", Set, 0x2310, 0xD122, UINT16},  {"SDK_GetFlashManualMode", Get, 0x2311, 0xD122, UINT16},
    {"SDK_SetModelingFlash", Set, 0x2316, 0xD12D, UINT16},    {"SDK_GetModelingFlash", Get, 0x2317, 0xD12D, UINT16},
    {"SDK_SetLightTune", Set, 0x2318, 0xD200, INT16},         {"SDK_GetLightTune", Get, 0x2319, 0xD200, INT16},
    {"SDK_SetFlashTuneSpeed", Set, 0x2320, 0xD11F, UINT16},   {"SDK_GetFlashTuneSpeed", Get, 0x2321, 0xD11F, UINT16},
    {"SDK_CapFocusMode", Cap, 0x2209, 0x500A, UINT16},        {"SDK_SetFocusMode", Set, 0x2201, 0x500A, UINT16},
    {"SDK_GetFocusMode", Get, 0x2202, 0x500A, UINT16},        {"SDK_CapAFStatus", Cap, 0x2236, 0xD209, UINT16},
    {"SDK_GetAFStatus", Get, 0x220A, 0xD209, UINT16},         {"SDK_CapMovieAFMode", Cap, 0x220C, 0xD229, UINT16},
    {"SDK_SetMovieAFMode", Set, 0x220D, 0xD229, UINT16},      {"SDK_GetMovieAFMode", Get, 0x220E, 0xD229, UINT16},
    {"SDK_SetFocusPos", Set, 0x2207, 0xD171, INT16},          {"SDK_GetFocusPos", Get, 0x2208, 0xD171, INT16},
    {"SDK_GetZoomPosition", Get, 0x2210, 0xD170, UINT16},     {"SDK_SetFocusLength", Set, 0x2211, 0xD17D, UINT16},
    {"SDK_GetFocusLength", Get, 0x2212, 0xD17D, UINT16},      {"SDK_CapInstantAFMode", Cap, 0x2238, 0xD34A, UINT16},
    {"SDK_SetInstantAFMode", Set, 0x2219, 0xD34A, UINT16},    {"SDK_GetInstantAFMode", Get, 0x2220, 0xD34A, UINT16},
    {"SDK_CapPreAFMode", Cap, 0x2239, 0xD34B, UINT16},        {"SDK_SetPreAFMode", Set, 0x2221, 0xD34B, UINT16},
    {"SDK_GetPreAFMode", Get, 0x2222, 0xD34B, UINT16},        {"SDK_CapAFIlluminator", Cap, 0x223A, 0xD112, UINT16},
    {"SDK_SetAFIlluminator", Set, 0x2223, 0xD112, UINT16},    {"SDK_GetAFIlluminator", Get, 0x2224, 0xD112, UINT16},
    {"SDK_CapLensISSwitch", Cap, 0x2260, 0xD346, UINT16},     {"SDK_SetLensISSwitch", Set, 0x2225, 0xD346, UINT16},
    {"SDK_GetLensISSwitch", Get, 0x2226, 0xD346, UINT16},     {"SDK_CapISMode", Cap, 0x223B, 0xD351, UINT16},
    {"SDK_SetISMode", Set, 0x2227, 0xD351, UINT16},           {"SDK_GetISMode", Get, 0x2228, 0xD351, UINT16},
    {"SDK_CapQDXMode", Cap, 0x223C, 0xD34D, UINT16},          {"SDK_SetQDXMode", Set, 0x2229, 0xD34D, UINT16},
    {"SDK_GetQDXMode", Get, 0x2230, 0xD34D, UINT16},          {"SDK_CapFocusLimiter", Cap, 0x2252, 0xD390, UINT16},
    {"SDK_SetFocusLimiter", Set, 0x2253, 0xD390, UINT16},     {"SDK_GetFocusLimiter", Get, 0x2254, 0xD390, UINT16},
    {"SDK_CapEyeAFMode", Cap, 0x223D, 0xD024, UINT16},        {"SDK_SetEyeAFMode", Set, 0x2255, 0xD024, UINT16},
    {"SDK_GetEyeAFMode", Get, 0x2256, 0xD024, UINT16},        {"SDK_CapFocusPoints", Cap, 0x223E, 0xD025, UINT16},
    {"SDK_SetFocusPoints", Set, 0x2257, 0xD025, UINT16},      {"SDK_GetFocusPoints", Get, 0x2258, 0xD025, UINT16},
    {"SDK_CapMFAssistMode", Cap, 0x223F, 0xD026, UINT16},     {"SDK_SetMFAssistMode", Set, 0x2261, 0xD026, UINT16},
    {"SDK_GetMFAssistMode", Get, 0x2262, 0xD026, UINT16},     {"SDK_CapFocusCheckMode", Cap, 0x2240, 0xD35E, UINT16},
    {"SDK_SetFocusCheckMode", Set, 0x2263, 0xD35E, UINT16},   {"SDK_GetFocusCheckMode", Get, 0x2264, 0xD35E, UINT16},
    {"SDK_CapInterlockAEAFArea", Cap, 0x2241, 0xD027, UINT16}, {"SDK_SetInterlockAEAFArea", Set, 0x2265, 0xD027, UINT16},
    {"SDK_GetInterlockAEAFArea", Get, 0x2266, 0xD027, UINT16}, {"SDK_CapFocusLimiterMode", Cap, 0x2244, 0xD228, UINT16},
    {"SDK_SetFocusLimiterMode", Set, 0x226D, 0xD228, UINT16}, {"SDK_GetFocusLimiterMode", Get, 0x226E, 0xD228, UINT16},
    {"SDK_CapCropMode", Cap, 0x2242, 0xD16F, UINT16},         {"SDK_SetCropMode", Set, 0x2267, 0xD16F, UINT16},
    {"SDK_GetTNumber", Get, 0x2233, 0xD02F, UINT16},
    // Selector exports: the argument picks the property.
    {"SDK_CapAFMode", Cap, 0x2234, 0x501C, UINT16, 0},        {"SDK_SetAFMode", Set, 0x2203, 0x501C, UINT16, 0},
    {"SDK_GetAFMode", Get, 0x2204, 0x501C, UINT16, 0},        {"SDK_SetAFMode", Set, 0x2203, 0xD02A, UINT16, 1},
    {"SDK_SetAFMode", Set, 0x2203, 0xD02B, UINT16, 2},        {"SDK_SetAFMode", Set, 0x2203, 0xD02C, UINT16, 3},
    {"SDK_GetAFMode", Get, 0x2204, 0xD02D, UINT16, 4},
    {"SDK_CapShutterPriorityMode", Cap, 0x2237, 0xD10B, UINT16, 1},
    {"SDK_SetShutterPriorityMode", Set, 0x2217, 0xD10A, UINT16, 2},
    {"SDK_GetShutterPriorityMode", Get, 0x2218, 0xD10B, UINT16, 1},
};

long CallSet(Camera& cam, const Row& r, long v) {
    if (r.selector != kNone) return cam.Fn<long (*)(char**, long, long)>(r.name)(cam.h, r.selector, v);
    return cam.Fn<long (*)(char**, long)>(r.name)(cam.h, v);
}
long CallGet(Camera& cam, const Row& r, long* p) {
    if (r.selector != kNone) return cam.Fn<long (*)(char**, long, long*)>(r.name)(cam.h, r.selector, p);
    return cam.Fn<long (*)(char**, long*)>(r.name)(cam.h, p);
}
// n carries the room in v on the way in and the count on the way out; a null v asks for the count
// alone.
long CallCap(Camera& cam, const Row& r, long* n, long* v) {
    if (r.selector != kNone) return cam.Fn<long (*)(char**, long, long*, long*)>(r.name)(cam.h, r.selector, n, v);
    return cam.Fn<long (*)(char**, long*, long*)>(r.name)(cam.h, n, v);
}
}  // namespace

// One camera serves all rows, and a Set row leaves its property read-only. Each branch therefore
// declares its property again through Int before the call.
TEST(ViewExportTable, EveryPlainAndSelectorExport) {
    Camera cam("127.0.14.1");
    cam.Start();
    // An ASSERT that fails inside Start only leaves Start, so the test has to look for it here
    // before using the handle.
    if (HasFatalFailure()) return;  // no camera
    for (const Row& r : kRows) {
        SCOPED_TRACE(std::string(r.name) + " selector " + std::to_string(r.selector));
        // Both numbers have the bits 0xFFFE. A getter with the wrong signedness would return 65534
        // for -2 or the reverse, so the value tells the two types apart.
        const int64_t bits = r.type == INT16 ? -2 : 0xFFFE;
        if (r.kind == Set) {
            cam.Int(r.prop, r.type, 0);
            cam.Forget();
            // -3 goes out as FD FF and 0x8002 as 02 80. The second does not fit a signed 16-bit
            // number, so a setter limited to that range would fail here.
            const long v = r.type == INT16 ? -3 : 0x8002;
            ASSERT_EQ(CallSet(cam, r, v), 0);
            auto ops = cam.Traffic();
            ASSERT_EQ(ops.size(), 1u);
            EXPECT_EQ(ops[0].code, kSetValue);
            EXPECT_EQ(ops[0].prop, r.prop);
            ASSERT_EQ(ops[0].data.size(), 2u);  // 16 bits
            // LE16 yields 0 to 65535, so -3 comes back as 65533; narrowing both sides to int16_t
            // makes them equal again, and turns 0x8002 into -32766 on both.
            EXPECT_EQ(static_cast<int16_t>(LE16(ops[0].data)), static_cast<int16_t>(v));
            // A refusal is recorded under the export's code.
            camsim::Property ro = *cam.dev.property(r.prop);
            // The same property goes back with only the write permission removed, so the identical
            // call that just succeeded must now fail.
            ro.writable = false;
            cam.dev.addProperty(ro);
            EXPECT_EQ(CallSet(cam, r, v), -1);
            EXPECT_EQ(cam.LastError().first, r.api);
        } else if (r.kind == Get) {
            cam.Int(r.prop, r.type, bits);
            cam.Forget();
            long out = 0;
            ASSERT_EQ(CallGet(cam, r, &out), 0);
            EXPECT_EQ(out, r.type == INT16 ? -2 : 0xFFFE);  // read with the export's data type
            auto ops = cam.Traffic();
            ASSERT_EQ(ops.size(), 1u);
            EXPECT_EQ(ops[0].code, kGetValue);
            EXPECT_EQ(ops[0].prop, r.prop);
            // Traffic above emptied the recording, so the empty check below covers this call
            // alone: the null pointer has to be refused before a read is sent.
            EXPECT_EQ(CallGet(cam, r, nullptr), -1);
            // The L suffix matters: LastError returns a pair of longs, and make_pair with a plain
            // int would give a different pair type.
            EXPECT_EQ(cam.LastError(), std::make_pair(r.api, 0x1002L));
            EXPECT_TRUE(cam.Traffic().empty());
        } else {
            // Three values against a room of two below, so the list has to be cut.
            cam.Int(r.prop, r.type, 1, {1, 2, 5});
            cam.Forget();
            long n = 0;
            ASSERT_EQ(CallCap(cam, r, &n, nullptr), 0);
            EXPECT_EQ(n, 3);
            long values[2] = {};
            n = 2;
            ASSERT_EQ(CallCap(cam, r, &n, values), 0);
            EXPECT_EQ(n, 2);  // bounded by the caller's room
            EXPECT_EQ(values[0], 1);
            EXPECT_EQ(values[1], 2);
            auto ops = cam.Traffic();
            // The count query and the bounded read each fetch the description, hence two
            // operations.
            ASSERT_EQ(ops.size(), 2u);
            EXPECT_EQ(ops[0].code, kGetDesc);
            EXPECT_EQ(ops[0].prop, r.prop);
            EXPECT_EQ(CallCap(cam, r, nullptr, values), -1);
            EXPECT_EQ(cam.LastError(), std::make_pair(r.api, 0x1002L));
        }
    }
}

// kRows uses selectors 0 to 4 for AF mode and 1 and 2 for shutter priority. The cases here lie
// outside those, mostly right at the edge, such as -1 and 5 or 0 and 3.
TEST(ViewExportTable, SelectorsOutOfRangeSendNothing) {
    Camera cam("127.0.14.2");
    cam.Start();
    if (HasFatalFailure()) return;  // no camera
    struct Case {
        const char* name;
        long api;
        long selector;
        Kind kind;
    };
    const Case cases[] = {
        {"SDK_SetAFMode", 0x2203, 5, Set},          {"SDK_SetAFMode", 0x2203, -1, Set},
        {"SDK_GetAFMode", 0x2204, 5, Get},          {"SDK_CapAFMode", 0x2234, 9, Cap},
        {"SDK_GetShutterPriorityMode", 0x2218, 0, Get}, {"SDK_GetShutterPriorityMode", 0x2218, 3, Get},
        {"SDK_SetShutterPriorityMode", 0x2217, 3, Set}, {"SDK_CapShutterPriorityMode", 0x2237, 0, Cap},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.selector));
        // prop stays 0 because the helpers read only the name and the selector, and no operation
        // is expected that it could be compared with.
        Row r{c.name, c.kind, c.api, 0, UINT16, c.selector};
        cam.Forget();
        long v = 0, n = 0;
        long result = c.kind == Set ? CallSet(cam, r, 1) : c.kind == Get ? CallGet(cam, r, &v) : CallCap(cam, r, &n, nullptr);
        EXPECT_EQ(result, -1);
        EXPECT_EQ(cam.LastError(), std::make_pair(c.api, 0x1002L));  // SDKErr 4
        EXPECT_TRUE(cam.Traffic().empty());
    }
}

// The converters with a value table: the camera value of a row is sent, an API value without a
// row is refused before anything goes out, a camera value without a row is not reported.
TEST(ViewExportTable, TableConverters) {
    Camera cam("127.0.14.3");
    // Start runs this after loading the model description and before the server starts, so the
    // properties exist by the time the SDK connects.
    cam.Start([](camsim::Device& d) {
        camsim::Property p;
        p.type = UINT16;
        for (uint16_t code : {0x500C, 0xD120, 0xD123, 0xD124, 0xD125}) {
            p.code = code;
            d.addProperty(p);
        }
    });
    if (HasFatalFailure()) return;  // no camera
    struct Case {
        const char* set;
        const char* get;
        long apiSet, apiGet;
        uint16_t prop;
        long api, dev;  // a row
        long noRow;     // an API value without a row
        long badDev;    // a camera value without a row
    };
    // In the first case API 1 is camera 6, and API 2 is refused although the next case shows 2 as
    // a camera value. This catches a setter that accepts the camera's own numbers.
    const Case cases[] = {
        {"SDK_SetFlashMode", "SDK_GetFlashMode", 0x2306, 0x2307, 0x500C, 1, 6, 2, 3},
        {"SDK_SetFlashMode", "SDK_GetFlashMode", 0x2306, 0x2307, 0x500C, 0, 2, -1, 0},
        {"SDK_SetFlashShutterLimit", "SDK_GetFlashShutterLimit", 0x2322, 0x2323, 0xD120, 3333, 2, 2000, 13},
        {"SDK_SetFlashShutterLimit", "SDK_GetFlashShutterLimit", 0x2322, 0x2323, 0xD120, 3000000, 12, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.set) + " " + std::to_string(c.api));
        auto set = cam.Fn<long (*)(char**, long)>(c.set);
        auto get = cam.Fn<long (*)(char**, long*)>(c.get);
        cam.Forget();
        ASSERT_EQ(set(cam.h, c.api), 0);
        auto ops = cam.Traffic();
        ASSERT_EQ(ops.size(), 1u);
        EXPECT_EQ(ops[0].code, kSetValue);
        EXPECT_EQ(ops[0].prop, c.prop);
        EXPECT_EQ(LE16(ops[0].data), c.dev);
        // -7 is no API value in the cases, so a match with c.api shows that the getter wrote it,
        // translated back from the camera value just set.
        long out = -7;
        ASSERT_EQ(get(cam.h, &out), 0);
        EXPECT_EQ(out, c.api);

        cam.Forget();
        EXPECT_EQ(set(cam.h, c.noRow), -1);
        EXPECT_EQ(cam.LastError(), std::make_pair(c.apiSet, 0x1002L));
        EXPECT_TRUE(cam.Traffic().empty());
        EXPECT_EQ(cam.Cur(c.prop), c.dev);

        // Put into the simulator directly, because the setter sends only camera values that have a
        // row.
        cam.dev.setPropertyInt(c.prop, c.badDev, false);
        // Reset, because the good read stored c.api; the failed one must leave the result alone.
        out = -7;
        EXPECT_EQ(get(cam.h, &out), -1);
        EXPECT_EQ(cam.LastError(), std::make_pair(c.apiGet, 0x9100L));  // SDKErr 21
        EXPECT_EQ(out, -7);
        EXPECT_EQ(get(cam.h, nullptr), -1);
        EXPECT_EQ(cam.LastError(), std::make_pair(c.apiGet, 0x1002L));
    }
    // Repeating flash: a power without a row writes nothing at all.
    cam.Forget();
    EXPECT_EQ(cam.Fn<long (*)(char**, long, long, long)>("SDK_SetFlashRepeatingMode")(cam.h, 9, 3, 10), -1);
    EXPECT_EQ(cam.LastError(), std::make_pair(0x2312L, 0x1002L));
    EXPECT_TRUE(cam.Traffic().empty());
}
