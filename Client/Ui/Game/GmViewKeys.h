// The game view's key actions: the table from key action code (128..306) to action, each action,
// the releases of the held ones, the party, hero and compass commands they share, the game
// masters' debug keys and the skill event lines those can switch on.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Client/Ui/Game/GmView.h"
#include "Client/Ui/Shared/GameUiMsg.h"
#include "Client/World/WorldUiMsg.h"
#include "Engine/Frame/Frame.h"

enum : u32 {
    GM_KEY_ACTION_FIRST = 128,
    GM_KEY_ACTION_TERM = 307,
    GM_KEY_ACTION_CODES = GM_KEY_ACTION_TERM - GM_KEY_ACTION_FIRST,   // 179
    GM_KEY_ACTIONS = 66,                                              // 0 is none
    GM_PARTY_SLOT_KEYS = 12,
};

// The first of the skill event messages (UI_MSG_SKILL_EXECUTED ... _WARMUP follow it), which no
// other header names yet: {agent, skill}.
enum : u32 {
    UI_MSG_SKILL_CANCELED = 0x10000023,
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
// The game masters' keys (modifier word 6 only, a game master's account only); TRUE when handled.
// Without a map the map's keys are taken and do nothing.
BOOL GmViewGmKey(FrameId viewId, u32 key, u32 modifiers);
// The chat line of UI_MSG_SKILL_CANCELED ... UI_MSG_SKILL_WARMUP ({agent, skill, ...}).
void GmViewChatLogSkillEvent(u32 msgId, const void *data);

// ---- tests ------------------------------------------------------------------------------------------
// Step 4 of a key press asks these instead of the start menu (null: the start menu again).
void GmViewKeysSetStartMenuForTest(u32 (*nextItemForKey)(u32 keyAction, u32 *cursor), BOOL (*isEnabled)(u32 item));
