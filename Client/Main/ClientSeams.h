// Seams: the calls client start-up and shutdown make into subsystems that have not landed yet.
// A section goes when its subsystem arrives.
#pragma once

#include "Base/Os/OsTypes.h"

// ---- pre-game ---------------------------------------------------------------------------------------
// The text system's download procedure and every language's string files, until the interface's
// language registers them.
void ClientSeamsRegisterTextFiles();
// The start-up sign-in's stand-in stops following its replies.
void ClientSeamsStop();
