// The decode thread: whole-file decoding in slices, MP3 streams into looping rings, fade-outs.
// Tasks are created, polled, collected and deleted on the interactive thread and stepped only on
// "DsDecodeThread"; the lists are shared under one lock that is never held while a task steps.
#include "Engine/Sound/SndThread.h"

#include <string.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

#include "Base/Os/ByteOrder.h"
#include "Base/Os/Exe.h"
#include "Base/Os/ExeThread.h"
#include "Base/Rtl/Log.h"
#include "Engine/Sound/Artistry/Artistry.h"
#include "Engine/Sound/Mp3/Mp3.h"
#include "Engine/Sound/SndCache.h"
#include "Engine/Sound/SndEngine.h"
#include "Engine/Sound/SndFilter.h"
#include "Engine/Sound/SndUtility.h"

namespace {

constexpr u32 STREAM_WAIT_MS = 166;
// A whole-file decode asks for the next pass at once: its slices keep streams refilled between
// them, and a pause after each slice would leave the thread idle most of the decode.
constexpr u32 DECODE_WAIT_MS = 0;
constexpr u32 FADE_WAIT_MS = 50;
constexpr u32 COLLECT_INTERVAL_MS = 166;
// Data up to this size is decoded whole.
constexpr u32 STREAM_MIN_BYTES = 0x40000;
constexpr u32 STREAM_RING_QUANTA = 152;
// A plug-in stream's ring holds four seconds, refilled in hundredths of it.
constexpr u32 PLUGIN_RING_MS = 4000;
constexpr u32 PLUGIN_RING_QUANTA = 100;
// Bytes kept free before the play cursor.
constexpr u32 STREAM_GUARD_BYTES = 32;
constexpr u32 AMP_HEADER_BYTES = 11;
constexpr u32 LOOPS_ON_DATA = SND_FLAG_LOOPING | SND_FLAG_TIMED;

u32 s_budgetForTest;

class CDecodeTask;

// The object behind an HDecodeTask; closing the last handle detaches the task, which then ends.
class CDecodeTaskRef final : public CRefObj {
public:
    explicit CDecodeTaskRef(CDecodeTask *task) : m_task(task) {}
    ~CDecodeTaskRef() override;
    CDecodeTask *m_task;  // NULL once the task is gone; interactive thread only
};

class CDecodeTask {
public:
    CDecodeTask(u32 flags, CSndFilter *filter) : m_flags(flags), m_filter(filter) {
        if (filter)
            SndFilterAddRef(filter);
    }
    virtual ~CDecodeTask();

    // Decode thread: non-zero while the task needs more work.
    virtual BOOL Step() = 0;
    virtual u32 GetWait() = 0;

    // The handle, created by the api call that made the task.
    HDecodeTask CreateHandle() {
        CDecodeTaskRef *ref = new CDecodeTaskRef(this);
        m_handle.store(ref, std::memory_order_release);
        return HandleCreate<HDecodeTask>(ref, "HDecodeTask", SND_DECODE_KEY);
    }
    void DetachHandle() { m_handle.store(nullptr, std::memory_order_release); }
    bool HasHandle() const { return m_handle.load(std::memory_order_acquire) != nullptr; }
    bool HasCallback() const { return m_hasCallback.load(std::memory_order_acquire); }
    void SetCallback(SndDecodeDoneFunc func, void *param) {
        m_func = func;
        m_param = param;
        m_hasCallback.store(true, std::memory_order_release);
    }
    bool IsReady() const { return m_ready.load(std::memory_order_acquire); }
    bool IsStream() const { return (m_flags & SND_FLAG_STREAMING) != 0; }
    DevSound GetVoice() const { return m_voice; }
    u32 GetBufferSize() const { return m_bufferSize; }
    const WAVEFORMATEX &GetFormat() const { return m_format; }

protected:
    void SetReady() { m_ready.store(true, std::memory_order_release); }
    void PrepareFilters(u32 ringSize) {
        for (CSndFilter *f = m_filter; f; f = f->GetNext())
            f->Prepare(&m_format, ringSize);
    }

    const u32 m_flags;
    CSndFilter *m_filter;
    DevSound m_voice = nullptr;
    u32 m_bufferSize = 0;
    WAVEFORMATEX m_format = {};

private:
    std::atomic<CDecodeTaskRef *> m_handle{nullptr};
    std::atomic<bool> m_ready{false};
    std::atomic<bool> m_hasCallback{false};
    SndDecodeDoneFunc m_func = nullptr;
    void *m_param = nullptr;
};

// ---- module state ---------------------------------------------------------------------------------

struct DecodeState {
    std::mutex lock;  // the lists, the wake-up flag and the pass counts
    std::condition_variable wake;
    std::condition_variable passDone;
    bool signalled = false;
    std::list<CDecodeTask *> active;
    std::list<CDecodeTask *> finished;
    u64 passRequests = 0;  // test hook: passes asked for
    u64 passesServed = 0;  // requests the last finished pass began after
    bool threadLeft = false;  // the thread left its loop; nothing runs passes
};

DecodeState &State() {
    static DecodeState *s_state = new DecodeState;  // outlives statics: tasks may end at exit
    return *s_state;
}

HExeThread s_decodeThread;
std::atomic<bool> s_running;
std::atomic<int> s_inFlight;
u32 s_lastCollectMs;
bool s_collected;

bool IsRunning() {
    return s_running.load(std::memory_order_acquire);
}

void Queue(CDecodeTask *task) {
    DecodeState &st = State();
    std::lock_guard<std::mutex> lock(st.lock);
    st.active.push_back(task);
    st.signalled = true;
    st.wake.notify_one();
}

CDecodeTaskRef::~CDecodeTaskRef() {
    if (m_task)
        m_task->DetachHandle();
}

CDecodeTask::~CDecodeTask() {
    SndFilterRelease(m_filter);
    if (m_voice)
        SndGetDevice()->Release(m_voice);
    if (CDecodeTaskRef *ref = m_handle.load(std::memory_order_acquire))
        ref->m_task = nullptr;
    if (IsRunning() && HasCallback())
        m_func(m_param);
}

// ---- "AMP" header ---------------------------------------------------------------------------------

struct AmpSkips {
    u32 leading = 0;
    u32 trailing = 0;
};

AmpSkips ReadAmpHeader(const void *data, u32 bytes) {
    AmpSkips skips;
    const u8 *p = (const u8 *)data;
    if (bytes >= AMP_HEADER_BYTES && memcmp(p, "AMP", 3) == 0) {
        skips.leading = LoadU32Le(p + 3);
        skips.trailing = LoadU32Le(p + 7);
    }
    return skips;
}

// ---- whole-file decode ----------------------------------------------------------------------------

class CWholeFileTask final : public CDecodeTask {
public:
    CWholeFileTask(HFile file, const void *data, u32 bytes, u32 flags, CSndFilter *filter)
        : CDecodeTask(flags, filter), m_file(file ? HandleDuplicate(file) : nullptr), m_bytes(bytes),
          m_steps(std::max(1u, SndGetQualitySettings()->decodeSteps)), m_mp3(new Mp3Stream) {
        s_inFlight.fetch_add(1);
        m_opened = Mp3Open(m_mp3.get(), data, bytes, &m_format);
        if (!m_opened)
            return;
        m_skips = ReadAmpHeader(data, bytes);
        PrepareFilters(bytes);
        m_budget = s_budgetForTest ? s_budgetForTest : SndCacheGetBudget();
        size_t capacity = (size_t)bytes * 16;
        if (m_budget)
            capacity = std::min<size_t>(capacity, m_budget);
        m_pcm.reserve(capacity);
    }

    ~CWholeFileTask() override {
        s_inFlight.fetch_sub(1);
        if (m_file)
            HandleClose(m_file);
    }

    BOOL Step() override {
        if (!m_opened) {
            LogMsg(LOG_TYPE_ERROR, "Sound: no MP3 frame in %u bytes of sample data", m_bytes);
            return Fail();
        }
        for (u32 i = 0; i < m_steps; ++i) {
            switch (Decode()) {
            case DECODE_MORE:
                break;
            case DECODE_DONE:
                return Finish();
            case DECODE_OVER_BUDGET:
                LogMsg(LOG_TYPE_ERROR,
                       "Sound: %u bytes of sample data decode to more than the cache budget of %u bytes",
                       m_bytes, m_budget);
                return Fail();
            }
        }
        return TRUE;
    }

    u32 GetWait() override { return DECODE_WAIT_MS; }

private:
    enum DecodeResult { DECODE_MORE, DECODE_DONE, DECODE_OVER_BUDGET };

    // One frame appended to the PCM.
    DecodeResult Decode() {
        const size_t used = m_pcm.size();
        const size_t limit = m_budget ? m_budget : 0xFFFFFFFFu;  // sizes are 32-bit
        if (used + MP3_MAX_FRAME_PCM_BYTES > limit)
            return DECODE_OVER_BUDGET;
        m_pcm.resize(used + MP3_MAX_FRAME_PCM_BYTES);
        u8 *dst = m_pcm.data() + used;
        unsigned room = MP3_MAX_FRAME_PCM_BYTES;
        const int result = Mp3DecodeFrame(m_mp3.get(), &dst, &room);
        m_pcm.resize(used + MP3_MAX_FRAME_PCM_BYTES - room);
        return result == 1 ? DECODE_MORE : DECODE_DONE;
    }

    // The skips come from the file: they are clamped to the PCM, in whole sample frames so that
    // the channels keep their places.
    void RemoveSkips() {
        const u64 block = std::max<u32>(1, m_format.nBlockAlign);
        const u64 bytesPerSample = m_format.wBitsPerSample / 8;
        const u64 size = m_pcm.size();
        const u64 lead = std::min<u64>((u64)m_skips.leading * bytesPerSample / block * block, size);
        const u64 trail = std::min<u64>((u64)m_skips.trailing * bytesPerSample / block * block, size - lead);
        m_pcm.erase(m_pcm.begin(), m_pcm.begin() + (ptrdiff_t)lead);
        m_pcm.resize(m_pcm.size() - (size_t)trail);
    }

    BOOL Finish() {
        RemoveSkips();
        if (m_pcm.empty()) {
            LogMsg(LOG_TYPE_ERROR, "Sound: %u bytes of sample data decode to no PCM", m_bytes);
            return Fail();
        }
        m_mp3.reset();
        m_bufferSize = (u32)m_pcm.size();
        m_voice = SndGetDevice()->CreateSound(m_flags, &m_format, m_bufferSize, m_pcm.data());
        if (!m_voice)
            LogMsg(LOG_TYPE_ERROR, "Sound: the device could not hold %u bytes of decoded sample data",
                   m_bufferSize);
        else
            SndFilterProcess(m_filter, m_pcm.data(), m_bufferSize);
        std::vector<u8>().swap(m_pcm);
        SetReady();
        return FALSE;
    }

    BOOL Fail() {
        m_mp3.reset();
        std::vector<u8>().swap(m_pcm);
        m_bufferSize = 0;
        SetReady();
        return FALSE;
    }

    HFile m_file;
    const u32 m_bytes;
    const u32 m_steps;
    std::unique_ptr<Mp3Stream> m_mp3;
    bool m_opened;
    AmpSkips m_skips;
    u32 m_budget = 0;
    std::vector<u8> m_pcm;
};

// ---- streams --------------------------------------------------------------------------------------

class CStreamTask : public CDecodeTask {
public:
    explicit CStreamTask(u32 flags, CSndFilter *filter) : CDecodeTask(flags | SND_FLAG_STREAMING, filter) {}

    BOOL Step() override {
        BOOL ok;
        if (!m_voice) {
            ok = OpenStream();
            SetReady();
        } else {
            ok = Refill();
        }
        return ok && HasHandle() && !HasCallback();
    }

    u32 GetWait() override { return STREAM_WAIT_MS; }

protected:
    // Fixes m_format, m_bufferSize (the ring) and m_quantum; FALSE when the source cannot play.
    virtual BOOL OpenSource() = 0;
    // Fills bytes at dest; the bytes of source data written, the rest silence once the source
    // has no more (*ended).
    virtual u32 Read(u8 *dest, u32 bytes, bool *ended) = 0;
    virtual u32 GetFilterRing() = 0;

    u32 m_quantum = 0;

private:
    BOOL OpenStream() {
        if (!OpenSource())
            return FALSE;
        ISndDevice *device = SndGetDevice();
        m_voice = device->CreateSound(m_flags, &m_format, m_bufferSize, nullptr);
        if (!m_voice) {
            LogMsg(LOG_TYPE_ERROR, "Sound: the device could not make a stream ring of %u bytes",
                   m_bufferSize);
            return FALSE;
        }
        PrepareFilters(GetFilterRing());
        if (!Fill(0, m_bufferSize)) {
            device->Release(m_voice);
            m_voice = nullptr;
            return FALSE;
        }
        return TRUE;
    }

    // Locks bytes from offset (a range of the ring that was heard already), reads into them,
    // filters and unlocks. Notes where the source ended and the silence written after it.
    BOOL Fill(u32 offset, u32 bytes) {
        ISndDevice *device = SndGetDevice();
        void *part1 = nullptr, *part2 = nullptr;
        u32 bytes1 = 0, bytes2 = 0;
        if (!device->Lock(m_voice, offset, bytes, &part1, &bytes1, &part2, &bytes2))
            return FALSE;
        if (!part2)
            bytes2 = 0;
        bool ended = false;
        u32 data = Read((u8 *)part1, bytes1, &ended);
        if (bytes2 && !ended)
            data += Read((u8 *)part2, bytes2, &ended);
        else if (bytes2)
            memset(part2, 0, bytes2);
        SndFilterProcess(m_filter, part1, bytes1);
        if (bytes2)
            SndFilterProcess(m_filter, part2, bytes2);
        device->Unlock(m_voice, part1, bytes1, part2, bytes2);
        const u32 written = bytes1 + bytes2;
        if (m_ended) {
            m_silence += written;
        } else if (ended) {
            m_ended = true;
            const u32 end = offset + data;
            m_endPos = end > m_bufferSize ? end - m_bufferSize : end;
            m_silence = written - data;
        }
        return TRUE;
    }

    // The source's end has been written and silence follows it to the ring's end: a ring that
    // plays out from here plays all that is left and nothing heard before.
    bool CanPlayOut() const { return m_ended && m_silence >= m_bufferSize - m_endPos; }

    // Whole quanta into the space heard since the last write, keeping a guard before the play
    // cursor.
    BOOL Refill() {
        ISndDevice *device = SndGetDevice();
        if (CanPlayOut())
            return PlayOut();
        u32 play;
        if (!device->GetPosition(m_voice, &play))
            return TRUE;
        const u32 ring = m_bufferSize;
        play %= ring;
        const u32 free = (play + ring - m_writePos) % ring;
        if (free <= m_quantum + STREAM_GUARD_BYTES)
            return TRUE;
        const u32 bytes = (free - STREAM_GUARD_BYTES) / m_quantum * m_quantum;
        if (!bytes || bytes > ring)
            return TRUE;
        if (!Fill(m_writePos, bytes))
            return FALSE;
        const u32 end = m_writePos + bytes;
        // With the play cursor behind the write, what lies between the write and the ring's end
        // was heard already: silence there lets the ring play out now.
        if (m_ended && end < ring && play < m_writePos && !CanPlayOut()) {
            void *part1, *part2 = nullptr;
            u32 bytes1, bytes2 = 0;
            if (!device->Lock(m_voice, end, ring - end, &part1, &bytes1, &part2, &bytes2))
                return FALSE;
            memset(part1, 0, bytes1);
            device->Unlock(m_voice, part1, bytes1, part2, bytes2);
            m_silence += bytes1;
        }
        if (CanPlayOut())
            return PlayOut();
        m_writePos = end % ring;
        return TRUE;
    }

    BOOL PlayOut() {
        SndGetDevice()->StopLooping(m_voice);
        return FALSE;
    }

    u32 m_writePos = 0;
    bool m_ended = false;  // the source has nothing more
    u32 m_endPos = 0;      // where its data ended in the ring (0..ring)
    u32 m_silence = 0;     // bytes of silence written after that point since
};

class CMp3StreamTask final : public CStreamTask {
public:
    CMp3StreamTask(HFile file, const void *data, u32 bytes, u32 flags, CSndFilter *filter)
        : CStreamTask(flags, filter), m_file(file ? HandleDuplicate(file) : nullptr), m_data(data), m_bytes(bytes),
          m_mp3(new Mp3Stream) {}

    ~CMp3StreamTask() override {
        if (m_file)
            HandleClose(m_file);
    }

protected:
    BOOL OpenSource() override {
        if (!Mp3Open(m_mp3.get(), m_data, m_bytes, &m_format)) {
            LogMsg(LOG_TYPE_ERROR, "Sound: no MP3 frame in %u bytes of streamed data", m_bytes);
            return FALSE;
        }
        m_quantum = Mp3GetFrameBytes(m_format.nSamplesPerSec, m_format.nChannels,
                                     m_format.wBitsPerSample / 8);
        m_bufferSize = m_quantum * STREAM_RING_QUANTA;
        return TRUE;
    }

    u32 GetFilterRing() override { return m_bytes; }

    u32 Read(u8 *dest, u32 bytes, bool *ended) override {
        *ended = false;
        const u32 wanted = bytes;
        bool producedSinceOpen = true;
        while (bytes) {
            if (m_leftEnd > m_leftStart) {
                const u32 n = std::min(bytes, m_leftEnd - m_leftStart);
                memcpy(dest, m_left + m_leftStart, n);
                m_leftStart += n;
                dest += n;
                bytes -= n;
                producedSinceOpen = true;
                continue;
            }
            // Straight into the destination when a frame fits, else through the frame buffer.
            const bool direct = bytes >= MP3_MAX_FRAME_PCM_BYTES;
            u8 *out = direct ? dest : m_left;
            unsigned room = direct ? bytes : MP3_MAX_FRAME_PCM_BYTES;
            if (Mp3DecodeFrame(m_mp3.get(), &out, &room) == 1) {
                const u32 made = (direct ? bytes : MP3_MAX_FRAME_PCM_BYTES) - room;
                if (direct) {
                    dest += made;
                    bytes -= made;
                } else {
                    m_leftStart = 0;
                    m_leftEnd = made;
                }
                producedSinceOpen = producedSinceOpen || made;
                continue;
            }
            // The end of the data: a looping sound starts over, unless its data gives nothing.
            if ((m_flags & LOOPS_ON_DATA) && producedSinceOpen &&
                Mp3Open(m_mp3.get(), m_data, m_bytes, nullptr)) {
                producedSinceOpen = false;
                continue;
            }
            memset(dest, 0, bytes);
            *ended = true;
            return wanted - bytes;
        }
        return wanted;
    }

private:
    HFile m_file;
    const void *m_data;
    const u32 m_bytes;
    std::unique_ptr<Mp3Stream> m_mp3;
    u8 m_left[MP3_MAX_FRAME_PCM_BYTES];  // a frame's PCM that did not fit
    u32 m_leftStart = 0;
    u32 m_leftEnd = 0;
};

// A stream of the music plug-in: four seconds of ring refilled in hundredths, silence whenever the
// plug-in has nothing. It never ends by itself; deleting it stops the plug-in's stream.
class CPluginStreamTask final : public CStreamTask {
public:
    explicit CPluginStreamTask(u32 token) : CStreamTask(0, nullptr), m_token(token) {}
    ~CPluginStreamTask() override { SndMusicPluginStop(m_token); }

protected:
    BOOL OpenSource() override {
        if (!SndMusicPluginGetFormat(m_token, &m_format)) {
            LogMsg(LOG_TYPE_ERROR, "Sound: the music plug-in gave no format its stream can play");
            return FALSE;
        }
        // The rate and block were checked; the byte rate the plug-in states is not trusted.
        const u32 block = m_format.nBlockAlign;
        m_format.nAvgBytesPerSec = m_format.nSamplesPerSec * block;
        m_bufferSize = std::max<u32>(m_format.nAvgBytesPerSec * PLUGIN_RING_MS / 1000 / block * block, block);
        m_quantum = std::max<u32>(m_bufferSize / PLUGIN_RING_QUANTA / block * block, block);
        return TRUE;
    }

    u32 GetFilterRing() override { return m_bufferSize; }

    u32 Read(u8 *dest, u32 bytes, bool *ended) override {
        *ended = false;
        const u32 got = std::min(SndMusicPluginGetData(m_token, dest, bytes), bytes);
        memset(dest + got, 0, bytes - got);
        return bytes;
    }

private:
    const u32 m_token;
};

// ---- fade-out -------------------------------------------------------------------------------------

class CFadeTask final : public CDecodeTask {
public:
    CFadeTask(DevSound voice, u32 fadeMs, int startVolume)
        : CDecodeTask(0, nullptr), m_start(ExeTimeGetMs()), m_duration(fadeMs), m_startVolume(startVolume) {
        m_voice = voice;
        SndGetDevice()->AddRef(voice);
    }

    BOOL Step() override {
        float level = 0;
        if (m_duration) {
            const u32 elapsed = ExeTimeGetMs() - m_start;
            level = std::max(0.0f, 1.0f - (float)elapsed / (float)m_duration);
        }
        const int volume = std::max(SND_MIN_VOLUME, SndLinearToMillibels(level) + m_startVolume);
        SndGetDevice()->SetVolume(m_voice, volume);
        return level > 0;
    }

    u32 GetWait() override { return FADE_WAIT_MS; }

private:
    const u32 m_start;
    const u32 m_duration;
    const int m_startVolume;
};

// ---- the thread -----------------------------------------------------------------------------------

// Steps every active task once; the smallest wait of those that continue.
u32 RunPass() {
    DecodeState &st = State();
    std::unique_lock<std::mutex> lock(st.lock);
    const u64 requests = st.passRequests;
    u32 wait = EXE_INFINITE;
    bool changed = false;  // a task turned ready or ended
    for (auto it = st.active.begin(); it != st.active.end();) {
        CDecodeTask *task = *it;
        lock.unlock();
        const bool wasReady = task->IsReady();
        const BOOL more = task->Step();
        const u32 taskWait = more ? task->GetWait() : 0;
        changed = changed || !more || task->IsReady() != wasReady;
        lock.lock();
        if (more) {
            wait = std::min(wait, taskWait);
            ++it;
        } else {
            it = st.active.erase(it);
            st.finished.push_back(task);
        }
    }
    // Waiters are woken only when there is news for them: most passes of a decode have none.
    if (changed || requests != st.passesServed) {
        st.passesServed = requests;
        st.passDone.notify_all();
    }
    return wait;
}

unsigned DecodeThreadProc(ExeThread *) {
    DecodeState &st = State();
    u32 wait = EXE_INFINITE;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(st.lock);
            auto woken = [&] { return st.signalled || !IsRunning(); };
            if (wait == EXE_INFINITE)
                st.wake.wait(lock, woken);
            else if (wait)
                st.wake.wait_for(lock, std::chrono::milliseconds(wait), woken);
            st.signalled = false;
        }
        if (!IsRunning() || SndGetDevice()->HasFailed())
            break;
        wait = RunPass();
    }
    std::lock_guard<std::mutex> lock(st.lock);
    st.threadLeft = true;
    st.passDone.notify_all();
    return 0;
}

CDecodeTask *TaskOf(HDecodeTask handle) {
    CDecodeTaskRef *ref = static_cast<CDecodeTaskRef *>(HandleGetObject(handle, SND_DECODE_KEY));
    return ref ? ref->m_task : nullptr;
}

}  // namespace

BOOL SndDecodeThreadStart() {
    Mp3Startup();
    SndMusicPluginLoad();
    s_running.store(true, std::memory_order_release);
    {
        std::lock_guard<std::mutex> lock(State().lock);
        State().threadLeft = false;
    }
    ASSERT(!s_decodeThread);
    s_decodeThread = ExeThreadCreate(DecodeThreadProc, nullptr, u"DsDecodeThread");
    return s_decodeThread != nullptr;
}

void SndDecodeThreadStop() {
    DecodeState &st = State();
    s_running.store(false, std::memory_order_release);
    {
        std::lock_guard<std::mutex> lock(st.lock);
        st.signalled = true;
        st.wake.notify_one();
    }
    if (s_decodeThread) {
        ExeThreadJoin(s_decodeThread);
        s_decodeThread = nullptr;
    }
    std::list<CDecodeTask *> tasks;
    {
        std::lock_guard<std::mutex> lock(st.lock);
        tasks.splice(tasks.end(), st.active);
        tasks.splice(tasks.end(), st.finished);
        st.signalled = false;
    }
    for (CDecodeTask *task : tasks)
        delete task;
    SndMusicPluginUnload();
}

BOOL SndShouldStream(const void *data, u32 bytes, u32 flags) {
    if (bytes <= STREAM_MIN_BYTES)
        return FALSE;
    if (flags & LOOPS_ON_DATA) {
        const AmpSkips skips = ReadAmpHeader(data, bytes);
        if (skips.leading || skips.trailing)
            return FALSE;
    }
    return TRUE;
}

HDecodeTask SndDecodeTaskCreate(HFile file, const void *data, u32 bytes, u32 flags,
                                CSndFilter *filter) {
    const void *fileDataPtr = data;
    ASSERT(fileDataPtr);
    CDecodeTask *task;
    if (flags & SND_FLAG_STREAMING)
        task = new CMp3StreamTask(file, data, bytes, flags, filter);
    else
        task = new CWholeFileTask(file, data, bytes, flags, filter);
    HDecodeTask handle = task->CreateHandle();
    Queue(task);
    return handle;
}

HDecodeTask SndDecodeTaskCreatePlugin(u32 token) {
    const u32 m_context = token;
    ASSERT(m_context);
    CDecodeTask *task = new CPluginStreamTask(token);
    HDecodeTask handle = task->CreateHandle();
    Queue(task);
    return handle;
}

BOOL SndDecodeTaskPoll(HDecodeTask *handle, DevSound *voice, u32 *bytes, WAVEFORMATEX *format) {
    *voice = nullptr;
    *bytes = 0;
    CDecodeTask *task = TaskOf(*handle);
    if (!task) {
        HandleClose(*handle);
        *handle = nullptr;
        return TRUE;
    }
    if (!task->IsReady())
        return FALSE;
    if (DevSound v = task->GetVoice()) {
        SndGetDevice()->AddRef(v);
        *voice = v;
        *bytes = task->GetBufferSize();
        *format = task->GetFormat();
    }
    if (!(task->IsStream() && task->GetVoice())) {
        HandleClose(*handle);
        *handle = nullptr;
    }
    return TRUE;
}

void SndDecodeTaskSetCallback(HDecodeTask handle, SndDecodeDoneFunc func, void *param) {
    CDecodeTask *task = TaskOf(handle);
    if (!task) {
        func(param);
        return;
    }
    task->SetCallback(func, param);
}

void SndFadeOut(DevSound voice, u32 fadeMs, int startVolume) {
    DevSound buffer = voice;
    ASSERT(buffer);
    Queue(new CFadeTask(voice, fadeMs, startVolume));
}

void SndDecodeCollect() {
    const u32 now = ExeTimeGetMs();
    if (s_collected && (int)(now - s_lastCollectMs) < (int)COLLECT_INTERVAL_MS)
        return;
    s_collected = true;
    s_lastCollectMs = now;
    std::vector<CDecodeTask *> taken;
    {
        DecodeState &st = State();
        std::lock_guard<std::mutex> lock(st.lock);
        while (!st.finished.empty()) {
            CDecodeTask *task = st.finished.front();
            st.finished.pop_front();
            if (!task->HasHandle() || task->HasCallback()) {
                taken.push_back(task);
            } else {
                st.finished.push_back(task);
                break;
            }
        }
    }
    for (CDecodeTask *task : taken)
        delete task;
}

int SndDecodeGetInFlight() {
    return s_inFlight.load();
}

void SndDecodeRunPassForTest() {
    if (!s_decodeThread)
        return;
    DecodeState &st = State();
    std::unique_lock<std::mutex> lock(st.lock);
    const u64 request = ++st.passRequests;
    st.signalled = true;
    st.wake.notify_one();
    st.passDone.wait(lock, [&] { return st.passesServed >= request || st.threadLeft; });
}

void SndDecodeWaitReadyForTest(HDecodeTask handle) {
    CDecodeTask *task = TaskOf(handle);
    if (!task || !s_decodeThread)
        return;
    DecodeState &st = State();
    std::unique_lock<std::mutex> lock(st.lock);
    st.passDone.wait(lock, [&] { return task->IsReady() || st.threadLeft; });
}

void SndDecodeSetBudgetForTest(u32 bytes) {
    s_budgetForTest = bytes;
}

void SndDecodeResetCollectForTest() {
    s_collected = false;
}
