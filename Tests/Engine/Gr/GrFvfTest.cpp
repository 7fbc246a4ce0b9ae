#include <gtest/gtest.h>
#include <string.h>

#include <Eigen/Dense>
#include <random>
#include <vector>

#include "Engine/Gr/GrFvf.h"

namespace {

struct Pair {
    u32 dest, source;
    bool transform;
};
// The registered pairs, written out independently of the registration.
const Pair kPairs[] = {
    {0x1, 0x5, false},     {0x5, 0x1, false},     {0x5, 0x7, true},      {0x101, 0x105, false},
    {0x105, 0x101, false}, {0x105, 0x105, true},  {0x101, 0x103, true},  {0x105, 0x107, true},
    {0x301, 0x305, false}, {0x305, 0x301, false}, {0x305, 0x305, true},  {0x305, 0x307, true},
    {0x701, 0x705, false}, {0x705, 0x701, false}, {0x705, 0x705, true},  {0x705, 0x707, true},
    {0xF01, 0xF05, false}, {0xF05, 0xF01, false}, {0xF05, 0xF05, true},  {0xF05, 0xF07, true},
    {0x5, 0x105, false},   {0x5, 0x305, false},   {0x5, 0x705, false},   {0x5, 0xF05, false},
    {0x5, 0x107, true},    {0x5, 0x307, true},    {0x5, 0x707, true},    {0x5, 0xF07, true},
    {0x705, 0x105, false}, {0x705, 0x305, false}, {0x105, 0x305, false}, {0x705, 0x105, true},
    {0x705, 0x305, true},  {0x105, 0x305, true},  {0x141, 0x135, false}, {0x341, 0x335, false},
    {0x341, 0x337, true},  {0x343, 0x337, false}, {0x741, 0x735, false}, {0x741, 0x737, true},
    {0x743, 0x737, false}, {0xF41, 0xF37, true},  {0xF43, 0xF37, false}, {0xF41, 0xF35, false},
};

constexpr unsigned kGroups = 6;

// Random vertices of a format: group words below kGroups, unit-ish vectors, any colour.
std::vector<u8> RandomVertices(std::mt19937 &rng, u32 fvf, unsigned count) {
    std::uniform_real_distribution<float> coord(-50, 50);
    std::vector<u8> bytes(GrFvfGetVertexSize(fvf) * count);
    u8 *p = bytes.data();
    for (unsigned i = 0; i < count; i++) {
        auto floats = [&](unsigned n) {
            for (unsigned k = 0; k < n; k++, p += 4) {
                float f = coord(rng);
                memcpy(p, &f, 4);
            }
        };
        auto word = [&](u32 w) {
            memcpy(p, &w, 4);
            p += 4;
        };
        if (fvf & GR_FVF_POSITION)
            floats(3);
        if (fvf & GR_FVF_GROUP)
            word(rng() % kGroups);
        if (fvf & GR_FVF_NORMAL)
            floats(3);
        if (fvf & GR_FVF_DIFFUSE)
            word(rng());
        if (fvf & GR_FVF_TANGENT)
            floats(3);
        if (fvf & GR_FVF_BITANGENT)
            floats(3);
        if (fvf & GR_FVF_TANGENT_FRAME)
            for (int k = 0; k < 3; k++)
                word(rng() & 0xFFFFFF);
        for (unsigned set = 0; set < 8; set++)
            if (fvf & (GR_FVF_TEXCOORD0 << set))
                floats(2);
    }
    return bytes;
}

std::vector<GrMatrix> RandomMatrices(std::mt19937 &rng) {
    std::uniform_real_distribution<float> value(-2, 2);
    std::vector<GrMatrix> m(kGroups);
    for (GrMatrix &matrix : m) {
        for (auto &row : matrix.m)
            for (float &v : row)
                v = value(rng);
        matrix.flags = GR_MATRIX_ROTATION | GR_MATRIX_SCALE;
    }
    return m;
}

TEST(GrFvf, RegistryHoldsTheFortyFourPairs) {
    EXPECT_EQ(GrFvfGetConverterCount(), 44u);
    for (const Pair &pair : kPairs) {
        CGrFvfConverter *c = GrFvfFindConverter(pair.dest, pair.source, pair.transform);
        ASSERT_TRUE(c) << std::hex << pair.dest << " " << pair.source;
        EXPECT_EQ(c->m_destFvf, pair.dest);
        EXPECT_EQ(c->m_sourceFvf, pair.source);
    }
    EXPECT_FALSE(GrFvfFindConverter(0x10D, 0x105, FALSE));
}

TEST(GrFvf, FastConvertersEqualTheGenericPath) {
    std::mt19937 rng(7);
    constexpr unsigned kCount = 37;
    for (const Pair &pair : kPairs) {
        std::vector<u8> source = RandomVertices(rng, pair.source, kCount);
        std::vector<GrMatrix> matrices = RandomMatrices(rng);
        const size_t bytes = GrFvfGetVertexSize(pair.dest) * kCount;
        std::vector<u8> fast(bytes + 1, 0xAB), generic(bytes + 1, 0xCD);
        // Through the entry point, which must pick the fast converter.
        ConvertFvf(fast.data(), 0, pair.dest, source.data(), pair.source, kCount, matrices.data(),
                   pair.transform);
        GrFvfConvertGeneric(generic.data(), pair.dest, source.data(), pair.source, kCount,
                            matrices.data(), pair.transform);
        EXPECT_EQ(fast[bytes], 0xAB);  // nothing past the end
        EXPECT_EQ(0, memcmp(fast.data(), generic.data(), bytes))
            << std::hex << pair.dest << " from " << pair.source;
    }
}

TEST(GrFvf, GenericTransformMatchesEigen) {
    std::mt19937 rng(11);
    const u32 source = GR_FVF_POSITION | GR_FVF_GROUP | GR_FVF_NORMAL | GR_FVF_DIFFUSE |
                       GR_FVF_TANGENT | GR_FVF_BITANGENT | 0x300;
    const u32 dest = source & ~GR_FVF_GROUP;
    ASSERT_FALSE(GrFvfFindConverter(dest, source, TRUE));
    constexpr unsigned kCount = 20;
    std::vector<u8> in = RandomVertices(rng, source, kCount);
    std::vector<GrMatrix> matrices = RandomMatrices(rng);
    std::vector<u8> out(GrFvfGetVertexSize(dest) * kCount);
    // A dropped group transforms without being asked.
    ConvertFvf(out.data(), 0, dest, in.data(), source, kCount, matrices.data(), FALSE);
    const unsigned inSize = GrFvfGetVertexSize(source), outSize = GrFvfGetVertexSize(dest);
    for (unsigned i = 0; i < kCount; i++) {
        const u8 *s = &in[i * inSize];
        const u8 *d = &out[i * outSize];
        u32 group;
        memcpy(&group, s + 12, 4);
        Eigen::Matrix<double, 3, 4> m;
        for (int r = 0; r < 3; r++)
            for (int c = 0; c < 4; c++)
                m(r, c) = matrices[group].m[r][c];
        auto vec = [](const u8 *p) {
            float f[3];
            memcpy(f, p, 12);
            return Eigen::Vector3d(f[0], f[1], f[2]);
        };
        auto near = [](const Eigen::Vector3d &a, const Eigen::Vector3d &b) {
            return (a - b).norm() <= 1e-4 * (1 + b.norm());
        };
        EXPECT_TRUE(near(vec(d), m.leftCols<3>() * vec(s) + m.col(3)));
        EXPECT_TRUE(near(vec(d + 12), m.leftCols<3>() * vec(s + 16)));             // normal
        EXPECT_EQ(0, memcmp(d + 24, s + 28, 4));                                   // colour
        EXPECT_TRUE(near(vec(d + 28), m.leftCols<3>() * vec(s + 32)));             // tangent
        EXPECT_TRUE(near(vec(d + 40), m.leftCols<3>() * vec(s + 44)));             // bitangent
        EXPECT_EQ(0, memcmp(d + 52, s + 56, 16));                                  // two sets
    }
}

TEST(GrFvf, SizesAndPacking) {
    EXPECT_EQ(GrFvfGetVertexSize(0x141), 32u);
    EXPECT_EQ(GrFvfGetVertexSize(0xF37), 84u);
    EXPECT_EQ(GrFvfGetVertexSize(0x109), 24u);
    EXPECT_EQ(GrFvfPackVector(0, 0, 1), 0x008080FFu);
    EXPECT_EQ(GrFvfPackVector(1, 0, 0), 0x00FF8080u);
    EXPECT_EQ(GrFvfPackVector(-1, 0, 0), 0x00008080u);
    // Bad content saturates instead of reaching an out-of-range float conversion.
    EXPECT_EQ(GrFvfPackVector(NAN, 5, -5), 0x0000FF00u);
    EXPECT_EQ(GR_FVF_TEXCOORD_COUNT(0xF05), 4u);
    EXPECT_EQ(GR_FVF_TEXCOORD_COUNT(0x5), 0u);

    u32 fvf;
    unsigned bytes;
    GrFvfMakeFormat(TRUE, 2, 3, &fvf, &bytes);
    EXPECT_EQ(fvf, 0x307u);
    EXPECT_EQ(bytes, 44u);
    GrFvfMakeFormat(FALSE, 0, 1, &fvf, &bytes);
    EXPECT_EQ(fvf, 0x1u);
    EXPECT_EQ(bytes, 12u);
}

TEST(GrFvf, TangentFramePackingFromVectors) {
    // 0x35 (position, normal, tangent, bitangent) to 0x41 packs the three vectors.
    const float v[12] = {1, 2, 3, 0, 0, 1, 1, 0, 0, 0, -1, 0};
    u8 out[24];
    ConvertFvf(out, 0, 0x41, v, 0x35, 1, nullptr, FALSE);
    u32 words[3];
    memcpy(words, out + 12, 12);
    EXPECT_EQ(words[0], 0x008080FFu);
    EXPECT_EQ(words[1], 0x00FF8080u);
    EXPECT_EQ(words[2], 0x00800080u);
    // Without all three vectors the frame is zeros.
    ConvertFvf(out, 0, 0x41, v, 0x5, 1, nullptr, FALSE);
    memcpy(words, out + 12, 12);
    EXPECT_EQ(words[0] | words[1] | words[2], 0u);
}

TEST(GrFvf, CopiesTransformsAndFillsMissingElements) {
    GrMatrix m[2] = {};
    for (GrMatrix &matrix : m)
        GrMatrixSetIdentity(&matrix);
    m[0].m[0][3] = 10;
    m[1].m[1][3] = 20;
    const float p[3] = {1, 2, 3};
    float out[3];
    ConvertFvf(out, 0, GR_FVF_POSITION, p, GR_FVF_POSITION, 1, nullptr, FALSE);
    EXPECT_EQ(out[0], 1);
    ConvertFvf(out, 0, GR_FVF_POSITION, p, GR_FVF_POSITION, 1, m, TRUE);
    EXPECT_EQ(out[0], 11);

    // 0x7 to 0x5: each vertex by its group's matrix.
    struct {
        float p[3];
        u32 group;
        float n[3];
    } grouped[2] = {{{1, 1, 1}, 1, {0, 0, 1}}, {{1, 1, 1}, 0, {0, 1, 0}}};
    float moved[2][6];
    ConvertFvf(moved, 0, 0x5, grouped, 0x7, 2, m, FALSE);
    EXPECT_EQ(moved[0][1], 21);
    EXPECT_EQ(moved[1][0], 11);
    EXPECT_EQ(moved[0][5], 1);  // vectors take no translation

    // 0x105 to 0x10D adds colour 0; the destination start is in vertices.
    const float src[2][8] = {{1, 2, 3, 4, 5, 6, 7, 8}, {9, 10, 11, 12, 13, 14, 15, 16}};
    u8 dest[3][36];
    memset(dest, 0xEE, sizeof(dest));
    ConvertFvf(dest, 1, 0x10D, src, 0x105, 2, nullptr, FALSE);
    for (int i = 1; i < 3; i++) {
        u32 color;
        memcpy(&color, dest[i] + 24, 4);
        EXPECT_EQ(color, 0u);
        EXPECT_EQ(0, memcmp(dest[i] + 28, &src[i - 1][6], 8));
    }
    EXPECT_EQ(dest[0][0], 0xEE);
}

TEST(GrFvf, PlaneDistancesPerGroup) {
    struct {
        float p[3];
        u32 group;
    } v[2] = {{{1, 2, 3}, 0}, {{1, 2, 3}, 1}};
    const float planes[8] = {1, 0, 0, -1, 0, 0, 2, 1};
    float out[2];
    GrFvfPlaneDistances(out, v, GR_FVF_POSITION | GR_FVF_GROUP, 2, planes);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 7);
    GrFvfPlaneDistances(out, v, GR_FVF_POSITION, 1, planes);
    EXPECT_EQ(out[0], 0);
}

TEST(GrFvf, TransformTexCoords) {
    float v[2][5] = {{0, 0, 0, 1, 2}, {0, 0, 0, 3, 4}};  // 0x101
    GrMatrix m = {};
    GrFvfTransformTexCoords(v, 0, 0x101, 0, 2, &m);  // flags 0, no translation: untouched
    EXPECT_EQ(v[1][3], 3);
    m.m[0][3] = 1;
    m.m[1][3] = -1;
    GrFvfTransformTexCoords(v, 1, 0x101, 0, 1, &m);
    EXPECT_EQ(v[0][3], 1);  // before start
    EXPECT_EQ(v[1][3], 4);
    EXPECT_EQ(v[1][4], 3);
    m.flags = GR_MATRIX_SCALE;
    m.m[0][0] = 2;
    m.m[1][1] = 3;
    m.m[0][1] = 100;  // ignored for a pure scale
    GrFvfTransformTexCoords(v, 0, 0x101, 0, 1, &m);
    EXPECT_EQ(v[0][3], 3);
    EXPECT_EQ(v[0][4], 5);
    m.flags = GR_MATRIX_ROTATION;
    GrFvfTransformTexCoords(v, 0, 0x101, 0, 1, &m);
    EXPECT_EQ(v[0][3], 3 * 2 + 5 * 100 + 1);
    // Set 1 of a two-set format sits after set 0.
    float w[7] = {0, 0, 0, 1, 1, 5, 6};
    m = {};
    m.m[0][3] = 1;
    GrFvfTransformTexCoords(w, 0, 0x301, 1, 1, &m);
    EXPECT_EQ(w[3], 1);
    EXPECT_EQ(w[5], 6);
}

using GrFvfDeathTest = ::testing::Test;
TEST_F(GrFvfDeathTest, ContractsAreFatal) {
    float v[8] = {};
    EXPECT_EXIT(GrFvfTransformTexCoords(v, 0, 0x101, 1, 1, nullptr), ::testing::ExitedWithCode(1),
                "texCoord < GR_FVF_TEXCOORD_COUNT\\(destFvf\\)");
    float out[8];
    EXPECT_EXIT(ConvertFvf(out, 0, 0x3, v, 0x1, 1, nullptr, TRUE), ::testing::ExitedWithCode(1),
                "!transform \\|\\| !\\(destFvf & GR_FVF_GROUP\\)");
    EXPECT_EXIT(ConvertFvf(out, 0, 0x1, v, 0x3, 1, nullptr, FALSE), ::testing::ExitedWithCode(1),
                "!transform \\|\\| matrices");
}

}  // namespace
