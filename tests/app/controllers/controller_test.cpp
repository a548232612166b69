// A controller with camera caches over the fake session bundle: the per-property family with
// its fetching, re-reading and guarded variants, the helpers by name and the standard refresh.
#include <cstdio>
#include <functional>
#include <stdexcept>

#include "camera_on_step_clock.h"
#include "kvcontrollers/KVTController.h"
#include "kvmodel/KVCameraDependentModels.h"

namespace {

// The camera's own lists, computer priority available.
const kvmodel::ModelClass kLists = {.className = "ControllerLists",
                                    .base = &CKVCameraDependentVela4::kClass,
                                    .wholeWord = MODELCAP_PRIORITY_MODE | MODELCAP_CAMERA_CAP_LIST | MODELCAP_RELEASE_EX};

// The three properties carry different flag sets, so the table below can compare one operation
// across them. With an empty cache the plain Sensitivity answers as it stands, while ShutterSpeed
// reloads for its text and WBColorTemp for its number too.
class TestController : public KVTController {
public:
    TestController() : KVTController(KVT_KIND_SHOOTING_SETTINGS) {}
    KVT_PROPERTY(Sensitivity, "Sensitivity", KVT_PLAIN)
    KVT_PROPERTY(ShutterSpeed, "ShutterSpeed", KVT_FETCHING | KVT_REREADING | KVT_GUARDED)
    KVT_PROPERTY(WBColorTemp, "WBColorTemp", KVT_FETCHING | KVT_REREADING | KVT_REREADING_VALUE | KVT_GUARDED)

    void NotifyEvent(uint64_t code, uint64_t) override {
        // Only 101 leads to a refresh here, so the counter shows how often the controller was told
        // to refresh itself, whether by its own failed or refused writes or by a direct call.
        if (code != 101) return;
        ++refreshes;
        StandardRefresh(true, nullptr);
    }
    // Empties the value cache, as before the first refresh.
    void forget() {
        // Leaves the descriptors alone: a step can lose its values and still know the allowed
        // ones.
        WithValues([&] { m_ValueCache.clear(); });
    }
    void forgetDescriptors() {
        WithDescs([&] { m_DescCache.Clear(); });
    }
    bool hasDescriptor(const char* name) {
        return WithDescs([&] {
            auto it = m_DescCache.find(name);
            // A key whose entry holds a null descriptor counts as not held, so the answer means a
            // usable descriptor and not merely a known name.
            return it != m_DescCache.end() && it->second;
        });
    }
    int refreshes = 0;
};

// Records the camera's events in order of arrival. The mutex lets the callback append while the
// test thread takes the list.
struct Events {
    std::mutex m;
    std::vector<int64_t> seen;
    // Static, so it can be registered as a plain function; the Events object comes back through
    // the context pointer and must outlive the registration.
    static int64_t call(uint64_t, int64_t event, void* context) {
        auto* e = static_cast<Events*>(context);
        std::lock_guard<std::mutex> g(e->m);
        e->seen.push_back(event);
        return 0;
    }
    // Empties the list as it reads it, so a step sees just the events since the last take. A write
    // that raised 105 and then 106 gives "105,106", and no events give the empty text.
    std::string take() {
        std::lock_guard<std::mutex> g(m);
        std::string s;
        for (int64_t e : seen) s += (s.empty() ? "" : ",") + std::to_string(e);
        seen.clear();
        return s;
    }
};

// An empty list gives the empty text, which is what a read without a descriptor is expected to
// produce.
std::string join(const std::vector<long>& v) {
    std::string s;
    for (long x : v) s += (s.empty() ? "" : ",") + std::to_string(x);
    return s;
}
std::string join(const std::vector<std::string>& v) {
    std::string s;
    for (const std::string& x : v) s += (s.empty() ? "" : ",") + x;
    return s;
}

// Holds a camera object with known values and a controller that has not refreshed yet, so a test
// can watch the caches fill from nothing.
class ControllerCaches : public CameraOnStepClock {
protected:
    void SetUp() override {
        CameraOnStepClock::SetUp();
        openModel(kLists);
        fake->SetValues("IKorvLR::GetAppCameraPriorityMode", {2});
        _CAMERA_CONDITION b{};
        std::snprintf(b.cameraName, sizeof b.cameraName, "KORVALUX ZRM9A");
        std::snprintf(b.apertureText, sizeof b.apertureText, "5.6");
        b.aperture = 560;
        b.sensitivity = SensitivityValueNames[2].value;
        b.shutterSpeed = ShutterSpeedValueNames[3].value;
        b.whiteBalanceMode = WBModeValueNames[1].value;
        b.colorTemperature = 5000;
        fake->SetBaseCondition(b);
        fake->SetList("KLR_CapShutterSpeed", {ShutterSpeedValueNames[3].value, ShutterSpeedValueNames[5].value});
        // Three entries make positions 0 to 2 valid: the range row expects "0..2", and a write to
        // position 3 must be turned down.
        fake->SetList("KLR_CapWBColorTemp", {2500, 10000, 5000});
        // The current value, entry 2, stands at position 0 and entry 4 at position 1. The index
        // rows rely on this order.
        fake->SetList("KLR_CapSensitivity", {SensitivityValueNames[2].value, SensitivityValueNames[4].value});
        DeviceKeyMap l;
        l.AddKeys({"Sensitivity", "ShutterSpeed", "WBColorTemp"}, false);
        camera->SetDeviceKeyMap(l);
        KVCAMERA_CONDITION c;
        // Makes the camera object hold the values before the controller exists. The controller's
        // own cache stays empty until its first refresh copies them.
        ASSERT_EQ(camera->GetCameraCondition(c, false, false), 0);
        camera->AddEventCallback(1, Events::call, &events);
        ctrl = new TestController();
        // The lambda captures nothing and gets the vector through its context argument, so
        // viewCalls must stay alive as long as the controller can call back.
        ctrl->RegisterCallBack(
            [](uint64_t code, void* ctx, uint64_t, uint64_t) -> int64_t {
                static_cast<std::vector<uint64_t>*>(ctx)->push_back(code);
                return 1;
            },
            &viewCalls);
        // Drops the calls made during set-up, so later counts start from zero.
        fake->ClearJournal();
    }
    void TearDown() override {
        // The pointer is still null if an assertion ended SetUp early. The controller goes first,
        // while the camera object it works with still exists.
        if (ctrl) ctrl->Release();
        // The registration holds a pointer to the events member, so it is removed before the
        // fixture is destroyed.
        if (camera) camera->RemoveEventCallback(1);
        CameraOnStepClock::TearDown();
    }
    size_t count(const char* call) { return callsOf(call).size(); }

    TestController* ctrl = nullptr;
    Events events;
    std::vector<uint64_t> viewCalls;
};

}  // namespace

TEST_F(ControllerCaches, TheFamilyAndTheHelpers) {
    const std::string iso2 = std::to_string(SensitivityValueNames[2].value);
    const std::string iso4 = std::to_string(SensitivityValueNames[4].value);
    const std::string ss3 = std::to_string(ShutterSpeedValueNames[3].value);
    const std::string ss5 = std::to_string(ShutterSpeedValueNames[5].value);
    struct Row {
        // One step of the table. The events and the refresh count are compared even when left at
        // their defaults, so a row that omits them demands that none occur; calls are checked just
        // for the names listed.
        const char* what;
        std::function<std::string()> act;
        std::string want;
        // Calls of the fake and camera events that the step made, and refreshes of itself.
        std::vector<std::pair<const char*, size_t>> calls = {};
        std::string cameraEvents = "";
        int refreshes = 0;
    };
    TestController& c = *ctrl;
    // The read's text, then whether the descriptor is held after it: the read is the argument,
    // so it runs first (the operands of one expression run in no fixed order).
    auto thenHas = [&](const std::string& read, const char* name) {
        return read + "|" + std::to_string(c.hasDescriptor(name));
    };
    // The order of the rows matters, because they share one controller and its caches. The fourth
    // row's refused write causes the first refresh, and the reads after it depend on the values
    // that refresh brought.
    const std::vector<Row> rows = {
        // Nothing reported yet: -1 and the empty text; no descriptor is made by a plain read.
        {"plain Get before a refresh", [&] { return std::to_string(c.GetSensitivity()); }, "-1"},
        {"plain String before a refresh", [&] { return c.GetSensitivityString(); }, ""},
        {"plain Names without descriptor", [&] { return thenHas(join(c.GetSensitivityNames()), "Sensitivity"); },
         "|0", {{"KLR_CapSensitivity", 0}}},
        {"plain Set without descriptor", [&] { c.SetSensitivity(SensitivityValueNames[4].value); return std::string(); },
         "", {{"KLR_SetSensitivity", 0}}, "", 1},
        // The refresh brought the values; the standard list copies what the camera object holds.
        {"plain Get after the refresh", [&] { return std::to_string(c.GetSensitivity()); }, iso2},
        {"plain String after the refresh", [&] { return c.GetSensitivityString(); }, SensitivityValueNames[2].key},
        {"re-reading String reloads an empty cache", [&] { c.forget(); return c.GetShutterSpeedString(); },
         ShutterSpeedValueNames[3].key},
        {"re-reading Get reloads an empty cache", [&] { c.forget(); return std::to_string(c.GetWBColorTemp()); },
         "5000"},
        {"plain String does not reload", [&] { c.forget(); return c.GetSensitivityString(); }, ""},
        {"plain Names do not fetch a missing descriptor",
         [&] {
             // Removes whatever earlier steps left, so the 0 shows that the plain read made no
             // descriptor. It also leaves ShutterSpeed without one, so the 1 in the next row can
             // come only from that row's own fetch.
             c.forgetDescriptors();
             return thenHas(join(c.GetSensitivityNames()), "Sensitivity");
         },
         "|0"},
        {"fetching Values fetch a missing descriptor",
         [&] { return thenHas(join(c.GetShutterSpeedValues()), "ShutterSpeed"); },
         ss3 + "," + ss5 + "|1"},
        {"fetching Names, descriptor kept", [&] { return join(c.GetShutterSpeedNames()); },
         std::string(ShutterSpeedValueNames[3].key) + "," + ShutterSpeedValueNames[5].key,
         {{"KLR_CapShutterSpeed", 0}}},
        // Guarded: a value not allowed writes nothing and refreshes; an allowed one is written
        // with 105 and 106 around it.
        {"guarded Set of a value not allowed", [&] { c.SetShutterSpeed(12345); return std::string(); }, "",
         {{"KLR_SetShutterSpeed", 0}}, "", 1},
        {"guarded Set of an allowed value", [&] { c.SetShutterSpeed(ShutterSpeedValueNames[5].value); return std::string(); },
         "", {{"KLR_SetShutterSpeed", 1}}, "105,106", 0},
        {"Set whose write fails refreshes",
         [&] {
             // Scripts a failing answer for the write. The call still reaches the fake and 105 and
             // 106 still surround it; the difference from a successful write is the one refresh
             // that follows.
             fake->Script("KLR_SetShutterSpeed", {{-1, 0x2002}});
             c.SetShutterSpeed(ShutterSpeedValueNames[3].value);
             return std::string();
         },
         "", {{"KLR_SetShutterSpeed", 1}}, "105,106", 1},
        // The helpers: positions in the allowed values, writes by position without events.
        {"index of the current value", [&] { return std::to_string(c.GetDevicePropIndex("Sensitivity")); }, "0"},
        {"index of a value not allowed",
         [&] {
             // Position 0 is also the answer for a value outside the allowed ones, so the index
             // alone cannot tell the two cases apart. Reading the value back as 1 proves that the
             // update took effect.
             c.UpdateDevicePropValue("Sensitivity", 1L, 0L);
             return std::to_string(c.GetDevicePropIndex("Sensitivity")) + "/" + std::to_string(c.GetSensitivity());
         },
         "0/1"},
        {"index after an update",
         [&] {
             c.UpdateDevicePropValue("Sensitivity", long(SensitivityValueNames[4].value), 0L);
             return std::to_string(c.GetDevicePropIndex("Sensitivity"));
         },
         "1"},
        {"update of a name not held", [&] {
             // An update changes a value already held and adds no new name, so the read still
             // gives -1.
             c.UpdateDevicePropValue("NotHeld", 5L, 0L);
             return std::to_string(c.GetDevicePropValue("NotHeld"));
         }, "-1"},
        {"range", [&] {
             // Starting from -5, which is no valid position, shows whether the call wrote the
             // outputs.
             long min = -5, max = -5;
             c.GetDevicePropRange("WBColorTemp", &min, &max);
             return std::to_string(min) + ".." + std::to_string(max);
         }, "0..2"},
        {"range without descriptor", [&] {
             long min = -5, max = -5;
             c.GetDevicePropRange("NoSuchName", &min, &max);
             // Null outputs must be accepted too when there is no descriptor.
             c.GetDevicePropRange("NoSuchName", nullptr, nullptr);
             return std::to_string(min) + ".." + std::to_string(max);
         }, "-5..-5"},
        {"by index past the end", [&] { return std::to_string(c.SetDevicePropByIndex("WBColorTemp", 3, 1000)); }, "-1",
         {{"KLR_SetWBColorTemp", 0}}},
        {"by index", [&] { return std::to_string(c.SetDevicePropByIndex("WBColorTemp", 1, 1000)); }, "0",
         {{"KLR_SetWBColorTemp", 1}}, ""},
        {"by name without events", [&] { return std::to_string(c.SetDeviceProp("Sensitivity", SensitivityValueNames[4].value, 1000)); },
         "0", {{"KLR_SetSensitivity", 1}}, ""},
    };
    // The baselines are taken before the step runs, so the row is judged by its differences and
    // not by totals.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        fake->ClearJournal();
        const int before = c.refreshes;
        const size_t viewBefore = viewCalls.size();
        EXPECT_EQ(r.act(), r.want);
        for (const auto& [call, n] : r.calls) EXPECT_EQ(count(call), n) << call;
        // Events may arrive after the call that raised them has returned. Without this wait they
        // could be missed here and counted against the next row.
        ASSERT_TRUE(fake->WaitDelivered(10000));
        EXPECT_EQ(events.take(), r.cameraEvents);
        EXPECT_EQ(c.refreshes - before, r.refreshes);
        // Each refresh ends with 101 to the view.
        EXPECT_EQ(viewCalls.size() - viewBefore, size_t(r.refreshes));
    }
    EXPECT_TRUE(c.IsCameraConnected());
}

// Without a camera object every operation answers as for a property never reported.
TEST(ControllerWithoutCamera, AnswersWithoutACamera) {
    // The test means nothing if a camera object is still alive, so it stops here in that case.
    ASSERT_EQ(CKVCamera::GetInstance(), nullptr);
    auto* c = new TestController();
    EXPECT_FALSE(c->IsCameraConnected());
    EXPECT_EQ(c->GetShutterSpeed(), -1);
    EXPECT_EQ(c->GetShutterSpeedString(), "");
    EXPECT_TRUE(c->GetShutterSpeedValues().empty());
    // With no camera there are no allowed values to check against, so the guarded write is refused
    // and ends in one refresh, as in the table.
    c->SetShutterSpeed(1);
    EXPECT_EQ(c->refreshes, 1);
    EXPECT_EQ(c->SetDeviceProp("Sensitivity", 1, 0), -1);
    EXPECT_EQ(c->SetDevicePropByIndex("Sensitivity", 0, 0), -1);
    // The refresh itself must also run through without a camera object.
    c->NotifyEvent(101, 0);
    c->Release();
}

// A controller's boundary logs what it caught, once, with the exception's text when it has one.
TEST_F(ControllerCaches, CaughtExceptionsAreLoggedOnce) {
    // Moves on by one character after each match, so a line logged twice gives 2 and fails the
    // test.
    const auto count = [](const std::string& text, const std::string& line) {
        size_t n = 0;
        for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
        return n;
    };
    try {
        throw std::runtime_error("the camera went away");
    } catch (...) {
        // The call receives just the place name, so it has to be made inside the handler, where
        // the current exception can still be reached.
        KVTLogCaught("TestController::NotifyEvent");
    }
    try {
        // An int carries no text, so the logged line must end right after the word "exception".
        // The newline in the expected text checks that.
        throw 7;
    } catch (...) {
        KVTLogCaught("TestController::SetProp");
    }
    const std::string text = log();
    EXPECT_EQ(count(text, "TestController::NotifyEvent exception: the camera went away\n"), 1u) << text;
    EXPECT_EQ(count(text, "TestController::SetProp exception\n"), 1u) << text;
}
