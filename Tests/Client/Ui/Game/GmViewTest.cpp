// The game view root frame: its HUD and customisation tables against a transcription of the written
// description, the placement conversion, the visibility model, creation for players and observers,
// the world map overlay, the projection's safe forms and the bound on agent ids from the server.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Base/Rtl/Time.h"
#include "Client/AgentView/AvApi.h"
#include "Client/AgentView/AvUiMsg.h"
#include "Client/Char/CharMsg.h"
#include "Client/Char/CharMsgInt.h"
#include "Client/Char/CharRecvUiMsg.h"
#include "Client/Char/CharStore.h"
#include "Client/Char/CharUiMsg.h"
#include "Client/Const/Const.h"
#include "Client/Mission/MissionCli.h"
#include "Client/Mission/MissionCliInt.h"
#include "Client/Param/Param.h"
#include "Client/Pref/Pref.h"
#include "Client/Trade/TradeCliInt.h"
#include "Client/Ui/Game/GmCam.h"
#include "Client/Ui/Game/GmView.h"
#include "Client/Ui/Game/GmViewDialog.h"
#include "Client/Ui/UiSeam.h"
#include "Client/World/World.h"
#include "Engine/Agent/Agent.h"
#include "Net/Msg/MsgChannel.h"
#include "Tests/Engine/Controls/CtlTestHost.h"
#include "Tests/Support/GmViewHost.h"
#include "Tests/Support/TestJson.h"
#include "Tests/TestSupport.h"

namespace GmViewTestNs {

using Json = TestJson;

Json ReadTranscription() {
    return TestJsonReader::ReadFile("Ui/GmViewHud.json");
}

using GmViewSupport::g_posts;
using GmViewSupport::Has;
using GmViewSupport::IsText;
using GmViewSupport::Post;
using GmViewSupport::Utf8;

// ---- the fixture --------------------------------------------------------------------------------------
std::vector<int> g_zooms;

class GmViewTest : public GmViewSupport::GmViewHost {
protected:
    void SetUp() override {
        GmViewHost::SetUp();
        g_zooms.clear();
        GmViewSetZoomForTest([](int steps) { g_zooms.push_back(steps); });
        SetMap(MISSION_MAP_GAME, PlainMission(), false);
    }
    void TearDown() override {
        DestroyView();
        GmViewSetZoomForTest(nullptr);
        GmViewHost::TearDown();
    }

    static void SetMap(u32 map, u32 mission, bool observer) {
        SetMapAndObserver(map, observer);
        MissionCliGetContext()->mission = mission;
    }
    FrameId MakeView(u32 connectFlags = 0) {
        m_connectFlags = connectFlags;
        EXPECT_TRUE(CreateView());
        return m_view;
    }
};

// ---- tables ---------------------------------------------------------------------------------------------

TEST(GmViewTables, HudAndCustomisationListsMatchTheTranscription) {
    const Json t = ReadTranscription();
    unsigned count;
    const GmViewHudElement *hud = GmViewGetHudTable(&count);
    ASSERT_EQ(count, t["hud"].items.size());
    for (unsigned i = 0; i < count; ++i) {
        const Json &want = t["hud"][i];
        SCOPED_TRACE(want["layout"].text);
        EXPECT_EQ(hud[i].code, u32(want["code"].number));
        EXPECT_EQ(Utf8(hud[i].layoutName), want["layout"].text);
        EXPECT_EQ(hud[i].titleText, u32(want["title"].number));
        EXPECT_EQ(hud[i].styles, want["styles"].Hex());
        EXPECT_EQ(hud[i].layer, int(want["layer"].number));
        const std::string &who = want["who"].text;
        EXPECT_EQ(hud[i].modes, who == "player" ? u32(GM_HUD_PLAYER) : who == "observer" ? u32(GM_HUD_OBSERVER) : u32(GM_HUD_BOTH));
    }
    for (const char *mode : {"player", "observer"}) {
        SCOPED_TRACE(mode);
        const GmViewCustomization &list = *GmViewGetCustomization(std::string(mode) == "observer");
        const Json &want = t[mode];
        ASSERT_EQ(list.codeCount, want.items.size());
        for (unsigned i = 0; i < list.codeCount; ++i) {
            EXPECT_EQ(list.codes[i], u32(want[i][0].number)) << i;
            EXPECT_EQ(list.prefs[i], u32(want[i][1].number)) << i;
            EXPECT_EQ(list.alwaysShown[i], u8(want[i][2].number)) << i;
        }
    }
}

// Each form of the view places every element of the HUD table, every floating dialog and the
// view's other named windows.
TEST(GmViewTables, TheViewsFormsPlaceEveryHudElementAndDialog) {
    std::ifstream in(std::string(VY_SOURCE_DIR) + "/Content/Forms/Forms.txt");
    std::map<std::string, std::vector<std::string>> keys;
    std::string line, form;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] == '[')
            form = line.substr(1, line.find(']') - 1);
        else if (line.find('=') != std::string::npos && line[0] != ';')
            keys[form].push_back(line.substr(0, line.find_first_of(" =")));
    }
    std::vector<std::string> placed = {"AnimMonitor", "Book", "DlgRedirect", "Party", "UnlockBlurb"};
    unsigned count;
    const GmViewHudElement *hud = GmViewGetHudTable(&count);
    for (unsigned i = 0; i < count; ++i)
        placed.push_back(Utf8(hud[i].layoutName));
    const GmViewDialogRow *dialogs = GmViewDialogGetTable(&count);
    for (unsigned i = 0; i < count; ++i)
        placed.push_back(Utf8(dialogs[i].layoutName));
    for (const char *name : {"GmView", "GmView-Windowed", "GmView-FullScreen", "GmView-Dialog", "GmView-Popup",
                             "GmView-Trade", "GmView-Trade-Prompt", "GmView-Vendor", "GmView-Vendor-Big"})
        for (const std::string &layout : placed) {
            const std::vector<std::string> &have = keys[name];
            EXPECT_NE(std::find(have.begin(), have.end(), layout), have.end()) << name << " lacks " << layout;
        }
}

// Every placement survives the trip through a window preference and back, visibility and the
// preference's own higher bits kept.
TEST_F(GmViewTest, PlacementsRoundTripThroughWindowPreferences) {
    const u32 anchors[] = {FRAME_ANCHOR_FORM, FRAME_ANCHOR_LEFT, FRAME_ANCHOR_BOTTOM, FRAME_ANCHOR_RIGHT, FRAME_ANCHOR_TOP};
    for (u32 combo = 0; combo < 32; ++combo) {
        FramePlacement placement = {0, 12, -7, 300.5f, 41};
        for (u32 bit = 0; bit < 5; ++bit)
            if (combo & (1u << bit))
                placement.anchorFlags |= anchors[bit];
        PrefSetWindowVisible(7, TRUE);
        PrefWindow window;
        PrefWindowFromPlacement(7, &placement, &window);
        EXPECT_TRUE(window.flags & PREF_WINDOW_VISIBLE) << combo;
        FramePlacement back;
        PrefWindowToPlacement(&window, &back);
        EXPECT_EQ(back.anchorFlags, placement.anchorFlags) << combo;
        EXPECT_EQ(back.left, placement.left);
        EXPECT_EQ(back.bottom, placement.bottom);
        EXPECT_EQ(back.right, placement.right);
        EXPECT_EQ(back.top, placement.top);
    }
}

// A stored placement reaches its element; a switched-off element hides unless it is always shown.
TEST_F(GmViewTest, CustomisationPlacesAndHidesTheElements) {
    const PrefWindow compass = {PREF_WINDOW_ANCHOR_LEFT | PREF_WINDOW_ANCHOR_TOP, 20, 0, 0, 30};
    PrefSetWindow(7, &compass);             // the compass, switched off
    const PrefWindow bundle = {PREF_WINDOW_DEFAULT, 0, 0, 0, 0};
    PrefSetWindow(3, &bundle);              // the bundle, always shown
    MakeView();
    FramePlacement placed;
    FrameGetPlacement(Child(GM_VIEW_CHILD_COMPASS), &placed);
    EXPECT_EQ(placed.anchorFlags, u32(FRAME_ANCHOR_LEFT | FRAME_ANCHOR_TOP));
    EXPECT_EQ(placed.left, 20);
    EXPECT_EQ(placed.top, 30);
    EXPECT_EQ(GmViewGetVisibility(GM_VIEW_CHILD_COMPASS), 1u << GM_SHOW_CUSTOMIZE);
    EXPECT_FALSE(FrameIsShown(Child(GM_VIEW_CHILD_COMPASS)));
    EXPECT_EQ(GmViewGetVisibility(GM_VIEW_CHILD_BUNDLE), 0u);
    // Switched on again.
    PrefSetWindowVisible(7, TRUE);
    GmViewApplyCustomization(m_view, 2);
    EXPECT_TRUE(FrameIsShown(Child(GM_VIEW_CHILD_COMPASS)));
    EXPECT_EXIT(GmViewApplyCustomization(m_view, 26), testing::ExitedWithCode(1), "customizeIndex < create.codeCount");
}

// ---- visibility -----------------------------------------------------------------------------------------

TEST_F(GmViewTest, AChildShowsOnlyWhileNoShowTypeHidesIt) {
    MakeView();
    const FrameId chat = Child(GM_VIEW_CHILD_CHAT), clock = Child(GM_VIEW_CHILD_CLOCK);
    GmViewSetShownRange(m_view, GM_SHOW_CINEMATIC, FALSE);
    GmViewSetShown(m_view, GM_VIEW_CHILD_CHAT, FALSE, GM_SHOW_CUSTOMIZE);
    EXPECT_FALSE(FrameIsShown(chat));
    EXPECT_EQ(GmViewGetVisibility(GM_VIEW_CHILD_CHAT), (1u << GM_SHOW_CINEMATIC) | (1u << GM_SHOW_CUSTOMIZE));
    // The cinematic's range is 10..133, the world map's 11..131.
    EXPECT_EQ(GmViewGetVisibility(9), 0u);
    EXPECT_EQ(GmViewGetVisibility(10), 1u << GM_SHOW_CINEMATIC);
    EXPECT_EQ(GmViewGetVisibility(133), 1u << GM_SHOW_CINEMATIC);
    GmViewSetShownRange(m_view, GM_SHOW_CINEMATIC, TRUE);
    EXPECT_TRUE(FrameIsShown(clock));
    EXPECT_FALSE(FrameIsShown(chat));   // still switched off
    GmViewSetShown(m_view, GM_VIEW_CHILD_CHAT, TRUE, GM_SHOW_CUSTOMIZE);
    EXPECT_TRUE(FrameIsShown(chat));
    GmViewSetShownRange(m_view, GM_SHOW_WORLD_MAP, FALSE);
    EXPECT_EQ(GmViewGetVisibility(10), 0u);
    EXPECT_EQ(GmViewGetVisibility(11), 1u << GM_SHOW_WORLD_MAP);
    EXPECT_EQ(GmViewGetVisibility(131), 1u << GM_SHOW_WORLD_MAP);
    EXPECT_EQ(GmViewGetVisibility(132), 0u);
    // A code of 134 or more and a fifth show type are our own slips.
    EXPECT_EXIT(GmViewSetShown(m_view, CONTROL_PARTY_SPAWNED, TRUE, 0), testing::ExitedWithCode(1),
                "controlCode < CONTROL_DIRECTLY_MAPPED_TERM");
    EXPECT_EXIT(GmViewSetShown(m_view, 12, TRUE, SHOW_TYPES), testing::ExitedWithCode(1), "showType < SHOW_TYPES");
}

TEST_F(GmViewTest, TheTradeButtonShowsOnlyForATradeablePlayer) {
    MakeView();
    EXPECT_EQ(GmViewGetVisibility(GM_VIEW_CHILD_TRADE), 1u << GM_SHOW_GAME);   // no target yet
    EXPECT_FALSE(FrameIsShown(Child(GM_VIEW_CHILD_TRADE)));
    // Without agent views the target is the test's; no view has a player, so no agent is tradeable.
    for (u32 target : {0u, 5u}) {
        AvSetManualTargetForTest(target);
        GmViewUpdateTradeButton(m_view);
        EXPECT_EQ(GmViewGetVisibility(GM_VIEW_CHILD_TRADE), 1u << GM_SHOW_GAME) << target;
    }
    // A running trade keeps it hidden whatever the target.
    TradeCliGetContext()->flags |= TRADE_FLAG_SESSION;
    GmViewUpdateTradeButton(m_view);
    EXPECT_EQ(GmViewGetVisibility(GM_VIEW_CHILD_TRADE), 1u << GM_SHOW_GAME);
    TradeCliGetContext()->flags = 0;
    AvSetManualTargetForTest(0);
}

// ---- agent-bound codes -------------------------------------------------------------------------------------

TEST(GmViewCodes, AgentBoundCodesStayInTheirRange) {
    EXPECT_EQ(GmViewMakeCode(GM_VIEW_CODE_BUBBLE, 0xFFFFFF), 0x2FFFFFFu);
    EXPECT_EQ(GmViewMakeCode(GM_VIEW_CODE_PARTY_TAG, 0), 0x4000000u);
    EXPECT_EXIT(GmViewMakeCode(GM_VIEW_CODE_BUBBLE, 0x1000000), testing::ExitedWithCode(1),
                "code >= rangeBegin && code < rangeBegin \\+ 0x01000000");
}

// Agent ids reach the view only through the character client, whose dispatch refuses any agent
// field at or above AGENT_ID_LIMIT: a speech bubble for agent 0xFFFFFF never gets a code.
TEST_F(GmViewTest, AnOutOfRangeAgentFromTheServerNeverReachesTheCodes) {
    static_assert(AGENT_ID_LIMIT <= 0x1000000, "every agent id the client accepts has an agent-bound code");
    const FrameId listener = Make();
    FrameRegisterMsg(listener, UI_MSG_AGENT_SPEECH_BUBBLE);
    unsigned bubbles = 0;
    FrameTestReact() = [&](const FrameMsgHdr *hdr, void *, void *) {
        bubbles += hdr->msgId == UI_MSG_AGENT_SPEECH_BUBBLE;
        return 0;
    };
    const MsgRecvEntry *entry = CharMsgFindRecv(0xa4);
    ASSERT_NE(entry, nullptr);
    std::vector<u32> record(MsgFormatValidate(entry->cmds, entry->count, MSG_FIELD_LIMIT_SMALL) / 4);
    record[0] = 0xa4;
    {
        record[1] = 0xFFFFFF;
        CTestLog log;
        EXPECT_EQ(CharMsgDispatch(record.data(), nullptr), 1);   // dropped, the connection kept
        EXPECT_TRUE(Has(log.Take(), "agent id out of range"));
    }
    record[1] = AGENT_ID_LIMIT;
    EXPECT_EQ(CharMsgDispatch(record.data(), nullptr), 1);
    EXPECT_EQ(bubbles, 0u);
    record[1] = AGENT_ID_LIMIT - 1;
    CharMsgDispatch(record.data(), nullptr);
    EXPECT_EQ(bubbles, 1u);
    FrameTestReact() = nullptr;
}

// ---- creation ------------------------------------------------------------------------------------------------

TEST_F(GmViewTest, PlayerCreationRunsItsStepsInOrder) {
    // One hero with neither skills nor a weapon in an explorable map.
    const u32 none[5] = {};
    HeroDataAdd(3, 10, 0, 0, 0, 0, 0, 0, 0, none, none, u"Hero");
    HeroActivate(3, 77, 0, 0);
    UiSeamTakeCalls();
    MakeView();
    const std::vector<std::string> calls = UiSeamTakeCalls();
    const std::vector<std::string> order = {"AtInitialize()", "GmCtlSkListContextReset()",
                                            "GmHelpGuideGetMissionEntry("};
    size_t at = 0;
    for (const std::string &want : order) {
        while (at < calls.size() && calls[at].rfind(want, 0) != 0)
            ++at;
        EXPECT_LT(at, calls.size()) << want << " missing or out of order";
    }
    // The hero's two warnings on channel 11.
    unsigned warnings = 0;
    for (const Post &post : g_posts)
        warnings += post.channel == 11 && IsText(post.coded, 1643);
    EXPECT_EQ(warnings, 2u);
    // The player's HUD, no observer panels, the cinematic effects child, the map's camera mode.
    for (u32 code : {11u, 12u, 13u, 75u, 92u, 101u, 108u, 109u, 110u, 111u, 112u, 1u})
        EXPECT_TRUE(Child(code)) << code;
    for (u32 code : {86u, 88u, 76u, 7u})
        EXPECT_FALSE(Child(code)) << code;
    EXPECT_FALSE(GmCamGetMode(CAM_MODE_OUTPOST));
    EXPECT_FALSE(GmCamGetMode(CAM_MODE_OBSERVE));
    HeroDeactivate(77);
}

TEST_F(GmViewTest, CameraModesAndTheHelpGuideFollowTheMap) {
    const u32 noGuide = FindMission([](const MissionClientData &m) { return m.mapType == 14; });
    const struct {
        u32 map;
        u32 mission;
        bool observer, overview;
        unsigned mode;     // CAM_MODES: none of 7, 8, 9
        bool guide;
    } rows[] = {
        {MISSION_MAP_OUTPOST, PlainMission(), false, false, CAM_MODE_OUTPOST, true},
        {MISSION_MAP_GAME, PlainMission(), true, false, CAM_MODE_OBSERVE, true},
        {MISSION_MAP_GAME, PlainMission(), true, true, CAM_MODE_OBSERVE_OVERVIEW, true},
        {MISSION_MAP_GAME, PlainMission(), false, false, CAM_MODES, true},
        {MISSION_MAP_GAME, noGuide, false, false, CAM_MODES, false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(std::to_string(row.map) + " " + std::to_string(row.mission) + " observer " + std::to_string(row.observer));
        if (row.mission >= MISSIONS)
            continue;
        SetMap(row.map, row.mission, row.observer);
        PrefSetFlag(24, row.overview);
        UiSeamTakeCalls();
        MakeView();
        for (unsigned mode : {CAM_MODE_OBSERVE, CAM_MODE_OBSERVE_OVERVIEW, CAM_MODE_OUTPOST})
            EXPECT_EQ(GmCamGetMode(mode) != 0, mode == row.mode) << mode;
        EXPECT_EQ(Has(UiSeamTakeCalls(), "GmHelpGuideGetMissionEntry"), row.guide);
        DestroyView();
    }
}

TEST_F(GmViewTest, ObserversGetTheirPanelsAndNoSkillBar) {
    SetMap(MISSION_MAP_GAME, PlainMission(), true);
    MakeView();
    EXPECT_TRUE(Child(GM_VIEW_CHILD_OBSERVE_AUTO));
    EXPECT_TRUE(Child(GM_VIEW_CHILD_OBSERVED_PARTIES));
    EXPECT_FALSE(Child(GM_VIEW_CHILD_SKILL_BAR));
    EXPECT_FALSE(Child(GM_VIEW_CHILD_TRADE));
    EXPECT_TRUE(Child(GM_VIEW_CHILD_CHAT));
    // Its customisation list is the observers': the warm-up it lists is not there, nothing fails.
    EXPECT_FALSE(Child(GM_VIEW_CHILD_SKILL_WARMUP));
}

// An entry cinematic keeps the HUD hidden until a cinematic starts and ends; destroying the view
// forgets its size and hands the housekeeping back.
TEST_F(GmViewTest, EntryCinematicHidesTheHudUntilTheCinematicEnds) {
    MakeView(1);
    EXPECT_EQ(GmViewGetFlags() & (GM_VIEW_FLAG_ENTRY_CINEMATIC | GM_VIEW_FLAG_HUD_HIDDEN_FOR_ENTRY), 0x40020u);
    EXPECT_FALSE(FrameIsShown(Child(GM_VIEW_CHILD_CHAT)));
    FrameBroadcastMsg(UI_MSG_CINEMATIC_START, nullptr, nullptr);
    EXPECT_FALSE(GmViewGetFlags() & GM_VIEW_FLAG_ENTRY_CINEMATIC);
    EXPECT_TRUE(GmCamGetMode(CAM_MODE_CINEMATIC));
    // A wheel turn during the cinematic zooms nothing.
    FrameMsgMouse wheel = {240, 0, 0, 0, 1, 0, 0};
    FrameForwardMsg(m_view, FRAME_MSG_MOUSE_WHEEL, &wheel, nullptr);
    EXPECT_TRUE(g_zooms.empty());
    FrameBroadcastMsg(UI_MSG_CINEMATIC_END, nullptr, nullptr);
    EXPECT_FALSE(GmCamGetMode(CAM_MODE_CINEMATIC));
    EXPECT_TRUE(FrameIsShown(Child(GM_VIEW_CHILD_CHAT)));
    EXPECT_EQ(GmViewGetFlags() & (GM_VIEW_FLAG_HUD_HIDDEN_FOR_ENTRY | GM_VIEW_FLAG_MATCH_SHOWN), u32(GM_VIEW_FLAG_MATCH_SHOWN));
    Tick(16);
    float dims[2];
    GmViewGetDims(dims);
    EXPECT_GT(dims[0], 0);
    DestroyView();
    GmViewGetDims(dims);
    EXPECT_EQ(dims[0], 0);
    EXPECT_EQ(dims[1], 0);
    EXPECT_EQ(GmViewGetFlags(), 0u);
}

// ---- world map overlay ---------------------------------------------------------------------------------------

TEST_F(GmViewTest, ClosingTheWorldMapWhileItOpensLeavesTheHudVisible) {
    MakeView();
    GmViewWorldMapToggle(m_view);
    EXPECT_EQ(GmViewGetWorldMapState(), u32(GM_WORLD_MAP_OPENING));
    const FrameId map = Child(GM_VIEW_CHILD_WORLD_MAP);
    ASSERT_TRUE(map);
    EXPECT_EQ(UiSeamGetRecord(map)->name, std::string("GmMapWorldProc"));
    GmViewWorldMapToggle(m_view);
    EXPECT_EQ(GmViewGetWorldMapState(), u32(GM_WORLD_MAP_CLOSING));
    for (unsigned i = 0; i < 40; ++i)
        Tick(16);
    EXPECT_EQ(GmViewGetWorldMapState(), u32(GM_WORLD_MAP_MISSING));
    EXPECT_FALSE(GmViewGetFlags() & GM_VIEW_FLAG_WORLD_MAP_OPEN);
    for (u32 code = 11; code <= 131; ++code)
        EXPECT_EQ(GmViewGetVisibility(code) & (1u << GM_SHOW_WORLD_MAP), 0u) << code;
    EXPECT_TRUE(FrameIsShown(Child(GM_VIEW_CHILD_CHAT)));
}

TEST_F(GmViewTest, TheOpenWorldMapHidesTheHudAndTakesNoWheel) {
    MakeView();
    FrameMsgMouse wheel = {240, 0, 0, 0, 1, 0, 0};
    FrameForwardMsg(m_view, FRAME_MSG_MOUSE_WHEEL, &wheel, nullptr);
    EXPECT_EQ(g_zooms, std::vector<int>{2});
    GmViewWorldMapShow(m_view, TRUE);
    for (unsigned i = 0; i < 30; ++i)
        Tick(16);
    EXPECT_TRUE(GmViewIsWorldMapOpen());
    EXPECT_TRUE(GmViewGetFlags() & GM_VIEW_FLAG_WORLD_MAP_OPEN);
    EXPECT_FALSE(FrameIsShown(Child(GM_VIEW_CHILD_CHAT)));
    EXPECT_EQ(GmViewGetVisibility(GM_VIEW_CHILD_BOOK), 0u);   // 10 stays out of its range
    FrameForwardMsg(m_view, FRAME_MSG_MOUSE_WHEEL, &wheel, nullptr);
    EXPECT_EQ(g_zooms, std::vector<int>{2});
    // The map's input went on and then off with the closing.
    GmViewWorldMapToggle(m_view);
    EXPECT_TRUE(FrameIsShown(Child(GM_VIEW_CHILD_CHAT)));
    const std::vector<u32> &messages = UiSeamGetRecord(Child(GM_VIEW_CHILD_WORLD_MAP))->messages;
    EXPECT_EQ(std::count(messages.begin(), messages.end(), 70u), 2);
}

// ---- mouse-look --------------------------------------------------------------------------------------------

// The middle or the right button pressed while the other of them is not held turns the camera
// (mode 5) until it is released; with the world map open or a cinematic playing it does not.
TEST_F(GmViewTest, TheMiddleOrRightButtonAloneLooksUntilReleased) {
    MakeView();
    const auto send = [&](u32 msgId, u32 button, u32 held) {
        FrameMsgMouse mouse = {button, 0, 0, 0, 1, held, 0};
        FrameForwardMsg(m_view, msgId, &mouse, nullptr);
        return GmCamGetMode(CAM_MODE_MOUSE_LOOK) != 0;
    };
    for (u32 button : {1u, 2u}) {
        EXPECT_TRUE(send(FRAME_MSG_MOUSE_BUTTON, button, 1u << button)) << button;
        EXPECT_FALSE(send(FRAME_MSG_MOUSE_TRACK, button, 0)) << button;
    }
    // With the other held (the pair zooms), and the left button: no look.
    EXPECT_FALSE(send(FRAME_MSG_MOUSE_BUTTON, 2, 6));
    EXPECT_FALSE(send(FRAME_MSG_MOUSE_BUTTON, 1, 6));
    EXPECT_FALSE(send(FRAME_MSG_MOUSE_BUTTON, 0, 1));
    // Releasing either ends it, whatever else is held.
    EXPECT_TRUE(send(FRAME_MSG_MOUSE_BUTTON, 2, 4));
    EXPECT_TRUE(send(FRAME_MSG_MOUSE_TRACK, 0, 4));
    EXPECT_FALSE(send(FRAME_MSG_MOUSE_TRACK, 1, 4));

    FrameBroadcastMsg(UI_MSG_CINEMATIC_START, nullptr, nullptr);
    EXPECT_FALSE(send(FRAME_MSG_MOUSE_BUTTON, 2, 4));
    FrameBroadcastMsg(UI_MSG_CINEMATIC_END, nullptr, nullptr);
    GmViewWorldMapShow(m_view, TRUE);
    for (unsigned i = 0; i < 30; ++i)
        Tick(16);
    ASSERT_TRUE(GmViewIsWorldMapOpen());
    EXPECT_FALSE(send(FRAME_MSG_MOUSE_BUTTON, 2, 4));
}

// The character client's controlled agent is the one the camera follows, and the HUD's elements
// bound to it are told again (the view may be made before the agent is known).
TEST_F(GmViewTest, TheControlledAgentGoesToTheCameraAndTheHud) {
    MakeView();
    // The effect bar shows the morale of the agent it is told (its icon, code 3).
    MoraleSet(42, 90);
    const FrameId effects = Child(GM_VIEW_CHILD_EFFECTS);
    EXPECT_FALSE(FrameGetChild(effects, 3));
    u32 agent = 42;
    FrameBroadcastMsg(UI_MSG_CONTROLLED_AGENT, &agent, nullptr);
    GmCamState state;
    GmCamGetState(&state);
    EXPECT_EQ(state.agent, 42u);
    EXPECT_TRUE(FrameGetChild(effects, 3));
}

// ---- projection --------------------------------------------------------------------------------------------

TEST_F(GmViewTest, ABadFieldOfViewKeepsTheLastProjection) {
    MakeView();
    const Coord3f eye = {0, -500, -300}, target = {0, 0, 0};
    GmViewSetProjection(m_view, &eye, &target, 1.2f);
    for (float fov : {0.0f, NAN, INFINITY, -1.0f}) {
        // Each refusal is logged, at most once a second.
        TimeAdvanceContextClock(1000);
        CTestLog log;
        const Coord3f other = {9, 9, 9};
        GmViewSetProjection(m_view, &other, &target, fov);
        GmViewSetProjection(m_view, &other, &target, fov);
        unsigned lines = 0;
        for (const std::string &line : log.Take())
            lines += line.find("field of view") != std::string::npos;
        EXPECT_EQ(lines, 1u) << fov;
        Coord3f gotEye, gotTarget;
        float gotFov;
        ASSERT_TRUE(GmViewGetProjection(&gotEye, &gotTarget, &gotFov));
        EXPECT_EQ(gotFov, 1.2f);
        EXPECT_EQ(gotEye.y, -500);
    }
}

TEST_F(GmViewTest, AnInvalidFrustumIsLoggedAtMostOnceASecond) {
    MakeView();
    Tick(16);   // laid out: the projection has an aspect
    const Coord3f eye = {4e6f, 0, 0}, target = {4e6f, 1, 0};
    CTestLog log;
    auto frustumLines = [&] {
        unsigned n = 0, points = 0;
        for (const std::string &line : log.Take()) {
            n += line.find("Invalid frustum:") != std::string::npos;
            points += line.find("Point ") != std::string::npos;
        }
        return std::make_pair(n, points);
    };
    GmViewSetProjection(m_view, &eye, &target, 1.2f);
    EXPECT_EQ(frustumLines(), std::make_pair(1u, 8u));
    GmViewSetProjection(m_view, &eye, &target, 1.2f);
    EXPECT_EQ(frustumLines().first, 0u);
    TimeAdvanceContextClock(1000);
    GmViewSetProjection(m_view, &eye, &target, 1.2f);
    EXPECT_EQ(frustumLines().first, 1u);
    // A sane camera logs nothing.
    const Coord3f near = {0, -500, -300}, origin = {0, 0, 0};
    GmViewSetProjection(m_view, &near, &origin, 1.2f);
    EXPECT_EQ(frustumLines().first, 0u);
}

// Frames run headless: picking every fourth rendered frame, no map and no agents needed.
TEST_F(GmViewTest, FramesRunHeadlessWithoutAMap) {
    MakeView();
    for (unsigned i = 0; i < 8; ++i)
        Tick(16);
    EXPECT_EQ(GmViewGetRenderCountForTest(), 8u);
}

// ---- input routing -------------------------------------------------------------------------------------------

// What the routing handed walking, the camera and the picking, one line a call.
std::vector<std::string> g_input;
bool g_cameraTakesKeys;
u32 g_pickAnswer;
void Rec(const std::string &line) {
    g_input.push_back(line);
}
std::string Num(u32 v) {
    return std::to_string(v);
}
bool WalkingKey(u32 key) {
    return key == 145 || key == 146 || key == 162 || key == 163 || key == 172 || key == 173 || key == 177 || key == 183;
}

class GmViewInputTest : public GmViewTest {
protected:
    void SetUp() override {
        GmViewTest::SetUp();
        g_input.clear();
        g_cameraTakesKeys = false;
        g_pickAnswer = 0;
        GmViewInputCalls calls = {};
        calls.walkKeyDown = [](u32 key, int *handled) {
            Rec("walkKeyDown " + Num(key));
            *handled = WalkingKey(key);
        };
        calls.walkKeyUp = [](u32 key, int *) { Rec("walkKeyUp " + Num(key)); };
        calls.walkMouseDown = [](u32 buttons, BOOL force) { Rec("walkMouseDown " + Num(buttons) + " " + Num(force)); };
        calls.walkMouseHold = [] { Rec("walkMouseHold"); };
        calls.walkMouseUp = [] { Rec("walkMouseUp"); };
        calls.walkMouseMove = [](const float p[2]) { Rec("walkMouseMove " + std::to_string(p[0]) + " " + std::to_string(p[1])); };
        calls.walkClickGround = [](const float p[2]) { Rec("walkClickGround " + std::to_string(p[0]) + " " + std::to_string(p[1])); };
        calls.camOnKeyDown = [](u32 key, int *handled) {
            Rec("camKeyDown " + Num(key));
            *handled = g_cameraTakesKeys;
        };
        calls.camOnKeyUp = [](u32 key, int *) { Rec("camKeyUp " + Num(key)); };
        calls.camSetReverse = [](BOOL on) { Rec("camReverse " + Num(on)); };
        calls.camSetFreeLook = [](BOOL on) { Rec("camFreeLook " + Num(on)); };
        calls.camZoom = [](int steps) { Rec("camZoom " + std::to_string(steps)); };
        calls.camNoteWorldClick = [] { Rec("camWorldClick"); };
        calls.camSetAgent = [](u32 agent) { Rec("camSetAgent " + Num(agent)); };
        calls.beginMouseLook = [](u32 button) { Rec("mouseLook " + Num(button)); };
        calls.pickAgent = [](u32 mask, float, float) {
            char text[32];
            snprintf(text, sizeof(text), "pick 0x%x", mask);
            Rec(text);
            return g_pickAnswer;
        };
        GmViewSetInputCallsForTest(&calls);
    }
    void TearDown() override {
        GmViewSetInputCallsForTest(nullptr);
        MissionCliGetContext()->playerFlags = 0;
        GmViewTest::TearDown();
    }
    std::vector<std::string> TakeInput() {
        std::vector<std::string> out;
        out.swap(g_input);
        return out;
    }
    int SendKeyDown(u32 key, u32 modifiers = 0) {
        FrameMsgKey event = {key, 0, modifiers};
        return FrameForwardMsg(m_view, FRAME_MSG_KEY_DOWN, &event, nullptr);
    }
    void SendMouse(u32 msgId, u32 button, u32 held, float x = 0.25f, float y = -0.5f, u32 modifiers = 0, u32 dbl = 0) {
        FrameMsgMouse mouse = {button, dbl, x, y, 1, held, modifiers};
        FrameForwardMsg(m_view, msgId, &mouse, nullptr);
    }
    void OpenWorldMap() {
        GmViewWorldMapShow(m_view, TRUE);
        for (unsigned i = 0; i < 30; ++i)
            Tick(16);
        ASSERT_TRUE(GmViewIsWorldMapOpen());
    }
};

// Which step of the key-down order takes a key in which state: the first that handles it ends it.
TEST_F(GmViewInputTest, EachKeyDownStepTakesItsKeysInItsState) {
    enum State { PLAYER, GAME_MASTER, FREE_CAMERA_TAKES, FREE_CAMERA_PASSES, CINEMATIC, MAP_OPEN, OBSERVER };
    const struct {
        State state;
        u32 key;
        std::vector<std::string> calls;   // walking and camera calls, in order
        bool npcClosed;                   // walking took it
        u32 mapState;                     // the world map's state afterwards
    } rows[] = {
        {PLAYER, 173, {"walkKeyDown 173"}, true, GM_WORLD_MAP_MISSING},
        {PLAYER, 183, {"walkKeyDown 183"}, true, GM_WORLD_MAP_MISSING},
        {PLAYER, 140, {}, false, GM_WORLD_MAP_OPENING},
        {PLAYER, 144, {"walkKeyDown 144", "camReverse 1"}, false, GM_WORLD_MAP_MISSING},
        {PLAYER, 176, {"walkKeyDown 176", "camFreeLook 1"}, false, GM_WORLD_MAP_MISSING},
        {PLAYER, 206, {"walkKeyDown 206", "camZoom 1"}, false, GM_WORLD_MAP_MISSING},
        {PLAYER, 207, {"walkKeyDown 207", "camZoom -1"}, false, GM_WORLD_MAP_MISSING},
        {PLAYER, 128, {"walkKeyDown 128"}, false, GM_WORLD_MAP_MISSING},
        {GAME_MASTER, 173, {"walkKeyDown 173"}, true, GM_WORLD_MAP_MISSING},
        {FREE_CAMERA_TAKES, 173, {"camKeyDown 173"}, false, GM_WORLD_MAP_MISSING},
        {FREE_CAMERA_TAKES, 140, {"camKeyDown 140"}, false, GM_WORLD_MAP_MISSING},
        {FREE_CAMERA_PASSES, 173, {"camKeyDown 173"}, false, GM_WORLD_MAP_MISSING},
        {FREE_CAMERA_PASSES, 144, {"camKeyDown 144", "camReverse 1"}, false, GM_WORLD_MAP_MISSING},
        {CINEMATIC, 173, {}, false, GM_WORLD_MAP_MISSING},
        {CINEMATIC, 140, {}, false, GM_WORLD_MAP_MISSING},
        {MAP_OPEN, 173, {}, false, GM_WORLD_MAP_OPEN},
        {MAP_OPEN, 144, {}, false, GM_WORLD_MAP_OPEN},
        {MAP_OPEN, 140, {}, false, GM_WORLD_MAP_CLOSING},
        {OBSERVER, 173, {}, false, GM_WORLD_MAP_MISSING},
        {OBSERVER, 206, {"camZoom 1"}, false, GM_WORLD_MAP_MISSING},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE("state " + std::to_string(row.state) + " key " + Num(row.key));
        SetMap(MISSION_MAP_GAME, PlainMission(), row.state == OBSERVER);
        if (row.state == GAME_MASTER)
            MissionCliGetContext()->playerFlags |= PLAYER_FLAG_GAME_MASTER;
        MakeView();
        if (row.state == FREE_CAMERA_TAKES || row.state == FREE_CAMERA_PASSES)
            GmCamSetMode(CAM_MODE_FREE, TRUE);
        g_cameraTakesKeys = row.state == FREE_CAMERA_TAKES;
        if (row.state == CINEMATIC)
            FrameBroadcastMsg(UI_MSG_CINEMATIC_START, nullptr, nullptr);
        if (row.state == MAP_OPEN)
            OpenWorldMap();
        GmViewDialogOpen(m_view, 25, TRUE, nullptr);   // an NPC window walking closes
        UiSeamTakeCalls();
        TakeInput();
        SendKeyDown(row.key, 6);
        EXPECT_EQ(TakeInput(), row.calls);
        const std::vector<std::string> seams = UiSeamTakeCalls();
        EXPECT_EQ(!GmViewDialogGetFrame(m_view, 25), row.npcClosed);
        EXPECT_EQ(GmViewGetWorldMapState(), row.mapState);
        DestroyView();
        MissionCliGetContext()->playerFlags = 0;
    }
}

// The camera's held keys are undone on release; the camera and (for players) walking see every release.
TEST_F(GmViewInputTest, ReleasesReachTheCameraAndWalking) {
    for (bool observer : {false, true}) {
        SetMap(MISSION_MAP_GAME, PlainMission(), observer);
        MakeView();
        TakeInput();
        for (u32 key : {144u, 176u, 173u}) {
            FrameMsgKey event = {key, 0, 0};
            FrameForwardMsg(m_view, FRAME_MSG_KEY_UP, &event, nullptr);
        }
        std::vector<std::string> want = {"camReverse 0", "camKeyUp 144", "walkKeyUp 144", "camFreeLook 0", "camKeyUp 176",
                                         "walkKeyUp 176", "camKeyUp 173", "walkKeyUp 173"};
        if (observer)
            want.erase(std::remove_if(want.begin(), want.end(), [](const std::string &l) { return l.rfind("walk", 0) == 0; }),
                       want.end());
        EXPECT_EQ(TakeInput(), want) << observer;
        DestroyView();
    }
}

// The default key map's walking keys reach walking through the view's registration: players
// only, and the game masters' keys only for game masters with Ctrl and Shift.
TEST_F(GmViewInputTest, TheDefaultKeysWalkThroughTheRegistration) {
    FrameKeySetRemapTable(FRAME_KEYS, ConstKeyGetDefaultRemap());
    const struct {
        u32 osKey, action;
    } walking[] = {{87, 173}, {31, 173}, {83, 172}, {28, 172}, {65, 162}, {29, 162}, {68, 163},
                   {30, 163}, {81, 145}, {69, 146}, {82, 183}, {88, 177}};
    for (bool observer : {false, true}) {
        // The player is a game master, the observer not.
        MissionCliGetContext()->playerFlags = observer ? 0u : u32(PLAYER_FLAG_GAME_MASTER);
        SetMap(MISSION_MAP_GAME, PlainMission(), observer);
        MakeView();
        TakeInput();
        for (const auto &k : walking) {
            KeyDown(k.osKey);
            KeyUp(k.osKey);
            const std::vector<std::string> want =
                observer ? std::vector<std::string>{}
                         : std::vector<std::string>{"walkKeyDown " + Num(k.action), "camKeyUp " + Num(k.action),
                                                    "walkKeyUp " + Num(k.action)};
            EXPECT_EQ(TakeInput(), want) << k.osKey << " observer " << observer;
        }
        KeyDown(76, FRAME_MOD_CTRL | FRAME_MOD_SHIFT);
        KeyUp(76, FRAME_MOD_CTRL | FRAME_MOD_SHIFT);
        EXPECT_EQ(bool(GmViewGetFlags() & GM_VIEW_FLAG_SKILL_EVENT_LINES), !observer);
        DestroyView();
    }
}

TEST(GmViewKeyMap, TheDefaultKeyMapIsPlayable) {
    const u32 *remap = ConstKeyGetDefaultRemap();
    const struct {
        u32 osKey, action;
    } rows[] = {{87, 173}, {31, 173}, {83, 172}, {28, 172}, {65, 162}, {29, 162}, {68, 163}, {30, 163},
                {81, 145}, {69, 146}, {82, 183}, {88, 177}, {21, 128}, {22, 149}, {77, 140}, {49, 164},
                {50, 165}, {51, 166}, {52, 167}, {53, 168}, {54, 169}, {55, 170}, {56, 171}};
    for (const auto &row : rows)
        EXPECT_EQ(remap[row.osKey], row.action) << row.osKey;
    // Every other key keeps the rule: itself or an action, never another key.
    for (u32 key = 0; key < FRAME_KEYS; ++key)
        EXPECT_TRUE(remap[key] == key || (remap[key] >= 128 && remap[key] <= 297)) << key;
}

TEST_F(GmViewInputTest, MouseButtonsLookWalkAndSelect) {
    MakeView();
    TakeInput();
    // Button 1 (or 2) alone looks around while held; the release ends it.
    SendMouse(FRAME_MSG_MOUSE_BUTTON, 1, 2);
    EXPECT_TRUE(GmCamGetMode(CAM_MODE_MOUSE_LOOK));
    SendMouse(FRAME_MSG_MOUSE_TRACK, 1, 0);
    EXPECT_FALSE(GmCamGetMode(CAM_MODE_MOUSE_LOOK));
    EXPECT_EQ(TakeInput(), (std::vector<std::string>{"mouseLook 1", "walkMouseDown 2 1", "walkMouseDown 0 0"}));
    // Button 2 joining a held button 1 starts nothing more.
    SendMouse(FRAME_MSG_MOUSE_BUTTON, 2, 6);
    EXPECT_FALSE(GmCamGetMode(CAM_MODE_MOUSE_LOOK));
    EXPECT_EQ(TakeInput(), std::vector<std::string>{"walkMouseDown 6 1"});
    // Button 0 joining a held button walks on both, without picking.
    GmViewDialogOpen(m_view, 25, TRUE, nullptr);
    SendMouse(FRAME_MSG_MOUSE_BUTTON, 0, 5);
    EXPECT_EQ(TakeInput(), (std::vector<std::string>{"walkMouseHold", "walkMouseDown 5 1"}));
    EXPECT_FALSE(GmViewDialogGetFrame(m_view, 25));
    SendMouse(FRAME_MSG_MOUSE_TRACK, 0, 4);
    EXPECT_EQ(TakeInput(), (std::vector<std::string>{"walkMouseUp", "walkMouseDown 4 0"}));
    // A click on an agent selects it (double click: flag 1 more); on the ground it walks there.
    g_pickAnswer = 0x77;
    const FrameId listener = Make();
    FrameRegisterMsg(listener, UI_MSG_GAME_SELECT);
    std::vector<std::pair<u32, u32>> selects;
    FrameTestReact() = [&](const FrameMsgHdr *hdr, void *data, void *) {
        if (hdr->msgId == UI_MSG_GAME_SELECT && data)
            selects.emplace_back(static_cast<const UiMsgGameSelect *>(data)->selectFlags,
                                 static_cast<const UiMsgGameSelect *>(data)->agent);
        return 0;
    };
    SendMouse(FRAME_MSG_MOUSE_BUTTON, 0, 1);
    SendMouse(FRAME_MSG_MOUSE_BUTTON, 0, 1, 0.25f, -0.5f, 0, 1);
    EXPECT_EQ(TakeInput(), (std::vector<std::string>{"pick 0x60026db", "walkMouseDown 1 1", "pick 0x60026db", "walkMouseDown 1 1"}));
    EXPECT_EQ(selects, (std::vector<std::pair<u32, u32>>{{2, 0x77}, {3, 0x77}}));
    FrameTestReact() = nullptr;
    // Selections that ask for no interaction (party cycling; a double click not made by a click)
    // never reach the core actions, whose rules refuse them.
    for (u32 flags : {4u, 1u, 5u}) {
        UiMsgGameSelect select = {flags, 0x77};
        FrameBroadcastMsg(UI_MSG_GAME_SELECT, &select, nullptr);
    }
    g_pickAnswer = 0;
    SendMouse(FRAME_MSG_MOUSE_BUTTON, 0, 1);
    EXPECT_EQ(TakeInput(), (std::vector<std::string>{"pick 0x60026db", "camWorldClick", "walkClickGround 0.250000 -0.500000",
                                                      "walkMouseDown 1 1"}));
    // A position off the view picks nothing and walks nowhere.
    SendMouse(FRAME_MSG_MOUSE_BUTTON, 0, 1, NAN, 0);
    EXPECT_EQ(TakeInput(), std::vector<std::string>{"walkMouseDown 1 1"});
    // All three modifiers of a privileged account hand the camera the agent under the mouse.
    MissionCliGetContext()->playerFlags |= PLAYER_FLAG_PRIVILEGED;
    g_pickAnswer = 0x78;
    SendMouse(FRAME_MSG_MOUSE_BUTTON, 0, 1, 0, 0, 7);
    EXPECT_EQ(TakeInput(), (std::vector<std::string>{"pick 0xdb", "camSetAgent 120", "walkMouseDown 1 1"}));
    // The mouse's position goes to walking.
    SendMouse(FRAME_MSG_MOUSE_MOVE, 0, 0, 0.5f, 0.5f);
    EXPECT_EQ(TakeInput(), std::vector<std::string>{"walkMouseMove 0.500000 0.500000"});
}

TEST_F(GmViewInputTest, ClickWalkingNeedsAPlayerWithItOnAndNoMapOrCinematic) {
    const struct {
        bool observer, clickWalkOff, mapOpen, cinematic;
        std::vector<std::string> calls;
    } rows[] = {
        {true, false, false, false, {"pick 0x40026db"}},
        {false, true, false, false, {"pick 0x60026db", "walkMouseDown 1 1"}},
        {false, false, true, false, {}},
        {false, false, false, true, {}},
    };
    for (const auto &row : rows) {
        SetMap(MISSION_MAP_GAME, PlainMission(), row.observer);
        PrefSetFlag(23, !row.clickWalkOff);
        MakeView();
        if (row.mapOpen)
            OpenWorldMap();
        if (row.cinematic)
            FrameBroadcastMsg(UI_MSG_CINEMATIC_START, nullptr, nullptr);
        TakeInput();
        SendMouse(FRAME_MSG_MOUSE_BUTTON, 0, 1);
        SendMouse(FRAME_MSG_MOUSE_MOVE, 0, 0, 0.5f, 0.5f);
        std::vector<std::string> want = row.calls;
        if (!row.observer)
            want.push_back("walkMouseMove 0.500000 0.500000");
        EXPECT_EQ(TakeInput(), want) << row.observer << row.clickWalkOff << row.mapOpen << row.cinematic;
        DestroyView();
    }
}

}  // namespace GmViewTestNs
