// Combining six skinned parts of 40,080 vertices with 200 seam pairs between them (each part a
// 40 x 167 grid; neighbouring parts share a row of seam vertices that weld) into one geometry over
// a 16-bone composite skeleton, against a widely used mesh library's vertex weld (remap table and
// index remap) over the same vertices and triangles concatenated, timed in the same run.
// Counters: ms per combination, ms per weld, and their ratio (combination over weld).
#include <benchmark/benchmark.h>
#include <meshoptimizer.h>

#include <chrono>
#include <memory>
#include <vector>

#include "Bench/MdlBenchDevice.h"
#include "Engine/Model/MdlCombine.h"
#include "Tests/Engine/Model/MdlCombineParts.h"

namespace {

using namespace mdlcombine;

constexpr u32 kParts = 6, kWidth = 40, kHeight = 167, kBones = 16, kGroups = 8;

struct Inputs {
    CModelSkel skel;
    std::vector<std::unique_ptr<CModelGeom>> parts;
    std::vector<CModelGeom *> pointers;
    std::vector<u8> vertices;     // every part's, concatenated
    std::vector<unsigned> indices;  // likewise, offset to the concatenated vertices

    Inputs() {
        skel.m_name = u"bench.mdl";
        skel.m_modelSignature = 1;
        skel.m_visSignature = 2;
        skel.m_boneSection = 0x100;
        for (u32 b = 0; b < kBones; ++b)
            skel.m_bones.push_back(BoneRecord(b, b));  // a chain: bone b's parent is bone b - 1
        skel.m_boneCount = kBones;
        for (u32 p = 0; p < kParts; ++p) {
            auto g = std::make_unique<CModelGeom>();
            g->m_kind = MDL_KIND_GEOMETRY;
            g->m_name = u"part.mdl";
            g->m_signature[0] = 1;
            g->m_signature[1] = 2;
            g->m_classFlags = 1;
            AddMaterials(g.get());
            g->m_geosets.push_back(Grid(p));
            g->m_geoCount = 1;
            const ModelGeoset &s = g->m_geosets[0];
            const unsigned base = (unsigned)(vertices.size() / kStride);
            vertices.insert(vertices.end(), s.vertices.begin(), s.vertices.end());
            for (u16 i : s.indices[0])
                indices.push_back(base + i);
            pointers.push_back(g.get());
            parts.push_back(std::move(g));
        }
    }

    // Part p: rows of groups over bones p + g and p + g + 1; its bottom row welds to the top row
    // of part p - 1.
    static ModelGeoset Grid(u32 p) {
        ModelGeoset g{};
        g.fvf = SkinnedFvf();
        for (u32 k = 0; k < kGroups; ++k) {
            g.groupTransformCounts.push_back(2);
            g.palette.insert(g.palette.end(), {(p + k) % kBones, (p + k + 1) % kBones});
        }
        g.groupCount = kGroups;
        g.paletteCount = 2 * kGroups;
        for (u32 y = 0; y < kHeight; ++y)
            for (u32 x = 0; x < kWidth; ++x) {
                const float row = (float)(p * (kHeight - 1) + y);
                PutVertex(&g.vertices, {{(float)x, row, 0}, y * kGroups / kHeight, {0, 0, -1},
                                        {x / 39.0f, row / 1000.0f}});
                if (y == 0 && p > 0)
                    PutSeam(&g, x, p - 1, x);
                if (y == kHeight - 1 && p + 1 < kParts)
                    PutSeam(&g, y * kWidth + x, p, x);
            }
        g.vertexCount = kWidth * kHeight;
        for (u32 y = 0; y + 1 < kHeight; ++y)
            for (u32 x = 0; x + 1 < kWidth; ++x) {
                u16 a = (u16)(y * kWidth + x), b = (u16)(a + 1), d = (u16)(a + kWidth), e = (u16)(d + 1);
                g.indices[0].insert(g.indices[0].end(), {a, d, b, b, d, e});
            }
        for (int l = 0; l < 3; ++l)
            g.indexCount[l] = (u32)g.indices[0].size();
        return g;
    }
};

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

static void BM_ModelCombineSixParts(benchmark::State &state) {
    MdlBenchDevice device;
    Inputs in;
    const u32 slots[MODEL_NUM_TEX_BLITIDS] = {};
    std::vector<u32> partFlags(kParts);
    const size_t vertexCount = in.vertices.size() / kStride;
    std::vector<unsigned> remap(vertexCount), welded(in.indices.size());
    double combineSeconds = 0, weldSeconds = 0;
    u32 combinedVertices = 0;
    for (auto _ : state) {
        // The combination rewrites its skeleton: each run starts from a fresh copy.
        CModelSkel skel = in.skel;
        CModelGeom result;
        result.m_kind = MDL_KIND_GEOMETRY;
        auto start = std::chrono::steady_clock::now();
        MdlCombineGeometry(&result, kParts, in.pointers.data(), &skel, slots, partFlags.data());
        combineSeconds += Seconds(start);
        combinedVertices = result.m_geoCount ? result.m_geosets[0].vertexCount : 0;

        start = std::chrono::steady_clock::now();
        size_t unique = meshopt_generateVertexRemap(remap.data(), in.indices.data(), in.indices.size(),
                                                    in.vertices.data(), vertexCount, kStride);
        meshopt_remapIndexBuffer(welded.data(), in.indices.data(), in.indices.size(), remap.data());
        weldSeconds += Seconds(start);
        benchmark::DoNotOptimize(unique);
        benchmark::DoNotOptimize(welded.data());
    }
    const double n = (double)state.iterations();
    state.counters["combine_ms"] = combineSeconds * 1e3 / n;
    state.counters["weld_ms"] = weldSeconds * 1e3 / n;
    state.counters["ratio"] = weldSeconds > 0 ? combineSeconds / weldSeconds : 0;
    state.counters["vertices"] = combinedVertices;
}
BENCHMARK(BM_ModelCombineSixParts)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
