// UI messages the character client posts (payloads in the comments).
#pragma once

#include "Base/Os/OsTypes.h"
#include "Client/AgentView/AvUiMsg.h"

enum : u32 {
    UI_MSG_AGENT_INIT_REPORTING = 0x10000013,   // none
    UI_MSG_PLAYER_AGENT_SET     = 0x10000021,   // const u32: the player id, 0 for a non-player
    UI_MSG_HERO_ACTIVATED       = 0x10000038,
    UI_MSG_HERO_ADDED           = 0x10000039,
    UI_MSG_HERO_AI_MODE         = 0x1000003A,
    UI_MSG_HERO_REMOVED         = 0x1000003B,
    UI_MSG_HERO_DISABLED        = 0x1000003C,
    UI_MSG_HERO_ENABLED         = 0x1000003D,
    UI_MSG_HERO_DATA_CHANGED    = 0x1000003E,
    UI_MSG_HERO_FLAGS           = 0x1000003F,
    UI_MSG_MORALE               = 0x10000047,
    UI_MSG_PLAYER_AGENT_RESET   = 0x1000004F,   // none
    UI_MSG_BUFF_TARGET_ADD      = 0x10000055,
    UI_MSG_BUFF_TARGET_EXTEND   = 0x10000056,
    UI_MSG_BUFF_TARGET_REMOVE   = 0x10000057,
    UI_MSG_BUFF_SOURCE_ADD      = 0x10000062,
    UI_MSG_BUFF_SOURCE_REMOVE   = 0x10000063,
    UI_MSG_CHAR_STAT_CHANGED    = 0x10000066,   // const u32: the stat index
    UI_MSG_HERO_MOVE_TO_POINT   = 0x1000009E,
    UI_MSG_QUEST_ACTIVE_CLEARED = 0x1000014B,
    UI_MSG_QUEST_MARKER         = 0x1000014C,
};

// Agents, players, equipment, agent events and camera (payloads by pointer; "value" ones point to
// the u32 value).
enum : u32 {
    UI_MSG_AGENT_CHAR_DATA       = 0x1000001E,   // {agent, const char16_t *name}
    UI_MSG_SKILL_USED            = 0x10000025,   // {agent, skill}
    UI_MSG_BUNDLE_EQUIPPED       = 0x10000031,   // {agent, item}
    UI_MSG_BUNDLE_DROPPED        = 0x10000032,   // {agent}
    UI_MSG_SCREEN_EFFECT         = 0x10000034,   // {kind, float intensity}
    UI_MSG_HENCHMAN_ADDED        = 0x10000036,   // {agent}
    UI_MSG_HENCHMAN_REMOVED      = 0x10000037,   // {agent}
    UI_MSG_TITLE_VALUE           = 0x10000064,   // {player, title}
    UI_MSG_CAMERA_SHAKE          = 0x10000070,   // {float amplitude, float seconds}
    UI_MSG_CAMERA_IMPULSE_AGENT  = 0x10000072,   // {float strength, float seconds, agent}
    UI_MSG_CAMERA_IMPULSE_POINT  = 0x10000073,   // {float strength, float seconds, x, y, plane, 0}
};
