// The storefront's client library at network start-up and shutdown. Its absence is no error.
#pragma once

#include "Base/Os/OsTypes.h"

// TRUE when the library started (never with our stand-in); accessDenied is never set: nothing is
// written to disk.
BOOL VcSteamLoad(BOOL *accessDenied);
void VcSteamShutdown();
