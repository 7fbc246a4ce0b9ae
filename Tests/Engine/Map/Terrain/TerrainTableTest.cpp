/*
 * Checks the precomputed terrain chunk tables, then the value chains and box sets that draw blocks
 * from a TerrainChunkMgr. The table tests read one table set through Tab() and hold it against
 * geometry worked out on the spot: a 32 x 32 square cut into boxes that halve down to size 1, and
 * into triangles that double in number at each level. The chain and box set tests each make their
 * own manager and end by requiring that no block is still in use.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "Engine/Map/Terrain/TerrainChunk.h"
#include "Engine/Map/Terrain/TerrainTable.h"

namespace {

const TrnTables *Tab() {
    return TrnTableGet();
}

// Twice the signed area of (a, b, p).
double Cross(const u8 *a, const u8 *b, double px, double py) {
    // The u8 coordinates become int before the subtraction, so a difference can go negative
    // without wrapping. With a = (0, 0), b = (32, 0) and p = (1, 1) the result is 32 * 1 - 0 * 1 =
    // 32.
    return (b[0] - a[0]) * (py - a[1]) - (b[1] - a[1]) * (px - a[0]);
}

// A point is inside when it lies on the same side of all three edges, whichever way the corners
// wind. A point on an edge gives a zero and counts as outside, so probes must stay off the edges.
bool Contains(const TrnTri &t, double x, double y) {
    const double c0 = Cross(t.v[0], t.v[1], x, y), c1 = Cross(t.v[1], t.v[2], x, y),
                 c2 = Cross(t.v[2], t.v[0], x, y);
    return (c0 > 0 && c1 > 0 && c2 > 0) || (c0 < 0 && c1 < 0 && c2 < 0);
}

// Boxes are numbered depth by depth: 0, 1 to 4, 5 to 20, 21 to 84, 85 to 340, 341 to 1364. In the
// edge mask 1 is the side x = 0, 2 is x = 32, 4 is y = 0 and 8 is y = 32, so box 1 at the origin
// has 1 + 4 = 5.
TEST(TrnTable, BoxesPositionsEdgesAndBitRanges) {
    struct Case {
        u32 box, x, y, size, edge;
    } cases[] = {
        {0, 0, 0, 32, 15}, {1, 0, 0, 16, 5},  {2, 16, 0, 16, 6}, {3, 0, 16, 16, 9},
        {4, 16, 16, 16, 10}, {85, 0, 0, 2, 5}, {340, 30, 30, 2, 10}, {1364, 31, 31, 1, 10},
    };
    for (const Case &c : cases) {
        const TrnBox &b = Tab()->box[c.box];
        EXPECT_EQ(b.x, c.x) << c.box;
        EXPECT_EQ(b.y, c.y) << c.box;
        EXPECT_EQ(b.size, c.size) << c.box;
        EXPECT_EQ(b.edgeMask, c.edge) << c.box;
    }
    // At each depth the boxes' triangle bit ranges tile the 4,096 bits without overlap, and a
    // size-1 box that is not byte aligned starts at bit 4 of its byte.
    u32 first = 0;
    for (u32 size = 32; size >= 1; size /= 2) {
        const u32 count = (32 / size) * (32 / size);
        std::vector<int> hits(TRN_TRI_BITS, 0);
        for (u32 i = first; i < first + count; ++i) {
            const TrnBox &b = Tab()->box[i];
            ASSERT_EQ(b.size, size);
            // A box owns four bits per unit of area: 4,096 at size 32, down to 4 at size 1.
            for (u32 u = 0; u < 4 * size * size; ++u)
                ++hits[b.bitOffset + u];
            if (size == 1) {
                EXPECT_TRUE(b.bitOffset % 8 == 0 || b.bitOffset % 8 == 4) << i;
            }
        }
        // Counting the entries equal to 1 catches a gap, which leaves 0, as well as an overlap,
        // which leaves 2 or more.
        EXPECT_EQ(std::count(hits.begin(), hits.end(), 1), (long)TRN_TRI_BITS) << size;
        first += count;
    }
    EXPECT_EQ(first, (u32)TRN_BOXES);
}

TEST(TrnTable, NeighboursAreSymmetricAndMirrorAcrossTheChunkEdge) {
    for (u32 i = 0; i < TRN_BOXES; ++i) {
        const TrnBox &b = Tab()->box[i];
        for (u32 d = 0; d < DIRECTIONS; ++d) {
            const TrnBox &n = Tab()->box[b.neighbour[d]];
            EXPECT_EQ(n.size, b.size);
            // d ^ 1 is the opposite direction, which needs the directions numbered in opposing
            // pairs: 0 with 1, 2 with 3.
            EXPECT_EQ(Tab()->box[b.neighbour[d]].neighbour[d ^ 1], i) << i << " " << d;
            EXPECT_EQ((b.outside >> d) & 1, (n.outside >> (d ^ 1)) & 1);
            // The side it lies on in the other chunk is the one it touches here.
            const u32 edgeBit[DIRECTIONS] = {1, 2, 4, 8};
            EXPECT_EQ((b.outside >> d) & 1, (b.edgeMask & edgeBit[d]) ? 1u : 0u);
        }
    }
    EXPECT_EQ(Tab()->box[0].neighbour[DIR_LEFT], 0);
    // At size 16 a row has two boxes, so box 2 is the neighbour of box 1 on both sides, and only
    // the outside bit tells the two apart.
    EXPECT_EQ(Tab()->box[1].neighbour[DIR_RIGHT], 2);
    EXPECT_EQ(Tab()->box[1].neighbour[DIR_LEFT], 2);  // mirrored into the left chunk
    EXPECT_EQ(Tab()->box[1].neighbour[DIR_DOWN], 3);
}

TEST(TrnTable, EveryLevelOfTheTriangleTreeTilesTheSquare) {
    const TrnTri *tri = Tab()->tri;
    EXPECT_EQ(tri[0].v[0][0], 0);
    EXPECT_EQ(tri[1].v[0][0], 32);
    u32 first = 0;
    for (u32 level = 0; level < TRN_TRI_LEVELS; ++level) {
        const u32 count = 2u << level;
        // Probe points off every lattice line and diagonal.
        for (double y = 0.21; y < 32; y += 0.5)
            for (double x = 0.37; x < 32; x += 0.5) {
                // Each unit cell gets four probes, at 0.37 and 0.87 across by 0.21 and 0.71 down,
                // so both halves are sampled whichever way the diagonal runs. Exactly one hit
                // rules out a gap and an overlap at that point.
                int hits = 0;
                for (u32 t = first; t < first + count; ++t)
                    hits += Contains(tri[t], x, y);
                ASSERT_EQ(hits, 1) << level << " " << x << " " << y;
            }
        for (u32 t = first; t < first + count; ++t) {
            ASSERT_EQ(tri[t].level, level);
            // Triangles 0 and 1 are roots without a parent. From there 2 and 3 belong to 0, 4 and
            // 5 to 1, and t has the children 2t + 2 and 2t + 3.
            if (t >= 2) {
                EXPECT_EQ(TrnTriParent(t), (t - 2) / 2);
            }
        }
        first += count;
    }
    EXPECT_EQ(first, (u32)TRN_TRIANGLES);
    // A box of size s stops at legs of one sample: 4 s^2 - 2 triangles.
    EXPECT_EQ(TrnBoxTriangles(1), 2u);
    EXPECT_EQ(TrnBoxTriangles(32), (u32)TRN_TRIANGLES);
}

TEST(TrnTable, BaseNeighboursShareTheHypotenuse) {
    const TrnTri *tri = Tab()->tri;
    EXPECT_EQ(tri[0].base, 1);
    EXPECT_EQ(tri[1].base, 0);
    EXPECT_EQ(tri[2].base, 4);
    EXPECT_EQ(tri[2].edge, EDGE_LEFT);
    EXPECT_EQ(tri[3].base, 5);
    EXPECT_EQ(tri[3].edge, EDGE_TOP);
    for (u32 t = 0; t < TRN_TRIANGLES; ++t) {
        const TrnTri &a = tri[t], &b = tri[a.base];
        EXPECT_EQ(b.base, t);
        EXPECT_EQ(a.level, b.level);
        // Corners 1 and 2 are the ends of the hypotenuse. When it lies on the chunk's edge, the
        // partner lies at the opposite edge, so the ends are shifted by a chunk width first:
        // triangle 2 has x = 0 and its partner 4 has x = 32.
        int dx = 0, dy = 0;
        if (a.edge == EDGE_LEFT) dx = 32;
        if (a.edge == EDGE_RIGHT) dx = -32;
        if (a.edge == EDGE_TOP) dy = 32;
        if (a.edge == EDGE_BOTTOM) dy = -32;
        std::set<std::pair<int, int>> ha = {{a.v[1][0] + dx, a.v[1][1] + dy},
                                            {a.v[2][0] + dx, a.v[2][1] + dy}};
        std::set<std::pair<int, int>> hb = {{b.v[1][0], b.v[1][1]}, {b.v[2][0], b.v[2][1]}};
        EXPECT_EQ(ha, hb) << t;
    }
}

TEST(TrnTable, VertexNumberingIsABijectionStartingAtTheCorners) {
    std::set<u32> seen;
    for (u32 y = 0; y <= 32; ++y)
        for (u32 x = 0; x <= 32; ++x) {
            const u32 n = Tab()->vertex[y][x];
            ASSERT_LT(n, (u32)TRN_VERTICES);
            seen.insert(n);
            // The way back from number to point must agree, so two points cannot share a number.
            EXPECT_EQ(Tab()->sample[n][0], x);
            EXPECT_EQ(Tab()->sample[n][1], y);
        }
    EXPECT_EQ(seen.size(), (size_t)TRN_VERTICES);
    EXPECT_EQ(Tab()->vertex[32][0], 0);
    EXPECT_EQ(Tab()->vertex[16][16], 4);
}

TEST(TrnTable, RootsOfABoxAreTheReferenceRootsScaled) {
    const TrnBox &b = Tab()->box[4];
    // Maps a corner from the 32-unit square into the box: for box 4, at (16, 16) with size 16,
    // corner (32, 0) becomes (16 + 32 * 16 / 32, 16) = (32, 16).
    auto at = [&](u32 t, u32 k) {
        const u32 s = b.size;
        return std::pair<u32, u32>(b.x + Tab()->tri[t].v[k][0] * s / 32,
                                   b.y + Tab()->tri[t].v[k][1] * s / 32);
    };
    using P = std::pair<u32, u32>;
    EXPECT_EQ(at(0, 0), P(16, 16));
    EXPECT_EQ(at(0, 1), P(32, 16));
    EXPECT_EQ(at(0, 2), P(16, 32));
    EXPECT_EQ(at(1, 0), P(32, 32));
    EXPECT_EQ(at(1, 1), P(16, 32));
    EXPECT_EQ(at(1, 2), P(32, 16));
}

// Rewinds first, so the result does not depend on where an earlier read stopped. Reading leaves
// the values in the chain.
std::vector<u16> ReadChain(TrnChain *chain) {
    std::vector<u16> out;
    u16 v;
    TrnChainRewind(chain);
    while (TrnChainNext(chain, &v))
        out.push_back(v);
    return out;
}

TEST(TrnChain, BlocksHoldTheValuesBeyondFourAndReturnToTheFreeList) {
    TerrainChunkMgr mgr;
    // The first four values need no block, and a block holds 16 more: 20 - 4 fills one, 21 starts
    // a second, and 1024 - 4 = 1020 takes 64.
    const struct {
        u32 values, blocks;
    } cases[] = {{0, 0}, {4, 0}, {5, 1}, {20, 1}, {21, 2}, {1024, 64}};
    for (const auto &c : cases) {
        TrnChain chain;
        TrnChainInit(&chain, &mgr);
        std::vector<u16> want;
        for (u32 i = 0; i < c.values; ++i) {
            TrnChainAdd(&chain, (u16)(i * 7 + 1));
            want.push_back((u16)(i * 7 + 1));
        }
        EXPECT_EQ(TrnChainBlocksInUse(&mgr), c.blocks) << c.values;
        EXPECT_EQ(ReadChain(&chain), want);
        TrnChain other;
        TrnChainInit(&other, &mgr);
        // The blocks change hands here, which is why clearing the target alone brings the count
        // back to 0.
        TrnChainMove(&other, &chain);
        EXPECT_TRUE(ReadChain(&chain).empty());
        EXPECT_EQ(ReadChain(&other), want);
        TrnChainClear(&other);
        EXPECT_EQ(TrnChainBlocksInUse(&mgr), 0u);
    }
    // Freed blocks are reused before the buffer grows.
    EXPECT_EQ(mgr.m_chunkBuffer.Count(), 65u);
}

TEST(TrnChunkBox, SubdivisionLeavesAndSignature) {
    TerrainChunkMgr mgr;
    TrnChunkBox set;
    ChunkBoxInit(&set, &mgr);
    EXPECT_EQ(set.m_boxMap[0], TRN_BOX_ROOT_MARK);
    EXPECT_FALSE(ChunkBoxIsPresent(&set, 5));
    ChunkBoxSubdivide(&set, 0);
    EXPECT_FALSE(ChunkBoxIsPresent(&set, 5));  // only after box 1
    EXPECT_EQ(ChunkBoxNearestPresent(&set, 5), 1u);
    // The parent of box i is (i - 1) / 4, so the search from 90 goes through 22 and 5 to 1, the
    // first one present.
    EXPECT_EQ(ChunkBoxNearestPresent(&set, 90), 1u);
    ChunkBoxSubdivide(&set, 1);
    EXPECT_TRUE(ChunkBoxIsSubdivided(&set, 1));
    EXPECT_FALSE(ChunkBoxIsSubdivided(&set, 2));
    // A subdivision trades one leaf for four, so the count goes 1, 4, 7.
    EXPECT_EQ(set.m_leafCount, 7u);
    // One term per subdivision: the box number xor the leaf count after it, with the box number
    // again from bit 16 up. That makes 4 + 0x10006 = 0x1000A.
    EXPECT_EQ(set.m_signature, ((0u ^ 4u) | 0u) + ((1u ^ 7u) | (1u << 16)));
    ChunkBoxCollectLeaves(&set);
    std::vector<u16> leaves = ReadChain(&set.m_leaves);
    std::sort(leaves.begin(), leaves.end());
    EXPECT_EQ(leaves, (std::vector<u16>{2, 3, 4, 5, 6, 7, 8}));

    TrnChunkBox copy;
    ChunkBoxInit(&copy, &mgr);
    ChunkBoxCopy(&copy, &set);
    EXPECT_EQ(copy.m_leafCount, 7u);
    EXPECT_TRUE(ChunkBoxIsPresent(&copy, 8));
    EXPECT_EQ(ReadChain(&copy.m_leaves).size(), 7u);
    // The copy takes the leaf chain away from its source, so the source has to collect its leaves
    // again before they can be read.
    EXPECT_TRUE(ReadChain(&set.m_leaves).empty());

    ChunkBoxSetFull(&set);
    ChunkBoxCollectLeaves(&set);
    leaves = ReadChain(&set.m_leaves);
    EXPECT_EQ(leaves.size(), (size_t)TRN_FULL_LEAVES);
    EXPECT_EQ(*std::min_element(leaves.begin(), leaves.end()), TRN_TREE_BOXES);
    EXPECT_TRUE(ChunkBoxTriTest(&set, 1364, 1));
    EXPECT_EQ(set.m_signature, 0xFFFFFFFFu);

    ChunkBoxReset(&copy);
    // A size-1 box has four bits, half a byte, so setting one must leave the others in the box and
    // those of nearby boxes alone.
    ChunkBoxTriSet(&copy, 342, 1);
    EXPECT_TRUE(ChunkBoxTriTest(&copy, 342, 1));
    EXPECT_FALSE(ChunkBoxTriTest(&copy, 342, 0));
    EXPECT_FALSE(ChunkBoxTriTest(&copy, 343, 0));
    ChunkBoxFree(&copy);
    ChunkBoxFree(&set);
    EXPECT_EQ(TrnChainBlocksInUse(&mgr), 0u);
}

}  // namespace
