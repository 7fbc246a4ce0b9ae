// Collision-plane volumes of 6 to 64 planes: our per-plane clipping against qhull's halfspace
// intersection (qh_new_qhull with a feasible point at the origin) on the same random bounded sets,
// in the same run. Counters: us per volume of each and their ratio (ours over qhull; lower is
// better).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <random>
#include <vector>

extern "C" {
#include <libqhull_r/qhull_ra.h>
}

#include "Engine/Model/MdlDebug.h"

namespace {

// Planes tangent to spheres of radius 20 to 100 about the origin, the first four a tetrahedron.
std::vector<ModelPlane> RandomSet(std::mt19937 &rng, unsigned count) {
    std::uniform_real_distribution<float> dist(20, 100), any(-1, 1);
    const float tetra[4][3] = {{1, 1, 1}, {1, -1, -1}, {-1, 1, -1}, {-1, -1, 1}};
    std::vector<ModelPlane> planes;
    for (unsigned i = 0; i < count; ++i) {
        float n[3] = {any(rng), any(rng), any(rng)};
        if (i < 4)
            for (int k = 0; k < 3; ++k)
                n[k] = tetra[i][k];
        const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        planes.push_back({n[0] / len, n[1] / len, n[2] / len, -dist(rng)});
    }
    return planes;
}

// The vertex count of qhull's intersection (its facets are the dual's).
int QhullVolume(const std::vector<ModelPlane> &planes) {
    std::vector<coordT> halfspaces;
    for (const ModelPlane &p : planes)
        halfspaces.insert(halfspaces.end(), {p.a, p.b, p.c, p.d});
    qhT qh_storage;
    qhT *qh = &qh_storage;
    QHULL_LIB_CHECK
    qh_zero(qh, nullptr);
    char flags[] = "qhull H0,0,0 Pp";
    int facets = -1;
    if (!qh_new_qhull(qh, 4, (int)planes.size(), halfspaces.data(), False, flags, nullptr, nullptr))
        facets = qh->num_facets;
    qh_freeqhull(qh, !qh_ALL);
    int curlong, totlong;
    qh_memfreeshort(qh, &curlong, &totlong);
    return facets;
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

static void BM_Volume(benchmark::State &state) {
    std::mt19937 rng(74);
    std::vector<std::vector<ModelPlane>> sets;
    for (int i = 0; i < 16; ++i)
        sets.push_back(RandomSet(rng, (unsigned)state.range(0)));
    double ours = 0, peer = 0;
    u64 volumes = 0;
    size_t sink = 0;
    for (auto _ : state) {
        for (const std::vector<ModelPlane> &set : sets) {
            auto start = std::chrono::steady_clock::now();
            sink += MdlConvexVolume(set, nullptr).size();
            ours += Seconds(start);
            start = std::chrono::steady_clock::now();
            sink += (size_t)QhullVolume(set);
            peer += Seconds(start);
            ++volumes;
        }
    }
    benchmark::DoNotOptimize(sink);
    state.counters["us_per_volume"] = 1e6 * ours / (double)volumes;
    state.counters["qhull_us_per_volume"] = 1e6 * peer / (double)volumes;
    state.counters["ratio"] = ours / peer;
}
BENCHMARK(BM_Volume)->Arg(6)->Arg(16)->Arg(32)->Arg(64);

BENCHMARK_MAIN();
