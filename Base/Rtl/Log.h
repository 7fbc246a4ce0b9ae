// Stand-in until the log lands: prints to stderr.
#pragma once

#include <stdarg.h>
#include <stdio.h>

enum : unsigned { LOG_TYPE_DEBUG, LOG_TYPE_PERF, LOG_TYPE_ERROR, LOG_TYPE_FATAL, LOG_NUM_LOGTYPES };

inline void LogMsg(unsigned severity, const char *format, ...) {
    va_list args;
    va_start(args, format);
    fprintf(stderr, "log %u: ", severity);
    vfprintf(stderr, format, args);
    fputc('\n', stderr);
    va_end(args);
}
