// Sliding directional walks of 500 units from seeded starts and directions on the pillar room
// fixture (Tests/Data/Path/PillarRoom.bin, written by Tools/content/pathmap.py): time per walk.
#include <benchmark/benchmark.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "Engine/Map/Path/Path.h"

namespace {

const unsigned WALKS = 100000;
const u32 GUID[4] = {9, 1, 0, 0};

struct Walk {
    AgentPoint start;
    float dir[2];
};

void BM_PathDirWalkSliding(benchmark::State &state) {
    std::ifstream in(VY_SOURCE_DIR "/Tests/Data/Path/PillarRoom.bin", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    PathState *path = PathBloat(GUID, (u32)bytes.size(), bytes.data(), nullptr);
    if (!path) {
        state.SkipWithError("the pillar room does not load");
        return;
    }
    std::mt19937 random(91);
    std::uniform_real_distribution<float> pos(0, 300), angle(-3.14159265f, 3.14159265f);
    std::vector<Walk> walks;
    while (walks.size() < WALKS) {
        AgentPoint p = {pos(random), pos(random), 0, nullptr};
        float a = angle(random);
        if (PathContainsPoint(path, p))
            walks.push_back({p, {std::cos(a), std::sin(a)}});
    }
    AgentPoint points[32];
    size_t next = 0;
    u64 written = 0;
    for (auto _ : state) {
        const Walk &w = walks[next++ % walks.size()];
        unsigned count = 0;
        PathDirWalk(path, w.start, w.dir, 500, 0, 32, &count, points);
        written += count;
        benchmark::DoNotOptimize(points);
    }
    state.counters["points_per_walk"] = (double)written / (double)state.iterations();
    PathDestroy(path);
}
BENCHMARK(BM_PathDirWalkSliding)->Iterations(WALKS)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
