// Property writes over the fake session bundle: the write table row by row (call, code,
// arguments, the snapshot field read back by name), the index rules, the events around the
// focus position, ForceMode, the live-view pause and zoom reset, busy retries on a clock that
// only the waits move, re-read requests, and the priority and focus-mode rules around writes.
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <set>
#include <thread>

#include "camera_on_step_clock.h"
#include "kvcamera/KVBackupSignature.h"

namespace {

using kvmodel::ModelClass;

const ModelClass kPlain = {.className = "Plain"};
const ModelClass kPerMode = {.className = "PerMode", .setBits = MODELCAP_AFMODE_PER_FOCUSMODE};
const ModelClass kLimiter = {.className = "Limiter", .setBits = MODELCAP_FOCUS_LIMITER | MODELCAP_PRIORITY_MODE};
const ModelClass kSelector0 = {.className = "Selector0", .afModeSelector = 0};

struct Listener {
    std::mutex m;
    std::vector<int64_t> events;
    static int64_t call(uint64_t, int64_t event, void* context) {
        auto* l = static_cast<Listener*>(context);
        std::lock_guard<std::mutex> g(l->m);
        l->events.push_back(event);
        return 0;
    }
    std::vector<int64_t> take() {
        std::lock_guard<std::mutex> g(m);
        return std::exchange(events, {});
    }
};

class CameraWrites : public CameraOnStepClock {
protected:
    void openModel(const ModelClass& model, const char* product = "ZRM9A") {
        CameraOnStepClock::openModel(model, product);
        // Computer priority, so that no ForceMode goes before the writes unless a test asks.
        fake->SetValues("IKorvLR::GetAppCameraPriorityMode", {2});
        camera->AddEventCallback(1, Listener::call, &listener);
    }
    void reopen(const ModelClass& model, const char* product = "ZRM9A") {
        restart();
        openModel(model, product);
    }
    // The writes of the journal: the call, and for generic writes the code, the count and the
    // arguments that are no addresses.
    std::vector<std::string> writes() {
        std::vector<std::string> got;
        for (const fakekorvlr::Call& c : fake->Journal()) {
            if (c.name.rfind("KLR_Set", 0) != 0) continue;
            std::string s = c.name;
            size_t first = 0;
            if (c.name == "KLR_SetProp") {
                char code[32];
                std::snprintf(code, sizeof code, " %04llx/%lld", static_cast<unsigned long long>(c.args[0]),
                              static_cast<long long>(c.args[1]));
                s += code;
                first = 2;
            }
            for (size_t i = first; i < c.args.size(); ++i)
                s += c.args[i] > -0x10000 && c.args[i] < 0x10000 ? " " + std::to_string(c.args[i]) : " @";
            got.push_back(s);
        }
        return got;
    }
    DevicePropValue readBack(const char* name, std::vector<int64_t> params = {}) {
        DevicePropMap m;
        m[name].SetEmpty();
        m[name].m_Params = params;
        camera->GetDeviceProp(m, true);
        return m[name];
    }

    Listener listener;
};

using Set = std::function<void(DevicePropValue&)>;
Set longOf(int64_t v) {
    return [v](DevicePropValue& d) { d.SetLong(v); };
}

TEST_F(CameraWrites, TheWriteTable) {
    const struct {
        const char* name;
        Set value;
        std::vector<std::string> calls;
        std::function<int64_t(const DevicePropValue&)> back;  // null: no snapshot field
        int64_t want;
    } kCases[] = {
        {"ImageSize", longOf(7), {"KLR_SetProp 2101/1 7"}, [](auto& v) { return v.GetLong(); }, 7},
        {"Tessiva", longOf(3), {"KLR_SetProp 2121/1 3"}, [](auto& v) { return v.GetLong(); }, 3},
        {"FocusMode", longOf(1), {"KLR_SetProp 2201/1 1"}, [](auto& v) { return v.GetLong(); }, 1},
        {"CropMode", longOf(2), {"KLR_SetProp 2267/1 2"}, [](auto& v) { return v.GetLong(); }, 2},
        // The same code and field as the crop mode.
        {"SportsFinderMode", longOf(1), {"KLR_SetProp 2267/1 1"},
         [](auto& v) { return v.GetLong(); }, 1},
        {"PerformanceSettings", longOf(6), {"KLR_SetProp 4262/1 6"}, [](auto& v) { return v.GetLong(); }, 6},
        {"AEMode", longOf(3), {"KLR_SetAEMode 3"}, [](auto& v) { return v.GetLong(); }, 3},
        {"Sensitivity", longOf(800), {"KLR_SetSensitivity 800"}, [](auto& v) { return v.GetLong(); }, 800},
        {"ShutterSpeed", longOf(61), {"KLR_SetShutterSpeed 61 0"}, [](auto& v) { return v.GetLong(); }, 61},
        // Bulb goes with the extension bit, which makes the camera's own bulb code.
        {"ShutterSpeed", longOf(kShutterSpeedBulb), {"KLR_SetShutterSpeed -1 1"}, [](auto& v) { return v.GetLong(); },
         kShutterSpeedBulb},
        {"WBMode", longOf(4), {"KLR_SetWBMode 4"}, [](auto& v) { return v.GetLong(); }, 4},
        {"MediaRecord", longOf(4), {"KLR_SetMediaRecord 4"}, [](auto& v) { return v.GetLong(); }, 4},
        {"Mode", longOf(2), {"KLR_SetMode 2"}, [](auto& v) { return v.GetLong(); }, 2},
        {"FocusPos", longOf(300), {"KLR_SetProp 2207/1 300"}, [](auto& v) { return v.GetLong(); }, 300},
        {"ResetSetting", longOf(2), {"KLR_SetProp 4020/1 2"}, nullptr, 0},
        {"FormatMemoryCard", longOf(2), {"KLR_SetProp 4064/1 2"}, nullptr, 0},
        {"DateTimeDispFormat", longOf(3), {"KLR_SetProp 4003/1 3"}, [](auto& v) { return v.GetLong(); }, 3},
        {"WBTune", [](DevicePropValue& d) { d.SetWhiteBalanceTune({4, -2}); }, {"KLR_SetProp 2304/3 4 4 -2"},
         [](auto& v) { return v.GetWhiteBalanceTune()->lTuneB; }, -2},
        {"ColorMonochrome", [](DevicePropValue& d) { d.SetColorMonochrome({3, -4}); }, {"KLR_SetProp 216a/2 3 -4"},
         [](auto& v) { return v.GetColorMonochrome()->lRedGreen; }, -4},
        {"FocusLimiterPos", [](DevicePropValue& d) { d.SetFocusLimiterPos({5, 1}); }, {"KLR_SetProp 226a/2 5 1"},
         nullptr, 0},
        {"CustomWBMode3", [](DevicePropValue& d) { d.SetCustomWBMode({1, 2, 3, 4}); }, {"KLR_SetProp 2353/2 32778 @"},
         [](auto& v) { return v.GetCustomWBMode()->lValue4; }, 4},
        {"Copyright",
         [](DevicePropValue& d) {
             _COPY_RIGHT c{};
             std::strcpy(c.szCopyright2, "Bo");
             d.SetCopyright(c);
         },
         {"KLR_SetProp 4045/2 @ @"}, [](auto& v) { return int64_t(v.GetCopyright()->szCopyright2[1]); }, 'o'},
        {"FoldernameSuffix",
         [](DevicePropValue& d) {
             _FOLDER_NAME f{};
             f.lFolderNumber = 101;
             std::memcpy(f.szName, "ABCDEF", 6);
             d.SetFolderName(f);
         },
         {"KLR_SetProp 4074/3 1 @ 101"}, [](auto& v) { return v.GetFolderName()->lFolderNumber; }, 101},
        {"UserComment", [](DevicePropValue& d) { d.SetString(std::string(300, 'c').c_str()); }, {"KLR_SetProp 4043/1 @"},
         [](auto& v) { return int64_t(std::strlen(v.GetString())); }, 255},
        {"sRGBFilenamePrefix", [](DevicePropValue& d) { d.SetString("ABCDEFG"); }, {"KLR_SetProp 4047/2 1 @"},
         [](auto& v) { return int64_t(std::strlen(v.GetString())); }, 4},
        {"AdobeRGBFilenamePrefix", [](DevicePropValue& d) { d.SetString("ABCDEFG"); }, {"KLR_SetProp 4047/2 2 @"},
         [](auto& v) { return int64_t(std::strlen(v.GetString())); }, 3},
        // Nothing sent: a name without a row, a value of another kind.
        {"Zoom", longOf(1), {}, nullptr, 0},
        {"Sharpness", [](DevicePropValue& d) { d.SetString("2"); }, {}, nullptr, 0},
    };
    openModel(kPlain);
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        DevicePropMap map;
        c.value(map[c.name]);
        fake->ClearJournal();
        camera->SetDevicePropNoLock(map, false, 0);
        EXPECT_EQ(writes(), c.calls);
        EXPECT_EQ(map[c.name].m_Status, c.calls.empty() ? -1 : 0);
        if (!c.back) continue;
        const DevicePropValue v = readBack(c.name);
        EXPECT_EQ(v.m_Status, -1);  // the written field, with the status the snapshot had
        EXPECT_EQ(c.back(v), c.want);
    }
    // The grid's two halves 100 ms apart, both sent; the status is the first refusal's, else
    // the second write's (a refused first half is no success).
    const struct {
        int64_t first, second, status;
    } halves[] = {{0, 6, 6}, {6, 0, 6}, {5, 6, 5}, {0, 0, 0}};
    for (const auto& h : halves) {
        SCOPED_TRACE("grid halves " + std::to_string(h.first) + ", " + std::to_string(h.second));
        DevicePropMap grid;
        grid["FrameGuideGridInfo"].SetFrameGuideGridInfo({});
        fake->ClearJournal();
        const size_t before = clock.sleeps().size();
        fake->Script("KLR_SetProp", {{h.first, h.first ? 0x2001 : 0}, {h.second, h.second ? 0x2001 : 0}});
        camera->SetDevicePropNoLock(grid, false, 0);
        EXPECT_EQ(writes(), (std::vector<std::string>{"KLR_SetProp 4211/2 1 @", "KLR_SetProp 4211/2 2 @"}));
        const std::vector<int64_t> sleeps = clock.sleeps();
        EXPECT_EQ(std::vector<int64_t>(sleeps.begin() + before, sleeps.end()), std::vector<int64_t>{100});
        EXPECT_EQ(grid["FrameGuideGridInfo"].m_Status, h.status);
    }
    // "DateTimeDispFormat" under an ordered key alone: nothing sent, -1.
    DevicePropMap ordered;
    ordered["0001:DateTimeDispFormat"].SetLong(2);
    fake->ClearJournal();
    camera->SetDevicePropNoLock(ordered, false, 0);
    EXPECT_TRUE(writes().empty());
    EXPECT_EQ(ordered["0001:DateTimeDispFormat"].m_Status, -1);
}

TEST_F(CameraWrites, IndexRulesEventsAndModels) {
    const struct {
        const ModelClass* model;
        const char* product;
        const char* name;
        std::vector<int64_t> params;
        std::vector<std::string> calls;
    } kCases[] = {
        {&kPerMode, "ZRM9A", "AFMode", {}, {"KLR_SetProp 2203/2 0 32770"}},
        {&kPerMode, "ZRM9A", "AFMode", {2}, {"KLR_SetProp 2203/2 2 32770"}},
        {&kPerMode, "ZRM9A", "AFMode", {5}, {}},
        {&kPlain, "ZRM9A", "AFMode", {}, {"KLR_SetProp 2203/1 32770"}},  // the selector 1
        {&kSelector0, "ZRM9A", "AFMode", {}, {"KLR_SetProp 2203/2 0 32770"}},
        {&kPlain, "ZRM9A", "FocusArea", {}, {"KLR_SetProp 2205/2 1 @"}},
        {&kPerMode, "ZRM9A", "FocusArea", {}, {"KLR_SetProp 2205/2 0 @"}},
        {&kPerMode, "Pell-2", "FocusArea", {}, {"KLR_SetProp 2205/2 0 @"}},
        {&kSelector0, "Pell-2", "FocusArea", {}, {"KLR_SetProp 2205/2 1 @"}},
        {&kSelector0, "Pell-2", "FocusArea", {3}, {"KLR_SetProp 2205/2 3 @"}},
        {&kPlain, "ZRM9A", "FocusArea", {7}, {}},
        {&kPlain, "Pell-1", "FormatMemoryCard", {}, {"KLR_SetProp 4064/0"}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.name) + " on " + c.product + " " + c.model->className);
        reopen(*c.model, c.product);
        DevicePropMap map;
        if (std::string(c.name) == "FocusArea") map[c.name].SetFocusArea({1, 2, 3});
        else map[c.name].SetLong(std::string(c.name) == "AFMode" ? 32770 : 1);
        map[c.name].m_Params = c.params;
        fake->ClearJournal();
        camera->SetDevicePropNoLock(map, false, 0);
        EXPECT_EQ(writes(), c.calls);
    }
    // The written AF mode lands in its index's field.
    reopen(kPerMode);
    DevicePropMap af;
    af["AFMode"].SetLong(32771);
    af["AFMode"].m_Params = {2};
    camera->SetDevicePropNoLock(af, false, 0);
    EXPECT_EQ(readBack("AFMode", {2}).GetLong(), 32771);
    EXPECT_EQ(readBack("AFMode", {1}).GetLong(), -1);

    // 115 and 116 around the focus position with the focus limiter; 105 and 106 with notify.
    reopen(kLimiter);
    listener.take();
    DevicePropMap pos;
    pos["FocusPos"].SetLong(10);
    camera->SetDevicePropNoLock(pos, true, 0);
    EXPECT_EQ(listener.take(), (std::vector<int64_t>{105, 115, 116, 106}));
    // Under camera priority ForceMode 1 goes first, and a ForceMode entry is skipped then.
    fake->SetValues("IKorvLR::GetAppCameraPriorityMode", {1});
    DevicePropMap force;
    force["ForceMode"].SetLong(2);
    force["Tessiva"].SetLong(1);
    fake->ClearJournal();
    camera->SetDevicePropNoLock(force, false, 0);
    EXPECT_EQ(writes(), (std::vector<std::string>{"KLR_SetForceMode 1", "KLR_SetProp 2121/1 1"}));
    force["ForceMode"].SetLong(1);
    fake->ClearJournal();
    camera->SetDevicePropNoLock(force, false, 0);
    EXPECT_EQ(writes(), (std::vector<std::string>{"KLR_SetForceMode 1", "KLR_SetProp 2121/1 1"}));
    EXPECT_EQ(force["ForceMode"].m_Status, 0);
    // Computer priority: no ForceMode.
    fake->SetValues("IKorvLR::GetAppCameraPriorityMode", {2});
    fake->ClearJournal();
    force.erase("ForceMode");
    camera->SetDevicePropNoLock(force, false, 0);
    EXPECT_EQ(writes(), std::vector<std::string>{"KLR_SetProp 2121/1 1"});
}

TEST_F(CameraWrites, LiveViewZoomAndLocks) {
    openModel(kPlain);
    fake->SetValues("IKorvLR::IsAppStartLiveView", {1});
    fake->SetValues("IKorvLR::IsAppReStartLiveView", {1});
    fake->SetPropValues(0x3328, {250});
    DevicePropMap map;
    map["Tessiva"].SetLong(2);
    fake->ClearJournal();
    camera->SetDeviceProp(map, true, 5000);
    std::vector<std::string> seen;
    for (const fakekorvlr::Call& c : fake->Journal()) {
        if (c.name == "IKorvLR::SetAppLiveViewMode")
            seen.push_back("mode " + std::to_string(c.args[0]) + std::to_string(c.args[1]));
        if (c.name == "KLR_SetProp") seen.push_back("set " + std::to_string(c.args[0]) + (c.args.size() > 2 ? " " + std::to_string(c.args[2]) : ""));
        if (c.name == "IKorvLR::SetCanShoot") seen.push_back("canShoot " + std::to_string(c.args[0]));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"canShoot 0", "mode 00", "set 13058", "set 13095 1", "set 8481 2",
                                              "set 13095 250", "mode 11", "set 13057", "canShoot 1"}));
    EXPECT_FALSE(camera->IsPollingStopRequested());

    // Only "FocusArea" on a model that keeps live view for it: live view runs on. An empty map
    // leaves it too, but the zoom is still reset around it.
    fake->ClearJournal();
    DevicePropMap area;
    area["FocusArea"].SetFocusArea({1, 1, 1});
    camera->SetDeviceProp(area, false, 5000);
    EXPECT_TRUE(callsOf("IKorvLR::SetAppLiveViewMode").empty());
    fake->ClearJournal();
    DevicePropMap empty;
    camera->SetDeviceProp(empty, false, 5000);
    EXPECT_TRUE(callsOf("IKorvLR::SetAppLiveViewMode").empty());
    EXPECT_EQ(callsOf("KLR_SetProp").size(), 2u);  // the zoom to 1 and back

    // "Pell-1": no zoom read at all.
    reopen(kPlain, "Pell-1");
    fake->SetPropValues(0x3328, {250});
    fake->ClearJournal();
    camera->SetDeviceProp(empty, false, 5000);
    EXPECT_TRUE(callsOf("KLR_GetProp").empty());
}

TEST_F(CameraWrites, BusyRetriesAndRereads) {
    const fakekorvlr::Result busy{-1, fakekorvlr::kBusy};
    openModel(kPlain);
    DeviceKeyMap l;
    l.AddKeys({"Tessiva", "Mode", "Aperture", "ShutterSpeed", "DynamicRange", "WideDynamicRange", "Sensitivity",
               "Color"},
              false);
    for (DeviceKeyItem& i : l) i.countdown = i.priority;
    camera->SetDeviceKeyMap(l);
    // Freed in time: status 0 and the name with its related names at the front, in order.
    fake->Script("KLR_SetSensitivity", {busy, busy});
    DevicePropMap map;
    map["Sensitivity"].SetLong(400);
    camera->SetDevicePropNoLock(map, false, 1000);
    EXPECT_EQ(map["Sensitivity"].m_Status, 0);
    EXPECT_EQ(callsOf("KLR_SetSensitivity").size(), 3u);
    const DeviceKeyMap after = camera->GetDeviceKeyMap();
    std::vector<std::string> front;
    for (size_t i = 0; i < 5; ++i) front.push_back(after[i].name);
    EXPECT_EQ(front, (std::vector<std::string>{"ShutterSpeed", "Aperture", "WideDynamicRange", "DynamicRange",
                                               "Sensitivity"}));
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(after[i].countdown, 0);
    // Time-out 0: one try; another error: at once; busy to the time-out: tries 1 ms apart.
    const struct {
        std::vector<fakekorvlr::Result> script;
        long timeoutMs;
        size_t tries;
        int64_t status;
    } kCases[] = {
        {{busy}, 0, 1, -1},
        {{{-1, 0x2002}}, 1000, 1, -1},
        {std::vector<fakekorvlr::Result>(10, busy), 4, 5, -1},
    };
    for (const auto& c : kCases) {
        fake->ClearJournal();
        fake->Script("KLR_SetProp", c.script);
        DevicePropMap one;
        one["Color"].SetLong(1);
        camera->SetDevicePropNoLock(one, false, c.timeoutMs);
        EXPECT_EQ(callsOf("KLR_SetProp").size(), c.tries);
        EXPECT_EQ(one["Color"].m_Status, c.status);
        fake->Reset();
        open("ZRM9A");
        fake->SetValues("IKorvLR::GetAppCameraPriorityMode", {2});
    }
    // An unknown name after a busy answer left 0x1006 behind: -1 at once, nothing sent,
    // nothing asked, nothing moved.
    fake->Script("KLR_SetProp", {busy});
    DevicePropMap stale;
    stale["Color"].SetLong(1);
    camera->SetDevicePropNoLock(stale, false, 0);
    ASSERT_EQ(stale["Color"].m_Status, -1);
    const DeviceKeyMap before = camera->GetDeviceKeyMap();
    DevicePropMap unknown;
    unknown["NoSuchName"].SetLong(1);
    unknown["NoSuchName"].m_Status = 0;
    fake->ClearJournal();
    camera->SetDevicePropNoLock(unknown, false, 1000);
    EXPECT_EQ(unknown["NoSuchName"].m_Status, -1);
    EXPECT_TRUE(callsOf("KLR_GetErrorNumber").empty());
    EXPECT_EQ(camera->GetDeviceKeyMap()[0].name, before[0].name);
}

TEST_F(CameraWrites, PriorityAndFocusMode) {
    openModel(kLimiter);
    // A successful change rebuilds the cache before its one 119.
    listener.take();
    ASSERT_EQ(camera->SetAppCameraPriorityMode(2, 0, 0), 0);
    EXPECT_EQ(listener.take(), std::vector<int64_t>{119});
    EXPECT_GT(camera->WithDescCache([](DeviceMap<DeviceCapInfo*>& c) { return c.size(); }), 30u);
    fake->ClearJournal();
    EXPECT_FALSE(camera->SetTempPCPriorityMode());  // already computer priority: nothing written
    EXPECT_TRUE(writes().empty());
    EXPECT_TRUE(callsOf("IKorvLR::SetAppCameraPriorityMode").empty());
    EXPECT_TRUE(camera->SetTempCameraPriorityMode());
    EXPECT_FALSE(camera->SetTempCameraPriorityMode());
    fake->ClearJournal();
    EXPECT_TRUE(camera->SetTempPCPriorityMode());
    EXPECT_EQ(writes(), std::vector<std::string>{"KLR_SetForceMode 1"});

    // AF-C becomes AF-S and is remembered; AF-S stays.
    fake->SetPropValues(0x2202, {32769});
    fake->ClearJournal();
    EXPECT_EQ(camera->ChangeFocusModeToAFS(), 0);
    EXPECT_TRUE(writes().empty());
    EXPECT_EQ(camera->RestoreFocusMode(), 0);  // nothing remembered, not locked
    fake->SetPropValues(0x2202, {32770});
    EXPECT_EQ(camera->ChangeFocusModeToAFS(), 0);
    EXPECT_EQ(fake->PropValues(0x2201), std::vector<int64_t>{32769});
    // Restored only while the function lock holds on a known model.
    EXPECT_EQ(camera->RestoreFocusMode(), 0);
    EXPECT_EQ(fake->PropValues(0x2201), std::vector<int64_t>{32769});
    DeviceKeyMap l;
    l.AddKeys({"FunctionLock", "FunctionCategoryLock1"}, false);
    camera->SetDeviceKeyMap(l);
    fake->SetPropValues(0x4040, {0});
    fake->SetPropValues(0x4042, {1, 0});
    KVCAMERA_CONDITION out;
    ASSERT_EQ(camera->GetCameraCondition(out, false, false), 0);
    EXPECT_TRUE(camera->IsFunctionLocked());
    EXPECT_EQ(camera->RestoreFocusMode(), 0);
    EXPECT_EQ(fake->PropValues(0x2201), std::vector<int64_t>{32770});
    fake->SetPropValues(0x4040, {1});
    ASSERT_EQ(camera->GetCameraCondition(out, false, false), 0);
    EXPECT_FALSE(camera->IsFunctionLocked());
    // FunctionLock 1 on a known model: nothing to restore, nothing written.
    fake->ClearJournal();
    EXPECT_EQ(camera->RestoreFocusMode(), 0);
    EXPECT_TRUE(writes().empty());

    // The image texts, each cut at 255 characters, and read back from the session.
    fake->ClearJournal();
    camera->SetImageInfomation(std::string(400, 'a').c_str(), "b", nullptr);
    EXPECT_EQ(callsOf("IKorvLR::SetImageInfomation").size(), 1u);
    char texts[3][260];
    std::memset(texts, 'z', sizeof texts);
    camera->GetImageInfomation(texts[0], texts[1], texts[2]);
    EXPECT_EQ(std::string(texts[0]), std::string(255, 'a'));
    EXPECT_STREQ(texts[1], "b");
    EXPECT_STREQ(texts[2], "");
    EXPECT_EQ(texts[1][255], 0);  // zero-filled to the session's width
    camera->GetImageInfomation(nullptr, texts[1], nullptr);
    EXPECT_STREQ(texts[1], "b");
}

const ModelClass kStopForArea = {.className = "StopForArea", .setBits = MODELCAP_STOP_LIVEVIEW_FOR_FOCUS_AREA};

// Live view stops for any name but "FocusArea", and for that one on models that say so and on
// "Pell-1"; an empty map needs no stop.
TEST_F(CameraWrites, WhenLiveViewStops) {
    const struct {
        const ModelClass* model;
        const char* product;
        std::vector<std::string> keys;
        bool stop;
    } kCases[] = {
        {&kPlain, "ZRM9A", {}, false},
        {&kPlain, "ZRM9A", {"FocusArea"}, false},
        {&kPlain, "ZRM9A", {"0002:FocusArea"}, false},
        {&kPlain, "ZRM9A", {"FocusArea", "Tessiva"}, true},
        {&kStopForArea, "ZRM9A", {"FocusArea"}, true},
        {&kPlain, "Pell-1", {"FocusArea"}, true},
        {&kPlain, "ZRM9A", {"0001:Color"}, true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.model->className) + " " + c.product + " " + std::to_string(c.keys.size()));
        reopen(*c.model, c.product);
        DevicePropMap map;
        for (const std::string& k : c.keys) map[k].SetLong(1);
        EXPECT_EQ(camera->IsStopLiveViewForDeviceProp(map), c.stop);
    }
}

// The priority switch: the time-out given to the session by mode and support, one call even
// when it answers busy (the session retries), the reset after a failed return to the camera.
TEST_F(CameraWrites, PrioritySwitchTable) {
    const struct {
        const ModelClass* model;
        int64_t mode;
        uint64_t timeoutMs;
        int64_t status;
        bool reset;
        int64_t sessionTimeout;
        bool resets;
    } kCases[] = {
        {&kLimiter, 1, 0, 0, false, 500, false},
        {&kPlain, 1, 0, 0, false, 0, false},
        {&kLimiter, 2, 0, 0, false, 0, false},
        {&kLimiter, 1, 300, 0, false, 300, false},
        {&kLimiter, 1, 0, 0x1006, true, 500, true},
        {&kLimiter, 2, 0, 0x1006, true, 0, false},
        {&kPlain, 1, 0, 5, true, 0, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.model->className) + " mode " + std::to_string(c.mode) + " status " +
                     std::to_string(c.status));
        reopen(*c.model);
        listener.take();
        if (c.status) fake->Script("IKorvLR::SetAppCameraPriorityMode", {{c.status}});
        fake->ClearJournal();
        EXPECT_EQ(camera->SetAppCameraPriorityMode(c.mode, c.timeoutMs, c.reset), c.status);
        const std::vector<fakekorvlr::Call> set = callsOf("IKorvLR::SetAppCameraPriorityMode");
        ASSERT_EQ(set.size(), 1u);
        EXPECT_EQ(set[0].args, (std::vector<int64_t>{c.mode, c.sessionTimeout, 1}));
        EXPECT_EQ(callsOf("IKorvLR::ReSetAppCameraPriorityMode").size(), c.resets ? 1u : 0u);
        EXPECT_EQ(listener.take(), c.status ? std::vector<int64_t>{} : std::vector<int64_t>{119});
    }
}

// ---------------------------------------------------------------- settings backup

TEST_F(CameraWrites, BackupBusyRetries) {
    const fakekorvlr::Result busy{-1, fakekorvlr::kBusy};
    const struct {
        std::vector<fakekorvlr::Result> script;
        int64_t timeoutMs;
        size_t tries;
        int64_t result;
    } kCases[] = {
        {{busy}, 0, 1, -1},
        {{busy, busy}, 1000, 3, 0},
        {std::vector<fakekorvlr::Result>(9, busy), 500, 4, -1},  // at 0, 200, 400 and 600 ms
        {{{-1, 0x2001}}, 1000, 1, -1},
    };
    openModel(kPlain);
    uint8_t block[32] = {};
    for (const auto& c : kCases) {
        for (bool set : {false, true}) {
            SCOPED_TRACE(std::to_string(c.script.size()) + (set ? " set" : " get"));
            const char* call = set ? "KLR_SetBackupSettings" : "KLR_GetBackupSettings";
            fake->Reset();
            open("ZRM9A");
            fake->Script(call, c.script);
            const size_t before = clock.sleeps().size();
            long size = sizeof block;
            const int64_t r = set ? camera->SetBackupSettings(block, size, c.timeoutMs)
                                  : camera->GetBackupSettings(nullptr, &size, c.timeoutMs);
            EXPECT_EQ(r, c.result);
            EXPECT_EQ(callsOf(call).size(), c.tries);
            const std::vector<int64_t> sleeps = clock.sleeps();
            EXPECT_EQ(std::vector<int64_t>(sleeps.begin() + before, sleeps.end()),
                      std::vector<int64_t>(c.tries - 1, 200));
        }
    }
}

TEST(BackupFile, TheCheck) {
    auto file = [](size_t size, const char* version, const char* model, long signatureAt) {
        std::vector<uint8_t> d(size, 'x');
        if (size >= 20) std::memcpy(d.data() + 16, version, 4);
        for (size_t i = 0; model && i <= std::strlen(model) && 20 + i < size; ++i) d[20 + i] = uint8_t(model[i]);
        if (signatureAt >= 0) std::memcpy(d.data() + signatureAt, kKVBackupSignature, kKVBackupSignatureSize);
        return d;
    };
    const struct {
        const char* what;
        std::vector<uint8_t> data;
        int64_t result;
    } kCases[] = {
        {"another version", file(64, "0200", "Pell-2", 40), 0},
        {"a model not covered", file(64, "0100", "ZRM 9", 40), 0},
        {"Pell-2 with the signature at 0", file(64, "0100", "Pell-2", 0), -1},
        {"Pell-2 with it inside", file(64, "0100", "Pell-2", 33), -1},
        {"Pell-2 with it at the very end", file(64, "0100", "Pell-2", 48), -1},
        {"Pell-2 without it", file(64, "0100", "Pell-2", -1), 0},
        {"Quill-2 with it", file(80, "0100", "Quill-2", 60), -1},
        {"15 bytes", file(15, "0100", nullptr, -1), 0},
        {"19 bytes", file(19, "0100", nullptr, 0), 0},
        {"23 bytes: the name cut", file(23, "0100", "Pell-2", -1), 0},
        {"a name without its NUL", [] {
             std::vector<uint8_t> d(26, 'x');
             std::memcpy(d.data() + 16, "0100Pell-2", 10);
             return d;
         }(),
         0},
    };
    for (const auto& c : kCases) EXPECT_EQ(CKVCamera::CheckBackupSettingsFile(c.data.data(), long(c.data.size())), c.result) << c.what;
    EXPECT_EQ(CKVCamera::CheckBackupSettingsFile(nullptr, 10), 0);
}

// ---------------------------------------------------------------- lock sets and the lock order

// The steps of the camera's ordered locks (leaves left out), by the role of the thread that
// took them; with a fake to note them in, the calling thread's steps also go into its journal,
// between the session calls.
struct LockTrace {
    struct Step {
        std::string role, lock;
        kvcamera::LockStep step;
    };
    static inline std::mutex m;
    static inline std::condition_variable cv;
    static inline std::vector<Step> steps;
    static inline std::atomic<fakekorvlr::Control*> journal{nullptr};
    static inline thread_local const char* role = "other";

    static void observe(const kvcamera::RankedLock& lock, kvcamera::LockStep step) {
        if (lock.rank() == kvcamera::LockRank::Leaf) return;
        std::string name = lock.name();
        {
            std::lock_guard<std::mutex> g(m);
            steps.push_back({role, name, step});
        }
        cv.notify_all();
        fakekorvlr::Control* notes = journal.load();
        if (notes && std::string(role) == "test" && step != kvcamera::LockStep::Entering)
            notes->Note((step == kvcamera::LockStep::Entered ? "take " : "free ") + name);
    }
    // Observing until the end of the scope.
    struct On {
        explicit On(fakekorvlr::Control* fake = nullptr) {
            clear();
            role = "test";
            journal = fake;
            kvcamera::SetLockObserver(observe);
        }
        ~On() {
            kvcamera::SetLockObserver(nullptr);
            journal = nullptr;
        }
    };
    static void clear() {
        std::lock_guard<std::mutex> g(m);
        steps.clear();
    }
    // The locks a role took, each once.
    static std::set<std::string> taken(const std::string& who) {
        std::lock_guard<std::mutex> g(m);
        std::set<std::string> got;
        for (const Step& s : steps)
            if (s.role == who && s.step == kvcamera::LockStep::Entered) got.insert(s.lock);
        return got;
    }
    // True once the role stands at the lock without holding it; bounded only as a fail-safe.
    static bool waitsFor(const std::string& who, const std::string& lock) {
        std::unique_lock<std::mutex> l(m);
        return cv.wait_for(l, std::chrono::seconds(20), [&] {
            for (auto it = steps.rbegin(); it != steps.rend(); ++it)
                if (it->role == who && it->lock == lock) return it->step == kvcamera::LockStep::Entering;
            return false;
        });
    }
};

// Every kind takes exactly its camera locks and session sections and leaves them in reverse;
// 8 and above nothing. The poll stopper likewise.
TEST_F(CameraWrites, LockSetsByKind) {
    openModel(kPlain);
    const bool traced = kvcamera::LockRanksChecked();
    const std::vector<std::string> kPollStop = {"take poll-stop lock", "take backup lock 0"};
    const std::vector<std::string> kPollResume = {"free backup lock 0", "free poll-stop lock"};
    auto join = [](std::initializer_list<std::vector<std::string>> parts) {
        std::vector<std::string> all;
        for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    const struct {
        uint64_t kind;
        std::vector<std::string> steps;
    } kCases[] = {
        {0, join({kPollStop, kPollResume})},
        {1, {"take backup lock 1", "free backup lock 1"}},
        {2, {"take backup lock 2", "free backup lock 2"}},
        {3, {"take backup lock 3", "free backup lock 3"}},
        {4, {"enter 1", "leave 1"}},
        {5, {"enter 0", "leave 0"}},
        {6, {"take backup lock 0", "free backup lock 0"}},
        {7, join({{"take backup lock 3", "take backup lock 2", "take backup lock 1"}, kPollStop,
                  {"enter 0", "enter 1", "leave 1", "leave 0"}, kPollResume,
                  {"free backup lock 1", "free backup lock 2", "free backup lock 3"}})},
        {8, {}}, {99, {}},
    };
    // The session sections and, in test builds, the camera's own locks, in the order they came.
    auto steps = [&] {
        std::vector<std::string> got;
        for (const fakekorvlr::Call& call : fake->Journal()) {
            if (call.name == "IKorvLR::EnterCriticalSectionForBackup") got.push_back("enter " + std::to_string(call.args[0]));
            if (call.name == "IKorvLR::LeaveCriticalSectionForBackup") got.push_back("leave " + std::to_string(call.args[0]));
            if (call.name == "note" && (call.text.rfind("take ", 0) == 0 || call.text.rfind("free ", 0) == 0))
                got.push_back(call.text);
        }
        return got;
    };
    auto sectionsOnly = [](std::vector<std::string> v) {
        v.erase(std::remove_if(v.begin(), v.end(), [](const std::string& s) { return s[0] == 't' || s[0] == 'f'; }),
                v.end());
        return v;
    };
    LockTrace::On trace(fake);
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.kind);
        fake->ClearJournal();
        camera->EnterCriticalSectionForBackup(c.kind);
        EXPECT_FALSE(camera->IsPollingStopRequested());
        camera->LeaveCriticalSectionForBackup(c.kind);
        EXPECT_EQ(steps(), traced ? c.steps : sectionsOnly(c.steps));
    }
    fake->ClearJournal();
    camera->EnterCriticalSectionForPolling();
    EXPECT_TRUE(camera->IsPollingLocked());
    camera->LeaveCriticalSectionForPolling();
    const std::vector<std::string> kPolling =
        join({{"take backup lock 1"}, kPollStop, {"enter 0", "leave 0"}, kPollResume, {"free backup lock 1"}});
    EXPECT_EQ(steps(), traced ? kPolling : sectionsOnly(kPolling));

    // The session's section 0 comes after the camera's locks: while it is held (kind 5), a
    // kind 7 takes all of those and stands at the section until it is let go.
    camera->EnterCriticalSectionForBackup(5);
    fake->ClearJournal();
    std::atomic<bool> entered{false};
    std::thread holder([&] {
        camera->EnterCriticalSectionForBackup(7);
        entered = true;
        camera->LeaveCriticalSectionForBackup(7);
    });
    auto atSection = [&] {
        for (int i = 0; i < 20000; ++i) {  // a fail-safe bound, not a timing
            for (const fakekorvlr::Call& call : fake->Journal())
                if (call.name == "IKorvLR::EnterCriticalSectionForBackup") return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    };
    EXPECT_TRUE(atSection());
    EXPECT_FALSE(entered.load());
    camera->LeaveCriticalSectionForBackup(5);
    holder.join();
    EXPECT_TRUE(entered.load());

    // Kind 7 with a write inside it, and the poll stopper after it.
    camera->EnterCriticalSectionForBackup(7);
    DevicePropMap map;
    map["Tessiva"].SetLong(1);
    camera->SetDeviceProp(map, true, 0);
    camera->LeaveCriticalSectionForBackup(7);
    EXPECT_EQ(map["Tessiva"].m_Status, 0);
    camera->EnterCriticalSectionForPolling();
    camera->LeaveCriticalSectionForPolling();
}

// The writer takes the poll-stop hand-over and the poll list; the no-lock writer only the poll
// list (leaf locks aside).
TEST_F(CameraWrites, TheLocksOfEachWriter) {
    if (!kvcamera::LockRanksChecked()) GTEST_SKIP() << "locks are observed in test builds only";
    openModel(kLimiter);
    fake->SetValues("IKorvLR::GetAppCameraPriorityMode", {1});  // ForceMode goes first too
    const struct {
        bool noLock;
        std::set<std::string> locks;
    } kCases[] = {
        {true, {"poll-list lock"}},
        {false, {"poll-stop lock", "backup lock 0", "poll-list lock"}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.noLock ? "no-lock writer" : "writer");
        LockTrace::On trace;
        DevicePropMap map;
        map["Sensitivity"].SetLong(200);
        map["FocusPos"].SetLong(20);
        if (c.noLock) camera->SetDevicePropNoLock(map, true, 500);
        else camera->SetDeviceProp(map, true, 500);
        EXPECT_EQ(map["Sensitivity"].m_Status, 0);
        EXPECT_EQ(LockTrace::taken("test"), c.locks);
    }
}

using CameraLockOrderDeathTest = CameraWrites;

TEST_F(CameraLockOrderDeathTest, AnInversionAborts) {
    if (!kvcamera::LockRanksChecked()) GTEST_SKIP() << "the order is checked in test builds only";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    openModel(kPlain);
    EXPECT_DEATH(
        {
            camera->EnterCriticalSectionForBackup(6);
            camera->EnterCriticalSectionForBackup(1);
        },
        "taking \"backup lock 1\" while holding \"backup lock 0\"");
    // Re-entry is no inversion.
    camera->EnterCriticalSectionForBackup(6);
    camera->EnterCriticalSectionForBackup(6);
    camera->LeaveCriticalSectionForBackup(6);
    camera->LeaveCriticalSectionForBackup(6);
}

// The bulb start's order: its shot kind, the bulb lock, then a write (the poll-stop hand-over);
// the bulb lock taken inside that hand-over aborts.
TEST_F(CameraLockOrderDeathTest, TheBulbLockComesAfterTheShotKindAndBeforeThePollStop) {
    if (!kvcamera::LockRanksChecked()) GTEST_SKIP() << "the order is checked in test builds only";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    openModel(kPlain);
    camera->EnterCriticalSectionForBackup(2);
    camera->m_csBulb.EnterCriticalSection();
    DevicePropMap map;
    map["Sensitivity"].SetLong(200);
    camera->SetDeviceProp(map, true, 500);
    EXPECT_EQ(map["Sensitivity"].m_Status, 0);
    camera->m_csBulb.LeaveCriticalSection();
    camera->LeaveCriticalSectionForBackup(2);
    EXPECT_DEATH(
        {
            camera->EnterCriticalSectionForBackup(6);
            camera->m_csBulb.EnterCriticalSection();
        },
        "taking \"bulb lock\" while holding \"backup lock 0\"");
}

// The standard guards keep the order as the calls do; try_lock never waits, so it may be taken
// against the order. The tether service's locks come after the camera's.
TEST(RankedLockDeathTest, TheStandardGuardsKeepTheOrder) {
    if (!kvcamera::LockRanksChecked()) GTEST_SKIP() << "the order is checked in test builds only";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    kvcamera::RankedLock deviceID{kvcamera::LockRank::ServiceDeviceID, "device-id lock"};
    kvcamera::RankedLock backup0{kvcamera::LockRank::Backup0, "backup lock 0"};
    EXPECT_DEATH(
        {
            std::lock_guard service(deviceID);
            std::lock_guard camera(backup0);
        },
        "taking \"backup lock 0\" while holding \"device-id lock\"");
    {
        std::lock_guard camera(backup0);
        std::lock_guard service(deviceID);
    }
    {
        std::lock_guard service(deviceID);
        ASSERT_TRUE(backup0.try_lock());
        backup0.unlock();
    }
    // Once let go through either face, the lock is no longer held: the order starts afresh.
    std::lock_guard camera(backup0);
}

// The threads of the tether service and a controller at once, each round of each finishing:
// the camera-event thread polling inside kind 6, the image reader inside kind 1, a shot thread
// inside kind 2 writing with the no-lock writer, a writer, a poll stopper, and a controller
// holding kind 7 while it writes.
TEST_F(CameraWrites, TheThreadsTogether) {
    openModel(kLimiter);
    DeviceKeyMap l;
    l.AddKeys({"Tessiva", "Mode", "ReleaseStatus", "Sensitivity", "AEMode"}, false);
    camera->SetDeviceKeyMap(l);
    constexpr int kRounds = 40;
    std::atomic<int> done{0};
    auto write = [&](bool noLock, const char* name, int64_t value) {
        DevicePropMap m;
        m[name].SetLong(value);
        if (noLock) camera->SetDevicePropNoLock(m, false, 0);
        else camera->SetDeviceProp(m, true, 0);
        return m[name].m_Status;
    };
    std::vector<std::function<void(int)>> roles = {
        [&](int) {
            camera->EnterCriticalSectionForBackup(6);
            KVCAMERA_CONDITION c;
            camera->GetCameraCondition(c, false, true);
            camera->LeaveCriticalSectionForBackup(6);
        },
        [&](int) {
            camera->EnterCriticalSectionForBackup(1);
            DevicePropMap m;
            camera->GetDeviceProp(m, true);
            camera->LeaveCriticalSectionForBackup(1);
        },
        [&](int i) {
            camera->EnterCriticalSectionForBackup(2);
            write(true, "ForceMode", 1);
            write(true, "Tessiva", i % 3);
            camera->LeaveCriticalSectionForBackup(2);
        },
        [&](int i) { write(false, "Sensitivity", 100 + i); },
        [&](int) {
            camera->EnterCriticalSectionForPolling();
            camera->LeaveCriticalSectionForPolling();
        },
        [&](int i) {
            camera->EnterCriticalSectionForBackup(7);
            write(false, "AEMode", 1 + i % 4);
            camera->LeaveCriticalSectionForBackup(7);
        },
    };
    std::vector<std::thread> threads;
    for (auto& role : roles)
        threads.emplace_back([&, role] {
            for (int i = 0; i < kRounds; ++i) {
                role(i);
                ++done;
            }
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(done.load(), kRounds * int(roles.size()));
    EXPECT_FALSE(camera->IsPollingStopRequested());
    EXPECT_FALSE(camera->IsPollingLocked());
}

// The three cycles that a kind 7 holding backup lock 0 while it waited for 1 and 2, and while
// it wrote, would close. In each row the fake holds the first party inside a session call at a
// barrier, the others are started one after another and each is seen standing at its lock
// before the next starts; then the barrier opens. Under the one order every party finishes.
TEST_F(CameraWrites, TheThreeCyclesFinish) {
    if (!kvcamera::LockRanksChecked()) GTEST_SKIP() << "locks are observed in test builds only";
    openModel(kLimiter);
    auto write = [&](bool noLock, const char* name, int64_t value) {
        DevicePropMap m;
        m[name].SetLong(value);
        if (noLock) camera->SetDevicePropNoLock(m, false, 0);
        else camera->SetDeviceProp(m, true, 0);
        EXPECT_EQ(m[name].m_Status, 0) << name;
    };
    auto kind7 = [&] {
        camera->EnterCriticalSectionForBackup(7);
        write(false, "AEMode", 2);
        camera->LeaveCriticalSectionForBackup(7);
    };
    auto writer = [&] { write(false, "MeteringMode", 3); };
    auto stopper = [&] {
        camera->EnterCriticalSectionForPolling();
        camera->LeaveCriticalSectionForPolling();
    };
    auto shot = [&] {
        camera->EnterCriticalSectionForBackup(2);
        camera->SetForceMode();
        write(true, "Tessiva", 1);
        camera->LeaveCriticalSectionForBackup(2);
    };
    struct Party {
        const char* role;
        std::function<void()> body;
        const char* standsAt;  // the lock it is seen waiting for; the first party: none
    };
    const struct {
        const char* what;
        const char* barrier;
        int64_t priority;
        std::vector<Party> parties;
    } kRows[] = {
        // Kind 7 held after taking its locks, before it writes: the writer waits at the poll-stop
        // lock (it would have held it and waited for backup lock 0, which kind 7's write needed).
        {"a writer", "IKorvLR::EnterCriticalSectionForBackup", 2,
         {{"kind 7", kind7, nullptr}, {"writer", writer, "poll-stop lock"}}},
        // A writer held inside its write: the stopper holds backup lock 1 and waits for the
        // poll-stop lock; kind 7 waits for backup lock 1 (it would have taken backup lock 0 when
        // the writer let it go, and the stopper would have waited for it).
        {"the poll stopper", "KLR_SetMeteringMode", 2,
         {{"writer", writer, nullptr}, {"stopper", stopper, "poll-stop lock"}, {"kind 7", kind7, "backup lock 1"}}},
        // A shot thread held in its ForceMode, holding backup lock 2: kind 7 waits for it (it
        // would have held backup lock 0, which the shot's write needed).
        {"a shot thread", "IKorvLR::GetAppCameraPriorityMode", 1,
         {{"shot", shot, nullptr}, {"kind 7", kind7, "backup lock 2"}}},
    };
    for (const auto& row : kRows) {
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(std::string("against ") + row.what + ", round " + std::to_string(round));
            fake->SetValues("IKorvLR::GetAppCameraPriorityMode", {row.priority});
            LockTrace::On trace;
            std::mutex m;
            std::condition_variable cv;
            size_t finished = 0;
            std::vector<std::thread> threads;
            auto launch = [&](const Party& p) {
                threads.emplace_back([&, p] {
                    LockTrace::role = p.role;
                    p.body();
                    std::lock_guard<std::mutex> g(m);
                    ++finished;
                    cv.notify_all();
                });
            };
            fake->ArmBarrier(row.barrier);
            launch(row.parties[0]);
            const bool held = fake->WaitAtBarrier(row.barrier, 20000);
            EXPECT_TRUE(held) << row.parties[0].role << " never reached the barrier";
            for (size_t i = 1; held && i < row.parties.size(); ++i) {
                launch(row.parties[i]);
                EXPECT_TRUE(LockTrace::waitsFor(row.parties[i].role, row.parties[i].standsAt))
                    << row.parties[i].role << " not seen at " << row.parties[i].standsAt;
            }
            fake->ReleaseBarrier(row.barrier);
            std::unique_lock<std::mutex> l(m);
            // A fail-safe only: a deadlock would otherwise hang the run.
            if (!cv.wait_for(l, std::chrono::seconds(60), [&] { return finished == threads.size(); })) {
                std::fprintf(stderr, "deadlock against %s\n", row.what);
                std::abort();
            }
            l.unlock();
            for (std::thread& t : threads) t.join();
            EXPECT_FALSE(camera->IsPollingStopRequested());
            EXPECT_FALSE(camera->IsPollingLocked());
        }
    }
}

// The priority switch against a camera busy for a while: the session's tries (each lasting
// 100 ms of its own time) up to the time-out the camera object passes, by mode and support.
TEST_F(CameraWrites, PriorityBusyWindows) {
    const fakekorvlr::Result busy{-1, fakekorvlr::kBusy};
    auto busyFor = [&](size_t tries) { return std::vector<fakekorvlr::Result>(tries, busy); };
    const struct {
        const ModelClass* model;  // kLimiter has the priority-mode bit
        int64_t mode;
        uint64_t timeoutMs;
        std::vector<fakekorvlr::Result> camera;
        std::vector<int64_t> tries;  // when each try ended
        int64_t status;
    } kCases[] = {
        {&kLimiter, 1, 0, {}, {100}, 0},
        {&kLimiter, 1, 0, busyFor(3), {100, 200, 300, 400}, 0},         // freed within 500 ms
        {&kLimiter, 1, 0, busyFor(10), {100, 200, 300, 400, 500}, -1},  // busy past 500 ms
        {&kPlain, 1, 0, busyFor(3), {100}, -1},                         // no bit: one try
        {&kLimiter, 2, 0, busyFor(3), {100}, -1},                       // mode 2: one try
        {&kLimiter, 2, 300, busyFor(2), {100, 200, 300}, 0},
        {&kLimiter, 1, 250, busyFor(10), {100, 200, 300}, -1},
        {&kLimiter, 1, 0, {{-1, 0x2002}}, {100}, -1},  // another error: at once
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.model->className) + " mode " + std::to_string(c.mode) + " time-out " +
                     std::to_string(c.timeoutMs) + " answers " + std::to_string(c.camera.size()));
        reopen(*c.model);
        const int64_t before = c.mode == 1 ? 2 : 1;
        fake->SetValues("IKorvLR::GetAppCameraPriorityMode", {before});
        listener.take();
        fake->ScriptPriorityAnswers(c.camera);
        fake->ClearJournal();
        EXPECT_EQ(camera->SetAppCameraPriorityMode(c.mode, c.timeoutMs, 1), c.status);
        EXPECT_EQ(fake->PriorityTries(), c.tries);
        const bool reset = c.status != 0 && c.mode == 1 && c.model == &kLimiter;
        EXPECT_EQ(callsOf("IKorvLR::ReSetAppCameraPriorityMode").empty(), !reset);
        // Taken, or given back to the camera by the reset; else as it was.
        EXPECT_EQ(camera->GetAppCameraPriorityMode(0), c.status == 0 || reset ? c.mode : before);
        EXPECT_EQ(listener.take(), c.status ? std::vector<int64_t>{} : std::vector<int64_t>{119});
    }
}

}  // namespace
