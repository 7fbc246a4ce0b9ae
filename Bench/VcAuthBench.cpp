// The authentication client against the loopback test peer: the sign-in round trip (token sent
// to client message 14, p50 and p99 over 200 runs) and queued requests per second (100 sign-ins
// made at once, each answered with the server's error), beside a bare loopback TCP round trip of
// one byte measured in the same run (the floor; ratio = sign-in p50 over TCP p50).
#include <benchmark/benchmark.h>

#include "Bench/VcBenchPeer.h"

namespace {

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
