// Character animation data: every (variant, animation) pair, the family search, specials, action
// points and the switch flags against the independent reference Tools/avref/avanim.py over its
// fixture models; sharing, fallback order, the own-variant flag, purging on the injected clock,
// runs of several sequences and models with very many runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Base/Os/Exe.h"
#include "Base/Rtl/Handle.h"
#include "Client/AgentView/AvCharAnim.h"
#include "Client/AgentView/AvUtil.h"
#include "Engine/Gr/DdiRecord/DdiRecord.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Model/MdlFile.h"
#include "Tests/Engine/Model/MdlTestFile.h"
#include "Tests/PropFixture.h"
#include "Tests/TestSupport.h"

namespace AvCharAnimTestNs {

// Only ever moves forward, also from one test to the next, so that the cache's purge times stay
// behind it.
u32 s_nowMs;
// Set once per process and never cleared, so only the first SetUp takes a start time from the
// regular clock; later tests go on from where s_nowMs was left.
bool s_clockStarted;
u32 FakeMs() {
    return s_nowMs;
}

// One model block of avanim.txt: what to build the test file from (runs, points, collect) and the
// answers expected of it.
struct RefModel {
    bool collect = false;
    // A run is a stretch of equal sequence ids. Expand writes it out count times, so a run's first
    // sequence index is the sum of the counts before it.
    std::vector<std::pair<u32, u32>> runs;  // id, count
    std::vector<u32> points;
    // One entry per animation and variant, the variant changing fastest: an index into runs, or a
    // negative number where nothing is to be found.
    std::vector<int> select;
    std::vector<std::vector<u32>> families;  // variant, then family and first index pairs
    std::vector<u32> specials;
    std::vector<u32> probes;  // id, expected pairs
};

// rows and switches are indexed by animation, variants by variant and models by fixture number,
// all in the order of the lines in the file.
struct Ref {
    std::vector<std::vector<u32>> rows, variants, switches;
    std::vector<RefModel> models;
};

// Reads signed 64-bit values and narrows them, so the full u32 range fits and a -1 would become
// 0xFFFFFFFF. It stops at the first word that is no number.
std::vector<u32> Numbers(std::istringstream &words) {
    std::vector<u32> out;
    long long v;
    while (words >> v)
        out.push_back((u32)v);
    return out;
}

// Parsed on the first call and kept for the rest of the process. Filled rows mark it as loaded, so
// if the file cannot be opened each call tries again and fails its expectation again.
const Ref &Reference() {
    static Ref ref;
    if (!ref.rows.empty())
        return ref;
    std::ifstream in(TestDataPath("AgentView/avanim.txt"));
    EXPECT_TRUE(in.good());
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        if (kind == "row") {
            ref.rows.push_back(Numbers(words));
        } else if (kind == "variant") {
            ref.variants.push_back(Numbers(words));
        } else if (kind == "switch") {
            ref.switches.push_back(Numbers(words));
        } else if (kind == "model") {
            int index, collect;
            words >> index >> collect;
            // Opens a new model; the seqs, points, select, family, specials and haspoint lines
            // that follow write to models.back(), so a model line has to come before them.
            ref.models.emplace_back();
            ref.models.back().collect = collect != 0;
        } else if (kind == "seqs") {
            std::string run;
            while (words >> run) {
                // Each word is a decimal id:count pair; "500:3" is three sequences in a row with
                // id 500.
                const size_t colon = run.find(':');
                ref.models.back().runs.push_back({(u32)std::stoul(run.substr(0, colon)), (u32)std::stoul(run.substr(colon + 1))});
            }
        } else if (kind == "points") {
            ref.models.back().points = Numbers(words);
        } else if (kind == "select") {
            // Read as int rather than through Numbers, because the test tells a miss by the sign.
            int v;
            while (words >> v)
                ref.models.back().select.push_back(v);
        } else if (kind == "family") {
            ref.models.back().families.push_back(Numbers(words));
        } else if (kind == "specials") {
            ref.models.back().specials = Numbers(words);
        } else if (kind == "haspoint") {
            ref.models.back().probes = Numbers(words);
        }
    }
    return ref;
}

// Gives each test a hand-driven clock, a recording graphics device and an initially empty
// animation cache. Models and cache references taken through Load and Get are tracked here, so
// TearDown can return them even when an assertion ended the test early.
class AvCharAnimTest : public PropContextTest {
protected:
    void SetUp() override {
        PropContextTest::SetUp();
        if (!s_clockStarted) {
            // Read before FakeMs is installed below; afterwards the clock would only hand back
            // s_nowMs itself.
            s_nowMs = ExeTimeGetMs();
            s_clockStarted = true;
        }
        ExeTimeSetSourceForTest(FakeMs);
        // Models load their geometry onto a device.
        m_previous = GrDeviceSetInterfaceEntry(GR_INTERFACE_DDI, DdiRecordExecute);
        DdiRecordSetLogging(FALSE);
        m_device = GrDeviceCreate(GR_INTERFACE_DDI, 0, nullptr);
    }
    // Runs in dependency order: cache references first, then the models, the idle cache entries,
    // the model files and last the device that the geometry was loaded onto.
    void TearDown() override {
        // What a failed test still holds, so that the next one starts from an empty cache.
        while (!m_held.empty())
            Release(m_held.back());
        for (HModel model : m_models)
            HandleClose(model);
        // Shutdown leaves referenced entries alone, so the count below reaches 0 only if every
        // reference was released first.
        AvCharAnimShutdown();
        EXPECT_EQ(AvCharAnimCachedCount(), 0u);
        ModelFileCacheDestroy();
        HandleClose(m_device);
        DdiRecordReset();
        GrDeviceSetInterfaceEntry(GR_INTERFACE_DDI, m_previous);
        ExeTimeSetSourceForTest(nullptr);
        PropContextTest::TearDown();
    }
    // A model file of these sequence ids (in this order) and action points; a second load of the
    // same name is another model of the same file.
    HModel Load(const std::string &name, const std::vector<u32> &ids = {}, const std::vector<u32> &points = {}) {
        const std::string path = m_dir.File(name.c_str());
        // Without ids nothing is written and the file of an earlier Load with this name is opened
        // again, so that Load must have come first.
        if (!ids.empty()) {
            mdltest::SkelSpec spec;
            spec.seqs.clear();
            // Equal ids next to each other in the list become one run of several sequences in the
            // model.
            for (u32 id : ids)
                spec.seqs.push_back({id, 0, 10});
            for (u32 point : points)
                spec.points.push_back({point, Coord3f{0, 0, 0}});
            TestWriteFile(path, mdltest::Riff({{MDL_CHUNK_GEOMETRY, mdltest::TriangleGeometry()},
                                               {MDL_CHUNK_SKELETON, mdltest::Skeleton(spec)}}));
        }
        const Coord3f at = {0, 0, 0};
        HModel model = ModelCreate(TestU16(path).c_str(), &at, 0, nullptr);
        EXPECT_TRUE(ModelIsLoaded(model)) << name;
        m_models.push_back(model);
        return model;
    }
    // Each call takes one reference and records it. Two calls that return the same shared entry
    // put the pointer in m_held twice, and each needs its own Release.
    AvCharAnimData *Get(HModel model, BOOL collect) {
        m_held.push_back(AvCharAnimGet(model, collect));
        return m_held.back();
    }
    // Drops one occurrence from m_held, then the reference itself. The pointer must have come from
    // Get and still be held, since erasing the end iterator is undefined. It is taken by value, so
    // passing m_held.back() survives the erase.
    void Release(AvCharAnimData *data) {
        m_held.erase(std::find(m_held.begin(), m_held.end(), data));
        AvCharAnimRelease(data);
    }
    // Runs {5, 2} and {9, 1} become the ids 5, 5, 9.
    static std::vector<u32> Expand(const std::vector<std::pair<u32, u32>> &runs) {
        std::vector<u32> ids;
        for (auto [id, count] : runs)
            ids.insert(ids.end(), count, id);
        return ids;
    }
    CTestDir m_dir;
    std::vector<HModel> m_models;
    std::vector<AvCharAnimData *> m_held;
    DdiEntry m_previous = nullptr;
    HGrDevice m_device = nullptr;
};

// The sequence id of a family in a variant's letter.
u32 Seq(u32 family, u32 variant) {
    // Goes through the variant's letter because sequence ids are built from letters, while the
    // tests speak of variant numbers.
    return AvCharAnimSequenceId(family, AvCharAnimGetVariant(variant)->letter);
}

TEST(AvCharAnimTables, MatchTheReference) {
    const Ref &ref = Reference();
    ASSERT_EQ(ref.rows.size(), CHAR_ANIMATIONS);
    for (u32 anim = 0; anim < CHAR_ANIMATIONS; ++anim) {
        const AvCharAnimRow *row = AvCharAnimGetRow(anim);
        // The order of this list is the column order of the reference's row lines; a reordered
        // field would be compared with the wrong column.
        const std::vector<u32> ours = {row->family, row->secondFamily, row->priority, row->selectFlags,
                                       row->setA,   row->setB,         row->keepC,    row->playFlags};
        EXPECT_EQ(ours, ref.rows[anim]) << anim;
    }
    ASSERT_EQ(ref.variants.size(), AV_CHAR_ANIM_VARIANTS);
    for (u32 v = 0; v < AV_CHAR_ANIM_VARIANTS; ++v) {
        const AvCharAnimVariant *variant = AvCharAnimGetVariant(v);
        // A variant line holds the letter as a number, then the fallbacks in the order they are
        // tried.
        std::vector<u32> ours = {(u32)variant->letter};
        ours.insert(ours.end(), std::begin(variant->fallbacks), std::end(variant->fallbacks));
        EXPECT_EQ(ours, ref.variants[v]) << v;
    }
    // One line more than there are animations, because CHAR_ANIMATION_NONE is also a possible
    // current state, though never a next one here.
    ASSERT_EQ(ref.switches.size(), CHAR_ANIMATION_NONE + 1);
    for (u32 current = 0; current <= CHAR_ANIMATION_NONE; ++current) {
        // After one leading number, which is not compared, come set and clear pairs by next
        // animation: for next = 3 they are at positions 7 and 8.
        ASSERT_EQ(ref.switches[current].size(), 1 + 2 * CHAR_ANIMATIONS);
        for (u32 next = 0; next < CHAR_ANIMATIONS; ++next) {
            u32 set, clear;
            AvCharAnimSwitchFlags(current, next, &set, &clear);
            EXPECT_EQ(set, ref.switches[current][1 + 2 * next]) << current << " -> " << next;
            EXPECT_EQ(clear, ref.switches[current][2 + 2 * next]) << current << " -> " << next;
        }
    }
    // The letter rule meets the sequence fallbacks' letter variants (b of 0x337C96C1), and wraps.
    EXPECT_EQ(AvCharAnimSequenceId(0x337C96C1, 'b'), 0x80318B58u);
    EXPECT_EQ(AvCharAnimSequenceId(0, 'a'), 0xE0000000u);
    EXPECT_EQ(AvCharAnimSequenceId(0xFFFFFFFF, 'y'), 0xDFFFFFFFu);
}

TEST_F(AvCharAnimTest, EveryPairOfTheFixtureModelsIsTheReferences) {
    const Ref &ref = Reference();
    ASSERT_FALSE(ref.models.empty());
    for (size_t k = 0; k < ref.models.size(); ++k) {
        SCOPED_TRACE(k);
        const RefModel &m = ref.models[k];
        std::vector<u32> firsts;
        u32 at = 0;
        // Turns counts into first indexes: counts 1, 3, 2 give firsts 0, 1, 4.
        for (auto [id, count] : m.runs)
            firsts.push_back(at), at += count;
        AvCharAnimData *data = Get(Load("fixture" + std::to_string(k) + ".mdl", Expand(m.runs), m.points), m.collect);
        ASSERT_EQ(m.select.size(), AV_CHAR_ANIM_VARIANTS * CHAR_ANIMATIONS);
        // Twice: resolving, then from the resolved entries.
        for (int pass = 0; pass < 2; ++pass) {
            // Undoes the flat order of select: entry AV_CHAR_ANIM_VARIANTS + 3 is animation 1 in
            // variant 3.
            for (u32 i = 0; i < m.select.size(); ++i) {
                const u8 variant = (u8)(i % AV_CHAR_ANIM_VARIANTS);
                const u32 anim = i / AV_CHAR_ANIM_VARIANTS;
                // The index starts at 7 so that a miss passes the check for 0 only if the call
                // really wrote it.
                u32 id = 0, index = 7;
                const BOOL found = AvCharAnimSelect(data, variant, anim, &id, &index);
                const int run = m.select[i];
                ASSERT_EQ(found, run >= 0) << "variant " << (int)variant << " animation " << anim;
                if (run < 0) {
                    ASSERT_EQ(id, AV_SEQ_NONE);
                    ASSERT_EQ(index, 0u);
                    continue;
                }
                ASSERT_EQ(id, m.runs[run].first) << "variant " << (int)variant << " animation " << anim;
                // The index may be that of any sequence in the run, so only the range is fixed: a
                // run with first index 1 and count 3 allows 1, 2 and 3.
                ASSERT_GE(index, firsts[run]);
                ASSERT_LT(index, firsts[run] + m.runs[run].second);
            }
        }
        for (const std::vector<u32> &line : m.families) {
            const u8 variant = (u8)line[0];
            // Past the variant the line holds pairs of a family and its first index, 0xFFFFFFFF
            // standing for a family that is not found.
            for (size_t j = 1; j + 1 < line.size(); j += 2) {
                // 99 is overwritten even on a miss, which has to leave 0.
                u32 first = 99;
                const BOOL found = AvCharAnimFindFamily(data, variant, line[j], &first);
                EXPECT_EQ(found, line[j + 1] != 0xFFFFFFFF) << std::hex << line[j];
                EXPECT_EQ(first, found ? line[j + 1] : 0u) << std::hex << line[j];
            }
        }
        std::set<u32> drawn;
        // The draws are random, so the set must be repeated often enough to meet every special. A
        // missing id and an unexpected one both fail the comparison below.
        for (int i = 0; i < 200; ++i)
            drawn.insert(AvCharAnimRandomSpecial(data));
        if (m.specials.empty())
            EXPECT_EQ(drawn, std::set<u32>{AV_SEQ_NONE});
        else
            EXPECT_EQ(drawn, std::set<u32>(m.specials.begin(), m.specials.end()));
        for (size_t j = 0; j + 1 < m.probes.size(); j += 2)
            EXPECT_EQ(AvCharAnimHasActionPoint(data, m.probes[j]), (BOOL)m.probes[j + 1]) << m.probes[j];
        Release(data);
    }
}

TEST_F(AvCharAnimTest, ModelsOfOneFileShareTheEntryTheFirstGetBuilt) {
    const u32 special = 0x3036F616;
    HModel plain = Load("shared.mdl", {Seq(0x33E46F23, 0), special});
    HModel again = Load("shared.mdl");
    // The first Get decides whether specials are collected; the TRUE of the second comes too late,
    // as the entry exists already.
    AvCharAnimData *first = Get(plain, FALSE);
    AvCharAnimData *second = Get(again, TRUE);
    EXPECT_EQ(first, second);
    EXPECT_EQ(AvCharAnimCachedCount(), 1u);
    EXPECT_EQ(AvCharAnimRandomSpecial(second), AV_SEQ_NONE);  // built without collecting
    Release(first);
    Release(second);
    // An idle entry is revived, not rebuilt.
    EXPECT_EQ(Get(again, TRUE), first);
    // An equal pointer could also be a new entry at a reused address. Still drawing no special
    // after a Get with TRUE is the stronger sign that the old entry came back.
    EXPECT_EQ(AvCharAnimRandomSpecial(first), AV_SEQ_NONE);
    Release(first);
}

TEST_F(AvCharAnimTest, FallbacksGoInOrder) {
    // Families of animations 2 and 44, 44's fallbacks, and 5's fallback and second family.
    const u32 stand = 0x33E46F23, a44 = 0x34D2901F, a44f1 = 0x337C96C1, a5f1 = 0x33E48D3C, a5second = 0x33E3FEA7;
    // ids are the only sequences in the model, so expected shows which candidate wins when the
    // others are present or absent.
    struct Case {
        const char *what;
        std::vector<u32> ids;
        u8 variant;
        u32 anim;
        u32 expected;  // AV_SEQ_NONE: not found
    };
    const Case cases[] = {
        {"own letter first", {Seq(stand, 1), Seq(stand, 3), Seq(stand, 0)}, 3, 2, Seq(stand, 3)},
        // u tries 0, 1, 9, 5, 3, 4, 8, 7, then 2, 6, 10, 11.
        {"the list's order", {Seq(stand, 7), Seq(stand, 5), Seq(stand, 4)}, 0, 2, Seq(stand, 5)},
        {"the list before the rest", {Seq(stand, 2), Seq(stand, 7)}, 0, 2, Seq(stand, 7)},
        {"the rest lowest first", {Seq(stand, 11), Seq(stand, 10), Seq(stand, 6)}, 0, 2, Seq(stand, 6)},
        {"the last of the rest", {Seq(stand, 11)}, 0, 2, Seq(stand, 11)},
        // A fallback family in any variant comes before the second family in the own one.
        {"fallback before second", {Seq(a5second, 0), Seq(a5f1, 11)}, 0, 5, Seq(a5f1, 11)},
        {"second family", {Seq(a5second, 9)}, 0, 5, Seq(a5second, 9)},
        // Animation 44: only the own letter of its own family, then its fallbacks in every variant.
        {"flagged own letter", {Seq(a44, 0), Seq(a44f1, 0)}, 0, 44, Seq(a44, 0)},
        {"flagged skips other letters", {Seq(a44, 1), Seq(a44f1, 9)}, 0, 44, Seq(a44f1, 9)},
        {"flagged finds nothing else", {Seq(a44, 1)}, 0, 44, AV_SEQ_NONE},
        {"unflagged takes other letters", {Seq(a44f1, 1)}, 0, 41, Seq(a44f1, 1)},
        {"a marker family", {Seq(0xFFFFFFFE, 0)}, 0, 59, Seq(0xFFFFFFFE, 0)},
        {"nothing", {0x12345678}, 0, 2, AV_SEQ_NONE},
    };
    int k = 0;
    for (const Case &c : cases) {
        std::vector<u32> ids = c.ids;
        // Cases list ids in the order that reads best; the model gets them ascending, and the
        // expected index below is the position in that sorted list.
        std::sort(ids.begin(), ids.end());
        // Every case needs its own file name, because entries are shared by file and a reused name
        // could bring back the previous case's entry.
        AvCharAnimData *data = Get(Load("order" + std::to_string(k++) + ".mdl", ids), FALSE);
        u32 id, index;
        EXPECT_EQ(AvCharAnimSelect(data, c.variant, c.anim, &id, &index), c.expected != AV_SEQ_NONE) << c.what;
        EXPECT_EQ(id, c.expected) << c.what;
        if (c.expected != AV_SEQ_NONE) {
            EXPECT_EQ(index, (u32)(std::find(ids.begin(), ids.end(), c.expected) - ids.begin())) << c.what;
        }
        Release(data);
    }
}

TEST_F(AvCharAnimTest, RunsOfSeveralSequencesGiveEachOfThemAndEveryRunIndexCounts) {
    // The walk's run is the 256th (index 255, a byte's "no sequence"), the standing one the
    // first (index 0, "not resolved yet"), and a run of three after them.
    const u32 walk = Seq(0x33E48DF5, 0), stand = Seq(0x33E46F23, 0), run3 = Seq(0x3712868A, 0);
    // The fillers reach stand + 25,400 and must stay below the walk, so that the ids up to run3
    // ascend and the run indexes are the planned ones.
    ASSERT_LT(stand + 254 * 100, walk);
    ASSERT_LT(walk, run3);
    std::vector<u32> model = {stand};
    for (u32 i = 1; i <= 254; ++i)
        model.push_back(stand + i * 100);
    model.push_back(walk);
    model.insert(model.end(), 3, run3);
    // More runs behind the run of three, so the sequences under test are not at the end of the
    // list.
    for (u32 i = 0; i < 40; ++i)
        model.push_back(0xF0000000 + i);
    // Index 0 is stand, 1 to 254 are fillers and 255 is the walk, so the three equal ids take 256
    // to 258.
    const u32 walkIndex = 255, run3Index = 256;
    AvCharAnimData *data = Get(Load("runs.mdl", model), FALSE);
    u32 id, index;
    ASSERT_TRUE(AvCharAnimSelect(data, 0, 0, &id, &index));
    EXPECT_EQ(id, walk);
    EXPECT_EQ(index, walkIndex);
    ASSERT_TRUE(AvCharAnimSelect(data, 0, 2, &id, &index));
    EXPECT_EQ(id, stand);
    EXPECT_EQ(index, 0u);
    std::set<u32> seen;
    // With three indexes to choose from at random, a hundred draws practically never miss one of
    // them.
    for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(AvCharAnimSelect(data, 0, 3, &id, &index));
        EXPECT_EQ(id, run3);
        seen.insert(index);
    }
    EXPECT_EQ(seen, (std::set<u32>{run3Index, run3Index + 1, run3Index + 2}));
    Release(data);
}

TEST_F(AvCharAnimTest, ModelsWithTooManyRunsKeepTheFirstAndSaySo) {
    const u32 stand = Seq(0x33E46F23, 0);
    std::vector<u32> ids;
    // Distinct ids make runs of one sequence each, so the number of ids is the number of runs.
    for (u32 i = 0; ids.size() < AV_CHAR_ANIM_MAX_RUNS; ++i)
        if (i != stand)
            ids.push_back(i);
    // Stand must be above all fillers: appended last it keeps the ids ascending and is the one run
    // over the limit.
    ASSERT_GT(stand, ids.back());
    ids.push_back(stand);
    // Has to exist before the Get, which builds the entry and logs the message.
    CTestLog log;
    AvCharAnimData *data = Get(Load("many.mdl", ids), FALSE);
    const std::vector<std::string> lines = log.Take();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string &l) {
        return l.find("more than 65535 sequence runs") != std::string::npos;
    }));
    u32 id, index;
    EXPECT_FALSE(AvCharAnimSelect(data, 0, 2, &id, &index));  // the 65,536th run
    Release(data);
    // Removes stand and puts it in place of the last filler, which leaves exactly the limit, with
    // stand at index 65,534.
    ids.pop_back();
    ids.back() = stand;  // the 65,535th
    // A new file name, since the released entry of many.mdl may still be cached.
    data = Get(Load("most.mdl", ids), FALSE);
    EXPECT_TRUE(log.Take().empty());
    EXPECT_TRUE(AvCharAnimSelect(data, 0, 2, &id, &index));
    EXPECT_EQ(index, AV_CHAR_ANIM_MAX_RUNS - 1);
    Release(data);
}

TEST_F(AvCharAnimTest, IdleEntriesGoAMinuteAfterTheirLastUseAtThePurgeAfterThat) {
    HModel idle = Load("idle.mdl", {Seq(0x33E46F23, 0)});
    HModel probe = Load("probe.mdl", {Seq(0x33E46F23, 1)});
    // The jump of 100 s puts any earlier purge more than 15 s back; t is the time after the jump
    // and the moment idle was last used.
    const u32 t = s_nowMs += 100000;
    Release(Get(idle, FALSE));
    // Each step gets and releases another file's entry, which purges.
    struct Step {
        u32 after;
        u32 entries;  // the idle one is gone at 1
    };
    // The idle entry is over its minute just after t + 60,000, but purges are 15 s apart and the
    // last one was at exactly that time, so it goes only at t + 75,000.
    const Step steps[] = {
        {15000, 2},  // purges (15 s after any before): the entry is 15 s idle
        {60000, 2},  // purges: exactly 60 s idle is not more than 60 s
        {74999, 2},  // only 14.999 s after the last purge: nothing
        {75000, 1},  // purges
        {200000, 1},
    };
    for (const Step &step : steps) {
        // after counts from t, not from the previous step, so the steps must ascend to keep the
        // clock moving forward.
        s_nowMs = t + step.after;
        Release(Get(probe, FALSE));
        // The probe's own entry was just used and always counts as one. Before the step at 200,000
        // it had itself been idle for 125 s, yet the Get leaves one entry for it either way.
        EXPECT_EQ(AvCharAnimCachedCount(), step.entries) << step.after;
    }
    // A referenced entry never goes, however long.
    AvCharAnimData *held = Get(idle, FALSE);
    // Each jump is 1,000 s, far beyond both the idle minute and the purge interval, so only the
    // reference can keep the entry.
    s_nowMs += 1000000;
    Release(Get(probe, FALSE));
    s_nowMs += 1000000;
    Release(Get(probe, FALSE));
    // The held entry and the probe's.
    EXPECT_EQ(AvCharAnimCachedCount(), 2u);
    Release(held);
}

TEST_F(AvCharAnimTest, ShutdownDestroysIdleEntriesAndLeavesHeldOnes) {
    AvCharAnimData *held = Get(Load("held.mdl", {1}), FALSE);
    Release(Get(Load("left.mdl", {2}), FALSE));
    EXPECT_EQ(AvCharAnimCachedCount(), 2u);
    AvCharAnimShutdown();
    EXPECT_EQ(AvCharAnimCachedCount(), 1u);
    // The entry is still valid after the shutdown and is released as usual. It is then idle, and
    // the shutdown in TearDown destroys it.
    Release(held);
}

}  // namespace AvCharAnimTestNs
