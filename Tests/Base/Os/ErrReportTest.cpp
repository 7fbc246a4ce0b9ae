// Crash reports: what the crash log receives from failed checks, fatal signals, the event
// system's filter, the file layer and the thread watch.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Base/Event/EvtApi.h"
#include "Base/File/ExeFileInt.h"
#include "Base/File/ExeFileLayer.h"
#include "Base/Os/Err.h"
#include "Base/Os/ErrFormat.h"
#include "Base/Os/Exe.h"
#include "Base/Os/ExeThread.h"
#include "Base/Rtl/Log.h"
#include "Tests/TestSupport.h"

// ---- the formatter -------------------------------------------------------------------------------

TEST(ErrFormatTest, NumbersAndStringsPrintAsTheCLibraryPrintsThem) {
    struct Case {
        // The value is held as a long for all rows and narrowed to int when the format has no 'l',
        // because a variadic argument must have the type its format names.
        const char *format;
        long value;
    } cases[] = {
        {"%d", -42},      {"%u", 42},     {"%x", 0xBEEF},  {"%08x", 0x1234}, {"%#x", 0x1F},  {"%#x", 0},
        {"%+ 3d", -32},   {"%+ 3d", 0},   {"%+ 3d", 16},   {"%02d", 7},      {"%5d|", -3},   {"%-5d|", 3},
        {"%04lx", 0x33},  {"%016lx", -1}, {"%X", 0xabc},   {"%.3d", 5},      {"%.0d|", 0},   {"%ld", -1L << 40},
    };
    for (const Case &c : cases) {
        char ours[64], theirs[64];
        // For "%016lx" the full 64-bit -1 has to be passed to give sixteen f digits; as an int it
        // would be the wrong argument type for both formatters.
        bool isLong = strchr(c.format, 'l') != nullptr;
        size_t n = isLong ? ErrFormat(ours, sizeof(ours), c.format, c.value)
                          : ErrFormat(ours, sizeof(ours), c.format, (int)c.value);
        if (isLong)
            snprintf(theirs, sizeof(theirs), c.format, c.value);
        else
            snprintf(theirs, sizeof(theirs), c.format, (int)c.value);
        EXPECT_STREQ(ours, theirs) << c.format;
        // The returned length must match as well as the text. For "%.0d|" with 0 the digits vanish
        // and only the bar is left, so n is 1.
        EXPECT_EQ(n, strlen(theirs)) << c.format;
    }
    char out[64];
    ErrFormat(out, sizeof(out), "[%.*s|%-4s|%4s|%s]", 3, "abcdef", "ab", "ab", (const char *)nullptr);
    // The precision 3 cuts "abcdef" to "abc", "%-4s" pads on the right and "%4s" on the left, and
    // a null string prints as (null) instead of being read.
    EXPECT_STREQ(out, "[abc|ab  |  ab|(null)]");
    // UTF-16 arguments come out as UTF-8, a surrogate pair as one character.
    ErrFormat(out, sizeof(out), "%SThread|%S", u"W\u00e9\U0001F600", (const char16_t *)nullptr);
    // U+00E9 becomes the two bytes c3 a9, and the surrogate pair for U+1F600 becomes the four
    // bytes f0 9f 98 80.
    EXPECT_STREQ(out, "W\xc3\xa9\xf0\x9f\x98\x80Thread|(null)");
    ErrFormat(out, sizeof(out), "%p", (void *)0x1234);
    // Pointers print as sixteen digits without a 0x prefix. The C library's own form differs
    // between systems, so this one is compared with a fixed text.
    EXPECT_STREQ(out, "0000000000001234");
    // A cut text is terminated and the result is the length the whole would have.
    EXPECT_EQ(ErrFormat(out, 4, "%s", "abcdef"), 6u);
    // Four bytes hold three characters and the terminator, while the result still reports all six
    // characters of "abcdef".
    EXPECT_STREQ(out, "abc");
}

// ---- reports in the crash log -------------------------------------------------------------------

class ErrReportTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A death test's child forks from this process while it has one thread; with more it is
        // this program started again for the test, and writes where its parent looks.
        if (GTEST_FLAG_GET(internal_run_death_test).empty()) {
            // Only the parent creates the folders. A child started again as a new program leaves
            // both optionals empty and finds the log folder through the environment it inherited.
            m_logs.emplace();
            m_config.emplace();
            setenv("VY_LOG_DIR", m_logs->Path().c_str(), 1);
            setenv("XDG_CONFIG_HOME", m_config->Path().c_str(), 1);
        }
        // In the parent this reads back the value just set, in a restarted child the inherited
        // one. The variable must exist by now, since a std::string cannot be built from a null
        // pointer.
        m_logDir = getenv("VY_LOG_DIR");
        // The program's log folder, once set (by another test of the program), wins over the
        // variable: this test's folder is set instead.
        ErrSetLogDir(m_logDir.c_str());
        // No helper: nothing to ask on and no mail configured.
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
    }
    void TearDown() override {
        // The log folder and the variables belong to the whole process, so they are reset here to
        // keep them from reaching tests that run later.
        ErrSetLogDir("");
        unsetenv("VY_LOG_DIR");
        unsetenv("XDG_CONFIG_HOME");
    }
    std::string LogFile(const char *name) const { return m_logDir + "/" + name; }
    // The child writes the log and the parent reads it after EXPECT_EXIT has seen the child end,
    // so the file has its final content by then.
    std::string CrashLog() const { return TestReadFile(LogFile("Marrowin.log")); }

    std::optional<CTestDir> m_logs;
    std::optional<CTestDir> m_config;
    std::string m_logDir;
};

// Each text appears, in this order.
static void ExpectInOrder(const std::string &log, const std::vector<std::string> &texts) {
    size_t at = 0;
    for (const std::string &text : texts) {
        // Each search starts behind the previous match, so a text listed twice must also occur
        // twice. A failed ASSERT_NE leaves only this helper; the calling test carries on with its
        // next statement.
        size_t found = log.find(text, at);
        ASSERT_NE(found, std::string::npos) << "missing after offset " << at << ": " << text << "\n" << log;
        at = found + text.size();
    }
}

TEST_F(ErrReportTest, AFailedCheckWritesEverySectionInOrder) {
    // The first message is logged before the handlers are installed and must stay out of the
    // report. In the assertion text the line break turns into one space, which together with the
    // four spaces of indentation gives the five expected before c.
    EXPECT_EXIT(
        {
            LogMsg(LOG_TYPE_ERROR, "before the failure");
            ErrInstallCrashHandlers();
            LogMsg(LOG_TYPE_ERROR, "seen by the report");
            LogMsg(LOG_TYPE_ERROR, "seen by the report");  // repeats print once
            ErrAddContext("Test Context", "one\r\ntwo");
            ErrAssertFailed("a < b &&\n    c", "Some/Dir/File.cpp", 17);
        },
        ::testing::ExitedWithCode(1), "Assertion: a < b &&     c\nSome/Dir/File.cpp\\(17\\)");
    std::string log = CrashLog();
    // Standard error gets plain line feeds, whereas the log file uses CRLF, hence the different
    // line ends here and in the pattern above.
    ExpectInOrder(log, {"*--> Crash <--*\r\n", "Assertion: a < b &&     c\r\nSome/Dir/File.cpp(17)\r\n", "App: ",
                        "\r\nBaseAddr: ", "\r\nProgramId: 1\r\nBuild: 37578\r\nWhen: ", "\r\nFlags: 0\r\n\r\n",
                        "*--> System <--*\r\nName: ", "\r\nIpAddr: ", "\r\nProcessors: ", " bit)\r\n\r\n",
                        "*--> Thread 0x", "rip=", "rbx-32 ", "rdi+48 ", "*--> Code <--*\r\n", "*--> Trace <--*\r\nPc:",
                        "*--> Stack <--*\r\n", "*--> Error Logs <--*\r\n", "(2) seen by the report\r\n\r\n",
                        "*--> Test Context <--*\r\none\r\ntwo\r\n"});
    EXPECT_EQ(log.find("before the failure"), std::string::npos);
    // Equal first and last positions mean the text occurs once; the second message shows only in
    // the count "(2)".
    EXPECT_EQ(log.find("seen by the report"), log.rfind("seen by the report"));
}

TEST_F(ErrReportTest, ACheckWithoutFileNamesTheReporter) {
    // With a null file the report falls back to the reporter's own path and keeps the line number
    // it was given, 0.
    EXPECT_EXIT(ErrAssertFailed("x", nullptr, 0), ::testing::ExitedWithCode(1),
                "Assertion: x\nBase/Os/ErrAssert.cpp\\(0\\)");
}

static u32 FrozenMs() {
    // With a constant clock the time elapsed between two readings is 0, so a wait measured by it
    // would never run out.
    return 1000;
}

TEST_F(ErrReportTest, AFailedCheckEndsWhileTheClockIsFrozen) {
    // A fresh process: nothing the report gathers once may have been gathered before the clock stopped.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The pattern accepts any line number, so moving the ASSERT does not break the test.
    // GoogleTest restores its flags after each test, so the threadsafe style set above does not
    // carry over to the next one.
    EXPECT_EXIT(
        {
            // A report that waits for the stopped clock ends here by SIGALRM instead of hanging the run.
            alarm(20);
            ExeTimeSetSourceForTest(FrozenMs);
            int frozen = 1;
            ASSERT(frozen == 0);
        },
        ::testing::ExitedWithCode(1), "Assertion: frozen == 0\nTests/Base/Os/ErrReportTest.cpp\\([0-9]+\\)");
}

static void WriteToLowAddress() {
    *(volatile int *)0x1234 = 1;
}

TEST_F(ErrReportTest, AWriteToAnUnmappedAddressIsReportedAndEndsTheProcessBySigsegv) {
    // Besides writing the report, the handler has to let the process die of the original signal:
    // the parent checks for SIGSEGV, not for an exit code.
    EXPECT_EXIT(
        {
            ErrInstallCrashHandlers();
            WriteToLowAddress();
        },
        ::testing::KilledBySignal(SIGSEGV), "Exception: c0000005 \nMemory at address 00001234 could not be written");
    ExpectInOrder(CrashLog(), {"*--> Crash <--*\r\nException: c0000005 \r\nMemory at address 00001234 could not be written\r\n",
                               "*--> System <--*", "*--> Thread 0x", "*--> Trace <--*", "*--> Stack <--*"});
}

TEST_F(ErrReportTest, AReadAndOtherSignalsGetTheirCodes) {
    // Each fault ends its process, so each gets a child of its own. The read uses a volatile
    // pointer so that the compiler cannot drop it, and its address 0x10 is printed padded to eight
    // digits.
    EXPECT_EXIT(
        {
            ErrInstallCrashHandlers();
            int value = *(volatile int *)0x10;
            (void)value;
        },
        ::testing::KilledBySignal(SIGSEGV), "Memory at address 00000010 could not be read");
    EXPECT_EXIT(
        {
            ErrInstallCrashHandlers();
            abort();
        },
        ::testing::KilledBySignal(SIGABRT), "Exception: 40000015");
    EXPECT_EXIT(
        {
            ErrInstallCrashHandlers();
            raise(SIGILL);
        },
        ::testing::KilledBySignal(SIGILL), "Exception: c000001d");
}

// Volatile keeps the compiler from knowing the limit. At 4096 bytes or more a frame, 1 << 30
// levels would need 4 TiB, so the stack runs out long before the limit is reached.
static volatile int s_depthLimit = 1 << 30;

static int Recurse(int depth) {
    volatile char frame[4096];
    frame[0] = (char)depth;
    if (depth >= s_depthLimit)
        return 0;
    // Adding frame[0] after the call keeps the frame in use until the call returns, so the
    // recursion cannot be turned into a loop that uses no stack.
    return Recurse(depth + 1) + frame[0];
}

static unsigned RecurseThread(ExeThread *) {
    return (unsigned)Recurse(0);
}

TEST_F(ErrReportTest, AStackOverflowIsReportedOnTheAlternateStack) {
    // The overflow happens on a thread made by ExeThreadCreate, so that thread, not just the main
    // one, needs an alternate stack for its handler: its normal stack has no room left to run one.
    EXPECT_EXIT(
        {
            ErrInstallCrashHandlers();
            ExeThreadJoin(ExeThreadCreate(RecurseThread, nullptr, u"Deep"));
        },
        ::testing::KilledBySignal(SIGSEGV), "Exception: c00000fd");
    std::string log = CrashLog();
    ExpectInOrder(log, {"Exception: c00000fd \r\n", "*--> Thread 0x", "*--> Stack <--*"});
    // The overflow's report has no memory rows.
    EXPECT_EQ(log.find("rax-32"), std::string::npos);
    // These two calls run in the parent, where nothing has overflowed, so the answer here follows
    // from the code passed in.
    EXPECT_TRUE(OsResetStackGuard(ERR_CODE_STACK_OVERFLOW));
    EXPECT_FALSE(OsResetStackGuard(ERR_CODE_ACCESS_VIOLATION));
}

TEST_F(ErrReportTest, BreakpointsAreSteppedOverUnlessFollowedByRetOrInt3) {
    // On x86 the int3 trap leaves the instruction pointer on the byte after it. With a nop there
    // the process continues and prints its text; with a second int3 the breakpoint is reported and
    // ends the process.
    EXPECT_EXIT(
        {
            ErrInstallCrashHandlers();
            asm volatile("int3\n\tnop");
            fprintf(stderr, "went on");
            _exit(0);
        },
        ::testing::ExitedWithCode(0), "went on");
    EXPECT_EXIT(
        {
            ErrInstallCrashHandlers();
            asm volatile("int3\n\tint3");
        },
        ::testing::KilledBySignal(SIGTRAP), "Exception: 80000003");
}

// ---- the event system's game context ------------------------------------------------------------

static void CrashInStart(const EventHdr *, const void *) {
    // The map id has to be set before the fault, since the report is written while this handler is
    // still on the stack.
    EventSetCrashMapId(4321);
    WriteToLowAddress();
}

TEST_F(ErrReportTest, AFaultInAnEventHandlerCarriesTheGameContext) {
    // EventContextCreate registers the handler and ExeRun delivers the event that calls it, so the
    // fault happens inside the event system's dispatch.
    EXPECT_EXIT(
        {
            ErrInstallCrashHandlers();
            EventContextCreate(CrashInStart, 0, nullptr, nullptr);
            ExeRun();
        },
        ::testing::KilledBySignal(SIGSEGV), "could not be written");
    // The elapsed time is matched only up to the minutes, because the seconds depend on how fast
    // the child runs.
    ExpectInOrder(CrashLog(), {"Exception: c0000005", "*--> Error Logs <--*",
                               "*--> Game Context <--*\r\nMapId: 4321\r\nFlags: 0x41\r\nElapsedTime: 00:00:"});
}

// ---- the file layer's open files ------------------------------------------------------------------

TEST_F(ErrReportTest, AnArchiveEndingWithAStreamOpenCarriesTheOpenFiles) {
    // The path is made before the child starts and lies in the test's log folder, next to the log
    // the parent reads afterwards.
    std::u16string path = TestU16(LogFile("game.dat"));
    EXPECT_EXIT(
        {
            int error = 0;
            CExeArchive *archive = ExeArchiveOpen(path.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
            ASSERT(archive);
            CExeStream *written = nullptr;
            ExeArchiveStreamWrite(archive, 0x17, 2, "abc", 3, 0, &written);
            ExeArchiveStreamClose(archive, 0x17, 2, &written);
            CExeStream *opened = nullptr;
            ExeArchiveStreamOpen(archive, 0x17, 2, FILE_OPEN_READ, &opened);
            ExeArchiveClose(archive);
            // Once the commit is on disk only the open stream holds the archive (its record and its
            // opener): those references dropped, as leaks would drop them, end the archive with
            // the stream still open.
            CExeFile *file = reinterpret_cast<CExeFile *>(archive);
            while (file->GetRefCount() > 2)
                std::this_thread::yield();
            file->Release();
            file->Release();
        },
        ::testing::ExitedWithCode(1), "!m_hashTable.Head\\(\\)");
    // The row shows the two ids given to ExeArchiveStreamOpen, 0x17 and 2, both in hexadecimal.
    ExpectInOrder(CrashLog(), {"Assertion: !m_hashTable.Head()", "*--> Error Logs <--*",
                               "*--> Open files <--*\r\nFile 0x17:0x2\r\n"});
}

// ---- the game context buffer --------------------------------------------------------------------

TEST_F(ErrReportTest, TheContextTakesEveryThreadsEntriesAndIsCutWithAMarkerWhenFull) {
    // Four threads add 1000 entries each. Printed, an entry takes at least 18 bytes, 13 for its
    // heading line and 5 for a text such as "0-0", so the total passes 72,000 bytes. All threads
    // are joined before FATAL, so no entry is still being added when the report is made.
    EXPECT_EXIT(
        {
            std::vector<std::thread> threads;
            for (int t = 0; t < 4; ++t)
                threads.emplace_back([t] {
                    // The buffer is overwritten on every turn, so the check for each thread's
                    // first entry holds only if its text was taken before the next one is
                    // formatted.
                    char text[32];
                    for (int i = 0; i < 1000; ++i) {
                        snprintf(text, sizeof(text), "%d-%d", t, i);
                        ErrAddContext("T", text);
                    }
                });
            for (std::thread &thread : threads)
                thread.join();
            FATAL("done");
        },
        ::testing::ExitedWithCode(1), "done");
    std::string log = CrashLog();
    // Early entries of every thread are whole; the end is marked.
    for (int t = 0; t < 4; ++t)
        EXPECT_NE(log.find("*--> T <--*\r\n" + std::to_string(t) + "-0\r\n"), std::string::npos) << t;
    // The marker shows that entries were dropped, and the size check shows that the cut keeps the
    // whole report within its limit.
    EXPECT_NE(log.find("*--> Context cut <--*\r\n"), std::string::npos);
    EXPECT_LE(log.size(), ERR_REPORT_MAX_BYTES);
}

// ---- the thread watch ---------------------------------------------------------------------------

static std::atomic<bool> s_release{false};

static unsigned WaitForRelease(ExeThread *) {
    // Blocks while the flag is false and returns at once if it is already true, so a thread that
    // starts after the release does not hang.
    s_release.wait(false);
    return 0;
}

// SIGUSR1 is blocked in every thread, as the program does, so that only the watch takes it.
static void BlockWatchSignal() {
    // A new thread inherits the signal mask of its creator, so this must run before the watch and
    // the test's threads are created. An unblocked SIGUSR1 would by default end the process.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

TEST_F(ErrReportTest, SigusrOneAppendsAReportNamingEveryCreatedThread) {
    std::string logPath = LogFile("Marrowin.log");
    // The loop waits for a stack heading behind Beta's name; while the name is absent the inner
    // find gives npos, the outer search fails too and the loop goes on. The threads are released
    // only after that, so both still exist while the watch reports them.
    EXPECT_EXIT(
        {
            BlockWatchSignal();
            ErrInstallCrashHandlers();
            ExeSetWatchFlags(1, 0);
            HExeThread a = ExeThreadCreate(WaitForRelease, nullptr, u"Alpha");
            HExeThread b = ExeThreadCreate(WaitForRelease, nullptr, u"Beta");
            kill(getpid(), SIGUSR1);
            // The watch writes the report on its own thread.
            while (TestReadFile(logPath).find("Stack <--*\r\n", TestReadFile(logPath).find("Beta")) ==
                   std::string::npos)
                std::this_thread::yield();
            s_release.store(true);
            s_release.notify_all();
            ExeThreadJoin(a);
            ExeThreadJoin(b);
            _exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    ExpectInOrder(CrashLog(), {"*--> Crash <--*\r\nCheck Deadlock\r\n", "*--> System <--*"});
    std::string log = CrashLog();
    // Alpha and Beta may be reported in either order, so each name is searched from the start of
    // the log and its sections from there on.
    for (const char *name : {"*--> AlphaThread 0x", "*--> BetaThread 0x"}) {
        size_t at = log.find(name);
        ASSERT_NE(at, std::string::npos) << name;
        ExpectInOrder(log.substr(at), {"rip=", "*--> Trace <--*", "*--> Stack <--*"});
    }
}

TEST_F(ErrReportTest, ThreadsLeftAtShutdownAreReportedAfterTheWait) {
    // The previous test sets s_release only in its child, so the flag is still false here and the
    // thread stays blocked. ExeThreadClose gives up the handle without a join, and the shutdown
    // wait is set before ExeWatchShutdown uses it. Exit code 3 means the captured messages were
    // not exactly the one expected line.
    EXPECT_EXIT(
        {
            BlockWatchSignal();
            ErrInstallCrashHandlers();
            ExeSetWatchFlags(1, 0);
            CTestLog messages;
            ExeThreadClose(ExeThreadCreate(WaitForRelease, nullptr, u"Stuck"));
            ErrSetShutdownWaitForTest(30);
            ExeWatchShutdown();
            std::vector<std::string> lines = messages.Take();
            _exit(lines.size() == 1 && lines[0] == "Deadlock on shutdown" ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
    ExpectInOrder(CrashLog(), {"Check Deadlock\r\n", "*--> StuckThread 0x", "*--> Stack <--*"});
}

// ---- dialog texts ---------------------------------------------------------------------------------

TEST(ErrStringsTest, TextsAreReplacedByIndexBelowTen) {
    // The texts are shared by the whole process, so the test puts the first one back at its end.
    // Index 10 is just past the last valid one: setting it changes nothing and reading it gives an
    // empty string, not a null pointer.
    EXPECT_STREQ(ErrGetString(1), "Don't send");
    ErrSetString(1, "Nicht senden");
    ErrSetString(10, "ignored");
    EXPECT_STREQ(ErrGetString(1), "Nicht senden");
    EXPECT_STREQ(ErrGetString(10), "");
    ErrSetString(1, "Don't send");
}
