// The engine heard end to end through the WAV output, on the software-mixing device and the
// injected clock: an MP3 played by name against a reference decode, a stream refilled by the
// decode thread while another thread renders, an interface click, a scripted looping 3-D sound the
// listener approaches and scripted music fading out.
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
#include "Engine/Sound/SndMusic.h"
#include "Engine/Sound/SndScript.h"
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

    // Engine frames of ms each, the files read and the decode thread through a pass first.
    void Frames(int count, u32 ms = 20) {
        for (int i = 0; i < count; ++i) {
            SndCacheWaitLoadsForTest();
            SndDecodeRunPassForTest();
            s_nowMs += ms;
            SndUpdate();
        }
    }
    // dBFS of both channels together over consecutive 100 ms windows from the first sound written
    // (-200 for silence).
    std::vector<double> Windows() {
        const std::vector<i16> out = Written();
        size_t first = 0;
        while (first < out.size() && !out[first])
            ++first;
        first &= ~(size_t)1;
        std::vector<double> windows;
        for (size_t at = first; at + 2 * 4410 <= out.size(); at += 2 * 4410) {
            double sum = 0;
            for (size_t i = at; i < at + 2 * 4410; ++i)
                sum += (double)out[i] * out[i];
            windows.push_back(sum > 0 ? Db(sqrt(sum / (2 * 4410)) / 32768) : -200);
        }
        return windows;
    }
    // The one-second tone beside a script (assembled by Tools/sound/sndasm.py) in the test folder.
    std::u16string Script(const std::string &source) {
        TestWriteFile(m_dir.File("tone.mp3"), TestReadFile(TestDataPath("Sound/sine882_mono.mp3")));
        std::string hex;
        for (unsigned char c : source) {
            char pair[3];
            snprintf(pair, sizeof(pair), "%02x", c);
            hex += pair;
        }
        const std::string script = "import sys\nsys.path.insert(0, '" VY_SOURCE_DIR "/Tools/sound')\nimport sndasm\n"
                                   "open(sys.argv[1], 'w').write(sndasm.script_file(bytes.fromhex('" + hex +
                                   "').decode()).hex())\n";
        const std::string image = TestPythonOutput(script.c_str());
        std::string bytes;
        for (size_t i = 0; i + 1 < image.size(); i += 2)
            bytes += (char)std::stoi(image.substr(i, 2), nullptr, 16);
        EXPECT_FALSE(bytes.empty()) << "the assembler did not run";
        TestWriteFile(m_dir.File("s.snd"), bytes);
        return TestU16(m_dir.File("s.snd"));
    }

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

TEST_F(SndWavTest, AnInterfaceClickPlaysItsSecondAtItsLevelWithoutAHandle) {
    const std::u16string name = TestU16(TestDataPath("Sound/sine882_mono.mp3"));
    // As the interface plays its sounds: fire and forget, important, volume group 2.
    EXPECT_EQ(SndPlay(name.c_str(), 0x2042), nullptr);
    Frames(100);
    const std::vector<double> windows = Windows();
    const double expected = Db(kDecodedRms * sqrt(0.5) / 32768);
    int loud = 0;
    for (double w : windows)
        loud += w > expected - 20;
    EXPECT_GE(loud, 10);
    EXPECT_LE(loud, 11) << "one second and the decoder's padding";
    ASSERT_GT(windows.size(), 5u);
    EXPECT_NEAR(windows[5], expected, 0.5);
}

TEST_F(SndWavTest, AScriptedLooping3dSoundRisesAsTheListenerNearsAndEndsWithIt) {
    // The script loops its 3-D child until stopped; the listener walks from 3,000 units off to 245
    // over three seconds (up is -z: the listener faces along y).
    const std::u16string script = Script(".file tone.mp3\npush 0\ndur\npush 1\nmode3d\npush 0\nplay\n"
                                         "push 60000\nwait");
    const Coord3f at = {3000, 0, 0}, forward = {0, 1, 0};
    HSound sound = SndPlay3d(script.c_str(), 0, &at, 0);
    for (int step = 0; step < 30; ++step) {
        const Coord3f listener = {95.0f * (float)step, 0, 0};
        SndSetListener(&listener, &forward);
        Frames(5);
    }
    EXPECT_TRUE(SndIsPlaying(sound));
    SndStop(sound, 0);
    HandleClose(sound);
    Frames(20);
    const std::vector<double> windows = Windows();
    ASSERT_GE(windows.size(), 31u);
    // Rising second by second (the windows steer clear of the loop's seam at each second).
    EXPECT_LT(windows[1], windows[14] - 3);
    EXPECT_LT(windows[14], windows[27] - 6);
    EXPECT_GT(windows[27] - windows[1], 15.0);
    EXPECT_GT(windows[1], -60.0) << "far, yet heard";
    for (size_t i = 30; i < windows.size(); ++i)
        EXPECT_LT(windows[i], -150) << "silent once stopped";
}

TEST_F(SndWavTest, ScriptedMusicFadesOutOverTheFadeItGives) {
    // The music starts; 300 ms on, the script stops it with a 500 ms fade.
    const std::u16string script = Script(".file tone.mp3\npush 0\npush 0\npush 0\npush 0\nmusic\n"
                                         "push 300\nwait\npush 500\nmusicfade\npush 60000\nwait");
    HSound sound = SndPlay(script.c_str(), 0);
    for (int i = 0; i < 80; ++i) {
        SndMusicWaitForTest();
        Frames(1);
    }
    HandleClose(sound);
    const std::vector<double> windows = Windows();
    ASSERT_GE(windows.size(), 8u);
    const double steady = windows[1];
    EXPECT_NEAR(windows[0], steady, 1.0);
    // Falling through the fade, silent (or nearly) once it is over, long before the tone's end.
    EXPECT_LT(windows[5], steady - 3);
    EXPECT_LT(windows[6], windows[5]);
    EXPECT_LT(windows[8], steady - 40);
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
