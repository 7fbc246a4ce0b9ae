// The water on the OpenGL device (Mesa's software rasteriser through SDL's off-screen driver):
// the technique the device picks, drawn with its reflection of a red box, against a golden image
// in Tests/Data/Gfx/Map. Without GL here the test skips with the reason.
#include <stdlib.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Time.h"
#include "Engine/Gr/Dx9/Dx9Bind.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrDeviceTexture.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrPerf.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Map/Environment/Env.h"
#include "Engine/Map/MapWater.h"
#include "Platform/Gfx/Gl/GfxGl.h"
#include "Platform/Gfx/Gl/GlFuncs.h"
#include "Tests/Platform/Gfx/GfxGolden.h"
#include "Tests/Platform/Gfx/Gl/PinMesa.h"
#include "Tests/PropFixture.h"
#include "Tests/TestSupport.h"

namespace {

// Width and height of the window, the captured picture and the golden images. The pixel at column
// x and row y is pixels[y * kSize + x], so a new size moves the rows the tests probe and needs new
// golden images.
constexpr u32 kSize = 64;

class MapWaterGlTest : public PropContextTest {
protected:
    // The clocks, the timing state and the water's animation are fixed first so that the picture
    // repeats from run to run. The driver variables and the GL registration must come before
    // GrDeviceCreate, which picks its device by them. A skip leaves the test body out, but
    // TearDown still runs.
    void SetUp() override {
        PropContextTest::SetUp();
        TimeEnableContextClocks();
        TimeSetContextClock(TIME_FILETIME_2001, 1000);
        GrPerfResetForTest();
        GrDeviceResetTimingForTest();
        MapWaterResetAnimationForTest();
        PinMesa();
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("VY_GFX", "gl", 1);
        GfxGlRegister();
        IDxD3dUnloadForTest();
        m_device = GrDeviceCreate(GR_INTERFACE_DDI, 0, nullptr);
        if (!m_device)
            GTEST_SKIP() << "no OpenGL device on the off-screen video driver";
        GrDeviceSetDefault(m_device);
        // Both sizes are set before GrDeviceSetMode switches to the windowed mode that uses them.
        GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_WIDTH, kSize);
        GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, kSize);
        GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
        if (!GrDeviceValidate(m_device))
            GTEST_SKIP() << "no OpenGL 4.5 game window on the off-screen video driver";
        GrDevicePresent(m_device);
        GlFuncs gl;
        ASSERT_TRUE(GlFuncsLoad(&gl));
        const char *renderer = (const char *)gl.GetString(GL_RENDERER);
        const char *version = (const char *)gl.GetString(GL_VERSION);
        // GetString can give null, from which a std::string must not be built, so an empty text
        // stands in. The result goes to the golden comparison along with the pixels.
        m_glVersion = std::string(renderer ? renderer : "") + " | " + (version ? version : "");
    }
    // Users go before what they use: the water and the models, then the shared geoset, material
    // and texture, and the device last. After a skipped SetUp the water and perhaps the device are
    // null, hence the tests.
    void TearDown() override {
        if (m_water)
            MapWaterDestroy(m_water);
        for (HGrModel m : m_models)
            HandleClose(m);
        HandleCloseSafe(m_geoset);
        HandleCloseSafe(m_material);
        HandleCloseSafe(m_texture);
        if (m_device)
            HandleClose(m_device);
        MapWaterResetAnimationForTest();
        IDxD3dUnloadForTest();
        TimeResetModeForTest();
        // The environment belongs to the whole process, so later tests would otherwise start with
        // the GL device and the off-screen driver.
        setenv("VY_GFX", "null", 1);
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        PropContextTest::TearDown();
    }
    // A box of half size 40 around its centre, solid red.
    HGrModel RedBox(Coord3f at) {
        // The geoset, texture and material are built on the first call and shared by later boxes;
        // only the transform is particular to a model.
        if (!m_geoset) {
            float v[8][3];
            // Bits 0, 1 and 2 of the index choose the sign of x, y and z: corner 5 is (40, -40,
            // 40).
            for (unsigned i = 0; i < 8; ++i) {
                v[i][0] = (i & 1) ? 40.0f : -40.0f;
                v[i][1] = (i & 2) ? 40.0f : -40.0f;
                v[i][2] = (i & 4) ? 40.0f : -40.0f;
            }
            // Two triangles a face: the first six indices join corners 0 to 3, the face at z =
            // -40. The material turns culling off, so the winding does not decide what is seen.
            static const u16 faces[36] = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                                          2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
            m_geoset = GrGeosetCreate(8, GR_FVF_POSITION, v, 36, faces, 0);
            u32 texels[16];
            // With one colour in all texels, any sample gives 0xE01010, which the tests compare
            // exactly.
            for (u32 &t : texels)
                t = 0xFFE01010;
            const Coord2u dims = {4, 4};
            void *levels[1] = {texels};
            m_texture = GrTextureCreate(levels, GR_FORMAT_ARGB8888, &dims, 1, 0);
            const unsigned op = 0;
            m_material = GrMaterialCreate(1, &m_texture, &op, nullptr, nullptr, nullptr,
                                          GR_MATERIAL_DISABLE_CULLING, 2);
        }
        HGrModel model = GrModelCreate(1, &m_geoset, &m_material, nullptr, nullptr);
        // The model must take its transform between the translation and the pop; the push and pop
        // leave the caller's world matrix as it was.
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformSetIdentity(GR_TRANSFORM_WORLD);
        GrTransformTranslate(GR_TRANSFORM_WORLD, &at);
        GrModelSetTransform(model, 0);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
        // The fixture keeps the handle for closing, so callers must not close the one they get
        // back.
        m_models.push_back(model);
        return model;
    }
    static void Look(Coord3f eye, Coord3f target) {
        // Up is negative z: an eye at z = -250 is above water at z = 0.
        const Coord3f up = {0, 0, -1};
        GrTransformSetIdentity(GR_TRANSFORM_VIEW);
        GrTransformLookAt(GR_TRANSFORM_VIEW, &eye, &target, &up);
    }

    // The water under a red box standing at its centre, seen from above with the box's
    // reflection, with the given fresnel and specular strength; *technique the one chosen.
    std::vector<u32> ReflectedBox(float fresnel, float specular, u32 *technique) {
        const float rect[4] = {-60000, -60000, 60000, 60000};
        GrTransformSetIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformFrustum(GR_TRANSFORM_PROJECTION, rect, 100000);
        const Coord3f eye = {0, -600, -250}, target = {0, 0, 0};
        Look(eye, target);

        // Overwrites m_water, so a caller that draws a second picture must destroy the first water
        // before calling again.
        m_water = MapWaterCreate();
        EnvValues v = *EnvGetDefaultValues();
        // Without altitude and amplitude the surface lies flat at level 0, whatever the phase of
        // the waves.
        v.waterAltitude = 0;
        v.waveAmplitude = 0;
        v.fresnel = fresnel;
        v.specularStrength = specular;
        v.perturbScale = 0.5f;
        v.noiseScale = 1;
        v.patternScale = 1;
        v.waterColor = 0x60204080;
        v.surfaceColor = 0x40FFFFFF;
        const Coord3f sun = {0, 0.6f, 0.8f};
        const u8 light[3] = {255, 255, 255};
        int needs = 0;
        // A step of 0 seconds leaves the animation at its reset state. The call also chooses the
        // technique, so it must precede MapWaterGetTechnique.
        MapWaterUpdate(m_water, 0, &target, &sun, light, &v, &needs);
        *technique = MapWaterGetTechnique(m_water);
        EXPECT_EQ(needs, 1);

        // The reflection sees the box from below the water.
        HGrModel box = RedBox({0, 0, -45});
        // Mirroring at level w takes z to 2 * w - z and keeps x and y. Here w is 0, so the eye
        // goes from -250 to 250 and the target stays at 0.
        const float w = MapWaterGetLevel(m_water);
        GrTransformPush(GR_TRANSFORM_VIEW);
        Look({eye.x, eye.y, 2 * w - eye.z}, {target.x, target.y, 2 * w - target.z});
        TArray<HGrModel> reflected;
        // Centred at -45 with half size 40, the box spans z from -85 to -5 and so hangs just clear
        // of the surface.
        reflected.Push(box);
        GrModelsSetView(reflected.Count(), reflected.Ptr());
        MapWaterFinishReflection(m_water, &reflected);
        GrTransformPop(GR_TRANSFORM_VIEW, 1);

        TArray<HGrModel> scene;
        scene.Push(box);
        // Appends the water's own model to the list, which makes two with the box.
        MapWaterRender(m_water, &scene);
        EXPECT_EQ(scene.Count(), 2u);
        // The box was last set up for the mirrored view, so it has to be set again now that the
        // pop has brought the real one back.
        GrModelsSetView(scene.Count(), scene.Ptr());
        const u32 background = 0xFF203040;
        GrDeviceClear(m_device, 7, &background);
        GrDeviceRenderModels(m_device, scene.Count(), scene.Ptr(), 0);
        std::vector<u32> pixels(kSize * kSize);
        const u32 dims[2] = {kSize, kSize};
        // Captured before the present, while the frame just drawn is still the current one.
        GrDeviceCaptureScreen(m_device, GR_FORMAT_ARGB8888, dims, pixels.data());
        GrDevicePresent(m_device);
        // Alpha is forced to opaque so that the comparisons depend on colour alone.
        for (u32 &p : pixels)
            p |= 0xFF000000;
        return pixels;
    }

    HGrDevice m_device = nullptr;
    std::string m_glVersion;
    MapWater *m_water = nullptr;
    // Each box made by RedBox, closed in TearDown unless the test has closed it and cleared the
    // list.
    std::vector<HGrModel> m_models;
    HGrGeoset m_geoset = nullptr;
    HGrMaterial m_material = nullptr;
    HGrTexture m_texture = nullptr;
};

TEST_F(MapWaterGlTest, TheWaterReflectsARedBox) {
    u32 technique = 0;
    std::vector<u32> pixels = ReflectedBox(0, 0, &technique);
    EXPECT_EQ(technique, 2u) << "no fresnel: the perturbed reflection";
    // Under the box (rows 26-33 of column 32) its reflection tints the water red.
    EXPECT_EQ(pixels[30 * kSize + 32], 0xFFE01010u);
    // The shift takes red out of ARGB: the box's own 0xE01010 would give 0xE0. The open water at
    // row 50 must stay below 0x20, the red of the clear colour, so a pixel the water did not cover
    // would fail as well.
    EXPECT_GT((pixels[36 * kSize + 32] >> 16) & 0xFF, 0x60u);
    EXPECT_LT((pixels[50 * kSize + 32] >> 16) & 0xFF, 0x20u);
    EXPECT_TRUE(GfxGoldenCompareIn(std::string(VY_SOURCE_DIR) + "/Tests/Data/Gfx/Map/",
                                   "WaterRedBox", pixels, kSize, kSize, m_glVersion));
}

// The device runs vertex and pixel programs, so a fresnel term takes the program techniques: the
// fresnel mix of reflection and pattern (3), and with it the sun's specular pass (4).
TEST_F(MapWaterGlTest, TheProgramTechniquesReflectTheBox) {
    struct Case {
        float specular;
        u32 technique;
        const char *golden;
    } cases[] = {{0, 3, "WaterRedBoxFresnel"}, {1, 4, "WaterRedBoxHighlight"}};
    // Both cases pass a fresnel of 0.5; the specular strength alone decides between techniques 3
    // and 4.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.golden);
        u32 technique = 0;
        std::vector<u32> pixels = ReflectedBox(0.5f, c.specular, &technique);
        EXPECT_EQ(technique, c.technique);
        // The box itself, and its reflection redder than the open water.
        EXPECT_EQ(pixels[30 * kSize + 32], 0xFFE01010u);
        EXPECT_GT((pixels[36 * kSize + 32] >> 16) & 0xFF, (pixels[50 * kSize + 32] >> 16) & 0xFF);
        EXPECT_TRUE(GfxGoldenCompareIn(std::string(VY_SOURCE_DIR) + "/Tests/Data/Gfx/Map/",
                                       c.golden, pixels, kSize, kSize, m_glVersion));
        // ReflectedBox makes a new water for the next case. Setting the pointer to null and
        // clearing the list keep TearDown from releasing anything twice; the shared geoset,
        // texture and material stay for the next box.
        MapWaterDestroy(m_water);
        m_water = nullptr;
        for (HGrModel m : m_models)
            HandleClose(m);
        m_models.clear();
    }
}

}  // namespace
