// The exports of the fake session bundle. Built once per variant: FAKEKORVLR_OMIT_<name>
// leaves that export out, so that the camera object's binding meets a bundle without it.
#include "fake_korvlr_core.h"

// An export that hands its arguments on to the fake.
#define FAKE_EXPORT(Result, Name, Params, Args) \
    extern "C" __attribute__((visibility("default"))) Result Name Params { return fakekorvlr::Name Args; }

FAKE_EXPORT(fakekorvlr::Control*, FakeKorvLR_Control, (), ())

#ifndef FAKEKORVLR_OMIT_SetModulePath
FAKE_EXPORT(void, SetModulePath, (const char* path), (path))
#endif
#ifndef FAKEKORVLR_OMIT_ReceiveNotification
FAKE_EXPORT(int32_t, ReceiveNotification, (void** handle, long sleep), (handle, sleep))
#endif
#ifndef FAKEKORVLR_OMIT_Init
FAKE_EXPORT(int32_t, Init, (void** handle, KORVLR_NOTIFY_PROC notify, uintptr_t userParam), (handle, notify, userParam))
#endif
#ifndef FAKEKORVLR_OMIT_Exit
FAKE_EXPORT(int32_t, Exit, (void** handle), (handle))
#endif
#ifndef FAKEKORVLR_OMIT_ReadImage
FAKE_EXPORT(int32_t, ReadImage,
            (void** handle, uint8_t* buffer, int64_t* size, uint8_t* raw, int64_t* kind, char* fileName,
             char* cardFileName, char* cardFolderName, uint8_t* frameFlag, char* date),
            (handle, buffer, size, raw, kind, fileName, cardFileName, cardFolderName, frameFlag, date))
#endif
#ifndef FAKEKORVLR_OMIT_GetCameraCondition
FAKE_EXPORT(int32_t, GetCameraCondition, (void** handle, _CAMERA_CONDITION* condition), (handle, condition))
#endif
#ifndef FAKEKORVLR_OMIT_Shoot
FAKE_EXPORT(int32_t, Shoot, (void** handle), (handle))
#endif
#ifndef FAKEKORVLR_OMIT_IsCameraConnect
FAKE_EXPORT(int32_t, IsCameraConnect, (void** handle, uint8_t* connected), (handle, connected))
#endif
#ifndef FAKEKORVLR_OMIT_GetDeviceInfo
FAKE_EXPORT(int32_t, GetDeviceInfo, (void** handle, QSDK_DeviceInformation* info), (handle, info))
#endif
#ifndef FAKEKORVLR_OMIT_CreateIF
FAKE_EXPORT(int32_t, CreateIF, (void* record, long type, void** interface), (record, type, interface))
#endif
