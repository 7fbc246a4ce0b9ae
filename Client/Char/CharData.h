// Fixed character rules shared with the server: the packed appearance, attribute point costs,
// experience per skill point and purchase prices. Pure functions over constant tables.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Client/Const/ConstTypes.h"  // CHAR_APPEARANCES
enum : u32 {
    CHAR_APPEARANCE_PROFESSION = 3,
    CHAR_APPEARANCE_RACE       = 4,
    CHAR_APPEARANCE_SEX        = 6,
};
constexpr unsigned CHAR_ATTRIB_RANKS = 13;

// A field made from a value (masked to its width) and read back from a packed appearance.
u32 CharDataAppearanceMake(u32 slot, u32 value);
u32 CharDataAppearanceGet(u32 slot, u32 packed);
// Points returned when lowering from a rank, and the cost of the next one (0xFFFFFFFF at the top).
u32 CharDataAttribGetRankCost(u32 rank);
u32 CharDataAttribGetNextCost(u32 rank);
// Experience that n skill points need, 0xFFFFFFFF past the top of u32.
u32 CharDataExperienceGetSkillRequirement(u32 n);
// The bounds of the skill point that an experience reaches (hi saturates at 0xFFFFFFFF).
void CharDataExperienceGetSkillBounds(u32 experience, u32 *lo, u32 *hi);
u32 CharDataGetPurchasePrice(u32 index);
