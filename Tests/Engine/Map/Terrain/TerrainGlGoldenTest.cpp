// The terrain drawn on the OpenGL device (Mesa's software rasteriser through SDL's off-screen
// driver) against golden images in Tests/Data/Gfx/Terrain: a 2 x 2-chunk map (Tests/Data/Terrain/
// golden2, written by Tools/content/terrain_element.py) with two tile textures and one fully
// shadowed tile, seen from above its north-west chunk so that chunk is drawn in high detail and the
// far ones at low resolution, in display modes 0, 1 and 3. Without GL here the test skips.
#include <stdlib.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Time.h"
#include "Engine/Gr/Dx9/Dx9Bind.h"
#include "Engine/Gr/GrDdiCmd.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrDeviceTexture.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrPerf.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Map/Terrain/Terrain.h"
#include "Engine/Map/Terrain/TerrainChunk.h"
#include "Engine/Map/Terrain/TerrainMaterial.h"
#include "Engine/Map/Terrain/TerrainRecord.h"
#include "Engine/Map/Terrain/TerrainTask.h"
#include "Platform/Gfx/Gl/GfxGl.h"
#include "Platform/Gfx/Gl/GlFuncs.h"
#include "Tests/Platform/Gfx/GfxGolden.h"
#include "Tests/Platform/Gfx/Gl/PinMesa.h"
#include "Tests/PropFixture.h"
#include "Tests/TestSupport.h"

namespace {

constexpr u32 kSize = 128;
constexpr u32 kBackground = 0xFF203040;

class TerrainGlGoldenTest : public PropContextTest {
protected:
    void SetUp() override {
        PropContextTest::SetUp();
        TimeEnableContextClocks();
        TimeSetContextClock(TIME_FILETIME_2001, 1000);
        GrPerfResetForTest();
        GrDeviceResetTimingForTest();
        PinMesa();
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("VY_GFX", "gl", 1);
        GfxGlRegister();
        IDxD3dUnloadForTest();
        m_device = GrDeviceCreate(GR_INTERFACE_DDI, 0, nullptr);
        if (!m_device)
            GTEST_SKIP() << "no OpenGL device on the off-screen video driver";
        GrDeviceSetDefault(m_device);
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
        m_glVersion = std::string(renderer ? renderer : "") + " | " + (version ? version : "");
    }
    void TearDown() override {
        if (m_terrain)
            TerrainDestroy(m_terrain);
        TerrainResetPrefsForTest();
        if (m_device)
            HandleClose(m_device);
        IDxD3dUnloadForTest();
        TimeResetModeForTest();
        setenv("VY_GFX", "null", 1);
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        PropContextTest::TearDown();
    }

    // The fixture map with its two tile textures read from disk: tile 0 the blue and green
    // checker, tile 1 solid red.
    void Import(u32 flags = 0) {
        const std::string element = TestReadFile(TestDataPath("Terrain/golden2.bloat"));
        ASSERT_FALSE(element.empty());
        const Rect2f rect = {0, -6144, 6144, 0};
        MsProgress progress;
        MsProgressInit(&progress, nullptr, nullptr);
        std::u16string names;
        for (const char *tile : {"TerrainTexture/checker.mttx", "TerrainTexture/solid.mttx"})
            names += TestU16(TestDataPath(tile)) + u'\0';
        names += u'\0';
        m_terrain = TerrainImport(&rect, flags, (u32)element.size(), element.data(), names.c_str(),
                                  &progress, 0);
        ASSERT_NE(m_terrain, nullptr);
        // The light constants set as a map would: without them the program materials draw the
        // ground black.
        const u8 white[3] = {255, 255, 255}, grey[3] = {160, 160, 160};
        const Coord3f sun = {0.45f, -0.45f, -0.77f};
        TerrainSetLighting(m_terrain, white, 0.9f, grey, 0.45f, &sun);
    }
    // Frames at the camera until the terrain's work runs out.
    void Settle() {
        for (unsigned i = 0; i < 400; ++i) {
            TerrainUpdate(m_terrain, &kEye, &kTarget, TRUE);
            if (!TerrainTaskCount(&m_terrain->taskMgr))
                return;
        }
        FAIL() << "the terrain's queues never ran empty";
    }
    TerrainChunk *Chunk(u32 x, u32 y) {
        const Coord2u c = {x, y};
        return TerrainChunkGet(&m_terrain->chunkMgr, &c);
    }
    std::vector<u32> Draw() {
        GrTransformSetIdentity(GR_TRANSFORM_VIEW);
        const Coord3f up = {0, 0, -1};
        GrTransformLookAt(GR_TRANSFORM_VIEW, &kEye, &kTarget, &up);
        GrTransformSetIdentity(GR_TRANSFORM_PROJECTION);
        const float rect[4] = {-9000, -9000, 9000, 9000};
        GrTransformFrustum(GR_TRANSFORM_PROJECTION, rect, 16000);
        TArray<HGrModel> list;
        TerrainRender(m_terrain, 0, &list);
        m_listed = list.Count();
        if (list.Count())
            GrModelsSetView(list.Count(), list.Ptr());
        GrDeviceClear(m_device, 7, &kBackground);
        GrDeviceRenderModels(m_device, list.Count(), list.Count() ? list.Ptr() : nullptr, 0);
        std::vector<u32> pixels(kSize * kSize);
        const u32 dims[2] = {kSize, kSize};
        GrDeviceCaptureScreen(m_device, GR_FORMAT_ARGB8888, dims, pixels.data());
        GrDevicePresent(m_device);
        for (u32 &p : pixels)
            p |= 0xFF000000;
        return pixels;
    }
    // A white grid of 8-texel cells on magenta for mode 1.
    static HGrTexture DebugTexture() {
        std::vector<u32> texels(64 * 64);
        for (u32 y = 0; y < 64; ++y)
            for (u32 x = 0; x < 64; ++x)
                texels[y * 64 + x] = x % 8 == 0 || y % 8 == 0 ? 0xFFFFFFFFu : 0xFFC020C0u;
        const Coord2u dims = {64, 64};
        void *levels[1] = {texels.data()};
        return GrTextureCreate(levels, GR_FORMAT_ARGB8888, &dims, 1, 0);
    }
    static unsigned Brightness(u32 p) { return ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF); }

    static constexpr Coord3f kEye = {1500, 900, -3000};
    static constexpr Coord3f kTarget = {3600, -3600, 0};
    HGrDevice m_device = nullptr;
    std::string m_glVersion;
    ClientTerrain *m_terrain = nullptr;
    unsigned m_listed = 0;
};

TEST_F(TerrainGlGoldenTest, LitTexturedTerrainInDisplayModes0And1And3) {
    // The fixed-function forms: the device's programs taken away.
    GrDeviceDisableCaps(m_device, 0xC08000);
    Import();
    ASSERT_FALSE(HasFatalFailure());
    Settle();
    ASSERT_FALSE(HasFatalFailure());
    // The camera's chunk in high detail, the far corner at low resolution.
    ASSERT_NE(Chunk(0, 0), nullptr);
    ASSERT_NE(Chunk(1, 1), nullptr);
    EXPECT_TRUE(Chunk(0, 0)->FlagTest(CHUNK_FLAG_HIGH_DETAIL));
    EXPECT_FALSE(Chunk(1, 1)->FlagTest(CHUNK_FLAG_HIGH_DETAIL));
    EXPECT_GT(Chunk(1, 1)->texLevel, 0);
    // The shadowed tile (16, 16) of the north-west chunk.
    const Coord2f shadowed = {16 * 96 + 48, -(16 * 96 + 48)}, lit = {20 * 96 + 48, -(10 * 96 + 48)};
    EXPECT_TRUE(TerrainIsInShadow(m_terrain, &shadowed));
    EXPECT_FALSE(TerrainIsInShadow(m_terrain, &lit));

    struct Case {
        unsigned mode;
        const char *golden;
    } cases[] = {{0, "TerrainMode0"}, {1, "TerrainMode1"}, {3, "TerrainMode3"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.golden);
        if (c.mode == 1)
            TerrainSetDebugTexture(m_terrain, DebugTexture());
        TerrainSetTextureMode(m_terrain, c.mode);
        Settle();
        const std::vector<u32> image = Draw();
        EXPECT_EQ(m_listed, 4u);
        // The ground fills the lower part of the view; in modes 0 and 1 it is lit, not black.
        unsigned ground = 0, bright = 0;
        for (u32 p : image)
            if (p != kBackground) {
                ++ground;
                bright += Brightness(p) > 150;
            }
        EXPECT_GT(ground, kSize * kSize / 2);
        if (c.mode != 3) {
            EXPECT_GT(bright, kSize * kSize / 4);
        }
        EXPECT_TRUE(GfxGoldenCompareIn(std::string(VY_SOURCE_DIR) + "/Tests/Data/Gfx/Terrain/",
                                       c.golden, image, kSize, kSize, m_glVersion));
    }
}

// A map of parameter version 3 or more takes the alternate materials; their plain ones light the
// ground as the others do, so mode 0 draws the same image.
TEST_F(TerrainGlGoldenTest, TheAlternatePlainMaterialsDrawAsThePlainOnes) {
    GrDeviceDisableCaps(m_device, 0xC08000);
    Import(TERRAIN_FLAG_ALT_MATERIAL);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(m_terrain->texMgr.m_altMaterial, 1u);
    Settle();
    ASSERT_FALSE(HasFatalFailure());
    const std::vector<u32> image = Draw();
    EXPECT_EQ(m_listed, 4u);
    EXPECT_TRUE(GfxGoldenCompareIn(std::string(VY_SOURCE_DIR) + "/Tests/Data/Gfx/Terrain/",
                                   "TerrainMode0", image, kSize, kSize, m_glVersion));
}

// With the device's vertex and pixel programs the plain chunks draw through the terrain's layer
// programs, and mode 3 through the programs the back end makes for its layers.
TEST_F(TerrainGlGoldenTest, TheProgramPathDrawsModes0And3) {
    ASSERT_EQ(GrDeviceGetMetric(m_device, GR_METRIC_CAPS) & TERRAIN_CAPS_PROGRAMS,
              (u32)TERRAIN_CAPS_PROGRAMS);
    Import();
    ASSERT_FALSE(HasFatalFailure());
    Settle();
    ASSERT_FALSE(HasFatalFailure());
    struct Case {
        unsigned mode;
        const char *golden;
    } cases[] = {{0, "TerrainMode0Programs"}, {3, "TerrainMode3Programs"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.golden);
        TerrainSetTextureMode(m_terrain, c.mode);
        Settle();
        const std::vector<u32> image = Draw();
        EXPECT_EQ(m_listed, 4u);
        unsigned ground = 0, bright = 0;
        for (u32 p : image)
            if (p != kBackground) {
                ++ground;
                bright += Brightness(p) > 150;
            }
        EXPECT_GT(ground, kSize * kSize / 2);
        if (c.mode == 0) {
            EXPECT_EQ(m_terrain->matMgr.m_option[TERRAIN_OPTION_HI_PROGRAM], 2u);
            EXPECT_GT(bright, kSize * kSize / 4);
        }
        EXPECT_TRUE(GfxGoldenCompareIn(std::string(VY_SOURCE_DIR) + "/Tests/Data/Gfx/Terrain/",
                                       c.golden, image, kSize, kSize, m_glVersion));
    }
}

}  // namespace
