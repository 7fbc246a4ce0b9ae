// Model submission: 5,000 models of 3 submodels each, spread over every sort group, drawn into the
// recording back end with its log off; µs per frame and heap allocations per steady frame
// (expected 0). And the sort stage alone against std::sort with the same comparison on the same
// records in the same run (ratio of the two times).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>
#include <vector>

#include "Base/Os/Mem.h"
#include "Client/Main/ProgramModules.h"
#include "Engine/Gr/DdiRecord/DdiRecord.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrModelInt.h"
#include "Engine/Gr/GrPerf.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/Img/ImgFmt.h"

namespace {

// Each frame covers 5,000 x 3 = 15,000 submodels, the number that BM_RenderModels reports as items
// per frame.
constexpr unsigned MODELS = 5000;
constexpr unsigned SUBMODELS = 3;

std::atomic<u64> s_allocs;
// Counts the call and returns FALSE each time. Relaxed order is enough because only the total is
// read, and nothing else is published through it.
BOOL CountAlloc(size_t) {
    s_allocs.fetch_add(1, std::memory_order_relaxed);
    return FALSE;
}

// Owns everything a run needs, built in order of dependence: device, view, textures, materials,
// geoset, models. Both benchmarks make their own Scene, so neither sees the other's handles.
struct Scene {
    HGrDevice device = nullptr;
    DdiEntry previous = nullptr;
    std::vector<HGrTexture> textures;
    std::vector<HGrMaterial> materials;
    HGrGeoset cube = nullptr;
    std::vector<HGrModel> models;

    Scene() {
        ProgramRegisterModules();
        // The recording entry goes in before GrDeviceCreate, so the device is created with it in
        // place. The old entry is kept for the destructor to put back.
        previous = GrDeviceSetInterfaceEntry(GR_INTERFACE_DDI, DdiRecordExecute);
        DdiRecordSetLogging(FALSE);
        device = GrDeviceCreate(GR_INTERFACE_DDI, 0, nullptr);
        GrDeviceSetMode(device, GR_MODE_WINDOWED);
        GrDeviceValidate(device);

        const Coord3f eye = {0, 0, 0}, target = {0, 0, 1}, up = {0, 1, 0};
        // The far rectangle at 1,000: about 100 degrees wide; the models fill most of it.
        const float rect[4] = {-1200, -1200, 1200, 1200};
        GrTransformSetIdentity(GR_TRANSFORM_VIEW);
        GrTransformLookAt(GR_TRANSFORM_VIEW, &eye, &target, &up);
        GrTransformSetIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformFrustum(GR_TRANSFORM_PROJECTION, rect, 1000);

        for (unsigned i = 0; i < 8; ++i) {
            Coord2u dims{4, 4};
            textures.push_back(GrTextureCreateEmpty(GR_FORMAT_ARGB8888, &dims, 0, 0));
        }
        // Two materials a group: opaque layer lists for groups 1 to 3 and 12 to 14.
        for (unsigned group = 1; group < GR_SORTS; ++group)
            for (unsigned variant = 0; variant < 2; ++variant) {
                // Group 0 gets no material, so the material for a group and variant sits at index
                // (group - 1) * 2 + variant.
                const bool opaque = group <= 3 || (group >= 12 && group <= 14);
                unsigned ops[2] = {opaque ? 0u : 3u, variant ? 3u : 13u};
                // Neighbouring groups get different textures: group 5 takes textures 5 and 6 as
                // the first layer of its two variants, and texture 15 % 8 = 7 as the second entry.
                HGrTexture t[2] = {textures[(group + variant) % 8], textures[(group * 3) % 8]};
                materials.push_back(GrMaterialCreate(1 + variant, t, ops, nullptr, nullptr, nullptr,
                                                     0, group));
            }
        float v[8][3];
        // Bit k of the corner number picks the sign on axis k. Corner 5 is binary 101, which gives
        // (1, -1, 1).
        for (unsigned i = 0; i < 8; ++i)
            for (unsigned k = 0; k < 3; ++k)
                v[i][k] = ((i >> k) & 1) ? 1.0f : -1.0f;
        // Twelve triangles, two for each side of the cube. The first two use corners 0 to 3, whose
        // bit 2 is clear, so they form the side at z = -1.
        static const u16 faces[36] = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                                      2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
        cube = GrGeosetCreate(8, 1, v, 36, faces, 0);

        // The fixed seed gives every Scene the same placement and materials, so runs can be
        // compared.
        std::mt19937 rng(5000);
        std::uniform_real_distribution<float> xy(-400, 400), z(5, 990);
        // Both bounds of this distribution are inclusive, hence the size less one.
        std::uniform_int_distribution<unsigned> pick(0, (unsigned)materials.size() - 1);
        for (unsigned i = 0; i < MODELS; ++i) {
            HGrGeoset geo[SUBMODELS] = {cube, cube, cube};
            HGrMaterial mat[SUBMODELS];
            // Materials are drawn separately for each submodel, so one model can spread over
            // several sort groups.
            for (HGrMaterial &m : mat)
                m = materials[pick(rng)];
            HGrModel model = GrModelCreate(SUBMODELS, geo, mat, nullptr, nullptr);
            const float zz = z(rng);
            // Sideways offsets grow with depth: a draw of 400 at depth 500 gives 200. The offset
            // is thus at most 0.4 of the depth on either axis, inside the frustum edge at 1.2.
            const Coord3f at = {xy(rng) * zz / 1000, xy(rng) * zz / 1000, zz};
            // Starting from identity keeps the previous model's translation out of this one. The
            // world transform must be complete before GrModelSetTransform is called.
            GrTransformSetIdentity(GR_TRANSFORM_WORLD);
            GrTransformTranslate(GR_TRANSFORM_WORLD, &at);
            GrModelSetTransform(model, 0);
            models.push_back(model);
        }
        GrModelsSetView((unsigned)models.size(), models.data());
    }
    // Closes in reverse order of dependence: models before the geoset and materials they were
    // built from, materials before their textures, and the device last. Only then is the recording
    // reset and the earlier interface entry restored.
    ~Scene() {
        for (HGrModel m : models)
            HandleClose(m);
        HandleClose(cube);
        for (HGrMaterial m : materials)
            HandleClose(m);
        for (HGrTexture t : textures)
            HandleClose(t);
        HandleClose(device);
        DdiRecordReset();
        GrDeviceSetInterfaceEntry(GR_INTERFACE_DDI, previous);
    }
    // One frame submits the same model list twice, first with no flags and then with the group 16
    // flag, and presents once at the end.
    void Frame() {
        GrDeviceRenderModels(device, (u32)models.size(), models.data(), 0);
        GrDeviceRenderModels(device, (u32)models.size(), models.data(), GR_RENDER_SORT_GROUP_16);
        GrDevicePresent(device);
    }
};

}  // namespace

static void BM_RenderModels(benchmark::State &state) {
    Scene scene;
    // Past a second of frames: queues, groups and the counters' snapshots reach their size.
    auto warm = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - warm < std::chrono::milliseconds(1100))
        scene.Frame();

    MemSetFailProcForTest(CountAlloc);
    // Cleared after the hook is installed, so the count starts at zero for the measured frames and
    // leaves out scene building and warm-up.
    s_allocs = 0;
    u64 frames = 0;
    for (auto _ : state) {
        scene.Frame();
        frames++;
    }
    // The hook comes off before the results are stored and before the Scene is torn down, so
    // neither adds to the count.
    MemSetFailProcForTest(nullptr);
    state.counters["allocs_per_frame"] = frames ? (double)s_allocs.load() / (double)frames : 0;
    state.counters["drawn_per_frame"] = GrPerfGetCounter(GR_COUNTER_SUBMODELS_DRAWN, GR_PERIOD_LAST_FRAME);
    state.SetItemsProcessed((int64_t)frames * MODELS * SUBMODELS);
}
BENCHMARK(BM_RenderModels)->Unit(benchmark::kMicrosecond);

// The sort stage: the groups of one submission, shuffled the same way before each sort.
static void BM_SortStageVsStdSort(benchmark::State &state) {
    Scene scene;
    GrDeviceRenderModels(scene.device, (u32)scene.models.size(), scene.models.data(), 0);
    const GrSortGroup *groups = GrRenderGetSortGroups();
    std::vector<std::vector<GrSubmodel *>> records(GR_SORTS);
    size_t total = 0;
    for (unsigned g = 1; g < GR_SORTS; ++g) {
        // The pointer lists are copied before GrDevicePresent, so the sorts do not depend on what
        // the groups hold afterwards. The submodels belong to the scene's models, which must stay
        // open until the loop ends.
        records[g].assign(groups[g].begin(), groups[g].end());
        total += records[g].size();
    }
    GrDevicePresent(scene.device);
    // The depth keys stay those of the submission above.
    std::mt19937 rng(17);
    std::vector<std::vector<GrSubmodel *>> work = records;
    // Restores the submitted order and then shuffles, so neither sort is handed a list that is
    // already sorted. The generator carries on from call to call.
    auto shuffle = [&] {
        for (unsigned g = 1; g < GR_SORTS; ++g) {
            work[g] = records[g];
            std::shuffle(work[g].begin(), work[g].end(), rng);
        }
    };
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        // Shuffling is kept out of the library's own time, which covers both sorts together. The
        // separate figures come from the two clock sums.
        state.PauseTiming();
        shuffle();
        state.ResumeTiming();
        auto t0 = std::chrono::steady_clock::now();
        for (unsigned g = 1; g < GR_SORTS; ++g)
            GrRenderSort(GrRenderGetSortType(g), work[g].data(), (unsigned)work[g].size());
        ours += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();

        state.PauseTiming();
        shuffle();
        state.ResumeTiming();
        t0 = std::chrono::steady_clock::now();
        for (unsigned g = 1; g < GR_SORTS; ++g) {
            const unsigned type = GrRenderGetSortType(g);
            // std::sort needs a strict ordering, so equal records must compare false both ways.
            // Testing for below zero does that.
            std::sort(work[g].begin(), work[g].end(), [type](const GrSubmodel *a, const GrSubmodel *b) {
                return GrRenderCompare(type, a, b) < 0;
            });
        }
        theirs += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
    }
    const double n = (double)state.iterations();
    state.counters["records"] = (double)total;
    state.counters["sort_us"] = ours / n;
    state.counters["std_sort_us"] = theirs / n;
    // Below 1 means GrRenderSort was faster: 300 µs against 400 µs gives 0.75.
    state.counters["ratio"] = theirs ? ours / theirs : 0;
}
BENCHMARK(BM_SortStageVsStdSort)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
