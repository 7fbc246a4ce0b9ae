// Character animation choice as tables.
#include "Client/AgentView/AvCharPlay.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Random.h"
#include "Client/AgentView/AvChar.h"
#include "Client/AgentView/AvCharAnim.h"
#include "Client/AgentView/AvInt.h"
#include "Client/AgentView/AvUtil.h"
#include "Client/AgentView/AvView.h"
#include "Client/Mission/MissionCli.h"
#include "Client/World/World.h"

namespace {

// As a duration it means natural speed, which AvCharSequenceScale turns into scale 1. As a trigger
// time it means the event does not occur and gets no trigger.
constexpr float INF = std::numeric_limits<float>::infinity();
// cos 22.5 and cos 67.5 degrees: the sector borders.
constexpr float SECTOR_AHEAD = 0.92388f;
constexpr float SECTOR_SIDE = 0.382683f;
// Speeds are kept squared so that AvCharMotionAnimation can compare them without taking a root.
constexpr float SPRINT_SPEED_SQ = 99225.0f;  // 315 units/s
constexpr float RUN_SPEED_SQ = 22500.0f;     // 150 units/s

// These tables are indexed by AvCharDirectionSector: 0 is straight ahead, 4 straight back, 1 to 3
// one side and 5 to 7 the other. Entries 3 to 5 are the same in all five, so moving backwards
// looks alike at any speed.
constexpr u8 MOVE_SPECIAL[8] = {29, 29, 29, 20, 18, 19, 29, 29};
constexpr u8 MOVE_SPRINT[8] = {30, 30, 26, 20, 18, 19, 25, 30};
constexpr u8 MOVE_RUN_COMBAT[8] = {21, 23, 26, 20, 18, 19, 25, 22};
constexpr u8 MOVE_RUN[8] = {24, 28, 26, 20, 18, 19, 25, 27};
constexpr u8 MOVE_WALK[8] = {17, 17, 17, 20, 18, 19, 17, 17};

constexpr u32 TURN_POSITIVE_ANIM = 31;
constexpr u32 TURN_NEGATIVE_ANIM = 32;

// Pose 0 has no sequence of its own, so AvCharSetPose falls back to the ordinary choice for the
// pose animation.
constexpr u32 POSE_SEQUENCES[AV_CHAR_POSES] = {AV_SEQ_NONE, 0xB0C99972, 0xD5AA4667, 0x592F606E, 0x3597DD74,
                                               0x34EEBC0B};

// Sequence events that are footfalls.
constexpr u32 FOOTSTEP_EVENTS[2] = {2, 6};

}  // namespace

// Needs a non-zero velocity, since it divides by its length, and a facing of length 1, since the
// dot product is compared with cosines. AvCharMotionAnimation tests for standing still before
// calling.
u32 AvCharDirectionSector(float vx, float vy, float fx, float fy) {
    const float length = std::sqrt(vx * vx + vy * vy);
    const float nx = vx / length, ny = vy / length;
    const float dot = nx * fx + ny * fy;
    // The sign of the cross product tells which side of the facing the movement lies on. Facing
    // (1, 0) and moving (0, 2) gives dot 0 and side true, so sector 6; moving (0, -2) gives sector
    // 2.
    const bool side = ny * fx - nx * fy >= 0;
    if (dot > SECTOR_AHEAD)
        return 0;
    if (dot < -SECTOR_AHEAD)
        return 4;
    if (dot > SECTOR_SIDE)
        return side ? 7 : 1;
    if (dot > -SECTOR_SIDE)
        return side ? 6 : 2;
    return side ? 5 : 3;
}

u32 AvCharMotionAnimation(const AvCharMotion *motion) {
    const float speedSq = motion->vx * motion->vx + motion->vy * motion->vy;
    // Only an exact zero counts as standing, and only then do the turn flags matter. This return
    // also protects the division in AvCharDirectionSector.
    if (speedSq == 0) {
        if (motion->avFlags & AV_FLAG_TURN_POSITIVE)
            return TURN_POSITIVE_ANIM;
        if (motion->avFlags & AV_FLAG_TURN_NEGATIVE)
            return TURN_NEGATIVE_ANIM;
        return CHAR_ANIMATION_NONE;
    }
    const u8 *table = MOVE_WALK;
    // The order is the precedence: the special move ignores speed, and sprinting is for players
    // only. At 320 units/s the square is 102400, so a player sprints even in combat, while another
    // character gets one of the run tables.
    if (motion->status & AV_CHAR_STATUS_SPECIAL_MOVE)
        table = MOVE_SPECIAL;
    else if (motion->player && speedSq >= SPRINT_SPEED_SQ)
        table = MOVE_SPRINT;
    else if (speedSq >= RUN_SPEED_SQ)
        table = motion->combat ? MOVE_RUN_COMBAT : MOVE_RUN;
    return table[AvCharDirectionSector(motion->vx, motion->vy, motion->fx, motion->fy)];
}

u32 AvCharCombatStand() {
    // Of the eight possible draws, 0 to 4 give animation 7 and 5 to 7 give animation 3, so
    // repeated calls may differ.
    return (RandomGetUnsigned() & 7) < 5 ? 7 : 3;
}

u32 AvCharStandAnimation(BOOL deadPose, u32 status, BOOL combat, u32 classFlags) {
    if (deadPose)
        return 61;
    if (status & AV_CHAR_STATUS_STAND_A)
        return 0;
    if (status & AV_CHAR_STATUS_STAND_B)
        return 1;
    // Outside combat a restless class takes a combat stand on one draw in four. In combat the draw
    // is skipped, because the first test already decides.
    if (combat || ((classFlags & AV_CHAR_CLASS_RESTLESS) && (RandomGetUnsigned() & 3) == 3))
        return AvCharCombatStand();
    return 2;
}

AvCharAnimEnd AvCharAnimEndRule(u32 animation) {
    switch (animation) {
    case 0: case 1: case 2: case 57:
        return AV_ANIM_END_REPEAT;
    case 3:
        return AV_ANIM_END_COMBAT_STAND;
    // Each of these is a variation of the animation four below it, which OnAnimationEnd relies on
    // when it subtracts 4.
    case 4: case 5: case 6: case 7:
        return AV_ANIM_END_BASE;
    case 8: case 9: case 10: case 11: case 14: case 15: case 16: case 33: case 34: case 55:
        return AV_ANIM_END_IDLE;
    case 12: case 58: case 59:
        return AV_ANIM_END_STAND;
    case 13: case 60:
        return AV_ANIM_END_SAME_SEQUENCE;
    case 17: case 18: case 19: case 20: case 24: case 25: case 26: case 27: case 28: case 29: case 30:
        return AV_ANIM_END_RESTART_SEQUENCE;
    case 35: case 36: case 37: case 38: case 39: case 40:
        return AV_ANIM_END_CURRENT;
    case 56:
        return AV_ANIM_END_FALLEN;
    case 62:
        return AV_ANIM_END_DEATH;
    default:
        if (animation >= 41 && animation <= 52)
            return AV_ANIM_END_COMBAT_IDLE;
        // 21-23, 31, 32, 53, 54, 61 and none.
        return AV_ANIM_END_NOTHING;
    }
}

// r is expected in 0..1. At 0.5 a player waits 12.5 seconds, a class with specials 230 and the
// rest 10; being a player outweighs the class flag.
float AvCharIdleDelay(BOOL player, u32 classFlags, float r) {
    if (player)
        return 5 + 15 * r;
    if (classFlags & AV_CHAR_CLASS_SPECIALS)
        return 60 + 340 * r;
    return 5 + 10 * r;
}

u32 AvCharPoseSequence(u32 pose) {
    return pose < AV_CHAR_POSES ? POSE_SEQUENCES[pose] : AV_SEQ_NONE;
}

BOOL AvCharSequenceScale(float length, float duration, const char16_t *agentName, float *scale) {
    // A scale is length over duration: 2 seconds stretched over 4 plays at 0.5. Positive infinity
    // is handled apart because the division would give 0, which the test below refuses. scale is
    // written on failure too, so callers may ignore the result.
    const float s = std::isinf(duration) && duration > 0 ? 1.0f : length / duration;
    // A zero, negative or not-a-number duration would freeze or reverse the model.
    if (!(s > 0) || s > AV_CHAR_ANIM_SCALE_LIMIT) {
        // Without a name (no view yet) the plain line.
        if (agentName)
            AvSeqLogAgentf(LOG_TYPE_ERROR, agentName, "Animation scale limit exceeded");
        else
            AvSeqLogf(LOG_TYPE_ERROR, "Animation scale limit exceeded");
        *scale = 1.0f;
        return FALSE;
    }
    *scale = s;
    return TRUE;
}

void AvCharSequenceTriggerTimes(HModel model, int sequenceIndex, float length, float scale, BOOL footsteps,
                                AvCharSequenceTimes *out) {
    // The model is touched only when footsteps are wanted, so a null model is allowed otherwise.
    for (u32 foot = 0; foot < 2; ++foot)
        out->footstep[foot] = footsteps ? AvSeqGetEventTime(model, sequenceIndex, FOOTSTEP_EVENTS[foot]) : INF;
    // A scale of 0.5 makes a 2 second sequence end after 4. The scale must be above 0, which
    // AvCharSequenceScale ensures.
    out->end = length / scale;
}

BOOL AvCharWantsFootsteps(u32 mapKind, u32 viewFlags) {
    // On a game map the whole party is heard, on other maps only the own player.
    return (viewFlags & (mapKind == MISSION_MAP_GAME ? AV_CHAR_PARTY : AV_CHAR_OWN_PLAYER)) != 0;
}

BOOL AvCharKnockdownTimes(float seconds, float fallLength, float getUpLength, AvCharKnockdownTiming *out) {
    if (!(seconds > 0) || std::isinf(seconds))
        return FALSE;
    float fall = fallLength, getUp = getUpLength;
    // Too short a knockdown squeezes both parts by the same factor and leaves no time lying down.
    // With 2 seconds for a fall of 1 and a get-up of 3, k is 0.5: fall 0.5, get-up 1.5, starting
    // after 0.5.
    if (fall + getUp > seconds) {
        const float k = seconds / (fall + getUp);
        fall *= k;
        getUp *= k;
    }
    *out = {fall, getUp, seconds - getUp};
    return TRUE;
}

// ---- on a character view -----------------------------------------------------------------------

namespace {

using IAgentView::CTrigger;

constexpr float DEATH_SHADOW_FADE_SECONDS = 5.0f;
constexpr u32 FALLEN_ANIM = 57;
constexpr u32 FALL_ANIM = 56;
constexpr u32 GET_UP_ANIM = 58;
constexpr u32 POSE_ANIM = 16;
constexpr u32 SPECIAL_ANIM = 12;

// An animation outside the table, such as none, has the lowest priority, so anything may replace
// it.
u32 Priority(u32 animation) {
    return animation < CHAR_ANIMATIONS ? AvCharAnimGetRow(animation)->priority : 0;
}

BOOL InDeadPose(AvChar *view) {
    return (view->ViewFlags() & AV_CHAR_DEAD_POSE) != 0;
}

BOOL InCombat(AvChar *view) {
    return (view->ViewFlags() & AV_CHAR_COMBAT) != 0;
}

// The transformation's data first, then the character's own.
BOOL Select(AvChar *view, u32 animation, u32 *hash, u32 *index) {
    // Data sets that are null or lack the animation are passed over. When both fail the outputs
    // still get defined values, which AvCharPlayAnimationTimed relies on as it ignores the result.
    for (AvCharAnimData *data : {view->m_animSetOverride, view->m_animSet})
        if (data && AvCharAnimSelect(data, view->m_animVariant, animation, hash, index))
            return TRUE;
    *hash = AV_SEQ_NONE;
    *index = 0;
    return FALSE;
}

// Unlike Select this does not fall back per animation: while a transformation is active only its
// own specials count. The result can be null.
AvCharAnimData *SpecialData(AvChar *view) {
    return view->m_animSetOverride ? view->m_animSetOverride : view->m_animSet;
}

const char16_t *NameOf(AvChar *view) {
    const AvCharCliProcs *procs = AvGetCharCliProcs();
    return procs && procs->agentGetName ? procs->agentGetName(view->m_agentId) : nullptr;
}

float FloatOf(u32 bits) {
    float value;
    memcpy(&value, &bits, sizeof value);
    return value;
}

// Trigger parameters are integers, so AvCharKnockdown stores the get-up time this way and
// AvCharPlayOnTrigger restores it with FloatOf.
u32 BitsOf(float value) {
    u32 bits;
    memcpy(&bits, &value, sizeof bits);
    return bits;
}

// finished is the animation the end trigger was made for. The view may be playing another one by
// now, which is why some cases use m_animation instead.
void OnAnimationEnd(AvChar *view, u32 finished) {
    switch (AvCharAnimEndRule(finished)) {
    case AV_ANIM_END_NOTHING:
        break;
    case AV_ANIM_END_REPEAT:
        AvCharPlayAnimationIndex(view, finished);
        break;
    case AV_ANIM_END_COMBAT_STAND:
        AvCharPlayAnimationIndex(view, InCombat(view) ? AvCharCombatStand() : AvCharSelectStand(view));
        break;
    case AV_ANIM_END_BASE:
        AvCharPlayAnimationIndex(view, finished - 4);
        break;
    // Combat is entered before the idle choice below, since that choice reads the combat flag.
    case AV_ANIM_END_COMBAT_IDLE:
        AvCharEnterCombat(view);
        [[fallthrough]];
    case AV_ANIM_END_IDLE:
        AvCharPlayAnimationIndex(view, AvCharSelectIdle(view));
        break;
    case AV_ANIM_END_STAND:
        AvCharPlayAnimationIndex(view, AvCharSelectStand(view));
        break;
    case AV_ANIM_END_SAME_SEQUENCE:
        AvCharPlayAnimation(view, finished, view->m_sequenceHash, view->m_sequenceIndex, INF);
        break;
    // Only the sequence is renewed; the animation and its flags stay as they are, unlike the case
    // above, which goes through AvCharPlayAnimation.
    case AV_ANIM_END_RESTART_SEQUENCE:
        AvCharSetSequence(view, view->m_sequenceHash, view->m_sequenceIndex, INF);
        break;
    case AV_ANIM_END_CURRENT:
        AvCharPlayAnimationIndex(view, view->m_animation);
        break;
    case AV_ANIM_END_FALLEN: {
        u32 hash, index;
        // The body stays down only if nothing of higher priority has taken over and a fallen
        // sequence exists. Otherwise the current animation is left alone.
        if (Priority(view->m_animation) <= Priority(FALLEN_ANIM) && Select(view, FALLEN_ANIM, &hash, &index))
            AvCharPlayAnimationIndex(view, FALLEN_ANIM);
        break;
    }
    case AV_ANIM_END_DEATH: {
        AvCharQueue *queue = &view->m_queue;
        // Finishes the queued actions so none is left waiting on a dead character. The loop ends
        // only because completing an action takes it off the head of the queue.
        while (IAgentView::ActionChar *action = queue->actionQueue.Head())
            AvCharCompleteAction(queue, action);
        if (view->ViewFlags() & AV_CHAR_CONTROLLED)
            WorldUiPost(UI_MSG_PLAYER_DIED, nullptr);
        if (view->m_shadow)
            AvShadowSetFadeOut(view->m_shadow, DEATH_SHADOW_FADE_SECONDS);
        break;
    }
    }
}

void OnIdleVariation(AvChar *view) {
    // During a cinematic no variation plays, and the scheduling call at the end adds no new
    // trigger either, so variations pause until something schedules them again.
    if (!AvIsCinematic()) {
        switch (view->m_animation) {
        case 1:
            AvCharPlayAnimationIndex(view, 5);
            break;
        case 0:
            AvCharPlayAnimationIndex(view, 4);
            break;
        case 2: {
            const u32 special = (view->ClassFlags() & AV_CHAR_CLASS_SPECIALS) && SpecialData(view)
                                    ? AvCharAnimRandomSpecial(SpecialData(view))
                                    : AV_SEQ_NONE;
            // Stays -1 when no special was drawn, the view has no model or the model lacks the
            // sequence; each of these leads to the plain variation.
            const int index = special != AV_SEQ_NONE && view->Model() ? AvSeqFindIndex(view->Model(), special, 0) : -1;
            if (index >= 0) {
                view->m_animation = SPECIAL_ANIM;
                AvCharSetSequence(view, special, index, INF);
            } else {
                // A special the model does not carry: the plain variation instead.
                if (special != AV_SEQ_NONE)
                    AvSeqLogf(LOG_TYPE_ERROR, "AgentView: special sequence %08x of agent %u missing", special,
                              view->m_agentId);
                AvCharPlayAnimationIndex(view, 6);
            }
            break;
        }
        default:
            break;
        }
    }
    AvCharScheduleIdleVariation(view);
}

void OnGetUp(AvChar *view, float getUp) {
    // The knockdown may have been replaced since the trigger was set. A cleared flag or a stronger
    // animation means the character must not be made to get up.
    if (!(view->AnimFlags() & AV_CHAR_ANIM_KNOCKDOWN) || Priority(view->m_animation) > AV_CHAR_KNOCKDOWN_PRIORITY)
        return;
    u32 hash, index;
    if (Select(view, GET_UP_ANIM, &hash, &index))
        AvCharPlayAnimation(view, GET_UP_ANIM, hash, (i32)index, getUp);
    else
        AvCharPlayAnimationIndex(view, AvCharSelectStand(view));
}

}  // namespace

void AvCharPlayAnimation(AvChar *view, u32 animation, u32 sequenceHash, i32 sequenceIndex, float duration) {
    ASSERT(animation < CHAR_ANIMATIONS);
    u32 set = 0, clear = 0;
    // The flags depend on both the old and the new animation, so this must run before m_animation
    // is overwritten. A bit found in both masks ends up set, because clearing comes first.
    AvCharAnimSwitchFlags(view->m_animation, animation, &set, &clear);
    view->AnimFlags() = (view->AnimFlags() & ~clear) | set;
    view->m_animation = animation;
    AvCharSetSequence(view, sequenceHash, sequenceIndex, duration);
}

// Only records the choice; the model itself is started by AvCharStartSequenceTriggers. Several
// calls before that simply replace one another, and the last one is played.
void AvCharSetSequence(AvChar *view, u32 sequenceHash, i32 sequenceIndex, float duration) {
    view->ViewFlags() |= AV_CHAR_SEQ_STARTED;
    // The same sequence runs on without a jump only if the keep flag is set. A different index
    // restarts in any case.
    if (sequenceIndex != view->m_sequenceIndex || !(view->AnimFlags() & AV_CHAR_ANIM_KEEP_SEQ))
        view->ViewFlags() |= AV_CHAR_SEQ_RESTART;
    // Without a model or a sequence these defaults stay, so the end trigger still comes, after one
    // second, and the chain of animations does not stall.
    float length = 1.0f, scale = 1.0f;
    if (sequenceIndex != -1 && view->Model()) {
        length = AvSeqGetLength(view->Model(), sequenceIndex);
        AvCharSequenceScale(length, duration, NameOf(view), &scale);
    }
    view->m_sequenceLength = length;
    view->m_animScale = scale;
    view->m_sequenceIndex = sequenceIndex;
    view->m_sequenceHash = sequenceHash;
}

void AvCharPlayAnimationIndex(AvChar *view, u32 animation) {
    AvCharPlayAnimationTimed(view, animation, INF);
}

void AvCharPlayAnimationTimed(AvChar *view, u32 animation, float duration) {
    u32 hash, index;
    Select(view, animation, &hash, &index);
    AvCharPlayAnimation(view, animation, hash, (i32)index, duration);
}

u32 AvCharSelectStand(AvChar *view) {
    return AvCharStandAnimation(InDeadPose(view), view->DataVisible().status, InCombat(view), view->ClassFlags());
}

u32 AvCharSelectMovement(AvChar *view) {
    const AvCharMotion motion = {view->m_velocity.x, view->m_velocity.y, view->m_direction[0], view->m_direction[1],
                                 view->m_avFlags,    view->DataVisible().status, InCombat(view), view->m_playerId != 0};
    return AvCharMotionAnimation(&motion);
}

u32 AvCharSelectIdle(AvChar *view) {
    // Dead characters keep their pose even if they still have a velocity.
    if (InDeadPose(view))
        return 61;
    const u32 movement = AvCharSelectMovement(view);
    return movement != CHAR_ANIMATION_NONE ? movement : AvCharSelectStand(view);
}

void AvCharStartSequenceTriggers(AvChar *view) {
    HModel model = view->Model();
    u32 flags = view->m_animation < CHAR_ANIMATIONS ? AvCharAnimGetRow(view->m_animation)->playFlags : 0;
    if ((view->ViewFlags() & AV_CHAR_SEQ_RESTART) && view->m_sequenceIndex != -1 && model) {
        // A view not drawn yet starts its sequence at once instead of blending into it.
        if (!(view->m_avFlags & AV_FLAG_DRAWN))
            flags |= 0x2;
        ModelPlaySequenceIndex(model, (u32)view->m_sequenceIndex, flags);
    }
    // This part runs for each newly set sequence, even one that merely continues, because its end
    // has to be timed afresh.
    if (view->ViewFlags() & AV_CHAR_SEQ_STARTED) {
        if (flags & AV_CHAR_ANIM_KEEP_SEQ)
            view->AnimFlags() &= ~AV_CHAR_ANIM_KEEP_SEQ;
        else
            view->AnimFlags() |= AV_CHAR_ANIM_KEEP_SEQ;
        // Old triggers go first, otherwise the end of the replaced sequence would cut the new one
        // short.
        if (view->AnimFlags() & AV_CHAR_ANIM_END_TRIGGERS)
            AvCharCancelTriggers(&view->m_queue, AV_TRIGGER_ANIMATION_END);
        if (view->AnimFlags() & AV_CHAR_ANIM_FOOTSTEP_TRIGGERS)
            AvCharCancelTriggers(&view->m_queue, AV_TRIGGER_FOOTSTEP);
        AvCharSequenceTimes times;
        const BOOL footsteps = model && AvCharWantsFootsteps(AvMapGetKind(), view->ViewFlags());
        AvCharSequenceTriggerTimes(model, view->m_sequenceIndex, view->m_sequenceLength, view->m_animScale,
                                   footsteps, &times);
        for (u32 foot = 0; foot < 2; ++foot)
            if (std::isfinite(times.footstep[foot]))
                AvCharAddTrigger(&view->m_queue, times.footstep[foot], AV_TRIGGER_FOOTSTEP, foot, 0);
        // The animation number travels as the first parameter, and AvCharPlayOnTrigger hands it to
        // OnAnimationEnd as the finished one.
        AvCharAddTrigger(&view->m_queue, times.end, AV_TRIGGER_ANIMATION_END, view->m_animation, 0);
    }
    // With both bits cleared, calling this again does nothing until another sequence is set.
    view->ViewFlags() &= ~(AV_CHAR_SEQ_RESTART | AV_CHAR_SEQ_STARTED);
}

void AvCharScheduleIdleVariation(AvChar *view) {
    // Cancelling first keeps a single variation waiting. It comes before the cinematic test, so
    // one already pending is dropped there as well.
    if (CTrigger *pending = AvCharFindPendingTrigger(&view->m_queue, AV_TRIGGER_IDLE_VARIATION))
        TriggerCancel(pending);
    if (AvIsCinematic())
        return;
    AvCharAddTrigger(&view->m_queue, AvCharIdleDelay(view->m_playerId != 0, view->ClassFlags(), RandomGetFloat()),
                     AV_TRIGGER_IDLE_VARIATION, 0, 0);
}

void AvCharSetPose(AvChar *view, u32 pose) {
    view->ViewFlags() |= AV_CHAR_POSE;
    const u32 sequence = AvCharPoseSequence(pose);
    const int index = sequence != AV_SEQ_NONE && view->Model() ? AvSeqFindIndex(view->Model(), sequence, 0) : -1;
    if (index >= 0) {
        view->m_animation = POSE_ANIM;
        AvCharSetSequence(view, sequence, index, INF);
        return;
    }
    AvCharPlayAnimationIndex(view, POSE_ANIM);
}

BOOL AvCharSelectSequence(AvChar *view, u32 animation, u32 *sequenceHash, u32 *sequenceIndex) {
    return Select(view, animation, sequenceHash, sequenceIndex);
}

void AvCharUpdateAnimation(AvChar *view) {
    const u32 movement = AvCharSelectMovement(view);
    if (movement != CHAR_ANIMATION_NONE) {
        // The animation already playing is not restarted, and movement never interrupts one of
        // higher priority.
        if (movement != view->m_animation && Priority(movement) >= Priority(view->m_animation))
            AvCharPlayAnimationIndex(view, movement);
        return;
    }
    // Only a character that was moving is brought to a stand; an emote or another animation played
    // while standing is left to finish.
    if (!(view->AnimFlags() & AV_CHAR_ANIM_MOVING))
        return;
    if (view->m_playerId)
        AvCharScheduleIdleVariation(view);
    AvCharPlayAnimationIndex(view, AvCharSelectStand(view));
}

BOOL AvCharPlayOnTrigger(AvChar *view, const CTrigger *trigger) {
    switch (trigger->kind) {
    case AV_TRIGGER_ANIMATION_END:
        // Its pending bit stays while another end trigger waits.
        if (!AvCharFindPendingTrigger(&view->m_queue, AV_TRIGGER_ANIMATION_END))
            view->AnimFlags() &= ~AV_CHAR_ANIM_END_TRIGGERS;
        OnAnimationEnd(view, trigger->param0);
        return TRUE;
    case AV_TRIGGER_IDLE_VARIATION:
        OnIdleVariation(view);
        return TRUE;
    case AV_TRIGGER_GET_UP:
        OnGetUp(view, FloatOf(trigger->param0));
        return TRUE;
    // FALSE tells the caller that the trigger was not one of these kinds and has not been handled.
    default:
        return FALSE;
    }
}

void AvCharKnockdown(AvChar *view, float seconds) {
    if (Priority(view->m_animation) > AV_CHAR_KNOCKDOWN_PRIORITY)
        return;
    u32 fallHash, fallIndex, getUpHash, getUpIndex;
    // Both lookups run even if the first fails, because the fallback needs the get-up values. It
    // spreads the get-up animation over the whole knockdown time.
    const BOOL hasFall = Select(view, FALL_ANIM, &fallHash, &fallIndex);
    const BOOL hasGetUp = Select(view, GET_UP_ANIM, &getUpHash, &getUpIndex);
    if (!hasFall || !hasGetUp || !view->Model()) {
        AvCharPlayAnimation(view, GET_UP_ANIM, getUpHash, (i32)getUpIndex, seconds);
        return;
    }
    AvCharKnockdownTiming times;
    if (!AvCharKnockdownTimes(seconds, AvSeqGetLength(view->Model(), (int)fallIndex),
                              AvSeqGetLength(view->Model(), (int)getUpIndex), &times)) {
        AvSeqLogf(LOG_TYPE_ERROR, "AgentView: knockdown of %g s for agent %u refused", (double)seconds, view->m_agentId);
        return;
    }
    // A character already on the ground does not fall again: its pending get-up is cancelled and
    // set anew. With a get-up of 1.5 seconds, another 3 second knockdown makes it rise 1.5 seconds
    // from now.
    const BOOL down = (view->AnimFlags() & AV_CHAR_ANIM_KNOCKDOWN) &&
                      (view->m_animation == FALL_ANIM || view->m_animation == FALLEN_ANIM);
    if (down) {
        if (CTrigger *pending = AvCharFindPendingTrigger(&view->m_queue, AV_TRIGGER_GET_UP))
            TriggerCancel(pending);
    } else {
        AvCharPlayAnimation(view, FALL_ANIM, fallHash, (i32)fallIndex, times.fall);
    }
    AvCharAddTrigger(&view->m_queue, times.getUpDelay, AV_TRIGGER_GET_UP, BitsOf(times.getUp), 0);
}
