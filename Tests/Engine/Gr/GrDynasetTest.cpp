#include <gtest/gtest.h>
#include <string.h>

#include "Engine/Gr/GrDynaset.h"
#include "Tests/Engine/Gr/GrGeosetFixture.h"

namespace {

class GrDynasetTest : public GrGeometryTest {
protected:
    void SetUp() override {
        GrGeometryTest::SetUp();
        m_view = GrTransformGetViewObject();
        GrViewAddRef(m_view);
        GrViewGetInfo(m_view, &m_viewId, &m_planes, &m_depth, &m_occluders, &m_occluderPlanes);
    }
    void TearDown() override {
        GrViewRelease(m_view);
        GrGeometryTest::TearDown();
    }
    static u32 Id(HGrDynaset d) { return GrDynasetFromHandle(d)->m_id; }

    CIGrView *m_view = nullptr;
    u32 m_viewId = 0;
    const float (*m_planes)[4] = nullptr;
    float m_depth = 0;
    unsigned m_occluders = 0;
    const float (*m_occluderPlanes)[4] = nullptr;
};

TEST_F(GrDynasetTest, NeverLockedDrawsNothing) {
    HGrDynaset d = GrDynasetCreate(0x109, 0);
    const DdiCallbacks *cb = GrDeviceGetCallbacks();
    EXPECT_EQ(cb->GrDynasetDdiGetFvf(Id(d)), 0x109u);
    EXPECT_EQ(cb->GrDynasetDdiGetVertexCount(Id(d)), 0u);
    EXPECT_EQ(cb->GrDynasetDdiGetIndexCount(Id(d)), 0u);
    EXPECT_EQ(Draw(DDI_CMD_DRAW_DYNASET, Id(d), m_viewId), DDI_OK);
    const DdiRecordGeometry *out = DdiRecordGetDynaset(GrDeviceGetDefaultId(), Id(d));
    ASSERT_TRUE(out);
    EXPECT_TRUE(out->vertices.empty());
    EXPECT_FALSE(out->transformed);
    HandleClose(d);
}

TEST_F(GrDynasetTest, OutputInItsOwnFormatThroughTheBackEnd) {
    HGrDynaset d = GrDynasetCreate(0x109, 0);
    float *v = (float *)GrDynasetLockVertices(d, 3);
    for (int i = 0; i < 18; i++)
        v[i] = (float)i;
    const Coord3f min = {-1, -2, -3}, max = {1, 2, 3};
    GrDynasetUnlockVertices(d, &min, &max);
    u16 *idx = GrDynasetLockIndices(d, 3);
    idx[0] = 2;
    idx[1] = 1;
    idx[2] = 0;
    GrDynasetUnlockIndices(d);
    EXPECT_EQ(Draw(DDI_CMD_DRAW_DYNASET, Id(d), m_viewId), DDI_OK);
    const DdiRecordGeometry *out = DdiRecordGetDynaset(GrDeviceGetDefaultId(), Id(d));
    ASSERT_TRUE(out);
    ASSERT_EQ(out->vertices.size(), 72u);
    EXPECT_EQ(0, memcmp(out->vertices.data(), v, 72));
    EXPECT_EQ(out->indices, (std::vector<u16>{2, 1, 0}));
    EXPECT_FALSE(out->transformed);
    EXPECT_EQ(GrDynasetFromHandle(d)->m_bound.m_boxExtent.z, 3);

    // Fewer vertices: the smaller count, the allocation stays; index list of count 0: none.
    GrDynasetLockVertices(d, 1);
    GrDynasetUnlockVertices(d, &min, &max);
    GrDynasetSetIndices(d, 0, nullptr);
    EXPECT_EQ(GrDynasetDdiGetVertexCount(Id(d)), 1u);
    EXPECT_EQ(GrDynasetDdiGetIndexCount(Id(d)), 0u);
    EXPECT_EQ(Draw(DDI_CMD_DRAW_DYNASET, Id(d), m_viewId), DDI_OK);
    out = DdiRecordGetDynaset(GrDeviceGetDefaultId(), Id(d));
    EXPECT_EQ(out->vertices.size(), 24u);
    EXPECT_TRUE(out->indices.empty());
    const u16 fixed[6] = {0, 0, 0, 0, 0, 0};
    GrDynasetSetIndices(d, 6, fixed);
    EXPECT_EQ(GrDynasetDdiGetIndexCount(Id(d)), 6u);
    HandleClose(d);
}

TEST_F(GrDynasetTest, GroupFormatAskedWithoutGroupIsTransformed) {
    HGrDynaset d = GrDynasetCreate(GR_FVF_POSITION | GR_FVF_GROUP, 0);
    struct {
        float p[3];
        u32 group;
    } *v = (decltype(v))GrDynasetLockVertices(d, 2);
    v[0] = {{1, 2, 3}, 0};
    v[1] = {{1, 2, 3}, 1};
    const Coord3f zero = {0, 0, 0};
    GrDynasetUnlockVertices(d, &zero, &zero);
    GrMatrix m[2];
    GrMatrixSetIdentity(&m[0]);
    GrMatrixSetIdentity(&m[1]);
    m[1].m[0][3] = 10;
    float out[6];
    BOOL transformed = 5;
    const DdiCallbacks *cb = GrDeviceGetCallbacks();
    cb->GrDynasetOutputVertices(2, out, GR_FVF_POSITION, 0, nullptr, Id(d), m_viewId, m,
                                &transformed, 0);
    EXPECT_EQ(transformed, TRUE);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[3], 11);
    float same[8];
    cb->GrDynasetOutputVertices(2, same, GR_FVF_POSITION | GR_FVF_GROUP, 0, nullptr, Id(d),
                                m_viewId, m, &transformed, 0);
    EXPECT_EQ(transformed, FALSE);
    EXPECT_EQ(0, memcmp(same, v, 32));
    HandleClose(d);
}

TEST_F(GrDynasetTest, BoundsAndGroups) {
    HGrDynaset d = GrDynasetCreate(0x109, 2);
    CIGrDynaset *ptr = GrDynasetFromHandle(d);
    EXPECT_EQ(ptr->m_transformRange, 3u);
    EXPECT_EQ(ptr->m_groupCount, 1u);
    struct Case {
        Coord3f min, max;
        float radius;
    } cases[] = {
        {{-1000000, 0, 0}, {0, 0, 0}, 500000},
        {{-1000001, 0, 0}, {0, 0, 0}, 0},
        {{0, 0, 0}, {0, 1000001, 0}, 0},
        {{0, 0, 0}, {3, 4, 0}, 2.5f},
    };
    for (const Case &c : cases) {
        GrDynasetSetBounds(ptr, &c.min, &c.max);
        EXPECT_NEAR(ptr->m_bound.m_sphereRadius, c.radius, c.radius * 0.01f);  // table root
    }
    GrBound group[1];
    GrDynasetGetGroupBounds(ptr, group);
    EXPECT_EQ(group[0].m_center.x, 1.5f);
    const u32 *counts, *indices;
    GrDynasetGetGroupTransforms(ptr, &counts, &indices);
    EXPECT_EQ(counts[0], 1u);
    EXPECT_EQ(indices[0], 2u);
    GrDynasetClearBounds(ptr);
    EXPECT_EQ(ptr->m_bound.m_sphereRadius, 0);
    EXPECT_EQ(GrDynasetVertexSize(0x209), 32u);  // sets counted up to the highest one
    EXPECT_EQ(GrDynasetVertexSize(0x141), 32u);
    HandleClose(d);
}

using GrDynasetDeathTest = GrDynasetTest;
TEST_F(GrDynasetDeathTest, MisuseIsFatal) {
    HGrDynaset d = GrDynasetCreate(0x109, 0);
    GrDynasetLockVertices(d, 1);
    EXPECT_EXIT(GrDynasetLockVertices(d, 1), ::testing::ExitedWithCode(1), "!m_verticesLocked");
    EXPECT_EXIT(GrDynasetUnlockIndices(d), ::testing::ExitedWithCode(1), "m_indicesLocked");
    const float v[9] = {};
    const u16 idx[3] = {0, 1, 2};
    HGrGeoset g = GrGeosetCreate(3, GR_FVF_POSITION, v, 3, idx, 0);
    EXPECT_EXIT(GrDynasetLockVertices((HGrDynaset)g, 1), ::testing::ExitedWithCode(1),
                "ptr->m_type == type");
    HandleClose(g);
    HandleClose(d);
}

}  // namespace
