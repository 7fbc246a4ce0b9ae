// The skill bar: the eight slots of one agent's bar (the own character on the HUD, a hero in its
// commander panel, the agent edited in the deck builder). Slots show the character client's state
// of their skill, use it on a click, and are drag sources and drop targets for rearranging the bar
// and placing skills from lists; every edit goes back through the character client.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Engine/Frame/Frame.h"

// Styles of the bar; the slot bits are passed on to the slots.
enum : u32 {
    SKILL_BAR_STYLE_ALWAYS_TIP = 0x1000,
    SKILL_SLOT_STYLE_DECK_BUILDER_BUTTON = 0x2000,
    SKILL_SLOT_STYLE_USABLE = 0x4000,
    SKILL_BAR_STYLE_FRAMED = 0x8000,
    SKILL_BAR_STYLE_SINGLE_ROW = 0x10000,
};

// Control messages of the bar.
enum : u32 {
    SKILL_BAR_MSG_GET_ICON_DIMS = 70,  // wparam -> float[2]: slot 0's size
    SKILL_BAR_MSG_SET_AGENT = 71,      // wparam agent id
};
// Control messages of a slot.
enum : u32 {
    SKILL_SLOT_MSG_SET_AGENT = 70,     // wparam agent id
    SKILL_SLOT_MSG_SET_MODE = 71,      // wparam -> GmSkBarMode
};

constexpr u32 MODE_EDGES = 4;
constexpr u32 MODE_TYPES = 2;
struct GmSkBarMode {
    u32 modeEdge;  // 0 bottom .. 3, MODE_EDGES unset
    u32 modeType;  // 0 locked, 1 unlocked, MODE_TYPES unset
};

// The drag record of a skill (mouse operation 8).
constexpr u32 MOUSE_OP_DRAG_SKILL = 8;
struct GmSkillDrag {
    u32 skillId;
    u32 agentId;
    u32 hotKeyIndex;  // the source slot 0..7, 8 from outside a bar
};
static_assert(sizeof(GmSkillDrag) == 12);

// UI messages the bar takes part in that no other source numbers.
enum : u32 {
    UI_MSG_HERO_COMMANDER_FADE = 0x1000019A,   // value: hint kind; slot i flashes for i + 6
    UI_MSG_SKILLBAR_DRAG = 0x100004C0,         // lparam -> int: an open deck builder's agent
    UI_MSG_DECK_BUILDER_SELECT = 0x100004C1,   // value: the deck builder's agent, 0 when it closes
};

int GmSkBarProc(const FrameMsgHdr *hdr, void *msgData, void *result);
int GmSkSlotProc(const FrameMsgHdr *hdr, void *msgData, void *result);

// The slots' layout for a size: columns, rows and the side of a cell.
struct GmSkBarGrid {
    u32 cols;
    u32 rows;
    float cell;
};
GmSkBarGrid GmSkBarCalcGrid(const Coord2f &size, BOOL singleRow);
// The edge a bar lies along within its parent: 0 and 3 horizontal (lower and upper half), 1 and 2
// vertical (left and right half).
u32 GmSkBarCalcEdge(const Coord2f &pos, const Coord2f &size, const Coord2f &parentSize);

// Places a skill dropped from a list into the agent's slot: the counterpart, copies the character
// owns or the map grants, moving copy 0 when every copy is on the bar, and emptying the slots it
// conflicts with.
void GmSkBarPlaceSkill(u32 agentId, u32 hotKey, u32 sourceSkillId);
// GmSkillUseHotKey (GmSkHelpers.h) is written with the bar.
