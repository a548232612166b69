/*
 * Gives the simulator's protocol numbers names, as plain constants with no state. The enums are
 * unscoped with a 16-bit base, so a value goes without a cast into uint16_t fields such as
 * Property::type or OpFault::response. Enumerators of all the enums share this one namespace, so a
 * new name must differ from every other here.
 */
#pragma once
// PTP operation, response and property codes the simulator serves.
#include <cstdint>

namespace camsim::ptp {

// Codes from 0x1000 are standard PTP operations; the two from 0x9000 lie in the vendor range.
enum Op : uint16_t {
    GetDeviceInfo = 0x1001,
    OpenSession = 0x1002,
    CloseSession = 0x1003,
    GetStorageIDs = 0x1004,
    GetStorageInfo = 0x1005,
    GetNumObjects = 0x1006,
    GetObjectHandles = 0x1007,
    GetObjectInfo = 0x1008,
    GetObject = 0x1009,
    GetThumb = 0x100A,
    DeleteObject = 0x100B,
    SendObjectInfo = 0x100C,
    SendObject = 0x100D,
    InitiateCapture = 0x100E,
    GetDevicePropDesc = 0x1014,
    GetDevicePropValue = 0x1015,
    SetDevicePropValue = 0x1016,
    TerminateOpenCapture = 0x1018,
    InitiateOpenCapture = 0x101C,
    FirmwareSendInfo = 0x900C,
    FirmwareSendData = 0x900D,
};

enum Rc : uint16_t {
    OK = 0x2001,
    GeneralError = 0x2002,
    SessionNotOpen = 0x2003,
    OperationNotSupported = 0x2005,
    IncompleteTransfer = 0x2007,
    InvalidStorageID = 0x2008,
    InvalidObjectHandle = 0x2009,
    DevicePropNotSupported = 0x200A,
    AccessDenied = 0x200F,
    NoThumbnailPresent = 0x2010,
    NoValidObjectInfo = 0x2015,
    DeviceBusy = 0x2019,
    InvalidDevicePropFormat = 0x201B,
    InvalidDevicePropValue = 0x201C,
    InvalidParameter = 0x201D,
    SessionAlreadyOpen = 0x201E,
};

// Odd codes are signed and the even one after each is unsigned: 5 is INT32, 6 is UINT32. No entry
// may take 0, which Property::isRaw tests for.
enum Type : uint16_t { INT8 = 1, UINT8 = 2, INT16 = 3, UINT16 = 4, INT32 = 5, UINT32 = 6, STR = 0xFFFF };
// Raw properties carry bytes of their own layout in GetDevicePropValue and SetDevicePropValue.
inline constexpr uint16_t kRawType = 0;

// DateTime has a standard code; those from 0xD000 are vendor properties.
enum Prop : uint16_t {
    DateTime = 0x5011,
    ImageQuality = 0xD018,
    CaptureFunction = 0xD208,
    AfStatus = 0xD209,
    WbResult = 0xD20A,
    MediaRecord = 0xD20C,
    BufferCapacity = 0xD20E,
    LiveViewObject = 0xD210,
    ChangeList = 0xD212,
    ErrorStatus = 0xD21C,
    FirmupStatus = 0xD21D,
};

enum Format : uint16_t { Undefined = 0x3000, ExifJpeg = 0x3801 };

// The top bit of a 32-bit value: masking 0x80000005 with it gives nonzero, masking 5 gives 0.
inline constexpr uint32_t kLiveViewBit = 0x80000000u;

}  // namespace camsim::ptp
