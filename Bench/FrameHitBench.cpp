// Hit testing a 2,000-frame interface at random points, against a Boost.Geometry R-tree point
// query over the same screen rectangles (the topmost of the boxes found wins), timed alternately
// in one run: nanoseconds per point for both and their ratio.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <vector>

#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>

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

namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;

namespace {

using Clock = std::chrono::steady_clock;
using Point = bg::model::point<float, 2, bg::cs::cartesian>;
using Box = bg::model::box<Point>;
using Value = std::pair<Box, unsigned>;  // the box and its place in the draw order


int PlainProc(const FrameMsgHdr *hdr, void *data, void *result) {
    return FrameDefProc(hdr, data, result);
}

void Place(FrameId f, float x, float y, float w, float h) {
    const Coord2f pos = {x, y}, size = {w, h};
    FrameSetRectAnchored(f, &pos, &size, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
}

void BM_FrameHitTestVsRtree(benchmark::State &state) {
    static FrameBenchHost host;
    std::mt19937 rng(7);
    // Every size, position and test point comes from this one seeded generator, so an added draw
    // shifts all that follow.
    auto uniform = [&rng](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    // 40 windows of 49 controls: 2,000 frames with the root's children.
    std::vector<FrameId> windows;
    for (int w = 0; w < 40; ++w) {
        const float ww = uniform(150, 400), wh = uniform(100, 300);
        windows.push_back(FrameCreate(0, 0, 0, PlainProc, nullptr, nullptr));
        // Limiting the origin by the window's own size keeps it whole on the 1024 x 768 screen: a
        // window 400 wide starts at x = 624 at most.
        Place(windows.back(), uniform(0, 1024 - ww), uniform(0, 768 - wh), ww, wh);
        for (int c = 0; c < 49; ++c)
            Place(FrameCreate(windows.back(), 0, 0, PlainProc, nullptr, nullptr), uniform(0, ww - 20),
                  uniform(0, wh - 20), 20, 20);
    }
    // The draw list and screen rectangles read below depend on this layout pass, as the frames
    // have only just been placed.
    FrameLayoutUpdate();
    unsigned count;
    Frame *const *list = FrameCacheGetDrawList(&count);
    std::vector<Value> values;
    // The index stored with each box is its place in the draw list. Later frames are drawn over
    // earlier ones, so the highest index among the boxes found is the topmost.
    for (unsigned i = 0; i < count; ++i) {
        Rect2f r;
        FrameGetScreenRect(list[i]->id, &r);
        values.push_back({Box(Point(r.x0, r.y0), Point(r.x1, r.y1)), i});
    }
    // Building from the whole range packs the tree in bulk rather than inserting box by box. A
    // node holds at most 16 entries.
    const bgi::rtree<Value, bgi::rstar<16>> tree(values.begin(), values.end());
    // Drawn ahead of the loop, so random numbers are not timed and every iteration tests the same
    // points.
    std::vector<Coord2f> points(1024);
    for (Coord2f &p : points)
        p = {uniform(0, 1024), uniform(0, 768)};
    Clock::duration frames{}, rtree{};
    u64 agree = 0;
    std::vector<Value> found;
    for (auto _ : state) {
        for (const Coord2f &p : points) {
            // The clock is read around each single point, so both averages carry a share of its
            // cost.
            auto t0 = Clock::now();
            int code;
            const FrameId hit = FrameMouseHitTest(&p, FRAME_MOUSE_LEFT, &code);
            auto t1 = Clock::now();
            // Clearing keeps the capacity, so after a few points the query rarely allocates.
            found.clear();
            tree.query(bgi::intersects(Point(p.x, p.y)), std::back_inserter(found));
            // If no box contains the point this stays 0, and the hit is then compared with the
            // first frame in the list.
            unsigned top = 0;
            for (const Value &v : found)
                top = std::max(top, v.second);
            auto t2 = Clock::now();
            frames += t1 - t0;
            rtree += t2 - t1;
            // Counted after t2, outside both timed spans.
            agree += hit == list[top]->id;
        }
    }
    benchmark::DoNotOptimize(agree);
    for (FrameId f : windows)
        FrameDestroy(f);
    FrameIdFlushPending();
    const double n = double(state.iterations()) * double(points.size());
    const double frameNs = std::chrono::duration<double, std::nano>(frames).count() / n;
    const double rtreeNs = std::chrono::duration<double, std::nano>(rtree).count() / n;
    state.counters["frame_ns_per_point"] = frameNs;
    state.counters["rtree_ns_per_point"] = rtreeNs;
    state.counters["frame_over_rtree"] = frameNs / rtreeNs;
    // The share of points where both methods named the same frame; 1 means they always agreed. It
    // is reported, not enforced.
    state.counters["agreement"] = double(agree) / n;
}
BENCHMARK(BM_FrameHitTestVsRtree)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
