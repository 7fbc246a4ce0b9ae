// Calendar and absolute times, the user's clock format, the performance counter, and identity.
#pragma once

#include "Base/Os/OsTypes.h"

struct TimeDesc {
    u32 year;
    u32 month;      // 1 to 12
    u32 day;        // 1 to 31
    u32 dayOfWeek;  // 0 Sunday
    u32 hour;
    u32 minute;
    u32 second;
};

// FILETIME (100 ns units since 1601-01-01 UTC) to calendar fields, in UTC or local time.
void OsTimeToDesc(u64 fileTime, TimeDesc *desc);
void OsTimeToLocalDesc(u64 fileTime, TimeDesc *desc);
// Calendar fields (day of week ignored) to FILETIME; 0 when the date is invalid.
u64 OsTimeFromDesc(const TimeDesc *desc);
// Servers' packed dates: days since 1900-01-01 in the low 16 bits, minutes in the high 16 bits.
u64 OsTimePackedToFileTime(u32 packed);

// Clock text flags from the user's time format: 1 24-hour, +4 two-digit hour, 2 am/pm marker.
unsigned OsGetClockFormat();
// The same from a time pattern written with H/h/m/s/t letters (HH:mm:ss, h:mm:ss tt ...).
unsigned OsClockFormatFromPattern(const char *pattern);
// The same pattern made from a strftime format (%H:%M:%S, %I:%M:%S %p ...).
void OsClockPatternFromStrftime(const char *format, char *pattern, size_t patternBytes);

// A monotonic counter (nanoseconds) and its conversions; PerfToUs keeps only the low 32 bits.
u64 OsTimeGetPerfCounter();
u64 OsTimeGetPerfFrequency();
u64 OsTimePerfToUs(u64 ticks);
u64 OsTimePerfToMs(u64 ticks);

// A new random GUID; FALSE with all zeros when no randomness is available.
BOOL OsCreateGuid(u32 guid[4]);
void OsGetComputerName(unsigned chars, char16_t *dst);
void OsGetUserName(unsigned chars, char16_t *dst);
// Kept for callers; no file is ever made writable by everyone.
void OsFileAllowEveryone(const char16_t *path);
