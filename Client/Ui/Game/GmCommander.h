// Commanders: the floating dialogs through which the player steers one companion. The hero
// commander (dialogs 0..6) follows the hero of its slot; the pet commander (dialogs 30..37) one pet.
// Both show the companion's doll, bars, effects and three AI-mode buttons; the hero commander adds
// the skill bar and the target button. The in-game UI context keeps the hero commander slots that
// bind each own hero to one of the seven hero dialogs.
#pragma once

#include <string>

#include "Base/Os/OsTypes.h"
#include "Client/Char/CharCli.h"   // CHAR_AI_MODES
#include "Client/Ui/Game/GmContext.h"
#include "Engine/Frame/Frame.h"

constexpr unsigned HERO_COMMANDER_SLOTS = DLG_AGENT_COMMANDERS;
constexpr u32 CHAR_AI_MODE_AGGRESSIVE = 0;

// UI messages of the commanders.
enum : u32 {
    UI_MSG_HERO_PANEL_181 = 0x10000181,          // value: agent; its commander closes
    UI_MSG_HERO_PANEL_CHANGED = 0x10000182,      // value: agent; lparam: int *, 1 from its commander
    UI_MSG_HERO_PANEL_183 = 0x10000183,          // value: agent; a commander took it
    UI_MSG_HERO_COMMANDER_SLOT = 0x10000184,     // value: agent; its roster number changed
    UI_MSG_PET_COMMANDER_QUERY = 0x100001A4,     // value: pet; lparam: u32 *, its team number
    UI_MSG_PET_COMMANDER_CHANGED = 0x100001AB,   // value: pet; its commander closes
    UI_MSG_PET_COMMANDER_REMOVED = 0x100001AE,   // value: pet; its commander opened
};

// ---- hero commander slots ---------------------------------------------------------------------------
// The record's words: {roster index, slot index, hero id}; roster index -1 until attached.
u32 GmHeroCommanderGetRosterIndex(const GmHeroCommander *commander);
u32 GmHeroCommanderGetSlotIndex(const GmHeroCommander *commander);
u32 GmHeroCommanderGetHeroId(const GmHeroCommander *commander);

// The hero's record, made in the first free slot when it has none (all slots used is fatal).
GmHeroCommander *GmHeroCommanderGet(u32 heroId);
// As Get, with the roster index: the hero's place among the own heroes of the own party (fatal
// when it is not there).
GmHeroCommander *GmHeroCommanderAttach(u32 heroId);
GmHeroCommander *GmHeroCommanderFind(u32 heroId);
// Null for a free slot or one above 6.
GmHeroCommander *GmHeroCommanderGetBySlot(unsigned slot);
// The record of the next used slot from *cursor (start at 0), which moves past it; null after 6.
GmHeroCommander *GmHeroCommanderEnum(unsigned *cursor);
// The party's own heroes changed: records follow them in order (at most seven: an eighth from the
// server is logged and gets none); a hero whose slot's window preference is visible has its
// commander opened (UI_MSG_HERO_COMMAND_B).
void GmHeroCommanderSync();
// Frees the hero's slot; later heroes' roster numbers drop by one (UI_MSG_HERO_COMMANDER_SLOT).
// A hero without a record is left alone.
void GmHeroCommanderRemove(u32 heroId);

// ---- dialogs ------------------------------------------------------------------------------------------
// The hero commander: control message 70 (agent id by value) names its hero.
int GmAgentCommanderProc(const FrameMsgHdr *hdr, void *msgData, void *result);
// The pet commander: create parameter {u32 pet agent}.
int GmPetCommanderProc(const FrameMsgHdr *hdr, void *msgData, void *result);
struct GmPetCommanderCreate {
    u32 petAgentId;
};

// Children of the hero commander, and of the pet commander where they share a code.
enum : u32 {
    GM_COMMANDER_CHILD_MODE_FIRST = 0,   // 0..2, one a mode
    GM_HERO_COMMANDER_CHILD_PORTRAIT = 3,
    GM_HERO_COMMANDER_CHILD_EFFECTS = 4,
    GM_HERO_COMMANDER_CHILD_SKILLS = 5,
    GM_HERO_COMMANDER_CHILD_ENERGY = 6,
    GM_HERO_COMMANDER_CHILD_HEALTH = 7,
    GM_HERO_COMMANDER_CHILD_TARGET = 8,
    GM_HERO_COMMANDER_CHILD_UPKEEP = 9,
    GM_PET_COMMANDER_CHILD_PORTRAIT = 4,
    GM_PET_COMMANDER_CHILD_EFFECTS = 5,
    GM_PET_COMMANDER_CHILD_HEALTH = 6,
    GM_PET_COMMANDER_CHILD_UPKEEP = 7,
};

// What a commander button shows: its cell of the button art (the pet and hero mode buttons:
// 2 x mode + 1 when selected; the target button 0..3), whether it is enabled, and its tooltip
// (the coded text, empty for none). False for a frame that is no commander button.
struct GmCommanderButtonView {
    u32 cell;
    bool enabled;
    const char16_t *tip;
};
bool GmCommanderButtonGetView(FrameId button, GmCommanderButtonView *out);
// The coded title a commander set last, empty for none.
std::u16string GmCommanderGetTitle(FrameId dialog);
