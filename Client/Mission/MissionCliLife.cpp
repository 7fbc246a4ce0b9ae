// The connection lifecycle: travel requests, connecting, the network layer's client messages, the
// announce step and the reset of the game-state clients.
#include <cstring>

#include "Base/Event/EvtApi.h"
#include "Base/Lang/LangApi.h"
#include "Base/Os/ExeAddr.h"
#include "Base/Rtl/Log.h"
#include "Client/Const/Const.h"
#include "Client/Mission/MissionCliInt.h"
#include "Client/Mission/MissionMsg.h"
#include "Client/Mission/MissionManifest.h"
#include "Client/Net/Cli/VcGame.h"
#include "Client/Net/Cli/VcRequest.h"
#include "Client/Net/Cli/VcTrans.h"
#include "Client/Pref/Pref.h"
#include "Client/World/World.h"
#include "Client/World/WorldLimits.h"
#include "Client/World/WorldUiMsg.h"
#include "Client/World/WorldUiPayload.h"
#include "Engine/Map/Map.h"

namespace {

// Game messages of the announce step.
constexpr u32 kMsgGameReadyAck = 0x88;
constexpr u32 kMsgLanguages = 0x90;

// Request types of the network layer's cancel.
constexpr u32 kRequestTravel = 15;
constexpr u32 kRequestConnect = 16;

// Map-transfer results besides success: "go elsewhere" and "nothing to do".
constexpr u32 kResultRedirect = 20;
constexpr u32 kResultNothing = 1;

void NetConnectGameServer(u32 server, u32 mission, const ExeAddr *addr, u32 value, u32 guildValue, u32 value2) {
    VcConnectGameServer(server, mission, addr, value, guildValue, value2);
}
// Reduces the connection pointer to 1 or 0. MissionCliCancelConnect hands this number to its
// caller, and Send takes 0 as a reason not to send.
int NetGameConnPump() {
    return VcGetGameConn() != nullptr;
}
void NetTimerAdd(float seconds, MissionCliTimerProc proc, u32 param) {
    EventTimerAdd(seconds, proc, param);
}
void NetTimerRemove(MissionCliTimerProc proc, u32 param) {
    EventTimerRemove(proc, param);
}

// Filled by position, so the entries must stay in the order MissionCliNetProcs declares them.
const MissionCliNetProcs s_netDefault = {
    NetConnectGameServer, VcRequestMapTransfer, VcRequestMapTransferDefault, VcCancelRequests,
    VcSetCurrentTerritory, VcGetCurrentTerritory, VcGetAccountTerritory,     NetGameConnPump,
    NetTimerAdd,          NetTimerRemove,
};
// The working copy the calls in this file go through. The constant table above stays untouched, so
// a test's replacements can be undone.
MissionCliNetProcs s_net = s_netDefault;

}  // namespace

// The address stays the same for the whole run, but the entries behind it change when a test swaps
// them, so callers should not keep copies of single entries.
const MissionCliNetProcs *MissionCliNet() {
    return &s_net;
}

void MissionCliSetNetProcsForTest(const MissionCliNetProcs *procs) {
    // Starting from the defaults means replacements do not pile up: an entry set by an earlier
    // call and null in this one goes back to the network layer's own.
    s_net = s_netDefault;
    if (!procs)
        return;
    // Null entries keep the network layer's own.
#define MISSION_KEEP(entry) \
    if (procs->entry)       \
    s_net.entry = procs->entry
    MISSION_KEEP(connectGameServer);
    MISSION_KEEP(requestMapTransfer);
    MISSION_KEEP(requestMapTransferDefault);
    MISSION_KEEP(cancelRequests);
    MISSION_KEEP(setCurrentTerritory);
    MISSION_KEEP(getCurrentTerritory);
    MISSION_KEEP(getAccountTerritory);
    MISSION_KEEP(gameConnPump);
    MISSION_KEEP(timerAdd);
    MISSION_KEEP(timerRemove);
#undef MISSION_KEEP
}

// ---- reset ---------------------------------------------------------------------------------------

void MissionCliResetContext(MissionCliContext *c) {
    // The manifest first: this client's downloads, the manifest buffers and the version cache.
    MissionManifestReset(c);
    // Then the game's place; the player's own mission and map keep their values.
    delete c->clock;
    // The context's destructor deletes the clock too, and a reset can run more than once, so the
    // pointer must not outlive its object.
    c->clock = nullptr;
    c->characterName[0] = 0;
    c->mission = MISSION_NONE;
    c->map = MISSION_MAPS;
    // This drops the flags of a connection attempt as well. A caller whose attempt must survive
    // saves them first, as MissionCliSetConnection does. The pending and redirect requests are not
    // cleared here, so restored flags still have their requests.
    c->gameFlags = 0;
    c->territory = -1;
    c->language = MISSION_LANGUAGE_NONE;
    c->lastObserveRequestMs = 0;
    c->observeRequested = FALSE;
    // Takes PLAYER_FLAG_CONNECTED with it, so the next successful connect result is not refused as
    // a duplicate.
    c->playerFlags = 0;
    c->playerId = 0;
    c->serverTimeOffset = 0;
    c->summaryValue = 0;
    c->pendingText.clear();
    // Replaces buffers, buffer indexes and enumeration hint together. The hint holds an iterator
    // into one of the buffers, so emptying the maps alone would leave it dangling.
    c->tournaments = MissionTournamentTables{};
    c->feats.clear();
    c->teams = MissionTeamTable{};
    c->observe = MissionObserveTable{};
    c->scores.clear();
    for (MissionProgressBar &bar : c->progressBars)
        bar = MissionProgressBar{};
    c->progressOrder.clear();
}

namespace {

// The reset sequence: this client's state, then the game-state clients in their order.
void RunResets(MissionCliContext *c) {
    MissionCliResetContext(c);
    WorldRunResets();
}

}  // namespace

void MissionCliDropGuildData() {
    GuildCliDropGuildData();
}

// ---- lifecycle -----------------------------------------------------------------------------------

void MissionCliStart() {
    // The counterpart is in MissionCliShutdown, which must name the same event and procedure to
    // take the handler out again.
    EventRegisterHandler(EVENT_MESSAGE, MissionCliOnConnectionEvent, 0);
}

void MissionCliStop() {
    MissionCliShutdown();
}

void MissionCliShutdown() {
    // Unregistered first, so no connection message reaches this client while its state is being
    // torn down.
    EventUnregisterHandler(EVENT_MESSAGE, MissionCliOnConnectionEvent);
    MissionCliContext *c = MissionCliGetContext();
    MissionCliStopReconnectUpkeep(c);
    // The game-state clients are reset only if a game connection was made. The flag is the mark
    // that their state still belongs to a game.
    if (c->playerFlags & PLAYER_FLAG_CONNECTED) {
        RunResets(c);
        c->playerFlags &= ~PLAYER_FLAG_CONNECTED;
    }
    MissionCliForgetReconnect();
}

// Acts only when the connection goes away (null) while the player is connected and a new attempt
// is already out; in every other case it changes nothing.
void MissionCliSetConnection(MsgConn *conn) {
    MissionCliContext *c = MissionCliGetContext();
    // A connection that drops on its own is reported by client message 31. One that goes because
    // our own connect replaces it is not: its game state goes here, the new attempt stays.
    if (conn || !(c->playerFlags & PLAYER_FLAG_CONNECTED) || !(c->gameFlags & MISSION_GAME_CONNECTING))
        return;
    // Saved before RunResets, which zeroes gameFlags. Only the bits of requests still under way
    // are kept; ready, info, connect-done and reconnect belong to the old game. For example, 0xe1
    // (ready, connecting, done, info) becomes 0x20.
    const u32 attempt = c->gameFlags & (MISSION_GAME_CONNECTING | MISSION_GAME_CANCEL_CONNECT | MISSION_GAME_TRANSFER |
                                        MISSION_GAME_REDIRECTING | MISSION_GAME_CANCEL_TRAVEL);
    MissionCliStopReconnectUpkeep(c);
    RunResets(c);
    c->gameFlags = attempt;
}

// ---- travel --------------------------------------------------------------------------------------

void MissionCliConnectGame(u32 server, u32 mission, u32 reconnectable, const MissionCliTransferKey *transferKey,
                           u32 value, u32 value2, BOOL isTransfer) {
    MissionCliContext *c = MissionCliGetContext();
    // Built while c->mission and c->map still describe the current game. The second field is true
    // only for a reconnectable connect to the outpost mission whose map is already up.
    const WorldGameConnectStart start = {
        mission, MapIsCreated() && mission == c->mission && c->map == MISSION_MAP_OUTPOST && reconnectable == 1,
        isTransfer ? 1u : 0u};
    WorldUiPost(UI_MSG_GAME_CONNECT_START, &start);
    // Set before the network call: by this flag MissionCliSetConnection knows that the old
    // connection was replaced, and MissionCliOnTransfer holds back a further transfer.
    c->gameFlags |= MISSION_GAME_CONNECTING;
    c->connect.server = server;
    c->connect.mission = mission;
    c->connect.reconnectable = reconnectable;
    c->connect.transferKey = *transferKey;
    c->connect.value = value;
    c->connect.guildValue = GuildCliGetGuildId();
    c->connect.value2 = value2;
    EventSetCrashMapId(mission);
    ExeAddr addr;
    static_assert(sizeof(addr) == sizeof(*transferKey));
    // Copies the key's bytes into the type the network layer takes; the assertion above keeps the
    // two sizes equal.
    std::memcpy(&addr, transferKey, sizeof(addr));
    // Reconnectable stays here: the server is not told.
    s_net.connectGameServer(server, mission, &addr, value, c->connect.guildValue, value2);
    // Wipes the local copy of the key. An ordinary memset on a variable about to go out of scope
    // could be optimised away.
    explicit_bzero(&addr, sizeof(addr));
}

int MissionCliCancelConnect() {
    MissionCliContext *c = MissionCliGetContext();
    // The cancel goes out once per attempt. OnConnectResult clears both flags, so a later attempt
    // can be cancelled again.
    if ((c->gameFlags & MISSION_GAME_CONNECTING) && !(c->gameFlags & MISSION_GAME_CANCEL_CONNECT)) {
        c->gameFlags |= MISSION_GAME_CANCEL_CONNECT;
        s_net.cancelRequests(kRequestConnect);
    }
    return s_net.gameConnPump();
}

// Cancels the travel request and the connection attempt, each at most once. The result is nonzero
// while a game connection is up, whether or not anything was cancelled.
int MissionCliCancelAll() {
    MissionCliContext *c = MissionCliGetContext();
    if ((c->gameFlags & MISSION_GAME_REDIRECTING) && !(c->gameFlags & MISSION_GAME_CANCEL_TRAVEL)) {
        c->gameFlags |= MISSION_GAME_CANCEL_TRAVEL;
        s_net.cancelRequests(kRequestTravel);
    }
    return MissionCliCancelConnect();
}

namespace {

void SendTransfer(const MissionCliContext *c, int gameType, u32 mission, u32 district, int territory,
                  const u32 key[4], u32 value) {
    u8 characterKey[16], keyBytes[16];
    std::memcpy(characterKey, c->characterKey, 16);
    std::memcpy(keyBytes, key, 16);
    s_net.requestMapTransfer(gameType, mission, district, territory, c->characterName, characterKey, keyBytes, value);
    explicit_bzero(keyBytes, sizeof(keyBytes));
}

// Sends from c->redirect without changing it, so the same request can be repeated and
// OnTransferReply can still look up what was asked.
void SendStoredRequest(const MissionCliContext *c) {
    static const u32 s_zeroKey[4] = {};
    const MissionRedirectRequest &r = c->redirect;
    switch (r.kind) {
        case MISSION_TRAVEL_DEFAULT:
            s_net.requestMapTransferDefault();
            break;
        case MISSION_TRAVEL_WITH_KEY:
            // The mission goes as the request's game parameter.
            SendTransfer(c, (int)r.mission, 0, 0, VC_TERRITORY_CURRENT, r.key, ~0u);
            break;
        case MISSION_TRAVEL_REDIRECT:
            // The signed value is converted to u32, so -1 goes out as 0xffffffff, the same as the
            // ~0u of a travel with key.
            SendTransfer(c, (int)r.gameType, r.mission, (u32)r.district, r.territory, s_zeroKey, (u32)r.value);
            break;
        default:
            LogMsg(LOG_TYPE_DEBUG, "MissionCliRetryTravel: no travel request to repeat");
            break;
    }
}

}  // namespace

void MissionCliTravelDefault(BOOL flag) {
    MissionCliContext *c = MissionCliGetContext();
    c->gameFlags |= MISSION_GAME_REDIRECTING;
    c->redirect = MissionRedirectRequest{};
    c->redirect.kind = MISSION_TRAVEL_DEFAULT;
    // Kept until the reply: OnTransferReply passes it on as value2 of the connect. The other
    // travel kinds leave it 0 because they clear the record first.
    c->redirect.flag = flag ? 1 : 0;
    SendStoredRequest(c);
}

void MissionCliTravelWithKey(u32 mission, const u32 key[4]) {
    MissionCliContext *c = MissionCliGetContext();
    c->gameFlags |= MISSION_GAME_REDIRECTING;
    c->redirect = MissionRedirectRequest{};
    c->redirect.kind = MISSION_TRAVEL_WITH_KEY;
    c->redirect.mission = mission;
    // The record was cleared just above, so key must not point into c->redirect.
    std::memcpy(c->redirect.key, key, sizeof(c->redirect.key));
    SendStoredRequest(c);
}

// Stores and sends a travel request. Only the masked part of the game type is checked; the bits
// outside the mask pass through. A refusal returns before the context is touched, so an earlier
// stored request remains.
BOOL RedirectMission(u32 gameType, u32 mission, int territory, int district, int value) {
    if ((gameType & WORLD_GAME_TYPE_MASK) >= WORLD_GAME_TYPE_LIMIT) {
        // Refused: the network layer would send a game type the servers do not have.
        LogMsg(LOG_TYPE_ERROR, "RedirectMission: %d %08x", (int)mission, gameType);
        return FALSE;
    }
    MissionCliContext *c = MissionCliGetContext();
    c->gameFlags |= MISSION_GAME_REDIRECTING;
    c->redirect = MissionRedirectRequest{};
    c->redirect.kind = MISSION_TRAVEL_REDIRECT;
    c->redirect.gameType = gameType;
    c->redirect.mission = mission;
    c->redirect.territory = territory;
    c->redirect.district = district;
    c->redirect.value = value;
    SendStoredRequest(c);
    return TRUE;
}

namespace {

// The result is exactly 0 or 1, and MissionCliConnectGame compares it with 1.
BOOL IsReconnectableType(u32 type) {
    return type == 2 || type == 14 || type == 18;
}

}  // namespace

void OnErrorRedirect(u32 mission) {
    // Must come before the lookup of the mission's client data, which takes the mission as its
    // key.
    if (mission >= WORLD_MISSION_LIMIT) {
        LogMsg(LOG_TYPE_ERROR, "OnErrorRedirect: ms%d: no such mission", (int)mission);
        return;
    }
    const u32 reconnectable = IsReconnectableType(ConstMissionGetClientData(mission)->mapType);
    const u32 gameType = MissionCliGetGameType(mission, reconnectable);
    // MISSION_GAME_TYPES is one past the valid types and stands for "none".
    if (gameType == MISSION_GAME_TYPES) {
        // Refused: there is no game of this kind to go to.
        LogMsg(LOG_TYPE_ERROR, "OnErrorRedirect: ms%d mp%d", (int)mission, (int)reconnectable);
        return;
    }
    RedirectMission(gameType, mission, VC_TERRITORY_CURRENT, 0, -1);
}

void MissionCliRetryTravel() {
    SendStoredRequest(MissionCliGetContext());
}

// ---- the announce step and what the handlers run ---------------------------------------------------

namespace {

// Only on a game connection: the announce belongs to the connection it reports on.
void Send(const u32 *record, unsigned bytes) {
    if (!s_net.gameConnPump()) {
        LogMsg(LOG_TYPE_ERROR, "Game message 0x%x not sent: no game connection", record[0]);
        return;
    }
    WorldSend(record, bytes);
}

}  // namespace

// The connect result and game info may come in either order, so each step calls this and the first
// one returns early. With info first the flags are 0x80 and nothing is sent; the connect result
// makes them 0xc0 and 0x90 goes out; the start signal makes them 0xc1 and 0x88 goes out. Nothing
// records a send, so a further call sends again.
void MissionCliAnnounce() {
    MissionCliContext *c = MissionCliGetContext();
    const u32 both = MISSION_GAME_CONNECT_DONE | MISSION_GAME_INFO;
    if ((c->gameFlags & both) != both)
        return;
    if (c->gameFlags & MISSION_GAME_READY) {
        const u32 record[] = {kMsgGameReadyAck};
        Send(record, sizeof(record));
        return;
    }
    u32 chat = PrefGetValue(PREF_VALUE_LANGUAGE);
    u32 second = PrefGetValue(PREF_VALUE_LANGUAGE_AUDIO);
    if (chat > VC_LANGUAGE_MAX || !MissionMsgIsLanguageValid(chat))
        chat = 0;
    // The range is tested before the cast, so an out-of-range preference never reaches
    // LangIsSupported. Either language falls back to 0 on its own, without affecting the other.
    if (second > VC_LANGUAGE_MAX || !LangIsSupported((LANGUAGE)second))
        second = 0;
    const u32 record[] = {kMsgLanguages, chat, second};
    Send(record, sizeof(record));
}

void MissionCliOnGameInfo(u32 playerId, u32 mission, u32 map, int territory, int language, BOOL observing) {
    MissionCliContext *c = MissionCliGetContext();
    c->playerId = playerId;
    c->mission = mission;
    c->map = map;
    c->territory = territory;
    c->language = language;
    if (observing) {
        c->playerFlags |= PLAYER_FLAG_OBSERVER;
    } else {
        c->playerFlags &= ~PLAYER_FLAG_OBSERVER;
        // Only a player's own game updates these two. While observing they keep the last mission
        // and map played, and the reset keeps them too.
        c->playerMission = mission;
        c->playerMap = map;
    }
    c->gameFlags |= MISSION_GAME_INFO;
    MissionCliAnnounce();
}

void MissionCliOnGameReady() {
    // The start signal counts as game info as well, so the announce then waits only for the
    // connect result.
    MissionCliGetContext()->gameFlags |= MISSION_GAME_READY | MISSION_GAME_INFO;
    MissionCliAnnounce();
}

void MissionCliOnTransfer(const MissionCliTransferKey *key, u32 server, int territory, u32 mission,
                          u32 reconnectable, u32 value) {
    // Applied even when the transfer itself is held.
    s_net.setCurrentTerritory(territory);
    MissionCliContext *c = MissionCliGetContext();
    if (c->gameFlags & MISSION_GAME_CONNECTING) {
        c->gameFlags |= MISSION_GAME_TRANSFER;
        // There is one slot: a second transfer during the same attempt replaces the first.
        // MissionCliConnectGame reads the guild id afresh when the held request finally runs.
        c->pending = MissionConnectRequest{server, mission, reconnectable, *key, value, GuildCliGetGuildId(), 0};
        return;
    }
    MissionCliConnectGame(server, mission, reconnectable, key, value, 0, TRUE);
}

// ---- client messages -----------------------------------------------------------------------------

namespace {

// Copies instead of casting, since the payload need not be aligned. The length is not checked
// here; MissionCliOnConnectionEvent does that before the data is parsed.
u32 At(const u8 *data, unsigned offset) {
    u32 v;
    std::memcpy(&v, data + offset, 4);
    return v;
}

// Map-transfer reply: {result, server, mission, district, ..., key u32[6] at 56, value at 80}.
constexpr unsigned kTransferReplyBytes = 84;
// Game-connection result: {result, server, mission, address record u32[6] at 12, ...}.
constexpr unsigned kConnectResultBytes = 36;

void OnTransferReply(MissionCliContext *c, const u8 *data) {
    // Cleared before the result is handled, because the redirect branch may send a new request
    // that sets the redirecting flag again.
    c->gameFlags &= ~(MISSION_GAME_REDIRECTING | MISSION_GAME_CANCEL_TRAVEL);
    const u32 result = At(data, 0), server = At(data, 4), mission = At(data, 8), value = At(data, 80);
    MissionCliTransferKey key;
    std::memcpy(&key, data + 56, sizeof(key));
    // Checked first, so the branch below looks up client data only for a mission in range.
    if (result == 0 && mission >= MISSION_NONE) {
        WorldDrop(MISSION_CM_MAP_TRANSFER, "mission out of range");
    } else if (result == 0) {
        const u32 reconnectable = IsReconnectableType(ConstMissionGetClientData(mission)->mapType);
        MissionCliConnectGame(server, mission, reconnectable, &key, value, c->redirect.flag, TRUE);
    } else if (result == kResultRedirect && (c->redirect.kind == MISSION_TRAVEL_WITH_KEY || c->redirect.mission)) {
        RedirectMission(1, 0, VC_TERRITORY_CURRENT, 0, -1);
    } else if (result != kResultNothing) {
        WorldMissionError error = {result, {}, value};
        std::memcpy(error.key, &key, sizeof(error.key));
        WorldUiPost(UI_MSG_MISSION_ERROR, &error);
        explicit_bzero(&error, sizeof(error));
    }
    // Every branch ends up here, so the local key is wiped whatever the result was.
    explicit_bzero(&key, sizeof(key));
}

void OnConnectResult(MissionCliContext *c, const u8 *data) {
    // Cleared first: a held transfer below starts a new attempt, which sets the connecting flag
    // again.
    c->gameFlags &= ~(MISSION_GAME_CONNECTING | MISSION_GAME_CANCEL_CONNECT);
    const u32 result = At(data, 0);
    if (result == 0) {
        if (c->playerFlags & PLAYER_FLAG_CONNECTED) {
            LogMsg(LOG_TYPE_ERROR, "Game connection result 0 while connected: ignored");
            return;
        }
        c->playerFlags |= PLAYER_FLAG_CONNECTED;
        WorldRunConnects();
    }
    WorldMissionError error = {result, {}, 0};
    std::memcpy(error.key, data + 12, sizeof(error.key));
    WorldUiPost(UI_MSG_MISSION_ERROR, &error);
    explicit_bzero(&error, sizeof(error));
    // A held transfer leaves this game at once, so the attempt is not marked done and nothing is
    // announced for it.
    if (c->gameFlags & MISSION_GAME_TRANSFER) {
        c->gameFlags &= ~MISSION_GAME_TRANSFER;
        const MissionConnectRequest &p = c->pending;
        MissionCliConnectGame(p.server, p.mission, p.reconnectable, &p.transferKey, p.value, p.value2, TRUE);
        // Only after the call, since p refers to this record. It also removes the stored key.
        c->pending = MissionConnectRequest{};
        return;
    }
    c->gameFlags |= MISSION_GAME_CONNECT_DONE;
    MissionCliAnnounce();
}

void OnConnectionLost(MissionCliContext *c, u32 reason) {
    c->gameFlags |= MISSION_GAME_CONNECT_DONE;
    // Must be tested before the reset below, which zeroes gameFlags. A loss for another reason, or
    // without the upkeep running, drops the record instead.
    if (reason == VC_ERROR_LOST && (c->gameFlags & MISSION_GAME_RECONNECT))
        MissionCliWriteReconnect(c);
    else
        MissionCliForgetReconnect();
    MissionCliStopReconnectUpkeep(c);
    WorldUiPost(UI_MSG_GAME_DISCONNECTED, &reason);
    if (c->playerFlags & PLAYER_FLAG_CONNECTED) {
        // Comes after the disconnect post, so the game state is still in place when the post is
        // made.
        RunResets(c);
        c->playerFlags &= ~PLAYER_FLAG_CONNECTED;
    }
}

}  // namespace

void MissionCliOnConnectionEvent(const EventHdr *, const void *payload) {
    EventMessage msg;
    const u8 *data = (const u8 *)EventReadMessage(payload, &msg);
    // Only the network layer's client messages (socket messages carry their procedure).
    if (msg.proc)
        return;
    MissionCliContext *c = MissionCliGetContext();
    // A break means the payload is too short and leads to the log line at the end; handled and
    // unknown messages return.
    switch (msg.msgId) {
        case MISSION_CM_MAP_TRANSFER:
            if (msg.bytes < kTransferReplyBytes)
                break;
            OnTransferReply(c, data);
            return;
        case MISSION_CM_GAME_CONNECT:
            if (msg.bytes < kConnectResultBytes)
                break;
            OnConnectResult(c, data);
            return;
        case MISSION_CM_GAME_LOST:
            if (msg.bytes < 4)
                break;
            OnConnectionLost(c, At(data, 0));
            return;
        default:
            return;
    }
    LogMsg(LOG_TYPE_ERROR, "Client message %u of %u bytes: too short, ignored", msg.msgId, msg.bytes);
}
