// The zones' shapes and masks against GEOS (through shapely) on random polygons.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "Base/Os/ByteOrder.h"
#include "Engine/Map/Zones/ZonesInt.h"
#include "Tests/TestSupport.h"

namespace ZonesGeosTestNs {

namespace {

// Must equal the rect in the Python scripts below, because the bloated masks depend on it.
const Rect2f kRect = {-3072, -3072, 3072, 3072};

// The source directory is a macro string joined at compile time, which lets the script import the
// content tool's zones module.
std::string Script(const char *body) {
    return std::string("import math, random, struct, sys\n"
                       "sys.path.insert(0, '" VY_SOURCE_DIR "/Tools/content')\n"
                       "import zones\n") + body;
}

// Reads the script's output in the order it was packed, little-endian and without padding. It
// keeps a reference, so the string must outlive it.
struct Cursor {
    const std::string &s;
    size_t at = 0;
    u32 U32() { u32 v = LoadU32Le(s.data() + at); at += 4; return v; }
    float F32() { return std::bit_cast<float>(U32()); }
    u8 U8() { return (u8)s[at++]; }
};

}  // namespace

TEST(ZonesGeos, BloatedMasksEqualThoseOfGeos) {
    std::string out = TestPythonOutput(Script(R"(
rect = (-3072, -3072, 3072, 3072)
rng = random.Random(5)
zs = zones.random_zones(rng, 16, rect)
defs = zones.sample_defs()
s = zones.stripped(defs, [(0, 3)], zs, end=b"e")
b = zones.bloat(rect, defs, [(0, 3)], zs, end=b"e")
open(sys.argv[1], "wb").write(struct.pack("<I", len(s)) + s + b)
)").c_str());
    // Checked before the length is read: an empty result means that the script did not produce its
    // data.
    ASSERT_GT(out.size(), 4u) << "python3-shapely is needed";
    u32 strippedBytes = LoadU32Le(out.data());
    // The output is a 4-byte length, the stripped chunk of that length, and then the bloated chunk
    // up to the end.
    std::string stripped = out.substr(4, strippedBytes), expected = out.substr(4 + strippedBytes);
    TArray<u8> bloated;
    ASSERT_TRUE(ZonesBloat(&kRect, 0, (u32)stripped.size(), stripped.data(), &bloated));
    std::string got((const char *)bloated.Ptr(), bloated.Count());
    ASSERT_EQ(got.size(), expected.size());
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing the binary strings.
    EXPECT_TRUE(got == expected);
}

TEST(ZonesGeos, PointsAndCirclesAgreeWithGeos) {
    std::string out = TestPythonOutput(Script(R"(
from shapely.geometry import Point, Polygon
from shapely.prepared import prep
rng = random.Random(11)
rect = (-3072, -3072, 3072, 3072)
data = b""
polys = zones.random_zones(rng, 6, (-500, -500, 500, 500), vertices=(3, 60))
data += struct.pack("<I", len(polys))
for z in polys:
    v = z["vertices"]
    poly = Polygon(v)
    pp = prep(poly)
    data += struct.pack("<I", len(v)) + b"".join(struct.pack("<ff", x, y) for x, y in v)
    pts = []
    while len(pts) < 10000:
        x, y = zones.f32(rng.uniform(-2000, 2000)), zones.f32(rng.uniform(-2000, 2000))
        p = Point(x, y)
        d = poly.exterior.distance(p)
        if d < 1e-3:
            continue
        pts.append(struct.pack("<ffBf", x, y, 1 if pp.contains(p) else 0, d))
    data += struct.pack("<I", len(pts)) + b"".join(pts)
open(sys.argv[1], "wb").write(data)
)").c_str());
    ASSERT_GT(out.size(), 4u) << "python3-shapely is needed";
    Cursor c{out};
    u32 polys = c.U32();
    for (u32 i = 0; i < polys; ++i) {
        // The owner destroys the element even when an ASSERT below returns from the test early.
        std::unique_ptr<ZonesElement, void (*)(ZonesElement *)> owner(
            ZonesConstruct(&kRect, 0, FALSE, FALSE), ZonesDestroy);
        ZonesElement *zones = owner.get();
        std::vector<Coord2f> v(c.U32());
        for (Coord2f &p : v)
            p = {c.F32(), c.F32()};
        IZones::Zone *zone =
            ZoneCreate(zones, 0, (u32)v.size(), v.data(), 0, 0, ZONE_MASK_NO_OFFSET, nullptr);
        u32 points = c.U32();
        unsigned circles = 0;
        for (u32 k = 0; k < points; ++k) {
            Coord2f p{c.F32(), c.F32()};
            bool inside = c.U8() != 0;
            float d = c.F32();
            // The script leaves out points within 1e-3 of the boundary, where rounding could
            // decide either way, so exact agreement can be demanded.
            ASSERT_EQ(ZoneContainsPoint(&zones->list, zone, &p) != 0, inside) << i << ": " << p.x << "," << p.y;
            // A circle the zone accepts lies inside, its centre at least r from the boundary (with
            // a few units for the fast reciprocal).
            const float r = 40;
            // The check goes one way: an accepted circle must be inside with more than 40 - 8 = 32
            // units to the boundary, while a refused circle is not judged.
            if (ZoneContainsCircle(&zones->list, zone, &p, r)) {
                ASSERT_TRUE(inside && d > r - 8) << i << ": " << p.x << "," << p.y << " d " << d;
                ++circles;
            }
        }
        // Makes sure that the one-sided check above was exercised: a function that refused every
        // circle would fail here.
        EXPECT_GT(circles, 100u);
    }
}

}  // namespace ZonesGeosTestNs
