// The game view's dialog openers and its chat, mission, party and guild messages: each message with
// its payload against what it does (the dialog opened or closed, the child made, the client told,
// the chat line), the red error text and its fade, the server-driven cases that are only logged,
// the vendor window's forms, the preference flags and the hero warning.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Client/AgentView/AvUiMsg.h"
#include "Client/Char/CharRecvUiMsg.h"
#include "Client/Char/CharSkills.h"
#include "Client/Char/CharStore.h"
#include "Client/Char/CharUiMsg.h"
#include "Client/Const/Const.h"
#include "Client/Guild/GuildCli.h"
#include "Client/Mission/MissionCli.h"
#include "Client/Mission/MissionCliInt.h"
#include "Client/Param/Param.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Game/GmContext.h"
#include "Client/Ui/Game/GmView.h"
#include "Client/Ui/Game/GmViewInt.h"
#include "Client/Ui/Shared/GameUiMsg.h"
#include "Client/Ui/UiSeam.h"
#include "Client/World/World.h"
#include "Client/World/WorldUiMsg.h"
#include "Client/World/WorldUiPayload.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Event/EvtFrameMsg.h"
#include "Tests/Engine/Controls/CtlTestHost.h"
#include "Tests/Support/GmViewHost.h"
#include "Tests/TestSupport.h"

namespace GmViewUiMsgDialogsTestNs {

using GmViewSupport::Contains;
using GmViewSupport::g_posts;
using GmViewSupport::Has;
using GmViewSupport::IsText;
using GmViewSupport::Post;

// A dialog that stands before the message: records what it is sent.
int StandingDialogProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    // Static storage keeps one form for the whole run, so each message to a standing dialog passes
    // the same object to UiSeamProc.
    static const UiSeamForm form = {"StandingDialog", nullptr, nullptr};
    return UiSeamProc(form, hdr, msgData, result);
}

// Each case starts in an outpost as a player rather than an observer, with a fresh context, a
// fresh view and empty records. The helpers accept two kinds of evidence, a recorded
// GmViewDialogOpen line or a real child frame, so the cases hold whichever form of the opener
// runs.
class GmViewUiMsgDialogsTest : public GmViewSupport::GmViewHost {
protected:
    // Map and context are in place before the view is created, so the view comes up against a
    // known state. A failed ASSERT_TRUE here makes gtest skip the test body, while TearDown still
    // runs.
    void SetUp() override {
        GmViewHost::SetUp();
        SetMap(MISSION_MAP_OUTPOST, false);
        m_context = new GmContext;
        ASSERT_TRUE(CreateView());
        // The result is thrown away on purpose: Send collects whatever UiSeamTakeCalls returns, so
        // calls made while the view was being created would otherwise turn up in the first
        // message's m_calls.
        UiSeamTakeCalls();
        g_posts.clear();
    }
    // The reverse of SetUp: the view goes first, while the context still exists, then the context,
    // then the host.
    void TearDown() override {
        DestroyView();
        delete m_context;
        GmViewHost::TearDown();
    }
    static void SetMap(u32 map, bool observer) { SetMapAndObserver(map, observer); }
    // Sends straight to the view, then moves the calls recorded meanwhile into m_calls. The lines
    // pile up over several sends, so a case that asserts a call was not made must clear m_calls
    // first. The const_cast is there only because FrameSendMsg takes a plain pointer.
    int Send(u32 msgId, const void *p1, void *p2 = nullptr) {
        const int answer = FrameSendMsg(m_view, msgId, const_cast<void *>(p1), p2);
        for (std::string &line : UiSeamTakeCalls())
            m_calls.push_back(line);
        return answer;
    }
    // A frame that is already being destroyed counts as absent, so a dialog that was just closed
    // reads as 0 even if its frame has not gone yet.
    FrameId Child(u32 code) const {
        const FrameId child = FrameGetChild(m_view, code);
        return child && !FrameIsDestroying(child) ? child : 0;
    }
    // The opener's effect, whether it is the stand-in (its line) or the real one (the child).
    bool Opened(unsigned index) const {
        // A dialog's child code is its index plus 18: dialog 53 is child 71 and dialog 54 is child
        // 72, the numbers some cases below use directly.
        return Has(m_calls, "GmViewDialogOpen(" + std::to_string(index) + ", 1)") || Child(index + 18);
    }
    // Either sign is enough, so this can be true while the old frame still stands, if only the
    // call was recorded. It is also true for a dialog that was never open; cases that mean "closed
    // by the message" put a Standing one there first.
    bool Closed(unsigned index) const {
        return Has(m_calls, "GmViewDialogOpen(" + std::to_string(index) + ", 0)") || !Child(index + 18);
    }
    // The standing dialog is gone and another stands in its place.
    bool Replaced(FrameId old, unsigned index) const {
        // Comparing with the old id matters: a dialog left in place would also give a child under
        // this code.
        const FrameId now = Child(index + 18);
        return (!FrameIsValid(old) || FrameIsDestroying(old)) && now && now != old;
    }
    // Puts a plain child under the dialog's own code, so the view finds that dialog already open.
    // The user value is set after creation; the vendor case uses it to tell a small window (0)
    // from a large one (1).
    FrameId Standing(unsigned index, uintptr_t userValue = 0) {
        const FrameId dialog = FrameCreate(m_view, 0x20, index + 18, StandingDialogProc, nullptr, nullptr);
        FrameSetUserValue(dialog, userValue);
        return dialog;
    }
    // A post counts only if both channel and text id match; the comparison adds 0 or 1. Clear
    // g_posts beforehand to count the posts of a single message.
    unsigned PostsOf(u32 channel, u32 text) const {
        unsigned n = 0;
        for (const Post &post : g_posts)
            n += post.channel == channel && IsText(post.coded, text);
        return n;
    }

    // Owned by the fixture: made in SetUp and deleted in TearDown.
    GmContext *m_context = nullptr;
    std::vector<std::string> m_calls;
};

// ---- dialog openers ---------------------------------------------------------------------------------

TEST_F(GmViewUiMsgDialogsTest, OpenersOpenTheirDialogs) {
    // The rows keep bare pointers to this string and to the payloads below, so all of them must
    // stay alive until the loop has finished.
    const std::u16string text = TextEncodeId(1);
    const u32 word = 5, on = 1;
    const u32 boss = 9, skill = 10;
    const CharSkillCapture capture = {1, &boss, 1, &skill};
    const u32 skillPlace[3] = {42, 7, 0};
    const CharGadgetText gadget = {1, 43, u"hello"};
    const CharVoteDialog vote = {2, u"vote"};
    const struct {
        u32 msgId;
        const void *p1;
        unsigned index;
    } rows[] = {
        {UI_MSG_ANNOUNCEMENT, text.c_str(), 7},
        {UI_MSG_OPEN_ACCOUNT_STORAGE, &word, 18},
        {UI_MSG_OPEN_AUTO_TOURNAMENT, &word, 9},
        {UI_MSG_OPEN_AUTO_TOURNAMENT_2, nullptr, 9},
        {UI_MSG_OPEN_BATTLE_GUIDE, &word, 9},
        {UI_MSG_OPEN_FEAT_BOARD, &word, 12},
        {UI_MSG_OPEN_HAIRSTYLE, nullptr, 15},
        {UI_MSG_OPEN_HAIRSTYLE_2, nullptr, 15},
        {UI_MSG_OPEN_MERCENARY_ROSTER, nullptr, 24},
        {UI_MSG_OPEN_HELP_GUIDE, nullptr, 16},
        {UI_MSG_OPEN_SKILL_CAPTURE, &capture, 43},
        {UI_MSG_OPEN_SKILL_PLACE, skillPlace, 44},
        {UI_MSG_GADGET_TEXT, &gadget, 25},
        {UI_MSG_OPEN_VOTE_DIALOG, &vote, 56},
        {UI_MSG_OPEN_DECK_BUILDER, &word, 10},
        {UI_MSG_OPEN_DYE, &word, 11},
        {UI_MSG_OPEN_PARTY_SEARCH, nullptr, 29},
        {UI_MSG_OPEN_PARTY_BATTLE, &on, 27},
    };
    // Dialog 9 appears in three rows and dialog 15 in two. Clearing the calls and destroying the
    // child after each row keeps one row's result from satisfying the next.
    for (const auto &row : rows) {
        SCOPED_TRACE(std::to_string(row.index));
        m_calls.clear();
        // The one row that expects no opening: the flag is never set for a party here, so the
        // message must leave dialog 27 alone.
        if (row.msgId == UI_MSG_OPEN_PARTY_BATTLE) {
            // Only a party with its flag set has a battle guide.
            Send(row.msgId, row.p1);
            EXPECT_FALSE(Has(m_calls, "GmViewDialogOpen(27"));
            continue;
        }
        EXPECT_EQ(Send(row.msgId, row.p1), 1);
        EXPECT_TRUE(Opened(row.index));
        if (Child(row.index + 18))
            FrameDestroy(Child(row.index + 18));
    }
    // The gadget's agent becomes the NPC target.
    EXPECT_EQ(GmViewGetState().npcTargetAgent, 43u);
    // An empty gadget text closes the NPC dialog.
    const CharGadgetText empty = {1, 43, nullptr};
    // The number 43 has two meanings here: it is the agent in the gadget payload, and also the
    // child code of the NPC dialog, 25 + 18.
    m_calls.clear();
    Standing(25);
    Send(UI_MSG_GADGET_TEXT, &empty);
    EXPECT_TRUE(Closed(25));
    EXPECT_FALSE(Has(m_calls, "GmViewDialogOpen(25, 1)"));
}

TEST_F(GmViewUiMsgDialogsTest, AnAnnouncementReplacesTheOpenOneAndTheFeatBoardOpensOnce) {
    // The first message has to replace a frame made by the test, the second one the dialog left by
    // the first, so replacement is tried on both.
    const FrameId old = Standing(7);
    const std::u16string first = TextEncodeId(2), again = TextEncodeId(3);
    Send(UI_MSG_ANNOUNCEMENT, first.c_str());
    EXPECT_TRUE(Replaced(old, 7));
    Send(UI_MSG_ANNOUNCEMENT, again.c_str());
    // One announcement dialog, holding the second text.
    unsigned dialogs = 0;
    // FrameGetChild returns a single frame for a code and could not reveal a duplicate, so the
    // siblings are walked and counted. Those being destroyed are left out, since a replaced dialog
    // may still be in the list.
    for (FrameId f = FrameGetRelative(m_view, FRAME_REL_FIRST_SIBLING, 0); f; f = FrameGetRelative(m_view, FRAME_REL_NEXT_SIBLING, f))
        dialogs += FrameGetChildId(f) == 7 + 18 && !FrameIsDestroying(f);
    EXPECT_EQ(dialogs, 1u);
    TArray<char16_t> coded;
    // The text sits several frames down: the dialog's child 0 is a scroll view, and its page frame
    // is the multi-line text control that holds the coded string.
    CtlTextMlGetCodedText(CtlViewGetPageFrame(FrameGetChild(Child(7 + 18), 0)), &coded);
    // Must stop the case when empty, because the next line builds a string from the raw pointer.
    ASSERT_TRUE(coded.Count());
    EXPECT_EQ(std::u16string(coded.Ptr()), again);
    // An open feat board is left as it is.
    const FrameId board = Standing(12);
    m_calls.clear();
    const CharWordPair pair = {1, 2};
    Send(UI_MSG_OPEN_FEAT_BOARD, &pair);
    EXPECT_FALSE(Has(m_calls, "GmViewDialogOpen(12"));
    // The board is not merely kept open: the message is not passed on to it either.
    EXPECT_FALSE(Got(board, UI_MSG_OPEN_FEAT_BOARD));
}

TEST_F(GmViewUiMsgDialogsTest, HeroCommandersOpenCloseAndToggleByTheirSlot) {
    const u32 none[5] = {};
    HeroDataAdd(4, 10, 0, 0, 0, 0, 0, 0, 0, none, none, u"Koss");
    HeroActivate(4, 88, 0, 0);
    // The slot number is also the dialog index: hero 4 in slot 2 means dialog 2, child code 20.
    // The list entry on the next line repeats the same slot and hero.
    m_context->heroCommanderSlot[2] = 4;
    m_context->heroCommanders.Add({{0, 2, 4}});
    const u32 hero = 4;
    const FrameId commander = Standing(2);
    Send(UI_MSG_HERO_COMMAND_A, &hero);
    EXPECT_TRUE(Closed(2));
    // If the close was only recorded, the frame is still there. It has to go, or the next message
    // would meet an open commander and Opened would pass on the old child.
    if (FrameIsValid(commander))
        FrameDestroy(commander);
    m_calls.clear();
    Send(UI_MSG_HERO_COMMAND_C, &hero);
    EXPECT_TRUE(Opened(2));
    // A hero without a commander slot is our own slip.
    const u32 stranger = 9;
    // EXPECT_EXIT runs the statement in a separate process, so the fatal check ends that process
    // and the case carries on. Hero 9 was put in no slot, so the lookup fails.
    EXPECT_EXIT(Send(UI_MSG_HERO_COMMAND_B, &stranger), testing::ExitedWithCode(1), "slot < DLG_AGENT_COMMANDERS");
    // Takes the agent id, 88, not the hero id 4.
    HeroDeactivate(88);
}

// ---- trade ----------------------------------------------------------------------------------------------

TEST_F(GmViewUiMsgDialogsTest, ASecondTradeRequestIsLoggedAndLeavesTheOneDialog) {
    // The first field tells the two requests apart: 0 is the player's own, 1 in the second request
    // below is someone else's.
    const WorldTradeRequest own = {0, 5};
    Send(UI_MSG_TRADE_REQUEST, &own);
    EXPECT_TRUE(Opened(53));
    EXPECT_TRUE(Opened(17));   // the player's own request shows the inventory
    // Masked to the single game bit, so the trade child's other visibility bits do not affect the
    // result.
    EXPECT_EQ(GmViewGetVisibility(GM_VIEW_CHILD_TRADE) & (1u << GM_SHOW_GAME), 1u << GM_SHOW_GAME);
    // When the opener only recorded its call there is no child 71 (53 + 18), so one is put there.
    // Either way the second request finds a trade dialog open.
    const FrameId dialog = Child(71) ? Child(71) : Standing(53);
    m_calls.clear();
    // Created before the send, so the line logged by the message is captured.
    CTestLog log;
    const WorldTradeRequest other = {1, 6};
    Send(UI_MSG_TRADE_REQUEST, &other);
    EXPECT_TRUE(Has(log.Take(), "trade request"));
    EXPECT_FALSE(Has(m_calls, "GmViewDialogOpen(53"));
    EXPECT_EQ(Child(71), dialog);
}

// ---- templates -------------------------------------------------------------------------------------------

TEST_F(GmViewUiMsgDialogsTest, TemplateMessagesPickTheirDialogsByKind) {
    SetMap(MISSION_MAP_OUTPOST, false);
    const struct {
        u32 msgId;
        u32 kind;
        unsigned index;
    } rows[] = {
        {UI_MSG_TEMPLATE_ACTION, 0, 49}, {UI_MSG_TEMPLATE_ACTION, 1, 48},
        {UI_MSG_TEMPLATE_EQUIP, 0, 52},  {UI_MSG_TEMPLATE_EQUIP, 1, 51},
        {UI_MSG_TEMPLATE_LOAD, 0, 47},   {UI_MSG_TEMPLATE_LOAD, 1, 46},
    };
    // Within each message kind 0 has the higher index: 49 before 48, 52 before 51, 47 before 46.
    for (const auto &row : rows) {
        SCOPED_TRACE(std::to_string(row.index));
        m_calls.clear();
        const UiMsgTemplateOpen open = {row.kind, 0};
        const UiMsgTemplateSave save = {row.kind, 0, nullptr};
        const UiMsgTemplateCode code = {0, row.kind, u"", u""};
        // Each message has its own payload struct, and the kind is not at the same place in all of
        // them: it comes first in two and second in the code payload. The struct must therefore
        // match the message id.
        const void *p1 = row.msgId == UI_MSG_TEMPLATE_ACTION ? static_cast<const void *>(&open)
                         : row.msgId == UI_MSG_TEMPLATE_EQUIP ? static_cast<const void *>(&save)
                                                              : static_cast<const void *>(&code);
        Send(row.msgId, p1);
        EXPECT_TRUE(Opened(row.index));
        BOOL shown = FALSE;
        // Types count from dialog 46, so 46 is type 0, 49 is type 3 and 52 is type 6.
        const u32 type = row.index - 46;
        Send(UI_MSG_TEMPLATE_DIALOG_SHOWN, &type, &shown);
        // Compared with the actual child and not with true, because an opening that was only
        // recorded leaves no frame to be shown.
        EXPECT_EQ(shown != 0, Child(row.index + 18) != 0);
    }
    // Load dialogs stay shut in explorable maps.
    SetMap(MISSION_MAP_GAME, false);
    m_calls.clear();
    const UiMsgTemplateOpen open = {0, 0};
    Send(UI_MSG_TEMPLATE_ACTION, &open);
    EXPECT_FALSE(Has(m_calls, "GmViewDialogOpen(49"));
    // Kinds and types are the senders' own invariants.
    const UiMsgTemplateSave bad = {2, 0, nullptr};
    // The pattern is a regular expression, so the bars of the || are escaped to match literally.
    EXPECT_EXIT(Send(UI_MSG_TEMPLATE_EQUIP, &bad), testing::ExitedWithCode(1), "kind == 0 \\|\\| kind == 1");
    const u32 type = 3;
    // No second pointer is passed, so the query has nowhere to write its answer and ends at its
    // isShown check. The type itself is valid.
    EXPECT_EXIT(Send(UI_MSG_TEMPLATE_DIALOG_SHOWN, &type), testing::ExitedWithCode(1), "isShown");
}

// ---- the error line ---------------------------------------------------------------------------------------

TEST_F(GmViewUiMsgDialogsTest, AChannelSevenLineShowsTheErrorTextThatThenFades) {
    const std::u16string coded = TextEncodeId(1);
    // Channel 5 with the same text must not create the error child, which shows that the channel
    // decides and not the line.
    const CharChatLine other = {5, coded.c_str()};
    Send(UI_MSG_CHAT_LOG_ADD, &other);
    EXPECT_FALSE(Child(GM_VIEW_CHILD_ERROR));
    const CharChatLine line = {7, coded.c_str()};
    Send(UI_MSG_CHAT_LOG_ADD, &line);
    const FrameId error = Child(GM_VIEW_CHILD_ERROR);
    ASSERT_TRUE(error);
    TArray<char16_t> shown;
    CtlTextGetCodedText(error, &shown);
    EXPECT_EQ(std::u16string(shown.Ptr()), coded);
    u32 colour = 0;
    // The control writes its colour through the second pointer.
    FrameSendMsg(error, CTL_TEXT_MSG_GET_COLOR, nullptr, &colour);
    EXPECT_EQ(colour, 0xFFFC423Bu);
    shown.Free();
    // A second line replaces it and starts the hold again.
    Tick(1000);
    Send(UI_MSG_CHAT_LOG_ADD, &line);
    const FrameId second = Child(GM_VIEW_CHILD_ERROR);
    ASSERT_TRUE(second);
    EXPECT_NE(second, error);
    // Now 2 s after the first line but only 1 s after the second, so full opacity is measured
    // against the second line's own hold.
    Tick(1000);
    EXPECT_EQ(FrameGetOpacity(second), 1.0f);   // still held 1 s after the second line
    // Steps at most 40 times 100 ms, that is 4 s, and stops as soon as the child is gone. A text
    // that never fades fails the check below and does not hang the case.
    for (int i = 0; i < 40 && Child(GM_VIEW_CHILD_ERROR); ++i)
        Tick(100);
    EXPECT_FALSE(Child(GM_VIEW_CHILD_ERROR));   // faded out and gone
}

// ---- chat bubbles, hints and notify texts -------------------------------------------------------------------

TEST_F(GmViewUiMsgDialogsTest, ChatOfAgentsBecomesBubblesOnTheirChannels) {
    // A bubble's child code is the base plus the agent id. Each message uses a different agent, 40
    // to 43, so a bubble from one cannot be mistaken for another's.
    const CharChatAgent said = {1, u"hi", nullptr, 40, 0};
    Send(UI_MSG_CHAT_AGENT_MESSAGE, &said);
    EXPECT_TRUE(Child(GM_VIEW_CODE_BUBBLE + 40));
    const CharChatAgent team = {3, u"hi", nullptr, 41, 0};
    const CharChatAgent flagged = {11, u"hi", nullptr, 42, 1};
    Send(UI_MSG_CHAT_AGENT_MESSAGE, &team);
    Send(UI_MSG_CHAT_AGENT_MESSAGE, &flagged);
    EXPECT_FALSE(Child(GM_VIEW_CODE_BUBBLE + 41));
    EXPECT_FALSE(Child(GM_VIEW_CODE_BUBBLE + 42));
    // Explorable maps of mission flag 0x40000 show none.
    SetMap(MISSION_MAP_GAME, false);
    u32 mission = 1;
    // Looks for the first mission with the flag, so no mission number is tied in here. The bound
    // is tested before the table is read, and the assertion after the loop catches a table that
    // has no such mission.
    while (mission < MISSIONS && !(ConstMissionGetClientData(mission)->flags & 0x40000))
        ++mission;
    ASSERT_LT(mission, MISSIONS);
    MissionCliGetContext()->mission = mission;
    const CharChatAgent muted = {1, u"hi", nullptr, 43, 0};
    // Same channel and zero flag as agent 40's message, which did make a bubble; what differs is
    // the map and its mission.
    Send(UI_MSG_CHAT_AGENT_MESSAGE, &muted);
    EXPECT_FALSE(Child(GM_VIEW_CODE_BUBBLE + 43));
}

TEST_F(GmViewUiMsgDialogsTest, HintsQueueOnceAndNotWhenSwitchedOffOrObserving) {
    const FrameId queue = Child(GM_VIEW_CHILD_HINT);
    ASSERT_TRUE(queue);
    const UiMsgHint hint = {77, u"", 0, 3000, 0};
    Send(UI_MSG_HINT, &hint);
    Send(UI_MSG_HINT, &hint);
    unsigned held = 0;
    // Hints are children of the queue with the hint id as child id, so counting id 77 shows
    // whether the second send added a duplicate.
    for (FrameId c = FrameGetRelative(queue, FRAME_REL_FIRST_DEPTH, 0); c; c = FrameGetRelative(queue, FRAME_REL_NEXT_DEPTH, c))
        held += FrameGetChildId(c) == 77;
    EXPECT_EQ(held, 1u);
    const u32 id = 77;
    Send(UI_MSG_HINT_REMOVE, &id);
    // Switched off by the player: dropped.
    GmViewSetShown(m_view, GM_VIEW_CHILD_HINT, FALSE, GM_SHOW_CUSTOMIZE);
    const UiMsgHint other = {78, u"", 0, 3000, 0};
    Send(UI_MSG_HINT, &other);
    FrameId found = 0;
    // The 77 here is a message number understood by the queue, not the hint id used above. The
    // hint asked about is 78, and found stays 0 when the queue does not hold it.
    FrameSendMsg(queue, 77, reinterpret_cast<void *>(uintptr_t(78)), &found);
    EXPECT_FALSE(found);
    // A player's view without its queue is our slip.
    GmViewSetShown(m_view, GM_VIEW_CHILD_HINT, TRUE, GM_SHOW_CUSTOMIZE);
    // Hints were switched on again first, because a switched-off hint is dropped and the queue
    // check might then never be reached.
    FrameDestroy(queue);
    EXPECT_EXIT(Send(UI_MSG_HINT, &other), testing::ExitedWithCode(1), "hintQueueFrame");
    // Observers have none and drop their hints.
    SetMap(MISSION_MAP_OUTPOST, true);
    // Needs no expectation: the queue is still destroyed, so reaching the fatal check of the line
    // above would end the whole test process.
    Send(UI_MSG_HINT, &other);
}

TEST_F(GmViewUiMsgDialogsTest, ANamedQuestBecomesANotifyText) {
    const FrameId queue = Child(GM_VIEW_CHILD_NOTIFY_TEXT);
    ASSERT_TRUE(queue);
    const WorldText text = {u"x"};
    Send(UI_MSG_NOTIFY_TEXT, &text);
    EXPECT_TRUE(FrameGetRelative(queue, FRAME_REL_FIRST_DEPTH, 0));
}

// ---- logged, not fatal ------------------------------------------------------------------------------------------

TEST_F(GmViewUiMsgDialogsTest, ServerValuesOutsideTheTablesAreLogged) {
    const u32 none[5] = {};
    HeroDataAdd(3, 10, 0, 0, 0, 0, 0, 0, 0, none, none, u"Hero");
    HeroActivate(3, 77, 0, 0);
    // The mode picks the embedded text by offset: 56359 for mode 0, 56360 for mode 1, 56361 for
    // mode 2.
    for (u32 mode = 0; mode < 3; ++mode) {
        const CharCliHero hero = {3, 77, 0, mode, {}, 0};
        g_posts.clear();
        Send(UI_MSG_HERO_AI_MODE, &hero);
        ASSERT_EQ(g_posts.size(), 1u);
        EXPECT_TRUE(IsText(g_posts[0].coded, 1643));
        EXPECT_TRUE(Contains(g_posts[0].coded, 56359 + mode));
        EXPECT_EQ(g_posts[0].channel, 11u);
    }
    {
        // Mode 3 is the first past the three texts. It must post nothing, since 56359 + 3 is
        // 56362, the text of the hero warning.
        const CharCliHero hero = {3, 77, 0, 3, {}, 0};
        g_posts.clear();
        CTestLog log;
        Send(UI_MSG_HERO_AI_MODE, &hero);
        EXPECT_TRUE(g_posts.empty());
        EXPECT_TRUE(Has(log.Take(), "AI mode 3"));
    }
    {
        const u32 unknown = 999;
        CTestLog log;
        Send(UI_MSG_PARTY_SEARCH_REQUEST, &unknown);
        // Relies on the block before having left g_posts empty; it is not cleared again here.
        EXPECT_TRUE(g_posts.empty());
        EXPECT_TRUE(Has(log.Take(), "unknown party 999"));
    }
    HeroDeactivate(77);
}

TEST_F(GmViewUiMsgDialogsTest, GuildInvitationsPostTheirKindsLine) {
    GuildInvitation invite = {};
    StrCopy(invite.guildName, u"Oak", GUILD_NAME_UNITS);
    StrCopy(invite.name, u"Ada", GUILD_NAME_UNITS);
    const u32 texts[] = {32919, 1844, 32920};
    // Goes one past the three texts on purpose. The kind < 3 test keeps the index inside the
    // array, and kind 3 must pass without a post.
    for (u32 kind = 0; kind < 4; ++kind) {
        g_posts.clear();
        invite.kind = kind;
        Send(UI_MSG_GUILD_INVITE_ADD, &invite);
        if (kind < 3) {
            // An assertion that stops the case, because the next lines read element 0.
            ASSERT_EQ(g_posts.size(), 1u) << kind;
            EXPECT_EQ(g_posts[0].channel, 10u);
            EXPECT_TRUE(IsText(g_posts[0].coded, texts[kind]));
        } else {
            EXPECT_TRUE(g_posts.empty());
        }
    }
}

// ---- the hero warning --------------------------------------------------------------------------------------------

TEST_F(GmViewUiMsgDialogsTest, TheHeroWarningWantsManyPointsLeftAndMoreThanHalf) {
    const u32 none[5] = {};
    HeroDataAdd(3, 10, 0, 0, 0, 0, 0, 0, 0, none, none, u"Hero");
    HeroActivate(3, 77, 0, 0);
    // Without points from the server yet there is nothing to warn about.
    GmViewHeroWarning(77);
    EXPECT_TRUE(g_posts.empty());
    const struct {
        u32 available, total;
        bool warned;
    } rows[] = {{10, 19, true}, {10, 20, false}, {9, 10, false}, {30, 30, true}, {0, 0, false}};
    for (const auto &row : rows) {
        SCOPED_TRACE(std::to_string(row.available) + "/" + std::to_string(row.total));
        // Created and removed within each row, so no row sees the totals of the one before.
        AttribStateCreate(77, row.available, row.total);
        g_posts.clear();
        GmViewHeroWarning(77);
        ASSERT_EQ(g_posts.size(), row.warned ? 1u : 0u);
        if (row.warned) {
            EXPECT_EQ(g_posts[0].channel, 11u);
            EXPECT_TRUE(IsText(g_posts[0].coded, 1643));
            EXPECT_TRUE(Contains(g_posts[0].coded, 56362));
        }
        AttribStateRemove(77);
    }
    // Activation posts it too.
    AttribStateCreate(77, 12, 12);
    const CharCliHero *hero = CharCliHeroGetByAgent(77);
    ASSERT_TRUE(hero);
    g_posts.clear();
    Send(UI_MSG_HERO_ACTIVATED, hero);
    // Counts only this text on this channel, so other lines posted on activation would not disturb
    // it. The AI mode line shares the same text id and channel, so it would count here as well.
    EXPECT_EQ(PostsOf(11, 1643), 1u);
    AttribStateRemove(77);
    HeroDeactivate(77);
}

// ---- the vendor window ----------------------------------------------------------------------------------------------

TEST_F(GmViewUiMsgDialogsTest, TheVendorPicksItsFormAndIsMadeAgainOnlyWhenTooSmall) {
    // Nothing stands: a new dialog of its kind.
    const CharAccumNotice npc = {6, 30, 0, 0};
    // The first field chooses the window: 6 opens dialog 55, while 1 and 8 below open dialog 54 in
    // its small and large form.
    Send(UI_MSG_ACCUM_INT_LIST, &npc);
    EXPECT_TRUE(Opened(55));
    m_calls.clear();
    const CharAccumNotice small = {1, 30, 0, 0};
    Send(UI_MSG_ACCUM_INT_LIST, &small);
    EXPECT_TRUE(Opened(54));
    // Runs only when a real frame was made. Its user value records the form, 0 for small, and
    // later lists are judged against it.
    if (const FrameId made = Child(72)) {
        EXPECT_EQ(FrameGetUserValue(made), 0u);
        FrameDestroy(made);
    }
    // A small one standing takes a small list.
    const FrameId standing = Standing(54, 0);
    m_calls.clear();
    Send(UI_MSG_ACCUM_INT_LIST, &small);
    EXPECT_FALSE(Has(m_calls, "GmViewDialogOpen(54"));
    // The list is handed to the window already there, as its message 70.
    EXPECT_TRUE(Got(standing, 70));
    // A large list makes it again.
    const CharAccumNotice large = {8, 30, 0, 0};
    Send(UI_MSG_ACCUM_INT_LIST, &large);
    EXPECT_TRUE(Replaced(standing, 54));
    // Clears away a frame that outlived its replacement, so the next step starts from a single
    // large window under the code.
    if (FrameIsValid(standing) && !FrameIsDestroying(standing))
        FrameDestroy(standing);
    if (const FrameId made = Child(72)) {
        EXPECT_EQ(FrameGetUserValue(made), 1u);
        FrameDestroy(made);
    }
    // A large one standing takes both.
    const FrameId big = Standing(54, 1);
    m_calls.clear();
    Send(UI_MSG_ACCUM_INT_LIST, &large);
    // Large first, then small: a large window must be kept even for a list that would fit the
    // small form.
    Send(UI_MSG_ACCUM_INT_LIST, &small);
    EXPECT_FALSE(Has(m_calls, "GmViewDialogOpen(54"));
    EXPECT_EQ(Child(72), big);
    // A new session closes the standing one and the NPC windows, and targets the agent.
    m_calls.clear();
    // The last field, 1, marks the new session. By size alone the large window would have been
    // kept for this list, so its replacement comes from the session. The agent changes from 30 to
    // 31 so that the target check cannot pass on an old value.
    const CharAccumNotice session = {1, 31, 0, 1};
    Send(UI_MSG_ACCUM_INT_LIST, &session);
    EXPECT_TRUE(Replaced(big, 54));
    EXPECT_EQ(GmViewGetState().npcTargetAgent, 31u);
}

// ---- preferences and customisation ------------------------------------------------------------------------------------

TEST_F(GmViewUiMsgDialogsTest, PreferenceFlagsSetTheViewsFlags) {
    const struct {
        u32 pref;
        u32 flag;
        bool inverted;
    } rows[] = {{21, GM_VIEW_FLAG_NO_MOUSE_ACTION, true},
                {23, GM_VIEW_FLAG_NO_MOUSE_WALK, true},
                {89, GM_VIEW_FLAG_NAMEPLATES_OTHER, false},
                {90, GM_VIEW_FLAG_NAMEPLATES_TARGETS, false}};
    for (const auto &row : rows)
        for (u32 value : {0u, 1u}) {
            const PrefMsg msg = {row.pref, value};
            Send(UI_MSG_PREF_FLAG_CHANGED, &msg);
            EXPECT_EQ((GmViewGetFlags() & row.flag) != 0, row.inverted ? !value : value != 0) << row.pref << " " << value;
        }
    // Others leave the flags alone.
    const u32 before = GmViewGetFlags();
    const PrefMsg other = {40, 1};
    Send(UI_MSG_PREF_FLAG_CHANGED, &other);
    EXPECT_EQ(GmViewGetFlags(), before);
}

TEST_F(GmViewUiMsgDialogsTest, TheCustomisationQueryAndAWindowPreferenceChange) {
    GmCustomizeSet set = {};
    // A query, not a notice: the view fills the struct given as second pointer, which is why the
    // call without one below is fatal.
    Send(UI_MSG_CUSTOMIZE_CHANGED, nullptr, &set);
    const GmViewCustomization &custom = *GmViewGetCustomization(FALSE);
    EXPECT_EQ(set.viewFrame, m_view);
    EXPECT_EQ(set.count, custom.codeCount);
    EXPECT_EQ(set.codes, custom.codes);
    EXPECT_EQ(set.prefs, custom.prefs);
    EXPECT_EQ(set.firstHandleCode, 135u);
    EXPECT_EXIT(Send(UI_MSG_CUSTOMIZE_CHANGED, nullptr), testing::ExitedWithCode(1), "create");
    // The compass (element 2) switched off through its window preference.
    PrefSetWindowVisible(custom.prefs[2], FALSE);
    const PrefWindowMsg msg = {custom.prefs[2], nullptr};
    Send(UI_MSG_PREF_WINDOW_CHANGED, &msg);
    EXPECT_FALSE(FrameIsShown(Child(custom.codes[2])));
}

TEST_F(GmViewUiMsgDialogsTest, PathResyncRegistersAgainAndEndsExamineForPlayers) {
    // Set by hand so that there is an examine state for the resync to end; the view here belongs
    // to a player, not an observer.
    GmViewSetFlag(GM_VIEW_FLAG_EXAMINE, true);
    Send(UI_MSG_PATH_RESYNC, nullptr);
    EXPECT_FALSE(GmViewGetFlags() & GM_VIEW_FLAG_EXAMINE);
    // Still registered: a broadcast line reaches it.
    const std::u16string coded = TextEncodeId(1);
    const CharChatLine line = {7, coded.c_str()};
    // Send would reach the view directly even if it were not registered, so only a broadcast can
    // show that the registration survived the resync.
    FrameBroadcastMsg(UI_MSG_CHAT_LOG_ADD, const_cast<CharChatLine *>(&line), nullptr);
    EXPECT_TRUE(Child(GM_VIEW_CHILD_ERROR));
}

}  // namespace GmViewUiMsgDialogsTestNs
