// The local path build (segment intersection tree, trapezoidal decomposition, cleanup, flood and
// writing) on pillar rooms of 3,604 and 40,004 wall segments: a square room with a grid of square
// pillars (30 x 30 and 100 x 100 of them), walls inserted in a fixed shuffled order as the terrain
// tracing hands them over. Reports ms per build, the payload bytes and the peak memory of one
// build (the growth of the resident set's high-water mark in a forked child). Where the geometry
// library is present (a `make bench` package, release builds only), the same walls with x and y
// swapped go into its arrangement and randomized trapezoidal point location, measured the same
// way; compare the rows of one run.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#ifdef VY_BENCH_CGAL
#include <CGAL/Arr_segment_traits_2.h>
#include <CGAL/Arr_trapezoid_ric_point_location.h>
#include <CGAL/Arrangement_2.h>
#include <CGAL/Exact_predicates_exact_constructions_kernel.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "Engine/Map/Path/Path.h"

namespace {

// Coordinates are f32 values, as every wall the build receives. Rounded through a volatile float:
// built with the geometry library's -frounding-math, g++ 12 at -O2 left some casts unrounded.
double F32(double v) {
    volatile float f = (float)v;
    return f;
}
PathSegment Wall(double dx0, double dy0, double dx1, double dy1) {
    double x0 = F32(dx0), y0 = F32(dy0), x1 = F32(dx1), y1 = F32(dy1);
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

long StatusKb(const char *field) {
    FILE *f = fopen("/proc/self/status", "r");
    if (!f)
        return -1;
    char line[256];
    long kb = -1;
    const size_t n = strlen(field);
    while (fgets(line, sizeof(line), f))
        if (!strncmp(line, field, n) && line[n] == ':')
            kb = atol(line + n + 1);
    fclose(f);
    return kb;
}

// The peak resident growth of one run of work, in kB, in a forked child (so that each measure
// starts from the same heap): the high-water mark is reset to the current set first. -1 when the
// system does not tell.
double PeakGrowthKb(const std::function<void()> &work) {
    int fds[2];
    if (pipe(fds))
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        long growth = -1;
        if (FILE *reset = fopen("/proc/self/clear_refs", "w")) {
            fputs("5", reset);
            fclose(reset);
            const long before = StatusKb("VmRSS");
            work();
            const long peak = StatusKb("VmHWM");
            if (before >= 0 && peak >= 0)
                growth = peak - before;
        }
        if (write(fds[1], &growth, sizeof(growth)) != (ssize_t)sizeof(growth))
            _exit(1);
        _exit(0);
    }
    close(fds[1]);
    long growth = -1;
    if (pid < 0 || read(fds[0], &growth, sizeof(growth)) != (ssize_t)sizeof(growth))
        growth = -1;
    close(fds[0]);
    if (pid > 0)
        waitpid(pid, nullptr, 0);
    return (double)growth;
}

void BM_PathBuild(benchmark::State &state) {
    PathBuildInput in = PillarRoom((unsigned)state.range(0));
    state.counters["peakKB"] = PeakGrowthKb([&] {
        TArray<u8> out;
        unsigned maps = 0;
        PathBuildWriteMaps(in, 0, nullptr, &out, &maps);
    });
    unsigned bytes = 0;
    for (auto _ : state) {
        TArray<u8> out;
        unsigned maps = 0;
        if (!PathBuildWriteMaps(in, 0, nullptr, &out, &maps) || maps != 1) {
            state.SkipWithError("build failed");
            break;
        }
        bytes = out.Count();
        benchmark::DoNotOptimize(out.Ptr());
    }
    state.counters["segments"] = (double)in.segments.Count();
    state.counters["outBytes"] = (double)bytes;
}
BENCHMARK(BM_PathBuild)->Arg(30)->Arg(100)->Unit(benchmark::kMillisecond);

#ifdef VY_BENCH_CGAL
using Kernel = CGAL::Exact_predicates_exact_constructions_kernel;
using Arrangement = CGAL::Arrangement_2<CGAL::Arr_segment_traits_2<Kernel>>;
using PointLocation = CGAL::Arr_trapezoid_ric_point_location<Arrangement>;

// The reference: the arrangement of the walls and its point-location structure, x and y swapped so
// that its vertical decomposition falls where our horizontal one does.
void BuildReference(const std::vector<Arrangement::X_monotone_curve_2> &segments) {
    Arrangement arrangement;
    CGAL::insert_non_intersecting_curves(arrangement, segments.begin(), segments.end());
    PointLocation locator(arrangement);
    benchmark::DoNotOptimize(&locator);
}

void BM_PathBuildReference(benchmark::State &state) {
    PathBuildInput in = PillarRoom((unsigned)state.range(0));
    std::vector<Arrangement::X_monotone_curve_2> segments;
    for (const PathSegment &w : in.segments)
        segments.emplace_back(Kernel::Point_2(w.start.y, w.start.x), Kernel::Point_2(w.end.y, w.end.x));
    state.counters["peakKB"] = PeakGrowthKb([&] { BuildReference(segments); });
    for (auto _ : state)
        BuildReference(segments);
    state.counters["segments"] = (double)segments.size();
}
BENCHMARK(BM_PathBuildReference)->Arg(30)->Arg(100)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();
