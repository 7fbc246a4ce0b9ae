// One decoded cinematic script and its playback: scenes schedule their statements on the
// script's clock; camera statements become key events of three tracks (orbit, field of view,
// look-at point) interpolated every frame, every other statement runs once at its time.
#pragma once

#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

#include "Client/Cinematic/CineScript.h"
#include "Client/Cinematic/CineTimedQueue.h"
#include "Engine/Sound/Snd.h"

// The orbit of the eye around the look-at point.
struct CineAngle {
    float distance;
    float yaw;
    float pitch;
    u32 extra;
};

// Script flags.
enum : u32 {
    CINE_FLAG_STARTED      = 0x01,  // scene 1 has played
    CINE_FLAG_MOVING       = 0x02,  // the look-at point moves
    CINE_FLAG_SOUND_CHANGED = 0x04, // a sound category's volume was changed
    CINE_FLAG_BEGUN        = 0x08,
    CINE_FLAG_ENDING       = 0x10,
};

// Event flags.
enum : u32 {
    CINE_EVENT_EASE_IN   = 0x01,  // t cubed
    CINE_EVENT_YAW_DOWN  = 0x02,
    CINE_EVENT_YAW_UP    = 0x04,
    CINE_EVENT_EASE_OUT  = 0x08,  // t to the power 0.333
    CINE_EVENT_FOLLOW    = 0x10,
    CINE_EVENT_LERP      = 0x20,  // interpolate from the previous event
    CINE_EVENT_CHARACTER = 0x40,  // re-resolved while approached
    CINE_EVENT_RESOLVED  = 0x80,
};

constexpr float CINE_FOV_DEFAULT = 1.308997f;  // 75 degrees
// Statements scheduled over a script's life, repeats included.
constexpr unsigned CINE_SCHEDULE_MAX = 65536;
// String pool units and bound tokens a script keeps.
constexpr size_t CINE_POOL_MAX = 512 * 1024;
constexpr size_t CINE_TOKENS_MAX = 65536;
// The coded text of a character's line: its name, then the line.
constexpr unsigned CINE_TEXT_SPEECH = 754;
// Sound-script keys: the speech callback and the variable that is 1 while a script exists.
constexpr u32 CINE_SND_SPEECH_CALLBACK = 0x9F04894D;
constexpr u32 CINE_SND_PLAYING_VARIABLE = 0x302FD00D;

class CinematicScript {
public:
    // Decodes the bytes (an empty script logs and holds nothing) and registers the speech callback.
    CinematicScript(unsigned byteCount, const u8 *bytes);
    // Stops the script's sounds and lip sync and resets what it changed.
    ~CinematicScript();
    CinematicScript(const CinematicScript &) = delete;
    CinematicScript &operator=(const CinematicScript &) = delete;

    void Begin();
    void RestoreSound();
    void Skip();
    void PlayScene(u32 scene);
    void SetCharacterToken(u32 token, u32 agent, const char16_t *name);
    void Advance(float seconds);
    void GetCamera(Coord3f *eye, Coord3f *lookAt, float *fov, u32 *flags);

    u32 GetFlags() const { return m_flags; }
    void SetEnding() { m_flags |= CINE_FLAG_ENDING; }
    size_t GetTimedCount() const { return m_timed.size(); }
    float GetTime() const { return m_time; }
    const CineScriptData &GetData() const { return m_data; }

private:
    struct AngleEvent {
        float time;
        u32 kind, flags;
        CineAngle angle;
    };
    struct FovEvent {
        float time;
        u32 kind, flags;
        float fov;
        u32 extra;
    };
    struct LookAtEvent {
        float time;
        u32 kind, flags;
        u32 a, b, c;
        Coord3f pos;
    };
    struct Timed {
        float time;
        u32 kind, sequence, a, b, c;
    };
    struct CharToken {
        u32 agent;
        u32 name;  // offset in the pool
    };

    void Capture(CineAngle *angle, Coord3f *target);
    bool Schedule();
    float Factor(float from, float to, u32 nextFlags) const;
    void UpdateAngle();
    void UpdateFov();
    void UpdateLookAt();
    void ResolveYaw(AngleEvent *current, AngleEvent *next);
    void ResolveLookAt(LookAtEvent *event);
    void Execute(const Timed &st);
    void RepeatSequence(float time, u32 sequence, u32 count);
    void PlaySound(u32 type, u32 file, u32 volume, const u32 *charToken, const u32 *posToken);
    const CharToken *FindToken(u32 token) const;
    const char16_t *PoolText(u32 offset) const;
    const char16_t *TokenName(u32 token) const;

    float m_heightOffset = 0;
    CineAngle m_angle = {};
    CineAngle m_startAngle = {};
    float m_fov = CINE_FOV_DEFAULT;
    float m_startFov = CINE_FOV_DEFAULT;
    Coord3f m_lookAt = {};
    Coord3f m_startLookAt = {};
    CineScriptData m_data;
    std::vector<u32> m_boundTokens;
    // Each track's front is its current event once it has one.
    std::deque<AngleEvent> m_angleTrack;
    std::deque<FovEvent> m_fovTrack;
    std::deque<LookAtEvent> m_lookAtTrack;
    bool m_hasAngle = false, m_hasFov = false, m_hasLookAt = false;
    CineTimedQueue<Timed> m_timed;
    // By sequence: the indices of the statements a repeat of it schedules.
    std::unordered_map<u32, std::vector<u32>> m_repeated;
    u32 m_flags = 0;
    std::vector<u32> m_lipSync;
    std::vector<HSound> m_sounds;
    float m_savedVolume[SND_NUM_TYPES] = {};
    float m_time = 0;
    std::unordered_map<u32, CharToken> m_charTokens;
    unsigned m_scheduled = 0;
    bool m_capLogged = false;
    // The last usable orbit distance, for a zero or broken one.
    float m_lastDistance = 1.0f;
    bool m_distanceLogged = false;
};

// The second line of the last speech pair, posted when a sound script asks for it.
const std::u16string &CinematicGetPendingSpeech();

// The context's script, null when none (tests and benchmarks look inside it).
CinematicScript *CinematicCliGetScript();
