#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "Engine/Model/MdlAnim.h"
#include "Engine/Gr/DdiRecord/DdiRecord.h"
#include "Engine/Gr/GrDdiCmd.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrModelInt.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Model/Model.h"
#include "Engine/Map/Environment/Env.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/Services/MapProcs.h"
#include "Engine/Map/MapInt.h"
#include "Engine/Map/MapOverlayInt.h"
#include "Engine/Map/Props/PropsInt.h"
#include "Engine/Map/Services/MapNames.h"
#include "Engine/Map/Terrain/TerrainMaterial.h"
#include "Engine/Map/Terrain/TerrainRecord.h"
#include "Engine/Sound/Snd.h"
#include "Tests/Engine/Map/MapTestSupport.h"

using namespace maptest;

namespace {

class MapApiTest : public ::testing::Test {
protected:
    void SetUp() override {
        MapResetPrefsForTest();
        SndResetForTest();
        MapCreate(u"(null)", 0, nullptr, nullptr);
        m_log.Take();
    }
    void TearDown() override {
        MapDestroy();
        MapResetPrefsForTest();
        TerrainResetPrefsForTest();
        EnvResetDetailScaleForTest();
        SndResetForTest();
    }
    // The stand-ins' lines since the last call, in order, without other modules' lines.
    std::vector<std::string> Lines(const std::vector<std::string> &keep) {
        std::vector<std::string> out;
        for (const std::string &line : m_log.Take())
            for (const std::string &prefix : keep)
                if (line.rfind(prefix, 0) == 0) {
                    out.push_back(line);
                    break;
                }
        return out;
    }
    void Update(const Coord3f &eye, const Coord3f &target) {
        Coord3f up = {0, 0, -1}, direction;
        MapUpdate(0.5f, &eye, &target, &up, &direction);
    }
    CTestLog m_log;
};

AgentPoint Point(float x, float y, u32 plane = 0) {
    return AgentPoint{x, y, plane, nullptr};
}

}  // namespace

TEST_F(MapApiTest, AMissingFileGivesTheDefaultMap) {
    EXPECT_TRUE(MapCreate(u"no/such/file.map", 0, nullptr, nullptr));
    EXPECT_TRUE(Logged(m_log.Take(), "Creating default map"));
    ASSERT_TRUE(MapIsCreated());
    float rect[4];
    MapGetRect(rect);
    EXPECT_EQ(rect[0], -3072.0f);
    EXPECT_EQ(rect[3], 3072.0f);
    EXPECT_EQ(MapGetCurrent()->terrain->dims.y, 64u);  // an empty terrain over the whole map
    EXPECT_EQ(MapGetMissionStartCount(0), 1u);
    EXPECT_NE(MapGetMissionStart(0, 0), nullptr);
    EXPECT_EQ(MapGetMissionStart(0, 1), nullptr);  // index equal to the count
    Coord3f eye, target;
    MapGetDefaultCamera(&eye, &target);
    EXPECT_EQ(eye.z, -7000.0f);
    EXPECT_EQ(target.y, 1.0f);
}

TEST_F(MapApiTest, TheNewMapExistsBeforeTheOldOneIsFreed) {
    CTestDir dir;
    TestWriteFile(dir.File("m.map"), Fixture("Minimal.bloat.map"));
    // While the new map imports (its progress reports), the old one is still the current map.
    struct Watch {
        MapContext *old;
        unsigned reports = 0, oldCurrent = 0;
    } watch = {MapGetCurrent()};
    ASSERT_NE(watch.old, nullptr);
    auto report = [](unsigned, void *param, float) {
        Watch *w = (Watch *)param;
        ++w->reports;
        w->oldCurrent += MapGetCurrent() == w->old;
    };
    ASSERT_TRUE(MapCreate(TestU16(dir.File("m.map")).c_str(), 0, report, &watch));
    EXPECT_GT(watch.reports, 0u);
    EXPECT_EQ(watch.oldCurrent, watch.reports);
    // Imported, then the old map freed (which resets the variant), and the new map's variant kept.
    EXPECT_EQ(ModelGetTextureVariant(), 1u);

    MapDestroy();
    EXPECT_FALSE(MapIsCreated());
    EXPECT_TRUE(Logged(SndTakeLog(), "SndStopAll(500)"));
}

TEST_F(MapApiTest, UpdateRunsTheElementsInOrder) {
    Update({0, -1000, -500}, {0, 0, 0});
    std::vector<std::string> lines = Lines({"Shore", "Terrain", "Props", "Zones"});
    // The default environment's fog ends at 0: so does the props' draw distance.
    std::vector<std::string> expected = {"ZonesUpdate()"};
    EXPECT_EQ(lines, expected);
    EXPECT_TRUE(MapGetCurrent()->overlays->invalidateAll);
    // The terrain's light constants come from the evaluated lighting.
    EnvLighting lighting;
    EnvGetLighting(MapGetCurrent()->environment, 0, &lighting);
    EXPECT_FLOAT_EQ(TerrainShaderConstant(TERRAIN_CONST_LIGHT_AMBIENT)[0],
                    lighting.ambientIntensity * lighting.ambient[2] / 255.0f);
    // The first frame shows everything.
    const u32 *end = nullptr;
    const u32 *rows = MapVisGetLevel(0, 0, &end);
    EXPECT_EQ(end - rows, 5200);
    EXPECT_TRUE(std::all_of(rows, end, [](u32 d) { return d == ~0u; }));
    // The listener sits 360 units before a far target (the direction from the fast root).
    std::vector<std::string> sound = SndTakeLog();
    ASSERT_FALSE(sound.empty());
    EXPECT_TRUE(Logged(sound, "SndSetListener(0 -321.5")) << sound[0];

    // Later frames: everything is visible already; the same camera marks no overlay.
    MapGetCurrent()->overlays->invalidateAll = 0;
    Update({0, -1000, -500}, {0, 0, 0});
    EXPECT_FALSE(MapGetCurrent()->overlays->invalidateAll);
}

TEST_F(MapApiTest, ANonFiniteCameraKeepsTheLastOneAndLogsOnce) {
    Update({10, 20, -30}, {10, 120, -30});
    m_log.Take();
    MapGetCurrent()->overlays->invalidateAll = 0;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Update({nan, 20, -30}, {10, 120, -30});
    Update({10, 20, -30}, {10, std::numeric_limits<float>::infinity(), -30});
    std::vector<std::string> lines = m_log.Take();
    EXPECT_EQ(CountLogged(lines, "camera not finite"), 1u);
    EXPECT_FALSE(MapGetCurrent()->overlays->invalidateAll);
    EXPECT_EQ(MapGetCurrent()->eye.x, 10.0f);
}

TEST_F(MapApiTest, BothPassesAppendInOrder) {
    MapSetPref(MAP_PREF_REFLECTIONS, 3);
    // The water at the default map's ground (z -100): the reflection shows.
    const_cast<EnvValues *>(EnvGetGlobalForTest(MapGetCurrent()->environment))->waterAltitude = 100;
    // The water asks for its reflection.
    const MsMapProcs saved = *MsGetMapProcs();
    MsMapProcs procs = saved;
    procs.waterUpdate = [](MapWater *, float, const Coord3f *, const Coord3f *, const u8 *,
                           const EnvValues *, int *needs) { *needs = 1; };
    MsSetMapProcs(&procs);
    Update({0, -100, -50}, {0, 0, 0});
    MsSetMapProcs(&saved);
    m_log.Take();
    HGrModel extra[1] = {};
    MapRenderBackground(1.0f, 0, extra);
    std::vector<std::string> keep = {"Props", "Zones", "Terrain", "Shore", "Path",
                                     "Occluders", "MapWater"};
    std::vector<std::string> expected = {"ZonesRender(1, 1)"};
    EXPECT_EQ(Lines(keep), expected);

    TArray<HGrModel> models;
    int clear = 0;
    u32 clearColor = 0;
    MapRenderScene(1.0f, &models, nullptr, &clear, &clearColor);
    expected = {"ZonesRender(0, 1)"};
    EXPECT_EQ(Lines(keep), expected);
    EXPECT_EQ(clear, 1);
    EXPECT_EQ(clearColor, 0xFF608080u);  // the default fog colour (B, G, R 0x80, 0x80, 0x60), opaque
}

TEST_F(MapApiTest, WithoutAVisibleReflectionThereIsNoClearShoreOrWater) {
    // Water far below all ground: no ray reaches it.
    const_cast<EnvValues *>(EnvGetGlobalForTest(MapGetCurrent()->environment))->waterAltitude = -1e5f;
    Update({0, -100, -50}, {0, 0, 0});
    m_log.Take();
    MapRenderBackground(1.0f, 0, nullptr);
    TArray<HGrModel> models;
    int clear = 1;
    u32 clearColor = 0;
    MapRenderScene(1.0f, &models, nullptr, &clear, &clearColor);
    std::vector<std::string> lines = m_log.Take();
    EXPECT_EQ(clear, 0);
    EXPECT_FALSE(Logged(lines, "ShoreRender"));
    EXPECT_FALSE(Logged(lines, "MapWater"));
    EXPECT_FALSE(Logged(lines, "Render(1"));  // no reflection pass
}

// The sky is seen from its own camera at the eye's height, whatever view the caller had set: a
// look-at multiplied into the camera's view put the dome off-centre and left part of it undrawn.
TEST_F(MapApiTest, TheSkyHasItsOwnView) {
    DdiEntry previous = GrDeviceSetInterfaceEntry(GR_INTERFACE_DDI, DdiRecordExecute);
    DdiRecordSetLogging(FALSE);
    HGrDevice device = GrDeviceCreate(GR_INTERFACE_DDI, 0, nullptr);
    ASSERT_NE(device, nullptr);
    const Coord3f eye = {-290, -200, -380}, target = {100, -200, -300}, up = {0, 0, -1};
    Update(eye, target);
    GrTransformPush(GR_TRANSFORM_VIEW);
    GrTransformSetIdentity(GR_TRANSFORM_VIEW);
    const Coord3f skyEye = {0, 0, eye.z}, skyTarget = {target.x - eye.x, target.y - eye.y, target.z};
    GrTransformLookAt(GR_TRANSFORM_VIEW, &skyEye, &skyTarget, &up);
    const GrMatrix expected = *GrTransformGetMatrix(GR_TRANSFORM_VIEW);
    // The game view's camera in force, as when it renders the scene.
    GrTransformSetIdentity(GR_TRANSFORM_VIEW);
    GrTransformLookAt(GR_TRANSFORM_VIEW, &eye, &target, &up);
    TArray<HGrModel> models;
    MapRenderScene(1.0f, &models, nullptr, nullptr, nullptr);
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
    EnvSkyInfo info;
    EnvSkyGetInfoForTest(MapGetCurrent()->environment, &info);
    ASSERT_EQ(info.domes, 1u);
    ASSERT_GE(models.Count(), 1u);
    // The dome is the last model: no reflection, so no water after it.
    const GrMatrix *view = GrViewGetMatrix(GrModelFromHandle(models[models.Count() - 1])->m_frustum);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(view->m[r][c], expected.m[r][c], 1e-3f) << r << ", " << c;
    models.Free();
    HandleClose(device);
    GrDeviceSetInterfaceEntry(GR_INTERFACE_DDI, previous);
}

TEST_F(MapApiTest, PathLengths) {
    AgentPoint a = Point(0, 0), b = Point(0.5f, 0);
    EXPECT_FLOAT_EQ(MapFindPath(&a, &b, 100, FALSE), 0.5f);
    AgentPoint c = Point(0, 10);
    EXPECT_FLOAT_EQ(MapFindPath(&a, &c, 3, TRUE), 4.0f);  // capped at maxLength + 1
    // The empty path element finds no route: maxLength + 1 whichever way round.
    AgentPoint d = Point(100, 200), e = Point(-300, 50, 0);
    EXPECT_EQ(MapFindPath(&d, &e, 50, FALSE), 51.0f);
    EXPECT_EQ(MapFindPath(&e, &d, 50, FALSE), 51.0f);
    EXPECT_FLOAT_EQ(MapFindPath(&d, &e, 1000, TRUE), MapFindPath(&e, &d, 1000, TRUE));

    AgentPoint points[4];
    unsigned count = 0;
    m_log.Take();
    MapPathTrace(&a, &a, 100, 4, &count, points);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(points[0].x, 0.0f);
    EXPECT_TRUE(m_log.Take().empty());

    const float zero[2] = {0, 0};
    MapPathWalk(&d, zero, 0, 4, &count, points);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(points[0].x, 100.0f);
}

TEST_F(MapApiTest, SurfaceIsTheTypeOfTheTileUnderThePoint) {
    // A map whose terrain repeats four tile types in a 2 x 2-tile pattern: tile (i, j), east of
    // x = -3072 + 96 i and south of y = 3072 - 96 j, has type number i mod 2 + 2 (j mod 2).
    CTestDir dir;
    TestWriteFile(dir.File("m.map"), Fixture("Tiles2.bloat.map"));
    ASSERT_TRUE(MapCreate(TestU16(dir.File("m.map")).c_str(), 0, nullptr, nullptr));
    u32 typeCount = 0;
    MapGetTerrainTileTypes(&typeCount);
    ASSERT_EQ(typeCount, 4u);  // the map's own terrain, not the default map's
    // Types 0 and 3 have no surface bits (4); 0x48 gives 8; 0x74 gives 0x34 without bit 0x40.
    const u32 surfaces[4] = {4, 4, 8, 0x34};
    for (u32 j : {0u, 1u, 2u, 63u})
        for (u32 i : {0u, 1u, 62u, 63u})
            for (float d : {0.0f, 47.5f, 95.9f}) {
                AgentPoint p = Point(-3072 + 96.0f * i + d, 3072 - 96.0f * j - d);
                EXPECT_EQ(MapQuerySurface(&p), surfaces[i % 2 + 2 * (j % 2)])
                    << i << " " << j << " " << d;
            }
    // Off the terrain (its east and south edges are the next tiles' edges): 0.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float outside[][2] = {{-3072.5f, 0}, {3072, 0}, {0, 3072.5f}, {0, -3072}, {nan, 0}, {0, nan}};
    for (const auto &xy : outside) {
        AgentPoint p = Point(xy[0], xy[1]);
        EXPECT_EQ(MapQuerySurface(&p), 0u) << xy[0] << " " << xy[1];
    }
}

TEST_F(MapApiTest, SurfaceAltitudeAndSight) {
    AgentPoint ground = Point(5, 5);
    EXPECT_EQ(MapQuerySurface(&ground), 4u);  // the default map's one tile type, 0

    // Outside the map: clamped one unit inside (the default map's ground lies at -100), logged
    // once however often it is asked.
    m_log.Take();
    AgentPoint outside = Point(-3082, 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(MapGetAltitude(&outside, 5), -100.0f);
    std::vector<std::string> lines = m_log.Take();
    EXPECT_EQ(CountLogged(lines, "MapQueryAltitude() invalid params point=(-3082.000000,0.000000,0)"), 1u);

    const float xy[2] = {1, 2};
    EXPECT_EQ(MapQueryTerrainAltitude(xy, 1), -100.0f);
    const float off[2] = {90000, 2};
    EXPECT_EQ(MapQueryTerrainAltitude(off, 1), 0.0f);
    EXPECT_TRUE(Logged(m_log.Take(), "MapQueryTerrainAltitude() no ground"));

    // The default map's ground lies at -100: a segment from -1,000 to 1,000 meets it at 0.45.
    Coord3f from = {10, 20, -1000}, to = {10, 20, 1000};
    float distance = 0;
    EXPECT_FALSE(MapQueryLineOfSight(&from, &from, 0x10, &distance, 0));
    EXPECT_TRUE(MapQueryLineOfSight(&from, &to, 0x10, &distance, 0));
    EXPECT_NEAR(distance, 0.45f, 1e-6);
    EXPECT_FALSE(MapQueryLineOfSight(&from, &to, 0, &distance, 0));
    EXPECT_EQ(distance, 1.0f);  // terrain only with flag 0x10; the empty map has no solids
}

TEST_F(MapApiTest, HighDetailSwitchesOnChangeOnly) {
    MapSetPref(MAP_PREF_HIGH_DETAIL, 1);
    EXPECT_TRUE(IModelMaxLod());
    EXPECT_TRUE(IModelHighDetail());
    EXPECT_EQ(TerrainGetDetailLevel(), 2u);
    EXPECT_NEAR(TerrainGetLodScaleRecip(), 0.1f, 0.0005f);
    EXPECT_TRUE(MapGetCurrent()->terrain->update.m_flags & TERRAIN_UPDATE_EVALUATE_LEVELS);
    MapSetPref(MAP_PREF_HIGH_DETAIL, 2);
    MapSetPref(MAP_PREF_HIGH_DETAIL, 0);
    // Switched once each way: the model counters are back to none.
    EXPECT_FALSE(IModelMaxLod());
    EXPECT_FALSE(IModelHighDetail());
    EXPECT_EQ(TerrainGetDetailLevel(), 1u);
    EXPECT_NEAR(TerrainGetLodScaleRecip(), 1.0f, 0.003f);
    // The props' draw distance follows the detail scale: fog end x 2.05 in high detail.
    EnvElement *env = MapGetCurrent()->environment;
    const_cast<EnvValues *>(EnvGetGlobalForTest(env))->fogEnd = 1000;
    Update({0, -100, -50}, {0, 0, 0});
    EXPECT_EQ(EnvGetDrawDistance(env), 1000.0f);
    MapSetPref(MAP_PREF_HIGH_DETAIL, 1);
    EXPECT_FLOAT_EQ(EnvGetDrawDistance(env), 2050.0f);
    MapSetPref(MAP_PREF_HIGH_DETAIL, 0);
    EXPECT_EQ(EnvGetDrawDistance(env), 1000.0f);
    MapSetPref(MAP_PREF_TEX_QUALITY, 3);
    EXPECT_EQ(MapGetPref(MAP_PREF_TEX_QUALITY), 3u);
    EXPECT_DEATH(MapGetPref(MAP_PREF_HIGH_DETAIL), "No valid case for switch variable 'pref'");
}

TEST_F(MapApiTest, AOneOffFrameDrawsWithoutOverlaysAndRestoresTheCamera) {
    DdiEntry previous = GrDeviceSetInterfaceEntry(GR_INTERFACE_DDI, DdiRecordExecute);
    DdiRecordSetLogging(FALSE);
    HGrDevice device = GrDeviceCreate(GR_INTERFACE_DDI, 0, nullptr);
    ASSERT_NE(device, nullptr);
    GrDeviceSetMode(device, GR_MODE_WINDOWED);
    GrDeviceValidate(device);
    Update({1, 2, -3}, {1, 102, -3});
    m_log.Take();

    const Coord3f eye = {500, 0, -800}, target = {500, 100, 0}, up = {0, 0, -1};
    MapRenderFrame(&eye, &target, &up, nullptr);
    std::vector<std::string> lines = m_log.Take();
    EXPECT_FALSE(IModelHighDetail());
    // Synchronous texture loading was asked for the frame only.
    EXPECT_EQ(ModelSetSyncTextureLoad(1), 1);
    ModelSetSyncTextureLoad(0);
    // The game view's camera and flags are back, the scratch list empty.
    MapContext *map = MapGetCurrent();
    EXPECT_EQ(map->eye.y, 2.0f);
    EXPECT_EQ(map->target.y, 102.0f);
    EXPECT_TRUE(map->renderFlags & MAP_RENDER_OVERLAYS);
    EXPECT_EQ(map->renderModels.Count(), 0u);

    HandleClose(device);
    GrDeviceSetInterfaceEntry(GR_INTERFACE_DDI, previous);
}

TEST_F(MapApiTest, ASegmentFindsTheNearestDrawnProp) {
    DdiEntry previous = GrDeviceSetInterfaceEntry(GR_INTERFACE_DDI, DdiRecordExecute);
    DdiRecordSetLogging(FALSE);
    HGrDevice device = GrDeviceCreate(GR_INTERFACE_DDI, 0, nullptr);
    ASSERT_NE(device, nullptr);
    // Boxes 80 units a side at x = 1000 (prop 0) and x = 2000 (prop 1), both drawn this frame,
    // on a segment 3,000 units long along x.
    float v[8][3];
    for (unsigned i = 0; i < 8; ++i)
        for (unsigned k = 0; k < 3; ++k)
            v[i][k] = (i >> k & 1) ? 40.0f : -40.0f;
    static const u16 faces[36] = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                                  2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
    HGrGeoset geoset = GrGeosetCreate(8, GR_FVF_POSITION, v, 36, faces, 0);
    u32 texels[16] = {};
    const Coord2u dims = {4, 4};
    void *levels[1] = {texels};
    HGrTexture texture = GrTextureCreate(levels, GR_FORMAT_ARGB8888, &dims, 1, 0);
    const unsigned op = 0;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, nullptr, nullptr, nullptr,
                                            GR_MATERIAL_DISABLE_CULLING, 2);
    Props *props = MapGetCurrent()->props;
    PropFile file;
    file.radius = 60;
    file.height = 50;
    file.base = -50;
    IProps::Prop prop[2] = {};
    const unsigned firstModel = props->grModels.Count(), firstProp = props->propArray.Count();
    for (unsigned i = 0; i < 2; ++i) {
        const Coord3f at = {1000.0f * (i + 1), 0, 0};
        HGrModel model = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformSetIdentity(GR_TRANSFORM_WORLD);
        GrTransformTranslate(GR_TRANSFORM_WORLD, &at);
        GrModelSetTransform(model, 0);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
        prop[i].position[0] = at.x;
        prop[i].scale = 1;
        prop[i].modelData = &file;
        prop[i].model = (HModel)&prop[i];  // only tested for presence
        prop[i].grIndex = props->grModels.Count();
        prop[i].grCount = 1;
        prop[i].drawnFrame = props->frameCounter;
        props->grModels.Add(model);
        props->propArray.Add(&prop[i]);
    }
    const Coord3f start = {0, 0, 0}, end = {3000, 0, 0};
    Coord3f hit = {};
    u32 index = 9;
    EXPECT_TRUE(MapFindPropOnSegment(&start, &end, &hit, &index));
    EXPECT_EQ(index, firstProp);
    EXPECT_NEAR(hit.x, 960.0f, 0.01f);
    // From the far end the other box is the nearer.
    EXPECT_TRUE(MapFindPropOnSegment(&end, &start, &hit, &index));
    EXPECT_EQ(index, firstProp + 1);
    EXPECT_NEAR(hit.x, 2040.0f, 0.01f);
    // A segment that stops short of both finds nothing.
    const Coord3f shortEnd = {900, 0, 0};
    EXPECT_FALSE(MapFindPropOnSegment(&start, &shortEnd, &hit, &index));

    for (unsigned i = firstModel; i < props->grModels.Count(); ++i)
        HandleClose(props->grModels[i]);
    props->grModels.SetCount(firstModel);
    props->propArray.SetCount(firstProp);
    HandleClose(material);
    HandleClose(texture);
    HandleClose(geoset);
    HandleClose(device);
    GrDeviceSetInterfaceEntry(GR_INTERFACE_DDI, previous);
}

TEST(MapPathTexture, TexelsAverageTheTilesTheyCover) {
    struct Case {
        Coord2u dims;
        std::vector<u8> tiles;
        Coord2u size;
        std::vector<u16> texels;
    } cases[] = {
        // Equal sizes: a walkable tile (0, covered by the path) is full red, a blocked one (1)
        // black.
        {{2, 2}, {0, 1, 1, 0}, {2, 2}, {0x7800, 0, 0, 0x7800}},
        // 3 x 1 tiles on 4 x 1 texels: each texel covers three quarters of a tile, the middle
        // ones a quarter of a walkable tile and half of a blocked one (1/3 of 15).
        {{3, 1}, {0, 1, 0}, {4, 1}, {15 << 11, 5 << 11, 5 << 11, 15 << 11}},
        // The width is at least the height.
        {{1, 2}, {0, 0}, {2, 2}, {0x7800, 0x7800, 0x7800, 0x7800}},
    };
    for (const Case &c : cases) {
        TArray<u8> tiles;
        tiles.AddN(c.tiles.data(), (unsigned)c.tiles.size());
        Coord2u size;
        TArray<u16> texels;
        MapBuildPathTextureImage(c.dims, tiles, &size, &texels);
        EXPECT_EQ(size.x, c.size.x);
        EXPECT_EQ(size.y, c.size.y);
        EXPECT_EQ(std::vector<u16>(texels.begin(), texels.end()), c.texels);
    }
}

TEST_F(MapApiTest, FireworksAnswerThroughTheMap) {
    const EnvValues before = *EnvGetGlobalForTest(MapGetCurrent()->environment);
    const unsigned names = MapNameGetCount();
    const char16_t *const textures[4] = {u"a.dds", u"b.dds", u"c.dds", u"d.dds"};
    EXPECT_TRUE(MapStartFireworks(textures, u"night.dds", nullptr, FALSE));
    EXPECT_FALSE(MapStartFireworks(textures, u"night.dds", nullptr, TRUE));
    Update({0, 0, -500}, {0, 10, 0});
    MapStopFireworks();
    EXPECT_EQ(memcmp(&before, EnvGetGlobalForTest(MapGetCurrent()->environment), sizeof before), 0);
    EXPECT_EQ(MapNameGetCount(), names);
    EXPECT_EQ(EnvFireworksGetEmitterCount(), 0u);
}

TEST_F(MapApiTest, ThePropStateReadsBackWhatThePropCallsSet) {
    MapPropState state;
    EXPECT_EQ(MapGetPropCount(), 0u);  // the default map has no props
    EXPECT_FALSE(MapGetPropState(0, &state));
    CTestDir dir;
    TestWriteFile(dir.File("m.map"), Fixture("Gadget.bloat.map"));
    ASSERT_TRUE(MapCreate(TestU16(dir.File("m.map")).c_str(), 0, nullptr, nullptr));
    EXPECT_EQ(MapGetPropCount(), 1u);
    EXPECT_FALSE(MapGetPropState(1, &state));

    // As loaded: nothing played or coloured, its one path layer open, its sight box in no state.
    ASSERT_TRUE(MapGetPropState(0, &state));
    EXPECT_EQ(state.id, 1u);
    EXPECT_EQ(state.sequence, 0u);
    EXPECT_EQ(state.colorIndex, 0u);
    EXPECT_EQ(state.variantParam, 0u);
    EXPECT_EQ(state.pathLayers, 1u);
    EXPECT_EQ(state.pathOpen, 1u);
    EXPECT_EQ(state.sightState, 0u);

    MapPropPlaySequence(1, 0x1234, 3);
    MapPropSetModelFile(1, 0.5f, 1, 0, 1, 1);
    MapPropSetVariant(1, 0x77, nullptr);
    MapSetPropPathBlocked(1, 0, FALSE);
    MapSetPropPathBlocked(1, 5, TRUE);  // a layer the prop has no map for changes nothing
    MapSetSightEnabled(1, 1);
    ASSERT_TRUE(MapGetPropState(0, &state));
    EXPECT_EQ(state.sequence, 0x1234u);
    EXPECT_EQ(state.sequenceFlags, 3u);
    EXPECT_EQ(state.colorIndex, 1u);
    EXPECT_EQ(state.variantParam, 0x77u);
    EXPECT_EQ(state.pathOpen, 0u);
    EXPECT_EQ(state.sightState, 1u);

    MapPropSetVariant(1, 0, nullptr);
    MapSetPropPathBlocked(1, 0, TRUE);
    MapSetSightEnabled(1, 2);
    ASSERT_TRUE(MapGetPropState(0, &state));
    EXPECT_EQ(state.variantParam, 0u);
    EXPECT_EQ(state.pathOpen, 1u);
    EXPECT_EQ(state.sightState, 2u);
}
