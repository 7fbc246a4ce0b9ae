// The file client end to end: vyfetch --archive from FcRequest to the committed archive, fed by
// the test peer on loopback, against curl --parallel --parallel-max 8 from python3 -m
// http.server into a folder plus sync, over the same files in the same run. Sets: 5,000 files of
// 1-32 KiB, and one file of the largest size a file server may send (63 MiB; 64 MiB is above
// that limit). Counters: files/s, bytes/s, fdatasyncs per 1,000 files (counted once with
// strace), and the client's time over curl's. Bounded: every child has a time limit and is
// killed past it, so the run ends by itself.
#include <benchmark/benchmark.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Bench/BenchChild.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr unsigned MAX_FILE_BYTES = 66060288;
// Limits of one fetch: vyfetch gives up by itself, the harness kills whatever outlives it.
constexpr unsigned FETCH_SECONDS = 300;
constexpr unsigned CHILD_SECONDS = FETCH_SECONDS + 30;

unsigned FreePort() {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    bind(s, (sockaddr *)&addr, sizeof(addr));
    getsockname(s, (sockaddr *)&addr, &len);
    close(s);
    return ntohs(addr.sin_port);
}

// The last run's files are gone from the disk before the next run starts: neither side pays for
// the other's or its own earlier writes.
void Settle() {
    Run({"/usr/bin/sync"}, {}, nullptr, CHILD_SECONDS);
}

std::string Here() {
    return fs::read_symlink("/proc/self/exe").parent_path().string();
}

// One content set with its file peer and web server, made on first use and kept for the run.
struct ContentSet {
    fs::path folder;
    std::vector<unsigned> sizes;
    unsigned long long bytes = 0;
    Child peer, web;
    unsigned webPort = 0;
    std::vector<std::string> fetchEnv;
    double clientSeconds = 0;
    bool ok = false;

    ~ContentSet() {
        for (Child *c : {&peer, &web}) {
            if (c->pid > 0) {
                kill(c->pid, SIGTERM);
                Wait(*c, 10);
            }
        }
        if (!folder.empty())
            fs::remove_all(folder);
    }
};

std::unique_ptr<ContentSet> MakeSet(const std::vector<unsigned> &sizes) {
    auto set = std::make_unique<ContentSet>();
    char temp[] = "/tmp/fcfetchbench.XXXXXX";
    if (!mkdtemp(temp))
        return set;
    set->folder = temp;
    set->sizes = sizes;
    for (unsigned s : sizes)
        set->bytes += s;
    fs::path content = set->folder / "content";
    std::string sizeList;
    for (unsigned s : sizes)
        sizeList += std::to_string(s) + ",";
    sizeList.pop_back();
    std::string script = "import sys; sys.path.insert(0, '" VY_SOURCE_DIR "/Tools/content'); "
                         "import content; content.bench_catalog(sys.argv[1], "
                         "[int(x) for x in sys.argv[2].split(',')])";
    if (Run({"/usr/bin/python3", "-c", script, content.string(), sizeList}) != 0)
        return set;
    Settle();  // the new content goes to disk now, not during whichever fetch runs first
    unsigned p1 = FreePort(), p2 = FreePort();
    std::string listen = "127.0.0.1:" + std::to_string(p1) + "," + std::to_string(p2);
    set->peer = Spawn({"/usr/bin/python3", "-m", "vytestsrv", "serve", "--state",
                       (set->folder / "state").string(), "--file-content", content.string(),
                       "--file-listen", listen},
                      {"PYTHONPATH=" VY_SOURCE_DIR "/Tools/TestServer"}, true);
    if (set->peer.pid <= 0 || ReadLine(set->peer.out).empty())  // the ports, once listening
        return set;
    set->fetchEnv = {"VY_FILE_SERVERS=127.0.0.1:" + std::to_string(p1),
                     "VY_FILE_PORTS=" + std::to_string(p1) + "," + std::to_string(p2)};
    set->webPort = FreePort();
    set->web = Spawn({"/usr/bin/python3", "-u", "-m", "http.server", "--bind", "127.0.0.1",
                      "--directory", content.string(), std::to_string(set->webPort)},
                     {}, true);
    if (set->web.pid <= 0 || ReadLine(set->web.out).empty())  // "Serving HTTP on ..."
        return set;
    set->ok = true;
    return set;
}

ContentSet &SmallSet() {
    static std::unique_ptr<ContentSet> set = [] {
        std::mt19937 rng(29);
        std::vector<unsigned> sizes(5000);
        for (unsigned &s : sizes)
            s = 1024 + rng() % (31 * 1024 + 1);
        return MakeSet(sizes);
    }();
    return *set;
}

ContentSet &BigSet() {
    static std::unique_ptr<ContentSet> set = MakeSet({MAX_FILE_BYTES});
    return *set;
}

std::vector<std::string> FetchArgs(const fs::path &archive) {
    // Flag 0x40 asks for every file of the list; 1 is the normal priority.
    return {Here() + "/../Tools/vyfetch", "--archive", archive.string(), "--flags", "0x41",
            "--timeout", std::to_string(FETCH_SECONDS), "0x2000"};
}

void Counters(benchmark::State &state, const ContentSet &set) {
    state.counters["files/s"] = benchmark::Counter((double)set.sizes.size() * state.iterations(),
                                                   benchmark::Counter::kIsRate);
    state.counters["bytes/s"] = benchmark::Counter((double)set.bytes * state.iterations(),
                                                   benchmark::Counter::kIsRate);
}

void BM_FileClient(benchmark::State &state, ContentSet &(*get)()) {
    ContentSet &set = get();
    if (!set.ok) {
        state.SkipWithError("content or peer did not start");
        return;
    }
    fs::path archive = set.folder / "archive.dat";
    double total = 0;
    for (auto _ : state) {
        fs::remove(archive);
        Settle();
        auto start = Clock::now();
        int code = Run(FetchArgs(archive), set.fetchEnv, nullptr, CHILD_SECONDS);
        double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (code != 0) {
            state.SkipWithError("vyfetch failed");
            return;
        }
        state.SetIterationTime(seconds);
        total += seconds;
    }
    set.clientSeconds = total / (double)state.iterations();
    Counters(state, set);
    // fdatasyncs of one more fetch, counted outside the timing.
    fs::remove(archive);
    fs::path trace = set.folder / "strace.txt";
    std::vector<std::string> args = {"/usr/bin/strace", "-f", "-qq", "-e", "trace=fdatasync",
                                     "-o", trace.string()};
    std::vector<std::string> fetch = FetchArgs(archive);
    args.insert(args.end(), fetch.begin(), fetch.end());
    if (access("/usr/bin/strace", X_OK) == 0 && Run(args, set.fetchEnv, nullptr, CHILD_SECONDS) == 0) {
        std::ifstream lines(trace);
        std::string line;
        unsigned syncs = 0;
        while (std::getline(lines, line))
            syncs += line.find("fdatasync(") != std::string::npos;
        state.counters["fdatasync/1000files"] = 1000.0 * syncs / (double)set.sizes.size();
    }
}

void BM_Curl(benchmark::State &state, ContentSet &(*get)()) {
    ContentSet &set = get();
    if (!set.ok || access("/usr/bin/curl", X_OK) != 0) {
        state.SkipWithError("no web server or no curl");
        return;
    }
    fs::path out = set.folder / "curl";
    fs::path config = set.folder / "curl.conf";
    {
        std::ofstream conf(config);
        for (size_t i = 0; i < set.sizes.size(); ++i) {
            char name[32];
            snprintf(name, sizeof(name), "%08zx.stored", 0x10000 + i);
            conf << "url = \"http://127.0.0.1:" << set.webPort << "/" << name << "\"\n"
                 << "output = \"" << (out / name).string() << "\"\n";
        }
    }
    double total = 0;
    for (auto _ : state) {
        fs::remove_all(out);
        fs::create_directories(out);
        Settle();
        auto start = Clock::now();
        int code = Run({"/usr/bin/curl", "-s", "-f", "--max-time", std::to_string(FETCH_SECONDS),
                        "--parallel", "--parallel-max", "8", "-K", config.string()},
                       {}, nullptr, CHILD_SECONDS);
        code = code ? code : Run({"/usr/bin/sync"}, {}, nullptr, CHILD_SECONDS);
        double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (code != 0) {
            state.SkipWithError("curl failed");
            return;
        }
        state.SetIterationTime(seconds);
        total += seconds;
    }
    Counters(state, set);
    if (set.clientSeconds > 0)
        state.counters["client/curl time"] = set.clientSeconds / (total / (double)state.iterations());
}

}  // namespace

// The client runs first so that curl's entry can report the ratio.
BENCHMARK_CAPTURE(BM_FileClient, files5000, SmallSet)->UseManualTime()->Iterations(2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Curl, files5000, SmallSet)->UseManualTime()->Iterations(2)
    ->Unit(benchmark::kMillisecond);
// A fetch of the large file lasts a fraction of a second: more runs even out the disk's swings.
BENCHMARK_CAPTURE(BM_FileClient, file63MiB, BigSet)->UseManualTime()->Iterations(6)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Curl, file63MiB, BigSet)->UseManualTime()->Iterations(6)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
