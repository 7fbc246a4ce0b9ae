// Affine 3 x 4 matrices with flags saying which kinds of transformation they hold, and bounds: a
// sphere and a box around one centre. Points are column vectors, p' = m p + t; a product a x b
// applies b first. Planes are {nx, ny, nz, d} with outward normals: p is inside when n.p + d <= 0.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Math.h"

enum : u32 {
    GR_MATRIX_ROTATION          = 1,   // off-diagonal elements in the 3 x 3 part
    GR_MATRIX_SCALE             = 2,   // the 3 x 3 part scales (uniformly unless the next bit)
    GR_MATRIX_NON_UNIFORM_SCALE = 4,
    GR_MATRIX_SHEAR             = 8,   // shear or an off-centre projection
    GR_MATRIX_ORTHOGRAPHIC      = 16,  // an orthographic projection
};

// Rows of the 3 x 3 part in columns 0 to 2, the translation in column 3. The flags are hints the
// operations keep; arithmetic here never skips work on them, so a matrix with stale or missing
// flags still multiplies and inverts exactly.
struct GrMatrix {
    float m[3][4];
    u32 flags;
};
static_assert(sizeof(GrMatrix) == 52, "twelve floats and the flags");

// Zero everywhere means no geometry.
struct GrBound {
    Coord3f m_center;
    float m_sphereRadius;
    Coord3f m_boxExtent;
};
static_assert(sizeof(GrBound) == 7 * sizeof(float), "seven floats");

// Matrices. The destination may alias any source.
void GrMatrixSetIdentity(GrMatrix *m);
void GrMatrixMultiply(GrMatrix *c, const GrMatrix *a, const GrMatrix *b);
void GrMatrixMultiplyRows(GrMatrix *c, const GrMatrix *m, const float r0[4], const float r1[4],
                          const float r2[4], u32 flags);
void GrMatrixMultiplyRowsLeft(GrMatrix *c, const float r0[4], const float r1[4], const float r2[4],
                              u32 flags, const GrMatrix *m);
void GrMatrixTranslate(GrMatrix *c, const GrMatrix *m, const Coord3f *v);
void GrMatrixPreTranslate(GrMatrix *c, const Coord3f *v, const GrMatrix *m);
void GrMatrixFromRows(GrMatrix *m, const float r0[4], const float r1[4], const float r2[4]);
void GrMatrixFrom2d(GrMatrix *m, const Coord3f *x, const Coord3f *y);
// Singular (|det| <= 1e-8): the whole 3 x 4 part becomes zero, the flags stay.
void GrMatrixInvert(GrMatrix *m);
// A rotation with uniform scale.
void GrMatrixInvertRigid(GrMatrix *m);
// Flags: 1 drops the translation, 2 the rotation (keeping the row lengths as scales), 4 the scale.
void GrMatrixModify(GrMatrix *m, u32 flags);
float GrMatrixGetMaxScale(const GrMatrix *m);
// World points into a frame whose z axis runs along the ray.
void GrMatrixSetRayFrame(GrMatrix *m, const Coord3f *origin, const Coord3f *dir, const Coord3f *up);
void GrMatrixInverseTransformPoint(const GrMatrix *m, Coord3f *out, float x, float y, float z);
void GrMatrixInverseTransformVector(const GrMatrix *m, Coord3f *out, float x, float y, float z);
// p = m p in place; with translation for points, without for vectors.
void GrMatrixTransformPoints(const GrMatrix *m, unsigned count, Coord3f *points);
void GrMatrixTransformVectors(const GrMatrix *m, unsigned count, Coord3f *vectors);

// Bounds.
void GrBoundClear(GrBound *b);
void GrBoundFromBox(GrBound *b, const Coord3f *min, const Coord3f *max);
void GrBoundFromPoints(GrBound *b, unsigned count, const void *points, unsigned stride);
void GrBoundFromSpheres(GrBound *b, unsigned count, const float (*spheres)[4]);
float GrBoundPlaneDistance(const GrBound *b, const float plane[4]);
BOOL GrBoundOverlapsBox(const GrBound *b, const Coord3f *min, const Coord3f *max);
BOOL GrBoundHitCone(const GrBound *b, const Coord3f *origin, const Coord3f *dir, float spread);
float GrBoundRayEntry(const GrBound *b, const Coord3f *origin, const Coord3f *dir);
// Planes 0 to 3 the sides, 4 the far plane of a view; occluders in groups of five planes.
BOOL GrBoundTestView(const GrBound *b, const float (*planes)[4], float depth,
                     unsigned occluderPlaneCount, const float (*occluderPlanes)[4], float *outDepth);
