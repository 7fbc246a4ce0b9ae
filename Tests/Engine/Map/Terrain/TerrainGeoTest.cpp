/*
 * Heights are written straight into a terrain's height grid, a chunk's vertices are generated from
 * them, and the positions, texture coordinates and normals are compared with values worked out by
 * hand. Low-detail vertices land in one scratch buffer that holds the chunk filled last, so a read
 * through Low must follow the fill of the chunk it means. High-detail vertices go to an array of
 * their own, four to a tile.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "Engine/Map/Terrain/Terrain.h"
#include "Engine/Map/Terrain/TerrainGeo.h"
#include "Engine/Map/Terrain/TerrainTable.h"

namespace TerrainGeoTestNs {

namespace {

// The rectangle is 6144 x 3072 units: 64 x 32 tiles of 96 units, so two chunks of 32 x 32 tiles
// side by side. Its corner is off the origin so that a missing offset shows up in the positions.
struct TerrainPtr {
    TerrainPtr() {
        const Rect2f rect = {-3000, 500, -3000 + 6144, 500 + 3072};
        t = TerrainCreate(&rect, 0);
    }
    ~TerrainPtr() { TerrainDestroy(t); }
    ClientTerrain *t;
};

// Gives a writable reference. Samples sit on tile corners, so x and y run up to and including
// dims.
float &H(ClientTerrain *t, u32 x, u32 y) {
    return *(float *)BlockGridCell(&t->mapMgr.m_heights, x, y);
}

// The scratch buffer is not indexed in row order; the table turns row j and column i, each 0 to
// 32, into the vertex's place.
const TerrainLowVertex &Low(ClientTerrain *t, u32 i, u32 j) {
    return ((const TerrainLowVertex *)t->update.m_vertexScratch.Ptr())[TrnTableGet()->vertex[j][i]];
}

TEST(TerrainGeo, LowDetailPositionsRampAndNormals) {
    TerrainPtr p;
    ClientTerrain *t = p.t;
    // Rising 96 units a column towards +x (heights fall), with a bump in row 5 of chunk 1.
    for (u32 y = 0; y <= t->dims.y; ++y)
        for (u32 x = 0; x <= t->dims.x; ++x)
            H(t, x, y) = -96.0f * (float)x;
    // Sample 40 is column 40 - 32 = 8 of chunk 1, far enough from chunk 0 to leave its normals
    // alone.
    H(t, 40, 5) += 48.0f;
    const Coord2u c0 = {0, 0}, c1 = {1, 0};
    TerrainGeoFillLow(t, &c0);
    const TerrainLowVertex &v = Low(t, 0, 0);
    EXPECT_EQ(v.x, -3000.0f);
    // Row 0 lies on the larger y edge, 500 + 3072, and y falls as rows go up.
    EXPECT_EQ(v.y, 3572.0f);
    // The texture coordinates are inset by 1/2048 at both ends: 0.00048828125 here and 1 - 1/2048
    // at vertex 32.
    EXPECT_EQ(v.u, 0.00048828125f);
    EXPECT_EQ(v.v, 0.00048828125f);
    EXPECT_NEAR(Low(t, 32, 32).u, 0.9995117f, 1e-7);
    EXPECT_EQ(Low(t, 32, 32).x, -3000.0f + 3072.0f);
    EXPECT_EQ(Low(t, 32, 32).y, 3572.0f - 3072.0f);
    // Right minus left over one tile width: (h(11) - h(9)) / 96 = (-1056 + 864) / 96 = -2. The
    // normals are not unit length; nz stays at -2 and up is negative z.
    EXPECT_EQ(Low(t, 10, 10).nx, -2.0f);
    EXPECT_EQ(Low(t, 10, 10).ny, 0.0f);
    EXPECT_EQ(Low(t, 10, 10).nz, -2.0f);
    // The left edge of the terrain has no left neighbour: a one-sided difference.
    EXPECT_EQ(Low(t, 0, 7).nx, -1.0f);

    TerrainGeoFillLow(t, &c1);
    EXPECT_EQ(Low(t, 8, 5).z, -96.0f * 40 + 48.0f);
    EXPECT_EQ(Low(t, 7, 5).nx, -1.5f);   // (h(40) - h(38)) / 96
    EXPECT_EQ(Low(t, 8, 4).ny, -0.5f);   // (h(y 3) - h(y 5)) / 96
    EXPECT_EQ(Low(t, 8, 6).ny, 0.5f);
    EXPECT_EQ(Low(t, 32, 5).nx, -1.0f);  // the edge column of the terrain

    // The same chunk twice in a row is filled once; a forgotten one is filled again.
    H(t, 40, 5) = 0;
    TerrainGeoFillLow(t, &c1);
    // Still the old -3792 although the sample is now 0: whoever changes heights must forget the
    // chunk before filling it again.
    EXPECT_EQ(Low(t, 8, 5).z, -96.0f * 40 + 48.0f);
    TerrainGeoForget(t, &c1);
    TerrainGeoFillLow(t, &c1);
    EXPECT_EQ(Low(t, 8, 5).z, 0.0f);
}

TEST(TerrainGeo, FlatGroundPointsStraightUp) {
    TerrainPtr p;
    for (u32 y = 0; y <= p.t->dims.y; ++y)
        for (u32 x = 0; x <= p.t->dims.x; ++x)
            H(p.t, x, y) = 250.0f;
    const Coord2u c = {1, 0};
    TerrainGeoFillLow(p.t, &c);
    for (u32 j = 0; j <= 32; ++j)
        for (u32 i = 0; i <= 32; ++i) {
            const TerrainLowVertex &v = Low(p.t, i, j);
            ASSERT_EQ(v.nx, 0.0f);
            ASSERT_EQ(v.ny, 0.0f);
            ASSERT_EQ(v.nz, -2.0f);
        }
}

TEST(TerrainGeo, HighDetailHasFourVerticesATile) {
    TerrainPtr p;
    ClientTerrain *t = p.t;
    for (u32 y = 0; y <= t->dims.y; ++y)
        for (u32 x = 0; x <= t->dims.x; ++x)
            H(t, x, y) = (float)(x * 1000 + y);
    const Coord2u c = {1, 0};
    TerrainGeoFillHigh(t, &c);
    // 4 * 32 * 32 = 4096 vertices, at 56 array elements each.
    ASSERT_EQ(t->update.m_hiVertices.Count(), 229376u);
    const TerrainHighVertex *v = (const TerrainHighVertex *)t->update.m_hiVertices.Ptr();
    // Tile 31 is the chunk's last column, so its right-hand corners read sample column 64, the
    // last of the terrain. The heights encode column * 1000 + row, so 63003 is column 63, row 3.
    const TerrainHighVertex *tile = v + 4 * (3 * 32 + 31);  // ty 3, tx 31
    const float x0 = -3000.0f + 96.0f * 63, y0 = 3572.0f - 96.0f * 3;
    // Corner order is top left, top right, bottom left, bottom right. Unlike the low-detail
    // vertices, u reaches exactly 1, with no inset.
    const struct {
        float x, y, z, u, v;
    } want[4] = {{x0, y0, 63003, 31 / 32.0f, 3 / 32.0f},
                 {x0 + 96, y0, 64003, 1.0f, 3 / 32.0f},
                 {x0, y0 - 96, 63004, 31 / 32.0f, 4 / 32.0f},
                 {x0 + 96, y0 - 96, 64004, 1.0f, 4 / 32.0f}};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(tile[k].x, want[k].x) << k;
        EXPECT_EQ(tile[k].y, want[k].y) << k;
        EXPECT_EQ(tile[k].z, want[k].z) << k;
        EXPECT_EQ(tile[k].u, want[k].u) << k;
        EXPECT_EQ(tile[k].v, want[k].v) << k;
    }
}

}  // namespace

}  // namespace TerrainGeoTestNs
