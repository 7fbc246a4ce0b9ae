// Exact-line ray queries on a 2,000-triangle geoset against a brute-force Moller-Trumbore loop
// over the same world-space triangles (rays per second: the outcodes should make ours faster),
// and vertex conversion through a fast converter against the generic path (vertices per second).
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "Client/Main/ProgramModules.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrTransform.h"

namespace {

// Three unshared vertices a triangle make 6,000, which the u16 indices can still hold.
constexpr unsigned TRIANGLES = 2000;
constexpr unsigned RAYS = 1024;

// Random small triangles and the rays shot at them, shared by both ray benchmarks. Centres lie
// within 20 of the origin on each axis and corners within 1 of their centre.
struct Scene {
    std::vector<float> vertices;
    std::vector<u16> indices;
    std::vector<Coord3f> origins, dirs;
    Scene() {
        // The fixed seed, with the draws made in a set order, gives the same scene in each run.
        std::mt19937 rng(9);
        std::uniform_real_distribution<float> centre(-20, 20), corner(-1, 1), dir(-1, 1);
        for (unsigned t = 0; t < TRIANGLES; t++) {
            float c[3] = {centre(rng), centre(rng), centre(rng)};
            for (int k = 0; k < 3; k++) {
                for (int a = 0; a < 3; a++)
                    vertices.push_back(c[a] + corner(rng));
                indices.push_back((u16)(3 * t + k));
            }
        }
        for (unsigned r = 0; r < RAYS; r++) {
            // Rays start on the plane z = -60, outside the triangles' box of ±21, and aim at a
            // random point inside it.
            Coord3f o = {dir(rng) * 60, dir(rng) * 60, -60};
            Coord3f target = {centre(rng), centre(rng), centre(rng)};
            Coord3f d = {target.x - o.x, target.y - o.y, target.z - o.z};
            float l = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
            origins.push_back(o);
            // Unit directions make hit distances world lengths. The farthest corner of the box is
            // about 140 from a start, well inside the limit of 1000 both loops use.
            dirs.push_back({d.x / l, d.y / l, d.z / l});
        }
    }
};

// Built on the first call and kept. Both benchmarks call it before their timed loop, so building
// it is not measured.
const Scene &GetScene() {
    static Scene s_scene;
    return s_scene;
}

void BM_GeosetRayRadius0(benchmark::State &state) {
    ProgramRegisterModules();
    GrTransformResetForTest();
    const Scene &s = GetScene();
    HGrGeoset g = GrGeosetCreate(3 * TRIANGLES, GR_FVF_POSITION, s.vertices.data(), 3 * TRIANGLES,
                                 s.indices.data(), 0);
    for (auto _ : state) {
        for (unsigned r = 0; r < RAYS; r++) {
            // Passed by address, so it is set again for each ray; otherwise a ray could start from
            // what the previous call left there.
            float dist = 1000;
            benchmark::DoNotOptimize(GrGeosetIntersectRayRadius(g, &s.origins[r], &s.dirs[r], 0, &dist));
        }
    }
    state.SetItemsProcessed(state.iterations() * RAYS);
    HandleClose(g);
}
BENCHMARK(BM_GeosetRayRadius0)->Unit(benchmark::kMicrosecond);

// The Moller-Trumbore test on each triangle, with no early way out: 1,024 * 2,000 tests an
// iteration. For the triangle (0,0,0), (1,0,0), (0,1,0) and a ray from (0.25, 0.25, -2) along +z,
// a is -1, u and w are 0.25 and tt is 2, the distance.
void BM_BruteForceMollerTrumbore(benchmark::State &state) {
    const Scene &s = GetScene();
    const float *v = s.vertices.data();
    for (auto _ : state) {
        for (unsigned r = 0; r < RAYS; r++) {
            const Coord3f o = s.origins[r], d = s.dirs[r];
            float best = 1000;
            for (unsigned t = 0; t < TRIANGLES; t++) {
                // Nine floats a triangle, so triangle 2 starts at float 18. The index list can be
                // skipped because the scene numbers its vertices in order.
                const float *p0 = v + 9 * t, *p1 = p0 + 3, *p2 = p0 + 6;
                float e1[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
                float e2[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
                float h[3] = {d.y * e2[2] - d.z * e2[1], d.z * e2[0] - d.x * e2[2],
                              d.x * e2[1] - d.y * e2[0]};
                float a = e1[0] * h[0] + e1[1] * h[1] + e1[2] * h[2];
                // Dropping values near zero here also keeps the division below from dividing by
                // zero.
                if (a > -1e-12f)  // front faces only (and parallel rays)
                    continue;
                float f = 1 / a;
                float sv[3] = {o.x - p0[0], o.y - p0[1], o.z - p0[2]};
                float u = f * (sv[0] * h[0] + sv[1] * h[1] + sv[2] * h[2]);
                if (u < 0 || u > 1)
                    continue;
                float q[3] = {sv[1] * e1[2] - sv[2] * e1[1], sv[2] * e1[0] - sv[0] * e1[2],
                              sv[0] * e1[1] - sv[1] * e1[0]};
                float w = f * (d.x * q[0] + d.y * q[1] + d.z * q[2]);
                // u and w weigh the second and third corner. With the first test on u, this keeps
                // the point inside the triangle's three edges.
                if (w < 0 || u + w > 1)
                    continue;
                float tt = f * (e2[0] * q[0] + e2[1] * q[1] + e2[2] * q[2]);
                // Hits behind the start are dropped and the nearest is kept; a miss leaves 1000.
                if (tt > 0 && tt < best)
                    best = tt;
            }
            benchmark::DoNotOptimize(best);
        }
    }
    state.SetItemsProcessed(state.iterations() * RAYS);
}
BENCHMARK(BM_BruteForceMollerTrumbore)->Unit(benchmark::kMicrosecond);

constexpr unsigned VERTICES = 1 << 16;

// Both variants convert the same generated vertices with the same matrices, so only the chosen
// routine differs.
void ConvertBench(benchmark::State &state, bool fast) {
    ProgramRegisterModules();
    const u32 source = 0x307, dest = 0x305;  // positions, group, normals, two sets; transformed
    std::vector<u8> in(GrFvfGetVertexSize(source) * VERTICES), out(GrFvfGetVertexSize(dest) * VERTICES);
    std::mt19937 rng(4);
    for (unsigned i = 0; i < VERTICES; i++) {
        float *p = (float *)&in[i * GrFvfGetVertexSize(source)];
        // A source vertex is 11 four-byte values: 3 position, 1 group, 3 normal and 2 * 2 texture
        // coordinates. The loop fills all of them as floats, then value 3 is overwritten with an
        // integer group.
        for (int k = 0; k < 11; k++)
            p[k] = (float)(rng() % 1000) / 100;
        ((u32 *)p)[3] = rng() % 8;
    }
    // Groups run from 0 to 7, so there must be eight matrices. Each moves x by 1, so a position x
    // of 2.5 becomes 3.5.
    GrMatrix m[8];
    for (GrMatrix &x : m) {
        GrMatrixSetIdentity(&x);
        x.m[0][3] = 1;
    }
    for (auto _ : state) {
        if (fast)
            ConvertFvf(out.data(), 0, dest, in.data(), source, VERTICES, m, TRUE);
        else
            GrFvfConvertGeneric(out.data(), dest, in.data(), source, VERTICES, m, TRUE);
        benchmark::DoNotOptimize(out.data());
        // Makes the compiler treat the output as read, so that the writes of an iteration cannot
        // be dropped.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * VERTICES);
}
void BM_ConvertFvfFast(benchmark::State &state) {
    ConvertBench(state, true);
}
void BM_ConvertFvfGeneric(benchmark::State &state) {
    ConvertBench(state, false);
}
BENCHMARK(BM_ConvertFvfFast)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ConvertFvfGeneric)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
