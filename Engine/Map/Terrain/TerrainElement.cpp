// The terrain element of a map: the expanded form the client keeps and imports, and the expansion
// of the downloaded form. Both arrive from file servers, so every size, count and value is checked
// before it is used; a refused element leaves nothing built.
#include <bit>
#include <cmath>
#include <cstring>
#include <string>

#include "Base/Os/ByteOrder.h"
#include "Base/Rtl/Log.h"
#include "Engine/Map/Services/MsChunk.h"
#include "Engine/Map/Terrain/Terrain.h"
#include "Engine/Map/Terrain/TerrainCodec.h"
#include "Engine/Map/Terrain/TerrainLight.h"
#include "Engine/Map/Terrain/TerrainMaterial.h"
#include "Engine/Map/Terrain/TerrainRecord.h"

namespace {

// Blend and shine share the value 3. Their place in the fixed record order tells them apart,
// because each step asks for one tag.
enum : unsigned {
    TAG_HEADER     = 0,
    TAG_HEIGHTS    = 1,
    TAG_TILE_IDS   = 2,
    TAG_BLEND      = 3,
    TAG_TILE_BYTES = 4,
    TAG_TILE_TYPES = 5,
    TAG_SHADOWS    = 7,
    TAG_INTENSITY  = 9,
    TAG_SHINE      = 3,  // the optional record after the shadows
};

// The expanded header is two u32 sizes, two floats, a u16 and two floats: 8 + 8 + 2 + 8 = 26
// bytes. The downloaded one is a packed u32, an elevation byte, two colour bytes and two intensity
// bytes: 4 + 1 + 2 + 2 = 9. Shine is one unused byte and four floats. A blend cell takes 2 bits,
// hence a quarter byte per cell.
enum : u32 {
    MAGIC_BYTES        = 8,
    HEADER_BYTES       = 26,
    STRIP_HEADER_BYTES = 9,
    SHINE_BYTES        = 17,
    BLOCK_CELLS        = CHUNK_SIZE * CHUNK_SIZE,
    BLEND_BLOCK_BYTES  = BLOCK_CELLS / 4,
    TILE_SIZE          = XY_DIST,
    ANY_LENGTH         = 0xFFFFFFFF,
};

// A right angle in radians, rounded to float. The largest elevation byte the expansion accepts,
// 254, comes out as this same float and so still passes the import.
constexpr float MAX_ELEVATION = 1.5707964f;
// The most a downloaded header holds (63 chunks); the chunk radius is rounded from it.
constexpr float MAX_VIEW_DISTANCE = 63.0f * (float)(XY_DIST * CHUNK_SIZE);

// The comma expression logs first and then yields FALSE, so a check can report and return in one
// statement.
#define ELEMENT_FAIL(...) (LogMsg(LOG_TYPE_ERROR, __VA_ARGS__), FALSE)

// One step's share of the progress meter, popped on every way out of the step.
class ProgressStep {
public:
    ProgressStep(MsProgress *progress, float cost) : m_progress(progress) {
        MsProgressPush(progress, cost);
    }
    ~ProgressStep() { MsProgressPop(m_progress); }
    // A copy would pop the same step a second time.
    ProgressStep(const ProgressStep &) = delete;
    ProgressStep &operator=(const ProgressStep &) = delete;

private:
    MsProgress *m_progress;
};

// Appends in little-endian order, which LoadU32Le reads back on import.
void AddU32(TArray<u8> *out, u32 v) {
    u8 b[4];
    StoreU32Le(b, v);
    out->AddN(b, 4);
}

// Stores the bit pattern of the float, so the value survives the round trip exactly.
void AddF32(TArray<u8> *out, float v) {
    AddU32(out, std::bit_cast<u32>(v));
}

// The expanded header in stored order. ImportHeader fills it before it checks the values, so the
// contents may be used only after it answers TRUE.
struct ElementHeader {
    Coord2u dims;
    float viewDistance;
    float elevation;
    u16 shadowColor;
    float ambient;
    float diffuse;
};

// Multiples of 32 from 32 to 4,096 (so at most 0x1000000 samples) covering the map rectangle.
BOOL CheckDims(const Coord2u *dims, const Rect2f *mapRect) {
    // Bounding each side first keeps later products within u32: with both sides at 4,096, samples
    // * 4 is 0x4000000.
    for (u32 side : {dims->x, dims->y})
        if (!side || side % CHUNK_SIZE || side > TERRAIN_MAX_DIM)
            return ELEMENT_FAIL("Terrain: invalid size %u x %u", dims->x, dims->y);
    // The match must be exact; a rectangle even a fraction of a tile larger is refused.
    if ((float)(dims->x * XY_DIST) != mapRect->x1 - mapRect->x0 ||
        (float)(dims->y * XY_DIST) != mapRect->y1 - mapRect->y0)
        return ELEMENT_FAIL("Terrain: size %u x %u does not cover the map rectangle (%g x %g)",
                            dims->x, dims->y, (double)(mapRect->x1 - mapRect->x0),
                            (double)(mapRect->y1 - mapRect->y0));
    return TRUE;
}

// Tile ids index the tile bytes and the tile types.
BOOL CheckTiles(u32 byteCount, u32 typeCount, u32 maxId) {
    if (byteCount != typeCount)
        return ELEMENT_FAIL("Terrain: %u tile bytes for %u tile types", byteCount, typeCount);
    if (!byteCount || byteCount > TERRAIN_MAX_TILES)
        return ELEMENT_FAIL("Terrain: %u tiles (1 to %u)", byteCount, (u32)TERRAIN_MAX_TILES);
    // With 5 tiles the ids 0 to 4 pass and 5 is refused. The ids are stored before both lists, so
    // callers keep the largest id until the counts are known.
    if (maxId >= byteCount)
        return ELEMENT_FAIL("Terrain: tile id %u of %u tiles", maxId, byteCount);
    return TRUE;
}

// The four values of a shine record (after its unused byte).
BOOL CheckShine(const u8 *record) {
    // The floats sit at offsets 1, 5, 9 and 13. Infinities are refused along with NaN.
    for (unsigned i = 0; i < 4; ++i)
        if (!std::isfinite(LoadF32Le(record + 1 + 4 * i)))
            return ELEMENT_FAIL("Terrain: shine value %u is not a number", i);
    return TRUE;
}

// Answers 0 for an empty range.
u32 MaxByte(const u8 *p, size_t n) {
    u32 m = 0;
    for (size_t i = 0; i < n; ++i)
        m = p[i] > m ? p[i] : m;
    return m;
}

// ---- import ----------------------------------------------------------------------------------
// Reads one record's header; *payload is its start and the cursor moves past it.
BOOL ReadRecord(const u8 **cursor, const u8 *end, unsigned tag, u32 expected, const u8 **payload,
                u32 *length, const char *what) {
    u32 bytes = 0;
    if (!MsChunkReadTag(MAP_STAGE_BLOAT, cursor, end, tag, &bytes))
        return ELEMENT_FAIL("Terrain: missing or cut %s record", what);
    // Records whose size follows from the terrain size are held to that exact length here. Those
    // passed as ANY_LENGTH have to be checked by the caller against their contents. The payload is
    // not copied: *payload points into the element's data.
    if (expected != ANY_LENGTH && bytes != expected)
        return ELEMENT_FAIL("Terrain: %s record of %u bytes, expected %u", what, bytes, expected);
    *payload = *cursor;
    *cursor += bytes;
    if (length)
        *length = bytes;
    return TRUE;
}

// Copies column dims.x - 1 into the edge column and row dims.y - 1 into the edge row.
void FillEdges(BlockGrid *grid) {
    // The rows go first because the second loop runs to x = w. In a 64 x 32 grid the corner (64,
    // 32) is taken from (64, 31), which the first loop has just filled from (63, 31).
    u32 w = grid->dims.x, h = grid->dims.y, cell = grid->cellSize;
    for (u32 y = 0; y < h; ++y)
        memcpy(BlockGridCell(grid, w, y), BlockGridCell(grid, w - 1, y), cell);
    for (u32 x = 0; x <= w; ++x)
        memcpy(BlockGridCell(grid, x, h), BlockGridCell(grid, x, h - 1), cell);
}

// A record of 32 x 32-cell blocks in row-major block order into the grid's full blocks.
void FillGrid(BlockGrid *grid, const u8 *blocks) {
    // Source and destination use different strides: the record holds only full blocks, cols to a
    // row, while the grid's block table has blockCols entries to a row. In a 64 x 64 grid, block
    // (1, 1) is the fourth block of the record.
    u32 cols = grid->dims.x / CHUNK_SIZE, rows = grid->dims.y / CHUNK_SIZE;
    size_t blockBytes = (size_t)BLOCK_CELLS * grid->cellSize;
    for (u32 j = 0; j < rows; ++j)
        for (u32 i = 0; i < cols; ++i)
            memcpy(grid->m_blocks[j * grid->blockCols + i],
                   blocks + ((size_t)j * cols + i) * blockBytes, blockBytes);
    // Has to follow the block copies, since the edges repeat the last full column and row.
    FillEdges(grid);
}

BOOL ReadTileList(const u8 *payload, u32 length, TArray<u8> *out, const char *what) {
    // The first byte is the number of entries and must account for the whole record: a length of 4
    // needs a first byte of 3. Testing for an empty record first keeps payload[0] from being read
    // when there is none.
    if (!length || length != 1u + payload[0])
        return ELEMENT_FAIL("Terrain: %s record of %u bytes does not hold its list", what, length);
    out->SetCount(0);
    out->AddN(payload + 1, payload[0]);
    return TRUE;
}

BOOL ImportHeader(const u8 *p, const Rect2f *mapRect, ElementHeader *h) {
    // The caller must have made sure of HEADER_BYTES bytes at p. The fields are packed without
    // padding, so the floats at 18 and 22 are not aligned and go through the byte loaders.
    h->dims = {LoadU32Le(p), LoadU32Le(p + 4)};
    h->viewDistance = LoadF32Le(p + 8);
    h->elevation = LoadF32Le(p + 12);
    h->shadowColor = LoadU16Le(p + 16);
    h->ambient = LoadF32Le(p + 18);
    h->diffuse = LoadF32Le(p + 22);
    if (!CheckDims(&h->dims, mapRect))
        return FALSE;
    // The finite test is needed besides the range, because NaN compares false with both limits and
    // would slip through.
    if (!std::isfinite(h->viewDistance) || h->viewDistance < 0 ||
        h->viewDistance > MAX_VIEW_DISTANCE)
        return ELEMENT_FAIL("Terrain: view distance %g", (double)h->viewDistance);
    if (!std::isfinite(h->elevation) || h->elevation < 0 || h->elevation > MAX_ELEVATION)
        return ELEMENT_FAIL("Terrain: light elevation %g", (double)h->elevation);
    if (!std::isfinite(h->ambient) || !std::isfinite(h->diffuse))
        return ELEMENT_FAIL("Terrain: light intensities %g, %g", (double)h->ambient,
                            (double)h->diffuse);
    return TRUE;
}

// Reads the expanded element record by record in the order BloatSteps writes it, filling the
// terrain as it goes. *out is set as soon as the terrain exists, well before the last check, so
// after a FALSE the caller has to destroy whatever it finds there.
BOOL ImportSteps(ClientTerrain **out, const Rect2f *mapRect, u32 flags, u32 bytes, const u8 *data,
                 const char16_t *deps, MsProgress *progress, unsigned options) {
    // A map may hold the data chunk without its list or the list without its data.
    if (!bytes || !data)
        return ELEMENT_FAIL("Terrain: the element has no data");
    if (!deps)
        return ELEMENT_FAIL("Terrain: the element has no dependency list");
    const u8 *cur = data, *end = data + bytes;
    const u8 *rec = nullptr;
    u32 length = 0;
    {
        ProgressStep step(progress, 0.04f);
        // The length is tested first so that both loads stay inside the data.
        if (bytes < MAGIC_BYTES || LoadU32Le(cur) != TERRAIN_ELEMENT_MAGIC ||
            LoadU32Le(cur + 4) != TERRAIN_ELEMENT_VERSION)
            return ELEMENT_FAIL("Terrain: not a terrain element of version %u",
                                (u32)TERRAIN_ELEMENT_VERSION);
        cur += MAGIC_BYTES;
    }
    ClientTerrain *terrain = nullptr;
    {
        ProgressStep step(progress, 0.10f);
        ElementHeader h;
        if (!ReadRecord(&cur, end, TAG_HEADER, HEADER_BYTES, &rec, nullptr, "header") ||
            !ImportHeader(rec, mapRect, &h))
            return FALSE;
        Rect2f rect = *mapRect;
        terrain = *out = TerrainNew(&h.dims, &rect, flags);
        TerrainSetViewDistance(terrain, h.viewDistance);
        // Ambient and diffuse are raised to at least 0.01, so a stored zero or negative intensity
        // is accepted but not used as it stands.
        TerrainSetLightAmbient(terrain, h.ambient > 0.01f ? h.ambient : 0.01f);
        TerrainSetLightElevation(terrain, h.elevation);
        TerrainSetShadowColorPacked(terrain, h.shadowColor);
        TerrainSetLightDiffuse(terrain, h.diffuse > 0.01f ? h.diffuse : 0.01f);
    }
    TerrainMapMgr *mapMgr = &terrain->mapMgr;
    const Coord2u dims = terrain->dims;
    const u32 samples = dims.x * dims.y;
    {
        ProgressStep step(progress, 0.10f);
        if (!ReadRecord(&cur, end, TAG_HEIGHTS, samples * 4, &rec, nullptr, "height"))
            return FALSE;
        // All heights are checked before any is copied, so the height ranges below are computed
        // from finite numbers.
        for (u32 i = 0; i < samples; ++i)
            if (!std::isfinite(LoadF32Le(rec + 4 * (size_t)i)))
                return ELEMENT_FAIL("Terrain: height %u is not a number", i);
        FillGrid(&mapMgr->m_heights, rec);
        Rect2u all = {0, 0, terrain->chunkDims.x, terrain->chunkDims.y};
        // Needs the filled grid, edges included, so it comes after FillGrid.
        TerrainComputeHeightRanges(mapMgr, &all);
    }
    u32 maxId = 0;
    {
        ProgressStep step(progress, 0.10f);
        if (!ReadRecord(&cur, end, TAG_TILE_IDS, samples, &rec, nullptr, "tile id"))
            return FALSE;
        // Held back until both tile lists are read; CheckTiles then compares it with their length.
        maxId = MaxByte(rec, samples);
        FillGrid(&mapMgr->m_tileIds, rec);
    }
    {
        ProgressStep step(progress, 0.10f);
        if (!ReadRecord(&cur, end, TAG_TILE_BYTES, ANY_LENGTH, &rec, &length, "tile byte") ||
            !ReadTileList(rec, length, &mapMgr->m_tileBytes, "tile byte"))
            return FALSE;
    }
    {
        ProgressStep step(progress, 0.10f);
        TArray<u8> types;
        // The types go through a local list so that the counts and the largest id are checked
        // before the map's own list is sized.
        if (!ReadRecord(&cur, end, TAG_TILE_TYPES, ANY_LENGTH, &rec, &length, "tile type") ||
            !ReadTileList(rec, length, &types, "tile type") ||
            !CheckTiles(mapMgr->m_tileBytes.Count(), types.Count(), maxId))
            return FALSE;
        mapMgr->m_tileTypes.SetCount(types.Count());
        // Only the low seven bits are kept: 0x85 becomes 0x05.
        for (u32 i = 0; i < types.Count(); ++i)
            mapMgr->m_tileTypes[i] = types[i] & 0x7f;
    }
    {
        ProgressStep step(progress, 0.10f);
        if (!ReadRecord(&cur, end, TAG_BLEND, samples / 4, &rec, nullptr, "blend grid"))
            return FALSE;
        // The record is stored chunk after chunk, but the map's bits are plain rows across the
        // whole terrain, so each chunk row of 8 bytes is placed on its own. For a terrain 64 wide,
        // rowBytes is 16, and row 2 of the second chunk moves from byte 256 + 16 = 272 to byte 32
        // + 8 = 40.
        u32 cols = dims.x / CHUNK_SIZE, rowBytes = dims.x / 4;
        u8 *bits = mapMgr->m_blend.m_bits.Ptr();
        for (u32 j = 0; j < dims.y / CHUNK_SIZE; ++j)
            for (u32 i = 0; i < cols; ++i)
                for (u32 r = 0; r < CHUNK_SIZE; ++r)
                    memcpy(bits + (size_t)(j * CHUNK_SIZE + r) * rowBytes + i * (CHUNK_SIZE / 4),
                           rec + ((size_t)j * cols + i) * BLEND_BLOCK_BYTES + r * (CHUNK_SIZE / 4),
                           CHUNK_SIZE / 4);
    }
    {
        ProgressStep step(progress, 0.12f);
        if (!ReadRecord(&cur, end, TAG_INTENSITY, samples, &rec, nullptr, "intensity"))
            return FALSE;
        FillGrid(&mapMgr->m_intensity, rec);
    }
    {
        ProgressStep step(progress, 0.12f);
        if (!ReadRecord(&cur, end, TAG_SHADOWS, ANY_LENGTH, &rec, &length, "shadow"))
            return FALSE;
        // A separate cursor bounded by this record: the shadow reader cannot run into the next
        // record, and cur already stands behind it.
        const u8 *p = rec;
        if (!TerrainShadowRead(&mapMgr->m_shadows, &p, rec + length))
            return FALSE;
    }
    {
        ProgressStep step(progress, 0.04f);
        // The shine record is optional. If the next tag is another one, the cursor goes back here
        // so that the end record can be read from the same place.
        const u8 *before = cur;
        u32 bytes = 0;
        if (MsChunkReadTag(MAP_STAGE_BLOAT, &cur, end, TAG_SHINE, &bytes)) {
            if (bytes != SHINE_BYTES)
                return ELEMENT_FAIL("Terrain: shine record of %u bytes", bytes);
            if (!CheckShine(cur))
                return FALSE;
            // Only stores the values; they are read back from texMgr once the texture names are
            // known.
            TerrainTexSetShine(&terrain->texMgr, LoadF32Le(cur + 1), LoadF32Le(cur + 5),
                               LoadF32Le(cur + 9), LoadF32Le(cur + 13));
            cur += bytes;
        } else {
            cur = before;
        }
    }
    {
        ProgressStep step(progress, 0.12f);
        if (!ReadRecord(&cur, end, MS_CHUNK_TAG_END, ANY_LENGTH, &rec, nullptr, "end"))
            return FALSE;
    }

    const char16_t *shine = nullptr;
    // Points into deps, which must therefore stay valid until the textures have been requested.
    const char16_t *names[TERRAIN_MAX_TILES];
    u32 count = 0;
    // The list is a run of zero-terminated names closed by an empty one. Each step skips a name
    // and its terminator. With the shine flag set, the first name is the shine texture and the
    // rest are tile textures in order.
    for (const char16_t *name = deps; *name; name += std::char_traits<char16_t>::length(name) + 1) {
        if ((flags & TERRAIN_FLAG_SHINE_TEXTURE) && !shine)
            shine = name;
        else if (count < TERRAIN_MAX_TILES)
            names[count++] = name;
        else
            return ELEMENT_FAIL("Terrain: more than %u tile textures", (u32)TERRAIN_MAX_TILES);
    }
    if ((flags & TERRAIN_FLAG_SHINE_TEXTURE) && !shine)
        return ELEMENT_FAIL("Terrain: the shine texture is not named");
    // This check and those on the names above also run when textures are not wanted, so a bad list
    // is refused under either option.
    if (count != mapMgr->GetTileCount())
        return ELEMENT_FAIL("Terrain: %u tile textures for %u tiles", count,
                            mapMgr->GetTileCount());
    if (!(options & TERRAIN_IMPORT_NO_TEXTURES)) {
        // The shine record's values, now with the normal map and the device constants.
        const TerrainTexMgr &tex = terrain->texMgr;
        // shine is null here when the shine flag is clear.
        TerrainSetShininess(terrain, shine, tex.m_shineStrength, tex.m_shineScale,
                            tex.m_normalScale, tex.m_shineHeight);
        TerrainTexLoadTiles(&terrain->texMgr, count, names);
    }
    return TRUE;
}

// ---- expansion -------------------------------------------------------------------------------
// A bit-packed byte list, most significant bit first: 8 bits n, 3 bits w, n values of w bits,
// ending at a byte boundary. An empty list (n = 0) would expand to an element the import refuses.
BOOL ReadPackedList(const u8 **cursor, const u8 *end, TArray<u8> *out, const char *what) {
    // Works on a local pointer: when the list is refused, neither the cursor nor the output has
    // been changed.
    const u8 *p = *cursor;
    size_t left = (size_t)(end - p);
    if (left < 2)
        return ELEMENT_FAIL("Terrain: %s list cut", what);
    // The width is the top three bits of the second byte, so it lies between 1 and 7 once zero is
    // refused, and a value is at most 127.
    u32 n = p[0], w = p[1] >> 5;
    if (!n || !w)
        return ELEMENT_FAIL("Terrain: %s list of %u values of %u bits", what, n, w);
    // 11 header bits plus w * n value bits, rounded up to bytes: (11 + w * n + 7) / 8. Five values
    // of 6 bits take 41 bits, so 48 / 8 = 6 bytes.
    size_t need = (w * n + 18) / 8;
    if (left < need)
        return ELEMENT_FAIL("Terrain: %s list cut", what);
    out->SetCount(n);
    for (u32 i = 0; i < n; ++i) {
        // Value i starts 11 + i * w bits into the list and may straddle bytes. With w = 4, value 1
        // covers bits 15 to 18, the last bit of byte 1 and the first three of byte 2.
        u32 bit = 11 + i * w, v = 0;
        for (u32 k = 0; k < w; ++k, ++bit)
            v = v << 1 | ((p[bit >> 3] >> (7 - (bit & 7))) & 1);
        (*out)[i] = (u8)v;
    }
    *cursor = p + need;
    return TRUE;
}

// No length is asked for in the downloaded form. How far a record reaches follows from the terrain
// size or from decoding it, so each step has to move the cursor exactly past its own payload.
BOOL StripTag(const u8 **cursor, const u8 *end, unsigned tag, const char *what) {
    if (!MsChunkReadTag(MAP_STAGE_STRIP, cursor, end, tag, nullptr))
        return ELEMENT_FAIL("Terrain: missing %s record", what);
    return TRUE;
}

BOOL StripBytes(const u8 **cursor, const u8 *end, size_t bytes, const u8 **payload,
                const char *what) {
    // Compares with the bytes left instead of forming *cursor + bytes, which could point beyond
    // the data.
    if ((size_t)(end - *cursor) < bytes)
        return ELEMENT_FAIL("Terrain: %s record cut", what);
    *payload = *cursor;
    *cursor += bytes;
    return TRUE;
}

// The count must fit one byte. It does for lists from ReadPackedList, whose own count is a byte.
// The layout is the one ReadTileList expects, a count followed by the values.
void WriteList(TArray<u8> *out, unsigned tag, const TArray<u8> &values) {
    MsChunkWriteTag(MAP_STAGE_BLOAT, tag, 1 + values.Count(), nullptr, out);
    out->Add((u8)values.Count());
    out->AddN(values.Ptr(), values.Count());
}

// Walks the downloaded records once and appends the expanded form to out. Most records are copied
// or unpacked, but the light intensities are computed here from the heights and the elevation. A
// failure leaves the records written so far in out, and the caller cuts them off.
BOOL BloatSteps(const Rect2f *mapRect, const u8 *data, u32 bytes, MsProgress *progress,
                TArray<u8> *out) {
    const u8 *cur = data, *end = data + bytes;
    const u8 *rec = nullptr;
    {
        ProgressStep step(progress, 0.04f);
        if (bytes < MAGIC_BYTES || LoadU32Le(cur) != TERRAIN_ELEMENT_MAGIC ||
            LoadU32Le(cur + 4) != TERRAIN_ELEMENT_VERSION)
            return ELEMENT_FAIL("Terrain: not a terrain element of version %u",
                                (u32)TERRAIN_ELEMENT_VERSION);
        // Both forms begin with the same magic and version, so these bytes are passed on
        // unchanged.
        out->AddN(cur, MAGIC_BYTES);
        cur += MAGIC_BYTES;
    }
    Coord2u dims;
    float elevation;
    {
        ProgressStep step(progress, 0.10f);
        if (!StripTag(&cur, end, TAG_HEADER, "header") ||
            !StripBytes(&cur, end, STRIP_HEADER_BYTES, &rec, "header"))
            return FALSE;
        // From the low end: six bits of view distance in chunks, a bit that must be clear, a bit
        // that must be set, a byte of tile size, then a byte each for the height and the width in
        // chunks, less one.
        u32 p = LoadU32Le(rec);
        if (!(p & 0x80) || (p & 0x40) || ((p >> 8) & 0xff) != TILE_SIZE)
            return ELEMENT_FAIL("Terrain: packed header %#010x", p);
        // A top byte of 3 gives a width of 4 * 32 = 128. A byte can express up to 8,192, which is
        // why CheckDims still has to apply its limit.
        dims = {CHUNK_SIZE * ((p >> 24) + 1), CHUNK_SIZE * (((p >> 16) & 0xff) + 1)};
        if (!CheckDims(&dims, mapRect))
            return FALSE;
        // 254 is a right angle; more could not be imported.
        if (rec[4] > 254)
            return ELEMENT_FAIL("Terrain: light elevation byte %u", rec[4]);
        // The factor is a right angle divided by 254, so byte 127 gives about 0.7854, or 45
        // degrees.
        elevation = (float)(rec[4] * 282.74335 / 45720.0);
        MsChunkWriteTag(MAP_STAGE_BLOAT, TAG_HEADER, HEADER_BYTES, nullptr, out);
        AddU32(out, dims.x);
        AddU32(out, dims.y);
        // At most 63 chunks, which is exactly MAX_VIEW_DISTANCE on import.
        AddF32(out, (float)((p & 0x3f) * XY_DIST * CHUNK_SIZE));
        AddF32(out, elevation);
        // The packed shadow colour keeps its byte order and is copied as it is.
        out->AddN(rec + 5, 2);
        // Maps 0 to 255 onto 0 to 2. Bytes 0 and 1 end up below 0.01 (1 gives about 0.0078), and
        // the import raises them to that floor.
        AddF32(out, (float)(rec[7] * 2.0 / 255.0));
        AddF32(out, (float)(rec[8] * 2.0 / 255.0));
    }
    const u32 samples = dims.x * dims.y;
    // Declared outside the step because the intensity step needs the heights again.
    TArray<float> heights;
    {
        ProgressStep step(progress, 0.10f);
        if (!StripTag(&cur, end, TAG_HEIGHTS, "height") ||
            !TerrainHeightDecode(&dims, &cur, end, &heights))
            return ELEMENT_FAIL("Terrain: the heights do not decode");
        MsChunkWriteTag(MAP_STAGE_BLOAT, TAG_HEIGHTS, samples * 4, nullptr, out);
        // An offset is kept rather than a pointer, since growing the array may move its storage.
        u32 at = out->Count();
        out->SetCount(at + samples * 4);
        for (u32 i = 0; i < samples; ++i)
            StoreU32Le(out->Ptr(at + 4 * i), std::bit_cast<u32>(heights[i]));
    }
    u32 maxId = 0;
    {
        ProgressStep step(progress, 0.10f);
        if (!StripTag(&cur, end, TAG_TILE_IDS, "tile id") ||
            !StripBytes(&cur, end, samples, &rec, "tile id"))
            return FALSE;
        maxId = MaxByte(rec, samples);
        MsChunkWriteTag(MAP_STAGE_BLOAT, TAG_TILE_IDS, samples, nullptr, out);
        out->AddN(rec, samples);
    }
    TArray<u8> tileBytes, tileTypes;
    {
        ProgressStep step(progress, 0.10f);
        if (!StripTag(&cur, end, TAG_TILE_BYTES, "tile byte") ||
            !ReadPackedList(&cur, end, &tileBytes, "tile byte"))
            return FALSE;
        WriteList(out, TAG_TILE_BYTES, tileBytes);
    }
    {
        ProgressStep step(progress, 0.10f);
        // Both list lengths and the largest id are known only now, so the tile ids already written
        // are validated here.
        if (!StripTag(&cur, end, TAG_TILE_TYPES, "tile type") ||
            !ReadPackedList(&cur, end, &tileTypes, "tile type") ||
            !CheckTiles(tileBytes.Count(), tileTypes.Count(), maxId))
            return FALSE;
        WriteList(out, TAG_TILE_TYPES, tileTypes);
    }
    {
        ProgressStep step(progress, 0.10f);
        if (!StripTag(&cur, end, TAG_BLEND, "blend grid") ||
            !StripBytes(&cur, end, samples / 4, &rec, "blend grid"))
            return FALSE;
        // Stays in chunk order; the import spreads it into rows.
        MsChunkWriteTag(MAP_STAGE_BLOAT, TAG_BLEND, samples / 4, nullptr, out);
        out->AddN(rec, samples / 4);
    }
    {
        ProgressStep step(progress, 0.10f);
        // The light lies in the x-z plane: elevation 0 gives (1, 0, 0), and a right angle points
        // almost exactly along z.
        const float dir[3] = {std::cos(elevation), 0.0f, std::sin(elevation)};
        // The length is written ahead of the values, so TerrainLightChunked has to append exactly
        // one byte per sample.
        MsChunkWriteTag(MAP_STAGE_BLOAT, TAG_INTENSITY, samples, nullptr, out);
        TerrainLightChunked(&dims, dir, heights.Ptr(), out);
    }
    {
        ProgressStep step(progress, 0.10f);
        TerrainShadowRecords records;
        // Set before the reader runs, because the records themselves do not store how many chunks
        // there are.
        records.chunkDims = {dims.x / CHUNK_SIZE, dims.y / CHUNK_SIZE};
        u32 chunks = records.chunkDims.x * records.chunkDims.y;
        const u8 *before = cur;
        if (MsChunkReadTag(MAP_STAGE_STRIP, &cur, end, TAG_SHADOWS, nullptr)) {
            if (!TerrainShadowRead(&records, &cur, end))
                return FALSE;
        } else {
            // Chunks without stored shadows: no coded mask and a clear block.
            cur = before;
            // The offsets can all be zero, because a mask of 0 coded bytes decodes to an all-clear
            // image without any data. The expanded element therefore holds a shadow record even
            // when the download had none, and the import can insist on it.
            records.m_bytes.SetCount(chunks);
            records.m_offsets.SetCount(chunks);
            memset(records.m_bytes.Ptr(), 0, records.m_bytes.Bytes());
            memset(records.m_offsets.Ptr(), 0, records.m_offsets.Bytes());
            records.m_blocks.SetCount(chunks * TERRAIN_SHADOW_BLOCK_BYTES);
            memset(records.m_blocks.Ptr(), 0, records.m_blocks.Bytes());
        }
        // The size of the shadow data is known only after writing, so the tag goes out with length
        // 0 and lengthAt remembers where to patch the real one.
        u32 lengthAt = 0;
        MsChunkWriteTag(MAP_STAGE_BLOAT, TAG_SHADOWS, 0, &lengthAt, out);
        TerrainShadowWrite(&records, out);
        MsChunkPatchLength(MAP_STAGE_BLOAT, lengthAt, out);
    }
    {
        ProgressStep step(progress, 0.04f);
        const u8 *before = cur;
        if (MsChunkReadTag(MAP_STAGE_STRIP, &cur, end, TAG_SHINE, nullptr)) {
            // Checked here although the import checks again, so that a bad value fails the
            // expansion instead of a later load.
            if (!StripBytes(&cur, end, SHINE_BYTES, &rec, "shine") || !CheckShine(rec))
                return FALSE;
            MsChunkWriteTag(MAP_STAGE_BLOAT, TAG_SHINE, SHINE_BYTES, nullptr, out);
            out->AddN(rec, SHINE_BYTES);
        } else {
            cur = before;
        }
    }
    {
        ProgressStep step(progress, 0.04f);
        if (!StripTag(&cur, end, MS_CHUNK_TAG_END, "end"))
            return FALSE;
        MsChunkWriteTag(MAP_STAGE_BLOAT, MS_CHUNK_TAG_END, 0, nullptr, out);
    }
    return TRUE;
}

}  // namespace

// Returns a terrain the caller owns, or null. If a step fails after the terrain was created, the
// half-filled terrain is destroyed here; if it fails earlier, the pointer is still null and there
// is nothing to release.
ClientTerrain *TerrainImport(const Rect2f *mapRect, u32 flags, u32 bytes, const void *data,
                             const char16_t *deps, MsProgress *progress, unsigned options) {
    ASSERT(mapRect);
    ASSERT(progress);
    ClientTerrain *terrain = nullptr;
    if (!ImportSteps(&terrain, mapRect, flags, bytes, (const u8 *)data, deps, progress, options)) {
        if (terrain)
            TerrainDestroy(terrain);
        LogMsg(LOG_TYPE_ERROR, "Terrain: Failed to import data.");
        return nullptr;
    }
    return terrain;
}

// Appends the expanded element to out, which may already hold other data.
BOOL TerrainBloat(const Rect2f *mapRect, u32 bytes, const void *data, MsProgress *progress,
                  TArray<u8> *out) {
    // A null pointer is accepted together with 0 bytes; such an element then fails the magic
    // check.
    ASSERT(!bytes || data);
    ASSERT(out);
    ASSERT(mapRect);
    ASSERT(progress);
    u32 start = out->Count();
    if (!BloatSteps(mapRect, (const u8 *)data, bytes, progress, out)) {
        // Drops the partial output and keeps what the caller had in the array before the call.
        out->SetCount(start);
        LogMsg(LOG_TYPE_ERROR, "Terrain: Failed to expand data.");
        return FALSE;
    }
    return TRUE;
}
