// Opens arbitrary bytes as a chunk file, copied and in place for writing, reads every chunk,
// writes the file back and checks the image reopens to the same chunks and the same bytes. In
// the writable open the first chunk is also rewritten shorter.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "Base/Os/ByteOrder.h"
#include "Base/Services/Riff.h"

namespace {

// Every chunk id the bytes name, whole or not.
std::vector<u32> ChunkIds(const uint8_t *data, size_t size) {
    std::vector<u32> ids;
    for (size_t pos = RIFF_HEADER_BYTES; pos + 4 <= size;) {
        ids.push_back(LoadU32Le(data + pos));
        if (pos + 8 > size)
            break;
        pos += 8 + (size_t)LoadU32Le(data + pos + 4);
    }
    return ids;
}

std::map<u32, std::vector<u8>> ReadChunks(HRiff riff, const std::vector<u32> &ids) {
    std::map<u32, std::vector<u8>> chunks;
    for (u32 id : ids) {
        unsigned bytes;
        const u8 *chunk = (const u8 *)RiffChunkRead(riff, id, &bytes);
        if (!chunk) {
            if (bytes)
                abort();
            continue;
        }
        chunks[id].assign(chunk, chunk + bytes);
        RiffChunkRelease(riff, id);
    }
    return chunks;
}

std::vector<u8> WriteBack(HRiff riff) {
    TArray<u8> image;
    RiffWrite(riff, &image);
    return std::vector<u8>(image.begin(), image.end());
}

void Check(unsigned flags, const uint8_t *data, size_t size) {
    std::vector<u8> copy(data, data + size);
    HRiff riff = RiffOpen(flags, (unsigned)size, copy.data());
    // Type 0 opens, though RiffGetType cannot tell it from "not a file".
    bool valid = size >= RIFF_HEADER_BYTES && LoadU32Le(data) == RIFF_SIGNATURE && data[4] < RIFF_TYPES;
    if (!riff != !valid || (valid && RiffGetType((unsigned)size, data) != data[4]))
        abort();
    if (!riff)
        return;
    std::vector<u32> ids = ChunkIds(data, size);
    std::map<u32, std::vector<u8>> chunks = ReadChunks(riff, ids);
    if ((flags & RIFF_CREATE_WRITE) && !chunks.empty()) {
        u32 id = chunks.begin()->first;
        std::vector<u8> &body = chunks.begin()->second;
        body.resize(body.size() / 2);
        TArray<u8> *buffer = RiffChunkWriteBegin(riff, id);
        buffer->AddN(body.data(), (unsigned)body.size());
        RiffChunkWriteEnd(riff, id);
        if (body.empty())
            chunks.erase(id);
    }
    std::vector<u8> image = WriteBack(riff);
    HandleClose(riff);

    HRiff again = RiffOpen(0, (unsigned)image.size(), image.data());
    if (!again || ReadChunks(again, ids) != chunks || WriteBack(again) != image)
        abort();
    HandleClose(again);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!size)
        return 0;
    Check(0, data, size);
    Check(RIFF_CREATE_IN_PLACE | RIFF_CREATE_WRITE, data, size);
    return 0;
}
