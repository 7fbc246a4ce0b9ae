// How character views consume their queues, as scenes on the agent views' clock: the order in
// which actions run and wait, effects held by their action, the world view's effects, congestion,
// the drain of a stale backlog, the sequence effects and the flood bounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "Base/Os/Exe.h"
#include "Base/Rtl/Handle.h"
#include "Client/AgentView/AvChar.h"
#include "Client/AgentView/AvCharAnim.h"
#include "Client/AgentView/AvCharPlay.h"
#include "Client/AgentView/AvInt.h"
#include "Client/AgentView/AvUtil.h"
#include "Client/Const/ConstTypes.h"
#include "Client/Param/Param.h"
#include "Client/Pref/Pref.h"
#include "Client/World/World.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Gr/DdiRecord/DdiRecord.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Map/Map.h"
#include "Engine/Model/MdlFile.h"
#include "Tests/Engine/Agent/AgentOpenField.h"
#include "Tests/Engine/Model/MdlTestFile.h"
#include "Tests/PropFixture.h"
#include "Tests/TestSupport.h"

namespace AvCharProcessTestNs {

using namespace IAgentView;
using Lines = std::vector<std::string>;

constexpr u32 MONSTER = 0x20000005;

const u32 *ClassGetData(u32 classId) {
    static u32 words[8];
    return classId ? words : nullptr;
}
AvCharCliProcs MakeProcs() {
    AvCharCliProcs procs = {};
    procs.classGetData = ClassGetData;
    return procs;
}
const AvCharCliProcs s_procs = MakeProcs();

void CharNotify(const AgentNotifyRecord *record) {
    if (record->code == AGENT_NOTIFY_CREATE)
        AvCreateChar(record->agent, MONSTER);
}
void CharFactory(AgentId, u32, u32, AgentNotifyFunc *notify, void **clientObject, float[3], u32[3]) {
    *notify = CharNotify;
    *clientObject = nullptr;
}

u32 g_ms;
u32 Clock() {
    return g_ms;
}

std::vector<std::pair<u32, std::vector<u32>>> g_posts;
void Tap(unsigned id, const void *payload, void *) {
    const u32 *w = (const u32 *)payload;
    if (id == UI_MSG_CAMERA_IMPULSE_AGENT || id == UI_MSG_AGENT_LEVEL || id == UI_MSG_AGENT_COMBO_STATE)
        g_posts.push_back({id, {w[0], w[1], id == UI_MSG_CAMERA_IMPULSE_AGENT ? w[2] : 0}});
}

u32 Bits(float value) {
    return std::bit_cast<u32>(value);
}

class AvCharProcessTest : public PropContextTest {
protected:
    void SetUp() override {
        PropContextTest::SetUp();
        ExeTimeSetSourceForTest(Clock);
        g_ms = 1000;
        // Hits build their effect models, whose files are looked for in the archive.
        m_archive.emplace(TestU16(m_dir.File("local.dat")), Context());
        MapCreate(u"(null)", 0, nullptr, nullptr);
        float rect[4];
        MapGetRect(rect);
        AgentSetMapProcs(&AgentOpenField::s_procs);
        AgentSetWorldRect(rect);
        WorldUiTapSet(Tap, nullptr);
        AvSetCharCliProcs(&s_procs);
        ParamSetFlag(PARAM_PREFRESETLOCAL, 1);
        PrefInitialize();
        AgentRegisterDef(1, CharFactory);
        AvInitialize();
        AvRecordTakeLog();
        m_log.Take();
        g_posts.clear();
    }
    void TearDown() override {
        AvShutdown();
        PrefResetForTest();
        AvSetCharCliProcs(nullptr);
        WorldUiTapSet(nullptr, nullptr);
        AgentSetMapProcs(nullptr);
        AvRecordTakeLog();
        MapDestroy();
        m_archive.reset();
        ExeTimeSetSourceForTest(nullptr);
        PropContextTest::TearDown();
    }
    static AvChar *Make(u32 id) {
        AgentMsgCreate m = {};
        m.id = AGENT_SMSG_CREATE;
        m.agent = id;
        m.agentClass = MONSTER;
        m.agentDef = 1;
        m.position[0] = 100.0f * id, m.position[1] = 100;
        m.direction[0] = 1;
        m.maxSpeed = 300;
        m.moveSpeed = 1;
        m.boundingRadius = 20;
        AgentRecvCreate(&m, nullptr);
        AvChar *view = AvCharFind(id);
        EXPECT_NE(view, nullptr);
        return view;
    }
    static AvCharQueue *Q(u32 id) { return AvCharQueueFind(id); }
    static std::vector<u32> Codes(const TList<ActionChar> &list) {
        std::vector<u32> out;
        for (ActionChar *a = list.Head(); a; a = list.Next(a))
            out.push_back(a->code);
        return out;
    }
    static u32 Count(const TList<ActionChar> &list) { return (u32)Codes(list).size(); }
    // The codes waiting on the view's first trigger of a kind; {99} when there is none.
    static std::vector<u32> Waiting(u32 id, u32 kind) {
        CTrigger *trigger = AvCharFindTrigger(Q(id), kind);
        return trigger ? Codes(trigger->actions) : std::vector<u32>{99};
    }
    // The recorded calls of the given names since the last take.
    static Lines Calls(std::initializer_list<const char *> names) {
        Lines out;
        for (std::string &line : AvRecordTakeLog())
            for (const char *name : names)
                if (line.rfind(std::string(name) + "(", 0) == 0)
                    out.push_back(line);
        return out;
    }
    // The lines logged since the last take that hold each text, counted per text.
    std::vector<unsigned> Logged(std::initializer_list<const char *> texts) {
        std::vector<unsigned> counts;
        const Lines lines = m_log.Take();
        for (const char *text : texts)
            counts.push_back((unsigned)std::count_if(lines.begin(), lines.end(), [text](const std::string &line) {
                return line.find(text) != std::string::npos;
            }));
        return counts;
    }
    unsigned Logged(const char *text) { return Logged({text})[0]; }
    CTestLog m_log;
    CTestDir m_dir;
    std::optional<mdltest::CTestDefaultArchive> m_archive;
};

// ---- order --------------------------------------------------------------------------------------

TEST_F(AvCharProcessTest, AnAttackRunsItsStartAndSidelinesItsMomentsWhileTheNextAttackWaits) {
    Make(3);
    Make(4);
    AvCharAttack(3, 4, 0);
    AvCharAttackImpact(3);
    AvCharAttackFinish(3);
    AvCharAttack(3, 4, 0);
    AvUpdate(0.01f);
    // The first swing's moments are placed (a model-less view winds up first).
    EXPECT_EQ(AvCharFind(3)->m_animation, 35u);
    const CTrigger *release = AvCharFindTrigger(Q(3), AV_TRIGGER_RELEASE);
    ASSERT_NE(release, nullptr);
    EXPECT_EQ(Codes(Q(3)->actionQueue), std::vector<u32>{AV_ACTION_ATTACK});
    EXPECT_EQ(Codes(Q(3)->actionSidelineQueue), (std::vector<u32>{AV_ACTION_ATTACK_IMPACT, AV_ACTION_ATTACK_FINISH}));
    EXPECT_EQ(Waiting(3, AV_TRIGGER_IMPACT), std::vector<u32>{AV_ACTION_ATTACK_IMPACT});
    EXPECT_EQ(Waiting(3, AV_TRIGGER_FINISH), std::vector<u32>{AV_ACTION_ATTACK_FINISH});
    EXPECT_TRUE(Q(3)->animFlags & AV_ANIM_BLOCKED);
    EXPECT_TRUE(AvCharFind(3)->ViewFlags() & AV_CHAR_COMBAT);
    // The impact hands its action to the release, which completes it and lifts the block: the
    // second attack starts once the swing landed, and the finish completes with it.
    AvUpdate(0.5f);
    AvUpdate(0.01f);
    EXPECT_TRUE(Q(3)->actionQueue.Empty());
    EXPECT_EQ(Waiting(3, AV_TRIGGER_RELEASE), std::vector<u32>{});  // the second swing's
    EXPECT_TRUE(Q(3)->actionSidelineQueue.Empty());
    EXPECT_FALSE(Q(3)->animFlags & AV_ANIM_BLOCKED);
}

// ---- effects ------------------------------------------------------------------------------------

TEST_F(AvCharProcessTest, EffectsWaitForTheirActionAndTheWorldViewShowsPointEffects) {
    Make(3);
    Make(4);
    // Linked to the impact: the target's damage and the world's point effect wait for it.
    AvCharAttackImpact(3);
    AvShowCharDamage(4, 3, -0.25f, 0, 0);
    const AgentPoint point = {500, 600, 0, nullptr};
    AvCharPlayEffectAtPoint(&point, 1, 7, 3, 9);
    // Not linked: the camera impulse shows with the next frame.
    Make(5);
    AvCharClearLastLinkable();
    AvCharCameraImpulse(5);
    AvRecordTakeLog();
    AvUpdate(0.01f);
    EXPECT_EQ(g_posts, (decltype(g_posts){{UI_MSG_CAMERA_IMPULSE_AGENT, {Bits(16.0f), Bits(0.25f), 5}}}));
    EXPECT_FALSE(AvCharFind(4)->ViewFlags() & AV_CHAR_HIT_FLASH);
    EXPECT_FLOAT_EQ(AvCharFind(4)->DataVisible().stats[AV_CHAR_STAT_HEALTH].current, 1.0f);
    ASSERT_EQ(AvCharWorldQueue()->effectQueue.Head()->code, AV_EFFECT_GHOST_AT_POINT);

    // The next frame's impact releases them: the damage on its target, the point effect as an
    // effect model of the world view, built at once (its file is not in this archive, so its
    // placeholder model shows nothing, with a log line naming agent 0).
    m_log.Take();
    AvUpdate(0.01f);
    EXPECT_TRUE(AvCharFind(4)->ViewFlags() & AV_CHAR_HIT_FLASH);
    EXPECT_FLOAT_EQ(AvCharFind(4)->DataVisible().stats[AV_CHAR_STAT_HEALTH].current, 0.75f);
    const std::vector<std::string> logged = m_log.Take();
    EXPECT_TRUE(std::any_of(logged.begin(), logged.end(), [](const std::string &l) {
        return l.find("ghost: effect model") != std::string::npos && l.find("for agent 0 ") != std::string::npos;
    }));
    EXPECT_EQ(AvCharPendingGhostCount(), 0u);
    EXPECT_TRUE(Q(4)->effectQueue.Empty());
    EXPECT_TRUE(AvCharWorldQueue()->effectQueue.Empty());
}

TEST(AvCharProcessRules, SequenceEffectsTakeTheirFileByLevelOrIndex) {
    struct Case {
        u32 code;
        u32 value;
        u32 file;  // 0: none
    };
    const Case cases[] = {
        {AV_ACTION_SEQUENCE_EFFECT, 0, 143808},         {AV_ACTION_SEQUENCE_EFFECT, 5, 143808},
        {AV_ACTION_SEQUENCE_EFFECT, 6, 143811},         {AV_ACTION_SEQUENCE_EFFECT, 14, 157995},
        {AV_ACTION_SEQUENCE_EFFECT, 15, 345363},        {AV_ACTION_SEQUENCE_EFFECT, 1000, 345363},
        {AV_ACTION_SEQUENCE_EFFECT_INDEXED, 0, 0},      {AV_ACTION_SEQUENCE_EFFECT_INDEXED, 1, 344776},
        {AV_ACTION_SEQUENCE_EFFECT_INDEXED, 2, 344787}, {AV_ACTION_SEQUENCE_EFFECT_INDEXED, 12, 344825},
        {AV_ACTION_SEQUENCE_EFFECT_INDEXED, 40, 344825},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AvCharSequenceEffectFile(c.code, c.value), c.file) << c.code << " " << c.value;
}

// ---- steps -------------------------------------------------------------------------------------

TEST_F(AvCharProcessTest, APickupWaitsForEventOneOfTheSwingOrOfItsOwnGesture) {
    // Stand, interact (33) and attack (41) sequences of one second in variant u; the gesture's
    // event 1 comes at 0.5 s, the swing's at 0.3 s.
    auto seq = [](u32 animation) {
        return AvCharAnimSequenceId(AvCharAnimGetRow(animation)->family, AvCharAnimGetVariant(0)->letter);
    };
    struct Entry {
        u32 id;
        i32 event1;  // -1: none
    };
    std::vector<Entry> entries = {{seq(2), -1}, {seq(33), 50000}, {seq(41), 30000}};
    std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) { return a.id < b.id; });
    mdltest::SkelSpec spec;
    spec.seqs.clear();
    i32 start = 0;
    for (const Entry &e : entries) {
        const u8 first = (u8)spec.events.size();
        if (e.event1 >= 0)
            spec.events.push_back({e.event1, 1});
        spec.seqs.push_back({e.id, start, start + 100000, 0, first, (u8)spec.events.size()});
        start += 100000;
    }
    // Models load onto a recording device.
    DdiRecordReset();
    const DdiEntry previous = GrDeviceSetInterfaceEntry(GR_INTERFACE_DDI, DdiRecordExecute);
    HGrDevice device = GrDeviceCreate(GR_INTERFACE_DDI, 0, nullptr);
    CTestDir dir;
    const std::string path = dir.File("char.mdl");
    TestWriteFile(path, mdltest::Riff({{MDL_CHUNK_GEOMETRY, mdltest::TriangleGeometry()},
                                       {MDL_CHUNK_SKELETON, mdltest::Skeleton(spec)}}));
    const Coord3f at = {0, 0, 0};
    HModel model = ModelCreate(TestU16(path).c_str(), &at, 0, nullptr);
    ASSERT_TRUE(ModelIsLoaded(model));

    struct Case {
        const char *name;
        u32 playing;
        u32 animation;  // after the interaction
        float delay;    // of the pickup
    };
    const Case cases[] = {
        {"standing: the gesture plays", 2, 33, 0.5f},
        {"swinging: the swing goes on", 41, 41, 0.3f},
    };
    for (const Case &c : cases) {
        const u32 id = 3 + (u32)(&c - cases);
        AvChar *view = Make(id);
        view->SetModel(model);
        if (view->m_animSet)
            AvCharAnimRelease(view->m_animSet);
        view->m_animSet = AvCharAnimGet(model, FALSE);
        AvCharPlayAnimationIndex(view, c.playing);
        ASSERT_EQ(view->m_sequenceHash, seq(c.playing)) << c.name;
        AvCharInteract(id, 0);
        AvCharProcessActions(Q(id));
        EXPECT_EQ(view->m_animation, c.animation) << c.name;
        CTrigger *pickup = AvCharFindTrigger(Q(id), AV_TRIGGER_ITEM_PICKUP);
        ASSERT_NE(pickup, nullptr) << c.name;
        EXPECT_NEAR(pickup->FireTime() - AvProjGetClock(), c.delay, 1e-5) << c.name;
        AvDestroyView(id);
    }
    HandleClose(model);
    AvUpdate(0.01f);  // the views' models go at the next frame
    ModelFileCacheDestroy();
    HandleClose(device);
    GrDeviceSetInterfaceEntry(GR_INTERFACE_DDI, previous);
    DdiRecordReset();
}

// ---- congestion and backlogs --------------------------------------------------------------------

TEST_F(AvCharProcessTest, AQueueBlockedPastSixSecondsIsLoggedOnceAndDrains) {
    Make(3);
    // The impact comes late: the queue stays blocked behind it.
    AvCharAddTrigger(Q(3), 10.0f, AV_TRIGGER_IMPACT, 0, 0);
    AvCharAttackImpact(3);
    AvCharEmote(3, 0x99, 0, 0);
    AvUpdate(0.5f);
    ASSERT_TRUE(Q(3)->animFlags & AV_ANIM_BLOCKED);
    AvRecordTakeLog();
    m_log.Take();
    for (int frame = 0; frame < 11; ++frame)  // to 6.0 s after the emote was queued
        AvUpdate(0.5f);
    EXPECT_EQ(Logged("ActionChar queue congestion"), 0u);
    EXPECT_EQ(Codes(Q(3)->actionQueue), std::vector<u32>{AV_ACTION_EMOTE});
    AvUpdate(0.5f);
    EXPECT_EQ(Logged("ActionChar queue congestion"), 1u);
    EXPECT_TRUE(Q(3)->actionQueue.Empty());
    for (int frame = 0; frame < 10; ++frame)
        AvUpdate(0.5f);
    EXPECT_EQ(Logged("ActionChar queue congestion"), 0u);
}

TEST_F(AvCharProcessTest, ABacklogTwoSecondsOldDrainsInOneFrame) {
    struct Case {
        float frame;
        std::vector<u32> left;  // codes still queued after the frame
    };
    const Case cases[] = {
        {1.9f, {AV_ACTION_EMOTE, AV_ACTION_EMOTE}},
        {3.0f, {}},
    };
    for (const Case &c : cases) {
        const u32 id = 3 + (u32)(&c - cases);
        Make(id);
        AvCharAddTrigger(Q(id), 10.0f, AV_TRIGGER_IMPACT, 0, 0);
        AvCharAttackImpact(id);
        AvCharEmote(id, 0x98, 0, 0);
        AvCharEmote(id, 0x99, 0, 0);
        AvUpdate(c.frame);
        EXPECT_EQ(Codes(Q(id)->actionQueue), c.left) << c.frame;
        AvDestroyView(id);
    }
}

// ---- floods -------------------------------------------------------------------------------------

TEST_F(AvCharProcessTest, OneCallRunsAtMostFiveHundredActions) {
    Make(3);
    for (int i = 0; i < 600; ++i)
        AvCharRefreshComposite(3);
    AvCharProcessActions(Q(3));
    EXPECT_EQ(Count(Q(3)->actionQueue), 100u);
    EXPECT_EQ(Logged("more actions than one frame runs"), 1u);
    for (int i = 0; i < 500; ++i)
        AvCharRefreshComposite(3);
    AvCharProcessActions(Q(3));
    EXPECT_EQ(Count(Q(3)->actionQueue), 100u);
    EXPECT_EQ(Logged("more actions than one frame runs"), 0u) << "once a second";
    g_ms += 1000;
    AvCharProcessActions(Q(3));
    EXPECT_TRUE(Q(3)->actionQueue.Empty());
    for (int i = 0; i < 501; ++i)
        AvCharRefreshComposite(3);
    AvCharProcessActions(Q(3));
    EXPECT_EQ(Logged("more actions than one frame runs"), 1u);
}

TEST_F(AvCharProcessTest, AFloodedViewIsFlushedAndAFlushOutOfRoundsCompletesWhatIsLeft) {
    Make(3);
    Make(4);
    // 150 impacts each with an emote behind: a flush drains two actions a round.
    for (int i = 0; i < 150; ++i) {
        AvCharAttackImpact(3);
        AvCharEmote(3, 0x99, 0, 0);
    }
    AvCharAttackImpact(3);
    AvShowCharDamage(4, 3, -0.5f, 0, 0);
    AvRecordTakeLog();
    AvUpdate(0.01f);
    EXPECT_EQ(Logged({"too many queued actions", "still had actions after a full flush"}),
              (std::vector<unsigned>{1, 1}));
    EXPECT_TRUE(Q(3)->actionQueue.Empty());
    EXPECT_TRUE(Q(3)->actionSidelineQueue.Empty());
    EXPECT_TRUE(Q(3)->triggerList.Empty());
    EXPECT_FALSE(Q(3)->animFlags & AV_ANIM_BLOCKED);
    EXPECT_TRUE(AvCharFind(4)->ViewFlags() & AV_CHAR_HIT_FLASH);
    EXPECT_FLOAT_EQ(AvCharFind(4)->DataVisible().stats[AV_CHAR_STAT_HEALTH].current, 0.5f);
    EXPECT_EQ(AvCharSequenceCount(), 0u);
    // Within the second a second flood is flushed without a line; afterwards with one.
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < 300; ++i)
            AvCharRefreshComposite(3);
        AvUpdate(0.01f);
        EXPECT_TRUE(Q(3)->actionQueue.Empty()) << pass;
        EXPECT_EQ(Logged("too many queued actions"), pass ? 1u : 0u) << pass;
        g_ms += 1000;
    }
}

TEST_F(AvCharProcessTest, AurasPastTheTableAreRefused) {
    Make(3);
    AvCharSetAura(3, AURAS - 1, TRUE);
    AvCharSetAura(3, AURAS, TRUE);
    EXPECT_EQ(Logged("aura 44 for agent 3 refused"), 1u);
    ASSERT_EQ(Q(3)->effectQueue.Head()->p[0], AURAS - 1);
    EXPECT_EQ(Q(3)->effectQueue.Head(), Q(3)->effectQueue.Tail());
}

}  // namespace AvCharProcessTestNs
