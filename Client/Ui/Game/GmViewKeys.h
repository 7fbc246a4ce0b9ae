// The game view's key actions: the table from key action code (128..306) to action, each action,
// the releases of the held ones, the party, hero and compass commands they share, the game
// masters' debug keys and the skill event lines those can switch on.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Client/Ui/Game/GmView.h"
#include "Engine/Frame/Frame.h"

enum : u32 {
    GM_KEY_ACTION_FIRST = 128,
    GM_KEY_ACTION_TERM = 307,
    GM_KEY_ACTION_CODES = GM_KEY_ACTION_TERM - GM_KEY_ACTION_FIRST,   // 179
    GM_KEY_ACTIONS = 66,                                              // 0 is none
    GM_PARTY_SLOT_KEYS = 12,
};

// UI messages of the key actions that no other header names yet. p1 of the template messages:
// the template type (u32 *); UI_MSG_TEMPLATE_DIALOG_SHOWN's p2: int * set when shown.
enum : u32 {
    UI_MSG_SKILL_CANCELED = 0x10000023,           // {agent, skill}
    UI_MSG_HERO_COMMAND_C = 0x10000199,           // {hero id}: toggle its commander
    UI_MSG_GAME_VIEW_ACTION_QUERY = 0x100001af,   // {pet agent}: toggle its commander
    UI_MSG_TEMPLATE_DIALOG_TOGGLE = 0x100001b4,
    UI_MSG_TEMPLATE_DIALOG_SHOWN = 0x100001b5,
    UI_MSG_TEMPLATE_ACTION = 0x100001b6,          // GmViewTemplateRecord: load (kind 1 equipment)
    UI_MSG_OPEN_TEMPLATE_MANAGER = 0x100001b7,    // {initial template kind}
    UI_MSG_TEMPLATE_EQUIP = 0x100001b8,           // GmViewTemplateRecord: save (kind 1 equipment)
};
struct GmViewTemplateRecord {
    u32 kind;
    u32 agent;
};

// The action of each code from GM_KEY_ACTION_FIRST on (0: none), and an action's name.
const u8 *GmViewKeysGetTable(unsigned *count);
const char *GmViewKeysGetActionName(unsigned action);

// Step 8 of a key press: the code's action. FALSE when the code has none here.
BOOL GmViewKeysRunAction(FrameId viewId, const FrameMsgKey *event, const GmViewInputCalls *calls);
// The view's own part of a release, before the camera and walking see it; TRUE when the release
// is done with (the game masters' quick toggle).
BOOL GmViewKeysOnKeyUp(FrameId viewId, u32 key, const GmViewInputCalls *calls);

// The hero of commander slot 0..6 uses (or, while actions are suppressed, toggles) its skill on a
// hot key 0..7. A slot or hot key beyond those is fatal.
void GmViewHeroSkillUse(unsigned slot, unsigned hotKey);
// Selects, without interaction, the member in a slot of the own party.
void GmViewSelectPartySlot(unsigned slot);
// Selects the next (or previous) member of the own party after the current target.
void GmViewCyclePartySelection(BOOL forward);
// The compass's command flag of a key action: 214..217, 258..261 and 175 pick a flag, 219 cancels;
// any other code is fatal.
void GmViewCompassCommand(FrameId viewId, u32 code);
// The game masters' keys (modifier word 6 only); TRUE when handled.
BOOL GmViewGmKey(FrameId viewId, u32 key, u32 modifiers);
// The chat line of UI_MSG_SKILL_CANCELED ... UI_MSG_SKILL_WARMUP ({agent, skill, ...}).
void GmViewChatLogSkillEvent(u32 msgId, const void *data);

// ---- tests ------------------------------------------------------------------------------------------
// Step 4 of a key press asks these instead of the start menu (null: the start menu again).
void GmViewKeysSetStartMenuForTest(u32 (*nextItemForKey)(u32 keyAction, u32 *cursor), BOOL (*isEnabled)(u32 item));
