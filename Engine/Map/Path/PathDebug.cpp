// The debug display of the walkable space: the outline of path map 0 as vertical quads 200 units
// tall around the ground, and a ring for every obstacle circle.
#include <vector>

#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Map/Path/Path.h"
#include "Engine/Map/Services/MapProcs.h"

namespace {

// A quad takes 6 indices and 4 vertices, so a full batch is 10,000 quads with 40,000 vertices, and
// every vertex number still fits the u16 indices.
const unsigned MAX_INDICES = 60000;
const float HALF_HEIGHT = 100;
const float ALTITUDE_RADIUS = 10;

struct Line {
    float xa, ya, xb, yb;
};

// Drops empty and reversed spans, so the sweep along a top edge can pass its gaps unchecked.
void AddHorizontal(std::vector<Line> *lines, float x0, float x1, float y) {
    if (x1 > x0)
        lines->push_back({x0, y, x1, y});
}

// The walls of path map 0: sides without portals, edges without neighbours and the parts of
// top edges no neighbour above covers.
void CollectOutline(const PathMap &map, std::vector<Line> *lines) {
    for (u32 i = 0; i < map.trapezoidCount; ++i) {
        const PathTrapezoid &t = map.trapezoids[i];
        const BOOL bothPortals = t.portalLeft != PATH_NO_PORTAL && t.portalRight != PATH_NO_PORTAL;
        // A side that has shrunk to a point is skipped, since it would give a quad without width.
        if (t.portalLeft == PATH_NO_PORTAL &&
            (t.xLeftBottom != t.xLeftTop || t.yBottom != t.yTop))
            lines->push_back({t.xLeftBottom, t.yBottom, t.xLeftTop, t.yTop});
        if (t.portalRight == PATH_NO_PORTAL &&
            (t.xRightBottom != t.xRightTop || t.yBottom != t.yTop))
            lines->push_back({t.xRightTop, t.yTop, t.xRightBottom, t.yBottom});
        if (!t.below[0]) {
            // A bottom edge of zero width gives no line of its own; when both sides are portals
            // the top edge is added in its place.
            if (t.xRightBottom != t.xLeftBottom)
                lines->push_back({t.xLeftBottom, t.yBottom, t.xRightBottom, t.yBottom});
            else if (bothPortals)
                lines->push_back({t.xLeftTop, t.yTop, t.xRightTop, t.yTop});
        }
        if (!t.above[0]) {
            if (t.xRightTop != t.xLeftTop)
                lines->push_back({t.xLeftTop, t.yTop, t.xRightTop, t.yTop});
            else if (bothPortals)
                lines->push_back({t.xLeftBottom, t.yBottom, t.xRightBottom, t.yBottom});
            continue;
        }
        // Uncovered parts of the top edge, left of, between and right of the openings.
        float x = t.xLeftTop;
        // x is how far the edge is covered so far, which relies on above[0] lying left of
        // above[1]. With a top edge from 0 to 100 and neighbours over 20 to 40 and 60 to 100, the
        // lines are 0 to 20 and 40 to 60, and the last call adds nothing.
        for (const PathTrapezoid *n : t.above) {
            if (!n)
                continue;
            AddHorizontal(lines, x, n->xLeftBottom, t.yTop);
            if (n->xRightBottom > x)
                x = n->xRightBottom;
        }
        AddHorizontal(lines, x, t.xRightTop, t.yTop);
    }
}

struct QuadBatch {
    std::vector<float> vertices;  // x, y, z
    std::vector<u16> indices;
};

HGrGeoset MakeGeoset(const QuadBatch &batch) {
    return GrGeosetCreate((u32)(batch.vertices.size() / 3), GR_FVF_POSITION, batch.vertices.data(),
                          (u32)batch.indices.size(), batch.indices.data(), 0);
}

void BuildModel(PathState *path, HGrMaterial material) {
    std::vector<Line> lines;
    CollectOutline(path->staticData->map[0], &lines);
    std::vector<HGrGeoset> geosets;
    QuadBatch batch;
    for (const Line &l : lines) {
        // Checked before the quad is added, so no quad is split between two geosets; the fresh
        // batch restarts its vertex numbers at 0.
        if (batch.indices.size() + 6 > MAX_INDICES) {
            geosets.push_back(MakeGeoset(batch));
            batch = QuadBatch();
        }
        // The altitude is sampled at the two ends only, so a long quad runs straight over any
        // ground between them.
        const float za = MsMapGetAltitude(l.xa, l.ya, ALTITUDE_RADIUS);
        const float zb = MsMapGetAltitude(l.xb, l.yb, ALTITUDE_RADIUS);
        // Must be read before the insert below, while the vertex count is still the number of this
        // quad's first corner.
        const u16 base = (u16)(batch.vertices.size() / 3);
        const float quad[12] = {l.xa, l.ya, za + HALF_HEIGHT, l.xa, l.ya, za - HALF_HEIGHT,
                                l.xb, l.yb, zb - HALF_HEIGHT, l.xb, l.yb, zb + HALF_HEIGHT};
        batch.vertices.insert(batch.vertices.end(), quad, quad + 12);
        // The corners run top and bottom at a, then bottom and top at b; the two triangles share
        // the diagonal from corner 0 to corner 2.
        for (u16 k : {0, 1, 2, 0, 2, 3})
            batch.indices.push_back((u16)(base + k));
    }
    if (!batch.indices.empty())
        geosets.push_back(MakeGeoset(batch));
    // A ring reaches from 100 units below the ground at its centre up to that ground, not above it
    // as the walls do.
    for (const PathCircle &c : path->staticData->obstacles.circles) {
        const float z = MsMapGetAltitude(c.x, c.y, ALTITUDE_RADIUS);
        const float center[2] = {c.x, c.y}, zRange[2] = {z - HALF_HEIGHT, z};
        geosets.push_back(GrBuildRingGeoset(center, c.radius, zRange, 16));
    }
    // debugModel stays null here, so the next toggle tries to build again.
    if (geosets.empty())
        return;
    // One entry per geoset, all the same material handle.
    std::vector<HGrMaterial> materials(geosets.size(), material);
    path->debugModel =
        GrModelCreate((unsigned)geosets.size(), geosets.data(), materials.data(), nullptr, nullptr);
    for (HGrGeoset g : geosets)
        HandleClose(g);
    // The vertices are already map positions, so the model's transform is set under an identity
    // world matrix; the pop restores the caller's.
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformSetIdentity(GR_TRANSFORM_WORLD);
    GrModelSetTransform(path->debugModel, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
}

}  // namespace

// debugModel is itself the on/off state: a set handle is closed and cleared, a null one leads to a
// new build. The outline is therefore a snapshot, renewed only by toggling off and on.
void PathToggleDebugDisplay(PathState *path, const u32 *argb) {
    ASSERT(path && argb);
    if (path->debugModel) {
        HandleClose(path->debugModel);
        path->debugModel = nullptr;
        return;
    }
    // BuildModel reads map[0] without a check of its own.
    if (!path->staticData->map.Count())
        return;
    HGrTexture texture = GrBuildSolidColorTexture(argb);
    const unsigned op = 7;
    const int arg = -1;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, nullptr, &arg, nullptr, 0x80, 0);
    HandleClose(texture);
    BuildModel(path, material);
    HandleClose(material);
}

// Appends the handle the path itself holds, without taking a reference here; the next toggle
// closes it.
void PathAddDebugModels(PathState *path, TArray<HGrModel> *models) {
    ASSERT(path && models);
    if (path->debugModel)
        models->Add(path->debugModel);
}
