// Constant entry tables: which tags each kind of IFD may hold, with type, count and default.
#pragma once

#include "imagefile/tiff.h"
#include "imagefile/tiff_reader.h"

extern const u8 Exif_Version[4];
extern const u8 FlashPixVersion[4];
extern const u16 TIFF_TransferFunctionDefault[256];

extern const TIFF_Entry Exif_CompEntries[];
extern const TIFF_Entry Exif_UncompRGBEntries[];
extern const TIFF_Entry Exif_UncompYCCEntries[];
extern const TIFF_Entry Exif_CompThumbnailEntries[];
extern const TIFF_Entry Exif_ExifIFDEntries[];
extern const TIFF_Entry Exif_CompMandatoryEntries[];
extern const TIFF_Entry Exif_RGBMandatoryEntries[];
extern const TIFF_Entry Exif_YCCMandatoryEntries[];
extern const TIFF_Entry Exif_ExifIFDMandatoryEntries[];
extern const TIFF_Entry GPS_Entries[];
extern const TIFF_Entry Exif_InterOperabilityIFDEntries[];
