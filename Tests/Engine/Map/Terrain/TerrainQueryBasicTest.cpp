/*
 * Checks the terrain queries that turn world positions into sample indices: element sizes, nearest
 * sample, vertex rectangle and shadow lookup. Each test builds its own flat terrain of 2 x 2
 * chunks, 64 tiles of 96 units a side, with rows counted downwards from the top edge y1. Unusable
 * numbers such as NaN or infinity must answer FALSE, while broken preconditions must assert.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Tests/Engine/Map/Terrain/TerrainQueryFixture.h"

namespace {

TEST(TerrainQueryBasic, ElementSizesAndTheSampleRect) {
    TerrainQueryFixture q([](double, double) { return 0.0; });
    float size[2];
    // Element 0 is a chunk and element 1 a tile; 3072 / 96 gives 32 tiles along a chunk.
    TerrainGetElementSize(q.t, size, 0);
    EXPECT_EQ(size[0], 3072.0f);
    EXPECT_EQ(size[1], 3072.0f);
    TerrainGetElementSize(q.t, size, 1);
    EXPECT_EQ(size[0], 96.0f);
    EXPECT_EQ(size[1], 96.0f);
    EXPECT_DEATH(TerrainGetElementSize(q.t, size, 2), "No valid case for switch variable 'element'");
    Rect2u rect;
    TerrainGetSampleRect(q.t, &rect);
    EXPECT_EQ(rect.x0, 0u);
    EXPECT_EQ(rect.y0, 0u);
    // Upper bounds are exclusive: 64 tiles have 65 samples along a side, 0 to 64.
    EXPECT_EQ(rect.x1, 65u);
    EXPECT_EQ(rect.y1, 65u);
}

TEST(TerrainQueryBasic, NearestSampleWithinHalfATile) {
    // An origin away from zero, so a query that forgets to subtract the terrain's corner fails.
    TerrainQueryFixture q([](double, double) { return 0.0; }, 0, 2, 1000, -2000);
    const float x0 = 1000, y1 = -2000, side = 6144;
    // Column is (x - x0) / 96 and row (y1 - y) / 96, both rounded: 143 / 96 = 1.49 gives 1, 145 /
    // 96 = 1.51 gives 2. Points up to half a tile, 48 units, outside still count, but exactly 48
    // past the right edge does not.
    struct Case {
        float x, y;
        BOOL ok;
        u32 sx, sy;
    } cases[] = {
        {x0 - 40, y1 - 500, TRUE, 0, 5},    // 40 left of the edge: still column 0
        {x0 - 50, y1 - 500, FALSE, 0, 0},   // 50 left: beyond half a tile
        {x0 + 143, y1 - 145, TRUE, 1, 2},   // 1.49, 1.51 tiles
        {x0 + side + 47, y1 - side - 47, TRUE, 64, 64},
        {x0 + side + 48, y1, FALSE, 0, 0},
        {x0, y1 + 48.5f, FALSE, 0, 0},
        {NAN, y1, FALSE, 0, 0},
        {x0, INFINITY, FALSE, 0, 0},
        {1e30f, y1, FALSE, 0, 0},
    };
    for (const Case &c : cases) {
        Coord2u sample = {99, 99};
        const Coord2f point = {c.x, c.y};
        EXPECT_EQ(TerrainQuerySample(q.t, &point, &sample), c.ok) << c.x << ", " << c.y;
        // The sample is compared for successful queries alone; its content after FALSE is left
        // open.
        if (c.ok) {
            EXPECT_EQ(sample.x, c.sx) << c.x;
            EXPECT_EQ(sample.y, c.sy) << c.y;
        }
    }
}

TEST(TerrainQueryBasic, VertexRectSnapsAlignsAndClips) {
    TerrainQueryFixture q([](double, double) { return 0.0; });
    // Sample (5, 5) lies at (480, 6144 - 480).
    const float sx = 480, sy = 6144 - 480;
    // Size is 2 * round(half extent / 96) + 1, so it is odd and centred on a sample: 150 / 96
    // rounds to 2 and gives 5, 100 / 96 rounds to 1 and gives 3. Around sample (5, 5) that spans
    // {3, 4, 8, 7}, upper bounds exclusive. Alignment then moves minima down and maxima up, so
    // 5..6 at alignment 4 becomes 4..8.
    struct Case {
        Rect2f world;
        u32 alignment;
        BOOL ok;
        Rect2u rect;
        Coord2u centre, size;
    } cases[] = {
        {{sx - 5, sy - 5, sx + 5, sy + 5}, 1, TRUE, {5, 5, 6, 6}, {5, 5}, {1, 1}},
        {{sx - 5, sy - 5, sx + 5, sy + 5}, 4, TRUE, {4, 4, 8, 8}, {5, 5}, {1, 1}},
        // 300 x 200 centred 20 units off the sample: the centre snaps to it.
        {{sx + 20 - 150, sy - 100, sx + 20 + 150, sy + 100}, 1, TRUE, {3, 4, 8, 7}, {5, 5}, {5, 3}},
        // Clipped at the terrain's corner; alignment 64 keeps the maxima at dims.
        {{-500, 6144 - 500, 500, 6144 + 500}, 64, TRUE, {0, 0, 64, 64}, {0, 0}, {11, 11}},
        // Beside the terrain.
        {{-2000, 0, -1000, 100}, 1, FALSE, {0, 0, 0, 0}, {0, 0}, {11, 3}},
    };
    for (const Case &c : cases) {
        Rect2u rect = {9, 9, 9, 9};
        Coord2u centre = {9, 9}, size = {9, 9};
        EXPECT_EQ(TerrainQueryVertexRect(q.t, &c.world, c.alignment, &rect, &centre, &size), c.ok)
            << c.world.x0;
        EXPECT_EQ(rect.x0, c.rect.x0) << c.world.x0;
        EXPECT_EQ(rect.y0, c.rect.y0) << c.world.x0;
        EXPECT_EQ(rect.x1, c.rect.x1) << c.world.x0;
        EXPECT_EQ(rect.y1, c.rect.y1) << c.world.x0;
        EXPECT_EQ(size.x, c.size.x) << c.world.x0;
        EXPECT_EQ(size.y, c.size.y) << c.world.x0;
        // Rectangle and size are checked even after FALSE, the centre just on success.
        if (c.ok) {
            EXPECT_EQ(centre.x, c.centre.x) << c.world.x0;
            EXPECT_EQ(centre.y, c.centre.y) << c.world.x0;
        }
    }
    // Rectangles nothing can be placed from answer FALSE and an empty rectangle.
    for (const Rect2f &bad : {Rect2f{NAN, 0, 10, 10}, Rect2f{0, 0, INFINITY, 10},
                              Rect2f{-1e30f, -1e30f, 1e30f, 1e30f}}) {
        Rect2u rect = {9, 9, 9, 9};
        // The centre and size outputs are optional and may be null.
        EXPECT_FALSE(TerrainQueryVertexRect(q.t, &bad, 1, &rect, nullptr, nullptr));
        EXPECT_EQ(rect.x1, 0u);
    }
    Rect2u rect;
    const Rect2f ok = {0, 0, 10, 10};
    // Alignment must be a power of two; 3 has two bits set.
    EXPECT_DEATH(TerrainQueryVertexRect(q.t, &ok, 3, &rect, nullptr, nullptr),
                 "MathBitCount\\(alignment\\) == 1");
    const Rect2f flipped = {10, 0, 0, 10};
    EXPECT_DEATH(TerrainQueryVertexRect(q.t, &flipped, 1, &rect, nullptr, nullptr),
                 "worldRect.x1 >= worldRect.x0");
}

TEST(TerrainQueryBasic, ShadowNeedsAPointOnTheTerrainWithALightMap) {
    TerrainQueryFixture q([](double, double) { return 0.0; });
    // Off the terrain (the right and top edges are outside), or no chunk light map yet.
    for (const Coord2f &p : {Coord2f{-1, 10}, Coord2f{6144, 10}, Coord2f{10, 6144}, Coord2f{NAN, 1},
                             Coord2f{100, 100}}) {
        // The first four points fail on position; (100, 100) is on the terrain but has no light
        // map to read.
        EXPECT_FALSE(TerrainIsInShadow(q.t, &p)) << p.x << ", " << p.y;
    }
}

}  // namespace
