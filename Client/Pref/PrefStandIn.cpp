#include "Client/Pref/PrefStandIn.h"

#include <string.h>

#include "Base/Rtl/Log.h"
#include "Client/Pref/Pref.h"
#include "Engine/Event/EvtFrameMsg.h"

static PrefStandInLog s_log;

PrefStandInLog *PrefStandInGetLog() {
    return &s_log;
}

void PrefStandInResetForTest() {
    s_log.charCalls = 0;
    s_log.charData.SetCountFewer(0);
}

void CharCliSendPreferences(unsigned bytes, const void *data) {
    if (bytes > CHAR_PREFERENCE_BYTES) {
        LogMsg(LOG_TYPE_ERROR, "CharCliSendPreferences: character record too large (%u bytes)", bytes);
        return;
    }
    ++s_log.charCalls;
    s_log.charData.Assign((const u8 *)data, bytes);
}

void UiGetPrefMapping(unsigned, const PrefValueMapping **table, unsigned *count) {
    static const PrefValueMapping s_identity[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}};
    *table = s_identity;
    *count = (unsigned)(sizeof(s_identity) / sizeof(s_identity[0]));
}

BOOL ChatIsLanguageValid(LANGUAGE language) {
    return language != 7;
}
