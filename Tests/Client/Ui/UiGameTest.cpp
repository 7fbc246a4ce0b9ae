// The "Game" frame's core: the UI state its live children give, where a played character enters the
// world, the travel branch, the hand-over to the game view, character creation's start and the
// safe forms of what the server and the screens send it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Base/Os/Install/Install.h"
#include "Base/Rtl/Str.h"
#include "Client/AgentView/AvUiMsg.h"
#include "Client/Char/CharCliQuery.h"
#include "Client/Char/CharData.h"
#include "Client/Char/CharSummary.h"
#include "Client/Char/CharUiMsg.h"
#include "Client/Const/Const.h"
#include "Client/Download/Download.h"
#include "Client/Mission/MissionCli.h"
#include "Client/Mission/MissionCliInt.h"
#include "Client/Net/Cli/VcAccount.h"
#include "Client/Net/Cli/VcAuth.h"
#include "Client/Net/Cli/VcNet.h"
#include "Client/Net/Cli/VcRequest.h"
#include "Client/Param/Param.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Controls/LdFrame.h"
#include "Client/Ui/Controls/UiCtlDistrict.h"
#include "Client/Ui/Game/CharCreate/CharCreate.h"
#include "Client/Ui/Game/CharCreate/CrContext.h"
#include "Client/Ui/Seams/UiSeam.h"
#include "Client/Ui/Shared/ShellUiMsg.h"
#include "Client/Ui/Shared/UiShared.h"
#include "Client/Ui/UiChSummary.h"
#include "Client/Ui/UiContext.h"
#include "Client/Ui/UiGameNotify.h"
#include "Client/Ui/UiGamePriv.h"
#include "Client/Ui/UiRoot.h"
#include "Client/Ui/UiScreen.h"
#include "Client/Ui/UiStartup.h"
#include "Client/World/WorldUiMsg.h"
#include "Client/World/WorldUiPayload.h"
#include "Engine/Map/Map.h"
#include "Net/GameLib/GmLib.h"
#include "Tests/Client/Ui/PregameRecorder.h"
#include "Tests/Engine/Controls/CtlTestHost.h"
#include "Tests/TestSupport.h"

namespace UiGameTestNs {

// The pre-game scene as the test wants it: the recording page, with the UI state it reports chosen here
// and the credentials it is handed kept (no sign-in starts).
int g_pregameState = UI_STATE_PREGAME_IDLE;
// Each entry is e-mail, password and character name joined by slashes, so one string comparison
// checks all three and their order.
std::vector<std::u16string> g_autoLogins;
// Two messages are answered here and go no further: the state query and the automatic login, which
// therefore never reaches the recorder's message list. Everything else, including a state query
// without a result pointer, falls through to PregameRecorderProc, whose record the tests read with
// UiSeamGetRecord.
int TestPregameProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    if (hdr->msgId == PREGAME_MSG_GET_STATE && result) {
        *static_cast<int *>(result) = g_pregameState;
        return 1;
    }
    if (hdr->msgId == PREGAME_MSG_AUTO_LOGIN) {
        const auto *login = static_cast<const PregameAutoLogin *>(msgData);
        g_autoLogins.push_back(std::u16string(login->email) + u"/" + login->password + u"/" + login->characterName);
        return 1;
    }
    return PregameRecorderProc(hdr, msgData, result);
}

// The game view, answering what the UI state is while it is being destroyed.
std::vector<int> g_statesWhileViewDies;
// The state is asked for before the destroy message is passed on, so the answer is taken while the
// view frame still exists but is already on its way out.
int TestViewProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    if (hdr->msgId == FRAME_MSG_DESTROY)
        g_statesWhileViewDies.push_back(UiGetState());
    return FrameDefProc(hdr, msgData, result);
}

// What the file client is told of its mode.
std::vector<std::string> g_fileClient;
// A file client that reports itself connected with empty progress and accepts each request with 1.
// Only the mode setter leaves a trace, which lets the download test see exactly when a mode is
// set.
const DownloadFcProcs kFileClient = {
    [](const u32 *, unsigned, unsigned) { return 1u; },
    [](u32) {},
    [](u32) { return FILECLI_STATE_CONNECTED; },
    [](FileCliProgress *progress) {
        *progress = {};
        return FILECLI_STATE_CONNECTED;
    },
    [](u32 mode) {
        // The # in the format adds the 0x prefix, so mode 1 is kept as "mode 0x1", the form the
        // download test expects.
        char text[32];
        snprintf(text, sizeof(text), "mode %#x", mode);
        g_fileClient.push_back(text);
    },
    []() { return BOOL(FALSE); },
};

// A substring is enough, so callers can name the telling part of a log line and ignore whatever
// stands around it.
bool HasLine(const std::vector<std::string> &lines, const std::string &part) {
    for (const std::string &line : lines)
        if (line.find(part) != std::string::npos)
            return true;
    return false;
}

// The client tables hold no map of type 21 (none a character may be sent to): the test names one.
constexpr u32 kUnplayableMap = 33;
// Only kUnplayableMap is overridden; other maps keep the type from the client tables. The lookup
// has no range check of its own, so map must be a valid index. PlainMap skips the overridden map,
// because it reads the tables directly and would see the map's real type.
u32 TestMapType(u32 map) {
    return map == kUnplayableMap ? 21 : ConstMissionGetClientData(map)->mapType;
}
BOOL AcceptPost(u32, const void *, u32) {
    return TRUE;
}

// A map of a type the district rules do not skip, with a game type to travel to.
u32 PlainMap() {
    // The search starts at 1, so its result can never be confused with map 0, the destination the
    // rules fall back to. Types 2, 14 and 18 are asked for in mode 1 and the others in mode 0. An
    // answer of MISSION_GAME_TYPES means the map has no game type in that mode. When nothing fits,
    // the function returns MISSIONS, which is not a valid map.
    for (u32 map = 1; map < MISSIONS; ++map) {
        const u32 type = ConstMissionGetClientData(map)->mapType;
        const u32 mode = type == 2 || type == 14 || type == 18 ? 1 : 0;
        if (type != 21 && type != 19 && type != 4 && map != kUnplayableMap &&
            MissionCliGetGameType(map, mode) != MISSION_GAME_TYPES)
            return map;
    }
    return MISSIONS;
}

// The comparison covers the whole structure byte by byte, so fields a destination does not use
// must also hold their expected defaults. A district left over from an earlier travel would count
// as a difference.
bool SameDest(const UiTravelDest &a, const UiTravelDest &b) {
    return !memcmp(&a, &b, sizeof(a));
}
// Text for failure messages only. It shows the first word of the server key, which is why the
// tests use keys whose first words differ.
std::string Describe(const UiTravelDest &d) {
    return "kind " + std::to_string(d.kind) + " map " + std::to_string(d.map) + " territory " +
           std::to_string(d.territory) + " language " + std::to_string(d.language) + " district " +
           std::to_string(d.district) + " key " + std::to_string(d.serverKey[0]);
}

// Fixture around a real "Game" frame, with the pre-game page replaced by the recording one and
// server requests swallowed. Tests build the children they need with MakeChildren, drive the frame
// through broadcasts or direct UiGame calls, and read back its children, flags, destination and
// log lines. Much of that state is global to the program, so SetUp and TearDown reset it around
// each test.
class UiGameTest : public CtlTestHost {
protected:
    void SetUp() override {
        CtlTestHost::SetUp();
        PrefResetForTest();
        ParamSetFlag(PARAM_PREFRESETLOCAL, 1);
        PrefInitialize();
        UiContextCreate();
        UiStartupResetForTest();
        UiSeamsRegister();
        m_screens = *UiScreenTableGet();
        UiScreenTable table = m_screens;
        table.uiPregameProc = TestPregameProc;
        UiScreenTableSet(&table);
        UiSeamResetForTest();
        g_pregameState = UI_STATE_PREGAME_IDLE;
        *UiGameGetDestination() = UI_TRAVEL_DEST_NONE;
        UiGameSetMapTypeForTest(TestMapType);
        // Requests to the servers go nowhere.
        VcSetPostProcForTest(AcceptPost);
        // The frame comes last because creating it already builds the pre-game child. The screen
        // table, the UI context and the hooks must be in place by then, or the child would be made
        // from the ordinary table.
        m_game = FrameCreate(0, 0, UI_ROOT_CHILD_GAME, UiGameProc, nullptr, u"Game");
        ASSERT_TRUE(m_game);
    }
    void TearDown() override {
        FrameTestReact() = nullptr;
        // The frames go first, while the UI context, the replaced screen table and the hooks still
        // exist, since frames can call into them as they are destroyed.
        FrameShutdown();
        VcSetPostProcForTest(nullptr);
        UiGameSetMapTypeForTest(nullptr);
        UiScreenTableSet(&m_screens);
        ParamSetFlag(PARAM_RESETMAP, 0);
        // These flags live in the mission client's global context, and several tests change them.
        // Left set, a connected or ready player would change the travel route in the next test.
        MissionCliGetContext()->playerFlags = 0;
        MissionCliGetContext()->gameFlags = 0;
        UiContextDestroy();
        UiStartupResetForTest();
        PrefResetForTest();
        ParamSetFlag(PARAM_PREFRESETLOCAL, 0);
        CtlTestHost::TearDown();
    }

    FrameId Child(u32 code) const { return UiGameGetChild(m_game, code); }
    // Only the children given, made as the frame makes them.
    void MakeChildren(std::initializer_list<u32> codes) {
        // Starting from nothing makes the list complete: SetUp leaves a pre-game child behind, and
        // earlier rows leave theirs. An empty list is used to get a frame with no children at all.
        UiGameDestroyAllChildren(m_game);
        // Only the load screen is given a create parameter. MISSIONS as its map is one past the
        // last valid index, so it names no map.
        static LdCreateParam load = {MISSIONS, 0, 0};
        for (u32 code : codes)
            ASSERT_TRUE(UiGameCreateChild(m_game, code, 0, code == UI_GAME_CHILD_LOAD ? &load : nullptr)) << code;
    }
    void Broadcast(u32 msgId, void *data = nullptr) { FrameBroadcastMsg(msgId, data, nullptr); }

    UiScreenTable m_screens = {};
    FrameId m_game = 0;
};

// ---- UI state -----------------------------------------------------------------------------------

TEST_F(UiGameTest, UiStateFollowsTheLiveChildrenInOrder) {
    // Most rows pair a child with one it must outrank. Account editing wins over the pre-game,
    // loading over the pre-game, the view over loading, the store over a suspended game, and
    // character creation over the store. The suspended flag matters only while the view decides
    // the state.
    const struct {
        std::initializer_list<u32> children;
        u32 flags;
        int state;
    } rows[] = {
        {{}, 0, UI_STATE_NONE},
        {{UI_GAME_CHILD_ACCOUNT_CREATE}, 0, UI_STATE_NONE},   // the creation wizard takes no part
        {{UI_GAME_CHILD_PREGAME}, 0, UI_STATE_PREGAME_IDLE},  // the scene answers
        {{UI_GAME_CHILD_PREGAME, UI_GAME_CHILD_ACCOUNT_EDIT}, 0, UI_STATE_ACCOUNT},
        {{UI_GAME_CHILD_PREGAME, UI_GAME_CHILD_LOAD}, 0, UI_STATE_LOADING},
        {{UI_GAME_CHILD_LOAD, UI_GAME_CHILD_VIEW}, 0, UI_STATE_GAME},
        {{UI_GAME_CHILD_LOAD, UI_GAME_CHILD_VIEW}, UI_GAME_FLAG_SUSPENDED, UI_STATE_GAME_SUSPENDED},
        {{UI_GAME_CHILD_VIEW, UI_GAME_CHILD_STORE}, UI_GAME_FLAG_SUSPENDED, UI_STATE_STORE},
        {{UI_GAME_CHILD_STORE, UI_GAME_CHILD_CHAR_CREATE}, 0, UI_STATE_CHAR_CREATE},
    };
    for (const auto &row : rows) {
        MakeChildren(row.children);
        // The flags are written in every row, zero included, so the suspended flag of one row does
        // not carry over into the next.
        UiGameSetFlags(row.flags);
        EXPECT_EQ(UiGetState(), row.state) << "row with " << row.children.size() << " children, flags " << row.flags;
    }
}

// A view is destroyed while its own procedure asks for the UI state. The answer must already come
// from the load screen beneath it. The log must hold one line per change, however often the state
// is asked for.
TEST_F(UiGameTest, AChildBeingDestroyedDoesNotCountAndEachChangeIsLoggedOnce) {
    UiScreenTable table = *UiScreenTableGet();
    table.gmViewProc = TestViewProc;
    // The table is changed before the children are made, so the new view is built with
    // TestViewProc. The fixture's TearDown restores the whole table.
    UiScreenTableSet(&table);
    MakeChildren({UI_GAME_CHILD_LOAD, UI_GAME_CHILD_VIEW});
    CTestLog log;
    EXPECT_EQ(UiGetState(), UI_STATE_GAME);
    EXPECT_EQ(UiGetState(), UI_STATE_GAME);
    g_statesWhileViewDies.clear();
    UiGameDestroyChild(m_game, UI_GAME_CHILD_VIEW);
    EXPECT_EQ(g_statesWhileViewDies, std::vector<int>{UI_STATE_LOADING});
    unsigned game = 0, loading = 0;
    for (const std::string &line : log.Take()) {
        // In the log the state is a number: 8 for the game and 7 for loading, as the two counters
        // here tell. Each comparison adds 0 or 1, so the totals are the numbers of matching lines.
        game += line.find("UI state 8") != std::string::npos;
        loading += line.find("UI state 7") != std::string::npos;
    }
    EXPECT_EQ(game, 1u);
    EXPECT_EQ(loading, 1u);
}

// ---- where a played character enters ------------------------------------------------------------

TEST_F(UiGameTest, EnterWorldDestinationRules) {
    // The rules are tried in a fixed order: explicit map, key, the reset flag, the summary's
    // server key, the summary's map as a district, the summary's map alone, and at last map 0. The
    // first rows also fill in the sources of lower rank, so a wrong order shows up as a wrong
    // destination.
    const u32 plain = PlainMap(), unplayable = kUnplayableMap;
    ASSERT_LT(plain, MISSIONS);
    const u32 key[4] = {1, 2, 3, 4}, summaryKey[4] = {9, 0, 0, 0};
    // Territory 0 (the account's) shares its districts with 1, not with 5.
    const int language = int(LANGUAGE_ENGLISH);
    // MISSIONS in the map column means that no map was asked for, and the next rule gets its turn.
    // An explicit 900 is different: it is a request outside the tables and ends at map 0, as does
    // a summary naming map 5000 or a map of type 21.
    const struct {
        const char *name;
        u32 map;
        const u32 *key;
        BOOL resetMap;
        bool summary;
        u32 lastMap;
        const u32 *serverKey;
        int preferredTerritory;
        UiTravelDest want;
    } rows[] = {
        {"explicit map", plain, key, TRUE, true, 5, summaryKey, 0, UiTravelDestByMap(plain)},
        {"key", MISSIONS, key, TRUE, true, 5, summaryKey, 0, UiTravelDestByKey(key)},
        {"resetmap", MISSIONS, nullptr, TRUE, true, plain, summaryKey, 0, UiTravelDestByMap(0)},
        {"summary with server key", MISSIONS, nullptr, FALSE, true, plain, summaryKey, 0,
         UiTravelDestByKey(summaryKey)},
        {"summary, compatible territory", MISSIONS, nullptr, FALSE, true, plain, nullptr, 1,
         UiTravelDestByDistrict(plain, 1, language, 0)},
        {"summary, other territory", MISSIONS, nullptr, FALSE, true, plain, nullptr, 5, UiTravelDestByMap(plain)},
        {"no summary", MISSIONS, nullptr, FALSE, false, plain, nullptr, 0, UiTravelDestByMap(0)},
        {"explicit map of type 21", unplayable, nullptr, FALSE, false, 0, nullptr, 0, UiTravelDestByMap(0)},
        {"summary map of type 21", MISSIONS, nullptr, FALSE, true, unplayable, nullptr, 5, UiTravelDestByMap(0)},
        {"explicit map beyond the tables", 900, nullptr, FALSE, false, 0, nullptr, 0, UiTravelDestByMap(0)},
        {"summary map beyond the tables", MISSIONS, nullptr, FALSE, true, 5000, nullptr, 0, UiTravelDestByMap(0)},
    };
    for (const auto &row : rows) {
        // The preferred territory is kept under the preference ending in _2 and the language under
        // the one without it. The district rows depend on this pairing: territory 1 gives a
        // district destination, territory 5 only the map.
        PrefSetValue(PREF_VALUE_DISTRICT_LAST_VISITED_LANGUAGE_2, u32(row.preferredTerritory));
        PrefSetValue(PREF_VALUE_DISTRICT_LAST_VISITED_LANGUAGE, u32(language));
        UiGameSummaryPlace place = {row.lastMap, {}};
        if (row.serverKey)
            memcpy(place.serverKey, row.serverKey, sizeof(place.serverKey));
        // A null place is how the chooser is told that there is no summary. The row's last map is
        // then ignored, even where it names a usable map.
        const UiTravelDest got =
            UiGameChooseDestination(row.map, row.key, row.resetMap, row.summary ? &place : nullptr);
        EXPECT_TRUE(SameDest(got, row.want)) << row.name << ": " << Describe(got) << " wanted " << Describe(row.want);
    }
}

// The whole road from the pre-game's record: the summary decoded into the program's record, the
// flag of the command line, and the travel that follows.
TEST_F(UiGameTest, EnterWorldDecodesTheSummaryAndTravels) {
    // The guild whose hall the character was last in is where it goes back to.
    CharSummaryData data = {};
    // The index is one past the first CHAR_SUMMARY_WORDS words of the array, and the value written
    // there comes back as the destination's server key. On a little-endian machine the word 7 has
    // the bytes 7, 0, 0, 0, which is the beginning of the serverKey array below.
    data.words[CHAR_SUMMARY_WORDS] = 7;
    TArray<u8> record;
    ASSERT_TRUE(CharSummaryWrite(&data, &record));
    const u8 serverKey[16] = {7};
    const struct {
        const char *name;
        BOOL resetMap;
        bool validRecord;
        UiTravelDest want;
    } rows[] = {
        {"decoded summary", FALSE, true, UiTravelDestByKey(reinterpret_cast<const u32 *>(serverKey))},
        {"resetmap", TRUE, true, UiTravelDestByMap(0)},
        {"undecodable summary", FALSE, false, UiTravelDestByMap(0)},
    };
    for (const auto &row : rows) {
        // UiGameEnterWorld is not handed the reset flag. It reads the command-line parameter
        // itself, so the row sets it there, and TearDown clears it.
        ParamSetFlag(PARAM_RESETMAP, row.resetMap);
        // These three bytes do not decode as a summary. The character then enters as if it had
        // none, at map 0, instead of failing to enter.
        const u8 junk[3] = {0xFF, 0xFF, 0xFF};
        UiGameEnterWorld(m_game, MISSIONS, nullptr, 4, row.validRecord ? record.Count() : sizeof(junk),
                         row.validRecord ? static_cast<const void *>(record.Ptr()) : junk);
        EXPECT_TRUE(SameDest(*UiGameGetDestination(), row.want)) << row.name << ": " << Describe(*UiGameGetDestination());
        // Not connected: the mission client travels, behind the network-cancel dialog.
        EXPECT_TRUE(Child(UI_GAME_CHILD_TRAVEL)) << row.name;
        // Removing the travel dialog makes each row prove that its own call created one.
        UiGameDestroyChild(m_game, UI_GAME_CHILD_TRAVEL);
    }
    // The array is freed by hand, and only after the loop, because the valid rows pass its memory
    // to UiGameEnterWorld.
    record.Free();
}

// Of the four combinations only a connected player who neither observes nor is ready travels
// through the party. The other three go through the mission client, which shows the travel dialog
// and disables the pre-game page behind it.
TEST_F(UiGameTest, TravelGoesThroughThePartyOnlyWhileConnectedAndNotReady) {
    const struct {
        bool connected, observer, ready;
        bool missionTravel;
    } rows[] = {
        {false, false, false, true},
        {true, false, false, false},
        {true, true, false, true},
        {true, false, true, true},
    };
    for (const auto &row : rows) {
        // A fresh pre-game child starts enabled and without a travel dialog, so the checks below
        // do not see what the previous row left.
        MakeChildren({UI_GAME_CHILD_PREGAME});
        MissionCliGameInfo info = {MISSION_MAPS, 0, row.observer};
        MissionCliSetGameInfoForTest(&info);
        MissionCliContext *c = MissionCliGetContext();
        // Only the connected bit is switched. The other player flags keep their values, so the row
        // changes one condition at a time.
        c->playerFlags = row.connected ? c->playerFlags | PLAYER_FLAG_CONNECTED : c->playerFlags & ~PLAYER_FLAG_CONNECTED;
        c->gameFlags = row.ready ? u32(MISSION_GAME_READY) : 0u;
        const UiTravelDest dest = UiTravelDestByMap(PlainMap());
        UiGameTravel(m_game, &dest, TRUE);
        EXPECT_TRUE(SameDest(*UiGameGetDestination(), dest));
        EXPECT_EQ(Child(UI_GAME_CHILD_TRAVEL) != 0, row.missionTravel)
            << row.connected << row.observer << row.ready;
        EXPECT_EQ(FrameIsEnabled(Child(UI_GAME_CHILD_PREGAME)), !row.missionTravel);
        // The override was given the address of a local, so it is withdrawn before info goes out
        // of scope.
        MissionCliSetGameInfoForTest(nullptr);
    }
}

// A map of type 3 has a game type only as a game instance: from the selection (an outpost's
// travel) the mission client has none to ask for and refuses. The travel then ends at once: an
// error box, no network-cancel dialog, the selection enabled again.
TEST_F(UiGameTest, ATravelTheMissionClientRefusesEndsWithAnErrorBox) {
    // The first map of type 3 is looked up rather than written as a number. The bound is tested
    // before the table is read, so a search without a hit stops at MISSIONS and the assertion
    // below reports it.
    u32 typeThree = 1;
    while (typeThree < MISSIONS && ConstMissionGetClientData(typeThree)->mapType != 3)
        ++typeThree;
    ASSERT_LT(typeThree, MISSIONS);
    // This is the condition the refusal rests on: MISSION_GAME_TYPES is the answer for a map with
    // no game type in mode 0. If the tables changed, the test would stop here and not give a
    // misleading result further down.
    ASSERT_EQ(MissionCliGetGameType(typeThree, 0), u32(MISSION_GAME_TYPES));
    const struct {
        u32 map;
        bool refused;
    } rows[] = {{typeThree, true}, {PlainMap(), false}};
    for (const auto &row : rows) {
        MakeChildren({UI_GAME_CHILD_PREGAME});
        const UiTravelDest dest = UiTravelDestByMap(row.map);
        UiGameTravel(m_game, &dest, FALSE);
        // Three signs have to agree. An accepted travel has the dialog, a disabled page and no
        // error box; a refused one has the opposite of each.
        EXPECT_EQ(Child(UI_GAME_CHILD_TRAVEL) != 0, !row.refused) << row.map;
        EXPECT_EQ(FrameIsEnabled(Child(UI_GAME_CHILD_PREGAME)), row.refused) << row.map;
        EXPECT_EQ(Child(UI_GAME_CHILD_ERROR_CONNECTION) != 0, row.refused) << row.map;
    }
}

TEST_F(UiGameTest, TravelMessagesMakeTheirDestinations) {
    const u32 key[4] = {5, 6, 7, 8};
    // The values 1, 2 and 3 are territory, language and district in that order, matching the
    // arguments of UiTravelDestByDistrict. Being different, they expose any two that were
    // exchanged on the way.
    UiDistrict district = {PlainMap(), 1, 2, 3};
    // A travel to the mission names no map of its own. Only the kind is set, and the other fields
    // must stay as they are in the empty destination.
    UiTravelDest toMission = UI_TRAVEL_DEST_NONE;
    toMission.kind = UI_TRAVEL_DEFAULT_MAP;
    const struct {
        u32 msgId;
        void *data;
        UiTravelDest want;
    } rows[] = {
        {UI_MSG_TRAVEL_549, nullptr, UiTravelDestByMap(549)},
        {UI_MSG_TRAVEL_TO_GUILD_HALL, const_cast<u32 *>(key), UiTravelDestByKey(key)},
        {UI_MSG_TRAVEL_TO_MISSION, nullptr, toMission},
        {UI_MSG_TRAVEL_TO_DISTRICT, &district, UiTravelDestByDistrict(district.mission, 1, 2, 3)},
    };
    for (const auto &row : rows) {
        *UiGameGetDestination() = UI_TRAVEL_DEST_NONE;
        Broadcast(row.msgId, row.data);
        EXPECT_TRUE(SameDest(*UiGameGetDestination(), row.want)) << std::hex << row.msgId;
    }
    // Direct entry: the start-up e-mail names the login and the character, and the character
    // enters by the rules (map 0 without a summary).
    LoginDefaults *block = const_cast<LoginDefaults *>(UiGetStartupBlock());   // as start-up kept it
    // The text is written straight into the program's own start-up block, which
    // UiStartupResetForTest clears in TearDown. The broadcast then uses this one e-mail both as
    // login name and as character name.
    StrCopy(block->email, u"direct@example.com", arrsize(block->email));
    Broadcast(UI_MSG_GAME_FRAME_16F);
    EXPECT_EQ(StrCmp(MissionCliGetLoginName(), u"direct@example.com"), 0);
    EXPECT_EQ(StrCmp(MissionCliGetCharacterName(), u"direct@example.com"), 0);
    EXPECT_TRUE(SameDest(*UiGameGetDestination(), UiTravelDestByMap(0)));
    // The party's own map: nothing while the player has none.
    *UiGameGetDestination() = UI_TRAVEL_DEST_NONE;
    Broadcast(UI_MSG_TRAVEL_PARTY);
    EXPECT_TRUE(SameDest(*UiGameGetDestination(), UI_TRAVEL_DEST_NONE));
}

// ---- the game view -------------------------------------------------------------------------------

TEST_F(UiGameTest, TheLoadScreenThenTheGameView) {
    WorldGameConnectStart start = {PlainMap(), FALSE, FALSE};
    MakeChildren({UI_GAME_CHILD_PREGAME, UI_GAME_CHILD_MESSAGE});
    // The flag is raised beforehand so that the zero checked after the broadcast proves that a
    // starting connection clears it.
    UiGameSetFlags(UI_GAME_FLAG_TO_LOGIN);
    Broadcast(UI_MSG_GAME_CONNECT_START, &start);
    EXPECT_EQ(UiGameGetFlags(), 0u);
    EXPECT_FALSE(Child(UI_GAME_CHILD_PREGAME));
    EXPECT_FALSE(Child(UI_GAME_CHILD_MESSAGE));
    const FrameId load = Child(UI_GAME_CHILD_LOAD);
    ASSERT_TRUE(load);
    EXPECT_EQ(UiGetState(), UI_STATE_LOADING);

    // The confirm box exists only to be swept away: the start of the game view has to remove it.
    UiGameCreateChild(m_game, UI_GAME_CHILD_CONFIRM, 0, nullptr);
    CTestLog log;
    Broadcast(UI_MSG_AGENT_INIT_REPORTING);
    EXPECT_TRUE(Child(UI_GAME_CHILD_VIEW));
    EXPECT_FALSE(Child(UI_GAME_CHILD_CONFIRM));
    // FrameGetChild still finds the same load screen under its code, although the view is up. The
    // state is the game nevertheless, because the view outranks loading.
    EXPECT_EQ(FrameGetChild(m_game, UI_GAME_CHILD_LOAD), load);   // fading out by itself
    EXPECT_FALSE(HasLine(log.Take(), "no load screen"));
    EXPECT_EQ(UiGetState(), UI_STATE_GAME);
}

// A map file that is not there still gives a map (the default one): the mission client hears it
// was made, and the map takes the request's mission, connect flags and camera.
TEST_F(UiGameTest, MapCreationAnswersAndKeepsTheConnectFlags) {
    BOOL loaded = FALSE;
    const u32 mission = PlainMap();
    // The message carries its answer pointer: the receiver reports through loaded, which starts as
    // FALSE. The camera stands at (100, 200) with angle 0.5, the numbers looked for in the log,
    // and the 1 before the pointer is the connect flag.
    WorldMapCreate create = {u"missing.map", mission, 0, 100, 200, 0.5f, 1, &loaded};
    CTestLog orbitLog;
    Broadcast(UI_MSG_MAP_CREATE, &create);
    EXPECT_TRUE(loaded);
    ASSERT_TRUE(MapIsCreated());
    EXPECT_EQ(MapGetMissionId(), mission);
    EXPECT_EQ(UiGameGetMissionConnectFlags(), 1u);
    EXPECT_TRUE(HasLine(orbitLog.Take(), "orbit view at (100, 200) angle 0.5"));
    // Connect flag 1: the load screen waits for the cinematic, not for the game view, so the view
    // does not look for one.
    MakeChildren({});
    CTestLog log;
    Broadcast(UI_MSG_AGENT_INIT_REPORTING);
    EXPECT_TRUE(Child(UI_GAME_CHILD_VIEW));
    EXPECT_FALSE(HasLine(log.Take(), "no load screen"));
    // The map is global and does not belong to the frame, so it is torn down explicitly.
    UiGameTeardownWorld();
    EXPECT_FALSE(MapIsCreated());
}

TEST_F(UiGameTest, GameViewStartsSafely) {
    MakeChildren({});
    CTestLog log;
    // Without a load screen: the line, and the view all the same.
    Broadcast(UI_MSG_AGENT_INIT_REPORTING);
    const FrameId view = Child(UI_GAME_CHILD_VIEW);
    ASSERT_TRUE(view);
    // The line also prints both sets of flags. They are zero here, so neither a leftover
    // suspension nor a connect flag explains the absence of the load screen.
    EXPECT_TRUE(HasLine(log.Take(), "UI_MSG_AGENT_INIT_REPORTING was received while there was no load screen. "
                                    "(s_flags = 0) (s_missionConnectFlags = 0)"));
    // A second start while the view lives is ignored with a line; the camera message builds none.
    Broadcast(UI_MSG_AGENT_INIT_REPORTING);
    EXPECT_TRUE(HasLine(log.Take(), "second start is ignored"));
    Broadcast(UI_MSG_CAMERA_FOLLOW_MARKER);
    EXPECT_EQ(Child(UI_GAME_CHILD_VIEW), view);
    // Take hands over the lines gathered so far and empties the log. The earlier "second start"
    // line is therefore gone, and a match here could only come from the camera message.
    EXPECT_FALSE(HasLine(log.Take(), "second start"));
}

TEST_F(UiGameTest, TheDistrictFromTheServerIsStoredOnlyInRange) {
    // Language and territory are stored as a pair or not at all: one value out of range, below
    // zero or at the count, keeps both from being written. GM_TERRITORY_ANY is a valid territory,
    // yet it does not touch the non-international pair, which keeps the last real territory.
    const struct {
        int language, territory;
        bool stored, nonInternational;
    } rows[] = {
        {2, 1, true, true},
        {3, GM_TERRITORY_ANY, true, false},
        {int(LANGUAGES), 1, false, false},
        {-1, 1, false, false},
        {2, int(GM_TERRITORIES), false, false},
        {2, -1, false, false},
    };
    for (const auto &row : rows) {
        // The loop runs over the preference ids as numbers, so the four district preferences must
        // stay next to each other in the enumeration. The value 99 marks them, and a preference
        // that still reads 99 was not written.
        for (u32 pref = PREF_VALUE_DISTRICT_LAST_VISITED_LANGUAGE;
             pref <= PREF_VALUE_DISTRICT_LAST_VISITED_NON_INTERNATIONAL_LANGUAGE_2; ++pref)
            PrefSetValue(pref, 99);
        // The view from the previous row has to go, because a start message that arrives while a
        // view lives is ignored, and nothing would be stored.
        MakeChildren({});
        MissionCliContext *c = MissionCliGetContext();
        c->map = 0;
        c->mission = PlainMap();
        c->language = row.language;
        VcAuthAccount()->currentTerritory = u32(row.territory);
        Broadcast(UI_MSG_AGENT_INIT_REPORTING);
        const u32 language = row.stored ? u32(row.language) : 99, territory = row.stored ? u32(row.territory) : 99;
        EXPECT_EQ(PrefGetValue(PREF_VALUE_DISTRICT_LAST_VISITED_LANGUAGE), language) << row.language;
        EXPECT_EQ(PrefGetValue(PREF_VALUE_DISTRICT_LAST_VISITED_LANGUAGE_2), territory) << row.territory;
        EXPECT_EQ(PrefGetValue(PREF_VALUE_DISTRICT_LAST_VISITED_NON_INTERNATIONAL_LANGUAGE),
                  row.nonInternational ? u32(row.language) : 99);
        EXPECT_EQ(PrefGetValue(PREF_VALUE_DISTRICT_LAST_VISITED_NON_INTERNATIONAL_LANGUAGE_2),
                  row.nonInternational ? u32(row.territory) : 99);
    }
    // TearDown resets only the flags of the mission context, so the map and the account's
    // territory are put back here.
    MissionCliGetContext()->map = MISSION_MAPS;
    VcAuthAccount()->currentTerritory = 0;
}

// ---- character creation --------------------------------------------------------------------------

TEST_F(UiGameTest, CharacterCreationStartsOnlyFromThePreparePage) {
    // A start without the travel flag is dropped silently. With the flag set, a wrong page or a
    // creation that is already open is refused with a log line. Only the last two rows, on the
    // prepare page with no creation alive, build the creation frame.
    const struct {
        const char *name;
        u32 flags;
        int pregameState;
        bool createAlive;
        bool starts;
        bool logged;
    } rows[] = {
        {"no creation travel", 0, UI_STATE_PREGAME_CHAR_CREATE_PREPARE, false, false, false},
        {"not the prepare page", UI_GAME_FLAG_CREATE_TRAVEL, UI_STATE_PREGAME_CHAR_SELECT, false, false, true},
        {"creation alive", UI_GAME_FLAG_CREATE_TRAVEL, UI_STATE_PREGAME_CHAR_CREATE_PREPARE, true, false, true},
        {"roleplay", UI_GAME_FLAG_CREATE_TRAVEL, UI_STATE_PREGAME_CHAR_CREATE_PREPARE, false, true, false},
        {"pvp", UI_GAME_FLAG_CREATE_TRAVEL | UI_GAME_FLAG_CREATE_PVP, UI_STATE_PREGAME_CHAR_CREATE_PREPARE, false,
         true, false},
    };
    for (const auto &row : rows) {
        if (row.createAlive)
            MakeChildren({UI_GAME_CHILD_PREGAME, UI_GAME_CHILD_CREATE_TRAVEL, UI_GAME_CHILD_CHAR_CREATE});
        else
            MakeChildren({UI_GAME_CHILD_PREGAME, UI_GAME_CHILD_CREATE_TRAVEL});
        // This is zero or the creation frame that already exists. A refused start must leave
        // exactly this value, so a living creation is neither replaced nor closed.
        const FrameId before = Child(UI_GAME_CHILD_CHAR_CREATE);
        g_pregameState = row.pregameState;
        UiGameSetFlags(row.flags);
        CTestLog log;
        Broadcast(UI_MSG_CHAR_CREATE_START);
        // The travel child goes away in every row, the refused ones included, so a failed start
        // does not leave its waiting dialog on the screen.
        EXPECT_FALSE(Child(UI_GAME_CHILD_CREATE_TRAVEL)) << row.name;
        EXPECT_EQ(HasLine(log.Take(), "character creation started outside the prepare page"), row.logged) << row.name;
        const FrameId create = Child(UI_GAME_CHILD_CHAR_CREATE);
        if (!row.starts) {
            EXPECT_EQ(create, before) << row.name;
            continue;
        }
        ASSERT_TRUE(create) << row.name;
        const UiSeamRecord *pregame = UiSeamGetRecord(Child(UI_GAME_CHILD_PREGAME));
        ASSERT_TRUE(pregame);
        // The scene begins creation, then the creation root frames its camera.
        const std::vector<u32> &seen = pregame->messages;
        const auto begin = std::find(seen.begin(), seen.end(), u32(PREGAME_MSG_BEGIN_CREATE));
        ASSERT_NE(begin, seen.end()) << row.name;
        // The search begins at the position of the begin message. A camera message sent earlier
        // does not count, which makes this a check of the order and not just of presence.
        EXPECT_NE(std::find(begin, seen.end(), u32(PREGAME_MSG_SET_CAMERA)), seen.end()) << row.name;
        const CrContext *context = CharCreateGetContext(create);
        ASSERT_TRUE(context);
        EXPECT_EQ(context->IsPvp(), (row.flags & UI_GAME_FLAG_CREATE_PVP) != 0) << row.name;
        // Creation draws its preview in the pre-game scene, so the context must point to the
        // pre-game child that is alive now.
        EXPECT_EQ(context->GetPreviewFrame(), Child(UI_GAME_CHILD_PREGAME)) << row.name;
    }
}

TEST_F(UiGameTest, TheStoreAndCharacterCreationAreNeverAliveTogether) {
    // Their local message ids are the same numbers.
    MakeChildren({UI_GAME_CHILD_PREGAME, UI_GAME_CHILD_CREATE_TRAVEL, UI_GAME_CHILD_STORE});
    // The page would report the prepare state and the travel flag is set, so on their own these
    // would let creation start. The open store is the only thing in the way.
    g_pregameState = UI_STATE_PREGAME_CHAR_CREATE_PREPARE;
    UiGameSetFlags(UI_GAME_FLAG_CREATE_TRAVEL);
    CTestLog log;
    Broadcast(UI_MSG_CHAR_CREATE_START);
    // The UI state is the store's, not the prepare page's.
    EXPECT_FALSE(Child(UI_GAME_CHILD_CHAR_CREATE));
    EXPECT_TRUE(HasLine(log.Take(), "character creation started outside the prepare page"));

    MakeChildren({UI_GAME_CHILD_PREGAME, UI_GAME_CHILD_CHAR_CREATE});
    UiGameStoreRequest request = {1, 2, 3};
    // The request comes the way the page sends it, as a notification from the pre-game child to
    // the "Game" frame. With creation open it must be refused with a line and no store child.
    FrameNotify(Child(UI_GAME_CHILD_PREGAME), UI_GAME_PREGAME_STORE, &request, nullptr);
    EXPECT_FALSE(Child(UI_GAME_CHILD_STORE));
    EXPECT_TRUE(HasLine(log.Take(), "the store refused while character creation is open"));
}

// ---- the summary upload ----------------------------------------------------------------------------

TEST_F(UiGameTest, TheSummaryUploadGivesUpOnALookItCannotHold) {
    const u32 knight = CharCliAppearanceMake(CHAR_APPEARANCE_PROFESSION, 1);
    const u32 beyond = CharCliAppearanceMake(CHAR_APPEARANCE_PROFESSION, 11);
    const struct {
        const char *name;
        u32 appearance, count, part, map;
        u32 sent;
        const char *line;
    } rows[] = {
        {"a plain look", knight, 1, 5, 100, 1, nullptr},
        {"profession 11", beyond, 1, 5, 100, 0, "Character summary profession invalid"},
        {"an unknown part", knight, 1, 0, 100, 0, "Character summary item invalid"},
        {"six parts", knight, 6, 5, 100, 0, "Character summary item invalid"},
        {"no map to name", knight, 1, 5, MISSIONS, 0, nullptr},
    };
    for (const auto &row : rows) {
        CompositeSummary look = {};
        look.appearance = row.appearance;
        look.count = row.count;
        // Every slot is filled, not just those within count. The row with six parts therefore
        // holds nothing but known ids and can only be refused for its number.
        for (u32 &id : look.fileIds)
            id = row.part;
        *UiGameGetSummary() = UiChSummary();
        CTestLog log;
        EXPECT_EQ(UiGameSendSummaryOf(&look, row.map, 0), row.sent) << row.name;
        const std::vector<std::string> lines = log.Take();
        if (row.line) {
            EXPECT_TRUE(HasLine(lines, row.line)) << row.name;
        }
        // The kept summary was emptied before the call, so an appearance of 0 shows that a refused
        // look was not half written into it.
        EXPECT_EQ(UiGameGetSummary()->appearance, row.sent ? row.appearance : 0) << row.name;
        // The same look once more is no change, and nothing is sent.
        if (row.sent) {
            // The summary kept by the first send is what the next look is compared with. The
            // identical look returns 0; after dye 0 becomes 3 the call returns 1, and the first
            // part of the kept summary has color 3.
            EXPECT_EQ(UiGameSendSummaryOf(&look, row.map, 0), 0u) << row.name;
            look.dyes[0] = 3;
            EXPECT_EQ(UiGameSendSummaryOf(&look, row.map, 0), 1u) << row.name;
            EXPECT_EQ(UiGameGetSummary()->parts[0].color, 3u) << row.name;
        }
    }
}

// ---- screen switches and flags -------------------------------------------------------------------

TEST_F(UiGameTest, EnteringThePregameLogsInWithTheKeptBlockOnce) {
    LoginDefaults *block = const_cast<LoginDefaults *>(UiGetStartupBlock());   // as start-up kept it
    const struct {
        const char16_t *characterName;
        bool autoLogin;
    } rows[] = {{u"", false}, {u"Mira Vale", true}};
    for (const auto &row : rows) {
        // The login block is used when the frame enters the pre-game during its creation. The
        // fixture's frame was made before the block was filled, so each row destroys it and
        // creates a new one.
        FrameDestroy(m_game);
        UiSeamResetForTest();
        g_autoLogins.clear();
        StrCopy(block->email, u"player@example.com", arrsize(block->email));
        StrCopy(block->password, u"secret", arrsize(block->password));
        StrCopy(block->securityCharacterName, row.characterName, arrsize(block->securityCharacterName));
        m_game = FrameCreate(0, 0, UI_ROOT_CHILD_GAME, UiGameProc, nullptr, u"Game");
        const FrameId pregame = Child(UI_GAME_CHILD_PREGAME);
        ASSERT_TRUE(pregame);
        const UiSeamRecord *record = UiSeamGetRecord(pregame);
        ASSERT_TRUE(record);
        EXPECT_EQ(StrCmp(static_cast<const char16_t *>(record->createParam), u"player@example.com"), 0);
        if (row.autoLogin)
            EXPECT_EQ(g_autoLogins, std::vector<std::u16string>{u"player@example.com/secret/Mira Vale"});
        else
            EXPECT_TRUE(g_autoLogins.empty());
        // Handing over the credentials uses up the password: its first character is zero
        // afterwards, so the block cannot sign in a second time. Without a character name nothing
        // is sent and the password stays for the login page.
        EXPECT_EQ(block->password[0] == 0, row.autoLogin);
    }
}

TEST_F(UiGameTest, LogoutAndReturnRebuildThePregame) {
    std::vector<std::string> heard;
    const FrameId listener = Make(0, FRAME_STYLE_HIDDEN, 40);
    for (u32 msgId : {UI_MSG_LOGOUT, UI_MSG_PREGAME_LOGIN_ENTERED})
        FrameRegisterMsg(listener, msgId);
    // The reaction refers to the local list heard. TearDown clears it before shutting the frames
    // down, so no message sent during the shutdown reaches a list that is gone.
    FrameTestReact() = [&](const FrameMsgHdr *hdr, void *data, void *) {
        if (hdr->msgId == UI_MSG_LOGOUT)
            heard.push_back("logout " + std::to_string(static_cast<const UiLogoutMsg *>(data)->playStarts));
        if (hdr->msgId == UI_MSG_PREGAME_LOGIN_ENTERED)
            heard.push_back("login entered");
        return 0;
    };
    MissionCliSetLoginName(u"player@example.com");
    MakeChildren({UI_GAME_CHILD_VIEW, UI_GAME_CHILD_LOAD});
    // Both flags are raised first, so the zero found afterwards shows that the return clears them.
    // The return also has to stay on the selection page even though the to-login flag was set.
    UiGameSetFlags(UI_GAME_FLAG_TO_LOGIN | UI_GAME_FLAG_SUSPENDED);
    UiGameReturnToPregame(m_game);
    EXPECT_EQ(heard, (std::vector<std::string>{"logout 0"}));
    EXPECT_EQ(UiGameGetFlags(), 0u);
    EXPECT_FALSE(Child(UI_GAME_CHILD_VIEW));
    ASSERT_TRUE(Child(UI_GAME_CHILD_PREGAME));
    EXPECT_EQ(UiSeamGetRecord(Child(UI_GAME_CHILD_PREGAME))->createParam, nullptr);   // the selection page

    heard.clear();
    UiGameLogout(m_game);
    // The order counts: the logout is announced first, and only then is the login page entered. A
    // return to the selection sends the logout alone.
    EXPECT_EQ(heard, (std::vector<std::string>{"logout 0", "login entered"}));
    ASSERT_TRUE(Child(UI_GAME_CHILD_PREGAME));
    EXPECT_NE(UiSeamGetRecord(Child(UI_GAME_CHILD_PREGAME))->createParam, nullptr);   // the login page
}

TEST_F(UiGameTest, SigningInLoadsTheAccountAndTellsThePregame) {
    static const char *const texts[INSTALL_STRINGS] = {"Veyrmont", "", "", "", "", "", "OK", "Cancel", "/opt", "",
                                                       "", "", "", "", ""};
    static const u32 gameId[4] = {1, 2, 3, 4};
    InstallResetForTest();
    InstallInitialize(texts, gameId);   // the territory goes to the installation's registry too
    VcSetAuthDataStateForTest(0, 0, nullptr);
    // The earlier records are dropped before the new pre-game child is made, so the login-done
    // message found below belongs to this sign-in.
    UiSeamResetForTest();
    MakeChildren({UI_GAME_CHILD_PREGAME});
    VcAuthAccount()->territory = 3;
    AccountRecord account = {{1, 2, 3, 4}, u"player@example.com", {5, 0, 0, 0}};
    UiGameOnSignedIn(m_game, &account);
    EXPECT_EQ(StrCmp(MissionCliGetLoginName(), u"player@example.com"), 0);
    // The last word of the account id {1, 2, 3, 4} arrives in the context's key, which shows that
    // the copy reaches its end.
    EXPECT_EQ(UiContextGet()->accountKey[3], 4u);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_TERRITORY), 3u);
    const UiSeamRecord *pregame = UiSeamGetRecord(Child(UI_GAME_CHILD_PREGAME));
    ASSERT_TRUE(pregame);
    EXPECT_NE(std::find(pregame->messages.begin(), pregame->messages.end(), u32(PREGAME_MSG_LOGIN_DONE)),
              pregame->messages.end());
    // Nothing pending: no reconnect record, no offer.
    EXPECT_FALSE(Child(UI_GAME_CHILD_RECONNECT_SIGNIN));
    EXPECT_FALSE(Child(UI_GAME_CHILD_SKILL_OFFER));
    VcAuthAccount()->territory = 0;
    InstallResetForTest();
}

// A screen switch sets its download mode on the second update tick after it, once; only the
// pre-game's asks for the manifests.
TEST_F(UiGameTest, TheDownloadModeFollowsTheSecondTickAfterASwitch) {
    WorldGameConnectStart start = {PlainMap(), FALSE, FALSE};
    const struct {
        const char *name;
        std::function<void()> change;
        const char *mode;
        bool manifests;
    } rows[] = {
        {"pre-game", [&] { UiGameReturnToPregame(m_game); }, "mode 0x40000002", true},
        {"load screen", [&] { Broadcast(UI_MSG_GAME_CONNECT_START, &start); }, "mode 0x1", false},
    };
    for (const auto &row : rows) {
        Tick(16);
        DownloadResetForTest();
        DownloadSetFcProcsForTest(&kFileClient);
        DownloadSetEnabled(TRUE);
        g_fileClient.clear();
        row.change();
        // Three ticks are told apart. The first after the switch does nothing, the second sets the
        // mode exactly once, and the third must not repeat it.
        Tick(16);
        EXPECT_TRUE(g_fileClient.empty()) << row.name;
        Tick(16);
        EXPECT_EQ(g_fileClient, std::vector<std::string>{row.mode}) << row.name;
        int ids[8];
        EXPECT_EQ(DownloadGetRecordsForTest(TRUE, ids, 8) > 0, row.manifests) << row.name;
        g_fileClient.clear();
        Tick(16);
        EXPECT_TRUE(g_fileClient.empty()) << row.name;
        // The next look at the progress finds them fetched: one line, however often it looks.
        CTestLog log;
        for (int look = 0; look < 2; ++look) {
            int bytes = 0;
            DownloadGetProgress(&bytes);
        }
        const std::vector<std::string> lines = log.Take();
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const std::string &l) { return l.find("Manifests downloaded") != std::string::npos; }),
                  row.manifests ? 1 : 0)
            << row.name;
    }
    DownloadResetForTest();
}

TEST_F(UiGameTest, SuspendSetsItsFlags) {
    const struct {
        // Suspending without keeping the selection raises the to-login flag, and keeping it clears
        // that flag even if it was already set. A message with on at 0 changes nothing, and the
        // creation flags survive in each case.
        u32 on, keepSelection, before, after;
    } rows[] = {
        {0, 0, UI_GAME_FLAG_CREATE_TRAVEL, UI_GAME_FLAG_CREATE_TRAVEL},
        {1, 1, UI_GAME_FLAG_TO_LOGIN | UI_GAME_FLAG_CREATE_TRAVEL, UI_GAME_FLAG_SUSPENDED | UI_GAME_FLAG_CREATE_TRAVEL},
        {1, 0, UI_GAME_FLAG_CREATE_PVP, UI_GAME_FLAG_CREATE_PVP | UI_GAME_FLAG_TO_LOGIN | UI_GAME_FLAG_SUSPENDED},
    };
    for (const auto &row : rows) {
        UiGameSetFlags(row.before);
        UiGameSuspendMsg suspend = {row.on, row.keepSelection};
        Broadcast(UI_MSG_GAME_SUSPEND, &suspend);
        EXPECT_EQ(UiGameGetFlags(), row.after) << row.on << row.keepSelection;
    }
}

TEST_F(UiGameTest, TravelDestinationConstructors) {
    const u32 key[4] = {1, 2, 3, 4};
    // The fields read: server key, district, language, map, territory, kind. Values that are not
    // given are 0, -1, MISSIONS and -3 for the middle four. A district destination has the same
    // kind as a plain map and differs only in those fields, so (12, -2, 4, 3) gives district 3,
    // language 4, map 12 and territory -2.
    const UiTravelDest rows[][2] = {
        {UiTravelDestByKey(key), {{1, 2, 3, 4}, 0, -1, MISSIONS, -3, UI_TRAVEL_BY_KEY}},
        {UiTravelDestByMap(12), {{}, 0, -1, 12, -3, UI_TRAVEL_BY_MAP}},
        {UiTravelDestByDistrict(12, -2, 4, 3), {{}, 3, 4, 12, -2, UI_TRAVEL_BY_MAP}},
    };
    for (const auto &row : rows)
        EXPECT_TRUE(SameDest(row[0], row[1])) << Describe(row[0]);
}

}  // namespace UiGameTestNs
