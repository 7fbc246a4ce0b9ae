// The network-cancel box's hidden start and cancel, and the timeout box's countdown and answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "Client/Param/Param.h"
#include "Client/Ui/Dialog/DlgBox.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Text/TextCoded.h"
#include "Tests/Engine/Controls/CtlTestHost.h"

namespace {

// Each test creates its box under this child code and Box() looks it up there, so one box has to
// be gone before the next is made.
constexpr u32 kBoxCode = 11;
constexpr u32 kParamNetCancelAtOnce = 6;

// The message texts a box was given.
std::vector<std::u16string> &BoxTexts() {
    // Static because BoxTextRecorder is a plain function that gets no fixture pointer. The list
    // outlives a test, so SetUp empties it.
    static std::vector<std::u16string> texts;
    return texts;
}
// Whether a box was given the keyboard focus (it hands it on to its controls).
bool &BoxFocused() {
    static bool focused;
    return focused;
}
// Hooked onto a box with FrameAddClass after creation, so it hears only what is sent from then on.
// Null text is skipped, as a string can't be built from it. The focus flag is only ever raised
// here, so it tells that focus came at some time, not that the box still has it.
int BoxTextRecorder(const FrameMsgHdr *hdr, void *msgData, void *result) {
    if (hdr->msgId == DLG_MSG_MSG_SET_TEXT && msgData)
        BoxTexts().emplace_back(static_cast<const char16_t *>(msgData));
    if (hdr->msgId == FRAME_MSG_FOCUS && msgData)
        BoxFocused() = true;
    return FrameDefProc(hdr, msgData, result);
}

// Tests create a box under m_parent and move time on with Tick. What the box does comes back by
// two ways: BoxTextRecorder collects its texts and focus, and the FrameTestReact hook collects the
// notifications sent to the parent in m_notes.
class DlgBoxTest : public CtlTestHost {
protected:
    void SetUp() override {
        CtlTestHost::SetUp();
        BoxTexts().clear();
        BoxFocused() = false;
        // Kept in a member because MakeTimeout hands the box a raw pointer to this text, and
        // Countdown needs the same text for the expected strings.
        m_question = TextEncodeId(4711);
        FrameTestReact() = [this](const FrameMsgHdr *hdr, void *data, void *) {
            // The answers only, not the framework's own notifications.
            if (hdr->frameId == m_parent && hdr->msgId == FRAME_MSG_NOTIFY &&
                static_cast<const FrameMsgNotify *>(data)->notifyId >= FRAME_NOTIFY_EX)
                m_notes.push_back(static_cast<const FrameMsgNotify *>(data)->notifyId);
            return 0;
        };
    }
    // Clears the flag after every test, whether it was set or not, so the at-once behaviour can't
    // leak into a test that expects the delay.
    void TearDown() override {
        ParamSetFlag(kParamNetCancelAtOnce, 0);
        CtlTestHost::TearDown();
    }
    // What the parent has heard from its children since the last call.
    std::vector<u32> ParentNotes() { return std::exchange(m_notes, {}); }
    FrameId Box() const { return FrameGetChild(m_parent, kBoxCode); }
    // Sends the click notification from the button itself, with no mouse input. A failed ASSERT_NE
    // leaves only this helper; the calling test goes on.
    void Press(u32 button) {
        const FrameId child = FrameGetChild(Box(), button);
        ASSERT_NE(child, 0u);
        FrameNotify(child, CTL_BTN_NOTIFY_CLICK, nullptr, nullptr);
    }
    // The recorder goes in before DlgTimeoutStart so that the first countdown text is caught. The
    // last ParentNotes() throws away whatever creation and start told the parent, leaving only
    // later answers. The check is an EXPECT because ASSERT can't be used in a function that
    // returns a value.
    FrameId MakeTimeout(u32 seconds) {
        const FrameId box = FrameCreate(m_parent, 0, kBoxCode, DlgTimeoutProc, const_cast<char16_t *>(m_question.c_str()),
                                        nullptr);
        EXPECT_NE(box, 0u);
        FrameAddClass(box, BoxTextRecorder, 0);
        DlgTimeoutStart(box, seconds);
        ParentNotes();
        return box;
    }
    static std::u16string Countdown(const std::u16string &question, u32 left) {
        return TextEncode(1416, TEXT_PARAM_CODED_1, question.c_str(), TEXT_PARAM_NUM_1, left, 0);
    }

    std::u16string m_question;
    std::vector<u32> m_notes;
};

TEST_F(DlgBoxTest, NetCancelBoxStaysHiddenForThreeSecondsThenTakesTheFocus) {
    const FrameId box = FrameCreate(m_parent, 0, kBoxCode, DlgNetCancelProc, nullptr, nullptr);
    ASSERT_NE(box, 0u);
    FrameAddClass(box, BoxTextRecorder, 0);
    EXPECT_TRUE(FrameTestStyles(box, DLG_NET_CANCEL_STYLES));
    EXPECT_NE(FrameGetChild(box, DLG_MSG_CHILD_BTN_CANCEL), 0u);
    // Eleven steps of 250 ms make 2750 ms, still short of three seconds. The twelfth, below,
    // reaches 3000 ms.
    for (int i = 0; i < 11; ++i)
        Tick(250);
    EXPECT_FALSE(FrameIsShown(box));
    Tick(250);
    EXPECT_TRUE(FrameIsShown(box));
    EXPECT_TRUE(BoxFocused());
    // Cancel tells the parent and leaves the box to it.
    ParentNotes();
    Press(DLG_MSG_CHILD_BTN_CANCEL);
    EXPECT_EQ(ParentNotes(), std::vector<u32>{DLG_MSG_NOTIFY_CANCEL});
    EXPECT_TRUE(FrameIsValid(box));
}

TEST_F(DlgBoxTest, NetCancelBoxDestroyedByAQuickReplyIsNeverSeen) {
    const FrameId box = FrameCreate(m_parent, 0, kBoxCode, DlgNetCancelProc, nullptr, nullptr);
    Tick(2000);
    // Destroyed at 2000 ms; the next tick runs to 4000 ms, past the moment the box would have
    // shown.
    FrameDestroy(box);
    Tick(2000);
    EXPECT_FALSE(FrameIsValid(box));
    // Counts cancels only, since other notifications from creation or destruction may be in the
    // list.
    const std::vector<u32> notes = ParentNotes();
    EXPECT_EQ(std::count(notes.begin(), notes.end(), DLG_MSG_NOTIFY_CANCEL), 0);
}

TEST_F(DlgBoxTest, NetCancelBoxShowsAtOnceWithTheFlag) {
    ParamSetFlag(kParamNetCancelAtOnce, 1);
    const FrameId box = FrameCreate(m_parent, 0, kBoxCode, DlgNetCancelProc, nullptr, nullptr);
    // A single 16 ms frame, far below the three seconds of the normal delay.
    Tick(16);
    EXPECT_TRUE(FrameIsShown(box));
}

TEST_F(DlgBoxTest, TimeoutBoxCountsDownFromFifteenAndAnswersNoOnce) {
    const FrameId box = MakeTimeout(15);
    std::vector<std::u16string> expected;
    // The count is unsigned, so the loop leaves after pushing 0 instead of testing for a value
    // below it. That gives 16 texts, 15 down to 0.
    for (u32 left = 15;; --left) {
        expected.push_back(Countdown(m_question, left));
        if (!left)
            break;
    }
    // The first step shows the full count; then one second a step.
    Tick(250);
    // 68 steps of 250 ms are 17 s, two more than the count needs, so a second answer of no would
    // show up in the notes.
    for (int i = 0; i < 15 * 4 + 8; ++i)
        Tick(250);
    EXPECT_EQ(BoxTexts(), expected);
    EXPECT_EQ(ParentNotes(), std::vector<u32>{DLG_MSG_NOTIFY_NO});
    EXPECT_FALSE(FrameIsValid(box));
}

TEST_F(DlgBoxTest, TimeoutBoxSkipsTheSecondsALongFrameTook) {
    const struct {
        u32 firstMs;
        std::vector<u32> shown;
        u32 notes;  // answers of no after the steps
    } cases[] = {
        {2400, {1, 0}, 1},  // the first timer fires late: 2 s off (rounded)
        {2600, {0}, 1},     // rounds to 3: done
        {9000, {0}, 1},     // longer than the count: done, once
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.firstMs);
        // All three cases share one test, so texts of the previous box have to go first.
        BoxTexts().clear();
        MakeTimeout(3);
        Tick(c.firstMs);
        // Another 3 s in small steps: enough for the 2400 ms case to go from 1 to 0, and for a
        // repeated answer to appear in the others.
        for (int i = 0; i < 12; ++i)
            Tick(250);
        std::vector<std::u16string> expected;
        for (u32 left : c.shown)
            expected.push_back(Countdown(m_question, left));
        EXPECT_EQ(BoxTexts(), expected);
        EXPECT_EQ(ParentNotes().size(), c.notes);
        EXPECT_FALSE(FrameIsValid(Box()));
    }
}

TEST_F(DlgBoxTest, TimeoutBoxButtonsAnswerAndNoTimeoutFollows) {
    for (const auto &[button, answer] : {std::pair{DLG_MSG_CHILD_BTN_YES, DLG_MSG_NOTIFY_YES},
                                         std::pair{DLG_MSG_CHILD_BTN_NO, DLG_MSG_NOTIFY_NO}}) {
        SCOPED_TRACE(button);
        MakeTimeout(5);
        // Lets the countdown take its first step, so the button is pressed while it is running.
        Tick(250);
        Press(button);
        // The box is already gone when the click returns, with no tick in between.
        EXPECT_EQ(Box(), 0u);
        // 7.5 s, well past the 5 s count. A countdown that survived the press would add a second
        // answer after the button's.
        for (int i = 0; i < 30; ++i)
            Tick(250);
        EXPECT_EQ(ParentNotes(), std::vector<u32>{answer});
    }
}

}  // namespace
