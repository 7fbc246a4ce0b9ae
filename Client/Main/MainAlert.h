// Messages the client shows before it has a window of its own.
#pragma once

#include "Base/Os/OsTypes.h"

// TRUE when the session has a display a message box could appear on.
BOOL MainDisplayPresent();
// An error message box (UTF-8) captioned with the game's name; without a display, or when the box
// cannot be shown, the text goes to stderr. Always logged.
void MainShowError(const char *text);
