// The device's buffers, voices and listener.
#include <string.h>

#include <algorithm>

#include "Base/Rtl/Log.h"
#include "Engine/Sound/Ds/DsDeviceInt.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Sound/SndEngine.h"

namespace {

// Bounds the array in ProbeVoices; a driver that never refuses a buffer is reported with 256
// voices.
constexpr u32 kProbeLimit = 256;
constexpr u32 kProbeBytes = 16;
constexpr float kDistanceFactor = 0.0254f;  // metres per world unit (an inch)
// The 3-D algorithm the device hands the driver for hardware streams and fine software 3-D.
constexpr GUID kHardwareAlgorithm = {0, 0, 0, {0, 0, 0, 0xC0, 0, 0, 0, 0}};

CDsDevice s_device;

IDirectSoundBuffer8 *Cast(DevSound sound) {
    return reinterpret_cast<IDirectSoundBuffer8 *>(sound);
}

DevSound AsSound(IDirectSoundBuffer8 *buffer) {
    return reinterpret_cast<DevSound>(buffer);
}

// 16-bit mono: a block of 2 bytes at 44100 Hz gives the 88200 bytes per second.
WAVEFORMATEX MonoFormat() {
    return WAVEFORMATEX{WAVE_FORMAT_PCM, 1, 44100, 88200, 2, 16, 0};
}

// Copies a whole buffer into another of the same size.
BOOL CopyBuffer(IDirectSoundBuffer8 *from, IDirectSoundBuffer8 *to, u32 bytes) {
    void *dst = nullptr, *src = nullptr;
    u32 dstBytes = 0, srcBytes = 0;
    DsResult r = to->Lock(0, bytes, &dst, &dstBytes, nullptr, nullptr, 0);
    if (DsFailed(r)) {
        LogMsg(LOG_TYPE_DEBUG, "DsDev::DsLock() failed %#x", r);
        return FALSE;
    }
    r = from->Lock(0, bytes, &src, &srcBytes, nullptr, nullptr, 0);
    if (DsFailed(r)) {
        LogMsg(LOG_TYPE_DEBUG, "DsDev::DsLock() failed %#x", r);
        // Nothing was written yet, so the destination is given back with a count of 0 bytes.
        if (DsResult u = to->Unlock(dst, 0, nullptr, 0); DsFailed(u))
            LogMsg(LOG_TYPE_DEBUG, "DsUnlock failed %#x", u);
        return FALSE;
    }
    memcpy(dst, src, std::min(dstBytes, srcBytes));
    // The source was only read, hence 0 bytes written; the destination below reports its full
    // count. A failed unlock is logged but the copy still counts as done.
    if (DsResult u = from->Unlock(src, 0, nullptr, 0); DsFailed(u))
        LogMsg(LOG_TYPE_DEBUG, "DsUnlock failed %#x", u);
    if (DsResult u = to->Unlock(dst, dstBytes, nullptr, 0); DsFailed(u))
        LogMsg(LOG_TYPE_DEBUG, "DsUnlock failed %#x", u);
    return TRUE;
}

}  // namespace

// Counted for the process, not for one start: neither Shutdown nor a good commit sets it back, so
// two faults far apart still add up.
std::atomic<u32> CDsDevice::s_listenerFaults;
bool CDsDevice::s_reportWritten;

// ---- life cycle ----------------------------------------------------------------------------------

BOOL CDsDevice::Initialize() {
    // A failure at any step returns what was obtained so far: nothing outlives a failed start.
    if (Open())
        return TRUE;
    // Shutdown tests each pointer before releasing it, so it can undo an Open that stopped
    // halfway. It leaves m_initFailure alone, which keeps the reason readable.
    Shutdown();
    return FALSE;
}

BOOL CDsDevice::Open() {
    if (m_ds)
        Shutdown();  // a second Initialize without Shutdown starts over
    m_hardwareSounds = 0;
    // Set ahead of the steps so that every early return below carries a reason; only
    // DSERR_ALLOCATED from the create call turns it into busy.
    m_initFailure = SND_DEVICE_STATUS_NOT_FOUND;
    void *window = SndGetWindow();
    if (!window)
        return FALSE;
    m_library = DsLoadLibrary("dsound.dll");
    if (!m_library || !m_library->DirectSoundCreate8)
        return FALSE;
    if (const DsResult r = m_library->DirectSoundCreate8(nullptr, &m_ds, nullptr); DsFailed(r)) {
        m_ds = nullptr;
        if (r == DSERR_ALLOCATED)
            m_initFailure = SND_DEVICE_STATUS_BUSY;
        return FALSE;
    }
    // Starts at the full size; CreatePrimary lowers it when only the shorter record is accepted,
    // and the probes and sounds then use that size.
    m_descSize = DSBUFFERDESC_BYTES;
    DSCAPS caps{sizeof(caps), 0, 0, 0, 0, 0, 0, 0};
    m_ds->GetCaps(&caps);

    u32 config = 0;
    m_speakerConfig = 0;
    if (!DsFailed(m_ds->GetSpeakerConfig(&config))) {
        // The low byte is the speaker layout and higher bits can hold the stereo angle: 0x00140004
        // gives 4, plain stereo, which falls to the default 0.
        switch (config & 0xFF) {
        case DSSPEAKER_QUAD: m_speakerConfig = 1; break;
        case DSSPEAKER_SURROUND: m_speakerConfig = 2; break;
        case DSSPEAKER_5POINT1: m_speakerConfig = 3; break;
        case DSSPEAKER_7POINT1: m_speakerConfig = 4; break;
        default: m_speakerConfig = 0; break;
        }
    }
    // Done after the query above, so m_speakerConfig keeps the layout that was set before stereo
    // was forced.
    if (m_forceStereo)
        m_ds->SetSpeakerConfig(DSSPEAKER_STEREO);

    // DirectSound lets a program set the primary buffer's format only from the priority level up,
    // so the outcome is kept for the SetFormat step below.
    const bool priority = !DsFailed(m_ds->SetCooperativeLevel(window, DSSCL_PRIORITY));
    if (!priority)
        m_ds->SetCooperativeLevel(window, DSSCL_NORMAL);

    // The listener belongs to a primary buffer with 3-D control. The second try gives that up, so
    // a device without it can still play flat sounds.
    if (!CreatePrimary(DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D) &&
        !CreatePrimary(DSBCAPS_PRIMARYBUFFER))
        return FALSE;

    IDirectSound3DListener *listener = nullptr;
    if (!DsFailed(m_primary->QueryListener(&listener))) {
        m_listener = listener;
        // World units become metres: 100 units are 2.54 m. Both deferred settings wait for the
        // commit in UpdateListener.
        m_listener->SetDistanceFactor(kDistanceFactor, DS3D_DEFERRED);
        m_listener->SetRolloffFactor(m_rolloff, DS3D_DEFERRED);
    }
    if (priority) {
        // Stereo 16-bit: a block of 4 bytes at 44100 Hz gives 176400 bytes per second.
        const WAVEFORMATEX format{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
        m_primary->SetFormat(&format);
    }
    // Looping the primary buffer keeps the mixer running through silence, so it need not stop and
    // restart between sounds.
    m_primary->Play(0, 0, DSBPLAY_LOOPING);

    u32 unused = 0;
    ProbeVoices(TRUE, FALSE, &m_channels3d, &unused);
    ProbeVoices(FALSE, TRUE, &unused, &m_channels2d);

    // The order matters: the probe asks the property set that SetUpEax obtains, and the report
    // prints the voice counts and the probed version.
    SetUpEax();
    ProbeEax();
    WriteReport();
    // Environments are written in the version 2 or 3 layout only, so a probed 5 with 5 allowed is
    // used as 3, while the report still names 5.
    m_eaxInUse = std::min({m_eaxProbed, m_maxEaxVersion, 3u});
    return TRUE;
}

// Tries the full description first and then the shorter, older one. Success with the short one is
// remembered in m_descSize because later buffers must be described the same way. On failure
// m_primary is null, so Shutdown has nothing to release.
BOOL CDsDevice::CreatePrimary(u32 flags) {
    DSBUFFERDESC desc{DSBUFFERDESC_BYTES, flags, 0, 0, nullptr, GUID_NULL};
    if (!DsFailed(m_ds->CreateSoundBuffer(&desc, &m_primary, nullptr)))
        return TRUE;
    desc.dwSize = DSBUFFERDESC1_BYTES;
    if (!DsFailed(m_ds->CreateSoundBuffer(&desc, &m_primary, nullptr))) {
        m_descSize = DSBUFFERDESC1_BYTES;
        return TRUE;
    }
    m_primary = nullptr;
    return FALSE;
}

// Counts voices by creating tiny hardware buffers until one is refused: if 32 succeed and the next
// fails, the count is 32. The count pointer of a kind that is not checked is never written.
void CDsDevice::ProbeVoices(BOOL check3D, BOOL check2D, u32 *count3d, u32 *count2d) {
    ASSERT(check3D || check2D);
    const WAVEFORMATEX format = MonoFormat();
    for (int kind = 0; kind < 2; ++kind) {
        const bool is3d = kind == 0;
        if (is3d ? !check3D : !check2D)
            continue;
        // LOCHARDWARE makes creation fail once the hardware is full; without it software buffers
        // would go on succeeding. Pan and 3-D control exclude each other in DirectSound, so each
        // kind asks for one of them.
        const u32 flags = DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLFREQUENCY |
                          DSBCAPS_LOCHARDWARE | (is3d ? DSBCAPS_CTRL3D : DSBCAPS_CTRLPAN);
        DSBUFFERDESC desc{m_descSize, flags, kProbeBytes, 0, &format, GUID_NULL};
        IDirectSoundBuffer8 *made[kProbeLimit];
        u32 count = 0;
        while (count < kProbeLimit &&
               !DsFailed(m_ds->CreateSoundBuffer(&desc, &made[count], nullptr)))
            ++count;
        // The buffers are held until counting ends, since an early release would free its voice
        // for the next try, and then all go back for real sounds.
        for (u32 i = 0; i < count; ++i)
            made[i]->Release();
        *(is3d ? count3d : count2d) = count;
    }
}

// Releases what hangs on the device object before the object itself and clears each pointer, so a
// repeated call finds nothing to do. Sounds handed out earlier are not released here; their
// holders do that through Release.
void CDsDevice::Shutdown() {
    EaxOff();
    if (m_listener)
        m_listener->Release();
    m_listener = nullptr;
    if (m_primary)
        m_primary->Release();
    m_primary = nullptr;
    if (m_ds)
        m_ds->Release();
    m_ds = nullptr;
    m_library = nullptr;
}

void CDsDevice::Update() {
    // The layer's output renders here (the WAV output up to the engine's clock).
    if (m_ds)
        DsUpdateOutput(m_ds);
}

// ---- sounds --------------------------------------------------------------------------------------

void CDsDevice::AddRef(DevSound sound) {
    IDirectSoundBuffer8 *dsb = Cast(sound);
    ASSERT(dsb);
    dsb->AddRef();
}

DevSound CDsDevice::CreateSound(u32 flags, const WAVEFORMATEX *format, u32 bytes,
                                const void *data) {
    if (!m_ds)
        return nullptr;
    // Volume control is always asked for because Play sets a volume on every sound. Global focus
    // keeps the sound audible when another window is in front.
    DSBUFFERDESC desc{m_descSize, DSBCAPS_CTRLVOLUME | DSBCAPS_GLOBALFOCUS, bytes, 0, format,
                      GUID_NULL};
    bool hardware = false;
    if (flags & SND_FLAG_STREAMING) {
        desc.dwFlags |= DSBCAPS_GETCURRENTPOSITION2;
        // Only a stream in mode 0 is created in hardware here. Other sounds start as software
        // buffers, and DuplicateSound makes the hardware copies.
        if (SndGet3dMode() == 0) {
            desc.dwFlags |= DSBCAPS_LOCHARDWARE;
            desc.guid3DAlgorithm = kHardwareAlgorithm;
            hardware = true;
        } else {
            desc.dwFlags |= DSBCAPS_LOCSOFTWARE;
        }
    } else {
        desc.dwFlags |= DSBCAPS_LOCSOFTWARE;
    }
    if (flags & SND_FLAG_FREQUENCY)
        desc.dwFlags |= DSBCAPS_CTRLFREQUENCY;
    // A 3-D sound without a listener falls through to the pan test, so it can still be created as
    // a flat sound.
    if ((flags & SND_FLAG_3D) && m_listener) {
        desc.dwFlags |= DSBCAPS_CTRL3D | DSBCAPS_MUTE3DATMAXDISTANCE;
        if (!hardware)
            desc.guid3DAlgorithm =
                SndGetQuality() <= 2 ? DS3DALG_NO_VIRTUALIZATION : kHardwareAlgorithm;
    } else if (flags & SND_FLAG_PAN) {
        desc.dwFlags |= DSBCAPS_CTRLPAN;
    }

    IDirectSoundBuffer8 *dsb = nullptr;
    const DsResult r = m_ds->CreateSoundBuffer(&desc, &dsb, nullptr);
    if (DsFailed(r)) {
        RaiseOnNoDriver(r);
        LogMsg(LOG_TYPE_ERROR, "DsDevice::CreateSound() failed %#x", r);
        return nullptr;
    }
    if (data) {
        void *part1 = nullptr, *part2 = nullptr;
        u32 bytes1 = 0, bytes2 = 0;
        // The lock starts at 0 and covers the whole new buffer, so it does not wrap and the first
        // part is all there is to fill. The caller's data must hold at least that many bytes.
        DsResult l = dsb->Lock(0, bytes, &part1, &bytes1, &part2, &bytes2, 0);
        if (DsFailed(l)) {
            LogMsg(LOG_TYPE_ERROR, "DsDev::CreateSound() lock failed %#x", l);
            dsb->Release();
            return nullptr;
        }
        memcpy(part1, data, bytes1);
        if (DsResult u = dsb->Unlock(part1, bytes1, part2, bytes2); DsFailed(u))
            LogMsg(LOG_TYPE_DEBUG, "DsDev::CreateSound() unlock failed %#x", u);
    }
    // Counted only after the lock and copy, so a buffer given up above never enters the total.
    if (hardware)
        ++m_hardwareSounds;
    return AsSound(dsb);
}

DevSound CDsDevice::DuplicateSound(DevSound sound) {
    IDirectSoundBuffer8 *old_dsb = Cast(sound);
    ASSERT(old_dsb);
    if (!m_ds)
        return nullptr;
    DSBCAPS caps{sizeof(caps), 0, 0};
    old_dsb->GetCaps(&caps);
    const int mode = SndGet3dMode();
    // Mode 0 tries hardware for every sound, mode 1 only for 3-D ones, and any other mode not at
    // all. The limit is tested before creating, so at m_maxHardwareSounds the hardware try is
    // skipped.
    if ((mode == 0 || (mode == 1 && (caps.dwFlags & DSBCAPS_CTRL3D))) &&
        m_hardwareSounds < m_maxHardwareSounds) {
        WAVEFORMATEX format{};
        old_dsb->GetFormat(&format);
        // The copy takes the original's size, format and controls, with only the software
        // placement exchanged for hardware. It is a new buffer with its own memory, so the samples
        // must be copied over.
        DSBUFFERDESC desc{m_descSize, (caps.dwFlags & ~DSBCAPS_LOCSOFTWARE) | DSBCAPS_LOCHARDWARE,
                          caps.dwBufferBytes, 0, &format, GUID_NULL};
        IDirectSoundBuffer8 *copy = nullptr;
        const DsResult r = m_ds->CreateSoundBuffer(&desc, &copy, nullptr);
        RaiseOnNoDriver(r);
        if (!DsFailed(r)) {
            if (CopyBuffer(old_dsb, copy, caps.dwBufferBytes)) {
                ++m_hardwareSounds;
                return AsSound(copy);
            }
            // Without its samples the copy is useless; it goes back uncounted and control moves on
            // to the fallback below.
            copy->Release();
        }
    }
    // Exhausted hardware: a sound of mode 0 does not play; the others fall back to software.
    if (mode == 0)
        return nullptr;
    IDirectSoundBuffer8 *dup = nullptr;
    // A layer duplicate shares the original's sample memory, so no copy is needed here.
    const DsResult r = m_ds->DuplicateSoundBuffer(old_dsb, &dup);
    if (DsFailed(r)) {
        RaiseOnNoDriver(r);
        return nullptr;
    }
    return AsSound(dup);
}

BOOL CDsDevice::GetPosition(DevSound sound, u32 *cursor) {
    IDirectSoundBuffer8 *dsb = Cast(sound);
    ASSERT(dsb);
    return DsFailed(dsb->GetCurrentPosition(cursor, nullptr)) ? FALSE : TRUE;
}

BOOL CDsDevice::Lock(DevSound sound, u32 offset, u32 bytes, void **part1, u32 *bytes1,
                     void **part2, u32 *bytes2) {
    IDirectSoundBuffer8 *dsb = Cast(sound);
    ASSERT(dsb);
    DsResult r = dsb->Lock(offset, bytes, part1, bytes1, part2, bytes2, 0);
    // A lost buffer has to be restored before it can be locked. That is tried once, and the second
    // result is final. Restoring brings back the memory, not the old samples.
    if (r == DSERR_BUFFERLOST) {
        dsb->Restore();
        r = dsb->Lock(offset, bytes, part1, bytes1, part2, bytes2, 0);
    }
    return DsFailed(r) ? FALSE : TRUE;
}

void CDsDevice::Unlock(DevSound sound, void *part1, u32 bytes1, void *part2, u32 bytes2) {
    IDirectSoundBuffer8 *dsb = Cast(sound);
    ASSERT(dsb);
    dsb->Unlock(part1, bytes1, part2, bytes2);
}

void CDsDevice::Play(const SndPlayInfo *info, const WAVEFORMATEX *format, DevSound sound) {
    IDirectSoundBuffer8 *dsb = Cast(sound);
    ASSERT(dsb);
    SetVolume(sound, info->currentVolume);
    // Pan is scaled to hundredths of a decibel: -0.25 becomes -2500, which turns the right side
    // down by 25 dB.
    if (info->flags & SND_FLAG_PAN)
        dsb->SetPan((int)(info->pan * 10000.0f));
    // The factor applies to the format's own rate: 22050 Hz at 1.5 plays at 33075 Hz.
    if (info->flags & SND_FLAG_FREQUENCY)
        dsb->SetFrequency((u32)((float)format->nSamplesPerSec * info->frequency));
    IDirectSound3DBuffer *buffer3d = nullptr;
    if (!m_failed && (info->flags & SND_FLAG_3D) && m_listener &&
        !DsFailed(dsb->QueryBuffer3D(&buffer3d))) {
        // The sound's own distance counts only with its flag; both range limits are then scaled
        // from that one value.
        const float distance =
            (info->flags & SND_FLAG_DISTANCE) ? info->distance : m_defaultDistance;
        // These settings are deferred and take effect together at the next commit in
        // UpdateListener.
        buffer3d->SetMinDistance(distance * m_minScale, DS3D_DEFERRED);
        buffer3d->SetMaxDistance(distance * m_maxScale, DS3D_DEFERRED);
        buffer3d->SetPosition(info->position.x, info->position.y, info->position.z,
                              DS3D_DEFERRED);
        // The query added a reference; dropping it leaves the settings with the buffer.
        buffer3d->Release();
    }
    const bool looping = (info->flags & SND_FLAG_DEVICE_LOOP) != 0;
    RaiseOnNoDriver(dsb->Play(0, 0, looping ? DSBPLAY_LOOPING : 0));
}

BOOL CDsDevice::IsPlaying(DevSound sound) {
    IDirectSoundBuffer8 *dsb = Cast(sound);
    ASSERT(dsb);
    u32 status = 0;
    // A failure other than a missing driver leaves status at 0 and so reads as not playing. A
    // missing driver sets m_failed, after which Play skips the 3-D settings.
    const DsResult r = dsb->GetStatus(&status);
    if (r == DSERR_NODRIVER) {
        m_failed = TRUE;
        return FALSE;
    }
    return (status & DSBSTATUS_PLAYING) ? TRUE : FALSE;
}

u32 CDsDevice::Release(DevSound sound) {
    IDirectSoundBuffer8 *dsb = Cast(sound);
    ASSERT(dsb);
    DSBCAPS caps{sizeof(caps), 0, 0};
    // The flags are read first because the buffer may be gone after its last reference is dropped.
    dsb->GetCaps(&caps);
    const u32 left = dsb->Release();
    if ((caps.dwFlags & DSBCAPS_LOCHARDWARE) && !left) {
        // A buffer from before the last start was not counted in this one.
        u32 count = m_hardwareSounds.load();
        // A failed exchange reloads count, so the loop retries with the current value and stops at
        // 0, where a further decrement would wrap.
        while (count && !m_hardwareSounds.compare_exchange_weak(count, count - 1)) {
        }
    }
    return left;
}

void CDsDevice::StopLooping(DevSound sound) {
    IDirectSoundBuffer8 *dsb = Cast(sound);
    ASSERT(dsb);
    // Play on a buffer that is already playing only replaces the flags: without the looping flag
    // it runs on to its end and stops.
    dsb->Play(0, 0, 0);
}

void CDsDevice::SetFrequency(DevSound sound, u32 hz) {
    IDirectSoundBuffer8 *dsb = Cast(sound);
    ASSERT(dsb);
    dsb->SetFrequency(hz);
}

void CDsDevice::SetPan(DevSound sound, float pan) {
    IDirectSoundBuffer8 *dsb = Cast(sound);
    ASSERT(dsb);
    dsb->SetPan((int)(pan * 10000.0f));
}

void CDsDevice::SetVolume(DevSound sound, int volume) {
    IDirectSoundBuffer8 *dsb = Cast(sound);
    ASSERT(dsb);
    ASSERT(volume <= DSBVOLUME_MAX);
    // Lower volumes are held at silence: -12000 becomes -10000. The upper end is the caller's
    // duty, as the assert shows.
    dsb->SetVolume(std::max(volume, DSBVOLUME_MIN));
}

void CDsDevice::SetPosition(DevSound sound, const float pos[3]) {
    IDirectSoundBuffer8 *dsb = Cast(sound);
    ASSERT(dsb);
    IDirectSound3DBuffer *buffer3d = nullptr;
    // A buffer made without 3-D control has no such interface, so a flat sound is left as it is.
    if (m_listener && !DsFailed(dsb->QueryBuffer3D(&buffer3d))) {
        buffer3d->SetPosition(pos[0], pos[1], pos[2], DS3D_DEFERRED);
        buffer3d->Release();
    }
}

// ---- listener ------------------------------------------------------------------------------------

void CDsDevice::Set3dParams(float rolloff, float minScale, float maxScale, float defaultDistance) {
    // The scales and the default distance are read when a sound starts, so sounds already playing
    // keep their range. The rolloff applies at once, or waits in m_rolloff until Open finds a
    // listener.
    m_minScale = minScale;
    m_maxScale = maxScale;
    m_defaultDistance = defaultDistance;
    m_rolloff = rolloff;
    if (m_listener)
        m_listener->SetRolloffFactor(rolloff, DS3D_IMMEDIATE);
}

// The commit at the end also applies whatever Play, SetPosition and Open deferred, so this has to
// run regularly for moving sounds to be heard in their new places.
void CDsDevice::UpdateListener(const float pos[3], const float front[3]) {
    if (!m_listener)
        return;
    m_listener->SetPosition(pos[0], pos[1], pos[2], DS3D_DEFERRED);
    m_listener->SetOrientation(front[0], front[1], front[2], 0.0f, 0.0f, -1.0f, DS3D_DEFERRED);
    if (!DsFailed(m_listener->CommitDeferredSettings()))
        return;
    // The first fault may be passing; from the second on the driver is taken as gone.
    if (s_listenerFaults.fetch_add(1) + 1 >= 2) {
        m_failed = TRUE;
        LogMsg(LOG_TYPE_ERROR,
               "DsDevice::UpdateListener(): Unhandled exception in CommitDeferredSettings().");
    }
}

// ---- the device ----------------------------------------------------------------------------------

ISndDevice *DsGetDevice() {
    return &s_device;
}

void DsDeviceRegister() {
    SndSetDeviceObject(SND_DEVICE_DSOUND, &s_device);
}

IDirectSound8 *DsGetObjectForTest() {
    return s_device.Object();
}

u32 DsGetEaxInUseForTest() {
    return s_device.EaxInUse();
}

void DsDeviceResetForTest() {
    CDsDevice::s_listenerFaults = 0;
    CDsDevice::s_reportWritten = false;
}
