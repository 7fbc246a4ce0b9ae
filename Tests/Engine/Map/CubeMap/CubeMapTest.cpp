/*
 * Builds cube map chunks byte by byte, loads them and checks what the resulting element hands out.
 * Sample values go through Chunk, which lays out the binary form, and Load, which passes those
 * bytes to CubeMapLoad; damaged chunks are made by patching or cutting a good one. Refusal has two
 * levels: a broken chunk gives a null element, while a bad image inside a sound chunk costs at
 * most its own sample and leaves a log line. An element that was created has to be destroyed
 * before the test ends, and the fixture's log is taken after the load whose lines are being
 * counted.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Base/Rtl/Handle.h"
#include "Engine/Map/CubeMap/CubeMap.h"
#include "Engine/Map/Map.h"
#include "Tests/Engine/Map/MapTestSupport.h"

using namespace maptest;

namespace {

// Copies the value in the machine's own byte order. The explicit length of 4 matters: small
// numbers contain zero bytes, at which a constructor without a length would stop.
std::string U32(u32 v) {
    return std::string((const char *)&v, 4);
}
std::string F32(float v) {
    return std::string((const char *)&v, 4);
}

// The image's size isn't a field here, because Chunk writes it from image.size(). A test that
// needs a wrong size has to patch the finished bytes.
struct Sample {
    float x, y, z;
    u32 flags;
    std::string image;
};

std::string Cube() {
    return TestReadFile(TestDataPath("Img/Tex/CubeArgb.dds"));
}

// Byte offsets in the result: magic 0, version 4, a zero tag 8, sample count 9 (two bytes), then
// the samples. The first sample has its image size at 11, x, y and z at 15, 19 and 23, flags at 27
// and its image from 31; the end tag follows the last image. The tests below patch and cut at
// these offsets, so a change of layout must be carried over to them.
std::string Chunk(const std::vector<Sample> &samples, u32 version = 2, u8 endTag = 255) {
    std::string out = U32(0x45425543) + U32(version);
    // A char, not a string: appending the literal "\0" would add nothing, as it counts as an empty
    // string.
    out += '\0';
    u16 n = (u16)samples.size();
    out.append((const char *)&n, 2);
    for (const Sample &s : samples)
        out += U32((u32)s.image.size()) + F32(s.x) + F32(s.y) + F32(s.z) + U32(s.flags) + s.image;
    out += (char)endTag;
    return out;
}

// Callers pass temporaries and go on using the element, so it must not depend on the chunk's bytes
// once the load has returned.
CubeMapElement *Load(const std::string &chunk) {
    return CubeMapLoad((u32)chunk.size(), chunk.data(), nullptr);
}

class CubeMapTest : public ::testing::Test {
protected:
    CTestLog m_log;
};

}  // namespace

TEST_F(CubeMapTest, NearestSampleWinsAndTiesGoToTheFirst) {
    std::string cube = Cube();
    // The samples lie on the x axis at 0, 200 and -200, and only the first carries flag 1, which
    // the kind 1 lookup below depends on.
    CubeMapElement *cm = Load(Chunk({{0, 0, 0, 1, cube}, {200, 0, 0, 0, cube}, {-200, 0, 0, 0, cube}}));
    ASSERT_NE(cm, nullptr);
    ASSERT_EQ(CubeMapGetSampleCount(cm), 3u);
    // At 150 the distances are 150 to sample 0 and 50 to sample 1, so sample 1 wins; -150 mirrors
    // this for sample 2.
    Coord3f mid = {0, 0, 0}, right = {150, 0, 0}, left = {-150, 0, 0}, tie = {100, 0, 0};
    // Handles from CubeMapGetNearest are not closed by the caller, unlike the one CubeMapGetFirst
    // returns below.
    HGrTextureCube first = CubeMapGetNearest(cm, &mid);
    HGrTextureCube r = CubeMapGetNearest(cm, &right);
    HGrTextureCube l = CubeMapGetNearest(cm, &left);
    EXPECT_NE(first, r);
    EXPECT_NE(r, l);
    EXPECT_EQ(CubeMapGetNearest(cm, &tie), first);  // 100 from samples 0 and 1

    // Kind 1 gets a new reference to sample 0 when its flag allows it; kind 0 never.
    HGrTextureCube dup = CubeMapGetFirst(cm, 1);
    ASSERT_NE(dup, nullptr);
    // Compares the objects behind the handles, since a new reference need not have the same handle
    // value.
    EXPECT_EQ(HandleGetObject(dup, GR_TEXTURE_KEY), HandleGetObject(first, GR_TEXTURE_KEY));
    HandleClose(dup);
    EXPECT_EQ(CubeMapGetFirst(cm, 0), nullptr);
    EXPECT_EQ(CubeMapGetFirst(nullptr, 1), nullptr);
    EXPECT_FALSE(Logged(m_log.Take(), "Failed to load"));
    CubeMapDestroy(cm);

    cm = Load(Chunk({{0, 0, 0, 0, cube}, {1, 0, 0, 1, cube}}));
    ASSERT_NE(cm, nullptr);
    EXPECT_EQ(CubeMapGetFirst(cm, 1), nullptr);  // sample 0 lacks the flag
    CubeMapDestroy(cm);
}

TEST_F(CubeMapTest, EqualDistancesKeepTheFirstStored) {
    std::string cube = Cube();
    // Here the first stored sample has the larger x, the reverse of the tie in the test above. A
    // rule that preferred the lower coordinate would pass there and fail here.
    CubeMapElement *cm = Load(Chunk({{100, 0, 0, 0, cube}, {-100, 0, 0, 0, cube}}));
    ASSERT_NE(cm, nullptr);
    Coord3f a = {99, 0, 0}, b = {-99, 0, 0}, origin = {0, 0, 0};
    HGrTextureCube first = CubeMapGetNearest(cm, &a);
    EXPECT_NE(CubeMapGetNearest(cm, &b), first);
    EXPECT_EQ(CubeMapGetNearest(cm, &origin), first);
    CubeMapDestroy(cm);
}

TEST_F(CubeMapTest, BadChunksAreRefused) {
    std::string cube = Cube();
    std::string good = Chunk({{0, 0, 0, 1, cube}});
    std::string hugeCount = good;
    // Offset 9 is the low byte of the count, so the one sample becomes 255.
    hugeCount[9] = (char)0xFF;  // n = 0x..FF samples: more than the bytes left could hold
    std::string longData = good;
    // After the first sample's header come the image and one end tag, cube.size() + 1 bytes in
    // all. Adding 2 therefore claims exactly one byte more than the chunk has.
    u32 tooMany = (u32)cube.size() + 2;
    memcpy(&longData[11], &tooMany, 4);
    std::string wrapData = good;
    // Catches a bounds check done by a 32-bit sum: image offset 31 plus 0xFFFFFFF0 wraps round to
    // 15, which would look well inside the chunk.
    u32 wrap = 0xFFFFFFF0;
    memcpy(&wrapData[11], &wrap, 4);
    // The cuts fall inside different parts: 10 bytes leave half of the count, 20 leave 9 of the 20
    // bytes of a sample header, and 8 leave just magic and version.
    struct Case {
        const char *name;
        std::string chunk;
    } cases[] = {
        {"version 1", Chunk({{0, 0, 0, 1, cube}}, 1)},
        {"magic", U32(0x45425544) + good.substr(4)},
        {"end tag 254", Chunk({{0, 0, 0, 1, cube}}, 2, 254)},
        {"no end tag", good.substr(0, good.size() - 1)},
        {"first tag 1", good.substr(0, 8) + '\1' + good.substr(9)},
        {"count cut short", good.substr(0, 10)},
        {"sample count past the data", hugeCount},
        {"image past the data", longData},
        {"image size near 4 GB", wrapData},
        {"sample header cut short", good.substr(0, 20)},
        {"header only", good.substr(0, 8)},
        {"empty", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Load(c.chunk), nullptr) << c.name;
    EXPECT_EQ(CubeMapLoad(0, nullptr, nullptr), nullptr);
    // The unpatched chunk must load, or the refusals above could all come from a fault common to
    // every case.
    CubeMapElement *cm = Load(good);
    ASSERT_NE(cm, nullptr);
    CubeMapDestroy(cm);
}

TEST_F(CubeMapTest, BadImageIsWhiteAndLoggedAndNoSamplesIsGrey) {
    std::string flat = TestReadFile(TestDataPath("Img/Files/Dxt5.dds"));
    // Three ways to fail: plain text, a DDS file that is not accepted as a cube, and no bytes at
    // all. Each gives one log line, yet the sample stays in the count.
    CubeMapElement *cm = Load(Chunk({{0, 0, 0, 1, "not an image"}, {5, 0, 0, 0, flat}, {9, 0, 0, 0, ""}}));
    ASSERT_NE(cm, nullptr);
    EXPECT_EQ(CountLogged(m_log.Take(), "Failed to load cubeMap sample cube texture data."), 3u);
    EXPECT_EQ(CubeMapGetSampleCount(cm), 3u);
    Coord3f p = {0, 0, 0};
    EXPECT_NE(CubeMapGetNearest(cm, &p), nullptr);
    CubeMapDestroy(cm);

    // No samples: one grey cube, made on first use and kept.
    cm = Load(Chunk({}));
    ASSERT_NE(cm, nullptr);
    HGrTextureCube grey = CubeMapGetNearest(cm, &p);
    ASSERT_NE(grey, nullptr);
    EXPECT_EQ(CubeMapGetNearest(cm, &p), grey);
    // The grey cube serves position lookups only; kind 1 still finds no sample, even after grey
    // has been made.
    EXPECT_EQ(CubeMapGetFirst(cm, 1), nullptr);
    CubeMapDestroy(cm);
    cm = CubeMapCreate();
    EXPECT_NE(CubeMapGetNearest(cm, &p), nullptr);
    CubeMapDestroy(cm);
}

// Faces no cube texture takes (2 x 2) refuse their sample; the others load.
TEST_F(CubeMapTest, SamplesOfFacesTooSmallAreRefusedAndLogged) {
    std::string small = Cube();
    // Offsets 12 and 16 count from the start of the file, including its 4-byte magic. The length
    // of 8 is needed because the literal holds zero bytes.
    memcpy(&small[12], "\x02\0\0\0\x02\0\0\0", 8);  // height, width
    CubeMapElement *cm = Load(Chunk({{0, 0, 0, 1, small}, {5, 0, 0, 0, Cube()}}));
    ASSERT_NE(cm, nullptr);
    EXPECT_EQ(CountLogged(m_log.Take(), "Cube map sample refused: faces of 2 x 2."), 1u);
    // Unlike an image that can't be read, which keeps its place in white, a refused sample is left
    // out of the count.
    EXPECT_EQ(CubeMapGetSampleCount(cm), 1u);
    CubeMapDestroy(cm);
}

TEST_F(CubeMapTest, TheMapAnswersThroughItsElement) {
    std::string cube = Cube();
    CTestDir dir;
    std::string image = Edit(Fixture("Minimal.bloat.map"),
                             {{MapChunkId(MAP_CHUNK_CUBEMAP, MAP_CHUNK_TYPE_DATA, MAP_STAGE_BLOAT),
                               Chunk({{10, 20, 30, 1, cube}})}});
    TestWriteFile(dir.File("m.map"), image);
    ASSERT_TRUE(MapCreate(TestU16(dir.File("m.map")).c_str(), 0, nullptr, nullptr));
    Coord3f p = {0, 0, 0};
    HGrTextureCube at = MapGetCubeMapAt(&p);
    ASSERT_NE(at, nullptr);
    EXPECT_EQ(MapGetCubeMapTexture(0), nullptr);
    HGrTextureCube first = MapGetCubeMapTexture(1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(HandleGetObject(first, GR_TEXTURE_KEY), HandleGetObject(at, GR_TEXTURE_KEY));
    HandleClose(first);
    MapDestroy();

    // A version 1 chunk is corrupt: the map load fails and the default map takes its place.
    image = Edit(Fixture("Minimal.bloat.map"),
                 {{MapChunkId(MAP_CHUNK_CUBEMAP, MAP_CHUNK_TYPE_DATA, MAP_STAGE_BLOAT),
                   Chunk({{10, 20, 30, 1, cube}}, 1)}});
    TestWriteFile(dir.File("m.map"), image);
    // Takes away the lines logged so far, so that the check below sees only what the second map
    // load writes.
    m_log.Take();
    MapCreate(TestU16(dir.File("m.map")).c_str(), 0, nullptr, nullptr);
    EXPECT_TRUE(Logged(m_log.Take(), "CubeMap"));
    EXPECT_EQ(MapGetCubeMapTexture(1), nullptr);
    MapDestroy();
}

TEST_F(CubeMapTest, TheContentToolsHandMadeCubeLoads) {
    // Written by Tools/content/map.py: sample 0 a six-face cube, sample 1 bad image bytes.
    std::string file = TestReadFile(std::string(VY_SOURCE_DIR) + "/Fuzz/corpus/MapElementChunk/CubeMap.0");
    ASSERT_GT(file.size(), 1u);
    // The corpus file has one byte in front of the chunk, which is skipped here; the size check
    // above keeps substr(1) from giving an empty chunk.
    CubeMapElement *cm = Load(file.substr(1));
    ASSERT_NE(cm, nullptr);
    EXPECT_EQ(CubeMapGetSampleCount(cm), 2u);
    EXPECT_EQ(CountLogged(m_log.Take(), "Failed to load cubeMap sample cube texture data."), 1u);
    CubeMapDestroy(cm);
}

// A cube whose file holds fewer levels than its chain gets the rest made by halving; in formats
// nothing halves (bump du/dv, DXTN) the sample is refused with a line, never asserted on.
TEST_F(CubeMapTest, SamplesMissingLevelsOfAFormatWithoutReductionAreRefused) {
    // Makes a 4 x 4 cube file: a 128-byte header and six faces of faceBytes each. The caller must
    // work out faceBytes for the format: 16 pixels of 2 bytes are 32, one compressed block is 16,
    // and 16 pixels of 4 bytes are 64.
    auto dds = [](u32 pfFlags, u32 fourCc, u32 bitCount, u32 faceBytes) {
        std::string h(128, '\0');
        auto put = [&h](unsigned at, u32 v) { memcpy(&h[at], &v, 4); };
        put(0, 0x20534444);  // "DDS "
        put(4, 124);
        // Without the mip count flag the file holds only the 4 x 4 level, so the 2 x 2 and 1 x 1
        // levels have to be made.
        put(8, 0x1007);  // caps, height, width, pixel format: one level
        put(12, 4);
        put(16, 4);
        put(76, 32);
        put(80, pfFlags);
        put(84, fourCc);
        put(88, bitCount);
        // Channel masks for the two-channel format. The 32-bit cube needs other ones and
        // overwrites all four masks, bytes 92 to 107, further down.
        put(92, 0xFF);
        put(96, 0xFF00);
        put(108, 0x1008);
        put(112, 0xFE00);  // a cube with all six faces
        return h + std::string(6 * faceBytes, '\x40');
    };
    const std::string vu88 = dds(0x80000, 0, 16, 32);
    const std::string dxtn = dds(0x4, 0x4E545844, 0, 16);  // "DXTN"
    const std::string argb = dds(0x41, 0, 32, 64);          // RGB with alpha: halved as usual
    std::string argbMasks = argb;
    const u32 masks[4] = {0xFF0000, 0xFF00, 0xFF, 0xFF000000};
    memcpy(&argbMasks[92], masks, 16);
    CubeMapElement *cm = Load(Chunk({{0, 0, 0, 1, vu88}, {5, 0, 0, 0, dxtn}, {9, 0, 0, 0, argbMasks}}));
    ASSERT_NE(cm, nullptr);
    EXPECT_EQ(CountLogged(m_log.Take(), "which has no mip reduction"), 2u);
    EXPECT_EQ(CubeMapGetSampleCount(cm), 1u);
    CubeMapDestroy(cm);
}
