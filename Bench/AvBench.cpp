// The agent views' rectangle query and picking over 2,000 views on a 40,000-unit map, against a
// Boost.Geometry R-tree answering the same questions and a brute-force scan, in the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <random>
#include <vector>

#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>

#include "Base/Rtl/Prop.h"
#include "Bench/BenchContext.h"
#include "Client/AgentView/AvInt.h"
#include "Client/AgentView/AvUtil.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapFile.h"
#include "Engine/Map/Services/MsProgress.h"

namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;

namespace {

using Clock = std::chrono::steady_clock;
using Point = bg::model::point<float, 2, bg::cs::cartesian>;
using Box = bg::model::box<Point>;
using Segment = bg::model::segment<Point>;
using Value = std::pair<Box, unsigned>;  // a view's circle's box and its agent id

constexpr unsigned VIEWS = 2000;
constexpr unsigned CHUNKS = 13;  // 13 x 3,072 units: 39,936
constexpr float MAP_SIZE = CHUNKS * 3072.0f;

// A view reduced to what the query and the pick need: an id, a position, a radius and a height.
class BenchView : public AvAgent {
public:
    BenchView(u32 agentId, float x, float y, float radius) : AvAgent(0, AV_KIND_GADGET) {
        m_agentId = agentId;
        // Up is negative z. A view 150 tall standing at -100 reaches up to -250, so its middle is
        // at -175, the height the picking rays aim at.
        m_position = {x, y, -100};
        m_cylinders[1][0] = radius;
        m_cylinders[1][1] = 150;
    }
    // Hands over no models, since nothing is drawn here.
    u32 Collect(BOOL, float, TArray<HGrModel> *) override { return 0; }
};

struct Scene {
    // Declared first, so it is built before the other members and destroyed after them, once the
    // destructor's body has shut down the views and the map.
    BenchProgramContext program;
    std::vector<BenchView *> views;
    std::vector<Value> values;
    Scene() {
        MsProgress progress;
        MsProgressInit(&progress, nullptr, nullptr);
        const float size[2] = {MAP_SIZE, MAP_SIZE};
        PropSetSlot(PROP_SLOT_MAP, MapCreateEmpty(MAP_TYPE_CLIENT, size, &progress));
        progress.m_tasks.Free();
        AvInitialize();
        float rect[4];
        MapGetRect(rect);
        std::mt19937 rng(11);
        // The lambda holds the generator by reference, so successive calls continue one seeded
        // sequence and the layout repeats from run to run.
        auto uniform = [&rng](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
        const u32 stamp = ManagerGetVisStamp();
        for (u32 id = 1; id <= VIEWS; ++id) {
            // The margin of 100 exceeds the largest radius of 60, so no circle crosses the map's
            // edge.
            const float x = uniform(rect[0] + 100, rect[2] - 100), y = uniform(rect[1] + 100, rect[3] - 100);
            BenchView *view = new BenchView(id, x, y, uniform(15, 60));
            ManagerAddView(view);
            view->m_visStamp[0] = stamp;  // every view counts as seen this frame
            // Ids start at 1 and are pushed in order, so id n is at index n - 1. Both benchmarks
            // rely on this when they turn an R-tree value back into a view.
            views.push_back(view);
            const float r = view->Radius();
            // The square around the circle. It covers slightly more than the circle, so a tree hit
            // is a candidate that still needs an exact test.
            values.push_back({Box(Point(x - r, y - r), Point(x + r, y + r)), id});
        }
    }
    ~Scene() {
        AvShutdown();
        MapDestroy();
    }
};

// Built on first use and shared by both benchmarks, so a change one makes to the views would reach
// the other.
Scene &TheScene() {
    static Scene scene;
    return scene;
}

// Clamping the centre to the rectangle gives the rectangle's nearest point, which is the centre
// itself when it lies inside. Touching counts: for x and y from 0 to 10, a circle at (13, 4) with
// radius 3 has its nearest point at (10, 4), and 9 <= 9 holds.
BOOL CircleMeets(const BenchView *v, const float rect[4]) {
    const float cx = std::clamp(v->m_position.x, rect[0], rect[2]);
    const float cy = std::clamp(v->m_position.y, rect[1], rect[3]);
    const float dx = v->m_position.x - cx, dy = v->m_position.y - cy;
    return dx * dx + dy * dy <= v->Radius() * v->Radius();
}

void BM_AvEnumAgentsInRect(benchmark::State &state) {
    Scene &scene = TheScene();
    // Built before the loop, so the tree's time covers queries only.
    const bgi::rtree<Value, bgi::rstar<16>> tree(scene.values.begin(), scene.values.end());
    float map[4];
    MapGetRect(map);
    std::mt19937 rng(5);
    auto uniform = [&rng](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    std::vector<std::array<float, 4>> rects(256);
    for (auto &r : rects) {
        const float w = uniform(500, 4000), h = uniform(500, 4000);
        // The upper limits subtract the size, which keeps the whole rectangle on the map.
        const float x = uniform(map[0], map[2] - w), y = uniform(map[1], map[3] - h);
        r = {x, y, x + w, y + h};
    }
    Clock::duration av{}, rtree{}, brute{};
    u64 found = 0, agree = 0;
    TArray<u32> ids;
    std::vector<Value> hits;
    std::vector<u32> exact;
    for (auto _ : state) {
        for (const auto &r : rects) {
            auto t0 = Clock::now();
            ids.SetCountFewer(0);
            AvEnumAgentsInRect(r.data(), AV_KIND_GADGET, &ids);
            auto t1 = Clock::now();
            hits.clear();
            // Boxes can meet where circles do not, so the hits are filtered inside the timed span.
            // A circle at the origin with radius 10 and a rectangle starting at (8, 8) overlap by
            // box, but the squared distance of 128 exceeds 100.
            tree.query(bgi::intersects(Box(Point(r[0], r[1]), Point(r[2], r[3]))), std::back_inserter(hits));
            unsigned inTree = 0;
            for (const Value &v : hits)
                inTree += CircleMeets(scene.views[v.second - 1], r.data());
            auto t2 = Clock::now();
            // The scan tests each view exactly, and its result is the reference for the other two.
            exact.clear();
            for (BenchView *v : scene.views)
                if (CircleMeets(v, r.data()))
                    exact.push_back(v->m_agentId);
            auto t3 = Clock::now();
            av += t1 - t0, rtree += t2 - t1, brute += t3 - t2;
            found += ids.Count();
            // Adds 1 when all three counts match. It compares how many views were found, not which
            // ones, and runs after the last clock reading.
            agree += ids.Count() == exact.size() && inTree == exact.size();
        }
    }
    // Times are summed over whole passes, so the divisor is passes times 256 rectangles.
    const double n = double(state.iterations()) * double(rects.size());
    const double avNs = std::chrono::duration<double, std::nano>(av).count() / n;
    const double treeNs = std::chrono::duration<double, std::nano>(rtree).count() / n;
    const double bruteNs = std::chrono::duration<double, std::nano>(brute).count() / n;
    state.counters["av_ns_per_rect"] = avNs;
    state.counters["rtree_ns_per_rect"] = treeNs;
    state.counters["brute_ns_per_rect"] = bruteNs;
    state.counters["av_over_rtree"] = avNs / treeNs;
    state.counters["av_over_brute"] = avNs / bruteNs;
    state.counters["views_per_rect"] = double(found) / n;
    state.counters["agreement"] = double(agree) / n;
}
BENCHMARK(BM_AvEnumAgentsInRect)->Unit(benchmark::kMicrosecond);

// The nearest volume hit along a ray, without the manager's threshold and priorities.
const BenchView *NearestHit(const std::vector<BenchView *> &views, const Coord3f *origin, const Coord3f *dir,
                            float maxDistance) {
    const BenchView *best = nullptr;
    float bestDistance = maxDistance;
    for (const BenchView *v : views) {
        // Starts at the best distance so far and is passed by address, so after a hit it is read
        // as that hit's distance.
        float d = bestDistance;
        // Centre, radius, then the two z limits, with the top first because up is negative.
        const float cylinder[5] = {v->m_position.x, v->m_position.y, v->Radius(), v->m_position.z - v->Height(),
                                   v->m_position.z};
        // Hits within 500 units of the origin are skipped. The <= lets a later view in the list
        // replace an earlier one at the same distance.
        if (AvUtilRayCylinder(cylinder, origin, dir, &d) && d > 500 && d <= bestDistance)
            best = v, bestDistance = d;
    }
    return best;
}

// Times the manager's pick, the tree with an exact test of its candidates, and a full scan on the
// same rays, then checks that they name the same view.
void BM_AvPickAgent(benchmark::State &state) {
    Scene &scene = TheScene();
    const bgi::rtree<Value, bgi::rstar<16>> tree(scene.values.begin(), scene.values.end());
    std::mt19937 rng(9);
    auto uniform = [&rng](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    // Rays from above the views' tops, aimed at a view's middle from up to 3,000 units away.
    struct Ray {
        Coord3f origin, dir;
    };
    std::vector<Ray> rays(256);
    for (Ray &ray : rays) {
        const BenchView *target = scene.views[rng() % scene.views.size()];
        // At least 800 units of ground distance keeps the target beyond the 500-unit cutoff of
        // NearestHit, even with the largest radius of 60.
        const float angle = uniform(0, 6.2831853f), dist = uniform(800, 3000);
        ray.origin = {target->m_position.x + dist * std::cos(angle), target->m_position.y + dist * std::sin(angle), -400};
        Coord3f d = {target->m_position.x - ray.origin.x, target->m_position.y - ray.origin.y, -175 - ray.origin.z};
        const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        // Unit length makes distances along the ray map units, which the limits of 500 and 5,000
        // depend on.
        ray.dir = {d.x / len, d.y / len, d.z / len};
    }
    Clock::duration av{}, rtree{}, brute{};
    u64 agree = 0;
    std::vector<Value> hits;
    std::vector<BenchView *> candidates;
    for (auto _ : state) {
        for (const Ray &ray : rays) {
            auto t0 = Clock::now();
            const AvAgent *picked = ManagerPickRay(AV_KIND_GADGET, &ray.origin, &ray.dir);
            auto t1 = Clock::now();
            const Point a(ray.origin.x, ray.origin.y);
            // The tree is flat, so the ray is projected onto the ground. From 800 units away, with
            // a drop of 225, the horizontal share is about 0.963, so the segment is about 4,813
            // long and covers the same 5,000 units of ray that NearestHit allows.
            const Point b(ray.origin.x + ray.dir.x * 5000, ray.origin.y + ray.dir.y * 5000);
            hits.clear();
            tree.query(bgi::intersects(Segment(a, b)), std::back_inserter(hits));
            candidates.clear();
            for (const Value &v : hits)
                candidates.push_back(scene.views[v.second - 1]);
            const BenchView *inTree = NearestHit(candidates, &ray.origin, &ray.dir, 5000);
            auto t2 = Clock::now();
            // The same function over all views, so the tree's answer and this one can differ only
            // through the candidates.
            const BenchView *scanned = NearestHit(scene.views, &ray.origin, &ray.dir, 5000);
            auto t3 = Clock::now();
            av += t1 - t0, rtree += t2 - t1, brute += t3 - t2;
            // Compares the views themselves, and three null results also count as agreement.
            agree += picked == scanned && inTree == scanned;
        }
    }
    const double n = double(state.iterations()) * double(rays.size());
    const double avNs = std::chrono::duration<double, std::nano>(av).count() / n;
    const double treeNs = std::chrono::duration<double, std::nano>(rtree).count() / n;
    const double bruteNs = std::chrono::duration<double, std::nano>(brute).count() / n;
    state.counters["av_ns_per_pick"] = avNs;
    state.counters["rtree_ns_per_pick"] = treeNs;
    state.counters["brute_ns_per_pick"] = bruteNs;
    state.counters["av_over_rtree"] = avNs / treeNs;
    state.counters["av_over_brute"] = avNs / bruteNs;
    // 1 when all three methods agreed on each ray of each pass.
    state.counters["agreement"] = double(agree) / n;
}
BENCHMARK(BM_AvPickAgent)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
