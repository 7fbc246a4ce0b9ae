// The game view's drag and drop and its child notifications: which drags the world accepts by type,
// map and cinematic; item drops against the prompt clock and a running trade; gold and stacks asking
// for a quantity; and the notification table, row by row, with the observers' party windows bounded
// by the mission's party count.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Base/Rtl/Time.h"
#include "Client/AgentView/AvApi.h"
#include "Client/AgentView/AvCharData.h"
#include "Client/Item/ItemCliInt.h"
#include "Client/Mission/MissionCli.h"
#include "Client/Mission/MissionCliInt.h"
#include "Client/Param/Param.h"
#include "Client/Party/PartyCliInt.h"
#include "Client/Pref/Pref.h"
#include "Client/Trade/TradeCliInt.h"
#include "Client/Ui/Controls/UiCtlSkin.h"
#include "Client/Ui/Game/GmCam.h"
#include "Client/Ui/Game/GmDropNotYet.h"
#include "Client/Ui/Game/GmGoldSplit.h"
#include "Client/Ui/Game/GmView.h"
#include "Client/Ui/Game/GmViewInt.h"
#include "Client/Ui/Game/GmViewNotify.h"
#include "Client/Ui/Game/GmWindowsNotYet.h"
#include "Client/Ui/Shared/ShellUiMsg.h"
#include "Client/Ui/UiPlacementContainer.h"
#include "Client/Ui/UiSeam.h"
#include "Client/World/World.h"
#include "Client/World/WorldUiMsg.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Tests/Engine/Controls/CtlTestHost.h"
#include "Tests/Support/GmViewHost.h"

namespace GmViewDropTestNs {

using GmViewSupport::IsText;

// Items the world knows: a single one, one the server keeps (0x100), a stack of 5.
constexpr u32 kSingle = 7, kKept = 8, kStack = 9, kUnknown = 99;
// Preference flag that the observer test sets to 1 and expects back at 0 once the main party
// window has closed after the spawned ones.
constexpr u32 kPrefObserverPartyShown = 36;

// Decides which items exist in the stubbed world. Data and Quantity both ask it, so kUnknown gets
// null data and a quantity of 0 without a case of its own.
BOOL Validate(u32 item) {
    return item == kSingle || item == kKept || item == kStack;
}
// Hands out one static record that is rewritten on each call, so a pointer from an earlier call
// shows the flags of the item asked for last. Read the result before asking about another item.
const ItemCliData *Data(u32 item) {
    static ItemCliData data;
    data = {};
    data.flags = item == kKept ? 0x100 : 0;
    return Validate(item) ? &data : nullptr;
}
// A stack answers 5, kSingle and kKept answer 1 and anything else 0. A quantity above 1 is what
// sends a drop to the split dialog instead of the prompt.
u32 Quantity(u32 item) {
    return item == kStack ? 5 : Validate(item) ? 1 : 0;
}
// Ignores its arguments and gives the same coded text for any item, so the trade test can search
// the message box for text id 4321.
const char16_t *Name(u32, u32, u32) {
    return TextEncodeId(4321);
}

// Everything the units did, as lines: game messages, broadcasts and the other units' calls.
std::vector<std::string> g_effects;
// Formats up to three numbers; a format with fewer placeholders leaves the remaining arguments
// unused. The buffer holds 95 characters and the terminator, and snprintf cuts off anything
// longer.
void Effect(const char *format, unsigned a = 0, unsigned b = 0, unsigned c = 0) {
    char line[96];
    std::snprintf(line, sizeof(line), format, a, b, c);
    g_effects.emplace_back(line);
}
// Swapping with an empty vector returns the lines and clears the log in one step, so a check sees
// just what happened since the previous call.
std::vector<std::string> TakeEffects() {
    std::vector<std::string> out;
    out.swap(g_effects);
    return out;
}
// Writes a sent record as its 32-bit words in decimal. Dropping one piece of item 7 sends three
// words, 43, 7 and 1, and so logs "send 43 7 1". Bytes past the last whole word are left out.
void Sink(const void *record, unsigned bytes, void *) {
    const u32 *w = static_cast<const u32 *>(record);
    std::string line = "send";
    for (unsigned i = 0; i < bytes / 4; ++i)
        line += " " + std::to_string(w[i]);
    g_effects.push_back(line);
}

GmViewNotifyCalls MakeCalls() {
    GmViewNotifyCalls calls = {};
    calls.dialogOnNotify = [](FrameId, unsigned index, u32 id, void *) {
        Effect("dialog notify %u %u", index, id);
        return 1;
    };
    calls.dialogOpen = [](FrameId, unsigned index, BOOL show, void *param) {
        // The pointer is narrowed to an unsigned, which drops the upper half on a 64-bit build. An
        // expected line has to narrow its pointer the same way, as the row for code 89 does.
        Effect("dialog open %u %u %u", index, show, unsigned(reinterpret_cast<uintptr_t>(param)));
        return FrameId(0);
    };
    calls.startMenuOnNotify = [](FrameId, const FrameMsgNotify *n) {
        Effect("start menu %u %u", n->controlId, n->notifyId);
        return TRUE;
    };
    calls.worldMapShow = [](FrameId, BOOL show) { Effect("world map %u", show); };
    calls.requestQuit = [] { Effect("quit"); };
    return calls;
}

// Fixture with a live view on an explorable map, whose outside effects all end up as text lines in
// g_effects: records sent to the server, calls to other units, and the two broadcasts the listener
// is registered for.
class GmViewDropTest : public GmViewSupport::GmViewHost {
protected:
    void SetUp() override {
        GmViewHost::SetUp();
        // Starts from a copy of the current procedures, so replacing the four item entries leaves
        // the rest of the table as the host set it up.
        WorldProcs procs = *WorldGetProcs();
        procs.itemValidate = Validate;
        procs.itemGetData = Data;
        procs.itemGetQuantity = Quantity;
        procs.itemGetDisplayName = Name;
        WorldSetProcs(&procs);
        WorldSendSinkSet(Sink, nullptr);
        // Static because the view is given a pointer to the table, which has to stay valid after
        // SetUp returns.
        static const GmViewNotifyCalls kCalls = MakeCalls();
        GmViewSetNotifyCallsForTest(&kCalls);
        // The item context borrows the fixture's inventory. TearDown sets the pointer back to null
        // before the fixture and its member go away.
        ItemCliGetContext()->playerInventory = &m_inventory;
        SetMap(MISSION_MAP_GAME, false);
        ASSERT_TRUE(CreateView());
        m_listener = Make();
        // The listener has to be registered for a broadcast to receive it; the hook below then
        // turns these two messages into effect lines and ignores those to other frames.
        FrameRegisterMsg(m_listener, UI_MSG_TRAVEL_PARTY);
        FrameRegisterMsg(m_listener, UI_MSG_CORE_ACTION);
        FrameTestReact() = [this](const FrameMsgHdr *hdr, void *data, void *) {
            if (hdr->frameId == m_listener && hdr->msgId == UI_MSG_TRAVEL_PARTY)
                Effect("travel party");
            else if (hdr->frameId == m_listener && hdr->msgId == UI_MSG_CORE_ACTION)
                Effect("core action %u", *static_cast<const u32 *>(data));
            return 0;
        };
        // Throws away whatever creating the view and the listener logged, so a test's first
        // TakeEffects holds just its own effects.
        TakeEffects();
    }
    // The order matters. The message hook captures this fixture, so it goes first; the view is
    // destroyed while the stub calls and the send sink are still installed, so anything it reports
    // on its way out reaches them. The shared contexts are reset afterwards.
    void TearDown() override {
        FrameTestReact() = nullptr;
        DestroyView();
        GmViewSetNotifyCallsForTest(nullptr);
        WorldSendSinkSet(nullptr, nullptr);
        ItemCliGetContext()->playerInventory = nullptr;
        TradeCliGetContext()->flags = 0;
        PartyCliGetContext()->client.flags = 0;
        GmCamSetMode(CAM_MODE_CINEMATIC, FALSE);
        MissionCliGetContext()->teams.parties.clear();
        GmViewHost::TearDown();
    }

    static void SetMap(u32 map, bool observer) { SetMapAndObserver(map, observer); }
    // Replaces the mission's parties with ids 1 to count, each stored under its own id. A count of
    // 0 leaves none.
    static void SetParties(u32 count) {
        auto &parties = MissionCliGetContext()->teams.parties;
        parties.clear();
        for (u32 id = 1; id <= count; ++id)
            parties[id].partyId = id;
    }

    // The answer to a drag over the view; -1 when the view gave none.
    int DragOver(u32 code, void *data, float x = 0.25f, float y = 0.5f) {
        int accept = -1;
        FrameMsgDrag drag = {};
        drag.x = x, drag.y = y;
        drag.code = code;
        drag.data = data;
        // The view answers by writing through this pointer during the dispatch, so the local can
        // be returned right after it.
        drag.accept.target = &accept;
        FrameDispatch(FrameIdGetObject(m_view), FRAME_MSG_DRAG_OVER, &drag, nullptr);
        return accept;
    }
    // A drop after the view answered effect.
    void Drop(u32 code, void *data, int effect) {
        FrameMsgDrag drag = {};
        drag.code = code;
        drag.data = data;
        // The drop carries the answer given to the preceding drag. A test passes it by hand: 5
        // stands for an accepted item or gold, 0 for a refusal.
        drag.accept.target = &effect;
        FrameDispatch(FrameIdGetObject(m_view), FRAME_MSG_DROP, &drag, nullptr);
    }
    void DropItem(u32 item) {
        // Uses the address of the parameter as the drag data, which is valid just for the duration
        // of the call. 5 is the answer DragOver gets for an item that may be dropped.
        Drop(GM_VIEW_DRAG_ITEM, &item, 5);
    }
    // The coded text of a message box.
    static std::u16string BoxText(FrameId box) {
        TArray<char16_t> coded;
        // The text control sits inside a scrolling view, so the coded text has to be read from
        // that view's page frame and not from the box's direct child.
        CtlTextMlGetCodedText(CtlViewGetPageFrame(FrameGetChild(box, DLG_MSG_CHILD_TEXT)), &coded);
        // An empty array gives an empty string, without building one from its pointer.
        return coded.Count() ? std::u16string(coded.Ptr()) : std::u16string();
    }
    // Stands for the player's inventory; the gold test sets how much is carried through m_gold.
    CInventory m_inventory;
    FrameId m_listener = 0;
};

// ---- drag over ---------------------------------------------------------------------------------------

TEST_F(GmViewDropTest, DragOverAnswersByTypeMapAndCinematic) {
    u32 single = kSingle, kept = kKept, unknown = kUnknown;
    // The two skill drags differ in their last word alone, 3 against 8, and that word decides
    // whether the view answers 5 or leaves the drag unanswered in an outpost.
    u32 skillFromBar[3] = {12, 1, 3}, skillFromList[3] = {12, 1, 8};
    struct Case {
        const char *what;
        u32 code;
        void *data;
        u32 map;
        bool cinematic;
        // 0 and -1 are different results: 0 is a refusal the view wrote, while -1 means it left
        // the answer untouched. Gold in an outpost gives 0, a skill dragged from a list gives -1.
        int answer;
    } cases[] = {
        {"compass", GM_VIEW_DRAG_COMPASS, nullptr, MISSION_MAP_OUTPOST, true, 1},
        {"gold, explorable", GM_VIEW_DRAG_GOLD, nullptr, MISSION_MAP_GAME, false, 5},
        {"gold, outpost", GM_VIEW_DRAG_GOLD, nullptr, MISSION_MAP_OUTPOST, false, 0},
        {"gold, cinematic", GM_VIEW_DRAG_GOLD, nullptr, MISSION_MAP_GAME, true, 0},
        {"item", GM_VIEW_DRAG_ITEM, &single, MISSION_MAP_GAME, false, 5},
        {"item kept by the server", GM_VIEW_DRAG_ITEM, &kept, MISSION_MAP_GAME, false, 0},
        {"item unknown", GM_VIEW_DRAG_ITEM, &unknown, MISSION_MAP_GAME, false, 0},
        {"item without data", GM_VIEW_DRAG_ITEM, nullptr, MISSION_MAP_GAME, false, 0},
        {"item, outpost", GM_VIEW_DRAG_ITEM, &single, MISSION_MAP_OUTPOST, false, 0},
        {"bag item not in use", GM_VIEW_DRAG_BAG_ITEM, &single, MISSION_MAP_GAME, false, 5},
        {"bag item unknown", GM_VIEW_DRAG_BAG_ITEM, &unknown, MISSION_MAP_GAME, false, 0},
        {"bag item, cinematic", GM_VIEW_DRAG_BAG_ITEM, &single, MISSION_MAP_GAME, true, 0},
        {"trade item", GM_VIEW_DRAG_TRADE_ITEM, nullptr, MISSION_MAP_OUTPOST, true, 5},
        {"skill off a bar, outpost", GM_VIEW_DRAG_SKILL, skillFromBar, MISSION_MAP_OUTPOST, false, 5},
        {"skill from a list, outpost", GM_VIEW_DRAG_SKILL, skillFromList, MISSION_MAP_OUTPOST, false, -1},
        {"skill off a bar, explorable", GM_VIEW_DRAG_SKILL, skillFromBar, MISSION_MAP_GAME, false, -1},
        {"start-menu item", GM_VIEW_DRAG_START_MENU_ITEM, nullptr, MISSION_MAP_GAME, true, 9},
        {"start-menu icon", GM_VIEW_DRAG_START_MENU_ICON, nullptr, MISSION_MAP_OUTPOST, false, 10},
        {"give, nothing highlighted", GM_VIEW_DRAG_GIVE, &single, MISSION_MAP_GAME, false, -1},
        {"dye", 2, nullptr, MISSION_MAP_GAME, false, -1},
        {"gold from storage", 4, nullptr, MISSION_MAP_GAME, false, -1},
    };
    for (const Case &c : cases) {
        // Both the map and the cinematic mode are set for each row, so no row depends on the one
        // before it.
        SetMap(c.map, false);
        GmCamSetMode(CAM_MODE_CINEMATIC, c.cinematic);
        EXPECT_EQ(DragOver(c.code, c.data), c.answer) << c.what;
    }
}

// A give drag over the view moves the drop point and marks the drag, so picking follows it.
TEST_F(GmViewDropTest, AGiveDragMovesTheMousePoint) {
    GmViewState &s = GmViewGetState();
    // Clears the three flags first, so finding them set afterwards proves that the drag set them.
    s.flags &= ~(GM_VIEW_FLAG_MOUSE_MOVED | GM_VIEW_FLAG_MOUSE_VALID | GM_VIEW_FLAG_DRAG_OVER);
    u32 object = 3;
    DragOver(GM_VIEW_DRAG_GIVE, &object, -0.5f, 0.75f);
    EXPECT_EQ(s.mousePos[0], -0.5f);
    EXPECT_EQ(s.mousePos[1], 0.75f);
    const u32 all = GM_VIEW_FLAG_MOUSE_MOVED | GM_VIEW_FLAG_MOUSE_VALID | GM_VIEW_FLAG_DRAG_OVER;
    EXPECT_EQ(s.flags & all, all);
    // Repeats the drag at the same point with the moved flag cleared. It stays clear, because the
    // flag reports a change of position and not the arrival of a drag message.
    s.flags &= ~GM_VIEW_FLAG_MOUSE_MOVED;
    DragOver(GM_VIEW_DRAG_GIVE, &object, -0.5f, 0.75f);
    EXPECT_FALSE(s.flags & GM_VIEW_FLAG_MOUSE_MOVED);
    // Nothing highlighted: nothing is given.
    Drop(GM_VIEW_DRAG_GIVE, &object, GM_VIEW_DRAG_GIVE);
    EXPECT_TRUE(TakeEffects().empty());
}

// ---- drops ---------------------------------------------------------------------------------------------

// A single item asks within a minute of the trade window's last word, not from the minute on; the
// clock's difference is signed, so the wrap of the millisecond clock changes nothing.
TEST_F(GmViewDropTest, ASingleItemAsksOnlyWithinAMinuteOfTheLastPrompt) {
    for (bool wrap : {false, true}) {
        SCOPED_TRACE(wrap);
        // With the wrap, the last prompt lies just before it and now just after.
        if (wrap)
            TimeAdvanceContextClock(u32(0) - TimeGetMs() + 40);
        GmViewState &s = GmViewGetState();
        // One millisecond inside the limit. In the wrapped pass the clock reads about 40, so 40 -
        // 59999 becomes 4294907337 in unsigned arithmetic, and subtracting that from now still
        // gives 59999.
        s.lastPromptTime = TimeGetMs() - 59999;
        DropItem(kSingle);
        const FrameId box = Child(GM_VIEW_NOTIFY_CODE_ITEM_DROP_PROMPT);
        ASSERT_TRUE(box);
        EXPECT_TRUE(FrameHasClass(box, UiCtlMsgBoxProc));
        // The prompt carries its item in the user value, which is where the Yes handler takes it
        // from.
        EXPECT_EQ(FrameGetUserValue(box), kSingle);
        // The mask leaves the low 12 style bits out of the comparison.
        EXPECT_EQ(FrameTestStyles(box, 0xFFFFF000u), 0x94000u);
        // Text 1112 is the wording outside a trade; during a trade the box uses 1111, which
        // includes the item's name.
        EXPECT_TRUE(IsText(BoxText(box), 1112));
        EXPECT_TRUE(TakeEffects().empty());
        // Yes drops it.
        FrameNotify(box, DLG_MSG_NOTIFY_YES, nullptr, nullptr);
        EXPECT_EQ(TakeEffects(), std::vector<std::string>{"send 43 7 1"});
        FrameDestroy(Child(GM_VIEW_NOTIFY_CODE_ITEM_DROP_PROMPT));

        // Exactly 60000 ms is already too late to ask, so the item is dropped at once. The earlier
        // prompt was destroyed above, so a prompt found now could only come from this drop.
        s.lastPromptTime = TimeGetMs() - 60000;
        DropItem(kSingle);
        EXPECT_FALSE(Child(GM_VIEW_NOTIFY_CODE_ITEM_DROP_PROMPT));
        EXPECT_EQ(TakeEffects(), std::vector<std::string>{"send 43 7 1"});
    }
}

TEST_F(GmViewDropTest, DuringATradeASingleItemAlwaysAsksWithItsName) {
    TradeCliGetContext()->flags |= TRADE_FLAG_SESSION;
    // Ten minutes since the last prompt, so the clock alone would not ask; the box can appear only
    // because of the trade session.
    GmViewGetState().lastPromptTime = TimeGetMs() - 600000;
    DropItem(kSingle);
    const FrameId box = Child(GM_VIEW_NOTIFY_CODE_ITEM_DROP_PROMPT);
    ASSERT_TRUE(box);
    const std::u16string text = BoxText(box);
    EXPECT_TRUE(IsText(text, 1111));
    // The name is embedded in the message in its coded form, so the search is for the encoded id
    // and not for readable text.
    EXPECT_NE(text.find(TextEncodeId(4321)), std::u16string::npos);
    EXPECT_TRUE(TakeEffects().empty());
    // No leaves the item where it is.
    FrameNotify(box, DLG_MSG_NOTIFY_NO, nullptr, nullptr);
    EXPECT_TRUE(TakeEffects().empty());
}

TEST_F(GmViewDropTest, AStackOpensTheSplitDialogAndDropsTheChosenQuantity) {
    // Well past the minute, which shows that a stack asks for its quantity whatever the prompt
    // clock says.
    GmViewGetState().lastPromptTime = TimeGetMs() - 600000;
    DropItem(kStack);
    const FrameId split = Child(GM_VIEW_NOTIFY_CODE_ITEM_SPLIT);
    ASSERT_TRUE(split);
    EXPECT_TRUE(FrameHasClass(split, GmItemSplitProc));
    // Its create parameter lived on the opener's stack only while the dialog was made: the
    // stand-in's record keeps the pointer, which must not be read now.
    EXPECT_NE(UiSeamGetRecord(split)->createParam, nullptr);
    EXPECT_TRUE(TakeEffects().empty());
    // The dialog reports its choice as an item and a quantity. Item 9 with 3 of its 5 pieces
    // becomes "send 43 9 3".
    GmItemSplitResult chosen = {kStack, 3};
    FrameNotify(split, 6, &chosen, nullptr);
    EXPECT_EQ(TakeEffects(), std::vector<std::string>{"send 43 9 3"});
    // An unknown item is refused before anything opens.
    FrameDestroy(split);
    DropItem(kUnknown);
    EXPECT_FALSE(Child(GM_VIEW_NOTIFY_CODE_ITEM_SPLIT));
    EXPECT_FALSE(Child(GM_VIEW_NOTIFY_CODE_ITEM_DROP_PROMPT));
    EXPECT_TRUE(TakeEffects().empty());
}

TEST_F(GmViewDropTest, OneGoldDropsAtOnceMoreOpensTheGoldDialog) {
    // With a single coin there is no quantity to choose, so the view sends it straight away. From
    // two coins on, the dialog opens first.
    m_inventory.m_gold = 1;
    Drop(GM_VIEW_DRAG_GOLD, nullptr, 5);
    EXPECT_EQ(TakeEffects(), std::vector<std::string>{"send 46 1"});
    EXPECT_FALSE(Child(GM_VIEW_NOTIFY_CODE_GOLD_SPLIT));
    // None carried: nothing to drop.
    m_inventory.m_gold = 0;
    Drop(GM_VIEW_DRAG_GOLD, nullptr, 5);
    EXPECT_TRUE(TakeEffects().empty());
    // A drop the view refused does nothing.
    m_inventory.m_gold = 2;
    // Two coins would open the dialog, so its absence here is due to the refused answer 0 and not
    // to the amount.
    Drop(GM_VIEW_DRAG_GOLD, nullptr, 0);
    EXPECT_FALSE(Child(GM_VIEW_NOTIFY_CODE_GOLD_SPLIT));
    Drop(GM_VIEW_DRAG_GOLD, nullptr, 5);
    const FrameId dialog = Child(GM_VIEW_NOTIFY_CODE_GOLD_SPLIT);
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(FrameHasClass(dialog, GmGoldSplitProc));
    EXPECT_TRUE(TakeEffects().empty());
    // The gold dialog passes the chosen amount as the pointer value itself, unlike the item split,
    // which passes the address of a result.
    FrameNotify(dialog, 6, reinterpret_cast<void *>(uintptr_t(2)), nullptr);
    EXPECT_EQ(TakeEffects(), std::vector<std::string>{"send 46 2"});
}

// ---- child notifications -------------------------------------------------------------------------------

TEST_F(GmViewDropTest, NotificationTableRows) {
    GmItemSplitResult split = {kStack, 2};
    u32 record[2] = {4, 5};
    // A row names the child's code, the notification it raises and the lines expected from it; an
    // empty list means that nothing may happen. Dialog codes start at 18, so code 18 reports as
    // dialog 0 and code 74 as dialog 74 - 18 = 56.
    struct Row {
        u32 code, notify;
        void *data;
        std::vector<std::string> effects;
    } rows[] = {
        {18, 6, nullptr, {"dialog notify 0 6"}},
        {74, 9, nullptr, {"dialog notify 56 9"}},
        // The button's and the icons' notifications are the start menu's (its own tests).
        {114, 6, nullptr, {"start menu 114 6"}},
        {130, 11, nullptr, {"start menu 130 11"}},
        {110, 9, nullptr, {"start menu 110 9"}},
        {79, 6, nullptr, {"dialog open 10 1 0"}},
        {87, 11, nullptr, {"travel party"}},
        {87, 9, nullptr, {}},
        {89, 8, record, {"dialog open 42 1 " + std::to_string(unsigned(reinterpret_cast<uintptr_t>(record)))}},
        {96, 11, nullptr, {}},
        {98, 9, nullptr, {"send 119"}},
        {98, 11, nullptr, {"send 121"}},
        {99, 9, nullptr, {"send 119"}},
        {99, 11, nullptr, {"send 120"}},
        {105, 6, reinterpret_cast<void *>(uintptr_t(250)), {"send 46 250"}},
        {105, 6, nullptr, {}},
        {106, 6, &split, {"send 43 9 2"}},
        {112, 6, nullptr, {}},   // no target
        {133, 6, nullptr, {"world map 0"}},
        {133, 7, nullptr, {}},
        {6, 6, nullptr, {}},     // the party is not locked
    };
    for (const Row &row : rows) {
        // A dialog hears of its creation and destruction too: only the row's notification counts.
        const FrameId child = FrameCreate(m_view, 0, row.code, FrameTestProc, nullptr, nullptr);
        // Discards what creating the child logged, and with it what destroying the previous row's
        // child left behind.
        TakeEffects();
        FrameNotify(child, row.notify, row.data, nullptr);
        EXPECT_EQ(TakeEffects(), row.effects) << row.code << "/" << row.notify;
        // Some codes occur in several rows, such as 98 and 105, so the child has to go before the
        // next one with its code is made.
        FrameDestroy(child);
    }
}

TEST_F(GmViewDropTest, AConfirmedDropTakesTheItemFromThePrompt) {
    const FrameId box = FrameCreate(m_view, 0, GM_VIEW_NOTIFY_CODE_ITEM_DROP_PROMPT, FrameTestProc, nullptr, nullptr);
    // Item 12 appears nowhere but in this user value, so the 12 in the sent record must have been
    // read from the frame. The quantity is fixed at 1.
    FrameSetUserValue(box, 12);
    FrameNotify(box, DLG_MSG_NOTIFY_YES, nullptr, nullptr);
    EXPECT_EQ(TakeEffects(), std::vector<std::string>{"send 43 12 1"});
}

// The notify-text queue's 11 never quits; the view's own quit box would.
TEST_F(GmViewDropTest, OnlyTheViewsQuitPromptQuits) {
    CTestLog log;
    FrameNotify(Child(GM_VIEW_CHILD_NOTIFY_TEXT), 11, nullptr, nullptr);
    EXPECT_TRUE(TakeEffects().empty());
    bool logged = false;
    for (const std::string &line : log.Take())
        logged |= line.find("Quit request") != std::string::npos;
    // The ignored request is not silent: it has to leave a line containing "Quit request" in the
    // log.
    EXPECT_TRUE(logged);
    // This box shares its child code with the notify-text queue, so the code cannot tell the two
    // apart. The mark in the user value is what makes notification 11 a quit.
    const FrameId box = FrameCreate(m_view, DLG_MSG_STYLE_BTN_YES | DLG_MSG_STYLE_BTN_NO, GM_VIEW_CHILD_NOTIFY_TEXT,
                                    UiCtlMsgBoxProc, nullptr, nullptr);
    FrameNotify(box, 11, nullptr, nullptr);
    EXPECT_TRUE(TakeEffects().empty());   // unmarked
    FrameSetUserValue(box, GM_VIEW_QUIT_PROMPT_MARK);
    FrameNotify(box, 11, nullptr, nullptr);
    EXPECT_EQ(TakeEffects(), std::vector<std::string>{"quit"});
}

TEST_F(GmViewDropTest, APartyLockOpensTheBattleGuideAndLocksTheMissionStatus) {
    // The notification takes effect in stages: the server lock alone does nothing, and the manager
    // flag with a placed lock control is added below before anything is expected to open.
    PartyCliGetContext()->client.flags |= PARTY_CLIENT_SERVER_LOCK;
    const FrameId asker = FrameCreate(m_view, 0, GM_VIEW_NOTIFY_CODE_PARTY_LOCK, FrameTestProc, nullptr, nullptr);
    FrameNotify(asker, 6, nullptr, nullptr);
    EXPECT_TRUE(TakeEffects().empty());   // no party flag, no placed lock control
    PartyCliGetContext()->client.flags |= PARTY_CLIENT_MANAGER;
    // The mission status as a placement container with its lock control in slot 0.
    FrameDestroy(Child(GM_VIEW_CHILD_MISSION_STATUS));
    const FrameId status =
        FrameCreate(m_view, 0, GM_VIEW_CHILD_MISSION_STATUS, UiPlacementContainerProc, nullptr, nullptr);
    // Puts a test frame into slot 0, where the view looks for the lock control, so the messages
    // sent to it show up in FrameTestLog.
    const FrameId lock = UiPlacementCalc(status, 0, 0, FrameTestProc, nullptr);
    ASSERT_TRUE(lock);
    FrameTestLog().clear();
    FrameNotify(asker, 6, nullptr, nullptr);
    EXPECT_EQ(TakeEffects(), std::vector<std::string>{"dialog open 27 1 0"});
    // Counts the messages with id 70 and data 1 that reached the lock control. Exactly one is
    // expected, so locking twice fails as much as not locking.
    unsigned locks = 0;
    for (const FrameTestMsg &m : FrameTestLog())
        locks += m.frame == lock && m.msgId == 70 && m.data == reinterpret_cast<void *>(uintptr_t(1));
    EXPECT_EQ(locks, 1u);
    // Unlocked, the notification does nothing.
    PartyCliGetContext()->client.flags &= ~PARTY_CLIENT_SERVER_LOCK;
    FrameNotify(asker, 6, nullptr, nullptr);
    EXPECT_TRUE(TakeEffects().empty());
}

TEST_F(GmViewDropTest, ObserversPartyWindowsStayWithinTheMissionsParties) {
    SetMap(MISSION_MAP_GAME, true);
    const FrameId main = FrameCreate(m_view, 0, CONTROL_PARTY_MAIN, FrameTestProc, nullptr, nullptr);
    // Counts the extra windows alone, leaving out the main one: three parties allow 3 - 1 = 2.
    auto spawned = [&] { return GmViewGetState().spawnedPartyWindows; };
    // Three parties: the main window and two more.
    SetParties(3);
    // Asks four times although two windows are allowed, so the surplus requests have to be
    // ignored.
    for (int i = 0; i < 4; ++i)
        FrameNotify(main, 7, nullptr, nullptr);
    EXPECT_EQ(spawned(), 2);
    const FrameId extra = Child(CONTROL_PARTY_SPAWNED);
    ASSERT_TRUE(extra);
    EXPECT_TRUE(FrameHasClass(extra, PtFrameProc));
    // A server that claims thousands of parties gets no more than our bound.
    SetParties(5000);
    for (int i = 0; i < 40; ++i)
        FrameNotify(extra, 7, nullptr, nullptr);
    // The maximum includes the main window, hence the subtraction of one. The 40 requests are
    // meant to exceed the bound, so raising it past that number would need a longer loop.
    EXPECT_EQ(spawned(), int(GM_VIEW_PARTY_WINDOWS_MAX) - 1);
    // A spawned window never asks for the mission selection.
    EXPECT_EXIT(FrameNotify(extra, 8, nullptr, nullptr), testing::ExitedWithCode(1),
                "param.controlId != CONTROL_PARTY_SPAWNED");
    // Closing every window clears the preference.
    PrefSetFlag(kPrefObserverPartyShown, 1);
    // Looks the child up again after each close, because several windows share this code. The loop
    // ends only because notification 6 destroys the window that sent it.
    while (const FrameId window = Child(CONTROL_PARTY_SPAWNED))
        FrameNotify(window, 6, nullptr, nullptr);
    EXPECT_EQ(spawned(), 0);
    // The main window is still open, so the preference has to survive the closing of the last
    // spawned one.
    EXPECT_EQ(PrefGetFlag(kPrefObserverPartyShown), 1u);
    FrameNotify(main, 6, nullptr, nullptr);
    EXPECT_FALSE(Child(CONTROL_PARTY_MAIN));
    EXPECT_EQ(PrefGetFlag(kPrefObserverPartyShown), 0u);
}

// Players' party windows neither close nor multiply through these notifications.
TEST_F(GmViewDropTest, PlayersPartyWindowStaysAlone) {
    // Four parties would leave room for more windows, so it is the missing observer mode, set to
    // false in SetUp, that keeps the window alone.
    SetParties(4);
    const FrameId main = FrameCreate(m_view, 0, CONTROL_PARTY_MAIN, FrameTestProc, nullptr, nullptr);
    FrameNotify(main, 7, nullptr, nullptr);
    FrameNotify(main, 6, nullptr, nullptr);
    // Notification 7 spawns a window and 6 closes one for an observer; for a player both leave the
    // main window as it was.
    EXPECT_FALSE(Child(CONTROL_PARTY_SPAWNED));
    EXPECT_TRUE(FrameIsValid(main));
}

TEST_F(GmViewDropTest, ASplitToASlotMovesOnlyToARealBag) {
    GmItemSplitCreateParam param = {kStack, nullptr, nullptr};
    const FrameId split = FrameCreate(m_view, 0, GM_VIEW_NOTIFY_CODE_ITEM_SPLIT_TO_SLOT, GmItemSplitProc, &param, nullptr);
    // The first field lies three past ITEM_BAG_SLOTS and so names no bag, while the item and the
    // quantity are valid. The target alone can cause the refusal.
    GmItemSplitTarget target = {ITEM_BAG_SLOTS + 3, 1};
    FrameSendMsg(split, GM_ITEM_SPLIT_MSG_SET_TARGET, &target, nullptr);
    GmItemSplitResult chosen = {kStack, 2};
    // Capturing starts right before the notification, so the "Split move" line found below comes
    // from this request.
    CTestLog log;
    FrameNotify(split, 6, &chosen, nullptr);
    EXPECT_TRUE(TakeEffects().empty());
    bool refused = false;
    for (const std::string &line : log.Take())
        refused |= line.find("Split move") != std::string::npos;
    EXPECT_TRUE(refused);
}

}  // namespace GmViewDropTestNs

namespace GmViewDropTestNs {

// The trade button offers a trade to the current target while it is still valid.
TEST_F(GmViewDropTest, TheTradeButtonOffersATradeToAValidTarget) {
    constexpr u32 kPartner = 42;
    AvSetManualTargetForTest(kPartner);
    const FrameId button = FrameCreate(m_view, 0, GM_VIEW_CHILD_TRADE, FrameTestProc, nullptr, nullptr);
    // The target id is set but has no character data yet, so the button must not offer a trade.
    FrameNotify(button, 6, nullptr, nullptr);
    EXPECT_TRUE(TakeEffects().empty());   // gone from the world
    // Fetching the record and giving it a level is what makes the target count as present; the
    // button and the target id stay the same between the two notifications.
    AvCharDataGet(kPartner)->level = 10;
    FrameNotify(button, 6, nullptr, nullptr);
    // The offer goes out as a core action broadcast whose data begins with the target's id, caught
    // by the fixture's listener.
    EXPECT_EQ(TakeEffects(), std::vector<std::string>{"core action 42"});
    // The manual target and the character data are global, and this fixture's TearDown does not
    // reset them, so the test does it here to keep later tests independent.
    AvSetManualTargetForTest(0);
    AvCharDataShutdown();
}

}  // namespace GmViewDropTestNs
