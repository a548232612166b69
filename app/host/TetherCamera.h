#pragma once
// What the tether service asks of the camera object beyond its present interface: the
// dispatcher's mode, drive-mode and buffer reads. Each runs on the caller's thread through the
// camera object's session interfaces and keeps the dispatcher's own name.
#include <cstdint>

class CKVCamera;

namespace TetherCamera {

// 0 on success, -1 when no camera is open.
int64_t KLR_GetMode(CKVCamera& camera, long* value);
int64_t KLR_GetDriveMode(CKVCamera& camera, long* value);
// The frames the camera holds shot and free.
int64_t KLR_GetBufferCapacity(CKVCamera& camera, long* shootFrames, long* blankFrames);

}  // namespace TetherCamera
