/*
 * Checks the expansion of packed model files, from single delta codes up to whole files that the
 * model loader reads back. The whole-file tests build a packed file with the helpers of
 * MdlBloatPack.h, hand it to MdlBloat, and then look at the streams written to a temporary
 * archive, at the loaded geometry and skeleton, and at the captured log. That archive belongs to
 * the fixture and is the default one while a test runs. The code, rotation and cloth tests need no
 * archive and call the inner functions directly. Random input comes from generators with fixed
 * seeds, so a failing round can be repeated.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <array>
#include <random>

#include <sys/stat.h>

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Model/MdlBloat.h"
#include "Engine/Model/MdlBloatInt.h"
#include "Engine/Model/MdlCluster.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/MdlObj.h"
#include "Engine/Sound/Snd.h"
#include "Tests/Engine/Gr/GrGeosetFixture.h"
#include "Tests/Engine/Model/MdlBloatPack.h"
#include "Tests/TestSupport.h"

namespace {

// True if any line contains the text as a substring, so callers can leave out the parts of a
// message they do not care about.
bool Logged(const std::vector<std::string> &lines, const std::string &text) {
    for (const auto &l : lines)
        if (l.find(text) != std::string::npos)
            return true;
    return false;
}

TEST(MdlBloatCodes, SignedDeltaCodes) {
    // A good case must give the value and use up its bytes exactly; a bad one must log the level
    // at which it stopped. With base 10, 0x81 0x01 is 1 + (1 << 6) = 65 and gives 75. The
    // three-byte case reaches 63 + 8128 + 57344 = 0xFFFF, the largest magnitude. In the last case
    // the third byte is 8, and 8 << 13 no longer fits 16 bits.
    struct {
        std::vector<u8> bytes;
        u16 base;
        bool ok;
        u16 value;
        const char *error;
    } cases[] = {
        {{0x05}, 10, true, 15, nullptr},
        {{0x45}, 10, true, 5, nullptr},
        {{0x81, 0x01}, 10, true, 75, nullptr},
        {{0x80 | 0x3F, 0xFF, 0x07}, 0, true, 0xFFFF, nullptr},
        {{0x41}, 0, true, 0xFFFF, nullptr},  // wraps
        {{}, 0, false, 0, "lvl(0)"},
        {{0x81}, 0, false, 0, "lvl(1)"},
        {{0x81, 0x81}, 0, false, 0, "lvl(2)"},
        {{0x81, 0x81, 0x08}, 0, false, 0, "lvl(3)"},
    };
    for (const auto &c : cases) {
        CTestLog log;
        const u8 *p = c.bytes.data();
        u16 value = c.base;
        EXPECT_EQ(ExpandSignedDeltaVLEToWord(&p, p + c.bytes.size(), &value) != FALSE, c.ok);
        if (c.ok) {
            EXPECT_EQ(value, c.value);
            // The pointer must stop right behind the code, since the next code in a packed array
            // starts there.
            EXPECT_EQ(p, c.bytes.data() + c.bytes.size());
        } else {
            EXPECT_TRUE(Logged(log.Take(), std::string("ExpandSignedDeltaVLEToWord() parse error ") +
                                               c.error));
        }
    }
}

TEST(MdlBloatCodes, DeltaDeltaCodes) {
    struct {
        std::vector<u8> bytes;
        unsigned count;
        std::vector<u32> values;
        // Three cases in one field: null expects success, a text expects failure with that text in
        // the log, and an empty string expects failure with nothing logged.
        const char *error;
    } cases[] = {
        {{0x4A, 0x40, 0x42}, 3, {10, 20, 32}, nullptr},
        {{0xC0, 0x80, 0x80, 0x80, 0x1F}, 1, {0xF8000000u}, nullptr},
        {{0x4A, 0x0B}, 2, {}, "lvl(5)"},  // 20 - 11 falls below 10
        {{0x4A}, 2, {}, ""},              // no first byte: no message
        {{0xC0}, 1, {}, "lvl(0)"},
        {{0xC0, 0x80}, 1, {}, "lvl(1)"},
        {{0xC0, 0x80, 0x80}, 1, {}, "lvl(2)"},
        {{0xC0, 0x80, 0x80, 0x80}, 1, {}, "lvl(3)"},
        {{0xC0, 0x80, 0x80, 0x80, 0x20}, 1, {}, "lvl(4)"},
    };
    for (const auto &c : cases) {
        CTestLog log;
        const u8 *p = c.bytes.data();
        std::vector<u32> out;
        BOOL ok = ExpandUnsignedDeltaDeltaVLEToDword(&p, p + c.bytes.size(), c.count, &out);
        EXPECT_EQ(ok != FALSE, c.error == nullptr) << c.bytes.size();
        if (!c.error) {
            EXPECT_EQ(out, c.values);
        } else if (*c.error) {
            EXPECT_TRUE(Logged(log.Take(), std::string("parse error ") + c.error)) << c.error;
        } else {
            EXPECT_TRUE(log.Take().empty());
        }
    }
    // The test packer's codes round-trip, large steps included.
    std::vector<u32> times = {0, 5, 5, 100000, 100001, 0x7FFFFFF0u, 0xFFFFFFF0u};
    CPack p;
    // The list holds a repeated time, a big jump followed by a step of 1, and values near 2^32.
    // For the second 5 the prediction is 10, so the code subtracts 5; for 100001 it is 199995, so
    // it subtracts 99994.
    p.Times(times);
    const u8 *c = (const u8 *)p.b.data();
    std::vector<u32> out;
    ASSERT_TRUE(ExpandUnsignedDeltaDeltaVLEToDword(&c, c + p.b.size(), (unsigned)times.size(), &out));
    EXPECT_EQ(out, times);
}

// Rotation rows of a quaternion, as the pose uses them.
void QuatRows(const float q[4], float m[3][3]) {
    float x = q[0], y = q[1], z = q[2], w = q[3];
    // The quaternion is ordered x, y, z, w. A quarter turn about x is (0.7071, 0, 0, 0.7071) and
    // gives 0, 0, 1 as its second row, which matches the second row of rx in EulerRows for that
    // angle.
    float rows[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w)},
                        {2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w)},
                        {2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y)}};
    memcpy(m, rows, sizeof rows);
}

// The reference for the rotation tests: the matrix product rx * ry * rz, worked out in double
// precision so that its own rounding stays far below the 1e-5 the tests allow.
void EulerRows(const float a[3], double m[3][3]) {
    double c0 = cos(a[0]), s0 = sin(a[0]), c1 = cos(a[1]), s1 = sin(a[1]), c2 = cos(a[2]), s2 = sin(a[2]);
    double rx[3][3] = {{1, 0, 0}, {0, c0, s0}, {0, -s0, c0}};
    double ry[3][3] = {{c1, 0, -s1}, {0, 1, 0}, {s1, 0, c1}};
    double rz[3][3] = {{c2, s2, 0}, {-s2, c2, 0}, {0, 0, 1}};
    double t[3][3] = {};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                t[i][j] += rx[i][k] * ry[k][j];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            // The caller's matrix comes in without values, so each cell is cleared before the sum
            // is built up in it.
            m[i][j] = 0;
            for (int k = 0; k < 3; ++k)
                m[i][j] += t[i][k] * rz[k][j];
        }
}

// Compares rotation rows and not quaternion parts, because q and -q are the same rotation. Half
// turns about each axis and a quarter turn about y, where two of the Euler axes fall together, are
// listed by hand; 200 random triples follow.
TEST(MdlBloatRotation, KeyQuaternionsHaveTheRowsOfTheEulerProduct) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> angle(-3.14159f, 3.14159f);
    std::vector<std::array<float, 3>> angles = {{0, 0, 0}, {3.1415927f, 0, 0}, {0, 3.1415927f, 0},
                                                {0, 0, 3.1415927f}, {1.5707964f, 1.5707964f, 0}};
    for (int i = 0; i < 200; ++i)
        angles.push_back({angle(rng), angle(rng), angle(rng)});
    for (const auto &a : angles) {
        float q[4];
        IMdlEulerToQuat(a.data(), q);
        float rows[3][3];
        double expect[3][3];
        QuatRows(q, rows);
        EulerRows(a.data(), expect);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(rows[r][c], expect[r][c], 1e-5) << a[0] << " " << a[1] << " " << a[2];
    }
}

// Gives a test its own archive in a temporary directory and makes it the default one. The stream
// helpers pass a null archive and so depend on that. File ids are free for a test to choose, as
// the archive starts out new with it.
class MdlBloatTest : public GrGeometryTest {
protected:
    void SetUp() override {
        GrGeometryTest::SetUp();
        m_archive = FileOpenArchive(TestU16(m_dir.File("local.dat")).c_str(),
                                    FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_NE(m_archive, nullptr);
        // The default archive is set while no property context is current, and the fixture's
        // context is put back at once because the model calls of the tests run under it. TearDown
        // closes the archive in the same way.
        PropContextSet(nullptr);
        FileSetDefaultArchive(m_archive);
        PropContextSet(Context());
    }
    void TearDown() override {
        // Cached models go first, while the archive is still open. The archive is closed next, and
        // the wait for its file comes after that and before the base class takes down the context.
        ModelFileCacheDestroy();
        MdlSetBloatFn(nullptr);
        SndResetForTest();
        PropContextSet(nullptr);
        HandleClose(m_archive);
        PropContextSet(Context());
        ExeFileWaitClosedForTest(TestU16(m_dir.File("local.dat")).c_str());
        GrGeometryTest::TearDown();
    }
    static void WriteStream(u32 fileId, unsigned stream, const std::string &bytes) {
        // A failed open ends the helper through ASSERT_NE, which needs a function returning void;
        // the calling test goes on.
        HFile f = FileOpenArchiveStream(nullptr, fileId, stream, FILE_OPEN_WRITE, nullptr);
        ASSERT_NE(f, nullptr);
        FileWrite(f, bytes.data(), (unsigned)bytes.size());
        HandleClose(f);
    }
    // Returns an empty string both for a stream that does not exist and for one without bytes, so
    // a comparison with "" covers either.
    static std::string ReadStream(u32 fileId, unsigned stream) {
        HFile f = FileOpenArchiveStream(nullptr, fileId, stream, FILE_OPEN_READ, nullptr);
        if (!f)
            return "";
        unsigned bytes = 0;
        const void *data = FileRead(f, &bytes);
        // The bytes are copied before the data is released and the handle closed, so the result
        // does not depend on the file.
        std::string out(static_cast<const char *>(data), bytes);
        FileReleaseData(f, data);
        HandleClose(f);
        return out;
    }
    // Gives an empty string if the data is no chunk file, if the chunk is missing, or if the chunk
    // has no bytes. Tests for an emptied chunk rely on that. The chunk is released only if the
    // read returned a pointer.
    static std::string Chunk(const std::string &file, u32 id) {
        HRiff riff = RiffOpen(0, (unsigned)file.size(), file.data());
        if (!riff)
            return "";
        unsigned bytes = 0;
        const void *p = RiffChunkRead(riff, id, &bytes);
        std::string out = p ? std::string(static_cast<const char *>(p), bytes) : "";
        if (p)
            RiffChunkRelease(riff, id);
        HandleClose(riff);
        return out;
    }
    static std::u16string Name(u32 fileId) {
        // An archive path is two code units and a terminator, and the string built from it ends at
        // that terminator.
        char16_t path[3];
        FileMakeArchivePath(fileId, path);
        return std::u16string(path);
    }
    // Packs and expands a file; the expansion's result.
    BOOL Bloat(u32 fileId, const std::string &packed) {
        // The same bytes go into the archive stream and straight into the call. The null last
        // argument passes no state, so this helper does not suit files that take two calls.
        WriteStream(fileId, MDL_STREAM_PACKED, packed);
        return MdlBloat(fileId, (unsigned)packed.size(), packed.data(), nullptr);
    }
    CTestDir m_dir;
    HArchive m_archive = nullptr;
};

// Two triangles sharing the edge 1-2, with texture coordinates picked for the split into whole
// part and fraction: a negative one (-1.5), whole ones (1.0, 0.0) and one above 2.
PackedMesh Quad() {
    PackedMesh m;
    m.indices = {0, 1, 2, 2, 1, 3};
    m.positions = {0, 0, 0, 10, 0, 0, 0, 10, 0, 10, 10, 0};
    m.uvs = {0.25f, -1.5f, 1.0f, 0.5f, 2.75f, 0.0f, 1.0f, 1.0f};
    return m;
}

// Sends one file with geometry, skeleton, names and two further chunks through the whole path:
// pack, expand, load, compare. The loaded values are held against the packer's input, within the
// rounding of the packed form.
TEST_F(MdlBloatTest, APackedModelExpandsIntoStreamsTheLoaderReads) {
    // Keys: 0 and 1000 ticks; angles coded against the previous key, one large step.
    std::vector<PackedKey> keys = {{0, {32768, 10000, 65535}}, {1000, {100, 40000, 32767}}};
    std::vector<PackedSeq> seqs = {{5, 0, 1000, 0, 2}, {9, 1000, 2000, 2, 3}};
    std::vector<std::pair<i32, u8>> events = {{10, 1}, {20, 2}, {1500, 3}};
    // Fields are time, animation id, variant and name index. Sequences exist for 5 and 9, with one
    // variant each, so id 6 and variant 1 of id 5 are dropped and three of the five remain. The
    // entry with the large id belongs to the whole model, and its time of 50 comes out as 0.
    std::vector<std::vector<u32>> sounds = {
        {300, 9, 0, 0}, {50, 0xD3BDF2C9u, 0, 0}, {100, 5, 0, 0}, {1, 6, 0, 0}, {1, 5, 1, 0}};
    std::string packed = PackRiff({
        {3000, PackGeometry({PackGeoset(Quad())}, 0, 0, 0x1000)},
        {3003, PackNameList({u"tex.dds"})},
        {3004, PackNameList({u"step.wav"})},
        {3001, PackSkeleton(seqs, keys, events, sounds, 0x51, 0xABC)},
        {3002, CPack().U32(2).U32(1).U8(0).U8(1).U8(0).U8(0).F32(1).F32(2).F32(3)},
        {3007, CPack().U32(1).U32(1).U32(0).U32(1).F32(0).F32(0).F32(-1).F32(5)},
    });
    CTestLog log;
    EXPECT_TRUE(Bloat(300, packed));
    auto lines = log.Take();
    // Ids 6 and 5:1 name no sequence.
    EXPECT_TRUE(Logged(lines, "Model (0x00012c): Sound effect missing sequence 6:0"));
    EXPECT_TRUE(Logged(lines, "Sound effect missing sequence 5:1"));
    EXPECT_FALSE(Logged(lines, "Decomp failed"));

    CModelGeom *geom = nullptr;
    CModelSkel *skel = nullptr;
    ModelFileLoad(Name(300).c_str(), &geom, &skel, nullptr);
    ASSERT_TRUE(geom && skel);
    ASSERT_EQ(geom->m_geoCount, 1u);
    const ModelGeoset &g = geom->m_geosets[0];
    EXPECT_EQ(g.indices[0], (std::vector<u16>{0, 1, 2, 2, 1, 3}));
    // With both thresholds left at 0 there is no reduction, so the next level still counts the
    // full six indices.
    EXPECT_EQ(g.indexCount[1], 6u);
    EXPECT_EQ(g.fvf, (u32)(GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TEXCOORD0));
    // 32 bytes a vertex: three floats of position, three of normal, two of texture coordinate.
    ASSERT_EQ(g.vertices.size(), 4u * 32);
    PackedMesh q = Quad();
    for (unsigned v = 0; v < 4; ++v) {
        float f[8];
        memcpy(f, g.vertices.data() + 32 * v, 32);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(f[k], q.positions[3 * v + k]);
        // Zero has no exact code: x is stored as 32768 and comes back as 1/65535, about 1.5e-5,
        // and y as 16384, which comes back as 1/32767, about 3.1e-5. The limits sit just above
        // these errors.
        EXPECT_NEAR(f[3], 0.0f, 4e-5f);
        EXPECT_NEAR(f[4], 0.0f, 7e-5f);
        EXPECT_NEAR(f[5], -1.0f, 1e-4f);
        // Fractions are stored in steps of 1/65535, about 1.53e-5, so the limit allows one step.
        EXPECT_NEAR(f[6], q.uvs[2 * v], 1.6e-5f);
        EXPECT_NEAR(f[7], q.uvs[2 * v + 1], 1.6e-5f);
    }
    EXPECT_EQ(geom->m_textureNames, (std::vector<std::u16string>{u"tex.dds"}));
    EXPECT_EQ(geom->m_classFlags, 0x1000u);

    ASSERT_EQ(skel->m_seqCount, 2u);
    EXPECT_EQ(skel->m_sequences[1].animationId, 9u);
    EXPECT_EQ(skel->m_sequences[1].firstEvent, 2);
    EXPECT_EQ(skel->m_eventCount, 3u);
    ASSERT_EQ(skel->m_boneCount, 1u);
    const std::vector<u8> &bone = skel->m_bones[0];
    // A bone is a 22-byte head, then the key times at 4 bytes each, then the quaternions at 16
    // each. With two keys the times start at 22 and the quaternions at 30, which are the offsets
    // used below.
    ASSERT_EQ(bone.size(), 16u + 6 + 2 * 20);
    float prev[4] = {0, 0, 0, 1};
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(MdlGet<u32>(bone.data(), 22 + 4 * k), keys[k].time);
        float qk[4], rows[3][3];
        double expect[3][3];
        memcpy(qk, bone.data() + 30 + 16 * k, 16);
        float a[3];
        // Turns a code back into radians: 0 gives -pi, 65535 gives +pi, and 32768 gives about
        // 0.00005.
        for (int i = 0; i < 3; ++i)
            a[i] = (float)keys[k].angles[i] * 0.000095875264f - 3.1415927f;
        QuatRows(qk, rows);
        EulerRows(a, expect);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(rows[r][c], expect[r][c], 1e-5);
        // The sign follows the previous key (the first: w not negative).
        EXPECT_GE(qk[0] * prev[0] + qk[1] * prev[1] + qk[2] * prev[2] + qk[3] * prev[3], 0.0f);
        // Each key is held against the one before it, so a flip of sign between neighbours would
        // show as a negative dot product.
        memcpy(prev, qk, 16);
    }
    // Kept effects by sequence, then time; the whole-model one last at time 0.
    ASSERT_EQ(skel->m_soundCount, 3u);
    // The block starts with one 32-bit sequence index per effect, 12 bytes for three, and then
    // holds 18-byte records that begin with the time. Time k is therefore at 12 + 18 * k.
    const u8 *s = skel->m_sounds.data();
    EXPECT_EQ(MdlGet<u32>(s, 0), 0u);
    EXPECT_EQ(MdlGet<u32>(s, 4), 1u);
    EXPECT_EQ(MdlGet<u32>(s, 8), 0x10000u);
    EXPECT_EQ(MdlGet<i32>(s, 12), 100);
    EXPECT_EQ(MdlGet<i32>(s, 12 + 18), 300);
    EXPECT_EQ(MdlGet<i32>(s, 12 + 36), 0);
    EXPECT_EQ(skel->m_keyedNameCount, 1u);

    std::string collision = ReadStream(300, MDL_STREAM_COLLISION);
    std::string summary = Chunk(collision, MDL_CHUNK_SUMMARY);
    ASSERT_EQ(summary.size(), 12u);
    // The two class flag words lie next to each other: the geometry's at 4 and the skeleton's at
    // 8. Different values went in, so a mix-up would fail.
    EXPECT_EQ(MdlGet<u32>((const u8 *)summary.data(), 4), 0x1000u);
    EXPECT_EQ(MdlGet<u32>((const u8 *)summary.data(), 8), 0xABCu);
    EXPECT_EQ(Chunk(collision, MDL_CHUNK_CYLINDERS).size(), 8u + 16);
    EXPECT_EQ(Chunk(collision, MDL_CHUNK_PATHS).size(), 8u + 16);
    EXPECT_EQ(Chunk(collision, MDL_CHUNK_COLLISION_PLANES).size(), 8u + 8 + 16);
}

// Each case packs one chunk under test together with a good list of sound names. A bad chunk must
// make the call fail, leave its own output chunk empty and log a report, while the name list still
// comes through.
TEST_F(MdlBloatTest, AFailedChunkIsReportedAndWrittenEmptyWhileTheOthersExpand) {
    PackedMesh bad = Quad();
    // The quad has four vertices, so index 4 is the first one out of range.
    bad.indices[4] = 4;
    CPack badNormal = PackGeoset(Quad());
    // First normal: x = y = 0.9 gives x² + y² above 1.
    size_t normals = 32 + 12 + 48;
    // The normals start at 92: 32 bytes of header, 6 indices at 2 bytes and 4 positions at 12. A
    // width of 2 changes the first normal and leaves the others alone. Its squares add up to 0.81
    // + 0.81 = 1.62, which leaves no real z.
    badNormal.Put(normals, (u32)std::lround(1.9f * 65535 / 2), 2).Put(normals + 2, (u32)std::lround(1.9f * 32767 / 2), 2);
    PackedMesh groups = Quad();
    groups.groupSizes = {2, 1};  // covers 3 of 4 vertices
    PackedMesh seams = Quad();
    seams.seams = {3, 1};  // unsorted
    struct {
        const char *what;
        std::vector<std::pair<u32, CPack>> chunks;
        // 0 marks a case that must expand without failure; otherwise this is the packed chunk id
        // that the report has to name.
        u32 chunk;
        u32 emptied;
    } cases[] = {
        {"name list version", {{3003, PackNameList({u"a"}, 2)}}, 3003, MDL_CHUNK_TEXTURE_NAMES},
        {"index past vertices", {{3000, PackGeometry({PackGeoset(bad)})}}, 3000, MDL_CHUNK_GEOMETRY},
        {"normal", {{3000, PackGeometry({badNormal})}}, 3000, MDL_CHUNK_GEOMETRY},
        {"groups", {{3000, PackGeometry({PackGeoset(groups)})}}, 3000, MDL_CHUNK_GEOMETRY},
        {"seams", {{3000, PackGeometry({PackGeoset(seams)})}}, 3000, MDL_CHUNK_GEOMETRY},
        {"trailing", {{3000, PackGeometry({PackGeoset(Quad())}).U8(0)}}, 3000, MDL_CHUNK_GEOMETRY},
        {"falling time", {{3001, PackSkeleton({{1, 0, 1}}, {{100, {0, 0, 0}}, {50, {0, 0, 0}}})}}, 3001,
         MDL_CHUNK_SKELETON},
        {"anim id 0 is fine alone", {{3001, PackSkeleton({{0, 0, 1}})}}, 0, 0},
    };
    // A new file id per case, so that no stream of an earlier case can satisfy a check.
    u32 fileId = 400;
    for (auto &c : cases) {
        auto chunks = c.chunks;
        chunks.push_back({3004, PackNameList({u"kept"})});
        std::string packed = PackRiff(chunks);
        CTestLog log;
        BOOL ok = Bloat(++fileId, packed);
        auto lines = log.Take();
        EXPECT_EQ(ok != FALSE, c.chunk == 0) << c.what;
        std::string loadable = ReadStream(fileId, MDL_STREAM_LOADABLE);
        EXPECT_FALSE(Chunk(loadable, MDL_CHUNK_SOUND_NAMES).empty()) << c.what;
        if (!c.chunk)
            continue;
        EXPECT_TRUE(Chunk(loadable, c.emptied).empty()) << c.what;
        // The report names the chunk and its size; the checksum follows.
        const auto &chunk = c.chunks[0].second.b;
        char text[96];
        snprintf(text, sizeof text, "chunk %u size %u flags", c.chunk, (unsigned)chunk.size());
        EXPECT_TRUE(Logged(lines, text)) << c.what;
        // The checksum is worked out a second time here, modulo 2^32, over the chunk's bytes. The
        // loop variable is unsigned because a signed char above 0x7F would spread its sign into
        // the upper bits. A first byte of 1 turns the start value into 0xA20B56F0, and doubling
        // gives 0x4416ADE0.
        u32 sum = 0xA20B56F5u;
        for (unsigned char ch : chunk)
            sum = (sum ^ ch ^ ((u32)ch << 2)) * 2;
        snprintf(text, sizeof text, "checksum %x", sum);
        EXPECT_TRUE(Logged(lines, text)) << c.what;
    }
}

// A type 5 file needs two calls with the same state pointer. The first writes the loadable stream
// and leaves a state behind; the second writes the two images and sets the pointer back to null. A
// type 2 file is done in one call and leaves the pointer null.
TEST_F(MdlBloatTest, TypeFiveFilesTakeTwoCallsWithAState) {
    std::string image1 = "IMAGE-ONE", image2 = "IMAGE-TWO-LONGER";
    std::string five = PackRiff({{3003, PackNameList({u"t"})}, {4003, CPack{image1}}, {4010, CPack{image2}}}, 5);
    std::string two = PackRiff({{3003, PackNameList({u"t"})}});
    WriteStream(501, MDL_STREAM_PACKED, five);
    WriteStream(502, MDL_STREAM_PACKED, two);

    MdlBloatState *state = nullptr;
    EXPECT_TRUE(MdlBloat(502, (unsigned)two.size(), two.data(), &state));
    EXPECT_EQ(state, nullptr);
    EXPECT_FALSE(ReadStream(502, MDL_STREAM_LOADABLE).empty());

    EXPECT_TRUE(MdlBloat(501, (unsigned)five.size(), five.data(), &state));
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(RiffGetType((unsigned)ReadStream(501, MDL_STREAM_LOADABLE).size(),
                          ReadStream(501, MDL_STREAM_LOADABLE).data()), 5u);
    // The images must not be there yet: they belong to the second call.
    EXPECT_EQ(ReadStream(501, MDL_STREAM_UI_IMAGE), "");
    EXPECT_TRUE(MdlBloat(501, (unsigned)five.size(), five.data(), &state));
    EXPECT_EQ(state, nullptr);
    EXPECT_EQ(ReadStream(501, MDL_STREAM_UI_IMAGE), image1);
    EXPECT_EQ(ReadStream(501, MDL_STREAM_UI_IMAGE2), image2);

    // The interface images again from stream 0 alone.
    WriteStream(501, MDL_STREAM_UI_IMAGE, "x");
    // The stream was just overwritten with "x", so finding the first image in it again shows that
    // it was really rewritten. File 502 holds no image chunks and gives 0.
    EXPECT_NE(IMdlDecompUnpackUiImpostor(501), 0u);
    EXPECT_EQ(ReadStream(501, MDL_STREAM_UI_IMAGE), image1);
    EXPECT_EQ(IMdlDecompUnpackUiImpostor(502), 0u);
    CTestLog log;
    EXPECT_EQ(IMdlDecompUnpackUiImpostor(599), 0u);
    // The message prints the id in hexadecimal: 599 is 0x257.
    EXPECT_TRUE(Logged(log.Take(), "IMdlDecompUnpackUiImpostor: unable to lock file 257"));

    // Not a model file: nothing is written, and that is no failure.
    std::string other = PackRiff({{3003, PackNameList({u"t"})}}, 3);
    EXPECT_TRUE(MdlBloat(503, (unsigned)other.size(), other.data(), nullptr));
    EXPECT_EQ(ReadStream(503, MDL_STREAM_LOADABLE), "");
}

}  // namespace

namespace {

// A packed skeleton file whose stream 2 exists (expanded without its animation list) and whose
// stream 0 names the animation files given.
void MakeAnimFile(u32 fileId, std::vector<PackedSeq> seqs, const std::vector<std::u16string> &anims,
                  u32 modelSig = 0x51, std::vector<std::pair<i32, u8>> events = {}) {
    // The first expansion runs without the animation list because the named files may not exist
    // yet: 602 names 601, which is written last. Afterwards the packed stream alone is replaced by
    // the version with the list, and the next file that merges this one finds the names there.
    std::string plain = PackRiff({{3001, PackSkeleton(seqs, {}, events, {}, modelSig)}});
    HFile f = FileOpenArchiveStream(nullptr, fileId, MDL_STREAM_PACKED, FILE_OPEN_WRITE, nullptr);
    FileWrite(f, plain.data(), (unsigned)plain.size());
    HandleClose(f);
    ASSERT_TRUE(MdlBloat(fileId, (unsigned)plain.size(), plain.data(), nullptr));
    std::string full = PackRiff({{3001, PackSkeleton(seqs, {}, events, {}, modelSig)},
                                 {3005, PackNameList(anims)}});
    f = FileOpenArchiveStream(nullptr, fileId, MDL_STREAM_PACKED, FILE_OPEN_WRITE, nullptr);
    FileWrite(f, full.data(), (unsigned)full.size());
    HandleClose(f);
}

}  // namespace

// Merges a small graph of files with a cycle, a file named twice, one with another model signature
// and a name that leads to no file. Every refused name costs a log line but does not make the
// expansion fail.
TEST_F(MdlBloatTest, AnimationFilesMergeOnceEachInTheirOrder) {
    // 602 names the model back (a cycle) and 603; 603 and 602 both hold id 7: 602 comes first, with
    // both its variants of 7.
    MakeAnimFile(603, {{7, 0, 30, 0, 1}, {9, 0, 40}}, {}, 0x51, {{5, 1}});
    MakeAnimFile(602, {{7, 0, 10}, {7, 0, 15}, {8, 0, 20, 0, 2}}, {Name(601), Name(603)}, 0x51,
                 {{1, 4}, {2, 5}});
    MakeAnimFile(604, {{11, 0, 10}}, {}, 0x99);
    // 601 owns sequences 3 and 12. From 602 come both variants of 7 and the sequence 8. From 603
    // comes 9 but not its 7, since that id is already taken.
    std::string packed = PackRiff({
        {3001, PackSkeleton({{3, 0, 100}, {12, 0, 5}})},
        {3005, PackNameList({Name(602), Name(603), Name(601), Name(604), u"walk.mdl"})},
    });
    CTestLog log;
    EXPECT_TRUE(Bloat(601, packed));
    auto lines = log.Take();
    EXPECT_TRUE(Logged(lines, "MdlBloat: Model signatures differ"));
    for (const char *name : {"walk.mdl"})
        EXPECT_TRUE(Logged(lines, std::string("failed to combine skeleton ") + name));
    // The lines are counted, not just searched, so that a sixth refusal or a silently skipped name
    // would fail.
    size_t combineFailures = 0;
    for (const auto &l : lines)
        combineFailures += l.find("failed to combine skeleton") != std::string::npos;
    EXPECT_EQ(combineFailures, 5u);  // 601 from 602, 603 again, 601 itself, 604, walk.mdl

    CModelSkel *skel = nullptr;
    ModelFileLoad(Name(601).c_str(), nullptr, &skel, nullptr);
    ASSERT_NE(skel, nullptr);
    EXPECT_EQ(skel->m_animFileNames, (std::vector<std::u16string>{Name(602), Name(603)}));
    struct {
        u32 id;
        // Sequences are ordered by id, and lineage tells the source: 0 for the file itself, 1 for
        // 602, 2 for 603. Event ranges run on through that order, so a sequence without events
        // after 8 gets the empty range 2 to 2.
        u8 lineage, first, end;
    } expect[] = {{3, 0, 0, 0}, {7, 1, 0, 0}, {7, 1, 0, 0}, {8, 1, 0, 2}, {9, 2, 2, 2}, {12, 0, 2, 2}};
    ASSERT_EQ(skel->m_seqCount, 6u);
    for (unsigned i = 0; i < 6; ++i) {
        EXPECT_EQ(skel->m_sequences[i].animationId, expect[i].id) << i;
        EXPECT_EQ(skel->m_sequences[i].lineage, expect[i].lineage) << i;
        EXPECT_EQ(skel->m_sequences[i].firstEvent, expect[i].first) << i;
        EXPECT_EQ(skel->m_sequences[i].endEvent, expect[i].end) << i;
    }
    // The events of 602's sequence 8, rebased.
    EXPECT_EQ(skel->m_eventKinds, (std::vector<u32>{4, 5}));
    EXPECT_EQ(skel->m_lineage.size(), 2u);
}

// Each file names the next, so one name in the first leads to 299 more. The merge has to stop at
// 254 of them, which together with the file itself makes 255 members, log that, and still succeed.
TEST_F(MdlBloatTest, ALongChainStopsAt255Members) {
    const u32 base = 1000, count = 300;
    // The condition is tested before the decrement, so i runs from 299 down to 1. File 1000 + i
    // holds the one sequence i + 1, so no id occurs twice and the sequence count equals the number
    // of members.
    for (u32 i = count; i-- > 1;)
        MakeAnimFile(base + i, {{i + 1, 0, 10}}, i + 1 < count ? std::vector<std::u16string>{Name(base + i + 1)}
                                                               : std::vector<std::u16string>{});
    std::string packed = PackRiff({{3001, PackSkeleton({{1, 0, 10}})}, {3005, PackNameList({Name(base + 1)})}});
    CTestLog log;
    EXPECT_TRUE(Bloat(base, packed));
    EXPECT_TRUE(Logged(log.Take(), "more than 254 animation files"));
    std::string skel = Chunk(ReadStream(base, MDL_STREAM_LOADABLE), MDL_CHUNK_SKELETON);
    ASSERT_GE(skel.size(), 88u);
    // Offset 24 holds the sequence count, one per member: the file's own and 254 merged ones. The
    // list of names below counts the 254 without the file itself.
    EXPECT_EQ(MdlGet<u32>((const u8 *)skel.data(), 24), 255u);
    std::string list = Chunk(ReadStream(base, MDL_STREAM_LOADABLE), MDL_CHUNK_ANIM_LIST);
    EXPECT_EQ(MdlGet<u32>((const u8 *)list.data()), 254u);
}

TEST_F(MdlBloatTest, DetailLevelsComeFromMeshReductionAndKeepSeamVertices) {
    // A flat 9 x 9 grid reduces well; a seam vertex in its middle must stay in every level.
    PackedMesh flat;
    std::mt19937 rng(3);
    // Bumps of up to 20 on a grid of spacing 10 are far above the first threshold of 0.01, so that
    // level finds hardly anything to remove.
    std::uniform_real_distribution<float> bump(-20.0f, 20.0f);
    PackedMesh rough;
    for (unsigned y = 0; y < 9; ++y)
        for (unsigned x = 0; x < 9; ++x) {
            flat.positions.insert(flat.positions.end(), {10.0f * x, 10.0f * y, 0.0f});
            rough.positions.insert(rough.positions.end(), {10.0f * x, 10.0f * y, bump(rng)});
        }
    for (unsigned y = 0; y < 8; ++y)
        for (unsigned x = 0; x < 8; ++x) {
            u16 a = (u16)(y * 9 + x), b = (u16)(a + 1), d = (u16)(a + 9), e = (u16)(d + 1);
            flat.indices.insert(flat.indices.end(), {a, d, b, b, d, e});
        }
    rough.indices = flat.indices;
    // Vertex 40 is row 4, column 4 of the 9 x 9 grid. On a flat sheet it would be an easy one to
    // remove, which makes its survival a real test of the seam list.
    flat.seams = {40};
    PackedMesh pinned = flat;
    pinned.flags = 0x02 | 0x04;  // both levels kept at full detail
    std::string packed = PackRiff({{3000, PackGeometry({PackGeoset(flat), PackGeoset(rough), PackGeoset(pinned)},
                                                       0.01f, 5.0f)}});
    CTestLog log;
    EXPECT_TRUE(Bloat(700, packed));
    CModelGeom *geom = nullptr;
    ModelFileLoad(Name(700).c_str(), &geom, nullptr, nullptr);
    EXPECT_TRUE(log.Take().empty());
    ASSERT_TRUE(geom && geom->m_geoCount == 3);
    const ModelGeoset &f = geom->m_geosets[0];
    EXPECT_EQ(f.indexCount[0], 384u);
    for (int l = 1; l < 3; ++l) {
        // The full list has 8 * 8 cells * 6 = 384 indices, and a reduced level must stay under
        // nine tenths of that, 345.6.
        EXPECT_LT(f.indexCount[l], 0.9 * 384) << l;
        // An empty index list means that the level shares the list of the level before it, so the
        // search for the seam vertex falls back to that one.
        const auto &list = f.indices[l].empty() ? f.indices[l - 1] : f.indices[l];
        EXPECT_NE(std::find(list.begin(), list.end(), 40), list.end()) << l;
    }
    // Rough at 0.01 keeps nearly everything: level 1 stays the full list.
    EXPECT_EQ(geom->m_geosets[1].indexCount[1], 384u);
    for (int l = 0; l < 3; ++l)
        EXPECT_EQ(geom->m_geosets[2].indexCount[l], 384u);
}

// Compares IMdlClothValidate with a plain breadth-first walk on 300 small random meshes. A mesh is
// valid if its locked vertices are used by triangles and every triangle vertex can be reached from
// them.
TEST(MdlCloth, ValidationAgreesWithAWalkOverRandomMeshes) {
    std::mt19937 rng(11);
    unsigned loose = 0;
    for (int round = 0; round < 300; ++round) {
        // 3 to 14 vertices, 1 to 8 triangles, 1 to 3 locked. Few triangles over many vertices
        // leave loose pieces often enough, and locked cannot exceed the vertex count.
        unsigned n = 3 + rng() % 12, tris = 1 + rng() % 8, locked = 1 + rng() % 3;
        std::vector<u16> idx;
        for (unsigned t = 0; t < 3 * tris; ++t)
            idx.push_back((u16)(rng() % n));
        // Reference: breadth-first over the vertices from the locked ones.
        std::vector<std::vector<u16>> adj(n);
        std::vector<bool> used(n);
        for (unsigned t = 0; t < idx.size(); t += 3)
            for (int k = 0; k < 3; ++k) {
                u16 a = idx[t + k], b = idx[t + (k + 1) % 3];
                // Edges go in both ways, because reaching one end of a side has to lead to the
                // other.
                adj[a].push_back(b);
                adj[b].push_back(a);
                used[a] = used[b] = true;
            }
        bool expect = true;
        std::vector<bool> seen(n);
        std::vector<u16> queue;
        for (unsigned v = 0; v < locked && v < n; ++v) {
            // A locked vertex that no triangle uses makes the mesh invalid at once, before any
            // edge is looked at.
            expect = expect && used[v];
            seen[v] = true;
            queue.push_back((u16)v);
        }
        // The queue grows while it is read, so it is walked by index and its size is read again in
        // each round.
        for (size_t q = 0; q < queue.size(); ++q)
            for (u16 w : adj[queue[q]])
                if (!seen[w]) {
                    seen[w] = true;
                    queue.push_back(w);
                }
        std::string firstLoose;
        // Finds the edge the log must name: the first loose one in index order, smaller vertex
        // first. Testing one end is enough, as both ends of an edge are reached or neither is. If
        // a locked vertex is unused, no edge is looked for and no message is checked.
        if (expect)
            for (unsigned t = 0; t < idx.size() && firstLoose.empty(); t += 3)
                for (int k = 0; k < 3 && firstLoose.empty(); ++k) {
                    u16 a = idx[t + k], b = idx[t + (k + 1) % 3];
                    if (!seen[a])
                        firstLoose = "(" + std::to_string(std::min(a, b)) + ", " +
                                     std::to_string(std::max(a, b)) + ")";
                }
        expect = expect && firstLoose.empty();
        CTestLog log;
        EXPECT_EQ(IMdlClothValidate(n, (unsigned)idx.size(), idx.data(), locked) != FALSE, expect) << round;
        if (!firstLoose.empty()) {
            ++loose;
            EXPECT_TRUE(Logged(log.Take(), "Cloth edge " + firstLoose + " is not connected")) << round;
        }
    }
    // Makes sure that the random meshes really exercised the loose-edge message and did not pass
    // it by.
    EXPECT_GT(loose, 20u);
    // Lists the walk cannot describe are refused.
    u16 tri[3] = {0, 1, 2};
    // In turn: no indices, a count that is no multiple of three, no locked vertex, and index 2 in
    // a mesh of two vertices.
    EXPECT_FALSE(IMdlClothValidate(3, 0, tri, 1));
    EXPECT_FALSE(IMdlClothValidate(3, 2, tri, 1));
    EXPECT_FALSE(IMdlClothValidate(3, 3, tri, 0));
    EXPECT_FALSE(IMdlClothValidate(2, 3, tri, 1));
}

// The loadable record's counts and arrays, as the simulation reads them.
struct ClothRecord {
    u8 flags;
    // The names with 1 belong to the coarse level: n1 vertices, index1 indices, edges1 edges. If
    // n1 is 0 there is a single level and no transitions.
    unsigned n, locked, weights, edges0, edges1, n1, index1;
    std::vector<float> softWeights, transitionWeights;
    std::vector<u16> transitionVerts, coarse;
    std::vector<float> positions;
};

// Copies with memcpy because the arrays follow each other without regard to alignment. A count of
// zero skips the copy, as data() of an empty vector may be null.
template <class T>
void ReadArray(std::vector<T> *out, const u8 *p, size_t count) {
    out->resize(count);
    if (count)
        memcpy(out->data(), p, sizeof(T) * count);
}

// Walks the expanded record from front to back, each offset built from the counts before it: a
// 46-byte head, index arrays, positions, triangle indices, 36-byte entries, soft weights, the
// edges of both levels, coarse indices, transitions. A change to the order or size of one section
// has to be made here too.
ClothRecord ReadCloth(const std::vector<u8> &r) {
    ClothRecord c;
    c.flags = r[12];
    c.n = MdlGet<u16>(r.data(), 20);
    unsigned indexCount = MdlGet<u32>(r.data(), 22);
    c.locked = MdlGet<u32>(r.data(), 26);
    c.weights = MdlGet<u16>(r.data(), 34);
    c.edges0 = MdlGet<u16>(r.data(), 36);
    c.edges1 = MdlGet<u16>(r.data(), 38);
    c.n1 = MdlGet<u16>(r.data(), 40);
    c.index1 = MdlGet<u32>(r.data(), 42);
    size_t at = 46 + 4 * (MdlGet<u32>(r.data(), 0) + MdlGet<u32>(r.data(), 4)) +
                4 * ((r[12] & 0x40) ? c.n : c.locked);
    ReadArray(&c.positions, r.data() + at, 3 * c.n);
    at += 12 * c.n + 2 * indexCount + 36 * MdlGet<u32>(r.data(), 30);
    ReadArray(&c.softWeights, r.data() + at, c.weights);
    at += 4 * c.weights + 8 * c.edges0 + 8 * c.edges1;
    ReadArray(&c.coarse, r.data() + at, c.index1);
    at += 2 * c.index1;
    // One transition per vertex that the coarse level drops, each with three float weights and
    // three 16-bit vertices, 18 bytes in all. With a single level there are none.
    unsigned t = c.n1 ? c.n - c.n1 : 0;
    ReadArray(&c.transitionWeights, r.data() + at, 3 * t);
    ReadArray(&c.transitionVerts, r.data() + at + 12 * t, 3 * t);
    // The walk must end exactly at the end of the record, so a wrong size for any section shows up
    // here.
    EXPECT_EQ(at + 18 * t, r.size());
    return c;
}

// A 5 x 5 grid with row 0 locked has 96 indices and must get a coarse level. The coarse mesh is
// checked with the validator that the fine one has to pass, so its vertices still hang on the
// locked ones.
TEST(MdlCloth, AGridGetsACoarseLevelWithTransitions) {
    PackedCloth grid = GridCloth(5, 5, 5);
    // Soft locks are vertex and weight byte: 255 stands for 1.0 and 51 for 51 / 255 = 0.2.
    grid.soft = {{12, 255}, {13, 0}, {24, 51}};
    CPack p = PackCloth(grid);
    std::vector<u8> out;
    ASSERT_TRUE(IMdlDecompCloth((unsigned)p.b.size(), 1, (const u8 *)p.b.data(), &out));
    ClothRecord c = ReadCloth(out);
    ASSERT_FALSE(c.flags & 0x02);
    // About half the triangles (a collapse on the border removes one).
    EXPECT_LT(c.index1, 96u * 2 / 3);
    EXPECT_EQ(c.index1 % 3, 0u);
    EXPECT_GT(c.n1, 5u);
    EXPECT_LT(c.n1, 25u);
    // 25 vertices less the 5 locked ones: a weight is stored for each free vertex, also for those
    // without a soft lock.
    EXPECT_EQ(c.weights, 20u);
    EXPECT_TRUE(IMdlClothValidate(c.n1, c.index1, c.coarse.data(), c.locked));
    // Every dropped vertex sits on its coarse triangle: the weights are its barycentric coordinates.
    for (unsigned t = 0; t < c.n - c.n1; ++t) {
        const float *w = &c.transitionWeights[3 * t];
        EXPECT_NEAR(w[0] + w[1] + w[2], 1.0f, 1e-5f);
        for (int axis = 0; axis < 3; ++axis) {
            float placed = 0;
            for (int k = 0; k < 3; ++k)
                placed += w[k] * c.positions[3 * c.transitionVerts[3 * t + k] + axis];
            // The expansion puts kept vertices first, so dropped vertex t is at n1 + t, and its
            // three partners must all lie below n1.
            EXPECT_NEAR(placed, c.positions[3 * (c.n1 + t) + axis], 1e-3f) << t;
        }
        for (int k = 0; k < 3; ++k)
            EXPECT_LT(c.transitionVerts[3 * t + k], c.n1);
    }
    // Soft-lock weights follow their vertices: one of 1.0, one of 0.2, the rest 0.
    std::vector<float> sorted = c.softWeights;
    // The expansion reorders the vertices, so the weights are compared by sorted value and not by
    // position.
    std::sort(sorted.begin(), sorted.end());
    EXPECT_FLOAT_EQ(sorted.back(), 1.0f);
    EXPECT_FLOAT_EQ(sorted[sorted.size() - 2], 0.2f);
    EXPECT_FLOAT_EQ(sorted[sorted.size() - 3], 0.0f);
}

TEST(MdlCloth, OneLevelCasesAndRefusals) {
    // All vertices locked: one level, every edge dropped.
    PackedCloth all = GridCloth(3, 2, 6);
    CPack p = PackCloth(all);
    std::vector<u8> out;
    ASSERT_TRUE(IMdlDecompCloth((unsigned)p.b.size(), 1, (const u8 *)p.b.data(), &out));
    ClothRecord c = ReadCloth(out);
    EXPECT_TRUE(c.flags & 0x02);
    EXPECT_EQ(c.edges0, 0u);
    EXPECT_EQ(c.n1, 0u);
    EXPECT_EQ(c.weights, 0u);

    // A strip hanging from vertex 0 with a far triangle that touches it only through vertex 4,
    // which nothing locked reaches in the coarse level: one level is kept.
    PackedCloth one = GridCloth(3, 3, 3);
    // With this flag set in the packed record the cloth keeps a single level, so the counts below
    // depend on the fine mesh alone.
    one.flags = 0x02;
    p = PackCloth(one);
    out.clear();
    ASSERT_TRUE(IMdlDecompCloth((unsigned)p.b.size(), 1, (const u8 *)p.b.data(), &out));
    c = ReadCloth(out);
    // The 3 x 3 grid has 6 sides along the rows, 6 across them and 4 diagonals, 16 in all.
    EXPECT_EQ(c.edges0, 16u - 2);  // 16 sides less the two between locked vertices
    EXPECT_EQ(c.edges1, 0u);

    // Every cloth starts as a good 2 x 2 grid with vertex 0 locked, and one thing is then spoiled.
    // Setting positions[3] to 0 moves vertex 1 onto vertex 0, which gives the edge between them no
    // length.
    struct {
        const char *what;
        PackedCloth cloth;
    } refused[] = {
        {"locked past vertices", [] { auto g = GridCloth(2, 2, 1); g.locked = 5; return g; }()},
        {"index past vertices", [] { auto g = GridCloth(2, 2, 1); g.indices[0] = 4; return g; }()},
        {"index count", [] { auto g = GridCloth(2, 2, 1); g.indices.pop_back(); return g; }()},
        {"no indices", [] { auto g = GridCloth(2, 2, 1); g.indices.clear(); return g; }()},
        {"soft lock on locked", [] { auto g = GridCloth(2, 2, 1); g.soft = {{0, 9}}; return g; }()},
        {"soft lock past", [] { auto g = GridCloth(2, 2, 1); g.soft = {{4, 9}}; return g; }()},
        {"unused vertex", [] { auto g = GridCloth(2, 2, 1); g.positions.insert(g.positions.end(), {1, 1, 1}); return g; }()},
        {"zero-length edge", [] { auto g = GridCloth(2, 2, 1); g.positions[3] = 0; return g; }()},
        {"not finite", [] { auto g = GridCloth(2, 2, 1); g.positions[4] = NAN; return g; }()},
    };
    for (auto &r : refused) {
        // A single level is asked for, so that the refusal comes from the input and not from
        // building a coarse mesh.
        r.cloth.flags |= 0x02;
        p = PackCloth(r.cloth);
        out.clear();
        CTestLog log;
        EXPECT_FALSE(IMdlDecompCloth((unsigned)p.b.size(), 1, (const u8 *)p.b.data(), &out)) << r.what;
        EXPECT_TRUE(Logged(log.Take(), "cloth refused")) << r.what;
    }
    // A record cut short, and bytes left over.
    p = PackCloth(GridCloth(2, 2, 1));
    // The record must fill its size exactly: one byte less is refused, and so is one byte more.
    EXPECT_FALSE(IMdlDecompCloth((unsigned)p.b.size() - 1, 1, (const u8 *)p.b.data(), &out));
    p.U8(0);
    EXPECT_FALSE(IMdlDecompCloth((unsigned)p.b.size(), 1, (const u8 *)p.b.data(), &out));
}

TEST_F(MdlBloatTest, ExpandedClothsLoad) {
    CPack geometry = PackGeometry({PackGeoset(Quad())});
    // Writes the flag word again with 0x20 added, which announces a cloth section; without it the
    // inserted bytes would be read as geosets.
    geometry.Put(8, 0x08 | 0x20);
    // The cloth section sits behind the materials, before the geosets.
    size_t clothAt = 48 + 8 + 9;
    CPack cloths;
    cloths.Add(PackCloth(GridCloth(4, 4, 4))).Add(PackCloth(GridCloth(2, 3, 2)));
    CPack section;
    // The section begins with its size in bytes and the number of records. The size counts the
    // records alone, not these two fields.
    section.U32((u32)cloths.b.size()).U32(2).Add(cloths);
    geometry.b.insert(clothAt, section.b);
    EXPECT_TRUE(Bloat(800, PackRiff({{3000, geometry}})));
    CModelGeom *geom = nullptr;
    ModelFileLoad(Name(800).c_str(), &geom, nullptr, nullptr);
    ASSERT_NE(geom, nullptr);
    EXPECT_EQ(geom->m_clothCount, 2u);
    EXPECT_EQ(geom->m_geoCount, 1u);
}

namespace {

// Cluster fixtures written by the loadable-model writer: name, then bytes, each length-prefixed.
std::vector<std::pair<std::string, std::string>> ClusterFixtures() {
    std::string tools = std::string(VY_SOURCE_DIR) + "/Tools/content";
    // The script builds one-triangle models that differ from "ok" in one respect or two: the
    // culling flag, the number of geosets, the layer operation, the extended blends, the layer
    // flags, or class flags and texture name together.
    std::string script =
        "import sys, struct\n"
        "sys.path.insert(0, '" + tools + "')\n"
        "import mdl\n"
        "def model(mflags=0x01, lflags=0x20, op=4, geosets=1, ext=False, cls=0x1000, tex='leaf.dds'):\n"
        "    vb = b''.join(struct.pack('<5f', x, y, 0, x / 10, y / 10) for x, y in ((0, 0), (10, 0), (0, 10)))\n"
        "    g = mdl.geoset([0, 1, 2], vb, mesh_flags=0x11, vertex_bytes=20)\n"
        "    geom = mdl.geometry(layered=[{'flags': mflags, 'layers': [{'flags': lflags, 'op': op}]}],\n"
        "                        geosets=[g] * geosets, layered_blends=ext, class_flags=cls)\n"
        "    return mdl.simple(geom, extra=[(mdl.CHUNK_TEXTURE_NAMES, mdl.name_list([tex]))])\n"
        "files = [('ok', model()), ('nocull', model(mflags=0)), ('two', model(geosets=2)),\n"
        "         ('op', model(op=0)), ('ext', model(ext=True)), ('plain', model(cls=0, tex='bark.dds')),\n"
        "         ('flags', model(lflags=0x120))]\n"
        "out = b''\n"
        "for n, d in files:\n"
        "    out += struct.pack('<I', len(n)) + n.encode() + struct.pack('<I', len(d)) + d\n"
        "open(sys.argv[1], 'wb').write(out)\n";
    std::string blob = TestPythonOutput(script.c_str());
    std::vector<std::pair<std::string, std::string>> files;
    // Reads pairs until fewer than 4 bytes are left. Each part is a 32-bit length and then its
    // bytes, so the position moves by 4 + n.
    for (size_t at = 0; at + 4 <= blob.size();) {
        std::string parts[2];
        for (auto &p : parts) {
            u32 n = MdlGet<u32>((const u8 *)blob.data() + at);
            p = blob.substr(at + 4, n);
            at += 4 + n;
        }
        files.emplace_back(parts[0], parts[1]);
    }
    return files;
}

}  // namespace

TEST_F(MdlBloatTest, ClusterInfoOfModelFiles) {
    auto fixtures = ClusterFixtures();
    ASSERT_EQ(fixtures.size(), 7u);
    // Both directories get the same files. This lets the test show that a texture name belongs to
    // the directory of its model.
    std::string dirs[2] = {m_dir.File("a"), m_dir.File("b")};
    for (const auto &d : dirs)
        ASSERT_EQ(mkdir(d.c_str(), 0700), 0);
    for (const auto &f : fixtures) {
        TestWriteFile(dirs[0] + "/" + f.first + ".mdl", f.second);
        TestWriteFile(dirs[1] + "/" + f.first + ".mdl", f.second);
    }
    // What each file should produce. A refused or missing file gives no geoset, has its index set
    // to 0 and leaves its flags as they were, which is why 0xEE is expected there. Texture numbers
    // are given out at first use: a/ok and a/nocull share 0, b/ok gets 1 and b/plain 2.
    struct {
        const char *file;
        bool geoset;
        unsigned index;
        u32 flags;
        const char *log;
    } cases[] = {
        {"a/ok.mdl", true, 0, 0x3, nullptr},
        {"a/nocull.mdl", true, 0, 0x3, "doesn't use GR_MATERIAL_DISABLE_CULLING"},  // same texture
        {"a/two.mdl", false, 0, 0xEE, "GetClusterInfo failed on"},
        {"a/op.mdl", false, 0, 0xEE, "GetClusterInfo failed on"},
        {"a/ext.mdl", false, 0, 0xEE, "GetClusterInfo failed on"},
        {"a/flags.mdl", false, 0, 0xEE, "GetClusterInfo failed on"},
        {"b/ok.mdl", true, 1, 0x3, nullptr},  // same name, another directory
        {"a/missing.mdl", false, 0, 0xEE, nullptr},
        {"b/plain.mdl", true, 2, 0x2, nullptr},
    };
    const unsigned n = sizeof cases / sizeof cases[0];
    std::vector<std::u16string> names;
    std::vector<const char16_t *> ptrs;
    for (const auto &c : cases)
        names.push_back(TestU16(m_dir.File(c.file)));
    // The pointers are taken in a second loop, once names has stopped growing. Adding to the
    // vector can move its strings, and pointers taken earlier would then be stale.
    for (const auto &s : names)
        ptrs.push_back(s.c_str());
    std::vector<HGrGeoset> geosets(n, nullptr);
    std::vector<HGrTexture> textures(n, nullptr);
    std::vector<unsigned> indices(n, 99);
    // Start values that the function would not produce here, so an entry it leaves alone can be
    // told from one it writes.
    std::vector<u32> flags(n, 0xEE);
    unsigned count = 0;
    CTestLog log;
    ModelGetClusterInfo(n, ptrs.data(), geosets.data(), &count, indices.data(), textures.data(),
                        flags.data());
    auto lines = log.Take();
    EXPECT_EQ(count, 3u);
    for (unsigned i = 0; i < n; ++i) {
        const auto &c = cases[i];
        EXPECT_EQ(geosets[i] != nullptr, c.geoset) << c.file;
        EXPECT_EQ(indices[i], c.index) << c.file;
        EXPECT_EQ(flags[i], c.flags) << c.file;
        std::string display = m_dir.File(c.file);
        // The file name stands behind the text in one message and before it in the other, so
        // either order is accepted.
        if (c.log) {
            EXPECT_TRUE(Logged(lines, std::string(c.log) + " '" + display + "'") ||
                        Logged(lines, "'" + display + "' " + c.log))
                << c.file;
        }
        if (geosets[i])
            HandleClose(geosets[i]);
    }
    // Textures are packed at the front: one entry per distinct texture up to count, and null after
    // that. The test owns the handles it was given and closes them.
    for (unsigned t = 0; t < n; ++t) {
        if (t >= count)
            EXPECT_EQ(textures[t], nullptr);
        else if (textures[t])
            HandleClose(textures[t]);
    }
}

// Uses a file made by a separate packer in Python, so that a misreading of the format shared by
// MdlBloatPack.h and the expansion would come to light. It runs once without detail thresholds and
// once with them.
TEST_F(MdlBloatTest, TheIndependentPackersWalkerExpandsAndLoads) {
    std::string tools = std::string(VY_SOURCE_DIR) + "/Tools/content";
    for (bool levels : {false, true}) {
        std::string script = "import sys\nsys.path.insert(0, '" + tools + "')\nimport mdlpack\n"
                             "open(sys.argv[1], 'wb').write(mdlpack.walker(" +
                             (levels ? "(0.5, 4.0)" : "") + "))\n";
        std::string packed = TestPythonOutput(script.c_str());
        ASSERT_FALSE(packed.empty());
        u32 id = levels ? 901 : 900;
        CTestLog log;
        EXPECT_TRUE(Bloat(id, packed));
        CModelGeom *geom = nullptr;
        CModelSkel *skel = nullptr;
        ModelFileLoad(Name(id).c_str(), &geom, &skel, nullptr);
        // This file must go through without a single message, so each line logged while it was
        // expanded or loaded is a failure.
        for (const auto &l : log.Take())
            ADD_FAILURE() << l;
        ASSERT_TRUE(geom && skel);
        ASSERT_EQ(geom->m_geoCount, 1u);
        const ModelGeoset &g = geom->m_geosets[0];
        EXPECT_EQ(g.fvf, (u32)(GR_FVF_POSITION | GR_FVF_GROUP | GR_FVF_NORMAL | GR_FVF_TEXCOORD0));
        EXPECT_EQ(g.palette, (std::vector<u32>{0, 1, 2}));
        if (levels) {
            // Each level is below 0.9 x full or the full list; the coarser one reduces here.
            for (int l = 1; l < 3; ++l) {
                EXPECT_TRUE(g.indexCount[l] < 0.9 * g.indexCount[0] || g.indexCount[l] == g.indexCount[l - 1]) << l;
                // Follows the sharing of lists down to the full one: an empty level 2 uses level
                // 1, and if that is empty too, level 0.
                const auto &list = g.indices[l].empty() ? (g.indices[1].empty() ? g.indices[0] : g.indices[1])
                                                        : g.indices[l];
                EXPECT_NE(std::find(list.begin(), list.end(), 14), list.end()) << l;  // the seam vertex
            }
            EXPECT_LT(g.indexCount[2], 0.9 * g.indexCount[0]);
        } else {
            EXPECT_EQ(g.indexCount[1], g.indexCount[0]);
        }
        EXPECT_EQ(geom->m_clothCount, 1u);
        ASSERT_EQ(skel->m_boneCount, 2u);
        EXPECT_EQ(skel->m_seqCount, 2u);
        EXPECT_EQ(skel->m_soundCount, 2u);
        // The middle rotation key: codes (34000, 30000, 33000).
        const u8 *bone = skel->m_bones[0].data();
        float q[4], rows[3][3];
        double expect[3][3];
        // Steps over the 22-byte head, two times and two 12-byte values of the track before, the
        // three rotation times and the first quaternion: 22 + 8 + 24 + 12 + 16 = 82.
        memcpy(q, bone + 22 + 2 * 4 + 2 * 12 + 3 * 4 + 16, 16);
        // The codes decode to about 0.118, -0.265 and 0.022 radians.
        float a[3] = {34000 * 0.000095875264f - 3.1415927f, 30000 * 0.000095875264f - 3.1415927f,
                      33000 * 0.000095875264f - 3.1415927f};
        QuatRows(q, rows);
        EulerRows(a, expect);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(rows[r][c], expect[r][c], 1e-5);
    }
}

// Packs the same effects with an 8-bit and a 16-bit offset field. The expanded skeleton chunks
// must be equal byte for byte, so it is enough to load one of them.
TEST_F(MdlBloatTest, BothSoundEffectFormsExpandAlike) {
    std::vector<PackedSeq> seqs = {{5, 0, 100}, {5, 100, 200}, {9, 0, 50}};
    // Id 5 has two sequences, which are variants 0 and 1, so the effect for variant 2 has no
    // target and is dropped. The other three point at sequences 1, 2 and 0 in this order.
    std::vector<std::vector<u32>> sounds = {{70, 5, 1, 2}, {10, 9, 0, 3}, {20, 5, 0, 1}, {5, 5, 2, 0}};
    std::string loadable[2];
    for (int wide = 0; wide < 2; ++wide) {
        u32 id = 950 + wide;
        CTestLog log;
        EXPECT_TRUE(Bloat(id, PackRiff({{3001, PackSkeleton(seqs, {}, {}, sounds, 0x51, 0, wide != 0)},
                                        {3004, PackNameList({u"a", u"b", u"c", u"d"})}})));
        EXPECT_TRUE(Logged(log.Take(), "Sound effect missing sequence 5:2"));
        loadable[wide] = Chunk(ReadStream(id, MDL_STREAM_LOADABLE), MDL_CHUNK_SKELETON);
    }
    EXPECT_EQ(loadable[0], loadable[1]);
    CModelSkel *skel = nullptr;
    ModelFileLoad(Name(950).c_str(), nullptr, &skel, nullptr);
    ASSERT_NE(skel, nullptr);
    ASSERT_EQ(skel->m_soundCount, 3u);
    // By sequence, then time: (0, 20, name 1), (1, 70, name 2), (2, 10, name 3).
    const u8 *s = skel->m_sounds.data();
    // The columns are sequence index, time and name index, in the order the effects must have
    // after sorting.
    u32 expect[3][3] = {{0, 20, 1}, {1, 70, 2}, {2, 10, 3}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(MdlGet<u32>(s, 4 * i), expect[i][0]) << i;
        EXPECT_EQ(MdlGet<i32>(s, 12 + 18 * i), (i32)expect[i][1]) << i;
        EXPECT_EQ(MdlGet<u32>(s, 12 + 18 * i + 4), expect[i][2]) << i;
        EXPECT_EQ(MdlGet<float>(s, 12 + 18 * i + 8), 100.0f) << i;
        EXPECT_EQ(MdlGet<i16>(s, 12 + 18 * i + 16), 3) << i;
    }
}
