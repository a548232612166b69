/*
 * Holds the tag tables that the reading and writing code consults: a row gives a tag's number, its
 * type and flags, its element count, and a pointer to a default value or null. Each table ends
 * with kEnd. The constants at the top supply the defaults, and several are shared between rows and
 * tables. The pointer does not tell its element type, so a row's type and count must be kept in
 * step by hand with the constant it points to.
 */
#include "imagefile/exif_tables.h"

namespace {
// V is a flag ORed onto a type for tags whose count may vary. SL fills the type column for tags
// stored as SHORT or LONG, and the two combine, as in the 0x0111 row.
constexpr u16 V = TIFF_VARIABLE;
constexpr u16 SL = TIFF_SHORT_OR_LONG;
constexpr u16 BYTE = TIFF_BYTE, ASCII = TIFF_ASCII, SHORT = TIFF_SHORT, LONG = TIFF_LONG,
              RATIONAL = TIFF_RATIONAL, SRATIONAL = TIFF_SRATIONAL, UNDEFINED = TIFF_UNDEFINED;

// Tag 0 alone does not mark the end, because GPS_Entries opens with a real tag 0x0000; the zero
// type and count tell them apart.
const TIFF_Entry kEnd = {0, 0, 0, nullptr};

// Shared by unrelated tags: kOne16 serves orientation, compression and chroma positioning among
// others, so a new default for one of them needs its own constant.
const u16 kOne16 = 1;
const u16 kTwo16 = 2;
const u16 kZero16 = 0;
const u16 kThree16 = 3;
const u16 kBits888[3] = {8, 8, 8};
// Chroma is halved in both directions: one Cb and one Cr sample for each 2 x 2 block of luma.
const u16 kSubSampling[2] = {2, 2};
// Kept as u32 although its rows allow SHORT or LONG. It is 2^32 - 1, the TIFF default that puts
// the whole image in one strip.
const u32 kRowsPerStripAll = 4294967295u;
// An x, y chromaticity pair: 2831/10000 = 0.2831 and 0.2970. kPrimaries holds such pairs for red,
// green and blue, so red is 0.625, 0.340.
const TIFF_Rational kWhitePoint[2] = {{2831, 10000}, {2970, 10000}};
const TIFF_Rational kPrimaries[6] = {{625, 1000}, {340, 1000}, {280, 1000}, {595, 1000}, {155, 1000}, {70, 1000}};
const TIFF_Rational kYCbCrCoefficients[3] = {{299, 1000}, {587, 1000}, {114, 1000}};
// Black and white points in pairs, one per channel. Luma spans 0 to 255, while Cb and Cr start at
// 128, the code for no colour difference.
const TIFF_Rational kRefBlackWhiteYCC[6] = {{0, 1}, {255, 1}, {128, 1}, {255, 1}, {128, 1}, {255, 1}};
const TIFF_Rational kRefBlackWhiteRGB[6] = {{0, 1}, {255, 1}, {0, 1}, {255, 1}, {0, 1}, {255, 1}};
const TIFF_Rational kResolution72 = {720000, 10000};
// Y, Cb, Cr and an empty slot; Exif_CompReader::readParams() turns this order into 0, 1, 2, 255.
const u8 kComponentsConfiguration[4] = {1, 2, 3, 0};
const u8 kFileSource = 3;
const u8 kSceneType = 1;
const u8 kInteropIndex[1] = {'S'};
const u8 kInteropVersion[4] = {0, 1, 0, 0};

// GPS defaults: a fixed sample position.
const u8 kGPSVersion[4] = {2, 2, 0, 0};
const char kNorth[2] = "N";
const char kEast[2] = "E";
const char kStatusVoid[2] = "V";
const char kMeasure2D[2] = "2";
const char kKmh[2] = "K";
const char kMagnetic[2] = "M";
const char kKilometres[2] = "K";
const char kSatellites[64] = "";
// Six characters, then zeros up to 64 bytes, so the count of 64 in its row stays inside the array.
const char kMapDatum[64] = "WGS-84";
const u8 kAltitudeRef = 0;
const TIFF_Rational kLatitude[3] = {{45, 1}, {30, 1}, {1500, 100}};
const TIFF_Rational kLongitude[3] = {{9, 1}, {10, 1}, {4500, 100}};
const TIFF_Rational kDestLatitude[3] = {{45, 1}, {31, 1}, {200, 10}};
const TIFF_Rational kDestLongitude[3] = {{9, 1}, {12, 1}, {300, 10}};
const TIFF_Rational kDestBearing = {9000, 100};
const TIFF_Rational kDestDistance = {25, 10};
const TIFF_Rational kZeroOver1 = {0, 1};
const TIFF_Rational kTimeStamp[3] = {{0, 1}, {0, 1}, {0, 1}};
const TIFF_Rational kZeroOver10 = {0, 10};
const TIFF_Rational kZeroOver100 = {0, 100};
}  // namespace

// Digit characters with no terminating zero, so these are not C strings: copy or compare exactly
// four bytes.
const u8 Exif_Version[4] = {'0', '2', '3', '0'};
const u8 FlashPixVersion[4] = {'0', '1', '0', '0'};

// round(65535 * (i / 255)^2.2)
const u16 TIFF_TransferFunctionDefault[256] = {
    0, 0, 2, 4, 7, 11, 17, 24, 32, 42, 53, 65,
    79, 94, 111, 129, 148, 169, 192, 216, 242, 270, 299, 330,
    362, 396, 432, 469, 508, 549, 591, 635, 681, 729, 779, 830,
    883, 938, 995, 1053, 1113, 1175, 1239, 1305, 1373, 1443, 1514, 1587,
    1663, 1740, 1819, 1900, 1983, 2068, 2155, 2243, 2334, 2427, 2521, 2618,
    2717, 2817, 2920, 3024, 3131, 3240, 3350, 3463, 3578, 3694, 3813, 3934,
    4057, 4182, 4309, 4438, 4570, 4703, 4838, 4976, 5115, 5257, 5401, 5547,
    5695, 5845, 5998, 6152, 6309, 6468, 6629, 6792, 6957, 7124, 7294, 7466,
    7640, 7816, 7994, 8175, 8358, 8543, 8730, 8919, 9111, 9305, 9501, 9699,
    9900, 10102, 10307, 10515, 10724, 10936, 11150, 11366, 11585, 11806, 12029, 12254,
    12482, 12712, 12944, 13179, 13416, 13655, 13896, 14140, 14386, 14635, 14885, 15138,
    15394, 15652, 15912, 16174, 16439, 16706, 16975, 17247, 17521, 17798, 18077, 18358,
    18642, 18928, 19216, 19507, 19800, 20095, 20393, 20694, 20996, 21301, 21609, 21919,
    22231, 22546, 22863, 23182, 23504, 23829, 24156, 24485, 24817, 25151, 25487, 25826,
    26168, 26512, 26858, 27207, 27558, 27912, 28268, 28627, 28988, 29351, 29717, 30086,
    30457, 30830, 31206, 31585, 31966, 32349, 32735, 33124, 33514, 33908, 34304, 34702,
    35103, 35507, 35913, 36321, 36732, 37146, 37562, 37981, 38402, 38825, 39252, 39680,
    40112, 40546, 40982, 41421, 41862, 42306, 42753, 43202, 43654, 44108, 44565, 45025,
    45487, 45951, 46418, 46888, 47360, 47835, 48313, 48793, 49275, 49761, 50249, 50739,
    51232, 51728, 52226, 52727, 53230, 53736, 54245, 54756, 55270, 55787, 56306, 56828,
    57352, 57879, 58409, 58941, 59476, 60014, 60554, 61097, 61642, 62190, 62741, 63295,
    63851, 64410, 64971, 65535,
};

// Describes IFD0 of a compressed image. There are no rows for width, height or strips, since the
// JPEG data carries its own geometry.
const TIFF_Entry Exif_CompEntries[] = {
    {0x010E, ASCII | V, 1, nullptr},
    {0x010F, ASCII | V, 1, nullptr},
    {0x0110, ASCII | V, 1, nullptr},
    {0x0112, SHORT, 1, &kOne16},
    {0x011A, RATIONAL, 1, nullptr},
    {0x011B, RATIONAL, 1, nullptr},
    {0x0128, SHORT, 1, &kTwo16},
    {0x012D, SHORT | V, 256, TIFF_TransferFunctionDefault},
    {0x0131, ASCII | V, 1, nullptr},
    {0x0132, ASCII | V, 1, nullptr},
    {0x013B, ASCII | V, 1, nullptr},
    {0x013E, RATIONAL, 2, kWhitePoint},
    {0x013F, RATIONAL, 6, kPrimaries},
    {0x0211, RATIONAL, 3, kYCbCrCoefficients},
    {0x0213, SHORT, 1, &kOne16},
    {0x0214, RATIONAL, 6, kRefBlackWhiteYCC},
    {0x8298, ASCII | V, 1, nullptr},
    {0x8769, LONG, 1, nullptr},
    {0x8825, LONG, 1, nullptr},
    kEnd,
};

// Rows common to both uncompressed tables. The last row has no comma because the place of use adds
// it. 0x0106 has no default, as its value depends on the colour model: 2 for RGB, 6 for YCC.
#define KV_UNCOMP_HEAD                                          \
    {0x0100, SL, 1, nullptr},                                   \
    {0x0101, SL, 1, nullptr},                                   \
    {0x0102, SHORT, 3, kBits888},                               \
    {0x0103, SHORT, 1, &kOne16},                                \
    {0x0106, SHORT, 1, nullptr},                                \
    {0x010E, ASCII | V, 1, nullptr},                            \
    {0x010F, ASCII | V, 1, nullptr},                            \
    {0x0110, ASCII | V, 1, nullptr},                            \
    {0x0111, SL | V, 1, nullptr},                               \
    {0x0112, SHORT, 1, &kOne16},                                \
    {0x0115, SHORT, 1, &kThree16},                              \
    {0x0116, SL, 1, &kRowsPerStripAll},                         \
    {0x0117, SL | V, 1, nullptr},                               \
    {0x011A, RATIONAL, 1, nullptr},                             \
    {0x011B, RATIONAL, 1, nullptr},                             \
    {0x011C, SHORT, 1, &kOne16},                                \
    {0x0128, SHORT, 1, &kTwo16},                                \
    {0x012D, SHORT | V, 256, TIFF_TransferFunctionDefault},     \
    {0x0131, ASCII | V, 1, nullptr},                            \
    {0x0132, ASCII | V, 1, nullptr},                            \
    {0x013B, ASCII | V, 1, nullptr},                            \
    {0x013E, RATIONAL, 2, kWhitePoint},                         \
    {0x013F, RATIONAL, 6, kPrimaries}

// Brings the end row with it, so it must come last; a row added after it would lie beyond the
// terminator. Rows placed between head and tail keep the tags ascending.
#define KV_UNCOMP_TAIL                                          \
    {0x8298, ASCII | V, 1, nullptr},                            \
    {0x8769, LONG, 1, nullptr},                                 \
    {0x8825, LONG, 1, nullptr},                                 \
    kEnd

// Differs from the YCC table in lacking 0x0211 to 0x0213 and in its 0x0214 default, which spans 0
// to 255 on all three channels.
const TIFF_Entry Exif_UncompRGBEntries[] = {
    KV_UNCOMP_HEAD,
    {0x0214, RATIONAL, 6, kRefBlackWhiteRGB},
    KV_UNCOMP_TAIL,
};

const TIFF_Entry Exif_UncompYCCEntries[] = {
    KV_UNCOMP_HEAD,
    {0x0211, RATIONAL, 3, kYCbCrCoefficients},
    {0x0212, SHORT, 2, kSubSampling},
    {0x0213, SHORT, 1, &kOne16},
    {0x0214, RATIONAL, 6, kRefBlackWhiteYCC},
    KV_UNCOMP_TAIL,
};

#undef KV_UNCOMP_HEAD
#undef KV_UNCOMP_TAIL

// Exif_CompEntries plus 0x0103, 0x0201 and 0x0202. The last two locate the embedded JPEG and have
// no default; Exif_UncompReader::thumbnailHeight() reads 0x0202 through this table.
const TIFF_Entry Exif_CompThumbnailEntries[] = {
    {0x0103, SHORT, 1, &kOne16},
    {0x010E, ASCII | V, 1, nullptr},
    {0x010F, ASCII | V, 1, nullptr},
    {0x0110, ASCII | V, 1, nullptr},
    {0x0112, SHORT, 1, &kOne16},
    {0x011A, RATIONAL, 1, nullptr},
    {0x011B, RATIONAL, 1, nullptr},
    {0x0128, SHORT, 1, &kTwo16},
    {0x012D, SHORT | V, 256, TIFF_TransferFunctionDefault},
    {0x0131, ASCII | V, 1, nullptr},
    {0x0132, ASCII | V, 1, nullptr},
    {0x013B, ASCII | V, 1, nullptr},
    {0x013E, RATIONAL, 2, kWhitePoint},
    {0x013F, RATIONAL, 6, kPrimaries},
    {0x0201, LONG, 1, nullptr},
    {0x0202, LONG, 1, nullptr},
    {0x0211, RATIONAL, 3, kYCbCrCoefficients},
    {0x0213, SHORT, 1, &kOne16},
    {0x0214, RATIONAL, 6, kRefBlackWhiteYCC},
    {0x8298, ASCII | V, 1, nullptr},
    {0x8769, LONG, 1, nullptr},
    {0x8825, LONG, 1, nullptr},
    kEnd,
};

// Not sorted: 0x9214 follows 0xA305, so a search cannot count on ascending tags. Callers size
// buffers by these counts, as readParams() does with four bytes for 0x9101. A fixed ASCII count
// includes the zero: 33 for 0xA420 is 32 characters and the terminator.
const TIFF_Entry Exif_ExifIFDEntries[] = {
    {0x829A, RATIONAL, 1, nullptr},
    {0x829D, RATIONAL, 1, nullptr},
    {0x8822, SHORT, 1, &kZero16},
    {0x8824, ASCII | V, 1, nullptr},
    {0x8827, SHORT | V, 1, nullptr},
    {0x8828, UNDEFINED | V, 1, nullptr},
    {0x9000, UNDEFINED, 4, nullptr},
    {0x9003, ASCII | V, 1, nullptr},
    {0x9004, ASCII | V, 1, nullptr},
    {0x9101, UNDEFINED, 4, kComponentsConfiguration},
    {0x9102, RATIONAL, 1, nullptr},
    {0x9201, SRATIONAL, 1, nullptr},
    {0x9202, RATIONAL, 1, nullptr},
    {0x9203, SRATIONAL, 1, nullptr},
    {0x9204, SRATIONAL, 1, nullptr},
    {0x9205, RATIONAL, 1, nullptr},
    {0x9206, RATIONAL, 1, nullptr},
    {0x9207, SHORT, 1, &kZero16},
    {0x9208, SHORT, 1, &kZero16},
    {0x9209, SHORT, 1, &kZero16},
    {0x920A, RATIONAL, 1, nullptr},
    {0x927C, UNDEFINED | V, 1, nullptr},
    {0x9286, UNDEFINED | V, 1, nullptr},
    {0x9290, ASCII | V, 1, nullptr},
    {0x9291, ASCII | V, 1, nullptr},
    {0x9292, ASCII | V, 1, nullptr},
    {0xA000, UNDEFINED, 4, FlashPixVersion},
    {0xA001, SHORT, 1, &kOne16},
    {0xA002, LONG, 1, nullptr},
    {0xA003, LONG, 1, nullptr},
    {0xA004, ASCII, 13, nullptr},
    {0xA005, LONG, 1, nullptr},
    {0xA20B, RATIONAL, 1, nullptr},
    {0xA20C, UNDEFINED | V, 1, nullptr},
    {0xA20E, RATIONAL, 1, nullptr},
    {0xA20F, RATIONAL, 1, nullptr},
    {0xA210, SHORT, 1, &kTwo16},
    {0xA214, SHORT, 2, nullptr},
    {0xA215, RATIONAL, 1, nullptr},
    {0xA217, SHORT, 1, nullptr},
    {0xA300, UNDEFINED, 1, &kFileSource},
    {0xA301, UNDEFINED, 1, &kSceneType},
    {0xA302, UNDEFINED | V, 1, nullptr},
    {0xA303, RATIONAL, 1, nullptr},
    {0xA304, RATIONAL, 1, nullptr},
    {0xA305, SHORT, 1, &kTwo16},
    {0x9214, SHORT, 4, nullptr},
    {0xA401, SHORT, 1, nullptr},
    {0xA402, SHORT, 1, nullptr},
    {0xA403, SHORT, 1, nullptr},
    {0xA404, RATIONAL, 1, nullptr},
    {0xA405, SHORT, 1, nullptr},
    {0xA406, SHORT, 1, nullptr},
    {0xA407, SHORT, 1, nullptr},
    {0xA408, SHORT, 1, nullptr},
    {0xA409, SHORT, 1, nullptr},
    {0xA40A, SHORT, 1, nullptr},
    {0xA40B, UNDEFINED, 1, nullptr},
    {0xA40C, SHORT, 1, nullptr},
    {0xA420, ASCII, 33, nullptr},
    kEnd,
};

// Gives the resolution tags a value, 720000/10000 = 72 per inch, where Exif_CompEntries has null.
// The RGB list below repeats the same rows, so a change here does not reach it.
const TIFF_Entry Exif_CompMandatoryEntries[] = {
    {0x011A, RATIONAL, 1, &kResolution72},
    {0x011B, RATIONAL, 1, &kResolution72},
    {0x0128, SHORT, 1, &kTwo16},
    kEnd,
};

const TIFF_Entry Exif_RGBMandatoryEntries[] = {
    {0x011A, RATIONAL, 1, &kResolution72},
    {0x011B, RATIONAL, 1, &kResolution72},
    {0x0128, SHORT, 1, &kTwo16},
    kEnd,
};

// An empty list still needs the end row, which stops a loop at once.
const TIFF_Entry Exif_YCCMandatoryEntries[] = {kEnd};

// 0x9000 carries no value, unlike the two rows after it; Exif_Version has the four-byte form it
// calls for.
const TIFF_Entry Exif_ExifIFDMandatoryEntries[] = {
    {0x9000, UNDEFINED, 4, nullptr},
    {0xA000, UNDEFINED, 4, FlashPixVersion},
    {0xA001, SHORT, 1, &kOne16},
    kEnd,
};

// The 11 for 0x001D fits a date written YYYY:MM:DD, ten characters, plus the zero. Position and
// destination share kNorth and kEast, so changing either constant alters both.
const TIFF_Entry GPS_Entries[] = {
    {0x0000, BYTE, 4, kGPSVersion},
    {0x0001, ASCII | V, 1, kNorth},
    {0x0002, RATIONAL, 3, kLatitude},
    {0x0003, ASCII | V, 1, kEast},
    {0x0004, RATIONAL, 3, kLongitude},
    {0x0005, BYTE, 1, &kAltitudeRef},
    {0x0006, RATIONAL, 1, &kZeroOver1},
    {0x0007, RATIONAL, 3, kTimeStamp},
    {0x0008, ASCII | V, 64, kSatellites},
    {0x0009, ASCII | V, 1, kStatusVoid},
    {0x000A, ASCII | V, 1, kMeasure2D},
    {0x000B, RATIONAL, 1, &kZeroOver10},
    {0x000C, ASCII | V, 1, kKmh},
    {0x000D, RATIONAL, 1, &kZeroOver10},
    {0x000E, ASCII | V, 1, kMagnetic},
    {0x000F, RATIONAL, 1, &kZeroOver100},
    {0x0010, ASCII | V, 1, kMagnetic},
    {0x0011, RATIONAL, 1, &kZeroOver100},
    {0x0012, ASCII | V, 64, kMapDatum},
    {0x0013, ASCII | V, 1, kNorth},
    {0x0014, RATIONAL, 3, kDestLatitude},
    {0x0015, ASCII | V, 1, kEast},
    {0x0016, RATIONAL, 3, kDestLongitude},
    {0x0017, ASCII | V, 1, kMagnetic},
    {0x0018, RATIONAL, 1, &kDestBearing},
    {0x0019, ASCII | V, 1, kKilometres},
    {0x001A, RATIONAL, 1, &kDestDistance},
    {0x001B, UNDEFINED, 64, nullptr},
    {0x001C, UNDEFINED, 64, nullptr},
    {0x001D, ASCII, 11, nullptr},
    {0x001E, SHORT, 1, &kZero16},
    kEnd,
};

// 0x0001 and 0x0002 also occur in GPS_Entries with other meanings: a tag number is unique only
// within its own kind of directory, so the tables cannot be merged.
const TIFF_Entry Exif_InterOperabilityIFDEntries[] = {
    {0x0001, ASCII | V, 1, kInteropIndex},
    {0x0002, UNDEFINED, 4, kInteropVersion},
    {0x1000, ASCII | V, 1, nullptr},
    {0x1001, SL, 1, nullptr},
    {0x1002, SL, 1, nullptr},
    kEnd,
};

// Width and height are LONG here, while the reading tables also take SHORT. Three samples of 8
// bits are preset; the null rows depend on the image. Tags are not in ascending order, as 0x0116
// comes before 0x0115.
const TIFF_Entry TIFF_Writer::theRequiredTags[] = {
    {0x0100, LONG, 1, nullptr},
    {0x0101, LONG, 1, nullptr},
    {0x0102, SHORT, 3, kBits888},
    {0x0103, SHORT, 1, &kOne16},
    {0x0106, SHORT, 1, nullptr},
    {0x0116, LONG, 1, nullptr},
    {0x0115, SHORT, 1, &kThree16},
    {0x011A, RATIONAL, 1, &kResolution72},
    {0x011B, RATIONAL, 1, &kResolution72},
    {0x0128, SHORT, 1, &kTwo16},
    kEnd,
};

// The GPS pointer has no default because its offset depends on where that directory lands in the
// file.
const TIFF_Entry TIFF_Writer::theGPSRequired[] = {
    {0x8825, LONG, 1, nullptr},
    kEnd,
};

// Defaults follow plain TIFF: 0x0115 is 1 sample per pixel here but 3 in the uncompressed Exif
// tables. These rows are unsorted too, with 0x0115 ahead of 0x0103.
const TIFF_Entry TIFF_Reader::theBasicTags[] = {
    {0x0100, SL, 1, nullptr},
    {0x0101, SL, 1, nullptr},
    {0x0115, SHORT, 1, &kOne16},
    {0x0103, SHORT, 1, &kOne16},
    {0x0106, SHORT, 1, nullptr},
    {0x0111, SL, 1, nullptr},
    {0x0116, SL, 1, &kRowsPerStripAll},
    {0x0117, SL, 1, nullptr},
    {0x011A, RATIONAL, 1, nullptr},
    {0x011B, RATIONAL, 1, nullptr},
    {0x011C, SHORT, 1, &kOne16},
    {0x0128, SHORT, 1, &kTwo16},
    kEnd,
};
