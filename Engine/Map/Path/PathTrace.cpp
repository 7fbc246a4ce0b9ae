// Outline tracing of the walkable terrain: the tiles of the sample grid split into two triangles
// each, classified by slope, flooded from the seeds, and the flooded region's outline traced,
// simplified and appended as wall segments. The build's stored checksum covers the result, so the
// order of every step, and of the final shuffle, is fixed.
#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>
#include <unordered_map>
#include <vector>

#include "Base/Rtl/Math.h"
#include "Base/Rtl/Random.h"
#include "Engine/Map/Path/Path.h"
#include "Engine/Services/GridLineWalk.h"

namespace {

// Turns a height grid into wall segments. PathTraceOutlines sets up one CTracer and runs Classify,
// MarkLines, MarkSeeds and BlockBorder in that order, because forced tiles must override the slope
// result and the blocked border must override both. For each seed it then floods, collects the
// edges between flooded and other triangles, chains them into closed loops, thins these with
// PathFloodSimplify and appends the rest as segments. The bytes in m_flags link the steps:
// classification and marks steer the flood, its visited bits define the outline, and the forced
// bits limit the thinning.
constexpr float TILE = 96.0f;
constexpr u32 FLOOD_FORCED_CELL = FLOOD_FORCED | FLOOD_NEAR_FORCED;
constexpr float CHORD_DIST_SQ = 18496.0f;  // 136 units
constexpr float CHORD_DIST_SUM = 300.0f;
constexpr unsigned CHORD_FAILURES = 7;

// Angles in radians between a triangle's normal and straight up. Above walkable a triangle is
// steep, above steep it is blocked, and similar is how far the slope may change when the flood
// enters a steep one.
struct SlopeLimits {
    float walkable;
    float steep;
    float similar;
};

SlopeLimits LimitsFor(unsigned slopeSet) {
    // Sets 0 and 1 use 30, 35 and 15 degrees, the others 40, 45 and 10. A rise of 64 over one tile
    // is atan(64 / 96), about 33.7 degrees: steep in set 0, freely walkable in set 2.
    if (slopeSet <= 1)
        return {0.5235988f, 0.6108653f, 0.2617994f};
    return {0.6981317f, 0.7853982f, 0.1745329f};
}

struct Vec3 {
    float x, y, z;
};

void ClassifyTriangle(Vec3 q0, Vec3 q1, Vec3 q2, const SlopeLimits &limits, unsigned flagBit0,
                      float *outSlope, u8 *outFlags) {
    Vec3 a{q0.x - q1.x, q0.y - q1.y, q0.z - q1.z};
    Vec3 b{q2.x - q1.x, q2.y - q1.y, q2.z - q1.z};
    Vec3 n{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    float scale = n.x * n.x + n.y * n.y + n.z * n.z;
    MathFastRecipSqrt(&scale);
    float slope = std::acos(n.z * scale);
    *outSlope = slope;
    // With flagBit0 set, a first corner at 0 or higher clears the triangle, whatever its slope and
    // its other corners.
    if (flagBit0 && q0.z >= 0)
        *outFlags = 0;
    else if ((q0.z > 40 && q1.z > 40 && q2.z > 40) || slope > limits.steep)
        *outFlags = FLOOD_BLOCKED;
    else if (slope > limits.walkable)
        *outFlags = FLOOD_STEEP;
    else
        *outFlags = 0;  // also a slope that is not a number
}

struct EdgeKey {
    u32 x0, y0, x1, y1;
    bool operator==(const EdgeKey &) const = default;
};

struct EdgeKeyHash {
    size_t operator()(const EdgeKey &k) const { return ((k.y0 + k.y1) << 8) ^ (k.x0 + k.x1); }
};

struct TraceEdge {
    EdgeKey key;
    u32 type;
    size_t tri;
    // Cleared instead of removing the entry, since m_index stores positions in the edge list.
    bool live;
};

// Per edge type: candidate triangle offsets (index 0 is the current triangle's own), the next
// edge's step and its type. M stands for the triangles of one row and is added at run time.
struct NextTable {
    int offset[6];
    int offsetRows[6];  // multiples of M
    int dx[6];
    int dy[6];
    u32 next[6];
};

// Each row turns about the end corner of the current edge, where six triangles meet. For type 0,
// the top edge of an upper-left triangle t, the candidates are t + 1, t + 2 and then three in the
// row above. If t + 1 is not flooded, k = 1 gives the step (-1, 1) and type 5, the diagonal of t
// itself.
constexpr NextTable NEXT[6] = {
    {{0, 1, 2, 3, 2, 1}, {0, 0, 0, -1, -1, -1}, {0, -1, 0, 1, 1, 0}, {0, 1, 1, 0, -1, -1}, {0, 5, 3, 0, 4, 2}},
    {{0, -1, -2, -3, -2, -1}, {0, 0, 0, 1, 1, 1}, {0, 1, 0, -1, -1, 0}, {0, -1, -1, 0, 1, 1}, {0, 4, 2, 1, 5, 3}},
    {{0, 1, 0, -1, -2, -1}, {0, -1, -1, -1, 0, 0}, {0, 1, 1, 0, -1, -1}, {0, 0, -1, -1, 0, 1}, {0, 0, 4, 2, 1, 5}},
    {{0, -1, 0, 1, 2, 1}, {0, 1, 1, 1, 0, 0}, {0, -1, -1, 0, 1, 1}, {0, 0, 1, 1, 0, -1}, {0, 1, 5, 3, 0, 4}},
    {{0, 1, 2, 1, 0, -1}, {0, 0, -1, -1, -1, 0}, {0, 0, 1, 1, 0, -1}, {0, 1, 0, -1, -1, 0}, {0, 3, 0, 4, 2, 1}},
    {{0, -1, -2, -1, 0, 1}, {0, 0, 1, 1, 1, 0}, {0, 0, -1, -1, 0, 1}, {0, -1, 0, 1, 1, 0}, {0, 2, 1, 5, 3, 0}},
};

class CTracer {
public:
    // The grid starts one tile left of and above corner. With w = 4 there are 6 columns: 1 to 3
    // come from samples, 4 is copied from 3, and 0 and 5 are the ring for BlockBorder.
    CTracer(unsigned w, unsigned h, const float corner[2])
        : m_cols(w + 2), m_rows(h + 2), m_slope((size_t)m_cols * m_rows * 2),
          m_flags((size_t)m_cols * m_rows * 2) {
        m_left = corner[0] - TILE;
        m_top = corner[1] + TILE;
        m_bounds[0] = m_left;
        m_bounds[1] = m_top - (float)m_rows * TILE;
        m_bounds[2] = m_left + (float)m_cols * TILE;
        m_bounds[3] = m_top;
        m_dims[0] = m_cols;
        m_dims[1] = m_rows;
    }

    void CopyTile(unsigned c, unsigned r, unsigned fromC, unsigned fromR) {
        size_t to = TriIndex(c, r, 0), from = TriIndex(fromC, fromR, 0);
        for (size_t k = 0; k < 2; ++k) {
            m_slope[to + k] = m_slope[from + k];
            m_flags[to + k] = m_flags[from + k];
        }
    }
    // k = 0 is the upper-left triangle of the tile, k = 1 the lower-right. With 10 columns, tile
    // (3, 2) and k = 1 give (20 + 3) * 2 + 1 = 47.
    size_t TriIndex(unsigned c, unsigned r, unsigned k) const { return ((size_t)r * m_cols + c) * 2 + k; }

    void Classify(const float *samples, unsigned w, unsigned slopeSet, unsigned flagBit0) {
        SlopeLimits limits = LimitsFor(slopeSet);
        for (unsigned r = 1; r + 3 <= m_rows; ++r) {
            for (unsigned c = 1; c + 3 <= m_cols; ++c) {
                float a = samples[(size_t)(r - 1) * w + (c - 1)];
                float b = samples[(size_t)(r - 1) * w + c];
                float d = samples[(size_t)r * w + (c - 1)];
                float e = samples[(size_t)r * w + c];
                Vec3 p0{0, 0, a}, p1{TILE, 0, b}, p2{0, -TILE, d}, p3{TILE, -TILE, e};
                size_t t = TriIndex(c, r, 0);
                ClassifyTriangle(p0, p1, p2, limits, flagBit0, &m_slope[t], &m_flags[t]);
                ClassifyTriangle(p1, p3, p2, limits, flagBit0, &m_slope[t + 1], &m_flags[t + 1]);
            }
            CopyTile(m_cols - 2, r, m_cols - 3, r);
        }
        // Runs after the last column is filled in, so the corner tile copies finished values.
        for (unsigned c = 1; c <= m_cols - 2; ++c)
            CopyTile(c, m_rows - 2, c, m_rows - 3);
    }

    void MarkCell(unsigned c, unsigned r) {
        // The block of 5 x 5 tiles round the cell, cut off at the grid's edge, keeps its other
        // flags and only gains the near bit.
        unsigned c0 = c >= 2 ? c - 2 : 0, r0 = r >= 2 ? r - 2 : 0;
        unsigned c1 = std::min(c + 2, m_cols - 1), r1 = std::min(r + 2, m_rows - 1);
        for (unsigned rr = r0; rr <= r1; ++rr)
            for (unsigned cc = c0; cc <= c1; ++cc) {
                size_t t = TriIndex(cc, rr, 0);
                m_flags[t] |= FLOOD_NEAR_FORCED;
                m_flags[t + 1] |= FLOOD_NEAR_FORCED;
            }
        // Assigned, not or-ed in: a forced tile loses its blocked or steep bit, so the flood can
        // pass through it.
        size_t t = TriIndex(c, r, 0);
        m_flags[t] = m_flags[t + 1] = FLOOD_FORCED_CELL;
    }

    void MarkLines(unsigned pointCount, const float *points) {
        ASSERT(pointCount % 2 == 0);
        for (unsigned i = 0; i < pointCount; i += 2) {
            GridLineWalk walk;
            GridLineWalkInit(&walk, m_bounds, m_dims);
            if (!GridLineWalkBeginSegment(&walk, &points[i * 2], &points[i * 2 + 2]))
                continue;
            do
                MarkCell(walk.m_cell[0], walk.m_cell[1]);
            while (GridLineWalkStep(&walk));
        }
    }

    // The tile under a point, clamped into the grid; FALSE for a point that is not a number.
    BOOL ClampedTile(float x, float y, unsigned *c, unsigned *r) const {
        if (std::isnan(x) || std::isnan(y))
            return FALSE;
        float fx = std::clamp((x - m_left) / TILE, 0.0f, (float)(m_cols - 1));
        float fy = std::clamp((m_top - y) / TILE, 0.0f, (float)(m_rows - 1));
        *c = std::min((unsigned)fx, m_cols - 1);
        *r = std::min((unsigned)fy, m_rows - 1);
        return TRUE;
    }

    // An off-grid seed is clamped onto the outer ring, which BlockBorder blocks again, but the
    // near bits it leaves on tiles further in stay.
    void MarkSeeds(unsigned seedCount, const float *seeds) {
        for (unsigned i = 0; i < seedCount; ++i) {
            unsigned c, r;
            if (ClampedTile(seeds[i * 2], seeds[i * 2 + 1], &c, &r))
                MarkCell(c, r);
        }
    }

    // Flood and BoundaryEdges compute neighbour indices without range checks; they stay inside the
    // arrays because the flood cannot enter this ring.
    void BlockBorder() {
        for (unsigned c = 0; c < m_cols; ++c) {
            Block(c, 0);
            Block(c, m_rows - 1);
        }
        for (unsigned r = 0; r < m_rows; ++r) {
            Block(0, r);
            Block(m_cols - 1, r);
        }
    }

    void Block(unsigned c, unsigned r) {
        size_t t = TriIndex(c, r, 0);
        m_slope[t] = m_slope[t + 1] = std::bit_cast<float>(0x3FC90FDBu);  // pi / 2
        m_flags[t] = m_flags[t + 1] = FLOOD_BLOCKED;
    }

    // A seed off the grid starts no flood.
    BOOL SeedTriangle(float x, float y, size_t *tri) const {
        float fx = (x - m_left) / TILE;
        float fy = (m_top - y) / TILE;
        if (!(fx >= 0 && fy >= 0 && fx < (float)m_cols && fy < (float)m_rows))
            return FALSE;
        float column = std::floor(fx), row = std::floor(fy);
        // The diagonal runs from the upper-right to the lower-left corner, where the fractions add
        // up to 1. (0.7, 0.6) gives 1.3 and the lower-right triangle; a point on the diagonal goes
        // to the upper-left one.
        unsigned k = (fx - column) + (fy - row) > 1 ? 1 : 0;
        *tri = TriIndex((unsigned)column, (unsigned)row, k);
        return TRUE;
    }

    void Flood(size_t seed, float similar) {
        // A steep seed still starts, as only the blocked bit is tested; a seed in ground already
        // flooded adds nothing.
        if (m_flags[seed] & FLOOD_BLOCKED)
            return;
        const size_t m = (size_t)m_cols * 2;
        m_work.clear();
        m_work.push_back(seed);
        while (!m_work.empty()) {
            size_t t = m_work.back();
            m_work.pop_back();
            if (m_flags[t] & FLOOD_VISITED)
                continue;
            m_flags[t] |= FLOOD_VISITED;
            float slope = m_slope[t];
            size_t around[3];
            // An upper-left triangle borders the lower-right ones of the tile to the left, its own
            // tile and the tile above; a lower-right one borders the upper-left ones of its own
            // tile, the tile to the right and the tile below.
            if (t % 2 == 0) {
                around[0] = t - 1;
                around[1] = t + 1;
                around[2] = t + 1 - m;
            } else {
                around[0] = t - 1;
                around[1] = t + 1;
                around[2] = t - 1 + m;
            }
            for (size_t n : around) {
                u8 flags = m_flags[n];
                if (flags & (FLOOD_BLOCKED | FLOOD_VISITED))
                    continue;
                // Entering a steep triangle depends on where the flood comes from: in set 0, a
                // slope of 0.55 is entered from 0.40, a change of 0.15, but not from flat ground,
                // a change of 0.55. It may still be entered later from another side.
                if ((flags & FLOOD_STEEP) && !(std::fabs(m_slope[n] - slope) < similar))
                    continue;
                m_work.push_back(n);
            }
        }
    }

    bool Visited(size_t t) const { return m_flags[t] & FLOOD_VISITED; }

    void AddEdge(u32 x0, u32 y0, u32 x1, u32 y1, u32 type, size_t tri) {
        EdgeKey key{x0, y0, x1, y1};
        m_index.emplace(key, (u32)m_edges.size());
        m_edges.push_back({key, type, tri, true});
    }

    // Collects upper-left triangles over the whole grid first, then lower-right ones. This order
    // picks the edge each loop starts from, and with it the order of the segments.
    void BoundaryEdges() {
        m_edges.clear();
        m_index.clear();
        m_firstLive = 0;
        for (unsigned r = 1; r + 1 < m_rows; ++r)
            for (unsigned c = 1; c + 1 < m_cols; ++c) {
                size_t t = TriIndex(c, r, 0);
                if (!Visited(t))
                    continue;
                // Each edge is directed so that the flooded triangle is on its right in world
                // coordinates, which makes outer outlines run clockwise. ChordPasses relies on
                // this side.
                if (!Visited(t + 1))
                    AddEdge(c + 1, r, c, r + 1, 5, t);
                if (!Visited(TriIndex(c - 1, r, 1)))
                    AddEdge(c, r + 1, c, r, 2, t);
                if (!Visited(TriIndex(c, r - 1, 1)))
                    AddEdge(c, r, c + 1, r, 0, t);
            }
        for (unsigned r = 1; r + 1 < m_rows; ++r)
            for (unsigned c = 1; c + 1 < m_cols; ++c) {
                size_t t = TriIndex(c, r, 1);
                if (!Visited(t))
                    continue;
                if (!Visited(TriIndex(c + 1, r, 0)))
                    AddEdge(c + 1, r, c + 1, r + 1, 3, t);
                if (!Visited(t - 1))
                    AddEdge(c, r + 1, c + 1, r, 4, t);
                if (!Visited(TriIndex(c, r + 1, 0)))
                    AddEdge(c + 1, r + 1, c, r + 1, 1, t);
            }
    }

    TraceEdge *TakeFirstEdge() {
        // Removed edges do not come back to life, so m_firstLive only moves forward and the scans
        // of all calls together pass the list once.
        while (m_firstLive < m_edges.size() && !m_edges[m_firstLive].live)
            ++m_firstLive;
        if (m_firstLive == m_edges.size())
            return nullptr;
        TraceEdge *edge = &m_edges[m_firstLive];
        RemoveEdge(edge);
        return edge;
    }

    void RemoveEdge(TraceEdge *edge) {
        edge->live = false;
        m_index.erase(edge->key);
    }

    TraceEdge *FindEdge(const EdgeKey &key) {
        auto it = m_index.find(key);
        return it == m_index.end() ? nullptr : &m_edges[it->second];
    }

    PathTraceVertex WorldVertex(u32 gx, u32 gy, u32 flags) const {
        return {{m_left + (float)gx * TILE, m_top - (float)gy * TILE}, flags};
    }

    // Follows each loop until its first edge comes round again. The last vertex repeats the first,
    // so a loop of n edges has n + 1 vertices, and a FLOOD_LOOP_END entry closes each loop in the
    // output.
    void TraceLoops(std::vector<PathTraceVertex> *out, std::vector<PathTraceVertex> *rawOut) {
        out->clear();
        const ptrdiff_t m = (ptrdiff_t)m_cols * 2;
        while (TraceEdge *first = TakeFirstEdge()) {
            EdgeKey firstKey = first->key;
            u32 type = first->type;
            size_t tri = first->tri;
            EdgeKey cur = firstKey;
            m_loop.clear();
            m_loop.push_back({{(float)cur.x0, (float)cur.y0}, m_flags[tri]});
            for (;;) {
                m_loop.push_back({{(float)cur.x1, (float)cur.y1}, m_flags[tri]});
                const NextTable &nt = NEXT[type];
                unsigned k = 1;
                // Turns about the corner to the first triangle that is not flooded; the next edge
                // lies between it and the one before. The fifth candidate is the triangle across
                // the edge just followed, which is not flooded, so the turn ends there at the
                // latest.
                while (k <= 5 && Visited((size_t)((ptrdiff_t)tri + nt.offset[k] + nt.offsetRows[k] * m)))
                    ++k;
                if (k > 5)
                    ASSERT(!"No adjacent edge");
                tri = (size_t)((ptrdiff_t)tri + nt.offset[k - 1] + nt.offsetRows[k - 1] * m);
                EdgeKey next{cur.x1, cur.y1, cur.x1 + (u32)nt.dx[k], cur.y1 + (u32)nt.dy[k]};
                type = nt.next[k];
                // Tested before the lookup, because the first edge was taken out of m_index at the
                // start.
                if (next == firstKey)
                    break;
                TraceEdge *tableEdge = FindEdge(next);
                ASSERT(tableEdge);
                RemoveEdge(tableEdge);
                cur = next;
            }
            for (PathTraceVertex &v : m_loop)
                v = WorldVertex((u32)v.pos.x, (u32)v.pos.y, v.flags);
            if (rawOut) {
                rawOut->insert(rawOut->end(), m_loop.begin(), m_loop.end());
                rawOut->push_back({{0, 0}, FLOOD_LOOP_END});
            }
            unsigned kept = PathFloodSimplify(m_loop.data(), (unsigned)m_loop.size(), m_bounds, m_dims,
                                              m_flags.data());
            if (kept >= 4) {
                out->insert(out->end(), m_loop.begin(), m_loop.begin() + kept);
                out->push_back({{0, 0}, FLOOD_LOOP_END});
            }
        }
    }

    unsigned m_cols, m_rows;
    float m_left, m_top;
    float m_bounds[4];
    u32 m_dims[2];
    // Slopes and flags of the triangles, two per tile, row-major; flags apart, so that the flood
    // walks a compact array.
    std::vector<float> m_slope;
    std::vector<u8> m_flags;
    std::vector<size_t> m_work;
    std::vector<TraceEdge> m_edges;
    std::unordered_map<EdgeKey, u32, EdgeKeyHash> m_index;
    size_t m_firstLive = 0;
    std::vector<PathTraceVertex> m_loop;
};

BOOL ChordCrossesForced(const PathTraceVertex &a, const PathTraceVertex &b, const float bounds[4],
                        const u32 dims[2], const u8 *tris) {
    GridLineWalk walk;
    GridLineWalkInit(&walk, bounds, dims);
    const float from[2] = {a.pos.x, a.pos.y}, to[2] = {b.pos.x, b.pos.y};
    if (!GridLineWalkBeginSegment(&walk, from, to))
        return FALSE;
    do {
        const u8 *tile = &tris[((size_t)walk.m_cell[1] * dims[0] + walk.m_cell[0]) * 2];
        if ((tile[0] | tile[1]) & FLOOD_FORCED)
            return TRUE;
    } while (GridLineWalkStep(&walk));
    return FALSE;
}

BOOL ChordPasses(const PathTraceVertex *v, unsigned a, unsigned b, const float bounds[4],
                 const u32 dims[2], const u8 *tris) {
    const PathTracePos &A = v[a].pos, &B = v[b].pos;
    float abx = B.x - A.x, aby = B.y - A.y;
    float recip = abx * abx + aby * aby;
    MathFastRecip(&recip);
    float sum = 0;
    int forced = -1;  // not yet walked
    for (unsigned i = a + 1; i < b; ++i) {
        const PathTraceVertex &V = v[i];
        float vx = V.pos.x - A.x, vy = V.pos.y - A.y;
        // Skipped vertices must lie on the chord or to its left, away from the flooded side. A
        // chord can thus cut a corner off the flooded ground, but cannot close over a notch in it.
        if (!(vy * abx - vx * aby >= 0))
            return FALSE;
        float t = (vx * abx + vy * aby) * recip;
        if (!(t > 0))
            t = 0;
        else if (t > 1)
            t = 1;
        float dx = vx - t * abx, dy = vy - t * aby;
        float distSq = dx * dx + dy * dy;
        if (!(distSq <= CHORD_DIST_SQ))
            return FALSE;
        // Three skipped vertices at 110 units each pass the single limit of 136 but fail here, at
        // 330.
        sum += std::sqrt(distSq);
        if (!(sum <= CHORD_DIST_SUM))
            return FALSE;
        if (V.flags & FLOOD_NEAR_FORCED) {
            // The grid walk is done at most once a chord, and only when a skipped vertex lies near
            // a forced tile.
            if (forced < 0)
                forced = ChordCrossesForced(v[a], v[b], bounds, dims, tris) ? 1 : 0;
            if (forced)
                return FALSE;
        }
    }
    return TRUE;
}

float Cross(const PathTracePos &o, const PathTracePos &p, const PathTracePos &q) {
    return (p.x - o.x) * (q.y - o.y) - (p.y - o.y) * (q.x - o.x);
}

}  // namespace

// v is a closed loop whose last vertex repeats the first, and is rewritten in place. Returns the
// number of vertices kept at its front, or 0 if fewer than four are left, as even a triangle needs
// four with the repeat.
unsigned PathFloodSimplify(PathTraceVertex *v, unsigned n, const float bounds[4], const u32 dims[2],
                           const u8 *tris) {
    if (n <= 2)
        return 0;

    // Chords, written over the loop's own front.
    unsigned count = 1;
    unsigned a = 0;
    while (a != n - 1) {
        unsigned best = a + 1, failures = 0;
        // A failed end does not stop the search: if a + 2 fails and a + 3 passes, best is a + 3
        // and the failures count from 0 again. Seven in a row end it. With no chord a + 1 is
        // taken, so the outer loop still advances.
        for (unsigned b = a + 2; b < n && failures < CHORD_FAILURES; ++b) {
            if (ChordPasses(v, a, b, bounds, dims, tris)) {
                best = b;
                failures = 0;
            } else {
                ++failures;
            }
        }
        PathTraceVertex next = v[best];
        PathTraceVertex *dest = v + count;
        if (next.pos == dest[-1].pos) {
        } else if (count >= 2 && Cross(dest[-2].pos, dest[-1].pos, next.pos) == 0) {
            // Collinear with the last two: it replaces the last. A chord that folds straight back
            // onto the vertex before would leave that vertex twice in a row: the spike goes instead.
            if (next.pos == dest[-2].pos)
                --dest;
            else
                dest[-1] = next;
        } else {
            *dest++ = next;
        }
        count = (unsigned)(dest - v);
        PathTraceVertex *vertices = v;
        ASSERT((dest == vertices + 1) || (dest[-1].pos != dest[-2].pos));
        a = best;
    }

    // Corner rounding.
    if (count > 3) {
        // The first vertex and its repeat at the end stay fixed, so the loop remains closed.
        for (unsigned i = 1; i + 1 < count; ++i) {
            PathTracePos &V = v[i].pos;
            const PathTracePos &P = v[i - 1].pos;
            const PathTracePos &N = i + 2 == count ? v[0].pos : v[i + 1].pos;
            float ax = P.x - V.x, ay = P.y - V.y;
            float bx = N.x - V.x, by = N.y - V.y;
            float d = ax * bx + ay * by;
            float aSq = ax * ax + ay * ay, bSq = bx * bx + by * by;
            if (!(d > 0))
                continue;
            // The squared cosine of the corner's angle. Above 0.75 the angle is under 30 degrees;
            // above 0.5 it is under 45, which counts only if one side is at most 136 units long.
            float c = d * d / (aSq * bSq);
            if (!(c > 0.75f || (c > 0.49999997f && (aSq <= CHORD_DIST_SQ || bSq <= CHORD_DIST_SQ))))
                continue;
            float x, y;
            // The sharp corner moves to the foot of the perpendicular from the nearer neighbour
            // onto the longer side: V = (0, 0), P = (100, 20) and N = (300, 0) give d / bSq =
            // 30000 / 90000 and V = (100, 0).
            if (aSq <= bSq) {
                x = V.x + bx * (d / bSq);
                y = V.y + by * (d / bSq);
            } else {
                x = V.x + ax * (d / aSq);
                y = V.y + ay * (d / aSq);
            }
            V.x = (float)MathRoundToInt(x);
            V.y = (float)MathRoundToInt(y);
        }
    }

    // Repeats left by the rounding.
    unsigned kept = 1;
    for (unsigned i = 1; i < count; ++i)
        if (v[i].pos != v[kept - 1].pos)
            v[kept++] = v[i];
    return kept >= 4 ? kept : 0;
}

void PathShuffleSegments(TArray<PathSegment> *segments) {
    unsigned n = segments->Count();
    if (!n)
        return;
    CRandomLcg random;
    random.Seed(0);
    // Each step draws one number and picks a partner from all n, so the new order depends only on
    // the count and the fixed seed. A different range or direction would change the stored
    // checksum.
    for (unsigned i = n; i-- > 0;)
        std::swap((*segments)[i], (*segments)[random.Next() % n]);
}

namespace {

void AppendSegments(const std::vector<PathTraceVertex> &vertices, TArray<PathSegment> *segments) {
    for (size_t i = 0; i + 1 < vertices.size(); ++i) {
        const PathTraceVertex &p = vertices[i], &q = vertices[i + 1];
        if ((p.flags & FLOOD_LOOP_END) || (q.flags & FLOOD_LOOP_END))
            continue;
        // A segment starts at its higher end, or at the one with the larger x when level: (0, 0)
        // to (96, 0) is stored from (96, 0). Which side was flooded is not kept.
        bool pFirst = p.pos.y > q.pos.y || (p.pos.y == q.pos.y && p.pos.x > q.pos.x);
        const PathTraceVertex &s = pFirst ? p : q, &e = pFirst ? q : p;
        PathSegment seg{};
        seg.start = {s.pos.x, s.pos.y};
        seg.end = {e.pos.x, e.pos.y};
        seg.vector = {seg.end.x - seg.start.x, seg.end.y - seg.start.y};
        seg.map = 0;
        seg.portal = -1;
        PathSegment *segment = &seg;
        ASSERT(segment->vector.x || segment->vector.y);
        segments->Add(seg);
    }
}

}  // namespace

void PathTraceOutlines(unsigned slopeSet, unsigned w, unsigned h, const float *samples,
                       const float corner[2], unsigned flagBit0, unsigned seedCount,
                       const float *seeds, unsigned forcedCount, const float *forced,
                       TArray<PathSegment> *segments, PathTraceDebug *debug) {
    if (w < 2 || h < 2)
        return;
    CTracer tracer(w, h, corner);
    tracer.Classify(samples, w, slopeSet, flagBit0);
    tracer.MarkLines(forcedCount, forced);
    if (seedCount)
        tracer.MarkSeeds(seedCount, seeds);
    tracer.BlockBorder();
    if (!seedCount)
        return;
    float similar = LimitsFor(slopeSet).similar;
    std::vector<PathTraceVertex> out;
    // The visited bits stay set from seed to seed, so every pass traces all the ground flooded so
    // far.
    for (unsigned i = 0; i < seedCount; ++i) {
        size_t tri;
        if (tracer.SeedTriangle(seeds[i * 2], seeds[i * 2 + 1], &tri))
            tracer.Flood(tri, similar);
        tracer.BoundaryEdges();
        std::vector<PathTraceVertex> *raw = nullptr;
        if (debug)
            raw = &debug->raw.emplace_back();
        tracer.TraceLoops(&out, raw);
        if (debug)
            debug->simplified.push_back(out);
        AppendSegments(out, segments);
    }
    if (debug) {
        debug->flooded.resize((size_t)(w + 2) * (h + 2));
        // One byte a tile: 1 for the upper-left triangle, 2 for the lower-right, 3 for both.
        for (size_t i = 0; i < debug->flooded.size(); ++i)
            debug->flooded[i] = (u8)((tracer.Visited(i * 2) ? 1 : 0) | (tracer.Visited(i * 2 + 1) ? 2 : 0));
    }
    // Covers the whole array, including segments that were in it before the call.
    PathShuffleSegments(segments);
}
