/*
 * Turns 100 ns tick counts into calendar fields and back, and reads the counter, random bytes,
 * names and time format the system offers. UTC conversions go through a day count from 1970,
 * shifted by a constant to 1601, while local time is left to the C library. The clock format is
 * found in two steps, from a strftime format to a letter pattern and from that to flag bits. The
 * functions keep no state of their own between calls.
 */
#include "Base/Os/OsTime.h"

#include <langinfo.h>
#include <locale.h>
#include <pwd.h>
#include <string.h>
#include <strings.h>
#include <sys/random.h>
#include <time.h>
#include <unistd.h>

#include "Base/Os/OsStr.h"

static const u64 kTicksPerSecond = 10000000ull;
static const u64 kTicksPerDay = 864000000000ull;
// Days from 1601-01-01 to 1970-01-01.
static const i64 kDays1601To1970 = 134774;

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
static i64 DaysFromCivil(i64 y, unsigned m, unsigned d) {
    // Years are counted from March, which puts the leap day last; January and February therefore
    // belong to the year before.
    y -= m <= 2;
    const i64 era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = (unsigned)(y - era * 400);
    // Day of that year, 0 for 1 March: 1 May has month number 2, so (153 * 2 + 2) / 5 = 61 days,
    // March's 31 and April's 30.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + (i64)doe - 719468;
}

static void CivilFromDays(i64 z, i64 *y, unsigned *m, unsigned *d) {
    z += 719468;
    // Rounds down for days before the first era too, so that doe stays within 0 to 146096.
    const i64 era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = (unsigned)(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    *d = doy - (153 * mp + 2) / 5 + 1;
    *m = mp < 10 ? mp + 3 : mp - 9;
    *y = (i64)yoe + era * 400 + (*m <= 2);
}

void OsTimeToDesc(u64 fileTime, TimeDesc *desc) {
    ASSERT(desc);
    u64 days = fileTime / kTicksPerDay;
    u64 secondsOfDay = (fileTime % kTicksPerDay) / kTicksPerSecond;
    i64 y;
    unsigned m, d;
    i64 unixDays = (i64)days - kDays1601To1970;
    CivilFromDays(unixDays, &y, &m, &d);
    desc->year = (u32)y;
    desc->month = m;
    desc->day = d;
    // Adding 7 keeps the remainder positive before 1970: day -1 gives (-1 + 7 + 4) % 7 = 3, a
    // Wednesday.
    desc->dayOfWeek = (u32)(((unixDays % 7) + 7 + 4) % 7);  // 1970-01-01 was a Thursday
    desc->hour = (u32)(secondsOfDay / 3600);
    desc->minute = (u32)(secondsOfDay / 60 % 60);
    desc->second = (u32)(secondsOfDay % 60);
}

void OsTimeToLocalDesc(u64 fileTime, TimeDesc *desc) {
    ASSERT(desc);
    time_t t = (time_t)((i64)(fileTime / kTicksPerSecond) - kDays1601To1970 * 86400);
    tm local{};
    if (!localtime_r(&t, &local)) {
        OsTimeToDesc(fileTime, desc);
        return;
    }
    desc->year = (u32)(local.tm_year + 1900);
    desc->month = (u32)(local.tm_mon + 1);
    desc->day = (u32)local.tm_mday;
    desc->dayOfWeek = (u32)local.tm_wday;
    desc->hour = (u32)local.tm_hour;
    desc->minute = (u32)local.tm_min;
    desc->second = (u32)local.tm_sec;
}

u64 OsTimeFromDesc(const TimeDesc *desc) {
    ASSERT(desc);
    unsigned year = (u16)desc->year, month = (u16)desc->month, day = (u16)desc->day;
    unsigned hour = (u16)desc->hour, minute = (u16)desc->minute, second = (u16)desc->second;
    static const u8 kDaysInMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1601 || year > 30827 || month < 1 || month > 12 || hour > 23 || minute > 59 || second > 59)
        return 0;
    BOOL leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    unsigned monthDays = kDaysInMonth[month - 1] + (month == 2 && leap ? 1 : 0);
    // Checked against the month's real length: 29 February passes for 2000, but for 1900 the
    // answer is 0.
    if (day < 1 || day > monthDays)
        return 0;
    i64 days = DaysFromCivil(year, month, day) + kDays1601To1970;
    return (u64)days * kTicksPerDay + ((u64)hour * 3600 + minute * 60 + second) * kTicksPerSecond;
}

u64 OsTimePackedToFileTime(u32 packed) {
    // The constant is 109,207 days in ticks, from 1601-01-01 to 1900-01-01. Packed 0x003C0001 is
    // one day and 60 minutes, so 1900-01-02 01:00.
    return (u64)(packed & 0xFFFF) * kTicksPerDay + (u64)(packed >> 16) * 600000000ull + 94354848000000000ull;
}

unsigned OsClockFormatFromPattern(const char *pattern) {
    BOOL twoDigit = strcasestr(pattern, "hh") != nullptr;
    // A capital H settles it as 24-hour, and a t marker is then ignored: HH:mm:ss gives 5, hh:mm
    // tt gives 4 + 2 = 6.
    if (strchr(pattern, 'H'))
        return twoDigit ? 5 : 1;
    return (twoDigit ? 4 : 0) + (strchr(pattern, 't') ? 2 : 0);
}

void OsClockPatternFromStrftime(const char *format, char *pattern, size_t patternBytes) {
    size_t used = 0;
    auto put = [&](const char *s) {
        for (; *s && used + 1 < patternBytes; ++s)
            pattern[used++] = *s;
    };
    for (const char *p = format; *p; ++p) {
        // A lone % at the end is copied as text; conversions the switch does not know add nothing.
        if (*p != '%' || !p[1]) {
            char c[2] = {*p, 0};
            // Letters of the text itself would read as pattern letters.
            if (!strchr("Hhmst", *p))
                put(c);
            continue;
        }
        switch (*++p) {
        case 'H': put("HH"); break;
        case 'k': put("H"); break;
        case 'I': put("hh"); break;
        case 'l': put("h"); break;
        case 'M': put("mm"); break;
        case 'S': put("ss"); break;
        case 'p': case 'P': put("tt"); break;
        case 'T': put("HH:mm:ss"); break;
        case 'R': put("HH:mm"); break;
        case 'r': put("hh:mm:ss tt"); break;
        default: break;
        }
    }
    if (patternBytes)
        pattern[used < patternBytes ? used : patternBytes - 1] = 0;
}

unsigned OsGetClockFormat() {
    // The user's time format from LC_TIME, without touching the process's global locale.
    locale_t loc = newlocale(LC_TIME_MASK, "", (locale_t)0);
    const char *format = loc ? nl_langinfo_l(T_FMT, loc) : "%H:%M:%S";
    char pattern[80];
    OsClockPatternFromStrftime(format && *format ? format : "%H:%M:%S", pattern, sizeof(pattern));
    if (loc)
        freelocale(loc);
    return OsClockFormatFromPattern(pattern);
}

u64 OsTimeGetPerfCounter() {
    timespec ts;
    int result = clock_gettime(CLOCK_MONOTONIC, &ts) == 0;
    ASSERT(result);
    return (u64)ts.tv_sec * 1000000000ull + (u64)ts.tv_nsec;
}

u64 OsTimeGetPerfFrequency() {
    return 1000000000ull;
}

// 128-bit intermediates: nanosecond ticks times a million overflow 64 bits after five hours.
u64 OsTimePerfToUs(u64 ticks) {
    // Kept to 32 bits, the result starts again from 0 after 2^32 us, about 71 minutes.
    return (u32)((unsigned __int128)ticks * 1000000u / OsTimeGetPerfFrequency());
}

u64 OsTimePerfToMs(u64 ticks) {
    return (u64)((unsigned __int128)ticks * 1000u / OsTimeGetPerfFrequency());
}

BOOL OsCreateGuid(u32 guid[4]) {
    u8 bytes[16];
    size_t got = 0;
    while (got < sizeof(bytes)) {
        // getrandom may return fewer bytes than asked for, hence the loop; a failure at any point
        // gives up with zeros.
        ssize_t n = getrandom(bytes + got, sizeof(bytes) - got, 0);
        if (n <= 0) {
            memset(guid, 0, 16);
            return FALSE;
        }
        got += (size_t)n;
    }
    // The third GUID field is stored little-endian in bytes 6 and 7, so its version digit is the
    // high half of byte 7.
    bytes[7] = (u8)((bytes[7] & 0x0F) | 0x40);  // version 4 (random)
    bytes[8] = (u8)((bytes[8] & 0x3F) | 0x80);  // standard variant
    memcpy(guid, bytes, 16);
    return TRUE;
}

void OsGetComputerName(unsigned chars, char16_t *dst) {
    if (!chars)
        return;
    char name[16] = {};
    if (gethostname(name, sizeof(name) - 1) != 0)
        name[0] = 0;
    name[15] = 0;
    OsStrToUnicode(dst, name, (int)chars);
}

void OsGetUserName(unsigned chars, char16_t *dst) {
    if (!chars)
        return;
    char name[257] = {};
    passwd pw, *result = nullptr;
    char buf[1024];
    // The name is that of the effective user; without a password entry it stays empty.
    if (getpwuid_r(geteuid(), &pw, buf, sizeof(buf), &result) == 0 && result && result->pw_name)
        strncpy(name, result->pw_name, sizeof(name) - 1);
    OsStrToUnicode(dst, name, (int)chars);
}

void OsFileAllowEveryone(const char16_t *) {}
