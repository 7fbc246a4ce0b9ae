// The software-mixing device on our mixer, heard through the WAV output on an injected clock.
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "Base/Os/ByteOrder.h"
#include "Base/Os/Err.h"
#include "Base/Os/ErrInt.h"
#include "Base/Os/Exe.h"
#include "Base/Rtl/Log.h"
#include "Engine/Sound/FModDevice.h"
#include "Engine/Sound/Snd.h"
#include "Tests/Support/SndTestOutput.h"
#include "Tests/TestSupport.h"

namespace {

// Runs the sound device with its output going to a WAV file and its time coming from s_nowMs, so
// that a test can state the exact samples a given number of milliseconds must produce. The fixture
// points VY_SND_OUT at a file in its own directory, Open starts the device and places the
// listener, and Advance moves the clock, updates the device and hands back what was added to the
// file. Output variable, window and clock must be set before the device is initialized. The device
// is shared between tests, so TearDown shuts it down and resets the sound state.
u32 s_nowMs;
u32 NowMs() {
    return s_nowMs;
}

using ErrorLog = CSndErrorLog;

class FModDeviceTest : public testing::Test {
protected:
    void SetUp() override {
        SndResetForTest();
        m_wav = m_dir.File("out.wav");
        const char *old = getenv("VY_SND_OUT");
        // Copied into a string because the pointer from getenv may not survive the setenv below.
        m_oldOut = old ? old : "";
        m_hadOut = old != nullptr;
        setenv("VY_SND_OUT", ("wav:" + m_wav).c_str(), 1);
        s_nowMs = 5000;
        ExeTimeSetSourceForTest(NowMs);
        // Initialize refuses to run without a window; the fixture's own address serves as a
        // non-null one.
        SndSetWindow(this);
        m_device = FModGetDevice();
    }
    void TearDown() override {
        // The device goes first, while the window, clock and output variable it was opened with
        // are still in place.
        m_device->Shutdown();
        SndSetWindow(nullptr);
        SndResetForTest();
        ExeTimeSetSourceForTest(nullptr);
        if (m_hadOut)
            setenv("VY_SND_OUT", m_oldOut.c_str(), 1);
        else
            unsetenv("VY_SND_OUT");
    }

    void Open() {
        ASSERT_TRUE(m_device->Initialize());
        // The factors 0.3 and 40 scale the default distance 480 to a minimum of 144 and a maximum
        // of 19,200. The expected levels of the 3-D cases rest on these numbers.
        m_device->Set3dParams(1.5f, 0.3f, 40, 480);  // the engine's start-up values
        // The listener stands at the origin facing +y, which puts +x on its right.
        const float origin[3] = {0, 0, 0}, ahead[3] = {0, 1, 0};
        m_device->UpdateListener(origin, ahead);
        // Reading starts again at the first sample, so a test that shuts the device down and calls
        // Open gets the new run from frame 0.
        m_read = 0;
    }

    // Advances the clock by ms, lets the device write, and returns the left and right samples
    // written since the last call.
    std::vector<i16> Advance(u32 ms) {
        s_nowMs += ms;
        // The clock has to move first: the device writes as much sound as the time that has
        // passed.
        m_device->Update();
        std::string bytes = TestReadFile(m_wav);
        EXPECT_GE(bytes.size(), 44u + m_read);
        // Skips the 44-byte WAV header and what earlier calls returned. Ten milliseconds of 44,100
        // Hz stereo add 441 frames, 1,764 bytes, so 882 samples come back, left at even indices
        // and right at odd ones.
        std::vector<i16> out((bytes.size() - 44 - m_read) / 2);
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = (i16)LoadU16Le(bytes.data() + 44 + m_read + 2 * i);
        m_read = bytes.size() - 44;
        return out;
    }

    static WAVEFORMATEX Format(u16 channels, u32 rate) {
        // Fields in order: tag, channels, rate, bytes per second, bytes per frame, bits, extra
        // size. Stereo at 44,100 Hz gives 176,400 bytes per second and 4 per frame.
        return {WAVE_FORMAT_PCM, channels, rate, rate * 2 * channels, (u16)(2 * channels), 16, 0};
    }
    // The data holds interleaved samples of 16 bits, so the byte count is twice the vector's size
    // whatever the channel count.
    DevSound Create(u32 flags, const WAVEFORMATEX &format, const std::vector<i16> &data) {
        return m_device->CreateSound(flags, &format, (u32)data.size() * 2, data.data());
    }

    CTestDir m_dir;
    std::string m_wav, m_oldOut;
    // Tells a variable that was unset from one set to an empty string, since both leave m_oldOut
    // empty.
    bool m_hadOut = false;
    size_t m_read = 0;
    ISndDevice *m_device = nullptr;
};

TEST_F(FModDeviceTest, ADuplicatePlaysOnItsOwnChannelAndKeepsTheSharedSample) {
    Open();
    WAVEFORMATEX format = Format(2, 44100);
    DevSound source = Create(0, format, std::vector<i16>(2 * 4410, 3000));  // 100 ms
    ASSERT_TRUE(source);
    DevSound copy = m_device->DuplicateSound(source);
    ASSERT_TRUE(copy);
    SndPlayInfo info;
    m_device->Play(&info, &format, copy);
    EXPECT_EQ(FModGetChannelForTest(source), HAudioChannel::None);
    EXPECT_FALSE(m_device->IsPlaying(source));
    EXPECT_TRUE(m_device->IsPlaying(copy));
    std::vector<i16> out = Advance(10);
    ASSERT_EQ(out.size(), 2u * 441);
    EXPECT_EQ(out.front(), 3000);  // the copy alone, at unity
    EXPECT_EQ(out.back(), 3000);
    u32 cursor = 0;
    // The source was never played, so it has no position to report.
    EXPECT_FALSE(m_device->GetPosition(source, &cursor));
    ASSERT_TRUE(m_device->GetPosition(copy, &cursor));
    EXPECT_EQ(cursor, 441u * 4);  // bytes of stereo 16-bit frames

    // The extra reference makes two, so the first Release leaves one and the copy goes on playing.
    // Releasing the source then drops its last reference, yet the copy must still be heard,
    // because the sample data is shared.
    m_device->AddRef(copy);
    EXPECT_EQ(m_device->Release(copy), 1u);
    EXPECT_EQ(m_device->Release(source), 0u);
    out = Advance(10);
    EXPECT_EQ(out.back(), 3000);
    EXPECT_TRUE(m_device->IsPlaying(copy));
    out = Advance(90);  // past the end of the 100 ms
    EXPECT_EQ(out.back(), 0);
    EXPECT_FALSE(m_device->IsPlaying(copy));
    EXPECT_EQ(m_device->Release(copy), 0u);
}

TEST_F(FModDeviceTest, StopLoopingFinishesThePass) {
    Open();
    WAVEFORMATEX format = Format(1, 44100);
    std::vector<i16> ramp(441);  // 10 ms
    // The ramp runs from 50 to 22,050 and never touches 0, so a played frame cannot be taken for
    // silence and each frame shows its place in the pass.
    for (int i = 0; i < 441; ++i)
        ramp[i] = (i16)(50 * i + 50);
    // Each of these flags alone must make Play loop the sound.
    for (u32 flags : {SND_FLAG_TIMED, SND_FLAG_LOOPING, SND_FLAG_STREAMING}) {
        SCOPED_TRACE(flags);
        // A restart for each flag makes frame 0 of the output the first frame of the sound.
        m_device->Shutdown();
        Open();
        DevSound sound = Create(flags, format, ramp);
        SndPlayInfo info;
        info.flags = flags | SND_FLAG_PAN;
        // Full left pan puts a mono sound on the left channel at unity, so the ramp can be
        // compared without scaling.
        info.pan = -1;
        m_device->Play(&info, &format, sound);
        std::vector<i16> out = Advance(35);  // three and a half passes
        // Frame 882 is the start of the third pass.
        EXPECT_EQ(out[2 * 882], ramp[0]);
        // Called about 1,543 frames in, during the fourth pass, which covers frames 1,323 to
        // 1,763. That pass is played out, so silence begins at frame 1,764, not at the call.
        m_device->StopLooping(sound);
        std::vector<i16> rest = Advance(20);
        out.insert(out.end(), rest.begin(), rest.end());
        for (int i = 0; i < 2425; ++i)
            ASSERT_EQ(out[2 * i], i < 1764 ? ramp[i % 441] : 0) << "frame " << i;
        EXPECT_FALSE(m_device->IsPlaying(sound));
        m_device->Release(sound);
    }
}

// A mono sound of constant level 20,000 turns each gain into a sample value. Volume is in
// hundredths of a decibel: -600 gives 10^(-600/2000), about 0.501. In 3-D the gain is min / (min +
// rolloff * (d - min)): at 288 with minimum 144 it is 144 / (144 + 216) = 0.4. An own distance of
// 100 moves the minimum to 30, so 60 gives 0.4 too. Half frequency covers 220 whole source frames
// in 10 ms, hence the cursor at 440 bytes.
TEST_F(FModDeviceTest, PlayAppliesVolumePanFrequencyAndThreeDimensionalValues) {
    const double r = sqrt(0.5);
    struct Case {
        const char *what;
        u32 flags;
        int volume;
        float pan, frequency, distance, x, y;
        double left, right;
        u32 cursorAfter10ms;
    } cases[] = {
        {"centre", 0, 0, 0, 1, 0, 0, 0, r, r, 882},
        {"-600 mB", 0, -600, 0, 1, 0, 0, 0, 0.501187 * r, 0.501187 * r, 882},
        {"below silence clamps", 0, -20000, 0, 1, 0, 0, 0, 0, 0, 882},
        {"pan left", SND_FLAG_PAN, 0, -1, 1, 0, 0, 0, 1, 0, 882},
        {"pan without its flag", 0, 0, -1, 1, 0, 0, 0, r, r, 882},
        {"half frequency", SND_FLAG_FREQUENCY, 0, 0, 0.5f, 0, 0, 0, r, r, 440},
        // Default distance 480: minimum 144, maximum 19,200; rolloff 1.5.
        {"3-D at the minimum", SND_FLAG_3D, 0, 0, 1, 0, 0, 144, r, r, 882},
        {"3-D at twice the minimum", SND_FLAG_3D, 0, 0, 1, 0, 0, 288, 0.4 * r, 0.4 * r, 882},
        {"3-D to the right", SND_FLAG_3D, 0, 0, 1, 0, 100, 0, 0, 1, 882},
        {"3-D to the left, far", SND_FLAG_3D, 0, 0, 1, 0, -40000, 0, 144 / (144 + 1.5 * (19200 - 144)), 0, 882},
        {"3-D with its own distance", SND_FLAG_3D | SND_FLAG_DISTANCE, 0, 0, 1, 100, 0, 60, 0.4 * r, 0.4 * r, 882},
    };
    Open();
    WAVEFORMATEX format = Format(1, 44100);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Only the 3-D flag matters at creation here; the pan, frequency and distance flags go in
        // with the play call.
        DevSound sound = Create(c.flags & SND_FLAG_3D, format, std::vector<i16>(44100, 20000));
        ASSERT_TRUE(sound);
        SndPlayInfo info;
        info.flags = c.flags;
        info.currentVolume = c.volume;
        info.pan = c.pan;
        info.frequency = c.frequency;
        info.distance = c.distance;
        info.position = {c.x, c.y, 0};
        m_device->Play(&info, &format, sound);
        std::vector<i16> out = Advance(10);
        EXPECT_NEAR(out[0], 20000 * c.left, 2);
        EXPECT_NEAR(out[1], 20000 * c.right, 2);
        u32 cursor = 0;
        ASSERT_TRUE(m_device->GetPosition(sound, &cursor));
        EXPECT_EQ(cursor, c.cursorAfter10ms);
        // The sound lasts a second and only 10 ms have been played. It must fall silent here, or
        // it would add to the next case's levels.
        m_device->Release(sound);
    }
}

TEST_F(FModDeviceTest, LockAndUnlockWriteTheSoundInTwoPieces) {
    Open();
    WAVEFORMATEX format = Format(1, 44100);
    DevSound sound = m_device->CreateSound(SND_FLAG_STREAMING, &format, 882, nullptr);  // 10 ms
    ASSERT_TRUE(sound);
    void *p1, *p2;
    u32 b1, b2;
    // The buffer has 882 bytes, so a lock of 164 from 800 gets 82 bytes up to the end and the
    // other 82 from the start. The first piece is samples 400 to 440, the second samples 0 to 40.
    ASSERT_TRUE(m_device->Lock(sound, 800, 164, &p1, &b1, &p2, &b2));
    ASSERT_EQ(b1, 82u);
    ASSERT_EQ(b2, 82u);
    for (u32 i = 0; i < 41; ++i) {
        ((i16 *)p1)[i] = 1000;
        ((i16 *)p2)[i] = 2000;
    }
    m_device->Unlock(sound, p1, b1, p2, b2);
    SndPlayInfo info;
    info.flags = SND_FLAG_STREAMING | SND_FLAG_PAN;
    info.pan = -1;
    m_device->Play(&info, &format, sound);
    std::vector<i16> out = Advance(20);
    EXPECT_EQ(out[0], 2000);
    // Sample 41 lies just past the second piece and was never written: a sound created without
    // data starts as silence.
    EXPECT_EQ(out[2 * 41], 0);
    EXPECT_EQ(out[2 * 400], 1000);
    EXPECT_EQ(out[2 * 441], 2000);  // looped
    // An offset equal to the buffer's size is already outside it and is refused, not wrapped to 0.
    EXPECT_FALSE(m_device->Lock(sound, 882, 2, &p1, &b1, &p2, &b2));
    m_device->Release(sound);
}

TEST_F(FModDeviceTest, BlockCountFollowsTheOutputVariablesAndTheQuality) {
    struct Case {
        u32 variable;
        int quality;
        u32 blocks;
    } cases[] = {
        {0, 0, 8}, {0, 1, 8}, {0, 2, 6}, {0, 3, 4}, {0, 4, 4},
        {SND_VAR_FAST_BUFFER, 0, 4}, {SND_VAR_FAST_BUFFER, 2, 4},
        {SND_VAR_WINMM, 0, 10}, {SND_VAR_WINMM, 2, 10}, {SND_VAR_WINMM, 4, 10},
        {SND_VAR_ASIO, 2, 6},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.variable << std::dec << " quality " << c.quality);
        // The variables keep their values between cases, so all three are cleared before one is
        // set.
        SndSetVariable(SND_VAR_FAST_BUFFER, 0);
        SndSetVariable(SND_VAR_WINMM, 0);
        SndSetVariable(SND_VAR_ASIO, 0);
        if (c.variable)
            SndSetVariable(c.variable, 1);
        SndSetQuality(c.quality);
        // Variables and quality are set before this call because the block count is read straight
        // after it. Nothing is played, so Open is not needed.
        ASSERT_TRUE(m_device->Initialize());
        u32 frames = 0, blocks = 0;
        ASSERT_EQ(AudioSystemGetBufferSize(FModGetSystemForTest(), &frames, &blocks), AUDIO_OK);
        EXPECT_EQ(frames, 1024u);
        EXPECT_EQ(blocks, c.blocks);
        m_device->Shutdown();
        EXPECT_EQ(FModGetSystemForTest(), nullptr);
    }
}

TEST_F(FModDeviceTest, DescribesItselfAndWritesTheReportOnce) {
    Open();
    EXPECT_STREQ(m_device->GetDeviceName(), "WAV file");  // the driver behind the primary one
    EXPECT_STREQ(m_device->GetVendorName(), "Unknown Vendor");
    EXPECT_EQ(m_device->GetEaxVersion(), 0u);
    EXPECT_EQ(m_device->Get2dChannels(), 0u);
    EXPECT_EQ(m_device->Get3dChannels(), 0u);
    EXPECT_EQ(m_device->GetSpeakerConfig(), 0u);
    EXPECT_EQ(m_device->GetHardwareSoundCount(), 0u);
    EXPECT_FALSE(m_device->HasFailed());
    // A second start must not add a second device section to the report.
    m_device->Shutdown();
    Open();

    std::vector<char> text(ERR_REPORT_MAX_BYTES + 1);
    ErrReport report{text.data(), 0};
    ErrWriteContext(&report);
    std::string context(text.data(), report.used);
    const std::string section =
        "*--> DirectSound Device Info <--*\r\n3D channels  = 0\r\n2D channels  = 0\r\n"
        "EAX support  = None\r\nDevice count = 2\r\n";
    size_t at = context.find(section);
    ASSERT_NE(at, std::string::npos) << context;
    // Searches for the heading alone, so a repeated section is found even if its values differ.
    EXPECT_EQ(context.find("DirectSound Device Info", at + section.size()), std::string::npos);
}

TEST_F(FModDeviceTest, FailuresAreFalseOrNullAndLogged) {
    ErrorLog log;
    SndSetWindow(nullptr);
    EXPECT_FALSE(m_device->Initialize());
    EXPECT_TRUE(log.Has(u"Unable to initialize FMod."));
    SndSetWindow(this);
    setenv("VY_SND_OUT", "none", 1);
    // The three failures log the same text, so each attempt is checked against its own log object.
    ErrorLog log2;
    EXPECT_FALSE(m_device->Initialize());
    EXPECT_TRUE(log2.Has(u"Unable to initialize FMod."));
    EXPECT_EQ(FModGetSystemForTest(), nullptr);
    EXPECT_FALSE(m_device->HasFailed());
    // SDL audio that does not start.
    unsetenv("VY_SND_OUT");
    const char *driver = getenv("SDL_AUDIODRIVER");
    std::string oldDriver = driver ? driver : "";
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    ErrorLog log3;
    EXPECT_FALSE(m_device->Initialize());
    EXPECT_TRUE(log3.Has(u"Unable to initialize FMod."));
    if (driver)
        setenv("SDL_AUDIODRIVER", oldDriver.c_str(), 1);
    else
        unsetenv("SDL_AUDIODRIVER");

    setenv("VY_SND_OUT", ("wav:" + m_wav).c_str(), 1);
    // Earlier failed attempts must not keep the device from starting once a usable output is set.
    Open();
    WAVEFORMATEX format = Format(1, 22050);
    // Without data: up to the scratch block's size, and refused above it.
    DevSound empty = m_device->CreateSound(SND_FLAG_STREAMING, &format, 1411200, nullptr);
    EXPECT_TRUE(empty);
    m_device->Release(empty);
    // One 16-bit sample more than the size accepted above.
    EXPECT_EQ(m_device->CreateSound(SND_FLAG_STREAMING, &format, 1411202, nullptr), nullptr);
    WAVEFORMATEX eightBit = format;
    eightBit.wBitsPerSample = 8;
    std::vector<i16> data(64);
    EXPECT_EQ(Create(0, eightBit, data), nullptr);
    WAVEFORMATEX tooFast = Format(1, 96000);
    EXPECT_EQ(Create(0, tooFast, data), nullptr);
    EXPECT_EQ(m_device->CreateSound(0, &format, 0, data.data()), nullptr);
}

TEST_F(FModDeviceTest, RegistersAsTheSoftwareMixingDevice) {
    FModDeviceRegister();
    EXPECT_EQ(SndGetDeviceObject(SND_DEVICE_FMOD), FModGetDevice());
}

}  // namespace
