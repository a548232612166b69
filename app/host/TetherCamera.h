#pragma once
// What the tether service asks of the camera object beyond its present interface: the shutdown
// steps (bulb end, live-view stop, zoom and focus restore) and the dispatcher's mode reads.
// Each runs on the caller's thread through the camera object's session interfaces and keeps
// the camera object's own name, so it can move into CKVCamera unchanged.
#include <cstdint>

class CKVCamera;

namespace TetherCamera {

// The session's release with a release mode (plain and extended); 0 on success.
int64_t Shoot(CKVCamera& camera, int64_t releaseMode, int64_t* status, bool flag1, bool flag2, uint64_t timeoutMs,
              bool flag3);
int64_t ShootEx(CKVCamera& camera, int64_t releaseMode, int64_t* status, bool flag1, bool flag2, uint64_t timeoutMs,
                bool flag3);
// Stops live view (one try with a time-out of 0); 0 on success.
int64_t StopLiveView(CKVCamera& camera, uint64_t timeoutMs);
// The camera's through-image zoom; the value keeps its preset when the read fails. 0 when read.
int64_t GetThroughImageZoom(CKVCamera& camera, int64_t* value);
// Sets the through-image zoom; 0 done, -1 on failure.
int64_t ChangeLiveViewZoom(CKVCamera& camera, int64_t zoom, bool restartLiveView, bool shootingNotice,
                           uint64_t timeoutMs);
// Writes the saved focus settings back; 0 when done.
int64_t RestoreAFSettings(CKVCamera& camera, bool flag);
// The dispatcher's mode and drive-mode reads; 0 on success, -1 when no camera is open.
int64_t KLR_GetMode(CKVCamera& camera, long* value);
int64_t KLR_GetDriveMode(CKVCamera& camera, long* value);

}  // namespace TetherCamera
