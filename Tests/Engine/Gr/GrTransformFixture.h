// A recording device with the transform stacks back at their start, and cameras to look through.
#pragma once

#include "Engine/Gr/GrTransform.h"
#include "Tests/Engine/Gr/GrFixture.h"

// What the view object of the current projection and view reports.
struct GrViewState {
    u32 id = 0;
    float depth = 0;
    unsigned occluderPlaneCount = 0;
    const float (*planes)[4] = nullptr;
    const float (*occluderPlanes)[4] = nullptr;
    const Coord3f *points = nullptr;
    GrViewState() {
        CIGrView *view = GrTransformGetViewObject();
        GrViewGetInfo(view, &id, &planes, &depth, &occluderPlaneCount, &occluderPlanes);
        GrViewGetCorners(view, &planes, &points);
    }
    // The back end's 4 x 4 forms and the eye, through the upward callback.
    void Matrices(float view[16], float proj[16], Coord3f *eye) const {
        GrDeviceGetCallbacks()->GrViewGetMatrices(id, view, proj, eye);
    }
};

class GrTransformTest : public GrDeviceTest {
protected:
    void SetUp() override {
        GrDeviceTest::SetUp();
        GrTransformResetForTest();
        ASSERT_TRUE(Create());
    }
    // A left-handed camera at eye looking at target, with a perspective of the far rectangle.
    static void Camera(Coord3f eye, Coord3f target, Coord3f up, const float rect[4], float farDist) {
        GrTransformSetIdentity(GR_TRANSFORM_VIEW);
        GrTransformLookAt(GR_TRANSFORM_VIEW, &eye, &target, &up);
        GrTransformSetIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformFrustum(GR_TRANSFORM_PROJECTION, rect, farDist);
    }
    static Coord3f Apply(unsigned transform, BOOL inverse, Coord3f p) {
        GrTransformPoints(transform, inverse, 1, &p);
        return p;
    }
};
