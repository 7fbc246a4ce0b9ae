#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Base/Os/Exe.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Sound/SndEngine.h"
#include "Engine/Sound/SndSound.h"
#include "Tests/PropFixture.h"

namespace snd_sound_test {

u32 s_nowMs;
u32 Now() {
    return s_nowMs;
}

const WAVEFORMATEX MONO = {WAVE_FORMAT_PCM, 1, 22050, 44100, 2, 16, 0};
const WAVEFORMATEX STEREO = {WAVE_FORMAT_PCM, 2, 22050, 88200, 4, 16, 0};

// Voices are numbered from 1; the device records what the engine asks of each and plays a voice
// until the test ends it.
class CVoiceDevice final : public ISndDevice {
public:
    std::vector<std::string> calls;
    std::set<int> playing;
    std::map<int, int> refs;
    int next = 1;

    DevSound NewVoice() {
        refs[next] = 1;
        return Voice(next++);
    }
    static DevSound Voice(int id) { return reinterpret_cast<DevSound>((uintptr_t)id); }
    static int Id(DevSound voice) { return (int)reinterpret_cast<uintptr_t>(voice); }
    void Record(const char *fmt, ...) __attribute__((format(printf, 2, 3))) {
        char line[128];
        va_list args;
        va_start(args, fmt);
        vsnprintf(line, sizeof(line), fmt, args);
        va_end(args);
        calls.push_back(line);
    }
    std::vector<std::string> Take() { return std::move(calls); }

    void AddRef(DevSound voice) override { ++refs[Id(voice)]; }
    DevSound CreateSound(u32, const WAVEFORMATEX *, u32, const void *) override { return nullptr; }
    void Shutdown() override {}
    DevSound DuplicateSound(DevSound) override { return nullptr; }
    BOOL HasFailed() override { return FALSE; }
    u32 GetHardwareSoundCount() override { return 0; }
    const char *GetDeviceName() override { return "Voices"; }
    u32 GetEaxVersion() override { return 0; }
    u32 Get2dChannels() override { return 0; }
    u32 Get3dChannels() override { return 0; }
    BOOL GetPosition(DevSound, u32 *) override { return FALSE; }
    u32 GetSpeakerConfig() override { return 0; }
    const char *GetVendorName() override { return "Test"; }
    BOOL Initialize() override { return TRUE; }
    BOOL Lock(DevSound, u32, u32, void **, u32 *, void **, u32 *) override { return FALSE; }
    void Play(const SndPlayInfo *info, const WAVEFORMATEX *, DevSound voice) override {
        Record("Play %d %d", Id(voice), info->currentVolume);
        playing.insert(Id(voice));
    }
    BOOL IsPlaying(DevSound voice) override { return playing.count(Id(voice)) ? TRUE : FALSE; }
    u32 Release(DevSound voice) override {
        const int id = Id(voice);
        EXPECT_GT(refs[id], 0) << id;
        if (--refs[id])
            return (u32)refs[id];
        Record("Release %d", id);
        playing.erase(id);
        return 0;
    }
    void SetMaxEaxVersion(u32) override {}
    void SetMaxHardwareSounds(u32) override {}
    void SetForceStereo(BOOL) override {}
    void Set3dParams(float, float, float, float) override {}
    void ClearFailed() override {}
    void StopLooping(DevSound) override {}
    void Update() override {}
    void SetFrequency(DevSound voice, u32 hz) override { Record("Frequency %d %u", Id(voice), hz); }
    void UpdateListener(const float *, const float *) override {}
    void SetEnvironment(const SndEnvironment *) override {}
    void SetPan(DevSound voice, float pan) override { Record("Pan %d %g", Id(voice), pan); }
    void SetPosition(DevSound voice, const float *pos) override {
        Record("Position %d %g %g %g", Id(voice), pos[0], pos[1], pos[2]);
    }
    void SetSoundEnvironment(DevSound, const SndSoundEnvironment *) override {}
    void SetVolume(DevSound voice, int millibels) override { Record("Volume %d %d", Id(voice), millibels); }
    void Unlock(DevSound, void *, u32, void *, u32) override {}
};

// One file's data as the cache would hold it: whole, with a voice for every sound that asks.
class CFakeSource final : public ISndSource {
public:
    CFakeSource(CVoiceDevice &device, const WAVEFORMATEX &format) : m_device(device), m_format(format) {}
    ~CFakeSource() override { EXPECT_TRUE(sounds.empty()); }

    std::vector<ISound *> sounds;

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
    DevSound CreateVoice() override { return m_device.NewVoice(); }
    void OpenStream(HDecodeTask *) override {}
    BOOL PollStream(HDecodeTask *, DevSound *) override { return FALSE; }
    void Invalidate() override {}
    void AccountStreamBuffer() override {}
    void Tick(u32) override {}
    float GetLevel() override { return 0; }
    BOOL HasScript() override { return FALSE; }

private:
    CVoiceDevice &m_device;
    WAVEFORMATEX m_format;
};

// The engine runs on the recording device at quality 2 with the default 3-D parameters (maximum
// scale 40, default distance 480). Tests make sounds as the cache does.
class SndSoundTest : public PropContextTest {
protected:
    CVoiceDevice device;
    CFakeSource mono{device, MONO}, stereo{device, STEREO};
    std::vector<HSound> handles;

    void SetUp() override {
        PropContextTest::SetUp();
        s_nowMs = 10000;
        ExeTimeSetSourceForTest(Now);
        ExeTimeResetOffsetForTest();
        SndResetForTest();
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

}  // namespace snd_sound_test

using namespace snd_sound_test;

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
        device.Take();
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
    EXPECT_TRUE(device.Take().empty());
    Listener({0, 40000, 0});
    Frame(100);
    EXPECT_EQ(SndGetStat(0), 1);
    EXPECT_EQ(device.Take(), (std::vector<std::string>{"Volume 1 -193", "Play 1 -193"}));
    // Moves under 24 units are not passed on.
    const Coord3f near = {10, 50000, 0}, far = {30, 50000, 0};
    EXPECT_TRUE(SndSetPosition(handle, &near));
    EXPECT_TRUE(device.Take().empty());
    EXPECT_TRUE(SndSetPosition(handle, &far));
    EXPECT_EQ(device.Take(), std::vector<std::string>{"Position 1 30 50000 0"});
    Listener({0, 0, 0});
    Frame(100);
    EXPECT_EQ(device.Take(), std::vector<std::string>{"Release 1"});
    EXPECT_TRUE(SndIsPlaying(handle));
}

// Each update deletes the ended sounds at the head of the check list up to the first live one,
// which goes to the tail.
TEST_F(SndSoundTest, OneLiveSoundIsCheckedPerUpdate) {
    HSound a = Play(1), b = Play(1), c = Play(1);
    device.playing.erase(2);  // b ended
    Frame(16);
    EXPECT_TRUE(SndIsPlaying(a) && SndIsPlaying(b) && SndIsPlaying(c));
    Frame(16);
    EXPECT_FALSE(SndIsPlaying(b));
    EXPECT_TRUE(SndIsPlaying(a) && SndIsPlaying(c));
    device.playing.clear();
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
    EXPECT_EQ(device.Take(), std::vector<std::string>{"Play 1 -793"});
    Frame(30);  // under the 40 ms pace of quality 2
    EXPECT_TRUE(device.Take().empty());
    Frame(170);
    EXPECT_EQ(device.Take(), (std::vector<std::string>{"Volume 1 -1093", "Frequency 1 33075"}));
    Frame(200);
    EXPECT_EQ(device.Take(), (std::vector<std::string>{"Volume 1 -1393", "Frequency 1 44100"}));
    Frame(200);
    EXPECT_TRUE(device.Take().empty());
}

// Closing the handle lets a one-shot finish and stops a looping sound; SndStop without a fade
// cuts at once, and the handle stays valid and empty.
TEST_F(SndSoundTest, HandlesCloseAndStop) {
    HSound oneShot = Play(1);
    HSound looping = Play(1 | SND_FLAG_LOOPING);
    HSound stopped = Play(1);
    device.Take();
    handles.clear();
    HandleClose(oneShot);
    EXPECT_TRUE(device.Take().empty());
    EXPECT_EQ(SndGetStat(0), 3);
    HandleClose(looping);
    EXPECT_EQ(device.Take(), std::vector<std::string>{"Release 2"});
    SndStop(stopped, 0);
    EXPECT_EQ(device.Take(), std::vector<std::string>{"Release 3"});
    EXPECT_FALSE(SndIsPlaying(stopped));
    SndStop(stopped, 0);
    EXPECT_EQ(SndGetStat(0), 1);
    HandleClose(stopped);
    device.playing.clear();
    Frame(16);
    EXPECT_EQ(device.Take(), std::vector<std::string>{"Release 1"});
    EXPECT_EQ(SndGetStat(0), 0);
}
