// The character view on the default map: construction and destruction with the shared character
// data, water, the overhead bar, the shadow decision, combat stance, fade, dropped items, and the
// reference cases of Tools/avref/avchar.py (kind test, bar vertices, name colours).
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Base/Rtl/Handle.h"
#include "Client/AgentView/AvChar.h"
#include "Client/AgentView/AvInt.h"
#include "Client/Const/Const.h"
#include "Client/Mission/MissionCli.h"
#include "Client/Param/Param.h"
#include "Client/Pref/Pref.h"
#include "Client/World/World.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Gr/DdiRecord/DdiRecord.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Map/Map.h"
#include "Tests/Engine/Agent/AgentOpenField.h"
#include "Tests/PropFixture.h"
#include "Tests/TestSupport.h"

namespace AvCharTestNs {

constexpr u32 MONSTER = 0x20000005;
// Any class with data reports this level, so a view showing 17 took its level from the class
// record and not from the stored character data.
constexpr u32 CLASS_LEVEL = 17;

// Class records: level in word 7, flags in word 4.
u32 s_classFlags;
// Each call rewrites one static array from s_classFlags, so a test must set the flags before the
// view is made, and an earlier returned pointer sees the new words too. Class 0 has no record and
// gives null.
const u32 *ClassGetData(u32 classId) {
    static u32 words[8];
    words[4] = s_classFlags;
    words[7] = CLASS_LEVEL;
    return classId ? words : nullptr;
}
u32 s_allegiance = 1;
u32 AgentGetAllegiance(u32) { return s_allegiance; }
// Value initialisation leaves every entry that is not assigned here at zero.
AvCharCliProcs MakeProcs() {
    AvCharCliProcs procs = {};
    procs.classGetData = ClassGetData;
    procs.agentGetAllegiance = AgentGetAllegiance;
    return procs;
}
const AvCharCliProcs s_procs = MakeProcs();

// The character client's part: agents of definition 1 get their character view as they come.
u32 s_createdClass;
// The notify record is used for the agent only. The class comes from s_createdClass, so this is
// right only while the factory call for the same agent was the last one.
void CharNotify(const AgentNotifyRecord *record) {
    if (record->code == AGENT_NOTIFY_CREATE)
        AvCreateChar(record->agent, s_createdClass);
}
void CharFactory(AgentId, u32 agentClass, u32, AgentNotifyFunc *notify, void **clientObject, float[3], u32[3]) {
    s_createdClass = agentClass;
    *notify = CharNotify;
    *clientObject = nullptr;
}

// A flat list of pairs, message id then agent id, so one expected post is written as two elements.
std::vector<u32> g_posts;
void Tap(unsigned id, const void *payload, void *) {
    // The comma joins both pushes into the one statement under the condition. Splitting them
    // without braces would push an agent id for messages that are filtered out.
    if (id == UI_MSG_AGENT_CHAR_CREATED || id == UI_MSG_AGENT_ANIMATION)
        g_posts.push_back(id), g_posts.push_back(AvUiIdOf(payload));
}

// Reads the whole reference file on each call and keeps the lines whose first word is the kind.
// That word is dropped, so a line "bar A B" comes back as w[0] = A, w[1] = B. A file that cannot
// be opened fails the expectation and yields an empty list, which the callers check for
// themselves.
std::vector<std::vector<std::string>> RefCases(const char *kind) {
    std::ifstream in(TestDataPath("AgentView/avchar.txt"));
    EXPECT_TRUE(in.good());
    std::vector<std::vector<std::string>> out;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::vector<std::string> w;
        std::string word;
        while (words >> word)
            w.push_back(word);
        // A blank line gives no words, so the emptiness test has to come before w[0] is read.
        if (!w.empty() && w[0] == kind)
            out.push_back(std::vector<std::string>(w.begin() + 1, w.end()));
    }
    return out;
}

// Reads decimal only: "0x10" would stop at the x and give 0. Text that does not start with a
// number throws.
u32 U(const std::string &s) { return (u32)std::stoul(s); }

// A recording device for the frames that place overhead models.
struct RecordingDevice {
    // The recording entry must be installed before the device is created, because GrDeviceCreate
    // is asked for the DDI interface that the entry serves. The old entry is kept for the
    // destructor.
    RecordingDevice() {
        DdiRecordReset();
        previous = GrDeviceSetInterfaceEntry(GR_INTERFACE_DDI, DdiRecordExecute);
        device = GrDeviceCreate(GR_INTERFACE_DDI, 0, nullptr);
    }
    // Undoes the constructor in reverse: the device is closed while the recording entry is still
    // installed, and only then does the earlier entry return.
    ~RecordingDevice() {
        HandleClose(device);
        GrDeviceSetInterfaceEntry(GR_INTERFACE_DDI, previous);
        DdiRecordReset();
    }
    DdiEntry previous;
    HGrDevice device;
};

class AvCharTest : public PropContextTest {
protected:
    // The order matters: the map has to exist before its rectangle can be read and passed to the
    // agents, and the agent definition is registered before a test creates agents with it. The
    // values set here are globals that outlive a test, so each test starts from the same ones.
    void SetUp() override {
        PropContextTest::SetUp();
        MapCreate(u"(null)", 0, nullptr, nullptr);
        float rect[4];
        MapGetRect(rect);
        AgentSetMapProcs(&AgentOpenField::s_procs);
        AgentSetWorldRect(rect);
        WorldUiTapSet(Tap, nullptr);
        AvSetCharCliProcs(&s_procs);
        s_classFlags = 0;
        s_allegiance = 1;
        // Quality 3 is also what the overhead bar test counts on for its shadow distance of 1500.
        // The shadow test changes it, so it is set again here.
        AvShadowSetQuality(3);
        ParamSetFlag(PARAM_PREFRESETLOCAL, 1);  // the model build reads a preference
        PrefInitialize();
        AgentRegisterDef(1, CharFactory);
        AvInitialize();
        // Throws away whatever start-up recorded, since a test may compare the whole log with an
        // exact list.
        AvRecordTakeLog();
        g_posts.clear();
    }
    // The views are shut down first, while the preferences, the client procedures and the map they
    // were built with are still in place. The map goes last, just before the base fixture.
    void TearDown() override {
        AvShutdown();
        PrefResetForTest();
        AvSetCharCliProcs(nullptr);
        WorldUiTapSet(nullptr, nullptr);
        AgentSetMapProcs(nullptr);
        AvRecordTakeLog();
        MapDestroy();
        PropContextTest::TearDown();
    }
    // Two ways to a view. For an unknown agent the create message runs CharFactory, and CharNotify
    // then makes the view. For an agent that is already valid, such as one whose view was
    // destroyed, the view is made directly. The result is whatever AvCharFind gives, so it can be
    // null.
    static AvChar *Make(u32 id, u32 classId = MONSTER) {
        if (!AgentIsValid(id)) {
            AgentMsgCreate m = {};
            m.id = AGENT_SMSG_CREATE;
            m.agent = id;
            m.agentClass = classId;
            // Must be the number registered in SetUp, or CharFactory would not be the one to
            // handle the agent.
            m.agentDef = 1;
            m.position[0] = 100, m.position[1] = 100;
            m.direction[0] = 1;
            m.maxSpeed = 300;
            m.moveSpeed = 1;
            m.boundingRadius = 20;
            AgentRecvCreate(&m, nullptr);
        } else {
            AvCreateChar(id, classId);
        }
        return AvCharFind(id);
    }
    // One frame of the view with its agent standing at z.
    static void Place(AvChar *view, float z) {
        // Uses the x and y that Make gives its agents, so only the height changes. The zero
        // elapsed time keeps timed effects from advancing.
        view->m_position = {100, 100, z};
        view->Update(0.0f);
    }
    // The eye is moved along x only, so the distance to the point is exactly the argument. With
    // the point at the origin no rounding comes in, which lets tests check limits such as 1499
    // against 1500.
    static void LookFrom(float distance, const Coord3f &at) {
        const Coord3f eye = {at.x - distance, at.y, at.z};
        AvSetViewRay(&eye, &at);
    }
};

// ---- construction and destruction ---------------------------------------------------------------
TEST_F(AvCharTest, CreationMakesOneViewAndPostsIt) {
    AvChar *view = Make(3);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->m_kind, AV_KIND_CHAR);
    EXPECT_EQ(view->m_animation, 2u) << "a standing monster plays the stand animation";
    // Comparing the whole list also shows that starting the stand animation posts no animation
    // message of its own.
    EXPECT_EQ(g_posts, (std::vector<u32>{UI_MSG_AGENT_CHAR_CREATED, 3}));
    // A second creation for the same agent is refused, the first view stays.
    AvCreateChar(3, MONSTER);
    EXPECT_EQ(AvCharFind(3), view);
    EXPECT_EQ(AvGetViewCount(), 1u);
    // This is the value of the allegiance stub. An agent without a view answers 7 instead.
    EXPECT_EQ(AvGetAllegiance(3), 1u);
}

TEST_F(AvCharTest, UnknownLevelTakesTheClassLevelAndNonPartyDataIsForgotten) {
    struct Case {
        const char *name;
        u32 classFlags;   // 0x10: a henchman, a party member outside game maps
        u8 level;         // stored before the view exists
        u8 levelShown;
        BOOL keptAfter;
    };
    // Level 255 stands for unknown. In the first row the view shows 17 and the stored level is 255
    // again after destruction; in the second, 9 is shown but still forgotten; in the third the 17
    // taken from the class remains stored.
    const Case cases[] = {
        {"unknown level, not in the party", 0, 255, CLASS_LEVEL, FALSE},
        {"known level stays", 0, 9, 9, FALSE},
        {"party member keeps its data", 0x10, 255, CLASS_LEVEL, TRUE},
    };
    for (const Case &c : cases) {
        // Set before Make, because the class record is read while the view is being created.
        s_classFlags = c.classFlags;
        AvCharSetLevel(4, c.level);
        AvCharDataGet(4)->pose = 3;
        AvChar *view = Make(4);
        ASSERT_NE(view, nullptr) << c.name;
        EXPECT_EQ(view->DataVisible().level, c.levelShown) << c.name;
        EXPECT_EQ(AvGetLevel(4), c.levelShown) << c.name;
        // A second view of the agent starts from what the first left.
        AvDestroyView(4);
        EXPECT_EQ(AvCharDataGetLevel(4), c.keptAfter ? c.levelShown : 255u) << c.name;
        EXPECT_EQ(AvCharDataFind(4)->pose, 3) << c.name << ": the pose survives the reset";
        AvCharResetPendingData(4);
    }
}

TEST_F(AvCharTest, DestroyingAWatchedDeadViewPostsAndReleasesItsDrops) {
    AvChar *view = Make(5);
    // The flags are set by hand, without playing a death, so that the destructor meets a view that
    // is both watched and dead.
    view->ViewFlags() |= AV_CHAR_ANIM_WATCHED | AV_CHAR_DEAD_POSE;
    // The first number is the dropped item's agent, the second the character it came from.
    // Characters 5, 6 and 5 leave two drops to release and one to keep.
    AvCharNoteDroppedItem(40, 5);
    AvCharNoteDroppedItem(41, 6);
    AvCharNoteDroppedItem(42, 5);
    // Removes the creation post of Make, leaving only what the destruction sends.
    g_posts.clear();
    AvDestroyView(5);
    EXPECT_EQ(g_posts, (std::vector<u32>{UI_MSG_AGENT_ANIMATION, 5}));
    EXPECT_EQ(AvCharDroppedItemCount(), 1u) << "only the other character's drop stays";
}

TEST_F(AvCharTest, OperationsWithoutAViewAreIgnored) {
    CTestLog log;
    AvCharSetMonsterModel(9, 0x20000010);
    EXPECT_EQ(AvRecordTakeLog(), std::vector<std::string>{"AvCharSetMonsterModel(9, 0x20000010)"});
    bool logged = false;
    for (const std::string &line : log.Take())
        logged |= line.find("monster model for agent 9 without a character view") != std::string::npos;
    EXPECT_TRUE(logged);
    // None of these calls may create a view as a side effect, which the view count of 0 below
    // confirms.
    AvCharEquip(9, 0, 77);
    AvUnequipChar(9, 0);
    AvSetCharVisible(9, FALSE);
    EXPECT_EQ(AvGetViewCount(), 0u);
    EXPECT_EQ(AvGetAllegiance(9), 7u);
}

TEST_F(AvCharTest, TheServersAttackTimingReachesTheView) {
    AvChar *view = Make(3);
    AvCharSetAnimScale(3, 3.0f, 0.25f);
    AvCharSetAnimScale(3, std::nanf(""), 1.0f);  // refused: it cannot scale an attack
    EXPECT_EQ(view->m_attackInterval, 3.0f);
    // The refused call carried a usable modifier of 1.0. That 0.25 is still here shows the pair is
    // refused as a whole.
    EXPECT_EQ(view->m_attackModifier, 0.25f);
}

// ---- per-frame update ---------------------------------------------------------------------------
TEST_F(AvCharTest, WaterFlagsFollowTheDepthBelowTheSurface) {
    AvChar *view = Make(3);
    const float level = MapGetWaterLevel();
    struct Case {
        float below;  // z grows downward
        BOOL in, deep;
    };
    // Both limits are exclusive: at depth 0 the character is not yet in water, and at 24 it is not
    // yet deep. The last row comes after a deep one and checks that both flags are cleared again.
    const Case cases[] = {
        {-50, FALSE, FALSE}, {-0.01f, FALSE, FALSE}, {0, FALSE, FALSE}, {0.5f, TRUE, FALSE},
        {24, TRUE, FALSE},   {24.5f, TRUE, TRUE},    {100, TRUE, TRUE},  {-1, FALSE, FALSE},
    };
    for (const Case &c : cases) {
        Place(view, level + c.below);
        EXPECT_EQ((view->ViewFlags() & AV_CHAR_IN_WATER) != 0, c.in) << c.below;
        EXPECT_EQ((view->ViewFlags() & AV_CHAR_DEEP_WATER) != 0, c.deep) << c.below;
    }
}

TEST_F(AvCharTest, WaterEffectsComeOnlyFromKnownEnvironments) {
    struct Case {
        int env;
        u32 enter, ghost;
    };
    const Case cases[] = {{-1, 0, 0}, {0, 0, 0}, {1, 43043, 42631}, {2, 74047, 74046}, {3, 0, 143790}, {4, 0, 0},
                          {1000, 0, 0}};
    for (const Case &c : cases) {
        // Starting from 1 makes the zeros in the table meaningful: the function has to write 0 for
        // an environment without effects, including -1 and 1000.
        u32 enter = 1, ghost = 1;
        AvCharWaterFiles(c.env, &enter, &ghost);
        EXPECT_EQ(enter, c.enter) << c.env;
        EXPECT_EQ(ghost, c.ghost) << c.env;
    }
}

TEST_F(AvCharTest, TheBarFollowsHealthInSteps) {
    AvChar *view = Make(3);
    // With nothing queued the shown health follows the reported one.
    auto &health = view->Data()->stats[AV_CHAR_STAT_HEALTH];
    struct Case {
        const char *name;
        float current;
        u32 request;  // base flags
        float fraction;
    };
    // The rows build on each other, since the bar keeps its last fraction. From 1.0, a change of
    // 0.004 to 0.996 is ignored, while 0.01 to 0.99 is taken; going back up to 0.994 is again only
    // 0.004 and ignored. Going from 0.003 to 0 is a smaller change still, but empty is always
    // shown. Reordering rows changes the expected values.
    const Case cases[] = {
        {"full and plain: untouched", 1.0f, 0, 1.0f},
        {"below the step", 0.996f, 0, 1.0f},
        {"a step down", 0.99f, 0, 0.99f},
        {"less than a step up", 0.994f, 0, 0.99f},
        {"full again but highlighted", 1.0f, AV_FLAG_HIGHLIGHT, 1.0f},
        {"a small change down", 0.998f, AV_FLAG_TARGET, 1.0f},
        {"nearly empty", 0.003f, 0, 0.003f},
        {"empty always", 0.0f, 0, 0.0f},
        {"below empty clamps", -0.2f, 0, 0.0f},
    };
    for (const Case &c : cases) {
        health.current = c.current;
        // Without this the health could drift by its own rate and no longer match the row.
        health.currentRate = 0;
        // Drops the request bits left by the row before and keeps the other base flags of the
        // view.
        view->m_avFlags = (view->m_avFlags & ~0x190u) | c.request;
        // As z grows downward, this is far above the water surface.
        Place(view, -10000);
        EXPECT_FLOAT_EQ(view->m_healthBar.fraction, c.fraction) << c.name;
    }
}

TEST_F(AvCharTest, FadeMovesTowardsItsTargetAndStops) {
    AvChar *view = Make(3);
    // The time is in milliseconds, while Update takes seconds. One second of 2000 ms gives 0.5,
    // and 255 * 0.5 = 127.5 is cut to 127. Five more seconds would overshoot to -2, but the fade
    // stops at 0.
    AvCharFadeTo(3, 0.0f, 2000);
    EXPECT_EQ(view->m_maxOpacity, 255);
    view->Update(1.0f);
    EXPECT_FLOAT_EQ(view->m_fade[0], 0.5f);
    EXPECT_EQ(view->m_maxOpacity, 127);
    EXPECT_TRUE(view->m_avFlags & AV_FLAG_TRANSLUCENT);
    view->Update(5.0f);
    EXPECT_FLOAT_EQ(view->m_fade[0], 0.0f) << "never past the target";
    // A duration of 0 takes effect in the call itself, with no Update before the checks.
    AvCharFadeTo(3, 1.0f, 0);
    EXPECT_EQ(view->m_maxOpacity, 255);
    EXPECT_FALSE(view->m_avFlags & AV_FLAG_TRANSLUCENT);
}

TEST_F(AvCharTest, CombatStanceSwitchesTheStandAndCountsPartyMembers) {
    // Has to precede Make: the party flag asserted below is already settled when the view has been
    // created.
    s_classFlags = 0x10;  // a henchman: party member outside game maps
    AvChar *view = Make(3);
    ASSERT_TRUE(view->ViewFlags() & AV_CHAR_PARTY);
    AvCharEnterCombat(view);
    EXPECT_EQ(view->m_animation, 3u);
    EXPECT_TRUE(ManagerHasRefAlert());
    AvCharEnterCombat(view);  // renews: still one pending stance end
    // Kind 1 is the pending end of the stance. Entries that have fired may still be in the list,
    // so they are left out of the count.
    u32 pending = 0;
    for (auto *t = view->m_queue.triggerList.Head(); t; t = view->m_queue.triggerList.Next(t))
        pending += t->kind == 1 && !t->fired;
    EXPECT_EQ(pending, 1u);
    AvCharLeaveCombat(view, FALSE);
    EXPECT_EQ(view->m_animation, 2u);
    // One leave is enough after two enters, so renewing the stance must not count the party member
    // a second time.
    EXPECT_FALSE(ManagerHasRefAlert());
    EXPECT_FALSE(view->ViewFlags() & AV_CHAR_COMBAT);
}

// ---- frame step ---------------------------------------------------------------------------------
TEST_F(AvCharTest, ShadowsAreKeptWithinTheQualitysDistance) {
    AvChar *view = Make(3);
    struct Case {
        i32 quality;
        float distance;
        u32 status;
        BOOL shadow;
    };
    // The distance limit is exclusive, 1500 for quality 3 and 2500 for quality 4. The results
    // alternate on one view, so the rows check that a shadow is dropped as well as made. The last
    // row is well in range and fails on the status alone.
    const Case cases[] = {
        {3, 1499, 0, TRUE}, {3, 1500, 0, FALSE}, {4, 2499, 0, TRUE},
        {4, 2500, 0, FALSE}, {4, 100, 0x1000, FALSE},  // pose mode
    };
    for (const Case &c : cases) {
        AvShadowSetQuality(c.quality);
        view->DataVisible().status = c.status;
        view->m_position = {0, 0, 0};
        LookFrom(c.distance, view->m_position);
        // Stands in for a view that added a model in the previous frame, which is a condition for
        // keeping a shadow.
        view->m_frameModelCount = 1;
        TArray<HGrModel> models;
        view->Collect(FALSE, 0.1f, &models);
        EXPECT_EQ(view->m_shadow != nullptr, c.shadow) << c.quality << " " << c.distance;
        // The caller owns the collected handles and has to close them.
        for (HGrModel model : models)
            HandleClose(model);
    }
}

TEST_F(AvCharTest, TheBarAndPointerAreDrawnForHurtOrTargetedCharactersInRange) {
    RecordingDevice device;
    ASSERT_NE(device.device, nullptr);
    AvChar *view = Make(3);
    auto &health = view->DataVisible().stats[AV_CHAR_STAT_HEALTH];
    struct Case {
        const char *name;
        float current;
        u32 request;     // base flags
        u32 viewFlags;
        float distance;
        u32 overhead;    // bar and pointer models added
    };
    // The range includes both ends: 100 and 3000 draw, 99 and 3001 do not. Only the target flag
    // brings the pointer, giving 2 models where highlight or auto target gives 1. Own player and
    // dead pose suppress both even when hurt and targeted.
    const Case cases[] = {
        {"full and plain", 1.0f, 0, 0, 500, 0},
        {"hurt", 0.5f, 0, 0, 500, 1},
        {"highlighted", 1.0f, AV_FLAG_HIGHLIGHT, 0, 500, 1},
        {"targeted: the pointer too", 1.0f, AV_FLAG_TARGET, 0, 500, 2},
        {"auto target", 1.0f, AV_FLAG_AUTO_TARGET, 0, 500, 1},
        {"too near", 0.5f, AV_FLAG_TARGET, 0, 99, 0},
        {"nearest drawn", 0.5f, 0, 0, 100, 1},
        {"farthest drawn", 0.5f, 0, 0, 3000, 1},
        {"too far", 0.5f, AV_FLAG_TARGET, 0, 3001, 0},
        {"own player", 0.5f, AV_FLAG_TARGET, AV_CHAR_OWN_PLAYER, 500, 0},
        {"dead pose", 0.5f, AV_FLAG_TARGET, AV_CHAR_DEAD_POSE, 500, 0},
    };
    view->m_position = {0, 0, 0};
    LookFrom(500, view->m_position);
    TArray<HGrModel> plain;
    // The number of models the view adds with full health and no request. The rows then measure
    // the overhead models as the difference from it.
    const u32 base = view->Collect(FALSE, 0.0f, &plain);
    for (HGrModel model : plain)
        HandleClose(model);
    for (const Case &c : cases) {
        health.current = c.current;
        view->m_avFlags = (view->m_avFlags & ~0x190u) | c.request;
        // Clears the two flags the table controls before setting this row's, so that one row does
        // not hide the bar in the next.
        view->ViewFlags() = (view->ViewFlags() & ~(AV_CHAR_OWN_PLAYER | AV_CHAR_DEAD_POSE)) | c.viewFlags;
        LookFrom(c.distance, view->m_position);
        TArray<HGrModel> models;
        const u32 count = view->Collect(FALSE, 0.0f, &models);
        EXPECT_EQ(count, models.Count()) << c.name << ": the frame counts what the view added";
        EXPECT_EQ(count, base + c.overhead) << c.name;
        // Without a bar in this frame the emphasis could be left from an earlier row, so it is
        // checked only when something was added. Being hurt alone gives 0, any request gives 1.
        if (count > base) {
            EXPECT_EQ(view->m_healthBar.emphasis, c.request ? 1u : 0u) << c.name << ": the emphasis row";
        }
        // The manager keeps the count; a view that added models keeps its shadow on the next frame
        // while within the shadow distance.
        view->m_frameModelCount = (u16)count;
        // Appends to the same array, which is why the count was compared earlier and why the loop
        // below closes the handles of both frames.
        view->Collect(FALSE, 0.0f, &models);
        EXPECT_EQ(view->m_shadow != nullptr, count != 0 && c.distance < 1500) << c.name;
        for (HGrModel model : models)
            HandleClose(model);
    }
}

TEST_F(AvCharTest, BrokenFrameTimesAreLoggedAndClamped) {
    AvChar *view = Make(3);
    view->m_position = {0, 0, 0};
    LookFrom(500, view->m_position);
    struct Case {
        float elapsed, scale;
        bool logged;
    };
    // What counts is elapsed time multiplied by scale: 5000 x 2 = 10000 is logged, 9999 x 1 is
    // not. A negative time and NaN are logged too, while a scale of 0 is a valid standstill.
    const Case cases[] = {{-1.0f, 1, true}, {20000.0f, 1, true}, {NAN, 1, true}, {5000.0f, 2, true},
                          {9999.0f, 1, false}, {0.02f, 0, false}};
    for (const Case &c : cases) {
        // A new log for each row, so a line from an earlier row cannot satisfy this one.
        CTestLog log;
        view->m_animScale = c.scale;
        TArray<HGrModel> models;
        view->Collect(TRUE, c.elapsed, &models);
        EXPECT_EQ(models.Count(), 0u);
        bool logged = false;
        for (const std::string &line : log.Take())
            logged |= line.find("scale=") != std::string::npos;
        EXPECT_EQ(logged, c.logged) << c.elapsed << " x " << c.scale;
    }
}

// (Its log line goes out through the text system's decoder, after the call.)
TEST_F(AvCharTest, UnknownItemsAreNotEquipped) {
    AvChar *view = Make(3);
    AvCharEquip(3, 0, 77);
    AvCharEquip(3, 4, 78);
    // Gives a wrongly queued equip action the chance to run before the slots are checked.
    view->Update(0);
    EXPECT_TRUE(view->m_queue.actionQueue.Empty());
    EXPECT_EQ(view->m_weaponItem[0], 0u);
    EXPECT_EQ(view->m_weaponClass[0], AV_CHAR_WEAPON_NONE);
    EXPECT_EQ(CompositeGetSlotItem(view->m_composite, 0), 0u);
    EXPECT_EQ(CompositeGetSlotItem(view->m_composite, 4), 0u);
}

TEST_F(AvCharTest, VisibilitySetToItsStateAppliesNothing) {
    AvChar *view = Make(3);
    view->m_avFlags |= AV_FLAG_DRAWN;
    AvRecordTakeLog();
    AvSetCharVisible(3, TRUE);
    EXPECT_FALSE(view->ViewFlags() & AV_CHAR_HIDDEN);
    AvSetCharVisible(3, FALSE);
    EXPECT_TRUE(view->ViewFlags() & AV_CHAR_HIDDEN);
    // Hiding twice must leave the flag set and not toggle it back.
    AvSetCharVisible(3, FALSE);
    EXPECT_TRUE(view->ViewFlags() & AV_CHAR_HIDDEN);
}

TEST_F(AvCharTest, TheControlledFlagFollowsTheManager) {
    AvChar *a = Make(3);
    AvChar *b = Make(4);
    // Both agents are created at the same x and y, so a different height is needed to tell their
    // focus points apart.
    a->m_position.z = -50;
    AvSetControlledAgent(3);
    EXPECT_TRUE(a->ViewFlags() & AV_CHAR_CONTROLLED);
    AvSetControlledAgent(4);
    EXPECT_FALSE(a->ViewFlags() & AV_CHAR_CONTROLLED);
    EXPECT_TRUE(b->ViewFlags() & AV_CHAR_CONTROLLED);
    // The controlled view carries the focus point.
    AvSetFocusPoint(&a->m_position);
    // The focus point was just put on the first view. The update of the controlled one has to move
    // it to its own position, which the z check shows.
    b->Update(0);
    EXPECT_EQ(AvGetFocusPoint()->x, b->m_position.x);
    EXPECT_EQ(AvGetFocusPoint()->z, b->m_position.z);
}

TEST_F(AvCharTest, MarkerPhaseWrapsAtAFullTurn) {
    // The phase advances by 8 per second and is expected to start at 0 here. The second step
    // reaches 8.0, past the full turn of about 6.2832, and leaves about 1.7168.
    AvCharUpdateMarkerPhase(0.5f);
    EXPECT_FLOAT_EQ(AvCharGetMarkerPhase(), 4.0f);
    AvCharUpdateMarkerPhase(0.5f);
    EXPECT_NEAR(AvCharGetMarkerPhase(), std::fmod(8.0f, 6.2831853f), 1e-5);
}

// ---- plain rules against the reference ----------------------------------------------------------
TEST_F(AvCharTest, KindTestMatchesTheReference) {
    const auto cases = RefCases("kind");
    // A missing or shortened reference file would otherwise let the loop pass with little or
    // nothing checked.
    ASSERT_GT(cases.size(), 100u);
    for (const auto &w : cases) {
        // Words 0 to 5 fill the input in member order, word 6 is the mask, word 7 the expected
        // match and word 8 the expected weight.
        const AvCharKindInput in = {U(w[0]), U(w[1]), U(w[2]), U(w[3]), U(w[4]), (BOOL)U(w[5])};
        float weight = -1;
        EXPECT_EQ(AvCharKindTest(&in, U(w[6]), &weight), (BOOL)U(w[7])) << w[6];
        EXPECT_EQ(weight, std::stof(w[8])) << w[6];
    }
    // Mask 0x8 | 0x800 on a dead allegiance-3 character whose class lacks 0x8: no match.
    const AvCharKindInput dead = {0, AV_CHAR_DEAD_POSE, 0, 3, 0, FALSE};
    float weight;
    EXPECT_FALSE(AvCharKindTest(&dead, 0x8 | 0x800, &weight));
}

TEST_F(AvCharTest, BarVerticesMatchTheReference) {
    const auto cases = RefCases("bar");
    ASSERT_FALSE(cases.empty());
    for (const auto &w : cases) {
        AvCharBarVertex v[AV_CHAR_BAR_VERTICES];
        AvCharBarVertices(std::stof(w[0]), U(w[1]), v);
        // Reads the vertices as one run of floats, which needs AvCharBarVertex to be exactly seven
        // floats without padding, starting with x. Value 7 is then the x of the second vertex and
        // is compared with word 9.
        const float *got = &v[0].x;
        // Stops the test before a short line makes the loop read past the end of its words.
        ASSERT_EQ(w.size(), 2 + AV_CHAR_BAR_VERTICES * 7);
        for (u32 i = 0; i < AV_CHAR_BAR_VERTICES * 7; ++i)
            EXPECT_FLOAT_EQ(got[i], std::stof(w[2 + i])) << w[0] << " " << w[1] << " value " << i;
    }
}

TEST_F(AvCharTest, NameColorsMatchTheReference) {
    const auto cases = RefCases("color");
    ASSERT_FALSE(cases.empty());
    for (const auto &w : cases) {
        // The seventh member, the team, is fixed at 0 in the reference rows, so word 6 goes to the
        // eighth. Team colours are covered separately below.
        const AvCharColorInput in = {(BOOL)U(w[0]), U(w[1]), U(w[2]), (BOOL)U(w[3]), U(w[4]), U(w[5]), 0, U(w[6])};
        EXPECT_EQ(AvCharNameColorOf(&in, (BOOL)U(w[7])), U(w[8]));
    }
    // Team colours in a game map with teams; dimmed when dead.
    u32 team, team2;
    ConstColorGetArgb(&team, 2);
    ConstColorGetArgb2(&team2, 2);
    AvCharColorInput in = {FALSE, 3, 0, FALSE, MISSION_MAP_GAME, 0x40000, 2, 0};
    EXPECT_EQ(AvCharNameColorOf(&in, FALSE), team);
    EXPECT_EQ(AvCharNameColorOf(&in, TRUE), team2);
    in.dead = TRUE;
    // Death scales each checked channel by 0xC0 / 256, three quarters, rounded down: 255 would
    // become 191. Only the lowest byte is compared.
    EXPECT_EQ(AvCharNameColorOf(&in, FALSE) & 0xFF, (team & 0xFF) * 0xC0 / 256);
}

TEST_F(AvCharTest, SlotMaterialFlagsAreRemapped) {
    struct Case {
        u32 from, to;
    };
    // Each known bit moves on its own and unknown bits are dropped; if nothing remains the result
    // is 8, as for 0 and 0x6. The last row combines 0x4000, 0x800, 0x400, 0x10, 0x8 and 0x1, which
    // become 0x200, 0x2, 0x4, 0x20, 0x40 and 0x1, together 0x267.
    const Case cases[] = {{0, 8},         {0x1, 0x1},     {0x8, 0x40},   {0x10, 0x20},   {0x80, 0x80},
                          {0x400, 0x4},   {0x800, 0x2},   {0x100, 0x100}, {0x2000, 0x10}, {0x4000, 0x200},
                          {0x6, 8},       {0x4C19, 0x267}};
    for (const Case &c : cases)
        EXPECT_EQ(AvCharMapMaterialFlags(c.from), c.to) << std::hex << c.from;
}

}  // namespace AvCharTestNs
