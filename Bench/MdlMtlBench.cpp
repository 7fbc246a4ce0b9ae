// Material-set requests that hit the cache: 1,000 instances over 8 distinct effect keys of one
// geometry, each asking MdlMtlSetBuild for the set it already holds, against a std::unordered_map
// keyed by the same {key, blit textures, build flags} in the same run. Counters: requests per
// second of each and their ratio (ours over the map's, higher is better).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <unordered_map>
#include <vector>

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Prop.h"
#include "Client/Main/ProgramModules.h"
#include "Engine/Gr/DdiRecord/DdiRecord.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Model/MdlMtl.h"

namespace {

constexpr unsigned INSTANCES = 1000, KEYS = 8;

struct Key {
    u32 key;
    HGrTexture blit[MODEL_NUM_TEX_BLITIDS];
    u32 buildFlags;
    bool operator==(const Key &o) const {
        return key == o.key && buildFlags == o.buildFlags && std::equal(blit, blit + MODEL_NUM_TEX_BLITIDS, o.blit);
    }
};
struct KeyHash {
    size_t operator()(const Key &k) const {
        size_t h = k.key * 0x9E3779B97F4A7C15ull ^ k.buildFlags;
        for (HGrTexture t : k.blit)
            h = h * 31 + (size_t)t;
        return h;
    }
};

}  // namespace

static void BM_MaterialSetCacheHits(benchmark::State &state) {
    ProgramRegisterModules();
    PropContext *context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(context);
    GrDeviceSetInterfaceEntry(GR_INTERFACE_DDI, DdiRecordExecute);
    DdiRecordSetLogging(FALSE);
    HGrDevice device = GrDeviceCreate(GR_INTERFACE_DDI, 0, nullptr);
    {
        // One material of one layer without a texture: keys without an effect table give the
        // error material, which costs the same to find.
        CModelGeom geom;
        geom.m_layeredMtls.push_back({0, 0, 1, 1, 0, 0, 0});
        geom.m_layerFlags = {0};
        geom.m_layerTexArray = {0};
        geom.m_layerTexHash = {0};
        geom.m_layerOps = {0};
        geom.m_layerTexNames = {0};
        geom.m_layerBlends = {MDL_BLIT_NONE};
        geom.m_layerCount = 1;
        HGrTexture blit[MODEL_NUM_TEX_BLITIDS] = {};
        std::vector<MdlMtlSet *> sets(INSTANCES, nullptr);
        std::vector<u32> flags(INSTANCES, MODEL_FLAG_SHOWN);
        for (unsigned i = 0; i < INSTANCES; ++i)
            MdlMtlSetBuild(&geom, 0x10 + i % KEYS, blit, 0, &sets[i], &flags[i]);
        std::unordered_map<Key, MdlMtlSet *, KeyHash> map;
        for (unsigned i = 0; i < KEYS; ++i)
            map[{0x10 + i, {}, 0}] = sets[i];

        double ours = 0, theirs = 0;
        u64 requests = 0;
        size_t found = 0;
        for (auto _ : state) {
            auto start = std::chrono::steady_clock::now();
            for (unsigned i = 0; i < INSTANCES; ++i)
                MdlMtlSetBuild(&geom, 0x10 + i % KEYS, blit, 0, &sets[i], &flags[i]);
            auto mid = std::chrono::steady_clock::now();
            for (unsigned i = 0; i < INSTANCES; ++i) {
                Key k{0x10 + i % KEYS, {}, MdlMtlBuildFlags(flags[i])};
                found += map.find(k) != map.end();
            }
            auto end = std::chrono::steady_clock::now();
            ours += std::chrono::duration<double>(mid - start).count();
            theirs += std::chrono::duration<double>(end - mid).count();
            requests += INSTANCES;
        }
        benchmark::DoNotOptimize(found);
        state.counters["requests_per_s"] = ours ? requests / ours : 0;
        state.counters["map_requests_per_s"] = theirs ? requests / theirs : 0;
        state.counters["ratio"] = ours && theirs ? (requests / ours) / (requests / theirs) : 0;
        for (unsigned i = 0; i < INSTANCES; ++i)
            MdlMtlSetRelease(&geom, sets[i]);
        MdlMtlSetFlushAll();
    }
    MdlTexShutdown();
    HandleClose(device);
    DdiRecordReset();
    PropContextSet(nullptr);
    PropContextDestroy(context);
}
BENCHMARK(BM_MaterialSetCacheHits);

BENCHMARK_MAIN();
