// A character view's triggers as scenes on the views' clock: the swing timeline against the
// independent reference Tools/avref/avtrig.py and on a fixture model, impact, release and finish
// with their waiting actions, cancelling, footsteps, the swing sound, hits and numbers, scripted
// sequences, link objects with their keys, scale and deferred removal, markers, waiting effect
// models and lip sync; and what the status, damage and stat-change effects show: the status bits,
// death with its step on the next frame, resurrection, the hit flash, hit sounds, the attacker's
// reaction with the fatal-blow mark, and the stat bars.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Base/Os/Exe.h"
#include "Base/Rtl/Handle.h"
#include "Client/AgentView/AvChar.h"
#include "Client/AgentView/AvCharPlay.h"
#include "Client/AgentView/AvCharTrig.h"
#include "Client/AgentView/AvCharWeapon.h"
#include "Client/AgentView/AvFootprint.h"
#include "Client/AgentView/AvInt.h"
#include "Client/AgentView/AvUiMsg.h"
#include "Client/AgentView/AvUtil.h"
#include "Client/World/World.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Gr/DdiRecord/DdiRecord.h"
#include "Engine/Gr/GrCloud.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrDynaset.h"
#include "Engine/Map/Map.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/MdlInst.h"
#include "Engine/Text/TextDecode.h"
#include "Tests/Engine/Agent/AgentOpenField.h"
#include "Tests/Engine/Model/MdlTestFile.h"
#include "Tests/PropFixture.h"
#include "Tests/TestSupport.h"

namespace AvCharTrigTestNs {

using namespace IAgentView;
constexpr float INF = std::numeric_limits<float>::infinity();

// The reference file spells an unbounded time "inf". Other words go through std::stof, which
// throws when the text is no number, so a damaged line shows up as a failed test instead of a
// silent 0.
float Num(const std::string &word) {
    return word == "inf" ? INF : std::stof(word);
}

// Reads one case per line: seven inputs, the expected plan, then a kind and a delay for each
// expected trigger. Mismatched values use EXPECT with the whole line attached, so one run reports
// all of them; a wrong leading word or trigger count stops the test, because the rest of the line
// could not be read sensibly.
TEST(AvCharTrigPlan, TimelinesMatchTheReference) {
    std::ifstream in(TestDataPath("AgentView/avtrig.txt"));
    ASSERT_TRUE(in.good());
    std::string line;
    unsigned cases = 0, stretched = 0;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string kind, d, t1, t19, t21, length, ratio, delay, total, impact;
        u32 pending, cls, isStretched, streak, count;
        // The order of these words is the file's format and has to follow what the reference
        // script writes. The three flags arrive as integers, which is why they are cast to BOOL
        // before they are used or compared.
        words >> kind >> d >> t1 >> t19 >> t21 >> length >> pending >> cls >> isStretched >> ratio >> delay >> total >>
            impact >> streak >> count;
        ASSERT_EQ(kind, "timeline");
        const AvCharTimelineInput input = {Num(d), Num(t1), Num(t19), Num(t21), Num(length), (BOOL)pending, cls};
        AvCharTimeline plan;
        AvCharTimelinePlan(&input, &plan);
        EXPECT_EQ(plan.stretched, (BOOL)isStretched) << line;
        EXPECT_FLOAT_EQ(plan.ratio, Num(ratio)) << line;
        EXPECT_FLOAT_EQ(plan.delay, Num(delay)) << line;
        EXPECT_FLOAT_EQ(plan.total, Num(total)) << line;
        EXPECT_FLOAT_EQ(plan.impact, Num(impact)) << line;
        EXPECT_EQ(plan.streak, (BOOL)streak) << line;
        // ASSERT, because the count bounds the loop below: it indexes plan.triggers and takes two
        // more words per trigger from the same stream.
        ASSERT_EQ(plan.count, count) << line;
        for (u32 i = 0; i < count; ++i) {
            u32 k;
            std::string at;
            words >> k >> at;
            EXPECT_EQ(plan.triggers[i].kind, k) << line;
            EXPECT_FLOAT_EQ(plan.triggers[i].delay, Num(at)) << line;
        }
        ++cases;
        stretched += isStretched;
    }
    // Guards against a file that was cut short or covers one branch alone. More than 20 cases must
    // be stretched and more than 20 must not be, otherwise the comparisons above could pass
    // without having exercised both.
    EXPECT_GT(cases, 300u);
    EXPECT_GT(stretched, 20u);
    EXPECT_LT(stretched, cases - 20);
}

// ---- scenes --------------------------------------------------------------------------------------

constexpr u32 SWING_LATE = 0x7A000001;   // event 1 at 0.6 s, 19 at 0.2 s
constexpr u32 SWING_EARLY = 0x7A000002;  // event 1 at 0.3 s, no 21
constexpr u32 SCRIPTED = 0x7A000003;
// The link keys that a class 4 object takes for its first and second model when the skeleton has
// them. Models built without these points exercise the fallback to AV_LINK_DEFAULT_KEY.
constexpr u32 KEY_BACK = 0x932B878, KEY_HAND = 0x5F19EA9B;
constexpr u32 ATTACK_ANIM = 41;

// One recorded interface message with the leading words of its payload. Messages whose payload the
// tests do not compare are stored with no words, so their arrival and order are still checked. The
// defaulted equality lets whole vectors of posts be compared with EXPECT_EQ.
struct Post {
    u32 id;
    std::vector<u32> words;
    bool operator==(const Post &) const = default;
};
// Filled by Tap in the order of arrival. SetUp clears it, and tests with several cases clear it
// again just before the call they measure.
std::vector<Post> g_posts;
// Keeps the listed messages and ignores the rest, so a test's expected list need not name
// unrelated traffic. The words are copied out during the call, so nothing here depends on the
// payload outliving it. A test that needs another message has to add its id here, with the right
// number of words.
void Tap(unsigned id, const void *payload, void *) {
    const u32 *w = (const u32 *)payload;
    if (id == UI_MSG_SKILL_EXECUTED || id == UI_MSG_DAMAGE_MONITOR_ADD || id == UI_MSG_OVERLAY_FLASH)
        g_posts.push_back({id, {w[0], w[1]}});
    else if (id == UI_MSG_AGENT_STATUS_CHANGED)
        g_posts.push_back({id, {w[0], w[1], w[2]}});
    else if (id == UI_MSG_AGENT_FLOAT_NUMBER_ADD || id == UI_MSG_PLAYER_RESURRECTED)
        g_posts.push_back({id, {}});
}

// The milliseconds that FakeMs returns. Time stands still until a test changes this, which makes
// sound positions exact.
u32 s_nowMs;
u32 FakeMs() { return s_nowMs; }

// Picks the lines that begin with the prefix. rfind with position 0 can match at the start alone,
// so "SelectRefreshAgent(6)" inside a longer line would not count. Log order is kept.
std::vector<std::string> Matching(const std::vector<std::string> &log, const std::string &prefix) {
    std::vector<std::string> out;
    for (const std::string &line : log)
        if (line.rfind(prefix, 0) == 0)
            out.push_back(line);
    return out;
}

// Gives each test a recording graphics device, a flat map, a tap on interface messages and
// character views made by hand. Tests put triggers, actions and effects straight on a view's
// queue, move the clock with AvProjUpdate, and then read back the view, its model, the recorded
// calls and the posts. Nothing runs between two AvProjUpdate calls except what the test itself
// calls.
class AvCharTrigTest : public PropContextTest {
protected:
    // Builds the engine from the bottom up. The recording interface has to be installed before
    // GrDeviceCreate, which asks for that interface, and the map has to exist before its rectangle
    // is read and given to the agents. Logs and posts are emptied after AvInitialize, so that
    // tests see their own traffic and none from the set-up.
    void SetUp() override {
        PropContextTest::SetUp();
        // Kept so that TearDown can put the former entry back; the interface table outlives this
        // fixture and later tests use it.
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
        AvInitialize();
        AvRecordTakeLog();
        g_posts.clear();
        // The default model of View. It has the back, hand and fallback keys, so link objects find
        // their preferred places unless a test passes a model with fewer points.
        m_char = CharModel("char.mdl", 1.0f, {KEY_BACK, KEY_HAND, AV_LINK_DEFAULT_KEY});
    }
    // Undoes SetUp with the views first, while the map, the archive and the device they were built
    // on still exist. The device is closed before the recorder is reset and the former interface
    // entry returns.
    void TearDown() override {
        AvShutdown();
        WorldUiTapSet(nullptr, nullptr);
        AgentSetMapProcs(nullptr);
        MapDestroy();
        AvRecordTakeLog();
        ModelFileCacheDestroy();
        m_archive.reset();
        HandleClose(m_device);
        DdiRecordReset();
        GrDeviceSetInterfaceEntry(GR_INTERFACE_DDI, m_previous);
        // Done for every test, although one alone installs a clock: a failing ASSERT leaves the
        // test body early, and the fake clock would otherwise stay in force for the tests that
        // follow.
        ExeTimeSetSourceForTest(nullptr);
        PropContextTest::TearDown();
    }
    // Forms the id that an animation's sequence has for variant 0, from the family in the
    // animation's row and the letter of the variant. CharModel stores its sequences under these
    // ids so that playing animations 2, 35, 53 and 54 finds them.
    static u32 Seq(u32 animation) {
        return AvCharAnimSequenceId(AvCharAnimGetRow(animation)->family, AvCharAnimGetVariant(0)->letter);
    }
    // A character of one second long sequences in variant u: stand, wind-up, flinch, fall, the two
    // swings, a scripted one and the lip-sync deformer; with the action points given.
    std::u16string CharModel(const char *name, float skeletonScale, std::initializer_list<u32> points) {
        // Ties a sequence id to its half-open range in the shared event list. The pair 0, 2 covers
        // the events at indices 0 and 1, the pair 2, 3 covers index 2, and 0, 0 means no events.
        struct Entry {
            u32 id;
            u8 firstEvent, endEvent;
        };
        // Events: the late swing's 19 and 1, the early swing's 1.
        std::vector<Entry> entries = {{Seq(2), 0, 0},     {Seq(35), 0, 0},          {Seq(53), 0, 0},
                                      {Seq(54), 0, 0},    {SWING_LATE, 0, 2},       {SWING_EARLY, 2, 3},
                                      {SCRIPTED, 0, 0},   {AV_LIPSYNC_DEFORMER, 0, 0}};
        // Puts the sequences in ascending id order, whatever the computed ids turn out to be. The
        // event ranges travel with their entries, so sorting does not detach a swing from its
        // events.
        std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) { return a.id < b.id; });
        mdltest::SkelSpec spec;
        spec.bones = {mdltest::BoneSpec{}, mdltest::BoneSpec{}};
        // Times are in units of 1/100000 s: 20000 is 0.2 s, 60000 is 0.6 s and 30000 is 0.3 s. The
        // ranges above index into this list, so inserting an event in the middle shifts the ranges
        // after it.
        spec.events = {{20000, 19}, {60000, 1}, {30000, 1}};
        // Drops the sequences a default SkelSpec may bring, so the model holds exactly the entries
        // listed here.
        spec.seqs.clear();
        for (const Entry &e : entries)
            spec.seqs.push_back({e.id, 0, 100000, 0, e.firstEvent, e.endEvent});
        spec.deformers = {{AV_LIPSYNC_DEFORMER, {2}}};
        for (u32 key : points)
            spec.points.push_back({key, Coord3f{0, 0, 0}});
        mdltest::CBytes skel = mdltest::Skeleton(spec);
        // The scale is patched into the finished chunk at offset 40, after Skeleton has laid out
        // the bytes; a change to the chunk's layout would have to move this offset too.
        skel.Put(40, mdltest::FloatWord(skeletonScale));
        const std::string path = m_dir.File(name);
        TestWriteFile(path, mdltest::Riff({{MDL_CHUNK_GEOMETRY, mdltest::TriangleGeometry()},
                                           {MDL_CHUNK_SKELETON, skel}}));
        return TestU16(path);
    }
    // A prop to attach, with a particle cloud.
    std::u16string Prop() {
        // Writes a triangle model with one cloud and one emitter, on a skeleton with a single
        // action point. The cloud starts without live particles, so a test that needs some adds
        // them itself. The file name is fixed, so a second call in one test rewrites the same
        // file.
        mdltest::Particles p;
        p.clouds = {mdltest::Cloud(1)};
        p.emitters = {mdltest::Emitter(0, 0)};
        const std::string path = m_dir.File("prop.mdl");
        TestWriteFile(path, mdltest::Riff({{MDL_CHUNK_GEOMETRY, mdltest::WithParticles(mdltest::TriangleGeometry(), p)},
                                           {MDL_CHUNK_SKELETON, mdltest::WithActionPoints(mdltest::OneBoneSkeleton(), {0x1234})}}));
        return TestU16(path);
    }
    // A character view of the manager over a model file, without the character client behind it.
    AvChar *View(u32 id, const std::u16string &model = {}) {
        // Does by hand what the character client would do: the agent id goes into both the view
        // and its queue, the queue points back at the view, and m_charQueue refers to the view's
        // own queue. The view is then registered with the manager, and calls that take an agent id
        // find it. AvDestroyView or the shutdown in TearDown ends it.
        AvChar *view = new AvChar(0, 0, 1, 0);
        view->m_agentId = id;
        view->m_queue.agentId = id;
        view->m_queue.view = view;
        view->m_charQueue = &view->m_queue;
        const Coord3f at = {0, 0, 0};
        view->m_model = ModelCreate((model.empty() ? m_char : model).c_str(), &at, 0, nullptr);
        EXPECT_TRUE(ModelIsLoaded(view->m_model));
        view->m_animSet = AvCharAnimGet(view->m_model, FALSE);
        ManagerAddView(view);
        // Animation 2 is the stand. Tests treat it as the resting state and expect it back after a
        // scripted sequence, or unchanged when a status has no animation of its own.
        AvCharPlayAnimationIndex(view, 2);
        return view;
    }
    static int IndexOf(AvChar *view, u32 hash) { return AvSeqFindIndex(view->Model(), hash, 1); }
    // The view's unfired triggers of a kind as delays from now.
    static std::vector<float> Pending(AvChar *view, u32 kind) {
        // Fired triggers may still be in the list, so they are skipped. Delays are relative to the
        // present clock: a trigger added for 0.2 s reads about 0.05 after AvProjUpdate(0.15f). The
        // order is that of the trigger list.
        std::vector<float> out;
        for (CTrigger *t = view->m_queue.triggerList.Head(); t; t = view->m_queue.triggerList.Next(t))
            if (t->kind == kind && !t->fired)
                out.push_back((float)(t->FireTime() - AvProjGetClock()));
        return out;
    }
    // Makes an action that waits on a trigger and is handled when the trigger fires. The pointer
    // is returned so that a test can fill in parameters or check where the action went.
    static ActionChar *Waiting(CTrigger *trigger, u32 code, u32 agentId) {
        ActionChar *action = ActionCharAlloc();
        action->code = code;
        action->agentId = agentId;
        trigger->actions.InsertTail(action);
        return action;
    }
    // Links one effect into two lists at once: the target's queue, where it waits to be shown, and
    // the causing action, which releases it. The source pointer leads back to the action, and
    // thereby to the attacker's side. Only p[0] and p[4] are set here; tests with an amount write
    // p[1] and p[2] afterwards.
    static EffectChar *Effect(ActionChar *action, AvChar *target, u32 code, u32 p0, u32 p4) {
        EffectChar *effect = EffectCharAlloc();
        effect->code = code;
        effect->agentId = target->m_agentId;
        effect->source = action;
        effect->p[0] = p0;
        effect->p[4] = p4;
        target->m_queue.effectQueue.InsertTail(effect);
        action->effects.InsertTail(effect);
        return effect;
    }
    // Walks the list in its order and gives null when there are fewer objects than the index asks
    // for. A test that indexes past 0 relies on the order in which it attached the objects.
    static LinkObject *Link(AvChar *view, u32 index = 0) {
        LinkObject *o = view->m_linkObjects.Head();
        for (; o && index; --index)
            o = view->m_linkObjects.Next(o);
        return o;
    }

    CTestDir m_dir;
    // Optional because it needs the fixture's directory and context, and so that TearDown can
    // close it at a chosen point, before the base class takes its context down.
    std::optional<mdltest::CTestDefaultArchive> m_archive;
    std::u16string m_char;
    DdiEntry m_previous = nullptr;
    HGrDevice m_device = nullptr;
};

// Covers both ways to bring a swing's event 1 onto the due time of the impact: a late event makes
// the sequence play faster, an early one makes it start later. The two swings share one view, with
// the queue flushed between them.
TEST_F(AvCharTrigTest, ASwingIsStretchedOrStartedLater) {
    AvChar *view = View(5);
    // Event 1 at 0.6 s, impact due at 0.5 s: the swing plays at 0.6 / 0.5 of its speed now.
    float total = 0, impact = 0;
    // Starts at a value that is not expected, so the check for 0 proves that the call wrote it.
    u32 streak = 9;
    AvCharAttackTimeline(view, ATTACK_ANIM, SWING_LATE, IndexOf(view, SWING_LATE), FALSE, 1.0f, 0, 3, &total, &impact,
                         &streak);
    EXPECT_EQ(view->m_animation, ATTACK_ANIM);
    EXPECT_EQ(view->m_sequenceHash, SWING_LATE);
    EXPECT_NEAR(view->m_animScale, 1.2f, 1e-5);
    // The sequence lasts one second, so at 1.2 times its speed it takes 1 / 1.2, about 0.833 s,
    // which is the same as 0.5 / 0.6.
    EXPECT_NEAR(total, 0.5f / 0.6f, 1e-5);
    EXPECT_FLOAT_EQ(impact, 0.5f);
    EXPECT_EQ(streak, 0u);  // an empty hand gives no streak class
    EXPECT_EQ(Pending(view, AV_TRIGGER_RELEASE), std::vector<float>{0.5f});
    ASSERT_EQ(Pending(view, AV_TRIGGER_IMPACT).size(), 1u);
    // The impact trigger comes 0.05 s ahead of the impact itself, 0.5 - 0.05 = 0.45, while the
    // release above falls exactly on it. That order matters, since actions waiting on the impact
    // are handed on to the release.
    EXPECT_NEAR(Pending(view, AV_TRIGGER_IMPACT)[0], 0.45f, 1e-6);
    EXPECT_TRUE(Pending(view, AV_TRIGGER_FINISH).empty());
    EXPECT_TRUE(Pending(view, AV_TRIGGER_ATTACH_HELD).empty());
    AvCharFlushAll(&view->m_queue);

    // A pending attack with event 1 at 0.3 s and no event 21: the wind-up first, the swing 0.1 s
    // later, the finish at 0.7 s plus that.
    AvCharAttackTimeline(view, ATTACK_ANIM, SWING_EARLY, IndexOf(view, SWING_EARLY), TRUE, 1.0f, 0, 0, &total, &impact,
                         &streak);
    // Animation 35 is the wind-up. It plays while the swing waits as a packed trigger, so the view
    // does not show the attack animation yet.
    EXPECT_EQ(view->m_animation, 35u);
    EXPECT_FLOAT_EQ(total, 1.0f);
    // The 0.1 s of waiting plus the 0.3 s at which event 1 comes in the sequence. The finish
    // follows the same shift: 0.7 + 0.1 = 0.8.
    EXPECT_FLOAT_EQ(impact, 0.4f);
    ASSERT_EQ(Pending(view, AV_TRIGGER_PLAY_PACKED).size(), 1u);
    EXPECT_NEAR(Pending(view, AV_TRIGGER_PLAY_PACKED)[0], 0.1f, 1e-6);
    ASSERT_EQ(Pending(view, AV_TRIGGER_FINISH).size(), 1u);
    EXPECT_NEAR(Pending(view, AV_TRIGGER_FINISH)[0], 0.8f, 1e-6);
    // Bit 0x100 is up while the packed swing waits and has to be gone once it has started, as
    // checked after the clock moves.
    EXPECT_TRUE(view->AnimFlags() & 0x100);
    // A little more than the 0.1 s delay, so rounding in the clock cannot leave the trigger just
    // short of firing.
    AvProjUpdate(0.11f);
    EXPECT_EQ(view->m_animation, ATTACK_ANIM);
    EXPECT_EQ(view->m_sequenceIndex, IndexOf(view, SWING_EARLY));
    EXPECT_FALSE(view->AnimFlags() & 0x100);

    // Refused durations place nothing.
    AvCharFlushAll(&view->m_queue);
    // Zero, negative, infinite and not a number. The last one needs its own case, because every
    // ordered comparison with NaN is false and a plain test for zero or less would let it through.
    for (float bad : {0.0f, -1.0f, INF, std::nanf("")}) {
        AvCharAttackTimeline(view, ATTACK_ANIM, SWING_LATE, IndexOf(view, SWING_LATE), FALSE, bad, 0, 0, &total, &impact,
                             &streak);
        EXPECT_TRUE(view->m_queue.triggerList.Empty()) << bad;
    }
}

// A delayed swing stores its sequence index when it is planned, but an index has meaning for one
// model only. The first pass leaves the model alone and the stored sequence plays; the second
// changes what the view is made of during the wait, and the stored sequence must not be used.
TEST_F(AvCharTrigTest, APackedSwingIsResolvedAgainAfterTheModelChanged) {
    for (BOOL mounted : {FALSE, TRUE}) {
        AvChar *view = View(5 + mounted);
        AvCharAttackTimeline(view, ATTACK_ANIM, SWING_EARLY, IndexOf(view, SWING_EARLY), FALSE, 1.0f, 0, 0, nullptr,
                             nullptr, nullptr);
        // Set after the timeline is planned and before the trigger fires, which is the gap under
        // test. Setting it earlier would plan the swing for the changed model from the start.
        if (mounted)
            view->m_secondComposite = (HComposite)(uintptr_t)0x1000;  // only its presence counts
        // Event 1 comes at 0.3 s and the impact is due at 0.5 s, so the swing starts about 0.2 s
        // from now; this step passes that point.
        AvProjUpdate(0.25f);
        // The value is no real composite, so it is taken away right after the update, before other
        // code could treat it as a handle.
        view->m_secondComposite = nullptr;
        EXPECT_EQ(view->m_animation, ATTACK_ANIM) << mounted;
        // The packed index belonged to the first model; the second one's animation set is asked.
        EXPECT_EQ(view->m_sequenceHash == SWING_EARLY, !mounted) << mounted;
    }
    // A swing without a sequence stays without one when it starts.
    AvChar *view = View(7);
    // An index of -1 means the sequence was not found in the model. The animation must still
    // change on time, and -1 must not be turned into some valid index on the way.
    AvCharAttackTimeline(view, ATTACK_ANIM, 0x7A0000FF, -1, FALSE, 1.0f, 0, 0, nullptr, nullptr, nullptr);
    AvProjUpdate(0.6f);
    EXPECT_EQ(view->m_animation, ATTACK_ANIM);
    EXPECT_EQ(view->m_sequenceIndex, -1);
}

// Cancelling a trigger that an action waits on would leave that action with nothing to complete
// it, so such triggers stay. Each row builds a set of triggers, cancels by kind, and checks how
// many remain, whether the kind's animation bit still stands, and whether the actions are still
// linked.
TEST_F(AvCharTrigTest, CancellingSparesTriggersThatActionsWaitOn) {
    AvChar *view = View(5);
    AvCharQueue *q = &view->m_queue;
    // In the row {true, false} with the single cancel, one of two triggers is left and the action
    // is still linked, so the search passed over the first trigger and took the second. In {false,
    // false}, the single cancel leaves one and the bit stays, whereas cancelling all leaves none
    // and the bit drops.
    const struct {
        u32 kind;
        std::vector<bool> withAction;  // one trigger each
        bool first;                    // AvCharCancelTrigger, else AvCharCancelTriggers
        u32 left;
        bool bit;
    } cases[] = {
        {AV_TRIGGER_RELEASE, {true}, false, 1, false},
        {AV_TRIGGER_PLAY_PACKED, {true}, false, 1, true},
        {AV_TRIGGER_PLAY_PACKED, {false, false}, false, 0, false},
        {AV_TRIGGER_PLAY_PACKED, {false, true}, false, 1, true},
        {AV_TRIGGER_PLAY_PACKED, {false, false}, true, 1, true},
        {AV_TRIGGER_PLAY_PACKED, {true, false}, true, 1, true},
        {AV_TRIGGER_PLAY_PACKED, {false}, true, 0, false},
    };
    for (const auto &c : cases) {
        std::vector<ActionChar *> actions;
        for (bool with : c.withAction) {
            // The clock is not moved in this test, so the one second delay never runs out and a
            // trigger can disappear by cancelling alone.
            CTrigger *t = AvCharAddTrigger(q, 1.0f, c.kind, 0, 0);
            if (with)
                actions.push_back(Waiting(t, AV_ACTION_SKILL_RELEASE, 5));
        }
        c.first ? AvCharCancelTrigger(q, c.kind) : AvCharCancelTriggers(q, c.kind);
        EXPECT_EQ(Pending(view, c.kind).size(), c.left) << c.kind << " " << c.withAction.size() << c.first;
        // The bit has to stand as long as a trigger of its kind is left, since it tells other code
        // that one is waiting. The release row expects no bit even though its trigger remains.
        EXPECT_EQ((q->animFlags & AV_TRIGGER_KIND_TABLE[c.kind].animFlag) != 0, c.bit) << c.kind << c.first;
        for (ActionChar *a : actions)
            EXPECT_TRUE(a->triggerLink.IsLinked()) << c.kind << " " << c.withAction.size() << c.first;
        // Empties the list before the actions are freed, because an action is linked into its
        // trigger's list. The loop ends only if TriggerCancel takes the head off the list.
        while (CTrigger *t = q->triggerList.Head())
            TriggerCancel(t);
        for (ActionChar *a : actions)
            ActionCharFree(a);
        // Bits are cleared by hand so that one row's state cannot satisfy the next row's check.
        q->animFlags = 0;
    }
}

TEST_F(AvCharTrigTest, AnAnimationEndBitStaysWhileAnotherWaits) {
    AvChar *view = View(5);
    AvCharAddTrigger(&view->m_queue, 0.1f, AV_TRIGGER_ANIMATION_END, CHAR_ANIMATION_NONE, 0);
    AvCharAddTrigger(&view->m_queue, 0.2f, AV_TRIGGER_ANIMATION_END, CHAR_ANIMATION_NONE, 0);
    AvProjUpdate(0.15f);
    EXPECT_EQ(Pending(view, AV_TRIGGER_ANIMATION_END).size(), 1u);
    EXPECT_TRUE(view->AnimFlags() & AV_CHAR_ANIM_END_TRIGGERS);
    AvProjUpdate(0.1f);
    EXPECT_FALSE(view->AnimFlags() & AV_CHAR_ANIM_END_TRIGGERS);
}

// Impact, release and finish of one swing with an impact action whose effects carry (or not) a
// damage effect on the struck character.
TEST_F(AvCharTrigTest, TheImpactShowsTheHitOnlyForDamageAndHandsItsActionsToTheRelease) {
    // The result flash's file is still on its way: each flash waits in the pending list.
    AvCharSetPreloadForTest([](const char16_t *) { return (BOOL)FALSE; });
    for (bool damage : {false, true}) {
        AvChar *attacker = View(5), *struck = View(6);
        attacker->m_avFlags |= AV_FLAG_DRAWN;
        attacker->m_skillId = 55;
        AvCharQueue *q = &attacker->m_queue;
        // The triggers stand at 0.05, 0.1 and 0.2 s, and the clock is later moved to 0.06, 0.11
        // and 0.21 s. Each step therefore passes exactly one of them, and its result can be
        // checked alone.
        CTrigger *impactTrigger = AvCharAddTrigger(q, 0.05f, AV_TRIGGER_IMPACT, 0, 0);
        CTrigger *release = AvCharAddTrigger(q, 0.1f, AV_TRIGGER_RELEASE, 0, 0);
        CTrigger *finish = AvCharAddTrigger(q, 0.2f, AV_TRIGGER_FINISH, 0, 0);
        // Set by hand as a running attack would have it, so the release can be seen to lift it.
        q->animFlags |= AV_ANIM_BLOCKED;
        ActionChar *impact = Waiting(impactTrigger, AV_ACTION_ATTACK_IMPACT, 5);
        EffectChar *hit = nullptr;
        if (damage) {
            hit = Effect(impact, struck, AV_EFFECT_DAMAGE, 5, 0);
            Effect(impact, struck, AV_EFFECT_KNOCKDOWN, 0, 0);  // the blow fells it
        }
        Waiting(finish, AV_ACTION_ATTACK_FINISH, 5);
        AvRecordTakeLog();

        AvProjUpdate(0.06f);
        std::vector<std::string> log = AvRecordTakeLog();
        // A pending record counts as one result flash, since the preload hook reports the file as
        // not ready. With no damage among the action's effects, neither a flash nor a hit sound
        // may appear.
        EXPECT_EQ(AvCharPendingGhostCount(), damage ? 1u : 0u) << damage;
        EXPECT_EQ(Matching(log, "AvSoundPlayHit(").size(), damage ? 1u : 0u) << damage;
        // The impact shows the hit but does not complete the action. It hands the action to the
        // release, which completes it 0.05 s later.
        EXPECT_EQ(release->actions.Head(), impact) << damage;
        if (damage) {
            // Fatal: no flinch; shown: the damage display does not repeat it.
            EXPECT_EQ(hit->p[4], AV_HIT_NO_FLINCH | AV_HIT_SHOWN);
            // The impact leaves the struck character's agent id, 6, with the finish, which uses it
            // to show the reaction a second time.
            EXPECT_EQ(finish->param0, 6u);
        }
        AvProjUpdate(0.05f);
        EXPECT_FALSE(q->animFlags & AV_ANIM_BLOCKED) << damage;
        EXPECT_EQ(attacker->m_skillId, 55) << damage;  // the finish still waits
        AvRecordTakeLog();
        AvProjUpdate(0.1f);
        log = AvRecordTakeLog();
        // The finish shows the reaction once more, without flinch or a sound of its own.
        EXPECT_EQ(AvCharPendingGhostCount(), damage ? 2u : 0u) << damage;
        EXPECT_EQ(attacker->m_skillId, 0) << damage;
        // Only the combat stance the damage put the attacker into is left to end.
        for (CTrigger *t = q->triggerList.Head(); t; t = q->triggerList.Next(t))
            EXPECT_EQ(t->kind, AV_TRIGGER_COMBAT_STANCE_END) << damage;
        // Destroying the views also drops the flashes still waiting for them, so the next pass
        // counts from 0 again.
        AvDestroyView(5);
        AvDestroyView(6);
        EXPECT_EQ(AvCharPendingGhostCount(), 0u);
    }
    // TearDown does not restore this hook. The test uses EXPECT throughout, so this line is
    // reached after a failed check as well.
    AvCharSetPreloadForTest(nullptr);
}

// The release announces the skill, yet the skill id and streak class stay as long as a finish is
// waiting, because the swing is still being shown. Without a finish the release is the last step
// and has to clear them.
TEST_F(AvCharTrigTest, AReleasedSkillIsPostedAndKeptUntilItsFinish) {
    AvChar *view = View(5);
    view->m_skillId = 77;
    view->m_streakClass = 3;
    CTrigger *release = AvCharAddTrigger(&view->m_queue, 0.1f, AV_TRIGGER_RELEASE, 0, 0);
    Waiting(release, AV_ACTION_SKILL_RELEASE, 5);
    CTrigger *finish = AvCharAddTrigger(&view->m_queue, 0.2f, AV_TRIGGER_FINISH, 0, 0);
    Waiting(finish, AV_ACTION_SKILL_FINISH, 5);
    // The step equals the delay, so a trigger fires at its due time and does not need the clock to
    // pass it.
    AvProjUpdate(0.1f);
    EXPECT_EQ(g_posts, (std::vector<Post>{{UI_MSG_SKILL_EXECUTED, {5, 77}}}));
    EXPECT_EQ(view->m_skillId, 77);
    EXPECT_EQ(view->m_streakClass, 3);
    AvProjUpdate(0.1f);
    EXPECT_EQ(view->m_skillId, 0);
    EXPECT_EQ(view->m_streakClass, 0);

    // Without a finish trigger the release ends the skill itself.
    view->m_skillId = 78;
    // No finish trigger is in the list now: the earlier one has fired, and this release stands
    // alone.
    Waiting(AvCharAddTrigger(&view->m_queue, 0.1f, AV_TRIGGER_RELEASE, 0, 0), AV_ACTION_SKILL_IMPACT, 5);
    AvProjUpdate(0.1f);
    EXPECT_EQ(view->m_skillId, 0);
}

// Releasing a launch starts the flight and plans an arrival. Both passes expect the same sound and
// the same arrival; the bad effect number adds a log line and must not stop the flight.
TEST_F(AvCharTrigTest, AReleasedLaunchWaitsForItsProjectilesArrival) {
    AvChar *view = View(5);
    view->m_animVariant = 4;  // a bow: long flights are heard
    for (u32 effect : {1u, 5000u}) {  // 5000 is past the effect table
        // A delay of 0 makes the release due at once, and AvProjUpdate(0) then fires it without
        // moving time, so the arrival's delay can be compared exactly.
        CTrigger *release = AvCharAddTrigger(&view->m_queue, 0, AV_TRIGGER_RELEASE, 0, 0);
        ActionChar *launch = Waiting(release, AV_ACTION_PROJECTILE_LAUNCH, 5);
        const float target[2] = {300.0f, 40.0f};
        // The launch's parameters are plain words: p[0] comes back as the arrival's param0, p[1]
        // is the flight time, p[2] the effect, and p[3] and p[4] the target. Floats are stored by
        // their bit patterns, hence the bit_cast.
        launch->p[0] = 9;
        launch->p[1] = std::bit_cast<u32>(0.5f);
        launch->p[2] = effect;
        launch->p[3] = std::bit_cast<u32>(target[0]);
        launch->p[4] = std::bit_cast<u32>(target[1]);
        CTestLog log;
        AvProjUpdate(0);
        const std::vector<std::string> lines = log.Take();
        EXPECT_EQ(std::any_of(lines.begin(), lines.end(),
                              [](const std::string &l) { return l.find("effect 5000 out of range") != std::string::npos; }),
                  effect == 5000);
        EXPECT_EQ(Matching(AvRecordTakeLog(), "AvSoundPlayProjectile(0.5, ").size(), 1u) << effect;
        ASSERT_EQ(Pending(view, AV_TRIGGER_PROJECTILE_ARRIVAL), std::vector<float>{0.5f}) << effect;
        // The arrival was added last, so it is at the tail. It carries the 9 given in p[0], by
        // which the arrival is matched with its launch.
        EXPECT_EQ(view->m_queue.triggerList.Tail()->param0, 9u);
        AvProjUpdate(0.5f);
        EXPECT_TRUE(view->m_queue.triggerList.Empty()) << effect;
    }
}

TEST_F(AvCharTrigTest, FootstepsTakeTheirSurfaceFromWaterOrTheMap) {
    // Water wins over the map's surface, with deep water giving 36 in place of 32. The last row is
    // the exception: in mission 677 the water flags are ignored and the map's 24 is used.
    const struct {
        u32 viewFlags, mission, map, surface;
    } rules[] = {
        {0, 0, 24, 24},
        {AV_CHAR_IN_WATER, 0, 24, 32},
        {AV_CHAR_IN_WATER | AV_CHAR_DEEP_WATER, 0, 24, 36},
        {AV_CHAR_IN_WATER | AV_CHAR_DEEP_WATER, 677, 24, 24},
    };
    for (const auto &r : rules)
        EXPECT_EQ(AvCharFootstepSurface(r.viewFlags, r.mission, r.map), r.surface) << r.viewFlags << " " << r.mission;

    // The flat map has no surface code: plane 0 steps on surface 4, other planes on 12.
    AvChar *view = View(5);
    // Plane 0 is the terrain. The two passes use one view, so the footprint count carries over
    // from the first to the second.
    for (u32 plane : {0u, 2u}) {
        view->m_plane = plane;
        AvCharFootstep(view, 1);
        const std::vector<std::string> log = AvRecordTakeLog();
        const std::vector<std::string> steps = Matching(log, "AvSoundPlayFootstep(1, 0, ");
        ASSERT_EQ(steps.size(), 1u) << plane;
        // 27 characters take in the fixed part and the first digit after it: 1 for surface 4 and 3
        // for surface 12. The arguments behind that digit are not compared.
        EXPECT_EQ(steps[0].substr(0, 27), plane ? "AvSoundPlayFootstep(1, 0, 3" : "AvSoundPlayFootstep(1, 0, 1");
        // A footprint on the terrain's plane only, of the second print set (appearance 6 has the
        // first): its texture columns are the atlas's left half.
        TArray<AvFootprintChunkInfo> chunks;
        AvFootprintGetChunks(&chunks);
        ASSERT_EQ(chunks.Count(), 1u);
        // The count is cumulative: the step on plane 0 adds one footprint, and the step on plane 2
        // has to leave it at one.
        EXPECT_EQ(chunks[0].footprints, 1u) << plane;
        CIGrDynaset *d = GrDynasetFromHandle((HGrDynaset)chunks[0].dynaset);
        // Five floats to a vertex: three of position and two texture coordinates. Index i * 5 + 3
        // below is therefore the horizontal texture coordinate, which must stay within 0 to 0.5.
        std::vector<float> vertices(d->GetVertexCount() * 5);
        std::vector<u16> indices(d->GetIndexCount());
        BOOL transformed;
        d->OutputVertices(d->GetVertexCount(), vertices.data(), d->GetVertexFvf(), d->GetIndexCount(), indices.data(),
                          nullptr, nullptr, &transformed, 0);
        for (size_t i = 0; i < d->GetVertexCount(); ++i)
            EXPECT_LE(vertices[i * 5 + 3], 0.5f);
    }
}

// Both passes use the same trigger with no delay on the same view; the drawn flag is the one
// difference, so it alone decides whether the sound is recorded.
TEST_F(AvCharTrigTest, TheSwingSoundNeedsAViewThatWasDrawn) {
    AvChar *view = View(5);
    for (bool drawn : {false, true}) {
        if (drawn)
            view->m_avFlags |= AV_FLAG_DRAWN;
        AvCharAddTrigger(&view->m_queue, 0, AV_TRIGGER_SWING_SOUND, 0, 0);
        AvProjUpdate(0);
        EXPECT_EQ(Matching(AvRecordTakeLog(), "AvSoundPlayModelEvent(5, ").size(), drawn ? 1u : 0u) << drawn;
    }
}

TEST_F(AvCharTrigTest, AFlinchBlendsByCriticalityUnlessTheStruckCannotFlinch) {
    // The viewFlags and animFlags are put on the struck view before the hit, to show that a dead
    // or knocked down character does not flinch, not even from a critical hit. The ratio doubles
    // as the switch: 0 means that no blend may start.
    const struct {
        u32 flags;
        u32 viewFlags, animFlags;
        float ratio;  // 0: none
        float blend;
    } cases[] = {
        {0, 0, 0, 0.5f, 0.25f},
        {AV_HIT_CRITICAL, 0, 0, 0.8f, 0.4f},
        {AV_HIT_NO_FLINCH, 0, 0, 0, 0},
        {0, AV_CHAR_DEAD_POSE, 0, 0, 0},
        {AV_HIT_CRITICAL, 0, AV_CHAR_ANIM_KNOCKDOWN, 0, 0},
    };
    AvChar *attacker = View(5);
    u32 id = 6;
    for (const auto &c : cases) {
        AvChar *struck = View(id);
        struck->ViewFlags() |= c.viewFlags;
        struck->AnimFlags() |= c.animFlags;
        AvCharShowHit(attacker, id, c.flags, 0);
        const CModel *m = IModelFromHandle(struck->Model());
        EXPECT_EQ((m->m_flags & MODEL_FLAG_BLENDING) != 0, c.ratio != 0) << c.flags << " " << c.viewFlags;
        if (c.ratio) {
            EXPECT_FLOAT_EQ(m->m_blendRatio, c.ratio);
            // The model keeps blend times in units of 1/100000 s: 0.25 s is 25000 and the critical
            // 0.4 s is 40000.
            EXPECT_EQ(m->m_blendTime, (i32)std::lround(c.blend * 100000));
        }
        // Each case takes a new agent id, so no blend or trigger from an earlier struck character
        // can be mistaken for this one's.
        AvDestroyView(id++);
    }
}

TEST_F(AvCharTrigTest, DamageNumbersShowToWhoTookOrDealtThem) {
    const Post number = {UI_MSG_AGENT_FLOAT_NUMBER_ADD, {}};
    // struckOwn and sourceOwn say which side is the player's own character, and posts lists the
    // expected messages in order. A change is a fraction of full health: -0.1 of 500 is the 50
    // reported to the damage monitor. Opacity 0 stands for a character that is not seen, where an
    // overlay flash takes the place of the number.
    const struct {
        const char *name;
        bool struckOwn, sourceOwn;
        u8 allegiance, opacity;
        float change;
        u32 flags;
        std::vector<Post> posts;
    } cases[] = {
        {"own takes", true, false, 1, 255, -0.1f, 0, {{UI_MSG_DAMAGE_MONITOR_ADD, {50, 0}}, number}},
        {"own heals", true, false, 1, 255, 0.1f, AV_DAMAGE_HEAL, {number}},
        {"own unseen", true, false, 1, 0, -0.1f, 0,
         {{UI_MSG_DAMAGE_MONITOR_ADD, {50, 0}}, {UI_MSG_OVERLAY_FLASH, {AV_DAMAGE_COLOR_TAKEN, 1}}}},
        {"dealt to an enemy", false, true, 3, 255, -0.1f, 0, {number}},
        {"dealt to an ally", false, true, 1, 255, -0.1f, 0, {{UI_MSG_DAMAGE_MONITOR_ADD, {50, 0}}, number}},
        {"another's fight", false, false, 3, 255, -0.1f, 0, {}},
        {"past the limit", true, false, 1, 255, -1.0f, 0, {{UI_MSG_DAMAGE_MONITOR_ADD, {0x1FFFFF, 0}}, number}},
    };
    AvChar *own = View(5);
    View(7);  // a character of another player
    own->ViewFlags() |= AV_CHAR_OWN_PLAYER;
    for (const auto &c : cases) {
        AvChar *struck = c.struckOwn ? own : View(6);
        struck->m_allegiance = c.allegiance;
        struck->m_opacity = c.opacity;
        // The last value is the full amount that the change is multiplied by. For the row past the
        // limit it is the largest u32, and the product has to be held at 0x1FFFFF. Writing the
        // stat in every pass also restores the own character's health, which the previous pass
        // changed.
        struck->DataVisible().stats[AV_CHAR_STAT_HEALTH] = {0, 0, 1.0f, 1.0f, c.change == -1.0f ? 0xFFFFFFFFu : 500};
        g_posts.clear();
        // The skill number needs the skill table; a plain number shows the same choice.
        AvCharShowDamageNumbers(struck, c.sourceOwn ? 5 : 7, c.change, c.change, 0, c.flags);
        // Compares the whole list, so an extra message fails as well as an absent one. The fight
        // of others expects an empty list.
        EXPECT_EQ(g_posts, c.posts) << c.name;
        // The visible health follows whoever saw it.
        EXPECT_FLOAT_EQ(struck->DataVisible().stats[AV_CHAR_STAT_HEALTH].current, std::min(1.0f, 1.0f + c.change))
            << c.name;
        if (!c.struckOwn)
            AvDestroyView(6);
    }
}

// A scripted sequence replaces whatever plays unless it is one of the animations 61 and 62, the
// latter being death; there it returns -1 and changes nothing. Looped it runs as animation 60, and
// played once as 59, and stopping acts on the looped one.
TEST_F(AvCharTrigTest, AScriptedSequenceWaitsForNothingButTheHighestAnimations) {
    AvChar *view = View(5);
    for (u32 busy : {61u, 62u}) {
        AvCharPlayAnimationIndex(view, busy);
        EXPECT_EQ(AvCharPlayScripted(view, SCRIPTED, TRUE, 1), -1) << busy;
        EXPECT_EQ(view->m_animation, busy);
    }
    AvCharPlayAnimationIndex(view, 2);
    EXPECT_EQ(AvCharPlayScripted(view, 0x12345678, TRUE, 1), -1);  // no such sequence
    // The same request by agent id, to show that this way leads to the same sequence index as the
    // call with the view.
    EXPECT_EQ(AvCharPlayScriptedAnim(5, SCRIPTED, TRUE, 1), IndexOf(view, SCRIPTED));
    EXPECT_EQ(view->m_animation, 60u);
    EXPECT_EQ(view->m_sequenceHash, SCRIPTED);
    AvCharStopScriptedAnim(5);
    EXPECT_EQ(view->m_animation, 2u);
    // Played once it is 59, which its own end replaces: stopping leaves it.
    EXPECT_EQ(AvCharPlayScripted(view, SCRIPTED, FALSE, 1), IndexOf(view, SCRIPTED));
    AvCharStopScripted(view);
    EXPECT_EQ(view->m_animation, 59u);
}

// Three skeletons cover the choices: one with all keys, one with just the fallback key, and one
// with the fallback key and a scale of 2. Later lines find objects by their position in the list,
// so adding or reordering attachments here changes the indices given to Link.
TEST_F(AvCharTrigTest, LinkObjectsHangAtTheirKeysScaledByTheSkeleton) {
    const std::u16string prop = Prop();
    const std::u16string bare = CharModel("bare.mdl", 1.0f, {AV_LINK_DEFAULT_KEY});
    const std::u16string big = CharModel("big.mdl", 2.0f, {AV_LINK_DEFAULT_KEY});
    AvChar *view = View(5), *plain = View(6, bare), *giant = View(7, big);

    // Flags 1 keeps one of a class and id; flags 0 adds another.
    AvCharAddLinkObject(view, 1, 4, prop.c_str(), 1.0f, AV_LINK_UNIQUE);
    AvCharAddLinkObject(view, 1, 4, prop.c_str(), 1.0f, AV_LINK_UNIQUE);
    EXPECT_EQ(AvCharLinkObjectCount(view, 1), 1u);
    AvCharAddLinkObject(view, 1, 4, prop.c_str(), 1.0f, 0);
    EXPECT_EQ(AvCharLinkObjectCount(view, 1), 2u);
    // Both objects must also be linked on the model itself; the view's list and the model's links
    // are separate and have to agree.
    EXPECT_EQ(IModelFromHandle(view->Model())->m_linkCount, 2u);

    // Class 4: two models at the back and the hand, or both at the fallback key.
    for (AvChar *v : {view, plain}) {
        AvCharAddLinkObject(v, 4, 0, prop.c_str(), 1.0f, 0);
        // The first view already carries two objects from the check above, so its new one has
        // index 2; the plain view has none and gets index 0.
        LinkObject *o = view == v ? Link(v, 2) : Link(v);
        ASSERT_NE(o, nullptr);
        ASSERT_NE(o->models[1], nullptr);
        const std::vector<u32> keys(o->keys, o->keys + 2);
        EXPECT_EQ(keys, v == view ? (std::vector<u32>{KEY_BACK, KEY_HAND})
                                  : (std::vector<u32>{AV_LINK_DEFAULT_KEY, AV_LINK_DEFAULT_KEY}));
    }

    // A skeleton scale other than 1 replaces the given scale.
    AvCharAddLinkObject(plain, 1, 0, prop.c_str(), 0.5f, 0);
    AvCharAddLinkObject(giant, 1, 0, prop.c_str(), 0.5f, 0);
    // The plain view's class 4 object from the loop is at index 0, so this one is at index 1. Its
    // skeleton scale is 1 and the given 0.5 is kept.
    EXPECT_FLOAT_EQ(ModelGetScale(Link(plain, 1)->models[0]), 0.5f);
    // 2.0 shows that the skeleton's scale takes the place of the given one. Multiplying the two
    // would give 1.0.
    EXPECT_FLOAT_EQ(ModelGetScale(Link(giant)->models[0]), 2.0f);

    // The dead pose attaches nothing; leaving takes everything.
    giant->ViewFlags() |= AV_CHAR_DEAD_POSE;
    AvCharAddLinkObject(giant, 1, 1, prop.c_str(), 1.0f, 0);
    // Still the one object from before: the dead pose refuses new objects and does not remove old
    // ones.
    EXPECT_EQ(AvCharLinkObjectCount(giant, 1), 1u);
    AvCharRemoveLinkObjectsExcept(view, TRUE, AV_LINK_KEPT);
    EXPECT_TRUE(view->m_linkObjects.Empty());
    EXPECT_EQ(IModelFromHandle(view->Model())->m_linkCount, 0u);
}

// Removing an object at once would cut its living particles off, so the removal waits for the
// longest of them to end. The object stays in the list meanwhile, marked as removing, and has to
// be told apart from a newer one with the same class and id.
TEST_F(AvCharTrigTest, ALinkObjectWithParticlesGoesWhenTheyHaveDiedOut) {
    const std::u16string prop = Prop();
    AvChar *view = View(5);
    AvCharAddLinkObject(view, 1, 3, prop.c_str(), 1.0f, 0);
    // One live particle with 1.5 s left.
    CIGrCloud::Particle particle{};
    // Lifetime 2.0 less age 0.5 leaves 1.5 s, which is the delay expected of the removal trigger.
    // The particle is put into the cloud directly, so the test does not depend on the emitter
    // producing one.
    particle.lifetime = 2.0f;
    particle.age = 0.5f;
    GrCloudFromHandle(IModelFromHandle(Link(view)->models[0])->m_iClouds[0].cloud)->m_particleArray.Add(particle);

    AvCharRemoveLinkObjects(view, 1, 3);
    ASSERT_EQ(AvCharLinkObjectCount(view, 1), 1u);
    EXPECT_EQ(Link(view)->removing, 1u);
    ASSERT_EQ(Pending(view, AV_TRIGGER_LINK_REMOVE).size(), 1u);
    EXPECT_FLOAT_EQ(Pending(view, AV_TRIGGER_LINK_REMOVE)[0], 1.5f);
    AvCharRemoveLinkObjects(view, 1, 3);  // already going: nothing more
    EXPECT_EQ(Pending(view, AV_TRIGGER_LINK_REMOVE).size(), 1u);

    // One of the same class and id attached meanwhile is not the one the trigger ends.
    AvCharAddLinkObject(view, 1, 3, prop.c_str(), 1.0f, AV_LINK_UNIQUE);
    EXPECT_EQ(AvCharLinkObjectCount(view, 1), 2u);
    // Passes the 1.5 s of the removal trigger. The object left over must be the one not marked as
    // removing, which shows that the trigger ended the right one.
    AvProjUpdate(1.6f);
    ASSERT_EQ(AvCharLinkObjectCount(view, 1), 1u);
    EXPECT_EQ(Link(view)->removing, 0u);
    // Without particles it goes at once.
    AvCharRemoveLinkObjects(view, 1, 3);
    EXPECT_TRUE(view->m_linkObjects.Empty());
    EXPECT_TRUE(Pending(view, AV_TRIGGER_LINK_REMOVE).empty());
}

// Index 8 is refused with a log line, and neither an object nor the view's marker flag may be left
// behind. Of two valid markers set in a row, the later one remains alone.
TEST_F(AvCharTrigTest, MarkersReplaceEachOtherAndRefuseIndicesPastTheTable) {
    AvChar *view = View(5);
    CTestLog log;
    AvCharSetBang(5, 8);
    const std::vector<std::string> lines = log.Take();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [](const std::string &l) { return l.find("marker 8 for agent 5 refused") != std::string::npos; }));
    EXPECT_TRUE(view->m_linkObjects.Empty());
    EXPECT_FALSE(view->ViewFlags() & AV_CHAR_NPC_MARKER);
    AvCharSetBang(5, 2);
    AvCharSetBang(5, 3);
    ASSERT_EQ(AvCharLinkObjectCount(view, AV_LINK_NPC_MARKER), 1u);
    EXPECT_EQ(Link(view)->id, 3u);
    EXPECT_TRUE(view->ViewFlags() & AV_CHAR_NPC_MARKER);
    AvCharClearBang(5);
    EXPECT_TRUE(view->m_linkObjects.Empty());
    EXPECT_FALSE(view->ViewFlags() & AV_CHAR_NPC_MARKER);
}

TEST_F(AvCharTrigTest, WaitingEffectModelsAreBuiltOnceReadyOrDroppedWithTheirView) {
    AvChar *view = View(5), *source = View(6);
    char16_t path[3];
    FileMakeArchivePath(777, path);
    // Puts one record in the pending list. The first argument is the view it belongs to and the
    // second is the agent that caused it, where 0 names nobody.
    auto wait = [&](AvChar *owner, u32 from) {
        PendingGhost *g = AvCharPendingGhostNew(owner, path, 0, 0, 1);
        g->sourceAgent = from;
        AvCharPendingGhostWait(g, 777);
    };
    wait(view, 0);
    wait(view, 6);
    wait(source, 0);
    EXPECT_EQ(AvCharPendingGhostCount(), 3u);
    // The view's own records and those its agent caused go with it.
    AvDestroyView(6);
    // Of the three records, one belonged to view 6 and one was caused by agent 6; both go. What is
    // left is the record of view 5 without a source.
    EXPECT_EQ(AvCharPendingGhostCount(), 1u);
    // A file the archive lacks counts as ready: it is built, and its placeholder model shows nothing.
    CTestLog log;
    AvCharUpdatePreloads();
    EXPECT_EQ(AvCharPendingGhostCount(), 0u);
    EXPECT_EQ(AvGhostActiveCount(), 0u);
    const std::vector<std::string> lines = log.Take();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [](const std::string &l) { return l.find("ghost") != std::string::npos; }));
}

// The mouth follows the sound's own position, not the views' clock, which is why AvProjUpdate is
// not called here. Each check sets the fake milliseconds and then runs one step by hand.
TEST_F(AvCharTrigTest, LipSyncFollowsItsSoundAndEndsWithIt) {
    s_nowMs = 1000;
    ExeTimeSetSourceForTest(FakeMs);
    SndResetForTest();
    SndSetDurationForTest(2000);
    AvChar *view = View(5);
    HSound first = SndPlay(u"a.wav", 0), second = SndPlay(u"b.wav", 0);
    // The pointer is held across the whole test, so later lines see the deformers that starting,
    // stepping and ending change on the same model.
    const CModel *m = IModelFromHandle(view->Model());
    AvStartLipSync(5, first);
    ASSERT_NE(view->m_lipSyncSound, nullptr);  // a reference of its own
    EXPECT_FALSE(m->m_deformers.empty());
    // Another voice replaces it, stopping the first.
    AvStartLipSync(5, second);
    EXPECT_FALSE(SndIsPlaying(first));
    // 500 ms after the start the deformer stands at 50000 units of 1/100000 s, within its one
    // second sequence.
    s_nowMs += 500;
    AvCharLipSyncStep(view);
    ASSERT_FALSE(m->m_deformers.empty());
    EXPECT_EQ(m->m_deformers[0].state.time, 50000);  // half way into its first second
    // A script's weight that is not a number moves nothing.
    AvSetDeformerWeight(5, AV_LIPSYNC_DEFORMER, std::nanf(""));
    EXPECT_EQ(m->m_deformers[0].state.time, 50000);
    // The weight is a fraction of the one second sequence: 0.25 gives 25000. It takes effect at
    // once, without a step.
    AvSetDeformerWeight(5, AV_LIPSYNC_DEFORMER, 0.25f);
    EXPECT_EQ(m->m_deformers[0].state.time, 25000);
    // 2500 ms have now gone by since the start and the sound lasts 2000 ms, so this step must find
    // it ended, drop the reference and take the deformer off.
    s_nowMs += 2000;
    AvCharLipSyncStep(view);
    EXPECT_EQ(view->m_lipSyncSound, nullptr);
    EXPECT_TRUE(m->m_deformers.empty());
    // The view took references of its own, so the two from SndPlay still belong to the test and
    // are closed here.
    HandleClose(first);
    HandleClose(second);
    SndResetForTest();
}

// ---- status, death and damage --------------------------------------------------------------------

u32 Bits(float value) {
    // Effects carry their amounts as the float's bits in a u32 word. A numeric cast would not do:
    // it would turn -0.1 into 0.
    return std::bit_cast<u32>(value);
}

// A model has four slots of effect ids, searched here in any position. Tests use 3 for the glow
// and 8 for the hit flash.
bool HasMaterialEffect(AvChar *view, u32 id) {
    const u8 *ids = IModelFromHandle(view->Model())->m_effectIds;
    return std::find(ids, ids + 4, (u8)id) != ids + 4;
}

// Counts matching lines, not occurrences, so a line that holds the text twice counts once.
unsigned LogCount(CTestLog &log, const char *text) {
    const std::vector<std::string> lines = log.Take();
    return (unsigned)std::count_if(lines.begin(), lines.end(),
                                   [text](const std::string &line) { return line.find(text) != std::string::npos; });
}

// A flinch is recognised by the blend it starts on the model, since it does not replace the view's
// current animation.
bool Flinching(AvChar *view) {
    return (IModelFromHandle(view->Model())->m_flags & MODEL_FLAG_BLENDING) != 0;
}

TEST_F(AvCharTrigTest, StatusBitsRunTheirHandlersAndReportOnlyTheInterfacesBits) {
    // One past the valid animation indices, so it cannot be confused with a real animation in the
    // table.
    constexpr u32 NONE = CHAR_ANIMATIONS;
    // The posted words are the agent, the new values of the bits and the bits that changed. In the
    // row from 0x4000 to 0x8000 the cleared 0x4000 is not among them, because the interface is
    // told of certain bits alone; the other rows with unreported bits expect no post at all.
    const struct {
        u32 from, to;
        u32 animation;  // NONE: the stand stays
        bool glow;
        std::vector<Post> posts;
    } cases[] = {
        {0, 0x80000000, NONE, false, {{UI_MSG_AGENT_STATUS_CHANGED, {6, 0x80000000, 0x80000000}}}},
        {0, 0x1, NONE, false, {}},
        {0x1, 0x1, NONE, false, {}},
        {0, 0x2000, 10, false, {}},
        {0x4000, 0x8000, 9, false,
         {{UI_MSG_AGENT_STATUS_CHANGED, {6, AV_CHAR_STATUS_SHEATHED, AV_CHAR_STATUS_SHEATHED}}}},
        {0, 0x4 | 0x1000, 14, true, {}},
    };
    for (const auto &c : cases) {
        AvChar *view = View(6);
        // Written directly, so no handler runs for the starting bits. Only the change made by
        // AvCharSetStatus can cause an animation, a glow or a post.
        view->DataVisible().status = c.from;
        g_posts.clear();
        AvCharSetStatus(view, c.to);
        EXPECT_EQ(view->DataVisible().status, c.to) << c.to;
        EXPECT_EQ(view->m_animation, c.animation == NONE ? 2u : c.animation) << c.to;
        EXPECT_EQ(HasMaterialEffect(view, 3), c.glow) << c.to;
        EXPECT_EQ(g_posts, c.posts) << c.to;
        AvDestroyView(6);
    }
}

// The animation playing at each call of NoteAnimation. It tells whether the queue was drained
// before or after the fall began, which the final state alone cannot show.
std::vector<u32> g_seenAnimation;
void NoteAnimation(void *view) {
    g_seenAnimation.push_back(((AvChar *)view)->m_animation);
}

// Death comes in two steps. Setting the status ends the flash, zeroes the health, lifts the block
// and marks the death as pending; the next flush runs what was queued and then starts animation
// 62. Falling at once would let the queued actions run on a character that already lies dead.
TEST_F(AvCharTrigTest, DeathDrainsTheQueueOnTheNextFrameBeforeTheDyingAnimation) {
    AvChar *view = View(6);
    view->m_allegiance = 3;
    AvCharStat &health = view->DataVisible().stats[AV_CHAR_STAT_HEALTH];
    health = {0, 0.5f, 1.0f, 0.5f, 100};
    // A hit flash runs, and three actions wait behind a swing.
    view->ViewFlags() |= AV_CHAR_HIT_FLASH;
    ModelAddMaterialEffect(view->Model(), 8);
    // The block keeps the three actions in the queue until the death lifts it.
    view->AnimFlags() |= AV_ANIM_BLOCKED;
    for (int i = 0; i < 3; ++i)
        AvCharQueueAction(&view->m_queue, AV_ACTION_COMPOSITE_REFRESH);
    g_seenAnimation.clear();
    // Registered after the actions are queued, so it runs when they have been drained and notes
    // the animation at that moment.
    AvRunAfterActions(NoteAnimation, view);
    AvRecordTakeLog();

    AvCharSetStatus(view, AV_CHAR_STATUS_DEAD);
    u32 queued = 0;
    for (ActionChar *a = view->m_queue.actionQueue.Head(); a; a = view->m_queue.actionQueue.Next(a))
        ++queued;
    // All three are still there: setting the status must not drain the queue by itself.
    EXPECT_EQ(queued, 3u);
    EXPECT_EQ(view->ViewFlags() & (AV_CHAR_DEATH_PENDING | AV_CHAR_DEAD_POSE | AV_CHAR_HIT_FLASH),
              (u32)AV_CHAR_DEATH_PENDING);
    EXPECT_FALSE(HasMaterialEffect(view, 8));
    EXPECT_FALSE(view->AnimFlags() & AV_ANIM_BLOCKED);
    EXPECT_EQ(health.current, 0.0f);
    EXPECT_EQ(health.currentRate, 0.0f);
    EXPECT_NE(view->m_animation, 62u);
    EXPECT_EQ(Matching(AvRecordTakeLog(), "SelectOnViewRemoved(6, 0)").size(), 1u);

    // The next frame: the queue drains first, then the character falls.
    AvCharFlushActions(view);
    EXPECT_TRUE(view->m_queue.actionQueue.Empty());
    ASSERT_EQ(g_seenAnimation.size(), 1u);
    EXPECT_NE(g_seenAnimation[0], 62u);
    EXPECT_EQ(view->m_animation, 62u);
    EXPECT_EQ(view->ViewFlags() & (AV_CHAR_DEATH_PENDING | AV_CHAR_DEAD_POSE), (u32)AV_CHAR_DEAD_POSE);
    EXPECT_TRUE(view->m_avFlags & AV_FLAG_ALIGN_TO_GROUND);
    EXPECT_EQ(Matching(AvRecordTakeLog(), "SelectRefreshAgent(6)").size(), 1u);
}

// The status effect that revives the character is drained in the same flush that would carry out
// the pending death. The flush has to see that the character lives again and leave it standing,
// with neither the dead pose nor the alignment to the ground.
TEST_F(AvCharTrigTest, AResurrectionDrainedWithTheDeathStepLeavesTheCharacterStanding) {
    AvChar *view = View(6);
    AvCharSetStatus(view, AV_CHAR_STATUS_DEAD);
    view->AnimFlags() |= AV_ANIM_BLOCKED;
    CTrigger *release = AvCharAddTrigger(&view->m_queue, 1.0f, AV_TRIGGER_RELEASE, 0, 0);
    ActionChar *action = Waiting(release, AV_ACTION_ATTACK_IMPACT, 6);
    // Puts the action on the sideline queue as well, where actions that wait on a trigger are
    // kept, so the flush reaches it although its trigger is a second away.
    view->m_queue.actionSidelineQueue.InsertTail(action);
    // The effect's first parameter is the new status; 0 has no death bit, so it brings the
    // character back.
    Effect(action, view, AV_EFFECT_STATUS, 0, 0);
    AvCharFlushActions(view);
    EXPECT_EQ(view->DataVisible().status, 0u);
    EXPECT_EQ(view->m_animation, 34u);
    EXPECT_FALSE(view->ViewFlags() & (AV_CHAR_DEAD_POSE | AV_CHAR_DEATH_PENDING));
    EXPECT_FALSE(view->m_avFlags & AV_FLAG_ALIGN_TO_GROUND);
}

TEST_F(AvCharTrigTest, ResurrectionStandsTheCharacterUpAndLogsHealthLeftOver) {
    // Both passes stand the character up in the same way. The difference is the log: health of 0.5
    // on a dead character is reported, health of 0 is not.
    for (float left : {0.5f, 0.0f}) {
        AvChar *view = View(6);
        view->ViewFlags() |= AV_CHAR_CONTROLLED;
        AvCharSetStatus(view, AV_CHAR_STATUS_DEAD);
        AvCharFlushActions(view);
        ASSERT_EQ(view->m_animation, 62u);
        // Dying set the visible health to 0, so the value is put back by hand to create the case
        // that gets logged.
        view->DataVisible().stats[AV_CHAR_STAT_HEALTH].current = left;
        g_posts.clear();
        CTestLog log;
        AvCharSetStatus(view, 0);
        // The agent's log line is coded text; the test archive has no string files, so it reads
        // empty here.
        TextUpdate(0);
        const std::vector<std::string> lines = log.Take();
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const std::string &line) {
                                    return line.empty() || line.find("Health non-zero on resurrect") != line.npos;
                                }),
                  left ? 1 : 0)
            << left;
        EXPECT_EQ(view->m_animation, 34u) << left;
        EXPECT_FALSE(view->ViewFlags() & (AV_CHAR_DEAD_POSE | AV_CHAR_DEATH_PENDING)) << left;
        EXPECT_FALSE(view->m_avFlags & AV_FLAG_ALIGN_TO_GROUND) << left;
        // The order matters: the resurrection is announced before the status change, whose last
        // word names the death bit as changed and whose middle word shows it cleared.
        EXPECT_EQ(g_posts, (std::vector<Post>{{UI_MSG_PLAYER_RESURRECTED, {}},
                                              {UI_MSG_AGENT_STATUS_CHANGED, {6, 0, AV_CHAR_STATUS_DEAD}}}))
            << left;
        AvDestroyView(6);
    }
}

// Each row applies one damage effect to a character at half health. Losses play a sound and stop
// at 0, so -0.6 and -0.5 end alike; a change of 0 or more plays none and leaves the health alone,
// but still flashes and starts combat. Not a number is logged and shows nothing.
TEST_F(AvCharTrigTest, DamageFlashesOnceAndPlaysAHitSoundBySize) {
    const struct {
        float change;
        u32 flags;
        const char *sound;  // null: none
        float health;       // the visible health after, from 0.5
        unsigned refused;   // log lines
    } cases[] = {
        {-0.6f, 0, "AvSoundPlayModelEvent(4, ", 0.0f, 0},
        {-0.5f, 0, "AvSoundPlayModelEvent(4, ", 0.0f, 0},
        {0.0f, 0, nullptr, 0.5f, 0},
        {0.3f, 0, nullptr, 0.5f, 1},  // a rise without the heal flag: shown as 0
        {0.3f, AV_DAMAGE_HEAL, nullptr, 0.5f, 0},  // a heal shows no damage
        {std::numeric_limits<float>::quiet_NaN(), 0, nullptr, 0.5f, 1},
    };
    for (const auto &c : cases) {
        AvChar *view = View(6);
        view->DataVisible().stats[AV_CHAR_STAT_HEALTH] = {0, 0, 1.0f, 0.5f, 100};
        // Lives on the stack and is in no queue: AvCharShowDamage is called on it directly, so
        // releasing and freeing effects play no part here.
        EffectChar damage;
        damage.code = AV_EFFECT_DAMAGE;
        damage.agentId = 6;
        damage.p[1] = damage.p[2] = Bits(c.change);
        damage.p[4] = c.flags;
        AvRecordTakeLog();
        CTestLog log;
        AvCharShowDamage(view, &damage);
        const std::vector<std::string> sounds = Matching(AvRecordTakeLog(), "AvSoundPlayModelEvent(");
        EXPECT_EQ(sounds.size(), c.sound ? 1u : 0u) << c.change;
        if (c.sound && !sounds.empty()) {
            EXPECT_EQ(sounds[0].rfind(c.sound, 0), 0u) << sounds[0];
        }
        EXPECT_FLOAT_EQ(view->DataVisible().stats[AV_CHAR_STAT_HEALTH].current, c.health) << c.change;
        EXPECT_EQ(LogCount(log, "damage"), c.refused) << c.change;
        // NaN is the one value that is not shown. The heal and the refused rise still count as
        // shown, with an amount of 0.
        const bool shown = !std::isnan(c.change);
        EXPECT_EQ((view->ViewFlags() & AV_CHAR_HIT_FLASH) != 0, shown) << c.change;
        EXPECT_EQ(HasMaterialEffect(view, 8), shown) << c.change;
        EXPECT_EQ((view->ViewFlags() & AV_CHAR_COMBAT) != 0, shown) << c.change;
        AvDestroyView(6);
    }

    // A second hit while the flash runs adds no flash: the first one's end ends it.
    AvChar *view = View(6);
    EffectChar damage;
    damage.code = AV_EFFECT_DAMAGE;
    damage.agentId = 6;
    damage.p[1] = damage.p[2] = Bits(-0.1f);
    AvCharShowDamage(view, &damage);
    // The second hit comes 0.1 s into the first flash. At 0.16 s the flash must be over; had the
    // second hit started its own or prolonged the first, the flag would still stand then.
    AvProjUpdate(0.1f);
    AvCharShowDamage(view, &damage);
    EXPECT_EQ(Pending(view, AV_TRIGGER_HIT_FLASH_END).size(), 1u);
    AvProjUpdate(0.06f);
    EXPECT_FALSE(view->ViewFlags() & AV_CHAR_HIT_FLASH);
    EXPECT_FALSE(HasMaterialEffect(view, 8));
    EXPECT_TRUE(Pending(view, AV_TRIGGER_HIT_FLASH_END).empty());
}

// Here the damage goes through the attacker's action, and the action's code decides about the
// sound. The already shown flag suppresses both sound and flinch, so a blow seen at the impact is
// not repeated. Combat music is noted when a party member is struck by someone outside the party.
TEST_F(AvCharTrigTest, TheAttackerReactsToTheDamageItsActionReleased) {
    const struct {
        const char *name;
        u32 code;            // of the attacker's action
        u32 flags;           // of the damage
        u32 partyFlags[2];   // attacker, struck
        unsigned hitSounds;
        bool flinch;
        unsigned music;
    } cases[] = {
        {"a swing", AV_ACTION_ATTACK_IMPACT, 0, {0, 0}, 1, true, 0},
        {"a skill: silent", AV_ACTION_SKILL_RELEASE, 0, {0, 0}, 0, true, 0},
        {"a projectile: the item's sound", AV_ACTION_PROJECTILE_WAIT, 0, {0, 0}, 1, true, 0},
        {"shown by the impact already", AV_ACTION_ATTACK_IMPACT, AV_HIT_SHOWN, {0, 0}, 0, false, 0},
        {"a party member hit", AV_ACTION_ATTACK_IMPACT, 0, {0, AV_CHAR_PARTY}, 1, true, 1},
        {"within the party", AV_ACTION_ATTACK_IMPACT, 0, {AV_CHAR_PARTY, AV_CHAR_PARTY}, 1, true, 0},
    };
    for (const auto &c : cases) {
        AvChar *attacker = View(5), *struck = View(6);
        attacker->ViewFlags() |= c.partyFlags[0];
        struck->ViewFlags() |= c.partyFlags[1];
        ActionChar *action = AvCharQueueAction(&attacker->m_queue, c.code);
        EffectChar *damage = Effect(action, struck, AV_EFFECT_DAMAGE, 5, c.flags);
        damage->p[1] = damage->p[2] = Bits(-0.1f);
        AvRecordTakeLog();
        // Releasing shows the effects and completing ends the action; the release has to come
        // first, while the effects still hang on the action.
        AvCharReleaseActionEffects(&attacker->m_queue, action);
        AvCharCompleteAction(&attacker->m_queue, action);
        const std::vector<std::string> log = AvRecordTakeLog();
        EXPECT_EQ(Matching(log, "AvSoundPlayHit(").size(), c.hitSounds) << c.name;
        EXPECT_EQ(Flinching(struck), c.flinch) << c.name;
        EXPECT_EQ(Matching(log, "AvMusicNoteCombat(").size(), c.music) << c.name;
        EXPECT_TRUE(attacker->ViewFlags() & AV_CHAR_COMBAT) << c.name;
        AvDestroyView(5);
        AvDestroyView(6);
    }
}

TEST_F(AvCharTrigTest, ADamageShownWithAKnockdownOrADeathIsAFatalBlowInEitherOrder) {
    // A fatal blow does not make the struck flinch.
    const struct {
        const char *name;
        std::vector<u32> effects;  // released by the attacker's impact, in order
        bool fatal;
    } cases[] = {
        {"death after the damage", {AV_EFFECT_DAMAGE, AV_EFFECT_STATUS_UPDATE}, true},
        {"death before the damage", {AV_EFFECT_STATUS_UPDATE, AV_EFFECT_DAMAGE}, true},
        {"knockdown", {AV_EFFECT_DAMAGE, AV_EFFECT_KNOCKDOWN}, true},
        {"a living status", {AV_EFFECT_DAMAGE, AV_EFFECT_STATUS}, false},
        {"damage alone", {AV_EFFECT_DAMAGE}, false},
    };
    // The order of the effects must not matter. In the second row the damage is shown after the
    // death, so the death must be recognised from what was released together with it and not just
    // from what follows.
    for (const auto &c : cases) {
        AvChar *attacker = View(5), *struck = View(6);
        ActionChar *action = AvCharQueueAction(&attacker->m_queue, AV_ACTION_ATTACK_IMPACT);
        for (u32 code : c.effects) {
            // The status update carries the death bit. The plain status effect carries 0, a living
            // status, and must not count as a fatal blow. The damage is critical, which alone
            // would still let the character flinch.
            EffectChar *e = Effect(action, struck, code, code == AV_EFFECT_STATUS_UPDATE ? AV_CHAR_STATUS_DEAD : 0u,
                                   code == AV_EFFECT_DAMAGE ? (u32)AV_HIT_CRITICAL : 0u);
            e->p[1] = e->p[2] = Bits(code == AV_EFFECT_DAMAGE ? -0.5f : 0.0f);
        }
        AvCharReleaseActionEffects(&attacker->m_queue, action);
        AvCharCompleteAction(&attacker->m_queue, action);
        EXPECT_EQ(Flinching(struck), !c.fatal) << c.name;
        // Fatal or not, no effect may be left waiting in the struck character's queue once the
        // action is complete.
        EXPECT_TRUE(struck->m_queue.effectQueue.Empty()) << c.name;
        AvDestroyView(5);
        AvDestroyView(6);
    }
}

// A stat change names its bar and moves it by a fraction. Only a loss of health counts as harm and
// brings on combat and the flash. With flag 0x1 the bar stays where it is, yet a health loss is
// still shown as harm.
TEST_F(AvCharTrigTest, StatChangesMoveTheirBarAndShowHarmAsAHit) {
    const struct {
        u32 stat;
        float change;
        u32 flags;
        float energy, health;  // visible after, from 0.5 each
        bool harm;             // combat stance and hit flash
    } cases[] = {
        {AV_CHAR_STAT_ENERGY, -0.2f, 0, 0.3f, 0.5f, false},
        {AV_CHAR_STAT_ENERGY, -0.2f, 0x1, 0.5f, 0.5f, false},
        {AV_CHAR_STAT_HEALTH, 0.1f, 0, 0.5f, 0.6f, false},
        {AV_CHAR_STAT_HEALTH, -0.1f, 0, 0.5f, 0.4f, true},
        {AV_CHAR_STAT_HEALTH, -0.1f, 0x1, 0.5f, 0.5f, true},
        {AV_CHAR_STAT_HEALTH, 0.0f, 0, 0.5f, 0.5f, false},
    };
    for (const auto &c : cases) {
        AvChar *view = View(6);
        // All bars start at half, so a change that reached the wrong one, or both, would show up
        // in the two checks below.
        for (AvCharStat &stat : view->DataVisible().stats)
            stat = {0, 0, 1.0f, 0.5f, 100};
        EffectChar change;
        change.code = AV_EFFECT_STAT_CHANGE;
        change.agentId = 6;
        // The layout differs from that of a damage effect: p[1] is the stat, p[2] and p[3] hold
        // the change, and the flags are in p[5].
        change.p[1] = c.stat;
        change.p[2] = change.p[3] = Bits(c.change);
        change.p[5] = c.flags;
        AvCharShowStatChange(view, &change);
        const auto &stats = view->DataVisible().stats;
        EXPECT_FLOAT_EQ(stats[AV_CHAR_STAT_ENERGY].current, c.energy) << c.stat << " " << c.change << " " << c.flags;
        EXPECT_FLOAT_EQ(stats[AV_CHAR_STAT_HEALTH].current, c.health) << c.stat << " " << c.change << " " << c.flags;
        // True if either bit is set, so a row expecting no harm requires both to be clear.
        EXPECT_EQ((view->ViewFlags() & (AV_CHAR_COMBAT | AV_CHAR_HIT_FLASH)) != 0, c.harm) << c.stat << " " << c.change;
        AvDestroyView(6);
    }
}

}  // namespace AvCharTrigTestNs
