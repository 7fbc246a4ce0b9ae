// What a character holds: the two hand items with their item classes, the stance variant and the
// weapon sound class they give, the weapon draw and grip states and the sheathed weapon of the
// status word, equipping off and the attack timing. The rules are here; the character view carries
// out what they do to its model through an AvCharEquipSink.
#pragma once

#include "Base/Os/OsTypes.h"

// The item class of an empty hand or an item the item client does not know.
constexpr u8 AV_ITEM_CLASS_NONE = 46;
// Composite equipment slots; 0 and 1 are the hands.
constexpr u32 AV_CHAR_EQUIP_SLOTS = 9;

enum : u32 {
    AV_CHAR_STATUS_SHEATHED   = 0x8000,
    AV_CHAR_STATUS_DRAW_BITS  = 0x7FFF0000,  // draw state in bits 16-23, grip in bits 24-30
    AV_CHAR_DRAW_STATE_SHIFT  = 16,
    AV_CHAR_GRIP_SHIFT        = 24,
};

struct AvCharWeapons {
    u32 item[2] = {};  // main hand, off hand; 0 none
    u8 itemClass[2] = {AV_ITEM_CLASS_NONE, AV_ITEM_CLASS_NONE};
    u8 variant = 0;     // stance variant, 0-11
    u8 soundClass = 0;  // weapon sound class of attacks
};

// What the equipment rules do to the character's model. Link objects are those of id 0, attached
// with scale 1.0 and flags 3.
class AvCharEquipSink {
public:
    virtual void RemoveLink(u32 linkClass) = 0;
    virtual void AttachLink(u32 linkClass, u32 fileId) = 0;
    // Item 0 empties the slot (on both composites for the hands).
    virtual void SetSlotItem(u32 slot, u32 item) = 0;
    // The stance variant was set: a standing character plays its stand again with it.
    virtual void ReplayStand() = 0;

protected:
    ~AvCharEquipSink() = default;
};

// The weapon sound class of an item type.
u32 AvSoundWeaponClassOfItem(u32 itemType);
// Stance variant and weapon sound class of the hand classes. The main-hand item's code modifiers
// are read only when the item client knows it in detail: without, class 6 gives variant 6 and
// classes 22 and 26 sound class 3.
void AvCharWeaponDerive(u32 item0, u8 class0, u8 class1, u8 *variant, u8 *soundClass);
// The hand items with their classes from the item client; the sink replays the stand when the
// variant changed (sink may be null).
void AvCharWeaponsSetItems(AvCharWeapons *weapons, u32 item0, u32 item1, AvCharEquipSink *sink);
// The hands as the status word's draw state and grip show them.
void AvCharWeaponsApplyDrawState(AvCharWeapons *weapons, u32 status, AvCharEquipSink *sink);
// The main-hand weapon sheathed or back in hand as the status word's sheath bit says.
void AvCharWeaponsApplySheath(const AvCharWeapons *weapons, u32 status, AvCharEquipSink *sink);
// Takes the item of a composite slot off; FALSE (logged) for a slot that does not exist.
BOOL AvCharWeaponsUnequip(AvCharWeapons *weapons, u32 status, u32 slot, AvCharEquipSink *sink);

// Base attack duration in seconds and the attack speed factor.
struct AvCharAttackTiming {
    float interval = 1.0f;
    float modifier = 1.0f;
};
// Keeps both when each is finite and above zero; otherwise logs and changes nothing.
BOOL AvCharAttackTimingSet(AvCharAttackTiming *timing, u32 agentId, float interval, float modifier);
