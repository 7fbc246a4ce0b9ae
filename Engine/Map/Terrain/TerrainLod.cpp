// Chunk level of detail: the texture level and detail class from the camera distance, the box set
// from the boxes' errors, the triangles of the leaf boxes made to meet along box and chunk edges,
// and the index list drawn.
#include <cstring>
#include <vector>

#include "Base/Os/Mem.h"
#include "Engine/Map/Terrain/Terrain.h"
#include "Engine/Map/Terrain/TerrainTask.h"

namespace {

constexpr float CHUNK_UNITS = (float)(XY_DIST * CHUNK_SIZE);
constexpr u32 MAX_LEVEL = 3;
// Indexed by texture quality: the scaled distance at which level 0 gives way to level 1, a little
// under half a chunk or a whole chunk.
const float LEVEL_OFFSET[TERRAIN_TEX_QUALITY_TERM] = {1535.69287109375f, 1535.69287109375f,
                                                      3071.69287109375f, 3071.69287109375f,
                                                      3071.69287109375f};
// A parent box may stand in for its children only if its error exceeds theirs by no more than
// this.
constexpr u32 CHILD_ERROR_STEP = 6;
// Boxes with a greater error are split at any distance.
constexpr u32 SPLIT_ERROR = 40;
constexpr float MAX_TOLERANCE = 1024.0f;  // far past the largest box
// Indexed by direction; the four bits together make the 15 used for all sides.
const u8 EDGE_BIT[DIRECTIONS] = {1, 2, 4, 8};

const TrnTables *Tables() {
    return TrnTableGet();
}

// The triangle of the reference tree whose hypotenuse lies on a box side with its midpoint at
// reference position r (1 to 31) along that side.
struct EdgeTriTable {
    // Positions 0 and 32 are box corners and have no entry of their own.
    u16 tri[DIRECTIONS][CHUNK_SIZE + 1];
};

u32 DirectionOfEdge(u32 edge) {
    switch (edge) {
    case EDGE_LEFT: return DIR_LEFT;
    case EDGE_RIGHT: return DIR_RIGHT;
    case EDGE_TOP: return DIR_UP;
    case EDGE_BOTTOM: return DIR_DOWN;
    default: FATAL("No valid case for switch variable 'edge'"); return DIRECTIONS;
    }
}

BOOL Vertical(u32 direction) {
    return direction == DIR_LEFT || direction == DIR_RIGHT;
}

// Built on first use by the static initialiser, which C++ runs once even if threads race for it.
const EdgeTriTable &EdgeTris() {
    static EdgeTriTable s_table;
    static const bool built = [] {
        const TrnTables *tab = Tables();
        for (u32 t = 0; t < TRN_TRIANGLES; ++t) {
            const TrnTri &tri = tab->tri[t];
            if (!tri.edge)
                continue;
            const u32 d = DirectionOfEdge(tri.edge);
            // Positions along a left or right side are measured in y, along the top or bottom in
            // x.
            const u32 k = Vertical(d) ? 1 : 0;
            // Vertices 1 and 2 are the ends of the hypotenuse, so their mean is the point a split
            // would add.
            s_table.tri[d][(tri.v[1][k] + tri.v[2][k]) / 2] = (u16)t;
        }
        return true;
    }();
    (void)built;
    return s_table;
}

u32 BoxTris(u32 box) {
    return TrnBoxTriangles(Tables()->box[box].size);
}

BOOL TriExists(const TrnChunkBox *set, u32 box, u32 t) {
    return ChunkBoxTriTest(set, box, t);
}

// The children of t are 2t + 2 and 2t + 3, and roots 0 and 1 have 2, 3 and 4, 5. Small boxes have
// shallower trees, so the range is checked before the bit.
BOOL TriIsSplit(const TrnChunkBox *set, u32 box, u32 t) {
    return 2 * t + 2 < BoxTris(box) && ChunkBoxTriTest(set, box, 2 * t + 2);
}

// Sets both children together, so testing the first is enough elsewhere. The parent's bit stays
// set; TerrainBuildIndexList descends through it.
void SetChildren(TrnChunkBox *set, u32 box, u32 t) {
    ChunkBoxTriSet(set, box, 2 * t + 2);
    ChunkBoxTriSet(set, box, 2 * t + 3);
}

float HeightAt(const ClientTerrain *terrain, u32 x, u32 y) {
    float h;
    memcpy(&h, BlockGridCell(&terrain->mapMgr.m_heights, x, y), sizeof h);
    return h;
}

// ---- splitting -----------------------------------------------------------------------------------
// The state of one triangulation or edge propagation.
struct SplitScope {
    ClientTerrain *terrain = nullptr;
    TerrainChunk *self = nullptr;  // modified without being marked
    BOOL crossChunks = FALSE;      // splits on a chunk edge reach the neighbour at once
};
// Shared by all the splitting functions: TerrainTriangulate and TerrainPropagateEdge fill it on
// entry and clear it on exit, so their runs must not overlap.
SplitScope s_scope;

// Declared early for the recursion SplitTri, EnsureAcross, EnsureVertex and back to SplitTri.
void SplitTri(TerrainChunk *chunk, u32 box, u32 t);

// Triangulated chunks take splits from their neighbours.
BOOL Ready(const TerrainChunk *chunk) {
    return chunk && chunk->FlagTest(CHUNK_FLAG_BUILT) &&
           !chunk->FlagTest(CHUNK_FLAG_UNFINISHED | CHUNK_FLAG_AWAITING_TRIANGULATION);
}

// Makes q (chunk samples) a vertex of the chunk's triangles; q lies on side `side` of box j.
void EnsureVertex(TerrainChunk *chunk, u32 j, u32 side, u32 qx, u32 qy) {
    const TrnTables *tab = Tables();
    TrnChunkBox *set = &chunk->current;
    // Either box j itself, from which the loop walks down to the leaf touching q, or a larger leaf
    // that covers its place.
    u32 leaf = ChunkBoxNearestPresent(set, j);
    if (leaf == j) {
        while (ChunkBoxIsSubdivided(set, leaf)) {
            const TrnBox &b = tab->box[leaf];
            const u32 half = b.size / 2u;
            const u32 along = Vertical(side) ? qy - b.y : qx - b.x;
            // The middle of a subdivided box's side is a corner of two children, so the vertex is
            // there already.
            if (along == half)
                return;  // a corner of two children
            u32 k;
            switch (side) {
            // Children are numbered top left, top right, bottom left, bottom right.
            case DIR_LEFT: k = along < half ? 0 : 2; break;
            case DIR_RIGHT: k = along < half ? 1 : 3; break;
            case DIR_UP: k = along < half ? 0 : 1; break;
            default: k = along < half ? 2 : 3; break;
            }
            leaf = TrnBoxChild(leaf, k);
        }
    }
    ASSERT(!ChunkBoxIsSubdivided(set, leaf));
    const TrnBox &b = tab->box[leaf];
    const u32 along = Vertical(side) ? qy - b.y : qx - b.x;
    ASSERT(along <= b.size);
    // The leaf's own corners are vertices of its root triangles.
    if (along == 0 || along == b.size)
        return;
    // The point must fall on a whole reference position: 2 samples along a box of size 8 is
    // position 8 of 32.
    ASSERT((along * CHUNK_SIZE) % b.size == 0);
    const u32 t = EdgeTris().tri[side][along * CHUNK_SIZE / b.size];
    // Ends the recursion when a split comes back across the side it started from.
    if (TriIsSplit(set, leaf, t))
        return;
    SplitTri(chunk, leaf, t);
    // Splits made in a chunk other than the one being triangulated change its index list, so it
    // must be modelled and installed again.
    if (chunk != s_scope.self)
        TerrainMarkModified(s_scope.terrain, chunk);
}

// The box across side d of box `box` gets the vertex (qx, qy) on that side.
void EnsureAcross(TerrainChunk *chunk, u32 box, u32 d, u32 qx, u32 qy) {
    const TrnBox &b = Tables()->box[box];
    TerrainChunk *target = chunk;
    // This side lies on the chunk edge. TerrainTriangulate stops here; only TerrainPropagateEdge
    // carries the vertex into the next chunk.
    if (b.outside & (1u << d)) {
        if (!s_scope.crossChunks)
            return;
        target = chunk->neighbours[d];
        // At the map border there is no neighbour, and one awaiting triangulation would lose the
        // split when its bits are rebuilt.
        if (!Ready(target))
            return;
        // The same point in the neighbour's samples: x 0 on this left side is x 32 there, while
        // the position along the side is unchanged.
        switch (d) {
        case DIR_LEFT: qx = CHUNK_SIZE; break;
        case DIR_RIGHT: qx = 0; break;
        case DIR_UP: qy = CHUNK_SIZE; break;
        default: qy = 0; break;
        }
    }
    // Flipping the low bit of a direction gives the opposite one, so the DIR values must stay
    // paired left with right and up with down.
    EnsureVertex(target, b.neighbour[d], d ^ 1, qx, qy);
}

// Splits triangle t of leaf box `box`, and what keeps the triangles meeting without cracks.
void SplitTri(TerrainChunk *chunk, u32 box, u32 t) {
    const TrnTables *tab = Tables();
    TrnChunkBox *set = &chunk->current;
    // The finest triangles have no children and cannot be split.
    ASSERT(2 * t + 3 < BoxTris(box));
    if (TriIsSplit(set, box, t))
        return;
    // A triangle not yet reached needs its ancestors split first; the recursion ends at roots 0
    // and 1, which each leaf has.
    if (!TriExists(set, box, t)) {
        ASSERT(t >= 2);
        SplitTri(chunk, box, TrnTriParent(t));
        // Splitting the parent can spread through other triangles and come back to split t as
        // well.
        if (TriIsSplit(set, box, t))
            return;
    }
    const TrnTri &tri = tab->tri[t];
    if (!tri.edge) {
        // The triangle sharing this hypotenuse is split too. Splitting only one would put its new
        // midpoint in the middle of the other's edge and open a crack.
        const u32 u = tri.base;
        if (!TriExists(set, box, u)) {
            ASSERT(u >= 2);
            SplitTri(chunk, box, TrnTriParent(u));
        }
        // Both are tested again because bringing u into existence may already have split either
        // one.
        if (!TriIsSplit(set, box, t))
            SetChildren(set, box, t);
        if (!TriIsSplit(set, box, u))
            SetChildren(set, box, u);
        return;
    }
    // Done before reaching across, so that a request returning from the other side finds t split
    // and stops.
    SetChildren(set, box, t);
    const TrnBox &b = tab->box[box];
    // Reference coordinates shrink to the box: in a box at 8 of size 8, midpoint 20 gives 8 + 20 *
    // 8 / 32 = 13.
    const u32 mx = b.x + (tri.v[1][0] + tri.v[2][0]) / 2u * b.size / CHUNK_SIZE;
    const u32 my = b.y + (tri.v[1][1] + tri.v[2][1]) / 2u * b.size / CHUNK_SIZE;
    EnsureAcross(chunk, box, DirectionOfEdge(tri.edge), mx, my);
}

// ---- edge vertices -------------------------------------------------------------------------------
void EdgeSegment(const TrnChunkBox *set, u32 box, u32 side, u32 lo, u32 hi, u32 base, u32 *mask) {
    // Collects the vertices strictly between lo and hi, given in reference positions. A vertex
    // exists at mid only if its triangle is split, and nothing finer can exist below an unsplit
    // one, so the search stops there.
    const u32 mid = (lo + hi) / 2;
    const u32 t = EdgeTris().tri[side][mid];
    if (2 * t + 2 >= BoxTris(box) || !TriIsSplit(set, box, t))
        return;
    const u32 size = Tables()->box[box].size;
    *mask |= 1u << (base + mid * size / CHUNK_SIZE);
    // At a span of 2 the midpoint is odd and no whole position is left on either side.
    if (hi - lo > 2) {
        EdgeSegment(set, box, side, lo, mid, base, mask);
        EdgeSegment(set, box, side, mid, hi, base, mask);
    }
}

// Bits 1 to 31: the chunk's vertices inside its side d, by their sample position along it.
u32 EdgeMask(TerrainChunk *chunk, u32 d) {
    // Walks the leaf chain, so ChunkBoxCollectLeaves must have run since the boxes last changed.
    const TrnTables *tab = Tables();
    TrnChunkBox *set = &chunk->current;
    u32 mask = 0;
    TrnChainRewind(&set->m_leaves);
    u16 leaf;
    while (TrnChainNext(&set->m_leaves, &leaf)) {
        const TrnBox &b = tab->box[leaf];
        if (!(b.edgeMask & EDGE_BIT[d]))
            continue;
        const u32 base = Vertical(d) ? b.y : b.x;
        // Both ends of the box count, except that 32 is the chunk corner and would overflow the
        // shift.
        mask |= (1u << base) | (base + b.size < 32 ? 1u << (base + b.size) : 0u);
        if (b.size > 1)
            EdgeSegment(set, leaf, d, 0, CHUNK_SIZE, base, &mask);
    }
    // Bit 0 is the other chunk corner, which both chunks always have.
    return mask & ~1u;
}

void EnsureOnSide(TerrainChunk *chunk, u32 side, u32 pos) {
    u32 x = pos, y = pos;
    switch (side) {
    case DIR_LEFT: x = 0; break;
    case DIR_RIGHT: x = CHUNK_SIZE; break;
    case DIR_UP: y = 0; break;
    default: y = CHUNK_SIZE; break;
    }
    // Box 0 covers the whole chunk, so the search for the leaf starts from the top.
    EnsureVertex(chunk, 0, side, x, y);
}

void ReadChain(TrnChain *chain, std::vector<u16> *out) {
    out->clear();
    TrnChainRewind(chain);
    u16 v;
    while (TrnChainNext(chain, &v))
        out->push_back(v);
}

}  // namespace

// ---- level evaluation ----------------------------------------------------------------------------
u32 TerrainEvaluateLevel(TerrainChunk *chunk, ClientTerrain *terrain, const Coord3f *camera) {
    const float x0 = chunk->origin.x, x1 = x0 + CHUNK_UNITS;
    const float y1 = chunk->origin.y, y0 = y1 - CHUNK_UNITS;
    // Distance to the chunk's rectangle along each axis, 0 when the camera is over it; height
    // plays no part.
    const float dx = camera->x < x0 ? x0 - camera->x : camera->x > x1 ? camera->x - x1 : 0.0f;
    const float dy = camera->y < y0 ? y0 - camera->y : camera->y > y1 ? camera->y - y1 : 0.0f;
    // The larger axis distance is used, not the straight line, so levels change along square
    // rings.
    const float d = (dx > dy ? dx : dy) * TerrainGetLodScaleRecip();
    chunk->levelDistance = d;
    const u32 quality = terrain->texMgr.m_texQuality;
    ASSERT(quality < TERRAIN_TEX_QUALITY_TERM);
    u32 level = 0;
    if (d != 0.0f) {
        // At quality 0 a distance of 5000 gives (5000 - 1535.7) / 3072 = 1.13 and so level 2; at
        // quality 2 it gives 0.63 and level 1.
        float steps = (d - LEVEL_OFFSET[quality]) / CHUNK_UNITS;
        steps = steps > 0.0f ? steps : 0.0f;
        steps = steps < (float)MAX_LEVEL ? steps : (float)MAX_LEVEL;
        level = MathCeilToUnsigned(steps);
    }
    // Read before it is overwritten, as are the two class flags below, since the result depends on
    // what changed.
    const int previous = chunk->texLevel;
    chunk->texLevel = (int)level;
    const BOOL wasNear = chunk->FlagTest(CHUNK_FLAG_NEAR);
    const BOOL wasHigh = chunk->FlagTest(CHUNK_FLAG_HIGH_DETAIL);
    const u32 classes = CHUNK_FLAG_HIGH_DETAIL | CHUNK_FLAG_NEAR | CHUNK_FLAG_NEW_HIGH_DETAIL;
    const u32 textureResult =
        previous == (int)level ? TERRAIN_LEVEL_UNCHANGED : TERRAIN_LEVEL_TEXTURE_CHANGED;
    // The two lowest qualities have no high-detail class; level 0 makes the chunk merely near.
    if (quality < 2) {
        chunk->flags &= ~classes;
        if (level == 0)
            chunk->flags |= CHUNK_FLAG_NEAR;
        return textureResult;
    }
    if (level > 0) {
        chunk->flags &= ~classes;
        // Losing the near class outranks a plain texture change in the result.
        return wasNear ? TERRAIN_LEVEL_DETAIL_CHANGED : textureResult;
    }
    chunk->flags |= CHUNK_FLAG_HIGH_DETAIL | CHUNK_FLAG_NEAR;
    // Set only on entering high detail, not each time the chunk is evaluated again.
    if (!wasHigh)
        chunk->flags |= CHUNK_FLAG_NEW_HIGH_DETAIL;
    return wasNear ? TERRAIN_LEVEL_UNCHANGED : TERRAIN_LEVEL_DETAIL_CHANGED;
}

float TerrainLodTolerance(const Coord3f *point, const Coord3f *camera) {
    const float dx = point->x - camera->x, dy = point->y - camera->y, dz = point->z - camera->z;
    float r = dx * dx + dy * dy + dz * dz;
    MathFastSqrt(&r);
    float q = 5000.0f * TerrainGetLodScaleRecip();
    MathFastRecip(&q);
    const float r2 = r * r;
    // Nearly linear close by, then rising with the fourth power: at a scale reciprocal of 1,
    // distance 5000 gives about 1.01 and 20000 gives 7.2.
    return (r + 1e-13f * r2 * r2) * q;
}

// ---- fields --------------------------------------------------------------------------------------
void TerrainChunkComputePeaks(ClientTerrain *terrain, TerrainChunk *chunk) {
    const TrnTables *tab = Tables();
    float heights[CHUNK_SIZE + 1][CHUNK_SIZE + 1];
    for (u32 y = 0; y <= CHUNK_SIZE; ++y)
        for (u32 x = 0; x <= CHUNK_SIZE; ++x)
            heights[y][x] = HeightAt(terrain, CHUNK_SIZE * chunk->coord.x + x,
                                     CHUNK_SIZE * chunk->coord.y + y);
    u16 peaks[TRN_TREE_BOXES];
    auto peakHeight = [&](u16 v) { return heights[tab->sample[v][1]][tab->sample[v][0]]; };
    float least = heights[0][0], greatest = heights[0][0];
    // The 85 larger boxes (1 + 4 + 16 + 64) come first; from here on each covers 3 x 3 samples.
    for (u32 box = 85; box < TRN_TREE_BOXES; ++box) {
        const TrnBox &b = tab->box[box];
        u16 best = tab->vertex[b.y][b.x];
        for (u32 y = b.y; y <= b.y + 2u; ++y)
            for (u32 x = b.x; x <= b.x + 2u; ++x) {
                const float h = heights[y][x];
                if (h < peakHeight(best))
                    best = tab->vertex[y][x];
                least = h < least ? h : least;
                greatest = h > greatest ? h : greatest;
            }
        peaks[box] = best;
    }
    // Children have higher numbers than their parent, so counting down finds them finished.
    for (int box = 84; box >= 0; --box) {
        u16 best = peaks[TrnBoxChild((u32)box, 0)];
        for (u32 k = 1; k < 4; ++k) {
            const u16 p = peaks[TrnBoxChild((u32)box, k)];
            if (peakHeight(p) < peakHeight(best))
                best = p;
        }
        peaks[box] = best;
    }
    memcpy(chunk->m_peakField, peaks, sizeof peaks);
    chunk->zMin = least;
    chunk->zMax = greatest;
}

// ---- box selection -------------------------------------------------------------------------------
void TerrainMarkTriangulate(ClientTerrain *terrain, TerrainChunk *chunk) {
    // The flag keeps a chunk from being listed twice.
    if (chunk->FlagTest(CHUNK_FLAG_AWAITING_TRIANGULATION))
        return;
    chunk->flags |= CHUNK_FLAG_AWAITING_TRIANGULATION;
    terrain->update.m_splitList.Add(chunk->coord);
}

void TerrainMarkModified(ClientTerrain *terrain, TerrainChunk *chunk) {
    // Modelling and installing have a flag each, so a chunk still listed for one can be added to
    // the other.
    if (!chunk->FlagTest(CHUNK_FLAG_AWAITING_MODELING)) {
        chunk->flags |= CHUNK_FLAG_AWAITING_MODELING;
        terrain->update.m_modelingList.Add(chunk->coord);
    }
    if (!chunk->FlagTest(CHUNK_FLAG_AWAITING_INSTALL)) {
        chunk->flags |= CHUNK_FLAG_AWAITING_INSTALL;
        terrain->update.m_installList.Add(chunk->coord);
    }
}

void TerrainSelectBoxes(ClientTerrain *terrain, TerrainChunk *chunk) {
    const TrnTables *tab = Tables();
    TrnChunkBox *current = &chunk->current, *previous = &chunk->previous;
    // Kept for comparison, and restored below if the selection turns out the same.
    ChunkBoxCopy(previous, current);
    u32 edgeMask = 0;
    BOOL changed;
    if (chunk->FlagTest(CHUNK_FLAG_NEAR)) {
        ChunkBoxSetFull(current);
        changed = current->m_leafCount != previous->m_leafCount;
        // All sides changed, so all four neighbours are to be triangulated again.
        edgeMask = changed ? 15 : 0;
    } else {
        ChunkBoxReset(current);
        const Coord3f &camera = terrain->update.m_camera;
        const float x0 = chunk->origin.x, y1 = chunk->origin.y;
        // Corner heights are stored top left, top right, bottom left, bottom right, hence 3 for
        // p11 and 2 for p01.
        const Coord3f p00 = {x0, y1, chunk->corners[0]}, p10 = {x0 + CHUNK_UNITS, y1, chunk->corners[1]},
                      p11 = {x0 + CHUNK_UNITS, y1 - CHUNK_UNITS, chunk->corners[3]},
                      p01 = {x0, y1 - CHUNK_UNITS, chunk->corners[2]};
        const float t00 = TerrainLodTolerance(&p00, &camera), t10 = TerrainLodTolerance(&p10, &camera),
                    t11 = TerrainLodTolerance(&p11, &camera), t01 = TerrainLodTolerance(&p01, &camera);
        const u8 *errors = chunk->m_errorField;
        u16 stack[TRN_TREE_BOXES];
        u32 depth = 0;
        stack[depth++] = 0;
        while (depth) {
            const u32 box = stack[--depth];
            const TrnBox &b = tab->box[box];
            const u32 boxSize = b.size;
            ASSERT(boxSize >= 2);
            const float u = (float)b.x / 32.0f, v = (float)b.y / 32.0f;
            const float top = t00 + (t10 - t00) * u, bottom = t01 + (t11 - t01) * u;
            // The corner tolerances are interpolated at the box's top-left corner, then cut to two
            // thirds.
            float tol = (top + (bottom - top) * v) * (2.0f / 3.0f);
            tol = tol < MAX_TOLERANCE ? tol : MAX_TOLERANCE;
            tol = tol > 0.0f ? tol : 0.0f;
            // The smallest power of two above the whole part of tol: 3.7 gives 2 * 3 + 1 = 7,
            // whose top bit yields 4, and anything below 1 yields 1.
            u32 allowed = 1u << MathHighBitPos(2 * MathFloorToUnsigned(tol) + 1);
            if (allowed >= boxSize)
                allowed = boxSize;
            if (allowed < boxSize) {
                u32 c = box;
                // Goes down by first children to a box of the allowed size; the climb below judges
                // only the parents on this one path.
                while (tab->box[c].size > allowed)
                    c = TrnBoxChild(c, 0);
                while (allowed < boxSize) {
                    const u32 parent = TrnBoxParent(c);
                    BOOL large = FALSE;
                    for (u32 k = 0; k < 4; ++k) {
                        const u32 sibling = TrnBoxChild(parent, k);
                        const u32 childError = sibling < TRN_TREE_BOXES ? errors[sibling] : 0;
                        // Unsigned on purpose of the wrap it gives: a child with a larger error
                        // than its parent wraps to a huge value and also counts as large.
                        if ((u32)(errors[parent] - childError) > CHILD_ERROR_STEP)
                            large = TRUE;
                    }
                    if (large)
                        break;
                    // The parent is nearly as good as its children, so the allowed size doubles.
                    // Reaching boxSize this way cancels the split that distance alone would call
                    // for.
                    c = parent;
                    allowed *= 2;
                }
            }
            const BOOL split = allowed < boxSize || errors[box] > SPLIT_ERROR;
            if (split) {
                if (ChunkBoxIsSubdivided(current, box))
                    continue;
                ChunkBoxSubdivide(current, box);
                // Only a box whose state differs from last time affects the neighbours, and only
                // on the chunk sides it touches.
                if (!ChunkBoxIsSubdivided(previous, box))
                    edgeMask |= b.edgeMask;
                // Children of size 1 cannot be split further and would trip the size assertion.
                if (boxSize > 2)
                    for (u32 k = 0; k < 4; ++k)
                        stack[depth++] = (u16)TrnBoxChild(box, k);
            } else if (ChunkBoxIsSubdivided(previous, box)) {
                edgeMask |= b.edgeMask;
            }
        }
        // The signature catches a different arrangement with the same number of leaves.
        changed = current->m_leafCount != previous->m_leafCount ||
                  current->m_signature != previous->m_signature;
    }
    ASSERT(!chunk->m_splitsToBeSent);
    if (chunk->FlagTest(CHUNK_FLAG_NEW_GEOMETRY)) {
        changed = TRUE;
        chunk->flags &= ~CHUNK_FLAG_NEW_GEOMETRY;
    }
    // A chunk never finished has no edges its neighbours could already match, so every side counts
    // as changed.
    if (chunk->FlagTest(CHUNK_FLAG_UNFINISHED))
        edgeMask = 15;
    if (changed) {
        // The old boxes stay the ones to model until TerrainTriangulate has made triangles for the
        // new set.
        chunk->modelBoxes = previous;
        TerrainMarkTriangulate(terrain, chunk);
    } else {
        ChunkBoxMove(current, previous);
        // The triangle bits come back too, including splits taken from neighbours, so no new
        // triangulation is needed.
        memcpy(current->m_triBits, previous->m_triBits, TRN_TRI_BIT_BYTES);
        chunk->modelBoxes = current;
    }
    for (u32 d = 0; d < DIRECTIONS; ++d) {
        TerrainChunk *n = chunk->neighbours[d];
        if ((edgeMask & EDGE_BIT[d]) && n && n->FlagTest(CHUNK_FLAG_BUILT))
            TerrainMarkTriangulate(terrain, n);
    }
}

// ---- triangulation -------------------------------------------------------------------------------
void TerrainTriangulate(ClientTerrain *terrain, TerrainChunk *chunk) {
    ASSERT(chunk->FlagTest(CHUNK_FLAG_AWAITING_TRIANGULATION));
    const TrnTables *tab = Tables();
    TrnChunkBox *set = &chunk->current;
    // Comes first because the loops below and EdgeMask walk this leaf chain.
    ChunkBoxCollectLeaves(set);
    std::vector<u16> old[DIRECTIONS];
    for (u32 d = 0; d < DIRECTIONS; ++d) {
        // Taken before the lists are rebuilt, to tell later whether the neighbour must be redone.
        ReadChain(&chunk->sends[d], &old[d]);
        if (TerrainChunk *n = chunk->neighbours[d])
            n->edgeFlags &= (u8)~EDGE_BIT[d ^ 1];
    }
    s_scope = {terrain, chunk, FALSE};
    if (!chunk->FlagTest(CHUNK_FLAG_NEAR)) {
        memset(set->m_triBits, 0, TRN_TRI_BIT_BYTES);
        TrnChainRewind(&set->m_leaves);
        u16 leaf;
        while (TrnChainNext(&set->m_leaves, &leaf)) {
            // Every leaf starts as its two root triangles, with all earlier splits dropped.
            ChunkBoxTriSet(set, leaf, 0);
            ChunkBoxTriSet(set, leaf, 1);
        }
        // A leaf next to a larger one puts its corners on the larger one's side.
        TrnChainRewind(&set->m_leaves);
        while (TrnChainNext(&set->m_leaves, &leaf)) {
            const TrnBox &b = tab->box[leaf];
            for (u32 d = 0; d < DIRECTIONS; ++d) {
                // If the equal-sized box across this side is not in the set, a larger leaf lies
                // there; sides on the chunk edge are left out.
                if (b.outside & (1u << d) || ChunkBoxIsPresent(set, b.neighbour[d]))
                    continue;
                const u32 x0 = b.x, y0 = b.y, x1 = b.x + b.size, y1 = b.y + b.size;
                const u32 corners[DIRECTIONS][2][2] = {{{x0, y0}, {x0, y1}},
                                                       {{x1, y0}, {x1, y1}},
                                                       {{x0, y0}, {x1, y0}},
                                                       {{x0, y1}, {x1, y1}}};
                for (const auto &c : corners[d])
                    EnsureAcross(chunk, leaf, d, c[0], c[1]);
            }
        }
    }
    // The send lists: the vertices the chunk's own boxes put on its sides.
    for (u32 d = 0; d < DIRECTIONS; ++d) {
        // Read only after all splits within the chunk are done, since any of them may add a vertex
        // on a side.
        const u32 mask = EdgeMask(chunk, d);
        TrnChainClear(&chunk->sends[d]);
        for (u32 pos = 1; pos < CHUNK_SIZE; ++pos)
            if (mask & (1u << pos))
                TrnChainAdd(&chunk->sends[d], (u16)pos);
        TerrainChunk *n = chunk->neighbours[d];
        if (!n)
            continue;
        // Tells the neighbour that its facing side has vertices to take; the bit was cleared at
        // the start.
        if (chunk->sends[d].m_count)
            n->edgeFlags |= EDGE_BIT[d ^ 1];
        std::vector<u16> now;
        ReadChain(&chunk->sends[d], &now);
        // The neighbour may hold splits it took from the old list.
        if (now != old[d] && n->FlagTest(CHUNK_FLAG_BUILT))
            TerrainMarkTriangulate(terrain, n);
    }
    s_scope = {};
    // From here on Ready accepts the chunk if it is built, so neighbours may send it splits.
    chunk->flags &= ~(CHUNK_FLAG_AWAITING_TRIANGULATION | CHUNK_FLAG_UNFINISHED);
    chunk->modelBoxes = set;
    TrnChainClear(&chunk->previous.m_leaves);
}

void TerrainPropagateEdge(ClientTerrain *terrain, TerrainChunk *chunk, u32 direction) {
    ASSERT(direction < DIRECTIONS);
    TerrainChunk *n = chunk->neighbours[direction];
    // Both chunks need finished triangles; otherwise the side is left alone.
    if (!Ready(chunk) || !Ready(n))
        return;
    // With no chunk as self, whichever side is split gets marked as modified.
    s_scope = {terrain, nullptr, TRUE};
    const u32 back = direction ^ 1;
    // Every split on a chunk side reaches across at once, so one pass each way settles it.
    for (u32 pass = 0; pass < 2; ++pass) {
        // The masks are a snapshot for this pass; a vertex added meanwhile is found present by
        // EnsureVertex and left as it is.
        const u32 mine = EdgeMask(chunk, direction), theirs = EdgeMask(n, back);
        if (mine == theirs)
            break;
        for (u32 pos = 1; pos < CHUNK_SIZE; ++pos) {
            if ((theirs & ~mine) & (1u << pos))
                EnsureOnSide(chunk, direction, pos);
            if ((mine & ~theirs) & (1u << pos))
                EnsureOnSide(n, back, pos);
        }
    }
    s_scope = {};
}

// ---- modeling ------------------------------------------------------------------------------------
void TerrainBuildIndexList(TerrainChunk *chunk) {
    ASSERT(chunk->FlagTest(CHUNK_FLAG_AWAITING_MODELING));
    chunk->flags &= ~CHUNK_FLAG_AWAITING_MODELING;
    // A list from an earlier call that is still attached belongs to the chunk and is released
    // before being replaced.
    if (chunk->pendingIndices)
        FREE(chunk->pendingIndices);
    chunk->pendingIndices = nullptr;
    chunk->pendingIndexCount = chunk->pendingVertexCount = 0;
    // High-detail chunks draw their own quads.
    if (chunk->FlagTest(CHUNK_FLAG_HIGH_DETAIL))
        return;
    const TrnTables *tab = Tables();
    // Either the current or the previous set, as TerrainSelectBoxes and TerrainTriangulate left
    // it.
    TrnChunkBox *set = chunk->modelBoxes;
    std::vector<u16> out;
    u16 largest = 0;
    TrnChainRewind(&set->m_leaves);
    u16 leaf;
    while (TrnChainNext(&set->m_leaves, &leaf)) {
        const TrnBox &b = tab->box[leaf];
        const u32 count = TrnBoxTriangles(b.size);
        // Each split takes one entry off and adds two, so the depth grows by one per tree level
        // above the two roots.
        u32 stack[2 * 12 + 2];
        u32 depth = 0;
        stack[depth++] = 1;
        stack[depth++] = 0;
        while (depth) {
            const u32 t = stack[--depth];
            if (!ChunkBoxTriTest(set, leaf, t))
                continue;
            // A split triangle is replaced by its children; only unsplit ones are written out.
            if (2 * t + 2 < count && ChunkBoxTriTest(set, leaf, 2 * t + 2)) {
                stack[depth++] = 2 * t + 3;
                stack[depth++] = 2 * t + 2;
                continue;
            }
            const TrnTri &tri = tab->tri[t];
            for (u32 k = 0; k < 3; ++k) {
                const u32 x = b.x + tri.v[k][0] * b.size / CHUNK_SIZE;
                const u32 y = b.y + tri.v[k][1] * b.size / CHUNK_SIZE;
                const u16 v = tab->vertex[y][x];
                // The table order of vertices means that drawing needs only those up to the
                // largest index used.
                largest = v > largest ? v : largest;
                out.push_back(v);
            }
        }
    }
    chunk->pendingIndexCount = (u32)out.size();
    chunk->pendingVertexCount = out.empty() ? 1 : largest + 1u;
    if (!out.empty()) {
        // The chunk owns this buffer; the next call frees it if it is still attached.
        chunk->pendingIndices = (u16 *)ALLOC(out.size() * sizeof(u16));
        memcpy(chunk->pendingIndices, out.data(), out.size() * sizeof(u16));
    }
}

void TerrainLodRelease() {
    // Drops the terrain and chunk pointers, which must not outlive their objects.
    s_scope = {};
}
