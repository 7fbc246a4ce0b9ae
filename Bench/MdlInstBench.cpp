// Model instances on the recording device.
// BM_ModelUpdateStatic: ModelUpdate of 10,000 static instances that take the early out, against
// appending the same 10,000 handles to a TArray in the same run. Counters: ns per instance of each
// and their ratio (update over append; lower is better).
// BM_ModelCreateCached: ModelCreate of a model whose data are cached, in microseconds.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "Client/Main/ProgramModules.h"
#include "Engine/Gr/DdiRecord/DdiRecord.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/Model.h"
#include "Bench/MdlBenchDevice.h"
#include "Tests/Engine/Model/MdlTestFile.h"

namespace {

using namespace mdltest;

// A recording device and a triangle model file on disk.
struct Scene : MdlBenchDevice {
    std::string path;
    std::u16string path16;

    Scene() {
        path = std::string(getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp") + "/MdlInstBench.mdl";
        std::ofstream(path, std::ios::binary)
            << Riff({{MDL_CHUNK_GEOMETRY, TriangleGeometry()}, {MDL_CHUNK_SKELETON, OneBoneSkeleton()}});
        path16.assign(path.begin(), path.end());
    }
    ~Scene() {
        remove(path.c_str());
    }
};

constexpr unsigned INSTANCES = 10000;

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

static void BM_ModelUpdateStatic(benchmark::State &state) {
    Scene scene;
    std::vector<HModel> models;
    for (unsigned i = 0; i < INSTANCES; ++i) {
        const Coord3f at{(float)(i % 100) * 50, (float)(i / 100) * 50, 0};
        models.push_back(ModelCreate(scene.path16.c_str(), &at, MODEL_FLAG_SHOWN, nullptr));
    }
    TArray<HGrModel> list;
    // The first update of each is the full one; later ones take the early out.
    for (HModel m : models)
        ModelUpdate(m, 0.016f, &list, 0);
    TArray<HGrModel> peer;
    double updateSeconds = 0, appendSeconds = 0;
    for (auto _ : state) {
        list.SetCount(0);
        auto start = std::chrono::steady_clock::now();
        for (HModel m : models)
            ModelUpdate(m, 0.016f, &list, 0);
        updateSeconds += Seconds(start);
        benchmark::DoNotOptimize(list.Ptr());

        // The same appends to a list that, like the render list, keeps its room.
        peer.SetCount(0);
        start = std::chrono::steady_clock::now();
        for (HModel m : models)
            peer.Add(reinterpret_cast<HGrModel>(m));
        appendSeconds += Seconds(start);
        benchmark::DoNotOptimize(peer.Ptr());
    }
    double n = (double)state.iterations() * INSTANCES;
    state.counters["update_ns"] = updateSeconds * 1e9 / n;
    state.counters["append_ns"] = appendSeconds * 1e9 / n;
    state.counters["ratio"] = appendSeconds > 0 ? updateSeconds / appendSeconds : 0;
    for (HModel m : models)
        HandleClose(m);
}
BENCHMARK(BM_ModelUpdateStatic)->Unit(benchmark::kMillisecond);

static void BM_ModelCreateCached(benchmark::State &state) {
    Scene scene;
    ModelSetBuildOption(1);
    const Coord3f at{0, 0, 0};
    // One instance keeps the data in the cache throughout.
    HModel keep = ModelCreate(scene.path16.c_str(), &at, 0, nullptr);
    for (auto _ : state) {
        HModel m = ModelCreate(scene.path16.c_str(), &at, 0, nullptr);
        benchmark::DoNotOptimize(m);
        state.PauseTiming();
        HandleClose(m);
        state.ResumeTiming();
    }
    HandleClose(keep);
    ModelSetBuildOption(0);
}
BENCHMARK(BM_ModelCreateCached)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
