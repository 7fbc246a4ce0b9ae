// Ground overlays on the current map, drawn through the recording back end.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "Base/Rtl/Handle.h"
#include "Engine/Gr/DdiRecord/DdiRecord.h"
#include "Engine/Gr/GrDdiCmd.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrModelInt.h"
#include "Engine/Gr/GrTextureInt.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapInt.h"
#include "Engine/Map/MapOverlayInt.h"
#include "Engine/Map/Path/PathData.h"
#include "Engine/Map/Props/PropsInt.h"
#include "Engine/Model/Model.h"
#include "Engine/Map/Terrain/TerrainRecord.h"
#include "Engine/Sound/Snd.h"
#include "Tests/Engine/Model/MdlTestFile.h"
#include "Tests/TestSupport.h"

namespace {

HGrTexture Solid(u32 argb) {
    u32 texels[16];
    for (u32 &t : texels)
        t = argb;
    const Coord2u dims = {4, 4};
    void *levels[1] = {texels};
    return GrTextureCreate(levels, GR_FORMAT_ARGB8888, &dims, 1, 0);
}

std::vector<Coord3f> Vertices(HGrGeoset geoset) {
    if (!geoset)
        return {};
    u32 count, fvf;
    const void *data;
    GrGeosetGetVertexInfo(GrGeosetGetId(GrGeosetFromHandle(geoset)), &count, &data, &fvf);
    const Coord3f *v = (const Coord3f *)data;
    return std::vector<Coord3f>(v, v + count);
}

bool Same(const std::vector<Coord3f> &a, const std::vector<Coord3f> &b) {
    return a.size() == b.size() && (a.empty() || !memcmp(a.data(), b.data(), a.size() * sizeof a[0]));
}

Coord3f Apply(const GrMatrix &m, Coord3f p) {
    GrMatrixTransformPoints(&m, 1, &p);
    return p;
}

// The default map (6144 units a side around the origin) on the recording device, with the view
// at identity so that texture transforms read world coordinates directly.
class MapOverlayTest : public ::testing::Test {
protected:
    void SetUp() override {
        SndResetForTest();
        m_previous = GrDeviceSetInterfaceEntry(GR_INTERFACE_DDI, DdiRecordExecute);
        DdiRecordSetLogging(FALSE);
        m_device = GrDeviceCreate(GR_INTERFACE_DDI, 0, nullptr);
        ASSERT_NE(m_device, nullptr);
        GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
        GrDeviceValidate(m_device);
        MapCreate(u"(null)", 0, nullptr, nullptr);
        Heights([](double, double) { return -100.0; });
        m_texture[0] = Solid(0xFFFFFFFF);
        m_texture[1] = Solid(0x80FF0000);
        GrTransformPush(GR_TRANSFORM_VIEW);
        GrTransformSetIdentity(GR_TRANSFORM_VIEW);
    }
    void TearDown() override {
        GrTransformPop(GR_TRANSFORM_VIEW, 1);
        for (HMapOverlay h : m_overlays)
            HandleCloseSafe(h);
        MapDestroy();
        for (HGrTexture t : m_texture)
            HandleCloseSafe(t);
        if (m_device)
            HandleClose(m_device);
        GrDeviceSetInterfaceEntry(GR_INTERFACE_DDI, m_previous);
        SndResetForTest();
    }
    // Every terrain sample takes f at its world position; every chunk is queried.
    void Heights(const std::function<double(double, double)> &f) {
        ClientTerrain *t = MapGetCurrent()->terrain;
        for (u32 y = 0; y <= t->dims.y; ++y)
            for (u32 x = 0; x <= t->dims.x; ++x) {
                const float h = (float)f(t->rect.x0 + 96.0 * x, t->rect.y1 - 96.0 * y);
                memcpy(BlockGridCell(&t->mapMgr.m_heights, x, y), &h, sizeof h);
            }
        const Rect2u all = {0, 0, t->chunkDims.x, t->chunkDims.y};
        TerrainComputeHeightRanges(&t->mapMgr, &all);
        t->update.m_activeRect = all;
    }
    HMapOverlay Radius(float r, u32 layers = 1, const u32 *flags = nullptr) {
        HMapOverlay h = MapOverlayCreateRadius(r, layers, m_texture, flags);
        m_overlays.push_back(h);
        return h;
    }
    HMapOverlay Rect(Rect2f r, u32 layers = 1, const u32 *flags = nullptr) {
        HMapOverlay h = MapOverlayCreate(&r, layers, m_texture, flags);
        m_overlays.push_back(h);
        return h;
    }
    static void Place(HMapOverlay h, float x, float y, float s = 0, float c = 1, u32 plane = 0) {
        const AgentPoint p = {x, y, plane, nullptr};
        const float direction[2] = {s, c};
        MapOverlaySetPosition(h, &p, direction);
    }
    std::vector<HGrModel> Render(float elapsed = 0) {
        TArray<HGrModel> models;
        MapOverlaysRender(MapGetCurrent()->overlays, MapGetCurrent(), elapsed, &models);
        return std::vector<HGrModel>(models.begin(), models.end());
    }
    static void Invalidate() { MapOverlaysInvalidate(MapGetCurrent()->overlays); }
    static CMapOverlay *Obj(HMapOverlay h) { return MapOverlayFromHandle(h); }
    static CIGrModel *Model(HMapOverlay h) { return GrModelFromHandle(Obj(h)->m_model); }

    DdiEntry m_previous = nullptr;
    HGrDevice m_device = nullptr;
    HGrTexture m_texture[2] = {};
    std::vector<HMapOverlay> m_overlays;
};

TEST_F(MapOverlayTest, ShapesAtCreationAndFromTheSetters) {
    // Creation raises a radius to 1 and a side to 1 unit; the setters store what they are given.
    HMapOverlay ring = Radius(0.3f);
    CMapOverlay *o = Obj(ring);
    EXPECT_EQ(o->m_flags, (u32)MAP_OVERLAY_FLAG_CIRCLE);
    EXPECT_EQ(o->m_radius, 1.0f);
    EXPECT_EQ(o->m_texScale[0], 0.5f);
    EXPECT_EQ(o->m_texScale[1], 0.5f);
    EXPECT_EQ(o->m_rect.x0, -1.0f);
    EXPECT_EQ(o->m_rect.y1, 1.0f);
    EXPECT_EQ(o->m_color, 0xFFFFFFFFu);
    EXPECT_EQ(o->m_invScale, 1.0f);

    HMapOverlay box = Rect({10, 20, 10.5f, 24});
    o = Obj(box);
    EXPECT_EQ(o->m_flags, 0u);
    EXPECT_EQ(o->m_rect.x1, 11.0f);
    EXPECT_EQ(o->m_rect.y1, 24.0f);
    EXPECT_FLOAT_EQ(o->m_radius, 0.5f * std::sqrt(17.0f));
    EXPECT_EQ(o->m_texScale[0], 1.0f);
    EXPECT_EQ(o->m_texScale[1], -0.25f);

    MapOverlaySetRadius(box, 0.5f);
    EXPECT_EQ(o->m_flags, (u32)(MAP_OVERLAY_FLAG_CIRCLE | MAP_OVERLAY_FLAG_DIRTY));
    EXPECT_EQ(o->m_radius, 0.5f);
    EXPECT_EQ(o->m_texScale[0], 1.0f);
    const Rect2f wide = {-4, -1, 4, 1};
    MapOverlaySetRect(box, &wide);
    EXPECT_EQ(o->m_flags, (u32)MAP_OVERLAY_FLAG_DIRTY);
    EXPECT_FLOAT_EQ(o->m_radius, std::sqrt(17.0f));
    EXPECT_EQ(o->m_texScale[0], 0.125f);
    EXPECT_EQ(o->m_texScale[1], -0.5f);
    MapOverlaySetScale(box, 0.25f);
    EXPECT_EQ(o->m_invScale, 4.0f);

    // Both overlays are in the map's list, in creation order; closing one unlinks it.
    OverlayManager *mgr = MapGetCurrent()->overlays;
    EXPECT_EQ(mgr->head, Obj(ring));
    EXPECT_EQ(mgr->tail, o);
    HandleClose(ring);
    m_overlays.erase(m_overlays.begin());
    EXPECT_EQ(mgr->head, o);
    EXPECT_EQ(o->m_prev, nullptr);
}

TEST_F(MapOverlayTest, TheMaterialHasOneLayerPerTexture) {
    const u32 flags[2] = {MAP_OVERLAY_LAYER_TEX_OP, MAP_OVERLAY_LAYER_TEX_FLAGS2};
    HMapOverlay h = Radius(5, 2, flags);
    // Equal materials are one object: build the expected one from the arguments. The ground's
    // triangles turn both ways, so nothing is culled.
    const unsigned ops[2] = {15, 7};
    const u32 texFlags[2] = {0x980, 0x99A};
    const int texArray[2] = {-1, -1}, texTransform[2] = {0, 1};
    HGrMaterial want = GrMaterialCreate(2, m_texture, ops, texFlags, texArray, texTransform,
                                        64 | GR_MATERIAL_DISABLE_CULLING, 4);
    EXPECT_EQ(GrMaterialFromHandle(Obj(h)->m_material), GrMaterialFromHandle(want));

    // A new texture rebuilds the material, and a model already made takes it.
    Place(h, 0, 0);
    ASSERT_EQ(Render().size(), 1u);
    MapOverlaySetLayerTexture(h, 0, m_texture[1]);
    const HGrTexture swapped[2] = {m_texture[1], m_texture[1]};
    HGrMaterial want2 = GrMaterialCreate(2, swapped, ops, texFlags, texArray, texTransform,
                                        64 | GR_MATERIAL_DISABLE_CULLING, 4);
    EXPECT_EQ(GrMaterialFromHandle(Obj(h)->m_material), GrMaterialFromHandle(want2));
    EXPECT_EQ(Model(h)->m_submodel[0].material, GrMaterialFromHandle(want2));
    HGrTexture got = MapOverlayGetLayerTexture(h, 0);
    EXPECT_EQ(IGrTextureFromHandle(got), IGrTextureFromHandle(m_texture[1]));
    HandleClose(got);
    HandleClose(want);
    HandleClose(want2);
}

TEST_F(MapOverlayTest, ProjectedGroundIsTheTerrainQuerys) {
    Heights([](double x, double y) { return -100 - 0.05 * x + 0.02 * y; });
    MapContext *map = MapGetCurrent();
    HMapOverlay ring = Radius(150);
    // A rectangle turned a quarter turn: (x, y) relative becomes (-y, x).
    HMapOverlay box = Rect({-100, -20, 100, 20});
    EXPECT_TRUE(Render().empty());  // not placed yet: nothing collected
    Place(ring, 500, 700);
    Place(box, -1000, 300, 1, 0);
    std::vector<HGrModel> drawn = Render();
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[0], Obj(ring)->m_model);
    EXPECT_EQ(drawn[1], Obj(box)->m_model);

    HGrGeoset geoset = nullptr;
    BOOL changed = FALSE;
    u32 hash = 0;
    const float circle[3] = {500, 700, 150};
    TerrainQueryGeometry(map->terrain, circle, &geoset, &changed, &hash);
    EXPECT_TRUE(Same(Vertices(Obj(ring)->m_geoset), Vertices(geoset)));
    EXPECT_FALSE(Vertices(geoset).empty());
    EXPECT_EQ(Obj(ring)->m_checksum, hash);
    const Coord2f corners[4] = {{-980, 200}, {-1020, 200}, {-1020, 400}, {-980, 400}};
    TerrainQueryGeometryRect(map->terrain, corners, &geoset, &changed, &hash);
    EXPECT_TRUE(Same(Vertices(Obj(box)->m_geoset), Vertices(geoset)));
    HandleCloseSafe(geoset);

    // One submodel over that geometry, in the overlay's colour, half a unit above the ground.
    CIGrModel *model = Model(ring);
    ASSERT_EQ(model->m_submodel.Count(), 1u);
    EXPECT_EQ(model->m_submodel[0].geoset, GrGeosetFromHandle(Obj(ring)->m_geoset));
    EXPECT_EQ(model->m_submodel[0].color, 0xFFFFFFFFu);
    const GrMatrix *world = IGrModelGetTransformMatrix(model, 0);
    const Coord3f p = Apply(*world, {3, 4, 5});
    EXPECT_EQ(p.x, 3.0f);
    EXPECT_EQ(p.z, 4.5f);
}

TEST_F(MapOverlayTest, ReprojectedWhenMovedOrTheCameraMoves) {
    HMapOverlay h = Radius(100);
    Place(h, 0, 0);
    Render();
    const std::vector<Coord3f> flat = Vertices(Obj(h)->m_geoset);
    ASSERT_FALSE(flat.empty());
    const HGrModel first = Obj(h)->m_model;

    // The ground changes under it: nothing is collected again until something moves.
    Heights([](double x, double) { return -100 - 0.1 * x; });
    Render();
    EXPECT_TRUE(Same(Vertices(Obj(h)->m_geoset), flat));
    // The same position and direction again do not count as a move.
    Place(h, 0, 0);
    Render();
    EXPECT_TRUE(Same(Vertices(Obj(h)->m_geoset), flat));

    // The camera moved: the new ground, and a new model on it.
    const Coord3f eye = {0, -500, -800}, target = {0, 0, -100}, up = {0, 0, -1};
    MapUpdate(0, &eye, &target, &up, nullptr);
    Render();
    EXPECT_FALSE(Same(Vertices(Obj(h)->m_geoset), flat));
    EXPECT_NE(Obj(h)->m_model, nullptr);
    EXPECT_FALSE(MapGetCurrent()->overlays->invalidateAll);
    (void)first;

    // Off the terrain there is nothing to draw, and the old model goes.
    Place(h, 50000, 50000);
    EXPECT_TRUE(Render().empty());
    EXPECT_EQ(Obj(h)->m_model, nullptr);
    EXPECT_EQ(Obj(h)->m_geoset, nullptr);
}

TEST_F(MapOverlayTest, HiddenOrTransparentOverlaysAreSkippedAndCatchUpLater) {
    HMapOverlay h = Radius(100);
    Place(h, 0, 0);
    ASSERT_EQ(Render().size(), 1u);
    const std::vector<Coord3f> before = Vertices(Obj(h)->m_geoset);

    // Alpha 0: not drawn, and neither a move nor a camera change collects anything.
    MapOverlaySetAlpha(h, 0);
    Place(h, 1000, 0);
    Invalidate();
    EXPECT_TRUE(Render().empty());
    EXPECT_TRUE(Same(Vertices(Obj(h)->m_geoset), before));
    // Visible again: collected at the new place on its next draw.
    MapOverlaySetAlpha(h, 255);
    ASSERT_EQ(Render().size(), 1u);
    EXPECT_FALSE(Same(Vertices(Obj(h)->m_geoset), before));

    // Hidden through a camera change: the change is caught up once it shows.
    MapOverlayHide(h);
    const std::vector<Coord3f> at1000 = Vertices(Obj(h)->m_geoset);
    Heights([](double x, double) { return -100 - 0.1 * x; });
    Invalidate();
    EXPECT_TRUE(Render().empty());
    MapOverlayShow(h);
    ASSERT_EQ(Render().size(), 1u);
    EXPECT_FALSE(Same(Vertices(Obj(h)->m_geoset), at1000));
}

TEST_F(MapOverlayTest, ColourSettersTouchTheModelOnlyOnAChange) {
    HMapOverlay h = Radius(100);
    Place(h, 0, 0);
    Render();
    CIGrModel *model = Model(h);
    // A mark on the model shows whether a setter wrote to it.
    const u32 mark = 0x12345678;
    GrModelSetSubmodelColor(Obj(h)->m_model, 0, &mark);
    const u8 white[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    MapOverlaySetColor(h, white);
    MapOverlaySetAlpha(h, 0xFF);
    EXPECT_EQ(model->m_submodel[0].color, mark);

    // Bytes in memory order: blue, green, red, alpha.
    const u8 colour[4] = {0x10, 0x20, 0x30, 0x40};
    MapOverlaySetColor(h, colour);
    EXPECT_EQ(Obj(h)->m_color, 0x40302010u);
    EXPECT_EQ(model->m_submodel[0].color, 0x40302010u);
    MapOverlaySetAlpha(h, 0x80);
    EXPECT_EQ(model->m_submodel[0].color, 0x80302010u);
}

TEST_F(MapOverlayTest, LayerAnimation) {
    // Layer 0 pulses its alpha at 0.25 Hz, depth 0.5; layer 1 turns a quarter turn a second and
    // pulses its scale at 0.25 Hz, depth 1, a second ahead.
    const u32 flags[2] = {MAP_OVERLAY_LAYER_ALPHA_PULSE,
                          MAP_OVERLAY_LAYER_ROTATE | MAP_OVERLAY_LAYER_SCALE_PULSE};
    HMapOverlay h = Radius(100, 2, flags);
    const float quarter = 1.5707963f;
    const MapOverlayParam params[] = {{0, 0, 0.5f}, {0, 1, 0}, {0, 2, 0.25f},
                                      {1, 6, quarter}, {1, 3, 1}, {1, 4, 1}, {1, 5, 0.25f}};
    MapOverlaySetLayerParams(h, 6, params);
    MapOverlaySetLayerParams(h, 1, params + 6);
    Place(h, 300, -200, 0, 1);
    MapOverlaySetScale(h, 0.5f);

    // t = 1: sin(pi / 2) = 1, so the alpha is 255 x (1 - 0.5) = 127.5, which rounds to 128.
    ASSERT_EQ(Render(1).size(), 1u);
    EXPECT_EQ(Model(h)->m_submodel[0].color, 0x80FFFFFFu);

    // Layer 0 keeps the direction; scale 2 x 0.5 / 100 per unit: the centre maps to (0.5, 0.5)
    // and 50 units east to the right edge.
    const GrMatrix &t0 = Model(h)->m_texTransform[0];
    Coord3f uv = Apply(t0, {300, -200, 0});
    EXPECT_NEAR(uv.x, 0.5f, 1e-5);
    EXPECT_NEAR(uv.y, 0.5f, 1e-5);
    uv = Apply(t0, {350, -200, 0});
    EXPECT_NEAR(uv.x, 1.0f, 1e-5);
    EXPECT_NEAR(uv.y, 0.5f, 1e-5);
    // Layer 1 at t = 1: a quarter turn, and the scale pulse at sin(pi) = 0 doubles the scale:
    // 25 units east reach the top edge.
    const GrMatrix &t1 = Model(h)->m_texTransform[1];
    uv = Apply(t1, {325, -200, 0});
    EXPECT_NEAR(uv.x, 0.5f, 1e-5);
    EXPECT_NEAR(uv.y, 1.0f, 1e-5);

    // t = 2: sin(pi) = 0, alpha 255 x 0.75 = 191.25.
    Render(1);
    EXPECT_EQ(MapGetCurrent()->overlays->time, 2.0);
    EXPECT_EQ(Model(h)->m_submodel[0].color >> 24, 191u);

    // A view is undone first: the texture follows world positions whatever the camera.
    const Coord3f eye = {0, -500, -800}, target = {0, 0, -100}, up = {0, 0, -1};
    GrTransformLookAt(GR_TRANSFORM_VIEW, &eye, &target, &up);
    Render(0);
    Coord3f viewed = {350, -200, 0};
    GrTransformPoints(GR_TRANSFORM_VIEW, FALSE, 1, &viewed);
    uv = Apply(Model(h)->m_texTransform[0], viewed);
    EXPECT_NEAR(uv.x, 1.0f, 1e-4);
    EXPECT_NEAR(uv.y, 0.5f, 1e-4);
    GrTransformSetIdentity(GR_TRANSFORM_VIEW);
}

TEST_F(MapOverlayTest, AFullDepthScalePulseAtItsPeakStaysFinite) {
    // Depth 1 at 0.25 Hz: at t = 1 the sine is 1 and the pulse's divisor 0.
    const u32 flags[1] = {MAP_OVERLAY_LAYER_SCALE_PULSE};
    HMapOverlay h = Radius(100, 1, flags);
    const MapOverlayParam params[] = {{0, 3, 1}, {0, 4, 0}, {0, 5, 0.25f}};
    MapOverlaySetLayerParams(h, 3, params);
    Place(h, 300, -200);
    ASSERT_EQ(Render(1).size(), 1u);
    const GrMatrix &m = Model(h)->m_texTransform[0];
    for (const auto &row : m.m)
        for (float v : row)
            EXPECT_TRUE(std::isfinite(v));
    // The texture shrinks to a speck at the centre: one unit east already lies past its edge.
    Coord3f uv = Apply(m, {300, -200, 0});
    EXPECT_NEAR(uv.x, 0.5f, 1e-3);
    EXPECT_NEAR(uv.y, 0.5f, 1e-3);
    EXPECT_GT(Apply(m, {301, -200, 0}).x, 1.0f);
}

TEST(MapOverlayParams, TheRulesOfTheLayerFlags) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Layer {
        u32 flags;
        float p[MAP_OVERLAY_PARAMS];
    };
    const float d[MAP_OVERLAY_PARAMS] = {0.5f, 0, 0.5f, 0.1f, 0, 2.0f, 0.7853982f};
    auto with = [&](u32 flags, unsigned i, float v) {
        Layer l{flags, {}};
        memcpy(l.p, d, sizeof d);
        l.p[i] = v;
        return l;
    };
    const u32 A = MAP_OVERLAY_LAYER_ALPHA_PULSE, S = MAP_OVERLAY_LAYER_SCALE_PULSE;
    struct Case {
        std::vector<Layer> layers;
        BOOL valid;
    } cases[] = {
        {{with(A, 0, 1)}, TRUE},
        {{with(A, 0, 0)}, FALSE},
        {{with(A, 0, nan)}, FALSE},
        {{with(A, 2, -1)}, FALSE},
        {{with(A, 2, 0)}, TRUE},
        {{with(A, 2, 0.5f), with(A, 2, 0.5f)}, TRUE},
        // The pulsing layers share one colour: depth, phase and frequency must agree.
        {{with(A, 2, 0.5f), with(A, 2, 1.0f)}, FALSE},
        {{with(A, 1, 0.5f), with(A, 1, 0)}, FALSE},
        // A layer without the pulse does not take part.
        {{with(A, 2, 0.5f), with(0, 2, 1.0f)}, TRUE},
        {{with(0, 0, 7)}, TRUE},
        {{with(S, 3, 1)}, TRUE},
        {{with(S, 3, 1.5f)}, FALSE},
        {{with(S, 3, 0)}, FALSE},
        {{with(S, 5, -0.5f)}, FALSE},
        {{with(S, 5, nan)}, FALSE},
    };
    int i = 0;
    for (const Case &c : cases) {
        CMapOverlay *overlay = new CMapOverlay();
        overlay->AddRef();
        for (const Layer &l : c.layers) {
            MapOverlayLayer layer{nullptr, l.flags, {}};
            memcpy(layer.params, l.p, sizeof l.p);
            overlay->m_layerArray.Add(layer);
        }
        EXPECT_EQ(MapOverlayValidateParams(overlay), c.valid) << "case " << i;
        overlay->Release();
        ++i;
    }
}

using MapOverlayDeathTest = MapOverlayTest;

TEST_F(MapOverlayDeathTest, OurOwnCallersMistakesAreFatal) {
    const u32 flags[2] = {MAP_OVERLAY_LAYER_ALPHA_PULSE, MAP_OVERLAY_LAYER_ALPHA_PULSE};
    HMapOverlay h = Radius(10, 2, flags);
    const MapOverlayParam mismatch[] = {{1, 2, 1.0f}};
    EXPECT_EXIT(MapOverlaySetLayerParams(h, 1, mismatch), ::testing::ExitedWithCode(1), "validated");
    const MapOverlayParam layer[] = {{2, 0, 1.0f}};
    EXPECT_EXIT(MapOverlaySetLayerParams(h, 1, layer), ::testing::ExitedWithCode(1),
                "ptr->layerIndex < m_layerArray.Count\\(\\)");
    const MapOverlayParam param[] = {{0, 7, 1.0f}};
    EXPECT_EXIT(MapOverlaySetLayerParams(h, 1, param), ::testing::ExitedWithCode(1),
                "ptr->param < MAP_OVERLAY_PARAMS");
    EXPECT_EXIT(MapOverlaySetScale(h, 1.5f), ::testing::ExitedWithCode(1), "scale <= 1.0f");
    EXPECT_EXIT(MapOverlayGetLayerTexture(h, 2), ::testing::ExitedWithCode(1), "index < m_count");
    const Rect2f empty = {5, 0, 5, 10};
    EXPECT_EXIT(MapOverlayCreate(&empty, 1, m_texture, nullptr), ::testing::ExitedWithCode(1),
                "!MathRectIsEmpty\\(rect\\)");
}

TEST_F(MapOverlayTest, AHandleOutlivesItsMap) {
    HMapOverlay h = Radius(100);
    Place(h, 0, 0);
    ASSERT_EQ(Render().size(), 1u);
    MapDestroy();
    // Unlinked, without graphics objects, and its setters still work.
    CMapOverlay *o = Obj(h);
    EXPECT_EQ(o->m_manager, nullptr);
    EXPECT_EQ(o->m_model, nullptr);
    EXPECT_EQ(o->m_geoset, nullptr);
    EXPECT_EQ(o->m_material, nullptr);
    const u8 colour[4] = {1, 2, 3, 4};
    MapOverlaySetColor(h, colour);
    MapOverlaySetLayerTexture(h, 0, m_texture[1]);
    EXPECT_EQ(o->m_material, nullptr);
    Place(h, 10, 10);
    const MapOverlayParam params[] = {{0, 6, 2.0f}};
    MapOverlaySetLayerParams(h, 1, params);

    // The next map never draws it.
    MapCreate(u"(null)", 0, nullptr, nullptr);
    Invalidate();
    EXPECT_TRUE(Render().empty());
    EXPECT_EQ(MapGetCurrent()->overlays->head, nullptr);
    // Closing the last handle frees it (a freed list would show under the address sanitizer).
    HandleClose(h);
    m_overlays.clear();
}

TEST_F(MapOverlayTest, AOneOffFrameLeavesOverlaysAlone) {
    const Coord3f eye = {500, 0, -800}, target = {500, 100, 0}, up = {0, 0, -1};
    MapUpdate(0, &eye, &target, &up, nullptr);
    HMapOverlay h = Radius(100);
    Place(h, 0, 0);
    const Coord3f otherEye = {0, 500, -800};
    MapRenderFrame(&otherEye, &target, &up, nullptr);
    EXPECT_EQ(Obj(h)->m_model, nullptr);
    EXPECT_TRUE(Obj(h)->m_flags & MAP_OVERLAY_FLAG_DIRTY);
    // The game view's next scene draws it.
    TArray<HGrModel> models;
    MapRenderScene(0, &models, nullptr, nullptr, nullptr);
    EXPECT_NE(Obj(h)->m_model, nullptr);
    bool listed = false;
    for (HGrModel m : models)
        listed |= m == Obj(h)->m_model;
    EXPECT_TRUE(listed);
}

TEST_F(MapOverlayTest, NothingIsDrawnBeforeTheFirstPlacement) {
    HMapOverlay ring = Radius(100);
    HMapOverlay box = Rect({-50, -50, 50, 50});
    Invalidate();
    EXPECT_TRUE(Render().empty());
    // The origin without a turn is a placement like any other.
    Place(ring, 0, 0);
    Place(box, 0, 0);
    EXPECT_EQ(Render().size(), 2u);
}

TEST_F(MapOverlayTest, OnAPropItLiesOnTheCollisionLayerUnderIt) {
    // A roof of two slopes (the model tests' fixture) placed at (1000, 2000, 30) as prop 0, whose
    // collision layer 0 is the path's next map.
    using namespace mdltest;
    const std::vector<float> roof = {0, 0, 0,    0, 100, 0,   50, 0, -40,
                                     50, 0, -40, 0, 100, 0,   50, 100, -40,
                                     50, 0, -40, 50, 100, -40, 100, 0, 0,
                                     100, 0, 0,  50, 100, -40, 100, 100, 0};
    CTestDir dir;
    TestWriteFile(dir.File("roof.mdl"), Riff({{MDL_CHUNK_GEOMETRY, WithCollision(TriangleGeometry(), {roof})},
                                             {MDL_CHUNK_SKELETON, OneBoneSkeleton()}}));
    const Coord3f at{1000, 2000, 30};
    HModel model = ModelCreateFromFile(TestU16(dir.File("roof.mdl")).c_str(), &at);
    ASSERT_NE(model, nullptr);
    MapContext *map = MapGetCurrent();
    IProps::Prop prop{};
    prop.model = model;
    const unsigned propCount = map->props->propArray.Count();
    map->props->propArray.Add(&prop);
    // The default map's path has no maps: map 0 is the terrain's.
    TArray<PathMap> &pathMaps = map->path->staticData->map;
    const u32 pathMapCount = pathMaps.Count();
    PathMap pathMap{};
    if (!pathMaps.Count()) {
        pathMap.propIndex = 0xFFFFFFFF;
        pathMaps.Add(pathMap);
    }
    const u32 plane = pathMaps.Count();
    pathMap.propIndex = propCount;
    pathMap.propLayer = 0;
    pathMaps.Add(pathMap);

    HMapOverlay h = Radius(5);
    Place(h, 1020, 2050, 0, 1, plane);
    EXPECT_EQ(Render().size(), 1u);
    // The ground under it is the slope below: 16 above the prop's base there.
    float dist = INFINITY;
    const Coord3f origin{1020, 2050, -12000}, down{0, 0, 1};
    ASSERT_NE(Obj(h)->m_geoset, nullptr);
    EXPECT_TRUE(GrGeosetIntersectRayRadius(Obj(h)->m_geoset, &origin, &down, 0.0f, &dist));
    EXPECT_NEAR(-12000 + dist, 30 - 16, 0.05);
    // Off the roof there is nothing under it.
    Place(h, 1500, 2500, 0, 1, plane);
    EXPECT_TRUE(Render().empty());
    EXPECT_EQ(Obj(h)->m_geoset, nullptr);

    pathMaps.SetCount(pathMapCount);
    map->props->propArray.SetCount(propCount);
    HandleClose(model);
    ModelFileCacheDestroy();
}

TEST_F(MapOverlayTest, ThePlaneOfAPropThePathLacksDrawsNothing) {
    HMapOverlay h = Radius(100);
    Place(h, 0, 0, 0, 1, 7);
    EXPECT_TRUE(Render().empty());
    EXPECT_EQ(Obj(h)->m_geoset, nullptr);
}

TEST_F(MapOverlayTest, TheClockRestsWhileThereAreNoOverlays) {
    OverlayManager *mgr = MapGetCurrent()->overlays;
    Render(3);
    EXPECT_EQ(mgr->time, 0.0);
    HMapOverlay h = Radius(10);
    Render(3);
    Render(0.5f);
    EXPECT_EQ(mgr->time, 3.5);
    HandleClose(h);
    m_overlays.clear();
    Render(1);
    EXPECT_EQ(mgr->time, 0.0);
}

}  // namespace
