// The terrain texture file: a raw 256 x 256 DXT3 image as delivered, converted once into the tile
// texture, a chunk file with the 16 low-resolution cells and the tile colour, and a trailer.
#include <cstring>

#include "Base/Os/ByteOrder.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "Engine/Map/Terrain/Terrain.h"
#include "Engine/Map/Terrain/TerrainTex.h"

namespace {

enum : u32 {
    BLOCK_BYTES = 16,  // DXT3
    CHUNK_LTILE = 1,
    CHUNK_COLOR = 2,
    LTILE_LEVELS = 4,
    CELLS = 4,  // a side of the low-resolution texture
    QUAD_LEVEL = 2,  // the tile level whose quadrants make the cells (64 x 64)
};

const u8 s_solidBlock[BLOCK_BYTES] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                      0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

// Blocks along one side of a level. A level smaller than 4 texels still takes a whole block: side
// 256 at level 7 is 2 texels, which gives 1.
u32 LevelBlocks(u32 side, u32 level) {
    const u32 texels = side >> level;
    return texels >= 4 ? texels / 4 : 1;
}

// bits is an array of level pointers, as it is for the other images here, and must have been
// allocated for at least this side and number of levels.
void FillBlocks(void *bits, u32 side, u32 levels, const u8 block[BLOCK_BYTES]) {
    for (u32 k = 0; k < levels; ++k) {
        const u32 n = LevelBlocks(side, k);
        u8 *out = (u8 *)((void **)bits)[k];
        for (u32 i = 0; i < n * n; ++i)
            memcpy(out + i * BLOCK_BYTES, block, BLOCK_BYTES);
    }
}

// The cell layout of the low-resolution texture: each level's 16 cells one after another, rows
// of cells, each cell's blocks row by row.
void ToCellLayout(void *const *raster, void **cells) {
    for (u32 k = 0; k < LTILE_LEVELS; ++k) {
        // The raster is 32, 16, 8 and 4 blocks wide at levels 0 to 3, so a cell is 8, 4, 2 and 1
        // blocks wide. Level 3 is the last at which a cell still fills a whole block.
        const u32 row = LevelBlocks(TERRAIN_LTILE_TEXELS, k), side = row / CELLS;
        const u8 *src = (const u8 *)raster[k];
        u8 *dst = (u8 *)cells[k];
        for (u32 cell = 0; cell < CELLS * CELLS; ++cell)
            for (u32 j = 0; j < side; ++j)
                for (u32 i = 0; i < side; ++i) {
                    // At level 2 (row 8, side 2), cell 5 with i = 1, j = 0 has x = 3, y = 2:
                    // raster block 19 moves to block 21, the second of the cell's four consecutive
                    // blocks.
                    const u32 x = (cell % CELLS) * side + i, y = (cell / CELLS) * side + j;
                    memcpy(dst + ((cell * side + j) * side + i) * BLOCK_BYTES,
                           src + (y * row + x) * BLOCK_BYTES, BLOCK_BYTES);
                }
    }
}

// A DXT3 block turned by 180 degrees: the 16 alpha nibbles and the 16 colour indices reversed.
void RotateBlock(const u8 *src, u8 *dst) {
    // Reversing the bytes and swapping the nibbles in each sends texel 0 to 15, texel 1 to 14 and
    // so on. src and dst must be different blocks, since dst is written from the front while src
    // is read from the back.
    for (u32 i = 0; i < 8; ++i) {
        const u8 a = src[7 - i];
        dst[i] = (u8)(a << 4 | a >> 4);
    }
    // The two endpoints are copied as they are: turning moves texels but leaves the palette alone.
    memcpy(dst + 8, src + 8, 4);
    for (u32 i = 0; i < 4; ++i) {
        const u8 x = src[15 - i];
        // One byte holds a row of four 2-bit indices. Taking the rows backwards and reversing the
        // fields completes the turn: 0xE4 (indices 0, 1, 2, 3) becomes 0x1B (3, 2, 1, 0).
        dst[12 + i] = (u8)((x & 3) << 6 | (x & 0xC) << 2 | (x & 0x30) >> 2 | (x & 0xC0) >> 6);
    }
}

// Every quadrant of a level of rowBlocks x rowBlocks blocks turned in place.
void RotateQuadrantsLevel(const u8 *src, u8 *dst, u32 rowBlocks) {
    // rowBlocks must be even and at least 2, or q would be 0 and the divisions below would fail.
    // Quadrants keep their places, but src and dst must be separate buffers, because a block is
    // written to its mirrored position before the source there has been read.
    const u32 q = rowBlocks / 2;
    for (u32 r = 0; r < rowBlocks; ++r)
        for (u32 c = 0; c < rowBlocks; ++c) {
            // Mirrors the row and column within their own quadrant. With q = 8, row 9 goes to 8 +
            // 7 - 1 = 14; with q = 1 every block stays put and only its texels turn.
            const u32 r2 = q * (r / q) + q - 1 - r % q, c2 = q * (c / q) + q - 1 - c % q;
            RotateBlock(src + (r * rowBlocks + c) * BLOCK_BYTES, dst + (r2 * rowBlocks + c2) * BLOCK_BYTES);
        }
}

// Cells (column, row): the quadrant drawn first and the one blended over it. Quadrant codes:
// x + 2 y, plus ROT for the turned copy; NONE: no second.
enum : u8 { ROT = 4, NONE = 0xFF };
const u8 s_cells[CELLS * CELLS][2] = {
    {0 | ROT, 0},    {3 | ROT, NONE}, {1, NONE},       {0 | ROT, NONE},
    {1 | ROT, NONE}, {2, NONE},       {1 | ROT, 1},    {2, 1},
    {3, NONE},       {3 | ROT, 3},    {2 | ROT, NONE}, {0 | ROT, 3},
    {0, NONE},       {0, 3 | ROT},    {0, 1},          {2 | ROT, 2},
};

// Positions are in level 0 texels, and the blit covers all four levels. Cell 6 lands at (64, 32).
// Quad 2 | ROT takes the rectangle from (0, 32) to (32, 64) of the turned copy; the same rectangle
// serves both copies because turned quadrants keep their places.
void BltQuadrant(void **dest, u32 cell, void **plain, void **rotated, u8 quad, u32 flags) {
    const Coord2u destPos = {32 * (cell % CELLS), 32 * (cell / CELLS)};
    const Coord2u destDims = {TERRAIN_LTILE_TEXELS, TERRAIN_LTILE_TEXELS};
    const Coord2u sourceDims = {64, 64};
    const u32 x = quad & 1, y = (quad >> 1) & 1;
    const Rect2u rect = {32 * x, 32 * y, 32 * x + 32, 32 * y + 32};
    GrImageBlt(dest, nullptr, GR_FORMAT_DXT3, &destPos, &destDims, (quad & ROT) ? rotated : plain,
               nullptr, GR_FORMAT_DXT3, &rect, &sourceDims, LTILE_LEVELS, flags);
}

}  // namespace

TerrainTileTex::~TerrainTileTex() {
    GrImageFree(m_loRes);
    GrImageFree(m_hiRes);
}

void TerrainRotateQuadrants(const u8 *src, u8 *dst) {
    // 64 texels make 16 blocks a side.
    RotateQuadrantsLevel(src, dst, 16);
}

u16 TerrainTileColor(const u8 block[8]) {
    const u32 c0 = LoadU16Le(block), c1 = LoadU16Le(block + 2);
    // Texel (0, 0) has the lowest two index bits. The four-colour palette is used whatever the
    // order of the endpoints.
    const u32 index = block[4] & 3;
    u32 packed[3];
    static const u32 shift[3] = {11, 5, 0}, bits[3] = {5, 6, 5};
    for (u32 ch = 0; ch < 3; ++ch) {
        const u32 mask = (1u << bits[ch]) - 1;
        const u32 v0 = (c0 >> shift[ch]) & mask, v1 = (c1 >> shift[ch]) & mask;
        // Copying the top bits into the low ones spreads a channel over the full 8-bit range: 31
        // becomes 248 | 7 = 255.
        const u32 e0 = bits[ch] == 5 ? (v0 << 3 | v0 >> 2) : (v0 << 2 | v0 >> 4);
        const u32 e1 = bits[ch] == 5 ? (v1 << 3 | v1 >> 2) : (v1 << 2 | v1 >> 4);
        // Adding 1 before dividing rounds to nearest: endpoints 255 and 0 give 170 and 85.
        const u32 palette[4] = {e0, e1, (2 * e0 + e1 + 1) / 3, (e0 + 2 * e1 + 1) / 3};
        const u32 v = palette[index];
        // Rounds back to 5 or 6 bits. The subtraction keeps the top value in range: 255 gives (255
        // - 7 + 4) / 8 = 31, whereas plain (255 + 4) / 8 would be 32 and spill into the next
        // channel.
        packed[ch] = bits[ch] == 5 ? (v - v / 32 + 4) / 8 : (v - v / 64 + 2) / 4;
    }
    return (u16)(packed[0] << 11 | packed[1] << 5 | packed[2]);
}

// hiRes must hold levels 0 to 5 at least: the 64 x 64 quadrant source starts at level 2, and four
// levels are taken from there.
void TerrainEncodeLoTileTexture(HRiff riff, void *hiRes) {
    void **hi = (void **)hiRes;
    const Coord2u quadDims = {64, 64};
    // Every level of the turned copy is turned from the same level of the tile, not rebuilt.
    void **rotated = (void **)GrImageAlloc(GR_FORMAT_DXT3, &quadDims, LTILE_LEVELS, nullptr);
    for (u32 k = 0; k < LTILE_LEVELS; ++k)
        RotateQuadrantsLevel((const u8 *)hi[QUAD_LEVEL + k], (u8 *)rotated[k], 16 >> k);
    const Coord2u dims = {TERRAIN_LTILE_TEXELS, TERRAIN_LTILE_TEXELS};
    void **raster = (void **)GrImageAlloc(GR_FORMAT_DXT3, &dims, LTILE_LEVELS, nullptr);
    for (u32 cell = 0; cell < CELLS * CELLS; ++cell) {
        // The first quadrant is drawn without blending and fills the cell, so the second has
        // defined texels beneath it. Swapping the two would overwrite the blended one.
        BltQuadrant(raster, cell, hi + QUAD_LEVEL, rotated, s_cells[cell][0], 0);
        if (s_cells[cell][1] != NONE)
            BltQuadrant(raster, cell, hi + QUAD_LEVEL, rotated, s_cells[cell][1], GR_BLT_ALPHA_BLEND);
    }
    void **cells = (void **)GrImageAlloc(GR_FORMAT_DXT3, &dims, LTILE_LEVELS, nullptr);
    // The blits need an ordinary raster, while the stored image keeps each cell's blocks together.
    // The chunk is therefore labelled as a 128 x 128 image, although its blocks are not in raster
    // order.
    ToCellLayout(raster, cells);
    TArray<u8> *out = RiffChunkWriteBegin(riff, CHUNK_LTILE);
    GrImageEncode(out, u"dds", cells, nullptr, GR_FORMAT_DXT3, &dims, LTILE_LEVELS);
    RiffChunkWriteEnd(riff, CHUNK_LTILE);
    GrImageFree(cells);
    GrImageFree(raster);
    GrImageFree(rotated);
}

void TerrainEncodeTileColor(HRiff riff, void *hiRes) {
    // The last level is 256 >> 8 = 1 texel, so its first texel stands for the whole tile. The
    // colour half of the block follows 8 alpha bytes.
    const u8 *last = (const u8 *)((void **)hiRes)[TERRAIN_HTILE_LEVELS - 1];
    u8 bytes[2];
    StoreU16Le(bytes, TerrainTileColor(last + 8));
    TArray<u8> *out = RiffChunkWriteBegin(riff, CHUNK_COLOR);
    out->AddN(bytes, 2);
    RiffChunkWriteEnd(riff, CHUNK_COLOR);
}

// Builds the converted file as texture part, RIFF part, then a 12-byte trailer of texture size,
// zero and tag. On failure out is left empty.
BOOL TerrainTextureBloat(u32 bytes, const void *data, TArray<u8> *out) {
    out->SetCount(0);
    void *bits = nullptr;
    u32 format = GR_FORMATS, levels = 0;
    Coord2u dims = {};
    if (!GrImageLoadFromMemory(bytes, data, &bits, nullptr, &format, &dims, &levels))
        return FALSE;
    if (format != GR_FORMAT_DXT3 || dims.x != TERRAIN_HTILE_TEXELS || dims.y != TERRAIN_HTILE_TEXELS) {
        GrImageFree(bits);
        return FALSE;
    }
    bits = ImgMemSetLevelCount((void **)bits, format, &dims, TERRAIN_HTILE_LEVELS);
    // The full chain has to exist before encoding: the cells are cut from levels 2 to 5 and the
    // colour comes from level 8.
    GrImageBuildMips(bits, nullptr, format, dims, 1, TERRAIN_HTILE_LEVELS, 0.5f);
    BOOL ok = GrImageEncode(out, u"mttx", bits, nullptr, format, &dims, TERRAIN_HTILE_LEVELS);
    if (ok) {
        // Taken before the RIFF part is added, since the reader uses this size as the offset at
        // which that part begins.
        const u32 textureBytes = out->Count();
        HRiff riff = RiffCreate(TERRAIN_TEXTURE_RIFF_TYPE);
        TerrainEncodeLoTileTexture(riff, bits);
        TerrainEncodeTileColor(riff, bits);
        RiffWrite(riff, out);
        HandleClose(riff);
        u8 trailer[TERRAIN_TEXTURE_TRAILER];
        StoreU32Le(trailer, textureBytes);
        StoreU32Le(trailer + 4, 0);
        StoreU32Le(trailer + 8, TERRAIN_TEXTURE_TAG);
        out->AddN(trailer, TERRAIN_TEXTURE_TRAILER);
    } else {
        out->SetCount(0);
    }
    GrImageFree(bits);
    return ok;
}

BOOL TerrainTextureIsConverted(u32 bytes, const void *data) {
    // The test reads the last 8 bytes, so a shorter file counts as raw.
    if (bytes < 8)
        return FALSE;
    const u8 *end = (const u8 *)data + bytes;
    return LoadU32Le(end - 4) == TERRAIN_TEXTURE_TAG && LoadU32Le(end - 8) == 0;
}

BOOL TerrainTextureReadConverted(u32 bytes, const void *data, void **loRes, void **hiRes,
                                 u16 *colour) {
    *loRes = *hiRes = nullptr;
    // The tag test guarantees only 8 bytes, while the trailer takes 12; without the second check
    // the subtractions below could wrap.
    if (!TerrainTextureIsConverted(bytes, data) || bytes < TERRAIN_TEXTURE_TRAILER)
        return FALSE;
    const u8 *p = (const u8 *)data;
    const u32 r = LoadU32Le(p + bytes - TERRAIN_TEXTURE_TRAILER);
    // Bounding the texture size here keeps riffBytes from wrapping. A file of 1000 bytes with r =
    // 700 leaves 288 for the RIFF part.
    if (r > bytes - TERRAIN_TEXTURE_TRAILER)
        return FALSE;
    const u32 riffBytes = bytes - TERRAIN_TEXTURE_TRAILER - r;
    if (RiffGetType(riffBytes, p + r) != TERRAIN_TEXTURE_RIFF_TYPE)
        return FALSE;
    HRiff riff = RiffOpen(RIFF_CREATE_IN_PLACE, riffBytes, p + r);
    if (!riff)
        return FALSE;
    BOOL ok = FALSE;
    void *lo = nullptr, *hi = nullptr;
    unsigned loBytes = 0, colourBytes = 0;
    const void *loData = RiffChunkRead(riff, CHUNK_LTILE, &loBytes);
    const void *colourData = RiffChunkRead(riff, CHUNK_COLOR, &colourBytes);
    u32 format = GR_FORMATS, levels = 0;
    Coord2u dims = {};
    // The small image and the colour size are checked first, so the large image is decoded only
    // when they fit. Extra low-resolution levels are accepted, but the large image must have
    // exactly 9.
    if (loData && colourBytes == 2 &&
        GrImageLoadFromMemory(loBytes, loData, &lo, nullptr, &format, &dims, &levels) &&
        format == GR_FORMAT_DXT3 && dims.x == TERRAIN_LTILE_TEXELS &&
        dims.y == TERRAIN_LTILE_TEXELS && levels >= LTILE_LEVELS) {
        *colour = LoadU16Le(colourData);
        ok = GrImageLoadFromMemory(r, p, &hi, nullptr, &format, &dims, &levels) &&
             format == GR_FORMAT_DXT3 && dims.x == TERRAIN_HTILE_TEXELS &&
             dims.y == TERRAIN_HTILE_TEXELS && levels == TERRAIN_HTILE_LEVELS;
    }
    // Success and failure both pass through here, so chunks that were read are released before the
    // handle closes.
    if (loData)
        RiffChunkRelease(riff, CHUNK_LTILE);
    if (colourData)
        RiffChunkRelease(riff, CHUNK_COLOR);
    HandleClose(riff);
    if (!ok) {
        // The small image may have loaded when the large one was refused. Both are freed, and the
        // caller's pointers keep the null set at entry.
        GrImageFree(lo);
        GrImageFree(hi);
        return FALSE;
    }
    *loRes = lo;
    *hiRes = hi;
    return TRUE;
}

// Frees what the record holds first, so both pointers must be null or owned by it. The substitute
// has the same sizes and level counts as a loaded texture, so users of the record need no special
// case.
void TerrainTextureMakeSolid(TerrainTileTex *tile) {
    GrImageFree(tile->m_loRes);
    GrImageFree(tile->m_hiRes);
    const Coord2u lo = {TERRAIN_LTILE_TEXELS, TERRAIN_LTILE_TEXELS};
    const Coord2u hi = {TERRAIN_HTILE_TEXELS, TERRAIN_HTILE_TEXELS};
    tile->m_loRes = GrImageAlloc(GR_FORMAT_DXT3, &lo, LTILE_LEVELS, nullptr);
    FillBlocks(tile->m_loRes, TERRAIN_LTILE_TEXELS, LTILE_LEVELS, s_solidBlock);
    tile->m_hiRes = GrImageAlloc(GR_FORMAT_DXT3, &hi, TERRAIN_HTILE_LEVELS, nullptr);
    FillBlocks(tile->m_hiRes, TERRAIN_HTILE_TEXELS, TERRAIN_HTILE_LEVELS, s_solidBlock);
    tile->m_color = 0xFFFF;
}

BOOL TerrainTextureLoad(TerrainTileTex *tile, HFile file, BOOL writeBack) {
    GrImageFree(tile->m_loRes);
    GrImageFree(tile->m_hiRes);
    // The pointers are cleared because MakeSolid frees them again on the failure paths.
    tile->m_loRes = tile->m_hiRes = nullptr;
    if (!file) {
        TerrainTextureMakeSolid(tile);
        return FALSE;
    }
    unsigned bytes = 0;
    const void *data = FileRead(file, &bytes);
    BOOL ok = FALSE;
    if (!data) {
        ok = FALSE;
    } else if (TerrainTextureIsConverted(bytes, data)) {
        // A file that carries the tag but cannot be read goes straight to the solid substitute; it
        // is not converted again.
        ok = TerrainTextureReadConverted(bytes, data, &tile->m_loRes, &tile->m_hiRes, &tile->m_color);
    } else {
        char16_t name[OS_MAX_PATH];
        FileDisplayNameInit(name, OS_MAX_PATH, tile->m_name.c_str());
        LogMsg(LOG_TYPE_PERF, "Bloating terrain texture: '%S'", name);
        TArray<u8> converted;
        ok = TerrainTextureBloat(bytes, data, &converted);
        if (ok && writeBack) {
            // The file's data is given back before its content is replaced. Clearing the pointer
            // prevents a second release below.
            FileReleaseData(file, data);
            data = nullptr;
            FileWrite(file, converted.Ptr(), converted.Count());
        }
        // The fresh bytes go through the same reader as a stored file, so the record is filled the
        // same way with or without writeBack.
        if (ok)
            ok = TerrainTextureReadConverted(converted.Count(), converted.Ptr(), &tile->m_loRes,
                                             &tile->m_hiRes, &tile->m_color);
    }
    if (data)
        FileReleaseData(file, data);
    if (!ok)
        TerrainTextureMakeSolid(tile);
    return ok;
}
