// Impostors: the switch distance, picture sets per facing, picture sizes, the fade and its shares of
// opacity, device resets and the repacking of full sheets.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Engine/Gr/GrModelInt.h"
#include "Engine/Gr/GrTextureSheet.h"
#include "Engine/Model/MdlAnim.h"
#include "Engine/Model/MdlImpostor.h"
#include "Engine/Model/MdlInt.h"
#include "Tests/Engine/Gr/GrGeosetFixture.h"
#include "Tests/Engine/Model/MdlTestFile.h"
#include "Tests/TestSupport.h"

namespace MdlImpostorTestNs {

namespace {

using namespace mdltest;

constexpr float kSwitch = 3000.0f;
constexpr u32 kCapsRenderTarget = 0x100000;

class MdlImpostorTest : public GrGeometryTest {
protected:
    void SetUp() override {
        GrGeometryTest::SetUp();
        GrDeviceSetMode(nullptr, GR_MODE_WINDOWED);
        GrDeviceSetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_CAPS, kCapsRenderTarget);
    }
    void TearDown() override {
        for (HModel m : m_models)
            HandleClose(m);
        ModelImpostorsReleaseSheets();
        ModelImpostorsSetSheetCountForTest(0);
        ModelViewSet(0, 0, 0, 0, 1, 0);
        ModelFileCacheDestroy();
        SndResetForTest();
        GrGeometryTest::TearDown();
    }
    // An impostor-capable model: enough triangles at the coarsest level, switch distance kSwitch.
    // With binary, the geometry also carries a binary material no geoset uses.
    std::u16string File(const char *name, ModelCylinder bound = {36, 72, 0}, bool binary = false) {
        std::vector<u16> indices;
        for (int i = 0; i < 100; ++i)
            indices.insert(indices.end(), {0, 1, 2});
        SkelSpec spec;
        spec.bound = bound;
        CBytes skel = Skeleton(spec);
        skel.Put(8, 2).Put(32, FloatWord(kSwitch));
        CBytes geom = TriangleGeometry({indices});
        if (binary) {
            // After the layered material and its layer: one binary material without constants.
            geom.Put(25, 1, 1);
            geom.b.insert(MDL_GEOMETRY_HEADER_BYTES + 8 + 9, std::string(9, '\0'));
        }
        TestWriteFile(m_dir.File(name), Riff({{MDL_CHUNK_GEOMETRY, geom}, {MDL_CHUNK_SKELETON, skel}}));
        return TestU16(m_dir.File(name));
    }
    HModel Create(const std::u16string &path, float degrees = 90, Coord3f at = {0, 0, 0}, u32 flags = 0) {
        const float r = degrees * 3.14159265f / 180;
        const Coord3f forward{std::cos(r), std::sin(r), 0}, up{0, 0, -1};
        HModel model = ModelCreate(path.c_str(), &at, flags, nullptr);
        EXPECT_TRUE(ModelIsLoaded(model));
        ModelSetPosition(model, &at, &forward, &up);
        m_models.push_back(model);
        return model;
    }
    static CModel *Get(HModel model) { return IModelFromHandle(model); }
    static u32 SetOf(HModel model) { return ModelImpostorGetSetForTest(Get(model)->m_impostor); }
    // One frame seen from eye: the instance, then the clock.
    static TArray<HGrModel> Frame(HModel model, Coord3f eye, i32 ticks, u32 *result = nullptr) {
        ModelViewSet(eye.x, eye.y, eye.z, 1, 0, 0);
        TArray<HGrModel> list;
        u32 r = ModelUpdate(model, (float)ticks / 100000.0f, &list, 0);
        if (result)
            *result = r;
        ModelFrameUpdate((float)ticks / 100000.0f);
        return list;
    }
    static bool Has(const TArray<HGrModel> &list, HGrModel m) {
        for (unsigned i = 0; i < list.Count(); ++i)
            if (list[i] == m)
                return true;
        return false;
    }
    static u32 QuadAlpha(HModel model) {
        HGrModel quad = ModelImpostorGetGrModel(Get(model)->m_impostor);
        return GrModelFromHandle(quad)->m_submodel[0].color >> 24;
    }
    CTestDir m_dir;
    std::vector<HModel> m_models;
};

}  // namespace

TEST(MdlImpostorMathTest, OctantsAndPictureSizes) {
    struct {
        float x, y;
        u32 octant;
    } octants[] = {
        {1, 0.5f, 3}, {-1, 0.5f, 0}, {1, -0.5f, 4}, {-1, -0.5f, 7}, {0.5f, 1, 2}, {-0.5f, 1, 1},
        {0.5f, -1, 5}, {-0.5f, -1, 6}, {0, 0, 5}, {1, 1, 2},
    };
    for (auto &c : octants)
        EXPECT_EQ(ModelImpostorOctant(c.x, c.y), c.octant) << c.x << " " << c.y;
    struct {
        float r, top, bottom;
        u32 w, h;
    } sizes[] = {
        {50, 20, 0, 64, 32}, {10, 100, 0, 32, 64}, {40, 80, 0, 32, 32}, {46, 80, 0, 64, 64},
        {20, 0, -91, 32, 64}, {36, 72, 0, 32, 32},
    };
    for (auto &c : sizes) {
        Coord2u s = ModelImpostorPictureSize(c.r, c.top, c.bottom);
        EXPECT_EQ(s.x, c.w) << c.r << " " << c.top;
        EXPECT_EQ(s.y, c.h) << c.r << " " << c.top;
    }
}

TEST_F(MdlImpostorTest, WithoutRenderTargetsThereAreNoSheets) {
    GrDeviceSetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_CAPS, 0);
    ModelImpostorsCreateSheets();
    EXPECT_FALSE(ModelImpostorsAvailable());
    HModel model = Create(File("m.mdl"));
    EXPECT_TRUE(Get(model)->m_flags & MODEL_FLAG_IMPOSTOR);
    TArray<HGrModel> list = Frame(model, {10000, 0, 0}, 1000);
    EXPECT_TRUE(Has(list, Get(model)->m_grModel));
    EXPECT_FALSE(Has(list, ModelImpostorGetGrModel(Get(model)->m_impostor)));
}

TEST_F(MdlImpostorTest, TheSwitchDistanceIsInclusiveAndTheFirstFarFrameShowsOnlyTheImpostor) {
    ModelImpostorsCreateSheets();
    ASSERT_TRUE(ModelImpostorsAvailable());
    const std::u16string path = File("m.mdl");
    struct {
        float distance;
        bool impostor;
    } cases[] = {{kSwitch, true}, {kSwitch - 0.5f, false}, {2 * kSwitch, true}};
    for (auto &c : cases) {
        HModel model = Create(path);
        HGrModel quad = ModelImpostorGetGrModel(Get(model)->m_impostor);
        u32 result = 0;
        TArray<HGrModel> list = Frame(model, {c.distance, 0, 0}, 1000, &result);
        EXPECT_EQ(Has(list, quad), c.impostor) << c.distance;
        EXPECT_EQ(Has(list, Get(model)->m_grModel), !c.impostor) << c.distance;
        EXPECT_EQ(result == 1, c.impostor) << c.distance;
        EXPECT_EQ(ModelImpostorGetFade(Get(model)->m_impostor), c.impostor ? MODEL_IMPOSTOR_FADE : 0);
    }
    // High detail keeps every model.
    ModelSetHighDetail(TRUE);
    TArray<HGrModel> list = Frame(m_models[0], {2 * kSwitch, 0, 0}, 1000);
    EXPECT_TRUE(Has(list, Get(m_models[0])->m_grModel));
    EXPECT_FALSE(Has(list, ModelImpostorGetGrModel(Get(m_models[0])->m_impostor)));
    ModelSetHighDetail(FALSE);
}

TEST_F(MdlImpostorTest, FacingsInOneOctantShareAPictureSetAndTheNextOctantHasItsOwn) {
    ModelImpostorsCreateSheets();
    const std::u16string path = File("m.mdl");
    HModel a = Create(path, 10), b = Create(path, 30), c = Create(path, 50);
    HModel variant = Create(path, 10, {0, 0, 0}, 0x40);
    EXPECT_EQ(SetOf(a), SetOf(b));
    EXPECT_NE(SetOf(a), SetOf(c));
    EXPECT_NE(SetOf(a), SetOf(variant));
    // Turning b into c's octant moves it to c's set.
    const Coord3f at{0, 0, 0}, forward{std::cos(0.9f), std::sin(0.9f), 0}, up{0, 0, -1};
    ModelSetPosition(b, &at, &forward, &up);
    EXPECT_EQ(SetOf(b), SetOf(c));
    // The pictures of one set are shared: two instances seen from one side render one picture.
    Frame(a, {5000, 100, 0}, 1000);
    HModel a2 = Create(path, 20);
    Frame(a2, {5000, 100, 0}, 1000);
    EXPECT_EQ(ModelImpostorGetCounter(IMP_COUNTER_TARGETS), 1u);
    EXPECT_EQ(ModelImpostorGetCounter(IMP_COUNTER_32), 1u);
}

TEST_F(MdlImpostorTest, ProjectedExtentsFollowTheCylinderAndTheDistance) {
    ModelImpostorsCreateSheets();
    HModel model = Create(File("wide.mdl", {50, 20, 0}));
    float e[4], depth;
    Coord2u size;
    ModelImpostorGetExtentsForTest(SetOf(model), e, &depth, &size);
    EXPECT_EQ(size.x, 64u);
    EXPECT_EQ(size.y, 32u);
    // The camera looks across the model: symmetric left and right, nearly the distance deep.
    EXPECT_NEAR(e[0], -e[2], 1e-2);
    EXPECT_GT(e[2], 45.0f);
    EXPECT_LT(e[2], 60.0f);
    EXPECT_GT(depth, kSwitch * 0.9659258f);
    EXPECT_LT(depth, kSwitch * 0.9659258f + 100);
    EXPECT_LT(e[1], e[3]);
}

TEST_F(MdlImpostorTest, TheFadeSharesTheOpacityBothWays) {
    ModelImpostorsCreateSheets();
    HModel model = Create(File("m.mdl"));
    ModelSetOpacity(model, 200);
    CModel *m = Get(model);
    HGrModel quad = ModelImpostorGetGrModel(m->m_impostor);
    // Near: the model alone, fully.
    Frame(model, {1000, 0, 0}, 1000);
    Frame(model, {1000, 0, 0}, 1000);
    EXPECT_EQ(ModelImpostorGetFade(m->m_impostor), 0);
    EXPECT_EQ(m->m_drawOpacity, 200u);
    // Going away the fade grows by the elapsed ticks; coming near it shrinks again.
    struct {
        float distance;
        i32 fade;
    } steps[] = {{5000, 1000},   {5000, 41000},  {5000, 81000},  {5000, 121000}, {5000, 150000},
                 {5000, 150000}, {1000, 110000}, {1000, 70000},  {1000, 30000},  {1000, 0}};
    for (auto &s : steps) {
        u32 result = 0;
        // The fade of a frame moves by the clock's advance since the impostor's last update.
        TArray<HGrModel> list = Frame(model, {s.distance, 0, 0}, 40000, &result);
        const i32 fade = ModelImpostorGetFade(m->m_impostor);
        EXPECT_EQ(fade, s.fade) << s.distance;
        if (fade == 0 || fade == MODEL_IMPOSTOR_FADE) {
            EXPECT_EQ(Has(list, quad), fade != 0);
            EXPECT_EQ(Has(list, m->m_grModel), fade == 0);
            continue;
        }
        ASSERT_TRUE(Has(list, quad));
        ASSERT_TRUE(Has(list, m->m_grModel));
        EXPECT_EQ(QuadAlpha(model) + m->m_drawOpacity, 200u) << fade;
        EXPECT_EQ(QuadAlpha(model), (u32)((float)fade / MODEL_IMPOSTOR_FADE * 200)) << fade;
    }
    EXPECT_EQ(m->m_drawOpacity, 200u);
}

TEST_F(MdlImpostorTest, APictureIsRenderedOnceIntoItsRegionAndAgainAfterADeviceReset) {
    ModelImpostorsCreateSheets();
    const std::u16string path = File("m.mdl");
    HModel a = Create(path, 0), b = Create(path, 180);
    auto targets = [] {
        GrDeviceFlush(nullptr);
        return DdiRecordFind(DDI_CMD_SET_RENDER_TARGET).size();
    };
    const size_t before = targets();
    GrDeviceSetDebugMode(nullptr, 2);
    Frame(a, {5000, 0, 0}, 1000);
    Frame(b, {5000, 0, 0}, 1000);
    Frame(a, {5000, 0, 0}, 1000);
    // Two pictures, each drawn once: a target set and a reset to the back buffer apiece.
    EXPECT_EQ(targets() - before, 4u);
    EXPECT_EQ(ModelImpostorGetCounter(IMP_COUNTER_TARGETS), 2u);
    // Drawing a picture leaves the device as it found it.
    EXPECT_EQ(GrDeviceGetDebugMode(nullptr), 2u);
    const DdiRecordContext *ctx = DdiRecordGetContext(GrDeviceGetDefaultId());
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(std::vector<float>(ctx->viewport, ctx->viewport + 4), (std::vector<float>{0, 0, 1, 1}));
    u32 use = 0;
    const u32 angle = ModelImpostorOctant(-5000, 0);
    EXPECT_NE(ModelImpostorGetRegionForTest(SetOf(a), angle, &use), nullptr);
    const u32 index = GrDeviceGetDefaultId();
    DdiRecordLoseDevice(index);
    ModelFrameUpdate(0.001f);
    EXPECT_EQ(targets() - before, 8u);
    EXPECT_EQ(ModelImpostorGetCounter(IMP_COUNTER_TARGETS), 2u);
    // Without render targets after the reset everything goes.
    DdiRecordLoseDevice(index);
    GrDeviceSetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_CAPS, 0);
    ModelFrameUpdate(0.001f);
    EXPECT_FALSE(ModelImpostorsAvailable());
    EXPECT_EQ(ModelImpostorGetCounter(IMP_COUNTER_TARGETS), 0u);
}

TEST_F(MdlImpostorTest, FullSheetsGiveTheLeastUsedRegionsToTheMostUsed) {
    // Two sheets of 64 x 64 pictures hold 32.
    ModelImpostorsSetSheetCountForTest(2);
    ModelImpostorsCreateSheets();
    const std::u16string path = File("big.mdl", {60, 120, 0});
    std::vector<HModel> models;
    for (float facing : {0.f, 90.f, 180.f, 270.f})
        models.push_back(Create(path, facing));
    HModel extra = Create(path, 0, {0, 0, 0}, 0x40);
    // Every model seen from the eight sides fills both sheets.
    auto eyeAt = [](u32 side) {
        const float r = ((float)side * 45.0f + 22.5f) * 3.14159265f / 180;
        return Coord3f{5000 * std::cos(r), 5000 * std::sin(r), 0};
    };
    auto show = [&](HModel model, u32 side) {
        ModelViewSet(eyeAt(side).x, eyeAt(side).y, 0, 1, 0, 0);
        TArray<HGrModel> list;
        return ModelUpdate(model, 0.01f, &list, 0) == 1;
    };
    for (u32 side = 0; side < 8; ++side)
        for (HModel m : models)
            EXPECT_TRUE(show(m, side));
    ModelFrameUpdate(0.6f);
    ASSERT_EQ(ModelImpostorGetCounter(IMP_COUNTER_TARGETS), 32u);
    // A later frame uses half of them and wants one more: no room, the model is drawn.
    for (u32 side = 0; side < 4; ++side)
        for (HModel m : models)
            EXPECT_TRUE(show(m, side));
    EXPECT_FALSE(show(extra, 0));
    const u32 extraSet = SetOf(extra);
    const u32 extraAngle = ModelImpostorOctant(-eyeAt(0).x, -eyeAt(0).y);
    EXPECT_EQ(ModelImpostorGetRegionForTest(extraSet, extraAngle, nullptr), nullptr);
    // The maintenance at the end of the frame repacks: unused pictures go, the wanted one comes.
    ModelFrameUpdate(0.01f);
    EXPECT_NE(ModelImpostorGetRegionForTest(extraSet, extraAngle, nullptr), nullptr);
    for (u32 side = 0; side < 4; ++side)
        for (HModel m : models) {
            const Coord3f eye = eyeAt(side);
            EXPECT_NE(ModelImpostorGetRegionForTest(SetOf(m), ModelImpostorOctant(-eye.x, -eye.y), nullptr),
                      nullptr)
                << side;
        }
    EXPECT_LE(ModelImpostorGetCounter(IMP_COUNTER_TARGETS), 32u);
    EXPECT_GE(ModelImpostorGetCounter(IMP_COUNTER_TARGETS), 17u);
}

TEST_F(MdlImpostorTest, TheSecondPassDrawsAPictureTwiceUnlessTheModelIsLayeredOnly) {
    // A device with the second pass draws a picture, adds the effect and draws it again; a model of
    // layered materials only gets the effect at once and one draw.
    const std::u16string layered = File("m.mdl"), binary = File("b.mdl", {36, 72, 0}, true);
    const struct {
        u32 caps;
        bool binary;
        size_t draws;
    } cases[] = {{kCapsRenderTarget, false, 1},          {kCapsRenderTarget | 0x8000u, false, 1},
                 {kCapsRenderTarget, true, 1},           {kCapsRenderTarget | 0x8000u, true, 2}};
    for (const auto &c : cases) {
        GrDeviceSetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_CAPS, c.caps);
        ModelImpostorsCreateSheets();
        HModel model = Create(c.binary ? binary : layered);
        GrDeviceFlush(nullptr);
        DdiRecordClearLog();
        u32 result = 0;
        Frame(model, {5000, 0, 0}, 1000, &result);
        GrDeviceFlush(nullptr);
        EXPECT_EQ(result, 1u) << c.caps << " " << c.binary;
        EXPECT_EQ(DdiRecordGetDraws().size(), c.draws) << c.caps << " " << c.binary;
        EXPECT_EQ(ModelImpostorGetCounter(c.binary ? IMP_COUNTER_OTHER : IMP_COUNTER_LAYERED), 1u);
        HandleClose(model);
        m_models.clear();
        ModelImpostorsReleaseSheets();
    }
}

}  // namespace MdlImpostorTestNs
