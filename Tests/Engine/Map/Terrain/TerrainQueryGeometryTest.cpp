#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <utility>
#include <vector>

#include "Base/Rtl/Handle.h"
#include "Tests/Engine/Map/Terrain/TerrainQueryFixture.h"
#include "Tests/TestSupport.h"

namespace {

std::vector<Coord3f> Vertices(HGrGeoset geoset) {
    if (!geoset)
        return {};
    CIGrGeoset *geo = GrGeosetFromHandle(geoset);
    u32 count, fvf;
    const void *data;
    GrGeosetGetVertexInfo(GrGeosetGetId(geo), &count, &data, &fvf);
    EXPECT_EQ(fvf, (u32)GR_FVF_POSITION);
    u32 indexCount, vertexCount;
    const u16 *indices;
    GrGeosetGetIndexInfo(GrGeosetGetId(geo), &indexCount, &indices, &vertexCount);
    EXPECT_EQ(indexCount, count);
    for (u32 i = 0; i < indexCount; ++i)
        EXPECT_EQ(indices[i], i);
    const Coord3f *v = (const Coord3f *)data;
    return std::vector<Coord3f>(v, v + count);
}

void ExpectVertex(const Coord3f &v, const Coord3f &want) {
    EXPECT_EQ(v.x, want.x);
    EXPECT_EQ(v.y, want.y);
    EXPECT_EQ(v.z, want.z);
}

// The tiles (top-left samples) the triangles come from: each tile gives two triangles.
std::set<std::pair<u32, u32>> Tiles(const std::vector<Coord3f> &v) {
    std::set<std::pair<u32, u32>> tiles;
    for (size_t i = 0; i + 2 < v.size(); i += 6) {
        // The first triangle is (TL, TR, BL).
        tiles.insert({(u32)std::lround(v[i].x / 96), (u32)std::lround((6144 - v[i].y) / 96)});
    }
    return tiles;
}

struct Query {
    HGrGeoset geoset = nullptr;
    BOOL changed = 9;
    u32 hash = 0;
    ~Query() { HandleCloseSafe(geoset); }
    void Circle(ClientTerrain *t, float x, float y, float r) {
        const float circle[3] = {x, y, r};
        TerrainQueryGeometry(t, circle, &geoset, &changed, &hash);
    }
    void Quad(ClientTerrain *t, const Coord2f corners[4]) {
        TerrainQueryGeometryRect(t, corners, &geoset, &changed, &hash);
    }
};

TEST(TerrainGeometry, OneTileThenTheSameAgainThenNothing) {
    TerrainQueryFixture q([](double x, double y) { return 0.01 * x + 0.02 * y; });
    Query query;
    // Inside tile (3, 4) of a chunk without a record.
    query.Circle(q.t, 96 * 3.5f, 6144 - 96 * 4.5f, 10);
    EXPECT_TRUE(query.changed);
    std::vector<Coord3f> v = Vertices(query.geoset);
    ASSERT_EQ(v.size(), 6u);
    const Coord3f tl = q.Sample(3, 4), tr = q.Sample(4, 4), bl = q.Sample(3, 5), br = q.Sample(4, 5);
    const Coord3f want[6] = {tl, tr, bl, br, tr, bl};
    for (int i = 0; i < 6; ++i)
        ExpectVertex(v[i], want[i]);

    // The same ground again: nothing new.
    const HGrGeoset first = query.geoset;
    const u32 hash = query.hash;
    query.Circle(q.t, 96 * 3.5f, 6144 - 96 * 4.5f, 10);
    EXPECT_FALSE(query.changed);
    EXPECT_EQ(query.geoset, first);
    EXPECT_EQ(query.hash, hash);

    // The ground changed under it: a new geoset.
    q.Fill([](double x, double) { return 0.5 * x; });
    query.Circle(q.t, 96 * 3.5f, 6144 - 96 * 4.5f, 10);
    EXPECT_TRUE(query.changed);
    EXPECT_NE(query.hash, hash);
    EXPECT_EQ(Vertices(query.geoset)[0].z, 0.5f * 96 * 3);

    // Radius 0, a NaN, a circle off the terrain: the geoset goes, the hash becomes 1.
    const float empties[][3] = {{300, 300, 0}, {NAN, 300, 10}, {-5000, 300, 100}, {300, 300, INFINITY}};
    for (const auto &c : empties) {
        query.Circle(q.t, 96 * 3.5f, 6144 - 96 * 4.5f, 10);
        ASSERT_NE(query.geoset, nullptr);
        query.Circle(q.t, c[0], c[1], c[2]);
        EXPECT_FALSE(query.changed) << c[0];
        EXPECT_EQ(query.geoset, nullptr) << c[0];
        EXPECT_EQ(query.hash, 1u) << c[0];
    }
}

TEST(TerrainGeometry, OnlyChunksOfTheActiveRectangle) {
    TerrainQueryFixture q([](double, double) { return -10.0; });
    Query query;
    // A circle over the four chunks' meeting point: in each chunk the corner tile and its two
    // neighbours along the edges (the diagonal one lies 136 away).
    query.Circle(q.t, 3072, 3072, 100);
    EXPECT_EQ(Tiles(Vertices(query.geoset)).size(), 12u);
    q.t->update.m_activeRect = {1, 0, 2, 2};  // the right column of chunks
    query.Circle(q.t, 3072, 3072, 100);
    const auto tiles = Tiles(Vertices(query.geoset));
    EXPECT_EQ(tiles.size(), 6u);
    for (const auto &tile : tiles)
        EXPECT_GE(tile.first, 32u);
    q.t->update.m_activeRect = {};
    query.Circle(q.t, 3072, 3072, 100);
    EXPECT_EQ(query.geoset, nullptr);
}

// Whether the convex polygon (clockwise, y up) and the square share a point: clip the square by
// each edge's closed half-plane (Sutherland-Hodgman) and see whether anything is left.
bool QuadMeetsSquare(const Coord2f quad[4], double left, double bottom, double right, double top) {
    std::vector<std::pair<double, double>> poly = {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
    for (int k = 0; k < 4 && !poly.empty(); ++k) {
        const double ax = quad[k].x, ay = quad[k].y, bx = quad[(k + 1) & 3].x, by = quad[(k + 1) & 3].y;
        // Inside a clockwise polygon is to the right of each edge.
        auto side = [&](const std::pair<double, double> &p) {
            return (p.first - ax) * (by - ay) - (p.second - ay) * (bx - ax);
        };
        std::vector<std::pair<double, double>> out;
        for (size_t i = 0; i < poly.size(); ++i) {
            const auto &p = poly[i], &n = poly[(i + 1) % poly.size()];
            const double sp = side(p), sn = side(n);
            if (sp >= 0)
                out.push_back(p);
            if ((sp >= 0) != (sn >= 0)) {
                const double t = sp / (sp - sn);
                out.push_back({p.first + t * (n.first - p.first), p.second + t * (n.second - p.second)});
            }
        }
        poly = out;
    }
    return !poly.empty();
}

TEST(TerrainGeometry, QuadrilateralsTakeTheTilesTheyCover) {
    TerrainQueryFixture q([](double, double) { return -10.0; });
    Query query;
    // Wholly inside tile (10, 7): its two triangles.
    const Coord2f inside[4] = {{970, 5400}, {1000, 5390}, {990, 5380}, {965, 5385}};
    query.Quad(q.t, inside);
    std::vector<Coord3f> v = Vertices(query.geoset);
    ASSERT_EQ(v.size(), 6u);
    ExpectVertex(v[0], q.Sample(10, 7));

    // Rotated decals: the tiles they touch, tiles wholly inside taken by the corner test.
    const Coord2f decals[][4] = {
        {{1000, 4000}, {1800, 3400}, {1200, 2600}, {400, 3200}},
        {{2900, 3300}, {3300, 3100}, {3200, 2800}, {2800, 3000}},  // across the chunk corner
        {{100.5f, 6100}, {700, 6100}, {700, 5500}, {100.5f, 5500}},
    };
    for (const auto &quad : decals) {
        query.Quad(q.t, quad);
        const auto got = Tiles(Vertices(query.geoset));
        std::set<std::pair<u32, u32>> want;
        for (u32 y = 0; y < 64; ++y)
            for (u32 x = 0; x < 64; ++x)
                if (QuadMeetsSquare(quad, 96.0 * x, 6144 - 96.0 * (y + 1), 96.0 * (x + 1), 6144 - 96.0 * y))
                    want.insert({x, y});
        EXPECT_EQ(got, want) << quad[0].x;
        EXPECT_GT(want.size(), 4u);
    }
}

TEST(TerrainGeometry, DrawnChunksGiveTheirMeshAndTheListStopsAtItsLimit) {
    TerrainQueryFixture q([](double x, double y) { return std::sin(x / 300) * 50 + y * 0.01; });
    TerrainQueryFixture::Triangulate(q.DrawnChunk({0, 0}));
    Query query;
    // Any circle inside the root-only chunk: its two triangles over the whole chunk.
    query.Circle(q.t, 1500, 4500, 50);
    std::vector<Coord3f> v = Vertices(query.geoset);
    ASSERT_EQ(v.size(), 6u);
    for (const Coord3f &p : v) {
        EXPECT_EQ(std::fmod(p.x, 3072.0f), 0.0f);
        EXPECT_EQ(std::fmod(p.y, 3072.0f), 0.0f);
    }

    // 4 x 4 chunks of full-resolution tiles, all under the circle: 98,304 vertices, cut to the
    // last whole triangle below 16,384, logged.
    TerrainQueryFixture big([](double, double) { return 0.0; }, 0, 4);
    CTestLog log;
    query.Circle(big.t, 6144, 6144, 10000);
    EXPECT_TRUE(query.changed);
    EXPECT_EQ(Vertices(query.geoset).size(), 16383u);
    bool logged = false;
    for (const std::string &line : log.Take())
        logged = logged || line.find("more than 16383 vertices") != std::string::npos;
    EXPECT_TRUE(logged);
}

}  // namespace
