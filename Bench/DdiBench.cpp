// DdiExecute over 1 MiB of fog and haze records, against the floor: a bare loop over the same
// bytes that switches on the type and stores the same fields, in the same run. The ratio of the
// two items/s figures is the cost of validation, the context lookup and the handler table.
#include <benchmark/benchmark.h>
#include <string.h>

#include <vector>

#include "Engine/Gr/Dx9/Dx9Ddi.h"
#include "Platform/Gfx/GfxNull.h"

namespace {

// An upper limit of 1,048,576 bytes: filling stops when another whole pair of records would not
// fit.
constexpr size_t kBufferBytes = 1 << 20;

// Encoded records back to back, and how many there are; the count turns passes into items per
// second.
struct Buffer {
    std::vector<u8> bytes;
    u64 records = 0;
};

// Filled by the lambda on the first call and then shared, so both benchmarks read the very same
// bytes.
const Buffer &FogHazeBuffer() {
    static Buffer s_buffer = [] {
        Buffer b;
        float value = 1.0f;
        while (b.bytes.size() + DDI_FOG_BYTES + DDI_HAZE_BYTES <= kBufferBytes) {
            size_t at = b.bytes.size();
            b.bytes.resize(at + DDI_FOG_BYTES + DDI_HAZE_BYTES);
            // Taken anew after each resize, since growing the vector may move its storage and
            // leave earlier pointers dangling.
            u8 *fog = &b.bytes[at];
            DdiSetHeader(fog, DDI_FOG_BYTES, DDI_CMD_SET_FOG);
            DdiSetU32(fog, DDI_FOG_COLOR, 0xFF808080);
            DdiSetFloat(fog, DDI_FOG_START, value);
            DdiSetFloat(fog, DDI_FOG_END, value * 4);
            u8 *haze = fog + DDI_FOG_BYTES;
            DdiSetHeader(haze, DDI_HAZE_BYTES, DDI_CMD_SET_HAZE);
            DdiSetFloat(haze, DDI_HAZE_START, value);
            DdiSetFloat(haze, DDI_HAZE_END, value * 2);
            // The first pair has fog from 1 to 4 and haze from 1 to 2, the second fog from 1.5 to
            // 6 and haze from 1.5 to 3. The end stays above the start, so the floor below takes
            // the full path for each record instead of the cheap switched-off one.
            value += 0.5f;
            b.records += 2;
        }
        return b;
    }();
    return s_buffer;
}

// The create record carries this object's address, so it has static storage and outlives the call
// that passes it.
const DdiCallbacks s_callbacks{};

// Sends a create record first, then the whole buffer once per iteration, and a destroy record
// last, each through DdiExecute. Only the middle step is timed.
void BM_DdiExecute(benchmark::State &state) {
    setenv("VY_GFX", "null", 1);
    const Buffer &b = FogHazeBuffer();
    std::vector<u8> create(DDI_CREATE_BYTES);
    DdiSetHeader(create.data(), DDI_CREATE_BYTES, DDI_CMD_CREATE_CONTEXT);
    DdiSetAddr(create.data(), DDI_CREATE_CALLBACKS, &s_callbacks);
    if (DdiExecute(0, (u32)create.size(), create.data()) != DDI_OK) {
        state.SkipWithError("no context");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(DdiExecute(0, (u32)b.bytes.size(), b.bytes.data()));
    // Fog and haze records both count as items, as in the floor, so the two items per second
    // figures can be divided directly.
    state.SetItemsProcessed((int64_t)(state.iterations() * b.records));
    // Undoes the create above, so that when the library calls this function again with another
    // iteration count it starts with a create once more.
    std::vector<u8> destroy(DDI_DESTROY_DEVICE_BYTES);
    DdiSetHeader(destroy.data(), DDI_DESTROY_DEVICE_BYTES, DDI_CMD_DESTROY_DEVICE);
    DdiExecute(0, (u32)destroy.size(), destroy.data());
}
BENCHMARK(BM_DdiExecute)->Unit(benchmark::kMicrosecond);

// The floor: no validation, no context slot, a switch doing the same arithmetic into the same
// fields.
struct State {
    // Start, end, 1 / range and end / range: fog from 1 to 4 gives 1, 4, 0.333 and 1.333. With the
    // last two, (end - d) / range becomes fog[3] - d * fog[2], with no division per distance.
    float fog[4];
    // Start, 1 / (2 * range), 1 / range and end / range: haze from 1 to 2 gives 1, 0.5, 1 and 2.
    float haze[4];
    float color[4];
    u32 fogColor;
    BOOL fogOn, hazeOn;
};

void BM_BareSwitchLoop(benchmark::State &state) {
    const Buffer &b = FogHazeBuffer();
    State s{};
    for (auto _ : state) {
        const u8 *p = b.bytes.data();
        const u8 *end = p + b.bytes.size();
        while (p < end) {
            u32 size = DdiGetU32(p, DDI_HDR_SIZE);
            switch (DdiGetU32(p, DDI_HDR_TYPE)) {
                case DDI_CMD_SET_FOG: {
                    float start = DdiGetFloat(p, DDI_FOG_START), fogEnd = DdiGetFloat(p, DDI_FOG_END);
                    s.fogOn = fogEnd != 0 && fogEnd >= start;
                    if (s.fogOn) {
                        float range = fogEnd - start;
                        s.fog[0] = start;
                        s.fog[1] = fogEnd;
                        s.fog[2] = 1.0f / range;
                        s.fog[3] = fogEnd / range;
                        // Red, green and blue are taken from bits 16, 8 and 0 and scaled to 0..1;
                        // for 0xFF808080 each is 128 / 255, about 0.502. The top byte is not used,
                        // and the fourth component is set to 1.
                        u32 color = DdiGetU32(p, DDI_FOG_COLOR);
                        s.color[0] = (float)((color >> 16) & 0xFF) / 255.0f;
                        s.color[1] = (float)((color >> 8) & 0xFF) / 255.0f;
                        s.color[2] = (float)(color & 0xFF) / 255.0f;
                        s.color[3] = 1.0f;
                        s.fogColor = color;
                    }
                    break;
                }
                case DDI_CMD_SET_HAZE: {
                    float start = DdiGetFloat(p, DDI_HAZE_START), hazeEnd = DdiGetFloat(p, DDI_HAZE_END);
                    s.hazeOn = hazeEnd > start;
                    if (s.hazeOn) {
                        float range = hazeEnd - start;
                        s.haze[0] = start;
                        s.haze[1] = 1.0f / (2.0f * range);
                        s.haze[2] = 1.0f / range;
                        s.haze[3] = hazeEnd / range;
                    }
                    break;
                }
                default:
                    break;
            }
            // The step comes from the record's own header, so a type the switch does not know is
            // passed over too. The loop relies on sizes that are not zero and add up exactly to
            // the buffer, as FogHazeBuffer writes them.
            p += size;
        }
        // Makes the stored fields count as used; otherwise the compiler could remove the work
        // being measured.
        benchmark::DoNotOptimize(s);
    }
    state.SetItemsProcessed((int64_t)(state.iterations() * b.records));
}
BENCHMARK(BM_BareSwitchLoop)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
