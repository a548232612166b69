/*
 * Declares the abstract classes through which the application drives a session that Init has
 * started. The caller passes the record that Init made, with a type number, to CreateIF, and uses
 * the pointer it gets back as the matching class. The classes share the counting pair at the head
 * of their tables and then divide the work between settings, session operations and direct calls
 * on the open camera. Exit frees the record, so CreateIF has to be called between Init and Exit.
 */
#pragma once
// The reference-counted interfaces that CreateIF hands out. The application calls them by
// slot, so the order of the virtual operations below is the contract; nothing may be added
// or moved. `long` is 64 bits wide.
#include <cstdint>

#include "korvlr/KorvLR.h"
#include "kvsession/korvlr_property.h"
#include "qsdk/QSDK.h"

// CreateIF hands the interface back as a plain void pointer, so nothing checks that number and
// class agree. Each derived class starts its own operations at slot 2, counted from 0: the same
// slot is WriteProperty, SetAppCameraPriorityMode or KLR_GetPriorityMode, depending on the type
// asked for.
inline constexpr long KORVLR_IF_PROPERTY = 1;
inline constexpr long KORVLR_IF_SESSION = 2;
inline constexpr long KORVLR_IF_QSDKAPI = 3;

typedef uint32_t ShootMode;

class IKorvLR_OBJ {
public:
    // Pairs with release: an object at count 2 survives one release, which returns 1, and the next
    // finds 1, deletes it and returns 0.
    virtual int64_t addref() = 0;
    // Deletes the object when the count it found was 1 or less; returns the new count.
    virtual int64_t release() = 0;

protected:
    // Protected, so that callers cannot delete through the interface, and not virtual, so that it
    // takes no slot. A virtual one here would push the operations of the derived classes down the
    // table.
    ~IKorvLR_OBJ() = default;
};

// Type 1: the settings record and files.
class IKorvLR_Property : public IKorvLR_OBJ {
public:
    // Writes the files, applies the card recording; event 103. -1 when the camera refused.
    virtual int64_t WriteProperty(_KORVLR_PROPERTY* record) = 0;
    // Reads the files; event 104.
    virtual int64_t ReadProperty(_KORVLR_PROPERTY* record) = 0;

protected:
    ~IKorvLR_Property() = default;
};

// Type 2: the session's own operations beside the exports.
class IKorvLR : public IKorvLR_OBJ {
public:
    // Init sets the record's appPriorityMode to QSDK_PRIORITY_CAMERA before the session thread
    // starts, so a new session begins with the camera in priority.
    virtual int64_t SetAppCameraPriorityMode(long mode, long timeoutMs, bool keepViewMode) = 0;
    virtual int64_t SetTempPCPriorityModeForShoot() = 0;
    virtual int64_t ReSetAppCameraPriorityMode() = 0;
    virtual int64_t GetAppCameraPriorityMode(bool refresh) = 0;
    virtual int64_t SetAppStartLiveView(bool withFocusAssist) = 0;
    virtual int64_t SetAppStopLiveView() = 0;
    virtual int8_t IsAppStartLiveView() = 0;
    virtual int8_t IsAppReStartLiveView() = 0;
    virtual int64_t SetAppLiveViewMode(bool running, bool restart) = 0;
    virtual int64_t SetShootMode(ShootMode mode) = 0;
    virtual ShootMode GetShootMode() = 0;
    // ReceiveNotification with sleep 1 closes the camera and sets the record's handle to null, so
    // a handle kept from before the sleep must not be used after it.
    virtual QSDK_Handle GetCameraHandle() = 0;
    virtual int64_t GetCameraCondition(_CAMERA_CONDITION* condition) = 0;
    // Returns 32 bits where most neighbours return 64. A caller that binds this slot as int64_t
    // may read -1 as 4294967295.
    virtual int32_t GetLiveVIewImage(uint8_t* buffer, int64_t* length) = 0;
    virtual int32_t GetRawInJpeg(const uint8_t* raw, int64_t rawSize, uint8_t* buffer, int64_t* length) = 0;
    // Buffers of kKorvLRPathSize bytes.
    virtual int64_t GetDefaultFolder(char* buffer, bool withConditions) = 0;
    virtual int64_t GetUserDocumentsFolder(char* buffer, bool withConditions) = 0;
    virtual int64_t CopySettingsFolder() = 0;
    virtual int64_t AppRelease(long code, long* second) = 0;
    virtual int64_t AppReleaseEX(long code, long* second) = 0;
    // Texts of 256, 257 and 256 bytes, as the camera keeps them.
    virtual int64_t SetImageInfomation(const char* text1, const char* text2, const char* comment) = 0;
    virtual int64_t GetImageInfomation(char* text1, char* text2, char* comment) = 0;
    virtual int64_t SetDummyShoot(bool flag) = 0;
    virtual int8_t GetDummyShoot() = 0;
    // Init creates the record's hDummyShootEvent as a manual-reset event, unsignalled: once set,
    // it stays set until it is reset. Exit closes it, so the caller must neither close it nor wait
    // on it afterwards.
    virtual HANDLE GetDummyShootEventHandle() = 0;
    virtual int64_t SetThroughImageZoom(long value) = 0;
    virtual int8_t IsProfessional() = 0;
    // The card texts need 261 bytes.
    virtual bool GetExifMediaFileName(const char* path, char* fileName, char* folderName, bool raw) = 0;
    virtual int64_t SetKorvLROption(uint64_t bits) = 0;
    virtual int32_t GetConnectStatus() = 0;
    // Init sets boCanShoot to 1, so a new session starts with shooting allowed.
    virtual int64_t SetCanShoot(bool flag) = 0;
    virtual bool IsCanShoot() = 0;
    virtual int64_t GetBufferCapacity(long* shootFrames, long* blankFrames) = 0;
    virtual int64_t SetBufferCapacity(long shootFrames, long blankFrames) = 0;
    virtual int64_t SetCommonModel(bool flag) = 0;
    // The sleep path of ReceiveNotification resets openExCameraMode to 0 together with boOpen,
    // under cs_boOpen.
    virtual int64_t GetOpenExCameraMode() = 0;
    virtual int64_t EnterCriticalSectionForBackup(int index) = 0;
    virtual int64_t LeaveCriticalSectionForBackup(int index) = 0;
    virtual int64_t SetMFAssistSupport(bool flag) = 0;
    virtual int64_t RestoreMFAssistMode() = 0;
    // Declared last, so its entries follow the operations: after 2 inherited and 40 own slots it
    // takes 42 and 43 in the Itanium C++ ABI, and the slots before it stay put.
    virtual ~IKorvLR() = default;
};

// Type 3: the dispatcher's operations on the open camera, passed on unchanged.
class IKorvLR_QSDKAPI : public IKorvLR_OBJ {
public:
    virtual int64_t KLR_GetPriorityMode(long* mode) = 0;
    virtual int64_t KLR_SetPriorityMode(long mode) = 0;
    virtual int64_t KLR_CapAEMode(long* count, long* list) = 0;
    virtual int64_t KLR_GetAEMode(long* value) = 0;
    virtual int64_t KLR_SetAEMode(long value) = 0;
    virtual int64_t KLR_CapLensZoomPos(long* wide, long* tele, long* wideLimit, long* teleLimit) = 0;
    virtual int64_t KLR_GetLensZoomPos(long* value) = 0;
    virtual int64_t KLR_SetLensZoomPos(long value) = 0;
    virtual int64_t KLR_CapAperture(long kind, long* count, long* list) = 0;
    virtual int64_t KLR_GetAperture(long* value) = 0;
    virtual int64_t KLR_SetAperture(long value) = 0;
    virtual int64_t KLR_CapShutterSpeed(long* count, long* list, long* extension) = 0;
    virtual int64_t KLR_GetShutterSpeed(long* code, long* extension) = 0;
    // A speed is a code and an extension together, so restoring one read by KLR_GetShutterSpeed
    // means passing both values back.
    virtual int64_t KLR_SetShutterSpeed(long code, long extension) = 0;
    virtual int64_t KLR_CapSensitivity(long* count, long* list) = 0;
    virtual int64_t KLR_GetSensitivity(long* value) = 0;
    virtual int64_t KLR_SetSensitivity(long value) = 0;
    virtual int64_t KLR_CapWBMode(long* count, long* list) = 0;
    virtual int64_t KLR_GetWBMode(long* value) = 0;
    virtual int64_t KLR_SetWBMode(long value) = 0;
    virtual int64_t KLR_CapWBColorTemp(long* count, long* list) = 0;
    virtual int64_t KLR_GetWBColorTemp(long* value) = 0;
    virtual int64_t KLR_SetWBColorTemp(long value) = 0;
    virtual int64_t KLR_CapExposureBias(long* count, long* list) = 0;
    virtual int64_t KLR_GetExposureBias(long* value) = 0;
    virtual int64_t KLR_SetExposureBias(long value) = 0;
    virtual int64_t KLR_CapMeteringMode(long* count, long* list) = 0;
    virtual int64_t KLR_GetMeteringMode(long* value) = 0;
    virtual int64_t KLR_SetMeteringMode(long value) = 0;
    virtual int64_t KLR_CapDynamicRange(long* count, long* list) = 0;
    // Set stands before Get here, as it does for the media record and backup settings below.
    // Reordering them to match the other pairs would make an existing caller's read arrive as a
    // write, with its pointer taken as the value.
    virtual int64_t KLR_SetDynamicRange(long value) = 0;
    virtual int64_t KLR_GetDynamicRange(long* value) = 0;
    virtual int64_t KLR_CapForceMode(long* count, long* list) = 0;
    virtual int64_t KLR_SetForceMode(long value) = 0;
    virtual int64_t KLR_CapDriveMode(long* count, long* list) = 0;
    virtual int64_t KLR_GetDriveMode(long* value) = 0;
    virtual int64_t KLR_SetDriveMode(long value) = 0;
    virtual int64_t KLR_CapMode(long* count, long* list) = 0;
    virtual int64_t KLR_GetMode(long* value) = 0;
    virtual int64_t KLR_SetMode(long value) = 0;
    virtual int64_t KLR_CapRelease(long* count, long* list) = 0;
    virtual int64_t KLR_CapReleaseEx(long* count, long* list) = 0;
    virtual int64_t KLR_GetReleaseStatus(long* status) = 0;
    // API code, count, then count 64-bit values (integers or pointers); at most 10.
    virtual int64_t KLR_CapProp(long apiCode, long count, ...) = 0;
    // Variadic arguments are not widened to 64 bits: a literal 5 travels as a 32-bit int, so write
    // 5L, and let count match the values that follow.
    virtual int64_t KLR_GetProp(long apiCode, long count, ...) = 0;
    virtual int64_t KLR_SetProp(long apiCode, long count, ...) = 0;
    virtual int64_t KLR_ReadImageInfo(QSDK_ImageInformation* info) = 0;
    virtual int64_t KLR_ReadImage(unsigned char* buffer, unsigned long size) = 0;
    virtual int64_t KLR_ReadPreview(unsigned char* buffer, unsigned long size) = 0;
    virtual int64_t KLR_GetErrorNumber(long* apiCode, long* errorNumber) = 0;
    virtual int64_t KLR_GetBufferCapacity(long* shootFrames, long* blankFrames) = 0;
    virtual int64_t KLR_CapMediaRecord(long* count, long* list) = 0;
    virtual int64_t KLR_SetMediaRecord(long value) = 0;
    virtual int64_t KLR_GetMediaRecord(long* value) = 0;
    virtual int64_t KLR_GetDeviceInfo(QSDK_DeviceInformation* info) = 0;
    virtual int64_t KLR_GetDeviceInfoEx(QSDK_DeviceInformation* info, long* a, long* b) = 0;
    // No length is passed, so the caller alone must make sure that the buffer holds the text.
    virtual int64_t KLR_GetFirmwareVersion(char* text) = 0;
    virtual int64_t KLR_GetLensInfo(QSDK_LensInformation* info) = 0;
    virtual int64_t KLR_GetLensVersion(char* text) = 0;
    virtual int64_t KLR_SetBackupSettings(long size, unsigned char* data) = 0;
    virtual int64_t KLR_GetBackupSettings(long* size, unsigned char* data) = 0;

protected:
    ~IKorvLR_QSDKAPI() = default;
};
