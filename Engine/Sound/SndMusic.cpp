/*
 * Plays music one track at a time from a list whose front is current while the others wait.
 * SndMusicUpdate steps the front track from opening through loading to playing; its sound comes
 * from the music plugin or from a named file, and either way through a decode task that delivers
 * the voice. A stopped track stays at the front until its task has reported its end, and only then
 * is deleted to make room for the newest waiting one. Handle and track point at each other, and
 * whichever goes first clears the other's pointer.
 */
#include "Engine/Sound/SndMusic.h"

#include <algorithm>
#include <cstdint>
#include <list>
#include <string>

#include "Base/File/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Services/Riff.h"
#include "Engine/Sound/Artistry/Artistry.h"
#include "Engine/Sound/SndEngine.h"
#include "Engine/Sound/SndScript.h"
#include "Engine/Sound/SndSound.h"
#include "Engine/Sound/SndThread.h"
#include "Engine/Sound/SndUtility.h"

namespace {

constexpr u32 ENVELOPE_INTERVAL_MS = 50;
constexpr u32 DEFAULT_FADE_MS = 1000;

// A track passes through these in order, but Stop can leave any of the first three: to STOPPING
// while a decode task exists, else straight to FINISHED.
enum TrackState { OPENING, LOADING, PLAYING, STOPPING, FINISHED };

class CMusicTrack;

class CMusicHandle final : public CRefObj {
public:
    ~CMusicHandle() override;
    CMusicTrack *m_track = nullptr;
};

class CMusicTrack {
public:
    CMusicTrack(CMusicHandle *handle, const char16_t *name, const SndPlayInfo *info);
    ~CMusicTrack();

    // FALSE once the track has finished.
    bool Step();
    void Stop();
    void ApplyVolume();

    const u32 m_id;
    CMusicHandle *m_handle;
    HDecodeTask m_task = nullptr;
    SndPlayInfo m_info;
    DevSound m_voice = nullptr;
    TrackState m_state = OPENING;
    HFile m_file = nullptr;
    const void *m_data = nullptr;
    unsigned m_bytes = 0;
    WAVEFORMATEX m_format = {};
    u32 m_startMs = 0;
    u32 m_envelopeMs = 0;
    u32 m_fadeMs = DEFAULT_FADE_MS;
    std::u16string m_name;

private:
    bool Open();
    bool Load();
    bool Play();
};

// The head is the current track.
std::list<CMusicTrack *> s_tracks;
// The latest wishes for the plugin. They outlive the tracks and are handed over when a track
// opens.
SndMusicPluginRequest s_request;
u32 s_nextId = 1;

CMusicTrack *Current() {
    return s_tracks.empty() ? nullptr : s_tracks.front();
}

// A stream task's completion: its track has finished, when that is still the current one. The
// track is named by its id, as it may be gone by then.
void StreamDone(void *param) {
    CMusicTrack *track = Current();
    if (track && track->m_id == (u32)(uintptr_t)param && track->m_state == STOPPING)
        track->m_state = FINISHED;
}

CMusicHandle *Resolve(HMusic music) {
    ASSERT(music);
    return static_cast<CMusicHandle *>(HandleGetObject(music, SND_MUSIC_KEY));
}

// Closing the last reference stops the music. The links are cut before Stop because the track
// lives on until a later update deletes it, and must not write to the dead handle then.
CMusicHandle::~CMusicHandle() {
    if (CMusicTrack *track = m_track) {
        track->m_handle = nullptr;
        m_track = nullptr;
        track->Stop();
    }
}

CMusicTrack::CMusicTrack(CMusicHandle *handle, const char16_t *name, const SndPlayInfo *info)
    : m_id(s_nextId++), m_handle(handle), m_info(*info), m_name(name) {
    DevSound m_buffer = m_voice;
    ASSERT(!m_buffer);
    m_info.flags |= SND_FLAG_STREAMING | SND_FLAG_CATEGORY;
    m_info.category = SND_MUSIC_CATEGORY;
}

CMusicTrack::~CMusicTrack() {
    if (m_handle)
        m_handle->m_track = nullptr;
    // The task goes first: it reads the file's data until it ends.
    if (m_task)
        HandleClose(m_task);
    if (m_data)
        FileReleaseData(m_file, m_data);
    if (m_file)
        HandleClose(m_file);
    if (m_voice)
        SndGetDevice()->Release(m_voice);
    // The loops that delete the front or back until the list shrinks rely on this removal to end.
    s_tracks.remove(this);
}

void CMusicTrack::ApplyVolume() {
    m_info.currentVolume = SndComputeVolume(&m_info);
    if (m_voice)
        SndGetDevice()->SetVolume(m_voice, m_info.currentVolume);
}

// The plugin is tried first unless the flags ask for a file; a token of 0 falls through to the
// named file. With the plugin m_task exists already, so the next Step goes to Play and skips Load.
// Returning false makes SndMusicUpdate delete the track.
bool CMusicTrack::Open() {
    if (!(m_info.flags & SND_FLAG_MUSIC_FILE)) {
        if (const u32 token = SndMusicPluginStart(&s_request)) {
            m_task = SndDecodeTaskCreatePlugin(token);
            m_info.volumeOffset = SndMusicPluginGetVolume(token);
            m_state = LOADING;
            return true;
        }
    }
    int error = 0;
    m_file = FileOpen(m_name.c_str(), FILE_OPEN_READ, &error);
    if (!m_file) {
        char16_t display[OS_MAX_PATH];
        FileDisplayNameInit(display, arrsize(display), m_name.c_str());
        LogMsg(LOG_TYPE_ERROR, "Music '%S' failed to open (%d)", display, error);
        return false;
    }
    m_state = LOADING;
    return true;
}

// Returns true while the file is still loading, so it is asked again each update. The data stays
// held until the destructor, as the task reads from it.
bool CMusicTrack::Load() {
    if (!FileIsReady(m_file))
        return true;
    m_data = FileRead(m_file, &m_bytes);
    // Scripts and empty files are not music: skipped without a word.
    if (!m_bytes || RiffGetType(m_bytes, m_data) == SND_RIFF_TYPE_SCRIPT)
        return false;
    m_task = SndDecodeTaskCreate(m_file, m_data, m_bytes, m_info.flags | SND_FLAG_STREAMING, nullptr);
    HDecodeTask m_decodeTask = m_task;
    ASSERT(m_decodeTask);
    return true;
}

// A poll that is not ready keeps the track waiting; one that is ready without a voice ends it.
bool CMusicTrack::Play() {
    u32 bytes;
    if (!SndDecodeTaskPoll(&m_task, &m_voice, &bytes, &m_format))
        return true;
    if (!m_voice)
        return false;
    m_info.currentVolume = SndComputeVolume(&m_info);
    SndGetDevice()->Play(&m_info, &m_format, m_voice);
    m_startMs = m_envelopeMs = SndGetTimeMs();
    m_state = PLAYING;
    return true;
}

bool CMusicTrack::Step() {
    switch (m_state) {
    case OPENING:
        return Open();
    case LOADING:
        return m_task ? Play() : Load();
    case PLAYING: {
        const u32 now = SndGetTimeMs();
        // With frames of 20 ms the envelope is evaluated at 60 ms, not 40, and gets the whole 60
        // ms as its step, so no time is lost.
        if (m_voice && now - m_envelopeMs >= ENVELOPE_INTERVAL_MS) {
            const u32 stepMs = now - m_envelopeMs;
            m_envelopeMs = now;
            if (m_info.flags & SND_FLAG_VOLUME_ENVELOPE) {
                bool done;
                const int offset = SndEnvelopeEvaluate(m_info.volumeEnvelope, stepMs, m_info.volumeOffset, &done);
                if (offset != m_info.volumeOffset) {
                    m_info.volumeOffset = offset;
                    ApplyVolume();
                }
                if (done)
                    m_info.flags &= ~SND_FLAG_VOLUME_ENVELOPE;
            }
        }
        if (!m_voice || !SndGetDevice()->IsPlaying(m_voice))
            Stop();
        return true;
    }
    case STOPPING:
        return true;
    case FINISHED:
        return false;
    }
    FATAL("No valid case for switch variable 'm_state'");
    return false;
}

// Calling it again does nothing, so a fade that has begun keeps its length. The voice is cleared
// once released, which keeps ApplyVolume and the destructor away from it.
void CMusicTrack::Stop() {
    if (m_state == STOPPING || m_state == FINISHED)
        return;
    if (m_voice) {
        ISndDevice *device = SndGetDevice();
        if (device->IsPlaying(m_voice))
            SndFadeOut(m_voice, m_fadeMs, m_info.currentVolume);
        device->Release(m_voice);
        m_voice = nullptr;
    }
    if (m_task) {
        // Before the callback: a task already gone calls it at once.
        m_state = STOPPING;
        SndDecodeTaskSetCallback(m_task, StreamDone, (void *)(uintptr_t)m_id);
    } else {
        m_state = FINISHED;
    }
}

// The front track is spared, since it may be playing and has to end through Stop.
void DeleteWaiting() {
    while (s_tracks.size() > 1)
        delete s_tracks.back();
}

}  // namespace

HMusic SndMusicCreate(const char16_t *name, const SndPlayInfo *info) {
    // A track is stopped through its handle only.
    if (info->flags & SND_FLAG_NO_HANDLE) {
        LogMsg(LOG_TYPE_ERROR, u"Music %s refused: asked for without a handle (flags %#x)", name,
               info->flags);
        return nullptr;
    }
    CMusicHandle *object = new CMusicHandle;
    HMusic handle = HandleCreate<HMusic>(object, "HMusic", SND_MUSIC_KEY);
    // Without a device the caller still gets a handle to close; it has no track and reports not
    // playing.
    if (SndIsNullDevice())
        return handle;
    CMusicTrack *track = new CMusicTrack(object, name, info);
    object->m_track = track;
    CMusicTrack *current = Current();
    // With SND_FLAG_KEEP_MUSIC the current track plays to its end and the new one waits behind it.
    // Otherwise the current one fades out first.
    if (current && !(current->m_info.flags & SND_FLAG_KEEP_MUSIC))
        current->Stop();
    s_tracks.push_back(track);
    return handle;
}

// True from creation until the track is deleted, so also while it waits, loads or fades out.
BOOL SndMusicIsPlaying(HMusic music) {
    return Resolve(music)->m_track ? TRUE : FALSE;
}

void SndMusicSetVolume(HMusic music, float volume) {
    if (CMusicTrack *track = Resolve(music)->m_track) {
        track->m_info.handleVolume = SndLinearToMillibels(volume);
        track->ApplyVolume();
    }
}

void SndMusicStop() {
    DeleteWaiting();
    if (CMusicTrack *track = Current())
        track->Stop();
}

void SndMusicStopFade(u32 fadeMs) {
    DeleteWaiting();
    if (CMusicTrack *track = Current()) {
        track->m_fadeMs = std::min(fadeMs, SND_MUSIC_MAX_FADE_MS);
        track->Stop();
    }
}

void SndMusicUpdate() {
    CMusicTrack *track = Current();
    if (!track || track->Step())
        return;
    // With A finished and B, C and D waiting, B and C are deleted unplayed and D becomes the
    // front.
    delete track;
    // Of the requests that waited only the newest plays; it starts at the next update.
    while (s_tracks.size() > 1)
        delete s_tracks.front();
}

// Deletes without a fade. The device must still be set, because the destructor releases the voice
// to it.
void SndMusicShutdown() {
    while (!s_tracks.empty())
        delete s_tracks.front();
}

void SndMusicApplyVolume() {
    if (CMusicTrack *track = Current())
        track->ApplyVolume();
}

void SndMusicApplyGroupVolume(unsigned type) {
    if (type == SND_TYPE_MUSIC)
        SndMusicApplyVolume();
}

void SndMusicRequestMode(int mode) {
    s_request.mode = mode;
}

void SndMusicRequestRegion(int region) {
    s_request.region = region;
}

void SndMusicRequestParams(int a, int b, int c) {
    s_request.params[0] = a;
    s_request.params[1] = b;
    s_request.params[2] = c;
}

void SndMusicWaitForTest() {
    CMusicTrack *track = Current();
    if (!track)
        return;
    // The data is released again at once and m_data stays null, so Load still takes its usual
    // path.
    if (track->m_file && !track->m_data) {
        unsigned bytes;
        FileReleaseData(track->m_file, FileRead(track->m_file, &bytes));
    }
    if (track->m_task)
        SndDecodeWaitReadyForTest(track->m_task);
}
