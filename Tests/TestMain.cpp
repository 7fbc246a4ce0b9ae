// The shared main of every test program.
#include <gtest/gtest.h>

#include <dirent.h>

#include <string_view>

#include "Base/Os/Mem.h"
#include "Base/Os/OsStr.h"
#include "Client/Main/ProgramModules.h"

// SDL keeps a small per-thread record (its error text) for every thread that called it and never
// frees it for threads it did not make, such as our workers that poll the pads.
extern "C" const char *__lsan_default_suppressions() {
    return "leak:libSDL2-2.0.so\n";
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
// Starting the program again costs a sanitized process start.
class CDeathStyle : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo &test) override {
        // The program started again for one death test keeps the style that started it.
        if (!GTEST_FLAG_GET(internal_run_death_test).empty())
            return;
        // Suites named *DeathTest run first, before other suites start threads; their fixtures
        // start none.
        std::string_view suite = test.test_suite_name();
        bool alone = suite.ends_with("DeathTest") && ThreadCount() == 1;
        GTEST_FLAG_SET(death_test_style, alone ? "fast" : "threadsafe");
    }
};

}  // namespace

int main(int argc, char **argv) {
    // As the program does before anything else.
    ProgramRegisterModules();
    OsSetCommandLine(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ::testing::UnitTest::GetInstance()->listeners().Append(new CDeathStyle);
    return RUN_ALL_TESTS();
}
