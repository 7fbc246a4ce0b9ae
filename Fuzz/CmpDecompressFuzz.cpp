// Expands arbitrary bytes as a compressed stream of either method, and checks that what the
// input's bytes compress to expands back to them.
//
// Input: byte 0 holds flags (bit 0: give old data; bit 1: also compress and expand the stream
// bytes), bytes 1-2 the output size (little-endian), the rest the stream.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Base/Compress/CmpApi.h"
#include "Base/Os/ByteOrder.h"

namespace {

// Old data for method-1 streams: the bytes (37 i + 11) mod 256, which the seed streams use.
const std::vector<u8> &OldData() {
    static const std::vector<u8> old = [] {
        std::vector<u8> bytes(4096);
        for (unsigned i = 0; i < bytes.size(); ++i)
            bytes[i] = (u8)(37 * i + 11);
        return bytes;
    }();
    return old;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 3)
        return 0;
    const unsigned flags = data[0];
    const unsigned outputBytes = LoadU16Le(data + 1);
    const u8 *stream = data + 3;
    const unsigned streamBytes = (unsigned)size - 3;
    const std::vector<u8> &old = OldData();
    const u8 *oldData = (flags & 1) ? old.data() : nullptr;
    const unsigned oldBytes = (flags & 1) ? (unsigned)old.size() : 0;

    std::vector<u8> output(outputBytes ? outputBytes : 1);
    CmpDecompress(output.data(), outputBytes, stream, streamBytes, oldData, oldBytes);

    if (flags & 2) {
        std::vector<u8> packed(streamBytes ? streamBytes : 1), back(streamBytes ? streamBytes : 1);
        unsigned packedBytes = 0;
        CmpCompress(packed.data(), &packedBytes, stream, streamBytes, oldData, oldBytes, 0);
        if (packedBytes > streamBytes ||
            !CmpDecompress(back.data(), streamBytes, packed.data(), packedBytes, oldData, oldBytes) ||
            (streamBytes && memcmp(back.data(), stream, streamBytes) != 0))
            abort();
    }
    return 0;
}
