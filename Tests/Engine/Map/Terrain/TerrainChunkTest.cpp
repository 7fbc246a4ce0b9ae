/*
 * Tests the life of terrain chunk records and the error values computed for their boxes. Chunks
 * are reached by grid coordinates through the chunk manager, which gives a destroyed record to the
 * next chunk created. Heights lie in a grid shared by the whole terrain and must be written before
 * TerrainChunkComputeErrors reads them. Its results are held against a double precision
 * calculation and against cases worked out by hand.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "Engine/Map/Terrain/Terrain.h"
#include "Engine/Map/Terrain/TerrainChunk.h"
#include "Engine/Map/Terrain/TerrainRecord.h"

namespace {

// Owns a terrain for the length of a test. A chunk is 3072 wide, 32 cells of 96; the rectangle
// starts away from zero so that a forgotten offset shows.
struct TerrainPtr {
    explicit TerrainPtr(u32 chunksX, u32 chunksY) {
        const Rect2f rect = {1000, -2000, 1000 + 3072.0f * chunksX, -2000 + 3072.0f * chunksY};
        t = TerrainCreate(&rect, 0);
    }
    ~TerrainPtr() { TerrainDestroy(t); }
    ClientTerrain *operator->() const { return t; }
    ClientTerrain *t;
};

void WriteHeight(ClientTerrain *t, u32 x, u32 y, float h) {
    memcpy(BlockGridCell(&t->mapMgr.m_heights, x, y), &h, sizeof h);
}

void FillHeights(ClientTerrain *t, float (*f)(u32, u32)) {
    for (u32 y = 0; y <= t->dims.y; ++y)
        for (u32 x = 0; x <= t->dims.x; ++x)
            WriteHeight(t, x, y, f(x, y));
}

TEST(TerrainChunk, CreateRecycleAndDestroy) {
    TerrainPtr t(3, 2);
    TerrainChunkMgr *mgr = &t->chunkMgr;
    const Coord2u c = {2, 1};
    EXPECT_EQ(TerrainChunkGet(mgr, &c), nullptr);
    TerrainChunk *chunk = TerrainChunkGetOrCreate(mgr, &c);
    EXPECT_EQ(chunk->flags, 0xA00u);
    EXPECT_EQ(chunk->texLevel, -1);
    EXPECT_EQ(chunk->current.m_leafCount, 1u);
    EXPECT_EQ(chunk->modelBoxes, &chunk->current);
    TerrainChunkSetOrigin(chunk, &c, &t->rect);
    // Columns count up from x0 and rows down from y1: 1000 + 2 * 3072 = 7144 and 4144 - 3072 =
    // 1072.
    EXPECT_EQ(chunk->origin.x, 1000.0f + 6144.0f);
    EXPECT_EQ(chunk->origin.y, t->rect.y1 - 3072.0f);

    // A filled slot answers its record unchanged.
    chunk->flags |= CHUNK_FLAG_BUILT;
    // Dirties the boxes and a send chain, so that the checks after recycling can tell a reset
    // record from an untouched one.
    ChunkBoxSubdivide(&chunk->current, 0);
    ChunkBoxCollectLeaves(&chunk->current);
    for (u16 v = 0; v < 30; ++v)
        TrnChainAdd(&chunk->sends[DIR_LEFT], v);
    EXPECT_EQ(TerrainChunkGetOrCreate(mgr, &c), chunk);
    EXPECT_TRUE(chunk->FlagTest(CHUNK_FLAG_BUILT));

    const u8 *fields = chunk->m_peakField;
    TerrainChunkDestroy(mgr, &c);
    EXPECT_EQ(TerrainChunkGet(mgr, &c), nullptr);
    // The record can still be read because destroying keeps it for reuse; its chain blocks go back
    // at once.
    EXPECT_TRUE(chunk->FlagTest(CHUNK_FLAG_DESTROYED));
    EXPECT_EQ(TrnChainBlocksInUse(mgr), 0u);

    // The next chunk made reuses the record and its field allocation, reset.
    const Coord2u d = {0, 0};
    TerrainChunk *again = TerrainChunkGetOrCreate(mgr, &d);
    EXPECT_EQ(again, chunk);
    // One allocation holds both fields, errors right behind peaks, and it stays with the record.
    EXPECT_EQ(again->m_peakField, fields);
    EXPECT_EQ(again->m_errorField, fields + TRN_PEAK_FIELD_BYTES);
    EXPECT_EQ(again->flags, 0xA00u);
    EXPECT_EQ(again->current.m_leafCount, 1u);
    EXPECT_EQ(again->sends[DIR_LEFT].m_count, 0u);
    // The terrain gives back what is left.
}

TEST(TerrainChunk, NeighboursLinkBothWaysWithEdgeFlags) {
    TerrainPtr t(3, 3);
    TerrainChunkMgr *mgr = &t->chunkMgr;
    auto make = [&](u32 x, u32 y) {
        const Coord2u c = {x, y};
        TerrainChunk *chunk = TerrainChunkGetOrCreate(mgr, &c);
        TerrainChunkSetOrigin(chunk, &c, &t->rect);
        return chunk;
    };
    TerrainChunk *middle = make(1, 1), *left = make(0, 1), *up = make(1, 0);
    left->flags |= CHUNK_FLAG_BUILT;  // up stays unbuilt
    TrnChainAdd(&middle->sends[DIR_LEFT], 7);
    TrnChainAdd(&left->sends[DIR_RIGHT], 8);
    // Linking one chunk also writes the pointer in its neighbour. An unbuilt neighbour is passed
    // over: up exists but stays unlinked, and the right one was never made.
    TerrainChunkLinkNeighbours(mgr, middle);
    EXPECT_EQ(middle->neighbours[DIR_LEFT], left);
    EXPECT_EQ(left->neighbours[DIR_RIGHT], middle);
    EXPECT_EQ(middle->neighbours[DIR_UP], nullptr);
    EXPECT_EQ(middle->neighbours[DIR_RIGHT], nullptr);
    EXPECT_EQ(left->edgeFlags, 2);    // boxes come from its right
    EXPECT_EQ(middle->edgeFlags, 1);  // and from the left
    (void)up;

    // Destroying a chunk leaves its neighbour with no pointer to it.
    const Coord2u c = {1, 1};
    TerrainChunkDestroy(mgr, &c);
    EXPECT_EQ(left->neighbours[DIR_RIGHT], nullptr);
}

// Signed distance of (x, y, z) to the plane through a, b, c, in double precision.
double PlaneDistance(const double a[3], const double b[3], const double c[3], const double p[3]) {
    const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const double v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    const double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                         u[0] * v[1] - u[1] * v[0]};
    // The three corners never lie on one line seen from above, so the length is not zero.
    const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    return (n[0] * (p[0] - a[0]) + n[1] * (p[1] - a[1]) + n[2] * (p[2] - a[2])) / len;
}

// Splits the box along the diagonal from top right to bottom left and measures each sample against
// the triangle it lies over; samples on the diagonal go with the upper left one. The root of the
// summed squares is divided by the full sample count (s + 1)², not by its root.
double ReferenceError(const float (*h)[33], u32 ox, u32 oy, u32 s) {
    auto pt = [&](u32 j, u32 i, double out[3]) {
        out[0] = 96.0 * j;
        out[1] = -96.0 * i;
        out[2] = h[oy + i][ox + j];
    };
    double tl[3], tr[3], bl[3], br[3], p[3];
    pt(0, 0, tl), pt(s, 0, tr), pt(0, s, bl), pt(s, s, br);
    double sum = 0;
    for (u32 i = 0; i <= s; ++i)
        for (u32 j = 0; j <= s; ++j) {
            pt(j, i, p);
            const double d = (i + j <= s) ? PlaneDistance(tl, tr, bl, p) : PlaneDistance(bl, tr, br, p);
            sum += d * d;
        }
    return std::min(255.0, 4.0 * std::sqrt(sum) / ((s + 1.0) * (s + 1.0)));
}

TEST(TerrainErrorField, MatchesADoublePrecisionReference) {
    TerrainPtr t(2, 1);
    std::mt19937 rng(77);
    std::uniform_real_distribution<float> dist(-150.0f, 150.0f);
    float h[33][33];
    for (u32 y = 0; y <= t->dims.y; ++y)
        for (u32 x = 0; x <= t->dims.x; ++x)
            WriteHeight(t.t, x, y, dist(rng));
    const Coord2u c = {1, 0};
    TerrainChunk *chunk = TerrainChunkGetOrCreate(&t->chunkMgr, &c);
    TerrainChunkComputeErrors(t.t, &c);
    // Chunk 1, 0 starts at sample 32, a column it shares with chunk 0, 0; 32 cells need 33
    // samples.
    for (u32 y = 0; y <= 32; ++y)
        for (u32 x = 0; x <= 32; ++x)
            memcpy(&h[y][x], BlockGridCell(&t->mapMgr.m_heights, 32 + x, y), 4);
    for (u32 i = 0; i < TRN_TREE_BOXES; ++i) {
        const TrnBox &b = TrnTableGet()->box[i];
        // The field holds whole numbers, so 1.0 leaves room for rounding.
        EXPECT_NEAR(chunk->m_errorField[i], ReferenceError(h, b.x, b.y, b.size), 1.0) << i;
    }
}

TEST(TerrainErrorField, PlanesGiveZeroAndASpikeItsShare) {
    TerrainPtr t(1, 1);
    const Coord2u c = {0, 0};
    TerrainChunk *chunk = TerrainChunkGetOrCreate(&t->chunkMgr, &c);
    // The + turns each lambda into a function pointer, giving the list a single type. On a tilted
    // plane the samples lie in both triangles' planes, so the error is zero there too.
    for (float (*f)(u32, u32) : {+[](u32, u32) { return 0.0f; },
                                 +[](u32 x, u32 y) { return 3.0f * x - 17.5f * y + 40.0f; }}) {
        FillHeights(t.t, f);
        TerrainChunkComputeErrors(t.t, &c);
        for (u32 i = 0; i < TRN_TREE_BOXES; ++i)
            ASSERT_EQ(chunk->m_errorField[i], 0) << i;
    }
    // One sample raised by h in the middle of box 85 (size 2 at the origin): 4 h / 9.
    FillHeights(t.t, [](u32, u32) { return 0.0f; });
    WriteHeight(t.t, 1, 1, -90.0f);
    TerrainChunkComputeErrors(t.t, &c);
    // 4 * 90 / (3 * 3) = 40. Sample 1, 1 lies outside box 86.
    EXPECT_EQ(chunk->m_errorField[85], 40);
    EXPECT_EQ(chunk->m_errorField[86], 0);
    // A huge spike saturates.
    WriteHeight(t.t, 1, 1, -1e6f);
    TerrainChunkComputeErrors(t.t, &c);
    // 4 * 1e6 / 9 is about 444444, cut to 255.
    EXPECT_EQ(chunk->m_errorField[85], 255);
}

}  // namespace
