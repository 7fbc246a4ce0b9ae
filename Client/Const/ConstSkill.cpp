// Skill records, energy costs, value scaling, bar conflicts and the sealed deck.
#include <cmath>
#include <initializer_list>
#include <utility>

#include "Base/Rtl/Random.h"
#include "Client/Const/Const.h"
#include "Client/Const/ConstGetter.h"

namespace {
// Answers questions about skills and draws the sealed deck, a pseudo-random skill list fixed by
// its seed and arguments. A deck seed is first spread into two sub-seeds per profession, one for
// the normal pool and one for the single-slot pool. ConstSealedDeckBuild draws from the pools and
// writes the deck out, while ConstSealedDeckContains replays the draws to test one skill without
// building it. Both must use the random generator in the same order, or they disagree about what a
// deck holds.
struct SealedDeckPools {
    const u32 *normal;
    u32 nNormal;
    const u32 *oneOfA;
    u32 nA;
    const u32 *oneOfB;
    u32 nB;
    const u32 *fixed;
    u32 nFixed;
    const u32 *single;
    u32 nSingle;
};
}  // namespace

#include "Client/Const/ConstSkillData.inc"

static_assert(arrsize(s_skill) == SKILLS);

static constexpr i32 s_energyTable[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 15, 25, 40, 60, 90, 135, 200, -1};
static_assert(arrsize(s_energyTable) == 19);

// The draw order of the professions; position k seeds its normal pool with draw k and its
// single-slot pool with draw 10 + k.
static constexpr unsigned s_sealedOrder[] = {7, 5, 4, 6, 3, 1, 2, 10, 8, 9};
constexpr unsigned SEALED_PROFESSIONS = arrsize(s_sealedOrder);
static constexpr unsigned s_sealedNormalCount[CHAR_PROFESSIONS] = {0, 17, 19, 16, 20, 20, 20, 17, 16, 17, 17};
static constexpr unsigned s_sealedSingleCount[CHAR_PROFESSIONS] = {0, 3, 4, 4, 5, 5, 5, 3, 4, 3, 3};
static constexpr u32 s_sealedCommon[] = {0, 2};
constexpr unsigned SEALED_FULL_DECK = 20;
constexpr unsigned PROFESSION_ALL = 11;

static constexpr unsigned s_sealedDeckMaps[] = {796, 823, 824, 825, 826, 827, 828, 829,
                                                830, 831, 832, 833, 834, 835, 836};

CONST_GET_RECORD(ConstSkillGet, SkillConst, index, s_skill)

CONST_GET_RECORD(ConstSkillGetEnergy, i32, index, s_energyTable)

int ConstSkillScaleValue(unsigned rank, int value0, int value15) {
    // The product wraps as 32-bit arithmetic does; the quotient is a single-precision float
    // rounded half to even.
    i32 product = (i32)(((u32)value15 - (u32)value0) * (u32)rank);
    // Rank 15 yields value15 and higher ranks extrapolate. With value0 10 and value15 50, rank 4
    // gives 160 / 15 = 10.67, rounded to 11, and so 21; rank 20 gives 53 + 10 = 63.
    float quotient = (float)product / 15.0f;
    i32 rounded = (i32)std::nearbyint(quotient);
    i32 sum = (i32)((u32)rounded + (u32)value0);
    return sum < 0 ? 0 : sum;
}

// Returns a mask with bit n set when slot n clashes with placing the skill. The first matching
// rule decides for a slot. A replaceSlot of 8 or more matches no slot, so the whole bar counts as
// staying.
u32 ConstSkillGetBarConflicts(unsigned skill, unsigned replaceSlot, const u32 bar[8]) {
    ASSERT(skill < arrsize(s_skill));
    ASSERT(bar);
    const u32 *hotkeySkills = bar;
    const SkillConst &placed = s_skill[skill];
    unsigned limited = 0;
    u32 conflicts = 0;
    for (int hotkey = 7; hotkey >= 0; --hotkey) {
        // Slots must hold valid table indexes; SKILLS, the usual mark for none, equals the table
        // size and fails here.
        ASSERT(hotkeySkills[hotkey] < arrsize(s_skill));
        const SkillConst &other = s_skill[hotkeySkills[hotkey]];
        bool otherSlot = (unsigned)hotkey != replaceSlot;
        if (hotkeySkills[hotkey] == skill && !(placed.flags & SKILL_FLAG_REPEATABLE)) {
            conflicts |= 1u << hotkey;
        } else if ((placed.flags & other.flags & SKILL_FLAG_SINGLE_SLOT) && otherSlot) {
            conflicts |= 1u << hotkey;
        } else if ((placed.flags & other.flags & SKILL_FLAG_LIMITED) && otherSlot) {
            // Two other limited skills may stay beside the placed one. The scan runs from slot 7
            // down, so the lowest slots are flagged: with limited skills in 1, 4 and 6 and the new
            // one going to 0, only slot 1 gets its bit, a mask of 0x2.
            if (++limited >= 3)
                conflicts |= 1u << hotkey;
        } else if ((placed.title == 5 && other.title == 6) || (placed.title == 6 && other.title == 5)) {
            conflicts |= 1u << hotkey;
        }
    }
    return conflicts;
}

BOOL ConstSkillTypeKeepsMoving(unsigned type) {
    return type == 3 || type == 15 || type == 16 || type == 20;
}

BOOL ConstIsSealedDeckMap(unsigned mapId) {
    for (unsigned m : s_sealedDeckMaps) {
        if (m == mapId)
            return TRUE;
    }
    return FALSE;
}

BOOL ConstIsAllSkillsMap(unsigned mapId) {
    return mapId >= 721 && mapId <= 725;
}

// ---- the sealed deck -------------------------------------------------------------------------
namespace {
// One draw from a one-of list: the chosen entry (or SKILLS for an empty list); the others
// become candidates.
u32 DrawOneOf(CRandomLcg *random, const u32 *list, unsigned n, TArray<u32> *candidates) {
    if (!n)
        return SKILLS;
    unsigned chosen = random->Next() % n;
    for (unsigned i = 0; i < n; ++i) {
        if (i != chosen)
            candidates->Add(list[i]);
    }
    return list[chosen];
}

struct SubSeeds {
    u32 normal[CHAR_PROFESSIONS];
    u32 single[CHAR_PROFESSIONS];
};

// The twenty draws happen in a fixed order whichever profession is wanted, so a profession has the
// same seeds in a single and a combined deck. Profession 7 is at position 0 and takes draws 0 and
// 10; profession 9, at position 9, takes draws 9 and 19.
void DrawSubSeeds(u32 seed, SubSeeds *out) {
    CRandomLcg random;
    random.Seed(seed);
    u32 draws[2 * SEALED_PROFESSIONS];
    for (u32 &d : draws)
        d = random.Next();
    *out = {};
    for (unsigned k = 0; k < SEALED_PROFESSIONS; ++k) {
        out->normal[s_sealedOrder[k]] = draws[k];
        out->single[s_sealedOrder[k]] = draws[SEALED_PROFESSIONS + k];
    }
}
}  // namespace

// A nonempty one-of list supplies exactly one skill and uses up one of picks; its losers join the
// pool and can still be drawn. With picks 15 and both lists filled, 13 come from the candidates,
// or fewer if those run out.
void ConstSealedDeckDraw(TArray<u32> *deck, const u32 *pool, unsigned nPool, const u32 *listA,
                         unsigned nA, const u32 *listB, unsigned nB, u32 seed, unsigned picks) {
    ASSERT(deck);
    CRandomLcg random;
    random.Seed(seed);
    TArray<u32> candidates;
    int remaining = (int)picks;
    for (auto [list, n] : {std::pair{listA, nA}, std::pair{listB, nB}}) {
        if (n) {
            deck->Add(DrawOneOf(&random, list, n, &candidates));
            --remaining;
        }
    }
    candidates.AddN(pool, nPool);
    for (; remaining > 0 && candidates.Count(); --remaining) {
        unsigned idx = random.Next() % candidates.Count();
        deck->Add(candidates[idx]);
        candidates.Delete(idx);
    }
}

// Must mirror ConstSealedDeckDraw step for step, including the order in which candidates are
// added, because each draw is an index into that array.
BOOL ConstSealedDeckDrawContains(unsigned key, const u32 *pool, unsigned nPool, const u32 *listA,
                                 unsigned nA, const u32 *listB, unsigned nB, u32 seed,
                                 unsigned picks) {
    CRandomLcg random;
    random.Seed(seed);
    TArray<u32> candidates;
    int remaining = (int)picks;
    for (auto [list, n] : {std::pair{listA, nA}, std::pair{listB, nB}}) {
        if (n) {
            if (DrawOneOf(&random, list, n, &candidates) == key)
                return TRUE;
            --remaining;
        }
    }
    candidates.AddN(pool, nPool);
    bool present = false;
    for (unsigned i = 0; i < candidates.Count() && !present; ++i)
        present = candidates[i] == key;
    // A key outside the candidates can't come up any more, so the draws are skipped; the generator
    // is local and nothing later depends on its state.
    if (!present)
        return FALSE;
    for (; remaining > 0 && candidates.Count(); --remaining) {
        unsigned idx = random.Next() % candidates.Count();
        if (candidates[idx] == key)
            return TRUE;
        candidates.Delete(idx);
    }
    return FALSE;
}

unsigned ConstSealedDeckAddFixed(TArray<u32> *deck, unsigned n, const u32 *list) {
    unsigned added = 0;
    for (unsigned i = 0; i < n; ++i) {
        if (list[i] != SKILLS) {
            deck->Add(list[i]);
            ++added;
        }
    }
    return added;
}

void ConstSealedDeckBuild(TArray<u32> *deck, u32 seed, unsigned size, unsigned profession,
                          BOOL noSingleSlot) {
    ASSERT(deck);
    if (!seed)
        return;
    SubSeeds seeds;
    DrawSubSeeds(seed, &seeds);
    // Sizes other than 20 give a quarter to single-slot skills, rounded down: size 10 splits into
    // 2 and 8.
    unsigned singleCount = size / 4;
    unsigned normalCount = size - singleCount;
    for (unsigned p : s_sealedOrder) {
        if (profession != PROFESSION_ALL && profession != p)
            continue;
        if (size == SEALED_FULL_DECK) {
            // The table totals can pass the nominal size: profession 4 gets 20 + 5 = 25.
            normalCount = s_sealedNormalCount[p];
            singleCount = s_sealedSingleCount[p];
        }
        const SealedDeckPools &pools = s_sealedPools[p];
        unsigned fixed = ConstSealedDeckAddFixed(deck, pools.nFixed, pools.fixed);
        // Fixed skills count toward the normal share, so 17 with 2 fixed leaves 15 to draw.
        ConstSealedDeckDraw(deck, pools.normal, pools.nNormal, pools.oneOfA, pools.nA,
                            pools.oneOfB, pools.nB, seeds.normal[p],
                            normalCount > fixed ? normalCount - fixed : 0);
        if (!noSingleSlot) {
            ConstSealedDeckDraw(deck, pools.single, pools.nSingle, nullptr, 0, nullptr, 0,
                                seeds.single[p], singleCount);
        }
    }
    // Profession 0 isn't in the draw order, so its deck consists of these two skills alone.
    if (profession == 0 || profession == PROFESSION_ALL)
        deck->AddN(s_sealedCommon, arrsize(s_sealedCommon));
}

// The counts are those of a full deck, so the answer fits ConstSealedDeckBuild with size 20 and
// not other sizes. singleSlot says which pool to replay, and the other one is not consulted. Seed
// 0 accepts any skill here, though it builds nothing there.
BOOL ConstSealedDeckContains(unsigned skill, u32 seed, unsigned profession, BOOL singleSlot) {
    if (!seed)
        return TRUE;
    if (!profession)
        return skill == s_sealedCommon[0] || skill == s_sealedCommon[1];
    SubSeeds seeds;
    DrawSubSeeds(seed, &seeds);
    ASSERT(profession < CHAR_PROFESSIONS);
    const SealedDeckPools &pools = s_sealedPools[profession];
    if (singleSlot) {
        return ConstSealedDeckDrawContains(skill, pools.single, pools.nSingle, nullptr, 0, nullptr,
                                           0, seeds.single[profession],
                                           s_sealedSingleCount[profession]);
    }
    unsigned fixed = 0;
    for (unsigned i = 0; i < pools.nFixed; ++i)
        fixed += pools.fixed[i] != SKILLS;
    if (ConstSealedDeckDrawContains(skill, pools.normal, pools.nNormal, pools.oneOfA, pools.nA,
                                    pools.oneOfB, pools.nB, seeds.normal[profession],
                                    s_sealedNormalCount[profession] - fixed))
        return TRUE;
    for (unsigned i = 0; i < pools.nFixed; ++i) {
        if (pools.fixed[i] != SKILLS && pools.fixed[i] == skill)
            return TRUE;
    }
    return FALSE;
}
