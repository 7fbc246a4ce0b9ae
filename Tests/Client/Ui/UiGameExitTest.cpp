// The root frame's exit and options keys, on a plain frame carrying the class: which UI states
// open the exit dialog and with which buttons, what its buttons do in and out of the game, and
// the options dialog's toggle and styles.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Client/Param/Param.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Shared/ShellUiMsg.h"
#include "Client/Ui/UiGame.h"
#include "Client/Ui/UiRoot.h"
#include "Client/Ui/UiScreen.h"
#include "Client/World/WorldUiMsg.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Text/TextCoded.h"
#include "Engine/Text/TextContext.h"
#include "Tests/FrameTestHost.h"

namespace UiGameExitTestNs {

// Physical keys the test binds to the class's logical keys.
constexpr u32 kPhysExit = 50, kPhysOptions = 51, kPhysOptionsGame = 52;

// Fixture with two frames. m_root is a plain frame that carries only the key class, and the hidden
// m_listener stands in for the rest of the interface: it answers the state query from m_state and
// writes down each suspension. A test sets m_state, presses a physical key or broadcasts a
// message, then looks at which dialog children of m_root are alive.
class UiGameExitTest : public FrameTestHost {
protected:
    void SetUp() override {
        FrameTestHost::SetUp();
        PrefResetForTest();
        ParamSetFlag(PARAM_PREFRESETLOCAL, 1);
        PrefInitialize();
        // The screen table is shared by the whole program, so it is kept in full before one entry
        // is replaced, and TearDown puts this copy back. The options dialog gets FrameTestProc, so
        // no real options page is built.
        m_savedScreens = *UiScreenTableGet();
        UiScreenTable screens = m_savedScreens;
        screens.dlgOptionsProc = FrameTestProc;
        UiScreenTableSet(&screens);
        // The table starts as the identity, so a key that is not named below keeps its own number.
        // Only physical keys 50, 51 and 52 are then redirected to the logical keys the class
        // listens for.
        u32 remap[FRAME_KEYS];
        for (u32 i = 0; i < FRAME_KEYS; ++i)
            remap[i] = i;
        remap[kPhysExit] = UI_GAME_KEY_EXIT;
        remap[kPhysOptions] = UI_GAME_KEY_OPTIONS;
        remap[kPhysOptionsGame] = UI_GAME_KEY_OPTIONS_GAME;
        FrameKeySetRemapTable(FRAME_KEYS, remap);

        m_root = Make();
        FrameAddClass(m_root, UiGameRootKeysProc, 0);
        // Answers the UI state and hears the suspensions.
        m_listener = Make(0, FRAME_STYLE_HIDDEN, 9);
        FrameRegisterMsg(m_listener, UI_MSG_GET_UI_STATE);
        FrameRegisterMsg(m_listener, UI_MSG_GAME_SUSPEND);
        // The reaction is shared by the host's test frames, hence the filter on m_listener. Only
        // the state query returns 1, after writing its answer into result. A suspension is noted
        // and returns 0 like the rest.
        FrameTestReact() = [this](const FrameMsgHdr *hdr, void *data, void *result) {
            if (hdr->frameId != m_listener)
                return 0;
            if (hdr->msgId == UI_MSG_GET_UI_STATE) {
                *static_cast<int *>(result) = m_state;
                return 1;
            }
            if (hdr->msgId == UI_MSG_GAME_SUSPEND) {
                const auto *s = static_cast<const UiGameSuspendMsg *>(data);
                // Each suspension becomes the text "on,keepSelection", so "1,0" is a suspension
                // that does not keep the selection and "1,1" one that does. The expectations below
                // compare these strings.
                m_suspends.push_back(std::to_string(s->on) + "," + std::to_string(s->keepSelection));
            }
            return 0;
        };
    }
    void TearDown() override {
        // The reaction holds this, so it is dropped before the frames are shut down and before the
        // fixture itself goes away.
        FrameTestReact() = nullptr;
        FrameShutdown();
        UiScreenTableSet(&m_savedScreens);
        PrefResetForTest();
        ParamSetFlag(PARAM_PREFRESETLOCAL, 0);
        TextReleaseBuffers();
        FrameTestHost::TearDown();
    }

    static void Press(u32 physicalKey) {
        KeyDown(physicalKey);
        KeyUp(physicalKey);
    }
    // A dialog that is being destroyed can still be found under its child code, so it is counted
    // as gone here. Exit() and Options() therefore return 0 as soon as a close has begun.
    FrameId Live(u32 code) const {
        const FrameId child = FrameGetChild(m_root, code);
        return child && !FrameIsDestroying(child) ? child : 0;
    }
    FrameId Exit() const { return Live(UI_ROOT_CHILD_EXIT); }
    FrameId Options() const { return Live(UI_ROOT_CHILD_OPTIONS); }
    // The exit dialog's button as the player clicks it.
    void ClickExit(u32 button) const {
        // An ASSERT inside a helper leaves the helper only. The calling test goes on, so its own
        // expectations must still hold or fail by themselves.
        ASSERT_NE(Exit(), 0u);
        const FrameId child = FrameGetChild(Exit(), button);
        ASSERT_NE(child, 0u);
        FrameNotify(child, CTL_BTN_NOTIFY_CLICK, nullptr, nullptr);
    }

    UiScreenTable m_savedScreens = {};
    FrameId m_root = 0;
    FrameId m_listener = 0;
    int m_state = UI_STATE_GAME;
    std::vector<std::string> m_suspends;
};

TEST_F(UiGameExitTest, TheExitKeyOpensTheDialogOnlyWhereThePlayerMayLeave) {
    constexpr u32 kNone = 0;
    const struct {
        int state;
        u32 styles;   // kNone: no dialog
    } cases[] = {
        {UI_STATE_ACCOUNT, kNone},
        {UI_STATE_PREGAME_LOGIN, kNone},
        {UI_STATE_LOADING, kNone},
        {UI_STATE_GAME_SUSPENDED, kNone},
        {UI_STATE_PREGAME_CHAR_SELECT, 0x354000},
        {UI_STATE_CHAR_CREATE, 0x354000},
        {UI_STATE_NONE, 0x354000},
        {UI_STATE_GAME, 0x355000},
    };
    // Every row must begin without an exit dialog. The refusing rows open none, and the opening
    // rows destroy theirs at the end of the pass.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.state);
        m_state = c.state;
        Press(kPhysExit);
        if (c.styles == kNone) {
            EXPECT_EQ(Exit(), 0u);
            continue;
        }
        ASSERT_NE(Exit(), 0u);
        // The mask drops the low twelve style bits. What remains differs between the states by
        // 0x1000 alone: 0x354000 outside the game and 0x355000 in it, the bit that goes along with
        // the cancel button.
        EXPECT_EQ(FrameTestStyles(Exit(), 0xFFFF000), c.styles);
        // The buttons follow the styles: yes and no, and cancel in the game.
        EXPECT_NE(FrameGetChild(Exit(), DLG_MSG_CHILD_BTN_YES), 0u);
        EXPECT_NE(FrameGetChild(Exit(), DLG_MSG_CHILD_BTN_NO), 0u);
        EXPECT_EQ(FrameGetChild(Exit(), DLG_MSG_CHILD_BTN_CANCEL) != 0, c.state == UI_STATE_GAME);
        // A second press keeps the one dialog; the options menu's request is the same key.
        const FrameId first = Exit();
        Press(kPhysExit);
        FrameBroadcastMsg(UI_MSG_OPTIONS_MENU, nullptr, nullptr);
        EXPECT_EQ(Exit(), first);
        FrameDestroy(first);
    }
    // In the loop the menu message was sent only while a dialog was already open. Here no dialog
    // exists, so the message alone has to open one.
    m_state = UI_STATE_PREGAME_CHAR_SELECT;
    FrameBroadcastMsg(UI_MSG_OPTIONS_MENU, nullptr, nullptr);
    EXPECT_NE(Exit(), 0u);
}

// Yes suspends without keeping the selection, "1,0", wherever it is pressed. No means "1,1" in the
// game, but at character selection it only closes the dialog, as cancel does in the game.
TEST_F(UiGameExitTest, TheExitDialogsButtonsLeaveForTheLoginOrTheSelection) {
    const struct {
        int state;
        u32 button;
        const char *suspend;  // nullptr: none
        bool closed;
    } cases[] = {
        {UI_STATE_GAME, DLG_MSG_CHILD_BTN_YES, "1,0", true},
        {UI_STATE_GAME, DLG_MSG_CHILD_BTN_NO, "1,1", true},
        {UI_STATE_GAME, DLG_MSG_CHILD_BTN_CANCEL, nullptr, true},
        {UI_STATE_PREGAME_CHAR_SELECT, DLG_MSG_CHILD_BTN_YES, "1,0", true},
        {UI_STATE_PREGAME_CHAR_SELECT, DLG_MSG_CHILD_BTN_NO, nullptr, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.state) + " button " + std::to_string(c.button));
        m_state = c.state;
        m_suspends.clear();
        // The exit dialog is modal: the options go first.
        Press(kPhysOptions);
        Press(kPhysExit);
        ASSERT_NE(Options(), 0u);
        ClickExit(c.button);
        // A row with nullptr expects an empty list, so an unwanted suspension fails the row as
        // surely as a wrong one.
        EXPECT_EQ(m_suspends, c.suspend ? std::vector<std::string>{c.suspend} : std::vector<std::string>{});
        EXPECT_EQ(Exit() == 0, c.closed);
        // Leaving also closes the options dialog; staying keeps it.
        EXPECT_EQ(Options() == 0, c.suspend != nullptr);
        // Staying leaves the options dialog open. It has to go before the next row, where pressing
        // the options key would otherwise close it instead of opening it.
        for (FrameId open : {Exit(), Options()})
            if (open)
                FrameDestroy(open);
    }
}

// These states refuse to open the dialog, so each pass opens it in the game and changes the state
// underneath it. The clicks must then leave the dialog standing and send no suspension.
TEST_F(UiGameExitTest, TheExitDialogIgnoresItsButtonsWhileThePlayerCannotLeave) {
    for (int state : {UI_STATE_PREGAME_LOGIN, UI_STATE_LOADING, UI_STATE_GAME_SUSPENDED}) {
        SCOPED_TRACE(state);
        m_state = UI_STATE_GAME;
        Press(kPhysExit);
        m_state = state;
        ClickExit(DLG_MSG_CHILD_BTN_YES);
        ClickExit(DLG_MSG_CHILD_BTN_CANCEL);
        EXPECT_NE(Exit(), 0u);
        EXPECT_TRUE(m_suspends.empty());
        FrameDestroy(Exit());
    }
}

TEST_F(UiGameExitTest, TheOptionsKeysToggleTheDialogWithTheStylesOfTheirState) {
    // All bits set cannot be mistaken for a style value, because the styles are compared after a
    // mask of 0x3FFF.
    constexpr u32 kNone = ~0u;
    const struct {
        int state;
        u32 physicalKey;
        u32 styles;   // kNone: nothing opens
    } cases[] = {
        {UI_STATE_GAME, kPhysOptions, 0x20},
        {UI_STATE_GAME, kPhysOptionsGame, 0x2020},
        {UI_STATE_PREGAME_CHAR_SELECT, kPhysOptions, 0x1020},
        {UI_STATE_PREGAME_LOGIN, kPhysOptions, 0x1020},
        {UI_STATE_PREGAME_CHAR_SELECT, kPhysOptionsGame, kNone},
        {UI_STATE_LOADING, kPhysOptions, kNone},
        {UI_STATE_NONE, kPhysOptions, kNone},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.state) + " key " + std::to_string(c.physicalKey));
        m_state = c.state;
        Press(c.physicalKey);
        if (c.styles == kNone) {
            EXPECT_EQ(Options(), 0u);
            continue;
        }
        const FrameId options = Options();
        ASSERT_NE(options, 0u);
        // Bit 0x20 is common to the opening rows. The in-game options key adds 0x2000, and opening
        // outside the game adds 0x1000, so the styles tell which key and state opened the dialog.
        EXPECT_EQ(FrameTestStyles(options, 0x3FFF), c.styles);
        // The same key again closes it.
        Press(c.physicalKey);
        EXPECT_EQ(Options(), 0u);
    }
    // The options menu's second request acts as the options key.
    m_state = UI_STATE_PREGAME_CHAR_SELECT;
    FrameBroadcastMsg(UI_MSG_OPTIONS_MENU_2, nullptr, nullptr);
    EXPECT_NE(Options(), 0u);
    FrameBroadcastMsg(UI_MSG_OPTIONS_MENU_2, nullptr, nullptr);
    EXPECT_EQ(Options(), 0u);
}

TEST_F(UiGameExitTest, AGameConnectionStartClosesBothDialogsAndTheClassLeavesWithItsFrame) {
    m_state = UI_STATE_GAME;
    Press(kPhysOptions);
    Press(kPhysExit);
    ASSERT_NE(Exit(), 0u);
    ASSERT_NE(Options(), 0u);
    // The options were opened before the modal exit dialog, so both are alive here, and the one
    // broadcast has to close both.
    FrameBroadcastMsg(UI_MSG_GAME_CONNECT_START, nullptr, nullptr);
    EXPECT_EQ(Exit(), 0u);
    EXPECT_EQ(Options(), 0u);

    // A new frame with the class takes the keys; the first one's registrations went with it.
    FrameDestroy(m_root);
    m_root = Make();
    FrameAddClass(m_root, UiGameRootKeysProc, 0);
    Press(kPhysExit);
    EXPECT_NE(Exit(), 0u);
}

}  // namespace UiGameExitTestNs
