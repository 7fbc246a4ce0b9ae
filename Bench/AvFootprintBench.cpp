// Footprints laid per second: AvFootprintAdd on the flat default map (the cut along the 96-unit
// grid's triangles, the ground placement and the chunk's ring) against GEOS's C API cutting the
// same quads by the same grid triangles (GEOSIntersection_r of the quad with each triangle of the
// squares its box covers, the pieces' vertices read out), in the same run.
// Counters: footprints per second of each and their ratio (ours over GEOS).
#include <benchmark/benchmark.h>
#include <geos_c.h>

#include <chrono>
#include <cmath>
#include <cstdarg>
#include <random>
#include <vector>

#include "Bench/MdlBenchDevice.h"
#include "Client/AgentView/AvApi.h"
#include "Client/AgentView/AvFootprint.h"
#include "Client/AgentView/AvInt.h"
#include "Engine/Map/Map.h"

namespace {

// Lays one fixed set of random quads twice per iteration, first through AvFootprintAdd and then
// through CutWithGeos, and adds up the time of each loop separately. MakePrints builds the set
// once, so both sides and every iteration work on equal input. The map is created before the first
// footprint is added and destroyed after the last. Each side also yields a vertex count, which
// shows how far the amounts of geometry agree.
constexpr unsigned PRINTS = 20000;
constexpr double GRID = 96.0;

struct Print {
    Coord3f at;
    float facing[2];
    float size;
    u32 code;
};

// The fixed seed repeats the same sequence of prints on each run. The angle is drawn before the
// braced list, whose elements are then evaluated left to right, so reordering the draws changes
// the whole set. The code cycles through 0, 1, 2, 3.
std::vector<Print> MakePrints() {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> place(-2900.0f, 2900.0f), angle(0.0f, 6.2831853f), size(0.8f, 1.5f);
    std::vector<Print> prints;
    for (unsigned i = 0; i < PRINTS; ++i) {
        const float a = angle(random);
        prints.push_back({{place(random), place(random), 0}, {std::cos(a), std::sin(a)}, size(random), i & 3});
    }
    return prints;
}

// GEOS reports notices and errors through this handler, and dropping them keeps output out of the
// timed loop.
void GeosQuiet(const char *, ...) {}

double Ms(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

// The index i % n returns to point 0 at i = n and closes the ring, so a triangle gets 4
// coordinates. The ring takes over the sequence and the polygon takes over the ring, which leaves
// the caller just the polygon to destroy.
GEOSGeometry *Polygon(GEOSContextHandle_t geos, const double (*xy)[2], unsigned n) {
    GEOSCoordSequence *seq = GEOSCoordSeq_create_r(geos, n + 1, 2);
    for (unsigned i = 0; i <= n; ++i)
        GEOSCoordSeq_setXY_r(geos, seq, i, xy[i % n][0], xy[i % n][1]);
    return GEOSGeom_createPolygon_r(geos, GEOSGeom_createLinearRing_r(geos, seq), nullptr, 0);
}

// The vertices of the pieces, as ours counts them (a ring's closing point left out).
unsigned CutWithGeos(GEOSContextHandle_t geos, const Print &p) {
    const double fx = p.facing[0], fy = p.facing[1];
    // (sx, sy) is the half width across the facing and (lx, ly) the half length along it. Facing
    // (1, 0) at size 1 gives (0, 3.5) and (7, 0), a quad 14 long and 7 wide.
    const double sx = -fy * 3.5 * p.size, sy = fx * 3.5 * p.size, lx = fx * 7.0 * p.size, ly = fy * 7.0 * p.size;
    const double x = p.at.x, y = p.at.y;
    const double corners[4][2] = {{x - sx + lx, y - sy + ly}, {x + sx + lx, y + sy + ly}, {x + sx - lx, y + sy - ly},
                                  {x - sx - lx, y - sy - ly}};
    double lo[2] = {INFINITY, INFINITY}, hi[2] = {-INFINITY, -INFINITY};
    for (const auto &c : corners)
        for (int k = 0; k < 2; ++k)
            lo[k] = std::min(lo[k], c[k]), hi[k] = std::max(hi[k], c[k]);
    GEOSGeometry *quad = Polygon(geos, corners, 4);
    unsigned vertices = 0;
    // Rounding down with floor keeps negative coordinates in the right square: -10 gives column
    // -1, where a plain cast would give 0. A box from x = 90 to 104 visits columns 0 and 1.
    for (int c = (int)std::floor(lo[0] / GRID); c < (int)std::ceil(hi[0] / GRID); ++c)
        for (int r = (int)std::floor(lo[1] / GRID); r < (int)std::ceil(hi[1] / GRID); ++r)
            for (int half = 0; half < 2; ++half) {
                const double x0 = c * GRID, y0 = r * GRID;
                const double upper[3][2] = {{x0, y0}, {x0 + GRID, y0 + GRID}, {x0, y0 + GRID}};
                const double lower[3][2] = {{x0, y0}, {x0 + GRID, y0}, {x0 + GRID, y0 + GRID}};
                GEOSGeometry *tri = Polygon(geos, half ? upper : lower, 3);
                GEOSGeometry *piece = GEOSIntersection_r(geos, quad, tri);
                // The result is null when GEOS fails, and empty when the box reaches a triangle
                // that the quad itself misses.
                if (piece && !GEOSisEmpty_r(geos, piece)) {
                    const int n = GEOSGetNumCoordinates_r(geos, piece);
                    vertices += n > 0 ? (unsigned)n - 1 : 0;
                }
                if (piece)
                    GEOSGeom_destroy_r(geos, piece);
                GEOSGeom_destroy_r(geos, tri);
            }
    GEOSGeom_destroy_r(geos, quad);
    return vertices;
}

}  // namespace

static void BM_AvFootprintLay(benchmark::State &state) {
    MdlBenchDevice device;
    MapCreate(u"(null)", 0, nullptr, nullptr);
    const std::vector<Print> prints = MakePrints();
    GEOSContextHandle_t geos = initGEOS_r(GeosQuiet, GeosQuiet);
    double oursMs = 0, geosMs = 0;
    u32 laid = 0, geosVertices = 0;
    for (auto _ : state) {
        // Setup and shutdown stay outside the clock, and the vertex count is read before the
        // shutdown.
        AvFootprintInitialize();
        auto start = std::chrono::steady_clock::now();
        for (const Print &p : prints)
            AvFootprintAdd(&p.at, 0, p.facing, p.size, p.code);
        oursMs += Ms(start);
        laid = AvFootprintVerticesLaid();
        AvFootprintShutdown();
        start = std::chrono::steady_clock::now();
        geosVertices = 0;
        for (const Print &p : prints)
            geosVertices += CutWithGeos(geos, p);
        geosMs += Ms(start);
    }
    finishGEOS_r(geos);
    MapDestroy();
    const double count = (double)state.iterations() * PRINTS;
    state.counters["ours_per_s"] = count / (oursMs / 1000);
    state.counters["geos_per_s"] = count / (geosMs / 1000);
    // Both sides handle the same number of prints, so the inverse ratio of times equals the ratio
    // of rates: 50 ms against 200 ms gives 4.
    state.counters["ours_over_geos"] = geosMs / oursMs;
    state.counters["vertices_ours"] = laid;
    state.counters["vertices_geos"] = geosVertices;
}
BENCHMARK(BM_AvFootprintLay)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
