#include <gtest/gtest.h>

#include "Base/Os/Exe.h"
#include "Engine/Sound/Snd.h"
#include "Tests/PropFixture.h"

namespace snd_mute_test {

u32 s_nowMs;
u32 Now() {
    return s_nowMs;
}

// 16-bit stereo at 44.1 kHz: 176,400 bytes a second.
const WAVEFORMATEX STEREO = {WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};

// The engine runs on the mute device at quality 2, whose 3-D pass comes every 100 ms and reaches
// the device only when the listener was set.
class SndMuteTest : public PropContextTest {
protected:
    ISndDevice *mute = nullptr;

    void SetUp() override {
        PropContextTest::SetUp();
        s_nowMs = 5000;
        ExeTimeSetSourceForTest(Now);
        ExeTimeResetOffsetForTest();
        SndResetForTest();
        SndSetDeviceType(3);
        SndInitialize(1);
        mute = SndGetDevice();
        ASSERT_EQ(mute, SndGetMuteDevice());
        SndUpdate();
    }
    void TearDown() override {
        SndResetForTest();
        ExeTimeSetSourceForTest(nullptr);
        ExeTimeResetOffsetForTest();
        PropContextTest::TearDown();
    }
    // Frames of 16 ms up to ms later.
    void Run(u32 ms) {
        for (u32 end = s_nowMs + ms; s_nowMs < end;) {
            s_nowMs += std::min(16u, end - s_nowMs);
            SndUpdate();
        }
    }
    DevSound Started(u32 flags, u32 bytes) {
        DevSound sound = mute->CreateSound(flags, &STEREO, bytes, nullptr);
        SndPlayInfo info;
        mute->Play(&info, &STEREO, sound);
        return sound;
    }
    u32 Cursor(DevSound sound) {
        u32 cursor = 0;
        EXPECT_TRUE(mute->GetPosition(sound, &cursor));
        return cursor;
    }
};


// A one-second sound lasts one second of engine time, although the listener never moves.
TEST_F(SndMuteTest, ASoundEndsWhenItsTimeHasPlayed) {
    DevSound sound = Started(0, 176400);
    Run(992);
    EXPECT_TRUE(mute->IsPlaying(sound));
    EXPECT_GT(Cursor(sound), 170000u);
    Run(16);
    EXPECT_FALSE(mute->IsPlaying(sound));
    EXPECT_EQ(Cursor(sound), 176399u);
    // Playing again starts from the beginning.
    SndPlayInfo info;
    mute->Play(&info, &STEREO, sound);
    EXPECT_EQ(Cursor(sound), 0u);
    EXPECT_TRUE(mute->IsPlaying(sound));
    EXPECT_EQ(mute->Release(sound), 0u);
}

// Looping sounds wrap; a counted loop plays on to its end once it stops looping; a stall moves
// the clock by 200 ms at most.
TEST_F(SndMuteTest, LoopsWrapAndStopLoopingEndsAtTheData) {
    DevSound looping = Started(SND_FLAG_LOOPING, 10000);
    DevSound counted = Started(SND_FLAG_TIMED, 10000);
    DevSound stream = Started(SND_FLAG_STREAMING, 10000);
    Run(64);  // 4 x 2822 bytes
    EXPECT_EQ(Cursor(looping), 4 * 2822u - 10000);
    EXPECT_EQ(Cursor(stream), 4 * 2822u - 10000);
    mute->StopLooping(counted);
    Run(48);
    EXPECT_TRUE(mute->IsPlaying(counted));
    Run(16);
    EXPECT_FALSE(mute->IsPlaying(counted));
    EXPECT_EQ(Cursor(counted), 9999u);
    EXPECT_TRUE(mute->IsPlaying(looping));

    const u32 before = Cursor(looping);
    s_nowMs += 60000;
    SndUpdate();
    EXPECT_EQ(Cursor(looping), (before + 200u * 176400 / 1000) % 10000);
    for (DevSound s : {looping, counted, stream})
        mute->Release(s);
}

// Duplicates are the same sound with one more reference.
TEST_F(SndMuteTest, DuplicatesShareTheSoundAndItsCursor) {
    DevSound sound = Started(0, 176400);
    DevSound copy = mute->DuplicateSound(sound);
    EXPECT_EQ(copy, sound);
    mute->AddRef(sound);
    Run(16);
    EXPECT_EQ(Cursor(copy), 2822u);
    EXPECT_EQ(mute->Release(sound), 2u);
    EXPECT_EQ(mute->Release(copy), 1u);
    EXPECT_EQ(mute->Release(sound), 0u);
}

// Every lock hands out the one scratch block, grown past a request that does not fit; a second
// lock before the unlock is a programming error.
TEST_F(SndMuteTest, LockHandsOutTheScratchBlock) {
    DevSound sound = mute->CreateSound(SND_FLAG_STREAMING, &STEREO, 8192, nullptr);
    EXPECT_EQ(SndGetMuteScratchBytesForTest(), 4410000u);
    const struct {
        u32 bytes;
        size_t block;
    } cases[] = {{100, 4410000}, {4409999, 4410000}, {4410000, 4414096}, {5000000, 5004096},
                 {100, 5004096}};
    for (const auto &c : cases) {
        void *part1 = nullptr, *part2 = &part1;
        u32 bytes1 = 0, bytes2 = 7;
        ASSERT_TRUE(mute->Lock(sound, 0, c.bytes, &part1, &bytes1, &part2, &bytes2));
        EXPECT_EQ(SndGetMuteScratchBytesForTest(), c.block) << c.bytes;
        EXPECT_EQ(bytes1, c.bytes);
        EXPECT_EQ(part2, nullptr);
        EXPECT_EQ(bytes2, 0u);
        memset(part1, 0x5A, c.bytes);
        mute->Unlock(sound, part1, bytes1, nullptr, 0);
    }
    void *part1;
    u32 bytes1;
    ASSERT_TRUE(mute->Lock(sound, 0, 16, &part1, &bytes1, nullptr, nullptr));
    EXPECT_EXIT(mute->Lock(sound, 0, 16, &part1, &bytes1, nullptr, nullptr),
                testing::ExitedWithCode(1), "!s_bufferLocked");
    mute->Unlock(sound, part1, bytes1, nullptr, 0);
    EXPECT_EXIT(mute->Unlock(sound, part1, bytes1, nullptr, 0), testing::ExitedWithCode(1),
                "s_bufferLocked");
    mute->Shutdown();
    EXPECT_EQ(SndGetMuteScratchBytesForTest(), 0u);
    mute->Release(sound);
}

// The null device answers every call with nothing.
TEST(SndNullDeviceTest, EveryCallIsHarmless) {
    ISndDevice *device = SndGetNullDevice();
    void *part1 = nullptr, *part2 = nullptr;
    u32 bytes1 = 0, bytes2 = 0, cursor = 0;
    const float pos[3] = {1, 2, 3};
    EXPECT_FALSE(device->Initialize());
    EXPECT_EQ(device->CreateSound(0, &STEREO, 100, nullptr), nullptr);
    EXPECT_EQ(device->DuplicateSound(nullptr), nullptr);
    EXPECT_FALSE(device->Lock(nullptr, 0, 16, &part1, &bytes1, &part2, &bytes2));
    EXPECT_FALSE(device->GetPosition(nullptr, &cursor));
    EXPECT_FALSE(device->IsPlaying(nullptr));
    EXPECT_FALSE(device->HasFailed());
    EXPECT_EQ(device->Release(nullptr), 0u);
    EXPECT_EQ(device->GetEaxVersion() + device->Get2dChannels() + device->Get3dChannels() +
                  device->GetSpeakerConfig() + device->GetHardwareSoundCount(),
              0u);
    EXPECT_STREQ(device->GetDeviceName(), "Unknown Device");
    EXPECT_STREQ(device->GetVendorName(), "Unknown Vendor");
    SndPlayInfo info;
    device->Play(&info, &STEREO, nullptr);
    device->AddRef(nullptr);
    device->SetVolume(nullptr, -100);
    device->SetPan(nullptr, 0.5f);
    device->SetFrequency(nullptr, 22050);
    device->SetPosition(nullptr, pos);
    device->SetSoundEnvironment(nullptr, nullptr);
    device->SetEnvironment(nullptr);
    device->StopLooping(nullptr);
    device->UpdateListener(pos, pos);
    device->Set3dParams(1.5f, 0.3f, 40, 480);
    device->SetForceStereo(TRUE);
    device->SetMaxEaxVersion(5);
    device->SetMaxHardwareSounds(8);
    device->Unlock(nullptr, nullptr, 0, nullptr, 0);
    device->Update();
    device->ClearFailed();
    device->Shutdown();
    EXPECT_STREQ(SndGetMuteDevice()->GetDeviceName(), "Unknown Device");
}

}  // namespace snd_mute_test
