/*
 * Drives GrCombiner through stores, resets and rebuilds and compares what it computes with a plain
 * reference worked out in double. Model turns a layout into real geosets and dynasets,
 * GrCombinerBuild takes the submodels from it, and GrCombinerEvaluate then produces the group
 * matrices, spheres and world bounds that Check recomputes from scratch. The random test keeps its
 * own copy of the slot matrices, so each change to the combiner must be mirrored there. A combiner
 * is built first, then changed, then evaluated, and an evaluation with nothing dirty is fatal
 * unless a dynaset is present.
 */
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <random>
#include <string>

#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrCombiner.h"
#include "Tests/Engine/Gr/GrGeosetFixture.h"

namespace {

using Mat = Eigen::Matrix<double, 3, 4>;

// A submodel layout: per group its slots (1 to 4), or a dynaset of one slot.
struct SubLayout {
    bool dynaset = false;
    // The outer index is the group and the inner list holds the slots it averages. A slot may
    // occur twice in a group and then counts twice: {3, 3, 5} gives (2 * M3 + M5) / 3.
    std::vector<std::vector<u32>> groups;
};

// The caller fills in layout and then calls Build, which derives the rest. The entries of subs and
// points run parallel to layout, while geosets and dynasets each hold just their own kind and
// serve to close the handles.
struct Model {
    std::vector<SubLayout> layout;
    std::vector<HGrGeoset> geosets;
    std::vector<HGrDynaset> dynasets;
    std::vector<GrCombinerSubmodel> subs;
    std::vector<std::vector<float>> points;  // per submodel, group g's vertices 2g and 2g + 1

    void Build(std::mt19937 &rng) {
        std::uniform_real_distribution<float> coord(-3, 3);
        for (const SubLayout &s : layout) {
            GrCombinerSubmodel sub = {};
            std::vector<float> pts;
            if (s.dynaset) {
                // A dynaset has a single slot, so the first slot of the first group is the one
                // that counts.
                HGrDynaset d = GrDynasetCreate(0x109, s.groups[0][0]);
                GrDynasetLockVertices(d, 0);
                Coord3f min = {coord(rng), coord(rng), coord(rng)};
                Coord3f max = {min.x + 1, min.y + 2, min.z + 3};
                GrDynasetUnlockVertices(d, &min, &max);
                // The group lists go in flattened: {{0, 1}, {2}} becomes counts {2, 1} and slots
                // {0, 1, 2}. The single triangle has no area, which is enough because the tests
                // look at matrices and bounds and draw nothing.
                pts = {min.x, min.y, min.z, max.x, max.y, max.z};
                dynasets.push_back(d);
                sub.dynaset = GrDynasetFromHandle(d);
            } else {
                // The fields must follow the vertex format passed below, a position of three
                // floats and then the group number, 16 bytes in all.
                struct V {
                    float p[3];
                    u32 group;
                };
                std::vector<V> v;
                std::vector<u32> counts, slots;
                for (u32 g = 0; g < s.groups.size(); g++) {
                    for (int k = 0; k < 2; k++) {
                        V x = {{coord(rng), coord(rng), coord(rng)}, g};
                        v.push_back(x);
                        pts.insert(pts.end(), {x.p[0], x.p[1], x.p[2]});
                    }
                    counts.push_back((u32)s.groups[g].size());
                    slots.insert(slots.end(), s.groups[g].begin(), s.groups[g].end());
                }
                const u16 idx[3] = {0, 1, 0};
                HGrGeoset g = GrGeosetCreateGrouped(
                    (u32)v.size(), GR_FVF_POSITION | GR_FVF_GROUP, v.data(), 3, idx,
                    (u32)s.groups.size(), counts.data(), (u32)slots.size(), slots.data(), 0);
                geosets.push_back(g);
                sub.geoset = GrGeosetFromHandle(g);
            }
            subs.push_back(sub);
            points.push_back(pts);
        }
    }
    // Closes the handles and empties the whole model, layout included, so a new layout must be
    // assigned before the next Build. The pointers in subs came from these handles and go away
    // with them.
    void Free() {
        for (HGrGeoset g : geosets)
            HandleClose(g);
        for (HGrDynaset d : dynasets)
            HandleClose(d);
        *this = {};
    }
};

// Picks one to three submodels, each a dynaset with a chance of one in four. The value of slots
// must be at least 1, since it is a divisor, and the highest slot need not be drawn at all.
std::vector<SubLayout> RandomLayout(std::mt19937 &rng, u32 slots) {
    std::vector<SubLayout> layout(1 + rng() % 3);
    for (SubLayout &s : layout) {
        s.dynaset = rng() % 4 == 0;
        const u32 groups = s.dynaset ? 1 : 1 + rng() % 4;
        s.groups.resize(groups);
        for (std::vector<u32> &g : s.groups) {
            const u32 n = s.dynaset ? 1 : 1 + rng() % 4;
            for (u32 i = 0; i < n; i++)
                g.push_back(rng() % slots);
        }
    }
    return layout;
}

GrMatrix RandomMatrix(std::mt19937 &rng) {
    std::uniform_real_distribution<float> v(-2, 2);
    GrMatrix m;
    for (auto &row : m.m)
        for (float &x : row)
            x = v(rng);
    // The elements are arbitrary, so the flags announce rotation and both kinds of scale. With
    // them unset, Check would treat the matrix as a pure translation.
    m.flags = GR_MATRIX_ROTATION | GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE;
    return m;
}

Mat ToEigen(const GrMatrix &m) {
    Mat e;
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 4; c++)
            e(r, c) = m.m[r][c];
    return e;
}

// Compares every group's matrix, sphere and every submodel's bound with a from-scratch reference.
void Check(const GrCombiner &c, const Model &model, const std::vector<GrMatrix> &slots) {
    // Groups are numbered straight through all submodels. With submodels of 2 and 3 groups, the
    // second one owns entries 2 to 4, so j must not restart per submodel.
    u32 j = 0;
    for (size_t s = 0; s < model.layout.size(); s++) {
        std::vector<float> spheres;
        const SubLayout &layout = model.layout[s];
        for (size_t g = 0; g < layout.groups.size(); g++, j++) {
            Mat want = Mat::Zero();
            u32 flags = 0;
            for (u32 w : layout.groups[g]) {
                want += ToEigen(slots[w]);
                // A blended matrix carries the union of the flags of its slots, so one rotating
                // slot is enough to make the whole group count as rotating.
                flags |= slots[w].flags;
            }
            want /= (double)layout.groups[g].size();
            const GrMatrix &got = c.m_combinedTransform[j];
            ASSERT_LT((ToEigen(got) - want).cwiseAbs().maxCoeff(), 1e-5) << "group " << j;
            EXPECT_EQ(got.flags, flags);
            GrBound local;
            // Each group has two vertices of three floats, hence the start at 6 * g and the stride
            // of 12 bytes. Group 2 begins at float 12.
            GrBoundFromPoints(&local, 2, &model.points[s][6 * g], 12);
            Eigen::Vector3d centre(local.m_center.x, local.m_center.y, local.m_center.z);
            double radius = local.m_sphereRadius;
            // With neither flag set, the reference just shifts the centre and leaves the radius
            // alone. Otherwise the centre goes through the full matrix and the radius grows by the
            // largest scale, so the sphere still encloses a group stretched unevenly.
            if (got.flags & (GR_MATRIX_ROTATION | GR_MATRIX_SCALE)) {
                centre = want.leftCols<3>() * centre + want.col(3);
                radius *= GrMatrixGetMaxScale(&got);
            } else {
                centre += want.col(3);
            }
            const float *sphere = c.m_combinedTransformedBound[j].v;
            EXPECT_NEAR(sphere[0], centre.x(), 1e-4 * (1 + centre.norm()));
            EXPECT_NEAR(sphere[2], centre.z(), 1e-4 * (1 + centre.norm()));
            EXPECT_NEAR(sphere[3], radius, 1e-2 * (1 + radius));
            spheres.insert(spheres.end(), {sphere[0], sphere[1], sphere[2], sphere[3]});
        }
        const GrBound &world = model.subs[s].worldBound;
        GrBound want;
        // By now j has moved past this submodel, so stepping back by its group count gives its
        // first group. With j at 5 after 3 groups, that is entry 2.
        const GrMatrix &first = c.m_combinedTransform[j - layout.groups.size()];
        // A lone group that is merely translated keeps the bound of its own points, moved along.
        // In the other cases the expected bound encloses the group spheres gathered above.
        if (layout.groups.size() == 1 && !(first.flags & (GR_MATRIX_ROTATION | GR_MATRIX_SCALE))) {
            GrBoundFromPoints(&want, 2, model.points[s].data(), 12);
            want.m_center.x += first.m[0][3];
        } else {
            GrBoundFromSpheres(&want, (unsigned)layout.groups.size(),
                               (const float(*)[4])spheres.data());
        }
        EXPECT_NEAR(world.m_center.x, want.m_center.x, 1e-4 * (1 + std::fabs(want.m_center.x)));
        EXPECT_NEAR(world.m_sphereRadius, want.m_sphereRadius, 1e-2 * (1 + want.m_sphereRadius));
    }
}

// The seed is fixed, so a failure repeats, and the run and step printed with it identify the
// state. About six steps in ten store a matrix, three reset one and one swaps the geometry.
TEST_F(GrGeometryTest, CombinerMatchesNaiveReference) {
    std::mt19937 rng(17);
    for (int run = 0; run < 25; run++) {
        u32 range = 1 + rng() % 8;
        Model model;
        model.layout = RandomLayout(rng, range);
        model.Build(rng);
        GrCombiner c;
        GrCombinerBuild(&c, (unsigned)model.subs.size(), model.subs.data());
        // The drawn range was just an upper limit for the layout. The combiner decides how many
        // slots exist, and an index beyond its count is fatal.
        range = c.m_worldToCombined.Count();
        // A freshly built combiner holds zeroed matrices, not identities, and the comparison of
        // loaded slots below relies on both sides starting that way.
        std::vector<GrMatrix> slots(range, GrMatrix{});
        for (int step = 0; step < 30; step++) {
            const u32 op = rng() % 10;
            if (op < 6) {
                const u32 w = rng() % range;
                slots[w] = RandomMatrix(rng);
                GrCombinerStoreTransform(&c, w, &slots[w]);
            } else if (op < 9) {
                const u32 w = rng() % range;
                GrMatrixSetIdentity(&slots[w]);
                GrCombinerResetTransform(&c, w);
            } else {
                // A geometry change: the slots in both layouts keep their matrices.
                TArray<GrMatrix> saved;
                // The matrices must be saved before the build, which lays the combiner out anew,
                // and restored after it, when the new slot count is known.
                GrCombinerSaveTransforms(&c, &saved);
                model.Free();
                model.layout = RandomLayout(rng, 1 + rng() % 8);
                model.Build(rng);
                GrCombinerBuild(&c, (unsigned)model.subs.size(), model.subs.data());
                GrCombinerRestoreTransforms(&c, saved);
                range = c.m_worldToCombined.Count();
                // Mirrors the restore: slots past a smaller count are dropped and added ones start
                // zeroed. Going from 6 slots to 3 and later to 5 leaves slots 3 and 4 zero.
                slots.resize(range, GrMatrix{});
            }
            for (u32 w = 0; w < range; w++) {
                GrMatrix loaded;
                GrCombinerLoadTransform(&c, w, &loaded);
                // Compares bytes, so the flags must survive along with the elements.
                ASSERT_EQ(0, memcmp(&loaded, &slots[w], sizeof(loaded))) << "slot " << w;
            }
            GrCombinerEvaluate(&c, (unsigned)model.subs.size(), model.subs.data());
            // A failed ASSERT inside Check returns from Check alone, and this wrapper is what ends
            // the test.
            ASSERT_NO_FATAL_FAILURE(Check(c, model, slots)) << run << " " << step;
        }
        model.Free();
    }
}

TEST_F(GrGeometryTest, CombinerBlendKeepsTheSlotsOfItsGroup) {
    // One group blending slots 0 and 1: neither may live in the group's own entry.
    std::mt19937 rng(1);
    Model model;
    model.layout = {SubLayout{false, {{0, 1}, {2}}}};
    model.Build(rng);
    GrCombiner c;
    GrCombinerBuild(&c, 1, model.subs.data());
    // Entries 0 and 1 are the matrices of the two groups. Slot 2 is the sole source of group 1, so
    // it can be stored straight into entry 1 with no blending.
    EXPECT_EQ(c.m_worldToCombined[2], 1u);  // direct
    EXPECT_GE(c.m_worldToCombined[0], 2u);
    EXPECT_GE(c.m_worldToCombined[1], 2u);
    EXPECT_EQ(c.m_instruction.Count(), 2u + 3u - 2u + 4u);
    GrMatrix a = RandomMatrix(rng), b = RandomMatrix(rng), b2 = RandomMatrix(rng);
    GrCombinerStoreTransform(&c, 0, &a);
    GrCombinerStoreTransform(&c, 1, &b);
    GrCombinerEvaluate(&c, 1, model.subs.data());
    // The second evaluation still needs the stored matrix of slot 0. With elements a = 1, b = 0
    // and b2 = 2 the result must be 1.5; had the first blend of 0.5 overwritten slot 0, it would
    // be 1.25.
    GrCombinerStoreTransform(&c, 1, &b2);  // only slot 1 changes
    GrCombinerEvaluate(&c, 1, model.subs.data());
    EXPECT_NEAR(c.m_combinedTransform[0].m[0][0], (a.m[0][0] + b2.m[0][0]) * 0.5f, 1e-6);
    GrMatrix loaded;
    GrCombinerLoadTransform(&c, 0, &loaded);
    EXPECT_EQ(0, memcmp(&loaded, &a, sizeof(a)));
    model.Free();
}

TEST_F(GrGeometryTest, CombinerBadTransformsAndInvalidInstructions) {
    std::mt19937 rng(2);
    Model model;
    model.layout = {SubLayout{false, {{0}, {1, 2}}}};
    model.Build(rng);
    GrCombiner c;
    c.m_debugId = 0x42;
    GrCombinerBuild(&c, 1, model.subs.data());
    GrCombinerResetForTest();
    LogQueue q = LogQueueCreate(0);
    GrMatrix m;
    GrMatrixSetIdentity(&m);
    // Probes the limit from both sides: 999999 is stored as it is, while 1000000 is replaced by
    // the identity. A float holds both values exactly.
    m.m[0][3] = 999999;
    GrCombinerStoreTransform(&c, 0, &m);
    GrMatrix loaded;
    GrCombinerLoadTransform(&c, 0, &loaded);
    EXPECT_EQ(loaded.m[0][3], 999999);
    EXPECT_TRUE(GrReadLog(q).empty());
    m.m[0][3] = 1000000;
    for (int i = 0; i < 9; i++)
        GrCombinerStoreTransform(&c, 0, &m);
    GrCombinerLoadTransform(&c, 0, &loaded);
    EXPECT_EQ(loaded.m[0][3], 0);  // the identity
    std::vector<std::string> lines = GrReadLog(q);
    // Eight reports of four lines each make 32. Reading also empties the queue, which the later
    // line counts depend on.
    ASSERT_EQ(lines.size(), 8u * 4u);  // the ninth is corrected silently
    EXPECT_NE(lines[0].find("Bad transform (index 0) set on model 0x42."), std::string::npos);
    m.m[0][3] = 0;
    m.m[1][0] = INFINITY;
    GrCombinerStoreTransform(&c, 1, &m);
    EXPECT_TRUE(GrReadLog(q).empty());

    // A corrupted instruction is reported and the combiner rebuilt.
    GrCombinerEvaluate(&c, 1, model.subs.data());
    const u32 count = c.m_instruction.Count();
    // 1000 is 0x3e8, the first word of the dump expected below.
    c.m_instruction[0] = 1000;
    // The evaluation just before left nothing dirty, so without this mark the next one would stop
    // on its contract and never reach the bad instruction.
    c.m_combinedDirty = 1;
    GrCombinerEvaluate(&c, 1, model.subs.data());
    lines = GrReadLog(q);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("Invalid combine instruction at 0 of " + std::to_string(count) +
                            " for model 0x42"),
              std::string::npos);
    EXPECT_NE(lines[1].find("GrCombiner: All instructions: 000003e8 "), std::string::npos);
    EXPECT_EQ(c.m_instruction[0], 0xFFFFFFFFu);
    // The rebuilt combiner is dirty again, so its results have yet to be evaluated.
    EXPECT_EQ(c.m_combinedDirty, 1u);
    LogQueueDestroy(q);
    model.Free();
}

using GrCombinerDeathTest = GrGeometryTest;
TEST_F(GrCombinerDeathTest, ContractsAreFatal) {
    GrCombiner c;
    GrCombinerSubmodel none[1] = {};
    // EXPECT_EXIT runs the call in a child process, so the combiner here is untouched and can
    // still be built below.
    EXPECT_EXIT(GrCombinerBuild(&c, 0, none), ::testing::ExitedWithCode(1), "combinedTransformRange");
    std::mt19937 rng(3);
    Model model;
    model.layout = {SubLayout{false, {{0}}}};
    model.Build(rng);
    GrCombinerBuild(&c, 1, model.subs.data());
    GrCombinerEvaluate(&c, 1, model.subs.data());
    // The evaluation above cleared the dirty state and the model has no dynaset, so neither half
    // of the condition holds.
    EXPECT_EXIT(GrCombinerEvaluate(&c, 1, model.subs.data()), ::testing::ExitedWithCode(1),
                "m_combinedDirty \\|\\| m_dynasetToBound.Count\\(\\)");
    // The layout uses slot 0 alone, which makes 1 the first index out of range.
    EXPECT_EXIT(GrCombinerResetTransform(&c, 1), ::testing::ExitedWithCode(1),
                "index < m_worldToCombined.Count\\(\\)");
    model.Free();
}

}  // namespace
