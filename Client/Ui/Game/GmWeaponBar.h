// The weapon bar: the player's weapon sets the character's preferences enable, as overlapping
// square slots showing the set's two item icons and the key bound to the set. A click or a key
// action switches sets through the character client, one request until the server's equip-set
// notice; the active slot grows. An equippable weapon dropped on a slot is equipped into the
// active set.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Math.h"
#include "Engine/Frame/Frame.h"

// Control messages of the bar (the game view's key actions 129-132 and the cycle key send them).
enum : u32 {
    WEAPON_BAR_MSG_SELECT_SET = 70,   // wparam: set index 0..3
    WEAPON_BAR_MSG_CYCLE_SET = 71,    // wparam: non-zero the next enabled set, zero the previous
};
// Slots: child code first + set index, layout name "Slot1" .. "Slot4", create parameter the set.
constexpr u32 WEAPON_BAR_CHILD_SLOT_FIRST = 0x10000000;
// Flag preferences 13..16 enable sets 1..4.
constexpr u32 WEAPON_BAR_PREF_FLAG_SET_1 = 13;
// Key actions 129..132 select sets 1..4.
constexpr u32 WEAPON_BAR_KEY_ACTION_SET_1 = 129;
// The slot art's side in texels; a slot's scale is its side over this.
constexpr float WEAPON_SLOT_ART_SIDE = 52;
constexpr float WEAPON_SLOT_ZOOM_INACTIVE = 0.75f;

int GmWeaponBarProc(const FrameMsgHdr *hdr, void *msgData, void *result);
int GmWeaponSlotProc(const FrameMsgHdr *hdr, void *msgData, void *result);

// The slots' layout for a size: columns 1, 2 or 4 nearest the ratio, cells overlapping by a quarter.
struct GmWeaponBarGrid {
    u32 cols;
    u32 rows;
    float cell;
};
GmWeaponBarGrid GmWeaponBarCalcGrid(const Coord2f &size);
// The size the grid of a cell takes.
Coord2f GmWeaponBarGridExtent(const GmWeaponBarGrid &grid);

// The bar's sets, for tests: -1 pending is none. False for a frame without the bar.
struct GmWeaponBarState {
    u32 currentSet;
    int pendingSet;
};
BOOL GmWeaponBarGetState(FrameId barId, GmWeaponBarState *out);

// What a slot shows, for tests: false for a frame without a slot.
struct GmWeaponSlotState {
    u32 set;
    BOOL active;
    float zoom;
    u32 items[2];   // the set's main and off-hand items
    u32 key;        // the bound physical key, FRAME_KEYS none
    u32 glyphCell;
    u32 itemLayers; // icon layers of the slot's material
    u32 parts;      // quads of the slot's model: the slot, and the key glyph when bound
    // The last paint's transform and alpha: a point p of the model in slot units (0..52) is drawn
    // at offset + p x scale.
    float drawScale;
    float drawOffset[2];
    u32 drawAlpha;
};
BOOL GmWeaponSlotGetState(FrameId slotId, GmWeaponSlotState *out);
