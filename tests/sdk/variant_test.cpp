// What differs between the three builds, over the scripted transport. This source is built once
// per build (KV_COLUMN 0 KV0013API, 1 KV0000API, 2 KV0008API) with that build's model tables;
// every table holds a column per build and each build checks its own.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "frame_fixture.h"
#include "sdkcommands/Commands.h"
#include "sdkcommands/Params.h"
#include "sdkframe/ModelConfig.h"
#include "settings/Settings.h"

using namespace NsSDK;

// Checks the behaviour that depends on the build: which camera is detected, how long a value list
// may be, and how sizes, zooms, battery data, locks and errors are translated. A test sets the
// camera's state in fake.props and fake.texts, calls an exported function on hCamera, and compares
// the result, the properties written and the reported code with its own column of a PerBuild row.
// Recorded calls pile up in the fake, so cases that inspect them clear it first. The exported
// functions are declared by hand here, two of them with a parameter list that follows KV_COLUMN.
extern "C" long SDK_Detect(void*, long*);
extern "C" long SDK_CapFocusMode(char**, long*, long*);
extern "C" long SDK_GetFocusMode(char**, long*);
extern "C" long SDK_SetImageSize(char**, long);
extern "C" long SDK_GetImageSize(char**, long*);
extern "C" long SDK_SetWhiteBalanceTune(char**, long, long, long);
extern "C" long SDK_SetThroughImageZoom(char**, long);
extern "C" long SDK_GetThroughImageZoom(char**, long*);
extern "C" long QSDK_PropChangedNotify(char**, const CCameraPropertyList::PropData*, CCameraPropertyList::PropData**);
#if KV_COLUMN == 0
// C linkage carries no parameter types, so a declaration with the wrong number of arguments would
// still link. The condition must match the one the library is built with.
extern "C" long SDK_SetFunctionLockCategory(char**, long, long, long);
#else
extern "C" long SDK_SetFunctionLockCategory(char**, long, long);
#endif
#if KV_COLUMN == 2
// This build has two more outputs than the others, for the fourth information byte and the fourth
// level.
extern "C" long SDK_CheckBatteryInfo(char**, long*, long*, long*, long*, long*, long*, long*, long*);
#else
extern "C" long SDK_CheckBatteryInfo(char**, long*, long*, long*, long*, long*, long*);
#endif

namespace {

// One expected value for each build, in KV_COLUMN order. It is an aggregate, so a table row can be
// written as nested braces.
template <class T>
struct PerBuild {
    T first, second, third;
    T mine() const { return KV_COLUMN == 0 ? first : KV_COLUMN == 1 ? second : third; }
};

// The exported calls return this for any failure checked here; the reason has to be read through
// ReportedCode.
constexpr long kFailed = -1;

class Variant : public FrameFixture {
protected:
    // The texts written, in order.
    std::vector<std::string> TextsWritten(uint16_t prop) {
        std::vector<std::string> out;
        for (auto& c : fake.callsOf("SetDevicePropValue"))
            if (c.code == prop) out.push_back(c.text);
        return out;
    }
    // Integer counterpart of TextsWritten, in call order, so that comparing whole vectors also
    // catches a repeated or extra write.
    std::vector<int64_t> ValuesWritten(uint16_t prop) {
        std::vector<int64_t> out;
        for (auto& c : fake.callsOf("SetDevicePropValue"))
            if (c.code == prop) out.push_back(c.value);
        return out;
    }
    // The error pair holds the API number first and the reported code second.
    long ReportedCode() { return ErrorPair(hCamera).second; }
};

}  // namespace

TEST_F(Variant, DetectionKeepsOnlyTheBuildsModel) {
    // The device array is static and outlives a test, so it is emptied before and after this one.
    CCommandDetect::ClearDeviceArray();
    const void* zrm9a = reinterpret_cast<const void*>(0x5000);
    const void* kv0000 = reinterpret_cast<const void*>(0x6000);
    const void* zrm9 = reinterpret_cast<const void*>(0x7000);
    // ZRM9 is a prefix of ZRM9A, so the count of 1 also shows that the third build compares the
    // whole model name.
    fake.usbDevices = {zrm9a, kv0000, zrm9};
    fake.deviceInfo[zrm9a] = {"ZRM9A", "S-ZRM9A"};
    fake.deviceInfo[kv0000] = {"KV0000", "S-KV0000"};
    fake.deviceInfo[zrm9] = {"ZRM9", "S-ZRM9"};
    long n = -1;
    ASSERT_EQ(SDK_Detect(nullptr, &n), 0);
    EXPECT_EQ(n, 1);
    char serial[256] = {};
    ASSERT_EQ(CCommandDetect::GetUsbSerialNumber(0, serial), 0);
    // Index 0 counts the devices kept, not those enumerated: the third build's camera is last in
    // the list and still has index 0. The extra parentheses keep the commas inside the braces from
    // splitting the macro's arguments.
    EXPECT_STREQ(serial, (PerBuild<const char*>{"S-ZRM9A", "S-KV0000", "S-ZRM9"}.mine()));
    EXPECT_STREQ(NsCamera::PTP_GET_DEVICE_INFO_MODEL, (PerBuild<const char*>{"ZRM9A", "KV0000", "ZRM9"}.mine()));
    CCommandDetect::ClearDeviceArray();
}

TEST_F(Variant, IntegerAllowedValuesRoomAndReplySize) {
    struct Case {
        uint32_t offered;
        // Passed in as the count, which the call replaces with the number of values stored.
        long room;  // with an array
        PerBuild<long> result;
        PerBuild<long> count;  // the count afterwards
        PerBuild<long> code;   // the reported code of a failure
    };
    // Two different refusals meet here. Unusable room gives 0x1002, though the first build accepts
    // a room of 0 and stores nothing. More values than the build can receive gives 0x9001,
    // whatever the room: 401 is too many for the third build, 761 for all three. Within the limit,
    // surplus values are cut to the room, so 400 offered with room for 8 gives 8.
    const Case cases[] = {
        {3, 0, {0, kFailed, kFailed}, {0, 0, 0}, {0, 0x1002, 0x1002}},
        {3, -1, {kFailed, kFailed, kFailed}, {-1, -1, -1}, {0x1002, 0x1002, 0x1002}},
        {3, 8, {0, 0, 0}, {3, 3, 3}, {0, 0, 0}},
        {400, 8, {0, 0, 0}, {8, 8, 8}, {0, 0, 0}},
        {401, 8, {0, 0, kFailed}, {8, 8, 8}, {0, 0, 0x9001}},
        {760, 8, {0, 0, kFailed}, {8, 8, 8}, {0, 0, 0x9001}},
        {761, 8, {kFailed, kFailed, kFailed}, {8, 8, 8}, {0x9001, 0x9001, 0x9001}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.offered) + " offered, room " + std::to_string(c.room));
        fake.intDesc.FormFlag = KPL_PTP_PROP_FORM_ENUM;
        fake.intDesc.NumberOfValues = c.offered;
        // A value the camera does not offer first, so an untouched array can be recognised after a
        // failure.
        long values[8] = {-5, -5, -5, -5, -5, -5, -5, -5};
        long count = c.room;
        EXPECT_EQ(SDK_CapFocusMode(hCamera, &count, values), c.result.mine());
        if (c.result.mine() == 0 && count > 0) EXPECT_EQ(values[0], 1);  // the camera's first value as it is
        if (c.result.mine() != 0) {
            EXPECT_EQ(ReportedCode(), c.code.mine());
            EXPECT_EQ(values[0], -5);  // untouched
        }
        // A failed call leaves the caller's count as it was passed in.
        EXPECT_EQ(count, c.result.mine() == 0 ? c.count.mine() : c.room);
        // Without an array the count is the number offered, where the build takes that many.
        long alone = 0;
        // A null array turns the call into a query for the size. The room of 0 is no error then,
        // unlike the case with an array.
        const long r = SDK_CapFocusMode(hCamera, &alone, nullptr);
        if (c.offered <= kvsdk::model::CAPS_INT_RECEIVE_MAX) {
            EXPECT_EQ(r, 0);
            EXPECT_EQ(alone, static_cast<long>(c.offered));
        } else {
            EXPECT_EQ(r, kFailed);
        }
    }
    EXPECT_EQ(kvsdk::model::CAPS_INT_RECEIVE_MAX, (PerBuild<uint32_t>{760, 760, 400}.mine()));
}

TEST_F(Variant, ImageSizeTextsAndTheirIds) {
    struct Case {
        long id;
        int32_t cropMode;
        PerBuild<const char*> written;  // null: refused with error 4
    };
    // Id 4 shows the effect of cropping: the second build writes 4240x2832 with crop mode 0 but
    // 3840x2560 with mode 2, while the third writes 4416x2944 both times. An id without a text in
    // the build is refused and nothing is written.
    const Case cases[] = {
        {7, 0, {"8256x5504", "6000x4000", "6240x4160"}},
        {4, 0, {nullptr, "4240x2832", "4416x2944"}},
        {4, 2, {nullptr, "3840x2560", "4416x2944"}},
        {6, 2, {nullptr, "2560x2560", "2944x2944"}},
        {9, 2, {"6192x6192", nullptr, "4160x4160"}},  // crop sizes only while cropping
        {21, 0, {nullptr, nullptr, "3434x2944"}},
        {17, 0, {"7232x6192", nullptr, "4854x4160"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("id " + std::to_string(c.id) + ", crop mode " + std::to_string(c.cropMode));
        fake.props[CCameraParamImageSize::PROP_CROP_MODE] = c.cropMode;
        // Removes the calls of the previous case but keeps the property just set.
        fake.clear();
        const char* want = c.written.mine();
        EXPECT_EQ(SDK_SetImageSize(hCamera, c.id), want ? 0 : kFailed);
        if (want) {
            EXPECT_EQ(TextsWritten(0x5003), std::vector<std::string>{want});
        } else {
            EXPECT_TRUE(TextsWritten(0x5003).empty());
            EXPECT_EQ(ReportedCode(), 0x1002);
        }
        // Only the build with crop sizes asks for the crop mode.
        EXPECT_EQ(fake.callsOf("GetDevicePropValue").size(), KV_COLUMN == 1 ? 1u : 0u);
    }
    // Every row's text reads back as its id, the alias rows too; a text without a row is refused.
    for (size_t i = 0; i < CCameraParamImageSize::tblImageSizeCount; ++i) {
        fake.texts[0x5003] = CCameraParamImageSize::tblImageSize[i].text;
        long id = -1;
        EXPECT_EQ(SDK_GetImageSize(hCamera, &id), 0);
        EXPECT_EQ(id, CCameraParamImageSize::tblImageSize[i].id) << fake.texts[0x5003];
    }
    fake.texts[0x5003] = "1x1";
    long id = -1;
    EXPECT_EQ(SDK_GetImageSize(hCamera, &id), kFailed);
    EXPECT_EQ(CCameraParamImageSize::tblImageSizeCount, (PerBuild<size_t>{15, 12, 22}.mine()));
    EXPECT_EQ(CCameraParamImageSize::tblCropImageSizeCount, (PerBuild<size_t>{0, 3, 0}.mine()));
    // The crop mode's failing read is the result.
    fake.setFail("GetDevicePropValue", 0x2002);
    // The second build fails because it needs the crop mode. The third does not read it and
    // succeeds. The first fails for another reason: it has no size with id 4.
    EXPECT_EQ(SDK_SetImageSize(hCamera, 4), KV_COLUMN == 1 ? kFailed : KV_COLUMN == 2 ? 0 : kFailed);
    fake.clearFail("GetDevicePropValue");
}

TEST_F(Variant, WhiteBalanceShiftModesAndLiveViewZoom) {
    struct Case {
        long mode;
        PerBuild<bool> reachesCamera;
    };
    // The last mode, -0x7FFF, has the same low 16 bits as 0x8001. The third build accepts 0x8001
    // but refuses this one, so the mode must be checked before it is narrowed to 16 bits.
    const Case cases[] = {{0, {true, true, false}},      {0x8004, {true, true, false}},
                          {0x8001, {true, true, true}},  {2, {true, true, true}},
                          {0x800A, {true, true, true}},  {0x800B, {true, true, false}},
                          {-0x7FFF, {true, true, false}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        fake.props[0x5005] = static_cast<int32_t>(c.mode);
        fake.clear();
        const long r = SDK_SetWhiteBalanceTune(hCamera, c.mode, 3, -3);
        if (c.reachesCamera.mine()) {
            EXPECT_EQ(r, 0);
            // Of the two shifts, 3 and -3, the first is the one that goes to 0xD00B.
            EXPECT_EQ(ValuesWritten(0xD00B), std::vector<int64_t>{3});
        } else {
            EXPECT_EQ(r, kFailed);
            EXPECT_EQ(ReportedCode(), 0x1002);
            EXPECT_TRUE(ValuesWritten(0x5005).empty());
            EXPECT_TRUE(ValuesWritten(0xD00B).empty());
            // The refusal comes before the current white balance is even read.
            for (auto& call : fake.callsOf("GetDevicePropValue")) EXPECT_NE(call.code, 0x5005);
        }
    }
    struct Zoom {
        long api;
        PerBuild<int64_t> written;
    };
    // The first build numbers two zoom steps differently on the camera: 13 is written as 5 and 16
    // as 10. The others pass the number through.
    for (const Zoom& z : {Zoom{13, {5, 13, 13}}, Zoom{16, {10, 16, 16}}, Zoom{7, {7, 7, 7}}}) {
        fake.clear();
        EXPECT_EQ(SDK_SetThroughImageZoom(hCamera, z.api), 0);
        EXPECT_EQ(ValuesWritten(0xD01B), std::vector<int64_t>{z.written.mine()});
        // Feeds the written value back as the camera's state, so the getter must undo the setter's
        // conversion: 5 has to be read as 13 in the first build.
        fake.props[0xD01B] = static_cast<int32_t>(z.written.mine());
        long back = 0;
        EXPECT_EQ(SDK_GetThroughImageZoom(hCamera, &back), 0);
        EXPECT_EQ(back, z.api);
    }
}

TEST_F(Variant, BatteryInformationOutputs) {
    struct Case {
        const char* levels;
        PerBuild<long> result;
    };
    // The third build returns four levels and therefore needs all four in the text; the others
    // return three and accept a text with three or more.
    const Case cases[] = {{"50,60,70,80", {0, 0, 0}}, {"50,60,70", {0, 0, kFailed}}, {"50,60", {kFailed, kFailed, kFailed}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.levels);
        // The four bytes are split from the lowest up, giving 1, 2, 3 and 4.
        fake.props[0xD36A] = 0x04030201;
        fake.texts[0xD36B] = c.levels;
        long out[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
#if KV_COLUMN == 2
        const long r = SDK_CheckBatteryInfo(hCamera, &out[0], &out[1], &out[2], &out[3], &out[4], &out[5], &out[6],
                                            &out[7]);
        // The fourth byte and the fourth level come after the first six outputs, which keep the
        // order used by the other builds.
        const std::vector<long> full{1, 2, 3, 50, 60, 70, 4, 80};
#else
        const long r = SDK_CheckBatteryInfo(hCamera, &out[0], &out[1], &out[2], &out[3], &out[4], &out[5]);
        // The last two entries are never passed to the call, so they keep their initial -1.
        const std::vector<long> full{1, 2, 3, 50, 60, 70, -1, -1};
#endif
        EXPECT_EQ(r, c.result.mine());
        if (r == 0) {
            EXPECT_EQ(std::vector<long>(out, out + 8), full);
        } else {
            EXPECT_EQ(ReportedCode(), 0x1002);
            const int outputs = kvsdk::model::BATTERY_OUTPUTS;
            // On failure the outputs are set to 0, not left at -1, even though the information
            // bytes were readable.
            EXPECT_EQ(std::vector<long>(out, out + outputs), std::vector<long>(outputs, 0));
        }
    }
    // A missing output is refused before the battery is asked for.
    fake.clear();
    long a = 0, b = 0, c = 0, d = 0, e = 0;
#if KV_COLUMN == 2
    // The repeated addresses merely fill the parameters; the missing output is the last one.
    EXPECT_EQ(SDK_CheckBatteryInfo(hCamera, &a, &b, &c, &d, &e, &a, &b, nullptr), kFailed);
#else
    EXPECT_EQ(SDK_CheckBatteryInfo(hCamera, &a, &b, &c, &d, &e, nullptr), kFailed);
#endif
    for (auto& call : fake.callsOf("GetDevicePropValue")) EXPECT_NE(call.code, 0xD36A);
}

TEST_F(Variant, FunctionLockCategoriesAndTheirChangeReport) {
#if KV_COLUMN == 0
    EXPECT_EQ(SDK_SetFunctionLockCategory(hCamera, 1, 2, 4), 0);
#else
    EXPECT_EQ(SDK_SetFunctionLockCategory(hCamera, 1, 2), 0);
#endif
    // Writes of PROP_PTP_ERROR are left out, since they are not part of the lock categories.
    const std::vector<uint16_t> written = [&] {
        std::vector<uint16_t> out;
        for (auto& c : fake.callsOf("SetDevicePropValue"))
            if (c.code != CCameraGetErrorNumber::PROP_PTP_ERROR) out.push_back(c.code);
        return out;
    }();
    EXPECT_EQ(written, (PerBuild<std::vector<uint16_t>>{{0xD36F, 0xD370, 0xD306}, {0xD36F, 0xD370}, {0xD36F, 0xD370}}.mine()));

    // 0xD36F changed, 0xD370 did not: the new mask and the camera's current one.
    fake.props[0xD370] = 0x30;
    fake.props[0xD306] = 0x60;
    // One report covers all the categories, so the mask that did not change has to be fetched from
    // the camera. The second entry is unrelated and must survive.
    std::vector<CCameraPropertyList::PropData> pending{{0xD36F, 0x11, 0}, {0x500A, 2, 0}};
    SDK_PROPERTY entry{};
    ASSERT_EQ(CCameraCommandFunctionLockCategory::DevPropToApiParam(hCamera, pending, entry), 0);
    int64_t v[3];
    // The entry's value carries three consecutive 64-bit masks, 24 bytes in all; memcpy reads them
    // whatever the field's declared type.
    std::memcpy(v, &entry.value, sizeof v);
    EXPECT_EQ(v[0], 0x11);
    EXPECT_EQ(v[1], 0x30);
    EXPECT_EQ(v[2], KV_COLUMN == 0 ? 0x60 : 0);
    // The lock change is taken out of the pending list once it has been reported, so it is not
    // delivered a second time.
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].propCode, 0x500A);
}

TEST_F(Variant, SetUpResetNotifiesTheBuildsTable) {
    CCameraPropertyList::PropData change{0xD17F, 5, 0};
    CCameraPropertyList::PropData* out = nullptr;
    ASSERT_EQ(QSDK_PropChangedNotify(hCamera, &change, &out), 0);
    ASSERT_NE(out, nullptr);
    int n = 0;
    bool third = false;
    // The list ends with an entry whose code is 0. The first build's extra entry is the third lock
    // category, 0xD306, hence 33 against 32.
    for (; out[n].propCode != 0; ++n) third = third || out[n].propCode == 0xD306;
    EXPECT_EQ(n, (PerBuild<int>{33, 32, 32}.mine()));
    EXPECT_EQ(third, KV_COLUMN == 0);
    QSDK_PropChangedNotify(nullptr, nullptr, &out);
    EXPECT_EQ(CCameraCommandGetChangedProperty::TBL_PROP_CODE_LIST_COUNT, (PerBuild<size_t>{103, 102, 102}.mine()));
    // The dynamic-range conversion: 800 is the first two builds' only.
    int camera = 800;
    EXPECT_EQ(ConvertTODevPropValue(0x2125, &camera, 0), KV_COLUMN != 2);
}

TEST_F(Variant, ErrorNumbersAndTheirReportedCodes) {
    struct Case {
        SDKErr err;
        PerBuild<int> reported;
        PerBuild<bool> byTable;
    };
    // The first build has an additional error 68, which moves the later ones up by one: its 69, 70
    // and 71 report what 68, 69 and 70 report in the others. Error 71 does not exist in those
    // builds and gives 0. Numbers from 68 up therefore cannot be carried from one build to
    // another.
    const Case cases[] = {
        {67, {0x1016, 0x1016, 0x1016}, {false, false, false}},
        {68, {0x1017, 0x9001, 0x9001}, {false, false, false}},
        {69, {0x9001, 0x1010, 0x1010}, {false, true, true}},
        {70, {0x1010, 0x3001, 0x3001}, {true, true, true}},
        {71, {0x3001, 0, 0}, {true, false, false}},
        {25, {0x2001, 0x2001, 0x2001}, {true, true, true}},
    };
    CCameraGetErrorNumber errors;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.err);
        EXPECT_EQ(errors.SDKErrToCameraErr(c.err), c.reported.mine());
        EXPECT_EQ(CCameraGetErrorNumber::ReportedByTable(c.err), c.byTable.mine());
    }
    // The named constant moves with the table, so code should use the name and not the number.
    EXPECT_EQ(SDKErr_CAPTURE_STATUS5, (PerBuild<SDKErr>{70, 69, 69}.mine()));
    EXPECT_EQ(errors.KPLPTPErrToSDKErr(0xA002), (PerBuild<SDKErr>{68, 25, 25}.mine()));
    EXPECT_EQ(errors.KPLPTPErrToSDKErr(0xA00A), (PerBuild<SDKErr>{69, 68, 68}.mine()));
    EXPECT_EQ(CGetErrorNumber::KPLPTPErrAndSDKErrTblCount, (PerBuild<size_t>{48, 47, 47}.mine()));
    EXPECT_EQ(CCameraGetErrorNumber::SDKErrAndCameraErrTblCount, (PerBuild<size_t>{72, 71, 71}.mine()));

    // A PTP response 0xA002 as the dispatcher sees it: the camera's error status in the first
    // build, 0x2001 in the others.
    fake.props[0xD21C] = 4;
    {
        // Both entries are set under the fake's lock, so a call from another thread cannot see the
        // failure without its limit.
        std::lock_guard<std::mutex> l(fake.mutex);
        fake.fail["GetDevicePropValue"] = 0xA002;
        // One failure only: the status is itself a property, and reading it must succeed after the
        // focus mode's read has failed.
        fake.failTimes["GetDevicePropValue"] = 1;
    }
    long mode = 0;
    EXPECT_EQ(SDK_GetFocusMode(hCamera, &mode), kFailed);
    EXPECT_EQ(ErrorPair(hCamera), (std::pair<long, long>{0x2202, PerBuild<long>{0x1006, 0x2001, 0x2001}.mine()}));
}
