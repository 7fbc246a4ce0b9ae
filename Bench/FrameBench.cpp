// The frame system against its floors, each pair timed alternately in one run:
// - a registered broadcast to 1, 10 and 100 subscribers against a signal emission to as many
//   slots (libsigc++ 3): nanoseconds per delivered message for both and their ratio;
// - creating and destroying a tree of 1,000 frames against new and delete of 1,000 records of a
//   frame's size;
// - a window of 200 controls per rendered frame, everything laid out (and its content rebuilt)
//   afresh and in the steady state with nothing dirty, against an immediate-mode interface
//   (Dear ImGui 1.86) building and rendering 200 buttons headless: microseconds and ratios.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <chrono>
#include <string>
#include <vector>

#include <sigc++/sigc++.h>

#include "Base/Event/EvtApi.h"
#include "Base/Event/EvtOs.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Engine/Event/EvtGr.h"
#include "Engine/Frame/FrameHandlers.h"
#include "Engine/Frame/FramePriv.h"
#include "Engine/Gr/DdiRecord/DdiRecord.h"
#include "Engine/Gr/GrDevice.h"
#include "Bench/BenchImGui.h"
#include "Bench/FrameBenchHost.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr u32 kMsg = 0x10000001;
u64 s_delivered;

void StartFrames() {
    static FrameBenchHost host;
}

int CountProc(const FrameMsgHdr *hdr, void *data, void *result) {
    if (hdr->msgId == kMsg) {
        s_delivered += reinterpret_cast<uintptr_t>(data);
        return 0;
    }
    return FrameDefProc(hdr, data, result);
}

void CountSlot(void *data) {
    s_delivered += reinterpret_cast<uintptr_t>(data);
}

void BM_FrameBroadcastVsSignal(benchmark::State &state) {
    StartFrames();
    const int subscribers = int(state.range(0));
    std::vector<FrameId> frames;
    sigc::signal<void(void *)> signal;
    for (int i = 0; i < subscribers; ++i) {
        frames.push_back(FrameCreate(0, 0, 0, CountProc, nullptr, nullptr));
        FrameRegisterMsg(frames.back(), kMsg);
        signal.connect(sigc::ptr_fun(CountSlot));
    }
    Clock::duration broadcast{}, emit{};
    for (auto _ : state) {
        auto t0 = Clock::now();
        FrameBroadcastMsg(kMsg, reinterpret_cast<void *>(1), nullptr);
        auto t1 = Clock::now();
        signal.emit(reinterpret_cast<void *>(1));
        auto t2 = Clock::now();
        broadcast += t1 - t0;
        emit += t2 - t1;
    }
    benchmark::DoNotOptimize(s_delivered);
    for (FrameId f : frames)
        FrameDestroy(f);
    FrameIdFlushPending();
    const double messages = double(state.iterations()) * subscribers;
    const double frameNs = std::chrono::duration<double, std::nano>(broadcast).count() / messages;
    const double signalNs = std::chrono::duration<double, std::nano>(emit).count() / messages;
    state.counters["frame_ns_per_msg"] = frameNs;
    state.counters["signal_ns_per_msg"] = signalNs;
    state.counters["frame_over_signal"] = frameNs / signalNs;
}
BENCHMARK(BM_FrameBroadcastVsSignal)->Arg(1)->Arg(10)->Arg(100);

void BM_FrameTreeVsNewDelete(benchmark::State &state) {
    StartFrames();
    // The floor runs on a warm heap: its records are not handed back to the system at the end of
    // every round (which nothing else would stop once the frames' own records are kept).
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    constexpr int kFrames = 1000;
    struct Record {
        alignas(Frame) unsigned char bytes[sizeof(Frame)];
    };
    std::vector<Record *> records(kFrames);
    Clock::duration tree{}, floor{};
    for (auto _ : state) {
        // 10 dialogs of 9 panels of 10 controls each, plus the dialogs' and panels' own frames.
        auto t0 = Clock::now();
        const FrameId top = FrameCreate(0, 0, 0, CountProc, nullptr, nullptr);
        int made = 1;
        for (int d = 0; d < 10 && made < kFrames; ++d) {
            const FrameId dialog = FrameCreate(top, 0, u32(d), CountProc, nullptr, nullptr);
            ++made;
            for (int p = 0; p < 9 && made < kFrames; ++p) {
                const FrameId panel = FrameCreate(dialog, 0, u32(p), CountProc, nullptr, nullptr);
                ++made;
                for (int c = 0; c < 10 && made < kFrames; ++c, ++made)
                    FrameCreate(panel, 0, u32(c), CountProc, nullptr, nullptr);
            }
        }
        FrameDestroy(top);
        auto t1 = Clock::now();
        for (Record *&r : records) {
            r = new Record;
            benchmark::DoNotOptimize(r);
        }
        for (Record *r : records)
            delete r;
        auto t2 = Clock::now();
        tree += t1 - t0;
        floor += t2 - t1;
        state.PauseTiming();
        FrameIdFlushPending();
        state.ResumeTiming();
    }
    const double n = double(state.iterations());
    const double treeUs = std::chrono::duration<double, std::micro>(tree).count() / n;
    const double floorUs = std::chrono::duration<double, std::micro>(floor).count() / n;
    state.counters["tree_us"] = treeUs;
    state.counters["new_delete_us"] = floorUs;
    state.counters["tree_over_new_delete"] = treeUs / floorUs;
}
BENCHMARK(BM_FrameTreeVsNewDelete)->Unit(benchmark::kMicrosecond);

// One loop step of 16 ms: the update tick, then the render step with its layout pass.
void RenderStep() {
    static EventFrameRecord record;
    u32 ms = 16;
    EventHdr hdr = {EVENT_FLAG_LIVE, EVENT_FRAME_BEGIN, sizeof(ms), nullptr, nullptr};
    FrameElapsedHandler(&hdr, &ms);
    hdr.id = EVENT_FRAME_END;
    hdr.data = &record;
    FrameUpdateHandler(&hdr, &ms);
}

void BM_FrameWindowVsImmediate(benchmark::State &state) {
    StartFrames();
    constexpr int kControls = 200;
    const Coord2f windowPos = {100, 100}, windowSize = {800, 500};
    const FrameId window = FrameCreate(0, FRAME_STYLE_CLIP_CHILDREN, 0, CountProc, nullptr, nullptr);
    FrameSetRect(window, &windowPos, &windowSize);
    for (int i = 0; i < kControls; ++i) {
        const FrameId control = FrameCreate(window, 0, u32(i), CountProc, nullptr, nullptr);
        const Coord2f pos = {float(i % 10) * 80, float(i / 10) * 25}, size = {76, 22};
        FrameSetRect(control, &pos, &size);
    }
    RenderStep();

    BenchImGui imgui(kControls);

    Clock::duration relayout{}, steady{}, immediate{};
    for (auto _ : state) {
        auto t0 = Clock::now();
        FrameRelayoutAll();
        RenderStep();
        auto t1 = Clock::now();
        RenderStep();
        auto t2 = Clock::now();
        imgui.Frame();
        auto t3 = Clock::now();
        relayout += t1 - t0;
        steady += t2 - t1;
        immediate += t3 - t2;
    }
    FrameDestroy(window);
    FrameIdFlushPending();
    const double n = double(state.iterations());
    const double relayoutUs = std::chrono::duration<double, std::micro>(relayout).count() / n;
    const double steadyUs = std::chrono::duration<double, std::micro>(steady).count() / n;
    const double immediateUs = std::chrono::duration<double, std::micro>(immediate).count() / n;
    state.counters["relayout_us"] = relayoutUs;
    state.counters["steady_us"] = steadyUs;
    state.counters["imgui_us"] = immediateUs;
    state.counters["relayout_over_imgui"] = relayoutUs / immediateUs;
    state.counters["steady_over_imgui"] = steadyUs / immediateUs;
}
BENCHMARK(BM_FrameWindowVsImmediate)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
