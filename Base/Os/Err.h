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

// ---- crash reports ---------------------------------------------------------------------------
// A failed check (ErrAssertFailed) or a fatal signal writes one report into memory reserved at
// start-up, appends it to the crash log, hands it to the report helper process when there is a
// display or mail to send, and ends the process: a failed check with _exit(1), a signal by the
// same signal with its default action.

// The report's text is cut at this many bytes.
constexpr size_t ERR_REPORT_MAX_BYTES = 524288;
// Room for the game context; a context that outgrows it is cut with a marker.
constexpr size_t ERR_CONTEXT_MAX_BYTES = 65536;
// Number of dialog texts the report helper shows.
constexpr unsigned ERR_STRINGS = 10;

// Settings of the mailed report (strings, like every setting). Mail is off until a server
// ("host" or "host:port", port 25 by default) and recipients (';'-separated) are set; without a
// display, CrashMailHeadless "1" sends without asking.
#define ERR_SETTING_MAIL_SERVER u"CrashMailServer"
#define ERR_SETTING_MAIL_TO u"CrashMailTo"
#define ERR_SETTING_MAIL_FROM u"CrashMailFrom"
#define ERR_SETTING_MAIL_DOMAIN u"CrashMailDomain"
#define ERR_SETTING_MAIL_HEADLESS u"CrashMailHeadless"
#define ERR_MAIL_FROM_DEFAULT u"crash-report@veyrmont.invalid"
#define ERR_MAIL_DOMAIN_DEFAULT u"veyrmont.invalid"

// Called first in main: prepares what a report needs that is unsafe to gather in a signal handler
// (program path and load address, host name and addresses, time-zone offset, the system record,
// the helper to start), gives the calling thread an alternate signal stack and installs the
// handlers of SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP and SIGABRT.
void ErrInstallCrashHandlers();

// Every thread that runs the program's code calls these around its life (ExeThreadCreate does):
// an alternate signal stack big enough for a report, and the bounds of its stack for telling a
// stack overflow from other faults.
void ErrThreadAttach();
void ErrThreadDetach();

// Exception codes of a report.
enum : u32 {
    ERR_CODE_ACCESS_VIOLATION  = 0xC0000005,
    ERR_CODE_IN_PAGE_ERROR     = 0xC0000006,
    ERR_CODE_ILLEGAL_INSTR     = 0xC000001D,
    ERR_CODE_INT_DIVIDE        = 0xC0000094,
    ERR_CODE_INT_OVERFLOW      = 0xC0000095,
    ERR_CODE_FLOAT_DIVIDE      = 0xC000008E,
    ERR_CODE_FLOAT_INVALID     = 0xC0000090,
    ERR_CODE_FLOAT_OVERFLOW    = 0xC0000091,
    ERR_CODE_FLOAT_UNDERFLOW   = 0xC0000093,
    ERR_CODE_FLOAT_INEXACT     = 0xC000008F,
    ERR_CODE_PRIV_INSTR        = 0xC0000096,
    ERR_CODE_STACK_OVERFLOW    = 0xC00000FD,
    ERR_CODE_BREAKPOINT        = 0x80000003,
    ERR_CODE_SINGLE_STEP       = 0x80000004,
    ERR_CODE_ABORT             = 0x40000015,
};

// What a fatal signal means, as the handler hands it to the filter.
struct ErrException {
    int signal;
    u32 code;
    uintptr_t address;  // the faulting address of SIGSEGV and SIGBUS
    BOOL written;       // a page fault on a write
    void *context;      // the signal's ucontext_t
};

// The filter runs on the faulting thread before the report, inside the handler: it may add
// context (ErrAddContext) and returns -1 to continue execution (a stepped-over breakpoint) or 1
// to report. The event system installs one; without it, breakpoints are stepped over.
typedef int (*ErrCrashFilterProc)(const ErrException *info);
void ErrSetCrashFilter(ErrCrashFilterProc proc);

// Appends "*--> title <--*" and the text as two lines to the game context that every report
// carries. Safe on any thread and inside the signal handler; never cleared.
void ErrAddContext(const char *title, const char *text);

// Dialog texts 0 to 9 of the report helper (higher indices are ignored); client start replaces
// the English defaults with localised ones. The text is copied (at most 1,023 bytes).
void ErrSetString(unsigned index, const char *text);
const char *ErrGetString(unsigned index);
// The player's account address; kept, but a report is always sent from the sender's address.
void ErrSetEmailAddress(const char16_t *address);

// Watch flags (bit 0: a request writes a report of every thread): flags = (flags | set) & ~clear.
// Returns the new flags when set is 0; otherwise starts the thread watch on the first such call.
unsigned ExeSetWatchFlags(unsigned set, unsigned clear);
// Asks the thread watch for a "Check Deadlock" report (SIGUSR1 does the same: the program blocks
// it in every thread and the watch waits for it). Nothing when the watch is not running or
// watch flag bit 0 is clear.
void ErrRequestThreadReport();
// Writes a "Check Deadlock" report of every created thread into the crash log now.
void ErrReportThreads();
// At exit, from ExeApiShutdown: stops the watch; when it was started, waits up to the shutdown
// wait for created threads to end and reports those that did not ("Deadlock on shutdown").
void ExeWatchShutdown();
// Test seams: the shutdown wait (10,000 ms) and how long a thread report waits for a thread to
// answer (1,000 ms).
void ErrSetShutdownWaitForTest(u32 ms);
void ErrSetThreadAnswerWaitForTest(u32 ms);

// Breakpoint support for crash filters: 1 (report) for every exception but a breakpoint, and for
// a breakpoint whose int3 is followed by a ret or another int3; any other breakpoint is stepped
// over (the trap already left the instruction pointer after the int3): -1.
int OsSkipBreakpoint(const ErrException *info);
// The system keeps a thread's stack guard armed after an overflow: TRUE for a stack overflow,
// FALSE for any other code.
BOOL OsResetStackGuard(u32 exceptionCode);
