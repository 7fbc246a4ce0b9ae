/*
 * Simulates cloth as vertices joined by distance constraints and writes the result out as
 * renderable geometry. GrClothCreate, GrClothSetConstraints, GrClothAddLodLevel and
 * GrClothAddCollider fill a cloth in its own space; the reset in Update then carries the current
 * level to world space, where later steps run. Update keeps the last two states of positions,
 * normals and anchor, and OutputVertices blends between them and moves the blend onto the model's
 * current transforms. GrClothRegister has to run before the first output, since the vertex writers
 * are looked up in a shared table. The on/off switch and the scratch arrays are shared by all
 * cloths as well.
 */
#include "Engine/Gr/GrCloth.h"

#include <math.h>
#include <string.h>

#include <algorithm>
#include <bit>
#include <limits>
#include <unordered_map>

#include "Base/Rtl/Prop.h"
#include "Engine/Gr/GrFvf.h"

namespace {

// The square of a 1/30 second step, the factor on acceleration in the integration. It has to agree
// with GR_CLOTH_STEP, which paces the steps and turns anchor movement into speed.
constexpr float STEP_SQUARED = 1.0f / 900.0f;
// An anchor that moves more than 40 units between two steps counts as teleported, not as moving.
constexpr float JUMP_DISTANCE_SQUARED = 1600.0f;
constexpr float TINY = 1e-8f;
constexpr unsigned COLLIDER_GROWTH = 7;
constexpr unsigned INDEX_GROWTH = 128;
constexpr unsigned MAX_TEX_SETS = 4;
// The back copy of a two-sided cloth still needs 16-bit indices.
constexpr unsigned MAX_TWO_SIDED_VERTICES = 32768;
constexpr float INF = std::numeric_limits<float>::infinity();

BOOL s_enabled = TRUE;
// Shared by every cloth's output; grown to the largest level seen, never shrunk.
TArray<Coord3f> s_skinned, s_outPositions, s_outNormals;
std::unordered_map<u32, const IGrClothWriter *> s_writers;

Coord3f TransformPoint(const GrMatrix &m, const Coord3f &p) {
    return {m.m[0][0] * p.x + m.m[0][1] * p.y + m.m[0][2] * p.z + m.m[0][3],
            m.m[1][0] * p.x + m.m[1][1] * p.y + m.m[1][2] * p.z + m.m[1][3],
            m.m[2][0] * p.x + m.m[2][1] * p.y + m.m[2][2] * p.z + m.m[2][3]};
}

// Leaves out the translation column, and keeps the matrix's scale in the result, so a caller that
// needs a unit vector has to normalise it.
Coord3f TransformVector(const GrMatrix &m, const Coord3f &v) {
    return {m.m[0][0] * v.x + m.m[0][1] * v.y + m.m[0][2] * v.z,
            m.m[1][0] * v.x + m.m[1][1] * v.y + m.m[1][2] * v.z,
            m.m[2][0] * v.x + m.m[2][1] * v.y + m.m[2][2] * v.z};
}

Coord3f Translation(const GrMatrix &m) {
    return {m.m[0][3], m.m[1][3], m.m[2][3]};
}

// The zero test keeps memcpy away from the pointer of an empty array, which may be null.
void CopyPoints(Coord3f *dest, const Coord3f *source, unsigned count) {
    if (count)
        memcpy(dest, source, count * sizeof(Coord3f));
}

Coord3f Lerp(const Coord3f &a, const Coord3f &b, float t) {
    return GrEffectAdd(a, GrEffectScale(GrEffectSub(b, a), t));
}

float FastRecip(float x) {
    MathFastRecip(&x);
    return x;
}

// 1 / sqrt(x) from the float's bits and one refinement step.
float BitRecipSqrt(float x) {
    // Halving the exponent by the shift gives the first guess: x = 4 has bits 0x40800000, the
    // difference is 0x7E000000 and the shift leaves 0x3F000000, which is 0.5. For x = 2 the guess
    // is 0.75 and the next line brings it to about 0.706. Zero gives a large finite number, so
    // scaling a zero normal by it still gives zero.
    const float y0 = std::bit_cast<float>((0xBE800000u - std::bit_cast<u32>(x)) >> 1);
    return y0 * (1.47f - 0.47f * x * y0 * y0);
}

// Interleaves one side of the cloth as position, normal and N texture sets, 6 + 2N floats a
// vertex, so N = 1 takes 32 bytes. That size has to match m_vertexSize, by which OutputVertices
// finds the start of the back copy. BACK negates the normals and changes nothing else.
template <unsigned N, bool BACK>
class CGrClothWriter final : public IGrClothWriter {
public:
    void Write(void *dest, const Coord3f *positions, const Coord3f *normals,
               const float *texCoords, unsigned count) const override {
        float *out = (float *)dest;
        for (unsigned i = 0; i < count; i++) {
            const Coord3f &p = positions[i], &n = normals[i];
            out[0] = p.x;
            out[1] = p.y;
            out[2] = p.z;
            if constexpr (BACK) {
                out[3] = -n.x;
                out[4] = -n.y;
                out[5] = -n.z;
            } else {
                out[3] = n.x;
                out[4] = n.y;
                out[5] = n.z;
            }
            memcpy(out + 6, texCoords + 2 * N * i, 8 * N);
            out += 6 + 2 * N;
        }
    }
};

// The side takes the low bit, so it must be 0 or 1: two texture sets on the back side give key 5.
constexpr u32 WriterKey(unsigned texSets, unsigned side) {
    return texSets << 1 | side;
}

template <unsigned N>
void RegisterWriters() {
    // Static storage keeps the writers alive after the function returns, which the table needs
    // because it holds their addresses.
    static const CGrClothWriter<N, false> front;
    static const CGrClothWriter<N, true> back;
    s_writers.emplace(WriterKey(N, 0), &front);
    s_writers.emplace(WriterKey(N, 1), &back);
}

// Covers both detail levels, not just the current one, so the idle level already has the right
// lengths when SetLod switches to it.
void ScaleRestLengths(CIGrCloth *c, float factor) {
    for (CIGrCloth::ControlPoints &cps : c->m_cps)
        for (CIGrCloth::Constraint &k : cps.constraints)
            k.restLength *= factor;
}

// Makes one pass over the constraints, moving both ends in place, so a later constraint sees what
// earlier ones did and the order affects the result. Locked vertices are moved like the others
// here; Update puts them back at the end of the pass.
void SolveConstraints(CIGrCloth::ControlPoints &cps) {
    Coord3f *p = cps.Cur();
    for (const CIGrCloth::Constraint &k : cps.constraints) {
        Coord3f &pi = p[k.index[0]], &pj = p[k.index[1]];
        const Coord3f d = GrEffectSub(pj, pi);
        const float r = k.restLength;
        // Toward the rest length without a square root: f = 0.5 - r^2 / (|d|^2 + r^2).
        const float total = GrEffectDot(d, d) + r * r;
        // With |d| = 1.1 and r = 1, total is 2.21 and f about 0.0475; both ends move by f * d,
        // which leaves them about 0.9955 apart. At |d| = r the factor f is zero.
        const float a = FastRecip(total);
        const float b = FastRecip(2.0f * r);
        // The cap softens the push on ends that are very close. With |d| = 0.5 and r = 1, 2r /
        // total would be 1.6; held at 1 it gives f = -0.1875 instead of -0.3.
        const float w = std::min(1.0f, 2.0f * r * a);
        const float f = 0.5f * w * (total * b - r);
        pi = GrEffectAdd(pi, GrEffectScale(d, f));
        pj = GrEffectSub(pj, GrEffectScale(d, f));
    }
}

// Pushes the free vertices out of one collider placed by its transform slot's world matrix.
void Collide(const CIGrCloth::Collider &curr, const GrMatrix &mc, Coord3f *v, unsigned first,
             unsigned count) {
    const Coord3f a = TransformPoint(mc, curr.point);
    Coord3f n = TransformVector(mc, curr.vector);
    float len = GrEffectDot(n, n);
    MathFastRecipSqrt(&len);
    n = GrEffectScale(n, len);
    // The radius grows with the matrix's largest scale, so under uneven scaling the collider stays
    // round and takes the widest extent.
    const float r = curr.radius * GrMatrixGetMaxScale(&mc);
    const float r2 = r * r;
    switch (curr.type) {
    case GR_CLOTH_COLLIDER_CYLINDER:
        for (unsigned i = first; i < count; i++) {
            const Coord3f rel = GrEffectSub(v[i], a);
            // Distance along the axis from the collider's point. Vertices behind the point are
            // skipped, while nothing limits t upward, so the cylinder has one open end and runs on
            // without limit along n.
            const float t = GrEffectDot(rel, n);
            if (t < 0)
                continue;
            const Coord3f perp = GrEffectSub(rel, GrEffectScale(n, t));
            const float q = GrEffectDot(perp, perp);
            if (q < r2) {
                // The divisor estimates sqrt(q) by one Newton step from r, which is close near the
                // surface: r = 2 and a distance of 1.8 give 1.81, and the vertex lands at about
                // 1.989. Deeper vertices come out short of the surface and need further passes.
                // TINY keeps the divisor off zero.
                const float k = r / ((r2 + q) / (2.0f * r) + TINY);
                v[i] = GrEffectAdd(GrEffectAdd(a, GrEffectScale(n, t)), GrEffectScale(perp, k));
            }
        }
        break;
    case GR_CLOTH_COLLIDER_PLANE: {
        const float c = GrEffectDot(n, a);
        for (unsigned i = first; i < count; i++) {
            // The plane passes through a and its free side is the one n points to. A vertex behind
            // it moves along n by exactly the missing distance; the radius plays no part.
            const float e = GrEffectDot(n, v[i]);
            if (e < c)
                v[i] = GrEffectAdd(v[i], GrEffectScale(n, c - e));
        }
        break;
    }
    case GR_CLOTH_COLLIDER_SPHERE:
        for (unsigned i = first; i < count; i++) {
            const Coord3f rel = GrEffectSub(v[i], a);
            const float q = GrEffectDot(rel, rel);
            if (q < r2) {
                // Uses the same square root estimate as the cylinder, but on the full offset from
                // the centre. A vertex exactly at the centre has a zero offset and stays there.
                const float k = r / ((q + r2) / (2.0f * r) + TINY);
                v[i] = GrEffectAdd(a, GrEffectScale(rel, k));
            }
        }
        break;
    default:
        FATAL("No valid case for switch variable 'curr->type'");
    }
}

// Entry 0 of the groups names the anchor; a cloth without any group follows transform 0.
unsigned AnchorGroup(const CIGrCloth *c) {
    return c->m_vertGroups.Count() ? c->m_vertGroups[0] : 0;
}

// Group numbers index the transform array directly, so the check has to come before the first
// lookup.
void CheckGroups(const CIGrCloth *c, unsigned transformCount) {
    ASSERT(AnchorGroup(c) < transformCount);
    for (u32 group : c->m_vertGroups)
        ASSERT(group < transformCount);
}

}  // namespace

CIGrCloth::CIGrCloth(unsigned groupCount, const u32 *groupTransformCounts,
                     unsigned transformIndexCount, const u32 *transformIndices)
    : CIGrDynaset(groupCount, groupTransformCounts, transformIndexCount, transformIndices) {
    GrMatrixSetIdentity(&m_anchor);
    GrMatrixSetIdentity(&m_prevAnchor);
    m_colliders.SetGrowStep(COLLIDER_GROWTH);
    m_ib[0].SetGrowStep(INDEX_GROWTH);
    m_ib[1].SetGrowStep(INDEX_GROWTH);
}

// Reports the current detail level, doubled when there is a back copy. Zero while cloth is
// switched off is what OutputVertices asserts in that case.
u32 CIGrCloth::GetVertexCount() {
    if (!s_enabled)
        return 0;
    const u32 count = m_cps[m_lodLevel].GetPositionCount();
    return m_twoSided ? 2 * count : count;
}

u32 CIGrCloth::GetIndexCount() {
    return s_enabled ? m_ib[m_lodLevel].Count() : 0;
}

// Fills one detail level. It reads m_twoSided and m_numLockedVerts, so both must be set before the
// call. Both position buffers get the same points, which means the level starts without velocity.
void CIGrCloth::BuildLevel(unsigned level, unsigned count, const Coord3f *positions,
                           unsigned indexCount, const u16 *indices) {
    ASSERT(indexCount % 3 == 0);
    for (unsigned i = 0; i < indexCount; i++)
        ASSERT(indices[i] < count);
    ControlPoints &cps = m_cps[level];
    cps.current = 0;
    cps.positions[0].Assign(positions, count);
    cps.positions[1].Assign(positions, count);
    TArray<u16> &m_index = m_ib[level];
    m_index.Assign(indices, indexCount);
    if (m_twoSided) {
        // Back triangles refer to a second copy of the vertices placed count further on, with the
        // winding reversed: with 100 vertices, 0, 1, 2 becomes 102, 101, 100. They follow the
        // complete front list, and Update relies on that when it takes the first half as the
        // front.
        for (unsigned i = 0; i < indexCount; i += 3) {
            const u16 back[3] = {(u16)(indices[i + 2] + count), (u16)(indices[i + 1] + count),
                                 (u16)(indices[i] + count)};
            m_index.AddN(back, 3);
        }
    }
    cps.lockedTarget.SetCount(m_numLockedVerts);
}

HGrCloth GrClothCreate(unsigned texSets, unsigned vertexCount, const void *vertices,
                       unsigned indexCount, const u16 *indices, unsigned numLockedVerts,
                       const u32 *vertGroups, unsigned groupCount, const u32 *groupTransformCounts,
                       unsigned transformIndexCount, const u32 *transformIndices, u32 flags) {
    ASSERT(PropIsInteractive());
    ASSERT(texSets >= 1 && texSets <= MAX_TEX_SETS);
    ASSERT(numLockedVerts <= vertexCount);
    ASSERT(vertexCount <= (flags & GR_CLOTH_TWO_SIDED ? MAX_TWO_SIDED_VERTICES : 65536u));
    auto *ptr = new CIGrCloth(groupCount, groupTransformCounts, transformIndexCount,
                              transformIndices);
    ptr->m_flags = flags;
    ptr->m_twoSided = (flags & GR_CLOTH_TWO_SIDED) != 0;
    ptr->m_texSets = texSets;
    // Sets one bit per texture set from bit 8 upward, so two sets give 0x300, plus position and
    // normal.
    ptr->m_fvf = ((1u << texSets) - 1) << 8 | GR_FVF_POSITION | GR_FVF_NORMAL;
    ptr->m_vertexSize = GrFvfGetVertexSize(ptr->m_fvf);
    ptr->m_numLockedVerts = numLockedVerts;

    // The source vertices hold a position and the texture sets but no normal, so their stride is
    // 12 bytes less than that of the output.
    const unsigned stride = 12 + 8 * texSets;
    const u8 *src = (const u8 *)vertices;
    TArray<Coord3f> &m_restPositions = ptr->m_restPositions;
    m_restPositions.SetCount(vertexCount);
    ptr->m_texCoords.SetCount(2 * texSets * vertexCount);
    for (unsigned i = 0; i < vertexCount; i++) {
        memcpy(&m_restPositions[i], src + stride * i, 12);
        memcpy(ptr->m_texCoords.Ptr(2 * texSets * i), src + stride * i + 12, 8 * texSets);
    }
    // Without GR_CLOTH_ALL_GROUPS just the locked vertices have a transform group, and vertGroups
    // is read for that many entries. A null vertGroups puts them on transform 0.
    const unsigned groups = flags & GR_CLOTH_ALL_GROUPS ? vertexCount : numLockedVerts;
    ptr->m_vertGroups.SetCount(groups);
    if (vertGroups && groups)
        memcpy(ptr->m_vertGroups.Ptr(), vertGroups, (size_t)groups * 4);
    else
        ptr->m_vertGroups.Zero(0, groups);
    ptr->BuildLevel(0, vertexCount, m_restPositions.Ptr(), indexCount, indices);
    ptr->m_cps[0].lockedRest.Assign(m_restPositions.Ptr(), numLockedVerts);
    ptr->m_normals.SetCount(vertexCount);
    ptr->m_normals.Zero(0, vertexCount);
    ptr->m_normalsPrev.SetCount(vertexCount);
    ptr->m_normalsPrev.Zero(0, vertexCount);
    return HandleCreate<HGrCloth>(ptr, "HGrCloth", GR_GEOMETRY_KEY);
}

// The handle may name another kind of dynaset; the cast then gives null and the assertion stops
// it.
CIGrCloth *GrClothFromHandle(HGrCloth cloth) {
    CIGrCloth *ptr = dynamic_cast<CIGrCloth *>(GrDynasetFromHandle((HGrDynaset)cloth));
    ASSERT(ptr);
    return ptr;
}

// Replaces the level's constraints. Update multiplies the stored lengths by the anchor's scale at
// the reset and by the change of scale later, so lengths set after the reset have to be given at
// the current scale.
void GrClothSetConstraints(HGrCloth cloth, unsigned level, unsigned count, const u16 *pairs,
                           const float *restLengths) {
    CIGrCloth *ptr = GrClothFromHandle(cloth);
    ASSERT(level < 2);
    CIGrCloth::ControlPoints &cps = ptr->m_cps[level];
    const unsigned m_count = cps.GetPositionCount();
    cps.constraints.SetCount(count);
    for (unsigned i = 0; i < count; i++) {
        CIGrCloth::Constraint *curr = &cps.constraints[i];
        *curr = {{pairs[2 * i], pairs[2 * i + 1]}, restLengths[i]};
        ASSERT(curr->index[0] < m_count);
        ASSERT(curr->index[1] < m_count);
    }
    // Fixes the solving order regardless of the order of the input, and walks the vertices roughly
    // in memory order. Pairs that are equal keep their given order.
    std::stable_sort(cps.constraints.begin(), cps.constraints.end(),
                     [](const CIGrCloth::Constraint &a, const CIGrCloth::Constraint &b) {
                         return a.index[0] != b.index[0] ? a.index[0] < b.index[0]
                                                         : a.index[1] < b.index[1];
                     });
}

// Adds the one coarser level, made of the first vertexCount vertices of level 0. The locked
// vertices come first and must all be kept.
void GrClothAddLodLevel(HGrCloth cloth, unsigned vertexCount, unsigned indexCount,
                        const u16 *indices, const float *weights, const u16 *sources) {
    CIGrCloth *ptr = GrClothFromHandle(cloth);
    const unsigned m_numLockedVerts = ptr->m_numLockedVerts, m_numLodLevels = ptr->m_numLodLevels;
    CIGrCloth::ControlPoints *m_cps = ptr->m_cps;
    ASSERT(vertexCount >= m_numLockedVerts);
    ASSERT(vertexCount <= m_cps[0].GetPositionCount());
    ASSERT(m_numLodLevels == 1);
    ptr->BuildLevel(1, vertexCount, m_cps[0].Cur(), indexCount, indices);
    // The locked vertices are shared, so are their rest places in the cloth's space.
    m_cps[1].lockedRest = m_cps[0].lockedRest;
    // Entry i rebuilds fine vertex vertexCount + i as a weighted sum of three coarse vertices. The
    // sources must be coarse ones because SetLod reads them from the coarse level.
    const unsigned extra = m_cps[0].GetPositionCount() - vertexCount;
    ptr->m_rebuild.SetCount(extra);
    for (unsigned i = 0; i < extra; i++) {
        CIGrCloth::Rebuild &r = ptr->m_rebuild[i];
        for (unsigned k = 0; k < 3; k++) {
            r.weight[k] = weights[3 * i + k];
            r.source[k] = sources[3 * i + k];
            ASSERT(r.source[k] < vertexCount);
        }
    }
    ptr->m_numLodLevels = 2;
}

void CIGrCloth::SetLod(unsigned level) {
    if (level > m_numLodLevels - 1)
        level = m_numLodLevels - 1;
    if (level == m_lodLevel)
        return;
    const unsigned newLod = level;
    // With no time left to wait, the next Update that gets past its dt test steps at once, and
    // until then OutputVertices shows the newest positions.
    m_stepTime = 0;
    ControlPoints &from = m_cps[m_lodLevel], &to = m_cps[newLod];
    const unsigned oldCount = from.GetPositionCount(), newCount = to.GetPositionCount();
    // Both normal arrays must match the new level's vertex count, which OutputVertices asserts.
    // Added entries stay zero until the next step computes them.
    for (TArray<Coord3f> *normals : {&m_normals, &m_normalsPrev}) {
        const unsigned had = normals->Count();
        normals->SetCount(newCount);
        if (newCount > had)
            normals->Zero(had, newCount - had);
    }
    const unsigned shared = std::min(oldCount, newCount);
    // Copying the current and the previous positions carries the velocity over to the new level.
    CopyPoints(to.Cur(), from.Cur(), shared);
    CopyPoints(to.Prev(), from.Prev(), shared);
    if (newCount > oldCount) {
        ASSERT(newLod == 0 && m_lodLevel == 1);
        const Coord3f *p = from.Cur();
        for (unsigned i = oldCount; i < newCount; i++) {
            const Rebuild &r = m_rebuild[i - oldCount];
            Coord3f v = GrEffectScale(p[r.source[0]], r.weight[0]);
            v = GrEffectAdd(v, GrEffectScale(p[r.source[1]], r.weight[1]));
            v = GrEffectAdd(v, GrEffectScale(p[r.source[2]], r.weight[2]));
            // Writing the same point to both buffers gives a rebuilt vertex no velocity of its
            // own.
            to.Cur()[i] = v;
            to.Prev()[i] = v;
        }
    }
    m_lodLevel = newLod;
}

void GrClothSetLod(HGrCloth cloth, unsigned level) {
    GrClothFromHandle(cloth)->SetLod(level);
}

// Weights cover the free vertices of level 0, in order. Setting the flag does not add groups, so
// the cloth must have been created with a group for each vertex; a cloth created with
// GR_CLOTH_ALL_GROUPS needs these weights before its output.
void GrClothSetSoftLock(HGrCloth cloth, unsigned count, const float *weights) {
    CIGrCloth *ptr = GrClothFromHandle(cloth);
    const CIGrCloth::ControlPoints *m_cps = ptr->m_cps;
    ASSERT(count == m_cps[0].GetPositionCount() - ptr->m_numLockedVerts);
    ptr->m_softLock.Assign(weights, count);
    ptr->m_flags |= GR_CLOTH_ALL_GROUPS;
}

void GrClothAddCollider(HGrCloth cloth, u32 type, u32 transformSlot, const Coord3f *point,
                        const Coord3f *vector, float radius) {
    GrClothFromHandle(cloth)->m_colliders.Add({type, transformSlot, *point, *vector, radius});
}

// Runs at most one fixed step: set up the anchor, integrate, solve, then rebuild bounds and
// normals. A pending reset lets a call with zero dt through, so a new pose need not wait for time
// to pass.
void CIGrCloth::Update(float dt, unsigned iterations, CIGrModel *model, unsigned submodel,
                       Coord3f acceleration, float inertia) {
    if (!s_enabled || (dt < TINY && !m_resetPending))
        return;
    // m_stepTime is the time left until the next step. With half a step left, a dt of 0.75 steps
    // gives -0.25, so the cloth steps and 0.75 remains.
    m_stepTime -= dt;
    if (m_stepTime > 0)
        return;
    // At most one step a call: a longer backlog is dropped.
    m_stepTime += GR_CLOTH_STEP;
    if (m_stepTime < 0)
        m_stepTime = 0;
    // The anchor's speed is divided by inertia below; a zero becomes a tiny value, which means a
    // very strong pull instead of a division by zero.
    if (inertia == 0)
        inertia = TINY;

    m_debugId = IGrModelGetDebugId(model);
    unsigned transformCount;
    const GrMatrix *w;
    IGrModelGetSubmodelTransforms(model, submodel, &transformCount, &w);
    CheckGroups(this, transformCount);
    const GrMatrix anchor = w[AnchorGroup(this)];
    ControlPoints &cps = m_cps[m_lodLevel];
    const unsigned count = cps.GetPositionCount();

    BOOL jump = FALSE;
    if (m_resetPending) {
        // The positions are still in the cloth's space here and become world positions, with no
        // velocity. Rest lengths must follow the anchor's scale, or the constraints would pull a
        // scaled cloth back to its unscaled size.
        m_anchor = m_prevAnchor = anchor;
        m_anchorScale = GrMatrixGetMaxScale(&anchor);
        if (m_anchorScale != 1.0f)
            ScaleRestLengths(this, m_anchorScale);
        for (unsigned i = 0; i < count; i++)
            cps.Cur()[i] = cps.Prev()[i] = TransformPoint(anchor, cps.Cur()[i]);
        m_resetPending = FALSE;
        jump = TRUE;
    }
    // On a teleport the whole cloth is shifted by the anchor's translation, so the constraints do
    // not have to drag it across the gap. Right after a reset delta is zero.
    const Coord3f delta = GrEffectSub(Translation(anchor), Translation(m_anchor));
    if (GrEffectDot(delta, delta) > JUMP_DISTANCE_SQUARED) {
        for (unsigned i = 0; i < count; i++) {
            cps.Cur()[i] = GrEffectAdd(cps.Cur()[i], delta);
            cps.Prev()[i] = GrEffectAdd(cps.Prev()[i], delta);
        }
        jump = TRUE;
    }
    // After a jump both anchors are the same, so output does not blend from the old place and the
    // pull below sees no movement.
    m_prevAnchor = jump ? anchor : m_anchor;
    m_anchor = anchor;
    const float scale = GrMatrixGetMaxScale(&anchor);
    if (fabsf(scale - m_anchorScale) > TINY) {
        // The lengths already contain the old scale, so just the ratio is applied: going from 2 to
        // 3 multiplies them by 1.5.
        ScaleRestLengths(this, scale / m_anchorScale);
        m_anchorScale = scale;
    }

    // The anchor's velocity pulls the free vertices against its motion.
    const Coord3f d = GrEffectSub(Translation(m_anchor), Translation(m_prevAnchor));
    float len = GrEffectDot(d, d);
    MathFastSqrt(&len);
    if (len > TINY && !jump) {
        const float speed = len / GR_CLOTH_STEP;
        acceleration =
            GrEffectSub(acceleration, GrEffectScale(GrEffectScale(d, 1.0f / len), speed / inertia));
    }

    ASSERT(m_vertGroups.Count() >= m_numLockedVerts);
    {
        // Verlet integration: the new position is 2 * cur - prev plus the acceleration term, so 4
        // then 5 leads to 6. It overwrites the older buffer, and flipping current afterwards makes
        // that buffer the newest.
        const Coord3f step = GrEffectScale(acceleration, STEP_SQUARED);
        Coord3f *cur = cps.Cur(), *prev = cps.Prev();
        for (unsigned i = 0; i < count; i++)
            prev[i] = GrEffectAdd(GrEffectSub(GrEffectScale(cur[i], 2.0f), prev[i]), step);
        cps.current ^= 1;
    }
    for (unsigned j = 0; j < m_numLockedVerts; j++)
        cps.lockedTarget[j] = TransformPoint(w[m_vertGroups[j]], cps.lockedRest[j]);

    // Colliders come after the constraints so that a constraint does not pull a vertex back in at
    // the end of the pass. The locked vertices go last, which puts them exactly on their targets
    // whatever the solver did.
    for (unsigned pass = 0; pass < iterations; pass++) {
        SolveConstraints(cps);
        for (const Collider &curr : m_colliders)
            Collide(curr, *IGrModelGetTransformMatrix(model, curr.transformSlot), cps.Cur(),
                    m_numLockedVerts, count);
        CopyPoints(cps.Cur(), cps.lockedTarget.Ptr(), m_numLockedVerts);
    }
    // Dropping the old positions removes the velocity built up across the jump, and keeps output
    // from sweeping between two distant places.
    if (jump)
        CopyPoints(cps.Prev(), cps.Cur(), count);

    // The bound in the anchor's space: the box around the eight carried corners of the world box.
    Coord3f lo = {INF, INF, INF}, hi = {-INF, -INF, -INF};
    for (unsigned i = 0; i < count; i++) {
        const Coord3f &p = cps.Cur()[i];
        lo = {fminf(lo.x, p.x), fminf(lo.y, p.y), fminf(lo.z, p.z)};
        hi = {fmaxf(hi.x, p.x), fmaxf(hi.y, p.y), fmaxf(hi.z, p.z)};
    }
    if (count) {
        Coord3f boxLo = {INF, INF, INF}, boxHi = {-INF, -INF, -INF};
        // The three bits of corner choose low or high on x, y and z: corner 5 takes hi.x, lo.y and
        // hi.z.
        for (unsigned corner = 0; corner < 8; corner++) {
            Coord3f c;
            GrMatrixInverseTransformPoint(&m_anchor, &c, corner & 1 ? hi.x : lo.x,
                                          corner & 2 ? hi.y : lo.y, corner & 4 ? hi.z : lo.z);
            boxLo = {fminf(boxLo.x, c.x), fminf(boxLo.y, c.y), fminf(boxLo.z, c.z)};
            boxHi = {fmaxf(boxHi.x, c.x), fmaxf(boxHi.y, c.y), fmaxf(boxHi.z, c.z)};
        }
        GrDynasetSetBounds(this, &boxLo, &boxHi);
    } else {
        GrDynasetClearBounds(this);
    }

    // Normals: area-weighted face normals of the front triangles.
    const TArray<Coord3f> &a = m_normals, &b = m_normalsPrev;
    ASSERT(a.Count() == b.Count());
    // The last step's normals become the previous ones, and the older array is cleared because the
    // loop below adds to it.
    std::swap(m_normals, m_normalsPrev);
    m_normals.Zero(0, m_normals.Count());
    const TArray<u16> &ib = m_ib[m_lodLevel];
    // Back triangles index past the end of m_normals, which has one entry per simulated vertex, so
    // they must be left out.
    const unsigned front = m_twoSided ? ib.Count() / 2 : ib.Count();
    const Coord3f *p = cps.Cur();
    for (unsigned i = 0; i + 2 < front; i += 3) {
        const u16 i0 = ib[i], i1 = ib[i + 1], i2 = ib[i + 2];
        const Coord3f n = GrEffectCross(GrEffectSub(p[i1], p[i0]), GrEffectSub(p[i2], p[i0]));
        for (u16 v : {i0, i1, i2})
            m_normals[v] = GrEffectAdd(m_normals[v], n);
    }
    if (m_flags & GR_CLOTH_NORMALIZE)
        for (Coord3f &n : m_normals)
            n = GrEffectScale(n, BitRecipSqrt(GrEffectDot(n, n)));
}

void GrClothUpdate(HGrCloth cloth, float dt, unsigned iterations, HGrModel model,
                   unsigned submodel, const Coord3f *acceleration, float inertia) {
    GrClothFromHandle(cloth)->Update(dt, iterations, GrModelFromHandle(model), submodel,
                                     *acceleration, inertia);
}

// Writes the blended cloth in the space of the given matrices. The counts must be those that
// GetVertexCount and GetIndexCount report for the current level.
void CIGrCloth::OutputVertices(u32 vertexCount, void *vertices, u32 vertexFvf, u32 indexCount,
                               u16 *indices, const GrMatrix *matrix, CIGrView *, BOOL *transformed,
                               u32) {
    ASSERT(vertexFvf == m_fvf);
    *transformed = TRUE;
    // Switched off, the cloth reported no geometry.
    if (!s_enabled) {
        ASSERT(vertexCount == 0 && indexCount == 0);
        return;
    }
    ASSERT(indexCount == m_ib[m_lodLevel].Count());
    const unsigned verts = m_cps[m_lodLevel].GetPositionCount();
    ASSERT(vertexCount == (m_twoSided ? 2 * verts : verts));
    ASSERT(verts <= m_restPositions.Count());
    ASSERT(verts == m_normals.Count() && verts == m_normalsPrev.Count());

    // The simulated state, one step behind, re-based onto the model's current transform.
    const float t = 1.0f - m_stepTime / GR_CLOTH_STEP;
    GrMatrix inter;
    for (unsigned r = 0; r < 3; r++)
        for (unsigned c = 0; c < 4; c++)
            inter.m[r][c] =
                m_prevAnchor.m[r][c] + (m_anchor.m[r][c] - m_prevAnchor.m[r][c]) * t;
    inter.flags = m_prevAnchor.flags | m_anchor.flags;
    GrMatrixInvert(&inter);
    GrMatrix rebase;
    // Takes world points back through the blended anchor and out through the current one. With the
    // blended anchor at x = 10 and the current one at x = 12, unrotated, the vertices move by 2
    // and the cloth does not trail its model.
    GrMatrixMultiply(&rebase, &matrix[AnchorGroup(this)], &inter);

    for (TArray<Coord3f> *scratch : {&s_skinned, &s_outPositions, &s_outNormals})
        if (scratch->Count() < verts)
            scratch->SetCount(verts);
    Coord3f *out = s_outPositions.Ptr(), *skinned = s_skinned.Ptr();
    const BOOL soft = (m_flags & GR_CLOTH_ALL_GROUPS) != 0;
    // Free vertices need a skinned place just for soft locking; otherwise the locked ones are
    // enough.
    const unsigned skinnedCount = soft ? verts : std::min(verts, m_numLockedVerts);
    if (soft)
        ASSERT(m_vertGroups.Count() >= verts);
    for (unsigned j = 0; j < skinnedCount; j++)
        skinned[j] = TransformPoint(matrix[m_vertGroups[j]], m_restPositions[j]);
    // Locked vertices take their skinned place directly, so they stay on the model without the
    // simulation's delay.
    CopyPoints(out, skinned, std::min(verts, m_numLockedVerts));
    ControlPoints &cps = m_cps[m_lodLevel];
    const Coord3f *cur = cps.Cur(), *prev = cps.Prev();
    if (soft)
        ASSERT(m_softLock.Count() == m_cps[0].GetPositionCount() - m_numLockedVerts);
    // A weight of 0 keeps the simulated place and 1 the skinned one. Weights start at the first
    // free vertex, so with 10 locked vertices, vertex 12 uses entry 2. Level 1 shares the first
    // entries, as its vertices are the first of level 0.
    for (unsigned i = m_numLockedVerts; i < verts; i++) {
        const Coord3f q = TransformPoint(rebase, Lerp(prev[i], cur[i], t));
        out[i] = soft ? Lerp(q, skinned[i], m_softLock[i - m_numLockedVerts]) : q;
    }
    Coord3f *normals = s_outNormals.Ptr();
    for (unsigned i = 0; i < verts; i++)
        normals[i] = TransformVector(rebase, m_lodLevel == 0
                                                 ? Lerp(m_normalsPrev[i], m_normals[i], t)
                                                 : m_normals[i]);

    // The lookup fails if GrClothRegister has not run.
    const IGrClothWriter *output = GrClothFindWriter(m_texSets, 0);
    ASSERT(output);
    output->Write(vertices, out, normals, m_texCoords.Ptr(), verts);
    if (m_twoSided) {
        output = GrClothFindWriter(m_texSets, 1);
        ASSERT(output);
        // The back copy starts right after the front vertices, where the offset indices made in
        // BuildLevel expect it.
        output->Write((u8 *)vertices + (size_t)verts * m_vertexSize, out, normals,
                      m_texCoords.Ptr(), verts);
    }
    if (indexCount)
        memcpy(indices, m_ib[m_lodLevel].Ptr(), indexCount * sizeof(u16));
}

// Applies to all cloths at once. Their state is kept while off, and the first step after switching
// on again treats a far-moved anchor as a jump.
void GrClothEnable(BOOL on) {
    s_enabled = on;
}

const IGrClothWriter *GrClothFindWriter(unsigned texSets, unsigned side) {
    auto found = s_writers.find(WriterKey(texSets, side));
    return found == s_writers.end() ? nullptr : found->second;
}

// A filled table ends the call at once, so repeated calls change nothing.
void GrClothRegister() {
    if (!s_writers.empty())
        return;
    RegisterWriters<1>();
    RegisterWriters<2>();
    RegisterWriters<3>();
    RegisterWriters<4>();
}
