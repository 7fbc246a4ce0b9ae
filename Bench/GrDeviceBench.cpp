// A frame of 20,000 small device commands (fog, viewport, clear, clip planes) written into the
// queues and flushed into the recording back end, which validates every record, against the same
// bytes appended to a std::vector and walked with a switch. Counters: ns per command, the ratio
// to the baseline of the same run, and heap allocations per steady frame (expected 0).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <vector>

#include "Base/Os/Mem.h"
#include "Client/Main/ProgramModules.h"
#include "Engine/Gr/DdiRecord/DdiRecord.h"
#include "Engine/Gr/GrDevice.h"

namespace {

constexpr int COMMANDS = 20000;

std::atomic<u64> s_allocs;
BOOL CountAlloc(size_t) {
    s_allocs.fetch_add(1, std::memory_order_relaxed);
    return FALSE;
}

const u32 s_fog = 0xFF808080;
const float s_viewport[4] = {0, 0, 1, 1};
const float s_plane[1][4] = {{0, 0, 1, -1}};

void DeviceFrame(HGrDevice device) {
    GrDeviceClear(device, 3, &s_fog);
    for (int i = 1; i < COMMANDS - 1; i++) {
        switch (i & 3) {
        case 0:
            GrDeviceSetFog(device, &s_fog, 1, 100);
            break;
        case 1:
            GrDeviceSetViewport(device, s_viewport);
            break;
        case 2:
            GrDeviceClear(device, 2, &s_fog);
            break;
        default:
            GrDeviceSetClipPlanes(device, 1, s_plane);
            break;
        }
    }
    GrDevicePresent(device);
}

// The floor: the same records in a vector, read back by a switch on the type.
u32 VectorFrame(std::vector<u8> &bytes) {
    bytes.clear();
    auto add = [&](u32 size, u32 type) {
        size_t at = bytes.size();
        bytes.resize(at + size);
        DdiSetHeader(&bytes[at], size, type);
        return &bytes[at];
    };
    for (int i = 0; i < COMMANDS; i++) {
        u8 *rec;
        switch (i & 3) {
        case 0:
            rec = add(DDI_FOG_BYTES, DDI_CMD_SET_FOG);
            DdiSetU32(rec, DDI_FOG_COLOR, s_fog);
            DdiSetFloat(rec, DDI_FOG_END, 100);
            break;
        case 1:
            rec = add(DDI_VIEWPORT_BYTES, DDI_CMD_SET_VIEWPORT);
            DdiSetFloat(rec, DDI_VIEWPORT_X1, 1);
            break;
        case 2:
            rec = add(DDI_CLEAR_BYTES, DDI_CMD_CLEAR);
            DdiSetU32(rec, DDI_CLEAR_FLAGS, 2);
            break;
        default:
            rec = add(DDI_CLIP_SIZE(1), DDI_CMD_SET_CLIP_PLANES);
            DdiSetU32(rec, DDI_CLIP_COUNT, 1);
            break;
        }
    }
    u32 sum = 0;
    for (size_t at = 0; at < bytes.size();) {
        const u8 *rec = &bytes[at];
        switch (DdiGetU32(rec, DDI_HDR_TYPE)) {
        case DDI_CMD_SET_FOG:
            sum += DdiGetU32(rec, DDI_FOG_COLOR);
            break;
        case DDI_CMD_CLEAR:
            sum += DdiGetU32(rec, DDI_CLEAR_FLAGS);
            break;
        default:
            sum += DdiGetU32(rec, DDI_HDR_SIZE);
            break;
        }
        at += DdiGetU32(rec, DDI_HDR_SIZE);
    }
    return sum;
}

double TimeVectorFrame() {
    std::vector<u8> bytes;
    VectorFrame(bytes);
    auto start = std::chrono::steady_clock::now();
    const int rounds = 20;
    for (int i = 0; i < rounds; i++)
        benchmark::DoNotOptimize(VectorFrame(bytes));
    std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
    return took.count() / rounds;
}

}  // namespace

static void BM_DeviceFrameIntoRecorder(benchmark::State &state) {
    ProgramRegisterModules();
    DdiEntry previous = GrDeviceSetInterfaceEntry(GR_INTERFACE_DDI, DdiRecordExecute);
    DdiRecordSetLogging(FALSE);
    HGrDevice device = GrDeviceCreate(GR_INTERFACE_DDI, 0, nullptr);
    GrDeviceSetMode(device, GR_MODE_WINDOWED);
    GrDeviceValidate(device);
    // Warm up past a second of frames: the queues reach their size and the frame snapshots of the
    // performance counters (about a second of them) start to be reused.
    auto warm = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - warm < std::chrono::milliseconds(1100))
        DeviceFrame(device);

    MemSetFailProcForTest(CountAlloc);
    s_allocs = 0;
    u64 frames = 0;
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        DeviceFrame(device);
        frames++;
    }
    std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
    MemSetFailProcForTest(nullptr);
    double allocsPerFrame = frames ? (double)s_allocs.load() / (double)frames : 0;

    double baselineNs = TimeVectorFrame();
    double nsPerCommand = frames ? took.count() / (double)frames / COMMANDS : 0;
    state.counters["ns_per_command"] = nsPerCommand;
    state.counters["baseline_ns_per_command"] = baselineNs / COMMANDS;
    state.counters["ratio"] = baselineNs ? nsPerCommand * COMMANDS / baselineNs : 0;
    state.counters["allocs_per_frame"] = allocsPerFrame;
    state.SetItemsProcessed((int64_t)frames * COMMANDS);

    HandleClose(device);
    DdiRecordReset();
    GrDeviceSetInterfaceEntry(GR_INTERFACE_DDI, previous);
}
BENCHMARK(BM_DeviceFrameIntoRecorder)->Unit(benchmark::kMillisecond);

static void BM_VectorFrameBaseline(benchmark::State &state) {
    std::vector<u8> bytes;
    for (auto _ : state)
        benchmark::DoNotOptimize(VectorFrame(bytes));
    state.SetItemsProcessed((int64_t)state.iterations() * COMMANDS);
}
BENCHMARK(BM_VectorFrameBaseline)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
