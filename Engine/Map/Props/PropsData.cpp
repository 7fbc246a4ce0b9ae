// Props payload helpers, the element's construction and destruction, and the import of a bloated
// payload.
#include <cmath>
#include <new>

#include "Base/Os/ByteOrder.h"
#include "Base/Os/Mem.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Map/Props/PropsInt.h"
#include "Engine/Map/Services/MsChunk.h"

// Scales the detail distance when PropsCreate runs. Level 1 gives 21504, level 2 would give 43008
// and is capped at 36864, and level 0 gives 0.
unsigned g_propsDetailLevel = 1;

namespace {

const float PROPS_DETAIL_STEP = 21504.0f;
const float PROPS_DETAIL_MAX = 36864.0f;
// Last resort in CreateProp, for a prop with a radius neither in its record nor from its model
// file.
const float PROPS_DEFAULT_RADIUS = 200.0f;
const char PROP_ALLOC_TAG[] = "IProps::Prop";

BOOL AllFinite(const float *v, unsigned n) {
    for (unsigned i = 0; i < n; ++i) {
        if (!std::isfinite(v[i]))
            return FALSE;
    }
    return TRUE;
}

// A cursor over one record of the payload; every read checks that it fits.
struct Reader {
    const u8 *p;
    const u8 *end;
    // Compares in 64 bits against what is left, so a large count can't wrap into a small size.
    BOOL Fits(u64 bytes) const { return bytes <= (u64)(end - p); }
};

}  // namespace

// Must ignore case just as PropsNameEqual does, because names that compare equal have to hash
// alike for the tables to find them.
size_t PropsNameHash::operator()(const std::u16string &s) const {
    return StrHashI(s.c_str());
}
bool PropsNameEqual::operator()(const std::u16string &a, const std::u16string &b) const {
    return !StrCmpI(a.c_str(), b.c_str());
}

// Angles are in 256ths of a turn, so 64 is a right angle. With all three at 0, forward is (0, 1,
// 0) and up is (0, 0, -1), as z grows downward. An angleZ of 64 turns forward to (1, 0, 0). Both
// vectors have length 1 apart from rounding.
void PropsAngleVectors(u8 angleX, u8 angleY, u8 angleZ, float forward[3], float up[3]) {
    const float step = 0.024543693f;
    float a = (float)angleX * step;
    float b = (float)angleY * step;
    float c = (float)angleZ * step;
    float sa = std::sin(a), ca = std::cos(a);
    float sb = std::sin(b), cb = std::cos(b);
    float sc = std::sin(c), cc = std::cos(c);
    forward[0] = sc * cb - cc * sa * sb;
    forward[1] = cc * ca;
    forward[2] = -sb * sc - cc * sa * cb;
    up[0] = -sb * ca;
    up[1] = -sa;
    up[2] = -cb * ca;
}

float PropsScaleFromCode(u8 code) {
    // The constant's bits are 1.9921875 / 256. Code 0 thus gives 0.0078125, so a scale is never 0,
    // code 128 gives 1.00390625 and code 255 about 1.992.
    return (float)code * std::bit_cast<float>(0x3BFF0000u) + 0.0078125f;
}

// names is a run of zero-terminated strings closed by an empty one, and the index gets the offset
// where each begins. "ab", "cde" and the closing empty string give 0 and 3. Without names the
// index stays empty, so any file number is then out of range.
void PropsBuildNameIndex(TArray<u32> *index, const char16_t *names) {
    ASSERT(index);
    ASSERT(!index->Count() && "!m_charIndex.Count()");
    if (!names)
        return;
    for (u32 at = 0; names[at]; at += StrLen(names + at) + 1)
        index->Add(at);
}

// Returns 0 for a name that isn't an archive name. Callers take that as a prop without model data,
// not as an error of the payload.
u32 PropsArchiveId(const char16_t *name) {
    u32 fileId = ExtractArchiveFileId(name, nullptr);
    if (!fileId)
        LogMsg(LOG_TYPE_ERROR, u"Props: '%s' is not an archive name: no model, no collision data",
               name);
    return fileId;
}

// ---- construction ----------------------------------------------------------------------------------
// Cells on a side of an extent; above PROPS_MAX_CELLS for what the partition cannot hold.
static double CellsOf(float extent) {
    // An extent that is empty, reversed or not a number returns a value over the limit, so
    // PropsCreate has one test for refusing it.
    if (!std::isfinite(extent) || extent <= 0)
        return PROPS_MAX_CELLS + 1.0;
    // Stays a double because a huge finite extent might not fit an integer. An extent under half a
    // cell rounds to 0, which PropsCreate refuses as well.
    return std::round((double)extent / PROPS_CELL_UNITS);
}

// Makes an empty element for the map's rectangle, or logs and returns NULL when the partition
// can't cover it. PropsDestroy releases it.
Props *PropsCreate(const Rect2f *mapRect) {
    ASSERT(mapRect);
    double cellsX = CellsOf(mapRect->x1 - mapRect->x0);
    double cellsY = CellsOf(mapRect->y1 - mapRect->y0);
    if (!std::isfinite(mapRect->x0) || !std::isfinite(mapRect->y0) || cellsX < 1 || cellsY < 1 ||
        cellsX > PROPS_MAX_CELLS || cellsY > PROPS_MAX_CELLS) {
        LogMsg(LOG_TYPE_ERROR, "Props: the map rectangle (%g, %g, %g, %g) needs more than %u cells "
               "on a side", mapRect->x0, mapRect->y0, mapRect->x1, mapRect->y1, PROPS_MAX_CELLS);
        return nullptr;
    }
    Props *props = new Props();
    props->fileTable.reserve(8);
    props->idTable.reserve(8);
    props->m_vertexArray.SetGrowStep(32);
    props->alwaysList.SetGrowStep(64);
    props->propArray.SetGrowStep(64);
    props->grModels.SetGrowStep(64);
    props->backgroundList.SetGrowStep(64);
    props->mainList.SetGrowStep(64);
    props->pathingPoints.SetGrowStep(10);
    props->pathMapTable.SetGrowStep(128);
    props->portalPoints.SetGrowStep(32);
    props->detailDistance = std::min((float)g_propsDetailLevel * PROPS_DETAIL_STEP, PROPS_DETAIL_MAX);
    PartitionInit(&props->partition);
    // The partition links props through their tags member, which it finds by this offset, so it
    // has to be set before any prop is placed.
    props->partition.m_objLinkOffset = (u32)LINK_OFFSET(IProps::Prop, tags);
    props->partition.m_queryStamp = 0;
    const float bounds[4] = {mapRect->x0, mapRect->y0, mapRect->x1, mapRect->y1};
    PartitionCreate(&props->partition, bounds, PROPS_CELL_TILES);
    // Uses the partition's inverse cell size and so comes after PartitionCreate. It rounds up so
    // that the cells reach at least as far as the detail distance: 2.3 cells become 3.
    props->cellRadius = MathCeilToUnsigned(props->detailDistance * props->partition.m_invCellSize);
    PropsInitRunTime(props);
    return props;
}

// Also cleans up after a failed import, when propArray may be only partly filled.
void PropsDestroy(Props *props) {
    ASSERT(props);
    props->alwaysList.SetCount(0);
    // The partition's links lie inside the props, so they are undone before the props are freed.
    PartitionRemoveAll(&props->partition);
    props->fileTable.clear();
    for (IProps::Prop *prop : props->propArray) {
        if (!prop)
            continue;
        if (prop->model)
            PropsGetRunCalls()->close(prop->model);
        MemFree(prop->textureName);
        // Props are built by placement new in memory from propAlloc, so the destructor is called
        // by hand before the block goes back.
        prop->~Prop();
        props->propAlloc.Free(prop);
    }
    props->propAlloc.Destroy(PROP_ALLOC_TAG);
    PartitionDestroy(&props->partition);
    delete props;
}

// ---- import ------------------------------------------------------------------------------------------
static PropFile *FindFile(Props *props, const char16_t *name) {
    std::u16string key(name);
    auto found = props->fileTable.find(key);
    if (found != props->fileTable.end())
        return found->second.get();
    auto file = std::make_unique<PropFile>();
    file->name = key;
    if (!PropsArchiveId(name))
        file->flags |= PROP_FILE_DISK_PATH;
    // Taken before the move below empties file.
    PropFile *result = file.get();
    props->fileTable.emplace(std::move(key), std::move(file));
    return result;
}

// A bloated record (48 bytes at p) into a new prop at the end of propArray.
static void CreateProp(Props *props, const u8 *p, const char16_t *name, u32 fileIndex) {
    void *block = props->propAlloc.Alloc(sizeof(IProps::Prop), PROP_ALLOC_TAG);
    IProps::Prop *prop = new (block) IProps::Prop{};
    PartitionLinkInit(&prop->tags);
    prop->mainStamp = 0xFFFFFFFF;
    prop->backgroundStamp = 0xFFFFFFFF;
    // Equals the slot the prop is about to get, so it must be read before the Add below.
    prop->index = props->propArray.Count();
    for (unsigned i = 0; i < 3; ++i) {
        prop->position[i] = LoadF32Le(p + 2 + 4 * i);
        prop->up[i] = LoadF32Le(p + 14 + 4 * i);
        prop->forward[i] = LoadF32Le(p + 26 + 4 * i);
    }
    prop->scale = LoadF32Le(p + 38);
    prop->modelData = FindFile(props, name);
    prop->opacity = 1.0f;
    prop->fadeDelay = 1.5f;
    prop->flags = p[46];
    prop->fileIndex = fileIndex;
    float radius = LoadF32Le(p + 42);
    // A stored radius of 0 means unknown. The file's own radius times the scale is tried next, and
    // PROPS_DEFAULT_RADIUS is used if that is 0 too. The partition thus never gets a circle of
    // size 0.
    if (radius == 0)
        radius = prop->modelData->radius * prop->scale;
    if (radius == 0)
        radius = PROPS_DEFAULT_RADIUS;
    prop->radius = radius;
    props->propArray.Add(prop);
    // A prop with this flag is kept on alwaysList and not placed in the partition.
    if (prop->flags & PR_FLAG_UNPARTITIONED) {
        props->alwaysList.Add(prop);
    } else {
        const float center[2] = {prop->position[0], prop->position[1]};
        PartitionPlaceCircle(&props->partition, prop, center, radius);
    }
}

namespace {

// Carried through the import steps. p moves from record to record, and nameIndex turns file
// numbers into offsets in names. keep tells whether the path arrays are stored or just stepped
// over.
struct ImportState {
    Props *props;
    const u8 *p;
    const u8 *end;
    const char16_t *names;
    TArray<u32> nameIndex;
    BOOL keep;
};

// Opens the record of tag; r covers exactly its payload.
BOOL OpenRecord(ImportState *s, unsigned tag, Reader *r) {
    u32 length = 0;
    if (!MsChunkReadTag(MAP_STAGE_BLOAT, &s->p, s->end, tag, &length))
        return FALSE;
    r->p = s->p;
    r->end = s->p + length;
    // The shared cursor moves past the record at once, so the next step starts in the right place
    // however much of r is read.
    s->p = r->end;
    return TRUE;
}

BOOL ReadHeader(ImportState *s) {
    if ((size_t)(s->end - s->p) < 5 || LoadU32Le(s->p) != PROPS_MAGIC ||
        (s->p[4] != PROPS_VERSION && s->p[4] != PROPS_VERSION_NEWEST))
        return FALSE;
    s->p += 5;
    return TRUE;
}

BOOL ReadProps(ImportState *s) {
    Reader r;
    if (!OpenRecord(s, 0, &r) || !r.Fits(2))
        return FALSE;
    unsigned count = LoadU16Le(r.p);
    r.p += 2;
    Props *props = s->props;
    props->propArray.SetAlloc(props->propArray.Count() + count, props->propArray.Count());
    for (unsigned i = 0; i < count; ++i) {
        if (!r.Fits(PROPS_BLOATED_RECORD_BYTES))
            return FALSE;
        const u8 *rec = r.p;
        u32 fileIndex = LoadU16Le(rec);
        if (fileIndex >= s->nameIndex.Count())
            return FALSE;
        // Position, up, forward, scale and radius are eleven floats in a row from offset 2. The
        // radius is fields[10], at 2 + 4 * 10 = 42.
        float fields[11];
        for (unsigned k = 0; k < 11; ++k)
            fields[k] = LoadF32Le(rec + 2 + 4 * k);
        if (!AllFinite(fields, 11)) {
            LogMsg(LOG_TYPE_ERROR, "Props: prop %u has a field that is not a number", i);
            return FALSE;
        }
        // The partition radius: 0 takes the model's, anything else must be a size.
        if (fields[10] < 0) {
            LogMsg(LOG_TYPE_ERROR, "Props: prop %u has the radius %g", i, (double)fields[10]);
            return FALSE;
        }
        r.p += PROPS_BLOATED_RECORD_BYTES;
        // The prop joins propArray before its footprint is checked. If that check fails,
        // PropsDestroy frees it along with the others.
        CreateProp(props, rec, s->names + s->nameIndex[fileIndex], fileIndex);
        unsigned n = rec[47];
        if (!n)
            continue;
        if (!r.Fits((u64)n * 8))
            return FALSE;
        // Enough for any footprint, as the vertex count is a single byte.
        Coord2f points[255];
        for (unsigned k = 0; k < n; ++k)
            points[k] = {LoadF32Le(r.p + 8 * k), LoadF32Le(r.p + 8 * k + 4)};
        if (!AllFinite(&points[0].x, 2 * n))
            return FALSE;
        r.p += 8 * n;
        // The prop CreateProp has just added is the last one in the array.
        IProps::Prop *prop = props->propArray.Top();
        prop->footprintCount = n;
        prop->footprintFirst = PropsAddVertices(props, n, points);
    }
    // Bytes left over after the last prop make the record malformed.
    return r.p == r.end;
}

// Tags 1, 2 and 3: u32 n and n items of itemBytes, exactly.
BOOL ReadArray(ImportState *s, unsigned tag, unsigned itemBytes, Reader *items, u32 *n) {
    Reader r;
    if (!OpenRecord(s, tag, &r) || !r.Fits(4))
        return FALSE;
    *n = LoadU32Le(r.p);
    r.p += 4;
    // The product is taken in 64 bits: 0x20000000 items of 8 bytes would wrap to 0 in 32 bits and
    // match an empty record.
    if ((u64)*n * itemBytes != (u64)(r.end - r.p))
        return FALSE;
    *items = r;
    return TRUE;
}

// Opens the three records even without keep, so that the cursor gets past them and their sizes are
// checked. Whether coordinates are finite is tested only for arrays that are kept.
BOOL ReadPathing(ImportState *s) {
    Reader r;
    u32 n = 0;
    if (!ReadArray(s, 1, PATH_POINT_BYTES, &r, &n))
        return FALSE;
    if (s->keep) {
        TArray<PathPoint> &points = s->props->pathingPoints;
        points.SetCount(n);
        for (u32 i = 0; i < n; ++i)
            PathPointLoad(r.p + PATH_POINT_BYTES * i, &points[i]);
        for (const PathPoint &point : points) {
            if (!std::isfinite(point.x) || !std::isfinite(point.y) || !std::isfinite(point.z))
                return FALSE;
        }
    }
    if (!ReadArray(s, 2, 2, &r, &n))
        return FALSE;
    if (s->keep) {
        s->props->pathMapTable.SetCount(n);
        for (u32 i = 0; i < n; ++i)
            s->props->pathMapTable[i] = LoadU16Le(r.p + 2 * i);
    }
    if (!ReadArray(s, 3, 8, &r, &n))
        return FALSE;
    if (s->keep) {
        s->props->portalPoints.SetCount(n);
        for (u32 i = 0; i < n; ++i) {
            Coord2f &point = s->props->portalPoints[i];
            point = {LoadF32Le(r.p + 8 * i), LoadF32Le(r.p + 8 * i + 4)};
            if (!std::isfinite(point.x) || !std::isfinite(point.y))
                return FALSE;
        }
    }
    return TRUE;
}

BOOL ReadIds(ImportState *s) {
    Reader r;
    if (!OpenRecord(s, 4, &r) || !r.Fits(2))
        return FALSE;
    unsigned count = LoadU16Le(r.p);
    r.p += 2;
    if ((u64)count * 4 != (u64)(r.end - r.p))
        return FALSE;
    if (!count)
        return TRUE;
    Props *props = s->props;
    // Sized once, before the loop: idTable and the props keep pointers to these entries, which a
    // later resize could leave dangling.
    props->idEntries.SetCount(count);
    for (unsigned i = 0; i < count; ++i) {
        PropIdEntry *entry = &props->idEntries[i];
        entry->id = LoadU16Le(r.p + 4 * i);
        entry->propIndex = LoadU16Le(r.p + 4 * i + 2);
        if (entry->propIndex >= props->propArray.Count() || !props->propArray[entry->propIndex]) {
            LogMsg(LOG_TYPE_ERROR, "Props: id %u names prop %u of %u", entry->id, entry->propIndex,
                   props->propArray.Count());
            return FALSE;
        }
        // A repeated id goes to its last prop. If id 7 names prop 2 and then prop 5, PropsFindById
        // gives 5, while prop 2 still reports 7 in PropsGetPropInfo.
        props->idTable.insert_or_assign(entry->id, entry);
        IProps::Prop *prop = props->propArray[entry->propIndex];
        prop->idEntry = entry;
        // Props flagged PR_FLAG_IMPOSTOR_OK get their idEntry but not the PR_FLAG_HAS_ID flag.
        if (!(prop->flags & PR_FLAG_IMPOSTOR_OK))
            prop->flags |= PR_FLAG_HAS_ID;
    }
    return TRUE;
}

BOOL ReadTextures(ImportState *s) {
    // The record is optional, so the tag is looked at without moving the cursor. Any other tag is
    // left for ReadEnd to judge.
    if (s->p < s->end && *s->p != 6)
        return TRUE;
    Reader r;
    if (!OpenRecord(s, 6, &r) || !r.Fits(3) || r.p[0] != 0)
        return FALSE;
    unsigned count = LoadU16Le(r.p + 1);
    r.p += 3;
    if ((u64)count * 4 != (u64)(r.end - r.p))
        return FALSE;
    Props *props = s->props;
    for (unsigned i = 0; i < count; ++i) {
        u32 propIndex = LoadU16Le(r.p + 4 * i);
        u32 nameIndex = LoadU16Le(r.p + 4 * i + 2);
        if (propIndex >= props->propArray.Count() || !props->propArray[propIndex]) {
            LogMsg(LOG_TYPE_ERROR, "Props: texture %u names prop %u of %u", i, propIndex,
                   props->propArray.Count());
            return FALSE;
        }
        // An unknown name number, or a name outside the archive, is passed over and the prop keeps
        // its texture. A bad prop index above fails the import instead.
        if (nameIndex >= s->nameIndex.Count())
            continue;
        const char16_t *name = s->names + s->nameIndex[nameIndex];
        if (!PropsArchiveId(name))
            continue;
        IProps::Prop *prop = props->propArray[propIndex];
        // A prop may be named more than once, and the last usable name wins. The prop owns its
        // copy, which PropsDestroy frees.
        MemFree(prop->textureName);
        prop->textureName = StrDup(name);
    }
    return TRUE;
}

BOOL ReadEnd(ImportState *s) {
    u32 length = 0;
    // The end record must be empty as well as present.
    return MsChunkReadTag(MAP_STAGE_BLOAT, &s->p, s->end, MS_CHUNK_TAG_END, &length) && !length;
}

}  // namespace

// Builds an element from a bloated payload, or returns NULL after freeing what was built so far.
// The caller passes the result to PropsDestroy in the end. names need not outlive the call, since
// file and texture names are copied.
Props *PropsImport(const Rect2f *mapRect, u32 dataBytes, const void *data, const char16_t *names,
                   BOOL keep) {
    ASSERT(dataBytes);
    ASSERT(data);
    Props *props = PropsCreate(mapRect);
    if (!props)
        return nullptr;
    ImportState s{props, (const u8 *)data, (const u8 *)data + dataBytes, names, {}, keep};
    PropsBuildNameIndex(&s.nameIndex, names);
    // Follows the record order. ReadIds and ReadTextures look props up by index, so they depend on
    // ReadProps having filled propArray.
    BOOL ok = ReadHeader(&s) && ReadProps(&s) && ReadPathing(&s) && ReadIds(&s) &&
              ReadTextures(&s) && ReadEnd(&s);
    if (!ok) {
        LogMsg(LOG_TYPE_ERROR, "Props: the bloated payload is malformed at byte %u",
               (unsigned)(s.p - (const u8 *)data));
        PropsDestroy(props);
        return nullptr;
    }
    return props;
}

// ---- accessors -----------------------------------------------------------------------------------
void PropsGetPathingPoints(Props *props, TArray<PathPoint> *collisionPoints,
                           TArray<Coord2f> *portalPoints) {
    ASSERT(props);
    ASSERT(collisionPoints);
    ASSERT(portalPoints);
    // Appends to the caller's arrays without clearing them. An import without keep leaves both
    // sources empty.
    collisionPoints->AddArray(props->pathingPoints);
    portalPoints->AddArray(props->portalPoints);
}

const u16 *PropsGetPathMapProps(Props *props, unsigned *count) {
    ASSERT(props);
    ASSERT(count);
    *count = props->pathMapTable.Count();
    // Indexed by path map number, with the owning prop's index as the value. The memory belongs to
    // props.
    return props->pathMapTable.Ptr();
}

// Counts the slots of propArray, including any that hold NULL.
unsigned PropsGetCount(Props *props) {
    ASSERT(props);
    return props->propArray.Count();
}

u32 PropsFindById(Props *props, u32 id) {
    ASSERT(props);
    auto found = props->idTable.find(id);
    // An unknown id gives PROPS_NO_PROP, which callers must test for before using the result as an
    // index.
    return found == props->idTable.end() ? PROPS_NO_PROP : found->second->propIndex;
}

static IProps::Prop *PropAt(Props *props, unsigned index) {
    ASSERT(props);
    ASSERT(index < props->propArray.Count() && "index < m_count");
    // The slot may be NULL even for a valid index, so callers test the result.
    return props->propArray[index];
}

const char16_t *PropsGetFileName(Props *props, unsigned index) {
    IProps::Prop *prop = PropAt(props, index);
    // Gives a name only while the prop's model is loaded; PropsGetPropInfo reports it either way.
    return prop && prop->model ? prop->modelData->name.c_str() : nullptr;
}

// The name, footprint and texture pointers in info are borrowed from props and must not be freed
// by the caller.
BOOL PropsGetPropInfo(Props *props, unsigned index, PropsPropInfo *info) {
    ASSERT(info);
    IProps::Prop *prop = PropAt(props, index);
    if (!prop)
        return FALSE;
    info->fileIndex = prop->fileIndex;
    info->fileName = prop->modelData->name.c_str();
    for (unsigned i = 0; i < 3; ++i) {
        info->position[i] = prop->position[i];
        info->up[i] = prop->up[i];
        info->forward[i] = prop->forward[i];
    }
    info->scale = prop->scale;
    info->radius = prop->radius;
    info->flags = prop->flags;
    info->footprintCount = prop->footprintCount;
    // Points into the shared vertex pool, so a later PropsAddVertices may invalidate it.
    info->footprint = prop->footprintCount ? props->m_vertexArray.Ptr(prop->footprintFirst) : nullptr;
    info->id = prop->idEntry ? prop->idEntry->id : PROPS_NO_PROP;
    info->textureName = prop->textureName;
    info->sequence = prop->animationId;
    info->sequenceFlags = prop->animationFlags;
    info->colorIndex = prop->colorIndex;
    // Index 0 stands for no variant and gives the parameter 0 without a look at the table.
    info->variantParam = prop->variantIndex ? props->variantTable[prop->variantIndex].param : 0;
    return TRUE;
}
