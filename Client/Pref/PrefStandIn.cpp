/*
 * Answers every mapping request with the same static table, which pairs 0 to 7 with themselves,
 * and accepts every language except 7.
 */
#include "Client/Pref/PrefStandIn.h"

#include "Client/Pref/Pref.h"
#include "Engine/Event/EvtFrameMsg.h"

void UiGetPrefMapping(unsigned, const PrefValueMapping **table, unsigned *count) {
    static const PrefValueMapping s_identity[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}};
    *table = s_identity;
    *count = (unsigned)(sizeof(s_identity) / sizeof(s_identity[0]));
}

BOOL ChatIsLanguageValid(LANGUAGE language) {
    return language != 7;
}
