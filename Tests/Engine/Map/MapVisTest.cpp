// Map visibility on maps whose heights the tests write: the rays against a brute-force line of
// sight, the level pyramid against a brute-force 2 x 2 OR, when results are kept or recast, and
// the walls of a window that reaches past the map.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "Engine/Gr/DdiRecord/DdiRecord.h"
#include "Engine/Gr/GrDdiCmd.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapInt.h"
#include "Engine/Map/Terrain/TerrainRecord.h"
#include "Tests/Engine/Gr/GrTransformFixture.h"
#include "Tests/Engine/Map/MapTestSupport.h"

namespace {

class MapVisTest : public ::testing::Test {
protected:
    void TearDown() override { MapDestroy(); }

    // A map of chunks x chunks (centred on 0) whose heights come from f(sample x, sample y).
    void MakeMap(unsigned chunks, const std::function<float(int, int)> &f) {
        MapDestroy();
        MapVisReset();
        MsProgress progress;
        MsProgressInit(&progress, nullptr, nullptr);
        const float size[2] = {chunks * 3072.0f, chunks * 3072.0f};
        MapContext *map = MapCreateEmpty(MAP_TYPE_CLIENT, size, &progress);
        progress.m_tasks.Free();
        ASSERT_NE(map, nullptr);
        PropSetSlot(PROP_SLOT_MAP, map);
        ClientTerrain *terrain = map->terrain;
        for (u32 y = 0; y <= terrain->dims.y; ++y)
            for (u32 x = 0; x <= terrain->dims.x; ++x) {
                float h = f((int)x, (int)y);
                memcpy(BlockGridCell(&terrain->mapMgr.m_heights, x, y), &h, 4);
            }
        m_heights = f;
    }
    float Height(int sx, int sy) const { return m_heights(sx, sy); }
    const float *Rect() const { return MapGetCurrent()->params.rect; }

    // Updates at a world point; answers *recomputed.
    int Update(float x, float y, float z, float waterZ = 0) {
        int recomputed = -1, reflection = -1;
        MapVisUpdate(x, y, z, waterZ, &recomputed, &reflection);
        m_reflection = reflection;
        return recomputed;
    }
    BOOL Level0(unsigned type, unsigned x, unsigned y) const {
        const u32 *rows = MapVisGetLevel((int)type, 0, nullptr);
        return (rows[y * MAP_CX_DWORDS + x / 32] >> (x % 32)) & 1;
    }

    std::function<float(int, int)> m_heights;
    int m_reflection = 0;
};

// Rolling hills, all above z = 0.
float Hills(int x, int y) {
    return -300.0f - 250.0f * std::sin(x * 0.11f) * std::cos(y * 0.07f) - 400.0f * std::sin(x * 0.023f + y * 0.031f);
}

}  // namespace

TEST_F(MapVisTest, RaysSeeWhatABruteForceLineOfSightSees) {
    MakeMap(16, Hills);
    const float *rect = Rect();
    const float camX = 1000, camY = -700;
    // The camera stands 300 units above the ground of its sample.
    int csx = (int)std::floor((camX - rect[0]) / 96), csy = (int)std::floor((rect[3] - camY) / 96);
    const float camZ = Height(csx, csy) - 300;
    Update(camX, camY, camZ);
    int origin[2];
    unsigned camera[2];
    MapVisGetWindowForTest(origin, camera);
    EXPECT_EQ(camera[0], (unsigned)(csx - origin[0]) / 2);

    // The ground along a segment, from the tile triangles' corners (nearest sample).
    const int samples = (int)std::lround((rect[2] - rect[0]) / 96);
    auto ground = [&](float x, float y) {
        float fx = (x - rect[0]) / 96, fy = (rect[3] - y) / 96;
        int x0 = (int)std::floor(fx), y0 = (int)std::floor(fy);
        float tx = fx - x0, ty = fy - y0;
        auto h = [&](int sx, int sy) {
            sx = std::clamp(sx, 0, samples), sy = std::clamp(sy, 0, samples);
            return std::min(Height(sx, sy), 0.0f);
        };
        return (h(x0, y0) * (1 - tx) + h(x0 + 1, y0) * tx) * (1 - ty) +
               (h(x0, y0 + 1) * (1 - tx) + h(x0 + 1, y0 + 1) * tx) * ty;
    };
    unsigned seen = 0, seenInSet = 0, seenNearSet = 0;
    for (int sy = 0; sy < samples; ++sy)
        for (int sx = 0; sx < samples; ++sx) {
            int cx = (sx - origin[0]) / 2, cy = (sy - origin[1]) / 2;
            if (cx < 1 || cy < 1 || cx > 398 || cy > 398)
                continue;
            float tx = rect[0] + 96 * sx, ty = rect[3] - 96 * sy, tz = Height(sx, sy) - 240;
            float dx = tx - camX, dy = ty - camY, dz = tz - camZ;
            int steps = (int)(std::sqrt(dx * dx + dy * dy) / 24) + 1;
            bool visible = true;
            for (int i = 1; i < steps && visible; ++i) {
                float t = (float)i / steps;
                visible = camZ + t * dz <= ground(camX + t * dx, camY + t * dy);
            }
            if (!visible)
                continue;
            ++seen;
            if (MapVisGetRayBitForTest(0, cx, cy)) {
                ++seenInSet;
                continue;
            }
            bool near = false;
            for (int j = -1; j <= 1; ++j)
                for (int i = -1; i <= 1; ++i)
                    near |= MapVisGetRayBitForTest(0, cx + i, cy + j) != 0;
            seenNearSet += near;
            EXPECT_TRUE(near) << "sample " << sx << ", " << sy;
        }
    ASSERT_GT(seen, 1000u);
    EXPECT_GE(seenInSet, seen * 0.99) << seen << " seen, " << seenNearSet << " only beside a set cell";
}

TEST_F(MapVisTest, LevelsAreTheTwoByTwoOrOfTheLevelBelow) {
    MakeMap(16, Hills);
    Update(-2500, 3100, -1500, -200);
    for (unsigned type = 0; type < MAP_VIS_TYPES; ++type)
        for (unsigned level = 1; level < MAP_VIS_LEVELS; ++level) {
            const u32 *below = MapVisGetLevel((int)type, (int)level - 1, nullptr);
            const u32 *end = nullptr;
            const u32 *rows = MapVisGetLevel((int)type, (int)level, &end);
            unsigned n = MAP_CX >> level, dw = (n + 31) / 32, dwBelow = (2 * n + 31) / 32;
            ASSERT_EQ((unsigned)(end - rows), n * dw);
            auto bit = [](const u32 *r, unsigned stride, unsigned x, unsigned y) {
                return (r[y * stride + x / 32] >> (x % 32)) & 1;
            };
            unsigned set = 0;
            for (unsigned y = 0; y < n; ++y)
                for (unsigned x = 0; x < 32 * dw; ++x) {
                    unsigned expected = 0;
                    if (x < n)
                        for (unsigned j = 0; j < 2; ++j)
                            for (unsigned i = 0; i < 2; ++i)
                                expected |= bit(below, dwBelow, 2 * x + i, 2 * y + j);
                    ASSERT_EQ(bit(rows, dw, x, y), expected) << type << " " << level << " " << x << "," << y;
                    set += expected;
                }
            EXPECT_GT(set, 0u);
        }
    // A set bit 399 in rows 0 and 1 of level 0 becomes bit 199 of row 0 of level 1.
    MapVisClearRaysForTest();
    MapVisSetRayBitForTest(0, 399, 0);
    MapVisSetRayBitForTest(0, 399, 1);
    Update(-2500, 3100, -1500, -200);
    const u32 *level1 = MapVisGetLevel(0, 1, nullptr);
    for (unsigned d = 0; d < 7; ++d)
        EXPECT_EQ(level1[d], d == 6 ? 1u << (199 - 192) : 0u) << d;
}

TEST_F(MapVisTest, WhenTheResultIsKeptAndWhenRecast) {
    MakeMap(8, Hills);
    struct Step {
        float x, y, z, waterZ;
        int recomputed;
    } steps[] = {
        {100, 100, -2000, 0, 1},   // the first update builds the grid and casts
        {100, 100, -2000, 0, 0},
        {100, 100, -2049, 0, 0},   // rose 49 units above the last cast
        {100, 100, -2051, 0, 1},   // rose 51
        {100, 100, -1000, 0, 0},   // sank: kept
        {100, 100, -1000, -30, 1}, // the water moved
        {150, 120, -1000, -30, 0}, // the same cell
        {400, 120, -1000, -30, 1}, // another cell
    };
    for (const Step &s : steps)
        EXPECT_EQ(Update(s.x, s.y, s.z, s.waterZ), s.recomputed) << s.z << " " << s.waterZ;
    // A camera or water height that is not finite keeps the result.
    EXPECT_EQ(Update(NAN, 120, -1000, -30), 0);
    EXPECT_EQ(Update(400, 120, -1000, INFINITY), 0);
    EXPECT_EQ(Update(400, 120, -1000, -30), 0);
}

TEST_F(MapVisTest, ACornerWindowHasWallsThatAreNeverSet) {
    MakeMap(16, Hills);
    const float *rect = Rect();
    // Cameras near each corner: the windows reach past the map on two sides.
    const float corners[4][2] = {{rect[0] + 50, rect[3] - 50}, {rect[2] - 50, rect[1] + 50},
                                 {rect[0] + 10, rect[1] + 10}, {rect[2] - 10, rect[3] - 10}};
    for (const auto &c : corners) {
        Update(c[0], c[1], -5000);
        int origin[2];
        unsigned camera[2];
        MapVisGetWindowForTest(origin, camera);
        const int samples = 16 * 32;
        EXPECT_TRUE(origin[0] < 0 || origin[1] < 0 || origin[0] + 800 > samples ||
                    origin[1] + 800 > samples);
        unsigned walls = 0, set = 0;
        for (int y = 0; y < (int)MAP_CY; ++y)
            for (int x = 0; x < (int)MAP_CX; ++x) {
                int sx = origin[0] + 2 * x, sy = origin[1] + 2 * y;
                if (sx >= 0 && sy >= 0 && sx < samples && sy < samples) {
                    set += Level0(0, x, y);
                    continue;
                }
                ++walls;
                float top, bottom;
                MapVisGetCellForTest(x, y, &top, &bottom);
                EXPECT_TRUE(top == -FLT_MAX || top == -INFINITY);
                ASSERT_FALSE(Level0(0, x, y)) << x << "," << y;
            }
        EXPECT_GT(walls, 10000u);
        EXPECT_GT(set, 1000u);
    }
}

TEST_F(MapVisTest, GroundBelowZeroCountsAsAPlaneAtZero) {
    MakeMap(8, [](int, int) { return 0.0f; });
    Update(300, -200, -400, 100);
    std::vector<bool> flat;
    for (unsigned y = 0; y < MAP_CY; ++y)
        for (unsigned x = 0; x < MAP_CX; ++x)
            flat.push_back(MapVisGetRayBitForTest(0, x, y));
    MakeMap(8, [](int x, int y) { return 50.0f + 7 * (x % 5) + 3 * (y % 7); });
    Update(300, -200, -400, 100);
    unsigned n = 0;
    for (unsigned y = 0; y < MAP_CY; ++y)
        for (unsigned x = 0; x < MAP_CX; ++x)
            ASSERT_EQ(MapVisGetRayBitForTest(0, x, y), flat[n++]) << x << "," << y;
    float top, bottom;
    MapVisGetCellForTest(200, 200, &top, &bottom);
    EXPECT_EQ(top, -240.0f);
    EXPECT_EQ(bottom, 0.0f);
}

TEST_F(MapVisTest, WaterOutOfReachIsNotReflected) {
    // A flat plain at z 0: with the water at the ground the reflection shows; with the water far
    // below the ground no ray reaches it (nor the map's edge: a camera in the middle of a large
    // map sees no edge below its horizon... the edge walls are out of the window).
    MakeMap(40, [](int, int) { return -100.0f; });
    Update(0, 0, -400, -100);
    EXPECT_EQ(m_reflection, 1);
    Update(0, 0, -400, 5000);
    EXPECT_EQ(m_reflection, 0);
    const u32 *end = nullptr;
    const u32 *rows = MapVisGetLevel(1, 4, &end);
    for (const u32 *p = rows; p != end; ++p)
        EXPECT_EQ(*p, 0u);
}

TEST_F(MapVisTest, TheDefaultMapShowsWaterAtItsGround) {
    // The default map's empty terrain lies at z -100.
    MapCreate(u"(null)", 0, nullptr, nullptr);
    Update(0, -100, -50, 0);
    float top, bottom;
    MapVisGetCellForTest(192, 192, &top, &bottom);
    EXPECT_EQ(top, -340.0f);
    EXPECT_EQ(bottom, -100.0f);
    EXPECT_EQ(m_reflection, 0);
    Update(0, -100, -50, -100);
    EXPECT_TRUE(MapVisGetRayBitForTest(1, 193, 193));
    EXPECT_EQ(m_reflection, 1);
}

TEST_F(MapVisTest, TheDebugPictureShowsGroundAboveTheWaterAndDimsHiddenCells) {
    // A ridge across the map at sample rows 270-278 (z -2000) north of the camera, lower ground
    // (z -100) elsewhere.
    MakeMap(16, [](int, int y) { return y >= 270 && y <= 278 ? -2000.0f : -100.0f; });
    ClientTerrain *terrain = MapGetCurrent()->terrain;
    int count = 0;
    TerrainGetTextureData(terrain, &count);
    ASSERT_GT(count, 0);
    const u16 ground = TerrainGetTextureData(terrain, &count)[0];
    // The camera low (row 287), south of the ridge; the water at z -50 (below all ground).
    Update(0, -3000, -200, -50);
    int origin[2];
    unsigned camera[2];
    MapVisGetWindowForTest(origin, camera);
    TArray<u16> image;
    MapVisDebugBuildImage(&image);
    ASSERT_EQ(image.Count(), 256u * 256u);
    auto dim = [](u16 c) {
        unsigned r = c >> 11, g = (c >> 5) & 63, b = c & 31;
        return (u16)(((g + 4 * r + 2 * b) / 16) << 11 | ((g + r + b) / 4) << 5 | (g + 2 * r + 4 * b) / 16);
    };
    // The camera's own cell is visible and above the water: the tile colour itself.
    ASSERT_LT(camera[1], 256u);
    EXPECT_EQ(image[camera[1] * 256 + camera[0]], ground);
    // A cell behind the ridge (north of it) that the rays miss is hidden: dimmed once, or twice
    // when its chunk is hidden as a whole; window cells outside the map stay the background.
    unsigned hidden = 0;
    for (unsigned y = 0; y < 256; ++y)
        for (unsigned x = 0; x < 256; ++x) {
            int sx = origin[0] + 2 * (int)x, sy = origin[1] + 2 * (int)y;
            u16 p = image[y * 256 + x];
            if (sx < 0 || sy < 0 || sx >= 512 || sy >= 512) {
                EXPECT_TRUE(p == 0x5555 || p == dim(0x5555) || p == dim(dim(0x5555)));
                continue;
            }
            if (sy < 260 && !MapVisGetRayBitForTest(0, x, y)) {
                ++hidden;
                EXPECT_TRUE(p == dim(ground) || p == dim(dim(ground))) << x << "," << y;
            }
        }
    EXPECT_GT(hidden, 100u);
    // With the water above all ground, every sample shows the water colour.
    Update(0, -3000, -200, -5000);
    MapVisDebugBuildImage(&image);
    EXPECT_EQ(image[camera[1] * 256 + camera[0]], 0x3391);
}

// ---- the frustum's footprint on a recording device -------------------------------------------------
namespace {

class MapVisFootprintTest : public GrTransformTest {
protected:
    void TearDown() override {
        MapDestroy();
        GrTransformTest::TearDown();
    }
};

// The x range of the hull of the frustum points within the slab y0..y1 (every segment between
// two points lies in the hull).
bool HullRow(const Coord3f *p, double y0, double y1, double *lo, double *hi) {
    *lo = 1e30;
    *hi = -1e30;
    for (int i = 0; i < 5; i++)
        for (int j = i; j < 5; j++) {
            double ax = p[i].x, ay = p[i].y, bx = p[j].x, by = p[j].y, t0 = 0, t1 = 1;
            double dy = by - ay;
            if (dy == 0) {
                if (ay < y0 || ay > y1)
                    continue;
            } else {
                double ta = (y0 - ay) / dy, tb = (y1 - ay) / dy;
                t0 = std::max(t0, std::min(ta, tb));
                t1 = std::min(t1, std::max(ta, tb));
                if (t0 > t1)
                    continue;
            }
            for (double t : {t0, t1}) {
                *lo = std::min(*lo, ax + t * (bx - ax));
                *hi = std::max(*hi, ax + t * (bx - ax));
            }
        }
    return *lo <= *hi;
}

}  // namespace

TEST_F(MapVisFootprintTest, LevelZeroIsTheRaysInsideTheFrustum) {
    MsProgress progress;
    MsProgressInit(&progress, nullptr, nullptr);
    const float size[2] = {16 * 3072.0f, 16 * 3072.0f};
    MapContext *map = MapCreateEmpty(MAP_TYPE_CLIENT, size, &progress);
    progress.m_tasks.Free();
    ASSERT_NE(map, nullptr);
    PropSetSlot(PROP_SLOT_MAP, map);
    MapVisReset();
    // A camera over the default flat ground looking north-east and a little down.
    const Coord3f eye = {-2000, -1500, -800}, target = {-1000, -500, -600};
    const float rect[4] = {-3000, -2000, 3000, 2000};
    Camera(eye, target, {0, 0, -1}, rect, 12000);
    int recomputed = 0, reflection = 0;
    MapVisUpdate(eye.x, eye.y, eye.z, 0, &recomputed, &reflection);
    int origin[2];
    unsigned camera[2];
    MapVisGetWindowForTest(origin, camera);
    const float worldX0 = map->params.rect[0] + origin[0] * 96.0f;
    const float worldTop = map->params.rect[3] - origin[1] * 96.0f;
    const Coord3f *points = GrViewState().points;
    const u32 *level0 = MapVisGetLevel(0, 0, nullptr);
    unsigned kept = 0, cut = 0;
    for (unsigned y = 1; y < MAP_CY - 1; ++y) {
        double y1 = worldTop - 192.0 * y, y0 = y1 - 192;
        double lo, hi;
        bool meets = HullRow(points, y0, y1, &lo, &hi);
        for (unsigned x = 1; x < MAP_CX - 1; ++x) {
            double x0 = worldX0 + 192.0 * x, x1 = x0 + 192;
            bool ray = MapVisGetRayBitForTest(0, x, y);
            bool bit = (level0[y * MAP_CX_DWORDS + x / 32] >> (x % 32)) & 1;
            ASSERT_TRUE(!bit || ray) << x << "," << y;
            if (!ray)
                continue;
            // Inside the footprint the ray's bit stays; well outside it goes.
            if (meets && x0 >= lo && x1 <= hi) {
                EXPECT_TRUE(bit) << x << "," << y;
                kept += bit;
            } else if (!meets || x1 < lo - 192 || x0 > hi + 192) {
                EXPECT_FALSE(bit) << x << "," << y;
                cut += !bit;
            }
        }
    }
    EXPECT_GT(kept, 500u);
    EXPECT_GT(cut, 500u);
}

// ---- the debug view's models on a recording device --------------------------------------------------
namespace {

struct DrawnLine {
    float x, y, z;
    u32 color;
};

class MapVisDebugViewTest : public GrTransformTest {
protected:
    void TearDown() override {
        MapVisDebugFree();
        MapResetPrefsForTest();
        MapDestroy();
        GrTransformTest::TearDown();
    }
    // A 16-chunk map, flat at z -100 but for a ridge (z -2000) along sample rows 270-278.
    MapContext *MakeMap() {
        MsProgress progress;
        MsProgressInit(&progress, nullptr, nullptr);
        const float size[2] = {16 * 3072.0f, 16 * 3072.0f};
        MapContext *map = MapCreateEmpty(MAP_TYPE_CLIENT, size, &progress);
        progress.m_tasks.Free();
        if (!map)
            return nullptr;
        PropSetSlot(PROP_SLOT_MAP, map);
        MapVisReset();
        ClientTerrain *terrain = map->terrain;
        for (u32 y = 0; y <= terrain->dims.y; ++y)
            for (u32 x = 0; x <= terrain->dims.x; ++x) {
                float h = y >= 270 && y <= 278 ? -2000.0f : -100.0f;
                memcpy(BlockGridCell(&terrain->mapMgr.m_heights, x, y), &h, 4);
            }
        return map;
    }
    // Places the window and the rays for a camera at eye looking north, then builds the view.
    void Look(Coord3f eye) {
        const Coord3f target = {eye.x, eye.y + 1000, eye.z + 100};
        const float rect[4] = {-3000, -2000, 3000, 2000};
        Camera(eye, target, {0, 0, -1}, rect, 12000);
        int recomputed = 0, reflection = 0;
        MapVisUpdate(eye.x, eye.y, eye.z, 0, &recomputed, &reflection);
        MapVisDebugDraw();
    }
    static HGrModel Line() {
        TArray<HGrModel> m;
        MapVisDebugAddLine(&m);
        return m.Count() ? m[0] : nullptr;
    }
    static HGrModel Quad() {
        TArray<HGrModel> m;
        MapVisDebugAddQuad(&m);
        return m.Count() ? m[0] : nullptr;
    }
    // Draws the line model and answers what the back end received of each vertex set, in
    // submodel order, with the shader each drew with.
    static std::vector<const DdiRecordGeometry *> DrawLines(std::vector<const DdiRecordShader *> *shaders = nullptr) {
        DdiRecordClearLog();
        HGrModel line = Line();
        GrModelSetView(line);  // as the scene does
        GrDeviceRenderModels(nullptr, 1, &line, 0);
        GrDeviceEndSubFrame(nullptr);
        std::vector<const DdiRecordDraw *> draws;
        for (const DdiRecordDraw &d : DdiRecordGetDraws())
            if (d.type == DDI_CMD_DRAW_DYNASET)
                draws.push_back(&d);
        std::sort(draws.begin(), draws.end(),
                  [](const DdiRecordDraw *a, const DdiRecordDraw *b) { return a->submodel < b->submodel; });
        std::vector<const DdiRecordGeometry *> sets;
        for (const DdiRecordDraw *d : draws) {
            sets.push_back(DdiRecordGetDynaset(d->deviceIndex, d->geometryId));
            if (shaders)
                shaders->push_back(DdiRecordGetShader(d->deviceIndex, d->shaderId));
        }
        return sets;
    }
    static std::vector<DrawnLine> Vertices(const DdiRecordGeometry *g) {
        std::vector<DrawnLine> v(g->vertexCount);
        memcpy(v.data(), g->vertices.data(), v.size() * sizeof(DrawnLine));
        return v;
    }
};

}  // namespace

TEST_F(MapVisDebugViewTest, BoxesNearTheCameraAreColouredByTheRays) {
    ASSERT_NE(MakeMap(), nullptr);
    // The camera low, south of the ridge: the ridge hides part of the ground beyond it.
    Look({0, -3000, -200});
    float x0 = 0, top = 0;
    unsigned camera[2];
    ASSERT_TRUE(MapVisGetWindowWorld(&x0, &top, camera));

    // Every cell within 16 of the camera's lies inside this map: 33 x 33 boxes, the rows up to the
    // camera's in the first set.
    std::vector<const DdiRecordShader *> shaders;
    std::vector<const DdiRecordGeometry *> sets = DrawLines(&shaders);
    ASSERT_EQ(sets.size(), 2u);
    ASSERT_TRUE(sets[0] && sets[1]);
    EXPECT_EQ(sets[0]->vertexCount, 17u * 33 * 8);
    EXPECT_EQ(sets[1]->vertexCount, 16u * 33 * 8);
    // The edges are drawn as wireframe.
    const DdiRecordShader *shader = shaders[0];
    ASSERT_NE(shader, nullptr);
    bool wireframe = false;
    for (const auto &pass : shader->passes)
        for (const GrStageDef &stage : pass)
            wireframe |= (stage.texFlags & 0x400000) != 0;
    EXPECT_TRUE(wireframe);

    unsigned seen = 0, hidden = 0;
    for (int dy = -16; dy <= 16; ++dy)
        for (int dx = -16; dx <= 16; ++dx)
            if (dx || dy)
                ++(MapVisGetRayBitForTest(0, camera[0] + dx, camera[1] + dy) ? seen : hidden);
    EXPECT_GT(seen, 100u);
    EXPECT_GT(hidden, 100u);
    unsigned green = 0, red = 0;
    std::vector<DrawnLine> blue;
    for (const DdiRecordGeometry *g : sets) {
        ASSERT_EQ(g->fvf, (u32)(GR_FVF_POSITION | GR_FVF_DIFFUSE));
        std::vector<DrawnLine> v = Vertices(g);
        for (const DrawnLine &p : v) {
            green += p.color == 0xFF00FF00u;
            red += p.color == 0xFFFF0000u;
            if (p.color == 0xFF0000FFu)
                blue.push_back(p);
        }
        // 12 edges a box, each a triangle (a, b, b) along one axis.
        ASSERT_EQ(g->indices.size(), v.size() / 8 * 36);
        for (size_t i = 0; i < g->indices.size(); i += 3) {
            const DrawnLine &a = v[g->indices[i]], &b = v[g->indices[i + 1]];
            ASSERT_EQ(g->indices[i + 1], g->indices[i + 2]);
            EXPECT_EQ((a.x != b.x) + (a.y != b.y) + (a.z != b.z), 1) << i;
            EXPECT_EQ(g->indices[i] / 8, g->indices[i + 1] / 8) << "an edge leaves its box";
        }
    }
    EXPECT_EQ(green, seen * 8);
    EXPECT_EQ(red, hidden * 8);
    // The camera's box spans its cell from the window corner, from the cell's top to its bottom.
    ASSERT_EQ(blue.size(), 8u);
    float zTop, zBottom;
    MapVisGetCellForTest(camera[0], camera[1], &zTop, &zBottom);
    const float cx = x0 + camera[0] * 192.0f, cy = top - camera[1] * 192.0f;
    for (const DrawnLine &p : blue) {
        EXPECT_TRUE(p.x == cx || p.x == cx + 192) << p.x;
        EXPECT_TRUE(p.y == cy || p.y == cy - 192) << p.y;
        EXPECT_TRUE(p.z == zTop || p.z == zBottom) << p.z;
    }
    EXPECT_LT(zTop, zBottom);
}

TEST_F(MapVisDebugViewTest, CellsBeyondTheMapGetNoBoxAndFreeingDropsTheModels) {
    MapContext *map = MakeMap();
    ASSERT_NE(map, nullptr);
    // A corner camera: a quarter of the cells around it lie in the map.
    const float *rect = map->params.rect;
    Look({rect[0] + 500, rect[3] - 500, -300});
    float x0 = 0, top = 0;
    unsigned camera[2];
    ASSERT_TRUE(MapVisGetWindowWorld(&x0, &top, camera));
    unsigned inside = 0;
    for (int dy = -16; dy <= 16; ++dy)
        for (int dx = -16; dx <= 16; ++dx) {
            float zTop, zBottom;
            MapVisGetCellForTest(camera[0] + dx, camera[1] + dy, &zTop, &zBottom);
            inside += std::fabs(zTop) < 90000 && std::fabs(zBottom) < 90000;
        }
    EXPECT_GT(inside, 200u);
    EXPECT_LT(inside, 33u * 33 / 2);
    std::vector<const DdiRecordGeometry *> sets = DrawLines();
    unsigned drawn = 0;
    for (const DdiRecordGeometry *g : sets) {
        ASSERT_NE(g, nullptr);
        drawn += g->vertexCount;
        for (const DrawnLine &p : Vertices(g)) {
            EXPECT_LE(std::fabs(p.z), 90000.0f);
            EXPECT_GE(p.x, rect[0]);
            EXPECT_LE(p.y, rect[3]);
        }
    }
    EXPECT_EQ(drawn, inside * 8);

    MapVisDebugFree();
    EXPECT_EQ(Line(), nullptr);
    EXPECT_EQ(Quad(), nullptr);
}

TEST_F(MapVisDebugViewTest, TheSceneListHoldsTheModelsWhileTheViewIsOn) {
    MapResetPrefsForTest();
    ASSERT_TRUE(MapCreate(u"(null)", 0, nullptr, nullptr));
    const Coord3f eye = {0, -100, -50}, target = {0, 0, 0};
    Coord3f up = {0, 0, -1}, direction;
    MapUpdate(0.5f, &eye, &target, &up, &direction);
    TArray<HGrModel> models;
    MapRenderScene(1.0f, &models, nullptr, nullptr, nullptr);
    EXPECT_EQ(Line(), nullptr);
    EXPECT_EQ(Quad(), nullptr);

    MapSetPref(MAP_PREF_DEBUG, 1);
    MapUpdate(0.5f, &eye, &target, &up, &direction);
    models.SetCount(0);
    MapRenderScene(1.0f, &models, nullptr, nullptr, nullptr);
    ASSERT_NE(Line(), nullptr);
    ASSERT_NE(Quad(), nullptr);
    ASSERT_GE(models.Count(), 2u);
    EXPECT_EQ(models[models.Count() - 1], Quad());
    EXPECT_EQ(std::count(models.Ptr(), models.Term(), Line()), 1);
    // The whole list draws on the device, the picture among it.
    DdiRecordClearLog();
    GrDeviceRenderModels(nullptr, models.Count(), models.Ptr(), 0);
    GrDeviceEndSubFrame(nullptr);
    TArray<u16> image;
    MapVisDebugBuildImage(&image);
    unsigned lineDraws = 0, pictures = 0;
    for (const DdiRecordDraw &d : DdiRecordGetDraws()) {
        lineDraws += d.type == DDI_CMD_DRAW_DYNASET;
        const std::vector<u32> *textures = DdiRecordGetTextureSet(d.deviceIndex, d.textureSetId);
        for (u32 id : textures ? *textures : std::vector<u32>()) {
            const DdiRecordTexture *t = DdiRecordGetTexture(d.deviceIndex, id);
            if (!t || t->dims[0] != 256 || t->dims[1] != 256 || t->format != GR_FORMAT_RGB565)
                continue;
            ++pictures;
            ASSERT_EQ(t->levelData.at(0).size(), image.Count() * 2u);
            EXPECT_EQ(memcmp(t->levelData[0].data(), image.Ptr(), image.Count() * 2u), 0);
        }
    }
    EXPECT_EQ(lineDraws, 2u);
    EXPECT_EQ(pictures, 1u);

    MapSetPref(MAP_PREF_DEBUG, 0);
    MapUpdate(0.5f, &eye, &target, &up, &direction);
    models.SetCount(0);
    MapRenderScene(1.0f, &models, nullptr, nullptr, nullptr);
    EXPECT_EQ(std::count(models.Ptr(), models.Term(), Line()), 0);
    EXPECT_EQ(std::count(models.Ptr(), models.Term(), Quad()), 0);
}
