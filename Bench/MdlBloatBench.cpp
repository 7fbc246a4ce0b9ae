// Expansion of a packed 50,000-triangle model into its loadable streams, MB/s of packed input,
// against a widely used mesh codec decoding the same mesh (thresholds 0: decoding only) and its
// simplifier reducing to the triangle counts our detail levels reach (thresholds set).
#include <benchmark/benchmark.h>
#include <meshoptimizer.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Base/File/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Prop.h"
#include "Base/Services/Riff.h"
#include "Client/Main/ProgramModules.h"
#include "Engine/Model/MdlBloat.h"
#include "Engine/Model/MdlFile.h"
#include "Tests/Engine/Model/MdlBloatPack.h"

namespace {

// Builds one wavy grid on first use and feeds it to four benchmarks, two for each side. Ours
// expand one of two packed images, which differ only in their thresholds; the peer decodes its own
// encoding of the same vertices and triangles, or simplifies them. The simplifier's targets come
// from LevelCounts, which expands the second image and reads the counts back out of the archive.
// Setup stays ahead of the timed loops.
constexpr unsigned kSide = 159;  // 2 x 158² = 49,928 triangles

// Eight floats, 32 bytes without padding. The peer reads this memory raw with sizeof(Vertex) as
// the stride, and the simplifier takes the address of x as its positions.
struct Vertex {
    float x, y, z, nx, ny, nz, u, v;
};

struct Model {
    PackedMesh mesh;
    std::vector<Vertex> vertices;
    std::string packed[2];  // thresholds 0; thresholds set
    HArchive archive = nullptr;
    std::string path;

    Model() {
        for (unsigned y = 0; y < kSide; ++y)
            for (unsigned x = 0; x < kSide; ++x) {
                // The waves give the simplifiers a shape to lose; on a flat grid, inner collapses
                // would cost no error.
                float z = 4.0f * std::sin(x * 0.2f) * std::cos(y * 0.15f);
                mesh.positions.insert(mesh.positions.end(), {10.0f * x, 10.0f * y, z});
                mesh.uvs.insert(mesh.uvs.end(), {x / 32.0f, y / 32.0f});
                vertices.push_back({10.0f * x, 10.0f * y, z, 0, 0, -1, x / 32.0f, y / 32.0f});
            }
        for (unsigned y = 0; y + 1 < kSide; ++y)
            for (unsigned x = 0; x + 1 < kSide; ++x) {
                // The 25,281 vertices fit u16 indices. Cell 0 gives the triangles 0, 159, 1 and 1,
                // 159, 160.
                u16 a = (u16)(y * kSide + x), b = (u16)(a + 1), d = (u16)(a + kSide), e = (u16)(d + 1);
                mesh.indices.insert(mesh.indices.end(), {a, d, b, b, d, e});
            }
        packed[0] = PackRiff({{3000, PackGeometry({PackGeoset(mesh)})}});
        packed[1] = PackRiff({{3000, PackGeometry({PackGeoset(mesh)}, 0.5f, 4.0f)}});
        ProgramRegisterModules();
        const char *tmp = getenv("TMPDIR");
        path = std::string(tmp && *tmp ? tmp : "/tmp") + "/vy-mdlbloat-bench.dat";
        // Clears what an earlier run may have left, so the archive starts without its streams.
        remove(path.c_str());
        std::u16string path16(path.begin(), path.end());
        archive = FileOpenArchive(path16.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        if (!archive)
            abort();
        // MdlBloat is given only an id, and LevelCounts opens its stream with a null archive, so
        // both depend on this default.
        FileSetDefaultArchive(archive);
    }
    ~Model() {
        HandleClose(archive);
        remove(path.c_str());
    }
    // The level index counts one expansion with thresholds gives.
    std::vector<u32> LevelCounts() {
        // Id 7 keeps this expansion apart from id 1, which Expand uses.
        MdlBloat(7, (unsigned)packed[1].size(), packed[1].data(), nullptr);
        HFile f = FileOpenArchiveStream(nullptr, 7, MDL_STREAM_LOADABLE, FILE_OPEN_READ, nullptr);
        unsigned bytes = 0;
        const void *data = FileRead(f, &bytes);
        HRiff riff = RiffOpen(0, bytes, data);
        unsigned chunkBytes = 0;
        const u8 *g = (const u8 *)RiffChunkRead(riff, MDL_CHUNK_GEOMETRY, &chunkBytes);
        std::vector<u32> counts(3);
        size_t head = 84 + 8 + 9;  // header, one material of one layer
        // The counts begin 4 bytes into the geoset, at offsets 105, 109 and 113. They are copied
        // with memcpy, as such offsets need not be aligned, and before the chunk is released.
        for (int l = 0; l < 3; ++l)
            memcpy(&counts[l], g + head + 4 + 4 * l, 4);
        RiffChunkRelease(riff, MDL_CHUNK_GEOMETRY);
        HandleClose(riff);
        FileReleaseData(f, data);
        HandleClose(f);
        return counts;
    }
};

// A local static is built at the first call, which the benchmarks make ahead of their loops.
Model &TheModel() {
    static Model model;
    return model;
}

void Expand(benchmark::State &state, int which) {
    Model &m = TheModel();
    const std::string &p = m.packed[which];
    for (auto _ : state)
        benchmark::DoNotOptimize(MdlBloat(1, (unsigned)p.size(), p.data(), nullptr));
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)p.size());
}

void BM_MdlBloatDecodeOnly(benchmark::State &state) {
    Expand(state, 0);
}
BENCHMARK(BM_MdlBloatDecodeOnly)->Unit(benchmark::kMillisecond);

void BM_PeerDecodeVertexAndIndexBuffers(benchmark::State &state) {
    Model &m = TheModel();
    // Each buffer is sized to the encoder's bound and then cut to the bytes written, as the
    // decoder is given the exact size.
    std::vector<unsigned char> vb(meshopt_encodeVertexBufferBound(m.vertices.size(), sizeof(Vertex)));
    vb.resize(meshopt_encodeVertexBuffer(vb.data(), vb.size(), m.vertices.data(), m.vertices.size(),
                                         sizeof(Vertex)));
    std::vector<unsigned int> idx(m.mesh.indices.begin(), m.mesh.indices.end());
    std::vector<unsigned char> ib(meshopt_encodeIndexBufferBound(idx.size(), m.vertices.size()));
    ib.resize(meshopt_encodeIndexBuffer(ib.data(), ib.size(), idx.data(), idx.size()));
    std::vector<Vertex> outV(m.vertices.size());
    std::vector<unsigned int> outI(idx.size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(meshopt_decodeVertexBuffer(outV.data(), outV.size(), sizeof(Vertex),
                                                            vb.data(), vb.size()));
        benchmark::DoNotOptimize(meshopt_decodeIndexBuffer(outI.data(), outI.size(), ib.data(), ib.size()));
    }
    // Counts encoded bytes, as Expand counts packed ones: both rates are per byte of input.
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)(vb.size() + ib.size()));
}
BENCHMARK(BM_PeerDecodeVertexAndIndexBuffers)->Unit(benchmark::kMillisecond);

void BM_MdlBloatWithDetailLevels(benchmark::State &state) {
    Expand(state, 1);
}
BENCHMARK(BM_MdlBloatWithDetailLevels)->Unit(benchmark::kMillisecond);

// The peer simplifies to the triangle counts our levels reached, from the same input bytes.
void BM_PeerSimplifyToTheSameCounts(benchmark::State &state) {
    Model &m = TheModel();
    std::vector<u32> counts = m.LevelCounts();
    std::vector<unsigned int> idx(m.mesh.indices.begin(), m.mesh.indices.end());
    std::vector<unsigned int> out(idx.size());
    for (auto _ : state) {
        // Levels 1 and 2 each start from the full index list, not one from the other. The error
        // limit of 1.0 is wide, which leaves the index count as the target that decides.
        for (int l = 1; l < 3; ++l)
            benchmark::DoNotOptimize(meshopt_simplify(out.data(), idx.data(), idx.size(), &m.vertices[0].x,
                                                      m.vertices.size(), sizeof(Vertex), counts[l], 1.0f,
                                                      0, nullptr));
    }
    state.counters["level1"] = counts[1] / 3.0;
    state.counters["level2"] = counts[2] / 3.0;
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)m.packed[1].size());
}
BENCHMARK(BM_PeerSimplifyToTheSameCounts)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
