// The pose of an instance's bones at its sequences' times, with what hangs on them (lights, action
// points, linked instances, emitters, streaks), its texture animations, and the choice of detail.
#include <algorithm>
#include <cstring>
#include <tuple>

#include "Engine/Gr/GrModelInt.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Model/MdlAnim.h"
#include "Engine/Model/MdlFile.h"

namespace {

enum : u32 {
    // The low byte encodes the tree in a flat bone list: it says how many matrices to pop before
    // the bone's own push, so 0 makes the bone a child of the one before and 1 a sibling.
    BONE_POP_MASK    = 0xFF,
    BONE_LIGHT       = 0x4000000,
    BONE_NO_SLOT     = 0x10000000,
    BONE_BILLBOARD   = 0x40000000,
    BONE_UPRIGHT     = 0x80000000,
};

const Coord3f kForward{0, 1, 0}, kUp{0, 0, -1};
constexpr float kIdentityQuat[4] = {0, 0, 0, 1};

Coord3f Vec(const u8 *p, size_t at) {
    return {MdlFloat(p, at), MdlFloat(p, at + 4), MdlFloat(p, at + 8)};
}

// A bone's three tracks within its record: head 16 bytes, three key counts, then the tracks.
struct Bone {
    Coord3f pivot;
    u32 flags;
    u32 n[3];
    const u8 *track[3];  // position, rotation, scale
};

// The track pointers borrow the skeleton's bytes. An index past the skeleton's bones gives false
// and leaves *bone unwritten, so callers test the result before reading a count; this lets a
// sequence's skeleton have fewer bones than the model's.
bool ReadBone(const CModelSkel *skel, u32 index, Bone *bone) {
    if (index >= skel->m_boneCount)
        return false;
    const u8 *rec = skel->m_bones[index].data();
    bone->pivot = Vec(rec, 0);
    bone->flags = MdlWord(rec, 12);
    const u8 *p = rec + 22;
    static const size_t kValueBytes[3] = {12, 16, 12};
    for (int t = 0; t < 3; ++t) {
        u16 n;
        memcpy(&n, rec + 16 + 2 * t, 2);
        bone->n[t] = n;
        bone->track[t] = p;
        // A track is n 4-byte times, then n values. Counts of 2, 3 and 0 put position at 22,
        // rotation at 22 + 2 * 16 = 54 and scale at 54 + 3 * 20 = 114.
        p += n * (4 + kValueBytes[t]);
    }
    return true;
}

// One side of a blend: a bone of a skeleton at a time with a weight.
struct Side {
    const CModelSkel *skel;
    i32 time;
    float weight;
};

// Both pose rules call this after rotation and before scale. Upright wins when a bone has both
// flags.
void Billboard(u32 flags) {
    if (!(flags & (BONE_BILLBOARD | BONE_UPRIGHT)))
        return;
    const ModelView &view = IModelViewTop();
    GrTransformModify(GR_TRANSFORM_WORLD, 2);
    const float(*m)[4] = (flags & BONE_UPRIGHT) ? view.upright : view.billboard;
    GrTransformMultiply(GR_TRANSFORM_WORLD, m[0], m[1], m[2]);
}

// The single rule: one side at full weight.
void PoseSingle(const Bone &own, const Side &a, u32 index) {
    Bone b;
    bool has = ReadBone(a.skel, index, &b);
    Coord3f t = own.pivot;
    if (has && b.n[0]) {
        Coord3f p = MdlKeyVector(b.track[0], b.n[0], a.time);
        t = {t.x + p.x, t.y + p.y, t.z + p.z};
    }
    if (has && b.n[1]) {
        float q[4], rows[3][4];
        MdlKeyRotation(b.track[1], b.n[1], a.time, q);
        MdlRotationRows(q, t, rows);
        GrTransformMultiply(GR_TRANSFORM_WORLD, rows[0], rows[1], rows[2]);
    } else {
        GrTransformTranslate(GR_TRANSFORM_WORLD, &t);
    }
    Billboard(own.flags);
    if (has && b.n[2]) {
        Coord3f s = MdlKeyVector(b.track[2], b.n[2], a.time);
        GrTransformScaleVec(GR_TRANSFORM_WORLD, &s);
    }
}

// The blend rule: side a at 1 - x, side b at x (weights carried by the sides).
void PoseBlend(const Bone &own, const Side &a, const Side &b, u32 index) {
    Bone ba, bb;
    bool hasA = ReadBone(a.skel, index, &ba), hasB = ReadBone(b.skel, index, &bb);
    Coord3f t = own.pivot;
    for (const auto &[has, bone, side] : {std::tuple(hasA, &ba, &a), std::tuple(hasB, &bb, &b)})
        if (has && bone->n[0]) {
            Coord3f p = MdlKeyVector(bone->track[0], bone->n[0], side->time);
            t = {t.x + side->weight * p.x, t.y + side->weight * p.y, t.z + side->weight * p.z};
        }
    bool rotA = hasA && ba.n[1], rotB = hasB && bb.n[1];
    if (rotA || rotB) {
        float qa[4], qb[4], q[4], rows[3][4];
        memcpy(qa, kIdentityQuat, sizeof qa);
        memcpy(qb, kIdentityQuat, sizeof qb);
        if (rotA)
            MdlKeyRotation(ba.track[1], ba.n[1], a.time, qa);
        if (rotB)
            MdlKeyRotation(bb.track[1], bb.n[1], b.time, qb);
        MdlQuatBlend(qa, qb, b.weight, q);
        MdlRotationRows(q, t, rows);
        GrTransformMultiply(GR_TRANSFORM_WORLD, rows[0], rows[1], rows[2]);
    } else {
        GrTransformTranslate(GR_TRANSFORM_WORLD, &t);
    }
    Billboard(own.flags);
    bool scaleA = hasA && ba.n[2], scaleB = hasB && bb.n[2];
    if (scaleA || scaleB) {
        // A side without scale keys counts as 1, not 0: b at weight 0.25 with scale 2 against no
        // keys in a gives 0.25 * 2 + 0.75 * 1 = 1.25.
        Coord3f sa{1, 1, 1}, sb{1, 1, 1};
        if (scaleA)
            sa = MdlKeyVector(ba.track[2], ba.n[2], a.time);
        if (scaleB)
            sb = MdlKeyVector(bb.track[2], bb.n[2], b.time);
        Coord3f s{b.weight * sb.x + a.weight * sa.x, b.weight * sb.y + a.weight * sa.y,
                  b.weight * sb.z + a.weight * sa.z};
        GrTransformScaleVec(GR_TRANSFORM_WORLD, &s);
    }
}

Coord3f PlacePoint(const Coord3f &p) {
    Coord3f out = p;
    GrMatrixTransformPoints(GrTransformGetMatrix(GR_TRANSFORM_WORLD), 1, &out);
    return out;
}

Coord3f PlaceVector(const Coord3f &v) {
    Coord3f out = v;
    GrMatrixTransformVectors(GrTransformGetMatrix(GR_TRANSFORM_WORLD), 1, &out);
    return out;
}

// Transform slots the graphics model holds; a skeleton may have more bones than its geometry uses.
unsigned SlotCount(HGrModel model) {
    return model ? GrModelFromHandle(model)->m_combiner.m_worldToCombined.Count() : 0;
}

class CPoser {
public:
    CPoser(CModel *model) : m(model) {}

    void ActionPoints(u32 count) {
        const CModelSkel *skel = m->m_skel;
        // A bone owns the next count points in stored order, with no index of its own; leaving out
        // a bone's call would shift the points of the bones after it. The second bound stops a
        // bone that claims more than remain.
        for (u32 k = 0; k < count && m_point < skel->m_actionPointCount; ++k, ++m_point) {
            const u8 *rec = skel->m_actionPoints.data() + 24ull * m_point;
            const Coord3f local = Vec(rec, 4);
            ModelActionPointPose &pose = m->m_actionPoints[m_point];
            if (pose.links)
                for (CModel *q : *pose.links)
                    PlaceLink(q, local);
            pose.position = PlacePoint(local);
            pose.key = MdlWord(rec, 0);
            pose.direction = PlaceVector(kForward);
            // Emitters and Streaks match their records against m_point, so they run before the
            // loop steps it.
            Emitters(local);
            Streaks();
        }
    }

    void Light() {
        if (m_light >= m->m_lights.size())
            return;
        const u8 *rec = m->m_geom->m_lights.data() + (size_t)MDL_LIGHT_BYTES * m_light;
        Coord3f v = Vec(rec, 16);
        if (rec[0] == 0)
            GrLightSetPosition(m->m_lights[m_light], &v, TRUE);
        else
            GrLightSetDirection(m->m_lights[m_light], &v, TRUE);
        ++m_light;
    }

private:
    void PlaceLink(CModel *q, const Coord3f &local) {
        if (q->m_flags & MODEL_FLAG_LINK_DETACHED) {
            q->m_position = PlacePoint(local);
            q->m_forward = PlaceVector(kForward);
            q->m_up = PlaceVector(kUp);
            q->m_flags |= MODEL_FLAG_ORIENTED | MODEL_FLAG_DIRTY;
            return;
        }
        // An attached link gets the bone's matrix, moved to the point, in slot 0 of its graphics
        // model. Its m_position then holds an offset in the bone's space, not a world position.
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformTranslate(GR_TRANSFORM_WORLD, &local);
        GrModelSetTransform(q->m_grModel, 0);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
        q->m_position = local;
    }

    // Emitters sit sorted by action point: those of this one give their clouds the transform from
    // the cloud's space to the point.
    void Emitters(const Coord3f &local) {
        const CModelGeom *g = m->m_geom;
        if (m->m_iClouds.size() != g->m_sClouds)
            return;
        for (; m_emitter < g->m_emitterCount; ++m_emitter) {
            u32 point = MdlWord(g->m_emitters.data(), 80ull * m_emitter + 16) & 0xFF;
            // The sorted order lets the cursor wait: with emitters at points 0, 2, 2, point 1
            // stops at once and point 2 takes both.
            if (point > m_point)
                break;
            if (point < m_point)
                continue;
            GrMatrix slot;
            GrCombinerLoadTransform(&GrModelFromHandle(m->m_grModel)->m_combiner, 0, &slot);
            GrMatrixInvert(&slot);
            GrMatrix here;
            GrMatrixTranslate(&here, GrTransformGetMatrix(GR_TRANSFORM_WORLD), &local);
            GrMatrix toCloud;
            GrMatrixMultiply(&toCloud, &slot, &here);
            // The call takes no matrix, so toCloud passes through the top of the world stack; the
            // pop restores the bone's matrix for the next emitters and points.
            GrTransformPush(GR_TRANSFORM_WORLD);
            GrTransformSetMatrix(GR_TRANSFORM_WORLD, &toCloud);
            GrCloudSetEmitterTransform(m->m_iClouds[g->m_emitterCloud[m_emitter]].cloud,
                                       g->m_emitterOrdinal[m_emitter]);
            GrTransformPop(GR_TRANSFORM_WORLD, 1);
        }
    }

    // Streak emitters whose first point is this one keep their two directions in world space.
    void Streaks() {
        const CModelGeom *g = m->m_geom;
        const u8 *emitters = g->m_streaks.data() + 16ull * g->m_streakSystemCount;
        if (m->m_streakStates.size() < 7ull * g->m_streakCount)
            return;
        for (u32 e = 0; e < g->m_streakCount; ++e) {
            const u8 *rec = emitters + 84ull * e;
            if (MdlWord(rec, 12) != m_point)
                continue;
            Coord3f d[2] = {PlaceVector(Vec(rec, 44)), PlaceVector(Vec(rec, 56))};
            memcpy(&m->m_streakStates[7ull * e + 1], d, sizeof d);
        }
    }

    CModel *m;
    u32 m_point = 0;
    u32 m_emitter = 0;
    size_t m_light = 0;
};

// A texture animation record's translation (index 0) or scale track at t, or NULL without keys.
struct TexAnim {
    Coord3f base;
    u32 flags;
    u32 n[2];
    const u8 *track[2];
};

// The tracks take 16 bytes a key from byte 24: 2 translation keys put the scale track at 24 + 32 =
// 56. The pointers borrow rec, which must outlive the result.
TexAnim ReadTexAnim(const std::vector<u8> &rec) {
    TexAnim a{Vec(rec.data(), 0), MdlWord(rec.data(), 12), {}, {}};
    u16 n[2];
    memcpy(n, rec.data() + 20, 4);
    a.n[0] = n[0];
    a.n[1] = n[1];
    a.track[0] = rec.data() + 24;
    a.track[1] = a.track[0] + 16ull * n[0];
    return a;
}

i32 LastKey(const u8 *times, u32 n) {
    i32 t = 0;
    if (n)
        memcpy(&t, times + 4ull * (n - 1), 4);
    return t;
}

void PoseTextures(CModel *m, const Side &a, const Side &b, float x) {
    const CModelSkel *skel = m->m_skel;
    for (u32 k = 0; k < skel->m_texAnimCount; ++k) {
        const TexAnim anim = ReadTexAnim(skel->m_texAnims[k]);
        GrTransformSetIdentity(GR_TRANSFORM_TEXTURE);
        Coord3f offset = anim.base;
        Coord3f scale{1, 1, 1};
        auto add = [&](i32 t, float w) {
            if (anim.n[0]) {
                Coord3f v = MdlKeyVector(anim.track[0], anim.n[0], t);
                offset = {offset.x + w * v.x, offset.y + w * v.y, offset.z + w * v.z};
            }
            if (anim.n[1]) {
                Coord3f v = MdlKeyVector(anim.track[1], anim.n[1], t);
                // Summing weighted differences from 1 makes the shares 1 - x and x a plain
                // average: scales 2 and 4 at x = 0.25 give 1 + 0.75 * 1 + 0.25 * 3 = 2.5.
                scale = w == 1 ? v : Coord3f{scale.x + w * (v.x - 1), scale.y + w * (v.y - 1), scale.z + w * (v.z - 1)};
            }
        };
        // These run on the model clock and wrap at the later last key of the two tracks, whatever
        // sequence plays or blends.
        if (anim.flags & 0x8000000) {
            i64 span = std::max(LastKey(anim.track[0], anim.n[0]), LastKey(anim.track[1], anim.n[1]));
            add(MdlClockModulo(IModelClock(), span), 1);
        } else if (x != 0) {
            add(a.time, 1 - x);
            add(b.time, x);
        } else {
            add(a.time, 1);
        }
        GrTransformTranslate(GR_TRANSFORM_TEXTURE, &offset);
        if (anim.n[1])
            GrTransformScaleVec(GR_TRANSFORM_TEXTURE, &scale);
        // Later calls act on a coordinate first, so this shift precedes the scale, and the
        // texture's middle, (0.5, 0.5), lands on offset at whatever scale.
        const Coord3f half{-0.5f, -0.5f, 0};
        GrTransformTranslate(GR_TRANSFORM_TEXTURE, &half);
        if (anim.flags & 0x20000000) {
            // Acts before the steps above and takes -1..1 to 0..1 with y turned over: (-1, 1)
            // becomes (0, 0), and (1, -1) becomes (1, 1).
            const Coord3f back{0.5f, 0.5f, 0}, flip{0.5f, -0.5f, 1};
            GrTransformTranslate(GR_TRANSFORM_TEXTURE, &back);
            GrTransformScaleVec(GR_TRANSFORM_TEXTURE, &flip);
        }
        GrModelSetTexTransform(m->m_grModel, k);
    }
}

}  // namespace

// Builds a bone's matrix from its parent's by pivot and position, rotation, billboard, scale and
// the pivot taken back, then stores it in the bone's slot, if it has one. x is the share of
// m_blendSeq, as IModelAdvance returns it. The matrix on top of the world stack at entry is there
// again at the end.
void IModelPose(CModel *m, float x) {
    const CModelSkel *skel = m->m_skel;
    if (!skel->m_seqCount)
        return;
    const Side a{IModelSeqSkel(m, m->m_seq.seq), m->m_seq.time, 1 - x};
    // At x = 0 the skeleton stays null; PoseBlend and PoseTextures use b just when x is not 0.
    const Side b{x != 0 ? IModelSeqSkel(m, m->m_blendSeq.seq) : nullptr, m->m_blendSeq.time, x};
    const unsigned slots = SlotCount(m->m_grModel);
    const unsigned effectSlots =
        (m->m_flags & MODEL_FLAG_EFFECT_BONES) ? SlotCount(m->m_grEffectModel) : 0;
    CPoser poser(m);
    size_t deformer = 0;
    u32 depth = 0, slot = 0;
    for (u32 i = 0; i < skel->m_boneCount; ++i) {
        Bone own;
        ReadBone(skel, i, &own);
        // Composed skeletons are not checked at load: keep the stack within its bounds.
        u32 pop = std::min(own.flags & BONE_POP_MASK, depth);
        // At full depth a bone that pops nothing is forced to pop one and so becomes a sibling of
        // the one before. Bone 0 finds depth 0 and pops nothing, which protects the caller's
        // matrix.
        if (depth - pop + 1 > MDL_MAX_BONE_DEPTH)
            pop = depth + 1 - MDL_MAX_BONE_DEPTH;
        if (pop)
            GrTransformPopPush(GR_TRANSFORM_WORLD, pop);
        else
            GrTransformPush(GR_TRANSFORM_WORLD);
        depth = depth - pop + 1;
        while (deformer < m->m_deformers.size() && m->m_deformers[deformer].bone < i)
            ++deformer;
        if (deformer < m->m_deformers.size() && m->m_deformers[deformer].bone == i) {
            for (; deformer < m->m_deformers.size() && m->m_deformers[deformer].bone == i; ++deformer) {
                const ModelDeformerTrack &d = m->m_deformers[deformer];
                // A bone with deformers blends them against the primary sequence; x does not reach
                // it.
                const Side base{skel, m->m_seq.time, 1 - d.weight};
                const Side over{IModelSeqSkel(m, d.state.seq), d.state.time, d.weight};
                PoseBlend(own, base, over, i);
            }
        } else if (x != 0) {
            PoseBlend(own, a, b, i);
        } else {
            PoseSingle(own, a, i);
        }
        // Lights and points are relative to the pivot, so they come before it is taken back out.
        if (own.flags & BONE_LIGHT)
            poser.Light();
        if (u32 points = (own.flags >> 8) & 0x1F)
            poser.ActionPoints(points);
        // Pivots are in the model's space, not the parent's, so a bone leaves its children a
        // matrix without its own pivot. A bone with no keys and no billboard flag changes nothing:
        // the two translations cancel.
        const Coord3f back{-own.pivot.x, -own.pivot.y, -own.pivot.z};
        GrTransformTranslate(GR_TRANSFORM_WORLD, &back);
        if (!(own.flags & BONE_NO_SLOT)) {
            if (slot < slots)
                GrModelSetTransform(m->m_grModel, slot);
            if (slot < effectSlots)
                GrModelSetTransform(m->m_grEffectModel, slot);
            // Slots number just the bones that use one: if bone 1 of three has BONE_NO_SLOT, bones
            // 0 and 2 take slots 0 and 1.
            ++slot;
        }
    }
    if (depth)
        GrTransformPop(GR_TRANSFORM_WORLD, depth);
    PoseTextures(m, a, b, x);
}

// In flags, 2 skips the choice of detail, 4 hides the clouds and 0x10 the geosets. m_flags2
// remembers what is applied, with the level in its low three bits.
void IModelSelectLod(CModel *m, u32 flags) {
    if (!(m->m_flags & MODEL_FLAG_LOADED))
        return;
    const CModelGeom *g = m->m_geom;
    if (!(flags & 2)) {
        const Coord3f &eye = IModelViewTop().eye;
        const float dx = eye.x - m->m_position.x, dy = eye.y - m->m_position.y,
                    dz = eye.z - m->m_position.z;
        const ModelCylinder &bound = m->m_skel->m_cylinders[0];
        const float size = std::max(bound.top - bound.bottom, 2 * bound.radius);
        // The squared distance is scaled by size, so large models keep detail further out: at size
        // 72 the levels change at 500 and 1250 units, and at size 144 the first change is near
        // 707.
        const float metric = (dx * dx + dy * dy + dz * dz) * (72 / size);
        u32 level = metric < 250000.0f ? 1 : metric < 1562500.0f ? 2 : 4;
        if (IModelMaxLod() || (m->m_flags & MODEL_FLAG_FULL_DETAIL))
            level = 1;
        // The table must hold three sets of m_geoCount geosets, one per level. If it does not, the
        // level bits stay as they are and the next call tries again.
        if (!(m->m_flags2 & level) && g->m_grGeosets.size() == 3ull * g->m_geoCount && g->m_geoCount) {
            const size_t first = (level == 1 ? 0 : level == 2 ? 1 : 2) * (size_t)g->m_geoCount;
            GrModelSetGeosets(m->m_grModel, g->m_geoCount, g->m_grGeosets.data() + first);
            for (u32 i = 0; i < g->m_geoCount; ++i)
                if (g->m_geosets[i].storedFlags & 0x10000)
                    GrModelSetSubmodelVisible(m->m_grModel, i, level == 4 ? FALSE : TRUE);
            m->m_flags |= MODEL_FLAG_DIRTY;
            m->m_flags2 = (m->m_flags2 & ~7u) | level;
        }
    }
    if (m->m_flags & MODEL_FLAG_EMITTERS_STOPPED)
        flags |= 0x10;
    const u32 clouds = (u32)m->m_iClouds.size();
    auto show = [&](u32 first, u32 count, BOOL visible) {
        for (u32 i = 0; i < count; ++i)
            GrModelSetSubmodelVisible(m->m_grModel, first + i, visible);
    };
    if (flags & 4) {
        show(g->m_geoCount, clouds, FALSE);
        // This bit lets a later call without the flag show the clouds again once, and keeps
        // further calls from touching them; 0x80 does the same for the geosets.
        m->m_flags2 |= 0x40;
    } else if (m->m_flags2 & 0x40) {
        show(g->m_geoCount, clouds, TRUE);
        m->m_flags2 &= ~0x40u;
    }
    if (flags & 0x10) {
        show(0, g->m_geoCount, FALSE);
        m->m_flags2 |= 0x80;
    } else if (m->m_flags2 & 0x80) {
        show(0, g->m_geoCount, TRUE);
        m->m_flags2 &= ~0x80u;
    }
}
