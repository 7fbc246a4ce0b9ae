// The mission status display in its HUD host: the panels the mission and party messages make and
// drop, the score box's visibility, the third panel refused, the party wait and its leader, the
// outpost cancel button's four conditions, the clocks (countdown with the blink from 30 s, count
// up with hours from one hour), the buttons' clicks and the tournament window's queries, the
// chrome, the vertical stacking and the side-by-side layout beside a wide score box.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Time.h"
#include "Client/Const/Const.h"
#include "Client/Mission/MissionCli.h"
#include "Client/Char/CharCliInt.h"
#include "Client/Mission/MissionCliInt.h"
#include "Client/Party/PartyCliInt.h"
#include "Client/Ui/Game/GmMissionStatus.h"
#include "Client/Ui/Shared/GameUiMsg.h"
#include "Client/Ui/UiPlacementContainer.h"
#include "Client/Ui/UiTip/UiTip.h"
#include "Client/World/World.h"
#include "Client/World/WorldUiMsg.h"
#include "Client/World/WorldUiPayload.h"
#include "Engine/Controls/CtlText.h"
#include "Tests/Support/GmViewHost.h"

namespace GmMissionStatusTestNs {

// Goes out as the id in the tournament notices posted here, and the button test expects it back as
// the value of both broadcasts.
constexpr u32 TOURNAMENT = 7;
// Text ids are matched against coded strings, so the tests see which text or clock format was
// chosen without needing it decoded: kTextMs is expected at 3599 s and kTextHms at 3600 s.
constexpr u32 kTextHms = 31895, kTextMs = 31896, kTextPartyWait = 59834, kTextUnknownName = 3;

// Global because CaptureLog is a plain function with no context argument to carry the fixture;
// SetUp empties it, so a search finds only the running test's lines.
std::vector<std::string> g_log;
void CaptureLog(unsigned, const char16_t *text) {
    g_log.push_back(GmViewSupport::Utf8(text));
}

// The score box of a mission with scores is wider than tall (its list is a later window's).
int WideScoreBoxProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    // Answers the measure message alone with 200 by 40 and leaves the rest to the default
    // procedure. The width being greater than the height is what matters: it switches the panels
    // from stacking to the side-by-side layout.
    if (hdr->msgId == FRAME_MSG_MEASURE) {
        *static_cast<FrameMsgMeasure *>(msgData)->size = {200, 40};
        return 1;
    }
    return FrameDefProc(hdr, msgData, result);
}

// Reads the label's coded string, not its decoded words, so a comparison needs no text decode to
// have arrived. The result is a copy, since the array dies with the call.
std::u16string Coded(FrameId text) {
    TArray<char16_t> coded;
    CtlTextGetCodedText(text, &coded);
    return coded.Ptr();
}

// Fixture with the real host and status frame plus a listener frame that plays the other windows:
// it records what the buttons broadcast and answers the query whether the tournament window is
// open. Tests post world messages, then look at the child frames that result.
class GmMissionStatusTest : public GmViewSupport::GmViewHost {
protected:
    // The base set-up comes first, since the host and listener are made in its view. The status
    // frame is not created here: the host makes it, and slot 0 hands it out.
    void SetUp() override {
        GmViewHost::SetUp();
        // Past the throttle's memory of the lines earlier tests logged.
        static u32 s_testCount;
        // The static counter outlives the fixture, so the argument differs from test to test:
        // 1020000 for the first, 1040000 for the second.
        TimeAdvanceContextClock(1000000 + 20000 * ++s_testCount);
        g_log.clear();
        LogAddHandler(CaptureLog);
        m_host = FrameCreate(m_parent, 0, 85, GmMissionStatusHostProc, nullptr, u"MissionStatus");
        Place(m_host, 0, 300, 1000, 400);
        m_status = UiPlacementGetSlot(m_host, 0);
        m_listener = Make();
        const std::initializer_list<u32> msgs = {UI_MSG_MISSION_STATUS_PARTY, UI_MSG_OPEN_BATTLE_GUIDE,
                                                 UI_MSG_MISSION_STATUS_SHOWN};
        for (u32 msg : msgs)
            FrameRegisterMsg(m_listener, msg);
        // The hook also sees messages for other frames, hence the check on the listener. It
        // captures this, so TearDown has to drop it before the fixture goes away.
        FrameTestReact() = [this](const FrameMsgHdr *hdr, void *data, void *result) {
            if (hdr->frameId != m_listener)
                return 0;
            // This message is a question: the answer is written through result, so m_guideOpen
            // decides what a panel learns. The other two carry a pointer to a u32, whose value is
            // copied out at once.
            if (hdr->msgId == UI_MSG_MISSION_STATUS_SHOWN)
                *static_cast<int *>(result) = m_guideOpen;
            else if (hdr->msgId == UI_MSG_MISSION_STATUS_PARTY || hdr->msgId == UI_MSG_OPEN_BATTLE_GUIDE)
                m_broadcasts.push_back({hdr->msgId, *static_cast<const u32 *>(data)});
            return 0;
        };
    }
    // The log handler and the hook go before the base destroys the frames, so teardown messages no
    // longer reach this fixture. The party client belongs to a shared context, so its flags and
    // ready value are put back to 0 for the next test.
    void TearDown() override {
        LogRemoveHandler(CaptureLog);
        FrameTestReact() = nullptr;
        PartyClient &pc = PartyCliGetContext()->client;
        pc.flags = 0;
        pc.readyValue = 0;
        GmViewHost::TearDown();
    }

    // Gives 0 when the panel does not exist, which the tests use as the presence check. Look the
    // panel up again after a message that may replace it.
    FrameId Panel(u32 code) const { return FrameGetChild(m_status, code); }
    FrameId Score() const { return FrameGetChild(m_status, MISSION_STATUS_CHILD_SCORE); }
    // A null text removes the panel. Bits in kind choose the buttons: 1 | 2 | 4 gives party, guide
    // and cancel together, and 0 seconds is used where the clock does not matter.
    static void Tournament(const char16_t *text, u32 kind, u32 seconds) {
        const WorldTournamentNotice notice = {text, kind, TOURNAMENT, seconds};
        WorldUiPost(UI_MSG_MISSION_PROGRESS_TOURN, &notice);
    }
    // The record's order is seconds, flag, text, the reverse of the parameters here. An empty text
    // removes the panel, and flag 1 asks for the cancel button.
    static void Redirect(const char16_t *text, u32 flag, u32 seconds) {
        const WorldPartyFlag8 notice = {seconds, flag, text};
        WorldUiPost(UI_MSG_PARTY_FLAG_8, &notice);
    }
    // bit0 gives the panel the tip chrome and bit1 leaves out the clock; with both 0 it is a bare
    // panel with the mission's countdown.
    static void Objective(u32 bit0, u32 bit1) {
        const WorldMissionObjective objective = {bit0, bit1, u"\x0105"};
        WorldUiPost(UI_MSG_MISSION_OBJECTIVE, &objective);
    }
    static void Value(u32 msg, u32 value) {
        WorldUiPost(msg, &value);
    }
    // Writes a record straight into a panel, past the status frame's own rules, to reach flag and
    // timer mixes the messages do not give. The first field is the time in seconds, the third the
    // flags.
    static void Set(FrameId panel, MissionStatusRecord record) {
        FrameSendMsg(panel, MISSION_STATUS_PANEL_MSG_SET, &record, nullptr);
    }
    static std::u16string Clock(FrameId panel) {
        return Coded(FrameGetChild(panel, MISSION_STATUS_PANEL_CLOCK));
    }
    // Expected clocks come from the client's own formatter, so the tests check the number of
    // seconds and not the look of the text.
    static std::u16string Hms(unsigned seconds) {
        return ConstTimeFormatHms(seconds);
    }

    struct Broadcast {
        u32 msgId, value;
        // Lets the button test compare the whole vector, and with it the order of the broadcasts
        // and that there are no extra ones.
        bool operator==(const Broadcast &) const = default;
    };
    FrameId m_host = 0, m_status = 0, m_listener = 0;
    // Set it before posting the notice: a tournament panel takes its guide button's first state
    // from this answer.
    int m_guideOpen = 0;
    std::vector<Broadcast> m_broadcasts;
};

TEST_F(GmMissionStatusTest, TheHostPlacesTheStatusFrameWithTheScoreBox) {
    ASSERT_TRUE(m_status);
    EXPECT_TRUE(FrameHasClass(m_status, GmMissionStatusProc));
    ASSERT_TRUE(Score());
    EXPECT_TRUE(FrameIsShown(Score()));
    // The view's lock control reaches the status frame through the slot.
    Value(UI_MSG_PARTY_MEMBERSHIP_LOCK, 0);
    // The flag travels in the pointer value itself, not behind it. The lock was set to 0 just
    // before, so the wait panel can only come from this message.
    FrameSendMsg(m_status, MISSION_STATUS_MSG_PARTY_WAIT, reinterpret_cast<void *>(uintptr_t(1)), nullptr);
    EXPECT_TRUE(Panel(MISSION_STATUS_CHILD_WAIT));
}

TEST_F(GmMissionStatusTest, TheScoreBoxHidesWhileARedirectPartyWaitOrTournamentPanelShows) {
    const struct {
        const char *step;
        void (*post)();
        // The steps build on each other, so their order matters. The objective panel stays up from
        // the first step to the last, which shows that it never hides the score box: the box comes
        // back each time the other panel goes.
        bool scoreShown;
    } steps[] = {
        {"objective", [] { Objective(0, 0); }, true},
        {"redirect", [] { Redirect(u"\x0101", 0, 0); }, false},
        {"redirect gone", [] { Redirect(u"", 0, 0); }, true},
        {"tournament", [] { Tournament(u"\x0102", 0, 0); }, false},
        {"tournament gone", [] { Tournament(nullptr, 0, 0); }, true},
        {"party wait", [] { Value(UI_MSG_PARTY_MEMBERSHIP_LOCK, 1); }, false},
        {"party wait ends", [] { Value(UI_MSG_PARTY_MEMBERSHIP_LOCK, 0); }, true},
        {"objective cleared", [] { WorldUiPost(UI_MSG_MISSION_OBJECTIVE_CLEAR, nullptr); }, true},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.step);
        s.post();
        EXPECT_EQ(FrameIsShown(Score()), s.scoreShown);
    }
    EXPECT_FALSE(Panel(MISSION_STATUS_CHILD_WAIT) || Panel(MISSION_STATUS_CHILD_TOURNAMENT) ||
                 Panel(MISSION_STATUS_CHILD_OBJECTIVE));
}

TEST_F(GmMissionStatusTest, AThirdPanelIsRefusedAndTheTwoStay) {
    Redirect(u"\x0101", 0, 0);
    Tournament(u"\x0102", 0, 0);
    const FrameId wait = Panel(MISSION_STATUS_CHILD_WAIT), tournament = Panel(MISSION_STATUS_CHILD_TOURNAMENT);
    // With the wait and tournament panels up, the newcomer is dropped. The equal handles below
    // show that neither of the two was rebuilt to make room.
    Objective(0, 0);
    EXPECT_FALSE(Panel(MISSION_STATUS_CHILD_OBJECTIVE));
    EXPECT_EQ(Panel(MISSION_STATUS_CHILD_WAIT), wait);
    EXPECT_EQ(Panel(MISSION_STATUS_CHILD_TOURNAMENT), tournament);
    EXPECT_TRUE(GmViewSupport::Has(g_log, "!(redirectFrame && gameClock && partyWait)"));
    // Replacing one of the two is no third.
    Tournament(u"\x0103", 0, 0);
    EXPECT_TRUE(Panel(MISSION_STATUS_CHILD_TOURNAMENT));
}

TEST_F(GmMissionStatusTest, ThePartyWaitNamesTheLeaderOrText3) {
    PartyClient &pc = PartyCliGetContext()->client;
    // No own party: text 3 for the name, and a line.
    Value(UI_MSG_PARTY_MEMBERSHIP_LOCK, 1);
    const FrameId wait = Panel(MISSION_STATUS_CHILD_WAIT);
    ASSERT_TRUE(wait);
    const std::u16string text = Coded(FrameGetChild(wait, MISSION_STATUS_PANEL_TEXT));
    EXPECT_TRUE(GmViewSupport::IsText(text, kTextPartyWait));
    // The search starts past the first code unit, so the start of the outer text cannot be taken
    // for the name's id.
    EXPECT_TRUE(GmViewSupport::Contains(text.substr(1), kTextUnknownName));
    EXPECT_TRUE(GmViewSupport::Has(g_log, "leaderMember"));
    EXPECT_FALSE(FrameGetChild(wait, MISSION_STATUS_PANEL_CLOCK));
    // The whole flag word is compared, so a stray button or blink flag would fail here too.
    EXPECT_EQ(GmMissionStatusPanelGetFlags(wait), MISSION_STATUS_FLAG_PARTY_WAIT | MISSION_STATUS_FLAG_TIP_SKIN);
    // Not ready any more: gone, and back while the server holds the lock.
    Value(UI_MSG_PARTY_READY_STATE, 1);
    EXPECT_TRUE(Panel(MISSION_STATUS_CHILD_WAIT));
    Value(UI_MSG_PARTY_READY_STATE, 0);
    EXPECT_FALSE(Panel(MISSION_STATUS_CHILD_WAIT));
    // The same ready value of 0 that removed the panel now brings it up: with the server's lock
    // flag set, the lock decides. The flag must be set before the post, as the message is what
    // makes the status frame look at it.
    pc.flags |= PARTY_CLIENT_SERVER_LOCK;
    Value(UI_MSG_PARTY_READY_STATE, 0);
    EXPECT_TRUE(Panel(MISSION_STATUS_CHILD_WAIT));
    // The party's manager waits for nobody.
    Value(UI_MSG_PARTY_MEMBERSHIP_LOCK, 0);
    EXPECT_FALSE(Panel(MISSION_STATUS_CHILD_WAIT));
    // Only this flag differs from the first post of the test, which did make a panel.
    pc.flags |= PARTY_CLIENT_MANAGER;
    Value(UI_MSG_PARTY_MEMBERSHIP_LOCK, 1);
    EXPECT_FALSE(Panel(MISSION_STATUS_CHILD_WAIT));
}

// With the own party's leader known, the notice names that player.
TEST_F(GmMissionStatusTest, ThePartyWaitNamesThePartysLeader) {
    constexpr u32 LEADER = 9;
    // A local object whose address goes into the shared party client, so the pointer is cleared
    // before the test returns.
    PartyClient::Party party;
    party.partyId = 3;
    PartyCliGetContext()->client.m_partyClient = &party;
    ASSERT_EQ(PartyCliOnPlayerAdd(0, LEADER, 0), nullptr);
    std::u16string name = TextEncode(4, TEXT_PARAM_LITERAL_1, u"Leader Of Nine", 0);   // names are coded
    // The player record holds a pointer into the local string, not a copy. The string must stay
    // unchanged while the notice is built, and the pointer is reset before the string dies.
    CharCliPlayerGet(CharCliGetContext(), LEADER)->name = name.data();
    Value(UI_MSG_PARTY_MEMBERSHIP_LOCK, 1);
    const FrameId wait = Panel(MISSION_STATUS_CHILD_WAIT);
    ASSERT_TRUE(wait);
    // The complete coded string is compared: the wait text with the coded name as its parameter,
    // so a fallback to text 3 would not match.
    EXPECT_EQ(Coded(FrameGetChild(wait, MISSION_STATUS_PANEL_TEXT)),
              std::u16string(TextEncode(kTextPartyWait, TEXT_PARAM_CODED_1, name.c_str(), 0)));
    EXPECT_FALSE(GmViewSupport::Has(g_log, "leaderMember"));
    CharCliPlayerGet(CharCliGetContext(), LEADER)->name = nullptr;
    PartyCliGetContext()->client.m_partyClient = nullptr;
}

TEST_F(GmMissionStatusTest, TheOutpostObjectiveGetsTheCancelButtonOnlyWhenAllFourConditionsHold) {
    const u32 plain = PlainMission();
    // The search answers MISSIONS when nothing fits, so the asserts below keep a failed search
    // from being used as a mission index.
    const u32 typeFour = FindMission([](const MissionClientData &m) { return m.mapType == 4; });
    ASSERT_LT(plain, MISSIONS);
    ASSERT_LT(typeFour, MISSIONS);
    const struct {
        u32 map, mission, ready, manager;
        bool button;
    } cases[] = {
        {MISSION_MAP_OUTPOST, plain, 1, 1, true},     {MISSION_MAP_GAME, plain, 1, 1, false},
        {MISSION_MAP_OUTPOST, typeFour, 1, 1, false}, {MISSION_MAP_OUTPOST, plain, 0, 1, false},
        {MISSION_MAP_OUTPOST, plain, 1, 0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.map << " " << c.mission << " " << c.ready << " " << c.manager);
        MissionCliContext *mc = MissionCliGetContext();
        // The state is set before the objective is posted, because the button is decided when the
        // message arrives. The panel of the previous row is still up and is updated or replaced by
        // the post.
        mc->map = c.map;
        mc->mission = c.mission;
        PartyClient &pc = PartyCliGetContext()->client;
        pc.readyValue = c.ready;
        pc.flags = c.manager ? u32(PARTY_CLIENT_MANAGER) : 0u;
        Objective(1, 1);
        const FrameId objective = Panel(MISSION_STATUS_CHILD_OBJECTIVE);
        ASSERT_TRUE(objective);
        EXPECT_EQ(FrameGetChild(objective, MISSION_STATUS_PANEL_BTN_CANCEL) != 0, c.button);
        EXPECT_TRUE(FrameHasClass(objective, UiCtlTipProc));   // bit 0
        EXPECT_FALSE(FrameGetChild(objective, MISSION_STATUS_PANEL_CLOCK));   // bit 1: no clock
    }
    // Without bit 1 the objective shows the mission's countdown (none here: 0:00).
    Objective(0, 0);
    EXPECT_EQ(Clock(Panel(MISSION_STATUS_CHILD_OBJECTIVE)), Hms(0));
    EXPECT_FALSE(FrameHasClass(Panel(MISSION_STATUS_CHILD_OBJECTIVE), UiCtlTipProc));
}

TEST_F(GmMissionStatusTest, ACountdownBlinksThePartyButtonFrom30SecondsUntilTimeIsAdded) {
    Tournament(u"\x0101", 1, 35);   // kind bit 0: the party button
    const FrameId panel = Panel(MISSION_STATUS_CHILD_TOURNAMENT);
    ASSERT_TRUE(panel);
    ASSERT_TRUE(FrameGetChild(panel, MISSION_STATUS_PANEL_BTN_PARTY));
    EXPECT_EQ(Clock(panel), Hms(35));
    EXPECT_FALSE(GmMissionStatusPanelGetFlags(panel) & MISSION_STATUS_FLAG_BLINK);
    // The clock values expected in this test are those of rounding to the nearest second: 30.4 and
    // 29.9 both give 30, and 29.4 gives 29.
    FrameTimerAdvance(4.6f);   // 30.4 s left
    EXPECT_EQ(Clock(panel), Hms(30));
    EXPECT_FALSE(GmMissionStatusPanelGetFlags(panel) & MISSION_STATUS_FLAG_BLINK);
    FrameTimerAdvance(0.5f);   // 29.9 s: still shown as 30, checked with the next whole second
    EXPECT_FALSE(GmMissionStatusPanelGetFlags(panel) & MISSION_STATUS_FLAG_BLINK);
    FrameTimerAdvance(0.5f);   // 29.4 s
    EXPECT_EQ(Clock(panel), Hms(29));
    EXPECT_TRUE(GmMissionStatusPanelGetFlags(panel) & MISSION_STATUS_FLAG_BLINK);
    EXPECT_TRUE(FrameGetChild(panel, MISSION_STATUS_PANEL_BTN_PARTY));
    // More time given: the blink stops.
    Set(panel, {90, 0, MISSION_STATUS_FLAG_TIP_SKIN | MISSION_STATUS_FLAG_BTN_PARTY | MISSION_STATUS_FLAG_BLINK,
                u"\x0101", TIMER_TYPE_COUNT_DOWN, TOURNAMENT});
    EXPECT_FALSE(GmMissionStatusPanelGetFlags(panel) & MISSION_STATUS_FLAG_BLINK);
    EXPECT_EQ(Clock(panel), Hms(90));
    // A countdown stops at 0.
    FrameTimerAdvance(200);
    EXPECT_EQ(Clock(panel), Hms(0));
    EXPECT_TRUE(GmMissionStatusPanelGetFlags(panel) & MISSION_STATUS_FLAG_BLINK);
}

TEST_F(GmMissionStatusTest, ACountUpClockStartsAt0AndShowsHoursFromOneHour) {
    // Made directly in the view, without the status frame, so only the panel's own procedure is at
    // work.
    const FrameId panel = FrameCreate(m_parent, 0x300, 3, GmMissionStatusPanelProc, nullptr, nullptr);
    Set(panel, {0, 0, 0, nullptr, TIMER_TYPE_COUNT_UP, 0});
    EXPECT_EQ(Clock(panel), Hms(0));
    EXPECT_FALSE(FrameGetChild(panel, MISSION_STATUS_PANEL_TEXT));
    // 3599.2 s shows as 3599, still in the form without hours. Another 0.6 s makes 3599.8, which
    // rounds to 3600 and changes the form.
    FrameTimerAdvance(3599.2f);
    EXPECT_EQ(Clock(panel), Hms(3599));
    EXPECT_TRUE(GmViewSupport::IsText(Clock(panel), kTextMs));
    FrameTimerAdvance(0.6f);
    EXPECT_EQ(Clock(panel), Hms(3600));
    EXPECT_TRUE(GmViewSupport::IsText(Clock(panel), kTextHms));
    // No timer: no clock, and no tick after.
    Set(panel, {0, 0, 0, u"\x0101", TIMER_TYPE_NONE, 0});
    EXPECT_FALSE(FrameGetChild(panel, MISSION_STATUS_PANEL_CLOCK));
    EXPECT_TRUE(FrameGetChild(panel, MISSION_STATUS_PANEL_TEXT));
    // A timer left running by the old record could make the clock again; a second passes to show
    // that it does not.
    FrameTimerAdvance(1);
    EXPECT_FALSE(FrameGetChild(panel, MISSION_STATUS_PANEL_CLOCK));
}

TEST_F(GmMissionStatusTest, TheButtonsReportTheirClicksAndFollowTheTournamentWindow) {
    m_guideOpen = 1;
    Tournament(u"\x0101", 1 | 2 | 4, 0);
    FrameId panel = Panel(MISSION_STATUS_CHILD_TOURNAMENT);
    ASSERT_TRUE(panel);
    FrameId guide = FrameGetChild(panel, MISSION_STATUS_PANEL_BTN_GUIDE);
    ASSERT_TRUE(guide);
    EXPECT_FALSE(FrameIsEnabled(guide));   // the tournament window is open
    int state = 1;
    // A null payload means the tournament window has closed and enables the button; a pointer to a
    // nonzero state disables it again.
    WorldUiPost(UI_MSG_AUTO_TOURNAMENT_STATE, nullptr);
    EXPECT_TRUE(FrameIsEnabled(guide));
    WorldUiPost(UI_MSG_AUTO_TOURNAMENT_STATE, &state);
    EXPECT_FALSE(FrameIsEnabled(guide));
    m_guideOpen = 0;
    Tournament(u"\x0101", 1 | 2 | 4, 0);
    // The notice was posted again, so the panel and its buttons are looked up afresh instead of
    // using the earlier handles.
    panel = Panel(MISSION_STATUS_CHILD_TOURNAMENT);
    guide = FrameGetChild(panel, MISSION_STATUS_PANEL_BTN_GUIDE);
    EXPECT_TRUE(FrameIsEnabled(guide));

    FrameNotify(FrameGetChild(panel, MISSION_STATUS_PANEL_BTN_PARTY), 6, nullptr, nullptr);
    FrameNotify(guide, 6, nullptr, nullptr);
    EXPECT_EQ(m_broadcasts, (std::vector<Broadcast>{{UI_MSG_MISSION_STATUS_PARTY, TOURNAMENT},
                                                    {UI_MSG_OPEN_BATTLE_GUIDE, TOURNAMENT}}));
    const FrameId cancel = FrameGetChild(panel, MISSION_STATUS_PANEL_BTN_CANCEL);
    ASSERT_TRUE(cancel);
    FrameNotify(cancel, 6, nullptr, nullptr);
    // Cancel is checked through its own state, as the listener is registered for no message of
    // its: one click leaves it disabled.
    EXPECT_FALSE(FrameIsEnabled(cancel));
}

TEST_F(GmMissionStatusTest, TheChromeFollowsFlag0x10AndThePanelsStackInTheirOrder) {
    Redirect(u"\x0101", 1, 0);
    const FrameId wait = Panel(MISSION_STATUS_CHILD_WAIT);
    EXPECT_TRUE(FrameHasClass(wait, UiCtlTipProc));
    EXPECT_TRUE(FrameGetChild(wait, MISSION_STATUS_PANEL_BTN_CANCEL));   // the flag: cancel
    // Flags of 0 take the chrome off while the frame handle stays the same, so the class is
    // removed in place; the later record with the skin flag puts it back.
    Set(wait, {0, 0, 0, u"\x0101", TIMER_TYPE_NONE, 0});
    EXPECT_FALSE(FrameHasClass(wait, UiCtlTipProc));
    // A text that is not a coded text is left out.
    EXPECT_TRUE(FrameGetChild(wait, MISSION_STATUS_PANEL_TEXT));
    // A bad text costs the panel only its label: the frame stays and a line is logged.
    Set(wait, {0, 0, 0, u"abc", TIMER_TYPE_NONE, 0});
    EXPECT_FALSE(FrameGetChild(wait, MISSION_STATUS_PANEL_TEXT));
    EXPECT_TRUE(GmViewSupport::Has(g_log, "panel 1's text is not a coded text"));
    const u32 tinted = MISSION_STATUS_FLAG_TIP_SKIN | MISSION_STATUS_FLAG_TINT | MISSION_STATUS_FLAG_BTN_CANCEL;
    Set(wait, {0, 0, tinted, u"\x0101", TIMER_TYPE_NONE, 0});
    EXPECT_TRUE(FrameHasClass(wait, UiCtlTipProc));

    Objective(0, 1);
    // Gives the objective panel a button, so it has more than its text to lay out when the two
    // sizes are compared.
    Set(Panel(MISSION_STATUS_CHILD_OBJECTIVE), {0, 0, MISSION_STATUS_FLAG_BTN_PARTY, u"\x0105", TIMER_TYPE_NONE, 0});
    // Rectangles are read only after two ticks, so that the layout has been carried out.
    Tick(16);
    Tick(16);
    Coord2f statusPos, statusSize, waitPos, waitSize, objPos, objSize;
    FrameGetRect(m_status, &statusPos, &statusSize, nullptr, nullptr);
    FrameGetRect(wait, &waitPos, &waitSize, nullptr, nullptr);
    FrameGetRect(Panel(MISSION_STATUS_CHILD_OBJECTIVE), &objPos, &objSize, nullptr, nullptr);
    ASSERT_GT(waitSize.x, 0);
    ASSERT_GT(objSize.x, 0);
    // The score box (the stand-in, no size) is not wide: panel 1 above panel 3, 10 apart, centred.
    EXPECT_FLOAT_EQ(waitPos.y, objPos.y + objSize.y + 10);
    EXPECT_FLOAT_EQ(waitPos.x + waitSize.x / 2, statusSize.x / 2);
    EXPECT_FLOAT_EQ(objPos.x + objSize.x / 2, statusSize.x / 2);
    EXPECT_FLOAT_EQ(waitPos.y + waitSize.y, statusSize.y);
}

// Beside a score box wider than tall the panels sit side by side about the centre line, 5 pixels
// off it: a lone one centred; of two, child 1 left and child 3 right, child 2 on the free side.
// The score box, shown while neither 1 nor 2 is, is centred below them.
TEST_F(GmMissionStatusTest, BesideAWideScoreBoxThePanelsSitSideBySide) {
    // The class is added to the existing score box, so its measure is answered with 200 by 40 from
    // here on.
    FrameAddClass(Score(), WideScoreBoxProc, 0);
    enum Side { CENTRED, LEFT, RIGHT };
    const struct {
        const char *step;
        void (*post)();
        Side wait, objective, tournament;   // CENTRED where the panel is absent is not checked
        bool present[3];                    // wait, objective, tournament
    } steps[] = {
        {"objective alone", [] { Objective(0, 1); }, CENTRED, CENTRED, CENTRED, {false, true, false}},
        {"with the redirect", [] { Redirect(u"\x0101", 0, 0); }, LEFT, RIGHT, CENTRED, {true, true, false}},
        {"objective gone, tournament", [] {
             WorldUiPost(UI_MSG_MISSION_OBJECTIVE_CLEAR, nullptr);
             Tournament(u"\x0102", 0, 0);
         }, LEFT, CENTRED, RIGHT, {true, false, true}},
        {"redirect gone, objective", [] {
             Redirect(u"", 0, 0);
             Objective(0, 1);
         }, CENTRED, RIGHT, LEFT, {false, true, true}},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.step);
        step.post();
        Tick(16);
        Tick(16);
        Coord2f statusPos, statusSize;
        FrameGetRect(m_status, &statusPos, &statusSize, nullptr, nullptr);
        const float centre = statusSize.x / 2;
        const u32 codes[3] = {MISSION_STATUS_CHILD_WAIT, MISSION_STATUS_CHILD_OBJECTIVE, MISSION_STATUS_CHILD_TOURNAMENT};
        const Side sides[3] = {step.wait, step.objective, step.tournament};
        float top = -1;
        for (unsigned i = 0; i < 3; ++i) {
            ASSERT_EQ(Panel(codes[i]) != 0, step.present[i]) << codes[i];
            if (!step.present[i])
                continue;
            Coord2f pos, size;
            FrameGetRect(Panel(codes[i]), &pos, &size, nullptr, nullptr);
            ASSERT_GT(size.x, 0);
            switch (sides[i]) {
            case CENTRED: EXPECT_FLOAT_EQ(pos.x + size.x / 2, centre) << codes[i]; break;
            // The right edge ends 5 short of the centre, and the right-hand panel starts 5 past
            // it, so two panels are 10 apart: with a centre of 500, at 495 and 505.
            case LEFT: EXPECT_FLOAT_EQ(pos.x + size.x, centre - 5) << codes[i]; break;
            case RIGHT: EXPECT_FLOAT_EQ(pos.x, centre + 5) << codes[i]; break;
            }
            EXPECT_FLOAT_EQ(pos.y + size.y, statusSize.y) << codes[i];   // along the top
            // Keeps the height of the tallest panel present. The score box has to clear that one,
            // as the panels share a top edge and may differ in height.
            top = std::max(top, size.y);
        }
        const bool scoreShown = !step.present[0] && !step.present[2];
        EXPECT_EQ(FrameIsShown(Score()), scoreShown);
        if (scoreShown) {
            Coord2f pos, size;
            FrameGetRect(Score(), &pos, &size, nullptr, nullptr);
            EXPECT_FLOAT_EQ(size.x, 200);
            EXPECT_FLOAT_EQ(pos.x + size.x / 2, centre);
            // y grows upward, so the box's top edge must lie under the lowest panel edge: in a
            // frame 400 high with a panel of 60, below 340.
            EXPECT_LT(pos.y + size.y, statusSize.y - top);   // beneath the panels
        }
    }
}

}  // namespace GmMissionStatusTestNs
