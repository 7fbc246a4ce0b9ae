// Character animation selection on resolved entries against std::unordered_map<u64, u32>::find on
// the same (model file, variant, animation) keys, in the same run. Every sequence of the model is
// alone in its run, so a selection is the lookup alone (no random pick among variations).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "Base/Rtl/Handle.h"
#include "Bench/MdlBenchDevice.h"
#include "Client/AgentView/AvCharAnim.h"
#include "Tests/Engine/Model/MdlTestFile.h"

namespace {

using Clock = std::chrono::steady_clock;

// Lookups per iteration. The nanosecond counters divide by iterations times this number, so
// changing it keeps them per lookup.
constexpr unsigned KEYS = 4096;

// Writes a model file holding the sequences the selection can ask for, loads it, and keeps the
// model and its selection data alive for the whole benchmark.
struct Scene : MdlBenchDevice {
    std::string path;
    HModel model = nullptr;
    AvCharAnimData *data = nullptr;

    Scene() {
        // Every family of the animations in every variant letter.
        std::vector<u32> ids;
        for (u32 anim = 0; anim < CHAR_ANIMATIONS; ++anim)
            for (u32 v = 0; v < AV_CHAR_ANIM_VARIANTS; ++v)
                ids.push_back(AvCharAnimSequenceId(AvCharAnimGetRow(anim)->family, AvCharAnimGetVariant(v)->letter));
        // std::unique drops only neighbouring duplicates, so the ids must be sorted first. Two
        // animations of one family give the same id, and a repeated id would make a run longer
        // than one sequence.
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        mdltest::SkelSpec spec;
        spec.seqs.clear();
        for (u32 id : ids)
            spec.seqs.push_back({id, 0, 10});
        path = std::string(getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp") + "/AvAnimBench.mdl";
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before ModelCreate opens it.
        std::ofstream(path, std::ios::binary) << mdltest::Riff(
            {{MDL_CHUNK_GEOMETRY, mdltest::TriangleGeometry()}, {MDL_CHUNK_SKELETON, mdltest::Skeleton(spec)}});
        const std::u16string path16(path.begin(), path.end());
        const Coord3f at = {0, 0, 0};
        model = ModelCreate(path16.c_str(), &at, 0, nullptr);
        data = AvCharAnimGet(model, FALSE);
    }
    ~Scene() {
        // Teardown runs backwards: the data taken from the model goes before the model, and the
        // file on disk goes last.
        AvCharAnimRelease(data);
        AvCharAnimShutdown();
        HandleClose(model);
        remove(path.c_str());
    }
};

}  // namespace

static void BM_SelectAgainstUnorderedMap(benchmark::State &state) {
    Scene scene;
    // Resolve every pair once, and give the map the same answers.
    std::unordered_map<u64, u32> map;
    // Only pairs that resolved are kept, so the timed loops need no test for a failed selection or
    // a missing key.
    std::vector<std::pair<u8, u32>> resolved;
    const u64 file = 0x1F000;
    for (u32 anim = 0; anim < CHAR_ANIMATIONS; ++anim) {
        for (u8 v = 0; v < AV_CHAR_ANIM_VARIANTS; ++v) {
            u32 id, index;
            if (AvCharAnimSelect(scene.data, v, anim, &id, &index)) {
                // The file sits above bit 32, the variant from bit 8 and the animation below it:
                // variant 2 with animation 5 gives a low word of 0x205. Keys stay distinct while
                // animations are below 256.
                map.emplace(file << 32 | (u64)v << 8 | anim, index);
                resolved.push_back({v, anim});
            }
        }
    }
    // Without this exit the modulo below would divide by zero.
    if (resolved.empty()) {
        state.SkipWithError("no animation resolved");
        return;
    }
    // The fixed seed gives the same key sequence in each run.
    std::mt19937 rng(109);
    std::vector<std::pair<u8, u32>> keys(KEYS);
    std::vector<u64> mapKeys(KEYS);
    for (unsigned i = 0; i < KEYS; ++i) {
        keys[i] = resolved[rng() % resolved.size()];
        mapKeys[i] = file << 32 | (u64)keys[i].first << 8 | keys[i].second;
    }
    Clock::duration ours{}, theirs{};
    u64 mismatches = 0;
    for (auto _ : state) {
        u64 sumOurs = 0, sumTheirs = 0;
        Clock::time_point t0 = Clock::now();
        for (const auto &[v, anim] : keys) {
            u32 id, index;
            AvCharAnimSelect(scene.data, v, anim, &id, &index);
            sumOurs += index;
        }
        Clock::time_point t1 = Clock::now();
        for (u64 key : mapKeys)
            sumTheirs += map.find(key)->second;
        Clock::time_point t2 = Clock::now();
        ours += t1 - t0;
        theirs += t2 - t1;
        // Compared outside both timed spans. Different sums prove a wrong answer, while equal sums
        // only make one unlikely.
        mismatches += sumOurs != sumTheirs;
        benchmark::DoNotOptimize(sumOurs);
        benchmark::DoNotOptimize(sumTheirs);
    }
    if (mismatches)
        state.SkipWithError("answers differ");
    const double n = double(state.iterations()) * KEYS;
    const double oursNs = std::chrono::duration<double, std::nano>(ours).count() / n;
    const double theirsNs = std::chrono::duration<double, std::nano>(theirs).count() / n;
    state.counters["select_ns"] = oursNs;
    state.counters["unordered_map_ns"] = theirsNs;
    // Below 1 means the selection is faster than the map.
    state.counters["select_over_map"] = oursNs / theirsNs;
    state.counters["resolved_pairs"] = (double)resolved.size();
}
BENCHMARK(BM_SelectAgainstUnorderedMap);

BENCHMARK_MAIN();
