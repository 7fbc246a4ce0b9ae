/*
 * Checks how a polygon becomes a zone: the mask of two-bit cells built on creation, the point and
 * circle tests, and the coverage answered for chunks of levels 0 to 4. Each test adds zones to an
 * element of its own and queries that element's list, where the masks of successive zones share
 * one byte array. Expected values are worked out by hand for simple shapes, while random polygons
 * are compared with double-precision references. Point order matters throughout: clockwise with y
 * up encloses the inside.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "Engine/Map/Zones/ZonesInt.h"

namespace {

using IZones::Zone;

// Owns its element through a raw pointer, so it must not be copied: both copies would destroy the
// same element. Use the zones it returns only while it lives.
struct Scratch {
    ZonesElement *zones;
    explicit Scratch(Rect2f rect = {-3072, -3072, 3072, 3072}) {
        zones = ZonesConstruct(&rect, 0, FALSE, FALSE);
    }
    ~Scratch() { ZonesDestroy(zones); }
    Zone *Add(const std::vector<Coord2f> &v) {
        // No ready mask is passed, so creation appends the zone's own bytes to the list's
        // maskBytes.
        return ZoneCreate(zones, 0, (u32)v.size(), v.data(), 0, 0, ZONE_MASK_NO_OFFSET, nullptr);
    }
    std::vector<u8> Mask(const Zone *zone) {
        const ZoneList &list = zones->list;
        // Four two-bit cells fill a byte, hence the division by 4: a rectangle of 4 x 4 cells
        // takes 4 bytes, an empty one none.
        unsigned bytes = (unsigned)((zone->maskRect[2] - zone->maskRect[0]) *
                                    (zone->maskRect[3] - zone->maskRect[1]) / 4);
        const u8 *p = list.maskBytes.Ptr() + zone->maskOffset;
        return std::vector<u8>(p, p + bytes);
    }
};

const std::vector<Coord2f> kSquare = {{-100, -100}, {-100, 484}, {484, 484}, {484, -100}};

// Crossing-number reference in double precision.
bool Inside(const std::vector<Coord2f> &poly, double x, double y) {
    bool in = false;
    for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
        double xi = poly[i].x, yi = poly[i].y, xj = poly[j].x, yj = poly[j].y;
        // Counts edges crossed by a ray towards +x. The first test also shields the division: a
        // horizontal edge has both ends on the same side of y and never reaches it.
        if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi)
            in = !in;
    }
    return in;
}

double EdgeDistance(const std::vector<Coord2f> &poly, double x, double y) {
    double best = INFINITY;
    for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
        double ax = poly[j].x, ay = poly[j].y, dx = poly[i].x - ax, dy = poly[i].y - ay;
        // The clamp keeps the nearest point on the edge itself: from (-200, -200) the left side of
        // kSquare gives t below 0, so the distance is taken to the corner (-100, -100), about
        // 141.4. Neighbouring points must differ, or the divisor is 0.
        double t = std::clamp(((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
        best = std::min(best, std::hypot(x - ax - t * dx, y - ay - t * dy));
    }
    return best;
}

// A star-shaped polygon around the origin, clockwise with y up; convex with all vertices on one
// circle at random angles.
std::vector<Coord2f> RandomPolygon(std::mt19937 &rng, unsigned count, bool convex) {
    std::uniform_real_distribution<float> radius(200, 1500);
    std::uniform_real_distribution<double> turn(0, 2 * M_PI);
    std::vector<double> angles;
    for (unsigned i = 0; i < count; ++i)
        angles.push_back(convex ? turn(rng) : 2 * M_PI * i / count);
    // Joining the points in order of angle keeps the edges from crossing each other.
    std::sort(angles.begin(), angles.end());
    float fixed = radius(rng);
    std::vector<Coord2f> poly;
    for (unsigned i = 0; i < count; ++i) {
        // Negating the ascending angles makes the points run clockwise, the order that encloses
        // the inside.
        double a = -angles[i];
        float r = convex ? fixed : radius(rng);
        poly.push_back({(float)(r * std::cos(a)), (float)(r * std::sin(a))});
    }
    return poly;
}

}  // namespace

TEST(ZoneMask, TheSquareCoversFourCellsFullyAndItsRingPartly) {
    Scratch s;
    Zone *zone = s.Add(kSquare);
    ASSERT_NE(zone, nullptr);
    // Cells are 192 units wide: -100 falls in cell -1 and 484 in cell 2, so the rectangle runs
    // from -1 to an exclusive end of 3.
    EXPECT_EQ(zone->maskRect[0], -1);
    EXPECT_EQ(zone->maskRect[1], -1);
    EXPECT_EQ(zone->maskRect[2], 3);
    EXPECT_EQ(zone->maskRect[3], 3);
    // Only cells 0 and 1, spanning 0 to 384, lie wholly inside on each axis. They hold 11 and the
    // ring 01, so the outer rows are 0x55 and the middle ones 0x7D.
    EXPECT_EQ(s.Mask(zone), (std::vector<u8>{0x55, 0x7D, 0x7D, 0x55}));
}

TEST(ZoneMask, EachZoneKeepsItsOwnBytesInOrder) {
    Scratch s;
    Zone *a = s.Add(kSquare);
    Zone *b = s.Add({{0, 0}, {0, 300}, {300, 300}, {300, 0}});
    EXPECT_EQ(a->maskOffset, 0u);
    EXPECT_EQ(b->maskOffset, 4u);
    // The second zone reaches 300, so it needs two rows; at four cells each that adds 2 bytes
    // after the first zone's 4.
    EXPECT_EQ(s.zones->list.maskBytes.Count(), 4u + 2u);
}

TEST(ZoneMask, ATinyTriangleInsideOneCellLeavesItEmpty) {
    Scratch s;
    Zone *zone = s.Add({{50, 50}, {60, 80}, {70, 50}});
    EXPECT_EQ(zone->maskRect[0], 0);
    // The triangle touches only cell 0, yet the rectangle is four cells wide, so that a row fills
    // a whole byte.
    EXPECT_EQ(zone->maskRect[2], 4);
    EXPECT_EQ(s.Mask(zone), (std::vector<u8>{0}));
    EXPECT_EQ(ZoneChunkCoverage(&s.zones->list, zone, 1, 0, 0), ZONE_COVER_NONE);
}

TEST(ZoneMask, AZoneOutsideTheMapGetsAnEmptyMask) {
    Scratch s;
    Zone *zone = s.Add({{5000, 5000}, {5000, 6000}, {6000, 6000}, {6000, 5000}});
    ASSERT_NE(zone, nullptr);
    // The map ends at 3072, short of the polygon, so the zone exists with no mask bytes and
    // coverage must answer without any.
    EXPECT_EQ(zone->maskRect[2] - zone->maskRect[0], 0);
    EXPECT_EQ(s.zones->list.maskBytes.Count(), 0u);
    EXPECT_EQ(ZoneChunkCoverage(&s.zones->list, zone, 4, 3, 3), ZONE_COVER_NONE);
}

TEST(ZoneShape, PointTests) {
    Scratch s;
    Zone *square = s.Add(kSquare);
    std::vector<Coord2f> reversed(kSquare.rbegin(), kSquare.rend());
    // Winding alone decides the inside, so points within the square must fall outside its reversed
    // twin.
    Zone *inverse = s.Add(reversed);
    struct Case {
        Coord2f p;
        BOOL inSquare;
    } cases[] = {
        {{0, 0}, TRUE},      {{483, 483}, TRUE},   {{-99, 300}, TRUE},
        {{-100, 200}, FALSE},  // on an edge: behind it
        {{200, 484}, FALSE},   {{-101, 0}, FALSE},  {{1000, 0}, FALSE},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ZoneContainsPoint(&s.zones->list, square, &c.p), c.inSquare) << c.p.x << "," << c.p.y;
        if (c.inSquare) {
            EXPECT_FALSE(ZoneContainsPoint(&s.zones->list, inverse, &c.p)) << c.p.x << "," << c.p.y;
        }
    }
}

TEST(ZoneShape, RandomPolygonsAgreeWithACrossingTest) {
    // A fixed seed repeats the same polygons and points on each run with the same library.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> coord(-1600, 1600);
    for (unsigned round = 0; round < 20; ++round) {
        Scratch s;
        bool convex = round % 2;
        // Even rounds use stars and odd ones convex shapes, growing from 3 to 98 points.
        std::vector<Coord2f> poly = RandomPolygon(rng, 3 + round * 5, convex);
        Zone *zone = s.Add(poly);
        unsigned checked = 0;
        for (unsigned i = 0; i < 3000; ++i) {
            Coord2f p{coord(rng), coord(rng)};
            double d = EdgeDistance(poly, p.x, p.y);
            // This close to an edge, float and double arithmetic may disagree about the side.
            if (d < 1e-3)
                continue;
            bool inside = Inside(poly, p.x, p.y);
            ASSERT_EQ(ZoneContainsPoint(&s.zones->list, zone, &p) != 0, inside) << round << ": " << p.x << "," << p.y;
            // Circles: the fast reciprocal leaves a few units of doubt near the boundary. The test
            // is exact for convex zones; elsewhere the lines of the tree reach past their edges,
            // so it may refuse a circle that fits, never accept one that does not.
            float r = 60;
            // For a radius of 60 this skips points 48 to 72 units from the boundary.
            if (std::fabs(d - r) > 12) {
                bool circle = inside && d >= r;
                bool answer = ZoneContainsCircle(&s.zones->list, zone, &p, r) != 0;
                if (convex) {
                    ASSERT_EQ(answer, circle) << round << ": " << p.x << "," << p.y << " d " << d;
                } else {
                    ASSERT_TRUE(!answer || circle) << round << ": " << p.x << "," << p.y << " d " << d;
                }
                ++checked;
            }
        }
        // Guards against a round that passes because the skips left almost nothing to compare.
        EXPECT_GT(checked, 1000u);
    }
}

TEST(ZoneShape, ARadiusZeroCircleIsThePointTestOffTheLines) {
    Scratch s;
    Zone *zone = s.Add(kSquare);
    // Each point is at least one unit off the lines through the square's sides, where the two
    // tests could differ.
    for (Coord2f p : {Coord2f{0, 0}, Coord2f{-101, 0}, Coord2f{483, -99}, Coord2f{600, 600}})
        EXPECT_EQ(ZoneContainsCircle(&s.zones->list, zone, &p, 0),
                  ZoneContainsPoint(&s.zones->list, zone, &p));
}

TEST(ZoneCoverage, ChunksOfEachLevel) {
    Scratch s;
    Zone *zone = s.Add(kSquare);
    // A chunk is 96 units wide at level 0 and doubles with each level, so two level-0 chunks share
    // a cell and a level-1 chunk is one cell. Level 3 spans four: chunk 0 takes cells 0 to 3,
    // mixing full, partial and outside, hence partial.
    struct Case {
        unsigned level;
        int cx, cy;
        unsigned expected;
    } cases[] = {
        {0, -1, 0, ZONE_COVER_PARTIAL}, {0, -2, 0, ZONE_COVER_PARTIAL},  // both cell -1
        {0, 0, 0, ZONE_COVER_FULL},     {0, 1, 1, ZONE_COVER_FULL},      // both cell 0
        {0, -3, 0, ZONE_COVER_NONE},    {1, 1, 1, ZONE_COVER_FULL},
        {1, 2, 0, ZONE_COVER_PARTIAL},  {2, 0, 0, ZONE_COVER_FULL},
        {3, 0, 0, ZONE_COVER_PARTIAL},  {3, -1, -1, ZONE_COVER_PARTIAL},
        {4, 1, 0, ZONE_COVER_NONE},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ZoneChunkCoverage(&s.zones->list, zone, c.level, c.cx, c.cy), c.expected)
            << c.level << " " << c.cx << "," << c.cy;
}

TEST(ZoneCoverage, AChunkReachingPastTheMaskIsNeverFull) {
    Scratch s(Rect2f{0, 0, 3072, 2304});
    Zone *zone = s.Add({{-500, -500}, {-500, 4000}, {4000, 4000}, {4000, -500}});
    // The map is 16 x 12 cells, and the mask stops there although the polygon reaches 4000.
    EXPECT_EQ(zone->maskRect[3], 12);
    EXPECT_EQ(ZoneChunkCoverage(&s.zones->list, zone, 4, 0, 0), ZONE_COVER_FULL);
    // A level-4 chunk spans 8 x 8 cells. This one needs rows 8 to 15 but the mask ends before row
    // 12, so full becomes partial; chunk (2, 0) starts at column 16, past the mask, and gets none.
    EXPECT_EQ(ZoneChunkCoverage(&s.zones->list, zone, 4, 0, 1), ZONE_COVER_PARTIAL);
    EXPECT_EQ(ZoneChunkCoverage(&s.zones->list, zone, 4, 2, 0), ZONE_COVER_NONE);
}
