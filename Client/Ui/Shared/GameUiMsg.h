// UI message ids that the game windows (party, chat, inventory, template and option windows, the
// HUD's own parts) broadcast for the game view to open, close or report its floating dialogs, with
// their payloads. The game view answers them; senders that have not landed yet will include this.
#pragma once

#include "Base/Os/OsTypes.h"

enum : u32 {
    UI_MSG_CHAT_WHISPER_TO        = 0x10000090,  // const char16_t *: the name to whisper to
    UI_MSG_OPEN_AUTO_TOURNAMENT_2 = 0x1000016A,  // none: toggles the tournament window
    UI_MSG_OPEN_BATTLE_GUIDE      = 0x10000187,  // value: the tournament id, forwarded to the window
    UI_MSG_OPEN_DYE               = 0x10000190,  // the dye window's record {item, source item}
    UI_MSG_OPEN_HELP_GUIDE        = 0x10000196,  // none
    UI_MSG_HERO_COMMAND_A         = 0x10000197,  // value: hero id; closes its commander
    UI_MSG_HERO_COMMAND_B         = 0x10000198,  // value: hero id; opens its commander
    UI_MSG_OPEN_PARTY_BATTLE      = 0x100001A3,  // value: 1 open, 0 close
    UI_MSG_OPEN_PARTY_SEARCH      = 0x100001A8,  // none
    UI_MSG_TEMPLATE_DIALOG_TOGGLE = 0x100001B4,  // value: template type 0..6; closes its open dialog
    UI_MSG_TEMPLATE_DIALOG_SHOWN  = 0x100001B5,  // value: template type 0..6; result: BOOL *
    UI_MSG_TEMPLATE_ACTION        = 0x100001B6,  // UiMsgTemplateOpen: a load dialog
    UI_MSG_OPEN_TEMPLATE_MANAGER  = 0x100001B7,  // UiMsgTemplateManager
    UI_MSG_TEMPLATE_EQUIP         = 0x100001B8,  // UiMsgTemplateSave: a save dialog
    UI_MSG_TEMPLATE_LOAD          = 0x100001B9,  // UiMsgTemplateCode: a code dialog
};

// The item, inventory, chat and pet commander windows' requests, with their payloads below.
enum : u32 {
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

// Ids no other source fixes a value for.
enum : u32 {
    UI_MSG_HERO_COMMAND_C         = 0x10000480,  // value: hero id; toggles its commander
    UI_MSG_OPEN_DECK_BUILDER      = 0x10000481,  // value: the agent whose bar to edit
    UI_MSG_OPEN_HAIRSTYLE_2       = 0x10000482,  // none
    UI_MSG_GAME_VIEW_16B          = 0x10000483,  // none: the skill list window
    UI_MSG_CUSTOMIZE_CHANGED      = 0x10000484,  // result: GmCustomizeSet *, zeroed by the asker
};

// Template messages: kind 0 names the skill template, kind 1 the equipment one; any other kind is
// the sender's slip.
struct UiMsgTemplateOpen {
    u32 kind;
    u32 targetAgent;
};
struct UiMsgTemplateManager {
    u32 initialTemplateType;
};
struct UiMsgTemplateSave {
    u32 kind;
    u32 sourceAgent;
    const void *data;
};
struct UiMsgTemplateCode {
    u32 sourceAgent;
    u32 kind;
    const char16_t *codeText;
    const char16_t *nameText;
};

// The answer to UI_MSG_CUSTOMIZE_CHANGED: the game view's customisable HUD elements.
struct GmCustomizeSet {
    u32 viewFrame;
    u32 count;
    const u32 *codes;
    const u8 *alwaysShown;   // bit 0: no check box
    const u32 *prefs;        // window preference of each
    u32 firstHandleCode;     // the placement handles' first child code
};
