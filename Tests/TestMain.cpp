// The shared main of every test program.
#include <gtest/gtest.h>

#include "Base/Os/Mem.h"
#include "Base/Os/OsStr.h"
#include "Client/Main/ProgramModules.h"

// SDL keeps a small per-thread record (its error text) for every thread that called it and never
// frees it for threads it did not make, such as our workers that poll the pads.
extern "C" const char *__lsan_default_suppressions() {
    return "leak:libSDL2-2.0.so\n";
}

int main(int argc, char **argv) {
    // As the program does before anything else.
    ProgramRegisterModules();
    OsSetCommandLine(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    // Death tests fork from a process that may have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    return RUN_ALL_TESTS();
}
