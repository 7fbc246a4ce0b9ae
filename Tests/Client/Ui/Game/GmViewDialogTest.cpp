// The floating dialogs: the table against a transcription of its written description, the opener
// (open, activate, make again, close), the remembered open state and the reopening rules, the
// visibility of dialogs made while the world map or a cinematic hides the HUD, titles and hot keys
// after a key remap, placements, and the dialogs' notifications to the view.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "Base/Rtl/Time.h"
#include "Client/AgentView/AvApi.h"
#include "Client/Char/CharCliInt.h"
#include "Client/Const/Const.h"
#include "Client/Item/ItemBag.h"
#include "Client/Item/ItemCli.h"
#include "Client/Mission/MissionCli.h"
#include "Client/Mission/MissionCliInt.h"
#include "Client/Param/Param.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Controls/UiCtl.h"
#include "Client/Ui/Game/GmView.h"
#include "Client/Ui/Game/GmViewDialog.h"
#include "Client/Ui/Game/GmViewInt.h"
#include "Client/Ui/UiSeam.h"
#include "Client/World/World.h"
#include "Engine/Text/TextCoded.h"
#include "Tests/Engine/Controls/CtlTestHost.h"
#include "Tests/Support/GmViewHost.h"
#include "Tests/StringFileMaker.h"
#include "Tests/Support/TestJson.h"
#include "Tests/TestSupport.h"

namespace GmViewDialogTestNs {

using GmViewSupport::Utf8;

u32 U(const TestJson &j) {
    return u32(j.number);
}

// What the reopening asks of the start menu, and its answers.
std::set<u32> g_enabledItems;
std::vector<u32> g_askedItems;
BOOL ItemEnabled(u32 item) {
    g_askedItems.push_back(item);
    return g_enabledItems.count(item) ? TRUE : FALSE;
}

class GmViewDialogTest : public GmViewSupport::GmViewHost {
protected:
    void SetUp() override {
        GmViewHost::SetUp();
        g_enabledItems.clear();
        g_askedItems.clear();
        GmViewDialogSetItemEnabledForTest(ItemEnabled);
        SetMap(MISSION_MAP_GAME);
    }
    void TearDown() override {
        DestroyView();
        GmViewDialogSetItemEnabledForTest(nullptr);
        MissionCliGetContext()->playerId = 0;
        ItemCliReset();
        GmViewHost::TearDown();
    }
    static void SetMap(u32 map) {
        MissionCliGetContext()->map = map;
        MissionCliGetContext()->mission = PlainMission();
    }
    FrameId MakeView() {
        EXPECT_TRUE(CreateView());
        return m_view;
    }
    void RemakeView() {
        FrameDestroy(m_view);
        MakeView();
    }
    FrameId Dialog(unsigned index) const { return FrameGetChild(m_view, GM_DIALOG_CODE_FIRST + index); }
    // A child the test watches in place of a stand-in: its messages land in FrameTestLog.
    FrameId Watched(u32 code) {
        if (const FrameId old = FrameGetChild(m_view, code))
            FrameDestroy(old);
        return FrameCreate(m_view, 0, code, FrameTestProc, nullptr, nullptr);
    }
    static std::vector<FrameTestMsg> MessagesOf(FrameId frame, u32 msgId) {
        std::vector<FrameTestMsg> out;
        for (const FrameTestMsg &m : FrameTestLog())
            if (m.frame == frame && m.msgId == msgId)
                out.push_back(m);
        return out;
    }
    static unsigned Count(FrameId frame, u32 msgId) {
        const std::vector<u32> &messages = UiSeamGetRecord(frame)->messages;
        return unsigned(std::count(messages.begin(), messages.end(), msgId));
    }
};

// ---- the table -------------------------------------------------------------------------------------------

TEST(GmViewDialogTable, TheTableMatchesTheTranscription) {
    const TestJson t = TestJsonReader::ReadFile("GmView/FloatingDialogs.json");
    const TestJson &none = t["none"];
    EXPECT_EQ(U(none["title"]), u32(GM_DIALOG_NO_TITLE));
    EXPECT_EQ(U(none["keyAction"]), u32(GM_DIALOG_NO_KEY_ACTION));
    EXPECT_EQ(U(none["startMenuItem"]), u32(GM_DIALOG_NO_START_MENU_ITEM));
    EXPECT_EQ(U(none["windowPref"]), u32(GM_DIALOG_NO_WINDOW_PREF));
    EXPECT_EQ(U(t["namedIndexes"]["DLG_AGENT_COMMANDERS"]), u32(DLG_AGENT_COMMANDERS));
    EXPECT_EQ(U(t["namedIndexes"]["DLG_TEMPLATES_MANAGE"]), u32(DLG_TEMPLATES_MANAGE));
    EXPECT_EQ(U(t["namedIndexes"]["DLG_TRADE"]), u32(DLG_TRADE));

    unsigned count = 0;
    const GmViewDialogRow *rows = GmViewDialogGetTable(&count);
    ASSERT_EQ(count, t["rows"].items.size());
    ASSERT_EQ(count, unsigned(GM_DIALOGS));
    for (unsigned i = 0; i < count; ++i) {
        const TestJson &want = t["rows"][i];
        const GmViewDialogRow &row = rows[i];
        SCOPED_TRACE(want["layout"].text);
        EXPECT_EQ(U(want["index"]), i);
        EXPECT_EQ(U(want["code"]), GM_DIALOG_CODE_FIRST + i);
        EXPECT_EQ(Utf8(row.layoutName), want["layout"].text);
        EXPECT_EQ(row.chromeFlags, u32(want["chrome"].Hex()));
        EXPECT_EQ(row.styles, u32(want["styles"].Hex()));
        u8 remember = 0;
        for (const TestJson &bit : want["remember"].items)
            remember |= u8(1u << (bit.number - 1));
        EXPECT_EQ(row.rememberFlags, remember);
        EXPECT_EQ(row.titleText, u32(want["title"].NumberOr(none["title"].number)));
        EXPECT_EQ(row.keyAction, u32(want["keyAction"].NumberOr(none["keyAction"].number)));
        EXPECT_EQ(row.startMenuItem, u32(want["startMenuItem"].NumberOr(none["startMenuItem"].number)));
        EXPECT_EQ(row.windowPref, u32(want["windowPref"].NumberOr(none["windowPref"].number)));
        ASSERT_TRUE(row.proc);
        // One window serves the rows described as the same window as the row before.
        if (want["window"].text.find("same window") != std::string::npos) {
            EXPECT_EQ(row.proc, rows[i - 1].proc);
        } else if (i && want["window"].text.find("commander") == std::string::npos) {
            EXPECT_NE(row.proc, rows[i - 1].proc);
        }
        // The open state of a remembered dialog lives in its window preference.
        if (row.rememberFlags & GM_DIALOG_REMEMBER) {
            EXPECT_LT(row.windowPref, u32(GM_DIALOG_NO_WINDOW_PREF));
        }
    }
    // The commanders of one family share their window.
    for (unsigned i = 1; i < DLG_AGENT_COMMANDERS; ++i)
        EXPECT_EQ(rows[i].proc, rows[0].proc);
    for (unsigned i = 31; i <= 37; ++i)
        EXPECT_EQ(rows[i].proc, rows[30].proc);

    for (unsigned type = 0; type < t["templateDialogs"].items.size(); ++type)
        EXPECT_EQ(GmViewTemplateDialog(type), U(t["templateDialogs"][type])) << type;
}

TEST(GmViewDialogTable, IndexesBeyondTheTablesAreOurOwnSlips) {
    EXPECT_EXIT(GmViewDialogOpen(0, GM_DIALOGS, TRUE, nullptr), testing::ExitedWithCode(1),
                "dialog < arrsize\\(s_floatingDialogs\\)");
    EXPECT_EXIT(GmViewDialogToggle(0, GM_DIALOGS, nullptr), testing::ExitedWithCode(1),
                "dialog < arrsize\\(s_floatingDialogs\\)");
    EXPECT_EXIT(GmViewTemplateDialog(7), testing::ExitedWithCode(1), "templateType < arrsize\\(templateToDialogMap\\)");
}

// ---- the opener ------------------------------------------------------------------------------------------

TEST_F(GmViewDialogTest, OpeningActivatesOrMakesAgainAndClosingDestroys) {
    MakeView();
    const FrameId npc = GmViewDialogOpen(m_view, 25, TRUE, nullptr);
    ASSERT_TRUE(npc);
    EXPECT_EQ(npc, Dialog(25));
    EXPECT_EQ(FrameGetChildId(npc), 43u);
    EXPECT_EQ(UiSeamGetRecord(npc)->name, std::string("GmNpcProc"));
    EXPECT_TRUE(FrameHasClass(npc, UiCtlDlgProc));
    EXPECT_EQ(GmViewDialogGetFrame(m_view, 25), npc);
    EXPECT_TRUE(FrameIsShown(npc));

    // Another dialog in front; opening the first again without a record only activates it.
    ASSERT_TRUE(GmViewDialogOpen(m_view, 17, TRUE, nullptr));
    const unsigned activations = Count(npc, FRAME_MSG_ACTIVATE);
    EXPECT_EQ(GmViewDialogOpen(m_view, 25, TRUE, nullptr), npc);
    EXPECT_GT(Count(npc, FRAME_MSG_ACTIVATE), activations);

    // With a record it is made again with the new record.
    int record = 7;
    const FrameId again = GmViewDialogOpen(m_view, 25, TRUE, &record);
    ASSERT_TRUE(again);
    EXPECT_NE(again, npc);
    EXPECT_TRUE(UiSeamGetRecord(npc)->destroyed);
    EXPECT_EQ(UiSeamGetRecord(again)->createParam, &record);
    EXPECT_EQ(Dialog(25), again);

    // Closing, toggling, and the NPC windows closed together.
    EXPECT_EQ(GmViewDialogOpen(m_view, 25, FALSE, nullptr), 0u);
    EXPECT_FALSE(Dialog(25));
    EXPECT_EQ(GmViewDialogOpen(m_view, 25, FALSE, nullptr), 0u);   // closing a closed one is harmless
    EXPECT_TRUE(GmViewDialogToggle(m_view, 25, nullptr));
    EXPECT_EQ(GmViewDialogToggle(m_view, 25, nullptr), 0u);
    EXPECT_FALSE(Dialog(25));
    GmViewDialogOpen(m_view, 25, TRUE, nullptr);
    GmViewDialogOpen(m_view, 55, TRUE, nullptr);
    EXPECT_EQ(UiSeamGetRecord(Dialog(55))->name, std::string("VnFrameProc"));
    GmViewCloseNpcWindows(m_view);
    EXPECT_FALSE(Dialog(25));
    EXPECT_FALSE(Dialog(55));
    EXPECT_TRUE(Dialog(17));
}

// Any dialog's close notification closes it; a remembered one closed stays closed at the next map.
TEST_F(GmViewDialogTest, ARememberedDialogClosedStaysClosed) {
    MakeView();
    EXPECT_FALSE(PrefGetWindowVisible(54));
    ASSERT_TRUE(GmViewDialogOpen(m_view, 8, TRUE, nullptr));
    EXPECT_TRUE(PrefGetWindowVisible(54));
    g_enabledItems = {1};
    RemakeView();
    ASSERT_TRUE(Dialog(8));
    EXPECT_EQ(UiSeamGetRecord(Dialog(8))->name, std::string("AttribFrameProc"));
    EXPECT_EQ(GmViewDialogOnNotify(m_view, 8, FRAME_NOTIFY_CLOSE, nullptr), 1);
    EXPECT_FALSE(Dialog(8));
    EXPECT_FALSE(PrefGetWindowVisible(54));
    RemakeView();
    EXPECT_FALSE(Dialog(8));
    // A dialog that remembers nothing leaves its preference alone.
    GmViewDialogOpen(m_view, 11, TRUE, nullptr);
    EXPECT_FALSE(PrefGetWindowVisible(57));
    EXPECT_EQ(GmViewDialogOnNotify(m_view, 56, FRAME_NOTIFY_CLOSE, nullptr), 1);   // nothing open: nothing done
}

TEST_F(GmViewDialogTest, RememberedDialogsReopenByTheirStartMenuItemOrTheSecondBit) {
    struct Case {
        unsigned dialog;
        bool visible;
        bool itemEnabled;
        bool reopens;
    } cases[] = {
        {8, true, true, true},      // Attributes, start-menu item 1
        {8, true, false, false},
        {8, false, true, false},    // closed last time
        {28, true, false, true},    // PartyMinions: no item, both remember bits
        {0, true, true, false},     // a hero commander: no item, the first bit only
        {11, true, true, false},    // Dye remembers nothing
    };
    unsigned count = 0;
    const GmViewDialogRow *rows = GmViewDialogGetTable(&count);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.dialog);
        const GmViewDialogRow &row = rows[c.dialog];
        PrefSetWindowVisible(row.windowPref, c.visible);
        g_enabledItems.clear();
        if (c.itemEnabled && row.startMenuItem != GM_DIALOG_NO_START_MENU_ITEM)
            g_enabledItems.insert(row.startMenuItem);
        g_askedItems.clear();
        MakeView();
        EXPECT_EQ(Dialog(c.dialog) != 0, c.reopens);
        // Only a visible remembered dialog with an item asks for it.
        const bool asks = c.visible && (row.rememberFlags & GM_DIALOG_REMEMBER) &&
                          row.startMenuItem != GM_DIALOG_NO_START_MENU_ITEM;
        EXPECT_EQ(std::count(g_askedItems.begin(), g_askedItems.end(), row.startMenuItem) != 0, asks);
        FrameDestroy(m_view);
        m_view = 0;
        PrefSetWindowVisible(row.windowPref, FALSE);
    }
}

// The world map and a cinematic hide a new dialog until they end; the HUD rule reaches dialogs too.
TEST_F(GmViewDialogTest, ADialogMadeWhileTheHudIsHiddenShowsWhenItComesBack) {
    MakeView();
    GmViewWorldMapShow(m_view, TRUE);
    for (unsigned i = 0; i < 30 && !GmViewIsWorldMapOpen(); ++i)
        Tick(16);
    ASSERT_TRUE(GmViewIsWorldMapOpen());
    const FrameId friends = GmViewDialogOpen(m_view, 13, TRUE, nullptr);
    ASSERT_TRUE(friends);
    EXPECT_FALSE(FrameIsShown(friends));
    GmViewWorldMapShow(m_view, FALSE);
    EXPECT_TRUE(FrameIsShown(friends));

    GmViewSetShownRange(m_view, GM_SHOW_CINEMATIC, FALSE);
    const FrameId guild = GmViewDialogOpen(m_view, 14, TRUE, nullptr);
    EXPECT_FALSE(FrameIsShown(guild));
    EXPECT_FALSE(FrameIsShown(friends));
    GmViewSetShownRange(m_view, GM_SHOW_CINEMATIC, TRUE);
    EXPECT_TRUE(FrameIsShown(guild));
    EXPECT_TRUE(FrameIsShown(friends));
}

// Titles from the table; the first key bound to the row's action as the hot key, again after every
// remap; 46 and 47 share 48's and 49's title texts and key actions.
TEST_F(GmViewDialogTest, TitlesAndHotKeysFollowTheKeyMap) {
    // The strings come in a language of their own with room for the table's text ids.
    TextSetDownloadProc(CtlTestNoDownload, 60000);
    const std::string de = m_dir.File("de");
    TestMakeStringFile(m_dir.File("de.txt"), de,
                       "8\tutf16\t%str1%\n706\tutf16\tAttributes\n50525\tutf16\tEquipment code\n"
                       "50526\tutf16\tSkill code\n",
                       60000);
    const std::u16string path = TestU16(de);
    const char16_t *paths[] = {path.c_str()};
    TextSetLanguageFiles(LANGUAGE_GERMAN, 1, paths);
    TextSetLanguage(LANGUAGE_GERMAN);

    u32 remap[FRAME_KEYS] = {};
    FrameKeySetRemapTable(FRAME_KEYS, remap);
    MakeView();
    const FrameId attributes = GmViewDialogOpen(m_view, 8, TRUE, nullptr);
    const FrameId codeEquip = GmViewDialogOpen(m_view, 46, TRUE, nullptr);
    const FrameId loadEquip = GmViewDialogOpen(m_view, 48, TRUE, nullptr);
    const FrameId codeSkill = GmViewDialogOpen(m_view, 47, TRUE, nullptr);
    const FrameId npc = GmViewDialogOpen(m_view, 25, TRUE, nullptr);
    FrameTestDecodeUntil([&] { return *FrameGetTitle(attributes) && *FrameGetTitle(codeSkill) && *FrameGetTitle(loadEquip); });
    EXPECT_EQ(Utf8(FrameGetTitle(attributes)), "Attributes");
    EXPECT_EQ(Utf8(FrameGetTitle(codeEquip)), "Equipment code");
    EXPECT_EQ(Utf8(FrameGetTitle(loadEquip)), "Equipment code");
    EXPECT_EQ(Utf8(FrameGetTitle(codeSkill)), "Skill code");
    EXPECT_EQ(Utf8(FrameGetHotkeyText(attributes)), "");   // no key bound yet
    EXPECT_EQ(Utf8(FrameGetTitle(npc)), "");

    // 'A' opens the attributes, 'T' the equipment templates.
    remap['A'] = 138;
    remap['T'] = 209;
    FrameKeySetRemapTable(FRAME_KEYS, remap);
    FrameTestDecodeUntil([&] { return *FrameGetHotkeyText(attributes) && *FrameGetHotkeyText(codeEquip) && *FrameGetHotkeyText(loadEquip); });
    EXPECT_EQ(Utf8(FrameGetHotkeyText(attributes)), "A");
    EXPECT_EQ(Utf8(FrameGetHotkeyText(codeEquip)), "T");
    EXPECT_EQ(Utf8(FrameGetHotkeyText(loadEquip)), "T");
    EXPECT_EQ(Utf8(FrameGetHotkeyText(codeSkill)), "");
    EXPECT_EQ(Utf8(FrameGetHotkeyText(npc)), "");
    EXPECT_EQ(Utf8(FrameGetTitle(attributes)), "Attributes");

    // A dialog opened now shows its key at once; a key taken away leaves no stale name behind.
    GmViewDialogOpen(m_view, 46, FALSE, nullptr);
    const FrameId reopened = GmViewDialogOpen(m_view, 46, TRUE, nullptr);
    remap['A'] = 0;
    FrameKeySetRemapTable(FRAME_KEYS, remap);
    FrameTestDecodeUntil([&] { return *FrameGetHotkeyText(reopened) && !*FrameGetHotkeyText(attributes); });
    FrameTestDecodeUntil([&] { return *FrameGetTitle(attributes) != 0; });
    EXPECT_EQ(Utf8(FrameGetHotkeyText(reopened)), "T");
    EXPECT_EQ(Utf8(FrameGetHotkeyText(attributes)), "");
}

// ---- placements ------------------------------------------------------------------------------------------

TEST_F(GmViewDialogTest, PlacementsAreAppliedKeepingTheirSizeBitsAndSaved) {
    MakeView();
    const PrefWindow saved = {PREF_WINDOW_ANCHOR_LEFT | PREF_WINDOW_ANCHOR_BOTTOM, 10, 20, 310, 220};
    PrefSetWindow(54, &saved);   // Attributes, chrome 0x59: width and height kept
    PrefSetWindow(62, &saved);   // Inventory, chrome 0x41: the content's size
    FramePlacement p;
    FrameGetPlacement(GmViewDialogOpen(m_view, 8, TRUE, nullptr), &p);
    EXPECT_EQ(p.anchorFlags, u32(FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM));
    EXPECT_EQ(p.left, 10);
    EXPECT_EQ(p.bottom, 20);
    EXPECT_EQ(p.right, 310);
    EXPECT_EQ(p.top, 220);
    FrameGetPlacement(GmViewDialogOpen(m_view, 17, TRUE, nullptr), &p);
    EXPECT_EQ(p.anchorFlags, u32(FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM));
    EXPECT_EQ(p.left, 10);
    EXPECT_EQ(p.right, 10);   // zero width
    EXPECT_EQ(p.bottom, 20);
    EXPECT_EQ(p.top, 20);     // zero height

    // A move of a dialog with a preference stores its placement there; the vendor keeps its own
    // preference 92, the party window 72; dialogs without one and other frames store nothing.
    const FramePlacement moved = {FRAME_ANCHOR_RIGHT | FRAME_ANCHOR_TOP, 40, 50, 60, 70};
    const FrameId attributes = Dialog(8);
    FrameSetPlacement(attributes, &moved);
    GmViewDialogOnMoved(m_view, attributes);
    PrefWindow want;
    PrefWindowFromPlacement(54, &moved, &want);
    PrefWindow have;
    PrefGetWindow(54, &have);
    EXPECT_TRUE(PrefWindowEqual(have, want));
    EXPECT_EQ(have.flags & PREF_WINDOW_VISIBLE, u32(PREF_WINDOW_VISIBLE));   // still open

    const FrameId party = FrameCreate(m_view, 0x20, CONTROL_PARTY_MAIN, FrameTestProc, nullptr, nullptr);
    const FrameId vendor = GmViewDialogOpen(m_view, 54, TRUE, nullptr);
    const FrameId npc = GmViewDialogOpen(m_view, 25, TRUE, nullptr);
    const FrameId stranger = FrameCreate(m_parent, 0x20, 72, FrameTestProc, nullptr, nullptr);
    for (FrameId f : {party, vendor, npc, stranger}) {
        FrameSetPlacement(f, &moved);
        GmViewDialogOnMoved(m_view, f);
    }
    for (unsigned pref : {72u, 92u}) {
        PrefWindowFromPlacement(pref, &moved, &want);
        PrefGetWindow(pref, &have);
        EXPECT_TRUE(PrefWindowEqual(have, want)) << pref;
    }
    // Nothing else changed: every other dialog preference is still its default.
    for (unsigned pref = 51; pref < GM_DIALOG_NO_WINDOW_PREF; ++pref)
        if (pref != 54 && pref != 62 && pref != 72 && pref != 92) {
            EXPECT_TRUE(PrefIsWindowDefault(pref)) << pref;
        }
    FrameDestroy(stranger);
}

// ---- notifications ---------------------------------------------------------------------------------------

TEST_F(GmViewDialogTest, TheInventoryAsksAboutAndOpensItsNeighbours) {
    MakeView();
    const FrameId inventory = GmViewDialogOpen(m_view, 17, TRUE, nullptr);
    int open = -1;
    EXPECT_EQ(GmViewDialogOnNotify(m_view, 17, 8, &open), 1);
    EXPECT_EQ(open, 0);
    GmViewDialogOpen(m_view, 19, TRUE, nullptr);
    EXPECT_EQ(GmViewDialogOnNotify(m_view, 17, 8, &open), 1);
    EXPECT_EQ(open, 1);
    EXPECT_EQ(GmViewDialogOnNotify(m_view, 17, 7, nullptr), 1);
    EXPECT_FALSE(Dialog(19));
    // The aggregate's coming and going reaches the inventory as 70 and 71.
    EXPECT_EQ(GmViewDialogOnNotify(m_view, 19, FRAME_NOTIFY_CREATED, nullptr), 1);
    EXPECT_EQ(GmViewDialogOnNotify(m_view, 19, FRAME_NOTIFY_DESTROYED, nullptr), 1);
    const std::vector<u32> &messages = UiSeamGetRecord(inventory)->messages;
    const auto at70 = std::find(messages.begin(), messages.end(), 70u);
    EXPECT_NE(at70, messages.end());
    EXPECT_NE(std::find(at70, messages.end(), 71u), messages.end());
    // The equipment sets toggle.
    GmViewDialogOnNotify(m_view, 17, 9, nullptr);
    EXPECT_TRUE(Dialog(21));
    GmViewDialogOnNotify(m_view, 17, 9, nullptr);
    EXPECT_FALSE(Dialog(21));

    // The PvP item window: only a PvP character in an outpost.
    MissionCliGetContext()->playerId = 5;
    for (const bool outpost : {false, true})
        for (const bool pvp : {false, true}) {
            CharCliPlayerGet(CharCliGetContext(), 5)->data.words[4] = pvp ? 0x800 : 0;
            SetMap(outpost ? MISSION_MAP_OUTPOST : MISSION_MAP_GAME);
            GmViewDialogOnNotify(m_view, 17, 10, nullptr);
            EXPECT_EQ(Dialog(38) != 0, outpost && pvp) << outpost << pvp;
            GmViewDialogOpen(m_view, 38, FALSE, nullptr);
        }
    EXPECT_EQ(GmViewDialogOnNotify(m_view, 17, 11, nullptr), 0);
}

TEST_F(GmViewDialogTest, TheMapWindowAndTheMissionSelectionTalkToTheCompassAndTheParty) {
    MakeView();
    const FrameId compass = Watched(GM_VIEW_CHILD_COMPASS);
    const FrameId party = Watched(CONTROL_PARTY_MAIN);
    FrameTestLog().clear();
    int flag = 3;
    EXPECT_EQ(GmViewDialogOnNotify(m_view, 23, 6, &flag), 1);
    const std::vector<FrameTestMsg> toCompass = MessagesOf(compass, 71);
    ASSERT_EQ(toCompass.size(), 1u);
    EXPECT_EQ(toCompass[0].data, &flag);

    u32 answer[2] = {120, 0xFFFFFFFF};
    u32 seen[2] = {};
    FrameTestReact() = [&](const FrameMsgHdr *hdr, void *data, void *) {
        if (hdr->frameId == party && hdr->msgId == 71 && data)
            memcpy(seen, data, sizeof(seen));
        return 0;
    };
    EXPECT_EQ(GmViewDialogOnNotify(m_view, 42, 6, answer), 1);
    FrameTestReact() = nullptr;
    EXPECT_EQ(seen[0], 120u);
    EXPECT_EQ(seen[1], 0xFFFFFFFFu);
    EXPECT_EQ(GmViewDialogOnNotify(m_view, 42, FRAME_NOTIFY_DESTROYED, nullptr), 1);
    const std::vector<FrameTestMsg> closed = MessagesOf(party, 73);
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0].data, nullptr);
    // Without a party window or a compass nothing is sent and nothing breaks.
    FrameDestroy(party);
    FrameDestroy(compass);
    EXPECT_EQ(GmViewDialogOnNotify(m_view, 42, 6, answer), 1);
    EXPECT_EQ(GmViewDialogOnNotify(m_view, 23, 6, &flag), 1);
    EXPECT_EQ(GmViewDialogOnNotify(m_view, 23, 7, &flag), 0);
}

TEST_F(GmViewDialogTest, TheTradeWindowOpensTheInventoryAndRulesTheTradeButton) {
    MakeView();
    GmViewGetState().lastPromptTime = 0;
    EXPECT_EQ(GmViewDialogOnNotify(m_view, DLG_TRADE, 6, nullptr), 1);
    EXPECT_EQ(GmViewGetState().lastPromptTime, TimeGetMs());

    GmViewSetShown(m_view, GM_VIEW_CHILD_TRADE, TRUE, GM_SHOW_GAME);
    EXPECT_EQ(GmViewDialogOnNotify(m_view, DLG_TRADE, 7, nullptr), 1);
    EXPECT_TRUE(Dialog(17));
    EXPECT_EQ(GmViewGetVisibility(GM_VIEW_CHILD_TRADE), 1u << GM_SHOW_GAME);

    // The trade window gone: the button follows the target, here nobody tradeable.
    GmViewSetShown(m_view, GM_VIEW_CHILD_TRADE, TRUE, GM_SHOW_GAME);
    AvSetManualTargetForTest(5);
    EXPECT_EQ(GmViewDialogOnNotify(m_view, DLG_TRADE, FRAME_NOTIFY_DESTROYED, nullptr), 1);
    EXPECT_EQ(GmViewGetVisibility(GM_VIEW_CHILD_TRADE), 1u << GM_SHOW_GAME);
    AvSetManualTargetForTest(0);
}

// ---- the HUD's end ------------------------------------------------------------------------------------------

TEST_F(GmViewDialogTest, TheAuxiliaryInventoryOpensInOutpostsWithItsBag) {
    ASSERT_EQ(ItemBagInventoryCreate(41, FALSE), nullptr);
    for (const bool outpost : {false, true})
        for (const bool bag : {false, true}) {
            SetMap(outpost ? MISSION_MAP_OUTPOST : MISSION_MAP_GAME);
            if (bag)
                ASSERT_EQ(ItemBagCreate(41, ITEM_BAG_TYPE_AUX, 0, 900, 4, 0), nullptr);
            else
                ItemBagRemove(41, 900);
            MakeView();
            const FrameId aux = Dialog(20);
            EXPECT_EQ(aux != 0, outpost && bag) << outpost << bag;
            if (aux) {
                EXPECT_EQ(UiSeamGetRecord(aux)->name, std::string("InvAuxProc"));
            }
            FrameDestroy(m_view);
            m_view = 0;
        }
}

}  // namespace GmViewDialogTestNs
