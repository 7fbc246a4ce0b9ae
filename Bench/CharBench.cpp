// The explored map of an 8,192 x 8,192-cell map built from its band records, against memset of
// its words (the floor: the build clears them too); and ns per CChar::MoveInDirection of the
// controlled character on an open field.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "Bench/BenchContext.h"
#include "Client/Char/CharCliInt.h"
#include "Engine/Agent/Agent.h"
#include "Tests/Engine/Agent/AgentOpenField.h"

namespace {

constexpr u32 SIDE = 8192;

// Band records of a map explored in patches: runs of 1 to 600 cells.
std::vector<u8> MapData() {
    std::mt19937 rng(105);
    std::vector<u8> data;
    for (u32 band = 0; band < SIDE / 16; ++band) {
        std::vector<u8> body;
        u64 left = (u64)SIDE * 16;
        while (left) {
            u32 run = std::min<u64>(1 + rng() % 600, left);
            left -= run;
            for (u32 r = run - 1; ; r -= 255) {
                body.push_back((u8)std::min(r, 255u));
                if (r < 255)
                    break;
            }
            if (body.size() > 60000)
                break;
        }
        data.push_back((u8)body.size());
        data.push_back((u8)(body.size() >> 8));
        data.insert(data.end(), body.begin(), body.end());
    }
    return data;
}

void BM_MapBitsBuild(benchmark::State &state) {
    BenchProgramContext program;
    CharCliContext *context = CharCliGetContext();
    std::vector<u8> data = MapData();
    context->accumMapInitData.Append(data.data(), (unsigned)data.size());
    context->accumMapInitDims = {SIDE, SIDE};
    for (auto _ : state) {
        CharCliMapBitsBuild();
        benchmark::DoNotOptimize(context->mapBits.Ptr());
    }
    state.SetBytesProcessed((int64_t)state.iterations() * SIDE * SIDE / 8);
}
BENCHMARK(BM_MapBitsBuild)->Unit(benchmark::kMillisecond);

void BM_MapBitsMemsetFloor(benchmark::State &state) {
    std::vector<u32> words((size_t)SIDE * SIDE / 32);
    for (auto _ : state) {
        memset(words.data(), 0, words.size() * sizeof(u32));
        benchmark::DoNotOptimize(words.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * SIDE * SIDE / 8);
}
BENCHMARK(BM_MapBitsMemsetFloor)->Unit(benchmark::kMillisecond);

// ---- walking -------------------------------------------------------------------------------------
BOOL OpenContains(const AgentPoint *) {
    return TRUE;
}
float *OpenRect(float out[4]) {
    out[0] = out[1] = 0;
    out[2] = out[3] = 20000;
    return out;
}
const CharCliMapProcs s_charOpen = {AgentOpenField::Walk, AgentOpenField::Trace, AgentOpenField::Path, OpenContains,
                                    OpenRect};

void BM_MoveInDirection(benchmark::State &state) {
    BenchProgramContext program;
    AgentSetMapProcs(&AgentOpenField::s_procs);
    CharCliSetMapProcs(&s_charOpen);
    const float rect[4] = {0, 0, 20000, 20000};
    AgentSetWorldRect(rect);
    CharCliGetContext()->ownPlayerId = 5;
    AgentMsgCreate m = {};
    m.id = AGENT_SMSG_CREATE;
    m.agent = 1;
    m.agentClass = CHAR_CLASS_PLAYER_BASE + 5;
    m.agentDef = 1;
    m.position[0] = m.position[1] = 10000;
    m.direction[0] = 1;
    m.maxSpeed = 300;
    m.moveSpeed = 1;
    m.boundingRadius = 20;
    AgentRecvCreate(&m, nullptr);
    u32 def;
    void *object;
    AgentGetDef(1, &def, &object);
    CChar *c = (CChar *)object;
    // The keyboard turns a little every frame: facing updates as well as moves.
    float angle = 0;
    for (auto _ : state) {
        AgentPoint start;
        AgentGetPoint(&start, 1);
        angle += 0.02f;
        const float dir[2] = {std::cos(angle), std::sin(angle)};
        const float step[2] = {dir[0] * 200, dir[1] * 200};
        benchmark::DoNotOptimize(c->MoveInDirection(&start, dir, step, 1));
    }
    AgentSetMapProcs(nullptr);
    CharCliSetMapProcs(nullptr);
}
BENCHMARK(BM_MoveInDirection);

}  // namespace

BENCHMARK_MAIN();
