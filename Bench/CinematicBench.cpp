// Cinematic scripts: statements decoded per second from a 1 MiB script of mixed kinds, against a
// plain byte scan of the same buffer (the floor), and ns per CinematicCliUpdate while 10,000 timed
// statements wait in the script's list beside three moving camera tracks.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "Bench/BenchContext.h"
#include "Client/Cinematic/CinematicCli.h"
#include "Client/Cinematic/CinematicScript.h"

namespace {

void Put(std::vector<u8> *out, u32 value, unsigned bytes) {
    for (unsigned i = 0; i < bytes; ++i)
        out->push_back((u8)(value >> (8 * i)));
}

// A timed statement's head with flag byte 0: kind, scene, time.
void Head(std::vector<u8> *out, u8 kind, u8 scene, u32 ms) {
    out->push_back(kind);
    out->push_back(scene);
    Put(out, ms, 4);
}

// About 1 MiB of delays, camera angles, texts and sounds, all in scene 1.
std::vector<u8> MixedScript(size_t *statements) {
    std::mt19937 rng(110);
    std::vector<u8> s = {0};
    *statements = 0;
    while (s.size() < (1u << 20) - 64) {
        switch (rng() % 4) {
        case 0: Head(&s, 10, 1, rng() % 60000); Put(&s, rng() % 5000, 2); break;
        case 1: Head(&s, 23, 1, rng() % 60000); Put(&s, 300, 2); Put(&s, rng(), 2); Put(&s, rng(), 1); Put(&s, 1, 1); break;
        case 2: Head(&s, 34, 1, rng() % 60000); for (int i = 0; i < 12; ++i) Put(&s, 'a' + i, 2); Put(&s, 0, 2); Put(&s, 3, 1); break;
        default: Head(&s, 14, 1, rng() % 60000); Put(&s, 1 + rng() % 1000, 4); Put(&s, 80, 1); break;
        }
        ++*statements;
    }
    return s;
}

void BM_DecodeScript(benchmark::State &state) {
    size_t statements;
    const std::vector<u8> script = MixedScript(&statements);
    for (auto _ : state) {
        CineScriptData data;
        if (!CinematicScriptDecode(&data, (unsigned)script.size(), script.data()) || data.statements.size() != statements)
            state.SkipWithError("decode");
        benchmark::DoNotOptimize(data.statements.data());
    }
    state.SetItemsProcessed((int64_t)(state.iterations() * statements));
    state.SetBytesProcessed((int64_t)(state.iterations() * script.size()));
}
BENCHMARK(BM_DecodeScript)->Unit(benchmark::kMillisecond);

void BM_ByteScanFloor(benchmark::State &state) {
    size_t statements;
    const std::vector<u8> script = MixedScript(&statements);
    for (auto _ : state) {
        u32 sum = 0;
        for (u8 b : script)
            sum += b;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed((int64_t)(state.iterations() * statements));
    state.SetBytesProcessed((int64_t)(state.iterations() * script.size()));
}
BENCHMARK(BM_ByteScanFloor)->Unit(benchmark::kMillisecond);

// Through the client's messages, as the server would start it.
void Receive(u32 id, std::vector<u32> fields, const void *tail = nullptr, size_t tailBytes = 0) {
    unsigned count;
    const MsgRecvEntry *table = CinematicMsgGetRecvTable(&count);
    for (unsigned i = 0; i < count; ++i) {
        if (table[i].cmds[0] != id)
            continue;
        std::vector<u8> record(MsgFormatValidate(table[i].cmds, table[i].count, MSG_FIELD_LIMIT_LARGE));
        fields.insert(fields.begin(), id);
        std::memcpy(record.data(), fields.data(), 4 * fields.size());
        if (tailBytes)
            std::memcpy(record.data() + 4 * fields.size(), tail, tailBytes);
        table[i].dispatch(record.data(), nullptr);
    }
}

void BM_UpdateWithPendingStatements(benchmark::State &state) {
    BenchProgramContext program;
    // The look-at point's position token, then markers far in the future and camera tracks that
    // move for the whole run.
    std::vector<u8> s = {0, 8, 1};
    Put(&s, 100, 4), Put(&s, 200, 4), Put(&s, 0, 4);
    for (int i = 0; i < 10000; ++i) {
        Head(&s, 1, 1, 0x7FFFFFF0u);
        Put(&s, (u32)i, 4);
    }
    Head(&s, 23, 1, 0);
    Put(&s, 300, 2), Put(&s, 10, 2), Put(&s, 20, 1), Put(&s, 0, 1);
    Head(&s, 23, 1, 0x7FFFFFF0u);
    Put(&s, 600, 2), Put(&s, 200, 2), Put(&s, 40, 1), Put(&s, 0x09, 1);
    Head(&s, 25, 1, 0x7FFFFFF0u);
    Put(&s, 90, 1), Put(&s, 0x11, 1);
    Head(&s, 31, 1, 0x7FFFFFF0u);
    Put(&s, 1, 1), Put(&s, 0x09, 1), Put(&s, 2, 1);
    for (size_t at = 0; at < s.size(); at += 1024) {
        const u32 n = (u32)std::min<size_t>(1024, s.size() - at);
        Receive(0x103, {n}, s.data() + at, n);
    }
    Receive(0x103, {0});
    Receive(0x102, {});
    Receive(0xff, {1});
    if (!CinematicCliGetScript() || CinematicCliGetScript()->GetTimedCount() != 10000)
        state.SkipWithError("script");
    Coord3f eye, lookAt;
    float fov;
    u32 flags;
    for (auto _ : state) {
        CinematicCliUpdate(1.0f / 60, &eye, &lookAt, &fov, &flags);
        benchmark::DoNotOptimize(eye);
    }
    CinematicCliReset();
}
BENCHMARK(BM_UpdateWithPendingStatements);

}  // namespace

BENCHMARK_MAIN();
