// Stored terrain heights and shadow masks. Both come from map files: every decoder checks its
// input and answers FALSE with a log line, never asserting on the bytes.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"

enum : u32 {
    TERRAIN_SHADOW_SIZE        = 272,  // bits a side: 34 tiles of 8 x 8
    TERRAIN_SHADOW_STRIDE      = 34,
    TERRAIN_SHADOW_IMAGE_BYTES = TERRAIN_SHADOW_SIZE * TERRAIN_SHADOW_STRIDE,
    TERRAIN_SHADOW_BLOCK_BYTES = 128,  // one full-shadow bit per tile of a chunk
};

// Decodes the packed height record of a dims.x x dims.y terrain (multiples of 32) starting at
// *cursor: appends dims.x * dims.y heights, chunk after chunk (row-major chunk order), each chunk
// as 32 rows of 32. On success *cursor moves past the bytes consumed. FALSE when the data end
// before a table, a DC value or a coefficient, or a code table is malformed.
BOOL TerrainHeightDecode(const Coord2u *dims, const u8 **cursor, const u8 *end,
                         TArray<float> *out);

// Run-length codes a 1-bit image (rows of `width` bits, most significant bit first, `stride`
// bytes apart). Bytes beyond capacity are dropped; *outBytes receives those written.
BOOL TerrainShadowEncode(const u8 *image, u32 width, u32 rows, u32 stride, u8 *out, u32 capacity,
                         u32 *outBytes);
// Decodes a coded mask into the image. An empty mask (0 bytes) is an all-clear image. FALSE when a
// row's runs do not add up to exactly `width` or the data end inside the image.
BOOL TerrainShadowDecodeImage(u32 bytes, const u8 *coded, u8 *image, u32 width, u32 stride,
                              u32 rows);

// The coded shadow masks of every chunk with their full-shadow blocks. Records keep offsets into
// m_shadowData, which moves as it grows.
struct TerrainShadowRecords {
    Coord2u chunkDims = {};
    TArray<u32> m_bytes;    // coded bytes of each chunk
    TArray<u32> m_offsets;  // where each chunk's code starts in m_shadowData
    TArray<u8> m_blocks;    // TERRAIN_SHADOW_BLOCK_BYTES per chunk
    TArray<u8> m_shadowData;  // grows 256 bytes at a time
};

// Every chunk shares the code of an all-clear mask, stored once; blocks are cleared.
void TerrainShadowRecordsInit(TerrainShadowRecords *records, const Coord2u *chunkDims);
// Reads the stored records of every chunk (row-major chunk order): u32 byte count, the coded
// bytes, the 128-byte block. On failure the records are left as they were and FALSE is answered.
BOOL TerrainShadowRead(TerrainShadowRecords *records, const u8 **cursor, const u8 *end);
void TerrainShadowWrite(const TerrainShadowRecords *records, TArray<u8> *out);
const u8 *TerrainShadowGetBlock(const TerrainShadowRecords *records, const Coord2u *chunk);
// Decodes one chunk's mask into a 272 x 272 image of stride 34.
BOOL TerrainShadowDecode(const TerrainShadowRecords *records, const Coord2u *chunk, u8 *image);
