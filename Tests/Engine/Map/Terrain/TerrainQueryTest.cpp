#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>

#include "Engine/Map/Terrain/Terrain.h"
#include "Engine/Map/Terrain/TerrainChunk.h"
#include "Engine/Map/Terrain/TerrainRecord.h"

namespace {

using HeightFn = std::function<double(double x, double y)>;

// A terrain of 2 x 2 chunks whose samples (edge row and column included) take f at their world
// position.
struct QueryTerrain {
    QueryTerrain(const HeightFn &f, u32 flags = 0) {
        const Rect2f rect = {1000, -2000, 1000 + 6144.0f, -2000 + 6144.0f};
        t = TerrainCreate(&rect, flags);
        Fill(f);
    }
    ~QueryTerrain() { TerrainDestroy(t); }
    void Fill(const HeightFn &f) {
        for (u32 y = 0; y <= t->dims.y; ++y)
            for (u32 x = 0; x <= t->dims.x; ++x) {
                const float h = (float)f(t->rect.x0 + 96.0 * x, t->rect.y1 - 96.0 * y);
                memcpy(BlockGridCell(&t->mapMgr.m_heights, x, y), &h, sizeof h);
            }
    }
    float At(u32 x, u32 y) const {
        float h;
        memcpy(&h, BlockGridCell(&t->mapMgr.m_heights, x, y), sizeof h);
        return h;
    }
    ClientTerrain *t;
};

struct Answer {
    BOOL found;
    float altitude;
    Coord3f normal;
    float mesh;
};

Answer Query(ClientTerrain *t, float x, float y, float r) {
    const float circle[3] = {x, y, r};
    Answer a = {};
    a.found = TerrainQueryAltitude(t, circle, &a.altitude, &a.normal);
    TerrainQueryMeshAltitude(t, circle, &a.mesh);
    return a;
}

void ExpectNormal(const Coord3f &n, double x, double y, double z, double tolerance = 1e-5) {
    const double len = std::sqrt(x * x + y * y + z * z);
    if (len == 0) {
        EXPECT_EQ(n.x, 0.0f);
        EXPECT_EQ(n.y, 0.0f);
        EXPECT_EQ(n.z, 0.0f);
        return;
    }
    EXPECT_NEAR(n.x, x / len, tolerance);
    EXPECT_NEAR(n.y, y / len, tolerance);
    EXPECT_NEAR(n.z, z / len, tolerance);
}

// A chunk drawn from the given box set: built, fields computed (the peak of each box found here
// by scanning its samples), triangulated.
TerrainChunk *DrawnChunk(const QueryTerrain &q, Coord2u coord) {
    TerrainChunk *chunk = TerrainChunkGetOrCreate(&q.t->chunkMgr, &coord);
    TerrainChunkSetOrigin(chunk, &coord, &q.t->rect);
    chunk->flags = CHUNK_FLAG_BUILT;
    const TrnTables *tab = TrnTableGet();
    for (u32 i = 0; i < TRN_TREE_BOXES; ++i) {
        const TrnBox &b = tab->box[i];
        u32 bestX = b.x, bestY = b.y;
        for (u32 y = b.y; y <= b.y + b.size; ++y)
            for (u32 x = b.x; x <= b.x + b.size; ++x)
                if (q.At(32 * coord.x + x, 32 * coord.y + y) <
                    q.At(32 * coord.x + bestX, 32 * coord.y + bestY)) {
                    bestX = x;
                    bestY = y;
                }
        const u16 vertex = tab->vertex[bestY][bestX];
        memcpy(chunk->m_peakField + 2 * i, &vertex, sizeof vertex);
    }
    return chunk;
}

// Leaves of the current set get their roots; split is called with each leaf to split more.
void Triangulate(TerrainChunk *chunk, const std::function<void(u32 leaf)> &split) {
    TrnChunkBox *set = &chunk->current;
    ChunkBoxCollectLeaves(set);
    TrnChainRewind(&set->m_leaves);
    u16 leaf;
    while (TrnChainNext(&set->m_leaves, &leaf)) {
        ChunkBoxTriSet(set, leaf, 0);
        ChunkBoxTriSet(set, leaf, 1);
        split(leaf);
    }
}

void SplitTri(TrnChunkBox *set, u32 box, u32 tri) {
    ChunkBoxTriSet(set, box, 2 * tri + 2);
    ChunkBoxTriSet(set, box, 2 * tri + 3);
}

double Plane(double x, double y) {
    return 0.31 * (x - 1000) - 0.17 * (y + 2000) + 25;
}

TEST(TerrainQuery, FlatGroundAndTheRadiusFloor) {
    QueryTerrain flat([](double, double) { return -50.0; });
    for (float r : {0.0f, 1.0f, 95.0f, 700.0f, 5000.0f}) {
        Answer a = Query(flat.t, 3333.5f, 1234.0f, r);
        EXPECT_TRUE(a.found) << r;
        EXPECT_EQ(a.altitude, -50.0f) << r;
        EXPECT_EQ(a.mesh, -50.0f) << r;
        ExpectNormal(a.normal, 0, 0, -1);
    }

    // On a slope the radius matters: 0 answers as 1, the highest point of the unit circle.
    QueryTerrain slope([](double x, double y) { return Plane(x, y); });
    const float cx = 4000.3f, cy = 700.6f;
    const double slopeLen = std::hypot(0.31, 0.17);
    const Answer zero = Query(slope.t, cx, cy, 0), one = Query(slope.t, cx, cy, 1);
    EXPECT_EQ(zero.altitude, one.altitude);
    EXPECT_NEAR(zero.altitude, Plane(cx, cy) - slopeLen, 2e-3);

    // Radius 100 on the tilted plane: the altitude at the rim's highest point, its normal.
    const Answer hundred = Query(slope.t, cx, cy, 100);
    EXPECT_TRUE(hundred.found);
    EXPECT_NEAR(hundred.altitude, Plane(cx, cy) - 100 * slopeLen, 1e-2);
    EXPECT_NEAR(hundred.mesh, hundred.altitude, 1e-2);
    ExpectNormal(hundred.normal, 0.31, -0.17, -1);
}

TEST(TerrainQuery, MissesAndTheGroundFloor) {
    struct Case {
        float x, y, r;
        u32 flags;
        float height;
        BOOL found;
        float altitude;
        Coord3f normal;
    } cases[] = {
        // Wholly outside the terrain rectangle {1000, -2000, 7144, 4144}.
        {-500, 0, 100, 0, -50, FALSE, 0, {0, 0, 0}},
        {3000, 4144 + 101, 100, 0, -50, FALSE, 0, {0, 0, 0}},
        {-500, 0, 100, TERRAIN_FLAG_GROUND_FLOOR, -50, TRUE, 0, {0, 0, -1}},
        // Ground below z = 0 is raised to it by the flag; ground above is left alone.
        {3000, 0, 10, TERRAIN_FLAG_GROUND_FLOOR, 30, TRUE, 0, {0, 0, -1}},
        {3000, 0, 10, TERRAIN_FLAG_GROUND_FLOOR, -50, TRUE, -50, {0, 0, -1}},
        {3000, 0, 10, 0, 30, TRUE, 30, {0, 0, -1}},
        // Positions from servers: a NaN or an infinity is a miss, whatever the flags.
        {NAN, 0, 10, 0, -50, FALSE, 0, {0, 0, 0}},
        {3000, INFINITY, 10, TERRAIN_FLAG_GROUND_FLOOR, -50, FALSE, 0, {0, 0, 0}},
        {3000, 0, NAN, TERRAIN_FLAG_GROUND_FLOOR, 30, FALSE, 0, {0, 0, 0}},
        {3000, 0, INFINITY, 0, -50, FALSE, 0, {0, 0, 0}},
        {-INFINITY, 0, 10, 0, -50, FALSE, 0, {0, 0, 0}},
    };
    for (const Case &c : cases) {
        const float height = c.height;
        QueryTerrain q([height](double, double) { return height; }, c.flags);
        Answer a = Query(q.t, c.x, c.y, c.r);
        EXPECT_EQ(a.found, c.found) << c.x << " " << c.y << " " << c.r;
        EXPECT_EQ(a.altitude, c.altitude) << c.x << " " << c.y << " " << c.r;
        EXPECT_EQ(a.mesh, c.altitude) << c.x << " " << c.y << " " << c.r;
        ExpectNormal(a.normal, c.normal.x, c.normal.y, c.normal.z);
    }
    QueryTerrain q([](double, double) { return 0.0; });
    const float negative[3] = {3000, 0, -1};
    float altitude;
    EXPECT_DEATH(TerrainQueryAltitude(q.t, negative, &altitude, nullptr), "circle.radius >= 0");
    EXPECT_DEATH(TerrainQueryMeshAltitude(q.t, negative, &altitude), "circle.radius >= 0");
}

TEST(TerrainQuery, NormalAtAPointTakesItsTileTriangle) {
    // Tile (5, 7): TL 0, TR -96, BL 48, BR 192: the two triangles face different ways.
    QueryTerrain q([](double, double) { return 0.0; });
    const u32 sx = 5, sy = 7;
    const float corners[4] = {0, -96, 48, 192};  // TL, TR, BL, BR
    for (u32 k = 0; k < 4; ++k)
        memcpy(BlockGridCell(&q.t->mapMgr.m_heights, sx + (k & 1), sy + (k >> 1)), &corners[k], 4);
    const float left = q.t->rect.x0 + 96.0f * sx, top = q.t->rect.y1 - 96.0f * sy;
    struct Case {
        float dx, dy;
        double n[3];
    } cases[] = {
        // Upper-left (TL, TR, BL): ((TR - TL) 96, (TL - BL) 96, -9216).
        {40, 10, {-96 * 96, -48 * 96, -9216}},
        {0, 0, {-96 * 96, -48 * 96, -9216}},
        // Lower-right (TR, BR, BL): ((BR - BL) 96, (TR - BR) 96, -9216).
        {80, 50, {144 * 96, -288 * 96, -9216}},
        {95, 95, {144 * 96, -288 * 96, -9216}},
    };
    for (const Case &c : cases) {
        const Coord2f p = {left + c.dx, top - c.dy};
        Coord3f n;
        TerrainGetNormalAt(q.t, &p, &n);
        ExpectNormal(n, c.n[0], c.n[1], c.n[2], 0.005);
    }
    // Off the terrain: the nearest edge point's triangle; not a number: straight up.
    for (Coord2f p : {Coord2f{-1e9f, 0}, Coord2f{1e9f, 1e9f}, Coord2f{3000, -3000}}) {
        Coord3f n;
        TerrainGetNormalAt(q.t, &p, &n);
        ExpectNormal(n, 0, 0, -1, 0.005);
    }
    const Coord2f nan = {NAN, 0};
    Coord3f n;
    TerrainGetNormalAt(q.t, &nan, &n);
    ExpectNormal(n, 0, 0, -1);
}

TEST(TerrainQuery, GroundUnderACircle) {
    // A plane tilted in x: any radius gives its normal.
    QueryTerrain tilted([](double x, double) { return 0.4 * x - 300; });
    for (float r : {10.0f, 100.0f, 1500.0f}) {
        const float circle[3] = {4000, 1000, r};
        Coord3f n;
        TerrainQueryGround(tilted.t, circle, &n);
        ExpectNormal(n, 0.4, 0, -1, 0.005);
    }
    // A bowl z = k d^2 around a sample: the slopes cancel and the average is straight up.
    const double cx = 1000 + 96 * 31, cy = 4144 - 96 * 33;
    QueryTerrain bowl([&](double x, double y) {
        return 0.001 * ((x - cx) * (x - cx) + (y - cy) * (y - cy));
    });
    const float circle[3] = {(float)cx, (float)cy, 1000};
    Coord3f n;
    TerrainQueryGround(bowl.t, circle, &n);
    ExpectNormal(n, 0, 0, -1, 1e-4);
    // Circles off the terrain or only grazing it: the normal at the nearest edge point.
    for (Coord3f c : {Coord3f{-5000, 0, 200}, Coord3f{900, 0, 150}, Coord3f{NAN, 0, 200},
                      Coord3f{4000, 1000, INFINITY}}) {
        const float off[3] = {c.x, c.y, c.z};
        TerrainQueryGround(tilted.t, off, &n);
        ExpectNormal(n, c.x == c.x && std::isfinite(c.z) ? 0.4 : 0, 0, -1, 0.005);
    }
}

// The mesh query reads the triangles a chunk draws. On a plane every triangulation gives the
// full-resolution answer.
TEST(TerrainQuery, MeshOnAPlaneEqualsTheFullAltitude) {
    QueryTerrain q([](double x, double y) { return Plane(x, y); });
    // Chunk (0, 0): boxes 0, 2, 9 and 39 subdivided; some leaves split further. Chunk (1, 0): the
    // full set. Chunk (0, 1): a record that is not built yet. Chunk (1, 1): none.
    TerrainChunk *a = DrawnChunk(q, {0, 0});
    for (u32 box : {0u, 2u, 9u, 39u})
        ChunkBoxSubdivide(&a->current, box);
    Triangulate(a, [&](u32 leaf) {
        if (leaf % 3 == 0 && TrnTableGet()->box[leaf].size >= 2) {
            SplitTri(&a->current, leaf, 0);
            SplitTri(&a->current, leaf, 2);
        }
    });
    TerrainChunk *b = DrawnChunk(q, {1, 0});
    ChunkBoxSetFull(&b->current);
    const Coord2u pending = {0, 1};
    TerrainChunkGetOrCreate(&q.t->chunkMgr, &pending);

    std::mt19937 rng(5);
    std::uniform_real_distribution<float> px(q.t->rect.x0 - 200, q.t->rect.x1 + 200);
    std::uniform_real_distribution<float> py(q.t->rect.y0 - 200, q.t->rect.y1 + 200);
    std::uniform_real_distribution<float> pr(0, 2500);
    for (int i = 0; i < 400; ++i) {
        const Answer ans = Query(q.t, px(rng), py(rng), pr(rng));
        if (ans.found)
            ASSERT_NEAR(ans.mesh, ans.altitude, 0.02) << i;
        else
            ASSERT_EQ(ans.mesh, 0.0f) << i;
    }
}

// Where the mesh is coarser than the heights, the query follows the mesh; a node wholly inside
// the circle answers its lowest sample.
TEST(TerrainQuery, MeshFollowsTheDrawnTriangles) {
    QueryTerrain q([](double, double) { return 0.0; });
    const u32 spikeX = 15, spikeY = 10;  // in chunk (0, 0), inside box 0's upper root
    const float spike = -900;
    memcpy(BlockGridCell(&q.t->mapMgr.m_heights, spikeX, spikeY), &spike, 4);
    TerrainChunk *chunk = DrawnChunk(q, {0, 0});
    Triangulate(chunk, [](u32) {});  // the root box alone: two triangles

    const float x = q.t->rect.x0 + 96.0f * spikeX, y = q.t->rect.y1 - 96.0f * spikeY;
    Answer small = Query(q.t, x, y, 50);
    EXPECT_EQ(small.altitude, -900.0f);
    EXPECT_EQ(small.mesh, 0.0f);
    // Beside the spike the full answer is on its flank.
    Answer beside = Query(q.t, x + 100, y, 50);
    EXPECT_NEAR(beside.altitude, -900 * (46.0 / 96), 0.05);
    EXPECT_EQ(beside.mesh, 0.0f);
    // A circle over the whole chunk: its peak sample.
    Answer large = Query(q.t, q.t->rect.x0 + 1536, q.t->rect.y1 - 1536, 2200);
    EXPECT_EQ(large.altitude, -900.0f);
    EXPECT_EQ(large.mesh, -900.0f);

    // Split down to the spike's tile on the full set: the mesh sees it again.
    ChunkBoxSetFull(&chunk->current);
    EXPECT_EQ(Query(q.t, x, y, 50).mesh, -900.0f);
    EXPECT_NEAR(Query(q.t, x + 100, y, 50).mesh, beside.altitude, 0.05);
    // A chunk whose model is high detail draws every tile, whatever its box set.
    ChunkBoxReset(&chunk->current);
    Triangulate(chunk, [](u32) {});
    chunk->flags |= CHUNK_FLAG_MODEL_HIGH;
    EXPECT_NEAR(Query(q.t, x + 100, y, 50).mesh, beside.altitude, 0.05);
}

// Rolling ground with the full box set: the drawn triangles are the tiles, so the mesh answer is
// the full one for any circle, peaks of inside nodes included.
TEST(TerrainQuery, MeshOfTheFullSetOnHills) {
    QueryTerrain q([](double x, double y) {
        return 300 * std::sin(x / 700) * std::cos(y / 900) + 40 * std::sin(x / 97 + y / 131);
    });
    for (u32 cy = 0; cy < 2; ++cy)
        for (u32 cx = 0; cx < 2; ++cx)
            ChunkBoxSetFull(&DrawnChunk(q, {cx, cy})->current);
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> px(q.t->rect.x0, q.t->rect.x1);
    std::uniform_real_distribution<float> py(q.t->rect.y0, q.t->rect.y1);
    std::uniform_real_distribution<float> pr(0, 3000);
    for (int i = 0; i < 200; ++i) {
        const Answer a = Query(q.t, px(rng), py(rng), pr(rng));
        ASSERT_TRUE(a.found);
        ASSERT_NEAR(a.mesh, a.altitude, 0.02) << i;
    }
}

}  // namespace
