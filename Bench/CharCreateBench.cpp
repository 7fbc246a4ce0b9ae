// Character creation. The profession change: game messages and requests per change (the floor
// is one request: the profession itself; each change also re-dyes the seven worn slots), timed
// through the chapter choice, which applies at once. The root's per-frame cost: one loop step
// with the creation root shown on its name page, timed alternately in the same run with the same
// step with the root hidden (the empty floor), on the recording back end.
#include <benchmark/benchmark.h>

#include <chrono>

#include "Bench/BenchArtArchive.h"
#include "Bench/BenchProgramHost.h"
#include "Client/Param/Param.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Game/CharCreate/CharCreate.h"
#include "Client/Ui/Game/CharCreate/CrContext.h"
#include "Client/Ui/Seams/UiSeam.h"
#include "Client/World/World.h"

namespace {

using Clock = std::chrono::steady_clock;

unsigned g_messages = 0;

void CountSink(const void *, unsigned, void *) {
    ++g_messages;
}

void Prepare() {
    static bool done = false;
    if (done)
        return;
    BenchOpenArtArchiveWithDefaultPrefs();
    UiSeamsRegister();
    done = true;
}

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

}  // namespace

static void BM_ProfessionChangeMessages(benchmark::State &state) {
    BenchProgramHost();
    Prepare();
    WorldSendSinkSet(CountSink, nullptr);
    CrContext context;
    context.Init(0);
    context.ClearPvp();
    g_messages = 0;
    unsigned requests = 0;
    for (auto _ : state) {
        context.SetChapter(1);
        requests += context.IsRequestPending() ? 1 : 0;
        context.OnProfessionConfirmed(1);
    }
    WorldSendSinkSet(nullptr, nullptr);
    const double changes = double(state.iterations());
    state.counters["messages_per_change"] = g_messages / changes;
    state.counters["requests_per_change"] = requests / changes;
    state.counters["request_floor"] = 1;
}
BENCHMARK(BM_ProfessionChangeMessages);

static void BM_CharCreateFrameVsEmpty(benchmark::State &state) {
    FrameBenchHost &host = BenchProgramHost();
    Prepare();
    CharCreateParam param = {FALSE, 0};
    const FrameId root = FrameCreate(FrameGetRoot(), FRAME_STYLE_FILL_PARENT, 3, CharCreateProc, &param, nullptr);
    CrContext *context = CharCreateGetContext(root);
    if (!context) {
        state.SkipWithError("no creation root");
        FrameDestroy(root);
        return;
    }
    context->SetState(5);  // the page with the most children: name, camera help, doll, bar
    host.Tick();
    Clock::duration timedRoot{}, timedEmpty{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        host.Tick();
        const auto t1 = Clock::now();
        FrameShow(root, false);
        const auto t2 = Clock::now();
        host.Tick();
        const auto t3 = Clock::now();
        FrameShow(root, true);
        timedRoot += t1 - t0;
        timedEmpty += t3 - t2;
    }
    const double frames = double(state.iterations());
    state.counters["root_us"] = Seconds(timedRoot) / frames * 1e6;
    state.counters["empty_us"] = Seconds(timedEmpty) / frames * 1e6;
    state.counters["root_over_empty"] = Seconds(timedRoot) / Seconds(timedEmpty);
    FrameDestroy(root);
}
BENCHMARK(BM_CharCreateFrameVsEmpty);

BENCHMARK_MAIN();
