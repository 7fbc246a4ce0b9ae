// The dialogue bubble on the fixed clock under a recording parent that answers its queries 10
// (may it show) and 11 (cap it): the display time from the body's length, the extra second or the
// cap, hurry, closing, the chat copy once a show, texts that are not coded texts, the double-click
// close; the portrait on the character doll for a speaker with a model, none without one; and two
// bubbles in a real frame queue.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/Rtl/Time.h"
#include "Client/AgentView/AvView.h"
#include "Client/Char/CharCli.h"
#include "Client/Char/CharCliInt.h"
#include "Client/Char/CharRecvUiMsg.h"
#include "Client/Mission/MissionCliInt.h"
#include "Client/Ui/Game/GmAgentDialogue.h"
#include "Client/Ui/Game/GmDoll.h"
#include "Client/Ui/UiFrameQueue.h"
#include "Client/Ui/UiScreen.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Tests/Support/GmAgentWorld.h"
#include "Tests/Support/GmViewHost.h"

namespace GmAgentDialogueTestNs {

constexpr u32 SPEAKER = 23;

struct ChatLine {
    u32 channel;
    std::u16string text, data;
    u32 agent, flag;
    bool operator==(const ChatLine &) const = default;
};

class GmAgentDialogueTest : public GmViewSupport::GmViewHost {
protected:
    void SetUp() override {
        GmViewHost::SetUp();
        m_host = Place(Make(m_parent), 0, 0, 600, 200);
        m_listener = Make();
        FrameRegisterMsg(m_listener, UI_MSG_CHAT_AGENT_MESSAGE);
        FrameTestReact() = [this](const FrameMsgHdr *hdr, void *data, void *) {
            if (hdr->frameId == m_host && hdr->msgId == FRAME_MSG_NOTIFY) {
                const auto *notify = static_cast<const FrameMsgNotify *>(data);
                if (notify->notifyId == GM_AGENT_DIALOGUE_NOTIFY_MAY_SHOW)
                    *static_cast<int *>(notify->notifyParam) = m_active;
                else if (notify->notifyId == GM_AGENT_DIALOGUE_NOTIFY_CAP)
                    *static_cast<int *>(notify->notifyParam) = m_cap;
                else if (notify->notifyId == GM_AGENT_DIALOGUE_NOTIFY_CLOSING)
                    ++m_closing;
            }
            if (hdr->frameId == m_listener && hdr->msgId == UI_MSG_CHAT_AGENT_MESSAGE) {
                const auto *line = static_cast<const CharChatAgent *>(data);
                m_chat.push_back({line->channel, line->text, line->data, line->agent, line->zero});
            }
            return 0;
        };
        m_table = *UiScreenTableGet();
        UiScreenTable table = m_table;
        table.gmDollProc = GmDollProc;
        UiScreenTableSet(&table);
        m_title = TextEncodeId(2);
        m_body = m_coded;
    }
    void TearDown() override {
        FrameTestReact() = nullptr;
        if (m_host)
            FrameDestroy(m_host);
        UiScreenTableSet(&m_table);
        GmViewHost::TearDown();
    }

    FrameId Create(u32 milliseconds = 0, u32 styles = 0, FrameId parent = 0) {
        m_record = {SPEAKER, m_title.c_str(), m_body.c_str(), milliseconds, 0};
        return FrameCreate(parent ? parent : m_host, styles, 17, GmAgentDialogueProc, &m_record, nullptr);
    }
    // The body's decode arriving with a text of the length.
    static void Decode(FrameId bubble, unsigned chars) {
        const std::u16string text(chars, u'a');
        Decoded(FrameGetChild(bubble, GM_AGENT_DIALOGUE_CHILD_BODY), 0, text.c_str());
    }
    static bool Gone(FrameId frame) { return !FrameIsValid(frame) || FrameIsDestroying(frame); }

    FrameId m_host = 0, m_listener = 0;
    int m_active = 1, m_cap = 0;
    unsigned m_closing = 0;
    std::vector<ChatLine> m_chat;
    UiScreenTable m_table = {};
    std::u16string m_title, m_body;
    CharAgentDialogue m_record = {};
};

// 40 characters: 1 + 0.075 x 40 = 4 s, plus the extra second, or the cap at 4 s. A given time
// gets its extra second too unless capped.
TEST_F(GmAgentDialogueTest, TheDisplayTimeFollowsTheTextTheExtraSecondAndTheCap) {
    const struct {
        int cap;
        u32 milliseconds;
        u32 closesAfter;
    } cases[] = {{0, 0, 5000}, {1, 0, 4000}, {0, 2000, 3000}, {1, 2000, 3000}, {1, 6000, 4000}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "cap " << c.cap << " ms " << c.milliseconds);
        m_cap = c.cap;
        m_closing = 0;
        const FrameId bubble = Create(c.milliseconds);
        EXPECT_FLOAT_EQ(FrameGetOpacity(bubble), 0);
        if (c.milliseconds)
            FrameSendMsg(bubble, GM_AGENT_DIALOGUE_MSG_SHOW, nullptr, nullptr);
        else
            Decode(bubble, 40);
        Advance(c.closesAfter - 20);
        EXPECT_FLOAT_EQ(FrameGetOpacity(bubble), 1);
        EXPECT_EQ(m_closing, 0u);
        Advance(40);
        EXPECT_EQ(m_closing, 1u);
        EXPECT_LT(FrameGetOpacity(bubble), 1);
        Advance(1000);
        EXPECT_TRUE(Gone(bubble));
    }
}

// Hurried 1 s after showing, a 5-s line has 3 s left; one shown 4 s or more goes at once when its
// parent says it is the one shown; a line of 4 s or less keeps its time.
TEST_F(GmAgentDialogueTest, HurryLeavesAtMostFourSecondsFromTheShow) {
    FrameId bubble = Create();
    Decode(bubble, 40);
    Advance(1000);
    FrameSendMsg(bubble, GM_AGENT_DIALOGUE_MSG_HURRY, nullptr, nullptr);
    Advance(2980);
    EXPECT_EQ(m_closing, 0u);
    Advance(40);
    EXPECT_EQ(m_closing, 1u);

    m_closing = 0;
    bubble = Create();
    Decode(bubble, 40);
    Advance(4000);
    EXPECT_EQ(m_closing, 0u);
    FrameSendMsg(bubble, GM_AGENT_DIALOGUE_MSG_HURRY, nullptr, nullptr);
    EXPECT_EQ(m_closing, 1u);
    Advance(1100);
    EXPECT_TRUE(Gone(bubble));

    m_closing = 0;
    bubble = Create(2000);   // 3 s once shown
    FrameSendMsg(bubble, GM_AGENT_DIALOGUE_MSG_SHOW, nullptr, nullptr);
    Advance(1000);
    FrameSendMsg(bubble, GM_AGENT_DIALOGUE_MSG_HURRY, nullptr, nullptr);
    Advance(1980);
    EXPECT_EQ(m_closing, 0u);
    Advance(40);
    EXPECT_EQ(m_closing, 1u);
}

// Not shown until its parent lets it; the chat copy goes with each show, once.
TEST_F(GmAgentDialogueTest, TheLineReachesTheChatLogOnceWhenItShows) {
    m_active = 0;
    const FrameId bubble = Create();
    Decode(bubble, 40);
    Advance(100);
    EXPECT_FLOAT_EQ(FrameGetOpacity(bubble), 0);
    EXPECT_TRUE(m_chat.empty());
    m_active = 1;
    FrameSendMsg(bubble, GM_AGENT_DIALOGUE_MSG_SHOW, nullptr, nullptr);
    const std::vector<ChatLine> want = {{11, m_body, m_title, SPEAKER, 1}};
    EXPECT_EQ(m_chat, want);
    Advance(6100);
    EXPECT_TRUE(Gone(bubble));
    EXPECT_EQ(m_chat, want);
}

// Texts that are not coded texts are left out: the bubble still shows (for the time of an empty
// text) and copies nothing to the chat log.
TEST_F(GmAgentDialogueTest, TextsThatAreNotCodedAreLeftOut) {
    m_title = u"Npc";
    m_body = u"Line";
    const FrameId bubble = Create();
    TArray<char16_t> coded;
    CtlTextMlGetCodedText(FrameGetChild(bubble, GM_AGENT_DIALOGUE_CHILD_BODY), &coded);
    EXPECT_EQ(coded.Count() ? coded.Ptr()[0] : u'\0', u'\0');
    FrameSendMsg(bubble, GM_AGENT_DIALOGUE_MSG_SHOW, nullptr, nullptr);
    EXPECT_TRUE(m_chat.empty());
    Advance(1980);
    EXPECT_EQ(m_closing, 0u);
    Advance(40);
    EXPECT_EQ(m_closing, 1u);
}

TEST_F(GmAgentDialogueTest, ADoubleClickClosesItAndTheQueueCloseFadesItOut) {
    FrameId bubble = Create();
    Decode(bubble, 10);
    Tick(16);
    FrameMsgMouse mouse = {0, 1, 10, 10, 1, 0, 0};
    FrameDispatch(FrameIdGetObject(bubble), FRAME_MSG_MOUSE_BUTTON, &mouse, nullptr);
    EXPECT_TRUE(Gone(bubble));

    bubble = Create();
    Decode(bubble, 10);
    int hide = 1;
    FrameSendMsg(bubble, GM_AGENT_DIALOGUE_MSG_CLOSE, nullptr, &hide);
    EXPECT_EQ(hide, 0);
    EXPECT_FALSE(Gone(bubble));
    Advance(1100);
    EXPECT_TRUE(Gone(bubble));
}

// In a queue: the second line waiting caps the first at 4 s (query 11) and shows once it goes.
TEST_F(GmAgentDialogueTest, TwoLinesInAQueueShowOneAfterTheOther) {
    FrameTestReact() = nullptr;
    static const u32 kind = 3;
    const FrameId queue = FrameCreate(m_parent, 0, 93, UiFrameQueueProc, const_cast<u32 *>(&kind), nullptr);
    UiPlacementCreate create = {0, 17, GmAgentDialogueProc, &m_record};
    m_record = {SPEAKER, m_title.c_str(), m_body.c_str(), 0, 0};
    const FrameId first = FrameId(FrameSendMsg(queue, UI_FRAME_QUEUE_MSG_ENQUEUE, &create, nullptr));
    create.childCode = 18;
    const FrameId second = FrameId(FrameSendMsg(queue, UI_FRAME_QUEUE_MSG_ENQUEUE, &create, nullptr));
    ASSERT_TRUE(first && second);
    Decode(second, 40);
    Decode(first, 40);
    Advance(3980);
    EXPECT_FLOAT_EQ(FrameGetOpacity(first), 1);
    EXPECT_FLOAT_EQ(FrameGetOpacity(second), 0);
    Advance(40);
    EXPECT_LT(FrameGetOpacity(first), 1);
    Advance(1100);
    EXPECT_TRUE(Gone(first));
    Advance(100);
    EXPECT_GT(FrameGetOpacity(second), 0);
    FrameDestroy(queue);
}

class GmAgentDialoguePortraitTest : public GmAgentDialogueTest {
protected:
    void SetUp() override {
        GmAgentDialogueTest::SetUp();
        GmViewSupport::AgentWorldSetUp(&m_procs);
        const MissionCliGameInfo info = {MISSION_MAP_GAME, 5, false};
        MissionCliSetGameInfoForTest(&info);
    }
    void TearDown() override {
        FrameDestroy(m_host);
        m_host = 0;
        GmViewSupport::AgentWorldTearDown();
        MissionCliSetGameInfoForTest(nullptr);
        GmAgentDialogueTest::TearDown();
    }
    AvCharCliProcs m_procs = GmViewSupport::AgentCharProcs();
};

// A speaker with a character view gets the doll, set up and fading with the panel; a speaker the
// views do not know (or no longer know) gets none and shows all the same.
TEST_F(GmAgentDialoguePortraitTest, ASpeakerWithAModelGetsAPortraitAndOneWithoutNone) {
    const FrameId unknown = Create();
    EXPECT_FALSE(FrameGetChild(unknown, GM_AGENT_DIALOGUE_CHILD_PORTRAIT));
    Decode(unknown, 10);
    EXPECT_EQ(m_chat.size(), 1u);
    FrameDestroy(unknown);

    GmViewSupport::AgentCreate(SPEAKER, CHAR_CLASS_MONSTER_BASE + 1, 1);
    for (u32 styles : {0u, GM_AGENT_DIALOGUE_STYLE_PORTRAIT_RIGHT}) {
        const FrameId bubble = Place(Create(0, styles), 0, 0, 300, 100);
        const FrameId portrait = FrameGetChild(bubble, GM_AGENT_DIALOGUE_CHILD_PORTRAIT);
        ASSERT_TRUE(portrait);
        GmDollState view = {};
        ASSERT_TRUE(GmDollGetState(portrait, &view));
        EXPECT_EQ(view.view[2], 14u);
        EXPECT_EQ(view.preset[0], 3u);
        EXPECT_EQ(view.preset[1], 1u);
        EXPECT_FLOAT_EQ(view.opacity, 0);
        Decode(bubble, 10);
        Advance(500);
        // The doll is told the panel's opacity each frame (as it was when the frame began).
        ASSERT_TRUE(GmDollGetState(portrait, &view));
        EXPECT_GT(view.opacity, 0.3f);
        EXPECT_LE(view.opacity, FrameGetOpacity(bubble));
        // 70 x 70 at the top left, or the top right with the style.
        Coord2f pos = {}, size = {}, parent = {};
        FrameGetRect(portrait, &pos, &size, &parent, nullptr);
        EXPECT_FLOAT_EQ(size.x, 70);
        EXPECT_FLOAT_EQ(size.y, 70);
        EXPECT_FLOAT_EQ(pos.y + size.y, parent.y);
        EXPECT_FLOAT_EQ(pos.x, styles ? parent.x - 70 : 0);
        FrameDestroy(bubble);
    }
}

}  // namespace GmAgentDialogueTestNs
