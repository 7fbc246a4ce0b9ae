// Walking: the movement keys, the mouse on the ground and the gamepad stick become movement
// requests of the controlled character. The character client moves the agent at once and sends
// the messages; walking decides when a new message is worth sending.
#include "Client/Ui/Game/GmWalk.h"

#include <cmath>
#include <algorithm>
#include <cstring>
#include <limits>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Time.h"
#include "Client/AgentView/AvView.h"
#include "Client/Char/CharCli.h"
#include "Client/Char/CharCliQuery.h"
#include "Client/Param/Param.h"
#include "Client/Ui/Game/GmCam.h"
#include "Client/Ui/Game/GmView.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapFile.h"

namespace {

// Key states and tap states share these indexes.
constexpr unsigned KEYSTATES = 7;
// The index of a key is also the parameter of its tap timer, so a new key needs its entry here and
// a higher KEYSTATES. Only KEY_FORWARD and KEY_BACKWARD are ever armed as taps.
enum : unsigned {
    KEY_AUTORUN,
    KEY_FORWARD,
    KEY_BACKWARD,
    KEY_STRAFE_NEG,
    KEY_STRAFE_POS,
    KEY_TURN_POS,
    KEY_TURN_NEG,
};

enum : u32 {
    OPTION_DOUBLE_TAP  = 0x1,
    OPTION_DISENGAGED  = 0x2,   // a point move or a stop is in progress
};

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kPi = 3.14159265f;
// A direction move aims at a point this far ahead. As the target is renewed once it is nearer than
// 256 units, a straight walk covers about 512 units per message.
constexpr float kMoveDistance = 768;
constexpr float kTurnAroundDistance = 2.0f;
// The turn speed at rate 1: 120 degrees per second, a full circle in three seconds.
constexpr float kTurnRadiansPerSecond = 2.0943952f;
constexpr float kTapSeconds = 0.2f;
constexpr int kMouseWalkMs = 750;
constexpr int kMouseSteerMs = 100;
constexpr int kStickMs = 16;
constexpr int kTurnAroundMs = 500;
// A squared distance: 256 units.
constexpr float kNearTarget2 = 65536;
constexpr int kSendWindowMs = 500;
constexpr int kSendEarlyMs = 249;
// Squared distance between two unit vectors, 2 - 2 * cos(angle): 0.268 is a deviation of about 30
// degrees, and 0.0003 below is about 1 degree.
constexpr float kDiffEarly = 0.268f;
constexpr float kDiffLate = 0.0003f;
constexpr int kLocalMoveMs = 50;
// Squared as well: about 0.032 in screen coordinates that run from -1 to 1.
constexpr float kMouseMoveMin2 = 0.001f;
constexpr float kFarPlane = 48000;
constexpr unsigned kMissionStartType = 1;

// The target of the last movement message; plane -1 for a direction move.
struct Target {
    float x, y;
    int plane;
};

// The state of walking for one player. Times are in milliseconds, and except for lastSendTime a
// time of 0 means that nothing is running.
struct Walk {
    u32 playerId;
    u32 options;
    // Bit 1 is the walking button, set by a hold or a ground click; bits 2 and 4 are copied from
    // GmWalkMouseDown. Bits 1 and 4 together walk forward.
    u32 mouseButtons;
    BOOL keys[KEYSTATES];
    BOOL tapPending[KEYSTATES];
    BOOL turnAroundPending;
    // Outlives turnAroundPending: the request is done in one step, but the camera's key mode stays
    // on until 500 ms after this time.
    u32 turnAroundTime;
    float mousePoint[2];
    // 0 until the cursor moves or the ground is clicked; a button that is merely held does not
    // walk before that.
    u32 mouseWalkTime;
    BOOL mouseSteering;
    float stick[2];
    BOOL stickActive;
    u32 stickTime;
    // Infinity equals no real target, so the first move always passes the duplicate checks.
    Target lastTarget = {kInf, kInf, 0};
    u32 lastSendTime;
    // The axes and the turn rate of the last keyboard step. A difference from these is what
    // triggers a message.
    int prevForward, prevStrafe;
    float prevTurn;
    // Seconds spent turning while moving; infinity after turning on the spot, which makes
    // TurnScale give the full rate.
    float turnTime;
    float rotation, rotationCos = 1, rotationSin;
    // Mirrors CAM_MODE_KEY_MOVE of the camera, so the mode is switched only when it changes.
    BOOL keyboardMoving;
};
Walk s_walk;

// ---- the real calls ------------------------------------------------------------------------------

u32 RealPlayerAgent(u32 playerId) {
    const AgentId agent = CharCliPlayerGetAgent(playerId);
    return agent && AgentIsValid(agent) ? agent : 0;
}

void RealAgentPoint(u32 agent, AgentPoint *out) {
    AgentGetPoint(out, agent);
}

BOOL RealAgentIsStill(u32 agent) {
    float v[2];
    AgentGetVelocity(v, agent);
    return v[0] == 0 && v[1] == 0;
}

void RealCharGetMoveDirection(float out[2]) {
    CharCliGetControlledFacing(out);
}

void RealCamGetLookVector(Coord3f *out) {
    GmCamGetLookVector(out, FALSE);
}

u32 ProjectionMode() {
    return GmCamGetMode(CAM_MODE_CINEMATIC) || ParamGetFlag(PARAM_OLDFOV) ? 0u : u32(GR_PERSPECTIVE_VERTICAL);
}

// The ray through the screen point (-1..1) between the near and the far plane of the view's
// projection, the one picking uses, against the map's props and terrain.
BOOL RealScreenRay(const float point[2], AgentPoint *hit) {
    const FrameId view = GmViewGetFrame();
    Coord3f eye, target;
    float fov;
    if (!MapIsCreated() || !view || !GmViewGetProjection(&eye, &target, &fov) || !std::isfinite(point[0]) ||
        !std::isfinite(point[1]))
        return FALSE;
    // The ray needs its own projection and view, so the current ones are saved here and restored
    // below. There must be no return between the pushes and the pops.
    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformPush(GR_TRANSFORM_VIEW);
    FrameSetProjection(view, fov, kFarPlane, ProjectionMode());
    // Up is negative z in this world.
    const Coord3f up = {0, 0, -1};
    GrTransformSetIdentity(GR_TRANSFORM_VIEW);
    GrTransformLookAt(GR_TRANSFORM_VIEW, &eye, &target, &up);
    Coord3f nearPoint, farPoint;
    GrTransformScreenToWorld(&nearPoint, point[0], point[1], FALSE);
    GrTransformScreenToWorld(&farPoint, point[0], point[1], TRUE);
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
    Coord3f dir = {farPoint.x - nearPoint.x, farPoint.y - nearPoint.y, farPoint.z - nearPoint.z};
    const float length = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
    // Written as a negation so that a NaN length is refused too.
    if (!(length > 0) || !std::isfinite(length))
        return FALSE;
    dir = {dir.x / length, dir.y / length, dir.z / length};
    Coord3f at;
    u32 pathMap;
    // The path map found here becomes the plane of the hit, which MoveToPoint compares along with
    // x and y.
    if (!MapQueryIntersect(&nearPoint, &dir, &at, &pathMap))
        return FALSE;
    *hit = {at.x, at.y, pathMap, nullptr};
    return TRUE;
}

void RealShowTargetCursor(const AgentPoint *point) {
    if (AvIsInitialized())
        AvShowTargetCursor(point);
}

BOOL RealKeyHeld(u32 action) {
    unsigned index = 0;
    u32 osKey;
    // An action can be bound to several keys; one of them being down is enough.
    while (FrameKeyEnumOsKeys(action, &index, &osKey))
        if (FrameIsKeyDown(osKey))
            return TRUE;
    return FALSE;
}

BOOL RealMissionStart(unsigned index, AgentPoint *out) {
    if (!MapIsCreated())
        return FALSE;
    const MapMissionStart *start = MapGetMissionStart(kMissionStartType, index);
    if (!start)
        return FALSE;
    *out = {start->x, start->y, 0, nullptr};
    return TRUE;
}

// The entries are matched by position, so their order must be that of the fields of GmWalkCalls.
const GmWalkCalls s_real = {
    TimeGetMs,
    RealPlayerAgent,
    RealAgentPoint,
    RealAgentIsStill,
    RealCharGetMoveDirection,
    CharCliIsControlledFrozen,
    CharCliMoveInDirection,
    CharCliWalkToPoint,
    CharCliMoveToPoint,
    CharCliSendStopPoint,
    CharCliSetRotation,
    CharCliSetFacingDirection,
    GmCamSetMode,
    GmCamNoteKeyMove,
    GmCamIsFreeLook,
    RealCamGetLookVector,
    RealScreenRay,
    RealShowTargetCursor,
    RealKeyHeld,
    EventTimerAdd,
    EventTimerRemove,
    RealMissionStart,
};
// The walking logic reaches the clock, character, camera and timers through this table, which lets
// a test replace them all at once.
const GmWalkCalls *s_calls = &s_real;

// ---- helpers -------------------------------------------------------------------------------------

// Stored times are at least 1: 0 means none.
u32 Stamp(u32 now) {
    return now ? now : 1;
}

// The unsigned subtraction survives the wrap of the clock: from 0xFFFFFFF0 to 0x10 gives 32 ms. It
// holds for gaps below 2^31 ms, about 24 days.
int Since(u32 now, u32 then) {
    return int(now - then);
}

// On a zero, infinite or NaN length v is left as it was and the result is false.
bool Normalize(float v[2]) {
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1]);
    if (!(length > 0) || !std::isfinite(length))
        return false;
    v[0] /= length;
    v[1] /= length;
    return true;
}

// The camera's look direction on the ground; false when it looks straight down.
bool CameraDirection(float out[2]) {
    Coord3f look;
    s_calls->camGetLookVector(&look);
    out[0] = look.x;
    out[1] = look.y;
    return Normalize(out);
}

// Keeps the present facing when the camera has no direction on the ground.
void TurnToCamera() {
    float dir[2];
    if (CameraDirection(dir))
        s_calls->charSetMoveDirection(dir);
}

// True when a message went out. A zero direction (walking onto the agent's own point) is skipped.
bool SendMove(const AgentPoint &position, const float direction[2], float distance, int forward, int strafe,
              BOOL send) {
    float dir[2] = {direction[0], direction[1]};
    if (!Normalize(dir))
        return false;
    const float tx = position.x + dir[0] * distance, ty = position.y + dir[1] * distance;
    Target &last = s_walk.lastTarget;
    // The same target again says nothing new. An agent at (100, 200) heading along (1, 0) aims at
    // (868, 200) each time until it has moved.
    if (tx == last.x && ty == last.y && last.plane == -1)
        return false;
    // A local move must not touch the last target: CheckTarget has to go on measuring against what
    // was last sent.
    if (send)
        last = {tx, ty, -1};
    s_calls->charMove(dir, distance, forward, strafe, send);
    // False for a local move, so that the caller does not restart the send window.
    return send != 0;
}

void Stop() {
    // With the target at infinity the next move is never taken for a repeat, and CheckTarget asks
    // for a new message at once.
    s_walk.lastTarget = {kInf, kInf, 0};
    s_calls->charStop();
}

void MoveToPoint(const AgentPoint &point) {
    Target &last = s_walk.lastTarget;
    // Clicking the same point again sends nothing, unless a stop or another move came in between.
    if (point.x == last.x && point.y == last.y && int(point.plane) == last.plane)
        return;
    last = {point.x, point.y, int(point.plane)};
    s_calls->charWalkToPoint(&point);
}

// The character client refuses a rate outside -1..1; ours never leaves it.
bool SetRotation(float rate) {
    rate = std::fmax(-1.0f, std::fmin(1.0f, rate));
    // Reports only real changes; StepKeyboard treats true as a reason to send a new movement
    // message.
    if (rate == s_walk.rotation)
        return false;
    s_walk.rotation = rate;
    s_walk.rotationCos = std::cos(rate);
    s_walk.rotationSin = std::sin(rate);
    s_calls->charSetRotation(rate);
    return true;
}

// The double-tap window of a key has passed, so its next press counts as a first press again.
void TapTimer(const EventHdr *, const void *payload) {
    EventTimerPayload timer;
    memcpy(&timer, payload, sizeof(timer));
    const struct {
        u32 code;
    } evt = {timer.param};
    ASSERT(evt.code < KEYSTATES);
    if (s_walk.options & OPTION_DOUBLE_TAP)
        s_walk.tapPending[evt.code] = FALSE;
}

// The flag and the timer go together. A timer left running would end the window of a later tap too
// early.
void ClearTap(unsigned index) {
    if (!s_walk.tapPending[index])
        return;
    s_walk.tapPending[index] = FALSE;
    s_calls->timerRemove(TapTimer, index);
}

void ArmTap(unsigned index) {
    s_walk.tapPending[index] = TRUE;
    s_calls->timerAdd(kTapSeconds, TapTimer, index);
}

void ClearTaps() {
    for (unsigned i = 0; i < KEYSTATES; ++i)
        ClearTap(i);
}

// The backward tap goes with it, so that a later single press does not turn again.
void TurnAroundRequest() {
    // The tap is cleared before the button test, so it is used up even when a held mouse button
    // drops the request.
    ClearTap(KEY_BACKWARD);
    if (s_walk.mouseButtons)
        return;
    s_walk.turnAroundPending = TRUE;
    s_walk.turnAroundTime = Stamp(s_calls->nowMs());
}

void EndSteering() {
    s_walk.mouseSteering = FALSE;
    s_calls->camSetMode(CAM_MODE_MOUSE_MOVE, FALSE);
}

bool Disengaged() {
    return (s_walk.options & OPTION_DISENGAGED) != 0;
}

// ---- the per-frame step --------------------------------------------------------------------------

// Mouse walking: towards the held cursor, every 750 ms and every 100 ms once steering.
void StepMouse(const AgentPoint &position, u32 now) {
    const int since = Since(now, s_walk.mouseWalkTime);
    if (since < kMouseWalkMs && !(s_walk.mouseSteering && since >= kMouseSteerMs))
        return;
    AgentPoint hit;
    // A missed ray or a disengaged state sends nothing, but steering and the clock below still
    // advance, so the next try comes after 100 ms.
    if (!Disengaged() && s_calls->screenRay(s_walk.mousePoint, &hit)) {
        // Only the direction to the cursor counts: the target lies 768 units away, whether the
        // cursor is near or far.
        const float dir[2] = {hit.x - position.x, hit.y - position.y};
        SendMove(position, dir, kMoveDistance, 1, 0, TRUE);
    }
    // Reaching this line takes a hold of 750 ms, so mouseSteering tells a hold from a click.
    // GmWalkMouseUp relies on it to stop the walk only after a hold.
    if (!s_walk.mouseSteering) {
        s_walk.mouseSteering = TRUE;
        s_calls->camSetMode(CAM_MODE_MOUSE_MOVE, TRUE);
    }
    s_walk.mouseWalkTime = Stamp(now);
}

void StepTurnAround(const AgentPoint &position) {
    // Cleared first, so the request is spent even if the camera looks straight down and no turn is
    // made.
    s_walk.turnAroundPending = FALSE;
    SetRotation(0);
    float dir[2];
    if (!CameraDirection(dir))
        return;
    dir[0] = -dir[0];
    dir[1] = -dir[1];
    // Two units are just enough of a walk to send the new heading; the facing is then set to the
    // same direction.
    SendMove(position, dir, kTurnAroundDistance, 1, 0, TRUE);
    s_calls->charSetMoveDirection(dir);
}

void StepStick(const AgentPoint &position, u32 now) {
    const bool zero = s_walk.stick[0] == 0 && s_walk.stick[1] == 0;
    // A stickTime of 0 sends at once on the first deflection; afterwards messages are at least 16
    // ms apart.
    if (!zero && (!s_walk.stickTime || Since(now, s_walk.stickTime) >= kStickMs) && !Disengaged()) {
        Coord3f look;
        s_calls->camGetLookVector(&look);
        // The stick angle relative to straight up, added to the camera's heading. Stick (0, 1)
        // gives 90 - 90 = 0 degrees, along the view; (1, 0) gives 90 degrees less than the
        // heading. The amount of deflection does not matter.
        const float angle = std::atan2(s_walk.stick[1], s_walk.stick[0]) - kPi / 2 + std::atan2(look.y, look.x);
        const float dir[2] = {std::cos(angle), std::sin(angle)};
        SendMove(position, dir, kMoveDistance, 1, 0, TRUE);
        s_walk.stickTime = Stamp(now);
    }
    if (!s_walk.stickActive) {
        s_calls->camSetMode(CAM_MODE_STICK_MOVE, TRUE);
        s_walk.stickActive = TRUE;
    } else if (zero) {
        // The stick is back at zero: face along the camera, leave the stick mode and stop.
        // Clearing stickActive hands the following steps back to the keyboard.
        TurnToCamera();
        s_calls->camSetMode(CAM_MODE_STICK_MOVE, FALSE);
        Stop();
        s_walk.stickActive = FALSE;
        s_walk.stickTime = 0;
    }
}

// The turn rate while moving grows with the seconds the turn has lasted: 51 degrees per second in
// the first half second, then about 68 and 90, and 120 from one second on.
float TurnScale(float held) {
    if (held < 0.5f)
        return 0.425f;
    if (held < 0.75f)
        return 0.565f;
    if (held < 1.0f)
        return 0.752f;
    return 1.0f;
}

// Whether the movement m still heads for the last target closely enough not to resend.
struct SendCheck {
    bool resend;
    float diff2;   // squared difference of m and the unit vector to the last target (0: unknown)
};

SendCheck CheckTarget(const AgentPoint &position, const float m[2], u32 now, bool rotationChanged) {
    if (rotationChanged)
        return {true, 0};
    const Target &last = s_walk.lastTarget;
    // After a stop there is no target to head for.
    if (!std::isfinite(last.x) || !std::isfinite(last.y))
        return {true, 0};
    const float dx = last.x - position.x, dy = last.y - position.y;
    const float distance2 = dx * dx + dy * dy;
    // Renews the target well before the agent gets there. It also keeps the length below from
    // being zero.
    if (distance2 < kNearTarget2)
        return {true, 0};
    const float length = std::sqrt(distance2);
    // Compares two unit vectors, so m must be normalized. Walking past the target's line changes
    // this even if the keys stay the same.
    const float ex = dx / length - m[0], ey = dy / length - m[1];
    const float diff2 = ex * ex + ey * ey;
    const int since = Since(now, s_walk.lastSendTime);
    // Up to 249 ms after a message nothing is resent for a deviation; from 250 to 499 ms it takes
    // about 30 degrees; from 500 ms about 1 degree is enough.
    if (since < kSendWindowMs)
        return {since > kSendEarlyMs && diff2 >= kDiffEarly, diff2};
    return {diff2 >= kDiffLate, diff2};
}

void CameraMoving(int forward, int strafe, float rate, u32 now) {
    bool moving = forward || strafe || rate != 0;
    // Keeps the key mode on for 500 ms after a turn-around request, even with no key held.
    if (s_walk.turnAroundTime) {
        if (Since(now, s_walk.turnAroundTime) < kTurnAroundMs)
            moving = true;
        else
            s_walk.turnAroundTime = 0;
    }
    if (moving != (s_walk.keyboardMoving != 0)) {
        s_walk.keyboardMoving = moving;
        s_calls->camSetMode(CAM_MODE_KEY_MOVE, moving);
    }
}

// d comes in as the character's facing and is changed here, first to the camera's direction and
// then by the turn, so that the movement below uses the facing of this very step.
void StepKeyboard(u32 agent, const AgentPoint &position, float d[2], float elapsed, u32 now) {
    const BOOL *keys = s_walk.keys;
    const BOOL freeLook = s_calls->camIsFreeLook();
    // The mask 5 is the walking button together with bit 4. With the backward key held as well the
    // two cancel to 0.
    int forward = (keys[KEY_AUTORUN] || keys[KEY_FORWARD] || (s_walk.mouseButtons & 5) == 5) ? 1 : 0;
    forward -= keys[KEY_BACKWARD] ? 1 : 0;
    int strafe = (keys[KEY_STRAFE_POS] ? 1 : 0) - (keys[KEY_STRAFE_NEG] ? 1 : 0);
    int turn = (keys[KEY_TURN_POS] ? 1 : 0) - (keys[KEY_TURN_NEG] ? 1 : 0);
    if ((s_walk.mouseButtons & 4) && !freeLook) {
        // A strafe key and the opposite turn key together still strafe at one speed.
        strafe = std::max(-1, std::min(1, strafe + (keys[KEY_TURN_NEG] ? 1 : 0) - (keys[KEY_TURN_POS] ? 1 : 0)));
        turn = 0;
    }
    const bool moving = forward || strafe;
    // Turning on the spot needs an agent that stands still and is not frozen; while moving, the
    // turn is kept.
    if (!moving && turn && !(s_calls->agentIsStill(agent) && !s_calls->charIsFrozen()))
        turn = 0;
    // Idle, unless the camera's key mode is still on (held after a turn-around): it must go off.
    if (!moving && !turn && !s_walk.prevForward && !s_walk.prevStrafe && s_walk.prevTurn == 0 &&
        !s_walk.keyboardMoving)
        return;
    // Told to the camera once per turn, at its first step.
    if (turn && s_walk.prevTurn == 0)
        s_calls->camNoteKeyMove();
    // Setting off from rest aligns the facing with the camera. If the player was already turning
    // on the spot, keyboardMoving is set and the facing reached by the turn is kept.
    if (moving && !s_walk.keyboardMoving && !Disengaged() && !freeLook) {
        float look[2];
        if (CameraDirection(look)) {
            s_calls->charSetMoveDirection(look);
            d[0] = look[0];
            d[1] = look[1];
        }
    }

    float rate = float(turn);
    if (!turn) {
        s_walk.turnTime = 0;
    } else if (moving) {
        // Scaled by the time before this step, so a turn begun while walking starts at 0.425.
        rate *= TurnScale(s_walk.turnTime);
        s_walk.turnTime += elapsed;
    } else {
        // A turn begun on the spot keeps its full rate when the player starts to walk during it.
        s_walk.turnTime = kInf;
    }

    if (!Disengaged() && rate != 0) {
        // At rate 1 a step of 0.05 s turns by 6 degrees. The zero elapsed time passed by the point
        // moves turns by nothing.
        const float angle = std::atan2(d[1], d[0]) + elapsed * rate * kTurnRadiansPerSecond;
        d[0] = std::cos(angle);
        d[1] = std::sin(angle);
        s_calls->charSetMoveDirection(d);
    }

    // The facing turned clockwise by a quarter in x and y: (0, 1) gives (1, 0). A positive strafe
    // goes this way, a positive turn the other.
    const float side[2] = {d[1], -d[0]};
    float m[2];
    if (forward && strafe) {
        // Forward weighs twice as much as the strafe, backward the same. Facing (1, 0) with both
        // axes at 1 gives (2, -1), about 27 degrees off the facing; going backward it is 45
        // degrees.
        const float weight = forward > 0 ? 2.0f * forward : float(forward);
        m[0] = weight * d[0] + strafe * side[0];
        m[1] = weight * d[1] + strafe * side[1];
        if (!Normalize(m))
            m[0] = m[1] = 0;
    } else {
        m[0] = forward * d[0] + strafe * side[0];
        m[1] = forward * d[1] + strafe * side[1];
    }

    // While disengaged neither a move, a stop nor a rotation is sent, as it would break off the
    // point move in progress.
    if (!Disengaged()) {
        const bool rotationChanged = SetRotation(rate);
        SendCheck check = {false, 0};
        // The end of a turn counts as a change as well: when standing it sends a stop, when
        // walking the final heading.
        if (forward != s_walk.prevForward || strafe != s_walk.prevStrafe || (rate == 0 && s_walk.prevTurn != 0))
            check.resend = true;
        else if (moving)
            check = CheckTarget(position, m, now, rotationChanged);
        bool sent = false;
        if (check.resend) {
            if (moving) {
                sent = SendMove(position, m, kMoveDistance, forward, strafe, TRUE);
            } else {
                Stop();
                sent = true;
            }
        } else if (moving && s_walk.lastTarget.plane == -1 && Since(now, s_walk.lastSendTime) >= kLocalMoveMs &&
                   check.diff2 >= kDiffLate) {
            // Between messages the local agent follows the keys.
            SendMove(position, m, kMoveDistance, forward, strafe, FALSE);
        }
        // A rotation change restarts the window even if no move went out. Local moves do not, so
        // they can follow each other in every step.
        if (sent || rotationChanged)
            s_walk.lastSendTime = now;
    }
    // Recorded even while disengaged. Keys released in that state are then no change for the next
    // step, which would otherwise send a stop.
    s_walk.prevForward = forward;
    s_walk.prevStrafe = strafe;
    s_walk.prevTurn = rate;
    CameraMoving(forward, strafe, rate, now);
}

}  // namespace

// ---- lifecycle -----------------------------------------------------------------------------------

void GmWalkSetCallsForTest(const GmWalkCalls *calls) {
    s_calls = calls ? calls : &s_real;
}

// Releases all input and switches off only the camera modes that walking has on. The previous axes
// stay, so the next keyboard step sees the released keys as a change and can send the stop.
void GmWalkReset() {
    ClearTaps();
    for (BOOL &key : s_walk.keys)
        key = FALSE;
    s_walk.turnAroundPending = FALSE;
    s_walk.turnAroundTime = 0;
    if (s_walk.keyboardMoving) {
        s_walk.keyboardMoving = FALSE;
        s_calls->camSetMode(CAM_MODE_KEY_MOVE, FALSE);
    }
    s_walk.mousePoint[0] = s_walk.mousePoint[1] = 0;
    s_walk.mouseButtons = 0;
    s_walk.mouseWalkTime = 0;
    if (s_walk.mouseSteering) {
        s_walk.mouseSteering = FALSE;
        s_calls->camSetMode(CAM_MODE_MOUSE_MOVE, FALSE);
    }
    s_walk.stick[0] = s_walk.stick[1] = 0;
    s_walk.stickTime = 0;
    if (s_walk.stickActive) {
        s_walk.stickActive = FALSE;
        s_calls->camSetMode(CAM_MODE_STICK_MOVE, FALSE);
    }
}

void GmWalkSetPlayer(u32 playerId) {
    GmWalkReset();
    s_walk.playerId = playerId;
}

// The next player starts from nothing: no axes, rotation or target of this one.
void GmWalkShutdown() {
    // Must come before the state is wiped: afterwards nothing would tell which tap timers and
    // camera modes are still on.
    GmWalkReset();
    s_walk = Walk{};
}

void GmWalkSetDoubleTap(BOOL enabled) {
    // Runs before the option changes, so no window opened under the old setting carries over.
    ClearTaps();
    if (enabled)
        s_walk.options |= OPTION_DOUBLE_TAP;
    else
        s_walk.options &= ~OPTION_DOUBLE_TAP;
}

// ---- keys ----------------------------------------------------------------------------------------

void GmWalkKeyDown(u32 key, int *handled) {
    BOOL *keys = s_walk.keys;
    const bool doubleTap = (s_walk.options & OPTION_DOUBLE_TAP) != 0;
    switch (key) {
    case GM_WALK_KEY_STRAFE_NEG:
        keys[KEY_STRAFE_NEG] = TRUE, keys[KEY_STRAFE_POS] = FALSE;
        break;
    case GM_WALK_KEY_STRAFE_POS:
        keys[KEY_STRAFE_POS] = TRUE, keys[KEY_STRAFE_NEG] = FALSE;
        break;
    case GM_WALK_KEY_TURN_POS:
        keys[KEY_TURN_POS] = TRUE, keys[KEY_TURN_NEG] = FALSE;
        break;
    case GM_WALK_KEY_TURN_NEG:
        keys[KEY_TURN_NEG] = TRUE, keys[KEY_TURN_POS] = FALSE;
        break;
    case GM_WALK_KEY_BACKWARD:
        if (doubleTap) {
            if (s_walk.tapPending[KEY_BACKWARD])
                TurnAroundRequest();
            else
                ArmTap(KEY_BACKWARD);
        }
        // The key also counts as held after a double tap, so backward movement follows the
        // turn-around for as long as it is down.
        keys[KEY_BACKWARD] = TRUE, keys[KEY_AUTORUN] = FALSE, keys[KEY_FORWARD] = FALSE;
        break;
    case GM_WALK_KEY_FORWARD:
        if (doubleTap && s_walk.tapPending[KEY_FORWARD]) {
            ClearTap(KEY_FORWARD);
            // Autorun replaces the forward key state, so releasing the key does not end the run. A
            // later single press does, by switching back to plain forward.
            keys[KEY_AUTORUN] = TRUE, keys[KEY_FORWARD] = FALSE;
        } else {
            if (doubleTap)
                ArmTap(KEY_FORWARD);
            keys[KEY_FORWARD] = TRUE, keys[KEY_AUTORUN] = FALSE;
        }
        keys[KEY_BACKWARD] = FALSE;
        break;
    case GM_WALK_KEY_TURN_AROUND:
        TurnAroundRequest();
        break;
    case GM_WALK_KEY_AUTORUN:
        keys[KEY_AUTORUN] = !keys[KEY_AUTORUN];
        keys[KEY_FORWARD] = keys[KEY_BACKWARD] = FALSE;
        break;
    default:
        return;
    }
    *handled = 1;
    s_walk.options &= ~OPTION_DISENGAGED;
}

// When a key goes up, the opposite one takes over if it is still physically held: hold one turn
// key, press and release the other, and the first turn resumes.
void GmWalkKeyUp(u32 key, int *handled) {
    BOOL *keys = s_walk.keys;
    switch (key) {
    case GM_WALK_KEY_STRAFE_NEG:
        keys[KEY_STRAFE_NEG] = FALSE, keys[KEY_STRAFE_POS] = s_calls->keyHeld(GM_WALK_KEY_STRAFE_POS);
        break;
    case GM_WALK_KEY_STRAFE_POS:
        keys[KEY_STRAFE_POS] = FALSE, keys[KEY_STRAFE_NEG] = s_calls->keyHeld(GM_WALK_KEY_STRAFE_NEG);
        break;
    case GM_WALK_KEY_TURN_POS:
        keys[KEY_TURN_POS] = FALSE, keys[KEY_TURN_NEG] = s_calls->keyHeld(GM_WALK_KEY_TURN_NEG);
        break;
    case GM_WALK_KEY_TURN_NEG:
        keys[KEY_TURN_NEG] = FALSE, keys[KEY_TURN_POS] = s_calls->keyHeld(GM_WALK_KEY_TURN_POS);
        break;
    case GM_WALK_KEY_BACKWARD:
        keys[KEY_BACKWARD] = FALSE, keys[KEY_FORWARD] = s_calls->keyHeld(GM_WALK_KEY_FORWARD);
        break;
    case GM_WALK_KEY_FORWARD:
        keys[KEY_FORWARD] = FALSE, keys[KEY_BACKWARD] = s_calls->keyHeld(GM_WALK_KEY_BACKWARD);
        break;
    case GM_WALK_KEY_TURN_AROUND:
    // Both act on the press alone; the release is only marked as handled.
    case GM_WALK_KEY_AUTORUN:
        break;
    default:
        return;
    }
    *handled = 1;
}

// ---- the per-frame step --------------------------------------------------------------------------

void GmWalkUpdate(float elapsedSeconds) {
    if (!s_walk.playerId)
        return;
    const u32 agent = s_calls->playerAgent(s_walk.playerId);
    if (!agent)
        return;
    AgentPoint position;
    s_calls->agentPoint(agent, &position);
    float d[2];
    s_calls->charGetMoveDirection(d);
    const u32 now = s_calls->nowMs();

    // Exactly the walking button: with bit 4 added the step goes on to the keyboard, where the two
    // buttons mean forward.
    if (s_walk.mouseButtons == 1 && s_walk.mouseWalkTime) {
        StepMouse(position, now);
        return;
    }
    if (s_walk.turnAroundPending) {
        StepTurnAround(position);
        return;
    }
    // stickActive keeps this branch alive for one more step after the stick returns to zero, which
    // is when StepStick stops the walk.
    if (s_walk.stickActive || s_walk.stick[0] != 0 || s_walk.stick[1] != 0) {
        StepStick(position, now);
        return;
    }
    StepKeyboard(agent, position, d, elapsedSeconds, now);
}

void GmWalkSetStick(const float stick[2]) {
    // A pad reporting garbage is no deflection.
    const bool valid = std::isfinite(stick[0]) && std::isfinite(stick[1]);
    s_walk.stick[0] = valid ? stick[0] : 0;
    s_walk.stick[1] = valid ? stick[1] : 0;
    s_walk.options &= ~OPTION_DISENGAGED;
}

// ---- mouse ---------------------------------------------------------------------------------------

void GmWalkMouseDown(u32 buttons, BOOL forceRelease) {
    // The caller's bit 1 is ignored; only a hold, a ground click and the button's release change
    // it.
    s_walk.mouseButtons = (s_walk.mouseButtons & 1) | (buttons & 6);
    if (forceRelease)
        s_walk.options &= ~OPTION_DISENGAGED;
    if ((s_walk.mouseButtons & 6) && s_walk.mouseSteering && (!Disengaged() || forceRelease)) {
        TurnToCamera();
        EndSteering();
        Stop();
    }
}

void GmWalkMouseHold() {
    if (!s_walk.playerId)
        return;
    s_walk.options &= ~OPTION_DISENGAGED;
    s_walk.mouseButtons |= 1;
    s_walk.mousePoint[0] = s_walk.mousePoint[1] = 0;
    // The clock starts with the first cursor movement, in GmWalkMouseMove.
    s_walk.mouseWalkTime = 0;
    s_walk.turnAroundPending = FALSE;
    s_walk.keys[KEY_AUTORUN] = FALSE;
}

void GmWalkMouseUp() {
    s_walk.mouseButtons &= ~1u;
    s_walk.mousePoint[0] = s_walk.mousePoint[1] = 0;
    s_walk.mouseWalkTime = 0;
    // After a short click there is no stop, so the walk to the clicked point goes on.
    if (!s_walk.mouseSteering)
        return;
    // Steering ends with the button even while disengaged: the camera must not stay in its mode.
    if (!Disengaged()) {
        TurnToCamera();
        EndSteering();
        Stop();
    } else {
        EndSteering();
    }
}

void GmWalkMouseMove(const float point[2]) {
    if (!std::isfinite(point[0]) || !std::isfinite(point[1]))
        return;
    // The reference point stays when a move is too small, so slow movement adds up: after 0.02
    // nothing happens, after 0.04 in total (squared 0.0016) it counts.
    const float dx = point[0] - s_walk.mousePoint[0], dy = point[1] - s_walk.mousePoint[1];
    if (dx * dx + dy * dy < kMouseMoveMin2)
        return;
    s_walk.mousePoint[0] = point[0];
    s_walk.mousePoint[1] = point[1];
    if (!(s_walk.mouseButtons & 1))
        return;
    // Only the first move starts the clock; restarting it on each one would put off the walk for
    // as long as the cursor moves.
    if (!s_walk.mouseWalkTime)
        s_walk.mouseWalkTime = Stamp(s_calls->nowMs());
    s_walk.options &= ~OPTION_DISENGAGED;
    s_walk.keys[KEY_AUTORUN] = FALSE;
}

void GmWalkClickGround(const float point[2]) {
    if (!s_walk.playerId)
        return;
    s_walk.options |= OPTION_DISENGAGED;
    s_walk.keys[KEY_AUTORUN] = FALSE;
    // A step with walking disengaged: when it reaches the keyboard, it records that autorun is off
    // without sending a stop that would cancel the walk ordered below.
    GmWalkUpdate(0);
    s_walk.options &= ~OPTION_DISENGAGED;
    s_walk.mouseButtons |= 1;
    s_walk.mousePoint[0] = point[0];
    s_walk.mousePoint[1] = point[1];
    // Starts the 750 ms after which a button still held turns the click into steering, even if the
    // ray below hits nothing.
    s_walk.mouseWalkTime = Stamp(s_calls->nowMs());
    s_walk.turnAroundPending = FALSE;
    AgentPoint hit;
    if (!s_calls->screenRay(point, &hit))
        return;
    s_calls->showTargetCursor(&hit);
    MoveToPoint(hit);
}

// ---- point moves and commands --------------------------------------------------------------------

void GmWalkMoveToScreenPoint(const float point[2]) {
    AgentPoint hit;
    if (s_calls->screenRay(point, &hit))
        s_calls->charMoveToPoint(&hit);
}

void GmWalkMoveToMissionStart(unsigned index) {
    AgentPoint point;
    if (!s_calls->missionStart(index, &point)) {
        LogMsg(LOG_TYPE_DEBUG, "GmWalk: no mission start %u", index);
        return;
    }
    s_calls->charMoveToPoint(&point);
}

void GmWalkMoveToWorldPoint(const AgentPoint *point) {
    // Stays set after the call, unlike for a ground click, so keys already held cannot override
    // the point move. The next key press or other movement input clears it.
    s_walk.options |= OPTION_DISENGAGED;
    s_walk.keys[KEY_AUTORUN] = FALSE;
    GmWalkUpdate(0);
    MoveToPoint(*point);
}

void GmWalkStopCommand() {
    s_walk.options |= OPTION_DISENGAGED;
    s_walk.keys[KEY_AUTORUN] = FALSE;
    // Takes over the current keys as the previous ones, so later steps do not treat them as a
    // change.
    GmWalkUpdate(0);
}

void GmWalkAutorunOff() {
    s_walk.keys[KEY_AUTORUN] = FALSE;
}

// The axes are those of the last keyboard step and the rate is the last one given to the
// character; autorun is the current key state and may be newer.
void GmWalkGetState(GmWalkState *out) {
    out->forward = s_walk.prevForward;
    out->strafe = s_walk.prevStrafe;
    out->rate = s_walk.rotation;
    out->autorun = s_walk.keys[KEY_AUTORUN];
    out->keyboardMoving = s_walk.keyboardMoving;
}
