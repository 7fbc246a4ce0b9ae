// The segment intersection against Embree's first hits on the same full-resolution triangles.
#include <embree3/rtcore.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "Tests/Engine/Map/Terrain/TerrainQueryFixture.h"

namespace {

// Hills lying between z -520 and -80.
double Hills(double x, double y) {
    return -300 + 180 * std::sin(x / 700) * std::cos(y / 900) + 40 * std::sin((x + y) / 230);
}

// Rebuilds the fixture's height samples as an Embree triangle mesh, two triangles a tile, to give
// reference answers for single segments.
struct EmbreeScene {
    explicit EmbreeScene(const TerrainQueryFixture &q) {
        device = rtcNewDevice("threads=1");
        scene = rtcNewScene(device);
        RTCGeometry geom = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
        // Samples sit on tile corners, one more per side than there are tiles.
        const u32 w = q.t->dims.x + 1, h = q.t->dims.y + 1;
        float *v = (float *)rtcSetNewGeometryBuffer(geom, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3,
                                                    3 * sizeof(float), (size_t)w * h);
        for (u32 y = 0; y < h; ++y)
            for (u32 x = 0; x < w; ++x) {
                const Coord3f s = q.Sample(x, y);
                // Vertices are stored row by row; the index sums below rely on sample (x, y) being
                // vertex y * w + x.
                float *p = v + 3 * ((size_t)y * w + x);
                p[0] = s.x;
                p[1] = s.y;
                p[2] = s.z;
            }
        const u32 tiles = q.t->dims.x * q.t->dims.y;
        unsigned *idx = (unsigned *)rtcSetNewGeometryBuffer(geom, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3,
                                                            3 * sizeof(unsigned), 2 * (size_t)tiles);
        for (u32 y = 0; y < q.t->dims.y; ++y)
            for (u32 x = 0; x < q.t->dims.x; ++x) {
                // With w = 65, tile (0, 0) has corners 0, 1, 65 and 66 and gives triangles 0, 1,
                // 65 and 1, 66, 65. The diagonal runs from top right to bottom left and must match
                // the terrain's own split, or hits inside a tile would differ.
                const unsigned tl = y * w + x, tr = tl + 1, bl = tl + w, br = bl + 1;
                unsigned *t = idx + 6 * ((size_t)y * q.t->dims.x + x);
                const unsigned tri[6] = {tl, tr, bl, tr, br, bl};
                std::copy(tri, tri + 6, t);
            }
        rtcCommitGeometry(geom);
        rtcAttachGeometry(scene, geom);
        // The scene holds its own reference once the geometry is attached; this drops only the
        // local one.
        rtcReleaseGeometry(geom);
        rtcCommitScene(scene);
    }
    ~EmbreeScene() {
        rtcReleaseScene(scene);
        rtcReleaseDevice(device);
    }
    // The fraction of the first hit, and the smallest barycentric coordinate there.
    bool Hit(const Coord3f &from, const Coord3f &to, float *t, float *edge) const {
        // On a miss neither output is written, so the caller must initialise them.
        RTCIntersectContext context;
        rtcInitIntersectContext(&context);
        RTCRayHit rh = {};
        rh.ray.org_x = from.x;
        rh.ray.org_y = from.y;
        rh.ray.org_z = from.z;
        // The direction is the whole segment, not normalised, so ray distances are fractions of it
        // and a tfar of 1 ends the ray at its far point.
        rh.ray.dir_x = to.x - from.x;
        rh.ray.dir_y = to.y - from.y;
        rh.ray.dir_z = to.z - from.z;
        rh.ray.tnear = 0;
        rh.ray.tfar = 1;
        rh.ray.mask = 0xFFFFFFFF;
        // Must be set before the call: Embree leaves it alone on a miss, and that is how a miss is
        // told.
        rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
        rtcIntersect1(scene, &context, &rh);
        if (rh.hit.geomID == RTC_INVALID_GEOMETRY_ID)
            return false;
        *t = rh.ray.tfar;
        *edge = std::min({rh.hit.u, rh.hit.v, 1 - rh.hit.u - rh.hit.v});
        return true;
    }
    RTCDevice device;
    RTCScene scene;
};

TEST(TerrainIntersectEmbree, FirstHitsOf10000Segments) {
    TerrainQueryFixture q(Hills);
    const EmbreeScene embree(q);
    std::mt19937 rng(8080);
    // From above every hill to below every valley, many of them leaving or missing the terrain.
    std::uniform_real_distribution<float> xy(-800, 6944), high(-1500, -700), low(-100, 500),
        shortRun(-300, 300);
    int hits = 0, misses = 0, skipped = 0;
    for (int i = 0; i < 10000; ++i) {
        // A braced list is evaluated left to right, so the random draws have a fixed order.
        Coord3f from = {xy(rng), xy(rng), high(rng)}, to;
        // Odd segments run between unrelated points; even ones drift at most 300 units sideways
        // and are steep.
        if (i % 2)
            to = {xy(rng), xy(rng), low(rng)};
        else
            to = {from.x + shortRun(rng), from.y + shortRun(rng), low(rng)};
        float refT = 0, edge = 1;
        const bool ref = embree.Hit(from, to, &refT, &edge);
        // Within 0.001 of a triangle's edge, rounding can decide which triangle is hit or whether
        // one is hit at all, so the two answers may rightly differ.
        if (ref && edge < 1e-3f) {
            ++skipped;
            continue;
        }
        // A value the query would not return, so the check for 0 on a miss proves that it was
        // written.
        float fraction = -1;
        const BOOL got = TerrainIntersectSegment(q.t, &from, &to, &fraction);
        ASSERT_EQ(got != 0, ref) << i << ": " << from.x << "," << from.y << "," << from.z << " -> "
                                 << to.x << "," << to.y << "," << to.z;
        if (ref) {
            ++hits;
            // The tolerance is relative: a hit at 0.5 may be off by 0.00005.
            EXPECT_NEAR(fraction, refT, 1e-4f * refT) << i;
        } else {
            ++misses;
            EXPECT_EQ(fraction, 0.0f);
        }
    }
    // These bounds keep the test from passing on segments that nearly all miss or are skipped.
    EXPECT_GT(hits, 5000);
    EXPECT_GT(misses, 500);
    EXPECT_LT(skipped, 100);
}

}  // namespace
