/*
 * Opens the fake bundle, looks up its functions by name and resets it, so that a test starts from
 * an unscripted state. Tests script answers through the bound pointers, run the session code and
 * then read the recorded calls back. A failed load leaves the pointers null, so ok() has to be
 * checked before they are used.
 */
#pragma once
// Reaches the scripting side of the fake dispatcher: loads the same file the session binds,
// so both see one state, and keeps it loaded (and scripted) across the session's release.
#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fakeqapi.h"

inline std::string fakeQapiFolder(const std::string& variant) {
    const char* build = std::getenv("KV_BUILD_DIR");
    return std::string(build ? build : ".") + "/fakeqapi/" + variant;
}

struct FakeQapi {
// One list drives both the declarations here and the lookups in the constructor, so a function
// added to it gets its pointer and its binding together.
#define FAKEQAPI_MEMBER(ret, name, params) PFN_##name name = nullptr;
    FAKEQAPI_FUNCTIONS(FAKEQAPI_MEMBER)
#undef FAKEQAPI_MEMBER
    void* lib = nullptr;

    explicit FakeQapi(const std::string& variant = "full") {
        std::string path = fakeQapiFolder(variant) + "/QAPI.bundle/Contents/MacOS/QAPI";
        lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!lib) return;
#define FAKEQAPI_BIND(ret, name, params) name = reinterpret_cast<PFN_##name>(dlsym(lib, #name));
        FAKEQAPI_FUNCTIONS(FAKEQAPI_BIND)
#undef FAKEQAPI_BIND
        if (FakeQAPI_Reset) FakeQAPI_Reset();
    }
    ~FakeQapi() {
        if (lib) dlclose(lib);
    }
    // A copy would hold the same library handle, and both destructors would close it.
    FakeQapi(const FakeQapi&) = delete;
    FakeQapi& operator=(const FakeQapi&) = delete;
    bool ok() const { return lib && FakeQAPI_Reset && FakeQAPI_DeviceHandle; }

    std::vector<FakeQAPICall> calls(const char* name = nullptr) const {
        std::vector<FakeQAPICall> out;
        // The total is taken once, before the loop; a null name keeps all calls, in recorded
        // order.
        int n = FakeQAPI_CallTotal();
        for (int i = 0; i < n; ++i) {
            FakeQAPICall c{};
            if (FakeQAPI_GetCall(i, &c) == 0 && (!name || strcmp(c.name, name) == 0)) out.push_back(c);
        }
        return out;
    }

    static FakeQAPIDevice device(long interfaces, const char* product, long mode = QSDK_CAMERAMODE_TETHER,
                                 const char* address = "") {
        FakeQAPIDevice d{};
        d.interfaces = interfaces;
        // Copying one byte less than the field holds leaves the last byte at the zero set above,
        // so an overlong text is cut but still terminated.
        strncpy(d.address, address, sizeof d.address - 1);
        strncpy(d.model, product, sizeof d.model - 1);
        strncpy(d.vendor, "KORVALUX", sizeof d.vendor - 1);
        strncpy(d.product, product, sizeof d.product - 1);
        strncpy(d.serial, "SN0001", sizeof d.serial - 1);
        d.cameraMode = mode;
        return d;
    }
};
