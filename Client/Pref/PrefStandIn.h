// Stand-ins for the neighbours the preferences call whose own modules have not landed yet (the
// user interface's mapping tables, the chat language rule). Each goes when its module arrives.
#pragma once

#include "Base/Lang/LangApi.h"
#include "Base/Os/OsTypes.h"
#include "Client/Pref/PrefTable.h"

// ---- user interface and chat ----------------------------------------------------------------------
void UiGetPrefMapping(unsigned pref, const PrefValueMapping **table, unsigned *count);
BOOL ChatIsLanguageValid(LANGUAGE language);
