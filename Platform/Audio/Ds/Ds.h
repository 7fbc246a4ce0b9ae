// Our buffer-and-listener sound layer over the software mixer (Platform/Audio): an object for the
// default output, buffers with volume in millibels, pan, frequency, loops and 3-D placement, a
// listener with deferred settings, property sets, driver enumeration and a version record for the
// driver report. Hardware and software buffers alike mix through the mixer and its output
// (VY_SND_OUT); "hardware" only counts against the voices the profile grants.
//
// Behaviour profiles, VY_DS_PROFILE (comma-separated, read when an object is created):
//   sdl         the default: no hardware voices, a 3-D primary buffer, no property sets
//   hw:N        N hardware voices for 2-D buffers and N for 3-D buffers
//   eax2..eax5  the reverb property sets of that version and below qualify on hardware buffers;
//               every property write is recorded byte for byte (DsTakePropertyWrites)
//   short-desc  buffer descriptions of DSBUFFERDESC_BYTES are refused (only the short form works)
//   no3d        the primary buffer refuses 3-D control
// Injections, counted from the object's creation (the N-th such call, N >= 1, fails once; buffer
// calls count on secondary buffers only):
//   nodriver-create:N  buffer creation or duplication answers DSERR_NODRIVER
//   nodriver-play:N    Play answers DSERR_NODRIVER
//   nodriver-status:N  GetStatus answers DSERR_NODRIVER
//   lost-lock:N        Lock answers DSERR_BUFFERLOST and the buffer stays lost until Restore
//   commit-fail:N      CommitDeferredSettings answers DSERR_COMMIT_FAULT, applying nothing
//   prop-fail:N        IKsPropertySet::Set answers DSERR_GENERIC, recording nothing
//
// Pan law: a mono buffer at pan 0 sounds as the mixer's centre (1/sqrt 2 on each side); a pan moves
// it by attenuating the far side by |pan| millibels, the near side staying as it was. A stereo
// buffer keeps unity at the centre, with the far side attenuated likewise.
//
// Every call is safe on any thread: an object's buffers share one lock with it.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Base/Os/WaveFormat.h"
#include "Platform/Audio/Audio.h"

typedef u32 DsResult;
constexpr DsResult DS_OK = 0;
constexpr DsResult DSERR_GENERIC = 0x80004005;
constexpr DsResult DSERR_UNSUPPORTED = 0x80004001;
constexpr DsResult DSERR_NOINTERFACE = 0x80004002;
constexpr DsResult DSERR_INVALIDPARAM = 0x80070057;
constexpr DsResult DSERR_OUTOFMEMORY = 0x8007000E;
constexpr DsResult DSERR_ALLOCATED = 0x8878000A;
constexpr DsResult DSERR_CONTROLUNAVAIL = 0x8878001E;
constexpr DsResult DSERR_INVALIDCALL = 0x88780032;
constexpr DsResult DSERR_PRIOLEVELNEEDED = 0x88780046;
constexpr DsResult DSERR_BADFORMAT = 0x88780064;
constexpr DsResult DSERR_NODRIVER = 0x88780078;
constexpr DsResult DSERR_BUFFERLOST = 0x88780096;
constexpr DsResult DSERR_PROP_UNSUPPORTED = 0x80070490;
// What a fault inside the listener's commit answers.
constexpr DsResult DSERR_COMMIT_FAULT = 0x8000FFFF;
inline bool DsFailed(DsResult result) {
    return (result & 0x80000000u) != 0;
}

struct GUID {
    u32 Data1;
    u16 Data2;
    u16 Data3;
    u8 Data4[8];
};
inline bool operator==(const GUID &a, const GUID &b) {
    return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
           __builtin_memcmp(a.Data4, b.Data4, 8) == 0;
}
constexpr GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
// The default playback device, for GetDeviceID.
constexpr GUID DSDEVID_DefaultPlayback = {0xDEF00000, 0x9C6D, 0x47ED,
                                          {0xAA, 0xF1, 0x4D, 0xDA, 0x8F, 0x2B, 0x5C, 0x03}};
// The 3-D algorithm that places a sound by panning only.
constexpr GUID DS3DALG_NO_VIRTUALIZATION = {0xC241333F, 0x1C1B, 0x11D2,
                                            {0x94, 0xF5, 0x00, 0xC0, 0x4F, 0xC2, 0x8A, 0xCA}};

// Buffer capability and creation flags.
constexpr u32 DSBCAPS_PRIMARYBUFFER = 0x1;
constexpr u32 DSBCAPS_STATIC = 0x2;
constexpr u32 DSBCAPS_LOCHARDWARE = 0x4;
constexpr u32 DSBCAPS_LOCSOFTWARE = 0x8;
constexpr u32 DSBCAPS_CTRL3D = 0x10;
constexpr u32 DSBCAPS_CTRLFREQUENCY = 0x20;
constexpr u32 DSBCAPS_CTRLPAN = 0x40;
constexpr u32 DSBCAPS_CTRLVOLUME = 0x80;
constexpr u32 DSBCAPS_GLOBALFOCUS = 0x8000;
constexpr u32 DSBCAPS_GETCURRENTPOSITION2 = 0x10000;
constexpr u32 DSBCAPS_MUTE3DATMAXDISTANCE = 0x20000;
constexpr u32 DSBPLAY_LOOPING = 0x1;
constexpr u32 DSBSTATUS_PLAYING = 0x1;
constexpr u32 DSBSTATUS_BUFFERLOST = 0x2;
constexpr u32 DSBSTATUS_LOOPING = 0x4;
constexpr u32 DSSCL_NORMAL = 1;
constexpr u32 DSSCL_PRIORITY = 2;
constexpr u32 DSSPEAKER_MONO = 2;
constexpr u32 DSSPEAKER_STEREO = 4;
constexpr u32 DSSPEAKER_QUAD = 3;
constexpr u32 DSSPEAKER_SURROUND = 5;
constexpr u32 DSSPEAKER_5POINT1 = 6;
constexpr u32 DSSPEAKER_7POINT1 = 7;
constexpr u32 DS3D_IMMEDIATE = 0;
constexpr u32 DS3D_DEFERRED = 1;
constexpr u32 KSPROPERTY_SUPPORT_GET = 1;
constexpr u32 KSPROPERTY_SUPPORT_SET = 2;
constexpr int DSBVOLUME_MIN = -10000;
constexpr int DSBVOLUME_MAX = 0;
constexpr int DSBPAN_LEFT = -10000;
constexpr int DSBPAN_RIGHT = 10000;
constexpr u32 DSBFREQUENCY_MIN = 100;
constexpr u32 DSBFREQUENCY_MAX = 200000;
constexpr u32 DSBSIZE_MIN = 4;
constexpr u32 DSBSIZE_MAX = 0x0FFFFFFF;

// A buffer description. dwSize is the size of the record's 32-bit layout: DSBUFFERDESC_BYTES with
// the 3-D algorithm, DSBUFFERDESC1_BYTES without it (guid3DAlgorithm is then not read).
constexpr u32 DSBUFFERDESC_BYTES = 36;
constexpr u32 DSBUFFERDESC1_BYTES = 20;
struct DSBUFFERDESC {
    u32 dwSize;
    u32 dwFlags;
    u32 dwBufferBytes;  // 0 for the primary buffer
    u32 dwReserved;
    const WAVEFORMATEX *lpwfxFormat;  // NULL for the primary buffer
    GUID guid3DAlgorithm;
};

struct DSCAPS {
    u32 dwSize;
    u32 dwFlags;
    u32 dwMinSecondarySampleRate;
    u32 dwMaxSecondarySampleRate;
    u32 dwMaxHwMixingAllBuffers;
    u32 dwFreeHwMixingAllBuffers;
    u32 dwMaxHw3DAllBuffers;
    u32 dwFreeHw3DAllBuffers;
};

struct DSBCAPS {
    u32 dwSize;
    u32 dwFlags;
    u32 dwBufferBytes;
};

class IDirectSound3DBuffer {
public:
    virtual u32 AddRef() = 0;
    virtual u32 Release() = 0;
    virtual DsResult SetPosition(float x, float y, float z, u32 apply) = 0;
    virtual DsResult SetMinDistance(float distance, u32 apply) = 0;
    virtual DsResult SetMaxDistance(float distance, u32 apply) = 0;
    // The values in force (deferred ones once committed).
    virtual DsResult GetPosition(float out[3]) = 0;
    virtual DsResult GetMinDistance(float *distance) = 0;
    virtual DsResult GetMaxDistance(float *distance) = 0;

protected:
    ~IDirectSound3DBuffer() = default;
};

class IDirectSound3DListener {
public:
    virtual u32 AddRef() = 0;
    virtual u32 Release() = 0;
    virtual DsResult SetPosition(float x, float y, float z, u32 apply) = 0;
    virtual DsResult SetOrientation(float frontX, float frontY, float frontZ, float topX,
                                    float topY, float topZ, u32 apply) = 0;
    virtual DsResult SetDistanceFactor(float factor, u32 apply) = 0;
    virtual DsResult SetRolloffFactor(float factor, u32 apply) = 0;
    // Applies every deferred listener and 3-D buffer setting of the object.
    virtual DsResult CommitDeferredSettings() = 0;
    virtual DsResult GetPosition(float out[3]) = 0;
    virtual DsResult GetDistanceFactor(float *factor) = 0;
    virtual DsResult GetRolloffFactor(float *factor) = 0;

protected:
    ~IDirectSound3DListener() = default;
};

class IKsPropertySet {
public:
    virtual u32 AddRef() = 0;
    virtual u32 Release() = 0;
    virtual DsResult QuerySupported(const GUID &set, u32 id, u32 *support) = 0;
    virtual DsResult Set(const GUID &set, u32 id, const void *instance, u32 instanceBytes,
                         const void *data, u32 dataBytes) = 0;

protected:
    ~IKsPropertySet() = default;
};

class IDirectSoundBuffer8 {
public:
    virtual u32 AddRef() = 0;
    // Remaining references; the buffer (and its voice) goes at zero.
    virtual u32 Release() = 0;
    virtual DsResult GetCaps(DSBCAPS *caps) = 0;
    virtual DsResult GetFormat(WAVEFORMATEX *format) = 0;
    virtual DsResult GetCurrentPosition(u32 *play, u32 *write) = 0;
    virtual DsResult GetStatus(u32 *status) = 0;
    virtual DsResult Lock(u32 offset, u32 bytes, void **part1, u32 *bytes1, void **part2,
                          u32 *bytes2, u32 flags) = 0;
    virtual DsResult Unlock(void *part1, u32 bytes1, void *part2, u32 bytes2) = 0;
    virtual DsResult Restore() = 0;
    // Starts from the current position, or changes the loop flag of a playing buffer.
    virtual DsResult Play(u32 reserved, u32 priority, u32 flags) = 0;
    // Pauses at the current position.
    virtual DsResult Stop() = 0;
    virtual DsResult SetVolume(int millibels) = 0;
    virtual DsResult GetVolume(int *millibels) = 0;
    virtual DsResult SetPan(int pan) = 0;
    virtual DsResult GetPan(int *pan) = 0;
    virtual DsResult SetFrequency(u32 hz) = 0;
    virtual DsResult GetFrequency(u32 *hz) = 0;
    // The primary buffer only, at the priority level.
    virtual DsResult SetFormat(const WAVEFORMATEX *format) = 0;
    // The interfaces a buffer offers, each with one more reference: 3-D control (secondary
    // buffers), the listener (a 3-D primary buffer), property sets (profiles eax2..eax5).
    virtual DsResult QueryBuffer3D(IDirectSound3DBuffer **out) = 0;
    virtual DsResult QueryListener(IDirectSound3DListener **out) = 0;
    virtual DsResult QueryPropertySet(IKsPropertySet **out) = 0;

protected:
    ~IDirectSoundBuffer8() = default;
};

class IDirectSound8 {
public:
    virtual u32 AddRef() = 0;
    virtual u32 Release() = 0;
    virtual DsResult GetCaps(DSCAPS *caps) = 0;
    virtual DsResult GetSpeakerConfig(u32 *config) = 0;
    virtual DsResult SetSpeakerConfig(u32 config) = 0;
    virtual DsResult SetCooperativeLevel(void *window, u32 level) = 0;
    virtual DsResult CreateSoundBuffer(const DSBUFFERDESC *desc, IDirectSoundBuffer8 **out,
                                       void *outer) = 0;
    virtual DsResult DuplicateSoundBuffer(IDirectSoundBuffer8 *original,
                                          IDirectSoundBuffer8 **out) = 0;

protected:
    ~IDirectSound8() = default;
};

// ---- the library's entry points ------------------------------------------------------------------
// A driver as enumeration reports it: the primary entry first (NULL GUID, empty module), then one
// per output device.
typedef BOOL (*LPDSENUMCALLBACKA)(const GUID *guid, const char *description, const char *module,
                                  void *context);
// device NULL: the default output. Opens the mixer with the output VY_SND_OUT names; when it does
// not open, DSERR_ALLOCATED while an output device is listed, else DSERR_NODRIVER.
DsResult DirectSoundCreate8(const GUID *device, IDirectSound8 **out, void *outer);
DsResult DirectSoundEnumerateA(LPDSENUMCALLBACKA callback, void *context);
// The device GUID behind an alias (DSDEVID_DefaultPlayback); other GUIDs map to themselves.
DsResult GetDeviceID(const GUID *source, GUID *dest);

// The version record of a driver module: the file version and, in the translation 1033/1200, the
// company. SDL's version stands for the file version and the output's name for the company.
struct DsVersionInfo {
    u32 fileVersionMS;
    u32 fileVersionLS;
    u16 language;
    u16 codePage;
    char companyName[64];
};
// FALSE when the module is not one of the layer's drivers.
BOOL DsGetModuleVersion(const char *module, DsVersionInfo *info);

// The library as a table of entry points, as a program that loads it at run time sees it.
struct DsLibrary {
    DsResult (*DirectSoundCreate8)(const GUID *, IDirectSound8 **, void *);
    DsResult (*DirectSoundEnumerateA)(LPDSENUMCALLBACKA, void *);
    DsResult (*GetDeviceID)(const GUID *, GUID *);
};
// "dsound.dll" gives the table; any other name NULL.
const DsLibrary *DsLoadLibrary(const char *name);

// ---- output and tests ----------------------------------------------------------------------------
// Per-frame work of the output: the WAV output writes up to the program clock.
void DsUpdateOutput(IDirectSound8 *ds);
// The object's mixer (AudioSystemSetOutput before the first DirectSoundCreate8 is not possible:
// tests render through VY_SND_OUT=wav:PATH or through DsSetManualOutputForTest).
HAudioSystem DsGetAudioSystemForTest(IDirectSound8 *ds);
// Objects created afterwards render manually (AudioSystemRender) when on.
void DsSetManualOutputForTest(BOOL on);
// The mixer channel a buffer plays on (None before Play).
HAudioChannel DsGetChannelForTest(IDirectSoundBuffer8 *buffer);
// Replaces VY_DS_PROFILE for objects created afterwards; NULL returns to the variable.
void DsSetProfileForTest(const char *profile);

// One property write as made: set, id and the data's bytes.
struct DsPropertyWrite {
    GUID set;
    u32 id;
    u32 bytes;
    u8 data[128];
};
// Up to max writes since the last call, oldest first (the newest 256 are kept); returns how many.
unsigned DsTakePropertyWrites(DsPropertyWrite *out, unsigned max);
// Objects alive (tests check that the device released everything).
unsigned DsGetLiveObjectsForTest();

// ---- reverb property sets ------------------------------------------------------------------------
// Property 1 of each carries all its parameters.
constexpr GUID EAX2_LISTENER_SET = {0x0306A6A8, 0xB224, 0x11D2, {0x99, 0xE5, 0x00, 0x00, 0xE8, 0xD8, 0xC7, 0x22}};
constexpr GUID EAX2_BUFFER_SET = {0x0306A6A7, 0xB224, 0x11D2, {0x99, 0xE5, 0x00, 0x00, 0xE8, 0xD8, 0xC7, 0x22}};
constexpr GUID EAX3_LISTENER_SET = {0xA8FA6882, 0xB476, 0x11D3, {0xBD, 0xB9, 0x00, 0xC0, 0xF0, 0x2D, 0xDF, 0x87}};
constexpr GUID EAX3_BUFFER_SET = {0xA8FA6881, 0xB476, 0x11D3, {0xBD, 0xB9, 0x00, 0xC0, 0xF0, 0x2D, 0xDF, 0x87}};
// The sets whose presence shows versions 4 and 5: the first, then five further ones.
constexpr GUID EAX4_PROBE_SETS[6] = {
    {0x1D4870AD, 0x0DEF, 0x43C0, {0xA4, 0x0C, 0x52, 0x36, 0x32, 0x29, 0x63, 0x42}},
    {0xC4D79F1E, 0xF1AC, 0x436B, {0xA8, 0x1D, 0xA7, 0x38, 0xE7, 0x04, 0x54, 0x69}},
    {0x08C00E96, 0x74BE, 0x4491, {0x93, 0xAA, 0xE8, 0xAD, 0x35, 0xA4, 0x91, 0x17}},
    {0x1D433B88, 0xF0F6, 0x4637, {0x91, 0x9F, 0x60, 0xE7, 0xE0, 0x6B, 0x5E, 0xDD}},
    {0xEFFF08EA, 0xC7D8, 0x44AB, {0x93, 0xAD, 0x6D, 0xBD, 0x5F, 0x91, 0x00, 0x64}},
    {0x1B86B823, 0x22DF, 0x4EAE, {0x8B, 0x3C, 0x12, 0x78, 0xCE, 0x54, 0x42, 0x27}},
};
constexpr GUID EAX5_PROBE_SETS[6] = {
    {0x57E13437, 0xB932, 0x4AB2, {0xB8, 0xBD, 0x52, 0x66, 0xC1, 0xA8, 0x87, 0xEE}},
    {0x91F9590F, 0xC388, 0x407A, {0x84, 0xB0, 0x1B, 0xAE, 0x0E, 0xF7, 0x1A, 0xBC}},
    {0x8F5F7ACA, 0x9608, 0x4965, {0x81, 0x37, 0x82, 0x13, 0xC7, 0xB9, 0xD9, 0xDE}},
    {0x3C0F5252, 0x9834, 0x46F0, {0xA1, 0xD8, 0x5B, 0x95, 0xC4, 0xA0, 0x0A, 0x30}},
    {0xE2EB0EAA, 0xE806, 0x45E7, {0x9F, 0x86, 0x06, 0xC1, 0x57, 0x1A, 0x6F, 0xA3}},
    {0x5EDF82F0, 0x24A7, 0x4F38, {0x8E, 0x64, 0x2F, 0x09, 0xCA, 0x05, 0xDE, 0xE1}},
};
