// The player's party commands: each judges what the client knows (its flags, the own party, the
// lists) before it sends, and a refusal it can name reports a result code instead.
#include <cstring>
#include <string>

#include "Base/Rtl/Log.h"
#include "Client/Party/PartyCli.h"
#include "Client/Party/PartyCliInt.h"
#include "Client/Party/PartyMsg.h"
#include "Client/Party/PartyMsgInt.h"
#include "Client/World/World.h"
#include "Client/World/WorldLimits.h"
#include "Client/World/WorldMsg.h"
#include "Client/World/WorldUiMsg.h"
#include "Client/World/WorldUiPayload.h"

namespace {

constexpr u32 PENDING_FLAGS = PARTY_CLIENT_LOCK_PENDING | PARTY_CLIENT_A2_PENDING | PARTY_CLIENT_ENTRY_PENDING;
// Result texts and party reports go to the chat on this channel.
constexpr u32 CHAT_CHANNEL_PARTY = 10;

BOOL Has(u32 flag) {
    return (PartyFlagsGet() & flag) != 0;
}

// The commands that act on the own party send nothing before the server has named it.
BOOL OwnParty(const char *command) {
    if (PartyCliGetContext()->client.m_partyClient)
        return TRUE;
    LogMsg(LOG_TYPE_DEBUG, "%s: no party yet, nothing sent", command);
    return FALSE;
}

// A text argument cut to units, the terminator not counted; the send leaves a field empty
// rather than cut it.
std::u16string Cut(const char16_t *text, unsigned units) {
    std::u16string cut = text ? text : u"";
    if (cut.size() > units)
        cut.resize(units);
    return cut;
}

// The lock requests and 0xa2: a refusal goes to the chat and the invite-error message.
u32 LockRequest(u32 id, BOOL unlock) {
    u32 code;
    if (Has(PENDING_FLAGS))
        code = PARTY_RESULT_PENDING;
    else if (Has(PARTY_CLIENT_SERVER_LOCK) != unlock)
        code = PARTY_RESULT_LOCK_STATE;
    else if (!Has(PARTY_CLIENT_MANAGER))
        code = PARTY_RESULT_NOT_MANAGER;
    else {
        PartyCliSend(id, {});
        PartyFlagsChange(PARTY_CLIENT_LOCK_PENDING, 0);
        return PARTY_RESULT_ALLOWED;
    }
    PartyReport(UI_MSG_PARTY_INVITE_ERROR, code, TRUE);
    return code;
}

// Battle entry and mission start: a refusal clears the pending flag and reports.
u32 Refuse(u32 code) {
    PartyFlagsChange(0, PARTY_CLIENT_ENTRY_PENDING);
    PartyReportText(code, PARTY_TEXT_KIND_RESULT, PartyCliResultText(code, nullptr));
    return code;
}

}  // namespace

// ---- shared with the handlers -----------------------------------------------------------------------
u32 PartyFlagsGet() {
    return PartyCliGetContext()->client.flags;
}

void PartyFlagsChange(u32 set, u32 clear) {
    u32 &flags = PartyCliGetContext()->client.flags;
    flags = (flags | set) & ~clear;
}

void PartyReport(u32 uiMsg, u32 code, BOOL toChat) {
    const char16_t *text = PartyCliResultText(code, nullptr);
    if (toChat)
        CommCliPostText(CHAT_CHANNEL_PARTY, text);
    const WorldPartyCodeText report = {code, text};
    WorldUiPost(uiMsg, &report);
}

void PartyReportText(u32 code, u32 kind, const char16_t *text) {
    const WorldPartyText report = {code, kind, text};
    WorldUiPost(UI_MSG_PARTY_TEXT, &report);
}

// ---- commands ---------------------------------------------------------------------------------------
u32 PartyCliRequestLock() {
    return LockRequest(0x97, FALSE);
}

u32 PartyCliRequestUnlock() {
    return LockRequest(0x98, TRUE);
}

u32 PartyCliRequestA2() {
    if (Has(PARTY_CLIENT_A2_PENDING | PARTY_CLIENT_ENTRY_PENDING)) {
        PartyReport(UI_MSG_PARTY_INVITE_ERROR, PARTY_RESULT_LOCK_STATE, TRUE);
        return PARTY_RESULT_LOCK_STATE;
    }
    if (!OwnParty("PartyCliRequestA2"))
        return 0;
    PartyCliSend(0xa2, {});
    PartyFlagsChange(PARTY_CLIENT_A2_PENDING, 0);
    return PARTY_RESULT_ALLOWED;
}

void PartyCliSetModeB(BOOL on) {
    if (!OwnParty("PartyCliSetModeB"))
        return;
    PartyFlagsPut(PARTY_CLIENT_MODE_B, on);
    PartyCliSend(0x9a, {on ? 1u : 0u});
}

namespace {

// Accept, cancel and decline name a party of one of the request lists.
void RequestAnswer(u32 id, u32 partyId, PartyRequestList list, const char *command) {
    if (!OwnParty(command) || !Has(PARTY_CLIENT_MANAGER))
        return;
    const PartyClient::Party *party = partyId ? PartyCliResolve(partyId) : nullptr;
    if (!party || party->link != list) {
        LogMsg(LOG_TYPE_DEBUG, "%s: party %u has no request, nothing sent", command, partyId);
        return;
    }
    PartyCliSend(id, {partyId});
}

// Invites and kicks need the own party and the management flag.
BOOL Manage(const char *command) {
    return OwnParty(command) && Has(PARTY_CLIENT_MANAGER);
}

}  // namespace

void PartyCliAcceptRequest(u32 partyId) {
    RequestAnswer(0x9b, partyId, PARTY_REQUEST_IN, "PartyCliAcceptRequest");
}

void PartyCliCancelRequest(u32 partyId) {
    RequestAnswer(0x9c, partyId, PARTY_REQUEST_OUT, "PartyCliCancelRequest");
}

void PartyCliDeclineRequest(u32 partyId) {
    RequestAnswer(0x9d, partyId, PARTY_REQUEST_IN, "PartyCliDeclineRequest");
}

void PartyCliInvitePlayer(u32 playerId) {
    if (Manage("PartyCliInvitePlayer"))
        PartyCliSend(0x9e, {playerId});
}

void PartyCliInviteAgent(u32 agentId) {
    if (Manage("PartyCliInviteAgent"))
        PartyCliSend(0x9f, {agentId});
}

void PartyCliInviteByName(const char16_t *name) {
    if (!Manage("PartyCliInviteByName"))
        return;
    PartyCliSend(0xa0, {}, Cut(name, 19).c_str());
}

void PartyCliLeaveParty() {
    if (!OwnParty("PartyCliLeaveParty"))
        return;
    if (PartyCliGetPlayerCount(0) + PartyCliGetHeroCount(0) + PartyCliGetHenchmanCount(0) < 2)
        return;
    PartyCliSend(0xa1, {});
}

u32 PartyCliEnterBattleEntry(u32 index, const char16_t *text) {
    u32 code = PARTY_RESULT_LOCK_STATE;
    if (Has(PENDING_FLAGS))
        code = PARTY_RESULT_PENDING;
    else if (Has(PARTY_CLIENT_SERVER_LOCK) && !PartyCliHasServerEntry()) {
        if (!Has(PARTY_CLIENT_MANAGER))
            code = PARTY_RESULT_NOT_MANAGER;
        else if (index && PartyCliGetBattleEntry(index))
            code = PARTY_RESULT_ALLOWED;
    }
    if (code != PARTY_RESULT_ALLOWED)
        return Refuse(code);
    PartyCliSend(0xa3, {index}, Cut(text, 63).c_str());
    PartyFlagsChange(PARTY_CLIENT_ENTRY_PENDING, 0);
    return code;
}

u32 PartyCliEnterBattleByTournament(u32 tournamentId) {
    u32 index = 0;
    u32 position = 0;
    while (const PartyBattleEntry *entry = PartyCliBattleEntryEnum(&position)) {
        if (entry->tournamentId == tournamentId) {
            index = entry->index;
            break;
        }
    }
    return PartyCliEnterBattleEntry(index, u"");
}

u32 PartyCliStartMission(u32 missionId, u32 value, u32 value2) {
    if (Has(PENDING_FLAGS))
        return Refuse(PARTY_RESULT_PENDING);
    if (PartyCliHasServerEntry())
        return Refuse(PARTY_RESULT_LOCK_STATE);
    if (!Has(PARTY_CLIENT_MANAGER))
        return Refuse(PARTY_RESULT_NOT_MANAGER);
    if (!OwnParty("PartyCliStartMission"))
        return 0;
    if (missionId == WORLD_MISSION_LIMIT) {
        PartyCliSend(0xa4, {value2});
    } else {
        PartyCliSend(0xa5, {missionId, value, value2});
    }
    PartyFlagsChange(PARTY_CLIENT_ENTRY_PENDING, 0);
    return PARTY_RESULT_ALLOWED;
}

void PartyCliAcceptRedirect() {
    if (!Has(PARTY_CLIENT_MANAGER) || !Has(PARTY_CLIENT_REDIRECT) || Has(PENDING_FLAGS) || PartyCliHasServerEntry())
        return;
    PartyCliSend(0xa6, {});
    PartyFlagsChange(PARTY_CLIENT_ENTRY_PENDING, 0);
}

void PartyCliRequestAA() {
    if (Has(PARTY_CLIENT_MANAGER))
        PartyCliSend(0xaa, {});
}

void PartyCliKickHenchman(u32 agentId) {
    if (Manage("PartyCliKickHenchman"))
        PartyCliSend(0xab, {agentId});
}

void PartyCliKickPlayer(u32 playerId) {
    if (Manage("PartyCliKickPlayer"))
        PartyCliSend(0xac, {playerId});
}

void PartyCliSetValueAE(u32 value) {
    if (OwnParty("PartyCliSetValueAE"))
        PartyCliSend(0xae, {value});
}

void PartyCliTravelByKey(const u8 key[16], u32 value) {
    ASSERT(key);
    const MsgSendEntry *entry = PartyMsgSendEntry(0xaf);
    WorldMsgWriter w(entry);
    w.Set(2, value);
    // The writer has no blob setter: the key goes into a copy of its record.
    u8 record[WORLD_MSG_MAX_SEND_BYTES];
    std::memcpy(record, w.Record(), w.Bytes());
    WorldMsgFieldPlace place;
    ASSERT(WorldMsgFieldLocate(entry->cmds, entry->count, 1, 0, &place));
    std::memcpy(record + place.offset, key, 16);
    WorldSend(record, w.Bytes());
}

void PartyCliTravelToMap(u32 mapId, u32 value1, u32 value2, u32 value3, u32 value4) {
    PartyCliSend(0xb0, {mapId, value1, value2, value3, value4 & 0xff});
}

void PartyCliTravelB1(u32 value) {
    PartyCliSend(0xb1, {value});
}
