/*
 * Fills lookup tables for 8-bit YCbCr to RGB and back, then publishes them through global pointers
 * that are null until then. makeTables() has to run before a table kernel is constructed, because
 * the kernel copies the pointers at that moment. Green takes two steps: a chroma pair selects an
 * offset row, and that row with luma gives the byte. Repeated or concurrent calls fill the tables
 * once.
 */
#include "imagefile/color_tables.h"

#include <cstddef>
#include <mutex>

const u8* TR_RGB_TABLE = nullptr;
const u8* TB_RGB_TABLE = nullptr;
const u16* TRB_RGB_TABLE = nullptr;
const u8* TG_RGB_TABLE = nullptr;
const u8* TRGB_YCC_TABLE = nullptr;
const u16* yFromRed = nullptr;
const u16* yFromGreen = nullptr;
const u16* yFromBlue = nullptr;
const u8* cbFromDifference = nullptr;
const u8* crFromDifference = nullptr;

namespace {

struct TowardsYCC {
    u16 red[256];
    u16 green[256];
    u16 blue[256];
    u8 cb[511];
    u8 cr[511];
};
// TRGB_YCC_TABLE exposes this struct as raw bytes, so the offsets must hold: three u16 tables take
// 1536 bytes, and cb's 511 more put cr at 2047.
static_assert(sizeof(TowardsYCC) == 2558 && offsetof(TowardsYCC, cb) == 1536 &&
              offsetof(TowardsYCC, cr) == 2047);

u8 redOf[256 * 256];
u8 blueOf[256 * 256];
u16 greenOffsetOf[256 * 256];
u8 greenOf[270 * 256];
TowardsYCC towardsYCC;
std::once_flag made;

// Truncated toward zero, then clamped.
u8 truncatedByte(double v) {
    const int t = int(v);
    return u8(t < 0 ? 0 : t > 255 ? 255 : t);
}

void fill() {
    for (int y = 0; y < 256; ++y) {
        for (int c = 0; c < 256; ++c) {
            redOf[y * 256 + c] = truncatedByte((c - 128) * 1.402 + y + 0.5);
            blueOf[y * 256 + c] = truncatedByte((c - 128) * 1.772 + y + 0.5);
        }
    }
    // Row 135 leaves luma unchanged: neutral chroma (128, 128) gives int(135.5) = 135, and y + 135
    // - 135 is y.
    for (int k = 0; k < 270; ++k) {
        for (int y = 0; y < 256; ++y) greenOf[k * 256 + y] = truncatedByte(y + 135 - k);
    }
    // The green offset 0.34414 (Cb - 128) + 0.71414 (Cr - 128), moved by 135 into 0..269; the
    // factors are 0.114 x 1.772 / 0.587 and 0.299 x 1.402 / 0.587.
    for (int cr = 0; cr < 256; ++cr) {
        for (int cb = 0; cb < 256; ++cb) {
            const int k = int((cb - 128) * 0.3441362862010222 + (cr - 128) * 0.7141362862010221 + 135.5);
            greenOffsetOf[cr * 256 + cb] = u16(k >= 270 ? 269 : k <= 0 ? 0 : k);
        }
    }
    // Weights are scaled by 256. At 255 the entries are 19519, 38319 and 7442, whose sum 65280 =
    // 255 x 256 still fits 16 bits.
    for (int i = 0; i < 256; ++i) {
        towardsYCC.red[i] = u16(int(i * 0.299 * 256 + 0.5));
        towardsYCC.green[i] = u16(int(i * 0.587 * 256 + 0.5));
        towardsYCC.blue[i] = u16(int(i * 0.114 * 256 + 0.5));
    }
    // The Cr divisor is the double nearest 2 - 2 x 0.299, one unit in the last place above 1.402.
    for (int d = -255; d <= 255; ++d) {
        towardsYCC.cb[d + 255] = truncatedByte(d / 1.772 + 128.5);
        towardsYCC.cr[d + 255] = truncatedByte(d / 1.4020000000000001 + 128.5);
    }

    TR_RGB_TABLE = redOf;
    TB_RGB_TABLE = blueOf;
    TRB_RGB_TABLE = greenOffsetOf;
    TG_RGB_TABLE = greenOf;
    TRGB_YCC_TABLE = reinterpret_cast<const u8*>(&towardsYCC);
    yFromRed = towardsYCC.red;
    yFromGreen = towardsYCC.green;
    yFromBlue = towardsYCC.blue;
    cbFromDifference = towardsYCC.cb;
    crFromDifference = towardsYCC.cr;
}

}  // namespace

void Exif_MakeTable::makeTables() {
    std::call_once(made, fill);
}
