// The play calls and the call log. Sound objects are not built yet: a play makes a handle without
// a sound, which reports playing until it is stopped or a duration the test gives runs out on
// TimeGetMs.
#include "Engine/Sound/Snd.h"

#include <cstdarg>
#include <cstdio>

#include "Base/File/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Time.h"
#include "Engine/Sound/SndEngine.h"
#include "Engine/Sound/SndEnv.h"
#include "Engine/Sound/SndNotYet.h"

namespace {

class CSound : public CRefObj {
public:
    u32 m_start = 0;
    u32 m_duration = 0;
    bool m_stopped = false;
};

std::vector<std::string> &s_log = *new std::vector<std::string>;
// Each with the reference this list holds. Never destroyed: sounds still playing at exit stay
// reachable from it.
std::vector<CSound *> &s_playing = *new std::vector<CSound *>;
u32 s_duration;
bool s_fail;
int s_quiet;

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

CSound *Resolve(HSound sound) {
    return static_cast<CSound *>(HandleGetObject(sound, SND_KEY));
}

bool IsPlaying(const CSound *s) {
    return !s->m_stopped && (!s->m_duration || TimeGetMs() - s->m_start < s->m_duration);
}

HSound Start() {
    if (s_fail)
        return nullptr;
    CSound *s = new CSound;
    s->m_start = TimeGetMs();
    s->m_duration = s_duration;
    s->AddRef();
    s_playing.push_back(s);
    return HandleCreate<HSound>(s, "HSound", SND_KEY);
}

void DropAll() {
    for (CSound *s : s_playing)
        s->Release();
    s_playing.clear();
}

// Handles nobody holds whose sound ended are forgotten.
void DropEnded() {
    for (size_t i = 0; i < s_playing.size();) {
        CSound *s = s_playing[i];
        if (!IsPlaying(s) && s->GetRefCount() == 1) {
            s->Release();
            s_playing.erase(s_playing.begin() + (ptrdiff_t)i);
        } else {
            ++i;
        }
    }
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
    return Start();
}

HSound SndPlay3d(const char16_t *fileName, u32 flags, const Coord3f *position, float distance) {
    ASSERT(!(flags & 0xF0000380));
    SndRecord("SndPlay3d(%s, %#x, %g %g %g, %g)", Utf8(fileName).c_str(), flags, position->x,
              position->y, position->z, distance);
    return Start();
}

HSound SndCreate(const char16_t *fileName, const SndPlayInfo *info) {
    SndRecord("SndCreate(%s, %#x)", Utf8(fileName).c_str(), info->flags);
    return Start();
}

BOOL SndIsPlaying(HSound sound) {
    return IsPlaying(Resolve(sound)) ? TRUE : FALSE;
}

float SndGetTime(HSound sound) {
    const CSound *s = Resolve(sound);
    return IsPlaying(s) ? (float)(TimeGetMs() - s->m_start) / 1000.0f : 0.0f;
}

float SndGetLevel(HSound sound) {
    Resolve(sound);
    return 0.0f;
}

BOOL SndSetPosition(HSound sound, const Coord3f *position) {
    SndRecord("SndSetPosition(%g %g %g)", position->x, position->y, position->z);
    return IsPlaying(Resolve(sound)) ? TRUE : FALSE;
}

void SndSetScriptVariable(HSound sound, u32 key, int value) {
    Resolve(sound);
    SndRecord("SndSetScriptVariable(%u, %u)", key, (u32)value);
}

void SndDetach(HSound sound) {
    Resolve(sound);
    SndRecord("SndDetach()");
}

void SndSetHandleVolume(HSound sound, float volume) {
    Resolve(sound);
    SndRecord("SndSetHandleVolume(%g)", volume);
}

void SndStop(HSound sound, u32 fadeMs) {
    Resolve(sound)->m_stopped = true;
    SndRecord("SndStop(%u)", fadeMs);
}

void SndStopAll(u32 fadeMs) {
    for (CSound *s : s_playing)
        s->m_stopped = true;
    SndRecord("SndStopAll(%u)", fadeMs);
    SndObjectsStopAll(fadeMs);
    SndMusicStopAll(fadeMs);
}

void SndUpdateHandles() {
    DropEnded();
}

// ---- for tests ------------------------------------------------------------------------------------

std::vector<std::string> SndTakeLog() {
    return std::move(s_log);
}

void SndSetDurationForTest(u32 durationMs) {
    s_duration = durationMs;
}

void SndSetFailForTest(BOOL fail) {
    s_fail = fail != FALSE;
}

void SndResetForTest() {
    SndResetEngineForTest();
    SndUtilityResetForTest();
    SndEnvResetForTest();
    s_log.clear();
    s_duration = 0;
    s_fail = false;
    DropAll();
}
