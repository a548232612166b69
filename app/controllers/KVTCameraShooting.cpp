/*
 * Small questions put to the camera and its session for shooting: whether live view zoom may be
 * used, how much buffer is left and the image texts. Each function makes its own short-lived
 * session object and tests it before use.
 */
#include "kvcontrollers/KVTCameraShooting.h"

#include "kvcontrollers/KVTSessionIF.h"
#include "kvmodel/DevicePropMap.h"
#include "qsdk/QSDK.h"

namespace kvtcamera {

bool IsEnableLiveViewZoom(CKVCamera& camera) {
    {
        // The session object ends with this block, before the camera itself is asked.
        KVTSessionIF session(&camera);
        if (!session || !session->IsAppStartLiveView()) return true;
    }
    if (!camera.IsReleaseStatusBusy(false)) return true;
    DevicePropMap request;
    request["FocusMode"].SetEmpty();
    camera.GetDeviceProp(request, true);
    const DevicePropValue& focus = request["FocusMode"];
    // A failed or wrongly typed read of the focus mode answers no.
    return focus.m_Status == 0 && focus.GetType() == DEVICEPROP_TYPE_LONG && focus.GetLong() == QSDK_FOCUS_AFS;
}

}  // namespace kvtcamera

namespace kvtcamera {

void GetBufferCapacity(CKVCamera& camera, int64_t* images, int64_t* free) {
    long shot = 0, blank = 0;
    KVTSessionIF session(&camera);
    // Without a session both figures are reported as 0.
    if (session) session->GetBufferCapacity(&shot, &blank);
    if (images) *images = shot;
    if (free) *free = blank;
}

}  // namespace kvtcamera

namespace kvtcamera {

void GetImageInfomation(CKVCamera& camera, char* copyright1, char* copyright2, char* comment) {
    KVTSessionIF session(&camera);
    if (session) session->GetImageInfomation(copyright1, copyright2, comment);
}

}  // namespace kvtcamera
