// Sliding directional walks of 500 units from seeded starts and directions on the pillar room
// fixture (Tests/Data/Path/PillarRoom.bin, written by Tools/content/pathmap.py): time per walk.
// Reference, where its package is installed: Detour's moveAlongSurface over the same trapezoids
// as navmesh polygons, with the same starts and directions.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "Engine/Map/Path/Path.h"

#if VY_BENCH_DETOUR
#include <DetourNavMesh.h>
#include <DetourNavMeshBuilder.h>
#include <DetourNavMeshQuery.h>
#endif

namespace {

const unsigned WALKS = 100000;
const u32 GUID[4] = {9, 1, 0, 0};

struct Walk {
    AgentPoint start;
    float dir[2];
};

PathState *LoadPillarRoom() {
    std::ifstream in(VY_SOURCE_DIR "/Tests/Data/Path/PillarRoom.bin", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return PathBloat(GUID, (u32)bytes.size(), bytes.data(), nullptr);
}

// The same seeded starts and directions for every benchmark of the run. Starts lie on the walkable
// space itself: a point near it would be moved onto it first.
std::vector<Walk> MakeWalks(PathState *path) {
    std::mt19937 random(91);
    std::uniform_real_distribution<float> pos(0, 300), angle(-3.14159265f, 3.14159265f);
    std::vector<Walk> walks;
    while (walks.size() < WALKS) {
        AgentPoint p = {pos(random), pos(random), 0, nullptr};
        float a = angle(random);
        AgentPoint on;
        if (PathLocatePoint(path, p, &on) && on.x == p.x && on.y == p.y)
            walks.push_back({p, {std::cos(a), std::sin(a)}});
    }
    return walks;
}

void BM_PathDirWalkSliding(benchmark::State &state) {
    PathState *path = LoadPillarRoom();
    if (!path) {
        state.SkipWithError("the pillar room does not load");
        return;
    }
    std::vector<Walk> walks = MakeWalks(path);
    AgentPoint points[32];
    size_t next = 0;
    u64 written = 0;
    double moved = 0;
    for (auto _ : state) {
        const Walk &w = walks[next++ % walks.size()];
        unsigned count = 0;
        PathDirWalk(path, w.start, w.dir, 500, 0, 32, &count, points);
        written += count;
        benchmark::DoNotOptimize(points);
        if (count)  // how far from the start it ended, beside the reference's answer
            moved += std::hypot(points[count - 1].x - w.start.x, points[count - 1].y - w.start.y);
    }
    state.counters["points_per_walk"] = (double)written / (double)state.iterations();
    state.counters["end_distance"] = moved / (double)state.iterations();
    PathDestroy(path);
}
BENCHMARK(BM_PathDirWalkSliding)->Iterations(WALKS)->Unit(benchmark::kMicrosecond);
#if VY_BENCH_DETOUR
// Detour's space is y-up: map x and y go to its x and z. Vertices are stored in cells of CELL
// units, so the corners of neighbouring trapezoids are matched after rounding to the same cell.
const float CELL = 0.01f;

struct CellPoint {
    int x, z;
};

int ToCell(float v) {
    return (int)std::lround(v / CELL);
}

// Map 0's trapezoids as convex polygons of at most six vertices that meet their neighbours along
// whole edges. A trapezoid's top edge takes, as extra vertices, the ends of the bottom edges lying
// on it (and its bottom edge the ends of the top edges), so no T-junction is left; a trapezoid
// with extra vertices is cut into a strip between its top and bottom edges.
struct PillarNavMesh {
    dtNavMesh *mesh = nullptr;
    dtNavMeshQuery *query = nullptr;
    unsigned polyCount = 0;
    unsigned trapezoidCount = 0;
    double wallLength = 0;

    explicit PillarNavMesh(const PathState *path) {
        const PathMap &map = path->staticData->map[0];
        std::map<int, std::vector<const PathTrapezoid *>> byBottom, byTop;
        for (u32 i = 0; i < map.trapezoidCount; ++i) {
            const PathTrapezoid *t = &map.trapezoids[i];
            byBottom[ToCell(t->yBottom)].push_back(t);
            byTop[ToCell(t->yTop)].push_back(t);
        }
        std::map<std::pair<int, int>, unsigned short> vertIndex;
        std::vector<unsigned short> verts;
        bool outside = false;  // a corner the cells cannot hold
        auto vertex = [&](int x, int z) {
            if (x < 0 || z < 0 || x > 0xfffe || z > 0xfffe || verts.size() / 3 >= 0xfffe)
                outside = true;
            auto [it, added] = vertIndex.try_emplace({x, z}, (unsigned short)(verts.size() / 3));
            if (added)
                verts.insert(verts.end(), {(unsigned short)x, 0, (unsigned short)z});
            return it->second;
        };
        std::vector<std::vector<unsigned short>> polys;
        for (u32 i = 0; i < map.trapezoidCount; ++i) {
            const PathTrapezoid *t = &map.trapezoids[i];
            int yTop = ToCell(t->yTop), yBottom = ToCell(t->yBottom);
            if (yTop == yBottom)
                continue;  // no area
            // The vertices along an edge at height y from x0 to x1, with the ends of the facing
            // edges of the trapezoids on its other side.
            auto edge = [](int x0, int x1, const std::vector<const PathTrapezoid *> *facing,
                           bool facingBottoms) {
                std::vector<int> xs = {x0, x1};
                if (facing) {
                    for (const PathTrapezoid *f : *facing) {
                        int ends[2] = {ToCell(facingBottoms ? f->xLeftBottom : f->xLeftTop),
                                       ToCell(facingBottoms ? f->xRightBottom : f->xRightTop)};
                        for (int x : ends)
                            if (x > x0 && x < x1)
                                xs.push_back(x);
                    }
                }
                std::sort(xs.begin(), xs.end());
                xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
                return xs;
            };
            auto above = byBottom.find(yTop), below = byTop.find(yBottom);
            std::vector<int> top = edge(ToCell(t->xLeftTop), ToCell(t->xRightTop),
                                        above == byBottom.end() ? nullptr : &above->second, true);
            std::vector<int> bottom = edge(ToCell(t->xLeftBottom), ToCell(t->xRightBottom),
                                           below == byTop.end() ? nullptr : &below->second, false);
            // The cuts of the strip, left to right: each advances one end along its edge, the
            // one that is less far along.
            std::vector<std::pair<size_t, size_t>> cuts = {{0, 0}};
            size_t a = 0, b = 0;
            auto along = [](const std::vector<int> &xs, size_t k) {
                return xs.size() < 2 ? 1.0 : double(xs[k] - xs[0]) / double(xs.back() - xs[0]);
            };
            while (a + 1 < top.size() || b + 1 < bottom.size()) {
                if (b + 1 == bottom.size() ||
                    (a + 1 < top.size() && along(top, a + 1) <= along(bottom, b + 1)))
                    ++a;
                else
                    ++b;
                cuts.push_back({a, b});
            }
            // Pieces between cuts, each as long as it stays within six vertices; clockwise seen
            // from above (up the left cut, along the top, down the right cut, back along the
            // bottom).
            size_t from = 0;
            while (from + 1 < cuts.size()) {
                size_t to = from + 1;
                auto size = [&](size_t c) {
                    return cuts[c].first - cuts[from].first + cuts[c].second - cuts[from].second +
                           2;
                };
                while (to + 1 < cuts.size() && size(to + 1) <= (size_t)DT_VERTS_PER_POLYGON)
                    ++to;
                std::vector<unsigned short> poly;
                poly.push_back(vertex(bottom[cuts[from].second], yBottom));
                for (size_t k = cuts[from].first; k <= cuts[to].first; ++k)
                    poly.push_back(vertex(top[k], yTop));
                for (size_t k = cuts[to].second + 1; k-- > cuts[from].second + 1;)
                    poly.push_back(vertex(bottom[k], yBottom));
                polys.push_back(poly);
                from = to;
            }
        }
        // Neighbours: the polygons sharing an edge's two vertices.
        const int nvp = DT_VERTS_PER_POLYGON;
        std::vector<unsigned short> data(polys.size() * 2 * nvp, 0xffff);
        std::map<std::pair<unsigned short, unsigned short>, std::pair<size_t, int>> open;
        for (size_t p = 0; p < polys.size(); ++p) {
            const std::vector<unsigned short> &poly = polys[p];
            for (size_t k = 0; k < poly.size(); ++k) {
                data[p * 2 * nvp + k] = poly[k];
                unsigned short v0 = poly[k], v1 = poly[(k + 1) % poly.size()];
                auto key = std::minmax(v0, v1);
                auto it = open.find(key);
                if (it == open.end()) {
                    open[key] = {p, (int)k};
                } else {
                    data[p * 2 * nvp + nvp + k] = (unsigned short)it->second.first;
                    data[it->second.first * 2 * nvp + nvp + it->second.second] =
                        (unsigned short)p;
                    open.erase(it);
                }
            }
        }
        // Edges left without a neighbour are the walls: their length shows a seam left open.
        for (const auto &[key, side] : open) {
            const unsigned short *v0 = &verts[key.first * 3], *v1 = &verts[key.second * 3];
            wallLength += CELL * std::hypot(float(v0[0] - v1[0]), float(v0[2] - v1[2]));
        }
        polyCount = (unsigned)polys.size();
        trapezoidCount = map.trapezoidCount;
        std::vector<unsigned short> flags(polys.size(), 1);
        std::vector<unsigned char> areas(polys.size(), 0);
        unsigned short maxX = 0, maxZ = 0;
        for (size_t v = 0; v < verts.size(); v += 3) {
            maxX = std::max(maxX, verts[v]);
            maxZ = std::max(maxZ, verts[v + 2]);
        }
        dtNavMeshCreateParams params = {};
        params.verts = verts.data();
        params.vertCount = (int)(verts.size() / 3);
        params.polys = data.data();
        params.polyFlags = flags.data();
        params.polyAreas = areas.data();
        params.polyCount = (int)polys.size();
        params.nvp = nvp;
        params.bmax[0] = maxX * CELL;
        params.bmax[1] = 1;
        params.bmax[2] = maxZ * CELL;
        params.walkableHeight = 2;
        params.walkableClimb = 1;
        params.cs = CELL;
        params.ch = 1;
        params.buildBvTree = true;
        unsigned char *tile = nullptr;
        int size = 0;
        if (polys.empty() || outside || polys.size() >= 0xffff ||
            !dtCreateNavMeshData(&params, &tile, &size))
            return;
        mesh = dtAllocNavMesh();
        if (dtStatusFailed(mesh->init(tile, size, DT_TILE_FREE_DATA))) {
            dtFree(tile);
            return;
        }
        query = dtAllocNavMeshQuery();
        if (dtStatusFailed(query->init(mesh, 4096))) {
            dtFreeNavMeshQuery(query);
            query = nullptr;
        }
    }
    ~PillarNavMesh() {
        dtFreeNavMeshQuery(query);
        dtFreeNavMesh(mesh);
    }
    PillarNavMesh(const PillarNavMesh &) = delete;
    PillarNavMesh &operator=(const PillarNavMesh &) = delete;
};

// The start's polygon is found before the timing when the argument is 0, inside it when 1 (the
// directional walk locates its start itself).
void BM_DetourMoveAlongSurface(benchmark::State &state) {
    PathState *path = LoadPillarRoom();
    if (!path) {
        state.SkipWithError("the pillar room does not load");
        return;
    }
    std::vector<Walk> walks = MakeWalks(path);
    PillarNavMesh nav(path);
    PathDestroy(path);
    if (!nav.query) {
        state.SkipWithError("the navmesh does not build");
        return;
    }
    dtQueryFilter filter;
    const float extents[3] = {1, 1, 1};
    std::vector<dtPolyRef> starts(walks.size());
    for (size_t i = 0; i < walks.size(); ++i) {
        const float p[3] = {walks[i].start.x, 0, walks[i].start.y};
        float nearest[3];
        nav.query->findNearestPoly(p, extents, &filter, &starts[i], nearest);
        if (!starts[i]) {
            state.SkipWithError("a start lies on no polygon");
            return;
        }
    }
    const bool locate = state.range(0) != 0;
    dtPolyRef visited[256];
    size_t next = 0;
    double moved = 0;
    for (auto _ : state) {
        size_t i = next++ % walks.size();
        const Walk &w = walks[i];
        const float start[3] = {w.start.x, 0, w.start.y};
        const float end[3] = {w.start.x + 500 * w.dir[0], 0, w.start.y + 500 * w.dir[1]};
        dtPolyRef ref = starts[i];
        if (locate) {
            float nearest[3];
            nav.query->findNearestPoly(start, extents, &filter, &ref, nearest);
        }
        float result[3];
        int visitedCount = 0;
        nav.query->moveAlongSurface(ref, start, end, &filter, result, visited, &visitedCount, 256);
        moved += std::hypot(result[0] - start[0], result[2] - start[2]);
        benchmark::DoNotOptimize(result);
    }
    state.counters["polygons"] = nav.polyCount;
    state.counters["trapezoids"] = nav.trapezoidCount;
    state.counters["wall_length"] = nav.wallLength;
    state.counters["end_distance"] = moved / (double)state.iterations();
}
BENCHMARK(BM_DetourMoveAlongSurface)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(WALKS)
    ->Unit(benchmark::kMicrosecond);
#endif

}  // namespace

BENCHMARK_MAIN();
