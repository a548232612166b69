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

template <class F>
F Sym(const char* name) {
    return reinterpret_cast<F>(dlsym(Bundle(), name));
}

using SetFn = long (*)(char**, long);
using GetFn = long (*)(char**, long*);
using CapFn = long (*)(char**, long*, long*);
using Cmd = std::pair<uint16_t, uint16_t>;  // operation, first parameter

long NoEvent(char**, long, unsigned long) { return 0; }

constexpr uint16_t GET = 0x1015, SET = 0x1016, DESC = 0x1014;

class Settings : public ::testing::Test {
public:
    // Each test its own camera address.
    void Start(const char* address) {
        ASSERT_NE(Bundle(), nullptr) << dlerror();
        std::string err;
        ASSERT_TRUE(camsim::loadDescription(dev, std::string(KV_CAMSIM_MODELS_DIR) + "/ZRM9A.json", &err)) << err;
        // The operations of the set-up exports besides the formats and resets.
        if (auto p = dev.property(0xD17F)) {
            p->values = {0, 1, 2, 3, 4, 5, 6};
            dev.addProperty(*p);
        }
        // The function lock as a camera lists it.
        if (auto p = dev.property(0xD136)) {
            p->form = 2;
            p->values = {0, 1};
            dev.addProperty(*p);
        }
        server = std::make_unique<camsim::PtpIpServer>(dev, address);
        ASSERT_TRUE(server->start(&err)) << err;
        responder = std::make_unique<camsim::DiscoveryResponder>(dev, address);
        ASSERT_TRUE(responder->start(&err)) << err;
        target = address;
        ASSERT_EQ(Sym<long (*)(void*)>("SDK_Init")(nullptr), 0);
        started = true;
        ASSERT_EQ(Detect(), 1);
        Open();
    }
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
        h = nullptr;
        auto open = Sym<long (*)(long, char***, long (*)(char**, long, unsigned long), unsigned long)>("SDK_Open");
        ASSERT_EQ(open(0, &h, &NoEvent, 1), 0);
        ASSERT_NE(h, nullptr);
    }
    void TearDown() override {
        if (h) Sym<long (*)(char**)>("SDK_Close")(h);
        if (started) EXPECT_EQ(Sym<long (*)()>("SDK_Exit")(), 0);
        if (server) server->stop();
    }
    // The commands the computer sent since the last clear.
    std::vector<Cmd> Sent() {
        std::vector<Cmd> out;
        for (const auto& e : dev.recording()) {
            if (!e.fromComputer || e.channel != "ptpip") continue;
            camsim::Container c;
            if (camsim::decodeContainer(e.bytes.data(), e.bytes.size(), c) != camsim::DecodeError::None) continue;
            if (c.type != camsim::kCommand) continue;
            out.push_back({c.code, c.params.empty() ? uint16_t(0) : uint16_t(c.params[0])});
        }
        return out;
    }
    // Whether the commands sent hold `expected` in that order (others in between).
    bool SentInOrder(const std::vector<Cmd>& expected) {
        auto sent = Sent();
        size_t i = 0;
        for (const auto& c : sent)
            if (i < expected.size() && c == expected[i]) ++i;
        return i == expected.size();
    }
    std::string Dump() {
        std::string out;
        char b[32];
        for (const auto& c : Sent()) {
            std::snprintf(b, sizeof b, " %04x:%04x", c.first, c.second);
            out += b;
        }
        return out;
    }
    bool SentAny(uint16_t op, uint16_t prop) {
        for (const auto& c : Sent())
            if (c.first == op && c.second == prop) return true;
        return false;
    }
    std::pair<long, long> Error() {
        long api = 0, code = 0;
        Sym<long (*)(char**, long*, long*)>("SDK_GetErrorNumber")(h, &api, &code);
        return {api, code};
    }
    int64_t Cur(uint16_t prop) { return dev.property(prop)->curInt; }
    std::string Text(uint16_t prop) { return dev.property(prop)->curText; }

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
    int api;
    uint16_t prop;
    uint16_t type;
    char family;  // S write, G read, C allowed values, R allowed values with the range expanded
};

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
    if (p.form == 2) {
        for (int64_t v : p.values)
            if (v != p.curInt) return v;
        return p.values.empty() ? p.curInt : p.values.front();
    }
    if (p.form == 1) return p.curInt + p.step <= p.max ? p.curInt + p.step : p.min;
    return p.curInt == 1 ? 2 : 1;
}

TEST_F(Settings, EveryPlainExportReachesItsPropertyWithItsFamilysOperation) {
    Start("127.0.12.1");
    // Allowed-value reads need a described property.
    for (const Plain& row : kPlain) {
        auto p = dev.property(row.prop);
        if (p && (row.family == 'C' || row.family == 'R') && p->form == 0) {
            p->form = 2;
            p->values = {p->curInt, p->curInt + 1};
            dev.addProperty(*p);
        }
    }
    for (const Plain& row : kPlain) {
        SCOPED_TRACE(row.name);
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
                EXPECT_EQ(fn(h, 0x7777), -1);
                std::tie(api, code) = Error();
                EXPECT_EQ(api, row.api);
            }
            break;
        }
        case 'G': {
            auto fn = Sym<GetFn>(row.name);
            ASSERT_NE(fn, nullptr);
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
            long n = 64;
            ASSERT_EQ(fn(h, &n, values), 0) << Error().second;
            EXPECT_TRUE(SentAny(DESC, row.prop));
            if (row.family == 'R' && p->form == 1) {
                EXPECT_EQ(n, (p->max - p->min) / p->step + 1);
                EXPECT_EQ(values[0], p->min);
                EXPECT_EQ(values[n - 1], p->max);
                long count = 0;
                EXPECT_EQ(fn(h, &count, nullptr), 0);
                EXPECT_EQ(count, n);
            } else if (row.family == 'R') {
                EXPECT_EQ(n, 64);  // a description that is no range leaves the list alone
            } else if (p->form == 2) {
                ASSERT_EQ(n, static_cast<long>(p->values.size()));
                for (long i = 0; i < n; ++i) EXPECT_EQ(values[i], p->values[static_cast<size_t>(i)]);
            }
            break;
        }
        }
    }
}

struct Special {
    const char* name;
    std::vector<Cmd> traffic;  // in this order
    std::function<long(Settings&, void*)> call;
};

template <class F>
F As(void* fn) {
    return reinterpret_cast<F>(fn);
}

TEST_F(Settings, EveryOtherExportSendsItsOperationsInOrder) {
    Start("127.0.12.2");
    dev.setPropertyInt(0x5016, 20, false);
    char text[512] = {};
    long a = 0, b = 0, c = 0, d = 0, e = 0, f = 0;
    long list[64] = {};
    std::vector<uint8_t> folders(30 * 8);
    uint8_t bytes[32] = {1, 2, 3};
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
        ASSERT_NE(fn, nullptr);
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
