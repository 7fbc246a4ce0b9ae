// Animation inside the model module: key tracks, the pose, level of detail, sequence playing and
// the views the pose reads.
#pragma once

#include <cstring>

#include "Engine/Model/MdlInst.h"

// Little-endian words of model data at any offset.
inline u32 MdlWord(const u8 *p, size_t at) {
    u32 v;
    memcpy(&v, p + at, 4);
    return v;
}
inline float MdlFloat(const u8 *p, size_t at) {
    float v;
    memcpy(&v, p + at, 4);
    return v;
}

// ---- key tracks ----------------------------------------------------------------------------------
// A track is n key times (i32, rising, not necessarily aligned) followed by n values.

// The two keys around t and the fraction between them. One key, or two keys at the same time,
// give that key with fraction 0.
struct MdlKeyPos {
    u32 a, b;
    float f;
};
MdlKeyPos MdlKeySearch(const u8 *times, u32 n, i32 t);
// The last key at or before t (0 before the first).
u32 MdlKeyIndex(const u8 *times, u32 n, i32 t);

Coord3f MdlKeyVector(const u8 *track, u32 n, i32 t);
// A normalised quaternion (x, y, z, w).
void MdlKeyRotation(const u8 *track, u32 n, i32 t, float out[4]);
// 4 bytes, channels 0-2 colour and 3 alpha (as an argb word); alpha scaled by opacity.
u32 MdlKeyColor(const u8 *track, u32 n, i32 t, float opacity);
// 3 bytes.
void MdlKeyLightColor(const u8 *track, u32 n, i32 t, u8 out[3]);
float MdlKeyFloat(const u8 *track, u32 n, i32 t);
// Truncated, then / 255.
float MdlKeyByte(const u8 *track, u32 n, i32 t);
void MdlKeyVector4(const u8 *track, u32 n, i32 t, float out[4]);

// The normalised blend of a and b (b negated when they point apart).
void MdlQuatBlend(const float a[4], const float b[4], float f, float out[4]);
// The rows of the rotation of q followed by the translation t.
void MdlRotationRows(const float q[4], const Coord3f &t, float rows[3][4]);

// t reduced into [0, span) for tracks that run on the model clock.
i32 MdlClockModulo(i64 clock, i64 span);

// ---- views and detail counters ---------------------------------------------------------------------

struct ModelView {
    Coord3f eye;
    float billboard[3][4];
    float upright[3][4];
};
const ModelView &IModelViewTop();
// Non-zero while some caller forces full detail.
BOOL IModelMaxLod();
BOOL IModelHighDetail();
// The preload queue: run every frame, stopped at shutdown.
void IModelPreloadPump();
void IModelPreloadStop();
// Preload entries, pending or ready.
unsigned IModelPreloadCount();

// ---- sequences ------------------------------------------------------------------------------------

// The skeleton that holds a sequence's tracks: the instance's own or a lineage entry.
const CModelSkel *IModelSeqSkel(const CModel *model, u32 seq);
// Sets up the first sequence of a new instance.
void IModelSeqInit(CModel *model);
// Starts sequence seq with the play flags.
void IModelStartSequence(CModel *model, u32 seq, u32 flags);
// The sequence playing the animation id (its fallback, else the first).
u32 IModelFindSequence(const CModel *model, u32 animationId);
// Advances every playing state by dt; returns the weight of m_blendSeq.
float IModelAdvance(CModel *model, i32 dt);
// A model event that creates a model at the instance's action point of that model's attach key.
// Permanent ones link for good, others go once their particles have died.
void IModelCreateEventModel(CModel *model, const CModelSkel *skel, u32 nameIndex, BOOL permanent);

void IModelResetFallbackForTest();
// Starts the sound of an 18-byte sound record {time, name index, distance, offset} at its place on
// the instance and keeps it in sounds; false when it does not start.
bool IModelPlaySoundRecord(CModel *model, const u8 *rec, u32 flags, std::vector<CModel::Sound> *sounds);

// Whether the textures of an instance's opaque material set are loaded; NULL: the materials say.
typedef bool (*MdlTexturesLoadedFn)(const CModel *model);
void IModelSetTexturesLoadedFn(MdlTexturesLoadedFn fn);

// ---- pose and detail --------------------------------------------------------------------------------

// Poses the bones with m_blendSeq at weight x; the world stack holds the instance transform.
void IModelPose(CModel *model, float x);
// Picks the detail level and hides or shows clouds and geosets for the update flags.
void IModelSelectLod(CModel *model, u32 updateFlags);
