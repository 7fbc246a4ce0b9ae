// The roleplay or PvP page: it opens on roleplay, Next and a double-clicked card choose, Back
// leaves disabled, and showing it again replays the cards' fade with their sounds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Client/Ui/UiCardSelect.h"
#include "Client/Ui/UiCharCreatePrepare.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Sound/Snd.h"
#include "Tests/Client/Ui/UiSoundLine.h"
#include "Tests/FrameTestHost.h"

namespace ui_char_create_prepare_test {

// Runs the page under a parent frame and checks what it tells that parent, which sounds it plays
// and which card is selected. Button clicks and card choices are sent as child notifications, and
// a hook on the test host records the page's Back and Chosen notices in m_notices. Time moves only
// through Run, so the card fade plays out in fixed steps. SndTakeLog empties the log it returns,
// so each sound count covers the time since the previous take.
struct Notice {
    u32 code;
    intptr_t data;
};

class UiCharCreatePrepareTest : public FrameTestHost {
protected:
    void SetUp() override {
        FrameTestHost::SetUp();
        SndResetForTest();
        FrameTestReact() = [this](const FrameMsgHdr *hdr, void *data, void *) {
            // Only notices that arrive at the parent count. What the buttons and cards send to the
            // page itself passes through the same hook and must not be recorded.
            if (hdr->frameId == m_parent && hdr->msgId == FRAME_MSG_NOTIFY) {
                const auto *n = static_cast<const FrameMsgNotify *>(data);
                if (n->notifyId == UI_PREPARE_NOTIFY_BACK || n->notifyId == UI_PREPARE_NOTIFY_CHOSEN)
                    m_notices.push_back({n->notifyId, intptr_t(n->notifyData)});
            }
            return 0;
        };
        m_parent = Make(0, FRAME_STYLE_FILL_PARENT);
        m_page = FrameCreate(m_parent, FRAME_STYLE_FILL_PARENT, 2, UiCharCreatePrepareProc, nullptr, nullptr);
        // Drops sounds logged during creation, so that a test counts only its own.
        SndTakeLog();
    }
    void TearDown() override {
        // Destroying the parent takes the page and its cards with it, so the live card count must
        // be zero right after.
        FrameDestroy(m_parent);
        EXPECT_EQ(UiCardSelectLiveCardsForTest(), 0u);
        SndResetForTest();
        FrameTestHost::TearDown();
    }
    FrameId Cards() const { return FrameGetChild(m_page, UI_PREPARE_CHILD_CARDS); }
    int Selection() const {
        // Card 0 is a real answer, so -1 tells an unanswered message from roleplay.
        int selection = -1;
        FrameSendMsg(Cards(), UI_CARD_SELECT_MSG_GET_SELECTION, nullptr, &selection);
        return selection;
    }
    void Run(unsigned frames) {
        for (unsigned i = 0; i < frames; ++i)
            Tick(16);
    }

    FrameId m_parent = 0, m_page = 0;
    std::vector<Notice> m_notices;
};

TEST_F(UiCharCreatePrepareTest, OpensOnRoleplayAndNextChoosesTheSelection) {
    for (u32 child : {UI_PREPARE_CHILD_TITLE, UI_PREPARE_CHILD_CARDS, UI_PREPARE_CHILD_BACK, UI_PREPARE_CHILD_NEXT})
        EXPECT_NE(FrameGetChild(m_page, child), 0u) << child;
    UiCardSelectState state = {};
    ASSERT_TRUE(UiCardSelectGetStateForTest(Cards(), &state));
    EXPECT_EQ(state.cardCount, 2u);
    EXPECT_EQ(Selection(), 0);

    FrameNotify(FrameGetChild(m_page, UI_PREPARE_CHILD_NEXT), CTL_BTN_NOTIFY_CLICK, nullptr, nullptr);
    ASSERT_EQ(m_notices.size(), 1u);
    EXPECT_EQ(m_notices[0].code, UI_PREPARE_NOTIFY_CHOSEN);
    // The notice data is the index of the selected card, here 0 for roleplay.
    EXPECT_EQ(m_notices[0].data, 0);
    EXPECT_EQ(UiTestCountSounds(SndTakeLog(), UI_PREPARE_SOUND_CLICK), 1u);

    // A single card choice only selects; a double click chooses at once, without the click.
    UiCardSelectNotice single = {0, 1};
    u32 pvp = 1;
    FrameSendMsg(Cards(), UI_CARD_SELECT_MSG_SELECT, &pvp, nullptr);
    FrameNotify(Cards(), UI_CARD_SELECT_NOTIFY_SELECTED, &single, nullptr);
    EXPECT_EQ(m_notices.size(), 1u);
    // The first field marks a double click and the second is the card, so {1, 1} chooses PvP at
    // once where {0, 1} above sent nothing to the parent.
    UiCardSelectNotice twice = {1, 1};
    FrameNotify(Cards(), UI_CARD_SELECT_NOTIFY_SELECTED, &twice, nullptr);
    ASSERT_EQ(m_notices.size(), 2u);
    EXPECT_EQ(m_notices[1].code, UI_PREPARE_NOTIFY_CHOSEN);
    EXPECT_EQ(m_notices[1].data, 1);
    EXPECT_EQ(UiTestCountSounds(SndTakeLog(), UI_PREPARE_SOUND_CLICK), 0u);
}

TEST_F(UiCharCreatePrepareTest, BackLeavesThePageDisabled) {
    FrameNotify(FrameGetChild(m_page, UI_PREPARE_CHILD_BACK), CTL_BTN_NOTIFY_CLICK, nullptr, nullptr);
    ASSERT_EQ(m_notices.size(), 1u);
    EXPECT_EQ(m_notices[0].code, UI_PREPARE_NOTIFY_BACK);
    EXPECT_FALSE(FrameIsEnabled(m_page));
    EXPECT_EQ(UiTestCountSounds(SndTakeLog(), UI_PREPARE_SOUND_CLICK), 1u);
}

TEST_F(UiCharCreatePrepareTest, ShowingThePageAgainReplaysTheFadeAndItsSounds) {
    // 120 frames of 16 ms are 1920 ms, long enough for both cards to appear, with one sound each.
    Run(120);
    EXPECT_EQ(UiTestCountSounds(SndTakeLog(), UI_CARD_SOUND_APPEAR), 2u);
    FrameShow(m_page, false);
    // Time passing while the page is hidden must not start the fade; the two sounds may come only
    // after it is shown again.
    Run(10);
    EXPECT_EQ(UiTestCountSounds(SndTakeLog(), UI_CARD_SOUND_APPEAR), 0u);
    FrameShow(m_page, true);
    Run(120);
    EXPECT_EQ(UiTestCountSounds(SndTakeLog(), UI_CARD_SOUND_APPEAR), 2u);
    EXPECT_EQ(Selection(), 0);
}

}  // namespace ui_char_create_prepare_test
