#pragma once
// What the exports and the interfaces do on a session record: shooting, image and live-view
// reading, the camera condition and interface creation.
#include <cstddef>
#include <cstdint>

#include "korvlr_info.h"
#include "kvcommon/raw_file.h"

inline constexpr size_t kCardTextSize = 261;
inline constexpr size_t kFileNameSize = 13;
inline constexpr size_t kDateTextSize = 20;
using kvcommon::kRawJpegLengthAt;
using kvcommon::kRawJpegOffsetAt;

// -100 for a busy camera, else -5.
int32_t convKORVLRERR(long errorNumber);
// Reads the dispatcher's last (API code, error number); false when even that failed.
bool readErrorNumber(CKorvSDK* sdk, QSDK_Handle h, long* apiCode, long* errorNumber);
// hCamera of an open session, under cs_boOpen; false (and a null handle) when none is open.
bool openCamera(_KORVLR_INFO* info, QSDK_Handle* h);

// Shooting.
int32_t ShootImpl(_KORVLR_INFO* info);
long RetrySetFocusMode(_KORVLR_INFO* info, long mode, long timeoutMs, long* errorNumber);
bool GetFocusMode(_KORVLR_INFO* info, long* mode);

// Image and live-view reading.
int32_t ReadImageImpl(_KORVLR_INFO* info, uint8_t* buffer, int64_t* size, uint8_t* raw, int64_t* kind,
                      char* fileName, char* cardFileName, char* cardFolderName, uint8_t* frameFlag, char* date);
int32_t GetLiveVIewImage(_KORVLR_INFO* info, uint8_t* buffer, int64_t* length);
int32_t GetRawInJpeg(const uint8_t* raw, int64_t rawSize, uint8_t* buffer, int64_t* length);
bool GetExifMediaFileName(const char* path, char* fileName, char* folderName, bool raw);
// The embedded JPEG of a RAW file, by its header; false when the header's pair does not lie
// inside the data.
bool LocateRawJpeg(const uint8_t* raw, size_t rawSize, const uint8_t** jpeg, size_t* jpegSize);
// The proposal for a frame number: "%08d.RKV" or "%08d.JPG"; at most 12 characters.
void MakeFileNameProposal(int64_t frameNumber, bool raw, char* out, size_t outSize);
void Trim(char* text);
void GetFileName(char* text);
void GetFolderName(char* text);

// Camera condition.
int32_t GetCameraConditionImpl(_KORVLR_INFO* info, _CAMERA_CONDITION* out);
// The aperture text of an F-number times 100.
void FormatAperture(int64_t value, char* out, size_t outSize);
// The white-balance text of a mode; the colour temperature serves mode 0x8007.
void FormatWhiteBalance(int64_t mode, int64_t colorTemperature, bool colorTemperatureRead, char* out, size_t outSize);

// Manual-focus assist around live view.
long GetMFAssistMode(_KORVLR_INFO* info);
long SetMFAssistMode(_KORVLR_INFO* info);
long ResetMFAssistMode(_KORVLR_INFO* info);

// Interface creation; the out pointer is null for an unknown type.
int32_t CreateIFImpl(_KORVLR_INFO* info, long type, void** out);

// Sets the record's boUseSerialTag from the settings files' "UseSerialTag" (false when
// missing); the session thread reads it each time a camera opens. Null does nothing.
extern "C" KVOS_API void ReadUseSerialTag(_KORVLR_INFO* info);
