// Canonical Huffman codes of a table as stored in the file (16 code-length counts, then the symbols),
// shared by the decoder's and the encoder's tables so that both refuse the same tables.
#pragma once

#include "imagefile/errors.h"

// Calls emit(symbol, code, length) for every code in the table's own order; 1303 when
// the counts ask for more codes of a length than its code space holds.
template <class Emit>
i16 JPEG_forEachCode(const u8* spec, Emit&& emit) {
    u32 code = 0;
    u32 index = 0;
    for (u32 length = 1; length <= 16; ++length) {
        for (u32 n = spec[length - 1]; n > 0; --n) {
            if (code >= (1u << length)) return IF_BadHuffman;
            if (i16 err = emit(u32(spec[16 + index]), code, length)) return err;
            ++code;
            ++index;
        }
        code <<= 1;
    }
    return IF_NoError;
}
