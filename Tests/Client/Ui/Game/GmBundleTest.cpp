// The bundle button: shown while the own character carries a bundle, a second bundle keeping it
// without a new fade, other agents' bundles changing nothing, and a click that sends the drop
// request while the button hides only on the server's drop notice.
#include <gtest/gtest.h>

#include "Client/AgentView/AvApi.h"
#include "Client/Char/CharCliInt.h"
#include "Client/Char/CharUiMsg.h"
#include "Client/Mission/MissionCli.h"
#include "Client/Ui/Game/GmBundle.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Controls/CtlTextBtn.h"
#include "Tests/Support/GmAgentWorld.h"
#include "Tests/Support/GmViewHost.h"

namespace GmBundleTestNs {

// Drives the button frame through the state it finds at creation and through broadcast messages,
// then judges it by the item it reports, its enabled flag and its opacity after ticks. The fixture
// builds a world with two player agents and ties the first to the own player id, because the
// outcome depends on telling own from other. Sent messages go to a recording sink. A test calls
// Carry before Make, since the button reads the character when it is created, and posts messages
// afterwards.
constexpr u32 PLAYER = 5;
constexpr u32 OWN = 1;
constexpr u32 OTHER = 2;
constexpr u32 ITEM = 77;

// Kept at namespace scope so that the address given to AgentWorldSetUp stays valid across the
// tests.
const AvCharCliProcs s_avProcs = GmViewSupport::AgentCharProcs();

class GmBundleTest : public GmViewSupport::GmViewHost {
protected:
    void SetUp() override {
        GmViewHost::SetUp();
        GmViewSupport::AgentWorldSetUp(&s_avProcs);
        WorldSendSinkSet(GmViewSupport::SentWordsSink, nullptr);
        const MissionCliGameInfo info = {MISSION_MAP_GAME, PLAYER, FALSE};
        MissionCliSetGameInfoForTest(&info);
        CharCliGetContext()->ownPlayerId = PLAYER;
        // The class value carries the player id: base + 5 for OWN and base + 6 for OTHER, so the
        // two agents belong to different players.
        GmViewSupport::AgentCreate(OWN, CHAR_CLASS_PLAYER_BASE + PLAYER, 1);
        GmViewSupport::AgentCreate(OTHER, CHAR_CLASS_PLAYER_BASE + PLAYER + 1, 1);
        CharCliPlayerGet(CharCliGetContext(), PLAYER)->agent = OWN;
        // Empties the sink of anything set-up sent, so that the click test can expect exactly one
        // message.
        GmViewSupport::TakeSentWords();
    }
    void TearDown() override {
        if (m_bundle)
            FrameDestroy(m_bundle);
        WorldSendSinkSet(nullptr, nullptr);
        GmViewSupport::AgentWorldTearDown();
        MissionCliSetGameInfoForTest(nullptr);
        GmViewHost::TearDown();
    }
    // The own character's data as the server's equipment leaves it.
    static void Carry(u32 item) {
        u32 def = 0;
        void *object = nullptr;
        ASSERT_TRUE(AgentGetDef(OWN, &def, &object));
        CChar *c = static_cast<CChar *>(object);
        // The two fields change together: 6 with the item's id, or 46 with 0 when nothing is
        // carried.
        c->m_heldItemType = item ? 6 : 46;
        c->m_equip[0] = item;
    }
    void Make() {
        m_bundle = Place(FrameCreate(m_parent, 0, 11, GmBundleProc, nullptr, u"Bundle"), 10, 10, 200, 30);
    }
    FrameId Button() const { return FrameGetChild(m_bundle, GM_BUNDLE_CHILD_BUTTON); }
    static void Equipped(u32 agent, u32 item) {
        u32 post[2] = {agent, item};
        FrameBroadcastMsg(UI_MSG_BUNDLE_EQUIPPED, post, nullptr);
    }
    static void Dropped(u32 agent) { FrameBroadcastMsg(UI_MSG_BUNDLE_DROPPED, &agent, nullptr); }
    // Frames of the fade: the button's opacity after each 50 ms.
    std::vector<float> Fade() {
        // Five ticks of 50 ms cover 250 ms, so the first entry is an early point of the fade and
        // the last its end.
        std::vector<float> out;
        for (int i = 0; i < 5; ++i) {
            Tick(50);
            out.push_back(FrameGetOpacity(Button()));
        }
        return out;
    }
    FrameId m_bundle = 0;
};

TEST_F(GmBundleTest, ShownForABundleAtCreationOrWhenPickedUp) {
    Carry(ITEM);
    Make();
    EXPECT_EQ(GmBundleGetItem(m_bundle), ITEM);
    EXPECT_TRUE(FrameIsEnabled(Button()));
    EXPECT_FLOAT_EQ(Fade().back(), 1);
    FrameDestroy(m_bundle);

    Carry(0);
    Make();
    EXPECT_EQ(GmBundleGetItem(m_bundle), 0u);
    EXPECT_FALSE(FrameIsEnabled(Button()));
    EXPECT_FLOAT_EQ(Fade().back(), 0);
    Equipped(OWN, ITEM);
    EXPECT_TRUE(FrameIsEnabled(Button()));
    const std::vector<float> fade = Fade();
    // A value strictly between 0 and 1 after 50 ms shows a gradual fade; a jump would already read
    // 1.
    EXPECT_GT(fade[0], 0);
    EXPECT_LT(fade[0], 1);
    EXPECT_FLOAT_EQ(fade.back(), 1);
}

TEST_F(GmBundleTest, ASecondBundleKeepsTheButtonWithoutAFade) {
    Carry(ITEM);
    Make();
    Fade();
    Equipped(OWN, ITEM + 1);
    EXPECT_EQ(GmBundleGetItem(m_bundle), ITEM + 1);
    // One short tick is enough: a restarted fade would still be below 1 here.
    Tick(16);
    EXPECT_FLOAT_EQ(FrameGetOpacity(Button()), 1);
    // Other agents' bundles change nothing.
    Equipped(OTHER, ITEM + 2);
    Dropped(OTHER);
    EXPECT_EQ(GmBundleGetItem(m_bundle), ITEM + 1);
    EXPECT_FLOAT_EQ(Fade().back(), 1);
}

TEST_F(GmBundleTest, AClickSendsTheDropAndOnlyTheNoticeHides) {
    Carry(ITEM);
    Make();
    Fade();
    FrameSendMsg(Button(), CTL_TEXTBTN_MSG_CLICK, nullptr, nullptr);
    const auto sent = GmViewSupport::TakeSentWords();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0][0], 0x2du);
    // Another 250 ms after the click the button is still opaque and enabled, so the request alone
    // does not hide it.
    EXPECT_FLOAT_EQ(Fade().back(), 1);
    EXPECT_TRUE(FrameIsEnabled(Button()));
    Dropped(OWN);
    EXPECT_EQ(GmBundleGetItem(m_bundle), 0u);
    EXPECT_FALSE(FrameIsEnabled(Button()));
    EXPECT_FLOAT_EQ(Fade().back(), 0);
}

}  // namespace GmBundleTestNs
