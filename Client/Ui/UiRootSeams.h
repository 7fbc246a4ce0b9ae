// Stand-ins for the calls the root frame makes into the shell's pieces not built yet: the window
// buttons' art and the download indicators. Each logs one debug line
// "Root stand-in: Name(args)" and keeps "Name(args)" for tests; each goes with the piece that builds
// the real thing.
#pragma once

#include <string>
#include <vector>

#include "Base/Os/OsTypes.h"
#include "Engine/Frame/Frame.h"
#include "Client/Ui/UiDnStat.h"

// The window buttons "BtnExit", "BtnRestore" and "BtnMin": a plain button until their art lands,
// so a click still notifies the root.
int UiArtWindowButtonProc(const FrameMsgHdr *hdr, void *msgData, void *result);

// The stand-in calls' lines since the last take.
std::vector<std::string> UiRootSeamTakeCalls();
