// The terrain triangles under a ground overlay (a circle or a rotated quadrilateral) as a
// position-only triangle list, rebuilt only when the ground under it changed.
#include <algorithm>
#include <cmath>

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Os/Mem.h"
#include "Base/Rtl/MemHash.h"
#include "Engine/Map/Terrain/Terrain.h"
#include "Engine/Map/Terrain/TerrainQueryMesh.h"
#include "Engine/Map/Terrain/TerrainTask.h"

namespace {

constexpr float CHUNK_SIDE = (float)(XY_DIST * CHUNK_SIZE);
constexpr u32 COMPLETE_BUDGET = 5000;
constexpr float WORLD_LIMIT = 1.0e8f;

// Shared by both queries and every terrain: the queries do not nest.
TArray<Coord3f> s_triangles;

// Fills the shared s_triangles and leaves Meets to the shape. The list must be emptied before a
// walk, which Collect does; m_full outlives the walk so that one message is logged after it.
class CGeometrySink : public ITerrainTriSink {
public:
    void Triangle(const Coord3f v[3]) override {
        // Overlay areas come from game data: a list past the index range keeps what fits.
        if (s_triangles.Count() + 3 > TERRAIN_GEOMETRY_MAX_VERTICES) {
            m_full = true;
            return;
        }
        s_triangles.AddN(v, 3);
    }
    bool m_full = false;
};

class CCircleSink final : public CGeometrySink {
public:
    CCircleSink(float x, float y, float r) : m_x(x), m_y(y), m_r2(r * r) {}
    // Clamping the centre to the square gives the square's nearest point, or the centre itself
    // when it lies inside. With centre (0, 0), radius 5 and a square from (3, 4) to (6, 7), that
    // point is (3, 4) and 9 + 16 <= 25 holds, so touching counts.
    bool Meets(float left, float bottom, float right, float top) override {
        const float nx = std::fmin(std::fmax(m_x, left), right) - m_x;
        const float ny = std::fmin(std::fmax(m_y, bottom), top) - m_y;
        return nx * nx + ny * ny <= m_r2;
    }

private:
    float m_x, m_y, m_r2;
};

// The corners must run clockwise, with y up, around a convex area: the inside test in Meets takes
// the right-hand side of each edge as inside.
class CQuadSink final : public CGeometrySink {
public:
    explicit CQuadSink(const Coord2f corners[4]) {
        for (int k = 0; k < 4; ++k)
            m_c[k] = corners[k];
    }
    bool Meets(float left, float bottom, float right, float top) override {
        for (int k = 0; k < 4; ++k)
            if (EdgeInSquare(m_c[k], m_c[(k + 1) & 3], left, bottom, right, top))
                return true;
        // No edge reaches the square: it meets the area only when wholly inside it.
        for (int k = 0; k < 4; ++k) {
            // One corner of the square can stand for all of it, since no edge passes through. For
            // an edge from (0, 0) to (0, 10) and the corner (5, 5), 50 > 0 holds, so the square is
            // on the inner side.
            const Coord2f &a = m_c[k], &b = m_c[(k + 1) & 3];
            if (!((right - a.x) * (b.y - a.y) > (top - a.y) * (b.x - a.x)))
                return false;
        }
        return true;
    }

private:
    // The edge clipped against the square's slabs in x and y keeps some part.
    static bool EdgeInSquare(const Coord2f &a, const Coord2f &b, float left, float bottom,
                             float right, float top) {
        // t0 to t1 is the part of the edge still inside, narrowed by each axis. From (0, 0) to
        // (10, 0), a square spanning 4 to 6 in x leaves 0.4 to 0.6. Equal ends are kept, so
        // touching a side or corner counts.
        float t0 = 0, t1 = 1;
        const float d[2] = {b.x - a.x, b.y - a.y}, p[2] = {a.x, a.y};
        const float lo[2] = {left, bottom}, hi[2] = {right, top};
        for (int axis = 0; axis < 2; ++axis) {
            // An edge parallel to the slab would divide by zero; it is either within the slab for
            // its whole length or misses the square.
            if (d[axis] == 0) {
                if (p[axis] < lo[axis] || p[axis] > hi[axis])
                    return false;
                continue;
            }
            float ta = (lo[axis] - p[axis]) / d[axis], tb = (hi[axis] - p[axis]) / d[axis];
            // An edge running towards lower coordinates meets hi before lo.
            if (ta > tb) {
                const float keep = ta;
                ta = tb;
                tb = keep;
            }
            t0 = std::fmax(t0, ta);
            t1 = std::fmin(t1, tb);
            if (t0 > t1)
                return false;
        }
        return true;
    }
    Coord2f m_c[4];
};

bool Placeable(float v) {
    return std::isfinite(v) && std::fabs(v) <= WORLD_LIMIT;
}

// outChanged is FALSE even when a geoset was just released; the null handle is what tells the
// caller that nothing is left to draw.
void EmptyResult(HGrGeoset *inOutGeoset, BOOL *outChanged, u32 *inOutHash) {
    *outChanged = FALSE;
    HandleCloseSafe(*inOutGeoset);
    *inOutGeoset = nullptr;
    *inOutHash = 1;
}

void Collect(ClientTerrain *terrain, const Rect2f &box, CGeometrySink *sink, HGrGeoset *inOutGeoset,
             BOOL *outChanged, u32 *inOutHash) {
    const Rect2f &rect = terrain->rect;
    const float x0 = std::fmax(box.x0, rect.x0), x1 = std::fmin(box.x1, rect.x1);
    const float y0 = std::fmax(box.y0, rect.y0), y1 = std::fmin(box.y1, rect.y1);
    s_triangles.SetCount(0);
    if (x0 < x1 && y0 < y1) {
        const Rect2u &active = terrain->update.m_activeRect;
        // Floor for the start and ceil for the exclusive end: a box reaching 2.5 chunks in ends at
        // 3 and includes chunk 2, while one reaching exactly 2 stops before it. Rows count down
        // from the top, so y1 gives the first.
        const u32 cx0 = std::max(MathFloorToUnsigned((x0 - rect.x0) / CHUNK_SIDE), active.x0);
        const u32 cy0 = std::max(MathFloorToUnsigned((rect.y1 - y1) / CHUNK_SIDE), active.y0);
        const u32 cx1 = std::min(MathCeilToUnsigned((x1 - rect.x0) / CHUNK_SIDE), active.x1);
        const u32 cy1 = std::min(MathCeilToUnsigned((rect.y1 - y0) / CHUNK_SIDE), active.y1);
        for (u32 cy = cy0; cy < cy1 && cy < terrain->chunkDims.y; ++cy)
            for (u32 cx = cx0; cx < cx1 && cx < terrain->chunkDims.x; ++cx) {
                const Coord2u coord = {cx, cy};
                TerrainChunk *chunk = TerrainChunkGet(&terrain->chunkMgr, &coord);
                if (chunk) {
                    TerrainCompleteChunk(terrain, chunk, COMPLETE_BUDGET);
                    // The pointer from before TerrainCompleteChunk is not used again; the chunk is
                    // looked up anew, and if none is found the plain tiles are collected instead.
                    chunk = TerrainChunkGet(&terrain->chunkMgr, &coord);
                }
                if (chunk)
                    TerrainCollectDrawn(terrain, chunk, sink);
                else
                    TerrainCollectTiles(terrain, &coord, sink);
            }
    }
    if (sink->m_full)
        LogMsgThrottled(LOG_TYPE_ERROR, __FILE__, __LINE__,
                        "TerrainQueryGeometry() more than %u vertices under the area; kept the first",
                        (unsigned)TERRAIN_GEOMETRY_MAX_VERTICES);
    const u32 n = s_triangles.Count();
    if (!n) {
        EmptyResult(inOutGeoset, outChanged, inOutHash);
        return;
    }
    const u32 hash = MemHash(s_triangles.Ptr(), n * (u32)sizeof(Coord3f)) ^ n;
    // An equal hash counts as unchanged only while a geoset exists; a null handle forces a build
    // whatever the hash says.
    if (hash == *inOutHash && *inOutGeoset) {
        *outChanged = FALSE;
        return;
    }
    *inOutHash = hash;
    HandleCloseSafe(*inOutGeoset);
    // The index count is rounded up to even, so 3 indices get a 4th, set to 0, though
    // GrGeosetCreate is still told n. Vertices are not shared, so index i is simply vertex i. The
    // buffer is handed over to the geoset and not freed here.
    const u32 alloc = (n + 1) & ~1u;
    u16 *indices = (u16 *)MemAlloc(alloc * sizeof(u16), 0, __FILE__, __LINE__);
    for (u32 i = 0; i < alloc; ++i)
        indices[i] = (u16)(i < n ? i : 0);
    *inOutGeoset = GrGeosetCreate(n, GR_FVF_POSITION, s_triangles.Ptr(), n, indices,
                                  GR_GEOSET_ADOPT_INDICES);
    *outChanged = TRUE;
}

void RequireClient(const ClientTerrain *terrainPtr) {
    ASSERT(terrainPtr);
    ASSERT(terrainPtr->type == TERRAIN_TYPE_CLIENT);
}

}  // namespace

// The caller keeps the handle and the hash between calls and hands both back, as the comparison in
// Collect rests on them.
void TerrainQueryGeometry(ClientTerrain *terrain, const float circle[3], HGrGeoset *inOutGeoset,
                          BOOL *outChanged, u32 *inOutHash) {
    RequireClient(terrain);
    const float x = circle[0], y = circle[1], r = circle[2];
    if (!Placeable(x) || !Placeable(y) || !Placeable(r) || !(r > 0)) {
        s_triangles.SetCount(0);
        EmptyResult(inOutGeoset, outChanged, inOutHash);
        return;
    }
    CCircleSink sink(x, y, r);
    Collect(terrain, {x - r, y - r, x + r, y + r}, &sink, inOutGeoset, outChanged, inOutHash);
}

void TerrainQueryGeometryRect(ClientTerrain *terrain, const Coord2f corners[4],
                              HGrGeoset *inOutGeoset, BOOL *outChanged, u32 *inOutHash) {
    RequireClient(terrain);
    // Inverted infinities let the first corner set all four sides.
    Rect2f box = {INFINITY, INFINITY, -INFINITY, -INFINITY};
    for (int k = 0; k < 4; ++k) {
        if (!Placeable(corners[k].x) || !Placeable(corners[k].y)) {
            s_triangles.SetCount(0);
            EmptyResult(inOutGeoset, outChanged, inOutHash);
            return;
        }
        box = {std::fmin(box.x0, corners[k].x), std::fmin(box.y0, corners[k].y),
               std::fmax(box.x1, corners[k].x), std::fmax(box.y1, corners[k].y)};
    }
    CQuadSink sink(corners);
    Collect(terrain, box, &sink, inOutGeoset, outChanged, inOutHash);
}

void TerrainGeometryFree() {
    s_triangles.Free();
}
