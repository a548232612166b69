#pragma once
// The transport interface shared by KPLPTP.dylib (USB) and KPLPTPIP.dylib (PTP over IP).
//
// Both libraries export the same 35 KPL_* functions; callers load a library by path and bind
// the functions by name (the PFN_* typedefs below). Every record here is packed, little-endian
// and exact, because the libraries and their callers are built separately.
//
// Results: 0 success, -1 failure (KPL_EnumDevice a count, KPL_Open a handle or null,
// KPL_Close always 0). The reason is read with KPL_GetLastError(session) after a failed PTP
// operation, or KPL_GetLastError(NULL) for the library-wide word.
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(KPL_BUILDING_LIBRARY)
#define KPL_EXPORT __attribute__((visibility("default")))
#else
#define KPL_EXPORT
#endif

/* ---------------------------------------------------------------- small codes */

/* Data type of a property value. Other values are not supported: size 0, value 0. */
typedef uint32_t KPL_PTP_DATA_TYPE;
enum {
    KPL_PTP_DATA_TYPE_UNDEF = 0,
    KPL_PTP_DATA_TYPE_INT8 = 1,
    KPL_PTP_DATA_TYPE_UINT8 = 2,
    KPL_PTP_DATA_TYPE_INT16 = 3,
    KPL_PTP_DATA_TYPE_UINT16 = 4,
    KPL_PTP_DATA_TYPE_INT32 = 5,
    KPL_PTP_DATA_TYPE_UINT32 = 6,
    KPL_PTP_DATA_TYPE_STR = 0xFFFF
};

/* Data phase of KPL_PTP_VendorExtensionOperation; any other value means no data phase. */
typedef uint32_t KPL_PTP_DATA_DIR;
enum {
    KPL_PTP_DATA_DIR_IN = 1,  /* data from the camera */
    KPL_PTP_DATA_DIR_OUT = 2  /* data to the camera */
};

/* GetSet byte of a property description. */
typedef uint32_t KPL_PTP_PROP_GET_SET;
enum { KPL_PTP_PROP_READ_ONLY = 0, KPL_PTP_PROP_READ_WRITE = 1 };

/* Form byte of a property description. */
typedef uint32_t KPL_PTP_PROP_FORM_FLAG;
enum { KPL_PTP_PROP_FORM_NONE = 0, KPL_PTP_PROP_FORM_RANGE = 1, KPL_PTP_PROP_FORM_ENUM = 2 };

/* Destination of KPL_PTP_GetDevicePropValue, passed by value: an int32 for integer types,
 * a text buffer for STR. */
typedef union GET_DEVICE_PROP_DATA {
    int32_t* pIntValue;
    char* pStrValue;
} GET_DEVICE_PROP_DATA;

/* Value of KPL_PTP_SetDevicePropValue, passed by value: the integer in the low 32 bits for
 * integer types, a NUL-terminated text for STR. */
typedef union SET_DEVICE_PROP_DATA {
    int32_t nIntValue;
    const char* pStrValue;
    uint64_t raw;
} SET_DEVICE_PROP_DATA;

/* PTP event callback of the USB library. */
typedef int (*KPL_PTP_EVENT_CALLBACK)(const void* hSession, uint16_t eventCode, uint32_t* eventParams,
                                      uint32_t numParams, uint64_t userParam);

/* ---------------------------------------------------------------- error words */

/* Library-wide word: plain codes. */
#define KPL_ERR_SUCCESS 0x00u
#define KPL_ERR_INVALID_ARG 0x81u   /* invalid argument, unknown handle, session already open */
#define KPL_ERR_NOT_INIT 0x82u      /* not initialised (KPL_Init: already initialised) */
#define KPL_ERR_PENDING 0xFFFFu     /* set when an export starts, replaced by its verdict */
#define KPL_ERR_CONNECT_RETRY 19u   /* IP connection failure, device-layer code 3 */
#define KPL_ERR_CONNECT_FAIL 34u    /* IP connection failure, device-layer code 4 */

/* Internal words: layer x 0x10000 + code. */
#define KPL_LAYER_OPERATION 3u
#define KPL_LAYER_DEVICE 4u
#define KPL_ERRWORD(layer, code) (((uint32_t)(layer) << 16) | ((uint32_t)(code) & 0xFFFFu))

#define KPL_OPERR_INVALID_ARG 0x30081u  /* a required pointer null, bad data type or counts */
#define KPL_OPERR_NO_DEVICE 0x30082u    /* no device handle (or no device layer) */
#define KPL_OPERR_TRANSACTION 0x30031u  /* the transaction failed; see the kept response code */
#define KPL_OPERR_OPEN 0x300FFu         /* the session or connection could not be opened */
#define KPL_OPERR_OTHER 0x3FFFFu        /* no memory, received data longer than the buffer */
/* Two rules keep what a caller receives its own:
 * - Too long: data longer than the caller's buffer is never handed out cut; the operation
 *   fails with KPL_OPERR_OTHER and the rest of the container is read and dropped.
 * - In step: a container whose transaction id is not the current transaction's (the late
 *   answer of one that timed out) is dropped with a log line (id, type, code, length) and never
 *   taken as an answer. Over IP the next transaction skips such data and responses on the
 *   stream within its own wait and a byte bound; over USB the camera service takes the
 *   still-image class's cancel road after a time-out (Cancel request, Get Device Status until
 *   the device is ready, halts cleared as it lists) and drops what is left of the cancelled
 *   transaction. A time-out leaves the connection open; only a malformed container, the byte
 *   bound passed or the end of the stream closes it. A transaction that got no response, a
 *   time-out included, has the public code 3 (KPL_PUB_FAILED). */
#define KPL_OPERR_DATASET(r) (0x30000u + (uint32_t)(r)) /* DeviceInfo could not be unpacked */

#define KPL_DEVERR_INVALID_ARG 0x40081u
#define KPL_DEVERR_NOT_ENUMERATED 0x40082u
#define KPL_DEVERR_NO_RECORD 0x400FFu
#define KPL_DEVERR_DEVINFO 0x40031u
#define KPL_DEVERR_OTHER 0x4FFFFu

/* Public codes of KPL_GetLastError (PTP response codes pass through as themselves). */
#define KPL_PUB_SUCCESS 0
#define KPL_PUB_ERROR 1
#define KPL_PUB_FAILED 3
#define KPL_PUB_CONNECT 4
#define KPL_PUB_USAGE 5
#define KPL_PUB_UNKNOWN 255

/* ---------------------------------------------------------------- records */

#pragma pack(push, 1)

/* One code list of the DeviceInfo dataset: at most 256 codes, Count is the number stored. */
typedef struct _KPL_PTP_CODE_ARRAY {
    uint32_t Count;
    uint16_t Codes[256];
} _KPL_PTP_CODE_ARRAY;

/* The DeviceInfo dataset (3870 bytes). */
typedef struct _KPL_PTP_DEVICE_INFO {
    uint16_t StandardVersion;
    uint32_t VendorExtensionID;
    uint16_t VendorExtensionVersion;
    char VendorExtensionDesc[256];
    uint16_t FunctionalMode;
    _KPL_PTP_CODE_ARRAY OperationsSupported;
    _KPL_PTP_CODE_ARRAY EventsSupported;
    _KPL_PTP_CODE_ARRAY DevicePropertiesSupported;
    _KPL_PTP_CODE_ARRAY CaptureFormats;
    _KPL_PTP_CODE_ARRAY ImageFormats;
    char Manufacturer[256];
    char Model[256];
    char DeviceVersion[256];
    char SerialNumber[256];
} _KPL_PTP_DEVICE_INFO;

/* The StorageInfo dataset (538 bytes). */
typedef struct _KPL_PTP_STORAGE_INFO {
    uint16_t StorageType;
    uint16_t FilesystemType;
    uint16_t AccessCapability;
    uint64_t MaxCapacity;
    uint64_t FreeSpaceInBytes;
    uint32_t FreeSpaceInImages;
    char StorageDescription[256];
    char VolumeLabel[256];
} _KPL_PTP_STORAGE_INFO;

/* The ObjectInfo dataset (1076 bytes). */
typedef struct _KPL_PTP_OBJECT_INFO {
    uint32_t StorageID;
    uint16_t ObjectFormat;
    uint16_t ProtectionStatus;
    uint32_t ObjectCompressedSize;
    uint16_t ThumbFormat;
    uint32_t ThumbCompressedSize;
    uint32_t ThumbPixWidth;
    uint32_t ThumbPixHeight;
    uint32_t ImagePixWidth;
    uint32_t ImagePixHeight;
    uint32_t ImageBitDepth;
    uint32_t ParentObject;
    uint16_t AssociationType;
    uint32_t AssociationDesc;
    uint32_t SequenceNumber;
    char Filename[256];
    char CaptureDate[256];
    char ModificationDate[256];
    char Keywords[256];
} _KPL_PTP_OBJECT_INFO;

/* Description of an integer property (46 bytes). Values are widened to int32 by type.
 * In: NumberOfValues = slots in pValues (low 16 bits used). Fields of a form the dataset
 * does not use keep what the caller put there. */
typedef struct _KPL_PTP_DEVICE_PROP_DESC_INT {
    uint16_t DevicePropertyCode;
    KPL_PTP_DATA_TYPE DataType;
    KPL_PTP_PROP_GET_SET GetSet;
    int32_t FactoryDefaultValue;
    int32_t CurrentValue;
    KPL_PTP_PROP_FORM_FLAG FormFlag;
    int32_t MinimumValue;
    int32_t MaximumValue;
    int32_t StepSize;
    uint32_t NumberOfValues;
    int32_t* pValues;
} _KPL_PTP_DEVICE_PROP_DESC_INT;

/* Description of a text property (1306 bytes); pValues is an array of 256-byte slots. */
typedef struct _KPL_PTP_DEVICE_PROP_DESC_STR {
    uint16_t DevicePropertyCode;
    KPL_PTP_DATA_TYPE DataType;
    KPL_PTP_PROP_GET_SET GetSet;
    char FactoryDefaultValue[256];
    char CurrentValue[256];
    KPL_PTP_PROP_FORM_FLAG FormFlag;
    char MinimumValue[256];
    char MaximumValue[256];
    char StepSize[256];
    uint32_t NumberOfValues;
    char (*pValues)[256];
} _KPL_PTP_DEVICE_PROP_DESC_STR;

/* KPL_GetDeviceInfo record (4096 bytes) in the library's own form. */
typedef struct _KPL_DEVICEINFO_IP {
    uint32_t InterfaceKind; /* 1 wireless, 2 other */
    uint32_t IPAddress;     /* network byte order */
    char Name[256];
    uint8_t Reserved[4096 - 264];
} _KPL_DEVICEINFO_IP;

typedef struct _KPL_DEVICEINFO_USB {
    uint8_t Reserved0[8];
    uint16_t Manufacturer[128]; /* UTF-16, zero unit terminated */
    uint16_t Model[128];
    uint16_t DeviceVersion[128];
    uint16_t SerialNumber[128];
    uint8_t Reserved[4096 - 1032];
} _KPL_DEVICEINFO_USB;

typedef union _KPL_DEVICEINFO {
    _KPL_DEVICEINFO_IP ip;
    _KPL_DEVICEINFO_USB usb;
    uint8_t raw[4096];
} _KPL_DEVICEINFO;

/* USB enumeration filter (272 bytes). */
#define KPL_USB_ENUM_MATCH_VENDOR 0x80000000u
#define KPL_USB_ENUM_MATCH_PRODUCT 0x40000000u
#define KPL_USB_ENUM_MATCH_EITHER_PRODUCT 0x20000000u /* only when MATCH_PRODUCT is clear */
typedef struct _KPL_USB_ENUM {
    uint32_t MatchFlags;
    uint32_t VendorID;
    uint32_t ProductID;
    uint32_t SecondProductID;
    uint8_t Reserved[256];
} _KPL_USB_ENUM;

/* Network enumeration request (540 bytes). */
#define KPL_WIFI_ENUM_SEARCH_TARGETS 0x20u
#define KPL_WIFI_ENUM_BROADCAST 0x10u
typedef struct _KPL_WIFI_ENUM {
    _KPL_USB_ENUM UsbEnum;  /* not read by the IP library */
    char NameFilter[256];   /* empty for any camera */
    const char* pTargets;   /* one address, one host name or a list; may be null */
    uint32_t Flags;
} _KPL_WIFI_ENUM;

/* One PTP transaction as the operation layer and a device layer share it. The frame is
 * allocated with DataLength bytes of room behind the fixed fields (at least 4). */
#define KPL_PTP_FRAME_DIR_OUT 0u   /* data phase to the camera */
#define KPL_PTP_FRAME_DIR_IN 1u    /* data phase from the camera */
#define KPL_PTP_FRAME_DIR_NONE 2u  /* no data phase */
#define KPL_PTP_MAX_PARAMS 5
typedef struct PTPCommandFrame {
    uint32_t OperationCode;      /* low 16 bits */
    int32_t ResponseCode;        /* written by the device layer; 0x2001 OK */
    uint32_t NumCommandParams;   /* 0 to 5 */
    uint32_t NumResponseParams;  /* wanted; lowered to the number received */
    uint32_t Params[KPL_PTP_MAX_PARAMS]; /* command parameters in, response parameters out */
    uint32_t DataDirection;      /* KPL_PTP_FRAME_DIR_* */
    uint32_t DataLength;         /* bytes to send, or capacity in and bytes received out */
    uint8_t Data[4];
} PTPCommandFrame;

/* The data area as a plain pointer: Data is declared with 4 bytes but holds DataLength, and
 * indexing the declared array past 4 is what bounds checkers report. */
static inline uint8_t* KPL_PTP_FrameBytes(PTPCommandFrame* f) {
    return (uint8_t*)f + offsetof(PTPCommandFrame, Data);
}

#pragma pack(pop)


/* ---------------------------------------------------------------- layout checks */

#ifdef __cplusplus
#define KPL_STATIC_ASSERT(c, m) static_assert(c, m)
#else
#define KPL_STATIC_ASSERT(c, m) _Static_assert(c, m)
#endif
#define KPL_CHECK_AT(T, f, off) KPL_STATIC_ASSERT(offsetof(T, f) == (off), #T "." #f " offset")
#define KPL_CHECK_SIZE(T, n) KPL_STATIC_ASSERT(sizeof(T) == (n), #T " size")

KPL_CHECK_SIZE(GET_DEVICE_PROP_DATA, 8);
KPL_CHECK_SIZE(SET_DEVICE_PROP_DATA, 8);
KPL_CHECK_SIZE(_KPL_PTP_CODE_ARRAY, 516);
KPL_CHECK_SIZE(_KPL_PTP_DEVICE_INFO, 3870);
KPL_CHECK_AT(_KPL_PTP_DEVICE_INFO, VendorExtensionID, 2);
KPL_CHECK_AT(_KPL_PTP_DEVICE_INFO, VendorExtensionVersion, 6);
KPL_CHECK_AT(_KPL_PTP_DEVICE_INFO, VendorExtensionDesc, 8);
KPL_CHECK_AT(_KPL_PTP_DEVICE_INFO, FunctionalMode, 264);
KPL_CHECK_AT(_KPL_PTP_DEVICE_INFO, OperationsSupported, 266);
KPL_CHECK_AT(_KPL_PTP_DEVICE_INFO, OperationsSupported.Codes, 270);
KPL_CHECK_AT(_KPL_PTP_DEVICE_INFO, EventsSupported, 782);
KPL_CHECK_AT(_KPL_PTP_DEVICE_INFO, DevicePropertiesSupported, 1298);
KPL_CHECK_AT(_KPL_PTP_DEVICE_INFO, CaptureFormats, 1814);
KPL_CHECK_AT(_KPL_PTP_DEVICE_INFO, ImageFormats, 2330);
KPL_CHECK_AT(_KPL_PTP_DEVICE_INFO, Manufacturer, 2846);
KPL_CHECK_AT(_KPL_PTP_DEVICE_INFO, Model, 3102);
KPL_CHECK_AT(_KPL_PTP_DEVICE_INFO, DeviceVersion, 3358);
KPL_CHECK_AT(_KPL_PTP_DEVICE_INFO, SerialNumber, 3614);
KPL_CHECK_SIZE(_KPL_PTP_STORAGE_INFO, 538);
KPL_CHECK_AT(_KPL_PTP_STORAGE_INFO, FilesystemType, 2);
KPL_CHECK_AT(_KPL_PTP_STORAGE_INFO, AccessCapability, 4);
KPL_CHECK_AT(_KPL_PTP_STORAGE_INFO, MaxCapacity, 6);
KPL_CHECK_AT(_KPL_PTP_STORAGE_INFO, FreeSpaceInBytes, 14);
KPL_CHECK_AT(_KPL_PTP_STORAGE_INFO, FreeSpaceInImages, 22);
KPL_CHECK_AT(_KPL_PTP_STORAGE_INFO, StorageDescription, 26);
KPL_CHECK_AT(_KPL_PTP_STORAGE_INFO, VolumeLabel, 282);
KPL_CHECK_SIZE(_KPL_PTP_OBJECT_INFO, 1076);
KPL_CHECK_AT(_KPL_PTP_OBJECT_INFO, ObjectFormat, 4);
KPL_CHECK_AT(_KPL_PTP_OBJECT_INFO, ProtectionStatus, 6);
KPL_CHECK_AT(_KPL_PTP_OBJECT_INFO, ObjectCompressedSize, 8);
KPL_CHECK_AT(_KPL_PTP_OBJECT_INFO, ThumbFormat, 12);
KPL_CHECK_AT(_KPL_PTP_OBJECT_INFO, ThumbCompressedSize, 14);
KPL_CHECK_AT(_KPL_PTP_OBJECT_INFO, ThumbPixWidth, 18);
KPL_CHECK_AT(_KPL_PTP_OBJECT_INFO, ThumbPixHeight, 22);
KPL_CHECK_AT(_KPL_PTP_OBJECT_INFO, ImagePixWidth, 26);
KPL_CHECK_AT(_KPL_PTP_OBJECT_INFO, ImagePixHeight, 30);
KPL_CHECK_AT(_KPL_PTP_OBJECT_INFO, ImageBitDepth, 34);
KPL_CHECK_AT(_KPL_PTP_OBJECT_INFO, ParentObject, 38);
KPL_CHECK_AT(_KPL_PTP_OBJECT_INFO, AssociationType, 42);
KPL_CHECK_AT(_KPL_PTP_OBJECT_INFO, AssociationDesc, 44);
KPL_CHECK_AT(_KPL_PTP_OBJECT_INFO, SequenceNumber, 48);
KPL_CHECK_AT(_KPL_PTP_OBJECT_INFO, Filename, 52);
KPL_CHECK_AT(_KPL_PTP_OBJECT_INFO, CaptureDate, 308);
KPL_CHECK_AT(_KPL_PTP_OBJECT_INFO, ModificationDate, 564);
KPL_CHECK_AT(_KPL_PTP_OBJECT_INFO, Keywords, 820);
KPL_CHECK_SIZE(_KPL_PTP_DEVICE_PROP_DESC_INT, 46);
KPL_CHECK_AT(_KPL_PTP_DEVICE_PROP_DESC_INT, DataType, 2);
KPL_CHECK_AT(_KPL_PTP_DEVICE_PROP_DESC_INT, GetSet, 6);
KPL_CHECK_AT(_KPL_PTP_DEVICE_PROP_DESC_INT, FactoryDefaultValue, 10);
KPL_CHECK_AT(_KPL_PTP_DEVICE_PROP_DESC_INT, CurrentValue, 14);
KPL_CHECK_AT(_KPL_PTP_DEVICE_PROP_DESC_INT, FormFlag, 18);
KPL_CHECK_AT(_KPL_PTP_DEVICE_PROP_DESC_INT, MinimumValue, 22);
KPL_CHECK_AT(_KPL_PTP_DEVICE_PROP_DESC_INT, MaximumValue, 26);
KPL_CHECK_AT(_KPL_PTP_DEVICE_PROP_DESC_INT, StepSize, 30);
KPL_CHECK_AT(_KPL_PTP_DEVICE_PROP_DESC_INT, NumberOfValues, 34);
KPL_CHECK_AT(_KPL_PTP_DEVICE_PROP_DESC_INT, pValues, 38);
KPL_CHECK_SIZE(_KPL_PTP_DEVICE_PROP_DESC_STR, 1306);
KPL_CHECK_AT(_KPL_PTP_DEVICE_PROP_DESC_STR, DataType, 2);
KPL_CHECK_AT(_KPL_PTP_DEVICE_PROP_DESC_STR, GetSet, 6);
KPL_CHECK_AT(_KPL_PTP_DEVICE_PROP_DESC_STR, FactoryDefaultValue, 10);
KPL_CHECK_AT(_KPL_PTP_DEVICE_PROP_DESC_STR, CurrentValue, 266);
KPL_CHECK_AT(_KPL_PTP_DEVICE_PROP_DESC_STR, FormFlag, 522);
KPL_CHECK_AT(_KPL_PTP_DEVICE_PROP_DESC_STR, MinimumValue, 526);
KPL_CHECK_AT(_KPL_PTP_DEVICE_PROP_DESC_STR, MaximumValue, 782);
KPL_CHECK_AT(_KPL_PTP_DEVICE_PROP_DESC_STR, StepSize, 1038);
KPL_CHECK_AT(_KPL_PTP_DEVICE_PROP_DESC_STR, NumberOfValues, 1294);
KPL_CHECK_AT(_KPL_PTP_DEVICE_PROP_DESC_STR, pValues, 1298);
KPL_CHECK_SIZE(_KPL_DEVICEINFO, 4096);
KPL_CHECK_SIZE(_KPL_DEVICEINFO_IP, 4096);
KPL_CHECK_SIZE(_KPL_DEVICEINFO_USB, 4096);
KPL_CHECK_AT(_KPL_DEVICEINFO_IP, IPAddress, 4);
KPL_CHECK_AT(_KPL_DEVICEINFO_IP, Name, 8);
KPL_CHECK_AT(_KPL_DEVICEINFO_USB, Manufacturer, 8);
KPL_CHECK_AT(_KPL_DEVICEINFO_USB, Model, 264);
KPL_CHECK_AT(_KPL_DEVICEINFO_USB, DeviceVersion, 520);
KPL_CHECK_AT(_KPL_DEVICEINFO_USB, SerialNumber, 776);
KPL_CHECK_SIZE(_KPL_USB_ENUM, 272);
KPL_CHECK_AT(_KPL_USB_ENUM, VendorID, 4);
KPL_CHECK_AT(_KPL_USB_ENUM, ProductID, 8);
KPL_CHECK_AT(_KPL_USB_ENUM, SecondProductID, 12);
KPL_CHECK_AT(_KPL_USB_ENUM, Reserved, 16);
KPL_CHECK_SIZE(_KPL_WIFI_ENUM, 540);
KPL_CHECK_AT(_KPL_WIFI_ENUM, NameFilter, 272);
KPL_CHECK_AT(_KPL_WIFI_ENUM, pTargets, 528);
KPL_CHECK_AT(_KPL_WIFI_ENUM, Flags, 536);
KPL_CHECK_SIZE(PTPCommandFrame, 48);
KPL_CHECK_AT(PTPCommandFrame, ResponseCode, 4);
KPL_CHECK_AT(PTPCommandFrame, NumCommandParams, 8);
KPL_CHECK_AT(PTPCommandFrame, NumResponseParams, 12);
KPL_CHECK_AT(PTPCommandFrame, Params, 16);
KPL_CHECK_AT(PTPCommandFrame, DataDirection, 36);
KPL_CHECK_AT(PTPCommandFrame, DataLength, 40);
KPL_CHECK_AT(PTPCommandFrame, Data, 44);

/* Bytes of a frame's fixed part; a frame with capacity n takes KPL_PTP_FRAME_HEADER + n. */
#define KPL_PTP_FRAME_HEADER 44u

/* ---------------------------------------------------------------- functions */

KPL_EXPORT int KPL_Init(void* pProfileName);
KPL_EXPORT void KPL_Exit(void);
KPL_EXPORT int KPL_GetLastError(const void* hSession);
KPL_EXPORT int KPL_EnumDevice(void* pFilter, uint32_t size, const void** phDevices, uint32_t capacity,
                              uint32_t timeout);
KPL_EXPORT int KPL_EnumDeviceLogo(char* pName, char* pAddress, int* pCount, uint32_t timeBudgetSeconds);
KPL_EXPORT int KPL_GetDeviceInfo(const void* hDevice, _KPL_DEVICEINFO* pInfo, uint32_t timeout);
KPL_EXPORT void* KPL_Open(const void* hDevice);
KPL_EXPORT int KPL_Close(const void* hSession);

KPL_EXPORT int KPL_PTP_GetDeviceInfo(const void* hSession, _KPL_PTP_DEVICE_INFO* pInfo, uint32_t timeout);
KPL_EXPORT int KPL_PTP_OpenSession(const void* hSession, uint32_t timeout);
KPL_EXPORT int KPL_PTP_CloseSession(const void* hSession, uint32_t timeout);
KPL_EXPORT int KPL_PTP_GetStorageIDs(const void* hSession, uint32_t* pStorageIDs, uint32_t* pCount,
                                     uint32_t timeout);
KPL_EXPORT int KPL_PTP_GetStorageInfo(const void* hSession, uint32_t StorageID, _KPL_PTP_STORAGE_INFO* pInfo,
                                      uint32_t timeout);
KPL_EXPORT int KPL_PTP_GetNumObjects(const void* hSession, uint32_t StorageID, uint32_t ObjectFormatCode,
                                     uint32_t* pCount, uint32_t timeout);
KPL_EXPORT int KPL_PTP_GetObjectHandles(const void* hSession, uint32_t StorageID, uint32_t ObjectFormatCode,
                                        uint32_t* pHandles, uint32_t* pCount, uint32_t timeout);
KPL_EXPORT int KPL_PTP_GetObjectInfo(const void* hSession, uint32_t ObjectHandle, _KPL_PTP_OBJECT_INFO* pInfo,
                                     uint32_t timeout);
KPL_EXPORT int KPL_PTP_GetObject(const void* hSession, uint32_t ObjectHandle, uint8_t* pBuffer, uint32_t* pSize,
                                 uint32_t timeout);
KPL_EXPORT int KPL_PTP_GetThumb(const void* hSession, uint32_t ObjectHandle, uint8_t* pBuffer, uint32_t* pSize,
                                uint32_t timeout);
KPL_EXPORT int KPL_PTP_DeleteObject(const void* hSession, uint32_t ObjectHandle, uint32_t timeout);
KPL_EXPORT int KPL_PTP_InitiateCapture(const void* hSession, uint32_t StorageID, uint32_t ObjectFormatCode,
                                       uint32_t timeout);
KPL_EXPORT int KPL_PTP_GetDevicePropDesc_Int(const void* hSession, uint16_t DevicePropCode,
                                             _KPL_PTP_DEVICE_PROP_DESC_INT* pDesc, uint32_t timeout);
KPL_EXPORT int KPL_PTP_GetDevicePropDesc_Str(const void* hSession, uint16_t DevicePropCode,
                                             _KPL_PTP_DEVICE_PROP_DESC_STR* pDesc, uint32_t timeout);
KPL_EXPORT int KPL_PTP_GetDevicePropValue(const void* hSession, uint16_t DevicePropCode, KPL_PTP_DATA_TYPE DataType,
                                          GET_DEVICE_PROP_DATA Data, uint32_t size, uint32_t timeout);
KPL_EXPORT int KPL_PTP_SetDevicePropValue(const void* hSession, uint16_t DevicePropCode, KPL_PTP_DATA_TYPE DataType,
                                          SET_DEVICE_PROP_DATA Data, uint32_t timeout);
KPL_EXPORT int KPL_PTP_ResetDevicePropValue(const void* hSession, uint32_t timeout);
KPL_EXPORT int KPL_PTP_InitiateOpenCapture(const void* hSession, uint32_t StorageID, uint32_t ObjectFormatCode,
                                           uint32_t timeout);
KPL_EXPORT int KPL_PTP_TerminateOpenCapture(const void* hSession, uint32_t timeout);
KPL_EXPORT int KPL_PTP_SetPtpEventCallback(const void* hSession, KPL_PTP_EVENT_CALLBACK callback,
                                           uint64_t userParam);
KPL_EXPORT int KPL_PTP_ResetPtpEventCallback(const void* hSession, uint32_t timeout);
KPL_EXPORT int KPL_PTP_VendorExtensionOperation(const void* hSession, uint16_t OperationCode,
                                                KPL_PTP_DATA_DIR Direction, uint32_t* pParams, int numParams,
                                                uint8_t* pData, int* pDataSize, uint16_t* pResponseCode,
                                                uint32_t* pResponseParams, int* pNumResponseParams,
                                                uint32_t timeout);
KPL_EXPORT int KPL_SetDeviceBusyRetryInfo(const void* hSession, uint32_t retryCount, uint32_t retryInterval);
/* With cancel 1, a running enumeration ends at once and those that follow find nothing, until
   the call with 0 (or KPL_Exit). Returns 0. */
KPL_EXPORT int KPL_CancelEnumDevice(int cancel);
KPL_EXPORT int KPL_PTP_GetObject_Command(void);
KPL_EXPORT int KPL_PTP_GetObject_Data(void);
KPL_EXPORT int KPL_PTP_GetObject_Response(void);
KPL_EXPORT int KPL_PTP_CancelBulkIn(void);

/* Pointer types for binding the functions by name. */
typedef int (*PFN_KPL_Init)(void*);
typedef void (*PFN_KPL_Exit)(void);
typedef int (*PFN_KPL_GetLastError)(const void*);
typedef int (*PFN_KPL_EnumDevice)(void*, uint32_t, const void**, uint32_t, uint32_t);
typedef int (*PFN_KPL_EnumDeviceLogo)(char*, char*, int*, uint32_t);
typedef int (*PFN_KPL_GetDeviceInfo)(const void*, _KPL_DEVICEINFO*, uint32_t);
typedef void* (*PFN_KPL_Open)(const void*);
typedef int (*PFN_KPL_Close)(const void*);
typedef int (*PFN_KPL_PTP_GetDeviceInfo)(const void*, _KPL_PTP_DEVICE_INFO*, uint32_t);
typedef int (*PFN_KPL_PTP_OpenSession)(const void*, uint32_t);
typedef int (*PFN_KPL_PTP_CloseSession)(const void*, uint32_t);
typedef int (*PFN_KPL_PTP_GetStorageIDs)(const void*, uint32_t*, uint32_t*, uint32_t);
typedef int (*PFN_KPL_PTP_GetStorageInfo)(const void*, uint32_t, _KPL_PTP_STORAGE_INFO*, uint32_t);
typedef int (*PFN_KPL_PTP_GetNumObjects)(const void*, uint32_t, uint32_t, uint32_t*, uint32_t);
typedef int (*PFN_KPL_PTP_GetObjectHandles)(const void*, uint32_t, uint32_t, uint32_t*, uint32_t*, uint32_t);
typedef int (*PFN_KPL_PTP_GetObjectInfo)(const void*, uint32_t, _KPL_PTP_OBJECT_INFO*, uint32_t);
typedef int (*PFN_KPL_PTP_GetObject)(const void*, uint32_t, uint8_t*, uint32_t*, uint32_t);
typedef int (*PFN_KPL_PTP_GetThumb)(const void*, uint32_t, uint8_t*, uint32_t*, uint32_t);
typedef int (*PFN_KPL_PTP_DeleteObject)(const void*, uint32_t, uint32_t);
typedef int (*PFN_KPL_PTP_InitiateCapture)(const void*, uint32_t, uint32_t, uint32_t);
typedef int (*PFN_KPL_PTP_GetDevicePropDesc_Int)(const void*, uint16_t, _KPL_PTP_DEVICE_PROP_DESC_INT*, uint32_t);
typedef int (*PFN_KPL_PTP_GetDevicePropDesc_Str)(const void*, uint16_t, _KPL_PTP_DEVICE_PROP_DESC_STR*, uint32_t);
typedef int (*PFN_KPL_PTP_GetDevicePropValue)(const void*, uint16_t, KPL_PTP_DATA_TYPE, GET_DEVICE_PROP_DATA, uint32_t,
                                              uint32_t);
typedef int (*PFN_KPL_PTP_SetDevicePropValue)(const void*, uint16_t, KPL_PTP_DATA_TYPE, SET_DEVICE_PROP_DATA,
                                              uint32_t);
typedef int (*PFN_KPL_PTP_ResetDevicePropValue)(const void*, uint32_t);
typedef int (*PFN_KPL_PTP_InitiateOpenCapture)(const void*, uint32_t, uint32_t, uint32_t);
typedef int (*PFN_KPL_PTP_TerminateOpenCapture)(const void*, uint32_t);
typedef int (*PFN_KPL_PTP_SetPtpEventCallback)(const void*, KPL_PTP_EVENT_CALLBACK, uint64_t);
typedef int (*PFN_KPL_PTP_ResetPtpEventCallback)(const void*, uint32_t);
typedef int (*PFN_KPL_PTP_VendorExtensionOperation)(const void*, uint16_t, KPL_PTP_DATA_DIR, uint32_t*, int, uint8_t*,
                                                    int*, uint16_t*, uint32_t*, int*, uint32_t);
typedef int (*PFN_KPL_SetDeviceBusyRetryInfo)(const void*, uint32_t, uint32_t);
typedef int (*PFN_KPL_CancelEnumDevice)(int);
typedef int (*PFN_KPL_PTP_GetObject_Command)(void);
typedef int (*PFN_KPL_PTP_GetObject_Data)(void);
typedef int (*PFN_KPL_PTP_GetObject_Response)(void);
typedef int (*PFN_KPL_PTP_CancelBulkIn)(void);

#ifdef __cplusplus
}  /* extern "C" */
#endif
