/*
 * Turns two kinds of map data into elements that live until they are destroyed. The light half
 * decodes fixed-size records and creates one graphics light per record, whose handles the element
 * owns. The height half checks the offset table and the run-length records it points to once, at
 * load, and then keeps the block as it came. Applying a chunk's heights decodes its record again
 * with the same walker and relies on that check.
 */
#include "Engine/Map/MapLight.h"

#include <math.h>
#include <stdint.h>
#include <string.h>

#include "Base/Os/ByteOrder.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Map/MapVis.h"

// ---- lights --------------------------------------------------------------------------------------
LightElement *MapLightCreate() {
    LightElement *element = new LightElement();
    element->lights.SetGrowStep(9);
    element->handles.SetGrowStep(64);
    return element;
}

BOOL MapLightLoad(LightElement *element, u32 bytes, const void *data) {
    ASSERT(element);
    const u8 *p = (const u8 *)data;
    if (!p || bytes < 7 || LoadU32Le(p) != MAP_LIGHT_MAGIC || p[4] != MAP_LIGHT_VERSION)
        return FALSE;
    unsigned count = LoadU16Le(p + 5);
    // At least 7 bytes are known to be there, so the subtraction cannot wrap. Two lights need 7 +
    // 48 = 55 bytes; bytes after the last record are ignored.
    if ((u64)count * MAP_LIGHT_RECORD > bytes - 7)
        return FALSE;
    p += 7;
    for (unsigned i = 0; i < count; ++i, p += MAP_LIGHT_RECORD) {
        MapLightRecord light;
        light.pos = {(float)(int32_t)LoadU32Le(p), (float)(int32_t)LoadU32Le(p + 4),
                     (float)(int32_t)LoadU32Le(p + 8)};
        light.nearDist = (float)LoadU32Le(p + 12);
        light.farDist = (float)LoadU32Le(p + 16);
        memcpy(light.rgb, p + 20, 3);
        // The byte becomes -30 to about 29.77 in steps of 0.234375: 0 gives -30, 128 gives 0.
        light.intensity = p[23] * 0.234375f - 30.0f;
        element->lights.Add(light);

        HGrLight handle = GrLightCreate(GR_LIGHT_OMNI, light.rgb, light.intensity);
        GrLightSetDiffuse(handle, light.rgb, light.intensity);
        GrLightSetPosition(handle, &light.pos, FALSE);
        GrLightSetRange(handle, light.nearDist, light.farDist);
        element->handles.Add(handle);
    }
    return TRUE;
}

void MapLightDestroy(LightElement *element) {
    if (!element)
        return;
    // Close the lights while the array that lists them still exists.
    for (HGrLight handle : element->handles)
        HandleClose(handle);
    delete element;
}

// ---- vis data ------------------------------------------------------------------------------------
namespace {

// Walks a height record's run-length stream over its 256 cells, calling cell(index, v) for each.
// FALSE when the stream leaves [p, end) or a run passes the last cell; checked streams are then
// decoded without bounds by the same walk.
template <class F>
BOOL WalkCells(const u8 *p, const u8 *end, F &&cell) {
    // Two equal bytes in a row are followed by a count of further copies: 5 5 3 7 fills five cells
    // with 5 and then one with 7.
    unsigned height = 0;
    int previous = -1;
    while (height < MAP_VISDATA_CELLS) {
        if (p >= end)
            return FALSE;
        u8 v = *p++;
        cell(height++, v);
        if (v != previous) {
            previous = v;
            continue;
        }
        // The count byte is required even when the pair fills the last cell; only 0 passes there.
        if (p >= end)
            return FALSE;
        unsigned count = *p++;
        if (height + count > MAP_VISDATA_CELLS)
            return FALSE;
        for (unsigned i = 0; i < count; ++i)
            cell(height++, v);
        // No byte equals -1, so the value after a run starts afresh, even if it repeats the run's
        // value.
        previous = -1;
    }
    return TRUE;
}

u32 ChunksOf(float extent) {
    // A partly covered chunk counts as a whole one: an extent of 3073 gives 2. A negative or NaN
    // extent fails the comparison and gives 0.
    float chunks = extent / 3072.0f;
    return chunks > 0 ? MathCeilToUnsigned(chunks) : 0;
}

}  // namespace

VisDataElement *MapVisDataLoad(const Rect2f *mapRect, u32 bytes, const void *data) {
    ASSERT(mapRect);
    const u8 *p = (const u8 *)data;
    if (!p || bytes < MAP_VISDATA_HEADER || LoadU32Le(p) != MAP_VISDATA_MAGIC || LoadU32Le(p + 4))
        return nullptr;
    float offset = LoadF32Le(p + 8);
    u32 length = LoadU32Le(p + 12);
    if (length > bytes - MAP_VISDATA_HEADER)
        return nullptr;
    const u8 *block = p + MAP_VISDATA_HEADER, *end = block + length;
    u32 chunksX = ChunksOf(mapRect->x1 - mapRect->x0), chunksY = ChunksOf(mapRect->y1 - mapRect->y0);
    u64 table = (u64)chunksX * chunksY * 4;
    if (!isfinite(offset) || table > length) {
        LogMsg(LOG_TYPE_ERROR, "VisData: corrupt header");
        return nullptr;
    }
    for (u64 i = 0; i < table; i += 4) {
        int32_t at = (int32_t)LoadU32Le(block + i);
        if (at == -1)
            continue;
        // The order matters: the offset is known to lie within the block before the subtraction
        // and the two float reads. Offsets count from the start of the block, table included.
        if (at < 0 || (u32)at > length || length - (u32)at < 8 || !isfinite(LoadF32Le(block + at)) ||
            !isfinite(LoadF32Le(block + at + 4)) ||
            !WalkCells(block + at + 8, end, [](unsigned, u8) {})) {
            LogMsg(LOG_TYPE_ERROR, "VisData: corrupt record of chunk %u", (unsigned)(i / 4));
            return nullptr;
        }
    }
    // Nothing is allocated or handed on until every record has passed, so the failure paths have
    // nothing to undo.
    VisDataElement *element = new VisDataElement();
    element->chunksX = chunksX;
    element->chunksY = chunksY;
    element->heights.AddN(block, length);
    MapVisSetOccluderOffset(offset);
    return element;
}

void MapVisDataDestroy(VisDataElement *element) {
    delete element;
}

void MapVisDataApplyHeights(const VisDataElement *visData, const u32 chunk[2],
                            float heights[MAP_VISDATA_CELLS]) {
    ASSERT(visData);
    // A chunk outside the map leaves the heights as they are.
    if (chunk[0] >= visData->chunksX || chunk[1] >= visData->chunksY)
        return;
    const u8 *block = visData->heights.Ptr();
    unsigned index = chunk[0] + visData->chunksX * chunk[1];
    int32_t offset = (int32_t)LoadU32Le(block + 4 * index);
    if (offset == -1)
        return;
    ASSERT((unsigned)offset < visData->heights.Count());
    const u8 *record = block + offset;
    float base = LoadF32Le(record), scale = LoadF32Le(record + 4);
    BOOL whole = WalkCells(record + 8, block + visData->heights.Count(), [&](unsigned cell, u8 v) {
        // Zero marks a cell without an extra height, so base alone is never applied.
        if (!v)
            return;
        // With base -100 and scale -2, a value of 10 gives -120, which replaces -90 but not -150.
        float h = base + v * scale;
        if (h < heights[cell])
            heights[cell] = h;
    });
    // The load checked every record.
    ASSERT(whole);
}
