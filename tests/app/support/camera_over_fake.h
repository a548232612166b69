#pragma once
// The camera object over the fake session bundle: the application's module path points into
// the fake's folder, the fake is reset, the debug log goes to the test's own folder, and
// everything process-wide is put back afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fake_korvlr.h"
#include "kvcamera/KVCamera.h"
#include "kvmodel/KVModelClass.h"
#include "kvplatform/bundle.h"
#include "recording_owner.h"
#include "scratch_dir.h"

// A per-model class of the test's own.
class TestModel : public CKVCameraDependent {
public:
    explicit TestModel(const kvmodel::ModelClass& c) : CKVCameraDependent(c) {}
};

class CameraOverFake : public ::testing::Test {
protected:
    static std::string folder(const std::string& variant) { return std::string(KV_FAKEKORVLR_DIR) + "/" + variant; }

    // The fake's control in a variant's folder, loading it when needed.
    static fakekorvlr::Control* control(const std::string& variant) {
        auto bundle = kvp::Bundle::open(folder(variant) + "/KorvLR_Pro.bundle");
        if (!bundle || !bundle->load()) return nullptr;
        auto get = reinterpret_cast<fakekorvlr::PFN_Control>(bundle->function("FakeKorvLR_Control"));
        return get ? get() : nullptr;
    }

    // The application's stored module path: a file in the variant's folder.
    static void pointAt(const std::string& variant) { SetModulePath((folder(variant) + "/tethrix").c_str()); }

    void SetUp() override {
        ASSERT_FALSE(scratch.path().empty());
        InitLogFile(scratch.file("kv_tether_plugin.log").c_str());
        fake = control("full");
        ASSERT_NE(fake, nullptr) << "the fake session bundle did not load";
        fake->Reset();
        pointAt("full");
    }

    void TearDown() override {
        camera.reset();
        CKVCamera::ReleaseSDK();
        CKVCamera::SetCameraDependentFactory(nullptr);
        CKVCamera::SetClock(nullptr);
        CKVCamera::SetDebugFolder(nullptr);
        InitLogFile("");
        SetModulePath("");
        if (fake) fake->Reset();
    }

    // Binds the full fake and makes the camera object.
    void start() {
        ASSERT_TRUE(CKVCamera::LoadSDK());
        camera = std::make_unique<CKVCamera>(&owner);
        ASSERT_TRUE(camera->IsInitialized());
    }

    // The camera object and the binding gone, the fake forgotten: ready for another start().
    void restart() {
        camera.reset();
        CKVCamera::ReleaseSDK();
        fake->Reset();
        pointAt("full");
    }

    // The camera session opens on a camera of this model and firmware, and event 100 has
    // been delivered.
    void open(const char* product, const char* firmware = "1.00") {
        QSDK_DeviceInformation info{};
        std::strncpy(info.vendor, "KORVALUX", sizeof info.vendor - 1);
        std::strncpy(info.product, product, sizeof info.product - 1);
        std::strncpy(info.deviceVersion, firmware, sizeof info.deviceVersion - 1);
        std::strncpy(info.standardVersion, "USB", sizeof info.standardVersion - 1);
        fake->SetDeviceInfo(info);
        fake->SetText("KLR_GetFirmwareVersion", firmware);
        fake->Open();
        ASSERT_TRUE(fake->WaitDelivered(10000));
    }
    void close() {
        fake->Close();
        ASSERT_TRUE(fake->WaitDelivered(10000));
    }

    // Every session's per-model object is of this class (which must outlive the test);
    // made() counts them and made(&args) gives the model name and firmware text asked for.
    void useModel(const kvmodel::ModelClass& c) {
        CKVCamera::SetCameraDependentFactory([&c, this](const std::string& model, const std::string& firmware) {
            std::lock_guard<std::mutex> g(madeMutex_);
            madeWith_ = model + "|" + firmware;
            ++made_;
            return new TestModel(c);
        });
    }
    int made(std::string* with = nullptr) {
        std::lock_guard<std::mutex> g(madeMutex_);
        if (with) *with = madeWith_;
        return made_;
    }

    // The journal's call names, without the connection checks that every query makes.
    std::vector<std::string> calls() {
        std::vector<std::string> names;
        for (const fakekorvlr::Call& c : fake->Journal())
            if (c.name != "IsCameraConnect") names.push_back(c.name == "note" ? "note " + c.text : c.name);
        return names;
    }
    // The journal entries of one call.
    std::vector<fakekorvlr::Call> callsOf(const std::string& name) {
        std::vector<fakekorvlr::Call> found;
        for (const fakekorvlr::Call& c : fake->Journal())
            if (c.name == name) found.push_back(c);
        return found;
    }
    std::string log() { return readWhole(scratch.file("kv_tether_plugin.log")); }

    ScratchDir scratch;
    fakekorvlr::Control* fake = nullptr;
    RecordingOwner owner;
    std::unique_ptr<CKVCamera> camera;

private:
    std::mutex madeMutex_;
    std::string madeWith_;
    int made_ = 0;
};
