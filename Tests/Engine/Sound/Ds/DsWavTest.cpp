// The device heard through the WAV output against the software-mixing device: the engine plays the
// same MP3 on each, on the injected clock; and what a start on either device reports as its status.
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>

#include <atomic>
#include <string>
#include <vector>

#include "Base/Os/Exe.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Sound/Ds/DsDevice.h"
#include "Engine/Sound/FModDevice.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Sound/SndDevice.h"
#include "Engine/Sound/SndUtility.h"
#include "Platform/Audio/Ds/Ds.h"
#include "Tests/Support/SndTestOutput.h"
#include "Tests/TestSupport.h"

namespace ds_wav_test {

std::atomic<u32> s_nowMs;
u32 Now() {
    return s_nowMs.load();
}

// The RMS level of sine882_mono.mp3 as mpg123 decodes it (see SndWavTest.cpp).
constexpr double kDecodedRms = 5502.6;

double Db(double ratio) {
    return 20 * log10(ratio);
}

struct Level {
    double side[2];
};

class DsWavTest : public testing::Test {
protected:
    void SetUp() override {
        SndResetForTest();
        const char *old = getenv("VY_SND_OUT");
        m_hadOut = old != nullptr;
        m_oldOut = old ? old : "";
        s_nowMs = 20000;
        ExeTimeSetSourceForTest(Now);
        m_oldFmod = SndGetDeviceObject(SND_DEVICE_FMOD);
        m_oldDs = SndGetDeviceObject(SND_DEVICE_DSOUND);
        FModDeviceRegister();
        DsDeviceRegister();
        DsSetProfileForTest("sdl");
        SndSetWindow(this);
    }
    void TearDown() override {
        SndResetForTest();
        DsGetDevice()->Shutdown();
        SndSetWindow(nullptr);
        DsSetProfileForTest(nullptr);
        SndSetDeviceObject(SND_DEVICE_FMOD, m_oldFmod);
        SndSetDeviceObject(SND_DEVICE_DSOUND, m_oldDs);
        ExeTimeSetSourceForTest(nullptr);
        if (m_hadOut)
            setenv("VY_SND_OUT", m_oldOut.c_str(), 1);
        else
            unsetenv("VY_SND_OUT");
    }

    // The left and right RMS of the steady middle of the fixture played on preference.
    Level Play(int preference, BOOL hardware3d, ISndDevice *expected, const char *file) {
        const std::string wav = m_dir.File(file);
        setenv("VY_SND_OUT", ("wav:" + wav).c_str(), 1);
        SndResetForTest();
        SndSetWindow(this);
        SndSetDeviceTypeForTest(preference);
        SndSetHardware3d(hardware3d);
        SndInitialize(1);
        EXPECT_EQ(SndGetDevice(), expected);
        for (unsigned type = 0; type < SND_NUM_TYPES; ++type)
            SndSetVolume(type, 1.0f);
        const std::u16string name = TestU16(TestDataPath("Sound/sine882_mono.mp3"));
        HSound sound = SndPlay(name.c_str(), 0);
        EXPECT_NE(sound, nullptr);
        EXPECT_LT(SndRunWhilePlaying(sound, &s_nowMs, 500), 500) << "the sound did not end";
        HandleClose(sound);
        Level level{{0, 0}};
        EXPECT_TRUE(SndSteadyRms(SndReadWavSamples(wav), 44100, level.side));
        return level;
    }

    CTestDir m_dir;
    std::string m_oldOut;
    bool m_hadOut = false;
    ISndDevice *m_oldFmod = nullptr, *m_oldDs = nullptr;
};

TEST_F(DsWavTest, DsoundWithHardwareThreeDPlaysAtTheLevelOfTheSoftwareDevice) {
    const Level fmod = Play(1, FALSE, FModGetDevice(), "fmod.wav");
    const Level ds = Play(2, TRUE, DsGetDevice(), "ds.wav");
    for (int side = 0; side < 2; ++side) {
        SCOPED_TRACE(side ? "right" : "left");
        EXPECT_NEAR(Db(ds.side[side] / fmod.side[side]), 0, 0.5);
        EXPECT_NEAR(Db(ds.side[side] / (kDecodedRms * sqrt(0.5))), 0, 0.5);
        RecordProperty(side ? "rightDb" : "leftDb",
                       testing::PrintToString(Db(ds.side[side] / fmod.side[side])));
    }
}

// What each start came to, on both playing devices: ready on the WAV sink, busy where the output
// is there but will not open (a WAV file that cannot be made), not found with no output at all,
// disabled when the preference chose mute or none; unknown before a start and after the shutdown.
TEST_F(DsWavTest, TheDeviceStatusSaysWhatTheStartCameTo) {
    EXPECT_EQ(SndGetDeviceStatus(), SND_DEVICE_STATUS_UNKNOWN);
    const std::string wav = "wav:" + m_dir.File("status.wav");
    const std::string unwritable = "wav:" + m_dir.File("no-such-folder/status.wav");
    struct Case {
        int preference;
        std::string output;
        int status;
        ISndDevice *device;
    } cases[] = {
        {1, wav, SND_DEVICE_STATUS_READY, FModGetDevice()},
        {2, wav, SND_DEVICE_STATUS_READY, DsGetDevice()},
        {1, unwritable, SND_DEVICE_STATUS_BUSY, SndGetNullDevice()},
        {2, unwritable, SND_DEVICE_STATUS_BUSY, SndGetNullDevice()},
        {1, "none", SND_DEVICE_STATUS_NOT_FOUND, SndGetNullDevice()},
        {2, "none", SND_DEVICE_STATUS_NOT_FOUND, SndGetNullDevice()},
        {3, wav, SND_DEVICE_STATUS_DISABLED, SndGetMuteDevice()},
        {4, wav, SND_DEVICE_STATUS_DISABLED, SndGetNullDevice()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "preference " << c.preference << ", " << c.output);
        setenv("VY_SND_OUT", c.output.c_str(), 1);
        SndResetForTest();
        SndSetWindow(this);
        SndSetDeviceTypeForTest(c.preference);
        SndInitialize(1);
        EXPECT_EQ(SndGetDevice(), c.device);
        EXPECT_EQ(SndGetDeviceStatus(), c.status);
        SndShutdown();
        EXPECT_EQ(SndGetDeviceStatus(), SND_DEVICE_STATUS_UNKNOWN);
    }
}

}  // namespace ds_wav_test
