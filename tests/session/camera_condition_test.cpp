// GetCameraCondition against the fake dispatcher: the texts and numbers of the exposure
// values, reads that fail one by one, and the copy made without a camera.
#include "session_record_fixture.h"

namespace {

// Each read goes through GetCameraConditionImpl with the fixture's session record, info, and lands
// in a caller's copy. The tests script the fake dispatcher first and then check that copy, so a
// value seen there has passed through both.
class CameraCondition : public SessionRecord {
protected:
    // The record starts zeroed, so a text or number found in it was put there by the call. A wrong
    // result is reported without ending the test, and the record still comes back for the caller's
    // own checks.
    _CAMERA_CONDITION read(int32_t expected = 0) {
        _CAMERA_CONDITION c{};
        EXPECT_EQ(GetConditionAndResult(&c), expected);
        return c;
    }
    int32_t GetConditionAndResult(_CAMERA_CONDITION* c) { return GetCameraConditionImpl(info, c); }
};

}  // namespace

TEST_F(CameraCondition, ShutterSpeedTextAndForm) {
    // The order of the cases matters. 12345 has no row, so its text becomes empty, but the form 2
    // it expects is what the BULB case just before left in the session's record; placed after code
    // 15 it would have to expect 0.
    struct Case {
        long code;
        const char* text;
        int32_t form;
    } cases[] = {{1000000, "1\"", 1}, {-1, "BULB", 2}, {12345, "", 2}, {15, "1/64000", 0}};
    for (const Case& c : cases) {
        fake.FakeQAPI_SetShutterSpeed(c.code, 1);
        _CAMERA_CONDITION cond = read();
        EXPECT_STREQ(cond.shutterSpeedText, c.text) << c.code;
        // A code without a row keeps the form it had.
        EXPECT_EQ(cond.shutterSpeedForm, c.form) << c.code;
        EXPECT_EQ(cond.shutterSpeed, c.code);
        EXPECT_EQ(cond.shutterSpeedExtension, 1);
    }
}

// The value counts hundredths: 350 gives "3.5" and 2209 gives "22.09". A whole number below 10
// keeps one decimal (900 gives "9.0"), from 10 up it loses it (1000 gives "10"), and 105 must keep
// its inner zero as "1.05".
TEST(ConditionTexts, ApertureKeepsItsDigits) {
    struct Case {
        int64_t value;
        const char* text;
    } cases[] = {{0, "0"},      {350, "3.5"},   {1600, "16"},  {280, "2.8"},  {1100, "11"},
                 {500, "5.0"},  {125, "1.25"},  {105, "1.05"}, {101, "1.01"}, {2209, "22.09"},
                 {900, "9.0"},  {1000, "10"},   {-350, "-3.5"}};
    for (const Case& c : cases) {
        char text[256];
        FormatAperture(c.value, text, sizeof text);
        EXPECT_STREQ(text, c.text) << c.value;
    }
}

TEST(ConditionTexts, WhiteBalanceByMode) {
    struct Case {
        int64_t mode;
        // Decides the text of mode 0x8007: with 5500 passed in, true gives "5500K" and false gives
        // "-".
        bool kelvinRead;
        const char* text;
    } cases[] = {{2, true, "AUTO"},        {4, true, "Daylight"},     {6, true, "INC."},      {8, true, "UW"},
                 {0x8001, true, "FL1"},    {0x8002, true, "FL2"},     {0x8003, true, "FL3"},  {0x8006, true, "SHADE"},
                 {0x8007, true, "5500K"},  {0x8007, false, "-"},      {0x8008, true, "CUS.1"}, {0x800C, true, "CUS.5"},
                 {0x8020, true, "AUTO W"}, {0x8021, true, "AUTO A"},  {0x800D, true, ""},     {3, true, ""}};
    for (const Case& c : cases) {
        // The buffer starts with other text, so the modes without a name, 0x800D and 3, pass only
        // if an empty string is really written.
        char text[256] = "stale";
        FormatWhiteBalance(c.mode, 5500, c.kelvinRead, text, sizeof text);
        EXPECT_STREQ(text, c.text) << std::hex << c.mode;
    }
}

TEST_F(CameraCondition, ValuesAndResultsReachTheRecord) {
    fake.FakeQAPI_SetValue("QSDK_GetSensitivity", 400);
    fake.FakeQAPI_SetShutterSpeed(1000000, 0);
    fake.FakeQAPI_SetValue("QSDK_GetAperture", 280);
    fake.FakeQAPI_SetValue("QSDK_GetWBMode", 0x8007);
    fake.FakeQAPI_SetValue("QSDK_GetWBColorTemp", 5500);
    fake.FakeQAPI_SetValue("QSDK_GetExposureBias", -3);
    // No dispatcher value is scripted for the name. It is placed in the session's record and must
    // survive the refresh and reach the caller's copy.
    strcpy(info->cameraCondition.cameraName, "KORVALUX Pell-2");
    _CAMERA_CONDITION c = read(0);
    EXPECT_STREQ(c.cameraName, "KORVALUX Pell-2");
    EXPECT_EQ(c.sensitivity, 400);
    EXPECT_STREQ(c.apertureText, "2.8");
    EXPECT_EQ(c.aperture, 280);
    EXPECT_STREQ(c.whiteBalanceText, "5500K");
    EXPECT_EQ(c.whiteBalanceMode, 0x8007);
    EXPECT_EQ(c.colorTemperature, 5500);
    EXPECT_EQ(c.exposureBias, -3);
    // Joined with OR, the six results give 0 only when each of them is 0.
    EXPECT_EQ(c.sensitivityResult | c.shutterSpeedResult | c.apertureResult | c.whiteBalanceResult |
                  c.colorTemperatureResult | c.exposureBiasResult,
              0);
    // The session's own record holds the same.
    EXPECT_EQ(memcmp(&c, &info->cameraCondition, sizeof c), 0);
}

TEST_F(CameraCondition, FailedReadsGiveBusyOrRefusedAndTheOthersStillRun) {
    fake.FakeQAPI_SetValue("QSDK_GetAperture", 350);
    fake.FakeQAPI_SetShutterSpeed(15, 0);
    // This good read fills the session's record with "3.5" and "1/64000", the texts the failing
    // cases expect to find again. It also counts as one of the five exposure bias reads checked at
    // the end.
    read(0);

    // Error 0x1006 becomes -100 and 0x1001 becomes -5. When two reads fail, the earlier one
    // decides: the shutter speed's 0x1001 gives -5 although the exposure bias then fails with
    // 0x1006.
    struct Case {
        const char* name;
        const char* first;
        long firstError;
        const char* second;
        long secondError;
        int32_t result;
    } cases[] = {
        {"busy sensitivity", "QSDK_GetSensitivity", 0x1006, nullptr, 0, -100},
        {"refused aperture", "QSDK_GetAperture", 0x1001, nullptr, 0, -5},
        {"the first known error decides", "QSDK_GetShutterSpeed", 0x1001, "QSDK_GetExposureBias", 0x1006, -5},
        {"an error without a number is still a failure", "QSDK_GetWBMode", 0, nullptr, 0, -5},
    };
    for (const Case& c : cases) {
        // A result set this way holds for later calls too, so it is put back to 0 at the end of
        // the round; otherwise the next case would start with this failure still in force.
        fake.FakeQAPI_SetResult(c.first, -1, c.firstError);
        if (c.second) fake.FakeQAPI_SetResult(c.second, -1, c.secondError);
        _CAMERA_CONDITION cond = read(c.result);
        // Texts of failed reads stay as they were.
        EXPECT_STREQ(cond.apertureText, "3.5") << c.name;
        EXPECT_STREQ(cond.shutterSpeedText, "1/64000") << c.name;
        fake.FakeQAPI_SetResult(c.first, 0, 0);
        if (c.second) fake.FakeQAPI_SetResult(c.second, 0, 0);
    }
    // The last read ran every time, whatever failed before it.
    EXPECT_EQ(count("QSDK_GetExposureBias"), 5);
}

TEST_F(CameraCondition, WhiteBalanceFailures) {
    fake.FakeQAPI_SetResult("QSDK_GetWBMode", -1, 0x1001);
    strcpy(info->cameraCondition.whiteBalanceText, "AUTO");
    _CAMERA_CONDITION c = read(-5);
    // Unlike the aperture and shutter speed texts, this one does not keep its old value: the
    // "AUTO" placed in the session's record is gone after the failed mode read.
    EXPECT_STREQ(c.whiteBalanceText, "");
    EXPECT_NE(c.whiteBalanceResult, 0);
    // Without a mode the colour temperature is not asked for at all.
    EXPECT_EQ(count("QSDK_GetWBColorTemp"), 0);

    // A colour temperature that cannot be read shows "-" and fails the call in its own mode only.
    fake.FakeQAPI_SetResult("QSDK_GetWBMode", 0, 0);
    fake.FakeQAPI_SetResult("QSDK_GetWBColorTemp", -1, 0x1006);
    fake.FakeQAPI_SetValue("QSDK_GetWBMode", 0x8007);
    c = read(-100);
    EXPECT_STREQ(c.whiteBalanceText, "-");
    fake.FakeQAPI_SetValue("QSDK_GetWBMode", 2);
    c = read(0);
    EXPECT_STREQ(c.whiteBalanceText, "AUTO");
}

TEST_F(CameraCondition, WithoutACameraTheRecordIsStillCopied) {
    info->boOpen = 0;
    strcpy(info->cameraCondition.apertureText, "4.0");
    _CAMERA_CONDITION c;
    // The 0x55 fill makes untouched bytes visible: the empty name and "4.0" can only have come
    // from the copy, even though the call returns -4.
    memset(&c, 0x55, sizeof c);
    EXPECT_EQ(GetCameraConditionImpl(info, &c), -4);
    EXPECT_STREQ(c.cameraName, "");
    EXPECT_STREQ(c.apertureText, "4.0");
    EXPECT_EQ(fake.FakeQAPI_CallTotal(), 0);

    memset(&c, 0x55, sizeof c);
    // With no session record there is nothing to copy, so the caller's bytes keep their fill.
    EXPECT_EQ(GetCameraConditionImpl(nullptr, &c), -4);
    EXPECT_EQ(static_cast<unsigned char>(c.cameraName[0]), 0x55);
}
