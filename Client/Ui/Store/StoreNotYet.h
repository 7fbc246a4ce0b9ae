// The store's services that have not landed: stand-in calls that log their names.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Engine/Frame/Frame.h"

// The skin border class of the game's panels, not built yet: it draws nothing.
int UiCtlFrameSkinProc(const FrameMsgHdr *hdr, void *msgData, void *result);

// Applies a language change held back while the store was open.
void UiLanguageIsAvailable();
