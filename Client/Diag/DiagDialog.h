// The network diagnostics' dialog on the alert toolkit: the runner of Net/DiagLib with its six
// labels and statuses and one button, the game window hidden around it.
#pragma once

#include "Base/Os/OsTypes.h"

// Runs the diagnostics with their dialog and returns its result: 1 when the results were asked
// for (the log is then opened), else 0. Without a display the progress and the log's path go to
// stderr and the result is 0.
int DiagRunDialog(const char16_t *logPath);
