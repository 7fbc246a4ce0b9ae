// Which of the 63 character animations a character plays: standing, moving in eight direction
// sectors, what follows when a sequence has run out, idle variations, poses and knockdowns, and
// the playback scale and trigger times of a sequence. The rules take plain values; the character
// view applies them to its own state.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Client/AgentView/AvCharQueue.h"
#include "Engine/Model/Model.h"

// A sequence stretched beyond this scale plays at its natural speed instead.
constexpr float AV_CHAR_ANIM_SCALE_LIMIT = 50.0f;
constexpr u32 AV_CHAR_POSES = 6;  // 0 none, 1-5

// Animation-state bits (the view's animation flags).
enum : u32 {
    AV_CHAR_ANIM_ACTIVATION = 0x1,
    AV_CHAR_ANIM_BY_HASH    = 0x2,
    AV_CHAR_ANIM_KEEP_SEQ   = 0x4,
    AV_CHAR_ANIM_MOVING     = 0x8,
    AV_CHAR_ANIM_KNOCKDOWN  = 0x10,
    AV_CHAR_ANIM_ATTACK     = 0x20,
    AV_CHAR_ANIM_END_TRIGGERS      = 0x40,
    AV_CHAR_ANIM_FOOTSTEP_TRIGGERS = 0x80,
    AV_CHAR_ANIM_BLOCKED    = 0x400,
};

// Knockdowns play while the current animation's priority is at most this.
constexpr u32 AV_CHAR_KNOCKDOWN_PRIORITY = 513;

// Visible status bits that choose animations, and class flags.
enum : u32 {
    AV_CHAR_STATUS_SPECIAL_MOVE = 0x8,
    AV_CHAR_STATUS_POSE         = 0x1000,
    AV_CHAR_STATUS_STAND_B      = 0x2000,
    AV_CHAR_STATUS_STAND_A      = 0x4000,
    AV_CHAR_CLASS_SPECIALS      = 0x200,
    AV_CHAR_CLASS_RESTLESS      = 0x8000,
};

// The direction sector 0-7 of a velocity against the facing: 0 ahead, 4 behind, 1-3 on one side
// and 5-7 on the other. The velocity must not be zero.
u32 AvCharDirectionSector(float vx, float vy, float fx, float fy);

struct AvCharMotion {
    float vx, vy;  // velocity
    float fx, fy;  // facing
    u32 avFlags;   // AV_FLAG_TURN_* of the view
    u32 status;    // visible status
    BOOL combat;
    BOOL player;
};
// The movement animation, CHAR_ANIMATION_NONE when standing still and not turning.
u32 AvCharMotionAnimation(const AvCharMotion *motion);
// The stand animation; draws from the context's generator for restless classes and the stance.
u32 AvCharStandAnimation(BOOL deadPose, u32 status, BOOL combat, u32 classFlags);
// The combat stand: 7 five times in eight, else 3.
u32 AvCharCombatStand();

// What follows an animation whose sequence has run out.
enum AvCharAnimEnd : u32 {
    AV_ANIM_END_NOTHING,
    AV_ANIM_END_REPEAT,           // the same animation again
    AV_ANIM_END_COMBAT_STAND,     // in combat stance AvCharCombatStand, else the stand
    AV_ANIM_END_BASE,             // the animation 4 below
    AV_ANIM_END_IDLE,             // 61 in the dead pose, else movement, else the stand
    AV_ANIM_END_STAND,
    AV_ANIM_END_SAME_SEQUENCE,    // the same animation with the same sequence
    AV_ANIM_END_RESTART_SEQUENCE, // the sequence restarts, the animation stays
    AV_ANIM_END_CURRENT,          // the current animation again
    AV_ANIM_END_COMBAT_IDLE,      // enter combat stance, then as AV_ANIM_END_IDLE
    AV_ANIM_END_FALLEN,           // 57 when it may replace the current animation
    AV_ANIM_END_DEATH,            // the death has played out
};
AvCharAnimEnd AvCharAnimEndRule(u32 animation);

// Seconds to the next idle variation; r in [0, 1).
float AvCharIdleDelay(BOOL player, u32 classFlags, float r);
// The sequence id of a pose 1-5; AV_SEQ_NONE otherwise.
u32 AvCharPoseSequence(u32 pose);

// Playback scale of a sequence of `length` seconds played over `duration` (+infinity: natural).
// A scale above the limit, or one that is not a positive number, is logged with the character's
// coded name (null: none) and gives FALSE and 1.0.
BOOL AvCharSequenceScale(float length, float duration, const char16_t *agentName, float *scale);

// When a started sequence's triggers fire, in seconds from its start; +infinity for none.
struct AvCharSequenceTimes {
    float footstep[2];  // the sequence's events 2 and 6 as stored, whatever the scale
    float end;          // length / scale
};
void AvCharSequenceTriggerTimes(HModel model, int sequenceIndex, float length, float scale, BOOL footsteps,
                                AvCharSequenceTimes *out);
// Footsteps are heard from party members in a game map, elsewhere from the own player (view
// flags AV_CHAR_PARTY, AV_CHAR_OWN_PLAYER).
BOOL AvCharWantsFootsteps(u32 mapKind, u32 viewFlags);

// A knockdown of `seconds`: fall and get-up played within it, the get-up starting getUpDelay
// after the fall. FALSE (nothing to play) for a time that is not a positive number.
struct AvCharKnockdownTiming {
    float fall;
    float getUp;
    float getUpDelay;
};
BOOL AvCharKnockdownTimes(float seconds, float fallLength, float getUpLength, AvCharKnockdownTiming *out);

// ---- on a character view (the view's other playback calls are in AvChar.h) ---------------------
class AvChar;
namespace IAgentView {
struct CTrigger;
}
// The sequence of an animation in the view's variant: the transformation's data first, then the
// character's own; FALSE with AV_SEQ_NONE and index 0.
BOOL AvCharSelectSequence(AvChar *view, u32 animation, u32 *sequenceHash, u32 *sequenceIndex);
// The frame's choice: movement over lower priorities, the stand when movement stops.
void AvCharUpdateAnimation(AvChar *view);
// The playback's triggers (animation end, idle variation, get-up); FALSE for other kinds.
BOOL AvCharPlayOnTrigger(AvChar *view, const IAgentView::CTrigger *trigger);
// A knockdown of `seconds`: fall, lie and get up within it.
void AvCharKnockdown(AvChar *view, float seconds);
