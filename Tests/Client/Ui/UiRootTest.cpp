// The root frame on the recording device: its children and keys, the chat lines it writes, the
// play-time reminder on the context's minute clock, web addresses through the URL sink, the
// window buttons and display preferences, and the per-frame housekeeping.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Base/Event/EvtContext.h"
#include "Base/Os/OsSystem.h"
#include "Base/Services/Url.h"
#include "Client/AgentView/AvView.h"
#include "Client/Char/CharCliQuery.h"
#include "Client/Char/CharRecvUiMsg.h"
#include "Client/Char/CharUiMsg.h"
#include "Client/Chat/Chat.h"
#include "Client/Const/Const.h"
#include "Client/Mission/MissionCli.h"
#include "Client/Mission/MissionCliInt.h"
#include "Client/Net/Cli/VcAccount.h"
#include "Client/Net/Cli/VcNet.h"
#include "Client/Param/Param.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Shared/ShellUiMsg.h"
#include "Client/Ui/Shared/UiArt.h"
#include "Client/Ui/Shared/UiShared.h"
#include "Client/Ui/UiContext.h"
#include "Client/Ui/UiGame.h"
#include "Client/Ui/UiRoot.h"
#include "Client/Ui/UiScreen.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Gr/GrDdiCmd.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Text/TextCoded.h"
#include "Engine/Text/TextContext.h"
#include "Client/Ui/Seams/UiSeam.h"
#include "Tests/FrameTestHost.h"
#include "Tests/TestSupport.h"

namespace UiRootTestNs {

// What the housekeeping called, in order.
std::vector<std::string> g_steps;

class UiRootTest : public FrameTestHost {
protected:
    void SetUp() override {
        FrameTestHost::SetUp();
        PrefResetForTest();
        // Set ahead of PrefInitialize, which therefore runs with the flag on; TearDown clears it
        // again.
        ParamSetFlag(PARAM_PREFRESETLOCAL, 1);
        PrefInitialize();
        UiContextCreate();
        // The "Game" frame's pages and game view; the login screen is a recording stand-in here.
        UiSeamsRegister();
        // Read after UiSeamsRegister, so the table keeps whatever that call put there and just the
        // login page is exchanged. It has to be installed before the root is created below.
        UiScreenTable table = *UiScreenTableGet();
        table.actFrLogin = [](const FrameMsgHdr *hdr, void *msgData, void *result) {
            static const UiSeamForm form = {"ActFrLogin", nullptr, nullptr};
            return UiSeamProc(form, hdr, msgData, result);
        };
        UiScreenTableSet(&table);
        // A suspend logs the pre-game out: the post goes nowhere (no network context here).
        VcSetPostProcForTest([](u32, const void *, u32) { return BOOL(TRUE); });
        m_root = FrameCreate(0, 0, 0, UiRootProc, nullptr, u"Root");
        // A listener for what the root broadcasts.
        m_listener = Make(m_root, FRAME_STYLE_HIDDEN, 50);
        for (u32 msgId : {UI_MSG_URL_OPENED, UI_MSG_URL_CONFIRM_RESULT, UI_MSG_GAME_SUSPEND})
            FrameRegisterMsg(m_listener, msgId);
        FrameTestReact() = [this](const FrameMsgHdr *hdr, void *data, void *) {
            // A confirm result is written down as declined without looking at an outcome: an
            // address that the user accepts is heard as opened instead.
            if (hdr->msgId == UI_MSG_URL_OPENED || hdr->msgId == UI_MSG_URL_CONFIRM_RESULT)
                m_heard.push_back((hdr->msgId == UI_MSG_URL_OPENED ? "opened " : "declined ") +
                                  std::string(static_cast<const UiUrlMsg *>(data)->url));
            if (hdr->msgId == UI_MSG_GAME_SUSPEND) {
                const auto *suspend = static_cast<const UiGameSuspendMsg *>(data);
                m_heard.push_back("suspend " + std::to_string(suspend->on) + " " + std::to_string(suspend->keepSelection));
            }
            return 0;
        };
    }
    void TearDown() override {
        // The hook holds a pointer to this fixture, so it is removed before the frames are taken
        // down and the fixture ends.
        FrameTestReact() = nullptr;
        FrameShutdown();
        VcSetPostProcForTest(nullptr);
        UiRootSetHousekeepingForTest(nullptr);
        UiContextDestroy();
        // The mission context outlives a test, so the observer and game master bits that some
        // tests set would otherwise carry over into the next one.
        MissionCliGetContext()->playerFlags = 0;
        PrefResetForTest();
        ParamSetFlag(PARAM_PREFRESETLOCAL, 0);
        TextReleaseBuffers();
        unsetenv("VY_URL_SINK");
        FrameTestHost::TearDown();
    }

    // Starts a play period: the chat log exists and the chat messages reach the root.
    static void StartPlay() {
        // The logout message works both ways: a first field of 1 starts a play period, while the
        // reminder test sends 0 to end it.
        UiLogoutMsg logout = {1, 0};
        FrameBroadcastMsg(UI_MSG_LOGOUT, &logout, nullptr);
    }
    // The chat log's lines as {channel, coded text}.
    static std::vector<std::pair<unsigned, std::u16string>> ChatLines() {
        std::vector<std::pair<unsigned, std::u16string>> lines;
        // ChatLogEnum moves position on at each call and returns null after the last line. The
        // time has to be received, but it is left out of the result because the tests compare just
        // channel and text.
        unsigned position = 0, channel;
        u64 time;
        while (const char16_t *text = ChatLogEnum(&position, &channel, &time))
            lines.emplace_back(channel, text);
        return lines;
    }
    // The count covers the whole event context, which is why the debug key test compares it with a
    // count taken beforehand.
    unsigned PendingEventTimers() const { return EventContextGetActive()->timers.Count(); }
    // A click of one of the box's buttons, as the button reports it.
    static void ClickBoxButton(FrameId box, u32 button) {
        FrameNotify(FrameGetChild(box, button), CTL_BTN_NOTIFY_CLICK, nullptr, nullptr);
    }
    static void OpenUrl(const char *url) {
        UiUrlMsg msg = {url};
        FrameBroadcastMsg(UI_MSG_OPEN_URL, &msg, nullptr);
    }

    FrameId m_root = 0;
    FrameId m_listener = 0;
    std::vector<std::string> m_heard;
    CTestDir m_dir;
};

TEST_F(UiRootTest, CreationBuildsTheChildrenAndASecondRootIsFatal) {
    const struct {
        u32 code;
        u32 styles;
    } children[] = {{UI_ROOT_CHILD_GAME, 0},
                    {UI_ROOT_CHILD_BTN_EXIT, 0x20000},
                    {UI_ROOT_CHILD_BTN_RESTORE, 0x1020000},
                    {UI_ROOT_CHILD_BTN_MIN, 0x820000}};
    for (const auto &child : children) {
        const FrameId frame = FrameGetChild(m_root, child.code);
        ASSERT_NE(frame, 0u) << child.code;
        // The mask drops the low eight bits, so differences there do not matter.
        EXPECT_EQ(FrameTestStyles(frame, 0xFFFFFF00), child.styles) << child.code;
        // Tested both ways: the three buttons must carry the window button class and the game
        // frame must not.
        EXPECT_EQ(FrameHasClass(frame, UiArtWindowButtonProc), child.code != UI_ROOT_CHILD_GAME) << child.code;
    }
    // The exit and options keys ride on the root.
    EXPECT_TRUE(FrameHasClass(m_root, UiGameRootKeysProc));
    // The root from SetUp is still alive, so this one is the second. The pattern is a regular
    // expression, hence the escaped plus signs, and the exit happens in a child process.
    EXPECT_EXIT(FrameCreate(0, 0, 7, UiRootProc, nullptr, nullptr), testing::ExitedWithCode(1), "!s_count\\+\\+");
}

// ---- chat ------------------------------------------------------------------------------------------

TEST_F(UiRootTest, ChatMessagesBecomeCodedLinesOnlyDuringPlay) {
    const char16_t *text = TextEncodeId(500);
    CharChatLine early = {3, text};
    FrameBroadcastMsg(UI_MSG_CHAT_LOG_ADD, &early, nullptr);
    EXPECT_TRUE(ChatLines().empty());

    StartPlay();
    // Speaker and line are copied into strings of their own, because TextEncodeId returns a bare
    // pointer and many more texts are encoded before the comparison.
    std::u16string speaker = TextEncodeId(600);
    std::u16string line = text;
    CharChatLine plain = {3, line.c_str()};
    CharChatAgent agent = {4, line.c_str(), speaker.c_str(), 77, 0};
    // The same broken text is treated differently by its role: as a speaker it is replaced by the
    // unknown name and the line is kept, while as the line itself, in badText, it gets the message
    // refused.
    CharChatAgent agentBroken = {4, line.c_str(), u"abc", 77, 0};
    CharChatNamed named = {5, line.c_str(), u"Aldren", u""};
    CharChatNamed titled = {6, line.c_str(), u"Aldren", u"Sage"};
    CharChatPlayer player = {11, line.c_str(), 123456};
    CharChatLine badChannel = {COMM_TYPES, line.c_str()};
    CharChatLine badText = {3, u"abc"};
    CharChatPlayer noText = {2, nullptr, 1};

    // Nine messages, of which the first six become lines in this order. The last three are
    // refused: COMM_TYPES is one past the last channel, "abc" is not coded text, and the third has
    // no text at all.
    const struct {
        u32 msgId;
        void *payload;
    } sent[] = {
        {UI_MSG_CHAT_LOG_ADD, &plain},       {UI_MSG_CHAT_AGENT_MESSAGE, &agent}, {UI_MSG_CHAT_AGENT_MESSAGE, &agentBroken},
        {UI_MSG_CHAT_NAMED_MESSAGE, &named}, {UI_MSG_CHAT_NAMED_MESSAGE, &titled}, {UI_MSG_CHAT_PLAYER_MESSAGE, &player},
        {UI_MSG_CHAT_LOG_ADD, &badChannel},  {UI_MSG_CHAT_LOG_ADD, &badText},   {UI_MSG_CHAT_PLAYER_MESSAGE, &noText},
    };
    // Created just before the sends, so the count taken below covers these nine messages.
    CTestLog log;
    for (const auto &s : sent)
        FrameBroadcastMsg(s.msgId, s.payload, nullptr);

    // An unknown player and a broken speaker read as the unknown name, as the resolver makes it.
    const std::u16string unknown = TextEncodeId(0);
    auto lineOf = [&](unsigned textId, const char16_t *who) {
        return std::u16string(TextEncode(textId, TEXT_PARAM_CODED_1, who, TEXT_PARAM_CODED_2, line.c_str(), 0));
    };
    // With an empty title the name goes into the line as a literal. With a title, name and title
    // are first encoded together and the result goes in as a coded parameter, so lineOf can build
    // that line but not this one.
    const std::u16string name = TextEncode(UI_ROOT_TEXT_CHAT_LINE, TEXT_PARAM_LITERAL_1, u"Aldren", TEXT_PARAM_CODED_2,
                                           line.c_str(), 0);
    const std::u16string nameTitle =
        TextEncode(UI_ROOT_TEXT_NAME_TITLE, TEXT_PARAM_LITERAL_1, u"Aldren", TEXT_PARAM_LITERAL_2, u"Sage", 0);
    const std::vector<std::pair<unsigned, std::u16string>> expected = {
        {3, line},
        {4, lineOf(UI_ROOT_TEXT_CHAT_LINE, speaker.c_str())},
        {4, lineOf(UI_ROOT_TEXT_CHAT_LINE, unknown.c_str())},
        {5, name},
        {6, lineOf(UI_ROOT_TEXT_CHAT_LINE, nameTitle.c_str())},
        {11, lineOf(UI_ROOT_TEXT_CHAT_LINE, unknown.c_str())},
    };
    EXPECT_EQ(ChatLines(), expected);
    EXPECT_EQ(log.Take().size(), 3u);  // one line for each refused message

    // An observer's channel 11 has a text of its own.
    MissionCliGetContext()->playerFlags |= PLAYER_FLAG_OBSERVER;
    FrameBroadcastMsg(UI_MSG_CHAT_PLAYER_MESSAGE, &player, nullptr);
    EXPECT_EQ(ChatLines().back().second, lineOf(UI_ROOT_TEXT_CHAT_LINE_OBSERVED, unknown.c_str()));
}

// A notice needs a full hour since the last one: 59 is too early, 60 speaks, 115 is 55 minutes
// later and silent, 120 speaks, 121 is silent and 185, 65 minutes later, speaks. At exactly 120
// the ordinary text is still used; the long one needs more than two hours.
TEST_F(UiRootTest, ThePlayTimeReminderSpeaksHourlyAndChangesAfterTwoHours) {
    StartPlay();
    // Minutes since the account signed in when the five-minute timer fires, and what the chat
    // shows then (0: nothing new).
    const struct {
        u32 minutes;
        u32 textId;
    } rows[] = {{5, 0}, {59, 0}, {60, UI_ROOT_TEXT_PLAY_TIME}, {115, 0}, {120, UI_ROOT_TEXT_PLAY_TIME},
                {121, 0}, {185, UI_ROOT_TEXT_PLAY_TIME_LONG}};
    u32 now = 0;
    size_t lines = 0;
    for (const auto &row : rows) {
        // Two clocks are moved separately. The context clock, from which the play time is read,
        // advances by the difference between rows, such as 60000 ms from 59 to 60 minutes; the
        // tick then moves the frame clock by five minutes to fire the timer.
        TimeAdvanceContextClock((row.minutes - now) * 60000);
        now = row.minutes;
        // The timer runs on the frame clock, re-armed each time it fires.
        Tick(300000);
        const auto chat = ChatLines();
        if (!row.textId) {
            EXPECT_EQ(chat.size(), lines) << row.minutes;
            continue;
        }
        ASSERT_EQ(chat.size(), lines + 1) << row.minutes;
        lines = chat.size();
        // The duration is formatted from seconds, so 185 minutes go in as 11100.
        const std::u16string expected =
            TextEncode(row.textId, TEXT_PARAM_CODED_1, ConstTimeFormatDuration(row.minutes * 60), 0);
        EXPECT_EQ(chat.back(), std::make_pair(2u, expected)) << row.minutes;
    }
    // The next sign-out stops it.
    UiLogoutMsg logout = {0, 0};
    FrameBroadcastMsg(UI_MSG_LOGOUT, &logout, nullptr);
    // Two more hours would be enough for another notice, so an unchanged count shows that the
    // reminder has stopped. The lines already written stay in the log after the sign-out.
    TimeAdvanceContextClock(120 * 60000);
    Tick(300000);
    EXPECT_EQ(ChatLines().size(), lines);
}

TEST_F(UiRootTest, TheRatingNoticeShowsHourlyOutsideTheLoginPageForItsTerritory) {
    auto notice = [this] { return FrameGetChild(m_root, UI_ROOT_CHILD_RATING); };
    PrefSetFlag(18, 1);
    VcAuthAccount()->territory = 0;
    FrameBroadcastMsg(UI_MSG_PREGAME_SELECT_ENTERED, nullptr, nullptr);
    Tick(1000);
    EXPECT_EQ(notice(), 0u);  // another territory

    // The page is not entered again after this change, so the notice can appear just because the
    // territory is looked at afresh later, not remembered from the entry.
    VcAuthAccount()->territory = 1;
    Tick(3600000);
    const FrameId shown = notice();
    ASSERT_NE(shown, 0u);
    EXPECT_EQ(FrameTestStyles(shown, 0xFF), u32(FRAME_STYLE_TOPLEVEL));
    // It fades out by itself some seconds later.
    for (int i = 0; i < 8; ++i)
        Tick(500);
    // Eight ticks of 500 ms make four seconds. The saved id is tested rather than the child code,
    // so the check is about this very notice.
    EXPECT_FALSE(FrameIsValid(shown));

    // The login page stops it.
    FrameBroadcastMsg(UI_MSG_PREGAME_LOGIN_ENTERED, nullptr, nullptr);
    Tick(3600000);
    EXPECT_EQ(notice(), 0u);
    // The account data is shared between tests and the fixture's TearDown does not reset it.
    VcAuthAccount()->territory = 0;
}

// ---- web addresses --------------------------------------------------------------------------------

class UiRootUrlTest : public UiRootTest {
protected:
    void SetUp() override {
        // The base comes first because it resets the preferences; warning flags set before it
        // would be lost.
        UiRootTest::SetUp();
        m_sink = m_dir.File("opened.txt");
        // With this variable set, opened addresses are written to the file, one on each line,
        // where Opened can read them. The base TearDown removes the variable.
        setenv("VY_URL_SINK", m_sink.c_str(), 1);
        UrlSetLanguage(0);
        char wiki[256];
        UrlGet(20, "Rangers", sizeof(wiki), wiki);
        m_wiki = wiki;
        // The address comes from UrlGet instead of being written out here, so its kind is
        // confirmed first; otherwise the wiki tests could end up using the generic warning.
        ASSERT_TRUE(UiUrlIsWiki(m_wiki.c_str()));
        PrefSetFlag(PREF_FLAG_WARN_ON_URL_LAUNCH_GENERIC, 1);
        PrefSetFlag(PREF_FLAG_WARN_ON_URL_LAUNCH_WIKI, 1);
    }
    FrameId Box() const { return FrameGetChild(m_root, UI_ROOT_CHILD_URL_CONFIRM); }
    // Gives an empty string as long as nothing has been opened, which the tests use as their proof
    // that no address got through.
    std::string Opened() const { return TestReadFile(m_sink); }

    std::string m_sink;
    std::string m_wiki;
};

TEST_F(UiRootUrlTest, AddressesThatAreNotWebAddressesAreRefusedWithoutABox) {
    CTestLog log;
    for (const char *url : {"", "file:///etc/passwd", "-o", "--help=https://a.invalid", "https:///etc", "javascript:x"})
        OpenUrl(url);
    UiUrlMsg none = {nullptr};
    FrameBroadcastMsg(UI_MSG_OPEN_URL, &none, nullptr);
    // Without the warning an acceptable address would open at once, so this shows that the refusal
    // does not rely on the box being there to stop it.
    PrefSetFlag(PREF_FLAG_WARN_ON_URL_LAUNCH_GENERIC, 0);
    OpenUrl("ftp://files.invalid/x");
    EXPECT_EQ(Box(), 0u);
    EXPECT_EQ(Opened(), "");
    EXPECT_TRUE(m_heard.empty());
    // One line for each refusal: six from the list, the null address and the ftp one.
    EXPECT_EQ(log.Take().size(), 8u);
}

TEST_F(UiRootUrlTest, EachKindOfAddressAsksByItsOwnPreference) {
    // Just the wiki warning is turned off, so the wiki address opens at once while the news
    // address below still has to ask.
    PrefSetFlag(PREF_FLAG_WARN_ON_URL_LAUNCH_WIKI, 0);
    OpenUrl(m_wiki.c_str());
    EXPECT_EQ(Box(), 0u);
    EXPECT_EQ(Opened(), m_wiki + "\n");

    OpenUrl("https://news.invalid/a");
    const FrameId box = Box();
    ASSERT_NE(box, 0u);
    // The file is unchanged while the box is open: nothing is launched before the answer.
    EXPECT_EQ(Opened(), m_wiki + "\n");
    EXPECT_EQ(FrameTestStyles(box, 0xFFFFF000), 0x2B000u);
    ClickBoxButton(box, DLG_MSG_CHILD_BTN_OK);
    EXPECT_FALSE(FrameIsValid(box));
    EXPECT_EQ(Opened(), m_wiki + "\nhttps://news.invalid/a\n");
    EXPECT_EQ(m_heard, (std::vector<std::string>{"opened " + m_wiki, "opened https://news.invalid/a"}));
    // Not ticked: it still asks.
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_WARN_ON_URL_LAUNCH_GENERIC), 1u);
}

TEST_F(UiRootUrlTest, DoNotAskAgainClearsOnlyTheMatchingWarning) {
    OpenUrl(m_wiki.c_str());
    FrameId box = Box();
    ASSERT_NE(box, 0u);
    // The payload pointer carries the value 1 itself, not an address; it ticks the box's check
    // mark without a click.
    FrameSendMsg(box, DLG_MSG_MSG_SET_CHECK, reinterpret_cast<void *>(1), nullptr);
    ClickBoxButton(box, DLG_MSG_CHILD_BTN_OK);
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_WARN_ON_URL_LAUNCH_WIKI), 0u);
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_WARN_ON_URL_LAUNCH_GENERIC), 1u);
    OpenUrl(m_wiki.c_str());
    EXPECT_EQ(Box(), 0u);
    // The address appears twice: once after the confirmed box and once from the second request,
    // which no longer asked.
    EXPECT_EQ(Opened(), m_wiki + "\n" + m_wiki + "\n");
}

TEST_F(UiRootUrlTest, ADeclinedAddressIsOnlyReported) {
    OpenUrl("https://first.invalid/");
    const FrameId first = Box();
    // A second request replaces the box (and the first one's copy goes with it).
    OpenUrl("https://second.invalid/");
    EXPECT_FALSE(FrameIsValid(first));
    // The box is looked up again because the id in first belongs to the one that was replaced.
    ClickBoxButton(Box(), DLG_MSG_CHILD_BTN_CANCEL);
    EXPECT_EQ(Box(), 0u);
    EXPECT_EQ(Opened(), "");
    // The replaced first address is reported neither as opened nor as declined; just the box that
    // was answered reports.
    EXPECT_EQ(m_heard, std::vector<std::string>{"declined https://second.invalid/"});
}

TEST_F(UiRootUrlTest, TheExternalPageWaitBoxSuspendsTheGameWhenConfirmed) {
    auto query = [] {
        // Starts at -1, so a query that nobody answers cannot pass for the 0 meaning that no page
        // is waited for.
        int answer = -1;
        FrameBroadcastMsg(UI_MSG_EXTERNAL_PAGE_QUERY, &answer, nullptr);
        return answer;
    };
    EXPECT_EQ(query(), 0);
    UiPageWaitMsg on = {1};
    FrameBroadcastMsg(UI_MSG_EXTERNAL_PAGE_WAIT, &on, nullptr);
    const FrameId box = FrameGetChild(m_root, UI_ROOT_CHILD_PAGE_WAIT);
    ASSERT_NE(box, 0u);
    EXPECT_EQ(query(), 1);
    ClickBoxButton(box, DLG_MSG_CHILD_BTN_OK);
    // Confirming suspends the game with the selection kept, but it does not end the wait; the
    // query goes on giving 1 until the message with 0 arrives.
    EXPECT_EQ(query(), 1);
    EXPECT_EQ(m_heard, std::vector<std::string>{"suspend 1 1"});
    UiPageWaitMsg off = {0};
    FrameBroadcastMsg(UI_MSG_EXTERNAL_PAGE_WAIT, &off, nullptr);
    EXPECT_EQ(query(), 0);
}

// ---- keys -------------------------------------------------------------------------------------------

TEST_F(UiRootTest, TheDebugKeyKeepsItsGraphsAndOneTimer) {
    const unsigned timersBefore = PendingEventTimers();
    KeyDown(UI_ROOT_KEY_DEBUG);  // without Shift: not the debug key
    KeyUp(UI_ROOT_KEY_DEBUG);
    EXPECT_FALSE(UiRootIsDebugViewForTest());
    KeyDown(UI_ROOT_KEY_DEBUG, FRAME_MOD_SHIFT);
    EXPECT_TRUE(UiRootIsDebugViewForTest());
    EXPECT_EQ(GrDeviceGetDebugMode(nullptr), 1u);
    const HGrPerfGraph graph = UiRootGetNetGraphForTest();
    ASSERT_NE(graph, nullptr);
    EXPECT_EQ(UiRootGetPingGraphForTest(), nullptr);  // not a game master
    // Compared as a difference, since the context may already hold timers that have nothing to do
    // with the debug view.
    EXPECT_EQ(PendingEventTimers(), timersBefore + 1);
    for (BOOL on : {FALSE, TRUE, FALSE}) {
        // The key is still down from the press before, so each round releases it first. The view
        // is on when the loop begins, so the three presses turn it off, on and off.
        KeyUp(UI_ROOT_KEY_DEBUG, FRAME_MOD_SHIFT);
        KeyDown(UI_ROOT_KEY_DEBUG, FRAME_MOD_SHIFT);
        EXPECT_EQ(UiRootIsDebugViewForTest(), on);
        EXPECT_EQ(GrDeviceGetDebugMode(nullptr), u32(on));
        // The handle is the same in the off rounds too: switching the view neither frees the graph
        // nor makes a new one.
        EXPECT_EQ(UiRootGetNetGraphForTest(), graph);
        EXPECT_EQ(PendingEventTimers(), timersBefore + 1);
    }
    // Only the root's end lets them go.
    FrameDestroy(m_root);
    EXPECT_EQ(UiRootGetNetGraphForTest(), nullptr);
    EXPECT_EQ(PendingEventTimers(), timersBefore);
}

TEST_F(UiRootTest, AGameMasterAlsoGetsThePingGraph) {
    // This flag is the one difference from the test above, where the same key press left the ping
    // graph null.
    MissionCliGetContext()->playerFlags |= PLAYER_FLAG_GAME_MASTER;
    KeyDown(UI_ROOT_KEY_DEBUG, FRAME_MOD_SHIFT);
    EXPECT_NE(UiRootGetPingGraphForTest(), nullptr);
}

TEST_F(UiRootTest, TheHideKeyHidesAndShowsTheInterfaceAndTheAgentViews) {
    KeyDown(UI_ROOT_KEY_HIDE_UI, FRAME_MOD_SHIFT);  // Ctrl and Shift both
    EXPECT_TRUE(FrameIsUiShown());
    KeyUp(UI_ROOT_KEY_HIDE_UI, FRAME_MOD_SHIFT);
    // The interface is shown at the start, so the first full chord hides it. The agent views must
    // follow at each press, not just at the end.
    for (bool shown : {false, true, false}) {
        KeyDown(UI_ROOT_KEY_HIDE_UI, FRAME_MOD_CTRL | FRAME_MOD_SHIFT);
        KeyUp(UI_ROOT_KEY_HIDE_UI, FRAME_MOD_CTRL | FRAME_MOD_SHIFT);
        EXPECT_EQ(FrameIsUiShown(), shown);
        EXPECT_EQ(AvIsShown(), BOOL(shown));
    }
}

TEST_F(UiRootTest, TheScreenshotKeyCapturesAtTheFrameEnd) {
    // Points the user's data directory at the test's own one, so what is stored under it lands
    // there.
    setenv("XDG_DATA_HOME", m_dir.Path().c_str(), 1);
    GrDeviceSetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_WIDTH, 32);
    GrDeviceSetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, 16);
    GrDeviceSetMode(nullptr, GR_MODE_WINDOWED);
    // The capture announces itself with a chat line, and chat lines are kept only during play.
    StartPlay();
    // The key map gives the logical screenshot and language keys their physical keys.
    u32 remap[FRAME_KEYS];
    // Each key first maps to itself, so the one entry changed below is the only redirection.
    for (u32 i = 0; i < FRAME_KEYS; ++i)
        remap[i] = i;
    remap[KEY_PRINT_SCREEN] = UI_ROOT_KEY_SCREENSHOT;
    FrameKeySetRemapTable(FRAME_KEYS, remap);
    // With shift the shot leaves the interface out; a second press while it waits changes nothing.
    KeyDown(KEY_PRINT_SCREEN, FRAME_MOD_SHIFT);
    KeyUp(KEY_PRINT_SCREEN, FRAME_MOD_SHIFT);
    KeyDown(KEY_PRINT_SCREEN);
    // Still hidden although the second press had no Shift: the first request, with its choice to
    // leave the interface out, stands until the frame ends.
    EXPECT_FALSE(FrameIsUiShown());
    const size_t before = ChatLines().size();
    // The end of this frame takes the picture, shows the interface again and writes one chat line
    // on channel 10.
    Tick(16);
    EXPECT_TRUE(FrameIsUiShown());
    const auto lines = ChatLines();
    ASSERT_EQ(lines.size(), before + 1);
    EXPECT_EQ(lines.back().first, 10u);
    Tick(16);   // once only
    EXPECT_EQ(ChatLines().size(), before + 1);
    unsetenv("XDG_DATA_HOME");
}

// ---- window buttons, size and text scale ------------------------------------------------------------

TEST_F(UiRootTest, TheSizeStoresTheDisplayPreferencesAndShowsTheWindowButtons) {
    // Full screen shows the window buttons in any case, a window just when it is borderless.
    const struct {
        u32 mode;
        u32 borderless;
        bool buttons;
    } rows[] = {{GR_MODE_FULLSCREEN, 0, true}, {GR_MODE_WINDOWED, 0, false}, {GR_MODE_WINDOWED, 2, true}};
    for (const auto &row : rows) {
        GrDeviceSetModeMetric(nullptr, row.mode, GR_METRIC_WIDTH, 1280);
        GrDeviceSetModeMetric(nullptr, row.mode, GR_METRIC_HEIGHT, 720);
        GrDeviceSetModeMetric(nullptr, row.mode, GR_METRIC_BORDERLESS, row.borderless);
        GrDeviceSetMode(nullptr, row.mode);
        // Both stored widths are set to 800 first, so it can be seen that only the one for the
        // current mode becomes 1280 and the other is left alone.
        PrefSetValue(PREF_VALUE_WINDOW_SIZE_X, 800);
        PrefSetValue(PREF_VALUE_SCREEN_SIZE_X, 800);
        // The message carries a zero size, yet 1280 is stored: the numbers come from the device's
        // metrics for the mode.
        FrameMsgSize size = {};
        FrameForwardMsg(m_root, FRAME_MSG_SIZE, &size, nullptr);
        const bool windowed = row.mode == GR_MODE_WINDOWED;
        EXPECT_EQ(PrefGetFlag(PREF_FLAG_WINDOWED), u32(windowed)) << row.mode;
        // The borderless value is stored as it is, 2 in the last row, not reduced to on or off.
        EXPECT_EQ(PrefGetValue(PREF_VALUE_SCREEN_BORDERLESS), row.borderless);
        EXPECT_EQ(PrefGetValue(windowed ? PREF_VALUE_WINDOW_SIZE_X : PREF_VALUE_SCREEN_SIZE_X), 1280u);
        EXPECT_EQ(PrefGetValue(windowed ? PREF_VALUE_SCREEN_SIZE_X : PREF_VALUE_WINDOW_SIZE_X), 800u);
        for (u32 code : {UI_ROOT_CHILD_BTN_EXIT, UI_ROOT_CHILD_BTN_RESTORE, UI_ROOT_CHILD_BTN_MIN})
            EXPECT_EQ(FrameIsShown(FrameGetChild(m_root, code)), row.buttons) << row.mode << " " << row.borderless;
    }
    // Restore: a borderless window gets its border back; full screen becomes a window.
    ClickBoxButton(m_root, UI_ROOT_CHILD_BTN_RESTORE);
    // The last row left a window with a borderless value of 2, which the click sets to 0.
    EXPECT_EQ(GrDeviceGetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_BORDERLESS), 0u);
    GrDeviceSetMode(nullptr, GR_MODE_FULLSCREEN);
    ClickBoxButton(m_root, UI_ROOT_CHILD_BTN_RESTORE);
    EXPECT_EQ(GrDeviceGetMode(nullptr), u32(GR_MODE_WINDOWED));
}

TEST_F(UiRootTest, TheTextScaleFollowsThePreferenceAboveEightHundredBySixHundred) {
    GrDeviceSetMode(nullptr, GR_MODE_WINDOWED);
    PrefSetEnum(PREF_ENUM_UI_SCALE, 1);
    // Read back from the preference, so the rows compare with the value it holds rather than with
    // the number passed in.
    const int preferred = PrefGetEnum(PREF_ENUM_UI_SCALE);
    // Both sides must be larger than the limit, not equal to it: 800 x 768 fails by its width,
    // 1024 x 600 by its height, and 801 x 601 just passes. The scale is -1 whenever either side
    // fails.
    const struct {
        u32 width, height;
        int scale;
    } rows[] = {{1024, 768, preferred}, {800, 768, -1}, {1024, 600, -1}, {801, 601, preferred}};
    for (const auto &row : rows) {
        const u32 mode = GrDeviceGetMode(nullptr);
        GrDeviceSetModeMetric(nullptr, mode, GR_METRIC_WIDTH, row.width);
        GrDeviceSetModeMetric(nullptr, mode, GR_METRIC_HEIGHT, row.height);
        // The message has no payload, so the root has to take the size from the device metrics set
        // above.
        FrameForwardMsg(m_root, FRAME_MSG_SCREEN_SIZE, nullptr, nullptr);
        EXPECT_EQ(FrameGetTextScale(), row.scale) << row.width << " x " << row.height;
    }
}

// ---- housekeeping -----------------------------------------------------------------------------------

TEST_F(UiRootTest, HousekeepingRunsInOrderUntilTheGameViewTakesOver) {
    // The lambdas capture nothing and write to the global g_steps, so it is cleared before each
    // measured tick.
    static const UiRootHousekeeping recorder = {
        [] { g_steps.push_back("download"); },
        [](unsigned ms) { g_steps.push_back("text " + std::to_string(ms)); },
        [] { g_steps.push_back("release"); },
        [](unsigned ms) { g_steps.push_back("flush " + std::to_string(ms)); },
        [] { g_steps.push_back("sound"); },
    };
    UiRootSetHousekeepingForTest(&recorder);
    g_steps.clear();
    Tick(300);
    // The text step gets the tick's own 300 ms, while the flush step gets a separate limit: 16
    // here, and 40 once play has started with MsgQueueFlushMs set to 40.
    EXPECT_EQ(g_steps, (std::vector<std::string>{"download", "text 300", "release", "flush 16", "sound"}));

    MissionCliSetServerValueForTest("MsgQueueFlushMs", 40);
    StartPlay();
    // Either message can hand the housekeeping over to the game view. Each round ends with a
    // suspend, so the second message is also tried from a state in which the view is not running.
    for (u32 msgId : {u32(UI_MSG_AGENT_INIT_REPORTING), u32(UI_MSG_CAMERA_FOLLOW_MARKER)}) {
        g_steps.clear();
        FrameBroadcastMsg(msgId, nullptr, nullptr);
        Tick(300);
        // The game frame carries it now: once a tick, never twice.
        EXPECT_EQ(g_steps, (std::vector<std::string>{"download", "text 300", "release", "flush 40", "sound"})) << msgId;
        g_steps.clear();
        UiGameSuspendMsg suspend = {1, 1};
        FrameBroadcastMsg(UI_MSG_GAME_SUSPEND, &suspend, nullptr);
        Tick(300);
        // After the suspend the same five steps still run once in a tick, so handing the work back
        // leaves neither a gap nor a double run.
        EXPECT_EQ(g_steps, (std::vector<std::string>{"download", "text 300", "release", "flush 40", "sound"}));
    }
    // Put back to the 16 seen at the start of the test, because the server value would otherwise
    // stay at 40 for later tests.
    MissionCliSetServerValueForTest("MsgQueueFlushMs", 16);
}

// A machine that computes wrongly under the command line's stress check ends after its message.
TEST_F(UiRootTest, AFailedStressCheckEndsTheProcess) {
    // The block runs in a child process, so the corrupted stress state and the changed parameter
    // end with it and need no clearing up here.
    EXPECT_EXIT(
        {
            OsStressTestResetForTest();
            OsStressTestRunSteps(8 + 5);
            OsStressTestCorruptForTest();
            ParamSetValueForTest(PARAM_STRESS, 1);
            Tick(16);
        },
        testing::ExitedWithCode(1), "Veyrmont detected a possible hardware malfunction");
}

}  // namespace UiRootTestNs
