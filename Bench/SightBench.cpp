// Line-of-sight queries over 10,000 placed solids (boxes and wedges, rotated and scaled): one
// million thin segments through our k-d tree and convex plane tests, and through Embree's
// rtcIntersect1 over the same solids triangulated with qhull, in the same run. Counters: us per
// query of each, their ratio (ours over Embree; lower is better), each one's hit share (a segment
// starting inside a solid is a hit for the peer's faces only) and the placements tested. Thick
// queries are timed alone.
#include <benchmark/benchmark.h>
#include <embree3/rtcore.h>

#include <chrono>
#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

extern "C" {
#include <libqhull_r/qhull_ra.h>
}

#include "Bench/BenchEmbree.h"
#include "Engine/Map/Sight/Sight.h"

namespace {

// Builds one random scene twice, as placements for the sight code and as world-space triangles for
// Embree, and sends the same segments through both. Scene does all the building, and GetScene
// keeps a single instance that both benchmarks share. The models come from s_models, which feeds
// the sight import through BenchSolids and the triangles through SightSolidCorners and
// Triangulate, so the two sides cannot drift apart in shape. The thick benchmark reuses the first
// 100,000 of the thin segments.
constexpr unsigned PLACEMENTS = 10000;
constexpr unsigned THIN_QUERIES = 1000000;
constexpr unsigned THICK_QUERIES = 100000;
constexpr float HALF = 8000;

// Each plane is a normal and an offset, and a point is inside where normal · point + offset is at
// most 0. The box thus spans ±10, ±5 and ±8. The wedge's last plane cuts an edge off its block: at
// x = 8, y = 8 it gives 4.8 + 6.4 - 4 = 7.2, which is outside.
std::map<std::u16string, std::vector<ModelPlane>> s_models = {
    {u"box", {{1, 0, 0, -10}, {-1, 0, 0, -10}, {0, 1, 0, -5}, {0, -1, 0, -5}, {0, 0, 1, -8},
              {0, 0, -1, -8}}},
    {u"wedge", {{1, 0, 0, -8}, {-1, 0, 0, -8}, {0, 1, 0, -8}, {0, -1, 0, -8}, {0, 0, 1, -6},
                {0, 0, -1, -6}, {0.6f, 0.8f, 0, -4}}},
};

// Answers a model request with one solid: one entry in flags, one in planeCounts and that many
// planes. The flag 8 is the same value the queries pass. An unknown name makes at() throw.
BOOL BenchSolids(const char16_t *name, TArray<u32> *flags, TArray<u32> *planeCounts,
                 TArray<ModelPlane> *planes) {
    const std::vector<ModelPlane> &solid = s_models.at(name);
    flags->Add(8);
    planeCounts->Add((u32)solid.size());
    planes->AddN(solid.data(), (unsigned)solid.size());
    return TRUE;
}
const SightModelCalls s_benchCalls = {BenchSolids};

// The hull of points as triangles (qhull's triangulated output), appended to vertices/indices.
void Triangulate(const std::vector<double> &points, std::vector<float> *vertices,
                 std::vector<unsigned> *indices) {
    qhT qh_storage;
    qhT *qh = &qh_storage;
    qh_zero(qh, nullptr);
    char flags[] = "qhull Qt";
    // qhull takes a pointer to non-const coordinates, so it gets a copy.
    std::vector<double> copy = points;
    if (!qh_new_qhull(qh, 3, (int)(copy.size() / 3), copy.data(), False, flags, nullptr,
                      nullptr)) {
        // Indices from qhull count from 0 within this solid, so they are shifted by the vertices
        // already stored. After a first box with 8 corners, the next solid starts at 8. If qhull
        // fails, nothing is appended, and the memory is still freed below.
        unsigned base = (unsigned)(vertices->size() / 3);
        for (size_t i = 0; i < copy.size(); ++i)
            vertices->push_back((float)copy[i]);
        facetT *facet;
        // The qhull macros below use variables with exactly these names, as well as qh.
        vertexT *vertex, **vertexp;
        // Qt makes every facet a triangle, so each adds three indices. The vertices come in
        // qhull's set order, which ignores the facet's orientation, so the winding is not
        // consistent.
        FORALLfacets {
            FOREACHvertex_(facet->vertices)
                indices->push_back(base + (unsigned)qh_pointid(qh, vertex->point));
        }
    }
    // Frees the long memory blocks first; the call after it frees the short ones together with
    // qhull's memory manager.
    qh_freeqhull(qh, !qh_ALL);
    int curlong, totlong;
    qh_memfreeshort(qh, &curlong, &totlong);
}

// Owns the sight state and the Embree device and scene. Entry i of from and entry i of to form one
// segment.
struct Scene {
    SightState *sight = nullptr;
    RTCDevice device = nullptr;
    RTCScene scene = nullptr;
    std::vector<Coord3f> from, to;

    Scene() {
        // With a fixed seed the scene depends on the order of the draws below, so adding or moving
        // one changes every placement and segment after it.
        std::mt19937 rng(107);
        std::uniform_real_distribution<float> xy(-HALF, HALF), unit(0, 1);
        std::vector<SightPlacementIn> placements;
        std::vector<float> vertices;
        std::vector<unsigned> indices;
        for (unsigned i = 0; i < PLACEMENTS; ++i) {
            // The angle covers a full turn and the scale runs from 0.5 to 3.
            float angle = unit(rng) * 6.2831853f, scale = 0.5f + 2.5f * unit(rng);
            // Every third placement, starting with the first, is a wedge: 3334 wedges and 6666
            // boxes.
            const char16_t *model = i % 3 ? u"box" : u"wedge";
            // The forward vector is a sine and cosine pair, so it has unit length and lies flat,
            // at right angles to the up vector.
            SightPlacementIn p{model, {xy(rng), xy(rng), 20 * unit(rng) - 10},
                               {std::sin(angle), std::cos(angle), 0}, {0, 0, -1}, scale, 0,
                               SIGHT_NO_KEY};
            placements.push_back(p);
            // The same solid in world space for the peer.
            TArray<Coord3f> corners;
            const std::vector<ModelPlane> &planes = s_models.at(model);
            SightSolidCorners((unsigned)planes.size(), planes.data(), &corners);
            float rows[3][4];
            ModelMakeTransform(&p.position, &p.forward, &p.up, p.scale, rows[0], rows[1], rows[2]);
            // Each row holds three factors and a translation in its fourth column, so a corner's
            // world coordinate is the row's product with (x, y, z, 1).
            std::vector<double> world;
            for (const Coord3f &c : corners)
                for (int r = 0; r < 3; ++r)
                    world.push_back(rows[r][0] * c.x + rows[r][1] * c.y + rows[r][2] * c.z +
                                    rows[r][3]);
            Triangulate(world, &vertices, &indices);
        }
        // The callbacks are installed just for the import and cleared right after it.
        SightSetModelCalls(&s_benchCalls);
        const Rect2f rect{-HALF, -HALF, HALF, HALF};
        const u8 strip[9] = {0x54, 0x48, 0x47, 0x53, 2, 0, 0, 0, 0xFF};
        TArray<u8> chunk;
        SightImport(&rect, PLACEMENTS, placements.data(), 0, nullptr, sizeof strip, strip, &chunk);
        SightSetModelCalls(nullptr);
        sight = SightBloat(&rect, chunk.Count(), chunk.Ptr());

        device = rtcNewDevice("threads=1");
        scene = rtcNewScene(device);
        // Embree allocates both buffers and ties them to the geometry; they are filled before the
        // geometry is committed. Attaching gives the scene its own reference, so the local one can
        // be released. The scene must be committed before any ray is traced.
        RTCGeometry geom = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
        float *v = (float *)rtcSetNewGeometryBuffer(geom, RTC_BUFFER_TYPE_VERTEX, 0,
                                                    RTC_FORMAT_FLOAT3, 3 * sizeof(float),
                                                    vertices.size() / 3);
        std::copy(vertices.begin(), vertices.end(), v);
        unsigned *idx = (unsigned *)rtcSetNewGeometryBuffer(geom, RTC_BUFFER_TYPE_INDEX, 0,
                                                            RTC_FORMAT_UINT3, 3 * sizeof(unsigned),
                                                            indices.size() / 3);
        std::copy(indices.begin(), indices.end(), idx);
        rtcCommitGeometry(geom);
        rtcAttachGeometry(scene, geom);
        rtcReleaseGeometry(geom);
        rtcCommitScene(scene);

        // Sight lines between agents: most short, some across a large part of the map.
        std::uniform_real_distribution<float> z(-12, 12);
        // Every fourth segment, starting with the first, may reach 3000 along x and y, the rest
        // 300. This bounds each axis, not the length: a short one can span about 424 in the plane.
        // Ends may lie beyond the placement area.
        for (unsigned i = 0; i < THIN_QUERIES; ++i) {
            Coord3f a{xy(rng), xy(rng), z(rng)};
            float len = i % 4 ? 300 : 3000;
            from.push_back(a);
            to.push_back({a.x + len * (2 * unit(rng) - 1), a.y + len * (2 * unit(rng) - 1), z(rng)});
        }
    }
    ~Scene() {
        // The scene was made from the device, so it is released first.
        rtcReleaseScene(scene);
        rtcReleaseDevice(device);
        SightDestroy(sight);
    }
};

Scene &GetScene() {
    static Scene s;
    return s;
}

double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_SightThinVsEmbree(benchmark::State &state) {
    // The first call builds the whole scene, which happens here before any timing.
    Scene &s = GetScene();
    double ours = 0, peer = 0;
    unsigned ourHits = 0, peerHits = 0;
    u64 tested = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        for (unsigned i = 0; i < THIN_QUERIES; ++i) {
            float fraction;
            // The final 0 is the thickness; BM_SightThick passes 1 to 10 in its place.
            ourHits += SightQueryLine(s.sight, &s.from[i], &s.to[i], 8, &fraction, 0) ? 1 : 0;
            // The count belongs to the latest query alone, so it has to be read after each one.
            // This small cost is part of our time.
            tested += SightGetLastTestedCount(s.sight);
            benchmark::DoNotOptimize(fraction);
        }
        ours += Seconds(start);
        start = std::chrono::steady_clock::now();
        RTCIntersectContext context;
        // One context serves all segments, so its setup is not repeated per query.
        rtcInitIntersectContext(&context);
        for (unsigned i = 0; i < THIN_QUERIES; ++i) {
            float t;
            peerHits += BenchEmbreeSegmentHit(s.scene, &context, s.from[i], s.to[i], &t) ? 1 : 0;
            benchmark::DoNotOptimize(t);
        }
        peer += Seconds(start);
    }
    // Queries over all passes, the divisor for the times, hit shares and placement count alike.
    double runs = (double)state.iterations() * THIN_QUERIES;
    state.counters["sight_us_per_query"] = 1e6 * ours / runs;
    state.counters["embree_us_per_query"] = 1e6 * peer / runs;
    state.counters["ratio"] = ours / peer;
    state.counters["sight_hit%"] = 100.0 * ourHits / runs;
    state.counters["embree_hit%"] = 100.0 * peerHits / runs;
    state.counters["placements_tested_per_query"] = (double)tested / runs;
}
// One pass already holds a million queries per side, so a single iteration is enough.
BENCHMARK(BM_SightThinVsEmbree)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_SightThick(benchmark::State &state) {
    Scene &s = GetScene();
    double seconds = 0;
    unsigned hits = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        for (unsigned i = 0; i < THICK_QUERIES; ++i) {
            float fraction;
            // Thickness cycles through 1, 2 and so on up to 10, so the time per query is an
            // average over these widths.
            hits += SightQueryLine(s.sight, &s.from[i], &s.to[i], 8, &fraction,
                                   1.0f + (float)(i % 10)) ? 1 : 0;
            benchmark::DoNotOptimize(fraction);
        }
        seconds += Seconds(start);
    }
    double runs = (double)state.iterations() * THICK_QUERIES;
    state.counters["us_per_query"] = 1e6 * seconds / runs;
    state.counters["hit%"] = 100.0 * hits / runs;
}
BENCHMARK(BM_SightThick)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
