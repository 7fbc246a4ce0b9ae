#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "Engine/Map/Terrain/TerrainTable.h"
#include "Tests/Engine/Map/Terrain/TerrainQueryFixture.h"

namespace {

double Hills(double x, double y) {
    return -300 + 180 * std::sin(x / 700) * std::cos(y / 900) + 40 * std::sin((x + y) / 230);
}

struct SegmentCase {
    const char *name;
    Coord3f from, to;
    u32 flags;
    double ground;
    BOOL hit;
    float fraction;
};

TEST(TerrainIntersect, SegmentsAgainstFlatGroundAndTheFloor) {
    const SegmentCase cases[] = {
        // Slightly slanted, from high above down through the ground at z -50.
        {"down", {1000, 2000, -1000}, {1010, 2005, 1000}, 0, -50, TRUE, 0.475f},
        {"up", {1010, 2005, 1000}, {1000, 2000, -1000}, 0, -50, FALSE, 0},
        {"above", {1000, 2000, -1000}, {5000, 2000, -60}, 0, -50, FALSE, 0},
        {"vertical", {3000, 3000, -100}, {3000, 3000, 100}, 0, -50, TRUE, 0.25f},
        // Across both chunk columns and rows before it reaches the ground.
        {"long", {100, 6000, -1000}, {6000, 100, 1000}, 0, 500, TRUE, 0.75f},
        // Ground below the floor: the floor's crossing is nearer.
        {"floor", {1000, 2000, -1000}, {1010, 2005, 1000}, TERRAIN_FLAG_GROUND_FLOOR, 200, TRUE, 0.5f},
        {"no floor", {1000, 2000, -1000}, {1010, 2005, 1000}, 0, 200, TRUE, 0.6f},
        // Ground above the floor: the ground's crossing is nearer.
        {"ground first", {1000, 2000, -1000}, {1010, 2005, 1000}, TERRAIN_FLAG_GROUND_FLOOR, -200, TRUE, 0.4f},
        // The floor only counts over the terrain.
        {"floor outside", {-1000, 2000, -1000}, {-10, 2000, 1000}, TERRAIN_FLAG_GROUND_FLOOR, 200, FALSE, 0},
        {"outside", {-1000, -1000, -1000}, {-900, -900, 1000}, 0, -50, FALSE, 0},
        {"nan", {NAN, 2000, -1000}, {1010, 2005, 1000}, 0, -50, FALSE, 0},
        {"infinite", {1000, 2000, -INFINITY}, {1010, 2005, 1000}, 0, -50, FALSE, 0},
        {"huge", {-1e30f, 2000, -1000}, {1e30f, 2005, 1000}, 0, -50, FALSE, 0},
    };
    for (const SegmentCase &c : cases) {
        TerrainQueryFixture q([&](double, double) { return c.ground; }, c.flags);
        float fraction = 9;
        EXPECT_EQ(TerrainIntersectSegment(q.t, &c.from, &c.to, &fraction), c.hit) << c.name;
        EXPECT_NEAR(fraction, c.fraction, 1e-5) << c.name;
    }
}

TEST(TerrainIntersect, RaysStopAt40000) {
    TerrainQueryFixture q([](double, double) { return -50.0; });
    const Coord3f down = {0, 0, 1};
    struct Case {
        float originZ, distance;
        BOOL hit;
        float result;
    } cases[] = {
        {-30050, 100000, TRUE, 30000},
        {-45050, 100000, FALSE, 100000},  // the ground lies 45,000 away
        {-30050, 20000, FALSE, 20000},
        {-30050, NAN, FALSE, NAN},
    };
    for (const Case &c : cases) {
        const Coord3f origin = {3000, 3000, c.originZ};
        float distance = c.distance;
        EXPECT_EQ(TerrainQueryIntersect(q.t, &origin, &down, &distance), c.hit) << c.originZ;
        if (std::isnan(c.result))
            EXPECT_TRUE(std::isnan(distance));
        else
            EXPECT_NEAR(distance, c.result, 0.01) << c.originZ;
    }
}

// Moller-Trumbore in double precision over every tile triangle: the nearest hit from above.
bool ReferenceHit(const TerrainQueryFixture &q, const Coord3f &from, const Coord3f &to, double *t,
                  double *edge) {
    const double o[3] = {from.x, from.y, from.z};
    const double d[3] = {(double)to.x - from.x, (double)to.y - from.y, (double)to.z - from.z};
    bool hit = false;
    for (u32 sy = 0; sy < q.t->dims.y; ++sy)
        for (u32 sx = 0; sx < q.t->dims.x; ++sx) {
            const Coord3f c[4] = {q.Sample(sx, sy), q.Sample(sx + 1, sy), q.Sample(sx, sy + 1),
                                  q.Sample(sx + 1, sy + 1)};
            const int tris[2][3] = {{0, 1, 2}, {1, 3, 2}};
            for (const auto &tri : tris) {
                const double a[3] = {c[tri[0]].x, c[tri[0]].y, c[tri[0]].z};
                const double e1[3] = {c[tri[1]].x - a[0], c[tri[1]].y - a[1], c[tri[1]].z - a[2]};
                const double e2[3] = {c[tri[2]].x - a[0], c[tri[2]].y - a[1], c[tri[2]].z - a[2]};
                const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                                     e1[0] * e2[1] - e1[1] * e2[0]};
                // Seen from above only: the upward normal (-z) faces the segment.
                if (n[0] * d[0] + n[1] * d[1] + n[2] * d[2] > 0)
                    continue;
                const double p[3] = {d[1] * e2[2] - d[2] * e2[1], d[2] * e2[0] - d[0] * e2[2],
                                     d[0] * e2[1] - d[1] * e2[0]};
                const double det = e1[0] * p[0] + e1[1] * p[1] + e1[2] * p[2];
                if (det == 0)
                    continue;
                const double s[3] = {o[0] - a[0], o[1] - a[1], o[2] - a[2]};
                const double u = (s[0] * p[0] + s[1] * p[1] + s[2] * p[2]) / det;
                const double qv[3] = {s[1] * e1[2] - s[2] * e1[1], s[2] * e1[0] - s[0] * e1[2],
                                      s[0] * e1[1] - s[1] * e1[0]};
                const double v = (d[0] * qv[0] + d[1] * qv[1] + d[2] * qv[2]) / det;
                const double tt = (e2[0] * qv[0] + e2[1] * qv[1] + e2[2] * qv[2]) / det;
                if (u < 0 || v < 0 || u + v > 1 || tt < 0 || tt > 1)
                    continue;
                if (!hit || tt < *t) {
                    *t = tt;
                    *edge = std::min({u, v, 1 - u - v});
                    hit = true;
                }
            }
        }
    return hit;
}

TEST(TerrainIntersect, AgreesWithABruteForceReferenceOnHills) {
    TerrainQueryFixture q(Hills);
    std::mt19937 rng(80);
    std::uniform_real_distribution<float> xy(-500, 6644), high(-900, -400), low(-250, 200);
    int hits = 0, compared = 0;
    for (int i = 0; i < 400; ++i) {
        const Coord3f from = {xy(rng), xy(rng), high(rng)}, to = {xy(rng), xy(rng), low(rng)};
        double refT = 0, edge = 1;
        const bool ref = ReferenceHit(q, from, to, &refT, &edge);
        // Within a hair of a triangle's edge either answer is right.
        if (edge < 1e-3)
            continue;
        float fraction;
        const BOOL got = TerrainIntersectSegment(q.t, &from, &to, &fraction);
        ++compared;
        ASSERT_EQ(got != 0, ref) << i;
        if (ref) {
            ++hits;
            EXPECT_NEAR(fraction, refT, 1e-4 * refT + 1e-6) << i;
        }
    }
    EXPECT_GT(hits, 50);
    EXPECT_GT(compared - hits, 20);
}

// ---- lines ---------------------------------------------------------------------------------------
TEST(TerrainLine, ChunksWithoutRecordsGiveTheEndPoints) {
    TerrainQueryFixture q([](double, double) { return -50.0; });
    TArray<Coord3f> line;
    const Coord2f from = {100, 200}, to = {5000, 4000};
    EXPECT_TRUE(TerrainQueryLine(q.t, &from, &to, &line));
    ASSERT_EQ(line.Count(), 2u);
    EXPECT_EQ(line[0].x, 100.0f);
    EXPECT_EQ(line[0].y, 200.0f);
    EXPECT_EQ(line[0].z, 0.0f);
    EXPECT_EQ(line[1].x, 5000.0f);
    EXPECT_EQ(line[1].y, 4000.0f);
    EXPECT_EQ(line[1].z, 0.0f);

    // Off the terrain the line is not built; it still holds the two end points.
    const Coord2f a = {-900, -900}, b = {-100, -50};
    EXPECT_FALSE(TerrainQueryLine(q.t, &a, &b, &line));
    EXPECT_EQ(line.Count(), 2u);
    // Nothing to stand in for a line with a NaN.
    const Coord2f bad = {NAN, 0};
    EXPECT_FALSE(TerrainQueryLine(q.t, &bad, &b, &line));
    EXPECT_EQ(line.Count(), 0u);
}

// The two root triangles of a root-only chunk, from the triangle table: z of the drawn surface.
double RootMeshZ(const TerrainQueryFixture &q, Coord2u chunk, double x, double y) {
    const TrnTables *tab = TrnTableGet();
    for (u32 k = 0; k < 2; ++k) {
        double px[3], py[3], pz[3];
        for (int v = 0; v < 3; ++v) {
            const Coord3f s = q.Sample(32 * chunk.x + tab->tri[k].v[v][0], 32 * chunk.y + tab->tri[k].v[v][1]);
            px[v] = s.x;
            py[v] = s.y;
            pz[v] = s.z;
        }
        const double det = (py[1] - py[2]) * (px[0] - px[2]) + (px[2] - px[1]) * (py[0] - py[2]);
        const double l0 = ((py[1] - py[2]) * (x - px[2]) + (px[2] - px[1]) * (y - py[2])) / det;
        const double l1 = ((py[2] - py[0]) * (x - px[2]) + (px[0] - px[2]) * (y - py[2])) / det;
        const double l2 = 1 - l0 - l1;
        if (l0 >= -1e-6 && l1 >= -1e-6 && l2 >= -1e-6)
            return l0 * pz[0] + l1 * pz[1] + l2 * pz[2];
    }
    ADD_FAILURE() << "no root triangle under " << x << ", " << y;
    return 0;
}

TEST(TerrainLine, DrapesOverTheDrawnTriangles) {
    TerrainQueryFixture q(Hills);
    const Coord2u chunk = {0, 0};
    TerrainQueryFixture::Triangulate(q.DrawnChunk(chunk));
    TArray<Coord3f> line;
    // Across the chunk's diagonal and out through its right edge into a chunk without a record.
    const Coord2f from = {300, 4000}, to = {4000, 5800};
    EXPECT_TRUE(TerrainQueryLine(q.t, &from, &to, &line));
    ASSERT_EQ(line.Count(), 3u);  // start, the diagonal, the chunk's right edge
    EXPECT_EQ(line[0].x, from.x);
    EXPECT_EQ(line[0].y, from.y);
    EXPECT_NEAR(line[0].z, RootMeshZ(q, chunk, from.x, from.y), 1.5);  // the highest within 1 unit
    EXPECT_NEAR(line[2].x, 3072, 1e-2);
    float prevT = -1;
    for (const Coord3f &p : line) {
        // On the segment, in order, and on the drawn surface.
        const float t = (p.x - from.x) / (to.x - from.x);
        EXPECT_NEAR(p.y, from.y + t * (to.y - from.y), 1e-2);
        EXPECT_GT(t, prevT);
        prevT = t;
        if (&p != &line[0]) {
            EXPECT_NEAR(p.z, RootMeshZ(q, chunk, p.x, p.y), 1e-3 * (1 + std::fabs(p.z)));
        }
    }
}

TEST(TerrainLine, FullResolutionChunkCrossesEveryTileEdgeOnce) {
    TerrainQueryFixture q([](double x, double y) { return 0.05 * x - 0.02 * y; });
    TerrainChunk *chunk = q.DrawnChunk({1, 1});
    chunk->flags |= CHUNK_FLAG_HIGH_DETAIL;  // draws every tile
    TArray<Coord3f> line;
    // Inside chunk (1, 1), away from the lattice's lines: 10 vertical, 5 horizontal and 15
    // diagonal crossings after the start; each edge shared by two triangles appears once.
    const Coord2f from = {3072 + 10, 3072 - 10}, to = {3072 + 10 + 960, 3072 - 10 - 480};
    EXPECT_TRUE(TerrainQueryLine(q.t, &from, &to, &line));
    EXPECT_EQ(line.Count(), 1u + 10 + 5 + 15);
    for (unsigned i = 1; i < line.Count(); ++i) {
        EXPECT_GT(line[i].x, line[i - 1].x);
        EXPECT_NEAR(line[i].z, 0.05 * line[i].x - 0.02 * line[i].y, 1e-2);
    }
}

}  // namespace
