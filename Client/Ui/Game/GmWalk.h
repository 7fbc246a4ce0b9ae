// Walking: turns the movement keys, the mouse buttons on the ground and the gamepad stick into
// movement requests of the controlled character, sending as few movement messages as the keys,
// the direction and the distance to the last target allow, and tells the camera which movement
// mode is active. The game view feeds it input and calls GmWalkUpdate every update tick.
#pragma once

#include "Base/Event/EvtApi.h"
#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Math.h"

struct AgentPoint;

// Walking's key actions.
enum : u32 {
    GM_WALK_KEY_STRAFE_NEG  = 145,
    GM_WALK_KEY_STRAFE_POS  = 146,
    GM_WALK_KEY_TURN_POS    = 162,
    GM_WALK_KEY_TURN_NEG    = 163,
    GM_WALK_KEY_BACKWARD    = 172,
    GM_WALK_KEY_FORWARD     = 173,
    GM_WALK_KEY_TURN_AROUND = 177,
    GM_WALK_KEY_AUTORUN     = 183,
};

// Binds the player (0: walking disabled) after a reset; shutdown resets and unbinds.
void GmWalkSetPlayer(u32 playerId);
void GmWalkShutdown();
void GmWalkReset();
void GmWalkSetDoubleTap(BOOL enabled);
// *handled = 1 for walking's keys.
void GmWalkKeyDown(u32 key, int *handled);
void GmWalkKeyUp(u32 key, int *handled);
void GmWalkUpdate(float elapsedSeconds);
// The movement stick of a gamepad (two axes).
void GmWalkSetStick(const float stick[2]);
// Mouse: buttons is the held-button mask (bit n = button n); points are screen points of the view.
void GmWalkMouseDown(u32 buttons, BOOL forceRelease);
void GmWalkMouseHold();
void GmWalkMouseUp();
void GmWalkMouseMove(const float point[2]);
void GmWalkClickGround(const float point[2]);
void GmWalkMoveToScreenPoint(const float point[2]);
void GmWalkMoveToMissionStart(unsigned index);
void GmWalkMoveToWorldPoint(const AgentPoint *point);
void GmWalkStopCommand();
void GmWalkAutorunOff();

// What traces and tests read of walking.
struct GmWalkState {
    int forward;    // F of the last step
    int strafe;     // S of the last step
    float rate;     // the turn rate last given
    BOOL autorun;
    BOOL keyboardMoving;
};
void GmWalkGetState(GmWalkState *out);

// What walking asks of the character client, the camera, the map, the keys, the tap timers and the
// clock, in one table so that tests record every call. Every entry is set.
struct GmWalkCalls {
    u32 (*nowMs)();
    // The player's agent when it is valid, else 0.
    u32 (*playerAgent)(u32 playerId);
    void (*agentPoint)(u32 agent, AgentPoint *out);
    // Standing still: turning in place is allowed only then.
    BOOL (*agentIsStill)(u32 agent);
    // The movement direction last given to the controlled character.
    void (*charGetMoveDirection)(float out[2]);
    BOOL (*charIsFrozen)();
    void (*charMove)(const float dir[2], float distance, int forward, int strafe, BOOL send);
    void (*charWalkToPoint)(const AgentPoint *point);   // the click move
    void (*charMoveToPoint)(const AgentPoint *point);
    void (*charStop)();
    BOOL (*charSetRotation)(float rate);
    void (*charSetMoveDirection)(const float dir[2]);
    void (*camSetMode)(unsigned mode, BOOL on);
    void (*camNoteKeyMove)();
    BOOL (*camIsFreeLook)();
    void (*camGetLookVector)(Coord3f *out);
    // The ray through a screen point of the view meets the map: the hit with its plane.
    BOOL (*screenRay)(const float point[2], AgentPoint *hit);
    void (*showTargetCursor)(const AgentPoint *point);
    // Whether any OS key bound to the key action is down.
    BOOL (*keyHeld)(u32 action);
    void (*timerAdd)(float seconds, EventTimerProc proc, u32 param);
    void (*timerRemove)(EventTimerProc proc, u32 param);
    // The index-th mission start point of start type 1; FALSE when there is none.
    BOOL (*missionStart)(unsigned index, AgentPoint *out);
};
// Null puts the real calls back.
void GmWalkSetCallsForTest(const GmWalkCalls *calls);
