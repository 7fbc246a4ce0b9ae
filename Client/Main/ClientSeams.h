// Seams: the calls client start-up and shutdown make into subsystems that have not landed yet.
// A section goes when its subsystem arrives.
#pragma once

#include "Base/Os/OsTypes.h"

// ---- pre-game ---------------------------------------------------------------------------------------
// The start-up sign-in's stand-in stops following its replies.
void ClientSeamsStop();
