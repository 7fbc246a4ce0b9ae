// Models: clones, instancing, render references, the constant and texture transform tables, the
// ray test, cylinder bounds and the matrix callbacks.
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <string>
#include <vector>

#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrLight.h"
#include "Tests/Engine/Gr/GrModelFixture.h"
#include "Tests/TestSupport.h"

namespace {

using Eigen::Matrix4f;
using Eigen::Vector4f;

// The tests drive models through the public handle calls and then check the result in three
// places: the model's internal records (Obj and Sub), the draws that Render returns, and the
// pointers handed out by the matrix callbacks. The transform stack is shared state between steps,
// since a model's slots are filled from its current matrices and LoadSlot reads a slot back
// through the world matrix. Matrices are compared here by the bytes of m alone, so a difference in
// the flags does not count.
bool SameMatrix(const GrMatrix &a, const GrMatrix &b) {
    return memcmp(a.m, b.m, sizeof(a.m)) == 0;
}

// Loading overwrites the current world matrix, so the result is returned as a copy. That lets two
// slots be compared within one expression.
GrMatrix LoadSlot(HGrModel m, unsigned slot) {
    GrModelLoadTransform(m, slot);
    return *GrTransformGetMatrix(GR_TRANSFORM_WORLD);
}

TEST_F(GrModelTest, CloneCopiesRecordsAndSharesWhatItShould) {
    HGrGeoset cube = Cube();
    HGrModel m = Model(cube, {MaterialForGroup(2, 0), MaterialForGroup(5, 1)}, {1, 2, 3});
    const u32 red = 0xFFFF0000;
    GrModelSetSubmodelColor(m, 1, &red);
    GrModelSetSubmodelVisible(m, 0, FALSE);
    const float value[4] = {1, 2, 3, 4};
    GrModelSetSubmodelConstant(m, 1, 7, value);
    GrModelSetDebugId(m, 0x55);
    GrModelSetRenderLayer(m, 3);
    GrTransformSetIdentity(GR_TRANSFORM_TEXTURE);
    GrModelSetTexTransform(m, 2);
    HGrLightZone zone = GrLightZoneCreate(0);
    GrModelsSetLightZone(1, &m, zone);

    HGrModel c = GrModelClone(m);
    m_models.push_back(c);
    CIGrModel *a = Obj(m), *b = Obj(c);
    // The clone gets an id of its own, and the debug id 0x55 and render layer 3 set on the source
    // do not carry over. The frustum and light zone do.
    EXPECT_NE(a->m_id, b->m_id);
    EXPECT_EQ(b->m_debugId, 0u);
    EXPECT_EQ(b->m_renderLayer, 0u);
    EXPECT_EQ(b->m_frustum, a->m_frustum);
    // The zones are compared by the object behind each handle, so the model may hold a different
    // handle value for the same zone.
    EXPECT_EQ(HandleGetObject(b->m_lightZone, GR_LIGHT_ZONE_KEY), HandleGetObject(zone, GR_LIGHT_ZONE_KEY));
    ASSERT_EQ(b->m_submodel.Count(), 2u);
    for (unsigned i = 0; i < 2; ++i) {
        // Each copied record must name the clone as its owner; a record still holding the source's
        // id would lead lookups by model id to the wrong model.
        EXPECT_EQ(Sub(c, i).modelId, b->m_id);
        EXPECT_EQ(Sub(c, i).geoset, Sub(m, i).geoset);
        EXPECT_EQ(Sub(c, i).material, Sub(m, i).material);
        EXPECT_EQ(Sub(c, i).color, Sub(m, i).color);
        EXPECT_EQ(Sub(c, i).visible, Sub(m, i).visible);
    }
    // Filling slot 2 made the table three entries long, and the clone takes over that length.
    EXPECT_EQ(b->m_texTransform.Count(), 3u);
    EXPECT_TRUE(SameMatrix(LoadSlot(c, 0), LoadSlot(m, 0)));
    // The constant table is the clone's own.
    const float other[4] = {9, 9, 9, 9};
    GrModelSetSubmodelConstant(c, 1, 7, other);
    EXPECT_EQ(Sub(m, 1).constants[0].value[0], 1.0f);
    EXPECT_NE(Sub(c, 1).constants.Ptr(), Sub(m, 1).constants.Ptr());
    // The shared objects outlive the source.
    Close(m);
    HandleClose(zone);
    // The source and the test's own zone handle are both closed by now, so the clone's reference
    // has to keep the zone reachable.
    EXPECT_EQ(HandleGetObject(b->m_lightZone, GR_LIGHT_ZONE_KEY) != nullptr, true);
    EXPECT_EQ(Render({c}).size(), 1u);
}

// Instancing bakes the instances into one submodel: every source vertex is transformed and
// appended, and the indices of the second quad are shifted past the vertices of the first. Two
// quads of 4 vertices and 6 indices therefore give 8 vertices and 12 indices.
TEST_F(GrModelTest, InstancedModelEqualsTheGeometryAppendedByHand) {
    // Two source quads with one texture set.
    struct V {
        float p[3], uv[2];
    } quad[4] = {{{0, 0, 0}, {0, 0}}, {{1, 0, 0}, {1, 0}}, {{0, 1, 0}, {0, 1}}, {{1, 1, 0}, {1, 1}}};
    const u16 tri[6] = {0, 1, 2, 2, 1, 3};
    HGrGeoset g[2];
    for (HGrGeoset &h : g)
        h = m_geosets.emplace_back(GrGeosetCreate(4, GR_FVF_POSITION | GR_FVF_TEXCOORD0, quad, 6, tri, 0));
    // x, y and z hold the three rows of each instance's 3 x 4 matrix, with the translation in the
    // fourth column. Instance 1 takes the point (1, 0, 0) to (20, 22, 22).
    const float x[2][4] = {{2, 0, 0, 10}, {0, -1, 0, 20}};
    const float y[2][4] = {{0, 2, 0, 11}, {1, 0, 0, 21}};
    const float z[2][4] = {{0, 0, 2, 12}, {0, 0, 1, 22}};
    // These are the two rows of each instance's texture transform, with the offset in z. Instance
    // 0 takes the coordinate (1, 1) to (1.5, 1.25).
    const Coord3f tx[2] = {{1, 0, 0.5f}, {0.5f, 0, 0}};
    const Coord3f ty[2] = {{0, 1, 0.25f}, {0, 0.5f, 0}};
    HGrMaterial mat = Material({0}, 2);
    // Nibble 1 = 1: texture set 1 takes each instance's translation; nibble 2 = 2: set 2 zeros.
    HGrModel m = GrModelCreateInstanced(2, g, mat, x, y, z, tx, ty, 0x210);
    m_models.push_back(m);
    ASSERT_EQ(Obj(m)->m_submodel.Count(), 1u);

    u32 count, fvf, indexCount, used;
    const void *vertices;
    const u16 *indices;
    GrGeosetGetVertexInfo(Sub(m, 0).geosetId, &count, &vertices, &fvf);
    GrGeosetGetIndexInfo(Sub(m, 0).geosetId, &indexCount, &indices, &used);
    ASSERT_EQ(count, 8u);
    EXPECT_EQ(fvf, GR_FVF_POSITION | GR_FVF_NORMAL | 0x700u);
    const unsigned stride = GrFvfGetVertexSize(fvf);
    // The 48 bytes are 12 floats: position in 0 to 2, normal in 3 to 5 and three texture sets in 6
    // to 11. The offsets used below rest on this layout.
    ASSERT_EQ(stride, 48u);
    ASSERT_EQ(indexCount, 12u);
    // The second half must read 4, 5, 6, 6, 5, 7.
    for (unsigned i = 0; i < 12; ++i)
        EXPECT_EQ(indices[i], tri[i % 6] + (i / 6) * 4);
    for (unsigned inst = 0; inst < 2; ++inst) {
        for (unsigned k = 0; k < 4; ++k) {
            // The stride counts bytes, so the offset is added to a byte pointer before the cast.
            // Vertex 2 of instance 1 is vertex 6 and starts at byte 288.
            const float *out = (const float *)((const u8 *)vertices + (inst * 4 + k) * stride);
            const float *p = quad[k].p, *uv = quad[k].uv;
            const float *rows[3] = {x[inst], y[inst], z[inst]};
            for (unsigned r = 0; r < 3; ++r)
                EXPECT_FLOAT_EQ(out[r], rows[r][0] * p[0] + rows[r][1] * p[1] + rows[r][2] * p[2] + rows[r][3]);
            const Coord3f &a = tx[inst], &d = ty[inst];
            EXPECT_FLOAT_EQ(out[6], a.x * uv[0] + a.y * uv[1] + a.z);
            EXPECT_FLOAT_EQ(out[7], d.x * uv[0] + d.y * uv[1] + d.z);
            // Set 1 is the same for all four vertices of an instance: (10, 11) for the first and
            // (20, 21) for the second.
            EXPECT_EQ(out[8], x[inst][3]);
            EXPECT_EQ(out[9], y[inst][3]);
            EXPECT_EQ(out[10], 0.0f);
            EXPECT_EQ(out[11], 0.0f);
        }
    }

    // A source using fewer vertices than it holds fills only those (the buffer has no room for
    // more).
    const u16 one[3] = {0, 1, 2};
    GrGeosetSetIndices(g[1], 3, one, 3, 0);
    HGrModel small = m_models.emplace_back(GrModelCreateInstanced(1, &g[1], mat, x, y, z, tx, ty, 0x10));
    GrGeosetGetVertexInfo(Sub(small, 0).geosetId, &count, &vertices, &fvf);
    EXPECT_EQ(count, 3u);
}

// Each queue call adds one reference to the model, even if its layer is masked out, and the
// release drops all of them at once. The count here runs 1, 2, 0.
TEST_F(GrModelTest, RenderReferencesLastUntilTheSubFrameEnds) {
    HGrModel m = Model(Cube(), {MaterialForGroup(2, 0)});
    GrSortGroup groups[GR_SORTS];
    float tally[9] = {};
    GrModelSetRenderLayer(m, 4);
    // Layer 4 not in the mask: a reference, nothing queued, no triangles.
    IGrModelQueue(m_index, Obj(m), tally, ~(1u << 4), 0, groups);
    EXPECT_EQ(Obj(m)->m_renderRefCount, 1u);
    for (const GrSortGroup &g : groups)
        EXPECT_EQ(g.Count(), 0u);
    IGrModelQueue(m_index, Obj(m), tally, 1u << 4, 0, groups);
    EXPECT_EQ(Obj(m)->m_renderRefCount, 2u);
    EXPECT_EQ(groups[2].Count(), 1u);
    // The tally counts triangles per layer, and a cube has 6 faces of 2 triangles. The masked call
    // before added nothing.
    EXPECT_EQ(tally[4], 12.0f);
    IGrModelReleaseQueue(m_index);
    EXPECT_EQ(Obj(m)->m_renderRefCount, 0u);
    // A device tallies layers 0 to 8 only.
    GrModelSetRenderLayer(m, 9);
    EXPECT_DEATH(IGrModelQueue(m_index, Obj(m), tally, ~0u, 0, groups), "GR_RENDER_LAYERS");
    GrModelSetRenderLayer(m, 0);

    // An invisible model is held for the sub-frame but draws nothing.
    GrModelSetVisible(m, FALSE);
    GrDeviceRenderModels(nullptr, 1, &m, 0);
    EXPECT_EQ(Obj(m)->m_renderRefCount, 1u);
    GrDeviceEndSubFrame(nullptr);
    EXPECT_EQ(Obj(m)->m_renderRefCount, 0u);
    EXPECT_TRUE(DdiRecordGetDraws().empty());
}

TEST_F(GrModelTest, ClosingOrChangingAQueuedModelIsFatal) {
    HGrModel m = Model(Cube(), {MaterialForGroup(2, 0)});
    const float value[4] = {1, 2, 3, 4};
    // Constant 5 has to exist before the model is queued, because only an existing entry may be
    // written while it is.
    GrModelSetSubmodelConstant(m, 0, 5, value);
    GrDeviceRenderModels(nullptr, 1, &m, 0);
    // Replacing an existing value stays allowed; a new id could move the table.
    GrModelSetSubmodelConstant(m, 0, 5, value);
    // Death tests run their statement in a child process, so the model here stays queued and
    // unchanged for the checks that follow.
    EXPECT_DEATH(GrModelSetSubmodelConstant(m, 0, 6, value), "m_renderRefCount == 0");
    EXPECT_DEATH(GrModelSetView(m), "m_renderRefCount == 0");
    EXPECT_DEATH(GrModelSetMaterial(m, MaterialForGroup(3, 1)), "m_renderRefCount == 0");
    EXPECT_DEATH(HandleClose(m), "Model closed while in render queue");
    // Ending the sub-frame drops the render reference. Without this the next close would die with
    // the queue message instead of the cache one.
    GrDeviceEndSubFrame(nullptr);
    GrModelsAddCacheRef(1, &m);
    EXPECT_DEATH(HandleClose(m), "Model closed while cached");
    GrModelsReleaseCacheRef(1, &m);
    // Cache references must balance: the single one added is already released, so one more release
    // is fatal.
    EXPECT_DEATH(GrModelsReleaseCacheRef(1, &m), "m_cachedCount");
}

TEST_F(GrModelTest, ConstantsStaySortedAndReachTheDrawRecord) {
    HGrModel m = Model(Cube(), {MaterialForGroup(2, 0)});
    // The ids arrive out of order and 2 comes twice. The second 2 replaces the value of the first,
    // which leaves three entries in the order 2, 5, 9.
    for (unsigned id : {9u, 2u, 5u, 2u}) {
        const float v[4] = {(float)id, 0, 0, 1};
        GrModelSetSubmodelConstant(m, 0, id, v);
    }
    std::vector<DdiRecordDraw> draws = Render({m});
    ASSERT_EQ(draws.size(), 1u);
    ASSERT_EQ(draws[0].constants.size(), 3u);
    unsigned want[] = {2, 5, 9};
    for (unsigned i = 0; i < 3; ++i) {
        EXPECT_EQ(draws[0].constants[i].id, want[i]);
        EXPECT_EQ(draws[0].constants[i].value[0], (float)want[i]);
    }
}

TEST_F(GrModelTest, TextureTransformTablesAndTheirCallbacks) {
    HGrModel m = Model(Cube(), {MaterialForGroup(2, 0)});
    // Rows (1 2 3 4) (5 6 7 8) (9 10 11 12).
    GrMatrix t = {{{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}}, 0};
    // Setting a slot stores the current matrix of the matching stack, so the matrix has to be in
    // place first. The two tables are filled from separate stacks.
    GrTransformSetMatrix(GR_TRANSFORM_TEXTURE, &t);
    GrModelSetTexTransform(m, 1);
    GrTransformSetMatrix(GR_TRANSFORM_TEXTURE2, &t);
    GrModelSetTexTransform2(m, 0);
    // An entry is picked by the low 8 bits of an id, so 255 is the highest slot that could be
    // addressed.
    EXPECT_DEATH(GrModelSetTexTransform(m, 256), "GR_MODEL_TEX_TRANSFORMS");
    const u32 id = Obj(m)->m_id;

    // Id 0x101 is entry 1 (low 8 bits); -1 leaves its entry alone; 7 is past the table.
    const int ids[3] = {0x101, -1, 7};
    const BOOL full[3] = {TRUE, TRUE, FALSE};
    const float *out;
    CTestLog log;
    GrModelGetTexMatrices(id, 3, ids, full, &out);
    // The full form is the transpose of the stored rows, filled up with 0, 0, 0, 1. The
    // translation 4, 8, 12 ends up in the last row.
    const float fullRows[16] = {1, 5, 9, 0, 2, 6, 10, 0, 3, 7, 11, 0, 4, 8, 12, 1};
    for (unsigned i = 0; i < 16; ++i)
        EXPECT_EQ(out[i], fullRows[i]) << i;
    // Each requested id owns 16 floats of the output, so the third one starts at 32. An id past
    // the table gets the identity and one line in the log.
    const float identity2d[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    for (unsigned i = 0; i < 16; ++i)
        EXPECT_EQ(out[32 + i], identity2d[i]) << i;
    std::vector<std::string> lines = log.Take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("texture transform 7 past its table"), std::string::npos);

    const int twoD[1] = {1};
    const BOOL notFull[1] = {FALSE};
    GrModelGetTexMatrices(id, 1, twoD, notFull, &out);
    // The 2D form drops the third row and column and moves the translation to the third row, where
    // a row vector (u, v, 1) picks it up. For u = v = 1 the result is 1 + 2 + 4 = 7 and 5 + 6 + 8
    // = 19.
    const float rows2d[16] = {1, 5, 0, 0, 2, 6, 0, 0, 4, 8, 1, 0, 0, 0, 0, 1};
    for (unsigned i = 0; i < 16; ++i)
        EXPECT_EQ(out[i], rows2d[i]) << i;

    const int second[1] = {0};
    // The second table is handed out as a bare 2 x 2 part, stored column by column.
    GrModelGetTexTransforms(id, 1, second, &out);
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[1], 5.0f);
    EXPECT_EQ(out[2], 2.0f);
    EXPECT_EQ(out[3], 6.0f);
}

TEST_F(GrModelTest, RayTestChecksTheDirectionsMagnitude) {
    HGrModel m = Model(Cube(), {MaterialForGroup(2, 0)}, {0, 0, 10});
    const Coord3f origin = {0, 0, 0};
    // A squared length of 1.03 is refused and 1.01 is accepted below, so the tolerance lies
    // between the two.
    const Coord3f tooLong = {0, 0, std::sqrt(1.03f)};
    EXPECT_DEATH(
        {
            float dist = 100;
            GrModelIntersectRay(m, &origin, &tooLong, 0, &dist, 0);
        },
        "Invalid unit vector");
    const Coord3f nearUnit = {0, 0, std::sqrt(1.01f)};
    float dist = 100;
    EXPECT_TRUE(GrModelIntersectRay(m, &origin, &nearUnit, 0, &dist, 0));
    // The cube reaches 1 unit from its centre at z = 10, so its near face is at 9. The wide
    // tolerance covers the slightly long direction.
    EXPECT_NEAR(dist, 9, 0.1);
    // A translucent submodel is skipped on request.
    HGrModel glass = Model(Cube(), {MaterialForGroup(5, 0)}, {0, 0, 5});
    ASSERT_TRUE(Sub(glass, 0).shaderFlags & GR_SHADER_FLAG_TRANSLUCENT);
    const Coord3f unit = {0, 0, 1};
    // dist still holds the earlier hit near 9. After the reset, the 4 at the end can only come
    // from the near face of the glass cube, at 5 - 1.
    dist = 100;
    EXPECT_FALSE(GrModelIntersectRay(glass, &origin, &unit, 0, &dist, GR_MODEL_RAY_SKIP_TRANSLUCENT));
    EXPECT_TRUE(GrModelIntersectRay(glass, &origin, &unit, 0, &dist, 0));
    EXPECT_NEAR(dist, 4, 1e-4);
}

TEST_F(GrModelTest, CylinderBounds) {
    float radius = -1, range[2] = {};
    const float center[2] = {0, 0};
    // With no models the range comes back inverted, so taking the minimum and maximum with any
    // real range gives that range unchanged.
    GrModelsGetCylinderBounds(0, nullptr, center, &radius, range);
    EXPECT_EQ(radius, 0.0f);
    EXPECT_EQ(range[0], INFINITY);
    EXPECT_EQ(range[1], -INFINITY);

    HGrModel a = Model(Cube(), {MaterialForGroup(2, 0)}, {3, 4, 10});
    HGrModel b = Model(Cube(2), {MaterialForGroup(2, 0)}, {0, -1, -5});
    const HGrModel both[2] = {a, b};
    GrModelsGetCylinderBounds(2, both, center, &radius, range);
    const float ra = Sub(a, 0).worldBound.m_sphereRadius, rb = Sub(b, 0).worldBound.m_sphereRadius;
    EXPECT_NEAR(ra, std::sqrt(3.0f), 0.05f);
    // The cylinder stands along z through the centre point. Model a lies 5 away in x and y and
    // reaches about 5 + 1.73 = 6.73; b reaches about 1 + 3.46 = 4.46, so a decides the radius.
    EXPECT_NEAR(radius, std::max(5 + ra, 1 + rb), 0.05f);
    // Each end comes from a different model: b gives the bottom at about -8.46 and a the top at
    // about 11.73.
    EXPECT_FLOAT_EQ(range[0], -5 - rb);
    EXPECT_FLOAT_EQ(range[1], 10 + ra);
}

TEST_F(GrModelTest, BoneCallbacksInTheBackEndsLayout) {
    HGrModel m = Model(Cube(), {MaterialForGroup(2, 0)});
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformSetIdentity(GR_TRANSFORM_WORLD);
    const Coord3f axis = {0, 1, 0}, at = {1, 2, 30};
    GrTransformTranslate(GR_TRANSFORM_WORLD, &at);
    GrTransformRotate(GR_TRANSFORM_WORLD, 0.5f, &axis);
    GrModelSetTransform(m, 0);
    // The matrix is copied before the pop, which takes it off the stack.
    const GrMatrix b = *GrTransformGetMatrix(GR_TRANSFORM_WORLD);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);

    const u32 id = Obj(m)->m_id;
    unsigned count;
    const float *out;
    GrModelGetBoneMatrices(id, 0, &count, &out);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(memcmp(out, b.m, sizeof(b.m)), 0);
    GrModelGetBoneMatrices4x4(id, 0, &count, &out);
    // The 4 x 4 form is transposed against the 3 x 4 one: the translation sits in elements 12 to
    // 14 and the last column is 0, 0, 0, 1.
    for (unsigned r = 0; r < 4; ++r)
        for (unsigned c = 0; c < 4; ++c)
            EXPECT_EQ(out[4 * r + c], c < 3 ? b.m[c][r] : (r == 3 ? 1.0f : 0.0f));

    // Row 2 of projection x view x bone, from the view's own 4 x 4 forms.
    GrViewState view;
    float v[16], p[16];
    Coord3f eye;
    view.Matrices(v, p, &eye);
    // Read column-major, the row-vector forms give the matrices themselves.
    Matrix4f V = Eigen::Map<Matrix4f>(v), P = Eigen::Map<Matrix4f>(p);
    // The bone has only three rows, so the identity supplies the fourth one needed for the 4 x 4
    // product.
    Matrix4f B = Matrix4f::Identity();
    for (unsigned r = 0; r < 3; ++r)
        for (unsigned c = 0; c < 4; ++c)
            B(r, c) = b.m[r][c];
    Eigen::RowVector4f want = (P * V * B).row(2);
    GrModelGetViewBoneMatrices(view.id, id, 0, &out);
    // The tolerance is 1e-5 up to a magnitude of 1 and grows with the value above it, so an
    // expected 30 may be off by 3e-4.
    for (unsigned c = 0; c < 4; ++c)
        EXPECT_NEAR(out[c], want(c), 1e-5f * std::max(1.0f, std::fabs(want(c))));
}

// Swapping the geoset of one submodel gives that submodel a new geoset id and new bounds, while
// the matrix already stored in slot 0 must survive.
TEST_F(GrModelTest, GeometryChangesKeepTheSlotsThatStillExist) {
    HGrModel m = Model(Cube(), {MaterialForGroup(2, 0), MaterialForGroup(2, 1)}, {5, 6, 7});
    const GrMatrix before = LoadSlot(m, 0);
    const u32 oldGeoset = Sub(m, 1).geosetId;
    HGrGeoset bigger = Cube(3);
    GrModelSetSubmodelGeoset(m, 1, bigger);
    EXPECT_NE(Sub(m, 1).geosetId, oldGeoset);
    EXPECT_TRUE(SameMatrix(LoadSlot(m, 0), before));
    std::vector<DdiRecordDraw> draws = Render({m});
    ASSERT_EQ(draws.size(), 2u);
    // The cube now reaches 3 units along each axis, so its corners lie 3 x sqrt(3), about 5.2,
    // from the centre.
    EXPECT_NEAR(Sub(m, 1).worldBound.m_sphereRadius, 3 * std::sqrt(3.0f), 0.2f);
    // A new model's slots hold zero matrices until set.
    HGrGeoset g = Cube();
    HGrMaterial mat = MaterialForGroup(2, 0);
    HGrModel fresh = m_models.emplace_back(GrModelCreate(1, &g, &mat, nullptr, nullptr));
    GrMatrix zero{};
    EXPECT_TRUE(SameMatrix(LoadSlot(fresh, 0), zero));
}

}  // namespace
