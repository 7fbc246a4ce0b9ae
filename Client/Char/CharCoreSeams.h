// The mission client's team table, which the agent messages ask for a team's parties: until it
// lands, no team has parties (tests answer for it).
#pragma once

#include "Base/Os/OsTypes.h"

// The index-th party of a game team, 0 when none.
u32 MissionCliTeamPartyFind(u32 team, u32 index);
// Tests: who answers MissionCliTeamPartyFind (null: no parties).
void CharCoreSetTeamPartyFind(u32 (*find)(u32 team, u32 index));
