// Character animation choice as tables.
#include "Client/AgentView/AvCharPlay.h"

#include <cmath>
#include <limits>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Random.h"
#include "Client/AgentView/AvCharAnim.h"
#include "Client/AgentView/AvUtil.h"
#include "Client/AgentView/AvView.h"
#include "Client/Mission/MissionCli.h"

namespace {

constexpr float INF = std::numeric_limits<float>::infinity();
// cos 22.5 and cos 67.5 degrees: the sector borders.
constexpr float SECTOR_AHEAD = 0.92388f;
constexpr float SECTOR_SIDE = 0.382683f;
constexpr float SPRINT_SPEED_SQ = 99225.0f;  // 315 units/s
constexpr float RUN_SPEED_SQ = 22500.0f;     // 150 units/s

constexpr u8 MOVE_SPECIAL[8] = {29, 29, 29, 20, 18, 19, 29, 29};
constexpr u8 MOVE_SPRINT[8] = {30, 30, 26, 20, 18, 19, 25, 30};
constexpr u8 MOVE_RUN_COMBAT[8] = {21, 23, 26, 20, 18, 19, 25, 22};
constexpr u8 MOVE_RUN[8] = {24, 28, 26, 20, 18, 19, 25, 27};
constexpr u8 MOVE_WALK[8] = {17, 17, 17, 20, 18, 19, 17, 17};

constexpr u32 TURN_POSITIVE_ANIM = 31;
constexpr u32 TURN_NEGATIVE_ANIM = 32;

constexpr u32 POSE_SEQUENCES[AV_CHAR_POSES] = {AV_SEQ_NONE, 0xB0C99972, 0xD5AA4667, 0x592F606E, 0x3597DD74,
                                               0x34EEBC0B};

// Sequence events that are footfalls.
constexpr u32 FOOTSTEP_EVENTS[2] = {2, 6};

}  // namespace

u32 AvCharDirectionSector(float vx, float vy, float fx, float fy) {
    const float length = std::sqrt(vx * vx + vy * vy);
    const float nx = vx / length, ny = vy / length;
    const float dot = nx * fx + ny * fy;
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

u32 AvCharSelectMovement(const AvCharMotion *motion) {
    const float speedSq = motion->vx * motion->vx + motion->vy * motion->vy;
    if (speedSq == 0) {
        if (motion->avFlags & AV_FLAG_TURN_POSITIVE)
            return TURN_POSITIVE_ANIM;
        if (motion->avFlags & AV_FLAG_TURN_NEGATIVE)
            return TURN_NEGATIVE_ANIM;
        return CHAR_ANIMATION_NONE;
    }
    const u8 *table = MOVE_WALK;
    if (motion->status & AV_CHAR_STATUS_SPECIAL_MOVE)
        table = MOVE_SPECIAL;
    else if (motion->player && speedSq >= SPRINT_SPEED_SQ)
        table = MOVE_SPRINT;
    else if (speedSq >= RUN_SPEED_SQ)
        table = motion->combat ? MOVE_RUN_COMBAT : MOVE_RUN;
    return table[AvCharDirectionSector(motion->vx, motion->vy, motion->fx, motion->fy)];
}

u32 AvCharCombatStand() {
    return (RandomGetUnsigned() & 7) < 5 ? 7 : 3;
}

u32 AvCharSelectStand(BOOL deadPose, u32 status, BOOL combat, u32 classFlags) {
    if (deadPose)
        return 61;
    if (status & AV_CHAR_STATUS_STAND_A)
        return 0;
    if (status & AV_CHAR_STATUS_STAND_B)
        return 1;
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
    for (u32 foot = 0; foot < 2; ++foot)
        out->footstep[foot] = footsteps ? AvSeqGetEventTime(model, sequenceIndex, FOOTSTEP_EVENTS[foot]) : INF;
    out->end = length / scale;
}

BOOL AvCharWantsFootsteps(u32 mapKind, u32 viewFlags) {
    return (viewFlags & (mapKind == MISSION_MAP_GAME ? AV_CHAR_VIEW_PARTY : AV_CHAR_VIEW_OWN_PLAYER)) != 0;
}

BOOL AvCharKnockdownTimes(float seconds, float fallLength, float getUpLength, AvCharKnockdown *out) {
    if (!(seconds > 0) || std::isinf(seconds))
        return FALSE;
    float fall = fallLength, getUp = getUpLength;
    if (fall + getUp > seconds) {
        const float k = seconds / (fall + getUp);
        fall *= k;
        getUp *= k;
    }
    *out = {fall, getUp, seconds - getUp};
    return TRUE;
}
