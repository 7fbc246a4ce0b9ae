// Fatal signals in place of the system's exceptions: each thread's alternate stack, the handler
// that turns a signal into an exception code and a report, and breakpoint stepping.
#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>

#include "Base/Os/ErrInt.h"
#include "Base/Os/Exe.h"

// Room for a whole report on the alternate stack, the unwinder and the filter included.
static const size_t kAltStackBytes = 256 * 1024;
static const size_t kPageBytes = 4096;
// Faults this far below a thread's stack count as its overflow: a big frame can step over the
// guard page.
static const uintptr_t kGuardWindow = 1024 * 1024;

static const int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT};

static constinit thread_local void *s_altStack = nullptr;
static constinit thread_local stack_t s_previousAltStack = {};
static constinit thread_local uintptr_t s_stackLow = 0;
static constinit thread_local int s_inCrashSignal = 0;

BOOL ErrInCrashSignal() {
    return s_inCrashSignal;
}

static std::atomic<ErrCrashFilterProc> s_filter{nullptr};

void ErrSetCrashFilter(ErrCrashFilterProc proc) {
    s_filter.store(proc);
}

void ErrThreadAttach() {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        void *low = nullptr;
        size_t bytes = 0;
        if (pthread_attr_getstack(&attr, &low, &bytes) == 0)
            s_stackLow = (uintptr_t)low;
        pthread_attr_destroy(&attr);
    }
    if (s_altStack)
        return;
    // A guard page below the alternate stack too: a report that overflows it dies at once.
    void *block = mmap(nullptr, kAltStackBytes + kPageBytes, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (block == MAP_FAILED)
        return;
    mprotect(block, kPageBytes, PROT_NONE);
    stack_t stack = {};
    stack.ss_sp = (char *)block + kPageBytes;
    stack.ss_size = kAltStackBytes;
    if (sigaltstack(&stack, &s_previousAltStack) != 0) {
        munmap(block, kAltStackBytes + kPageBytes);
        return;
    }
    s_altStack = block;
}

void ErrThreadDetach() {
    if (!s_altStack)
        return;
    // Whoever set the previous stack (a sanitizer's runtime) gets it back to free it.
    stack_t previous = s_previousAltStack;
    if (!previous.ss_sp)
        previous.ss_flags = SS_DISABLE;
    sigaltstack(&previous, nullptr);
    munmap(s_altStack, kAltStackBytes + kPageBytes);
    s_altStack = nullptr;
}

// ---- exception codes -----------------------------------------------------------------------------

static u32 CodeOf(int sig, const siginfo_t *info, const ucontext_t *context, ErrException *out) {
    switch (sig) {
        case SIGSEGV: {
            out->address = (uintptr_t)info->si_addr;
            // Bit 1 of the page fault's error code: the access was a write.
            out->written = (context->uc_mcontext.gregs[REG_ERR] & 2) != 0;
            uintptr_t low = s_stackLow;
            if (low && out->address < low + kPageBytes && out->address + kGuardWindow >= low)
                return ERR_CODE_STACK_OVERFLOW;
            return ERR_CODE_ACCESS_VIOLATION;
        }
        case SIGBUS:
            out->address = (uintptr_t)info->si_addr;
            return ERR_CODE_IN_PAGE_ERROR;
        case SIGFPE:
            switch (info->si_code) {
                case FPE_INTDIV: return ERR_CODE_INT_DIVIDE;
                case FPE_INTOVF: return ERR_CODE_INT_OVERFLOW;
                case FPE_FLTDIV: return ERR_CODE_FLOAT_DIVIDE;
                case FPE_FLTOVF: return ERR_CODE_FLOAT_OVERFLOW;
                case FPE_FLTUND: return ERR_CODE_FLOAT_UNDERFLOW;
                case FPE_FLTRES: return ERR_CODE_FLOAT_INEXACT;
                default: return ERR_CODE_FLOAT_INVALID;
            }
        case SIGILL:
            return info->si_code == ILL_PRVOPC ? ERR_CODE_PRIV_INSTR : ERR_CODE_ILLEGAL_INSTR;
        case SIGTRAP:
            // An int3 traps with SI_KERNEL; a trap sent by someone else is no breakpoint of ours.
            if (info->si_code == SI_KERNEL || info->si_code == TRAP_BRKPT)
                return ERR_CODE_BREAKPOINT;
            return ERR_CODE_SINGLE_STEP;
        default:
            return ERR_CODE_ABORT;
    }
}

int OsSkipBreakpoint(const ErrException *info) {
    if (info->code != ERR_CODE_BREAKPOINT)
        return 1;
    const ucontext_t *context = (const ucontext_t *)info->context;
    // The trap leaves the instruction pointer just after the int3.
    u8 next;
    if (ErrReadMemory(&next, (uintptr_t)context->uc_mcontext.gregs[REG_RIP], 1) && (next == 0xC3 || next == 0xCC))
        return 1;
    return -1;
}

BOOL OsResetStackGuard(u32 exceptionCode) {
    return exceptionCode == ERR_CODE_STACK_OVERFLOW;
}

// ---- the handler ---------------------------------------------------------------------------------

// Dies by sig with its default action once the handler returns.
static void RaiseDefault(int sig) {
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
    raise(sig);
}

static void CrashHandler(int sig, siginfo_t *siginfo, void *raw) {
    ucontext_t *context = (ucontext_t *)raw;
    ErrException info = {};
    info.signal = sig;
    info.context = context;
    info.code = CodeOf(sig, siginfo, context, &info);

    ErrCrashFilterProc filter = s_filter.load();
    int action = filter ? filter(&info) : info.code == ERR_CODE_BREAKPOINT ? -1 : 1;
    if (action < 0)
        return;

    if (!ErrBeginReport()) {
        static const char kNested[] = "A fault inside the crash report\n";
        if (write(STDERR_FILENO, kNested, sizeof(kNested) - 1) < 0) {
        }
        RaiseDefault(sig);
        return;
    }

    ErrReport *report = ErrReportStart();
    ErrPrintf(report, "%s: %08x %s\r\n", "Exception", info.code, "");
    if (info.code == ERR_CODE_ACCESS_VIOLATION)
        ErrPrintf(report, "Memory at address %08lx could not be %s\r\n", (unsigned long)info.address,
                  info.written ? "written" : "read");
    ErrReportHeadToStderr(report);
    s_inCrashSignal = 1;
    ErrReportFinish(report, context->uc_mcontext.gregs, (uintptr_t)context->uc_mcontext.gregs[REG_RIP],
                    info.code != ERR_CODE_STACK_OVERFLOW, "Exception", __FILE__, __LINE__);
    RaiseDefault(sig);
}

void ErrInstallCrashHandlers() {
    ErrPrepare(TRUE);
    ErrThreadAttach();
    ErrWatchInstall();
    struct sigaction action = {};
    action.sa_sigaction = CrashHandler;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int sig : kCrashSignals)
        sigaction(sig, &action, nullptr);
}
