// A player composite from its packed appearance to its finished rebuild: the asset search, the
// skeleton and its three blit textures, the six body parts from the texture cache and the combined
// geometry, on the recording device. The fixture's parts are single triangles, so the figure is
// the composite's own cost, not the combination's. Counter: composites per second.
#include <benchmark/benchmark.h>

#include "Bench/BenchArtArchive.h"
#include "Bench/MdlBenchDevice.h"
#include "Client/Char/CharCliQuery.h"
#include "Client/Composite/CompPlayerRules.h"
#include "Client/Composite/CompositeApi.h"
#include "Client/Composite/Data/CompositeData.h"
#include "Tests/Client/Composite/CompPlayerFixture.h"

namespace {

void BM_PlayerCreateToRebuilt(benchmark::State &state) {
    MdlBenchDevice device;
    BenchOpenArtArchive();
    if (!compplayer::StoreFixtureModels()) {
        state.SkipWithError("the fixture's models were not stored");
        return;
    }
    const std::string data = compplayer::DataFile({0, 1, 2});
    if (!CompositeDataLoadBytes(data.data(), (unsigned)data.size())) {
        state.SkipWithError(CompositeDataGetError());
        return;
    }
    u32 appearance = CharCliAppearanceMake(COMP_APP_PROFESSION, compplayer::PROF);
    const Coord3f origin{0, 0, 0};
    unsigned unfinished = 0;
    for (auto _ : state) {
        HCompositePlayer player = CompositeCreatePlayer(0, 0, appearance, &origin, nullptr, nullptr);
        // A stand-in texture would keep it listed: a few frames are allowed, none is expected.
        for (int frame = 0; frame < 4 && CompositeGetPendingCount(); ++frame)
            CompositeUpdate();
        unfinished += CompositeGetPendingCount();
        HandleClose(player);
        appearance ^= CharCliAppearanceMake(COMP_APP_RACE, 1);
    }
    if (unfinished)
        state.SkipWithError("a composite was not rebuilt within four frames");
    state.counters["composites_per_s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
    CompositeShutdown();
    CompositeDataFree();
}
BENCHMARK(BM_PlayerCreateToRebuilt)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
