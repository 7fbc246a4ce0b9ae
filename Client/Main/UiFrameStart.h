// The user interface's part of start-up that draws: the graphics device, the frame system, the
// game's fonts, text styles and forms.
#pragma once

#include "Base/Os/OsTypes.h"

struct LoginDefaults;

// FALSE when no device could be made: the player has been told and the context is quitting.
BOOL UiFrameStart(const LoginDefaults *block);
void UiFrameStop();
