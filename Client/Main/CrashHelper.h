// The report helper: the process a crash report starts as `Vy --crash-report TITLE FILE LINE`.
// It reads the report, the program's path, the ten dialog texts and the player's reply address
// (each ended by a zero byte) from stdin; with a display the crash dialog asks and sends, without
// one the CrashMailHeadless setting decides whether the report is mailed.
#pragma once

#include <stddef.h>

#include "Base/Os/OsTypes.h"

// The option that selects the helper; main checks for it before anything else.
#define CRASH_HELPER_OPTION "--crash-report"

// Runs the helper; the result is the process's exit code: 0 sent or nothing to send, 1 a send
// that failed, 2 bad arguments.
int CrashHelperMain(int argc, char **argv);

// What the helper does once it knows its input; input holds the bytes read from stdin.
int CrashHelperRun(const char *title, const char *file, unsigned line, const char *input, size_t bytes);
