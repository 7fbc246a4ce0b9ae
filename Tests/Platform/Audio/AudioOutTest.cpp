// The mixer's outputs: the WAV file follows the program clock, "none" fails, SDL opens on its
// display-less driver, and the driver list starts with the primary entry.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "Base/Os/ByteOrder.h"
#include "Base/Os/Exe.h"
#include "Platform/Audio/Audio.h"
#include "Tests/TestSupport.h"

namespace {

// Opens the mixer on the outputs that the VY_SND_OUT variable selects and checks what each does.
// For the WAV output the program clock is replaced by this counter, so each AudioSystemUpdate
// writes the frames for the milliseconds the test has added. The file is then read back and its
// header and samples are compared with that time. EnvScope undoes the environment changes by
// itself, but the clock source is put back by an explicit call at the end of the test.
u32 s_fakeMs;
u32 FakeMs() {
    return s_fakeMs;
}

// Sets environment variables for one test and restores them after.
class EnvScope {
public:
    void Set(const char *name, const char *value) {
        // The old value is copied before the change, because setenv may invalidate the pointer
        // that getenv returned. The flag tells a variable that was unset from one that was empty.
        const char *old = getenv(name);
        m_saved.push_back({name, old ? old : "", old != nullptr});
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~EnvScope() {
        // Goes backwards so that a name set twice ends with its first saved value: from unset to A
        // to B, it returns to A and then to unset.
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
            if (it->had)
                setenv(it->name.c_str(), it->value.c_str(), 1);
            else
                unsetenv(it->name.c_str());
        }
    }

private:
    struct Saved {
        std::string name, value;
        bool had;
    };
    std::vector<Saved> m_saved;
};

struct Wav {
    u32 riffSize, rate, dataSize;
    u16 channels, bits;
    std::vector<i16> samples;
};

Wav ReadWav(const std::string &path) {
    std::string bytes = TestReadFile(path);
    Wav wav{};
    // Expects the plain 44-byte header with the data chunk at offset 36. The size is tested first,
    // because compare throws when its position lies past the end. On a mismatch the caller gets a
    // zeroed Wav, which fails its checks.
    if (bytes.size() < 44 || bytes.compare(0, 4, "RIFF") || bytes.compare(8, 8, "WAVEfmt ") ||
        bytes.compare(36, 4, "data"))
        return wav;
    const char *p = bytes.data();
    wav.riffSize = LoadU32Le(p + 4);
    wav.channels = LoadU16Le(p + 22);
    wav.rate = LoadU32Le(p + 24);
    wav.bits = LoadU16Le(p + 34);
    wav.dataSize = LoadU32Le(p + 40);
    // Counts the bytes really in the file and not the header's dataSize, so the test can compare
    // the two.
    wav.samples.resize((bytes.size() - 44) / 2);
    memcpy(wav.samples.data(), p + 44, wav.samples.size() * 2);
    return wav;
}

TEST(AudioOut, WavFileHoldsWhatTheClockSays) {
    CTestDir dir;
    std::string path = dir.File("out.wav");
    EnvScope env;
    env.Set("VY_SND_OUT", ("wav:" + path).c_str());
    s_fakeMs = 1000;
    ExeTimeSetSourceForTest(FakeMs);

    HAudioSystem system;
    ASSERT_EQ(AudioSystemCreate(&system), AUDIO_OK);
    int drivers = 0;
    char name[AUDIO_DRIVER_NAME_CHARS];
    ASSERT_EQ(AudioSystemGetDriverCount(system, &drivers), AUDIO_OK);
    ASSERT_EQ(AudioSystemGetDriverName(system, 0, name, sizeof(name)), AUDIO_OK);
    EXPECT_STREQ(name, "Primary Sound Driver");
    // Valid indexes run from 0 to drivers - 1.
    EXPECT_EQ(AudioSystemGetDriverName(system, drivers, name, sizeof(name)), AUDIO_ERR_INVALID_PARAM);
    // Nothing is open before Init, so a render is a state error.
    EXPECT_EQ(AudioSystemRender(system, nullptr, 0), AUDIO_ERR_STATE);
    ASSERT_EQ(AudioSystemInit(system, 32, 0), AUDIO_OK);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // 441 frames are 10 ms at 44100 Hz.
    std::vector<i16> dc(2 * 441, 1234);
    AudioSoundInfo info{sizeof(info), (u32)dc.size() * 2, 2, 44100, AUDIO_FORMAT_PCM16};
    HAudioSound sound;
    ASSERT_EQ(AudioSoundCreate(system, dc.data(),
                               AUDIO_MODE_MEMORY | AUDIO_MODE_RAW | AUDIO_MODE_LOOP_ON | AUDIO_MODE_2D,
                               &info, &sound),
              AUDIO_OK);
    s_fakeMs += 10;  // silence before the play
    ASSERT_EQ(AudioSystemUpdate(system), AUDIO_OK);
    HAudioChannel channel;
    ASSERT_EQ(AudioSystemPlaySound(system, -1, sound, FALSE, &channel), AUDIO_OK);
    s_fakeMs += 90;
    ASSERT_EQ(AudioSystemUpdate(system), AUDIO_OK);
    s_fakeMs -= 50;  // a clock that runs back writes nothing
    ASSERT_EQ(AudioSystemUpdate(system), AUDIO_OK);

    // Read while the system is still open, so the sizes in the header must already match the data
    // before Release.
    Wav wav = ReadWav(path);
    EXPECT_EQ(wav.rate, 44100u);
    EXPECT_EQ(wav.channels, 2u);
    EXPECT_EQ(wav.bits, 16u);
    // The clock went from 1000 to 1100 ms, and 100 ms are 4410 frames.
    ASSERT_EQ(wav.samples.size(), 2u * 4410);
    EXPECT_EQ(wav.dataSize, 4410u * 4);
    EXPECT_EQ(wav.riffSize, 36 + wav.dataSize);
    // Frame 440 is the last of the 10 silent milliseconds, and the sound begins at frame 441.
    EXPECT_EQ(wav.samples[2 * 440 + 1], 0);
    EXPECT_EQ(wav.samples[2 * 441], 1234);
    EXPECT_EQ(wav.samples.back(), 1234);

    // The clock goes from 1050 to 1110, but 1100 was already written, so only 441 frames are
    // added: 4410 + 441 = 4851.
    s_fakeMs += 60;  // 10 ms past the last written frame
    ASSERT_EQ(AudioSystemUpdate(system), AUDIO_OK);
    ASSERT_EQ(AudioSystemRelease(system), AUDIO_OK);
    EXPECT_EQ(ReadWav(path).samples.size(), 2u * 4851);
    ExeTimeSetSourceForTest(nullptr);
}

TEST(AudioOut, NoneAndUnwritableOutputsFailToOpen) {
    CTestDir dir;
    // Kept in a named string because the loop below holds only a pointer to its characters.
    const std::string missing = "wav:" + dir.File("no/such/folder.wav");
    for (const char *out : {"none", missing.c_str()}) {
        SCOPED_TRACE(out);
        EnvScope env;
        env.Set("VY_SND_OUT", out);
        HAudioSystem system;
        ASSERT_EQ(AudioSystemCreate(&system), AUDIO_OK);
        EXPECT_EQ(AudioSystemInit(system, 32, 0), AUDIO_ERR_OUTPUT);
        HAudioSound sound = nullptr;
        std::vector<i16> data(8);
        AudioSoundInfo info{sizeof(info), 16, 1, 22050, AUDIO_FORMAT_PCM16};
        // After a failed Init the system takes no sounds, yet it still has to be released.
        EXPECT_EQ(AudioSoundCreate(system, data.data(), AUDIO_MODE_MEMORY | AUDIO_MODE_RAW | AUDIO_MODE_LOOP_OFF | AUDIO_MODE_2D, &info, &sound),
                  AUDIO_ERR_STATE);
        EXPECT_EQ(AudioSystemRelease(system), AUDIO_OK);
    }
}

TEST(AudioOut, SdlOpensOnTheDummyDriverAndListsThePrimaryDriverFirst) {
    EnvScope env;
    env.Set("VY_SND_OUT", nullptr);
    // SDL's dummy driver needs no sound device, so the test runs on any machine.
    env.Set("SDL_AUDIODRIVER", "dummy");
    HAudioSystem system;
    ASSERT_EQ(AudioSystemCreate(&system), AUDIO_OK);
    int drivers = 0;
    ASSERT_EQ(AudioSystemGetDriverCount(system, &drivers), AUDIO_OK);
    ASSERT_GE(drivers, 1);
    char name[AUDIO_DRIVER_NAME_CHARS];
    AudioDriverCaps caps{};
    ASSERT_EQ(AudioSystemGetDriverName(system, 0, name, sizeof(name)), AUDIO_OK);
    EXPECT_STREQ(name, "Primary Sound Driver");
    ASSERT_EQ(AudioSystemGetDriverCaps(system, 0, &caps), AUDIO_OK);
    EXPECT_EQ(caps.caps, 0u);
    // The buffer size can be set only before Init; the same call afterwards is a state error.
    ASSERT_EQ(AudioSystemSetBufferSize(system, 1024, 6), AUDIO_OK);
    ASSERT_EQ(AudioSystemSetOutput(system, AUDIO_OUTPUT_WAVEOUT), AUDIO_OK);
    ASSERT_EQ(AudioSystemInit(system, 128, 0), AUDIO_OK);
    // Starts at -1, so the zeros must have been written by the call.
    int c2 = -1, c3 = -1;
    ASSERT_EQ(AudioSystemGetHardwareChannels(system, &c2, &c3), AUDIO_OK);
    EXPECT_EQ(c2, 0);
    EXPECT_EQ(c3, 0);
    EXPECT_EQ(AudioSystemSetBufferSize(system, 1024, 4), AUDIO_ERR_STATE);
    EXPECT_EQ(AudioSystemInit(system, 128, 0), AUDIO_ERR_STATE);
    std::vector<i16> out(64);
    EXPECT_EQ(AudioSystemRender(system, out.data(), 32), AUDIO_ERR_STATE);  // SDL's thread mixes
    EXPECT_EQ(AudioSystemRelease(system), AUDIO_OK);
}

}  // namespace
