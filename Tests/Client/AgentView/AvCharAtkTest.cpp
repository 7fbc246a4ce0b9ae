// What a character starts, as scenes on the views' clock: activation timing against the independent
// reference Tools/avref/avact.py and on a fixture model with its lead-in, the given activation time,
// casts, attacks with the pending flag, emotes with dancers and props, profession emotes, the
// interrupts and attack results.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Base/File/File.h"
#include "Base/Rtl/Handle.h"
#include "Client/AgentView/AvChar.h"
#include "Client/AgentView/AvCharFx.h"
#include "Client/AgentView/AvGhost.h"
#include "Client/AgentView/AvCharPlay.h"
#include "Client/AgentView/AvCharTrig.h"
#include "Client/AgentView/AvInt.h"
#include "Client/AgentView/AvUiMsg.h"
#include "Client/AgentView/AvView.h"
#include "Client/Const/Const.h"
#include "Client/World/World.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Gr/DdiRecord/DdiRecord.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Map/Map.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/MdlInst.h"
#include "Tests/Engine/Agent/AgentOpenField.h"
#include "Tests/Engine/Model/MdlTestFile.h"
#include "Tests/PropFixture.h"
#include "Tests/TestSupport.h"

namespace AvCharAtkTestNs {

using namespace IAgentView;
constexpr float INF = std::numeric_limits<float>::infinity();

// Turns the reference's word for infinity into INF. Other words must be numbers, because std::stof
// throws on an empty or non-numeric word and so ends the test.
float Num(const std::string &word) {
    return word == "inf" ? INF : std::stof(word);
}

// Replays each row of the reference file through AvCharActivationPlan and compares every output
// column. Integers and flags must match exactly, floats to within a few units in the last place.
// The row itself is the failure message, so a bad case can be found in the data file.
TEST(AvCharAtkPlan, ActivationsMatchTheReference) {
    std::ifstream in(TestDataPath("AgentView/avact.txt"));
    ASSERT_TRUE(in.good());
    std::string line;
    unsigned cases = 0, leadIns = 0, quick = 0;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string kind, a, t1, length, delay, duration, release, w0, w1;
        u32 type, flags, other, isQuick, animation, leadIn, withLeadIn;
        // The extraction order is the column order of the data file: the inputs up to length, then
        // the expected results. The leading word is checked next, so a blank or foreign row stops
        // the test. A row cut short leaves w1 empty, and Num throws on it.
        words >> kind >> a >> type >> flags >> other >> t1 >> length >> isQuick >> animation >> leadIn >> withLeadIn >>
            delay >> duration >> release >> w0 >> w1;
        ASSERT_EQ(kind, "activation");
        // Positional initialization: the values must stay in the member order of
        // AvCharActivationInput, so inserting a field there shifts the ones after it.
        const AvCharActivationInput input = {Num(a), type, flags, (BOOL)other, Num(t1), Num(length)};
        AvCharActivation plan;
        AvCharActivationPlan(&input, &plan);
        EXPECT_EQ(plan.quick, (BOOL)isQuick) << line;
        EXPECT_EQ(plan.animation, animation) << line;
        EXPECT_EQ(plan.leadIn, leadIn) << line;
        EXPECT_EQ(plan.withLeadIn, (BOOL)withLeadIn) << line;
        EXPECT_FLOAT_EQ(plan.leadInDelay, Num(delay)) << line;
        EXPECT_FLOAT_EQ(plan.duration, Num(duration)) << line;
        EXPECT_FLOAT_EQ(plan.release, Num(release)) << line;
        EXPECT_FLOAT_EQ(plan.warmup[0], Num(w0)) << line;
        EXPECT_FLOAT_EQ(plan.warmup[1], Num(w1)) << line;
        ++cases;
        leadIns += withLeadIn;
        quick += isQuick;
    }
    // Lower bounds on coverage. Without them an empty or truncated data file would pass, since the
    // loop would compare little or nothing.
    EXPECT_GT(cases, 300u);
    EXPECT_GT(leadIns, 50u);
    EXPECT_GT(quick, 30u);
}

// ---- scenes --------------------------------------------------------------------------------------

constexpr u32 DANCE_FALLBACK = 0x31939CBB;
constexpr u32 WAVE = 0x7B000001;
constexpr u32 EMOTE_OF_3 = 0x51A96BA6;  // class profession 3, appearance slot 6 not 1

// One recorded UI message, with its payload flattened to words. Floats are kept as their bit
// patterns, so the defaulted comparison is exact and whole lists of messages can be compared at
// once.
struct Post {
    u32 id;
    std::vector<u32> words;
    bool operator==(const Post &) const = default;
    // GoogleTest finds this by argument-dependent lookup when a comparison fails. std::hex stays
    // set on the stream, so the words after the id print in hex as well.
    friend void PrintTo(const Post &p, std::ostream *os) {
        *os << std::hex << p.id << ":";
        for (u32 w : p.words)
            *os << " " << w;
    }
};
std::vector<Post> g_posts;
// Installed by SetUp as the UI tap. It copies the words out during the call and drops message ids
// it does not know, so a test can expect g_posts to hold exactly the messages of interest.
void Tap(unsigned id, const void *payload, void *) {
    const u32 *w = (const u32 *)payload;
    if (id == UI_MSG_SKILL_WARMUP)
        g_posts.push_back({id, {w[0], w[1], w[2], w[3]}});
    else if (id == UI_MSG_SKILL_INTERRUPTED)
        g_posts.push_back({id, {w[0], w[1]}});
    else if (id == UI_MSG_AGENT_FLOAT_MODEL_TEXT_ADD) {
        // This payload is a struct, not a plain word array, so its fields are picked by name. The
        // order chosen here is the one the attack result test compares against.
        const AvUiFloatModelText *t = (const AvUiFloatModelText *)payload;
        g_posts.push_back({id, {t->agentId, t->a, t->b, t->c}});
    }
}
// Builds the warm-up message a test expects. The third word is the time until the release and the
// fourth the whole time. They are equal for a plain activation, but a swinging cast has half the
// time in the third.
Post Warmup(u32 agent, u32 skill, float until, float total) {
    return {UI_MSG_SKILL_WARMUP, {agent, skill, std::bit_cast<u32>(until), std::bit_cast<u32>(total)}};
}

// Class records by class id: {.., appearance word 3, flags word 4, profession word 5, ..}.
u32 g_classes[4][8];
// Class ids from 4 up have no record and yield null. The rows are writable globals, so a test can
// change a class between two views.
const u32 *ClassData(u32 classId) {
    return classId < 4 ? g_classes[classId] : nullptr;
}
// Word 3 of the class records is never set and stays 0, so slot 6 reads as 0 for the classes here.
// That is the case both EMOTE_OF_3 and DANCER_FILE are meant for.
u32 AppearanceGet(u32 slot, u32 packed) {
    return slot == 6 ? packed : 0;
}
const AvCharCliProcs s_procs = [] {
    AvCharCliProcs p = {};
    p.classGetData = ClassData;
    p.appearanceGet = AppearanceGet;
    return p;
}();

// Effect model files are never ready here: every one submitted is asked for and then waits.
std::vector<std::u16string> g_asked;
// Because the answer is always FALSE, a submitted effect stays in the waiting list, and tests can
// see it as a rise in AvCharPendingGhostCount.
BOOL NeverReady(const char16_t *fileName) {
    g_asked.push_back(fileName);
    return FALSE;
}
// How often the archive file was asked for since the last call.
u32 Asked(u32 fileId) {
    char16_t path[3];
    FileMakeArchivePath(fileId, path);
    const u32 n = (u32)std::count(g_asked.begin(), g_asked.end(), std::u16string(path));
    // Drops the requests for all files, not only for the one counted. A second call for another
    // file in the same step would therefore return 0.
    g_asked.clear();
    return n;
}
// The archive file of the dance model of class profession 7 (appearance slot 6 of 0).
constexpr u32 DANCER_FILE = 193187;

class AvCharAtkTest : public PropContextTest {
protected:
    // Brings up a recording graphics device, an archive, an empty map and the hooks, then the
    // views. The archive has to be open before ArchiveModel writes into it at the end, and the
    // world rectangle is read from the map just created.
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
        AvSetCharCliProcs(&s_procs);
        AvCharSetPreloadForTest(NeverReady);
        g_asked.clear();
        AvInitialize();
        // Discards what start-up logged, so that a test counts just the entries it causes itself.
        AvRecordTakeLog();
        g_posts.clear();
        // The table is global and outlives a test, so word 5 is written afresh each time. Word 4
        // is not reset here; tests that depend on it set it themselves before making a view.
        for (u32 i = 0; i < 4; ++i)
            g_classes[i][5] = i + 6;  // classes 1-3: professions 7, 8, 9; class 0: profession 6
        // Replaces the 6 from the loop. Class 0 is the default of View, so an ordinary view has
        // class profession 3 and its profession emote is EMOTE_OF_3.
        g_classes[0][5] = 3;
        m_char = CharModel();
        ArchiveModel(DANCER_FILE, AV_DANCE_SEQUENCE);
    }
    // Undoes SetUp, views first, while the procs, the map and the device they were made with still
    // exist. The cached model files go before the archive, and the previous DDI entry comes back
    // last, after the device is closed.
    void TearDown() override {
        AvShutdown();
        AvSetCharCliProcs(nullptr);
        AvCharSetPreloadForTest(nullptr);
        WorldUiTapSet(nullptr, nullptr);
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
    // Derives the sequence id from the animation row's family and the letter of variant 0. The
    // model is built with these ids and the tests expect them, so both sides follow the animation
    // table.
    static u32 Seq(u32 animation) {
        return AvCharAnimSequenceId(AvCharAnimGetRow(animation)->family, AvCharAnimGetVariant(0)->letter);
    }
    // One-second sequences in variant u: stand, wind-up, the attacks (event 1 at 0.6 s), the
    // activation animation 49 (event 1 at 0.5 s) with its lead-in, and emotes.
    std::u16string CharModel() {
        struct Entry {
            u32 id;
            u8 firstEvent, endEvent;
        };
        // The two numbers are a half-open range into spec.events. {0, 1} selects the event at
        // 60000, {1, 2} the one at 50000 and {0, 0} none. With a sequence length of 100000 for one
        // second these are 0.6 s and 0.5 s.
        std::vector<Entry> entries = {{Seq(2), 0, 0},  {Seq(35), 0, 0}, {Seq(41), 0, 1},       {Seq(42), 0, 1},
                                      {Seq(43), 0, 1}, {Seq(37), 0, 0}, {Seq(49), 1, 2},       {Seq(45), 0, 1},
                                      {WAVE, 0, 0},    {EMOTE_OF_3, 0, 0}, {DANCE_FALLBACK, 0, 0}, {AV_DANCE_SEQUENCE, 0, 0}};
        // The Seq ids are known only at run time, so the table cannot be written in ascending
        // order by hand and is sorted before it goes into the file.
        std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) { return a.id < b.id; });
        mdltest::SkelSpec spec;
        spec.bones = {mdltest::BoneSpec{}, mdltest::BoneSpec{}};
        spec.events = {{60000, 1}, {50000, 1}};
        spec.seqs.clear();
        for (const Entry &e : entries)
            spec.seqs.push_back({e.id, 0, 100000, 0, e.firstEvent, e.endEvent});
        spec.points.push_back({AV_LINK_DEFAULT_KEY, Coord3f{0, 0, 0}});
        const std::string path = m_dir.File("char.mdl");
        TestWriteFile(path, mdltest::Riff({{MDL_CHUNK_GEOMETRY, mdltest::TriangleGeometry()},
                                           {MDL_CHUNK_SKELETON, mdltest::Skeleton(spec)}}));
        return TestU16(path);
    }
    // A model of one sequence as archive file `id`.
    static void ArchiveModel(u32 id, u32 sequence) {
        // Writes the model into the archive opened by SetUp. The ASSERT below leaves only this
        // helper, so a failed open marks the test as failed but does not stop it.
        mdltest::SkelSpec spec;
        spec.seqs = {{sequence, 0, 100000}};
        const std::string bytes = mdltest::Riff(
            {{MDL_CHUNK_GEOMETRY, mdltest::TriangleGeometry()}, {MDL_CHUNK_SKELETON, mdltest::Skeleton(spec)}});
        HFile out = FileOpenArchiveStream(nullptr, id, MDL_STREAM_LOADABLE, FILE_OPEN_WRITE, nullptr);
        ASSERT_NE(out, nullptr);
        FileWrite(out, bytes.data(), (unsigned)bytes.size());
        HandleClose(out);
    }
    // Assembles a view by hand around the shared test model. The queue must carry the same agent
    // id and point back at the view, and the animation set is read from the model, so the model
    // comes first. Tests do not delete the view; it goes through AvDestroyView or AvShutdown.
    AvChar *View(u32 id, u32 classId = 0) {
        AvChar *view = new AvChar(0, 0, 1, 0);
        view->m_agentId = id;
        view->m_classId = classId;
        view->m_queue.agentId = id;
        view->m_queue.view = view;
        view->m_charQueue = &view->m_queue;
        const Coord3f at = {0, 0, 0};
        view->m_model = ModelCreate(m_char.c_str(), &at, 0, nullptr);
        EXPECT_TRUE(ModelIsLoaded(view->m_model));
        view->m_animSet = AvCharAnimGet(view->m_model, FALSE);
        ManagerAddView(view);
        // Starts every view on the standing animation, so a test can show that nothing was played
        // by finding 2 again.
        AvCharPlayAnimationIndex(view, 2);
        return view;
    }
    // Calls such as AvCharSkillActivate and AvCharEmote put an action on the agent's queue. Their
    // effects on the view are checked only after this has worked the queue off.
    static void Run(AvChar *view) { AvCharProcessActions(&view->m_queue); }
    // The view's unfired triggers of a kind as delays from now.
    static std::vector<float> Pending(AvChar *view, u32 kind) {
        std::vector<float> out;
        // Fired triggers can still be in the list, so they are skipped. The delay is relative to
        // the views' clock, which tests move with AvProjUpdate, not to real time.
        for (CTrigger *t = view->m_queue.triggerList.Head(); t; t = view->m_queue.triggerList.Next(t))
            if (t->kind == kind && !t->fired)
                out.push_back((float)(t->FireTime() - AvProjGetClock()));
        return out;
    }
    // The first skill of a type (or of any other type) without effects of its own.
    static u32 SkillOfType(u32 type, bool other = false) {
        // Searches the real skill table, so the skill found depends on its contents. Tests take
        // times from the same record or set them explicitly instead of assuming a number.
        for (u32 id = 1; id < SKILLS; ++id) {
            const SkillConst *s = ConstSkillGet(id);
            // With other set, the comparison is inverted and types 27 and 14 are left out too.
            // SkillOfType(5, true) thus gives the first skill that is of none of the types 5, 14
            // and 27.
            if ((s->type == type) != other && (!other || (s->type != 27 && s->type != 14)) && s->effects[0] == EFFECTS &&
                !(s->flags & 0x100))
                return id;
        }
        ADD_FAILURE() << "no skill of type " << type;
        return 1;
    }

    // Declared before m_archive and therefore destroyed after it, since the archive file lies in
    // this directory.
    CTestDir m_dir;
    // Optional because it needs the context, which exists only once the base SetUp has run, and
    // because TearDown has to close it at a set point.
    std::optional<mdltest::CTestDefaultArchive> m_archive;
    std::u16string m_char;
    DdiEntry m_previous = nullptr;
    HGrDevice m_device = nullptr;
};

TEST_F(AvCharAtkTest, AnActivationLeadsInSoThatItsEventFallsOnTheRelease) {
    AvChar *view = View(6);
    View(7);
    const u32 skill = SkillOfType(5, true);
    // The given time is taken by the next activation, whoever makes it; the one after that takes
    // the skill's own again.
    AvChar *other = View(8);
    // Given through agent 8 but used up by agent 6 below, which shows that the time is shared by
    // all characters and not kept per view.
    AvCharSetSkillActivationTime(8, 2.0f);
    Run(other);
    AvCharSkillActivate(6, 7, skill);
    Run(view);
    EXPECT_EQ(view->m_animation, 37u);
    EXPECT_EQ(view->m_skillId, skill);
    ASSERT_EQ(Pending(view, AV_TRIGGER_PLAY_PACKED_B).size(), 1u);
    // The release is due at 2.0 s and the event of animation 49 lies 0.5 s into it, so the
    // animation must start at 2.0 - 0.5 = 1.5 s. Lead-in 37 fills the time until then.
    EXPECT_NEAR(Pending(view, AV_TRIGGER_PLAY_PACKED_B)[0], 1.5f, 1e-5);
    EXPECT_EQ(Pending(view, AV_TRIGGER_RELEASE), std::vector<float>{2.0f});
    EXPECT_EQ(g_posts, std::vector<Post>{Warmup(6, skill, 2.0f, 2.0f)});
    // Infinity means that no time is waiting: the activation has taken the 2.0 s.
    EXPECT_TRUE(std::isinf(AvCharGetActivationTime()));
    // The activation animation starts 1.5 s on, its event 1 then half a second away.
    AvProjUpdate(1.51f);
    EXPECT_EQ(view->m_animation, 49u);
    EXPECT_EQ(view->m_sequenceHash, Seq(49));
    EXPECT_EQ(Pending(view, AV_TRIGGER_RELEASE).size(), 1u);
    // The clock reaches 1.51 + 0.5 = 2.01 s, just past the release at 2.0 s. Before this step the
    // release was still 0.49 s away.
    AvProjUpdate(0.5f);
    EXPECT_TRUE(Pending(view, AV_TRIGGER_RELEASE).empty());

    g_posts.clear();
    AvCharSkillActivate(6, 7, skill);
    Run(view);
    const float own = ConstSkillGet(skill)->seconds1;
    ASSERT_EQ(g_posts.size(), 1u);
    EXPECT_EQ(g_posts[0].words[3], std::bit_cast<u32>(own));
    // Removes the triggers of the second activation; otherwise its release would show up among the
    // pending ones of the short case below.
    AvCharFlushAll(&view->m_queue);

    // 0.05 s: no animation, the release after 0.05 s, the warm-up with it twice.
    g_posts.clear();
    AvCharPlayAnimationIndex(view, 2);
    AvCharSetSkillActivationTime(6, 0.05f);
    AvCharSkillActivate(6, 6, skill);
    Run(view);
    EXPECT_EQ(view->m_animation, 2u);
    EXPECT_EQ(Pending(view, AV_TRIGGER_RELEASE), std::vector<float>{0.05f});
    EXPECT_EQ(g_posts, std::vector<Post>{Warmup(6, skill, 0.05f, 0.05f)});
}

TEST_F(AvCharAtkTest, AnInterruptedActivationStopsItsLeadInAndRelease) {
    AvChar *view = View(6);
    const u32 skill = SkillOfType(5, true);
    AvCharSetSkillActivationTime(6, 2.0f);
    AvCharSkillActivate(6, 0, skill);
    Run(view);
    ASSERT_EQ(view->m_animation, 36u);  // no other target: lead-in 36
    // Queued ahead of the interrupt and worked off by the same Run, so the infinite time checked
    // below shows that the interrupt itself drops it.
    AvCharSetSkillActivationTime(6, 1.0f);  // given, then dropped by the interrupt
    AvCharSkillActivateInterrupt(6);
    // The activation has already logged and posted. Clearing here leaves only the interrupt's own
    // sound, message and effect file to be counted.
    AvRecordTakeLog();
    g_posts.clear();
    g_asked.clear();
    const u32 waiting = AvCharPendingGhostCount();
    Run(view);
    EXPECT_TRUE(Pending(view, AV_TRIGGER_PLAY_PACKED_B).empty());
    EXPECT_TRUE(Pending(view, AV_TRIGGER_RELEASE).empty());
    EXPECT_TRUE(std::isinf(AvCharGetActivationTime()));
    EXPECT_EQ(view->m_skillId, 0u);
    // The message still names the skill although m_skillId is 0 by now, so the id has to be read
    // before it is cleared.
    EXPECT_EQ(g_posts, (std::vector<Post>{{UI_MSG_SKILL_INTERRUPTED, {6, skill}}}));
    const std::vector<std::string> log = AvRecordTakeLog();
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const std::string &l) { return l.rfind("AvSoundPlayEffect(0,", 0) == 0; }), 1);
    EXPECT_EQ(Asked(22223), 1u);
    EXPECT_EQ(AvCharPendingGhostCount(), waiting + 1);
}

TEST_F(AvCharAtkTest, ACastSwingsOnlyForItsSwingType) {
    AvChar *view = View(6);
    View(7);
    // Another type: the warm-up is the skill's activation time twice, and nothing swings.
    const u32 plain = SkillOfType(14, true);
    const float time = ConstSkillGet(plain)->seconds1;
    AvCharSkillCast(6, 7, plain);
    Run(view);
    EXPECT_EQ(view->m_animation, 2u);
    EXPECT_TRUE(view->m_queue.triggerList.Empty());
    EXPECT_EQ(g_posts, std::vector<Post>{Warmup(6, plain, time, time)});
    EXPECT_EQ(view->m_skillId, plain);

    // Type 14 swings animation 45 so that it lands at half the activation time; the target enters
    // combat stance. An interrupt takes the swing back.
    g_posts.clear();
    const u32 swing = SkillOfType(14);
    // A skill without an activation time of its own swings over the view's attack interval
    // instead. The expected value follows the same rule, whichever skill the table yields.
    const float d = ConstSkillGet(swing)->seconds1 != 0 ? ConstSkillGet(swing)->seconds1 : view->m_attackInterval;
    AvCharSkillCast(6, 7, swing);
    Run(view);
    ASSERT_EQ(g_posts.size(), 1u);
    EXPECT_FLOAT_EQ(std::bit_cast<float>(g_posts[0].words[2]), d * 0.5f);
    EXPECT_EQ(Pending(view, AV_TRIGGER_RELEASE), std::vector<float>{d * 0.5f});
    EXPECT_TRUE(AvCharFind(7)->ViewFlags() & AV_CHAR_COMBAT);
    // The skill comes from the table, so both outcomes are accepted: 45 if the swing starts at
    // once, 35 if the wind-up runs first.
    EXPECT_TRUE(view->m_animation == 45u || view->m_animation == 35u);
    AvCharSkillCastInterrupt(6);
    Run(view);
    EXPECT_TRUE(Pending(view, AV_TRIGGER_RELEASE).empty());
    EXPECT_TRUE(Pending(view, AV_TRIGGER_PLAY_PACKED).empty());
    EXPECT_EQ(view->m_skillId, 0u);
}

TEST_F(AvCharAtkTest, AnAttackTakesItsTimeAndAnimationFromItsFlags) {
    const struct {
        bool pending;
        u32 value;
        u32 status;  // drawn state in bits 16-23
        u32 animation;
        // The interval is 2 x 0.5 = 1 s and a normal attack lands halfway, at 0.5 s. With the
        // pending flag it lasts 1.25 s and lands at 0.4 of that, again 0.5 s, so only the
        // animation tells the two apart.
        float impact;  // of interval 2 x modifier 0.5
        u32 streak;
    } cases[] = {
        {false, 0, 0, 41, 0.5f, 0},
        {true, 0, 0, 42, 0.5f * 1.25f * 0.8f, 0},  // 1.25 times as long, landing at 0.4 of it
        {false, 1, 0, 43, 0.5f, 0},
        {false, 0, 6 << 16, 41, 0.5f, 13},
        {false, 0, 15 << 16, 41, 0.5f, 12},
    };
    // Each case gets a new attacker and target, 11 with 111, 12 with 112 and so on, so that no
    // trigger or combat flag is left over from the case before.
    u32 id = 10;
    for (const auto &c : cases) {
        AvChar *view = View(++id);
        AvChar *target = View(id + 100);
        view->m_attackInterval = 2.0f;
        view->m_attackModifier = 0.5f;
        view->DataVisible().status = c.status;
        if (c.pending)
            AvCharSetPendingFlag(id);
        AvCharAttack(id, id + 100, c.value);
        Run(view);
        EXPECT_EQ(view->m_animation, c.animation) << c.animation;
        ASSERT_EQ(Pending(view, AV_TRIGGER_RELEASE).size(), 1u);
        EXPECT_NEAR(Pending(view, AV_TRIGGER_RELEASE)[0], c.impact, 1e-6) << c.animation;
        EXPECT_EQ(view->m_streakClass, c.streak) << c.status;
        EXPECT_TRUE(target->ViewFlags() & AV_CHAR_COMBAT);
    }
}

TEST_F(AvCharAtkTest, EmotesChooseTheirSequenceDancerAndProp) {
    const struct {
        const char *what;
        u32 classId;
        u32 shownProfession;
        u32 hash;
        // In these cases 0x02 brings a dancer, 0x04 a dance prop and 0x01 a prop for the emote.
        // With none of them the dance falls back to DANCE_FALLBACK, even for a class that has a
        // dance model.
        u32 flags;
        u32 sequence;  // played with animation 12 or 13
        u32 dancers;
        u32 propClass;  // link class attached, 0 none
    } cases[] = {
        {"dance, shown 7 but class 3", 0, 7, AV_DANCE_SEQUENCE, 0x02, DANCE_FALLBACK, 0, 0},
        {"dance of class 7", 1, 0, AV_DANCE_SEQUENCE, 0x02, AV_DANCE_SEQUENCE, 1, 0},
        {"dance prop of class 9", 3, 9, AV_DANCE_SEQUENCE, 0x04, AV_DANCE_SEQUENCE, 0, AV_LINK_AURA},
        {"dance without a flag", 1, 7, AV_DANCE_SEQUENCE, 0, DANCE_FALLBACK, 0, 0},
        {"wave with a prop", 0, 0, WAVE, 0x01, WAVE, 0, AV_LINK_PROFESSION_EMOTE},
        {"unknown sequence", 0, 0, 0x7B0000FF, 0, Seq(2), 0, 0},
    };
    u32 id = 20;
    for (const auto &c : cases) {
        // The flag is set only when the case gives no shown profession. The second case then
        // dances as class 1's own profession 7, while the fourth takes the 7 from the view's
        // visible data.
        g_classes[1][4] = c.shownProfession ? 0 : 0x20;  // class 1 shows its own profession
        AvChar *view = View(++id, c.classId);
        view->DataVisible().professions[0] = (u8)c.shownProfession;
        AvCharEmote(id, c.hash, 1, c.flags);
        Run(view);
        EXPECT_EQ(view->m_sequenceHash, c.sequence) << c.what;
        EXPECT_EQ(AvCharDancerCount(), c.dancers) << c.what;
        EXPECT_EQ(view->ViewFlags() & AV_CHAR_DANCER ? 1u : 0u, c.dancers) << c.what;
        // Both link classes are checked in each case, so a prop attached under the wrong class
        // fails just as a missing one does.
        for (u32 linkClass : {AV_LINK_AURA, AV_LINK_PROFESSION_EMOTE})
            EXPECT_EQ(AvCharLinkObjectCount(view, linkClass), linkClass == c.propClass ? 1u : 0u) << c.what;
        // The next emote without flag 0x08 takes the dancer away.
        AvCharEmote(id, WAVE, 1, 0);
        Run(view);
        EXPECT_EQ(AvCharDancerCount(), 0u) << c.what;
        AvDestroyView(id);
    }
}

// The dance ghost goes once, whichever ends first: the dance, the view, or the map (whose ghosts
// all go before the views that remain).
TEST_F(AvCharAtkTest, ADancerGoesWithItsDanceItsViewOrTheMap) {
    g_classes[1][4] = 0x20;
    enum End { DANCE, VIEW, MAP };
    const char *const names[] = {"the dance", "the view", "the map"};
    u32 id = 30;
    // The view of the first round stays alive during the later ones. The count of exactly 1
    // asserted there also shows that it has kept no dancer.
    for (End how : {DANCE, VIEW, MAP}) {
        const char *end = names[how];
        AvChar *view = View(++id, 1);
        AvCharEmote(id, AV_DANCE_SEQUENCE, 1, 0x02);
        Run(view);
        ASSERT_EQ(AvCharDancerCount(), 1u) << end;
        AvGhost *dancer = AvCharFindDancer(id);
        ASSERT_NE(dancer, nullptr) << end;
        EXPECT_EQ(AvGhostActiveAt(0), dancer) << end;
        if (how == DANCE) {
            // Starting another animation does not remove the dancer by itself here; the Update
            // that follows is what the check relies on.
            AvCharPlayAnimationIndex(view, 2);  // the frame after another animation started
            view->Update(0.01f);
            EXPECT_FALSE(view->ViewFlags() & AV_CHAR_DANCER);
        } else if (how == VIEW) {
            AvDestroyView(id);
        } else {
            // Shutting down destroys the views, so view and dancer must not be used after it and
            // only the counts are checked. The views are initialized again because TearDown shuts
            // them down once more.
            AvShutdown();
            AvInitialize();
        }
        EXPECT_EQ(AvCharDancerCount(), 0u) << end;
        EXPECT_EQ(AvGhostActiveCount(), 0u) << end;
    }
}

TEST_F(AvCharAtkTest, AnEmoteWaitsForNothingDuringAnAttack) {
    AvChar *view = View(6);
    AvCharPlayAnimationIndex(view, 41);  // priority 288
    const u32 hash = view->m_sequenceHash;
    AvCharEmote(6, WAVE, 1, 0x11);
    Run(view);
    EXPECT_EQ(view->m_animation, 41u);
    EXPECT_EQ(view->m_sequenceHash, hash);
    EXPECT_EQ(AvCharLinkObjectCount(view, AV_LINK_PROFESSION_EMOTE), 0u);
    // The emote was discarded, not postponed: nothing is left in the queue that could play once
    // the attack is over.
    EXPECT_TRUE(view->m_queue.actionQueue.Empty());
    // The profession emote of class profession 3 and its effect model.
    AvCharPlayAnimationIndex(view, 2);
    g_asked.clear();
    // The view is of class 0, whose profession is 3, so this picks EMOTE_OF_3 and plays it under
    // animation 12.
    AvCharEmoteProfession(6, 0, 2);
    Run(view);
    EXPECT_EQ(view->m_animation, 12u);
    EXPECT_EQ(view->m_sequenceHash, EMOTE_OF_3);
    EXPECT_EQ(Asked(352174), 1u);
}

TEST_F(AvCharAtkTest, AnAttackResultIsToldToTheAttacker) {
    AvChar *target = View(6);
    View(7);
    // The result is shown only to the controlled agent, so the attacker, not the target, has to be
    // the controlled one.
    AvSetControlledAgent(7);
    for (u32 result : {0u, 3u, 9u}) {
        // The effect holds a bare pointer to this action, so the action is freed only after the
        // result has been shown.
        ActionChar *swing = ActionCharAlloc();
        swing->agentId = 7;
        EffectChar effect;
        effect.code = AV_EFFECT_ATTACK_RESULT;
        effect.source = swing;
        effect.p[0] = 7;
        effect.p[1] = result;
        g_asked.clear();
        g_posts.clear();
        const u32 waiting = AvCharPendingGhostCount();
        AvCharShowAttackResult(target, &effect);
        ActionCharFree(swing);
        const u32 text = result == 0 ? 471 : result == 3 ? 476 : 480;
        ASSERT_EQ(g_posts.size(), 1u) << result;
        // The words are the same for all three results: the target's id and fixed values. The text
        // that differs per result is checked through AvCharAttackResultText instead.
        EXPECT_EQ(g_posts[0].words, (std::vector<u32>{6, 0xFFFFFF00, 9, 2})) << result;
        EXPECT_EQ(AvCharAttackResultText(result), text);
        // The result flash of variant 1 waits for its file.
        EXPECT_EQ(Asked(AV_RESULT_GHOST_FILES[1]), result == 0 ? 1u : 0u) << result;
        EXPECT_EQ(AvCharPendingGhostCount(), waiting + (result == 0 ? 1 : 0)) << result;
        EXPECT_TRUE(target->ViewFlags() & AV_CHAR_COMBAT);
    }
    // Against another attacker nothing is shown over the character.
    EffectChar effect;
    // Agent 9 is not the controlled one, so the same call on the same target must post nothing.
    effect.p[0] = 9;
    g_posts.clear();
    AvCharShowAttackResult(target, &effect);
    EXPECT_TRUE(g_posts.empty());
}

TEST_F(AvCharAtkTest, SkillIdsPastTheTableAreRefused) {
    AvChar *view = View(6);
    CTestLog log;
    // Valid ids run up to SKILLS - 1, so SKILLS is the first one past the table, and 0xFFFFFFFF
    // below is the largest possible.
    AvCharSkillCast(6, 0, SKILLS);
    AvCharSkillActivate(6, 0, 0xFFFFFFFF);
    // Checked without calling Run: the ids are refused before anything is queued, with one log
    // line for each call.
    EXPECT_TRUE(view->m_queue.actionQueue.Empty());
    const auto lines = log.Take();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string &l) { return l.find("out of range; ignored") != std::string::npos; }),
              2);
}

}  // namespace AvCharAtkTestNs
