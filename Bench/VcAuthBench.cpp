// The authentication client against the loopback test peer: the sign-in round trip (token sent
// to client message 14, p50 and p99 over 200 runs) and queued requests per second (100 sign-ins
// made at once, each answered with the server's error), beside a bare loopback TCP round trip of
// one byte measured in the same run (the floor; ratio = sign-in p50 over TCP p50).
#include <benchmark/benchmark.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "Bench/BenchChild.h"
#include "Client/Main/ProgramModules.h"
#include "Client/Net/Cli/VcAuth.h"
#include "Client/Net/Cli/VcConn.h"
#include "Client/Net/Cli/VcNet.h"
#include "Client/Net/Cli/VcTrans.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Posted {
    u32 id;
    std::vector<u8> data;
};
std::mutex s_lock;
std::condition_variable s_wake;
std::deque<Posted> s_queue;

BOOL Post(u32 msgId, const void *data, u32 bytes) {
    std::lock_guard<std::mutex> lock(s_lock);
    s_queue.push_back({msgId, std::vector<u8>((const u8 *)data, (const u8 *)data + bytes)});
    s_wake.notify_all();
    return TRUE;
}

// Runs socket messages until client message id arrives; its payload's first u32 (~0u on timeout).
u32 WaitFor(u32 id) {
    for (;;) {
        std::unique_lock<std::mutex> lock(s_lock);
        if (!s_wake.wait_for(lock, std::chrono::seconds(20), [] { return !s_queue.empty(); }))
            return ~0u;
        Posted p = std::move(s_queue.front());
        s_queue.pop_front();
        lock.unlock();
        if (VcSrvHandleMessage(p.id, p.data.data(), (u32)p.data.size()))
            continue;
        if (p.id == id) {
            u32 v = 0;
            memcpy(&v, p.data.data(), std::min<size_t>(4, p.data.size()));
            return v;
        }
    }
}

int Connect(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons((u16)port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, (sockaddr *)&addr, sizeof(addr)))
        abort();
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    return fd;
}

// The peer, its control connection and a signed-up account, for the whole run.
struct Peer {
    Child child;
    int control = -1;
    int authPort = 0;
    std::string dir;

    Peer() {
        dir = std::filesystem::temp_directory_path() / ("vyauthbench." + std::to_string(getpid()));
        std::string pythonPath = std::string("PYTHONPATH=") + VY_SOURCE_DIR + "/Tools/TestServer";
        if (Run({"/usr/bin/python3", "-m", "vytestsrv", "account", "add", "--state", dir + "/state", "--email",
                 "bench@example.invalid"},
                {pythonPath}))
            abort();
        child = Spawn({"/usr/bin/python3", "-m", "vytestsrv", "serve", "--state", dir + "/state"}, {pythonPath},
                      true);
        int test, controlPort;
        if (sscanf(ReadLine(child.out).c_str(), "{\"test\":%d,\"control\":%d,\"auth\":%d}", &test, &controlPort,
                   &authPort) != 3)
            abort();
        control = Connect(controlPort);
    }
    ~Peer() {
        close(control);
        Wait(child);
        std::filesystem::remove_all(dir);
    }
    std::string Command(const std::string &line) {
        std::string text = line + "\n";
        if (write(control, text.data(), text.size()) != (ssize_t)text.size())
            abort();
        return ReadLine(control);
    }
    void Mint(u8 user[16], u8 token[16]) {
        char u[33] = {}, t[33] = {};
        if (sscanf(Command("mint-token bench@example.invalid").c_str(), "ok %32s %32s", u, t) != 2)
            abort();
        for (int i = 0; i < 16; ++i) {
            sscanf(u + 2 * i, "%2hhx", &user[i]);
            sscanf(t + 2 * i, "%2hhx", &token[i]);
        }
    }
};

// One-byte round trips to an echoing thread over loopback TCP, in microseconds.
std::vector<double> TcpRoundTrips(unsigned count) {
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    bind(listener, (sockaddr *)&addr, sizeof(addr));
    listen(listener, 1);
    getsockname(listener, (sockaddr *)&addr, &len);
    std::thread echo([listener] {
        int fd = accept(listener, nullptr, nullptr);
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        char c;
        while (read(fd, &c, 1) == 1 && write(fd, &c, 1) == 1) {
        }
        close(fd);
    });
    int fd = Connect(ntohs(addr.sin_port));
    std::vector<double> out;
    for (unsigned i = 0; i < count; ++i) {
        char c = 'x';
        auto start = Clock::now();
        if (write(fd, &c, 1) != 1 || read(fd, &c, 1) != 1)
            abort();
        out.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    close(fd);
    echo.join();
    close(listener);
    return out;
}

double Percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, (size_t)(p * (double)v.size()))];
}

void NoTimerAdd(float, VcTimerProc, u32) {}
void NoTimerRemove(VcTimerProc, u32) {}
const VcTimerSeams kTimers = {NoTimerAdd, NoTimerRemove};

struct Client {
    PropContext *context;
    Client(int port) {
        ProgramRegisterModules();
        context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(context);
        VcSetPostProcForTest(Post);
        VcSetTimersForTest(&kTimers);
        std::string text = "127.0.0.1:" + std::to_string(port);
        std::u16string addr(text.begin(), text.end());
        VcSetAuthServer(addr.c_str());
        VcInitialize(6112);
        if (WaitFor(VC_MSG_WELCOME) == ~0u)
            abort();
    }
    ~Client() {
        VcShutdown();
        VcSetPostProcForTest(nullptr);
        VcSetTimersForTest(nullptr);
        VcAuthResetForTest();
        PropContextSet(nullptr);
        PropContextDestroy(context);
    }
};

void BM_VcAuthSignInRoundTrip(benchmark::State &state) {
    Peer peer;
    Client client(peer.authPort);
    std::vector<double> signIn;
    for (auto _ : state) {
        u8 user[16], token[16];
        peer.Mint(user, token);
        auto start = Clock::now();
        VcAuthSignIn(user, token, u"");
        VcFlushMessages(0);
        if (WaitFor(VC_MSG_SIGN_IN) != 0)
            state.SkipWithError("sign-in failed");
        double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
        signIn.push_back(us);
        state.SetIterationTime(us / 1e6);
    }
    std::vector<double> tcp = TcpRoundTrips(200);
    state.counters["signin_p50_us"] = Percentile(signIn, 0.5);
    state.counters["signin_p99_us"] = Percentile(signIn, 0.99);
    state.counters["tcp_p50_us"] = Percentile(tcp, 0.5);
    state.counters["tcp_p99_us"] = Percentile(tcp, 0.99);
    state.counters["ratio_p50"] = Percentile(signIn, 0.5) / Percentile(tcp, 0.5);
}
BENCHMARK(BM_VcAuthSignInRoundTrip)->Iterations(200)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_VcAuthQueuedRequests(benchmark::State &state) {
    Peer peer;
    Client client(peer.authPort);
    const unsigned count = 100;
    u8 zero[16] = {};
    double seconds = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        for (unsigned i = 0; i < count; ++i)
            VcAuthSignIn(zero, zero, u"x");  // an unknown token: the server's error
        for (unsigned i = 0; i < count; ++i) {
            VcFlushMessages(0);
            WaitFor(VC_MSG_SIGN_IN);
        }
        double s = std::chrono::duration<double>(Clock::now() - start).count();
        seconds += s;
        state.SetIterationTime(s);
    }
    std::vector<double> tcp = TcpRoundTrips(200);
    double perRequestUs = seconds * 1e6 / (double)(count * state.iterations());
    state.counters["requests_per_s"] = 1e6 / perRequestUs;
    state.counters["tcp_round_trips_per_s"] = 1e6 / Percentile(tcp, 0.5);
    state.counters["ratio"] = perRequestUs / Percentile(tcp, 0.5);
}
BENCHMARK(BM_VcAuthQueuedRequests)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
