// The recording test device: the engine plays through it once installed, its sounds keep real
// bytes, and its cursors move only as scripted.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "Engine/Sound/Snd.h"
#include "Tests/Support/SndRecordingDevice.h"

namespace snd_recording_device_test {

const WAVEFORMATEX MONO = {WAVE_FORMAT_PCM, 1, 22050, 44100, 2, 16, 0};

TEST(SndRecordingDeviceTest, TheEngineStartsOnItWhenInstalledAsTheMuteDevice) {
    SndResetForTest();
    {
        // The inner block ends the device's life before the check below, and SndShutdown comes
        // first so that the engine has let go of it by then.
        CSndRecordingDevice device;
        device.Install();
        SndSetDeviceTypeForTest(3);
        SndInitialize(1);
        EXPECT_EQ(SndGetDevice(), &device);
        const std::vector<std::string> log = device.TakeLog();
        // Further calls may follow these two; just the start of the order is fixed.
        ASSERT_GE(log.size(), 2u);
        EXPECT_EQ(log[0], "SetForceStereo on=0");
        EXPECT_EQ(log[1], "Initialize");
        SndShutdown();
        EXPECT_EQ(device.Lines("Shutdown").size(), 1u);
    }
    // Uninstalled with the device's end: the entry is the null device again.
    EXPECT_EQ(SndGetDeviceObject(SND_DEVICE_MUTE), SndGetNullDevice());
    SndResetForTest();
}

TEST(SndRecordingDeviceTest, SoundsKeepTheirBytesAndDuplicatesShareThem) {
    CSndRecordingDevice device;
    const u8 data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    DevSound sound = device.CreateSound(SND_FLAG_LOOPING, &MONO, sizeof(data), data);
    DevSound dup = device.DuplicateSound(sound);
    ASSERT_TRUE(sound && dup);

    // A lock that wraps hands out the end, then the start of the same bytes.
    void *p1, *p2;
    u32 n1, n2;
    // Four bytes from offset 6 of 8: two are left at the end, and the other two come from offset
    // 0. The lock goes through the duplicate, while the result is read from the original.
    ASSERT_TRUE(device.Lock(dup, 6, 4, &p1, &n1, &p2, &n2));
    EXPECT_EQ(n1, 2u);
    EXPECT_EQ(n2, 2u);
    memset(p1, 0xAA, n1);
    memset(p2, 0xBB, n2);
    device.Unlock(dup, p1, n1, p2, n2);
    EXPECT_EQ(device.GetBytes(sound), (std::vector<u8>{0xBB, 0xBB, 3, 4, 5, 6, 0xAA, 0xAA}));

    SndPlayInfo info;
    info.flags = SND_FLAG_PAN;
    info.currentVolume = -600;
    info.pan = -0.5f;
    device.Play(&info, &MONO, dup);
    device.SetVolume(dup, -700);
    EXPECT_EQ(device.GetVolume(dup), -700);
    // Duplicates share bytes but not settings: the original keeps its volume of 0 while the copy
    // is at -700.
    EXPECT_EQ(device.GetVolume(sound), 0);
    EXPECT_EQ(device.GetPan(dup), -0.5f);
    // References are counted for each handle, so the original reaches 0 while the duplicate lives
    // on and keeps the bytes.
    EXPECT_EQ(device.Release(sound), 0u);
    EXPECT_EQ(device.GetSounds(), std::vector<DevSound>{dup});
    EXPECT_EQ(device.GetBytes(dup).size(), 8u);
    EXPECT_EQ(device.Release(dup), 0u);
    // The complete log in order. The test's own queries, such as GetVolume and GetBytes, leave no
    // line in it.
    EXPECT_EQ(device.TakeLog(), (std::vector<std::string>{
                                    "CreateSound id=1 flags=0x10 rate=22050 ch=1 bits=16 bytes=8 data=1",
                                    "DuplicateSound id=1 -> id=2",
                                    "Lock id=2 offset=6 bytes=4 -> 2+2",
                                    "Unlock id=2 bytes=2+2",
                                    "Play id=2 flags=0x100 vol=-600 pan=-0.5 freq=1 dist=0 pos=0,0,0",
                                    "SetVolume id=2 vol=-700",
                                    "Release id=1 refs=0",
                                    "Release id=2 refs=0",
                                }));
}

TEST(SndRecordingDeviceTest, CursorsMoveAsScriptedAndFailuresAreScripted) {
    CSndRecordingDevice device;
    device.Ignore("GetPosition");
    DevSound loop = device.CreateSound(SND_FLAG_STREAMING, &MONO, 100, nullptr);
    DevSound once = device.CreateSound(0, &MONO, 100, nullptr);
    SndPlayInfo info;
    device.Play(&info, &MONO, loop);
    device.Play(&info, &MONO, once);
    // In a ring of 100 bytes 150 wraps to 50; the sound that does not loop runs off its end and
    // stops.
    device.Advance(loop, 150);
    device.Advance(once, 150);
    u32 cursor;
    ASSERT_TRUE(device.GetPosition(loop, &cursor));
    EXPECT_EQ(cursor, 50u);
    EXPECT_TRUE(device.IsPlaying(loop));
    EXPECT_FALSE(device.IsPlaying(once));

    // StopLooping lets a ring play out.
    device.StopLooping(loop);
    // The cursor stood at 50, so 60 more bytes pass the end at 100, where the ring now stops
    // instead of wrapping.
    device.Advance(loop, 60);
    EXPECT_FALSE(device.IsPlaying(loop));

    // Takes several names separated by spaces, and each can be switched back on its own, as Lock
    // is below while CreateSound goes on failing.
    device.SetFail("Lock CreateSound", true);
    void *p1;
    u32 n1;
    // A failed lock hands out nothing, so no Unlock follows it. Its line is still logged, ending
    // in fail.
    EXPECT_FALSE(device.Lock(loop, 0, 10, &p1, &n1, nullptr, nullptr));
    EXPECT_EQ(device.CreateSound(0, &MONO, 10, nullptr), nullptr);
    device.SetFail("Lock", false);
    EXPECT_TRUE(device.Lock(loop, 0, 10, &p1, &n1, nullptr, nullptr));
    device.Unlock(loop, p1, n1, nullptr, 0);
    EXPECT_TRUE(device.Lines("GetPosition").empty());
    EXPECT_EQ(device.Lines("Lock"), (std::vector<std::string>{"Lock id=1 offset=0 bytes=10 -> fail",
                                                                "Lock id=1 offset=0 bytes=10 -> 10+0"}));
    // A creation that failed is logged with id 0.
    EXPECT_TRUE(device.WaitForLines("CreateSound id=0", 1));
    device.Release(loop);
    device.Release(once);
    EXPECT_TRUE(device.GetSounds().empty());
}

}  // namespace snd_recording_device_test
