// UI messages the agent views post through WorldUiPost, with their payloads. Every payload is a
// pointer that lives only for the call: a message that carries only an agent id points to the id
// (as the character client posts its messages, UI_MSG_AGENT_CHAR_CREATED among them), the others
// to their record.
#pragma once

#include "Base/Os/OsTypes.h"

enum : u32 {
    UI_MSG_AGENT_CHAR_CREATED         = 0x10000007,  // const u32: the agent id
    UI_MSG_AGENT_DESTROYED            = 0x10000008,  // const u32: the agent id
    UI_MSG_AGENT_STATUS_CHANGED       = 0x10000009,  // AvUiStatusChanged
    UI_MSG_AGENT_COMBO_STATE          = 0x1000000A,  // AvUiAgentValue: the skill target state
    UI_MSG_DAMAGE_MONITOR_ADD         = 0x1000000B,  // AvUiDamageMonitor
    UI_MSG_AGENT_FLOAT_ADD            = 0x1000000D,  // AvUiFloatText
    UI_MSG_AGENT_FLOAT_NUMBER_ADD     = 0x1000000F,  // AvUiFloatNumber
    UI_MSG_AGENT_FLOAT_MODEL_TEXT_ADD = 0x10000011,  // AvUiFloatModelText
    UI_MSG_AGENT_LEVEL                = 0x10000014,  // AvUiAgentValue: the level
    UI_MSG_ANIM_MONITOR_SHOW          = 0x10000015,  // a watched view's row of the animation monitor
    UI_MSG_AGENT_ANIMATION            = 0x10000016,  // const u32: the agent id (a watched view destroyed)
    UI_MSG_AGENT_NAME_SHOW            = 0x10000019,  // AvUiName
    UI_MSG_AGENT_NAME_HIDE            = 0x1000001A,  // const u32: the agent id
    UI_MSG_AGENT_NAME_UPDATE          = 0x1000001B,  // AvUiName
    UI_MSG_AGENT_VIEW_PROFESSIONS     = 0x1000001D,  // AvUiProfessions
    UI_MSG_OVERLAY_FLASH              = 0x1000001F,  // AvUiOverlayFlash
    UI_MSG_SELECT_TARGETS             = 0x10000020,  // AvUiSelectTargets
    UI_MSG_CONTROLLED_AGENT           = 0x10000022,  // const u32: the agent id
    UI_MSG_SKILL_EXECUTED             = 0x10000024,  // AvUiAgentValue: the skill id
    UI_MSG_SKILL_INTERRUPTED          = 0x10000026,  // AvUiAgentValue: the skill id
    UI_MSG_SKILL_WARMUP               = 0x10000027,  // AvUiSkillWarmup
    UI_MSG_CAMERA_IMPULSE_AGENT       = 0x10000072,  // AvUiCameraImpulse (the character client's too)
    UI_MSG_CAMERA_FOLLOW_MARKER       = 0x1000006F,  // AvUiFollowMarker
    UI_MSG_PLAYER_DIED                = 0x1000008B,  // none: the own character's dying animation ended
    UI_MSG_PLAYER_RESURRECTED         = 0x1000008C,  // none: the controlled character stands up again
    UI_MSG_ITEM_PICKED_UP             = 0x100000F4,  // const u32: the item id the controlled agent took
};

// The agent id of an id-only message.
inline u32 AvUiIdOf(const void *payload) {
    return *(const u32 *)payload;
}

// The targets after a change; each *Changed is 0 or 1.
struct AvUiSelectTargets {
    u32 current;  // the manual target when there is one, else the automatic one
    u32 currentChanged;
    u32 autoTarget;
    u32 autoChanged;
    u32 manual;
    u32 manualChanged;
};

struct AvUiAgentValue {
    u32 agentId;
    u32 value;
};

// Damage taken, for the damage monitor: the points lost and the skill that did it.
struct AvUiSkillWarmup {
    u32 agentId;
    u32 skillId;
    float untilRelease;  // seconds until the release or impact
    float total;         // seconds
};

struct AvUiDamageMonitor {
    i32 points;
    u32 skillId;
};

struct AvUiOverlayFlash {
    u32 color;
    u32 count;
};

// The status bits the interface is told about (AV_CHAR_STATUS_REPORTED) and those that changed.
struct AvUiStatusChanged {
    u32 agentId;
    u32 status;
    u32 changed;
};

// The camera shakes with the strength less the distance from the agent.
struct AvUiCameraImpulse {
    float strength;
    float seconds;
    u32 agentId;
};

struct AvUiProfessions {
    u32 agentId;
    u32 primary;
    u32 secondary;
};

// A floating name label. Texts live as long as the call.
struct AvUiName {
    u32 agentId;
    u32 persistent;
    u32 persistent2;
    const char16_t *text;
    i32 style;  // -4 highlighted, -5 target, -6 otherwise
    u32 color;  // ARGB
    u32 value;
    u32 highlight;  // 0x100 while highlighted
    const char16_t *secondaryText;
    u32 secondaryColor;
    u32 secondaryValue;
};

struct AvUiFloatText {
    u32 agentId;
    u32 kind;
    const char16_t *text;
    u32 color;
    u32 a;
    u32 b;
};

struct AvUiFloatNumber {
    u32 agentId;
    u32 c;
    const char16_t *text;  // the coded skill name, null for a plain number
    u32 zero;
    u32 kind;  // 7 for a skill number
    u32 unset;
    u32 skillId;
    u32 style;
    u32 b;
    u32 a;
    u32 last;
};

struct AvUiFloatModelText {
    u32 agentId;
    u32 c;
    const char16_t *text;
    u32 a;
    u32 b;
    u32 unset;
    u32 zero;
    u32 unset2;
    u32 zero2;
    u32 zero3;
};

struct AvUiFollowMarker {
    u32 markerId;
    float x;
    float y;
    u32 words[2];  // the two marker words that follow the position
};
