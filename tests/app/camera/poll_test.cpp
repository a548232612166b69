// Condition polling over the fake session bundle: the name hash, the poll-list operations,
// scheduled and unscheduled polls on a clock that each read advances by its latency, the
// stop hand-over, the read of every listed name per model variant, and the snapshot patches.
#include <atomic>
#include <map>
#include <thread>

#include "camera_over_fake.h"
#include "kvcamera/KVCameraClock.h"

namespace {

using CameraPoll = CameraOverFake;
using kvmodel::ModelClass;

// ---------------------------------------------------------------- hash and list

TEST(PollHash, Vectors) {
    // The hash starts at 5381 and, for each byte, multiplies by 33 and then XORs the byte in, from
    // the last byte to the first. The final row shows the order: for "A\xE9" the 0xE9 enters first
    // and 'A' last. An empty name therefore gives the bare start value.
    const struct {
        const char* name;
        uint64_t hash;
    } kCases[] = {
        {"", 5381},
        {"Mode", 0x17c6b6be6ull},
        {"AEMode", 0x65244f60502ull},
        {"FocusLimiter", 0xaba4f0d36b8cadabull},
        // A byte of 0x80 or more enters sign-extended: ones in all the upper bits.
        {"\x80", (5381ull * 33) ^ 0xFFFFFFFFFFFFFF80ull},
        {"A\xE9", (((5381ull * 33) ^ 0xFFFFFFFFFFFFFFE9ull) * 33) ^ 'A'},
    };
    for (const auto& c : kCases) EXPECT_EQ(HashPropertyName(c.name), c.hash) << c.name;
}

// "name:priority:countdown" of every item, in order.
std::string show(const DeviceKeyMap& list) {
    std::string s;
    // The separator depends on whether anything has been written yet, so the text has no leading
    // or trailing space and an empty list gives an empty string.
    for (const DeviceKeyItem& i : list)
        s += (s.empty() ? "" : " ") + i.name + ":" + std::to_string(i.priority) + ":" + std::to_string(i.countdown);
    return s;
}

// A list of three names with their countdowns raised, so that an add that keeps an item shows.
DeviceKeyMap rested() {
    DeviceKeyMap list;
    list.AddKeys({"Tessiva", "Mode", "Zoom"}, false);
    // Newly added items have countdown 0, which would look the same as a countdown that an
    // operation reset. Raised to the priority, "Zoom" stands at 5:5, and a drop to 5:0 shows that
    // it was made due again.
    for (DeviceKeyItem& i : list) i.countdown = i.priority;
    return list;
}

// An add at the back leaves a present name where it is with its countdown, while an add at the
// front moves it there and makes it due at once. Neither creates a second item of the same name.
// Several names added at the front keep their given order, so "Color", "Zoom", "FocusPos" stand in
// that order before the rest.
TEST(PollList, Operations) {
    const struct {
        const char* what;
        std::function<void(DeviceKeyMap&)> op;
        const char* after;
    } kCases[] = {
        {"as built", [](DeviceKeyMap&) {}, "Tessiva:2:2 Mode:0:0 Zoom:5:5"},
        {"present, back", [](DeviceKeyMap& l) { l.AddKey("Tessiva", false); }, "Tessiva:2:2 Mode:0:0 Zoom:5:5"},
        {"present, front", [](DeviceKeyMap& l) { l.AddKey("Zoom", true); }, "Zoom:5:0 Tessiva:2:2 Mode:0:0"},
        {"new, back", [](DeviceKeyMap& l) { l.AddKey("WBMode", false); }, "Tessiva:2:2 Mode:0:0 Zoom:5:5 WBMode:2:0"},
        {"new, front", [](DeviceKeyMap& l) { l.AddKey("AEMode", true); }, "AEMode:0:0 Tessiva:2:2 Mode:0:0 Zoom:5:5"},
        {"three at the front",
         [](DeviceKeyMap& l) { l.AddKeys({"Color", "Zoom", "FocusPos"}, true); },
         "Color:5:0 Zoom:5:0 FocusPos:2:0 Tessiva:2:2 Mode:0:0"},
        {"remove", [](DeviceKeyMap& l) { l.RemoveKey("Mode"); }, "Tessiva:2:2 Zoom:5:5"},
        {"remove absent", [](DeviceKeyMap& l) { l.RemoveKey("Color"); }, "Tessiva:2:2 Mode:0:0 Zoom:5:5"},
        {"move to end",
         [](DeviceKeyMap& l) {
             // The item is copied and given countdown 1 while the one in the list still has 2. The
             // expected "Tessiva:2:1" shows that the item passed in ends up at the back, not the
             // stored one with its old countdown.
             DeviceKeyItem i = l[0];
             i.countdown = 1;
             l.MoveToEnd(i);
         },
         "Mode:0:0 Zoom:5:5 Tessiva:2:1"},
        {"move absent", [](DeviceKeyMap& l) { l.MoveToEnd(DeviceKeyItem("Color")); }, "Tessiva:2:2 Mode:0:0 Zoom:5:5"},
        {"request update",
         [](DeviceKeyMap& l) { l.RequestUpdate(HashPropertyName("Zoom"), 0); },
         "Zoom:5:0 Tessiva:2:2 Mode:0:0"},
        {"request absent",
         [](DeviceKeyMap& l) { l.RequestUpdate(HashPropertyName("Color"), 0); },
         "Tessiva:2:2 Mode:0:0 Zoom:5:5"},
        {"hold back, capped at the priority",
         [](DeviceKeyMap& l) {
             // "Zoom" has priority 5, so its 3 can rise to 4. "Tessiva" at 2:2 and "Mode" at 0:0
             // already stand at their priority and stay there.
             l[2].countdown = 3;
             l.HoldBackOneCycle();
         },
         "Tessiva:2:2 Mode:0:0 Zoom:5:4"},
    };
    for (const auto& c : kCases) {
        // Each row works on its own fresh list, so no row depends on what an earlier operation
        // did.
        DeviceKeyMap list = rested();
        c.op(list);
        EXPECT_EQ(show(list), c.after) << c.what;
    }
    DeviceKeyMap list = rested();
    EXPECT_EQ(list.FindKey("Mode") - list.begin(), 1);
    EXPECT_EQ(list.FindKey("Color"), list.end());
}

// The priority is also the number a countdown restarts from after a read: a name of priority 0 is
// due in each scheduled poll, one of priority 2 in every second, and one of priority 5 in every
// fifth, as long as the time budget allows.
TEST(PollList, PrioritiesAndItems) {
    EXPECT_EQ(GetPollPriority(HashPropertyName("Mode")), 0);
    EXPECT_EQ(GetPollPriority(HashPropertyName("DriveMode")), 0);
    EXPECT_EQ(GetPollPriority(HashPropertyName("Tessiva")), 2);
    EXPECT_EQ(GetPollPriority(HashPropertyName("CustomWBSize")), 2);
    EXPECT_EQ(GetPollPriority(HashPropertyName("Zoom")), 5);
    // Naming an item resets its counts.
    DeviceKeyItem i("Tessiva");
    // Both counts are set to values that "Mode" does not have, so the checks below pass only if
    // the assignment replaces them along with the name and the hash.
    i.priority = 2;
    i.countdown = 1;
    i = std::string("Mode");
    EXPECT_EQ(i.name, "Mode");
    EXPECT_EQ(i.priority, 0);
    EXPECT_EQ(i.countdown, 0);
    EXPECT_EQ(i.hash, HashPropertyName("Mode"));
}

// ---------------------------------------------------------------- polls over the fake

// A clock that stands still but for the reads: each generic read the fake journals moves it
// on by that API code's latency.
class ReadClock : public CKVCameraClock {
public:
    explicit ReadClock(fakekorvlr::Control* fake) : fake_(fake) {}
    void SetLatency(long api, int64_t ms) {
        std::lock_guard<std::mutex> g(m_);
        latency_[api] = ms;
    }
    int64_t NowMicros() override {
        std::lock_guard<std::mutex> g(m_);
        // Time is worked out on demand from the journal entries added since the last call. Two new
        // reads of a code with a latency of 60 ms move the clock by 120000 microseconds. The
        // std::min keeps the start index within a journal that has become shorter since then.
        const std::vector<fakekorvlr::Call> journal = fake_->Journal();
        for (size_t i = std::min(seen_, journal.size()); i < journal.size(); ++i)
            if (journal[i].name == "KLR_GetProp") {
                // The first argument of a generic read is its API code. A code without an entry in
                // the map costs no time, and neither does a call of another name.
                auto it = latency_.find(static_cast<long>(journal[i].args[0]));
                if (it != latency_.end()) now_ += it->second * 1000;
            }
        seen_ = journal.size();
        return now_;
    }
    // The journal was cleared: count from its start again.
    void Restart() {
        // Only the count of seen entries goes back to zero. The time itself stays, so the clock
        // never runs backwards between two polls.
        std::lock_guard<std::mutex> g(m_);
        seen_ = 0;
    }
    void SleepMs(int64_t ms) override {
        // A sleep moves the clock on and returns at once, so waiting code sees its time pass
        // without slowing the test down.
        std::lock_guard<std::mutex> g(m_);
        now_ += ms * 1000;
    }
    void Yield() override {}

private:
    fakekorvlr::Control* fake_;
    // Guards the latencies, the count and the time, since a poll may ask for the time on another
    // thread than the one that sets up the test.
    std::mutex m_;
    std::map<long, int64_t> latency_;
    // The number of journal entries whose latency is already in the time. It is only valid for the
    // current journal, so clearing the journal has to be followed by Restart().
    size_t seen_ = 0;
    int64_t now_ = 0;
};

const ModelClass kKnown = {.className = "Known"};
const ModelClass kCommon = {.className = "Common", .commonModel = true};

// Fixture for polls on the artificial clock. A test normally calls openOn() to get a camera,
// list() to set the names, and poll() to run one poll. It then compares the journal through
// reads() or pollCalls(), the list through show(), and the values through the record in out.
class PollOverFake : public CameraPoll {
protected:
    // The base set-up has to come first because the clock is built on the fake. The clock is
    // installed before a test opens a camera, so the first poll is already timed by it.
    void SetUp() override {
        CameraPoll::SetUp();
        clock = std::make_unique<ReadClock>(fake);
        CKVCamera::SetClock(clock.get());
    }
    // A camera of that product on that connection kind, with the given per-model class.
    void openOn(const char* product, const char* connection = "USB", const ModelClass& model = kKnown) {
        // The per-model class is put in place before the session opens. The device record then
        // carries the product name, which some reads depend on, and the connection kind, which
        // decides the time budget. The record starts zeroed and each copy leaves out the last
        // byte, so the texts stay terminated.
        useModel(model);
        start();
        QSDK_DeviceInformation info{};
        std::strncpy(info.vendor, "KORVALUX", sizeof info.vendor - 1);
        std::strncpy(info.product, product, sizeof info.product - 1);
        std::strncpy(info.standardVersion, connection, sizeof info.standardVersion - 1);
        fake->SetDeviceInfo(info);
        fake->Open();
        ASSERT_TRUE(fake->WaitDelivered(10000));
    }
    void list(const std::vector<std::string>& names) {
        DeviceKeyMap l;
        // The names are added to an empty list and so have countdown 0, which makes them all due
        // in the next poll. The camera may still add or drop "CropMode" when it takes the list
        // over.
        l.AddKeys(names, false);
        camera->SetDeviceKeyMap(l);
    }
    // The API codes of the generic reads since the journal was cleared, in hex.
    // The poll's own calls: the journal up to the cache upkeep after the reads, which asks
    // first of all whether live view runs.
    std::vector<fakekorvlr::Call> pollJournal() {
        std::vector<fakekorvlr::Call> j = fake->Journal();
        auto upkeep = std::find_if(j.begin(), j.end(),
                                   [](const fakekorvlr::Call& c) { return c.name == "IKorvLR::IsAppStartLiveView"; });
        j.erase(upkeep, j.end());
        return j;
    }
    std::vector<std::string> pollCalls() {
        std::vector<std::string> names;
        for (const fakekorvlr::Call& c : pollJournal())
            if (c.name != "IsCameraConnect") names.push_back(c.name);
        return names;
    }
    std::string reads() {
        std::string s;
        char code[16];
        for (const fakekorvlr::Call& c : pollJournal()) {
            if (c.name != "KLR_GetProp") continue;
            std::snprintf(code, sizeof code, "%s%04llx", s.empty() ? "" : " ", static_cast<unsigned long long>(c.args[0]));
            s += code;
        }
        return s;
    }
    int32_t poll(bool scheduled) {
        // Clearing the journal and restarting the clock's count belong together. With a count of
        // 10 left over from the previous poll, a new journal of 4 entries would be taken as
        // already seen and its reads would cost no time.
        fake->ClearJournal();
        clock->Restart();
        // The second argument is false for a real poll; with true the call answers from the
        // snapshot and makes no calls to the interface.
        return camera->GetCameraCondition(out, false, scheduled);
    }
    std::unique_ptr<ReadClock> clock;
    KVCAMERA_CONDITION out{};
};

// What the camera does with "CropMode" in a new list depends on the model: it is added when
// missing, kept in its place when present, and taken out on a common model even if the caller
// listed it.
TEST_F(PollOverFake, CropModeRule) {
    // Without a camera and a per-model object "CropMode" is added at the end.
    start();
    list({"Zoom"});
    EXPECT_EQ(show(camera->GetDeviceKeyMap()), "Zoom:5:0 CropMode:5:0");
    camera.reset();
    CKVCamera::ReleaseSDK();

    openOn("ZRM9A", "USB", kKnown);
    list({"Zoom", "CropMode", "Tessiva"});
    EXPECT_EQ(show(camera->GetDeviceKeyMap()), "Zoom:5:0 CropMode:5:0 Tessiva:2:0");
    close();
    useModel(kCommon);
    // The camera object stays the same here and only the session is new, so the rule has to follow
    // the model of the current session and not that of the first one.
    fake->Open();
    ASSERT_TRUE(fake->WaitDelivered(10000));
    list({"Zoom", "CropMode", "Tessiva"});
    EXPECT_EQ(show(camera->GetDeviceKeyMap()), "Zoom:5:0 Tessiva:2:0");
}

// Four names of priority 5 that cost 60 ms each: a budget of 100 ms ends the poll after two
// reads (the priority-5 "ImageQuality" and "CropMode" behind them wait too), one of 5000 ms
// reads all.
TEST_F(PollOverFake, BudgetByConnectionKind) {
    // The small budget is also the answer for the kind "I" and for an "IP" camera whose device
    // record can't be read, so the long budget needs a record that was read and names "IP" or
    // "ET".
    const struct {
        const char* kind;
        bool unreadable;
        bool small;
    } kCases[] = {
        {"USB", false, true}, {"IP", false, false}, {"ET", false, false},
        {"EX", false, true},  {"I", false, true},   {"IP", true, true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.kind) + (c.unreadable ? " unreadable" : ""));
        openOn("ZRM9A", c.kind);
        list({"Color", "Sharpness", "NoiseReducation", "LongExposureNR", "ImageQuality"});
        for (long api : {0x2106, 0x2104, 0x2132, 0x2146}) clock->SetLatency(api, 60);
        // One failing answer is enough, since the poll asks for the device record itself before
        // its reads. The session was opened with a readable record.
        if (c.unreadable) fake->Script("GetDeviceInfo", {{-1}});
        ASSERT_EQ(poll(true), 0);
        // After the first read 60 ms have passed, which is within 100, so a second one starts;
        // after it 120 ms have passed and the other names wait. Under the long budget the four
        // slow reads add up to 240 ms, and the last two cost nothing.
        EXPECT_EQ(reads(), c.small ? "2106 2104" : "2106 2104 2132 2146 2130 2268");
        // openOn() calls start() again for the next kind, so the camera and the SDK are let go
        // first, then the fake is reset and pointed at its bundle once more.
        camera.reset();
        CKVCamera::ReleaseSDK();
        fake->Reset();
        pointAt("full");
    }
}

TEST_F(PollOverFake, SkippedNamesFirstAndPriorityZeroAlways) {
    openOn("ZRM9A");
    list({"Color", "Sharpness", "Mode", "Tessiva"});
    // A single read of 100 ms spends the whole budget exactly, which shows that reaching the limit
    // already counts as used up.
    clock->SetLatency(0x2106, 100);
    // First poll: "Color" uses the budget; "Sharpness", "Tessiva" and "CropMode" wait,
    // "Mode" is read.
    ASSERT_EQ(poll(true), 0);
    EXPECT_EQ(reads(), "2106");
    EXPECT_EQ(pollCalls(), (std::vector<std::string>{"GetCameraCondition", "GetDeviceInfo", "KLR_GetProp", "KLR_GetMode"}));
    // Names that were skipped move to the front in their old order with countdown 0. Names that
    // were handled go to the end, and their countdown restarts from the priority.
    EXPECT_EQ(show(camera->GetDeviceKeyMap()), "Sharpness:5:0 Tessiva:2:0 CropMode:5:0 Color:5:5 Mode:0:0");
    // Next poll: the skipped names stand first and are read.
    ASSERT_EQ(poll(true), 0);
    // "Color" rests and only counts down from 5 to 4. "Mode" is read as well but has a call of its
    // own, so it does not show among the generic reads.
    EXPECT_EQ(reads(), "2104 2122 2268");
    // A resting name is not moved. "Color" comes first only because the names before it were read
    // and went to the end.
    EXPECT_EQ(show(camera->GetDeviceKeyMap()), "Color:5:4 Sharpness:5:5 Tessiva:2:2 CropMode:5:5 Mode:0:0");
}

TEST_F(PollOverFake, CountdownsInBothModes) {
    openOn("ZRM9A");
    list({"Tessiva", "Mode"});
    ASSERT_EQ(poll(true), 0);
    EXPECT_EQ(show(camera->GetDeviceKeyMap()), "Tessiva:2:2 Mode:0:0 CropMode:5:5");
    // Scheduled: a resting name is not read, its countdown goes down.
    ASSERT_EQ(poll(true), 0);
    EXPECT_EQ(reads(), "");
    // "Mode" was read again and moved behind the two resting names, which kept their order.
    EXPECT_EQ(show(camera->GetDeviceKeyMap()), "Tessiva:2:1 CropMode:5:4 Mode:0:0");
    // Unscheduled: everything is read, and the countdowns count this poll too.
    ASSERT_EQ(poll(false), 0);
    EXPECT_EQ(reads(), "2122 2268");
    EXPECT_EQ(show(camera->GetDeviceKeyMap()), "Tessiva:2:2 CropMode:5:5 Mode:0:0");
    ASSERT_EQ(poll(true), 0);
    ASSERT_EQ(poll(true), 0);
    // These are the reads of the second poll, as each poll clears the journal. The first took
    // "Tessiva" from 2 to 1, and the second took it to 0 and read it in the same poll. "CropMode"
    // went from 5 to 3 and is still resting.
    EXPECT_EQ(reads(), "2122");
    // A name without a read still goes to the end with its countdown.
    list({"Zoom", "Mode"});
    ASSERT_EQ(poll(true), 0);
    EXPECT_EQ(show(camera->GetDeviceKeyMap()), "Zoom:5:5 Mode:0:0 CropMode:5:5");
}

TEST_F(PollOverFake, FailedBaseConditionAndCachedOnly) {
    openOn("ZRM9A");
    list({"ImageQuality"});
    fake->SetPropValues(0x2130, {7});
    ASSERT_EQ(poll(false), 0);
    KVCAMERA_CONDITION before{};
    ASSERT_EQ(camera->GetCameraCondition(before, true, false), 0);
    EXPECT_EQ(before.lImageQuality, 7);
    EXPECT_EQ(before.lImageQualityStatus, 0);

    // The camera now holds another value than the snapshot. If the failed poll read it anyway or
    // stored anything, the comparison at the end would find 2 where 7 was.
    fake->SetPropValues(0x2130, {2});
    fake->Script("GetCameraCondition", {{-1}});
    EXPECT_EQ(poll(false), -1);
    EXPECT_EQ(reads(), "");
    // With an empty journal, the check below proves that a cached-only request makes no call at
    // all, even when it is marked as scheduled.
    fake->ClearJournal();
    KVCAMERA_CONDITION after{};
    ASSERT_EQ(camera->GetCameraCondition(after, true, true), 0);
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
}

// A scheduled poll of the camera-event thread is held inside a read; a stopper on another
// thread gets the polling locks only after that poll returned -2, and the snapshot stays.
TEST_F(PollOverFake, HandOverDuringScheduledPoll) {
    openOn("ZRM9A");
    list({"ImageQuality", "ImageSize"});
    KVCAMERA_CONDITION before{};
    camera->GetCameraCondition(before, true, false);
    // A value the snapshot does not have yet: if the interrupted poll were stored, the final
    // comparison would show it.
    fake->SetPropValues(0x2130, {7});
    fake->ArmBarrier("KLR_GetProp");

    // Each thread takes a number from this counter when it gets past its step. The numbers start
    // at 1, so a 0 in the two variables below means that the step has not happened yet.
    std::atomic<int> order{0};
    std::atomic<int> pollDoneAt{0}, stopperDoneAt{0};
    std::atomic<int32_t> result{99};
    std::thread poller([&] {
        KVCAMERA_CONDITION mine{};
        camera->EnterCriticalSectionForBackup(6);
        result = camera->GetCameraCondition(mine, false, true);
        // The number is taken before the section is left. The stopper can get in only after that,
        // so its number must be the higher one.
        pollDoneAt = ++order;
        camera->LeaveCriticalSectionForBackup(6);
    });
    // The stopper may start only once the poll is held inside a read. Started earlier, it could
    // take the locks first, and no hand-over would happen.
    ASSERT_TRUE(fake->WaitAtBarrier("KLR_GetProp", 10000));
    // Keeps the stopper inside its locks until the checks below have seen the locked state.
    std::atomic<bool> leave{false};
    std::thread stopper([&] {
        camera->EnterCriticalSectionForPolling();
        stopperDoneAt = ++order;
        while (!leave) std::this_thread::yield();
        camera->LeaveCriticalSectionForPolling();  // on the thread that holds the locks
    });
    while (!camera->IsPollingStopRequested()) std::this_thread::yield();
    // The stop has been requested but the poll still stands at the barrier, so the stopper has to
    // be waiting.
    EXPECT_EQ(stopperDoneAt.load(), 0);
    fake->ReleaseBarrier("KLR_GetProp");
    poller.join();
    while (stopperDoneAt.load() == 0) std::this_thread::yield();
    EXPECT_EQ(result.load(), -2);
    EXPECT_EQ(pollDoneAt.load(), 1);
    EXPECT_EQ(stopperDoneAt.load(), 2);
    EXPECT_TRUE(camera->IsPollingLocked());
    // The request is withdrawn once the stopper has the locks; from then on the locks alone keep
    // polls out.
    EXPECT_FALSE(camera->IsPollingStopRequested());
    KVCAMERA_CONDITION after{};
    // This cached read runs while the stopper still holds the polling locks, so it must not wait
    // for them: the stopper leaves only after this line, and both threads would hang.
    camera->GetCameraCondition(after, true, false);
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
    leave = true;
    stopper.join();
    EXPECT_FALSE(camera->IsPollingLocked());
    EXPECT_NE(log().find("<--- EnterCriticalSectionForPolling END"), std::string::npos);
    EXPECT_NE(log().find("<--- LeaveCriticalSectionForPolling END"), std::string::npos);
}

// ---------------------------------------------------------------- the table, row by row

// "@offset" for addresses inside the record, "text" for other addresses, numbers as they are.
std::string describe(const fakekorvlr::Call& c, const KVCAMERA_CONDITION& out) {
    const auto base = reinterpret_cast<uintptr_t>(&out);
    auto arg = [&](int64_t v) {
        const auto u = static_cast<uintptr_t>(v);
        // An address inside the record becomes its distance from the start, so 16 bytes in prints
        // as "@16". The expected texts then hold wherever the record lies in memory.
        if (u >= base && u < base + sizeof out) return "@" + std::to_string(u - base);
        // Numbers and addresses arrive as the same integer type, so size tells them apart. Slots
        // and modes such as -1, 1 or 4 print as they are, and a value beyond 65535 either way is
        // taken for an address.
        if (v > 0xFFFF || v < -0xFFFF) return std::string("text");
        return std::to_string(v);
    };
    std::string s;
    size_t first = 0;
    if (c.name == "KLR_GetProp") {
        char code[16];
        // A generic read starts with its API code and the number of arguments that follow. Both go
        // in front, as in "2204/2", and the loop below starts behind them.
        std::snprintf(code, sizeof code, "%04llx/%lld", static_cast<unsigned long long>(c.args[0]),
                      static_cast<long long>(c.args[1]));
        s = code;
        first = 2;
    } else {
        // Drops the "KLR_" in front, so "KLR_GetAEMode" becomes "GetAEMode". The name must have at
        // least four characters, which the caller ensures by passing only names that begin with
        // "KLR_Get".
        s = c.name.substr(4);
    }
    for (size_t i = first; i < c.args.size(); ++i) s += " " + arg(c.args[i]);
    return s;
}

// Takes the offset from the struct itself, so the expected texts follow when a field is moved.
#define AT(m) ("@" + std::to_string(offsetof(KVCAMERA_CONDITION, m)))

// Bit 0 is the one IsSupportAFModePerFocusMode reads. With it set, the AF rows are read for the
// indices 0, 1, 2 and 4; without it, for the single index the model's selector gives.
const ModelClass kPerModeAF = {.className = "PerModeAF", .setBits = 1};
const ModelClass kSelector3 = {.className = "Selector3", .afModeSelector = 3};
// Bit 17 is the one IsSupportColorMonochrome reads. With the poll switch on, it chooses between
// two rows: set, "ColorMonochrome" is read and "BlackImageTone" is not; clear, it is the other way
// round.
const ModelClass kSwitch3Mono = {.className = "Switch3Mono", .setBits = 1ull << 17, .monochromePollSwitch = true};
const ModelClass kSwitch3 = {.className = "Switch3", .monochromePollSwitch = true};
const ModelClass kBattery2 = {.className = "Battery2", .batteryInfoType = 2};
const ModelClass kSportsFinder = {.className = "SportsFinder", .setBits = 1ull << 7};

TEST_F(PollOverFake, EveryRowItsCall) {
    const struct {
        const char* name;
        const char* product;
        const ModelClass* model;
        // The expected calls in the form describe() gives, in the order they are made. An empty
        // list means that the poll makes no read for that name on that product and model, as for
        // "FocusPos" on "Pell-1".
        std::vector<std::string> calls;
    } kCases[] = {
        {"ImageQuality", "ZRM9A", &kKnown, {"2130/1 " + AT(lImageQuality)}},
        {"Battery", "Pell-1", &kKnown, {"4055/2 " + AT(lBatteryLevel) + " " + AT(lBatteryGripLevel)}},
        {"BatteryGrip2", "ZRM9A", &kKnown,
         {"4055/6 " + AT(lBatteryLevel) + " " + AT(lBatteryGripLevel) + " " + AT(lBatteryGrip2Level) + " " +
          AT(lBatteryRatio) + " " + AT(lBatteryGripRatio) + " " + AT(lBatteryGrip2Ratio)}},
        {"Battery2", "ZRM9A", &kBattery2,
         {"4055/8 " + AT(lBatteryLevel) + " " + AT(lBatteryGripLevel) + " " + AT(lBatteryGrip2Level) + " " +
          AT(lBatteryRatio) + " " + AT(lBatteryGripRatio) + " " + AT(lBatteryGrip2Ratio) + " " + AT(lBattery2Level) +
          " " + AT(lBattery2Ratio)}},
        {"FocusArea", "ZRM9A", &kKnown, {"2206/2 1 " + AT(stFocusArea[1])}},
        {"FocusArea", "ZRM9A", &kPerModeAF,
         {"2206/2 0 " + AT(stFocusArea[0]), "2206/2 1 " + AT(stFocusArea[1]), "2206/2 2 " + AT(stFocusArea[2]),
          "2206/2 4 " + AT(stFocusArea[4])}},
        {"AFMode", "ZRM9A", &kPerModeAF,
         {"2204/2 0 " + AT(lAFMode[0]), "2204/2 1 " + AT(lAFMode[1]), "2204/2 2 " + AT(lAFMode[2]),
          "2204/2 4 " + AT(lAFMode[4])}},
        {"AFMode", "Pell-2", &kSelector3, {"2204/2 3 " + AT(lAFMode[3])}},
        {"AFMode", "Quill-2", &kKnown, {"2204/2 1 " + AT(lAFMode[1])}},
        {"AFMode", "ZRM9A", &kSelector3, {"2204/1 " + AT(lAFMode[3])}},
        {"DynamicRange", "ZRM9A", &kKnown, {"GetDynamicRange " + AT(lDynamicRange)}},
        {"AEMode", "ZRM9A", &kKnown, {"GetAEMode " + AT(lAEMode)}},
        {"MeteringMode", "ZRM9A", &kKnown, {"GetMeteringMode " + AT(lMeteringMode)}},
        {"MediaRecord", "ZRM9A", &kKnown, {"GetMediaRecord " + AT(lMediaRecord)}},
        {"ReleaseStatus", "ZRM9A", &kKnown, {"GetReleaseStatus " + AT(lReleaseStatus)}},
        {"DriveMode", "ZRM9A", &kKnown, {"GetDriveMode " + AT(lDriveMode)}},
        {"Mode", "ZRM9A", &kKnown, {"GetMode " + AT(lMode)}},
        {"MediaCapacity", "Pell-1", &kKnown,
         {"4068/4 " + AT(stMediaCapacity[0].lBlankFrames) + " " + AT(stMediaCapacity[0].lRemainingSectors) + " " +
          AT(stMediaCapacity[0].lSectorSize) + " " + AT(stMediaCapacity[0].lCardSize)}},
        {"MediaCapacity", "ZRM9A", &kKnown,
         {"4068/5 1 " + AT(stMediaCapacity[0].lBlankFrames) + " " + AT(stMediaCapacity[0].lRemainingSectors) + " " +
              AT(stMediaCapacity[0].lSectorSize) + " " + AT(stMediaCapacity[0].lCardSize),
          "4068/5 2 " + AT(stMediaCapacity[1].lBlankFrames) + " " + AT(stMediaCapacity[1].lRemainingSectors) + " " +
              AT(stMediaCapacity[1].lSectorSize) + " " + AT(stMediaCapacity[1].lCardSize)}},
        {"MediaStatus", "Pell-1", &kKnown, {"4070/1 " + AT(stMediaStatus[0])}},
        {"MediaStatus", "ZRM9A", &kKnown, {"4070/2 1 " + AT(stMediaStatus[0]), "4070/2 2 " + AT(stMediaStatus[1])}},
        {"WBTune", "ZRM9A", &kKnown, {"2305/3 -1 " + AT(stWBTune.lTuneR) + " " + AT(stWBTune.lTuneB)}},
        {"BlackImageTone", "ZRM9A", &kSwitch3Mono, {}},
        {"BlackImageTone", "ZRM9A", &kSwitch3, {"2159/1 " + AT(lBlackImageTone)}},
        {"ColorMonochrome", "ZRM9A", &kSwitch3, {}},
        {"ColorMonochrome", "ZRM9A", &kSwitch3Mono,
         {"216b/2 " + AT(stColorMonochrome.lWarmCool) + " " + AT(stColorMonochrome.lRedGreen)}},
        {"ColorMonochrome", "ZRM9A", &kKnown,
         {"216b/2 " + AT(stColorMonochrome.lWarmCool) + " " + AT(stColorMonochrome.lRedGreen)}},
        // With "CropMode" beside it the same call runs twice.
        {"SportsFinderMode", "ZRM9A", &kKnown,
         {"2268/2 " + AT(lCropMode) + " " + AT(lCropModeStatusValue),
          "2268/2 " + AT(lCropMode) + " " + AT(lCropModeStatusValue)}},
        {"DateTimeDispFormat", "Pell-1", &kKnown, {"4004/1 " + AT(lDateTimeDispFormat)}},
        {"DateTimeDispFormat", "ZRM9A", &kKnown, {}},
        {"FocusPos", "Pell-1", &kKnown, {}},
        {"FocusPos", "ZRM9A", &kKnown, {"2208/1 " + AT(lFocusPos)}},
        {"FrameGuideGridInfo", "ZRM9A", &kKnown,
         {"4212/2 1 " + AT(stFrameGuideGridInfo.stGrid[0]), "4212/2 2 " + AT(stFrameGuideGridInfo.stGrid[1])}},
        {"FunctionCategoryLock2", "ZRM9A", &kKnown,
         {"4042/2 " + AT(ulFunctionCategoryLock1) + " " + AT(ulFunctionCategoryLock2)}},
        {"Copyright", "ZRM9A", &kKnown, {"4046/2 text text"}},
        {"UserComment", "ZRM9A", &kKnown, {"4044/1 text"}},
        {"FoldernameSuffix", "ZRM9A", &kKnown, {"4075/3 1 text text"}},
        {"sRGBFilenamePrefix", "ZRM9A", &kKnown, {"4048/2 1 text"}},
        {"AdobeRGBFilenamePrefix", "ZRM9A", &kKnown, {"4048/2 2 text"}},
        {"CropAreaFrameInfo", "ZRM9A", &kKnown, {}},
        {"CropAreaFrameInfo", "ZRM9A", &kSportsFinder, {"2269/1 " + AT(stCropAreaFrameInfo)}},
        {"FocusLimiter", "ZRM9A", &kKnown,
         {"226b/1 " + AT(stFocusLimiterIndicator),
          "226c/4 " + AT(stFocusLimiterRange.lNum) + " " + AT(stFocusLimiterRange.stFocusLimiter[0]) + " " +
              AT(stFocusLimiterRange.stFocusLimiter[1]) + " " + AT(stFocusLimiterRange.stFocusLimiter[2])}},
        {"CommandDialStatus", "ZRM9A", &kKnown,
         {"216e/4 " + AT(stCommandDialStatus.lShutterSpeed) + " " + AT(stCommandDialStatus.lExposureBias) + " " +
          AT(stCommandDialStatus.lSensitivity) + " " + AT(stCommandDialStatus.lAperture)}},
        {"CustomWBMode1", "ZRM9A", &kKnown, {}},
        {"PerformanceSettings", "ZRM9A", &kKnown, {"4263/1 " + AT(lPerformanceSettings)}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.name) + " on " + c.product + " " + c.model->className);
        openOn(c.product, "USB", *c.model);
        DeviceKeyMap l;
        l.AddKey(c.name, false);
        l.AddKey("CropMode", false);  // present, so that the poll reads only the name
        camera->SetDeviceKeyMap(l);
        l.RemoveKey("CropMode");
        ASSERT_EQ(poll(false), 0);
        std::vector<std::string> got;
        for (const fakekorvlr::Call& call : pollJournal()) {
            // "SportsFinderMode" uses the same API code as "CropMode", so its row keeps both
            // calls; in the other rows the one with this code belongs to "CropMode" and is
            // dropped.
            if (call.name == "KLR_GetProp" && call.args[0] == 0x2268 && std::string(c.name) != "SportsFinderMode")
                continue;  // the "CropMode" read
            // Keeps only calls whose name begins with "KLR_Get", which leaves out the poll's own
            // base condition, device record and connection calls.
            if (call.name.rfind("KLR_Get", 0) == 0) got.push_back(describe(call, out));
        }
        EXPECT_EQ(got, c.calls);
        camera.reset();
        CKVCamera::ReleaseSDK();
        fake->Reset();
        pointAt("full");
    }
}

// Values land in their fields with status 0; unsupported rows read -1 with status -1; a
// failed read leaves its status the call's result.
TEST_F(PollOverFake, FieldsAndStatuses) {
    openOn("ZRM9A", "USB", kSwitch3Mono);
    list({"ImageQuality", "Battery", "FunctionCategoryLock1", "BlackImageTone", "DateTimeDispFormat", "Tessiva",
          "MediaStatus", "FocusLimiter"});
    fake->SetPropValues(0x2130, {6});
    fake->SetPropValues(0x4055, {4, 3, 2, 90, 80, 70});
    fake->SetPropValues(0x4042, {0x11, 0x22});
    fake->SetPropValues(0x4070, {0, 5});  // the first argument is the slot
    fake->SetPropValues(0x226b, {1});
    fake->SetPropValues(0x226c, {2});
    // The results are handed out in the order of the generic reads. "BlackImageTone" and
    // "DateTimeDispFormat" make no read on this model, so "Tessiva" is fourth, after
    // "ImageQuality", "Battery" and "FunctionCategoryLock1". The poll as a whole still returns 0.
    fake->Script("KLR_GetProp", {{0}, {0}, {0}, {0x2001, 0x2001}});  // the "Tessiva" read fails
    ASSERT_EQ(poll(false), 0);
    EXPECT_EQ(out.lImageQuality, 6);
    EXPECT_EQ(out.lImageQualityStatus, 0);
    EXPECT_EQ(out.lBatteryLevel, 4);
    EXPECT_EQ(out.lBatteryGripLevel, 3);
    EXPECT_EQ(out.lBatteryGrip2Level, 2);
    EXPECT_EQ(out.lBatteryRatio, 90);
    EXPECT_EQ(out.lBatteryGripRatio, 80);
    EXPECT_EQ(out.lBatteryGrip2Ratio, 70);
    EXPECT_EQ(out.lBatteryStatus, 0);
    EXPECT_EQ(out.ulFunctionCategoryLock1, 0x11u);
    EXPECT_EQ(out.ulFunctionCategoryLock2, 0x22u);
    EXPECT_EQ(out.lFunctionCategoryLockStatus, 0);
    EXPECT_EQ(out.lBlackImageTone, -1);
    EXPECT_EQ(out.lBlackImageToneStatus, -1);
    EXPECT_EQ(out.lDateTimeDispFormat, -1);
    EXPECT_EQ(out.lDateTimeDispFormatStatus, -1);
    EXPECT_EQ(out.lTessivaStatus, 0x2001);
    EXPECT_EQ(out.stMediaStatus[1].lStatus, 5);
    EXPECT_EQ(out.lMediaStatusStatus, 0);
    EXPECT_EQ(out.stFocusLimiterIndicator.lCurrent, 1);
    EXPECT_EQ(out.lFocusLimiterIndicatorStatus, 0);
    EXPECT_EQ(out.stFocusLimiterRange.lNum, 2);
    EXPECT_EQ(out.lFocusLimiterRangeStatus, 0);
    // The complete poll is the snapshot now.
    KVCAMERA_CONDITION snapshot{};
    camera->GetCameraCondition(snapshot, true, false);
    EXPECT_EQ(std::memcmp(&snapshot, &out, sizeof out), 0);
}

// The dispatcher writes its whole text width into a text output; a prefix field of five bytes
// takes four characters and its terminator, and the bytes around it stay as they were.
TEST_F(PollOverFake, LongTextsAreCutIntoTheirFields) {
    openOn("ZRM9A");
    list({"sRGBFilenamePrefix", "FoldernameSuffix", "UserComment", "Copyright"});
    const std::string longText(255, 'x');
    // The number after # is the argument's place behind the API code and the count, from 0. Here
    // the prefix's slot number is #0 and the text is #1.
    fake->SetText("KLR_GetProp 0x4048 #1", longText);
    fake->SetText("KLR_GetProp 0x4075 #1", longText);
    fake->SetText("KLR_GetProp 0x4044 #0", longText);
    fake->SetText("KLR_GetProp 0x4046 #0", "first");
    fake->SetText("KLR_GetProp 0x4046 #1", longText);
    // The values go by argument place as well: the slot number and the text come first, and 123
    // lands in the third argument, the folder number.
    fake->SetPropValues(0x4075, {0, 0, 123});
    ASSERT_EQ(poll(false), 0);
    EXPECT_EQ(std::string(out.szSRGBPrefix, sizeof out.szSRGBPrefix), std::string("xxxx\0", 5));
    EXPECT_EQ(out.lSRGBPrefixStatus, 0);
    // Gap, the Adobe RGB prefix and its status: the snapshot's 0xFF bytes.
    const auto* bytes = reinterpret_cast<const unsigned char*>(&out);
    // Fields that no poll has filled hold 0xFF in each byte, which is why an unread number shows
    // as -1. A text copied past its five bytes would leave other values here.
    for (size_t i = offsetof(KVCAMERA_CONDITION, szSRGBPrefix) + 5; i < offsetof(KVCAMERA_CONDITION, lSRGBPrefixStatus); ++i)
        EXPECT_EQ(bytes[i], 0xFF) << i;
    for (size_t i = offsetof(KVCAMERA_CONDITION, szAdobeRGBPrefix); i < offsetof(KVCAMERA_CONDITION, stCropAreaFrameInfo); ++i)
        EXPECT_EQ(bytes[i], 0xFF) << i;
    EXPECT_EQ(std::string(out.stFolderName.szName, 6), std::string("xxxxx\0", 6));
    EXPECT_EQ(out.stFolderName.lFolderNumber, 123);
    EXPECT_EQ(std::string(out.szUserComment), std::string(255, 'x'));
    EXPECT_EQ(std::string(out.stCopyright.szCopyright1), "first");
    EXPECT_EQ(std::string(out.stCopyright.szCopyright2), std::string(255, 'x'));
    EXPECT_EQ(out.lPreAFMode, -1);  // the field after the comment's status group
}

TEST_F(PollOverFake, UpdateCameraCondition) {
    openOn("ZRM9A");
    KVCAMERA_CONDITION before{};
    camera->GetCameraCondition(before, true, false);
    _FOCUS_LIMITER limiter{};
    limiter.stIndicator.lCurrent = 42;
    limiter.stRange.lNum = 2;
    limiter.stRange.stFocusLimiter[1].lPos_B = 9;
    DevicePropValue v;
    v.SetFocusLimiter(limiter);
    v.m_Status = 0;
    // Another name changes nothing but still passes the hand-over.
    camera->UpdateCameraCondition("FocusLimiterMode", v);
    KVCAMERA_CONDITION after{};
    camera->GetCameraCondition(after, true, false);
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);

    // The matching name patches the indicator and the range in the snapshot without a poll, and
    // the value's one status goes to both status fields. The mode field beside them stays at -1.
    camera->UpdateCameraCondition("FocusLimiter", v);
    camera->GetCameraCondition(after, true, false);
    EXPECT_EQ(after.stFocusLimiterIndicator.lCurrent, 42);
    EXPECT_EQ(after.stFocusLimiterRange.lNum, 2);
    EXPECT_EQ(after.stFocusLimiterRange.stFocusLimiter[1].lPos_B, 9);
    EXPECT_EQ(after.lFocusLimiterIndicatorStatus, 0);
    EXPECT_EQ(after.lFocusLimiterRangeStatus, 0);
    EXPECT_EQ(after.lFocusLimiterMode, -1);
    EXPECT_FALSE(camera->IsPollingStopRequested());

    camera->ClearCameraCondition();
    camera->GetCameraCondition(after, true, false);
    EXPECT_EQ(after.lFocusLimiterRangeStatus, 0);
    // No poll or patch has set this status, so after a clear a 0 does not prove that a value was
    // read.
    EXPECT_EQ(after.lModeStatus, 0);

    camera->CheckCameraCondition();
    camera->ResetServiceCameraCondition();
    // Both calls go on to the owner, in the order they were made.
    EXPECT_EQ(owner.calls(), (std::vector<std::string>{"chkCameraCondition(false)", "ClearLastCameraCondition"}));
}

}  // namespace
