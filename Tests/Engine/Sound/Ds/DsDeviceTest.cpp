// The device on the buffer-and-listener layer, started by the engine with a profile of the layer:
// what it measures, where sounds are placed, play and the listener, driver loss, reverb records
// byte for byte and the driver report.
#include <SDL.h>
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "Base/Os/Err.h"
#include "Base/Os/ErrInt.h"
#include "Base/Rtl/Log.h"
#include "Engine/Sound/Ds/DsDevice.h"
#include "Engine/Sound/FModDevice.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Sound/SndEnv.h"
#include "Platform/Audio/Ds/Ds.h"
#include "Tests/Support/SndTestOutput.h"

namespace ds_device_test {

using ErrorLog = CSndErrorLog;

// One channel of 16 bits is 2 bytes a frame, hence 88200 bytes a second and the frames * 2 in
// Create.
const WAVEFORMATEX kMono{WAVE_FORMAT_PCM, 1, 44100, 88200, 2, 16, 0};

// The engine's sound handle is the layer's buffer pointer itself, which lets the tests read back
// what the device set on it.
IDirectSoundBuffer8 *Buffer(DevSound sound) {
    return reinterpret_cast<IDirectSoundBuffer8 *>(sound);
}

u32 Caps(DevSound sound) {
    // The structure's size must be filled in before GetCaps, which uses it to tell which structure
    // it was given.
    DSBCAPS caps{sizeof(caps), 0, 0};
    Buffer(sound)->GetCaps(&caps);
    return caps.dwFlags;
}

// Taking the writes also empties the layer's list, so a call whose result is dropped serves to
// discard what came before. The vector is cut from 256 entries to the number returned.
std::vector<DsPropertyWrite> TakeWrites() {
    std::vector<DsPropertyWrite> writes(256);
    writes.resize(DsTakePropertyWrites(writes.data(), 256));
    return writes;
}

// Each test runs the one device object of the process, which keeps its limits and failure flag
// between starts. The fixture therefore puts back whatever it changes, and it owns one reference
// to each sound in m_sounds.
class DsDeviceTest : public testing::Test {
protected:
    void SetUp() override {
        SndResetForTest();
        DsSetManualOutputForTest(TRUE);
        DsDeviceResetForTest();
        // Saved before DsDeviceRegister puts this device in its slot, so that TearDown can restore
        // what was registered.
        m_oldDs = SndGetDeviceObject(SND_DEVICE_DSOUND);
        m_oldFmod = SndGetDeviceObject(SND_DEVICE_FMOD);
        DsDeviceRegister();
        SndSetWindow(this);
        m_device = DsGetDevice();
    }
    void TearDown() override {
        // The sounds go before the shutdown and before the count of live objects below, which
        // would otherwise include them.
        for (DevSound sound : m_sounds)
            m_device->Release(sound);
        SndResetForTest();
        m_device->Shutdown();
        // The highest limits, so that a lower one set by a test does not reach the next.
        m_device->SetMaxEaxVersion(5);
        m_device->SetMaxHardwareSounds(256);
        SndSetWindow(nullptr);
        SndSetDeviceObject(SND_DEVICE_DSOUND, m_oldDs);
        SndSetDeviceObject(SND_DEVICE_FMOD, m_oldFmod);
        DsSetProfileForTest(nullptr);
        DsSetManualOutputForTest(FALSE);
        TakeWrites();
        // Catches leaked references, including interfaces a test queried from a buffer and did not
        // release.
        EXPECT_EQ(DsGetLiveObjectsForTest(), 0u);
    }

    // The engine starts the device by preference 2 ("dsound") on profile.
    void Start(const char *profile, BOOL hardware3d) {
        // A test may start several times; sounds from the previous start are released before the
        // engine is reset, and the list is cleared so they are not released twice.
        for (DevSound sound : m_sounds)
            m_device->Release(sound);
        m_sounds.clear();
        SndResetForTest();
        SndSetWindow(this);
        // Profile, device type and 3-D choice must be set before SndInitialize, which picks the
        // device and measures the layer by them.
        DsSetProfileForTest(profile);
        SndSetDeviceTypeForTest(2);
        SndSetHardware3d(hardware3d);
        SndInitialize(1);
        ASSERT_EQ(SndGetDevice(), m_device);
        // Drops property writes made while starting, so a test sees only the ones it causes
        // itself.
        TakeWrites();
    }
    // Makes a sound whose frames all hold value, which lets a test recognise its data in a copy. A
    // null result is returned to the caller but not listed, so nothing tries to release it.
    DevSound Create(u32 flags, u32 frames = 64, i16 value = 0) {
        std::vector<i16> data(frames, value);
        DevSound sound = m_device->CreateSound(flags, &kMono, frames * 2, data.data());
        if (sound)
            m_sounds.push_back(sound);
        return sound;
    }
    DevSound Duplicate(DevSound sound) {
        DevSound dup = m_device->DuplicateSound(sound);
        if (dup)
            m_sounds.push_back(dup);
        return dup;
    }

    ISndDevice *m_device = nullptr;
    ISndDevice *m_oldDs = nullptr, *m_oldFmod = nullptr;
    // The newest sound is last; a test that releases one itself must take it out of here first.
    std::vector<DevSound> m_sounds;
};

TEST_F(DsDeviceTest, InitializeMeasuresVoicesReverbAndThreeDControl) {
    struct Row {
        const char *profile;
        u32 maxEax;
        u32 voices;
        // The version offered by the profile, held to maxEax; without a hardware voice it is 0. An
        // offer of 5 with a limit of 4 gives 4.
        u32 eaxProbed;
        // The version whose records are used, which is at most 3: a probed 4 or 5 gives 3, a
        // probed 2 stays 2.
        u32 eaxInUse;
        bool threeD;  // a 3-D sound gets 3-D control (else pan control)
    } rows[] = {
        {"sdl", 5, 0, 0, 0, true},
        {"hw:40", 5, 40, 0, 0, true},
        {"hw:8,eax2", 5, 8, 2, 2, true},
        {"hw:8,eax5", 5, 8, 5, 3, true},  // offered and reported as 5, used as 3
        {"hw:8,eax5", 4, 8, 4, 3, true},
        {"hw:8,eax4", 2, 8, 2, 2, true},
        {"eax5", 5, 0, 0, 0, true},  // no hardware voice for the reverb buffer
        {"no3d", 5, 0, 0, 0, false},
        {"short-desc", 5, 0, 0, 0, true},  // every buffer then uses the short description
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << row.profile << " max " << row.maxEax);
        // The limit is set before the start because the start does the probing.
        m_device->SetMaxEaxVersion(row.maxEax);
        Start(row.profile, TRUE);
        EXPECT_EQ(m_device->Get2dChannels(), row.voices);
        EXPECT_EQ(m_device->Get3dChannels(), row.voices);
        EXPECT_EQ(m_device->GetEaxVersion(), row.eaxProbed);
        EXPECT_EQ(DsGetEaxInUseForTest(), row.eaxInUse);
        EXPECT_EQ(m_device->GetSpeakerConfig(), 0u);
        // Both controls are asked for and the buffer gets one: 3-D control where the layer offers
        // it, pan control otherwise.
        DevSound sound = Create(SND_FLAG_3D | SND_FLAG_PAN);
        ASSERT_NE(sound, nullptr);
        EXPECT_EQ(Caps(sound) & (DSBCAPS_CTRL3D | DSBCAPS_MUTE3DATMAXDISTANCE | DSBCAPS_CTRLPAN),
                  row.threeD ? DSBCAPS_CTRL3D | DSBCAPS_MUTE3DATMAXDISTANCE : DSBCAPS_CTRLPAN);
        // Without a listener the 3-D part of Play and SetPosition do nothing.
        SndPlayInfo info;
        info.flags = SND_FLAG_3D;
        const float pos[3] = {1, 2, 3};
        m_device->Play(&info, &kMono, sound);
        m_device->SetPosition(sound, pos);
        EXPECT_TRUE(m_device->IsPlaying(sound));
    }
}

TEST_F(DsDeviceTest, DuplicatesArePlacedByTheThreeDModeAndTheFreeHardware) {
    struct Row {
        // Mode 0 puts every duplicate in hardware and makes none when that is not possible. Mode 1
        // gives hardware to 3-D sounds alone, with software as the fallback. Mode 2 uses software
        // throughout.
        const char *profile;
        BOOL hardware3d;  // on: mode 0 with 28 or more 2-D voices, else 1; off: mode 2
        u32 flags;
        u32 maxHardware;
        const char *expected;  // "hw", "sw" or "none"
    } rows[] = {
        {"hw:40", TRUE, 0, 256, "hw"},          {"hw:40", TRUE, 0, 0, "none"},
        {"hw:8", TRUE, SND_FLAG_3D, 256, "hw"}, {"hw:8", TRUE, 0, 256, "sw"},
        {"hw:8", TRUE, SND_FLAG_3D, 0, "sw"},   {"hw:40", FALSE, SND_FLAG_3D, 256, "sw"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << row.profile << " 3-D " << row.hardware3d << " flags "
                                        << row.flags << " max " << row.maxHardware);
        m_device->SetMaxHardwareSounds(row.maxHardware);
        Start(row.profile, row.hardware3d);
        DevSound sample = Create(row.flags, 64, 1234);
        ASSERT_NE(sample, nullptr);
        // The sample itself stays in software in every row; only its duplicates compete for
        // hardware voices.
        EXPECT_EQ(Caps(sample) & DSBCAPS_LOCSOFTWARE, DSBCAPS_LOCSOFTWARE);
        DevSound dup = Duplicate(sample);
        if (!strcmp(row.expected, "none")) {
            EXPECT_EQ(dup, nullptr);
            // The sample is still listed and is released by the next Start.
            continue;
        }
        ASSERT_NE(dup, nullptr);
        const bool hw = !strcmp(row.expected, "hw");
        EXPECT_EQ(Caps(dup) & (DSBCAPS_LOCHARDWARE | DSBCAPS_LOCSOFTWARE),
                  hw ? DSBCAPS_LOCHARDWARE : DSBCAPS_LOCSOFTWARE);
        EXPECT_EQ(m_device->GetHardwareSoundCount(), hw ? 1u : 0u);
        void *part = nullptr;
        u32 bytes = 0;
        // 128 bytes are the whole sound, 64 frames of 2 bytes, so index 63 below is its last
        // sample.
        ASSERT_TRUE(m_device->Lock(dup, 0, 128, &part, &bytes, nullptr, nullptr));
        EXPECT_EQ(((i16 *)part)[63], 1234) << "the copy holds the data";
        // Zero bytes are reported as written, since the data was only read.
        m_device->Unlock(dup, part, 0, nullptr, 0);
        // Taken off the list before the release, or the next Start would release it again.
        m_sounds.pop_back();
        EXPECT_EQ(m_device->Release(dup), 0u);
        EXPECT_EQ(m_device->GetHardwareSoundCount(), 0u);
    }
    m_device->SetMaxHardwareSounds(256);

    // Mode 0 with every hardware voice taken: the sound does not play.
    Start("hw:28", TRUE);
    DevSound sample = Create(0);
    // 28 voices are just enough for mode 0, and these duplicates take them all. The 29th yields
    // null without raising the failure flag, because a lack of voices is not a fault of the
    // device.
    for (int i = 0; i < 28; ++i)
        ASSERT_NE(Duplicate(sample), nullptr);
    EXPECT_EQ(m_device->GetHardwareSoundCount(), 28u);
    EXPECT_EQ(Duplicate(sample), nullptr);
    EXPECT_FALSE(m_device->HasFailed());
}

TEST_F(DsDeviceTest, PlayAppliesItsValuesAndThreeDWaitsForTheListener) {
    Start("sdl", FALSE);
    // The second and third values scale a sound's distance into its minimum and maximum; the
    // fourth is the distance used when a sound brings none.
    m_device->Set3dParams(1.0f, 0.15f, 15.0f, 600.0f);  // the device's own defaults
    DevSound sound = Create(SND_FLAG_3D);
    SndPlayInfo info;
    info.flags = SND_FLAG_3D | SND_FLAG_DISTANCE;
    info.distance = 100;
    info.position = {10, 20, 30};
    m_device->Play(&info, &kMono, sound);
    IDirectSound3DBuffer *b3d = nullptr;
    // The query hands out a reference of its own, which is released once the distances have been
    // read.
    ASSERT_EQ(Buffer(sound)->QueryBuffer3D(&b3d), DS_OK);
    float minimum = 0, maximum = 0, pos[3];
    b3d->GetMinDistance(&minimum);
    EXPECT_EQ(minimum, 1.0f) << "deferred to the listener's commit";
    const float origin[3] = {0, 0, 0}, ahead[3] = {0, 1, 0};
    m_device->UpdateListener(origin, ahead);
    b3d->GetMinDistance(&minimum);
    b3d->GetMaxDistance(&maximum);
    b3d->GetPosition(pos);
    // The sound's distance of 100 times 0.15 gives 15, and 100 times 15 gives 1500.
    EXPECT_FLOAT_EQ(minimum, 15.0f);
    EXPECT_FLOAT_EQ(maximum, 1500.0f);
    EXPECT_EQ(pos[1], 20.0f);

    // The engine's start-up scales and no distance of the sound's own.
    m_device->Set3dParams(1.5f, 0.3f, 40.0f, 480.0f);
    info.flags = SND_FLAG_3D;
    m_device->Play(&info, &kMono, sound);
    m_device->UpdateListener(origin, ahead);
    b3d->GetMinDistance(&minimum);
    b3d->GetMaxDistance(&maximum);
    // No distance flag this time, so 480 is used: 480 times 0.3 is 144 and 480 times 40 is 19200.
    EXPECT_FLOAT_EQ(minimum, 144.0f);
    EXPECT_FLOAT_EQ(maximum, 19200.0f);
    b3d->Release();

    DevSound flat = Create(SND_FLAG_PAN | SND_FLAG_FREQUENCY);
    // Starts from the defaults again, so the position and distance of the 3-D sound do not carry
    // over.
    info = SndPlayInfo{};
    info.flags = SND_FLAG_PAN | SND_FLAG_FREQUENCY | SND_FLAG_TIMED;
    info.pan = -0.25f;
    info.frequency = 0.5f;
    info.currentVolume = -700;
    m_device->Play(&info, &kMono, flat);
    int volume = 0, pan = 0;
    u32 hz = 0, status = 0;
    Buffer(flat)->GetVolume(&volume);
    Buffer(flat)->GetPan(&pan);
    Buffer(flat)->GetFrequency(&hz);
    Buffer(flat)->GetStatus(&status);
    EXPECT_EQ(volume, -700);
    // Pan is scaled by 10000, so -0.25 becomes -2500. The frequency is a factor on the format's
    // rate: 0.5 of 44100 is 22050.
    EXPECT_EQ(pan, -2500);
    EXPECT_EQ(hz, 22050u);
    EXPECT_EQ(status, DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
    // Only the looping ends; the sound goes on playing to the end of its buffer.
    m_device->StopLooping(flat);
    Buffer(flat)->GetStatus(&status);
    EXPECT_EQ(status, DSBSTATUS_PLAYING);
    m_device->SetVolume(flat, -12000);
    Buffer(flat)->GetVolume(&volume);
    // A volume below the layer's minimum is raised to -10000, whereas one above the maximum of 0
    // ends the process. EXPECT_EXIT runs that call in a child process, so this test survives it.
    EXPECT_EQ(volume, -10000);
    EXPECT_EXIT(m_device->SetVolume(flat, 1), testing::ExitedWithCode(1), "volume <= DSBVOLUME_MAX");
}

TEST_F(DsDeviceTest, ADriverGoneFromPlayTurnsSoundOffAtTheNextUpdate) {
    ErrorLog log;
    Start("nodriver-play:1", FALSE);
    DevSound sound = Create(0);
    SndPlayInfo info;
    m_device->Play(&info, &kMono, sound);
    // Play only raises the flag. The switch to the null device waits for SndUpdate.
    EXPECT_TRUE(m_device->HasFailed());
    SndUpdate();
    EXPECT_TRUE(log.Has(u"A serious sound error occurred, turning off sound."));
    EXPECT_EQ(SndGetDevice(), SndGetNullDevice());
    // The flag stays on the device object, so it is cleared before the device is started again.
    m_device->ClearFailed();

    // Status and creation report it likewise; three buffers are made at the start (the two voice
    // probes and the reverb buffer).
    Start("nodriver-status:1,nodriver-create:4", FALSE);
    EXPECT_EQ(Create(0), nullptr);
    // 0x88780078 is DSERR_NODRIVER, the layer's code for a driver that is gone.
    EXPECT_TRUE(log.Has(u"DsDevice::CreateSound() failed 0x88780078"));
    EXPECT_TRUE(m_device->HasFailed());
    m_device->ClearFailed();
    // The create fault strikes once, so this sound is made and the status query is the next call
    // to fail.
    sound = Create(0);
    EXPECT_FALSE(m_device->IsPlaying(sound));
    EXPECT_TRUE(m_device->HasFailed());
    m_device->ClearFailed();
}

TEST_F(DsDeviceTest, TheSecondListenerCommitFaultOfTheProcessRaisesTheFailure) {
    ErrorLog log;
    const float origin[3] = {0, 0, 0}, ahead[3] = {0, 1, 0};
    Start("commit-fail:1", FALSE);
    m_device->UpdateListener(origin, ahead);
    EXPECT_FALSE(m_device->HasFailed()) << "the first is let pass";
    // The profile fails one commit for each start, so this one goes through and adds nothing to
    // the count.
    m_device->UpdateListener(origin, ahead);
    EXPECT_FALSE(m_device->HasFailed());
    Start("commit-fail:1", FALSE);  // a new start keeps the count
    // The first fault of this start but the second of the process, which is the one that raises
    // the failure.
    m_device->UpdateListener(origin, ahead);
    EXPECT_TRUE(m_device->HasFailed());
    EXPECT_TRUE(
        log.Has(u"DsDevice::UpdateListener(): Unhandled exception in CommitDeferredSettings()."));
    m_device->ClearFailed();
}

// The records as the drivers take them, field by field.
#pragma pack(push, 1)
struct Eax3Listener {
    // The records are compared with memcmp, so they are packed and every field is 4 bytes wide:
    // these 28 make 112 bytes.
    u32 environment;
    float size, diffusion;
    i32 room, roomHF, roomLF;
    float decay, decayHF, decayLF;
    i32 reflections;
    float reflectionsDelay, reflectionsPan[3];
    i32 reverb;
    float reverbDelay, reverbPan[3], echoTime, echoDepth, modulationTime, modulationDepth;
    float airAbsorptionHF, hfReference, lfReference, roomRolloff;
    u32 flags;
};
// Version 2 takes the same kind of values in another order, with the environment number near the
// end and no place for roomLF, the pans, echo or modulation.
struct Eax2Listener {
    i32 room, roomHF;
    float roomRolloff, decay, decayHF;
    i32 reflections;
    float reflectionsDelay;
    i32 reverb;
    float reverbDelay;
    u32 environment;
    float size, diffusion, airAbsorptionHF;
    u32 flags;
};
// This record has exclusion fields and separate room and direct occlusion ratios, and places
// roomRolloff near the end.
struct Eax3Buffer {
    i32 direct, directHF, room, roomHF, obstruction;
    float obstructionLF;
    i32 occlusion;
    float occlusionLF, occlusionRoom, occlusionDirect;
    i32 exclusion;
    float exclusionLF;
    i32 outsideVolumeHF;
    float doppler, rolloff, roomRolloff, airAbsorption;
    u32 flags;
};
// Here roomRolloff comes fifth and there is no room for exclusion, so the exclusion values of
// SoundEnv do not reach a version 2 driver.
struct Eax2Buffer {
    i32 direct, directHF, room, roomHF;
    float roomRolloff;
    i32 obstruction;
    float obstructionLF;
    i32 occlusion;
    float occlusionLF, occlusionRoom;
    i32 outsideVolumeHF;
    float airAbsorption;
    u32 flags;
};
#pragma pack(pop)
// A field added, dropped or given another width would shift everything after it; the sizes catch
// that at compile time.
static_assert(sizeof(Eax3Listener) == 112 && sizeof(Eax2Listener) == 56);
static_assert(sizeof(Eax3Buffer) == 72 && sizeof(Eax2Buffer) == 52);

// Filled by position in the engine's own order, which differs from both records. Its 0.5f, fourth
// here, lands just before the flags in version 3 and third in version 2.
const SndEnvironment kEnv = {-1000, -200, -30, 0.5f, 1.49f, 0.83f, 1.1f, -2602, 0.007f,
                             {0.1f, 0.2f, 0.3f}, 0.25f, 0.1f, 0.25f, 0.05f, 200, 0.011f,
                             {0.4f, 0.5f, 0.6f}, 0.9f, -5.0f};

// Gives nearly every field a value of its own, so that one written to the wrong place shows up in
// the byte comparison.
SndSoundEnvironment SoundEnv() {
    SndSoundEnvironment p;
    p.direct = -100;
    p.directHF = -150;
    p.room = -300;
    p.roomHF = -350;
    p.roomRolloffFactor = 0.75f;
    p.obstruction = -400;
    p.obstructionLFRatio = 0.3f;
    p.occlusion = -500;
    p.occlusionLFRatio = 0.35f;
    p.exclusion = -600;
    p.exclusionLFRatio = 0.9f;
    return p;
}

// Checks one whole-record write, which is property 1 in each of the four sets. The size is
// asserted first, so the comparison does not read past a shorter write.
template <class T>
void ExpectWrite(const DsPropertyWrite &write, const GUID &set, const T &record) {
    EXPECT_TRUE(write.set == set);
    EXPECT_EQ(write.id, 1u);
    ASSERT_EQ(write.bytes, sizeof(T));
    EXPECT_EQ(memcmp(write.data, &record, sizeof(T)), 0);
}

TEST_F(DsDeviceTest, EnvironmentsAreWrittenWithTheRecordsOfTheVersionInUse) {
    // The size 7.5, the two reference frequencies and the flags 0x20 have no counterpart in kEnv;
    // the device supplies them.
    const Eax3Listener l3 = {0, 7.5f, 0.9f, -1000, -200, -30, 1.49f, 0.83f, 1.1f, -2602, 0.007f,
                             {0.1f, 0.2f, 0.3f}, 200, 0.011f, {0.4f, 0.5f, 0.6f}, 0.25f, 0.1f,
                             0.25f, 0.05f, -5.0f, 5000.0f, 250.0f, 0.5f, 0x20};
    const Eax2Listener l2 = {-1000, -200, 0.5f, 1.49f, 0.83f, -2602, 0.007f, 200, 0.011f,
                             0, 7.5f, 0.9f, -5.0f, 0x20};
    // The room rolloff of 0.75 in SoundEnv appears only in the version 2 record; this one carries
    // 0.
    const Eax3Buffer b3 = {-100, -150, -300, -350, -400, 0.3f, -500, 0.35f, 1.5f,
                           1.0f, -600, 0.9f, 0, 0.0f, 0.0f, 0.0f, 0.0f, 7};
    const Eax2Buffer b2 = {-100, -150, -300, -350, 0.75f, -400, 0.3f, -500, 0.35f, 0.5f,
                           0, 0.0f, 7};
    const SndSoundEnvironment params = SoundEnv();
    // The last profile offers 5 but is served with the version 3 records, so it shares the
    // expectations of the second.
    for (const char *profile : {"hw:8,eax2", "hw:8,eax3", "hw:8,eax5"}) {
        SCOPED_TRACE(profile);
        Start(profile, TRUE);  // mode 1: 3-D duplicates go to hardware
        const bool v2 = !strcmp(profile, "hw:8,eax2");
        m_device->SetEnvironment(&kEnv);
        DevSound sample = Create(SND_FLAG_3D);
        DevSound hw = Duplicate(sample);
        ASSERT_EQ(Caps(hw) & DSBCAPS_LOCHARDWARE, DSBCAPS_LOCHARDWARE);
        m_device->SetSoundEnvironment(hw, &params);
        m_device->SetSoundEnvironment(sample, &params);  // software 3-D: nothing
        const std::vector<DsPropertyWrite> writes = TakeWrites();
        // The listener write comes first and the hardware sound's second; a third would mean that
        // the software sample was written too. Asserted, since both entries are indexed below.
        ASSERT_EQ(writes.size(), 2u);
        if (v2) {
            ExpectWrite(writes[0], EAX2_LISTENER_SET, l2);
            ExpectWrite(writes[1], EAX2_BUFFER_SET, b2);
        } else {
            ExpectWrite(writes[0], EAX3_LISTENER_SET, l3);
            ExpectWrite(writes[1], EAX3_BUFFER_SET, b3);
        }
    }

    // A refused listener write turns reverb off until the next start.
    Start("hw:8,eax3,prop-fail:1", TRUE);
    // The duplicate is made while reverb still works, so the later silence is due to the refused
    // write and not to the lack of a hardware sound.
    DevSound hw = Duplicate(Create(SND_FLAG_3D));
    m_device->SetEnvironment(&kEnv);
    EXPECT_EQ(DsGetEaxInUseForTest(), 0u);
    // Neither this call nor the next may write anything, now that the version in use is 0.
    m_device->SetEnvironment(&kEnv);
    m_device->SetSoundEnvironment(hw, &params);
    EXPECT_TRUE(TakeWrites().empty());
    EXPECT_EQ(m_device->GetEaxVersion(), 3u) << "the probed version stays";
}

TEST_F(DsDeviceTest, TheDriverReportIsWrittenOncePerProcessAndNamesTheDevice) {
    Start("hw:8,eax2", FALSE);
    SDL_version sdl;
    SDL_GetVersion(&sdl);
    char versions[128];
    // The SDL version stands where a driver file's version would: major and minor share the first
    // number, the patch level is the high half of the second. SDL 2.0.20 gives 0x00020000 and
    // 0x00140000.
    snprintf(versions, sizeof(versions), "Version (MS) = 0x%08x\r\nVersion (LS) = 0x%08x\r\n",
             (u32)sdl.major << 16 | sdl.minor, (u32)sdl.patch << 16);
    const std::string expected = std::string("*--> DirectSound Device Info <--*\r\n") +
                                 "Description  = Manual render\r\n"
                                 "Module       = vyaudio-manual.drv\r\n" +
                                 versions +
                                 "Company      = manual\r\n"
                                 "3D channels  = 8\r\n2D channels  = 8\r\n"
                                 "EAX support  = EAX 2\r\nDevice count = 1\r\n";
    // Collects the error report's context as a string; used gives its length, so the text need not
    // end in a zero.
    auto context = [] {
        std::vector<char> text(ERR_REPORT_MAX_BYTES + 1);
        ErrReport report{text.data(), 0};
        ErrWriteContext(&report);
        return std::string(text.data(), report.used);
    };
    std::string before = context();
    // The last block is the one searched for, since the context may also hold blocks from starts
    // in earlier tests.
    const size_t at = before.rfind("*--> DirectSound Device Info <--*");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(before.substr(at, expected.size()), expected);
    EXPECT_STREQ(m_device->GetDeviceName(), "Manual render");
    EXPECT_STREQ(m_device->GetVendorName(), "manual");

    Start("sdl", FALSE);
    // A fresh measurement would show no hardware voices under this profile; the unchanged text
    // proves that the first start's report is kept, and the names with it.
    EXPECT_EQ(context(), before);
    EXPECT_STREQ(m_device->GetDeviceName(), "Manual render");
}

TEST_F(DsDeviceTest, TheEngineChoosesItForDsoundAndForHardwareThreeD) {
    FModDeviceRegister();
    // Preference 2 gives this device with or without hardware 3-D. Preference 0 leaves the choice
    // to the 3-D setting, and without it the FMOD device is taken.
    struct Row {
        int preference;
        BOOL hardware3d;
        ISndDevice *expected;
    } rows[] = {
        {2, FALSE, DsGetDevice()},
        {2, TRUE, DsGetDevice()},
        {0, TRUE, DsGetDevice()},
        {0, FALSE, FModGetDevice()},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << row.preference << " " << row.hardware3d);
        // The reset makes SndInitialize choose again; otherwise the rows would depend on each
        // other.
        SndResetForTest();
        SndSetWindow(this);
        SndSetDeviceTypeForTest(row.preference);
        SndSetHardware3d(row.hardware3d);
        SndInitialize(1);
        EXPECT_EQ(SndGetDevice(), row.expected);
    }
}

}  // namespace ds_device_test
