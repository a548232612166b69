// Lookup tables of the BT.601 colour conversion. Every pointer is null until makeTables has run;
// the table converters are chosen only after that. Nothing of the system makes them yet, so the
// arithmetic converters do all the work.
#pragma once

#include "imagefile/errors.h"

// Towards RGB.
extern const u8* TR_RGB_TABLE;    // [Y][Cr]: red
extern const u8* TB_RGB_TABLE;    // [Y][Cb]: blue
extern const u16* TRB_RGB_TABLE;  // [Cr][Cb]: green offset 0..269, 135 for none
extern const u8* TG_RGB_TABLE;    // [offset][Y]: green

// Towards YCbCr: 2558 bytes holding the five parts below, one after the other.
extern const u8* TRGB_YCC_TABLE;
extern const u16* yFromRed;  // 8.8 luma parts of red, green and blue
extern const u16* yFromGreen;
extern const u16* yFromBlue;
extern const u8* cbFromDifference;  // [B - Y + 255]
extern const u8* crFromDifference;  // [R - Y + 255]

class Exif_MakeTable {
public:
    Exif_MakeTable() {}
    ~Exif_MakeTable() {}
    // Fills the tables and sets every pointer above; a later call, from any thread, returns at
    // once. Converters made afterwards only read them.
    void makeTables();
};
