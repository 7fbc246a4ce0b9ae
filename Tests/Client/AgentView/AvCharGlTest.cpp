// Character views drawn on the OpenGL device (Mesa's software rasteriser through SDL's off-screen
// driver) against golden images in Tests/Data/Gfx/AgentView: the fixture monster and the textured
// fixture player standing on the flat default map, plain and targeted (the overhead bar at 2.25
// and the pointer). Without GL here the tests skip with the reason.
#include <stdlib.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Time.h"
#include "Client/AgentView/AvChar.h"
#include "Client/AgentView/AvInt.h"
#include "Client/Composite/CompositeApi.h"
#include "Client/Composite/Data/CompositeData.h"
#include "Client/Pref/Pref.h"
#include "Client/Pref/PrefTable.h"
#include "Engine/Gr/Dx9/Dx9Bind.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrDeviceTexture.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrPerf.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Map/Map.h"
#include "Engine/Model/Model.h"
#include "Platform/Gfx/Gl/GfxGl.h"
#include "Platform/Gfx/Gl/GlFuncs.h"
#include "Tests/Client/AgentView/AvFixtureArchive.h"
#include "Tests/Platform/Gfx/GfxGolden.h"
#include "Tests/Platform/Gfx/Gl/PinMesa.h"
#include "Tests/PropFixture.h"
#include "Tests/TestSupport.h"

namespace AvCharGlTestNs {

using namespace avfixture;

constexpr u32 kSize = 128;
constexpr u32 kBackground = 0xFF203040;

class AvCharGl : public PropContextTest {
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
        ModelSetSyncTextureLoad(TRUE);  // textures ready on the first frame
        GrTextureSetModificationBudget(FALSE);  // the player's textures painted at once
        GlFuncs gl;
        ASSERT_TRUE(GlFuncsLoad(&gl));
        const char *renderer = (const char *)gl.GetString(GL_RENDERER);
        const char *version = (const char *)gl.GetString(GL_VERSION);
        m_glVersion = std::string(renderer ? renderer : "") + " | " + (version ? version : "");

        ASSERT_TRUE(m_views.Start(m_dir, Context(), TEXTURED_PLAYER_CLASS_DATA)) << CompositeDataGetError();
    }
    void TearDown() override {
        m_views.Stop(Context());
        ModelSetSyncTextureLoad(FALSE);
        GrTextureSetModificationBudget(TRUE);
        ModelViewSet(0, 0, 0, 0, 1, 0);
        ModelFileCacheDestroy();
        if (m_device)
            HandleClose(m_device);
        IDxD3dUnloadForTest();
        TimeResetModeForTest();
        setenv("VY_GFX", "null", 1);
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        PropContextTest::TearDown();
    }
    // A character of the class standing at the origin of the flat map, facing the camera's left.
    static AvChar *Make(u32 id, u32 classId) { return CFixtureViews::Make(id, classId, 0, -1, 0); }
    // Frames of the views seen from the front and a little above, two of 50 ms (the first starts
    // the sequences and fades the views in); the last one read back.
    std::vector<u32> Draw(const Coord3f &target) {
        const Coord3f eye = {target.x, target.y - 380, target.z - 160};
        const Coord3f up = {0, 0, -1};
        std::vector<u32> pixels(kSize * kSize);
        for (int frame = 0; frame < 3; ++frame) {
            AvSetViewRay(&eye, &target);
            AvUpdate(0.05f);
            CompositeUpdate();
            GrTransformSetIdentity(GR_TRANSFORM_PROJECTION);
            GrTransformPerspective(GR_TRANSFORM_PROJECTION, 0.8f, 10000, 1.0f, GR_PERSPECTIVE_DIAGONAL);
            // The map's visibility decides which views are drawn.
            Coord3f direction;
            MapUpdate(0.05f, &eye, &target, &up, &direction);
            GrTransformSetIdentity(GR_TRANSFORM_VIEW);
            GrTransformLookAt(GR_TRANSFORM_VIEW, &eye, &target, &up);
            ModelViewSet(eye.x, eye.y, eye.z, target.x - eye.x, target.y - eye.y, target.z - eye.z);
            // The map's scene sets the frame's lights; its own models (the default map's sky) are
            // left out of the picture.
            TArray<HGrModel> scene, list;
            int clear = 0;
            u32 clearColor = 0;
            MapRenderScene(0.05f * (float)frame, &scene, nullptr, &clear, &clearColor);
            scene.Free();
            u32 first = 0, count = 0;
            AvRender(0.05f, &list, &first, &count);
            if (list.Count())
                GrModelsSetView(list.Count(), list.Ptr());
            m_listed = list.Count();
            GrDeviceClear(m_device, 7, &kBackground);
            GrDeviceRenderModels(m_device, list.Count(), list.Count() ? list.Ptr() : nullptr, 0);
            for (HGrModel model : list)
                HandleClose(model);
            list.Free();
            const u32 dims[2] = {kSize, kSize};
            GrDeviceCaptureScreen(m_device, GR_FORMAT_ARGB8888, dims, pixels.data());
            GrDevicePresent(m_device);
        }
        for (u32 &p : pixels)
            p |= 0xFF000000;
        return pixels;
    }
    ::testing::AssertionResult Golden(const char *name, const std::vector<u32> &pixels) {
        return GfxGoldenCompareIn(std::string(VY_SOURCE_DIR) + "/Tests/Data/Gfx/AgentView/", name, pixels, kSize, kSize,
                                  m_glVersion);
    }
    static unsigned Drawn(const std::vector<u32> &pixels) {
        unsigned n = 0;
        for (u32 p : pixels)
            n += p != kBackground;
        return n;
    }

    HGrDevice m_device = nullptr;
    std::string m_glVersion;
    CTestDir m_dir;
    CFixtureViews m_views;
    unsigned m_listed = 0;
};

TEST_F(AvCharGl, AMonsterStandingPlainAndTargeted) {
    AvChar *view = Make(3, MONSTER_CLASS);
    ASSERT_NE(view, nullptr);
    const Coord3f at = {view->m_position.x, view->m_position.y, view->m_position.z - 40};
    const std::vector<u32> plain = Draw(at);
    EXPECT_EQ(m_listed, 1u) << "the model alone: full health, not targeted";
    EXPECT_GT(Drawn(plain), 400u);
    EXPECT_TRUE(Golden("MonsterStanding", plain));
    view->m_avFlags |= AV_FLAG_TARGET;
    const std::vector<u32> targeted = Draw(at);
    EXPECT_EQ(m_listed, 3u) << "the model, the bar and the pointer";
    EXPECT_GT(Drawn(targeted), Drawn(plain));
    EXPECT_TRUE(Golden("MonsterTargeted", targeted));
}

TEST_F(AvCharGl, APlayerStandingPlainAndTargeted) {
    // Players outside game maps are drawn at half resolution from the textures' half-size
    // companions (id + 1), which the fixture lacks: the full-resolution preference.
    PrefSetFlag(PREF_FLAG_PLAYER_RESOLUTION, 1);
    AvChar *view = Make(4, PLAYER_CLASS);
    ASSERT_NE(view, nullptr);
    // The composite's parts and its painted textures.
    for (int frame = 0; frame < 8 && CompositeGetPendingCount(); ++frame) {
        CompositeUpdate();
        GrTextureProcessFrame();
    }
    EXPECT_EQ(CompositeGetPendingCount(), 0u);
    const Coord3f at = {view->m_position.x, view->m_position.y, view->m_position.z - 80};
    const std::vector<u32> plain = Draw(at);
    EXPECT_EQ(m_listed, 1u);
    EXPECT_GT(Drawn(plain), 400u);
    EXPECT_TRUE(Golden("PlayerStanding", plain));
    view->m_avFlags |= AV_FLAG_TARGET;
    const std::vector<u32> targeted = Draw(at);
    EXPECT_EQ(m_listed, 3u);
    EXPECT_GT(Drawn(targeted), Drawn(plain));
    EXPECT_TRUE(Golden("PlayerTargeted", targeted));
}

}  // namespace AvCharGlTestNs
