// Stand-in until the log lands: prints to stderr.
#include <stdarg.h>
#include <stdio.h>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"

void LogMsg(int severity, const char *format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    StrPrintfV(text, sizeof(text), format, args);
    va_end(args);
    fprintf(stderr, "log %d: %s\n", severity, text);
}
