// Format time-outs and the shut-down request, over the scripted transport.
#include <gtest/gtest.h>

#include "fake_transport.h"
#include "sdkcommands/Commands.h"
#include "sdkframe/DebugLog.h"
#include "sdkframe/GetErrorNumber.h"
#include "sdkframe/PlatformDependent.h"
#include "sdkframe/SDKAPI.h"
#include "settings/Settings.h"


KVSDK_EXPORT long SDK_Open(long, char***, SDK_USEREVENTCALLBACK, unsigned long);
KVSDK_EXPORT long SDK_Close(char**);
KVSDK_EXPORT long SDK_Detect(void*, long*);
KVSDK_EXPORT long SDK_FormatMemoryCard(char**, long);
KVSDK_EXPORT long SDK_GetPriorityMode(char**, long*);

namespace {
const void* Dev(uintptr_t v) { return reinterpret_cast<const void*>(v); }
long NoEvent(char**, long, unsigned long) { return 0; }

class SettingsUnit : public ::testing::Test {
protected:
    void SetUp() override {
        g_fake = &fake;
        CSDKAPI::InitInstance();
        CSDKAPI* instance = CSDKAPI::GetInstanceOfIndex(0);
        auto* platform = new CPlatformDependentForMac;
        instance->SetPlatformDependentPointer(platform);
        instance->SetErrorNumberObj(new CCameraGetErrorNumber);
        instance->SetInstanceLock(platform->CreateToolCriticalSection());
        // No pre-step: the writes counted here are the command's own.
        InstallFake(instance->PTPCommand().Library(CPTPCommand::LIB_USB).Functions(), false);
        InstallFake(instance->PTPCommand().Library(CPTPCommand::LIB_IP).Functions(), true);
        CCommandDetect::ClearDeviceArray();
        CCommandOpenClose::InitializeSessionInfo(nullptr);
        fake.usbDevices = {Dev(0x5000)};
        fake.deviceInfo[Dev(0x5000)] = {"ZRM9A", "KV0013-000123"};
        long n = 0;
        ASSERT_EQ(SDK_Detect(nullptr, &n), 0);
        ASSERT_EQ(n, 1);
        ASSERT_EQ(SDK_Open(0, &h, &NoEvent, 0), 0);
        fake.clear();
    }
    void TearDown() override {
        if (h) SDK_Close(h);
        CCameraPropertyList::EndSDKCloseThread();
        CSDKAPI::ExitInstance();
        g_fake = nullptr;
    }
    long Code() {
        long api = 0, code = 0;
        CGetErrorNumber::GetErrorNumber(h, &api, &code);
        EXPECT_EQ(api, 0x4064);
        return code;
    }
    FakeTransport fake;
    char** h = nullptr;
};

TEST_F(SettingsUnit, AFormatThatOutlastsItsTimeOutIsJudgedByTheSlotStatus) {
    struct Case {
        int writeError;  // public transport code of the failed write; 4 is a time-out
        int32_t status;  // the media status after it
        long reported;   // 0 for success
    };
    const Case cases[] = {
        {4, 0x0001, 0},       // finished after all
        {4, 0x0000, 0x2002},  // still not done: time-out
        {4, 0x0100, 0x2002},  // slot 1 asked, slot 2 ready
        {2, 0x0002, 0x2004},  // refused: the card says why
        {2, 0x0005, 0x2004},
        {2, 0x0001, 0x9001},  // refused otherwise: the write's error
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        fake.props[0xD211] = c.status;
        fake.setFail("SetDevicePropValue", c.writeError);
        const long r = SDK_FormatMemoryCard(h, 1);
        fake.clearFail("SetDevicePropValue");
        if (c.reported == 0) {
            EXPECT_EQ(r, 0);
        } else {
            EXPECT_EQ(r, -1);
            EXPECT_EQ(Code(), c.reported);
        }
        // The status is read before the write and again after its failure.
        EXPECT_EQ(fake.callsOf("GetDevicePropValue").size(), 2u);
        fake.clear();
    }
    // A lost camera is not asked again.
    fake.props[0xD211] = 0x0001;
    fake.setFail("SetDevicePropValue", 3);
    EXPECT_EQ(SDK_FormatMemoryCard(h, 1), -1);
    EXPECT_EQ(fake.callsOf("GetDevicePropValue").size(), 1u);
}

TEST_F(SettingsUnit, ShutDownReadyTellsTheCameraAndDropsTheSessionWithoutAClose) {
    ASSERT_EQ(RunShutDownReady(h), 0);
    auto sets = fake.callsOf("SetDevicePropValue");
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(sets[0].code, 0xD145u);
    EXPECT_EQ(sets[1].code, 0xD217u);
    EXPECT_EQ(sets[1].value, 1);
    EXPECT_EQ(fake.count("ResetPtpEventCallback"), 1);
    EXPECT_EQ(fake.count("CloseSession"), 0);
    long v = 0;
    EXPECT_EQ(SDK_GetPriorityMode(h, &v), -1);
    h = nullptr;
}

TEST_F(SettingsUnit, ShutDownReadyStopsWhenThePasswordCannotBeKept) {
    fake.setFail("GetDevicePropValue", 2);
    EXPECT_EQ(RunShutDownReady(h), -1);
    EXPECT_EQ(fake.count("SetDevicePropValue"), 0);
    fake.clearFail("GetDevicePropValue");
    long v = 0;
    // The handle lives: the read reaches the camera (whose 0 has no table row).
    EXPECT_EQ(SDK_GetPriorityMode(h, &v), -1);
    EXPECT_EQ(fake.count("GetDevicePropValue"), 2);
}
}  // namespace
