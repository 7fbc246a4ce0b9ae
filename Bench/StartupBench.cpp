// The program's whole life: exec to its first frame and SIGINT to its exit, in milliseconds
// (medians of 20 runs), against a run of "Vy -exit" measured the same way (ratio).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "Bench/BenchProgram.h"

// Starts the program as a child process with its stderr on a pipe and times it from outside,
// against the monotonic clock. The pipe serves as the signal: the marker text appearing on it
// stops the first timer, and its end shows that the child has let go of stderr. Each sample runs
// Start, ReadUntil, a SIGINT and Finish, then a second Start and Finish with the option "-exit".
// Every started child has to go through Finish, which closes the pipe and reaps the process.
extern char **environ;

namespace {

double NowMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

// Takes a copy, so the caller's samples keep their order. With an even count it picks the upper
// middle value: for 20 samples, index 10, the eleventh smallest.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

struct Run {
    pid_t pid = -1;
    int err = -1;  // the read end of the program's stderr
};

Run Start(const std::string &program, const std::string &dir, const char *option) {
    // These eight entries are the child's whole environment. Nothing is inherited, so the caller's
    // settings can't change the timing and files looked up through these variables land in dir.
    std::vector<std::string> env = {"XDG_DATA_HOME=" + dir,   "XDG_CONFIG_HOME=" + dir, "XDG_RUNTIME_DIR=" + dir,
                                    "HOME=" + dir,            "VY_LOG_DIR=" + dir,      "SDL_VIDEODRIVER=dummy",
                                    "SDL_AUDIODRIVER=dummy",  "VY_GFX=null"};
    std::vector<char *> envp;
    // envp points into the strings of env, so env must not grow or change from here until the
    // spawn.
    for (std::string &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string arg0 = program, arg1 = option ? option : "";
    char *argv[] = {arg0.data(), option ? arg1.data() : nullptr, nullptr};
    int fds[2];
    Run run;
    // Close-on-exec keeps both pipe ends out of the child. The dup2 action below gives it only
    // descriptor 2, which doesn't carry the flag.
    if (pipe2(fds, O_CLOEXEC) != 0)
        return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    if (posix_spawn(&run.pid, argv[0], &actions, nullptr, argv, envp.data()) != 0)
        run.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write end, or read would never report the end of the stream after
    // the child exits.
    close(fds[1]);
    run.err = fds[0];
    return run;
}

// Reads the program's stderr until text appears (true) or it ends (false).
bool ReadUntil(int fd, const char *text, std::string *seen) {
    char buffer[4096];
    for (;;) {
        // The search covers everything read so far, so a marker split between two reads is still
        // found.
        if (seen->find(text) != std::string::npos)
            return true;
        ssize_t n = read(fd, buffer, sizeof(buffer));
        if (n <= 0)
            return false;
        seen->append(buffer, (size_t)n);
    }
}

int Finish(Run &run) {
    char buffer[4096];
    // Draining comes before waiting: a child blocked on a full pipe would never exit, and waitpid
    // would hang.
    while (read(run.err, buffer, sizeof(buffer)) > 0) {
    }
    close(run.err);
    int status = -1;
    waitpid(run.pid, &status, 0);
    return status;
}

void BM_ExecToFirstFrameAndSigintToExit(benchmark::State &state) {
    std::string program = BenchProgramPath();
    char dirTemplate[] = "/tmp/vy-startup-bench-XXXXXX";
    if (access(program.c_str(), X_OK) != 0 || !mkdtemp(dirTemplate)) {
        state.SkipWithError("Vy is not built");
        return;
    }
    std::string dir = dirTemplate;
    std::vector<double> firstFrame, toExit, exitOnly;
    for (auto _ : state) {
        for (int i = 0; i < 20; ++i) {
            double t0 = NowMs();
            Run run = Start(program, dir, nullptr);
            std::string seen;
            if (run.pid < 0 || !ReadUntil(run.err, "First frame", &seen)) {
                state.SkipWithError("Vy did not reach its first frame");
                // The child did start, but its stderr ended without the marker, so it only has to
                // be reaped.
                if (run.pid > 0)
                    Finish(run);
                return;
            }
            double t1 = NowMs();
            kill(run.pid, SIGINT);
            Finish(run);
            double t2 = NowMs();
            firstFrame.push_back(t1 - t0);
            toExit.push_back(t2 - t1);

            double t3 = NowMs();
            Run quick = Start(program, dir, "-exit");
            Finish(quick);
            // Sampled in the same loop as the full runs, so that both medians see the same machine
            // load.
            exitOnly.push_back(NowMs() - t3);
        }
    }
    double exitMs = Median(exitOnly);
    state.counters["first_frame_ms"] = Median(firstFrame);
    state.counters["sigint_exit_ms"] = Median(toExit);
    state.counters["exit_only_ms"] = exitMs;
    state.counters["ratio_first_frame"] = exitMs > 0 ? Median(firstFrame) / exitMs : 0;
    std::error_code error;
    std::filesystem::remove_all(dir, error);
}
// One iteration is enough because the body takes its own 20 samples; the results are the counters,
// not the library's time.
BENCHMARK(BM_ExecToFirstFrameAndSigintToExit)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
