// Child processes for benchmarks that drive a peer (the test server, a web server, a tool).
// Every wait is bounded: a child that outlives its time is killed, a peer that stays silent
// reads as an empty line, so a benchmark always ends by itself.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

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

// Milliseconds left until deadline, at least 0.
inline int MsLeft(std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? (int)left.count() : 0;
}

// Its exit code; a child still running after seconds is killed (128 + SIGKILL).
inline int Wait(Child &child, unsigned seconds = 600) {
    int status = 0;
    if (child.in >= 0)
        close(child.in);
    if (child.out >= 0)
        close(child.out);
    if (child.pid > 0) {
        // The process's descriptor becomes readable when it ends.
        int pidfd = (int)syscall(SYS_pidfd_open, child.pid, 0);
        pollfd p = {pidfd, POLLIN, 0};
        if (pidfd < 0 || poll(&p, 1, (int)(seconds * 1000)) != 1)
            kill(child.pid, SIGKILL);
        if (pidfd >= 0)
            close(pidfd);
        if (waitpid(child.pid, &status, 0) < 0)
            return -1;
    }
    child = Child();
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// One line without its end; what came before the deadline or the end of input.
inline std::string ReadLine(int fd, unsigned seconds = 60) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    std::string line;
    char c;
    for (;;) {
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, MsLeft(deadline)) != 1 || read(fd, &c, 1) != 1 || c == '\n')
            return line;
        line += c;
    }
}

inline int Run(const std::vector<std::string> &argv, const std::vector<std::string> &env = {},
        const char *outputFile = nullptr, unsigned seconds = 600) {
    Child child = Spawn(argv, env, false, outputFile);
    return child.pid > 0 ? Wait(child, seconds) : -1;
}

}  // namespace
