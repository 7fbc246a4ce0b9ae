// Sound objects: what a play request becomes once the cache has found its data. Every sound that
// is not virtual sits in the voiced queue, a heap whose top is the least important sound, so that
// a full queue gives way to more important sounds. Looping 3-D sounds start virtual and get their
// voices from the 3-D pass by category limit and distance; started one-shots are checked
// round-robin, one live sound per update, and deleted once they ended.
#include "Engine/Sound/SndSound.h"

#include <algorithm>
#include <list>
#include <unordered_map>

#include "Engine/Sound/Snd.h"
#include "Engine/Sound/SndEngine.h"
#include "Engine/Sound/SndEnv.h"
#include "Engine/Sound/SndScript.h"
#include "Engine/Sound/SndUtility.h"

namespace {

// More queued sounds than this make a new sound steal from the least important one.
constexpr size_t VOICED_QUEUE_LIMIT = 255;
// An envelope's flag is cleared once its last key is reached, so these bits name the envelopes
// still running, not the ones the request came with.
constexpr u32 ENVELOPE_FLAGS = SND_FLAG_VOLUME_ENVELOPE | SND_FLAG_FREQUENCY_ENVELOPE | SND_FLAG_PAN_ENVELOPE;
// Flags that keep a sound in the envelope list.
constexpr u32 ENVELOPE_LIST_FLAGS = SND_FLAG_TICKS | ENVELOPE_FLAGS;

class CSoundImp;
using SoundList = std::list<CSoundImp *>;

// A sound's place in one list.
struct ListLink {
    // Holds a valid position only while linked is true. Moving the node with splice keeps it
    // valid, which the round-robin over the check list relies on.
    SoundList::iterator it;
    bool linked = false;
};

// Joining twice is a no-op, so callers need not know whether the sound is already in the list. A
// second insert would overwrite the link and leave the first node behind after the sound is
// deleted.
void Join(SoundList &list, ListLink &link, CSoundImp *sound) {
    if (link.linked)
        return;
    link.it = list.insert(list.end(), sound);
    link.linked = true;
}

// Constant time through the stored iterator, and a no-op when not linked, so the destructor can
// call it for each list without asking which ones the sound had joined.
void Leave(SoundList &list, ListLink &link) {
    if (!link.linked)
        return;
    list.erase(link.it);
    link.linked = false;
}

// Rank 6 (kept first) to 0, by the first condition that holds.
int ImportanceRank(u32 flags) {
    // Looping is tested before the type, so a looping effect gets 6 and outranks a dialog one-shot
    // at 5.
    if (flags & SND_FLAG_LOOPING)
        return 6;
    switch (flags & SND_FLAG_TYPE_MASK) {
    case SND_TYPE_DIALOG:
        return 5;
    case SND_TYPE_MUSIC:
        return 4;
    case SND_TYPE_UI:
        return 3;
    }
    if (flags & SND_FLAG_IMPORTANT)
        return 2;
    return (flags & SND_FLAG_TYPE_MASK) == SND_TYPE_EFFECT ? 1 : 0;
}

// Squared, to save the root: compare it only with limits that are squared too.
float DistanceSq(const Coord3f &a, const Coord3f &b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

// A sound is made queued but silent, then Start or StartStream gives it a voice or puts it among
// the looping 3-D sounds as virtual. Deleting it is the one way to end it: the destructor undoes
// each registration made along the way, whatever stage the sound had reached.
class CSoundImp final : public ISound {
public:
    CSoundImp(ISndSource *source, CSoundHandle *handle, u32 flags, const SndPlayInfo *info);
    ~CSoundImp() override;

    void Detach() override;
    void SetPosition(const Coord3f *position) override;
    void SetVolume(float volume) override;
    HSndScriptContext GetContext() override { return m_context; }
    DevSound GetBuffer() override { return m_buffer; }
    int GetVolume() override { return m_info.currentVolume; }
    BOOL IsVirtual() override { return m_virtual ? TRUE : FALSE; }
    BOOL StartStream() override;
    BOOL Start() override;
    BOOL IsAlive() override;
    void AttachScript(HSndScriptCode code) override;
    // type is compared with the masked flag bits as they stand, so it must be one of the SND_TYPE_
    // values and not an index.
    void ApplyGroupVolume(unsigned type) override {
        if ((m_info.flags & SND_FLAG_TYPE_MASK) == type)
            ApplyVolume();
    }
    int GetHandleVolume() override { return m_info.handleVolume; }
    float GetLevel() override {
        return m_context ? SndScriptGetLevel(m_context) : m_source->GetLevel();
    }
    void ResetScript() override {
        if (m_context)
            SndScriptReset(m_context);
    }

    // Computes the volume; a change reaches the voice.
    void ApplyVolume();
    // Looping 3-D sounds: audible ones record their squared distance to the listener.
    bool Audible();
    void MakeVirtual();
    void MakeVoiced();
    // Alive in the check list's sense: timed sounds by their duration.
    bool Finished();
    void UpdateEnvelopes(u32 nowMs);
    // Effects send and occlusion reach the voice.
    void UpdateEnvironment();
    // The time since the start, for callers that follow a sound's progress.
    u32 PlayedMs() const { return SndGetTimeMs() - m_startMs; }

    ISndSource *m_source;
    // Points back at the handle while both exist. Either side may go first, so Detach must clear
    // both pointers.
    CSoundHandle *m_handle;
    // The sound's own copy of the request. Its flags also carry state that changes during play,
    // such as SND_FLAG_COUNTED and SND_FLAG_STREAMING.
    SndPlayInfo m_info;
    ISndCategory *m_category = nullptr;
    DevSound m_buffer = nullptr;
    // While set, IsAlive answers TRUE without a voice, and the 3-D pass leaves the sound's virtual
    // state alone.
    HSndScriptContext m_context = nullptr;
    HDecodeTask m_stream = nullptr;
    SndSoundEnvState m_env;
    // Written by Audible and read by the sort of the 3-D pass, so it is only as fresh as the last
    // Audible call.
    float m_distanceSq = 0;
    u32 m_startMs = 0;
    // Time of the last envelope step, kept apart from m_tickMs because envelopes wait for a
    // minimum interval and a voice while ticks do not.
    u32 m_envelopeMs = 0;
    u32 m_tickMs = 0;
    bool m_virtual = false;
    int m_importance = 0;   // -1 (least important) .. -7
    int m_queueIndex = -1;  // in the voiced queue, -1 when not there
    ListLink m_all, m_looping3d, m_check, m_envelope;
};

// Every sound is in "all" from construction to destruction. The other lists depend on its kind:
// "looping3d" and "check" are joined when it starts, "envelope" at construction.
struct Sounds {
    // Heap on m_importance, the largest (least important sound) at the front.
    std::vector<CSoundImp *> voiced;
    SoundList all, looping3d, check, envelope;
    int streaming = 0;
};

// Allocated once and never freed, so the lists still exist while other static objects are
// destroyed at exit.
Sounds &s_sounds = *new Sounds;

// ---- the voiced queue ---------------------------------------------------------------------------

void QueuePlace(size_t index, CSoundImp *sound) {
    // Heap slot and m_queueIndex must change together. QueueRemove finds a sound by that index, so
    // heap moves go through here.
    s_sounds.voiced[index] = sound;
    sound->m_queueIndex = (int)index;
}

// Carries the sound up past parents with a smaller value, moving each of them down a slot, and
// writes the sound itself only at the end.
void QueueSiftUp(size_t index) {
    std::vector<CSoundImp *> &heap = s_sounds.voiced;
    CSoundImp *sound = heap[index];
    while (index > 0) {
        // The children of slot i are 2i+1 and 2i+2, so slots 5 and 6 both give parent 2.
        const size_t parent = (index - 1) / 2;
        if (heap[parent]->m_importance >= sound->m_importance)
            break;
        QueuePlace(index, heap[parent]);
        index = parent;
    }
    QueuePlace(index, sound);
}

// The counterpart of QueueSiftUp: the larger child moves up until neither child exceeds the sound.
// Taking the smaller child instead would put it above a larger sibling and break the heap.
void QueueSiftDown(size_t index) {
    std::vector<CSoundImp *> &heap = s_sounds.voiced;
    CSoundImp *sound = heap[index];
    for (;;) {
        size_t child = 2 * index + 1;
        if (child >= heap.size())
            break;
        if (child + 1 < heap.size() && heap[child + 1]->m_importance > heap[child]->m_importance)
            ++child;
        if (heap[child]->m_importance <= sound->m_importance)
            break;
        QueuePlace(index, heap[child]);
        index = child;
    }
    QueuePlace(index, sound);
}

// A sound already queued is left where it is. Its importance is set before the first push and does
// not change afterwards, so its place stays right.
void QueuePush(CSoundImp *sound) {
    if (sound->m_queueIndex >= 0)
        return;
    s_sounds.voiced.push_back(sound);
    QueueSiftUp(s_sounds.voiced.size() - 1);
}

void QueueRemove(CSoundImp *sound) {
    if (sound->m_queueIndex < 0)
        return;
    std::vector<CSoundImp *> &heap = s_sounds.voiced;
    // Taken before the field is reset, since the slot is still needed to fill the gap.
    const size_t index = (size_t)sound->m_queueIndex;
    sound->m_queueIndex = -1;
    CSoundImp *last = heap.back();
    heap.pop_back();
    // The sound was in the last slot, so removing that slot leaves no gap to fill.
    if (last == sound)
        return;
    QueuePlace(index, last);
    // The last sound may come from another branch and exceed its new parent, so both directions
    // are tried. In the heap -1, -5, -2, -6, -7, -3, removing -6 from slot 3 puts -3 below -5, and
    // it has to rise to slot 1.
    QueueSiftUp(index);
    // The slot is read again from the sound because the sift up may have moved it.
    QueueSiftDown((size_t)last->m_queueIndex);
}

// ---- the sound object ---------------------------------------------------------------------------

CSoundImp::CSoundImp(ISndSource *source, CSoundHandle *handle, u32 flags, const SndPlayInfo *info)
    : m_source(source), m_handle(handle), m_info(*info) {
    // The adjusted flags replace those copied from info; everything below must test m_info.flags,
    // not info->flags.
    m_info.flags = flags;
    m_startMs = m_envelopeMs = m_tickMs = SndGetTimeMs();
    if (handle)
        handle->m_sound = this;
    Join(s_sounds.all, m_all, this);
    source->AddSound(this);

    // The flag is set along with the default, so m_info.category is valid for the lookup below and
    // for sorting in the 3-D pass.
    if (!(m_info.flags & SND_FLAG_CATEGORY)) {
        m_info.flags |= SND_FLAG_CATEGORY;
        m_info.category = SND_CATEGORY_DEFAULT;
    }
    // Must come before the envelopes are evaluated, because this offset is the value passed to the
    // volume envelope.
    if (!(m_info.flags & SND_FLAG_KEEP_VOLUME_OFFSET))
        m_info.volumeOffset = 0;
    // A step of 0 ms applies the values at time 0, so the sound does not start at its plain
    // settings and jump at the first update. The done result is ignored here; the next envelope
    // step clears the flag of one that is finished.
    if (m_info.flags & ENVELOPE_LIST_FLAGS) {
        Join(s_sounds.envelope, m_envelope, this);
        bool done;
        if (m_info.flags & SND_FLAG_FREQUENCY_ENVELOPE)
            m_info.frequency = SndEnvelopeEvaluate(m_info.frequencyEnvelope, 0, m_info.frequency, &done);
        if (m_info.flags & SND_FLAG_PAN_ENVELOPE)
            m_info.pan = SndEnvelopeEvaluate(m_info.panEnvelope, 0, m_info.pan, &done);
        if (m_info.flags & SND_FLAG_VOLUME_ENVELOPE)
            m_info.volumeOffset = SndEnvelopeEvaluate(m_info.volumeEnvelope, 0, m_info.volumeOffset, &done);
    }
    m_category = SndGetCategory(m_info.category);
    // A type in the request wins over the category's. It must be settled before the importance is
    // computed, since the rank depends on it.
    if (!(m_info.flags & SND_FLAG_TYPE_MASK))
        m_info.flags |= (u32)m_category->GetSoundType() & SND_FLAG_TYPE_MASK;
    ApplyVolume();
    // Negated so that the least important sound is the largest value and comes to the heap's
    // front: dialog has rank 5 and gets -6, rank 0 gets -1.
    m_importance = -(ImportanceRank(m_info.flags) + 1);
    // Queued before it has a voice, so sounds still waiting for their data count toward the queue
    // limit as well.
    QueuePush(this);
}

// Also runs for sounds that never started, so each step tests what was really acquired. The handle
// is cleared first so that it does not keep a pointer to a deleted sound.
CSoundImp::~CSoundImp() {
    Detach();
    SndEnvListRemove(this);
    ISndDevice *device = SndGetDevice();
    // The same two conditions hold exactly after StartStream took a ring, so the cache's
    // accounting and the streaming count stay balanced. This has to precede the release of
    // m_buffer's reference.
    if ((m_info.flags & SND_FLAG_STREAMING) && m_buffer) {
        m_source->ReleaseStreamBuffer();
        --s_sounds.streaming;
    }
    m_source->RemoveSound(this);
    if (m_buffer)
        device->Release(m_buffer);
    // The flag marks that Start raised the category's count. Sounds that were refused, and looping
    // 3-D sounds, never raised it and must not lower it.
    if (m_info.flags & SND_FLAG_COUNTED) {
        ASSERT(m_category->GetNumPlaying());
        m_category->RemovePlaying();
    }
    if (m_context) {
        SndScriptUnschedule(this);
        HandleClose(m_context);
    }
    if (m_stream)
        HandleClose(m_stream);
    QueueRemove(this);
    Leave(s_sounds.all, m_all);
    Leave(s_sounds.looping3d, m_looping3d);
    Leave(s_sounds.check, m_check);
    Leave(s_sounds.envelope, m_envelope);
}

// Safe to repeat: the handle's destructor calls it and then may delete the sound, which calls it
// again with m_handle already null.
void CSoundImp::Detach() {
    if (m_handle)
        m_handle->m_sound = nullptr;
    m_handle = nullptr;
}

// currentVolume is updated even without a voice, and an unchanged result does not reach the
// device. Code that makes a new voice therefore cannot count on this call alone to set its volume.
void CSoundImp::ApplyVolume() {
    const int volume = SndComputeVolume(&m_info);
    if (volume == m_info.currentVolume)
        return;
    m_info.currentVolume = volume;
    if (m_buffer)
        SndGetDevice()->SetVolume(m_buffer, volume);
}

void CSoundImp::UpdateEnvironment() {
    SndUpdateSoundEnvironment(&m_env, &m_info.position,
                              DistanceSq(m_info.position, *SndGetListenerPosition()),
                              m_category ? m_category->GetEffects() : 0, m_buffer);
}

// Sounds that are not movable ignore the call, which includes multi-channel ones after Start has
// cleared the flag.
void CSoundImp::SetPosition(const Coord3f *position) {
    if (!(m_info.flags & SND_FLAG_MOVABLE))
        return;
    // Measured from the last accepted position, not the last one offered, so a slow drift adds up
    // until it passes the threshold.
    if (DistanceSq(*position, m_info.position) < SndGetQualitySettings()->moveThreshold)
        return;
    m_info.position = *position;
    SndRequest3dUpdate();
    if (m_buffer)
        SndGetDevice()->SetPosition(m_buffer, &m_info.position.x);
    if (m_context)
        SndScriptSetPosition(m_context, position);
}

void CSoundImp::SetVolume(float volume) {
    // Written so that NaN gives silence.
    volume = volume > 0.0f ? std::min(volume, 1.0f) : 0.0f;
    // The voice's volume is computed in millibels, while the script below receives the linear
    // value after clamping.
    m_info.handleVolume = SndLinearToMillibels(volume);
    ApplyVolume();
    if (m_context)
        SndScriptSetVolume(m_context, volume);
}

// Called repeatedly. The first call opens the stream and sets the streaming flag, which later
// calls take as the sign to poll instead.
BOOL CSoundImp::StartStream() {
    if (!(m_info.flags & SND_FLAG_STREAMING)) {
        m_source->OpenStream(&m_stream);
        m_info.flags |= SND_FLAG_STREAMING;
        return FALSE;
    }
    DevSound voice = nullptr;
    if (!m_source->PollStream(&m_stream, &voice))
        return FALSE;
    // Ready without a voice means the stream failed. The source is invalidated, and TRUE tells the
    // caller there is nothing left to wait for.
    if (!voice) {
        m_source->Invalidate();
        return TRUE;
    }
    m_buffer = voice;
    // Balanced by the destructor, which tests the streaming flag and m_buffer; m_buffer must
    // therefore be set together with this accounting.
    m_source->AccountStreamBuffer();
    ++s_sounds.streaming;
    // The cache leaves a sound with a voice alone from here on: a ready stream starts now. One
    // that cannot is not alive, and the next check deletes it.
    if (!Start())
        Join(s_sounds.check, m_check, this);
    return TRUE;
}

BOOL CSoundImp::Start() {
    ASSERT(m_category);
    // A sound that already holds a place in its category is playing; going on would count it
    // twice.
    if (m_info.flags & SND_FLAG_COUNTED)
        return TRUE;
    // The clocks were first set at construction. Restarting them keeps the time spent waiting for
    // data out of timed durations, envelopes and ticks.
    m_startMs = m_envelopeMs = m_tickMs = SndGetTimeMs();
    u32 &flags = m_info.flags;
    // Only a single channel can be placed in the world.
    if ((flags & (SND_FLAG_3D | SND_FLAG_MOVABLE)) && m_source->GetFormat()->nChannels > 1)
        flags &= ~(SND_FLAG_3D | SND_FLAG_MOVABLE);
    // Returns TRUE with no voice and no category count: the 3-D pass decides later whether it is
    // heard. A multi-channel loop has lost its 3-D flag above and goes on as an ordinary sound.
    if ((flags & SND_FLAG_3D) && (flags & SND_FLAG_LOOPING)) {
        Join(s_sounds.looping3d, m_looping3d, this);
        MakeVirtual();
        return TRUE;
    }
    // A one-shot out of range is refused rather than made virtual, since it would be over before
    // it mattered. Streams skip the test, as their ring is already made.
    if ((flags & SND_FLAG_3D) && !(flags & SND_FLAG_STREAMING) && !Audible())
        return FALSE;
    // This sound is itself in the queue, so the test holds from 256 queued sounds on, this one
    // included.
    if (s_sounds.voiced.size() > VOICED_QUEUE_LIMIT) {
        // Values run the other way: the least important sound has the largest.
        CSoundImp *least = s_sounds.voiced.front();
        // Ties are refused, which also covers this sound being the front itself, so it never
        // deletes itself. Music at -5 replaces an effect at -2, but an effect does not replace
        // another effect.
        if (least->m_importance <= m_importance)
            return FALSE;
        delete least;
    }
    // Tested before a voice is made and before the counted flag is set, so a refusal leaves
    // nothing to undo in the category.
    if (m_category->GetNumPlaying() >= m_category->GetCurrentLimit())
        return FALSE;
    if (!(flags & SND_FLAG_STREAMING)) {
        ASSERT(!m_buffer);
        m_buffer = m_source->CreateVoice();
    }
    // A stream that failed has no voice either.
    if (!m_buffer)
        return FALSE;
    flags |= SND_FLAG_COUNTED;
    m_category->AddPlaying();
    // Only sounds that end by themselves are checked for their end; a looping one plays until
    // something deletes it.
    if (!(flags & SND_FLAG_LOOPING))
        Join(s_sounds.check, m_check, this);
    ApplyVolume();
    if (flags & SND_FLAG_3D) {
        UpdateEnvironment();
        SndRequest3dUpdate();
    }
    SndGetDevice()->Play(&m_info, m_source->GetFormat(), m_buffer);
    return TRUE;
}

// Virtual and scripted sounds may have no voice for now and still count as alive; for the rest the
// device decides.
BOOL CSoundImp::IsAlive() {
    if (m_virtual || m_context)
        return TRUE;
    return m_buffer && SndGetDevice()->IsPlaying(m_buffer) ? TRUE : FALSE;
}

void CSoundImp::AttachScript(HSndScriptCode code) {
    m_context = SndScriptContextCreate(code, &m_info.position, m_info.distance, m_info.flags);
    SndScriptSchedule(this);
}

// Besides answering, this stores the distance that the 3-D pass sorts by, so it has to run for
// each sound before the sort.
bool CSoundImp::Audible() {
    if (!(m_info.flags & SND_FLAG_3D))
        return true;
    m_distanceSq = DistanceSq(m_info.position, *SndGetListenerPosition());
    float maxSq = SndGetMaxDistanceSq();
    // A sound's own distance replaces the general limit. With a distance of 10 and a squared scale
    // of 4 the limit is 400: 15 units away (225) is audible, 20 units away (400) is not.
    if ((m_info.flags & SND_FLAG_DISTANCE) && m_info.distance != 0)
        maxSq = SndGetMaxScaleSq() * m_info.distance * m_info.distance;
    return m_distanceSq < maxSq;
}

// Leaves the voiced queue and gives its voice back to the device. A stream keeps its ring, which
// could not be made again from the sample as CreateVoice does.
void CSoundImp::MakeVirtual() {
    m_virtual = true;
    QueueRemove(this);
    if (m_buffer && !(m_info.flags & SND_FLAG_STREAMING)) {
        SndGetDevice()->Release(m_buffer);
        m_buffer = nullptr;
    }
}

void CSoundImp::MakeVoiced() {
    ISndDevice *device = SndGetDevice();
    if (m_buffer) {
        device->IsPlaying(m_buffer);
    } else {
        m_buffer = m_source->CreateVoice();
        // Without a voice it stays virtual, and a later pass tries again.
        if (!m_buffer)
            return;
        // Computed and set directly, because ApplyVolume would skip the device when the number has
        // not changed since the previous voice.
        m_info.currentVolume = SndComputeVolume(&m_info);
        device->SetVolume(m_buffer, m_info.currentVolume);
        UpdateEnvironment();
        SndRequest3dUpdate();
        device->Play(&m_info, m_source->GetFormat(), m_buffer);
    }
    // Reached only with a voice in hand, so a failed attempt leaves the sound virtual and out of
    // the queue.
    m_virtual = false;
    QueuePush(this);
}

bool CSoundImp::Finished() {
    // The unsigned difference stays right when the millisecond clock wraps. A timed sound ends by
    // its duration even if its voice has stopped or still plays.
    if (m_info.flags & SND_FLAG_TIMED)
        return SndGetTimeMs() - m_startMs >= m_info.durationMs;
    return !IsAlive();
}

void CSoundImp::UpdateEnvelopes(u32 nowMs) {
    u32 &flags = m_info.flags;
    // Time is not lost while the interval has not passed or there is no voice: m_envelopeMs stays
    // put, and the next step covers the whole gap.
    if (m_buffer && (int)(nowMs - m_envelopeMs) >= (int)SndGetQualitySettings()->faderIntervalMs) {
        const u32 stepMs = nowMs - m_envelopeMs;
        m_envelopeMs = nowMs;
        ISndDevice *device = SndGetDevice();
        bool done;
        if (flags & SND_FLAG_VOLUME_ENVELOPE) {
            const int offset = SndEnvelopeEvaluate(m_info.volumeEnvelope, stepMs, m_info.volumeOffset, &done);
            if (offset != m_info.volumeOffset) {
                m_info.volumeOffset = offset;
                ApplyVolume();
            }
            if (done)
                flags &= ~SND_FLAG_VOLUME_ENVELOPE;
        }
        if (flags & SND_FLAG_FREQUENCY_ENVELOPE) {
            m_info.frequency = SndEnvelopeEvaluate(m_info.frequencyEnvelope, stepMs, m_info.frequency, &done);
            // Script values: a negative or huge factor is held to what a rate can be.
            const double hz = (double)m_info.frequency * m_source->GetFormat()->nSamplesPerSec;
            device->SetFrequency(m_buffer, (u32)std::clamp(hz, 0.0, 4.0e9));
            if (done)
                flags &= ~SND_FLAG_FREQUENCY_ENVELOPE;
        }
        if (flags & SND_FLAG_PAN_ENVELOPE) {
            m_info.pan = SndEnvelopeEvaluate(m_info.panEnvelope, stepMs, m_info.pan, &done);
            device->SetPan(m_buffer, m_info.pan);
            if (done)
                flags &= ~SND_FLAG_PAN_ENVELOPE;
        }
    }
    if ((flags & SND_FLAG_TICKS) && IsAlive()) {
        // At least 1 ms is passed on, even when two updates fall in the same millisecond.
        m_source->Tick(std::max<u32>(nowMs - m_tickMs, 1));
        m_tickMs = nowMs;
    }
    // Last, since an envelope may have ended above. This removes the node the caller's loop has
    // just visited, so that loop must already have moved on.
    if (!(flags & ENVELOPE_LIST_FLAGS))
        Leave(s_sounds.envelope, m_envelope);
}

// An unchecked cast: it holds as long as the ISound came from SndSoundCreate.
CSoundImp *Imp(ISound *sound) {
    return static_cast<CSoundImp *>(sound);
}

}  // namespace

CSoundHandle::~CSoundHandle() {
    if (!m_sound)
        return;
    CSoundImp *sound = Imp(m_sound);
    // Detached before the decision, so a one-shot that plays on keeps no pointer to the dying
    // handle.
    sound->Detach();
    if ((sound->m_info.flags & SND_FLAG_LOOPING) || sound->m_context)
        delete sound;
}

ISound *SndSoundCreate(ISndSource *source, CSoundHandle *handle, u32 flags, const SndPlayInfo *info) {
    return new CSoundImp(source, handle, flags, info);
}

u32 SndSoundGetPlayedMs(ISound *sound) {
    return Imp(sound)->PlayedMs();
}

// ---- the engine's update passes -----------------------------------------------------------------

void SndObjectsEndFinished() {
    SoundList &check = s_sounds.check;
    while (!check.empty()) {
        CSoundImp *sound = check.front();
        // The destructor takes the sound off the check list, so the loop sees a new front each
        // time and must not remove it itself.
        if (sound->Finished()) {
            delete sound;
            continue;
        }
        // The live sound goes to the back without invalidating its link. With 30 live sounds, one
        // that has just ended can wait about 30 updates before it is deleted.
        check.splice(check.end(), check, check.begin());
        break;
    }
}

void SndObjectsAllocateVoices() {
    std::vector<CSoundImp *> audible;
    // Going virtual leaves the list alone: only the voiced queue changes.
    for (CSoundImp *sound : s_sounds.looping3d) {
        if (sound->Audible())
            audible.push_back(sound);
        else if (!sound->m_context && !sound->m_virtual)
            sound->MakeVirtual();
    }
    // Grouped by category, nearest first, so the loop below spends each category's limit on the
    // closest sounds.
    std::sort(audible.begin(), audible.end(), [](const CSoundImp *a, const CSoundImp *b) {
        if (a->m_info.category != b->m_info.category)
            return a->m_info.category < b->m_info.category;
        return a->m_distanceSq < b->m_distanceSq;
    });
    // Counts start at zero in each pass and cover looping 3-D sounds only. With a limit of 2 and
    // loops at distances 1, 3 and 7, the first two get voices and the third goes virtual.
    std::unordered_map<ISndCategory *, int> counted;
    for (CSoundImp *sound : audible) {
        int &count = counted[sound->m_category];
        if (count < sound->m_category->GetCurrentLimit()) {
            // Scripted sounds use up a place too, although their own state is not changed here.
            ++count;
            if (sound->m_virtual && !sound->m_context)
                sound->MakeVoiced();
        } else if (!sound->m_virtual && !sound->m_context) {
            sound->MakeVirtual();
        }
    }
}

void SndObjectsUpdateEnvelopes() {
    const u32 now = SndGetTimeMs();
    SoundList &list = s_sounds.envelope;
    for (auto it = list.begin(); it != list.end();) {
        // Advanced before the update, because erasing the current node would invalidate an
        // iterator still on it.
        CSoundImp *sound = *it++;  // it may leave the list
        sound->UpdateEnvelopes(now);
    }
}

void SndObjectsUpdateEnvironments() {
    for (CSoundImp *sound : s_sounds.voiced)
        if (sound->m_buffer)
            sound->UpdateEnvironment();
}

void SndObjectsResetScripts() {
    for (CSoundImp *sound : s_sounds.all)
        sound->ResetScript();
}

void SndObjectsStopAll(u32 fadeMs) {
    // Even at 0 ms: the fade silences the voice at its first step.
    for (CSoundImp *sound : s_sounds.voiced)
        if (!sound->m_virtual && sound->m_buffer)
            SndFadeOut(sound->m_buffer, fadeMs, sound->m_info.currentVolume);
    // The voices outlast their sounds here, because each fade task holds its own reference until
    // it has finished.
    SndObjectsDeleteAll();
}

void SndObjectsDeleteAll() {
    // Each delete unlinks the sound from this list, so taking the front again is what moves the
    // loop on.
    while (!s_sounds.all.empty())
        delete s_sounds.all.front();
}

// Virtual sounds are not in the queue and are skipped; MakeVoiced computes their volume afresh
// when it makes a voice.
void SndObjectsApplyVolumes() {
    for (CSoundImp *sound : s_sounds.voiced)
        sound->ApplyVolume();
}

int SndObjectsGetQueued() {
    // Includes sounds still waiting for their data, not only those with a voice.
    return (int)s_sounds.voiced.size();
}

int SndObjectsGetStreaming() {
    return s_sounds.streaming;
}

int SndObjectsGetScripted() {
    return (int)std::count_if(s_sounds.all.begin(), s_sounds.all.end(),
                              [](const CSoundImp *sound) { return sound->m_context != nullptr; });
}

BOOL SndObjectsCheckListEmpty() {
    return s_sounds.check.empty() ? TRUE : FALSE;
}
