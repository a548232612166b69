// Shoot against the fake dispatcher: the release codes it picks from the camera's list, busy
// and refused cameras, a picture taken whose image is late, and continuous focus around the
// shot.
#include <vector>

#include "session_record_fixture.h"

namespace {

// Runs ShootImpl against a scripted fake camera API and checks the result code, the release codes
// sent and the property calls made. SetUp lets the base fixture prepare the session in info and
// then calls script(), which resets the shared fake and queues its answers. A test adds its
// release list with codes(), may override single answers, and shoots; released(), count() and
// propCalls() then read what the fake recorded. Records pile up until the next reset, so a reset
// has to come before the settings of a new case.
class Shooting : public SessionRecord {
protected:
    void SetUp() override {
        SessionRecord::SetUp();
        script();
    }
    // Every picture release sees the buffer count change at once.
    void script() {
        fake.FakeQAPI_Reset();
        fake.FakeQAPI_SetValue("QSDK_GetPriorityMode", QSDK_PRIORITY_CAMERA);
        fake.FakeQAPI_SetCaptureResult(1);
        // The readings 10 and then 9 are the change in the buffer count. With the 10 alone the
        // count stays put, which is how the late image is staged further down.
        fake.FakeQAPI_PushBufferCapacity(10, 0);
        fake.FakeQAPI_PushBufferCapacity(9, 0);
    }
    void codes(std::vector<long> list) {
        fake.FakeQAPI_SetReleaseCodes(0, list.data(), static_cast<long>(list.size()));
    }
    std::vector<long> released() const { return firstArgs("QSDK_Release"); }
};

}  // namespace

// The high byte groups the codes. With {0x104, 0x200, 0x304} the pair 0x200, 0x304 is sent, then
// 4. Without a 0x2xx code, 0x104 is sent alone. {0x200, 0x304} is refused before any release, so a
// 0x1xx code must be listed even when the pair is there.
TEST_F(Shooting, ReleaseCodesFollowTheCameraList) {
    struct Case {
        const char* name;
        std::vector<long> list;
        std::vector<long> released;
        int32_t result;
    } cases[] = {
        {"half and full press, then the end of the half press", {0x104, 0x200, 0x304}, {0x200, 0x304, 4}, 0},
        {"single release", {0x104, 0x304}, {0x104}, 0},
        {"no single release", {0x200, 0x304}, {}, -5},
        {"an end mark in the list spares code 4", {0x104, 0x200, 0x304, 0x504}, {0x200, 0x304}, 0},
        {"the smallest code of each group", {0x304, 0x301, 0x104, 0x102, 0x203, 0x201}, {0x201, 0x301, 4}, 0},
        {"empty list", {}, {}, -5},
    };
    for (const Case& c : cases) {
        // The reset inside script() drops the previous case's calls; without it released() would
        // return the codes of all cases so far.
        script();
        codes(c.list);
        EXPECT_EQ(ShootImpl(info), c.result) << c.name;
        EXPECT_EQ(released(), c.released) << c.name;
    }
}

TEST_F(Shooting, ListOfMoreThan511CodesIsRefused) {
    // All 600 entries are a code that works on its own, so the refusal comes from the length and
    // not from the content.
    std::vector<long> list(600, 0x104);
    codes(list);
    EXPECT_EQ(ShootImpl(info), -5);
    EXPECT_EQ(count("QSDK_Release"), 0);
    EXPECT_EQ(count("QSDK_CapRelease"), 1);
}

// The camera reported the capture, and then its image is late (the buffer count never changes:
// the wrapper gives up with 0x2002) or the camera stops answering: the picture is taken, and
// the half press is still ended.
TEST_F(Shooting, APictureTheCameraReportedIsTakenThoughWhatFollowsFails) {
    struct Case {
        const char* name;
        std::vector<long> list;
        std::vector<long> released;
        long failure;  // of every release, with the capture reported; 0: the image never arrives
    } cases[] = {
        {"single release, image never arrives", {0x104}, {0x104}, 0},
        {"half and full press, image never arrives", {0x104, 0x200, 0x304}, {0x200, 0x304, 4}, 0},
        {"single release, camera stops answering", {0x104}, {0x104}, 0x2001},
        {"full press, camera stops answering", {0x104, 0x200, 0x304}, {0x200, 0x304, 4}, 0x2001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // script() would not do here: its second reading, 9, would let the image arrive. Only the
        // 10 is queued below.
        fake.FakeQAPI_Reset();
        fake.FakeQAPI_SetValue("QSDK_GetPriorityMode", QSDK_PRIORITY_CAMERA);
        fake.FakeQAPI_SetCaptureResult(1);
        fake.FakeQAPI_PushBufferCapacity(10, 0);
        codes(c.list);
        if (c.failure) {
            // The half press goes through, what captures fails after the capture.
            if (c.list.size() > 1) fake.FakeQAPI_PushResult("QSDK_Release", 0, 0);
            // This is the standing answer, used once the pushed ones are spent. For {0x104, 0x200,
            // 0x304} the pushed success goes to 0x200, then 0x304 and the closing 4 both fail with
            // 0x2001.
            fake.FakeQAPI_SetResult("QSDK_Release", -1, c.failure);
            fake.FakeQAPI_SetFailedCaptureResult(1);
        }
        EXPECT_EQ(ShootImpl(info), 0);
        // The exact list also proves that the capturing code is sent once; repeating it after the
        // failure could take a second picture.
        EXPECT_EQ(released(), c.released);
    }
}

TEST_F(Shooting, NoPictureTakenIsRefused) {
    fake.FakeQAPI_SetCaptureResult(0);
    codes({0x104});
    EXPECT_EQ(ShootImpl(info), -5);
    // There is no reset between the two shots, so the list checked below holds 0x104 from the
    // first and 0x200, 0x304 from the second.
    codes({0x104, 0x200, 0x304});
    EXPECT_EQ(ShootImpl(info), -5);
    // No code 4 after a full press that took nothing.
    EXPECT_EQ(released(), (std::vector<long>{0x104, 0x200, 0x304}));
}

// Error 0x1006 maps to -100 (busy) and 0x1001 to -5 (refused). Each of these calls comes before
// the release, so a failure in one must leave the shutter untouched.
TEST_F(Shooting, FailuresGiveBusyOrRefused) {
    struct Case {
        const char* name;
        const char* fn;
        long error;
        int32_t result;
    } cases[] = {
        {"busy priority read", "QSDK_GetPriorityMode", 0x1006, -100},
        {"refused priority read", "QSDK_GetPriorityMode", 0x1001, -5},
        {"busy focus read", "QSDK_GetProp", 0x1006, -100},
        {"refused list", "QSDK_CapRelease", 0x1001, -5},
    };
    for (const Case& c : cases) {
        fake.FakeQAPI_SetResult(c.fn, -1, c.error);
        codes({0x104});
        EXPECT_EQ(ShootImpl(info), c.result) << c.name;
        EXPECT_EQ(count("QSDK_Release"), 0) << c.name;
        // Success is put back by hand because the loop does not reset the fake; otherwise the next
        // case would stop at this call instead of its own.
        fake.FakeQAPI_SetResult(c.fn, 0, 0);
    }
}

TEST_F(Shooting, FailedFullPressEndsTheHalfPress) {
    codes({0x104, 0x200, 0x304});
    // The half press goes through; every release after it stays busy.
    fake.FakeQAPI_PushResult("QSDK_Release", 0, 0);
    fake.FakeQAPI_SetResult("QSDK_Release", -1, 0x1006);
    EXPECT_EQ(ShootImpl(info), -100);
    std::vector<long> r = released();
    // A busy release may be tried again, so the number of calls is left open and just the first
    // and last codes are fixed.
    ASSERT_GE(r.size(), 3u);
    EXPECT_EQ(r.front(), 0x200);
    EXPECT_EQ(r.back(), 4);

    script();
    codes({0x104, 0x200, 0x304});
    fake.FakeQAPI_PushResult("QSDK_Release", 0, 0);
    // Unlike busy, 0x1001 is not retried: 0x304 appears once below, and the closing 4 still
    // follows.
    fake.FakeQAPI_PushResult("QSDK_Release", -1, 0x1001);
    EXPECT_EQ(ShootImpl(info), -5);
    EXPECT_EQ(released(), (std::vector<long>{0x200, 0x304, 4}));
}

TEST_F(Shooting, ContinuousFocusIsRestoredAfterTheShot) {
    fake.FakeQAPI_SetPropValue(QSDK_API_GET_FOCUSMODE, QSDK_FOCUS_AFC);
    codes({0x104});
    EXPECT_EQ(ShootImpl(info), 0);
    // The mode is read through 0x2202 and written through 0x2201: 32769 for the shot, then 32770
    // to return to continuous focus.
    EXPECT_EQ(propCalls(), (std::vector<std::string>{"GetProp 0x2202", "SetProp 0x2201 32769", "SetProp 0x2201 32770"}));

    // Also when the release failed.
    fake.FakeQAPI_Reset();
    // The reset just above removed the first shot's property calls, so the list below belongs to
    // the failing shot alone.
    fake.FakeQAPI_SetValue("QSDK_GetPriorityMode", QSDK_PRIORITY_CAMERA);
    fake.FakeQAPI_SetPropValue(QSDK_API_GET_FOCUSMODE, QSDK_FOCUS_AFC);
    codes({0x104});
    fake.FakeQAPI_SetResult("QSDK_Release", -1, 0x1001);
    EXPECT_EQ(ShootImpl(info), -5);
    EXPECT_EQ(propCalls(), (std::vector<std::string>{"GetProp 0x2202", "SetProp 0x2201 32769", "SetProp 0x2201 32770"}));

    // Single focus is left alone.
    fake.FakeQAPI_Reset();
    fake.FakeQAPI_SetValue("QSDK_GetPriorityMode", QSDK_PRIORITY_CAMERA);
    fake.FakeQAPI_SetPropValue(QSDK_API_GET_FOCUSMODE, QSDK_FOCUS_AFS);
    codes({0x104});
    // The result is not checked here; what counts is that the mode is read once and not written.
    ShootImpl(info);
    EXPECT_EQ(propCalls(), (std::vector<std::string>{"GetProp 0x2202"}));
}

TEST_F(Shooting, FocusSwitchRetriesABusyCameraForHalfASecond) {
    fake.FakeQAPI_SetPropValue(QSDK_API_GET_FOCUSMODE, QSDK_FOCUS_AFC);
    fake.FakeQAPI_SetResult("QSDK_SetProp", -1, 0x1006);
    codes({0x104});
    // Virtual time moves only by the waits inside ShootImpl, so the difference can be compared
    // exactly: five waits of 100 ms make 500000 microseconds.
    int64_t start = korvlr::nowMicros();
    EXPECT_EQ(ShootImpl(info), -100);
    // Tries at 0, 100, ..., 500 ms of the virtual clock; no release without single focus.
    EXPECT_EQ(count("QSDK_SetProp"), 6);
    EXPECT_EQ(korvlr::nowMicros() - start, 500000);
    EXPECT_EQ(count("QSDK_Release"), 0);
}

TEST_F(Shooting, ComputerTakesPriorityAndLiveViewStopsForTheShot) {
    struct Case {
        const char* product;
        int64_t zoom;
        bool zoomReset;
    } cases[] = {{"Pell-2", 3, true}, {"Pell-1", 3, false}, {"Pell-2", 1, false}};
    for (const Case& c : cases) {
        fake.FakeQAPI_Reset();
        fake.FakeQAPI_SetValue("QSDK_GetPriorityMode", QSDK_PRIORITY_CAMERA);
        fake.FakeQAPI_SetCaptureResult(0);
        // With 0x105 the shot succeeds although no capture is reported, whereas 0x104 gives -5 in
        // that situation.
        codes({0x105});
        strcpy(info->cameraDeviceInfo.product, c.product);
        info->throughImageZoom = c.zoom;
        info->boLiveView = 1;
        // Cleared first, so that the 1 found afterwards must come from this shot.
        info->boReStartLiveView = 0;
        EXPECT_EQ(ShootImpl(info), 0) << c.product;
        EXPECT_EQ(info->boReStartLiveView, 1);
        // The order is part of the check: 0x3302 first, then the zoom reset, then the focus read.
        // The reset is expected for Pell-2 at zoom 3, but not for Pell-1 or at zoom 1.
        std::vector<std::string> expected{"SetProp 0x3302"};
        if (c.zoomReset) expected.push_back("SetProp 0x3327 1");
        expected.push_back("GetProp 0x2202");
        EXPECT_EQ(propCalls(), expected) << c.product << " " << c.zoom;
        // A single entry means that priority goes to the computer once and is not handed back
        // after the shot.
        EXPECT_EQ(firstArgs("QSDK_SetPriorityMode"), (std::vector<long>{QSDK_PRIORITY_PC}));
    }
}

TEST_F(Shooting, NoSessionGivesMinusFour) {
    EXPECT_EQ(ShootImpl(nullptr), -4);
    info->boOpen = 0;
    codes({0x104});
    EXPECT_EQ(ShootImpl(info), -4);
    // The total counts from the reset in SetUp, and the codes() setting does not add to it:
    // neither a null session nor a closed one reaches the camera API.
    EXPECT_EQ(fake.FakeQAPI_CallTotal(), 0);
}
