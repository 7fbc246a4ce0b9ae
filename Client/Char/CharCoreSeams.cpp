// A stand-in for the mission client's team table.
#include "Client/Char/CharCoreSeams.h"

// Static storage starts this and s_team as null pointers, so queries answer 0, FALSE or null until
// a setter runs.
static u32 (*s_teamPartyFind)(u32, u32);
static CharCoreTeamProcs s_team;

u32 MissionCliTeamPartyFind(u32 team, u32 index) {
    return s_teamPartyFind ? s_teamPartyFind(team, index) : 0;
}

void CharCoreSetTeamPartyFind(u32 (*find)(u32 team, u32 index)) {
    s_teamPartyFind = find;
}

BOOL MissionCliValidateTeam(u32 teamToken) {
    // Each pointer is tested separately, so a partly filled set works.
    return s_team.validateTeam ? s_team.validateTeam(teamToken) : FALSE;
}

u32 MissionCliTeamPartyGetColor(u32 party) {
    return s_team.partyGetColor ? s_team.partyGetColor(party) : 0;
}

const GuildCape *MissionCliTeamPartyGetCape(u32 party) {
    return s_team.partyGetCape ? s_team.partyGetCape(party) : nullptr;
}

// The struct is copied, so the caller's may go away; null clears all three pointers.
void CharCoreSetTeamProcs(const CharCoreTeamProcs *procs) {
    s_team = procs ? *procs : CharCoreTeamProcs{};
}
