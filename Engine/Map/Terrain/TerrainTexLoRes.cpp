// The low-resolution colour images of distant chunks, built block by block.
#include <cstring>

#include "Engine/Map/Terrain/TerrainTex.h"
#include "Engine/Map/Terrain/TerrainTexBlock.h"

enum : u32 { DXT1_BLOCK_BYTES = 8 };

void TerrainTexReduceLevels(u8 *const *levels, u32 count, u32 blocks) {
    ASSERT(blocks);
    for (u32 k = 1; k < count; ++k) {
        const u32 above = blocks;
        blocks = blocks > 1 ? blocks / 2 : 1;
        for (u32 y = 0; y < blocks; ++y)
            for (u32 x = 0; x < blocks; ++x) {
                u8 *out = levels[k] + (y * blocks + x) * DXT1_BLOCK_BYTES;
                if (above == 1) {
                    // Below one block the level repeats the block above.
                    std::memcpy(out, levels[k - 1], DXT1_BLOCK_BYTES);
                    continue;
                }
                TerrainReduceColorBlocks(levels[k - 1] + (2 * y * above + 2 * x) * DXT1_BLOCK_BYTES,
                                         above, out);
            }
    }
}
