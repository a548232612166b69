// Model capabilities over the fake session bundle: each bit and its query, the answers
// without a camera, the per-model numbers, the model tests, the firmware version and the
// pass-throughs to the shared interface.
#include "camera_over_fake.h"
#include "kvmodel/KVCameraDependentModels.h"

namespace {

using CameraModel = CameraOverFake;
using kvmodel::ModelClass;

struct Query {
    const char* name;
    bool (CKVCamera::*query)();
    int bit;
};
// Every capability query with the bit it reads.
const Query kQueries[] = {
    {"IsSupportAFModePerFocusMode", &CKVCamera::IsSupportAFModePerFocusMode, 0},
    {"IsSupportBackupSettings", &CKVCamera::IsSupportBackupSettings, 1},
    {"IsSupportCropMode", &CKVCamera::IsSupportCropMode, 2},
    {"IsSupportFolderName", &CKVCamera::IsSupportFolderName, 3},
    {"IsSupportWideDynamicRange", &CKVCamera::IsSupportWideDynamicRange, 4},
    {"IsSupportVirethEffect", &CKVCamera::IsSupportVirethEffect, 5},
    {"IsSupportBlackImageTone", &CKVCamera::IsSupportBlackImageTone, 6},
    {"IsSupportSportsFinderMode", &CKVCamera::IsSupportSportsFinderMode, 7},
    {"IsSupportWBLock", &CKVCamera::IsSupportWBLock, 8},
    {"IsSupportFocusAreaSizeLimit", &CKVCamera::IsSupportFocusAreaSizeLimit, 9},
    {"IsSupportFocusPoint13X9", &CKVCamera::IsSupportFocusPoint13X9, 10},
    {"IsSupportFocusPoint25X17", &CKVCamera::IsSupportFocusPoint25X17, 11},
    {"IsStopLiveViewForFocusArea", &CKVCamera::IsStopLiveViewForFocusArea, 12},
    {"IsSupportSmoothSkinEffect", &CKVCamera::IsSupportSmoothSkinEffect, 13},
    {"IsSupportCustomWBArea", &CKVCamera::IsSupportCustomWBArea, 14},
    {"IsSupportFocusLimiter", &CKVCamera::IsSupportFocusLimiter, 15},
    {"IsSupportBlueEffect", &CKVCamera::IsSupportBlueEffect, 16},
    {"IsSupportColorMonochrome", &CKVCamera::IsSupportColorMonochrome, 17},
    {"IsSupportKelvinText", &CKVCamera::IsSupportKelvinText, 18},
    {"IsSupportClarity", &CKVCamera::IsSupportClarity, 19},
    {"IsSupportGrainEffectSize", &CKVCamera::IsSupportGrainEffectSize, 20},
    {"IsSupportPriorityMode", &CKVCamera::IsSupportPriorityMode, 21},
    {"IsSupportRAWCompression", &CKVCamera::IsSupportRAWCompression, 22},
    {"IsSupportPerformanceSetting", &CKVCamera::IsSupportPerformanceSetting, 23},
    {"IsSupportHighNoiseReduction", &CKVCamera::IsSupportHighNoiseReduction, 24},
    {"IsSupportReleaseStatusEx", &CKVCamera::IsSupportReleaseStatusEx, 25},
    {"IsSupportDeviceInfoEx", &CKVCamera::IsSupportDeviceInfoEx, 27},
    {"IsSupportCameraCapList", &CKVCamera::IsSupportCameraCapList, 28},
    {"IsSupportMode", &CKVCamera::IsSupportMode, 29},
    {"IsSupportDriveMode", &CKVCamera::IsSupportDriveMode, 30},
    {"IsSupportReleaseEx", &CKVCamera::IsSupportReleaseEx, 31},
};

// A model whose capability word is one bit.
struct OneBit {
    ModelClass model;
    explicit OneBit(int bit) : model{.className = "OneBit", .wholeWord = 1ull << bit} {}
};

// Bit n of the word answers exactly query n; bit 26 and the bits above 31 answer none.
TEST_F(CameraModel, EachBitItsQuery) {
    start();
    fake->SetList("KLR_CapReleaseEx", {3, 16});
    for (int bit = 0; bit < 64; ++bit) {
        SCOPED_TRACE(bit);
        OneBit one(bit);
        useModel(one.model);
        open("ZRM9A");
        for (const Query& q : kQueries) EXPECT_EQ((camera.get()->*q.query)(), q.bit == bit) << q.name;
        close();
    }
}

// Before the first session, between sessions and with the camera gone (while the per-model
// object is still there) the queries answer false and the numbers their defaults.
TEST_F(CameraModel, AnswersWithoutCameraOrModel) {
    static const ModelClass kEverything = {
        .className = "Everything",
        .afModeSelector = 0,
        .wholeWord = ~0ull,
        .wbModeListType = 2,
        .customWBAreaType = 2,
        .performanceSettingsType = 2,
        .batteryInfoType = 2,
        .commonModel = true,
        .monochromePollSwitch = true,
    };
    useModel(kEverything);
    start();
    owner.m_bMovieMode = 1;
    auto expectDefaults = [&] {
        for (const Query& q : kQueries) EXPECT_FALSE((camera.get()->*q.query)()) << q.name;
        EXPECT_FALSE(camera->IsCommonModel());
        EXPECT_FALSE(camera->IsModelSwitch3());
        EXPECT_EQ(camera->GetWBModeListType(), 1);
        EXPECT_EQ(camera->GetCustomWBAreaType(), 1);
        EXPECT_EQ(camera->GetModelNumber3(), 1);
        EXPECT_EQ(camera->GetModelNumber4(), 1);
        EXPECT_EQ(camera->GetDefaultNumberFocusPoint(), 1);
        EXPECT_EQ(camera->GetMaxNumberFocusPoint(), 2);
        EXPECT_EQ(camera->GetAFSettingIndex(), 1);
        EXPECT_FALSE(camera->IsMovieMode());
    };
    {
        SCOPED_TRACE("before the first session");
        expectDefaults();
    }
    open("ZRM9A");
    EXPECT_TRUE(camera->IsCommonModel());
    EXPECT_TRUE(camera->IsModelSwitch3());
    EXPECT_EQ(camera->GetWBModeListType(), 2);
    EXPECT_EQ(camera->GetCustomWBAreaType(), 2);
    EXPECT_EQ(camera->GetModelNumber3(), 2);
    EXPECT_EQ(camera->GetModelNumber4(), 2);
    EXPECT_EQ(camera->GetDefaultNumberFocusPoint(), 3);
    EXPECT_EQ(camera->GetMaxNumberFocusPoint(), 4);
    EXPECT_EQ(camera->GetAFSettingIndex(), 0);
    EXPECT_TRUE(camera->IsMovieMode());
    {
        SCOPED_TRACE("the camera not answering");
        fake->Script("IsCameraConnect", std::vector<fakekorvlr::Result>(100, {-4, 0}));
        expectDefaults();
        fake->Reset();
    }
    close();
    {
        SCOPED_TRACE("after the session");
        expectDefaults();
    }
}

// The focus-mode index for AF reads: 0 on models with AF per focus mode, else the model's
// selector, 1 without a camera.
TEST_F(CameraModel, AFSettingIndex) {
    static const ModelClass kPerMode = {.className = "PerMode", .afModeSelector = 1,
                                        .wholeWord = MODELCAP_AFMODE_PER_FOCUSMODE};
    static const ModelClass kSelector0 = {.className = "Selector0", .afModeSelector = 0};
    static const ModelClass kSelector1 = {.className = "Selector1"};
    start();
    EXPECT_EQ(camera->GetAFSettingIndex(), 1);
    struct Case {
        const ModelClass* model;
        int64_t index;
    } cases[] = {{&kPerMode, 0}, {&kSelector0, 0}, {&kSelector1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model->className);
        useModel(*c.model);
        open("ZRM9A");
        EXPECT_EQ(camera->GetAFSettingIndex(), c.index);
        close();
    }
}

// Each model test holds for its own product name only, compared whole; without a device
// record none holds and IsNotPell1 does.
TEST_F(CameraModel, ModelTests) {
    struct Test {
        const char* product;
        bool (CKVCamera::*test)();
    } const tests[] = {
        {"Pell-1", &CKVCamera::IsPell1},   {"Pell-2", &CKVCamera::IsPell2},   {"Pell-3", &CKVCamera::IsPell3},
        {"Pell-4", &CKVCamera::IsPell4},   {"Quill-2", &CKVCamera::IsQuill2}, {"Quill-3", &CKVCamera::IsQuill3},
        {"Drum-1", &CKVCamera::IsDrum1},   {"Brio-5", &CKVCamera::IsBrio5},   {"ZRM 5A", &CKVCamera::IsZRM5A},
        {"ZRM 5B", &CKVCamera::IsZRM5B},   {"ZRM 9", &CKVCamera::IsZRM9},     {"ZRM9A", &CKVCamera::IsZRM9A},
        {"ZRM5A II", &CKVCamera::IsZRM5AII},
    };
    start();
    const char* products[] = {"Pell-1", "Pell-2", "Pell-3", "Pell-4", "Quill-2", "Quill-3", "Drum-1", "Brio-5",
                              "ZRM 5A", "ZRM 5B", "ZRM 9", "ZRM9A", "ZRM5A II", "ZRM 5A II", "Pell-1 ", "", nullptr};
    for (const char* product : products) {
        SCOPED_TRACE(product ? product : "(no record)");
        if (product) open(product);
        for (const Test& t : tests)
            EXPECT_EQ((camera.get()->*t.test)(), product && std::strcmp(product, t.product) == 0) << t.product;
        EXPECT_EQ(camera->IsNotPell1(), !product || std::strcmp(product, "Pell-1") != 0);
        if (product) close();
    }
}

// The firmware text of the device record read as a decimal number, whatever the process
// locale; a text that is no number reads as 0.
TEST_F(CameraModel, FirmwareVersion) {
    start();
    const std::pair<const char*, float> cases[] = {
        {"3.11", 3.11f}, {"1.30", 1.3f}, {"2", 2.0f},  {"5.20a", 5.2f}, {"", 0.0f},   {"abc", 0.0f},
        {"nan", 0.0f},   {"inf", 0.0f},  {"-", 0.0f},  {"0x10", 0.0f},  {".5", 0.5f},
    };
    for (auto [text, version] : cases) {
        SCOPED_TRACE(text);
        open("ZRM9A", text);
        EXPECT_FLOAT_EQ(camera->GetFirmwareVersion(), version);
        close();
    }
    EXPECT_EQ(camera->GetFirmwareVersion(), 0.0f);
}

// The reads beside the capabilities reach the shared interface with their arguments: the
// folder-name list and the crop-area frame by API code, the drive mode, the lens record
// cleared first and the lens text of the dispatcher's full width (AddressSanitizer).
TEST_F(CameraModel, PassThroughs) {
    start();
    open("ZRM9A");
    long folders = 0, current = 0;
    char info[64] = {};
    _CROP_AREA_FRAME_INFO frame{};
    EXPECT_EQ(camera->GetFoldernameList(&folders, &current, 7, info), 0);
    EXPECT_EQ(camera->GetCropAreaFrameInfo(&frame), 0);
    EXPECT_EQ(camera->SetDriveMode(3), 0);
    int64_t drive = 0;
    EXPECT_EQ(camera->GetDriveMode(&drive), 0);
    EXPECT_EQ(drive, 3);
    std::vector<fakekorvlr::Call> props = callsOf("KLR_GetProp");
    ASSERT_EQ(props.size(), 2u);
    auto address = [](const void* p) { return static_cast<int64_t>(reinterpret_cast<uintptr_t>(p)); };
    EXPECT_EQ(props[0].args, (std::vector<int64_t>{0x4076, 4, address(&folders), address(&current), 7, address(info)}));
    EXPECT_EQ(props[1].args, (std::vector<int64_t>{0x2269, 1, address(&frame)}));

    fake->SetText("KLR_GetLensVersion", std::string(255, 'L'));
    EXPECT_EQ(camera->GetLensVersion(), std::string(255, 'L'));
    fake->Script("KLR_GetLensVersion", {{-1, 0}});
    EXPECT_EQ(camera->GetLensVersion(), "");

    fake->SetValues("KLR_GetLensInfo", {5, 6});
    QSDK_LensInformation lens;
    std::memset(&lens, 0xAB, sizeof lens);
    EXPECT_EQ(camera->GetLensInfo(&lens), 0);
    QSDK_LensInformation want{};
    want.value0 = 5;
    want.value1 = 6;
    EXPECT_EQ(std::memcmp(&lens, &want, sizeof lens), 0);
    fake->Script("KLR_GetLensInfo", {{-1, 0}});
    std::memset(&lens, 0xAB, sizeof lens);
    EXPECT_EQ(camera->GetLensInfo(&lens), -1);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(&lens)[0], 0xAB);
}

}  // namespace
