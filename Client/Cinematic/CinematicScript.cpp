/*
 * Plays a decoded script against its own clock. PlayScene gives a scene's statements absolute
 * times and sorts them by kind onto three camera tracks (angle, field of view, look-at point) and
 * one timed queue. Advance moves the clock, works out the current camera from the tracks and then
 * executes the timed statements that are due; GetCamera turns the orbit around the look-at point
 * into an eye position. Begin comes before the first scene, since it saves the volumes and the
 * start camera that later steps return to.
 */
#include "Client/Cinematic/CinematicScript.h"

#include <cmath>
#include <iterator>

#include "Base/File/File.h"
#include "Base/Rtl/Log.h"
#include "Client/AgentView/AvApi.h"
#include "Client/Char/CharCli.h"
#include "Client/Char/CharUiMsg.h"
#include "Client/Cinematic/CinematicCli.h"
#include "Client/Mission/MissionCli.h"
#include "Client/World/World.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Map/Map.h"
#include "Engine/Services/PostProc/PostProc.h"
#include "Engine/Text/TextCoded.h"

namespace {

constexpr float FOV_MIN = 0.5235988f;        // 30 degrees
// Wider than the view limit below: a track may hold 150 degrees (2.618) in m_fov, but GetCamera
// then hands out the default instead.
constexpr float FOV_TRACK_MAX = 3.1415927f;  // 180 degrees
constexpr float FOV_VIEW_MAX = 2.3561945f;   // 135 degrees
constexpr float PI = 3.14159265358979323846f;
constexpr float TWO_PI = 6.28318530717958647692f;
// The camera when the game view does not answer the query.
constexpr float START_DISTANCE = 1000.0f;
// In radians; at this pitch GetCamera takes 1000 * sin(0.5), about 479, off the target's z.
constexpr float START_PITCH = 0.5f;

// Rows of FadeColor and PostFxTint: red, green, blue, alpha, mode.
struct ColorRow {
    u8 red, green, blue, alpha;
    u32 mode;
};
// Scripts choose a row by its index, so the order of the rows must stay. Both users check the
// index first.
constexpr ColorRow s_colors[] = {
    {0, 0, 0, 255, 7},    {0, 24, 3, 140, 7},    {0, 0, 0, 85, 7},      {40, 140, 255, 35, 4},
    {0, 5, 30, 70, 7},    {255, 85, 0, 20, 4},   {240, 0, 80, 90, 4},   {94, 38, 18, 255, 7},
    {255, 255, 255, 240, 4}, {255, 255, 255, 255, 4},
};
// Sound types of the categories of SoundCategoryVolume.
constexpr unsigned s_categoryTypes[] = {0, 1, 3, 4};

// The second text of a kind 41 statement, waiting for the sound system's callback. It lives
// outside the script because the callback gets no script; a later kind 41 replaces it and the
// script's destructor clears it.
std::u16string s_pendingSpeech;

void PostSpeech(void *) {
    // The text is not used up by the post: a further callback posts it again until it is replaced
    // or cleared.
    if (s_pendingSpeech.empty())
        return;
    UiMsgCinematicText text = {s_pendingSpeech.c_str(), 10000};
    WorldUiPost(UI_MSG_CINEMATIC_TEXT, &text);
}

// Flags of an angle event from its interpolation byte.
u32 AngleEventFlags(u32 v) {
    // Zero means a cut: the camera jumps to the event when its time comes.
    if (!v)
        return 0;
    u32 flags = CINE_EVENT_LERP;
    // Bits 1 and 2 choose the way the yaw turns: 2 is down, 4 and 6 are up, and 0 leaves the
    // choice to ResolveYaw.
    if ((v & 6) == 2)
        flags |= CINE_EVENT_YAW_DOWN;
    else if ((v & 6) == 4 || (v & 6) == 6)
        flags |= CINE_EVENT_YAW_UP;
    // Bits 3 and 4 choose the easing: 8 in, 16 and 24 out, 0 linear. So 0x0A turns down and eases
    // in.
    if ((v & 0x18) == 8)
        flags |= CINE_EVENT_EASE_IN;
    else if ((v & 0x18) == 0x10 || (v & 0x18) == 0x18)
        flags |= CINE_EVENT_EASE_OUT;
    return flags;
}

// Flags of a field-of-view or look-at event.
u32 EventFlags(u32 v) {
    if (!v)
        return 0;
    u32 flags = CINE_EVENT_LERP;
    // The same two easing bits as for angles, moved down to 0..3; the yaw bits mean nothing here.
    // 0x10 gives 2, which eases out.
    u32 ease = (v >> 3) & 3;
    if (ease == 1)
        flags |= CINE_EVENT_EASE_IN;
    else if (ease >= 2)
        flags |= CINE_EVENT_EASE_OUT;
    return flags;
}

float Lerp(float a, float b, float t) {
    return a + (b - a) * t;
}

// The kinds PlayScene puts on the timed queue. Camera kinds (23 to 26 and 29 to 33) are sorted out
// before this test, and whatever fails it is skipped. A kind added here needs its case in Execute.
bool IsTimedKind(u32 kind) {
    switch (kind) {
    case 1: case 27: case 28: case 34: case 37: case 40: case 41: case 44: case 76: case 89: case 90:
        return true;
    default:
        return (kind >= 10 && kind <= 22) || (kind >= 50 && kind <= 58) || (kind >= 82 && kind <= 86);
    }
}

// The timed kinds that play again in each round of a repeat. Sounds, volume changes, animations
// with an offset and post-processing are among those left out; kind 90 is tested separately in
// RepeatSequence.
bool IsRepeatedKind(u32 kind) {
    switch (kind) {
    case 1: case 10: case 11: case 12: case 34: case 40: case 41: case 50: case 51: case 76: case 89:
        return true;
    default:
        return kind >= 54 && kind <= 58;
    }
}

// A field of view the camera can use; anything else (NaN included) is the default.
float FovWithin(float fov, float max) {
    // A value outside the range is replaced, not clamped: 0.4 gives the default rather than 30
    // degrees.
    return fov >= FOV_MIN && fov <= max ? fov : CINE_FOV_DEFAULT;
}

}  // namespace

const std::u16string &CinematicGetPendingSpeech() {
    return s_pendingSpeech;
}

CinematicScript::CinematicScript(unsigned byteCount, const u8 *bytes) {
    // The result is not checked: a bad script still makes an object, holding whatever was decoded
    // before the bad statement.
    CinematicScriptDecode(&m_data, byteCount, bytes);
    SndRegisterCallback(PostSpeech, CINE_SND_SPEECH_CALLBACK, nullptr);
    SndSetVariable(CINE_SND_PLAYING_VARIABLE, 1);
}

CinematicScript::~CinematicScript() {
    // Lip sync runs on sounds of m_sounds, so it stops before they are stopped and their handles
    // closed.
    for (u32 agent : m_lipSync)
        AvStopLipSync(agent);
    // Handles gather here for the script's whole life, those of finished sounds included, and are
    // closed nowhere else.
    for (HSound sound : m_sounds) {
        SndStop(sound, 500);
        HandleClose(sound);
    }
    SndSetVariable(CINE_SND_PLAYING_VARIABLE, 0);
    SndUnregisterCallback(CINE_SND_SPEECH_CALLBACK);
    // Undoes the fades of kind 37, where 1.0 is what a script value of 100 becomes.
    for (u32 token : m_boundTokens)
        if (const CharToken *t = FindToken(token))
            AvCharFadeTo(t->agent, 1.0f, 0);
    s_pendingSpeech.clear();
    PostProcTransitionOut(0);
    // Takes back the category scales set by kind 13.
    for (unsigned type = 0; type < SND_NUM_TYPES; ++type)
        SndSetTypeScale(type, 1.0f, 250);
}

// ---- camera capture, begin, scenes ---------------------------------------------------------------
void CinematicScript::Capture(CineAngle *angle, Coord3f *target) {
    // Infinity marks what nobody filled in: the query writes through these pointers, so a value
    // that is still not finite means that no usable answer came.
    Coord3f position = {HUGE_VALF, HUGE_VALF, HUGE_VALF};
    *target = {HUGE_VALF, HUGE_VALF, HUGE_VALF};
    // Only there to complete the query; callers start from CINE_FOV_DEFAULT whatever is answered.
    float fov = HUGE_VALF;
    UiMsgCameraGetView query = {&position, target, &fov};
    WorldUiPost(UI_MSG_CAMERA_GET_VIEW, &query);
    const bool answered = std::isfinite(position.x) && std::isfinite(position.y) && std::isfinite(position.z) &&
                          std::isfinite(target->x) && std::isfinite(target->y) && std::isfinite(target->z);
    if (!answered) {
        // Nobody shows the game camera: look at the controlled character from a fixed orbit.
        LogMsg(LOG_TYPE_DEBUG, "Cinematic camera query unanswered: fixed start camera");
        *target = {};
        AgentId agent = CharCliAgentGetControlled();
        // Without a valid controlled agent the target stays at the origin.
        if (agent && AgentIsValid(agent)) {
            float xy[2];
            AgentGetPosition(xy, agent);
            *target = {xy[0], xy[1], 0};
        }
        *angle = {START_DISTANCE, 0, START_PITCH, 0};
        return;
    }
    // From the target to the eye, the direction in which GetCamera lays out the orbit.
    const Coord3f v = {position.x - target->x, position.y - target->y, position.z - target->z};
    const float distance = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    *angle = {distance, 0, 0, 0};
    // Written as a negation so that NaN fails too. Yaw and pitch stay zero, since the divisions
    // below need a usable distance.
    if (!(distance > 0) || !std::isfinite(distance))
        return;  // the camera output keeps a usable distance
    // The inverse of GetCamera, which subtracts distance * sin(pitch) from z. For v = (0, -300,
    // 400) the distance is 500, the pitch asin(-0.8) = -0.927 and the yaw -pi/2, and GetCamera
    // gets the same eye back.
    angle->pitch = CinematicAngleNormalize(std::asin(-v.z / distance));
    // Straight above (or below) its target the camera has no yaw of its own.
    if (v.x != 0 || v.y != 0)
        angle->yaw = CinematicAngleNormalize(std::atan2(v.y / distance, v.x / distance));
}

void CinematicScript::Begin() {
    m_flags |= CINE_FLAG_BEGUN;
    for (unsigned type = 0; type < SND_NUM_TYPES; ++type) {
        // Saved for each type even if the script never touches the sound; RestoreSound decides
        // later whether to write them back.
        m_savedVolume[type] = SndGetVolume(type);
        SndSetTypeScale(type, 1.0f, 0);
    }
    // The start values are kept apart from the current ones because kinds 24, 26 and 32, as well
    // as Skip, return to them.
    Capture(&m_startAngle, &m_startLookAt);
    m_startFov = CINE_FOV_DEFAULT;
    m_angle = m_startAngle;
    m_fov = m_startFov;
    m_lookAt = m_startLookAt;
}

void CinematicScript::RestoreSound() {
    // Execute sets this flag for kind 13. Without it the volumes are left alone, so a change made
    // elsewhere during the cinematic survives.
    if (!(m_flags & CINE_FLAG_SOUND_CHANGED))
        return;
    for (unsigned type = 0; type < SND_NUM_TYPES; ++type) {
        SndSetVolume(type, m_savedVolume[type]);
        SndSetTypeScale(type, 1.0f, 0);
    }
}

void CinematicScript::Skip() {
    // With the timed queue emptied below, this flag makes the next CinematicCliUpdate stop the
    // cinematic.
    m_flags |= CINE_FLAG_ENDING;
    m_angleTrack.clear();
    m_fovTrack.clear();
    m_lookAtTrack.clear();
    m_timed.clear();
    m_angle = m_startAngle;
    m_fov = m_startFov;
    m_lookAt = m_startLookAt;
    // These must fall together with the tracks: the update methods read front() whenever their
    // flag is set, which an empty track does not allow.
    m_hasAngle = m_hasFov = m_hasLookAt = false;
}

// One more scheduled statement or event; false past the script's cap.
bool CinematicScript::Schedule() {
    // Counts everything scheduled so far, not what is queued now, so repeats that schedule further
    // repeats come to an end.
    if (m_scheduled < CINE_SCHEDULE_MAX) {
        ++m_scheduled;
        return true;
    }
    if (!m_capLogged) {
        LogMsg(LOG_TYPE_ERROR, "Cinematic script scheduled %u statements; the rest are dropped", CINE_SCHEDULE_MAX);
        m_capLogged = true;
    }
    return false;
}

void CinematicScript::PlayScene(u32 scene) {
    if (scene >= m_data.scenes.size())
        return;
    // Scene 1 sets the clock back to zero and captures the game camera anew; other scenes go on
    // from the running clock.
    if (scene == 1) {
        m_time = 0;
        Capture(&m_startAngle, &m_startLookAt);
        m_startFov = CINE_FOV_DEFAULT;
        m_angle = m_startAngle;
        m_fov = m_startFov;
        m_lookAt = m_startLookAt;
        m_flags |= CINE_FLAG_STARTED;
    }
    // These three anchor events count as one against the cap.
    if (scene != 0 && Schedule()) {
        // The next events move from where the camera is.
        m_angleTrack.push_back({m_time, 23, 0, m_angle});
        m_fovTrack.push_back({m_time, 25, 0, m_fov, 0});
        // Marked as resolved because its position is already known; otherwise kind 30 would make
        // ResolveLookAt look up position token 0.
        m_lookAtTrack.push_back({m_time, 30, CINE_EVENT_RESOLVED, 0, 0, 0, m_lookAt});
    }
    const CineScene range = m_data.scenes[scene];
    for (u32 i = 0; i < range.count; ++i) {
        const CineStatement &st = m_data.statements[range.first + i];
        // Statement times count from the moment the scene is played: 2.5 seconds in a scene played
        // at 10 becomes 12.5.
        const float time = m_time + st.time;
        const bool angleKind = st.kind == 23 || st.kind == 24, fovKind = st.kind == 25 || st.kind == 26;
        const bool lookAtKind = st.kind >= 29 && st.kind <= 33;
        // Kinds that nothing here plays are passed over before they can use up the cap.
        if (!angleKind && !fovKind && !lookAtKind && !IsTimedKind(st.kind))
            continue;
        // Leaves only the loop, so the flags after it still match the tracks.
        if (!Schedule())
            break;
        if (angleKind) {
            // Slots a, b and c hold float bits for distance, yaw and pitch. Slot d serves twice,
            // as the interpolation byte and as the angle's extra value.
            m_angleTrack.push_back({time, st.kind, AngleEventFlags(st.d),
                                    {CineSlotFloat(st.a), CineSlotFloat(st.b), CineSlotFloat(st.c), st.d}});
        } else if (fovKind) {
            m_fovTrack.push_back({time, st.kind, EventFlags(st.b), CineSlotFloat(st.a), st.b});
        } else if (lookAtKind) {
            u32 flags = EventFlags(st.b);
            if (st.kind == 29)
                flags |= CINE_EVENT_CHARACTER;
            // Replaces the flags, interpolation included: the look-at point jumps to a followed
            // character.
            if (st.kind == 33)
                flags = CINE_EVENT_CHARACTER | CINE_EVENT_FOLLOW;
            // The position stays empty until ResolveLookAt, because characters move and tokens may
            // be bound after the scene is played.
            m_lookAtTrack.push_back({time, st.kind, flags, st.a, st.b, st.c, {}});
        } else {
            // Appended in script order, not sorted by time. Advance stops at the first statement
            // that is not due, so an earlier time further back waits for those ahead of it.
            m_timed.push_back({time, st.kind, st.sequence, st.a, st.b, st.c});
        }
    }
    m_hasAngle = !m_angleTrack.empty();
    m_hasFov = !m_fovTrack.empty();
    m_hasLookAt = !m_lookAtTrack.empty();
}

void CinematicScript::SetCharacterToken(u32 token, u32 agent, const char16_t *name) {
    size_t units = 0;
    while (name[units])
        ++units;
    // Names share the pool with the script's texts, and the terminator counts too. Every binding
    // uses up room under both limits, a repeated one as well.
    if (m_data.pool.size() + units + 1 > CINE_POOL_MAX || m_boundTokens.size() >= CINE_TOKENS_MAX) {
        LogMsg(LOG_TYPE_ERROR, "Cinematic character token %u refused: the script holds too many", token);
        return;
    }
    // Kept as an offset, not a pointer, because the pool may move when it grows.
    const u32 offset = (u32)m_data.pool.size();
    m_data.pool.insert(m_data.pool.end(), name, name + units + 1);
    // Binding a token again replaces its agent and name; the old name stays in the pool.
    m_charTokens[token] = {agent, offset};
    m_boundTokens.push_back(token);
}

// ---- the clock and the tracks --------------------------------------------------------------------
void CinematicScript::Advance(float seconds) {
    // The clock moves first, so the tracks and the timed statements all see the same new time.
    m_time += seconds;
    UpdateAngle();
    UpdateFov();
    UpdateLookAt();
    // The head is read afresh each round, so a statement that a repeat inserts with a time already
    // due still runs in this call.
    while (!m_timed.empty() && m_timed.front().time <= m_time) {
        // Copied and popped before it runs: a repeat inserts into this queue, which may reuse the
        // slot, and its walk has to start at the remaining statements.
        const Timed st = m_timed.front();
        m_timed.pop_front();
        Execute(st);
    }
}

float CinematicScript::Factor(float from, float to, u32 nextFlags) const {
    // Equal times count as arrived, which avoids dividing zero by zero.
    float t = from == to ? 1.0f : (m_time - from) / (to - from);
    // The easing belongs to the event being moved to. Halfway, easing in gives 0.125, easing out
    // about 0.794.
    if (nextFlags & CINE_EVENT_EASE_IN)
        t = t * t * t;
    else if (nextFlags & CINE_EVENT_EASE_OUT)
        t = std::pow(t, 0.333f);
    return t;
}

void CinematicScript::ResolveYaw(AngleEvent *current, AngleEvent *next) {
    for (AngleEvent *e : {current, next}) {
        // Kind 24 means the start angle. It turns into a plain kind 23 holding that angle, so it
        // is replaced only once.
        if (e->kind == 24) {
            e->kind = 23;
            e->angle = m_startAngle;
        }
        // With both yaws within [-pi, pi], a single turn added or taken away below is enough for
        // either direction. This also brings back a current yaw that an earlier move pushed out of
        // the range.
        e->angle.yaw = CinematicAngleNormalize(e->angle.yaw);
    }
    const float from = current->angle.yaw;
    float &to = next->angle.yaw;
    if (!(next->flags & (CINE_EVENT_YAW_DOWN | CINE_EVENT_YAW_UP))) {
        // The shorter way round.
        if (from > to)
            next->flags |= from - to > PI ? CINE_EVENT_YAW_UP : CINE_EVENT_YAW_DOWN;
        else
            next->flags |= to - from > PI ? CINE_EVENT_YAW_DOWN : CINE_EVENT_YAW_UP;
    }
    // Moves the target by a full turn so that plain interpolation goes the chosen way. From 3.0 to
    // -3.0 the shorter way is up: the target becomes 3.283 and the camera turns 0.283 instead of
    // 6.0.
    if ((next->flags & CINE_EVENT_YAW_UP) && to < from)
        to += TWO_PI;
    else if ((next->flags & CINE_EVENT_YAW_DOWN) && to > from)
        to -= TWO_PI;
    current->flags |= CINE_EVENT_RESOLVED;
    next->flags |= CINE_EVENT_RESOLVED;
}

void CinematicScript::UpdateAngle() {
    // Until the first event is due the camera keeps its present angle.
    if (!m_hasAngle || m_angleTrack.front().time > m_time)
        return;
    // Afterwards the front is the latest event that is due and the second one lies ahead. With
    // events at 0, 2 and 5 and the clock at 3, the front is the one at 2.
    while (m_angleTrack.size() >= 2 && m_angleTrack[1].time <= m_time)
        m_angleTrack.pop_front();
    AngleEvent &cur = m_angleTrack.front();
    if (!(cur.flags & CINE_EVENT_RESOLVED)) {
        if (cur.kind == 24) {
            cur.kind = 23;
            cur.angle = m_startAngle;
        }
        // Drops the interpolation and easing flags, which described the move into this event and
        // no longer matter.
        cur.flags = CINE_EVENT_RESOLVED;
    }
    // The flag sits on the event ahead: it says whether the camera glides there or holds still and
    // then cuts.
    if (m_angleTrack.size() >= 2 && (m_angleTrack[1].flags & CINE_EVENT_LERP)) {
        AngleEvent &next = m_angleTrack[1];
        // Done once per pair, since it may shift the next yaw by a turn and choose a direction.
        if (!(next.flags & CINE_EVENT_RESOLVED))
            ResolveYaw(&cur, &next);
        const float t = Factor(cur.time, next.time, next.flags);
        m_angle.distance = Lerp(cur.angle.distance, next.angle.distance, t);
        m_angle.yaw = Lerp(cur.angle.yaw, next.angle.yaw, t);
        m_angle.pitch = Lerp(cur.angle.pitch, next.angle.pitch, t);
        // The extra value is not interpolated; it switches as soon as the move begins.
        m_angle.extra = next.angle.extra;
    } else {
        m_angle = cur.angle;
    }
}

void CinematicScript::UpdateFov() {
    if (!m_hasFov || m_fovTrack.front().time > m_time)
        return;
    while (m_fovTrack.size() >= 2 && m_fovTrack[1].time <= m_time)
        m_fovTrack.pop_front();
    auto resolve = [this](FovEvent &e) {
        if (e.flags & CINE_EVENT_RESOLVED)
            return;
        // Kind 26 returns to the start field of view.
        if (e.kind == 26)
            e.fov = m_startFov;
        e.flags |= CINE_EVENT_RESOLVED;
    };
    FovEvent &cur = m_fovTrack.front();
    resolve(cur);
    float fov = cur.fov;
    if (m_fovTrack.size() >= 2 && (m_fovTrack[1].flags & CINE_EVENT_LERP)) {
        FovEvent &next = m_fovTrack[1];
        resolve(next);
        fov = Lerp(cur.fov, next.fov, Factor(cur.time, next.time, next.flags));
    }
    // The range is checked on the result, so an unusable value from either event ends up as the
    // default.
    m_fov = FovWithin(fov, FOV_TRACK_MAX);
}

const CinematicScript::CharToken *CinematicScript::FindToken(u32 token) const {
    auto it = m_charTokens.find(token);
    // Null for a token that was never bound; callers have to check.
    return it == m_charTokens.end() ? nullptr : &it->second;
}

void CinematicScript::ResolveLookAt(LookAtEvent *e) {
    // The fallback for the early returns below: the camera goes on looking where it does. Those
    // returns skip the resolved flag, so a later update that needs the event tries again.
    e->pos = m_lookAt;
    switch (e->kind) {
    case 29:
    case 33: {
        const CharToken *t = FindToken(e->a);
        if (!t) {
            LogMsgThrottled(LOG_TYPE_ERROR, __FILE__, __LINE__, "Character token %d unavailable for resolution", (int)e->a);
            return;
        }
        if (!AvValidate(t->agent))
            return;
        AvGetPosition(&e->pos, t->agent);
        // Moves the point by three quarters of the height: 60 for a height of 80.
        e->pos.z -= 0.75f * AvGetHeight(t->agent);
        break;
    }
    case 30:
    case 31: {
        auto it = m_data.positions.find(e->a);
        if (it == m_data.positions.end()) {
            LogMsgThrottled(LOG_TYPE_ERROR, __FILE__, __LINE__, "Position token %d unavailable for resolution", (int)e->a);
            return;
        }
        e->pos = it->second;
        // Kind 31 shifts the position by a character's height. If that character is missing, the
        // plain position stands and is not looked up again.
        if (e->kind == 31) {
            const CharToken *t = FindToken(e->c);
            if (!t)
                LogMsgThrottled(LOG_TYPE_ERROR, __FILE__, __LINE__, "Relative token %d unavailable for resolution", (int)e->c);
            else if (AvValidate(t->agent))
                e->pos.z -= AvGetHeight(t->agent);
        }
        break;
    }
    case 32:
        e->pos = m_startLookAt;
        break;
    }
    e->flags |= CINE_EVENT_RESOLVED;
}

void CinematicScript::UpdateLookAt() {
    if (!m_hasLookAt || m_lookAtTrack.front().time > m_time)
        return;
    auto &track = m_lookAtTrack;
    // Passed events are resolved one after another, each updating m_lookAt, because an event that
    // cannot be resolved falls back to it.
    while (track.size() >= 2 && track[1].time <= m_time) {
        track.pop_front();
        if (!(track.front().flags & CINE_EVENT_RESOLVED)) {
            ResolveLookAt(&track.front());
            m_lookAt = track.front().pos;
        }
    }
    LookAtEvent &cur = track.front();
    constexpr u32 FOLLOWS = CINE_EVENT_CHARACTER | CINE_EVENT_FOLLOW;
    // Kind 33 carries both flags and is looked up at each update, so the camera stays on a moving
    // character. A kind 29 event that has been reached keeps the position it last resolved to.
    if (!(cur.flags & CINE_EVENT_RESOLVED) || (cur.flags & FOLLOWS) == FOLLOWS)
        ResolveLookAt(&cur);
    LookAtEvent *next = track.size() >= 2 ? &track[1] : nullptr;
    // No glide without a next event, towards a cut, or away from a followed character.
    if (!next || (cur.flags & CINE_EVENT_FOLLOW) || !(next->flags & CINE_EVENT_LERP)) {
        m_lookAt = cur.pos;
    } else {
        // While the camera glides to a character its position is refreshed at each update, so the
        // move ends where the character is by then.
        if (!(next->flags & CINE_EVENT_RESOLVED) || (next->flags & CINE_EVENT_CHARACTER))
            ResolveLookAt(next);
        const float t = Factor(cur.time, next->time, next->flags);
        m_lookAt = {Lerp(cur.pos.x, next->pos.x, t), Lerp(cur.pos.y, next->pos.y, t), Lerp(cur.pos.z, next->pos.z, t)};
    }
    // Decided by the next event alone: following a character does not by itself count as moving.
    if (next && (next->flags & CINE_EVENT_LERP))
        m_flags |= CINE_FLAG_MOVING;
    else
        m_flags &= ~CINE_FLAG_MOVING;
}

void CinematicScript::GetCamera(Coord3f *eye, Coord3f *lookAt, float *fov, u32 *flags) {
    *lookAt = m_lookAt;
    float distance = m_angle.distance;
    // A zero distance would put the eye on the look-at point and leave no view direction, so the
    // last usable distance stands in.
    if (distance != 0 && std::isfinite(distance)) {
        m_lastDistance = distance;
    } else {
        // Once per script; otherwise a bad distance would log at each frame.
        if (!m_distanceLogged) {
            LogMsg(LOG_TYPE_ERROR,
                   "Cinematic Camera: mission=%d, t=%g, lookAt=(%g,%g,%g) cam=(%g,%g,%d) lookAtStart=(%g,%g,%g), flags=%x",
                   (int)MissionCliGetMission(), (double)m_time, (double)m_lookAt.x, (double)m_lookAt.y,
                   (double)m_lookAt.z, (double)m_angle.yaw, (double)m_angle.pitch, (int)m_angle.extra,
                   (double)m_startLookAt.x, (double)m_startLookAt.y, (double)m_startLookAt.z, m_flags);
            m_distanceLogged = true;
        }
        distance = m_lastDistance;
    }
    // The eye orbits the look-at point. At distance 1000, yaw 0 and pitch 0.5 it lies about 878
    // further along x and 479 lower in z.
    const float cy = std::cos(m_angle.yaw), sy = std::sin(m_angle.yaw);
    const float cp = std::cos(m_angle.pitch), sp = std::sin(m_angle.pitch);
    *eye = {m_lookAt.x + distance * cy * cp, m_lookAt.y + distance * sy * cp, m_lookAt.z - distance * sp};
    // Shifts the eye but not the look-at point, so the view tilts as well.
    eye->z -= m_heightOffset;
    *fov = FovWithin(m_fov, FOV_VIEW_MAX);
    // Only adds its bit; the caller sets the other flags and clears them beforehand.
    if (m_flags & CINE_FLAG_MOVING)
        *flags |= CINEMATIC_UPDATE_MOVING;
}

// ---- timed statements ----------------------------------------------------------------------------
const char16_t *CinematicScript::PoolText(u32 offset) const {
    // Offsets come from the script, so both the range and the coded text are checked; null tells
    // the caller to skip the statement. The pointer holds only until SetCharacterToken grows the
    // pool.
    if (offset >= m_data.pool.size())
        return nullptr;
    const char16_t *text = m_data.pool.data() + offset;
    return TextValidateCoded(text) ? text : nullptr;
}

const char16_t *CinematicScript::TokenName(u32 token) const {
    const CharToken *t = FindToken(token);
    return t ? PoolText(t->name) : nullptr;
}

void CinematicScript::PlaySound(u32 type, u32 file, u32 volume, const u32 *charToken, const u32 *posToken) {
    // File 0 means no sound and is not an error.
    if (!file)
        return;
    if (file > FILE_MAX_PATH_ID) {
        LogMsg(LOG_TYPE_ERROR, "Cinematic sound file %u out of range", file);
        return;
    }
    char16_t path[3];
    FileMakeArchivePath(file, path);
    u32 flags = type | 0x2000;
    HSound sound = nullptr;
    if (charToken) {
        // Execute passes types 1, 3 and 4, and only 4 has both low bits clear, so among the sounds
        // tied to a character just kind 19 gets this flag.
        if (!(type & 3))
            flags |= 0x10000;
        const CharToken *t = FindToken(*charToken);
        // An unbound token or a missing agent does not silence the sound: it plays without a
        // position.
        if (t && AvValidate(t->agent)) {
            Coord3f at;
            AvGetPosition(&at, t->agent);
            sound = SndPlay3d(path, flags, &at, 0.0f);
        } else {
            sound = SndPlay(path, flags);
        }
    } else if (posToken) {
        auto it = m_data.positions.find(*posToken);
        sound = it != m_data.positions.end() ? SndPlay3d(path, flags, &it->second, 0.0f) : SndPlay(path, flags);
    } else {
        sound = SndPlay(path, flags);
    }
    if (!sound)
        return;
    // Percent: 40 becomes 0.4, while 100 and more leave the sound as it started.
    if (volume < 100)
        SndSetHandleVolume(sound, (float)volume * 0.01f);
    // Kept so that the destructor can stop and close it; kind 19 also sees from the growth of this
    // list that a sound started.
    m_sounds.push_back(sound);
}

void CinematicScript::RepeatSequence(float time, u32 sequence, u32 count) {
    // The statements a repeat schedules, in script order, found once per sequence: a script
    // repeats a sequence many times and holds many statements.
    auto [at, added] = m_repeated.try_emplace(sequence);
    std::vector<u32> &indices = at->second;
    if (added)
        for (u32 i = 0; i < (u32)m_data.statements.size(); ++i) {
            const CineStatement &st = m_data.statements[i];
            // Kind 90 comes along too, so each round brings the statement that schedules the next
            // one.
            if (st.sequence == sequence && (st.kind == 90 || IsRepeatedKind(st.kind)))
                indices.push_back(i);
        }
    // One walk serves the whole round and only moves forward, so a statement whose time is before
    // its predecessor's still lands after it.
    CineTimedQueue<Timed>::Walk walk(m_timed);
    for (u32 i : indices) {
        const CineStatement &st = m_data.statements[i];
        if (!Schedule())
            return;
        // Times count from the repeat statement. With kind 90 at 4 seconds and a count of 3, its
        // copies fall at 8, 12 and 16 with counts 2, 1 and 0; the last schedules nothing, which
        // makes three extra rounds.
        walk.Insert({time + st.time, st.kind, st.sequence, st.kind == 90 ? count : st.a, st.b, st.c});
    }
}

void CinematicScript::Execute(const Timed &st) {
    const u32 a = st.a, b = st.b, c = st.c;
    // The agent of a character token; the character kinds do nothing for an unbound one.
    const CharToken *who = nullptr;
    switch (st.kind) {
    // The kinds whose first slot is a character token. Kinds 15 and 19 also name one but are not
    // listed, because their sound plays even when it is unbound.
    case 27: case 37: case 40: case 41: case 44:
    case 50: case 51: case 52: case 53: case 54: case 55: case 56: case 57: case 58:
        who = FindToken(a);
        if (!who)
            return;
        break;
    }
    switch (st.kind) {
    case 10: {
        UiMsgCinematicDelay delay = {(float)a / 1000.0f};
        WorldUiPost(UI_MSG_CINEMATIC_DELAY, &delay);
        break;
    }
    case 11:
    case 12: {
        // Opaque black, used by kind 11 and by kind 12 when its row does not exist.
        UiMsgCinematicFade fade = {(float)a * 0.001f, 0xFF000000, 7};
        if (st.kind == 12 && b < std::size(s_colors)) {
            const ColorRow &row = s_colors[b];
            // Row 3, {40, 140, 255, 35}, gives 0x23288CFF.
            fade.color = (u32)row.alpha << 24 | (u32)row.red << 16 | (u32)row.green << 8 | row.blue;
            fade.mode = row.mode;
        }
        WorldUiPost(UI_MSG_CINEMATIC_FADE, &fade);
        break;
    }
    case 13:
        if (a >= std::size(s_categoryTypes)) {
            LogMsg(LOG_TYPE_ERROR, "Cinematic sound category %u ignored", a);
            break;
        }
        // Percent, held to 100: 250 gives 1.0.
        SndSetTypeScale(s_categoryTypes[a], (float)(b > 100 ? 100 : b) * 0.01f, c);
        // Tells RestoreSound that the saved volumes have to go back.
        m_flags |= CINE_FLAG_SOUND_CHANGED;
        break;
    case 14: PlaySound(1, a, b, nullptr, nullptr); break;
    case 15: PlaySound(1, b, c, &a, nullptr); break;
    case 16: PlaySound(3, a, b, nullptr, nullptr); break;
    case 17: PlaySound(1, b, c, nullptr, &a); break;
    case 18: PlaySound(4, a, b, nullptr, nullptr); break;
    case 19: {
        // PlaySound returns nothing, so a longer list is the sign that a sound started. Without
        // the check, lip sync would attach to an older sound or read an empty list.
        const size_t before = m_sounds.size();
        PlaySound(4, b, c, &a, nullptr);
        const CharToken *t = FindToken(a);
        if (m_sounds.size() > before && t) {
            AvStartLipSync(t->agent, m_sounds.back());
            m_lipSync.push_back(t->agent);
        }
        break;
    }
    case 20:
        if (MapIsCreated())
            MapEnvFade(a, b, (float)c / 1000.0f);
        else
            LogMsg(LOG_TYPE_ERROR, "Cinematic environment fade with no map");
        break;
    case 21: {
        // A strength of 50 becomes 0.5 * 32 = 16.
        UiMsgCameraShake shake = {(float)a * 0.01f * 32.0f, (float)b / 1000.0f};
        WorldUiPost(UI_MSG_CAMERA_SHAKE, &shake);
        break;
    }
    case 22: {
        UiMsgCameraShakeEx shake = {(float)a, (float)b * 0.01f, (float)c / 1000.0f};
        WorldUiPost(UI_MSG_CAMERA_SHAKE_EX, &shake);
        break;
    }
    case 27:
        // A height of 100 gives an offset of 20, which GetCamera takes off the eye's z until kind
        // 28 clears it or another kind 27 replaces it.
        if (!AvValidate(who->agent))
            LogMsg(LOG_TYPE_ERROR, "Character token %d invalid agent", (int)a);
        else
            m_heightOffset = AvGetHeight(who->agent) - 80.0f;
        break;
    case 28:
        m_heightOffset = 0;
        break;
    case 34: {
        const char16_t *text = PoolText(a);
        if (!text) {
            LogMsg(LOG_TYPE_ERROR, "Cinematic text skipped: invalid coded text");
            break;
        }
        // Slot b is in seconds, the message in milliseconds.
        UiMsgCinematicText post = {text, b * 1000};
        WorldUiPost(UI_MSG_CINEMATIC_TEXT, &post);
        break;
    }
    case 37:
        AvCharFadeTo(who->agent, (float)b / 100.0f, c);
        break;
    case 40:
    case 41: {
        const char16_t *name = TokenName(a), *first = PoolText(b);
        const char16_t *second = st.kind == 41 ? PoolText(c) : nullptr;
        // Everything is checked before the first post, so a kind 41 with a bad second text shows
        // neither.
        if (!name || !first || (st.kind == 41 && !second)) {
            LogMsg(LOG_TYPE_ERROR, "Cinematic speech of token %u skipped: invalid coded text", a);
            break;
        }
        UiMsgCinematicText post = {TextEncode(CINE_TEXT_SPEECH, TEXT_PARAM_CODED_1, name, TEXT_PARAM_CODED_2, first, 0),
                                   10000};
        WorldUiPost(UI_MSG_CINEMATIC_TEXT, &post);
        // Only stored here: PostSpeech shows it when the sound system calls back.
        if (st.kind == 41)
            s_pendingSpeech = TextEncode(CINE_TEXT_SPEECH, TEXT_PARAM_CODED_1, name, TEXT_PARAM_CODED_2, second, 0);
        break;
    }
    case 44:
        AvCharShowWeapons(who->agent, b);
        break;
    case 50:
    case 51:
        AvCharPlayScriptedAnim(who->agent, b, st.kind == 51, 0);
        break;
    case 52:
    case 53:
        if (!c)
            LogMsg(LOG_TYPE_ERROR, st.kind == 52
                                       ? "CharacterAnimateOffset will choose a random animation if offset is 0!"
                                       : "CharacterAnimateLoopBeginOffset will choose a random animation if offset is 0!");
        AvCharPlayScriptedAnim(who->agent, b, st.kind == 53, c);
        break;
    case 54:
        AvCharStopScriptedAnim(who->agent);
        break;
    case 55:
    case 58:
        AvPlayDeformer(who->agent, b, st.kind == 58);
        break;
    case 56:
        AvStopDeformer(who->agent, b);
        break;
    case 57:
        AvSetDeformerWeight(who->agent, b, (float)c / 100.0f);
        break;
    case 76: {
        const char16_t *first = PoolText(a), *second = PoolText(b);
        if (!first || !second) {
            LogMsg(LOG_TYPE_ERROR, "Cinematic title skipped: invalid coded text");
            break;
        }
        // The texts point straight into the pool, which does not change during the post.
        UiMsgCinematicTitle title = {first, second, c};
        WorldUiPost(UI_MSG_CINEMATIC_TITLE, &title);
        break;
    }
    case 82:
        PostProcTransitionIn((float)a / 1000.0f);
        break;
    case 83:
        PostProcSetBloomTarget((float)a / 100.0f);
        break;
    case 84:
        PostProcSetLevels((float)a / 100.0f, (float)b / 100.0f);
        break;
    case 85:
        PostProcTransitionOut((float)a / 1000.0f);
        break;
    case 86: {
        // Blue comes first here, the reverse of ColorRow. A row that does not exist leaves the
        // tint black.
        u8 bgr[3] = {0, 0, 0};
        if (c < std::size(s_colors))
            bgr[0] = s_colors[c].blue, bgr[1] = s_colors[c].green, bgr[2] = s_colors[c].red;
        PostProcSetTint((float)a / 100.0f, bgr, (float)b / 100.0f);
        break;
    }
    case 89:
        if (MapIsCreated())
            MapShowTerrain(a);
        else
            LogMsg(LOG_TYPE_ERROR, "Cinematic terrain switch with no map");
        break;
    case 90:
        // Slot a holds the rounds still to come, and zero ends the chain. The test also keeps a -
        // 1 from wrapping round to a huge count.
        if (a)
            RepeatSequence(st.time, st.sequence, a - 1);
        break;
    default:  // 1: a marker
        break;
    }
}
