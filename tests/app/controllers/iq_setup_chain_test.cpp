// The image-quality and set-up controllers over the whole road on loopback, with the headless
// live-view stand-in: what they write reaches the simulator and comes back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ctime>

#include "controllers_over_sim.h"
#include "kvcamera/KVCamera.h"
#include "kvcamera/KVCameraPoll.h"
#include "kvcontrollers/KVTContainer.h"
#include "kvcontrollers/KVTCtrlCamera.h"
#include "kvcontrollers/KVTCtrlImageQualitySettings.h"
#include "kvcontrollers/KVTCtrlLiveview.h"
#include "kvcontrollers/KVTCtrlSetUp.h"

namespace {

constexpr uint16_t kPriorityProp = 0xD207;
constexpr uint16_t kDateTimeProp = 0x5011;
constexpr uint16_t kCropModeProp = 0xD16F;
constexpr uint16_t kQualityProp = 0xD018;

class IQSetUpOverTheChain : public ControllersOverSim {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(startCamera("127.0.49.1"));
        ASSERT_NO_FATAL_FAILURE(relayUntilOpened());
    }
};

}  // namespace

TEST_F(IQSetUpOverTheChain, ImageQualityWrittenAndReadBack) {
    // Crop mode off, so that every size is offered.
    ASSERT_TRUE(sim.dev.setPropertyInt(kCropModeProp, 0));
    Held<KVTCtrlImageQualitySettings> iq;
    const std::vector<std::string> names = {"ImageSize", "ImageQuality", "ColorMonochrome"};
    pollInto(iq.p, names);
    const std::vector<long> sizes = iq->GetImageSizeValues();
    const std::vector<long> qualities = iq->GetImageQualityValues();
    ASSERT_GE(sizes.size(), 2u);
    ASSERT_GE(qualities.size(), 2u);
    // A value other than the current one, so that the read-back shows the write.
    // A size the simulator's camera takes ("8256x4640" or "6192x6192").
    const long size = iq->GetImageSize() == 8 ? 9 : 8;
    ASSERT_NE(std::find(sizes.begin(), sizes.end(), size), sizes.end());
    const long quality = qualities[0] == iq->GetImageQuality() ? qualities[1] : qualities[0];
    iq->SetImageSize(size);
    iq->SetImageQuality(quality);
    EXPECT_EQ(iq->SetColorMonochrome(30, -20, true, false), 0);
    pollInto(iq.p, names);
    EXPECT_EQ(iq->GetImageSize(), size);
    EXPECT_EQ(iq->GetImageQuality(), quality);
    long wc = 0, mg = 0;
    ASSERT_EQ(iq->GetColorMonochrome(&wc, &mg), 0);
    EXPECT_EQ(wc, 30);
    EXPECT_EQ(mg, -20);
    EXPECT_EQ(iq->GetColorMonochromeString(), "WC:3 MG:-2");

    // A reset of every setting brings the camera's default quality back.
    Held<KVTCtrlSetUp> s;
    EXPECT_EQ(s->ResetSetting(1), 0);
    pollInto(iq.p, names);
    EXPECT_EQ(iq->GetImageQuality(), sim.dev.property(kQualityProp)->defInt);
    EXPECT_NE(quality, sim.dev.property(kQualityProp)->defInt);
}

TEST_F(IQSetUpOverTheChain, SetUpOperations) {
    // The camera-controls controller, whose unlock of the AF and AE locks runs before the
    // settings block is read: no lock is set, so it lets the read go on.
    Held<KVTCtrlCamera> controls;
    pollInto(controls.p, {"ReleaseStatus"});
    ASSERT_EQ(controls->GetReleaseStatus(true), 0);
    Held<KVTCtrlSetUp> s;
    s->SetShowCtrl(true);

    // The settings block, read and given back unchanged.
    std::vector<uint8_t> block(600);
    for (size_t i = 0; i < block.size(); ++i) block[i] = uint8_t(i * 5 + 3);
    std::memcpy(block.data() + 16, "0100", 4);
    std::memcpy(block.data() + 20, "ZRM9A", 6);
    sim.dev.setBackup(block);
    long size = 0;
    std::unique_ptr<uint8_t[]> got = s->GetBackupSettings(&size);
    ASSERT_TRUE(got);
    ASSERT_EQ(size, long(block.size()));
    EXPECT_EQ(std::vector<uint8_t>(got.get(), got.get() + size), block);
    sim.dev.setBackup({});
    EXPECT_EQ(s->SetBackupSettings(got.get(), size), 0);
    EXPECT_EQ(sim.dev.backup(), block);
    EXPECT_EQ(sim.dev.property(kPriorityProp)->curInt, 1);  // camera priority back

    // The clock.
    struct tm when {};
    when.tm_year = 2027 - 1900, when.tm_mon = 0, when.tm_mday = 2, when.tm_hour = 3, when.tm_min = 4, when.tm_sec = 5;
    EXPECT_EQ(s->SetDateTime(when), 0);
    EXPECT_EQ(sim.dev.property(kDateTimeProp)->curText, "20270102T030405");

    // Card 1 formatted: the simulator's card is empty.
    camsim::Object picture;
    picture.name = "KV000001.JPG";
    picture.data = {0xFF, 0xD8, 0xFF, 0xD9};
    sim.dev.addObject(picture, false);
    ASSERT_FALSE(sim.dev.objects().empty());
    EXPECT_EQ(s->FormatMemoryCard1(), 0);
    EXPECT_TRUE(sim.dev.objects().empty());
    EXPECT_EQ(sim.dev.property(kPriorityProp)->curInt, 1);

    // The frame-guide grid window: live view in computer priority, then all back.
    ASSERT_FALSE(sim.dev.liveView());
    EXPECT_EQ(s->StartFinderGrid(), 0);
    EXPECT_TRUE(sim.dev.liveView());
    EXPECT_EQ(sim.dev.property(kPriorityProp)->curInt, 2);
    s->EndFinderGrid();
    EXPECT_FALSE(sim.dev.liveView());
    EXPECT_EQ(sim.dev.property(kPriorityProp)->curInt, 1);

    // Folder suffix and the file-name prefixes.
    EXPECT_EQ(s->SetFoldernameSuffix("TEST"), 0);
    EXPECT_EQ(s->SetsRGBFilenamePrefix("ABCD"), 0);
    EXPECT_EQ(s->SetAdobeRGBFilenamePrefix("XYZ"), 0);
    DeviceKeyMap l;
    s->GetReferenceCameraPropKeys(l);
    camera->SetDeviceKeyMap(l);
    KVCAMERA_CONDITION cond;
    ASSERT_EQ(camera->GetCameraCondition(cond, false, false), 0);
    s->NotifyEvent(101, 0);
    std::string suffix;
    long number = -1;
    EXPECT_EQ(s->GetFoldernameSuffix(&suffix, &number), 0);
    EXPECT_EQ(suffix, "TEST");
    std::string prefix;
    EXPECT_EQ(s->GetsRGBFilenamePrefix(&prefix), 0);
    EXPECT_EQ(prefix, "ABCD");
    EXPECT_EQ(s->GetAdobeRGBFilenamePrefix(&prefix), 0);
    EXPECT_EQ(prefix, "XYZ");
}
