#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Base/File/ExeFileLayer.h"
#include "Base/Os/Exe.h"
#include "Base/Services/Profile.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Sound/SndEngine.h"
#include "Engine/Sound/SndSound.h"
#include "Tests/PropFixture.h"
#include "Tests/Support/SndRecordingDevice.h"
#include "Tests/TestSupport.h"

namespace snd_sound_test {

u32 s_nowMs;
u32 Now() {
    return s_nowMs;
}

const WAVEFORMATEX MONO = {WAVE_FORMAT_PCM, 1, 22050, 44100, 2, 16, 0};
const WAVEFORMATEX STEREO = {WAVE_FORMAT_PCM, 2, 22050, 88200, 4, 16, 0};

// One file's data as the cache would hold it: whole, with a voice for every sound that asks.
class CFakeSource final : public ISndSource {
public:
    CFakeSource(CSndRecordingDevice &device, const WAVEFORMATEX &format) : m_device(device), m_format(format) {}
    ~CFakeSource() override { EXPECT_TRUE(sounds.empty()); }

    std::vector<ISound *> sounds;
    int streamsOpened = 0, polls = 0;

    void AddSound(ISound *sound) override { sounds.push_back(sound); }
    void RemoveSound(ISound *sound) override {
        auto it = std::find(sounds.begin(), sounds.end(), sound);
        ASSERT_NE(it, sounds.end());
        sounds.erase(it);
    }
    void ReleaseStreamBuffer() override {}
    const WAVEFORMATEX *GetFormat() override { return &m_format; }
    const char16_t *GetName() override { return u"fake.wav"; }
    u32 GetFlags() override { return 0; }
    DevSound CreateVoice() override { return m_device.CreateSound(0, &m_format, 4410, nullptr); }
    void OpenStream(HDecodeTask *) override { ++streamsOpened; }
    // Ready at the second poll.
    BOOL PollStream(HDecodeTask *, DevSound *voice) override {
        if (++polls < 2)
            return FALSE;
        *voice = CreateVoice();
        return TRUE;
    }
    void Invalidate() override {}
    void AccountStreamBuffer() override {}
    void Tick(u32) override {}
    float GetLevel() override { return 0; }
    BOOL HasScript() override { return FALSE; }

private:
    CSndRecordingDevice &m_device;
    WAVEFORMATEX m_format;
};

// The engine runs on the recording device at quality 2 with the default 3-D parameters (maximum
// scale 40, default distance 480), and the default category plays at most four sounds whatever the
// headroom. Tests make sounds as the cache does. Voices are numbered from 1.
class SndSoundTest : public PropContextTest {
protected:
    CTestDir dir;
    CSndRecordingDevice device;
    CFakeSource mono{device, MONO}, stereo{device, STEREO};
    std::vector<HSound> handles;

    void SetUp() override {
        PropContextTest::SetUp();
        s_nowMs = 10000;
        ExeTimeSetSourceForTest(Now);
        ExeTimeResetOffsetForTest();
        SndResetForTest();
        HProfile profile = ProfileCreate();
        ProfileSetString(profile, u"default", u"MinSounds", u"4", 0);
        ProfileSetString(profile, u"default", u"MaxSounds", u"4", 0);
        const std::u16string categories = TestU16(dir.File("Categories.ini"));
        ASSERT_TRUE(ProfileSave(profile, categories.c_str()));
        ExeFileWaitClosedForTest(categories.c_str());
        HandleClose(profile);
        SndLoadCategories(categories.c_str());
        device.Ignore("IsPlaying HasFailed Update UpdateListener Set3dParams SetForceStereo Initialize Shutdown "
                      "ClearFailed CreateSound SetSoundEnvironment SetEnvironment");
        SndSetDeviceObject(SND_DEVICE_MUTE, &device);
        SndSetDeviceType(3);
        SndInitialize(1);
        ASSERT_EQ(SndGetDevice(), &device);
        SndUpdate();
    }
    void TearDown() override {
        SndResetForTest();
        for (HSound handle : handles)
            HandleClose(handle);
        SndSetDeviceObject(SND_DEVICE_MUTE, SndGetMuteDevice());
        ExeTimeSetSourceForTest(nullptr);
        ExeTimeResetOffsetForTest();
        PropContextTest::TearDown();
    }
    void Frame(u32 ms) {
        s_nowMs += ms;
        SndUpdate();
    }
    // The device's calls, each Play cut to its voice and volume.
    std::vector<std::string> Calls() {
        std::vector<std::string> out;
        for (std::string line : device.TakeLog()) {
            if (line.rfind("Play ", 0) == 0) {
                const size_t flags = line.find(" flags="), vol = line.find(" vol="), pan = line.find(" pan=");
                line = line.substr(0, flags) + line.substr(vol, pan - vol);
            }
            out.push_back(line);
        }
        return out;
    }
    void End(int voice) { device.SetPlaying(device.Find(voice), false); }

    // A sound made on source and started as the cache would; its handle is kept until the end.
    HSound Make(CFakeSource &source, const SndPlayInfo &info, BOOL *started = nullptr) {
        CSoundHandle *object = new CSoundHandle;
        HSound handle = HandleCreate<HSound>(object, "HSound", SND_KEY);
        handles.push_back(handle);
        ISound *sound = SndSoundCreate(&source, object, info.flags, &info);
        const BOOL ok = sound->Start();
        if (!ok)
            delete sound;
        if (started)
            *started = ok;
        return handle;
    }
    HSound Play(u32 flags, BOOL *started = nullptr) {
        SndPlayInfo info;
        info.flags = flags;
        return Make(mono, info, started);
    }
    HSound Play3d(CFakeSource &source, u32 flags, Coord3f at, float distance = 0) {
        SndPlayInfo info;
        info.flags = flags | SND_FLAG_3D | (distance ? SND_FLAG_DISTANCE : 0);
        info.position = at;
        info.distance = distance;
        return Make(source, info);
    }
    // Fills the voiced queue to 256 with sounds waiting for their data.
    std::vector<HSound> FillQueue(u32 flags) {
        std::vector<HSound> made;
        SndPlayInfo info;
        info.flags = flags;
        while (SndGetStat(0) < 256) {
            CSoundHandle *object = new CSoundHandle;
            made.push_back(HandleCreate<HSound>(object, "HSound", SND_KEY));
            SndSoundCreate(&mono, object, flags, &info);
        }
        return made;
    }
    void Listener(Coord3f at) {
        const Coord3f forward = {0, 1, 0};
        SndSetListener(&at, &forward);
    }
};


// With 256 sounds queued, a new sound starts only by deleting one of lower rank. Flags in rising
// rank: each refuses its own kind and gives way to the next.
TEST_F(SndSoundTest, AFullVoicedQueueGivesWayOnlyToHigherRanks) {
    const struct {
        u32 flags;
        const char *rank;
    } ranks[] = {
        {SND_TYPE_BACKGROUND, "background"},
        {SND_TYPE_EFFECT, "effect"},
        {SND_TYPE_EFFECT | SND_FLAG_IMPORTANT, "important"},
        {SND_TYPE_UI, "interface"},
        {SND_TYPE_MUSIC | SND_FLAG_IMPORTANT, "music"},
        {SND_TYPE_DIALOG, "dialog"},
        {SND_TYPE_BACKGROUND | SND_FLAG_LOOPING, "looping"},
    };
    for (size_t i = 0; i < std::size(ranks); ++i) {
        SCOPED_TRACE(ranks[i].rank);
        std::vector<HSound> queued = FillQueue(ranks[i].flags);
        BOOL started = TRUE;
        Play(ranks[i].flags, &started);
        EXPECT_FALSE(started);
        if (i > 0) {
            Play(ranks[i - 1].flags, &started);
            EXPECT_FALSE(started);
        }
        EXPECT_EQ(SndGetStat(0), 256);
        if (i + 1 < std::size(ranks)) {
            HSound higher = Play(ranks[i + 1].flags, &started);
            EXPECT_TRUE(started);
            EXPECT_TRUE(SndIsPlaying(higher));
            EXPECT_EQ(std::count_if(queued.begin(), queued.end(), [](HSound h) { return !SndIsPlaying(h); }), 1);
        }
        SndStopAll(0);
        for (HSound handle : queued)
            HandleClose(handle);
        Calls();
    }
}

// A 3-D one-shot starts only inside its audible range: 40 times the default distance 480, or 40
// times its own distance. Stereo data cannot be placed and plays unpositioned wherever it is.
TEST_F(SndSoundTest, AudibleRangeOfThe3dSounds) {
    const struct {
        CFakeSource *source;
        float y, distance;
        bool starts;
    } cases[] = {
        {&mono, 19199, 0, true},   {&mono, 19201, 0, false},   {&mono, -19199, 0, true},
        {&mono, 79999, 2000, true}, {&mono, 80001, 2000, false}, {&stereo, 1e6f, 0, true},
    };
    for (const auto &c : cases) {
        HSound handle = Play3d(*c.source, 0, {0, c.y, 0}, c.distance);
        EXPECT_EQ(SndIsPlaying(handle) != FALSE, c.starts) << c.y << " " << c.distance;
        SndStop(handle, 0);
    }
}

// A looping 3-D sound out of range waits virtual, without a voice; the 3-D pass after the listener
// came near gives it one, and takes it again when the listener leaves.
TEST_F(SndSoundTest, ALoopingSoundOutOfRangeWaitsVirtual) {
    HSound handle = Play3d(mono, SND_FLAG_LOOPING | SND_FLAG_MOVABLE, {0, 50000, 0});
    ASSERT_TRUE(SndIsPlaying(handle));
    Listener({0, 10000, 0});
    Frame(100);
    EXPECT_EQ(SndGetStat(0), 0);
    EXPECT_TRUE(Calls().empty());
    Listener({0, 40000, 0});
    Frame(100);
    EXPECT_EQ(SndGetStat(0), 1);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"SetVolume id=1 vol=-193", "Play id=1 vol=-193"}));
    // Moves under 24 units are not passed on.
    const Coord3f near = {10, 50000, 0}, far = {30, 50000, 0};
    EXPECT_TRUE(SndSetPosition(handle, &near));
    EXPECT_TRUE(Calls().empty());
    EXPECT_TRUE(SndSetPosition(handle, &far));
    EXPECT_EQ(Calls(), std::vector<std::string>{"SetPosition id=1 pos=30,50000,0"});
    Listener({0, 0, 0});
    Frame(100);
    EXPECT_EQ(Calls(), std::vector<std::string>{"Release id=1 refs=0"});
    EXPECT_TRUE(SndIsPlaying(handle));
}

// The 3-D pass gives the category's four voices to the nearest looping sounds and takes them from
// those the listener left behind.
TEST_F(SndSoundTest, The3dPassVoicesTheNearestSoundsOfACategory) {
    for (int i = 1; i <= 6; ++i)
        Play3d(mono, SND_FLAG_LOOPING, {0, 100.0f * (float)i, 0});
    Listener({0, 30, 0});
    Frame(100);
    EXPECT_EQ(SndGetStat(0), 4);
    EXPECT_EQ(device.Lines("Play ").size(), 4u);
    EXPECT_EQ(device.Find(5), nullptr);
    Calls();
    Listener({0, 700, 0});
    Frame(100);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"SetVolume id=5 vol=-193", "Play id=5 vol=-193",
                                                 "SetVolume id=6 vol=-193", "Play id=6 vol=-193",
                                                 "Release id=2 refs=0", "Release id=1 refs=0"}));
    EXPECT_EQ(SndGetStat(0), 4);
}

// A category at its limit starts no more sounds until one of its playing sounds ended.
TEST_F(SndSoundTest, ACategoryAtItsLimitStartsNoMore) {
    BOOL started = FALSE;
    for (int i = 0; i < 4; ++i) {
        Play(1, &started);
        EXPECT_TRUE(started);
    }
    Play(1, &started);
    EXPECT_FALSE(started);
    End(1);
    Frame(16);
    Play(1, &started);
    EXPECT_TRUE(started);
}

// Each update deletes the ended sounds at the head of the check list up to the first live one,
// which goes to the tail.
TEST_F(SndSoundTest, OneLiveSoundIsCheckedPerUpdate) {
    HSound a = Play(1), b = Play(1), c = Play(1);
    End(2);  // b ended
    Frame(16);
    EXPECT_TRUE(SndIsPlaying(a) && SndIsPlaying(b) && SndIsPlaying(c));
    Frame(16);
    EXPECT_FALSE(SndIsPlaying(b));
    EXPECT_TRUE(SndIsPlaying(a) && SndIsPlaying(c));
    End(1);
    End(3);
    Frame(16);
    EXPECT_FALSE(SndIsPlaying(a) || SndIsPlaying(c));
    EXPECT_TRUE(SndObjectsCheckListEmpty());
}

// A timed sound ends by its duration whatever its voice does.
TEST_F(SndSoundTest, TimedSoundsEndByTheirDuration) {
    SndPlayInfo info;
    info.flags = SND_FLAG_TIMED | 1;
    info.durationMs = 500;
    HSound handle = Make(mono, info);
    Frame(499);
    EXPECT_TRUE(SndIsPlaying(handle));
    Frame(1);
    EXPECT_FALSE(SndIsPlaying(handle));
}

// An envelope whose first key lies after 0 holds that key's value from the start; values between
// keys are interpolated, and at the last key the envelope ends.
TEST_F(SndSoundTest, EnvelopesStartAtTheirFirstKeyAndFollowTheClock) {
    SndPlayInfo info;
    info.flags = SND_TYPE_UI | SND_FLAG_VOLUME_ENVELOPE | SND_FLAG_FREQUENCY_ENVELOPE;
    EXPECT_TRUE(SndEnvelopeAddKey(&info.volumeEnvelope, -600, 100));
    EXPECT_TRUE(SndEnvelopeAddKey(&info.volumeEnvelope, -1200, 300));
    EXPECT_FALSE(SndEnvelopeAddKey(&info.volumeEnvelope, 0, 200));
    EXPECT_TRUE(SndEnvelopeAddKey(&info.frequencyEnvelope, 2.0f, 400));
    info.frequencyEnvelope.keys[0].value = 1.0f;
    Make(mono, info);
    // The interface group's -193 and the offset -600.
    EXPECT_EQ(Calls(), std::vector<std::string>{"Play id=1 vol=-793"});
    Frame(30);  // under the 40 ms pace of quality 2
    EXPECT_TRUE(Calls().empty());
    Frame(170);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"SetVolume id=1 vol=-1093", "SetFrequency id=1 hz=33075"}));
    Frame(200);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"SetVolume id=1 vol=-1393", "SetFrequency id=1 hz=44100"}));
    Frame(200);
    EXPECT_TRUE(Calls().empty());
}

// Closing the handle lets a one-shot finish and stops a looping sound; SndStop without a fade
// cuts at once, and the handle stays valid and empty.
TEST_F(SndSoundTest, HandlesCloseAndStop) {
    HSound oneShot = Play(1);
    HSound looping = Play(1 | SND_FLAG_LOOPING);
    HSound stopped = Play(1);
    Calls();
    handles.clear();
    HandleClose(oneShot);
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(SndGetStat(0), 3);
    HandleClose(looping);
    EXPECT_EQ(Calls(), std::vector<std::string>{"Release id=2 refs=0"});
    SndStop(stopped, 0);
    EXPECT_EQ(Calls(), std::vector<std::string>{"Release id=3 refs=0"});
    EXPECT_FALSE(SndIsPlaying(stopped));
    SndStop(stopped, 0);
    EXPECT_EQ(SndGetStat(0), 1);
    HandleClose(stopped);
    End(1);
    Frame(16);
    EXPECT_EQ(Calls(), std::vector<std::string>{"Release id=1 refs=0"});
    EXPECT_EQ(SndGetStat(0), 0);
}

// A stream opens at the first call, starts once it is ready and counts until it is stopped.
TEST_F(SndSoundTest, AStreamStartsWhenItIsReady) {
    CSoundHandle *object = new CSoundHandle;
    handles.push_back(HandleCreate<HSound>(object, "HSound", SND_KEY));
    SndPlayInfo info;
    info.flags = SND_TYPE_MUSIC;
    ISound *sound = SndSoundCreate(&stereo, object, info.flags, &info);
    EXPECT_FALSE(sound->StartStream());
    EXPECT_EQ(stereo.streamsOpened, 1);
    EXPECT_FALSE(sound->StartStream());
    EXPECT_TRUE(Calls().empty());
    EXPECT_TRUE(sound->StartStream());
    EXPECT_EQ(Calls(), std::vector<std::string>{"Play id=1 vol=-193"});
    EXPECT_EQ(SndGetStat(0), 0);
    EXPECT_EQ(SndGetStat(1), 1);
    SndStop(handles.back(), 0);
    EXPECT_EQ(Calls(), std::vector<std::string>{"Release id=1 refs=0"});
    EXPECT_EQ(SndGetStat(1), 0);
}

// A stop with a fade hands the voice, with a reference of its own, to the decode thread, which
// lowers its volume in 50-ms steps to silence; the handle is empty at once.
TEST_F(SndSoundTest, AStopWithAFadeFadesTheVoiceOnTheDecodeThread) {
    HSound handle = Play(SND_TYPE_EFFECT);
    Calls();
    SndStop(handle, 1000);
    EXPECT_FALSE(SndIsPlaying(handle));
    // The thread runs on its own: its first step may come before the test looks.
    std::vector<int> volumes;
    std::vector<std::string> others;
    auto take = [&] {
        for (const std::string &line : device.TakeLog()) {
            if (line.rfind("SetVolume id=1 vol=", 0) != 0) {
                others.push_back(line);
                continue;
            }
            const int volume = std::stoi(line.substr(line.find("vol=") + 4));
            // The thread may run more passes than the test asks for: a repeat is no step.
            if (volumes.empty() || volumes.back() != volume)
                volumes.push_back(volume);
        }
    };
    take();
    EXPECT_EQ(others, (std::vector<std::string>{"AddRef id=1 refs=2", "Release id=1 refs=1"}));
    others.clear();
    for (int step = 0; step <= 20; ++step) {
        SndDecodeRunPassForTest();
        take();
        s_nowMs += 50;
    }
    EXPECT_TRUE(others.empty()) << others.front();
    ASSERT_EQ(volumes.size(), 21u);
    EXPECT_EQ(volumes.front(), -193);
    EXPECT_EQ(volumes[10], SndLinearToMillibels(0.5f) - 193);
    EXPECT_EQ(volumes.back(), SND_MIN_VOLUME);
    EXPECT_TRUE(std::is_sorted(volumes.rbegin(), volumes.rend()));
    SndDecodeResetCollectForTest();
    Frame(0);
    EXPECT_EQ(device.Lines("Release"), std::vector<std::string>{"Release id=1 refs=0"});
}

}  // namespace snd_sound_test
