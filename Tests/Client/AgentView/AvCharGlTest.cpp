// Character views drawn on the OpenGL device (Mesa's software rasteriser through SDL's off-screen
// driver) against golden images in Tests/Data/Gfx/AgentView: the fixture monster and the fixture
// player standing on the flat default map, plain and targeted (the overhead bar at 2.25 and the
// pointer). Without GL here the tests skip with the reason.
#include <stdlib.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Time.h"
#include "Client/AgentView/AvChar.h"
#include "Client/AgentView/AvInt.h"
#include "Client/Composite/CompositeApi.h"
#include "Client/Composite/CompositeChar.h"
#include "Client/Composite/Data/CompositeData.h"
#include "Client/Param/Param.h"
#include "Client/Pref/Pref.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Gr/Dx9/Dx9Bind.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrDeviceTexture.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrPerf.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Map/Map.h"
#include "Engine/Model/Model.h"
#include "Platform/Gfx/Gl/GfxGl.h"
#include "Platform/Gfx/Gl/GlFuncs.h"
#include "Tests/Client/AgentView/AvFixtureArchive.h"
#include "Tests/Engine/Agent/AgentOpenField.h"
#include "Tests/Platform/Gfx/GfxGolden.h"
#include "Tests/Platform/Gfx/Gl/PinMesa.h"
#include "Tests/PropFixture.h"
#include "Tests/TestSupport.h"

namespace AvCharGlTestNs {

using namespace avfixture;

constexpr u32 kSize = 128;
constexpr u32 kBackground = 0xFF203040;
constexpr u32 MONSTER_CLASS = 0x20000007;
constexpr u32 PLAYER = 5;
constexpr u32 PLAYER_CLASS = 0x30000000 + PLAYER;

const u32 *ClassGetData(u32 classId) {
    return classId == MONSTER_CLASS ? MONSTER_CLASS_DATA : classId == PLAYER_CLASS ? PLAYER_CLASS_DATA : nullptr;
}
u32 s_agentClass[16];
const u32 *AgentGetClassData(u32 agentId) {
    return agentId < 16 ? ClassGetData(s_agentClass[agentId]) : nullptr;
}
u32 AgentGetModelValue(u32 agentId) {
    const u32 *words = AgentGetClassData(agentId);
    return words ? words[2] : 0;
}
// Foes: the bar and the names in red.
u32 AgentGetAllegiance(u32) {
    return 3;
}
AvCharCliProcs MakeAvProcs() {
    AvCharCliProcs procs = {};
    procs.classGetData = ClassGetData;
    procs.agentGetAllegiance = AgentGetAllegiance;
    return procs;
}
const AvCharCliProcs s_avProcs = MakeAvProcs();
const CompositeCharProcs s_compProcs = {ClassGetData, AgentGetClassData, AgentGetModelValue, nullptr, nullptr};

void CharNotify(const AgentNotifyRecord *record) {
    if (record->code != AGENT_NOTIFY_CREATE)
        return;
    const u32 classId = s_agentClass[record->agent];
    AvCreateCharEx(record->agent, classId, classId == PLAYER_CLASS ? PLAYER : 0);
}
void CharFactory(AgentId agent, u32 agentClass, u32, AgentNotifyFunc *notify, void **clientObject, float[3], u32[3]) {
    s_agentClass[agent] = agentClass;
    *notify = CharNotify;
    *clientObject = nullptr;
}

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
        GlFuncs gl;
        ASSERT_TRUE(GlFuncsLoad(&gl));
        const char *renderer = (const char *)gl.GetString(GL_RENDERER);
        const char *version = (const char *)gl.GetString(GL_VERSION);
        m_glVersion = std::string(renderer ? renderer : "") + " | " + (version ? version : "");

        m_archive.Open(m_dir, Context());
        ASSERT_TRUE(CompositeDataLoad()) << CompositeDataGetError();
        MapCreate(u"(null)", 0, nullptr, nullptr);
        m_map = true;
        float rect[4];
        MapGetRect(rect);
        AgentSetMapProcs(&AgentOpenField::s_procs);
        AgentSetWorldRect(rect);
        AvSetCharCliProcs(&s_avProcs);
        CompositeSetCharProcs(&s_compProcs);
        ParamSetFlag(PARAM_PREFRESETLOCAL, 1);
        PrefInitialize();
        AgentRegisterDef(1, CharFactory);
        AvInitialize();
        m_views = true;
    }
    void TearDown() override {
        if (m_views) {
            AvShutdown();
            CompositeShutdown();
            CompositeSetCharProcs(nullptr);
            PrefResetForTest();
            AvSetCharCliProcs(nullptr);
            AgentSetMapProcs(nullptr);
            AvNotYetTakeLog();
        }
        if (m_map)
            MapDestroy();
        CompositeDataFree();
        ModelSetSyncTextureLoad(FALSE);
        ModelViewSet(0, 0, 0, 0, 1, 0);
        ModelFileCacheDestroy();
        m_archive.Close(Context());
        if (m_device)
            HandleClose(m_device);
        IDxD3dUnloadForTest();
        TimeResetModeForTest();
        unsetenv("VY_GFX");
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        PropContextTest::TearDown();
    }
    // A character of the class standing at the origin of the flat map, facing the camera's left.
    static AvChar *Make(u32 id, u32 classId) {
        AgentMsgCreate m = {};
        m.id = AGENT_SMSG_CREATE;
        m.agent = id;
        m.agentClass = classId;
        m.agentDef = 1;
        m.direction[0] = -1;
        m.maxSpeed = 400;
        m.moveSpeed = 1;
        m.boundingRadius = 20;
        AgentRecvCreate(&m, nullptr);
        return AvCharFind(id);
    }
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
            TArray<HGrModel> list;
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
    CFixtureArchive m_archive;
    bool m_map = false, m_views = false;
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
    AvChar *view = Make(4, PLAYER_CLASS);
    ASSERT_NE(view, nullptr);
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
