// Route search and point location on a pillar room of 3,604 wall segments (a hall with 30 x 30
// square pillars), in one run with two outside references:
// - A* of Boost.Graph (`astar_search`, and `astar_search_no_init` with its maps reset only where a
//   search went) over the same trapezoid graph, edges weighted by the distance of the centroids;
//   its routes start from trapezoids located beforehand and end on reaching the goal trapezoid,
//   while ours locate both points and pull the route tight as well;
// - CGAL's randomized trapezoidal-map point location over the same segments with the axes swapped,
//   so that its vertical walls fall where our horizontal ones do.
// 10,000 seeded routes and 10,000 seeded points. The room's payload is written by
// Tools/content/pathmap.py. Our time relative to each reference follows the table.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <CGAL/Arr_segment_traits_2.h>
#include <CGAL/Arr_trapezoid_ric_point_location.h>
#include <CGAL/Arrangement_2.h>
#include <CGAL/Exact_predicates_exact_constructions_kernel.h>
#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/astar_search.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Engine/Map/Path/Path.h"

namespace {

const unsigned ROWS = 30;
const unsigned ROUTES = 10000;
const unsigned POINTS = 10000;
const u32 GUID[4] = {8, 7, 0, 0};

struct Vec2 {
    double x, y;
};

// Walls in hundredths, so that the text handed to the content tool and the segments handed to
// the geometry library are the same numbers. No two vertices share a height within 0.02.
std::vector<std::vector<Vec2>> RoomRings() {
    std::vector<std::vector<Vec2>> rings;
    rings.push_back({{0, 0}, {1800, 0.05}, {1800, 1820}, {0, 1820.05}});
    for (unsigned i = 0; i < ROWS; ++i) {
        for (unsigned j = 0; j < ROWS; ++j) {
            double x0 = 20 + 60.0 * j, b = 20 + 60.0 * i + 0.5 * j;
            rings.push_back({{x0, b}, {x0 + 20, b + 0.1}, {x0 + 20, b + 20}, {x0, b + 20.1}});
        }
    }
    return rings;
}

std::string RoomSpec(const std::vector<std::vector<Vec2>> &rings) {
    auto ring = [](const std::vector<Vec2> &points) {
        std::string out = "[";
        char text[64];
        for (const Vec2 &p : points) {
            snprintf(text, sizeof(text), "%s[%.2f,%.2f]", out.size() > 1 ? "," : "", p.x, p.y);
            out += text;
        }
        return out + "]";
    };
    std::string holes;
    for (size_t i = 1; i < rings.size(); ++i)
        holes += (i > 1 ? "," : "") + ring(rings[i]);
    return "{\"sequence\":1,\"rect\":[0,0,1800,1821],\"maps\":[{\"polygons\":[{\"outer\":" +
           ring(rings[0]) + ",\"holes\":[" + holes + "]}]}]}\n";
}

// The bloated payload, from the content tool run on the room.
std::string RoomPayload(const std::vector<std::vector<Vec2>> &rings) {
    char dir[] = "/tmp/vy-pathbench-XXXXXX";
    if (!mkdtemp(dir)) {
        perror("mkdtemp");
        exit(1);
    }
    std::string spec = std::string(dir) + "/room.json", out = std::string(dir) + "/room.bin";
    std::ofstream(spec) << RoomSpec(rings);
    std::string script = VY_SOURCE_DIR "/Tools/content/pathmap.py";
    const char *argv[] = {"python3", script.c_str(), spec.c_str(), "--bloat", out.c_str(), nullptr};
    pid_t pid;
    int status = 0;
    if (posix_spawn(&pid, "/usr/bin/python3", nullptr, nullptr, (char *const *)argv, environ) != 0 ||
        waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fprintf(stderr, "pathmap.py failed on %s\n", spec.c_str());
        exit(1);
    }
    std::ifstream in(out, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    unlink(spec.c_str());
    unlink(out.c_str());
    rmdir(dir);
    return bytes;
}

using Graph = boost::adjacency_list<boost::vecS, boost::vecS, boost::undirectedS, boost::no_property,
                                    boost::property<boost::edge_weight_t, float>>;
using Vertex = boost::graph_traits<Graph>::vertex_descriptor;

using Kernel = CGAL::Exact_predicates_exact_constructions_kernel;
using Arrangement = CGAL::Arrangement_2<CGAL::Arr_segment_traits_2<Kernel>>;
using PointLocation = CGAL::Arr_trapezoid_ric_point_location<Arrangement>;

struct Route {
    AgentPoint start, goal;
    Vertex from, to;
};

struct Room {
    PathState *path;
    const PathMap *map;
    Graph graph;
    std::vector<Vec2> centroids;
    std::vector<Route> routes;
    std::vector<AgentPoint> points;
    Arrangement arrangement;
    std::unique_ptr<PointLocation> locator;  // after the arrangement it reads

    Room() {
        std::vector<std::vector<Vec2>> rings = RoomRings();
        std::string payload = RoomPayload(rings);
        path = PathBloat(GUID, (u32)payload.size(), payload.data(), nullptr);
        if (!path) {
            fprintf(stderr, "the pillar room does not load\n");
            exit(1);
        }
        map = &path->staticData->map[0];

        // The trapezoid graph: one vertex per trapezoid, an edge to each neighbour above.
        graph = Graph(map->trapezoidCount);
        for (u32 i = 0; i < map->trapezoidCount; ++i) {
            const PathTrapezoid &t = map->trapezoids[i];
            double h = t.yTop - t.yBottom, top = t.xRightTop - t.xLeftTop;
            double bottom = t.xRightBottom - t.xLeftBottom, sum = top + bottom;
            // The centroid of the trapezoid (its middle when it has no area).
            double cy = sum > 0 ? t.yBottom + h * (2 * top + bottom) / (3 * sum) : t.yBottom + h / 2;
            double s = h > 0 ? (cy - t.yBottom) / h : 0.5;
            double left = t.xLeftBottom + s * (t.xLeftTop - t.xLeftBottom);
            double right = t.xRightBottom + s * (t.xRightTop - t.xRightBottom);
            centroids.push_back({(left + right) / 2, cy});
        }
        for (u32 i = 0; i < map->trapezoidCount; ++i) {
            for (const PathTrapezoid *n : map->trapezoids[i].above) {
                if (!n)
                    continue;
                u32 j = (u32)(n - map->trapezoids);
                boost::add_edge(i, j, (float)std::hypot(centroids[i].x - centroids[j].x,
                                                        centroids[i].y - centroids[j].y),
                                graph);
            }
        }

        std::mt19937 rng(87);
        std::uniform_real_distribution<float> x(0, 1800), y(0, 1820);
        while (routes.size() < ROUTES) {
            AgentPoint a{x(rng), y(rng), 0, nullptr}, b{x(rng), y(rng), 0, nullptr};
            const PathTrapezoid *ta = FindTrapezoid(path, a), *tb = FindTrapezoid(path, b);
            if (ta && tb)
                routes.push_back({a, b, (Vertex)(ta - map->trapezoids), (Vertex)(tb - map->trapezoids)});
        }
        while (points.size() < POINTS)
            points.push_back({x(rng), y(rng), 0, nullptr});

        // The same segments, x and y swapped.
        std::vector<Arrangement::X_monotone_curve_2> segments;
        for (const std::vector<Vec2> &ring : rings) {
            for (size_t i = 0; i < ring.size(); ++i) {
                const Vec2 &a = ring[i], &b = ring[(i + 1) % ring.size()];
                segments.emplace_back(Kernel::Point_2((float)a.y, (float)a.x),
                                      Kernel::Point_2((float)b.y, (float)b.x));
            }
        }
        CGAL::insert_non_intersecting_curves(arrangement, segments.begin(), segments.end());
        locator = std::make_unique<PointLocation>(arrangement);
    }
    ~Room() { PathDestroy(path); }
};

Room &TheRoom() {
    static Room room;
    return room;
}

void BM_PathQueryRoute(benchmark::State &state) {
    Room &room = TheRoom();
    AgentPoint out[64];
    unsigned count = 0, i = 0, points = 0;
    for (auto _ : state) {
        const Route &r = room.routes[i++ % ROUTES];
        PathQueryRoute(room.path, r.start, r.goal, std::numeric_limits<float>::infinity(), 64,
                       &count, out);
        points += count;
        benchmark::DoNotOptimize(out);
    }
    state.counters["points_per_route"] = (double)points / (double)state.iterations();
}
BENCHMARK(BM_PathQueryRoute)->Iterations(ROUTES)->Unit(benchmark::kMicrosecond);

struct FoundGoal {};

// Stops the search at the goal; remembers the vertices it reached when asked to.
struct GoalVisitor : boost::default_astar_visitor {
    GoalVisitor(Vertex goal, std::vector<Vertex> *reached) : goal(goal), reached(reached) {}
    void discover_vertex(Vertex u, const Graph &) {
        if (reached)
            reached->push_back(u);
    }
    void examine_vertex(Vertex u, const Graph &) {
        if (u == goal)
            throw FoundGoal();
    }
    Vertex goal;
    std::vector<Vertex> *reached;
};

struct Heuristic : boost::astar_heuristic<Graph, float> {
    Heuristic(const std::vector<Vec2> *centroids, Vertex goal) : centroids(centroids), goal(goal) {}
    float operator()(Vertex u) const {
        const Vec2 &a = (*centroids)[u], &b = (*centroids)[goal];
        return (float)std::hypot(a.x - b.x, a.y - b.y);
    }
    const std::vector<Vec2> *centroids;
    Vertex goal;
};

// One route an iteration through search(route, heuristic, visitor); the counter is the share of
// routes that reached their goal.
template <class Search>
void BoostRoutes(benchmark::State &state, std::vector<Vertex> *reached, Search search) {
    Room &room = TheRoom();
    unsigned i = 0, found = 0;
    for (auto _ : state) {
        const Route &r = room.routes[i++ % ROUTES];
        try {
            search(r, Heuristic(&room.centroids, r.to), GoalVisitor(r.to, reached));
        } catch (FoundGoal &) {
            ++found;
        }
    }
    state.counters["found"] = (double)found / (double)state.iterations();
}

void BM_BoostAstarSearch(benchmark::State &state) {
    const Graph &graph = TheRoom().graph;
    size_t n = boost::num_vertices(graph);
    std::vector<Vertex> pred(n);
    std::vector<float> dist(n), cost(n);
    BoostRoutes(state, nullptr, [&](const Route &r, Heuristic h, GoalVisitor vis) {
        boost::astar_search(graph, r.from, h,
                            boost::predecessor_map(pred.data())
                                .distance_map(dist.data())
                                .rank_map(cost.data())
                                .visitor(vis));
        benchmark::DoNotOptimize(pred.data());
    });
}
BENCHMARK(BM_BoostAstarSearch)->Iterations(ROUTES)->Unit(benchmark::kMicrosecond);

// The maps start clear once; after each search only the vertices it reached are cleared again.
void BM_BoostAstarSearchNoInit(benchmark::State &state) {
    const Graph &graph = TheRoom().graph;
    size_t n = boost::num_vertices(graph);
    const float inf = std::numeric_limits<float>::max();
    std::vector<Vertex> pred(n);
    std::vector<float> dist(n, inf), cost(n, inf);
    std::vector<boost::default_color_type> color(n, boost::white_color);
    std::vector<Vertex> reached;
    BoostRoutes(state, &reached, [&](const Route &r, Heuristic h, GoalVisitor vis) {
        auto clear = [&] {
            for (Vertex v : reached) {
                dist[v] = cost[v] = inf;
                color[v] = boost::white_color;
            }
            reached.clear();
        };
        dist[r.from] = 0;
        cost[r.from] = h(r.from);
        pred[r.from] = r.from;
        try {
            boost::astar_search_no_init(graph, r.from, h, vis, pred.data(), cost.data(), dist.data(),
                                        boost::get(boost::edge_weight, graph), color.data(),
                                        boost::get(boost::vertex_index, graph), std::less<float>(),
                                        boost::closed_plus<float>(inf), inf, 0.0f);
        } catch (FoundGoal &) {
            benchmark::DoNotOptimize(pred.data());
            clear();
            throw;
        }
        clear();
    });
}
BENCHMARK(BM_BoostAstarSearchNoInit)->Iterations(ROUTES)->Unit(benchmark::kMicrosecond);

// One iteration locates all 10,000 points; the counter is the share found on walkable space.
void BM_FindTrapezoid(benchmark::State &state) {
    Room &room = TheRoom();
    unsigned inside = 0;
    for (auto _ : state) {
        inside = 0;
        for (const AgentPoint &p : room.points)
            inside += FindTrapezoid(room.path, p) != nullptr;
        benchmark::DoNotOptimize(inside);
    }
    state.counters["walkable"] = (double)inside / POINTS;
}
BENCHMARK(BM_FindTrapezoid)->Unit(benchmark::kMicrosecond);

void BM_CgalTrapezoidRicLocate(benchmark::State &state) {
    Room &room = TheRoom();
    std::vector<Kernel::Point_2> points;
    for (const AgentPoint &p : room.points)
        points.emplace_back(p.y, p.x);
    unsigned inside = 0;
    for (auto _ : state) {
        inside = 0;
        for (const Kernel::Point_2 &p : points) {
            auto found = room.locator->locate(p);
            // Walkable: the hall's face, the one bounded face with holes.
            const Arrangement::Face_const_handle *face = boost::get<Arrangement::Face_const_handle>(&found);
            inside += face && !(*face)->is_unbounded() && (*face)->number_of_inner_ccbs() > 0;
        }
        benchmark::DoNotOptimize(inside);
    }
    state.counters["walkable"] = (double)inside / POINTS;
}
BENCHMARK(BM_CgalTrapezoidRicLocate)->Unit(benchmark::kMicrosecond);

// The table, then our time relative to each reference (below 1: ours is faster).
class CRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &run : runs)
            m_time[run.run_name.function_name] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        printf("\nOur time relative to each reference:\n");
        const char *pairs[][2] = {{"BM_PathQueryRoute", "BM_BoostAstarSearch"},
                                  {"BM_PathQueryRoute", "BM_BoostAstarSearchNoInit"},
                                  {"BM_FindTrapezoid", "BM_CgalTrapezoidRicLocate"}};
        for (const auto &pair : pairs) {
            auto ours = m_time.find(pair[0]), theirs = m_time.find(pair[1]);
            if (ours != m_time.end() && theirs != m_time.end() && theirs->second > 0)
                printf("  %-20s / %-28s %.3f\n", pair[0], pair[1], ours->second / theirs->second);
        }
    }

private:
    std::map<std::string, double> m_time;
};

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
