// The transform stacks and the view object. Five stacks (projection, view, world, two texture
// stacks) of fixed size; each operation post-multiplies a factor onto a stack's top, so the last
// one applied acts first on a point. The projection stack carries its exact inverse along.
// Cameras are left-handed and look along +z; a perspective projection's w is z / far, with the
// near clip plane at far / 1024.
//
// The view object summarises the current projection and view for culling and depth sorting: five
// planes (four sides, then far), five points (apex, then the far corners), a depth, both
// matrices and the occluders. It is built on demand and cached until either stack changes.
#pragma once

#include "Engine/Gr/GrId.h"
#include "Engine/Gr/GrMatrix.h"

enum : unsigned {
    GR_TRANSFORM_PROJECTION = 0,
    GR_TRANSFORM_VIEW       = 1,
    GR_TRANSFORM_WORLD      = 2,
    GR_TRANSFORM_TEXTURE    = 3,
    GR_TRANSFORM_TEXTURE2   = 4,
    GR_TRANSFORMS           = 5,
};

enum EGrPerspectiveType {
    GR_PERSPECTIVE_DIAGONAL   = 0,  // fov spans the diagonal (aspect capped at 1.777778)
    GR_PERSPECTIVE_HORIZONTAL = 1,
    GR_PERSPECTIVE_VERTICAL   = 2,
};

class CIGrView;

// Stack operations. Misuse (overflow, popping too far, bad scales) is fatal.
void GrTransformPush(unsigned transform);
void GrTransformPop(unsigned transform, unsigned popCount);
void GrTransformPopPush(unsigned transform, unsigned popCount);
void GrTransformSetIdentity(unsigned transform);
// Leaves the view object and the stored inverse alone: for the world and texture stacks.
void GrTransformSetMatrix(unsigned transform, const GrMatrix *m);
GrMatrix *GrTransformGetMatrix(unsigned transform);
void GrTransformMultiply(unsigned transform, const float row0[4], const float row1[4],
                         const float row2[4]);
void GrTransformTranslate(unsigned transform, const Coord3f *offset);
void GrTransformRotate(unsigned transform, float angle, const Coord3f *axis);
void GrTransformScale(unsigned transform, float scale);
void GrTransformScaleVec(unsigned transform, const Coord3f *scale);
void GrTransformScaleTranslate(unsigned transform, const Coord3f *scale, const Coord3f *offset);
// src and dst are rectangles {x0, y0, x1, y1}; texForm works on (u, v, 1).
void GrTransformMapRect(unsigned transform, const float src[4], const float dst[4],
                        const float offset[2], const float scale[2], BOOL texForm);
void GrTransformModify(unsigned transform, u32 flags);
// Pops one level; the new top is inverse(old top) x the matrix saved by that push.
void GrTransformInvert(unsigned transform);
void GrTransformMultiplyInverseView(unsigned transform);
void GrTransformLookAt(unsigned transform, const Coord3f *eye, const Coord3f *target,
                       const Coord3f *up);
// rect {x0, y0, x1, y1}: the far rectangle at farDist.
void GrTransformFrustum(unsigned transform, const float rect[4], float farDist);
void GrTransformOrtho(unsigned transform, const float rect[4], float depth);
void GrTransformPerspective(unsigned transform, float fov, float farDist, float aspect,
                            EGrPerspectiveType type);
// The aspect of the default device's back buffer.
void GrTransformPerspectiveDevice(unsigned transform, float fov, float farDist,
                                  EGrPerspectiveType type);
float GrTransformConvertFov(float fov, float aspect, EGrPerspectiveType from, EGrPerspectiveType to);

// Points and vectors in place; inverse uses the stored inverse on the projection stack and the
// rigid inverse elsewhere.
void GrTransformPoints(unsigned transform, BOOL inverse, unsigned count, Coord3f *points);
void GrTransformVectors(unsigned transform, BOOL inverse, unsigned count, Coord3f *vectors);
// (x, y, z, w) to clip space through the projection's 4 x 4 perspective form.
void GrTransformProjectVectors(unsigned count, float (*vec)[4]);
// Screen position in -1..1 to the world point on the far or the near clip plane.
Coord3f *GrTransformScreenToWorld(Coord3f *out, float x, float y, BOOL farPlane);
Coord3f *GrTransformScreenToDirection(Coord3f *out, float x, float y);
void GrTransformGetProjectionScale(float out[2]);
void GrTransformPlaneFromPoints(float out[4], const Coord3f *a, const Coord3f *b, const Coord3f *c);

// View objects. A device must exist.
CIGrView *GrTransformGetViewObject();
void GrTransformAddOccluders(unsigned count, const Coord3f (*quads)[4]);
void GrViewAddRef(CIGrView *view);
// The last reference gives the id back and keeps the object for reuse.
void GrViewRelease(CIGrView *view);
// The view object of an id (upward callbacks); a stale id fails as GrIdGetObject does.
CIGrView *GrViewFromId(u32 viewId);
const GrMatrix *GrViewGetMatrix(CIGrView *view);
void GrViewGetInfo(CIGrView *view, u32 *viewId, const float (**planes)[4], float *depth,
                   unsigned *occluderPlaneCount, const float (**occluderPlanes)[4]);
void GrViewGetCorners(CIGrView *view, const float (**planes)[4], const Coord3f **points);
// Upward callback: both matrices as 4 x 4 in the back end's row-vector layout, and the eye.
void GrViewGetMatrices(u32 viewId, float outView[16], float outProj[16], Coord3f *outEye);
// Drops the cached view and frees the spare ones: when the last device goes.
void GrTransformShutdown();

// Tests: every stack back to its start (identity, no pushes).
void GrTransformResetForTest();
