// The sound data cache: one entry per file and play class (2-D, 3-D, panned), opened
// asynchronously, decoded whole on the decode thread or streamed, handed to every sound waiting on
// it, and evicted least recently used first when its bytes reach a budget set from the machine's
// memory. Interactive thread only.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Engine/Sound/SndDevice.h"

class CSoundHandle;
class ISndSource;
class ISound;

// Finds or makes the entry of name and flags' play class and a sound object on it.
void SndCachePlay(const char16_t *name, CSoundHandle *handle, u32 flags, const SndPlayInfo *info);
// Services the entries whose sounds wait for data (each update).
void SndCacheUpdate();
// Deletes unused entries, oldest first, until the bytes are below the budget (each update).
void SndCacheTrim();
// Re-applies the volume of every sound of volume group type.
void SndCacheApplyGroupVolume(unsigned type);
// Deletes the entries holding sample data; entries holding a script stay.
void SndCacheFlushSamples();
void SndCacheShutdown();
// From the machine's physical memory: 16, 32 or 64 MiB.
void SndCacheSetBudget();
u32 SndCacheBudgetForMemory(u32 totalPhysMb);
u32 SndCacheGetBudget();
// Bytes of decoded samples, stream rings and scripts the entries hold.
u32 SndCacheGetBytes();

// ---- test seams ----
void SndCacheSetBudgetForTest(u32 bytes);
// What makes the sound object of a play (NULL: SndSoundCreate).
typedef ISound *(*SndCacheSoundFactory)(ISndSource *source, CSoundHandle *handle, u32 flags,
                                        const SndPlayInfo *info);
void SndCacheSetSoundFactoryForTest(SndCacheSoundFactory factory);
// Waits until the files of the entries waiting for data have loaded, so that the next update
// reads them.
void SndCacheWaitLoadsForTest();
