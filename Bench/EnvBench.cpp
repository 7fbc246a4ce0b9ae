// One frame of the environment (EnvUpdate: the blend at the camera, post effects, fog, wind,
// lights, sky, clouds and the water hand-over) with 200 local environments around the camera,
// against the same frame with none, in the same run.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "Base/Os/ByteOrder.h"
#include "Bench/BenchContext.h"
#include "Engine/Map/Environment/Env.h"

namespace {

struct Writer {
    std::string out;
    void U8(unsigned v) { out.push_back((char)v); }
    void U16(unsigned v) {
        u8 b[2];
        StoreU16Le(b, (u16)v);
        out.append((const char *)b, 2);
    }
    void U32(u32 v) {
        u8 b[4];
        StoreU32Le(b, v);
        out.append((const char *)b, 4);
    }
    void F32(float v) {
        u32 bits;
        memcpy(&bits, &v, 4);
        U32(bits);
    }
};

// A record of the tagged framing: tag, u32 length, payload.
void Record(Writer *w, unsigned tag, const std::string &payload) {
    w->U8(tag);
    w->U32((u32)payload.size());
    w->out += payload;
}

// Two rows a table (row 0 the default, row 1 values); `locals` circles within 200 units of the
// origin, inner radius 500, outer 2,000, each taking row 1 of a different mix of components.
std::string Element(unsigned locals) {
    Writer w;
    w.U32(ENV_SIGNATURE);
    w.U32(ENV_VERSION);
    const unsigned rowBytes[8] = {10, 6, 19, 8, 2, 15, 57, 4};
    for (unsigned tag = 0; tag < 8; ++tag) {
        Writer t;
        t.U16(2);
        for (unsigned row = 0; row < 2; ++row) {
            Writer r;
            for (unsigned i = 0; i < rowBytes[tag]; ++i)
                r.U8(row ? 40 + 3 * i : 0);
            if (tag == 0 || tag == 4 || tag == 5 || tag == 6) {
                // Names: none.
                Writer fixed;
                switch (tag) {
                case 0:
                    fixed.U8(row ? 128 : 0), fixed.U8(64), fixed.U32(3000), fixed.U8(10),
                        fixed.U8(32), fixed.U16(ENV_NO_NAME);
                    break;
                case 4:
                    fixed.U16(ENV_NO_NAME);
                    break;
                case 5:
                    fixed.U8(16), fixed.U16(ENV_NO_NAME), fixed.U16(ENV_NO_NAME),
                        fixed.U16(ENV_NO_NAME), fixed.U16(ENV_NO_NAME), fixed.U8(48),
                        fixed.U16(40000), fixed.U16(30000), fixed.U8(0);
                    break;
                case 6:
                    fixed.U8(1), fixed.U8(7), fixed.U8(0), fixed.U8(0), fixed.U8(0);
                    for (unsigned f = 0; f < 10; ++f)
                        fixed.F32(row ? 1.0f + (float)f : 1.0f);
                    fixed.U32(0xc080b0d0), fixed.U32(0x60808080), fixed.U16(ENV_NO_NAME),
                        fixed.U16(ENV_NO_NAME);
                    break;
                }
                r = fixed;
            }
            t.out += r.out;
        }
        Record(&w, tag, t.out);
    }
    Writer global;
    for (unsigned i = 0; i < 8; ++i)
        global.U16(1);
    global.U8(32);
    Record(&w, 8, global.out);
    Writer local;
    local.U16(locals);
    std::mt19937 rng(82);
    for (unsigned i = 0; i < locals; ++i) {
        for (unsigned c = 0; c < 8; ++c)
            local.U16((i >> c) & 1);
        local.U32((u32)(i32)(rng() % 401) - 200);
        local.U32((u32)(i32)(rng() % 401) - 200);
        local.U32(500);
        local.U32(2000);
    }
    Record(&w, 9, local.out);
    Writer tags;
    tags.U16(0);
    Record(&w, 11, tags.out);
    Record(&w, 255, std::string());
    return w.out;
}

void BM_EnvUpdate(benchmark::State &state) {
    BenchProgramContext context;
    const Rect2f rect = {-6144, -6144, 6144, 6144};
    std::string data = Element((unsigned)state.range(0));
    EnvElement *env = EnvImport(&rect, (u32)data.size(), data.data(), nullptr, nullptr, nullptr);
    if (!env) {
        state.SkipWithError("the element was refused");
        return;
    }
    const Coord3f target = {0, 0, 0}, forward = {0, 1, 0};
    for (auto _ : state)
        EnvUpdate(env, nullptr, 1.0f / 60, &target, &forward);
    EnvDestroy(env);
}
BENCHMARK(BM_EnvUpdate)->Arg(0)->Arg(200);

}  // namespace

BENCHMARK_MAIN();
