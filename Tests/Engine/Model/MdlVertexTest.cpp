#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "Engine/Gr/GrFvf.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/MdlMeshReduce.h"
#include "Engine/Model/MdlVertex.h"

TEST(MdlVertexTest, ComponentOffsetsFollowTheVertexSizeOfLowerBits) {
    EXPECT_EQ(GrFvfGetVertexSize(0x105), 32u);
    EXPECT_EQ(MdlFvfComponentOffset(0x105, GR_FVF_NORMAL), 12u);
    EXPECT_EQ(MdlFvfComponentOffset(0x105, GR_FVF_TEXCOORD0), 24u);
    // Every combination of the six low components and two sets: components are packed in bit order.
    for (u32 low = 0; low < 64; ++low) {
        u32 fvf = GR_FVF_POSITION | low | 0x300;
        unsigned expect = 0;
        for (u32 bit = 1; bit < 0x40; bit <<= 1) {
            if (fvf & bit) {
                EXPECT_EQ(MdlFvfComponentOffset(fvf, bit), expect) << fvf << " " << bit;
                expect += GrFvfGetVertexSize(bit);
            }
        }
        EXPECT_EQ(MdlFvfComponentOffset(fvf, 0x200), expect + 8) << fvf;
        EXPECT_EQ(GrFvfGetVertexSize(fvf), expect + 16) << fvf;
    }
}

TEST(MdlVertexTest, InterleaveCutsGroupsAtTheLastVertex) {
    struct Case {
        u32 sizes[2];
        u32 expect[5];
    } cases[] = {{{3, 2}, {0, 0, 0, 1, 1}}, {{3, 4}, {0, 0, 0, 1, 1}}};
    for (const Case &c : cases) {
        float pos[15], uv[10];
        for (int i = 0; i < 15; ++i)
            pos[i] = (float)i;
        for (int i = 0; i < 10; ++i)
            uv[i] = 100.0f + i;
        const void *sets[] = {uv};
        u32 fvf = GR_FVF_POSITION | GR_FVF_GROUP | GR_FVF_TEXCOORD0;
        unsigned stride = GrFvfGetVertexSize(fvf);
        std::vector<u8> out(stride * 5);
        EXPECT_EQ(MdlVertexInterleave(out.data(), fvf, stride, 5, pos, nullptr, nullptr, nullptr, sets, 2,
                                      c.sizes),
                  5u);
        for (int v = 0; v < 5; ++v) {
            u32 group;
            float x, u;
            memcpy(&x, &out[v * stride], 4);
            memcpy(&group, &out[v * stride + 12], 4);
            memcpy(&u, &out[v * stride + 16], 4);
            EXPECT_EQ(group, c.expect[v]);
            EXPECT_EQ(x, 3.0f * v);
            EXPECT_EQ(u, 100.0f + 2 * v);
        }
    }
}

TEST(MdlVertexTest, MeshFormatTexCoordsAndArea) {
    unsigned size = 0;
    u32 flags = MdlVertexMeshFormat(TRUE, TRUE, FALSE, FALSE, 2, 2, &size);
    EXPECT_EQ(flags, 0x1u | 0x2 | 0x4 | 0x10 | 0x20 | 0x1000);
    EXPECT_EQ(MdlMeshFlagsToFvf(flags), 0x1u | 0x2 | 0x4 | 0x10 | 0x300);
    EXPECT_EQ(size, GrFvfGetVertexSize(0x317));
    EXPECT_EQ(MdlVertexMeshFormat(FALSE, FALSE, FALSE, FALSE, 0, 1, nullptr), 0x1u);

    float a[5] = {0, 0, 0, 0.5f, 0.5f}, b[5] = {1, 1, 1, 0.5039f, 0.5f}, c[5] = {0, 0, 0, 0.505f, 0.5f};
    EXPECT_TRUE(MdlVertexTexCoordsEqual(0x101, 20, a, b));
    EXPECT_FALSE(MdlVertexTexCoordsEqual(0x101, 20, a, c));
    EXPECT_FLOAT_EQ(MdlTriangleArea({0, 0, 0}, {2, 0, 0}, {0, 2, 0}), 2.0f);
}

TEST(MdlConvertTest, TablesAndLayerFlagRules) {
    const u32 sorts[] = {0, 1, 2, 3, 4, 5, 5, 5, 11, 11, 15, 0};
    for (u32 i = 0; i < 12; ++i)
        EXPECT_EQ(IMdlConvertSortGroup(i | 0x80), sorts[i]);
    const u32 ops[] = {0, 3, 4, 5, 7, 8, 13, 14, 1, 2, 9, 10, 6, 0};
    for (u32 i = 0; i < 14; ++i)
        EXPECT_EQ(IMdlConvertOperation(i), ops[i]);
    const u32 blends[] = {6, 0, 1, 2, 3, 4, 5, 6};
    for (u32 i = 0; i < 8; ++i) {
        EXPECT_EQ(IMdlConvertBlend(i), blends[i]);
        EXPECT_EQ(IMdlConvertBlend(i | 0x20), i < 7 ? blends[i] | 0x20 : 6u);
    }
    EXPECT_EQ(IMdlConvertMaterialFlags(0x0F), 0x20000u | 0x80000 | 0x40000 | 0x80 | 0x40);
    EXPECT_EQ(IMdlConvertSecondaryFlags(0x3E), 0x0Cu | 0x02);
    struct {
        u32 in, out;
    } flags[] = {
        {0x0001 | 0x0004, 0x1 | 0x8},   // a source and a colour stage stay
        {0x0001, 0},                    // a source alone clears itself
        {0x0004, 0},                    // a stage alone loses it
        {0x0001 | 0x0002 | 0x0004, 0},  // both sources clear each other, then the stage goes
        {0x0001 | 0x0004 | 0x0008, 0},  // 0x8 and 0x20 clear each other, then the source goes
        {0x0002 | 0x0800 | 0x1000, 0},  // 0x10 and 0x40 likewise
        {0x0010 | 0x0100 | 0x8000 | 0x10000, 0x200000 | 0x100 | 0x20000 | 0x80000},
    };
    for (const auto &f : flags)
        EXPECT_EQ(IMdlConvertLayerFlags(f.in), f.out) << std::hex << f.in;
    u32 op[2] = {1, 12}, lf[2] = {0x0001 | 0x0004, 0x40};
    i32 arr[2] = {-3, 0};
    EXPECT_TRUE(IMdlConvertEffectStages(2, op, lf, arr));
    EXPECT_EQ(op[0], 3u);
    EXPECT_EQ(op[1], 6u);
    EXPECT_EQ(lf[0], 0x9u);
    arr[1] = -4;
    EXPECT_FALSE(IMdlConvertEffectStages(2, op, lf, arr));
    EXPECT_EQ(op[0], 3u);
}

// The format forms must find the position and the first texture pair where the format puts them:
// reducing interleaved vertices by their format gives what the layout form gives on a compact copy
// of the positions (and texture pairs) alone.
TEST(MdlVertexTest, ReducersTakeStrideAndTexturePairFromTheFormat) {
    // A bumpy 7 x 7 grid whose texture u is stretched towards one side, so texture terms change
    // the collapse order.
    const unsigned n = 7;
    std::vector<float> compact;  // x, y, z, u, v
    for (unsigned j = 0; j <= n; ++j)
        for (unsigned i = 0; i <= n; ++i)
            compact.insert(compact.end(), {(float)i, (float)j, 0.3f * std::sin(1.7f * i + 2.3f * j),
                                           ((float)i / n) * ((float)i / n), (float)j / n});
    const unsigned vertexCount = (n + 1) * (n + 1);
    std::vector<u16> indices;
    for (unsigned j = 0; j < n; ++j)
        for (unsigned i = 0; i < n; ++i) {
            u16 a = (u16)(j * (n + 1) + i), b = (u16)(a + 1), c = (u16)(a + n + 1), d = (u16)(c + 1);
            indices.insert(indices.end(), {a, b, d, a, d, c});
        }
    const unsigned indexCount = (unsigned)indices.size();

    struct Result {
        std::vector<u16> toError, toTriangles;
        bool operator==(const Result &) const = default;
    };
    auto reduce = [&](auto format, unsigned stride, const void *vertices) {
        MeshReduceAdjacency adjacency;
        MeshReduceBuildAdjacency(stride, vertexCount, vertices, indexCount, indices.data(), 1e-4f,
                                 &adjacency);
        const u16 locked[] = {0, (u16)n};
        TArray<u16> a, b;
        MeshReduceToError(format, vertexCount, vertices, indexCount, indices.data(), 2, locked,
                          &adjacency, 0.2f, 100.0f, 100.0f, &a);
        MeshReduceToTriangles(format, vertexCount, vertices, indexCount, indices.data(), 2, locked,
                              &adjacency, 30, 100.0f, 100.0f, &b);
        return Result{{a.begin(), a.end()}, {b.begin(), b.end()}};
    };
    const MeshReduceVertexLayout withUv = {20, 12}, noUv = {20, MESH_REDUCE_NO_UV};
    const Result expectUv = reduce(&withUv, 20, compact.data());
    const Result expectNoUv = reduce(&noUv, 20, compact.data());
    ASSERT_NE(expectUv, expectNoUv);  // the fixture tells the two apart

    struct Case {
        u32 fvf;
        bool uv;
    } const cases[] = {
        {GR_FVF_POSITION | GR_FVF_TEXCOORD0, true},
        {GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_DIFFUSE | GR_FVF_TEXCOORD0 | 0x200, true},
        {GR_FVF_POSITION | GR_FVF_GROUP | GR_FVF_TANGENT | 0x700, true},
        {GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_DIFFUSE, false},
        {GR_FVF_POSITION | 0x10000, false},  // bits above the low 16 are not vertex elements
    };
    for (const Case &c : cases) {
        const u32 fvf = c.fvf & 0xFFFF;
        const unsigned stride = GrFvfGetVertexSize(fvf);
        // Every byte the format does not give to the position or the first pair is noise.
        std::vector<u8> vertices(stride * vertexCount);
        for (size_t k = 0; k < vertices.size(); ++k)
            vertices[k] = (u8)(k * 37 + 11);
        for (unsigned v = 0; v < vertexCount; ++v) {
            memcpy(&vertices[v * stride], &compact[5 * v], 12);
            if (c.uv)
                memcpy(&vertices[v * stride + MdlFvfComponentOffset(fvf, GR_FVF_TEXCOORD0)],
                       &compact[5 * v + 3], 8);
        }
        const Result got = reduce(c.fvf, stride, vertices.data());
        EXPECT_TRUE(got == (c.uv ? expectUv : expectNoUv)) << std::hex << c.fvf;
    }
}
