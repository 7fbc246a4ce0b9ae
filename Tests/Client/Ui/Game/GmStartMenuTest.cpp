// The start menu: its items and rules against a transcription and a rule function written from the
// flag definitions alone (Tools/StartMenuRules.py), the key lookup, the icons' places and their
// preferences, the popup's order and choosing, and the activations.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "Client/Char/CharCliInt.h"
#include "Client/Mission/MissionCli.h"
#include "Client/Mission/MissionCliInt.h"
#include "Client/Param/Param.h"
#include "Client/Party/PartyCliInt.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Game/GmStartMenu.h"
#include "Client/Ui/Game/GmViewDialog.h"
#include "Client/Ui/Game/GmView.h"
#include "Client/Ui/Game/GmViewInt.h"
#include "Client/Ui/Shared/ShellUiMsg.h"
#include "Client/Ui/UiSeam.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Tests/Engine/Controls/CtlTestHost.h"
#include "Tests/TestSupport.h"

namespace GmStartMenuTestNs {

const char *const kActivations[] = {"dialog", "options", "options2", "worldmap", "party", "leave"};

// A player in an explorable map of a plain mission, in a party: every rule but the observers' passes.
GmStartMenuEnv Explorer() {
    GmStartMenuEnv env = {};
    env.map = MISSION_MAP_GAME;
    env.inParty = TRUE;
    return env;
}

// What a parent frame was told by its children.
struct Note {
    u32 code, id;
    uintptr_t data;
    GmStartMenuDrop drop;
};

class GmStartMenuTest : public CtlTestHost {
protected:
    void SetUp() override {
        CtlTestHost::SetUp();
        PrefResetForTest();
        ParamSetFlag(PARAM_PREFRESETLOCAL, 1);
        PrefInitialize();
        UiSeamResetForTest();
        SetEnv(Explorer());
        m_view = Place(Make(m_parent, 0, 6), 0, 0, 1000, 700);
        Tick(16);
        FrameTestReact() = [this](const FrameMsgHdr *hdr, void *data, void *) {
            if (hdr->msgId == FRAME_MSG_NOTIFY && hdr->frameId == m_view) {
                const auto *n = static_cast<const FrameMsgNotify *>(data);
                if (n->notifyId < FRAME_NOTIFY_EX)
                    return 0;
                Note note = {n->controlId, n->notifyId, uintptr_t(n->notifyData), {}};
                const bool icon = n->controlId >= GM_START_MENU_ICON_CODE_FIRST &&
                                  n->controlId < GM_START_MENU_ICON_CODE_FIRST + START_MENU_ITEMS;
                if ((n->controlId == GM_VIEW_CHILD_START_MENU_BAR && n->notifyId == GM_START_MENU_NOTIFY_BAR_DROPPED) ||
                    (icon && n->notifyId == GM_START_MENU_NOTIFY_ICON_MOVED))
                    note.drop = *static_cast<const GmStartMenuDrop *>(n->notifyData);
                m_notes.push_back(note);
                if (icon && m_forwardIcons)
                    GmStartMenuOnNotify(m_view, n);
            }
            // The view takes the menu's drags.
            if (hdr->msgId == FRAME_MSG_DRAG_OVER && hdr->frameId == m_view && m_acceptDrops) {
                const auto *drag = static_cast<FrameMsgDrag *>(data);
                *drag->accept.target = int(drag->code);
                return 1;
            }
            return 0;
        };
    }
    void TearDown() override {
        FrameTestReact() = nullptr;
        GmStartMenuSetEnvForTest(nullptr);
        PrefResetForTest();
        ParamSetFlag(PARAM_PREFRESETLOCAL, 0);
        CtlTestHost::TearDown();
    }
    static void SetEnv(const GmStartMenuEnv &env) { GmStartMenuSetEnvForTest(&env); }
    FrameId Icon(u32 item) const { return FrameGetChild(m_view, GM_START_MENU_ICON_CODE_FIRST + item); }
    FrameId MakeBar(float x, float y) {
        const FrameId bar = FrameCreate(m_view, 0x20, GM_VIEW_CHILD_START_MENU_BAR, GmStartMenuBarProc, nullptr,
                                        u"StartMenuBar");
        Place(bar, x, y, 84, 21);
        Tick(16);
        return bar;
    }
    static std::vector<u32> ChildCodes(FrameId frame) {
        std::vector<u32> codes;
        for (FrameId c = FrameGetRelative(frame, FRAME_REL_FIRST_SIBLING, 0); c;
             c = FrameGetRelative(frame, FRAME_REL_NEXT_SIBLING, c))
            codes.push_back(FrameGetChildId(c));
        return codes;
    }

    FrameId m_view = 0;
    bool m_acceptDrops = false;
    bool m_forwardIcons = false;   // the view acts on its icons' notifications
    std::vector<Note> m_notes;
};

// ---- items and rules -------------------------------------------------------------------------------

// Our table, our popup order and our answers over the whole grid of game states, compared by the
// reference with the transcription's flags.
TEST(GmStartMenuTables, ItemsPopupAndRulesMatchTheReference) {
    unsigned count;
    const GmStartMenuItem *items = GmStartMenuGetItems(&count);
    std::ostringstream json;
    json << "{\"items\": [";
    for (unsigned i = 0; i < count; ++i)
        json << (i ? ", " : "") << "{\"text\": " << items[i].text << ", \"textChapterFive\": " << items[i].textChapterFive
             << ", \"key\": " << items[i].keyAction << ", \"flags\": " << items[i].flags << ", \"pref\": "
             << items[i].windowPref << ", \"activation\": \"" << kActivations[items[i].activation]
             << "\", \"dialog\": " << items[i].dialog << "}";
    json << "], \"popup\": [";
    unsigned popupCount;
    const u32 *popup = GmStartMenuGetPopupOrder(&popupCount);
    for (unsigned i = 0; i < popupCount; ++i)
        json << (i ? ", " : "") << popup[i];
    json << "], \"grid\": [";
    const char *const maps[] = {"outpost", "explorable", "other"};
    const u32 mapKinds[] = {MISSION_MAP_OUTPOST, MISSION_MAP_GAME, MISSION_MAPS};
    bool first = true;
    for (unsigned map = 0; map < 3; ++map)
        for (BOOL observer : {0, 1})
            for (u32 flags : {0u, 0x40000u, 0x80000u, 0xC0000u})
                for (u32 type : {0, 4})
                    for (BOOL chapterFive : {0, 1})
                        for (BOOL party : {0, 1})
                            for (BOOL scores : {0, 1}) {
                                const GmStartMenuEnv env = {mapKinds[map], observer, FALSE, FALSE, flags, type,
                                                            chapterFive,   party,    scores};
                                GmStartMenuSetEnvForTest(&env);
                                json << (first ? "" : ", ") << "{\"map\": \"" << maps[map] << "\", \"observer\": "
                                     << observer << ", \"missionFlags\": " << flags << ", \"missionType\": " << type
                                     << ", \"chapterFive\": " << chapterFive << ", \"party\": " << party
                                     << ", \"scores\": " << scores << ", \"answers\": [";
                                first = false;
                                for (u32 item = 0; item < count; ++item)
                                    json << (item ? ", " : "") << "[" << GmStartMenuIsItemShown(item) << ", "
                                         << GmStartMenuIsItemAvailable(item) << ", " << GmStartMenuIsItemEnabled(item)
                                         << "]";
                                json << "]}";
                            }
    GmStartMenuSetEnvForTest(nullptr);
    json << "]}";
    CTestDir dir;
    const std::string ours = dir.File("ours.json");
    TestWriteFile(ours, json.str());
    const std::string source = VY_SOURCE_DIR;
    const std::string script = "import sys; sys.path.insert(0, '" + source +
                               "/Tools'); import StartMenuRules as r; "
                               "d = r.compare('" + TestDataPath("GmView/StartMenuItems.json") + "', '" + ours +
                               "'); open(sys.argv[1], 'w').write('\\n'.join(d) if d else 'ok')";
    EXPECT_EQ(TestPythonOutput(script.c_str()), "ok");
}

TEST(GmStartMenuTables, NextItemForKeyVisitsTheItemsOfAKeyInOrder) {
    struct Case {
        u32 key;
        std::vector<u32> items;
    };
    const Case cases[] = {{194, {10, 11}}, {191, {13, 14}}, {184, {0}}, {189, {16}}, {298, {}}, {300, {}}};
    for (const Case &c : cases) {
        u32 cursor = 0;
        std::vector<u32> got;
        for (u32 item; (item = GmStartMenuNextItemForKey(c.key, &cursor)) != START_MENU_ITEMS;)
            got.push_back(item);
        EXPECT_EQ(got, c.items) << c.key;
        // The end stays the end.
        EXPECT_EQ(GmStartMenuNextItemForKey(c.key, &cursor), u32(START_MENU_ITEMS));
    }
    EXPECT_EXIT(GmStartMenuIsItemEnabled(17), testing::ExitedWithCode(1), "item < START_MENU_ITEMS");
}

// The rules read the game state's clients; a score series at index 0 counts as a score entry.
TEST_F(GmStartMenuTest, TheRulesReadTheClients) {
    GmStartMenuSetEnvForTest(nullptr);
    MissionCliContext *mission = MissionCliGetContext();
    mission->map = MISSION_MAP_OUTPOST;
    // The party search: outposts only, and only with a party.
    EXPECT_TRUE(GmStartMenuIsItemShown(14));
    EXPECT_FALSE(GmStartMenuIsItemEnabled(14));
    PartyClient::Party own;
    own.partyId = 3;
    PartyCliGetContext()->client.m_partyClient = &own;
    EXPECT_TRUE(GmStartMenuIsItemEnabled(14));
    PartyCliGetContext()->client.m_partyClient = nullptr;
    // The score chart.
    EXPECT_FALSE(GmStartMenuIsItemAvailable(16));
    const u32 values[3] = {1, 2, 3};
    ASSERT_TRUE(ScoreHistorySet(&CharCliGetContext()->scoreState, 1, 1, 3, values));
    EXPECT_TRUE(GmStartMenuIsItemAvailable(16));
    CharCliGetContext()->scoreState = {};
    // Observers see the leave item and not the mission select; both answer key 194.
    mission->playerFlags |= PLAYER_FLAG_OBSERVER;
    EXPECT_TRUE(GmStartMenuIsItemShown(11));
    EXPECT_FALSE(GmStartMenuIsItemShown(10));
    mission->playerFlags &= ~PLAYER_FLAG_OBSERVER;
    EXPECT_FALSE(GmStartMenuIsItemShown(11));
    EXPECT_TRUE(GmStartMenuIsItemShown(10));
    mission->map = MISSION_MAPS;
}

// ---- icons -----------------------------------------------------------------------------------------

// An icon dropped near the right edge is anchored there and keeps its distance when the view grows;
// one near a corner takes both edges, one in the middle neither.
TEST_F(GmStartMenuTest, APlacedIconAnchorsToTheNearestEdges) {
    struct Case {
        Coord2f point;
        u32 anchors, prefFlags;
    };
    const Case cases[] = {
        {{1000 - 24 - 10, 300}, FRAME_ANCHOR_RIGHT, PREF_WINDOW_VISIBLE | PREF_WINDOW_ANCHOR_RIGHT},
        {{5, 6}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM,
         PREF_WINDOW_VISIBLE | PREF_WINDOW_ANCHOR_LEFT | PREF_WINDOW_ANCHOR_BOTTOM},
        {{480, 700 - 24 - 2}, FRAME_ANCHOR_TOP, PREF_WINDOW_VISIBLE | PREF_WINDOW_ANCHOR_TOP},
        {{470, 330}, 0, PREF_WINDOW_VISIBLE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.anchors);
        GmStartMenuIconPlace(m_view, 7, 121, &c.point);
        Tick(16);
        Coord2f pos, size;
        u32 anchors;
        FrameGetRect(Icon(7), &pos, &size, nullptr, &anchors);
        EXPECT_EQ(anchors, c.anchors);
        EXPECT_FLOAT_EQ(pos.x, c.point.x);
        EXPECT_FLOAT_EQ(pos.y, c.point.y);
        EXPECT_FLOAT_EQ(size.x, 24);
        PrefWindow window;
        PrefGetWindow(42, &window);
        EXPECT_EQ(window.flags, c.prefFlags);
        EXPECT_TRUE(GmStartMenuIsIconPlaced(7));
    }
    // The first case again, then the view grows.
    const Coord2f nearRight = {1000 - 24 - 10, 300};
    GmStartMenuIconPlace(m_view, 7, 121, &nearRight);
    Place(m_view, 0, 0, 1200, 700);
    Tick(16);
    Coord2f pos;
    FrameGetRect(Icon(7), &pos, nullptr, nullptr, nullptr);
    EXPECT_FLOAT_EQ(pos.x, 1200 - 24 - 10);
    // A later game keeps the place.
    FrameDestroy(Icon(7));
    GmStartMenuIconCreate(m_view, 7, 121);
    Tick(16);
    FrameGetRect(Icon(7), &pos, nullptr, nullptr, nullptr);
    EXPECT_FLOAT_EQ(pos.x, 1200 - 24 - 10);
    EXPECT_FLOAT_EQ(pos.y, 300);
}

TEST_F(GmStartMenuTest, RemovingAnIconForgetsItsPlace) {
    const Coord2f point = {100, 100};
    GmStartMenuIconPlace(m_view, 4, 118, &point);
    ASSERT_TRUE(Icon(4));
    GmStartMenuIconRemove(m_view, 4, 118);
    EXPECT_FALSE(Icon(4));
    PrefWindow window;
    PrefGetWindow(39, &window);
    EXPECT_EQ(window.flags, 3u);
    EXPECT_EQ(window.left, 0);
    EXPECT_EQ(window.bottom, 0);
    EXPECT_EQ(window.right, 0);
    EXPECT_EQ(window.top, 0);
    EXPECT_FALSE(GmStartMenuIsIconPlaced(4));
}

// Creation makes the missing icons of the placed items that are enabled, and only those.
TEST_F(GmStartMenuTest, CreationMakesTheIconsOfEnabledPlacedItems) {
    const Coord2f point = {200, 200};
    for (u32 item : {3u, 11u, 13u})
        GmStartMenuIconPlace(m_view, item, GM_START_MENU_ICON_CODE_FIRST + item, &point);
    for (u32 item : {3u, 11u, 13u})
        FrameDestroy(Icon(item));
    GmStartMenuIconPlace(m_view, 5, GM_START_MENU_ICON_CODE_FIRST + 5, &point);
    const FrameId kept = Icon(5);
    GmStartMenuCreateIcons(m_view);
    EXPECT_TRUE(Icon(3));
    EXPECT_TRUE(Icon(13));
    EXPECT_FALSE(Icon(11));   // observers only
    EXPECT_FALSE(Icon(0));    // never placed
    EXPECT_EQ(Icon(5), kept);
}

// What the view does with the button's and the icons' notifications.
TEST_F(GmStartMenuTest, TheViewPlacesMovesAndRemovesIconsByTheirNotifications) {
    GmStartMenuDrop drop = {9, {40, 50}};
    FrameMsgNotify n = {0, GM_VIEW_CHILD_START_MENU_BAR, GM_START_MENU_NOTIFY_BAR_DROPPED, &drop, nullptr};
    EXPECT_TRUE(GmStartMenuOnNotify(m_view, &n));
    Tick(16);
    Coord2f pos;
    FrameGetRect(Icon(9), &pos, nullptr, nullptr, nullptr);
    EXPECT_FLOAT_EQ(pos.x, 40);
    drop.point = {900, 600};
    n = {Icon(9), GM_START_MENU_ICON_CODE_FIRST + 9, GM_START_MENU_NOTIFY_ICON_MOVED, &drop, nullptr};
    EXPECT_TRUE(GmStartMenuOnNotify(m_view, &n));
    Tick(16);
    u32 anchors;
    FrameGetRect(Icon(9), &pos, nullptr, nullptr, &anchors);
    EXPECT_FLOAT_EQ(pos.x, 900);
    EXPECT_EQ(anchors, u32(FRAME_ANCHOR_RIGHT | FRAME_ANCHOR_TOP));
    n = {Icon(9), GM_START_MENU_ICON_CODE_FIRST + 9, GM_START_MENU_NOTIFY_ICON_REMOVED, nullptr, nullptr};
    EXPECT_TRUE(GmStartMenuOnNotify(m_view, &n));
    EXPECT_FALSE(Icon(9));
    EXPECT_FALSE(GmStartMenuIsIconPlaced(9));
    // Other children and notifications are not the menu's.
    n = {0, 112, 6, nullptr, nullptr};
    EXPECT_FALSE(GmStartMenuOnNotify(m_view, &n));
}

// A placed icon clicks; dragged off the view it is removed, dropped on it moved (the view acting as
// the game view does).
TEST_F(GmStartMenuTest, APlacedIconClicksAndDrags) {
    m_forwardIcons = true;
    FrameSetMouseFlags(m_view, FRAME_MOUSE_DROP, 0);
    const Coord2f point = {300, 200};
    GmStartMenuIconPlace(m_view, 3, 117, &point);
    Tick(16);
    const FrameId listener = Make(m_parent);
    FrameRegisterMsg(listener, UI_MSG_OPTIONS_MENU);
    FrameTestLog().clear();
    Click(312, 212);
    ASSERT_EQ(m_notes.size(), 1u);
    EXPECT_EQ(m_notes[0].code, 117u);
    EXPECT_EQ(m_notes[0].id, u32(GM_START_MENU_NOTIFY_ICON_CLICK));
    EXPECT_EQ(Seq({UI_MSG_OPTIONS_MENU}).size(), 1u);
    // A short move is still a click.
    m_notes.clear();
    Drag(312, 212, 317, 212);
    ASSERT_EQ(m_notes.size(), 1u);
    EXPECT_EQ(m_notes[0].id, u32(GM_START_MENU_NOTIFY_ICON_CLICK));
    // Dropped where nothing takes it.
    m_notes.clear();
    Drag(312, 212, 600, 400);
    ASSERT_EQ(m_notes.size(), 1u);
    EXPECT_EQ(m_notes[0].id, u32(GM_START_MENU_NOTIFY_ICON_REMOVED));
    EXPECT_FALSE(Icon(3));
    EXPECT_FALSE(GmStartMenuIsIconPlaced(3));
    // Dropped on the view.
    GmStartMenuIconPlace(m_view, 3, 117, &point);
    Tick(16);
    m_notes.clear();
    m_acceptDrops = true;
    Drag(312, 212, 600, 400);
    ASSERT_EQ(m_notes.size(), 1u);
    EXPECT_EQ(m_notes[0].id, u32(GM_START_MENU_NOTIFY_ICON_MOVED));
    EXPECT_EQ(m_notes[0].drop.item, 3u);
    EXPECT_FLOAT_EQ(m_notes[0].drop.point.x, 600 - 12);
    EXPECT_FLOAT_EQ(m_notes[0].drop.point.y, 400 - 12);
    Tick(16);
    Coord2f pos;
    FrameGetRect(Icon(3), &pos, nullptr, nullptr, nullptr);
    EXPECT_FLOAT_EQ(pos.x, 600 - 12);
    EXPECT_FLOAT_EQ(pos.y, 400 - 12);
}

// ---- the button and its popup ----------------------------------------------------------------------

// The popup lists the shown items in its order with a separator between groups, unavailable ones
// greyed; hovering while the button is held and releasing chooses the item under the pointer.
TEST_F(GmStartMenuTest, ThePopupListsTheShownItemsAndChoosesByHover) {
    GmStartMenuEnv env = Explorer();
    env.observer = TRUE;
    SetEnv(env);
    const FrameId bar = MakeBar(100, 100);
    FrameSendMsg(bar, GM_START_MENU_BAR_MSG_TOGGLE, nullptr, nullptr);
    const FrameId popup = FrameGetChild(bar, 0);
    ASSERT_TRUE(popup);
    Tick(16);
    // Observers: no mission select (10), no party search (14, outposts).
    const std::vector<u32> want = {3, 12, 6, 100, 16, 13, 5, 4, 101, 11, 9, 8, 102, 15, 2, 0, 7, 1};
    EXPECT_EQ(ChildCodes(popup), want);
    u32 color = 0;
    FrameSendMsg(FrameGetChild(FrameGetChild(popup, 2), GM_START_MENU_ENTRY_LABEL), 71, nullptr, &color);
    EXPECT_EQ(color, 0xFFA0A0A0u);   // the deck builder, not while observing
    FrameSendMsg(FrameGetChild(FrameGetChild(popup, 6), GM_START_MENU_ENTRY_LABEL), 71, nullptr, &color);
    EXPECT_EQ(color, 0xFFFFEAB8u);
    // Above the button (it lies in the lower half) and at least 180 wide.
    Coord2f pos, size;
    FrameGetRect(popup, &pos, &size, nullptr, nullptr);
    EXPECT_FLOAT_EQ(pos.y, 21 + 15);
    EXPECT_GE(size.x, 180);
    // Hover over the entry of item 6 and choose it.
    Rect2f entry;
    FrameGetScreenRect(FrameGetChild(popup, 6), &entry);
    Coord2f inPopup;
    const Coord2f screen = {(entry.x0 + entry.x1) / 2, (entry.y0 + entry.y1) / 2};
    FrameMapPoint(&inPopup, 0, &screen, popup);
    FrameSendMsg(popup, GM_START_MENU_POPUP_MSG_HOVER, &inPopup, nullptr);
    EXPECT_EQ(GmStartMenuPopupGetHighlight(popup), 6u);
    EXPECT_TRUE(FrameIsShown(FrameGetChild(FrameGetChild(popup, 6), GM_START_MENU_ENTRY_SELECTION)));
    FrameSendMsg(popup, GM_START_MENU_POPUP_MSG_CHOOSE, nullptr, nullptr);
    EXPECT_FALSE(FrameGetChild(bar, 0));
    ASSERT_EQ(m_notes.size(), 1u);
    EXPECT_EQ(m_notes[0].code, u32(GM_VIEW_CHILD_START_MENU_BAR));
    EXPECT_EQ(m_notes[0].id, u32(GM_START_MENU_NOTIFY_BAR_CHOSEN));
    EXPECT_EQ(m_notes[0].data, 6u);
    // An unavailable item chosen tells the view nothing.
    FrameSendMsg(bar, GM_START_MENU_BAR_MSG_TOGGLE, nullptr, nullptr);
    Tick(16);
    const FrameId again = FrameGetChild(bar, 0);
    FrameGetScreenRect(FrameGetChild(again, 2), &entry);
    const Coord2f deck = {(entry.x0 + entry.x1) / 2, (entry.y0 + entry.y1) / 2};
    FrameMapPoint(&inPopup, 0, &deck, again);
    FrameSendMsg(again, GM_START_MENU_POPUP_MSG_HOVER, &inPopup, nullptr);
    FrameSendMsg(again, GM_START_MENU_POPUP_MSG_CHOOSE, nullptr, nullptr);
    EXPECT_FALSE(FrameGetChild(bar, 0));
    EXPECT_EQ(m_notes.size(), 1u);
}

// A press on the button opens the popup, the next one closes it; the view hears nothing of either.
TEST_F(GmStartMenuTest, ThePressTogglesThePopupAndAHeldDragChooses) {
    const FrameId bar = MakeBar(800, 600);
    Click(840, 610);
    const FrameId popup = FrameGetChild(bar, 0);
    ASSERT_TRUE(popup);
    EXPECT_TRUE(CtlBtnGetCheck(bar));
    Tick(16);
    // The button lies in the upper right: the popup opens below it, to its left.
    Coord2f pos, size;
    FrameGetRect(popup, &pos, &size, nullptr, nullptr);
    EXPECT_FLOAT_EQ(pos.x, 84 - size.x);
    EXPECT_FLOAT_EQ(pos.y + size.y, -15);
    Click(840, 610);
    EXPECT_FALSE(FrameGetChild(bar, 0));
    EXPECT_TRUE(m_notes.empty());
    // Press, move down onto the first entry (item 3) with the button held, release there.
    MoveTo(840, 610);
    Press(840, 610);
    const FrameId open = FrameGetChild(bar, 0);
    ASSERT_TRUE(open);
    Tick(16);
    Rect2f entry;
    FrameGetScreenRect(FrameGetChild(open, 3), &entry);
    const float x = (entry.x0 + entry.x1) / 2, y = (entry.y0 + entry.y1) / 2;
    MoveTo(x, y);
    Release(x, y);
    EXPECT_FALSE(FrameGetChild(bar, 0));
    ASSERT_EQ(m_notes.size(), 1u);
    EXPECT_EQ(m_notes[0].id, u32(GM_START_MENU_NOTIFY_BAR_CHOSEN));
    EXPECT_EQ(m_notes[0].data, 3u);
    // With the popup open, a click on an entry chooses it.
    m_notes.clear();
    Click(840, 610);
    Tick(16);
    FrameGetScreenRect(FrameGetChild(FrameGetChild(bar, 0), 12), &entry);
    Click((entry.x0 + entry.x1) / 2, (entry.y0 + entry.y1) / 2);
    EXPECT_FALSE(FrameGetChild(bar, 0));
    ASSERT_EQ(m_notes.size(), 1u);
    EXPECT_EQ(m_notes[0].data, 12u);
    // An entry dragged where nothing takes it only closes the menu.
    m_notes.clear();
    Click(840, 610);
    Tick(16);
    FrameGetScreenRect(FrameGetChild(FrameGetChild(bar, 0), 6), &entry);
    Drag((entry.x0 + entry.x1) / 2, (entry.y0 + entry.y1) / 2, 200, 150);
    EXPECT_FALSE(FrameGetChild(bar, 0));
    EXPECT_TRUE(m_notes.empty());
    // An entry dragged onto the view: the button reports the item and the icon's corner in the view.
    m_acceptDrops = true;
    FrameSetMouseFlags(m_view, FRAME_MOUSE_DROP, 0);
    Click(840, 610);
    Tick(16);
    FrameGetScreenRect(FrameGetChild(FrameGetChild(bar, 0), 6), &entry);
    Drag((entry.x0 + entry.x1) / 2, (entry.y0 + entry.y1) / 2, 200, 150);
    EXPECT_FALSE(FrameGetChild(bar, 0));
    ASSERT_EQ(m_notes.size(), 1u);
    EXPECT_EQ(m_notes[0].id, u32(GM_START_MENU_NOTIFY_BAR_DROPPED));
    EXPECT_EQ(m_notes[0].drop.item, 6u);
    EXPECT_FLOAT_EQ(m_notes[0].drop.point.x, 200 - 12);
    EXPECT_FLOAT_EQ(m_notes[0].drop.point.y, 150 - 12);
}

TEST_F(GmStartMenuTest, AnEntryWithoutItsChildrenIsOurFault) {
    const FrameId bar = MakeBar(100, 100);
    FrameSendMsg(bar, GM_START_MENU_BAR_MSG_TOGGLE, nullptr, nullptr);
    Tick(16);
    const FrameId entry = FrameGetChild(FrameGetChild(bar, 0), 6);
    EXPECT_EXIT(
        {
            FrameDestroy(FrameGetChild(entry, GM_START_MENU_ENTRY_SELECTION));
            FrameSendMsg(entry, GM_START_MENU_ENTRY_MSG_HIGHLIGHT, nullptr, nullptr);
        },
        testing::ExitedWithCode(1), "selectionFrameId");
    EXPECT_EXIT(
        {
            FrameDestroy(FrameGetChild(entry, GM_START_MENU_ENTRY_LABEL));
            Coord2f size;
            FrameMeasureUnbounded(&size, entry);
        },
        testing::ExitedWithCode(1), "labelFrameId");
    EXPECT_EXIT(
        {
            FrameDestroy(FrameGetChild(entry, GM_START_MENU_ENTRY_ICON));
            FrameInvalidateSize(entry);
            FrameRelayoutAll();
            Tick(16);
        },
        testing::ExitedWithCode(1), "iconFrameId");
}

// ---- activation ----------------------------------------------------------------------------------------

TEST_F(GmStartMenuTest, ActivationRunsOnlyEnabledItems) {
    GmViewStartMenuActivate(m_view, 0);   // the aggregate inventory
    GmViewStartMenuActivate(m_view, 14);  // the party search: outposts only
    EXPECT_TRUE(FrameGetChild(m_view, GM_DIALOG_CODE_FIRST + 19));
    EXPECT_FALSE(FrameGetChild(m_view, GM_DIALOG_CODE_FIRST + 29));
    // The options menus are broadcasts.
    const FrameId listener = Make(m_parent);
    FrameRegisterMsg(listener, UI_MSG_OPTIONS_MENU);
    FrameRegisterMsg(listener, UI_MSG_OPTIONS_MENU_2);
    FrameTestLog().clear();
    GmViewStartMenuActivate(m_view, 3);
    GmViewStartMenuActivate(m_view, 12);
    EXPECT_EQ(Seq({UI_MSG_OPTIONS_MENU, UI_MSG_OPTIONS_MENU_2}),
              (std::vector<std::string>{Line(listener, UI_MSG_OPTIONS_MENU), Line(listener, UI_MSG_OPTIONS_MENU_2)}));
    // The party window opens and closes.
    GmViewStartMenuActivate(m_view, 13);
    EXPECT_TRUE(FrameGetChild(m_view, CONTROL_PARTY_MAIN));
    GmViewStartMenuActivate(m_view, 13);
    EXPECT_FALSE(FrameGetChild(m_view, CONTROL_PARTY_MAIN));
    EXPECT_EXIT(GmViewStartMenuActivate(m_view, 17), testing::ExitedWithCode(1), "item < START_MENU_ITEMS");
}

// Observers: the leave item asks once; the party windows hide and show together and the choice is kept.
TEST_F(GmStartMenuTest, ObserversAskBeforeLeavingAndHideTheirPartyWindows) {
    GmStartMenuEnv env = Explorer();
    env.observer = TRUE;
    SetEnv(env);
    MissionCliGetContext()->playerFlags |= PLAYER_FLAG_OBSERVER;
    GmViewStartMenuActivate(m_view, 11);
    const FrameId prompt = FrameGetChild(m_view, 87);
    ASSERT_TRUE(prompt);
    GmViewStartMenuActivate(m_view, 11);
    EXPECT_EQ(ChildCodes(m_view).size(), 1u);
    FrameDestroy(prompt);

    GmViewGetState().partyHidden = 0;
    PrefSetFlag(36, TRUE);
    const FrameId party = FrameCreate(m_view, 0x20, CONTROL_PARTY_MAIN, FrameTestProc, nullptr, nullptr);
    const FrameId spawned = FrameCreate(m_view, 0x20, CONTROL_PARTY_SPAWNED, FrameTestProc, nullptr, nullptr);
    GmViewStartMenuActivate(m_view, 13);
    EXPECT_FALSE(FrameIsShown(party));
    EXPECT_FALSE(FrameIsShown(spawned));
    EXPECT_EQ(GmViewGetState().partyHidden & 1, 1);
    EXPECT_FALSE(PrefGetFlag(36));
    GmViewStartMenuActivate(m_view, 13);
    EXPECT_TRUE(FrameIsShown(party));
    EXPECT_TRUE(FrameIsShown(spawned));
    EXPECT_TRUE(PrefGetFlag(36));
    MissionCliGetContext()->playerFlags &= ~PLAYER_FLAG_OBSERVER;
}

}  // namespace GmStartMenuTestNs
