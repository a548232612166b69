// The Annex K tables on a JPEG writer: quantisation 0 and Huffman 0 for luma, 1 for chroma.
// Shared by the codec tests and the benchmark.
#pragma once

#include "imagefile/jpeg_jif_writer.h"

inline void useAnnexK(JPEG_JIFWriter& w) {
    using W = JPEG_JIFWriter;
    w.addQuantizeTable(0, W::defaultQuantizeTableForLuma);
    w.addQuantizeTable(1, W::defaultQuantizeTableForChroma);
    w.addHuffmanTable(0x00, W::defaultHuffmanTableForLumaDC);
    w.addHuffmanTable(0x10, W::defaultHuffmanTableForLumaAC);
    w.addHuffmanTable(0x01, W::defaultHuffmanTableForChromaDC);
    w.addHuffmanTable(0x11, W::defaultHuffmanTableForChromaAC);
    w.selectQuantizeTable(0, 1, 1);
    w.selectHuffmanTable(0x00, 0x11, 0x11);
}
