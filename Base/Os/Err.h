// The crash log that failed checks are appended to.
#pragma once

#include "Base/Os/OsTypes.h"

// The crash log's file name inside the log directory.
#define ERR_CRASH_LOG_NAME "Marrowin.log"

// Sets the directory of the crash log (UTF-8). Until set, it is $VY_LOG_DIR, else the program's
// data folder ($XDG_DATA_HOME/Veyrmont, else ~/.local/share/Veyrmont).
void ErrSetLogDir(const char *dir);
// The crash log's directory as set, or its default; FALSE when it does not fit.
BOOL ErrGetLogDir(char *dst, size_t dstBytes);
// Writes the crash log's full path into dst; FALSE when it does not fit.
BOOL ErrGetCrashLogPath(char *dst, size_t dstBytes);
