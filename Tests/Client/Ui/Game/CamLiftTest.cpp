// The eye lifted out of the terrain by a swept sphere: closed forms on flat and tilted ground
// (faces), a sloping sharp ridge (edges) and a spike (corners); what stays where it is.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Client/Ui/Game/CamRig.h"
#include "Client/Ui/Game/CamWorld.h"
#include "Tests/Support/CamWorldDouble.h"

namespace cam_lift_test {

constexpr float kRadius = 50;

Coord3f Lifted(Coord3f eye, float radius = kRadius) {
    CamLiftOutOfTerrain(&eye, radius);
    return eye;
}

// A terrain of given samples in place of the double's analytic one: 8 x 8 cells,
// rect {-384, -384, 384, 384}, sample (i, j) at x = -384 + 96 i, y = 384 - 96 j.
class GridWorld {
public:
    static constexpr u32 kCells = 8;
    static constexpr float kHalf = 384;

    GridWorld() {
        m_double.Install();
        m_world = *CamWorldGet();
        m_world.mapGetRect = [](float out[4]) {
            out[0] = out[1] = -kHalf;
            out[2] = out[3] = kHalf;
            return out;
        };
        m_world.mapGetTerrainInfo = [](Rect2u *samples) { *samples = {0, 0, kCells + 1, kCells + 1}; };
        m_world.mapTerrainTileIterate = [](BlockGridIter *iter, const Rect2u *samples) {
            BlockGridIterInit(iter, s_grid, samples);
        };
        const Coord2u dims = {kCells, kCells};
        BlockGridInit(&m_grid, &dims, 4);
        s_grid = &m_grid;
        CamSetWorldForTest(&m_world);
    }
    ~GridWorld() {
        CamSetWorldForTest(nullptr);
        s_grid = nullptr;
        BlockGridFree(&m_grid);
    }
    void Set(u32 i, u32 j, float z) { *static_cast<float *>(BlockGridCell(&m_grid, i, j)) = z; }
    static float X(u32 i) { return -kHalf + 96 * float(i); }
    static float Y(u32 j) { return kHalf - 96 * float(j); }

private:
    static inline BlockGrid *s_grid = nullptr;
    CamWorldDouble m_double;
    CamWorld m_world = {};
    BlockGrid m_grid = {};
};

TEST(CamLiftTest, FlatGroundLeavesTheEyeOneRadiusAbove) {
    CamWorldDouble world;
    world.base = -200;
    world.BuildGrid();
    world.Install();
    // Below the ground, within the clearance, exactly on it, and down to the sweep's reach.
    for (float z : {-200.0f, -180.0f, 300.0f, -249.0f, 9000.0f, -200.0f + 9950.0f})
        EXPECT_FLOAT_EQ(Lifted({130.5f, -77.25f, z}).z, -250) << z;
    // A different radius, and a point sweep (a ray).
    EXPECT_FLOAT_EQ(Lifted({0, 0, 0}, 120).z, -320);
    EXPECT_FLOAT_EQ(Lifted({0, 0, 0}, 0).z, -200);
    // On a sample, a cell edge and a tile diagonal (the sample grid starts at -6144).
    for (float x : {-6144.0f + 96 * 40, -6144.0f + 96 * 40 + 48})
        EXPECT_FLOAT_EQ(Lifted({x, 6144.0f - 96 * 40 - 48, 0}).z, -250) << x;
    EXPECT_GT(world.queries["tileIterate"], 0u);
}

TEST(CamLiftTest, EyesTheSweepLeavesAlone) {
    CamWorldDouble world;
    world.base = -200;
    world.BuildGrid();
    world.Install();
    // Already a radius or more above the ground: not moved, never pushed down.
    for (float z : {-250.0f, -251.0f, -5000.0f})
        EXPECT_EQ(Lifted({10, 10, z}).z, z);
    // More than the sweep's 10000 units (and a radius) below the ground: out of reach.
    EXPECT_EQ(Lifted({10, 10, 10000}).z, 10000);
    // Outside the map's rectangle (+-6144): unchanged and the terrain never read.
    world.queries.clear();
    for (Coord3f eye : {Coord3f{6144.5f, 0, 0}, Coord3f{0, -6145, 0}, Coord3f{-1e30f, 0, 0}})
        EXPECT_EQ(Lifted(eye).z, 0) << eye.x << "," << eye.y;
    EXPECT_EQ(world.queries["tileIterate"], 0u);
    // Not a position, or not a radius.
    EXPECT_TRUE(std::isnan(Lifted({0, 0, NAN}).z));
    EXPECT_EQ(Lifted({NAN, 0, 0}).z, 0);
    EXPECT_EQ(Lifted({0, INFINITY, 0}).z, 0);
    EXPECT_EQ(Lifted({0, 0, 0}, NAN).z, 0);
    EXPECT_EQ(Lifted({0, 0, 0}, -1).z, 0);
    EXPECT_EQ(world.queries["tileIterate"], 0u);
    // Without a map.
    world.mapLoaded = false;
    EXPECT_EQ(Lifted({0, 0, 0}).z, 0);
}

TEST(CamLiftTest, EyesAtTheMapsEdgesAndCorners) {
    CamWorldDouble world;
    world.base = -200;
    world.BuildGrid();
    world.Install();
    for (Coord3f eye : {Coord3f{6144, 6144, 0}, Coord3f{-6144, -6144, 0}, Coord3f{6144, 0, 0},
                        Coord3f{-6100, 6120, 0}})
        EXPECT_FLOAT_EQ(Lifted(eye).z, -250) << eye.x << "," << eye.y;
}

TEST(CamLiftTest, TiltedGroundTouchesTheSphereAlongTheNormal) {
    // z = -300 + s x: the sphere rests on the plane, its centre radius / cos(slope angle) above
    // the ground under the eye. Eyes straddle a 32-sample block edge (sample 32, x = -3072).
    for (float slope : {0.25f, -1.0f, 3.0f}) {
        CamWorldDouble world;
        world.base = -300;
        world.tiltX = slope;
        world.BuildGrid();
        world.Install();
        for (float x : {-3072.0f - 20, -3072.0f + 7.5f, 100.0f}) {
            const float ground = -300 + slope * x;
            const float want = ground - kRadius * std::sqrt(1 + slope * slope);
            EXPECT_NEAR(Lifted({x, 33.0f, ground + 10}).z, want, 2e-3f * (1 + std::fabs(want) / 1000))
                << slope << " " << x;
        }
    }
}

TEST(CamLiftTest, SlopingSharpRidgeIsMetByItsEdge) {
    // A knife-edge ridge along x = 0 rising 96 units a cell towards +y (z = -3000 - y), flat
    // ground at 0 elsewhere: its faces fall 30 units a unit. The sphere meets the ridge's edge
    // line: a centre r from a line of slope 1 at horizontal offset d lies
    // sqrt(r^2 - d^2) * sqrt(2) above it. (The contact with each face's plane falls far outside
    // its triangle, and that point's nearest edge point is no contact at all: taking it would
    // leave the eye up to 70 units low, inside the ridge's clearance.)
    GridWorld grid;
    for (u32 j = 0; j <= GridWorld::kCells; ++j)
        grid.Set(4, j, -3000 - GridWorld::Y(j));
    for (float d : {-40.0f, -20.0f, 0.0f, 12.5f, 45.0f})
        for (float y : {0.0f, 30.0f, -150.0f}) {
            const float want = -3000 - y - std::sqrt(kRadius * kRadius - d * d) * std::sqrt(2.0f);
            EXPECT_NEAR(Lifted({d, y, 0}).z, want, 0.01f) << d << " " << y;
        }
}

TEST(CamLiftTest, LevelRidgeAlongTheTileDiagonals) {
    // Samples with i + j = 8 at -2000 make a knife edge of tile diagonals (TR to BL) along
    // x = y; a centre r from it at horizontal offset d lies sqrt(r^2 - d^2) above it.
    GridWorld grid;
    for (u32 i = 0; i <= GridWorld::kCells; ++i)
        grid.Set(i, GridWorld::kCells - i, -2000);
    for (float d : {0.0f, 20.0f, -35.0f})
        for (float along : {0.0f, 70.0f, -130.0f}) {
            const float x = (along + d) / std::sqrt(2.0f), y = (along - d) / std::sqrt(2.0f);
            EXPECT_NEAR(Lifted({x, y, 0}).z, -2000 - std::sqrt(kRadius * kRadius - d * d), 0.01f)
                << d << " " << along;
        }
}

TEST(CamLiftTest, SpikeIsMetByItsTip) {
    GridWorld grid;
    grid.Set(4, 4, -5000);
    for (float d : {0.0f, 10.0f, 30.0f, 49.0f})
        for (float angle : {0.3f, 2.0f, 4.0f}) {
            const Coord3f eye = {d * std::cos(angle), d * std::sin(angle), 0};
            EXPECT_NEAR(Lifted(eye).z, -5000 - std::sqrt(kRadius * kRadius - d * d), 0.01f)
                << d << " " << angle;
        }
}

}  // namespace cam_lift_test
