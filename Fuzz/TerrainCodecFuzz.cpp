// Terrain heights, shadow masks and shadow records over any bytes. The first byte picks the
// reader: 0 heights of a 32 x 32 terrain, 1 a shadow mask, 2 the shadow records of 1 x 2 chunks.
// Each either refuses the bytes or fills exactly what it was given.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Engine/Map/Terrain/TerrainCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1 || size > 1 << 20)
        return 0;
    const u8 *body = data + 1;
    const u8 *end = data + size;
    switch (data[0] % 3) {
    case 0: {
        Coord2u dims = {32, 32};
        TArray<float> heights;
        const u8 *cursor = body;
        if (TerrainHeightDecode(&dims, &cursor, end, &heights) &&
            (heights.Count() != 1024 || cursor < body || cursor > end))
            abort();
        break;
    }
    case 1: {
        std::vector<u8> image(TERRAIN_SHADOW_IMAGE_BYTES);
        TerrainShadowDecodeImage((u32)(end - body), body, image.data(), TERRAIN_SHADOW_SIZE,
                                 TERRAIN_SHADOW_STRIDE, TERRAIN_SHADOW_SIZE);
        break;
    }
    default: {
        Coord2u chunkDims = {1, 2};
        TerrainShadowRecords records;
        TerrainShadowRecordsInit(&records, &chunkDims);
        const u8 *cursor = body;
        if (!TerrainShadowRead(&records, &cursor, end))
            break;
        std::vector<u8> image(TERRAIN_SHADOW_IMAGE_BYTES);
        for (u32 y = 0; y < 2; ++y) {
            Coord2u chunk = {0, y};
            TerrainShadowDecode(&records, &chunk, image.data());
        }
        TArray<u8> out;
        TerrainShadowWrite(&records, &out);
        if (out.Count() != (size_t)(cursor - body))
            abort();
        break;
    }
    }
    return 0;
}
