// One engine frame (SndUpdate) on the mute device with 256 categories and 256 script variables,
// against the frame of an engine that was never started (the floor), in nanoseconds. The clock
// moves 16 ms a frame so that every timed pass (3-D, faders, headroom) runs on its interval.
#include <benchmark/benchmark.h>

#include "Base/Os/Exe.h"
#include "BenchContext.h"
#include "Engine/Sound/Snd.h"

namespace {

u32 s_nowMs = 1000;
u32 Now() {
    return s_nowMs;
}

void BM_SndUpdateEmpty(benchmark::State &state) {
    BenchProgramContext program;
    ExeTimeSetSourceForTest(Now);
    SndResetForTest();
    for (auto _ : state) {
        s_nowMs += 16;
        SndUpdate();
    }
    SndResetForTest();
    ExeTimeSetSourceForTest(nullptr);
}

void BM_SndUpdateMute(benchmark::State &state) {
    BenchProgramContext program;
    ExeTimeSetSourceForTest(Now);
    SndResetForTest();
    SndSetDeviceType(3);
    SndInitialize(1);
    for (u32 i = 0; i < 256; ++i) {
        SndFindOrCreateCategory(0x30000000 + i * 7919);
        SndSetVariable(0x31000000 + i * 104729, (int)i);
    }
    SndTakeLog();
    for (auto _ : state) {
        s_nowMs += 16;
        SndUpdate();
    }
    SndResetForTest();
    ExeTimeSetSourceForTest(nullptr);
}

}  // namespace

BENCHMARK(BM_SndUpdateEmpty)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_SndUpdateMute)->Unit(benchmark::kNanosecond);

BENCHMARK_MAIN();
