// Loading a model of 60,000 triangles, 64 bones and 30 sequences: ModelFileLoad of the loadable
// file (held in the page cache) against tinygltf's LoadBinaryFromMemory on a GLB of the same mesh,
// skin and animation from the same generator. Counters: MB/s of each, their ratio in this run
// (ours over the peer's, higher is better) and heap allocations per load.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <tiny_gltf.h>

#include "Base/Os/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Base/Services/Riff.h"
#include "Client/Main/ProgramModules.h"
#include "Engine/Model/MdlFile.h"

namespace {

// Every heap allocation of the program passes the memory layer's test hook.
std::atomic<u64> s_allocs;
// Returning FALSE lets the allocation go ahead, so the hook counts without disturbing the load.
// Relaxed order is enough, since the counter publishes no other data.
BOOL CountAlloc(size_t) {
    s_allocs.fetch_add(1, std::memory_order_relaxed);
    return FALSE;
}

}  // namespace

namespace {

// The 201 x 151 = 30,351 vertices keep every index within a u16; a grid beyond 65,536 vertices
// would wrap the casts in CModel.
constexpr u32 GRID_W = 200, GRID_H = 150;  // 60,000 triangles
constexpr u32 BONES = 64, SEQUENCES = 30, KEYS = 10;

// Appends values byte for byte with no padding between them, so the type given to Put sets the
// field's width in the image: a u32 adds four bytes, a u8 one.
struct CBuf {
    std::string b;
    template <class T>
    CBuf &Put(T v) {
        b.append(reinterpret_cast<const char *>(&v), sizeof v);
        return *this;
    }
    void Pad(char c) {
        while (b.size() % 4)
            b.push_back(c);
    }
};

// The shared model: a grid whose rows belong to the bones in bands, and per bone one key track of
// each kind over all sequences (sequence i spans ticks i x 1000 .. i x 1000 + 900).
struct CModel {
    std::vector<float> pos, nrm, uv;
    std::vector<u32> bone;
    std::vector<u16> idx;
    std::vector<i32> times;
    CModel() {
        for (u32 y = 0; y <= GRID_H; ++y)
            for (u32 x = 0; x <= GRID_W; ++x) {
                pos.insert(pos.end(), {(float)x, (float)y, 0.0f});
                nrm.insert(nrm.end(), {0.0f, 0.0f, 1.0f});
                uv.insert(uv.end(), {(float)x / GRID_W, (float)y / GRID_H});
                // Dividing by the 151 vertex rows keeps the bone below 64: row 150 gives 9600 /
                // 151 = 63, where dividing by 150 would give 64.
                bone.push_back(y * BONES / (GRID_H + 1));
            }
        for (u32 y = 0; y < GRID_H; ++y)
            for (u32 x = 0; x < GRID_W; ++x) {
                u16 a = (u16)(y * (GRID_W + 1) + x), b = (u16)(a + 1), c = (u16)(a + GRID_W + 1);
                idx.insert(idx.end(), {a, b, c, b, (u16)(c + 1), c});
            }
        for (u32 s = 0; s < SEQUENCES; ++s)
            for (u32 k = 0; k < KEYS; ++k)
                times.push_back((i32)(s * 1000 + k * 100));
    }
    u32 Vertices() const { return (u32)bone.size(); }
};

// Builds the geometry stream, then the skeleton stream, and wraps both as sized chunks. Most
// fields are placed by order and width alone, so one added, dropped or resized shifts those that
// follow it.
std::string ModelImage(const CModel &m) {
    CBuf g;
    g.Put<u32>(MDL_FILE_VERSION);
    // Growing the string zero-fills the header behind the version; the few non-zero fields are
    // then set at their byte offsets.
    g.b.resize(MDL_GEOMETRY_HEADER_BYTES);
    g.b[24] = 1;  // one layered material of one layer
    g.b[28] = 1;
    u32 geosets = 1;
    memcpy(&g.b[68], &geosets, 4);
    g.Put<u8>(0).Put<u8>(0).Put<u32>(0).Put<u8>(0).Put<u8>(1);
    g.Put<u16>(0x10).Put<i8>(0).Put<u32>(0).Put<u8>(0).Put<u8>(0);
    u32 ic = (u32)m.idx.size();
    // The three levels get the same index count, yet the index list follows only once.
    g.Put<u16>(0).Put<u16>(0).Put(ic).Put(ic).Put(ic).Put(m.Vertices()).Put<u32>(0x17)
        .Put(BONES).Put(BONES).Put<u32>(0);
    g.b.append(reinterpret_cast<const char *>(m.idx.data()), m.idx.size() * 2);
    for (u32 v = 0; v < m.Vertices(); ++v) {
        for (int i = 0; i < 3; ++i)
            g.Put(m.pos[3 * v + i]);
        g.Put(m.bone[v]);
        for (int i = 0; i < 3; ++i)
            g.Put(m.nrm[3 * v + i]);
        g.Put(m.uv[2 * v]).Put(m.uv[2 * v + 1]);
    }
    // One group per bone, with one palette entry each, and the palette in bone order: the number
    // stored in a vertex therefore serves as group and as bone.
    for (u32 b = 0; b < BONES; ++b)
        g.Put<u32>(1);
    for (u32 b = 0; b < BONES; ++b)
        g.Put(b);

    CBuf s;
    s.Put<u32>(MDL_FILE_VERSION);
    s.b.resize(MDL_SKELETON_HEADER_BYTES);
    u32 header[][2] = {{20, 1}, {24, SEQUENCES}, {44, BONES}};
    for (auto &h : header)
        memcpy(&s.b[h[0]], &h[1], 4);
    s.Put<u32>(0).Put(100.0f).Put(150.0f).Put(0.0f);
    for (u32 b = 0; b < BONES; ++b)
        s.Put(0.0f).Put((float)b).Put(0.0f).Put<u32>(b ? 1 : 0);  // a chain: pop one, push one
    u16 n = (u16)m.times.size();
    for (u32 b = 0; b < BONES; ++b) {
        s.Put(n).Put(n).Put(n);
        // The tracks are translation, rotation and scale, as in GlbImage. Each writes its 300
        // times first and then its 300 values, of four floats for rotation and three for the
        // others, so a bone takes 6 + 3,600 + 12,000 = 15,606 bytes.
        for (int track = 0; track < 3; ++track) {
            for (i32 t : m.times)
                s.Put(t);
            for (u16 k = 0; k < n; ++k)
                for (int c = 0; c < (track == 1 ? 4 : 3); ++c)
                    s.Put(track == 1 && c == 3 ? 1.0f : (track == 2 ? 1.0f : 0.01f * k));
        }
    }
    // The end tick is that of the sequence's last key: q = 2 runs from 2000 to 2900, its tenth key
    // being at 2000 + 9 * 100.
    for (u32 q = 0; q < SEQUENCES; ++q)
        s.Put<u8>(0).Put(q + 1).Put((i32)(q * 1000)).Put((i32)(q * 1000 + 900)).Put<u8>(0)
            .Put<u8>(0).Put<i32>(0).Put(1.0f);

    CBuf f;
    f.Put(RIFF_SIGNATURE).Put<u8>(2);
    // Put returns f itself, so += appends the stream right behind its tag and size. Both streams
    // must be complete by now, as their sizes are written ahead of them.
    f.Put(MDL_CHUNK_SKELETON).Put((u32)s.b.size()).b += s.b;
    f.Put(MDL_CHUNK_GEOMETRY).Put((u32)g.b.size()).b += g.b;
    return f.b;
}

// The same content as a binary glTF: one accessor (and buffer view) per array.
std::string GlbImage(const CModel &m) {
    CBuf bin;
    std::string views, accessors;
    size_t accessorCount = 0;
    // Appends one array to the binary chunk and describes it by one view and one accessor, which
    // is why the same i numbers both. The padding keeps the next array on a four-byte boundary and
    // is left out of byteLength.
    auto add = [&](const void *data, size_t bytes, u32 count, int component, const char *type) {
        size_t at = bin.b.size();
        bin.b.append(static_cast<const char *>(data), bytes);
        bin.Pad(0);
        size_t i = accessorCount++;
        views += std::string(views.empty() ? "" : ",") + "{\"buffer\":0,\"byteOffset\":" +
                 std::to_string(at) + ",\"byteLength\":" + std::to_string(bytes) + "}";
        accessors += std::string(accessors.empty() ? "" : ",") + "{\"bufferView\":" +
                     std::to_string(i) + ",\"componentType\":" + std::to_string(component) +
                     ",\"count\":" + std::to_string(count) + ",\"type\":\"" + type + "\"}";
        return i;
    };
    u32 vc = m.Vertices();
    size_t posA = add(m.pos.data(), m.pos.size() * 4, vc, 5126, "VEC3");
    size_t nrmA = add(m.nrm.data(), m.nrm.size() * 4, vc, 5126, "VEC3");
    size_t uvA = add(m.uv.data(), m.uv.size() * 4, vc, 5126, "VEC2");
    // Each vertex has four joint and weight slots; the zero-filled last three carry weight 0,
    // leaving the vertex wholly on its one bone.
    std::vector<u8> joints(4 * vc);
    std::vector<float> weights(4 * vc);
    for (u32 v = 0; v < vc; ++v) {
        joints[4 * v] = (u8)m.bone[v];
        weights[4 * v] = 1.0f;
    }
    size_t jA = add(joints.data(), joints.size(), vc, 5121, "VEC4");
    size_t wA = add(weights.data(), weights.size() * 4, vc, 5126, "VEC4");
    size_t iA = add(m.idx.data(), m.idx.size() * 2, (u32)m.idx.size(), 5123, "SCALAR");
    std::vector<float> ibm(16 * BONES);
    for (u32 b = 0; b < BONES; ++b)
        for (int d = 0; d < 4; ++d)
            ibm[16 * b + 5 * d] = 1.0f;
    size_t ibmA = add(ibm.data(), ibm.size() * 4, BONES, 5126, "MAT4");

    std::string nodes, joints16, animations;
    // Nodes 0 to 63 are the bones, each the only child of the one before, so node and joint
    // numbers agree.
    for (u32 b = 0; b < BONES; ++b) {
        nodes += std::string(b ? "," : "") + "{\"translation\":[0," + std::to_string(b) + ",0]" +
                 (b + 1 < BONES ? ",\"children\":[" + std::to_string(b + 1) + "]" : "") + "}";
        joints16 += (b ? "," : "") + std::to_string(b);
    }
    // The mesh node comes after the bones and so has number 64, which the scene lists as its
    // second root.
    nodes += ",{\"mesh\":0,\"skin\":0}";
    // Each sequence becomes an animation whose 192 samplers share one time accessor. With the
    // seven arrays above, the file ends up with 7 + 30 * 193 = 5,797 accessors.
    for (u32 q = 0; q < SEQUENCES; ++q) {
        std::vector<float> t(KEYS), trs[3];
        for (u32 k = 0; k < KEYS; ++k)
            t[k] = (float)(k * 100) * 0.00001f;
        size_t tA = add(t.data(), t.size() * 4, KEYS, 5126, "SCALAR");
        std::string samplers, channels;
        for (u32 b = 0; b < BONES; ++b) {
            static const char *paths[3] = {"translation", "rotation", "scale"};
            for (int track = 0; track < 3; ++track) {
                int width = track == 1 ? 4 : 3;
                std::vector<float> v(KEYS * width);
                for (u32 k = 0; k < KEYS; ++k)
                    for (int c = 0; c < width; ++c)
                        v[k * width + c] = track == 1 && c == 3 ? 1.0f : (track == 2 ? 1.0f : 0.01f * k);
                size_t oA = add(v.data(), v.size() * 4, KEYS, 5126, width == 4 ? "VEC4" : "VEC3");
                // Sampler and channel have the same number, for example 3 * 2 + 1 = 7 for the
                // rotation of bone 2.
                size_t si = 3 * b + track;
                samplers += std::string(si ? "," : "") + "{\"input\":" + std::to_string(tA) +
                            ",\"output\":" + std::to_string(oA) + "}";
                channels += std::string(si ? "," : "") + "{\"sampler\":" + std::to_string(si) +
                            ",\"target\":{\"node\":" + std::to_string(b) + ",\"path\":\"" +
                            paths[track] + "\"}}";
            }
        }
        animations += std::string(q ? "," : "") + "{\"samplers\":[" + samplers + "],\"channels\":[" +
                      channels + "]}";
    }
    auto num = [](size_t v) { return std::to_string(v); };
    std::string json =
        "{\"asset\":{\"version\":\"2.0\"},\"scene\":0,\"scenes\":[{\"nodes\":[0," + num(BONES) +
        "]}],\"nodes\":[" + nodes + "],\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":" +
        num(posA) + ",\"NORMAL\":" + num(nrmA) + ",\"TEXCOORD_0\":" + num(uvA) + ",\"JOINTS_0\":" +
        num(jA) + ",\"WEIGHTS_0\":" + num(wA) + "},\"indices\":" + num(iA) +
        "}]}],\"skins\":[{\"inverseBindMatrices\":" + num(ibmA) + ",\"joints\":[" + joints16 +
        "]}],\"animations\":[" + animations + "],\"buffers\":[{\"byteLength\":" +
        num(bin.b.size()) + "}],\"bufferViews\":[" + views + "],\"accessors\":[" + accessors + "]}";
    CBuf j;
    j.b = json;
    // Trailing spaces are harmless in JSON and bring the chunk to the multiple of four GLB asks
    // for; bin was already padded by add.
    j.Pad(' ');
    CBuf glb;
    // Total length: 12 bytes of file header, then for each chunk 8 bytes of length and type plus
    // its padded body.
    glb.Put<u32>(0x46546C67).Put<u32>(2).Put((u32)(12 + 8 + j.b.size() + 8 + bin.b.size()));
    glb.Put((u32)j.b.size()).Put<u32>(0x4E4F534A).b += j.b;
    glb.Put((u32)bin.b.size()).Put<u32>(0x004E4942).b += bin.b;
    return glb.b;
}

// Mean wall time of f over the rounds, which must be above zero. The clock is monotonic, so
// changes of system time don't distort it.
template <class F>
double SecondsPerRound(int rounds, F &&f) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i)
        f();
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    return took.count() / rounds;
}

}  // namespace

// Times our loads one by one in the benchmark's loop, then the peer in three fixed rounds after
// it, so the peer's time shows only in the counters.
static void BM_ModelFileLoadAgainstGlb(benchmark::State &state) {
    ProgramRegisterModules();
    PropContext *context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(context);
    CModel model;
    std::string image = ModelImage(model), glb = GlbImage(model);
    std::string path = std::string(getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp") + "/MdlBench.mdl";
    // The temporary stream closes at the end of the statement, so the image is written out before
    // the first load.
    std::ofstream(path, std::ios::binary) << image;
    std::u16string path16(path.begin(), path.end());

    MemSetFailProcForTest(CountAlloc);
    u64 loads = 0, allocs = 0;
    double seconds = 0;
    // Dropping the cache is part of the timed round and keeps the next load from finding this
    // one's result.
    auto load = [&] {
        CModelGeom *geom = nullptr;
        CModelSkel *skel = nullptr;
        ModelFileLoad(path16.c_str(), &geom, &skel, nullptr);
        if (!geom->m_geoCount || skel->m_seqCount != SEQUENCES)
            state.SkipWithError("the model did not load");
        ModelFileCacheDestroy();
    };
    for (auto _ : state) {
        u64 before = s_allocs.load();
        seconds += SecondsPerRound(1, load);
        allocs += s_allocs.load() - before;
        ++loads;
    }
    // Built ahead of the count and the clock, so the peer is charged only for parsing and for
    // making and freeing out and the strings.
    tinygltf::TinyGLTF loader;
    u64 gltfAllocs = s_allocs.load();
    int gltfRounds = 3;
    bool ok = true;
    double gltfSeconds = SecondsPerRound(gltfRounds, [&] {
        tinygltf::Model out;
        std::string err, warn;
        ok = ok && loader.LoadBinaryFromMemory(&out, &err, &warn,
                                               reinterpret_cast<const unsigned char *>(glb.data()),
                                               (unsigned)glb.size());
    });
    gltfAllocs = (s_allocs.load() - gltfAllocs) / gltfRounds;
    MemSetFailProcForTest(nullptr);
    if (!ok)
        state.SkipWithError("tinygltf refused the GLB");

    double mb = image.size() / 1e6, gltfMb = glb.size() / 1e6;
    // MB are millions of bytes. The image is about 2.45 MB, so a mean of 0.01 s per load would
    // give 245 MB/s; with no finished load the result is 0.
    double ours = loads ? mb / (seconds / loads) : 0, theirs = gltfMb / gltfSeconds;
    state.counters["MB_per_s"] = ours;
    state.counters["glb_MB_per_s"] = theirs;
    state.counters["ratio"] = theirs ? ours / theirs : 0;
    state.counters["allocs_per_load"] = loads ? (double)allocs / loads : 0;
    state.counters["glb_allocs_per_load"] = (double)gltfAllocs;
    state.counters["file_MB"] = mb;
    state.counters["glb_MB"] = gltfMb;
    remove(path.c_str());
    PropContextSet(nullptr);
    PropContextDestroy(context);
}
BENCHMARK(BM_ModelFileLoadAgainstGlb)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
