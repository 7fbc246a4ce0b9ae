// The agent status row and its condition dots on the agent views with the character client's
// characters: the bar messages for styles and stat records (the table worked out by hand), the
// empty row, the health colour source, clicks and call-outs under the call-target key, the
// selection's yellow name and its outpost rule; the dots by status bit and combo state, and their
// layout in a 10-unit strip.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Client/AgentView/AvApi.h"
#include "Client/AgentView/AvView.h"
#include "Client/Char/CharCliInt.h"
#include "Client/Char/CharUiMsg.h"
#include "Client/Mission/MissionCli.h"
#include "Client/Mission/MissionCliInt.h"
#include "Client/Ui/Controls/UiCtlBar.h"
#include "Client/Ui/Game/GmAgentName.h"
#include "Client/Ui/Game/GmAgentStatus.h"
#include "Client/Ui/Game/GmAgentStatusDot.h"
#include "Client/Ui/Game/GmView.h"
#include "Client/World/World.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Event/EvtFrameMsg.h"
#include "Tests/Support/GmAgentWorld.h"
#include "Tests/Support/GmViewHost.h"

namespace GmAgentStatusTestNs {

// Agent ids: CHAR and OTHER are created as monsters and GADGET as a non-character.
constexpr u32 CHAR = 10, OTHER = 11, GADGET = 12;
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float Inf = std::numeric_limits<float>::infinity();

// ---- the stat records the rows read, and what their bars and labels were told ---------------------------
AvStatBars g_health, g_energy;
// The agent id is ignored, so every row reads the same two records. A test changes what a row
// shows by changing these globals before the row's next redraw.
void StatSource(u32, BOOL energy, AvStatBars *out) {
    *out = energy ? g_energy : g_health;
}

// The last state a bar was told. The defaulted comparison covers every field, so one check also
// catches an unexpected hover, selection or text.
struct Bar {
    u32 value = 0;
    std::u16string text;
    u32 limit = 0;
    int pips = 0;
    u32 color = 0;
    u32 skin = 0;
    bool hover = false, selected = false;
    bool operator==(const Bar &) const = default;
};
std::map<FrameId, Bar> g_bars;
std::map<FrameId, u32> g_nameColor;

// Sits on top of a bar as an extra class and keeps the latest value of each message it knows.
// Every message is passed on to FrameDefProc afterwards, so recording swallows nothing.
int RecordProc(const FrameMsgHdr *hdr, void *data, void *result) {
    const uintptr_t word = uintptr_t(data);
    Bar &bar = g_bars[hdr->frameId];
    switch (hdr->msgId) {
    case CTL_PROGRESS_MSG_SET_CURRENT: bar.value = u32(word); break;
    case CTL_PROGRESS_MSG_SET_CODED_TEXT: bar.text = data ? static_cast<const char16_t *>(data) : u""; break;
    case UI_CTL_STATBAR_MSG_SET_LIMIT: bar.limit = u32(word); break;
    // Read as a signed word, because degeneration gives negative pips such as -1.
    case UI_CTL_STATBAR_MSG_SET_ARROWS: bar.pips = int(intptr_t(data)); break;
    case UI_CTL_STATBAR_MSG_SET_COLOR_ID: bar.color = u32(word); break;
    case UI_CTL_STATBAR_MSG_SET_SKIN: bar.skin = u32(word); break;
    case UI_CTL_STATBAR_MSG_SET_OVERLAY_1: bar.hover = data != nullptr; break;
    case UI_CTL_STATBAR_MSG_SET_OVERLAY_2: bar.selected = data != nullptr; break;
    default: break;
    }
    return FrameDefProc(hdr, data, result);
}
// Does for the name label what RecordProc does for the bars, keeping only the last colour.
int RecordNameProc(const FrameMsgHdr *hdr, void *data, void *result) {
    if (hdr->msgId == GM_AGENT_NAME_MSG_SET_COLOR)
        g_nameColor[hdr->frameId] = u32(uintptr_t(data));
    return FrameDefProc(hdr, data, result);
}

std::vector<std::string> g_log;
void CaptureLog(unsigned, const char16_t *text) {
    g_log.push_back(GmViewSupport::Utf8(text));
}

// A copy of the fields that matter in a selection message, so that they can be compared after the
// message's own data is gone.
struct Select {
    u32 msgId, flags, id;
    bool operator==(const Select &) const = default;
};

// Drives real rows through the frame system and observes them at four points: the recorders on
// bars and label, a listener frame for selection messages, the parent for notifications, and the
// sink for words sent to the world.
class GmAgentStatusTest : public GmViewSupport::GmViewHost {
protected:
    void SetUp() override {
        GmViewHost::SetUp();
        // A member rather than a local, because the agent world is given its address and is torn
        // down only in TearDown.
        m_avProcs = GmViewSupport::AgentCharProcs();
        GmViewSupport::AgentWorldSetUp(&m_avProcs);
        WorldSendSinkSet(GmViewSupport::SentWordsSink, nullptr);
        SetMap(MISSION_MAP_GAME);
        GmViewSupport::AgentCreate(CHAR, CHAR_CLASS_MONSTER_BASE + 1, 1);
        GmViewSupport::AgentCreate(OTHER, CHAR_CLASS_MONSTER_BASE + 1, 1);
        GmViewSupport::AgentCreate(GADGET, AV_KIND_GADGET, AV_TEST_VIEW_DEF);
        GmAgentStatusSetStatSourceForTest(StatSource);
        // The fields are fraction, maximum, rate, cap and status bits. This record reads as half
        // health out of 480, a rate of 0.01 and a cap at three quarters.
        g_health = {0.5f, 480, 0.01f, 0.75f, 0};
        g_energy = {0.25f, 30, 0.1f, 1.0f, 0};
        g_bars.clear();
        g_nameColor.clear();
        g_log.clear();
        // Discards whatever was sent during the setup, so a test sees only its own words.
        GmViewSupport::TakeSentWords();
        m_listener = Make();
        FrameRegisterMsg(m_listener, UI_MSG_GAME_SELECT);
        FrameRegisterMsg(m_listener, UI_MSG_GAME_SELECT_PLAYER);
        // Selections are taken only at the listener and notifications only at the parent.
        // Notification ids below FRAME_NOTIFY_EX are dropped, so m_notes can be compared as a
        // whole list.
        FrameTestReact() = [this](const FrameMsgHdr *hdr, void *data, void *) {
            if (hdr->frameId == m_listener && (hdr->msgId == UI_MSG_GAME_SELECT || hdr->msgId == UI_MSG_GAME_SELECT_PLAYER)) {
                const auto *select = static_cast<const UiMsgGameSelect *>(data);
                m_selects.push_back({hdr->msgId, select->selectFlags, select->agent});
            } else if (hdr->frameId == m_parent && hdr->msgId == FRAME_MSG_NOTIFY &&
                       static_cast<const FrameMsgNotify *>(data)->notifyId >= FRAME_NOTIFY_EX) {
                m_notes.push_back(static_cast<const FrameMsgNotify *>(data)->notifyId);
            }
            return 0;
        };
    }
    // The reaction goes first because it captures this. The remaining frames are destroyed while
    // the agent world still exists, since several tests leave their rows behind.
    void TearDown() override {
        FrameTestReact() = nullptr;
        LogRemoveHandler(CaptureLog);
        // Releases the key that HoldCallTarget pressed, so that it is not still held in the next
        // test. It is sent after every test, whether or not the key was used.
        EventKeyPayload up = {20, 0, 0};
        EventTrackInput(EVENT_KEY_UP, &up);
        GmAgentStatusSetStatSourceForTest(nullptr);
        WorldSendSinkSet(nullptr, nullptr);
        DestroyView();
        FrameDestroyChildren(m_parent);
        GmViewSupport::AgentWorldTearDown();
        MissionCliSetGameInfoForTest(nullptr);
        GmViewHost::TearDown();
    }

    // Sets only the map. The HUD test needs a mission as well and writes it into the mission
    // context itself.
    static void SetMap(u32 map) {
        const MissionCliGameInfo info = {map, 5, false};
        MissionCliSetGameInfoForTest(&info);
    }
    // A row of the styles for the agent at (100, 100), 300 x 40, its bars and label recorded.
    FrameId Row(u32 styles, u32 agent) {
        // The agent id is passed as the creation parameter. The recorders can be attached only
        // after creation and miss what was sent during it, so the row is redrawn once before it is
        // returned. Bars or a label that the styles leave out are skipped.
        const FrameId row = Place(FrameCreate(m_parent, styles, 0x77, GmAgentStatusProc,
                                              reinterpret_cast<void *>(uintptr_t(agent)), nullptr),
                                  100, 100, 300, 40);
        for (const u32 code : {AGENT_STATUS_CHILD_HEALTH, AGENT_STATUS_CHILD_ENERGY})
            if (const FrameId bar = FrameGetChild(row, code))
                FrameAddClass(bar, RecordProc, 0);
        if (const FrameId label = FrameGetChild(row, AGENT_STATUS_CHILD_NAME))
            FrameAddClass(label, RecordNameProc, 0);
        Redraw();
        return row;
    }
    // The rows redraw their bars each update.
    void Redraw() { Tick(16); }
    // A missing bar is reported without ending the test; the caller then gets the record kept
    // under frame id 0.
    static Bar BarOf(FrameId row, u32 code) {
        const FrameId bar = FrameGetChild(row, code);
        EXPECT_TRUE(bar) << code;
        return g_bars[bar];
    }
    // Gives 0 when no colour was recorded, which matches none of the colours the tests expect.
    static u32 NameColor(FrameId row) { return g_nameColor[FrameGetChild(row, AGENT_STATUS_CHILD_NAME)]; }
    // Bit 0x10 marks the dead. The update follows the status change so that the view's flags show
    // it, and the assert confirms this before a test relies on it.
    static void Kill(u32 agent) {
        AvSetCharStatus(agent, 0x10);
        AvUpdate(0.016f);
        ASSERT_TRUE(AvGetFlags(agent) & 0x10);
    }
    // Sets the stored manual target and also broadcasts the change, so a row finds the same target
    // whether it asks the agent view or reads the message.
    static void Targets(u32 manual) {
        AvSetManualTargetForTest(manual);
        AvUiSelectTargets targets = {manual, 1, 0, 0, manual, 1};
        FrameBroadcastMsg(UI_MSG_SELECT_TARGETS, &targets, nullptr);
    }
    // Key action 148 (call target) held on key 20.
    static void HoldCallTarget() {
        // The table starts as the identity, so every key except 20 keeps its own meaning. The key
        // stays down until TearDown releases it.
        u32 remap[FRAME_KEYS];
        for (u32 i = 0; i < FRAME_KEYS; ++i)
            remap[i] = i;
        remap[20] = 148;
        FrameKeySetRemapTable(FRAME_KEYS, remap);
        EventKeyPayload down = {20, 0, 0};
        EventTrackInput(EVENT_KEY_DOWN, &down);
    }
    // Taking empties the list, so each check covers only what happened since the previous one.
    // TakeNotes works the same way.
    std::vector<Select> TakeSelects() { return std::exchange(m_selects, {}); }
    std::vector<u32> TakeNotes() { return std::exchange(m_notes, {}); }

    AvCharCliProcs m_avProcs = {};
    FrameId m_listener = 0;
    std::vector<Select> m_selects;
    std::vector<u32> m_notes;
};

// Builds the coded text a compact bar should receive for n. The tests compare the encoded strings,
// not displayed digits.
std::u16string Number(u32 n) {
    return TextEncode(4, TEXT_PARAM_NUM_1, n, 0);
}

// ---- bars ---------------------------------------------------------------------------------------------------

// Value round(min(fraction, cap) x 2048), second value round(cap x 2048) (with scale s: s x low and
// s), pips round(rate x maximum / divisor) (health 2, energy 0.33), the number of the compact style
// floor(max(minimum, low x maximum) + 0.001) (health minimum 1; 0 for a dead record), skin by the
// record's bits.
TEST_F(GmAgentStatusTest, StylesTimesStatRecordsGiveTheBarMessages) {
    // The wanted bars list value, text, limit, pips, colour and skin in that order; hover and
    // selected stay false.
    struct Case {
        const char *what;
        u32 styles;
        AvStatBars health, energy;
        Bar wantHealth, wantEnergy;
    };
    const u32 both = AGENT_STATUS_STYLE_SHOW_HEALTH | AGENT_STATUS_STYLE_SHOW_ENERGY;
    const u32 compact = both | AGENT_STATUS_STYLE_COMPACT;
    // In the compact case health 0.8 is capped at 0.5: the value is 0.5 x 2048 = 1024, the number
    // 0.5 x 500 = 250, and the pips -0.004 x 500 / 2 = -1. In the hexed case both value and limit
    // are scaled by 0.8, giving 1638. In the last case an infinite rate gives 0 pips, a huge one
    // stops at 100, a cap of 3 counts as 1 and a NaN cap as 0.
    const Case cases[] = {
        {"plain", both, {0.5f, 480, 0.01f, 0.75f, 0}, {0.25f, 30, 0.1f, 1, 0},
         {1024, u"", 1536, 2, 8, 5}, {512, u"", 2048, 9, 8, 3}},
        {"compact, cap below the fraction", compact, {0.8f, 500, -0.004f, 0.5f, 0}, {0.4f, 25, 0, 1, 0},
         {1024, Number(250), 1024, -1, 8, 5}, {819, Number(10), 2048, 0, 8, 3}},
        {"scaled and hexed", compact, {1, 600, 0, 1, 0x420}, {0, 40, 0, 1, 0},
         {1638, Number(600), 1638, 0, 8, 1}, {0, Number(0), 2048, 0, 8, 3}},
        {"bleeding beats degeneration", both, {0.5f, 100, 0, 1, 0x41}, {1, 50, 0, 1, 0},
         {1024, u"", 2048, 0, 8, 7}, {2048, u"", 2048, 0, 8, 3}},
        {"degeneration", both, {0.5f, 100, 0, 1, 0x1}, {1, 50, 0, 1, 0},
         {1024, u"", 2048, 0, 8, 0}, {2048, u"", 2048, 0, 8, 3}},
        {"dead record", compact, {0, 480, 0, 1, 0x10}, {0, 30, 0, 1, 0x10},
         {0, Number(0), 2048, 0, 8, 5}, {0, Number(0), 2048, 0, 8, 3}},
        {"small health shows at least 1", compact, {0.001f, 100, 0, 1, 0}, {0.001f, 100, 0, 1, 0},
         {2, Number(1), 2048, 0, 8, 5}, {2, Number(0), 2048, 0, 8, 3}},
        {"server values out of range", compact, {1.7f, 480, Inf, 3.0f, 0}, {-0.5f, 30, 1000, NaN, 0},
         {2048, Number(480), 2048, 0, 8, 5}, {0, Number(0), 0, 100, 8, 3}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The records have to be in place before Row, which redraws once and so fixes what is
        // compared.
        g_health = c.health;
        g_energy = c.energy;
        const FrameId row = Row(c.styles, CHAR);
        EXPECT_EQ(BarOf(row, AGENT_STATUS_CHILD_HEALTH), c.wantHealth);
        EXPECT_EQ(BarOf(row, AGENT_STATUS_CHILD_ENERGY), c.wantEnergy);
        FrameDestroy(row);
    }
}

TEST_F(GmAgentStatusTest, HealthColourIsTheCharacterViewsTeamWithItsStyle) {
    const u32 styles = AGENT_STATUS_STYLE_SHOW_HEALTH | AGENT_STATUS_STYLE_VIEW_HEALTH_COLOR;
    g_health = {0.5f, 480, 0, 1, 0x41};   // the record's bits no longer choose the skin
    // The team the character client gave the view; none without one, the last indexed colour for
    // a team beyond them.
    const std::pair<u32, u32> teams[] = {{3, 3}, {1, 1}, {7, 7}, {0, 8}, {12, 7}};
    for (const auto &[team, want] : teams) {
        SCOPED_TRACE(team);
        AvCharSetNameColorIndex(CHAR, team);
        const FrameId row = Row(styles, CHAR);
        EXPECT_EQ(BarOf(row, AGENT_STATUS_CHILD_HEALTH).color, want);
        EXPECT_EQ(BarOf(row, AGENT_STATUS_CHILD_HEALTH).skin, 5u);
        FrameDestroy(row);
    }

    // Character data without a valid view: 7, the agent view not asked (it would log).
    LogAddHandler(CaptureLog);
    // This id gets character data but is never created as an agent. The two asserts below make
    // sure that this half-present state really holds.
    constexpr u32 PENDING = 40;
    AvCharSetProfessions(PENDING, 1, 0);
    AvCharSetNameColorIndex(PENDING, 3);
    ASSERT_TRUE(AvIsChar(PENDING));
    ASSERT_FALSE(AvValidate(PENDING));
    const FrameId row = Row(styles, PENDING);
    // The index 3 set above is not used: without a valid view the row takes the fallback colour.
    EXPECT_EQ(BarOf(row, AGENT_STATUS_CHILD_HEALTH).color, 7u);
    EXPECT_FALSE(GmViewSupport::Has(g_log, "health colour"));
    FrameDestroy(row);
}

TEST_F(GmAgentStatusTest, NothingToShowGreysTheNameAndEmptiesBothBars) {
    const FrameId row = Row(AGENT_STATUS_STYLE_SHOW_HEALTH | AGENT_STATUS_STYLE_SHOW_ENERGY, CHAR);
    EXPECT_TRUE(FrameIsShown(FrameGetChild(row, AGENT_STATUS_CHILD_DOTS)));
    // Null data means there is nothing to show; the non-null value further down brings the agent
    // back.
    FrameSendMsg(row, AGENT_STATUS_MSG_SHOW, nullptr, nullptr);
    Redraw();
    EXPECT_EQ(NameColor(row), 0xFF808080u);
    // The empty bar has value 0 but a full limit of 2048, and its skin 2 differs from the one used
    // for a non-character.
    const Bar empty = {0, u"", 2048, 0, 8, 2};
    EXPECT_EQ(BarOf(row, AGENT_STATUS_CHILD_HEALTH), empty);
    EXPECT_EQ(BarOf(row, AGENT_STATUS_CHILD_ENERGY), empty);
    EXPECT_FALSE(FrameIsShown(FrameGetChild(row, AGENT_STATUS_CHILD_DOTS)));
    // An empty row takes no mouse input. The flags come back as 0x11 once it shows its agent
    // again.
    EXPECT_EQ(FrameGetMouseFlags(row), 0u);

    FrameSendMsg(row, AGENT_STATUS_MSG_SHOW, reinterpret_cast<void *>(1), nullptr);
    Redraw();
    EXPECT_EQ(NameColor(row), 0xFFFFFFFFu);
    EXPECT_EQ(BarOf(row, AGENT_STATUS_CHILD_HEALTH).value, 1024u);
    EXPECT_EQ(FrameGetMouseFlags(row), 0x11u);
}

TEST_F(GmAgentStatusTest, NonCharactersAndDeadAgents) {
    const u32 styles = AGENT_STATUS_STYLE_SHOW_HEALTH | AGENT_STATUS_STYLE_SHOW_ENERGY;
    FrameId row = Row(styles, GADGET);
    EXPECT_EQ(BarOf(row, AGENT_STATUS_CHILD_HEALTH), (Bar{0, u"", 2048, 0, 8, 8}));
    EXPECT_EQ(BarOf(row, AGENT_STATUS_CHILD_ENERGY), (Bar{0, u"", 2048, 0, 8, 8}));
    FrameDestroy(row);
    // With this style a non-character gets a full health bar. It does not come from the stat
    // source, whose record would give 1024 with a limit of 1536.
    row = Row(styles | AGENT_STATUS_STYLE_ANY_AGENT, GADGET);
    EXPECT_EQ(BarOf(row, AGENT_STATUS_CHILD_HEALTH), (Bar{2048, u"", 2048, 0, 8, 5}));
    FrameDestroy(row);

    // The dead flag follows the status messages and greys the name.
    row = Row(styles, CHAR);
    // The fields are the agent, the new status bits and the mask of bits that changed. The colour
    // is checked with no redraw in between, so the message itself has to update the name.
    AvUiStatusChanged change = {CHAR, 0x10, 0x10};
    FrameBroadcastMsg(UI_MSG_AGENT_STATUS_CHANGED, &change, nullptr);
    EXPECT_EQ(NameColor(row), 0xFFA0A0A0u);
    change = {CHAR, 0, 0x10};
    FrameBroadcastMsg(UI_MSG_AGENT_STATUS_CHANGED, &change, nullptr);
    EXPECT_EQ(NameColor(row), 0xFFFFFFFFu);
    FrameDestroy(row);

    // The view's life with its style.
    row = Row(styles | AGENT_STATUS_STYLE_TRACK_VIEW, CHAR);
    u32 agent = CHAR;
    // Only the message is broadcast and the agent itself stays alive, so the row must be reacting
    // to the message. The grey differs from those of a dead agent and of an empty row.
    FrameBroadcastMsg(UI_MSG_AGENT_DESTROYED, &agent, nullptr);
    EXPECT_EQ(NameColor(row), 0xFFC0C0C0u);
    FrameBroadcastMsg(UI_MSG_AGENT_CHAR_CREATED, &agent, nullptr);
    EXPECT_EQ(NameColor(row), 0xFFFFFFFFu);
}

// ---- clicks -------------------------------------------------------------------------------------------------

TEST_F(GmAgentStatusTest, CompactRowCallsOutUnderTheCallTargetKey) {
    // The two style words share 0x82000 and differ in one bit, which picks the bar: 0x20000 for
    // health and 0x10000 for energy.
    const u32 hudHealth = 0xA2000, hudEnergy = 0x92000;
    const FrameId health = Row(hudHealth, CHAR);
    EXPECT_FALSE(FrameGetChild(health, AGENT_STATUS_CHILD_NAME));
    EXPECT_FALSE(FrameGetChild(health, AGENT_STATUS_CHILD_DOTS));
    // The row covers 100 to 400 across and 100 to 140 down, so this point lies inside it.
    Click(150, 110);
    EXPECT_EQ(TakeSelects(), (std::vector<Select>{{UI_MSG_GAME_SELECT, 6, CHAR}}));
    EXPECT_TRUE(GmViewSupport::TakeSentWords().empty());

    HoldCallTarget();
    Click(150, 110);
    // The second word says what is called out: 5 from the health row, 1 from the energy row, and 0
    // once the agent is dead. The third word is the agent.
    EXPECT_EQ(GmViewSupport::TakeSentWords(), (std::vector<std::vector<u32>>{{34, 5, CHAR}}));
    // The call-out does not replace the selection; the same click still sends it.
    EXPECT_EQ(TakeSelects(), (std::vector<Select>{{UI_MSG_GAME_SELECT, 6, CHAR}}));
    FrameDestroy(health);

    // The health row had to be destroyed first, as this one takes the same place and receives the
    // same clicks.
    const FrameId energy = Row(hudEnergy, CHAR);
    Click(150, 110);
    EXPECT_EQ(GmViewSupport::TakeSentWords(), (std::vector<std::vector<u32>>{{34, 1, CHAR}}));
    Kill(CHAR);
    // The agent is set again after the kill, and the next call-out then carries 0 instead of 1.
    FrameSendMsg(energy, AGENT_STATUS_MSG_SET_AGENT, reinterpret_cast<void *>(uintptr_t(CHAR)), nullptr);
    Click(150, 110);
    EXPECT_EQ(GmViewSupport::TakeSentWords(), (std::vector<std::vector<u32>>{{34, 0, CHAR}}));
    // Drops the selections left by the two clicks on the energy row, so the double click is
    // checked alone.
    TakeSelects();

    // A double click of the compact style keeps "no interact".
    MoveTo(150, 110);
    // The last argument marks the press as a double click, so no separate first click is sent and
    // only one selection follows.
    SendMouse(EVENT_MOUSE_DOWN, 0, 150, 110, 1);
    SendMouse(EVENT_MOUSE_UP, 0, 150, 110);
    EXPECT_EQ(TakeSelects(), (std::vector<Select>{{UI_MSG_GAME_SELECT, 7, CHAR}}));
}

TEST_F(GmAgentStatusTest, ClicksSelectThePlayerOrAgentAndNotifyInOutposts) {
    const FrameId row = Row(AGENT_STATUS_STYLE_SHOW_HEALTH, CHAR);
    // The key is held here too, yet no words are sent: a row without the compact style does not
    // call out.
    HoldCallTarget();
    Click(150, 110);
    MoveTo(150, 110);
    SendMouse(EVENT_MOUSE_DOWN, 0, 150, 110, 1);
    SendMouse(EVENT_MOUSE_UP, 0, 150, 110);
    // A single click gives flags 6. The double click adds bit 1 and, in this style, drops bit 4,
    // which makes 3; the compact row keeps bit 4 and gives 7.
    EXPECT_EQ(TakeSelects(), (std::vector<Select>{{UI_MSG_GAME_SELECT, 6, CHAR}, {UI_MSG_GAME_SELECT, 3, CHAR}}));
    EXPECT_TRUE(GmViewSupport::TakeSentWords().empty());
    EXPECT_TRUE(TakeNotes().empty());

    // A party player's row selects the player; in an outpost the parent hears of it.
    constexpr u32 PLAYER = 7;
    // Links the party player to an agent so that the row has one to show. The link is cleared at
    // the end of the test, before the agent world is torn down.
    CharCliPlayerGet(CharCliGetContext(), PLAYER)->agent = OTHER;
    SetMap(MISSION_MAP_OUTPOST);
    FrameSendMsg(row, AGENT_STATUS_MSG_SET_PLAYER, reinterpret_cast<void *>(uintptr_t(PLAYER)), nullptr);
    // Setting the player may itself notify the parent, so the list is emptied to leave only what
    // the click causes.
    TakeNotes();
    Click(150, 110);
    // The message carries the player id, not the id of the agent the player stands for.
    EXPECT_EQ(TakeSelects(), (std::vector<Select>{{UI_MSG_GAME_SELECT_PLAYER, 6, PLAYER}}));
    EXPECT_EQ(TakeNotes(), (std::vector<u32>{AGENT_STATUS_NOTIFY_SELECTED}));
    CharCliPlayerGet(CharCliGetContext(), PLAYER)->agent = 0;
}

// ---- selection ----------------------------------------------------------------------------------------------

TEST_F(GmAgentStatusTest, SelectedNameTurnsYellowAndStaysSoInOutposts) {
    const u32 styles = AGENT_STATUS_STYLE_SHOW_HEALTH | AGENT_STATUS_STYLE_SELECTION;
    FrameId row = Row(styles, CHAR);
    Targets(CHAR);
    EXPECT_EQ(NameColor(row), 0xFFFFEB46u);
    EXPECT_TRUE(BarOf(row, AGENT_STATUS_CHILD_HEALTH).selected);
    Targets(OTHER);
    EXPECT_EQ(NameColor(row), 0xFFFFFFFFu);
    EXPECT_FALSE(BarOf(row, AGENT_STATUS_CHILD_HEALTH).selected);
    // Neither being selected nor losing the selection notifies the parent on this map; only the
    // outpost part below expects a notification.
    EXPECT_TRUE(TakeNotes().empty());
    FrameDestroy(row);

    SetMap(MISSION_MAP_OUTPOST);
    row = Row(styles, CHAR);
    Targets(CHAR);
    EXPECT_EQ(TakeNotes(), (std::vector<u32>{AGENT_STATUS_NOTIFY_SELECTED}));
    // In an outpost another target does not take the yellow away. The row stays selected until it
    // is told otherwise.
    Targets(OTHER);
    EXPECT_EQ(NameColor(row), 0xFFFFEB46u);
    EXPECT_TRUE(TakeNotes().empty());
    // Message 73 clears it.
    FrameSendMsg(row, AGENT_STATUS_MSG_SET_SELECTED, nullptr, nullptr);
    EXPECT_EQ(NameColor(row), 0xFFFFFFFFu);

    // Without the selection style the name stays white.
    const FrameId plain = Row(AGENT_STATUS_STYLE_SHOW_HEALTH, OTHER);
    // OTHER is the current target at this point, so the white name comes from the missing style
    // and not from the lack of a selection.
    EXPECT_EQ(NameColor(plain), 0xFFFFFFFFu);
}

TEST_F(GmAgentStatusTest, MeasureByStyle) {
    const Coord2f available = {300, 100};
    // Measures a row without an agent, so the size depends on the styles alone. The available
    // height of 100 is more than any of the results needs.
    const auto measure = [&](u32 styles) {
        const FrameId row = FrameCreate(m_parent, styles, 0x78, GmAgentStatusProc, nullptr, nullptr);
        Coord2f size;
        FrameMeasure(&size, row, &available);
        FrameDestroy(row);
        return std::pair<float, float>(size.x, size.y);
    };
    EXPECT_EQ(measure(AGENT_STATUS_STYLE_SHOW_HEALTH), std::make_pair(300.0f, 22.0f));
    // The second bar adds 12 to the height, 22 + 12 = 34, while the width is always the full one
    // offered.
    EXPECT_EQ(measure(AGENT_STATUS_STYLE_SHOW_HEALTH | AGENT_STATUS_STYLE_SHOW_ENERGY), std::make_pair(300.0f, 34.0f));
    EXPECT_EQ(measure(0xA2000), std::make_pair(300.0f, 24.0f));
}

// ---- the player's rows on the HUD ---------------------------------------------------------------------------

TEST_F(GmAgentStatusTest, HudShowsThePlayersEnergyAndHealthOnCompactThinRows) {
    // The controlled agent, the map and the mission are set before the view is created, so its
    // stat rows start out with an agent to show.
    AvSetControlledAgent(CHAR);
    MissionCliGetContext()->map = MISSION_MAP_GAME;
    MissionCliGetContext()->mission = PlainMission();
    ASSERT_TRUE(CreateView());
    const FrameId energy = Child(GM_VIEW_CHILD_STAT_ENERGY), health = Child(GM_VIEW_CHILD_STAT_HEALTH);
    ASSERT_TRUE(energy && health);
    EXPECT_TRUE(FrameGetChild(energy, AGENT_STATUS_CHILD_ENERGY));
    EXPECT_FALSE(FrameGetChild(energy, AGENT_STATUS_CHILD_HEALTH));
    EXPECT_TRUE(FrameGetChild(health, AGENT_STATUS_CHILD_HEALTH));
    EXPECT_FALSE(FrameGetChild(health, AGENT_STATUS_CHILD_ENERGY));
    // Neither HUD row has a name label or condition dots, as with the compact rows above.
    for (const FrameId row : {energy, health})
        EXPECT_FALSE(FrameGetChild(row, AGENT_STATUS_CHILD_NAME) || FrameGetChild(row, AGENT_STATUS_CHILD_DOTS));
    FrameAddClass(FrameGetChild(energy, AGENT_STATUS_CHILD_ENERGY), RecordProc, 0);
    FrameAddClass(FrameGetChild(health, AGENT_STATUS_CHILD_HEALTH), RecordProc, 0);
    Redraw();
    // Energy is 0.25 x 2048 = 512, and 0.25 x 30 = 7.5 is shown as 7. Health in the next line is
    // 0.5 x 480 = 240, with a limit of 0.75 x 2048 = 1536.
    EXPECT_EQ(BarOf(energy, AGENT_STATUS_CHILD_ENERGY), (Bar{512, Number(7), 2048, 9, 8, 3}));
    EXPECT_EQ(BarOf(health, AGENT_STATUS_CHILD_HEALTH), (Bar{1024, Number(240), 1536, 2, 8, 5}));
    DestroyView();
}

// ---- dots ---------------------------------------------------------------------------------------------------

class GmAgentStatusDotTest : public GmAgentStatusTest {
protected:
    FrameId Strip(u32 agent) {
        return Place(FrameCreate(m_parent, 0, 0x79, GmAgentStatusDotProc, reinterpret_cast<void *>(uintptr_t(agent)),
                                 nullptr),
                     0, 0, 100, 10);
    }
    // One character per child in code order, 1 for a shown icon, so the combo icon is the first
    // character and the status dots follow.
    static std::string Shown(FrameId strip) {
        std::string out;
        for (u32 code = 0; code < GM_AGENT_STATUS_DOT_CHILDREN; ++code)
            out += FrameIsShown(FrameGetChild(strip, code)) ? '1' : '0';
        return out;
    }
    // Only broadcasts the state; the value kept for the character is not changed.
    static void Combo(u32 agent, u32 state) {
        AvUiAgentValue value = {agent, state};
        FrameBroadcastMsg(UI_MSG_AGENT_COMBO_STATE, &value, nullptr);
    }
};

TEST_F(GmAgentStatusDotTest, DotsFollowTheirStatusBitsAndTheComboItsStates) {
    const FrameId strip = Strip(CHAR);
    EXPECT_EQ(Shown(strip), "00000");
    // Each of the codes 1 to 4 follows a single bit: 0x80, 0x2, 0x800 and 0x8000. Their sum 0x8882
    // lights all four at once, and the dead bit 0x10 lights none.
    const struct {
        u32 status;
        const char *shown;
    } bits[] = {{0x80, "01000"}, {0x2, "00100"}, {0x800, "00010"}, {0x8000, "00001"}, {0x8882, "01111"}, {0x10, "00000"}};
    for (const auto &b : bits) {
        // The mask covers all bits, so every case replaces the dots of the one before and needs no
        // reset.
        AvUiStatusChanged change = {CHAR, b.status, 0xFFFFFFFF};
        FrameBroadcastMsg(UI_MSG_AGENT_STATUS_CHANGED, &change, nullptr);
        EXPECT_EQ(Shown(strip), b.shown) << std::hex << b.status;
    }
    // Changes that miss the dots' bits, and other agents, leave them.
    AvUiStatusChanged change = {CHAR, 0x80, 0x10};
    FrameBroadcastMsg(UI_MSG_AGENT_STATUS_CHANGED, &change, nullptr);
    change = {OTHER, 0x80, 0x80};
    FrameBroadcastMsg(UI_MSG_AGENT_STATUS_CHANGED, &change, nullptr);
    EXPECT_EQ(Shown(strip), "00000");

    const FrameId combo = FrameGetChild(strip, GM_AGENT_STATUS_DOT_CHILD_COMBO);
    // State 0 means no combo, so the images start at state 1: state 1 shows image 0 and state 2
    // image 1.
    for (u32 state = 1; state < CHAR_COMBO_STATES; ++state) {
        Combo(CHAR, state);
        EXPECT_EQ(Shown(strip), "10000") << state;
        EXPECT_EQ(CtlImageListGetIndex(combo), state - 1);
    }
    Combo(CHAR, 0);
    EXPECT_EQ(Shown(strip), "00000");
    Combo(CHAR, 2);
    // A combo state for another agent hides this strip's icon.
    Combo(OTHER, 1);
    EXPECT_EQ(Shown(strip), "00000");

    // A state outside the table from the server: hidden, one log line.
    Combo(CHAR, 2);
    LogAddHandler(CaptureLog);
    Combo(CHAR, 7);
    LogRemoveHandler(CaptureLog);
    EXPECT_EQ(Shown(strip), "00000");
    // Counts the matching lines, because a repeated report would also satisfy the text check that
    // follows.
    EXPECT_EQ(std::count_if(g_log.begin(), g_log.end(),
                            [](const std::string &line) { return line.find("combo state") != std::string::npos; }),
              1);
    EXPECT_TRUE(GmViewSupport::Has(g_log, "combo state 7"));
}

TEST_F(GmAgentStatusDotTest, ShowingAnAgentReadsItsViewAndNonCharactersShowNothing) {
    // Status and combo are stored before the strip exists and no message reaches it afterwards, so
    // it has to read them from the view. 0x8002 lights codes 2 and 4 and the combo code 0, which
    // gives 10101.
    AvSetCharStatus(CHAR, 0x8002);
    AvCharSetComboState(CHAR, 3);
    AvUpdate(0.016f);
    const FrameId strip = Strip(CHAR);
    EXPECT_EQ(Shown(strip), "10101");
    FrameSendMsg(strip, GM_AGENT_STATUS_DOT_MSG_SET_AGENT, reinterpret_cast<void *>(uintptr_t(GADGET)), nullptr);
    EXPECT_EQ(Shown(strip), "00000");
}

TEST_F(GmAgentStatusDotTest, TenUnitStripShowsTenByTenIcons) {
    const FrameId strip = Strip(CHAR);
    // Bits 0x80 and 0x2 show codes 1 and 2, and the combo message below adds code 0.
    AvUiStatusChanged change = {CHAR, 0x82, 0x82};
    FrameBroadcastMsg(UI_MSG_AGENT_STATUS_CHANGED, &change, nullptr);
    Combo(CHAR, 1);
    // The positions are read only after an update, which gives the strip the chance to lay out its
    // icons.
    Tick(16);
    // The icons run from the right edge leftwards: in a strip 100 wide, code n stands at 100 - 10
    // x (n + 1), so 90, 80 and 70.
    const struct {
        u32 code;
        float x;
    } placed[] = {{0, 90}, {1, 80}, {2, 70}};
    for (const auto &p : placed) {
        Coord2f pos, size;
        FrameGetRect(FrameGetChild(strip, p.code), &pos, &size, nullptr, nullptr);
        EXPECT_EQ(size.x, 10.0f) << p.code;
        EXPECT_EQ(size.y, 10.0f) << p.code;
        EXPECT_EQ(pos.x, p.x) << p.code;
        EXPECT_EQ(pos.y, 0.0f) << p.code;
    }
    const Coord2f available = {100, 10};
    Coord2f measured;
    FrameMeasure(&measured, strip, &available);
    // Three shown icons of 10 each make 30; the two hidden ones take no width.
    EXPECT_EQ(measured.x, 30.0f);
    EXPECT_EQ(measured.y, 10.0f);
}

}  // namespace GmAgentStatusTestNs
