// Sliding walks, the walk's refusals of data it cannot follow, the tile raster's clipping, prop
// lookups past the maps and the outline debug display.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrModelInt.h"
#include "Engine/Map/Path/Path.h"
#include "Engine/Map/Services/MapProcs.h"
#include "Tests/Engine/Gr/GrGeosetFixture.h"
#include "Tests/TestSupport.h"

namespace PathSlideTestNs {

namespace {

const u32 GUID[4] = {1, 2, 3, 4};

struct Loaded {
    explicit Loaded(const char *name) {
        std::string bytes = TestReadFile(TestDataPath((std::string("Path/") + name).c_str()));
        path = PathBloat(GUID, (u32)bytes.size(), bytes.data(), nullptr);
        EXPECT_TRUE(path) << name;
    }
    ~Loaded() {
        if (path)
            PathDestroy(path);
    }
    PathState *path;
};

struct Pt {
    float x, y;
    u32 plane;
};

BOOL Walk(PathState *path, Pt from, float dx, float dy, float dist, unsigned mode,
          std::vector<AgentPoint> *out) {
    out->assign(16, AgentPoint{});
    unsigned count = 99;
    const float dir[2] = {dx, dy};
    BOOL ok = PathWalkDirection(path, AgentPoint{from.x, from.y, from.plane, nullptr}, dir, dist,
                                mode, 16, &count, out->data());
    out->resize(count);
    return ok;
}

BOOL FarRect(float r[4]) {
    r[0] = r[1] = 5000;
    r[2] = r[3] = 6000;
    return TRUE;
}

TEST(PathDirSlide, Cases) {
    struct Case {
        const char *what;
        const char *fixture;
        Pt from;
        float dx, dy, dist;
        BOOL farRect;
        std::vector<Pt> expect;
    } cases[] = {
        {"an axis direction is tilted; the wall turns back at the inner corner: stop there",
         "LRoom.bin", {20, 20, 0}, 1, 0, 200, FALSE, {{100, 20.08f, 0}, {100, 40, 0}}},
        {"up the west wall of the arm to the top corner, where the wall turns back",
         "LRoom.bin", {20, 20, 0}, 0.6f, 0.8f, 300, FALSE, {{40, 46.6667f, 0}, {40, 100, 0}}},
        {"slide to the portal's corner (one spot, the deck's plane), over the deck, off it and "
         "up the far wall until the distance is used",
         "Bridge.bin", {30, 20, 0}, 0.958f, 0.287f, 100, FALSE,
         {{40, 22.9958f, 0}, {40, 45, 1}, {60, 50.9916f, 0}, {100, 62.9749f, 0}, {100, 67.9019f, 0}}},
        {"the mirror image from the north", "Bridge.bin", {30, 80, 0}, 0.958f, -0.287f, 100, FALSE,
         {{40, 77.0042f, 0}, {40, 55, 1}, {60, 49.0084f, 0}, {100, 37.0251f, 0}, {100, 32.0981f, 0}}},
        {"an end inside, outside the rectangle widened by 1,024: not written", "LRoom.bin",
         {20, 20, 0}, 0.6f, 0.8f, 10, TRUE, {}},
        {"a start 500 units away: no points, success", "LRoom.bin", {500, 500, 0}, 1, 0, 10, FALSE,
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Loaded l(c.fixture);
        MsMapProcs procs{};
        procs.getRect = FarRect;
        MsSetMapProcs(c.farRect ? &procs : nullptr);
        std::vector<AgentPoint> got;
        EXPECT_TRUE(Walk(l.path, c.from, c.dx, c.dy, c.dist, 0, &got));
        MsSetMapProcs(nullptr);
        ASSERT_EQ(got.size(), c.expect.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(got[i].x, c.expect[i].x, 0.01) << i;
            EXPECT_NEAR(got[i].y, c.expect[i].y, 0.01) << i;
            EXPECT_EQ(got[i].plane, c.expect[i].plane) << i;
            EXPECT_TRUE(got[i].trapezoid) << i;
        }
    }
}

// Loaded data the walk cannot follow fail the walk with its line, never the process.
TEST(PathDirSlide, PortalsPastTheMapOrMissingTrapezoidsFailTheWalk) {
    Loaded l("Bridge.bin");
    PathMap &map0 = l.path->staticData->map[0];
    std::vector<u16 *> sides;
    for (u32 i = 0; i < map0.trapezoidCount; ++i) {
        if (map0.trapezoids[i].portalRight != PATH_NO_PORTAL)
            sides.push_back(&map0.trapezoids[i].portalRight);
    }
    ASSERT_FALSE(sides.empty());
    std::vector<u16> saved;
    for (u16 *s : sides) {
        saved.push_back(*s);
        *s = 200;
    }
    CTestLog log;
    std::vector<AgentPoint> got;
    EXPECT_FALSE(Walk(l.path, {20, 50, 0}, 1, 0, 30, 1, &got));  // crossing the side
    EXPECT_TRUE(got.empty());
    EXPECT_FALSE(Walk(l.path, {30, 20, 0}, 0.958f, 0.287f, 100, 0, &got));  // tracing round it
    EXPECT_TRUE(got.empty());
    std::vector<std::string> lines = log.Take();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("PathDir: map=0 (", 0), 0u) << lines[0];
    for (size_t i = 0; i < sides.size(); ++i)
        *sides[i] = saved[i];

    PathPortal *pair = map0.portals[0].pair;
    ASSERT_TRUE(pair && pair->trapezoidCount);
    PathTrapezoid *first = pair->trapezoids[0];
    pair->trapezoids[0] = nullptr;
    EXPECT_FALSE(Walk(l.path, {20, 50, 0}, 1, 0, 30, 1, &got));
    EXPECT_FALSE(Walk(l.path, {30, 20, 0}, 0.958f, 0.287f, 100, 0, &got));
    EXPECT_EQ(log.Take().size(), 2u);
    pair->trapezoids[0] = first;
    EXPECT_TRUE(Walk(l.path, {20, 50, 0}, 1, 0, 30, 1, &got));
    EXPECT_EQ(got.size(), 2u);
}

TEST(PathGetProp, PastTheMapsNamesNoPropWithTwoLines) {
    Loaded l("Bridge.bin");
    CTestLog log;
    u32 prop = 0, layer = 0;
    PathGetProp(l.path, 2, &prop, &layer);
    EXPECT_EQ(prop, 0xFFFFFFFFu);
    EXPECT_EQ(layer, 0xFFFFFFFFu);
    const std::vector<std::string> expect = {
        "PathGetProp: Map=2 (guid=00000001-00000002-00000003-00000004)",
        "PathGetProp: mission=0 map=2"};
    EXPECT_EQ(log.Take(), expect);
}

// The L room (x 0 to 100; y 0 to 40, and the arm x 0 to 40 up to 100) rasterised onto small
// arrays that it overlaps on every side: only bytes of the array change.
TEST(PathRasterTiles, TrapezoidsReachingPastTheArrayAreClipped) {
    Loaded l("LRoom.bin");
    struct Case {
        float corner[2];
        u32 dims[2];
        const char *rows;
    } cases[] = {
        {{-50, 50}, {2, 2}, "00" "11"},   // rows start above the array, the room reaches right
        {{50, 150}, {1, 1}, "1"},         // the arm ends left of the array
        {{20, 60}, {1, 1}, "0"},          // inside: the room reaches past every edge
        {{50, 30}, {1, 1}, "0"},          // columns start left of the array
        {{-150, 30}, {2, 1}, "10"},       // the room reaches right of the array
        {{-4, 104}, {2, 2}, "00" "00"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.corner[0] << "," << c.corner[1]);
        std::vector<u8> tiles(c.dims[0] * c.dims[1], 1);
        PathRasterTiles(l.path, c.corner, c.dims, tiles.data());
        std::string rows;
        for (u8 b : tiles)
            rows += b ? '1' : '0';
        EXPECT_EQ(rows, c.rows);
    }
}

TEST(PathFloodTiles, SizesFromTheMapRectangle) {
    Loaded l("LRoom.bin");
    MsMapProcs procs{};
    procs.getRect = [](float r[4]) {
        r[0] = -100;
        r[1] = -100;
        r[2] = 140;  // 2.5 tiles: rounds to even
        r[3] = 92;   // 2 tiles
        return (BOOL)TRUE;
    };
    MsSetMapProcs(&procs);
    Coord2u dims = {9, 9};
    TArray<u8> tiles;
    PathFloodTiles(l.path, &dims, &tiles);
    EXPECT_EQ(dims.x, 2u);
    EXPECT_EQ(dims.y, 2u);
    ASSERT_EQ(tiles.Count(), 4u);
    // Rows from the top (y 92): the room (from x 0, y 0) reaches into the second tile of row 0;
    // row 1 lies below it.
    EXPECT_EQ(std::string(tiles.begin(), tiles.end()), std::string("\1\0\1\1", 4));
    MsSetMapProcs(nullptr);  // the unbounded rectangle: no tiles
    PathFloodTiles(l.path, &dims, &tiles);
    EXPECT_EQ(dims.x, 0u);
    EXPECT_EQ(tiles.Count(), 0u);
}

class PathDebugTest : public GrGeometryTest {};

float Altitude(float x, float y, float radius) {
    EXPECT_EQ(radius, 10);
    return x + 2 * y;
}

TEST_F(PathDebugTest, OutlineQuadsAndObstacleRingsOnTheRecordingDevice) {
    Loaded l("Bridge.bin");
    MsMapProcs procs{};
    procs.getAltitude = Altitude;
    MsSetMapProcs(&procs);
    const u32 colour = 0xFF00FF00;
    PathToggleDebugDisplay(l.path, &colour);
    MsSetMapProcs(nullptr);
    TArray<HGrModel> models;
    PathAddDebugModels(l.path, &models);
    ASSERT_EQ(models.Count(), 1u);
    CIGrModel *model = GrModelFromHandle(models[0]);
    // One geoset of quads (far below 60,000 indices) and one ring for the fixture's one circle.
    ASSERT_EQ(model->m_submodel.Count(), 2u);
    CIGrGeoset *quads = model->m_submodel[0].geoset;
    u32 indexCount = 0, vertexCount = 0, fvf = 0;
    const u16 *indices = nullptr;
    const void *vertexData = nullptr;
    GrGeosetGetIndexInfo(GrGeosetGetId(quads), &indexCount, &indices, &vertexCount);
    GrGeosetGetVertexInfo(GrGeosetGetId(quads), &vertexCount, &vertexData, &fvf);
    EXPECT_EQ(fvf, (u32)GR_FVF_POSITION);
    ASSERT_EQ(indexCount % 6, 0u);
    ASSERT_EQ(vertexCount, indexCount / 6 * 4);
    const float *v = (const float *)vertexData;
    double length = 0;
    for (u32 q = 0; q < vertexCount / 4; ++q) {
        const float *a = v + q * 12;
        EXPECT_EQ(a[2], Altitude(a[0], a[1], 10) + 100);
        EXPECT_EQ(a[5], Altitude(a[0], a[1], 10) - 100);
        EXPECT_EQ(a[8], Altitude(a[6], a[7], 10) - 100);
        EXPECT_EQ(a[11], Altitude(a[6], a[7], 10) + 100);
        const u16 *i = indices + q * 6;
        const u16 b = (u16)(q * 4);
        EXPECT_EQ(std::vector<u16>(i, i + 6), (std::vector<u16>{b, (u16)(b + 1), (u16)(b + 2), b,
                                                                 (u16)(b + 2), (u16)(b + 3)}));
        length += std::hypot(a[6] - a[0], a[7] - a[1]);
    }
    // The three walkable pieces' perimeters less the two 10-unit portals, each wall once.
    EXPECT_NEAR(length, 760.0015, 0.01);
    EXPECT_GT(GrGeosetGetIndexCount(model->m_submodel[1].geoset), 0u);

    // Toggling again removes the model; an element without path maps shows nothing.
    PathToggleDebugDisplay(l.path, &colour);
    models.SetCount(0);
    PathAddDebugModels(l.path, &models);
    EXPECT_EQ(models.Count(), 0u);
    PathState *empty = PathCreate(GUID, 0, nullptr);
    PathToggleDebugDisplay(empty, &colour);
    PathAddDebugModels(empty, &models);
    EXPECT_EQ(models.Count(), 0u);
    PathDestroy(empty);
    // Shown when destroyed: the element releases it.
    PathToggleDebugDisplay(l.path, &colour);
}

}  // namespace

}  // namespace PathSlideTestNs
