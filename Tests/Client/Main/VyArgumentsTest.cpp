// The program refuses arguments its command line could not carry back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Tests/TestSupport.h"

// Starts the built program once for each bad argument and checks its exit code and what it wrote
// to stderr. The program is found relative to the running test binary, and it inherits the test's
// environment.
extern char **environ;

TEST(VyArguments, AQuotationMarkOrInvalidUtf8EndsTheProgramWithCode2) {
    char self[4096];
    ssize_t got = readlink("/proc/self/exe", self, sizeof(self) - 1);
    ASSERT_GT(got, 0);
    // readlink writes no terminator, which is why one byte was held back above.
    self[got] = 0;
    std::string program = std::string(self);
    program = program.substr(0, program.rfind('/')) + "/../Client/Main/Vy";
    ASSERT_EQ(access(program.c_str(), X_OK), 0) << program;
    CTestDir dir;
    // The byte 0xC3 opens a two-byte UTF-8 sequence, but "(" cannot continue it.
    for (const char *bad : {"say \"hi\"", "\xC3("}) {
        std::string err = dir.File("stderr.txt");
        std::vector<std::string> args = {program, "-windowed", bad};
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(a.data());
        // posix_spawn needs the closing null; the other pointers lead into args, which must stay
        // unchanged until the call.
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t pid;
        ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        int status = -1;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << bad;
        // Named by its position, never echoed.
        std::string text = TestReadFile(err);
        EXPECT_NE(text.find("argument 2"), std::string::npos) << text;
        EXPECT_EQ(text.find(bad), std::string::npos);
    }
}
