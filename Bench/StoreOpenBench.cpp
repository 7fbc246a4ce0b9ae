// Opening the store against the loopback shop of the test peer: milliseconds from the script's
// open-store 7 0 0 (the store frame made as the game frame makes it for the pre-game's request) to
// the store's start page, the shop's open and catalogue answers going out and coming back over
// loopback TCP; the frame system on the recording back end with the fixed clock. p50 and p99 over
// 20 openings by a signed-in account (the shop's default catalogue, linked).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include "Base/Rtl/Str.h"
#include "Base/Services/Url.h"
#include "Bench/BenchProgramHost.h"
#include "Bench/VcBenchPeer.h"
#include "Client/Net/Cli/VcAccount.h"
#include "Client/Param/Param.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Seams/UiSeam.h"
#include "Client/Ui/Store/Store.h"
#include "Client/Ui/UiGame.h"

namespace {

constexpr const char16_t *kEmail = u"bench@example.invalid";

// The shop's answer, handed to the store as the client message it arrives as. False on a timeout.
bool Deliver(FrameId store, u32 msgId) {
    VcFlushMessages(0);
    std::vector<u8> answer;
    if (WaitFor(msgId, &answer) == ~0u)
        return false;
    FrameMsgInputEvent event = {msgId, nullptr, u32(answer.size()), answer.empty() ? nullptr : answer.data()};
    if (FrameIsValid(store))
        FrameForwardMsg(store, FRAME_MSG_INPUT_EVENT, &event, nullptr);
    return true;
}

void BM_StoreOpenToStartPage(benchmark::State &state) {
    Peer peer;
    // Whatever the screens would keep stays in the run's own folder.
    for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        setenv(name, (peer.dir + "/home").c_str(), 1);
    FrameBenchHost &host = BenchProgramHost();
    ParamSetFlag(PARAM_PREFRESETLOCAL, 1);
    PrefInitialize();
    UrlSetLanguage(0);   // as the program's start sets it
    UiSeamsRegister();
    VcSetPostProcForTest(Post);
    VcSetTimersForTest(&kTimers);
    const std::string address = "127.0.0.1:" + std::to_string(peer.authPort);
    const std::u16string wide(address.begin(), address.end());
    VcSetAuthServer(wide.c_str());
    VcInitialize(6112);
    if (WaitFor(VC_MSG_WELCOME) == ~0u) {
        state.SkipWithError("no welcome from the peer");
        return;
    }
    u8 user[16], token[16];
    peer.Mint(user, token);
    StrCopy(VcAuthAccount()->email, kEmail, 64);
    VcAuthSignIn(user, token, u"");
    VcFlushMessages(0);
    if (WaitFor(VC_MSG_SIGN_IN) != 0 || WaitFor(VC_MSG_LOGIN_STATE) == ~0u) {
        state.SkipWithError("sign-in failed");
        return;
    }
    const FrameId parent = FrameCreate(0, 0, 1, FrameDefProc, nullptr, nullptr);
    std::vector<double> ms;
    for (auto _ : state) {
        const auto start = Clock::now();
        StoreCreateParam param = {7, 0, 0};
        const FrameId store = FrameCreate(parent, 0, UI_GAME_CHILD_STORE, StoreFrameProc, &param, nullptr);
        if (!store || !Deliver(store, VC_MSG_STORE_VALUE) || !Deliver(store, VC_MSG_STORE_CATALOGUE) ||
            StoreGetState(store) != STORE_STATE_START) {
            state.SkipWithError("the store did not reach its start page");
            break;
        }
        host.Tick();
        const double elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        ms.push_back(elapsed);
        state.SetIterationTime(elapsed / 1e3);
        // Closed: its close request answered before the next opening.
        FrameDestroy(store);
        if (!Deliver(0, VC_MSG_STORE_24)) {
            state.SkipWithError("no answer to the close");
            break;
        }
    }
    FrameDestroy(parent);
    if (!ms.empty()) {
        state.counters["open_p50_ms"] = Percentile(ms, 0.5);
        state.counters["open_p99_ms"] = Percentile(ms, 0.99);
    }
    VcShutdown();
    VcSetPostProcForTest(nullptr);
    VcSetTimersForTest(nullptr);
    VcAuthResetForTest();
}
BENCHMARK(BM_StoreOpenToStartPage)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
