/*
 * Checks that occluders load from packed chunks into a tree and that a query from an eye gives
 * back the corners of those whose centre lies within 20000. Input starts as a list of polygons, is
 * packed into bytes, loaded into an element and queried; the corners that come back are matched to
 * the input to recover the ids. Queries are held against a brute-force scan and the tree against a
 * text form of its shape. An element loaded directly is destroyed by its test, while the last test
 * reaches one through a map, which owns it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "Engine/Map/Map.h"
#include "Engine/Map/Occluders/Occluders.h"
#include "Tests/Engine/Map/MapTestSupport.h"

using namespace maptest;

namespace {

// May hold any number of points, since one test packs polygons of 3 and 0. The id serves the log
// and the comparisons; queries return only points.
struct Quad {
    u32 id;
    std::vector<Coord3f> points;
};

// The length is given because the bytes may contain zeros, at which a plain C string would stop.
std::string U32(u32 v) {
    return std::string((const char *)&v, 4);
}

// A square of side 2h around (x, y, z), upright in the x-z plane.
Quad Square(u32 id, float x, float y, float z, float h = 10) {
    // The corners run round the square and their mean is (x, y, z), the centre that distances are
    // measured to.
    return {id, {{x - h, y, z - h}, {x + h, y, z - h}, {x + h, y, z + h}, {x - h, y, z + h}}};
}

// Layout: magic at byte 0, version at 4, a zero tag at 8, a 16-bit count at 9, then for each
// polygon a point count byte, the id and 12 bytes a point, and last the end tag. One square makes
// 11 + 53 + 1 = 65 bytes. The test of bad chunks patches by these offsets.
std::string Chunk(const std::vector<Quad> &quads, u32 version = 1, u8 endTag = 255) {
    std::string out = U32(0x46554342) + U32(version);
    out += '\0';
    u16 n = (u16)quads.size();
    out.append((const char *)&n, 2);
    for (const Quad &q : quads) {
        out += (char)q.points.size();
        out += U32(q.id);
        for (const Coord3f &p : q.points)
            out.append((const char *)&p, 12);
    }
    out += (char)endTag;
    return out;
}

// Gives null for a refused chunk; otherwise the caller has to destroy the element.
OccludersElement *Load(const std::string &chunk) {
    return OccludersLoad((u32)chunk.size(), chunk.data());
}

// The ids found from eye, sorted, checking that each contributes its own four points in order.
std::vector<u32> Found(OccludersElement *el, const Coord3f &eye, const std::vector<Quad> &quads) {
    TArray<Coord3f> points;
    points.Add({1, 2, 3});  // appended to, never cleared
    // A start value other than 0 shows that the query sets the count and does not add to it.
    u32 count = 99;
    OccludersGetQuads(el, &eye, &points, &count);
    EXPECT_EQ(points.Count(), 1 + 4 * count);
    std::vector<u32> ids;
    for (u32 i = 0; i < count; ++i) {
        const Coord3f *p = points.Ptr() + 1 + 4 * i;
        // Queries give no ids, so a result is recognised by its four corners, compared exactly.
        // Two squares with the same corners would both be taken for the first, so callers need
        // distinct ones.
        auto it = std::find_if(quads.begin(), quads.end(), [p](const Quad &q) {
            if (q.points.size() != 4)
                return false;
            for (unsigned k = 0; k < 4; ++k)
                if (q.points[k].x != p[k].x || q.points[k].y != p[k].y || q.points[k].z != p[k].z)
                    return false;
            return true;
        });
        EXPECT_NE(it, quads.end());
        if (it != quads.end())
            ids.push_back(it->id);
    }
    // Results come in the tree's order, so they are sorted to compare with lists in ascending id.
    std::sort(ids.begin(), ids.end());
    return ids;
}

class OccludersTest : public ::testing::Test {
protected:
    CTestLog m_log;
};

}  // namespace

TEST_F(OccludersTest, RangeQueriesAgreeWithBruteForce) {
    std::mt19937 rng(86);
    std::uniform_real_distribution<float> coord(-60000, 60000), size(1, 3000);
    std::vector<Quad> quads;
    for (u32 i = 0; i < 3000; ++i) {
        // Clusters as well as spread occluders, so the tree gets deep and wide sides.
        float spread = i % 3 ? 1.0f : 0.05f;
        // Every third square has its x and y scaled by 0.05 and so lies within 3000 of the origin;
        // the others spread over 60000.
        quads.push_back(Square(i, coord(rng) * spread, coord(rng) * spread, coord(rng) * 0.1f, size(rng)));
    }
    OccludersElement *el = Load(Chunk(quads));
    ASSERT_NE(el, nullptr);
    ASSERT_EQ(OccludersGetCount(el), 3000u);
    for (int e = 0; e < 200; ++e) {
        Coord3f eye = {coord(rng), coord(rng), coord(rng) * 0.1f};
        std::vector<u32> expected;
        for (const Quad &q : quads) {
            Coord3f c = {0, 0, 0};
            for (const Coord3f &p : q.points) {
                c.x += p.x;
                c.y += p.y;
                c.z += p.z;
            }
            c = {c.x / 4, c.y / 4, c.z / 4};
            float dx = eye.x - c.x, dy = eye.y - c.y, dz = eye.z - c.z;
            // Squared distances avoid the root, and the comparison includes the range itself. Ids
            // are appended in ascending order, so the list needs no sorting.
            if (dx * dx + dy * dy + dz * dz <= 20000.0f * 20000.0f)
                expected.push_back(q.id);
        }
        ASSERT_EQ(Found(el, eye, quads), expected) << "eye " << e;
    }
    OccludersDestroy(el);
}

TEST_F(OccludersTest, AnOccluderExactlyAtTheRangeIsReported) {
    std::vector<Quad> quads = {Square(1, 20000, 0, 0), Square(2, 0, -20004, 0), Square(3, 0, 0, -20000),
                               Square(4, 10, 10, 10)};
    OccludersElement *el = Load(Chunk(quads));
    ASSERT_NE(el, nullptr);
    EXPECT_EQ(Found(el, {0, 0, 0}, quads), (std::vector<u32>{1, 3, 4}));
    // Square 2 is 20004 from the origin and missed there; from this eye it is exactly 20000 away
    // and found.
    EXPECT_EQ(Found(el, {0, -40004, 0}, quads), (std::vector<u32>{2}));
    EXPECT_EQ(Found(el, {90000, 0, 0}, quads), std::vector<u32>{});
    OccludersDestroy(el);
}

TEST_F(OccludersTest, TreeShape) {
    // A node is written as its two pivots and the subtrees below A and B, with a dash for an empty
    // place.
    struct Case {
        std::vector<Quad> quads;
        const char *tree;
    } cases[] = {
        {{}, "(- - A:- B:-)"},
        {{Square(7, 0, 0, 0)}, "(7 - A:- B:-)"},
        {{Square(1, 0, 0, 0), Square(2, 1000, 0, 0)}, "(1 2 A:- B:-)"},
        // The third goes below the nearer pivot, below B on a tie.
        {{Square(1, 0, 0, 0), Square(2, 1000, 0, 0), Square(3, 100, 0, 0)}, "(1 2 A:(3 - A:- B:-) B:-)"},
        {{Square(1, 0, 0, 0), Square(2, 1000, 0, 0), Square(3, 900, 0, 0)}, "(1 2 A:- B:(3 - A:- B:-))"},
        {{Square(1, 0, 0, 0), Square(2, 1000, 0, 0), Square(3, 500, 300, 0)}, "(1 2 A:- B:(3 - A:- B:-))"},
        {{Square(1, 0, 0, 0), Square(2, 1000, 0, 0), Square(3, 100, 0, 0), Square(4, 50, 0, 0),
          Square(5, -30, 0, 0)},
         "(1 2 A:(3 4 A:- B:(5 - A:- B:-)) B:-)"},
    };
    // In the last case 3, 4 and 5 all go below A, being nearer to 0 than to 1000. There 3 and 4
    // become the pivots, and 5 at -30 is 80 from 4 but 130 from 3, so it goes below B.
    for (const Case &c : cases) {
        OccludersElement *el = Load(Chunk(c.quads));
        ASSERT_NE(el, nullptr);
        EXPECT_EQ(OccludersDescribeTree(el), c.tree);
        OccludersDestroy(el);
    }
}

// With one common centre every comparison is a tie, so the tree becomes a single chain 32768 nodes
// deep, which loading, querying, describing and destroying must all cope with. 65535 is also the
// most the 16-bit count can hold.
TEST_F(OccludersTest, A65535ChainAtOneCentre) {
    std::vector<Quad> quads;
    for (u32 i = 0; i < 65535; ++i)
        quads.push_back(Square(i, 5000, 5000, 0));
    OccludersElement *el = Load(Chunk(quads));
    ASSERT_NE(el, nullptr);
    ASSERT_EQ(OccludersGetCount(el), 65535u);
    TArray<Coord3f> points;
    u32 count = 0;
    // The common centre is about 7071 from the first eye and about 35355 from the second, so all
    // are in range and then none.
    Coord3f near = {0, 0, 0}, far = {-30000, 0, 0};
    OccludersGetQuads(el, &near, &points, &count);
    EXPECT_EQ(count, 65535u);
    EXPECT_EQ(points.Count(), 4u * 65535);
    // Queries append, so the earlier points are cleared first.
    points.SetCount(0);
    OccludersGetQuads(el, &far, &points, &count);
    EXPECT_EQ(count, 0u);
    std::string tree = OccludersDescribeTree(el);
    EXPECT_EQ(std::count(tree.begin(), tree.end(), '('), 32768);  // two pivots a node, one chain
    OccludersDestroy(el);

    // The same centres with a different one between them: the chain still holds them all.
    quads[30000] = Square(30000, -5000, 0, 0);
    el = Load(Chunk(quads));
    ASSERT_NE(el, nullptr);
    OccludersGetQuads(el, &near, &points, &count);
    // The odd one out, at (-5000, 0, 0), is also in range of this eye, so the count is still
    // complete.
    EXPECT_EQ(count, 65535u);
    OccludersDestroy(el);
}

TEST_F(OccludersTest, BadChunksAreRefusedAndNonQuadsSkipped) {
    std::string good = Chunk({Square(1, 0, 0, 0)});
    std::string hugeCount = good;
    // Bytes 9 and 10 are the count, which now claims 65535 polygons where the data holds one.
    hugeCount[9] = (char)0xFF;
    hugeCount[10] = (char)0xFF;
    struct Case {
        const char *name;
        std::string chunk;
    } cases[] = {
        {"version 2", Chunk({Square(1, 0, 0, 0)}, 2)},
        {"version 0", Chunk({Square(1, 0, 0, 0)}, 0)},
        {"magic", U32(0x46554343) + good.substr(4)},
        {"end tag 0", Chunk({Square(1, 0, 0, 0)}, 1, 0)},
        {"no end tag", good.substr(0, good.size() - 1)},
        {"points cut short", good.substr(0, good.size() - 5)},
        {"id cut short", good.substr(0, 13)},
        {"count past the data", hugeCount},
        {"count cut short", good.substr(0, 10)},
        {"first tag 1", good.substr(0, 8) + '\1' + good.substr(9)},
        {"empty", ""},
    };
    // A refusal gives null, so there is nothing to destroy.
    for (const Case &c : cases)
        EXPECT_EQ(Load(c.chunk), nullptr) << c.name;
    EXPECT_EQ(OccludersLoad(0, nullptr), nullptr);

    // Polygons without four points are logged and left out, but the chunk still loads and the
    // squares on either side survive.
    Quad triangle = {2, {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}};
    Quad none = {3, {}};
    std::vector<Quad> quads = {Square(1, 0, 0, 0), triangle, none, Square(4, 5, 0, 0)};
    OccludersElement *el = Load(Chunk(quads));
    ASSERT_NE(el, nullptr);
    EXPECT_EQ(OccludersGetCount(el), 2u);
    std::vector<std::string> lines = m_log.Take();
    EXPECT_TRUE(Logged(lines, "Occluder 2 has 3 points, not 4: skipped."));
    EXPECT_TRUE(Logged(lines, "Occluder 3 has 0 points, not 4: skipped."));
    EXPECT_EQ(Found(el, {0, 0, 0}, quads), (std::vector<u32>{1, 4}));
    OccludersDestroy(el);
}

TEST_F(OccludersTest, TheMapLoadsThemAndTheDisplayStaysOff) {
    CTestDir dir;
    std::vector<Quad> quads = {Square(1, 0, 0, 0)};
    std::string image = Edit(Fixture("Minimal.bloat.map"),
                             {{MapChunkId(MAP_CHUNK_OCCLUDERS, MAP_CHUNK_TYPE_DATA, MAP_STAGE_BLOAT),
                               Chunk(quads)}});
    TestWriteFile(dir.File("m.map"), image);
    ASSERT_TRUE(MapCreate(TestU16(dir.File("m.map")).c_str(), 0, nullptr, nullptr));
    EXPECT_EQ(OccludersGetCount(MapGetCurrent()->occluders), 1u);
    // Drops the lines logged by loading, so the next check sees those of the toggle.
    m_log.Take();
    MapToggleOccluderDisplay();
    EXPECT_TRUE(Logged(m_log.Take(), "Occlusion plane rendering is only enabled for Dev. build versions."));
    TArray<HGrModel> models;
    OccludersAddDebugModels(MapGetCurrent()->occluders, &models);
    EXPECT_EQ(models.Count(), 0u);
    // The element belongs to the current map, so it is not destroyed separately.
    MapDestroy();
}
