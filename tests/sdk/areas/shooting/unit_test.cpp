// The conversion rules of the exposure converters, the gain correction, the image kinds and
// the changed-property converters, as tables of cases; and the waiter slots against a poll that
// signals while commands come and go.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "sdkframe/HandleData.h"
#include "sdkframe/PlatformDependent.h"
#include "shooting/Exposure.h"
#include "shooting/ImageTransfer.h"
#include "shooting/Shooting.h"

using namespace NsSDK;
using PropData = CCameraPropertyList::PropData;

// A third of a stop is 33.33 hundredths, so the table expects rounding to the nearest whole
// number: 1 gives 33, 2 gives 67 rather than 66, and negative values mirror the positive ones. The
// range ends at 90 thirds either way, so 90 gives 3000 and 91 is refused.
TEST(ShootingConversions, ExposureBiasThirdsToHundredths) {
    struct Case {
        long api;
        bool ok;
        int32_t dev;
    };
    for (const Case& c : {Case{0, true, 0}, Case{1, true, 33}, Case{2, true, 67}, Case{3, true, 100},
                          Case{-1, true, -33}, Case{-2, true, -67}, Case{90, true, 3000}, Case{-90, true, -3000},
                          Case{91, false, 0}, Case{-91, false, 0}}) {
        int32_t dev = 12345;
        EXPECT_EQ(CCameraParamExposureBias::ApiToDev(c.api, &dev), c.ok) << c.api;
        if (c.ok) { EXPECT_EQ(dev, c.dev) << c.api; }
    }
}

TEST(ShootingConversions, ExposureBiasHundredthsToThirds) {
    struct Case {
        int32_t dev;
        bool ok;
        long api;
    };
    // Only hundredths that the forward conversion can produce are taken back. 50 lies between 33
    // and 67 and is refused, and so is -1. 3033 would be 91 thirds, one past the limit, so it
    // fails although its rounding is right.
    for (const Case& c : {Case{0, true, 0}, Case{33, true, 1}, Case{67, true, 2}, Case{-33, true, -1},
                          Case{-100, true, -3}, Case{3000, true, 90}, Case{-3000, true, -90}, Case{3033, false, 0},
                          Case{50, false, 0}, Case{3100, false, 0}, Case{-1, false, 0}}) {
        // The start value shows whether a refused conversion wrote to the output: it must still be
        // 12345 afterwards.
        long api = 12345;
        EXPECT_EQ(CCameraParamExposureBias::DevToApi(c.dev, &api), c.ok) << c.dev;
        if (c.ok) { EXPECT_EQ(api, c.api) << c.dev; }
        else { EXPECT_EQ(api, 12345) << c.dev; }
    }
}

TEST(ShootingConversions, ApertureCodes) {
    struct Case {
        unsigned short code;
        int api;
    };
    // Codes up to 78 pass through unchanged. The cases from 80 to 89 follow -(code + 24), so 85
    // gives -109. 251 to 254 run from -100 down to -103, the other cases from 79 to 255 give -102,
    // and from 256 on the result is 0.
    for (const Case& c : {Case{0, 0}, Case{78, 78}, Case{79, -102}, Case{80, -104}, Case{85, -109}, Case{89, -113},
                          Case{90, -102}, Case{250, -102}, Case{251, -100}, Case{252, -101}, Case{253, -102},
                          Case{254, -103}, Case{255, -102}, Case{256, 0}, Case{300, 0}}) {
        // 999 is no expected result, so a code for which the converter writes nothing fails the
        // comparison.
        int out = 999;
        CCameraParamFNumber::GetApiAperture(c.code, &out);
        EXPECT_EQ(out, c.api) << c.code;
    }
}

TEST(ShootingConversions, ShutterCodes) {
    struct Case {
        int code;
        int speed;
        int extension;
    };
    // -31 is the one case that sets the extension, and its speed is then 0. Its neighbours fix the
    // edges: -30 still passes through as a speed, while -32 already gives -102.
    for (const Case& c : {Case{0, 0, 0}, Case{78, 78, 0}, Case{79, -102, 0}, Case{-1, -1, 0}, Case{-30, -30, 0},
                          Case{-31, 0, 1}, Case{-32, -102, 0}, Case{-38, -102, 0}, Case{-39, -100, 0},
                          Case{-40, -101, 0}, Case{-41, -102, 0}}) {
        int speed = 999, extension = 999;
        CCameraParamExposureTime::GetApiShutterSpeed(c.code, speed, extension);
        EXPECT_EQ(speed, c.speed) << c.code;
        EXPECT_EQ(extension, c.extension) << c.code;
    }
}

TEST(ShootingConversions, SensitivityGainCorrection) {
    using Cmd = CCameraCommandSetSensitivityFineTune;
    struct Case {
        long value;
        long gains[4];
        SDKErr err;
        long fine[4];
    };
    // Gains of 1 and 4095 are accepted, 0, 4096 and negative ones are refused. A single bad gain
    // fails the whole call, wherever it stands among the four.
    for (const Case& c : {
             Case{0, {1, 100, 2048, 4095}, 0, {0, 0, 0, 0}},
             // The exact result is 8192; the double arithmetic and its truncation give 8191.
             Case{8192, {1, 1, 1, 1}, 0, {8191, 8191, 8191, 8191}},
             Case{8192, {4095, 4095, 4095, 4095}, 0, {8192, 8192, 8192, 8192}},
             Case{4096, {1, 1, 1, 0}, SDKErr_INVALIDPARAM, {-1, -1, -1, -1}},
             Case{4096, {4096, 1, 1, 1}, SDKErr_INVALIDPARAM, {-1, -1, -1, -1}},
             Case{4096, {1, 1, -5, 1}, SDKErr_INVALIDPARAM, {-1, -1, -1, -1}},
         }) {
        // The -1 entries must survive an error. With gains 1, 1, 1, 0 the first three are valid,
        // yet no result may be stored for them.
        long fine[4] = {-1, -1, -1, -1};
        EXPECT_EQ(Cmd::CalcFine(c.value, c.gains, fine), c.err) << c.value;
        for (int i = 0; i < 4; ++i) EXPECT_EQ(fine[i], c.fine[i]) << c.value << " gain " << i;
    }
}

TEST(ShootingConversions, GainTexts) {
    using Cmd = CCameraCommandSetSensitivityFineTune;
    long gains[4] = {};
    // The comma after the last number is accepted, which matters because FormatGains ends its text
    // with one too.
    EXPECT_TRUE(Cmd::ParseGains("10,20,30,40,", gains));
    EXPECT_EQ(gains[3], 40);
    EXPECT_FALSE(Cmd::ParseGains("4096,4096,", gains));
    EXPECT_FALSE(Cmd::ParseGains("1,,3,4", gains));
    EXPECT_FALSE(Cmd::ParseGains(nullptr, gains));
    const long fine[4] = {8191, 0, -3, 12};
    char text[256];
    Cmd::FormatGains(fine, text, sizeof text);
    EXPECT_STREQ(text, "8191,0,-3,12,");
    // The full text has 13 characters. Six bytes hold five of them and the terminator, so the text
    // must be cut short and still be terminated.
    char tiny[6];
    Cmd::FormatGains(fine, tiny, sizeof tiny);
    EXPECT_EQ(std::strlen(tiny), sizeof tiny - 1);
}

TEST(ShootingConversions, ImageKindFromHandleAndName) {
    struct Case {
        uint32_t handle;
        const char* name;
        int64_t selector;
        int64_t format;
    };
    // The R cases match a test of the third character from the end, in either case and without
    // needing a dot: "RAW" gives 1, while "RR" is too short and gives 7. For an R name the
    // handle's top bit changes 1 to 4; for a JPG name selector 1 changes 7 to 6.
    for (const Case& c : {Case{1, "KV000001.RKV", 0, 1}, Case{1, "kv000001.raw", 1, 1}, Case{1, "KV000001.JPG", 0, 7},
                          Case{1, "KV000001.JPG", 1, 6}, Case{1, "KV000001.JPG", 2, 7},
                          Case{0x80000001u, "KV000001.RKV", 0, 4}, Case{1, "RAW", 0, 1}, Case{1, "RR", 0, 7},
                          Case{1, "R", 0, 7}, Case{1, "", 0, 7}}) {
        // Exactly the name's bytes, no terminator: nothing before or after them is read.
        const size_t n = std::strlen(c.name);
        // A heap block of exactly n bytes lets a memory checker report a read past the name. An
        // empty name gets one unset byte, but its length is still passed as 0.
        std::unique_ptr<char[]> exact(new char[n ? n : 1]);
        std::memcpy(exact.get(), c.name, n);
        EXPECT_EQ(CCameraCommandReadImage::ImageFormat(c.handle, exact.get(), n, c.selector), c.format) << c.name;
    }
}

TEST(ShootingConverters, ChangedValuesBecomeApiValues) {
    SDK_PROPERTY out{};
    // 0x500D appears twice with another property between. The converter must take the last entry,
    // the newest value, and remove only that one.
    std::vector<PropData> list = {{0x500D, 10, 0}, {0x5010, 67, 0}, {0x500D, int32_t(0x80000001u), 0}};
    ASSERT_EQ(CCameraParamExposureTime::DevPropToApiParam(nullptr, list, out), 0);
    EXPECT_EQ(GetPropertySlot(out, 0), int32_t(0x80000001));
    ASSERT_EQ(list.size(), 2u);  // the earlier entry stays
    EXPECT_EQ(list[0].value, 10);

    ASSERT_EQ(CCameraParamExposureBias::DevPropToApiParam(nullptr, list, out), 0);
    EXPECT_EQ(GetPropertySlot(out, 0), 2);
    // The call before used up the only 0x5010 entry, so a list without the property gives the same
    // error as a value that can't be converted.
    EXPECT_EQ(CCameraParamExposureBias::DevPropToApiParam(nullptr, list, out), SDKErr_NOTSUPPORTEDVALUE);
    std::vector<PropData> bad = {{0x5010, 50, 0}};
    EXPECT_EQ(CCameraParamExposureBias::DevPropToApiParam(nullptr, bad, out), SDKErr_NOTSUPPORTEDVALUE);
    // An entry is removed even when its value is refused.
    EXPECT_TRUE(bad.empty());

    std::vector<PropData> burst = {{0x5019, 500, 0}};
    ASSERT_EQ(CCameraParamBurstInterval::DevPropToApiParam(nullptr, burst, out), 0);
    EXPECT_EQ(GetPropertySlot(out, 0), 2);
    std::vector<PropData> burstBad = {{0x5019, 300, 0}};
    EXPECT_EQ(CCameraParamBurstInterval::DevPropToApiParam(nullptr, burstBad, out), SDKErr_NOTSUPPORTEDVALUE);

    // All three ISO auto values in the list: nothing is read from the camera.
    std::vector<PropData> iso = {{0xD117, 250, 0}, {0x5007, 800, 0}, {0xD115, 200, 0}, {0xD116, 3200, 0}};
    // The list order differs from the slot order on purpose: 0xD115, 0xD116 and 0xD117 must land
    // in slots 1, 2 and 3 wherever they stand. Slot 0 is 1, a value no entry holds.
    SDK_PROPERTY isoOut{};
    ASSERT_EQ(CCameraCommandISOAutoSetting::DevPropToApiParam(nullptr, iso, isoOut), 0);
    EXPECT_EQ(GetPropertySlot(isoOut, 0), 1);
    EXPECT_EQ(GetPropertySlot(isoOut, 1), 200);
    EXPECT_EQ(GetPropertySlot(isoOut, 2), 3200);
    EXPECT_EQ(GetPropertySlot(isoOut, 3), 250);
    ASSERT_EQ(iso.size(), 1u);
    EXPECT_EQ(iso[0].propCode, 0x5007);

    // Again the code decides the slot, not the position: 0xD222 comes second but fills slot 0.
    std::vector<PropData> tune = {{0xD223, 7, 0}, {0xD222, 5, 0}};
    SDK_PROPERTY tuneOut{};
    ASSERT_EQ(CCameraCommandSensitivityFineTune::DevPropToApiParam(nullptr, tune, tuneOut), 0);
    EXPECT_EQ(GetPropertySlot(tuneOut, 0), 5);
    EXPECT_EQ(GetPropertySlot(tuneOut, 1), 7);
    EXPECT_TRUE(tune.empty());
}

namespace {
// Shooting commands bound to a platform object of the test's own, on a handle of its own.
class BoundShoot : public CCameraCommandShoot {
public:
    BoundShoot(CPlatformDependent* platform, char** h) : CCameraCommandShoot(0x3004, h, FUNCTION_S2) {
        m_pPlatformDependent = platform;
    }
    // Reports success without touching the camera; the tests here use only the waiting methods.
    SDKErr CommandExec(CSDKAPI&, CPTPCommand&) override { return 0; }
};

class BoundWB : public CCameraCommandSetAutoWhiteBalance {
public:
    BoundWB(CPlatformDependent* platform, char** h, long* result) : CCameraCommandSetAutoWhiteBalance(h, result) {
        m_pPlatformDependent = platform;
    }
};
}  // namespace

// Each round releases waiters in different ways while the other thread keeps signalling the same
// slots. A signal to a released waiter would show up as a crash or a sanitizer report rather than
// as a failed comparison.
TEST(ShootingWaiters, PollNeverSignalsAWaiterItsCommandReleased) {
    CPlatformDependentForMac platform;
    CCameraHandleData hd;
    std::atomic<bool> stop{false};
    std::thread poll([&] {
        while (!stop.load()) {
            hd.ReceiveCaptureEvent(0xC006);
            hd.ReceiveWBEvent(0x4002);
        }
    });
    long result = 0;
    for (int i = 0; i < 500; ++i) {
        BoundShoot shoot(&platform, hd.Handle());
        ASSERT_EQ(shoot.PrepareWaitPTPEvent(0xC006), 0);
        // The refused second call must leave the first waiter registered, since the odd rounds go
        // on to wait on it.
        EXPECT_EQ(shoot.PrepareWaitPTPEvent(0xC006), SDKErr_SEQUENCE);  // one waiter per command
        // The endless wait returns because the poll thread keeps sending 0xC006. Even rounds
        // cancel instead, possibly after the event has already arrived.
        if (i % 2)
            EXPECT_EQ(shoot.WaitPTPEvent(CToolWaitPTPEvent::INFINITE_TIME_OUT), 0);
        else
            shoot.CancelWaitPTPEvent();
        BoundWB wb(&platform, hd.Handle(), &result);
        ASSERT_EQ(wb.PrepareWaitPTPEvent(0x4002), 0);
        // Leaving the scope releases it from its own slot.
    }
    // The flag has to be set before the join, as nothing else ends the poll loop.
    stop = true;
    poll.join();
}

TEST(ShootingWaiters, AWaitWithoutItsEventEndsWithTheTimeOutError) {
    CPlatformDependentForMac platform;
    CCameraHandleData hd;
    long result = 0;
    BoundWB wb(&platform, hd.Handle(), &result);
    ASSERT_EQ(wb.PrepareWaitPTPEvent(0x4002), 0);
    hd.ReceiveWBEvent(0xC006);  // another event does not end it
    EXPECT_EQ(wb.WaitPTPEvent(20), SDKErr_TIMEOUT);
    // A timed-out wait uses up its preparation, so waiting again without a new PrepareWaitPTPEvent
    // is a sequence error and not a second time-out.
    EXPECT_EQ(wb.WaitPTPEvent(20), SDKErr_SEQUENCE);  // released after the wait
    // The event now comes with no waiter registered while the command still exists, and must pass
    // without effect.
    hd.ReceiveWBEvent(0x4002);
}
