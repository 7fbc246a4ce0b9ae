/*
 * Computes character numbers from constant tables and one formula: packed appearance fields,
 * attribute rank costs, skill experience thresholds and purchase prices. Nothing here keeps state.
 * Bad slots and ranks assert, while a price index past the table gets a fixed price.
 */
#include "Client/Char/CharData.h"

#include <cmath>


namespace {
struct AppearanceSlot {
    u32 slot, shift, bits;
};
// Row order must match the slot number, which GetSlot asserts. The fields fill all 32 bits without
// overlap.
const AppearanceSlot s_appearanceSlot[CHAR_APPEARANCES] = {
    {0, 15, 5}, {1, 10, 5}, {2, 24, 6}, {3, 20, 4}, {4, 30, 2}, {5, 1, 4}, {6, 0, 1}, {7, 5, 5},
};
const u32 s_attribPoints[CHAR_ATTRIB_RANKS] = {1, 2, 3, 4, 5, 6, 7, 9, 11, 13, 16, 20, 0xFFFFFFFF};
const u32 s_prices[] = {50,  60,  70,  80,  90,  100, 125, 150, 175, 200, 250,
                        300, 350, 400, 475, 550, 625, 700, 800, 900, 1000};

const AppearanceSlot &GetSlot(u32 slot) {
    ASSERT(slot < arrsize(s_appearanceSlot));
    const AppearanceSlot &data = s_appearanceSlot[slot];
    ASSERT(data.slot == slot);
    return data;
}

// 64 bits: the linear part passes the top of u32 at n = 286,341.
u64 Requirement(u64 n) {
    // Both branches give 182600 at n = 22, the switch point the bounds function tests.
    return n < 22 ? n * (300 * n + 1700) : 15000 * n - 147400;
}

u32 Saturate(u64 value) {
    return value > 0xFFFFFFFFull ? 0xFFFFFFFFu : (u32)value;
}
}  // namespace

u32 CharDataAppearanceMake(u32 slot, u32 value) {
    const AppearanceSlot &data = GetSlot(slot);
    // Excess bits are dropped: slot 3 with value 18 keeps 2 and gives 0x200000.
    return (value & ((1u << data.bits) - 1)) << data.shift;
}

u32 CharDataAppearanceGet(u32 slot, u32 packed) {
    const AppearanceSlot &data = GetSlot(slot);
    return (packed >> data.shift) & ((1u << data.bits) - 1);
}

u32 CharDataAttribGetRankCost(u32 rank) {
    u32 level = rank;
    ASSERT(level < arrsize(s_attribPoints));
    return level ? s_attribPoints[level - 1] : 0;
}

u32 CharDataAttribGetNextCost(u32 rank) {
    u32 level = rank;
    ASSERT(level < arrsize(s_attribPoints));
    // Rank 0 gives 1; rank 12 gives 0xFFFFFFFF instead of a cost.
    return s_attribPoints[level];
}

u32 CharDataExperienceGetSkillRequirement(u32 n) {
    return Saturate(Requirement(n));
}

void CharDataExperienceGetSkillBounds(u32 experience, u32 *lo, u32 *hi) {
    u64 skills;
    if (experience >= 182600) {
        skills = ((u64)experience + 147400) / 15000;
    } else {
        // Below the linear part the root stays under 15,000: the rounding is exact enough for
        // one correction either way.
        double root = std::sqrt(1200.0 * experience + 2890000.0) - 1700.0;
        // Inverts the quadratic: 5000 gives root 1282 and skills 2, so the bounds are 4600 and
        // 7800.
        skills = (u64)std::llround(root) / 600;
        if (experience < Requirement(skills))
            --skills;
        else if (experience >= Requirement(skills + 1))
            ++skills;
    }
    ASSERT(experience >= CharDataExperienceGetSkillRequirement((u32)skills));
    *lo = Saturate(Requirement(skills));
    *hi = Saturate(Requirement(skills + 1));
}

u32 CharDataGetPurchasePrice(u32 index) {
    return index < arrsize(s_prices) ? s_prices[index] : 1000;
}
