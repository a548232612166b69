// The tether service: the camera-event thread and its period.
#include "kvtether/TetherService.h"

#include <cstring>

#include "TetherServiceParts.h"
#include "kvcamera/KVTLogCaught.h"
#include "kvplatform/log.h"

using namespace tetherservice;

// Polls the camera on its own thread until the stop event is signalled. A wait that times out runs
// one pass, and any other result ends the loop. The first wait is 600 ms, later ones 250 or 500 ms
// by the device's kind. Each pass holds the camera-event lock while it settles the connection
// first and the condition second.
int64_t CImageCaptureTetherService::CameraEventThreadProc(void* parameter) {
    if (!parameter) {
        debugmsg("CameraEventThreadProc parameter error");
        return -1;
    }
    auto* s = static_cast<CImageCaptureTetherService*>(parameter);
    debugmsg("CameraEventThreadProc start");
    int64_t wait = 600;
    while (serviceClock().Wait(s->m_hStopEvent, wait) == kWaitTimeout) {
        s->cameraEventPass();
        wait = int64_t(s->GetCameraEventPeriod());
    }
    debugmsg("CameraEventThreadProc end");
    return 0;
}

void CImageCaptureTetherService::cameraEventPass() {
    m_Camera->EnterCriticalSectionForBackup(KVCAMERA_BACKUPLOCK_CAMERA_EVENT);
    try {
        confirmCameraConnect();
        chkCameraCondition(true);
    } catch (...) {
        KVTLogCaught("CameraEventThreadProc");
    }
    // Reached after an exception too, because the catch above does not rethrow; otherwise the lock
    // would stay held.
    m_Camera->LeaveCriticalSectionForBackup(KVCAMERA_BACKUPLOCK_CAMERA_EVENT);
}

uint64_t CImageCaptureTetherService::GetCameraEventPeriod() {
    QSDK_DeviceInformation info{};
    if (!m_Camera || m_Camera->GetDeviceInfo(&info) != 0) return 250;
    const char* kind = info.standardVersion;
    if (std::strncmp(kind, "IP", 2) == 0 || std::strncmp(kind, "ET", 2) == 0) return 500;
    return 250;
}
