// The shutter-speed table and the longest release wait taken from it.
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "kvshutter/caps_shutter_speed.h"
#include "korv_sdk.h"

namespace {

// The exposure time a display text stands for: 1/N, seconds, minutes'seconds, or bulb.
int64_t microsOfText(const std::string& t) {
    if (t == "BULB") return -1;
    // Rounding to whole microseconds matters for the short times: 1/64000 s is 15.625, and the
    // table holds 16.
    if (t.rfind("1/", 0) == 0) return std::llround(1000000.0 / std::stod(t.substr(2)));
    // "60'00"" splits into 60 minutes and 00 seconds, which gives 3600 s or 3600000000
    // microseconds.
    size_t minute = t.find('\'');
    if (minute != std::string::npos)
        return (std::stoll(t.substr(0, minute)) * 60 + std::stoll(t.substr(minute + 1, 2))) * 1000000;
    EXPECT_EQ(t.back(), '"') << t;
    return std::llround(std::stod(t.substr(0, t.size() - 1)) * 1000000.0);
}

}  // namespace

// A positive code and its negative counterpart are separate keys that can mean the same time: 15
// and -15 both give "1/64000" and 16 microseconds. Codes without a row, such as 0 and 1000001,
// give a null pointer, so callers have to test it before use.
TEST(SessionShutterSpeed, LookupFindsTheFirstRowOfACode) {
    struct Case {
        int64_t code;
        const char* text;
        int64_t micros;
    } cases[] = {
        {1000000, "1\"", 1000000},   {-1, "BULB", -1},       {15, "1/64000", 16},
        {1587401, "1.5\"", 1500000},  {64000180, "60'00\"", 3600000000LL},
        {-15, "1/64000", 16},         {-2048000000, "2000\"", 2000000000LL},
    };
    CCapsShutterSpeed table;
    for (const Case& c : cases) {
        const ShutterSpeedRow* row = table[c.code];
        ASSERT_NE(row, nullptr) << c.code;
        EXPECT_STREQ(row->text, c.text) << c.code;
        EXPECT_EQ(row->exposureMicros, c.micros) << c.code;
    }
    EXPECT_EQ(table[0], nullptr);
    EXPECT_EQ(table[1000001], nullptr);
}

TEST(SessionShutterSpeed, EveryRowsTimeFollowsItsTextAndTheOrderHolds) {
    // The size is asserted first because the fixed index 115 below relies on it.
    ASSERT_EQ(CCapsShutterSpeed::size(), 374u);
    EXPECT_STREQ(CCapsShutterSpeed::row(115).text, "BULB");
    for (size_t i = 0; i < CCapsShutterSpeed::size(); ++i) {
        const ShutterSpeedRow& r = CCapsShutterSpeed::row(i);
        EXPECT_EQ(r.exposureMicros, microsOfText(r.text)) << "row " << i + 1 << " " << r.text;
        // Row 115, BULB, is the divider: positive codes lie before it and negative ones after it.
        // The order check further down starts at 117, so that it compares two negative rows and
        // never BULB's time of -1. Messages print i + 1, counting rows from one.
        if (i < 115) {
            EXPECT_GT(r.code, 0) << i + 1;
        } else if (i > 115) {
            EXPECT_LT(r.code, 0) << i + 1;
        }
    }
    // Negative codes run from the longest to the shortest time.
    for (size_t i = 117; i < CCapsShutterSpeed::size(); ++i)
        EXPECT_LE(CCapsShutterSpeed::row(i).exposureMicros, CCapsShutterSpeed::row(i - 1).exposureMicros) << i + 1;
}

// For code 1000000 this is 2 * 1000000 + 30000000 = 32000000 microseconds; code 15 lasts 16 and
// gives 30000032. BULB's time of -1 goes through the same sum and gives 29999998, while a code
// without a row gives 0, which means no waiting time at all.
TEST(SessionShutterSpeed, LongestWaitIsTwiceTheTimePlusThirtySeconds) {
    EXPECT_EQ(CKorvSDK::GetMaxExposureTime(1000000), 32000000);
    EXPECT_EQ(CKorvSDK::GetMaxExposureTime(15), 30000032);
    EXPECT_EQ(CKorvSDK::GetMaxExposureTime(-1), 29999998);
    EXPECT_EQ(CKorvSDK::GetMaxExposureTime(12345), 0);
}
