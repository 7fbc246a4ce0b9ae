// Agent sounds on the sound layer's log: the hit tables, the material pick, the swarm window, the
// condition steps, the projectile's delay, and the sounds a model attaches to keys (footsteps by
// the generated key table, hits, model events) on the generator's keyed model.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Base/File/File.h"
#include "Base/Rtl/Random.h"
#include "Client/AgentView/AvApi.h"
#include "Client/AgentView/AvInt.h"
#include "Client/AgentView/AvProj.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Sound/Snd.h"
#include "Tests/Client/AgentView/AvFixtureArchive.h"
#include "Tests/PropFixture.h"
#include "Tests/TestSupport.h"

namespace AvSoundTestNs {

// The archive file's path as the sound log prints it.
std::string FileText(u32 file) {
    char16_t path[3];
    FileMakeArchivePath(file, path);
    std::string out;
    char unit[8];
    for (const char16_t *p = path; *p; ++p) {
        snprintf(unit, sizeof(unit), "\\u%04x", (unsigned)*p);
        out += unit;
    }
    return out;
}

// The file of every play in the log, by its position in the line.
std::vector<std::string> PlayedFiles(const std::vector<std::string> &log) {
    std::vector<std::string> out;
    for (const std::string &line : log)
        if (line.rfind("SndPlay3d(", 0) == 0)
            out.push_back(line.substr(10, line.find(',') - 10));
    return out;
}

const Coord3f AT = {1, 2, 3};

class AvSoundTest : public PropContextTest {
protected:
    void SetUp() override {
        PropContextTest::SetUp();
        RandomSetSeed(11, 29);
        AvProjInitialize();
        AvSoundInitialize();
        SndResetForTest();
    }
    void TearDown() override {
        AvSoundShutdown();
        AvProjShutdown();
        AvTriggerShutdown();
        AvRecordPoolsShutdown();
        SndResetForTest();
        AvRecordTakeLog();
        PropContextTest::TearDown();
    }
    std::vector<std::string> Hit(u32 soundClass, u32 materials, BOOL critical = FALSE, BOOL fatal = FALSE,
                                 BOOL own = FALSE) {
        AvSoundPlayHit(nullptr, soundClass, materials, &AT, 500, critical, fatal, own);
        return SndTakeLog();
    }
};

TEST_F(AvSoundTest, HitsPlayTheirClassAndMaterialFileWithTheirFlagsAndVariables) {
    struct Case {
        u32 soundClass, materials;
        BOOL critical, fatal, own;
        std::vector<std::string> log;
    } cases[] = {
        {1, 0x1, FALSE, FALSE, FALSE, {"SndPlay3d(" + FileText(79815) + ", 0x1, 1 2 3, 500)", "SndDetach()"}},
        {7, 0x100, TRUE, TRUE, TRUE,
         {"SndPlay3d(" + FileText(175320) + ", 0x2001, 1 2 3, 500)", "SndSetScriptVariable(3523625609, 1)",
          "SndSetScriptVariable(3523533198, 1)", "SndDetach()"}},
        // Classes past the table take their default sound; class 0 without a model falls back to class 3.
        {12, 0x4, FALSE, FALSE, FALSE, {"SndPlay3d(" + FileText(111861) + ", 0x1, 1 2 3, 500)", "SndDetach()"}},
        {0, 0x2, FALSE, FALSE, FALSE, {"SndPlay3d(" + FileText(78970) + ", 0x1, 1 2 3, 500)", "SndDetach()"}},
        // No file for the class: silence.
        {6, 0x400, FALSE, FALSE, FALSE, {}},
        {15, 0x1, FALSE, FALSE, FALSE, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Hit(c.soundClass, c.materials, c.critical, c.fatal, c.own), c.log) << c.soundClass;
}

TEST_F(AvSoundTest, Material0x200SoundsLike0x40InEveryClass) {
    for (u32 soundClass = 1; soundClass <= 7; ++soundClass) {
        // The hit's own file is the last play; a swarm may come before it.
        EXPECT_EQ(PlayedFiles(Hit(soundClass, 0x200)).back(), PlayedFiles(Hit(soundClass, 0x40)).back());
        EXPECT_NE(PlayedFiles(Hit(soundClass, 0x200)).back(), PlayedFiles(Hit(soundClass, 0x20)).back());
    }
}

TEST_F(AvSoundTest, AMaskPicksOneOfItsMaterialsEvenly) {
    // Class 4 has a distinct file for each material and a swarm file apart from them.
    const std::string f1 = FileText(175238), f8 = FileText(175271), f100 = FileText(175311);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(PlayedFiles(Hit(4, 0x8)), std::vector<std::string>{f8});
    std::map<std::string, int> counts;
    const int hits = 3000;
    for (int i = 0; i < hits; ++i)
        for (const std::string &f : PlayedFiles(Hit(4, 0x109)))
            ++counts[f];
    EXPECT_EQ(counts.size(), 4u);  // the three materials and the swarm
    for (const std::string &f : {f1, f8, f100}) {
        EXPECT_GT(counts[f], hits / 3 - 150) << f;
        EXPECT_LT(counts[f], hits / 3 + 150) << f;
    }
}

TEST_F(AvSoundTest, TheSixteenthHitInTheWindowMaySwarmUntilTwelveQuietSeconds) {
    const std::string swarm = FileText(78952);
    auto swarms = [&](int hits) {
        int n = 0;
        for (int i = 0; i < hits; ++i)
            for (const std::string &f : PlayedFiles(Hit(2, 0x1)))
                n += f == swarm;
        return n;
    };
    EXPECT_EQ(swarms(15), 0);
    const int later = swarms(600);
    EXPECT_GT(later, 60);
    EXPECT_LT(later, 140);
    // Every hit of the swarm is never own.
    AvSoundPlayHit(nullptr, 2, 1, &AT, 0, FALSE, FALSE, TRUE);
    for (const std::string &line : SndTakeLog()) {
        if (line.find(swarm) != std::string::npos) {
            EXPECT_NE(line.find(", 0x41,"), std::string::npos);
        }
    }
    // Twelve seconds later the count starts again.
    AvProjUpdate(12.0f);
    EXPECT_EQ(swarms(15), 0);
    // Three hits a slice: 24 in all, but the four slices of the window never hold 16.
    AvProjUpdate(12.0f);
    for (int slice = 0; slice < 8; ++slice) {
        EXPECT_EQ(swarms(3), 0) << slice;
        AvProjUpdate(1.5f);
    }
}

TEST_F(AvSoundTest, ConditionStepsFollowTheFlagOrderKindAndDevice) {
    struct Case {
        u32 device, kind, flags;
        BOOL own;
        std::string file;
    } cases[] = {
        {2, 0, 0x262, FALSE, FileText(230139)}, {2, 1, 0x242, FALSE, FileText(230029)},
        {2, 0, 0x240, FALSE, FileText(230106)}, {2, 1, 0x40, TRUE, FileText(230062)},
        {2, 0, 0x1, FALSE, ""},                 {2, 2, 0x20, FALSE, ""},
        {1, 0, 0x20, FALSE, ""},                {1, 0, 0x20, TRUE, FileText(230139)},
        {0, 0, 0x20, TRUE, ""},
    };
    for (const Case &c : cases) {
        SndSetDeviceTypeForTest(c.device);
        AvSoundPlayConditionStep(c.kind, c.flags, &AT, c.own);
        const std::vector<std::string> log = SndTakeLog();
        if (c.file.empty()) {
            EXPECT_TRUE(log.empty()) << c.device << " " << c.kind << " " << c.flags;
            continue;
        }
        const std::string play = "SndPlay3d(" + c.file + (c.own ? ", 0x2041" : ", 0x41") + ", 1 2 3, 0)";
        // Fire and forget: no handle comes back to detach.
        EXPECT_EQ(log, std::vector<std::string>{play});
    }
}

TEST_F(AvSoundTest, ProjectilesPlayNearTheEndWithTheirDelay) {
    const Coord3f start = {0, 0, 0}, end = {100, -50, 10};
    struct Case {
        float duration;
        u32 delay;
    } cases[] = {{0.3f, 100}, {0.25f, 100}, {0.5f, 280}, {2.0f, 1780},
                 // Flight times from a server beyond what the variable holds keep its largest value.
                 {5e6f, 0xFFFFFFFF}, {INFINITY, 0xFFFFFFFF}};
    for (const Case &c : cases) {
        AvSoundPlayProjectile(c.duration, &start, &end, FALSE);
        EXPECT_EQ(SndTakeLog(), (std::vector<std::string>{"SndPlay3d(" + FileText(301114) + ", 0x1, 90 -45 9, 0)",
                                                          "SndSetScriptVariable(4127473932, " +
                                                              std::to_string(c.delay) + ")",
                                                          "SndDetach()"}))
            << c.duration;
    }
}

TEST_F(AvSoundTest, AttackResultsAndEffectsPlayTheirFiles) {
    AvSoundPlayAttackResult(5, 0x90, 3, &AT, TRUE);
    EXPECT_EQ(SndTakeLog(), (std::vector<std::string>{"SndPlay3d(" + FileText(276806) + ", 0x2001, 1 2 3, 0)",
                                                      "SndSetScriptVariable(1493935677, 5)",
                                                      "SndSetScriptVariable(1493943422, 3)",
                                                      "SndSetScriptVariable(1493943912, 7)", "SndDetach()"}));
    AvSoundPlayEffect(0, &AT, FALSE);
    EXPECT_EQ(SndTakeLog(), (std::vector<std::string>{"SndPlay3d(" + FileText(230194) + ", 0x41, 1 2 3, 0)"}));
    EXPECT_EXIT(AvSoundPlayEffect(1, &AT, FALSE), ::testing::ExitedWithCode(1), "effect < SOUND_EFFECTS");
    EXPECT_EXIT(AvSoundPlayHit(nullptr, 1, 0, &AT, 0, FALSE, FALSE, FALSE), ::testing::ExitedWithCode(1), "targets");
    EXPECT_EXIT(AvSoundPlayFootstep(nullptr, 0, 1, 0, &AT, FALSE), ::testing::ExitedWithCode(1), "tileType");
}

// ---- the sounds a model attaches to keys ---------------------------------------------------------

// The generator's keyed model (Tools/content/avfixtures.py) names each sound by its key in hex: a
// sound for every footstep key, for the hit keys 0x301369CE (material 0x1's first), 0x33D97C67
// (material 0x2's second; its first is absent) and 0x371374D6 (the common one), and for model
// events 0 to 4, event 0 with a second sound "300f0aa8.2". The box has no sounds.
class AvSoundModelTest : public AvSoundTest {
protected:
    void SetUp() override {
        AvSoundTest::SetUp();
        m_device.emplace();
        m_keyed = avfixture::LoadFixtureModel(m_dir, "keyed_model", AT);
        m_box = avfixture::LoadFixtureModel(m_dir, "box_model", AT);
        ASSERT_TRUE(m_keyed && m_box);
    }
    void TearDown() override {
        for (HModel model : {m_keyed, m_box})
            if (model)
                HandleClose(model);
        ModelFileCacheDestroy();
        m_device.reset();
        AvSoundTest::TearDown();
    }
    // The one sound a footstep played, "" for none.
    static std::string Step(HModel model, u32 tileType, u32 footClass, u32 foot) {
        AvSoundPlayFootstep(model, foot, footClass, tileType, &AT, FALSE);
        const std::vector<std::string> played = PlayedFiles(SndTakeLog());
        EXPECT_LE(played.size(), 1u);
        return played.empty() ? "" : played[0];
    }
    CTestDir m_dir;
    std::optional<avfixture::CRecordDevice> m_device;
    HModel m_keyed = nullptr, m_box = nullptr;
};

TEST_F(AvSoundModelTest, FootstepsFollowTheRowsOfTheKeyTable) {
    // The keys given for the table: the starts of rows 1 and 2, row 12 repeating row 2, class 0
    // stepping as class 2; past the 240 keys (tile type 13, or row 12 with class 11) silence.
    struct Case {
        u32 tileType, footClass, foot;
        std::string file;
    } cases[] = {
        {1, 1, 0, "d5197425"}, {1, 1, 1, "d51974af"}, {1, 2, 0, "d5197636"}, {1, 2, 1, "d51976c0"},
        {2, 1, 0, "3634eaa8"}, {2, 1, 1, "3634eb32"}, {12, 1, 0, "3634eaa8"}, {12, 1, 1, "3634eb32"},
        {1, 0, 0, "d5197636"}, {1, 0, 1, "d51976c0"}, {13, 1, 0, ""},         {13, 0, 1, ""},
        {12, 11, 0, ""},       {1000, 2, 0, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Step(m_keyed, c.tileType, c.footClass, c.foot), c.file)
            << c.tileType << " " << c.footClass << " " << c.foot;
    // Every row of 20 shares the high half of its keys and holds 20 different ones.
    for (u32 tileType = 1; tileType <= 12; ++tileType) {
        std::set<std::string> row;
        const std::string high = Step(m_keyed, tileType, 1, 0).substr(0, 4);
        for (u32 footClass = 1; footClass <= 10; ++footClass) {
            for (u32 foot = 0; foot < 2; ++foot) {
                const std::string file = Step(m_keyed, tileType, footClass, foot);
                EXPECT_EQ(file.substr(0, 4), high) << tileType << " " << footClass << " " << foot;
                row.insert(file);
                if (footClass == 2) {
                    EXPECT_EQ(Step(m_keyed, tileType, 0, foot), file);
                }
                if (tileType == 12) {
                    EXPECT_EQ(file, Step(m_keyed, 2, footClass, foot));
                }
            }
        }
        EXPECT_EQ(row.size(), 20u) << tileType;
    }
    // Played as a 3-D sound, own ones with their flag; a model without the key and no model are silent.
    AvSoundPlayFootstep(m_keyed, 1, 1, 2, &AT, TRUE);
    EXPECT_EQ(SndTakeLog(), (std::vector<std::string>{"SndPlay3d(3634eb32, 0x2041, 1 2 3, 0)"}));
    EXPECT_EQ(Step(m_box, 1, 1, 0), "");
    EXPECT_EQ(Step(nullptr, 1, 1, 0), "");
}

TEST_F(AvSoundModelTest, ClassZeroHitsPlayTheAttackersOwnSoundsFirst) {
    struct Case {
        HModel model;
        u32 materials;
        BOOL critical, fatal, own;
        std::vector<std::string> log;
    } cases[] = {
        // The material's first key, its second, then the common key.
        {m_keyed, 0x1, FALSE, FALSE, FALSE, {"SndPlay3d(301369ce, 0x1, 1 2 3, 500)", "SndDetach()"}},
        {m_keyed, 0x2, FALSE, FALSE, FALSE, {"SndPlay3d(33d97c67, 0x1, 1 2 3, 500)", "SndDetach()"}},
        {m_keyed, 0x4, FALSE, FALSE, FALSE, {"SndPlay3d(371374d6, 0x1, 1 2 3, 500)", "SndDetach()"}},
        {m_keyed, 0x200, FALSE, FALSE, FALSE, {"SndPlay3d(371374d6, 0x1, 1 2 3, 500)", "SndDetach()"}},
        {m_keyed, 0x1, TRUE, TRUE, TRUE,
         {"SndPlay3d(301369ce, 0x2001, 1 2 3, 500)", "SndSetScriptVariable(3523625609, 1)",
          "SndSetScriptVariable(3523533198, 1)", "SndDetach()"}},
        // A model without its own hit sounds takes class 3's.
        {m_box, 0x4, FALSE, FALSE, FALSE, {"SndPlay3d(" + FileText(78981) + ", 0x1, 1 2 3, 500)", "SndDetach()"}},
    };
    for (const Case &c : cases) {
        AvSoundPlayHit(c.model, 0, c.materials, &AT, 500, c.critical, c.fatal, c.own);
        EXPECT_EQ(SndTakeLog(), c.log) << std::hex << c.materials;
    }
}

TEST_F(AvSoundModelTest, ModelEventsPlayTheModelsSoundOfTheEvent) {
    const std::string files[] = {"", "c0933155", "9d240aa8", "4fa575c2", "7f99cf5d", "", ""};
    for (u32 event = 1; event < std::size(files); ++event) {
        // The sound it started comes back; fire and forget, it carries no handle.
        EXPECT_EQ(AvSoundPlayModelEvent(m_keyed, event, &AT, event == 2), nullptr) << event;
        const std::vector<std::string> log = SndTakeLog();
        if (files[event].empty()) {
            EXPECT_TRUE(log.empty()) << event;
            continue;
        }
        EXPECT_EQ(log, (std::vector<std::string>{
                           "SndPlay3d(" + files[event] + (event == 2 ? ", 0x2041" : ", 0x41") + ", 1 2 3, 0)"}));
    }
    EXPECT_EQ(AvSoundPlayModelEvent(m_box, 1, &AT, FALSE), nullptr);
    EXPECT_EQ(AvSoundPlayModelEvent(nullptr, 1, &AT, FALSE), nullptr);
    EXPECT_TRUE(SndTakeLog().empty());
    // A key with two sounds plays either, about as often.
    std::map<std::string, int> counts;
    for (int i = 0; i < 400; ++i) {
        AvSoundPlayModelEvent(m_keyed, 0, &AT, FALSE);
        for (const std::string &f : PlayedFiles(SndTakeLog()))
            ++counts[f];
    }
    EXPECT_EQ(counts.size(), 2u);
    EXPECT_GT(counts["300f0aa8"], 140);
    EXPECT_GT(counts["300f0aa8.2"], 140);
}

}  // namespace AvSoundTestNs
