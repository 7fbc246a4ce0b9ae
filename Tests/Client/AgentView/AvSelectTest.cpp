// Selection and targeting (marks, reports, the interface message, the automatic picks against the
// float32 reference of Tools/avref/avselect.py, hiding, re-creation, rings and the cursor) and the
// combat music on small scripted scenes, read from the sound layer's log.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Base/File/File.h"
#include "Base/Rtl/Handle.h"
#include "Client/AgentView/AvApi.h"
#include "Client/AgentView/AvChar.h"
#include "Client/AgentView/AvCharData.h"
#include "Client/AgentView/AvGhost.h"
#include "Client/AgentView/AvInt.h"
#include "Client/AgentView/AvSelect.h"
#include "Client/Const/Const.h"
#include "Client/Mission/MissionCli.h"
#include "Client/World/World.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Gr/DdiRecord/DdiRecord.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Map/Map.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Sound/Snd.h"
#include "Tests/Engine/Agent/AgentOpenField.h"
#include "Tests/Engine/Model/MdlTestFile.h"
#include "Tests/PropFixture.h"
#include "Tests/TestSupport.h"

namespace AvSelectTestNs {

using Lines = std::vector<std::string>;
using Words = std::vector<u32>;

// A view placed by hand; its kind test is the plain kind mask.
class PlainView : public AvAgent {
public:
    PlainView(u32 agentId, u32 kind, Coord3f at) : AvAgent(0, kind) {
        m_agentId = agentId;
        m_position = at;
        m_cylinders[1][0] = 20;
        m_cylinders[1][1] = 100;
    }
    u32 Collect(BOOL, float, TArray<HGrModel> *) override { return 0; }
    BOOL MatchesKind(u32 kindMask, float *priority) override {
        *priority = 0;
        return (kindMask & m_kind) != 0;
    }
};

std::vector<Words> g_posts;
std::vector<std::pair<u32, u32>> g_reports;
void Tap(unsigned id, const void *payload, void *) {
    if (id == UI_MSG_SELECT_TARGETS) {
        const u32 *w = (const u32 *)payload;
        g_posts.push_back(Words(w, w + 6));
    }
}
void SendTargets(u32 current, u32 autoMark) { g_reports.push_back({current, autoMark}); }

u32 g_classFlags;
const u32 *ClassData(u32) {
    static u32 words[8];
    words[4] = g_classFlags;  // the flag word
    return words;
}

class AvSelectTest : public PropContextTest {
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
        WorldUiTapSet(Tap, nullptr);
        m_procs = {};
        m_procs.sendTargets = SendTargets;
        AvSetCharCliProcs(&m_procs);
        SetMap(MISSION_MAP_GAME);
        SndResetForTest();
        AvInitialize();
        AvRecordTakeLog();
        SndTakeLog();
        g_posts.clear();
        g_reports.clear();
        g_classFlags = 0;
    }
    void TearDown() override {
        AvShutdown();
        MissionCliSetGameInfoForTest(nullptr);
        AvSetCharCliProcs(nullptr);
        WorldUiTapSet(nullptr, nullptr);
        AgentSetMapProcs(nullptr);
        MapDestroy();
        AvRecordTakeLog();
        SndResetForTest();
        ModelFileCacheDestroy();
        m_archive.reset();
        HandleClose(m_device);
        DdiRecordReset();
        GrDeviceSetInterfaceEntry(GR_INTERFACE_DDI, m_previous);
        PropContextTest::TearDown();
    }
    static void SetMap(u32 kind) {
        const MissionCliGameInfo info = {kind, 0, FALSE};
        MissionCliSetGameInfoForTest(&info);
        AvMapInitialize();
    }
    static AvAgent *Plain(u32 id, Coord3f at = {0, 0, 0}, u32 kind = AV_KIND_GADGET) {
        return ManagerAddView(new PlainView(id, kind, at));
    }
    // A character view of the allegiance; level and view flags as given.
    static AvChar *Char(u32 id, u32 allegiance, Coord3f at = {0, 0, 0}, u32 level = 1, u32 viewFlags = 0) {
        AvChar *view = new AvChar(0, 0, (u8)allegiance, 0);
        view->m_agentId = id;
        view->m_queue.agentId = id;
        view->m_queue.view = view;
        view->m_charQueue = &view->m_queue;
        view->m_position = at;
        view->m_cylinders[1][0] = 20;
        view->m_cylinders[1][1] = 60;
        view->ViewFlags() |= viewFlags;
        AvCharDataGet(id)->level = (u8)level;
        ManagerAddView(view);
        return view;
    }
    static u32 Marks(u32 id) {
        return ManagerFindAgent(id)->m_avFlags & (AV_FLAG_TARGET | AV_FLAG_AUTO_TARGET | AV_FLAG_HIGHLIGHT);
    }
    static void Look(float x, float y) {
        const Coord3f eye = {0, 0, 0}, at = {x, y, 0};
        AvSetViewRay(&eye, &at);
    }
    std::u16string ArchiveModel(u32 id) {
        mdltest::SkelSpec spec;
        spec.seqs = {{0x100, 0, 80000}};
        const std::string bytes = mdltest::Riff(
            {{MDL_CHUNK_GEOMETRY, mdltest::TriangleGeometry()}, {MDL_CHUNK_SKELETON, mdltest::Skeleton(spec)}});
        HFile out = FileOpenArchiveStream(nullptr, id, MDL_STREAM_LOADABLE, FILE_OPEN_WRITE, nullptr);
        EXPECT_NE(out, nullptr);
        FileWrite(out, bytes.data(), (unsigned)bytes.size());
        HandleClose(out);
        char16_t path[4] = {};
        FileMakeArchivePath(id, path);
        return path;
    }

    AvCharCliProcs m_procs = {};
    CTestDir m_dir;
    std::optional<mdltest::CTestDefaultArchive> m_archive;
    DdiEntry m_previous = nullptr;
    HGrDevice m_device = nullptr;
};

constexpr u32 T = AV_FLAG_TARGET, A = AV_FLAG_AUTO_TARGET;

// ---- targets, marks, reports and the interface message ------------------------------------------
TEST_F(AvSelectTest, EachChangeMovesTheMarksReportsOnceAndPostsItsPair) {
    Plain(1), Plain(2), Plain(4);
    Char(3, 3);
    struct Step {
        const char *what;
        u32 manual, autoId;
        Words post;                            // empty: none
        std::vector<std::pair<u32, u32>> report;  // the 0xC0 report, if any
        Words marks;                           // of views 1, 2, 3, 4
    };
    const Step steps[] = {
        {"an automatic target", 0, 1, {1, 1, 1, 1, 0, 0}, {{1, 0}}, {T, 0, 0, 0}},
        {"the same pair again", 0, 1, {}, {}, {T, 0, 0, 0}},
        {"a manual target beside it", 2, 1, {2, 1, 1, 0, 2, 1}, {{2, 1}}, {A, T, 0, 0}},
        {"only the automatic target changes", 2, 4, {2, 0, 4, 1, 2, 0}, {{2, 4}}, {0, T, 0, A}},
        {"the manual target cleared", 0, 4, {4, 1, 4, 0, 0, 1}, {{4, 0}}, {0, 0, 0, T}},
        {"manual equal to automatic", 4, 4, {4, 0, 4, 0, 4, 1}, {}, {0, 0, 0, T}},
        {"a manual target of allegiance 3", 3, 4, {3, 1, 4, 0, 3, 1}, {{3, 0}}, {0, 0, T, 0}},
        {"the automatic target under it", 3, 1, {3, 0, 1, 1, 3, 0}, {}, {0, 0, T, 0}},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        g_posts.clear();
        g_reports.clear();
        SelectSetTargets(s.manual, s.autoId);
        EXPECT_EQ(g_posts, s.post.empty() ? std::vector<Words>{} : std::vector<Words>{s.post});
        EXPECT_EQ(g_reports, s.report);
        EXPECT_EQ((Words{Marks(1), Marks(2), Marks(3), Marks(4)}), s.marks);
        EXPECT_EQ(AvGetManualTarget(), s.manual);
        EXPECT_EQ(AvGetAutoTarget(), s.autoId);
    }
}

TEST_F(AvSelectTest, ServerIdsWithoutAViewAreRefused) {
    Plain(1);
    AvSelectAgent(9);
    AvSetHighlight(9);
    EXPECT_TRUE(g_posts.empty());
    EXPECT_EQ(AvGetHighlight(), 0u);
    AvSelectAgent(1);
    AvSetHighlight(1);
    EXPECT_EQ(g_posts, (std::vector<Words>{{1, 1, 0, 0, 1, 1}}));
    EXPECT_EQ(Marks(1), T | AV_FLAG_HIGHLIGHT);
    EXPECT_NE(ManagerFindAgent(1)->m_selectRing, nullptr) << "the target's ring";
}

// ---- the automatic target -----------------------------------------------------------------------
TEST_F(AvSelectTest, SwitchesOffKeepTheAutomaticTargetAtZero) {
    Look(1, 0);
    Char(1, 3, {100, 0, 0});  // a facing candidate only
    Plain(2, {50, 0, 0});     // a nearest candidate only
    for (int i = 0; i < 4; ++i)
        AvSelectUpdate(0.1f);
    EXPECT_EQ(AvGetAutoTarget(), 0u);
    EXPECT_TRUE(g_posts.empty());
    AvSelectAgent(2);
    EXPECT_EQ(g_posts.size(), 1u);
    // A switch turned on rescores at once; the facing pick before the nearest.
    AvSetAutoTargetNearest(TRUE);
    EXPECT_EQ(AvGetAutoTarget(), 2u);
    AvSetAutoTargetFacing(TRUE);
    EXPECT_EQ(AvGetAutoTarget(), 1u);
    EXPECT_FLOAT_EQ(SelectGetFade(), 0.2f);
}

TEST_F(AvSelectTest, TheFirstUpdateRescoresThenEverySecondOne) {
    AvAgent *view = Plain(1, {100, 0, 0});
    AvSetAutoTargetNearest(TRUE);
    EXPECT_EQ(AvGetAutoTarget(), 1u);
    const struct {
        float x;
        u32 want;
    } steps[] = {{500, 0}, {100, 0}, {100, 1}, {500, 1}, {500, 0}};
    for (const auto &step : steps) {
        view->m_position.x = step.x;
        AvSelectUpdate(0.05f);
        EXPECT_EQ(AvGetAutoTarget(), step.want) << step.x;
    }
    EXPECT_FLOAT_EQ(SelectGetFade(), 0.2f);
    AvSelectUpdate(0.5f);
    EXPECT_EQ(SelectGetFade(), 0.0f) << "the hysteresis time runs out, never below 0";
}

TEST_F(AvSelectTest, FacingPickEdges) {
    Look(1, 0);
    struct Case {
        const char *what;
        std::vector<Coord3f> agents;  // agents 1..n
        u32 current;                  // the current automatic target
        float fade;
        u32 want;
    };
    const Case cases[] = {
        {"at the focus point: no direction, never chosen", {{0, 0, 0}}, 0, 0, 0},
        {"beside one at the focus point", {{0, 0, 0}, {300, 0, 0}}, 0, 0, 2},
        {"1,250 units ahead is a candidate", {{1250, 0, 0}}, 0, 0, 1},
        {"1,250.01 is not", {{1250.01f, 0, 0}}, 0, 0, 0},
        {"equal scores: the first enumerated", {{300, 10, 0}, {300, -10, 0}}, 0, 0, 1},
        {"right after a change the current one keeps its place", {{200, 0, 0}, {900, 0, 0}}, 2, 0.2f, 2},
        {"without the hysteresis it loses", {{200, 0, 0}, {900, 0, 0}}, 2, 0, 1},
        {"more than 10 % higher wins anyway", {{100, 0, 0}, {900, 0, 0}}, 2, 0.2f, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        for (u32 i = 0; i < c.agents.size(); ++i)
            Plain(i + 1, c.agents[i], AV_KIND_CHAR);
        SelectSetTargets(0, c.current);
        SelectSetFadeForTest(c.fade);
        EXPECT_EQ(SelectPickBest(), c.want);
        for (u32 i = 0; i < c.agents.size(); ++i)
            ManagerRemoveView(ManagerFindAgent(i + 1));
    }
}

// Tools/avref/avselect.py's scenes: the facing and the nearest picks.
TEST_F(AvSelectTest, PicksMatchTheFloat32Reference) {
    std::ifstream in(TestDataPath("AgentView/avselect.txt"));
    ASSERT_TRUE(in.good());
    std::string line;
    int scenes = 0;
    while (std::getline(in, line)) {
        std::istringstream w(line);
        std::string tag;
        float lx, ly, fade;
        Coord3f focus;
        u32 current, n;
        w >> tag >> lx >> ly >> focus.x >> focus.y >> focus.z >> fade >> current >> n;
        ASSERT_EQ(tag, "scene");
        for (u32 i = 1; i <= n; ++i) {
            Coord3f at;
            w >> at.x >> at.y >> at.z;
            Plain(i, at, AV_KIND_CHAR);
        }
        u32 facing, nearest;
        w >> facing >> nearest;
        ASSERT_FALSE(w.fail()) << line;
        Look(lx, ly);
        ManagerSetFocusPoint(&focus);
        SelectSetTargets(0, current);
        SelectSetFadeForTest(fade);
        EXPECT_EQ(SelectPickBest(), facing) << line;
        EXPECT_EQ(SelectPickNearest(), nearest) << line;
        for (u32 i = 1; i <= n; ++i)
            ManagerRemoveView(ManagerFindAgent(i));
        ++scenes;
    }
    EXPECT_EQ(scenes, 500);
}

// ---- hiding, removal and re-creation ------------------------------------------------------------
TEST_F(AvSelectTest, HidingSavesTargetAndHighlightAndAnOutpostLosesThem) {
    for (u32 kind : {MISSION_MAP_GAME, MISSION_MAP_OUTPOST}) {
        SCOPED_TRACE(kind == MISSION_MAP_GAME ? "game map" : "outpost");
        SetMap(kind);
        Plain(1), Plain(2);
        AvSelectAgent(1);
        AvSetHighlight(2);
        AvHideAll();
        EXPECT_EQ(AvGetManualTarget(), 0u);
        EXPECT_EQ(AvGetHighlight(), 0u);
        EXPECT_EQ(Marks(1) | Marks(2), 0u);
        // Hidden: nothing changes.
        AvSelectAgent(2);
        EXPECT_EQ(AvGetManualTarget(), 0u);
        AvShowAll();
        const BOOL kept = kind == MISSION_MAP_GAME;
        EXPECT_EQ(AvGetManualTarget(), kept ? 1u : 0u);
        EXPECT_EQ(AvGetHighlight(), kept ? 2u : 0u);
        EXPECT_EQ(Marks(1), kept ? T : 0u);
        EXPECT_EQ(Marks(2), kept ? AV_FLAG_HIGHLIGHT : 0u);
        ManagerRemoveView(ManagerFindAgent(1));
        ManagerRemoveView(ManagerFindAgent(2));
    }
}

TEST_F(AvSelectTest, AReCreatedCharacterIsTheManualTargetAgainUnlessAnotherWasChosen) {
    Plain(1);
    for (bool another : {false, true}) {
        SCOPED_TRACE(another ? "another chosen meanwhile" : "none chosen");
        Char(5, 3);
        AvSelectAgent(5);
        AvSetHighlight(5);
        ManagerRemoveView(ManagerFindAgent(5));
        EXPECT_EQ(AvGetManualTarget(), 0u);
        EXPECT_EQ(AvGetHighlight(), 0u);
        if (another) {
            AvSelectAgent(1);
            AvSelectAgent(0);
        }
        Char(5, 3);
        SelectOnCharCreated(5);
        EXPECT_EQ(AvGetManualTarget(), another ? 0u : 5u);
        ManagerRemoveView(ManagerFindAgent(5));
    }
    // An untargetable class is not selected again.
    m_procs.classGetData = ClassData;
    g_classFlags = 0x10000;
    Char(6, 3);
    AvSelectAgent(6);
    ManagerRemoveView(ManagerFindAgent(6));
    Char(6, 3);
    SelectOnCharCreated(6);
    EXPECT_EQ(AvGetManualTarget(), 0u);
}

TEST_F(AvSelectTest, ARefreshReportsTheAgentsNewAllegiance) {
    Plain(1);
    AvChar *view = Char(3, 1);
    SelectSetTargets(3, 1);
    EXPECT_EQ(Marks(1), A);
    g_reports.clear();
    view->m_allegiance = 3;
    SelectRefreshAgent(3);
    EXPECT_EQ(Marks(1), 0u) << "an allegiance-3 manual target hides the automatic mark";
    EXPECT_EQ(g_reports.back(), (std::pair<u32, u32>{3, 0}));
    EXPECT_EQ(Marks(3), T);
}

// ---- rings and the cursor -----------------------------------------------------------------------
TEST_F(AvSelectTest, RingsDrawWithoutTheirTexturesAndTheCursorIsReplaced) {
    // The archive has neither ring texture: every style still makes its ring.
    for (u32 art : {SELECT_ART_DASHED, SELECT_ART_DOUBLE, SELECT_ART_PLAIN}) {
        HMapOverlay ring = SelectMakeRing(30, art);
        EXPECT_NE(ring, nullptr) << art;
        HandleClose(ring);
    }
    // Without its model there is no cursor, and nothing fails.
    const AgentPoint at = {10, 20, 0, nullptr};
    AvShowTargetCursor(&at);
    EXPECT_FALSE(SelectHasTargetCursor());
    ArchiveModel(SELECT_CURSOR_FILE);
    AvShowTargetCursor(&at);
    ASSERT_TRUE(SelectHasTargetCursor());
    ASSERT_EQ(AvGhostActiveCount(), 1u);
    AvGhost *first = AvGhostActiveAt(0);
    EXPECT_EQ(first->position.x, 10.0f);
    const AgentPoint next = {40, 20, 0, nullptr};
    AvShowTargetCursor(&next);
    ASSERT_EQ(AvGhostActiveCount(), 1u) << "the first cursor goes at once";
    EXPECT_EQ(AvGhostActiveAt(0)->position.x, 40.0f);
    // Hidden views show no cursor; the one shown goes.
    AvHideAll();
    AvShowTargetCursor(&at);
    EXPECT_FALSE(SelectHasTargetCursor());
    EXPECT_EQ(AvGhostActiveCount(), 0u);
    AvShowAll();
}

// ---- combat music -------------------------------------------------------------------------------
constexpr const char *START[] = {"SndSetVariable(0xccbdd8bd, 0)", "SndSetVariable(0x44f40ce5, 0)",
                                 "SndSetMusicMode(2, 0)", "SndSetVariable(0x8f249bb0, 1)"};

TEST_F(AvSelectTest, CombatMusicStartsFromTheMeasuredIntensity) {
    struct Foe {
        float distance;
        u32 level;
        u32 flags;
    };
    struct Case {
        const char *what;
        u32 map;
        std::vector<u32> party;  // party members' levels
        std::vector<Foe> foes;
        float intensity;
    };
    const Case cases[] = {
        {"full weight at 1,200", MISSION_MAP_GAME, {10}, {{1200, 5, 0}}, 0.5f},
        {"a third beyond 1,200", MISSION_MAP_GAME, {10}, {{1200.5f, 5, 0}}, 0.1f},
        {"nothing at 2,400", MISSION_MAP_GAME, {10}, {{2400, 50, 0}}, 0.0f},
        {"the strong count four times", MISSION_MAP_GAME, {6, 4}, {{100, 5, 0x800}, {2000, 9, 0x800}}, 3.2f},
        {"levels summing to 1 divide by 1", MISSION_MAP_GAME, {1}, {{100, 2, 0}}, 2.0f},
        {"levels summing to 0 divide by 1", MISSION_MAP_GAME, {0}, {{100, 2, 0}}, 2.0f},
        {"an outpost measures nothing", MISSION_MAP_OUTPOST, {10}, {{100, 50, 0}}, 0.0f},
    };
    Look(1, 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SetMap(c.map);
        AvMusicInitialize();
        SndTakeLog();
        u32 id = 1;
        for (u32 level : c.party)
            Char(id++, 1, {100, 0, 0}, level, AV_CHAR_PARTY);
        for (const Foe &f : c.foes)
            Char(id++, 3, {f.distance, 0, 0}, f.level, f.flags);
        ManagerAddRefAlert();
        AvMusicNoteCombat();
        AvMusicUpdate(0.5f);
        EXPECT_EQ(AvMusicGetIntensity(), 0.0f) << "measured once a second";
        AvMusicUpdate(0.5f);
        EXPECT_FLOAT_EQ(AvMusicGetIntensity(), c.intensity);
        const Lines log = SndTakeLog();
        const bool starts = c.intensity >= 0.5f;
        EXPECT_EQ(log.back(), starts ? START[3] : "SndSetVariable(0x8f249bb0, 0)");
        EXPECT_EQ(SndGetMusicMode(), starts ? 2u : 0u);
        ManagerReleaseRefAlert();
        while (id > 1)
            ManagerRemoveView(ManagerFindAgent(--id));
        SndSetMusicMode(0, 0);
        AvMusicShutdown();
    }
}

TEST_F(AvSelectTest, CombatMusicStopsAndLeavesOtherModesAlone) {
    Look(1, 0);
    Char(1, 1, {100, 0, 0}, 2, AV_CHAR_PARTY);
    Char(2, 3, {100, 0, 0}, 2, 0x800);
    ManagerAddRefAlert();
    AvMusicNoteCombat();
    AvMusicUpdate(1.0f);
    EXPECT_EQ(SndTakeLog(), (Lines{START[0], START[1], START[2], START[3]}));
    // Damage every few seconds keeps it on at low intensity; 5 s after the last damage it stops,
    // telling the scripts a strong enemy was counted in that update.
    AvCharDataGet(2)->level = 0;
    for (int i = 0; i < 3; ++i) {
        AvMusicNoteCombat();
        AvMusicUpdate(4.0f);
    }
    EXPECT_EQ(AvMusicGetIntensity(), 0.0f);
    EXPECT_EQ(SndGetMusicMode(), 2u) << "4 s since the damage";
    SndTakeLog();
    AvMusicUpdate(1.0f);
    EXPECT_EQ(SndTakeLog(), (Lines{"SndSetVariable(0xccbdd8bd, 1)", "SndSetVariable(0x44f40ce5, 0)",
                                   "SndSetMusicMode(0, 0)", "SndSetVariable(0x8f249bb0, 0)"}));
    // Another mode playing: the flag and its variable follow the fight, the mode stays.
    SndSetMusicMode(3, 0);
    AvCharDataGet(2)->level = 9;
    AvMusicNoteCombat();
    AvMusicUpdate(1.0f);
    EXPECT_EQ(SndTakeLog(), (Lines{"SndSetMusicMode(3, 0)", "SndSetVariable(0x8f249bb0, 1)"}));
    // The script's callback ends it at low intensity only in the combat mode.
    SndSetMusicMode(2, 0);
    EXPECT_TRUE(SndRunCallbackForTest(0x4F262824));
    EXPECT_EQ(SndGetMusicMode(), 2u) << "intensity 18";
    AvCharDataGet(2)->level = 0;
    AvMusicUpdate(1.0f);
    SndTakeLog();
    EXPECT_TRUE(SndRunCallbackForTest(0x4F262824));
    EXPECT_EQ(SndTakeLog(), (Lines{"SndSetMusicMode(0, 0)"}));
    ManagerReleaseRefAlert();
}

TEST_F(AvSelectTest, MusicByIdFollowsTheTable) {
    AvMusicSetById(23);
    AvMusicSetById(22);
    const MusicModeConst *last = ConstMusicGetMode(22);
    EXPECT_EQ(SndTakeLog(), (Lines{"SndSetMusicMode(" + std::to_string(last->mode) + ", " +
                                   std::to_string(last->parameter) + ")"}));
}

}  // namespace AvSelectTestNs
