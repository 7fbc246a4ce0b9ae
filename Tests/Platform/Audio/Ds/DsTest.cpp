// The buffer-and-listener layer rendered through the mixer's manual output: profiles, the gain laws
// in millibels, play and cursor, locks and lost buffers, deferred 3-D settings, hardware voices,
// property sets, drivers and injected failures.
#include <SDL.h>
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <string>
#include <vector>

#include "Platform/Audio/Audio.h"
#include "Platform/Audio/Ds/Ds.h"

namespace {

// Drives a DirectSound-style device on top of the mixer's manual output, where sound advances only
// when a test renders frames. A test opens the device with a profile string that sets its
// abilities and names the calls that shall fail. It then makes buffers through the fixture and
// checks result codes, cursors or the last frame rendered. The fixture releases the buffers before
// the device, and TearDown requires that no object is left, so a test has to release each
// interface it queries.
constexpr u32 kStatic = DSBCAPS_CTRLVOLUME | DSBCAPS_GLOBALFOCUS;

// The byte rate and the block size have to agree with the channel count: stereo gives 176400 bytes
// a second and 4 bytes a frame.
WAVEFORMATEX Pcm16(u16 channels) {
    return WAVEFORMATEX{WAVE_FORMAT_PCM, channels, 44100, 44100u * 2 * channels,
                        (u16)(2 * channels), 16, 0};
}

// Millibels are hundredths of a decibel, so -2000 is a tenth of the amplitude and -600 about
// 0.501.
double Linear(int millibels) {
    return pow(10.0, millibels / 2000.0);
}

class DsTest : public testing::Test {
protected:
    void SetUp() override {
        DsSetManualOutputForTest(TRUE);
        // Called for its effect alone: writes recorded by an earlier test must not be counted in
        // this one.
        DsTakePropertyWrites(nullptr, 0);
    }
    void TearDown() override {
        for (IDirectSoundBuffer8 *buffer : m_buffers)
            buffer->Release();
        if (m_ds)
            m_ds->Release();
        DsSetProfileForTest(nullptr);
        DsSetManualOutputForTest(FALSE);
        // Counts the objects of the whole layer, so a single interface left unreleased fails the
        // test that leaked it.
        EXPECT_EQ(DsGetLiveObjectsForTest(), 0u);
    }

    void Open(const char *profile) {
        // May be called again within a test. The old buffers and device go first, and the profile
        // is set before the new device is created under it.
        if (m_ds) {
            for (IDirectSoundBuffer8 *buffer : m_buffers)
                buffer->Release();
            m_buffers.clear();
            m_ds->Release();
        }
        DsSetProfileForTest(profile);
        ASSERT_EQ(DirectSoundCreate8(nullptr, &m_ds, nullptr), DS_OK);
    }

    // A buffer kept until the end of the test; NULL with result when creation fails.
    IDirectSoundBuffer8 *Make(u32 flags, u32 frames, u16 channels, i16 value,
                              DsResult *result = nullptr, u32 descBytes = DSBUFFERDESC_BYTES) {
        const WAVEFORMATEX format = Pcm16(channels);
        DSBUFFERDESC desc{descBytes, flags, frames * format.nBlockAlign, 0, &format, GUID_NULL};
        IDirectSoundBuffer8 *buffer = nullptr;
        const DsResult r = m_ds->CreateSoundBuffer(&desc, &buffer, nullptr);
        // Tests that expect a refusal pass result and get NULL back. A failed buffer is never
        // stored, so TearDown releases only what exists.
        if (result)
            *result = r;
        if (DsFailed(r))
            return nullptr;
        m_buffers.push_back(buffer);
        // Filling locks the buffer once, and that lock counts for a profile such as lost-lock that
        // numbers the calls.
        Fill(buffer, value);
        return buffer;
    }
    static void Fill(IDirectSoundBuffer8 *buffer, i16 value) {
        DSBCAPS caps{sizeof(caps), 0, 0};
        buffer->GetCaps(&caps);
        void *part = nullptr;
        u32 bytes = 0;
        // A lock of the whole buffer from offset 0 cannot wrap, so no second part is asked for.
        ASSERT_EQ(buffer->Lock(0, caps.dwBufferBytes, &part, &bytes, nullptr, nullptr, 0), DS_OK);
        for (u32 i = 0; i < bytes / 2; ++i)
            ((i16 *)part)[i] = value;
        ASSERT_EQ(buffer->Unlock(part, bytes, nullptr, 0), DS_OK);
    }
    IDirectSoundBuffer8 *Primary(u32 flags, DsResult *result = nullptr,
                                 u32 descBytes = DSBUFFERDESC_BYTES) {
        // A primary buffer is described without a size or a format.
        DSBUFFERDESC desc{descBytes, DSBCAPS_PRIMARYBUFFER | flags, 0, 0, nullptr, GUID_NULL};
        IDirectSoundBuffer8 *buffer = nullptr;
        const DsResult r = m_ds->CreateSoundBuffer(&desc, &buffer, nullptr);
        if (result)
            *result = r;
        if (!DsFailed(r))
            m_buffers.push_back(buffer);
        return buffer;
    }
    // The last frame of frames rendered, left and right.
    std::pair<int, int> Render(u32 frames) {
        // Returns only the last frame, which is enough because the tests play constant samples.
        // The result of the render call is not checked here.
        std::vector<i16> out(2 * frames);
        AudioSystemRender(DsGetAudioSystemForTest(m_ds), out.data(), frames);
        return {out[2 * frames - 2], out[2 * frames - 1]};
    }

    IDirectSound8 *m_ds = nullptr;
    std::vector<IDirectSoundBuffer8 *> m_buffers;
};

TEST_F(DsTest, ProfilesShapeTheObject) {
    // Each profile is a comma-separated list whose items add up: "eax4,hw:1" gives property sets
    // and one hardware voice.
    struct Row {
        const char *profile;
        u32 hwVoices;
        bool primary3d;
        bool longDesc;
        bool propertySets;
    } rows[] = {
        {nullptr, 0, true, true, false},      {"sdl", 0, true, true, false},
        {"hw:3", 3, true, true, false},       {"no3d", 0, false, true, false},
        {"short-desc", 0, true, false, false}, {"eax4,hw:1", 1, true, true, true},
        {"hw:x,bogus,eax9", 0, true, true, false},  // malformed items are skipped
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.profile ? row.profile : "(unset)");
        // Each row opens a new device, which also releases the buffers of the row before.
        Open(row.profile);
        DSCAPS caps{sizeof(caps), 0, 0, 0, 0, 0, 0, 0};
        ASSERT_EQ(m_ds->GetCaps(&caps), DS_OK);
        EXPECT_EQ(caps.dwMaxHw3DAllBuffers, row.hwVoices);
        EXPECT_EQ(caps.dwFreeHwMixingAllBuffers, row.hwVoices);

        DsResult r;
        // Make uses the long descriptor unless told otherwise, which is what the short-desc
        // profile refuses. The calls below pass the short one, so they work in every row.
        Make(kStatic, 8, 1, 0, &r);
        EXPECT_EQ(r, row.longDesc ? DS_OK : DSERR_INVALIDPARAM);
        // Multiplying by the comparison gives the flag or 0, so a hardware buffer is requested
        // only where the profile has voices.
        IDirectSoundBuffer8 *buffer = Make(kStatic | DSBCAPS_LOCHARDWARE * (row.hwVoices > 0) |
                                               DSBCAPS_CTRL3D,
                                           8, 1, 0, &r, DSBUFFERDESC1_BYTES);
        ASSERT_EQ(r, DS_OK);
        IKsPropertySet *props = nullptr;
        EXPECT_EQ(buffer->QueryPropertySet(&props), row.propertySets ? DS_OK : DSERR_NOINTERFACE);
        if (props)
            props->Release();

        // Asks for 3-D first and falls back to a plain primary buffer where the profile lacks it.
        // Only the first kind offers a listener.
        IDirectSoundBuffer8 *primary = Primary(DSBCAPS_CTRL3D, &r, DSBUFFERDESC1_BYTES);
        EXPECT_EQ(r, row.primary3d ? DS_OK : DSERR_CONTROLUNAVAIL);
        if (!primary)
            primary = Primary(0, &r, DSBUFFERDESC1_BYTES);
        ASSERT_EQ(r, DS_OK);
        IDirectSound3DListener *listener = nullptr;
        EXPECT_EQ(primary->QueryListener(&listener), row.primary3d ? DS_OK : DSERR_NOINTERFACE);
        if (listener)
            listener->Release();
    }
}

// A mono buffer sounds at the mixer's centre (1/sqrt 2 a side) and a stereo one at unity; the pan
// attenuates only the far side, by its value in millibels.
TEST_F(DsTest, VolumeAndPanFollowTheMillibelLaws) {
    struct Row {
        u16 channels;
        int volume;
        int pan;
    } rows[] = {
        {1, 0, 0},     {1, -600, 0},     {1, 0, 2000},  {1, -1000, -3000},
        {1, 0, 10000}, {2, 0, 0},        {2, -600, 2000}, {2, 0, -10000},
    };
    Open("sdl");
    const i16 sample = 8000;
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << row.channels << " ch " << row.volume << " mB pan "
                                        << row.pan);
        // Each row's buffer stays in the fixture until the end, so it has to be stopped below or
        // it would sound in the next row's frames.
        IDirectSoundBuffer8 *buffer =
            Make(kStatic | DSBCAPS_CTRLPAN, 1000, row.channels, sample);
        ASSERT_NE(buffer, nullptr);
        ASSERT_EQ(buffer->SetVolume(row.volume), DS_OK);
        ASSERT_EQ(buffer->SetPan(row.pan), DS_OK);
        ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
        // For mono at -1000 mB and pan -3000 the base is 8000 * 0.3162 * 0.7071 = 1789. That is
        // the left side, and the right is 1789 * 0.0316 = 57.
        const double base = sample * Linear(row.volume) * (row.channels == 1 ? sqrt(0.5) : 1.0);
        const double left = base * (row.pan > 0 ? Linear(-row.pan) : 1.0);
        const double right = base * (row.pan < 0 ? Linear(row.pan) : 1.0);
        const auto [l, r] = Render(64);
        EXPECT_NEAR(l, left, 1.5);
        EXPECT_NEAR(r, right, 1.5);
        buffer->Stop();
    }
}

TEST_F(DsTest, PlayStopResumeAndLoopKeepTheCursor) {
    Open("sdl");
    IDirectSoundBuffer8 *buffer = Make(kStatic, 4410, 1, 1000);
    // The 9 is no expected result, so a call that writes nothing would be noticed.
    u32 status = 9, play = 9;
    ASSERT_EQ(buffer->GetStatus(&status), DS_OK);
    EXPECT_EQ(status, 0u);
    ASSERT_EQ(buffer->Play(0, 0, 0), DS_OK);
    buffer->GetStatus(&status);
    EXPECT_EQ(status, DSBSTATUS_PLAYING);
    Render(2205);
    buffer->GetCurrentPosition(&play, nullptr);
    // The cursor is in bytes: 2205 frames of 2 bytes, half of the buffer.
    EXPECT_EQ(play, 4410u);

    // Stop pauses where it is; Play resumes from there.
    buffer->Stop();
    buffer->GetStatus(&status);
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(Render(1000), std::make_pair(0, 0));
    buffer->GetCurrentPosition(&play, nullptr);
    EXPECT_EQ(play, 4410u);
    buffer->Play(0, 0, 0);
    // Brings the cursor to frame 4205 of 4410, still playing; the next 300 frames take it over the
    // end.
    Render(2000);
    buffer->GetStatus(&status);
    EXPECT_EQ(status, DSBSTATUS_PLAYING);
    Render(300);  // past the end
    buffer->GetStatus(&status);
    EXPECT_EQ(status, 0u);
    buffer->GetCurrentPosition(&play, nullptr);
    // A buffer that runs out returns to the start, unlike one that was stopped.
    EXPECT_EQ(play, 0u);

    // A looping buffer plays on until Play without the loop lets it end.
    buffer->Play(0, 0, DSBPLAY_LOOPING);
    buffer->GetStatus(&status);
    EXPECT_EQ(status, DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
    // More than two passes of 4410 frames, so playing on proves the loop.
    Render(10000);
    buffer->GetStatus(&status);
    EXPECT_EQ(status, DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
    // The buffer stands at frame 10000 - 2 * 4410 = 1180 of its third pass. This call only ends
    // the looping, and the 3230 frames left fit in the next render.
    buffer->Play(0, 0, 0);
    Render(4410);
    buffer->GetStatus(&status);
    EXPECT_EQ(status, 0u);
}

TEST_F(DsTest, LocksWrapAndALostBufferWaitsForRestore) {
    Open("lost-lock:4");
    IDirectSoundBuffer8 *buffer = Make(kStatic, 8, 1, 0);  // lock 1 (the invalid one below is 2)
    void *p1 = nullptr, *p2 = nullptr;
    u32 b1 = 0, b2 = 0;
    // Offset 12 plus 8 bytes passes the end at 16. Without pointers for a second part the lock
    // cannot be given, though it still counts as a call.
    EXPECT_EQ(buffer->Lock(12, 8, &p1, &b1, nullptr, nullptr, 0), DSERR_INVALIDPARAM);
    ASSERT_EQ(buffer->Lock(12, 8, &p1, &b1, &p2, &b2, 0), DS_OK);  // lock 3
    EXPECT_EQ(b1, 4u);
    EXPECT_EQ(b2, 4u);
    // The first part is bytes 12 to 15 and the second bytes 0 to 3.
    memset(p1, 0x11, b1);
    memset(p2, 0x22, b2);
    ASSERT_EQ(buffer->Unlock(p1, b1, p2, b2), DS_OK);

    // The profile makes the fourth lock lose the buffer. From then on Play and Lock fail until
    // Restore is called.
    EXPECT_EQ(buffer->Lock(0, 16, &p1, &b1, nullptr, nullptr, 0), DSERR_BUFFERLOST);  // lock 4
    u32 status = 0;
    buffer->GetStatus(&status);
    EXPECT_EQ(status, DSBSTATUS_BUFFERLOST);
    EXPECT_EQ(buffer->Play(0, 0, 0), DSERR_BUFFERLOST);
    EXPECT_EQ(buffer->Lock(0, 16, &p1, &b1, nullptr, nullptr, 0), DSERR_BUFFERLOST);
    ASSERT_EQ(buffer->Restore(), DS_OK);
    ASSERT_EQ(buffer->Lock(0, 16, &p1, &b1, nullptr, nullptr, 0), DS_OK);
    // Restore brings the buffer back with the data it held before the loss.
    const u8 expected[16] = {0x22, 0x22, 0x22, 0x22, 0, 0, 0, 0, 0, 0, 0, 0,
                             0x11, 0x11, 0x11, 0x11};
    EXPECT_EQ(memcmp(p1, expected, 16), 0);
    // Nothing was written, so the lock is given back with zero bytes.
    buffer->Unlock(p1, 0, nullptr, 0);
}

TEST_F(DsTest, DeferredThreeDSettingsWaitForTheCommitAndMuteBeyondTheMaximum) {
    // The first commit shall fail and the later ones work.
    Open("commit-fail:1");
    IDirectSoundBuffer8 *primary = Primary(DSBCAPS_CTRL3D);
    IDirectSound3DListener *listener = nullptr;
    ASSERT_EQ(primary->QueryListener(&listener), DS_OK);
    const u32 flags3d = kStatic | DSBCAPS_CTRL3D;
    IDirectSoundBuffer8 *muted = Make(flags3d | DSBCAPS_MUTE3DATMAXDISTANCE, 1000, 1, 10000);
    IDirectSoundBuffer8 *held = Make(flags3d, 1000, 1, 10000);
    IDirectSound3DBuffer *m3d = nullptr, *h3d = nullptr;
    ASSERT_EQ(muted->QueryBuffer3D(&m3d), DS_OK);
    ASSERT_EQ(held->QueryBuffer3D(&h3d), DS_OK);
    // Both buffers get the same pending settings and differ only in the mute flag.
    for (IDirectSound3DBuffer *b : {m3d, h3d}) {
        b->SetMinDistance(10, DS3D_DEFERRED);
        b->SetMaxDistance(100, DS3D_DEFERRED);
        b->SetPosition(50, 0, 0, DS3D_DEFERRED);
    }
    float value = 0, pos[3];
    m3d->GetMinDistance(&value);
    // Still the initial 1, because the deferred 10 has not been committed.
    EXPECT_EQ(value, 1.0f);
    EXPECT_EQ(listener->CommitDeferredSettings(), DSERR_COMMIT_FAULT);
    m3d->GetMinDistance(&value);
    EXPECT_EQ(value, 1.0f) << "a failed commit applies nothing";
    // The settings are not given again: the failed commit kept them pending, and this one applies
    // them.
    ASSERT_EQ(listener->CommitDeferredSettings(), DS_OK);
    m3d->GetMinDistance(&value);
    EXPECT_EQ(value, 10.0f);
    m3d->GetPosition(pos);
    EXPECT_EQ(pos[0], 50.0f);

    // Listener at the origin facing +z with +y up: +x is its right. Gain min / (min + (d - min)).
    muted->Play(0, 0, DSBPLAY_LOOPING);
    // At distance 50 with minimum 10 the gain is 10 / 50 = 0.2. The source lies on the right axis,
    // so the left side is silent.
    auto [l, r] = Render(64);
    EXPECT_EQ(l, 0);
    EXPECT_NEAR(r, 10000 * 0.2, 1.5);
    muted->Stop();
    held->Play(0, 0, DSBPLAY_LOOPING);
    // Takes effect without a commit. Distance 150 counts as the maximum of 100, so the gain is 10
    // / 100 = 0.1.
    h3d->SetPosition(150, 0, 0, DS3D_IMMEDIATE);
    std::tie(l, r) = Render(64);
    EXPECT_NEAR(r, 10000 * 0.1, 1.5) << "held at its value at the maximum";
    held->Stop();
    muted->Play(0, 0, DSBPLAY_LOOPING);
    m3d->SetPosition(150, 0, 0, DS3D_IMMEDIATE);
    EXPECT_EQ(Render(64), std::make_pair(0, 0)) << "muted beyond the maximum";
    // The listener moving close brings it back at the next commit.
    listener->SetPosition(100, 0, 0, DS3D_DEFERRED);
    EXPECT_EQ(Render(64), std::make_pair(0, 0));
    listener->CommitDeferredSettings();
    std::tie(l, r) = Render(64);
    EXPECT_NEAR(r, 10000 * 0.2, 1.5);
    m3d->Release();
    h3d->Release();
    listener->Release();
}

TEST_F(DsTest, HardwareVoicesAreCountedPerKindAndFreedOnRelease) {
    Open("hw:2");
    const u32 hw3d = kStatic | DSBCAPS_LOCHARDWARE | DSBCAPS_CTRL3D;
    DsResult r;
    IDirectSoundBuffer8 *first = Make(hw3d, 8, 1, 0);
    // Takes the second and last 3-D voice, so the next request fails instead of falling back to
    // software.
    ASSERT_NE(Make(hw3d, 8, 1, 0), nullptr);
    EXPECT_EQ(Make(hw3d, 8, 1, 0, &r), nullptr);
    EXPECT_EQ(r, DSERR_ALLOCATED);
    EXPECT_NE(Make(kStatic | DSBCAPS_LOCHARDWARE, 8, 1, 0), nullptr) << "2-D voices are apart";
    IDirectSoundBuffer8 *dup = nullptr;
    // A duplicate needs a voice of its own, and none is left.
    EXPECT_EQ(m_ds->DuplicateSoundBuffer(first, &dup), DSERR_ALLOCATED);
    DSCAPS caps{sizeof(caps), 0, 0, 0, 0, 0, 0, 0};
    m_ds->GetCaps(&caps);
    EXPECT_EQ(caps.dwFreeHw3DAllBuffers, 0u);
    // One of the two 2-D voices is in use, by the buffer made just above.
    EXPECT_EQ(caps.dwFreeHwMixingAllBuffers, 1u);

    // The test drops the last reference to first itself, so the fixture must forget it or TearDown
    // would release it again. It is the first entry because Make appends in order.
    m_buffers.erase(m_buffers.begin());
    EXPECT_EQ(first->AddRef(), 2u);
    EXPECT_EQ(first->Release(), 1u);
    // The voice comes back with the last reference, not with the first Release.
    m_ds->GetCaps(&caps);
    EXPECT_EQ(caps.dwFreeHw3DAllBuffers, 0u) << "a reference is left";
    EXPECT_EQ(first->Release(), 0u);
    m_ds->GetCaps(&caps);
    EXPECT_EQ(caps.dwFreeHw3DAllBuffers, 1u);
}

TEST_F(DsTest, PropertySetsQualifyByVersionOnHardwareAndRecordEachWrite) {
    Open("hw:1,eax3,prop-fail:2");
    IDirectSoundBuffer8 *hw = Make(kStatic | DSBCAPS_LOCHARDWARE | DSBCAPS_CTRL3D, 8, 1, 0);
    // The software buffer still hands out the interface, but supports no set through it.
    IDirectSoundBuffer8 *sw = Make(kStatic | DSBCAPS_CTRL3D, 8, 1, 0);
    IKsPropertySet *hwProps = nullptr, *swProps = nullptr;
    ASSERT_EQ(hw->QueryPropertySet(&hwProps), DS_OK);
    ASSERT_EQ(sw->QueryPropertySet(&swProps), DS_OK);
    u32 support = 0;
    // An eax3 profile answers for the sets of versions 3 and 2 and refuses those of version 4.
    EXPECT_EQ(hwProps->QuerySupported(EAX3_LISTENER_SET, 1, &support), DS_OK);
    EXPECT_EQ(support, KSPROPERTY_SUPPORT_GET | KSPROPERTY_SUPPORT_SET);
    EXPECT_EQ(hwProps->QuerySupported(EAX2_BUFFER_SET, 1, &support), DS_OK);
    EXPECT_EQ(hwProps->QuerySupported(EAX4_PROBE_SETS[0], 1, &support), DSERR_PROP_UNSUPPORTED);
    EXPECT_EQ(swProps->QuerySupported(EAX3_LISTENER_SET, 1, &support), DSERR_PROP_UNSUPPORTED);

    const u8 data[8] = {1, 2, 3, 4, 0xF0, 0xF1, 0xF2, 0xF3};
    EXPECT_EQ(hwProps->Set(EAX3_BUFFER_SET, 1, nullptr, 0, data, 8), DS_OK);
    // The same call as before, failed by prop-fail:2 as the second write.
    EXPECT_EQ(hwProps->Set(EAX3_BUFFER_SET, 1, nullptr, 0, data, 8), DSERR_GENERIC);
    EXPECT_EQ(hwProps->Set(EAX4_PROBE_SETS[1], 1, nullptr, 0, data, 8), DSERR_PROP_UNSUPPORTED);
    EXPECT_EQ(swProps->Set(EAX3_BUFFER_SET, 1, nullptr, 0, data, 8), DSERR_PROP_UNSUPPORTED);
    DsPropertyWrite writes[4];
    // Of the four writes only the first succeeded, and only that one is recorded.
    ASSERT_EQ(DsTakePropertyWrites(writes, 4), 1u);
    EXPECT_TRUE(writes[0].set == EAX3_BUFFER_SET);
    EXPECT_EQ(writes[0].id, 1u);
    ASSERT_EQ(writes[0].bytes, 8u);
    EXPECT_EQ(memcmp(writes[0].data, data, 8), 0);
    hwProps->Release();
    swProps->Release();
}

TEST_F(DsTest, DriversEnumerateThePrimaryEntryThenTheOutputWithItsVersion) {
    // Copies the GUID and the names, so the entries do not depend on the callback's pointers after
    // it returns. hasGuid tells a null pointer from a zero GUID.
    struct Entry {
        bool hasGuid;
        GUID guid;
        std::string description, module;
    };
    std::vector<Entry> entries;
    // A lambda without captures converts to the plain function pointer needed here, so the list
    // has to come in through the context argument.
    ASSERT_EQ(DirectSoundEnumerateA(
                  [](const GUID *guid, const char *description, const char *module, void *context) {
                      static_cast<std::vector<Entry> *>(context)->push_back(
                          {guid != nullptr, guid ? *guid : GUID_NULL, description, module});
                      // TRUE asks for the next driver; FALSE would end the enumeration.
                      return (BOOL)TRUE;
                  },
                  &entries),
              DS_OK);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_FALSE(entries[0].hasGuid);
    EXPECT_EQ(entries[0].description, "Primary Sound Driver");
    EXPECT_EQ(entries[1].description, "Manual render");
    EXPECT_EQ(entries[1].module, "vyaudio-manual.drv");
    GUID id{};
    ASSERT_EQ(GetDeviceID(&DSDEVID_DefaultPlayback, &id), DS_OK);
    // The default playback device resolves to the output's own entry, since the primary entry
    // carries no GUID.
    EXPECT_TRUE(id == entries[1].guid);

    DsVersionInfo version{};
    ASSERT_TRUE(DsGetModuleVersion("vyaudio-manual.drv", &version));
    SDL_version sdl;
    SDL_GetVersion(&sdl);
    // Major and minor share one 32-bit word: 2.30 becomes 0x0002001E. The patch number goes in the
    // upper half of the second word.
    EXPECT_EQ(version.fileVersionMS, (u32)sdl.major << 16 | sdl.minor);
    EXPECT_EQ(version.fileVersionLS, (u32)sdl.patch << 16);
    EXPECT_STREQ(version.companyName, "manual");
    EXPECT_FALSE(DsGetModuleVersion("kernel.drv", &version));
    ASSERT_NE(DsLoadLibrary("dsound.dll"), nullptr);
    // The table returned for the library name points at the same function that the test calls
    // directly.
    EXPECT_EQ(DsLoadLibrary("dsound.dll")->GetDeviceID, &GetDeviceID);
    EXPECT_EQ(DsLoadLibrary("other.dll"), nullptr);
}

TEST_F(DsTest, InjectedDriverLossFailsOnlyTheNamedCall) {
    Open("nodriver-create:2,nodriver-play:1,nodriver-status:1");
    ASSERT_NE(Primary(DSBCAPS_CTRL3D), nullptr) << "the primary buffer is not counted";
    IDirectSoundBuffer8 *buffer = Make(kStatic, 8, 1, 0);
    // Creations and duplicates share one count: the buffer above was the first, so this duplicate
    // is the second and fails.
    IDirectSoundBuffer8 *dup = nullptr;
    EXPECT_EQ(m_ds->DuplicateSoundBuffer(buffer, &dup), DSERR_NODRIVER);
    // Each injected failure strikes once, so the same request now succeeds.
    ASSERT_EQ(m_ds->DuplicateSoundBuffer(buffer, &dup), DS_OK);
    // Handed to the fixture so that TearDown releases it.
    m_buffers.push_back(dup);
    EXPECT_EQ(buffer->Play(0, 0, 0), DSERR_NODRIVER);
    EXPECT_EQ(buffer->Play(0, 0, 0), DS_OK);
    u32 status = 0;
    EXPECT_EQ(buffer->GetStatus(&status), DSERR_NODRIVER);
    EXPECT_EQ(buffer->GetStatus(&status), DS_OK);
    EXPECT_EQ(status, DSBSTATUS_PLAYING);
}

TEST_F(DsTest, BadRequestsAreRefused) {
    Open("sdl");
    DsResult r;
    // A 3-D buffer gets its pan from its position, so asking for pan control as well is refused.
    Make(kStatic | DSBCAPS_CTRL3D | DSBCAPS_CTRLPAN, 8, 1, 0, &r);
    EXPECT_EQ(r, DSERR_INVALIDPARAM);
    Make(kStatic | DSBCAPS_LOCHARDWARE | DSBCAPS_LOCSOFTWARE, 8, 1, 0, &r);
    EXPECT_EQ(r, DSERR_INVALIDPARAM);
    WAVEFORMATEX eightBit{WAVE_FORMAT_PCM, 1, 22050, 22050, 1, 8, 0};
    DSBUFFERDESC desc{DSBUFFERDESC_BYTES, kStatic, 64, 0, &eightBit, GUID_NULL};
    IDirectSoundBuffer8 *buffer = nullptr;
    EXPECT_EQ(m_ds->CreateSoundBuffer(&desc, &buffer, nullptr), DSERR_BADFORMAT);
    // The descriptor still carries the 8-bit format, but the answer is now INVALIDPARAM, so the
    // size is judged before the format.
    desc.dwSize = 24;
    EXPECT_EQ(m_ds->CreateSoundBuffer(&desc, &buffer, nullptr), DSERR_INVALIDPARAM);

    // Made without any control flags, so the three setters are refused even though their values
    // are in range.
    buffer = Make(DSBCAPS_GLOBALFOCUS, 8, 1, 0);
    EXPECT_EQ(buffer->SetVolume(-100), DSERR_CONTROLUNAVAIL);
    EXPECT_EQ(buffer->SetPan(100), DSERR_CONTROLUNAVAIL);
    EXPECT_EQ(buffer->SetFrequency(22050), DSERR_CONTROLUNAVAIL);
    buffer = Make(kStatic | DSBCAPS_CTRLPAN, 8, 1, 0);
    // Volume only attenuates, with 0 as the loudest value. Pan ends at 10000 on either side.
    EXPECT_EQ(buffer->SetVolume(1), DSERR_INVALIDPARAM);
    EXPECT_EQ(buffer->SetPan(10001), DSERR_INVALIDPARAM);

    IDirectSoundBuffer8 *primary = Primary(0);
    const WAVEFORMATEX stereo = Pcm16(2);
    EXPECT_EQ(primary->SetFormat(&stereo), DSERR_PRIOLEVELNEEDED);
    // Only its address is used, as a window handle that is not null.
    int window;
    // Setting the primary format needs the priority level, which is why the same call fails above
    // and works below.
    ASSERT_EQ(m_ds->SetCooperativeLevel(&window, DSSCL_PRIORITY), DS_OK);
    EXPECT_EQ(primary->SetFormat(&stereo), DS_OK);
    EXPECT_EQ(Primary(0, &r), nullptr);
    EXPECT_EQ(r, DSERR_INVALIDPARAM) << "one primary buffer an object";
}

}  // namespace
