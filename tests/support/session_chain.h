#pragma once
// The session bundle, loaded and pointed at the app tree's dispatcher as the application does,
// for the tests that drive the whole road from the top. It is the bundle's test build, which
// alone lets a test move the single-instance lock.
#include <cstring>
#include <memory>
#include <string>

#include "korvlr/KorvLR.h"
#include "korvlr/KorvLR_IF.h"
#include "korvlr/KorvLR_Seams.h"
#include "kvplatform/bundle.h"
#include "kvsession/korvlr_property.h"

struct SessionChain {
    std::shared_ptr<kvp::Bundle> bundle;
    PFN_Init Init = nullptr;
    PFN_Exit Exit = nullptr;
    PFN_IsCameraConnect IsCameraConnect = nullptr;
    PFN_GetDeviceInfo GetDeviceInfo = nullptr;
    int64_t (*ReadProperty)(_KORVLR_PROPERTY*) = nullptr;
    int64_t (*WriteProperty)(_KORVLR_PROPERTY*) = nullptr;

    // Empty on success, else what failed. The dispatcher is found beside the session bundle's
    // place in the app tree.
    std::string load(const std::string& resources, const std::string& lockFolder) {
        bundle = kvp::Bundle::open(KV_SESSION_SEAMS_BUNDLE);
        if (!bundle || !bundle->load()) return "cannot load " KV_SESSION_SEAMS_BUNDLE;
        Init = function<PFN_Init>("Init");
        Exit = function<PFN_Exit>("Exit");
        IsCameraConnect = function<PFN_IsCameraConnect>("IsCameraConnect");
        GetDeviceInfo = function<PFN_GetDeviceInfo>("GetDeviceInfo");
        ReadProperty = function<int64_t (*)(_KORVLR_PROPERTY*)>("ReadProperty");
        WriteProperty = function<int64_t (*)(_KORVLR_PROPERTY*)>("WriteProperty");
        auto setModulePath = function<PFN_SetModulePath>("SetModulePath");
        auto setLockFolder = function<PFN_KorvLR_SetLockFolder>("KorvLR_SetLockFolder");
        if (!Init || !Exit || !IsCameraConnect || !GetDeviceInfo || !ReadProperty || !WriteProperty || !setModulePath ||
            !setLockFolder)
            return "the session bundle lacks an export";
        setModulePath((resources + "/KorvLR_Pro.bundle").c_str());
        setLockFolder(lockFolder.c_str());
        return {};
    }

    template <class F>
    F function(const char* name) const {
        return reinterpret_cast<F>(bundle->function(name));
    }

    // The settings' connection: the interface flags, and a fixed address or none (discovery).
    void connectBy(long connectType, const char* address) {
        _KORVLR_PROPERTY p{};
        ReadProperty(&p);
        p.ConnectType = connectType;
        p.WiFiDetectionMethod = address ? 1 : 0;
        std::memset(p.CameraIPAddress, 0, sizeof p.CameraIPAddress);
        if (address) std::strncpy(p.CameraIPAddress, address, sizeof p.CameraIPAddress - 1);
        WriteProperty(&p);
    }
};
