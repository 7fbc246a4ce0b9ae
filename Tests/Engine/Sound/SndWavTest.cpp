// The engine heard end to end through the WAV output, on the software-mixing device and the
// injected clock: an MP3 played by name against a reference decode, and a stream refilled by the
// decode thread while another thread renders.
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "Base/Os/Exe.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Sound/FModDevice.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Sound/SndCache.h"
#include "Engine/Sound/SndDevice.h"
#include "Engine/Sound/SndThread.h"
#include "Engine/Sound/SndUtility.h"
#include "Platform/Audio/Audio.h"
#include "Tests/Support/SndTestOutput.h"
#include "Tests/TestSupport.h"

namespace snd_wav_test {

std::atomic<u32> s_nowMs;
u32 Now() {
    return s_nowMs.load();
}

// sine882_mono.mp3: one second of an 882 Hz sine at a quarter of full scale, 44.1 kHz mono, made by
//   sox -n -r 44100 -c 1 -b 16 tone.wav synth 1.0 sine 882 vol 0.25
//   lame -b 64 -m m tone.wav sine882_mono.mp3
// Its RMS level as mpg123 1.31 decodes it (`mpg123 -w`), steady from 0.1 s to 0.9 s within 0.01 dB.
constexpr double kDecodedRms = 5502.6;

// The file handle a stream task keeps a duplicate of.
class CFakeFile final : public CRefObj {};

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
    std::vector<i16> Written() { return SndReadWavSamples(m_wav); }

    CTestDir m_dir;
    std::string m_wav, m_oldOut, m_data;
    bool m_hadOut = false;
    ISndDevice *m_oldFmod = nullptr;
};

TEST_F(SndWavTest, AMonoMp3PlaysAtItsDecodedLevelTimesTheCentrePanGainOnEachSide) {
    const std::u16string name = TestU16(TestDataPath("Sound/sine882_mono.mp3"));
    HSound sound = SndPlay(name.c_str(), 0);
    ASSERT_NE(sound, nullptr);
    // 20 ms engine frames: the file loads, the decode thread decodes it, the device plays it out.
    EXPECT_LT(SndRunWhilePlaying(sound, &s_nowMs, 500), 500) << "the sound did not end";
    HandleClose(sound);

    double rms[2];
    ASSERT_TRUE(SndSteadyRms(Written(), 44100, rms)) << "a second of sound and the decoder's padding";
    const double expected = kDecodedRms * sqrt(0.5);
    for (int side = 0; side < 2; ++side) {
        const double diff = Db(rms[side] / expected);
        EXPECT_NEAR(diff, 0, 0.5) << (side ? "right" : "left");
        RecordProperty(side ? "rightDb" : "leftDb", testing::PrintToString(diff));
    }
}

// The decode thread refills a stream's ring with Lock and Unlock while another thread renders it,
// as the SDL output's mixer thread renders beside the decode thread (run by the ThreadSanitizer
// program).
TEST_F(SndWavTest, TheDecodeThreadRefillsAStreamWhileAnotherThreadRendersIt) {
    ISndDevice *device = SndGetDevice();
    // A looping stream of a one-second file: its ring holds four seconds and is refilled for good.
    // The file owns the data in the game: here the fixture keeps it until the thread has stopped.
    m_data = TestReadFile(TestDataPath("Sound/sine882_mono.mp3"));
    HFile file = HandleCreate<HFile>(new CFakeFile, "HFile", 0);
    const u32 flags = SND_FLAG_STREAMING | SND_FLAG_LOOPING;
    HDecodeTask task = SndDecodeTaskCreate(file, m_data.data(), (u32)m_data.size(), flags, nullptr);
    DevSound voice = nullptr;
    u32 bytes = 0;
    WAVEFORMATEX format = {};
    for (int i = 0; i < 1000 && !SndDecodeTaskPoll(&task, &voice, &bytes, &format); ++i)
        SndDecodeRunPassForTest();
    ASSERT_NE(voice, nullptr);
    SndPlayInfo info;
    info.flags = flags;
    device->Play(&info, &format, voice);

    // Twelve seconds rendered 10 ms at a time, three laps of the ring, while the decode thread runs
    // pass after pass. The render takes only the mixer's own locks, as the mixer thread does.
    HAudioSystem system = FModGetSystemForTest();
    std::atomic<bool> rendered{false};
    std::thread render([&] {
        for (int i = 0; i < 1200; ++i) {
            s_nowMs += 10;
            AudioSystemUpdate(system);
        }
        rendered = true;
    });
    int passes = 0;
    for (; !rendered; ++passes)
        SndDecodeRunPassForTest();
    render.join();
    EXPECT_GT(passes, 0);
    EXPECT_TRUE(device->IsPlaying(voice));

    // The last second still sounds.
    const std::vector<i16> out = Written();
    ASSERT_EQ(out.size(), 2u * 12 * 44100);
    int loud = 0;
    for (size_t i = out.size() - 2 * 44100; i < out.size(); ++i)
        loud += abs(out[i]) > 1000;
    EXPECT_GT(loud, 44100);

    HandleClose(task);
    device->Release(voice);
    HandleClose(file);
    SndDecodeRunPassForTest();  // the stream ends at its next step
    SndDecodeResetCollectForTest();
    SndDecodeCollect();
}

}  // namespace snd_wav_test
