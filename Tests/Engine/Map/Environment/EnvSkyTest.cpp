// The sky dome, its layers and sun, and the cloud layers with their masks, on the recording device.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "Engine/Gr/DdiRecord/DdiRecord.h"
#include "Engine/Gr/GrConstant.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Map/Environment/Env.h"
#include "Engine/Map/Environment/EnvInt.h"
#include "Platform/Gfx/GfxNull.h"
#include "Tests/PropFixture.h"
#include "Tests/Engine/Gr/GrFixture.h"
#include "Tests/Engine/Map/MapTestSupport.h"
#include "Tests/Engine/Map/Terrain/TerrainQueryFixture.h"

namespace EnvSkyTestNs {

using namespace maptest;

namespace {

// Checks dome geometry, layer selection and mask alpha as plain functions, then the state and
// model lists of a whole environment on a device. The device tests share one path: open a device,
// import a fixture with kNames, call EnvUpdate with a target position that decides which layers
// weigh in, and read the result back through an info struct, a list of models or the device's
// constants. A changed position or stored value takes another EnvUpdate before it is read back.
// World z points down, so heights appear as negative z.
const Rect2f kRect = {-6144, -6144, 6144, 6144};
// The fixtures refer to names by their index here, from 0 for sky to 4 for b. A zero ends each
// name, and the literal's own closing zero adds the empty name that ends the list.
const char16_t kNames[] = u"sky\0cloud\0water\0a\0b\0";
constexpr float kPi = 3.14159265358979f;

// The terrain stays null unless a test wants cloud masks built from the ground. The caller ends
// the element with EnvDestroy.
EnvElement *Import(const char *fixture, ClientTerrain *terrain = nullptr) {
    std::string data = Fixture(fixture);
    return EnvImport(&kRect, (u32)data.size(), data.data(), kNames, terrain, nullptr);
}

// The device is created before any import, because EnvImport is handed none and has to find the
// current one itself.
class EnvSkyTest : public GrDeviceTest {
protected:
    void SetUp() override {
        GrDeviceTest::SetUp();
        Create();
    }
    // Moves the target and lets 0.1 s pass. The scrolls advance with time, so exact scroll values
    // can be checked only after a known number of updates.
    void Update(EnvElement *env, float x, float y) {
        const Coord3f target = {x, y, 0}, forward = {0, 1, 0};
        EnvUpdate(env, nullptr, 0.1f, &target, &forward);
    }
    // A snapshot of the sky's state, to be taken again after every update.
    EnvSkyInfo Sky(EnvElement *env) {
        EnvSkyInfo info;
        EnvSkyGetInfoForTest(env, &info);
        return info;
    }
};

// E of EnvCases.env weighs 0.5 here.
const float kEx = -3000 + std::sqrt(50000.0f), kEy = 3000;

}  // namespace

// Each row holds height, radius and v, the first two as fractions of the far distance. A ring has
// 24 vertices over 23 segments: vertex 23 lies on vertex 0 but has u 0 where that one has u 1,
// which closes the texture at the seam. The last row has radius 0 and is the top of the dome.
TEST(EnvSky, DomeRingsFollowTheTable) {
    const float rings[11][3] = {{0, 1, 1},         {0.03125f, 1, 0.96875f}, {0.0625f, 1, 0.9375f},
                                {0.125f, 1, 0.875f}, {0.25f, 1, 0.75f},     {1, 1, 0.25f},
                                {1, 0.5f, 0.125f},  {1, 0.25f, 0.0625f},   {1, 0.125f, 0.03125f},
                                {1, 0.0625f, 0.015625f}, {1, 0, 0.001953f}};
    const float far = 33941;
    EnvSkyVertex v[ENV_SKY_VERTICES];
    EnvSkyDomeVertices(far, v);
    for (unsigned k = 0; k < 11; ++k) {
        // The grey grows with the square of 1 - v and is cut to a whole number: v 0.875 gives
        // 0.125 * 0.125 * 255 = 3.98, so 3. The three lowest rings come out below 1 and are raised
        // to 1.
        u32 grey = (u32)std::max(1.0f, (1 - rings[k][2]) * (1 - rings[k][2]) * 255);
        for (unsigned i : {0u, 6u, 23u}) {
            const EnvSkyVertex &p = v[k * 24 + i];
            float a = 2 * kPi * (float)(i % 23) / 23;
            EXPECT_NEAR(p.z, -rings[k][0] * far, 1e-2) << k;
            EXPECT_NEAR(p.x, rings[k][1] * far * std::cos(a), 1e-2) << k << " " << i;
            EXPECT_NEAR(p.y, rings[k][1] * far * std::sin(a), 1e-2) << k << " " << i;
            EXPECT_EQ(p.v, rings[k][2]);
            EXPECT_FLOAT_EQ(p.u, 1 - i / 23.0f);
            EXPECT_EQ(p.color, 0xFF000000u | grey << 16 | grey << 8 | grey) << k;
        }
    }
    EXPECT_EQ(v[0].color, 0xFF010101u);  // never quite black
}

// The smallest weight, 0.2 of key -1, is dropped. The other two sum to 0.8 and are divided by it:
// 0.5 / 0.8 = 0.625 and 0.3 / 0.8 = 0.375, largest first.
TEST(EnvSky, SelectionKeepsTheTwoLargestRenormalised) {
    TArray<EnvWeight> list;
    list.Add({-1, 0.2f});
    list.Add({3, 0.5f});
    list.Add({1, 0.3f});
    // The list is cut and sorted in place, while the returned value identifies the selection.
    i64 three = EnvSelectLayers(&list);
    ASSERT_EQ(list.Count(), 2u);
    EXPECT_EQ(list[0].key, 3);
    EXPECT_FLOAT_EQ(list[0].weight, 0.625f);
    EXPECT_EQ(list[1].key, 1);
    EXPECT_FLOAT_EQ(list[1].weight, 0.375f);
    // Keys tell selections apart, order and count included.
    TArray<EnvWeight> swapped, single;
    swapped.Add({1, 0.6f});
    swapped.Add({3, 0.4f});
    single.Add({3, 1});
    EXPECT_NE(EnvSelectLayers(&swapped), three);
    EXPECT_NE(EnvSelectLayers(&single), three);
    // A real selection must not yield the rebuild marker, or the two could not be told apart.
    EXPECT_NE(EnvSelectLayers(&single), ENV_KEY_REBUILD);
}

TEST(EnvSky, MaskAlphaOverTheGround) {
    // Cloud at 3000, band 0.25: full below 1500, none from 3000.
    const float cases[][2] = {{-100, 1}, {0, 1}, {1500, 1}, {2250, 0.5f}, {3000, 0}, {4000, 0}};
    // Between 1500 and 3000 the alpha falls off: at 2250 it is (3000 - 2250) / 1500 = 0.5.
    for (const auto &c : cases)
        EXPECT_FLOAT_EQ(EnvCloudMaskAlpha(c[0], 3000, 0.25f), c[1]) << c[0];
}

// At (5000, 5000) the global environment, key -1, is the lone layer, so no weights are set and the
// dome stays white. At (kEx, kEy) layer E joins with half the weight, which shows in both the
// weights and the dome's colour.
TEST_F(EnvSkyTest, OneLayerAloneTwoBlendedByWeight) {
    EnvElement *env = Import("EnvCases.env");
    ASSERT_NE(env, nullptr);
    Update(env, 5000, 5000);
    EnvSkyInfo sky = Sky(env);
    EXPECT_EQ(sky.domes, 1u);
    EXPECT_EQ(sky.layers, 1u);
    EXPECT_EQ(sky.keys[0], -1);
    EXPECT_FALSE(sky.weightsSet);
    EXPECT_EQ(sky.domeColor, 0xFFFFFFFFu);
    // Cloud direction (-1, 65535 / 32768 - 1), 0.1 s.
    EXPECT_FLOAT_EQ(sky.scroll1, -0.1f * 0.03125f);
    // The second scroll starts a quarter turn in, while the first starts at 0.
    EXPECT_FLOAT_EQ(sky.scroll2, kPi / 2 + 0.1f * (65535 / 32768.0f - 1) * 0.03125f);

    Update(env, kEx, kEy);
    sky = Sky(env);
    EXPECT_EQ(sky.layers, 2u);
    EXPECT_TRUE(sky.weightsSet);
    EXPECT_NEAR(sky.weights[0] + sky.weights[1], 1, 1e-6);
    EXPECT_NEAR(sky.weights[0], 0.5, 1e-4);
    // The dome's colour carries the complement of the first weight. At 0.5 that is 255 -
    // floor(127.5) = 128, or 0x80 in all four channels.
    u32 g = 255 - (u32)std::floor(sky.weights[0] * 255);
    EXPECT_EQ(sky.domeColor, g << 24 | g << 16 | g << 8 | g);
    EXPECT_EQ(sky.cachedTextures, 4u);  // ramps "sky" and "a", sun "b", clouds "cloud": once each
    EnvDestroy(env);
}

TEST_F(EnvSkyTest, ASunOfSizeZeroIsNotShown) {
    EnvElement *env = Import("EnvCases.env");
    ASSERT_NE(env, nullptr);
    Update(env, 5000, 5000);
    EXPECT_TRUE(Sky(env).hasSun);
    TArray<HGrModel> models;
    const Coord3f eye = {0, 0, -100};
    EnvRender(env, &eye, &models);
    EXPECT_EQ(models.Count(), 1u + 1u + 1u);  // a cloud layer, the dome, the sun
    // The getter returns the stored values as const, so the cast is needed to change them. Only
    // the global environment counts at this position, so its zero reaches the evaluated values
    // unblended with the next update.
    const_cast<EnvValues *>(EnvGetGlobalForTest(env))->sunSize = 0;
    Update(env, 5000, 5000);
    EXPECT_FALSE(Sky(env).hasSun);
    EnvDestroy(env);
}

TEST_F(EnvSkyTest, ACameraAtALayerHidesItAndTheLayersAfterIt) {
    EnvElement *env = Import("EnvCases.env");
    ASSERT_NE(env, nullptr);
    // E's layer at 5000 (strength 1) and the global one at 3000 (strength 0.5), half each.
    Update(env, kEx, kEy);
    EnvCloudInfo clouds;
    EnvCloudGetInfoForTest(env, &clouds);
    ASSERT_EQ(clouds.layers, 2u);
    const struct {
        float altitude;
        unsigned shown;
    } cases[] = {{20000, 2}, {5000, 0}, {3000, 1}, {4800, 2}};
    // The 5000 layer comes first in the list. A camera at 5000 therefore loses both layers, one at
    // 3000 loses just the second, and 4800 is already far enough from either to show both.
    for (const auto &c : cases) {
        TArray<HGrModel> models;
        const Coord3f eye = {kEx, kEy, -c.altitude};
        EnvCloudRender(env, &eye, &models);
        EXPECT_EQ(models.Count(), c.shown) << c.altitude;
    }
    EnvDestroy(env);
}

TEST_F(EnvSkyTest, AtMostFiveCloudMasksFromTheTerrain) {
    // Ground at 0 in the west half, 4000 up in the east half.
    TerrainQueryFixture terrain([](double x, double) { return x > 3072 ? -4000.0 : 0.0; });
    // The log has to be listening before the import, which is when the warning about the mask
    // limit is written.
    CTestLog log;
    EnvElement *env = Import("EnvClouds.env", terrain.t);
    ASSERT_NE(env, nullptr);
    EXPECT_TRUE(Logged(log.Take(), "Maps can have a maximum of 5 cloud alpha textures."));
    EnvCloudInfo clouds;
    EnvCloudGetInfoForTest(env, &clouds);
    ASSERT_EQ(clouds.masks, 5u);
    for (unsigned m = 0; m < 5; ++m)
        EXPECT_EQ(clouds.maskAltitudes[m], 1000.0f * (m + 1));
    // The 1000 layer shows over the low west and not over the east 4000 up.
    const float west[2] = {0.25f, 0.5f}, east[2] = {0.75f, 0.5f};
    // The ground at 0 lies well below the 1000 layer and gives full alpha; the ground at 4000
    // stands above it and gives none.
    EXPECT_EQ(GrTextureSampleAlpha(env->clouds.masks[0].texture, west, 0), 255.0f);
    EXPECT_EQ(GrTextureSampleAlpha(env->clouds.masks[0].texture, east, 0), 0.0f);
    // The 2000 layer is masked; the 6000 one, past the limit, draws unmasked.
    Update(env, 2000, 0);
    EnvCloudGetInfoForTest(env, &clouds);
    // With a single layer at the target, hasAlpha[0] can only speak of the layer meant.
    ASSERT_EQ(clouds.layers, 1u);
    EXPECT_TRUE(clouds.hasAlpha[0]);
    Update(env, 6000, 0);
    EnvCloudGetInfoForTest(env, &clouds);
    ASSERT_EQ(clouds.layers, 1u);
    EXPECT_FALSE(clouds.hasAlpha[0]);
    EnvDestroy(env);
}

namespace {

// The sky on a recording device whose adapter reports the given capability bits.
class EnvSkyCapsTest : public GrDeviceTest {
protected:
    // The recording back end leaves metric 19 to its caller, as a real one reports it.
    void Open(u32 caps) {
        // The capability metric is set before the tests import anything, so the sky is built for
        // these bits. The read through the default device confirms that they arrived.
        m_device = Create();
        ASSERT_TRUE(m_device);
        const u32 id = Index(m_device);
        GrDeviceSetMode(m_device, 0);
        GrDeviceDdiSetMetric(id, 0, GR_METRIC_CAPS, caps, FALSE);
        ASSERT_EQ(GrDeviceGetMetric(nullptr, GR_METRIC_CAPS), caps);
    }
    HGrDevice m_device = nullptr;
    // The id of the name indexes the device's table of four-float constants. An id past the
    // table's end gives null, which callers assert on. The result points into the table and is no
    // copy.
    static const float *Constant(const char *name) {
        u32 count = 0;
        const float (*values)[4] = nullptr;
        GrDeviceDdiGetConstants(GrDeviceGetDefaultId(), &count, &values);
        const u32 id = GrMaterialConstantGetId(name);
        return id < count ? values[id] : nullptr;
    }
};

// The pixel shader bit alone leaves one dome; both bits together bring the second dome and the
// programs.
constexpr u32 kVs = 0x800000, kPs = 0x8000;

}  // namespace

TEST_F(EnvSkyCapsTest, DomesAndProgramsByCapabilities) {
    const struct {
        const char *name;
        u32 caps;
        unsigned domes;
        BOOL outerProgram;
    } cases[] = {
        {"fixed function", 0, 1, FALSE},
        {"pixel shaders without vertex shaders", kPs, 1, FALSE},
        {"vertex and pixel shaders", kVs | kPs, 2, TRUE},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Open(c.caps);
        EnvElement *env = Import("EnvCases.env");
        ASSERT_NE(env, nullptr);
        // Two layers, both with clouds 2.
        const Coord3f target = {kEx, kEy, 0}, forward = {0, 1, 0};
        EnvUpdate(env, nullptr, 0.1f, &target, &forward);
        EnvSkyInfo sky;
        EnvSkyGetInfoForTest(env, &sky);
        EXPECT_EQ(sky.domes, c.domes);
        EXPECT_EQ(sky.useShaders, c.domes == 2);
        EXPECT_EQ(sky.outerProgram, c.outerProgram);
        EXPECT_EQ(sky.innerDrawn, c.domes == 2);
        ASSERT_EQ(sky.layers, 2u);
        // The stage form blends by the dome's colour, the program by its weight constants.
        const u32 g = 255 - (u32)std::floor(sky.weights[0] * 255);
        EXPECT_EQ(sky.domeColor, c.outerProgram ? 0xFFFFFFFFu : g << 24 | g << 16 | g << 8 | g);
        TArray<HGrModel> models;
        const Coord3f eye = {kEx, kEy, -100};
        // No count is checked here: the frame only has to go through in each form.
        EnvRender(env, &eye, &models);
        // The environment goes before the device it was built on.
        EnvDestroy(env);
        Close(m_device);
    }
}

TEST_F(EnvSkyCapsTest, ShaderConstantsFollowTheLayersAndScrolls) {
    Open(kVs | kPs);
    EnvElement *env = Import("EnvCases.env");
    ASSERT_NE(env, nullptr);
    const Coord3f target = {kEx, kEy, 0}, forward = {0, 1, 0};
    // Scroll 1 runs negative here: the fraction keeps its sign.
    for (int i = 0; i < 40; ++i)
        EnvUpdate(env, nullptr, 1, &target, &forward);
    EnvSkyInfo sky;
    EnvSkyGetInfoForTest(env, &sky);
    ASSERT_TRUE(sky.weightsSet);
    // Read before any render, so these weights were already sent by the updates.
    const float *w0 = Constant("skyBlendWeights0"), *w1 = Constant("skyBlendWeights1");
    ASSERT_TRUE(w0 && w1);
    EXPECT_FLOAT_EQ(w0[0], sky.weights[0]);
    EXPECT_FLOAT_EQ(w1[0], sky.weights[1]);
    EXPECT_EQ(w0[1], 0.0f);

    // Haze scale 1 / p3^2 (1e8 for p3 = 0) and -p2.
    EnvValues v = *EnvGetDefaultValues();
    // The values are a changed copy of the defaults handed straight to the render, so neither the
    // environment nor the defaults are touched and no update is needed between rounds.
    v.skyParam2 = 0.3f;
    for (const float p3 : {0.5f, 0.0f}) {
        v.skyParam3 = p3;
        TArray<HGrModel> models;
        EnvSkyRender(env->sky, &v, &models);
        EXPECT_GE(models.Count(), 2u);  // both domes
        const float *haze = Constant("skyHazeScale");
        ASSERT_TRUE(haze);
        // For 0.5 the scale is 1 / 0.25 = 4; the zero case checks the fixed value used instead of
        // a division by zero.
        EXPECT_FLOAT_EQ(haze[0], p3 == 0 ? 1e8f : 4.0f);
        EXPECT_FLOAT_EQ(haze[1], -0.3f);
    }
    const float *s1 = Constant("skyCloudScroll1"), *s2 = Constant("skyCloudScroll2");
    ASSERT_TRUE(s1 && s2);
    // The constants hold the fraction of a turn, and fmod keeps the sign: -1.25 turns leave -0.25,
    // not 0.75.
    EXPECT_FLOAT_EQ(s1[0], std::fmod(sky.scroll1 / (2 * kPi), 1.0f));
    EXPECT_LT(s1[0], 0.0f);
    EXPECT_FLOAT_EQ(s2[0], std::fmod(sky.scroll2 / (2 * kPi), 1.0f));
    EnvDestroy(env);
}

namespace {

// The null device's profiles, through the back end's own capabilities and validation.
class EnvSkyNullTest : public PropContextTest {
protected:
    void SetUp() override {
        PropContextTest::SetUp();
        setenv("VY_GFX", "null", 1);
        GfxNullReset();
    }
    void TearDown() override {
        // Non-null only when an assertion left the loop early, since each finished round closes
        // its device and clears the member.
        if (m_device)
            HandleClose(m_device);
        // Puts the profile back so that the last case's choice does not reach later tests.
        GfxNullSetProfile(nullptr);
        GfxNullReset();
        setenv("VY_GFX", "null", 1);
        PropContextTest::TearDown();
    }
    HGrDevice m_device = nullptr;
};

}  // namespace

TEST_F(EnvSkyNullTest, DomesByProfile) {
    // gl has no shaders: one dome. ps11 runs both domes' programs. A card of two texture stages
    // refuses the two-layer programs (four textures): the outer dome takes its stage form and the
    // inner one is not drawn.
    GfxNullProfile twoStages = *GfxNullProfileGet("ps11");
    twoStages.adapters[0].caps.MaxSimultaneousTextures = 2;
    const struct {
        const char *name;
        const GfxNullProfile *profile;
        unsigned domes;
        bool programs;
    } cases[] = {{"gl", GfxNullProfileGet("gl"), 1, false},
                 {"ps11", GfxNullProfileGet("ps11"), 2, true},
                 {"ps11, two texture stages", &twoStages, 2, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        GfxNullSetProfile(c.profile);
        m_device = GrDeviceCreate(GR_INTERFACE_DDI, 0, nullptr);
        ASSERT_TRUE(m_device);
        // Made the default before the import, which takes no device argument.
        GrDeviceSetDefault(m_device);
        GrDevicePresent(m_device);
        EnvElement *env = Import("EnvCases.env");
        ASSERT_NE(env, nullptr);
        const Coord3f target = {kEx, kEy, 0}, forward = {0, 1, 0};
        EnvUpdate(env, nullptr, 0.1f, &target, &forward);
        EnvSkyInfo sky;
        EnvSkyGetInfoForTest(env, &sky);
        // In the two-stage case the sky still counts two domes although the inner one is not
        // drawn, so domes and innerDrawn are checked apart.
        EXPECT_EQ(sky.domes, c.domes);
        EXPECT_EQ(sky.outerProgram, c.programs);
        EXPECT_EQ(sky.innerDrawn, c.programs);
        EXPECT_EQ(sky.layers, 2u);
        TArray<HGrModel> models;
        const Coord3f eye = {kEx, kEy, -100};
        EnvRender(env, &eye, &models);
        EXPECT_GE(models.Count(), 1u);
        EnvDestroy(env);
        HandleClose(m_device);
        m_device = nullptr;
    }
}

}  // namespace EnvSkyTestNs
