// The UI-state query: UiGetState broadcast to the "Game" frame and 100 other subscribers of
// UI_MSG_GET_UI_STATE, timed alternately in the same run with a direct call of the state rule on
// the same children, and the ratio (how many direct answers one broadcast costs).
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "Base/Os/Install/Install.h"
#include "Base/Services/Url.h"
#include "Bench/BenchPrefs.h"
#include "Bench/FrameBenchHost.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Seams/UiSeam.h"
#include "Client/Ui/Shared/ShellUiMsg.h"
#include "Client/Ui/Shared/UiShared.h"
#include "Client/Ui/UiGamePriv.h"
#include "Client/Ui/UiRoot.h"

namespace {

constexpr unsigned kSubscribers = 100;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// A subscriber that leaves the query to others.
int ListenerProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    return FrameDefProc(hdr, msgData, result);
}

}  // namespace

static void BM_UiGetStateVsDirectRule(benchmark::State &state) {
    static FrameBenchHost host;
    // The game frame's state rule reads the preferences.
    if (!PrefIsInitialized()) {
        BenchRegisterPrefs();
        PrefInitialize();
    }
    UrlSetLanguage(0);  // as the program's start sets it: the login dialog's links ask for it
    // The login dialog reads the installation's territory: a registry of its own in a fresh
    // folder, never the user's.
    static const bool installed = [] {
        const char *tmp = getenv("TMPDIR");
        std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/vybench-XXXXXX";
        if (!mkdtemp(dir.data()))
            abort();
        setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
        const char *strings[INSTALL_STRINGS];
        std::fill(std::begin(strings), std::end(strings), "Veyrmont");
        const u32 gameId[4] = {1, 2, 3, 4};
        InstallInitialize(strings, gameId);
        return true;
    }();
    (void)installed;
    UiSeamsRegister();
    const FrameId game = FrameCreate(0, 0, UI_ROOT_CHILD_GAME, UiGameProc, nullptr, u"Game");
    FrameId listeners[kSubscribers];
    for (unsigned i = 0; i < kSubscribers; ++i) {
        listeners[i] = FrameCreate(0, 0, 100 + i, ListenerProc, nullptr, nullptr);
        FrameRegisterMsg(listeners[i], UI_MSG_GET_UI_STATE);
    }

    Clock::duration timedBroadcast{}, timedDirect{};
    int sink = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        sink += UiGetState();
        benchmark::DoNotOptimize(sink);
        const auto t1 = Clock::now();
        sink += UiGameCalcState(game);
        benchmark::DoNotOptimize(sink);
        const auto t2 = Clock::now();
        timedBroadcast += t1 - t0;
        timedDirect += t2 - t1;
    }
    const double queries = (double)state.iterations();
    state.counters["broadcast_per_s"] = queries / Seconds(timedBroadcast);
    state.counters["direct_per_s"] = queries / Seconds(timedDirect);
    state.counters["broadcast_over_direct"] = Seconds(timedBroadcast) / Seconds(timedDirect);

    for (FrameId listener : listeners)
        FrameDestroy(listener);
    FrameDestroy(game);
}
BENCHMARK(BM_UiGetStateVsDirectRule);

BENCHMARK_MAIN();
