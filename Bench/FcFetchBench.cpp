// The file client end to end: vyfetch --archive from FcRequest to the committed archive, fed by
// the test peer on loopback, against curl --parallel --parallel-max 8 from python3 -m
// http.server into a folder plus sync, over the same files in the same run. Sets: 5,000 files of
// 1-32 KiB, and one file of the largest size a file server may send (63 MiB; 64 MiB is above
// that limit). Counters: files/s, bytes/s, fdatasyncs per 1,000 files (counted once with
// strace), and the client's time over curl's.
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

extern char **environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr unsigned MAX_FILE_BYTES = 66060288;

struct Child {
    pid_t pid = -1;
    int in = -1;   // its stdin (write end), -1 when not piped
    int out = -1;  // its stdout (read end), -1 when not piped
};

// Starts argv; env entries are added to this process's environment.
Child Spawn(const std::vector<std::string> &argv, const std::vector<std::string> &env,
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

int Wait(Child &child) {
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

std::string ReadLine(int fd) {
    std::string line;
    char c;
    while (read(fd, &c, 1) == 1 && c != '\n')
        line += c;
    return line;
}

int Run(const std::vector<std::string> &argv, const std::vector<std::string> &env = {},
        const char *outputFile = nullptr) {
    Child child = Spawn(argv, env, false, outputFile);
    return child.pid > 0 ? Wait(child) : -1;
}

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
                Wait(*c);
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
            "--timeout", "3600", "0x2000"};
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
        auto start = Clock::now();
        int code = Run(FetchArgs(archive), set.fetchEnv);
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
    if (access("/usr/bin/strace", X_OK) == 0 && Run(args, set.fetchEnv) == 0) {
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
        auto start = Clock::now();
        int code = Run({"/usr/bin/curl", "-s", "-f", "--parallel", "--parallel-max", "8", "-K",
                        config.string()});
        code = code ? code : Run({"/usr/bin/sync"});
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
BENCHMARK_CAPTURE(BM_FileClient, file63MiB, BigSet)->UseManualTime()->Iterations(2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Curl, file63MiB, BigSet)->UseManualTime()->Iterations(2)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
