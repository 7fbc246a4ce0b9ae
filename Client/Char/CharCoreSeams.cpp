// A stand-in for the mission client's team table.
#include "Client/Char/CharCoreSeams.h"

static u32 (*s_teamPartyFind)(u32, u32);

u32 MissionCliTeamPartyFind(u32 team, u32 index) {
    return s_teamPartyFind ? s_teamPartyFind(team, index) : 0;
}

void CharCoreSetTeamPartyFind(u32 (*find)(u32 team, u32 index)) {
    s_teamPartyFind = find;
}
