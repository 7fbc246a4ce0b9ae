// Matrices and bounds, against Eigen where a reference exists.
#include "Engine/Gr/GrMatrix.h"

#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <cmath>
#include <limits>
#include <random>

namespace {

using Affine = Eigen::Transform<float, 3, Eigen::Affine, Eigen::RowMajor>;

// Copies the twelve elements without transposing, so column 3 is the translation on both sides.
// The bottom row, which the loop does not reach, comes from the identity. The flags have no
// counterpart in Eigen and are dropped.
Affine ToEigen(const GrMatrix &m) {
    Affine a;
    a.matrix().setIdentity();
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 4; c++)
            a(r, c) = m.m[r][c];
    return a;
}

// Compares elements but not flags, so tests that care about flags check them separately. A
// tolerance of 0 demands equal values, though -0 still matches 0.
void ExpectNear(const GrMatrix &m, const Affine &ref, float tol) {
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 4; c++)
            EXPECT_NEAR(m.m[r][c], ref(r, c), tol) << "element " << r << "," << c;
}

// The flags are a label, not derived from the random elements. That lets a test follow how an
// operation passes flags on, whatever the matrix holds.
GrMatrix Random(std::mt19937 &rng, u32 flags) {
    std::uniform_real_distribution<float> dist(-2, 2);
    GrMatrix m;
    for (auto &row : m.m)
        for (float &v : row)
            v = dist(rng);
    m.flags = flags;
    return m;
}

// Takes the values row by row, translation last in each row. The iterator is not checked against
// the end, so callers must pass at least twelve values. Flags start at zero.
GrMatrix Rows(std::initializer_list<float> values) {
    GrMatrix m{};
    auto it = values.begin();
    for (auto &row : m.m)
        for (float &v : row)
            v = *it++;
    return m;
}

TEST(GrMatrix, ProductsMatchEigenAndMayAlias) {
    std::mt19937 rng(1);
    for (int i = 0; i < 50; i++) {
        // Different flags on each operand make the union visible in the result.
        GrMatrix a = Random(rng, GR_MATRIX_ROTATION), b = Random(rng, GR_MATRIX_SCALE);
        Affine ea = ToEigen(a), eb = ToEigen(b);
        GrMatrix c;
        GrMatrixMultiply(&c, &a, &b);
        ExpectNear(c, ea * eb, 1e-5f);
        EXPECT_EQ(c.flags, GR_MATRIX_ROTATION | GR_MATRIX_SCALE);
        // The right operand comes as three bare rows, which carry no flags, so its flags are a
        // separate argument. Passing SHEAR instead of b's own SCALE shows that the argument is
        // what gets merged.
        GrMatrixMultiplyRows(&c, &a, b.m[0], b.m[1], b.m[2], GR_MATRIX_SHEAR);
        ExpectNear(c, ea * eb, 1e-5f);
        EXPECT_EQ(c.flags, GR_MATRIX_ROTATION | GR_MATRIX_SHEAR);
        // The rows now stand on the left, so the reference product is reversed.
        GrMatrixMultiplyRowsLeft(&c, b.m[0], b.m[1], b.m[2], GR_MATRIX_SHEAR, &a);
        ExpectNear(c, eb * ea, 1e-5f);
        Coord3f v = {0.5f, -1.5f, 2};
        // Translating on the right sends v through a's linear part before it reaches column 3; the
        // pre-translate below adds v to that column unchanged.
        GrMatrixTranslate(&c, &a, &v);
        ExpectNear(c, ea * Eigen::Translation3f(v.x, v.y, v.z), 1e-5f);
        GrMatrixPreTranslate(&c, &v, &a);
        ExpectNear(c, Eigen::Translation3f(v.x, v.y, v.z) * ea, 1e-5f);
        // In place, both sides.
        GrMatrix left = a;
        // The destination is also an operand here. Writing elements before the old ones have been
        // read would spoil later sums, so each operand position gets its own aliasing check.
        GrMatrixMultiply(&left, &left, &b);
        ExpectNear(left, ea * eb, 1e-5f);
        GrMatrix right = b;
        GrMatrixMultiply(&right, &a, &right);
        ExpectNear(right, ea * eb, 1e-5f);
        GrMatrix self = a;
        GrMatrixTranslate(&self, &self, &v);
        ExpectNear(self, ea * Eigen::Translation3f(v.x, v.y, v.z), 1e-5f);
    }
}

TEST(GrMatrix, GeneralInverseMatchesEigenAndKeepsReflections) {
    std::mt19937 rng(2);
    for (int i = 0; i < 50; i++) {
        GrMatrix m = Random(rng, GR_MATRIX_SHEAR);
        Affine ref = ToEigen(m).inverse(Eigen::Affine);
        if (std::fabs(ToEigen(m).linear().determinant()) < 0.05f)
            continue;  // too close to singular for a float comparison
        GrMatrixInvert(&m);
        // Inverting magnifies rounding error as the determinant shrinks, hence a looser tolerance
        // than for products, even with near-singular matrices skipped.
        ExpectNear(m, ref, 2e-3f);
        EXPECT_EQ(m.flags, GR_MATRIX_SHEAR);
    }
    // A reflection is its own inverse, translation included.
    GrMatrix mirror = Rows({-1, 0, 0, 3, 0, 1, 0, 0, 0, 0, 1, 0});
    // The mirror maps x to 3 - x, and 3 - (3 - x) gives x back. Its determinant is -1, so this
    // also covers a negative determinant well away from zero.
    GrMatrixInvert(&mirror);
    ExpectNear(mirror, ToEigen(Rows({-1, 0, 0, 3, 0, 1, 0, 0, 0, 0, 1, 0})), 0);
    // Singular, from either side of zero: all twelve elements zero, the flags kept.
    for (float det : {0.0f, 1e-9f, -1e-9f}) {
        // The other diagonal elements are 1, so the determinant equals the loop value. The 1e-9
        // cases show that singular means close to zero, not exactly zero.
        GrMatrix flat = Rows({det, 0, 0, 1, 0, 1, 0, 2, 0, 0, 1, 3});
        flat.flags = GR_MATRIX_SCALE;
        GrMatrixInvert(&flat);
        for (auto &row : flat.m)
            for (float v : row)
                EXPECT_EQ(v, 0.0f) << det;
        EXPECT_EQ(flat.flags, GR_MATRIX_SCALE);
    }
}

TEST(GrMatrix, RigidInversesUndoRotationWithUniformScale) {
    Affine ref = Affine::Identity();
    // Each Eigen call multiplies on the right, so a point is scaled by 2.5 first, then rotated,
    // then moved.
    ref.translate(Eigen::Vector3f(1, -2, 3)).rotate(Eigen::AngleAxisf(0.7f, Eigen::Vector3f(1, 2, 2).normalized())).scale(2.5f);
    GrMatrix m;
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 4; c++)
            m.m[r][c] = ref(r, c);
    // The elements were written directly, so the flags have to be set by hand to describe them.
    m.flags = GR_MATRIX_ROTATION | GR_MATRIX_SCALE;
    Coord3f p = {0.3f, 4, -1}, back;
    Eigen::Vector3f world = ref * Eigen::Vector3f(p.x, p.y, p.z);
    // The point and vector checks need the forward matrix, so they run before the inversion below
    // overwrites m.
    GrMatrixInverseTransformPoint(&m, &back, world.x(), world.y(), world.z());
    EXPECT_NEAR(back.x, p.x, 1e-5f);
    EXPECT_NEAR(back.y, p.y, 1e-5f);
    EXPECT_NEAR(back.z, p.z, 1e-5f);
    // A vector ignores translation, so only the linear part carries it forward.
    Eigen::Vector3f dir = ref.linear() * Eigen::Vector3f(p.x, p.y, p.z);
    GrMatrixInverseTransformVector(&m, &back, dir.x(), dir.y(), dir.z());
    EXPECT_NEAR(back.y, p.y, 1e-5f);
    GrMatrixInvertRigid(&m);
    ExpectNear(m, ref.inverse(Eigen::Affine), 1e-5f);
}

TEST(GrMatrix, RigidInversesRefuseNonUniformScale) {
    GrMatrix m = Rows({1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0});
    m.flags = GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE;
    // The exit happens in a child process, so m is still intact for the second check. The pattern
    // matches the text of the failed condition, with its brackets and bar escaped, so rewording
    // that condition breaks this test.
    EXPECT_EXIT(GrMatrixInvertRigid(&m), testing::ExitedWithCode(1),
                "flags & \\(GR_MATRIX_NON_UNIFORM_SCALE \\| GR_MATRIX_SHEAR\\)");
    Coord3f out;
    EXPECT_EXIT(GrMatrixInverseTransformPoint(&m, &out, 0, 0, 0), testing::ExitedWithCode(1),
                "flags & GR_MATRIX_NON_UNIFORM_SCALE");
}

TEST(GrMatrix, FlagsOfMatricesMadeFromParts) {
    // Row i is scaled so its squared length is q[i]; an off-diagonal element adds the rotation.
    struct Case {
        float q[3];
        float offDiagonal;
        u32 flags;
    } cases[] = {
        {{1, 1, 1}, 0, 0},
        {{1.005f, 1.005f, 1.005f}, 0, 0},
        {{1.02f, 1.02f, 1.02f}, 0, GR_MATRIX_SCALE},
        {{1.02f, 4, 4}, 0, GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE},
        {{4, 4, 1.02f}, 0, GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE},
        {{1, 1, 1}, 1e-6f, GR_MATRIX_ROTATION},
    };
    for (const Case &c : cases) {
        // The 1e-6 off-diagonal case leaves the squared length at 1 in float precision, so it can
        // raise the rotation flag without raising scale.
        float r0[4] = {std::sqrt(c.q[0]), c.offDiagonal, 0, 5};
        float r1[4] = {0, std::sqrt(c.q[1]), 0, 6};
        float r2[4] = {0, 0, std::sqrt(c.q[2]), 7};
        GrMatrix m;
        GrMatrixFromRows(&m, r0, r1, r2);
        EXPECT_EQ(m.flags, c.flags) << c.q[0] << " " << c.q[1] << " " << c.q[2];
        // Eigen's view of the same rows.
        Eigen::Matrix3f lin = ToEigen(m).linear();
        // Recomputes the scale decision from the elements: a squared row length may differ from 1
        // by up to 0.01, so 1.005 passes as unscaled and 1.02 does not.
        bool scaled = false;
        for (int r = 0; r < 3; r++)
            scaled |= std::fabs(lin.row(r).squaredNorm() - 1) > 0.01f;
        EXPECT_EQ(scaled, (m.flags & GR_MATRIX_SCALE) != 0);
        EXPECT_EQ(m.m[2][3], 7.0f);
    }
    // A mirror carries no flag: consumers may treat it as a translation.
    GrMatrix mirror;
    const float r0[4] = {-1, 0, 0, 0}, r1[4] = {0, 1, 0, 0}, r2[4] = {0, 0, 1, 0};
    GrMatrixFromRows(&mirror, r0, r1, r2);
    EXPECT_EQ(mirror.flags, 0u);

    Coord3f x = {2, 0, 5}, y = {0, 2, 6};
    GrMatrix flat;
    // Each input gives two linear elements and, in its z, the translation of that row. Row 2 keeps
    // length 1 while the others have length 2, yet the scale counts as uniform, so only the two
    // given rows are compared.
    GrMatrixFrom2d(&flat, &x, &y);
    EXPECT_EQ(flat.flags, (u32)GR_MATRIX_SCALE);
    EXPECT_EQ(flat.m[0][3], 5.0f);
    EXPECT_EQ(flat.m[1][3], 6.0f);
    EXPECT_EQ(flat.m[2][2], 1.0f);
    // The 0.5 off the diagonal brings the rotation flag, and squared lengths of 4 and 1.25 bring
    // the non-uniform one.
    y = {0.5f, 1, 0};
    GrMatrixFrom2d(&flat, &x, &y);
    EXPECT_EQ(flat.flags, GR_MATRIX_ROTATION | GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE);
}

TEST(GrMatrix, ModifyStripsParts) {
    // Rotation about z by 90 degrees, scale 3, translation (1, 2, 3).
    const GrMatrix base = {{{0, -3, 0, 1}, {3, 0, 0, 2}, {0, 0, 3, 3}},
                           GR_MATRIX_ROTATION | GR_MATRIX_SCALE};
    GrMatrix m = base;
    // 6 joins the bits 2 (rotation) and 4 (scale) used singly below; bit 1, translation, is left
    // out, so column 3 survives.
    GrMatrixModify(&m, 6);
    ExpectNear(m, ToEigen(Rows({1, 0, 0, 1, 0, 1, 0, 2, 0, 0, 1, 3})), 0);
    EXPECT_EQ(m.flags, 0u);
    m = base;
    // Two diagonal elements of the base are 0, so the kept scale of 3 has to come from vector
    // lengths rather than from the diagonal.
    GrMatrixModify(&m, 2 | 1);  // rotation and translation gone, scale kept
    ExpectNear(m, ToEigen(Rows({3, 0, 0, 0, 0, 3, 0, 0, 0, 0, 3, 0})), 0.02f);
    EXPECT_EQ(m.flags, (u32)GR_MATRIX_SCALE);
    m = base;
    GrMatrixModify(&m, 4);  // scale gone, rotation kept
    ExpectNear(m, ToEigen(Rows({0, -1, 0, 1, 1, 0, 0, 2, 0, 0, 1, 3})), 0.01f);
    EXPECT_EQ(m.flags, (u32)GR_MATRIX_ROTATION);
}

TEST(GrMatrix, MaxScaleReadsTheLongestRowOnlyWhenScaled) {
    GrMatrix m = Rows({2, 0, 0, 0, 0, 5, 0, 0, 0, 0, 1, 0});
    // The elements stay fixed while the flags change, so differing results come from the flags
    // alone. Without SCALE the answer is 1; with uniform scale row 0 stands for all rows, giving
    // 2; only the non-uniform flag brings in the 5.
    m.flags = 0;
    EXPECT_EQ(GrMatrixGetMaxScale(&m), 1.0f);
    m.flags = GR_MATRIX_SCALE;
    EXPECT_NEAR(GrMatrixGetMaxScale(&m), 2.0f, 0.01f);
    m.flags = GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE;
    EXPECT_NEAR(GrMatrixGetMaxScale(&m), 5.0f, 0.02f);
}

TEST(GrMatrix, RayFrameRunsZAlongTheRay) {
    // The direction has unit length, but up is not perpendicular to it (their dot product is 0.8).
    // The frame must straighten up, which the orthonormality check at the end confirms.
    Coord3f origin = {1, 2, 3}, dir = {0, 0.6f, 0.8f}, up = {0, 0, 1};
    GrMatrix m;
    GrMatrixSetRayFrame(&m, &origin, &dir, &up);
    EXPECT_EQ(m.flags, (u32)GR_MATRIX_ROTATION);
    Coord3f p[2] = {origin, {origin.x + 5 * dir.x, origin.y + 5 * dir.y, origin.z + 5 * dir.z}};
    // Transforms both points in place: the origin should land on zero and the point 5 units along
    // the ray on (0, 0, 5).
    GrMatrixTransformPoints(&m, 2, p);
    for (float v : {p[0].x, p[0].y, p[0].z, p[1].x, p[1].y})
        EXPECT_NEAR(v, 0, 1e-5f);
    EXPECT_NEAR(p[1].z, 5, 1e-5f);
    Eigen::Matrix3f lin = ToEigen(m).linear();
    EXPECT_TRUE((lin * lin.transpose()).isIdentity(1e-5f));
}

TEST(GrBound, FromPointsBoxesAndSpheres) {
    GrBound b;
    // No points is valid input, even with a null pointer, and gives a zero bound.
    GrBoundFromPoints(&b, 0, nullptr, 12);
    for (float v : {b.m_center.x, b.m_sphereRadius, b.m_boxExtent.z})
        EXPECT_EQ(v, 0.0f);
    // Points with a stride wider than the position.
    struct Vertex {
        Coord3f pos;
        u32 color;
    } one[1] = {{{4, 5, 6}, 0}};
    GrBoundFromPoints(&b, 1, one, sizeof(Vertex));
    EXPECT_EQ(b.m_center.y, 5.0f);
    EXPECT_EQ(b.m_sphereRadius, 0.0f);
    EXPECT_EQ(b.m_boxExtent.x, 0.0f);

    std::mt19937 rng(3);
    std::uniform_real_distribution<float> dist(-10, 10);
    Vertex cloud[200];
    // Flattening y and shifting z to between 20 and 40 gives unequal extents and a centre far from
    // the origin.
    for (Vertex &v : cloud)
        v = {{dist(rng), dist(rng) * 0.1f, dist(rng) + 30}, 0};
    GrBoundFromPoints(&b, 200, cloud, sizeof(Vertex));
    float maxDist = 0;
    for (const Vertex &v : cloud) {
        EXPECT_LE(std::fabs(v.pos.x - b.m_center.x), b.m_boxExtent.x * 1.000001f);
        EXPECT_LE(std::fabs(v.pos.z - b.m_center.z), b.m_boxExtent.z * 1.000001f);
        maxDist = std::fmax(maxDist, std::hypot(v.pos.x - b.m_center.x, v.pos.y - b.m_center.y,
                                                v.pos.z - b.m_center.z));
    }
    // The radius follows the farthest point from the centre, not the box corner, within 0.4
    // percent.
    EXPECT_NEAR(b.m_sphereRadius, maxDist, maxDist * 0.004f);

    Coord3f lo = {-1, -1, -1}, hi = {1, 1, 1};
    GrBoundFromBox(&b, &lo, &hi);
    EXPECT_NEAR(b.m_sphereRadius, std::sqrt(3.0f), std::sqrt(3.0f) * 0.004f);

    const float spheres[2][4] = {{0, 0, 0, 1}, {4, 0, 0, 2}};
    // Along x the spheres span -1 to 6, giving centre 2.5 and extent 3.5. The radius reaches the
    // box corner, sqrt(12.25 + 4 + 4) = 4.5, although the spheres themselves stay within 3.5 of
    // the centre.
    GrBoundFromSpheres(&b, 2, spheres);
    EXPECT_EQ(b.m_center.x, 2.5f);
    EXPECT_EQ(b.m_boxExtent.x, 3.5f);
    EXPECT_EQ(b.m_boxExtent.y, 2.0f);
    EXPECT_NEAR(b.m_sphereRadius, std::sqrt(3.5f * 3.5f + 8), 0.03f);
    const float bad[1][4] = {{0, 0, 0, std::nanf("")}};
    GrBoundFromSpheres(&b, 1, bad);
    EXPECT_EQ(b.m_sphereRadius, 0.0f);
    EXPECT_EQ(b.m_center.y, 0.0f);
    // Unlike the point version, an empty list of spheres ends the process.
    EXPECT_EXIT(GrBoundFromSpheres(&b, 0, spheres), testing::ExitedWithCode(1), "count");
}

TEST(GrBound, PlaneBoxRayAndCone) {
    Coord3f lo = {0, 0, 0}, hi = {2, 2, 2};
    GrBound b;
    GrBoundFromBox(&b, &lo, &hi);
    const float plane[4] = {0, 0, 1, -5};
    // Measured from the centre (1, 1, 1): 1 - 5 = -4. The nearest face would give -3.
    EXPECT_EQ(GrBoundPlaneDistance(&b, plane), -4.0f);

    Coord3f touchLo = {2, 0, 0}, touchHi = {3, 1, 1}, inLo = {1.5f, 1.5f, 1.5f}, inHi = {9, 9, 9};
    EXPECT_FALSE(GrBoundOverlapsBox(&b, &touchLo, &touchHi));  // sharing a face is no overlap
    EXPECT_TRUE(GrBoundOverlapsBox(&b, &inLo, &inHi));

    Coord3f centre = b.m_center, forward = {1, 0, 0}, backward = {-1, 0, 0};
    EXPECT_EQ(GrBoundRayEntry(&b, &centre, &forward), 0.0f);
    Coord3f far = {20, 1, 1};
    // Infinity reports a miss, here because the sphere lies behind the ray; starting inside gives
    // 0.
    EXPECT_EQ(GrBoundRayEntry(&b, &far, &forward), std::numeric_limits<float>::infinity());
    float entry = GrBoundRayEntry(&b, &far, &backward);
    // The ray meets the sphere, not the box: the centre is 19 away and the radius about 1.73, so
    // entry is near 17.27, where the box face would give 18.
    EXPECT_NEAR(entry, 19 - b.m_sphereRadius, 0.02f);

    // Spread 0: a hit exactly when the ray passes within the radius.
    float r = b.m_sphereRadius;
    for (float offset : {r * 0.99f, r * 1.01f}) {
        Coord3f origin = {-10, 1 + offset, 1};
        EXPECT_EQ(GrBoundHitCone(&b, &origin, &forward, 0), offset < r) << offset;
    }
    // A widening cone reaches a sphere the ray misses.
    Coord3f wide = {-10, 1 + 2 * r, 1};
    EXPECT_TRUE(GrBoundHitCone(&b, &wide, &forward, 0.2f));
}

}  // namespace
