// Playing sounds: the handle callers hold (HSound, Snd.h), its object CSoundHandle, and the sound
// objects the cache makes for play requests. Decides which sounds get one of the device's voices
// and which stay virtual, ends finished sounds and drives envelopes. Interactive thread only.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Sound/SndDevice.h"
#include "Engine/Sound/SndSource.h"

// The object of an HSound: the sound it controls, NULL once that ended, was stopped or detached.
class CSoundHandle : public CRefObj {
public:
    ISound *m_sound = nullptr;
};

// Makes a sound object on source for a play request (the cache's part of a play); flags are the
// play's adjusted flags. Registers with source and joins the voiced queue; not started yet.
ISound *SndSoundCreate(ISndSource *source, CSoundHandle *handle, u32 flags,
                       const SndPlayInfo *info);

// ---- the engine's update passes -----------------------------------------------------------------
// One live sound of the check list is checked per update; dead ones before it are deleted.
void SndObjectsEndFinished();
// The 3-D pass: voices for audible looping 3-D sounds, by category limit and distance.
void SndObjectsAllocateVoices();
void SndObjectsUpdateEnvelopes();
void SndObjectsUpdateEnvironments();
void SndObjectsResetScripts();
// Voiced sounds fade out over fadeMs on the decode thread; every sound is deleted.
void SndObjectsStopAll(u32 fadeMs);
void SndObjectsDeleteAll();
// Re-applies the volume of every sound of the voiced queue.
void SndObjectsApplyVolumes();
int SndObjectsGetQueued();
int SndObjectsGetStreaming();
int SndObjectsGetScripted();
BOOL SndObjectsCheckListEmpty();
