// The device's record, shared by its buffer and listener half and its reverb and report half.
#pragma once

#include <atomic>

#include "Engine/Sound/Ds/DsDevice.h"

// Holds the state a DirectSound device keeps between calls: the DirectSound interfaces, the limits
// the engine sets, and figures that the inline getters hand back without a driver call. The limit
// setters store a value and do nothing else, so a new limit has no effect by itself until other
// code reads the member. The failure flag is atomic because another thread polls it, and the
// listener fault count and report flag are static, so they belong to the process and not to one
// start of the device.
constexpr unsigned DS_NAME_CHARS = 48;

class CDsDevice final : public ISndDevice {
public:
    void AddRef(DevSound sound) override;
    DevSound CreateSound(u32 flags, const WAVEFORMATEX *format, u32 bytes, const void *data) override;
    void Shutdown() override;
    DevSound DuplicateSound(DevSound sound) override;
    BOOL HasFailed() override { return m_failed; }
    u32 GetHardwareSoundCount() override { return m_hardwareSounds; }
    const char *GetDeviceName() override { return m_deviceName; }
    const char *GetVendorName() override { return m_vendorName; }
    // Reports the probed version, which is kept apart from the one in use: EaxInUse can give a
    // different number.
    u32 GetEaxVersion() override { return m_eaxProbed; }
    u32 Get2dChannels() override { return m_channels2d; }
    u32 Get3dChannels() override { return m_channels3d; }
    BOOL GetPosition(DevSound sound, u32 *cursor) override;
    u32 GetSpeakerConfig() override { return m_speakerConfig; }
    BOOL Initialize() override;
    BOOL Lock(DevSound sound, u32 offset, u32 bytes, void **part1, u32 *bytes1, void **part2,
              u32 *bytes2) override;
    void Play(const SndPlayInfo *info, const WAVEFORMATEX *format, DevSound sound) override;
    BOOL IsPlaying(DevSound sound) override;
    u32 Release(DevSound sound) override;
    void SetMaxEaxVersion(u32 version) override { m_maxEaxVersion = version; }
    void SetMaxHardwareSounds(u32 count) override { m_maxHardwareSounds = count; }
    void SetForceStereo(BOOL on) override { m_forceStereo = on; }
    void Set3dParams(float rolloff, float minScale, float maxScale, float defaultDistance) override;
    void ClearFailed() override { m_failed = FALSE; }
    void StopLooping(DevSound sound) override;
    void Update() override;
    void SetFrequency(DevSound sound, u32 hz) override;
    void UpdateListener(const float pos[3], const float front[3]) override;
    void SetEnvironment(const SndEnvironment *env) override;
    void SetPan(DevSound sound, float pan) override;
    void SetPosition(DevSound sound, const float pos[3]) override;
    void SetSoundEnvironment(DevSound sound, const SndSoundEnvironment *params) override;
    void SetVolume(DevSound sound, int volume) override;
    void Unlock(DevSound sound, void *part1, u32 bytes1, void *part2, u32 bytes2) override;
    int GetInitFailure() override { return m_initFailure; }

    // Hands out the bare pointer without adding a reference, so the caller must not release it. It
    // is null until a DirectSound object has been stored.
    IDirectSound8 *Object() const { return m_ds; }
    // Counted over the process: a driver whose listener commit fails again is gone.
    static std::atomic<u32> s_listenerFaults;
    // The report is written once per process; later starts keep its names.
    static bool s_reportWritten;
    u32 EaxInUse() const { return m_eaxInUse; }

private:
    BOOL Open();
    BOOL CreatePrimary(u32 flags);
    void ProbeVoices(BOOL check3D, BOOL check2D, u32 *count3d, u32 *count2d);
    // Reverb and report (DsDeviceEax.cpp).
    void SetUpEax();
    void ProbeEax();
    BOOL Qualifies(const GUID &set, u32 id);
    void EaxOff();
    void WriteReport();
    static BOOL EnumDriver(const GUID *guid, const char *description, const char *module,
                           void *context);
    // Looks for DSERR_NODRIVER alone; another error leaves the flag as it was, and a good result
    // does not lower it. A caller can therefore pass every result through here without wiping out
    // an earlier loss of the driver.
    void RaiseOnNoDriver(DsResult result) {
        if (result == DSERR_NODRIVER)
            m_failed = TRUE;
    }

    const DsLibrary *m_library = nullptr;
    IDirectSound8 *m_ds = nullptr;
    IDirectSoundBuffer8 *m_primary = nullptr;
    IDirectSound3DListener *m_listener = nullptr;
    IDirectSoundBuffer8 *m_eaxBuffer = nullptr;
    IKsPropertySet *m_eaxProps = nullptr;
    u32 m_descSize = DSBUFFERDESC_BYTES;
    // Polled by the decode thread.
    std::atomic<BOOL> m_failed{FALSE};
    // Starts as "not found", so GetInitFailure has a meaningful answer even before the first
    // Initialize.
    int m_initFailure = SND_DEVICE_STATUS_NOT_FOUND;
    std::atomic<u32> m_hardwareSounds{0};
    u32 m_maxHardwareSounds = 256;
    u32 m_maxEaxVersion = 5;
    // Both EAX figures start at 0, the value GetEaxVersion gives until a probe has stored
    // something else.
    u32 m_eaxProbed = 0;
    u32 m_eaxInUse = 0;
    u32 m_channels2d = 0;
    u32 m_channels3d = 0;
    u32 m_speakerConfig = 0;
    BOOL m_forceStereo = FALSE;
    float m_minScale = 0.15f;
    float m_maxScale = 15.0f;
    float m_defaultDistance = 600.0f;
    float m_rolloff = 1.0f;
    // Room for 47 characters and the terminator; the getter returns this array itself, so its text
    // can change under a caller who keeps the pointer.
    char m_deviceName[DS_NAME_CHARS] = "Unknown Device";
    char m_vendorName[DS_NAME_CHARS] = "Unknown Vendor";
    // Report text and driver count while enumerating.
    struct ReportState *m_report = nullptr;
};
