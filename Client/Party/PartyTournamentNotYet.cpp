/*
 * Answers each tournament query with FALSE or zero and ignores notices.
 */
#include "Client/Party/PartyTournamentNotYet.h"

BOOL PartyTournamentExists(u32) {
    return FALSE;
}

u32 PartyTournamentGetTeamType(u32) {
    return 0;
}

void PartyTournamentUpdateNotice() {}
