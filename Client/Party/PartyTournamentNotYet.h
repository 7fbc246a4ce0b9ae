// Stand-in for the mission client's tournament calls, which are not built yet: no tournament is
// known and a notice reaches no one. Goes when the mission client's tournaments land.
#pragma once

#include "Base/Os/OsTypes.h"

BOOL PartyTournamentExists(u32 tournamentId);
// The team type of a known tournament.
u32 PartyTournamentGetTeamType(u32 tournamentId);
// The party's ready state or server value changed.
void PartyTournamentUpdateNotice();
