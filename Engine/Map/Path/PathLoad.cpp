// Loading the bloated payload. The payload is outside data: every index, count and float is
// checked before use, and a damaged payload yields NULL with one error line naming the check.
#include <algorithm>
#include <bit>
#include <cmath>
#include <new>
#include <unordered_map>

#include "Base/Os/ByteOrder.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Map/Path/Path.h"
#include "Engine/Map/Services/MapProcs.h"
#include "Engine/Map/Services/MsChunk.h"

namespace {

// Counts, start points, vertices, trapezoids, root, x nodes, y nodes, sink nodes, portal
// trapezoids and portals. With 5 header bytes each, 32 bytes of counts and 1 root byte, the least
// map takes 83 bytes.
const unsigned MAP_RECORD_COUNT = 10;
const unsigned RECORD_HEADER_BYTES = 5;
// An exclusive limit: a portal may span at most 1023 trapezoids.
const u32 PORTAL_TRAPEZOID_LIMIT = 1024;
// Four u32 neighbours (16), two u16 portal indexes (4) and six floats (24). ReadMap must read
// exactly these fields, or the length check and the reads drift apart.
const unsigned TRAPEZOID_BYTES = 44;
// Two vertex indexes and two child indexes, each a u32; a y node has a single vertex index and so
// takes 12.
const unsigned X_NODE_BYTES = 16;
const unsigned Y_NODE_BYTES = 12;
// Four u16 fields and the one-byte sides.
const unsigned PORTAL_BYTES = 9;
// Header, tag 0 and tag 3 of a map: the least one map takes.
const unsigned MIN_MAP_BYTES = MAP_RECORD_COUNT * RECORD_HEADER_BYTES + 32 + 1;

// Returns FALSE so that a check can log and fail in one statement. Callers further up pass the
// FALSE on without logging again, which keeps it to one line per damaged payload.
BOOL Refuse(const char *check) {
    LogMsg(LOG_TYPE_ERROR, "Path: damaged data (%s)", check);
    return FALSE;
}

// A reader over one record's payload.
struct Reader {
    // The read methods do no bounds checks. They rely on ReadRecord having matched the payload
    // length to the exact number of bytes the caller will take.
    const u8 *p;
    const u8 *end;
    u32 U32() {
        u32 v = LoadU32Le(p);
        p += 4;
        return v;
    }
    u16 U16() {
        u16 v = LoadU16Le(p);
        p += 2;
        return v;
    }
    u8 U8() { return *p++; }
    float F32() { return std::bit_cast<float>(U32()); }
};

// Reads the record header of `tag` whose payload must be exactly `bytes` long.
BOOL ReadRecord(const u8 **cursor, const u8 *end, unsigned tag, u64 bytes, Reader *reader) {
    u32 length = 0;
    if (!MsChunkReadTag(MAP_STAGE_BLOAT, cursor, end, tag, &length))
        return Refuse("record tag or length");
    if (length != bytes)
        return Refuse("record length");
    // The reader keeps the payload while the cursor moves past it at once, so the next ReadRecord
    // starts at the next tag however much has been read.
    reader->p = *cursor;
    reader->end = *cursor + length;
    *cursor += length;
    return TRUE;
}

// State that runs across all maps of one load. Ids are never restarted per map, so they are unique
// in the whole path; node ids begin at 1 and trapezoid ids at 0.
struct LoadContext {
    PathState *path;
    u32 nextNodeId = 1;
    u32 nextTrapezoidId = 0;
    // Keyed by map index in the upper bits and portal id in the low 16, so map 2 with id 7 is
    // 0x20007. The pointers stay good because a map's block is allocated once and not moved.
    std::unordered_map<u64, PathPortal *> portals;
};

// Rounds up to a multiple of 8: 13 becomes 16, and 16 stays 16.
size_t Align8(size_t n) {
    return (n + 7) & ~(size_t)7;
}

// All arrays of a map lie in this one block, so a single free releases them and leaves the map's
// other pointers dangling.
void FreeMap(PathMap *map) {
    MemFree(map->block);
    map->block = nullptr;
}

// One index space holds three kinds of node, told apart by range, so the highest range must be
// tested first. The flag is written only on failure, which lets a caller resolve several children
// and test it once. The null index gives nullptr and is no error.
PathQueryNode *ResolveNode(const PathMap &map, u32 index, BOOL *ok) {
    if (index == PATH_NULL_INDEX)
        return nullptr;
    if (index >= PATH_FIRST_SINK_NODE_INDEX) {
        if (index - PATH_FIRST_SINK_NODE_INDEX < map.sinkNodeCount)
            return &map.sinkNodes[index - PATH_FIRST_SINK_NODE_INDEX];
        *ok = Refuse("sink node index");
    } else if (index >= PATH_FIRST_Y_NODE_INDEX) {
        if (index - PATH_FIRST_Y_NODE_INDEX < map.yNodeCount)
            return &map.yNodes[index - PATH_FIRST_Y_NODE_INDEX];
        *ok = Refuse("y node index");
    } else {
        if (index < map.xNodeCount)
            return &map.xNodes[index];
        *ok = Refuse("x node index");
    }
    return nullptr;
}

// Unlike ResolveNode this logs nothing, so that the caller can name the kind of index that failed.
BOOL ResolveTrapezoid(const PathMap &map, u32 index, BOOL allowNull, PathTrapezoid **out) {
    if (index == PATH_NULL_INDEX && allowNull) {
        *out = nullptr;
        return TRUE;
    }
    if (index >= map.trapezoidCount)
        return FALSE;
    *out = &map.trapezoids[index];
    return TRUE;
}

// The ten records of one path map.
BOOL ReadMap(LoadContext *ctx, unsigned mapIndex, const u8 **cursor, const u8 *end) {
    PathStaticData *data = ctx->path->staticData;
    PathMap &map = data->map[mapIndex];
    Reader r;
    if (!ReadRecord(cursor, end, PATH_TAG_MAP_COUNTS, 32, &r))
        return FALSE;
    map.startPointCount = r.U32();
    // Kept local, since the x and y nodes take copies of the coordinates and the map stores no
    // vertices.
    u32 vertexCount = r.U32();
    map.trapezoidCount = r.U32();
    map.xNodeCount = r.U32();
    map.yNodeCount = r.U32();
    map.sinkNodeCount = r.U32();
    map.portalCount = r.U32();
    map.portalTrapezoidCount = r.U32();

    // Every count must fit the bytes left before anything is allocated.
    u64 need = (u64)(MAP_RECORD_COUNT - 1) * RECORD_HEADER_BYTES + 1 +
               8 * (u64)map.startPointCount + 8 * (u64)vertexCount +
               (u64)TRAPEZOID_BYTES * map.trapezoidCount + (u64)X_NODE_BYTES * map.xNodeCount +
               (u64)Y_NODE_BYTES * map.yNodeCount + 4 * (u64)map.sinkNodeCount +
               4 * (u64)map.portalTrapezoidCount + (u64)PORTAL_BYTES * map.portalCount;
    // The sum covers the nine remaining record headers, the root byte and all arrays. It is taken
    // in 64 bits so that huge u32 counts cannot wrap to a small need, and it ties the allocation
    // below to the size of the payload.
    if (need > (u64)(end - *cursor))
        return Refuse("map counts");
    // PATH_NO_PORTAL marks a side without a portal, so the highest real index must stay below it.
    if (map.portalCount > PATH_NO_PORTAL)
        return Refuse("portal count");
    // Both id counters are u32 and carry on from earlier maps, so the running totals are checked
    // as well as this map's counts.
    if (ctx->nextTrapezoidId + (u64)map.trapezoidCount > 0xFFFFFFFFull ||
        ctx->nextNodeId + (u64)map.xNodeCount + map.yNodeCount + map.sinkNodeCount > 0xFFFFFFFFull)
        return Refuse("map counts");

    // Lays the arrays out one after another in a single block, each starting on a multiple of 8
    // for its pointers. An array that ends at byte 20 puts the next at 24.
    size_t offStart = 0;
    size_t offTrap = Align8(offStart + sizeof(PathPoint2) * (size_t)map.startPointCount);
    size_t offX = Align8(offTrap + sizeof(PathTrapezoid) * (size_t)map.trapezoidCount);
    size_t offY = Align8(offX + sizeof(PathXNode) * (size_t)map.xNodeCount);
    size_t offSink = Align8(offY + sizeof(PathYNode) * (size_t)map.yNodeCount);
    size_t offPortalTrap = Align8(offSink + sizeof(PathSinkNode) * (size_t)map.sinkNodeCount);
    size_t offPortal = Align8(offPortalTrap + sizeof(PathTrapezoid *) * (size_t)map.portalTrapezoidCount);
    size_t total = Align8(offPortal + sizeof(PathPortal) * (size_t)map.portalCount);
    // Zeroed memory matters: a portal's pair must read as null until its partner is found. A map
    // with no elements still gets 8 bytes.
    u8 *block = (u8 *)ALLOCZERO(total ? total : 8);
    map.block = block;
    map.startPoints = (PathPoint2 *)(block + offStart);
    map.trapezoids = (PathTrapezoid *)(block + offTrap);
    map.xNodes = (PathXNode *)(block + offX);
    map.yNodes = (PathYNode *)(block + offY);
    map.sinkNodes = (PathSinkNode *)(block + offSink);
    map.portalTrapezoids = (PathTrapezoid **)(block + offPortalTrap);
    map.portals = (PathPortal *)(block + offPortal);

    if (!ReadRecord(cursor, end, PATH_TAG_START_POINTS, 8 * (u64)map.startPointCount, &r))
        return FALSE;
    for (u32 i = 0; i < map.startPointCount; ++i) {
        map.startPoints[i].x = r.F32();
        map.startPoints[i].y = r.F32();
    }

    if (!ReadRecord(cursor, end, PATH_TAG_VERTICES, 8 * (u64)vertexCount, &r))
        return FALSE;
    // The vertices are needed only while the map loads.
    TArray<PathPoint2> vertices;
    vertices.SetCount(vertexCount);
    for (u32 i = 0; i < vertexCount; ++i) {
        vertices[i].x = r.F32();
        vertices[i].y = r.F32();
    }

    if (!ReadRecord(cursor, end, PATH_TAG_TRAPEZOIDS, (u64)TRAPEZOID_BYTES * map.trapezoidCount, &r))
        return FALSE;
    for (u32 i = 0; i < map.trapezoidCount; ++i) {
        PathTrapezoid &t = map.trapezoids[i];
        // Ids run from 0 to trapezoidTotal - 1 over all maps, the same range PathBloat sizes its
        // per-trapezoid arrays for.
        t.id = ctx->nextTrapezoidId++;
        // Neighbours may be missing, so null is allowed. They may also point to trapezoids not
        // read yet, because the array already has its final address.
        for (PathTrapezoid **link : {&t.above[0], &t.above[1], &t.below[0], &t.below[1]})
            if (!ResolveTrapezoid(map, r.U32(), TRUE, link))
                return Refuse("neighbour index");
        t.portalLeft = r.U16();
        t.portalRight = r.U16();
        if ((t.portalLeft != PATH_NO_PORTAL && t.portalLeft >= map.portalCount) ||
            (t.portalRight != PATH_NO_PORTAL && t.portalRight >= map.portalCount))
            return Refuse("portal index");
        t.yTop = r.F32();
        t.yBottom = r.F32();
        t.xLeftTop = r.F32();
        t.xRightTop = r.F32();
        t.xLeftBottom = r.F32();
        t.xRightBottom = r.F32();
        const float f[6] = {t.yTop, t.yBottom, t.xLeftTop, t.xRightTop, t.xLeftBottom, t.xRightBottom};
        for (float v : f)
            if (!std::isfinite(v))
                return Refuse("trapezoid not finite");
        // Y grows upwards here, so the top must not lie below the bottom. Equal values pass, which
        // allows a side to shrink to a point.
        if (!(t.yTop >= t.yBottom && t.xLeftTop <= t.xRightTop && t.xLeftBottom <= t.xRightBottom))
            return Refuse("trapezoid out of order");
    }

    if (!ReadRecord(cursor, end, PATH_TAG_ROOT, 1, &r))
        return FALSE;
    // The payload names only the kind of the root; the node itself is the first of that kind. If
    // the map has no node of that kind, ResolveNode refuses it.
    u8 rootType = r.U8();
    BOOL ok = TRUE;
    switch (rootType) {
    case X_NODE: map.root = ResolveNode(map, PATH_FIRST_X_NODE_INDEX, &ok); break;
    case Y_NODE: map.root = ResolveNode(map, PATH_FIRST_Y_NODE_INDEX, &ok); break;
    case SINK_NODE: map.root = ResolveNode(map, PATH_FIRST_SINK_NODE_INDEX, &ok); break;
    default: return Refuse("root kind");
    }
    if (!ok)
        return FALSE;

    // Ids and types first, so that children may point forward.
    for (u32 i = 0; i < map.xNodeCount; ++i)
        map.xNodes[i].type = X_NODE;
    for (u32 i = 0; i < map.yNodeCount; ++i)
        map.yNodes[i].type = Y_NODE;
    for (u32 i = 0; i < map.sinkNodeCount; ++i)
        map.sinkNodes[i].type = SINK_NODE;

    if (!ReadRecord(cursor, end, PATH_TAG_X_NODES, (u64)X_NODE_BYTES * map.xNodeCount, &r))
        return FALSE;
    for (u32 i = 0; i < map.xNodeCount; ++i) {
        PathXNode &n = map.xNodes[i];
        n.id = ctx->nextNodeId++;
        u32 a = r.U32(), b = r.U32();
        if (a >= vertexCount || b >= vertexCount)
            return Refuse("vertex index");
        // The edge is stored as its start and its direction. Vertices (2,1) and (5,3) give x 2, y
        // 1, dx 3, dy 2.
        n.x = vertices[a].x;
        n.y = vertices[a].y;
        n.dx = vertices[b].x - vertices[a].x;
        n.dy = vertices[b].y - vertices[a].y;
        n.child0 = ResolveNode(map, r.U32(), &ok);
        n.child1 = ResolveNode(map, r.U32(), &ok);
        // One test covers both children, since either call can clear the flag.
        if (!ok)
            return FALSE;
    }
    if (!ReadRecord(cursor, end, PATH_TAG_Y_NODES, (u64)Y_NODE_BYTES * map.yNodeCount, &r))
        return FALSE;
    for (u32 i = 0; i < map.yNodeCount; ++i) {
        PathYNode &n = map.yNodes[i];
        n.id = ctx->nextNodeId++;
        u32 v = r.U32();
        if (v >= vertexCount)
            return Refuse("vertex index");
        // A y node needs only a point, not an edge, so it takes one vertex and no direction.
        n.x = vertices[v].x;
        n.y = vertices[v].y;
        n.child0 = ResolveNode(map, r.U32(), &ok);
        n.child1 = ResolveNode(map, r.U32(), &ok);
        if (!ok)
            return FALSE;
    }
    if (!ReadRecord(cursor, end, PATH_TAG_SINK_NODES, 4 * (u64)map.sinkNodeCount, &r))
        return FALSE;
    for (u32 i = 0; i < map.sinkNodeCount; ++i) {
        PathSinkNode &n = map.sinkNodes[i];
        // Ids go on from the y nodes. In a first map with 2 x nodes and 3 y nodes, those take 1-2
        // and 3-5, and the sinks start at 6.
        n.id = ctx->nextNodeId++;
        // A search ends at a sink, so its trapezoid may not be null.
        if (!ResolveTrapezoid(map, r.U32(), FALSE, &n.trapezoid))
            return Refuse("sink trapezoid index");
    }
    if (!ReadRecord(cursor, end, PATH_TAG_PORTAL_TRAPEZOIDS, 4 * (u64)map.portalTrapezoidCount, &r))
        return FALSE;
    for (u32 i = 0; i < map.portalTrapezoidCount; ++i)
        if (!ResolveTrapezoid(map, r.U32(), FALSE, &map.portalTrapezoids[i]))
            return Refuse("portal trapezoid index");

    if (!ReadRecord(cursor, end, PATH_TAG_PORTALS, (u64)PORTAL_BYTES * map.portalCount, &r))
        return FALSE;
    for (u32 i = 0; i < map.portalCount; ++i) {
        PathPortal &portal = map.portals[i];
        // Both values are u16 on disk but held as u32, so first + count cannot wrap. A run from 10
        // with 4 trapezoids needs a table of at least 14.
        u32 count = r.U16();
        u32 first = r.U16();
        u16 otherMap = r.U16();
        u16 id = r.U16();
        portal.sides = r.U8();
        if (count >= PORTAL_TRAPEZOID_LIMIT || first + count > map.portalTrapezoidCount)
            return Refuse("portal trapezoid run");
        // The other map may come later in the payload; the map array already has its full size, so
        // the index can be checked now.
        if (otherMap >= data->map.Count())
            return Refuse("portal other map");
        portal.map = (u16)mapIndex;
        portal.otherMap = otherMap;
        portal.trapezoidCount = count;
        // Points into the map's shared portal trapezoid table; the portal owns no memory of its
        // own.
        portal.trapezoids = map.portalTrapezoids + first;
        // The two ends of a portal share an id. The end read first finds nothing and is only
        // stored; the second finds it and links both. A portal with id 7 in map 1 leading to map 4
        // waits under 0x10007 until map 4 reads its own id 7 leading to map 1. Looking up before
        // storing also keeps a portal from finding itself.
        auto found = ctx->portals.find(((u64)otherMap << 16) | id);
        if (found != ctx->portals.end()) {
            // The partner must lead back here, else routes would name the wrong map.
            if (found->second->otherMap != mapIndex)
                return Refuse("portal pair not mutual");
            if (found->second->pair)
                return Refuse("portal paired twice");
            found->second->pair = &portal;
            portal.pair = found->second;
        }
        // A key seen twice in one map keeps its first portal.
        ctx->portals.emplace(((u64)mapIndex << 16) | id, &portal);
    }
    return TRUE;
}

BOOL ReadMaps(LoadContext *ctx, const u8 **cursor, const u8 *end) {
    u32 length = 0;
    if (!MsChunkReadTag(MAP_STAGE_BLOAT, cursor, end, PATH_TAG_MAPS, &length))
        return Refuse("record tag or length");
    // The map records are nested in this one, so ReadMap is bounded by its end and not by the end
    // of the payload.
    const u8 *recordEnd = *cursor + length;
    if (length < 4)
        return Refuse("record length");
    u32 mapCount = LoadU32Le(*cursor);
    *cursor += 4;
    // Each map takes at least its fixed records, and its index must fit a portal's u16.
    if ((u64)mapCount * MIN_MAP_BYTES > (u64)(recordEnd - *cursor) || mapCount > 0x10000)
        return Refuse("map count");
    PathStaticData *data = ctx->path->staticData;
    data->map.SetCount(mapCount);
    // Zeroed before any map is read: if one fails, the later ones still have null blocks when
    // DestroyStatic walks the array. The array must not be resized after this, as ReadMap hands
    // out references and addresses.
    data->map.Zero(0, mapCount);
    for (u32 i = 0; i < mapCount; ++i)
        if (!ReadMap(ctx, i, cursor, recordEnd))
            return FALSE;
    // The maps must fill the record exactly; leftover bytes mean the count and the length
    // disagree.
    if (*cursor != recordEnd)
        return Refuse("record length");
    data->trapezoidTotal = ctx->nextTrapezoidId;
    return TRUE;
}

// Must run after ReadMaps, because entry i describes map i and the count is checked against the
// maps loaded.
BOOL ReadPropIndexes(PathState *path, const u8 **cursor, const u8 *end) {
    PathStaticData *data = path->staticData;
    u32 length = 0;
    if (!MsChunkReadTag(MAP_STAGE_BLOAT, cursor, end, PATH_TAG_PROP_INDEXES, &length))
        return Refuse("record tag or length");
    Reader r{*cursor, *cursor + length};
    if (length < 2)
        return Refuse("record length");
    u32 count = r.U16();
    // The count itself takes 2 bytes and each entry 2 more, so 3 entries need a length of 8.
    if (length != 2 + 2 * count)
        return Refuse("record length");
    *cursor += length;
    if (count > data->map.Count())
        return Refuse("more prop entries than maps");
    // A path needs at least map 0, the terrain, so a payload without maps does not load.
    if (!data->map.Count())
        return Refuse("no path maps");
    // Maps without an entry (and the terrain's map 0) belong to no prop.
    for (PathMap &map : data->map) {
        map.propIndex = 0xFFFFFFFF;
        map.propLayer = 0xFFFFFFFF;
    }
    if (count)
        r.U16();  // the terrain's placeholder
    for (u32 i = 1; i < count; ++i) {
        u32 prop = r.U16();
        PathMap &map = data->map[i];
        const PathMap &prev = data->map[i - 1];
        map.propIndex = prop;
        // Consecutive maps of the same prop are numbered as its layers. With props 5, 5, 9 for
        // maps 1 to 3, the layers are 0, 1, 0. Map 1 always starts at 0, since map 0 is the
        // terrain.
        map.propLayer = (i == 1 || prev.propIndex != prop) ? 0 : prev.propLayer + 1;
        // Prop in the high half and layer in the low half: prop 5, layer 1 becomes 0x50001.
        // PathGetPropMap builds its key the same way, so the two must change together.
        data->propMapNodes.Add(PathPropMapNode{(prop << 16) | (map.propLayer & 0xFFFF), i});
    }
    // PathGetPropMap does a binary search and needs this order. The stable sort keeps equal keys
    // in map order, so if a prop turns up again in a separate run, the lookup finds the lowest
    // map.
    std::stable_sort(data->propMapNodes.begin(), data->propMapNodes.end(),
                     [](const PathPropMapNode &a, const PathPropMapNode &b) { return a.key < b.key; });
    return TRUE;
}

// Runs one load step inside its progress share.
template <class F>
BOOL Step(MsProgress *progress, float weight, F step) {
    // Push and pop both sit here, so a step can return early on an error and the progress stack
    // still balances.
    if (progress)
        MsProgressPush(progress, weight);
    BOOL ok = step();
    if (progress)
        MsProgressPop(progress);
    return ok;
}

// The blocks are freed first, while the map array that points to them still exists.
void DestroyStatic(PathStaticData *data) {
    for (PathMap &map : data->map)
        FreeMap(&map);
    delete data;
}

}  // namespace

// Makes a state without maps. A null guid is stored as zeros, and the start points are read as x,
// y pairs. The caller releases the result with PathDestroy.
PathState *PathCreate(const u32 guid[4], unsigned startCount, const float *startPoints) {
    ASSERT(!startCount || startPoints);
    PathState *path = new PathState{};
    path->staticData = new PathStaticData{};
    for (unsigned i = 0; i < 4; ++i)
        path->staticData->guid[i] = guid ? guid[i] : 0;
    for (unsigned i = 0; i < startCount; ++i)
        path->staticData->startPoints.Add(PathPoint2{startPoints[2 * i], startPoints[2 * i + 1]});
    path->nodeCache.Init(512);
    return path;
}

// The steps share one cursor and run in payload order, each starting where the last one stopped.
// After a failure the remaining steps are skipped along with their progress shares. The caller
// owns the returned state.
PathState *PathBloat(const u32 guid[4], u32 bytes, const void *dataPtr, MsProgress *progress) {
    ASSERT(dataPtr || !bytes);
    PathState *path = PathCreate(guid, 0, nullptr);
    PathStaticData *data = path->staticData;
    const u8 *cursor = (const u8 *)dataPtr;
    const u8 *end = cursor + bytes;
    LoadContext ctx;
    ctx.path = path;

    BOOL ok = Step(progress, 0, [&] {
        // Twelve bytes: magic, format and sequence, each a u32. The size is tested first so that
        // the loads stay inside the data.
        if (bytes < 12 || LoadU32Le(cursor) != PATH_MAGIC || LoadU32Le(cursor + 4) != PATH_FORMAT)
            return Refuse("header");
        if (LoadU32Le(cursor + 8) == PATH_SEQUENCE_FAST_SAVE)
            return Refuse("sequence");
        cursor += 12;
        return TRUE;
    });
    ok = ok && Step(progress, 0, [&] {
        u32 length = 0;
        // The seeds are checked but not kept. The check works on a copy of the cursor, because
        // MsChunkSkip must start at the record's tag to step over the whole record.
        const u8 *at = cursor;
        if (!MsChunkReadTag(MAP_STAGE_BLOAT, &at, end, PATH_TAG_SEEDS, &length))
            return Refuse("record tag or length");
        // Two bytes of count and 8 per seed, so 3 seeds need 26. The test for 2 comes first so
        // that the count is not read from a shorter payload.
        if (length < 2 || length != 2 + 8 * (u32)LoadU16Le(at))
            return Refuse("record length");
        if (!MsChunkSkip(MAP_STAGE_BLOAT, &cursor, end))
            return Refuse("record tag or length");
        return TRUE;
    });
    // The maps take nine tenths of the progress and the prop indexes the rest; the other steps
    // have no weight.
    ok = ok && Step(progress, 0.9f, [&] { return ReadMaps(&ctx, &cursor, end); });
    ok = ok && Step(progress, 0.1f, [&] { return ReadPropIndexes(path, &cursor, end); });
    ok = ok && Step(progress, 0, [&] {
        u32 length = 0;
        if (!MsChunkReadTag(MAP_STAGE_BLOAT, &cursor, end, PATH_TAG_OBSTACLES, &length))
            return Refuse("record tag or length");
        const u8 *at = cursor;
        cursor += length;
        return PathObstaclesRead(at, length, &data->obstacles);
    });
    ok = ok && Step(progress, 0, [&] {
        Reader r;
        if (!ReadRecord(&cursor, end, PATH_TAG_CHECKSUM, 5, &r))
            return FALSE;
        // The stored checksum is read past and not recomputed here. Only the flag set at import
        // decides whether the path counts as out of sync.
        r.U32();
        data->outOfSync = r.U8() ? 1 : 0;
        return TRUE;
    });
    ok = ok && Step(progress, 0, [&] {
        Reader r;
        return ReadRecord(&cursor, end, PATH_TAG_END, 0, &r);
    });
    if (!ok) {
        // Also frees a half-loaded state, including the maps read before the failure.
        PathDestroy(path);
        return nullptr;
    }
    unsigned mapCount = data->map.Count();
    // The changing state is kept apart from the static data and sized only now, when the map and
    // trapezoid totals are known. It starts with no map blocked.
    path->mapFlags.SetCount(mapCount);
    path->mapFlags.Zero(0, mapCount);
    path->trapezoidNodes.SetCount(data->trapezoidTotal);
    path->trapezoidNodes.Zero(0, data->trapezoidTotal);
    path->trapezoidMarks.SetCount(data->trapezoidTotal);
    path->trapezoidMarks.Zero(0, data->trapezoidTotal);
    ASSERT(path->perturbCounter == 0);
    return path;
}

void PathDestroy(PathState *path) {
    ASSERT(path);
    if (path->debugModel)
        HandleClose(path->debugModel);
    // The open list is emptied while the node pool still exists, and the static data is freed
    // before the path that points to it.
    path->openList.Clear();
    path->nodePool.Destroy("PathNode");
    DestroyStatic(path->staticData);
    delete path;
}

// An out of sync path is still loaded and usable; this only reports that the built data did not
// match the server's checksum.
BOOL PathIsValid(const PathState *path) {
    ASSERT(path);
    return path->staticData->outOfSync ? FALSE : TRUE;
}

// A flag and not a count: blocking twice is undone by one unblock. The map index must be in range,
// unlike in PathIsMapBlocked.
void PathBlockMap(PathState *path, unsigned map) {
    ASSERT(map < path->mapFlags.Count());
    path->mapFlags[map] |= PATH_MAP_BLOCKED;
}

void PathUnblockMap(PathState *path, unsigned map) {
    ASSERT(map < path->mapFlags.Count());
    path->mapFlags[map] &= ~PATH_MAP_BLOCKED;
}

BOOL PathIsMapBlocked(const PathState *path, unsigned map) {
    // The range test comes first and guards the array access, so an unknown map reads as not
    // blocked.
    return map < path->mapFlags.Count() && (path->mapFlags[map] & PATH_MAP_BLOCKED) ? TRUE : FALSE;
}

// Both outputs are 0xFFFFFFFF for an unknown map and also for a known one without a prop, so the
// caller cannot tell these cases apart by the values.
void PathGetProp(const PathState *path, unsigned map, u32 *propIndex, u32 *propLayer) {
    const PathStaticData *data = path->staticData;
    if (map >= data->map.Count())
        LogMsg(LOG_TYPE_PERF, "PathGetProp: Map=%d (guid=%08x-%08x-%08x-%08x)", (int)map,
               data->guid[0], data->guid[1], data->guid[2], data->guid[3]);
    ASSERT(propIndex && propLayer);
    if (map >= data->map.Count()) {
        // Planes arrive in server messages: an unknown one names no prop.
        LogMsg(LOG_TYPE_PERF, "PathGetProp: mission=%d map=%d", (int)MsMapGetMissionId(), (int)map);
        *propIndex = 0xFFFFFFFF;
        *propLayer = 0xFFFFFFFF;
        return;
    }
    *propIndex = data->map[map].propIndex;
    *propLayer = data->map[map].propLayer;
}

// Returns 0 when the pair is not found. That cannot be mistaken for a prop's map, since the table
// holds only maps from 1 up. Only the low 16 bits of each argument enter the key.
unsigned PathGetPropMap(const PathState *path, u32 propIndex, u32 propLayer) {
    const TArray<PathPropMapNode> &nodes = path->staticData->propMapNodes;
    u32 key = (propIndex << 16) | (propLayer & 0xFFFF);
    const PathPropMapNode *found =
        std::lower_bound(nodes.begin(), nodes.end(), key,
                         [](const PathPropMapNode &n, u32 k) { return n.key < k; });
    // lower_bound gives the first key that is not smaller, which may belong to another prop, so
    // equality is tested too.
    return found != nodes.end() && found->key == key ? found->map : 0;
}
