// The loopback test peer and an in-process network layer for the network benchmarks: the peer
// with its control connection and an account, a client context whose client messages are handled
// here, and bare loopback TCP round trips for the floor.
#pragma once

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
#include "Client/Net/Cli/VcRequest.h"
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

inline BOOL Post(u32 msgId, const void *data, u32 bytes) {
    std::lock_guard<std::mutex> lock(s_lock);
    s_queue.push_back({msgId, std::vector<u8>((const u8 *)data, (const u8 *)data + bytes)});
    s_wake.notify_all();
    return TRUE;
}

// Runs socket messages until client message id arrives; its payload's first u32 (~0u on timeout).
// payload, when given, receives the whole payload.
inline u32 WaitFor(u32 id, std::vector<u8> *payload = nullptr) {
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
            if (payload)
                *payload = p.data;
            u32 v = 0;
            memcpy(&v, p.data.data(), std::min<size_t>(4, p.data.size()));
            return v;
        }
    }
}

inline int Connect(int port) {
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
    int authPort = 0, gamePort = 0, portalPort = 0, controlPort = 0;
    std::string dir;

    // serveArgs: more options of `vytestsrv serve` (a game script).
    explicit Peer(const std::vector<std::string> &serveArgs = {}) {
        dir = std::filesystem::temp_directory_path() / ("vyauthbench." + std::to_string(getpid()));
        std::string pythonPath = std::string("PYTHONPATH=") + VY_SOURCE_DIR + "/Tools/TestServer";
        if (Run({"/usr/bin/python3", "-m", "vytestsrv", "account", "add", "--state", dir + "/state", "--email",
                 "bench@example.invalid"},
                {pythonPath}))
            abort();
        std::vector<std::string> argv = {"/usr/bin/python3", "-m", "vytestsrv", "serve", "--state", dir + "/state"};
        argv.insert(argv.end(), serveArgs.begin(), serveArgs.end());
        child = Spawn(argv, {pythonPath}, true);
        int test;
        if (sscanf(ReadLine(child.out).c_str(), "{\"test\":%d,\"control\":%d,\"auth\":%d,\"game\":%d,\"portal\":%d}",
                   &test, &controlPort, &authPort, &gamePort, &portalPort) != 5)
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

// Signs the peer's account in and plays its first character; play gets the grant (the play
// result: character id at 44, the game server's address record at 60, the ticket at 84). False
// when any step failed.
inline bool SignInAndPlay(Peer &peer, std::vector<u8> *play) {
    u8 user[16], token[16];
    peer.Mint(user, token);
    VcAuthSignIn(user, token, u"");
    VcFlushMessages(0);
    if (WaitFor(VC_MSG_SIGN_IN) != 0)
        return false;
    VcPlayCharacter(u"Test Hero 1");
    VcFlushMessages(0);
    return WaitFor(VC_MSG_PLAY_CHARACTER, play) == 0 && play->size() == VC_PLAY_RESULT_BYTES;
}

// A listening loopback socket on a port the kernel picks; addr gets its address.
inline int ListenLoopback(int backlog, sockaddr_in *addr) {
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    *addr = {};
    addr->sin_family = AF_INET;
    addr->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(*addr);
    bind(listener, (sockaddr *)addr, sizeof(*addr));
    listen(listener, backlog);
    getsockname(listener, (sockaddr *)addr, &len);
    return listener;
}

// One-byte round trips to an echoing thread over loopback TCP, in microseconds.
inline std::vector<double> TcpRoundTrips(unsigned count) {
    sockaddr_in addr;
    int listener = ListenLoopback(1, &addr);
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

inline double Percentile(std::vector<double> v, double p) {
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

}  // namespace
