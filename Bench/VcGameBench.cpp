// The way into the game on loopback: "Vy" exec to the authentication server's welcome (the
// program signs in from a response file; medians of 10 runs), and VcConnectGameServer to ready
// (client message 30; p50 over 50 connects), each beside a bare loopback TCP connect and one-byte
// round trip measured in the same run (ratio = ours over the bare one).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>

#include "Bench/VcBenchPeer.h"
#include "Client/Net/Cli/VcGame.h"
#include "Client/Net/Cli/VcRequest.h"

namespace {

// The steady clock's epoch is arbitrary, so only the difference between two calls means anything.
double NowMs() {
    return std::chrono::duration<double, std::milli>(Clock::now().time_since_epoch()).count();
}

// A bare loopback TCP connect plus one round trip, in milliseconds.
std::vector<double> TcpConnects(unsigned count) {
    sockaddr_in addr;
    // The socket already listens before the echo thread starts, so a connect succeeds even if
    // accept has not been reached yet.
    int listener = ListenLoopback(8, &addr);
    std::thread echo([listener, count] {
        // Accepts exactly count connections, one after another. The client loop below must make as
        // many, or the join would wait forever.
        for (unsigned i = 0; i < count; ++i) {
            int fd = accept(listener, nullptr, nullptr);
            char c;
            if (read(fd, &c, 1) == 1 && write(fd, &c, 1) == 1) {
            }
            close(fd);
        }
    });
    std::vector<double> out;
    for (unsigned i = 0; i < count; ++i) {
        // The time taken covers creating the socket, the connect and the one-byte round trip. The
        // close comes after the sample.
        double t0 = NowMs();
        int fd = Connect(ntohs(addr.sin_port));
        char c = 'x';
        if (write(fd, &c, 1) != 1 || read(fd, &c, 1) != 1)
            abort();
        out.push_back(NowMs() - t0);
        close(fd);
    }
    echo.join();
    close(listener);
    return out;
}

// Reads fd until text appears (true) or it ends (false).
bool ReadUntil(int fd, const char *text) {
    std::string seen;
    char buffer[4096];
    // The whole text so far is searched after each read, so a match split over two reads is still
    // found.
    while (seen.find(text) == std::string::npos) {
        ssize_t n = read(fd, buffer, sizeof(buffer));
        // Zero is the end of the pipe and a negative count is a read error; both end the search.
        if (n <= 0)
            return false;
        seen.append(buffer, (size_t)n);
    }
    return true;
}

void BM_VyExecToAuthWelcome(benchmark::State &state) {
    std::string program = BenchProgramPath();
    if (access(program.c_str(), X_OK) != 0) {
        state.SkipWithError("Vy is not built");
        return;
    }
    Peer peer;
    std::string dir = peer.dir + "/home";
    std::filesystem::create_directories(dir);
    // Any password: the program reports client messages while it signs in, and the welcome comes
    // before the portal's answer.
    std::string response = dir + "/login.rsp";
    int fd = open(response.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const char text[] = "-email bench@example.invalid\n-password not-the-password\n";
    if (fd < 0 || write(fd, text, sizeof(text) - 1) != (ssize_t)sizeof(text) - 1)
        abort();
    close(fd);
    // This is the child's whole environment, as posix_spawn gets it in place of the bench's own;
    // nothing else is inherited. The folder lies inside the peer's and goes when the peer is
    // destroyed.
    std::vector<std::string> env = {"XDG_DATA_HOME=" + dir,   "XDG_CONFIG_HOME=" + dir, "XDG_RUNTIME_DIR=" + dir,
                                    "HOME=" + dir,            "VY_LOG_DIR=" + dir,      "SDL_VIDEODRIVER=dummy",
                                    "SDL_AUDIODRIVER=dummy",  "VY_GFX=null"};
    std::vector<std::string> args = {program, "-authsrv", "127.0.0.1:" + std::to_string(peer.authPort), "-portal",
                                      "127.0.0.1:" + std::to_string(peer.portalPort), "@" + response};
    std::vector<double> welcome;
    for (auto _ : state) {
        for (int i = 0; i < 10; ++i) {
            // These arrays point into the strings of args and env, which must stay unchanged until
            // the spawn returns. Each ends with a null pointer, as exec requires.
            std::vector<char *> argv, envp;
            for (std::string &a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            for (std::string &e : env)
                envp.push_back(e.data());
            envp.push_back(nullptr);
            int fds[2];
            // Both ends close on exec; the copy made on descriptor 2 does not, so the program
            // holds the write end only as its standard error.
            if (pipe2(fds, O_CLOEXEC) != 0)
                abort();
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
            double t0 = NowMs();
            pid_t pid = -1;
            if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
                abort();
            posix_spawn_file_actions_destroy(&actions);
            // With the bench's own write end left open, reads would never see the end of the pipe
            // after the program exits, and both read loops could hang.
            close(fds[1]);
            // The space after the number keeps a message such as 100 from matching.
            bool ok = ReadUntil(fds[0], "Client message 10 ");
            welcome.push_back(NowMs() - t0);
            kill(pid, SIGINT);
            char buffer[4096];
            // Draining to the end keeps the program from blocking on a full pipe while it stops.
            while (read(fds[0], buffer, sizeof(buffer)) > 0) {
            }
            close(fds[0]);
            waitpid(pid, nullptr, 0);
            // Checked only now, so a failed run also has its pipe closed and its process reaped.
            if (!ok) {
                state.SkipWithError("no welcome");
                return;
            }
        }
    }
    std::vector<double> tcp = TcpConnects(50);
    std::sort(welcome.begin(), welcome.end());
    // Of 10 sorted runs this takes index 5, the sixth smallest, the same one Percentile would pick
    // at 0.5.
    state.counters["welcome_ms"] = welcome[welcome.size() / 2];
    state.counters["tcp_connect_rt_ms"] = Percentile(tcp, 0.5);
    state.counters["ratio"] = welcome[welcome.size() / 2] / Percentile(tcp, 0.5);
}
// One iteration, as the body makes its ten runs itself; the counters carry the result.
BENCHMARK(BM_VyExecToAuthWelcome)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_VcConnectGameServerToReady(benchmark::State &state) {
    Peer peer;
    // Declared after the peer, so it shuts down while the peer still runs.
    Client client(peer.authPort);
    std::vector<u8> play;
    if (!SignInAndPlay(peer, &play)) {
        state.SkipWithError("no play grant");
        return;
    }
    ExeAddr addr;
    u32 ticket;
    // SignInAndPlay has checked the payload's size, so the fixed offsets are in range. Copying
    // avoids relying on the byte buffer's alignment.
    memcpy(&addr, play.data() + 60, sizeof(addr));
    memcpy(&ticket, play.data() + 84, 4);
    std::vector<double> ready;
    for (auto _ : state) {
        double t0 = NowMs();
        VcConnectGameServer(ticket, 0, &addr, 0, 0, 0);
        // WaitFor also handles the socket messages that carry the connect forward. Zero is
        // success, and 20 seconds without a message gives ~0u.
        if (WaitFor(VC_MSG_GAME_CONNECTED) != 0)
            state.SkipWithError("game connect failed");
        double ms = NowMs() - t0;
        ready.push_back(ms);
        // The library wants seconds: 2 ms is passed as 0.002.
        state.SetIterationTime(ms / 1e3);
    }
    std::vector<double> tcp = TcpConnects(50);
    state.counters["ready_p50_ms"] = Percentile(ready, 0.5);
    state.counters["tcp_connect_rt_ms"] = Percentile(tcp, 0.5);
    state.counters["ratio_p50"] = Percentile(ready, 0.5) / Percentile(tcp, 0.5);
}
BENCHMARK(BM_VcConnectGameServerToReady)->Iterations(50)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
