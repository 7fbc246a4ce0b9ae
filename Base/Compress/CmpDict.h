// The dictionary coder of the compressed stream: window matches up to 32,768 bytes back and, for
// method 1, delta matches against an older version of the data, chosen with one-step lazy
// evaluation and written in blocks of up to 65,536 tokens with fresh Huffman tables.
#pragma once

#include "Base/Compress/CmpIo.h"

enum : unsigned {
    CMP_METHOD_WINDOW = 0,  // matches within the data itself
    CMP_METHOD_DELTA  = 1,  // also copies from an older version of the data
};

// Encoders: write everything after the 4-bit method field. The last partial word is left in
// the writer.
void CmpDictEncode(CCmpBitWriter *writer, const u8 *source, unsigned sourceBytes);
void CmpDictEncodeDelta(CCmpBitWriter *writer, const u8 *source, unsigned sourceBytes,
                        const u8 *oldSource, unsigned oldSourceBytes);

// Decoder of both methods: reads everything after the method field and fills the output.
// FALSE for corrupt data: a match past the output's end or before its start, a delta range
// outside the old data, a symbol outside its alphabet or a code no table covers.
BOOL CmpDictDecode(CCmpBitReader *reader, unsigned method, u8 *output, unsigned outputBytes,
                   const u8 *oldSource, unsigned oldSourceBytes);
