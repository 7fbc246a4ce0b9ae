// Where a segment first strikes the ground, and a line laid over the terrain as drawn.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Engine/Gr/GrTransform.h"
#include "Engine/Map/Terrain/Terrain.h"
#include "Engine/Map/Terrain/TerrainQueryMesh.h"
#include "Engine/Map/Terrain/TerrainTask.h"
#include "Engine/Services/GridLineWalk.h"

namespace {

constexpr float TILE = (float)XY_DIST;
constexpr float CHUNK_SIDE = TILE * (float)CHUNK_SIZE;
constexpr u32 COMPLETE_BUDGET = 5000;
constexpr float WORLD_LIMIT = 1.0e8f;
constexpr float RAY_LIMIT = 40000.0f;
// A line stops this short of its end (squared): a crossing nearer to it adds nothing.
constexpr float LINE_END_SQ = 10.0f;
constexpr float LINE_SAME = 0.1f;
constexpr float COLLINEAR = 0.0001f;

// The raw draped line, shared by every terrain.
TArray<Coord3f> s_line;

bool Placeable(float v) {
    return std::isfinite(v) && std::fabs(v) <= WORLD_LIMIT;
}

bool Placeable(const Coord3f &p) {
    return Placeable(p.x) && Placeable(p.y) && Placeable(p.z);
}

float Dot(const float n[4], const Coord3f &p) {
    return n[0] * p.x + n[1] * p.y + n[2] * p.z;
}

// The segment meets the plane from its upper side at a fraction of at least t0.
bool SegmentPlane(const float plane[4], const Coord3f &p0, const Coord3f &p1, float t0, float *t) {
    const Coord3f d = {p1.x - p0.x, p1.y - p0.y, p1.z - p0.z};
    if (Dot(plane, d) > 0)
        return false;
    const float e0 = Dot(plane, p0) + plane[3], e1 = Dot(plane, p1) + plane[3];
    // Ends strictly on one side miss, while an end on the plane passes. If e0 equals e1 here, both
    // are 0: the segment lies in the plane and hits at its start instead of dividing by zero. With
    // e0 = 6 and e1 = -2 the fraction is 6 / 8 = 0.75.
    if ((e0 > 0 && e1 > 0) || (e0 < 0 && e1 < 0))
        return false;
    *t = e0 == e1 ? 0 : e0 / (e0 - e1);
    return *t >= t0;
}

float HeightAt(const ClientTerrain *terrain, u32 sx, u32 sy) {
    float h;
    memcpy(&h, BlockGridCell(&terrain->mapMgr.m_heights, sx, sy), sizeof h);
    return h;
}

// The nearer hit of the tile's two triangles, in coordinates relative to its top-left corner.
bool TileHit(const ClientTerrain *terrain, u32 sx, u32 sy, const Coord3f &from, const Coord3f &to,
             float *outT) {
    const float left = terrain->rect.x0 + TILE * (float)sx, top = terrain->rect.y1 - TILE * (float)sy;
    // Working relative to the tile's corner keeps the numbers small, so the plane and the tests
    // below lose less precision far from the origin.
    const Coord3f p0 = {from.x - left, from.y - top, from.z}, p1 = {to.x - left, to.y - top, to.z};
    const Coord3f tl = {0, 0, HeightAt(terrain, sx, sy)}, tr = {TILE, 0, HeightAt(terrain, sx + 1, sy)},
                  bl = {0, -TILE, HeightAt(terrain, sx, sy + 1)},
                  br = {TILE, -TILE, HeightAt(terrain, sx + 1, sy + 1)};
    bool hit = false;
    float plane[4], t;
    GrTransformPlaneFromPoints(plane, &tl, &tr, &bl);
    if (SegmentPlane(plane, p0, p1, 0, &t)) {
        const float x = p0.x + t * (p1.x - p0.x), y = p0.y + t * (p1.y - p0.y);
        // The diagonal runs from top right to bottom left, and points on it pass both triangles'
        // tests, so no gap opens between them. With a tile of 96, (30, -40) gives 66 >= 40 and is
        // in the upper one; (60, -50) fails 36 >= 50, and 60 >= 46 puts it in the lower.
        if (x >= 0 && y <= 0 && TILE - x >= -y) {
            *outT = t;
            hit = true;
        }
    }
    GrTransformPlaneFromPoints(plane, &tr, &br, &bl);
    if (SegmentPlane(plane, p0, p1, 0, &t) && (!hit || t < *outT)) {
        const float x = p0.x + t * (p1.x - p0.x), y = p0.y + t * (p1.y - p0.y);
        if (x <= TILE && y >= -TILE && x >= y + TILE) {
            *outT = t;
            hit = true;
        }
    }
    return hit;
}

// The tiles of one chunk along the segment, in order; the first tile with a hit ends the walk.
bool ChunkHit(const ClientTerrain *terrain, const Coord2u &chunk, const Coord3f &from,
              const Coord3f &to, float *outT) {
    // The chunk's own square is walked as a grid of tiles, so m_cell is local and needs the
    // chunk's first tile added. Its row index is taken as counted down from the top, as TileHit
    // expects.
    const float left = terrain->rect.x0 + CHUNK_SIDE * (float)chunk.x;
    const float top = terrain->rect.y1 - CHUNK_SIDE * (float)chunk.y;
    const float bounds[4] = {left, top - CHUNK_SIDE, left + CHUNK_SIDE, top};
    const u32 dims[2] = {CHUNK_SIZE, CHUNK_SIZE};
    GridLineWalk walk;
    GridLineWalkInit(&walk, bounds, dims);
    const float a[2] = {from.x, from.y}, b[2] = {to.x, to.y};
    if (!GridLineWalkBeginSegment(&walk, a, b))
        return false;
    do {
        if (TileHit(terrain, chunk.x * CHUNK_SIZE + walk.m_cell[0], chunk.y * CHUNK_SIZE + walk.m_cell[1],
                    from, to, outT))
            return true;
    } while (GridLineWalkStep(&walk));
    return false;
}

// The a ends may come in either order, but b must be low then high. Ranges that just touch
// overlap.
bool Overlaps(float a0, float a1, float b0, float b1) {
    return std::fmin(a0, a1) <= b1 && std::fmax(a0, a1) >= b0;
}

// ---- the drape -----------------------------------------------------------------------------------
struct Crossing {
    float t;
    Coord3f p;
};

// Collects where the line crosses the edges of the triangles it receives.
class CLineSink final : public ITerrainTriSink {
public:
    CLineSink(const Coord2f &from, const Coord2f &to) : m_from(from) {
        m_d = {to.x - from.x, to.y - from.y};
        m_box = {std::fmin(from.x, to.x), std::fmin(from.y, to.y), std::fmax(from.x, to.x),
                 std::fmax(from.y, to.y)};
        m_len2 = m_d.x * m_d.x + m_d.y * m_d.y;
    }
    // Compares bounding boxes only, so a diagonal line lets through squares it does not enter;
    // Edge discards their triangles. A line of no length is turned away here, which keeps m_len2
    // from being a zero divisor in Edge.
    bool Meets(float left, float bottom, float right, float top) override {
        return m_len2 > 0 && m_box.x0 <= right && m_box.x1 >= left && m_box.y0 <= top &&
               m_box.y1 >= bottom;
    }
    // An edge shared by two triangles is handled for both, giving duplicate crossings that
    // TerrainQueryLine thins out at the end.
    void Triangle(const Coord3f v[3]) override {
        for (int k = 0; k < 3; ++k)
            Edge(v[k], v[(k + 1) % 3]);
    }
    std::vector<Crossing> m_crossings;

private:
    void Add(float t, const Coord3f &a, const Coord3f &b, float u) {
        // Crossings this close to the end leave nothing of the line to draw.
        const float rest = (1 - t) * (1 - t) * m_len2;
        if (rest < LINE_END_SQ)
            return;
        m_crossings.push_back({t, {m_from.x + t * m_d.x, m_from.y + t * m_d.y, a.z + u * (b.z - a.z)}});
    }
    void Edge(const Coord3f &a, const Coord3f &b) {
        const Coord2f e = {b.x - a.x, b.y - a.y}, af = {a.x - m_from.x, a.y - m_from.y};
        const float eLen = std::sqrt(e.x * e.x + e.y * e.y), dLen = std::sqrt(m_len2);
        const float denom = m_d.x * e.y - m_d.y * e.x;
        const float side = af.x * m_d.y - af.y * m_d.x;  // a's offset from the line, times |d|
        // denom is the product of both lengths and the sine of the angle between them, so scaling
        // the tolerance by the lengths makes it a limit on the angle. An edge with no horizontal
        // length gives 0 and takes this branch as well.
        if (std::fabs(denom) <= COLLINEAR * dLen * eLen) {
            if (std::fabs(side) > COLLINEAR * dLen * std::fmax(eLen, 1.0f))
                return;  // parallel, apart
            // Along the edge: the overlap of the two, both ends of it.
            const float ta = (af.x * m_d.x + af.y * m_d.y) / m_len2;
            const float tb = ((b.x - m_from.x) * m_d.x + (b.y - m_from.y) * m_d.y) / m_len2;
            // If the edge spans t from -0.5 to 0.5, lo is 0 and hi is 0.5, which lie at u = 0.5
            // and u = 1. An edge without horizontal length has ta == tb and would divide by zero
            // below.
            const float lo = std::fmax(0.0f, std::fmin(ta, tb)), hi = std::fmin(1.0f, std::fmax(ta, tb));
            if (lo > hi || ta == tb)
                return;
            for (float t : {lo, hi})
                Add(t, a, b, (t - ta) / (tb - ta));
            return;
        }
        // Solves from + t d = a + u e by cross products. With from (0, 0), d (10, 0), a (4, -2)
        // and e (0, 4), denom is 40, t is 16 / 40 = 0.4 and u is 20 / 40 = 0.5.
        const float t = (af.x * e.y - af.y * e.x) / denom;
        const float u = (af.x * m_d.y - af.y * m_d.x) / denom;
        if (t >= 0 && t <= 1 && u >= 0 && u <= 1)
            Add(t, a, b, u);
    }
    Coord2f m_from, m_d;
    Rect2f m_box;
    float m_len2;
};

}  // namespace

// Walks in two levels, chunks here and tiles in ChunkHit, both in order along the segment, so the
// first chunk that reports a hit ends the search. outFraction runs from 0 at from to 1 at to, and
// is 0 on FALSE.
BOOL TerrainIntersectSegment(ClientTerrain *terrain, const Coord3f *from, const Coord3f *to,
                             float *outFraction) {
    ASSERT(terrain);
    *outFraction = 0;
    // Segments come from picking and from servers: nothing unplaceable reaches the walks.
    if (!Placeable(*from) || !Placeable(*to))
        return FALSE;
    const Rect2f &rect = terrain->rect;
    const float bounds[4] = {rect.x0, rect.y0, rect.x1, rect.y1};
    const u32 dims[2] = {terrain->chunkDims.x, terrain->chunkDims.y};
    GridLineWalk walk;
    GridLineWalkInit(&walk, bounds, dims);
    const float a[2] = {from->x, from->y}, b[2] = {to->x, to->y};
    if (!GridLineWalkBeginSegment(&walk, a, b))
        return FALSE;

    bool floorHit = false;
    float floorT = 0;
    if (terrain->flags & TERRAIN_FLAG_GROUND_FLOOR) {
        static const float floorPlane[4] = {0, 0, -1, 0};
        float t;
        if (SegmentPlane(floorPlane, *from, *to, 0, &t)) {
            const float x = from->x + t * (to->x - from->x), y = from->y + t * (to->y - from->y);
            if (x >= rect.x0 && x < rect.x1 && y >= rect.y0 && y < rect.y1) {
                floorHit = true;
                floorT = t;
            }
        }
    }

    bool terrainHit = false;
    float terrainT = 0;
    do {
        const Coord2u chunk = {walk.m_cell[0], walk.m_cell[1]};
        TerrainChunkBox box;
        TerrainGetChunkBox(&terrain->mapMgr, &terrain->rect, &chunk, &box);
        // In a do-while, continue goes to the condition, so a skipped chunk still steps the walk.
        // The whole segment's height range is compared, not just the part over this chunk, which
        // may let a chunk through needlessly but does not skip one whose box is met.
        if (!Overlaps(from->x, to->x, box.x0, box.x1) || !Overlaps(from->y, to->y, box.y0, box.y1) ||
            !Overlaps(from->z, to->z, box.zMin, box.zMax))
            continue;
        if (ChunkHit(terrain, chunk, *from, *to, &terrainT)) {
            terrainHit = true;
            break;
        }
    } while (GridLineWalkStep(&walk));

    if (terrainHit) {
        *outFraction = floorHit ? std::fmin(terrainT, floorT) : terrainT;
        return TRUE;
    }
    if (floorHit) {
        *outFraction = floorT;
        return TRUE;
    }
    return FALSE;
}

// The distance is in multiples of direction's length, so it is a world distance only for a unit
// vector. inOutDistance keeps its value on FALSE.
BOOL TerrainQueryIntersect(ClientTerrain *terrain, const Coord3f *origin, const Coord3f *direction,
                           float *inOutDistance) {
    ASSERT(terrain);
    const float distance = *inOutDistance;
    if (!Placeable(*origin) || !Placeable(*direction) || !(distance >= 0))
        return FALSE;
    // An infinite distance is accepted and cut here. The fraction is later scaled by the cut
    // length, not the caller's: 50000 becomes 40000, and a hit at 0.5 reports 20000.
    const float length = std::fmin(distance, RAY_LIMIT);
    const Coord3f end = {origin->x + length * direction->x, origin->y + length * direction->y,
                         origin->z + length * direction->z};
    float fraction;
    if (!TerrainIntersectSegment(terrain, origin, &end, &fraction))
        return FALSE;
    *inOutDistance = fraction * length;
    return TRUE;
}

// Returns whether the line meets the terrain's bounds. With placeable ends the list holds at least
// two points even on FALSE; otherwise it is left empty.
BOOL TerrainQueryLine(ClientTerrain *terrain, const Coord2f *from, const Coord2f *to,
                      TArray<Coord3f> *lineVertices) {
    ASSERT(terrain);
    ASSERT(terrain->type == TERRAIN_TYPE_CLIENT);
    ASSERT(lineVertices);
    lineVertices->SetCount(0);
    s_line.SetCount(0);
    // A line with a NaN or an infinity has no end points to stand in for it.
    if (!Placeable(from->x) || !Placeable(from->y) || !Placeable(to->x) || !Placeable(to->y))
        return FALSE;
    BOOL built = FALSE;
    {
        const Rect2f &rect = terrain->rect;
        const float bounds[4] = {rect.x0, rect.y0, rect.x1, rect.y1};
        const u32 dims[2] = {terrain->chunkDims.x, terrain->chunkDims.y};
        GridLineWalk walk;
        GridLineWalkInit(&walk, bounds, dims);
        const float a[2] = {from->x, from->y}, b[2] = {to->x, to->y};
        if (GridLineWalkBeginSegment(&walk, a, b)) {
            built = TRUE;
            const float circle[3] = {from->x, from->y, 0};
            float z;
            TerrainQueryMeshAltitude(terrain, circle, &z);
            s_line.Add({from->x, from->y, z});
            do {
                const Coord2u coord = {walk.m_cell[0], walk.m_cell[1]};
                TerrainChunk *chunk = TerrainChunkGet(&terrain->chunkMgr, &coord);
                // A chunk without a record adds no points, so the points on either side are joined
                // straight across it. The walk still steps on.
                if (!chunk)
                    continue;
                TerrainCompleteChunk(terrain, chunk, COMPLETE_BUDGET);
                chunk = TerrainChunkGet(&terrain->chunkMgr, &coord);
                if (!chunk)
                    continue;
                CLineSink sink(*from, *to);
                TerrainCollectDrawn(terrain, chunk, &sink);
                // Triangles arrive in the order of the box walk, not along the line. Sorting per
                // chunk is enough because the chunks themselves are visited in line order; ties
                // keep their arrival order.
                std::stable_sort(sink.m_crossings.begin(), sink.m_crossings.end(),
                                 [](const Crossing &l, const Crossing &r) { return l.t < r.t; });
                for (const Crossing &c : sink.m_crossings)
                    s_line.Add(c.p);
            } while (GridLineWalkStep(&walk));
        }
    }

    // Points closer than 0.1 in every axis to their successor add nothing; the last one stays.
    const u32 n = s_line.Count();
    for (u32 i = 0; i < n; ++i) {
        const Coord3f &p = s_line[i];
        // Each point is compared with its raw successor, not with the last one kept, so a run of
        // close points collapses to its last. When there are just two points both stay, however
        // close.
        if (n >= 3 && i + 1 < n) {
            const Coord3f &q = s_line[i + 1];
            if (std::fabs(p.x - q.x) < LINE_SAME && std::fabs(p.y - q.y) < LINE_SAME &&
                std::fabs(p.z - q.z) < LINE_SAME)
                continue;
        }
        lineVertices->Add(p);
    }
    // Reached, for example, when the line misses the terrain or no crossing was kept. The
    // substitute is flat at height 0 and discards even the altitude found for the start.
    if (lineVertices->Count() < 2) {
        lineVertices->SetCount(0);
        lineVertices->Add({from->x, from->y, 0});
        lineVertices->Add({to->x, to->y, 0});
    }
    return built;
}

void TerrainLineFree() {
    s_line.Free();
}
