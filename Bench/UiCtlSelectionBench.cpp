// Per-frame cost of 20 animated selections (their texture running every frame: content rebuilt
// and the draw cache replayed on the recording device), against 20 frames that rebuild one art
// quad each per frame, in the same run: ratio = selections / quads.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <chrono>
#include <string>
#include <vector>

#include "Base/File/File.h"
#include "Bench/BenchArtArchive.h"
#include "Bench/FrameBenchHost.h"
#include "Client/Ui/Controls/UiCtlGame.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kFrames = 20;

// The reference: one art quad of the selection's art over the client rect, rebuilt on request.
int QuadProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    if (hdr->msgId == FRAME_MSG_PAINT) {
        const auto *paint = static_cast<const FrameMsgPaint *>(msgData);
        char16_t path[3];
        FileMakeArchivePath(164397, path);
        const Coord2u dims = {64, 64};
        const Coord2f uvPos = {0, 0}, uvSize = {64, 64};
        FrameAddArt(hdr->frameId, &paint->client, path, &dims, &uvPos, &uvSize, 4, 0x31A, 9, nullptr);
    }
    return FrameDefProc(hdr, msgData, result);
}

FrameId Container() {
    const FrameId f = FrameCreate(0, 0, 0, FrameDefProc, nullptr, nullptr);
    const Coord2f pos = {0, 0}, size = {1024, 768};
    FrameSetRectAnchored(f, &pos, &size, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    return f;
}

void BM_SelectionsVsQuads(benchmark::State &state) {
    static FrameBenchHost host;
    BenchOpenArtArchive();
    const FrameId selections = Container(), quads = Container();
    std::vector<FrameId> quadFrames;
    for (int i = 0; i < kFrames; ++i) {
        const Coord2f pos = {20 + 48.0f * float(i % 10), 100 + 60.0f * float(i / 10)}, size = {40, 40};
        const FrameId s = FrameCreate(selections, i % 2 ? UI_CTL_ANIMSEL_STYLE_THIN : 0, u32(i), UiCtlAnimSelectionProc,
                                      nullptr, nullptr);
        FrameSetRectAnchored(s, &pos, &size, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        const FrameId q = FrameCreate(quads, 0, u32(i), QuadProc, nullptr, nullptr);
        FrameSetRectAnchored(q, &pos, &size, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        quadFrames.push_back(q);
    }
    host.Tick();
    Clock::duration selectionTime{}, quadTime{};
    for (auto _ : state) {
        // Each set is shown alone for its frame, so both pay the same show and layout.
        FrameShow(quads, false);
        FrameShow(selections, true);
        const auto t0 = Clock::now();
        host.Tick();
        const auto t1 = Clock::now();
        FrameShow(selections, false);
        FrameShow(quads, true);
        for (FrameId q : quadFrames)
            FrameInvalidateContent(q);
        const auto t2 = Clock::now();
        host.Tick();
        const auto t3 = Clock::now();
        selectionTime += t1 - t0;
        quadTime += t3 - t2;
    }
    FrameDestroy(selections);
    FrameDestroy(quads);
    FrameIdFlushPending();
    const double n = double(state.iterations());
    const double selectionUs = std::chrono::duration<double, std::micro>(selectionTime).count() / n;
    const double quadUs = std::chrono::duration<double, std::micro>(quadTime).count() / n;
    state.counters["selections_us"] = selectionUs;
    state.counters["quads_us"] = quadUs;
    state.counters["selections_over_quads"] = selectionUs / quadUs;
}
BENCHMARK(BM_SelectionsVsQuads)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
