// Altitude and ground queries: the least height of the ground under a circle, over the full
// heights or over the triangles the chunks draw, and the direction the ground faces. Tiles split
// along their TR-BL diagonal into (TL, TR, BL) and (TR, BR, BL). Up is -z.
#include <cmath>
#include <cstring>

#include "Engine/Map/Terrain/Terrain.h"
#include "Engine/Map/Terrain/TerrainChunk.h"
#include "Engine/Map/Terrain/TerrainRecord.h"

namespace {

// World side of one tile, which is also the spacing of height samples; every conversion between
// world positions and sample indices here goes through it.
constexpr float TILE = (float)XY_DIST;
// Work the mesh query may spend finishing a chunk before it reads its triangles.
constexpr u32 COMPLETE_BUDGET = 5000;

void RequireClient(const ClientTerrain *terrainPtr) {
    ASSERT(terrainPtr);
    ASSERT(terrainPtr->type == TERRAIN_TYPE_CLIENT);
}

struct TerrainCircle {
    float x, y, radius;
};

// A negative radius is the caller's fault.
void RequireRadius(const float in[3]) {
    const TerrainCircle circle = {in[0], in[1], in[2]};
    // NaN fails this comparison too, so each query runs CircleIsFinite first and answers a miss
    // instead of asserting.
    ASSERT(circle.radius >= 0);
}

// Positions come from servers: a NaN or infinity must not reach the rounding helpers.
bool CircleIsFinite(const float circle[3]) {
    return std::isfinite(circle[0]) && std::isfinite(circle[1]) && std::isfinite(circle[2]);
}

// Sample (sx, sy) is the top left corner of tile (sx, sy). The tile loops also read sx + 1 and sy
// + 1, so the grid must hold one more sample than tiles in each direction.
float Height(const ClientTerrain *terrain, u32 sx, u32 sy) {
    float h;
    memcpy(&h, BlockGridCell(&terrain->mapMgr.m_heights, sx, sy), sizeof h);
    return h;
}

void Normalize(Coord3f *v) {
    const float len = std::sqrt(v->x * v->x + v->y * v->y + v->z * v->z);
    // A zero vector stays zero instead of turning into NaN. FinishAltitude relies on this when no
    // normals were summed or when they cancelled out.
    if (len == 0)
        return;
    v->x /= len;
    v->y /= len;
    v->z /= len;
}

// MathFastRecipSqrt overwrites the squared length with its reciprocal root, so the vector is
// multiplied, not divided. A zero vector is left as it is.
void FastNormalize(Coord3f *v) {
    float len2 = v->x * v->x + v->y * v->y + v->z * v->z;
    if (len2 == 0)
        return;
    MathFastRecipSqrt(&len2);
    v->x *= len2;
    v->y *= len2;
    v->z *= len2;
}

// The tiles and chunks under a circle's box clipped to the terrain; FALSE when it misses.
struct CircleRects {
    Rect2u samples;  // tiles, x1 and y1 exclusive
    Rect2u chunks;
};

BOOL CircleRectsGet(const ClientTerrain *terrain, const float circle[3], CircleRects *out) {
    const Rect2f &rect = terrain->rect;
    const float x = circle[0], y = circle[1], r = circle[2];
    // Clipping comes before the conversion to indices: the differences below are then not
    // negative, as the unsigned helpers need.
    const float x0 = std::fmax(x - r, rect.x0), x1 = std::fmin(x + r, rect.x1);
    const float y0 = std::fmax(y - r, rect.y0), y1 = std::fmin(y + r, rect.y1);
    // A box that merely touches the terrain's edge has no area inside it and counts as a miss.
    if (x0 >= x1 || y0 >= y1)
        return FALSE;
    Rect2u &s = out->samples;
    s.x0 = MathFloorToUnsigned((x0 - rect.x0) / TILE);
    // Rows count downwards from rect.y1, so the top of the box gives the first row. A box from 2.5
    // to 4.5 tiles below the top edge gives y0 = 2 and y1 = 5, which is rows 2 to 4.
    s.y0 = MathFloorToUnsigned((rect.y1 - y1) / TILE);
    s.x1 = MathCeilToUnsigned((x1 - rect.x0) / TILE);
    s.y1 = MathCeilToUnsigned((rect.y1 - y0) / TILE);
    // A rectangle that is not a whole number of tiles must not reach past the last one.
    s.x1 = s.x1 < terrain->dims.x ? s.x1 : terrain->dims.x;
    s.y1 = s.y1 < terrain->dims.y ? s.y1 : terrain->dims.y;
    // Clamping the ends can leave a start beyond its end; pulling the start back makes the range
    // empty instead of reversed.
    s.x0 = s.x0 < s.x1 ? s.x0 : s.x1;
    s.y0 = s.y0 < s.y1 ? s.y0 : s.y1;
    // Starts round down and exclusive ends round up, so a chunk that is partly covered is
    // included. Tiles 0 to CHUNK_SIZE (an end of CHUNK_SIZE + 1) give chunks 0 and 1.
    out->chunks = {s.x0 >> CHUNK_SIZE_LOG2, s.y0 >> CHUNK_SIZE_LOG2,
                   (s.x1 + CHUNK_SIZE - 1) >> CHUNK_SIZE_LOG2,
                   (s.y1 + CHUNK_SIZE - 1) >> CHUNK_SIZE_LOG2};
    return TRUE;
}

// One query's circle and running answers.
struct Probe {
    float cx, cy, r, r2;
    // Up is -z, so the running minimum keeps the highest ground met so far. INFINITY means no
    // height has been taken yet and lets the first one win.
    float altitude = INFINITY;
    Coord3f normalSum = {0, 0, 0};
    bool wantNormal = false;
    bool found = false;
};

// The test is strict: a point exactly on the circle is not inside, and ProbeTriangle finds such
// contact through the edge crossings.
bool InsideDisc(const Probe &q, float x, float y) {
    return x * x + y * y < q.r2;
}

// Whether (0, 0) lies on the inner side of all three edges of t (x, y relative to the centre).
bool CentreInside(const Coord3f t[3]) {
    float s[3];
    for (int i = 0; i < 3; ++i) {
        const Coord3f &a = t[i], &b = t[(i + 1) % 3];
        // Cross product of the edge with the vector from its start to the origin; the sign tells
        // the side. For (-1, -1), (2, -1), (-1, 2) all three values are 3, so the centre is
        // inside.
        s[i] = (b.x - a.x) * (0 - a.y) - (b.y - a.y) * (0 - a.x);
    }
    // Either sign is accepted, so the winding of the triangle does not matter, and a centre on an
    // edge counts as inside.
    return (s[0] >= 0 && s[1] >= 0 && s[2] >= 0) || (s[0] <= 0 && s[1] <= 0 && s[2] <= 0);
}

// Moves the triangle so that the point becomes the origin, then asks CentreInside; z plays no
// part.
bool PointInside(const Coord3f t[3], float px, float py) {
    const Coord3f moved[3] = {{t[0].x - px, t[0].y - py, 0}, {t[1].x - px, t[1].y - py, 0},
                              {t[2].x - px, t[2].y - py, 0}};
    return CentreInside(moved);
}

// Tests one triangle (world positions) against the disc; TRUE when it touches.
bool ProbeTriangle(Probe *q, const Coord3f world[3]) {
    Coord3f t[3];
    for (int i = 0; i < 3; ++i)
        t[i] = {world[i].x - q->cx, world[i].y - q->cy, world[i].z};

    // Least z on the parts of the triangle's edges that lie in the disc. It stays INFINITY when no
    // edge reaches the disc.
    float m = INFINITY;
    bool met = false;
    for (int i = 0; i < 3; ++i) {
        const Coord3f &p = t[i], &e = t[(i + 1) % 3];
        const bool inP = InsideDisc(*q, p.x, p.y), inE = InsideDisc(*q, e.x, e.y);
        // A disc is convex, so an edge with both ends inside lies wholly inside. Height is linear
        // along it, so the least is at one of the ends.
        if (inP && inE) {
            m = std::fmin(m, std::fmin(p.z, e.z));
            met = true;
            continue;
        }
        const float vx = e.x - p.x, vy = e.y - p.y, vz = e.z - p.z;
        // Solves |p + t * v|^2 = r^2 for t along the edge. From (-2, 0) to (2, 0) with r = 1: a =
        // 16, b = -16, c = 3, the discriminant is 64 and the crossings are at t = 0.25 and 0.75.
        const float a = vx * vx + vy * vy, b = 2 * (p.x * vx + p.y * vy),
                    c = p.x * p.x + p.y * p.y - q->r2;
        const float disc = b * b - 4 * a * c;
        // An edge with no horizontal length would divide by zero below, and a negative
        // discriminant means that its line never reaches the circle.
        if (a == 0 || disc < 0)
            continue;
        const float root = std::sqrt(disc);
        for (float tt : {(-b - root) / (2 * a), (-b + root) / (2 * a)}) {
            // Roots outside 0 to 1 lie on the line beyond the ends of the edge.
            if (tt >= 0 && tt <= 1) {
                m = std::fmin(m, p.z + tt * vz);
                met = true;
            }
        }
        // With one end inside, the part in the disc runs from that end to the crossing, so the
        // end's own height counts as well.
        if (inP)
            m = std::fmin(m, p.z);
        if (inE)
            m = std::fmin(m, e.z);
    }
    // With no edge in reach, the disc is either wholly within the triangle or wholly clear of it;
    // the centre tells which.
    if (!met && !CentreInside(t))
        return false;

    q->altitude = std::fmin(q->altitude, m);
    // Normal of the triangle's plane, used just for the slope. Its sign does not matter, because
    // planeZ divides one component by another and both directions are tried.
    Coord3f pn = {(t[1].y - t[0].y) * (t[2].z - t[0].z) - (t[1].z - t[0].z) * (t[2].y - t[0].y),
                 (t[1].z - t[0].z) * (t[2].x - t[0].x) - (t[1].x - t[0].x) * (t[2].z - t[0].z),
                 (t[1].x - t[0].x) * (t[2].y - t[0].y) - (t[1].y - t[0].y) * (t[2].x - t[0].x)};
    FastNormalize(&pn);
    // A level triangle has no slope direction, and the division by len below would fail. Any
    // vertex gives its height.
    if (pn.x == 0 && pn.y == 0) {
        q->altitude = std::fmin(q->altitude, t[0].z);
    } else if (pn.z != 0) {
        // The two points of the boundary along the slope; the plane is lowest at one of them.
        const float len = std::sqrt(pn.x * pn.x + pn.y * pn.y);
        // The horizontal part of the normal points along the slope; scaled to the radius it lands
        // on the circle.
        const float ux = q->r * pn.x / len, uy = q->r * pn.y / len;
        // Height of the plane at a point. With a normal along (1, 0, -1) and t[0] = (0, 0, 5), the
        // height is 5 + px; for r = 2 the two candidates are 7 and 3, and 3 is kept.
        auto planeZ = [&](float px, float py) {
            return t[0].z - (pn.x * (px - t[0].x) + pn.y * (py - t[0].y)) / pn.z;
        };
        float qx = ux, qy = uy, qz = planeZ(ux, uy);
        const float other = planeZ(-ux, -uy);
        if (other < qz) {
            qx = -ux;
            qy = -uy;
            qz = other;
        }
        // If no edge was met, the disc lies within the triangle and so does this point. Otherwise
        // the point may be off the triangle, where the plane is not ground, and it has to be
        // tested.
        if (!met || PointInside(t, qx, qy))
            q->altitude = std::fmin(q->altitude, qz);
    }
    if (q->wantNormal) {
        // For the vertex order ProbeTiles uses, this product has a negative z, so the normal
        // points up. Each touching triangle adds one unit vector, however little of it the disc
        // covers.
        const Coord3f a = {t[2].x - t[1].x, t[2].y - t[1].y, t[2].z - t[1].z};
        const Coord3f b = {t[0].x - t[1].x, t[0].y - t[1].y, t[0].z - t[1].z};
        Coord3f n = {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
        FastNormalize(&n);
        q->normalSum.x += n.x;
        q->normalSum.y += n.y;
        q->normalSum.z += n.z;
    }
    return true;
}

// x grows with the column while y falls with the row, since sample (0, 0) sits at (rect.x0,
// rect.y1).
Coord3f SampleWorld(const ClientTerrain *terrain, u32 sx, u32 sy) {
    return {terrain->rect.x0 + TILE * (float)sx, terrain->rect.y1 - TILE * (float)sy,
            Height(terrain, sx, sy)};
}

// The full-resolution tiles of rect (x1, y1 exclusive).
void ProbeTiles(Probe *q, const ClientTerrain *terrain, const Rect2u &rect) {
    for (u32 sy = rect.y0; sy < rect.y1; ++sy)
        for (u32 sx = rect.x0; sx < rect.x1; ++sx) {
            const Coord3f tl = SampleWorld(terrain, sx, sy), tr = SampleWorld(terrain, sx + 1, sy),
                          bl = SampleWorld(terrain, sx, sy + 1),
                          br = SampleWorld(terrain, sx + 1, sy + 1);
            const Coord3f upper[3] = {tl, tr, bl}, lower[3] = {tr, br, bl};
            if (ProbeTriangle(q, upper))
                q->found = true;
            if (ProbeTriangle(q, lower))
                q->found = true;
        }
}

// The tiles of one chunk inside the query's tile rectangle.
void ProbeChunkTiles(Probe *q, const ClientTerrain *terrain, u32 cx, u32 cy, const Rect2u &tiles) {
    const u32 x0 = cx * CHUNK_SIZE, y0 = cy * CHUNK_SIZE;
    // Each tile belongs to one chunk, so clipping to the chunk means no tile is probed twice or
    // adds its normal twice. An empty overlap simply leaves the loops in ProbeTiles with nothing
    // to do.
    const Rect2u rect = {x0 > tiles.x0 ? x0 : tiles.x0, y0 > tiles.y0 ? y0 : tiles.y0,
                         x0 + CHUNK_SIZE < tiles.x1 ? x0 + CHUNK_SIZE : tiles.x1,
                         y0 + CHUNK_SIZE < tiles.y1 ? y0 + CHUNK_SIZE : tiles.y1};
    ProbeTiles(q, terrain, rect);
}

// ---- the chunks as drawn -------------------------------------------------------------------------
struct MeshWalk {
    Probe *q;
    const ClientTerrain *terrain;
    const TrnTables *tab;
    const TerrainChunk *chunk;
    // Says which boxes are subdivided and which triangles are present; the heights themselves
    // still come from the terrain's full grid.
    const TrnChunkBox *boxes;
    u32 sx0, sy0;  // the chunk's first sample
};

// Whether the square of samples (x, y) .. (x + s, y + s) of the chunk misses the disc, and whether
// it lies wholly inside it.
void SquareAgainstDisc(const MeshWalk &w, u32 x, u32 y, u32 s, bool *misses, bool *inside) {
    const Probe &q = *w.q;
    // Sides relative to the disc's centre. World y falls with the row, so bottom is less than top.
    const float left = w.terrain->rect.x0 + TILE * (float)(w.sx0 + x) - q.cx;
    const float right = left + TILE * (float)s;
    const float top = w.terrain->rect.y1 - TILE * (float)(w.sy0 + y) - q.cy;
    const float bottom = top - TILE * (float)s;
    // Nearest point of the square to the centre: 0 on an axis the square spans, otherwise the
    // closer side.
    const float nx = left > 0 ? left : (right < 0 ? right : 0);
    const float ny = bottom > 0 ? bottom : (top < 0 ? top : 0);
    *misses = nx * nx + ny * ny > q.r2;
    // The farthest corner decides whether the square is wholly inside. For x from 3 to 5, y from
    // -1 to 1 and r = 4, the nearest distance squared is 9 and the farthest 26 against 16, so the
    // square neither misses nor is inside.
    const float fx = std::fmax(std::fabs(left), std::fabs(right));
    const float fy = std::fmax(std::fabs(top), std::fabs(bottom));
    *inside = fx * fx + fy * fy < q.r2;
}

float BoxPeak(const MeshWalk &w, u32 box) {
    const TrnBox &b = w.tab->box[box];
    // Boxes from this index on have no entry read from the peak field; the least of the four
    // corner samples of their tile is taken directly.
    if (box >= TRN_TREE_BOXES) {
        float least = INFINITY;
        for (u32 k = 0; k < 4; ++k)
            least = std::fmin(least, Height(w.terrain, w.sx0 + b.x + (k & 1), w.sy0 + b.y + (k >> 1)));
        return least;
    }
    u16 vertex;
    // The field holds one 16-bit vertex index per box; the copy avoids relying on the alignment of
    // the bytes.
    memcpy(&vertex, w.chunk->m_peakField + 2 * box, sizeof vertex);
    // The index is used on the sample table next, so a value out of range must stop here.
    ASSERT(vertex < TRN_VERTICES);
    return Height(w.terrain, w.sx0 + w.tab->sample[vertex][0], w.sy0 + w.tab->sample[vertex][1]);
}

// Triangle tri of a leaf box and, where it is split, its children.
void WalkTriangles(const MeshWalk &w, u32 box, u32 tri) {
    const TrnBox &b = w.tab->box[box];
    const TrnTri &t = w.tab->tri[tri];
    // Triangle corners are tabulated for a box of CHUNK_SIZE and shrunk to this one. In a box half
    // that size scale is 2, and a corner at CHUNK_SIZE lands at CHUNK_SIZE / 2.
    const u32 scale = CHUNK_SIZE / b.size;
    Coord3f world[3];
    float xMin = INFINITY, xMax = -INFINITY, yMin = INFINITY, yMax = -INFINITY;
    for (int k = 0; k < 3; ++k) {
        const u32 sx = w.sx0 + b.x + t.v[k][0] / scale, sy = w.sy0 + b.y + t.v[k][1] / scale;
        world[k] = SampleWorld(w.terrain, sx, sy);
        xMin = std::fmin(xMin, world[k].x);
        xMax = std::fmax(xMax, world[k].x);
        yMin = std::fmin(yMin, world[k].y);
        yMax = std::fmax(yMax, world[k].y);
    }
    const Probe &q = *w.q;
    // Children lie inside their parent: a parent clear of the circle's box is skipped whole.
    if (xMin > q.cx + q.r || xMax < q.cx - q.r || yMin > q.cy + q.r || yMax < q.cy - q.r)
        return;
    // Children are numbered in pairs: triangle 0 has 2 and 3, triangle 1 has 4 and 5, triangle 2
    // has 6 and 7. The first child's bit stands for both.
    const u32 child = 2 * tri + 2;
    // The count for this box size is checked first, so that the bit test is not asked about a
    // triangle the box cannot have.
    if (child < TrnBoxTriangles(b.size) && ChunkBoxTriTest(w.boxes, box, child)) {
        WalkTriangles(w, box, child);
        WalkTriangles(w, box, child + 1);
        return;
    }
    if (ProbeTriangle(w.q, world))
        w.q->found = true;
}

void WalkBox(const MeshWalk &w, u32 box) {
    const TrnBox &b = w.tab->box[box];
    bool misses, inside;
    SquareAgainstDisc(w, b.x, b.y, b.size, &misses, &inside);
    if (misses)
        return;
    // A box wholly inside the disc needs no triangle tests, as its peak is the answer. No normal
    // is summed on this path, which is sound because the mesh query leaves wantNormal off.
    if (inside) {
        w.q->altitude = std::fmin(w.q->altitude, BoxPeak(w, box));
        w.q->found = true;
        return;
    }
    // A subdivided box is represented by its four children, so its own triangles are not probed.
    if (ChunkBoxIsSubdivided(w.boxes, box)) {
        for (u32 k = 0; k < 4; ++k)
            WalkBox(w, TrnBoxChild(box, k));
        return;
    }
    // A leaf box starts from root triangles 0 and 1, each taken only if its bit is set.
    for (u32 root = 0; root < 2; ++root)
        if (ChunkBoxTriTest(w.boxes, box, root))
            WalkTriangles(w, box, root);
}

// Terrain flag 0x1 keeps the ground at or above z = 0.
BOOL FinishAltitude(const ClientTerrain *terrain, Probe *q, float *outAltitude, Coord3f *outNormal) {
    Coord3f normal = {0, 0, 0};
    if (q->found) {
        normal = q->normalSum;
        Normalize(&normal);
    }
    BOOL found = q->found;
    float altitude = q->altitude;
    // Greater z is lower ground, so an altitude of 12 becomes 0 while -5 stays. The untouched
    // INFINITY of a miss also passes this test, so with the flag set a finite circle off the
    // terrain is reported as found at 0, facing up.
    if ((terrain->flags & TERRAIN_FLAG_GROUND_FLOOR) && !(altitude <= 0)) {
        altitude = 0;
        normal = {0, 0, -1};
        found = TRUE;
    } else if (!found) {
        // Replaces the INFINITY of a miss, so callers get a finite altitude along with FALSE.
        altitude = 0;
    }
    *outAltitude = altitude;
    if (outNormal)
        *outNormal = normal;
    return found;
}

// A circle the queries cannot place: a miss whatever the terrain's flags.
BOOL NonFiniteMiss(float *outAltitude, Coord3f *outNormal) {
    *outAltitude = 0;
    if (outNormal)
        *outNormal = {0, 0, 0};
    return FALSE;
}

Probe MakeProbe(const float circle[3]) {
    Probe q;
    q.cx = circle[0];
    q.cy = circle[1];
    // Radii below 1 are raised to 1, so a point query with radius 0 still has a disc with area to
    // test against.
    q.r = circle[2] < 1.0f ? 1.0f : circle[2];
    q.r2 = q.r * q.r;
    return q;
}

}  // namespace

Rect2f *TerrainRectIntersect(Rect2f *out, const Rect2f *a, const Rect2f *b) {
    // Built in a local first, so out may be the same rectangle as a or b. Inputs that do not
    // overlap give a reversed or empty result, which the caller has to test for.
    const Rect2f r = {std::fmax(a->x0, b->x0), std::fmax(a->y0, b->y0), std::fmin(a->x1, b->x1),
                      std::fmin(a->y1, b->y1)};
    *out = r;
    return out;
}

BOOL TerrainQueryAltitude(ClientTerrain *terrain, const float circle[3], float *outAltitude,
                          Coord3f *outNormal) {
    // The terrain's type is not checked here, unlike in the other queries: the height grid, extent
    // and flags are all this one reads.
    ASSERT(terrain);
    if (!CircleIsFinite(circle))
        return NonFiniteMiss(outAltitude, outNormal);
    RequireRadius(circle);
    Probe q = MakeProbe(circle);
    q.wantNormal = outNormal != nullptr;
    // The tile range must come from the raised radius, or tiles that the probe's disc touches
    // could be left out.
    const float raised[3] = {q.cx, q.cy, q.r};
    CircleRects rects;
    if (CircleRectsGet(terrain, raised, &rects))
        for (u32 cy = rects.chunks.y0; cy < rects.chunks.y1; ++cy)
            for (u32 cx = rects.chunks.x0; cx < rects.chunks.x1; ++cx)
                ProbeChunkTiles(&q, terrain, cx, cy, rects.samples);
    return FinishAltitude(terrain, &q, outAltitude, outNormal);
}

BOOL TerrainQueryMeshAltitude(ClientTerrain *terrain, const float circle[3], float *outAltitude) {
    RequireClient(terrain);
    if (!CircleIsFinite(circle))
        return NonFiniteMiss(outAltitude, nullptr);
    RequireRadius(circle);
    Probe q = MakeProbe(circle);
    const float raised[3] = {q.cx, q.cy, q.r};
    CircleRects rects;
    if (CircleRectsGet(terrain, raised, &rects)) {
        const TrnTables *tab = TrnTableGet();
        for (u32 cy = rects.chunks.y0; cy < rects.chunks.y1; ++cy)
            for (u32 cx = rects.chunks.x0; cx < rects.chunks.x1; ++cx) {
                const Coord2u coord = {cx, cy};
                TerrainChunk *chunk = TerrainChunkGet(&terrain->chunkMgr, &coord);
                if (chunk) {
                    // Given a bounded amount of work, the chunk may still not be ready afterwards.
                    // It is looked up again instead of keeping the old pointer, and the test below
                    // covers both outcomes.
                    TerrainCompleteChunk(terrain, chunk, COMPLETE_BUDGET);
                    chunk = TerrainChunkGet(&terrain->chunkMgr, &coord);
                }
                if (!chunk || !TerrainChunkDrawsBoxSet(chunk)) {
                    // With no chunk, or one not drawn from a box set, the full-resolution tiles
                    // answer for this chunk's area.
                    ProbeChunkTiles(&q, terrain, cx, cy, rects.samples);
                    continue;
                }
                // The boxes of the chunk's model are preferred, and its current set is used when
                // there are none.
                const MeshWalk walk = {&q, terrain, tab, chunk,
                                       chunk->modelBoxes ? chunk->modelBoxes : &chunk->current,
                                       cx * CHUNK_SIZE, cy * CHUNK_SIZE};
                WalkBox(walk, 0);
            }
    }
    return FinishAltitude(terrain, &q, outAltitude, nullptr);
}

void TerrainGetNormalAt(ClientTerrain *terrain, const Coord2f *point, Coord3f *outNormal) {
    RequireClient(terrain);
    if (!std::isfinite(point->x) || !std::isfinite(point->y)) {
        *outNormal = {0, 0, -1};
        return;
    }
    // A point off the terrain takes the normal at the nearest point of its edge.
    const Rect2f &rect = terrain->rect;
    const float px = std::fmin(std::fmax(point->x, rect.x0), rect.x1);
    const float py = std::fmin(std::fmax(point->y, rect.y0), rect.y1);
    const float chunkSide = TILE * (float)CHUNK_SIZE;
    u32 cx = MathFloorToUnsigned((px - rect.x0) / chunkSide);
    u32 cy = MathFloorToUnsigned((rect.y1 - py) / chunkSide);
    // A point on the right or bottom edge rounds to one past the last chunk. On a terrain 4 chunks
    // wide, px = rect.x1 gives 4, which becomes 3; the tile index is clamped likewise and dx comes
    // out as a full TILE.
    cx = cx < terrain->chunkDims.x ? cx : terrain->chunkDims.x - 1;
    cy = cy < terrain->chunkDims.y ? cy : terrain->chunkDims.y - 1;
    const float left = rect.x0 + chunkSide * (float)cx, top = rect.y1 - chunkSide * (float)cy;
    // Rounding can put the point slightly before the chunk's corner; the difference is held at 0
    // before the unsigned conversion.
    u32 tx = MathFloorToUnsigned(std::fmax(px - left, 0.0f) / TILE);
    u32 ty = MathFloorToUnsigned(std::fmax(top - py, 0.0f) / TILE);
    tx = tx < CHUNK_SIZE ? tx : CHUNK_SIZE - 1;
    ty = ty < CHUNK_SIZE ? ty : CHUNK_SIZE - 1;
    const u32 sx = cx * CHUNK_SIZE + tx, sy = cy * CHUNK_SIZE + ty;
    const float dx = px - (left + TILE * (float)tx), dy = (top - TILE * (float)ty) - py;
    const float tl = Height(terrain, sx, sy), tr = Height(terrain, sx + 1, sy),
                bl = Height(terrain, sx, sy + 1), br = Height(terrain, sx + 1, sy + 1);
    Coord3f n;
    // dx and dy run right and down from the tile's top left corner, so dx + dy = TILE is the TR-BL
    // diagonal. Beyond it the lower triangle's corners give the slopes, otherwise the upper one's.
    // If tr exceeds the other heights by TILE, the upper normal is along (1, 0, -1).
    if (dx + dy > TILE)
        n = {(br - bl) * TILE, (tr - br) * TILE, -TILE * TILE};
    else
        n = {(tr - tl) * TILE, (tl - bl) * TILE, -TILE * TILE};
    FastNormalize(&n);
    *outNormal = n;
}

void TerrainQueryGround(ClientTerrain *terrain, const float circle[3], Coord3f *outNormal) {
    RequireClient(terrain);
    const Coord2f centre = {circle[0], circle[1]};
    if (!CircleIsFinite(circle)) {
        *outNormal = {0, 0, -1};
        return;
    }
    RequireRadius(circle);
    const float r = circle[2];
    // A circle smaller than a tile may cover no sample at all, so the normal of the triangle at
    // its centre is used.
    if (r < TILE) {
        TerrainGetNormalAt(terrain, &centre, outNormal);
        return;
    }
    const Rect2f &rect = terrain->rect;
    const Rect2f box = {circle[0] - r, circle[1] - r, circle[0] + r, circle[1] + r};
    Rect2f bounds;
    TerrainRectIntersect(&bounds, &box, &rect);
    // A circle off the terrain takes the normal at the nearest point of its edge.
    if (!(bounds.x0 < bounds.x1 && bounds.y0 < bounds.y1)) {
        TerrainGetNormalAt(terrain, &centre, outNormal);
        return;
    }
    u32 col0 = MathFloorToUnsigned((bounds.x0 - rect.x0) / TILE);
    u32 col1 = MathCeilToUnsigned((bounds.x1 - rect.x0) / TILE);
    u32 row0 = MathFloorToUnsigned((rect.y1 - bounds.y1) / TILE);
    u32 row1 = MathCeilToUnsigned((rect.y1 - bounds.y0) / TILE);
    // Each sample reads its four neighbours: the outer rows and columns are left out.
    col0 = col0 ? col0 : 1;
    row0 = row0 ? row0 : 1;
    col1 = col1 < terrain->dims.x ? col1 : terrain->dims.x - 1;
    row1 = row1 < terrain->dims.y ? row1 : terrain->dims.y - 1;
    Coord3f sum = {0, 0, 0};
    const float r2 = r * r;
    for (u32 row = row0; row < row1; ++row)
        for (u32 col = col0; col < col1; ++col) {
            const float dx = rect.x0 + TILE * (float)col - circle[0];
            const float dy = rect.y1 - TILE * (float)row - circle[1];
            // Weight 1 at the centre, falling to 0 at the rim; a sample at half the radius gets
            // 0.75. Samples in the corners of the box come out negative and are skipped.
            const float w = 1 - (dx * dx + dy * dy) / r2;
            if (!(w >= 0))
                continue;
            // Height differences across two tiles give the slopes. The whole vector is scaled by 4
            // * TILE * TILE, which avoids a division and matches nz below.
            const float nx = 2 * TILE * (Height(terrain, col + 1, row) - Height(terrain, col - 1, row));
            const float ny = 2 * TILE * (Height(terrain, col, row - 1) - Height(terrain, col, row + 1));
            const float nz = -4 * TILE * TILE;
            float scale = nx * nx + ny * ny + nz * nz;
            MathFastRecipSqrt(&scale);
            // Each normal is brought to unit length before weighting, so steep ground does not
            // count for more than level ground.
            sum.x += w * nx * scale;
            sum.y += w * ny * scale;
            sum.z += w * nz * scale;
        }
    // No sample under the circle (it only grazes the terrain): the normal at its centre.
    if (sum.x == 0 && sum.y == 0 && sum.z == 0) {
        TerrainGetNormalAt(terrain, &centre, outNormal);
        return;
    }
    // The weighted sum has no fixed length; the exact version is used for the final result.
    Normalize(&sum);
    *outNormal = sum;
}
