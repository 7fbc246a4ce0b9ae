// The target panel on the agent views' selection: an automatic target alone leaves it empty, a
// manual one shows it with the status row told the agent; the tint by map, mission, allegiance
// and team; the pulse on a second manual target; the clear button; the measure.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "Client/AgentView/AvApi.h"
#include "Client/AgentView/AvSelect.h"
#include "Client/AgentView/AvView.h"
#include "Client/Char/CharCli.h"
#include "Client/Char/CharCliInt.h"
#include "Client/Mission/MissionCli.h"
#include "Client/Mission/MissionCliInt.h"
#include "Client/Ui/Game/GmAgentSelection.h"
#include "Client/Ui/UiTip/UiTip.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Controls/CtlBtn.h"
#include "Tests/Support/GmAgentWorld.h"
#include "Tests/Support/GmViewHost.h"

namespace GmAgentSelectionTestNs {

// PLAYER is a player id and the other five are agent ids. Character also derives the x position
// from the agent id, so distinct ids stand at distinct places.
constexpr u32 PLAYER = 5, OWN = 1, ALLY = 21, FOE = 23, BYSTANDER = 24, OTHER_FOE = 27;
constexpr u32 TEAM_NONCOMBATANT = 0x6E6F6E63;  // "nonc"
// The id of the message that tells the status row its agent. The agent id travels in the data
// pointer itself.
constexpr u32 MSG_STATUS_AGENT = 70;

// Global because Allegiance is installed as a plain function pointer and cannot reach the fixture.
// SetUp clears it before creating agents, so no entry carries over between tests.
std::map<u32, u32> g_allegiance;
// An agent without an entry has allegiance 1. OWN relies on this, as it is created without going
// through Character; that puts it on the same allegiance as ALLY.
u32 Allegiance(u32 agent) {
    const auto it = g_allegiance.find(agent);
    return it == g_allegiance.end() ? 1 : it->second;
}
AvCharCliProcs MakeAvProcs() {
    AvCharCliProcs procs = GmViewSupport::AgentCharProcs();
    procs.agentGetAllegiance = Allegiance;
    return procs;
}
const AvCharCliProcs s_avProcs = MakeAvProcs();

class GmAgentSelectionTest : public GmViewSupport::GmViewHost {
protected:
    // The order matters: the world, the map, the controlled agent and the four monsters exist
    // before the frame is created. The recorders go on last, so both lists start empty and hold
    // only what the test body causes.
    void SetUp() override {
        GmViewHost::SetUp();
        GmViewSupport::AgentWorldSetUp(&s_avProcs);
        g_allegiance.clear();
        SetMap(MISSION_MAP_GAME, PlainMission());
        CharCliGetContext()->ownPlayerId = PLAYER;
        GmViewSupport::AgentCreate(OWN, CHAR_CLASS_PLAYER_BASE + PLAYER, 1);
        AvSetControlledAgent(OWN);
        Character(ALLY, 1, 1);
        Character(FOE, 3, 2);
        Character(OTHER_FOE, 3, 2);
        Character(BYSTANDER, 3, TEAM_NONCOMBATANT);
        m_frame = Place(FrameCreate(m_parent, 0, 111, GmAgentSelectionProc, nullptr, nullptr), 0, 0, 300, 60);
        m_status = FrameGetChild(m_frame, GM_AGENT_SELECTION_CHILD_STATUS);
        m_panel = FrameGetChild(m_frame, GM_AGENT_SELECTION_CHILD_PANEL);
        m_clear = FrameGetChild(m_frame, GM_AGENT_SELECTION_CHILD_CLEAR);
        // A fatal failure here makes gtest skip the test body, while TearDown still runs.
        ASSERT_TRUE(m_status && m_panel && m_clear);
        // What the row and the panel are told from here on.
        FrameAddClass(m_status, FrameTestProc, 0);
        FrameAddClass(m_panel, FrameTestProc, 0);
        // The two payloads differ. The row's agent is the pointer value, while the tint is pointed
        // to and has to be copied out before the message ends.
        FrameTestReact() = [this](const FrameMsgHdr *hdr, void *data, void *) {
            if (hdr->frameId == m_status && hdr->msgId == MSG_STATUS_AGENT)
                m_rowAgents.push_back(u32(uintptr_t(data)));
            if (hdr->frameId == m_panel && hdr->msgId == UI_CTL_DLG_MSG_SET_TINT)
                m_tints.push_back(*static_cast<const u32 *>(data));
            return 0;
        };
    }
    // The reaction goes first because it captures this and would otherwise record the deselection
    // below. The targets are cleared while the frame still exists, and the frame is destroyed
    // before the agent world it reads.
    void TearDown() override {
        FrameTestReact() = nullptr;
        SelectSetTargets(0, 0);
        FrameDestroy(m_frame);
        GmViewSupport::AgentWorldTearDown();
        MissionCliSetGameInfoForTest(nullptr);
        GmViewHost::TearDown();
    }

    // The map goes in through the test game info together with PLAYER; the mission is written
    // straight into the mission context.
    static void SetMap(u32 map, u32 mission) {
        const MissionCliGameInfo info = {map, PLAYER, false};
        MissionCliSetGameInfoForTest(&info);
        MissionCliGetContext()->mission = mission;
    }
    // A monster of the allegiance standing in the team.
    static void Character(u32 id, u32 allegiance, u32 team) {
        // Entered before the create message is handled, so a lookup made during creation already
        // finds the right allegiance.
        g_allegiance[id] = allegiance;
        AgentMsgCreate m = {};
        m.id = AGENT_SMSG_CREATE;
        m.agent = id;
        m.agentClass = CHAR_CLASS_MONSTER_BASE + 1;
        m.agentDef = 1;
        // The x positions follow the id: ALLY stands at 310, FOE at 330, BYSTANDER at 340 and
        // OTHER_FOE at 370.
        m.position[0] = 100 + 10.0f * id, m.position[1] = 120;
        m.direction[0] = 1;
        m.maxSpeed = 300;
        m.moveSpeed = 1;
        m.boundingRadius = 20;
        m.teamToken = team;
        AgentRecvCreate(&m, nullptr);
        ASSERT_TRUE(AvValidate(id)) << id;
    }
    // The status row decides the answer. The panel and the clear button have to agree with it, and
    // a mismatch fails the test without stopping it.
    bool Shown() const {
        const bool status = FrameIsShown(m_status);
        EXPECT_EQ(FrameIsShown(m_panel), status);
        EXPECT_EQ(FrameIsShown(m_clear), status);
        return status;
    }
    // The expected tint keeps the RGB of the agent's name colour and replaces its alpha with 0x80,
    // so 0xFF102030 would become 0x80102030.
    static u32 NameTint(u32 agent) {
        u32 argb = 0;
        AvGetNameColor(&argb, agent, FALSE);
        return (argb & 0xFFFFFF) | 0x80000000u;
    }

    FrameId m_frame = 0, m_status = 0, m_panel = 0, m_clear = 0;
    std::vector<u32> m_rowAgents, m_tints;
};

TEST_F(GmAgentSelectionTest, AManualTargetShowsThePanelAndAnAutomaticOneAloneLeavesItEmpty) {
    EXPECT_FALSE(Shown());
    // The automatic target alone: the row is told it, nothing shows.
    SelectSetTargets(0, FOE);
    // Comparing the whole list also proves that the row was told exactly once.
    EXPECT_EQ(m_rowAgents, std::vector<u32>{FOE});
    EXPECT_FALSE(Shown());
    // Both outputs start at the opposite of what is expected, so a getter that leaves them
    // unwritten fails the checks.
    u32 agent = 1;
    BOOL pulse = TRUE;
    GmAgentSelectionGetState(m_frame, &agent, &pulse);
    EXPECT_EQ(agent, 0u);

    // Picked by hand: shown at full opacity at once, the row on the manual target.
    AvSelectAgent(ALLY);
    EXPECT_EQ(m_rowAgents.back(), ALLY);
    EXPECT_TRUE(Shown());
    EXPECT_FLOAT_EQ(FrameGetOpacity(m_status), 1.0f);
    GmAgentSelectionGetState(m_frame, &agent, &pulse);
    EXPECT_EQ(agent, ALLY);
    EXPECT_FALSE(pulse);

    // The button drops the manual target; the automatic one is left and the panel empties.
    FrameSendMsg(m_clear, CTL_BTN_MSG_CLICK, nullptr, nullptr);
    EXPECT_EQ(AvGetManualTarget(), 0u);
    // FOE is still the automatic target from the start of the test, so the row falls back to it
    // even though the panel is hidden.
    EXPECT_EQ(m_rowAgents.back(), FOE);
    EXPECT_FALSE(Shown());
}

TEST_F(GmAgentSelectionTest, TheTintIsTheNameColourOnlyWhereTheRulesAllowIt) {
    // The rule of missions with flag 0x20000 (foes only) has no case: the generated constant
    // tables hold no such mission.
    const struct {
        u32 map, mission, target;
        bool tinted;
    } cases[] = {
        {MISSION_MAP_GAME, PlainMission(), FOE, true},
        {MISSION_MAP_GAME, PlainMission(), ALLY, true},
        {MISSION_MAP_OUTPOST, PlainMission(), FOE, false},        // none in outposts
        {MISSION_MAP_GAME, PlainMission(), BYSTANDER, false},     // a non-combatants' team
    };
    // FOE and BYSTANDER share allegiance 3, so the last case differs from the first only by its
    // team.
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "map " << c.map << " mission " << c.mission << " target " << c.target);
        SetMap(c.map, c.mission);
        m_tints.clear();
        AvSelectAgent(c.target);
        // One tint message is expected in the untinted cases too: there it carries 0 rather than
        // being left out.
        ASSERT_EQ(m_tints.size(), 1u);
        EXPECT_EQ(m_tints[0], c.tinted ? NameTint(c.target) : 0u);
        // Deselecting makes each case start from an empty panel. A tint message this causes is
        // dropped by the clear at the start of the next case.
        AvSelectAgent(0);
    }
}

TEST_F(GmAgentSelectionTest, ASecondManualTargetPulsesTheRowFromSixtyFivePercent) {
    AvSelectAgent(FOE);
    ASSERT_TRUE(Shown());
    EXPECT_FLOAT_EQ(FrameGetOpacity(m_status), 1.0f);
    // There is no deselection in between: the pulse belongs to a change of target while the panel
    // is already shown. The first selection above went straight to full opacity.
    AvSelectAgent(OTHER_FOE);
    EXPECT_EQ(m_rowAgents.back(), OTHER_FOE);
    EXPECT_FLOAT_EQ(FrameGetOpacity(m_status), 0.65f);
    u32 agent = 0;
    BOOL pulse = FALSE;
    GmAgentSelectionGetState(m_frame, &agent, &pulse);
    EXPECT_EQ(agent, OTHER_FOE);
    EXPECT_TRUE(pulse);
    // Eight steps of 16 add up to 128, which must still be on the way up. The twelve further steps
    // below bring the total to 320, by which time the opacity is back at 1 and the pulse flag has
    // dropped.
    for (int i = 0; i < 8; ++i)
        Tick(16);
    EXPECT_GT(FrameGetOpacity(m_status), 0.65f);
    EXPECT_LT(FrameGetOpacity(m_status), 1.0f);
    for (int i = 0; i < 12; ++i)
        Tick(16);
    EXPECT_FLOAT_EQ(FrameGetOpacity(m_status), 1.0f);
    GmAgentSelectionGetState(m_frame, &agent, &pulse);
    EXPECT_FALSE(pulse);
}

TEST_F(GmAgentSelectionTest, ItTakesTheWidthAndAFifthOfItInHeight) {
    FrameInsets insets = {};
    FrameGetInsets(m_frame, &insets);
    EXPECT_EQ(insets.left, 0);
    EXPECT_EQ(insets.top, 1);
    EXPECT_EQ(insets.bottom, 2);
    // A width of 300 gives 300 / 5 = 60, plus the insets 1 + 2, which is 63. With only 40
    // available the height is cut to 40.
    const struct {
        Coord2f available, size;
    } cases[] = {{{300, 100}, {300, 63}}, {{300, 40}, {300, 40}}};   // the insets' 3 added
    for (const auto &c : cases) {
        Coord2f size = {};
        FrameMeasure(&size, m_frame, &c.available);
        EXPECT_FLOAT_EQ(size.x, c.size.x);
        EXPECT_FLOAT_EQ(size.y, c.size.y);
    }
    Coord2f button = {};
    FrameMeasureUnbounded(&button, m_clear);
    EXPECT_FLOAT_EQ(button.x, 16);
    EXPECT_FLOAT_EQ(button.y, 16);
}

}  // namespace GmAgentSelectionTestNs
