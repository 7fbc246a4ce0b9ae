// The program's entry.
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>

#include "Base/Os/Err.h"
#include "Base/Os/Exe.h"
#include "Base/Os/OsStr.h"
#include "Base/Rtl/Log.h"
#include "Client/Main/CrashHelper.h"
#include "Client/Main/InputScript.h"
#include "Client/Main/Program.h"
#include "Client/Main/ProgramModules.h"

// Waits for SIGINT and SIGTERM, which every other thread has blocked, and turns them into a quit.
static void *SignalThread(void *arg) {
    sigset_t *set = (sigset_t *)arg;
    for (;;) {
        int sig = 0;
        if (sigwait(set, &sig) == 0)
            ProgramRequestQuit();
    }
    return nullptr;
}

// Under the sanitizers: SDL keeps a small per-thread record (its error text) for every thread that
// called it and never frees it for threads it did not make, such as the workers that poll pads.
extern "C" const char *__lsan_default_suppressions() {
    return "leak:libSDL2-2.0.so\n";
}

// The leak check at exit reads the threads' dynamic TLS blocks (those of libraries opened later,
// the GL driver's among them) from sizes the sanitizer guesses from the block's address; a block
// that lands at the guessed offset gives a wild range and the check dies in its tracer ("Tracer
// caught signal 11"). Blocks of libraries loaded at the start stay in the static TLS it reads.
extern "C" const char *__asan_default_options() {
    return "intercept_tls_get_addr=0";
}

// The program's whole life on stderr, one line a message as in the log files.
static void LogToStderr(unsigned severity, const char16_t *text) {
    static const char *const s_types[] = {"Debug", "Perf", "Error", "Fatal"};
    char utf8[LOG_MAX_CHARS * 3];
    OsStrToAnsi(utf8, text, (int)sizeof(utf8));
    fprintf(stderr, "Vy: %s: %s\n", severity < 4 ? s_types[severity] : "Log", utf8);
}

int main(int argc, char **argv) {
    // The crash report helper: started by a crash report of another process.
    if (argc > 1 && strcmp(argv[1], CRASH_HELPER_OPTION) == 0)
        return CrashHelperMain(argc, argv);

    ErrInstallCrashHandlers();
    LogAddHandler(LogToStderr);
    ProgramRegisterModules();
    int badArg;
    if (!OsSetCommandLine(argc, argv, &badArg)) {
        // Named by position only: the text may be a password.
        fprintf(stderr, "Vy: argument %d holds a quotation mark or invalid UTF-8\n", badArg);
        return 2;
    }

    // Blocked before any other thread starts, so that they all inherit the mask. SIGUSR1 asks the
    // thread watch for a report of every thread; the watch waits for it.
    static sigset_t s_quitSignals;
    sigemptyset(&s_quitSignals);
    sigaddset(&s_quitSignals, SIGINT);
    sigaddset(&s_quitSignals, SIGTERM);
    sigset_t blocked = s_quitSignals;
    sigaddset(&blocked, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
    pthread_t thread;
    if (pthread_create(&thread, nullptr, SignalThread, &s_quitSignals) != 0)
        ExeFatalError("pthread_create %d", 0);
    pthread_setname_np(thread, "Signals");
    pthread_detach(thread);

    const int code = ExeEntryRun(ProgramStart, ProgramShutdown);
    return code ? code : InputScriptGetExitCode();
}
