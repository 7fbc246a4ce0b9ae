// Transform stacks, view objects and the view test of bounds, over a recording device; Eigen and
// glm are the references.
#include <Eigen/Geometry>
#include <cmath>
#include <glm/ext/matrix_clip_space.hpp>
#include <glm/ext/matrix_transform.hpp>
#include <glm/glm.hpp>
#include <random>

#include "Tests/Engine/Gr/GrTransformFixture.h"

namespace {

constexpr float PI = 3.14159265f;


// The tolerance is absolute and applies to each component on its own, so a tol of 0 asks for exact
// equality.
void ExpectNear(const Coord3f &a, const Coord3f &b, float tol) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

// Signed distance of p from the plane, scaled by the length of the normal. The view planes tested
// below have their inside on the negative side, and their normals are only close to unit length,
// so callers leave some slack around zero.
float PlaneDist(const float plane[4], const Coord3f &p) {
    return plane[0] * p.x + plane[1] * p.y + plane[2] * p.z + plane[3];
}

TEST_F(GrTransformTest, RotateIsTheLeftHandedRotation) {
    std::mt19937 rng(4);
    std::uniform_real_distribution<float> dist(-1, 1);
    for (int i = 0; i < 20; i++) {
        // Rotation needs a unit axis, as the check at the end of this test shows, so the random
        // vector is normalised first.
        Eigen::Vector3f axis = Eigen::Vector3f(dist(rng), dist(rng), dist(rng)).normalized();
        float angle = dist(rng) * PI;
        Coord3f a = {axis.x(), axis.y(), axis.z()};
        GrTransformSetIdentity(GR_TRANSFORM_WORLD);
        GrTransformRotate(GR_TRANSFORM_WORLD, angle, &a);
        // Eigen turns right-handed. Negating the angle transposes its matrix, which gives the
        // left-handed form expected here.
        Eigen::Matrix3f ref = Eigen::AngleAxisf(-angle, axis).toRotationMatrix();
        const GrMatrix *m = GrTransformGetMatrix(GR_TRANSFORM_WORLD);
        for (int r = 0; r < 3; r++)
            for (int c = 0; c < 3; c++)
                EXPECT_NEAR(m->m[r][c], ref(r, c), 1e-5f);
        // The identity set at the top of each round clears what the last round left, so the
        // rotation flag has to be the only one.
        EXPECT_EQ(m->flags, (u32)GR_MATRIX_ROTATION);
    }
    // Pinned: a quarter turn about +z takes +x to -y. These rows are meant to be the transpose
    // of the right-handed form, because camera space is left-handed.
    Coord3f z = {0, 0, 1};
    GrTransformSetIdentity(GR_TRANSFORM_WORLD);
    GrTransformRotate(GR_TRANSFORM_WORLD, PI / 2, &z);
    // The first column of the matrix is (0, -1, 0), and that is where (1, 0, 0) lands. A
    // right-handed turn would give (0, 1, 0).
    ExpectNear(Apply(GR_TRANSFORM_WORLD, FALSE, {1, 0, 0}), {0, -1, 0}, 1e-6f);
    // The squared length is 2, which is 1 away from unit and far outside the 0.02 allowed.
    // EXPECT_EXIT runs the call in a child process, so the stacks of this process are untouched by
    // the failed call.
    Coord3f bad = {1, 1, 0};
    EXPECT_EXIT(GrTransformRotate(GR_TRANSFORM_WORLD, 1, &bad), testing::ExitedWithCode(1),
                "fabs\\(magSq - 1.0f\\) < 0.02f");
}

TEST_F(GrTransformTest, StackLimits) {
    // The rows form a translation by 1 along x, so m[0][3] counts the multiplies, and small whole
    // numbers stay exact in a float. Multiply uses up matrix slots even without a push: 95 fit
    // after the reset, and the next one trips the index check.
    const float row0[4] = {1, 0, 0, 1}, row1[4] = {0, 1, 0, 0}, row2[4] = {0, 0, 1, 0};
    for (int i = 0; i < 95; i++)
        GrTransformMultiply(GR_TRANSFORM_WORLD, row0, row1, row2);
    EXPECT_EQ(GrTransformGetMatrix(GR_TRANSFORM_WORLD)->m[0][3], 95.0f);
    EXPECT_EXIT(GrTransformMultiply(GR_TRANSFORM_WORLD, row0, row1, row2),
                testing::ExitedWithCode(1), "m_matrixIndex != MATRIX_COUNT");
    // Pushes have a limit of their own, reached here with no matrix operation in between: 29
    // succeed and the thirtieth fails.
    for (int i = 0; i < 29; i++)
        GrTransformPush(GR_TRANSFORM_TEXTURE);
    EXPECT_EXIT(GrTransformPush(GR_TRANSFORM_TEXTURE), testing::ExitedWithCode(1),
                "m_pushIndex != PUSH_COUNT");
    // One call may undo many pushes. This one takes back the whole 29, so the stack is empty again
    // and a further pop of 1 must fail.
    GrTransformPop(GR_TRANSFORM_TEXTURE, 29);
    EXPECT_EXIT(GrTransformPop(GR_TRANSFORM_TEXTURE, 1), testing::ExitedWithCode(1),
                "m_pushIndex >= popCount");
    // Nothing was pushed on the world stack, so a test of 0 >= 0 would pass; it is the zero count
    // itself that is refused.
    EXPECT_EXIT(GrTransformPop(GR_TRANSFORM_WORLD, 0), testing::ExitedWithCode(1), "popCount");
    // GR_TRANSFORMS is the exclusive upper bound of the stack indices, so it is the smallest value
    // that must be refused.
    EXPECT_EXIT(GrTransformPush(GR_TRANSFORMS), testing::ExitedWithCode(1),
                "transform < GR_TRANSFORMS");
}

TEST_F(GrTransformTest, PushTranslatePopRestoresExactly) {
    Coord3f axis = {0, 1, 0}, offset = {0.1f, 0.2f, 0.3f};
    GrTransformRotate(GR_TRANSFORM_WORLD, 0.3f, &axis);
    // A copy by value next to a pointer into the stack: the copy shows later whether the contents
    // changed, the pointer which slot is current.
    GrMatrix before = *GrTransformGetMatrix(GR_TRANSFORM_WORLD);
    GrMatrix *pushed = GrTransformGetMatrix(GR_TRANSFORM_WORLD);
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformTranslate(GR_TRANSFORM_WORLD, &offset);
    GrMatrix *first = GrTransformGetMatrix(GR_TRANSFORM_WORLD);
    EXPECT_NE(first, pushed);  // the pushed matrix is not written
    GrTransformTranslate(GR_TRANSFORM_WORLD, &offset);
    EXPECT_EQ(GrTransformGetMatrix(GR_TRANSFORM_WORLD), first);  // the second goes in place
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    // The bytes are compared, flags included, so undoing the translations by arithmetic would not
    // be enough; the saved matrix itself has to come back.
    EXPECT_EQ(memcmp(GrTransformGetMatrix(GR_TRANSFORM_WORLD), &before, sizeof(before)), 0);

    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformSetIdentity(GR_TRANSFORM_WORLD);
    // Setting the identity after a push also moves on to the next slot instead of overwriting the
    // saved one. That it is the neighbour of pushed shows that the earlier pop gave its slot back.
    EXPECT_EQ(GrTransformGetMatrix(GR_TRANSFORM_WORLD), pushed + 1);
    EXPECT_EQ(memcmp(pushed, &before, sizeof(before)), 0);
    // This goes back to the saved matrix and saves it again in one step, so the identity is
    // dropped and the current matrix equals the saved one.
    GrTransformPopPush(GR_TRANSFORM_WORLD, 1);
    EXPECT_EQ(memcmp(GrTransformGetMatrix(GR_TRANSFORM_WORLD), &before, sizeof(before)), 0);
}

TEST_F(GrTransformTest, ScaleChecksSpareTheTextureStacks) {
    Coord3f zero = {0, 0, 0}, one = {1, 1, 1};
    // A scale of zero is accepted in these three calls. The exemption depends on the method as
    // well as the stack: ScaleVec takes zero on GR_TRANSFORM_TEXTURE2, while Scale and
    // ScaleTranslate refuse it there, as the next checks show.
    GrTransformScale(GR_TRANSFORM_TEXTURE, 0);
    GrTransformScaleVec(GR_TRANSFORM_TEXTURE2, &zero);
    GrTransformScaleTranslate(GR_TRANSFORM_TEXTURE, &zero, &one);
    EXPECT_EXIT(GrTransformScale(GR_TRANSFORM_TEXTURE2, 0), testing::ExitedWithCode(1), "scale > 0");
    EXPECT_EXIT(GrTransformScaleTranslate(GR_TRANSFORM_TEXTURE2, &zero, &one),
                testing::ExitedWithCode(1), "scale.x > 0");
    // The upper limit is exclusive, so 10000 itself already fails.
    EXPECT_EXIT(GrTransformScale(GR_TRANSFORM_WORLD, 10000), testing::ExitedWithCode(1),
                "scale < 10000.0f");
    EXPECT_EXIT(GrTransformScaleVec(GR_TRANSFORM_VIEW, &one), testing::ExitedWithCode(1),
                "transform != GR_TRANSFORM_VIEW");
    // A difference of two percent on one axis is enough to count as non-uniform.
    Coord3f uneven = {1, 1.02f, 1};
    GrTransformSetIdentity(GR_TRANSFORM_WORLD);
    GrTransformScaleVec(GR_TRANSFORM_WORLD, &uneven);
    EXPECT_EQ(GrTransformGetMatrix(GR_TRANSFORM_WORLD)->flags,
              GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE);
}

// Every operation on the projection keeps the stored inverse its exact inverse.
TEST_F(GrTransformTest, ProjectionInverseFollowsEveryOperation) {
    // Rectangles are given as min x, min y, max x, max y, measured at the far distance. This one
    // is off-centre on both axes, so the inverse must also undo the terms that depend on z.
    const float rect[4] = {-3, -2, 4, 1};
    Coord3f axis = {0.6f, 0, 0.8f}, offset = {1, -2, 0.5f}, scale = {2, 0.5f, 3}, eye = {1, 2, 3},
            target = {0, 0, 10}, up = {0, 1, 0};
    const float row0[4] = {0, 1, 0, 2}, row1[4] = {-1, 0, 0, 1}, row2[4] = {0, 0, 1, -1};
    const float src[4] = {0, 0, 2, 4}, dst[4] = {-1, -1, 1, 1}, off[2] = {0.5f, 0.25f}, sc[2] = {1, 2};
    // The push saves the untouched projection and its inverse, which the last check of the test
    // returns to.
    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformFrustum(GR_TRANSFORM_PROJECTION, rect, 50);
    GrTransformTranslate(GR_TRANSFORM_PROJECTION, &offset);
    GrTransformRotate(GR_TRANSFORM_PROJECTION, 0.4f, &axis);
    GrTransformScale(GR_TRANSFORM_PROJECTION, 1.5f);
    GrTransformScaleVec(GR_TRANSFORM_PROJECTION, &scale);
    GrTransformScaleTranslate(GR_TRANSFORM_PROJECTION, &scale, &offset);
    GrTransformMultiply(GR_TRANSFORM_PROJECTION, row0, row1, row2);
    GrTransformLookAt(GR_TRANSFORM_PROJECTION, &eye, &target, &up);
    GrTransformMapRect(GR_TRANSFORM_PROJECTION, src, dst, off, sc, FALSE);
    GrTransformMapRect(GR_TRANSFORM_PROJECTION, src, dst, off, sc, TRUE);
    GrTransformOrtho(GR_TRANSFORM_PROJECTION, rect, 20);
    GrTransformMultiplyInverseView(GR_TRANSFORM_PROJECTION);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> dist(-5, 5);
    for (int i = 0; i < 20; i++) {
        Coord3f p = {dist(rng), dist(rng), dist(rng)};
        // The point goes through the product of the whole chain and back through the stored
        // inverse. An operation that updated only one of the two, or put its inverse on the wrong
        // side, would break the round trip.
        Coord3f round = Apply(GR_TRANSFORM_PROJECTION, TRUE, Apply(GR_TRANSFORM_PROJECTION, FALSE, p));
        // The slack covers the rounding that builds up over the long chain of float products.
        ExpectNear(round, p, 2e-3f);
    }
    // Popping restores both stacks.
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
    // A tolerance of zero is possible because the pop brings the saved inverse back instead of
    // computing it again.
    ExpectNear(Apply(GR_TRANSFORM_PROJECTION, TRUE, {1, 2, 3}), {1, 2, 3}, 0);
}

TEST_F(GrTransformTest, InvertLeavesTheInverseOfWhatWasBuiltSincePush) {
    Coord3f axis = {0, 0, 1}, offset = {3, 0, 0}, scale = {2, 1, 1};
    const float rect[4] = {-1, -1, 2, 1};
    // Projection: saved S, then F on top; afterwards the projection is F^-1, the inverse F.
    GrTransformTranslate(GR_TRANSFORM_PROJECTION, &offset);  // S
    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformFrustum(GR_TRANSFORM_PROJECTION, rect, 10);  // F
    GrTransformInvert(GR_TRANSFORM_PROJECTION);
    // Worked through for this p: x is 1/3 - 4/30 = 0.2, y stays -0.25 and z is 0.4. The far
    // rectangle runs from -1 to 2 in x, so its centre is 0.5 and its half width 1.5, which gives
    // the 2/3 and the 1/30. Had S been inverted too, its shift by 3 would show in x.
    Coord3f p = {0.5f, -0.25f, 4};
    // F p = (2/3 x - 1/30 z, y, z/10).
    Coord3f fp = {2.0f / 3 * p.x - p.z / 30, p.y, p.z / 10};
    ExpectNear(Apply(GR_TRANSFORM_PROJECTION, TRUE, p), fp, 1e-6f);
    ExpectNear(Apply(GR_TRANSFORM_PROJECTION, FALSE, fp), p, 1e-5f);

    // World: rigid and general inverses.
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformRotate(GR_TRANSFORM_WORLD, 0.5f, &axis);
    GrTransformTranslate(GR_TRANSFORM_WORLD, &offset);
    // The moved point has to be taken before the inversion, which replaces the forward matrix.
    Coord3f moved = Apply(GR_TRANSFORM_WORLD, FALSE, p);
    GrTransformInvert(GR_TRANSFORM_WORLD);
    ExpectNear(Apply(GR_TRANSFORM_WORLD, FALSE, moved), p, 1e-5f);
    GrTransformPush(GR_TRANSFORM_WORLD);
    // Only the scale made after this push is inverted, so x is halved and (2, 2, 2) gives (1, 2,
    // 2). The rigid inverse below the push does not enter the result.
    GrTransformScaleVec(GR_TRANSFORM_WORLD, &scale);
    GrTransformInvert(GR_TRANSFORM_WORLD);
    ExpectNear(Apply(GR_TRANSFORM_WORLD, FALSE, {2, 2, 2}), {1, 2, 2}, 1e-6f);
}

TEST_F(GrTransformTest, PerspectiveFromFieldOfView) {
    // With a field of view of PI / 2 the half tangent is 1, so the extent the angle governs is 100
    // at the far distance. The diagonal type divides by an aspect capped at 1.777778: aspect 2
    // gives about 98.1 by 49.0, still 2 to 1, while 1.5 is below the cap and gives 83.2 by 55.5, a
    // half diagonal of exactly 100. The horizontal and vertical types have no cap.
    struct Case {
        float fov, aspect;
        EGrPerspectiveType type;
        double w, h;  // half sizes of the far rectangle at distance 100
    } cases[] = {
        {PI / 2, 2.0f, GR_PERSPECTIVE_DIAGONAL, 200 / std::sqrt(1.777778 * 1.777778 + 1),
         100 / std::sqrt(1.777778 * 1.777778 + 1)},
        {PI / 2, 1.5f, GR_PERSPECTIVE_DIAGONAL, 150 / std::sqrt(1.5 * 1.5 + 1),
         100 / std::sqrt(1.5 * 1.5 + 1)},
        {PI / 2, 2.0f, GR_PERSPECTIVE_HORIZONTAL, 100, 50},
        {PI / 2, 2.0f, GR_PERSPECTIVE_VERTICAL, 200, 100},
    };
    for (const Case &c : cases) {
        GrTransformSetIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformPerspective(GR_TRANSFORM_PROJECTION, c.fov, 100, c.aspect, c.type);
        const GrMatrix *p = GrTransformGetMatrix(GR_TRANSFORM_PROJECTION);
        // A centred projection divides x and y by the half sizes, so the reciprocals of the
        // diagonal give them back.
        EXPECT_NEAR(1 / p->m[0][0], c.w, 1e-3) << c.type;
        EXPECT_NEAR(1 / p->m[1][1], c.h, 1e-3) << c.type;
        EXPECT_EQ(p->flags, GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE);
        float scale[2];
        // The projection scale holds the half extents at unit distance, which is why the far sizes
        // are divided by 100.
        GrTransformGetProjectionScale(scale);
        EXPECT_NEAR(scale[0], c.w / 100, 1e-5);
        EXPECT_NEAR(scale[1], c.h / 100, 1e-5);
    }
    // The perspective types have the values 0 to 2, so 3 is the first one without a case.
    EXPECT_EXIT(GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1, 100, 1, (EGrPerspectiveType)3),
                testing::ExitedWithCode(1), "No valid case for switch variable 'EGrPerspectiveType'");
    // The rectangle's centre is at x = 0.5, so x also takes a share of z. The matrix is then no
    // longer a plain scale, and its flags differ from those of the centred cases.
    const float offCentre[4] = {-1, -1, 2, 1};
    GrTransformFrustum(GR_TRANSFORM_PROJECTION, offCentre, 10);
    EXPECT_EQ(GrTransformGetMatrix(GR_TRANSFORM_PROJECTION)->flags, 14u);
}

TEST_F(GrTransformTest, ConvertFovMatchesClosedForms) {
    const double aspect = 1.6, fov = 1.1;
    // Half extents at unit distance for each type, from the horizontal half tangent.
    double th = std::tan(fov / 2);
    // The order follows the values of the enum: diagonal, horizontal, vertical. With a half width
    // of th the half height is th / aspect, and the diagonal is the hypotenuse of the two.
    double ext[3] = {th * std::sqrt(aspect * aspect + 1) / aspect, th, th / aspect};
    // The nine pairs include converting a type to itself, which must give the angle back.
    for (int from = 0; from < 3; from++) {
        for (int to = 0; to < 3; to++) {
            double in = 2 * std::atan(ext[from]), want = 2 * std::atan(ext[to]);
            float got = GrTransformConvertFov((float)in, (float)aspect, (EGrPerspectiveType)from,
                                              (EGrPerspectiveType)to);
            EXPECT_NEAR(got, want, 1e-5) << from << " to " << to;
        }
    }
    // Horizontal to vertical with aspect 2 halves the half tangent; no cap here.
    float v = GrTransformConvertFov(PI / 2, 2, GR_PERSPECTIVE_HORIZONTAL, GR_PERSPECTIVE_VERTICAL);
    EXPECT_NEAR(std::tan(v / 2), 0.5, 1e-6);
    // Half height 1 and half width 3 make a half diagonal of sqrt(10). The aspect of 3 is above
    // the cap that GrTransformPerspective applies, yet it is used in full.
    float d = GrTransformConvertFov(PI / 2, 3, GR_PERSPECTIVE_VERTICAL, GR_PERSPECTIVE_DIAGONAL);
    EXPECT_NEAR(std::tan(d / 2), std::sqrt(10.0), 1e-5);
}

TEST_F(GrTransformTest, ScreenQueriesLookStraightAhead) {
    const float rect[4] = {-40, -30, 40, 30};
    // The target is offset from the eye by (0, 3, 4), which has length 5, so the view direction is
    // exactly (0, 0.6, 0.8).
    Coord3f eye = {5, 6, 7}, target = {5, 6 + 3, 7 + 4}, up = {0, 0, 1};
    Camera(eye, target, up, rect, 100);
    Coord3f out;
    Coord3f dir = {0, 0.6f, 0.8f};
    // Screen coordinates have (0, 0) in the middle and 1 at the right edge. The last argument
    // picks the far plane when TRUE, here (5, 66, 87), and otherwise the near plane at 1/1024 of
    // the far distance.
    ExpectNear(*GrTransformScreenToWorld(&out, 0, 0, TRUE),
               {eye.x, eye.y + 100 * dir.y, eye.z + 100 * dir.z}, 1e-4f);
    ExpectNear(*GrTransformScreenToWorld(&out, 0, 0, FALSE),
               {eye.x, eye.y + 100.0f / 1024 * dir.y, eye.z + 100.0f / 1024 * dir.z}, 1e-5f);
    ExpectNear(*GrTransformScreenToDirection(&out, 0, 0), dir, 0.005f);
    // The right edge of the screen reaches the far rectangle's side.
    GrTransformScreenToWorld(&out, 1, 0, TRUE);
    // Taking the point back to camera space lets it be compared with the rectangle directly,
    // whatever way the camera faces.
    Coord3f local = Apply(GR_TRANSFORM_VIEW, FALSE, out);
    ExpectNear(local, {40, 0, 100}, 1e-3f);
}

TEST_F(GrTransformTest, ViewObjectCornersPlanesAndDepth) {
    const float rect[4] = {-40, -30, 60, 30};
    Camera({1, 2, 3}, {4, 5, 3}, {0, 0, 1}, rect, 100);
    CIGrView *view = GrTransformGetViewObject();
    EXPECT_EQ(GrTransformGetViewObject(), view);  // cached
    const float(*planes)[4];
    const Coord3f *points;
    GrViewGetCorners(view, &planes, &points);
    ExpectNear(points[0], {1, 2, 3}, 1e-5f);
    // Every plane holds its corners, and a point well inside lies on the negative side of each.
    const unsigned onPlane[5][3] = {{0, 1, 4}, {0, 2, 1}, {0, 3, 2}, {0, 4, 3}, {1, 2, 3}};
    // Corners 1 and 3 are opposite each other on the far rectangle, so their mean is its centre.
    // With the eye weighted twice the result is halfway along, at (5, 0, 50) in camera space.
    Coord3f inside = {(points[1].x + points[3].x + 2 * points[0].x) / 4,
                      (points[1].y + points[3].y + 2 * points[0].y) / 4,
                      (points[1].z + points[3].z + 2 * points[0].z) / 4};
    // Planes 0 to 3 are the sides, each through the apex and two neighbouring far corners; plane 4
    // is the far plane.
    for (unsigned k = 0; k < 5; k++) {
        for (unsigned i : onPlane[k])
            EXPECT_NEAR(PlaneDist(planes[k], points[i]), 0, 0.05f) << k;
        EXPECT_LT(PlaneDist(planes[k], inside), 0) << k;
        // The normals are unit only to within 0.005, so distances taken from these planes are
        // slightly approximate.
        EXPECT_NEAR(std::hypot(planes[k][0], planes[k][1], planes[k][2]), 1, 0.005f);
    }
    u32 id;
    // This is the distance between the near and far centres, not the far distance: with this
    // off-centre rectangle it is about 100.40 instead of 100.
    float depth;
    unsigned occluderPlanes;
    const float(*occluders)[4];
    GrViewGetInfo(view, &id, &planes, &depth, &occluderPlanes, &occluders);
    EXPECT_NE(id, DDI_INVALID_ID);
    EXPECT_EQ(occluderPlanes, 0u);
    // The far rectangle's centre is (10, 0, 100) in camera space; the near centre (0, 0, F/1024).
    EXPECT_NEAR(depth, std::hypot(10.0, 100 - 100.0 / 1024), 1e-3);
    EXPECT_EQ(GrViewGetMatrix(view)->m[2][3], GrTransformGetMatrix(GR_TRANSFORM_VIEW)->m[2][3]);

    // A change drops the cache; the old object, once released, is reused with a fresh id.
    GrViewAddRef(view);
    GrTransformPush(GR_TRANSFORM_VIEW);
    EXPECT_EQ(GrTransformGetViewObject(), view);  // a push alone changes no matrix
    Coord3f step = {0, 0, 1};
    GrTransformTranslate(GR_TRANSFORM_VIEW, &step);
    CIGrView *second = GrTransformGetViewObject();
    EXPECT_NE(second, view);
    GrViewRelease(view);
    // The last release ends the id, though the object's memory is kept for reuse.
    EXPECT_FALSE(GrIdIsValid(DDI_ID_VIEW, id));
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
    // The equal pointer means a recycled object, not a view that survived: its old id is already
    // invalid.
    EXPECT_EQ(GrTransformGetViewObject(), view);
}

TEST_F(GrTransformTest, OrthographicViewHasItsApexAtTheNearCentre) {
    const float rect[4] = {-10, -5, 30, 5};
    GrTransformSetIdentity(GR_TRANSFORM_VIEW);
    GrTransformSetIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformOrtho(GR_TRANSFORM_PROJECTION, rect, 50);
    const float(*planes)[4];
    const Coord3f *points;
    GrViewGetCorners(GrTransformGetViewObject(), &planes, &points);
    // An orthographic volume has no eye point, so the apex is the middle of the rectangle at z =
    // 0, here x = (-10 + 30) / 2 = 10.
    ExpectNear(points[0], {10, 0, 0}, 1e-5f);
    ExpectNear(points[3], {30, 5, 50}, 1e-4f);
    Coord3f inside = {0, 0, 25};
    for (unsigned k = 0; k < 5; k++)
        EXPECT_LT(PlaneDist(planes[k], inside), 0) << k;
    // The side planes run parallel to the axis and miss the apex, so plane 0 is checked with a
    // point on the side x = -10, and plane 4 with one on the far plane.
    EXPECT_NEAR(PlaneDist(planes[0], {-10, 0, 10}), 0, 0.05f);
    EXPECT_NEAR(PlaneDist(planes[4], {0, 0, 50}), 0, 0.05f);
}

// Normalised device coordinates of a world point through a 4 x 4 row-vector pair.
glm::vec3 Ndc(const float view[16], const float proj[16], glm::vec3 p) {
    // The vector multiplies from the left, so element [4 * r + col] is row r, column col. A glm
    // matrix made for column vectors has the same sixteen floats in memory, so the reference
    // matrices can go through this function unchanged.
    glm::vec4 v(p, 1), c(0), clip(0);
    for (int col = 0; col < 4; col++)
        for (int r = 0; r < 4; r++)
            c[col] += v[r] * view[4 * r + col];
    for (int col = 0; col < 4; col++)
        for (int r = 0; r < 4; r++)
            clip[col] += c[r] * proj[4 * r + col];
    // The divide needs a w other than zero, so a perspective must not be given a point at the
    // depth of the eye.
    return glm::vec3(clip) / clip.w;
}

TEST_F(GrTransformTest, BackEndMatricesMatchTheReference) {
    std::mt19937 rng(6);
    std::uniform_real_distribution<float> dist(-1, 1);
    // Centred: the reference's left-handed frustum adds its off-centre terms with the sign of
    // the right-handed one, so off-centre rectangles are checked against their corners below.
    const float rect[4] = {-50, -25, 50, 25};
    const float farDist = 200;
    glm::vec3 eye(3, -4, 5), target(10, 20, 0), up(0, 0, 1);
    Camera({eye.x, eye.y, eye.z}, {target.x, target.y, target.z}, {up.x, up.y, up.z}, rect, farDist);
    // The near plane is always 1/1024 of the far distance. glm takes its rectangle at the near
    // plane, so the far rectangle is scaled down by n / farDist.
    const float n = farDist / 1024;
    glm::mat4 refView = glm::lookAtLH(eye, target, up);
    glm::mat4 refPersp = glm::frustumLH_ZO(rect[0] * n / farDist, rect[2] * n / farDist,
                                           rect[1] * n / farDist, rect[3] * n / farDist, n, farDist);
    // The orthographic volume starts at depth 0, not at n.
    glm::mat4 refOrtho = glm::orthoLH_ZO(rect[0], rect[2], rect[1], rect[3], 0.0f, farDist);
    for (int ortho = 0; ortho < 2; ortho++) {
        // Only the projection is replaced for the second round; the camera's view stays in place
        // for both.
        if (ortho) {
            GrTransformSetIdentity(GR_TRANSFORM_PROJECTION);
            GrTransformOrtho(GR_TRANSFORM_PROJECTION, rect, farDist);
        }
        float view[16], proj[16];
        Coord3f outEye;
        // The state is built anew in each round because it reads the view object of the projection
        // that is current at that moment.
        GrViewState().Matrices(view, proj, &outEye);
        ExpectNear(outEye, {eye.x, eye.y, eye.z}, 1e-5f);
        const float *refView16 = &refView[0][0];
        const float *refProj16 = ortho ? &refOrtho[0][0] : &refPersp[0][0];
        for (int i = 0; i < 200; i++) {
            // Points inside the volume, in camera space, taken to the world.
            float z = (dist(rng) + 1.01f) / 2 * farDist;
            // The 1.01 above keeps z at 1 or more, well past the near plane and away from a
            // division by zero. In the perspective round the half sizes shrink in proportion to z;
            // in the orthographic one they stay fixed.
            Coord3f local = {dist(rng) * 50 * (ortho ? 1 : z / farDist),
                             dist(rng) * 25 * (ortho ? 1 : z / farDist), z};
            Coord3f world = Apply(GR_TRANSFORM_VIEW, TRUE, local);
            glm::vec3 p(world.x, world.y, world.z);
            glm::vec3 got = Ndc(view, proj, p), want = Ndc(refView16, refProj16, p);
            for (int k = 0; k < 3; k++)
                EXPECT_NEAR(got[k], want[k], 1e-5f) << "ortho " << ortho << " axis " << k;
        }
    }
    // Off-centre: the far rectangle's corners reach the corners of the screen.
    const float offCentre[4] = {-40, -20, 60, 30};
    // With the identity as the view, world space and camera space are the same, so the corners can
    // be used as they are.
    GrTransformSetIdentity(GR_TRANSFORM_VIEW);
    GrTransformSetIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformFrustum(GR_TRANSFORM_PROJECTION, offCentre, farDist);
    {
        float view[16], proj[16];
        Coord3f outEye;
        GrViewState().Matrices(view, proj, &outEye);
        for (int corner = 0; corner < 4; corner++) {
            // Bit 0 of the corner picks the side in x and bit 1 the side in y.
            float x = corner & 1 ? offCentre[2] : offCentre[0];
            float y = corner & 2 ? offCentre[3] : offCentre[1];
            // Halving a far corner moves it along its ray to the eye, so it must still land on the
            // screen's corner, while its depth becomes that of half the far distance, about
            // 0.99902.
            glm::vec3 ndc = Ndc(view, proj, glm::vec3(x, y, farDist) * 0.5f);
            EXPECT_NEAR(ndc.x, corner & 1 ? 1 : -1, 1e-5f);
            EXPECT_NEAR(ndc.y, corner & 2 ? 1 : -1, 1e-5f);
            EXPECT_NEAR(ndc.z, 1024.0 / 1023 * (1 - 1 / (1024 * 0.5)), 1e-5);
        }
    }
    // The projection of vectors is the same perspective form.
    GrTransformSetIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformFrustum(GR_TRANSFORM_PROJECTION, rect, farDist);
    // The vectors are projected in place and stay homogeneous, so the checks divide by w
    // themselves. A z of 100 is again half the far distance and gives the same depth as above.
    float vec[1][4] = {{0, 0, 100, 1}};
    GrTransformProjectVectors(1, vec);
    EXPECT_NEAR(vec[0][0] / vec[0][3], 0, 1e-6f);
    EXPECT_NEAR(vec[0][2] / vec[0][3], 1024.0 / 1023 * (1 - 1 / (1024 * 0.5)), 1e-6);
}

TEST_F(GrTransformTest, BoundViewTestNeverRejectsWhatIsVisible) {
    const float rect[4] = {-50, -30, 50, 30};
    Camera({0, 0, 0}, {0, 1, 0}, {0, 0, 1}, rect, 100);
    GrViewState state;
    const float(*planes)[4] = state.planes;
    const float depth = state.depth;
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> pos(-120, 120), size(0.1f, 30), unit(-1, 1);
    int accepted = 0, rejected = 0;
    for (int i = 0; i < 2000; i++) {
        // The camera looks along +y, so y is the depth. Centres lie from -10 to 110 in y, which
        // puts boxes behind the eye, inside the volume and beyond the far plane.
        Coord3f c = {pos(rng), pos(rng) * 0.5f + 50, pos(rng) * 0.5f};
        Coord3f e = {size(rng), size(rng), size(rng)};
        Coord3f lo = {c.x - e.x, c.y - e.y, c.z - e.z}, hi = {c.x + e.x, c.y + e.y, c.z + e.z};
        GrBound b;
        GrBoundFromBox(&b, &lo, &hi);
        bool visible = false;
        // Sampling can prove a box visible but not that it is hidden, so only a visible box that
        // was rejected counts as an error. A box kept without need is allowed.
        for (int s = 0; s < 400 && !visible; s++) {
            Coord3f p = {c.x + unit(rng) * e.x, c.y + unit(rng) * e.y, c.z + unit(rng) * e.z};
            // Distances to the far plane are negative inside, and below -depth the point is in
            // front of the near plane.
            bool in = PlaneDist(planes[4], p) >= -depth;
            for (unsigned k = 0; k < 5; k++)
                in &= PlaneDist(planes[k], p) <= 0;
            visible = in;
        }
        float outDepth;
        BOOL kept = GrBoundTestView(&b, planes, depth, 0, nullptr, &outDepth);
        if (visible) {
            EXPECT_TRUE(kept) << c.x << " " << c.y << " " << c.z;
        }
        if (kept) {
            // The reported depth belongs to the nearest point of the bounding sphere. The factor
            // is 1023/1024, so a nearest point on the near plane gives 1/1024 and one on the far
            // plane gives 1.
            float d4 = PlaneDist(planes[4], b.m_center);
            EXPECT_FLOAT_EQ(outDepth, (depth + d4 - b.m_sphereRadius) * 0.99902344f / depth + 1.0f / 1024);
        }
        (kept ? accepted : rejected)++;
    }
    // These keep the loop from passing with next to nothing tested on one of the two sides.
    EXPECT_GT(accepted, 100);
    EXPECT_GT(rejected, 100);

    // A cube just beyond the far plane: within reach of its sphere it is kept, past it dropped.
    const float e = 2;
    for (float d4 : {0.5f * e, 0.0f}) {
        Coord3f lo = {-e, 100 + d4 - e, -e}, hi = {e, 100 + d4 + e, e};
        GrBound b;
        GrBoundFromBox(&b, &lo, &hi);
        float outDepth;
        ASSERT_TRUE(GrBoundTestView(&b, planes, depth, 0, nullptr, &outDepth));
        EXPECT_LT(outDepth, 1.0f);
        EXPECT_GT(outDepth, 0.9f);
        // The box keeps its size, so the radius from the first bound still holds. Its centre is
        // placed 0.01 further out than that radius, just beyond the sphere's reach.
        lo.y = hi.y = 100 + b.m_sphereRadius + 0.01f;
        lo.y -= e;
        hi.y += e;
        GrBoundFromBox(&b, &lo, &hi);
        EXPECT_FALSE(GrBoundTestView(&b, planes, depth, 0, nullptr, &outDepth));
        // A rejected bound still has its depth written, as 0.
        EXPECT_EQ(outDepth, 0.0f);
    }
}

TEST_F(GrTransformTest, OccluderHidesOnlyWhatLiesBehindIt) {
    const float rect[4] = {-50, -50, 50, 50};
    Camera({0, 0, 0}, {0, 1, 0}, {0, 0, 1}, rect, 100);
    // A wall across the view at y = 20, x and z in -5..5; wound both ways.
    const Coord3f quads[2][4] = {{{-5, 20, -5}, {5, 20, -5}, {5, 20, 5}, {-5, 20, 5}},
                                 {{-5, 20, 5}, {5, 20, 5}, {5, 20, -5}, {-5, 20, -5}}};
    for (const auto &quad : quads) {
        // The view is set again for each wall. The count of 5 in the second round also shows that
        // the planes of the first wall did not carry over.
        GrTransformSetIdentity(GR_TRANSFORM_VIEW);
        Coord3f eye = {0, 0, 0}, target = {0, 1, 0}, up = {0, 0, 1};
        GrTransformLookAt(GR_TRANSFORM_VIEW, &eye, &target, &up);
        GrTransformAddOccluders(1, &quad);
        // The state must be read after the occluders are added, or it would report the view
        // without them.
        GrViewState state;
        ASSERT_EQ(state.occluderPlaneCount, 5u);
        // From the eye, a wall 5 high at y = 20 covers up to z = 10 at y = 40. The first box is
        // well inside that; the third spans z from 11 to 13 and clears it. The last box lies
        // wholly behind the wall, but a sphere around it has a radius of at least sqrt(3), about
        // 1.73, and its centre is only 1.5 behind.
        struct Case {
            Coord3f centre;
            bool hidden;
        } cases[] = {
            {{0, 40, 0}, true},     // straight behind
            {{0, 10, 0}, false},    // in front of the wall
            {{0, 40, 12}, false},   // behind, but seen over the top
            {{0, 21.5f, 0}, false}, // its sphere reaches through the wall
        };
        for (const Case &c : cases) {
            Coord3f lo = {c.centre.x - 1, c.centre.y - 1, c.centre.z - 1};
            Coord3f hi = {c.centre.x + 1, c.centre.y + 1, c.centre.z + 1};
            GrBound b;
            GrBoundFromBox(&b, &lo, &hi);
            float outDepth;
            EXPECT_EQ(GrBoundTestView(&b, state.planes, state.depth, state.occluderPlaneCount,
                                      state.occluderPlanes, &outDepth),
                      !c.hidden)
                << c.centre.y << " " << c.centre.z;
        }
    }
}

TEST_F(GrTransformTest, ShutdownFreesTheSpareViews) {
    CIGrView *view = GrTransformGetViewObject();
    // The reference and the change of view below leave one spare object and one cached one, so the
    // shutdown has both kinds to deal with.
    GrViewAddRef(view);
    Coord3f step = {1, 0, 0};
    GrTransformTranslate(GR_TRANSFORM_VIEW, &step);
    GrTransformGetViewObject();
    GrViewRelease(view);  // spare now
    GrTransformShutdown();
    GrTransformShutdown();  // nothing left
    // The device is torn down inside the child process only, so the fixture can still do its own
    // TearDown here. Asking for a view object without a device must stop the program.
    EXPECT_EXIT(
        {
            GrDeviceTest::TearDown();
            GrTransformGetViewObject();
        },
        testing::ExitedWithCode(1), "IGrDeviceGetCount\\(\\)");
}

}  // namespace
