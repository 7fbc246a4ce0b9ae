// The play calls and the call log. A play hands its request to the data cache, which makes the
// sound object once the file is found (SndSound.h). On the null device no sound is made: the handle
// then reports playing until it is stopped, or until a duration a test gives runs out on TimeGetMs.
#include "Engine/Sound/Snd.h"

#include <cstdarg>
#include <cstdio>

#include "Base/File/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Time.h"
#include "Engine/Sound/SndCache.h"
#include "Engine/Sound/SndEngine.h"
#include "Engine/Sound/SndEnv.h"
#include "Engine/Sound/SndMusic.h"
#include "Engine/Sound/SndScript.h"
#include "Engine/Sound/SndSound.h"

namespace {

// Flags only the engine sets.
constexpr u32 SND_FLAGS_INTERNAL = SND_FLAG_COUNTED | SND_FLAG_STREAMING | SND_FLAG_NO_HANDLE_CREATED;

// Allocated once and never deleted, so recording still works while other static objects are being
// destroyed at exit.
std::vector<std::string> &s_log = *new std::vector<std::string>;
u32 s_duration;
bool s_fail;
// A count rather than a flag, because CSndQuietLog guards can nest; recording resumes when the
// last one is gone.
int s_quiet;
// SndStopAll calls: null-device handles made before the last one no longer play.
u32 s_nullStopCount;

// Lines longer than 511 characters are cut. Startup lines also go to the debug log, through "%s"
// because the finished text may itself contain percent signs.
void RecordV(bool startup, const char *fmt, va_list args) {
    if (s_quiet)
        return;
    char line[512];
    vsnprintf(line, sizeof(line), fmt, args);
    s_log.push_back(line);
    if (startup)
        LogMsg(LOG_TYPE_DEBUG, "%s", line);
}

std::string Utf8(const char16_t *text) {
    std::string out;
    for (; text && *text; ++text)
        if (*text < 0x80) {
            out.push_back((char)*text);
        } else {
            // Archive pseudo-paths are made of such units: keep them apart in the log.
            char unit[8];
            snprintf(unit, sizeof(unit), "\\u%04x", (unsigned)*text);
            out += unit;
        }
    return out;
}

CSoundHandle *Resolve(HSound handle) {
    ASSERT(handle);
    return static_cast<CSoundHandle *>(HandleGetObject(handle, SND_KEY));
}

// A single increase of s_nullStopCount ends all earlier handles without a list of them. A duration
// of 0 sets no limit; with start 1000 and duration 500 the handle plays at 1499 and has ended at
// 1500.
bool NullPlaying(const CSoundHandle *h) {
    return h->m_nullPlaying && h->m_nullStopCount == s_nullStopCount &&
           (!h->m_nullDurationMs || TimeGetMs() - h->m_nullStartMs < h->m_nullDurationMs);
}

}  // namespace

CSndQuietLog::CSndQuietLog() {
    ++s_quiet;
}

CSndQuietLog::~CSndQuietLog() {
    --s_quiet;
}

void SndRecord(const char *fmt, ...) {
    va_list args;
    va_start(args, fmt);
    RecordV(false, fmt, args);
    va_end(args);
}

void SndRecordStartup(const char *fmt, ...) {
    va_list args;
    va_start(args, fmt);
    RecordV(true, fmt, args);
    va_end(args);
}

u32 SndPathFileId(const char16_t *path) {
    return path ? ExtractArchiveFileId(path, nullptr) : 0;
}

HSound SndPlay(const char16_t *fileName, u32 flags) {
    ASSERT(!(flags & 0xF0001F80));
    SndRecord("SndPlay(%s, %#x)", Utf8(fileName).c_str(), flags);
    SndPlayInfo info;
    info.flags = flags;
    // Placed after the record above, so the nested SndCreate adds no second line for the same
    // play.
    CSndQuietLog quiet;
    return SndCreate(fileName, &info);
}

HSound SndPlay3d(const char16_t *fileName, u32 flags, const Coord3f *position, float distance) {
    ASSERT(!(flags & 0xF0000380));
    SndRecord("SndPlay3d(%s, %#x, %g %g %g, %g)", Utf8(fileName).c_str(), flags, position->x,
              position->y, position->z, distance);
    SndPlayInfo info;
    info.distance = distance;
    info.position = *position;
    // The distance flag is set even for distance 0; SndCreate takes it off again in that case.
    info.flags = flags | SND_FLAG_3D | SND_FLAG_DISTANCE;
    CSndQuietLog quiet;
    return SndCreate(fileName, &info);
}

// A null result is not always a failure: a play with SND_FLAG_NO_HANDLE returns null even when it
// goes ahead.
HSound SndCreate(const char16_t *fileName, const SndPlayInfo *infoIn) {
    ASSERT(fileName);
    const SndPlayInfo &info = *infoIn;
    SndRecord("SndCreate(%s, %#x)", Utf8(fileName).c_str(), info.flags);
    // Checked after recording, so a play forced to fail still shows up in the log.
    if (s_fail)
        return nullptr;
    // Callers cannot pass in the engine's own flags. The cleaned set travels separately to
    // SndCachePlay, since info still holds the original one.
    u32 flags = info.flags & ~SND_FLAGS_INTERNAL;
    CSoundHandle *handleObject = nullptr;
    HSound handle = nullptr;
    if (flags & SND_FLAG_NO_HANDLE) {
        // Nothing could ever stop a looping sound without a handle; files can ask for one.
        if (info.flags & SND_FLAG_LOOPING) {
            LogMsg(LOG_TYPE_ERROR, "Sound %s refused: looping without a handle (flags %#x)",
                   Utf8(fileName).c_str(), info.flags);
            return nullptr;
        }
        flags |= SND_FLAG_NO_HANDLE_CREATED;
    } else {
        // The handle is made before any sound exists, and the cache receives its object to connect
        // the two.
        handleObject = new CSoundHandle;
        handle = HandleCreate<HSound>(handleObject, "HSound", SND_KEY);
    }
    if (SndIsNullDevice()) {
        if (handleObject) {
            handleObject->m_nullPlaying = true;
            handleObject->m_nullStartMs = TimeGetMs();
            handleObject->m_nullDurationMs = s_duration;
            // Remembers the current count, so only a later SndStopAll ends this handle.
            handleObject->m_nullStopCount = s_nullStopCount;
        }
        return handle;
    }
    if (info.distance == 0)
        flags &= ~SND_FLAG_DISTANCE;
    // Panning and 3D placement exclude each other; panning wins.
    if ((flags & SND_FLAG_PAN) && (flags & SND_FLAG_3D))
        flags &= ~SND_FLAG_3D;
    SndCachePlay(fileName, handleObject, flags, &info);
    return handle;
}

BOOL SndIsPlaying(HSound handle) {
    const CSoundHandle *h = Resolve(handle);
    return h->m_sound || NullPlaying(h) ? TRUE : FALSE;
}

float SndGetTime(HSound handle) {
    const CSoundHandle *h = Resolve(handle);
    if (h->m_sound)
        return (float)SndSoundGetPlayedMs(h->m_sound) / 1000.0f;
    return NullPlaying(h) ? (float)(TimeGetMs() - h->m_nullStartMs) / 1000.0f : 0.0f;
}

float SndGetLevel(HSound handle) {
    const CSoundHandle *h = Resolve(handle);
    return h->m_sound ? h->m_sound->GetLevel() : 0.0f;
}

BOOL SndSetPosition(HSound handle, const Coord3f *position) {
    CSoundHandle *h = Resolve(handle);
    SndRecord("SndSetPosition(%g %g %g)", position->x, position->y, position->z);
    // Without a sound the position is dropped, and the result only tells whether a null-device
    // handle still plays.
    if (!h->m_sound)
        return NullPlaying(h) ? TRUE : FALSE;
    h->m_sound->SetPosition(position);
    return TRUE;
}

void SndSetScriptVariable(HSound handle, u32 key, int value) {
    const CSoundHandle *h = Resolve(handle);
    SndRecord("SndSetScriptVariable(%u, %u)", key, (u32)value);
    // Without a sound that has a script context the value is dropped, not kept for later.
    if (h->m_sound && h->m_sound->GetContext())
        SndScriptSetVariable(h->m_sound->GetContext(), key, value);
}

void SndDetach(HSound handle) {
    const CSoundHandle *h = Resolve(handle);
    SndRecord("SndDetach()");
    if (h->m_sound)
        h->m_sound->Detach();
}

void SndSetHandleVolume(HSound handle, float volume) {
    const CSoundHandle *h = Resolve(handle);
    SndRecord("SndSetHandleVolume(%g)", volume);
    if (h->m_sound)
        h->m_sound->SetVolume(volume);
}

// Ends the sound but does not close the handle. On the null device clearing m_nullPlaying is all
// there is to do.
void SndStop(HSound handle, u32 fadeMs) {
    CSoundHandle *h = Resolve(handle);
    SndRecord("SndStop(%u)", fadeMs);
    h->m_nullPlaying = false;
    ISound *sound = h->m_sound;
    if (!sound)
        return;
    if (sound->GetContext())
        SndScriptStop(sound->GetContext(), fadeMs);
    // The fade needs the sound's buffer and current volume, so it must be set up before the delete
    // below.
    if (fadeMs && sound->GetBuffer())
        SndFadeOut(sound->GetBuffer(), fadeMs, sound->GetVolume());
    delete sound;
}

void SndStopAll(u32 fadeMs) {
    SndRecord("SndStopAll(%u)", fadeMs);
    // Ends the null-device handles; the two calls below deal with real sounds and music.
    ++s_nullStopCount;
    SndObjectsStopAll(fadeMs);
    SndMusicStopFade(fadeMs);
}

// ---- for tests ------------------------------------------------------------------------------------

std::vector<std::string> SndTakeLog() {
    // Moving the vector out leaves the log empty, so each call returns only the lines recorded
    // since the last one.
    return std::move(s_log);
}

void SndSetDurationForTest(u32 durationMs) {
    // Copied into a handle when it is made, so handles already playing keep their old duration.
    s_duration = durationMs;
}

void SndSetFailForTest(BOOL fail) {
    s_fail = fail != FALSE;
}

// The log is cleared after the three resets, so anything they record is dropped too. s_quiet is
// left alone because live CSndQuietLog objects still have to count it down.
void SndResetForTest() {
    SndResetEngineForTest();
    SndUtilityResetForTest();
    SndEnvResetForTest();
    s_log.clear();
    s_duration = 0;
    s_fail = false;
    ++s_nullStopCount;
}
