#pragma once
// Camera-object tests the controllers need before the camera object's shooting work offers
// them; each keeps the camera object's name and least rule.
#include "kvcamera/KVCamera.h"

namespace kvtcamera {

// A live-view zoom change is allowed now: live view is not marked running, or the camera is
// not busy, or the focus mode is AF-S.
bool IsEnableLiveViewZoom(CKVCamera& camera);

}  // namespace kvtcamera

namespace kvtcamera {

// The session's stored buffer capacity: images in the buffer and free places (either may be null).
void GetBufferCapacity(CKVCamera& camera, int64_t* images, int64_t* free);

}  // namespace kvtcamera

namespace kvtcamera {

// The three texts the session holds for the images it names, each into a zeroed 260-byte buffer.
void GetImageInfomation(CKVCamera& camera, char* copyright1, char* copyright2, char* comment);

}  // namespace kvtcamera
