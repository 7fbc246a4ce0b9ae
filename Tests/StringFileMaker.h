// Writes a string file of count strings (four by default) from the first id 0 with the tool, from
// rows of "id<TAB>encoding<TAB>text".
#pragma once

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "Tests/TestSupport.h"

inline void TestMakeStringFile(const std::string &table, const std::string &out, const std::string &rows,
                               unsigned count = 4) {
    TestWriteFile(table, rows);
    std::string script = std::string(VY_SOURCE_DIR) + "/Tools/MakeStringFile.py";
    std::vector<std::string> args = {"/usr/bin/python3", script, table, out, "--count", std::to_string(count), "--first", "0"};
    std::vector<char *> argv;
    for (std::string &arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid;
    int status = -1;
    ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
    waitpid(pid, &status, 0);
    ASSERT_EQ(status, 0);
}
