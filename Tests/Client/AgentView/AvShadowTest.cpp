// Agent shadows on the recording device: who gets a sheet texture at each quality, the too-large
// rule, the fade-out/swap/fade-in transitions, the distance fade and colour, the sun's elevation
// and the rectangle along it, the darkness from the lighting, and the commands of a dynamic draw.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Base/Rtl/Handle.h"
#include "Client/AgentView/AvInt.h"
#include "Client/AgentView/AvShadow.h"
#include "Client/Param/Param.h"
#include "Client/Pref/Pref.h"
#include "Client/Pref/PrefTable.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Gr/DdiRecord/DdiRecord.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/Services/MsLighting.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/Model.h"
#include "Tests/Engine/Agent/AgentOpenField.h"
#include "Tests/Engine/Model/MdlTestFile.h"
#include "Tests/PropFixture.h"
#include "Tests/TestSupport.h"

namespace AvShadowTestNs {

constexpr float PI = 3.14159265358979f;

// The lighting the shadows read: ambient and sun colours as blue, green, red.
EnvLighting s_evaluated;
// Handed out for kind 1 only; another kind gets the angle in s_evaluated, which SetUp zeroes.
float s_sunAngle;
// Stands in for the map's lighting once SetUp installs it. It reads the two statics at each call,
// so a test can change them without installing it again.
void Lighting(int kind, EnvLighting *out) {
    *out = s_evaluated;
    if (kind == 1)
        out->sunAngle = s_sunAngle;
}

// AvShadowRender takes the model and position beside the handle, so the three are kept together.
// The handle and the model are closed separately.
struct Shadow {
    HShadow handle;
    HModel model;
    Coord3f at;
};

// Runs the agent views on a recording device and an open field, with one sheet texture to compete
// for unless a test changes the quality. Tests add shadows along the x axis, so x is also the
// distance from the origin that AvShadowReassign(0) ranks them by.
class AvShadowTest : public PropContextTest {
protected:
    void SetUp() override {
        PropContextTest::SetUp();
        m_previous = GrDeviceSetInterfaceEntry(GR_INTERFACE_DDI, DdiRecordExecute);
        // Logging stays off through the set-up; a test turns it on only around the draw it
        // inspects.
        DdiRecordSetLogging(FALSE);
        m_device = GrDeviceCreate(GR_INTERFACE_DDI, 0, nullptr);
        GrDeviceSetMode(nullptr, GR_MODE_WINDOWED);
        // This capability bit must be set before AvInitialize: views started without it lay no
        // sheet, and every shadow stays a blob.
        GrDeviceSetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_CAPS, 0x80000);
        m_archive.emplace(TestU16(m_dir.File("local.dat")), Context());
        MapCreate(u"(null)", 0, nullptr, nullptr);
        float rect[4];
        MapGetRect(rect);
        AgentSetMapProcs(&AgentOpenField::s_procs);
        AgentSetWorldRect(rect);
        s_evaluated = {};
        // Three different values, so that a mix-up of the channels shows in the expected colours.
        s_evaluated.ambient[0] = 40, s_evaluated.ambient[1] = 80, s_evaluated.ambient[2] = 120;
        s_evaluated.sun[1] = 255;  // green: darkness 1 - 0.71516
        s_evaluated.sunIntensity = 1;
        s_sunAngle = PI / 3;
        AvShadowSetLightingSourceForTest(Lighting);
        AvShadowSetQuality(2);
        AvInitialize();
        m_model = Model("unit.mdl", 20, 60, 0);
    }
    // Shadows and models go before the views, and the views before the map and the device they
    // were started on. The quality, lighting source, map procs and device entry are set through
    // free functions, so they are put back here rather than left for the next test.
    void TearDown() override {
        for (Shadow &s : m_shadows) {
            AvShadowClose(s.handle);
            HandleClose(s.model);
        }
        AvShutdown();
        AvShadowSetQuality(3);
        AvShadowSetLightingSourceForTest(nullptr);
        AgentSetMapProcs(nullptr);
        MapDestroy();
        AvRecordTakeLog();
        ModelFileCacheDestroy();
        m_archive.reset();
        HandleClose(m_device);
        DdiRecordReset();
        GrDeviceSetInterfaceEntry(GR_INTERFACE_DDI, m_previous);
        PropContextTest::TearDown();
    }
    // A model whose bound entries 0 and 1 are radius x (top - bottom); a triangle reaching
    // `height` above its origin.
    std::u16string Model(const char *name, float radius, float height, float bottom) {
        // The top is given as bottom + height, so the extent equals `height` whatever the bottom:
        // height 199.9 on bottom -5 gives a top of 194.9.
        mdltest::SkelSpec spec;
        spec.bound = {radius, bottom + height, bottom};
        mdltest::CBytes skel = mdltest::Skeleton(spec);
        // A second cylinder record after the first.
        const size_t second = 4 + 84 + 16;
        // One u32 and three floats make 16 bytes, the last term of the insertion offset, which
        // therefore lies just past the first record.
        mdltest::CBytes record;
        record.U32(1).F32(radius).F32(bottom + height).F32(bottom);
        skel.b.insert(second, record.b);
        skel.Put(20, 2);
        mdltest::CBytes geom = mdltest::TriangleGeometry();
        const float vertices[9] = {0, 0, 0, 10, 0, 0, 0, 10, -height};
        // Overwrites the nine position floats, 36 bytes that end 8 bytes before the end of the
        // chunk. Up is negative z, hence -height. This depends on the layout TriangleGeometry
        // writes, so a change to its tail must be matched here.
        memcpy(&geom.b[geom.b.size() - 8 - sizeof vertices], vertices, sizeof vertices);
        const std::string path = m_dir.File(name);
        TestWriteFile(path, mdltest::Riff({{MDL_CHUNK_GEOMETRY, geom}, {MDL_CHUNK_SKELETON, skel}}));
        return TestU16(path);
    }
    // The reference points into m_shadows and the next Add may move the vector's storage, so tests
    // with several shadows index m_shadows instead. A priority shadow can hold its texture on
    // return; others wait for a reassignment.
    Shadow &Add(float x, BOOL priority = FALSE, const std::u16string *file = nullptr) {
        const Coord3f at = {x, 0, 0};
        HModel model = ModelCreate((file ? *file : m_model).c_str(), &at, 0, nullptr);
        EXPECT_NE(model, nullptr);
        m_shadows.push_back({AvShadowCreate(model, &at, priority), model, at});
        return m_shadows.back();
    }
    // Returns whether anything was drawn. The default distance of 0 keeps the distance fade out of
    // tests that look at other things.
    BOOL Render(Shadow &s, float elapsed, float distance = 0) {
        BOOL drew = FALSE;
        AvShadowRender(s.handle, s.model, &s.at, 0, elapsed, 1, distance, &drew);
        return drew;
    }
    void RenderAll(float elapsed) {
        for (Shadow &s : m_shadows)
            Render(s, elapsed);
    }
    // A whole reassignment: fade out, swap, fade in.
    void Reassign() {
        // Fades run at 4 a second, so 0.25 seconds completes one. The first pass takes the
        // changing shadows from 1 to 0, the update swaps their textures, and the second pass
        // brings them back to 1. Without the update in between no texture changes hands.
        AvShadowReassign(0);
        RenderAll(0.25f);
        AvShadowUpdate();
        RenderAll(0.25f);
    }
    // A copy of the state at this moment; it must be fetched again after a render or an update.
    AvShadowInfo Info(const Shadow &s) {
        AvShadowInfo info;
        AvShadowGetInfo(s.handle, &info);
        return info;
    }
    // One digit per shadow in the order they were added, not by distance.
    std::string Kinds() {
        std::string out;
        for (const Shadow &s : m_shadows)
            out += std::to_string(AvShadowGetKind(s.handle));
        return out;
    }

    CTestDir m_dir;
    // Optional so that SetUp can open it inside m_dir and TearDown can close it before the
    // directory goes.
    std::optional<mdltest::CTestDefaultArchive> m_archive;
    DdiEntry m_previous = nullptr;
    HGrDevice m_device = nullptr;
    std::u16string m_model;
    // Holds open shadows only, since TearDown closes each entry. A test that closes one itself
    // must also remove it here.
    std::vector<Shadow> m_shadows;
};

// ---- who holds a sheet texture ----------------------------------------------------------------------
TEST_F(AvShadowTest, TheQualityDecidesHowManyOfTheNearestGetASheetTexture) {
    struct Case {
        i32 quality;
        u32 sheet;
        const char *kinds;  // of the shadows at 300, 100, 200, 400 (1 blob, 2 sheet)
    };
    // At quality 2 the single texture goes to the shadow at 100, the second one added, hence
    // "1211". Nine or 32 textures are enough for all four.
    const Case cases[] = {
        {0, 0, "1111"}, {1, 0, "1111"}, {2, 1, "1211"}, {3, 9, "2222"}, {4, 32, "2222"},
    };
    for (const Case &c : cases) {
        // Changing the quality lays the new sheet at once, without restarting the views.
        AvShadowSetQuality(c.quality);
        EXPECT_EQ(AvShadowSheetCount(), c.sheet) << c.quality;
        for (float x : {300.0f, 100.0f, 200.0f, 400.0f})
            Add(x);
        // A rebuilt sheet promises its textures to the next reassignment only.
        EXPECT_EQ(Kinds(), "1111") << c.quality;
        Reassign();
        EXPECT_EQ(Kinds(), c.kinds) << c.quality;
        for (Shadow &s : m_shadows)
            AvShadowClose(s.handle), HandleClose(s.model);
        m_shadows.clear();
    }
}

TEST_F(AvShadowTest, WithoutRenderTargetsEveryShadowIsABlobUntilADeviceHasThem) {
    // SetUp has already started the views on a capable device, so they are stopped before the
    // capability is taken away.
    AvShutdown();
    GrDeviceSetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_CAPS, 0);
    AvInitialize();
    EXPECT_EQ(AvShadowSheetCount(), 0u);
    // Even priority gets no texture when there is no sheet.
    Add(100, TRUE);
    Add(200);
    Reassign();
    EXPECT_EQ(Kinds(), "11");
    for (Shadow &s : m_shadows)
        AvShadowClose(s.handle), HandleClose(s.model);
    m_shadows.clear();
    // The next map on a capable device lays the quality's sheet.
    AvShutdown();
    GrDeviceSetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_CAPS, 0x80000);
    AvInitialize();
    EXPECT_EQ(AvShadowSheetCount(), 1u);
}

TEST_F(AvShadowTest, APriorityShadowTakesTheTextureAtOnce) {
    Add(100);
    Add(200);
    Reassign();
    ASSERT_EQ(Kinds(), "21");
    // The farthest of the three, so only its priority can win it the one texture.
    Add(900, TRUE);
    // No fading: the nearer shadow lost its texture to the controlled agent's.
    EXPECT_EQ(Kinds(), "112");
    for (const Shadow &s : m_shadows) {
        EXPECT_FALSE(Info(s).inTransition);
        EXPECT_EQ(Info(s).fadeRate, 0.0f);
    }
    // Later reassignments keep it first.
    Reassign();
    EXPECT_EQ(Kinds(), "112");
}

TEST_F(AvShadowTest, TooLargeModelsStayBlobs) {
    struct Case {
        float radius, height;
        BOOL listed;
    };
    // Both limits are exclusive: just under 150 and 200 is listed, while reaching either one alone
    // is enough to be refused.
    const Case cases[] = {{149.9f, 199.9f, TRUE}, {150, 10, FALSE}, {10, 200, FALSE}};
    int n = 0;
    for (const Case &c : cases) {
        // Each case writes its own file name, so no model loaded for an earlier case can be taken
        // for this one.
        const std::u16string file = Model(("m" + std::to_string(n++) + ".mdl").c_str(), c.radius, c.height, -5);
        // With priority a listed model has its texture straight away, so the kind can be checked
        // without a reassignment.
        Shadow &s = Add(10, TRUE, &file);
        EXPECT_EQ(Info(s).listed, c.listed) << c.radius << " " << c.height;
        EXPECT_EQ(AvShadowGetKind(s.handle), c.listed ? 2u : 1u) << c.radius << " " << c.height;
        // Blob radius: bound entry 1, three quarters, at most 150.
        if (!c.listed) {
            // Radius 150 gives 112.5 and radius 10 gives 7.5.
            EXPECT_FLOAT_EQ(Info(s).blobRadius, std::min(c.radius * 0.75f, 150.0f));
        }
        AvShadowClose(s.handle), HandleClose(s.model);
        m_shadows.pop_back();
    }
}

// ---- transitions ----------------------------------------------------------------------------------
TEST_F(AvShadowTest, ANearerAgentSwapsThroughAQuarterSecondFadeEachWay) {
    Add(100);
    Reassign();
    ASSERT_EQ(Kinds(), "2");
    Add(50);
    AvShadowReassign(0);
    // The two halves of one swap: -1 marks the shadow that goes back to a blob, 0 is the sheet
    // texture the other will receive.
    AvShadowInfo far = Info(m_shadows[0]), near = Info(m_shadows[1]);
    EXPECT_TRUE(far.inTransition && near.inTransition);
    EXPECT_EQ(far.pendingGroup, -1);
    EXPECT_EQ(near.pendingGroup, 0);
    EXPECT_EQ(far.fadeRate, 4.0f);
    // Nothing else is reassigned meanwhile, even a still nearer agent.
    Add(10);
    AvShadowReassign(0);
    EXPECT_FALSE(Info(m_shadows[2]).inTransition);
    // 0.125 seconds at 4 a second takes the value from 1 to 0.5.
    RenderAll(0.125f);
    EXPECT_FLOAT_EQ(Info(m_shadows[0]).fadeValue, 0.5f);
    AvShadowUpdate();
    EXPECT_EQ(Kinds(), "211");  // not swapped before the fade-out ends
    RenderAll(0.125f);
    // The transition flag drops when the fade-out ends, yet the texture moves only in the
    // AvShadowUpdate that follows.
    EXPECT_FALSE(Info(m_shadows[0]).inTransition);
    AvShadowUpdate();
    EXPECT_EQ(Kinds(), "121");
    near = Info(m_shadows[1]);
    EXPECT_EQ(near.fadeValue, 0.0f);
    // The rate is subtracted, so a negative one fades in: 0 + 4 x 0.25 = 1, where the rate returns
    // to 0.
    EXPECT_EQ(near.fadeRate, -4.0f);
    RenderAll(0.25f);
    EXPECT_EQ(Info(m_shadows[1]).fadeValue, 1.0f);
    EXPECT_EQ(Info(m_shadows[1]).fadeRate, 0.0f);
    // Now the nearest one's turn.
    Reassign();
    EXPECT_EQ(Kinds(), "112");
}

// ---- fade and colour ------------------------------------------------------------------------------
TEST_F(AvShadowTest, TheShadowFadesFromAThousandUnitsToTheMaximum) {
    const float darkness = 1 - 0.71516f;
    struct Case {
        i32 quality;
        float distance;
        float fade;
        BOOL drew;
    };
    // The fade ends at 1500 for quality 2 and 2500 for quality 4. Halfway is thus (1500 - 1250) /
    // 500 = 0.5 for one and (2500 - 1750) / 1500 = 0.5 for the other.
    const Case cases[] = {
        {2, 500, 1, TRUE}, {2, 1000, 1, TRUE}, {2, 1250, 0.5f, TRUE}, {2, 1500, 0, FALSE},
        {4, 1750, 0.5f, TRUE}, {4, 2500, 0, FALSE},
    };
    for (const Case &c : cases) {
        AvShadowSetQuality(c.quality);
        Shadow &s = Add(0, TRUE);
        ASSERT_EQ(AvShadowGetKind(s.handle), 2u);
        DdiRecordClearLog();
        DdiRecordSetLogging(TRUE);
        EXPECT_EQ(Render(s, 0.01f, c.distance), c.drew) << c.distance;
        DdiRecordSetLogging(FALSE);
        if (!c.drew) {
            EXPECT_TRUE(DdiRecordGetDraws().empty()) << c.distance;
        }
        const AvShadowInfo info = Info(s);
        // At full strength the ambient 40, 80, 120 gives 255 - 0.28484 x 40 = 243.6, so 244, then
        // 232 and 221. Half the fade gives 122, 116 and 110. The fourth component stays 255 at any
        // distance.
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(info.color[k], std::lround(c.fade * (255 - darkness * s_evaluated.ambient[k])))
                << c.distance << " channel " << k;
        EXPECT_EQ(info.color[3], 255);
        AvShadowClose(s.handle), HandleClose(s.model);
        m_shadows.pop_back();
    }
}

TEST_F(AvShadowTest, AFadeOutRunsOverItsSeconds) {
    Shadow &s = Add(0, TRUE);
    // Two seconds means a rate of one half a second: the first render still draws at 0.5, the
    // second reaches 0 and draws nothing.
    AvShadowSetFadeOut(s.handle, 2);
    EXPECT_TRUE(Render(s, 1));
    EXPECT_FLOAT_EQ(Info(s).fadeValue, 0.5f);
    EXPECT_FALSE(Render(s, 1));
}

TEST(AvShadowDarkness, TheSunsLuminanceLightensTheShadow) {
    struct Case {
        u8 blue, green, red;
        float intensity, ambient;
        // 1 - luminance x intensity + ambient, with colours scaled to 0..1 and the result capped.
        // Red at intensity 4 gives 1 - 0.212671 x 4 = 0.149316; at intensity 1 it would be 0.787,
        // so the cap of 0.75 applies.
        float darkness;
    };
    // Luminance weights 0.212671 red, 0.71516 green, 0.072169 blue.
    const Case cases[] = {
        {0, 255, 0, 1, 0, 0.28484f},
        {0, 255, 0, 1, 0.2f, 0.48484f},
        {0, 0, 255, 4, 0, 0.149316f},
        {255, 0, 0, 10, 0, 0.27831f},
        {0, 0, 255, 1, 0, 0.75f},  // at most 0.75
        {255, 255, 255, 1, 0, 1 - (0.212671f + 0.71516f + 0.072169f)},
    };
    for (const Case &c : cases) {
        EnvLighting l = {};
        l.sun[0] = c.blue, l.sun[1] = c.green, l.sun[2] = c.red;
        l.sunIntensity = c.intensity;
        l.ambientIntensity = c.ambient;
        EXPECT_NEAR(AvShadowDarkness(&l), c.darkness, 1e-5f) << (int)c.blue << " " << (int)c.green << " " << (int)c.red;
    }
}

// ---- the preference --------------------------------------------------------------------------------
TEST_F(AvShadowTest, ThePreferenceSetsTheQualityAndBadValuesAreClampedOrFatal) {
    CTestLog log;
    struct Case {
        i32 value;
        u32 quality;
        u32 sheet;
        bool logged;
    };
    // -1 is raised to 0 and 7 lowered to 4, each with a log line naming the value as it was passed
    // in.
    const Case cases[] = {{4, 4, 32, false}, {-1, 0, 0, true}, {7, 4, 32, true}, {3, 3, 9, false}};
    for (const Case &c : cases) {
        // Drops earlier lines, so only this case's call can satisfy the search below.
        log.Take();
        AvSetShadowPref(0, c.value);
        EXPECT_EQ(AvGetShadowPref(0), c.quality) << c.value;
        EXPECT_EQ(AvShadowSheetCount(), c.sheet) << c.value;
        bool logged = false;
        for (const std::string &line : log.Take())
            logged |= line.find("Shadow quality " + std::to_string(c.value) + " is out of range") != std::string::npos;
        EXPECT_EQ(logged, c.logged) << c.value;
    }
    // Only preference 0 exists. The exit happens in the death test's child process, so this one
    // carries on with its views intact.
    EXPECT_EXIT(AvGetShadowPref(1), ::testing::ExitedWithCode(1), "No valid case for switch variable 'pref'");
    EXPECT_EXIT(AvSetShadowPref(1, 2), ::testing::ExitedWithCode(1), "No valid case for switch variable 'pref'");
    // At map entry the views take the quality of the ShadowQuality preference.
    AvShutdown();
    ParamSetFlag(PARAM_PREFRESETLOCAL, 1);
    PrefInitialize();
    // The loop above left the quality at 3, so the 4 checked below can only come from this
    // preference.
    PrefSetEnum(PREF_ENUM_SHADOW_QUALITY, 4);
    AvInitialize();
    PrefResetForTest();
    EXPECT_EQ(AvGetShadowPref(0), 4u);
    EXPECT_EQ(AvShadowSheetCount(), 32u);
}

// ---- the sun and the rectangle --------------------------------------------------------------------
TEST_F(AvShadowTest, TheElevationIsClampedAndTheRectangleReachesAlongX) {
    struct Case {
        float angle;
        float used;
    };
    // 0.3 radians is about 17 degrees and is raised to 40; 1.6 is about 92 degrees and is lowered
    // to 85; 60 degrees passes unchanged.
    const Case cases[] = {{0.3f, 40 * PI / 180}, {PI / 3, PI / 3}, {1.6f, 85 * PI / 180}};
    for (const Case &c : cases) {
        AvShutdown();
        // Changed while the views are down, so the start that follows meets the new angle.
        s_sunAngle = c.angle;
        AvInitialize();
        float sine, cosine;
        AvShadowGetSun(&sine, &cosine);
        EXPECT_NEAR(sine, std::sin(c.used), 1e-6f) << c.angle;
        EXPECT_NEAR(cosine, std::cos(c.used), 1e-6f) << c.angle;
        Shadow &s = Add(0, TRUE);
        // The box and rectangle are read after a render, with the shadow holding a sheet texture.
        Render(s, 0.01f);
        const AvShadowInfo info = Info(s);
        ASSERT_EQ(AvShadowGetKind(s.handle), 2u);
        EXPECT_GT(info.boxRadius, 10.0f);
        EXPECT_GT(info.boxHeight, 10.0f);
        EXPECT_EQ(info.rect.x0, -info.boxRadius);
        EXPECT_EQ(info.rect.y0, -info.boxRadius);
        EXPECT_EQ(info.rect.y1, info.boxRadius);
        // A point h above the ground throws its shadow h x cot(elevation) away, so only the far x
        // edge moves out. At 60 degrees a height of 60 would add about 34.6.
        EXPECT_NEAR(info.rect.x1, info.boxRadius + info.boxHeight * std::cos(c.used) / std::sin(c.used), 1e-3f)
            << c.angle;
        AvShadowClose(s.handle), HandleClose(s.model);
        m_shadows.pop_back();
    }
}

// ---- the dynamic draw -----------------------------------------------------------------------------
TEST_F(AvShadowTest, TheDynamicDrawRendersTheSilhouetteThenCopiesIt) {
    Shadow &s = Add(0, TRUE);
    ASSERT_EQ(AvShadowGetKind(s.handle), 2u);
    // A first render and flush before recording keep start-up work and queued commands out of the
    // log compared below.
    Render(s, 0.01f);
    GrDeviceFlush(nullptr);
    DdiRecordClearLog();
    DdiRecordSetLogging(TRUE);
    EXPECT_TRUE(Render(s, 0.01f));
    // The flush must come before logging stops, so that commands still queued reach the recorder.
    GrDeviceFlush(nullptr);
    DdiRecordSetLogging(FALSE);
    // Preloads aside: white fog; into the scratch target, cleared, within its margin, the posed
    // model; the whole sheet texture gets the copy quad; back to the back buffer; the fog popped.
    std::string types;
    std::istringstream words(DdiRecordTypes());
    for (std::string word; words >> word;)
        if (word != std::to_string(DDI_CMD_PRELOAD_TEXTURES))
            types += (types.empty() ? "" : " ") + word;
    // The brackets hold the commands nested in a 21. The two such groups are the silhouette and
    // the copy, matching the two draws counted next.
    EXPECT_EQ(types, "9 18 0 20 21[25 22 24] 20 18 21[25 22 24] 18 9 10");
    EXPECT_EQ(DdiRecordGetDraws().size(), 2u);
}

}  // namespace AvShadowTestNs
