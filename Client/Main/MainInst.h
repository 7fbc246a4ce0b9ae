// The install check at start: a copy started outside its installed location, or asked to
// uninstall, offers the install splash's choices before anything else opens.
#pragma once

#include "Base/Os/OsTypes.h"

// Gives the installer its texts and the game's identity; once.
void MainInstInitialize();
// FALSE: the program must end now. Client start passes mode 0.
BOOL MainInstCheck(int mode);
// TRUE when MainInstCheck found this copy installed.
BOOL MainInstIsInstalled();

// Tests: the installed-copy flag back to 0 and the real program path; a program path of the
// test's own (NULL: the real one).
void MainInstResetForTest();
void MainInstSetProgramPathForTest(const char16_t *path);
