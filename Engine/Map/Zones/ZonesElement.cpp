// The zones element: construction and destruction, the zone list, the import of the bloated
// payload, the bloat of the stripped one, and the per-frame api.
#include <cmath>
#include <cstring>

#include "Base/Os/ByteOrder.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Map/Zones/ZonesInt.h"

using IZones::Zone;

static const char ZONE_ALLOC_TAG[] = "IZones::Zone";
static unsigned s_detailLevel = 1;

// Each value is the byte that opens a record. The readers expect the records in this order and do
// not search for a tag.
enum : u8 {
    ZONES_TAG_DEFS = 1,
    ZONES_TAG_KINDS = 2,
    ZONES_TAG_ZONES = 3,
    ZONES_TAG_MASKS = 4,
    ZONES_TAG_END = 255,
};
// Bytes of a layer's arrays and of a model's.
constexpr u64 ZONES_LAYER_BYTES = 25;
// A model has a 4-byte choice value and 4 bytes of flags. A layer's 25 bytes are five 4-byte
// values, one pattern byte and a 4-byte model count.
constexpr u64 ZONES_MODEL_BYTES = 8;
// Mask rectangles stay well inside int arithmetic.
constexpr int64_t ZONES_MAX_MASK_CELL = 1 << 24;
// 2,097,151, which a float holds exactly and which is well within the range of the integer
// rounding applied to altitudes on import.
constexpr float ZONES_MAX_ALTITUDE = (float)0x1FFFFF;
constexpr float ZONES_MAX_COORD = 1.0e7f;

void ZonesSetDetailLevel(unsigned level) {
    s_detailLevel = level ? level : 1;
}
unsigned ZonesGetDetailLevel() {
    return s_detailLevel;
}

// ---- construction ----------------------------------------------------------------------------------
static BOOL RectUsable(const Rect2f *r) {
    for (float v : {r->x0, r->y0, r->x1, r->y1})
        if (!std::isfinite(v) || std::fabs(v) > ZONES_MAX_COORD)
            return FALSE;
    double cellsX = std::round(((double)r->x1 - r->x0) / ZONE_CELL_UNITS);
    double cellsY = std::round(((double)r->y1 - r->y0) / ZONE_CELL_UNITS);
    return cellsX >= 1 && cellsY >= 1 && cellsX <= ZONE_MAX_CELLS && cellsY <= ZONE_MAX_CELLS;
}

// Common to creation, import and bloat. The bloat passes FALSE for partition and windows, since it
// needs just the zone list to compute masks. Returns null, with a log entry, before anything is
// allocated when the rectangle is unusable.
ZonesElement *ZonesConstruct(const Rect2f *mapRect, u32 mapFlags, BOOL partition, BOOL windows) {
    ASSERT(mapRect);
    if (!RectUsable(mapRect)) {
        LogMsg(LOG_TYPE_ERROR, "Zones: the map rectangle (%g, %g, %g, %g) is not usable", mapRect->x0,
               mapRect->y0, mapRect->x1, mapRect->y1);
        return nullptr;
    }
    ZonesElement *zones = new ZonesElement();
    // 1. definitions, 2. model registry: ready as constructed.
    zones->defs.m_defArray.SetGrowStep(64);
    zones->defs.freeIds.SetGrowStep(64);
    // 3. placement grid.
    zones->map.mapRect = *mapRect;
    zones->map.mapFlags = mapFlags;
    zones->map.detailLevel = s_detailLevel;
    zones->map.windows = windows;
    // 4. zone list.
    ZoneList *list = &zones->list;
    list->mapRect = *mapRect;
    list->maskBytes.SetGrowStep(16384);
    list->nodes.SetGrowStep(16384);
    list->vertices.SetGrowStep(16384);
    list->zones.SetGrowStep(64);
    list->circleStack.SetGrowStep(64);
    list->bspStack.SetGrowStep(12);
    list->candidates.SetGrowStep(64);
    // Initialised even without a partition; hasPartition tells whether PartitionCreate also ran,
    // and the teardown and ZonePopulateChunk depend on it.
    PartitionInit(&list->partition);
    if (partition) {
        // The partition keeps its links inside each zone, in tags, which is why the zones must be
        // taken out of it before they are freed.
        list->partition.m_objLinkOffset = (u32)offsetof(Zone, tags);
        list->partition.m_queryStamp = 0;
        const float bounds[4] = {mapRect->x0, mapRect->y0, mapRect->x1, mapRect->y1};
        PartitionCreate(&list->partition, bounds, ZONE_CELL_TILES);
        list->hasPartition = TRUE;
    }
    ZoneMapInit(zones);
    // Rendering is refused until the first ZonesUpdate clears this.
    zones->m_propsInvalid = TRUE;
    return zones;
}

ZonesElement *ZonesCreate(const Rect2f *mapRect, u32 mapFlags) {
    return ZonesConstruct(mapRect, mapFlags, TRUE, TRUE);
}

// Takes things down in order of dependence: the map's props, which point at layers and models, go
// first. The zones then leave the partition, release their definitions and are freed, and the
// model registry and definition table they relied on go last. It also cleans up after an import
// that failed halfway.
void ZonesDestroy(ZonesElement *zones) {
    ASSERT(zones);
    ZoneMapDestroy(zones);
    ZoneList *list = &zones->list;
    if (list->hasPartition)
        PartitionRemoveAll(&list->partition);
    for (Zone *zone : list->zones) {
        if (zone->def)
            ZoneDefRelease(zone->def);
        // The zone was built with placement new in the list's allocator, so its destructor is
        // called by hand before the block goes back.
        zone->~Zone();
        list->zoneAlloc.Free(zone);
    }
    list->zones.Free();
    list->zoneAlloc.Destroy(ZONE_ALLOC_TAG);
    if (list->hasPartition)
        PartitionDestroy(&list->partition);
    ZoneModelRegistryDestroy(&zones->models);
    ZoneDefTableDestroy(&zones->defs);
    delete zones;
}

// ---- zones -----------------------------------------------------------------------------------------
void ZoneGetBounds(const ZoneList *list, const Zone *zone, float bounds[4]) {
    u32 vertexCount = zone->vertexCount;
    ASSERT(vertexCount);
    const Coord2f *p = list->vertices.Ptr(zone->firstVertex);
    bounds[0] = bounds[2] = p[0].x;
    bounds[1] = bounds[3] = p[0].y;
    for (u32 i = 1; i < zone->vertexCount; ++i) {
        bounds[0] = std::min(bounds[0], p[i].x);
        bounds[1] = std::min(bounds[1], p[i].y);
        bounds[2] = std::max(bounds[2], p[i].x);
        bounds[3] = std::max(bounds[3], p[i].y);
    }
}

// Ids index the table directly. The result is null both for an id past the end and for a slot that
// holds no definition.
static ZoneDef *FindDef(ZonesElement *zones, u32 id) {
    return id < zones->defs.m_defArray.Count() ? zones->defs.m_defArray[id] : nullptr;
}

// Adds a zone to the list and returns it, or null when defId is not 0 and names no definition, or
// when the mask cannot be built. A defId of 0 makes a zone without a definition, which
// ZonePopulateChunk skips and the bloat uses.
Zone *ZoneCreate(ZonesElement *zones, u32 defId, u32 vertexCount, const Coord2f *vertices, u32 seed,
                 float altitude, u32 maskOffset, const int maskRect[4]) {
    ZoneDef *def = nullptr;
    if (defId) {
        def = FindDef(zones, defId);
        if (!def)
            return nullptr;
    }
    ZoneList *list = &zones->list;
    void *block = list->zoneAlloc.Alloc(sizeof(Zone), ZONE_ALLOC_TAG);
    Zone *zone = new (block) Zone{};
    PartitionLinkInit(&zone->tags);
    zone->queryStamp = 0xFFFFFFFF;
    zone->seed = seed;
    zone->altitude = altitude;
    zone->vertexCount = vertexCount;
    zone->firstVertex = list->vertices.Count();
    // The vertices must be in the list before the tree is built, because ZoneBspBuild reads them
    // through firstVertex; the mask in turn is computed by querying that tree.
    list->vertices.AddN(vertices, vertexCount);
    ZoneBspBuild(list, zone);
    BOOL ok = TRUE;
    // Without a given offset the mask is computed and appended to maskBytes. With one, just the
    // offset and rectangle are stored; the bytes they refer to arrive later, in the import's masks
    // stage.
    if (maskOffset == ZONE_MASK_NO_OFFSET) {
        float bounds[4];
        ZoneGetBounds(list, zone, bounds);
        ok = ZoneBuildMask(list, zone, bounds);
    } else {
        zone->maskOffset = maskOffset;
        memcpy(zone->maskRect, maskRect, sizeof(zone->maskRect));
    }
    if (!ok) {
        zone->~Zone();
        list->zoneAlloc.Free(zone);
        return nullptr;
    }
    // The reference is taken after the last step that can fail, so the failure path above has none
    // to give back. ZonesDestroy releases it.
    if (def) {
        zone->def = def;
        ZoneDefAddRef(def);
    }
    list->zones.Add(zone);
    return zone;
}

// Trims the three growing arrays to their size once no more zones will be added.
void ZoneListFinish(ZoneList *list) {
    list->nodes.SetAlloc(list->nodes.Count(), list->nodes.Count());
    list->maskBytes.SetAlloc(list->maskBytes.Count(), list->maskBytes.Count());
    list->vertices.SetAlloc(list->vertices.Count(), list->vertices.Count());
}

// ---- reading ---------------------------------------------------------------------------------------
namespace {

// Bounded cursor over little-endian data. The first read past the end clears ok, and from then on
// every read yields 0 and does not move, so a caller can read several fields and check ok once
// afterwards.
struct Reader {
    const u8 *p;
    const u8 *end;
    BOOL ok = TRUE;

    u64 Left() const { return ok ? (u64)(end - p) : 0; }
    BOOL Need(u64 bytes) {
        // Compares against the bytes that remain rather than advancing first, so a huge count
        // cannot carry the pointer past the end.
        if (ok && bytes <= (u64)(end - p))
            return TRUE;
        ok = FALSE;
        return FALSE;
    }
    const u8 *Take(u64 bytes) {
        if (!Need(bytes))
            return nullptr;
        const u8 *at = p;
        p += bytes;
        return at;
    }
    u8 U8() { const u8 *at = Take(1); return at ? *at : 0; }
    u16 U16() { const u8 *at = Take(2); return at ? LoadU16Le(at) : 0; }
    u32 U32() { const u8 *at = Take(4); return at ? LoadU32Le(at) : 0; }
    float F32() { return std::bit_cast<float>(U32()); }
    // A tag, and with a length the record's bytes, which must lie within the chunk.
    BOOL Tag(u8 tag) { return U8() == tag && ok; }
    // On success the record gets a reader limited to its own bytes, and this reader already stands
    // behind the record, whether or not its contents are read in full.
    BOOL Record(u8 tag, Reader *record) {
        if (!Tag(tag))
            return FALSE;
        u32 length = U32();
        const u8 *at = Take(length);
        if (!at)
            return FALSE;
        *record = Reader{at, at + length};
        return TRUE;
    }
};

// Returns FALSE in all cases, so a caller can log and fail in one statement.
BOOL Fail(const char *what) {
    LogMsg(LOG_TYPE_ERROR, "Zones: %s", what);
    return FALSE;
}

template <class T>
void ReadArray(const u8 *at, unsigned count, std::vector<T> *out) {
    out->resize(count);
    for (unsigned i = 0; i < count; ++i)
        (*out)[i] = std::bit_cast<T>(LoadU32Le(at + 4 * i));
}

// One definition entry's counts and arrays, checked.
struct DefEntry {
    u32 layers = 0, models = 0;
    std::vector<u32> fadeClasses, modelCounts, flags;
    std::vector<float> spacing, clearance, density, scale, choices;
    std::vector<u8> patterns;
};

BOOL ReadDefArrays(Reader *r, DefEntry *e) {
    // Taking the whole block first means that an oversized count is refused before any array is
    // resized. For 2 layers and 3 models it is 74 bytes: patterns start at 40, model counts at 42,
    // choices at 50 and flags at 62.
    u64 bytes = (u64)e->layers * ZONES_LAYER_BYTES + (u64)e->models * ZONES_MODEL_BYTES;
    const u8 *at = r->Take(bytes);
    if (!at)
        return Fail("a definition runs past its record");
    unsigned n = e->layers, m = e->models;
    ReadArray(at, n, &e->fadeClasses);
    ReadArray(at + 4 * n, n, &e->spacing);
    ReadArray(at + 8 * n, n, &e->clearance);
    ReadArray(at + 12 * n, n, &e->density);
    ReadArray(at + 16 * n, n, &e->scale);
    e->patterns.assign(at + 20 * n, at + 21 * n);
    ReadArray(at + 21 * n, n, &e->modelCounts);
    ReadArray(at + 25 * (u64)n, m, &e->choices);
    ReadArray(at + 25 * (u64)n + 4 * (u64)m, m, &e->flags);
    u64 total = 0;
    for (unsigned i = 0; i < n; ++i) {
        // MakeProp stores the model's index in one byte, so 256 is the most it can address.
        if (e->modelCounts[i] > ZONE_MAX_LAYER_MODELS)
            return Fail("a layer has more than 256 models");
        total += e->modelCounts[i];
        float s = e->scale[i];
        // The negated form refuses NaN too. The limit keeps the scale computed in MakeProp between
        // 0.5 and 1.5, so an item cannot vanish or turn inside out.
        if (!(s >= 0 && s <= 0.5f))
            return Fail("a layer's scale variation lies outside [0, 0.5]");
        if (e->patterns[i] > ZONE_MAX_PATTERN)
            return Fail("a layer's pattern is above 4");
        if (!std::isfinite(e->spacing[i]) || e->spacing[i] < 0 || !std::isfinite(e->clearance[i]) ||
            e->clearance[i] < 0)
            return Fail("a layer's spacing or clearance radius is negative or not finite");
        if (!std::isfinite(e->density[i]))
            return Fail("a layer's density is not finite");
    }
    // The choices and flags are one run shared by all the layers, cut up by these counts, so a
    // larger sum would reach past its end. The total is 64 bits wide and cannot wrap.
    if (total != m)
        return Fail("the layers' model counts do not add up to the definition's");
    for (float c : e->choices)
        if (!std::isfinite(c))
            return Fail("a model's choice value is not finite");
    return TRUE;
}

// Gathers pointers without copying, so the entry and the names must outlive the returned value.
ZoneDefLayerArrays ArraysOf(const DefEntry &e, const char16_t *names) {
    return {e.fadeClasses.data(), e.spacing.data(), e.clearance.data(), e.density.data(),
            e.scale.data(),       e.patterns.data(), e.modelCounts.data(), e.choices.data(),
            names,                e.flags.data()};
}

// A zone's claim on the masks record, kept until that record is read, since it follows the zones
// and its size is not yet known.
struct PendingMask {
    u32 offset;
    u64 bytes;
};

// Reads the mask offset and rectangle, and works out the size at four cells a byte: a rectangle of
// (5, 2, 13, 6) is 8 cells wide and 4 high, hence 8 bytes. Running out of data returns FALSE
// without a message of its own, and the caller logs it.
BOOL ReadMaskRect(Reader *r, u32 *offset, int rect[4], u64 *bytes) {
    *offset = r->U32();
    int64_t v[4];
    for (int i = 0; i < 4; ++i) {
        // Widened to 64 bits so that the differences and the product below cannot overflow.
        v[i] = (int32_t)r->U32();
        if (v[i] < -ZONES_MAX_MASK_CELL || v[i] > ZONES_MAX_MASK_CELL)
            return r->ok ? Fail("a mask rectangle lies too far out") : FALSE;
        rect[i] = (int)v[i];
    }
    if (!r->ok)
        return FALSE;
    if (v[2] < v[0] || v[3] < v[1] || (v[2] - v[0]) % 4)
        return Fail("a mask rectangle is inverted or not a multiple of 4 cells wide");
    *bytes = (u64)(v[2] - v[0]) / 4 * (u64)(v[3] - v[1]);
    return TRUE;
}

// Takes the bytes before resizing, so a false count fails without a large allocation.
BOOL ReadVertices(Reader *r, u32 count, std::vector<Coord2f> *out) {
    const u8 *at = r->Take((u64)count * 8);
    if (!at)
        return Fail("a zone runs past its record");
    out->resize(count);
    for (u32 i = 0; i < count; ++i) {
        (*out)[i] = {std::bit_cast<float>(LoadU32Le(at + 8 * i)),
                     std::bit_cast<float>(LoadU32Le(at + 8 * i + 4))};
        if (!std::isfinite((*out)[i].x) || !std::isfinite((*out)[i].y))
            return Fail("a zone vertex is not finite");
    }
    return TRUE;
}

// Zones that cannot form a usable polygon are left out.
BOOL VertexCountUsable(u32 count) {
    if (count > ZONE_MAX_VERTICES) {
        LogMsg(LOG_TYPE_ERROR, "Zone vertex count exceeded 100");
        return FALSE;
    }
    if (count < 3) {
        LogMsg(LOG_TYPE_ERROR, "Zones: a zone with %u vertices is left out", count);
        return FALSE;
    }
    return TRUE;
}

// Reads the payload in its fixed order: header, definitions, cluster kinds, zones, masks, end. The
// order matters, since kinds refer to names gathered with the definitions, zones refer to
// definitions, and masks are checked against the zones. On FALSE the element is left partly filled
// and the caller destroys it.
BOOL ImportStages(ZonesElement *zones, Reader *chunk, const char16_t *deps, u32 flags) {
    // 1. header
    if (chunk->U32() != ZONES_MAGIC || chunk->U32() != ZONES_VERSION || !chunk->ok)
        return Fail("bad header");

    // 2. definitions
    Reader r{};
    if (!chunk->Record(ZONES_TAG_DEFS, &r))
        return Fail("the definitions record is missing or runs past the chunk");
    std::vector<std::u16string> allNames;
    // The names are not in the payload. They come from the dependency list, one for each model in
    // the order of the definitions, so the cursor runs on from one definition to the next.
    const char16_t *nameCursor = deps;
    u32 defCount = r.U32();
    for (u32 d = 0; d < defCount && r.ok; ++d) {
        DefEntry e;
        u32 id = r.U32();
        e.layers = r.U32();
        e.models = r.U32();
        if (!r.ok)
            return Fail("a definition runs past its record");
        // Id 0 is exempt from the repeat check; in a zone it means that there is no definition.
        if (id > ZONE_MAX_DEF_ID || (id && FindDef(zones, id)))
            return Fail("a definition id is repeated or above 65,535");
        if (!ReadDefArrays(&r, &e))
            return FALSE;
        std::u16string names;
        for (u32 m = 0; m < e.models; ++m) {
            if (!nameCursor || !*nameCursor)
                return Fail("the dependency list has fewer names than the definitions need");
            unsigned len = StrLen(nameCursor);
            allNames.emplace_back(nameCursor, len);
            // The extra character copies the terminator, which keeps the names back to back in one
            // block.
            names.append(nameCursor, len + 1);
            nameCursor += len + 1;
        }
        ZoneDefLayerArrays arrays = ArraysOf(e, names.c_str());
        ZoneDefCreate(&zones->defs, zones->map.detailLevel, id, nullptr, e.layers, &arrays);
    }
    if (!r.ok)
        return Fail("the definitions record is cut short");

    // 3. cluster kinds
    if (!chunk->Record(ZONES_TAG_KINDS, &r))
        return Fail("the cluster kinds record is missing or runs past the chunk");
    unsigned kindCount = r.U8();
    std::vector<const char16_t *> kindNames(kindCount);
    std::vector<ZoneSize> kindSizes(kindCount);
    for (unsigned k = 0; k < kindCount; ++k) {
        u32 index = r.U32();
        if (!r.ok)
            return Fail("the cluster kinds record is cut short");
        if (index >= allNames.size())
            return Fail("a cluster kind names a model beyond the names read");
        // The pointer stays good because allNames no longer grows after the definitions stage.
        kindNames[k] = allNames[index].c_str();
    }
    // Two kinds share a byte, low half first: kind 3 is the high half of byte 1. An odd count
    // still takes a whole last byte.
    const u8 *classes = r.Take((kindCount + 1) / 2);
    if (!classes)
        return Fail("the cluster kinds record is cut short");
    for (unsigned k = 0; k < kindCount; ++k)
        kindSizes[k] = ZoneSizeClass((classes[k / 2] >> (4 * (k % 2))) & 0xF);
    // Without graphics the record is still read and checked, but no kinds are registered.
    if (!(flags & ZONES_IMPORT_NO_GRAPHICS))
        ZoneKindsSet(&zones->models, kindCount, kindNames.data(), kindSizes.data());

    // 4. zones
    if (!chunk->Record(ZONES_TAG_ZONES, &r))
        return Fail("the zones record is missing or runs past the chunk");
    std::vector<PendingMask> masks;
    std::vector<Coord2f> vertices;
    u32 zoneCount = r.U32();
    for (u32 z = 0; z < zoneCount && r.ok; ++z) {
        u32 defId = r.U32();
        u32 seed = r.U8();
        float altitude = r.F32();
        u32 vertexCount = r.U32();
        if (!r.ok)
            return Fail("the zones record is cut short");
        if (vertexCount > ZONE_MAX_VERTICES) {
            VertexCountUsable(vertexCount);
            // Skips the vertices and the 20 bytes behind them, a 4-byte mask offset and four
            // 4-byte rectangle values, so that the next zone is read from the right place.
            if (!r.Take((u64)vertexCount * 8 + 20))
                return Fail("the zones record is cut short");
            continue;
        }
        if (!ReadVertices(&r, vertexCount, &vertices))
            return FALSE;
        u32 offset;
        int rect[4];
        u64 maskBytes;
        if (!ReadMaskRect(&r, &offset, rect, &maskBytes))
            return r.ok ? FALSE : Fail("the zones record is cut short");
        // Tested after the whole entry has been read, so leaving the zone out does not disturb the
        // position of the next one.
        if (!VertexCountUsable(vertexCount))
            continue;
        // Must precede the rounding below, which turns the altitude into an int.
        if (!std::isfinite(altitude) || std::fabs(altitude) > ZONES_MAX_ALTITUDE)
            return Fail("a zone altitude is not finite or out of range");
        if (defId && !FindDef(zones, defId))
            return Fail("a zone names no definition");
        Zone *zone = ZoneCreate(zones, defId, vertexCount, vertices.data(), seed,
                                (float)MathRoundToInt(altitude), offset, rect);
        ASSERT(zone);
        masks.push_back({offset, maskBytes});
        if (zones->list.hasPartition) {
            float bounds[4];
            ZoneGetBounds(&zones->list, zone, bounds);
            // ZonePopulateChunk finds zones through the partition, so a zone that is not placed
            // here would grow nothing.
            PartitionPlace(&zones->list.partition, zone, bounds);
        }
    }
    if (!r.ok)
        return Fail("the zones record is cut short");
    ZoneListFinish(&zones->list);

    // 5. masks
    if (!chunk->Record(ZONES_TAG_MASKS, &r))
        return Fail("the masks record is missing or runs past the chunk");
    u32 maskCount = (u32)r.Left();
    // ZoneChunkCoverage reads at the stored offset with no check of its own, so a range that does
    // not fit is refused here. The sum is taken in 64 bits.
    for (const PendingMask &m : masks)
        if ((u64)m.offset + m.bytes > maskCount)
            return Fail("a zone's mask runs past the masks record");
    zones->list.maskBytes.Assign(r.p, maskCount);
    zones->list.maskBytes.SetAlloc(maskCount, maskCount);

    // 6. end
    if (!chunk->Tag(ZONES_TAG_END) || (chunk->U32(), !chunk->ok))
        return Fail("the end record is missing");
    return TRUE;
}

}  // namespace

ZonesElement *ZonesImportEx(const Rect2f *mapRect, u32 mapFlags, u32 bloatDataLength,
                            const void *bloatData, const char16_t *deps, u32 importFlags) {
    ASSERT(!bloatDataLength || bloatData);
    u32 length = bloatDataLength;
    const void *data = bloatData;
    BOOL graphics = !(importFlags & ZONES_IMPORT_NO_GRAPHICS);
    ZonesElement *zones = ZonesConstruct(mapRect, mapFlags, TRUE, graphics);
    if (!zones)
        return nullptr;
    const u8 *bytes = (const u8 *)data;
    Reader chunk{bytes, bytes + length};
    // A failed stage leaves zones, definitions and partition entries behind; ZonesDestroy copes
    // with any such half-built state.
    if (!ImportStages(zones, &chunk, deps, importFlags)) {
        ZonesDestroy(zones);
        return nullptr;
    }
    // The windows are still empty after an import: nothing is placed until the first update.
    if (graphics)
        ZoneClusterBuildKinds(zones);
    zones->m_propsInvalid = TRUE;
    return zones;
}

ZonesElement *ZonesImport(const Rect2f *mapRect, u32 mapFlags, u32 length, const void *data,
                          const char16_t *deps) {
    return ZonesImportEx(mapRect, mapFlags, length, data, deps, 0);
}

// ---- bloat -----------------------------------------------------------------------------------------
namespace {

void PutU8(TArray<u8> *out, u8 v) {
    out->Add(v);
}
void PutU32(TArray<u8> *out, u32 v) {
    u8 b[4];
    StoreU32Le(b, v);
    out->AddN(b, 4);
}
void PutF32(TArray<u8> *out, float v) {
    PutU32(out, std::bit_cast<u32>(v));
}
// Fills in a length field written earlier as 0, counting the bytes behind the field: with the
// field at 9 and 50 bytes in the buffer, it stores 37.
void PatchLength(TArray<u8> *out, unsigned at) {
    StoreU32Le(out->Ptr(at), out->Count() - at - 4);
}
// The next record as it stands: tag, u32 length, payload.
BOOL CopyRecord(Reader *r, u8 tag, TArray<u8> *out) {
    Reader record{};
    if (!r->Record(tag, &record))
        return FALSE;
    PutU8(out, tag);
    PutU32(out, (u32)record.Left());
    out->AddN(record.p, (unsigned)record.Left());
    return TRUE;
}

// What the scratch zone cannot give back: it is created without a definition, so the id has to be
// carried here. Entries run parallel to the scratch list's zones.
struct BloatZone {
    u32 defId;
    u32 seed;
    float altitude;
};

// Walks the stripped payload once and writes the bloated one as it goes. Definitions and zones
// have no length field in the stripped form, so they must be parsed field by field to find where
// they end, while the kinds and end records are copied whole.
BOOL BloatStages(ZonesElement *scratch, Reader *r, TArray<u8> *out) {
    // 1. header
    if (r->U32() != ZONES_MAGIC || r->U8() != ZONES_VERSION || !r->ok)
        return Fail("bad stripped header");
    PutU32(out, ZONES_MAGIC);
    PutU32(out, ZONES_VERSION);

    // 2. definitions, without their names
    if (!r->Tag(ZONES_TAG_DEFS))
        return Fail("the stripped definitions record is missing");
    u32 defCount = r->U32();
    if (!r->ok)
        return Fail("the stripped definitions record is cut short");
    PutU8(out, ZONES_TAG_DEFS);
    unsigned lengthAt = out->Count();
    PutU32(out, 0);
    PutU32(out, defCount);
    for (u32 d = 0; d < defCount; ++d) {
        u32 id = r->U32();
        // Skips the definition's name up to its zero character. A read past the end also yields 0,
        // so the loop stops there, and the check on the arrays below reports it.
        while (r->ok && r->U16())
            ;
        u32 layers = r->U32();
        u32 models = r->U32();
        const u8 *arrays = r->Take((u64)layers * ZONES_LAYER_BYTES + (u64)models * ZONES_MODEL_BYTES);
        if (!arrays)
            return Fail("a stripped definition runs past the chunk");
        PutU32(out, id);
        PutU32(out, layers);
        PutU32(out, models);
        // The arrays are copied without looking at their values; ReadDefArrays checks them when
        // the result is imported.
        out->AddN(arrays, (unsigned)(layers * ZONES_LAYER_BYTES + models * ZONES_MODEL_BYTES));
    }
    PatchLength(out, lengthAt);

    // 3. cluster kinds, as they stand
    if (!CopyRecord(r, ZONES_TAG_KINDS, out))
        return Fail("the cluster kinds record is missing or runs past the chunk");

    // 4. zones, with their masks computed
    if (!r->Tag(ZONES_TAG_ZONES))
        return Fail("the stripped zones record is missing");
    u32 zoneCount = r->U32();
    if (!r->ok)
        return Fail("the stripped zones record is cut short");
    std::vector<BloatZone> kept;
    std::vector<Coord2f> vertices;
    for (u32 z = 0; z < zoneCount; ++z) {
        BloatZone entry;
        entry.defId = r->U32();
        entry.seed = r->U8();
        u16 code = r->U16();
        u32 vertexCount = r->U32();
        if (!r->ok)
            return Fail("the stripped zones record is cut short");
        // Spreads the 16-bit code over 50,000 units starting at -25,000, in steps of 50000 /
        // 65536. Code 32768 gives exactly 0.
        entry.altitude = (float)(code * 0.762939453125 - 25000.0);
        if (!ReadVertices(r, vertexCount, &vertices))
            return FALSE;
        if (!VertexCountUsable(vertexCount))
            continue;
        // Definition 0 is passed because the scratch element has no definitions. The missing
        // offset makes ZoneCreate compute the mask.
        if (!ZoneCreate(scratch, 0, vertexCount, vertices.data(), entry.seed, entry.altitude,
                        ZONE_MASK_NO_OFFSET, nullptr))
            return FALSE;
        // Pushed right after a successful ZoneCreate, which keeps index i the same in kept and in
        // the list's zones.
        kept.push_back(entry);
    }
    ZoneListFinish(&scratch->list);
    const ZoneList &list = scratch->list;
    // A zone's fixed part is 33 bytes: id 4, seed 1, altitude 4, vertex count 4, mask offset 4 and
    // rectangle 16. The 64 leaves room for the record headers.
    u64 total = (u64)out->Count() + 64 + (u64)list.maskBytes.Count() +
                (u64)kept.size() * 33 + (u64)list.vertices.Count() * 8;
    if (total > 0xFFFFFFF0ull)
        return Fail("the bloated chunk would pass 4 GiB");
    PutU8(out, ZONES_TAG_ZONES);
    lengthAt = out->Count();
    PutU32(out, 0);
    PutU32(out, (u32)kept.size());
    for (unsigned i = 0; i < kept.size(); ++i) {
        const Zone *zone = list.zones[i];
        PutU32(out, kept[i].defId);
        PutU8(out, (u8)kept[i].seed);
        PutF32(out, kept[i].altitude);
        PutU32(out, zone->vertexCount);
        for (u32 v = 0; v < zone->vertexCount; ++v) {
            const Coord2f &p = list.vertices[zone->firstVertex + v];
            PutF32(out, p.x);
            PutF32(out, p.y);
        }
        // The offset counts from the start of maskBytes, which is written below as one whole
        // record and loaded back the same way, so it needs no adjustment.
        PutU32(out, zone->maskOffset);
        for (int c : zone->maskRect)
            PutU32(out, (u32)c);
    }
    PatchLength(out, lengthAt);

    // 5. masks
    PutU8(out, ZONES_TAG_MASKS);
    PutU32(out, list.maskBytes.Count());
    out->AddN(list.maskBytes.Ptr(), list.maskBytes.Count());

    // 6. end, as it stands
    if (!CopyRecord(r, ZONES_TAG_END, out))
        return Fail("the end record is missing or runs past the chunk");
    return TRUE;
}

}  // namespace

// Appends to out, so anything already there is kept. On failure out is cut back to its starting
// length and no partial payload remains.
BOOL ZonesBloat(const Rect2f *mapRect, u32 mapFlags, u32 stripDataLength, const void *stripData,
                TArray<u8> *out) {
    ASSERT(!stripDataLength || stripData);
    u32 length = stripDataLength;
    const void *strippedData = stripData;
    TArray<u8> *buffer = out;
    ASSERT(buffer);
    ZonesElement *scratch = ZonesConstruct(mapRect, mapFlags, FALSE, FALSE);
    if (!scratch)
        return FALSE;
    unsigned start = out->Count();
    const u8 *bytes = (const u8 *)strippedData;
    Reader r{bytes, bytes + length};
    BOOL ok = BloatStages(scratch, &r, out);
    ZonesDestroy(scratch);
    if (!ok)
        out->SetCountFewer(start);
    return ok;
}

// ---- links and the frame ---------------------------------------------------------------------------
ClientTerrain *ZonesLinkTerrain(ZonesElement *zones, ClientTerrain *terrain) {
    ASSERT(zones);
    // The terrain may be null: placements are then accepted without tile, height, slope or shadow
    // tests, and items stand upright unless their zone's normal says otherwise.
    zones->list.terrain = terrain;
    return terrain;
}

void ZonesLinkEnvironment(ZonesElement *zones, EnvElement *environment) {
    ASSERT(zones);
    zones->list.environment = environment;
}

void ZonesUpdate(ZonesElement *zones, const Coord3f *eye, const Coord3f *target) {
    ASSERT(zones);
    // The map's frame trace lists the elements' updates in order.
    LogMsg(LOG_TYPE_DEBUG, "ZonesUpdate()");
    ZoneMapUpdate(zones, eye, target);
    // Cleared after the update has run, which is what allows ZonesRender to pass its check.
    zones->m_propsInvalid = FALSE;
}

void ZonesRender(ZonesElement *zones, unsigned pass, float elapsed, float swayRate, u32 frame,
                 TArray<HGrModel> *models) {
    ASSERT(zones);
    ASSERT(models);
    const BOOL &m_propsInvalid = zones->m_propsInvalid;
    ASSERT(!m_propsInvalid);
    LogMsg(LOG_TYPE_DEBUG, "ZonesRender(%u, %u)", pass, frame);
    ZoneMapRender(zones, pass, elapsed, swayRate, frame, models);
}

// Reads the lists as they stand and changes nothing, so it can be called between rendering passes.
void ZonesGetRenderCounts(ZonesElement *zones, unsigned placements[2], unsigned clusters[2]) {
    ASSERT(zones);
    for (unsigned pass = 0; pass < 2; ++pass) {
        placements[pass] = zones->map.placements[pass].Count();
        clusters[pass] = zones->map.clusterList[pass].Count();
    }
}

void ZonesSetActive(ZonesElement *zones, BOOL active) {
    ASSERT(zones);
    // The map stores the opposite sense, hence the inversion.
    zones->map.frozen = active ? FALSE : TRUE;
}

// Appending the placements leaves the displayed items marked invalid, so another ZonesUpdate is
// required before the next ZonesRender, or its assertion fails. minMipLevel must be below
// ZONE_LEVEL_COUNT.
void ZonesGetPlacements(ZonesElement *zones, unsigned minMipLevel, BOOL skipZeroRadius,
                        TArray<ZonePlacement> *placementArray) {
    ASSERT(zones);
    ASSERT(minMipLevel < ZONE_LEVEL_COUNT);
    ASSERT(placementArray);
    ZoneMapGetPlacements(zones, minMipLevel, skipZeroRadius, placementArray);
    zones->m_propsInvalid = TRUE;
}
