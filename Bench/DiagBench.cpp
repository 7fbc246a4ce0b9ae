// A full diagnostics run on loopback against the same programs run back to back by a plain
// script in the same run; the counter "overhead_pct" is (run / script - 1) x 100. The run adds
// the reader threads, the lookups, the connect test and the log file.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "Net/DiagLib/Diag.h"

extern char **environ;

using Clock = std::chrono::steady_clock;

static void RunScript() {
    char sh[] = "/bin/sh", c[] = "-c";
    char script[] = "exec >/dev/null 2>&1; ip -details address show; ip route show; ss -tn; "
                    "tracepath -n 127.0.0.1";
    char *argv[] = {sh, c, script, nullptr};
    pid_t pid;
    if (posix_spawn(&pid, sh, nullptr, nullptr, argv, environ) == 0) {
        int status;
        waitpid(pid, &status, 0);
    }
}

static void BM_DiagAgainstScript(benchmark::State &state) {
    setenv("VY_DIAG_HOSTS", "127.0.0.1", 1);
    setenv("VY_DIAG_ROUTE_HOST", "127.0.0.1", 1);
    setenv("VY_DIAG_ECHO_HOST", "", 1);
    setenv("VY_FILE_PORTS", "1,2", 1);
    char dir[] = "/tmp/vydiagbenchXXXXXX";
    if (!mkdtemp(dir)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    std::string log = std::string(dir) + "/NetworkDiag.log";
    std::u16string log16(log.begin(), log.end());
    double runSeconds = 0, scriptSeconds = 0;
    for (auto _ : state) {
        Clock::time_point a = Clock::now();
        DiagRunEnd(DiagRunStart(log16.c_str(), nullptr, nullptr));
        Clock::time_point b = Clock::now();
        RunScript();
        Clock::time_point c = Clock::now();
        runSeconds += std::chrono::duration<double>(b - a).count();
        scriptSeconds += std::chrono::duration<double>(c - b).count();
    }
    state.counters["overhead_pct"] = scriptSeconds > 0 ? (runSeconds / scriptSeconds - 1) * 100 : 0;
    unlink(log.c_str());
    rmdir(dir);
}
BENCHMARK(BM_DiagAgainstScript)->Unit(benchmark::kMillisecond)->Iterations(10);

BENCHMARK_MAIN();
