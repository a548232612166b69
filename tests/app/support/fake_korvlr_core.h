#pragma once
// What the fake session bundle's exports call; the exports themselves are compiled once per
// variant, each variant lacking one of them.
#include "fake_korvlr.h"

namespace fakekorvlr {

Control* FakeKorvLR_Control();
void SetModulePath(const char* path);
int32_t ReceiveNotification(void** handle, long sleep);
int32_t Init(void** handle, KORVLR_NOTIFY_PROC notify, uintptr_t userParam);
int32_t Exit(void** handle);
int32_t ReadImage(void** handle, uint8_t* buffer, int64_t* size, uint8_t* raw, int64_t* kind, char* fileName,
                  char* cardFileName, char* cardFolderName, uint8_t* frameFlag, char* date);
int32_t GetCameraCondition(void** handle, _CAMERA_CONDITION* condition);
int32_t Shoot(void** handle);
int32_t IsCameraConnect(void** handle, uint8_t* connected);
int32_t GetDeviceInfo(void** handle, QSDK_DeviceInformation* info);
int32_t CreateIF(void* record, long type, void** interface);

}  // namespace fakekorvlr
