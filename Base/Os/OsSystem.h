// Facts about the machine and the user: the system description sent with crash reports and to
// the game server, the user's language, region and code-page class, and the hardware stress test.
#pragma once

#include <stddef.h>

#include "Base/Os/OsTypes.h"

// The system description: 180 bytes, little-endian, laid out as it is sent; texts are 8-bit and
// terminated within their fields unless said otherwise.
struct OsSystemInfo {
    u8 version;  // 3
    u8 zero0;
    u16 size;  // 180
    u16 processors;
    u16 features;  // OS_CPU_*
    u16 clockMhz;  // 0 without OS_CPU_TSC
    u16 signature;  // CPUID leaf 1 EAX bits 0-11: stepping, model, family
    char vendor[12];  // not terminated
    u8 osMajor;
    u8 osMinor;
    u16 zero1;
    u32 osBuild;
    u32 memoryMb;
    u16 directXLevel;  // 0x9020: our device layer stands where Direct3D 9 did
    u16 zero2;
    u32 videoDeviceId;
    u32 videoVendorId;
    u32 videoMemoryMb;
    char videoDescription[64];
    char videoDriverVersion[20];
    char soundName[24];
    char soundSecond[16];
    u32 soundCaps;  // c + (a << 4) + (b << 16) of OsSetSoundDeviceInfo
};
static_assert(sizeof(OsSystemInfo) == 180);
static_assert(offsetof(OsSystemInfo, vendor) == 12 && offsetof(OsSystemInfo, osBuild) == 28);
static_assert(offsetof(OsSystemInfo, directXLevel) == 36 && offsetof(OsSystemInfo, videoDescription) == 52);
static_assert(offsetof(OsSystemInfo, videoDriverVersion) == 116 && offsetof(OsSystemInfo, soundName) == 136);
static_assert(offsetof(OsSystemInfo, soundSecond) == 160 && offsetof(OsSystemInfo, soundCaps) == 176);

enum : u16 {
    OS_CPU_3DNOW = 0x0001,  // "AuthenticAMD" with extended leaf EDX bit 31
    OS_CPU_CMOV  = 0x0002,
    OS_CPU_EST   = 0x0004,
    OS_CPU_HTT   = 0x0008,
    OS_CPU_MMX   = 0x0010,
    OS_CPU_PSN   = 0x0020,
    OS_CPU_SSE   = 0x0040,
    OS_CPU_SSE2  = 0x0080,
    OS_CPU_SSE3  = 0x0100,
    OS_CPU_TSC   = 0x0200,
};

// The video adapter as the device layer enumerates it (92 bytes).
struct OsVideoDeviceInfo {
    u32 vendorId;
    u32 deviceId;
    u32 memoryMb;
    char description[64];
    char driverVersion[16];  // "%u.%u.%u.%u"
};
static_assert(sizeof(OsVideoDeviceInfo) == 92);

// Fills the record (cleared first). Takes about 100 ms: the processor clock is measured.
void OsGetSystemInfo(OsSystemInfo *out);
// Test seam: a clock figure reported in place of the measurement (0 measures again), for
// harnesses that connect many times and cannot wait 100 ms each time.
void OsSetClockMhzForTest(u16 mhz);
// Written once by the device layer and the sound engine when their devices start.
void OsSetVideoDeviceInfo(const OsVideoDeviceInfo *info);
void OsSetSoundDeviceInfo(const char *name, const char *second, unsigned a, unsigned b, unsigned c);

// From the first set of LC_ALL, LC_MESSAGES and LANG ("C" when none is). The language is the
// client's language id (the LANGUAGE values of Base/Lang; 0 English).
int OsGetUserLanguage();
// 0 for territories of calling code 1, 1 for Korea, else -1.
int OsGetUserRegion();
// The class of the code page the platform's dialogs and embedded texts use for the language:
// 1 Western (also C/POSIX), 2 Korean, 3 Traditional Chinese, 4 Simplified Chinese, 5 Japanese,
// 6 Central European, 7 Cyrillic, 0 any other.
int OsGetCodePageClass();

// Runs one slice of the stress test, about budgetMs long; FALSE once any result was wrong (and
// from then on).
BOOL OsStressTest(unsigned budgetMs);
// The caption named in the hardware failure message ("The application" until set).
void OsSetAppCaption(const char *caption);
// Fatal texts also shown to the player: set by the window layer, which shows a message box when
// there is a display. OsShowMessageBox calls it (titled with the caption) when set.
typedef void (*OsMessageBoxProc)(const char *title, const char *text);
void OsSetMessageBoxProc(OsMessageBoxProc proc);
void OsShowMessageBox(const char *text);
// Reports a possible hardware malfunction and ends the process with exit code 1. Until windows
// exist the text goes to stderr and the log.
[[noreturn]] void OsReportHardwareFailure();

// The stress test's pieces, for tests and benchmarks: steps one at a time (the first eight
// refill the blocks, each later one checks one block's pass), the pass counter (1,024 or more
// while refilling), a fault planted in the next pass's block, and a fresh start.
BOOL OsStressTestRunSteps(unsigned steps);
unsigned OsStressTestGetPass();
void OsStressTestCorruptForTest();
void OsStressTestResetForTest();
// The expected checksum of each of the 1,024 passes.
const u32 *OsStressTestGetChecksums();
// One pass's arithmetic over a block of 65,536 doubles, from checksum x; returns the new one.
u32 OsStressTestPass(double *block, u32 x);
