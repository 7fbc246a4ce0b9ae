/*
 * Loads binary path fixtures and checks loading, refusal of damaged data, writing, the obstacle
 * grid, point location, route search and straight walks. Fixture bytes go through Load into a
 * PathState, which Loaded frees at the end of a test, while the damage tests first use Records and
 * At to find the bytes they alter. Route and Advance wrap the two queries and return just the
 * points reported. One PathState serves many searches in a row, so Route also checks that each
 * search leaves the shared scratch lists empty. Map procs are process-wide, so the test that sets
 * them has to reset them.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "Base/Os/ByteOrder.h"
#include "Base/Rtl/Log.h"
#include "Engine/Map/Path/Path.h"
#include "Engine/Map/Services/MapProcs.h"
#include "Engine/Map/Services/MsChunk.h"
#include "Tests/TestSupport.h"

namespace PathTestNs {

namespace {

// Stands for "no contact" in the obstacle tests and is the default cost limit in Route.
const float INF = std::numeric_limits<float>::infinity();
const u32 GUID[4] = {1, 2, 3, 4};

std::string Fixture(const char *name) {
    return TestReadFile(TestDataPath((std::string("Path/") + name).c_str()));
}

// Returns null when the payload is refused; otherwise the caller owns the state and must pass it
// to PathDestroy.
PathState *Load(const std::string &bytes) {
    return PathBloat(GUID, (u32)bytes.size(), bytes.data(), nullptr);
}

// Owns one loaded state for the length of a scope. The path is null after a refused load, so the
// destructor tests it first. Hand it on by reference or through its pointer, since a copy would
// destroy the same state again.
struct Loaded {
    explicit Loaded(const char *name) : path(Load(Fixture(name))) {}
    ~Loaded() {
        if (path)
            PathDestroy(path);
    }
    PathState *path;
};

// Where each record of a bloated payload lies: top-level ones and those inside tag 8 in order.
struct Record {
    unsigned tag;
    size_t offset;  // of the payload
    u32 length;
    // Tells apart equal tags at the two levels; TRUE means that the record lies inside the maps
    // record.
    BOOL inMaps;
};

// Walks the framing by itself, starting past the 12-byte header. Each successful header read
// leaves the cursor on the payload, so the offset is taken before the cursor moves on by the
// length. The walk ends when no further header can be read.
std::vector<Record> Records(const std::string &bytes) {
    std::vector<Record> out;
    const u8 *begin = (const u8 *)bytes.data();
    const u8 *cursor = begin + 12, *end = begin + bytes.size();
    unsigned tag;
    u32 length;
    while (MsChunkReadHeader(MAP_STAGE_BLOAT, &cursor, end, &tag, &length)) {
        out.push_back({tag, (size_t)(cursor - begin), length, FALSE});
        if (tag == PATH_TAG_MAPS) {
            // The maps payload opens with a 4-byte map count, and the nested records start right
            // after it.
            const u8 *inner = cursor + 4, *innerEnd = cursor + length;
            unsigned innerTag;
            u32 innerLength;
            while (inner < innerEnd &&
                   MsChunkReadHeader(MAP_STAGE_BLOAT, &inner, innerEnd, &innerTag, &innerLength)) {
                out.push_back({innerTag, (size_t)(inner - begin), innerLength, TRUE});
                inner += innerLength;
            }
        }
        // Steps over the whole record, nested ones included, so the inner walk needs its own
        // cursor.
        cursor += length;
    }
    return out;
}

// The payload offset of the n-th record with the tag (inside tag 8 for map records).
size_t At(const std::string &bytes, unsigned tag, unsigned n = 0, BOOL inMaps = TRUE) {
    // The countdown sits last in the condition and so runs for matching records only. With n = 1
    // the first match compares 1 with 0 and leaves n at 0, and the second match is returned.
    for (const Record &r : Records(bytes))
        if (r.tag == tag && r.inMaps == inMaps && n-- == 0)
            return r.offset;
    // This failure does not stop the test; the caller goes on with offset 0, so look at this
    // message before any later one.
    ADD_FAILURE() << "no record " << tag;
    return 0;
}

// Overwrites four bytes in place, little-endian whatever the host. The size stays the same, so
// offsets found earlier remain right.
void Put32(std::string *bytes, size_t at, u32 v) {
    StoreU32Le(&(*bytes)[at], v);
}
void Put16(std::string *bytes, size_t at, u16 v) {
    StoreU16Le(&(*bytes)[at], v);
}

// Replaces a top-level record with another one.
void Splice(std::string *bytes, unsigned tag, const TArray<u8> &record) {
    // The new record must bring its own framing, because the 5 bytes ahead of the payload (a
    // one-byte tag and a 32-bit length) are replaced too. Records works from the bytes as they
    // were, so its offsets are stale after the replacement and the loop has to end there.
    for (const Record &r : Records(*bytes)) {
        if (r.tag == tag && !r.inMaps) {
            bytes->replace(r.offset - 5, r.length + 5, (const char *)record.Ptr(), record.Count());
            return;
        }
    }
    ADD_FAILURE() << "no record " << tag;
}

TEST(PathBloat, FixturesLoadWithIdsAcrossMaps) {
    for (const char *name : {"LRoom.bin", "PillarRoom.bin", "Bridge.bin", "BlockedDeck.bin",
                             "OneWayPortal.bin"}) {
        SCOPED_TRACE(name);
        Loaded l(name);
        ASSERT_TRUE(l.path);
        EXPECT_TRUE(PathIsValid(l.path));
        const PathStaticData *data = l.path->staticData;
        // Both counters live outside the map loop, because ids run on from one map to the next.
        // Trapezoids count from 0; x, y and sink nodes share one sequence from 1, in that order
        // within each map. If the first map has 3 trapezoids, the second one starts at id 3.
        u32 nextTrap = 0, nextNode = 1;
        for (const PathMap &map : data->map) {
            for (u32 i = 0; i < map.trapezoidCount; ++i)
                EXPECT_EQ(map.trapezoids[i].id, nextTrap++);
            for (u32 i = 0; i < map.xNodeCount; ++i)
                EXPECT_EQ(map.xNodes[i].id, nextNode++);
            for (u32 i = 0; i < map.yNodeCount; ++i)
                EXPECT_EQ(map.yNodes[i].id, nextNode++);
            for (u32 i = 0; i < map.sinkNodeCount; ++i)
                EXPECT_EQ(map.sinkNodes[i].id, nextNode++);
        }
        EXPECT_EQ(data->trapezoidTotal, nextTrap);
        EXPECT_EQ(l.path->trapezoidNodes.Count(), nextTrap);
        // Map 0 is the terrain and belongs to no prop, which is marked by all bits set.
        EXPECT_EQ(data->map[0].propIndex, 0xFFFFFFFFu);
    }
    Loaded bridge("Bridge.bin");
    const PathStaticData *data = bridge.path->staticData;
    ASSERT_EQ(data->map.Count(), 2u);
    EXPECT_EQ(data->map[1].propIndex, 5u);
    EXPECT_EQ(data->map[1].propLayer, 0u);
    const PathPortal &west = data->map[0].portals[0];
    ASSERT_TRUE(west.pair);
    // Pairing has to be mutual: following pair twice leads back to the same portal.
    EXPECT_EQ(west.pair->pair, &west);
    EXPECT_EQ(west.pair->map, 1);
    Loaded blocked("BlockedDeck.bin");
    // A portal without a partner is accepted by the loader and keeps a null pair.
    EXPECT_FALSE(blocked.path->staticData->map[1].portals[1].pair);

    u32 prop = 0, layer = 0;
    PathGetProp(bridge.path, 0, &prop, &layer);
    EXPECT_EQ(prop, 0xFFFFFFFFu);
    EXPECT_EQ(layer, 0xFFFFFFFFu);
    EXPECT_EQ(PathGetPropMap(bridge.path, 5, 0), 1u);
    // An unknown layer or prop gives 0, which is also the terrain's index, so 0 means that no prop
    // map was found.
    EXPECT_EQ(PathGetPropMap(bridge.path, 5, 1), 0u);
    EXPECT_EQ(PathGetPropMap(bridge.path, 6, 0), 0u);
}

TEST(PathBloat, ChecksumMismatchLoadsOutOfSync) {
    std::string bytes = Fixture("LRoom.bin");
    // The checksum payload is 5 bytes long, a 32-bit value and then one byte. Setting that last
    // byte still lets the payload load, but PathIsValid then reports FALSE.
    bytes[At(bytes, PATH_TAG_CHECKSUM, 0, FALSE) + 4] = 1;
    PathState *path = Load(bytes);
    ASSERT_TRUE(path);
    EXPECT_FALSE(PathIsValid(path));
    PathDestroy(path);
}

// Each case damages a fresh copy of one good payload and names the check that must catch it. The
// load has to fail with exactly one log line holding that name in parentheses, so a refusal by
// some other check does not pass.
TEST(PathBloat, DamagedPayloadsAreRefusedWithTheirCheck) {
    const std::string good = Fixture("Bridge.bin");
    const size_t trap = At(good, PATH_TAG_TRAPEZOIDS);
    const size_t deckPortals = At(good, PATH_TAG_PORTALS, 1);
    struct Case {
        const char *check;
        void (*damage)(std::string *bytes, const std::string &good);
    };
    // The lambdas are stored as plain function pointers and so cannot capture. Static locals can
    // be used without a capture, which is how these two offsets reach them.
    static size_t s_trap, s_deckPortals;
    s_trap = trap;
    s_deckPortals = deckPortals;
    // Offsets are measured in the good payload and hold for the copy, as the damage is done in
    // place or in a single splice. In a trapezoid a neighbour index comes first, the portal index
    // is at 16 and coordinates start by 20; 0x7FC00000 is a NaN. The top two bits of a node
    // reference choose its kind: 0 for x, 1 for y, 2 for sink, so 0x40000999 is y node 0x999.
    const Case cases[] = {
        {"neighbour index", [](std::string *b, const std::string &) { Put32(b, s_trap, 999); }},
        {"portal index", [](std::string *b, const std::string &) { Put16(b, s_trap + 16, 7); }},
        {"trapezoid not finite",
         [](std::string *b, const std::string &) { Put32(b, s_trap + 20, 0x7FC00000); }},
        {"trapezoid out of order",
         [](std::string *b, const std::string &) { Put32(b, s_trap + 28, std::bit_cast<u32>(1e6f)); }},
        {"root kind", [](std::string *b, const std::string &g) { (*b)[At(g, PATH_TAG_ROOT)] = 7; }},
        {"x node index",
         [](std::string *b, const std::string &g) { Put32(b, At(g, PATH_TAG_X_NODES) + 8, 0x3FFFFFFF); }},
        {"y node index",
         [](std::string *b, const std::string &g) { Put32(b, At(g, PATH_TAG_Y_NODES) + 4, 0x40000999); }},
        {"sink node index",
         [](std::string *b, const std::string &g) { Put32(b, At(g, PATH_TAG_Y_NODES) + 4, 0x80000999); }},
        {"vertex index",
         [](std::string *b, const std::string &g) { Put32(b, At(g, PATH_TAG_Y_NODES), 999); }},
        {"sink trapezoid index",
         [](std::string *b, const std::string &g) { Put32(b, At(g, PATH_TAG_SINK_NODES), 999); }},
        {"portal trapezoid index",
         [](std::string *b, const std::string &g) { Put32(b, At(g, PATH_TAG_PORTAL_TRAPEZOIDS), 999); }},
        {"map counts",
         [](std::string *b, const std::string &g) { Put32(b, At(g, PATH_TAG_MAP_COUNTS) + 8, 0x10000000); }},
        {"map count",
         [](std::string *b, const std::string &g) { Put32(b, At(g, PATH_TAG_MAPS, 0, FALSE), 40); }},
        {"portal trapezoid run", [](std::string *b, const std::string &) { Put16(b, s_deckPortals, 1024); }},
        {"portal trapezoid run", [](std::string *b, const std::string &) { Put16(b, s_deckPortals + 2, 60000); }},
        {"portal other map", [](std::string *b, const std::string &) { Put16(b, s_deckPortals + 4, 9); }},
        // Both deck portals under id 1: the second finds the terrain's portal already paired.
        {"portal paired twice", [](std::string *b, const std::string &) { Put16(b, s_deckPortals + 9 + 6, 1); }},
        // The second deck portal leads to its own map under the first one's id: a one-sided pair.
        {"portal pair not mutual",
         [](std::string *b, const std::string &g) {
             // A portal takes 9 bytes, so + 9 reaches the second one. Within a portal the other
             // map is at 4 and the pair id at 6, and here the id is copied from the first deck
             // portal.
             Put16(b, s_deckPortals + 9 + 4, 1);
             Put16(b, s_deckPortals + 9 + 6, LoadU16Le((const u8 *)g.data() + s_deckPortals + 6));
         }},
        {"sequence", [](std::string *b, const std::string &) { Put32(b, 8, 0xFFFFFFFF); }},
        {"more prop entries than maps",
         [](std::string *b, const std::string &) {
             // The bridge has two maps, so three entries are one too many. They need a longer
             // record than the one present, hence a splice and not an overwrite.
             TArray<u8> record;
             const u16 props[3] = {0xFFFF, 5, 6};
             PathWritePropIndexes(MAP_STAGE_BLOAT, 3, props, &record);
             Splice(b, PATH_TAG_PROP_INDEXES, record);
         }},
        {"record length",
         [](std::string *b, const std::string &g) { Put32(b, At(g, PATH_TAG_SEEDS, 0, FALSE) - 4, 11); }},
        {"obstacle sizes",
         [](std::string *b, const std::string &g) { Put16(b, At(g, PATH_TAG_OBSTACLES, 0, FALSE), 2); }},
        {"obstacle cell run",
         [](std::string *b, const std::string &g) { Put16(b, At(g, PATH_TAG_OBSTACLES, 0, FALSE) + 7, 5); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.check);
        std::string bytes = good;
        c.damage(&bytes, good);
        // Guards the case itself: damage that happened to write the value already there would test
        // nothing.
        ASSERT_NE(bytes, good);
        // Created inside the loop, so each case counts its own lines.
        CTestLog log;
        EXPECT_FALSE(Load(bytes));
        std::vector<std::string> lines = log.Take();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find(std::string("(") + c.check + ")"), std::string::npos) << lines[0];
    }
    // A payload in stripped framing, or cut anywhere, is refused without harm.
    EXPECT_FALSE(Load(Fixture("Bridge.strip.bin")));
    // Cuts at 0, 7, 14 and so on; the first two already fall inside the 12-byte header. The full
    // size is never tried, since that payload is good.
    for (size_t cut = 0; cut < good.size(); cut += 7)
        EXPECT_FALSE(Load(good.substr(0, cut))) << cut;
}

// Writes the same four parts in both framings and checks the sizes byte by byte, so a change to
// either layout shows up here.
TEST(PathWrite, RecordsInBothFramings) {
    TArray<u8> strip, bloat;
    const float seeds[2] = {1.5f, -2};
    for (unsigned stage : {MAP_STAGE_STRIP, MAP_STAGE_BLOAT}) {
        TArray<u8> &out = stage == MAP_STAGE_STRIP ? strip : bloat;
        PathWriteHeader(stage, 77, &out);
        PathWriteSeeds(stage, 1, seeds, &out);
        PathWriteChecksum(stage, 0xA1B2C3D4, 0, &out);
        PathWriteEnd(stage, &out);
    }
    const std::string expectStrip = Fixture("Bridge.strip.bin");
    // The stripped header is 9 bytes: magic 4, format 1, sequence 4. Records have a one-byte tag
    // and no length, so the seeds take 1 + 10, the checksum 1 + 5 and the end just its tag.
    ASSERT_EQ(strip.Count(), 9u + 11 + 6 + 1);
    EXPECT_EQ(LoadU32Le(strip.Ptr()), PATH_MAGIC);
    EXPECT_EQ(strip[4], PATH_FORMAT);
    EXPECT_EQ(LoadU32Le(strip.Ptr(5)), 77u);
    EXPECT_EQ(strip[9], PATH_TAG_SEEDS);
    EXPECT_EQ(strip.Count(), expectStrip.size());  // the same shape the content tool writes
    // Here the header is 12 bytes and each record has a 4-byte length after its tag: 5 + 10, 5 + 5
    // and 5 + 0. The first length is thus at 12 + 1 = 13 and the second at 12 + 15 + 1 = 28.
    ASSERT_EQ(bloat.Count(), 12u + 15 + 10 + 5);
    EXPECT_EQ(LoadU32Le(bloat.Ptr(13)), 10u);  // seed record length
    EXPECT_EQ(LoadU32Le(bloat.Ptr(28)), 5u);   // checksum record length
    EXPECT_EQ(bloat[bloat.Count() - 5], PATH_TAG_END);
}

// The pillar room's circles and rectangle, as its fixture lists them.
const PathPlacement PILLAR_CIRCLES[] = {{30, 30, 4}, {150, 20, 6}, {1020, 100, 8}, {250, 250, -1}};
const float PILLAR_RECT[4] = {0, 0, 2048, 2048};

TEST(PathObstacles, BuildAndWriteMatchTheContentTool) {
    PathObstacleSet set;
    CTestLog log;
    ASSERT_TRUE(PathObstaclesBuild(PILLAR_RECT, 4, PILLAR_CIRCLES, &set));
    EXPECT_EQ(log.Take().size(), 1u);  // the negative radius
    // 2048 units give 2 columns, so a cell is 1024 wide. The circle at x = 1020 with radius 8
    // spans 1012 to 1028 and is stored in both columns. With the negative radius left out, three
    // circles make four entries.
    EXPECT_EQ(set.width, 2u);
    EXPECT_EQ(set.circles.Count(), 4u);  // the circle by the cell border is in two cells
    TArray<u8> written;
    PathObstaclesWrite(&set, &written);
    const std::string bytes = Fixture("PillarRoom.bin");
    for (const Record &r : Records(bytes)) {
        if (r.tag != PATH_TAG_OBSTACLES || r.inMaps)
            continue;
        // The writer gives the payload without tag and length, so it is compared from the record's
        // payload offset.
        ASSERT_EQ(r.length, written.Count());
        EXPECT_EQ(memcmp(bytes.data() + r.offset, written.Ptr(), r.length), 0);
    }
}

// A cell holds at most 255 circles. The rectangle is one cell, so 300 equal circles overfill it,
// and the surplus is dropped without a line. The two lines expected below come from the NaN radius
// and the circle outside; neither makes the build fail.
TEST(PathObstacles, BuildKeepsItsLimits) {
    std::vector<PathPlacement> many(300, PathPlacement{500, 500, 1});
    many.push_back({500, 500, std::numeric_limits<float>::quiet_NaN()});
    many.push_back({-900, 500, 5});  // wholly outside: its clipped box is out of order
    const float rect[4] = {0, 0, 1024, 1024};
    PathObstacleSet set;
    CTestLog log;
    ASSERT_TRUE(PathObstaclesBuild(rect, (unsigned)many.size(), many.data(), &set));
    EXPECT_EQ(log.Take().size(), 2u);
    ASSERT_EQ(set.cells.Count(), 1u);
    EXPECT_EQ(set.cells[0].count, 255u);
    // At 1024 units a cell this width would need nearly a million columns, and the build returns
    // FALSE.
    const float huge[4] = {0, 0, 1e9f, 10};
    EXPECT_FALSE(PathObstaclesBuild(huge, 0, nullptr, &set));
}

TEST(PathObstacles, ContainsAndClosedFormContacts) {
    const float rect[4] = {0, 0, 3072, 3072};
    const PathPlacement one[] = {{1000, 1000, 10}};
    PathObstacleSet set;
    ASSERT_TRUE(PathObstaclesBuild(rect, 1, one, &set));
    // The rim point is exactly 10 from the centre. Containment is strict, so a point on the circle
    // counts as outside.
    const float inside[2] = {1005, 1000}, rim[2] = {1010, 1000};
    EXPECT_TRUE(PathObstaclesContain(&set, rect, inside));
    EXPECT_FALSE(PathObstaclesContain(&set, rect, rim));
    const float edge[2] = {0, 1000};
    EXPECT_FALSE(PathObstaclesContain(&set, rect, edge));

    struct Case {
        float p[2], v[2], radius, expect;
    };
    // The result is a multiple of v. Head on, the distance is 100 and the radii add up to 10 + 5 =
    // 15, giving 85 / 200 = 0.425. From above it is 90 / 50 = 1.8, so contacts beyond one full
    // step are reported too. Overlap gives 0 only while approaching; leaving or sliding along the
    // tangent gives infinity.
    const Case cases[] = {
        {{900, 1000}, {200, 0}, 5, (100 - 15) / 200.0f},      // head on
        {{1000, 1100}, {0, -50}, 0, (100 - 10) / 50.0f},      // from above
        {{900, 1000}, {-200, 0}, 5, INF},                     // moving away
        {{1012, 1000}, {-1, 0}, 5, 0},                        // overlapping, approaching
        {{1012, 1000}, {1, 0}, 5, INF},                       // overlapping, leaving
        {{1012, 1000}, {0, 1}, 5, INF},                       // overlapping, tangent
        {{900, 1020}, {200, 0}, 5, INF},                      // passes beside
        {{900, 1000}, {0, 0}, 5, INF},                        // not moving
    };
    const float clip[4] = {0, 0, 3072, 3072};
    for (const Case &c : cases) {
        float center[2], r;
        float t = PathObstaclesQuery(&set, rect, c.p, c.v, c.radius, clip, center, &r);
        if (std::isinf(c.expect)) {
            EXPECT_TRUE(std::isinf(t)) << c.p[0] << "," << c.p[1];
        } else {
            EXPECT_NEAR(t, c.expect, 1e-5f);
            EXPECT_EQ(center[0], 1000);
            EXPECT_EQ(r, 10);
        }
    }
}

// Compares the grid query with a plain loop over all circles. Only one side is checked: the query
// may answer later than the loop, but not sooner.
TEST(PathObstacles, QueryIsNeverEarlierThanBruteForce) {
    // A fixed seed keeps the circles and paths the same from run to run.
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> pos(0, 3072), rad(1, 60), dir(-400, 400);
    std::vector<PathPlacement> circles(200);
    for (PathPlacement &c : circles)
        c = {pos(rng), pos(rng), rad(rng)};
    const float rect[4] = {0, 0, 3072, 3072};
    PathObstacleSet set;
    ASSERT_TRUE(PathObstaclesBuild(rect, (unsigned)circles.size(), circles.data(), &set));
    int hits = 0;
    for (int i = 0; i < 500; ++i) {
        const float p[2] = {pos(rng), pos(rng)}, v[2] = {dir(rng), dir(rng)};
        float a = 8, center[2], r;
        float t = PathObstaclesQuery(&set, rect, p, v, a, rect, center, &r);
        float brute = INF;
        for (const PathPlacement &c : circles) {
            // b is the offset from the centre times the velocity; at 0 or above the point is not
            // approaching. The skip also covers a zero velocity, so the division by vv below is
            // sound.
            float dx = p[0] - c.x, dy = p[1] - c.y, b = dx * v[0] + dy * v[1];
            if (b >= 0)
                continue;
            float s = c.radius + a, dd = dx * dx + dy * dy, vv = v[0] * v[0] + v[1] * v[1];
            if (dd < s * s) {
                brute = 0;
                continue;
            }
            // Contact is the smaller root of vv*t*t + 2*b*t + (dd - s*s) = 0. For an offset of
            // (-100, 0), v = (200, 0) and s = 15, b is -20000, vv is 40000 and disc is 9000000, so
            // t = (20000 - 3000) / 40000 = 0.425. A disc of 0 or less is a miss or a mere touch.
            float disc = b * b - vv * (dd - s * s);
            if (disc > 0)
                brute = std::min(brute, (-b - std::sqrt(disc)) / vv);
        }
        // The slack is relative, for rounding. When the loop finds nothing, brute is infinite and
        // the query has to be infinite as well.
        EXPECT_GE(t, brute * (1 - 1e-5f)) << i;
        hits += std::isfinite(t);
    }
    // Without this, a query that always answered infinity would pass the check above.
    EXPECT_GT(hits, 20);
}

// The scratch of a search is empty after every call.
void ExpectScratchEmpty(const PathState *path) {
    EXPECT_EQ(path->usedNodes.Count(), 0u);
    EXPECT_EQ(path->openList.Count(), 0u);
    EXPECT_EQ(path->nodeCache.Count(), 0u);
    EXPECT_EQ(path->crossings.Count(), 0u);
    // There is one slot per trapezoid, and each must be null again, or the next search on this
    // state would meet nodes of the last one.
    for (PathNode *node : path->trapezoidNodes)
        EXPECT_FALSE(node);
}

TEST(PathLocate, ExactBufferAndMovedPoints) {
    Loaded l("LRoom.bin");
    PathState *path = l.path;
    const float rect[4] = {-4, -4, 104, 104};
    struct Case {
        float x, y;
        u32 plane;
        BOOL exact, contains, valid;
    };
    // The three answers differ in strictness: exact needs a trapezoid under the point, contains
    // also takes a point near enough to be moved inside, and valid needs an exact hit that is
    // clear of obstacles.
    const Case cases[] = {
        {20, 20, 0, TRUE, TRUE, TRUE},
        {60, 60, 0, FALSE, TRUE, FALSE},    // in the notch, within 50 of the walls
        {101, 20, 0, FALSE, TRUE, FALSE},   // just outside: moved inside
        {200, 200, 0, FALSE, FALSE, FALSE},
        {20, 20, 1, FALSE, FALSE, FALSE},   // no such plane
        {70, 20, 0, TRUE, TRUE, FALSE},     // inside an obstacle
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        AgentPoint p{c.x, c.y, c.plane, nullptr};
        EXPECT_EQ(FindTrapezoid(path, p) != nullptr, c.exact);
        EXPECT_EQ(PathContainsPoint(path, p), c.contains);
        EXPECT_EQ(PathIsPointValid(path, rect, p), c.valid);
    }
    AgentPoint out;
    const PathTrapezoid *t = PathLocatePoint(path, AgentPoint{101, 20, 0, nullptr}, &out);
    ASSERT_TRUE(t);
    const float moved[2] = {out.x, out.y};
    // The moved point has to lie in the very trapezoid returned, not just close to the wall at x =
    // 100.
    EXPECT_TRUE(PathPointInTrapezoid(moved, t));
    EXPECT_NEAR(out.x, 100, 0.05);
    EXPECT_NEAR(out.y, 20, 1e-3);
    ExpectScratchEmpty(path);
}

// Leaves the trapezoid null, so that the query has to locate the point by itself.
AgentPoint P(float x, float y, u32 plane = 0) {
    return AgentPoint{x, y, plane, nullptr};
}

std::vector<AgentPoint> Route(PathState *path, AgentPoint from, AgentPoint to, unsigned max = 32,
                              float limit = INF) {
    std::vector<AgentPoint> points(max);
    // A value no test expects: if the query failed to set the count, the route would come back
    // with 99 points and the size checks would fail.
    unsigned count = 99;
    PathQueryRoute(path, from, to, limit, max, &count, points.data());
    points.resize(count);
    ExpectScratchEmpty(path);
    return points;
}

TEST(PathFind, RoundsTheCornerOfTheLRoom) {
    Loaded l("LRoom.bin");
    std::vector<AgentPoint> route = Route(l.path, P(90, 20), P(20, 90));
    // The start is not part of a route, so this is one turn at the inner corner and then the goal.
    ASSERT_EQ(route.size(), 2u);
    EXPECT_NEAR(route[0].x, 40, 0.05);
    EXPECT_NEAR(route[0].y, 40.5, 0.05);
    EXPECT_EQ(route[1].x, 20);
    EXPECT_EQ(route[1].y, 90);
    // The goal was passed in without a trapezoid; the query fills it in.
    EXPECT_TRUE(route[1].trapezoid);

    route = Route(l.path, P(10, 10), P(12, 11));  // one trapezoid: the goal alone
    ASSERT_EQ(route.size(), 1u);
    EXPECT_EQ(route[0].x, 12);

    route = Route(l.path, P(90, 20), P(20, 90), 1);  // a short window keeps the first points
    ASSERT_EQ(route.size(), 1u);
    EXPECT_NEAR(route[0].x, 40, 0.05);

    // A cost limit below every first step: the straight advance stops at the first wall.
    route = Route(l.path, P(90, 20), P(20, 90), 8, 0.001f);
    ASSERT_LE(route.size(), 1u);

    route = Route(l.path, P(500, 500), P(20, 90));  // no start trapezoid
    EXPECT_TRUE(route.empty());
}

TEST(PathFind, CrossesTheBridgeOnItsDeck) {
    Loaded l("Bridge.bin");
    std::vector<AgentPoint> route = Route(l.path, P(20, 50), P(80, 50));
    ASSERT_GE(route.size(), 2u);
    BOOL onDeck = FALSE;
    // A point's plane is its map index, 1 for the deck. The deck is entered through the portal at
    // x = 40, and a point has to be reported there on the deck's side.
    for (const AgentPoint &p : route)
        onDeck |= p.plane == 1 && std::fabs(p.x - 40) < 0.05f;
    EXPECT_TRUE(onDeck);
    EXPECT_EQ(route.back().plane, 0u);
    EXPECT_EQ(route.back().x, 80);

    // The deck blocked: no route; the straight advance stops at the bank's edge.
    PathBlockMap(l.path, 1);
    PathBlockMap(l.path, 1);
    PathUnblockMap(l.path, 1);
    EXPECT_GE(Route(l.path, P(20, 50), P(80, 50)).back().x, 79.9f);  // the bit is not counted
    PathBlockMap(l.path, 1);
    route = Route(l.path, P(20, 50), P(80, 50));
    // The single point keeps plane 0: the advance stops on the terrain side of the closed portal.
    ASSERT_EQ(route.size(), 1u);
    EXPECT_NEAR(route[0].x, 40, 0.01);
    EXPECT_EQ(route[0].plane, 0u);
}

TEST(PathFind, GoalUnderTheDeckEndsOnTheDeck) {
    Loaded l("Bridge.bin");
    // From the west bank to the road under the deck: the road cannot be reached, the deck above
    // it can, so the route ends at the goal's x and y on the deck.
    std::vector<AgentPoint> route = Route(l.path, P(20, 50), P(50, 50, 0));
    ASSERT_FALSE(route.empty());
    EXPECT_EQ(route.back().x, 50);
    EXPECT_EQ(route.back().y, 50);
    EXPECT_EQ(route.back().plane, 1u);
}

TEST(PathFind, OneWayPortalAndUnpairedPortal) {
    Loaded oneWay("OneWayPortal.bin");
    // The west half may not be crossed from the bank; the deck half may be, from the deck.
    std::vector<AgentPoint> route = Route(oneWay.path, P(20, 50), P(50, 50, 1));
    // No point may lie beyond the portal line at x = 40. How far a partial route gets before it is
    // left open, and 0.01 allows for rounding.
    for (const AgentPoint &p : route)
        EXPECT_LE(p.x, 40.01f);
    route = Route(oneWay.path, P(50, 50, 1), P(20, 50));
    ASSERT_FALSE(route.empty());
    EXPECT_EQ(route.back().x, 20);
    EXPECT_EQ(route.back().plane, 0u);

    Loaded blocked("BlockedDeck.bin");
    route = Route(blocked.path, P(20, 50), P(80, 50));
    for (const AgentPoint &p : route)
        EXPECT_LE(p.x, 60.01f);
}

// For walks that must succeed. An empty result is still a success: it means that no point was
// reported, as with a start outside the map.
std::vector<AgentPoint> Advance(PathState *path, AgentPoint from, float dx, float dy, float dist) {
    std::vector<AgentPoint> points(8);
    unsigned count = 99;
    const float dir[2] = {dx, dy};
    EXPECT_TRUE(PathDirWalk(path, from, dir, dist, 1, 8, &count, points.data()));
    points.resize(count);
    return points;
}

TEST(PathDirWalk, SingleAdvance) {
    Loaded l("LRoom.bin");
    std::vector<AgentPoint> p = Advance(l.path, P(20, 20), 1, 0, 1000);  // into the east wall
    ASSERT_EQ(p.size(), 1u);
    EXPECT_NEAR(p[0].x, 100, 0.01);
    // Over the 80 units to the wall a tilt of 0.001 adds 0.08 to y.
    EXPECT_NEAR(p[0].y, 20.08, 0.01);  // the axis direction is tilted by 0.001
    p = Advance(l.path, P(20, 20), 0.6f, 0.8f, 10);  // ends inside
    ASSERT_EQ(p.size(), 1u);
    EXPECT_NEAR(p[0].x, 26, 1e-4);
    EXPECT_NEAR(p[0].y, 28, 1e-4);
    EXPECT_TRUE(Advance(l.path, P(500, 500), 1, 0, 10).empty());  // no start: success, no points

    // A map rectangle far away: the end point lies outside it widened by 1,024 and is dropped.
    MsMapProcs procs{};
    // Widened by 1,024 the rectangle starts at 5000 - 1024 = 3976, far from the end point (26,
    // 28). The lambda captures nothing, so it can serve as a plain function pointer.
    procs.getRect = [](float r[4]) {
        r[0] = r[1] = 5000;
        r[2] = r[3] = 6000;
        return (BOOL)TRUE;
    };
    MsSetMapProcs(&procs);
    EXPECT_TRUE(Advance(l.path, P(20, 20), 0.6f, 0.8f, 10).empty());
    // Needed before the bridge walk below, whose points would otherwise be dropped against the
    // same far rectangle.
    MsSetMapProcs(nullptr);

    Loaded b("Bridge.bin");
    p = Advance(b.path, P(20, 50), 1, 0, 25);  // across the portal onto the deck
    // A change of map adds a point of its own: first the portal at x = 40, already with the deck's
    // plane, then the end at 20 + 25 = 45.
    ASSERT_EQ(p.size(), 2u);
    EXPECT_NEAR(p[0].x, 40, 0.01);
    EXPECT_EQ(p[0].plane, 1u);
    EXPECT_NEAR(p[1].x, 45, 0.01);
    EXPECT_EQ(p[1].plane, 1u);
}


// Gives a float as its bit pattern, the way the log lines print coordinates; 5 becomes 0x40a00000.
// At most 10 characters and the terminator are written, so 16 are enough.
std::string Hex(float v) {
    char text[16];
    snprintf(text, sizeof(text), "0x%x", std::bit_cast<u32>(v));
    return text;
}

// The corridor fixture: an arm along the bottom opens into a 10-unit wide, 320-unit tall corridor
// whose stepped east wall cuts it into one trapezoid per 0.1 units of height (3,200 in all).
TEST(PathFind, CornerPassStopsAtItsStepBoundWithThePointsSoFar) {
    Loaded l("Corridor.bin");
    ASSERT_TRUE(l.path);
    CTestLog log;
    // About 1,900 trapezoids: the whole route, round the corridor's mouth to the goal.
    std::vector<AgentPoint> route = Route(l.path, P(190, 5), P(5, 200));
    ASSERT_EQ(route.size(), 2u);
    EXPECT_NEAR(route[0].x, 10, 0.05);
    EXPECT_NEAR(route[0].y, 10, 0.05);
    EXPECT_EQ(route[1].y, 200);
    EXPECT_TRUE(log.Take().empty());

    // Past 3,000 corner steps: the turn already written is the answer, with one line.
    route = Route(l.path, P(190, 5), P(5, 325));
    // From the mouth at y = 10 up to 325 there are 315 / 0.1 = 3,150 bands, beyond the bound,
    // whereas the goal at 200 needed 1,900. The goal is missing from this answer, so a caller
    // cannot take the last point for the goal.
    ASSERT_EQ(route.size(), 1u);
    EXPECT_NEAR(route[0].x, 10, 0.05);
    EXPECT_NEAR(route[0].y, 10, 0.05);
    std::vector<std::string> lines = log.Take();
    ASSERT_EQ(lines.size(), 1u);
    const std::string expect = "PathFind: map=0 (" + Hex(190) + "," + Hex(5) + ",0) (" + Hex(5) + "," +
                               Hex(325) + ",0)";
    EXPECT_NE(lines[0].find(expect), std::string::npos) << lines[0];
}

TEST(PathDirWalk, FailsPastFiveHundredCrossingsLoggedOnce) {
    Loaded l("Corridor.bin");
    ASSERT_TRUE(l.path);
    // Straight up from the middle of a band: every 0.1 units is one crossing.
    const AgentPoint start = P(5, 20.05f);
    // An axis direction is tilted by 0.001, which moves x by about 0.05 over 50 units, well inside
    // the 10-unit corridor.
    const float up[2] = {0, 1};
    AgentPoint points[4];
    unsigned count = 99;
    CTestLog log;
    // From 20.05 the first edge is at 20.1 and the 500th at 70.0, and the walk ends in mid-band at
    // 70.05. With 50.1 units it would end at 70.15, past a 501st edge at 70.1. Starting mid-band
    // keeps rounding from changing the count.
    ASSERT_TRUE(PathDirWalk(l.path, start, up, 50, 1, 4, &count, points));  // 500 crossings
    ASSERT_EQ(count, 1u);
    EXPECT_NEAR(points[0].y, 70.05, 0.01);
    EXPECT_TRUE(log.Take().empty());
    for (int i = 0; i < 2; ++i) {  // 501 crossings, twice: the second failure is silent
        count = 99;
        EXPECT_FALSE(PathDirWalk(l.path, start, up, 50.1f, 1, 4, &count, points));
        // A failed walk sets the count to 0, so no points from the part already covered are handed
        // out.
        EXPECT_EQ(count, 0u);
    }
    std::vector<std::string> lines = log.Take();
    ASSERT_EQ(lines.size(), 1u);
    const std::string begin = "PathDir: map=0 (" + Hex(5) + "," + Hex(20.05f) + ",0) (";
    EXPECT_NE(lines[0].find(begin), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(")  value < 500"), std::string::npos) << lines[0];
}

}  // namespace

}  // namespace PathTestNs
