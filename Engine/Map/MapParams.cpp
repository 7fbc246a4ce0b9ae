// The two elements embedded in the map record: map parameters and mission starts.
#include <bit>
#include <cmath>

#include "Base/Os/ByteOrder.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Model/Model.h"
#include "Engine/Map/MapFile.h"

namespace {
struct Dims {
    float x, y;
};
struct ChunkDims {
    unsigned x, y;
};
}  // namespace

// Lays the rectangle out in whole chunks around the origin. An odd count puts the extra chunk on
// the high side: 5 chunks give 2 below zero and 3 above it.
void MapParamsCreate(const float size[2], MapParams *params) {
    Dims dims = {size[0], size[1]};
    ChunkDims chunkDims = {MathRoundToUnsigned(dims.x / CHUNK_DIMS),
                           MathRoundToUnsigned(dims.y / CHUNK_DIMS)};
    // The size must be an exact multiple of CHUNK_DIMS: the rounded chunk count has to give it
    // back unchanged.
    ASSERT(chunkDims.x * CHUNK_DIMS == dims.x);
    ASSERT(chunkDims.y * CHUNK_DIMS == dims.y);
    params->rect[0] = -(float)(chunkDims.x / 2) * CHUNK_DIMS;
    params->rect[1] = -(float)(chunkDims.y / 2) * CHUNK_DIMS;
    params->rect[2] = (float)(chunkDims.x - chunkDims.x / 2) * CHUNK_DIMS;
    params->rect[3] = (float)(chunkDims.y - chunkDims.y / 2) * CHUNK_DIMS;
    // The top byte is the version, here 3, which MapParamsApplyVariant maps to variant 1, the one
    // set below.
    params->flags = (3u << 24) | 0x20;
    for (u32 &word : params->key)
        word = 0;
    ModelSetTextureVariant(1);
}

// Every element sizes its grids from the rectangle: whole chunks, at most MAP_MAX_DIMS a side.
static BOOL IsValidSide(float lo, float hi) {
    float side = hi - lo;
    return std::isfinite(lo) && std::isfinite(hi) && side > 0 && side <= MAP_MAX_DIMS &&
           std::fmod(side, CHUNK_DIMS) == 0;
}

// Parses into a local and copies it out at the end, so params is untouched on FALSE. The texture
// variant is left to MapParamsLoad and MapParamsApplyVariant.
BOOL MapParamsRead(const char16_t *filename, u32 bytes, const void *data, MapParams *params) {
    const u8 *bytePtr = (const u8 *)data;
    if (bytes < 5 || LoadU32Le(bytePtr) != MAP_PARAMS_MAGIC || bytePtr[4] != MAP_PARAMS_VERSION)
        return FALSE;
    // The subtraction cannot wrap after the test above. The 36 bytes are 16 of rectangle, 4 of
    // flags and 16 of key.
    if (bytes - 5 < 36)
        return FALSE;
    MapParams loaded;
    for (unsigned i = 0; i < 4; ++i)
        loaded.rect[i] = std::bit_cast<float>(LoadU32Le(bytePtr + 5 + 4 * i));
    loaded.flags = LoadU32Le(bytePtr + 21);
    for (unsigned i = 0; i < 4; ++i)
        loaded.key[i] = LoadU32Le(bytePtr + 25 + 4 * i);
    if (!IsValidSide(loaded.rect[0], loaded.rect[2]) || !IsValidSide(loaded.rect[1], loaded.rect[3])) {
        LogMsg(LOG_TYPE_ERROR, "Map parameters: invalid map rectangle (%g, %g, %g, %g)",
               (double)loaded.rect[0], (double)loaded.rect[1], (double)loaded.rect[2],
               (double)loaded.rect[3]);
        return FALSE;
    }
    if (!(loaded.flags >> 24))
        loaded.flags |= 0x01000000;
    if ((loaded.flags >> 24) >= 3)
        loaded.flags |= 0x20;
    ASSERT(filename[0]);
    // The mask comes from the file name, so the same bytes read under another name give other key
    // words. The name must not be empty, or filename + 1 would point past its terminator.
    u32 mask = (StrHashI(filename + 1) * 2) ^ StrHashI(filename);
    for (u32 &word : loaded.key)
        word ^= mask;
    *params = loaded;
    return TRUE;
}

// Looks at the raw version, because MapParamsRead has already turned 0 into 1 in params. Other
// versions leave the texture variant as it is.
BOOL MapParamsLoad(const char16_t *filename, u32 bytes, const void *data, MapParams *params) {
    if (!MapParamsRead(filename, bytes, data, params))
        return FALSE;
    // Version 0 is read as 1, the old texture set.
    if (!(LoadU32Le((const u8 *)data + 21) >> 24))
        ModelSetTextureVariant(0);
    return TRUE;
}

void MapParamsApplyVariant(const MapParams *params) {
    ModelSetTextureVariant((params->flags >> 24) >= 3 ? 1 : 0);
}

void MapMissionCreate(MapMission *mission) {
    for (TArray<MapMissionStart> &starts : mission->starts)
        starts.Add(MapMissionStart{});
    // z falls as height grows, so this eye stands 7,000 units above the origin.
    mission->eye = {0, 0, -7000};
    mission->target = {0, 1, 0};
}

static Coord3f LoadCoord(const u8 *p) {
    return {std::bit_cast<float>(LoadU32Le(p)), std::bit_cast<float>(LoadU32Le(p + 4)),
            std::bit_cast<float>(LoadU32Le(p + 8))};
}

// Only the header, eye and target are required. Rows of starts that are missing or cut short are
// skipped and the result is still TRUE.
BOOL MapMissionLoad(u32 bytes, const void *data, MapMission *mission) {
    const u8 *cursor = (const u8 *)data;
    const u8 *end = cursor + bytes;
    if (bytes < 5 + 24 || LoadU32Le(cursor) != MAP_MISSION_MAGIC || cursor[4] != MAP_MISSION_VERSION)
        return FALSE;
    mission->eye = LoadCoord(cursor + 5);
    mission->target = LoadCoord(cursor + 17);
    cursor += 29;
    // Two 4-byte coordinates, a 1-byte angle and a 4-byte value, packed without padding.
    constexpr unsigned RECORD = 13;
    for (unsigned type = 0; type < 2; ++type) {
        if (end - cursor < 2)
            continue;
        unsigned n = LoadU16Le(cursor);
        cursor += 2;
        TArray<MapMissionStart> &starts = mission->starts[type];
        // A count that runs past the chunk leaves its row empty; the load goes on.
        if ((size_t)(end - cursor) < (size_t)n * RECORD)
            continue;
        starts.SetAlloc(starts.Count() + n, starts.Count());
        for (unsigned i = 0; i < n; ++i, cursor += RECORD) {
            MapMissionStart start;
            start.x = (float)(i32)LoadU32Le(cursor);
            start.y = (float)(i32)LoadU32Le(cursor + 4);
            // The signed byte covers half a turn each way: 127 is pi and -64 is about -1.58.
            start.angle = (float)(i8)cursor[8] * 3.1415927f / 127.0f;
            start.value = LoadU32Le(cursor + 9);
            starts.Add(start);
        }
    }
    if (end - cursor >= 2) {
        unsigned n = LoadU16Le(cursor);
        cursor += 2;
        if ((size_t)(end - cursor) >= (size_t)n * 8) {
            for (unsigned i = 0; i < n; ++i, cursor += 8) {
                MapMissionStart start{};
                // Coordinates are floats in this row, while the first two rows store signed
                // integers.
                start.x = std::bit_cast<float>(LoadU32Le(cursor));
                start.y = std::bit_cast<float>(LoadU32Le(cursor + 4));
                mission->starts[2].Add(start);
            }
        }
    }
    return TRUE;
}
