// Decodes arbitrary bytes as a manifest id list. A refused buffer leaves no ids; an accepted one
// starts with the id after the count, holds at most one id per code byte, and each step matches
// the code that made it. Seeds are buffers written by Tools/ManifestCodec.py.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Base/Os/ByteOrder.h"
#include "Client/Mission/MissionManifest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<u32> ids = {1, 2};
    const BOOL ok = ManifestDecode(data, size, &ids);
    if (!ok) {
        if (!ids.empty() || size == 0)
            abort();
        return 0;
    }
    if (size < 2 || (data[0] == 0 && data[1] == 0)) {
        if (!ids.empty())
            abort();
        return 0;
    }
    if (ids.empty() || ids[0] != LoadU32Le(data + 2) || ids.size() > size - 5)
        abort();
    size_t pos = 6;
    for (size_t i = 1; i < ids.size(); ++i) {
        const u8 code = data[pos++];
        u32 step = code + 1u;
        if (code == 254) {
            step = LoadU16Le(data + pos) + 255u;
            pos += 2;
        } else if (code == 255) {
            step = LoadU32Le(data + pos);
            pos += 4;
        }
        if (ids[i] != ids[i - 1] + step)
            abort();
    }
    if (pos != size)
        abort();
    return 0;
}
