// Stand-ins for the neighbours the preferences call whose own modules have not landed yet (the
// frame framework's keys, the character client, the user interface's mapping
// tables, the chat language rule). Each goes when its module arrives. The frame and carrier
// stand-ins keep what they are given so that tests can read it back.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Array.h"
#include "Client/Lang/LangApi.h"
#include "Client/Pref/PrefTable.h"

// ---- frame framework ------------------------------------------------------------------------------
// count must be the key map's 117 entries.
void FrameKeySetRemapTable(unsigned count, const u32 *keys);

// ---- character client -----------------------------------------------------------------------------
constexpr unsigned CHAR_PREFERENCE_BYTES = 256;
void CharCliSendPreferences(unsigned bytes, const void *data);

// ---- user interface and chat ----------------------------------------------------------------------
void UiGetPrefMapping(unsigned pref, const PrefValueMapping **table, unsigned *count);
BOOL ChatIsLanguageValid(LANGUAGE language);

// ---- what the stand-ins were given, for tests -------------------------------------------------------
struct PrefStandInLog {
    unsigned remapCalls = 0;
    u32 remap[117] = {};
    unsigned charCalls = 0;
    TArray<u8> charData;
};
PrefStandInLog *PrefStandInGetLog();
void PrefStandInResetForTest();
