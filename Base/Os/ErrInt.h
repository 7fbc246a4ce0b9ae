// The crash reporter's pieces, shared by its files: the report buffer and its sections, all safe
// inside a signal handler once ErrPrepare has run.
#pragma once

#include <sys/ucontext.h>

#include "Base/Os/Err.h"

struct ErrReport {
    char *text;  // ERR_REPORT_MAX_BYTES + 1 bytes
    size_t used;
};

// A thread's state as a section shows it.
struct ErrThreadState {
    const char16_t *name;  // "" for the reporting thread
    u64 handle;            // the kernel's thread id
    greg_t regs[NGREG];
    void *frames[100];     // return addresses, innermost first
    int frameCount;
};

// Gathers, once, what is unsafe to gather while reporting. Not safe in a signal handler. Only a
// process that installs the crash handlers (installing) keeps the log's messages for the report
// and starts the report helper: a failed check in any other program (a test) allocates nothing
// here and never starts it.
void ErrPrepare(BOOL installing);

void ErrPrintf(ErrReport *report, const char *format, ...);
void ErrWriteTitle(ErrReport *report, const char *title);
void ErrWriteSystem(ErrReport *report);
void ErrWriteThread(ErrReport *report, const ErrThreadState *state, BOOL memoryRows);
void ErrWriteErrorLogs(ErrReport *report);
void ErrWriteContext(ErrReport *report);
// Fills frames from the calling thread's stack, dropping those above the frame that holds pc.
void ErrCaptureTrace(ErrThreadState *state, uintptr_t pc);

// Appends the text to the crash log; a log that cannot be opened is skipped.
void ErrAppendCrashLog(const ErrReport *report);
// Hands the report to the helper process and waits for it, when there is a display or mail to
// send.
void ErrRunHelper(const ErrReport *report, const char *title, const char *file, int line);

// Copies bytes at a possibly unmapped address; FALSE when any of them cannot be read.
BOOL ErrReadMemory(void *dst, uintptr_t src, size_t bytes);

// The thread's own id.
int ErrGetTid();

// The crash log's path as last computed (ErrPrepare, ErrSetLogDir, each failed check); safe in
// a signal handler.
BOOL ErrGetCachedCrashLogPath(char *dst, size_t dstBytes);
void ErrRefreshCrashLogPath();

// One report per process. TRUE: the calling thread reports. A second thread that fails parks for
// good; the reporting thread failing again is a failure inside the reporter: FALSE.
BOOL ErrBeginReport();

// Installs the handler through which the thread watch reads other threads' state.
void ErrWatchInstall();

// The crash report of the calling thread: begins the shared report with its "Crash" title;
// ErrReportFinish writes the program, system and
// thread sections, the error logs and the game context, appends the report to the crash log and
// runs the helper.
ErrReport *ErrReportStart();
// Writes the lines added since the start to stderr, without their carriage returns.
void ErrReportHeadToStderr(const ErrReport *report);
// TRUE on a thread whose crash signal's handler is writing a report.
BOOL ErrInCrashSignal();
void ErrReportFinish(ErrReport *report, const greg_t *regs, uintptr_t tracePc, BOOL memoryRows,
                     const char *title, const char *file, int line);
