// Camera events: the fan-out to listeners, 105 and 106 through NotifyEvent, the session
// opening of event 100 and the close of event 7, over the fake session bundle.
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include "camera_over_fake.h"

namespace {

using CameraEvents = CameraOverFake;
using kvmodel::Fallback;
using kvmodel::ModelClass;

// What the listeners of one test heard, in order.
class Heard {
public:
    void add(const std::string& s) {
        std::lock_guard<std::mutex> g(m_);
        log_.push_back(s);
    }
    std::vector<std::string> take() {
        std::lock_guard<std::mutex> g(m_);
        return std::exchange(log_, {});
    }

private:
    std::mutex m_;
    std::vector<std::string> log_;
};

// A listener that logs "name:event" and then runs its action; its address is its key.
struct Listener {
    std::string name;
    Heard* heard = nullptr;
    std::function<int64_t(int64_t)> action = {};

    uint64_t key() const { return reinterpret_cast<uintptr_t>(this); }
    static int64_t call(uint64_t, int64_t event, void* context) {
        auto* l = static_cast<Listener*>(context);
        l->heard->add(l->name + ":" + std::to_string(event));
        return l->action ? l->action(event) : 0;
    }
    // The same listener under a second callback.
    static int64_t callOther(uint64_t, int64_t event, void* context) {
        auto* l = static_cast<Listener*>(context);
        l->heard->add(l->name + "/other:" + std::to_string(event));
        return 0;
    }
};

// The fan-out rules: one case each, listeners A, B and C registered in that order unless the
// case says otherwise.
TEST_F(CameraEvents, FanOut) {
    start();
    Heard heard;
    Listener a{"A", &heard}, b{"B", &heard}, c{"C", &heard};
    CKVCamera& cam = *camera;
    auto add = [&](Listener& l) { cam.AddEventCallback(l.key(), Listener::call, &l); };

    struct Case {
        const char* name;
        std::function<void()> setup;  // registers the listeners
        int64_t event;
        std::vector<std::string> heard;
        int64_t result;
    } cases[] = {
        {"no listener calls nothing", [] {}, 101, {}, 0},
        {"a second listener of one key replaces the first in its place",
         [&] {
             add(a);
             add(b);
             cam.AddEventCallback(a.key(), Listener::callOther, &a);
         },
         101, {"A/other:101", "B:101"}, 0},
        {"a listener that removes itself, the others still called",
         [&] {
             a.action = [&](int64_t) { cam.RemoveEventCallback(a.key()); return 0; };
             add(a);
             add(b);
         },
         101, {"A:101", "B:101"}, 0},
        {"an event raised inside a listener runs through first",
         [&] {
             a.action = [&](int64_t e) { return e == 101 ? cam.NotifyEvent(102) : 0; };
             add(a);
             add(b);
         },
         101, {"A:101", "A:102", "B:102", "B:101"}, 0},
        {"the last listener's answer is the result",
         [&] {
             b.action = [](int64_t) { return 1; };
             add(a);
             add(b);
         },
         110, {"A:110", "B:110"}, 1},
        {"an earlier answer does not count",
         [&] {
             a.action = [](int64_t) { return 1; };
             add(a);
             add(b);
         },
         110, {"A:110", "B:110"}, 0},
        {"a listener added during the fan-out is called in it",
         [&] {
             a.action = [&](int64_t) { add(c); return 0; };
             add(a);
             add(b);
         },
         101, {"A:101", "B:101", "C:101"}, 0},
        {"a listener removed before its turn is not called",
         [&] {
             a.action = [&](int64_t) { cam.RemoveEventCallback(b.key()); return 0; };
             add(a);
             add(b);
             add(c);
         },
         101, {"A:101", "C:101"}, 0},
        {"a callback replaced during the fan-out is called again",
         [&] {
             b.action = [&](int64_t) { cam.AddEventCallback(b.key(), Listener::callOther, &b); return 0; };
             add(a);
             add(b);
             add(c);
         },
         101, {"A:101", "B:101", "B/other:101", "C:101"}, 0},
    };
    for (Case& t : cases) {
        SCOPED_TRACE(t.name);
        for (Listener* l : {&a, &b, &c}) {
            cam.RemoveEventCallback(l->key());
            l->action = nullptr;
        }
        t.setup();
        EXPECT_EQ(cam.NotifyEvent(t.event), t.result);
        EXPECT_EQ(heard.take(), t.heard);
    }
    // The listener that removed itself is gone for good; the others stay.
    for (Listener* l : {&a, &b, &c}) {
        cam.RemoveEventCallback(l->key());
        l->action = nullptr;
    }
    a.action = [&](int64_t) { cam.RemoveEventCallback(a.key()); return 0; };
    add(a);
    add(b);
    cam.NotifyEvent(101);
    heard.take();
    cam.NotifyEvent(101);
    EXPECT_EQ(heard.take(), std::vector<std::string>{"B:101"});
    cam.RemoveEventCallback(b.key());
    cam.RemoveEventCallback(0x1234);  // an unknown key changes nothing
}

// 105 and 106 through NotifyEvent tell the session whether shooting is allowed before the
// listeners hear them, with the session's camera handle; other codes leave it alone.
TEST_F(CameraEvents, OperationStartAndEndTellTheSession) {
    start();
    struct Seen {
        fakekorvlr::Control* fake;
        std::atomic<uint64_t> handle{0};
    } seen{fake};
    camera->AddEventCallback(
        1,
        [](uint64_t h, int64_t event, void* context) -> int64_t {
            auto* s = static_cast<Seen*>(context);
            s->handle = h;
            s->fake->Note("listener " + std::to_string(event));
            return 0;
        },
        &seen);
    struct Case {
        int64_t event;
        std::vector<std::string> journal;
        int64_t canShoot;  // -1: not told
    } cases[] = {
        {105, {"IKorvLR::SetCanShoot", "IKorvLR::GetCameraHandle", "note listener 105"}, 0},
        {106, {"IKorvLR::SetCanShoot", "IKorvLR::GetCameraHandle", "note listener 106"}, 1},
        {101, {"IKorvLR::GetCameraHandle", "note listener 101"}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        fake->ClearJournal();
        camera->NotifyEvent(c.event);
        EXPECT_EQ(calls(), c.journal);
        std::vector<fakekorvlr::Call> told = callsOf("IKorvLR::SetCanShoot");
        if (c.canShoot >= 0) {
            ASSERT_EQ(told.size(), 1u);
            EXPECT_EQ(told[0].args[0], c.canShoot);
        }
        EXPECT_EQ(seen.handle.load(), reinterpret_cast<uintptr_t>(fakekorvlr::kCameraHandle));
    }
    camera->RemoveEventCallback(1);
}

// Threads raise events while others register and remove listeners: a listener that stays
// hears every event exactly once, and nothing races (ThreadSanitizer).
TEST_F(CameraEvents, EventsWhileListenersComeAndGo) {
    start();
    std::atomic<int> heard{0};
    camera->AddEventCallback(
        1, [](uint64_t, int64_t, void* n) -> int64_t { return ++*static_cast<std::atomic<int>*>(n); }, &heard);
    constexpr int kRaisers = 3, kEach = 300;
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&, t] {
            std::atomic<int> mine{0};
            for (int i = 0; !stop; ++i) {
                const uint64_t key = 100 + t * 10 + i % 5;
                camera->AddEventCallback(
                    key, [](uint64_t, int64_t, void* n) -> int64_t { return ++*static_cast<std::atomic<int>*>(n); },
                    &mine);
                if (i % 2) camera->RemoveEventCallback(key);
            }
            for (int k = 0; k < 5; ++k) camera->RemoveEventCallback(100 + t * 10 + k);
        });
    }
    std::vector<std::thread> raisers;
    for (int t = 0; t < kRaisers; ++t)
        raisers.emplace_back([&] {
            for (int i = 0; i < kEach; ++i) camera->NotifyEvent(101);
        });
    for (std::thread& r : raisers) r.join();
    stop = true;
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(heard.load(), kRaisers * kEach);
    camera->RemoveEventCallback(1);
}

// A listener removed while another thread is inside it: the removal returns only once that
// call has ended, and no later event reaches it. Removed from inside its own call, it does not
// wait for itself.
TEST_F(CameraEvents, ARemovalWaitsOutTheCallInProgress) {
    start();
    struct Slow {
        std::promise<void> inside, resume;
        std::shared_future<void> resumed = resume.get_future().share();
        std::atomic<int> calls{0};
        std::atomic<bool> ended{false};
    } slow;
    const uint64_t key = 7;
    camera->AddEventCallback(
        key,
        [](uint64_t, int64_t, void* ctx) -> int64_t {
            auto* s = static_cast<Slow*>(ctx);
            if (s->calls.fetch_add(1) == 0) {
                s->inside.set_value();
                s->resumed.wait();
            }
            s->ended = true;
            return 0;
        },
        &slow);
    std::thread raiser([&] { camera->NotifyEvent(101); });
    slow.inside.get_future().wait();
    std::atomic<bool> removed{false};
    bool endedFirst = false;
    std::thread remover([&] {
        camera->RemoveEventCallback(key);
        endedFirst = slow.ended.load();
        removed = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(removed.load()) << "the removal waits for the call in progress";
    slow.resume.set_value();
    remover.join();
    raiser.join();
    EXPECT_TRUE(endedFirst);
    camera->NotifyEvent(101);
    EXPECT_EQ(slow.calls.load(), 1) << "a later event reaches nothing";
}

const ModelClass kPriorityListCapList = {
    .className = "PriorityListCapList",
    .wholeWord = MODELCAP_PRIORITY_MODE | MODELCAP_DEVICE_INFO_EX | MODELCAP_CAMERA_CAP_LIST,
};
const ModelClass kPriorityOnly = {
    .className = "PriorityOnly",
    .wholeWord = MODELCAP_PRIORITY_MODE,
};

// What the session opening asks of the session, by model and camera state, with the listeners'
// notes in between: 119 from the priority switch comes before 100 itself, after the rebuild of
// the capability cache (live view and zoom looked at; no name is listed to build).
TEST_F(CameraEvents, SessionOpening) {
    static const char* const kRebuild[] = {"IKorvLR::IsAppStartLiveView", "GetDeviceInfo", "KLR_GetProp",
                                           "IKorvLR::IsAppStartLiveView"};
    struct Case {
        const char* name;
        const ModelClass* model;  // null: the factory's class for the product
        const char* product;
        long releaseStatus;
        bool releaseStatusFails;
        long priority;
        bool listReadable;
        std::vector<std::string> journal;
    } cases[] = {
        {"an unknown model: the common tables, with priority support",
         nullptr, "Unknown 7", 0, false, 1, true,
         {"GetDeviceInfo", "KLR_GetFirmwareVersion", "IKorvLR::SetCommonModel", "KLR_GetReleaseStatus",
          "IKorvLR::GetAppCameraPriorityMode", "IKorvLR::SetMFAssistSupport", "note listener 100"}},
        {"Pell-1: no capability to act on", nullptr, "Pell-1", 0x8200, false, 2, true,
         {"GetDeviceInfo", "KLR_GetFirmwareVersion", "IKorvLR::SetMFAssistSupport", "note listener 100"}},
        {"half press pending, camera priority", &kPriorityListCapList, "ZRM9A", 0x200, false, 1, true,
         {"GetDeviceInfo", "KLR_GetFirmwareVersion", "KLR_GetDeviceInfoEx", "KLR_GetDeviceInfoEx", "KLR_CapReleaseEx",
          "KLR_GetReleaseStatus", "IKorvLR::AppRelease", "IKorvLR::GetAppCameraPriorityMode",
          "IKorvLR::SetMFAssistSupport", "note listener 100"}},
        {"cancellable release, computer priority, list unreadable", &kPriorityListCapList, "ZRM9A", 0x8000, false, 2,
         false,
         {"GetDeviceInfo", "KLR_GetFirmwareVersion", "KLR_GetDeviceInfoEx", "KLR_GetReleaseStatus",
          "IKorvLR::AppRelease", "IKorvLR::AppRelease", "IKorvLR::GetAppCameraPriorityMode",
          "IKorvLR::SetAppStopLiveView", "IKorvLR::SetAppCameraPriorityMode", kRebuild[0], kRebuild[1], kRebuild[2],
          kRebuild[3], "IKorvLR::GetCameraHandle",
          "note listener 119", "IKorvLR::SetMFAssistSupport", "note listener 100"}},
        {"both release bits", &kPriorityOnly, "ZRM9A", 0x8200, false, 1, true,
         {"GetDeviceInfo", "KLR_GetFirmwareVersion", "KLR_GetReleaseStatus", "IKorvLR::AppRelease",
          "IKorvLR::AppRelease", "IKorvLR::AppRelease", "IKorvLR::GetAppCameraPriorityMode",
          "IKorvLR::SetMFAssistSupport", "note listener 100"}},
        {"a failed release-status read still sets the priority", &kPriorityOnly, "ZRM9A", 0x8200, true, 2, true,
         {"GetDeviceInfo", "KLR_GetFirmwareVersion", "KLR_GetReleaseStatus", "IKorvLR::GetAppCameraPriorityMode",
          "IKorvLR::SetAppStopLiveView", "IKorvLR::SetAppCameraPriorityMode", kRebuild[0], kRebuild[1], kRebuild[2],
          kRebuild[3], "IKorvLR::GetCameraHandle",
          "note listener 119", "IKorvLR::SetMFAssistSupport", "note listener 100"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake->Reset();
        if (c.model) useModel(*c.model);
        else CKVCamera::SetCameraDependentFactory(nullptr);
        start();
        camera->AddEventCallback(
            1,
            [](uint64_t, int64_t event, void* f) -> int64_t {
                static_cast<fakekorvlr::Control*>(f)->Note("listener " + std::to_string(event));
                return 0;
            },
            fake);
        fake->SetValues("KLR_GetReleaseStatus", {c.releaseStatus});
        if (c.releaseStatusFails) fake->Script("KLR_GetReleaseStatus", {{-1, 0x2001}});
        fake->SetValues("IKorvLR::GetAppCameraPriorityMode", {c.priority});
        fake->SetList("KLR_CapReleaseEx", {3, 16});  // the bundle has the extended release
        if (c.listReadable) fake->SetList("KLR_GetDeviceInfoEx", {0x1116, 0x2261});
        else fake->Script("KLR_GetDeviceInfoEx", {{-1, 0x2001}});
        camera->SetLiveViewZoomDisabled(1);
        fake->ClearJournal();
        writeWhole(scratch.file("kv_tether_plugin.log"), "");
        open(c.product, "3.11");
        EXPECT_EQ(calls(), c.journal);

        std::vector<int64_t> codes;
        for (const fakekorvlr::Call& r : callsOf("IKorvLR::AppRelease")) codes.push_back(r.args[0]);
        std::vector<int64_t> wanted;
        if (!c.releaseStatusFails && c.model && (c.releaseStatus & 0x200)) wanted.push_back(4);
        if (!c.releaseStatusFails && c.model && (c.releaseStatus & 0x8000)) wanted.insert(wanted.end(), {16, 32});
        EXPECT_EQ(codes, wanted);
        for (const fakekorvlr::Call& p : callsOf("IKorvLR::GetAppCameraPriorityMode")) EXPECT_EQ(p.args[0], 1);
        for (const fakekorvlr::Call& p : callsOf("IKorvLR::SetAppCameraPriorityMode"))
            EXPECT_EQ(p.args, (std::vector<int64_t>{1, 500, 1}));
        // The supported-API list names manual-focus assist and the extended release.
        const bool listRead = c.model == &kPriorityListCapList && c.listReadable;
        std::vector<fakekorvlr::Call> assist = callsOf("IKorvLR::SetMFAssistSupport");
        ASSERT_EQ(assist.size(), 1u);
        EXPECT_EQ(assist[0].args[0], listRead ? 1 : 0);
        EXPECT_EQ(camera->IsSupportReleaseEx(), listRead);
        EXPECT_EQ(camera->IsLiveViewZoomDisabled(), c.model != &kPriorityListCapList);
        if (c.model && !c.releaseStatusFails) {
            char line[64];
            std::snprintf(line, sizeof line, "ReleaseStatus [0x%08lx]", c.releaseStatus);
            EXPECT_NE(log().find(line), std::string::npos) << line;
        }
        camera.reset();
        CKVCamera::ReleaseSDK();
    }
}

// The supported-API list: read with the count it reported, or unreadable (the model's notice,
// which here sets bits 0 to 31).
TEST_F(CameraEvents, SupportedAPIList) {
    static const ModelClass kListed = {
        .className = "Listed",
        .wholeWord = MODELCAP_DEVICE_INFO_EX,
        .fallback = Fallback::AllLow32Bits,
    };
    useModel(kListed);
    std::vector<int64_t> full(65536, 0x1000);
    full.back() = 0x4074;  // the folder names
    struct Case {
        const char* name;
        std::vector<int64_t> list;
        int64_t reported;
        std::vector<fakekorvlr::Result> script;
        bool folderName;  // bit 3: the list was read
        bool notice;      // bit 31: the notice was given
    } cases[] = {
        {"read", {0x4074}, fakekorvlr::kOwnLength, {}, true, false},
        {"65536 codes", full, fakekorvlr::kOwnLength, {}, true, false},
        {"more than 65536 codes", full, 65537, {}, false, true},
        {"a negative count", {0x4074}, -5, {}, false, true},
        {"the count fails", {0x4074}, fakekorvlr::kOwnLength, {{-1, 0x2001}}, false, true},
        {"the list fails", {0x4074}, fakekorvlr::kOwnLength, {{0, 0}, {-1, 0x2001}}, false, true},
        {"no codes", {}, fakekorvlr::kOwnLength, {}, false, false},
        {"fewer codes than counted", {0x1000, 0x4074}, 5, {}, true, false},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake->Reset();
        fake->SetList("KLR_CapReleaseEx", {3, 16});
        fake->SetList("KLR_GetDeviceInfoEx", c.list, c.reported);
        fake->Script("KLR_GetDeviceInfoEx", c.script);
        start();
        open("ZRM9A");
        EXPECT_EQ(camera->IsSupportFolderName(), c.folderName || c.notice);
        EXPECT_EQ(camera->IsSupportReleaseEx(), c.notice);
        camera.reset();
        CKVCamera::ReleaseSDK();
    }
}

// The extended release is the camera's only where the bundle lists its codes: bit 31 from the
// model, the API list or the notice of an unreadable list is cleared at the session's opening
// when the bundle lists none or cannot tell, and the plain release is taken.
TEST_F(CameraEvents, TheExtendedReleaseIsTakenOnlyWhereTheBundleListsIt) {
    static const ModelClass kWord = {.className = "Word", .wholeWord = MODELCAP_RELEASE_EX};
    static const ModelClass kListed = {.className = "Listed", .wholeWord = MODELCAP_DEVICE_INFO_EX};
    static const ModelClass kNotice = {
        .className = "Notice", .wholeWord = MODELCAP_DEVICE_INFO_EX, .fallback = Fallback::AllLow32Bits};
    const struct {
        const char* name;
        const ModelClass* model;
        std::vector<int64_t> codes;
        std::vector<fakekorvlr::Result> script;
        bool offered;
    } cases[] = {
        {"the model's word, codes listed", &kWord, {3, 16}, {}, true},
        {"the model's word, no code", &kWord, {}, {}, false},
        {"the model's word, the list fails", &kWord, {3}, {{-1, 0x2001}}, false},
        {"the API list, codes listed", &kListed, {0x30003}, {}, true},
        {"the API list, no code", &kListed, {}, {}, false},
        {"the notice, no code", &kNotice, {}, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake->Reset();
        useModel(*c.model);
        if (c.model == &kListed) fake->SetList("KLR_GetDeviceInfoEx", {0x1116});
        if (c.model == &kNotice) fake->Script("KLR_GetDeviceInfoEx", {{-1, 0x2001}});
        fake->SetList("KLR_CapReleaseEx", c.codes);
        fake->Script("KLR_CapReleaseEx", c.script);
        writeWhole(scratch.file("kv_tether_plugin.log"), "");
        start();
        open("ZRM9A");
        EXPECT_EQ(camera->IsSupportReleaseEx(), c.offered);
        EXPECT_EQ(log().find("the bundle lists no extended release") != std::string::npos, !c.offered);
        if (c.model == &kNotice) EXPECT_TRUE(camera->IsSupportFolderName());  // the rest of the notice stays
        camera.reset();
        CKVCamera::ReleaseSDK();
    }
}

// Event 100 twice makes one per-model object; event 7 deletes it, also with no 100 before.
TEST_F(CameraEvents, OneModelObjectPerSession) {
    static const ModelClass kPlain = {.className = "Plain"};
    useModel(kPlain);
    start();
    Heard heard;
    Listener l{"L", &heard};
    camera->AddEventCallback(l.key(), Listener::call, &l);

    close();  // 7 with no session opened before
    EXPECT_EQ(camera->GetCameraDependent(), nullptr);
    EXPECT_EQ(heard.take(), std::vector<std::string>{"L:7"});

    open("Pell-2", "2.10");
    std::string with;
    EXPECT_EQ(made(&with), 1);
    EXPECT_EQ(with, "Pell-2|2.10");
    std::weak_ptr<CKVCameraDependent> first = camera->GetCameraDependent();
    ASSERT_FALSE(first.expired());
    fake->Raise(100);
    ASSERT_TRUE(fake->WaitDelivered(10000));
    EXPECT_EQ(made(), 1);
    EXPECT_EQ(camera->GetCameraDependent(), first.lock());

    close();
    EXPECT_TRUE(first.expired());
    EXPECT_EQ(camera->GetCameraDependent(), nullptr);
    open("Pell-2", "2.10");
    EXPECT_EQ(made(), 2);
    EXPECT_EQ(heard.take(), (std::vector<std::string>{"L:100", "L:100", "L:7", "L:100"}));
    camera->RemoveEventCallback(l.key());
}

// The firmware text arrives in a buffer of the dispatcher's width, whole (AddressSanitizer
// checks the width: the fake writes all 256 bytes).
TEST_F(CameraEvents, TheWholeFirmwareTextChoosesTheModel) {
    static const ModelClass kPlain = {.className = "Plain"};
    useModel(kPlain);
    start();
    const std::string firmware(255, '7');
    open("ZRM9A", firmware.c_str());
    std::string with;
    made(&with);
    EXPECT_EQ(with, "ZRM9A|" + firmware);
}

// A query holds its copy of the per-model object while event 7 deletes the camera object's:
// the object lives until the query is done with it (AddressSanitizer), and queries running
// through sessions opening and closing never race (ThreadSanitizer).
TEST_F(CameraEvents, QueriesRacingTheSessionsEnd) {
    static const ModelClass kAll = {.className = "All", .wholeWord = ~0ull};
    useModel(kAll);
    start();
    fake->SetList("KLR_CapReleaseEx", {3, 16});
    open("ZRM9A");
    std::weak_ptr<CKVCameraDependent> model = camera->GetCameraDependent();

    fake->ArmBarrier("IsCameraConnect");
    std::atomic<int> answer{-1};
    std::thread query([&] { answer = camera->IsSupportReleaseEx() ? 1 : 0; });
    ASSERT_TRUE(fake->WaitAtBarrier("IsCameraConnect", 10000));
    fake->Raise(7);  // the close event while the camera still answers as connected
    ASSERT_TRUE(fake->WaitDelivered(10000));
    EXPECT_EQ(camera->GetCameraDependent(), nullptr);
    EXPECT_FALSE(model.expired());
    fake->ReleaseBarrier("IsCameraConnect");
    query.join();
    EXPECT_EQ(answer.load(), 1);
    EXPECT_TRUE(model.expired());

    std::atomic<bool> stop{false};
    std::vector<std::thread> queries;
    for (int t = 0; t < 3; ++t)
        queries.emplace_back([&] {
            while (!stop) {
                camera->IsSupportPriorityMode();
                camera->GetAFSettingIndex();
                camera->IsCommonModel();
                camera->GetCameraDependent();
            }
        });
    for (int round = 0; round < 30; ++round) {
        fake->Open();
        fake->Close();
    }
    ASSERT_TRUE(fake->WaitDelivered(30000));
    stop = true;
    for (std::thread& q : queries) q.join();
    EXPECT_EQ(camera->GetCameraDependent(), nullptr);
}

}  // namespace
