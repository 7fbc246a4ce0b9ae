// Stand-ins for the neighbours the preferences call whose own modules have not landed yet (the
// character client, the user interface's mapping tables, the chat language rule). Each goes when
// its module arrives. The character client's stand-in keeps what it is given so that tests can
// read it back.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Array.h"
#include "Client/Lang/LangApi.h"
#include "Client/Pref/PrefTable.h"

// ---- character client -----------------------------------------------------------------------------
constexpr unsigned CHAR_PREFERENCE_BYTES = 256;
void CharCliSendPreferences(unsigned bytes, const void *data);

// ---- user interface and chat ----------------------------------------------------------------------
void UiGetPrefMapping(unsigned pref, const PrefValueMapping **table, unsigned *count);
BOOL ChatIsLanguageValid(LANGUAGE language);

// ---- what the stand-ins were given, for tests -------------------------------------------------------
struct PrefStandInLog {
    unsigned charCalls = 0;
    TArray<u8> charData;
};
PrefStandInLog *PrefStandInGetLog();
void PrefStandInResetForTest();
