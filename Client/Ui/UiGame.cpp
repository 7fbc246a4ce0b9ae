// The "Game" frame's core: its children, the UI state they give, the subscriptions, the screen
// switches, travel, the map and the hand-over to the game view. The events (lost connections,
// mission errors, the children's notifications) are in UiGameEvents.cpp.
#include "Client/Ui/UiGamePriv.h"

#include <cstring>

#include "Base/Lang/LangApi.h"
#include "Base/Os/Err.h"
#include "Base/Os/Install/Install.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Client/AgentView/AvCharData.h"
#include "Client/AgentView/AvUiMsg.h"
#include "Client/AgentView/AvView.h"
#include "Client/Char/CharCliQuery.h"
#include "Client/Char/CharData.h"
#include "Client/Char/CharUiMsg.h"
#include "Client/Chat/Chat.h"
#include "Client/Composite/CompositeApi.h"
#include "Client/Const/Const.h"
#include "Client/Download/Download.h"
#include "Client/Friend/FriendCli.h"
#include "Client/Guild/GuildCli.h"
#include "Client/Mission/MissionCli.h"
#include "Client/Net/Cli/VcAuth.h"
#include "Client/Net/Cli/VcRequest.h"
#include "Client/Param/Param.h"
#include "Client/Party/PartyMsg.h"
#include "Client/Pref/Pref.h"
#include "Client/Pref/PrefTable.h"
#include "Client/Ui/Controls/LdFrame.h"
#include "Client/Ui/Controls/UiCtlDistrict.h"
#include "Client/Ui/Shared/ShellUiMsg.h"
#include "Client/Ui/Shared/UiLanguage.h"
#include "Client/Ui/Shared/UiShared.h"
#include "Client/Ui/UiChSummary.h"
#include "Client/Ui/UiContext.h"
#include "Client/Ui/UiError.h"
#include "Client/Ui/UiReconnect.h"
#include "Client/Ui/UiRoot.h"
#include "Client/Ui/UiDnStat.h"
#include "Client/Ui/UiScreen.h"
#include "Client/Ui/UiStartup.h"
#include "Client/World/WorldUiMsg.h"
#include "Client/World/WorldUiPayload.h"
#include "Engine/Event/EvtFrameMsg.h"
#include "Engine/Gr/Fnt/GrFont.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Map/Map.h"
#include "Engine/Model/Model.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Text/TextCoded.h"
#include "Net/GameLib/GmLib.h"

namespace {

// Runs the top frame of the client by swapping its child screens: the pre-game, the load screen,
// the game view, character creation and their dialogs. Messages enter through UiGameProc, go to
// OnUiMsg when they belong to the core, and otherwise to UiGameHandleEvent. The UI state is not
// stored but worked out from which children exist, so creating or destroying a child is what
// changes it. On the way into a map, the connection start puts up the load screen, the map
// creation loads the map and sets s_missionConnectFlags, and only then is the game view built from
// them.
int s_instance;
// UI_GAME_FLAG_ bits that outlive a single message. Entering the pre-game and an accepted
// connection start reset them to 0, so a flag meant to survive either has to be set afterwards.
u32 s_flags;
// Taken from the map creation message once the map is loaded. Bit 0 set means the load screen
// stays up until the cinematic starts instead of ending when the game view is built.
u32 s_missionConnectFlags;
// The download mode a screen switch sets on the second update tick after it.
u32 s_downloadMode;
u32 s_downloadModeFrameCount;
// The last UI state answered, for the log line on each change.
int s_lastState = -1;

constexpr u32 kNoLayer = 0x7fffffff;

// What UiGameCreateChild adds to a child by its code: these styles are combined with the caller's,
// and the layer is set after creation.
struct ChildDef {
    u32 styles;
    int layer;  // kNoLayer: left where it is made
};
// Indexed by child code, so the rows must stay in the order of the codes; a new code needs its row
// here and its case in ChildProc.
const ChildDef kChildren[] = {
    {128, 0},           // UI_GAME_CHILD_LOAD
    {0, kNoLayer},      // UI_GAME_CHILD_ACCOUNT_CREATE
    {0, kNoLayer},      // UI_GAME_CHILD_ACCOUNT_EDIT
    {128, 1},           // UI_GAME_CHILD_CHAR_CREATE
    {64, kNoLayer},     // UI_GAME_CHILD_STORE
    {128, kNoLayer},    // UI_GAME_CHILD_PREGAME
    {128, -1},          // UI_GAME_CHILD_VIEW
    {0, kNoLayer},      // UI_GAME_CHILD_SKILL_OFFER
    {0, kNoLayer},      // UI_GAME_CHILD_CREATE_TRAVEL
    {32, kNoLayer},     // UI_GAME_CHILD_RECONNECT_LOST
    {32, kNoLayer},     // UI_GAME_CHILD_RECONNECT_SIGNIN
    {0, kNoLayer},      // UI_GAME_CHILD_MESSAGE
    {0, kNoLayer},      // UI_GAME_CHILD_CONFIRM
    {0, kNoLayer},      // UI_GAME_CHILD_TRAVEL
};
constexpr u32 kChildDefs = sizeof(kChildren) / sizeof(kChildren[0]);

// The UI messages the frame follows from its creation on.
const u32 kSubscriptions[] = {
    UI_MSG_AGENT_INIT_REPORTING, UI_MSG_CAMERA_FOLLOW_MARKER, UI_MSG_CINEMATIC_START,
    UI_MSG_TEAM_COLOR_QUERY,     UI_MSG_CHAR_CREATE_START,    UI_MSG_MAP_CREATE,
    UI_MSG_CHAR_SUMMARY_REQUEST, UI_MSG_GAME_SUSPEND,         UI_MSG_MISSION_MESSAGE_A8,
    UI_MSG_GAME_DISCONNECTED,    UI_MSG_GAME_CONNECT_START,   UI_MSG_MISSION_ERROR,
    UI_MSG_MANIFEST_SKILL_FILES, UI_MSG_PARTY_STATUS_TEXT,    UI_MSG_GAME_FRAME_16F,
    UI_MSG_GET_UI_STATE,         UI_MSG_TRAVEL_549,           UI_MSG_TRAVEL_TO_GUILD_HALL,
    UI_MSG_TRAVEL_PARTY,         UI_MSG_TRAVEL_TO_MISSION,    UI_MSG_TRAVEL_TO_DISTRICT,
};

constexpr u32 kMapTravel549 = 549;
constexpr u32 kMapTypeUnplayable = 21;          // a map record no character may be sent to
constexpr u32 kPrefFlagConciseOfferPending = 37;
constexpr u32 kTextLanguageRefused = 1382;
constexpr u32 kTextReconnectSignIn = 47344;
constexpr u32 kMissionTypeGuildHall = 4;
constexpr u32 kGuildStatusOfficer = 40;
constexpr unsigned kProfessions = 11;            // 0 (none) to 10

const u32 kZeroKey[4] = {};

// A null pointer counts as no key, so callers can pass on an optional key without testing it
// first.
bool KeyIsZero(const u32 key[4]) {
    return !key || !(key[0] | key[1] | key[2] | key[3]);
}

// The map's client record, or null for an id the tables do not know (server data).
const MissionClientData *MapData(u32 map) {
    // UI_TRAVEL_MAP_NONE doubles as the upper bound of valid ids, so both "no map" and anything
    // above it give null without a table lookup.
    return map < UI_TRAVEL_MAP_NONE ? ConstMissionGetClientData(map) : nullptr;
}

u32 (*s_mapTypeForTest)(u32 map);

// The map's type; kMapTypeUnknown for a map the tables do not know.
constexpr u32 kMapTypeUnknown = ~0u;
u32 MapType(u32 map) {
    // The test hook is asked only for ids in range, so an out-of-range id gives kMapTypeUnknown
    // with or without it.
    if (s_mapTypeForTest && map < UI_TRAVEL_MAP_NONE)
        return s_mapTypeForTest(map);
    const MissionClientData *data = MapData(map);
    return data ? data->mapType : kMapTypeUnknown;
}

// The procedure of a child code; pages above this module come from the screen table.
FrameProc ChildProc(u32 code) {
    const UiScreenTable *screens = UiScreenTableGet();
    switch (code) {
    case UI_GAME_CHILD_LOAD: return LdFrameProc;
    case UI_GAME_CHILD_ACCOUNT_CREATE: return screens->actCreateProc;
    case UI_GAME_CHILD_ACCOUNT_EDIT: return screens->actEditProc;
    case UI_GAME_CHILD_CHAR_CREATE: return screens->charCreateProc;
    case UI_GAME_CHILD_STORE: return screens->storeFrameProc;
    case UI_GAME_CHILD_PREGAME: return screens->uiPregameProc;
    case UI_GAME_CHILD_VIEW: return screens->gmViewProc;
    case UI_GAME_CHILD_SKILL_OFFER: return screens->actDlgConciseSkillTextOffer;
    case UI_GAME_CHILD_CREATE_TRAVEL:
    case UI_GAME_CHILD_TRAVEL: return screens->dlgNetCancelProc;
    case UI_GAME_CHILD_RECONNECT_LOST:
    case UI_GAME_CHILD_RECONNECT_SIGNIN: return DlgReconnect;
    case UI_GAME_CHILD_MESSAGE: return UiGameMessageDlgProc;
    case UI_GAME_CHILD_CONFIRM: return UiGameConfirmDlgProc;
    default: return nullptr;
    }
}

void Broadcast(u32 msgId, void *data = nullptr) {
    FrameBroadcastMsg(msgId, data, nullptr);
}

// ---- creation and destruction ----------------------------------------------------------------------

void OnManifestsDownloaded() {
    LogMsg(LOG_TYPE_DEBUG, "Manifests downloaded");
}

void OnCreate(FrameId game) {
    s_missionConnectFlags = 0;
    FriendCliStart();
    MissionCliStart();
    // OnDestroy tears the world down, so a map still present here would belong to nobody this
    // frame knows of.
    ASSERT(!MapIsCreated());
    for (u32 msgId : kSubscriptions)
        FrameRegisterMsg(game, msgId);
    // The state is looked at once a loop step too, so its log follows the screens when nobody asks.
    FrameRegisterMsg(game, FRAME_MSG_RENDER_TICK);
    // Has to come before UiGameEnterPregame, which reads the login name back to fill the login
    // page and to decide on the automatic login.
    UiGameSetLoginName(UiGetStartupBlock()->email);
    if (UiScreenTableGet()->gmCtlSkImageCacheAddRef)
        UiScreenTableGet()->gmCtlSkImageCacheAddRef();
    UiGameEnterPregame(game);
}

void OnDestroy() {
    // Withdrawn first, so the callback is not left waiting for a frame that is gone.
    DownloadCancelWhenDone(OnManifestsDownloaded);
    // Must run before MissionCliStop: the character summary it may send takes its map, name and
    // key from the mission client.
    UiGameTeardownWorld();
    MissionCliStop();
    FriendCliStop();
    if (UiScreenTableGet()->gmApiSkImageCacheRelease)
        UiScreenTableGet()->gmApiSkImageCacheRelease();
}

// The pending download mode, applied on the second update tick.
void OnUpdateTick(FrameId game) {
    // The counter is 0 after UiGameSetDownloadMode: the first tick makes it 1 and returns, the
    // second makes it 2 and applies the mode. The message is then unregistered, which keeps a
    // third tick from reaching this check.
    ASSERT(s_downloadModeFrameCount < 2);
    if (++s_downloadModeFrameCount < 2)
        return;
    DownloadSetMode(s_downloadMode);
    if (s_downloadMode == UI_GAME_DOWNLOAD_PREGAME && DownloadIsEnabled()) {
        DownloadRequestManifests();
        // The pre-game's mode stores nothing in the background until the game is entered, so
        // the download is what there is to wait for.
        DownloadWhenDone(OnManifestsDownloaded, FALSE);
    }
    FrameUnregisterMsg(game, FRAME_MSG_UPDATE_TICK);
}

// ---- the load screen, the map and the game view ----------------------------------------------------

void OnConnectStart(FrameId game, const WorldGameConnectStart *start) {
    // Travel made for character creation keeps its pre-game page, since OnCharCreateStart needs
    // both that page and the flag; the reset below would remove both.
    if (s_flags & UI_GAME_FLAG_CREATE_TRAVEL)
        return;
    if (!start) {
        LogMsg(LOG_TYPE_ERROR, "Game: a game connection started without its map.");
        return;
    }
    s_flags = 0;
    // Off while loading; BuildGameView turns it on again.
    DnStatSetEnabled(FALSE);
    UiGameDestroyAllChildren(game);
    LdCreateParam param = {start->mission, u32(start->sameMap), start->isTransfer};
    UiGameCreateChild(game, UI_GAME_CHILD_LOAD, 0, &param);
    UiGameSetDownloadMode(game, UI_GAME_DOWNLOAD_LOADING);
}

// One frame of the new map from the orbit view, textures loaded at once, so that everything the
// view needs is asked for before the game view draws.
void PrimeMap(float x, float y) {
    Coord3f eye, target;
    MapGetDefaultCamera(&eye, &target);
    // The eye shifts by the same amount as the target, which keeps the viewing angle. With a
    // default target at x 100, an eye at x 120 and a point at x 10, the eye lands at 30, still 20
    // away. The eye must be moved before the target is overwritten, and the heights stay as the
    // map gives them.
    eye.x += x - target.x;
    eye.y += y - target.y;
    target.x = x;
    target.y = y;
    const Coord3f up = {0, 0, -1};
    Coord3f direction;
    MapUpdate(0, &eye, &target, &up, &direction);
    // Switched on for this one frame only; left on, later frames would also stop to load their
    // textures.
    ModelSetSyncTextureLoad(1);
    MapRenderFrame(&eye, &target, &up, nullptr);
    GrDeviceEndSubFrame(nullptr);
    ModelSetSyncTextureLoad(0);
}

// The sender learns the outcome through create->loaded, when it gave one: FALSE without a path,
// otherwise what MapCreate returned.
void OnMapCreate(FrameId game, const WorldMapCreate *create) {
    if (!create || !create->path) {
        LogMsg(LOG_TYPE_ERROR, "Game: a map was asked for without its file.");
        if (create && create->loaded)
            *create->loaded = FALSE;
        return;
    }
    // Drops a mode still waiting for its second tick; it would otherwise replace the map mode set
    // on the next line.
    FrameUnregisterMsg(game, FRAME_MSG_UPDATE_TICK);
    DownloadSetMode(UI_GAME_DOWNLOAD_MAP);
    SndStopAll(500);
    const BOOL created = MapCreate(create->path, 0, nullptr, nullptr);
    if (create->loaded)
        *create->loaded = created;
    if (!created)
        return;
    // Stored only after the map was created, so a failed load leaves the former flags.
    // BuildGameView reads them later.
    s_missionConnectFlags = create->value;
    MapSetMissionId(create->mission);
    SndSetMusicRegion(int(create->mission));
    SndSetMusicMode(create->map ? 0 : 1, 0);
    float rect[4];
    // MapGetRect gets the local array to fill, and its return value goes straight to the agent
    // code.
    AgentSetWorldRect(MapGetRect(rect));
    AvInitialize();
    const float position[2] = {create->x, create->y};
    if (UiScreenTableGet()->gmApiCalcOrbitView)
        UiScreenTableGet()->gmApiCalcOrbitView(position, create->angle);
    PrimeMap(create->x, create->y);
}

// The district the player stands in, remembered for the next entry of a map; a value the server
// sent out of range is not stored.
void RememberDistrict() {
    if (MissionCliGetMap() != 0)
        return;
    const u32 type = MapType(MissionCliGetMission());
    if (type == 4 || type == 19)
        return;
    const int districtLanguage = MissionCliGetLanguage();
    const int districtTerritory = VcGetCurrentTerritory();
    // The language must lie in 0 to LANGUAGES - 1. The territory must lie in 0 to GM_TERRITORIES -
    // 1 or be GM_TERRITORY_ANY, which is accepted although it may be outside that range.
    if (districtLanguage < 0 || districtLanguage >= int(LANGUAGES) ||
        ((districtTerritory < 0 || districtTerritory >= int(GM_TERRITORIES)) &&
         districtTerritory != GM_TERRITORY_ANY)) {
        LogMsg(LOG_TYPE_ERROR, "Game: district language %d or territory %d out of range; not remembered.",
               districtLanguage, districtTerritory);
        return;
    }
    // The first preference of each pair holds the language, the one ending in _2 the territory.
    PrefSetValue(PREF_VALUE_DISTRICT_LAST_VISITED_LANGUAGE, u32(districtLanguage));
    PrefSetValue(PREF_VALUE_DISTRICT_LAST_VISITED_LANGUAGE_2, u32(districtTerritory));
    // The second pair is left alone in an any-territory district, so it still names the last
    // district that had a territory of its own.
    if (districtTerritory != GM_TERRITORY_ANY) {
        PrefSetValue(PREF_VALUE_DISTRICT_LAST_VISITED_NON_INTERNATIONAL_LANGUAGE, u32(districtLanguage));
        PrefSetValue(PREF_VALUE_DISTRICT_LAST_VISITED_NON_INTERNATIONAL_LANGUAGE_2, u32(districtTerritory));
    }
}

void BuildGameView(FrameId game) {
    if (UiGameGetChild(game, UI_GAME_CHILD_VIEW)) {
        LogMsg(LOG_TYPE_DEBUG, "Game: the game view exists already; its second start is ignored.");
        return;
    }
    // Starts one code after the load screen, which has to stay until it is told to finish below or
    // by OnCinematicStart.
    UiGameDestroyChildren(game, UI_GAME_CHILD_ACCOUNT_CREATE, UI_GAME_CHILD_ERROR_CONNECTION);
    // The view is given the address of the static flags, not a local copy.
    UiGameCreateChild(game, UI_GAME_CHILD_VIEW, 0, &s_missionConnectFlags);
    if (!(s_missionConnectFlags & 1)) {
        if (const FrameId load = UiGameGetChild(game, UI_GAME_CHILD_LOAD))
            FrameSendMsg(load, LD_MSG_FINISH, nullptr, nullptr);
        else
            LogMsg(LOG_TYPE_ERROR,
                   "UI_MSG_AGENT_INIT_REPORTING was received while there was no load screen. (s_flags = %u) "
                   "(s_missionConnectFlags = %u)",
                   s_flags, s_missionConnectFlags);
    }
    DnStatSetEnabled(TRUE);
    RememberDistrict();
}

// The second half of the choice made in BuildGameView: with bit 0 clear the load screen was
// already told to finish there, so nothing is left to do.
void OnCinematicStart(FrameId game) {
    if (!(s_missionConnectFlags & 1))
        return;
    if (const FrameId load = UiGameGetChild(game, UI_GAME_CHILD_LOAD))
        FrameSendMsg(load, LD_MSG_FINISH, nullptr, nullptr);
}

// ---- character creation ------------------------------------------------------------------------

struct CharCreateParam {
    u32 pvp;
    FrameId pregame;
};
// Static because its address is the new screen's create parameter and has to remain valid after
// OnCharCreateStart returns.
CharCreateParam s_charCreateParam;

// The waiting dialog goes in any case; the screen opens only when the flag is set, the pre-game
// stands on its prepare page and no creation screen exists yet.
void OnCharCreateStart(FrameId game) {
    UiGameDestroyChild(game, UI_GAME_CHILD_CREATE_TRAVEL);
    if (!(s_flags & UI_GAME_FLAG_CREATE_TRAVEL))
        return;
    const FrameId pregame = UiGameGetChild(game, UI_GAME_CHILD_PREGAME);
    if (UiGameGetChild(game, UI_GAME_CHILD_CHAR_CREATE) || !pregame ||
        UiGetState() != UI_STATE_PREGAME_CHAR_CREATE_PREPARE) {
        LogMsg(LOG_TYPE_ERROR, "Game: character creation started outside the prepare page; ignored.");
        return;
    }
    // Cancelled before the new mode is requested, because that mode takes effect only on the
    // second tick from now.
    DownloadCancelAll();
    UiGameSetDownloadMode(game, UI_GAME_DOWNLOAD_SCREEN);
    // The pre-game page is told, not destroyed: it stays below the creation screen, which gets its
    // frame id as a parameter.
    FrameSendMsg(pregame, PREGAME_MSG_BEGIN_CREATE, nullptr, nullptr);
    s_charCreateParam = {(s_flags & UI_GAME_FLAG_CREATE_PVP) ? 1u : 0u, pregame};
    UiGameCreateChild(game, UI_GAME_CHILD_CHAR_CREATE, 0, &s_charCreateParam);
}

// ---- UI messages -------------------------------------------------------------------------------

// The state the children give, logged when it differs from the last one seen.
int NoteState(FrameId game) {
    const int state = UiGameCalcState(game);
    if (state != s_lastState) {
        s_lastState = state;
        LogMsg(LOG_TYPE_DEBUG, "UI state %u", unsigned(state));
    }
    return state;
}

void OnGetState(FrameId game, void *result) {
    int *state = static_cast<int *>(result);
    ASSERT(state);
    *state = NoteState(game);
}

// Enters the world without the login page, with the startup e-mail as both login and character
// name. There is no summary to read a last place from, and UiGameSetPlaying turns the status 4
// into 1.
void OnDirectEntry(FrameId game) {
    const char16_t *email = UiGetStartupBlock()->email;
    UiGameSetLoginName(email);
    MissionCliSetCharacterName(email);
    UiGameEnterWorld(game, UI_TRAVEL_MAP_NONE, kZeroKey, 4, 0, nullptr);
}

// With keepSelection the to-login flag is cleared, otherwise it is set; the suspended flag is set
// either way. A message that switches suspension off changes nothing here.
void OnSuspend(const UiGameSuspendMsg *suspend) {
    if (!suspend || !suspend->on)
        return;
    s_flags = suspend->keepSelection ? (s_flags & ~UI_GAME_FLAG_TO_LOGIN) | UI_GAME_FLAG_SUSPENDED
                                     : s_flags | UI_GAME_FLAG_TO_LOGIN | UI_GAME_FLAG_SUSPENDED;
}

void TravelTo(FrameId game, const UiTravelDest &dest, BOOL party) {
    UiGameTravel(game, &dest, party);
}

// Non-zero when the message was one of the core's.
int OnUiMsg(FrameId game, u32 msgId, void *data, void *result) {
    switch (msgId) {
    case UI_MSG_AGENT_INIT_REPORTING:
        BuildGameView(game);
        return 1;
    case UI_MSG_CAMERA_FOLLOW_MARKER:
        // Tested here so that a marker arriving with the view already up does not log an ignored
        // second start.
        if (!UiGameGetChild(game, UI_GAME_CHILD_VIEW))
            BuildGameView(game);
        return 1;
    case UI_MSG_CINEMATIC_START:
        OnCinematicStart(game);
        return 1;
    case UI_MSG_TEAM_COLOR_QUERY: {
        const int answer = MissionCliCancelConnect();
        if (result)
            *static_cast<int *>(result) = answer;
        return 1;
    }
    case UI_MSG_CHAR_CREATE_START:
        OnCharCreateStart(game);
        return 1;
    case UI_MSG_MAP_CREATE:
        OnMapCreate(game, static_cast<const WorldMapCreate *>(data));
        return 1;
    case UI_MSG_CHAR_SUMMARY_REQUEST:
        // The request's type is used as the map id; UI_TRAVEL_MAP_NONE there would mean the
        // current mission.
        if (const auto *request = static_cast<const WorldCharSummaryRequest *>(data))
            UiGameSendCharacterSummary(request->type, request->b);
        return 1;
    case UI_MSG_GAME_SUSPEND:
        OnSuspend(static_cast<const UiGameSuspendMsg *>(data));
        return 1;
    case UI_MSG_GAME_CONNECT_START:
        OnConnectStart(game, static_cast<const WorldGameConnectStart *>(data));
        return 1;
    case UI_MSG_MANIFEST_SKILL_FILES:
        if (const auto *files = static_cast<const WorldSkillFiles *>(data))
            if (UiScreenTableGet()->gmApiSkImageCachePreload)
                UiScreenTableGet()->gmApiSkImageCachePreload(files->count, files->files);
        return 1;
    case UI_MSG_GAME_FRAME_16F:
        OnDirectEntry(game);
        return 1;
    case UI_MSG_GET_UI_STATE:
        OnGetState(game, result);
        return 1;
    case UI_MSG_TRAVEL_549:
        TravelTo(game, UiTravelDestByMap(kMapTravel549), TRUE);
        return 1;
    case UI_MSG_TRAVEL_TO_GUILD_HALL:
        if (data)
            TravelTo(game, UiTravelDestByKey(static_cast<const u32 *>(data)), TRUE);
        return 1;
    case UI_MSG_TRAVEL_PARTY: {
        const u32 map = MissionCliGetPlayerMission();
        if (map != UI_TRAVEL_MAP_NONE)
            TravelTo(game, UiTravelDestByMap(map), FALSE);
        return 1;
    }
    case UI_MSG_TRAVEL_TO_MISSION: {
        UiTravelDest dest = UI_TRAVEL_DEST_NONE;
        // This kind needs no map or key, so the other fields keep their "none" values.
        dest.kind = UI_TRAVEL_DEFAULT_MAP;
        TravelTo(game, dest, TRUE);
        return 1;
    }
    case UI_MSG_TRAVEL_TO_DISTRICT:
        if (const auto *district = static_cast<const UiDistrict *>(data))
            TravelTo(game,
                     UiTravelDestByDistrict(district->mission, district->territory, district->language,
                                            district->instance),
                     TRUE);
        return 1;
    default:
        return 0;
    }
}

}  // namespace

// ---- flags and children ---------------------------------------------------------------------------

u32 UiGameGetFlags() {
    return s_flags;
}

void UiGameSetFlags(u32 flags) {
    s_flags = flags;
}

u32 UiGameGetMissionConnectFlags() {
    return s_missionConnectFlags;
}

// A child on its way out counts as absent. The state therefore changes as soon as destruction
// begins, and a screen is not sent messages while it is closing.
FrameId UiGameGetChild(FrameId game, u32 code) {
    const FrameId child = FrameGetChild(game, code);
    return child && !FrameIsDestroying(child) ? child : 0;
}

// Returns 0 when no procedure is registered, so callers that use the child afterwards have to test
// it.
FrameId UiGameCreateChild(FrameId game, u32 code, u32 styles, void *param) {
    ASSERT(code < kChildDefs);
    const FrameProc proc = ChildProc(code);
    if (!proc) {
        LogMsg(LOG_TYPE_ERROR, "Game: no screen is registered for child %u.", code);
        return 0;
    }
    const FrameId child = FrameCreate(game, kChildren[code].styles | styles, code, proc, param, nullptr);
    if (child && kChildren[code].layer != kNoLayer)
        FrameSetLayer(child, kChildren[code].layer);
    return child;
}

void UiGameDestroyChild(FrameId game, u32 code) {
    if (const FrameId child = UiGameGetChild(game, code))
        FrameDestroy(child);
}

// Both ends are included, and codes without a child are skipped.
void UiGameDestroyChildren(FrameId game, u32 first, u32 last) {
    for (u32 code = first; code <= last; ++code)
        UiGameDestroyChild(game, code);
}

void UiGameDestroyAllChildren(FrameId game) {
    UiGameDestroyChildren(game, UI_GAME_CHILD_LOAD, UI_GAME_CHILD_ERROR_CONNECTION);
}

// Covers the three screens a player can act in; dialogs stay enabled, so the travel dialog can
// still be used while these are off.
void UiGameEnableScreens(FrameId game, BOOL enable) {
    for (u32 code : {UI_GAME_CHILD_CHAR_CREATE, UI_GAME_CHILD_PREGAME, UI_GAME_CHILD_VIEW})
        if (const FrameId child = UiGameGetChild(game, code))
            FrameEnable(child, enable);
}

// A second call before the mode is applied replaces the pending one and starts the two-tick wait
// again.
void UiGameSetDownloadMode(FrameId game, u32 mode) {
    s_downloadMode = mode;
    s_downloadModeFrameCount = 0;
    FrameRegisterMsg(game, FRAME_MSG_UPDATE_TICK);
}

// The order of the tests settles which screen counts when several exist. Character creation comes
// before the pre-game page that stays below it, and the view before the load screen that may still
// cover it.
int UiGameCalcState(FrameId game) {
    if (UiGameGetChild(game, UI_GAME_CHILD_CHAR_CREATE))
        return UI_STATE_CHAR_CREATE;
    if (UiGameGetChild(game, UI_GAME_CHILD_STORE))
        return UI_STATE_STORE;
    if (UiGameGetChild(game, UI_GAME_CHILD_VIEW))
        return (s_flags & UI_GAME_FLAG_SUSPENDED) ? UI_STATE_GAME_SUSPENDED : UI_STATE_GAME;
    if (UiGameGetChild(game, UI_GAME_CHILD_LOAD))
        return UI_STATE_LOADING;
    if (UiGameGetChild(game, UI_GAME_CHILD_ACCOUNT_EDIT))
        return UI_STATE_ACCOUNT;
    if (const FrameId pregame = UiGameGetChild(game, UI_GAME_CHILD_PREGAME)) {
        // Preset, so a pre-game page that does not answer gives UI_STATE_NONE.
        int state = UI_STATE_NONE;
        FrameSendMsg(pregame, PREGAME_MSG_GET_STATE, nullptr, &state);
        return state;
    }
    return UI_STATE_NONE;
}

// ---- travel destinations -----------------------------------------------------------------------

UiTravelDest UiTravelDestByKey(const u32 key[4]) {
    UiTravelDest dest = UI_TRAVEL_DEST_NONE;
    memcpy(dest.serverKey, key, sizeof(dest.serverKey));
    dest.kind = UI_TRAVEL_BY_KEY;
    return dest;
}

UiTravelDest UiTravelDestByMap(u32 map) {
    UiTravelDest dest = UI_TRAVEL_DEST_NONE;
    dest.map = map;
    dest.kind = UI_TRAVEL_BY_MAP;
    return dest;
}

// Still a destination by map, with the district fields filled in, so UiGameChooseDestination and
// UiGameTravel treat it like any other map.
UiTravelDest UiTravelDestByDistrict(u32 map, i32 territory, i32 language, u32 district) {
    UiTravelDest dest = UiTravelDestByMap(map);
    dest.territory = territory;
    dest.language = language;
    dest.district = district;
    return dest;
}

// ---- screen switches ---------------------------------------------------------------------------

void UiGameEnterPregame(FrameId game) {
    s_flags = 0;
    UiGameSetDownloadMode(game, UI_GAME_DOWNLOAD_PREGAME);
    UiGameDestroyAllChildren(game);
    const char16_t *login = MissionCliGetLoginName();
    const FrameId pregame = UiGameCreateChild(game, UI_GAME_CHILD_PREGAME, 0, const_cast<char16_t *>(login));
    const LoginDefaults *block = UiGetStartupBlock();
    // The automatic login needs all three: login name, password and security character name. If
    // one is empty, the page waits for the player.
    if (pregame && login && login[0] && block->password[0] && block->securityCharacterName[0]) {
        PregameAutoLogin autoLogin = {login, block->password, block->securityCharacterName, 0};
        FrameSendMsg(pregame, PREGAME_MSG_AUTO_LOGIN, &autoLogin, nullptr);
        // The login page has it now; the kept copy goes.
        UiStartupForgetPassword();
    }
    Broadcast(UI_MSG_PREGAME_LOGIN_ENTERED);
}

// The mission client and the error reports must carry the same name, so changes go through here.
void UiGameSetLoginName(const char16_t *name) {
    MissionCliSetLoginName(name);
    ErrSetEmailAddress(name);
}

void UiGameSetPlaying(BOOL playStarts, u32 friendStatus) {
    UiLogoutMsg logout = {playStarts ? 1u : 0u, 0};
    Broadcast(UI_MSG_LOGOUT, &logout);
    // Status 4 is replaced by 1 before the range test; a value of FRIEND_STATUSES or more leaves
    // the present status alone.
    if (friendStatus == 4)
        friendStatus = 1;
    if (friendStatus < FRIEND_STATUSES)
        FriendCliSetStatus(friendStatus);
    else
        LogMsg(LOG_TYPE_ERROR, "Game: friend status %u out of range; not set.", friendStatus);
}

// Ends the account session as well, unlike UiGameReturnToPregame. The broadcast goes out while the
// old screens still exist, since UiGameEnterPregame destroys them.
void UiGameLogout(FrameId game) {
    ChatClear();
    FriendCliSetStatus(0);
    VcLogout();
    UiLogoutMsg logout = {0, 0};
    Broadcast(UI_MSG_LOGOUT, &logout);
    UiGameEnterPregame(game);
}

// Leaves the game but not the account: there is no VcLogout and no automatic login, and the
// pre-game page is created without a login name.
void UiGameReturnToPregame(FrameId game) {
    FriendCliSetStatus(0);
    UiLogoutMsg logout = {0, 0};
    Broadcast(UI_MSG_LOGOUT, &logout);
    s_flags = 0;
    UiGameSetDownloadMode(game, UI_GAME_DOWNLOAD_PREGAME);
    UiGameDestroyAllChildren(game);
    UiGameCreateChild(game, UI_GAME_CHILD_PREGAME, 0, nullptr);
}

void UiGameSetCharacter(const u32 key[4], const char16_t *name) {
    MissionCliSetCharacterKey(key ? key : kZeroKey);
    MissionCliSetCharacterName(name ? name : u"");
}

// Carries a finished sign-in through the client: account context and preferences first, then the
// pre-game page, then territory, language and the dialogs that may follow.
void UiGameOnSignedIn(FrameId game, const AccountRecord *account) {
    if (!account) {
        LogMsg(LOG_TYPE_ERROR, "Game: a sign-in without its account record; ignored.");
        return;
    }
    UiContextSetAccount(account->accountKey);
    // Online preferences and guild data of the previous account are cleared before this account's
    // preferences are loaded below.
    PrefResetOnline();
    GuildCliClearAll();

    char16_t name[arrsize(account->accountName)];
    StrCopy(name, account->accountName, arrsize(name));
    UiGameSetLoginName(name);

    TArray<u8> authData;
    VcGetAuthData(&authData);
    PrefLoadAccount(authData.Count(), authData.Ptr());

    if (const FrameId pregame = UiGameGetChild(game, UI_GAME_CHILD_PREGAME))
        FrameSendMsg(pregame, PREGAME_MSG_LOGIN_DONE, const_cast<AccountRecord *>(account), nullptr);

    const int territory = VcGetAccountTerritory();
    if (territory == -1 && KeyIsZero(account->detailKey))
        UiGameOpenAccountEdit(game, 0x4000);
    InstallSetTerritory(u32(territory));
    PrefSetValue(PREF_VALUE_TERRITORY, u32(territory));

    const LANGUAGE language = UiLanguageGet(UI_LANGUAGE_USE_TEXT);
    int reason = 0;
    // The language is looked up once and kept, so the box can still name the refused one after the
    // default has been applied. Only reason 1 is shown to the player; other reasons change the
    // language silently.
    if (!UiLanguageIsUsable(language, UI_LANGUAGE_USE_TEXT, &reason)) {
        UiLanguageApplyDefault();
        if (reason == 1) {
            TArray<char16_t> languageName;
            TextBufferSetId(&languageName, LangGetNameText(language));
            UiErrorDlgCreate(0, 0, TextEncode(kTextLanguageRefused, TEXT_PARAM_CODED_1, languageName.Ptr(), 0), FALSE,
                             FALSE);
        }
    }

    VcAccountView view;
    VcAuthGetAccount(&view);
    u32 characterKey[4];
    memcpy(characterKey, view.characterId, sizeof(characterKey));
    if (MissionCliCanReconnect(characterKey)) {
        // Static for the same reason as s_charCreateParam: the dialog receives its address.
        static DlgReconnectParams reconnect;
        reconnect = {0, TextEncodeId(kTextReconnectSignIn)};
        UiGameCreateChild(game, UI_GAME_CHILD_RECONNECT_SIGNIN, 0, &reconnect);
    }
    if (PrefGetFlag(kPrefFlagConciseOfferPending))
        UiGameCreateChild(game, UI_GAME_CHILD_SKILL_OFFER, 0, nullptr);
}

// ---- entering the world and travel -------------------------------------------------------------

UiTravelDest UiGameChooseDestination(u32 map, const u32 key[4], BOOL resetMap, const UiGameSummaryPlace *place) {
    UiTravelDest dest;
    if (map != UI_TRAVEL_MAP_NONE)
        dest = UiTravelDestByMap(map);
    else if (!KeyIsZero(key))
        dest = UiTravelDestByKey(key);
    else if (resetMap || !place)
        dest = UiTravelDestByMap(0);
    else if (!KeyIsZero(place->serverKey))
        dest = UiTravelDestByKey(place->serverKey);
    else if (place->lastMap >= UI_TRAVEL_MAP_NONE)
        dest = UiTravelDestByMap(place->lastMap);   // mended below
    else {
        int territory, language;
        UiGetPreferredDistrict(place->lastMap, &territory, &language);
        // The preferred district is used only if the account's territory may go there; otherwise
        // the map alone is given and no district is named.
        if (GmTerritoryIsCompatible(unsigned(VcGetAccountTerritory()), territory))
            dest = UiTravelDestByDistrict(place->lastMap, territory, language, 0);
        else
            dest = UiTravelDestByMap(place->lastMap);
    }
    // Applies to each source that ended in a map id. A last map out of range has type
    // kMapTypeUnknown and so becomes map 0. Destinations by key are not checked here.
    if (dest.kind == UI_TRAVEL_BY_MAP) {
        const u32 type = MapType(dest.map);
        if (type == kMapTypeUnknown || type == kMapTypeUnplayable)
            dest = UiTravelDestByMap(0);
    }
    return dest;
}

// One record for the whole run. UiGameEnterWorld decodes the stored summary into it and
// UiGameSendSummaryOf updates it, which is how an unchanged character is recognised.
UiChSummary *UiGameGetSummary() {
    static UiChSummary s_summary;
    return &s_summary;
}

void UiGameEnterWorld(FrameId game, u32 map, const u32 key[4], u32 friendStatus, u32 summaryBytes,
                      const void *summaryData) {
    UiGameSetPlaying(TRUE, friendStatus);
    UiChSummary *summary = UiGameGetSummary();
    // Without data, or when decoding fails, the place is passed as null below and the choice falls
    // back to the map, the key or map 0.
    const bool parsed = summaryData && summary->Decode(summaryBytes, static_cast<const u8 *>(summaryData), nullptr);
    UiGameSummaryPlace place = {};
    if (parsed) {
        place.lastMap = summary->mapId;
        // The summary's guild id serves as the server key, so a character last reported in its
        // guild hall is sent back there by key.
        memcpy(place.serverKey, summary->guildId, sizeof(place.serverKey));
    }
    const UiTravelDest dest = UiGameChooseDestination(map, key, ParamGetFlag(PARAM_RESETMAP) ? TRUE : FALSE,
                                                      parsed ? &place : nullptr);
    UiGameTravel(game, &dest, FALSE);
}

// Two routes: a player already in a game asks through the party client and returns early; all
// others get a waiting dialog and a redirect to another game.
void UiGameTravel(FrameId game, const UiTravelDest *dest, BOOL party) {
    ASSERT(dest);
    if (UiGameGetChild(game, UI_GAME_CHILD_PREGAME))
        FrameCancelDrag();
    *UiGameGetDestination() = *dest;

    // On this route no dialog is created and no screen disabled, so there is nothing to undo if
    // the request fails.
    if (MissionCliIsConnected() && !MissionCliIsObserver() && !MissionCliIsGameReady()) {
        switch (dest->kind) {
        case UI_TRAVEL_BY_MAP:
            PartyCliTravelToMap(dest->map, u32(dest->territory), dest->district, u32(dest->language), party);
            break;
        case UI_TRAVEL_BY_KEY: {
            u8 key[16];
            memcpy(key, dest->serverKey, sizeof(key));
            PartyCliTravelByKey(key, party);
            break;
        }
        case UI_TRAVEL_DEFAULT_MAP:
            PartyCliTravelB1(party);
            break;
        default:
            LogMsg(LOG_TYPE_ERROR, "Game: travel to no destination; ignored.");
            break;
        }
        return;
    }

    // Tested before the dialog is created and the screens are disabled, so a bad kind cannot leave
    // them locked.
    if (dest->kind != UI_TRAVEL_BY_MAP && dest->kind != UI_TRAVEL_BY_KEY && dest->kind != UI_TRAVEL_DEFAULT_MAP) {
        LogMsg(LOG_TYPE_ERROR, "Game: travel to no destination; ignored.");
        return;
    }
    UiGameCreateChild(game, UI_GAME_CHILD_TRAVEL, 0, nullptr);
    UiGameEnableScreens(game, FALSE);
    BOOL asked = TRUE;
    switch (dest->kind) {
    case UI_TRAVEL_BY_MAP: {
        const u32 type = MapType(dest->map);
        // The mode goes into the game type lookup: a map of type 14 asks with mode 1, one of type
        // 4 with mode 0.
        const u32 mode = (type == 2 || type == 14 || type == 18) ? 1 : 0;
        asked = RedirectMission(MissionCliGetGameType(dest->map, mode), dest->map, dest->territory,
                                int(dest->district), dest->language);
        break;
    }
    case UI_TRAVEL_BY_KEY:
        // Gives no immediate refusal, so asked stays TRUE and the dialog waits.
        MissionCliTravelWithKey(2, dest->serverKey);
        break;
    default:
        asked = RedirectMission(1, 0, UI_TRAVEL_TERRITORY_KEEP, 0, -1);
        break;
    }
    if (!asked) {
        // No game of that kind to go to (a map of a type no outpost row names): nothing waits for
        // an answer, so the travel ends here as a refused one would, and the selection is usable.
        LogMsg(LOG_TYPE_ERROR, "Game: travel to map %u refused; no game of its kind.", dest->map);
        // Takes back in turn what was set up above: the dialog goes, the screens are enabled
        // again, and listeners hear that the attempt is over before the error box appears.
        UiGameDestroyChild(game, UI_GAME_CHILD_TRAVEL);
        UiGameEnableScreens(game, TRUE);
        Broadcast(UI_MSG_PREGAME_RESULT);
        UiErrorDlgCreate(game, UI_GAME_CHILD_ERROR_CONNECTION, UiErrorGetText(0), FALSE, FALSE);
    }
}

// ---- leaving the world and the summary -----------------------------------------------------------

void UiGameTeardownWorld() {
    // The summary is sent while the controlled agent and the map still exist, because it reads
    // both. It is left out for creation travel and when a listener reports the creation as
    // cancelled.
    if (!(s_flags & UI_GAME_FLAG_CREATE_TRAVEL)) {
        int cancelled = 0;
        FrameBroadcastMsg(UI_MSG_CHAR_CREATE_IS_CANCELLED, nullptr, &cancelled);
        if (!cancelled)
            UiGameSendCharacterSummary(UI_TRAVEL_MAP_NONE, 0);
    }
    CompositeSetControlledPlayer(nullptr);
    if (MapIsCreated()) {
        // The agent view was initialised after the map was created, so it is shut down before the
        // map goes.
        AvShutdown();
        MapDestroy();
    }
    GrFontReleaseIdlePages();
}

// Returns 1 only when a report was really sent; 0 covers no look to read, a refused look and an
// unchanged summary.
u32 UiGameSendCharacterSummary(u32 map, u32 value) {
    CompositeSummary look;
    if (!CompositeGetSummary(nullptr, &look))
        return 0;
    return UiGameSendSummaryOf(&look, map, value);
}

u32 UiGameSendSummaryOf(const CompositeSummary *look, u32 map, u32 value) {
    const u32 profession = CharCliAppearanceGet(CHAR_APPEARANCE_PROFESSION, look->appearance);
    // Valid values are 0 to 10, so 11 is the first one refused.
    if (profession >= kProfessions) {
        LogMsg(LOG_TYPE_ERROR, "Character summary profession invalid (%u); not sent.", profession);
        return 0;
    }
    // The count is checked before the loop below uses it to index the file ids.
    if (look->count > UI_CH_SUMMARY_PARTS_MAX) {
        LogMsg(LOG_TYPE_ERROR, "Character summary item invalid (%u parts); not sent.", look->count);
        return 0;
    }
    for (u32 i = 0; i < look->count; ++i)
        if (!look->fileIds[i]) {
            LogMsg(LOG_TYPE_ERROR, "Character summary item invalid (part %u); not sent.", i);
            return 0;
        }
    BOOL outpost = TRUE;
    u32 guild[4] = {};
    // Without a given map, the map, value, outpost flag and guild come from the current mission.
    // With one, the caller's map and value are taken as they are, the outpost flag stays TRUE and
    // the guild stays empty.
    if (map == UI_TRAVEL_MAP_NONE) {
        map = MissionCliGetMission();
        if (map == UI_TRAVEL_MAP_NONE)
            return 0;
        const u32 kind = MissionCliGetMap();
        value = MissionCliGetSummaryValue();
        const u32 type = MapType(map);
        // False for map type 0, for an unknown map and for kind 1: type 4 with kind 0 counts as an
        // outpost, type 4 with kind 1 does not.
        outpost = type != 0 && type != kMapTypeUnknown && kind != 1;
        if (type == kMissionTypeGuildHall) {
            const u32 flagged = GuildCliGetFlaggedGuildId();
            // The guild key is recorded only from status 40 upwards and without flag 4. Otherwise
            // it stays empty, and the next entry goes by the map id instead.
            if (flagged && GuildCliGetStatus(flagged) >= kGuildStatusOfficer && !GuildCliHasFlag4(flagged))
                if (const GuildKey *guildKey = GuildCliGetGuildGuid())
                    memcpy(guild, guildKey->words, sizeof(guild));
        }
    }
    // Both stay 0 when no valid agent is controlled; the report is still sent.
    u32 secondary = 0, level = 0;
    const u32 agent = AvGetControlledAgent();
    if (agent && AvValidate(agent)) {
        secondary = AvCharDataGetProfession(agent, 1);
        level = AvCharDataGetLevel(agent);
    }
    // The character client's slot lives with the game connection; without it there is no flag to read.
    const bool charClient = PropGetSlot(PROP_SLOT_CHAR) != nullptr;
    const u32 pvp = charClient && CharCliIsPvpCharacter() ? 1 : 0;
    const u32 shown = charClient && CharCliTestVisibility(3) ? 1 : 0;
    UiChSummary *summary = UiGameGetSummary();
    // The stored chapter is passed back in, so this report does not change it.
    if (!summary->Update(pvp, outpost, map, value, guild, look->appearance, summary->chapter, look->count,
                         look->fileIds, look->dyes, look->materials, secondary, level, shown))
        return 0;   // nothing changed since the last report
    TArray<u8> record;
    summary->Encode(&record);
    u8 characterKey[16];
    memcpy(characterKey, MissionCliGetCharacterKey(), sizeof(characterKey));
    VcCreateCharacter(MissionCliGetCharacterName(), characterKey, record.Count(), record.Ptr());
    return 1;
}

// Passing null restores the lookup in the mission tables.
void UiGameSetMapTypeForTest(u32 (*mapType)(u32 map)) {
    s_mapTypeForTest = mapType;
}

// ---- the frame --------------------------------------------------------------------------------------

int UiGameProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        ASSERT(!s_instance++);
        OnCreate(hdr->frameId);
        break;
    case FRAME_MSG_DESTROY:
        OnDestroy();
        ASSERT(!--s_instance);
        break;
    case FRAME_MSG_UPDATE_TICK:
        OnUpdateTick(hdr->frameId);
        break;
    case FRAME_MSG_RENDER_TICK:
        NoteState(hdr->frameId);
        break;
    case FRAME_MSG_NOTIFY:
        // Which screens and boxes came up, in a run's log; the event half handles the notification.
        if (const auto *notify = static_cast<const FrameMsgNotify *>(msgData);
            notify && notify->notifyId == FRAME_NOTIFY_CREATED)
            LogMsg(LOG_TYPE_DEBUG, "Game: child %u created", notify->controlId);
        if (const int answer = UiGameHandleEvent(hdr, msgData, result))
            return answer;
        break;
    default:
        if (hdr->msgId >= FRAME_MSG_EX && OnUiMsg(hdr->frameId, hdr->msgId, msgData, result))
            return 1;
        if (const int answer = UiGameHandleEvent(hdr, msgData, result))
            return answer;
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}
