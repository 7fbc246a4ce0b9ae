// The per-update environment pass over 64 voiced 3-D sounds at quality 4 on the mute device, with
// occlusion on (a map answering every line of sight, the EAX option on) against off (no map), in
// nanoseconds a frame. Each frame also runs the engine's update, which moves the clock 16 ms: the
// occlusion tests then fall due at their real pace, at most three a frame. The floor is the frame
// without the pass.
#include <benchmark/benchmark.h>

#include <cmath>

#include "Base/Os/Exe.h"
#include "BenchContext.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Sound/SndEnv.h"

namespace {

constexpr int SOUNDS = 64;

u32 s_nowMs = 1000;
u32 Now() {
    return s_nowMs;
}

BOOL MapCreated() {
    return TRUE;
}

// Every other line is blocked halfway.
BOOL LineOfSight(const Coord3f *, const Coord3f *to, u32, float *distance, float) {
    if (((int)to->x / 100) & 1)
        return FALSE;
    *distance = 0.5f;
    return TRUE;
}

void Run(benchmark::State &state, bool occlusion, bool pass) {
    BenchProgramContext program;
    ExeTimeSetSourceForTest(Now);
    SndResetForTest();
    SndSetDeviceType(3);
    SndInitialize(1);
    SndSetQuality(4);
    SndSetEax(1);
    if (occlusion)
        SndSetMapQueries(MapCreated, LineOfSight);
    SndTakeLog();

    SndSoundEnvState sounds[SOUNDS];
    Coord3f positions[SOUNDS];
    float distanceSq[SOUNDS];
    for (int i = 0; i < SOUNDS; ++i) {
        // From 100 to 6,400 units: a few within 240, the rest tested.
        positions[i] = {100.0f * (float)(i + 1), 0, 0};
        distanceSq[i] = positions[i].x * positions[i].x;
    }
    DevSound voice = reinterpret_cast<DevSound>(0x10);
    for (auto _ : state) {
        s_nowMs += 16;
        SndUpdate();
        if (pass)
            for (int i = 0; i < SOUNDS; ++i)
                SndUpdateSoundEnvironment(&sounds[i], &positions[i], distanceSq[i], -500, voice);
        benchmark::DoNotOptimize(sounds);
    }
    SndResetForTest();
    ExeTimeSetSourceForTest(nullptr);
}

void BM_SndEnvFrameFloor(benchmark::State &state) {
    Run(state, false, false);
}
void BM_SndEnvOcclusionOff(benchmark::State &state) {
    Run(state, false, true);
}
void BM_SndEnvOcclusionOn(benchmark::State &state) {
    Run(state, true, true);
}

}  // namespace

BENCHMARK(BM_SndEnvFrameFloor)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_SndEnvOcclusionOff)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_SndEnvOcclusionOn)->Unit(benchmark::kNanosecond);

BENCHMARK_MAIN();
