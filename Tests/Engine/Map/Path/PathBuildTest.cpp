#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Base/Os/ByteOrder.h"
#include "Base/Rtl/Log.h"
#include "Engine/Map/Path/Path.h"
#include "Engine/Map/Services/MsChunk.h"
#include "Tests/TestSupport.h"

namespace {

const u32 GUID[4] = {1, 2, 3, 4};
// Passed to each import as the map's bounds. The walls used here fit well inside; the tallest
// outline reaches y 2,200.
const float RECT[4] = {-4096, -4096, 4096, 4096};

// Puts the endpoints in a fixed order whatever order the caller used: start has the larger y, or
// the larger x when both y are equal. Seg(0, 5, 10, 5) therefore starts at (10, 5) and ends at (0,
// 5). The vector is taken after the swap, so it runs from start to end.
PathSegment Seg(double x0, double y0, double x1, double y1) {
    PathSegment s{};
    if (y1 > y0 || (y1 == y0 && x1 > x0)) {
        std::swap(x0, x1);
        std::swap(y0, y1);
    }
    s.start = {x0, y0};
    s.end = {x1, y1};
    s.vector = {x1 - x0, y1 - y0};
    s.portal = -1;
    return s;
}

// ---- segment intersection tree ---------------------------------------------------------------

struct CutCase {
    const char *name;
    // Inserted first, in this order, to fill the tree; their own cuts are not checked.
    std::vector<PathSegment> before;
    PathSegment segment;
    std::vector<PathCut> cuts;  // empty: adds nothing
    PathPointD clippedStart, clippedEnd;
};

TEST(PathBsp, CutsAgainstEarlierSegments) {
    // A cut's t runs from 0 at the start to 1 at the end of the segment as passed in, even if part
    // of it is clipped away. In the "overlap at one end" case y runs from 20 to 5 and the earlier
    // wall takes over at y 10, so t is 10 / 15 = 2/3 and the clipped end is (0, 10). isNew is 0
    // where the cut falls on an endpoint already in the tree, and 1 elsewhere, a T junction
    // included.
    const CutCase cases[] = {
        {"first segment", {}, Seg(0, 10, 0, 0), {{0, 1}, {1, 1}}, {0, 10}, {0, 0}},
        {"same segment twice", {Seg(0, 10, 0, 0)}, Seg(0, 10, 0, 0), {}, {}, {}},
        {"inside an earlier one", {Seg(0, 10, 0, 0)}, Seg(0, 8, 0, 2), {}, {}, {}},
        {"overlap at one end keeps the rest", {Seg(0, 10, 0, 0)}, Seg(0, 20, 0, 5),
         {{0, 1}, {2.0 / 3.0, 0}}, {0, 20}, {0, 10}},
        {"ends on an endpoint", {Seg(0, 10, 0, 0)}, Seg(10, 20, 0, 10), {{0, 1}, {1, 0}}, {10, 20}, {0, 10}},
        {"T junction stays new", {Seg(0, 10, 0, 0)}, Seg(10, 5, 0, 5), {{0, 1}, {1, 1}}, {10, 5}, {0, 5}},
        {"crossing cut", {Seg(0, 10, 0, 0)}, Seg(4, 7, -4, 3), {{0, 1}, {0.5, 1}, {1, 1}}, {4, 7}, {-4, 3}},
        {"through an endpoint", {Seg(0, 10, 0, 0)}, Seg(-5, 15, 5, 5), {{0, 1}, {0.5, 0}, {1, 1}}, {-5, 15}, {5, 5}},
        {"parallel apart", {Seg(0, 10, 0, 0)}, Seg(1, 10, 1, 0), {{0, 1}, {1, 1}}, {1, 10}, {1, 0}},
        {"covers an earlier one in the middle", {Seg(0, 6, 0, 4)}, Seg(0, 10, 0, 0),
         {{0, 1}, {0.4, 0}, {0.6, 0}, {1, 1}}, {0, 10}, {0, 0}},
    };
    for (const CutCase &c : cases) {
        SCOPED_TRACE(c.name);
        PathBspTree *tree = PathBspCreate();
        const PathCut *cuts;
        PathSegment clipped;
        // These calls reuse the same outputs, so only the results of the insert after the loop are
        // left to compare.
        for (const PathSegment &s : c.before)
            PathBspInsert(tree, s, &cuts, &clipped);
        unsigned n = PathBspInsert(tree, c.segment, &cuts, &clipped);
        ASSERT_EQ(n, c.cuts.size());
        for (unsigned i = 0; i < n; ++i) {
            EXPECT_DOUBLE_EQ(cuts[i].t, c.cuts[i].t) << i;
            EXPECT_EQ(cuts[i].isNew, c.cuts[i].isNew) << i;
        }
        // A count of 0 means the segment was wholly covered, so there is no remaining piece whose
        // ends could be compared.
        if (n) {
            EXPECT_DOUBLE_EQ(clipped.start.x, c.clippedStart.x);
            EXPECT_DOUBLE_EQ(clipped.start.y, c.clippedStart.y);
            EXPECT_DOUBLE_EQ(clipped.end.x, c.clippedEnd.x);
            EXPECT_DOUBLE_EQ(clipped.end.y, c.clippedEnd.y);
        }
        // Comes after the last read of cuts, which the insert set to storage this test neither
        // allocates nor frees.
        PathBspDestroy(tree);
    }
}

TEST(PathBsp, EarlierSegmentIsNotCutAgain) {
    // The crossing is found once, by the later segment; inserting the earlier one's twin finds it
    // collinear and covered.
    PathBspTree *tree = PathBspCreate();
    const PathCut *cuts;
    PathSegment clipped;
    PathBspInsert(tree, Seg(0, 10, 0, 0), &cuts, &clipped);
    // Three cuts: the start, the crossing at (0, 5) and the end.
    EXPECT_EQ(PathBspInsert(tree, Seg(4, 7, -4, 3), &cuts, &clipped), 3u);
    EXPECT_EQ(PathBspInsert(tree, Seg(0, 10, 0, 0), &cuts, &clipped), 0u);
    EXPECT_EQ(PathBspInsert(tree, Seg(4, 7, -4, 3), &cuts, &clipped), 0u);
    PathBspDestroy(tree);
}

// ---- the build -------------------------------------------------------------------------------

struct Ring {
    // Lists each corner once; AddRing supplies the closing point. At least one point is needed,
    // since the index is taken modulo the count.
    std::vector<std::pair<float, float>> points;
    u16 map = 0;
    int portalEdge = -1;  // the edge from point i to i + 1 that is a portal line
    u16 portalId = 0, otherMap = 0;
    u32 portalFlags = 0;
};

// Writes one point more than the ring has. Each point starts a wall to the next, and the extra
// copy of the first point closes the outline. That copy is marked as starting no wall; otherwise a
// stray wall would run on to whatever is appended next. ROOM gives five points, the fifth being
// (0, 0) again.
void AddRing(const Ring &r, std::vector<PathPoint> *out) {
    for (size_t i = 0; i <= r.points.size(); ++i) {
        PathPoint p{};
        p.x = r.points[i % r.points.size()].first;
        p.y = r.points[i % r.points.size()].second;
        p.map = r.map;
        if (i == r.points.size())
            p.flags = PATH_POINT_NO_START;
        // With the default of -1 no index matches and the ring is plain wall. The flags are or-ed
        // in so that a mark set above is kept.
        if ((int)i == r.portalEdge) {
            p.flags |= PATH_POINT_PORTAL | r.portalFlags;
            p.portalId = r.portalId;
            p.otherMap = r.otherMap;
        }
        out->push_back(p);
    }
}
// Puts a seed among the collision points, which lets a test seed a map other than 0. The seeds for
// map 0 come from the stripped payload instead.
void AddSeed(float x, float y, u16 map, std::vector<PathPoint> *out) {
    PathPoint p{};
    p.x = x;
    p.y = y;
    p.map = map;
    p.flags = PATH_POINT_SEED;
    out->push_back(p);
}

// The inputs the import reads, as a test gives them.
struct Scene {
    std::vector<PathPoint> points;
    // Indexed by map: in the bridge test entry 1 is 5, and map 1 comes out with propIndex 5.
    std::vector<u16> propIndexes;
    std::vector<PathPlacement> placements;
};
// Not owned. The import calls below are plain function pointers and cannot capture a scene, so
// they find it here; it must be set before PathImport runs.
Scene *g_scene;

// Terrain reports a grid of 0 by 0 and the first props call adds nothing, so the walls of every
// map, decks included, arrive through the collision call.
const PathImportCalls s_sceneCalls = {
    [](ClientTerrain *, Coord2u *dims, TArray<float> *) { *dims = {0, 0}; },
    [](CollisionElement *, TArray<PathPoint> *points, TArray<Coord2f> *) {
        for (const PathPoint &p : g_scene->points)
            points->Add(p);
    },
    [](Props *, TArray<PathPoint> *, TArray<Coord2f> *) {},
    [](Props *, unsigned *count) -> const u16 * {
        *count = (unsigned)g_scene->propIndexes.size();
        // Hands out the scene's own array, so the vector must not change while the import is using
        // it.
        return g_scene->propIndexes.data();
    },
    [](ZonesElement *, TArray<PathPlacement> *out) {
        for (const PathPlacement &p : g_scene->placements)
            out->Add(p);
    },
};

// Makes the smallest input these tests import: header, seeds, stored checksum and end mark, in
// that order. Seeds are flattened to x, y pairs, so {{10, 10}, {90, 10}} is written as 10, 10, 90,
// 10 with a count of 2.
std::vector<u8> Stripped(const std::vector<std::pair<float, float>> &seeds, u32 checksum) {
    TArray<u8> out;
    PathWriteHeader(MAP_STAGE_STRIP, 7, &out);
    std::vector<float> xy;
    for (auto [x, y] : seeds) {
        xy.push_back(x);
        xy.push_back(y);
    }
    PathWriteSeeds(MAP_STAGE_STRIP, (unsigned)seeds.size(), xy.data(), &out);
    PathWriteChecksum(MAP_STAGE_STRIP, checksum, 0, &out);
    PathWriteEnd(MAP_STAGE_STRIP, &out);
    return std::vector<u8>(out.Ptr(), out.Ptr() + out.Count());
}

// Owns path and destroys it. A copy would destroy it a second time, so tests pass a pointer, and
// each Built takes one Build. The destructor body runs before the members go, so bloated still
// exists while the path is destroyed.
struct Built {
    BOOL ok = FALSE;
    PathImportResult result{};
    std::vector<u8> bloated;
    PathState *path = nullptr;
    std::vector<std::string> log;
    ~Built() {
        if (path)
            PathDestroy(path);
    }
};

// Runs one import and, if it succeeds, loads the output. A failed import leaves path null and the
// reasons in log. The stored argument is the checksum written into the payload, which the import
// compares with the one it computes.
void Build(Scene &scene, const std::vector<std::pair<float, float>> &seeds, Built *b,
           u32 stored = 0) {
    CTestLog log;
    g_scene = &scene;
    PathSetImportCalls(&s_sceneCalls);
    std::vector<u8> strip = Stripped(seeds, stored);
    TArray<u8> out;
    b->ok = PathImport(0, RECT, 0, (u32)strip.size(), strip.data(), nullptr, nullptr, nullptr,
                       nullptr, nullptr, &out, &b->result);
    PathSetImportCalls(nullptr);
    b->bloated.assign(out.Ptr(), out.Ptr() + out.Count());
    if (b->ok)
        b->path = PathBloat(GUID, (u32)b->bloated.size(), b->bloated.data(), nullptr);
    // Taken last, so that lines logged while loading are kept as well as those from the import.
    b->log = log.Take();
}

bool Logged(const Built &b, const std::string &text) {
    for (const std::string &line : b.log)
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

// Adds up half the sum of top and bottom widths times the height. The total equals the floor area
// only if trapezoids neither overlap nor leave gaps, so it checks the build without fixing how the
// floor is split. A strip 100 wide and 40 high adds 0.5 * (100 + 100) * 40 = 4,000.
double Area(const PathMap &m) {
    double a = 0;
    for (u32 i = 0; i < m.trapezoidCount; ++i) {
        const PathTrapezoid &t = m.trapezoids[i];
        a += 0.5 * ((t.xRightTop - t.xLeftTop) + (t.xRightBottom - t.xLeftBottom)) * (t.yTop - t.yBottom);
    }
    return a;
}

bool Located(PathState *path, float x, float y, u32 plane = 0) {
    AgentPoint p{x, y, plane, nullptr};
    return FindTrapezoid(path, p) != nullptr;
}

// Every neighbour link has its way back.
void ExpectSymmetricLinks(const PathMap &m) {
    // A trapezoid has two slots above and two below, and empty ones are null. If t names n as
    // above, one of n's two lower slots must name t, and the reverse for below.
    for (u32 i = 0; i < m.trapezoidCount; ++i) {
        const PathTrapezoid &t = m.trapezoids[i];
        for (const PathTrapezoid *n : t.above) {
            if (n) {
                EXPECT_TRUE(n->below[0] == &t || n->below[1] == &t) << i;
            }
        }
        for (const PathTrapezoid *n : t.below) {
            if (n) {
                EXPECT_TRUE(n->above[0] == &t || n->above[1] == &t) << i;
            }
        }
    }
}

// Direction matters when adding rings: ROOM runs counterclockwise and PILLAR clockwise, so in both
// the floor lies to the left of each edge.
const Ring ROOM{{{0, 0}, {100, 0}, {100, 100}, {0, 100}}};
const Ring PILLAR{{{40, 40}, {40, 60}, {60, 60}, {60, 40}}};

TEST(PathBuild, RoomWithPillar) {
    Scene scene;
    AddRing(ROOM, &scene.points);
    AddRing(PILLAR, &scene.points);
    Built b;
    Build(scene, {{10, 10}}, &b);
    ASSERT_TRUE(b.ok);
    ASSERT_TRUE(b.path);
    const PathMap &m = b.path->staticData->map[0];
    EXPECT_NEAR(Area(m), 100 * 100 - 20 * 20, 1e-3);
    EXPECT_EQ(m.startPointCount, 1u);
    EXPECT_EQ(m.startPoints[0].x, 8.0f);  // quantised to a multiple of 4
    ExpectSymmetricLinks(m);
    // Probes below, above, left and right of the pillar must hit floor; its centre and two points
    // outside the room must not.
    EXPECT_TRUE(Located(b.path, 50, 20));
    EXPECT_TRUE(Located(b.path, 50, 80));
    EXPECT_TRUE(Located(b.path, 20, 50));
    EXPECT_TRUE(Located(b.path, 80, 50));
    EXPECT_FALSE(Located(b.path, 50, 50));
    EXPECT_FALSE(Located(b.path, -10, 50));
    EXPECT_FALSE(Located(b.path, 50, 110));
}

// The build's output is compared with a checksum the server stores: these values must come out
// the same in every configuration and on every machine.
TEST(PathBuild, ChecksumsOfKnownScenes) {
    Scene room;
    AddRing(ROOM, &room.points);
    // Copied before the pillar is added, so each scene starts from the same bare room.
    Scene pillar = room;
    AddRing(PILLAR, &pillar.points);
    pillar.placements = {{30, 70, 5}, {80, 20, 12}};
    Scene crossing = room;
    // The two triangles cross each other, for example near (52.7, 47.3). Cut points that are not
    // whole numbers thus enter the checksum, which would show any difference in rounding.
    AddRing(Ring{{{10, 10}, {90, 80}, {85, 85}}}, &crossing.points);
    AddRing(Ring{{{10, 90}, {95, 5}, {80, 30}}}, &crossing.points);
    const struct {
        const char *name;
        Scene *scene;
        u32 checksum;
    } cases[] = {
        {"room", &room, 3316855801u},
        {"pillar with obstacles", &pillar, 1625582576u},
        {"crossing walls", &crossing, 606967692u},
    };
    for (const auto &c : cases) {
        Built b;
        Build(*c.scene, {{5, 5}}, &b);
        ASSERT_TRUE(b.ok) << c.name;
        EXPECT_EQ(b.result.checksum, c.checksum) << c.name;
    }
}

TEST(PathBuild, SameOutputEveryTime) {
    Scene scene;
    AddRing(ROOM, &scene.points);
    AddRing(PILLAR, &scene.points);
    Built a, b;
    Build(scene, {{10, 10}}, &a);
    Build(scene, {{10, 10}}, &b);
    // Compares the whole output byte by byte, which is stricter than comparing checksums alone.
    EXPECT_EQ(a.bloated, b.bloated);
    EXPECT_EQ(a.result.checksum, b.result.checksum);
}

TEST(PathBuild, ChecksumMismatchMarksOutOfSync) {
    Scene scene;
    AddRing(ROOM, &scene.points);
    // Built only to learn the checksum, which the next two builds are given as their stored value.
    Built first;
    Build(scene, {{10, 10}}, &first);
    ASSERT_TRUE(first.ok);
    Built same;
    Build(scene, {{10, 10}}, &same, first.result.checksum);
    ASSERT_TRUE(same.path);
    EXPECT_EQ(same.result.mismatch, 0);
    EXPECT_TRUE(PathIsValid(same.path));
    // A moved seed changes the built data: the stored value no longer matches.
    Built moved;
    Build(scene, {{20, 10}}, &moved, first.result.checksum);
    // A mismatch does not fail the import: the path still loads, but it is reported as not valid.
    ASSERT_TRUE(moved.path);
    EXPECT_EQ(moved.result.mismatch, 1);
    EXPECT_FALSE(PathIsValid(moved.path));
}

TEST(PathBuild, DegenerateCases) {
    {
        SCOPED_TRACE("a repeated wall adds nothing");
        Scene once, twice;
        AddRing(ROOM, &once.points);
        AddRing(ROOM, &twice.points);
        AddRing(ROOM, &twice.points);
        Built a, b;
        Build(once, {{10, 10}}, &a);
        Build(twice, {{10, 10}}, &b);
        ASSERT_TRUE(a.ok && b.ok);
        EXPECT_EQ(a.result.checksum, b.result.checksum);
    }
    {
        SCOPED_TRACE("two walls at one y are spliced");
        Scene scene;
        // The notch's floor and the room's floor share y = 0: a zero-height strip between them.
        AddRing(Ring{{{0, 0}, {40, 0}, {40, 20}, {60, 20}, {60, 0}, {100, 0}, {100, 100}, {0, 100}}},
                &scene.points);
        Built b;
        Build(scene, {{10, 50}}, &b);
        ASSERT_TRUE(b.path);
        const PathMap &m = b.path->staticData->map[0];
        // A zero-height strip adds nothing to the area, so the area check below could not reveal
        // one that was left in.
        for (u32 i = 0; i < m.trapezoidCount; ++i)
            EXPECT_GT(m.trapezoids[i].yTop, m.trapezoids[i].yBottom) << i;
        EXPECT_NEAR(Area(m), 100 * 100 - 20 * 20, 1e-3);
        ExpectSymmetricLinks(m);
    }
    {
        SCOPED_TRACE("an open outline leaks to infinity");
        Scene scene;
        Ring open = ROOM;
        AddRing(open, &scene.points);
        // Index 3 is (0, 100). With no wall starting there, the one down to (0, 0) is missing and
        // the room is open to the west.
        scene.points[3].flags = PATH_POINT_NO_START;  // no wall from (100, 100) to (0, 100)
        Built b;
        Build(scene, {{10, 10}}, &b);
        EXPECT_FALSE(b.ok);
        EXPECT_TRUE(Logged(b, "Failure: Infinite trapezoid bounds"));
        EXPECT_TRUE(Logged(b, "Failed to build path map for map index 0"));
    }
    {
        SCOPED_TRACE("a region without a seed is gone");
        Scene scene;
        AddRing(ROOM, &scene.points);
        AddRing(Ring{{{200, 0}, {300, 0}, {300, 100}, {200, 100}}}, &scene.points);
        Built b;
        Build(scene, {{10, 10}}, &b);
        ASSERT_TRUE(b.path);
        // Both rooms are closed and equal in size. Only the one holding the seed is kept, so the
        // area is 10,000 and not 20,000.
        EXPECT_NEAR(Area(b.path->staticData->map[0]), 100 * 100, 1e-3);
        EXPECT_TRUE(Located(b.path, 50, 50));
        EXPECT_FALSE(Located(b.path, 250, 50));
    }
}

TEST(PathBuild, SelfPortalHalvesOneNotCrossed) {
    // A portal line across the room joining the map to itself: both halves keep a portal record,
    // and the one on the side named by the flags may not be crossed.
    Scene scene;
    AddRing(ROOM, &scene.points);
    // otherMap stays 0, the same as the points' own map, which is what makes this portal lead back
    // to its own map.
    PathPoint a{}, c{};
    a.x = 50;
    a.y = 0;
    a.flags = PATH_POINT_PORTAL | 8;
    a.portalId = 0x8001;
    c.x = 50;
    c.y = 100;
    c.flags = PATH_POINT_NO_START;
    scene.points.push_back(a);
    scene.points.push_back(c);
    Built b;
    // One seed on each side of the line x = 50, so that each half has its own start.
    Build(scene, {{10, 10}, {90, 10}}, &b);
    // The last log line explains a failure. The empty check is needed because back() on an empty
    // vector is undefined.
    ASSERT_TRUE(b.path) << (b.log.empty() ? "" : b.log.back());
    const PathMap &m = b.path->staticData->map[0];
    ASSERT_EQ(m.portalCount, 2u);
    const u8 sides[2] = {m.portals[0].sides, m.portals[1].sides};
    // Comparing the two results with != demands that exactly one of the portals has sides equal to
    // 4; both or neither fails.
    EXPECT_TRUE((sides[0] == 4) != (sides[1] == 4)) << (int)sides[0] << " " << (int)sides[1];
    for (u32 i = 0; i < m.portalCount; ++i)
        EXPECT_GT(m.portals[i].trapezoidCount, 0u);
}

TEST(PathBuild, BridgePortalCutAtTerrainPortalEnds) {
    // Terrain east of x = 40 whose west wall is a portal from y 30 to 70; a deck on map 1 west of
    // it whose whole east edge is the same portal line. The deck's portal trapezoids stop where the terrain's
    // portal ends.
    Scene scene;
    // The west wall is split at y 70 and y 30 so that its middle part is an edge of its own and
    // can be the portal; the parts above and below it stay plain walls.
    Ring terrain{{{40, 0}, {100, 0}, {100, 100}, {40, 100}, {40, 70}, {40, 30}}};
    terrain.portalEdge = 4;  // (40, 70) down to (40, 30)
    terrain.portalId = 0x8000;
    terrain.otherMap = 1;
    terrain.portalFlags = 8;
    AddRing(terrain, &scene.points);
    Ring deck{{{40, 0}, {40, 100}, {-60, 100}, {-60, 0}}};
    deck.map = 1;
    deck.portalEdge = 0;
    // Both rings carry the same portal id and each names the other's map. The check on p.pair
    // below shows that the two were joined.
    deck.portalId = 0x8000;
    deck.otherMap = 0;
    deck.portalFlags = 0x10;
    AddRing(deck, &scene.points);
    AddSeed(0, 50, 1, &scene.points);
    scene.propIndexes = {0, 5};
    Built b;
    Build(scene, {{60, 50}}, &b);
    ASSERT_TRUE(b.path) << (b.log.empty() ? "" : b.log.back());
    ASSERT_EQ(b.path->staticData->map.Count(), 2u);
    const PathMap &deckMap = b.path->staticData->map[1];
    ASSERT_EQ(deckMap.portalCount, 1u);
    const PathPortal &p = deckMap.portals[0];
    ASSERT_GT(p.trapezoidCount, 0u);
    // The portal's trapezoids are listed from top to bottom: the first one's top is at 70 and the
    // last one's bottom at 30, although the deck's edge runs from 100 to 0.
    EXPECT_EQ(p.trapezoids[0]->yTop, 70.0f);
    EXPECT_EQ(p.trapezoids[p.trapezoidCount - 1]->yBottom, 30.0f);
    EXPECT_TRUE(p.pair);
    EXPECT_EQ(b.path->staticData->map[1].propIndex, 5u);
}

TEST(PathBuild, FaultsFailTheImport) {
    // Each case fills a fresh scene through make, and line is a piece of text that must appear
    // somewhere in the log. This ties the failure to its expected cause.
    struct Case {
        const char *name;
        std::function<void(Scene *)> make;
        std::vector<std::pair<float, float>> seeds;
        const char *line;
    };
    const Case cases[] = {
        {"no segments", [](Scene *) {}, {{10, 10}}, "Failed to build path map for map index 0"},
        {"seed out of range", [](Scene *s) { AddRing(ROOM, &s->points); }, {{131071, 10}},
         "out of range"},
        {"prop layer without segments",
         [](Scene *s) {
             // Outlines go to maps 0 and 2, which leaves map 1 in between with no walls; that is
             // the map the log must name.
             AddRing(ROOM, &s->points);
             Ring deck = ROOM;
             deck.map = 2;
             AddRing(deck, &s->points);
         },
         {{10, 10}}, "Failed to build path map for map index 1"},
        {"seeds reach nothing", [](Scene *s) { AddRing(ROOM, &s->points); }, {{400, 400}},
         "Failed to build path map for map index 0"},
        {"more than 1,023 trapezoids along one portal",
         [](Scene *s) {
             // A toothed east wall: each tooth's corners cut the strip along the west portal.
             Ring comb;
             // Tooth i has corners at y 2i and 2i + 1, so 1,100 teeth put a corner at each whole y
             // from 0 to 2,199. That gives far more strips along the west wall than the 1,023
             // allowed.
             comb.points.push_back({0, 0});
             for (int i = 0; i < 1100; ++i) {
                 comb.points.push_back({20, 2.0f * (float)i});
                 comb.points.push_back({22, 2.0f * (float)i + 1});
             }
             comb.points.push_back({0, 2200});
             comb.portalEdge = (int)comb.points.size() - 1;  // (0, 2200) down to (0, 0)
             comb.portalId = 0x8000;
             comb.otherMap = 0;
             comb.portalFlags = 8;
             AddRing(comb, &s->points);
         },
         {{4, 4}}, "def->trapezoidCount < 1024"},
        {"portal into a map that is not built",
         [](Scene *s) {
             Ring room = ROOM;
             room.portalEdge = 3;  // (0, 100) down to (0, 0)
             room.portalId = 0x8000;
             room.otherMap = 1;
             room.portalFlags = 8;
             AddRing(room, &s->points);
         },
         {{10, 10}}, "which was not built"},
        {"fewer maps than props", [](Scene *s) {
             AddRing(ROOM, &s->points);
             // Three entries against the single map that the room produces.
             s->propIndexes = {0, 1, 1};
         },
         {{10, 10}}, "pathable props but only 1 pathing maps"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        c.make(&scene);
        Built b;
        Build(scene, c.seeds, &b);
        EXPECT_FALSE(b.ok);
        EXPECT_TRUE(Logged(b, c.line));
    }
}

TEST(PathBuild, NonFinitePointsAreDropped) {
    Scene scene;
    AddRing(ROOM, &scene.points);
    // With no flags set, this point starts a wall to the next one, giving a segment with a NaN
    // end. It must be dropped with a log line while the room around it still builds.
    PathPoint bad{};
    bad.x = std::numeric_limits<float>::quiet_NaN();
    bad.y = 5;
    PathPoint end{};
    end.x = 5;
    end.y = 5;
    end.flags = PATH_POINT_NO_START;
    scene.points.push_back(bad);
    scene.points.push_back(end);
    Built b;
    Build(scene, {{10, 10}}, &b);
    EXPECT_TRUE(b.ok);
    EXPECT_TRUE(Logged(b, "Degenerate pathing segment"));
}

TEST(PathBuild, DamagedStrippedPayloadsFail) {
    Scene scene;
    AddRing(ROOM, &scene.points);
    g_scene = &scene;
    PathSetImportCalls(&s_sceneCalls);
    std::vector<u8> strip = Stripped({{10, 10}}, 0);
    // Tries each length from 0 to one byte short of the whole, so a cut at any position, inside a
    // field or between two, must be refused.
    for (size_t cut = 0; cut < strip.size(); ++cut) {
        TArray<u8> out;
        EXPECT_FALSE(PathImport(0, RECT, 0, (u32)cut, strip.data(), nullptr, nullptr, nullptr,
                                nullptr, nullptr, &out))
            << cut;
    }
    std::vector<u8> fast = strip;
    // Replaces only bytes 5 to 8 and keeps the full length, so the refusal must come from this
    // value and not from missing data.
    StoreU32Le(fast.data() + 5, PATH_SEQUENCE_FAST_SAVE);
    TArray<u8> out;
    EXPECT_FALSE(PathImport(0, RECT, 0, (u32)fast.size(), fast.data(), nullptr, nullptr, nullptr,
                            nullptr, nullptr, &out));
    // Build is not used here, so the calls must be removed by hand or later tests would still run
    // with them.
    PathSetImportCalls(nullptr);
}

}  // namespace
