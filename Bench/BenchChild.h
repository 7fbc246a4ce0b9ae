// Child processes for benchmarks that drive a peer (the test server, a web server, a tool).
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Bench/BenchProgram.h"

extern char **environ;

namespace {

struct Child {
    pid_t pid = -1;
    int in = -1;   // its stdin (write end), -1 when not piped
    int out = -1;  // its stdout (read end), -1 when not piped
};

// Starts argv; env entries are added to this process's environment.
inline Child Spawn(const std::vector<std::string> &argv, const std::vector<std::string> &env,
            bool pipes, const char *outputFile = nullptr) {
    std::vector<std::string> envStrings(env);
    for (char **e = environ; *e; ++e)
        envStrings.push_back(*e);
    std::vector<char *> args, envp;
    for (const std::string &a : argv)
        args.push_back((char *)a.c_str());
    args.push_back(nullptr);
    for (const std::string &e : envStrings)
        envp.push_back((char *)e.c_str());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Progress meters and request logs stay out of the report.
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    Child child;
    int inPipe[2] = {-1, -1}, outPipe[2] = {-1, -1};
    if (pipes) {
        if (pipe2(inPipe, O_CLOEXEC) || pipe2(outPipe, O_CLOEXEC))
            abort();
        posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
        posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, outputFile ? outputFile : "/dev/null",
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    }
    if (posix_spawn(&child.pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0)
        child.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (pipes) {
        close(inPipe[0]);
        close(outPipe[1]);
        child.in = inPipe[1];
        child.out = outPipe[0];
    }
    return child;
}

inline int Wait(Child &child) {
    int status = 0;
    if (child.in >= 0)
        close(child.in);
    if (child.out >= 0)
        close(child.out);
    if (child.pid > 0 && waitpid(child.pid, &status, 0) < 0)
        return -1;
    child = Child();
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

inline std::string ReadLine(int fd) {
    std::string line;
    char c;
    while (read(fd, &c, 1) == 1 && c != '\n')
        line += c;
    return line;
}

inline int Run(const std::vector<std::string> &argv, const std::vector<std::string> &env = {},
        const char *outputFile = nullptr) {
    Child child = Spawn(argv, env, false, outputFile);
    return child.pid > 0 ? Wait(child) : -1;
}

}  // namespace
