// Mesh reduction to a tenth of a generated 20,000-triangle mesh, against a widely used simplifier
// reducing to the same triangle count. Counters: the triangles left, and the largest distance from
// an input vertex to the reduced surface (the error the result leaves).
#include <benchmark/benchmark.h>
#include <meshoptimizer.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "Engine/Services/MeshReduce/MeshReduce.h"

namespace {

struct Vertex {
    float x, y, z, u, v;
};

// A bumpy closed torus, 100 x 100 quads.
struct Mesh {
    std::vector<Vertex> vertices;
    std::vector<u16> indices;
    MeshReduceAdjacency adjacency;

    Mesh() {
        const unsigned n = 100;
        for (unsigned i = 0; i < n; ++i) {
            for (unsigned j = 0; j < n; ++j) {
                float a = 6.2831853f * i / n, b = 6.2831853f * j / n;
                float r = 1 + 0.2f * std::sin(5 * a) * std::cos(3 * b);
                vertices.push_back({(3 + r * std::cos(b)) * std::cos(a),
                                    (3 + r * std::cos(b)) * std::sin(a), r * std::sin(b),
                                    (float)i / n, (float)j / n});
            }
        }
        for (unsigned i = 0; i < n; ++i) {
            for (unsigned j = 0; j < n; ++j) {
                auto at = [&](unsigned x, unsigned y) { return (u16)((x % n) * n + y % n); };
                u16 p = at(i, j), q = at(i + 1, j), r = at(i, j + 1), s = at(i + 1, j + 1);
                indices.insert(indices.end(), {p, q, s, p, s, r});
            }
        }
        MeshReduceBuildAdjacency(sizeof(Vertex), (unsigned)vertices.size(), vertices.data(),
                                 (unsigned)indices.size(), indices.data(), 1e-4f, &adjacency);
    }
};

const Mesh &TheMesh() {
    static const Mesh mesh;
    return mesh;
}

float PointTriangleDistSq(const float p[3], const Vertex &a, const Vertex &b, const Vertex &c) {
    // Closest point on the triangle by its Voronoi regions, in double for a steady reference.
    double ab[3] = {b.x - a.x, b.y - a.y, b.z - a.z}, ac[3] = {c.x - a.x, c.y - a.y, c.z - a.z};
    double ap[3] = {p[0] - a.x, p[1] - a.y, p[2] - a.z};
    auto dot = [](const double *u, const double *v) { return u[0] * v[0] + u[1] * v[1] + u[2] * v[2]; };
    auto dist = [&](double s, double t) {
        double q[3];
        for (int k = 0; k < 3; ++k)
            q[k] = ap[k] - s * ab[k] - t * ac[k];
        return (float)dot(q, q);
    };
    double d1 = dot(ab, ap), d2 = dot(ac, ap);
    if (d1 <= 0 && d2 <= 0)
        return dist(0, 0);
    double bp[3] = {ap[0] - ab[0], ap[1] - ab[1], ap[2] - ab[2]};
    double d3 = dot(ab, bp), d4 = dot(ac, bp);
    if (d3 >= 0 && d4 <= d3)
        return dist(1, 0);
    double vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0)
        return dist(d1 / (d1 - d3), 0);
    double cp[3] = {ap[0] - ac[0], ap[1] - ac[1], ap[2] - ac[2]};
    double d5 = dot(ab, cp), d6 = dot(ac, cp);
    if (d6 >= 0 && d5 <= d6)
        return dist(0, 1);
    double vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0)
        return dist(0, d2 / (d2 - d6));
    double va = d3 * d6 - d5 * d4;
    if (va <= 0 && d4 - d3 >= 0 && d5 - d6 >= 0) {
        double w = (d4 - d3) / ((d4 - d3) + (d5 - d6));
        return dist(1 - w, w);
    }
    double denom = 1 / (va + vb + vc);
    return dist(vb * denom, vc * denom);
}

template <class Index>
float LargestError(const Mesh &mesh, const std::vector<Index> &out) {
    float worst = 0;
    for (const Vertex &v : mesh.vertices) {
        const float p[3] = {v.x, v.y, v.z};
        float best = INFINITY;
        for (size_t t = 0; t < out.size(); t += 3)
            best = std::min(best, PointTriangleDistSq(p, mesh.vertices[out[t]],
                                                      mesh.vertices[out[t + 1]],
                                                      mesh.vertices[out[t + 2]]));
        worst = std::max(worst, best);
    }
    return std::sqrt(worst);
}

void BM_MeshReduceToTriangles(benchmark::State &state) {
    const Mesh &mesh = TheMesh();
    const MeshReduceVertexLayout layout = {sizeof(Vertex), MESH_REDUCE_NO_UV};
    unsigned target = (unsigned)mesh.indices.size() / 30;
    TArray<u16> out;
    for (auto _ : state) {
        out.SetCountFewer(0);
        MeshReduceToTriangles(&layout, (unsigned)mesh.vertices.size(), mesh.vertices.data(),
                              (unsigned)mesh.indices.size(), mesh.indices.data(), 0, nullptr,
                              &mesh.adjacency, target, 100, 100, &out);
        benchmark::DoNotOptimize(out.Ptr());
    }
    std::vector<u16> result(out.begin(), out.end());
    state.counters["triangles"] = (double)result.size() / 3;
    state.counters["maxError"] = LargestError(mesh, result);
}
BENCHMARK(BM_MeshReduceToTriangles)->Unit(benchmark::kMillisecond);

void BM_ReferenceSimplify(benchmark::State &state) {
    const Mesh &mesh = TheMesh();
    std::vector<unsigned> indices(mesh.indices.begin(), mesh.indices.end());
    std::vector<unsigned> out(indices.size());
    size_t target = indices.size() / 10;
    size_t count = 0;
    for (auto _ : state) {
        count = meshopt_simplify(out.data(), indices.data(), indices.size(), &mesh.vertices[0].x,
                                 mesh.vertices.size(), sizeof(Vertex), target, 1.0f, 0, nullptr);
        benchmark::DoNotOptimize(out.data());
    }
    out.resize(count);
    state.counters["triangles"] = (double)count / 3;
    state.counters["maxError"] = LargestError(mesh, out);
}
BENCHMARK(BM_ReferenceSimplify)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
