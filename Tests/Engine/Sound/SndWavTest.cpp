// The engine heard end to end: an MP3 played by name is loaded by the cache, decoded on the decode
// thread, mixed by the software-mixing device and written to a WAV file on the injected clock.
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "Base/Os/ByteOrder.h"
#include "Base/Os/Exe.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Sound/FModDevice.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Sound/SndCache.h"
#include "Engine/Sound/SndDevice.h"
#include "Engine/Sound/SndThread.h"
#include "Engine/Sound/SndUtility.h"
#include "Tests/TestSupport.h"

namespace snd_wav_test {

u32 s_nowMs;
u32 Now() {
    return s_nowMs;
}

// sine882_mono.mp3: one second of an 882 Hz sine at a quarter of full scale, 44.1 kHz mono, made by
//   sox -n -r 44100 -c 1 -b 16 tone.wav synth 1.0 sine 882 vol 0.25
//   lame -b 64 -m m tone.wav sine882_mono.mp3
// Its RMS level as mpg123 1.31 decodes it (`mpg123 -w`), steady from 0.1 s to 0.9 s within 0.01 dB.
constexpr double kDecodedRms = 5502.6;

double Db(double ratio) {
    return 20 * log10(ratio);
}

class SndWavTest : public testing::Test {
protected:
    void SetUp() override {
        SndResetForTest();
        m_wav = m_dir.File("out.wav");
        const char *old = getenv("VY_SND_OUT");
        m_hadOut = old != nullptr;
        m_oldOut = old ? old : "";
        setenv("VY_SND_OUT", ("wav:" + m_wav).c_str(), 1);
        s_nowMs = 20000;
        ExeTimeSetSourceForTest(Now);
        m_oldFmod = SndGetDeviceObject(SND_DEVICE_FMOD);
        FModDeviceRegister();
        SndSetWindow(this);
        SndSetDeviceTypeForTest(1);
        SndInitialize(1);
        ASSERT_EQ(SndGetDevice(), FModGetDevice());
        // The volume groups start at 0.8; at full volume the engine adds no gain of its own.
        for (unsigned type = 0; type < SND_NUM_TYPES; ++type)
            SndSetVolume(type, 1.0f);
    }
    void TearDown() override {
        SndResetForTest();
        SndSetWindow(nullptr);
        SndSetDeviceObject(SND_DEVICE_FMOD, m_oldFmod);
        ExeTimeSetSourceForTest(nullptr);
        if (m_hadOut)
            setenv("VY_SND_OUT", m_oldOut.c_str(), 1);
        else
            unsetenv("VY_SND_OUT");
    }

    // Left and right samples of the WAV written so far.
    std::vector<i16> Written() {
        const std::string bytes = TestReadFile(m_wav);
        std::vector<i16> out(bytes.size() > 44 ? (bytes.size() - 44) / 2 : 0);
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = (i16)LoadU16Le(bytes.data() + 44 + 2 * i);
        return out;
    }

    CTestDir m_dir;
    std::string m_wav, m_oldOut;
    bool m_hadOut = false;
    ISndDevice *m_oldFmod = nullptr;
};

TEST_F(SndWavTest, AMonoMp3PlaysAtItsDecodedLevelTimesTheCentrePanGainOnEachSide) {
    const std::u16string name = TestU16(TestDataPath("Sound/sine882_mono.mp3"));
    HSound sound = SndPlay(name.c_str(), 0);
    ASSERT_NE(sound, nullptr);
    // 20 ms engine frames: the file loads, the decode thread decodes it, the device plays it out.
    int frames = 0;
    for (; frames < 500 && SndIsPlaying(sound); ++frames) {
        SndCacheWaitLoadsForTest();
        SndDecodeRunPassForTest();
        s_nowMs += 20;
        SndUpdate();
    }
    EXPECT_LT(frames, 500) << "the sound did not end";
    HandleClose(sound);

    const std::vector<i16> out = Written();
    size_t first = 0, last = out.size() / 2;
    while (first < last && !out[2 * first] && !out[2 * first + 1])
        ++first;
    while (last > first && !out[2 * last - 2] && !out[2 * last - 1])
        --last;
    ASSERT_GT(last - first, 44100u) << "a second of sound and the decoder's padding";
    // The steady middle: a fifth of a second in from either end.
    double sum[2] = {0, 0};
    const size_t from = first + 8820, to = last - 8820;
    for (size_t i = from; i < to; ++i)
        for (int side = 0; side < 2; ++side)
            sum[side] += (double)out[2 * i + side] * out[2 * i + side];
    const double expected = kDecodedRms * sqrt(0.5);
    for (int side = 0; side < 2; ++side) {
        const double diff = Db(sqrt(sum[side] / (double)(to - from)) / expected);
        EXPECT_NEAR(diff, 0, 0.5) << (side ? "right" : "left");
        RecordProperty(side ? "rightDb" : "leftDb", testing::PrintToString(diff));
    }
}

}  // namespace snd_wav_test
