// Sound-script steps per second: a step of a ten-instruction loop (local counter, stack traffic, a
// wait) through SndScriptStep, against the floor, a bare switch interpreter over the same byte
// code that does only what the ten instructions need. Prints the ratio of the medians.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "BenchSoundFixture.h"
#include "Engine/Sound/SndScript.h"

namespace {

// top: ldl 0 | push 1 | add | stl 0 | drop | push 2 | pop | push 16 | wait | jmp top
const std::vector<u8> CODE = {0, 0, 2, 1, 0, 0, 0, 4, 1, 0, 3, 2, 2, 0, 0, 0, 18, 2, 16, 0, 0, 0, 11, 9, 0, 0};
constexpr int REPETITIONS = 5;

std::vector<u8> ScriptFile() {
    std::vector<u8> file = {'f', 'f', 'w', 'm', 8, 2, 0, 0, 0, (u8)CODE.size(), 0, 0, 0};
    file.insert(file.end(), CODE.begin(), CODE.end());
    return file;
}

void BM_SndScriptStep(benchmark::State &state) {
    const std::vector<u8> file = ScriptFile();
    HRiff riff = RiffOpen(0, (unsigned)file.size(), file.data());
    HSndScriptCode code = SndScriptCodeLoad(u"bench.snd", riff);
    HandleClose(riff);
    const Coord3f origin = {};
    HSndScriptContext context = SndScriptContextCreate(code, &origin, 0, 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(SndScriptStep(context));
    HandleClose(context);
    HandleClose(code);
    state.SetItemsProcessed(state.iterations());
}

// The floor: fetch, decode and a switch over the opcodes the loop uses.
struct BareMachine {
    const u8 *code;
    unsigned size;
    unsigned pc = 0, sp = 0;
    i32 stack[32] = {}, locals[32] = {};

    u32 Step() {
        for (unsigned count = 0; count < 499 && pc < size; ++count) {
            const u8 op = code[pc];
            switch (op) {
            case 0:
                stack[sp++ & 31] = locals[code[pc + 1] & 31];
                pc += 2;
                break;
            case 1:
                locals[code[pc + 1] & 31] = stack[(sp - 1) & 31];
                pc += 2;
                break;
            case 2: {
                i32 v;
                memcpy(&v, code + pc + 1, 4);
                stack[sp++ & 31] = v;
                pc += 5;
                break;
            }
            case 3:
            case 18:
                sp -= sp > 0;
                pc += 1;
                break;
            case 4:
                --sp;
                stack[(sp - 1) & 31] += stack[sp & 31];
                pc += 1;
                break;
            case 9:
                pc = (unsigned)code[pc + 1] | (unsigned)code[pc + 2] << 8;
                break;
            case 11:
                pc += 1;
                return (u32)stack[--sp & 31];
            default:
                return 0;
            }
        }
        return 0;
    }
};

void BM_SndScriptFloor(benchmark::State &state) {
    BareMachine machine{CODE.data(), (unsigned)CODE.size()};
    for (auto _ : state) {
        benchmark::DoNotOptimize(machine.Step());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_SndScriptStep)->Repetitions(REPETITIONS)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_SndScriptFloor)->Repetitions(REPETITIONS)->Unit(benchmark::kNanosecond);

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    CBenchMedianReporter reporter(false);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const std::string repeats = "/repeats:" + std::to_string(REPETITIONS);
    const double step = reporter.Median("BM_SndScriptStep" + repeats),
                 floor = reporter.Median("BM_SndScriptFloor" + repeats);
    if (step > 0 && floor > 0)
        printf("script steps/s %.0f, floor steps/s %.0f, script time / floor time %.2f\n", 1.0 / step,
               1.0 / floor, step / floor);
    benchmark::Shutdown();
    return 0;
}
