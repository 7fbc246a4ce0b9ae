// The system description and the user's language, region and code-page class.
#include "Base/Os/OsSystem.h"

#include <cpuid.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>
#include <x86intrin.h>

#include <atomic>
#include <initializer_list>

#include "Base/Os/CritSect.h"
#include "Base/Os/OsTime.h"

// Guards s_video and the sound fields, which the two setters write and OsGetSystemInfo copies out.
static CCritSect s_deviceLock;
static OsVideoDeviceInfo s_video;
static char s_soundName[24];
static char s_soundSecond[16];
static u32 s_soundCaps;
// 0 means measure the clock; any other value is reported in place of a measurement.
static std::atomic<u16> s_clockMhzForTest{0};

void OsSetVideoDeviceInfo(const OsVideoDeviceInfo *info) {
    ASSERT(info);
    CCritSectLock lock(s_deviceLock);
    s_video = *info;
    // The struct is copied whole, so the last byte of each text is forced to 0 in case the caller
    // filled the array completely.
    s_video.description[sizeof(s_video.description) - 1] = 0;
    s_video.driverVersion[sizeof(s_video.driverVersion) - 1] = 0;
}

void OsSetSoundDeviceInfo(const char *name, const char *second, unsigned a, unsigned b, unsigned c) {
    CCritSectLock lock(s_deviceLock);
    snprintf(s_soundName, sizeof(s_soundName), "%s", name ? name : "");
    snprintf(s_soundSecond, sizeof(s_soundSecond), "%s", second ? second : "");
    // Packs three numbers into one word: a = 2, b = 1, c = 3 gives 3 + 32 + 65536 = 0x10023. They
    // stay apart only while c is below 16 and a below 4096.
    s_soundCaps = c + (a << 4) + (b << 16);
}

// Fills vendor with exactly 12 characters and no terminator. Without CPUID neither output is
// touched, so the caller must clear both beforehand.
static u16 CpuFeatures(char vendor[12], u16 *signature) {
    unsigned a, b, c, d;
    unsigned maxLeaf = __get_cpuid_max(0, NULL);  // 0 without CPUID
    if (!maxLeaf)
        return 0;
    __cpuid(0, a, b, c, d);
    // CPUID leaf 0 returns the vendor text in the order EBX, EDX, ECX, hence b, d, c.
    memcpy(vendor, &b, 4);
    memcpy(vendor + 4, &d, 4);
    memcpy(vendor + 8, &c, 4);
    u16 flags = 0;
    if (maxLeaf >= 1) {
        __cpuid(1, a, b, c, d);
        *signature = (u16)(a & 0xFFF);
        static const struct {
            u16 flag;
            u8 reg;  // 0 EDX, 1 ECX
            u8 bit;
        } s_bits[] = {
            {OS_CPU_CMOV, 0, 15}, {OS_CPU_EST, 1, 7},  {OS_CPU_HTT, 0, 28}, {OS_CPU_MMX, 0, 23},
            {OS_CPU_PSN, 0, 18},  {OS_CPU_SSE, 0, 25}, {OS_CPU_SSE2, 0, 26}, {OS_CPU_SSE3, 1, 0},
            {OS_CPU_TSC, 0, 4},
        };
        for (const auto &bit : s_bits)
            if (((bit.reg ? c : d) >> bit.bit) & 1)
                flags |= bit.flag;
    }
    // The highest extended leaf is asked for first, because a leaf beyond the supported range
    // returns meaningless registers.
    if (!memcmp(vendor, "AuthenticAMD", 12) && (unsigned)__get_cpuid_max(0x80000000, NULL) >= 0x80000001u) {
        __cpuid(0x80000001, a, b, c, d);
        if (d >> 31)
            flags |= OS_CPU_3DNOW;
    }
    return flags;
}

static u64 RealMs() {
    return OsTimePerfToMs(OsTimeGetPerfCounter());
}

// Counts time-stamp ticks over at least 100 ms at the caller's own priority: raising it (as root
// this could be real-time) would stall the machine for no better figure. Timed on the real clock,
// never the program's: the crash report measures this, and a test may hold the program's clock.
static u16 MeasureClockMhz() {
    u64 start = RealMs();
    u64 now;
    // Waits for the millisecond to change, so that the measurement starts at a tick edge rather
    // than somewhere inside a millisecond.
    while ((now = RealMs()) == start) {
    }
    u64 ticks0 = __rdtsc();
    // Sleeps through most of the interval and spins only for the rest. Oversleeping or waking
    // early does no harm, since the division uses the elapsed time actually read.
    timespec pause{0, 95 * 1000000};
    nanosleep(&pause, NULL);
    u64 elapsed;
    while ((elapsed = RealMs() - now) < 100) {
    }
    u64 ticks = __rdtsc() - ticks0;
    // Ticks per millisecond divided by 1000 is MHz; the added term lifts the figure by 0.1 before
    // truncation. With 299,990,000 ticks in 100 ms, 2999.9 becomes 3000.
    return (u16)((ticks + 100ull * elapsed) / (1000ull * elapsed));
}

// Gives 0 when the file cannot be opened or has no matching line; the shift turns kB into MB.
static u32 MemoryMb() {
    FILE *f = fopen("/proc/meminfo", "re");
    if (!f)
        return 0;
    char line[256];
    unsigned long long kb = 0;
    while (fgets(line, sizeof(line), f))
        if (sscanf(line, "MemTotal: %llu kB", &kb) == 1)
            break;
    fclose(f);
    return (u32)(kb >> 10);
}

void OsSetClockMhzForTest(u16 mhz) {
    s_clockMhzForTest.store(mhz);
}

// Can block for 100 ms or more while the clock is measured, unless a test value is set or the
// processor has no time-stamp counter.
void OsGetSystemInfo(OsSystemInfo *out) {
    ASSERT(out);
    // Clearing first gives every field that cannot be determined the value 0, including the vendor
    // and signature that CpuFeatures may leave alone.
    memset(out, 0, sizeof(*out));
    out->version = 3;
    out->size = sizeof(OsSystemInfo);
    long cpus = sysconf(_SC_NPROCESSORS_ONLN);
    // A failed query (-1) counts as one processor, and large counts are capped to fit 16 bits.
    out->processors = (u16)(cpus > 0 ? (cpus > 0xFFFF ? 0xFFFF : cpus) : 1);
    out->features = CpuFeatures(out->vendor, &out->signature);
    if (out->features & OS_CPU_TSC) {
        u16 fixed = s_clockMhzForTest.load();
        out->clockMhz = fixed ? fixed : MeasureClockMhz();
    }
    utsname name;
    if (uname(&name) == 0) {
        unsigned major = 0, minor = 0, build = 0;
        // Parsing stops at the first part that does not match, leaving the rest 0:
        // "5.15.0-generic" gives 5, 15 and 0.
        sscanf(name.release, "%u.%u.%u", &major, &minor, &build);
        out->osMajor = (u8)major;
        out->osMinor = (u8)minor;
        out->osBuild = build;
    }
    out->memoryMb = MemoryMb();
    out->directXLevel = 0x9020;
    // Taken only now, so that the setters never wait for the clock measurement above.
    CCritSectLock lock(s_deviceLock);
    out->videoDeviceId = s_video.deviceId;
    out->videoVendorId = s_video.vendorId;
    out->videoMemoryMb = s_video.memoryMb;
    memcpy(out->videoDescription, s_video.description, sizeof(out->videoDescription));
    memcpy(out->videoDriverVersion, s_video.driverVersion, sizeof(s_video.driverVersion));
    memcpy(out->soundName, s_soundName, sizeof(s_soundName));
    memcpy(out->soundSecond, s_soundSecond, sizeof(s_soundSecond));
    out->soundCaps = s_soundCaps;
}

// ---- language, region, code page ---------------------------------------------------------------

struct Locale {
    char language[8];
    char territory[8];
};

// "ll_TT.codeset@modifier" from the first of LC_ALL, LC_MESSAGES, LANG that is set.
static Locale UserLocale() {
    Locale locale{};
    const char *text = NULL;
    // A variable that is set but empty is passed over like an unset one.
    for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANG"})
        if ((text = getenv(name)) && *text)
            break;
    // After the loop, text may still be the NULL or empty value of the last variable, hence the
    // second test.
    if (!text || !*text)
        return locale;
    // "sr_RS@latin" gives language "sr" and territory "RS"; "C.UTF-8" gives "C" and no territory.
    size_t n = strcspn(text, "_.@");
    // A part too long for its array is left empty rather than cut, since a shortened code could
    // match another one. The zeroed struct supplies the terminator.
    if (n < sizeof(locale.language))
        memcpy(locale.language, text, n);
    if (text[n] == '_') {
        const char *t = text + n + 1;
        size_t m = strcspn(t, ".@");
        if (m < sizeof(locale.territory))
            memcpy(locale.territory, t, m);
    }
    return locale;
}

// An exact, case-sensitive match; an empty value matches none of the lists used here.
static BOOL IsIn(const char *value, std::initializer_list<const char *> list) {
    for (const char *item : list)
        if (!strcmp(value, item))
            return TRUE;
    return FALSE;
}

// Chinese by script: 7 simplified, 6 traditional, 0 neither.
static int ChineseLanguage(const char *territory) {
    if (IsIn(territory, {"CN", "SG"}))
        return 7;
    if (IsIn(territory, {"TW", "HK", "MO"}))
        return 6;
    return 0;
}

int OsGetUserLanguage() {
    Locale locale = UserLocale();
    const char *l = locale.language;
    // Catalan, Basque and Galician share the number of Spanish.
    if (IsIn(l, {"ca", "es", "eu", "gl"}))
        return 5;
    // Chinese is decided by territory, so a bare "zh" falls to 0, the same result as a language
    // not listed.
    if (!strcmp(l, "zh"))
        return ChineseLanguage(locale.territory);
    static const struct {
        const char *code;
        int language;
    } s_languages[] = {
        {"de", 3}, {"fr", 2}, {"it", 4}, {"ja", 8}, {"ko", 1}, {"pl", 9}, {"ru", 10},
    };
    for (const auto &entry : s_languages)
        if (!strcmp(l, entry.code))
            return entry.language;
    return 0;
}

int OsGetUserRegion() {
    Locale locale = UserLocale();
    const char *t = locale.territory;
    // The countries of the North American numbering plan.
    if (IsIn(t, {"US", "CA", "AG", "AI", "AS", "BB", "BM", "BS", "DM", "DO", "GD", "GU", "JM",
                 "KN", "KY", "LC", "MP", "MS", "PR", "SX", "TC", "TT", "VC", "VG", "VI", "UM"}))
        return 0;
    if (!strcmp(t, "KR"))
        return 1;
    // Also the answer when the locale names no territory, as with "C" or "de".
    return -1;
}

int OsGetCodePageClass() {
    Locale locale = UserLocale();
    const char *l = locale.language;
    // An unset locale, or one whose language was too long to store, counts as class 1 just like
    // "C".
    if (!*l || IsIn(l, {"C", "POSIX"}))
        return 1;
    if (!strcmp(l, "zh")) {
        int chinese = ChineseLanguage(locale.territory);
        // Maps the language numbers to classes: zh_CN gives 7 and so class 4, zh_TW gives 6 and so
        // class 3, and other territories give 0.
        return chinese == 7 ? 4 : chinese == 6 ? 3 : 0;
    }
    if (!strcmp(l, "ja"))
        return 5;
    if (!strcmp(l, "ko"))
        return 2;
    // The Windows ANSI code pages 1252, 1250 and 1251 by language.
    if (IsIn(l, {"en", "fr", "de", "es", "it", "pt", "nl", "da", "sv", "nb", "nn", "no", "fi", "is",
                 "ca", "eu", "gl", "af", "id", "ms", "sw", "ga", "fo", "fy", "lb", "rm", "oc",
                 "br", "co", "gd", "cy", "fil", "zu", "xh", "st", "tn"}))
        return 1;
    if (IsIn(l, {"pl", "cs", "sk", "hu", "sl", "hr", "ro", "sq", "bs", "hsb", "dsb"}))
        return 6;
    if (IsIn(l, {"ru", "uk", "be", "bg", "mk", "sr", "kk", "ky", "tt", "mn", "ba", "sah", "tg"}))
        return 7;
    return 0;
}
