// Ghosts: 1,000 a second created, updated every frame at 60 frames a second and retired when their
// one-second sequence has run (so about 1,000 live), for three seconds of game time, through
// GhostCreate, the trigger clock and AvGhostRender; against the floor of the same bare
// ModelCreate, ModelUpdate and HandleClose calls on the same model and frames, in the same run.
// Counters: milliseconds per game second of each and their ratio (ghosts over floor).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <string>

#include "Bench/MdlBenchDevice.h"
#include "Client/AgentView/AvGhost.h"
#include "Client/AgentView/AvInt.h"
#include "Client/AgentView/AvProj.h"
#include "Engine/Model/MdlFile.h"
#include "Tests/Engine/Model/MdlTestFile.h"

namespace {

constexpr unsigned PER_SECOND = 1000;
constexpr unsigned FPS = 60;
constexpr unsigned SECONDS = 3;
constexpr float FRAME = 1.0f / FPS;
constexpr u32 SEQUENCE = 7;  // one second long

struct Scene : MdlBenchDevice {
    std::string path;
    std::u16string path16;

    Scene() {
        path = std::string(getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp") + "/AvGhostBench.mdl";
        std::ofstream(path, std::ios::binary) << mdltest::Riff(
            {{MDL_CHUNK_GEOMETRY, mdltest::TriangleGeometry()}, {MDL_CHUNK_SKELETON, mdltest::OneBoneSkeleton(0, 100000)}});
        path16.assign(path.begin(), path.end());
    }
    ~Scene() { remove(path.c_str()); }
};

// Ghosts made in frame f: those whose index falls into it.
unsigned MadeIn(unsigned frame) {
    return (frame + 1) * PER_SECOND / FPS - frame * PER_SECOND / FPS;
}

// Returns the ghosts made.
unsigned RunGhosts(const std::u16string &file) {
    AvProjInitialize();
    TArray<HGrModel> list;
    unsigned made = 0;
    for (unsigned frame = 0; frame < FPS * SECONDS; ++frame) {
        for (unsigned i = MadeIn(frame); i; --i) {
            const float at[3] = {(float)(made % 100) * 10, 0, 0};
            made += GhostCreate(file.c_str(), SEQUENCE, 0, at, 0) != nullptr;
        }
        AvProjUpdate(FRAME);
        list.SetCount(0);
        AvGhostRender(FRAME, &list);
    }
    AvGhostShutdown();
    AvTriggerShutdown();
    return made;
}

void RunFloor(const std::u16string &file) {
    struct Live {
        HModel model;
        unsigned until;
    };
    std::deque<Live> live;
    TArray<HGrModel> list;
    unsigned made = 0;
    for (unsigned frame = 0; frame < FPS * SECONDS; ++frame) {
        for (unsigned i = MadeIn(frame); i; --i, ++made) {
            const Coord3f at = {(float)(made % 100) * 10, 0, 0};
            HModel model = ModelCreate(file.c_str(), &at, 2, nullptr);
            ModelPlaySequence(model, SEQUENCE, MODEL_PLAY_NO_FADE | MODEL_PLAY_ONCE);
            live.push_back({model, frame + FPS});
        }
        while (!live.empty() && live.front().until <= frame) {
            HandleClose(live.front().model);
            live.pop_front();
        }
        list.SetCount(0);
        for (const Live &l : live)
            ModelUpdate(l.model, FRAME, &list, 0);
    }
    for (const Live &l : live)
        HandleClose(l.model);
}

double Ms(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

static void BM_AvGhostLife(benchmark::State &state) {
    Scene scene;
    double ghostMs = 0, floorMs = 0;
    unsigned made = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        made = RunGhosts(scene.path16);
        ghostMs += Ms(start);
        start = std::chrono::steady_clock::now();
        RunFloor(scene.path16);
        floorMs += Ms(start);
    }
    const double seconds = (double)state.iterations() * SECONDS;
    state.counters["ghost_ms_per_s"] = ghostMs / seconds;
    state.counters["floor_ms_per_s"] = floorMs / seconds;
    state.counters["ghost_over_floor"] = ghostMs / floorMs;
    state.counters["made"] = made;
}
BENCHMARK(BM_AvGhostLife)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
