// One stat of the skill tooltip: its value (when the stat has one) and the stat's icon.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Engine/Frame/Frame.h"

// Stat types; the tooltip's child codes are the same numbers.
enum : u32 {
    GM_CTL_SKILL_STAT_ADRENALINE = 1,
    GM_CTL_SKILL_STAT_ENERGY = 3,
    GM_CTL_SKILL_STAT_SACRIFICE = 4,    // the byte at 54
    GM_CTL_SKILL_STAT_ACTIVATION = 5,
    GM_CTL_SKILL_STAT_RECHARGE = 6,
    GM_CTL_SKILL_STAT_SPECIAL = 7,      // icon only
    GM_CTL_SKILL_STAT_OVERCAST = 9,     // the byte at 52
    GM_CTL_SKILL_STAT_TYPES = 10,
};

// Create parameter.
struct GmCtlSkStatCreate {
    u32 skillId;
    u32 statType;  // below GM_CTL_SKILL_STAT_TYPES
};

// The value's text child.
constexpr u32 GM_CTL_SKILL_STAT_CHILD_TEXT = 1;
// The icon's side and the gap between value and icon.
constexpr float GM_CTL_SKILL_STAT_ICON = 16;
constexpr float GM_CTL_SKILL_STAT_GAP = 2;
// The icons: one art of GM_CTL_SKILL_STAT_TYPES icons in a row, index the stat type.
constexpr u32 GM_CTL_SKILL_STAT_ART = 156983;

int GmCtlSkStatProc(const FrameMsgHdr *hdr, void *msgData, void *result);
// The coded value text of a stat, null for a stat shown by its icon alone.
const char16_t *GmCtlSkStatGetValueText(u32 skillId, u32 statType);
// Whether the skill has the stat (a value, or the icon of a stat shown by its icon alone).
BOOL GmCtlSkStatHas(u32 skillId, u32 statType);
