// The dispatcher binding and its release wrappers, against the fake dispatcher. The waits run
// on a virtual clock, so every retry and poll lands on an exact time.
#include <time.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_qapi_client.h"
#include "korv_sdk.h"
#include "korvlr_clock.h"
#include "test_clock.h"

namespace {

// Places the module next to the wanted variant of the fake bundle. The binding searches from the
// module's folder, so this has to run before a CKorvSDK is constructed.
void bindTo(const std::string& variant) { SetModulePath((fakeQapiFolder(variant) + "/KorvLR_Pro.bundle").c_str()); }

int64_t virtualNow() { return korvlr::nowMicros(); }

// The event callback is a plain function without access to the fixture, so what it records goes
// into a static list. That list outlives a test, which is why SetUp clears it.
struct Events {
    static std::vector<long>& list() {
        static std::vector<long> v;
        return v;
    }
    static long record(void*, long event, uintptr_t) {
        list().push_back(event);
        return 0;
    }
};

class KorvSdkRelease : public ::testing::Test {
protected:
    // The virtual clock and the module path have to be in place before the binding is created. A
    // fake that did not load ends the set-up at once, since its pointers would be null.
    void SetUp() override {
        ASSERT_TRUE(fake.ok());
        KorvLRClock c = testclock::Virtual::clock();
        korvlr::setClock(&c);
        Events::list().clear();
        bindTo("full");
        sdk = std::make_unique<CKorvSDK>(nullptr, "/", Events::record, 0);
        ASSERT_EQ(sdk->GetError(), CKorvSDK::kBound);
        h = fake.FakeQAPI_DeviceHandle(0);
    }
    // The binding goes first, while the virtual clock is still installed. A null clock then puts
    // the real one back for the tests that follow.
    void TearDown() override {
        sdk.reset();
        korvlr::setClock(nullptr);
    }
    // Calls through the table entry that callers use, which is the wrapper and not the
    // dispatcher's own function. The capture count is handed out only to tests that ask for it.
    long release(long code, long* capture = nullptr) {
        long cap = 0, second = 0;
        return sdk->m_pfnRelease(h, code, capture ? capture : &cap, &second);
    }

    FakeQapi fake;
    std::unique_ptr<CKorvSDK> sdk;
    QSDK_Handle h = nullptr;
};

}  // namespace

TEST(KorvSdkBinding, BindsTheWholeTableOrRefusesTheBundle) {
    FakeQapi keepLoaded;  // the same library the binding loads
    struct Case {
        const char* variant;
        int result;
    } cases[] = {{"full", CKorvSDK::kBound},
                 {"no_getprop", CKorvSDK::kNameMissing},
                 {"no_init", CKorvSDK::kNameMissing},
                 {"no_serialno", CKorvSDK::kNameMissing},
                 {"absent", CKorvSDK::kLoadFailed}};
    // Binding is all or nothing: a single missing name leaves the module handle and the function
    // pointers null, just as a bundle that cannot be loaded does.
    for (const Case& c : cases) {
        bindTo(c.variant);
        CKorvSDK sdk(nullptr, "/", nullptr, 0);
        EXPECT_EQ(sdk.GetError(), c.result) << c.variant;
        EXPECT_EQ(sdk.GetHModule() != nullptr, c.result == CKorvSDK::kBound) << c.variant;
        EXPECT_EQ(sdk.m_pfnGetProp != nullptr, c.result == CKorvSDK::kBound) << c.variant;
        // The global pointer is set even when the binding failed, so a non-null pointer alone does
        // not mean the table can be used; GetError has to be asked.
        EXPECT_EQ(g_pKorvSDK.load(), &sdk);
        if (c.result == CKorvSDK::kBound) {
            // Callers reach the wrappers; the dispatcher's own functions sit beside them.
            EXPECT_EQ(sdk.m_pfnRelease, &CKorvSDK::replace_QSDK_Release);
            EXPECT_EQ(sdk.m_pfnReleaseEx, &CKorvSDK::replace_QSDK_ReleaseEx);
            EXPECT_NE(sdk.m_pfnQSDK_Release, nullptr);
        }
    }
    EXPECT_EQ(g_pKorvSDK.load(), nullptr);
}

TEST(KorvSdkBinding, SubPathIsNormalisedBetweenFolderAndBundle) {
    // The module sits one folder above the variant folders.
    SetModulePath((fakeQapiFolder("") + "KorvLR_Pro.bundle").c_str());
    // The four spellings must lead to the same bundle, with a separator missing or doubled on
    // either side. A null sub path is also accepted; it finds no bundle in the module's own
    // folder.
    for (const char* sub : {"full", "/full", "full/", "/full/"}) {
        CKorvSDK sdk(nullptr, sub, nullptr, 0);
        EXPECT_EQ(sdk.GetError(), CKorvSDK::kBound) << sub;
    }
    CKorvSDK none(nullptr, nullptr, nullptr, 0);
    EXPECT_EQ(none.GetError(), CKorvSDK::kLoadFailed);
}

TEST(KorvSdkBinding, UncalledHelpersLookUpAndSetTheBindingTheWrappersUse) {
    bindTo("full");
    CKorvSDK sdk(nullptr, "/", nullptr, 0);
    ASSERT_EQ(sdk.GetError(), CKorvSDK::kBound);
    HMODULE m = sdk.GetHModule();

    // The entry is whatever the lookup found; the value comes back as given.
    void* entry = reinterpret_cast<void*>(1);
    // The last argument is handed back untouched, whether or not the name is found: 42 here, -2
    // for the missing names below.
    EXPECT_EQ(CKorvSDK::GetProcAddressWithIndirection(m, "QSDK_GetProp", &entry, 42), 42);
    EXPECT_EQ(entry, GetProcAddress(m, "QSDK_GetProp"));
    EXPECT_NE(entry, nullptr);
    // The entry starts at 1 and must become null for an unknown name and for a null one, so no old
    // address is left behind.
    for (const char* missing : {"QSDK_NoSuchCall", static_cast<const char*>(nullptr)}) {
        entry = reinterpret_cast<void*>(1);
        EXPECT_EQ(CKorvSDK::GetProcAddressWithIndirection(m, missing, &entry, -2), -2);
        EXPECT_EQ(entry, nullptr);
    }
    entry = reinterpret_cast<void*>(1);
    EXPECT_EQ(CKorvSDK::GetProcAddressWithIndirection(nullptr, "QSDK_GetProp", &entry, 0), 0);
    EXPECT_EQ(entry, nullptr);
    // A null place for the entry is allowed; the lookup then just returns its value.
    EXPECT_EQ(CKorvSDK::GetProcAddressWithIndirection(m, "QSDK_GetProp", nullptr, 7), 7);

    // These two only clear and set the global pointer: sdk itself stays alive and is registered
    // again by the second call.
    CKorvSDK::replace_Exit();
    EXPECT_EQ(g_pKorvSDK.load(), nullptr);
    CKorvSDK::replace_Init(&sdk);
    EXPECT_EQ(g_pKorvSDK.load(), &sdk);
}

TEST_F(KorvSdkRelease, BusyReleaseIsRetriedEvery100msUntil500msHavePassed) {
    // Set in this way, the busy answer holds for each try, so only the time window can end the
    // retries.
    fake.FakeQAPI_SetResult("QSDK_Release", -1, QSDK_ERR_BUSY_RETRY);
    int64_t start = virtualNow();
    EXPECT_EQ(release(1), -1);
    // Tries at 0, 100, ..., 500 ms: the last one is past the window.
    EXPECT_EQ(fake.FakeQAPI_CallCount("QSDK_Release"), 6);
    EXPECT_EQ(virtualNow() - start, 500000);
}

// Queued answers are used up one by one, and the fake then succeeds: two busy answers make three
// tries. In the last case the second try meets 0x1005, which ends the retries with -1.
TEST_F(KorvSdkRelease, RetryEndsAtOnceOnSuccessOrAnotherError) {
    struct Case {
        std::vector<long> errors;  // one failed try each, then success
        long otherError;           // a final failure with this number, when non-zero
        long result;
        int tries;
    } cases[] = {
        {{QSDK_ERR_BUSY_RETRY, QSDK_ERR_BUSY_RETRY}, 0, 0, 3},
        {{}, 0, 0, 1},
        {{QSDK_ERR_BUSY_RETRY}, QSDK_ERR_BUSY, -1, 2},  // 0x1005 is not retried
    };
    for (const Case& c : cases) {
        fake.FakeQAPI_Reset();
        for (long e : c.errors) fake.FakeQAPI_PushResult("QSDK_Release", -1, e);
        if (c.otherError) fake.FakeQAPI_PushResult("QSDK_Release", -1, c.otherError);
        EXPECT_EQ(release(0x200), c.result);
        EXPECT_EQ(fake.FakeQAPI_CallCount("QSDK_Release"), c.tries);
    }
}

// A release that failed once its capture had started is never sent again: a busy camera then
// held up only the new image's information, which is read again by itself.
TEST_F(KorvSdkRelease, AReleaseThatFailedAfterItsCaptureStartedIsNotRepeated) {
    // The capture count decides whether a busy error may be retried. With 1 the release is sent
    // once and counts as a success; with 0 it is sent six times, at 0 to 500 ms, and then fails.
    struct Case {
        long error, failedCapture, result;
        int tries;
    } cases[] = {
        {QSDK_ERR_BUSY_RETRY, 1, 0, 1},  // the picture is taken
        {QSDK_ERR_BUSY, 1, -1, 1},       // any other failure is the release's
        {QSDK_ERR_BUSY_RETRY, 0, -1, 6},  // nothing started: retried for 500 ms
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "error 0x" << std::hex << c.error << ", capture " << c.failedCapture);
        fake.FakeQAPI_Reset();
        fake.FakeQAPI_SetResult("QSDK_Release", -1, c.error);
        fake.FakeQAPI_SetFailedCaptureResult(c.failedCapture);
        long capture = 0;
        EXPECT_EQ(release(0x200, &capture), c.result);
        EXPECT_EQ(fake.FakeQAPI_CallCount("QSDK_Release"), c.tries);
        // The count reaches the caller even when the release itself failed.
        EXPECT_EQ(capture, c.failedCapture);
    }
}

TEST_F(KorvSdkRelease, ShutterSpeedReadRetriesUntilItsTimeOut) {
    fake.FakeQAPI_SetResult("QSDK_GetShutterSpeed", -1, QSDK_ERR_BUSY_RETRY);
    long code = 0, ext = 0;
    int64_t start = virtualNow();
    // The last argument is the window in milliseconds: 300 gives tries at 0, 100, 200 and 300 ms,
    // four in all.
    EXPECT_EQ(sdk->retry_GetShutterSpeed(h, &code, &ext, 300), -1);
    EXPECT_EQ(fake.FakeQAPI_CallCount("QSDK_GetShutterSpeed"), 4);
    EXPECT_EQ(virtualNow() - start, 300000);
}

TEST_F(KorvSdkRelease, PictureReleaseWaitsForTheBufferToChange) {
    fake.FakeQAPI_SetShutterSpeed(1000000, 0);
    fake.FakeQAPI_SetCaptureResult(1);
    fake.FakeQAPI_PushBufferCapacity(10, 0);  // before the release
    fake.FakeQAPI_PushBufferCapacity(10, 0);
    fake.FakeQAPI_PushBufferCapacity(10, 0);
    fake.FakeQAPI_PushBufferCapacity(9, 0);
    EXPECT_EQ(release(0x104), 0);
    // One reading before the release gives the 10 to compare with; three polls follow, and the
    // last finds 9.
    EXPECT_EQ(fake.FakeQAPI_CallCount("QSDK_GetBufferCapacity"), 4);
    // The shutter speed is 1 s, so the limit is 2 * 1000000 + 30000000 microseconds.
    EXPECT_EQ(sdk->maxWait(), 32000000);
    // The release's own start is not left behind for a later release.
    EXPECT_EQ(sdk->releaseStart(), 0);
}

// No capacity change is scripted, so the wait lasts for the full 32 s of virtual time. Elapsed
// time is checked between polls, so it can end a little past the limit, but by less than 78 ms.
TEST_F(KorvSdkRelease, PictureReleaseTimesOutAfterTheLongestWait) {
    fake.FakeQAPI_SetShutterSpeed(1000000, 0);
    fake.FakeQAPI_SetCaptureResult(1);
    int64_t start = virtualNow();
    EXPECT_EQ(release(12), QSDK_ERR_CAPTURE_TIMEOUT);
    int64_t waited = virtualNow() - start;
    EXPECT_GE(waited, 32000000);
    EXPECT_LT(waited, 32000000 + 78000);
}

// 12345 has no row, which makes the longest wait 0. The two readings are the one before the
// release and a single poll, after which the time is already up.
TEST_F(KorvSdkRelease, UnknownShutterCodeGivesUpAfterTheFirstPoll) {
    fake.FakeQAPI_SetShutterSpeed(12345, 0);
    fake.FakeQAPI_SetCaptureResult(1);
    EXPECT_EQ(release(0x304), QSDK_ERR_CAPTURE_TIMEOUT);
    EXPECT_EQ(fake.FakeQAPI_CallCount("QSDK_GetBufferCapacity"), 2);
    EXPECT_EQ(sdk->maxWait(), 0);
}

// Only the reading before the release is made. With a capture count of 0 there is no picture to
// wait for, even though the limit would be 32 s.
TEST_F(KorvSdkRelease, NoCaptureMeansNoWait) {
    fake.FakeQAPI_SetShutterSpeed(1000000, 0);
    fake.FakeQAPI_SetCaptureResult(0);
    EXPECT_EQ(release(0x104), 0);
    EXPECT_EQ(fake.FakeQAPI_CallCount("QSDK_GetBufferCapacity"), 1);
}

// When the capacity cannot be read beforehand, code 12 is still sent once and succeeds, while
// 0x104 returns -1 without a release reaching the camera.
TEST_F(KorvSdkRelease, FailedPreparationFallsBackToAPlainReleaseOnlyForCode12) {
    for (long code : {12L, 0x104L}) {
        fake.FakeQAPI_Reset();
        fake.FakeQAPI_SetResult("QSDK_GetBufferCapacity", -1, 0x2001);
        long r = release(code);
        EXPECT_EQ(fake.FakeQAPI_CallCount("QSDK_Release"), code == 12 ? 1 : 0) << code;
        EXPECT_EQ(r, code == 12 ? 0 : -1) << code;
    }
}

TEST_F(KorvSdkRelease, CancelAfterALongExposureSetsTheWaitFromItsStart) {
    EXPECT_EQ(release(0x500), 0);
    // Ten seconds pass on the virtual clock, the length of the exposure begun with 0x500. The wait
    // becomes 2 * 10 s + 30 s = 50 s.
    testclock::Virtual::sleep(nullptr, 10000);
    EXPECT_EQ(release(15), 0);
    EXPECT_EQ(sdk->maxWait(), 50000000);
    // The exposure's start is used once; a second cancel measures from nothing.
    EXPECT_EQ(release(15), 0);
    EXPECT_EQ(sdk->maxWait(), 30000000);
}

TEST_F(KorvSdkRelease, ExtendedExposureNeverMeasuresFromAStaleOrMissingStart) {
    fake.FakeQAPI_SetShutterSpeed(1000000, 1);
    fake.FakeQAPI_SetCaptureResult(1);
    fake.FakeQAPI_PushBufferCapacity(5, 0);
    fake.FakeQAPI_PushBufferCapacity(4, 0);
    // No long exposure began: 30 s, not the time since the clock's origin.
    EXPECT_EQ(release(0x104), 0);
    // The extension flag is 1, so the limit does not come from the 1 s shutter code, which would
    // give 32 s. It is measured from the start of the long exposure, and with no start that share
    // is 0.
    EXPECT_EQ(sdk->maxWait(), 30000000);

    EXPECT_EQ(release(0x500), 0);
    testclock::Virtual::sleep(nullptr, 10000);
    fake.FakeQAPI_PushBufferCapacity(3, 0);
    fake.FakeQAPI_PushBufferCapacity(2, 0);
    EXPECT_EQ(release(0x104), 0);
    EXPECT_EQ(sdk->maxWait(), 50000000);

    // The next one does not reuse the exposure that ended 20 s ago.
    testclock::Virtual::sleep(nullptr, 20000);
    fake.FakeQAPI_PushBufferCapacity(1, 0);
    fake.FakeQAPI_PushBufferCapacity(0, 0);
    EXPECT_EQ(release(0x104), 0);
    // Had the first start been kept, at least 30 s would have passed since it, and the limit would
    // have been 90 s or more.
    EXPECT_EQ(sdk->maxWait(), 30000000);
}

TEST_F(KorvSdkRelease, CancellableReleaseSendsEvent107) {
    const long codes[] = {12, 15, 0x104};
    for (bool listed : {false, true}) {
        Events::list().clear();
        fake.FakeQAPI_Reset();
        fake.FakeQAPI_SetShutterSpeed(1000000, 0);
        // The same array serves both rounds: a length of 1 shows only code 12, a length of 3 also
        // shows 15, whose presence marks cancelling as supported. The event is sent in the second
        // round only.
        fake.FakeQAPI_SetReleaseCodes(0, codes, listed ? 3 : 1);
        EXPECT_EQ(release(0x104), 0);
        EXPECT_EQ(Events::list(), listed ? std::vector<long>{KORVLR_EVENT_RELEASE_CANCELLABLE} : std::vector<long>{});
    }
}

TEST_F(KorvSdkRelease, ReleaseCodeListIsReadWithinItsRoom) {
    std::vector<long> many(600, 1);
    many[550] = 15;  // beyond the 512 codes kept
    fake.FakeQAPI_SetReleaseCodes(0, many.data(), static_cast<long>(many.size()));
    EXPECT_FALSE(sdk->IsShootCancelSupport(h));
    auto lists = fake.calls("QSDK_CapRelease");
    // The first call asks how many codes there are; the second fetches the list with the count cut
    // from 600 to 512, so the dispatcher cannot write past the room. Code 15 at index 550 is
    // therefore not seen, but at index 100 it is.
    ASSERT_EQ(lists.size(), 2u);
    EXPECT_EQ(lists[1].args[0], 512);
    many[100] = 15;
    fake.FakeQAPI_SetReleaseCodes(0, many.data(), static_cast<long>(many.size()));
    EXPECT_TRUE(sdk->IsShootCancelSupport(h));
}

TEST_F(KorvSdkRelease, ExtendedReleaseSequences) {
    // One requested code can go out as several: 3 is sent as 2 and 1, 16 as 2, 16 and 1, and 7 as
    // it is. The scripted statuses steer the others: 0x20000 is sent either way, but gives 0 with
    // status 0x100 and -1 with status 0.
    struct Case {
        long code;
        std::vector<long> statuses;
        long result;
        std::vector<long> released;
    } cases[] = {
        {0x30003, {0}, 0, {0x10000}},
        {0x20003, {0x200, 0x100, 0x100, 0}, -1, {0x10000, 0x20000}},
        {3, {}, 0, {2, 1}},
        {16, {}, 0, {2, 16, 1}},
        {0x20000, {0x100}, 0, {0x20000}},
        {0x20000, {0}, -1, {0x20000}},
        {7, {}, 0, {7}},
    };
    for (const Case& c : cases) {
        fake.FakeQAPI_Reset();
        for (long s : c.statuses) fake.FakeQAPI_PushReleaseStatus(s);
        long cap = 0, second = 0;
        EXPECT_EQ(sdk->m_pfnReleaseEx(h, c.code, &cap, &second), c.result) << c.code;
        std::vector<long> released;
        for (const auto& call : fake.calls("QSDK_ReleaseEx")) released.push_back(call.args[0]);
        EXPECT_EQ(released, c.released) << c.code;
    }
}

// A status that never returns to 0 must not hold the caller for ever. The wait ends at
// kReleaseWaitCapMicros with the same timeout number as a picture that does not arrive, and on the
// virtual clock this costs no real time.
TEST_F(KorvSdkRelease, ExtendedReleaseStatusWaitHasACap) {
    fake.FakeQAPI_PushReleaseStatus(0x200);
    fake.FakeQAPI_PushReleaseStatus(0x100);  // repeats for ever
    long cap = 0, second = 0;
    int64_t start = virtualNow();
    EXPECT_EQ(sdk->m_pfnReleaseEx(h, 0x30003, &cap, &second), QSDK_ERR_CAPTURE_TIMEOUT);
    EXPECT_GE(virtualNow() - start, CKorvSDK::kReleaseWaitCapMicros);
}

// Waits and caps measure on the monotonic clock: a step of the wall clock (a time server,
// the user setting the date) can neither stretch nor cut short a release wait.
TEST(KorvSdkClock, TheRealClockIsMonotonic) {
    // A null clock selects the real one, whatever an earlier test had installed.
    korvlr::setClock(nullptr);
    timespec mono{};
    clock_gettime(CLOCK_MONOTONIC, &mono);
    const int64_t expected = static_cast<int64_t>(mono.tv_sec) * 1000000 + mono.tv_nsec / 1000;
    const int64_t now = korvlr::nowMicros();
    // The reference was read first, so the clock under test can only be equal or later. The five
    // seconds allow for a slow machine, while a clock counting from 1970 would normally be off by
    // far more.
    EXPECT_GE(now, expected);
    EXPECT_LT(now - expected, 5000000);
}
