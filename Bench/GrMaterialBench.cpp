// Materials: the pass state of pass 2 of a six-layer material (which replays passes 0 and 1 to
// find where it starts), in ns per call; and interned creations that find an existing material,
// per second, against a std::unordered_map keyed by the same description bytes in the same run
// (counter "ratio": our time per creation over the map's).
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <unordered_map>

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Prop.h"
#include "Client/Main/ProgramModules.h"
#include "Engine/Gr/DdiRecord/DdiRecord.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/Img/ImgFmt.h"

namespace {

constexpr unsigned LAYERS = 6;

struct Scene {
    PropContext *context;
    HGrDevice device;
    HGrTexture textures[LAYERS];
    unsigned ops[LAYERS] = {0, 3, 3, 3, 3, 3};
    u32 flags[LAYERS] = {};
    int arrays[LAYERS] = {0, 1, 0, 1, 0, 1};

    Scene() {
        ProgramRegisterModules();
        context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(context);
        GrDeviceSetInterfaceEntry(GR_INTERFACE_DDI, DdiRecordExecute);
        DdiRecordSetLogging(FALSE);
        device = GrDeviceCreate(GR_INTERFACE_DDI, 0, nullptr);
        Coord2u dims{4, 4};
        for (HGrTexture &t : textures)
            t = GrTextureCreateEmpty(GR_FORMAT_ARGB8888, &dims, 0, 0);
    }
    ~Scene() {
        for (HGrTexture t : textures)
            HandleClose(t);
        HandleClose(device);
        DdiRecordReset();
        PropContextSet(nullptr);
        PropContextDestroy(context);
    }
    HGrMaterial Create() {
        return GrMaterialCreate(LAYERS, textures, ops, flags, arrays, nullptr, 0, 2);
    }
};

// The description bytes an outside cache would key on.
std::string Key(const Scene &s) {
    std::string key;
    auto add = [&](const void *p, size_t n) { key.append((const char *)p, n); };
    unsigned layers = LAYERS;
    u32 materialFlags = 0, sortOrder = 2;
    add(&layers, sizeof(layers));
    add(s.textures, sizeof(s.textures));
    add(s.ops, sizeof(s.ops));
    add(s.flags, sizeof(s.flags));
    add(s.arrays, sizeof(s.arrays));
    add(&materialFlags, sizeof(materialFlags));
    add(&sortOrder, sizeof(sortOrder));
    return key;
}

}  // namespace

static void BM_MaterialPassStateThirdPass(benchmark::State &state) {
    Scene scene;
    HGrMaterial material = scene.Create();
    u32 shaderId, shaderFlags, textureSetId, materialFlags;
    unsigned sortOrder;
    GrMaterialGetDrawInfo(GrMaterialFromHandle(material), &shaderId, &shaderFlags, &textureSetId,
                          &materialFlags, &sortOrder);
    // Three records a pass: two layers each, so pass 2 holds the last two.
    GrStageDef records[3];
    BOOL last = FALSE;
    for (auto _ : state) {
        unsigned counts[3] = {3, 3, 3};
        BOOL ok = GrMaterialDdiGetPassState(shaderId, 2, counts, records, &shaderFlags, &last);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(records);
    }
    if (!last)
        state.SkipWithError("pass 2 is not the last pass");
    state.SetItemsProcessed((int64_t)state.iterations());
    HandleClose(material);
}
BENCHMARK(BM_MaterialPassStateThirdPass);

static void BM_MaterialInternedCreateHit(benchmark::State &state) {
    Scene scene;
    HGrMaterial kept = scene.Create();
    u64 created = 0;
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        HGrMaterial m = scene.Create();
        HandleClose(m);
        created++;
    }
    std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;

    // The baseline: a map from the description bytes, hit every time.
    std::unordered_map<std::string, HGrMaterial> map;
    map.emplace(Key(scene), kept);
    const u64 rounds = created ? created : 1;
    auto mapStart = std::chrono::steady_clock::now();
    for (u64 i = 0; i < rounds; ++i) {
        auto found = map.find(Key(scene));
        benchmark::DoNotOptimize(found);
    }
    std::chrono::duration<double, std::nano> mapTook = std::chrono::steady_clock::now() - mapStart;
    double ours = took.count() / (double)rounds, theirs = mapTook.count() / (double)rounds;
    state.counters["ns_per_create"] = ours;
    state.counters["map_ns_per_find"] = theirs;
    state.counters["ratio"] = theirs ? ours / theirs : 0;
    state.SetItemsProcessed((int64_t)created);
    HandleClose(kept);
}
BENCHMARK(BM_MaterialInternedCreateHit);

BENCHMARK_MAIN();
