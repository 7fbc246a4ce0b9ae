// The shared main of every test program.
#include <gtest/gtest.h>

#include <dirent.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdio>

#include <string_view>

#include "Base/Os/Mem.h"
#include "Base/Os/OsStr.h"
#ifndef VY_TEST_WITHOUT_MODULES
#include "Client/Main/ProgramModules.h"
#endif

// SDL keeps a small per-thread record (its error text) for every thread that called it and never
// frees it for threads it did not make, such as our workers that poll the pads.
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

namespace {

unsigned ThreadCount() {
    unsigned count = 0;
    if (DIR *dir = opendir("/proc/self/task")) {
        while (const dirent *entry = readdir(dir))
            count += entry->d_name[0] != '.';
        closedir(dir);
    }
    return count;
}

// A death test forks. With one thread the child may run the statement at once ("fast"); with more
// it must start the program again ("threadsafe"), as a lock another thread held at the fork would
// never be released in the child, and an assertion may wait on a thread the child doesn't have.
// Starting the program again costs a sanitized process start, so a test that starts with one
// thread gets "fast". Should it start a thread before its death statement, the fork warns with
// the test's name and the child gets a minute before it is stopped, so a hang becomes a failure.
// A suite named *Fresh keeps "threadsafe": for tests that start threads, or whose statement needs
// the thread that set the state up (a forked child runs on another thread id).
const ::testing::TestInfo *s_fastTest;
bool s_forkWithThreads;
int s_stderr = -1;  // GoogleTest captures stderr around the fork

void CheckFastFork() {
    unsigned threads = ThreadCount();
    s_forkWithThreads = s_fastTest && threads > 1;
    if (!s_forkWithThreads)
        return;
    dprintf(s_stderr, "%s.%s: a death test forks in the \"fast\" style with %u threads; should it "
            "hang or fail, name its suite *Fresh\n", s_fastTest->test_suite_name(),
            s_fastTest->name(), threads);
}

void LimitForkedChild() {
    if (s_forkWithThreads)
        alarm(60);
}

class CDeathStyle : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo &test) override {
        // The program started again for one death test keeps the style that started it.
        if (!GTEST_FLAG_GET(internal_run_death_test).empty())
            return;
        std::string_view suite = test.test_suite_name();
        bool alone = !suite.ends_with("Fresh") && ThreadCount() == 1;
        GTEST_FLAG_SET(death_test_style, alone ? "fast" : "threadsafe");
        s_fastTest = alone ? &test : nullptr;
    }
    void OnTestEnd(const ::testing::TestInfo &) override { s_fastTest = nullptr; }
};

}  // namespace

int main(int argc, char **argv) {
#ifndef VY_TEST_WITHOUT_MODULES
    // As the program does before anything else.
    ProgramRegisterModules();
#endif
    OsSetCommandLine(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ::testing::UnitTest::GetInstance()->listeners().Append(new CDeathStyle);
    s_stderr = dup(STDERR_FILENO);
    pthread_atfork(CheckFastFork, nullptr, LimitForkedChild);
    return RUN_ALL_TESTS();
}
