// The model clock and the per-frame update of instances: sequences and pose, readiness and the
// fade-in, colours, material constants, visibility tracks, particles, lightning, streaks, lights,
// sounds, and the instances linked to them.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "Engine/Gr/GrModelInt.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Model/MdlAnim.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/MdlImpostor.h"
#include "Engine/Model/MdlMtl.h"
#include "Engine/Model/MdlObj.h"

namespace {

// The dt arguments and s_clock count whole ticks, so 0.25 s becomes 25000; times go back to float
// seconds where the Gr calls below take them.
constexpr float kTicksPerSecond = 100000.0f;
constexpr float kSecondsPerTick = 0.00001f;
// The unused model data are trimmed about every ten seconds of model clock.
constexpr i64 kTrimTicks = 999999;
// A model whose textures arrive late fades in over 0.4 s.
constexpr i64 kFadeTicks = 40000;
// Particle clouds are stepped at most every 5 ms, with the time gathered since.
constexpr i32 kCloudTicks = 500;
// Flags that make an instance do more than draw.
constexpr u32 kBusyFlags = 0xFC000000;

// 64 bits: a 32-bit count of 10 us ticks overflows within six hours.
i64 s_clock;
// Ticks gathered since the last trim; set to 0 there instead of being reduced by the period, so
// any overshoot is dropped.
i64 s_trim;
// Shared by all instances: UpdateClouds and the cloth update read it on each step, so a change
// made through ModelSetWind applies from the next one. It is zero until then.
Coord3f s_wind;

// The cast drops the fraction of a tick, so 0.0166667 s gives 1666. The product must fit an i32,
// which limits one step to about 21474 seconds.
i32 Ticks(float seconds) {
    return (i32)(seconds * kTicksPerSecond);
}

bool Loaded(const CModel *model) {
    return model->m_flags & MODEL_FLAG_LOADED;
}

// One NaN or infinite coordinate is enough to reject a point. Callers test this before handing a
// position to lightnings or streaks.
bool Posed(const Coord3f &p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

// A draw opacity of 0 leaves the model itself out but not its effect model, so the diagnostic
// shapes stay visible on a fully faded instance.
void Append(CModel *model, TArray<HGrModel> *renderList) {
    if (model->m_drawOpacity)
        renderList->Add(model->m_grModel);
    if (model->m_grEffectModel)
        renderList->Add(model->m_grEffectModel);
}

// The early out: draw what there is, with what links at active points.
void AppendTree(CModel *model, TArray<HGrModel> *renderList) {
    // The instance goes in ahead of its links, and links are visited even when its own opacity is
    // 0. Nothing is posed or placed on this path: the handles are drawn with whatever transforms
    // they already hold.
    Append(model, renderList);
    if (!model->m_linkCount || !Loaded(model))
        return;
    for (ModelActionPointPose &pose : model->m_actionPoints)
        if (pose.active && pose.links)
            for (CModel *link : *pose.links)
                AppendTree(link, renderList);
}

// Stores the transform on top of the world stack in slot 0, so the caller must have pushed the
// right one first. The effect model gets the same one to stay aligned with the model it overlays.
void StoreTransform(CModel *model) {
    GrModelSetTransform(model->m_grModel, 0);
    if (model->m_grEffectModel)
        GrModelSetTransform(model->m_grEffectModel, 0);
}

// NULL by default; setting NULL again gives the question back to the materials.
MdlTexturesLoadedFn s_texturesLoaded;

// The materials answer unless a test put its own answer in their place.
bool TexturesLoaded(const CModel *model) {
    return s_texturesLoaded ? s_texturesLoaded(model) : MdlTexAreMaterialsLoaded(model) != FALSE;
}

// Moves the instance's sounds to where their offsets now lie in the world. A sound that refuses
// its new position is closed and dropped from its list, so its handle is not touched again on
// later frames.
void UpdateSoundPositions(CModel *model) {
    model->m_flags &= ~MODEL_FLAG_SOUNDS;
    for (std::vector<CModel::Sound> *sounds : {&model->m_sounds, &model->m_ambientSounds}) {
        std::vector<CModel::Sound> live;
        for (const CModel::Sound &s : *sounds) {
            Coord3f world = IModelPlacePoint(model, s.offset);
            if (SndSetPosition(s.sound, &world))
                live.push_back(s);
            else
                HandleCloseSafe(s.sound);
        }
        *sounds = std::move(live);
        // The flag covers both lists, which is why it is cleared once before the loop and set by
        // whichever list still holds a sound. When both are empty, InstanceUpdate stops calling
        // this function.
        if (!sounds->empty())
            model->m_flags |= MODEL_FLAG_SOUNDS;
    }
}

// The time a track runs at: the primary sequence's, or the model clock within the track's span.
i32 TrackTime(const CModel *model, bool bySequence, const u8 *times, u32 n) {
    // n must be at least 1, because the last key is read at n - 1. The times are read from raw
    // bytes, hence the memcpy. On the clock, a track keyed from 0 to 3000 is at 1500 when the
    // clock stands at 7500. A track with one key passes a span of 0 to MdlClockModulo.
    if (bySequence)
        return model->m_seq.time;
    i32 first, last;
    memcpy(&first, times, 4);
    memcpy(&last, times + 4ull * (n - 1), 4);
    return MdlClockModulo(s_clock, (i64)last - first);
}

// A keyed track {u32 hash, u32 n, n times, n values} of the table with that hash, or NULL.
const std::vector<u8> *FindTrack(const std::vector<std::vector<u8>> &tracks, u32 hash) {
    // Tracks without keys are passed over, so a returned track has at least one key, as TrackTime
    // needs. The first match wins, and the pointer refers into the caller's table.
    for (const std::vector<u8> &t : tracks)
        if (MdlWord(t.data(), 0) == hash && MdlWord(t.data(), 4))
            return &t;
    return nullptr;
}

// The material index of the geoset, cloud, cloth and lightning submodels, by submodel index.
// With forColor, clouds with a colour ramp keep it (~0u: none).
std::vector<u32> SubmodelMaterials(const CModel *model, bool forColor) {
    // The order of the loops is the order of the submodels: geosets, clouds, cloths, lightnings.
    // With 3 geosets and 2 clouds, cloth 0 is entry 5. ApplyVisibility computes cloth indices by
    // the same rule, so the two must change together.
    const CModelGeom *g = model->m_geom;
    std::vector<u32> out;
    for (u32 i = 0; i < g->m_geoCount; ++i)
        out.push_back(g->m_geosets[i].materialIndex);
    for (u32 i = 0; i < model->m_iClouds.size(); ++i) {
        u32 mtl;
        memcpy(&mtl, g->m_clouds.data() + 88ull * i + 8, 4);
        out.push_back(forColor && IModelCloudHasRamp(model, i) ? ~0u : mtl);
    }
    for (u32 i = 0; i < model->m_iCloths.size(); ++i)
        out.push_back(IModelClothMaterial(model, i));
    for (u32 i = 0; i < model->m_iLightnings.size(); ++i) {
        u32 mtl;
        memcpy(&mtl, g->m_lightnings.data() + 48ull * i + 4, 4);
        out.push_back(mtl);
    }
    return out;
}

// Runs when colours are animated or something marked them dirty. On a frame that is not dirty,
// submodels that take the plain base colour are skipped, since that colour depends on opacity and
// tint and not on time.
void UpdateColors(CModel *model) {
    if (!(model->m_flags & (MODEL_FLAG_COLOR_ANIM | MODEL_FLAG_COLOR_DIRTY)))
        return;
    const bool dirty = model->m_flags & MODEL_FLAG_COLOR_DIRTY;
    model->m_flags &= ~MODEL_FLAG_COLOR_DIRTY;
    const float factor = (float)model->m_drawOpacity / 255.0f;
    const float *tint = model->m_mtlParams[3];
    // Packed as alpha, red, green, blue from the high byte down: opacity 128 with tint (1, 0.5, 0)
    // gives 0x80FF7F00. Tints are expected in 0..1, because the mask wraps a larger value instead
    // of clamping it.
    const u32 base = (model->m_drawOpacity & 0xFF) << 24 | ((u32)(255 * tint[0]) & 0xFF) << 16 |
                     ((u32)(255 * tint[1]) & 0xFF) << 8 | ((u32)(255 * tint[2]) & 0xFF);
    // With this flag the whole model takes one colour and the material tracks are not consulted,
    // so there is nothing to write unless the colour is dirty.
    if (model->m_flags & 0x1000) {
        if (dirty)
            GrModelSetColor(model->m_grModel, &base);
        return;
    }
    const CModelGeom *g = model->m_geom;
    // With sequences, the tracks come from the skeleton that holds the current sequence, which can
    // differ from the model's own.
    const CModelSkel *skel = model->m_skel->m_seqCount ? IModelSeqSkel(model, model->m_seq.seq) : model->m_skel;
    const std::vector<u32> mtls = SubmodelMaterials(model, true);
    const u32 submodels = GrModelFromHandle(model->m_grModel)->m_submodel.Count();
    for (u32 i = 0; i < submodels; ++i) {
        // The Gr model may have more submodels than there are materials listed. The extra ones,
        // like clouds that keep their ramp, have no colour hash and take the base colour when
        // dirty.
        const u32 mtl = i < mtls.size() ? mtls[i] : ~0u;
        const u32 hash = mtl != ~0u ? IModelMaterialColorHash(g, mtl) : 0;
        const std::vector<u8> *track = hash ? IModelMaterialColorTrack(skel, g, mtl) : nullptr;
        u32 color = base;
        // The material asks for a track but this skeleton has no colour tracks: the submodel is
        // drawn white at the current opacity, without the tint. If the table merely lacks this
        // track, the base colour is used instead.
        if (hash && skel->m_colourTracks.empty()) {
            color = ((u32)(factor * 255) & 0xFF) << 24 | 0xFFFFFF;
        } else if (track) {
            const u8 *keys = track->data() + 8;
            u32 n = MdlWord(track->data(), 4);
            // Material indices run through the layered materials first and then the binary ones:
            // with 5 layered materials, index 7 is binary material 2. Bit 4 of secondary ties the
            // track to the sequence time instead of the clock.
            const size_t layered = g->m_layeredMtls.size();
            const u32 secondary = mtl < layered ? g->m_layeredMtls[mtl].secondary
                                                : g->m_binaryMtls[mtl - layered].secondary;
            color = MdlKeyColor(keys, n, TrackTime(model, secondary & 4, keys, n), factor);
        } else if (!dirty) {
            continue;
        }
        GrModelSetSubmodelColor(model->m_grModel, i, &color);
    }
}

// One action of a visibility list.
void ApplyVisibility(CModel *model, u32 type, u32 index, BOOL on) {
    // Carries out one type and index pair from a visibility list. Indices are checked against what
    // the instance really has, and one out of range is ignored. An effect model with
    // MODEL_FLAG_EFFECT_BONES is addressed with the same submodel indices, so it is switched along
    // with the model.
    const CModelGeom *g = model->m_geom;
    switch (type) {
    case 0:
    case 5:
        if (index < g->m_geoCount) {
            GrModelSetSubmodelVisible(model->m_grModel, index, on);
            if (model->m_grEffectModel && (model->m_flags & MODEL_FLAG_EFFECT_BONES))
                GrModelSetSubmodelVisible(model->m_grEffectModel, index, on);
        }
        break;
    case 1:
        if (index < model->m_lights.size())
            (on ? GrLightEnable : GrLightDisable)(model->m_lights[index]);
        break;
    case 2:
        // This does not hide the cloud's submodel. UpdateClouds reads the flag and reports the
        // cloud's emitters as inactive.
        if (index < model->m_iClouds.size())
            model->m_iClouds[index].active = on ? 1 : 0;
        break;
    case 3:
        // Action points are the skeleton's: the loader cannot check the index against them.
        if (index < model->m_actionPoints.size())
            model->m_actionPoints[index].active = on ? 1 : 0;
        break;
    case 4:
        if (index < model->m_iCloths.size()) {
            // Cloth submodels follow the geosets and clouds: with 3 geosets and 2 clouds, cloth 1
            // is submodel 6.
            const u32 submodel = g->m_geoCount + (u32)model->m_iClouds.size() + index;
            GrModelSetSubmodelVisible(model->m_grModel, submodel, on);
            if (model->m_grEffectModel && (model->m_flags & MODEL_FLAG_EFFECT_BONES))
                GrModelSetSubmodelVisible(model->m_grEffectModel, submodel, on);
        }
        break;
    default:
        ASSERT(!"No valid case for switch variable 'vo->type'");
    }
}

// Turns the sequence's on/off tracks into actions on parts of the model. The state of track i is
// bit i of m_visBits, which is why at most 32 tracks are handled.
void UpdateVisibility(CModel *model) {
    if (!model->m_skel->m_seqCount)
        return;
    const CModelSkel *skel = IModelSeqSkel(model, model->m_seq.seq);
    const CModelGeom *g = model->m_geom;
    for (u32 i = 0; i < skel->m_visTrackCount && i < 32; ++i) {
        const u8 *rec = skel->m_visTracks[i].data();
        u32 control = MdlWord(rec, 0), n = MdlWord(rec, 4), start = MdlWord(rec, 8);
        // The control bit makes a track follow another one; a track that names its own bit would
        // never come back once off, so it follows its keys alone.
        const u32 bit = control & 31;
        // The state flips at each key: with start 0 the track is on at odd key indices, with start
        // 1 at even ones, and without keys it is off. Bits change during the loop, so a track
        // following a lower-numbered one sees this frame's state, while one following a
        // higher-numbered track sees the state from the previous update.
        bool on = (bit == i || ((model->m_visBits >> bit) & 1)) && n &&
                  (MdlKeyIndex(rec + 12, n, model->m_seq.time) & 1) != start;
        bool was = (model->m_visBits >> i) & 1;
        // Lists are applied on a change alone, so m_visBits must agree with the real state of the
        // parts from the beginning; a mismatch would last until the track next flips.
        if (on == was)
            continue;
        model->m_visBits ^= 1u << i;
        // The list is flat, with type and index alternating; a lone value at the end is ignored.
        if (i < g->m_visListCount)
            for (size_t k = 0; k + 1 < g->m_visLists[i].size(); k += 2)
                ApplyVisibility(model, g->m_visLists[i][k], g->m_visLists[i][k + 1], on);
    }
}

// Material constants of compiled materials, bound to the skeleton's tracks by hash.
void UpdateConstants(CModel *model) {
    if (!(model->m_flags & MODEL_FLAG_CONST_ANIM))
        return;
    const CModelGeom *g = model->m_geom;
    const CModelSkel *skel = model->m_skel;
    const size_t layered = g->m_layeredMtls.size();
    // Geosets, clouds and cloths take constants; lightnings do not.
    const std::vector<u32> mtls = SubmodelMaterials(model, false);
    // The lightnings' materials sit at the end of mtls, so stopping at this count leaves them out
    // and keeps the index in range.
    const size_t parts = g->m_geoCount + model->m_iClouds.size() + model->m_iCloths.size();
    for (u32 i = 0; i < parts; ++i) {
        u32 mtl = mtls[i];
        // Layered materials have no constants here. Testing that case first also keeps the
        // unsigned subtraction from wrapping.
        if (mtl < layered || mtl - layered >= g->m_binaryMtls.size())
            continue;
        const ModelBinaryMtl &b = g->m_binaryMtls[mtl - layered];
        // endConstant is exclusive, and the table size bounds the range as well. A constant whose
        // hash is 0 has no track and keeps the value it already has.
        for (u32 k = b.firstConstant; k < b.endConstant && k < g->m_binaryConstants.size(); ++k) {
            const ModelBinaryConstant &c = g->m_binaryConstants[k];
            if (!c.second)
                continue;
            // Bits 1 and 2 choose the track table and the value type: 0 vector, 2 float, 4 colour,
            // 6 byte. Bit 0 chooses the sequence time over the clock. A first of 5 is thus a
            // colour track run by the sequence.
            const u32 kind = c.first & 6;
            const std::vector<u8> *track =
                FindTrack(kind == 6 ? skel->m_byteTracks : kind == 2 ? skel->m_floatTracks
                                    : kind == 4 ? skel->m_colourTracks : skel->m_vectorTracks,
                          c.second);
            // If the hash finds no track, these zeros are still written to the constant.
            float value[4] = {};
            if (track) {
                const u8 *keys = track->data() + 8;
                u32 n = MdlWord(track->data(), 4);
                i32 t = TrackTime(model, c.first & 1, keys, n);
                if (kind == 6) {
                    // Scalar tracks fill all four components, so the material may read any of
                    // them.
                    value[0] = value[1] = value[2] = value[3] = MdlKeyByte(keys, n, t);
                } else if (kind == 2) {
                    value[0] = value[1] = value[2] = value[3] = MdlKeyFloat(keys, n, t);
                } else if (kind == 4) {
                    u32 argb = MdlKeyColor(keys, n, t, 1.0f);
                    // Channels are taken from the low byte up, so value[0] is blue and value[3]
                    // alpha: 0x80FF0000 becomes (0, 0, 1, 0.502).
                    for (int ch = 0; ch < 4; ++ch)
                        value[ch] = (float)((argb >> (8 * ch)) & 0xFF) / 255.0f;
                } else {
                    MdlKeyVector4(keys, n, t, value);
                }
            }
            GrModelSetSubmodelConstant(model->m_grModel, i, c.constantId, value);
        }
    }
}

// Steps the clouds with the time gathered; true while any particle lives.
bool UpdateClouds(CModel *model, i32 dt) {
    if (model->m_iClouds.empty())
        return false;
    model->m_cloudTime += dt;
    // Too little time has gathered, so the clouds are not asked and are reported as alive; this
    // keeps the particle flag set between steps. Two updates of 300 ticks give one skipped call
    // and then one step of 600 ticks, 0.006 s.
    if (model->m_cloudTime < kCloudTicks)
        return true;
    const CModelGeom *g = model->m_geom;
    bool alive = false;
    for (u32 c = 0; c < model->m_iClouds.size(); ++c) {
        std::vector<BOOL> active;
        for (u32 e = 0; e < g->m_emitterCount; ++e) {
            // The emitters of all clouds share one table, and a cloud knows its own by ordinal.
            // The array grows to the highest ordinal found, and any gap stays FALSE.
            if (g->m_emitterCloud[e] != c)
                continue;
            u32 ordinal = g->m_emitterOrdinal[e];
            if (active.size() <= ordinal)
                active.resize(ordinal + 1, FALSE);
            u32 point = MdlWord(g->m_emitters.data(), 80ull * e + 16) & 0xFF;
            // An emitter works while its cloud is switched on and its action point exists and is
            // active.
            active[ordinal] = model->m_iClouds[c].active && point < model->m_actionPoints.size() &&
                              model->m_actionPoints[point].active;
        }
        // The compound assignment still calls the update when alive is already true. A
        // short-circuiting test would leave the later clouds unstepped.
        alive |= GrCloudUpdate(model->m_iClouds[c].cloud, (float)model->m_cloudTime * kSecondsPerTick,
                               &s_wind, (unsigned)active.size(), active.data()) != FALSE;
    }
    model->m_cloudTime = 0;
    return alive;
}

// Lightning ends sit at their action points, or at material parameters 1 and 2 placed with the
// instance.
void UpdateLightnings(CModel *model, i32 dt) {
    // The block holds the 48-byte records, then the 24-byte sources of all lightnings, then the
    // 16-byte targets of all lightnings. With two records of 1 and 2 sources, sources start at 96
    // and targets at 168. Both offsets run on from one record to the next, so each record's ends
    // must be walked in full.
    const std::vector<u8> &r = model->m_geom->m_lightnings;
    const u32 count = model->m_geom->m_lightningCount;
    size_t source = 48ull * count, target = source;
    for (u32 i = 0; i < count; ++i)
        target += 24ull * MdlWord(r.data(), 48ull * i + 40);
    const Coord3f p1 = IModelPlacePoint(model, {model->m_mtlParams[1][0], model->m_mtlParams[1][1], model->m_mtlParams[1][2]});
    const Coord3f p2 = IModelPlacePoint(model, {model->m_mtlParams[2][0], model->m_mtlParams[2][1], model->m_mtlParams[2][2]});
    for (u32 i = 0; i < count && i < model->m_iLightnings.size(); ++i) {
        HGrLightning l = model->m_iLightnings[i];
        ASSERT(l);
        const u8 *rec = r.data() + 48ull * i;
        const u32 flags = MdlWord(rec, 0), sources = MdlWord(rec, 40), targets = MdlWord(rec, 44);
        u32 sourceMask = 0, targetMask = 0;
        for (u32 k = 0; k < sources; ++k, source += 24) {
            const u8 *s = r.data() + source;
            const ModelActionPointPose &pose = model->m_actionPoints[MdlWord(s, 0)];
            // Bit 2 moves every source of this lightning to the first parameter point; whether a
            // source is on still depends on its action point.
            const Coord3f at = (flags & 2) ? p1 : pose.position;
            const float range[2] = {MdlFloat(s, 12), MdlFloat(s, 16)};
            u32 kind = MdlWord(s, 4);
            // A point no bone holds is never posed: its end stays where it was.
            if (Posed(at))
                GrLightningSetSource(l, k, kind <= 2 ? kind : 0, MdlFloat(s, 8), range, &at, MdlWord(s, 20));
            // One bit per end, so a lightning can have at most 32 sources and 32 targets.
            if (pose.active)
                sourceMask |= 1u << k;
        }
        for (u32 k = 0; k < targets; ++k, target += 16) {
            const u8 *t = r.data() + target;
            const ModelActionPointPose &pose = model->m_actionPoints[MdlWord(t, 0)];
            Coord3f at = pose.position;
            // Just the height comes from the second parameter point; x and y stay with the action
            // point.
            if (flags & 1)
                at.z = p2.z;
            const float range[2] = {MdlFloat(t, 8), MdlFloat(t, 12)};
            u32 kind = MdlWord(t, 4);
            if (Posed(at))
                GrLightningSetTarget(l, k, kind <= 2 ? kind : 0, range, &at);
            if (pose.active)
                targetMask |= 1u << k;
        }
        GrLightningUpdate(l, (float)dt * kSecondsPerTick, sourceMask, targetMask);
    }
}

void UpdateStreaks(CModel *model, i32 dt) {
    const CModelGeom *g = model->m_geom;
    // The loop indexes both arrays by the geometry's counts, with seven floats of state per
    // emitter, so an instance whose arrays do not match is left alone.
    if (model->m_iStreaks.size() != g->m_streakSystemCount || model->m_streakStates.size() < 7ull * g->m_streakCount)
        return;
    const u8 *systems = g->m_streaks.data();
    const u8 *emitters = systems + 16ull * g->m_streakSystemCount;
    std::vector<unsigned> ordinal(g->m_streakSystemCount, 0);
    for (u32 e = 0; e < g->m_streakCount; ++e) {
        const u8 *rec = emitters + 84ull * e;
        const u32 system = MdlWord(rec, 0);
        // Counted before any of the skips below, so an emitter that cannot be placed does not
        // shift the numbers of those after it in the same system.
        const unsigned emitter = ordinal[system]++;
        const i32 slot = (i32)MdlWord(systems, 16ull * system + 8);
        const GrCombiner &combiner = GrModelFromHandle(model->m_grModel)->m_combiner;
        // A negative slot means the first combined transform; a slot past the combiner's
        // transforms skips the emitter.
        const unsigned index = slot < 0 ? 0 : (unsigned)slot;
        if (index >= combiner.m_worldToCombined.Count())
            continue;
        GrMatrix m;
        GrCombinerLoadTransform(&combiner, index, &m);
        Coord3f a = model->m_actionPoints[MdlWord(rec, 12)].position;
        Coord3f b = model->m_actionPoints[MdlWord(rec, 16)].position;
        if (!Posed(a) || !Posed(b))
            continue;
        Coord3f va, vb;
        memcpy(&va, &model->m_streakStates[7ull * e + 1], 12);
        memcpy(&vb, &model->m_streakStates[7ull * e + 4], 12);
        // Both ends and their vectors are brought from world space into the space of the transform
        // the system is attached to. The vectors use the variant for directions, which leaves the
        // translation out.
        GrMatrixInverseTransformPoint(&m, &a, a.x, a.y, a.z);
        GrMatrixInverseTransformPoint(&m, &b, b.x, b.y, b.z);
        GrMatrixInverseTransformVector(&m, &va, va.x, va.y, va.z);
        GrMatrixInverseTransformVector(&m, &vb, vb.x, vb.y, vb.z);
        GrStreakEmit(model->m_iStreaks[system], emitter, (float)dt * kSecondsPerTick, &a, &va, &b, &vb);
        // A hash of 0 means the emitter has no colour track, and its colour is not touched here.
        if (u32 hash = MdlWord(rec, 8)) {
            const CModelSkel *skel = model->m_skel->m_seqCount ? IModelSeqSkel(model, model->m_seq.seq) : model->m_skel;
            if (const std::vector<u8> *track = FindTrack(skel->m_colourTracks, hash)) {
                const u8 *keys = track->data() + 8;
                u32 n = MdlWord(track->data(), 4);
                u32 color = MdlKeyColor(keys, n, TrackTime(model, MdlWord(rec, 4) & 8, keys, n),
                                        (float)model->m_drawOpacity / 255.0f);
                GrStreakSetEmitterValue(model->m_iStreaks[system], emitter, &color);
            }
        }
    }
    // Done once per system after all emitters have emitted, so the bounds take in this frame's
    // ends.
    for (HGrStreak s : model->m_iStreaks)
        GrStreakUpdateBounds(s);
}

// Light animations: {u32 light id, u32, four key counts}, then the colour, intensity, near and far
// tracks.
void UpdateLights(CModel *model) {
    // A quantity without keys keeps the value from the light's own record. Tracks lie back to back
    // after the 24-byte header, and absent ones take no space, so p must move past each one in
    // order: with 2 colour keys of 7 bytes and no intensity keys, the near track starts at 24 + 14
    // = 38.
    const CModelGeom *g = model->m_geom;
    for (const std::vector<u8> &anim : g->m_lightAnims) {
        const u8 *h = anim.data();
        const u32 id = MdlWord(h, 0);
        ASSERT(id);
        // Light ids in the animations count from 1.
        const u32 light = id - 1;
        ASSERT(light < g->m_lightCount);
        if (light >= model->m_lights.size())
            continue;
        const u8 *rec = g->m_lights.data() + (size_t)MDL_LIGHT_BYTES * light;
        u8 rgb[3] = {rec[1], rec[2], rec[3]};
        float values[3] = {MdlFloat(rec, 4), MdlFloat(rec, 8), MdlFloat(rec, 12)};  // intensity, near, far
        const i32 t = model->m_seq.time;
        const u8 *p = h + 24;
        if (u32 n = MdlWord(h, 8)) {
            MdlKeyLightColor(p, n, t, rgb);
            p += 7ull * n;
        }
        for (int k = 0; k < 3; ++k)
            if (u32 n = MdlWord(h, 12 + 4 * k)) {
                values[k] = MdlKeyFloat(p, n, t);
                p += 8ull * n;
            }
        GrLightSetDiffuse(model->m_lights[light], rgb, values[0]);
        // A far distance of 0 leaves the light's range as it was.
        if (values[2] != 0)
            GrLightSetRange(model->m_lights[light], values[1], values[2]);
    }
}

// Declared ahead because it and UpdateLinks call each other to walk the tree of linked instances.
u32 InstanceUpdate(CModel *model, i32 dt, TArray<HGrModel> *renderList, u32 flags);

void UpdateLinks(CModel *model, i32 dt, TArray<HGrModel> *renderList, u32 flags) {
    u32 results = 0;
    for (ModelActionPointPose &pose : model->m_actionPoints) {
        if (!pose.links)
            continue;
        for (size_t i = 0; i < pose.links->size();) {
            CModel *q = (*pose.links)[i];
            u32 skelFlags = q->m_skel->m_classFlags;
            // An inactive action point stops its links, except those flagged to run regardless by
            // the instance or by its skeleton's class. A detached link is skipped in every case.
            if ((!pose.active && !(q->m_flags & MODEL_FLAG_LINK_ALWAYS) && !(skelFlags & 0x4)) ||
                (q->m_flags & MODEL_FLAG_LINK_DETACHED)) {
                ++i;
                continue;
            }
            // Bit 8 keeps a link's own models off the render list in InstanceUpdate while it is
            // still posed and animated. Being part of the flags passed down, it also reaches the
            // links below.
            u32 qFlags = flags | ((flags & 4) && (skelFlags & 0xF2) ? 8 : 0);
            GrTransformPush(GR_TRANSFORM_WORLD);
            // The pose left the action point's transform in the link's slot 0.
            GrModelLoadTransform(q->m_grModel, 0);
            if (q->m_scale != 1.0f)
                GrTransformScale(GR_TRANSFORM_WORLD, q->m_scale);
            q->m_position = model->m_position;
            // These class flags replace the action point's transform: 0x40 keeps just the parent's
            // position, without rotation or scale, and 0x80 uses the parent's own placement. The
            // 0x80 case pops before it pushes, so the stack depth still matches the single pop
            // after the update.
            if (skelFlags & 0x40) {
                GrTransformSetIdentity(GR_TRANSFORM_WORLD);
                GrTransformTranslate(GR_TRANSFORM_WORLD, &model->m_position);
                StoreTransform(q);
            } else if (skelFlags & 0x80) {
                GrTransformPop(GR_TRANSFORM_WORLD, 1);
                IModelPushTransform(model);
                StoreTransform(q);
            }
            IModelSelectLod(q, qFlags);
            unsigned before = renderList ? renderList->Count() : 0;
            u32 result = InstanceUpdate(q, dt, renderList, qFlags);
            GrTransformPop(GR_TRANSFORM_WORLD, 1);
            // A transient link whose update leaves DIRTY clear has finished and is unlinked; the
            // assert checks that it queued nothing. i is not advanced, since the loop relies on
            // the removal bringing the next link to this index.
            if ((q->m_flags & MODEL_FLAG_LINK_TRANSIENT) && !(result & MODEL_FLAG_DIRTY)) {
                unsigned oldQueueCount = before;
                ASSERT(!renderList || oldQueueCount == renderList->Count());
                IModelUnlinkAt(model, &pose, q);
                continue;
            }
            results |= result;
            ++i;
        }
    }
    // A busy link keeps its parent dirty. Otherwise an idle parent would return early on the next
    // frame, and its links would no longer be updated.
    if (results & kBusyFlags)
        model->m_flags |= MODEL_FLAG_DIRTY;
}

u32 InstanceUpdate(CModel *model, i32 dt, TArray<HGrModel> *renderList, u32 flags) {
    if (model->m_flags & MODEL_FLAG_SOUNDS)
        UpdateSoundPositions(model);
    // An instance that is idle or not loaded is still placed and drawn, but its pose, effects and
    // links are left as they are.
    if (!Loaded(model) || !(model->m_flags & (MODEL_FLAG_DIRTY | MODEL_FLAG_ANIMATED))) {
        if (renderList) {
            StoreTransform(model);
            Append(model, renderList);
        }
        return model->m_flags;
    }
    // Cleared first, so that whatever still needs another frame can set it again below. Without a
    // render list it stays set, and the next drawn frame does the full update.
    if (renderList)
        model->m_flags &= ~MODEL_FLAG_DIRTY;
    const float x = IModelAdvance(model, dt);
    // A transient link that no longer moves goes once its particles have died.
    if ((model->m_flags & MODEL_FLAG_LINK_TRANSIENT) && !(model->m_flags & MODEL_FLAG_DIRTY)) {
        if (!IModelParticleLifetime(model, TRUE))
            return model->m_flags;
        model->m_flags |= MODEL_FLAG_DIRTY;
    }
    // Without a render list just the sequences advance; the pose, effects and links wait for a
    // frame that draws.
    if (!renderList)
        return model->m_flags;
    // Bit 0x20 records that the textures have arrived, bit 0x10 that the instance had to wait for
    // them. If they are there at the first drawn update, 0x10 is not set and the model appears
    // without a fade.
    if (!(model->m_flags2 & 0x20)) {
        model->m_flags |= MODEL_FLAG_SHOWN;
        if (TexturesLoaded(model)) {
            model->m_fadeStart = s_clock;
            model->m_flags2 |= 0x20;
        } else {
            model->m_flags2 |= 0x10;
        }
    }
    if (model->m_fadeStart && (model->m_flags2 & 0x10)) {
        const i64 elapsed = s_clock - model->m_fadeStart;
        if (elapsed < kFadeTicks) {
            // Linear in time: with opacity 255, 10000 of the 40000 ticks give 63. A negative
            // elapsed time counts as 0, so the cast to unsigned cannot turn it into a huge
            // opacity.
            IModelSetDrawOpacity(model, (u32)((i64)model->m_opacity * std::max<i64>(elapsed, 0) / kFadeTicks));
        } else {
            IModelSetDrawOpacity(model, model->m_opacity);
            model->m_flags2 &= ~0x10u;
        }
    } else if (model->m_opacity != model->m_drawOpacity && !(model->m_flags & MODEL_FLAG_IMPOSTOR)) {
        IModelSetDrawOpacity(model, model->m_opacity);
    }
    // Waiting for textures or fading in: the next frame must run this again, not the early out.
    if (model->m_flags2 & 0x10)
        model->m_flags |= MODEL_FLAG_DIRTY;
    // Queued before the links are, so a parent precedes them in the list. Until its textures
    // arrive the instance is updated but not drawn.
    if (!(flags & 8) && (model->m_flags2 & 0x20))
        Append(model, renderList);
    // The pose comes first because clouds, lightnings, streaks and links read the action points it
    // places. Visibility comes before the clouds, lightnings and links because it switches the
    // active flags they test.
    IModelPose(model, x);
    model->m_flags |= MODEL_FLAG_POSED;
    UpdateColors(model);
    UpdateConstants(model);
    UpdateVisibility(model);
    if (UpdateClouds(model, dt))
        model->m_flags |= MODEL_FLAG_PARTICLES;
    else
        model->m_flags &= ~MODEL_FLAG_PARTICLES;
    IModelUpdateCloths(model, dt, flags, s_wind);
    UpdateLightnings(model, dt);
    UpdateStreaks(model, dt);
    UpdateLights(model);
    if (model->m_linkCount)
        UpdateLinks(model, dt, renderList, flags);
    return model->m_flags;
}

}  // namespace

void IModelSetTexturesLoadedFn(MdlTexturesLoadedFn fn) {
    s_texturesLoaded = fn;
}

i64 IModelClock() {
    return s_clock;
}

i64 ModelGetClock() {
    return s_clock;
}

void ModelSetWind(const Coord3f *wind) {
    s_wind = *wind;
}

void ModelFrameUpdate(float seconds) {
    const i32 ticks = Ticks(seconds);
    // The impostors get the clock as it stood before this frame's ticks are added.
    ModelImpostorsFrameUpdate(s_clock);
    s_clock += ticks;
    MdlMtlSetPurge(ticks);
    IModelPreloadPump();
    s_trim += ticks;
    if (s_trim > kTrimTicks) {
        s_trim = 0;
        MdlDataTrimUnused();
    }
}

// Updates one instance and, given a render list, queues it with its links. The result is the
// instance's flags, or the impostor switch's own answer when that took over the drawing; an answer
// of 0 means the full model is handled as usual.
u32 ModelUpdate(HModel handle, float seconds, TArray<HGrModel> *renderList, u32 flags) {
    CModel *model = IModelFromHandle(handle);
    if ((model->m_flags & MODEL_FLAG_IMPOSTOR) && ModelImpostorsAvailable()) {
        if (IModelHighDetail()) {
            if (model->m_drawOpacity != model->m_opacity)
                IModelSetDrawOpacity(model, model->m_opacity);
        } else if (u32 result = IModelImpostorSwitch(model, renderList, flags, TexturesLoaded(model))) {
            return result;
        }
    }
    IModelSelectLod(model, flags);
    // Nothing on the instance needs time, so it is queued as it stands, without a new transform or
    // pose.
    if (!(model->m_flags & kBusyFlags)) {
        if (renderList)
            AppendTree(model, renderList);
        return model->m_flags;
    }
    if (renderList) {
        // The placement must be on the world stack before it is stored, and it stays there through
        // the update so that the links' pushes and pops nest inside it.
        IModelPushTransform(model);
        StoreTransform(model);
        u32 result = InstanceUpdate(model, Ticks(seconds), renderList, flags);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
        return result;
    }
    return InstanceUpdate(model, Ticks(seconds), renderList, flags);
}
