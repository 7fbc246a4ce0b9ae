// Occluder range queries (every quad centre within 20,000 units of the eye) over the element's
// ball tree, against nanoflann's k-d tree radius search over the same centres and eyes. Both
// hand back four points per occluder found, as the frame set-up needs them.
#include <benchmark/benchmark.h>

#include <nanoflann.hpp>
#include <random>
#include <string>
#include <vector>

#include "Engine/Map/Occluders/Occluders.h"

namespace {

// Times the same sequence of range queries on two spatial indexes built from one random scene. The
// scene is generated once and held in two forms: a serialized chunk that the element loads, and
// plain vectors of centres and corners for the k-d tree. Both benchmarks cycle through the same
// eyes and report the mean number of occluders found, so differing counters show that they did not
// answer the same question.
constexpr unsigned kOccluders = 20000;
constexpr unsigned kEyes = 256;

struct Scene {
    std::vector<Coord3f> centres;
    std::vector<Coord3f> corners;  // four per occluder
    std::vector<Coord3f> eyes;
    std::string chunk;
};

void Put(std::string *out, const void *p, size_t n) {
    out->append((const char *)p, n);
}

// Built on first use, shared by both benchmarks and kept until the process ends. The fixed seed
// gives the same draws on each run with one standard library.
const Scene &GetScene() {
    static Scene *scene = [] {
        auto *s = new Scene();
        std::mt19937 rng(86);
        std::uniform_real_distribution<float> coord(-190000, 190000), height(-3000, 0), size(50, 2000);
        u32 magic = 0x46554342, version = 1;
        // The chunk stores the count in 16 bits, so kOccluders must not exceed 65535.
        u16 n = (u16)kOccluders;
        Put(&s->chunk, &magic, 4);
        Put(&s->chunk, &version, 4);
        s->chunk += '\0';
        Put(&s->chunk, &n, 2);
        for (u32 i = 0; i < kOccluders; ++i) {
            float x = coord(rng), y = coord(rng), z = height(rng), h = size(rng);
            // An upright square in a plane of constant y, with side 2h and (x, y, z) at its
            // middle, so the stored centre is the mean of the corners.
            Coord3f quad[4] = {{x - h, y, z - h}, {x + h, y, z - h}, {x + h, y, z + h}, {x - h, y, z + h}};
            s->centres.push_back({x, y, z});
            s->corners.insert(s->corners.end(), quad, quad + 4);
            // Each record is a corner count, the occluder's index and then the four corners.
            s->chunk += (char)4;
            Put(&s->chunk, &i, 4);
            Put(&s->chunk, quad, sizeof(quad));
        }
        s->chunk += '\xff';
        for (unsigned e = 0; e < kEyes; ++e)
            s->eyes.push_back({coord(rng), coord(rng), height(rng) - 1000});
        return s;
    }();
    return *scene;
}

struct Cloud {
    const std::vector<Coord3f> *points;
    size_t kdtree_get_point_count() const { return points->size(); }
    float kdtree_get_pt(size_t i, size_t dim) const {
        const Coord3f &p = (*points)[i];
        return dim == 0 ? p.x : dim == 1 ? p.y : p.z;
    }
    template <class Box>
    bool kdtree_get_bbox(Box &) const {
        // Returning false makes nanoflann compute the bounding box from the points itself.
        return false;
    }
};

using KdTree = nanoflann::KDTreeSingleIndexAdaptor<nanoflann::L2_Simple_Adaptor<float, Cloud>, Cloud, 3>;

void BM_OccludersBallTree(benchmark::State &state) {
    const Scene &s = GetScene();
    OccludersElement *el = OccludersLoad((u32)s.chunk.size(), s.chunk.data());
    TArray<Coord3f> points;
    u32 count = 0;
    // This first query runs before the timing loop, so the cost of building is not counted.
    OccludersGetQuads(el, &s.eyes[0], &points, &count);  // builds the tree
    size_t found = 0, e = 0;
    for (auto _ : state) {
        points.SetCount(0);
        OccludersGetQuads(el, &s.eyes[e++ % kEyes], &points, &count);
        found += count;
        benchmark::DoNotOptimize(points.Ptr());
    }
    state.counters["found"] = benchmark::Counter((double)found, benchmark::Counter::kAvgIterations);
    state.SetItemsProcessed(state.iterations());
    OccludersDestroy(el);
}
BENCHMARK(BM_OccludersBallTree);

void BM_OccludersNanoflann(benchmark::State &state) {
    const Scene &s = GetScene();
    Cloud cloud = {&s.centres};
    KdTree tree(3, cloud, nanoflann::KDTreeSingleIndexAdaptorParams(10));
    tree.buildIndex();
    nanoflann::SearchParams params;
    // The order of matches doesn't matter here, so the sort by distance is left out.
    params.sorted = false;
    std::vector<std::pair<unsigned, float>> matches;
    std::vector<Coord3f> points;
    size_t found = 0, e = 0;
    for (auto _ : state) {
        const Coord3f &eye = s.eyes[e++ % kEyes];
        const float query[3] = {eye.x, eye.y, eye.z};
        // The L2 adaptor works with squared distances, so the radius is passed squared: 20,000
        // units become 400,000,000.
        tree.radiusSearch(query, 20000.0f * 20000.0f, matches, params);
        points.clear();
        // Corners are stored in the order of the centres, so a match's index leads straight to its
        // quad: index 3 copies corners 12 to 15. This copying is timed, as the tree alone yields
        // only indexes and distances.
        for (const auto &m : matches)
            points.insert(points.end(), &s.corners[4 * m.first], &s.corners[4 * m.first] + 4);
        found += matches.size();
        benchmark::DoNotOptimize(points.data());
    }
    state.counters["found"] = benchmark::Counter((double)found, benchmark::Counter::kAvgIterations);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OccludersNanoflann);

}  // namespace

BENCHMARK_MAIN();
