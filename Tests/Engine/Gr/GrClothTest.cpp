#include <cmath>
#include <vector>

#include "Engine/Gr/GrCloth.h"
#include "Tests/Engine/Gr/GrModelFixture.h"

namespace {

constexpr float H = 1.0f / 900.0f;  // one step's displacement per unit of acceleration

// What the back end receives: positions, normals and texture pairs of every vertex.
struct ClothOutput {
    unsigned stride = 0;  // floats a vertex
    std::vector<float> v;
    std::vector<u16> idx;
    BOOL transformed = 5;
    unsigned Count() const { return stride ? (unsigned)(v.size() / stride) : 0; }
    Coord3f P(unsigned i) const { return {v[stride * i], v[stride * i + 1], v[stride * i + 2]}; }
    Coord3f N(unsigned i) const {
        return {v[stride * i + 3], v[stride * i + 4], v[stride * i + 5]};
    }
    float Tex(unsigned i, unsigned k) const { return v[stride * i + 6 + k]; }
};

// What a cloth is made of.
struct Spec {
    std::vector<Coord3f> points;
    std::vector<u16> indices;
    unsigned locked = 0;
    std::vector<u32> groups;
    u32 flags = 0;
    unsigned texSets = 1;
    std::vector<u32> transformIndices = {0};
};

class GrClothTest : public GrModelTest {
protected:
    void SetUp() override {
        GrModelTest::SetUp();
        GrClothRegister();
        GrClothEnable(TRUE);
    }
    void TearDown() override {
        GrClothEnable(TRUE);
        for (HGrCloth c : m_cloths)
            HandleClose(c);
        GrModelTest::TearDown();
    }

    // A cloth whose vertex i carries the texture pairs (i + 10 k, -i) for set k, drawn by a model
    // of one submodel with its slots at the identity, one group a slot.
    HGrCloth Make(const Spec &s, HGrModel *model) {
        std::vector<float> data;
        for (unsigned i = 0; i < s.points.size(); i++) {
            data.insert(data.end(), {s.points[i].x, s.points[i].y, s.points[i].z});
            for (unsigned k = 0; k < s.texSets; k++)
                data.insert(data.end(), {(float)(i + 10 * k), -(float)i});
        }
        const unsigned slots = (unsigned)s.transformIndices.size();
        HGrCloth c = GrClothCreate(s.texSets, (unsigned)s.points.size(), data.data(),
                                   (unsigned)s.indices.size(), s.indices.data(), s.locked,
                                   s.groups.empty() ? nullptr : s.groups.data(), slots, nullptr,
                                   slots,
                                   s.transformIndices.data(), s.flags);
        m_cloths.push_back(c);
        HGrGeoset geometry = (HGrGeoset)c;
        HGrMaterial material = MaterialForGroup(2, 0);
        *model = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
        m_models.push_back(*model);
        for (unsigned slot = 0; slot < slots; slot++)
            Place(*model, {0, 0, 0}, slot);
        GrModelSetView(*model);
        return c;
    }
    // Slot's matrix: a translation, then a turn about z, then a uniform scale (applied first).
    static void SetSlot(HGrModel m, unsigned slot, Coord3f at, float scale, float angleZ = 0) {
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformSetIdentity(GR_TRANSFORM_WORLD);
        GrTransformTranslate(GR_TRANSFORM_WORLD, &at);
        const Coord3f axis = {0, 0, 1};
        if (angleZ)
            GrTransformRotate(GR_TRANSFORM_WORLD, angleZ, &axis);
        if (scale != 1)
            GrTransformScale(GR_TRANSFORM_WORLD, scale);
        GrModelSetTransform(m, slot);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
    }
    static void Update(HGrCloth c, HGrModel m, float dt, unsigned iterations, Coord3f acc = {},
                       float inertia = 1) {
        GrClothUpdate(c, dt, iterations, m, 0, &acc, inertia);
    }
    // Pulled as the back end does, with the submodel's current matrices.
    static ClothOutput Pull(HGrCloth c, HGrModel m) {
        const DdiCallbacks *cb = GrDeviceGetCallbacks();
        const u32 id = GrClothFromHandle(c)->m_id;
        const u32 fvf = cb->GrDynasetDdiGetFvf(id);
        ClothOutput out;
        out.stride = GrFvfGetVertexSize(fvf) / 4;
        out.v.resize(out.stride * cb->GrDynasetDdiGetVertexCount(id));
        out.idx.resize(cb->GrDynasetDdiGetIndexCount(id));
        const GrMatrix *w;
        GrModelGetSubmodelMatrix(GrModelFromHandle(m)->m_id, 0, &w);
        GrViewState view;
        cb->GrDynasetOutputVertices(out.Count(), out.v.data(), fvf, (u32)out.idx.size(),
                                    out.idx.data(), id, view.id, w, &out.transformed, 0);
        return out;
    }
    static void ExpectNear(Coord3f got, Coord3f want, float tolerance) {
        EXPECT_NEAR(got.x, want.x, tolerance);
        EXPECT_NEAR(got.y, want.y, tolerance);
        EXPECT_NEAR(got.z, want.z, tolerance);
    }
    std::vector<HGrCloth> m_cloths;
};

// One locked vertex at the origin, two free ones.
Spec Hanging() {
    Spec s;
    s.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    s.indices = {0, 1, 2};
    s.locked = 1;
    return s;
}

TEST_F(GrClothTest, FreeVerticesFallInClosedFormAndLockedOnesAreSkinned) {
    HGrModel m;
    HGrCloth c = Make(Hanging(), &m);
    GrModelSetDebugId(m, 77);
    EXPECT_EQ(GrClothFromHandle(c)->GetVertexFvf(), 0x105u);
    const Coord3f acc = {0, 0, -9};
    for (unsigned n = 1; n <= 5; n++) {
        Update(c, m, GR_CLOTH_STEP, 0, acc);
        ClothOutput out = Pull(c, m);
        // The reset step keeps no velocity.
        const float fall = -9 * H * (1 + n * (n - 1) / 2.0f);
        ExpectNear(out.P(1), {1, 0, fall}, 1e-5f);
        ExpectNear(out.P(2), {0, 1, fall}, 1e-5f);
        ExpectNear(out.P(0), {0, 0, 0}, 0);
    }
    EXPECT_EQ(GrClothFromHandle(c)->GetDebugId(), 77u);

    // The model moves after the last step: the output follows it rigidly, the locked vertex by
    // skinning, the free ones by re-basing.
    Place(m, {3, 0, 0});
    ClothOutput out = Pull(c, m);
    EXPECT_EQ(out.transformed, TRUE);
    ASSERT_EQ(out.Count(), 3u);
    EXPECT_EQ(out.idx, (std::vector<u16>{0, 1, 2}));
    ExpectNear(out.P(0), {3, 0, 0}, 1e-6f);
    ExpectNear(out.P(1), {4, 0, -9 * H * 11}, 1e-5f);
    // Normals of the one triangle (not normalised) and the texture pairs.
    for (unsigned i = 0; i < 3; i++) {
        EXPECT_NEAR(out.N(i).z, 1.0f, 1e-4f);
        EXPECT_EQ(out.Tex(i, 0), (float)i);
        EXPECT_EQ(out.Tex(i, 1), -(float)i);
    }
}

TEST_F(GrClothTest, FixedRateStepsWithInterpolatedOutput) {
    HGrModel m;
    HGrCloth c = Make(Hanging(), &m);
    CIGrCloth *obj = GrClothFromHandle(c);
    const Coord3f acc = {0, 0, -9};
    Update(c, m, 0.01f, 0, acc);  // steps: the step time starts at 0
    EXPECT_FLOAT_EQ(obj->m_stepTime, GR_CLOTH_STEP - 0.01f);
    const Coord3f first = obj->m_cps[0].Cur()[1];
    Update(c, m, 0.01f, 0, acc);  // no step
    EXPECT_EQ(obj->m_cps[0].Cur()[1].z, first.z);
    EXPECT_NEAR(Pull(c, m).P(1).z, -9 * H, 1e-6f);  // no velocity out of the reset
    Update(c, m, 0.02f, 0, acc);  // steps, 0.8 of a step left
    const float t = 1 - obj->m_stepTime * 30;
    EXPECT_NEAR(t, 0.2f, 1e-4f);
    EXPECT_NEAR(Pull(c, m).P(1).z, -9 * H * (1 + t), 1e-6f);
    // A long frame makes one step and no backlog.
    Update(c, m, 1.0f, 0, acc);
    EXPECT_EQ(obj->m_stepTime, 0.0f);
    EXPECT_NEAR(Pull(c, m).P(1).z, -9 * H * 4, 1e-6f);
    // A zero time step after the reset does nothing.
    Update(c, m, 0.0f, 0, acc);
    EXPECT_NEAR(obj->m_cps[0].Cur()[1].z, -9 * H * 4, 1e-6f);
}

TEST_F(GrClothTest, AnchorJumpsPlaceRigidlyAndSmallerMovesSwing) {
    // The anchor's motion pulls against it: 39 units in a step is 39 x 30 units a second,
    // 1.3 units of displacement over a step (divided by the inertia).
    struct Case {
        float move, inertia, freeX;
    } cases[] = {{41, 1, 42}, {39, 1, 1 - 1.3f}, {39, 2, 1 - 0.65f}, {39, 0.5f, 1 - 2.6f}};
    for (const Case &k : cases) {
        HGrModel m;
        HGrCloth c = Make(Hanging(), &m);
        Update(c, m, GR_CLOTH_STEP, 0);
        Place(m, {k.move, 0, 0});
        Update(c, m, GR_CLOTH_STEP, 0, {}, k.inertia);
        ClothOutput out = Pull(c, m);
        EXPECT_NEAR(out.P(1).x, k.freeX, 1e-4f) << k.move << " " << k.inertia;
        EXPECT_NEAR(out.P(0).x, k.move, 1e-5f);
        // A jump leaves no velocity; a swing keeps its motion.
        const CIGrCloth::ControlPoints &cps = GrClothFromHandle(c)->m_cps[0];
        const float velocity =
            cps.positions[cps.current][1].x - cps.positions[cps.current ^ 1][1].x;
        EXPECT_NEAR(velocity, k.move > 40 ? 0 : k.freeX - 1, 1e-4f);
    }
}

TEST_F(GrClothTest, ConstraintsPullTowardTheirRestLength) {
    Spec s;
    s.points = {{0, 0, 0}, {2, 0, 0}};
    s.locked = 1;
    struct Case {
        unsigned passes;
        float scale, freeX;
    } cases[] = {
        {1, 1, 1.4f},   // |d| 2, r 1: f = 0.5 - 1/5, each end moves 0.6, the pinned one back
        {30, 1, 1.0f},  // converged
        {30, 2, 2.0f},  // the anchor's scale scales the rest lengths
    };
    for (const Case &k : cases) {
        HGrModel m;
        HGrCloth c = Make(s, &m);
        const u16 pair[2] = {0, 1};
        const float rest = 1;
        GrClothSetConstraints(c, 0, 1, pair, &rest);
        SetSlot(m, 0, {}, k.scale);
        Update(c, m, GR_CLOTH_STEP, k.passes);
        const Coord3f p = GrClothFromHandle(c)->m_cps[0].Cur()[1];
        EXPECT_NEAR(p.x, k.freeX, k.freeX * 0.01f) << k.passes << " " << k.scale;
        EXPECT_EQ(p.y, 0.0f);
    }

    // Solved in ascending pair order.
    HGrModel m;
    Spec chain;
    chain.points = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}};
    HGrCloth c = Make(chain, &m);
    const u16 pairs[] = {2, 3, 0, 2, 1, 2, 0, 1};
    const float rests[] = {1, 2, 3, 4};
    GrClothSetConstraints(c, 0, 4, pairs, rests);
    const auto &constraints = GrClothFromHandle(c)->m_cps[0].constraints;
    const float sorted[] = {4, 2, 3, 1};
    for (unsigned i = 0; i < 4; i++)
        EXPECT_EQ(constraints[i].restLength, sorted[i]);
    const u16 bad[2] = {0, 4};
    EXPECT_EXIT(GrClothSetConstraints(c, 0, 1, bad, rests), ::testing::ExitedWithCode(1),
                "curr->index\\[1\\] < m_count");
}

TEST_F(GrClothTest, CollidersPushFreeVerticesOut) {
    // Slot 1 scales by 2 and moves by (10, 0, 0); the vertex is free (nothing is locked).
    struct Case {
        u32 type, slot;
        Coord3f point, vector;
        float radius;
        Coord3f vertex, want;
    } cases[] = {
        // Sphere: q = 1 inside R = 2, k = R / ((q + R^2) / 2R) = 1.6.
        {GR_CLOTH_COLLIDER_SPHERE, 0, {0, 0, 0}, {}, 2, {1, 0, 0}, {1.6f, 0, 0}},
        {GR_CLOTH_COLLIDER_SPHERE, 0, {0, 0, 0}, {}, 2, {3, 0, 0}, {3, 0, 0}},
        {GR_CLOTH_COLLIDER_SPHERE, 1, {0, 0, 0}, {}, 1, {11, 0, 0}, {11.6f, 0, 0}},
        // Plane: up to its surface along the normal (given unnormalised).
        {GR_CLOTH_COLLIDER_PLANE, 0, {0, 0, 1}, {0, 0, 2}, 0, {5, 5, 0}, {5, 5, 1}},
        {GR_CLOTH_COLLIDER_PLANE, 0, {0, 0, 1}, {0, 0, 2}, 0, {5, 5, 3}, {5, 5, 3}},
        {GR_CLOTH_COLLIDER_PLANE, 1, {0, 0, 1}, {0, 0, 1}, 0, {5, 5, 0}, {5, 5, 2}},
        // Half-infinite cylinder along z from the origin.
        {GR_CLOTH_COLLIDER_CYLINDER, 0, {0, 0, 0}, {0, 0, 1}, 2, {1, 0, 3}, {1.6f, 0, 3}},
        {GR_CLOTH_COLLIDER_CYLINDER, 0, {0, 0, 0}, {0, 0, 1}, 2, {1, 0, -1}, {1, 0, -1}},
        {GR_CLOTH_COLLIDER_CYLINDER, 0, {0, 0, 0}, {0, 0, 1}, 2, {0, 3, 3}, {0, 3, 3}},
    };
    for (const Case &k : cases) {
        Spec s;
        s.points = {k.vertex};
        s.transformIndices = {0, 1};
        HGrModel m;
        HGrCloth c = Make(s, &m);
        SetSlot(m, 1, {10, 0, 0}, 2);
        GrClothAddCollider(c, k.type, k.slot, &k.point, &k.vector, k.radius);
        Update(c, m, GR_CLOTH_STEP, 1);
        const Coord3f p = GrClothFromHandle(c)->m_cps[0].Cur()[0];
        SCOPED_TRACE(testing::Message() << "type " << k.type << " at " << k.vertex.x << ","
                                        << k.vertex.y << "," << k.vertex.z);
        ExpectNear(p, k.want, 0.02f);
    }

    HGrModel m;
    HGrCloth c = Make(Hanging(), &m);
    const Coord3f zero = {};
    GrClothAddCollider(c, 3, 0, &zero, &zero, 1);
    Update(c, m, GR_CLOTH_STEP, 0);  // no pass, no collider looked at
    EXPECT_EXIT(Update(c, m, GR_CLOTH_STEP, 1), ::testing::ExitedWithCode(1),
                "No valid case for switch variable 'curr->type'");
}

TEST_F(GrClothTest, TwoSidedClothDrawsABackCopyWithNegatedNormals) {
    Spec s;
    for (unsigned i = 0; i < 5; i++)
        s.points.insert(s.points.end(), {{(float)i, 0, 0}, {(float)i, 1, 0}});
    s.indices = {0, 2, 1, 1, 2, 3, 2, 4, 3, 3, 4, 5};
    s.locked = 2;
    s.flags = GR_CLOTH_TWO_SIDED | GR_CLOTH_NORMALIZE;
    s.texSets = 2;
    HGrModel m;
    HGrCloth c = Make(s, &m);
    Update(c, m, GR_CLOTH_STEP, 1);
    ClothOutput out = Pull(c, m);
    EXPECT_EQ(GrClothFromHandle(c)->GetVertexFvf(), 0x305u);
    ASSERT_EQ(out.Count(), 20u);
    ASSERT_EQ(out.idx.size(), 24u);
    for (unsigned i = 0; i < 12; i += 3) {
        EXPECT_EQ(out.idx[12 + i], out.idx[i + 2] + 10);
        EXPECT_EQ(out.idx[12 + i + 1], out.idx[i + 1] + 10);
        EXPECT_EQ(out.idx[12 + i + 2], out.idx[i] + 10);
    }
    for (unsigned i = 0; i < 10; i++) {
        ExpectNear(out.P(i + 10), out.P(i), 0);
        const Coord3f n = out.N(i), back = out.N(i + 10);
        // Unit length; vertices 6 to 9 lie on no triangle.
        EXPECT_NEAR(n.z, i < 6 ? 1.0f : 0.0f, 0.005f) << i;
        ExpectNear(back, {-n.x, -n.y, -n.z}, 0);
        for (unsigned k = 0; k < 4; k++)
            EXPECT_EQ(out.Tex(i + 10, k), out.Tex(i, k));
        EXPECT_EQ(out.Tex(i, 2), (float)(i + 10));
    }
    EXPECT_EXIT(GrClothCreate(1, 32769, std::vector<float>(32769 * 5).data(), 0, nullptr, 0,
                              nullptr, 1, nullptr, 0, nullptr, GR_CLOTH_TWO_SIDED),
                ::testing::ExitedWithCode(1), "vertexCount <=");
}

TEST_F(GrClothTest, SwitchedOffClothsNeitherStepNorDraw) {
    HGrModel m;
    HGrCloth c = Make(Hanging(), &m);
    Place(m, {0, 0, 10});  // in front of the camera
    Update(c, m, GR_CLOTH_STEP, 0, {0, 0, -9});
    GrClothEnable(FALSE);
    Update(c, m, 0.5f, 0, {0, 0, -9});
    EXPECT_EQ(GrClothFromHandle(c)->m_stepTime, 0.0f);
    ClothOutput out = Pull(c, m);
    EXPECT_EQ(out.Count(), 0u);
    EXPECT_EQ(out.idx.size(), 0u);
    // The model pass skips it; switched on again it draws where it stopped.
    EXPECT_TRUE(Render({m}).empty());
    GrClothEnable(TRUE);
    std::vector<DdiRecordDraw> draws = Render({m});
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].clip.size(), 3u * 4);
}

TEST_F(GrClothTest, DetailLevelsShareAPrefixAndRebuildTheRest) {
    Spec s;
    s.points = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 1, 0}};
    s.indices = {0, 1, 3, 1, 4, 3, 1, 2, 4, 2, 5, 4};
    s.locked = 1;
    HGrModel m;
    HGrCloth c = Make(s, &m);
    CIGrCloth *obj = GrClothFromHandle(c);
    const u16 reduced[] = {0, 1, 3, 1, 2, 3};
    const float weights[] = {0.5f, 0.5f, 0, 0.25f, 0.25f, 0.5f};
    const u16 sources[] = {1, 3, 0, 1, 2, 3};
    GrClothAddLodLevel(c, 4, 6, reduced, weights, sources);
    EXPECT_EXIT(GrClothAddLodLevel(c, 4, 6, reduced, weights, sources),
                ::testing::ExitedWithCode(1), "m_numLodLevels == 1");

    GrClothSetLod(c, 5);  // clamped to level 1
    EXPECT_EQ(obj->m_lodLevel, 1u);
    EXPECT_EQ(obj->GetVertexCount(), 4u);
    EXPECT_EQ(obj->GetIndexCount(), 6u);
    for (unsigned n = 0; n < 3; n++)
        Update(c, m, GR_CLOTH_STEP, 0, {0, 0, -9});
    EXPECT_EQ(Pull(c, m).Count(), 4u);

    GrClothSetLod(c, 0);
    EXPECT_EQ(obj->m_stepTime, 0.0f);
    EXPECT_EQ(obj->m_normals.Count(), 6u);
    const CIGrCloth::ControlPoints &l1 = obj->m_cps[1], &l0 = obj->m_cps[0];
    const Coord3f *p1 = l1.positions[l1.current].Ptr();
    for (unsigned i = 0; i < 4; i++)
        ExpectNear(l0.positions[l0.current][i], p1[i], 0);
    for (unsigned e = 0; e < 2; e++) {
        Coord3f want = {};
        for (unsigned k = 0; k < 3; k++)
            want = GrEffectAdd(want, GrEffectScale(p1[sources[3 * e + k]], weights[3 * e + k]));
        for (unsigned b = 0; b < 2; b++)
            ExpectNear(l0.positions[b][4 + e], want, 1e-6f);
    }
    EXPECT_EQ(Pull(c, m).Count(), 6u);
    // Vertex 4 was rebuilt from vertices 1 and 3, which have fallen three steps.
    EXPECT_NEAR(l0.positions[l0.current][4].z, -9 * H * 4, 1e-5f);
}

TEST_F(GrClothTest, SoftLockHoldsFreeVerticesAtTheirSkinnedPlace) {
    Spec s = Hanging();
    s.groups = {0, 0, 0};
    s.flags = GR_CLOTH_ALL_GROUPS;
    HGrModel m;
    HGrCloth c = Make(s, &m);
    const float weights[] = {0, 1};
    GrClothSetSoftLock(c, 2, weights);
    EXPECT_EXIT(GrClothSetSoftLock(c, 3, weights), ::testing::ExitedWithCode(1), "count ==");
    for (unsigned n = 0; n < 4; n++)
        Update(c, m, GR_CLOTH_STEP, 0, {0, 0, -9});
    Place(m, {0, 5, 0});
    ClothOutput out = Pull(c, m);
    ExpectNear(out.P(1), {1, 5, -9 * H * 7}, 1e-5f);
    ExpectNear(out.P(2), {0, 6, 0}, 1e-6f);
}

TEST_F(GrClothTest, BoundIsInTheAnchorsSpace) {
    HGrModel m;
    Spec s = Hanging();
    s.points = {{0, 0, 0}, {2, 0, 0}, {0, 1, 3}};
    HGrCloth c = Make(s, &m);
    SetSlot(m, 0, {4, 0, 0}, 1, 0.785398f);
    Update(c, m, GR_CLOTH_STEP, 1);
    const GrBound &b = GrClothFromHandle(c)->m_bound;
    // Every vertex, carried back into the cloth's space, lies inside the box.
    for (const Coord3f &p : s.points) {
        EXPECT_LE(std::fabs(p.x - b.m_center.x), b.m_boxExtent.x + 1e-4f);
        EXPECT_LE(std::fabs(p.y - b.m_center.y), b.m_boxExtent.y + 1e-4f);
        EXPECT_LE(std::fabs(p.z - b.m_center.z), b.m_boxExtent.z + 1e-4f);
    }
    EXPECT_NEAR(b.m_center.z, 1.5f, 1e-5f);
    EXPECT_NEAR(b.m_boxExtent.z, 1.5f, 1e-5f);
}

TEST_F(GrClothTest, WritersLayOutEveryTextureSetCountAndSide) {
    const Coord3f p = {1, 2, 3}, n = {4, 5, 6};
    const float tex[8] = {10, 11, 12, 13, 14, 15, 16, 17};
    for (unsigned sets = 1; sets <= 4; sets++) {
        for (unsigned side = 0; side < 2; side++) {
            const IGrClothWriter *w = GrClothFindWriter(sets, side);
            ASSERT_TRUE(w) << sets << " " << side;
            std::vector<float> out(6 + 2 * sets + 1, -1.0f);
            w->Write(out.data(), &p, &n, tex, 1);
            const float sign = side ? -1.0f : 1.0f;
            std::vector<float> want = {1, 2, 3, 4 * sign, 5 * sign, 6 * sign};
            want.insert(want.end(), tex, tex + 2 * sets);
            want.push_back(-1.0f);  // nothing past the vertex
            EXPECT_EQ(out, want) << sets << " " << side;
        }
    }
    EXPECT_EQ(GrClothFindWriter(5, 0), nullptr);
}

}  // namespace
