// Light maps: per chunk, the sample light interpolated over every tile, darkened by the cast
// shadow mask and encoded as the alpha of a DXT5 texture in the shadow colour.
#include <cstring>

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Map/Terrain/Terrain.h"
#include "Engine/Map/Terrain/TerrainChunk.h"
#include "Engine/Map/Terrain/TerrainRecord.h"
#include "Engine/Map/Terrain/TerrainTask.h"
#include "Engine/Map/Terrain/TerrainTex.h"
#include "Engine/Map/Terrain/TerrainTexBlock.h"

namespace {

// Carries a texture task through its shadow and light phases in small paid steps.
// TerrainTexShadowStep unpacks the chunk's mask into the manager's shared shadow buffer;
// TerrainTexLightStep then shades and darkens the tiles in the shared light buffer and, as its
// last step, encodes that buffer into m_lightMap. The two must run in this order for the same
// chunk, since neither checks whose data the buffers hold. A step the allowance can't cover
// returns FALSE with the task unchanged, so it can be called again.
enum : u32 {
    LEVELS      = 4,
    ENCODE_STEP = 0x10000,
    SHADOW_COST = 300,
    BLOCK_BYTES = 16,
    PHASE_LIGHT = 2,
    PHASE_COLOR = 3,
    PHASE_FINISH = 5,
};

const u32 s_buildCost[LEVELS] = {1000, 1000, 210, 125};
const u32 s_encodeCost[LEVELS] = {1000, 601, 151, 38};
// Build passes per level, each covering CHUNK_SIZE / passes rows. Level 0 does its rows in two
// halves and pays the full build cost for each.
const u32 s_passes[LEVELS] = {2, 1, 1, 1};

// Takes the cost only when all of it fits; a refusal leaves the allowance as it was. The
// comparison is signed, so a negative allowance refuses every cost.
BOOL Pay(long long *allowance, u32 cost) {
    if ((long long)cost > *allowance)
        return FALSE;
    *allowance -= cost;
    return TRUE;
}

// A bit of the mask at level-0 texel (x, y) of the chunk; the border tiles reach -8 and 263.
u32 MaskBit(const u8 *mask, int x, int y) {
    // The mask starts eight texels before the chunk on both axes, and the leftmost texel of a byte
    // is its top bit: x = -8 is bit 7 of byte 0, x = 0 is bit 7 of byte 1.
    const u32 bx = (u32)(x + 8), by = (u32)(y + 8);
    return (mask[by * TERRAIN_SHADOW_STRIDE + bx / 8] >> (7 - bx % 8)) & 1;
}

u32 MaskCount(const u8 *mask, int x0, int y0, int side) {
    u32 n = 0;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            n += MaskBit(mask, x0 + x, y0 + y);
    return n;
}

u32 LightAt(const ClientTerrain *terrain, u32 x, u32 y) {
    return *(const u8 *)BlockGridCell(&terrain->mapMgr.m_intensity, x, y);
}

// One bit a tile, row by row, top bit first: tile (9, 0) is bit 6 of byte 1.
BOOL FullyShadowed(const u8 *block, u32 tx, u32 ty) {
    const u32 i = ty * CHUNK_SIZE + tx;
    return (block[i / 8] >> (7 - i % 8)) & 1;
}

}  // namespace

// Treats the tile as two flat triangles that meet on the diagonal from b (right) to c (below). The
// far edges are not written: they belong to the next tiles, which start from the same corner
// samples, so the light runs on without a step.
void TerrainTexShadeTile(u32 level, u32 ua, u32 ub, u32 uc, u32 ud, u8 *out, u32 pitch) {
    const int a = (int)ua, b = (int)ub, c = (int)uc, d = (int)ud;
    switch (level) {
    case 0:
        // Texels up to x + y = 8 are measured from a, the rest back from d; on the diagonal both
        // forms give the same mix of b and c. Adding 4 rounds to nearest. With a = c = 0 and b = d
        // = 80, texel (4, 0) gives (320 + 4) >> 3 = 40 and texel (7, 7) gives (640 - 80 + 4) >> 3
        // = 70.
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                out[y * pitch + x] =
                    (u8)(x + y <= 8 ? (8 * a + x * (b - a) + y * (c - a) + 4) >> 3
                                    : (8 * d - (8 - x) * (d - c) - (8 - y) * (d - b) + 4) >> 3);
        break;
    case 1:
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                out[y * pitch + x] =
                    (u8)(x + y <= 4 ? (4 * a + 2 + x * (b - a) + y * (c - a)) >> 2
                                    : (4 * d + 2 - (4 - x) * (d - c) - (4 - y) * (d - b)) >> 2);
        break;
    case 2:
        out[0] = (u8)a;
        out[1] = (u8)((a + b + 1) >> 1);
        out[pitch] = (u8)((c + a + 1) >> 1);
        // The middle of the tile lies on the b-c diagonal, so d has no part in it.
        out[pitch + 1] = (u8)((c + b + 1) >> 1);
        break;
    case 3:
        out[0] = (u8)a;
        break;
    default:
        FATAL("context.level < arrsize(s_tileShader)");
    }
}

// Scales the light TerrainTexShadeTile has just written, so it must follow that call, once per
// tile. The mask stays at level-0 resolution, so one texel covers s by s mask bits.
void TerrainTexDarkenTile(u32 level, const u8 *mask, u32 tx, u32 ty, u8 *out, u32 pitch) {
    ASSERT(level < LEVELS);
    const int t = 8 >> level, s = 1 << level;
    // Levels 0 and 1 weigh the texel's cell and its eight neighbours 1-2-1 by 1-2-1.
    const u32 shift = level == 0 || level == 2 ? 4 : 6, w = 1u << shift;
    static const u32 weight[3] = {1, 2, 1};
    for (int y = 0; y < t; ++y)
        for (int x = 0; x < t; ++x) {
            const int X = 8 * (int)tx + s * x, Y = 8 * (int)ty + s * y;
            u32 k = 0;
            if (level < 2) {
                // The weighing reaches at most 2 mask texels beyond the chunk's edge, well within
                // the mask's border of 8.
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        k += weight[dx + 1] * weight[dy + 1] * MaskCount(mask, X + dx * s, Y + dy * s, s);
            } else {
                k = MaskCount(mask, X, Y, s);
            }
            u8 &v = out[y * pitch + x];
            // w is the count that full cover gives: 16 * 1 at level 0, 16 * 4 at level 1, 16 and
            // 64 plain bits at levels 2 and 3. So k can't exceed w, and full cover gives 0. At
            // level 1, k = 16 leaves 48/64 of the light: 200 becomes 150.
            v = (u8)(((w - k) * v) >> shift);
        }
}

// Builds the whole level chain inside the light buffer, so the shading in it is used up
// afterwards. The returned image is allocated here and passes to the caller.
void *TerrainTexEncodeLightMap(u8 *light, u32 level, u32 shadowColor) {
    ASSERT(level < LEVELS);
    const u32 side = 256 >> level, pitch = side;
    const Coord2u dims = {side, side};
    const u32 levels = GrImageCalcLevelCount(&dims);
    void **map = (void **)GrImageAlloc(GR_FORMAT_DXT5, &dims, levels, nullptr);
    for (u32 k = 0; k < levels; ++k) {
        const u32 texels = side >> k, blocks = texels >= 4 ? texels / 4 : 1;
        for (u32 by = 0; by < blocks; ++by)
            for (u32 bx = 0; bx < blocks; ++bx) {
                // A copy: the averages go back over the bytes of the first block, and levels
                // smaller than a block repeat their edge texels.
                u8 src[16], average[8];
                for (u32 j = 0; j < 4; ++j)
                    for (u32 i = 0; i < 4; ++i) {
                        const u32 y = 4 * by + j < texels ? 4 * by + j : texels - 1;
                        const u32 x = 4 * bx + i < texels ? 4 * bx + i : texels - 1;
                        src[4 * j + i] = light[y * pitch + x];
                    }
                TerrainEncodeAlphaBlock(src, 4, shadowColor, (u8 *)map[k] + (by * blocks + bx) * BLOCK_BYTES,
                                        average);
                // The averages become the next level's source, at half the coordinates and in the
                // same pitch. Block (5, 1) writes columns 10-11 of rows 2-3, which lie in a block
                // already encoded, so no unread texel is lost.
                for (u32 j = 0; j < 2; ++j)
                    for (u32 i = 0; i < 2; ++i)
                        light[(2 * by + j) * pitch + 2 * bx + i] = average[4 * j + i];
            }
    }
    return map;
}

BOOL TerrainTexShadowStep(ClientTerrain *terrain, TerrainTask *task, long long *allowance) {
    TerrainChunk *chunk = TerrainChunkGet(&terrain->chunkMgr, &task->coord);
    ASSERT(chunk);
    if (!Pay(allowance, SHADOW_COST))
        return FALSE;
    TerrainTexMgr *tex = &terrain->texMgr;
    if (!TerrainShadowDecode(&terrain->mapMgr.m_shadows, &task->coord, tex->m_shadowBuffer)) {
        // With an empty mask TerrainTexDarkenTile leaves the light as it is, so the task goes on
        // instead of using whatever the buffer held.
        memset(tex->m_shadowBuffer, 0, sizeof(tex->m_shadowBuffer));
        LogMsg(LOG_TYPE_ERROR, "Shadow decompression failure");
    }
    task->phase = PHASE_LIGHT;
    task->subStep = 0;
    return TRUE;
}

// subStep counts the build passes and then jumps to ENCODE_STEP: level 0 goes 0, 1, 0x10000, the
// other levels 0, 0x10000. Each call does one of these, so builtTexLevel must stay the same until
// the encode is done.
BOOL TerrainTexLightStep(ClientTerrain *terrain, TerrainTask *task, long long *allowance) {
    TerrainChunk *chunk = TerrainChunkGet(&terrain->chunkMgr, &task->coord);
    ASSERT(chunk);
    ASSERT(chunk->builtTexLevel >= 0);
    const u32 level = (u32)chunk->builtTexLevel;
    ASSERT(level < LEVELS);
    TerrainTexMgr *tex = &terrain->texMgr;
    u8 *light = tex->m_lightBuffer.Ptr();
    const u32 t = 8 >> level, pitch = 256 >> level;
    if (task->subStep < ENCODE_STEP) {
        if (!Pay(allowance, s_buildCost[level]))
            return FALSE;
        const u32 rows = CHUNK_SIZE / s_passes[level], r0 = task->subStep * rows;
        const u8 *full = TerrainShadowGetBlock(&terrain->mapMgr.m_shadows, &task->coord);
        const u32 sx = CHUNK_SIZE * task->coord.x, sy = CHUNK_SIZE * task->coord.y;
        for (u32 ty = r0; ty < r0 + rows; ++ty)
            for (u32 tx = 0; tx < CHUNK_SIZE; ++tx) {
                u8 *out = light + ty * t * pitch + tx * t;
                if (FullyShadowed(full, tx, ty)) {
                    // The buffer still holds earlier light, so a tile that skips shading has to be
                    // cleared.
                    for (u32 y = 0; y < t; ++y)
                        memset(out + y * pitch, 0, t);
                    continue;
                }
                // The last tile row and column read samples one past the chunk, the same ones the
                // neighbouring chunk starts with.
                TerrainTexShadeTile(level, LightAt(terrain, sx + tx, sy + ty),
                                    LightAt(terrain, sx + tx + 1, sy + ty),
                                    LightAt(terrain, sx + tx, sy + ty + 1),
                                    LightAt(terrain, sx + tx + 1, sy + ty + 1), out, pitch);
                TerrainTexDarkenTile(level, tex->m_shadowBuffer, tx, ty, out, pitch);
            }
        task->subStep = task->subStep + 1 < s_passes[level] ? task->subStep + 1 : (u32)ENCODE_STEP;
        return TRUE;
    }
    if (task->subStep != ENCODE_STEP)
        FATAL("No valid case for switch variable 'task->step'");
    if (!Pay(allowance, s_encodeCost[level]))
        return FALSE;
    // m_lightMap is a single slot: the previous map must have been taken or freed before this
    // step.
    ASSERT(!tex->m_lightMap);
    tex->m_lightMap = TerrainTexEncodeLightMap(light, level, tex->m_shadowColor);
    // High-detail chunks draw their colours from the tile atlas, so they skip the colour phase.
    task->phase = chunk->FlagTest(CHUNK_FLAG_HIGH_DETAIL) ? PHASE_FINISH : PHASE_COLOR;
    task->subStep = 0;
    return TRUE;
}

// The caller gets its own duplicate handle to close, or null when the chunk is absent or has no
// pending texture. outLevel is set even then, and is 0 for a missing chunk or a negative level.
HGrTexture TerrainGetLightTexture(ClientTerrain *terrainPtr, const Coord2u *sampleCoord,
                                  unsigned *outLevel) {
    ASSERT(terrainPtr);
    ASSERT(terrainPtr->type == TERRAIN_TYPE_CLIENT);
    const Coord2u coord = *sampleCoord;
    ASSERT(coord.x < terrainPtr->dims.x && coord.y < terrainPtr->dims.y);
    const Coord2u chunkCoord = {coord.x >> CHUNK_SIZE_LOG2, coord.y >> CHUNK_SIZE_LOG2};
    TerrainChunk *chunk = TerrainChunkGet(&terrainPtr->chunkMgr, &chunkCoord);
    if (outLevel)
        *outLevel = chunk && chunk->texLevel > 0 ? (unsigned)chunk->texLevel : 0;
    if (!chunk || !chunk->pendingLightTexture)
        return nullptr;
    return HandleDuplicate(chunk->pendingLightTexture);
}

void TerrainSetShadowColor(ClientTerrain *terrain, const u8 rgb[3]) {
    u32 c[3] = {rgb[0], rgb[1], rgb[2]};
    const u32 top = c[0] > c[1] ? (c[0] > c[2] ? c[0] : c[2]) : (c[1] > c[2] ? c[1] : c[2]);
    const float m = (float)top / 255.0f;
    // Caps the brightest channel at 0.15 of 255 and shrinks the others by the same factor, which
    // keeps the hue. (255, 128, 0) becomes (38, 19, 0), which packs to 5, 5, 0 or 0x28A0. The test
    // also keeps black out of the division by m.
    if (m > 0.15f)
        for (u32 &v : c)
            v = MathRoundToUnsigned((float)v * 0.15f / m);
    const u16 packed = (u16)(((c[0] * 31 + 128) / 255) << 11 | ((c[1] * 63 + 128) / 255) << 5 |
                             ((c[2] * 31 + 128) / 255));
    TerrainSetShadowColorPacked(terrain, packed);
}
