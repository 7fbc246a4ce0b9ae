/*
 * Does the affine matrix arithmetic and the bounding-volume tests of the graphics core. A matrix
 * is three rows of four with the translation in the last column, and points are multiplied as
 * columns, so in a product the right-hand matrix acts first. Its flags tell what the 3 x 3 part
 * may contain, and the scale query and the cheap inverses choose their path by them, so code that
 * writes elements must keep the flags true. Bounds pair a box (centre and half extents) with a
 * sphere about the same centre. The builders fill both; the ray tests read only the sphere, while
 * the view test uses the sphere first and the box where the sphere can't decide.
 */
#include "Engine/Gr/GrMatrix.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr float TOLERANCE = 1.0f;
constexpr float FLAG_TOLERANCE = 0.01f;
constexpr float SINGULAR_DET = 1e-8f;

float FastSqrt(float v) {
    if (v <= 0)
        return 0;  // the table wants a positive, normal float
    MathFastSqrt(&v);
    return v;
}

// Has no zero guard of its own, so v must be positive.
float FastRecipSqrt(float v) {
    MathFastRecipSqrt(&v);
    return v;
}

float Dot(const Coord3f &a, const Coord3f &b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

Coord3f Cross(const Coord3f &a, const Coord3f &b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Divides by the length, so v must not be zero.
Coord3f NormalizeFull(const Coord3f &v) {
    float len = std::sqrt(Dot(v, v));
    return {v.x / len, v.y / len, v.z / len};
}

float RowLengthSq(const GrMatrix &m, unsigned r) {
    return m.m[r][0] * m.m[r][0] + m.m[r][1] * m.m[r][1] + m.m[r][2] * m.m[r][2];
}

// c = a x b for 3 x 4 arrays (the implied fourth row is 0 0 0 1).
void Product(float c[3][4], const float a[3][4], const float b[3][4]) {
    // Built in a local because c may be the same array as a or b.
    float out[3][4];
    for (unsigned r = 0; r < 3; r++) {
        for (unsigned col = 0; col < 4; col++)
            out[r][col] = a[r][0] * b[0][col] + a[r][1] * b[1][col] + a[r][2] * b[2][col];
        // The implied fourth row of b adds a's translation to the last column only.
        out[r][3] += a[r][3];
    }
    memcpy(c, out, sizeof(out));
}

void Rows(float out[3][4], const float r0[4], const float r1[4], const float r2[4]) {
    memcpy(out[0], r0, 4 * sizeof(float));
    memcpy(out[1], r1, 4 * sizeof(float));
    memcpy(out[2], r2, 4 * sizeof(float));
}

// True as soon as the radius, plus the tolerance, reaches the smallest half extent: radius 4
// passes with extents 10, 10, 5. The other two extents need not fit.
BOOL BoundIsValid(const GrBound &b) {
    return (b.m_sphereRadius + TOLERANCE >= b.m_boxExtent.x) ||
           (b.m_sphereRadius + TOLERANCE >= b.m_boxExtent.y) ||
           (b.m_sphereRadius + TOLERANCE >= b.m_boxExtent.z);
}

void CheckBound(const GrBound &b) {
    const float m_sphereRadius = b.m_sphereRadius;
    const Coord3f &m_boxExtent = b.m_boxExtent;
    ASSERT((m_sphereRadius + TOLERANCE >= m_boxExtent.x) ||
           (m_sphereRadius + TOLERANCE >= m_boxExtent.y) ||
           (m_sphereRadius + TOLERANCE >= m_boxExtent.z));
}

// Leaves m_sphereRadius for the caller to set. On one axis, min 2 and max 6 give centre 4 and half
// extent 2.
void BoundFromMinMax(GrBound *b, const Coord3f &min, const Coord3f &max) {
    b->m_center = {(min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f, (min.z + max.z) * 0.5f};
    b->m_boxExtent = {(max.x - min.x) * 0.5f, (max.y - min.y) * 0.5f, (max.z - min.z) * 0.5f};
}

// Distance along the unit ray to the centre's foot, and the squared miss distance.
void RayFoot(const GrBound &b, const Coord3f &o, const Coord3f &d, float *t, float *missSq) {
    Coord3f v = {b.m_center.x - o.x, b.m_center.y - o.y, b.m_center.z - o.z};
    *t = Dot(v, d);
    // A centre behind the origin has its foot clamped to the origin. With the ray along +z from 0,
    // centre (3, 0, 4) gives t 4 and missSq 9, while (3, 0, -4) gives t 0 and missSq 25.
    if (*t > 0)
        v = {v.x - *t * d.x, v.y - *t * d.y, v.z - *t * d.z};
    else
        *t = 0;
    *missSq = Dot(v, v);
}

// Signed, and a true distance only when the plane's normal has unit length.
float PlaneDist(const float plane[4], const Coord3f &p) {
    return plane[0] * p.x + plane[1] * p.y + plane[2] * p.z + plane[3];
}

}  // namespace

void GrMatrixSetIdentity(GrMatrix *m) {
    *m = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}, 0};
}

// c may be a or b. The flags are merged, not measured, so they can overstate: a rotation times its
// own inverse is still marked as a rotation.
void GrMatrixMultiply(GrMatrix *c, const GrMatrix *a, const GrMatrix *b) {
    u32 flags = a->flags | b->flags;
    Product(c->m, a->m, b->m);
    c->flags = flags;
}

void GrMatrixMultiplyRows(GrMatrix *c, const GrMatrix *m, const float r0[4], const float r1[4],
                          const float r2[4], u32 flags) {
    float rows[3][4];
    Rows(rows, r0, r1, r2);
    u32 result = m->flags | flags;
    Product(c->m, m->m, rows);
    c->flags = result;
}

void GrMatrixMultiplyRowsLeft(GrMatrix *c, const float r0[4], const float r1[4], const float r2[4],
                              u32 flags, const GrMatrix *m) {
    float rows[3][4];
    Rows(rows, r0, r1, r2);
    u32 result = m->flags | flags;
    Product(c->m, rows, m->m);
    c->flags = result;
}

// Same as multiplying by a translation on the right: v goes through the 3 x 3 part of m first, so
// under a scale of 2 an offset of 3 moves the result by 6.
void GrMatrixTranslate(GrMatrix *c, const GrMatrix *m, const Coord3f *v) {
    Coord3f off = *v;
    if (c != m)
        *c = *m;
    for (unsigned r = 0; r < 3; r++)
        c->m[r][3] += m->m[r][0] * off.x + m->m[r][1] * off.y + m->m[r][2] * off.z;
}

void GrMatrixPreTranslate(GrMatrix *c, const Coord3f *v, const GrMatrix *m) {
    // Copied first, since v may point into c, which the assignment below overwrites.
    Coord3f off = *v;
    if (c != m)
        *c = *m;
    c->m[0][3] += off.x;
    c->m[1][3] += off.y;
    c->m[2][3] += off.z;
}

void GrMatrixFromRows(GrMatrix *m, const float r0[4], const float r1[4], const float r2[4]) {
    Rows(m->m, r0, r1, r2);
    u32 flags = 0;
    // The off-diagonal test is exact, without the tolerance that the scale tests use.
    if (m->m[0][1] != 0 || m->m[0][2] != 0 || m->m[1][0] != 0 || m->m[1][2] != 0 ||
        m->m[2][0] != 0 || m->m[2][1] != 0)
        flags |= GR_MATRIX_ROTATION;
    float q0 = RowLengthSq(*m, 0), q1 = RowLengthSq(*m, 1), q2 = RowLengthSq(*m, 2);
    if (std::fabs(q0 - 1) > FLAG_TOLERANCE || std::fabs(q1 - 1) > FLAG_TOLERANCE ||
        std::fabs(q2 - 1) > FLAG_TOLERANCE) {
        flags |= GR_MATRIX_SCALE;
        // Rows scaled 2, 2, 2 have squares 4, 4, 4 and count as uniform; 1, 1, 2 differ by 3 and
        // do not.
        if (std::fabs(q0 - q1) > FLAG_TOLERANCE || std::fabs(q0 - q2) > FLAG_TOLERANCE)
            flags |= GR_MATRIX_NON_UNIFORM_SCALE;
    }
    m->flags = flags;
}

// x and y are the two rows of a 2D transform with the offset in their z, which moves to the
// translation column: x = (1, 0, 5) shifts by 5 along x. The z row stays 0 0 1 and plays no part
// in the flags.
void GrMatrixFrom2d(GrMatrix *m, const Coord3f *x, const Coord3f *y) {
    Coord3f a = *x, b = *y;
    *m = {{{a.x, a.y, 0, a.z}, {b.x, b.y, 0, b.z}, {0, 0, 1, 0}}, 0};
    if (a.y != 0 || b.x != 0)
        m->flags |= GR_MATRIX_ROTATION;
    float qx = a.x * a.x + a.y * a.y, qy = b.x * b.x + b.y * b.y;
    if (std::fabs(qx - 1) > FLAG_TOLERANCE || std::fabs(qy - 1) > FLAG_TOLERANCE) {
        m->flags |= GR_MATRIX_SCALE;
        if (std::fabs(qx - qy) > FLAG_TOLERANCE)
            m->flags |= GR_MATRIX_NON_UNIFORM_SCALE;
    }
}

void GrMatrixInvert(GrMatrix *m) {
    const float(&a)[3][4] = m->m;
    float cof[3][3];
    for (unsigned r = 0; r < 3; r++) {
        // Cyclic indices give each cofactor its sign already, so no alternating signs are applied.
        unsigned r1 = (r + 1) % 3, r2 = (r + 2) % 3;
        for (unsigned c = 0; c < 3; c++) {
            unsigned c1 = (c + 1) % 3, c2 = (c + 2) % 3;
            cof[r][c] = a[r1][c1] * a[r2][c2] - a[r1][c2] * a[r2][c1];
        }
    }
    float det = a[0][0] * cof[0][0] + a[0][1] * cof[0][1] + a[0][2] * cof[0][2];
    // A reflection has a negative determinant and a perfectly good inverse.
    if (!(std::fabs(det) > SINGULAR_DET)) {
        // The negated test also sends a NaN determinant here. The matrix becomes all zero and
        // keeps its flags; a uniform scale of 0.001 has determinant 1e-9 and already ends up here.
        memset(m->m, 0, sizeof(m->m));
        return;
    }
    float inv[3][4];
    float recip = 1.0f / det;
    for (unsigned r = 0; r < 3; r++)
        for (unsigned c = 0; c < 3; c++)
            inv[r][c] = cof[c][r] * recip;  // the adjugate is the transposed cofactor matrix
    // The inverse's translation is the old one taken through the inverted 3 x 3 part and negated.
    for (unsigned r = 0; r < 3; r++)
        inv[r][3] = -(inv[r][0] * a[0][3] + inv[r][1] * a[1][3] + inv[r][2] * a[2][3]);
    // The array a refers to m itself, so nothing is stored before the last read of it.
    memcpy(m->m, inv, sizeof(inv));
}

// For a rotation with uniform scale s, the inverse of the 3 x 3 part is its transpose divided by s
// squared, so one row's squared length is enough. With scale 2 and x offset 6, w is 1/4, the
// diagonal becomes 0.5 and the offset -(2 * 6) / 4 = -3.
void GrMatrixInvertRigid(GrMatrix *m) {
    const u32 flags = m->flags;
    ASSERT(!(flags & (GR_MATRIX_NON_UNIFORM_SCALE | GR_MATRIX_SHEAR)));
    float w = 1.0f / RowLengthSq(*m, 0);
    float inv[3][4];
    for (unsigned r = 0; r < 3; r++)
        for (unsigned c = 0; c < 3; c++)
            inv[r][c] = m->m[c][r] * w;
    for (unsigned r = 0; r < 3; r++)
        inv[r][3] = -(m->m[0][r] * m->m[0][3] + m->m[1][r] * m->m[1][3] + m->m[2][r] * m->m[2][3]) * w;
    memcpy(m->m, inv, sizeof(inv));
}

// Strips parts of a transform by bit: 1 the translation, 2 the rotation, 4 the scale. Bits 2 and 4
// together leave an identity 3 x 3 part.
void GrMatrixModify(GrMatrix *m, u32 flags) {
    if (flags & 2) {
        for (unsigned r = 0; r < 3; r++) {
            // Without bit 4 the row's length survives on the diagonal, so a first row (0, 3, 4)
            // becomes about (5, 0, 0). It must be read before the row is cleared.
            float diag = (flags & 4) ? 1.0f : FastSqrt(RowLengthSq(*m, r));
            m->m[r][0] = m->m[r][1] = m->m[r][2] = 0;
            m->m[r][r] = diag;
        }
    } else if (flags & 4) {
        for (unsigned r = 0; r < 3; r++) {
            float scale = FastRecipSqrt(RowLengthSq(*m, r));
            for (unsigned c = 0; c < 3; c++)
                m->m[r][c] *= scale;
        }
    }
    if (flags & 1)
        m->m[0][3] = m->m[1][3] = m->m[2][3] = 0;
    if (flags & 4)
        m->flags &= ~(GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE);
    if (flags & 2)
        m->flags &= ~GR_MATRIX_ROTATION;
}

// Relies on the flags: without the scale flag the elements aren't read, and with uniform scale row
// 0 stands for all three. Squares are compared so that only one root is taken.
float GrMatrixGetMaxScale(const GrMatrix *m) {
    if (!(m->flags & GR_MATRIX_SCALE))
        return 1.0f;
    float sq = RowLengthSq(*m, 0);
    if (m->flags & GR_MATRIX_NON_UNIFORM_SCALE) {
        for (unsigned r = 1; r < 3; r++) {
            float q = RowLengthSq(*m, r);
            if (q > sq)
                sq = q;
        }
    }
    return FastSqrt(sq);
}

// Builds the transform that takes origin to zero and a point at distance t along dir to (0, 0, t).
// dir must have unit length, as it is used unchanged for the third row, and up must not be
// parallel to it, or the cross product has no length to divide by.
void GrMatrixSetRayFrame(GrMatrix *m, const Coord3f *origin, const Coord3f *dir, const Coord3f *up) {
    Coord3f a = *origin, b = *dir;
    Coord3f row0 = NormalizeFull(Cross(*up, b));
    Coord3f row1 = NormalizeFull(Cross(b, row0));
    const Coord3f rows[3] = {row0, row1, b};
    for (unsigned r = 0; r < 3; r++) {
        m->m[r][0] = rows[r].x;
        m->m[r][1] = rows[r].y;
        m->m[r][2] = rows[r].z;
        m->m[r][3] = -Dot(rows[r], a);
    }
    m->flags = GR_MATRIX_ROTATION;
}

// Multiplies by the transpose, which undoes a pure rotation. With uniform scale the transpose
// multiplies by the scale once more, so the result is divided by its square.
void GrMatrixInverseTransformVector(const GrMatrix *m, Coord3f *out, float x, float y, float z) {
    const float(&a)[3][4] = m->m;
    Coord3f p = {a[0][0] * x + a[1][0] * y + a[2][0] * z, a[0][1] * x + a[1][1] * y + a[2][1] * z,
                 a[0][2] * x + a[1][2] * y + a[2][2] * z};
    const u32 flags = m->flags;
    if (flags & GR_MATRIX_SCALE) {
        ASSERT(!(flags & GR_MATRIX_NON_UNIFORM_SCALE));
        float w = 1.0f / (a[0][0] * a[0][0] + a[1][0] * a[1][0] + a[2][0] * a[2][0]);
        p = {p.x * w, p.y * w, p.z * w};
    }
    *out = p;
}

// The translation was applied last, so it is taken off first.
void GrMatrixInverseTransformPoint(const GrMatrix *m, Coord3f *out, float x, float y, float z) {
    GrMatrixInverseTransformVector(m, out, x - m->m[0][3], y - m->m[1][3], z - m->m[2][3]);
}

void GrMatrixTransformPoints(const GrMatrix *m, unsigned count, Coord3f *points) {
    const float(&a)[3][4] = m->m;
    for (unsigned i = 0; i < count; i++) {
        Coord3f p = points[i];
        points[i] = {a[0][0] * p.x + a[0][1] * p.y + a[0][2] * p.z + a[0][3],
                     a[1][0] * p.x + a[1][1] * p.y + a[1][2] * p.z + a[1][3],
                     a[2][0] * p.x + a[2][1] * p.y + a[2][2] * p.z + a[2][3]};
    }
}

void GrMatrixTransformVectors(const GrMatrix *m, unsigned count, Coord3f *vectors) {
    const float(&a)[3][4] = m->m;
    for (unsigned i = 0; i < count; i++) {
        Coord3f p = vectors[i];
        vectors[i] = {a[0][0] * p.x + a[0][1] * p.y + a[0][2] * p.z,
                      a[1][0] * p.x + a[1][1] * p.y + a[1][2] * p.z,
                      a[2][0] * p.x + a[2][1] * p.y + a[2][2] * p.z};
    }
}

void GrBoundClear(GrBound *b) {
    *b = {};
}

void GrBoundFromBox(GrBound *b, const Coord3f *min, const Coord3f *max) {
    BoundFromMinMax(b, *min, *max);
    // Half the box diagonal, so the sphere encloses the box: extents 3, 4, 0 give about 5.
    b->m_sphereRadius = FastSqrt(Dot(b->m_boxExtent, b->m_boxExtent));
    CheckBound(*b);
}

// stride is in bytes, and each position is three floats at the start of its element. They are
// copied out bytewise, so they need no alignment.
void GrBoundFromPoints(GrBound *b, unsigned count, const void *points, unsigned stride) {
    if (!count) {
        GrBoundClear(b);
        return;
    }
    auto at = [&](unsigned i) {
        Coord3f p;
        memcpy(&p, (const u8 *)points + (size_t)i * stride, sizeof(p));
        return p;
    };
    Coord3f min = at(0), max = min;
    for (unsigned i = 1; i < count; i++) {
        Coord3f p = at(i);
        min = {std::fmin(min.x, p.x), std::fmin(min.y, p.y), std::fmin(min.z, p.z)};
        max = {std::fmax(max.x, p.x), std::fmax(max.y, p.y), std::fmax(max.z, p.z)};
    }
    BoundFromMinMax(b, min, max);
    float maxSq = 0;
    // The second pass needs the finished centre. Measuring to the points can give a tighter sphere
    // than the box diagonal: (1, 0, 0), (-1, 0, 0), (0, 1, 0) and (0, -1, 0) give 1 rather than
    // 1.41.
    for (unsigned i = 0; i < count; i++) {
        Coord3f p = at(i);
        Coord3f d = {p.x - b->m_center.x, p.y - b->m_center.y, p.z - b->m_center.z};
        maxSq = std::fmax(maxSq, Dot(d, d));
    }
    b->m_sphereRadius = FastSqrt(maxSq);
    CheckBound(*b);
}

// Each sphere is centre x, y, z and radius. The result's sphere surrounds the merged box, so a
// single sphere of radius 1 comes back with radius about 1.73.
void GrBoundFromSpheres(GrBound *b, unsigned count, const float (*spheres)[4]) {
    ASSERT(count);
    Coord3f min = {spheres[0][0] - spheres[0][3], spheres[0][1] - spheres[0][3],
                   spheres[0][2] - spheres[0][3]};
    Coord3f max = {spheres[0][0] + spheres[0][3], spheres[0][1] + spheres[0][3],
                   spheres[0][2] + spheres[0][3]};
    for (unsigned i = 1; i < count; i++) {
        const float *s = spheres[i];
        min = {std::fmin(min.x, s[0] - s[3]), std::fmin(min.y, s[1] - s[3]),
               std::fmin(min.z, s[2] - s[3])};
        max = {std::fmax(max.x, s[0] + s[3]), std::fmax(max.y, s[1] + s[3]),
               std::fmax(max.z, s[2] + s[3])};
    }
    BoundFromMinMax(b, min, max);
    b->m_sphereRadius = FastSqrt(Dot(b->m_boxExtent, b->m_boxExtent));
    if (!BoundIsValid(*b))
        GrBoundClear(b);
}

float GrBoundPlaneDistance(const GrBound *b, const float plane[4]) {
    return PlaneDist(plane, b->m_center);
}

BOOL GrBoundOverlapsBox(const GrBound *b, const Coord3f *min, const Coord3f *max) {
    const float c[3] = {b->m_center.x, b->m_center.y, b->m_center.z};
    const float e[3] = {b->m_boxExtent.x, b->m_boxExtent.y, b->m_boxExtent.z};
    const float lo[3] = {min->x, min->y, min->z};
    const float hi[3] = {max->x, max->y, max->z};
    for (unsigned i = 0; i < 3; i++) {
        float low = c[i] - e[i] > lo[i] ? c[i] - e[i] : lo[i];
        float high = c[i] + e[i] < hi[i] ? c[i] + e[i] : hi[i];
        // Strict, so boxes that only touch don't overlap: spans 0 to 2 and 2 to 5 give low 2 and
        // high 2.
        if (!(low < high))
            return FALSE;
    }
    return TRUE;
}

// spread is the cone's radius gained per unit of distance. At t = 50 with spread 0.1, a sphere of
// radius 2 is hit up to 7 from the axis. Behind the origin t is 0, so only a sphere reaching the
// origin counts.
BOOL GrBoundHitCone(const GrBound *b, const Coord3f *origin, const Coord3f *dir, float spread) {
    float t, missSq;
    RayFoot(*b, *origin, *dir, &t, &missSq);
    return FastSqrt(missSq) <= t * spread + b->m_sphereRadius;
}

float GrBoundRayEntry(const GrBound *b, const Coord3f *origin, const Coord3f *dir) {
    float t, missSq;
    RayFoot(*b, *origin, *dir, &t, &missSq);
    float r2 = b->m_sphereRadius * b->m_sphereRadius;
    if (r2 < missSq)
        return std::numeric_limits<float>::infinity();
    // Steps back from the foot by half the chord: t 10, radius 5 and miss distance 3 enter at 10 -
    // 4 = 6. A negative entry means the origin is already inside, which returns 0.
    float entry = t - FastSqrt(r2 - missSq);
    return entry > 0 ? entry : 0;
}

// Positive plane distances are outside. Planes 0 and 2 are opposite sides, as are 1 and 3; plane 4
// faces the viewer's end, with the far limit at depth behind it. A rejected bound leaves *outDepth
// at 0.
BOOL GrBoundTestView(const GrBound *b, const float (*planes)[4], float depth,
                     unsigned occluderPlaneCount, const float (*occluderPlanes)[4], float *outDepth) {
    *outDepth = 0;
    const Coord3f &c = b->m_center;
    const Coord3f &e = b->m_boxExtent;
    const float m_sphereRadius = b->m_sphereRadius;
    const float radius = m_sphereRadius;
    float minBoxDist = std::fmin(e.x, std::fmin(e.y, e.z));
    ASSERT(minBoxDist <= m_sphereRadius);

    u32 boxPlanes = 0;
    float d4 = PlaneDist(planes[4], c);
    if (d4 > radius || d4 < -depth - radius)
        return FALSE;
    // A box reaches at least its smallest half extent along any unit normal, so with the centre no
    // farther out than that it surely touches the plane. Only a larger distance needs the corner
    // test.
    if (d4 > minBoxDist)
        boxPlanes |= 16;
    // One of each pair of opposite sides: the second only when the sphere clears the first.
    for (unsigned first = 0; first < 2; first++) {
        float d = PlaneDist(planes[first], c);
        if (d > radius)
            return FALSE;
        unsigned tested = first;
        // The sphere lies wholly inside the first plane, so only the opposite one can still reject
        // it. When the sphere crosses the first, the opposite is skipped, which can only keep more
        // bounds.
        if (d < -radius) {
            tested = first + 2;
            d = PlaneDist(planes[tested], c);
            if (d > radius)
                return FALSE;
        }
        if (d > minBoxDist)
            boxPlanes |= 1u << tested;
    }
    for (unsigned k = 0; k < 5; k++) {
        if (!(boxPlanes & (k == 4 ? 16 : 1u << k)))
            continue;
        const float *p = planes[k];
        // The box corner deepest inside the plane; if even that is outside, the whole box is. For
        // plane (1, 0, 0, -10), centre x 13 and extent x 2, the corner is at 11, distance 1, and
        // the bound is rejected.
        Coord3f corner = {c.x + (p[0] > 0 ? -e.x : e.x), c.y + (p[1] > 0 ? -e.y : e.y),
                          c.z + (p[2] > 0 ? -e.z : e.z)};
        if (PlaneDist(p, corner) > 0)
            return FALSE;
    }
    ASSERT(occluderPlaneCount % 5 == 0);
    // Each five planes enclose one hidden region. The sphere must lie wholly inside all five of a
    // single group; partial cover by several groups doesn't add up.
    for (unsigned group = 0; group < occluderPlaneCount; group += 5) {
        unsigned k = 0;
        while (k < 5 && PlaneDist(occluderPlanes[group + k], c) <= -radius)
            k++;
        if (k == 5)
            return FALSE;
    }
    // Depth of the sphere's far end, near 1 at plane 4 and falling to 1/1024 at the far limit.
    // Depth 1000, d4 -490 and radius 10 give about 0.5005. An infinite depth divides infinity by
    // infinity, and the NaN becomes 1/1024.
    float result = (depth + d4 - radius) * 0.99902344f / depth + 1.0f / 1024;
    *outDepth = std::isnan(result) ? 1.0f / 1024 : result;
    return TRUE;
}
