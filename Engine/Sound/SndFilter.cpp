/*
 * Runs chains of reference-counted filters over sound data, one kind of which meters loudness. The
 * meter needs Prepare first; Process then turns 16-bit samples into a smoothed level per
 * millisecond, which EndBlock puts into a ring. Get takes levels out, moving on by the
 * milliseconds SndFilterTick last set. The ring positions are atomic, so Process can write without
 * the lock that Prepare, Reset and Get take.
 */
#include "Engine/Sound/SndFilter.h"

#include <algorithm>
#include <cstring>

#include "Engine/Sound/SndEngine.h"

namespace {

constexpr float SAMPLE_SCALE = 1.0f / 32768.0f;
// A full-scale peak aims above the top, so loud speech holds the lips wide open.
constexpr float PEAK_GAIN = 0.9f;

}  // namespace

// ---- filter ---------------------------------------------------------------------------------------

CSndFilter::~CSndFilter() {
    // Deleting a filter drops its hold on the next one, which goes too unless something else holds
    // it.
    ASSERT(!m_refCount);
    if (m_next)
        SndFilterRelease(m_next);
}

// ---- level meter ----------------------------------------------------------------------------------

void CSndLevelFilter::Prepare(const WAVEFORMATEX *wfx, u32 ringSize) {
    ASSERT(wfx);
    // Reset takes this lock again, so it must let the same thread enter twice.
    CCritSectLock lock(m_ringLock);
    m_format = *wfx;
    m_ringSize = ringSize;
    m_tick.store(SndGetTimeMs(), std::memory_order_relaxed);
    Reset();
    m_ring.reset(ringSize ? new std::atomic<float>[ringSize]() : nullptr);
    // A new ring starts empty, whatever the old one held: a smaller one must not be written past
    // its end.
    m_writePos.store(0, std::memory_order_release);
    // At 44100 Hz in stereo m_block is 44 and a block is 88 samples. A rate below 1000 gives 0,
    // which becomes 1 below.
    m_block = wfx->nSamplesPerSec / 1000;
    // A block is a millisecond of every channel, so that one ring value is one millisecond of
    // sound whatever the channels: the reader moves a value per millisecond.
    m_blockSamples = std::max(1u, m_block * std::max<u32>(1, wfx->nChannels));
    m_samplesInBlock = 0;
    m_peak = 0;
}

void CSndLevelFilter::Reset() {
    CCritSectLock lock(m_ringLock);
    // Within the ring whatever its size.
    m_readPos.store(m_ringSize ? READ_LEAD % m_ringSize : 0, std::memory_order_release);
}

void CSndLevelFilter::Get(float *level) {
    CCritSectLock lock(m_ringLock);
    const u32 tick = m_tick.load(std::memory_order_relaxed);
    if (!tick || !m_hasData.load(std::memory_order_acquire)) {
        *level = m_level.load(std::memory_order_relaxed);
        return;
    }
    const u32 read = m_readPos.load(std::memory_order_relaxed);
    const u32 write = m_writePos.load(std::memory_order_acquire);
    // The reader has caught up. A ring size of 0 also ends here, both positions being 0, before
    // the modulo could divide by it.
    if (read == write) {
        *level = 0;
        return;
    }
    *level = m_ring[read].load(std::memory_order_relaxed);
    // With size 100, read 98 and write 3, 5 values are ahead; a tick of 16 moves by those 5, to
    // 103 % 100 = 3, not past the writer.
    const u64 ahead = ((u64)write + m_ringSize - read) % m_ringSize;
    const u64 step = std::min<u64>(tick, ahead);
    m_readPos.store((u32)((read + step) % m_ringSize), std::memory_order_release);
}

void CSndLevelFilter::EndBlock() {
    const float target = (float)m_peak * SAMPLE_SCALE * PEAK_GAIN;
    float level = m_level.load(std::memory_order_relaxed);
    // The limits act on the speed, not the level. Unlimited, the new speed would land on target;
    // limited, it builds up over blocks and can overshoot.
    const float change = std::clamp(target - level - m_velocity, -MAX_FALL, MAX_RISE);
    m_velocity += change;
    level += m_velocity;
    if (level < 0) {
        level = 0;
        m_velocity = 0;
    } else if (level > MAX_LEVEL) {
        level = MAX_LEVEL;
        m_velocity = 0;
    }
    m_level.store(level, std::memory_order_relaxed);
    if (m_ringSize) {
        const u32 write = m_writePos.load(std::memory_order_relaxed);
        m_ring[write].store(level, std::memory_order_relaxed);
        // Stored after the value, so a reader that sees the new position also sees its level.
        m_writePos.store((write + 1) % m_ringSize, std::memory_order_release);
    }
    m_samplesInBlock = 0;
    m_peak = 0;
}

void CSndLevelFilter::Process(const void *samples, u32 bytes) {
    ASSERT(m_blockSamples);  // prepared
    const u8 *at = static_cast<const u8 *>(samples);
    // An odd last byte is ignored. The next sample closes a full block, so one that ends with the
    // buffer waits for the next call.
    for (u32 i = 0; i + 2 <= bytes; i += 2) {
        if (m_samplesInBlock >= m_blockSamples)
            EndBlock();
        i16 sample;
        memcpy(&sample, at + i, sizeof sample);
        ++m_samplesInBlock;
        m_peak = std::max(m_peak, sample < 0 ? -(int)sample : (int)sample);
    }
    m_hasData.store(true, std::memory_order_release);
}

// ---- chains ---------------------------------------------------------------------------------------

CSndFilter *SndFilterCreate(int kind) {
    if (kind == SND_FILTER_LEVEL)
        return new CSndLevelFilter;
    ASSERT(0);
    return nullptr;
}

void SndFilterAppend(CSndFilter *chain, CSndFilter *filter) {
    ASSERT(chain && filter);
    // A filter joins one chain once: anything else makes a loop.
    for (CSndFilter *f = filter; f; f = f->m_next)
        ASSERT(f != chain);
    CSndFilter *last = chain;
    for (; last->m_next; last = last->m_next)
        ASSERT(last != filter);
    ASSERT(last != filter);
    // No reference is added: the chain takes over the caller's, and the destructor of the filter
    // before releases it.
    last->m_next = filter;
}

void SndFilterTick(CSndFilter *chain, u32 ms) {
    for (; chain; chain = chain->m_next)
        chain->m_tick.store(ms, std::memory_order_relaxed);
}

void SndFilterProcess(CSndFilter *chain, const void *data, u32 bytes) {
    for (; chain; chain = chain->GetNext())
        chain->Process(data, bytes);
}

void SndFilterReset(CSndFilter *chain) {
    for (; chain; chain = chain->GetNext())
        chain->Reset();
}

void SndFilterAddRef(CSndFilter *chain) {
    if (chain)
        chain->m_refCount.fetch_add(1, std::memory_order_relaxed);
}

void SndFilterRelease(CSndFilter *chain) {
    if (!chain)
        return;
    // This ordering makes the other holders' earlier writes visible to the thread that deletes.
    const int previous = chain->m_refCount.fetch_sub(1, std::memory_order_acq_rel);
    ASSERT(previous > 0);
    if (previous == 1)
        delete chain;
}
