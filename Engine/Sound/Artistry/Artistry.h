// The bridge to an optional outside music generator: when installed, music requests may ask it
// for a generated PCM stream that follows the game's music mode, region and script parameters.
// The generator would be a library named by the registry value "MusicPath" under
// Software\MusicPlug; this system never loads it (a user-writable path whose code would run
// unchecked), so an installed generator only shows as state 1. The other operations work
// against a table of the eight entry points, which only tests fill.
//
// Start, stop and the volume come from the interactive thread, the format and data from the
// decode thread; the bridge takes no lock.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Base/Os/WaveFormat.h"

// What a start asks of the generator: six 32-bit values.
struct SndMusicPluginRequest {
    u32 version = 1;
    int mode = 0;
    int region = 0;
    int params[3] = {};
};
static_assert(sizeof(SndMusicPluginRequest) == 24);

// The generator's entry points, in the order they are resolved.
struct SndMusicPluginTable {
    int (*initialize)();                    // non-zero: ready
    void (*destroy)();                      // before the generator goes
    void (*setLogging)();                   // must exist; never called
    int (*start)(const SndMusicPluginRequest *request);  // non-zero: a stream is available
    void (*stop)();                         // the current stream ends
    int (*getFormat)(WAVEFORMATEX *format);  // non-zero: the format was written
    u32 (*getData)(void *dest, u32 bytes);  // bytes written; 0: none available now
    int (*getVolume)(u32 token);            // mB added to the track's volume
};

// 0 not installed, 1 installed but not loaded, 2 loaded and idle, 3 playing.
int SndGetMusicPluginState();
// Reads the registry value: none (or empty) leaves state 0 and FALSE. With one the state is 1 and
// a log line says the generator is not supported (FALSE), unless a test table is set: its entry
// points must all exist and its initialize succeed (state 2, TRUE; otherwise state 1, FALSE).
// The decode thread's start calls it.
BOOL SndMusicPluginLoad();
// Destroys a loaded generator and forgets its entry points and stream; the state becomes 0
// unless it was 1. The decode thread's stop calls it.
void SndMusicPluginUnload();
// A stream for request: its token (each start the previous + 1, never 0), or 0 when none.
u32 SndMusicPluginStart(const SndMusicPluginRequest *request);
// The calls below do nothing (0) unless token is the current stream's.
void SndMusicPluginStop(u32 token);
// FALSE as well when the generator's format is not 16-bit PCM of 1 or 2 channels at 8 to 48 kHz
// with a block of 2 bytes a channel: nothing would play it right.
BOOL SndMusicPluginGetFormat(u32 token, WAVEFORMATEX *format);
// Fills dest from the generator until it is full or the generator has nothing more now; the
// bytes written. A generator's count above what was asked is held to it.
u32 SndMusicPluginGetData(u32 token, void *dest, u32 bytes);
// mB.
int SndMusicPluginGetVolume(u32 token);

// The entry points the next load resolves in place of a library (NULL: none); the table must
// outlive its use.
void SndMusicPluginSetTableForTest(const SndMusicPluginTable *table);
