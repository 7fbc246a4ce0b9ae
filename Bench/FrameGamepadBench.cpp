// One directional gamepad move among 500 focusable frames in nested containers, in nanoseconds,
// against the floor: a flat loop scoring the same 500 anchor points with the same formula.
// ratio = search / flat loop.
#include <benchmark/benchmark.h>

#include <math.h>

#include <chrono>
#include <vector>

#include "Bench/FrameBenchHost.h"
#include "Engine/Frame/FramePriv.h"

namespace {

// Answers FRAME_MSG_GET_BASE itself with 0 and leaves every other message to the default
// procedure.
int PlainProc(const FrameMsgHdr *hdr, void *data, void *result) {
    return hdr->msgId == FRAME_MSG_GET_BASE ? 0 : FrameDefProc(hdr, data, result);
}

FrameId Place(FrameId parent, float x, float y, float w, float h) {
    const FrameId f = FrameCreate(parent, 0, 0, PlainProc, nullptr, nullptr);
    const Coord2f pos = {x, y}, size = {w, h};
    FrameSetRectAnchored(f, &pos, &size, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    return f;
}

struct Point {
    float x, y;
};

// The best score from p towards (dx, dy) over the points, as the search scores a frame.
int FlatBest(const std::vector<Point> &points, Point p, float dx, float dy, float width, float height) {
    // An index into points; -1 means that nothing has been chosen.
    int best = -1;
    float bestScore = -1;
    for (size_t i = 0; i < points.size(); ++i) {
        const float vx = points[i].x - p.x, vy = points[i].y - p.y;
        float scale = vx * vx + vy * vy;
        // Turns the squared distance into an approximate reciprocal length, so d below is the
        // cosine between the move and the way to the point.
        MathFastRecipSqrt(&scale);
        const float d = vx * scale * dx + vy * scale * dy;
        // Drops points to the side or behind, and p itself, whose offset is zero. Written as a
        // negation so that a NaN is dropped too.
        if (!(d > 0))
            continue;
        // Alignment plus closeness on each axis. On a 1024 x 768 screen, a point 17 to the right
        // scores about 1 + 0.983 + 1 = 2.983, and one at 34 about 2.967, so the nearer wins.
        const float score = d + (1 - fabsf(vx) / width) + (1 - fabsf(vy) / height);
        if (score > bestScore) {
            bestScore = score;
            best = int(i);
        }
    }
    return best;
}

void BM_FrameGamepadMoveAmong500(benchmark::State &state) {
    static FrameBenchHost host;
    // Five windows of ten panels of ten focusable buttons: 500 buttons three levels down.
    std::vector<FrameId> windows, buttons;
    // The steps leave gaps, so no siblings overlap: windows are 190 wide every 200, panels 60 high
    // every 65, buttons 15 wide every 17. The last window ends at x = 1000.
    for (int w = 0; w < 5; ++w) {
        windows.push_back(Place(0, 10.0f + 200 * w, 50, 190, 660));
        for (int p = 0; p < 10; ++p) {
            const FrameId panel = Place(windows.back(), 5, 5.0f + 65 * p, 180, 60);
            for (int b = 0; b < 10; ++b) {
                const FrameId button = Place(panel, 2.0f + 17 * b, 5, 15, 50);
                // Only buttons get the focus flag, so the frames open to the search match the
                // points of the flat loop.
                FrameSetGamepadFlags(button, FRAME_GAMEPAD_ENABLE_FOCUS, 0);
                buttons.push_back(button);
            }
        }
    }
    // One loop step lays out the new frames before their screen rectangles are read.
    host.Tick();
    // Filled in the order of buttons, so an index from FlatBest also names the button.
    std::vector<Point> points;
    for (FrameId b : buttons) {
        Rect2f r;
        FrameGetScreenRect(b, &r);
        points.push_back({(r.x0 + r.x1) * 0.5f, (r.y0 + r.y1) * 0.5f});
    }
    Coord2f screen;
    FrameGetScreenSize(&screen);
    const float width = float(MathRoundToUnsigned(screen.x)), height = float(MathRoundToUnsigned(screen.y));
    const Frame *root = FrameIdGetObject(FrameGetRoot());
    // 255 is window 2, panel 5, button 5, counting from 0: near the middle, with neighbours on
    // every side.
    const Frame *from = FrameIdGetObject(buttons[255]);
    const Point p = points[255];
    using Clock = std::chrono::steady_clock;
    Clock::duration search{}, flat{};
    const Frame *found = nullptr;
    int flatFound = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        found = FrameGamepadFindDir(from, root, 1, 0);
        const auto t1 = Clock::now();
        flatFound = FlatBest(points, p, 1, 0, width, height);
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize(found);
        benchmark::DoNotOptimize(flatFound);
        search += t1 - t0;
        flat += t2 - t1;
    }
    // Compares the last iteration's results. Inputs never change within the loop, so one check is
    // enough. The null test must come first, as found is dereferenced next.
    if (!found || found->id != buttons[size_t(flatFound)])
        state.SkipWithError("the search and the flat loop chose different frames");
    for (FrameId w : windows)
        FrameDestroy(w);
    FrameIdFlushPending();
    const double n = double(state.iterations());
    const double searchNs = std::chrono::duration<double, std::nano>(search).count() / n;
    const double flatNs = std::chrono::duration<double, std::nano>(flat).count() / n;
    state.counters["search_ns"] = searchNs;
    state.counters["flat_ns"] = flatNs;
    state.counters["search_over_flat"] = searchNs / flatNs;
}
BENCHMARK(BM_FrameGamepadMoveAmong500);

}  // namespace

BENCHMARK_MAIN();
