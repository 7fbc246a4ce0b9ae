/*
 * Passes music requests to an outside generator through a copied table of eight function pointers.
 * One process-wide instance holds that table, the current stream's token and the state number.
 * Load has to fill the table before Start can hand out a token, and the stop, format, data and
 * volume calls act only while their token matches the stored one. Without a test table Load fills
 * nothing: it records that a generator is configured, logs it and returns FALSE.
 */
#include "Engine/Sound/Artistry/Artistry.h"

#include <atomic>

#include "Base/Os/OsReg.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"

namespace {

constexpr unsigned PATH_CHARS = 512;

struct Instance : SndMusicPluginTable {
    Instance() : SndMusicPluginTable{} {}
    // Read on the decode thread while the interactive thread starts and stops streams.
    std::atomic<u32> token{0};
    std::atomic<int> state{0};
    const SndMusicPluginTable *testTable = nullptr;
};

Instance &s_instance = *new Instance;

// Assigning through this base reference replaces the eight pointers and leaves token, state and
// testTable alone.
SndMusicPluginTable &Entries() {
    return s_instance;
}

bool AllResolved(const SndMusicPluginTable &table) {
    return table.initialize && table.destroy && table.setLogging && table.start && table.stop &&
           table.getFormat && table.getData && table.getVolume;
}

// Zero is refused first: with no stream the stored token is 0 too and would compare equal.
bool IsCurrent(u32 token) {
    return token && token == s_instance.token.load(std::memory_order_acquire);
}

// The block must match the channels: 44100 Hz stereo needs a block of 4 bytes, and the same format
// with a block of 2 is refused.
bool PlayableFormat(const WAVEFORMATEX &format) {
    return format.wFormatTag == WAVE_FORMAT_PCM && format.wBitsPerSample == 16 &&
           (format.nChannels == 1 || format.nChannels == 2) && format.nSamplesPerSec >= 8000 &&
           format.nSamplesPerSec <= 48000 && format.nBlockAlign == format.nChannels * 2;
}

}  // namespace

int SndGetMusicPluginState() {
    return s_instance.state.load(std::memory_order_acquire);
}

BOOL SndMusicPluginLoad() {
    s_instance.state = 0;
    char16_t dir[PATH_CHARS];
    OsRegGetProgramString(u"MusicPlug", u"MusicPath", dir, PATH_CHARS);
    if (!*dir)
        return FALSE;
    s_instance.state = 1;
    if (!s_instance.testTable) {
        char16_t path[PATH_CHARS];
        if (!PathMake(path, dir, u"ds_Veyrmont.dll", PATH_CHARS))
            StrCopy(path, dir, PATH_CHARS);
        LogMsg(LOG_TYPE_ERROR, u"Sound: Music plug-in %s is not supported", path);
        return FALSE;
    }
    Entries() = *s_instance.testTable;
    if (!AllResolved(Entries()) || !s_instance.initialize()) {
        // The state is still 1 here and Unload leaves a 1 alone, so a failed load keeps reading as
        // installed but not loaded.
        SndMusicPluginUnload();
        return FALSE;
    }
    s_instance.state = 2;
    return TRUE;
}

void SndMusicPluginUnload() {
    if (s_instance.destroy)
        s_instance.destroy();
    Entries() = {};
    s_instance.token = 0;
    if (s_instance.state != 1)
        s_instance.state = 0;
}

u32 SndMusicPluginStart(const SndMusicPluginRequest *request) {
    if (!s_instance.start || !s_instance.start(request))
        return 0;
    u32 token = s_instance.token.load() + 1;
    // After 0xFFFFFFFF the sum wraps to 0, which stands for no stream, so the count goes on at 1.
    if (!token)
        token = 1;
    s_instance.token.store(token, std::memory_order_release);
    s_instance.state = 3;
    return token;
}

void SndMusicPluginStop(u32 token) {
    if (!IsCurrent(token))
        return;
    ASSERT(s_instance.stop);
    s_instance.stop();
    s_instance.token = 0;
    s_instance.state = 2;
}

BOOL SndMusicPluginGetFormat(u32 token, WAVEFORMATEX *format) {
    if (!IsCurrent(token))
        return FALSE;
    ASSERT(s_instance.getFormat);
    // The generator writes into a local, so the caller's format stays untouched on both failure
    // paths.
    WAVEFORMATEX given = {};
    if (!s_instance.getFormat(&given))
        return FALSE;
    if (!PlayableFormat(given)) {
        LogMsg(LOG_TYPE_ERROR,
               "Sound: Music plug-in format %u, %u channels, %u Hz, %u bits, block %u is not playable",
               given.wFormatTag, given.nChannels, given.nSamplesPerSec, given.wBitsPerSample,
               given.nBlockAlign);
        return FALSE;
    }
    *format = given;
    return TRUE;
}

u32 SndMusicPluginGetData(u32 token, void *dest, u32 bytes) {
    if (!IsCurrent(token))
        return 0;
    ASSERT(s_instance.getData);
    u32 total = 0;
    while (total < bytes) {
        const u32 wanted = bytes - total;
        u32 got = s_instance.getData((u8 *)dest + total, wanted);
        if (!got)
            break;
        // Without this limit the returned total could exceed bytes. With 400 bytes still wanted, a
        // count of 500 is taken as 400 and the loop ends.
        if (got > wanted) {
            LogMsg(LOG_TYPE_ERROR, "Sound: Music plug-in gave %u bytes for %u", got, wanted);
            got = wanted;
        }
        total += got;
    }
    return total;
}

int SndMusicPluginGetVolume(u32 token) {
    if (!IsCurrent(token))
        return 0;
    ASSERT(s_instance.getVolume);
    return s_instance.getVolume(token);
}

void SndMusicPluginSetTableForTest(const SndMusicPluginTable *table) {
    s_instance.testTable = table;
}
