// The card carousel's per-frame cost: one loop step (the per-frame update and the draw-list build
// of every card) with sixteen cards faded in, timed alternately in the same run with the same step
// with the carousel emptied (the floor), on the recording back end. The ratio is the figure.
#include <benchmark/benchmark.h>

#include <chrono>

#include "Bench/BenchArtArchive.h"
#include "Bench/BenchProgramHost.h"
#include "Client/Ui/UiCardSelect.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr u32 kCards = 16;

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

void Fill(FrameId cards, HGrMaterial material) {
    for (u32 i = 0; i < kCards; ++i) {
        UiCardSelectCard card = {1, material, {0, 0, 1, 1}};
        FrameSendMsg(cards, UI_CARD_SELECT_MSG_ADD, &card, nullptr);
    }
    u32 middle = kCards / 2;
    FrameSendMsg(cards, UI_CARD_SELECT_MSG_SELECT, &middle, nullptr);
}

}  // namespace

static void BM_CardSelect16VsEmpty(benchmark::State &state) {
    FrameBenchHost &host = BenchProgramHost();
    BenchOpenArtArchive();
    UiCardSelectParams params = {0.6f, 0.6f, -0.2f, 0, 1.0f, kCards + 2};  // every card on the arc
    const FrameId cards = FrameCreate(FrameGetRoot(), FRAME_STYLE_FILL_PARENT, 3, UiCardSelectProc, &params, nullptr);
    HGrMaterial material = UiCardSelectPictureMaterial(164471);
    Fill(cards, material);
    for (unsigned i = 0; i < 120; ++i)
        host.Tick();
    Clock::duration timedCards{}, timedEmpty{};
    UiCardSelectState shown = {};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        host.Tick();
        const auto t1 = Clock::now();
        UiCardSelectGetStateForTest(cards, &shown);
        state.PauseTiming();
        FrameSendMsg(cards, UI_CARD_SELECT_MSG_CLEAR, nullptr, nullptr);
        state.ResumeTiming();
        const auto t2 = Clock::now();
        host.Tick();
        const auto t3 = Clock::now();
        state.PauseTiming();
        Fill(cards, material);
        // The cards stand at once: no fade between the timed steps.
        FrameSendMsg(cards, UI_CARD_SELECT_MSG_REPLAY_FADE, nullptr, nullptr);
        for (unsigned i = 0; i < 60; ++i)
            host.Tick();
        state.ResumeTiming();
        timedCards += t1 - t0;
        timedEmpty += t3 - t2;
    }
    const double frames = double(state.iterations());
    state.counters["cards_us"] = Seconds(timedCards) / frames * 1e6;
    state.counters["empty_us"] = Seconds(timedEmpty) / frames * 1e6;
    state.counters["cards_over_empty"] = Seconds(timedCards) / Seconds(timedEmpty);
    state.counters["models_drawn"] = shown.drawnModels;
    FrameDestroy(cards);
    HandleClose(material);
}
BENCHMARK(BM_CardSelect16VsEmpty)->Iterations(200);

BENCHMARK_MAIN();
