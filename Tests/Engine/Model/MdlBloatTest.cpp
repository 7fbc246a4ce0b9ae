#include <gtest/gtest.h>

#include <cmath>
#include <array>
#include <random>

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Model/MdlBloat.h"
#include "Engine/Model/MdlBloatInt.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/MdlObj.h"
#include "Engine/Sound/Snd.h"
#include "Tests/Engine/Gr/GrGeosetFixture.h"
#include "Tests/Engine/Model/MdlBloatPack.h"
#include "Tests/TestSupport.h"

namespace {

bool Logged(const std::vector<std::string> &lines, const std::string &text) {
    for (const auto &l : lines)
        if (l.find(text) != std::string::npos)
            return true;
    return false;
}

TEST(MdlBloatCodes, SignedDeltaCodes) {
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
    p.Times(times);
    const u8 *c = (const u8 *)p.b.data();
    std::vector<u32> out;
    ASSERT_TRUE(ExpandUnsignedDeltaDeltaVLEToDword(&c, c + p.b.size(), (unsigned)times.size(), &out));
    EXPECT_EQ(out, times);
}

// Rotation rows of a quaternion, as the pose uses them.
void QuatRows(const float q[4], float m[3][3]) {
    float x = q[0], y = q[1], z = q[2], w = q[3];
    float rows[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w)},
                        {2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w)},
                        {2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y)}};
    memcpy(m, rows, sizeof rows);
}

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
            m[i][j] = 0;
            for (int k = 0; k < 3; ++k)
                m[i][j] += t[i][k] * rz[k][j];
        }
}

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

class MdlBloatTest : public GrGeometryTest {
protected:
    void SetUp() override {
        GrGeometryTest::SetUp();
        m_archive = FileOpenArchive(TestU16(m_dir.File("local.dat")).c_str(),
                                    FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_NE(m_archive, nullptr);
        PropContextSet(nullptr);
        FileSetDefaultArchive(m_archive);
        PropContextSet(Context());
        MdlBloatRegister();
    }
    void TearDown() override {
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
        HFile f = FileOpenArchiveStream(nullptr, fileId, stream, FILE_OPEN_WRITE, nullptr);
        ASSERT_NE(f, nullptr);
        FileWrite(f, bytes.data(), (unsigned)bytes.size());
        HandleClose(f);
    }
    static std::string ReadStream(u32 fileId, unsigned stream) {
        HFile f = FileOpenArchiveStream(nullptr, fileId, stream, FILE_OPEN_READ, nullptr);
        if (!f)
            return "";
        unsigned bytes = 0;
        const void *data = FileRead(f, &bytes);
        std::string out(static_cast<const char *>(data), bytes);
        FileReleaseData(f, data);
        HandleClose(f);
        return out;
    }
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
        char16_t path[3];
        FileMakeArchivePath(fileId, path);
        return std::u16string(path, 3);
    }
    // Packs and expands a file; the expansion's result.
    BOOL Bloat(u32 fileId, const std::string &packed) {
        WriteStream(fileId, MDL_STREAM_PACKED, packed);
        return MdlBloat(fileId, (unsigned)packed.size(), packed.data(), nullptr);
    }
    CTestDir m_dir;
    HArchive m_archive = nullptr;
};

PackedMesh Quad() {
    PackedMesh m;
    m.indices = {0, 1, 2, 2, 1, 3};
    m.positions = {0, 0, 0, 10, 0, 0, 0, 10, 0, 10, 10, 0};
    m.uvs = {0.25f, -1.5f, 1.0f, 0.5f, 2.75f, 0.0f, 1.0f, 1.0f};
    return m;
}

TEST_F(MdlBloatTest, APackedModelExpandsIntoStreamsTheLoaderReads) {
    // Keys: 0 and 1000 ticks; angles coded against the previous key, one large step.
    std::vector<PackedKey> keys = {{0, {32768, 10000, 65535}}, {1000, {100, 40000, 32767}}};
    std::vector<PackedSeq> seqs = {{5, 0, 1000, 0, 2}, {9, 1000, 2000, 2, 3}};
    std::vector<std::pair<i32, u8>> events = {{10, 1}, {20, 2}, {1500, 3}};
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
    EXPECT_EQ(g.indexCount[1], 6u);
    EXPECT_EQ(g.fvf, (u32)(GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TEXCOORD0));
    ASSERT_EQ(g.vertices.size(), 4u * 32);
    PackedMesh q = Quad();
    for (unsigned v = 0; v < 4; ++v) {
        float f[8];
        memcpy(f, g.vertices.data() + 32 * v, 32);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(f[k], q.positions[3 * v + k]);
        EXPECT_NEAR(f[3], 0.0f, 4e-5f);
        EXPECT_NEAR(f[4], 0.0f, 7e-5f);
        EXPECT_NEAR(f[5], -1.0f, 1e-4f);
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
    ASSERT_EQ(bone.size(), 16u + 6 + 2 * 20);
    float prev[4] = {0, 0, 0, 1};
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(MdlGet<u32>(bone.data(), 22 + 4 * k), keys[k].time);
        float qk[4], rows[3][3];
        double expect[3][3];
        memcpy(qk, bone.data() + 30 + 16 * k, 16);
        float a[3];
        for (int i = 0; i < 3; ++i)
            a[i] = (float)keys[k].angles[i] * 0.000095875264f - 3.1415927f;
        QuatRows(qk, rows);
        EulerRows(a, expect);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(rows[r][c], expect[r][c], 1e-5);
        // The sign follows the previous key (the first: w not negative).
        EXPECT_GE(qk[0] * prev[0] + qk[1] * prev[1] + qk[2] * prev[2] + qk[3] * prev[3], 0.0f);
        memcpy(prev, qk, 16);
    }
    // Kept effects by sequence, then time; the whole-model one last at time 0.
    ASSERT_EQ(skel->m_soundCount, 3u);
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
    EXPECT_EQ(MdlGet<u32>((const u8 *)summary.data(), 4), 0x1000u);
    EXPECT_EQ(MdlGet<u32>((const u8 *)summary.data(), 8), 0xABCu);
    EXPECT_EQ(Chunk(collision, MDL_CHUNK_CYLINDERS).size(), 8u + 16);
    EXPECT_EQ(Chunk(collision, MDL_CHUNK_PATHS).size(), 8u + 16);
    EXPECT_EQ(Chunk(collision, MDL_CHUNK_COLLISION_PLANES).size(), 8u + 8 + 16);
}

TEST_F(MdlBloatTest, AFailedChunkIsReportedAndWrittenEmptyWhileTheOthersExpand) {
    PackedMesh bad = Quad();
    bad.indices[4] = 4;
    CPack badNormal = PackGeoset(Quad());
    // First normal: x = y = 0.9 gives x² + y² above 1.
    size_t normals = 32 + 12 + 48;
    badNormal.Put(normals, (u32)std::lround(1.9f * 65535 / 2), 2).Put(normals + 2, (u32)std::lround(1.9f * 32767 / 2), 2);
    PackedMesh groups = Quad();
    groups.groupSizes = {2, 1};  // covers 3 of 4 vertices
    PackedMesh seams = Quad();
    seams.seams = {3, 1};  // unsorted
    struct {
        const char *what;
        std::vector<std::pair<u32, CPack>> chunks;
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
        u32 sum = 0xA20B56F5u;
        for (unsigned char ch : chunk)
            sum = (sum ^ ch ^ ((u32)ch << 2)) * 2;
        snprintf(text, sizeof text, "checksum %x", sum);
        EXPECT_TRUE(Logged(lines, text)) << c.what;
    }
}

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
    EXPECT_EQ(ReadStream(501, MDL_STREAM_UI_IMAGE), "");
    EXPECT_TRUE(MdlBloat(501, (unsigned)five.size(), five.data(), &state));
    EXPECT_EQ(state, nullptr);
    EXPECT_EQ(ReadStream(501, MDL_STREAM_UI_IMAGE), image1);
    EXPECT_EQ(ReadStream(501, MDL_STREAM_UI_IMAGE2), image2);

    // The interface images again from stream 0 alone.
    WriteStream(501, MDL_STREAM_UI_IMAGE, "x");
    EXPECT_NE(IMdlDecompUnpackUiImpostor(501), 0u);
    EXPECT_EQ(ReadStream(501, MDL_STREAM_UI_IMAGE), image1);
    EXPECT_EQ(IMdlDecompUnpackUiImpostor(502), 0u);
    CTestLog log;
    EXPECT_EQ(IMdlDecompUnpackUiImpostor(599), 0u);
    EXPECT_TRUE(Logged(log.Take(), "IMdlDecompUnpackUiImpostor: unable to lock file 257"));

    // Not a model file: nothing is written, and that is no failure.
    std::string other = PackRiff({{3003, PackNameList({u"t"})}}, 3);
    EXPECT_TRUE(MdlBloat(503, (unsigned)other.size(), other.data(), nullptr));
    EXPECT_EQ(ReadStream(503, MDL_STREAM_LOADABLE), "");
}

}  // namespace
