// Both built libraries load, start and export the 36 KPL_* names. That they export nothing
// else is the exports test's (tests/platform/exports_test.cpp).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// The names are looked up as text at run time, so their order is free but a misspelt one is found
// only when the test runs.
const char* const kNames[] = {
    "KPL_Init", "KPL_Exit", "KPL_GetLastError", "KPL_EnumDevice", "KPL_EnumDeviceLogo", "KPL_GetDeviceInfo",
    "KPL_Open", "KPL_Close", "KPL_PTP_GetDeviceInfo", "KPL_PTP_OpenSession", "KPL_PTP_CloseSession",
    "KPL_PTP_GetStorageIDs", "KPL_PTP_GetStorageInfo", "KPL_PTP_GetNumObjects", "KPL_PTP_GetObjectHandles",
    "KPL_PTP_GetObjectInfo", "KPL_PTP_GetObject", "KPL_PTP_GetThumb", "KPL_PTP_DeleteObject",
    "KPL_PTP_InitiateCapture", "KPL_PTP_GetDevicePropDesc_Int", "KPL_PTP_GetDevicePropDesc_Str",
    "KPL_PTP_GetDevicePropValue", "KPL_PTP_SetDevicePropValue", "KPL_PTP_ResetDevicePropValue",
    "KPL_PTP_InitiateOpenCapture", "KPL_PTP_TerminateOpenCapture", "KPL_PTP_SetPtpEventCallback",
    "KPL_PTP_ResetPtpEventCallback", "KPL_PTP_VendorExtensionOperation", "KPL_SetDeviceBusyRetryInfo",
    "KPL_PTP_GetObject_Command", "KPL_PTP_GetObject_Data", "KPL_PTP_GetObject_Response", "KPL_PTP_CancelBulkIn",
    "KPL_CancelEnumDevice",
};
// The count has to be changed together with the list, so an entry lost or added by accident stops
// the build.
static_assert(sizeof kNames / sizeof kNames[0] == 36);

// The environment variable takes precedence over the directory fixed at build time; an empty value
// counts as unset.
std::string libraryPath(const char* file) {
    const char* bundle = std::getenv("KVP_MAIN_BUNDLE");
    if (bundle && *bundle) return std::string(bundle) + "/Contents/Resources/" + file;
    return std::string(KPL_APP_RESOURCES) + "/" + file;
}

}  // namespace

TEST(TransportLibraries, LoadStartAndExportTheInterface) {
    for (const char* file : {"KPLPTP.dylib", "KPLPTPIP.dylib"}) {
        SCOPED_TRACE(file);
        const std::string path = libraryPath(file);
        // RTLD_NOW resolves function references at load time, so a missing dependency fails here
        // and not at a later call. RTLD_LOCAL keeps the identical names of the two libraries out
        // of the global scope.
        void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(h, nullptr) << dlerror();
        for (const char* name : kNames) EXPECT_NE(dlsym(h, name), nullptr) << name;
        // dlsym returns an untyped address, so the compiler cannot check these casts against the
        // library's real signatures.
        auto init = reinterpret_cast<int (*)(void*)>(dlsym(h, "KPL_Init"));
        auto exitLib = reinterpret_cast<void (*)()>(dlsym(h, "KPL_Exit"));
        auto lastError = reinterpret_cast<int (*)(const void*)>(dlsym(h, "KPL_GetLastError"));
        ASSERT_TRUE(init && exitLib && lastError);
        EXPECT_EQ(lastError(nullptr), 255);
        EXPECT_EQ(init(nullptr), 0);
        EXPECT_EQ(lastError(nullptr), 0);
        // The library is shut down before dlclose may unmap its code.
        exitLib();
        dlclose(h);
    }
}
