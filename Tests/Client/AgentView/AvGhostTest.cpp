// Ghosts on the views' clock: their life from the played sequence or a given time through the
// particles' end, record reuse, following, facing, beams and the water registry; and the character
// view's effect models: built now or waiting for their file, linked or free-standing, the result
// flash, glow and voice.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "Base/File/File.h"
#include "Base/Os/Exe.h"
#include "Base/Rtl/Handle.h"
#include "Client/AgentView/AvChar.h"
#include "Client/AgentView/AvCharFx.h"
#include "Client/AgentView/AvGhost.h"
#include "Client/AgentView/AvInt.h"
#include "Client/AgentView/AvUtil.h"
#include "Client/Const/Const.h"
#include "Client/Mission/MissionCliInt.h"
#include "Client/World/World.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Gr/DdiRecord/DdiRecord.h"
#include "Engine/Gr/GrCloud.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Map/Map.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/MdlInst.h"
#include "Engine/Sound/Snd.h"
#include "Tests/Engine/Agent/AgentOpenField.h"
#include "Tests/Engine/Model/MdlTestFile.h"
#include "Tests/PropFixture.h"
#include "Tests/TestSupport.h"

namespace AvGhostTestNs {

constexpr float INF = std::numeric_limits<float>::infinity();
constexpr u32 SEQ_SHORT = 0x100;  // 0.8 s, the model's first sequence
constexpr u32 SEQ_LONG = 0x200;   // 1.0 s
constexpr u32 KEY_FX = 0x4444;
constexpr u32 ARCHIVE_FX = 4000;

u32 s_nowMs;
u32 FakeMs() { return s_nowMs; }

u32 s_preloadAsked;
BOOL s_preloadReady;
std::vector<u32> s_preloadFiles;
BOOL FakePreload(const char16_t *path) {
    ++s_preloadAsked;
    s_preloadFiles.push_back(ExtractArchiveFileId(path, nullptr));
    return s_preloadReady;
}

int s_accountTerritory;
int AccountTerritory() {
    return s_accountTerritory;
}

class AvGhostTest : public PropContextTest {
protected:
    void SetUp() override {
        PropContextTest::SetUp();
        m_previous = GrDeviceSetInterfaceEntry(GR_INTERFACE_DDI, DdiRecordExecute);
        DdiRecordSetLogging(FALSE);
        m_device = GrDeviceCreate(GR_INTERFACE_DDI, 0, nullptr);
        m_archive.emplace(TestU16(m_dir.File("local.dat")), Context());
        MapCreate(u"(null)", 0, nullptr, nullptr);
        float rect[4];
        MapGetRect(rect);
        AgentSetMapProcs(&AgentOpenField::s_procs);
        AgentSetWorldRect(rect);
        AvInitialize();
        AvRecordTakeLog();
        s_preloadAsked = 0;
        s_preloadReady = TRUE;
        AvCharSetPreloadForTest(FakePreload);
        m_char = Model("char.mdl", 0, 0, 0, false, {KEY_FX, AV_GHOST_KEY_BACK, AV_GHOST_KEY_HAND});
    }
    void TearDown() override {
        AvCharSetPreloadForTest(nullptr);
        AvShutdown();
        AgentSetMapProcs(nullptr);
        MapDestroy();
        AvRecordTakeLog();
        ModelFileCacheDestroy();
        m_archive.reset();
        HandleClose(m_device);
        DdiRecordReset();
        GrDeviceSetInterfaceEntry(GR_INTERFACE_DDI, m_previous);
        ExeTimeSetSourceForTest(nullptr);
        PropContextTest::TearDown();
    }
    // A model with the two sequences, its attach key, skeleton and geometry class flags, action
    // points 30 units above its origin, and particles that outlive it when asked.
    std::string ModelBytes(u32 attachKey, u32 skeletonFlags, u32 geometryFlags, bool particles,
                           std::initializer_list<u32> points = {}) {
        mdltest::SkelSpec spec;
        spec.seqs = {{SEQ_SHORT, 0, 80000}, {SEQ_LONG, 0, 100000}};
        spec.attachKey = attachKey;
        for (u32 key : points)
            spec.points.push_back({key, Coord3f{0, 0, -30}});
        mdltest::CBytes skel = mdltest::Skeleton(spec);
        skel.Put(28, skeletonFlags);
        mdltest::CBytes geom = mdltest::TriangleGeometry();
        if (particles) {
            mdltest::Particles p;
            p.clouds = {mdltest::Cloud(1)};
            p.emitters = {mdltest::Emitter(0, 0)};
            geom = mdltest::WithParticles(geom, p);
        }
        geom.Put(36, geometryFlags);
        return mdltest::Riff({{MDL_CHUNK_GEOMETRY, geom}, {MDL_CHUNK_SKELETON, skel}});
    }
    std::u16string Model(const char *name, u32 attachKey = 0, u32 skeletonFlags = 0, u32 geometryFlags = 0,
                         bool particles = false, std::initializer_list<u32> points = {}) {
        const std::string path = m_dir.File(name);
        TestWriteFile(path, ModelBytes(attachKey, skeletonFlags, geometryFlags, particles, points));
        return TestU16(path);
    }
    // The model as archive file `id`; its archive name.
    std::u16string ArchiveModel(u32 id, u32 attachKey = 0) {
        const std::string bytes = ModelBytes(attachKey, 0, 0, false);
        HFile out = FileOpenArchiveStream(nullptr, id, MDL_STREAM_LOADABLE, FILE_OPEN_WRITE, nullptr);
        EXPECT_NE(out, nullptr);
        FileWrite(out, bytes.data(), (unsigned)bytes.size());
        HandleClose(out);
        char16_t path[4] = {};
        FileMakeArchivePath(id, path);
        return path;
    }
    // A character view at `at`, 20 units wide and 60 high; without a model when asked.
    AvChar *View(u32 id, Coord3f at = {0, 0, 0}, bool withModel = true) {
        AvChar *view = new AvChar(0, 0, 1, 0);
        view->m_agentId = id;
        view->m_queue.agentId = id;
        view->m_queue.view = view;
        view->m_charQueue = &view->m_queue;
        view->m_position = at;
        view->m_cylinders[1][0] = 20;
        view->m_cylinders[1][1] = 60;
        if (withModel) {
            const Coord3f origin = {0, 0, 0};
            view->m_model = ModelCreate(m_char.c_str(), &origin, 0, nullptr);
            EXPECT_TRUE(ModelIsLoaded(view->m_model));
        }
        ManagerAddView(view);
        return view;
    }
    // A free-standing ghost of a file at the origin.
    AvGhost *Ghost(const std::u16string &file, u32 sequence, float duration, u32 flags = 0) {
        const float origin[3] = {0, 0, 0};
        return GhostCreate(file.c_str(), sequence, duration, origin, flags);
    }
    static void Step(float seconds) {
        AvProjUpdate(seconds);
        TArray<HGrModel> list;
        AvGhostRender(seconds, &list);
    }

    CTestDir m_dir;
    std::optional<mdltest::CTestDefaultArchive> m_archive;
    std::u16string m_char;
    DdiEntry m_previous = nullptr;
    HGrDevice m_device = nullptr;
};

TEST_F(AvGhostTest, TheFixtureCarriesItsFlags) {
    const std::u16string file = Model("flags.mdl", KEY_FX, 0x30, 0x200);
    const Coord3f origin = {0, 0, 0};
    HModel model = ModelCreate(file.c_str(), &origin, 0, nullptr);
    EXPECT_EQ(ModelGetAttachKey(model), KEY_FX);
    EXPECT_EQ(ModelGetSkeletonFlags(model), 0x30u);
    EXPECT_EQ(ModelGetGeometryFlags(model), 0x200u);
    HandleClose(model);
}

// A ghost lives its duration (its first played sequence's length for 0), then as long as its
// particles need; an unknown sequence plays the model's first.
TEST_F(AvGhostTest, AGhostLivesItsSequenceOrDurationThenItsParticles) {
    const std::u16string plain = Model("plain.mdl"), sparks = Model("sparks.mdl", 0, 0, 0, true, {KEY_FX});
    // The sparks ghost has one live particle with 1.5 s left as its life ends.
    const float particles = 1.5f;
    struct Case {
        const char *name;
        bool sparks;
        u32 sequence;
        float duration;
        u32 index;    // played
        float lives;  // until the particles' phase or the end
    };
    const Case cases[] = {
        {"duration 0: the sequence's length", false, SEQ_LONG, 0, 1, 1.0f},
        {"a missing sequence plays index 0", false, 0x999, 0, 0, 0.8f},
        {"a given duration", false, SEQ_SHORT, 2.5f, 0, 2.5f},
        {"particles outlive it", true, SEQ_LONG, 0, 1, 1.0f},
    };
    for (const Case &c : cases) {
        AvGhost *ghost = Ghost(c.sparks ? sparks : plain, c.sequence, c.duration);
        ASSERT_NE(ghost, nullptr) << c.name;
        EXPECT_EQ(IModelFromHandle(ghost->model)->m_seq.seq, c.index) << c.name;
        Step(c.lives - 0.01f);
        EXPECT_EQ(AvGhostActiveCount(), 1u) << c.name;
        if (c.sparks) {
            CIGrCloud::Particle particle{};
            particle.lifetime = 2.0f;
            particle.age = 0.5f;
            GrCloudFromHandle(IModelFromHandle(ghost->model)->m_iClouds[0].cloud)->m_particleArray.Add(particle);
        }
        EXPECT_FALSE(ghost->flags & GHOST_FLAG_ENDING) << c.name;
        Step(0.02f);
        if (c.sparks) {
            EXPECT_EQ(AvGhostActiveCount(), 1u) << c.name;
            EXPECT_TRUE(ghost->flags & GHOST_FLAG_ENDING) << c.name;
            Step(particles - 0.02f);
            EXPECT_EQ(AvGhostActiveCount(), 1u) << c.name;
            Step(0.02f);
        }
        EXPECT_EQ(AvGhostActiveCount(), 0u) << c.name;
        EXPECT_EQ(AvTriggerQueuedCount(), 0u) << c.name;
    }
    // An unbounded ghost stays until ended; its destroy callback runs as its life ends.
    static u32 s_called;
    s_called = 0;
    AvGhost *ghost = Ghost(plain, SEQ_SHORT, INF);
    ghost->destroyCallback = [](AvGhost *) { ++s_called; };
    Step(100);
    EXPECT_EQ(AvGhostActiveCount(), 1u);
    GhostEnd(ghost, 0.5f);
    Step(0.6f);
    EXPECT_EQ(AvGhostActiveCount(), 0u);
    EXPECT_EQ(s_called, 1u);
}

TEST_F(AvGhostTest, ADestroyedRecordIsReusedOnlyAfterTheNextRenderStep) {
    const std::u16string file = Model("plain.mdl");
    AvGhost *first = Ghost(file, SEQ_SHORT, INF);
    GhostEnd(first, 1.0f);
    GhostDestroy(first);
    // Its pending end went with it.
    EXPECT_EQ(AvTriggerQueuedCount(), 0u);
    AvGhost *second = Ghost(file, SEQ_SHORT, INF);
    EXPECT_NE(second, first);
    Step(0);
    AvGhost *third = Ghost(file, SEQ_SHORT, INF);
    EXPECT_EQ(third, first);
    EXPECT_EQ(AvGhostActiveCount(), 2u);
}

TEST_F(AvGhostTest, AModelThatDoesNotLoadMakesNoGhost) {
    CTestLog log;
    EXPECT_EQ(Ghost(TestU16(m_dir.File("missing.mdl")), SEQ_SHORT, 1.0f), nullptr);
    EXPECT_EQ(AvGhostActiveCount(), 0u);
    EXPECT_FALSE(log.Take().empty());
}

// A water ghost floats 0.5 above the surface wherever the agent is; ending or destroying it takes
// it out of the registry at once.
TEST_F(AvGhostTest, WaterGhostsFloatOnTheSurfaceAndLeaveTheRegistryWhenEnded) {
    const std::u16string file = Model("ring.mdl");
    AvChar *view = View(7);
    const float level = MapGetWaterLevel();
    AvGhost *ghost = Ghost(file, SEQ_SHORT, INF, GHOST_FLAG_WATER_EFFECT);
    GhostFollowAgent(ghost, 7);
    for (float z : {level - 40, level, level + 3, level + 200}) {
        view->m_position = {10, 20, z};
        Step(0.1f);
        EXPECT_FLOAT_EQ(ghost->position.z, level - 0.5f) << z;
        EXPECT_FLOAT_EQ(ghost->position.x, 10.0f) << z;
    }
    EXPECT_EQ(GhostFindWater(7), ghost);
    EXPECT_EQ(GhostFindWater(8), nullptr);
    GhostEnd(ghost, 1.0f);
    EXPECT_EQ(GhostFindWater(7), nullptr);
    EXPECT_EQ(AvGhostActiveCount(), 1u);  // still alive until its end

    AvGhost *again = Ghost(file, SEQ_SHORT, INF, GHOST_FLAG_WATER_EFFECT);
    GhostFollowAgent(again, 7);
    EXPECT_EQ(GhostFindWater(7), again);
    GhostDestroy(again);
    EXPECT_EQ(GhostFindWater(7), nullptr);
    EXPECT_EQ(AvGhostWaterCount(), 0u);

    // The character's own water ghost: unbounded, following and registered; leaving ends it.
    ArchiveModel(ARCHIVE_FX);
    AvCharStartWaterGhost(view, ARCHIVE_FX, SEQ_LONG);
    AvGhost *own = GhostFindWater(7);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->flags & (GHOST_FLAG_FOLLOW_AGENT | GHOST_FLAG_WATER_EFFECT),
              (u32)(GHOST_FLAG_FOLLOW_AGENT | GHOST_FLAG_WATER_EFFECT));
    Step(100);
    EXPECT_EQ(GhostFindWater(7), own);
    AvCharEndWaterGhost(view);
    EXPECT_EQ(GhostFindWater(7), nullptr);
}

// Following at the attach point; a beam spans to an animated target only, else it follows like
// any ghost; facing turns to the target, (1, 0) on top of it.
TEST_F(AvGhostTest, FollowBeamAndFacePlaceTheGhost) {
    const std::u16string beam = Model("beam.mdl", KEY_FX);
    AvChar *source = View(7, {100, 50, 0});
    View(8, {130, 90, 0});
    View(9, {-50, 0, 0}, false);
    Coord3f point;
    ASSERT_TRUE(AvUtilGetActionPoint(source->Model(), KEY_FX, &point));
    ASSERT_FALSE(point.x == 100 && point.y == 50);
    struct Case {
        const char *name;
        u32 target;  // of the beam, 0 none
        bool atSource;  // placed at the source view's position, else at its action point
    };
    const Case cases[] = {
        {"plain follow", 0, false},
        {"beam to an animated view", 8, true},
        {"beam to a view without a model", 9, false},
        {"beam to no view", 55, false},
    };
    for (const Case &c : cases) {
        AvGhost *ghost = Ghost(beam, SEQ_SHORT, INF);
        GhostFollowAgent(ghost, 7);
        if (c.target)
            GhostSetBeamTarget(ghost, c.target);
        Step(0.1f);
        const Coord3f want = c.atSource ? source->m_position : point;
        EXPECT_FLOAT_EQ(ghost->position.x, want.x) << c.name;
        EXPECT_FLOAT_EQ(ghost->position.y, want.y) << c.name;
        EXPECT_FLOAT_EQ(ghost->position.z, want.z) << c.name;
        GhostDestroy(ghost);
    }

    const float at[3] = {100, 50, 0};
    AvGhost *ghost = GhostCreate(beam.c_str(), SEQ_SHORT, INF, at, 0);
    GhostFaceAgent(ghost, 8);
    Step(0.1f);
    EXPECT_NEAR(ghost->facing[0], 0.6f, 0.01f);
    EXPECT_NEAR(ghost->facing[1], 0.8f, 0.01f);
    // A target that stands on the ghost gives no direction.
    View(10, {100, 50, 0});
    GhostFaceAgent(ghost, 10);
    Step(0.1f);
    EXPECT_EQ(ghost->facing[0], 1.0f);
    EXPECT_EQ(ghost->facing[1], 0.0f);
}

// ---- the character's effect models ----------------------------------------------------------------

TEST_F(AvGhostTest, EffectModelsAreBuiltWhenTheirFileIsReadyElseWait) {
    AvChar *view = View(7);
    const std::u16string archived = ArchiveModel(ARCHIVE_FX), named = Model("named.mdl");
    struct Case {
        const char *name;
        const std::u16string &file;
        BOOL ready;
        u32 asked, built, waiting;
    };
    const Case cases[] = {
        {"a ready archive file", archived, TRUE, 1, 1, 0},
        {"an archive file on its way", archived, FALSE, 1, 0, 1},
        {"a file outside the archive is never asked for", named, FALSE, 0, 1, 0},
    };
    for (const Case &c : cases) {
        s_preloadAsked = 0;
        s_preloadReady = c.ready;
        AvCharSubmitGhostName(view, c.file.c_str(), 0);
        EXPECT_EQ(s_preloadAsked, c.asked) << c.name;
        EXPECT_EQ(AvGhostActiveCount(), c.built) << c.name;
        EXPECT_EQ(AvCharPendingGhostCount(), c.waiting) << c.name;
        AvCharPendingGhostShutdown();
        while (AvGhost *ghost = AvGhostActiveAt(0))
            GhostDestroy(ghost);
    }
}

// Mode 1 links a model with an attach key to the character (the two-place key twice); a beam model
// or one without a key becomes a ghost that follows it.
TEST_F(AvGhostTest, EffectModelsLinkToTheCharacterOrStandAsGhosts) {
    struct Case {
        const char *name;
        u32 key, geometry;
        u32 links, ghosts;
        bool follows;
    };
    const Case cases[] = {
        {"attach key", AV_GHOST_KEY_BACK, 0, 1, 0, false},
        {"the two-place key", AV_GHOST_KEY_TWO_PLACES, 0, 2, 0, false},
        {"no key", 0, 0, 0, 1, false},
        {"a beam model", KEY_FX, 0x200, 0, 1, true},
    };
    u32 id = 20;
    for (const Case &c : cases) {
        AvChar *view = View(++id);
        const std::u16string file = Model(("fx" + std::to_string(id) + ".mdl").c_str(), c.key, 0, c.geometry);
        AvCharSubmitGhostName(view, file.c_str(), 0);
        EXPECT_EQ(IModelFromHandle(view->Model())->m_linkCount, c.links) << c.name;
        EXPECT_EQ(AvGhostActiveCount(), c.ghosts) << c.name;
        if (AvGhost *ghost = AvGhostActiveAt(0)) {
            EXPECT_EQ((ghost->flags & GHOST_FLAG_FOLLOW_AGENT) != 0, c.follows) << c.name;
            EXPECT_EQ(ghost->followAgentId, c.follows ? id : 0u) << c.name;
            GhostDestroy(ghost);
        }
        AvDestroyView(id);
    }
}

TEST_F(AvGhostTest, TheResultFlashStandsBetweenTheTwoCharacters) {
    for (u32 variant = 0; variant < 3; ++variant)
        ArchiveModel(AV_RESULT_GHOST_FILES[variant]);
    AvChar *struck = View(7, {10, 10, 5});
    View(8, {40, 50, 5});
    View(9, {10, 10, 5});
    struct Case {
        const char *name;
        u32 other, variant;
        bool shown;
        float x, y;
    };
    // Half the radius (10) towards the other, 0.45 of the height (60) up.
    const Case cases[] = {
        {"towards the other", 8, 0, true, 16, 18},
        {"on top of each other: along x", 9, 2, true, 20, 10},
        {"variant 3", 8, 3, false, 0, 0},
        {"no view for the other", 55, 1, false, 0, 0},
    };
    for (const Case &c : cases) {
        AvCharSpawnResultGhost(struck, c.other, c.variant);
        AvGhost *ghost = AvGhostActiveAt(0);
        ASSERT_EQ(ghost != nullptr, c.shown) << c.name;
        EXPECT_EQ(AvCharPendingGhostCount(), 0u) << c.name;
        if (!ghost)
            continue;
        EXPECT_FLOAT_EQ(ghost->position.x, c.x) << c.name;
        EXPECT_FLOAT_EQ(ghost->position.y, c.y) << c.name;
        EXPECT_FLOAT_EQ(ghost->position.z, 5 - 27) << c.name;
        EXPECT_FALSE(ghost->flags & GHOST_FLAG_FOLLOW_AGENT) << c.name;
        GhostDestroy(ghost);
    }
}

// Effect files by the alternate-content rule: territories 5 and 6 show an effect's alternate file
// when it has one, every other its normal file; the gadgets' projectiles always the normal one.
TEST_F(AvGhostTest, EffectFilesFollowTheAlternateContentRule) {
    // A skill that preloads an effect with an alternate file, and an effect without one.
    u32 withAlt = EFFECTS, withoutAlt = EFFECTS, skill = SKILLS;
    for (u32 k = 1; k < SKILLS && skill == SKILLS; ++k)
        for (u32 i = 0; i < 5 && skill == SKILLS; ++i) {
            const u32 e = ConstSkillGet(k)->effects[i];
            if (e < EFFECTS && ConstEffectGet(e)->fileAlt && ConstEffectGet(e)->file) {
                skill = k;
                withAlt = e;
            }
        }
    for (u32 e = 0; e < EFFECTS && withoutAlt == EFFECTS; ++e)
        if (!ConstEffectGet(e)->fileAlt && ConstEffectGet(e)->file)
            withoutAlt = e;
    ASSERT_LT(skill, SKILLS) << "no skill preloads an effect with an alternate file";
    ASSERT_LT(withoutAlt, EFFECTS);
    const EffectConst *alt = ConstEffectGet(withAlt);
    ASSERT_NE(alt->fileAlt, alt->file);
    MissionCliNetProcs net = {};
    net.getAccountTerritory = AccountTerritory;
    MissionCliSetNetProcsForTest(&net);
    for (int territory : {-1, 0, 4, 5, 6, 7}) {
        s_accountTerritory = territory;
        const bool alternate = territory == 5 || territory == 6;
        EXPECT_EQ(AvCharEffectFile(withAlt), alternate ? alt->fileAlt : alt->file) << territory;
        EXPECT_EQ(AvCharEffectFile(withoutAlt), ConstEffectGet(withoutAlt)->file) << territory;
        EXPECT_EQ(AvEffectNormalFile(withAlt), alt->file) << territory;
        s_preloadFiles.clear();
        AvCharPreloadSkillFiles(skill);
        EXPECT_NE(std::find(s_preloadFiles.begin(), s_preloadFiles.end(), alternate ? alt->fileAlt : alt->file),
                  s_preloadFiles.end())
            << territory;
    }
    CTestLog log;
    EXPECT_EQ(AvCharEffectFile(EFFECTS), 0u);
    EXPECT_FALSE(log.Take().empty());
    MissionCliSetNetProcsForTest(nullptr);
}

// Ids from outside past their tables are refused with a log line, and so is a dancer whose model
// did not load.
TEST_F(AvGhostTest, GlowSkillAndDancerRefusals) {
    AvChar *view = View(7);
    CTestLog log;
    AvSetCharGlow(7, AV_GLOWS);
    EXPECT_FALSE(view->ViewFlags() & AV_CHAR_TEAM_EFFECT);
    EXPECT_FALSE(log.Take().empty());
    AvCharPreloadSkillFiles(SKILLS);
    EXPECT_EQ(s_preloadAsked, 0u);
    EXPECT_FALSE(log.Take().empty());
    AvCharAddDancer(7, nullptr);
    EXPECT_EQ(AvCharFindDancer(7), nullptr);
    EXPECT_FALSE(log.Take().empty());
    AvSetCharGlow(7, AV_GLOWS - 1);
    EXPECT_EQ(view->ViewFlags() & 0xC00, 0xC00u);
    const u8 *effects = IModelFromHandle(view->Model())->m_effectIds;
    EXPECT_NE(std::find(effects, effects + 4, AV_GLOW_MATERIAL_EFFECT), effects + 4);
}

// A voice still playing keeps its place; a finished one is replaced. Lip sync follows the flag.
TEST_F(AvGhostTest, ASecondVoiceWhileTheFirstPlaysIsDropped) {
    s_nowMs = 1000;
    ExeTimeSetSourceForTest(FakeMs);
    SndResetForTest();
    SndSetDurationForTest(2000);
    AvChar *view = View(7, {1, 2, 3});
    view->m_playerId = 4;
    SndTakeLog();
    AvPlayVoice(7, u"a.wav", 0x44 | AV_VOICE_LIP_SYNC);
    HSound first = view->m_voiceSound;
    ASSERT_NE(first, nullptr);
    EXPECT_NE(view->m_lipSyncSound, nullptr);
    AvPlayVoice(7, u"b.wav", 4);
    EXPECT_EQ(view->m_voiceSound, first);
    std::vector<std::string> lines = SndTakeLog();
    ASSERT_EQ(lines.size(), 1u);
    // 0x40 dropped, the player's 0x2000 added.
    EXPECT_NE(lines[0].find("SndPlay3d(a.wav, 0x12004, 1 2 3"), std::string::npos) << lines[0];

    // It follows the character while it plays, and is let go when it ends.
    view->m_position = {5, 6, 7};
    AvCharUpdateSounds(view);
    s_nowMs += 2500;
    AvCharUpdateSounds(view);
    EXPECT_EQ(view->m_voiceSound, nullptr);
    AvPlayVoice(7, u"b.wav", 4);
    EXPECT_NE(view->m_voiceSound, nullptr);
    lines = SndTakeLog();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [](const std::string &l) { return l.find("SndPlay3d(b.wav, 0x2004, 5 6 7") == 0; }));
    SndResetForTest();
}

TEST_F(AvGhostTest, ADancerLeavesWithItsView) {
    const std::u16string file = Model("dance.mdl");
    AvChar *view = View(7);
    const float at[3] = {0, 0, 0};
    AvCharAddDancer(7, GhostCreate(file.c_str(), SEQ_SHORT, INF, at, GHOST_FLAG_NO_PRELOAD));
    view->ViewFlags() |= AV_CHAR_DANCER;
    EXPECT_NE(AvCharFindDancer(7), nullptr);
    AvDestroyView(7);
    EXPECT_EQ(AvCharFindDancer(7), nullptr);
    EXPECT_EQ(AvGhostActiveCount(), 0u);
}

}  // namespace AvGhostTestNs
