// The terrain outline tracing on small hand-made grids. The independent flood oracle and the
// shuffle model are in PathTraceFloodTest.py.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Engine/Map/Path/Path.h"

namespace {

constexpr float TILE = 96;
// Map corner of every grid: sample (c, r) lies at (c * 96, TOP - r * 96).
constexpr float TOP = 2400;
const float CORNER[2] = {0, TOP};

struct Grid {
    unsigned w, h;
    std::vector<float> samples;
    float &At(unsigned c, unsigned r) { return samples[r * w + c]; }
};

Grid Flat(unsigned w, unsigned h) {
    return {w, h, std::vector<float>((size_t)w * h, 0.0f)};
}

// Rows from `row` on lie 200 units lower: the tile row between them is a cliff.
Grid Cliff(unsigned w, unsigned h, unsigned row) {
    Grid g = Flat(w, h);
    for (unsigned r = row; r < h; ++r)
        for (unsigned c = 0; c < w; ++c)
            g.At(c, r) = -200;
    return g;
}

struct Traced {
    TArray<PathSegment> segments;
    PathTraceDebug debug;
};

void Trace(Grid &g, const std::vector<float> &seeds, const std::vector<float> &forced, Traced *out,
           u32 flags = 0) {
    PathTraceOutlines(flags >> 24, g.w, g.h, g.samples.data(), CORNER, flags & 1,
                      (unsigned)seeds.size() / 2, seeds.data(), (unsigned)forced.size() / 2,
                      forced.data(), &out->segments, &out->debug);
}

// Area enclosed by a seed's loops: clockwise outlines count positive, holes negative.
double Area(const std::vector<PathTraceVertex> &loops) {
    double sum = 0;
    size_t start = 0;
    for (size_t i = 0; i < loops.size(); ++i) {
        if (!(loops[i].flags & FLOOD_LOOP_END))
            continue;
        for (size_t k = start; k + 1 < i; ++k)
            sum += (double)loops[k].pos.x * loops[k + 1].pos.y - (double)loops[k + 1].pos.x * loops[k].pos.y;
        start = i + 1;
    }
    return -sum / 2;
}

float LowestY(const std::vector<PathTraceVertex> &loops) {
    float y = INFINITY;
    for (const PathTraceVertex &v : loops)
        if (!(v.flags & FLOOD_LOOP_END))
            y = std::fmin(y, v.pos.y);
    return y;
}

PathSegment Marker(double x) {
    PathSegment s{};
    s.start = {x, 0};
    s.end = {x, -1};
    s.vector = {0, -1};
    s.portal = -1;
    return s;
}

TEST(PathTrace, SmallGridsNoSeedsAndUnfloodedSeedsAddNothing) {
    struct Case {
        unsigned w, h;
        std::vector<float> seeds;
    };
    const Case cases[] = {
        {1, 6, {20, TOP - 20}},
        {6, 1, {20, TOP - 20}},
        {0, 0, {20, TOP - 20}},
        {6, 6, {}},
    };
    for (const Case &c : cases) {
        Grid g = Flat(c.w, c.h);
        Traced t;
        t.segments.Add(Marker(1));
        t.segments.Add(Marker(2));
        Trace(g, c.seeds, {}, &t);
        ASSERT_EQ(t.segments.Count(), 2u) << c.w << "x" << c.h;
        EXPECT_EQ(t.segments[0].start.x, 1);  // not even shuffled
        EXPECT_TRUE(t.debug.raw.empty());
    }
}

TEST(PathTrace, FlatGridOutlinesItsSamples) {
    Grid g = Flat(6, 5);
    Traced t;
    Trace(g, {200, TOP - 200}, {}, &t);
    ASSERT_EQ(t.debug.raw.size(), 1u);
    EXPECT_EQ(Area(t.debug.raw[0]), 6 * 5 * TILE * TILE);
    EXPECT_GT(Area(t.debug.simplified[0]), 0);
    EXPECT_LT(Area(t.debug.simplified[0]), Area(t.debug.raw[0]));
    for (const PathSegment &s : t.segments) {
        EXPECT_TRUE(s.start.y > s.end.y || (s.start.y == s.end.y && s.start.x > s.end.x));
        EXPECT_EQ(s.vector.x, s.end.x - s.start.x);
        EXPECT_EQ(s.vector.y, s.end.y - s.start.y);
        EXPECT_EQ(s.map, 0);
        EXPECT_EQ(s.portal, -1);
    }
}

// Bit 0 of the flags makes every triangle whose first sample is at least 0 walkable.
TEST(PathTrace, FlagBitZeroWalksAnySlope) {
    Grid g = Flat(7, 6);
    for (unsigned r = 0; r < g.h; ++r)
        for (unsigned c = 0; c < g.w; ++c)
            g.At(c, r) = (float)c * 170;  // 60 degrees, and above 40
    const u32 flags[] = {0, 2u << 24};
    for (u32 f : flags) {
        Traced blocked, walked;
        Trace(g, {300, TOP - 300}, {}, &blocked, f);
        Trace(g, {300, TOP - 300}, {}, &walked, f | 1);
        // Only the seed's own tile, marked like a forced one, is walkable; too small to keep.
        EXPECT_EQ(blocked.segments.Count(), 0u);
        EXPECT_EQ(Area(blocked.debug.raw[0]), TILE * TILE);
        EXPECT_EQ(Area(walked.debug.raw[0]), 7 * 6 * TILE * TILE);
    }
}

TEST(PathTrace, ForcedLineOpensACliff) {
    Grid g = Cliff(12, 12, 6);
    const std::vector<float> seed = {300, TOP - 200};
    Traced closed, opened;
    Trace(g, seed, {}, &closed);
    Trace(g, seed, {500.3f, TOP - 100, 500.3f, TOP - 1000}, &opened);
    // The cliff is tile row 6: its top edge at TOP - 5 * 96.
    EXPECT_EQ(LowestY(closed.debug.raw[0]), TOP - 5 * TILE);
    EXPECT_LT(LowestY(opened.debug.raw[0]), TOP - 8 * TILE);
    EXPECT_GT(Area(opened.debug.raw[0]), Area(closed.debug.raw[0]));
}

// Every seed traces everything flooded so far again.
TEST(PathTrace, LaterSeedsRetraceEarlierRegions) {
    Grid g = Cliff(10, 10, 5);
    const float top[2] = {300, TOP - 150}, bottom[2] = {300, TOP - 800}, border[2] = {-50, TOP - 300};
    Traced one, two, ring;
    Trace(g, {top[0], top[1]}, {}, &one);
    Trace(g, {top[0], top[1], bottom[0], bottom[1]}, {}, &two);
    Trace(g, {top[0], top[1], border[0], border[1]}, {}, &ring);
    unsigned first = one.segments.Count();
    ASSERT_GT(first, 0u);
    ASSERT_EQ(two.debug.simplified.size(), 2u);
    EXPECT_GT(Area(two.debug.simplified[1]), Area(two.debug.simplified[0]));
    EXPECT_GT(two.segments.Count(), 2 * first);
    EXPECT_EQ(ring.segments.Count(), 2 * first);
    EXPECT_EQ(Area(ring.debug.raw[1]), Area(ring.debug.raw[0]));
}

// The list is shuffled whole, earlier entries included, by the fixed-seed generator (order from
// an independent model of its step).
TEST(PathTrace, ShuffleOrder) {
    Grid g = Flat(4, 4);
    Traced t;
    for (int i = 0; i < 5; ++i)
        t.segments.Add(Marker(i));
    Trace(g, {-10, TOP + 10}, {}, &t);  // a seed on the border floods nothing
    const double want[5] = {1, 2, 0, 4, 3};
    ASSERT_EQ(t.segments.Count(), 5u);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(t.segments[i].start.x, want[i]);
}

TEST(PathTraceDeathTest, OddForcedPointCount) {
    Grid g = Flat(4, 4);
    Traced t;
    const std::vector<float> forced = {10, TOP - 10, 200, TOP - 200, 30, TOP - 30};
    EXPECT_EXIT(PathTraceOutlines(0, g.w, g.h, g.samples.data(), CORNER, 0, 0, nullptr, 3,
                                  forced.data(), &t.segments),
                testing::ExitedWithCode(1), "pointCount % 2 == 0");
}

// A chord that runs straight back to the vertex before the last one (a spike out and back) drops
// the spike instead of repeating the vertex.
TEST(PathTrace, SimplifyDropsAFoldBack) {
    PathTraceVertex v[] = {
        {{0, 0}, 0},    {{0, 1000}, 0},   {{500, 1000}, 0}, {{1000, 1000}, 0},
        {{0, 1000}, 0}, {{-500, 500}, 0}, {{0, 0}, 0},
    };
    const float bounds[4] = {-1000, -1000, 2000, 2000};
    const u32 dims[2] = {4, 4};
    unsigned kept = PathFloodSimplify(v, 7, bounds, dims, nullptr);
    ASSERT_EQ(kept, 4u);
    const PathTracePos want[4] = {{0, 0}, {0, 1000}, {-500, 500}, {0, 0}};
    for (unsigned i = 0; i < 4; ++i)
        EXPECT_EQ(v[i].pos, want[i]) << i;
}

}  // namespace
