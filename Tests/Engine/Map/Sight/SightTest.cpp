/*
 * Builds sight trees from placements of made-up models and checks the chunk bytes, the loaded
 * nodes, the segment queries and the refusal of damaged input. Placements go through SightImport
 * into a chunk string, SightBloat turns that into a SightState, and SightQueryLine is asked about
 * it. The import fetches model solids by name through a call table, so a test must fill the global
 * model map before it builds. The fixture empties that map and the read counter ahead of each test
 * and owns the state loaded last. Generated scenes are also checked against a plain loop over all
 * placements.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "Base/Os/ByteOrder.h"
#include "Engine/Map/Sight/SightInt.h"
#include "Tests/TestSupport.h"

namespace {

// The two vectors run in parallel: flags[s] belongs to solids[s]. The reader loops over solids and
// indexes flags with the same number, so flags must be at least as long.
struct FakeModel {
    std::vector<u32> flags;
    std::vector<std::vector<ModelPlane>> solids;
};
std::map<std::u16string, FakeModel> g_models;
// Counts every call of the reader, including those for names that are not in the map.
unsigned g_reads;

// Planes of all solids go into one flat array, and planeCounts tells where each solid ends: two
// cubes give counts 6 and 6 and twelve planes. An unknown name returns FALSE with the arrays
// untouched.
BOOL FakeReadSolids(const char16_t *name, TArray<u32> *flags, TArray<u32> *planeCounts,
                    TArray<ModelPlane> *planes) {
    ++g_reads;
    auto found = g_models.find(name);
    if (found == g_models.end())
        return FALSE;
    for (size_t s = 0; s < found->second.solids.size(); ++s) {
        flags->Add(found->second.flags[s]);
        planeCounts->Add((u32)found->second.solids[s].size());
        planes->AddN(found->second.solids[s].data(), (unsigned)found->second.solids[s].size());
    }
    return TRUE;
}
const SightModelCalls s_fakeCalls = {FakeReadSolids};

// Normals point outward and a point is inside where n * p + d <= 0 for all six planes. For x from
// -1 to 1 the first two planes read x - 1 <= 0 and -x - 1 <= 0.
std::vector<ModelPlane> Box(Coord3f lo, Coord3f hi) {
    return {{1, 0, 0, -hi.x}, {-1, 0, 0, lo.x}, {0, 1, 0, -hi.y},
            {0, -1, 0, lo.y}, {0, 0, 1, -hi.z}, {0, 0, -1, lo.z}};
}
std::vector<ModelPlane> Cube(float half) {
    return Box({-half, -half, -half}, {half, half, half});
}

// The angle turns the forward axis in the xy plane from +y towards +x, so 0 faces +y. Up is -z,
// and the placement flags are 0, which keeps the placement visible to the build.
SightPlacementIn Place(const char16_t *model, float x, float y, float z, u32 key = SIGHT_NO_KEY,
                       float scale = 1, float angle = 0) {
    return {model, {x, y, z}, {std::sin(angle), std::cos(angle), 0}, {0, 0, -1}, scale, 0, key};
}

// Nine bytes: magic and version in little-endian order, then the end tag alone. A bloated chunk
// follows the same tag with a four-byte size, which is why these bytes are refused when loaded as
// one.
std::string Stripped() {
    std::string s(8, 0);
    StoreU32Le(&s[0], SIGHT_MAGIC);
    StoreU32Le(&s[4], SIGHT_VERSION);
    return s + "\xFF";
}

class SightTest : public testing::Test {
protected:
    void SetUp() override {
        g_models.clear();
        g_reads = 0;
        SightSetModelCalls(&s_fakeCalls);
    }
    // A test that loaded nothing passes null to SightDestroy here.
    void TearDown() override {
        SightDestroy(m_sight);
        SightSetModelCalls(nullptr);
    }

    // A failed import is reported but does not stop the test, so the returned string may then hold
    // no usable chunk.
    std::string Build(const Rect2f &rect, const std::vector<SightPlacementIn> &props,
                      const std::vector<SightPlacementIn> &zones = {}) {
        std::string strip = Stripped();
        TArray<u8> out;
        EXPECT_TRUE(SightImport(&rect, (unsigned)props.size(), props.data(),
                                (unsigned)zones.size(), zones.data(), (u32)strip.size(),
                                strip.data(), &out));
        return std::string((const char *)out.Ptr(), out.Count());
    }
    // The same rectangle goes to the import and to the load, because the chunk's records do not
    // carry it. The returned state belongs to the fixture and is valid until the next Load or the
    // end of the test.
    SightState *Load(const Rect2f &rect, const std::vector<SightPlacementIn> &props,
                     const std::vector<SightPlacementIn> &zones = {}) {
        std::string chunk = Build(rect, props, zones);
        SightDestroy(m_sight);
        m_sight = SightBloat(&rect, (u32)chunk.size(), chunk.data());
        EXPECT_TRUE(m_sight);
        return m_sight;
    }
    // The keys of a node's placements, in order.
    std::vector<u32> Keys(const SightNode &node) {
        // Placements are reached in two steps: the node's range selects entries of indices, and
        // those select placements. The node must come from the state now in m_sight.
        std::vector<u32> keys;
        for (u32 i = 0; i < node.count; ++i)
            keys.push_back(m_sight->data->placements[m_sight->data->indices[node.first + i]].key);
        return keys;
    }

    SightState *m_sight = nullptr;
};

// ---- building ---------------------------------------------------------------------------------------------

TEST_F(SightTest, EmptyBuildWritesThreeEmptyRecords) {
    const Rect2f rect{-100, -100, 100, 100};
    g_models[u"m"] = {{8}, {Cube(1)}};
    SightPlacementIn hidden = Place(u"m", 0, 0, 0);
    // The model is registered and valid, so the flag is the one reason for this placement to be
    // left out.
    hidden.flags = SIGHT_PLACEMENT_NO_SIGHT;  // props with the flag stay out
    std::string chunk = Build(rect, {hidden});
    const char expected[] = "THGS\x02\0\0\0"
                            "\x00\0\0\0\0" "\x01\0\0\0\0" "\x02\0\0\0\0" "\xFF\0\0\0\0";
    // The expected bytes contain zeros, so the length is passed explicitly; the -1 drops the
    // literal's own terminator.
    EXPECT_EQ(chunk, std::string(expected, sizeof expected - 1));
    SightState *sight = Load(rect, {});
    float fraction = 7;
    Coord3f a{0, 0, 0}, b{1, 1, 1};
    EXPECT_FALSE(SightQueryLine(sight, &a, &b, 0, &fraction, 0));
    EXPECT_EQ(fraction, 7.0f);  // untouched without a tree
}

// The cases are no bytes at all, a header without its end tag, a wrong magic, version 3 instead of
// 2 (byte 4 is the low byte of the version) and a header cut at seven bytes.
TEST_F(SightTest, StrippedChunkAndRectangleErrorsLeaveTheBufferAlone) {
    const Rect2f rect{-100, -100, 100, 100};
    std::string good = Stripped();
    std::string badMagic = good, badVersion = good;
    badMagic[0] = 'X';
    badVersion[4] = 3;
    const std::string cases[] = {"", good.substr(0, 8), badMagic, badVersion, good.substr(0, 7)};
    for (const std::string &strip : cases) {
        TArray<u8> out;
        // A byte already in the buffer shows that a refusal neither clears it nor appends to it.
        out.Add(0x5A);
        EXPECT_FALSE(SightImport(&rect, 0, nullptr, 0, nullptr, (u32)strip.size(), strip.data(),
                                 &out));
        EXPECT_EQ(out.Count(), 1u);
    }
    // The chunk used with this rectangle is the good one, so the NaN bound alone must cause the
    // refusal.
    const Rect2f nan{-100, NAN, 100, 100};
    TArray<u8> out;
    EXPECT_FALSE(SightImport(&nan, 0, nullptr, 0, nullptr, (u32)good.size(), good.data(), &out));
    EXPECT_EQ(out.Count(), 0u);
}

// The large placement covers 800 * 800 = 640,000 of the root's 1,000,000 square units. The small
// one at x = 500 reaches from 490 to 510, across the split, so its index appears in both children.
TEST_F(SightTest, SplitsKeepLargePlacementsHighAndStraddlersInBoth) {
    const Rect2f rect{0, 0, 1000, 1000};
    g_models[u"small"] = {{8}, {Cube(10)}};
    g_models[u"large"] = {{8}, {Box({-400, -400, -1}, {400, 400, 1})}};
    std::vector<SightPlacementIn> props;
    // Five small ones fill the root; the sixth (straddling x = 500) splits it.
    const float xs[] = {100, 200, 300, 700, 800, 500};
    for (u32 i = 0; i < 6; ++i)
        props.push_back(Place(u"small", xs[i], 300, 0, i));
    // More than a quarter of the root: stays there, however full the root is.
    props.push_back(Place(u"large", 500, 500, 0, 100));
    SightState *sight = Load(rect, props);
    const std::vector<SightNode> &nodes = sight->data->nodes;
    ASSERT_EQ(nodes.size(), 3u);
    EXPECT_EQ(Keys(nodes[0]), std::vector<u32>{100});
    EXPECT_EQ(nodes[0].split, 500.0f);
    EXPECT_EQ(Keys(nodes[nodes[0].child[0]]), (std::vector<u32>{0, 1, 2, 5}));
    EXPECT_EQ(Keys(nodes[nodes[0].child[1]]), (std::vector<u32>{3, 4, 5}));
    EXPECT_EQ(nodes[nodes[0].child[0]].split, 500.0f);  // the middle of its y range
    EXPECT_EQ(sight->data->placements.size(), 7u);  // the straddler is stored once
    // Six placements share one model, so seven placements cost two reads. Loading adds none, since
    // the chunk holds the planes themselves.
    EXPECT_EQ(g_reads, 2u);  // each model is read once
}

TEST_F(SightTest, DegenerateModelsAreDroppedAndDegenerateScalesStoredUninverted) {
    const Rect2f rect{-100, -100, 100, 100};
    g_models[u"good"] = {{8}, {Cube(1)}};
    // One solid without corners drops the whole model, although its other solid is a good cube.
    g_models[u"flat"] = {{8, 8}, {Cube(1), {{1, 0, 0, 0}, {-1, 0, 0, -1}}}};  // two planes: no corner
    std::vector<SightPlacementIn> props = {Place(u"flat", 0, 0, 0, 1), Place(u"good", 10, 0, 0, 2),
                                           Place(u"good", 20, 5, 0, 3, 2.0f, 0.5f),
                                           Place(u"good", 30, 0, 0, 4, 0.001f),
                                           Place(u"missing", 40, 0, 0, 5)};
    SightState *sight = Load(rect, props);
    std::map<u32, const SightPlacement *> byKey;
    for (const SightPlacement &p : sight->data->placements)
        byKey[p.key] = &p;
    // Keys 2, 3 and 4 remain. The model that cannot be read costs its own placement but does not
    // fail the import.
    ASSERT_EQ(byKey.size(), 3u);
    EXPECT_FALSE(byKey.count(1));
    EXPECT_FALSE(byKey.count(5));

    // A regular placement stores world to local: its own position maps to the origin and a point
    // one unit along its forward axis to the model's y axis, scaled down.
    const SightPlacement *scaled = byKey[3];
    // The same formula as the forward axis in Place, for the angle 0.5 given to key 3. With scale
    // 2, one world unit along it becomes 0.5 in the model's space.
    float fx = std::sin(0.5f), fy = std::cos(0.5f);
    const Coord3f points[2] = {{20, 5, 0}, {20 + fx, 5 + fy, 0}};
    const float expected[2][3] = {{0, 0, 0}, {0, 0.5f, 0}};
    for (int k = 0; k < 2; ++k) {
        for (int i = 0; i < 3; ++i) {
            const float *r = scaled->rows[i];
            float v = r[0] * points[k].x + r[1] * points[k].y + r[2] * points[k].z + r[3];
            EXPECT_NEAR(v, expected[k][i], 1e-5) << k << " " << i;
        }
    }
    // Determinant 1e-9: the forward transform as it is.
    float rows[3][4];
    // The scale 0.001 cubed gives the determinant 1e-9.
    const SightPlacementIn &tiny = props[3];
    ModelMakeTransform(&tiny.position, &tiny.forward, &tiny.up, tiny.scale, rows[0], rows[1],
                       rows[2]);
    // Compared byte for byte: the stored rows must be exactly what ModelMakeTransform returns,
    // with no tolerance.
    EXPECT_EQ(memcmp(byKey[4]->rows, rows, sizeof rows), 0);
}

// A pole has no extent in x and y, so all 40 fall on the same side of each split and splitting
// cannot thin them out. Each level adds two nodes, one of them empty, which gives twice the depth
// limit plus the root.
TEST_F(SightTest, CoincidentPlacementsOfNoAreaStopSplittingAtTheDepthLimit) {
    const Rect2f rect{-1000, -1000, 1000, 1000};
    g_models[u"pole"] = {{8}, {Box({0, 0, -5}, {0, 0, 5})}};
    std::vector<SightPlacementIn> props(40, Place(u"pole", 3, 7, 0));
    SightState *sight = Load(rect, props);
    EXPECT_EQ(sight->data->nodes.size(), 2 * SIGHT_MAX_SPLIT_DEPTH + 1);
    EXPECT_EQ(sight->data->placements.size(), 40u);
    // A thick segment passing the poles at 0.5 meets them.
    Coord3f a{-10, 7.5f, 0}, b{10, 7.5f, 0};
    float fraction;
    EXPECT_TRUE(SightQueryLine(sight, &a, &b, 0, &fraction, 1));
    // A radius of 1 widens the pole at x = 3 to the range 2 to 4, so the segment from -10 meets it
    // after 12 of its 20 units.
    EXPECT_NEAR(fraction, 12.0f / 20, 1e-6);
    EXPECT_EQ(SightGetLastTestedCount(sight), 40u);
}

// ---- queries ------------------------------------------------------------------------------------------------

TEST_F(SightTest, QueryCasesOnBoxes) {
    // The boxes stand in a row along x with their near faces at 9, 19 and 29. The door's second
    // solid begins at 30, so state 1 blocks a segment from 25 to 40 at 4/15 and state 2 at 5/15.
    const Rect2f rect{-100, -100, 100, 100};
    g_models[u"k8"] = {{8}, {Cube(1)}};
    g_models[u"k4"] = {{4}, {Cube(1)}};
    g_models[u"door"] = {{8 | 1, 8 | 2}, {Cube(1), Box({0, -1, -1}, {1, 1, 1})}};
    SightState *sight = Load(rect, {Place(u"k8", 10, 0, 0), Place(u"k4", 20, 0, 0),
                                    Place(u"door", 30, 0, 0, 77)});
    struct Case {
        const char *what;
        Coord3f from, to;
        u32 mask;
        float radius;
        u32 state;  // given to key 77 first
        bool blocked;
        float fraction;
    } cases[] = {
        {"mask 0 is kind 8", {0, 0, 0}, {40, 0, 0}, 0, 0, 0, true, 9.0f / 40},
        {"kind 4 needs its bit", {15, 0, 0}, {40, 0, 0}, 0, 0, 0, false, 1},
        {"kind 4 with mask 4", {15, 0, 0}, {40, 0, 0}, 4, 0, 0, true, 4.0f / 25},
        {"state solids off", {25, 0, 0}, {40, 0, 0}, 8, 0, 0, false, 1},
        {"state 1 solid", {25, 0, 0}, {40, 0, 0}, 8, 0, 1, true, 4.0f / 15},
        {"state 2 solid", {25, 0, 0}, {40, 0, 0}, 8, 0, 2, true, 5.0f / 15},
        {"unknown state", {25, 0, 0}, {40, 0, 0}, 8, 0, 3, false, 1},
        {"start inside", {10, 0, 0}, {5, 0, 0}, 8, 0, 0, false, 1},
        {"start inside, thick", {10, 0, 0}, {5, 0, 0}, 8, 10, 0, true, 0},
        {"end inside", {0, 0, 0}, {10, 0, 0}, 8, 0, 0, true, 0.9f},
        {"thick, beside", {0, 2, 0}, {15, 2, 0}, 8, 1.5f, 0, true, 7.5f / 15},
        {"thin, beside", {0, 2, 0}, {15, 2, 0}, 8, 0, 0, false, 1},
        // Past the corner (11, 1) at 1.41: a radius of 0.5 does not reach, 2 does.
        {"thick, past a corner", {10, 4, 0}, {14, 0, 0}, 8, 0.5f, 0, false, 1},
        {"thick, at a corner", {10, 4, 0}, {14, 0, 0}, 8, 2, 0, true, 0.25f},
        {"parallel to a face", {0, 1, 0}, {15, 1, 0}, 8, 0, 0, true, 9.0f / 15},
    };
    // A thick query moves each face out by the radius, so the margin is a larger box and not a
    // rounded one. In the last corner case the radius 2 raises the top face from y = 1 to 3, and
    // the segment falling from y = 4 to 0 crosses it at 1/4.
    for (const Case &c : cases) {
        // Set for every case, because the state of key 77 would otherwise carry over from the case
        // before.
        SightSetSolidEnabled(sight, 77, c.state);
        SightSetSolidEnabled(sight, 78, 1);  // unknown: no change
        // Starting at -1 shows that the query writes the fraction even when nothing blocks: with a
        // tree present it then becomes 1.
        float fraction = -1;
        EXPECT_EQ(!!SightQueryLine(sight, &c.from, &c.to, c.mask, &fraction, c.radius), c.blocked)
            << c.what;
        EXPECT_NEAR(fraction, c.fraction, 1e-6) << c.what;
    }
}

// A thin segment that starts inside a solid is not blocked on its way out, while a thick one is
// blocked at 0.
TEST_F(SightTest, SolidTestsOnTheirOwn) {
    std::vector<ModelPlane> cube = Cube(1);
    Coord3f inside{0, 0, 0}, outside{5, 0, 0};
    float f = -1;
    EXPECT_FALSE(SightSolidHit(6, cube.data(), &inside, &outside, &f));
    EXPECT_TRUE(SightSolidHitRadius(6, cube.data(), &inside, &outside, 0.1f, &f));
    EXPECT_EQ(f, 0.0f);
    // No planes: everything is inside; a thick segment is a hit at 0.
    EXPECT_FALSE(SightSolidHit(0, nullptr, &outside, &inside, &f));
    EXPECT_TRUE(SightSolidHitRadius(0, nullptr, &outside, &inside, 1, &f));
    // A segment entering through an edge.
    Coord3f p{-3, -3, 0}, q{3, 3, 0};
    EXPECT_TRUE(SightSolidHit(6, cube.data(), &p, &q, &f));
    // The segment crosses the planes x = -1 and y = -1 at the same moment, after 2 of the 6 units
    // it travels on each axis.
    EXPECT_NEAR(f, 2.0f / 6, 1e-6);
}

// A brute-force test of every placement against the tree's walk, on generated scenes.
struct Scene {
    bool thick;
    // A fixed seed repeats the same scene and queries, so the query number in a failure message
    // can be found again.
    unsigned seed;
};

class SightBruteForceTest : public SightTest, public testing::WithParamInterface<Scene> {};

// Visits every placement without using the nodes, but calls the same solid tests on the same
// stored numbers as the tree's data provides. A result of 1 means that nothing blocks.
float BruteForce(SightState *sight, const Coord3f &from, const Coord3f &to, u32 mask,
                 float radius) {
    const SightData *data = sight->data;
    float best = 1;
    for (size_t i = 0; i < data->placements.size(); ++i) {
        const SightPlacement &pl = data->placements[i];
        auto local = [&](const Coord3f &v) {
            const auto &r = pl.rows;
            return Coord3f{r[0][0] * v.x + r[0][1] * v.y + r[0][2] * v.z + r[0][3],
                           r[1][0] * v.x + r[1][1] * v.y + r[1][2] * v.z + r[1][3],
                           r[2][0] * v.x + r[2][1] * v.y + r[2][2] * v.z + r[2][3]};
        };
        // The end points are moved into the model's space while the planes stay as stored. The
        // fraction along the segment is the same in both spaces, but the radius is passed on
        // unscaled.
        Coord3f p = local(from), q = local(to);
        const SightModel &model = data->models[pl.model];
        for (u32 s = 0; s < model.count; ++s) {
            // A model's range selects entries of modelSolids, and those hold the numbers of the
            // solids.
            const SightSolid &solid = data->solids[data->modelSolids[model.first + s]];
            // Mask 0 stands for kind 8, and & 0xC limits the test to kinds 4 and 8. Solids tied to
            // a state are skipped, which suits these scenes because their models have none.
            if (!(solid.flags & (mask ? mask : 8) & 0xC) || (solid.flags & 3))
                continue;
            const ModelPlane *planes = data->planes.data() + solid.firstPlane;
            float f;
            BOOL hit = radius > 0
                           ? SightSolidHitRadius(solid.planeCount, planes, &p, &q, radius, &f)
                           : SightSolidHit(solid.planeCount, planes, &p, &q, &f);
            if (hit && f < best)
                best = f;
        }
    }
    return best;
}

TEST_P(SightBruteForceTest, TreeWalkEqualsEveryPlacement) {
    const Scene scene = GetParam();
    std::mt19937 rng(scene.seed);
    auto uniform = [&](float lo, float hi) {
        return std::uniform_real_distribution<float>(lo, hi)(rng);
    };
    const Rect2f rect{-1000, -1000, 1000, 1000};
    g_models[u"box"] = {{8}, {Box({-10, -5, -3}, {10, 5, 3})}};
    // Two solids of different kinds, so the mask decides which part of the model blocks.
    g_models[u"two"] = {{4, 8}, {Cube(4), Box({4, -2, -2}, {12, 2, 2})}};
    // A slanted face: in thin scenes only (a thick margin covers a box's faces, not a wedge's).
    g_models[u"wedge"] = {{12}, {{{1, 0, 0, -8}, {-1, 0, 0, -8}, {0, 1, 0, -8}, {0, -1, 0, -8},
                                  {0, 0, 1, -4}, {0, 0, -1, -4}, {0.6f, 0.8f, 0, -4}}}};
    const char16_t *names[] = {u"box", u"two", u"wedge"};
    std::vector<SightPlacementIn> props;
    for (u32 i = 0; i < 400; ++i) {
        // Thick scenes use quarter turns, which keep the boxes aligned with the world axes. At
        // other angles the margin at a box's corner would reach further along x or y than the
        // radius.
        float angle = scene.thick ? (float)(rng() % 4) * 1.5707964f : uniform(-3.1f, 3.1f);
        // The radius applies in the model's space, so a scale of 3 would make it three times as
        // wide in the world. Scales up to 1 keep the margin within the radius.
        float scale = scene.thick ? uniform(0.3f, 1) : uniform(0.3f, 3);
        const char16_t *name = names[rng() % (scene.thick ? 2 : 3)];
        float x = uniform(-1000, 1000), y = uniform(-1000, 1000);
        if (i % 10 == 0)
            x = y = 0;  // a cluster that splits deep
        props.push_back(Place(name, x, y, uniform(-3, 3), SIGHT_NO_KEY, scale, angle));
    }
    SightState *sight = Load(rect, props);
    // With few nodes the walk would hardly differ from the plain loop and the comparison would
    // prove little.
    ASSERT_GT(sight->data->nodes.size(), 50u);
    const unsigned queries = 50000;
    const u32 masks[] = {0, 4, 8, 12};
    unsigned mismatches = 0, blocked = 0;
    u64 tested = 0;
    for (unsigned n = 0; n < queries; ++n) {
        Coord3f a{uniform(-1000, 1000), uniform(-1000, 1000), uniform(-6, 6)};
        // Short and long segments alternate. The end point may lie well outside the rectangle, so
        // queries that leave the tree's area are covered too.
        float len = n % 2 ? 2000 : 200;
        Coord3f b{a.x + uniform(-len, len), a.y + uniform(-len, len), uniform(-6, 6)};
        if (n % 7 == 0)
            a.x = a.y = uniform(-20, 20);  // through the cluster
        u32 mask = masks[rng() % 4];
        float radius = scene.thick ? uniform(0.1f, 20) : 0;
        float fraction = -1;
        BOOL hit = SightQueryLine(sight, &a, &b, mask, &fraction, radius);
        tested += SightGetLastTestedCount(sight);
        float expected = BruteForce(sight, a, b, mask, radius);
        blocked += hit;
        // Exact comparison is possible because both sides take the smallest fraction from the same
        // calculations, and a minimum does not depend on the order of visits.
        if (fraction != expected || !!hit != (expected < 1)) {
            // All mismatches are counted, but the first five are enough to print.
            if (++mismatches <= 5)
                ADD_FAILURE() << "query " << n << ": tree " << fraction << ", all " << expected;
        }
    }
    EXPECT_EQ(mismatches, 0u);
    // Both answers occur, and the walk tests a small share of the placements.
    EXPECT_GT(blocked, queries / 50);
    // Between 1,000 and 49,000 of the 50,000 queries must be blocked; otherwise one of the two
    // answers would hardly be tested.
    EXPECT_LT(blocked, queries - queries / 50);
    // A quarter of 50,000 * 400 is 5,000,000 tests, so a query may test fewer than 100 placements
    // on average.
    EXPECT_LT(tested, (u64)queries * props.size() / 4);
}

INSTANTIATE_TEST_SUITE_P(Scenes, SightBruteForceTest,
                         testing::Values(Scene{false, 1}, Scene{true, 2}),
                         [](const testing::TestParamInfo<Scene> &info) {
                             // Test names within a suite must be unique, so a further scene with
                             // the same thick value would need the seed in its name.
                             return std::string(info.param.thick ? "Thick" : "Thin");
                         });

// ---- loading -----------------------------------------------------------------------------------------------

TEST_F(SightTest, BloatRefusesDamagedChunksWithALogLine) {
    const Rect2f rect{0, 0, 1000, 1000};
    g_models[u"small"] = {{8}, {Cube(10)}};
    std::vector<SightPlacementIn> props;
    for (u32 i = 0; i < 8; ++i)
        props.push_back(Place(u"small", 100.0f + 100 * i, 300, 0, i));
    const std::string chunk = Build(rect, props);
    SightState *good = SightBloat(&rect, (u32)chunk.size(), chunk.data());
    ASSERT_TRUE(good);
    // The offsets below rely on this shape: an empty root of 16 bytes with two children right
    // after it.
    ASSERT_EQ(SightGetNodeCount(good), 3u);
    SightDestroy(good);

    // Offsets: header 8, tag 0 header 5 at 8, root node at 13 (child offsets at 13 and 17,
    // split 21, count 25), its children follow.
    const u32 nodeBytes = LoadU32Le(&chunk[9]);
    // A placement takes 56 bytes: the model's offset, twelve floats of transform and the key.
    const size_t placements = 13 + nodeBytes + 5;
    // From here the one model holds its solid count at 0, the solid's offset at 4, the solid's
    // flags at 8, its plane count at 12 and the first plane at 16. The plane count 0x10000000 used
    // below, times 16 bytes, is 2^32, which would wrap to 0 in 32 bits.
    const size_t models = placements + 8 * 56 + 5;
    // The string is taken by value, so each case damages its own copy, and nested calls add up
    // their changes.
    auto put32 = [](std::string s, size_t at, u32 v) {
        StoreU32Le(&s[at], v);
        return s;
    };
    // The bit pattern of a NaN, since put32 writes integers.
    const u32 nan = 0x7FC00000;
    struct Case {
        std::string bytes;
        const char *log;
    } cases[] = {
        {put32(chunk, 0, 0x12345678), "bad magic or version"},
        {Stripped(), "record missing or cut short"},  // a stripped chunk copied as it was
        {chunk.substr(0, chunk.size() - 5), "record missing or cut short"},
        {put32(chunk, 17, 0), "node with one child"},
        {put32(put32(chunk, 13 + 16, 16), 13 + 20, 16), "node not after its parent"},  // a cycle
        {put32(chunk, 13, 8), "node not after its parent"},  // overlapping the root
        {put32(chunk, 17, LoadU32Le(&chunk[13])), "node not after its parent"},  // shared child
        {put32(chunk, 13, nodeBytes - 4), "node outside the nodes record"},
        {put32(chunk, 21, nan), "split not finite"},
        {put32(chunk, 13 + LoadU32Le(&chunk[13]) + 12, 1000), "node's placements run past the nodes record"},
        {put32(chunk, 13 + LoadU32Le(&chunk[13]) + 16, 8), "placement index out of range"},
        {put32(chunk, placements, 1u << 30), "model outside the models record"},
        {put32(chunk, placements + 4, nan), "placement transform not finite"},
        {put32(chunk, models, 1000), "model's solids run past"},
        {put32(chunk, models + 4, 1u << 31), "solid outside the models record"},
        {put32(chunk, models + 12, 0x10000000), "solid planes run past"},
        {put32(chunk, models + 16, nan), "plane not finite"},
        {Stripped().substr(0, 8) + std::string("\0\0\0\0\0\x01\x37\0\0\0", 10) +
             std::string(55, 0) + std::string("\x02\0\0\0\0\xFF\0\0\0\0", 10),
         "placements not a multiple of 56 bytes"},
    };
    CTestLog log;
    for (const Case &c : cases) {
        SightState *sight = SightBloat(&rect, (u32)c.bytes.size(), c.bytes.data());
        EXPECT_FALSE(sight) << c.log;
        SightDestroy(sight);
        std::vector<std::string> lines = log.Take();
        // One line per refusal, and an assertion rather than an expectation, because lines[0] is
        // read next.
        ASSERT_EQ(lines.size(), 1u) << c.log;
        EXPECT_NE(lines[0].find(std::string("Sight: malformed chunk (") + c.log), std::string::npos)
            << lines[0];
    }
}

TEST_F(SightTest, QueriesAreNumberedPastTheWrap) {
    // A placement lying in several nodes is tested once per query, which the stamps keep track of
    // by query number. If old stamps survived the counter's wrap, the single placement here could
    // pass for already tested and the hit would be lost.
    const Rect2f rect{-100, -100, 100, 100};
    g_models[u"k8"] = {{8}, {Cube(1)}};
    SightState *sight = Load(rect, {Place(u"k8", 10, 0, 0)});
    Coord3f a{0, 0, 0}, b{20, 0, 0};
    float f;
    EXPECT_TRUE(SightQueryLine(sight, &a, &b, 0, &f, 0));
    sight->queryCounter = 0xFFFFFFFF;
    sight->stamps[0] = 1;  // the stamp the first query after the wrap would otherwise meet
    EXPECT_TRUE(SightQueryLine(sight, &a, &b, 0, &f, 0));
    EXPECT_EQ(SightGetLastTestedCount(sight), 1u);
}

}  // namespace
