// The camera object's binding of the session bundle, its session's start and end, and the
// pass-throughs, over the fake session bundle and its variants.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "camera_over_fake.h"

namespace {

using CameraBinding = CameraOverFake;

size_t count(const std::vector<std::string>& names, const std::string& name) {
    return static_cast<size_t>(std::count(names.begin(), names.end(), name));
}

// A bundle lacking any one export leaves the application unbound, with the second log text;
// the bundle itself hears nothing, not even its module path.
TEST_F(CameraBinding, EveryExportIsNeeded) {
    struct Case {
        const char* variant;
        bool binds;
    } cases[] = {
        {"full", true},
        {"no_SetModulePath", false},
        {"no_ReceiveNotification", false},
        {"no_Init", false},
        {"no_Exit", false},
        {"no_ReadImage", false},
        {"no_GetCameraCondition", false},
        {"no_Shoot", false},
        {"no_IsCameraConnect", false},
        {"no_GetDeviceInfo", false},
        {"no_CreateIF", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variant);
        fakekorvlr::Control* variant = control(c.variant);
        ASSERT_NE(variant, nullptr);
        variant->Reset();
        pointAt(c.variant);
        writeWhole(scratch.file("kv_tether_plugin.log"), "");
        EXPECT_EQ(CKVCamera::LoadSDK(), c.binds);
        const bool unboundText = log().find("Cannot get function address from KorvLR.dll.") != std::string::npos;
        EXPECT_EQ(unboundText, !c.binds);
        {
            CKVCamera unbound(&owner);
            EXPECT_EQ(unbound.IsInitialized(), c.binds);
        }
        if (!c.binds) {
            EXPECT_TRUE(variant->Journal().empty());
        }
        CKVCamera::ReleaseSDK();
    }
}

// The stored module path names a file beside the bundle: any file name resolves to
// "KorvLR_Pro.bundle" in its folder, which hears that path; binding twice binds once, and
// after ReleaseSDK the bundle is bound afresh.
TEST_F(CameraBinding, SiblingPathOnceAndAgain) {
    SetModulePath((folder("full") + "/Some Other Name.app").c_str());
    EXPECT_TRUE(CKVCamera::LoadSDK());
    EXPECT_TRUE(CKVCamera::LoadSDK());
    const std::string bundle = folder("full") + "/KorvLR_Pro.bundle";
    std::vector<fakekorvlr::Call> told = callsOf("SetModulePath");
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].text, bundle);
    EXPECT_NE(log().find("KorvLR.dll path=[" + bundle + "]"), std::string::npos);

    CKVCamera::ReleaseSDK();
    EXPECT_NE(log().find("CKVCamera::ReleaseSDK() end"), std::string::npos);
    EXPECT_TRUE(CKVCamera::LoadSDK());
    EXPECT_EQ(callsOf("SetModulePath").size(), 2u);
    camera = std::make_unique<CKVCamera>(&owner);
    EXPECT_TRUE(camera->IsInitialized());
}

// Module paths that name no bundle: no folder, a missing folder, and a bundle path that does
// not fit the 260-byte buffers of the session's layer (one byte less does).
TEST_F(CameraBinding, PathsThatNameNoBundle) {
    // A folder under `parent` whose bundle path is exactly `length` bytes long, with the fake
    // bundle in it.
    auto folderWithBundle = [&](const char* parent, size_t length) {
        const size_t tail = std::strlen("/KorvLR_Pro.bundle");
        std::string path = scratch.path() + "/" + parent;
        while (path.size() + tail < length) {
            const size_t room = length - tail - path.size();
            if (room == 1) path += "d";
            else path += "/" + std::string(std::min<size_t>(room - 1, 100), 'd');
        }
        std::filesystem::create_directories(path);
        std::filesystem::create_directory_symlink(folder("full") + "/KorvLR_Pro.bundle", path + "/KorvLR_Pro.bundle");
        return path;
    };
    const std::string fits = folderWithBundle("a", 259);
    const std::string tooLong = folderWithBundle("b", 260);
    ASSERT_EQ((fits + "/KorvLR_Pro.bundle").size(), 259u);
    ASSERT_EQ((tooLong + "/KorvLR_Pro.bundle").size(), 260u);

    const std::string cases[] = {
        "tethrix",
        scratch.path() + "/missing/tethrix",
        tooLong + "/x",
        std::string(300, 'x'),
    };
    for (const std::string& modulePath : cases) {
        SCOPED_TRACE(modulePath);
        writeWhole(scratch.file("kv_tether_plugin.log"), "");
        SetModulePath(modulePath.c_str());
        EXPECT_FALSE(CKVCamera::LoadSDK());
        EXPECT_NE(log().find("Cannot load KorvLR.dll."), std::string::npos);
    }
    SetModulePath((fits + "/x").c_str());
    EXPECT_TRUE(CKVCamera::LoadSDK());
}

// The bundle's Init answers: the initialised flag follows it, interfaces of types 1 and 2 are
// asked for whatever it said, the shared interface only after 0; the end of the object gives
// every interface back and leaves neither instance nor handle.
TEST_F(CameraBinding, InitAnswersAndTheEnd) {
    for (int32_t status : {0, -1, -13, -3}) {
        SCOPED_TRACE(status);
        fake->Reset();
        fake->SetInitResult(status);
        ASSERT_TRUE(CKVCamera::LoadSDK());
        camera = std::make_unique<CKVCamera>(&owner);
        EXPECT_EQ(camera->IsInitialized(), status == 0);
        EXPECT_EQ(CKVCamera::GetInstance(), camera.get());
        EXPECT_NE(CKVCamera::GetSessionHandle(), nullptr);
        EXPECT_EQ(fake->LiveInterfaces(KORVLR_IF_PROPERTY), 1);
        EXPECT_EQ(fake->LiveInterfaces(KORVLR_IF_SESSION), 1);
        EXPECT_EQ(fake->LiveInterfaces(KORVLR_IF_QSDKAPI), status == 0 ? 1 : 0);
        char expected[64];
        std::snprintf(expected, sizeof expected, "sdk::Init result=[%d]", status);
        EXPECT_NE(log().find(expected), std::string::npos);

        camera.reset();
        EXPECT_EQ(CKVCamera::GetInstance(), nullptr);
        EXPECT_EQ(CKVCamera::GetSessionHandle(), nullptr);
        EXPECT_EQ(callsOf("Exit").size(), 1u);
        for (long type : {KORVLR_IF_PROPERTY, KORVLR_IF_SESSION, KORVLR_IF_QSDKAPI})
            EXPECT_EQ(fake->LiveInterfaces(type), 0) << type;
        CKVCamera::ReleaseSDK();
    }
}

// Without a bundle, and with a bundle but no session handle, the pass-throughs answer as the
// bundle would without a session and never call into it.
TEST_F(CameraBinding, PassThroughsCheckBindingAndHandle) {
    for (bool bound : {false, true}) {
        SCOPED_TRACE(bound ? "bound, session ended" : "unbound");
        if (bound) {
            ASSERT_TRUE(CKVCamera::LoadSDK());
        }
        camera = std::make_unique<CKVCamera>(&owner);
        if (bound) {
            EXPECT_TRUE(camera->IsInitialized());
            camera->Exit();
        } else {
            EXPECT_EQ(camera->Init(), -1);
        }
        fake->ClearJournal();
        QSDK_DeviceInformation info{};
        EXPECT_EQ(camera->GetDeviceInfo(&info), -4);
        EXPECT_FALSE(camera->IsConnected());
        void* out = reinterpret_cast<void*>(1);
        EXPECT_EQ(camera->CreateIF(KORVLR_IF_SESSION, &out), -1);
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(camera->ReceiveNotification(true), bound ? -4 : -1);
        EXPECT_EQ(camera->CheckNewImage(), -1);
        EXPECT_EQ(camera->GetLensVersion(), "");
        EXPECT_FALSE(camera->IsSupportPriorityMode());
        EXPECT_TRUE(fake->Journal().empty());
        camera.reset();
    }
}

// Sleep and wake reach the bundle as 1 and 0 with the session handle's address.
TEST_F(CameraBinding, SleepAndWake) {
    start();
    EXPECT_EQ(camera->ReceiveNotification(true), 0);
    EXPECT_EQ(camera->ReceiveNotification(false), 0);
    std::vector<fakekorvlr::Call> told = callsOf("ReceiveNotification");
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[0].args[1], 1);
    EXPECT_EQ(told[1].args[1], 0);
}

// The session opening of event 100 runs on the session's thread and uses the shared
// interface; ending the object meanwhile waits for the bundle's Exit, and only then gives the
// interface back (under AddressSanitizer a use after its release would fail here).
TEST_F(CameraBinding, ExitGivesTheSharedInterfaceBackAfterTheBundlesExit) {
    CKVCamera::SetCameraDependentFactory([](const std::string& model, const std::string& firmware) {
        CKVCameraDependent* made = CKVCameraDependent::CreateInstance(model, firmware);
        made->m_Capability = MODELCAP_PRIORITY_MODE | MODELCAP_DEVICE_INFO_EX;
        return made;
    });
    fake->SetList("KLR_GetDeviceInfoEx", {0x2261});
    start();
    fake->ArmBarrier("KLR_GetFirmwareVersion");
    QSDK_DeviceInformation info{};
    std::strncpy(info.product, "ZRM9A", sizeof info.product - 1);
    fake->SetDeviceInfo(info);
    fake->Open();
    ASSERT_TRUE(fake->WaitAtBarrier("KLR_GetFirmwareVersion", 10000));

    std::thread ending([&] { camera.reset(); });
    for (int i = 0; i < 10000 && callsOf("Exit").empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(callsOf("Exit").size(), 1u);
    fake->ReleaseBarrier("KLR_GetFirmwareVersion");
    ending.join();

    const std::vector<std::string> names = calls();
    auto at = [&](const std::string& name) { return std::find(names.begin(), names.end(), name) - names.begin(); };
    EXPECT_EQ(count(names, "KLR_GetDeviceInfoEx"), 2u);
    EXPECT_EQ(count(names, "KLR_GetReleaseStatus"), 1u);
    // The shared interface (type 3) goes back after the bundle's Exit, last of all.
    std::vector<fakekorvlr::Call> journal = fake->Journal();
    std::vector<int64_t> released;
    for (const fakekorvlr::Call& c : journal)
        if (c.name == "release") released.push_back(c.args[0]);
    EXPECT_EQ(released, (std::vector<int64_t>{KORVLR_IF_QSDKAPI, KORVLR_IF_SESSION, KORVLR_IF_PROPERTY}));
    EXPECT_GT(at("release"), at("KLR_GetReleaseStatus"));
    EXPECT_GT(at("release"), at("Exit"));
}

}  // namespace
