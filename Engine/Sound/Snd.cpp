#include "Engine/Sound/Snd.h"

#include <cstdarg>
#include <cstdio>

#include "Base/File/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Time.h"

namespace {

class CSound : public CRefObj {
public:
    u32 m_start = 0;
    u32 m_duration = 0;
    bool m_stopped = false;
};

// Stand-in state of the interactive event context.
std::vector<std::string> s_log;
// Each with the reference this list holds. Never destroyed: sounds still playing at exit stay
// reachable from it.
std::vector<CSound *> &s_playing = *new std::vector<CSound *>;
u32 s_duration;
u32 s_deviceType = 2;
bool s_fail;
float s_volume[SND_NUM_TYPES] = {1, 1, 1, 1, 1};
struct Callback {
    u32 key;
    SndCallbackFunc func;
    void *param;
};
std::vector<Callback> s_callbacks;
u32 s_musicMode;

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

std::string Format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char *fmt, ...) {
    char line[512];
    va_list args;
    va_start(args, fmt);
    vsnprintf(line, sizeof(line), fmt, args);
    va_end(args);
    return line;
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

}  // namespace

HSound SndPlay(const char16_t *fileName, u32 flags) {
    s_log.push_back(Format("SndPlay(%s, %#x)", Utf8(fileName).c_str(), flags));
    return Start();
}

HSound SndPlay3d(const char16_t *filePath, u32 flags, const Coord3f *position, float distance) {
    s_log.push_back(Format("SndPlay3d(%s, %#x, %g %g %g, %g)", Utf8(filePath).c_str(), flags,
                           position->x, position->y, position->z, distance));
    return Start();
}

BOOL SndIsPlaying(HSound sound) {
    return IsPlaying(Resolve(sound)) ? TRUE : FALSE;
}

float SndGetTime(HSound sound) {
    const CSound *s = Resolve(sound);
    return IsPlaying(s) ? (float)(TimeGetMs() - s->m_start) / 1000.0f : 0.0f;
}

BOOL SndSetPosition(HSound sound, const Coord3f *position) {
    s_log.push_back(Format("SndSetPosition(%g %g %g)", position->x, position->y, position->z));
    return IsPlaying(Resolve(sound)) ? TRUE : FALSE;
}

void SndSetScriptVariable(HSound sound, u32 key, u32 value) {
    Resolve(sound);
    s_log.push_back(Format("SndSetScriptVariable(%u, %u)", key, value));
}

void SndDetach(HSound sound) {
    Resolve(sound);
    s_log.push_back("SndDetach()");
}

void SndSetHandleVolume(HSound sound, float volume) {
    Resolve(sound);
    s_log.push_back(Format("SndSetHandleVolume(%g)", volume));
}

void SndStop(HSound sound, u32 fadeMs) {
    Resolve(sound)->m_stopped = true;
    s_log.push_back(Format("SndStop(%u)", fadeMs));
}

void SndStopAll(u32 fadeMs) {
    for (CSound *s : s_playing)
        s->m_stopped = true;
    s_log.push_back(Format("SndStopAll(%u)", fadeMs));
}

void SndSetListener(const Coord3f *position, const Coord3f *direction) {
    s_log.push_back(Format("SndSetListener(%g %g %g, %g %g %g)", position->x, position->y,
                           position->z, direction->x, direction->y, direction->z));
}

void SndUpdate() {
    // Sounds that ended and that nobody holds any more are forgotten.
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

float SndGetVolume(unsigned type) {
    ASSERT(type < SND_NUM_TYPES);
    return s_volume[type];
}

void SndSetVolume(unsigned type, float volume) {
    ASSERT(type < SND_NUM_TYPES);
    s_volume[type] = volume;
    s_log.push_back(Format("SndSetVolume(%u, %g)", type, volume));
}

void SndSetTypeScale(unsigned type, float scale, u32 timeMs) {
    ASSERT(type < SND_NUM_TYPES);
    s_log.push_back(Format("SndSetTypeScale(%u, %g, %u)", type, scale, timeMs));
}

void SndSetVariable(u32 key, int value) {
    s_log.push_back(Format("SndSetVariable(%#x, %d)", key, value));
    LogMsg(LOG_TYPE_DEBUG, "SndSetVariable(%u, %d)", key, value);
}

void SndRegisterCallback(SndCallbackFunc func, u32 key, void *param) {
    SndUnregisterCallback(key);
    s_callbacks.push_back({key, func, param});
    s_log.push_back(Format("SndRegisterCallback(%#x)", key));
}

void SndUnregisterCallback(u32 key) {
    for (size_t i = 0; i < s_callbacks.size(); ++i)
        if (s_callbacks[i].key == key) {
            s_callbacks.erase(s_callbacks.begin() + (ptrdiff_t)i);
            s_log.push_back(Format("SndUnregisterCallback(%#x)", key));
            return;
        }
}

void SndSetMusicMode(u32 mode, u32 parameter) {
    s_musicMode = mode;
    s_log.push_back(Format("SndSetMusicMode(%u, %u)", mode, parameter));
}

u32 SndGetMusicMode() {
    return s_musicMode;
}

// ---- engine life cycle and settings ---------------------------------------------------------------

namespace {
u32 PathFileId(const char16_t *path) {
    return path ? ExtractArchiveFileId(path, nullptr) : 0;
}

// The start-up's calls also go to the debug log, where the client's start is followed.
void LogStartup(const std::string &line) {
    s_log.push_back(line);
    LogMsg(LOG_TYPE_DEBUG, "%s", line.c_str());
}
}  // namespace

void SndSetDeviceType(u32 type) {
    LogStartup(Format("SndSetDeviceType(%u)", type));
}

void SndSetWindow(HWND window) {
    s_log.push_back(Format("SndSetWindow(%p)", static_cast<void *>(window)));
}

void SndLoadCategories(const char16_t *path) {
    LogStartup(Format("SndLoadCategories(%u)", PathFileId(path)));
}

void SndLoadEnvironments(const char16_t *path) {
    LogStartup(Format("SndLoadEnvironments(%u)", PathFileId(path)));
}

void SndInitialize(u32 seed) {
    LogStartup(Format("SndInitialize(%u)", seed));
}

void SndShutdown() {
    LogStartup("SndShutdown()");
}

void SndSetActive(BOOL active) {
    LogStartup(Format("SndSetActive(%d)", active));
}

void SndSetQuality(int level) {
    s_log.push_back(Format("SndSetQuality(%d)", level));
}

void SndSetHardware3d(BOOL on) {
    s_log.push_back(Format("SndSetHardware3d(%d)", on));
}

void SndSetOptimizeStereo(BOOL on) {
    s_log.push_back(Format("SndSetOptimizeStereo(%d)", on));
}

void SndSetEax(int eax) {
    s_log.push_back(Format("SndSetEax(%d)", eax));
}

void SndSetGlobalFocus(BOOL on) {
    s_log.push_back(Format("SndSetGlobalFocus(%d)", on));
}

void SndSetMasterScale(float scale) {
    s_log.push_back(Format("SndSetMasterScale(%g)", scale));
}

void SndSetMusicRegion(int region) {
    s_log.push_back(Format("SndSetMusicRegion(%d)", region));
}

BOOL SndRunCallbackForTest(u32 key) {
    for (const Callback &c : s_callbacks)
        if (c.key == key) {
            c.func(c.param);
            return TRUE;
        }
    return FALSE;
}

std::vector<std::string> SndTakeLog() {
    return std::move(s_log);
}

void SndSetDurationForTest(u32 durationMs) {
    s_duration = durationMs;
}

void SndSetFailForTest(BOOL fail) {
    s_fail = fail != FALSE;
}

u32 SndGetDeviceType() {
    return s_deviceType;
}

void SndSetDeviceTypeForTest(u32 type) {
    s_deviceType = type;
}

void SndResetForTest() {
    s_log.clear();
    s_duration = 0;
    s_fail = false;
    s_deviceType = 2;
    for (float &v : s_volume)
        v = 1;
    s_callbacks.clear();
    s_musicMode = 0;
    DropAll();
}
