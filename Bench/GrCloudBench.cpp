// Particle clouds: a cloud of about 4,000 live particles (a moving emitter, gravity, drag, a ground
// plane, colour and scale ramps) updated by one 60 Hz frame and written out as camera-facing quads
// into the back end's buffers; particles per second, unsorted and sorted far to near, and heap
// allocations per steady frame (expected 0).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <vector>

#include "Base/Os/Mem.h"
#include "Bench/BenchContext.h"
#include "Engine/Gr/DdiRecord/DdiRecord.h"
#include "Engine/Gr/GrCloud.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrTransform.h"

namespace {

constexpr float FRAME = 1.0f / 60.0f;

// Atomic because allocations may come from more than one thread. Relaxed order is enough, as the
// count guards no other data.
std::atomic<u64> s_allocs;
BOOL CountAlloc(size_t) {
    s_allocs.fetch_add(1, std::memory_order_relaxed);
    return FALSE;
}

// The cloud, its camera and the output buffers. The buffers get their full size once, with six
// indices a quad for its two triangles, so writing a frame never resizes them.
struct Scene {
    BenchProgramContext program;
    DdiEntry previous = nullptr;
    HGrDevice device = nullptr;
    HGrCloud cloud = nullptr;
    unsigned emitter = 0;
    float clock = 0;
    std::vector<GrEffectVertex> vertices = std::vector<GrEffectVertex>(GR_EFFECT_MAX_VERTICES);
    std::vector<u16> indices = std::vector<u16>(GR_CLOUD_MAX_QUADS * 6);

    Scene() {
        previous = GrDeviceSetInterfaceEntry(GR_INTERFACE_DDI, DdiRecordExecute);
        DdiRecordSetLogging(FALSE);
        device = GrDeviceCreate(GR_INTERFACE_DDI, 0, nullptr);
        const Coord3f eye = {0, -30, 10}, target = {0, 0, 3}, up = {0, 0, 1};
        // The camera is set once and stays on the view transform, where Write picks it up for the
        // quads to face.
        GrTransformSetIdentity(GR_TRANSFORM_VIEW);
        GrTransformLookAt(GR_TRANSFORM_VIEW, &eye, &target, &up);

        // A fixed seed, set before the cloud exists, lets runs draw the same random numbers.
        GrEffectSeed(4000);
        // 2,000 particles a second living 2 s.
        const Coord3f force = {0.5f, 0, 0}, gravity = {0, 0, -9.8f};
        const float life[2] = {2, 2};
        cloud = GrCloudCreate(0, 0.3f, &force, &gravity, 0.4f, life, 0, nullptr,
                              GR_CLOUD_QUAD_GEOMETRY);
        const Coord3f velocity = {0, 0, 6};
        const float shape[2] = {0, 0.5f}, inherit[2] = {0.2f, 0.5f}, radial[2] = {0.5f, 1},
                    random[2] = {0, 1.5f}, mass[2] = {1, 2};
        // The 0.0005 is the time between particles: 1 / 0.0005 = 2,000 a second, about 33 a frame,
        // and 2 s of life keeps some 4,000 alive.
        emitter = GrCloudSetEmitterParams(cloud, GR_CLOUD_SHAPE_SPHERE, 0.0005f, shape, &velocity,
                                          inherit, radial, random, mass);
        const float ground[4] = {0, 0, 1, 0}, damping = 0.3f;
        const u32 bounce = GR_CLOUD_OBSTACLE_BOUNCE;
        GrCloudSetObstacles(cloud, 1, ground, &bounce, &damping);
        // Both ramps end at 2, the lifetime set above. Change them together, or particles die
        // before the last key or outlive it.
        const float colorTime[3] = {0, 1, 2}, scaleTime[2] = {0, 2}, scale[2] = {0.2f, 0.8f};
        const u32 colors[3] = {0xFFFFE0A0, 0xC0FF8020, 0x00402010};
        GrCloudSetColorRamp(cloud, 3, colorTime, colors);
        GrCloudSetScaleRamp(cloud, 2, scaleTime, scale);
        // Past the lifetime: the population is steady.
        for (int i = 0; i < 180; i++)
            Update();
    }
    ~Scene() {
        HandleClose(cloud);
        HandleClose(device);
        DdiRecordReset();
        GrDeviceSetInterfaceEntry(GR_INTERFACE_DDI, previous);
    }
    // The emitter circles at 1.5 turns a second.
    void Update() {
        // Advances by the fixed frame time rather than a real clock, so the emitter's path does
        // not depend on the machine's speed.
        clock += FRAME;
        GrMatrix at;
        GrMatrixSetIdentity(&at);
        at.m[0][3] = 4 * cosf(clock * 9.42f);
        at.m[1][3] = 4 * sinf(clock * 9.42f);
        at.m[2][3] = 1;
        // The emitter call takes no matrix: it reads the world transform, so the matrix has to be
        // set first, and both have to precede the update that emits.
        GrTransformSetMatrix(GR_TRANSFORM_WORLD, &at);
        GrCloudSetEmitterTransform(cloud, emitter);
        const BOOL on = TRUE;
        GrCloudUpdate(cloud, FRAME, nullptr, 1, &on);
    }
    // Writes the current particles as quads and returns how many are alive. The counts are asked
    // for anew on each call because the population varies a little from frame to frame.
    u32 Write(u32 extra) {
        CIGrCloud *ptr = GrCloudFromHandle(cloud);
        GrMatrix identity;
        GrMatrixSetIdentity(&identity);
        BOOL transformed;
        ptr->OutputVertices(ptr->GetVertexCount(), vertices.data(), GR_EFFECT_FVF,
                            ptr->GetIndexCount(), indices.data(), &identity,
                            GrTransformGetViewObject(), &transformed, extra);
        return ptr->m_particleArray.Count();
    }
};

// One frame runs before counting starts, then the allocation hook goes in and the counter is
// cleared, so setup is left out of the per-frame figure.
void BM_CloudUpdateAndWrite(benchmark::State &state) {
    Scene scene;
    // Argument 1 passes the flag that asks for sorted output; argument 0 passes none.
    const u32 extra = state.range(0) ? 0x20000 : 0;
    scene.Update();
    scene.Write(extra);  // the sort's scratch reaches its size
    MemSetFailProcForTest(CountAlloc);
    s_allocs = 0;
    u64 frames = 0, particles = 0;
    for (auto _ : state) {
        scene.Update();
        particles += scene.Write(extra);
        benchmark::DoNotOptimize(scene.vertices.data());
        frames++;
    }
    // The hook comes out before the counters are stored and the scene is torn down, so neither
    // adds to the count.
    MemSetFailProcForTest(nullptr);
    state.counters["particles"] = frames ? (double)particles / (double)frames : 0;
    state.counters["allocs_per_frame"] = frames ? (double)s_allocs.load() / (double)frames : 0;
    // The sum over all frames, not the average, so that the rate is particles a second: 100 frames
    // of 4,000 count as 400,000.
    state.SetItemsProcessed((int64_t)particles);
}
BENCHMARK(BM_CloudUpdateAndWrite)->ArgName("sorted")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
