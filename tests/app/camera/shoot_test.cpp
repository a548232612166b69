// Releases over the fake session bundle: each release code against the priority mode, the
// focus mode, the model's focus limiter and the camera's busy answers, read off one journal of
// session calls, focus-mode writes, priority calls, events and image reads; one release at a
// time; the image wait on the step clock; the dummy shot, release cancel and the shoot mode.
// Also the live-view control around them: zoom changes, the clock write inside the live-view
// pause, the zoom-step check, the frames and the tests the views ask. And the focus-setting
// store, judged by the end state of the fake's per-index AF modes and focus areas.
#include <cstdio>
#include <ctime>
#include <memory>
#include <thread>

#include "camera_on_step_clock.h"

namespace {

using kvmodel::ModelClass;
using Journal = std::vector<std::string>;

// The two capability bits split the release rows. With them a release can switch the camera
// priority, rewrite the focus mode and send events 115, 116 and 119. A model without them must
// show none of these, so its rows use kPlainShooter to test the release, the busy retry and the
// image wait by themselves.
const ModelClass kShooter = {.className = "Shooter", .setBits = MODELCAP_PRIORITY_MODE | MODELCAP_FOCUS_LIMITER};
const ModelClass kPlainShooter = {.className = "PlainShooter"};
const ModelClass kReleaseEx = {.className = "ReleaseEx", .setBits = MODELCAP_RELEASE_EX};

// The one release answer that is tried again until the time-out. Other failures, such as 7 or 9 in
// the table below, come back to the caller after a single try.
const fakekorvlr::Result kReleaseBusy{4102};
// Values of property 0x2202, the focus mode. The AF modes kSingle and kZone further down have the
// same two numbers, so a 32769 or 32770 in a journal means something only together with the name
// of the write before it.
constexpr int64_t kAFS = 32769, kAFC = 32770;

// Fixture for the release and live-view tests. A test, or each row of a table after restart(),
// opens a session with openShooter, scripts the fake's answers, calls the camera and compares
// journal() with the expected list. The order matters: openShooter makes session calls itself and
// clears the journal at its end.
class CameraShoot : public CameraOnStepClock {
protected:
    // A session on the model with the camera in this priority mode and focus mode (0: none
    // in the snapshot), MediaRecord 1 and every image read at once.
    void openShooter(const ModelClass& model, int64_t priority, int64_t focusMode, const char* product = "ZRM9A") {
        // Stored before anything else because base() builds the camera name from it, and base() is
        // called a few lines below.
        product_ = product;
        openModel(model, product);
        // The fake's values have to be in place before the poll below, which is what carries them
        // into the camera's own snapshot.
        fake->SetValues("IKorvLR::GetAppCameraPriorityMode", {priority});
        fake->SetValues("KLR_GetMediaRecord", {1});
        fake->SetBaseCondition(base());
        std::vector<std::string> names = {"MediaRecord", "BulbShoot"};
        // With focusMode 0 the name is left out of both the key map and the poll, so the camera
        // has no FocusMode to go by. That is a different case from a camera in manual focus, whose
        // value is 1.
        if (focusMode) {
            fake->SetPropValues(0x2202, {focusMode});
            names.push_back("FocusMode");
        }
        DeviceKeyMap l;
        l.AddKeys(names, false);
        camera->SetDeviceKeyMap(l);
        DevicePropMap polled;
        for (const std::string& n : names) polled[n].SetEmpty();
        camera->GetDeviceProp(polled, false);
        // Checks the set-up itself. If one of these polls failed, the tests would run against a
        // camera without that value and their journals would differ for a reason that has nothing
        // to do with the release.
        for (const std::string& n : names) EXPECT_EQ(polled[n].m_Status, 0) << n;
        // Registered after the poll, so events from opening and polling do not reach the journal
        // as notes.
        camera->AddEventCallback(1, &CameraShoot::onEvent, this);
        // Stands in for the owner's image reader: each call leaves a "read" note and answers with
        // the images member. The default 1 ends the wait at the first read; DummyShoot sets it to
        // 0 so that no image comes at all.
        owner.onReadNewImage([this] {
            fake->Note("read");
            return images.load();
        });
        // Drops the calls made by the set-up, so a journal starts with the first call of the test
        // proper.
        fake->ClearJournal();
    }
    // The poll's base record of the open camera; bulb sets the bulb flag.
    _CAMERA_CONDITION base(bool bulb = false) {
        // Zeroed first, then filled with the few fields the tests need; a camera opened as "ZRM9A"
        // is named "KORVALUX ZRM9A".
        _CAMERA_CONDITION b{};
        std::snprintf(b.cameraName, sizeof b.cameraName, "KORVALUX %s", product_.c_str());
        std::snprintf(b.apertureText, sizeof b.apertureText, "5.6");  // an empty one means no record
        b.shutterSpeedExtension = bulb ? 1 : 0;
        return b;
    }
    // Static because it is passed as a plain function pointer; the fixture comes back through
    // context, which openShooter sets to this. Event 108 becomes the note "e108", so events and
    // session calls stand in one list in the order they happened.
    static int64_t onEvent(uint64_t, int64_t event, void* context) {
        static_cast<CameraShoot*>(context)->fake->Note("e" + std::to_string(event));
        return 0;
    }
    // The journal of a release; a run of image reads counts once.
    Journal journal() {
        // Turns the fake's raw calls into short strings. A call that matches no branch is dropped,
        // so the tests do not fail on extra getters, but a new kind of write stays unseen until it
        // gets a branch here. For KLR_SetProp args[0] is the property and the written values start
        // at args[2].
        Journal got;
        // A missing argument gives an empty string instead of an access past the end, so a call
        // with too few arguments shows up as a mismatch such as "AppRelease " and does not crash
        // the test.
        auto arg = [](const fakekorvlr::Call& c, size_t i) { return c.args.size() > i ? std::to_string(c.args[i]) : ""; };
        for (const fakekorvlr::Call& c : fake->Journal()) {
            std::string s;
            if (c.name == "note") s = c.text;
            else if (c.name == "Shoot") s = "Shoot";
            else if (c.name == "IKorvLR::AppRelease") s = "AppRelease " + arg(c, 0);
            else if (c.name == "IKorvLR::AppReleaseEX") s = "AppReleaseEX " + arg(c, 0);
            else if (c.name == "KLR_SetProp" && !c.args.empty() && c.args[0] == 0x2201) s = "FocusMode " + arg(c, 2);
            else if (c.name == "KLR_SetForceMode") s = "ForceMode " + arg(c, 0);
            else if (c.name == "IKorvLR::SetTempPCPriorityModeForShoot") s = "TempPC";
            else if (c.name == "IKorvLR::SetAppCameraPriorityMode") s = "Priority " + arg(c, 0);
            else if (c.name == "IKorvLR::SetCanShoot") s = "CanShoot " + arg(c, 0);
            else if (c.name == "IKorvLR::SetDummyShoot") s = "Dummy " + arg(c, 0);
            else if (c.name == "KLR_SetMediaRecord") s = "MediaRecord " + arg(c, 0);
            else if (c.name == "IKorvLR::SetAppStopLiveView") s = "StopLiveView";
            else if (c.name == "IKorvLR::SetAppLiveViewMode") s = "LiveViewMode " + arg(c, 0) + arg(c, 1);
            else if (c.name == "IKorvLR::SetThroughImageZoom") s = "SessionZoom " + arg(c, 0);
            else if (c.name == "KLR_SetProp" && !c.args.empty() && c.args[0] == 0x3327) s = "Zoom " + arg(c, 2);
            else if (c.name == "KLR_SetProp" && !c.args.empty() && c.args[0] == 0x3301) s = "Start";
            else if (c.name == "KLR_SetProp" && !c.args.empty() && c.args[0] == 0x3302) s = "Stop";
            else if (c.name == "KLR_SetProp" && !c.args.empty() && c.args[0] == 0x3325) s = "Size " + arg(c, 2);
            else if (c.name == "KLR_SetProp" && !c.args.empty() && c.args[0] == 0x4001) {
                // The clock write carries several values, and all of them from args[2] on are
                // joined, as in "Clock 2026 12 17 9 30 5".
                s = "Clock";
                for (size_t i = 2; i < c.args.size(); ++i) s += " " + arg(c, i);
            }
            else continue;
            // How often the wait reads depends on its timing, so neighbouring reads fold into one
            // entry. Reads with another entry between them still count apart, which keeps the
            // order against the other calls visible.
            if (s == "read" && !got.empty() && got.back() == "read") continue;
            got.push_back(s);
        }
        return got;
    }
    // Counts the single read notes that journal() folds together; ImageWait needs the exact
    // number.
    size_t reads() {
        size_t n = 0;
        for (const fakekorvlr::Call& c : fake->Journal()) n += c.name == "note" && c.text == "read";
        return n;
    }

    // Atomic because the reader may run on another thread than the test body, as with the shot
    // thread in OneReleaseAtATime.
    std::atomic<int64_t> images{1};
    std::string product_;
};

// One release of a sequence: the code (kPlain: the plain Shoot; ex: ShootEx), the answer
// wanted, its time-out and announce.
struct Release {
    // The rows fill this struct by position: {12, 0, 1000} is code 12, answer 0, time-out 1000 ms,
    // and {12, 0, 0, false, true} is the same code with no time-out, announced. A new field
    // belongs at the end, or the rows change their meaning.
    int64_t code;
    int64_t want = 0;
    // 0 allows a single try: a busy answer then goes straight back to the caller as 4102.
    int64_t timeoutMs = 0;
    bool ex = false;
    bool announce = false;
};
// Marks a row for the Shoot overload that takes no code. It shares its value with the answer -1 in
// want, but the two stand in different fields and are not compared with each other.
constexpr int64_t kPlain = -1;

// Each row opens a fresh session, sets the fake's answers, runs its releases in order and compares
// one journal for all of them. Priority 1 on kShooter brings the temporary switch, "ForceMode 1"
// and "TempPC", before a coded release, while priority 2 brings none. After a good release the
// switch stays; after a failed one, or with the dummy flag set, "Priority 1" and event 119 follow.
TEST_F(CameraShoot, ReleaseTable) {
    const struct {
        const char* name;
        const ModelClass* model;
        int64_t priority;
        int64_t focusMode;
        // Answers used up one per call, in order, after which the call succeeds again. With two
        // busy answers on AppRelease and a time-out of 1000 ms, the third try gets through, and
        // the journal shows three tries with event 108 after each.
        std::vector<std::pair<std::string, std::vector<fakekorvlr::Result>>> scripts;
        // Lasting answers of a getter, in contrast to the scripts, which are used up.
        std::vector<std::pair<std::string, int64_t>> values;
        // More than one release in a row tests what the camera keeps between them. After 0x200 the
        // focus mode stays on AF-S, and the camera's AF-C is written back only once the following
        // 12 is done.
        std::vector<Release> releases;
        // Codes are written in decimal here: 0x304 is 3 * 256 + 4 = 772, 0x104 is 260 and 0x20003
        // is 131075. On kShooter, event 115 without a later 116 means that what was shown stays,
        // as after a good 0x500; the failed 0x500 adds the 116.
        Journal journal;
    } kCases[] = {
        {"0x304 on AF-C: AF-S twice, kept for the full press",
         &kShooter, 1, kAFC, {}, {}, {{0x304}},
         {"ForceMode 1", "TempPC", "FocusMode 32769", "FocusMode 32769", "e115", "AppRelease 772", "e108", "e116",
          "read"}},
        {"0x200 then 12: AF-C back after the second",
         &kShooter, 2, kAFC, {}, {}, {{0x200}, {12}},
         {"FocusMode 32769", "AppRelease 512", "AppRelease 12", "e108", "e116", "FocusMode 32770", "read"}},
        {"0x104 on AF-C: AF-S, then AF-C after the release",
         &kShooter, 2, kAFC, {}, {}, {{0x104}},
         {"FocusMode 32769", "e115", "AppRelease 260", "e108", "e116", "FocusMode 32770", "read"}},
        {"busy with time-out 0: one try", &kShooter, 2, kAFS, {{"IKorvLR::AppRelease", {kReleaseBusy}}}, {},
         {{12, 4102}}, {"AppRelease 12", "e108", "e116"}},
        {"busy twice, then free within the time-out", &kPlainShooter, 2, kAFS,
         {{"IKorvLR::AppRelease", {kReleaseBusy, kReleaseBusy}}}, {}, {{12, 0, 1000}},
         {"AppRelease 12", "e108", "AppRelease 12", "e108", "AppRelease 12", "e108", "read"}},
        {"dummy flag set: no wait, priority back", &kShooter, 1, kAFS, {}, {{"IKorvLR::GetDummyShoot", 1}}, {{12}},
         {"ForceMode 1", "TempPC", "AppRelease 12", "e108", "e116", "Priority 1", "e119"}},
        {"not a picture, no priority support", &kPlainShooter, 1, 0, {}, {}, {{0x2000}}, {"AppRelease 8192"}},
        {"failed temporary switch: -1, no release", &kShooter, 1, kAFC,
         {{"IKorvLR::SetTempPCPriorityModeForShoot", {{-5}}}}, {}, {{0x104, -1}}, {"ForceMode 1", "TempPC"}},
        {"failed AF-S write: -1, no release, priority back", &kShooter, 1, kAFC, {{"KLR_SetProp", {{-1, 0x2002}}}},
         {}, {{0x104, -1}}, {"ForceMode 1", "TempPC", "FocusMode 32769", "Priority 1", "e119"}},
        {"half press, then a failed switch: AF-C still back", &kShooter, 1, kAFC,
         {{"IKorvLR::SetTempPCPriorityModeForShoot", {{0}, {-5}}}}, {}, {{0x200}, {12, -1}},
         {"ForceMode 1", "TempPC", "FocusMode 32769", "AppRelease 512", "Priority 1", "e119", "ForceMode 1", "TempPC",
          "ForceMode 1", "FocusMode 32770"}},  // the write's own ForceMode under camera priority
        {"0xA000 around the release", &kShooter, 2, kAFS, {}, {}, {{0xA000}}, {"e115", "AppRelease 40960", "e116"}},
        {"0x9300 around the release", &kShooter, 2, kAFS, {}, {}, {{0x9300}}, {"e115", "AppRelease 37632", "e116"}},
        {"0x500 shown, kept after a good release", &kShooter, 2, kAFS, {}, {}, {{0x500}}, {"e115", "AppRelease 1280"}},
        {"0x500 hidden after a failed release", &kShooter, 2, kAFS, {{"IKorvLR::AppRelease", {{7}}}}, {},
         {{0x500, 7}}, {"e115", "AppRelease 1280", "e116"}},
        {"no limiter, no priority support: the release alone", &kPlainShooter, 1, kAFC, {}, {}, {{0x104}},
         {"AppRelease 260", "e108", "read"}},
        {"announced", &kPlainShooter, 2, 0, {}, {}, {{12, 0, 0, false, true}},
         {"CanShoot 0", "e105", "AppRelease 12", "e108", "read", "CanShoot 1", "e106"}},
        {"ShootEx 3", &kShooter, 1, kAFC, {}, {}, {{3, 0, 0, true}}, {"AppReleaseEX 3", "e108", "e116", "read"}},
        {"ShootEx 0x20003", &kShooter, 2, 0, {}, {}, {{0x20003, 0, 0, true}},
         {"e115", "AppReleaseEX 131075", "e108", "e116", "read"}},
        {"ShootEx 0x30003", &kShooter, 2, 0, {}, {}, {{0x30003, 0, 0, true}},
         {"e115", "AppReleaseEX 196611", "e108", "e116", "read"}},
        {"ShootEx 0x20000 good", &kShooter, 2, 0, {}, {}, {{0x20000, 0, 0, true}}, {"e115", "AppReleaseEX 131072"}},
        {"ShootEx 0x20000 failed", &kShooter, 2, 0, {{"IKorvLR::AppReleaseEX", {{9}}}}, {}, {{0x20000, 9, 0, true}},
         {"e115", "AppReleaseEX 131072", "e116"}},
        {"ShootEx 0x1000000", &kShooter, 2, 0, {}, {}, {{0x1000000, 0, 0, true}},
         {"e115", "AppReleaseEX 16777216", "e116"}},
        {"ShootEx busy to the time-out, dummy: no wait", &kPlainShooter, 2, 0,
         {{"IKorvLR::AppReleaseEX", {kReleaseBusy, {0}}}}, {{"IKorvLR::GetDummyShoot", 1}}, {{3, 0, 100, true}},
         {"AppReleaseEX 3", "e108", "AppReleaseEX 3", "e108"}},
        {"plain Shoot", &kShooter, 1, kAFC, {}, {}, {{kPlain}}, {"ForceMode 1", "e115", "Shoot", "e108", "e116", "read"}},
        {"plain Shoot busy: priority back", &kShooter, 1, 0, {{"Shoot", {{-100}}}}, {}, {{kPlain, -100}},
         {"ForceMode 1", "e115", "Shoot", "e108", "e116", "Priority 1", "e119"}},
        {"plain Shoot announced", &kPlainShooter, 2, 0, {}, {}, {{kPlain, 0, 0, false, true}},
         {"CanShoot 0", "e105", "Shoot", "e108", "read", "CanShoot 1", "e106"}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // A saved focus mode or a switched priority left by one row would change the journal of
        // the next, so no session is shared between rows.
        restart();
        openShooter(*c.model, c.priority, c.focusMode);
        // Scripted after openShooter, so the first scripted answer meets the release and is not
        // used up by a call of the set-up.
        for (const auto& [call, script] : c.scripts) fake->Script(call, script);
        for (const auto& [call, value] : c.values) fake->SetValues(call, {value});
        for (const Release& r : c.releases) {
            int64_t got = 0;
            if (r.code == kPlain) {
                // Preset to a value no row expects, so that the 0 checked below proves Shoot wrote
                // it.
                uint32_t status = 7;
                got = camera->Shoot(&status, false, r.announce, r.timeoutMs);
                EXPECT_EQ(status, 0u);
            } else if (r.ex) {
                got = camera->ShootEx(r.code, nullptr, false, r.announce, r.timeoutMs);
            } else {
                int64_t status = 7;
                got = camera->Shoot(r.code, &status, false, r.announce, r.timeoutMs);
                // In the rows with -1 no release reached the camera, so the status is not checked
                // for them.
                if (r.want != -1) EXPECT_EQ(status, 0);
            }
            EXPECT_EQ(got, r.want) << "code " << r.code;
        }
        EXPECT_EQ(journal(), c.journal);
    }
}

// Holds one release inside the session call on a second thread while the main thread tries the
// other entry points. Each has to be turned away at once with -100, the ownership being taken, and
// must not queue behind the first.
TEST_F(CameraShoot, OneReleaseAtATime) {
    openShooter(kPlainShooter, 2, 0);
    // Armed before the thread starts; otherwise the shot could run through AppRelease before there
    // is anything to stop it.
    fake->ArmBarrier("IKorvLR::AppRelease");
    int64_t first = -7;
    std::thread shot([&] { first = camera->Shoot(12, nullptr, false, true, 0); });
    // Waits until the first shot is really inside the call. Without this, one of the releases
    // below could win the ownership and the test would depend on thread timing.
    ASSERT_TRUE(fake->WaitAtBarrier("IKorvLR::AppRelease", 10000));
    // Already holds the "CanShoot 0" and event 105 of the announced first shot. The refused
    // releases ask for an announcement too, so an unchanged journal proves that they neither
    // announce nor reach the session.
    const Journal before = journal();
    uint32_t status = 0;
    EXPECT_EQ(camera->Shoot(12, nullptr, false, true, 0), -100);
    EXPECT_EQ(camera->ShootEx(3, nullptr, false, true, 0), -100);
    EXPECT_EQ(camera->Shoot(&status, false, true, 0), -100);
    EXPECT_EQ(journal(), before);
    // The camera reports the shot running meanwhile; a cancel goes by.
    DevicePropValue v;
    // While a shot runs the camera reports bit 0x100 in ReleaseStatus; the same read after the
    // join has to show it cleared.
    camera->GetDevicePropDirect("ReleaseStatus", v, false);
    EXPECT_EQ(v.GetLong() & 0x100, 0x100);
    // Called while the barrier is still closed. If the cancel waited for the running shot it would
    // never return, because the barrier opens only on the next line.
    camera->ShootExCancel();
    fake->ReleaseBarrier("IKorvLR::AppRelease");
    // first is written by the other thread, so it may be read only after the join.
    shot.join();
    EXPECT_EQ(first, 0);
    camera->GetDevicePropDirect("ReleaseStatus", v, false);
    EXPECT_EQ(v.GetLong() & 0x100, 0);
    // The ownership is free again.
    EXPECT_EQ(camera->Shoot(12, nullptr, true, false, 0), 0);
}

// The wait ends at the first answer other than 0, and a negative one counts as well: {0, 0, 2}
// takes three reads, {-1} takes one. With 0 throughout it gives up after 5000 ms of the step
// clock; 5001 reads fit one at the start and one after each millisecond. The release still answers
// 0, since the shot itself was good.
TEST_F(CameraShoot, ImageWait) {
    const struct {
        std::vector<int64_t> answers;  // the owner's reads; the last one repeats
        size_t reads;
        int64_t elapsedAtLeastMs;
    } kCases[] = {
        {{1}, 1, 0},
        {{0, 0, 2}, 3, 0},
        {{-1}, 1, 0},
        {{0}, 5001, 5000},  // never an image: 5 s and the release still answers 0
    };
    for (const auto& c : kCases) {
        restart();
        openShooter(kPlainShooter, 2, 0);
        // The list and the position are shared pointers because the handler stays with the owner
        // after this block, and a copy of it must go on counting from the same position.
        auto answers = std::make_shared<std::vector<int64_t>>(c.answers);
        auto next = std::make_shared<size_t>(0);
        owner.onReadNewImage([this, answers, next] {
            fake->Note("read");
            // The index is held at the last entry, so {0} answers 0 for as long as the wait asks.
            const int64_t a = (*answers)[std::min(*next, answers->size() - 1)];
            ++*next;
            return a;
        });
        const int64_t started = clock.nowMs();
        EXPECT_EQ(camera->Shoot(12, nullptr, false, false, 0), 0);
        // Uses reads() because journal() would show the whole wait as a single "read".
        EXPECT_EQ(reads(), c.reads);
        EXPECT_GE(clock.nowMs() - started, c.elapsedAtLeastMs);
    }
}

// A dummy shot sets MediaRecord 4, raises the session's dummy flag, releases and puts the former
// MediaRecord, 1 from openShooter, back. "ZRM9A" releases with code 260 and "Pell-1" with the
// plain Shoot. A failed release also takes the flag down again with "Dummy 0" before the record is
// restored. If only the restore fails, the answer is -1 although the release was good.
TEST_F(CameraShoot, DummyShoot) {
    const struct {
        const char* product;
        std::vector<std::pair<std::string, std::vector<fakekorvlr::Result>>> scripts;
        // Without a known MediaRecord there is nothing to put back afterwards, so the dummy shot
        // answers -1 before its first call and the journal stays empty.
        bool noMediaRecord;
        int64_t want;
        Journal journal;
    } kCases[] = {
        {"ZRM9A", {}, false, 0, {"MediaRecord 4", "Dummy 1", "AppRelease 260", "e108", "MediaRecord 1"}},
        // The plain release waits for the image the session drops.
        {"Pell-1", {}, false, 0, {"MediaRecord 4", "Dummy 1", "Shoot", "e108", "read", "MediaRecord 1"}},
        {"ZRM9A", {}, true, -1, {}},
        {"ZRM9A", {{"KLR_SetMediaRecord", {{-1}}}}, false, -1, {"MediaRecord 4"}},
        {"ZRM9A", {{"IKorvLR::AppRelease", {{7}}}}, false, 7,
         {"MediaRecord 4", "Dummy 1", "AppRelease 260", "e108", "Dummy 0", "MediaRecord 1"}},
        {"ZRM9A", {{"KLR_SetMediaRecord", {{0}, {-1}}}}, false, -1,
         {"MediaRecord 4", "Dummy 1", "AppRelease 260", "e108", "MediaRecord 1"}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.product) + " " + std::to_string(c.want));
        restart();
        openShooter(kPlainShooter, 2, 0, c.product);
        // No image ever arrives, so a release that waits has to run into the end of its wait. On
        // "ZRM9A" the missing "read" shows that there is no wait; "Pell-1" waits in vain and still
        // answers 0.
        images = 0;
        // Has to follow openShooter, whose poll is what gives the camera its MediaRecord.
        if (c.noMediaRecord) camera->ClearCameraCondition();
        for (const auto& [call, script] : c.scripts) fake->Script(call, script);
        uint32_t status = 9;
        EXPECT_EQ(camera->DummyShoot(&status, 0), c.want);
        // Checked for the failing rows as well: the status is reset to 0 even when DummyShoot
        // stops before any call.
        EXPECT_EQ(status, 0u);
        EXPECT_EQ(journal(), c.journal);
    }
}

// Cancelling is itself a release, code 15 through AppRelease or 16 through AppReleaseEX. Whether
// it is offered depends on finding that same code in the capability list: 15 in KLR_CapRelease, or
// 16 in KLR_CapReleaseEx on a model with the release-ex bit. The wrong code for the list, an empty
// list or a failed read all mean no.
TEST_F(CameraShoot, CancelAndWhetherOffered) {
    openShooter(kPlainShooter, 2, 0);
    camera->ShootCancel();
    camera->ShootExCancel();
    EXPECT_EQ(journal(), (Journal{"AppRelease 15", "AppReleaseEX 16"}));

    std::vector<int64_t> long600(600, 1);
    // Index 511 is the last of the 512 entries looked at, so code 15 is still found here; one
    // place further, in beyond, it is not.
    long600[511] = 15;
    std::vector<int64_t> beyond(600, 1);
    beyond[512] = 15;
    const struct {
        const ModelClass* model;
        const char* call;
        std::vector<int64_t> list;
        std::vector<fakekorvlr::Result> script;
        bool want;
    } kCases[] = {
        {&kPlainShooter, "KLR_CapRelease", {12, 15}, {}, true},
        {&kPlainShooter, "KLR_CapRelease", {12, 16}, {}, false},
        {&kPlainShooter, "KLR_CapRelease", {}, {}, false},
        {&kPlainShooter, "KLR_CapRelease", {15}, {{-1}}, false},
        {&kPlainShooter, "KLR_CapRelease", {15}, {{0}, {-1}}, false},
        {&kPlainShooter, "KLR_CapRelease", long600, {}, true},
        {&kPlainShooter, "KLR_CapRelease", beyond, {}, false},  // read only as far as 512
        {&kReleaseEx, "KLR_CapReleaseEx", {3, 16}, {}, true},
        {&kReleaseEx, "KLR_CapReleaseEx", {15}, {}, false},
    };
    for (const auto& c : kCases) {
        restart();
        fake->SetList(c.call, c.list);
        openShooter(*c.model, 2, 0);
        // The row {0}, {-1} lets the first call of the read succeed and the second fail: one good
        // call is not enough for a yes.
        fake->Script(c.call, c.script);
        EXPECT_EQ(camera->IsSupportShootCancel(false), c.want) << c.call << " " << c.list.size();
    }
    // From the capability cache: nothing before it holds "CapRelease".
    restart();
    openShooter(kPlainShooter, 2, 0);
    EXPECT_FALSE(camera->IsSupportShootCancel(true));
    // Puts a descriptor with code 15 straight into the cache. The pointer is left to the cache and
    // the test does not delete it. Kind 1 goes with a filled value list.
    camera->WithDescCache([](DeviceMap<DeviceCapInfo*>& c) {
        auto* d = new DeviceCapInfo;
        d->m_Kind = 1;
        d->m_ValueList = {12, 15};
        c["CapRelease"] = d;
    });
    fake->ClearJournal();
    EXPECT_TRUE(camera->IsSupportShootCancel(true));
    // Together with the yes above, this proves the answer came from the cache and not from a new
    // question to the camera.
    EXPECT_TRUE(callsOf("KLR_CapRelease").empty());
}

// Bit 0x100 switches the session to shoot mode 1, or 3 with bulb, and its absence switches back to
// 0. The camera calls SetShootMode on a change only, and it resets only a mode it has set itself,
// which the flag records.
TEST_F(CameraShoot, ShootModeAndBuffer) {
    openShooter(kPlainShooter, 2, 0);
    // Lists the modes set since the last ClearJournal, so the second check below sees 1 and 0
    // together.
    auto setModes = [&] {
        std::vector<int64_t> got;
        for (const fakekorvlr::Call& c : callsOf("IKorvLR::SetShootMode")) got.push_back(c.args[0]);
        return got;
    };
    camera->UpdateShootMode(0);
    camera->UpdateShootMode(0x100);
    camera->UpdateShootMode(0x100);
    EXPECT_EQ(setModes(), std::vector<int64_t>{1});
    EXPECT_EQ(camera->GetShootModeFlag(), 1);
    camera->UpdateShootMode(0);
    camera->UpdateShootMode(0);
    EXPECT_EQ(setModes(), (std::vector<int64_t>{1, 0}));
    EXPECT_EQ(camera->GetShootModeFlag(), 0);
    // A mode the session has already: no call and no flag, so no reset afterwards.
    fake->SetValues("IKorvLR::GetShootMode", {1});
    fake->ClearJournal();
    camera->UpdateShootMode(0x100);
    camera->UpdateShootMode(0);
    EXPECT_TRUE(setModes().empty());
    // Bulb: mode 3.
    fake->SetBaseCondition(base(true));
    DevicePropMap polled;
    polled["BulbShoot"].SetEmpty();
    // The bulb flag reaches the camera only through a poll. The session still reports mode 1 from
    // the step before, and since 3 differs from it, the call is made.
    camera->GetDeviceProp(polled, false);
    EXPECT_TRUE(camera->IsBulb());
    fake->ClearJournal();
    camera->UpdateShootMode(0x100);
    EXPECT_EQ(setModes(), std::vector<int64_t>{3});

    fake->SetValues("IKorvLR::GetBufferCapacity", {12, 34});
    int64_t images = -1, free = -1;
    // Either output pointer may be null; the two calls fetch one number each.
    camera->GetBufferCapacity(&images, nullptr);
    camera->GetBufferCapacity(nullptr, &free);
    EXPECT_EQ(images, 12);
    EXPECT_EQ(free, 34);
}

// ---------------------------------------------------------------- live-view control

TEST_F(CameraShoot, ChangeLiveViewZoom) {
    // The second argument pauses the live view around the zoom write and the third announces the
    // change with CanShoot and events 105 and 106. The three calls below cover both, neither, and
    // the pause alone. The session's own zoom is set only after the camera has taken the value.
    openShooter(kPlainShooter, 2, 0);
    EXPECT_EQ(camera->ChangeLiveViewZoom(3, true, true, 1000), 0);
    // "LiveViewMode 11" is two arguments, 1 and 1, printed without a space, not the number eleven.
    EXPECT_EQ(journal(), (Journal{"CanShoot 0", "e105", "StopLiveView", "Zoom 3", "SessionZoom 3", "LiveViewMode 11",
                                  "CanShoot 1", "e106"}));
    fake->ClearJournal();
    EXPECT_EQ(camera->ChangeLiveViewZoom(2, false, false, 1000), 0);
    EXPECT_EQ(journal(), (Journal{"Zoom 2", "SessionZoom 2"}));
    // Anything but busy fails at once; the restart still follows.
    fake->ClearJournal();
    // The script meets the zoom write, the first KLR_SetProp of the call. "SessionZoom 5" is
    // therefore missing below, while the live view comes back all the same.
    fake->Script("KLR_SetProp", {{-1, 0x2002}});
    EXPECT_EQ(camera->ChangeLiveViewZoom(5, true, false, 1000), -1);
    EXPECT_EQ(journal(), (Journal{"StopLiveView", "Zoom 5", "LiveViewMode 11"}));
}

TEST_F(CameraShoot, DateTimeAndImageSize) {
    struct tm when{};
    // struct tm counts years from 1900 and months from 0, so 126 and 11 have to arrive at the
    // camera as 2026 and 12. Passing the fields on unchanged would fail every row.
    when.tm_year = 126;
    when.tm_mon = 11;
    when.tm_mday = 17;
    when.tm_hour = 9;
    when.tm_min = 30;
    when.tm_sec = 5;
    const struct {
        const char* product;
        int64_t zoom;
        bool running;
        // The clock is written with the live view stopped and the zoom at 1, and both are put back
        // in reverse order. Zoom 1 needs no zoom writes and a stopped live view no "Stop" and
        // "Start"; "Pell-1" gets the bare clock write even at zoom 3.
        Journal journal;
    } kCases[] = {
        {"ZRM9A", 1, true, {"Stop", "Clock 2026 12 17 9 30 5", "Start"}},
        {"ZRM9A", 3, true, {"Stop", "Zoom 1", "SessionZoom 1", "Clock 2026 12 17 9 30 5", "Zoom 3", "SessionZoom 3", "Start"}},
        {"ZRM9A", 3, false, {"Zoom 1", "SessionZoom 1", "Clock 2026 12 17 9 30 5", "Zoom 3", "SessionZoom 3"}},
        {"Pell-1", 3, false, {"Clock 2026 12 17 9 30 5"}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.product) + " zoom " + std::to_string(c.zoom));
        restart();
        openShooter(kPlainShooter, 2, 0, c.product);
        // The zoom is read from 0x3328 but written through 0x3327, which is why it is set here
        // under another code than the one journal() looks for.
        fake->SetPropValues(0x3328, {c.zoom});
        fake->SetValues("IKorvLR::IsAppStartLiveView", {c.running});
        EXPECT_EQ(camera->SetDateTime(when), 0);
        EXPECT_EQ(journal(), c.journal);
    }
    // The image size: around a running live view; a failed stop skips it; never on "Pell-1".
    const struct {
        const char* product;
        bool running;
        std::vector<fakekorvlr::Result> script;
        Journal journal;
    } kSizes[] = {
        {"ZRM9A", false, {}, {"Size 2"}},
        {"ZRM9A", true, {}, {"Stop", "Size 2", "Start"}},
        {"ZRM9A", true, {{-1, 0x2002}}, {"Stop", "Start"}},
        {"Pell-1", true, {}, {}},
    };
    for (const auto& c : kSizes) {
        SCOPED_TRACE(std::string(c.product) + (c.running ? " running" : ""));
        restart();
        openShooter(kPlainShooter, 2, 0, c.product);
        fake->SetValues("IKorvLR::IsAppStartLiveView", {c.running});
        // Scripted after openShooter, so the failure meets the first write of the size change.
        // With the live view running that is "Stop", and the size write is left out while "Start"
        // still follows.
        fake->Script("KLR_SetProp", c.script);
        camera->SetLiveViewImageSize(2);
        EXPECT_EQ(journal(), c.journal);
    }
}

// THROUGH_ZOOM is the column compared with the camera's list: these steps need 100, 200 and 400.
const ModelClass kZoomSteps = {
    .className = "ZoomSteps",
    .tables = {kvmodel::Store("Zoom", kvmodel::Records({"_VAL", "ZOOM_SLIDER_INDEX", "THROUGH_ZOOM", "APP_ZOOM"},
                                                       {{1, 0, 100, 100}, {2, 1, 200, 200}, {3, 2, 400, 400}}))}};
// Steps whose records have no camera zoom.
const ModelClass kZoomGap = {
    .className = "ZoomGap",
    .tables = {kvmodel::Store("Zoom", kvmodel::Records({"_VAL", "ZOOM_SLIDER_INDEX", "APP_ZOOM"}, {{1, 0, 100}}))}};

// The slider's steps must all exist on the camera. With 100 and 400 offered, step 2 asks for 200,
// finds nothing, and the zoom is disabled as a whole rather than for that step. A list that cannot
// be read disables it too, provided the model has steps with a camera zoom.
TEST_F(CameraShoot, ZoomStepsAgainstTheCamera) {
    const struct {
        const ModelClass* model;
        std::vector<int64_t> cameraZooms;
        std::vector<fakekorvlr::Result> script;
        bool disabled;
    } kCases[] = {
        {&kZoomSteps, {100, 200, 400}, {}, false},
        {&kZoomSteps, {100, 400}, {}, true},
        {&kZoomSteps, {}, {}, true},         // an empty list lacks the first step
        {&kZoomSteps, {100}, {{-1}}, true},  // the list cannot be read
        {&kZoomGap, {}, {}, false},          // steps without a camera zoom are passed over
        {&kPlainShooter, {}, {}, false},     // no steps: nothing to follow
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.model->className) + " " + std::to_string(c.cameraZooms.size()));
        restart();
        openShooter(*c.model, 2, 0);
        DeviceKeyMap l;
        l.AddKeys({"Zoom"}, false);  // descriptors are built for listed names only
        camera->SetDeviceKeyMap(l);
        fake->SetList("KLR_CapProp 0x332B", c.cameraZooms);
        fake->Script("KLR_CapProp", c.script);
        // Starts from the opposite of the expected state, so a check that did nothing would fail
        // in both directions.
        camera->SetLiveViewZoomDisabled(c.disabled ? 0 : 1);
        camera->CheckLiveViewZoomEnable();
        EXPECT_EQ(camera->IsLiveViewZoomDisabled(), c.disabled);
    }
    // The session of the last row is still open and its zoom list is empty. An empty list gives a
    // descriptor of kind 0, not a null pointer. The caller owns the descriptor, hence the
    // unique_ptr.
    std::unique_ptr<DeviceCapInfo> empty(camera->GetThroughImageZoomCap());
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->m_Kind, 0);
    fake->SetList("KLR_CapProp 0x332B", {100, 200});
    std::unique_ptr<DeviceCapInfo> two(camera->GetThroughImageZoomCap());
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(two->m_Kind, 1);
    EXPECT_EQ(two->m_ValueList, (std::vector<int64_t>{100, 200}));
    // The focus area is described by six numbers in m_Range and not by a value list.
    fake->SetValues("KLR_CapProp 0x2235", {1, 2, 3, 4, 5, 6});
    std::unique_ptr<DeviceCapInfo> area(camera->GetFocusAreaCap());
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(std::vector<int64_t>(area->m_Range, area->m_Range + 6), (std::vector<int64_t>{1, 2, 3, 4, 5, 6}));
    // A failed read gives a null pointer, so callers have to test for it, unlike the empty list
    // above.
    fake->Script("KLR_CapProp", {{-1}});
    EXPECT_EQ(std::unique_ptr<DeviceCapInfo>(camera->GetFocusAreaCap()), nullptr);
}

// length goes in as the size of the buffer and comes out as the length of the frame. No frame
// answers -1; a buffer too small answers -2 and keeps the frame, so the caller can come back with
// enough room. Only a successful read uses the frame up.
TEST_F(CameraShoot, LiveViewFrames) {
    openShooter(kPlainShooter, 2, 0);
    uint8_t buffer[8] = {};
    int64_t length = sizeof buffer;
    EXPECT_EQ(camera->GetLiveViewImage(buffer, &length), -1);
    fake->SetText("IKorvLR::GetLiveVIewImage", "JPEG");
    length = 2;
    EXPECT_EQ(camera->GetLiveViewImage(buffer, &length), -2);
    EXPECT_EQ(length, 4) << "the length a frame too large needs";
    // length now holds the 4 bytes the frame needs; it is set back to the buffer's real size
    // before the second try.
    length = sizeof buffer;
    EXPECT_EQ(camera->GetLiveViewImage(buffer, &length), 0);
    EXPECT_EQ(length, 4);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 4), "JPEG");
    EXPECT_EQ(camera->GetLiveViewImage(buffer, &length), -1) << "a frame is read once";
}

const ModelClass kCrop = {.className = "Crop", .setBits = MODELCAP_CROP_MODE};
const ModelClass kStatusEx = {.className = "StatusEx", .setBits = MODELCAP_RELEASE_STATUS_EX};

// Three questions the views ask before they let the user zoom, scroll or click a focus area,
// answered from the polled state. The second and third rows differ in pre-AF alone, which takes
// the zoom away. The fifth and sixth differ in the focus-point setting alone: 2 still allows
// scroll and click at status 0x4000, 1 does not.
TEST_F(CameraShoot, ViewPermissions) {
    // Release status, FocusMode, PreAFMode, NumberFocusPoint, AFMode -> zoom, scroll, click.
    const struct {
        bool running;
        int64_t status;
        int64_t focusMode, preAF, points, afMode;
        bool zoom, scroll, click;
    } kCases[] = {
        {false, 0xC000, kAFC, 1, 1, 32769, true, true, false},  // not running: zoom and scroll free
        {true, 0, kAFC, 0, 1, 32769, true, true, true},
        {true, 0, kAFC, 1, 1, 32769, false, true, true},         // pre-AF keeps the zoom
        {true, 0x4000, kAFC, 0, 1, 32770, false, false, true},   // busy on AF-C
        {true, 0x4000, kAFS, 0, 2, 32769, true, true, true},     // the largest focus-point setting
        {true, 0x4000, kAFS, 0, 1, 32769, true, false, false},   // single point
        {true, 0x8000, kAFS, 0, 2, 32770, true, false, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + std::to_string(c.points) + " " + std::to_string(c.afMode));
        restart();
        openShooter(kStatusEx, 2, 0);
        fake->SetValues("IKorvLR::IsAppStartLiveView", {c.running});
        fake->SetValues("KLR_GetReleaseStatus", {c.status});
        fake->SetPropValues(0x2202, {c.focusMode});
        fake->SetPropValues(0x2222, {c.preAF});
        fake->SetPropValues(0x2258, {c.points});
        fake->SetPropValues(0x2204, {c.afMode, c.afMode});
        DeviceKeyMap l;
        l.AddKeys({"ReleaseStatus", "FocusMode", "PreAFMode", "NumberFocusPoint", "AFMode"}, false);
        camera->SetDeviceKeyMap(l);
        DevicePropMap polled;
        // Carries the values set above into the camera; asked before this poll, the questions
        // would be answered from the state openShooter left.
        camera->GetDeviceProp(polled, false);
        EXPECT_EQ(camera->IsPreAFOn(), c.preAF == 1);
        EXPECT_EQ(camera->IsEnableLiveViewZoom(), c.zoom);
        EXPECT_EQ(camera->IsEnableLiveViewScroll(), c.scroll);
        EXPECT_EQ(camera->IsEnableFocusAreaClick(), c.click);
    }
    // Without the extended release status bit 14 is busy for the strict test too.
    restart();
    openShooter(kPlainShooter, 2, 0);
    fake->SetValues("KLR_GetReleaseStatus", {0x4000});
    DeviceKeyMap statusOnly;
    statusOnly.AddKeys({"ReleaseStatus"}, false);
    camera->SetDeviceKeyMap(statusOnly);
    DevicePropMap status;
    camera->GetDeviceProp(status, false);
    // The argument true asks for the strict test. The rows above ran on a model with the extended
    // status, where 0x4000 alone did not forbid a click.
    EXPECT_TRUE(camera->IsReleaseStatusBusy(true));
    EXPECT_FALSE(camera->IsEnableFocusAreaClick());
    // The zoom limits: 160 is over the image limit only; with crop mode on both from 131.
    EXPECT_FALSE(camera->IsLiveViewImageZoomOverLimit(159));
    EXPECT_TRUE(camera->IsLiveViewImageZoomOverLimit(160));
    EXPECT_FALSE(camera->IsLiveViewZoomOverLimit(160));
    EXPECT_TRUE(camera->IsLiveViewZoomOverLimit(161));
    restart();
    openShooter(kCrop, 2, 0);
    fake->SetPropValues(0x2268, {1, 1});
    DeviceKeyMap l;
    l.AddKeys({"CropMode"}, false);
    camera->SetDeviceKeyMap(l);
    DevicePropMap polled;
    camera->GetDeviceProp(polled, false);
    // Stops here if crop mode did not arrive, because the limits below would then be the ordinary
    // ones.
    ASSERT_TRUE(camera->IsCropModeOn());
    // One value on each side of the crop limit: 130 passes both tests and 131 fails both, whereas
    // without crop mode the two limits lie one apart.
    for (int32_t zoom : {130, 131}) {
        EXPECT_EQ(camera->IsLiveViewImageZoomOverLimit(zoom), zoom == 131);
        EXPECT_EQ(camera->IsLiveViewZoomOverLimit(zoom), zoom == 131);
    }
}

// ---------------------------------------------------------------- focus-setting store

const ModelClass kPerMode = {.className = "PerMode", .setBits = MODELCAP_AFMODE_PER_FOCUSMODE};
// The first three are AF modes; kManual is a focus mode and is passed to openShooter and cameraHas
// in that place.
constexpr int64_t kSingle = 32769, kZone = 32770, kWide = 32771, kManual = 1;

// Fixture for the saved focus settings. The fake keeps an AF mode and a focus area per index and
// changes them when the camera writes, so tests can look at the result with afMode() and area()
// and at the order of writes with focusWrites(). The usual course is: give the camera a state,
// back it up, change the state, then apply or restore.
class FocusStore : public CameraShoot {
protected:
    void setAF(long index, int64_t mode, std::vector<int64_t> area) {
        fake->SetValues("AFMode #" + std::to_string(index), {mode});
        fake->SetValues("FocusArea #" + std::to_string(index), std::move(area));
    }
    // Answers -1 if the fake holds nothing for the index, which no AF mode in these tests equals.
    int64_t afMode(long index) {
        const std::vector<int64_t> v = fake->Values("AFMode #" + std::to_string(index));
        return v.empty() ? -1 : v[0];
    }
    std::vector<int64_t> area(long index) { return fake->Values("FocusArea #" + std::to_string(index)); }
    // The dispatcher writes of the AF mode (index, mode) and of the focus area (index, x).
    std::vector<std::string> focusWrites() {
        std::vector<std::string> got;
        for (const fakekorvlr::Call& c : fake->Journal()) {
            // args[2] is read below, so shorter calls are passed over.
            if (c.name != "KLR_SetProp" || c.args.size() < 3) continue;
            // Two values are an index and a mode, printed "AF 1=32769"; a single value is the mode
            // alone, "AF 32769". For an area only the index is printed, so its coordinates have to
            // be checked through area().
            if (c.args[0] == 0x2203)
                got.push_back("AF " + (c.args[1] == 2 ? std::to_string(c.args[2]) + "=" + std::to_string(c.args[3])
                                                       : std::to_string(c.args[2])));
            if (c.args[0] == 0x2205) got.push_back("Area " + std::to_string(c.args[2]));
        }
        return got;
    }
    // Every index in one state, the grid, and the camera's FocusMode for the direct reads.
    void cameraHas(int64_t focusMode, int64_t points, int64_t mode, std::vector<int64_t> a) {
        fake->SetPropValues(0x2202, {focusMode});
        fake->SetPropValues(0x2258, {points});
        fake->SetPropValues(0x2204, {mode});
        // Index 3 gets a state too, although the writes expected below go to 0, 1, 2 and 4.
        for (long i : {0, 1, 2, 3, 4}) setAF(i, mode, a);
    }
};

// Walks through one shot: the backup stores what the user chose, cameraHas then puts the camera in
// the prepared state, Apply brings the user's choice on for the shot and Revert goes back. Backup
// has to come before the prepared state is set, or it would store that instead.
TEST_F(FocusStore, ApplyAndRevert) {
    // The user's AF-S, SINGLE, finest grid and the area the camera has: nothing either way.
    openShooter(kPlainShooter, 2, kAFS);
    cameraHas(kAFS, 2, kSingle, {5, 6, 1});
    camera->BackupAFSettingsAll();
    // The backup may write to the camera itself, so its calls are dropped before the writes of
    // Apply and Revert are judged.
    fake->ClearJournal();
    EXPECT_EQ(camera->ApplySavedFocusSetting(5000), 0);
    EXPECT_EQ(camera->RevertFocusSetting(5000), 0);
    EXPECT_TRUE(focusWrites().empty());
    // Goes further than the line above: no property at all is written, the focus-point grid
    // included.
    EXPECT_TRUE(callsOf("KLR_SetProp").empty());

    // The user's ZONE and another area: both go on for the shot, the camera's area comes back
    // after it, and AF mode SINGLE.
    cameraHas(kAFS, 2, kZone, {9, 9, 2});
    camera->BackupAFSettingsAll();
    cameraHas(kAFS, 2, kSingle, {1, 1, 1});  // the prepared state
    fake->ClearJournal();
    EXPECT_EQ(camera->ApplySavedFocusSetting(5000), 0);
    EXPECT_EQ(afMode(1), kZone);
    EXPECT_EQ(area(1), (std::vector<int64_t>{9, 9, 2}));
    EXPECT_EQ(camera->RevertFocusSetting(5000), 0);
    EXPECT_EQ(afMode(1), kSingle);
    EXPECT_EQ(area(1), (std::vector<int64_t>{1, 1, 1}));

    // MANUAL: no AF mode, only the area.
    cameraHas(kManual, 2, kZone, {9, 9, 2});
    camera->BackupAFSettingsAll();
    cameraHas(kManual, 2, kSingle, {1, 1, 1});
    fake->ClearJournal();
    camera->ApplySavedFocusSetting(5000);
    EXPECT_EQ(focusWrites(), std::vector<std::string>{"Area 1"});
    fake->ClearJournal();
    EXPECT_EQ(camera->RevertFocusSetting(5000), 0);
    EXPECT_EQ(focusWrites(), std::vector<std::string>{"Area 1"});
    // A failed read of the camera's state: nothing written.
    fake->ClearJournal();
    // The first property read fails. Apply then does not know what it would have to put back,
    // writes nothing and still answers 0, so the shot is not held up.
    fake->Script("KLR_GetProp", {{-1}});
    EXPECT_EQ(camera->ApplySavedFocusSetting(5000), 0);
    EXPECT_TRUE(focusWrites().empty());
}

// Follows three indices with different AF modes through backup, loss and restore. The area of a
// wide-tracking index can be read or written only while the index is on another mode, which
// explains the detour over SINGLE in both directions.
TEST_F(FocusStore, WideTrackingRoundTripAndZoneHalving) {
    openShooter(kPerMode, 2, kAFC);
    cameraHas(kAFC, 2, kSingle, {0, 0, 0});
    setAF(1, kWide, {8, 6, 1});
    setAF(2, kSingle, {4, 4, 2});
    setAF(4, kZone, {7, -7, 3});
    fake->ClearJournal();
    EXPECT_EQ(camera->BackupAFSettingsAll(), 0);
    // Tracking is left for SINGLE to read its area, then set again.
    EXPECT_EQ(focusWrites(), (std::vector<std::string>{"AF 1=32769", "AF 1=32771"}));
    CKVCamera::SavedFocusSetting saved = camera->GetSavedFocusSetting();
    EXPECT_EQ(saved.afModeOfMode[1], kWide);
    EXPECT_EQ(saved.focusAreaOfMode[1].lX, 8);
    // 7 / 2 is 3 and -7 / 2 is -3 in integer division; a right shift would give -4 for the second.
    // The size stays 3.
    EXPECT_EQ(saved.focusAreaOfMode[4].lX, 3);  // ZONE on the finest grid: halved towards zero
    EXPECT_EQ(saved.focusAreaOfMode[4].lY, -3);
    EXPECT_EQ(saved.focusAreaOfMode[4].lSize, 3);

    // The camera forgets; the store puts everything back, tracking last.
    cameraHas(kAFC, 1, kSingle, {0, 0, 0});
    fake->ClearJournal();
    EXPECT_EQ(camera->RestoreAFSettings(false), 0);
    const std::vector<std::string> w = focusWrites();
    // The comparison below takes the first seven entries, so there must be that many. Writes after
    // them are left open.
    ASSERT_GE(w.size(), 7u);
    // AF modes go first, with SINGLE in place of tracking on index 1, then the areas, and tracking
    // last. Setting tracking at once would leave index 1 without its area.
    EXPECT_EQ(std::vector<std::string>(w.begin(), w.begin() + 7),
              (std::vector<std::string>{"AF 1=32769", "AF 2=32769", "AF 4=32770", "Area 1", "Area 2", "Area 4",
                                        "AF 1=32771"}));
    EXPECT_EQ(afMode(1), kWide);
    EXPECT_EQ(afMode(2), kSingle);
    EXPECT_EQ(afMode(4), kZone);
    EXPECT_EQ(area(1), (std::vector<int64_t>{8, 6, 1}));
    EXPECT_EQ(area(2), (std::vector<int64_t>{4, 4, 2}));
    // The halved values are written back as stored, without doubling, since the grid is now at
    // setting 1.
    EXPECT_EQ(area(4), (std::vector<int64_t>{3, -3, 3}));

    // While the camera releases, tracking indices are not touched by the backup.
    restart();
    openShooter(kPerMode, 2, kAFC);
    cameraHas(kAFC, 2, kSingle, {0, 0, 0});
    setAF(1, kWide, {8, 6, 1});
    // Status 0x8000 means a release is running, so the switch to SINGLE is left out. The one write
    // sets the tracking mode the index already has, and since its area was not read, the saved x
    // stays 0.
    fake->SetValues("KLR_GetReleaseStatus", {0x8000});
    fake->ClearJournal();
    camera->BackupAFSettingsAll();
    EXPECT_EQ(focusWrites(), std::vector<std::string>{"AF 1=32771"});
    EXPECT_EQ(camera->GetSavedFocusSetting().focusAreaOfMode[1].lX, 0);
}

TEST_F(FocusStore, RestoreOnManualAndSetFocusArea) {
    openShooter(kPlainShooter, 2, kManual);
    cameraHas(kManual, 2, kWide, {3, 3, 1});
    camera->BackupAFSettingsAll();
    cameraHas(kManual, 2, kSingle, {0, 0, 0});
    fake->ClearJournal();
    EXPECT_EQ(camera->RestoreAFSettings(false), 0);
    // rfind with position 0 matches at the very start only, so this says that no write begins with
    // "AF"; "Area" does not match.
    for (const std::string& w : focusWrites()) EXPECT_EQ(w.rfind("AF", 0), std::string::npos) << w;
    EXPECT_EQ(area(1), (std::vector<int64_t>{3, 3, 1}));

    // Tracking saved: SetFocusArea leaves the area alone after the AF mode.
    restart();
    openShooter(kPlainShooter, 2, kAFS);
    cameraHas(kAFS, 2, kWide, {3, 3, 1});
    camera->BackupAFSettingsAll();
    cameraHas(kAFS, 2, kSingle, {0, 0, 0});
    fake->ClearJournal();
    _FOCUS_AREA current{};
    // Preset to true so that the false checked below must come from SetFocusArea.
    bool changed = true;
    EXPECT_TRUE(camera->SetFocusArea(&current, &changed));
    EXPECT_FALSE(changed);
    EXPECT_EQ(afMode(1), kWide);
    EXPECT_EQ(area(1), (std::vector<int64_t>{0, 0, 0}));
    // ZONE saved: the area follows and counts as changed; a failed area write puts the camera's
    // AF mode back.
    cameraHas(kAFS, 2, kZone, {3, 3, 1});
    camera->BackupAFSettingsAll();
    cameraHas(kAFS, 2, kSingle, {0, 0, 0});
    EXPECT_TRUE(camera->SetFocusArea(&current, &changed));
    EXPECT_TRUE(changed);
    EXPECT_EQ(area(1), (std::vector<int64_t>{3, 3, 1}));
    cameraHas(kAFS, 2, kSingle, {0, 0, 0});
    fake->ClearJournal();
    // The first write, the AF mode, succeeds and the second, the area, fails. The third write puts
    // 32769 back, so the camera is not left with the new mode and the old area.
    fake->Script("KLR_SetProp", {{0}, {-1, 0x2002}});
    EXPECT_FALSE(camera->SetFocusArea(&current, &changed));
    EXPECT_FALSE(changed);
    EXPECT_EQ(focusWrites(), (std::vector<std::string>{"AF 32770", "Area 1", "AF 32769"}));
}

TEST_F(FocusStore, PrepareAndCopies) {
    const struct {
        const char* product;
        int64_t releaseStatus;
        // Counts raw property writes. From ZONE and grid 1 two are needed; during a release
        // "ZRM9A" makes none and the call still returns true, while "Pell-1" makes its single
        // write whatever the status.
        size_t writes;
        bool statusRead;
    } kCases[] = {
        {"ZRM9A", 0, 2, true},       // SINGLE and the finest grid
        {"ZRM9A", 0x8000, 0, true},  // a release runs: nothing changes
        {"Pell-1", 0x8000, 1, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.product) + " " + std::to_string(c.releaseStatus));
        restart();
        openShooter(kPlainShooter, 2, kAFS, c.product);
        // Both settings differ from the prepared state on purpose; a camera already on SINGLE and
        // grid 2 would give no writes to count.
        cameraHas(kAFS, 1, kZone, {1, 1, 1});
        camera->BackupAFSettingsAll();
        // Set after the backup, which therefore runs with the camera idle.
        fake->SetValues("KLR_GetReleaseStatus", {c.releaseStatus});
        DeviceKeyMap l;
        l.AddKeys({"ReleaseStatus"}, false);
        camera->SetDeviceKeyMap(l);
        DevicePropMap polled;
        camera->GetDeviceProp(polled, false);
        fake->ClearJournal();
        EXPECT_TRUE(camera->PrepareFocusAreaSetting());
        EXPECT_EQ(callsOf("KLR_SetProp").size(), c.writes);
    }

    // The settings of index 0 to every focus mode.
    const struct {
        int64_t focusMode;
        std::vector<fakekorvlr::Result> script;
        int64_t want;
        // All AF modes are written before the first area, and index 0, the source, is written
        // along with the others. On manual focus the AF modes are left out.
        std::vector<std::string> writes;
    } kCopies[] = {
        {kAFS, {}, 0, {"AF 0=32770", "AF 1=32770", "AF 2=32770", "AF 4=32770", "Area 0", "Area 1", "Area 2", "Area 4"}},
        {kManual, {}, 0, {"Area 0", "Area 1", "Area 2", "Area 4"}},
        // A FocusMode that cannot be read counts as manual and fails the copy.
        {kAFS, {{0}, {0}, {-1}}, -1, {"Area 0", "Area 1", "Area 2", "Area 4"}},
    };
    for (const auto& c : kCopies) {
        restart();
        openShooter(kPerMode, 2, kAFS);
        cameraHas(c.focusMode, 2, kSingle, {0, 0, 0});
        setAF(0, kZone, {5, 5, 2});
        // In the failing row the first two property reads succeed and the third, the FocusMode,
        // fails. The areas are copied even then, as the check on index 4 shows for all rows.
        fake->Script("KLR_GetProp", c.script);
        fake->ClearJournal();
        EXPECT_EQ(camera->CopyAFSettingsToAllFocusModes(), c.want);
        EXPECT_EQ(focusWrites(), c.writes);
        EXPECT_EQ(area(4), (std::vector<int64_t>{5, 5, 2}));
    }
    restart();
    openShooter(kPlainShooter, 2, kAFS);
    fake->ClearJournal();
    // Without an AF mode per focus mode there is nothing to copy: the call succeeds without
    // reading or writing a property.
    EXPECT_EQ(camera->CopyAFSettingsToAllFocusModes(), 0);
    EXPECT_TRUE(callsOf("KLR_GetProp").empty());
    EXPECT_TRUE(callsOf("KLR_SetProp").empty());

    // Area and AF mode to indices 1, 2 and 4; the AF modes re-read.
    restart();
    openShooter(kPerMode, 2, kAFS);
    fake->ClearJournal();
    EXPECT_EQ(camera->SetFocusAreaAll({2, 3, 1}, true), 0);
    camera->SetAFModeAll(kZone);
    EXPECT_EQ(focusWrites(), (std::vector<std::string>{"Area 1", "Area 2", "Area 4", "AF 1=32770", "AF 2=32770",
                                                        "AF 4=32770"}));
    // Changes the camera behind the store's back; UpdateAFModeAll has to fetch the new mode for
    // index 2 in place of the ZONE set just before.
    setAF(2, kWide, {});
    camera->UpdateAFModeAll();
    EXPECT_EQ(camera->GetSavedFocusSetting().afModeOfMode[2], kWide);
}

}  // namespace
