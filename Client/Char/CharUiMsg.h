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
    UI_MSG_CAMERA_IMPULSE_POINT  = 0x10000073,   // {float strength, float seconds, x, y, plane, 0}
};

// Selection of an agent, broadcast by the game windows (a click, a key, a party slot) and answered
// by the game view.
enum : u32 {
    UI_MSG_GAME_SELECT           = 0x100000B1,   // UiMsgGameSelect {selectFlags, agent}
    UI_MSG_GAME_SELECT_PLAYER    = 0x100000B2,   // UiMsgGameSelect {selectFlags, player id}
};
struct UiMsgGameSelect {
    enum : u32 {
        FLAG_DBL_CLICK    = 0x1,
        FLAG_DUE_TO_CLICK = 0x2,
        FLAG_NO_INTERACT  = 0x4,   // select only
    };
    u32 selectFlags;
    u32 agent;   // the player id for UI_MSG_GAME_SELECT_PLAYER
};

// The cinematic client and its scripts (payload records in Client/Cinematic/CinematicCli.h).
enum : u32 {
    UI_MSG_CAMERA_GET_VIEW       = 0x1000006E,   // UiMsgCameraGetView: a query the game view answers
    UI_MSG_CAMERA_SHAKE_EX       = 0x10000071,   // {float, float, float seconds}
    UI_MSG_CINEMATIC_EVENT       = 0x10000074,   // {u32 a, u32 b}
    UI_MSG_CINEMATIC_START       = 0x10000075,   // value: 0 without a script, 1 a received script
    UI_MSG_CINEMATIC_TEXT        = 0x10000076,   // UiMsgCinematicText
    UI_MSG_CINEMATIC_TITLE       = 0x10000077,   // UiMsgCinematicTitle
    UI_MSG_CINEMATIC_END         = 0x10000079,   // none
    UI_MSG_CINEMATIC_START_EX    = 0x1000007A,   // none
    UI_MSG_CINEMATIC_DELAY       = 0x1000007B,   // {float seconds}
    UI_MSG_CINEMATIC_FADE        = 0x1000007C,   // {float seconds, u32 colour, u32 mode}
};

// The account client's (payloads by pointer to records of u32 fields unless said; "value" points
// to one u32; UI_MSG_ACCOUNT_ITEM_NOTICE is in CharRecvUiMsg.h: {key, remaining, 0}).
enum : u32 {
    UI_MSG_ACCOUNT_FEATURE_UPDATE = 0x10000001,  // {key, granted, used}
    UI_MSG_TEMPLATE_ADDED         = 0x10000002,  // value: template id
    UI_MSG_TEMPLATE_REMOVED       = 0x10000003,  // value: template id
    UI_MSG_TEMPLATES_LOADED       = 0x10000004,  // value: template type
    UI_MSG_TEMPLATE_CHANGED       = 0x10000005,  // value: template id
    UI_MSG_ACCOUNT_BIT_CLEARED    = 0x100000A5,  // value: bit
    UI_MSG_PVP_UNLOCK_REMOVED     = 0x100000A6,  // value: unlock index
    UI_MSG_SKILL_UNLOCK_CLEARED   = 0x100000A7,  // value: skill
    UI_MSG_ACCOUNT_RECORD_ADDED   = 0x100000BC,  // {bit, a, b, c}
    UI_MSG_ACCOUNT_LIST_REPLACED  = 0x100000BD,  // none
    UI_MSG_PVP_UNLOCK_ADDED       = 0x100000BE,  // AccountUnlockNotice
    UI_MSG_SKILL_UNLOCK_SET       = 0x100000C1,  // value: skill
    UI_MSG_SKILL_UNLOCKS_REPLACED = 0x100000C2,  // none
    UI_MSG_ACCOUNT_TEXT           = 0x100000C4,  // the text (const char16_t *)
    UI_MSG_UNLOCK_LIST_CHANGED    = 0x100000FA,  // none
    UI_MSG_ACCOUNT_EFFECT_ENDED   = 0x10000144,  // value: key
    UI_MSG_ACCOUNT_EFFECT_STATUS  = 0x10000145,  // {key, remaining, untilDeadline, deadline}
};
// Texts are coded strings valid while the message is posted.
struct AccountUnlockNotice {
    u32 unlockIndex;
    const char16_t *text;
    const char16_t *secondText;
    u32 itemKind;
};
