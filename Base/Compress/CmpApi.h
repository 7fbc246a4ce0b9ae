// Compressed byte blocks in the program's own stream format, stored in the archive and sent by
// the file servers. Method 0 codes a block by itself; method 1 also copies runs from an older
// version of the same data (a delta). No state is shared between calls: any thread may
// compress or expand at any time.
#pragma once

#include "Base/Os/OsTypes.h"

// The largest expanded size a stream may claim. Streams expand without bound (a token can take
// no bits at all), so callers refuse a larger declared size before allocating the output.
constexpr unsigned CMP_MAX_OUTPUT_BYTES = 256u << 20;

// Compresses sourceBytes bytes into outputData, which has room for sourceBytes bytes. When the
// stream would not be at least 4 bytes shorter than the source, the source is copied unchanged
// and *outputBytes = sourceBytes. With old data whose size is within a factor of two of the
// source's, runs shared with it are coded as delta matches (method 1). flags must be 0.
void CmpCompress(void *outputData, unsigned *outputBytes, const void *sourceData,
                 unsigned sourceBytes, const void *oldSourceData, unsigned oldSourceBytes,
                 unsigned flags);

// Expands compressedBytes bytes into exactly outputBytes bytes. Equal sizes mean stored data.
// A method-1 stream needs the old data its writer used. FALSE (logged) for corrupt data, or for
// sizes no writer produces; the output is then undefined. A damaged stream may still expand to
// wrong bytes with TRUE: callers that need certainty check a CRC of the result.
BOOL CmpDecompress(void *outputData, unsigned outputBytes, const void *compressedData,
                   unsigned compressedBytes, const void *oldSourceData, unsigned oldSourceBytes);

// The sizes CmpDecompress accepts.
inline BOOL CmpSizesValid(unsigned outputBytes, unsigned compressedBytes) {
    if (compressedBytes > outputBytes)
        return FALSE;
    return compressedBytes == outputBytes || outputBytes <= CMP_MAX_OUTPUT_BYTES;
}
