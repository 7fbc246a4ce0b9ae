/*
 * Answers who is playing and where from a MissionCliContext that belongs to the current property
 * context. The setters and plain getters look that context up again on each call, so an answer
 * follows whichever context is current. Mission properties such as flags, type and world are not
 * kept there: the stored mission id is used to find a constant record, and the game type comes
 * from that record's type code through a fixed table. Two territory checks ask the network layer
 * instead.
 */
#include "Client/Mission/MissionCli.h"

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Client/Const/Const.h"
#include "Client/Mission/MissionCliInt.h"
#include "Client/World/World.h"
#include "Net/Msg/MsgChannel.h"

namespace {

// Outside a context (start-up, tools) the answers are those of no game.
MissionCliContext s_noContext;

// The slot owns this object; DestroySlot must delete it as the same type, since the slot carries
// it as a bare void pointer.
void *CreateSlot() {
    return new MissionCliContext;
}

void DestroySlot(void *state) {
    delete (MissionCliContext *)state;
}

}  // namespace

// Never returns null, so callers dereference the result unchecked. With no current context, or an
// empty slot, they share one static object, and whatever a setter writes there stays for later
// calls.
MissionCliContext *MissionCliGetContext() {
    if (PropContextGet())
        if (void *slot = PropGetSlot(PROP_SLOT_MISSION))
            return (MissionCliContext *)slot;
    return &s_noContext;
}

void MissionCliRegister() {
    PropRegisterCreate(PROP_SLOT_MISSION, CreateSlot);
    PropRegisterDestroy(PROP_SLOT_MISSION, DestroySlot);
}

// ---- names ---------------------------------------------------------------------------------------

void MissionCliSetCharacterKey(const u32 key[4]) {
    // The size comes from the member because the array parameter is really a pointer, whose sizeof
    // would be that of a pointer.
    std::memcpy(MissionCliGetContext()->characterKey, key, sizeof(MissionCliContext::characterKey));
}

void MissionCliSetCharacterName(const char16_t *name) {
    MissionCliContext *c = MissionCliGetContext();
    // A null name is stored as empty text; the bound counts characters, not bytes.
    StrCopy(c->characterName, name ? name : u"", std::size(c->characterName));
}

void MissionCliSetLoginName(const char16_t *name) {
    MissionCliContext *c = MissionCliGetContext();
    StrCopy(c->loginName, name ? name : u"", std::size(c->loginName));
}

const u32 *MissionCliGetCharacterKey() {
    return MissionCliGetContext()->characterKey;
}

// Points into the context's own buffer, so a later set changes the text under a caller that kept
// the pointer.
const char16_t *MissionCliGetCharacterName() {
    return MissionCliGetContext()->characterName;
}

const char16_t *MissionCliGetLoginName() {
    return MissionCliGetContext()->loginName;
}

// ---- queries -------------------------------------------------------------------------------------

namespace {

// The current mission's constant record; null without a mission.
const MissionClientData *CurrentMissionData() {
    u32 mission = MissionCliGetContext()->mission;
    // MISSION_NONE doubles as the table bound: ids 0 to 876 are looked up, 877 and above give
    // null.
    return mission < MISSION_NONE ? ConstMissionGetClientData(mission) : nullptr;
}

}  // namespace

BOOL MissionCliIsConnecting() {
    return (MissionCliGetContext()->gameFlags & (MISSION_GAME_CONNECTING | MISSION_GAME_REDIRECTING)) != 0;
}

BOOL MissionCliIsConnected() {
    return (MissionCliGetContext()->playerFlags & PLAYER_FLAG_CONNECTED) != 0;
}

BOOL MissionCliIsGameReady() {
    return (MissionCliGetContext()->gameFlags & MISSION_GAME_READY) != 0;
}

BOOL MissionCliIsPrivileged() {
    return (MissionCliGetContext()->playerFlags & PLAYER_FLAG_PRIVILEGED) != 0;
}

BOOL MissionCliIsGameMaster() {
    return (MissionCliGetContext()->playerFlags & PLAYER_FLAG_GAME_MASTER) != 0;
}

BOOL MissionCliIsObserver() {
    return (MissionCliGetContext()->playerFlags & PLAYER_FLAG_OBSERVER) != 0;
}

u32 MissionCliGetPlayerId() {
    return MissionCliGetContext()->playerId;
}

u32 MissionCliGetMission() {
    return MissionCliGetContext()->mission;
}

u32 MissionCliGetPlayerMission() {
    return MissionCliGetContext()->playerMission;
}

u32 MissionCliGetMap() {
    return MissionCliGetContext()->map;
}

u32 MissionCliGetPlayerMap() {
    return MissionCliGetContext()->playerMap;
}

int MissionCliGetTerritory() {
    return MissionCliGetContext()->territory;
}

int MissionCliGetLanguage() {
    return MissionCliGetContext()->language;
}

u64 MissionCliGetServerTime() {
    // Unsigned addition wraps, so a negative offset works: -10,000,000 (one second in FILETIME's
    // 100 ns units) gives a time one second earlier.
    return TimeGetFileTime() + (u64)MissionCliGetContext()->serverTimeOffset;
}

u32 MissionCliGetSummaryValue() {
    return MissionCliGetContext()->summaryValue;
}

u32 MissionCliGetMissionFlags() {
    const MissionClientData *data = CurrentMissionData();
    return data ? data->flags : 0;
}

// 0 is ambiguous here: it is the answer without a mission, but also a type code that
// MissionGameTypeOf maps.
u32 MissionCliGetMissionType() {
    const MissionClientData *data = CurrentMissionData();
    return data ? data->mapType : 0;
}

u32 MissionCliGetWorld() {
    const MissionClientData *data = CurrentMissionData();
    return data ? data->worldList : 0;
}

BOOL MissionCliIsChapterFive() {
    const MissionClientData *data = CurrentMissionData();
    return data && data->campaign == 5;
}

// Judged by the account's territory, not by the district territory that MissionCliGetTerritory
// returns.
BOOL MissionCliIsAltContentTerritory() {
    int territory = MissionCliNet()->getAccountTerritory();
    return territory == 5 || territory == 6;
}

BOOL MissionCliIsCrossTerritory() {
    const MissionClientData *data = CurrentMissionData();
    if (data && data->mapType == 4)
        return TRUE;
    // Needs no mission record, so this can hold even when no mission is current.
    if (MissionCliNet()->getCurrentTerritory() == -2)
        return TRUE;
    // The flag and type 6 count only on a game map; type 4 above counts on any map kind.
    return data && MissionCliGetContext()->map == MISSION_MAP_GAME && ((data->flags & 0x40000) || data->mapType == 6);
}

// The first matching row wins, so row order matters. Type code 5 gives 3 in mode 0 and 4 in any
// other mode; type code 10 has a row only for mode 0 and otherwise gives MISSION_GAME_TYPES.
u32 MissionGameTypeOf(u32 typeCode, u32 mode) {
    // {mode column, type code, game type} in lookup order: column 1 serves mode 0 (outposts),
    // column 0 any other mode (game instances). Type code 13 meets its outpost row 13 -> 0 first.
    static const u8 s_rows[][3] = {
        {1, 1, 5},  {1, 0, 5},  {1, 6, 5},  {1, 7, 5},  {1, 15, 5}, {1, 19, 15}, {1, 13, 0}, {1, 5, 3},
        {1, 8, 3},  {1, 9, 3},  {1, 10, 3}, {1, 11, 3}, {1, 13, 3}, {1, 4, 2},   {1, 12, 7}, {0, 20, 16},
        {0, 16, 6}, {0, 1, 6},  {0, 0, 6},  {0, 6, 6},  {0, 7, 6},  {0, 5, 4},   {0, 8, 4},  {0, 9, 4},
        {0, 11, 4}, {0, 2, 1},  {0, 14, 1}, {0, 18, 1}, {0, 3, 10}, {0, 12, 8},
    };
    const u8 column = mode ? 0 : 1;
    for (const u8 *row : s_rows)
        if (row[0] == column && row[1] == typeCode)
            return row[2];
    return MISSION_GAME_TYPES;
}

// The id is checked first because the record is dereferenced without a null test.
u32 MissionCliGetGameType(u32 mission, u32 mode) {
    if (mission >= MISSION_NONE)
        return MISSION_GAME_TYPES;
    return MissionGameTypeOf(ConstMissionGetClientData(mission)->mapType, mode);
}

void MissionCliSetGameInfoForTest(const MissionCliGameInfo *info) {
    static const MissionCliGameInfo s_none = {MISSION_MAPS, 0, FALSE};
    if (!info)
        info = &s_none;
    MissionCliContext *c = MissionCliGetContext();
    c->map = info->map;
    c->playerId = info->playerId;
    // Only the observer bit changes; the connected, privileged and game master bits keep their
    // state.
    c->playerFlags = info->observer ? c->playerFlags | PLAYER_FLAG_OBSERVER : c->playerFlags & ~PLAYER_FLAG_OBSERVER;
}

u32 MissionCliGetDistrictNumber() {
    LogMsg(LOG_TYPE_DEBUG, "MissionCliGetDistrictNumber()");
    return 0;
}

void MissionCliGetTransferKey(MissionCliTransferKey *key) {
    *key = MissionCliGetContext()->connect.transferKey;
}

void MissionCliSetTransferKey(const MissionCliTransferKey *key) {
    MissionCliGetContext()->connect.transferKey = key ? *key : MissionCliTransferKey{};
}
