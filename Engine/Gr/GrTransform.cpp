/*
 * Keeps fixed-size matrix stacks for the projection, view, world and texture transforms, and
 * condenses projection and view into a reference-counted view object for culling. A typical
 * operation builds a factor and multiplies it onto a stack's top; on the projection stack the
 * factor's inverse also goes onto a sixth stack, which must take matching pushes, pops and writes
 * to remain its partner. Changed drops the cached view object, and the next request builds one
 * from the two current tops, so occluders belong after the camera setup. Retired view objects wait
 * in a spare list until they are reused or shutdown frees them. Point, vector and screen queries
 * read the stacks directly, without a view object.
 */
#include "Engine/Gr/GrTransform.h"

#include <cmath>

#include "Base/Rtl/Array.h"
#include "Engine/Gr/GrDevice.h"

namespace {

constexpr unsigned PUSH_COUNT = 30;
constexpr unsigned MATRIX_COUNT = 96;
constexpr unsigned INVERSE_STACK = GR_TRANSFORMS;  // the projection's inverse
constexpr float NEAR_FRACTION = 1.0f / 1024;
constexpr float DEPTH_SCALE = 1.0009775f;  // 1024 / 1023: device depth 0 at the near clip plane
constexpr unsigned OCCLUDER_GROW = 16;
constexpr unsigned OCCLUDER_PLANES = 5;

// Slots at or below push[m_pushIndex] belong to outer levels and are never written.
struct Stack {
    // push[n] holds the matrix index that was on top when level n was opened. Level 0 is the base,
    // so 29 nested pushes fit before the assert in Push fires.
    u32 push[PUSH_COUNT];
    u32 m_pushIndex;
    GrMatrix matrices[MATRIX_COUNT];
    u32 m_matrixIndex;

    constexpr Stack() : push{}, m_pushIndex(0), matrices{}, m_matrixIndex(0) {
        // Slot 0 is the base identity. Writable and Restart both step past it at level 0, so it
        // survives there as well.
        matrices[0] = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}, 0};
    }

    GrMatrix &Top() { return matrices[m_matrixIndex]; }
    GrMatrix *Next() {
        m_matrixIndex++;
        ASSERT(m_matrixIndex != MATRIX_COUNT);
        return &matrices[m_matrixIndex];
    }
    // The slot just above the matrix saved by the current level.
    GrMatrix *Restart() {
        // Forgets whatever the current level has stacked up. If the level was opened at index 3
        // and the top is now 7, writing resumes at slot 4 and slot 3 is still there for Pop.
        m_matrixIndex = push[m_pushIndex] + 1;
        ASSERT(m_matrixIndex != MATRIX_COUNT);
        return &matrices[m_matrixIndex];
    }
    // The top, copied into a new slot first when it belongs to the level below.
    GrMatrix *Writable() {
        if (m_matrixIndex != push[m_pushIndex])
            return &Top();
        // The reference is bound before Next moves the index, so it still names the old slot when
        // the copy is made.
        const GrMatrix &top = Top();
        GrMatrix *slot = Next();
        *slot = top;
        return slot;
    }
    void Push() {
        m_pushIndex++;
        ASSERT(m_pushIndex != PUSH_COUNT);
        push[m_pushIndex] = m_matrixIndex;
    }
    void Pop(unsigned popCount) {
        ASSERT(popCount);
        ASSERT(m_pushIndex >= popCount);
        // Several levels unwind in one step by returning to the index saved by the outermost one
        // popped. With push[1] = 3 and push[2] = 5, Pop(2) leaves level 0 and reads push[1], so
        // matrix 3 is on top again.
        m_pushIndex -= popCount;
        m_matrixIndex = push[m_pushIndex + 1];
    }
};

// The extra element is the projection's inverse. GetStack rejects its index, so callers cannot
// name it as a transform; Inverse() is the way in.
Stack s_stack[GR_TRANSFORMS + 1];

Stack &GetStack(unsigned transform) {
    ASSERT(transform < GR_TRANSFORMS);
    return s_stack[transform];
}

Stack &Inverse() {
    return s_stack[INVERSE_STACK];
}

float Dot(const Coord3f &a, const Coord3f &b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

Coord3f Sub(const Coord3f &a, const Coord3f &b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

Coord3f Cross(const Coord3f &a, const Coord3f &b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

Coord3f NormalizeFull(const Coord3f &v) {
    // Needs a vector of non-zero length, since the length is divided by unchecked.
    // GrTransformLookAt tests its vectors before it comes here.
    float len = std::sqrt(Dot(v, v));
    return {v.x / len, v.y / len, v.z / len};
}

GrMatrix FromRowValues(float a00, float a01, float a02, float a03, float a10, float a11, float a12,
                       float a13, float a20, float a21, float a22, float a23, u32 flags) {
    // Arguments run row by row and points are column vectors, so a03, a13 and a23 are the
    // translation.
    return {{{a00, a01, a02, a03}, {a10, a11, a12, a13}, {a20, a21, a22, a23}}, flags};
}

// The inverse of a factor taken as a rotation: transposed, translation -R^T t.
GrMatrix RotationInverse(const GrMatrix &f) {
    // Holds only while the 3 x 3 part is orthonormal, because the transpose stands in for the
    // inverse. A pure move by (5, 0, 0) gives back (-5, 0, 0).
    GrMatrix inv;
    for (unsigned r = 0; r < 3; r++) {
        for (unsigned c = 0; c < 3; c++)
            inv.m[r][c] = f.m[c][r];
        inv.m[r][3] = -(f.m[0][r] * f.m[0][3] + f.m[1][r] * f.m[1][3] + f.m[2][r] * f.m[2][3]);
    }
    inv.flags = f.flags;
    return inv;
}

}  // namespace

// A snapshot of one projection and view pair. A holder that took its own reference keeps these
// values and the id after the stacks have moved on, because a new pair goes into another object.
class CIGrView : public CIGrIdObject {
public:
    // Must remain exactly four floats: GrViewGetInfo casts the occluder array to rows of float[4].
    struct Plane {
        float v[4];
    };

    CIGrView() { m_occluders.SetGrowStep(OCCLUDER_GROW); }
    u32 GetId() const { return m_id; }
    u32 GetType() const { return m_type; }

    float m_depth = 0;
    GrMatrix m_view{};
    GrMatrix m_projection{};
    // Normals point out of the visible volume, so a point inside gives a negative n.p + d for each
    // of the five.
    float m_planes[5][4]{};
    Coord3f m_points[5]{};
    TArray<Plane> m_occluders;
    // Link used by SpareList; null while the view is in use.
    CIGrView *m_nextSpare = nullptr;
};

namespace {

// Views whose last reference went: they keep their occluder arrays for the next build.
struct SpareList {
    CIGrView *head = nullptr;
    CIGrView *tail = nullptr;

    CIGrView *Head() const { return head; }
    // Joins at the tail while TakeHead removes from the front, so the view that has been spare
    // longest is reused first. The spare list holds the object's one remaining reference.
    void Append(CIGrView *view) {
        view->m_nextSpare = nullptr;
        (tail ? tail->m_nextSpare : head) = view;
        tail = view;
    }
    CIGrView *TakeHead() {
        CIGrView *view = head;
        if (view) {
            head = view->m_nextSpare;
            if (!head)
                tail = nullptr;
            view->m_nextSpare = nullptr;
        }
        return view;
    }
};

CIGrView *s_current;
SpareList m_spareList;

void DropCurrent() {
    if (CIGrView *view = s_current) {
        // Cleared before the release, so the cache no longer points at a view that may be on its
        // way to the spare list.
        s_current = nullptr;
        GrViewRelease(view);
    }
}

// A change to the projection or the view invalidates the view object.
void Changed(unsigned transform) {
    // The view object is built from these two stacks alone, so world and texture changes leave it
    // valid.
    if (transform == GR_TRANSFORM_PROJECTION || transform == GR_TRANSFORM_VIEW)
        DropCurrent();
}

// Post-multiplies a factor; on the projection stack the factor's inverse goes in front of the
// stored inverse. makeInverse is called only there.
template <class MakeInverse>
void Apply(unsigned transform, const GrMatrix &factor, MakeInverse makeInverse) {
    Stack &stack = GetStack(transform);
    // Bound before Next, so it refers to the previous top while the product goes to a different
    // slot. Each call uses up one of the 96 slots until a Pop or Restart brings the index back.
    const GrMatrix &old = stack.Top();
    GrMatrixMultiply(stack.Next(), &old, &factor);
    if (transform == GR_TRANSFORM_PROJECTION) {
        GrMatrix inverse = makeInverse();
        Stack &inv = Inverse();
        const GrMatrix &oldInverse = inv.Top();
        // The order is reversed because (P F)^-1 = F^-1 P^-1. Appending the inverse on the right
        // would only work for factors that commute.
        GrMatrixMultiply(inv.Next(), &inverse, &oldInverse);
    }
    Changed(transform);
}

void ApplyRotation(unsigned transform, const GrMatrix &factor) {
    Apply(transform, factor, [&] { return RotationInverse(factor); });
}

// The view's inverse applied to a point of camera space (uniform scale allowed).
Coord3f ViewInverse(const GrMatrix &view, const Coord3f &p) {
    Coord3f out;
    GrMatrixInverseTransformPoint(&view, &out, p.x, p.y, p.z);
    return out;
}

// A unit position of clip space into the world: stored inverse projection, then inverse view.
Coord3f Unproject(float x, float y, float z) {
    // For a perspective projection the input is the position before the divide by w, so x and y
    // must already be multiplied by z. (-1, -1, 1) lands on a far corner and (0, 0, 0) on the eye.
    Coord3f q = {x, y, z};
    GrMatrixTransformPoints(&Inverse().Top(), 1, &q);
    return ViewInverse(GetStack(GR_TRANSFORM_VIEW).Top(), q);
}

void ScaleChecks(unsigned transform, const Coord3f &scale, BOOL exempt) {
    // Exempt texture stacks may mirror with a negative scale. Elsewhere the scale must be
    // positive, and the view may not be scaled through these calls at all.
    if (exempt)
        return;
    ASSERT(scale.x > 0);
    ASSERT(scale.y > 0);
    ASSERT(scale.z > 0);
    ASSERT(transform != GR_TRANSFORM_VIEW);
}

u32 ScaleFlags(const Coord3f &s) {
    // The sum of squared differences tolerates rounding: (1, 1, 1.005) gives 0.000025 and counts
    // as uniform, (1, 1, 1.02) gives 0.0004 and does not. The flag matters later, as QueryMatrix
    // refuses a non-uniform matrix and GrTransformInvert picks its method by it.
    float spread = (s.x - s.y) * (s.x - s.y) + (s.y - s.z) * (s.y - s.z);
    return GR_MATRIX_SCALE | (spread < 0.0001f ? 0u : (u32)GR_MATRIX_NON_UNIFORM_SCALE);
}

// Diagonal scale with an offset, and its inverse.
void ApplyScale(unsigned transform, const Coord3f &scale, const Coord3f &offset, u32 flags) {
    GrMatrix factor = FromRowValues(scale.x, 0, 0, offset.x, 0, scale.y, 0, offset.y, 0, 0, scale.z,
                                    offset.z, flags);
    Apply(transform, factor, [&] {
        ASSERT(scale.x);
        ASSERT(scale.y);
        ASSERT(scale.z);
        // Undoes q = s p + o as p = q / s - o / s. With scale 2 and offset 6, 1 goes to 8, and 8 /
        // 2 - 3 is 1 again.
        return FromRowValues(1 / scale.x, 0, 0, -offset.x / scale.x, 0, 1 / scale.y, 0,
                             -offset.y / scale.y, 0, 0, 1 / scale.z, -offset.z / scale.z, flags);
    });
}

// out[r][c] of the back end's row-vector layout: the transpose of the 3 x 4 with (0, 0, 0, 1).
void RowVectorForm(const GrMatrix &m, float out[16]) {
    for (unsigned r = 0; r < 4; r++) {
        for (unsigned c = 0; c < 3; c++)
            out[4 * r + c] = m.m[c][r];
        out[4 * r + 3] = r == 3 ? 1.0f : 0.0f;
    }
}

// The perspective form: w = z / far, device depth k (1 - 1 / (1024 w)), scaled so that m[2][3]
// is 1.
void PerspectiveForm(const GrMatrix &p, float out[16]) {
    const float(&a)[3][4] = p.m;
    for (unsigned r = 0; r < 4; r++) {
        out[4 * r + 0] = a[0][r];
        out[4 * r + 1] = a[1][r];
        // The third row serves twice, as w and, less the near fraction, as depth. At w = 1/1024
        // the depth is 0; at w = 1 it is 1024/1023 x 1023/1024 = 1.
        out[4 * r + 2] = DEPTH_SCALE * (r == 3 ? a[2][3] - NEAR_FRACTION : a[2][r]);
        out[4 * r + 3] = a[2][r];
    }
    float(*m)[4] = reinterpret_cast<float(*)[4]>(out);
    // Scaling all sixteen values alike leaves the position after the divide unchanged and makes w
    // the camera-space z. With far = 1000 the entry is 0.001 before and 1 after.
    if (m[2][3] != 1) {
        ASSERT(m[2][3]);
        // Copied out first, because the loop overwrites m[2][3] on its way through the array.
        float w = m[2][3];
        for (unsigned i = 0; i < 16; i++)
            out[i] /= w;
        m[2][3] = 1;
    }
    // These hold only if the projection's third row is (0, 0, k, 0). A projection stack that was
    // also rotated out of its z axis or moved along z stops here.
    ASSERT(m[0][3] == 0);
    ASSERT(m[1][3] == 0);
    ASSERT(m[2][3] == 1);
    ASSERT(m[3][3] == 0);
}

void BuildView(CIGrView *view) {
    {
        // A reused view must have given its id back first; GrViewRelease does so before the view
        // becomes spare.
        const u32 m_id = view->m_id, m_type = view->m_type;
        ASSERT(m_id == DDI_INVALID_ID);
        ASSERT(m_type == DDI_IDS);
    }
    view->IdAssign(DDI_ID_VIEW);
    view->m_view = GetStack(GR_TRANSFORM_VIEW).Top();
    view->m_projection = GetStack(GR_TRANSFORM_PROJECTION).Top();

    static const float unit[5][3] = {{0, 0, 0}, {-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}};
    Coord3f *p = view->m_points;
    // Point 0 is the eye for a perspective projection, but the centre of the z = 0 face for an
    // orthographic one. Points 1 to 4 run round the far rectangle from (-1, -1).
    for (unsigned i = 0; i < 5; i++)
        p[i] = Unproject(unit[i][0], unit[i][1], unit[i][2]);

    if (!(view->m_projection.flags & GR_MATRIX_ORTHOGRAPHIC)) {
        // Sides come in the order x = -1, y = -1, x = 1, y = 1, then far. The order inside each
        // triple sets the normal's direction: swapping two indices would turn that plane inward.
        static const unsigned triple[5][3] = {{1, 4, 0}, {2, 1, 0}, {3, 2, 0}, {4, 3, 0}, {1, 2, 3}};
        for (unsigned k = 0; k < 5; k++)
            GrTransformPlaneFromPoints(view->m_planes[k], &p[triple[k][0]], &p[triple[k][1]],
                                       &p[triple[k][2]]);
    } else {
        // Orthographic sides are parallel and do not meet at point 0, so each one takes its third
        // point from the z = 0 face. nearCorner[i] lies opposite p[i + 1], which is why the last
        // index of each triple counts from 0.
        Coord3f nearCorner[4];
        for (unsigned i = 0; i < 4; i++)
            nearCorner[i] = Unproject(unit[i + 1][0], unit[i + 1][1], 0);
        static const unsigned side[4][3] = {{1, 4, 3}, {2, 1, 0}, {3, 2, 1}, {4, 3, 2}};
        for (unsigned k = 0; k < 4; k++)
            GrTransformPlaneFromPoints(view->m_planes[k], &p[side[k][0]], &p[side[k][1]],
                                       &nearCorner[side[k][2]]);
        GrTransformPlaneFromPoints(view->m_planes[4], &p[3], &p[4], &p[1]);
    }

    // Depth runs between the centres of the near clip plane and the far plane. For a centred
    // perspective with far = 1000 it is 1000 - 0.977, about 999.02; an off-centre rectangle gives
    // a longer, slanted span.
    Coord3f nearCentre = Unproject(0, 0, NEAR_FRACTION);
    Coord3f farCentre = {(p[1].x + p[2].x + p[3].x + p[4].x) / 4, (p[1].y + p[2].y + p[3].y + p[4].y) / 4,
                         (p[1].z + p[2].z + p[3].z + p[4].z) / 4};
    Coord3f span = Sub(farCentre, nearCentre);
    view->m_depth = std::sqrt(Dot(span, span));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Stack operations

void GrTransformPush(unsigned transform) {
    // The top matrix is the same after a push, so the cached view object stays valid and Changed
    // is not called.
    GetStack(transform).Push();
    if (transform == GR_TRANSFORM_PROJECTION)
        Inverse().Push();
}

void GrTransformPop(unsigned transform, unsigned popCount) {
    GetStack(transform).Pop(popCount);
    if (transform == GR_TRANSFORM_PROJECTION)
        Inverse().Pop(popCount);
    Changed(transform);
}

void GrTransformPopPush(unsigned transform, unsigned popCount) {
    // Returns to the matrix saved by the outermost popped level and at once opens a new level on
    // it, ready for the next sibling.
    GrTransformPop(transform, popCount);
    GrTransformPush(transform);
}

void GrTransformSetIdentity(unsigned transform) {
    // Affects the current level only: a later Pop still brings back the matrix saved by the push.
    GrMatrixSetIdentity(GetStack(transform).Restart());
    if (transform == GR_TRANSFORM_PROJECTION)
        GrMatrixSetIdentity(Inverse().Restart());
    Changed(transform);
}

void GrTransformSetMatrix(unsigned transform, const GrMatrix *m) {
    GrMatrix copy = *m;
    *GetStack(transform).Restart() = copy;
}

GrMatrix *GrTransformGetMatrix(unsigned transform) {
    // Points into the stack, so later operations may overwrite what it refers to. Writing through
    // it bypasses both Changed and the stored inverse.
    return &GetStack(transform).Top();
}

void GrTransformMultiply(unsigned transform, const float row0[4], const float row1[4],
                         const float row2[4]) {
    GrMatrix factor = FromRowValues(row0[0], row0[1], row0[2], row0[3], row1[0], row1[1], row1[2],
                                    row1[3], row2[0], row2[1], row2[2], row2[3], GR_MATRIX_ROTATION);
    // The rows must form a rotation plus a translation, because the projection's stored inverse is
    // built by transposing them.
    ApplyRotation(transform, factor);
}

void GrTransformTranslate(unsigned transform, const Coord3f *offset) {
    Coord3f v = *offset;
    // Works in the level's own slot, so a run of translations takes at most one new slot where
    // other factors take one each.
    GrMatrix *top = GetStack(transform).Writable();
    GrMatrixTranslate(top, top, &v);
    if (transform == GR_TRANSFORM_PROJECTION) {
        Coord3f back = {-v.x, -v.y, -v.z};
        GrMatrix *inv = Inverse().Writable();
        // The opposite move goes in front of the stored inverse, in line with the reversed order
        // in Apply.
        GrMatrixPreTranslate(inv, &back, inv);
    }
    Changed(transform);
}

void GrTransformRotate(unsigned transform, float angle, const Coord3f *axis) {
    const Coord3f a = *axis;
    float magSq = Dot(a, a);
    // The axis is used as given, not normalised, so a length error inside this tolerance carries
    // into the matrix.
    ASSERT(fabs(magSq - 1.0f) < 0.02f);
    float c = std::cos(angle), s = std::sin(angle), t = 1 - c;
    // The angle is in radians. A quarter turn about (0, 0, 1) has rows (0, 1, 0), (-1, 0, 0), (0,
    // 0, 1), so (1, 0, 0) goes to (0, -1, 0).
    GrMatrix factor = FromRowValues(
        c + t * a.x * a.x, t * a.x * a.y + s * a.z, t * a.x * a.z - s * a.y, 0,  //
        t * a.x * a.y - s * a.z, c + t * a.y * a.y, t * a.y * a.z + s * a.x, 0,  //
        t * a.x * a.z + s * a.y, t * a.y * a.z - s * a.x, c + t * a.z * a.z, 0, GR_MATRIX_ROTATION);
    ApplyRotation(transform, factor);
}

void GrTransformScale(unsigned transform, float scale) {
    if (transform != GR_TRANSFORM_TEXTURE) {
        ASSERT(scale > 0);
        ASSERT(scale < 10000.0f);
        ASSERT(transform != GR_TRANSFORM_VIEW);
    }
    ApplyScale(transform, {scale, scale, scale}, {0, 0, 0}, GR_MATRIX_SCALE);
}

void GrTransformScaleVec(unsigned transform, const Coord3f *pScale) {
    const Coord3f scale = *pScale;
    ScaleChecks(transform, scale,
                transform == GR_TRANSFORM_TEXTURE || transform == GR_TRANSFORM_TEXTURE2);
    ApplyScale(transform, scale, {0, 0, 0}, ScaleFlags(scale));
}

void GrTransformScaleTranslate(unsigned transform, const Coord3f *pScale, const Coord3f *offset) {
    const Coord3f scale = *pScale;
    ScaleChecks(transform, scale, transform == GR_TRANSFORM_TEXTURE);
    ApplyScale(transform, scale, *offset, ScaleFlags(scale));
}

void GrTransformMapRect(unsigned transform, const float src[4], const float dst[4],
                        const float offset[2], const float scale[2], BOOL texForm) {
    ASSERT(transform != GR_TRANSFORM_VIEW);
    float sx = (dst[2] - dst[0]) / (src[2] - src[0]) * scale[0];
    float sy = (dst[3] - dst[1]) / (src[3] - src[1]) * scale[1];
    // The offset is the distance between the rectangle centres, added after scaling. src {-1, -1,
    // 1, 1} and dst {0, 0, 4, 2} give scale (2, 1) and offset (2, 1), so x = -1 goes to 0 and x =
    // 1 to 4. src needs a non-zero width and height.
    float tx = ((dst[2] + dst[0]) - (src[2] + src[0])) / 2 + offset[0];
    float ty = ((dst[3] + dst[1]) - (src[3] + src[1])) / 2 + offset[1];
    u32 flags = 0;
    if (sx != 1 || sy != 1)
        flags = GR_MATRIX_SCALE | (sx != sy ? (u32)GR_MATRIX_NON_UNIFORM_SCALE : 0u);
    // The plain form offsets in column 3; the texture form works on (u, v, 1), so in column 2.
    unsigned col = texForm ? 2 : 3;
    // An offset in column 2 sits inside the 3 x 3 part, which a transpose cannot undo. The shear
    // flag sends GrTransformInvert to the general inverse.
    if (texForm && (tx != 0 || ty != 0))
        flags |= GR_MATRIX_SHEAR;
    GrMatrix factor = FromRowValues(sx, 0, 0, 0, 0, sy, 0, 0, 0, 0, 1, 0, flags);
    factor.m[0][col] = tx;
    factor.m[1][col] = ty;
    Apply(transform, factor, [&] {
        GrMatrix inv = FromRowValues(1 / sx, 0, 0, 0, 0, 1 / sy, 0, 0, 0, 0, 1, 0, flags);
        inv.m[0][col] = -tx / sx;
        inv.m[1][col] = -ty / sy;
        return inv;
    });
}

void GrTransformModify(unsigned transform, u32 flags) {
    // Writable first gives the level its own copy, so the matrix saved by the push is not modified
    // along with it.
    GrMatrixModify(GetStack(transform).Writable(), flags);
    if (transform == GR_TRANSFORM_PROJECTION)
        GrMatrixModify(Inverse().Writable(), flags);
    Changed(transform);
}

void GrTransformInvert(unsigned transform) {
    Stack &stack = GetStack(transform);
    // Copies, not references: after the Pop, Next can return the very slot that held the old top,
    // and the product would overwrite its own input. At least one push must be open, or Pop
    // asserts.
    GrMatrix old = stack.Top();
    stack.Pop(1);
    GrMatrix saved = stack.Top();
    GrMatrix *slot = stack.Next();
    if (transform == GR_TRANSFORM_PROJECTION) {
        // With saved S and S x F on top: the projection becomes F^-1 = (F^-1 S^-1) S, and the
        // inverse stack, from its own saved S^-1, becomes S^-1 x (S x F) = F.
        Stack &inv = Inverse();
        GrMatrix oldInverse = inv.Top();
        inv.Pop(1);
        GrMatrix savedInverse = inv.Top();
        GrMatrixMultiply(slot, &oldInverse, &saved);
        GrMatrixMultiply(inv.Next(), &savedInverse, &old);
    } else {
        // Non-uniform scale and shear need the general inverse; other matrices take the rigid one.
        if (old.flags & (GR_MATRIX_NON_UNIFORM_SCALE | GR_MATRIX_SHEAR))
            GrMatrixInvert(&old);
        else
            GrMatrixInvertRigid(&old);
        GrMatrixMultiply(slot, &old, &saved);
    }
    Changed(transform);
}

void GrTransformMultiplyInverseView(unsigned transform) {
    GrMatrix view = GetStack(GR_TRANSFORM_VIEW).Top();
    GrMatrix factor = view;
    GrMatrixInvertRigid(&factor);
    // The inverse of an inverted view is the view itself, so the projection stack gets the
    // original matrix with no second inversion and its rounding.
    Apply(transform, factor, [&] { return view; });
}

void GrTransformLookAt(unsigned transform, const Coord3f *eye, const Coord3f *target,
                       const Coord3f *up) {
    const Coord3f e = *eye;
    float upMag = std::sqrt(Dot(*up, *up));
    ASSERT(fabs(upMag - 1.0f) < 0.01f);
    Coord3f dir = Sub(*target, e);
    // A camera on its target keeps looking along +z rather than dividing by zero.
    Coord3f f = Dot(dir, dir) > 0 ? NormalizeFull(dir) : Coord3f{0, 0, 1};
    // Up x forward gives the right-hand side in left-handed axes: (0, 1, 0) x (0, 0, 1) = (1, 0,
    // 0).
    Coord3f side = Cross(*up, f);
    // Looking along up leaves no side: the world axis least along the view stands in for up, so
    // a vertical view stays finite.
    if (!(Dot(side, side) > 1e-12f)) {
        // The smallest component marks the axis furthest from parallel to f, so the cross product
        // has a usable length. For f = (0, 1, 0) the x axis is chosen and side becomes (0, 0, 1).
        float ax = fabsf(f.x), ay = fabsf(f.y), az = fabsf(f.z);
        Coord3f other = ay <= ax && ay <= az ? Coord3f{0, 1, 0}
                        : ax <= az           ? Coord3f{1, 0, 0}
                                             : Coord3f{0, 0, 1};
        side = Cross(other, f);
    }
    Coord3f s = NormalizeFull(side);
    Coord3f u = NormalizeFull(Cross(f, s));
    // The rows are the camera axes, and the last column moves the eye to the origin. From (0, 0,
    // -10) looking at the origin, the z offset is 10, so the target ends up at z = 10.
    GrMatrix factor = FromRowValues(s.x, s.y, s.z, -Dot(s, e), u.x, u.y, u.z, -Dot(u, e), f.x, f.y,
                                    f.z, -Dot(f, e), GR_MATRIX_ROTATION);
    ApplyRotation(transform, factor);
}

void GrTransformFrustum(unsigned transform, const float rect[4], float farDist) {
    ASSERT(transform != GR_TRANSFORM_VIEW);
    const float x0 = rect[0], y0 = rect[1], x1 = rect[2], y1 = rect[3], f = farDist;
    // An off-centre rectangle shifts x and y in proportion to z, so the correction sits in column
    // 2 and still centres the picture after the divide by w = z / far.
    float offX = -(x1 + x0) / ((x1 - x0) * f), offY = -(y1 + y0) / ((y1 - y0) * f);
    u32 flags = GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE;
    if (offX != 0 || offY != 0)
        flags |= GR_MATRIX_SHEAR;
    // With rect {-400, -300, 400, 300} and farDist 1000, the point (200, 0, 500) becomes x = 0.5
    // with w = 0.5, which is the right edge at 1.
    GrMatrix factor =
        FromRowValues(2 / (x1 - x0), 0, offX, 0, 0, 2 / (y1 - y0), offY, 0, 0, 0, 1 / f, 0, flags);
    Apply(transform, factor, [&] {
        return FromRowValues((x1 - x0) / 2, 0, (x1 + x0) / 2, 0, 0, (y1 - y0) / 2, (y1 + y0) / 2, 0,
                             0, 0, f, 0, flags);
    });
}

void GrTransformOrtho(unsigned transform, const float rect[4], float depth) {
    const float x0 = rect[0], y0 = rect[1], x1 = rect[2], y1 = rect[3];
    float sx = 2 / (x1 - x0), sy = 2 / (y1 - y0);
    float tx = -(x0 + x1) / (x1 - x0), ty = -(y0 + y1) / (y1 - y0);
    // The orthographic flag makes BuildView use parallel sides and GrViewGetMatrices keep w at 1.
    const u32 flags = GR_MATRIX_ORTHOGRAPHIC | GR_MATRIX_NON_UNIFORM_SCALE | GR_MATRIX_SCALE;
    // Maps the rectangle to -1..1 and z from 0..depth to 0..1. For x from 0 to 640, sx is 2/640
    // and tx is -1, so 640 lands on 1.
    GrMatrix factor = FromRowValues(sx, 0, 0, tx, 0, sy, 0, ty, 0, 0, 1 / depth, 0, flags);
    Apply(transform, factor, [&] {
        return FromRowValues(1 / sx, 0, 0, -tx / sx, 0, 1 / sy, 0, -ty / sy, 0, 0, depth, 0, flags);
    });
}

void GrTransformPerspective(unsigned transform, float fov, float farDist, float aspect,
                            EGrPerspectiveType type) {
    // Half the extent the angle covers on the far plane; the type decides whether that is the
    // diagonal, the width or the height.
    float t = std::tan(fov / 2) * farDist;
    float w, h;
    switch (type) {
    case GR_PERSPECTIVE_DIAGONAL: {
        // Past the cap the height stops shrinking and only the width grows. At aspect 2.4, h is t
        // / 2.04, about 0.49 t, and w about 1.18 t.
        float capped = aspect < 1.777778f ? aspect : 1.777778f;
        h = t / std::sqrt(capped * capped + 1);
        w = h * aspect;
        break;
    }
    case GR_PERSPECTIVE_HORIZONTAL:
        w = t;
        h = w / aspect;
        break;
    case GR_PERSPECTIVE_VERTICAL:
        h = t;
        w = h * aspect;
        break;
    default:
        FATAL("No valid case for switch variable 'EGrPerspectiveType'");
    }
    const float rect[4] = {-w, -h, w, h};
    GrTransformFrustum(transform, rect, farDist);
}

void GrTransformPerspectiveDevice(unsigned transform, float fov, float farDist,
                                  EGrPerspectiveType type) {
    u32 width = GrDeviceGetMetric(nullptr, 10), height = GrDeviceGetMetric(nullptr, 11);
    // A zero width or height falls back to a square aspect, which avoids a division by zero here
    // and in the horizontal case.
    float aspect = width && height ? (float)width / (float)height : 1.0f;
    GrTransformPerspective(transform, fov, farDist, aspect, type);
}

float GrTransformConvertFov(float fov, float aspect, EGrPerspectiveType from, EGrPerspectiveType to) {
    auto valid = [](EGrPerspectiveType type) {
        if (type != GR_PERSPECTIVE_DIAGONAL && type != GR_PERSPECTIVE_HORIZONTAL &&
            type != GR_PERSPECTIVE_VERTICAL)
            FATAL("No valid case for switch variable 'EGrPerspectiveType'");
    };
    valid(from);
    valid(to);
    if (from == to)
        return fov;
    // Each type's half extent on a plane at unit tangent: diagonal sqrt(a^2 + 1), horizontal a,
    // vertical 1.
    auto extent = [&](EGrPerspectiveType type) {
        return type == GR_PERSPECTIVE_DIAGONAL ? std::sqrt(aspect * aspect + 1)
               : type == GR_PERSPECTIVE_HORIZONTAL ? aspect
                                                   : 1.0f;
    };
    // Scales the half-angle's tangent by the ratio of the two extents. A vertical 90 degrees at
    // aspect 16/9 becomes 2 atan(1.7778), about 121.3 degrees horizontally; arguments and result
    // are in radians.
    return 2 * std::atan2(extent(to), extent(from) / std::tan(fov / 2));
}

// ---------------------------------------------------------------------------------------------
// Points and vectors

namespace {

// The matrix a query applies: the top, or its inverse.
GrMatrix QueryMatrix(unsigned transform, BOOL inverse) {
    if (!inverse)
        return GetStack(transform).Top();
    // A projection's non-uniform scale would fail the assert below, so its inverse comes from the
    // stack kept for it.
    if (transform == GR_TRANSFORM_PROJECTION)
        return Inverse().Top();
    GrMatrix m = GetStack(transform).Top();
    const u32 flags = m.flags;
    ASSERT(!(flags & GR_MATRIX_NON_UNIFORM_SCALE));
    GrMatrixInvertRigid(&m);
    return m;
}

}  // namespace

void GrTransformPoints(unsigned transform, BOOL inverse, unsigned count, Coord3f *points) {
    GrMatrix m = QueryMatrix(transform, inverse);
    GrMatrixTransformPoints(&m, count, points);
}

void GrTransformVectors(unsigned transform, BOOL inverse, unsigned count, Coord3f *vectors) {
    GrMatrix m = QueryMatrix(transform, inverse);
    GrMatrixTransformVectors(&m, count, vectors);
}

void GrTransformProjectVectors(unsigned count, float (*vec)[4]) {
    float form[16];
    PerspectiveForm(GetStack(GR_TRANSFORM_PROJECTION).Top(), form);
    for (unsigned i = 0; i < count; i++) {
        // Copied first, since each output component needs all four inputs. The result is not
        // divided by w: after the scaling in PerspectiveForm, w is the camera-space z for an input
        // with w = 1.
        float v[4] = {vec[i][0], vec[i][1], vec[i][2], vec[i][3]};
        for (unsigned c = 0; c < 4; c++)
            vec[i][c] = v[0] * form[c] + v[1] * form[4 + c] + v[2] * form[8 + c] + v[3] * form[12 + c];
    }
}

Coord3f *GrTransformScreenToWorld(Coord3f *out, float x, float y, BOOL farPlane) {
    // For a perspective projection x and y shrink with the depth. With a far rectangle 800 wide at
    // 1000, x = 0.5 gives camera x = 200 on the far plane and 200 / 1024, about 0.195, on the near
    // one.
    float u = farPlane ? 1.0f : NEAR_FRACTION;
    *out = Unproject(x * u, y * u, u);
    return out;
}

Coord3f *GrTransformScreenToDirection(Coord3f *out, float x, float y) {
    // Takes the ray towards the far plane as a vector, so the camera's position does not enter the
    // result.
    Coord3f d = {x, y, 1};
    GrMatrixTransformVectors(&Inverse().Top(), 1, &d);
    GrMatrixInverseTransformVector(&GetStack(GR_TRANSFORM_VIEW).Top(), &d, d.x, d.y, d.z);
    // Holds the squared length going in and its reciprocal square root coming out.
    float scale = Dot(d, d);
    MathFastRecipSqrt(&scale);
    *out = {d.x * scale, d.y * scale, d.z * scale};
    return out;
}

void GrTransformGetProjectionScale(float out[2]) {
    const GrMatrix &p = GetStack(GR_TRANSFORM_PROJECTION).Top();
    // Half the far width over the far distance, which is the tangent of the half angle for a
    // centred frustum: 400 / 1000 = 0.4.
    out[0] = p.m[2][2] / p.m[0][0];
    out[1] = p.m[2][2] / p.m[1][1];
}

void GrTransformPlaneFromPoints(float out[4], const Coord3f *a, const Coord3f *b, const Coord3f *c) {
    // The order of the points chooses the side: (0, 0, 0), (1, 0, 0), (1, 1, 0) give the normal
    // (0, 0, 1). The points must not lie on one line, or the normal has no length.
    Coord3f n = Cross(Sub(*c, *b), Sub(*a, *b));
    float scale = Dot(n, n);
    MathFastRecipSqrt(&scale);
    n = {n.x * scale, n.y * scale, n.z * scale};
    out[0] = n.x;
    out[1] = n.y;
    out[2] = n.z;
    out[3] = -Dot(n, *a);
}

// ---------------------------------------------------------------------------------------------
// View objects

CIGrView *GrTransformGetViewObject() {
    // The cache owns the reference behind the returned pointer. A caller that keeps the view
    // across a projection or view change needs its own through GrViewAddRef.
    if (s_current)
        return s_current;
    auto IGrDeviceGetCount = [] { return GrDeviceExists(); };
    ASSERT(IGrDeviceGetCount());
    CIGrView *view = m_spareList.TakeHead();
    if (!view) {
        view = new CIGrView;
        // Gives a new view the single reference that a spare one already carries, so both arrive
        // at the assert below with a count of 1.
        view->AddRef();
    }
    s_current = view;
    const CIGrView *m_current = view;
    ASSERT(m_current->GetRefCount() == 1);
    BuildView(view);
    return view;
}

void GrTransformAddOccluders(unsigned count, const Coord3f (*quads)[4]) {
    // Occluders attach to the current view object, and a later projection or view change drops it
    // together with them.
    CIGrView *view = GrTransformGetViewObject();
    Coord3f eye = ViewInverse(view->m_view, {0, 0, 0});
    for (unsigned i = 0; i < count; i++) {
        const Coord3f *q = quads[i];
        CIGrView::Plane planes[OCCLUDER_PLANES];
        GrTransformPlaneFromPoints(planes[0].v, &q[0], &q[1], &q[2]);
        const float *n = planes[0].v;
        // Orients the quad's plane so that the eye is on its positive side, whichever way the quad
        // is wound.
        BOOL negate = n[0] * (eye.x - q[0].x) + n[1] * (eye.y - q[0].y) + n[2] * (eye.z - q[0].z) < 0;
        // One plane through the eye and each edge. Reversing the winding flips these along with
        // the quad's own plane, so the single negate corrects all five, and a point hidden behind
        // a convex quad is negative on each of them.
        for (unsigned k = 0; k < 4; k++)
            GrTransformPlaneFromPoints(planes[k + 1].v, &eye, &q[k], &q[(k + 1) % 4]);
        for (CIGrView::Plane &plane : planes) {
            if (negate)
                for (float &v : plane.v)
                    v = -v;
            view->m_occluders.Add(plane);
        }
    }
}

void GrViewAddRef(CIGrView *view) {
    view->AddRef();
}

void GrViewRelease(CIGrView *view) {
    // The last reference is not released but passes to the spare list, which is why a spare view
    // still counts 1.
    if (view->GetRefCount() != 1) {
        view->Release();
        return;
    }
    view->IdGiveBack();
    // Empties the list so that the next user of this object does not inherit the old occluders.
    view->m_occluders.SetCount(0);
    m_spareList.Append(view);
}

CIGrView *GrViewFromId(u32 viewId) {
    return GrIdGet<CIGrView>(DDI_ID_VIEW, viewId);
}

const GrMatrix *GrViewGetMatrix(CIGrView *view) {
    return &view->m_view;
}

// The pointers lead into the view itself, so the caller must hold the view while using them. The
// occluder planes come in groups of five per quad.
void GrViewGetInfo(CIGrView *view, u32 *viewId, const float (**planes)[4], float *depth,
                   unsigned *occluderPlaneCount, const float (**occluderPlanes)[4]) {
    *viewId = view->m_id;
    *planes = view->m_planes;
    *depth = view->m_depth;
    *occluderPlaneCount = view->m_occluders.Count();
    *occluderPlanes = reinterpret_cast<const float(*)[4]>(view->m_occluders.Ptr());
}

void GrViewGetCorners(CIGrView *view, const float (**planes)[4], const Coord3f **points) {
    *planes = view->m_planes;
    *points = view->m_points;
}

void GrViewGetMatrices(u32 viewId, float outView[16], float outProj[16], Coord3f *outEye) {
    CIGrView *view = GrIdGet<CIGrView>(DDI_ID_VIEW, viewId);
    RowVectorForm(view->m_view, outView);
    // The orthographic matrix is already affine and is only transposed. The perspective one needs
    // a fourth column that carries z as w.
    if (view->m_projection.flags & GR_MATRIX_ORTHOGRAPHIC)
        RowVectorForm(view->m_projection, outProj);
    else
        PerspectiveForm(view->m_projection, outProj);
    *outEye = ViewInverse(view->m_view, {0, 0, 0});
}

void GrTransformShutdown() {
    // Comes first so that the cached view, if nobody else holds it, is on the spare list when the
    // loop empties it.
    DropCurrent();
    while (CIGrView *curr = m_spareList.Head()) {
        ASSERT(curr->GetId() == DDI_INVALID_ID);
        ASSERT(curr->GetType() == DDI_IDS);
        ASSERT(curr->GetRefCount() == 1);
        // Unlinked before Release, because the link to the next spare view is stored in the object
        // about to go.
        m_spareList.TakeHead();
        curr->Release();
        ASSERT(curr != m_spareList.Head());
    }
}

void GrTransformResetForTest() {
    // Runs over the inverse stack as well, so that it starts level with the projection stack
    // again.
    for (Stack &stack : s_stack)
        stack = Stack();
}
