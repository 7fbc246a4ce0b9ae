// Sequences: the primary one with its cross-fade, explicit blends over it, deformers, the advance
// in ticks with the sound and model events it passes, and the sequence queries.
#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "Base/Os/OsPath.h"
#include "Base/Rtl/Log.h"
#include "Engine/Model/MdlAnim.h"
#include "Engine/Model/MdlInt.h"

namespace {

constexpr float kTicksPerSecond = 100000.0f;
// A cross-fade from the previous sequence lasts 0.2 s.
constexpr i32 kFadeTicks = 20000;
// At a loop's seam both ends are mixed, fading to the pure pose 0.1 s away.
constexpr i32 kSeamTicks = 10000;
// Links at this action point keep their time when their parent switches sequence.
constexpr u32 kKeepTimeKey = 36543;

std::unordered_map<u32, u32> *s_fallback;

i32 Ticks(float seconds) {
    return (i32)(seconds * kTicksPerSecond);
}

bool HasSequences(const CModel *model) {
    return model->m_skel->m_seqCount != 0;
}

const ModelSequenceRec &Seq(const CModel *model, u32 seq) {
    return model->m_skel->m_sequences[seq];
}

// The first sequence at or after the id.
u32 LowerBound(const CModelSkel *skel, u32 id) {
    // The search needs m_sequences sorted by animationId. With ids 1, 4, 4, 9, id 4 gives 1, id 5
    // gives 3 and id 10 gives 4, one past the end.
    auto at = std::lower_bound(skel->m_sequences.begin(), skel->m_sequences.end(), id,
                               [](const ModelSequenceRec &s, u32 v) { return s.animationId < v; });
    return (u32)(at - skel->m_sequences.begin());
}

bool Exact(const CModelSkel *skel, u32 id, u32 *seq) {
    u32 i = LowerBound(skel, id);
    if (i < skel->m_seqCount && skel->m_sequences[i].animationId == id) {
        *seq = i;
        return true;
    }
    return false;
}

// ramp() of the running blend.
float Ramp(const CModel *m) {
    // The weight climbs, holds at 1 and falls. With a blend of 100000, in 20000 and out 40000
    // ticks, e = 5000 gives 0.25, 50000 gives 1 and 80000 gives 0.5. A ramp of 0 is not divided
    // by, since its test fails while e lies between 0 and the blend time.
    float e = (float)m->m_blendElapsed;
    if (e < m->m_rampInTime)
        return 1 - ((float)m->m_rampInTime - e) / (float)m->m_rampInTime;
    if ((float)m->m_blendTime - (float)m->m_rampOutTime < e)
        return 1 - (e + (float)m->m_rampOutTime - (float)m->m_blendTime) / (float)m->m_rampOutTime;
    return 1;
}

// Links look the animation id up in their own tables, keep their own play flags, and pass the id
// on to their own links through IModelStartSequence. KEEP_TIME saves a link's position just when
// it already plays the sequence found.
void Propagate(CModel *model, u32 animationId) {
    for (ModelActionPointPose &pose : model->m_actionPoints) {
        if (!pose.links)
            continue;
        for (CModel *link : *pose.links) {
            if (!(link->m_flags & MODEL_FLAG_LINK_SEQUENCES) || !HasSequences(link))
                continue;
            u32 flags = link->m_seq.flags;
            if (pose.key == kKeepTimeKey || (link->m_flags & MODEL_FLAG_LINK_TRANSIENT))
                flags |= MODEL_PLAY_KEEP_TIME;
            IModelStartSequence(link, IModelFindSequence(link, animationId), flags);
        }
    }
}

// ---- events --------------------------------------------------------------------------------------

// Sound records of the sequence with from <= time < to, relative to its start.
void SoundEvents(CModel *model, u32 seq, i64 from, i64 to) {
    const CModelSkel *skel = model->m_skel;
    if (!skel->m_soundCount || (model->m_flags & MODEL_FLAG_NO_SEQ_SOUNDS) || from >= to)
        return;
    const u8 *seqs = skel->m_sounds.data();
    const u8 *recs = seqs + 4ull * skel->m_soundCount;
    u32 lo = 0, hi = skel->m_soundCount;
    // The sequence indices are stored sorted, apart from the 18-byte records, so a binary search
    // finds the first record of seq and the scan stops where the run ends.
    while (lo < hi) {
        u32 mid = lo + (hi - lo) / 2;
        if (MdlWord(seqs, 4ull * mid) < seq)
            lo = mid + 1;
        else
            hi = mid;
    }
    for (u32 i = lo; i < skel->m_soundCount && MdlWord(seqs, 4ull * i) == seq; ++i) {
        const u8 *rec = recs + 18ull * i;
        i32 time = (i32)MdlWord(rec, 0);
        // The half-open range keeps adjoining steps from playing a sound twice: one at 5000 falls
        // in 5000..6000, not in 4000..5000.
        if (time < from || time >= to)
            continue;
        if (IModelPlaySoundRecord(model, rec, (model->m_flags & MODEL_FLAG_SOUND_ALT) ? 0x2801 : 0x801,
                                  &model->m_sounds))
            model->m_flags |= MODEL_FLAG_SOUNDS;
    }
}

// Model events of the sequence's skeleton with from <= time < to (absolute ticks).
void ModelEvents(CModel *model, u32 seq, i64 from, i64 to) {
    const CModelSkel *skel = IModelSeqSkel(model, seq);
    const u32 count = skel->m_modelEventCount;
    if (!count || from >= to)
        return;
    const u8 *times = skel->m_modelEvents.data();
    const u8 *recs = times + 4ull * count;
    // seq only chose the skeleton; its whole list is tested against absolute time. Events whose
    // first record word is not 0 are passed over.
    for (u32 i = 0; i < count; ++i) {
        i32 time = (i32)MdlWord(times, 4ull * i);
        if (time < from || time >= to || MdlWord(recs, 8ull * i) != 0)
            continue;
        IModelCreateEventModel(model, skel, MdlWord(recs, 8ull * i + 4), FALSE);
    }
}

void Events(CModel *model, const ModelSeqState &s, i64 from, i64 to) {
    // Sound times count from the sequence's start, model event times do not: at start 200000, time
    // 250000 is 50000 to SoundEvents and 250000 to ModelEvents.
    i32 start = Seq(model, s.seq).start;
    SoundEvents(model, s.seq, from - start, to - start);
    ModelEvents(model, s.seq, from, to);
}

// Advances one playing state; false once it has finished.
bool AdvanceState(CModel *model, ModelSeqState *s, i32 dt) {
    const ModelSequenceRec &q = Seq(model, s->seq);
    const i64 start = q.start, end = q.end;
    if (s->flags & MODEL_PLAY_FROZEN)
        return start != end;
    const i64 old = s->time, now = old + dt;
    if (start <= now && now < end) {
        s->time = (i32)now;
        Events(model, *s, old, now);
        return true;
    }
    if (start == end) {
        s->time = (i32)start;
        return false;
    }
    // A sequence played once stops on its end and still reports true for that step, so its last
    // pose and events are delivered; the next step finds old at the end and reports false.
    if (s->flags & MODEL_PLAY_ONCE) {
        s->time = (i32)end;
        if (old >= end)
            return false;
        Events(model, *s, old, end);
        return true;
    }
    // A loop start at or past the end (the loader repairs those) loops the whole span.
    i64 loop = start + q.loopStart;
    if (end - loop <= 0)
        loop = start;
    const i64 span = end - loop;
    i64 time;
    // With start 0, loop start 40 and end 100, a step of 75 from 90 gives 165, and 40 + 125 % 60 =
    // 45: 10 up to the end, then 65 more round a loop of 60.
    if (now >= end)
        time = loop + (now - loop) % span;
    else
        time = end - (end - now) % span;
    // Going backwards, a remainder of 0 leaves time on the end, which lies outside the loop, so it
    // moves to the loop's start.
    if (time >= end)
        time = loop;
    s->time = (i32)time;
    Events(model, *s, old, end);
    Events(model, *s, loop, time);
    return true;
}

void SortDeformers(CModel *model) {
    // IModelPose walks the tracks with one forward cursor and needs them in bone order. The stable
    // sort keeps tracks on the same bone in the order they were added.
    std::stable_sort(model->m_deformers.begin(), model->m_deformers.end(),
                     [](const ModelDeformerTrack &a, const ModelDeformerTrack &b) { return a.bone < b.bone; });
}

void LogNoDeformers(const CModel *model, u32 id, const u32 *subKey) {
    char16_t display[OS_MAX_PATH];
    FileDisplayNameInit(display, OS_MAX_PATH, model->m_skel->m_name.c_str());
    if (subKey)
        LogMsg(LOG_TYPE_DEBUG, "model %S has no deformers for sequence 0x%x:%d", display, id, (int)*subKey);
    else
        LogMsg(LOG_TYPE_DEBUG, "model %S has no deformers for sequence 0x%x", display, id);
}

}  // namespace

// Gives true just when a sound was added to *sounds, which SoundEvents relies on to set
// MODEL_FLAG_SOUNDS. A name that does not resolve is logged and plays nothing.
bool IModelPlaySoundRecord(CModel *model, const u8 *rec, u32 flags, std::vector<CModel::Sound> *sounds) {
    const CModelSkel *skel = model->m_skel;
    const u32 nameIndex = MdlWord(rec, 4);
    float distance;
    i16 offset[3];
    memcpy(&distance, rec + 8, 4);
    memcpy(offset, rec + 12, 6);
    ASSERT(nameIndex < skel->m_soundNames.size());
    char16_t path[OS_MAX_PATH];
    if (!IMdlResolveName(skel->m_name.c_str(), skel->m_soundNames[nameIndex], path)) {
        char16_t display[OS_MAX_PATH];
        FileDisplayNameInit(display, OS_MAX_PATH, skel->m_name.c_str());
        LogMsg(LOG_TYPE_ERROR, "Model: '%S' names a sound it may not open", display);
        return false;
    }
    const Coord3f local{(float)offset[0], (float)offset[1], (float)offset[2]};
    const Coord3f world = IModelPlacePoint(model, local);
    HSound sound = SndPlay3d(path, flags, &world, distance);
    if (!sound)
        return false;
    for (auto &var : model->m_soundVars)
        SndSetScriptVariable(sound, var.first, var.second);
    sounds->push_back({sound, local});
    return true;
}

const CModelSkel *IModelSeqSkel(const CModel *model, u32 seq) {
    // lineage is one-based, with 0 for the model's own skeleton: 1 means m_lineage[0].
    u32 lineage = Seq(model, seq).lineage;
    return lineage ? model->m_skel->m_lineage[lineage - 1] : model->m_skel;
}

void IModelSeqInit(CModel *model) {
    if (!HasSequences(model))
        return;
    model->m_seq = {0, Seq(model, 0).start, 0};
    model->m_blendSeq = model->m_seq;
}

u32 IModelFindSequence(const CModel *model, u32 animationId) {
    const CModelSkel *skel = model->m_skel;
    u32 seq;
    // An exact match comes first, then one step through the fallback table, not a chain, then
    // sequence 0. The caller cannot tell a miss from the result, and must know that the model has
    // sequences.
    if (Exact(skel, animationId, &seq))
        return seq;
    if (s_fallback) {
        auto it = s_fallback->find(animationId);
        if (it != s_fallback->end() && it->second != 0xFFFFFFFFu && Exact(skel, it->second, &seq))
            return seq;
    }
    return 0;
}

void IModelStartSequence(CModel *m, u32 seq, u32 flags) {
    ASSERT(seq < m->m_skel->m_seqCount);
    // The sequence already plays: just the flags change, with no fade, no restart and nothing sent
    // to the links.
    if ((flags & MODEL_PLAY_KEEP_TIME) && m->m_seq.seq == seq) {
        m->m_seq.flags = flags;
        m->m_flags |= MODEL_FLAG_DIRTY;
        return;
    }
    if (flags & MODEL_PLAY_NO_FADE) {
        m->m_blendTime = 0;
        m->m_blendRatio = 0;
        m->m_blendElapsed = 0;
        m->m_flags &= ~MODEL_FLAG_BLENDING;
    } else if (m->m_flags & MODEL_FLAG_BLENDING) {
        // The old primary takes over a blend that has not reached half its weight.
        float w = m->m_blendRatio * Ramp(m);
        // With w = 0.25 the old primary gets a ratio of 0.75 and 0.05 s, 5000 ticks. From half
        // weight on, the running blend stays as it is over the new primary.
        if (w < 0.5f) {
            m->m_blendSeq = m->m_seq;
            m->m_blendRatio = 1 - w;
            m->m_blendTime = m->m_rampOutTime = (i32)(w * 0.2f * kTicksPerSecond);
            m->m_rampInTime = 0;
        }
    } else {
        // w is what an unfinished cross-fade still gives the sequence before the primary. Below
        // half, the primary dominates the pose and becomes the one to fade from; otherwise the
        // running fade stays and the primary is simply replaced.
        float w = m->m_blendElapsed < m->m_blendTime ? m->m_blendRatio * Ramp(m) : 0;
        if (w < 0.5f) {
            m->m_blendSeq = m->m_seq;
            m->m_blendTime = m->m_rampOutTime = kFadeTicks;
            m->m_rampInTime = 0;
            m->m_blendRatio = 1;
            m->m_blendElapsed = 0;
        }
    }
    const ModelSequenceRec &q = Seq(m, seq);
    // Written after the fade above has copied the old primary. The links then get the id of the
    // sequence really started, which a fallback may have changed.
    m->m_seq = {flags, (flags & MODEL_PLAY_FROM_END) ? q.end : q.start, seq};
    m->m_flags |= MODEL_FLAG_DIRTY;
    Propagate(m, q.animationId);
}

// Returns the share of m_blendSeq in the pose, the x that IModelPose takes; 0 means the primary
// alone. Events of the primary, a running blend and the deformers fire on the way.
float IModelAdvance(CModel *m, i32 dt) {
    if (!HasSequences(m))
        return 0;
    if (AdvanceState(m, &m->m_seq, dt))
        m->m_flags |= MODEL_FLAG_DIRTY;
    float x = 0;
    bool running = false;
    if (m->m_flags & MODEL_FLAG_BLENDING) {
        m->m_blendElapsed += dt;
        if (m->m_blendElapsed >= m->m_blendTime || m->m_blendElapsed <= 0) {
            m->m_blendElapsed = 0;
            m->m_blendTime = 0;
            m->m_flags &= ~MODEL_FLAG_BLENDING;
        } else {
            running = true;
        }
    } else if (m->m_blendTime) {
        m->m_blendElapsed += dt;
        if (m->m_blendElapsed >= m->m_blendTime || m->m_blendElapsed <= 0) {
            m->m_blendElapsed = 0;
            m->m_blendTime = 0;
        } else {
            running = true;
        }
    }
    if (running) {
        x = Ramp(m) * m->m_blendRatio;
        if (AdvanceState(m, &m->m_blendSeq, dt))
            m->m_flags |= MODEL_FLAG_DIRTY;
    } else if (!(m->m_seq.flags & (MODEL_PLAY_NO_FADE | MODEL_PLAY_ONCE))) {
        const ModelSequenceRec &q = Seq(m, m->m_seq.seq);
        const i64 since = (i64)m->m_seq.time - q.start, until = (i64)q.end - m->m_seq.time;
        // Seams are smoothed where the sequence loops as a whole and is longer than both seam
        // zones together, 0.2 s; in shorter ones the zones would overlap.
        if (q.loopStart == 0 && (i64)q.end - q.start > 2 * kSeamTicks) {
            if (since < kSeamTicks) {
                m->m_blendSeq = {m->m_seq.flags, q.end, m->m_seq.seq};
                // Near the start the other side is the end pose, and near the end it is the start
                // pose. Both give x = 0.5 at the seam itself, so the pose does not jump there;
                // 5000 ticks away x is 0.25, and it nears 0 at 10000.
                x = 0.5f - (float)since / (2 * kSeamTicks);
                m->m_blendRatio = 0;
            } else if (until < kSeamTicks) {
                m->m_blendSeq = {m->m_seq.flags, q.start, m->m_seq.seq};
                x = 0.5f - (float)until / (2 * kSeamTicks);
                m->m_blendRatio = 0;
            }
        }
    }
    // A finished track is erased and i stays, since the next one has moved into its place. One
    // with a sequence of no length goes at the first advance.
    for (size_t i = 0; i < m->m_deformers.size();) {
        if (AdvanceState(m, &m->m_deformers[i].state, dt)) {
            m->m_flags |= MODEL_FLAG_DIRTY;
            ++i;
        } else {
            m->m_deformers.erase(m->m_deformers.begin() + (ptrdiff_t)i);
        }
    }
    return x;
}

// ---- calls ---------------------------------------------------------------------------------------

void ModelPlaySequence(HModel handle, u32 animationId, u32 flags) {
    CModel *model = IModelFromHandle(handle);
    if (HasSequences(model))
        IModelStartSequence(model, IModelFindSequence(model, animationId), flags);
}

void ModelPlaySequenceIndex(HModel handle, u32 seqIndex, u32 flags) {
    CModel *model = IModelFromHandle(handle);
    if (!HasSequences(model))
        return;
    ASSERT(seqIndex < model->m_skel->m_seqCount);
    IModelStartSequence(model, seqIndex, flags);
}

void ModelBlendSequence(HModel handle, u32 seqIndex, float offset, float blendTime, float rampIn,
                        float rampOut, float blendRatio) {
    CModel *m = IModelFromHandle(handle);
    ASSERT(blendRatio > 0 && blendRatio <= 1.0f);
    i32 offsetTime = Ticks(offset), blend = Ticks(blendTime);
    i32 rampInTime = Ticks(rampIn), rampOutTime = Ticks(rampOut);
    if (!HasSequences(m))
        return;
    // Ramp needs this: with overlapping ramps the weight would jump from the climb to the fall.
    ASSERT(rampInTime + rampOutTime <= blend);
    // A blend set here blocks another until it ends; a plain cross-fade, which lacks the flag, is
    // replaced.
    if (m->m_flags & MODEL_FLAG_BLENDING)
        return;
    ASSERT(seqIndex < m->m_skel->m_seqCount);
    const ModelSequenceRec &q = Seq(m, seqIndex);
    // The offset is held to the sequence's end, with the sum in 64 bits. The play flags are 0, so
    // the sequence loops.
    m->m_blendSeq = {0, (i32)std::min<i64>((i64)q.start + offsetTime, q.end), seqIndex};
    m->m_blendTime = blend;
    m->m_rampInTime = rampInTime;
    m->m_rampOutTime = rampOutTime;
    m->m_blendRatio = blendRatio;
    m->m_blendElapsed = 0;
    m->m_flags |= MODEL_FLAG_BLENDING | MODEL_FLAG_DIRTY;
    Propagate(m, q.animationId);
}

void ModelGetSequenceRange(HModel handle, u32 animationId, u32 *seqCount, u32 *seqStartIndex) {
    ASSERT(seqCount);
    ASSERT(seqStartIndex);
    const CModelSkel *skel = IModelFromHandle(handle)->m_skel;
    // Sequences with the same id are neighbours. For an absent id the count is 0 and the start is
    // where it would stand; no fallback is tried.
    u32 first = LowerBound(skel, animationId), end = first;
    while (end < skel->m_seqCount && skel->m_sequences[end].animationId == animationId)
        ++end;
    *seqStartIndex = first;
    *seqCount = end - first;
}

void ModelPlayDeformer(HModel handle, u32 animationId, float weight, u32 flags) {
    CModel *model = IModelFromHandle(handle);
    u32 count, seq;
    ModelGetSequenceRange(handle, animationId, &count, &seq);
    if (!count) {
        LogNoDeformers(model, animationId, nullptr);
        return;
    }
    ASSERT(seq < model->m_skel->m_seqCount);
    const u32 subKey = 0;
    weight = std::clamp(weight, 0.0f, 1.0f);
    const ModelSequenceRec &q = Seq(model, seq);
    bool found = false;
    // Tracks already playing this sequence are updated in place, so a second call does not add the
    // bones again.
    for (ModelDeformerTrack &d : model->m_deformers) {
        if (d.state.seq != seq)
            continue;
        found = true;
        d.state.flags = flags;
        if (!(flags & MODEL_PLAY_KEEP_TIME))
            d.state.time = q.start;
        model->m_flags |= MODEL_FLAG_DIRTY;
    }
    if (found)
        return;
    // The deformer table: {u32, u32 animation id, u32 sub-key, u32 n, n one-based bones}, sorted
    // by id then sub-key.
    const CModelSkel *skel = IModelSeqSkel(model, seq);
    // The list comes from the skeleton that holds the sequence, while bones are checked against
    // the model's own. Bones 5 and 9 in the list become indices 4 and 8.
    for (const std::vector<u8> &entry : skel->m_boneLists) {
        u32 id = MdlWord(entry.data(), 4), key = MdlWord(entry.data(), 8);
        if (id < animationId || (id == animationId && key < subKey))
            continue;
        if (id != animationId)
            break;
        u32 n = MdlWord(entry.data(), 12);
        for (u32 b = 0; b < n; ++b) {
            u32 bone = MdlWord(entry.data(), 16 + 4ull * b);
            // Bone 0 is none; bones past the skeleton's are not posed.
            if (bone && bone <= model->m_skel->m_boneCount)
                model->m_deformers.push_back({{flags, q.start, seq}, bone - 1, weight});
        }
        SortDeformers(model);
        model->m_flags |= MODEL_FLAG_DIRTY;
        return;
    }
    LogNoDeformers(model, animationId, &subKey);
}

// Despite the name this moves the time, not the weight: from start 1000 to end 5000, a position of
// 0.25 sets 2000. Tracks that are not frozen run on from there.
void ModelSetDeformerWeight(HModel handle, u32 animationId, float position) {
    CModel *model = IModelFromHandle(handle);
    u32 count, seq;
    ModelGetSequenceRange(handle, animationId, &count, &seq);
    if (!count)
        return;
    ASSERT(seq < model->m_skel->m_seqCount);
    const ModelSequenceRec &q = Seq(model, seq);
    position = std::clamp(position, 0.0f, 1.0f);
    for (ModelDeformerTrack &d : model->m_deformers)
        if (d.state.seq == seq) {
            d.state.time = q.start + (i32)(position * (float)((i64)q.end - q.start));
            model->m_flags |= MODEL_FLAG_DIRTY;
        }
}

void ModelStopDeformer(HModel handle, u32 animationId) {
    CModel *model = IModelFromHandle(handle);
    u32 count, seq;
    ModelGetSequenceRange(handle, animationId, &count, &seq);
    if (!count)
        return;
    std::erase_if(model->m_deformers, [&](const ModelDeformerTrack &d) { return d.state.seq == seq; });
    model->m_flags |= MODEL_FLAG_DIRTY;
}

void ModelGetSequenceInfo(HModel handle, u32 seqIndex, ModelSequenceInfo *data) {
    ASSERT(data);
    const CModelSkel *skel = IModelFromHandle(handle)->m_skel;
    if (!skel->m_seqCount) {
        *data = {0, 0, 0};
        return;
    }
    // An index out of range is logged and answered with sequence 0, not refused.
    if (seqIndex >= skel->m_seqCount) {
        char16_t display[OS_MAX_PATH];
        FileDisplayNameInit(display, OS_MAX_PATH, skel->m_name.c_str());
        LogMsg(LOG_TYPE_ERROR, "Attempt to query invalid sequence %d on model %S", (int)seqIndex, display);
        seqIndex = 0;
    }
    const ModelSequenceRec &q = skel->m_sequences[seqIndex];
    *data = {q.animationId, (float)(((i64)q.end - q.start) * 0.00001), q.info};
}

const ModelSequenceEvent *ModelGetSequenceEvents(HModel handle, u32 seqIndex, u32 *count) {
    ASSERT(count);
    CModel *model = IModelFromHandle(handle);
    if (seqIndex >= model->m_skel->m_seqCount) {
        *count = 0;
        return nullptr;
    }
    const ModelSequenceRec &q = Seq(model, seqIndex);
    const CModelSkel *skel = model->m_skel;
    // An empty, reversed or overlong range gives null and a count of 0. Otherwise the pointer
    // borrows the skeleton's events, so the caller must not free it or outlive the skeleton with
    // it.
    if (q.endEvent <= q.firstEvent || q.endEvent > skel->m_events.size()) {
        *count = 0;
        return nullptr;
    }
    *count = (u32)q.endEvent - q.firstEvent;
    return skel->m_events.data() + q.firstEvent;
}

void ModelGetSequenceIds(HModel handle, TArray<u32> *sequenceArray) {
    ASSERT(sequenceArray);
    // Ids are added after whatever the array holds, and an id shared by several sequences appears
    // once for each.
    for (const ModelSequenceRec &q : IModelFromHandle(handle)->m_skel->m_sequences)
        sequenceArray->Add(q.animationId);
}

void ModelSetSequenceFallback(u32 count, const ModelSequenceFallback *pairs) {
    ASSERT(!s_fallback);
    // It lives until the program ends.
    s_fallback = new std::unordered_map<u32, u32>;
    // The first pair stands when an id comes twice, since emplace does not overwrite.
    for (u32 i = 0; i < count; ++i)
        s_fallback->emplace(pairs[i].id, pairs[i].fallbackId);
}

void IModelResetFallbackForTest() {
    delete s_fallback;
    s_fallback = nullptr;
}
