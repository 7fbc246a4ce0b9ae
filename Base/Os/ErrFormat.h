// A formatter that is safe inside a signal handler: no allocation, no locks, no locale. It knows
// the printf conversions the crash report uses: d i u x X c s p %, the flags - + blank # 0, width
// and precision (numbers or *), and the lengths l, ll and z. %S prints a UTF-16 string as UTF-8;
// a NULL string prints "(null)"; %p prints 16 upper-case hex digits.
#pragma once

#include <stdarg.h>

#include "Base/Os/OsTypes.h"

// Writes at most bytes - 1 characters and a terminator (nothing when bytes is 0) and returns the
// length the whole text would have, as snprintf does.
size_t ErrFormat(char *dst, size_t bytes, const char *format, ...);
size_t ErrFormatV(char *dst, size_t bytes, const char *format, va_list args);
