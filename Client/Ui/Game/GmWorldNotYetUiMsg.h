// UI messages the game view takes from windows that have not landed yet (the item, inventory,
// party, pet commander, chat and animation monitor windows), with their payloads. Each id moves to
// its sender's header when that window lands.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Client/World/WorldUiMsg.h"

enum : u32 {
    UI_MSG_ANIM_MONITOR_SHOW      = 0x10000015,  // the monitor's record, forwarded to it
    UI_MSG_ITEM_DRAG              = 0x10000100,  // GmUiMsgItemDrag
    UI_MSG_CHAT_EXAMINE           = 0x10000191,  // none
    UI_MSG_CHAT_TOGGLE_EXAMINE    = 0x10000192,  // none
    UI_MSG_ITEM_USE               = 0x1000019D,  // GmUiMsgItemUse
    UI_MSG_ITEM_DROP_TARGET       = 0x1000019E,  // GmUiMsgItemDropTarget
    UI_MSG_ITEM_ELEMENT_SELECT    = 0x100001A1,  // GmUiMsgItemElementSelect
    UI_MSG_TEAM_AGENT_ACTION      = 0x100001AA,  // value: pet agent
    UI_MSG_TEAM_AGENT_QUERY       = 0x100001AC,  // value: pet agent; lparam: int * preset to 0
    UI_MSG_TEAM_AGENT_ACTION_2    = 0x100001AD,  // value: pet agent
};
// The item client's slot notice is the item windows' "item changed".
constexpr u32 UI_MSG_ITEM_CHANGED = UI_MSG_ITEM_SLOT_CLEARED;

struct GmUiMsgItemDrag {
    u32 item;
    u32 value;
};
struct GmUiMsgItemUse {
    u32 sourceItemId;
    u32 targetAgentId;
};
// slot 255: any free slot.
struct GmUiMsgItemDropTarget {
    u32 item;
    u32 bag;
    u32 slot;
    u32 split;
};
struct GmUiMsgItemElementSelect {
    u32 value;
    u32 a, b, c;
};
