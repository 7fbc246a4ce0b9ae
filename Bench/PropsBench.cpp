// Bloating a stripped props payload of 50,000 props (footprints, ids, collision points of 16 model
// files through the collision pass), MB/s of stripped input, against copying the same bytes: the
// floor any bloat stands on.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "Base/File/File.h"
#include "Base/Os/ByteOrder.h"
#include "Engine/Map/Props/Props.h"
#include "Engine/Map/Services/MapProcs.h"

namespace {

// Written as a 16-bit count in the payload header, so it cannot exceed 65,535.
constexpr unsigned kProps = 50000;
constexpr unsigned kFiles = 16;

// What BenchSummary reports for each model file. The Payload constructor fills it, so GetPayload
// must run before a bloat.
std::vector<ModelPathRecord> s_points;

BOOL BenchExists(u32) {
    return TRUE;
}
HFile BenchOpen(const char16_t *, unsigned *) {
    return (HFile)(uintptr_t)1;
}
void BenchSummary(HFile, TArray<ModelPathRecord> *points, TArray<ModelCylinderRecord> *bounds) {
    points->AddN(s_points.data(), (unsigned)s_points.size());
    bounds->Add(ModelCylinderRecord{0, 150, 300, 0});
}
void BenchClose(HFile) {}
const PropsModelCalls s_calls = {BenchExists, BenchOpen, BenchSummary, BenchClose};

// Builds the bloat's input once: the points in s_points, the file names and the stripped bytes.
// With 20 bytes a prop, 16 more for every third one, 8 of header and 4,004 after the props, the
// stream comes to 1,270,684 bytes.
struct Payload {
    std::string stripped;
    std::u16string names;

    Payload() {
        // A building: a ground outline with a doorway portal and one floor, walls of many points.
        for (int i = 0; i < 40; ++i) {
            float t = (float)i / 40.0f;
            s_points.push_back(ModelPathRecord{0, 0, (u8)(i == 0), (u8)(i == 0), {t * 400, 0, 0}});
        }
        // Marks the last point of the first outline, so it must come before the next loop appends
        // to the same vector.
        s_points.back().flags = 2;
        for (int i = 0; i < 40; ++i) {
            float t = (float)i / 40.0f;
            // y alternates between 200 and 200.5, so no three neighbouring points lie on one line.
            s_points.push_back(ModelPathRecord{1, 0, 0, 0, {t * 400, 200 + (i % 2) * 0.5f, -300}});
        }
        s_points.back().flags = 2;
        for (unsigned f = 0; f < kFiles; ++f) {
            char16_t path[3];
            FileMakeArchivePath(0x100 + f, path);
            names.append(path, 2);
            names.push_back(0);
        }
        // Each name is two units and a zero; this further zero ends the list with an empty name,
        // 49 units in all for 16 files.
        names.push_back(0);
        auto put8 = [&](unsigned v) { stripped.push_back((char)v); };
        // Low byte first whatever the host's order: 50,000 (0xC350) goes out as 50 C3. put8 keeps
        // only the low 8 bits, so larger arguments wrap.
        auto put16 = [&](unsigned v) { put8(v & 0xFF); put8(v >> 8); };
        auto put32 = [&](u32 v) { put16(v & 0xFFFF); put16(v >> 16); };
        auto putF = [&](float v) { put32(std::bit_cast<u32>(v)); };
        put32(PROPS_MAGIC);
        put8(18);
        put8(0);
        put16(kProps);
        for (unsigned i = 0; i < kProps; ++i) {
            put16(i % kFiles);
            // A grid of 250 columns by 200 rows, 1,500 units apart. Prop 251 is in column 1, row
            // 1, at x = -178,500 and y = -148,500.
            putF((float)(i % 250) * 1500 - 180000);
            putF((float)(i / 250) * 1500 - 150000);
            putF(-(float)(i % 7) * 10);
            put8(i * 7);
            put8(i * 3);
            put8(i * 11);
            put8(i % 256);
            put8(i % 5 == 0 ? (unsigned)PR_FLAG_NO_COLLISION : 0u);
            // Every third prop carries four extra points, so record lengths vary and the count
            // byte must match the pairs that follow.
            unsigned n = i % 3 == 0 ? 4 : 0;
            put8(n);
            for (unsigned k = 0; k < n; ++k) {
                // The unsigned arithmetic wraps for k = 0 and 1, and the cast keeps the 16-bit
                // two's complement: the values are -20, -10, 0 and 10.
                put16((u16)(k * 10 - 20));
                put16((u16)(k * 5));
            }
        }
        put8(4);
        put16(1000);
        for (unsigned i = 0; i < 1000; ++i) {
            put16(i + 1);
            // The largest value, 999 * 50 = 49,950, stays below kProps and fits 16 bits.
            put16(i * 50);
        }
        put8(255);
    }
};

const Payload &GetPayload() {
    // Built on first use and shared by the benchmarks. A second Payload would append its points to
    // s_points again and double every model's collision input.
    static Payload s_payload;
    return s_payload;
}

void BM_PropsBloat(benchmark::State &state) {
    const Payload &p = GetPayload();
    PropsSetModelCalls(&s_calls);
    TArray<u8> out;
    for (auto _ : state) {
        out.SetCount(0);
        if (!PropsBloat((u32)p.stripped.size(), p.stripped.data(), p.names.c_str(), nullptr, &out))
            state.SkipWithError("bloat failed");
        benchmark::DoNotOptimize(out.Ptr());
    }
    PropsSetModelCalls(nullptr);
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)p.stripped.size());
    state.counters["outBytes"] = (double)out.Count();
}
BENCHMARK(BM_PropsBloat)->Unit(benchmark::kMillisecond);

void BM_PropsCopyFloor(benchmark::State &state) {
    const Payload &p = GetPayload();
    TArray<u8> out;
    for (auto _ : state) {
        // AddN appends, so without this the buffer would grow by a whole payload each round.
        out.SetCount(0);
        out.AddN((const u8 *)p.stripped.data(), (unsigned)p.stripped.size());
        benchmark::DoNotOptimize(out.Ptr());
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)p.stripped.size());
}
BENCHMARK(BM_PropsCopyFloor)->Unit(benchmark::kMillisecond);

// One frame of the run time over the same 50,000 props: the selection from the visible cells near
// the camera and the main pass over the props it lists (about 900), with model calls that do
// nothing, so the figure is the element's own cost per frame.
HModel RunCreate(const char16_t *, const Coord3f *, u32, const HGrTexture *) {
    static u8 s_model;
    return (HModel)&s_model;
}
void RunPlay(HModel, u32, u32) {}
void RunGetTexture(HModel, unsigned, HGrTexture *blitTex, HGrTexture *) {
    *blitTex = nullptr;
}
void RunSlot(HModel, unsigned) {}
void RunSetBlit(HModel, unsigned, HGrTexture) {}
void RunFloat(HModel, float) {}
void RunU32(HModel, u32) {}
void RunBounds(HModel, unsigned, float *radius, float *height, float *base) {
    *radius = 150, *height = 300, *base = 0;
}
u32 RunGeometryFlags(HModel) {
    return 0;
}
int RunPosition(HModel, const Coord3f *, const Coord3f *, const Coord3f *) {
    return 0;
}
u32 RunUpdate(HModel model, float, TArray<HGrModel> *list, u32) {
    // One entry per updated model, which is what makes the list's length usable as the
    // propsPerFrame counter.
    list->Add((HGrModel)model);
    return 0;
}
u32 RunRay(HGrModel, const Coord3f *, const Coord3f *, float, float *, u32) {
    return 0;
}
HGrTexture RunTexture(const char16_t *, u32) {
    return nullptr;
}
void RunAdjust(HGrTexture, float, float, float, float, float) {}
HGrTexture RunTarget() {
    return nullptr;
}
void *RunDuplicate(void *h) {
    return h;
}
void RunClose(void *) {}
// Filled by position, with RunFloat and RunU32 serving several members. Entries of the same
// signature can be swapped without a compile error, so a change to the struct's order must be
// followed here.
const PropsRunCalls s_runCalls = {RunCreate, RunPlay,   RunGetTexture, RunSlot,     RunSetBlit,
                                  RunFloat,  RunU32,    RunU32,        RunBounds,   RunGeometryFlags,
                                  RunPosition, RunFloat, RunU32,       RunUpdate,   RunU32,
                                  RunRay,    RunTexture, RunAdjust,    RunTarget,   RunDuplicate,
                                  RunClose};

const u32 *AllVisible(unsigned, unsigned, const u32 **end) {
    // 100 words of set bits, 3,200 cells, whatever the arguments. Static, because the caller keeps
    // reading through the returned pointers after the call.
    static const std::vector<u32> rows(100, ~0u);
    *end = rows.data() + rows.size();
    return rows.data();
}

// The call tables and map procs are installed first, then the payload is bloated and imported
// outside the timing. The camera stays still, so each round repeats the same view.
void BM_PropsFrame(benchmark::State &state) {
    const Payload &p = GetPayload();
    PropsSetModelCalls(&s_calls);
    PropsSetRunCalls(&s_runCalls);
    MsMapProcs procs{};
    procs.visGetLevel = AllVisible;
    MsSetMapProcs(&procs);
    TArray<u8> bloated;
    PropsBloat((u32)p.stripped.size(), p.stripped.data(), p.names.c_str(), nullptr, &bloated);
    // Encloses the whole grid, whose props span -180,000 to 193,500 in x and -150,000 to 148,500
    // in y.
    const Rect2f rect{-180224, -150528, 196096, 150528};
    Props *props = PropsImport(&rect, bloated.Count(), bloated.Ptr(), p.names.c_str(), FALSE);
    if (!props) {
        state.SkipWithError("import failed");
        return;
    }
    const Coord3f camera{0, 0, -2000}, target{0, 3000, 0};
    TArray<HGrModel> models;
    u32 frame = 0;
    for (auto _ : state) {
        // RunUpdate appends, so without this the list would add up over all frames and
        // propsPerFrame would not be one frame's count.
        models.SetCount(0);
        PropsUpdate(props, &camera, &target, 1e9f);
        PropsRender(props, FALSE, 0.016f, ++frame, &models, nullptr);
        benchmark::DoNotOptimize(models.Ptr());
    }
    state.counters["propsPerFrame"] = (double)models.Count();
    // Destroyed while the calls are still installed. The procs pointer is then cleared because
    // procs is a local that ends with this function.
    PropsDestroy(props);
    MsSetMapProcs(nullptr);
    PropsSetRunCalls(nullptr);
    PropsSetModelCalls(nullptr);
}
BENCHMARK(BM_PropsFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
