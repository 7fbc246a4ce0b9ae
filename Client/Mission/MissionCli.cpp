#include "Client/Mission/MissionCli.h"

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Client/World/World.h"
#include "Net/Msg/MsgChannel.h"

namespace {

// Bits of a class id: a player id carrying any is no player id.
constexpr u32 CLASS_ID_BITS = 0xF0000000;

struct MissionCliContext {
    u32 playerId = 0;
    u32 mission = MISSION_NONE;
    u32 map = MISSION_MAPS;
    int territory = -1;
    int language = MISSION_LANGUAGE_NONE;
    BOOL observer = FALSE;
    u32 playerMission = MISSION_NONE;
    u32 playerMap = MISSION_MAPS;
    bool connected = false;
};

// Outside a context (start-up, tools) the answers are those of no game.
MissionCliContext s_noContext;

MissionCliContext *State() {
    if (PropContextGet())
        if (void *slot = PropGetSlot(PROP_SLOT_MISSION))
            return (MissionCliContext *)slot;
    return &s_noContext;
}

void *CreateSlot() {
    return new MissionCliContext;
}

void DestroySlot(void *state) {
    delete (MissionCliContext *)state;
}

// The game's place is emptied; the player's own mission and map keep their values.
void ResetGame(MissionCliContext *c) {
    c->playerId = 0;
    c->mission = MISSION_NONE;
    c->map = MISSION_MAPS;
    c->territory = -1;
    c->language = MISSION_LANGUAGE_NONE;
    c->observer = FALSE;
}

u32 Slot(const void *msg, unsigned index) {
    u32 value;
    std::memcpy(&value, (const u8 *)msg + 4 * index, 4);
    return value;
}

const MsgField s_gameInfo[] = {0x198,
                               MsgFieldMake(MSG_FIELD_INT, 0, 4),
                               MsgFieldMake(MSG_FIELD_INT, 0, 2),
                               MsgFieldMake(MSG_FIELD_INT, 0, 1),
                               MsgFieldMake(MSG_FIELD_INT, 0, 4),
                               MsgFieldMake(MSG_FIELD_INT, 0, 1),
                               MsgFieldMake(MSG_FIELD_INT, 0, 1)};
const MsgRecvEntry s_recv[] = {{s_gameInfo, (unsigned)std::size(s_gameInfo), MissionRecvGameInfo}};

}  // namespace

void MissionCliRegister() {
    PropRegisterCreate(PROP_SLOT_MISSION, CreateSlot);
    PropRegisterDestroy(PROP_SLOT_MISSION, DestroySlot);
}

void MissionMsgRegister() {
    MsgChannelRegister(MSG_CHANNEL_GAME, nullptr, nullptr, 0, s_recv, (unsigned)std::size(s_recv));
}

void MissionCliSetConnection(MsgConn *conn) {
    MissionCliContext *c = State();
    if (conn) {
        c->connected = true;
        return;
    }
    if (!c->connected)
        return;
    c->connected = false;
    ResetGame(c);
    WorldRunResets();
}

int MissionRecvGameInfo(const void *msg, void *) {
    u32 playerId = Slot(msg, 1), mission = Slot(msg, 2), map = Slot(msg, 3);
    if (playerId & CLASS_ID_BITS) {
        WorldDrop(0x198, "player id with class bits");
        return 1;
    }
    if (map > MISSION_MAPS) {
        WorldDrop(0x198, "map kind out of range");
        return 1;
    }
    MissionCliContext *c = State();
    c->playerId = playerId;
    c->mission = mission;
    c->map = map;
    c->territory = (int)Slot(msg, 4);
    c->language = (int)Slot(msg, 5);
    c->observer = Slot(msg, 6) != 0;
    if (!c->observer) {
        c->playerMission = mission;
        c->playerMap = map;
    }
    return 1;
}

u32 MissionCliGetMap() {
    return State()->map;
}

u32 MissionCliGetPlayerId() {
    return State()->playerId;
}

BOOL MissionCliIsObserver() {
    return State()->observer;
}

u32 MissionCliGetMission() {
    return State()->mission;
}

int MissionCliGetLanguage() {
    return State()->language;
}

int MissionCliGetTerritory() {
    return State()->territory;
}

u32 MissionCliGetPlayerMission() {
    return State()->playerMission;
}

u32 MissionCliGetPlayerMap() {
    return State()->playerMap;
}

void MissionCliSetGameInfoForTest(const MissionCliGameInfo *info) {
    static const MissionCliGameInfo s_none = {MISSION_MAPS, 0, FALSE};
    if (!info)
        info = &s_none;
    MissionCliContext *c = State();
    c->map = info->map;
    c->playerId = info->playerId;
    c->observer = info->observer;
}

// ---- until the game messages fill them -----------------------------------------------------------
namespace {
struct ServerValue {
    std::string name;
    int value;
};
std::vector<ServerValue> s_serverValues;
}  // namespace

int MissionCliGetServerValue(const char *name, int defaultValue) {
    ASSERT(name);
    for (const ServerValue &v : s_serverValues)
        if (v.name == name)
            return v.value;
    return defaultValue;
}

void MissionCliSetServerValueForTest(const char *name, int value) {
    if (!name) {
        s_serverValues.clear();
        return;
    }
    for (ServerValue &v : s_serverValues)
        if (v.name == name) {
            v.value = value;
            return;
        }
    s_serverValues.push_back({name, value});
}

static MissionCliTransferKey s_transferKey;

u32 MissionCliGetDistrictNumber() {
    LogMsg(LOG_TYPE_DEBUG, "MissionCliGetDistrictNumber()");
    return 0;
}

void MissionCliGetTransferKey(MissionCliTransferKey *key) {
    LogMsg(LOG_TYPE_DEBUG, "MissionCliGetTransferKey(%p)", static_cast<void *>(key));
    *key = s_transferKey;
}

void MissionCliSetTransferKey(const MissionCliTransferKey *key) {
    LogMsg(LOG_TYPE_DEBUG, "MissionCliSetTransferKey(%p)", static_cast<const void *>(key));
    s_transferKey = key ? *key : MissionCliTransferKey{};
}
