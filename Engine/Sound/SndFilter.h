// Sample filters: objects that see every block of PCM the decode thread produces for a sound file
// and publish a value to the interactive thread. The one kind, the level meter, follows the
// loudness envelope of speech so that characters can move their lips with it.
//
// Threads: Process runs on the decode thread; Get, Reset and the tick on the interactive thread.
// Prepare runs on whichever thread opens the decode (the decode thread for a stream). The ring and
// its positions are shared without a lock on the Process side: a read may see a value one block
// old, never a torn one.
#pragma once

#include <atomic>
#include <memory>

#include "Base/Os/CritSect.h"
#include "Base/Os/OsTypes.h"
#include "Base/Os/WaveFormat.h"

// Kinds of SndFilterCreate.
constexpr int SND_FILTER_LEVEL = 0;

// A reference-counted filter, chained through its next filter. A chain is owned through its first
// filter: each filter holds one reference to its next, dropped when it is deleted.
class CSndFilter {
public:
    CSndFilter(const CSndFilter &) = delete;
    CSndFilter &operator=(const CSndFilter &) = delete;

    // Only the last Release deletes a filter.
    virtual ~CSndFilter();
    // Takes the PCM format (16-bit samples) and the number of values the filter keeps.
    virtual void Prepare(const WAVEFORMATEX *wfx, u32 ringSize) = 0;
    virtual void Get(float *level) = 0;
    // bytes of 16-bit samples, channels interleaved; data need not be aligned.
    virtual void Process(const void *samples, u32 bytes) = 0;
    virtual void Reset() = 0;

    int GetRefCount() const { return m_refCount.load(std::memory_order_relaxed); }
    CSndFilter *GetNext() const { return m_next; }
    u32 GetTick() const { return m_tick.load(std::memory_order_relaxed); }

protected:
    CSndFilter() = default;

    // Milliseconds the reader moves on at its next Get; 0 reads the current value instead.
    std::atomic<u32> m_tick{0};

private:
    friend void SndFilterAppend(CSndFilter *chain, CSndFilter *filter);
    friend void SndFilterTick(CSndFilter *chain, u32 ms);
    friend void SndFilterAddRef(CSndFilter *chain);
    friend void SndFilterRelease(CSndFilter *chain);

    std::atomic<int> m_refCount{1};
    CSndFilter *m_next = nullptr;
};

// The lip-sync level: per block of a millisecond of sound, the peak sample drives a level 0..0.4
// that may only speed up or slow down by a little each block, so lips open and close smoothly.
// The levels go into a ring that Get reads at the pace of the ticks.
class CSndLevelFilter final : public CSndFilter {
public:
    // Reset puts the reader this many blocks into the ring: the lips lead the sound by 200 ms.
    static constexpr u32 READ_LEAD = 200;
    static constexpr float MAX_LEVEL = 0.4f;
    static constexpr float MAX_RISE = 0.00009f;  // largest change of the velocity per block
    static constexpr float MAX_FALL = 0.00004f;

    CSndLevelFilter() = default;
    ~CSndLevelFilter() override = default;

    // Copies the format, takes the engine time as the tick, restarts the ring zeroed and resets.
    void Prepare(const WAVEFORMATEX *wfx, u32 ringSize) override;
    // With a tick and data: the ring value at the read position (0 once the reader caught up with
    // the writer), the reader then moving on by up to tick values, never past the writer. Without
    // either: the current level.
    void Get(float *level) override;
    void Process(const void *samples, u32 bytes) override;
    // Puts the reader back at its lead.
    void Reset() override;

    u32 GetReadPos() const { return m_readPos.load(std::memory_order_acquire); }
    u32 GetWritePos() const { return m_writePos.load(std::memory_order_acquire); }
    u32 GetRingSize() const { return m_ringSize; }
    // Frames of one block (a millisecond of sound).
    u32 GetBlock() const { return m_block; }
    const WAVEFORMATEX &GetFormat() const { return m_format; }

private:
    void EndBlock();

    // Prepare swaps the ring while the interactive thread may read it.
    CCritSect m_ringLock;
    WAVEFORMATEX m_format = {};
    u32 m_ringSize = 0;
    std::unique_ptr<std::atomic<float>[]> m_ring;
    std::atomic<u32> m_readPos{0};
    std::atomic<u32> m_writePos{0};
    u32 m_block = 0;
    // Samples of one block: the frames of a millisecond in every channel.
    u32 m_blockSamples = 0;
    int m_peak = 0;
    std::atomic<float> m_level{0};
    float m_velocity = 0;
    u32 m_samplesInBlock = 0;
    std::atomic<bool> m_hasData{false};
};

// kind SND_FILTER_LEVEL; any other kind is our own mistake and asserts. One reference.
CSndFilter *SndFilterCreate(int kind);
// Links filter (with whatever follows it) at the end of chain; the chain takes over the caller's
// reference to it.
void SndFilterAppend(CSndFilter *chain, CSndFilter *filter);
// The chain operations act on every filter of the chain; a null chain does nothing.
void SndFilterTick(CSndFilter *chain, u32 ms);
void SndFilterProcess(CSndFilter *chain, const void *data, u32 bytes);
void SndFilterReset(CSndFilter *chain);
// A reference to the chain (held by its first filter); the last Release deletes the whole chain.
void SndFilterAddRef(CSndFilter *chain);
void SndFilterRelease(CSndFilter *chain);
