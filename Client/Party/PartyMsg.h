// The party module's game messages: its send and receive tables on the game channel (built from
// PartyMsgRows.h), the one dispatch every receive entry names, and the player's party commands.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Net/Msg/MsgChannel.h"

constexpr unsigned PARTY_MSG_SEND_COUNT = 27;
// 0x1b1 to 0x1e4 less the mission module's 0x1d3.
constexpr unsigned PARTY_MSG_RECV_COUNT = 51;

// Adds both tables to the game channel; one entry of the game connection's module list.
void PartyCliRegisterFormats();
const MsgSendEntry *PartyMsgGetSendTable(unsigned *count);
const MsgRecvEntry *PartyMsgGetRecvTable(unsigned *count);

// Checks the record against the module's bounds, then hands it to its handler; always 1, so no
// party message ends the connection. A refused record goes to WorldDrop.
int PartyMsgDispatch(const void *msg, void *param);

// ---- commands (the search commands are in PartyCli.h). Those that act on the own party send
// nothing before the server has named it; a refusal with a result code reports it in a UI message
// and sends nothing. Results are PARTY_RESULT_* codes, 81 sent, 0 refused without a code.
u32 PartyCliRequestLock();
u32 PartyCliRequestUnlock();
u32 PartyCliRequestA2();
void PartyCliSetModeB(BOOL on);
void PartyCliAcceptRequest(u32 partyId);
void PartyCliCancelRequest(u32 partyId);
void PartyCliDeclineRequest(u32 partyId);
void PartyCliInvitePlayer(u32 playerId);
void PartyCliInviteAgent(u32 agentId);
// The name is cut to 19 units.
void PartyCliInviteByName(const char16_t *name);
// Sent only while the own party has a second member (players, heroes and henchmen).
void PartyCliLeaveParty();
u32 PartyCliEnterBattleEntry(u32 index, const char16_t *text);
u32 PartyCliEnterBattleByTournament(u32 tournamentId);
// missionId WORLD_MISSION_LIMIT (no mission) sends the short form, value2 alone.
u32 PartyCliStartMission(u32 missionId, u32 value, u32 value2);
void PartyCliAcceptRedirect();
void PartyCliRequestAA();
void PartyCliKickHenchman(u32 agentId);
void PartyCliKickPlayer(u32 playerId);
void PartyCliSetValueAE(u32 value);
// Travel requests of the screen state machine; no guard.
void PartyCliTravelByKey(const u8 key[16], u32 value);
void PartyCliTravelToMap(u32 mapId, u32 value1, u32 value2, u32 value3, u32 value4);
void PartyCliTravelB1(u32 value);
