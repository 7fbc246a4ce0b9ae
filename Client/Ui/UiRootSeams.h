// Stand-ins for the calls the root frame makes into the shell's pieces not built yet: screenshots.
// Each logs one debug line "Root stand-in: Name(args)" and keeps "Name(args)" for tests; each goes
// with the piece that builds the real thing.
#pragma once

#include <string>
#include <vector>

#include "Base/Os/OsTypes.h"
#include "Engine/Frame/Frame.h"

// Screenshots: prepared on the key press, taken at the end of the drawn frame.
void UiScreenBeginCapture(BOOL includeUi);
void UiScreenFinishCapture();

// The stand-in calls' lines since the last take.
std::vector<std::string> UiRootSeamTakeCalls();
