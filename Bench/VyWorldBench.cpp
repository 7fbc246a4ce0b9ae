// The way into a game through the mission client on loopback: MissionCliConnectGame to the
// game-ready acknowledgement (the client's 0x88 on the wire: connect, result, game information,
// languages 0x90, the server's start 0x188), p50 over 50 connects, beside a bare loopback TCP
// connect plus one round trip to the same peer (its control port) measured in the same run
// (ratio = ours over the bare one).
#include <benchmark/benchmark.h>

#include <fstream>

#include "Bench/BenchPrefs.h"
#include "Bench/VcBenchPeer.h"
#include "Client/Mission/MissionCli.h"
#include "Client/Mission/MissionCliInt.h"
#include "Client/Net/Cli/VcGame.h"
#include "Client/Net/Cli/VcRequest.h"
#include "Client/Param/Param.h"
#include "Client/Pref/Pref.h"
#include "Client/World/World.h"
#include "Net/Msg/MsgConn.h"

namespace {

constexpr u32 kMsgGameReady = 0x88;

double NowMs() {
    return std::chrono::duration<double, std::milli>(Clock::now().time_since_epoch()).count();
}

bool s_readySent = false;

// The game-state clients' sends go out at once; the acknowledgement ends a measurement.
void SendNow(const void *record, unsigned bytes, void *) {
    MsgConn *conn = VcGetGameConn();
    if (!conn)
        return;
    MsgConnSend(conn, bytes, record);
    u32 id;
    memcpy(&id, record, 4);
    if (id == kMsgGameReady)
        s_readySent = true;
    VcFlushMessages(0);
}

// Runs posted messages as the interactive context would (socket messages to the network layer,
// client messages to the mission client) until done() holds; false after 20 s without one.
template <typename Done>
bool PumpUntil(Done done) {
    while (!done()) {
        std::unique_lock<std::mutex> lock(s_lock);
        if (!s_wake.wait_for(lock, std::chrono::seconds(20), [] { return !s_queue.empty(); }))
            return false;
        Posted p = std::move(s_queue.front());
        s_queue.pop_front();
        lock.unlock();
        if (VcSrvHandleMessage(p.id, p.data.data(), (u32)p.data.size())) {
            VcFlushMessages(0);
            continue;
        }
        std::vector<u8> payload(sizeof(EventMessage) + p.data.size());
        const EventMessage head = {p.id, nullptr, (u32)p.data.size()};
        memcpy(payload.data(), &head, sizeof(head));
        memcpy(payload.data() + sizeof(head), p.data.data(), p.data.size());
        MissionCliOnConnectionEvent(nullptr, payload.data());
        VcFlushMessages(0);
    }
    return true;
}

// A bare loopback TCP connect to the peer plus one round trip (a control command), in ms.
std::vector<double> PeerConnects(int port, unsigned count) {
    std::vector<double> out;
    for (unsigned i = 0; i < count; ++i) {
        double t0 = NowMs();
        int fd = Connect(port);
        const char line[] = "connections game\n";
        if (write(fd, line, sizeof(line) - 1) != (ssize_t)sizeof(line) - 1 || ReadLine(fd).empty())
            abort();
        out.push_back(NowMs() - t0);
        close(fd);
    }
    return out;
}

void BM_MissionCliConnectToReady(benchmark::State &state) {
    // Every game connection: the game information at once, the start signal on the languages.
    std::string script =
        std::filesystem::temp_directory_path() / ("vyworldbench." + std::to_string(getpid()) + ".jsonl");
    std::ofstream(script) << "{\"id\": 408, \"fields\": [3, 5, 0, 0, 0, 0], \"at_ms\": 0}\n"
                          << "{\"id\": 392, \"fields\": [], \"on\": 144}\n";
    Peer peer({"--agent-script", script});
    Client client(peer.authPort);
    // The announce reads the language preferences; the defaults, none written.
    ParamSetFlag(PARAM_PREFRESETLOCAL, 1);
    BenchRegisterPrefs();
    PrefInitialize();
    WorldSendSinkSet(SendNow, nullptr);
    std::vector<u8> play;
    if (!SignInAndPlay(peer, &play)) {
        state.SkipWithError("no play grant");
        return;
    }
    u32 key[4], ticket;
    MissionCliTransferKey address;
    memcpy(key, play.data() + 44, sizeof(key));
    memcpy(&address, play.data() + 60, sizeof(address));
    memcpy(&ticket, play.data() + 84, 4);
    MissionCliSetCharacterKey(key);
    std::vector<double> ready;
    for (auto _ : state) {
        s_readySent = false;
        double t0 = NowMs();
        MissionCliConnectGame(ticket, 0, 0, &address, 0, 0, FALSE);
        VcFlushMessages(0);
        if (!PumpUntil([] { return s_readySent; })) {
            state.SkipWithError("the game was not ready");
            break;
        }
        double ms = NowMs() - t0;
        ready.push_back(ms);
        state.SetIterationTime(ms / 1e3);
        // The next connect starts from no connection.
        VcGameDisconnect();
        if (!PumpUntil([] { return !MissionCliIsConnected(); })) {
            state.SkipWithError("the game connection did not end");
            break;
        }
    }
    WorldSendSinkSet(nullptr, nullptr);
    std::filesystem::remove(script);
    if (ready.empty())
        return;
    std::vector<double> floor = PeerConnects(peer.controlPort, 50);
    state.counters["ready_p50_ms"] = Percentile(ready, 0.5);
    state.counters["peer_connect_rt_ms"] = Percentile(floor, 0.5);
    state.counters["ratio_p50"] = Percentile(ready, 0.5) / Percentile(floor, 0.5);
}
BENCHMARK(BM_MissionCliConnectToReady)->Iterations(50)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
