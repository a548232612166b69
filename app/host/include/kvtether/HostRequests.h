#pragma once
// The host's requests, in the order the dispatcher compares their names.
#include <cstring>
#include <iterator>

enum class HostRequest {
    ListDevices,
    GetDeviceInfo,
    ConnectDevice,
    DisconnectDevice,
    DoCapture,
    DownloadThumbnail,
    GetCaptureInfo,
    StartDownload,
    GetCameraSettings,
    Shutdown,
};

inline constexpr const char* kHostRequestNames[] = {
    "listDevices",       "getDeviceInfo",  "connectDevice", "disconnectDevice",  "doCapture",
    "downloadThumbnail", "getCaptureInfo", "startDownload", "getCameraSettings", "shutdown",
};

// The request of that name (the first equal one), or -1.
inline int hostRequestIndex(const char* name) {
    if (!name) return -1;
    for (size_t i = 0; i < std::size(kHostRequestNames); ++i)
        if (std::strcmp(name, kHostRequestNames[i]) == 0) return int(i);
    return -1;
}
