#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Base/Os/Exe.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Sound/SndEngine.h"
#include "Engine/Sound/SndFilter.h"

namespace snd_filter_test {

u32 s_fakeMs;
u32 FakeMs() {
    return s_fakeMs;
}

struct FilterRelease {
    void operator()(CSndFilter *filter) const { SndFilterRelease(filter); }
};
typedef std::unique_ptr<CSndFilter, FilterRelease> FilterPtr;

WAVEFORMATEX Pcm16(u32 rate, u16 channels) {
    WAVEFORMATEX format = {};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = channels;
    format.nSamplesPerSec = rate;
    format.nBlockAlign = (u16)(channels * 2);
    format.nAvgBytesPerSec = rate * format.nBlockAlign;
    format.wBitsPerSample = 16;
    return format;
}

// frames frames of one value in every channel.
std::vector<i16> Frames(u32 frames, u16 channels, i16 value) {
    return std::vector<i16>((size_t)frames * channels, value);
}

void Feed(CSndFilter *filter, const std::vector<i16> &samples) {
    filter->Process(samples.data(), (u32)(samples.size() * sizeof(i16)));
}

// The current level: Get without a tick.
float CurrentLevel(CSndFilter *filter) {
    SndFilterTick(filter, 0);
    float level = -1;
    filter->Get(&level);
    return level;
}

// From rest under a steady loud peak the velocity grows by the largest rise each block, so after n
// blocks the level is that rise times the n-th triangular number, until it reaches the top.
float RisingLevel(u32 n) {
    return std::min(0.4, 0.00009 * n * (n + 1) / 2);
}

// From the top under silence the velocity falls by the largest fall each block.
float FallingLevel(u32 n) {
    return (float)(0.4 - 0.00004 * n * (n + 1) / 2);
}

class SndFilterTest : public ::testing::Test {
protected:
    void SetUp() override {
        s_fakeMs = 100000;
        ExeTimeSetSourceForTest(FakeMs);
        SndUpdate();
    }
    void TearDown() override {
        SndResetForTest();
        ExeTimeSetSourceForTest(nullptr);
    }

    static CSndLevelFilter *Level(const FilterPtr &filter) {
        return static_cast<CSndLevelFilter *>(filter.get());
    }
    static FilterPtr Prepared(u32 rate, u16 channels, u32 ringSize) {
        FilterPtr filter(SndFilterCreate(SND_FILTER_LEVEL));
        const WAVEFORMATEX format = Pcm16(rate, channels);
        filter->Prepare(&format, ringSize);
        return filter;
    }
};

// Blocks of a millisecond of one value, fed one at a time: after block n + 1 starts, the level of
// block n is known. Mono and stereo must give the same levels per millisecond, and the most
// negative sample counts as a full-scale peak.
TEST_F(SndFilterTest, SteadySignalsFollowTheClosedForms) {
    struct Case {
        const char *name;
        u16 channels;
        i16 left, right;
        bool loud;
    };
    const Case cases[] = {
        {"silence", 1, 0, 0, false},
        {"full scale", 1, 32767, 32767, true},
        {"most negative", 1, -32768, -32768, true},
        {"stereo, one loud channel", 2, 0, -32768, true},
        {"stereo, both loud", 2, 32767, -32768, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FilterPtr filter = Prepared(8000, c.channels, 1000);
        EXPECT_EQ(8u, Level(filter)->GetBlock());
        std::vector<i16> block;
        for (u32 frame = 0; frame < 8; ++frame) {
            block.push_back(c.left);
            if (c.channels == 2)
                block.push_back(c.right);
        }
        Feed(filter.get(), block);
        for (u32 n = 1; n <= 120; ++n) {
            Feed(filter.get(), block);
            ASSERT_NEAR(c.loud ? RisingLevel(n) : 0.0f, CurrentLevel(filter.get()), 1e-5f) << "block " << n;
            EXPECT_EQ(n, Level(filter)->GetWritePos());
        }
        EXPECT_EQ(c.loud ? 0.4f : 0.0f, CurrentLevel(filter.get()));
    }
}

// Silence, then loud, then silence again: the level climbs to the top, falls back with the
// smaller braking rate and settles at exactly 0 without going below.
TEST_F(SndFilterTest, AStepUpAndDownClimbsClampsAndSettles) {
    FilterPtr filter = Prepared(1000, 1, 4096);
    EXPECT_EQ(1u, Level(filter)->GetBlock());
    Feed(filter.get(), Frames(50, 1, 0));
    EXPECT_EQ(0.0f, CurrentLevel(filter.get()));
    // The first loud sample closes the last silent block; each one after it closes a loud block.
    Feed(filter.get(), Frames(1, 1, 32767));
    Feed(filter.get(), Frames(93, 1, 32767));
    EXPECT_NEAR(RisingLevel(93), CurrentLevel(filter.get()), 1e-5f);
    Feed(filter.get(), Frames(1, 1, 32767));
    EXPECT_EQ(0.4f, CurrentLevel(filter.get()));
    Feed(filter.get(), Frames(20, 1, 32767));
    EXPECT_EQ(0.4f, CurrentLevel(filter.get()));

    // The first silent sample still closes a loud block.
    Feed(filter.get(), Frames(1, 1, 0));
    for (u32 n = 1; n <= 130; ++n) {
        Feed(filter.get(), Frames(1, 1, 0));
        ASSERT_NEAR(FallingLevel(n), CurrentLevel(filter.get()), 1e-5f) << "block " << n;
    }
    float previous = CurrentLevel(filter.get());
    for (u32 n = 131; n <= 400; ++n) {
        Feed(filter.get(), Frames(1, 1, 0));
        const float level = CurrentLevel(filter.get());
        ASSERT_GE(level, 0.0f);
        ASSERT_LE(level, previous);
        previous = level;
    }
    EXPECT_EQ(0.0f, previous);
}

// A four-value ring, a block per sample: the reader walks the values the writer left, stops at
// the writer, reads 0 once it caught up, and both wrap.
TEST_F(SndFilterTest, TheRingIsReadAtTheTickPaceUpToTheWriter) {
    FilterPtr filter = Prepared(1000, 1, 4);
    CSndLevelFilter *level = Level(filter);
    EXPECT_EQ(0u, level->GetReadPos());  // the lead of 200 taken within the ring
    EXPECT_EQ(0u, level->GetWritePos());

    float value = -1;
    SndFilterTick(filter.get(), 1);
    filter->Get(&value);
    EXPECT_EQ(0.0f, value) << "no data yet: the current level";

    Feed(filter.get(), Frames(3, 1, 32767));  // closes blocks 1 and 2
    EXPECT_EQ(2u, level->GetWritePos());
    const float expected[] = {RisingLevel(1), RisingLevel(2), 0.0f};
    for (float e : expected) {
        filter->Get(&value);
        EXPECT_NEAR(e, value, 1e-7f);
    }
    EXPECT_EQ(2u, level->GetReadPos());

    Feed(filter.get(), Frames(3, 1, 32767));  // blocks 3 to 5 at 2, 3 and 0
    EXPECT_EQ(1u, level->GetWritePos());
    filter->Get(&value);
    EXPECT_NEAR(RisingLevel(3), value, 1e-7f);
    EXPECT_EQ(3u, level->GetReadPos());
    // A long tick moves the reader only as far as the writer, across the wrap.
    SndFilterTick(filter.get(), 50);
    filter->Get(&value);
    EXPECT_NEAR(RisingLevel(4), value, 1e-7f);
    EXPECT_EQ(1u, level->GetReadPos());
    filter->Get(&value);
    EXPECT_EQ(0.0f, value);
    EXPECT_EQ(1u, level->GetReadPos());

    // The writer wraps onto the values not read yet.
    Feed(filter.get(), Frames(4, 1, 32767));
    EXPECT_EQ(1u, level->GetWritePos());
}

// Preparing takes the engine time as the tick: a Get before any tick reads once and then jumps
// to the writer. Preparing again restarts the ring, here a smaller one the old writer was past.
TEST_F(SndFilterTest, PrepareTakesTheEngineTimeAndRestartsTheRing) {
    s_fakeMs += 1234;
    SndUpdate();
    FilterPtr filter = Prepared(44100, 2, 1000);
    CSndLevelFilter *level = Level(filter);
    EXPECT_EQ(SndGetTimeMs(), filter->GetTick());
    EXPECT_EQ(44u, level->GetBlock());
    EXPECT_EQ(2, level->GetFormat().nChannels);

    float value = -1;
    filter->Get(&value);
    EXPECT_EQ(0.0f, value) << "right after preparing: the current level";

    // 10 ms and a frame of stereo: ten blocks.
    Feed(filter.get(), Frames(441, 2, 20000));
    EXPECT_EQ(10u, level->GetWritePos());
    EXPECT_EQ(200u, level->GetReadPos());
    filter->Get(&value);
    EXPECT_EQ(0.0f, value) << "the reader's lead is ahead of what was written";
    EXPECT_EQ(10u, level->GetReadPos());

    const WAVEFORMATEX mono = Pcm16(22050, 1);
    filter->Prepare(&mono, 5);
    EXPECT_EQ(22u, level->GetBlock());
    EXPECT_EQ(5u, level->GetRingSize());
    EXPECT_EQ(0u, level->GetWritePos());
    EXPECT_EQ(0u, level->GetReadPos());
    Feed(filter.get(), Frames(22 * 8 + 1, 1, 20000));
    EXPECT_EQ(3u, level->GetWritePos());
    EXPECT_GT(CurrentLevel(filter.get()), 0.0f);
}

// Reset puts the reader 200 values in, within the ring whatever its size; a ring of none still
// measures the level.
TEST_F(SndFilterTest, ResetPutsTheReaderAtItsLeadWithinTheRing) {
    const struct {
        u32 ringSize, readPos;
    } cases[] = {{1000, 200}, {201, 200}, {200, 0}, {7, 4}, {1, 0}, {0, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.ringSize);
        FilterPtr filter = Prepared(1000, 1, c.ringSize);
        CSndLevelFilter *level = Level(filter);
        EXPECT_EQ(c.readPos, level->GetReadPos());
        Feed(filter.get(), Frames(300, 1, -32768));
        float value = -1;
        SndFilterTick(filter.get(), 1000);
        filter->Get(&value);
        EXPECT_GE(value, 0.0f);
        EXPECT_LE(value, 0.4f);
        EXPECT_EQ(c.ringSize ? 299u % c.ringSize : 0u, level->GetReadPos());
        filter->Reset();
        EXPECT_EQ(c.readPos, level->GetReadPos());
        EXPECT_EQ(0.4f, CurrentLevel(filter.get()));
    }
}

// A filter that notes what the chain operations call on it.
class CNoteFilter final : public CSndFilter {
public:
    CNoteFilter(std::string name, std::vector<std::string> *notes) : m_name(std::move(name)), m_notes(notes) {}
    ~CNoteFilter() override { m_notes->push_back(m_name + " deleted"); }
    void Prepare(const WAVEFORMATEX *, u32) override {}
    void Get(float *level) override { *level = 0; }
    void Process(const void *, u32 bytes) override {
        m_notes->push_back(m_name + " process " + std::to_string(bytes));
    }
    void Reset() override { m_notes->push_back(m_name + " reset"); }

private:
    std::string m_name;
    std::vector<std::string> *m_notes;
};

TEST_F(SndFilterTest, ChainOperationsReachEveryFilterAndTheLastReleaseDeletesTheChain) {
    std::vector<std::string> notes;
    CSndFilter *chain = new CNoteFilter("a", &notes);
    SndFilterAppend(chain, new CNoteFilter("b", &notes));
    SndFilterAppend(chain, new CNoteFilter("c", &notes));
    ASSERT_NE(nullptr, chain->GetNext());
    ASSERT_NE(nullptr, chain->GetNext()->GetNext());

    SndFilterTick(chain, 33);
    for (CSndFilter *f = chain; f; f = f->GetNext())
        EXPECT_EQ(33u, f->GetTick());
    const i16 pcm[3] = {};
    SndFilterProcess(chain, pcm, sizeof pcm);
    SndFilterReset(chain);
    EXPECT_EQ((std::vector<std::string>{"a process 6", "b process 6", "c process 6", "a reset", "b reset",
                                        "c reset"}),
              notes);
    notes.clear();

    SndFilterAddRef(chain);
    EXPECT_EQ(2, chain->GetRefCount());
    SndFilterRelease(chain);
    EXPECT_TRUE(notes.empty());
    SndFilterRelease(chain);
    EXPECT_EQ((std::vector<std::string>{"a deleted", "b deleted", "c deleted"}), notes);

    // No chain: nothing to do.
    SndFilterTick(nullptr, 1);
    SndFilterProcess(nullptr, pcm, sizeof pcm);
    SndFilterReset(nullptr);
    SndFilterAddRef(nullptr);
    SndFilterRelease(nullptr);
}

// Odd byte counts and unaligned data: only whole samples count, read wherever they lie.
TEST_F(SndFilterTest, ProcessReadsWholeSamplesFromUnalignedData) {
    FilterPtr filter = Prepared(1000, 1, 16);
    const u8 bytes[] = {0xAA, 0x00, 0x80, 0x00, 0x80, 0x00, 0x80, 0x7F};  // from byte 1: -32768 x3, then half
    filter->Process(bytes + 1, 7);
    EXPECT_EQ(2u, Level(filter)->GetWritePos());
    EXPECT_NEAR(RisingLevel(2), CurrentLevel(filter.get()), 1e-7f);
}

// The decode thread processes while this one reads at the tick pace: every value read is a level
// the meter can produce, and the reader never passes the writer.
TEST_F(SndFilterTest, ReadingWhileTheDecodeThreadProcesses) {
    FilterPtr filter = Prepared(8000, 2, 512);
    CSndLevelFilter *level = Level(filter);
    std::atomic<bool> done{false};
    std::thread decode([&] {
        std::vector<i16> samples = Frames(80, 2, 0);
        for (u32 i = 0; i < 400; ++i) {
            std::fill(samples.begin(), samples.end(), (i / 50) % 2 ? -32768 : 0);
            Feed(filter.get(), samples);
        }
        done = true;
    });
    SndFilterTick(filter.get(), 3);
    u32 reads = 0;
    while (!done || reads < 100) {
        float value = -1;
        filter->Get(&value);
        ASSERT_GE(value, 0.0f);
        ASSERT_LE(value, 0.4f);
        ++reads;
    }
    decode.join();
    SndFilterTick(filter.get(), 1000);
    float value;
    for (u32 i = 0; i < 4; ++i)
        filter->Get(&value);
    EXPECT_EQ(level->GetWritePos(), level->GetReadPos());
}

TEST_F(SndFilterTest, MisuseIsAnAssertion) {
    EXPECT_EXIT(SndFilterCreate(1), ::testing::ExitedWithCode(1), "Assertion: 0");
    FilterPtr filter(SndFilterCreate(SND_FILTER_LEVEL));
    EXPECT_EXIT(filter->Prepare(nullptr, 4), ::testing::ExitedWithCode(1), "wfx");
    const i16 pcm[2] = {};
    EXPECT_EXIT(filter->Process(pcm, sizeof pcm), ::testing::ExitedWithCode(1), "m_blockSamples");
    EXPECT_EXIT(SndFilterAppend(filter.get(), filter.get()), ::testing::ExitedWithCode(1), "f != chain");
}

}  // namespace snd_filter_test
