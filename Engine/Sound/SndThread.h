// The decode thread "DsDecodeThread" and its tasks: whole-file decoding of MP3 sample files into
// device sounds, streams of long files (and of the music plug-in) into looping ring buffers, and
// fade-outs of stopped voices. The interactive thread creates, polls and deletes tasks; the decode
// thread only steps them.
#pragma once

#include "Base/File/File.h"
#include "Base/Os/OsTypes.h"
#include "Base/Os/WaveFormat.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Sound/SndDevice.h"

class CSndFilter;

DECLARE_HANDLE(HDecodeTask);
constexpr u32 SND_DECODE_KEY = HandleKey("sdec");

// FALSE when the thread cannot be created.
BOOL SndDecodeThreadStart();
// Joins the thread and deletes every task without calling completion functions.
void SndDecodeThreadStop();
// Data of at most 256 KiB is decoded whole; larger data streams, unless an "AMP" header's skips
// must be honoured on a looping or timed sound.
BOOL SndShouldStream(const void *data, u32 bytes, u32 flags);
// A stream task with SND_FLAG_STREAMING in flags, else a whole-file decode. The task keeps its own
// duplicate of file (which owns data) and one reference to filter (may be NULL).
HDecodeTask SndDecodeTaskCreate(HFile file, const void *data, u32 bytes, u32 flags,
                                CSndFilter *filter);
// A stream of the music plug-in's stream token (SndMusicPluginStart); deleting the task stops it.
HDecodeTask SndDecodeTaskCreatePlugin(u32 token);
// FALSE while the task is not ready. Ready: *voice (with a reference for the caller, or NULL when
// it failed), *bytes and *format; the handle is closed and cleared unless the task is a stream that
// has a voice. A handle whose task is gone is closed and cleared.
BOOL SndDecodeTaskPoll(HDecodeTask *task, DevSound *voice, u32 *bytes, WAVEFORMATEX *format);
typedef void (*SndDecodeDoneFunc)(void *param);
// Calls func(param) at once when the task is gone; else when the task is deleted.
void SndDecodeTaskSetCallback(HDecodeTask task, SndDecodeDoneFunc func, void *param);
// Fades voice from startVolume (mB) to silence over fadeMs on the decode thread; takes its own
// reference to the voice.
void SndFadeOut(DevSound voice, u32 fadeMs, int startVolume);
// Deletes finished tasks nobody waits for; part of each engine update (at most every 166 ms).
void SndDecodeCollect();
// Whole-file decodes in flight.
int SndDecodeGetInFlight();

// ---- for tests ----
// Wakes the thread and waits until it ran a whole pass begun after the call (returns at once when
// the thread is not running).
void SndDecodeRunPassForTest();
// Waits, without waking the thread, until the task is ready (returns at once when it is gone or the
// thread is not running).
void SndDecodeWaitReadyForTest(HDecodeTask task);
// A cache budget for whole-file decodes in place of the cache's (0: the cache's again).
void SndDecodeSetBudgetForTest(u32 bytes);
// The next SndDecodeCollect runs whatever the time since the last.
void SndDecodeResetCollectForTest();
