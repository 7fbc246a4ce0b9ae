// The account-edit wizard: the time to open it on the recording back end, from its creation on
// the choice page through its first loop step (layout and drawing), and to close it again.
#include <benchmark/benchmark.h>

#include <chrono>

#include "Bench/BenchArtArchive.h"
#include "Bench/BenchProgramHost.h"
#include "Client/Param/Param.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Account/ActEdit.h"
#include "Client/Ui/Seams/UiSeam.h"

namespace {

using Clock = std::chrono::steady_clock;

void Prepare() {
    static bool done = false;
    if (done)
        return;
    BenchOpenArtArchiveWithDefaultPrefs();
    UiSeamsRegister();
    done = true;
}

}  // namespace

static void BM_ActEditOpen(benchmark::State &state) {
    FrameBenchHost &host = BenchProgramHost();
    Prepare();
    Clock::duration opened{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const FrameId wizard = FrameCreate(FrameGetRoot(), FRAME_STYLE_FILL_PARENT, 2, ActEditProc, nullptr, nullptr);
        host.Tick();
        opened += Clock::now() - t0;
        FrameDestroy(wizard);
        host.Tick();
    }
    state.counters["open_ms"] = std::chrono::duration<double, std::milli>(opened).count() / double(state.iterations());
}
BENCHMARK(BM_ActEditOpen)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
