// The camera object over the whole road on loopback, nothing faked: the app tree's session
// bundle, the dispatcher, the model bundle and the PTP/IP library against the simulated ZRM9A.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <typeinfo>

#include "camera_over_sim.h"
#include "poll_names.h"
#include "kvcamera/KVCamera.h"
#include "kvmodel/KVCameraDependentModels.h"

namespace {

// What a listener saw: each event, and for 100 whether the ZRM9A's knowledge was there.
struct Seen {
    std::mutex m;
    std::vector<int64_t> events;
    std::vector<bool> modelAtOpen;
    CKVCamera* camera = nullptr;

    static int64_t call(uint64_t, int64_t event, void* context) {
        auto* s = static_cast<Seen*>(context);
        bool model = false;
        if (event == 100 && s->camera) {
            std::shared_ptr<CKVCameraDependent> m = s->camera->GetCameraDependent();
            if (m) {
                const CKVCameraDependent& made = *m;
                model = typeid(made) == typeid(CKVCameraDependentVela4);
            }
        }
        std::lock_guard<std::mutex> g(s->m);
        s->events.push_back(event);
        if (event == 100) s->modelAtOpen.push_back(model);
        return 0;
    }
    size_t count(int64_t event) {
        std::lock_guard<std::mutex> g(m);
        return static_cast<size_t>(std::count(events.begin(), events.end(), event));
    }
    std::vector<bool> opened() {
        std::lock_guard<std::mutex> g(m);
        return modelAtOpen;
    }
};

class CameraOverTheChain : public CameraOverSim {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(startCamera("127.0.30.1"));
        seen.camera = camera.get();
        camera->AddEventCallback(kEventsKey, Seen::call, &seen);
    }
    // Generous: a pass of the session thread may include a whole detection.
    bool waitFor(const std::function<bool()>& done) { return pumpUntil(done, 60000); }

    Seen seen;
};

// The session opens the simulated camera: 100 arrives with its knowledge in place, the device
// record is the simulator's, the model tests name it; a capture the simulator announces is
// read byte-identical with its names and date; a dropped connection gives 7 and its return
// one new 100.
TEST_F(CameraOverTheChain, OpensReadsACaptureAndComesBack) {
    ASSERT_TRUE(waitFor([&] { return seen.count(100) == 1; }));
    EXPECT_EQ(seen.opened(), std::vector<bool>{true});
    EXPECT_TRUE(camera->IsConnected());

    QSDK_DeviceInformation info{};
    ASSERT_EQ(camera->GetDeviceInfo(&info), 0);
    EXPECT_EQ(std::string(info.vendor), sim.dev.identity().manufacturer);
    EXPECT_STREQ(info.product, "ZRM9A");
    EXPECT_STREQ(info.standardVersion, "IP");
    EXPECT_TRUE(camera->IsZRM9A());
    EXPECT_TRUE(camera->IsNotPell1());
    for (auto test : {&CKVCamera::IsPell1, &CKVCamera::IsPell2, &CKVCamera::IsPell3, &CKVCamera::IsPell4,
                      &CKVCamera::IsQuill2, &CKVCamera::IsQuill3, &CKVCamera::IsDrum1, &CKVCamera::IsBrio5,
                      &CKVCamera::IsZRM5A, &CKVCamera::IsZRM5B, &CKVCamera::IsZRM9, &CKVCamera::IsZRM5AII})
        EXPECT_FALSE((camera.get()->*test)());
    EXPECT_FLOAT_EQ(camera->GetFirmwareVersion(), std::stof(sim.dev.identity().deviceVersion));

    // One frame, a RAW and a JPEG, as the camera announces a capture.
    for (const char* kind : {"raw", "jpeg"}) {
        const std::string name = std::string("KV000042.") + (kind[0] == 'r' ? "RKV" : "JPG");
        const std::string reply = sim.control->handle(std::string(R"({"op": "addObject", "kind": ")") + kind +
                                                      R"(", "name": ")" + name +
                                                      R"(", "frameNumber": 42, "date": "2026:03:04 05:06:07"})");
        ASSERT_NE(reply.find("\"ok\":true"), std::string::npos) << reply;
    }
    const std::vector<camsim::Object> served = sim.dev.objects();
    ASSERT_EQ(served.size(), 2u);
    // Asked every 100 ms, as the image-reading thread asks. Each check writes the camera's
    // error status (the bundle's calls but the image reads clear it first) and the camera lists each write in its
    // changed-property list, which keeps the last 200 entries: a 1 ms loop pushes the new
    // files' entries out of that list before the bundle's poll, 600 ms apart here, reads it, and
    // the poll never learns of them.
    int64_t waiting = -1;
    ASSERT_TRUE(pumpUntil(
        [&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            return (waiting = camera->CheckNewImage()) == 0;
        },
        600))
        << "last check " << waiting << ", " << sim.dev.objects().size() << " objects on the camera, "
        << sim.dev.pendingChanges().size() << " changes pending";
    struct Want {
        uint8_t raw;
        const char* name;
        const char* card;
    } wants[] = {{1, "00000042.RKV", "KV000042.RKV"}, {0, "00000042.JPG", "KV000042.JPG"}};
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(wants[i].name);
        CCameraData* data = new CCameraData;
        char name[261] = {}, card[261] = {}, folder[261] = {};
        ASSERT_EQ(camera->ReadImage(data, name, card, folder), 0);
        EXPECT_EQ(std::vector<uint8_t>(data->GetData(), data->GetData() + data->GetSize()), served[i].data);
        EXPECT_EQ(data->m_bRaw, wants[i].raw);
        EXPECT_EQ(data->m_strDate, "2026:03:04 05:06:07");
        EXPECT_STREQ(name, wants[i].name);
        EXPECT_STREQ(card, wants[i].card);
        EXPECT_STREQ(folder, sim.dev.behaviour().folder.c_str());
        EXPECT_EQ(camera->CheckNextImage(data->m_bRaw), i == 0 ? 0 : -1);
        data->Release();
    }

    sim.server->requestClose();
    ASSERT_TRUE(waitFor([&] { return seen.count(7) == 1; }));
    ASSERT_TRUE(waitFor([&] { return seen.count(100) == 2; }));
    EXPECT_EQ(seen.opened(), (std::vector<bool>{true, true}));
    pumpUntil([] { return false; }, 1500);
    EXPECT_EQ(seen.count(100), 2u);
    EXPECT_EQ(seen.count(7), 1u);
    EXPECT_TRUE(camera->IsZRM9A());
}

// "name=status" of every name whose status is not 0.
std::string failing(const KVCAMERA_CONDITION& c) {
    std::string s;
    for (const PolledName& n : polledNames())
        if (statusOf(c, n) != 0) s += std::string(n.name) + "=" + std::to_string(statusOf(c, n)) + " ";
    return s;
}

// The 77 names polled every 500 ms as the camera-event thread polls, inside its backup lock:
// the base condition is the simulator's, every name the model bundle serves reads with status
// 0, a change made through the simulator's control channel shows in the next complete poll,
// and a stopper during a poll gets the camera only after that poll gave up.
TEST_F(CameraOverTheChain, PollsTheCondition) {
    ASSERT_TRUE(waitFor([&] { return seen.count(100) == 1; }));
    DeviceKeyMap list;
    for (const PolledName& n : polledNames()) list.AddKey(n.name, false);
    camera->SetDeviceKeyMap(list);
    ASSERT_EQ(camera->GetDeviceKeyMap().size(), 77u);

    KVCAMERA_CONDITION c{};
    auto scheduledPoll = [&] {
        camera->EnterCriticalSectionForBackup(6);
        const int32_t r = camera->GetCameraCondition(c, false, true);
        camera->LeaveCriticalSectionForBackup(6);
        return r;
    };
    auto nextCompletePoll = [&] {
        for (int i = 0; i < 20; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            if (scheduledPoll() == 0) return true;
        }
        return false;
    };
    ASSERT_TRUE(nextCompletePoll());
    EXPECT_NE(std::string(c.szCameraName).find("ZRM9A"), std::string::npos) << c.szCameraName;
    EXPECT_EQ(c.lApertureStatus, 0);
    EXPECT_EQ(c.lShutterSpeedStatus, 0);
    EXPECT_EQ(c.lSensitivityStatus, 0);
    // Not served here: "WBColorTemp" is given only in the colour-temperature white balance,
    // while the simulator starts in AUTO.
    const char* const kServed[] = {"ReleaseStatus", "Mode", "ImageQuality", "FocusMode", "Battery", "BatteryGrip", "FunctionCategoryLock1",
                                   "FunctionCategoryLock2", "FunctionLock", "MediaCapacity", "MediaStatus",
                                   "FrameGuideGridInfo", "FrameGuideMode", "DriveMode", "Tessiva", "Copyright",
                                   "UserComment", "WBTune", "FocusLimiter", "DynamicRange", "FocusArea",
                                   "AFMode"};
    for (const char* name : kServed) {
        auto n = std::find_if(polledNames().begin(), polledNames().end(),
                              [&](const PolledName& p) { return std::string(p.name) == name; });
        ASSERT_NE(n, polledNames().end());
        EXPECT_EQ(statusOf(c, *n), 0) << name << "; not 0: " << failing(c);
    }
    // The still/movie mode is the camera's own value.
    ASSERT_TRUE(sim.dev.property(0xD206));
    EXPECT_EQ(c.lMode, sim.dev.property(0xD206)->curInt);
    // The ZRM9A has the exclusive switch with monochrome support: no call, -1.
    EXPECT_EQ(c.lBlackImageTone, -1);
    EXPECT_EQ(c.lBlackImageToneStatus, -1);

    // A value changed through the control channel: the image quality.
    const int64_t quality = c.lImageQuality == 2 ? 3 : 2;
    const std::string reply = sim.control->handle(R"({"op": "set", "code": "0xD018", "value": )" +
                                                  std::to_string(quality) + "}");
    ASSERT_NE(reply.find("\"ok\":true"), std::string::npos) << reply;
    // The model bundle learns of it from the camera's change list on its own poll; the first
    // complete poll after that carries it.
    bool shown = false;
    for (int i = 0; i < 20 && !shown; ++i) {
        ASSERT_TRUE(nextCompletePoll());
        shown = c.lImageQuality == quality;
    }
    EXPECT_TRUE(shown) << c.lImageQuality;
    EXPECT_EQ(c.lImageQualityStatus, 0);
    KVCAMERA_CONDITION snapshot{};
    ASSERT_EQ(camera->GetCameraCondition(snapshot, true, false), 0);
    EXPECT_EQ(std::memcmp(&snapshot, &c, sizeof c), 0);

    // The hand-over during a poll: a stopper raises the flag while a poll runs.
    std::atomic<bool> polling{false};
    std::atomic<int32_t> result{99};
    std::thread poller([&] {
        KVCAMERA_CONDITION mine{};
        camera->EnterCriticalSectionForBackup(6);
        polling = true;
        result = camera->GetCameraCondition(mine, false, false);
        camera->LeaveCriticalSectionForBackup(6);
    });
    while (!polling) std::this_thread::yield();
    camera->EnterCriticalSectionForPolling();
    poller.join();
    EXPECT_TRUE(result == -2 || result == 0) << result;
    EXPECT_TRUE(camera->IsPollingLocked());
    camera->LeaveCriticalSectionForPolling();
    ASSERT_EQ(camera->GetCameraCondition(snapshot, true, false), 0);
    if (result == -2) EXPECT_EQ(std::memcmp(&snapshot, &c, sizeof c), 0);
}

// The descriptor's values, or {-999} for none.
std::vector<int64_t> valuesOf(const DeviceMap<DeviceCapInfo*>& map, const char* name) {
    auto it = map.find(name);
    return it == map.end() || !it->second ? std::vector<int64_t>{-999} : it->second->m_ValueList;
}

// The simulator's enumeration of a property.
std::vector<int64_t> enumOf(const camsim::Device& dev, uint16_t code) {
    auto p = dev.property(code);
    return p ? p->values : std::vector<int64_t>{};
}

// Reads by name and allowed values over the whole road: the default list with the simulator's
// values, status 0 and their text keys, before and after a change through the control channel;
// descriptors from the camera's calls in their order and from the ZRM9A's tables; the cache
// rebuild; the focus-position descriptor, for which the camera goes to manual focus and back.
TEST_F(CameraOverTheChain, ReadsByNameAndDescriptors) {
    ASSERT_TRUE(waitFor([&] { return seen.count(100) == 1; }));
    DeviceKeyMap list;
    for (const PolledName& n : polledNames()) list.AddKey(n.name, false);
    list.AddKey("CapRelease", false);
    camera->SetDeviceKeyMap(list);
    ASSERT_FALSE(camera->IsSupportCameraCapList());  // the ZRM9A's allowed values come from its tables

    DevicePropMap map;
    auto readAll = [&] {
        for (int i = 0; i < 20; ++i) {
            map.clear();
            camera->GetDeviceProp(map, false);
            if (map.size() == 77 && map["ImageQuality"].m_Status == 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        return false;
    };
    ASSERT_TRUE(readAll());
    struct Shown {
        const char* name;
        uint16_t code;
        const ValueNameItem* table;
    };
    const Shown kShown[] = {
        {"ImageQuality", 0xD018, ImageQualityValueNames}, {"FocusMode", 0x500A, FocusModeValueNamesA},
        {"MeteringMode", 0x500B, MeteringModeValueNamesB}, {"Sensitivity", 0x500F, SensitivityValueNames},
        {"WBMode", 0x5005, WBModeValueNames},              {"DynamicRange", 0xD007, DynamicRangeValueNames},
        {"AFMode", 0x501C, AFModeValueNamesA},
    };
    auto check = [&] {
        for (const Shown& s : kShown) {
            SCOPED_TRACE(s.name);
            const DevicePropValue& v = map[s.name];
            EXPECT_EQ(v.m_Status, 0);
            ASSERT_EQ(v.GetType(), DEVICEPROP_TYPE_LONG);
            EXPECT_EQ(v.GetLong(), sim.dev.property(s.code)->curInt);
            EXPECT_EQ(v.m_DisplayName, GetDisplayName(s.table, v.GetLong()));
            EXPECT_FALSE(v.m_DisplayName.empty());
        }
        EXPECT_EQ(map["Aperture"].GetLong(), sim.dev.property(0x5007)->curInt);
        std::string aperture;
        MakeApertureText(map["Aperture"].GetLong(), aperture);
        EXPECT_EQ(map["Aperture"].m_DisplayName, aperture);
    };
    check();
    for (const auto& [code, value] : {std::pair<const char*, int>{"0xD018", 3}, {"0x500F", 400}, {"0x500B", 4}}) {
        const std::string reply = sim.control->handle(std::string(R"({"op": "set", "code": ")") + code +
                                                      R"(", "value": )" + std::to_string(value) + "}");
        ASSERT_NE(reply.find("\"ok\":true"), std::string::npos) << reply;
    }
    bool changed = false;
    for (int i = 0; i < 40 && !changed; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        ASSERT_TRUE(readAll());
        changed = map["ImageQuality"].GetLong() == 3 && map["Sensitivity"].GetLong() == 400 &&
                  map["MeteringMode"].GetLong() == 4;
    }
    EXPECT_TRUE(changed);
    check();
    EXPECT_EQ(map["Sensitivity"].m_DisplayName, "KVCamera_ISO_Sensitivity_400");

    // Descriptors from the camera's calls: source order for the shutter speeds and the
    // exposure bias, the tables' order for the sensitivities, white balances and metering.
    DeviceMap<DeviceCapInfo*> descs;
    int64_t err = 0;
    for (const char* n : {"ShutterSpeed", "Sensitivity", "WBMode", "ExposureBias", "MeteringMode", "Tessiva",
                          "ImageSize", "Aperture", "DynamicRange"})
        camera->GetDevicePropDesc(n, descs, &err, 0);
    // The camera lists bulb by its own code (0xFFF0); the application's list names it -1.
    std::vector<int64_t> listed = enumOf(sim.dev, 0x500D);
    std::replace(listed.begin(), listed.end(), int64_t(0xFFF0), int64_t(-1));
    EXPECT_EQ(valuesOf(descs, "ShutterSpeed"), listed);
    EXPECT_EQ(valuesOf(descs, "Sensitivity"), (std::vector<int64_t>{12800, 6400, 3200, 1600, 800, 400, 200, 100}));
    EXPECT_EQ(valuesOf(descs, "WBMode"), (std::vector<int64_t>{2, 32776, 32777, 32778, 32779, 32780, 32775, 4, 32774,
                                                               32769, 32770, 32771, 6, 32772, 32773}));
    EXPECT_EQ(descs.find("WBMode")->second->m_NameList[0], "KVCamera_WBMode_AUTO");
    // The model bundle gives the exposure bias in steps of a third.
    EXPECT_EQ(valuesOf(descs, "ExposureBias"),
              (std::vector<int64_t>{-9, -8, -7, -6, -5, -4, -3, -2, -1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(valuesOf(descs, "MeteringMode"), (std::vector<int64_t>{1, 3, 4}));
    EXPECT_EQ(valuesOf(descs, "DynamicRange"), enumOf(sim.dev, 0xD007));
    // Every F-number the camera allows, the one set among them.
    const std::vector<int64_t> apertures = valuesOf(descs, "Aperture");
    EXPECT_EQ(apertures, enumOf(sim.dev, 0x5007));
    EXPECT_NE(std::find(apertures.begin(), apertures.end(), sim.dev.property(0x5007)->curInt), apertures.end());
    EXPECT_EQ(descs.find("Aperture")->second->m_NameList.front(), "2.8");
    EXPECT_EQ(descs.find("Aperture")->second->m_NameList.back(), "22");
    // From the ZRM9A's own tables.
    CKVCameraDependentVela4 zrm9a;
    auto table = [&](const char* key) {
        int64_t count = 0;
        zrm9a.GetValueList(key, nullptr, &count, nullptr);
        std::vector<int64_t> v(static_cast<size_t>(count));
        zrm9a.GetValueList(key, nullptr, &count, v.data());
        return v;
    };
    EXPECT_EQ(valuesOf(descs, "Tessiva"), table("Tessiva"));
    EXPECT_EQ(valuesOf(descs, "ImageSize"), table(camera->IsCropModeOn() ? "ImageSizeCropOn" : "ImageSize"));

    // The whole cache, with the focus position while the release status is not busy.
    camera->UpdateDevicePropDescCache();
    DeviceMap<DeviceCapInfo*> copies;
    camera->GetDevicePropDescList(copies, true);
    EXPECT_EQ(copies.size(), 32u);
    for (const char* n : {"ShutterSpeed", "Sensitivity", "WBMode", "ExposureBias", "MeteringMode", "Tessiva", "AEMode",
                          "CapRelease", "FocusMode"})
        EXPECT_NE(copies.find(n)->second, nullptr) << n;
    EXPECT_EQ(valuesOf(copies, "Sensitivity"), valuesOf(descs, "Sensitivity"));

    // The focus position: the camera in AF-S goes to manual focus for the read and back.
    ASSERT_EQ(sim.dev.property(0x500A)->curInt, 32769);
    sim.dev.clearRecording();
    std::unique_ptr<DeviceCapInfo> focus(camera->CreateDevicePropDesc("FocusPos", &err, 0));
    ASSERT_NE(focus, nullptr);
    EXPECT_EQ(focus->m_Kind, 2);
    EXPECT_EQ(focus->m_Range[0], 64);
    EXPECT_EQ(focus->m_Range[1], 65536);
    std::vector<int64_t> focusWrites;
    bool setFocus = false;
    for (const auto& e : sim.dev.recording()) {
        if (!e.fromComputer || e.channel != "ptpip") continue;
        camsim::Container c;
        if (camsim::decodeContainer(e.bytes.data(), e.bytes.size(), c) != camsim::DecodeError::None) continue;
        if (c.type == camsim::kCommand) setFocus = c.code == 0x1016 && !c.params.empty() && c.params[0] == 0x500A;
        else if (c.type == camsim::kData && setFocus && c.data.size() >= 2)
            focusWrites.push_back(c.data[0] | (c.data[1] << 8));
    }
    EXPECT_EQ(focusWrites, (std::vector<int64_t>{1, 32769}));
    EXPECT_EQ(sim.dev.property(0x500A)->curInt, 32769);
}

// Writes over the whole road: values reach the simulator and the next poll; a write refused
// busy three times still ends with status 0, another refusal at once; priority 2 and back each
// change the simulator's mode with one 119; the settings block goes back byte-identical.
TEST_F(CameraOverTheChain, WritesPriorityAndTheSettingsBlock) {
    ASSERT_TRUE(waitFor([&] { return seen.count(100) == 1; }));
    DeviceKeyMap list;
    for (const PolledName& n : polledNames()) list.AddKey(n.name, false);
    camera->SetDeviceKeyMap(list);

    DevicePropMap write;
    write["0001:Sensitivity"].SetLong(400);
    write["0002:ImageQuality"].SetLong(3);
    write["0003:FocusMode"].SetLong(1);
    camera->SetDeviceProp(write, true, 5000);
    for (const auto& [k, v] : write) EXPECT_EQ(v.m_Status, 0) << k;
    EXPECT_EQ(sim.dev.property(0x500F)->curInt, 400);
    EXPECT_EQ(sim.dev.property(0xD018)->curInt, 3);
    EXPECT_EQ(sim.dev.property(0x500A)->curInt, 1);
    DevicePropMap read;
    for (const char* n : {"Sensitivity", "ImageQuality", "FocusMode"}) read[n].SetEmpty();
    camera->GetDeviceProp(read, false);
    EXPECT_EQ(read["Sensitivity"].GetLong(), 400);
    EXPECT_EQ(read["ImageQuality"].GetLong(), 3);
    EXPECT_EQ(read["FocusMode"].GetLong(), 1);
    EXPECT_EQ(read["FocusMode"].m_Status, 0);

    // Device Busy three times: retried to status 0. Another refusal: one try.
    auto fault = [&](int response, int count) {
        const std::string reply = sim.control->handle(R"({"op": "fault", "kind": "refuse", "opcode": "0x1016", "response": )" +
                                                      std::to_string(response) + R"(, "count": )" + std::to_string(count) + "}");
        ASSERT_NE(reply.find("\"ok\":true"), std::string::npos) << reply;
    };
    fault(0x2019, 3);
    DevicePropMap busy;
    busy["Sensitivity"].SetLong(800);
    camera->SetDeviceProp(busy, false, 5000);
    EXPECT_EQ(busy["Sensitivity"].m_Status, 0);
    EXPECT_EQ(sim.dev.property(0x500F)->curInt, 800);
    // Every property write refused with another answer: the camera object sends it once.
    fault(0x2002, -1);
    sim.dev.clearRecording();
    DevicePropMap refused;
    refused["Sensitivity"].SetLong(200);
    camera->SetDeviceProp(refused, false, 5000);
    EXPECT_NE(refused["Sensitivity"].m_Status, 0);
    EXPECT_EQ(sim.dev.property(0x500F)->curInt, 800);
    size_t sets = 0;
    for (const auto& e : sim.dev.recording()) {
        camsim::Container c;
        if (e.fromComputer && e.channel == "ptpip" &&
            camsim::decodeContainer(e.bytes.data(), e.bytes.size(), c) == camsim::DecodeError::None &&
            c.type == camsim::kCommand && c.code == 0x1016 && !c.params.empty() && c.params[0] == 0x500F)
            ++sets;
    }
    EXPECT_EQ(sets, 1u);
    sim.control->handle(R"({"op": "clearFaults"})");

    // Priority to the computer and back: one 119 each.
    const size_t before = seen.count(119);
    ASSERT_EQ(camera->SetAppCameraPriorityMode(2, 0, 0), 0);
    EXPECT_EQ(seen.count(119), before + 1);
    EXPECT_EQ(sim.dev.property(0xD207)->curInt, 2);
    ASSERT_EQ(camera->SetAppCameraPriorityMode(1, 0, 0), 0);
    EXPECT_EQ(seen.count(119), before + 2);
    EXPECT_EQ(sim.dev.property(0xD207)->curInt, 1);

    // The settings block: read, checked, written back unchanged.
    std::vector<uint8_t> block(600);
    for (size_t i = 0; i < block.size(); ++i) block[i] = uint8_t(i * 7);
    std::memcpy(block.data() + 16, "0100", 4);
    std::memcpy(block.data() + 20, "ZRM9A", 6);
    sim.dev.setBackup(block);
    camera->EnterCriticalSectionForBackup(7);
    long size = 0;
    ASSERT_EQ(camera->GetBackupSettings(nullptr, &size, 5000), 0);
    ASSERT_EQ(size, long(block.size()));
    std::vector<uint8_t> got(static_cast<size_t>(size));
    ASSERT_EQ(camera->GetBackupSettings(got.data(), &size, 5000), 0);
    EXPECT_EQ(got, block);
    EXPECT_EQ(CKVCamera::CheckBackupSettingsFile(got.data(), size), 0);
    sim.dev.setBackup({});
    EXPECT_EQ(camera->SetBackupSettings(got.data(), size, 5000), 0);
    camera->LeaveCriticalSectionForBackup(7);
    EXPECT_EQ(sim.dev.backup(), block);
}

}  // namespace
