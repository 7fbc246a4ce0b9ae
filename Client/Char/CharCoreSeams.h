// The mission client's team table, which the agent and gadget messages ask for a game's teams and
// their parties: until it lands, no team is known and none has parties (tests answer for it).
#pragma once

#include "Base/Os/OsTypes.h"
#include "Client/World/World.h"

// The index-th party of a game team, 0 when none.
u32 MissionCliTeamPartyFind(u32 team, u32 index);
// Tests: who answers MissionCliTeamPartyFind (null: no parties).
void CharCoreSetTeamPartyFind(u32 (*find)(u32 team, u32 index));

// Nonzero when the current game's team table holds the token.
BOOL MissionCliValidateTeam(u32 teamToken);
// A party's team colour index (0 when unknown) and its guild cape (null when it has none).
u32 MissionCliTeamPartyGetColor(u32 party);
const GuildCape *MissionCliTeamPartyGetCape(u32 party);
// Tests: who answers the three calls above (null: no team known, colour 0, no cape).
struct CharCoreTeamProcs {
    BOOL (*validateTeam)(u32 teamToken);
    u32 (*partyGetColor)(u32 party);
    const GuildCape *(*partyGetCape)(u32 party);
};
void CharCoreSetTeamProcs(const CharCoreTeamProcs *procs);
