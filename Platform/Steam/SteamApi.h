// Our stand-in for the storefront's client library: nothing of it is on this machine, so
// initialisation always fails and the client runs without it (as when not started from there).
#pragma once

#include "Base/Os/OsTypes.h"

// FALSE: the library is not available.
BOOL SteamApiInit();
void SteamApiShutdown();

// An account id as "[%s:%u:%u]": the account-type letter of bits 20-23 of the high word (1 "U",
// 3 "G", 4 "A", 7 "g", 10 "a", any other "?"), the high word's top 8 bits and the low word.
// Returns dst (cut to dstChars - 1 characters).
char *SteamIdFormat(u64 id, char *dst, unsigned dstChars);
