#pragma once
// Controllers over the fake session bundle on the stepping clock: the recording live view, the
// camera object's events as they come, one-shot polls into the snapshot, the fake's journal as
// one text, and a controller held for one case.
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "camera_on_step_clock.h"
#include "held.h"
#include "kvcamera/KVCameraPoll.h"
#include "recording_liveview.h"

// Codes as they come (camera events or view calls), taken as one text "a,b,c".
struct SeenCodes {
    void add(int64_t c) {
        std::lock_guard<std::mutex> g(m);
        codes.push_back(c);
    }
    // Everything since the last take.
    std::string take() { return takeIf([](int64_t) { return true; }); }
    // Only these codes; the others are dropped as well.
    std::string take(const std::set<int64_t>& only) {
        return takeIf([&](int64_t c) { return only.count(c) != 0; });
    }
    static int64_t event(uint64_t, int64_t code, void* ctx) {
        static_cast<SeenCodes*>(ctx)->add(code);
        return 0;
    }
    static int64_t view(uint64_t code, void* ctx, uint64_t, uint64_t) {
        static_cast<SeenCodes*>(ctx)->add(static_cast<int64_t>(code));
        return 0;
    }

private:
    template <class Keep>
    std::string takeIf(Keep keep) {
        std::lock_guard<std::mutex> g(m);
        std::string s;
        for (int64_t c : codes)
            if (keep(c)) s += (s.empty() ? "" : ",") + std::to_string(c);
        codes.clear();
        return s;
    }
    std::mutex m;
    std::vector<int64_t> codes;
};

class ControllerOverFake : public CameraOnStepClock {
protected:
    // The camera object's events reach `events` under this key.
    static constexpr uint64_t kEventsKey = 1;

    // The camera object's events are seen from here on.
    void watchEvents() { camera->AddEventCallback(kEventsKey, SeenCodes::event, &events); }
    // A session on this model, its events seen from the start.
    void openWatched(const kvmodel::ModelClass& model, const char* product = "ZRM9A") {
        openModel(model, product);
        watchEvents();
    }
    void TearDown() override {
        if (camera) camera->RemoveEventCallback(kEventsKey);
        CameraOnStepClock::TearDown();
    }

    // One poll of the camera condition into the snapshot.
    void snapshot() {
        KVCAMERA_CONDITION c;
        ASSERT_EQ(camera->GetCameraCondition(c, false, false), 0);
    }
    // The snapshot of these names.
    void pollKeys(const DeviceKeyMap& keys) {
        camera->SetDeviceKeyMap(keys);
        snapshot();
    }
    void poll(const std::vector<std::string>& names) {
        DeviceKeyMap l;
        l.AddKeys(names, false);
        pollKeys(l);
    }

    // The fake's calls of these names with their first argument (the code and the first input
    // for the generic property calls), in order, a call retried in a row shown once;
    // "KLR_SetProp:<code>" asks for the generic calls of one code only.
    std::string journal(const std::set<std::string>& names) {
        std::string s, last;
        for (const fakekorvlr::Call& c : fake->Journal()) {
            const bool generic = c.name == "KLR_SetProp" || c.name == "KLR_GetProp";
            const bool oneCode =
                generic && !c.args.empty() && names.count(c.name + ":" + std::to_string(c.args[0])) != 0;
            if (!names.count(c.name) && !oneCode) continue;
            // Addresses are left out.
            std::string arg = c.args.empty() || c.args[0] > 0xFFFFFF ? "" : std::to_string(c.args[0]);
            if (generic && c.args.size() >= 3) arg += ":" + std::to_string(c.args[2]);
            std::string entry = c.name + "(" + arg + ")";
            if (entry == last) continue;
            s += (s.empty() ? "" : ",") + entry;
            last = entry;
        }
        return s;
    }

    RecordingLiveview lv;
    SeenCodes events;
};
