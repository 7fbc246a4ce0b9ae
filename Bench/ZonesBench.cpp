// Zone point and circle queries against GEOS prepared geometry on the same 100-vertex polygon and
// points, in the same run: compare the items-per-second of each pair.
#include <benchmark/benchmark.h>

#include <geos_c.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <random>
#include <vector>

#include "Engine/Map/Zones/ZonesInt.h"

namespace {

constexpr unsigned kVertices = 100;
// A power of two, so the running index taken modulo 4096 keeps its sequence even when the unsigned
// counter wraps.
constexpr unsigned kPoints = 4096;
constexpr float kRadius = 40;

void GeosQuiet(const char *, ...) {}

// Holds the same polygon and points in both libraries' forms. The raw pointers are owned and freed
// by the destructor, so a copy would free them twice.
struct Fixture {
    std::vector<Coord2f> polygon;
    std::vector<Coord2f> points;
    ZonesElement *zones = nullptr;
    IZones::Zone *zone = nullptr;
    GEOSContextHandle_t geos = nullptr;
    GEOSGeometry *shape = nullptr;
    const GEOSPreparedGeometry *prepared = nullptr;
    std::vector<GEOSGeometry *> geosPoints;

    Fixture() {
        std::mt19937 rng(42);
        std::uniform_real_distribution<float> radius(600, 1500), coord(-1600, 1600);
        for (unsigned i = 0; i < kVertices; ++i) {
            // The angle falls steadily, so whatever radii are drawn the outline cannot cross
            // itself. With y up it runs clockwise: i = 25 gives -pi/2, a vertex straight below the
            // origin.
            double a = -2 * M_PI * i / kVertices;
            float r = radius(rng);
            polygon.push_back({(float)(r * std::cos(a)), (float)(r * std::sin(a))});
        }
        // The square reaches past the largest radius of 1500, so the queries mix inside and
        // outside points.
        for (unsigned i = 0; i < kPoints; ++i)
            points.push_back({coord(rng), coord(rng)});
        const Rect2f rect = {-3072, -3072, 3072, 3072};
        zones = ZonesConstruct(&rect, 0, FALSE, FALSE);
        zone = ZoneCreate(zones, 0, kVertices, polygon.data(), 0, 0, ZONE_MASK_NO_OFFSET, nullptr);

        geos = initGEOS_r(GeosQuiet, GeosQuiet);
        // GEOS wants a closed ring, so the sequence has 101 entries: at i = 100 the modulo yields
        // vertex 0 again.
        GEOSCoordSequence *seq = GEOSCoordSeq_create_r(geos, kVertices + 1, 2);
        for (unsigned i = 0; i <= kVertices; ++i)
            GEOSCoordSeq_setXY_r(geos, seq, i, polygon[i % kVertices].x, polygon[i % kVertices].y);
        // The ring takes over the sequence and the polygon takes over the ring, so shape is the
        // one handle left to destroy.
        shape = GEOSGeom_createPolygon_r(geos, GEOSGeom_createLinearRing_r(geos, seq), nullptr, 0);
        prepared = GEOSPrepare_r(geos, shape);
        // The GEOS points are built here so that their allocation stays out of the timed loops.
        for (const Coord2f &p : points)
            geosPoints.push_back(GEOSGeom_createPointFromXY_r(geos, p.x, p.y));
    }
    ~Fixture() {
        for (GEOSGeometry *g : geosPoints)
            GEOSGeom_destroy_r(geos, g);
        // The prepared geometry refers to shape and must go before it; the context goes after
        // everything made with it.
        GEOSPreparedGeom_destroy_r(geos, prepared);
        GEOSGeom_destroy_r(geos, shape);
        finishGEOS_r(geos);
        ZonesDestroy(zones);
    }
};

// Built on the first call, which each benchmark makes before its timed loop, and then shared by
// all four.
Fixture &Get() {
    static Fixture s_fixture;
    return s_fixture;
}

void BM_ZoneContainsPoint(benchmark::State &state) {
    Fixture &f = Get();
    unsigned i = 0, inside = 0;
    for (auto _ : state) {
        inside += ZoneContainsPoint(&f.zones->list, f.zone, &f.points[i++ % kPoints]);
    }
    benchmark::DoNotOptimize(inside);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ZoneContainsPoint);

void BM_GeosPreparedContains(benchmark::State &state) {
    Fixture &f = Get();
    unsigned i = 0, inside = 0;
    for (auto _ : state) {
        // The comparison with 1 matters: GEOS returns 2 on an exception, which would otherwise be
        // added to the count.
        inside += GEOSPreparedContains_r(f.geos, f.prepared, f.geosPoints[i++ % kPoints]) == 1;
    }
    benchmark::DoNotOptimize(inside);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GeosPreparedContains);

void BM_ZoneContainsCircle(benchmark::State &state) {
    Fixture &f = Get();
    unsigned i = 0, inside = 0;
    for (auto _ : state) {
        inside += ZoneContainsCircle(&f.zones->list, f.zone, &f.points[i++ % kPoints], kRadius);
    }
    benchmark::DoNotOptimize(inside);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ZoneContainsCircle);

// The same question for GEOS: contained, and at least the radius from the boundary.
void BM_GeosContainsAndDistance(benchmark::State &state) {
    Fixture &f = Get();
    // Borrowed from shape, so it is not destroyed here. The distance is taken to the ring because
    // a contained point is at distance 0 from the polygon itself.
    const GEOSGeometry *ring = GEOSGetExteriorRing_r(f.geos, f.shape);
    unsigned i = 0, inside = 0;
    for (auto _ : state) {
        GEOSGeometry *p = f.geosPoints[i++ % kPoints];
        double d = 0;
        // The distance is computed just for contained points; its return value is the success
        // flag, and the result arrives in d.
        if (GEOSPreparedContains_r(f.geos, f.prepared, p) == 1 && GEOSDistance_r(f.geos, ring, p, &d) &&
            d >= kRadius)
            ++inside;
    }
    benchmark::DoNotOptimize(inside);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GeosContainsAndDistance);

}  // namespace

BENCHMARK_MAIN();
