// Input routing in the frame system: one key press (and its release) routed among 100 key
// registrations of frames spread over the tree, in nanoseconds per press.
#include <benchmark/benchmark.h>

#include "Base/Event/EvtApi.h"
#include "Base/Event/EvtOs.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Engine/Event/EvtGr.h"
#include "Engine/Frame/FrameHandlers.h"
#include "Engine/Frame/FramePriv.h"
#include "Engine/Gr/DdiRecord/DdiRecord.h"
#include "Engine/Gr/GrDevice.h"
#include "Bench/FrameBenchHost.h"

namespace {


u64 s_pressed;

int CountProc(const FrameMsgHdr *hdr, void *data, void *result) {
    if (hdr->msgId == FRAME_MSG_KEY_DOWN)
        ++s_pressed;
    return FrameDefProc(hdr, data, result);
}

void BM_FrameKeyPressAmong100Registrations(benchmark::State &state) {
    static FrameBenchHost host;
    constexpr u32 kKey = 36;  // F5
    // Ten windows of ten frames, every one registered for the key, the last with priority.
    std::vector<FrameId> windows;
    for (int w = 0; w < 10; ++w) {
        windows.push_back(FrameCreate(0, 0, 0, CountProc, nullptr, nullptr));
        for (int c = 0; c < 10; ++c) {
            const FrameId f = FrameCreate(windows.back(), 0, 0, CountProc, nullptr, nullptr);
            FrameRegisterKey(f, kKey, w == 9 && c == 9 ? u32(FRAME_KEY_PRIORITY) : 0u);
        }
    }
    EventKeyPayload down = {kKey, 0, 0}, up = {kKey, 0, 0};
    EventHdr hdrDown = {EVENT_FLAG_LIVE, EVENT_KEY_DOWN, sizeof(down), nullptr, nullptr};
    EventHdr hdrUp = {EVENT_FLAG_LIVE, EVENT_KEY_UP, sizeof(up), nullptr, nullptr};
    for (auto _ : state) {
        FrameKeyDownHandler(&hdrDown, &down);
        FrameKeyUpHandler(&hdrUp, &up);
    }
    benchmark::DoNotOptimize(s_pressed);
    for (FrameId f : windows)
        FrameDestroy(f);
    FrameIdFlushPending();
    state.counters["ns_per_press"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FrameKeyPressAmong100Registrations);

}  // namespace

BENCHMARK_MAIN();
