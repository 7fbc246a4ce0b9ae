// The match presentation on the test clock: which maps and team tables get a ring, the ring's
// places and timing for two and five parties, ranks and ratings, the cape's messages and the
// ring removing itself after its last entry.
#include <gtest/gtest.h>

#include <math.h>

#include <memory>
#include <string>
#include <vector>

#include "Client/Const/Const.h"
#include "Client/Mission/MissionCli.h"
#include "Client/Mission/MissionCliInt.h"
#include "Client/Ui/Game/GmDoll.h"
#include "Client/Ui/Game/GmMatch.h"
#include "Client/Ui/UiScreen.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Text/TextCoded.h"
#include "Tests/Client/Ui/Shared/UiSharedFixture.h"
#include "Tests/TestSupport.h"

namespace gm_match_test {

// Writes a team table straight into the mission client's context, has GmMatchShow build a ring
// from it, and reads back the frames: their ids, places, opacity and coded texts. The fixture
// tests fill the table with Add before the show they check, find the ring's children with Entries,
// and move the clock with RunTo. The mission context and the screen table outlive a test, so SetUp
// changes them and TearDown puts them back. The last test needs none of this and calls the radius
// and step functions directly.
struct Party {
    u32 partyId, teamKey, rank, rating;
};

class GmMatchTest : public UiSharedFixture {
protected:
    // Installs a copy of the screen table with GmDollProc in it, so that an entry's cape is a doll
    // whose state GmDollGetState can read. Type 3 is one of the types that get a ring, so a test
    // has to call EnterMatch only for another type.
    void SetUp() override {
        UiSharedFixture::SetUp();
        m_table = *UiScreenTableGet();
        UiScreenTable table = m_table;
        table.gmDollProc = GmDollProc;
        UiScreenTableSet(&table);
        m_view = FrameCreate(0, FRAME_STYLE_FILL_PARENT, 6, FrameTestProc, nullptr, nullptr);
        EnterMatch(3);
    }
    void TearDown() override {
        // The frames go first, while the table they were made with is still installed.
        FrameDestroy(m_view);
        UiScreenTableSet(&m_table);
        MissionCliContext *c = MissionCliGetContext();
        c->teams = {};
        c->map = MISSION_MAPS;
        c->mission = MISSION_NONE;
        UiSharedFixture::TearDown();
    }
    // A game map of the first mission of that type.
    static void EnterMatch(u32 missionType) {
        MissionCliContext *c = MissionCliGetContext();
        c->map = MISSION_MAP_GAME;
        c->mission = MISSION_NONE;
        // The first match wins. The teams are left alone, so a test can change the mission type
        // after its Add calls.
        for (u32 mission = 0; mission < MISSIONS; ++mission)
            if (ConstMissionGetClientData(mission)->mapType == missionType) {
                c->mission = mission;
                return;
            }
        ADD_FAILURE() << "no mission of type " << missionType;
    }
    // An account party (rank and rating as given); byTeam false leaves its team without it.
    static void Add(const Party &p, bool byTeam = true) {
        // A party id must be new within a test: a repeat would overwrite the party but list its id
        // twice under the team.
        MissionTeamTable &t = MissionCliGetContext()->teams;
        MissionTeamParty &party = t.parties[p.partyId];
        party.partyId = p.partyId;
        party.teamKey = p.teamKey;
        party.flags = TEAM_PARTY_FLAG_ACCOUNT;
        party.colour = 2;
        party.allegiance = 1;
        party.accountInfo = std::make_unique<MissionTeamAccountInfo>();
        party.accountInfo->rank = p.rank;
        party.accountInfo->rating = p.rating;
        if (byTeam)
            t.byTeam[p.teamKey].push_back(p.partyId);
    }
    void RunTo(float seconds) {
        // The target is a time on m_now's scale, not a duration. The half-step margin absorbs
        // float error in the sum: for 0.2 the loop steps at 0 and 0.1, then stops because 0.25 is
        // past the target. A target already reached does nothing.
        while (m_now + 0.05f < seconds) {
            FrameTestStep(100);
            m_now += 0.1f;
        }
    }
    // Sibling order is what the rank order checks rely on. The ids are copied out, so a test can
    // still ask FrameIsValid about an entry after it has gone.
    std::vector<FrameId> Entries(FrameId ring) const {
        std::vector<FrameId> out;
        for (FrameId e = FrameGetRelative(ring, FRAME_REL_FIRST_SIBLING, 0); e;
             e = FrameGetRelative(ring, FRAME_REL_NEXT_SIBLING, e))
            out.push_back(e);
        return out;
    }
    // An entry's centre relative to the ring's centre.
    static Coord2f Offset(FrameId ring, FrameId entry) {
        Coord2f ringSize, pos, size;
        FrameGetRect(ring, nullptr, &ringSize, nullptr, nullptr);
        FrameGetRect(entry, &pos, &size, nullptr, nullptr);
        return {pos.x + size.x / 2 - ringSize.x / 2, pos.y + size.y / 2 - ringSize.y / 2};
    }
    static std::u16string Coded(FrameId label) {
        TArray<char16_t> text;
        CtlTextGetCodedText(label, &text);
        // The string is built up to its terminator, so an empty array must not reach that
        // constructor.
        return text.Count() ? std::u16string(text.Ptr()) : std::u16string();
    }

    UiScreenTable m_table = {};
    FrameId m_view = 0;
    // Seconds stepped so far. They equal the time since the show only because the timing tests
    // show the ring before their first step.
    float m_now = 0;
};

TEST_F(GmMatchTest, OnlyTeamMatchesWithTwoOrMoreTeamsGetARing) {
    Add({10, 1, 1, 1500});
    EXPECT_EQ(GmMatchShow(m_view), 0u) << "one team";
    Add({11, 1, 2, 1400});
    EXPECT_EQ(GmMatchShow(m_view), 0u) << "two parties of one team are one team";
    Add({12, 2, 3, 1300});
    MissionCliGetContext()->map = MISSION_MAP_OUTPOST;
    EXPECT_EQ(GmMatchShow(m_view), 0u) << "not a game map";
    // This also restores the game map, so only the mission type can be the cause here.
    EnterMatch(1);
    EXPECT_EQ(GmMatchShow(m_view), 0u) << "not a team match";
    for (u32 type : {3u, 12u, 16u}) {
        EnterMatch(type);
        const FrameId ring = GmMatchShow(m_view);
        ASSERT_TRUE(ring) << type;
        EXPECT_EQ(FrameGetChildId(ring), 0u);
        // Three parties but two entries: parties 10 and 11 share team 1.
        EXPECT_EQ(Entries(ring).size(), 2u);
        FrameDestroy(ring);
    }
}

TEST_F(GmMatchTest, ATeamWithoutItsPartyGetsNoEntry) {
    Add({10, 1, 1, 1500});
    Add({11, 2, 2, 1400}, false);
    EXPECT_EQ(GmMatchShow(m_view), 0u);
    Add({12, 3, 3, 1300});
    const FrameId ring = GmMatchShow(m_view);
    ASSERT_TRUE(ring);
    const std::vector<FrameId> entries = Entries(ring);
    ASSERT_EQ(entries.size(), 2u);
    // An entry's child id is its team key, not its party id: 1 and 3 here, for parties 10 and 12.
    EXPECT_EQ(FrameGetChildId(entries[0]), 1u);
    EXPECT_EQ(FrameGetChildId(entries[1]), 3u);
}

// Both at 2 s, 100 units above and below the centre; gone 2 + 10 + 0.5 s after the show.
TEST_F(GmMatchTest, TwoPartiesFaceEachOtherAndLeaveTogether) {
    Add({10, 7, 4, 1500});
    Add({11, 8, 2, 1600});
    const FrameId ring = GmMatchShow(m_view);
    ASSERT_TRUE(ring);
    // Two steps let the layout settle before the places are read, well ahead of the 2 s start.
    RunTo(0.2f);
    const std::vector<FrameId> entries = Entries(ring);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(FrameGetChildId(entries[0]), 8u) << "the better rank first";
    const Coord2f first = Offset(ring, entries[0]), second = Offset(ring, entries[1]);
    EXPECT_NEAR(first.x, 0, 0.5f);
    EXPECT_NEAR(first.y, 100, 0.5f);
    EXPECT_NEAR(second.x, 0, 0.5f);
    EXPECT_NEAR(second.y, -100, 0.5f);
    RunTo(1.9f);
    EXPECT_EQ(FrameGetOpacity(entries[0]), 0.0f);
    EXPECT_EQ(FrameGetOpacity(entries[1]), 0.0f);
    RunTo(2.5f);
    EXPECT_GT(FrameGetOpacity(entries[0]), 0.0f);
    // Two parties have no stagger, so the opacities must match exactly in the middle of the fade.
    EXPECT_EQ(FrameGetOpacity(entries[0]), FrameGetOpacity(entries[1]));
    RunTo(12.3f);
    EXPECT_TRUE(FrameIsValid(ring));
    RunTo(12.8f);
    EXPECT_FALSE(FrameIsValid(ring));
    EXPECT_FALSE(FrameGetChild(m_view, 0));
}

// Ranks 3, none, 1, 5, 2 stand in the order 1, 2, 3, 5, none, 0.2 s apart, on a 240-unit ring.
TEST_F(GmMatchTest, FivePartiesRingByRankWithTheUnrankedLast) {
    Add({10, 1, 3, 1300});
    Add({11, 2, 0, 0});
    Add({12, 3, 1, 1500});
    Add({13, 4, 5, 1100});
    Add({14, 5, 2, 1400});
    const FrameId ring = GmMatchShow(m_view);
    ASSERT_TRUE(ring);
    RunTo(0.2f);
    const std::vector<FrameId> entries = Entries(ring);
    ASSERT_EQ(entries.size(), 5u);
    // Team keys in rank order: ranks 1, 2, 3 and 5 belong to teams 3, 5, 1 and 4, and team 2 has
    // none.
    const u32 order[5] = {3, 5, 1, 4, 2};
    const float step = 2 * 3.14159265f / 5;
    for (unsigned i = 0; i < 5; ++i) {
        EXPECT_EQ(FrameGetChildId(entries[i]), order[i]) << i;
        const Coord2f at = Offset(ring, entries[i]);
        // Entry 0 is at the top and the rest follow clockwise. Entry 1, at 72 degrees, is at about
        // (228, 74).
        EXPECT_NEAR(at.x, sinf(step * float(i)) * 240, 0.5f) << i;
        EXPECT_NEAR(at.y, cosf(step * float(i)) * 240, 0.5f) << i;
    }
    // Entry i starts at 2 + 0.2 i s (found in steps of 20 ms).
    std::vector<float> shown(5, 0);
    // RunTo's 100 ms steps are too coarse for the 0.03 s tolerance below. The loop ends after the
    // last start, at 2.8 s; a 0 in shown means not seen yet.
    while (m_now < 3.5f) {
        FrameTestStep(20);
        m_now += 0.02f;
        for (unsigned i = 0; i < 5; ++i)
            if (!shown[i] && FrameGetOpacity(entries[i]) > 0)
                shown[i] = m_now;
    }
    EXPECT_NEAR(shown[0], 2.0f, 0.05f);
    for (unsigned i = 1; i < 5; ++i)
        EXPECT_NEAR(shown[i] - shown[i - 1], 0.2f, 0.03f) << i;
    // The unranked party: text 537 as its rank, rating 0 shown as 1000.
    const std::u16string unranked = Coded(FrameGetChild(entries[4], GM_MATCH_ENTRY_CHILD_RANK));
    EXPECT_EQ(unranked, std::u16string(TextEncode(531, TEXT_PARAM_CODED_1, TextEncodeId(537), TEXT_PARAM_NUM_1, 1000, 0)));
    const std::u16string first = Coded(FrameGetChild(entries[0], GM_MATCH_ENTRY_CHILD_RANK));
    EXPECT_EQ(first, std::u16string(TextEncode(531, TEXT_PARAM_CODED_1, TextEncode(4, TEXT_PARAM_NUM_1, 1, 0),
                                               TEXT_PARAM_NUM_1, 1500, 0)));
    // The first entries leave while the last stays; the ring goes with the last, 12.5 s after it started.
    RunTo(13.3f);
    EXPECT_FALSE(FrameIsValid(entries[0]));
    EXPECT_TRUE(FrameIsValid(ring));
    // The last entry starts 4 x 0.2 = 0.8 s after the first, so the ring outlives entries[0] by
    // about that long.
    RunTo(14.3f);
    EXPECT_FALSE(FrameIsValid(ring));
}

TEST_F(GmMatchTest, TheRankLineOfTypeSixteenAndTheCapeFollowingItsPanel) {
    EnterMatch(16);
    Add({10, 1, 2, 1200});
    Add({11, 2, 1, 1300});
    const FrameId ring = GmMatchShow(m_view);
    ASSERT_TRUE(ring);
    // Rank 1 sorts first, so index 1 is party 10, with rank 2 and rating 1200.
    const FrameId entry = Entries(ring)[1];
    // Type 16 uses text 61746 where type 3 uses 531; the parameters are the same.
    EXPECT_EQ(Coded(FrameGetChild(entry, GM_MATCH_ENTRY_CHILD_RANK)),
              std::u16string(TextEncode(61746, TEXT_PARAM_CODED_1, TextEncode(4, TEXT_PARAM_NUM_1, 2, 0),
                                        TEXT_PARAM_NUM_1, 1200, 0)));
    const FrameId cape = FrameGetChild(entry, GM_MATCH_ENTRY_CHILD_CAPE);
    ASSERT_TRUE(cape);
    GmDollState view;
    ASSERT_TRUE(GmDollGetState(cape, &view));
    EXPECT_EQ(view.tint, -129);
    EXPECT_EQ(view.preset[0], 1u);
    EXPECT_EQ(view.preset[1], 1u);
    RunTo(2.5f);
    ASSERT_TRUE(GmDollGetState(cape, &view));
    EXPECT_GT(view.opacity, 0.0f);
    EXPECT_LT(view.opacity, 1.0f);
    // The doll keeps an opacity of its own, so it is compared with the entry's within a tolerance,
    // not for equality.
    EXPECT_NEAR(view.opacity, FrameGetOpacity(entry), 0.15f);
}

TEST(GmMatchRing, RadiusAndStepByTeamCount) {
    // Pairs of team count and radius. The counts are floats only to share the array, hence the
    // casts; 3 and 4 share a radius, as do 5 and 8.
    const float expected[][2] = {{2, 100}, {3, 200}, {4, 200}, {5, 240}, {8, 240}};
    for (const auto &row : expected) {
        EXPECT_EQ(GmMatchRadius(unsigned(row[0])), row[1]) << row[0];
        EXPECT_FLOAT_EQ(GmMatchAngleStep(unsigned(row[0])), 2 * 3.14159265f / row[0]);
    }
}

}  // namespace gm_match_test
