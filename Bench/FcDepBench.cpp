// FcDepExpand of every id of a 100,000-record dependency list against coreutils tsort ordering
// the same edges (as a process, fed from a file), timed alternately in one run: both times and
// their ratio (above 1 means ours is faster). tsort's time includes starting the process.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "Net/FileCli/FcDep.h"

// A random dependency list is built once in two forms: binary words loaded into the dependency
// module, and text edges in a temporary file for tsort. Each iteration expands a fresh copy of all
// pairs, then runs tsort as a child process, and adds up the two times separately. The averages
// and the ratio are worked out after the loop, when the sort context and the edge file are
// released.
extern char **environ;

namespace {

constexpr unsigned RECORDS = 100000;

struct List {
    std::vector<u8> bytes;
    std::string edgesPath;
    TArray<FcDepPair> all;
};

const List &TheList() {
    static List list = [] {
        List l;
        // The fixed seed gives the same list on every run.
        std::mt19937 rng(100000);
        // The words are a leading 0, then for each record 0x800000 + i, its id, its dependencies
        // and a closing 0. Record 0 thus adds 0x800000, 0x10000, 0.
        std::vector<u32> words{0};
        std::string edges;
        for (unsigned i = 0; i < RECORDS; ++i) {
            u32 base = 0x10000 + i;
            words.push_back(0x800000 + i);
            words.push_back(base);
            std::vector<u32> deps;
            // Draws 0 to 4 dependencies, all with lower ids, so the graph has no cycle and tsort
            // can succeed. Record 0 has nothing below it, and the test for i also avoids a
            // remainder by zero.
            for (unsigned d = i ? rng() % 5 : 0; d--;) {
                u32 dep = 0x10000 + rng() % i;
                if (std::find(deps.begin(), deps.end(), dep) == deps.end())
                    deps.push_back(dep);
            }
            for (u32 dep : deps) {
                words.push_back(dep);
                edges += std::to_string(dep) + " " + std::to_string(base) + "\n";
            }
            // tsort takes a pair of equal names as the mere presence of an item, so records
            // without any edge are in its input too.
            edges += std::to_string(base) + " " + std::to_string(base) + "\n";
            words.push_back(0);
        }
        l.bytes.resize(words.size() * 4);
        memcpy(l.bytes.data(), words.data(), l.bytes.size());  // x86-64: little-endian
        char path[] = "/tmp/fcdepbench-XXXXXX";
        int fd = mkstemp(path);
        if (fd < 0 || write(fd, edges.data(), edges.size()) != (ssize_t)edges.size())
            abort();
        close(fd);
        l.edgesPath = path;
        FcDepFreeAll();
        if (FcDepLoad((unsigned)l.bytes.size(), l.bytes.data()))
            abort();
        FcDepGetAll(&l.all);
        return l;
    }();
    return list;
}

bool RunTsort(const std::string &path) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The sorted output is discarded, so it does not mix with the benchmark's own report.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const char *argv[] = {"tsort", path.c_str(), nullptr};
    pid_t pid;
    int err = posix_spawnp(&pid, "tsort", &actions, nullptr, (char *const *)argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    // The order matters: pid is valid only if the spawn succeeded, and status only if the wait
    // did. tsort exits with a nonzero status on a cycle.
    return !err && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && !WEXITSTATUS(status);
}

void BM_FcDepExpandVsTsort(benchmark::State &state) {
    const List &list = TheList();
    using Clock = std::chrono::steady_clock;
    Clock::duration ours{}, theirs{};
    // Starts as null and is passed to every expansion, then freed once after the loop.
    FcDepSortContext *ctx = nullptr;
    for (auto _ : state) {
        // The expansion works on the array it is given, so each iteration needs its own copy; it
        // is made before t0 and not timed.
        TArray<FcDepPair> pairs(list.all);
        auto t0 = Clock::now();
        FcDepExpand(&pairs, &ctx, FALSE);
        auto t1 = Clock::now();
        // Every id is already in the input, so the count must stay the same. RunTsort is called
        // inside this condition, between t1 and t2, which is how its time is measured.
        if (pairs.Count() != RECORDS || !RunTsort(list.edgesPath)) {
            state.SkipWithError("expansion or tsort failed");
            break;
        }
        auto t2 = Clock::now();
        ours += t1 - t0;
        theirs += t2 - t1;
    }
    FcDepSortFree(ctx);
    unlink(list.edgesPath.c_str());  // runs once: the list's file is not needed again
    double n = (double)state.iterations();
    state.counters["ours_ms"] = std::chrono::duration<double, std::milli>(ours).count() / n;
    state.counters["tsort_ms"] = std::chrono::duration<double, std::milli>(theirs).count() / n;
    // With 10 ms for ours and 25 ms for tsort the ratio is 2.5. The divisor falls back to 1 if no
    // time was recorded.
    state.counters["ratio"] = (double)theirs.count() / (double)(ours.count() ? ours.count() : 1);
}
BENCHMARK(BM_FcDepExpandVsTsort)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
