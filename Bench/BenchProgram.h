// The program under benchmark.
#pragma once

#include <unistd.h>

#include <string>

// The program Vy of the same build tree as the running benchmark.
inline std::string BenchProgramPath() {
    char self[4096];
    ssize_t got = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (got <= 0)
        return "";
    self[got] = 0;
    std::string program = self;
    return program.substr(0, program.rfind('/')) + "/../Client/Main/Vy";
}
