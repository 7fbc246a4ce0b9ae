// The collision pass of the bloat (props' model collision points into pathing points, path maps
// and portals), the footprint vertex pool and the run-time altitude and intersection queries.
#include <cmath>
#include <limits>

#include "Base/Os/ByteOrder.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Map/Props/PropsInt.h"

// ---- model and file calls ------------------------------------------------------------------------
// Without an archive (tools), no archive file exists.
static BOOL RealFileExists(u32 fileId) {
    // The default archive is tested first, so FileExists isn't called when there is none.
    return FileHasDefaultArchive() && FileExists(nullptr, fileId, 0);
}
static void RealReadSummary(HFile file, TArray<ModelPathRecord> *points,
                            TArray<ModelCylinderRecord> *bounds) {
    ModelFileReadSummary(file, nullptr, nullptr, points, bounds);
}
static void RealCloseFile(HFile file) {
    HandleClose(file);
}
static const PropsModelCalls s_realCalls = {RealFileExists, ModelOpenCollisionFile,
                                            RealReadSummary, RealCloseFile};
// The table in use. It is held by pointer, so a table given to PropsSetModelCalls must stay alive
// until it is replaced; NULL brings the real calls back.
static const PropsModelCalls *s_calls = &s_realCalls;

void PropsSetModelCalls(const PropsModelCalls *calls) {
    s_calls = calls ? calls : &s_realCalls;
}
const PropsModelCalls *PropsGetModelCalls() {
    return s_calls;
}

// ---- the collision pass --------------------------------------------------------------------------
namespace {

const float SIMPLIFY_DISTANCE = 2.0f;
// MathRoundToInt's range: a transformed point beyond it is refused, not rounded.
const float POINT_LIMIT = (float)0x001FFFFF;

// One model file's points, as a range in CollisionPass::points. The range is held as indices
// because that array grows, and may move, while further files are read. The zero defaults stand
// for a file without collision data.
struct CollisionFile {
    unsigned count = 0;
    unsigned first = 0;
    float radius = 0;
};

// State carried from prop to prop. Files are read into cache and points, Simplify copies one
// file's points into m_tmpPointArray, and Transform empties that into terrainPoints (layer 0) or
// layerPoints. pathMapBase and portalBase are the highest numbers given out so far, and the next
// prop's numbers start above them.
struct CollisionPass {
    std::unordered_map<std::u16string, CollisionFile, PropsNameHash, PropsNameEqual> cache;
    TArray<ModelPathRecord> points;  // of every file, shared
    u32 pathMapBase = 0;
    u32 portalBase = 0;
    TArray<u16> pathMapTable;
    TArray<PathPoint> terrainPoints;
    TArray<PathPoint> layerPoints;
    TArray<ModelPathRecord> m_tmpPointArray;
};

// The file's collision data, read once per pass; NULL when the archive lacks the file.
const CollisionFile *FetchFile(CollisionPass *pass, const char16_t *name) {
    std::u16string key(name);
    // The key compares without regard to case, so two spellings of a name share one entry.
    auto found = pass->cache.find(key);
    if (found != pass->cache.end())
        return &found->second;
    u32 fileId = PropsArchiveId(name);
    const PropsModelCalls *calls = PropsGetModelCalls();
    // A missing archive file fails the whole pass, whereas a name that isn't an archive name, or a
    // file that doesn't open, merely counts as having no collision data.
    if (fileId && !calls->fileExists(fileId)) {
        LogMsg(LOG_TYPE_ERROR, "Prop FileExists: %08x", fileId);
        return nullptr;
    }
    // The entry is made before the file is opened, so a failed open is remembered as empty and not
    // tried again. Later insertions into an unordered_map don't move its elements, so the returned
    // address stays good.
    CollisionFile &entry = pass->cache[key];
    if (!fileId)
        return &entry;
    HFile file = calls->openCollisionFile(name, nullptr);
    if (!file)
        return &entry;
    TArray<ModelPathRecord> points;
    TArray<ModelCylinderRecord> bounds;
    calls->readSummary(file, &points, &bounds);
    calls->closeFile(file);
    // Has to be taken before the points are added, while the count is still the index of the first
    // new one.
    entry.first = pass->points.Count();
    entry.count = points.Count();
    pass->points.AddArray(points);
    if (bounds.Count()) {
        // The bound in slot 0 decides; without one, the last bound stands. Slots 2 and 0 with
        // radii 50 and 30 give 30, while slots 2 and 3 give the radius of slot 3.
        entry.radius = bounds.Top().radius;
        for (const ModelCylinderRecord &bound : bounds) {
            if (bound.slot == 0) {
                entry.radius = bound.radius;
                break;
            }
        }
    }
    // A radius that is not a number would make every record written with it unloadable.
    if (!std::isfinite(entry.radius)) {
        LogMsg(LOG_TYPE_ERROR, u"Props: '%s' has a bound that is not a number", name);
        entry.radius = 0;
    }
    return &entry;
}

// Perpendicular distance of m from the line through a and b (the distance to a when they meet).
float LineDistance(const ModelPathRecord &a, const ModelPathRecord &m, const ModelPathRecord &b) {
    // (nx, ny) is the line's direction turned by a right angle, so its dot product with m - a is
    // the distance times the line's length. For a (0, 0), b (10, 0) and m (5, 3) that is 30, and
    // divided by the length 10 it gives 3. Heights play no part.
    float nx = a.position.y - b.position.y;
    float ny = b.position.x - a.position.x;
    float dx = m.position.x - a.position.x;
    float dy = m.position.y - a.position.y;
    float lengthSq = nx * nx + ny * ny;
    // Written as a negation so that a length that is not a number also avoids the reciprocal root.
    if (!(lengthSq > std::numeric_limits<float>::min()))
        return std::sqrt(dx * dx + dy * dy);
    // Replaces the squared length by one over the length, in place, so the name no longer fits the
    // value below.
    MathFastRecipSqrt(&lengthSq);
    return std::fabs(nx * dx + ny * dy) * lengthSq;
}

// Copies the file's points into the scratch array, leaving out those nearly on a straight line.
// From a kept point a, the next point is dropped while it matches a's attributes and lies within
// SIMPLIFY_DISTANCE of the line from a to its successor. With equal attributes (0, 0), (5, 1),
// (10, 0) become (0, 0), (10, 0), as the middle one is 1 off the line.
void Simplify(CollisionPass *pass, const CollisionFile &file) {
    ASSERT(!pass->m_tmpPointArray.Count() && "!m_tmpPointArray.Count()");
    const ModelPathRecord *pts = pass->points.Ptr(file.first);
    unsigned count = file.count;
    unsigned i = 0;
    while (i < count) {
        const ModelPathRecord &a = pts[i];
        pass->m_tmpPointArray.Add(a);
        unsigned next = i + 1;
        // After a point with either of the two low flag bits set, the following point is kept
        // whatever its distance.
        if (!(a.flags & 3)) {
            // Needs a successor for the candidate, so the file's last point is never dropped.
            while (next + 1 < count) {
                const ModelPathRecord &m = pts[next];
                // Flags, layer and portal number must equal those of a, or the dropped point would
                // take a change of them with it. The negated comparison also keeps a point whose
                // distance is not a number.
                if ((m.flags & 2) || m.flags != a.flags || m.reserved != a.reserved ||
                    m.width != a.width || !(LineDistance(a, m, pts[next + 1]) <= SIMPLIFY_DISTANCE))
                    break;
                ++next;
            }
        }
        i = next;
    }
}

// Places the scratch points in the world, appends them to the pass's lists and gives the prop's
// maps and portals numbers that are unique over the pass. It uses up m_tmpPointArray and advances
// both bases.
BOOL Transform(CollisionPass *pass, const char16_t *name, u32 propIndex, const float position[3],
               float fx, float fy, float s) {
    // Infinity can't equal a point that passed the range test, so the first point is never taken
    // for a repeat.
    PathPoint previous{std::numeric_limits<float>::infinity(),
                       std::numeric_limits<float>::infinity(),
                       std::numeric_limits<float>::infinity(), 0, 0, 0, 0, 0};
    unsigned previousLayer = 255;
    unsigned maxPortal = 0;
    unsigned maxLayer = 0;
    unsigned maxOther = 0;
    BOOL ok = TRUE;
    for (const ModelPathRecord &point : pass->m_tmpPointArray) {
        float x = point.position.x, y = point.position.y, z = point.position.z;
        // The model's y axis turns onto (fx, fy): with fx = 1 and fy = 0 the point (0, 10) lands
        // at (10, 0) before scale and position. Heights are scaled and shifted but not tilted.
        float wx = s * (fy * x + fx * y) + position[0];
        float wy = s * (fy * y - fx * x) + position[1];
        float wz = position[2] + s * z;
        // The comparisons are negated so that a coordinate that is not a number is refused too.
        if (!(std::fabs(wx) <= POINT_LIMIT) || !(std::fabs(wy) <= POINT_LIMIT) || !std::isfinite(wz)) {
            LogMsg(LOG_TYPE_ERROR, u"Props: a collision point of '%s' lies out of range", name);
            ok = FALSE;
            // Leaves the loop instead of the function so that the scratch array is emptied below,
            // as Simplify asserts on entry.
            break;
        }
        float px = (float)MathRoundToInt(wx);
        float py = (float)MathRoundToInt(wy);
        unsigned layer = point.reserved;
        // Rounding can make neighbours coincide, and such a repeat on the same layer is dropped.
        // After a PATH_POINT_NO_START point an equal one is kept.
        if (px == previous.x && py == previous.y && wz == previous.z && layer == previousLayer &&
            !(previous.flags & PATH_POINT_NO_START))
            continue;
        PathPoint out{px, py, wz, 0, 0, point.flags, 0, 0};
        // Numbers inside a file start at 1 and are shifted by the base: layer 2 with a base of 7
        // becomes map 9. Layer 0 keeps map 0.
        if (layer)
            out.map = (u16)(pass->pathMapBase + layer);
        if (point.width) {
            // These casts may cut a number short. The check after the loop catches that and fails
            // the pass before its lists are handed out.
            out.portalId = (u16)(pass->portalBase + point.width);
            out.otherMap = point.reserved2 ? (u16)(pass->pathMapBase + point.reserved2) : 0;
            out.flags |= PATH_POINT_PORTAL;
        }
        (layer ? pass->layerPoints : pass->terrainPoints).Add(out);
        previous = out;
        // previous keeps the flags as the model has them, without the PATH_POINT_PORTAL bit added
        // above.
        previous.flags = point.flags;
        previousLayer = layer;
        maxPortal = std::max(maxPortal, (unsigned)point.width);
        maxLayer = std::max(maxLayer, layer);
        maxOther = std::max(maxOther, point.width ? (unsigned)point.reserved2 : 0u);
    }
    pass->m_tmpPointArray.SetCount(0);
    if (!ok)
        return FALSE;
    // Portal ids and map numbers are 16 bits: more would name other portals and maps.
    if (pass->portalBase + maxPortal > 0xFFFF ||
        pass->pathMapBase + std::max(maxLayer, maxOther) > 0xFFFF) {
        LogMsg(LOG_TYPE_ERROR, "Props: more than 65,535 portals or path maps");
        return FALSE;
    }
    // If this prop used portals 1 to 3 from a base of 0, the next prop's portal 1 becomes 4.
    pass->portalBase += maxPortal;
    if (maxLayer) {
        unsigned base = pass->pathMapBase;
        unsigned old = pass->pathMapTable.Count();
        // The table is indexed by map number and tells which prop owns the map. Entry 0 belongs to
        // no layer and is filled with 0 the first time. Prop 5 with two layers gives 0, 5, 5; prop
        // 8 with one layer then makes it 0, 5, 5, 8.
        pass->pathMapTable.SetCount(base + 1 + maxLayer);
        for (unsigned k = old; k <= base; ++k)
            pass->pathMapTable[k] = 0;
        for (unsigned k = base + 1; k <= base + maxLayer; ++k)
            pass->pathMapTable[k] = (u16)propIndex;
        pass->pathMapBase += maxLayer;
    }
    return TRUE;
}

}  // namespace

// Walks the bloated records in place, writes each prop's radius into them and gathers the path
// data. The output arrays are appended to only when the whole pass succeeds, while records may
// already hold new radii after a failure.
BOOL PropsCollisionPass(unsigned count, u32 recordBytes, u8 *records, const char16_t *names,
                        MsProgress *progress, TArray<PathPoint> *pathingPoints,
                        TArray<u16> *pathMapTable, TArray<Coord3f> *portalPairs) {
    ASSERT(pathingPoints && pathMapTable && portalPairs);
    if (count && !names) {
        LogMsg(LOG_TYPE_ERROR, "Props: %u props and no file names", count);
        return FALSE;
    }
    TArray<u32> nameIndex;
    PropsBuildNameIndex(&nameIndex, names);
    CollisionPass pass;
    pass.pathMapTable.SetGrowStep(65536);
    pass.terrainPoints.SetGrowStep(65536);
    pass.layerPoints.SetGrowStep(65536);
    float step = count ? 1.0f / (float)count : 0;
    float done = 0;
    u32 offset = 0;
    for (unsigned i = 0; i < count; ++i) {
        // offset never passes recordBytes, because it advances only after both size tests, so this
        // subtraction can't wrap.
        if (recordBytes - offset < PROPS_BLOATED_RECORD_BYTES)
            return FALSE;
        u8 *rec = records + offset;
        unsigned n = rec[47];
        if ((u64)recordBytes - offset - PROPS_BLOATED_RECORD_BYTES < (u64)n * 8)
            return FALSE;
        offset += PROPS_BLOATED_RECORD_BYTES + 8 * n;
        u32 fileIndex = LoadU16Le(rec);
        if (fileIndex >= nameIndex.Count()) {
            LogMsg(LOG_TYPE_ERROR, "Props: prop %u names file %u of %u", i, fileIndex,
                   nameIndex.Count());
            return FALSE;
        }
        const char16_t *name = names + nameIndex[fileIndex];
        const CollisionFile *file = FetchFile(&pass, name);
        if (!file)
            return FALSE;
        // The footprint goes into the terrain list at height 0, even for props flagged
        // PR_FLAG_NO_COLLISION or without collision points.
        if (n) {
            const u8 *footprint = rec + PROPS_BLOATED_RECORD_BYTES;
            for (unsigned k = 0; k < n; ++k) {
                pass.terrainPoints.Add(PathPoint{LoadF32Le(footprint + 8 * k),
                                                 LoadF32Le(footprint + 8 * k + 4), 0, 0, 0, 0, 0, 0});
            }
            // Marks the outline's last vertex so that it isn't joined to whatever point is added
            // next.
            pass.terrainPoints.Top().flags = PATH_POINT_NO_START;
        }
        float scale = LoadF32Le(rec + 38);
        float radius = scale * file->radius;
        // Scale 2 and a model radius of 30 store 60. An overflowing product is stored as 0, for
        // which CreateProp picks a substitute; the import would refuse a value that isn't finite.
        StoreU32Le(rec + 42, std::bit_cast<u32>(std::isfinite(radius) ? radius : 0.0f));
        u32 flags = rec[46];
        if (file->count && !(flags & PR_FLAG_NO_COLLISION)) {
            const float position[3] = {LoadF32Le(rec + 2), LoadF32Le(rec + 6), LoadF32Le(rec + 10)};
            Simplify(&pass, *file);
            if (!Transform(&pass, name, i, position, LoadF32Le(rec + 26), LoadF32Le(rec + 30), scale))
                return FALSE;
        }
        done += step;
        if (progress)
            MsProgressSetFraction(progress, done);
    }
    // Points on layers follow the terrain points, whichever prop they came from.
    pathingPoints->AddArray(pass.terrainPoints);
    pathingPoints->AddArray(pass.layerPoints);
    pathMapTable->AddArray(pass.pathMapTable);
    // A portal runs from its flagged point to the point after it, so it adds two entries. Layer
    // points aren't searched. The test is written i + 1 < count so that an empty list doesn't
    // wrap.
    for (unsigned i = 0; i + 1 < pass.terrainPoints.Count(); ++i) {
        const PathPoint &a = pass.terrainPoints[i];
        if (!(a.flags & PATH_POINT_PORTAL))
            continue;
        const PathPoint &b = pass.terrainPoints[i + 1];
        portalPairs->Add(Coord3f{a.x, a.y, a.z});
        portalPairs->Add(Coord3f{b.x, b.y, b.z});
    }
    return TRUE;
}

// ---- the vertex pool -------------------------------------------------------------------------------
u32 PropsAddVertices(Props *props, unsigned n, const Coord2f *points) {
    ASSERT(props);
    const Coord2f *vertex = points;
    TArray<Coord2f> &m_vertexArray = props->m_vertexArray;
    ASSERT(!(vertex >= m_vertexArray.Ptr() && vertex <= m_vertexArray.Term()));
    return m_vertexArray.AddN(points, n);
}

// ---- queries ---------------------------------------------------------------------------------------
BOOL PropsQueryAltitude(Props *props, u32 propIndex, u32 layer, const AgentPoint *point,
                        float radius, float *altitude) {
    ASSERT(props);
    ASSERT(altitude);
    *altitude = 0;
    // The index comes from the path data: one past the props answers nothing.
    if (propIndex >= props->propArray.Count())
        return FALSE;
    IProps::Prop *prop = props->propArray[propIndex];
    // A prop whose model isn't loaded gives no altitude, and *altitude stays at the 0 set above.
    if (!prop || !prop->model)
        return FALSE;
    const Coord3f position{point->x, point->y, 0};
    // The caller's layers count from 0 and the model's from 1, so layer 0 is asked for as 1. The
    // agent's height isn't used: the query starts from z 0.
    return ModelQueryCollisionHeight(prop->model, &position, layer + 1, radius, altitude);
}

// Tests a ray against the prop's upright bounding cylinder. On entry *dist is the reach along
// direction; on a hit it becomes the distance to the entry point, and on a miss it is left alone.
BOOL PropsIntersectBounds(Props *props, unsigned propIndex, const Coord3f *start,
                          const Coord3f *direction, float *dist) {
    ASSERT(props);
    ASSERT(propIndex < props->propArray.Count() && "propIndex < props->propArray.Count()");
    ASSERT(dist);
    if (*dist < 0.1f)
        return FALSE;
    IProps::Prop *prop = props->propArray[propIndex];
    if (!prop)
        return FALSE;
    const PropFile *file = prop->modelData;
    float s = prop->scale;
    const float circle[3] = {prop->position[0], prop->position[1], s * file->radius};
    const float p[2] = {start->x, start->y};
    const float d[2] = {direction->x * *dist, direction->y * *dist};
    float t0 = 0, t1 = 0;
    // t0 and t1 are the fractions of the segment where it enters and leaves the circle, seen from
    // above. The heights at those two places then decide the hit.
    if (!MathSegmentCircleIntersect2d(circle, p, d, &t0, &t1))
        return FALSE;
    float z0 = start->z + t0 * direction->z * *dist;
    float z1 = start->z + t1 * direction->z * *dist;
    // z grows downward, so the top has the smaller value. With position z 0, scale 1, height 100
    // and base 0, top is -100 and bottom 0. A ray crossing the circle between z -150 and -120
    // passes above and misses.
    float top = prop->position[2] - s * file->height;
    float bottom = prop->position[2] - s * file->base;
    if ((top >= z0 && top >= z1) || (z0 >= bottom && z1 >= bottom))
        return FALSE;
    // The distance is taken in x and y. The root works in place, so a length too small for it is
    // set to 0 instead.
    float lengthSq = (t0 * d[0]) * (t0 * d[0]) + (t0 * d[1]) * (t0 * d[1]);
    if (lengthSq > std::numeric_limits<float>::min())
        MathFastSqrt(&lengthSq);
    else
        lengthSq = 0;
    *dist = lengthSq;
    return TRUE;
}

BOOL PropsIntersectModel(Props *props, unsigned propIndex, const Coord3f *start,
                         const Coord3f *direction, float *dist) {
    ASSERT(props);
    ASSERT(propIndex < props->propArray.Count() && "propIndex < props->propArray.Count()");
    ASSERT(dist);
    IProps::Prop *prop = props->propArray[propIndex];
    // Only a prop drawn in the current frame is tested: the range grIndex, grCount refers to
    // grModels, and drawnFrame tells whether it belongs to this frame.
    if (!prop || !prop->model || !prop->grCount || prop->drawnFrame != props->frameCounter)
        return FALSE;
    ASSERT(prop->grIndex + prop->grCount <= props->grModels.Count());
    BOOL hit = FALSE;
    for (unsigned i = 0; i < prop->grCount; ++i) {
        // Does not stop at the first hit; dist is handed on from one model to the next.
        if (GrModelIntersectRay(props->grModels[prop->grIndex + i], start, direction, 0, dist, 0))
            hit = TRUE;
    }
    return hit;
}

BOOL PropsIntersectCollision(Props *props, const Coord3f *start, const Coord3f *direction,
                             float *dist, u32 *propIndex, u32 *propLayer) {
    ASSERT(props);
    ASSERT(propIndex);
    ASSERT(propLayer);
    *propIndex = 0;
    *propLayer = 0;
    // Here direction spans the full segment from start, unlike PropsIntersectBounds, which
    // multiplies it by *dist.
    const Coord3f target{start->x + direction->x, start->y + direction->y, start->z + direction->z};
    BOOL hit = FALSE;
    for (IProps::Prop *prop : props->mainList) {
        unsigned layer = 0;
        // The search covers mainList, not the whole of propArray. When several props report a hit,
        // the last one in the list names the result; dist is passed along from prop to prop.
        if (prop->model && ModelIntersectCollision(prop->model, start, &target, 0, dist, &layer)) {
            *propIndex = prop->index;
            *propLayer = layer;
            hit = TRUE;
        }
    }
    return hit;
}
