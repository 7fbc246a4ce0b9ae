// A sound device for tests: every call is recorded as one line of text, sounds are real objects
// holding their own bytes (what is written through Lock can be read back), and play cursors move
// only when the test moves them. Safe to call from the interactive and the decode thread.
//
// Sounds are numbered from 1 in creation order. Log lines, one per call (numbers in decimal,
// flags in hex, floats as %g):
//   Initialize / Shutdown / Update / ClearFailed / HasFailed -> 0|1
//   CreateSound id=N flags=0xF rate=R ch=C bits=B bytes=N data=0|1     (id=0 when it failed)
//   DuplicateSound id=N -> id=M
//   AddRef id=N refs=R            Release id=N refs=R      (references left)
//   Play id=N flags=0xF vol=V pan=P freq=F dist=D pos=X,Y,Z
//   IsPlaying id=N -> 0|1         GetPosition id=N -> C    (-> fail when it failed)
//   Lock id=N offset=O bytes=B -> B1+B2  (-> fail)        Unlock id=N bytes=B1+B2
//   StopLooping id=N   SetVolume id=N vol=V   SetPan id=N pan=P   SetFrequency id=N hz=H
//   SetPosition id=N pos=X,Y,Z   SetSoundEnvironment id=N   SetEnvironment
//   UpdateListener pos=X,Y,Z front=X,Y,Z   Set3dParams rolloff=R min=A max=B dist=D
//   SetForceStereo on=0|1   SetMaxEaxVersion v=V   SetMaxHardwareSounds n=N
// Getters of device facts (names, channel counts, versions) are not recorded.
//
// Use: Install() puts the device into the engine's device table as the mute device; a test then
// chooses it with SndSetDeviceTypeForTest(3) and starts the engine. The destructor takes it out.
#pragma once

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "Engine/Sound/SndDevice.h"

class CSndRecordingDevice final : public ISndDevice {
public:
    CSndRecordingDevice();
    ~CSndRecordingDevice();
    CSndRecordingDevice(const CSndRecordingDevice &) = delete;
    CSndRecordingDevice &operator=(const CSndRecordingDevice &) = delete;

    void Install(SndDeviceKind kind = SND_DEVICE_MUTE);

    // ---- the log ----
    // The lines recorded since the last call.
    std::vector<std::string> TakeLog();
    // The lines recorded since the last TakeLog that start with prefix, without taking them.
    std::vector<std::string> Lines(const std::string &prefix);
    // Calls of these names ("HasFailed GetPosition") are no longer recorded.
    void Ignore(const std::string &names);
    // Waits until count lines starting with prefix were recorded since the last TakeLog; false when
    // the bound, which only guards against a hang, passed first.
    bool WaitForLines(const std::string &prefix, size_t count, int seconds = 20);

    // ---- scripting ----
    // Calls of these names fail while set ("CreateSound", "Lock", "GetPosition", "DuplicateSound").
    void SetFail(const std::string &names, bool fail);
    // HasFailed's answer.
    void SetHasFailed(bool failed);
    void SetCursor(DevSound sound, u32 cursor);
    // Moves the play cursor on by bytes: a looping sound wraps, another stops at its end and no
    // longer plays.
    void Advance(DevSound sound, u32 bytes);
    // Overrides what IsPlaying answers.
    void SetPlaying(DevSound sound, bool playing);

    // ---- queries ----
    // The sounds alive, in creation order.
    std::vector<DevSound> GetSounds();
    // NULL when no sound of that id is alive.
    DevSound Find(int id);
    int GetId(DevSound sound);
    u32 GetRefs(DevSound sound);
    u32 GetFlags(DevSound sound);
    WAVEFORMATEX GetFormat(DevSound sound);
    // The bytes of the sound (shared with its duplicates).
    std::vector<u8> GetBytes(DevSound sound);
    u32 GetCursor(DevSound sound);
    int GetVolume(DevSound sound);
    float GetPan(DevSound sound);
    u32 GetFrequency(DevSound sound);
    bool IsLooping(DevSound sound);
    bool WasPlayed(DevSound sound);

    // ---- the device ----
    void AddRef(DevSound sound) override;
    DevSound CreateSound(u32 flags, const WAVEFORMATEX *format, u32 bytes, const void *data) override;
    void Shutdown() override;
    DevSound DuplicateSound(DevSound sound) override;
    BOOL HasFailed() override;
    u32 GetHardwareSoundCount() override { return 0; }
    const char *GetDeviceName() override { return "Recording Device"; }
    u32 GetEaxVersion() override { return 0; }
    u32 Get2dChannels() override { return 0; }
    u32 Get3dChannels() override { return 0; }
    BOOL GetPosition(DevSound sound, u32 *cursor) override;
    u32 GetSpeakerConfig() override { return 0; }
    const char *GetVendorName() override { return "Unknown Vendor"; }
    BOOL Initialize() override;
    BOOL Lock(DevSound sound, u32 offset, u32 bytes, void **part1, u32 *bytes1, void **part2,
              u32 *bytes2) override;
    void Play(const SndPlayInfo *info, const WAVEFORMATEX *format, DevSound sound) override;
    BOOL IsPlaying(DevSound sound) override;
    u32 Release(DevSound sound) override;
    void SetMaxEaxVersion(u32 version) override;
    void SetMaxHardwareSounds(u32 count) override;
    void SetForceStereo(BOOL on) override;
    void Set3dParams(float rolloff, float minScale, float maxScale, float defaultDistance) override;
    void ClearFailed() override;
    void StopLooping(DevSound sound) override;
    void Update() override;
    void SetFrequency(DevSound sound, u32 hz) override;
    void UpdateListener(const float pos[3], const float front[3]) override;
    void SetEnvironment(const SndEnvironment *env) override;
    void SetPan(DevSound sound, float pan) override;
    void SetPosition(DevSound sound, const float pos[3]) override;
    void SetSoundEnvironment(DevSound sound, const SndSoundEnvironment *params) override;
    void SetVolume(DevSound sound, int millibels) override;
    void Unlock(DevSound sound, void *part1, u32 bytes1, void *part2, u32 bytes2) override;

private:
    struct Sound;
    Sound *Get(DevSound sound);
    // Under m_mutex: one line, the call's name and what fmt gives.
    void Record(const char *call, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
    void RecordCall(const char *call);
    bool Fails(const char *call) { return m_failing.count(call) != 0; }

    std::mutex m_mutex;
    std::condition_variable m_logged;
    std::vector<std::string> m_log;
    std::set<std::string> m_ignored;
    std::set<std::string> m_failing;
    std::map<int, std::unique_ptr<Sound>> m_sounds;  // by id
    int m_nextId = 1;
    bool m_hasFailed = false;
    SndDeviceKind m_installedAs = SndDeviceKind(0);
};
