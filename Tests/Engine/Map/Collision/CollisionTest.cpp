/*
 * Checks how collision shapes are parsed from a map chunk, turned into path points and carried
 * through the map's build stages. The helpers assemble chunks byte by byte, so a test can spoil
 * one header field or cut the data at a chosen place. Parsing gives an element that the test must
 * destroy, or null if the chunk is refused. The last test puts such chunks into fixture maps: the
 * bloat stage validates the shapes and passes the bytes on, while loading a map leaves its
 * collision element empty.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/Map/Collision/Collision.h"
#include "Engine/Map/Map.h"
#include "Tests/Engine/Map/MapTestSupport.h"

using namespace maptest;

namespace {

struct Pt {
    i32 x, y;
    u8 flags;
};

// Lays out a 9-byte header (magic 4, version 1, shape count 2, point count 2), then for each shape
// a count byte and 9 bytes per point. Two shapes of three points take 9 + 2 * (1 + 27) = 65 bytes.
// A negative pointCount writes the true total; another value, version or magic makes a chunk that
// contradicts itself.
std::string Chunk(const std::vector<std::vector<Pt>> &shapes, int pointCount = -1, u8 version = 0,
                  u32 magic = 0xFA9A8550) {
    unsigned total = 0;
    for (const auto &s : shapes)
        total += (unsigned)s.size();
    u16 shapeCount = (u16)shapes.size(), points = (u16)(pointCount < 0 ? total : pointCount);
    std::string out((const char *)&magic, 4);
    out += (char)version;
    out.append((const char *)&shapeCount, 2);
    out.append((const char *)&points, 2);
    for (const auto &s : shapes) {
        // The count is one byte, so a shape can have at most 255 points.
        out += (char)s.size();
        for (const Pt &p : s) {
            out.append((const char *)&p.x, 4);
            out.append((const char *)&p.y, 4);
            out += (char)p.flags;
        }
    }
    return out;
}

// The caller owns the element and ends it with CollisionDestroy; null means the chunk was refused.
CollisionElement *Parse(const std::string &chunk) {
    return CollisionLoad((u32)chunk.size(), chunk.data(), TRUE);
}

std::string ChunkOf(const TArray<u8> &image, u32 id) {
    HRiff riff = RiffOpen(0, image.Count(), image.Ptr());
    unsigned bytes = 0;
    const void *data = RiffChunkRead(riff, id, &bytes);
    // Copies the data before the chunk is released and the file closed. A chunk that is not found
    // gives an empty string and must not be released.
    std::string out(data ? (const char *)data : "", bytes);
    if (data)
        RiffChunkRelease(riff, id);
    HandleClose(riff);
    return out;
}

BOOL Bloat(const std::string &image, TArray<u8> *out) {
    MsProgress progress;
    MsProgressInit(&progress, nullptr, nullptr);
    return MapWriteStage(ArchiveName(kFileId).c_str(), (u32)image.size(), image.data(),
                         MAP_TYPE_CLIENT, MAP_STAGE_BLOAT, &progress, out, nullptr, nullptr);
}

}  // namespace

TEST(CollisionTest, ShapesParseWithWholeCoordinates) {
    // The lowest 32-bit value is written as a subtraction because 2147483648 does not fit an int
    // literal.
    CollisionElement *c = Parse(Chunk({{{-5, 7, 0}, {2147483647, -2147483647 - 1, 3}}, {}, {{1, 2, 1}}}));
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(CollisionGetShapeCount(c), 3u);
    const CollisionShape *s0 = CollisionGetShape(c, 0), *s1 = CollisionGetShape(c, 1),
                         *s2 = CollisionGetShape(c, 2);
    EXPECT_EQ(s0->index, 0u);
    EXPECT_EQ(s0->pointCount, 2u);
    EXPECT_EQ(s0->one, 1u);
    EXPECT_EQ(s1->pointCount, 0u);
    EXPECT_EQ(s2->index, 2u);
    // The empty shape keeps its index but takes no points, so shape 2 starts at 2, right after
    // shape 0's two.
    EXPECT_EQ(s2->firstPoint, 2u);
    const CollisionPoint *p = CollisionGetPoints(c);
    EXPECT_EQ(p[0].x, -5.0f);
    EXPECT_EQ(p[0].y, 7.0f);
    EXPECT_EQ(p[1].x, 2147483647.0f);
    EXPECT_EQ(p[1].y, -2147483648.0f);
    EXPECT_EQ(p[1].flags, 3u);
    CollisionDestroy(c);

    // Without parse the element stays empty whatever the data hold.
    c = CollisionLoad(4, "junk", FALSE);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(CollisionGetShapeCount(c), 0u);
    CollisionDestroy(c);
}

TEST(CollisionTest, BadChunksAreRefused) {
    std::vector<std::vector<Pt>> six = {{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, {{5, 5, 0}, {6, 5, 0}, {6, 6, 0}}};
    std::string good = Chunk(six);
    // Each case differs from the good chunk in one respect. The cuts go by the layout: 8 bytes
    // lack the header's last byte, and 9 + 1 + 27 = 37 end just where the second shape's count
    // byte should be.
    struct Case {
        const char *name;
        std::string chunk;
    } cases[] = {
        {"5 declared, 6 points", Chunk(six, 5)},
        {"7 declared, 6 points (past the data)", Chunk(six, 7)},
        {"version 1", Chunk(six, -1, 1)},
        {"magic", Chunk(six, -1, 0, 0xFA9A8551)},
        {"header cut short", good.substr(0, 8)},
        {"point cut short", good.substr(0, good.size() - 1)},
        {"shape count byte missing", good.substr(0, 9 + 1 + 27)},
        {"empty", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Parse(c.chunk), nullptr) << c.name;
    EXPECT_EQ(CollisionLoad(0, nullptr, TRUE), nullptr);
    // More points declared than the shapes hold is accepted while the data could hold them.
    std::string spare = Chunk(six, 6) + std::string(9, '\0');
    // Offset 7 is the low byte of the point count, after magic, version and shape count. The
    // header now declares 7 points, and the nine bytes appended are room for one more.
    spare[7] = 7;
    CollisionElement *c = Parse(spare);
    ASSERT_NE(c, nullptr);
    CollisionDestroy(c);
    // The unaltered chunk must pass, or the refusals above would prove nothing.
    c = Parse(good);
    ASSERT_NE(c, nullptr);
    CollisionDestroy(c);
}

TEST(CollisionTest, PathDataMarksPointsAndPairsThemWithTheNextWalked) {
    // Shape 0: a plain point, a bit-0 point, a bit-1 point; shape 1: a plain point, then the last
    // point of all marked with both bits: its pair has no second point.
    CollisionElement *c = Parse(Chunk({{{0, 0, 0}, {10, 0, 1}, {10, 10, 2}}, {{20, 0, 0}, {30, 0, 3}}}));
    ASSERT_NE(c, nullptr);
    TArray<PathPoint> points;
    TArray<PathPoint2> pairs;
    CollisionGetPathData(c, &points, &pairs);
    ASSERT_EQ(points.Count(), 5u);
    // Bit 0 adds 0xC, and bit 1 adds 0x14 and sets 2. With both bits the parts are summed: 0xC +
    // 0x14 = 0x20, with 2 it is 0x22. Marks count the marked points from 0x8000 up, across shapes;
    // plain points keep 0.
    struct Want {
        float x;
        u32 flags;
        u16 mark;
    } want[] = {{0, 0, 0}, {10, 0xC, 0x8000}, {10, 0x14 | 2, 0x8001}, {20, 0, 0}, {30, (0xC + 0x14) | 2, 0x8002}};
    for (unsigned i = 0; i < 5; ++i) {
        EXPECT_EQ(points[i].x, want[i].x) << i;
        EXPECT_EQ(points[i].flags, want[i].flags) << i;
        EXPECT_EQ(points[i].portalId, want[i].mark) << i;
        EXPECT_EQ(points[i].z, 0.0f);
        EXPECT_EQ(points[i].map, 0u);
        EXPECT_EQ(points[i].otherMap, 0u);
    }
    std::vector<std::pair<float, float>> got;
    for (const PathPoint2 &p : pairs)
        got.push_back({p.x, p.y});
    // Each marked point is followed by the next point walked, even in the next shape: (10, 10)
    // pairs with (20, 0). The final (30, 0) has no successor and stands alone, so the count is
    // odd.
    std::vector<std::pair<float, float>> expected = {{10, 0}, {10, 10}, {10, 10}, {20, 0}, {30, 0}};
    EXPECT_EQ(got, expected);
    EXPECT_EQ(pairs.Count() % 2, 1u);
    CollisionDestroy(c);

    // A null element must leave both arrays as they were, not empty them.
    CollisionGetPathData(nullptr, &points, &pairs);
    EXPECT_EQ(points.Count(), 5u);
}

TEST(CollisionTest, OnlyTheBloatParsesAndTheMapKeepsAnEmptyElement) {
    std::string shapes = Chunk({{{0, 0, 1}, {96, 0, 0}}});
    auto strip = MapChunkId(MAP_CHUNK_COLLISION, MAP_CHUNK_TYPE_DATA, MAP_STAGE_STRIP);
    auto bloat = MapChunkId(MAP_CHUNK_COLLISION, MAP_CHUNK_TYPE_DATA, MAP_STAGE_BLOAT);
    TArray<u8> out;
    ASSERT_TRUE(Bloat(Edit(Fixture("Minimal.strip.map"), {{strip, shapes}}), &out));
    // The bloat parses the shapes just to check them; the bytes it writes under the new chunk id
    // are those of the input.
    EXPECT_EQ(ChunkOf(out, bloat), shapes);

    // A bad chunk fails the bloat.
    CTestLog log;
    TArray<u8> bad;
    // One point is declared and the shape holds two, so the parse refuses the chunk and the whole
    // stage fails.
    EXPECT_FALSE(Bloat(Edit(Fixture("Minimal.strip.map"), {{strip, Chunk({{{0, 0, 1}, {96, 0, 0}}}, 1)}}), &bad));
    EXPECT_TRUE(Logged(log.Take(), "corrupt chunk 'Collision Stripped Data'"));

    // Loading reads nothing of it, not even a chunk the bloat would refuse.
    CTestDir dir;
    TestWriteFile(dir.File("m.map"), Edit(Fixture("Minimal.bloat.map"), {{bloat, "not shapes"}}));
    ASSERT_TRUE(MapCreate(TestU16(dir.File("m.map")).c_str(), 0, nullptr, nullptr));
    // Without this message the map under test was loaded, not a default one that would also have
    // an empty collision element.
    EXPECT_FALSE(Logged(log.Take(), "Creating default map"));
    ASSERT_NE(MapGetCurrent()->collision, nullptr);
    EXPECT_EQ(CollisionGetShapeCount(MapGetCurrent()->collision), 0u);
    MapDestroy();
}
