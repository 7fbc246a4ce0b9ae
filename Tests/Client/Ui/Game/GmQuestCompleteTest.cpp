// The completion display on the test clock with Tools/content/gmcomplete.py's models in the
// archive: the animation tables, what each message shows and writes to the chat log, the 7-s
// timers, a second completion replacing the first, the layout between the cinematic bars, and the
// server's messages that find no animation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Client/Char/CharRecvUiMsg.h"
#include "Client/Const/Const.h"
#include "Client/Mission/MissionCli.h"
#include "Client/Mission/MissionCliInt.h"
#include "Client/Ui/Game/GmCinematic.h"
#include "Client/Ui/Game/GmQuestComplete.h"
#include "Client/World/World.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Text/TextCoded.h"
#include "Tests/Client/Ui/Shared/UiSharedFixture.h"
#include "Tests/Client/Ui/UiTestArchive.h"
#include "Tests/TestSupport.h"

namespace gm_quest_complete_test {

// Sends completion messages to the display and checks the animation it picks, the coded text in
// its notes and rewards children, the lines it posts and the moment it goes. The fixture stores
// the models and swaps one world callback so that posts land in g_posts. Show creates the display
// and hands it the first message directly, while later messages are broadcast to the display
// already there. RunTo moves the frame clock and m_now together, so times are absolute seconds
// within a test. Reading the chat empties it, so each check covers only what came after the
// previous one.
constexpr u32 kModels[] = {301094, 301107, 293044, 175190, 9179};  // 229493 stays out of the archive

// Holds its own copy of the text, so a comparison later in the test does not depend on the
// sender's buffer.
struct Post {
    u32 channel;
    std::u16string coded;
};
// Global because the callback is a plain function with no argument to carry the fixture; SetUp
// empties it so no lines leak from one test into the next.
std::vector<Post> g_posts;
// A null text is recorded as an empty string, so such a post still counts as a line.
void CapturePost(u32 channel, const char16_t *coded) {
    g_posts.push_back({channel, coded ? std::u16string(coded) : std::u16string()});
}

// Building a string straight from null is undefined, so null becomes an empty string and the
// comparison simply fails.
std::u16string Str(const char16_t *coded) {
    return coded ? std::u16string(coded) : std::u16string();
}

// The display removes itself when its work is done, so m_display can be a stale id; tests that run
// the clock to the end check it with FrameIsValid before anything else.
class GmQuestCompleteTest : public UiSharedFixture {
protected:
    void SetUp() override {
        UiSharedFixture::SetUp();
        for (u32 id : kModels)
            UiTestStore(id, TestReadFile(TestDataPath(("Model/Complete/" + std::to_string(id) + ".mdl").c_str())));
        // The whole table is saved by value and only the post callback is replaced in a copy, so
        // the other callbacks keep working and TearDown can put everything back.
        m_procs = *WorldGetProcs();
        WorldProcs procs = m_procs;
        procs.commPostText = CapturePost;
        WorldSetProcs(&procs);
        g_posts.clear();
        // The view uses the test proc, so the reaction hook sees its messages; the broadcast test
        // relies on that.
        m_view = FrameCreate(0, FRAME_STYLE_FILL_PARENT, 6, FrameTestProc, nullptr, nullptr);
    }
    void TearDown() override {
        // The view goes while the capturing callback is still installed, so anything posted during
        // destruction does not reach the restored one.
        FrameDestroy(m_view);
        WorldSetProcs(&m_procs);
        // EnterKind changes the shared mission context, which would otherwise carry a map into the
        // next test.
        MissionCliGetContext()->mission = MISSION_NONE;
        UiSharedFixture::TearDown();
    }
    // As the game view does: child 8 on layer 6, then the first message.
    FrameId Show(u32 msgId, void *payload) {
        m_display = FrameCreate(m_view, 0x80, 8, GmQuestCompleteProc, nullptr, nullptr);
        FrameSetLayer(m_display, 6);
        FrameSendMsg(m_display, msgId, payload, nullptr);
        return m_display;
    }
    // Steps in tenths of a second up to an absolute time; a target already passed does nothing.
    // The half-step margin absorbs float drift: RunTo(0.2f) from 0 steps at 0 and 0.1, then stops
    // because 0.25 is not below 0.2.
    void RunTo(float seconds) {
        while (m_now + 0.05f < seconds) {
            FrameTestStep(100);
            m_now += 0.1f;
        }
    }
    // Needs a living display; if the query fails, the test is marked failed and a zeroed state
    // comes back.
    GmQuestCompleteState State() const {
        GmQuestCompleteState state = {};
        EXPECT_TRUE(GmQuestCompleteGetStateForTest(m_display, &state));
        return state;
    }
    FrameId Child(u32 code) const { return FrameGetChild(m_display, code); }
    // An empty array has no text to point at, so it is turned into an empty string before the
    // pointer is read.
    std::u16string Coded(u32 code) const {
        TArray<char16_t> text;
        FrameSendMsg(Child(code), CTL_TEXTML_MSG_GET_CODED_TEXT, nullptr, &text);
        return text.Count() ? std::u16string(text.Ptr()) : std::u16string();
    }
    // Also checks that each line went to channel 10. The list is emptied on return, so a second
    // call in a row gives nothing.
    static std::vector<std::u16string> Chat() {
        std::vector<std::u16string> out;
        for (const Post &p : g_posts) {
            EXPECT_EQ(p.channel, 10u);
            out.push_back(p.coded);
        }
        g_posts.clear();
        return out;
    }
    // The first map whose record's kind word is kind.
    static void EnterKind(u32 kind) {
        for (u32 mission = 0; mission < MISSIONS; ++mission)
            if (ConstMissionGetClientData(mission)->worldList == kind) {
                MissionCliGetContext()->mission = mission;
                return;
            }
        // Reached only when no map matches; the mission is then left as it was and the test goes
        // on, marked as failed.
        ADD_FAILURE() << "no map of kind " << kind;
    }

    WorldProcs m_procs = {};
    FrameId m_view = 0, m_display = 0;
    float m_now = 0;
};

TEST(GmQuestCompleteTables, MedalAndNonMedalRowsAndTheMessagesWithoutOne) {
    struct Row {
        bool medal;
        u32 a, b, kind;  // medal: a = medal; non-medal: a = flags, b = gained
        BOOL modeB;
        u32 model, anim;  // model 0: no animation
    };
    // For medals, mode B uses one model for kinds 2, 4 and 5, while without it the kind picks the
    // model. For the rest, flags already held matter: without mode B, gaining 1 while holding 2
    // gives 0xcb8a2e7f, but gaining 1 while holding none gives 0xeed59343.
    const Row rows[] = {
        {true, 1, 0, 2, TRUE, 293044, 0xeed59343},   {true, 2, 0, 4, TRUE, 293044, 0x36375250},
        {true, 3, 0, 5, TRUE, 293044, 0x3000a470},   {true, 1, 0, 2, FALSE, 175190, 0x31e4da33},
        {true, 2, 0, 2, FALSE, 175190, 0x36375250},  {true, 3, 0, 4, FALSE, 229493, 0x3000a470},
        {true, 1, 0, 5, FALSE, 229493, 0x31e4da33},
        {true, 0, 0, 2, FALSE, 0, 0},  // no medal
        {true, 4, 0, 2, FALSE, 0, 0},  // beyond the medals
        {true, 1, 0, 3, FALSE, 0, 0},  // a kind without a row
        {true, 1, 0, 3, TRUE, 0, 0},
        {false, 0, 3, 0, TRUE, 293044, 0x36375250},  {false, 2, 1, 1, TRUE, 293044, 0x36375250},
        {false, 0, 1, 0, TRUE, 293044, 0xeed59343},  {false, 2, 2, 1, TRUE, 293044, 0xeffc3528},
        {false, 2, 1, 0, FALSE, 9179, 0xcb8a2e7f},   {false, 0, 1, 2, FALSE, 9179, 0xeed59343},
        {false, 1, 2, 2, FALSE, 9179, 0xb23844d1},   {false, 0, 2, 2, FALSE, 9179, 0xeffc3528},
        {false, 3, 0, 2, FALSE, 0, 0},  // gained nothing
        {false, 3, 0, 0, TRUE, 0, 0},
        {false, 1, 1, 2, TRUE, 0, 0},   // mode B outside kinds 0 and 1
    };
    for (const Row &row : rows) {
        // Starts non-zero so that a lookup without a result has to clear both fields; leaving them
        // untouched would fail the checks below.
        GmQuestCompleteAnim anim = {1, 1};
        const BOOL found = row.medal ? GmQuestCompleteMedalAnim(row.a, row.kind, row.modeB, &anim)
                                     : GmQuestCompleteNonMedalAnim(row.a, row.b, row.kind, row.modeB, &anim);
        // Names the row in a failure, for example "flags 2 1 kind 1 B", since the loop gives no
        // other hint which one broke.
        const std::string what = std::string(row.medal ? "medal " : "flags ") + std::to_string(row.a) + " " +
                                 std::to_string(row.b) + " kind " + std::to_string(row.kind) +
                                 (row.modeB ? " B" : "");
        EXPECT_EQ(found, row.model ? TRUE : FALSE) << what;
        EXPECT_EQ(anim.modelFile, row.model) << what;
        EXPECT_EQ(anim.animationId, row.anim) << what;
    }
}

// Nothing but the animation: 3 s of its sequence, then the next check removes the display.
TEST_F(GmQuestCompleteTest, AQuestWithoutNotesOrRewardsPlaysItsAnimationAndGoes) {
    CharRewardNotice notice = {0, 0, nullptr};
    Show(UI_MSG_QUEST_COMPLETE, &notice);
    GmQuestCompleteState state = State();
    EXPECT_EQ(state.anim.modelFile, 301094u);
    EXPECT_EQ(state.anim.animationId, 0x35e6ae29u);
    EXPECT_FLOAT_EQ(state.seconds, 3.0f);
    EXPECT_FALSE(Child(GM_QUEST_COMPLETE_CHILD_NOTES));
    EXPECT_FALSE(Child(GM_QUEST_COMPLETE_CHILD_REWARDS));
    RunTo(2.8f);
    EXPECT_EQ(State().anim.modelFile, 301094u);
    RunTo(3.3f);
    EXPECT_EQ(State().anim.modelFile, 0u);
    // The end comes in two stages: the animation is dropped first, and the empty display lives on
    // until a later check finds nothing left to show.
    EXPECT_TRUE(FrameIsValid(m_display));
    RunTo(4.3f);
    EXPECT_FALSE(FrameIsValid(m_display));
    EXPECT_TRUE(Chat().empty());
}

// A simple reward with its first number only is text 1237; the second completion at 3 s replaces
// animation and rewards and restarts their 7 s.
TEST_F(GmQuestCompleteTest, ASecondCompletionReplacesTheFirstAndRestartsItsTimers) {
    CharReward first = {4, 5, 0, 0};
    CharRewardNotice notice = {0, 1, &first};
    Show(UI_MSG_QUEST_COMPLETE_2, &notice);
    EXPECT_EQ(State().anim.modelFile, 301107u);
    // The reward's numbers are 5, 0 and 0, and only the non-zero one enters the text.
    const std::u16string firstText = TextEncode(1237, TEXT_PARAM_NUM_1, 5, 0);
    EXPECT_EQ(Coded(GM_QUEST_COMPLETE_CHILD_REWARDS), firstText);
    EXPECT_EQ(Chat(), std::vector<std::u16string>{firstText});
    RunTo(3.0f);
    // The middle number is 0 and is skipped, so 9 moves up to become the text's second number.
    CharReward second = {4, 7, 0, 9};
    CharRewardNotice notice2 = {0, 1, &second};
    // Broadcast and not shown again, because a second Show would make a new display instead of
    // reusing this one.
    FrameBroadcastMsg(UI_MSG_QUEST_COMPLETE_4, &notice2, nullptr);
    EXPECT_EQ(State().anim.modelFile, 293044u);
    EXPECT_EQ(State().anim.animationId, 0xd08981e2u);
    const std::u16string secondText = TextEncode(64899, TEXT_PARAM_NUM_1, 7, TEXT_PARAM_NUM_2, 9, 0);
    EXPECT_EQ(Coded(GM_QUEST_COMPLETE_CHILD_REWARDS), secondText);
    EXPECT_EQ(Chat(), std::vector<std::u16string>{secondText});
    // The first rewards would have faded at 7 s; the second stay until 10 s and fade over 1 s.
    RunTo(8.5f);
    // At 8.5 s the first rewards would be gone, as 7 s of hold and 1 s of fade end at 8 s; full
    // opacity proves the timer was restarted.
    EXPECT_EQ(FrameGetOpacity(Child(GM_QUEST_COMPLETE_CHILD_REWARDS)), 1.0f);
    RunTo(10.5f);
    // An assertion that stops the test, because the next line reads the opacity of this child.
    ASSERT_TRUE(Child(GM_QUEST_COMPLETE_CHILD_REWARDS));
    EXPECT_LT(FrameGetOpacity(Child(GM_QUEST_COMPLETE_CHILD_REWARDS)), 1.0f);
    // The second rewards came at 3 s, so hold and fade end at 3 + 7 + 1 = 11 s.
    RunTo(11.3f);
    EXPECT_FALSE(Child(GM_QUEST_COMPLETE_CHILD_REWARDS));
    RunTo(12.3f);
    EXPECT_FALSE(FrameIsValid(m_display));
}

// The game view makes the display during the broadcast and forwards it: the display, subscribed
// from then on, handles that first message once.
TEST_F(GmQuestCompleteTest, TheFirstBroadcastReachesTheDisplayOnce) {
    // Copies the fixture's own hook before it is overwritten, so the new one can pass messages on
    // and the old one can be put back.
    const auto shell = FrameTestReact();
    // Acts only for the view and only while child 8 is missing, so the display is made once, in
    // the middle of the broadcast that it also subscribes to.
    FrameTestReact() = [this, shell](const FrameMsgHdr *hdr, void *data, void *result) {
        if (hdr->frameId == m_view && hdr->msgId == UI_MSG_QUEST_COMPLETE_2 && !FrameGetChild(m_view, 8))
            Show(UI_MSG_QUEST_COMPLETE_2, data);
        return shell(hdr, data, result);
    };
    // Without this the view would not receive the broadcast and no display would be made.
    FrameRegisterMsg(m_view, UI_MSG_QUEST_COMPLETE_2);
    CharReward reward = {4, 2, 0, 0};
    CharRewardNotice notice = {0, 1, &reward};
    FrameBroadcastMsg(UI_MSG_QUEST_COMPLETE_2, &notice, nullptr);
    FrameTestReact() = shell;
    ASSERT_TRUE(FrameIsValid(m_display));
    // One line is the proof: had the broadcast also reached the new display, the reward would be
    // posted twice.
    EXPECT_EQ(Chat(), std::vector<std::u16string>{Str(TextEncode(1237, TEXT_PARAM_NUM_1, 2, 0))});
}

TEST_F(GmQuestCompleteTest, SimpleRewardTexts) {
    struct Row {
        u32 a, b, c;
        std::u16string text;
    };
    // With a first number of 0, the third is itself a text id, so {0, 2, 3} gives text 3.
    // Otherwise the text depends on which of the second and third numbers are non-zero, and the
    // numbers present are packed in order.
    const Row rows[] = {
        {0, 2, 3, TextEncodeId(3)},
        {1, 2, 3, TextEncode(61803, TEXT_PARAM_NUM_1, 1, TEXT_PARAM_NUM_2, 2, TEXT_PARAM_NUM_3, 3, 0)},
        {1, 2, 0, TextEncode(61802, TEXT_PARAM_NUM_1, 1, TEXT_PARAM_NUM_2, 2, 0)},
        {1, 0, 3, TextEncode(64899, TEXT_PARAM_NUM_1, 1, TEXT_PARAM_NUM_2, 3, 0)},
        {1, 0, 0, TextEncode(1237, TEXT_PARAM_NUM_1, 1, 0)},
    };
    CharReward reward = {};
    // The notice points at reward, so rewriting reward in the loop changes what each broadcast
    // carries.
    CharRewardNotice notice = {0, 1, &reward};
    Show(UI_MSG_QUEST_COMPLETE, &notice);
    for (const Row &row : rows) {
        reward = {4, row.a, row.b, row.c};
        FrameBroadcastMsg(UI_MSG_QUEST_COMPLETE, &notice, nullptr);
        EXPECT_EQ(Coded(GM_QUEST_COMPLETE_CHILD_REWARDS), row.text) << row.a << " " << row.b << " " << row.c;
    }
    EXPECT_TRUE(Chat().empty()) << "the first quest message writes no chat lines";
}

// Notes on top, the medal rewards as rows, each reward a chat line naming the map.
TEST_F(GmQuestCompleteTest, AMedalShowsNotesAndRowsAndWritesThemToTheChat) {
    EnterKind(2);
    const char16_t *notes = TextEncode(4000, TEXT_PARAM_NUM_1, 12, 0);
    // The message points into this copy, which has to live until the message is handled, as later
    // encoding calls follow.
    const std::u16string notesText = notes;
    // Two different kinds with distinct numbers, so a swapped row, number or medal name would show
    // up.
    CharMissionReward rewards[2] = {{1, 10, 20, 30, {}}, {3, 40, 50, 60, {}}};
    CharMedalNotice msg = {notesText.c_str(), 2, rewards, 1};
    Show(UI_MSG_QUEST_COMPLETE_MISSION_MEDAL, &msg);
    EXPECT_EQ(State().anim.modelFile, 175190u);
    EXPECT_EQ(State().anim.animationId, 0x31e4da33u);
    EXPECT_EQ(Coded(GM_QUEST_COMPLETE_CHILD_NOTES), notesText);
    TArray<char16_t> expected;
    // Rebuilds the expected text: heading 33631, then for each reward text 2 followed by a row.
    // Text 2 therefore also stands between the heading and the first row.
    TextBufferSetId(&expected, 33631);
    for (const CharMissionReward &r : rewards) {
        TextBufferAppendId(&expected, 2);
        TextBufferAppend(&expected, 33630, TEXT_PARAM_NUM_1, r.a, TEXT_PARAM_NUM_2, r.b, TEXT_PARAM_NUM_3, r.c,
                         TEXT_PARAM_CODED_1, TextEncodeId(ConstCharGetMissionMedalText(r.kind)), 0);
    }
    EXPECT_EQ(Coded(GM_QUEST_COMPLETE_CHILD_REWARDS), std::u16string(expected.Ptr()));
    const std::u16string mapName = TextEncodeId(ConstMissionGetClientData(MissionCliGetMission())->nameText);
    // The notes come first in the chat, then one line per reward. The chat uses text 33632, which
    // takes the map name as a second coded part that the rows on screen do not have.
    std::vector<std::u16string> chat = {notesText};
    for (const CharMissionReward &r : rewards)
        chat.push_back(TextEncode(33632, TEXT_PARAM_NUM_1, r.a, TEXT_PARAM_NUM_2, r.b, TEXT_PARAM_NUM_3, r.c,
                                  TEXT_PARAM_CODED_1, TextEncodeId(ConstCharGetMissionMedalText(r.kind)),
                                  TEXT_PARAM_CODED_2, mapName.c_str(), 0));
    EXPECT_EQ(Chat(), chat);
    // Both texts fade in over 1 s and hold 7 s.
    EXPECT_EQ(FrameGetOpacity(Child(GM_QUEST_COMPLETE_CHILD_NOTES)), 0.0f);
    RunTo(1.2f);
    EXPECT_EQ(FrameGetOpacity(Child(GM_QUEST_COMPLETE_CHILD_NOTES)), 1.0f);
    // The hold ends at 7 s and the fade at 8 s, so 7.5 s falls inside the fade and 8.3 s after it.
    RunTo(7.5f);
    EXPECT_LT(FrameGetOpacity(Child(GM_QUEST_COMPLETE_CHILD_NOTES)), 1.0f);
    RunTo(8.3f);
    EXPECT_FALSE(Child(GM_QUEST_COMPLETE_CHILD_NOTES));
    EXPECT_FALSE(Child(GM_QUEST_COMPLETE_CHILD_REWARDS));
}

TEST_F(GmQuestCompleteTest, TheSecondaryObjectiveAloneWritesText1236) {
    EnterKind(2);
    CharReward reward = {4, 3, 0, 0};
    // No flag was held before and only the secondary one is gained, which the table maps to
    // 0xeffc3528 for kind 2.
    UiMsgQuestCompleteMissionNonMedal msg = {{0, 1, &reward}, 0, UiMsgQuestCompleteMissionNonMedal::COMPLETION_FLAG_SECONDARY};
    Show(UI_MSG_QUEST_COMPLETE_MISSION_NON_MEDAL, &msg);
    EXPECT_EQ(State().anim.modelFile, 9179u);
    EXPECT_EQ(State().anim.animationId, 0xeffc3528u);
    const std::u16string rewardText = TextEncode(1237, TEXT_PARAM_NUM_1, 3, 0);
    EXPECT_EQ(Chat(), (std::vector<std::u16string>{TextEncodeId(1236), rewardText}));
    // Both flags at once give the animation of flag 1 alone in this mode, but the chat gets a line
    // for each, 1235 before 1236, ahead of the reward.
    msg.completionFlagsGained = 3;
    FrameBroadcastMsg(UI_MSG_QUEST_COMPLETE_MISSION_NON_MEDAL, &msg, nullptr);
    EXPECT_EQ(State().anim.animationId, 0xeed59343u);
    EXPECT_EQ(Chat(), (std::vector<std::u16string>{TextEncodeId(1235), TextEncodeId(1236), rewardText}));
}

// The server's messages without an animation: notes and rewards still show, the previous
// animation gives way, nothing is written that the message did not carry.
TEST_F(GmQuestCompleteTest, MessagesWithoutAnAnimationStillShowTheirTexts) {
    CharRewardNotice quest = {0, 0, nullptr};
    Show(UI_MSG_QUEST_COMPLETE, &quest);
    // Makes sure an animation is playing first; otherwise finding none after the next message
    // would prove nothing.
    ASSERT_EQ(State().anim.modelFile, 301094u);
    CharReward reward = {4, 3, 0, 0};
    const std::u16string rewardText = TextEncode(1237, TEXT_PARAM_NUM_1, 3, 0);

    EnterKind(2);
    // Both flags were already held and none is gained, so there is neither an animation nor an
    // objective line, and only the reward is posted.
    UiMsgQuestCompleteMissionNonMedal none = {{0, 1, &reward}, 3, 0};
    FrameBroadcastMsg(UI_MSG_QUEST_COMPLETE_MISSION_NON_MEDAL, &none, nullptr);
    EXPECT_EQ(State().anim.modelFile, 0u) << "gained no flag";
    EXPECT_EQ(Coded(GM_QUEST_COMPLETE_CHILD_REWARDS), rewardText);
    EXPECT_EQ(Chat(), std::vector<std::u16string>{rewardText});

    CharMissionReward medalReward = {2, 1, 2, 3, {}};
    const std::u16string notes = TextEncodeId(4000);
    // No medal, the first value beyond the three medals, and one further out.
    for (u32 medal : {0u, 4u, 7u}) {
        CharMedalNotice msg = {notes.c_str(), 1, &medalReward, medal};
        FrameBroadcastMsg(UI_MSG_QUEST_COMPLETE_MISSION_MEDAL, &msg, nullptr);
        EXPECT_EQ(State().anim.modelFile, 0u) << "medal " << medal;
        EXPECT_EQ(Coded(GM_QUEST_COMPLETE_CHILD_NOTES), notes);
        EXPECT_TRUE(Child(GM_QUEST_COMPLETE_CHILD_REWARDS));
    }
    CharMedalNotice medal = {notes.c_str(), 1, &medalReward, 1};
    EnterKind(3);
    FrameBroadcastMsg(UI_MSG_QUEST_COMPLETE_MISSION_MEDAL, &medal, nullptr);
    EXPECT_EQ(State().anim.modelFile, 0u) << "a map kind without a row";
    // With no mission set there is no map to take a kind from, and the message still has to be
    // handled.
    MissionCliGetContext()->mission = MISSION_NONE;
    FrameBroadcastMsg(UI_MSG_QUEST_COMPLETE_MISSION_MEDAL, &medal, nullptr);
    EXPECT_EQ(State().anim.modelFile, 0u) << "no map";
    // Unlike kind 3, kind 4 does have a medal row in the table test, so a matching kind alone does
    // not guarantee an animation.
    EnterKind(4);
    FrameBroadcastMsg(UI_MSG_QUEST_COMPLETE_MISSION_MEDAL, &medal, nullptr);
    EXPECT_EQ(State().anim.modelFile, 0u) << "a model without the animation";
    EXPECT_TRUE(Child(GM_QUEST_COMPLETE_CHILD_REWARDS));
    // Throws away the lines from the messages above, so the count below belongs to the mixed list
    // alone.
    Chat();

    // Rows of no medal are left out; a list of only those shows no rewards.
    CharMissionReward mixed[3] = {{1, 1, 1, 1, {}}, {9, 2, 2, 2, {}}, {0, 3, 3, 3, {}}};
    // Kinds 9 and 0 are no medals, and the notes are null, so the single line expected is the one
    // for the first reward.
    CharMedalNotice rows = {nullptr, 3, mixed, 1};
    FrameBroadcastMsg(UI_MSG_QUEST_COMPLETE_MISSION_MEDAL, &rows, nullptr);
    EXPECT_EQ(Chat().size(), 1u);
    // Skips the one valid row; the count has to shrink with it, or the list would run past the end
    // of mixed.
    rows.rewards = mixed + 1;
    rows.count = 2;
    FrameBroadcastMsg(UI_MSG_QUEST_COMPLETE_MISSION_MEDAL, &rows, nullptr);
    // The rewards of the previous message must go too, not just fail to be replaced.
    EXPECT_FALSE(Child(GM_QUEST_COMPLETE_CHILD_REWARDS));
    EXPECT_TRUE(Chat().empty());

    // A simple reward in a list stands alone; notes that are no coded text are not shown.
    CharMissionReward simpleFirst[2] = {{4, 6, 0, 0, {}}, {1, 1, 1, 1, {}}};
    // Terminated properly but a plain letter, so it tests the check on the content and not on the
    // length.
    const char16_t broken[] = {u'x', 0};
    CharMedalNotice odd = {broken, 2, simpleFirst, 1};
    FrameBroadcastMsg(UI_MSG_QUEST_COMPLETE_MISSION_MEDAL, &odd, nullptr);
    EXPECT_FALSE(Child(GM_QUEST_COMPLETE_CHILD_NOTES));
    EXPECT_EQ(Coded(GM_QUEST_COMPLETE_CHILD_REWARDS), Str(TextEncode(1237, TEXT_PARAM_NUM_1, 6, 0)));
    // A message without its record changes nothing.
    FrameBroadcastMsg(UI_MSG_QUEST_COMPLETE_2, nullptr, nullptr);
    EXPECT_TRUE(Child(GM_QUEST_COMPLETE_CHILD_REWARDS));
    // The clock has not moved until now, so the last rewards end at 7 + 1 = 8 s, and 9.3 s leaves
    // time for the check that removes the display.
    RunTo(9.3f);
    EXPECT_FALSE(FrameIsValid(m_display));
}

// Notes 70 units under the upper bar, rewards 60 above the lower one, centred.
TEST_F(GmQuestCompleteTest, TextsSitBetweenTheCinematicBars) {
    CharMissionReward reward = {1, 1, 2, 3, {}};
    const std::u16string notes = TextEncodeId(4000);
    CharMedalNotice msg = {notes.c_str(), 1, &reward, 1};
    EnterKind(2);
    Show(UI_MSG_QUEST_COMPLETE_MISSION_MEDAL, &msg);
    // Gives the frames a couple of steps to be laid out before their rectangles are read.
    RunTo(0.2f);
    Coord2f root, size, view;
    FrameGetRect(FrameGetRoot(), nullptr, &root, nullptr, nullptr);
    FrameGetRect(m_display, nullptr, &view, nullptr, nullptr);
    // The bar height comes from the root's size, while the positions below are relative to the
    // display.
    const float e = GmCinematicBarHeight(root.x, root.y);
    // With a height of 0 the checks below could not tell whether the bars are taken into account.
    EXPECT_GT(e, 0.0f);
    Coord2f pos;
    FrameGetRect(Child(GM_QUEST_COMPLETE_CHILD_NOTES), &pos, &size, nullptr, nullptr);
    EXPECT_NEAR(pos.x, (view.x - size.x) / 2, 0.5f);
    // The y axis points up and pos is the lower corner, so the text's own height is subtracted
    // too. With a view 600 high, a text of 20 and bars of 50, the notes would sit at 600 - 20 - 70
    // - 50 = 460.
    EXPECT_NEAR(pos.y, view.y - size.y - 70 - e, 0.5f);
    FrameGetRect(Child(GM_QUEST_COMPLETE_CHILD_REWARDS), &pos, &size, nullptr, nullptr);
    EXPECT_NEAR(pos.x, (view.x - size.x) / 2, 0.5f);
    // Measured from the bottom edge, so the text's height plays no part; with bars of 50 this is
    // 110.
    EXPECT_NEAR(pos.y, e + 60, 0.5f);
}

}  // namespace gm_quest_complete_test
