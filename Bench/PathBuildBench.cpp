// The local path build (segment intersection tree, trapezoidal decomposition, cleanup, flood and
// writing) on pillar rooms of 3,604 and 40,004 wall segments: a square room with a grid of square
// pillars (30 x 30 and 100 x 100 of them), walls inserted in a fixed shuffled order as the terrain
// tracing hands them over. Reports ms per build, the payload bytes and the peak bytes taken
// through operator new during one build. (The comparison with a library's randomized
// trapezoidal point location on the same walls is not built yet.)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <random>
#include <vector>

#include "Engine/Map/Path/Path.h"

namespace {

std::atomic<size_t> s_current{0}, s_peak{0};

}  // namespace

// Counting allocator: a header before each block holds its size.
void *operator new(size_t bytes) {
    void *p = std::malloc(bytes + 16);
    if (!p)
        throw std::bad_alloc();
    *(size_t *)p = bytes;
    size_t now = s_current += bytes;
    size_t peak = s_peak.load();
    while (now > peak && !s_peak.compare_exchange_weak(peak, now)) {
    }
    return (char *)p + 16;
}
void operator delete(void *p) noexcept {
    if (!p)
        return;
    char *base = (char *)p - 16;
    s_current -= *(size_t *)base;
    std::free(base);
}
void operator delete(void *p, size_t) noexcept {
    operator delete(p);
}
void *operator new(size_t bytes, const std::nothrow_t &) noexcept {
    try {
        return operator new(bytes);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void *p, const std::nothrow_t &) noexcept {
    operator delete(p);
}

namespace {

// Coordinates are f32 values, as every wall the build receives.
PathSegment Wall(double x0, double y0, double x1, double y1) {
    x0 = (float)x0;
    y0 = (float)y0;
    x1 = (float)x1;
    y1 = (float)y1;
    PathSegment s{};
    if (y1 > y0 || (y1 == y0 && x1 > x0)) {
        std::swap(x0, x1);
        std::swap(y0, y1);
    }
    s.start = {x0, y0};
    s.end = {x1, y1};
    s.vector = {x1 - x0, y1 - y0};
    s.portal = -1;
    return s;
}

// A room of side n * 100 with n x n pillars of side 40; 4 + 4 n^2 walls.
PathBuildInput PillarRoom(unsigned n) {
    PathBuildInput in;
    double side = n * 100.0;
    std::vector<PathSegment> walls = {Wall(0, 0, side, 0), Wall(side, 0, side, side),
                                      Wall(side, side, 0, side), Wall(0, side, 0, 0)};
    for (unsigned i = 0; i < n; ++i)
        for (unsigned j = 0; j < n; ++j) {
            // Slightly tilted so that no two vertices lie within the build's 0.01 of one height
            // (its ties would make such a room a different, harder case).
            double x = i * 100.0 + 30 + j * 0.013, y = j * 100.0 + 30 + i * 0.03;
            walls.push_back(Wall(x, y, x + 40, y + 0.495));
            walls.push_back(Wall(x + 40, y + 0.495, x + 39.5, y + 40.495));
            walls.push_back(Wall(x + 39.5, y + 40.495, x - 0.5, y + 40));
            walls.push_back(Wall(x - 0.5, y + 40, x, y));
        }
    std::mt19937 rng(90);
    std::shuffle(walls.begin(), walls.end(), rng);
    for (const PathSegment &w : walls)
        in.segments.Add(w);
    in.seeds.Add({10, 10, 0});
    return in;
}

void BM_PathBuild(benchmark::State &state) {
    PathBuildInput in = PillarRoom((unsigned)state.range(0));
    size_t peak = 0;
    unsigned bytes = 0;
    for (auto _ : state) {
        TArray<u8> out;
        size_t before = s_current.load();
        s_peak = before;
        unsigned maps = 0;
        if (!PathBuildWriteMaps(in, 0, nullptr, &out, &maps) || maps != 1) {
            state.SkipWithError("build failed");
            break;
        }
        peak = std::max(peak, s_peak.load() - before);
        bytes = out.Count();
        benchmark::DoNotOptimize(out.Ptr());
    }
    state.counters["segments"] = (double)in.segments.Count();
    state.counters["peakBytes"] = (double)peak;
    state.counters["outBytes"] = (double)bytes;
}
BENCHMARK(BM_PathBuild)->Arg(30)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
