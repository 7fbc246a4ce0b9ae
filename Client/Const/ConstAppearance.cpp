// Character appearance choices per campaign and their flat numbering, costumes, and the
// rectangles of the composite textures.
#include <bit>
#include <initializer_list>

#include "Client/Const/Const.h"

#include "Client/Const/ConstCostumeData.inc"

// Converts between two ways of naming an appearance choice, campaign plus local number and one
// flat index per profession, and answers lookups in the constant costume and composite texture
// tables. A flat list numbers campaign 0's choices first, then the listed ones of campaigns 1 and
// 2. Splitting and joining walk the same lists, so a listed choice survives the round trip.
// Compile-time checks tie the lists to the choice counts and the table sizes to their constants.
// There is no mutable state, so calls may come in any order; indices beyond a table's bound
// assert.
constexpr unsigned APPEARANCE_CHAPTERS = 3;
// Flat indices and local choices must stay below 32, because a campaign's choices are the bits of
// one u32. The same value is the "not found" result of NthChoice, since no bit can have that
// number.
constexpr unsigned FLAT_INDEX_LIMIT = 32;
// The one item slot by which ConstCostumeFindBody recognises a costume.
constexpr unsigned COSTUME_FIND_SLOT = 3;

// Choices per slot, campaign, sex and profession; slots without choice lists count 0.
static constexpr u8 s_appearanceCount[CHAR_APPEARANCES][APPEARANCE_CHAPTERS][CHAR_APPEARANCE_SEXES][CHAR_PROFESSIONS] = {
    {
        {{0, 9, 11, 10, 11, 12, 11, 0, 0, 0, 0}, {0, 16, 13, 11, 15, 13, 12, 0, 0, 0, 0}},
        {{0, 7, 7, 7, 7, 7, 7, 7, 7, 0, 0}, {0, 7, 7, 7, 7, 7, 8, 7, 7, 0, 0}},
        {{0, 8, 8, 8, 8, 8, 8, 0, 0, 10, 8}, {0, 8, 8, 8, 8, 8, 8, 0, 0, 9, 9}},
    },
    {
        {{0, 8, 7, 5, 11, 8, 10, 0, 0, 0, 0}, {0, 8, 7, 5, 11, 8, 10, 0, 0, 0, 0}},
        {{0, 8, 8, 5, 11, 8, 10, 7, 7, 0, 0}, {0, 8, 8, 5, 11, 8, 10, 7, 7, 0, 0}},
        {{0, 16, 16, 16, 16, 16, 16, 0, 0, 16, 16}, {0, 16, 16, 16, 16, 16, 16, 0, 0, 16, 16}},
    },
    {
        {{0, 9, 10, 12, 9, 8, 9, 0, 0, 0, 0}, {0, 10, 10, 10, 11, 10, 9, 0, 0, 0, 0}},
        {{0, 9, 8, 8, 8, 8, 9, 8, 9, 0, 0}, {0, 10, 10, 10, 10, 10, 10, 10, 10, 0, 0}},
        {{0, 9, 9, 10, 10, 9, 9, 0, 0, 11, 12}, {0, 9, 9, 8, 11, 9, 9, 0, 0, 13, 11}},
    },
    {}, {}, {}, {},
    {
        {{0, 8, 7, 7, 7, 6, 9, 0, 0, 0, 0}, {0, 8, 7, 7, 7, 6, 9, 0, 0, 0, 0}},
        {{0, 7, 7, 6, 6, 6, 6, 6, 7, 0, 0}, {0, 7, 7, 6, 6, 6, 6, 6, 7, 0, 0}},
        {{0, 8, 8, 8, 8, 8, 8, 0, 0, 8, 8}, {0, 8, 8, 8, 8, 8, 8, 0, 0, 8, 8}},
    },
};

// One profession's flat list: campaign 0's choices 0..count0-1, then the listed choices of
// campaigns 1 and 2 (bit n = choice n), each ascending.
namespace {
// limit is the number of valid flat indices, so it must equal count0 plus the bits set in both
// masks; FlatListsAgree enforces this at compile time. Campaign 0 needs only a count because its
// choices have no gaps.
struct FlatList {
    u8 count0;
    u32 list1;
    u32 list2;
    u8 limit;
};
}  // namespace

// Mask of the bits first to last, both included: Span(7, 9) is 0x380. The 64-bit shifts keep last
// = 31 valid, where a 32-bit shift by 32 would be undefined.
static constexpr u32 Span(unsigned first, unsigned last) {
    return (u32)(((1ull << (last + 1)) - 1) & ~((1ull << first) - 1));
}
// Mask for choices with gaps: Bits({0, 1, 3}) is 0xB. Each choice must be below 32.
static constexpr u32 Bits(std::initializer_list<unsigned> choices) {
    u32 m = 0;
    for (unsigned c : choices)
        m |= 1u << c;
    return m;
}

// One list serves both sexes. A list may leave out choices that s_appearanceCount counts:
// profession 1 has 8 in campaign 1 there but none here, so those have no flat index.
static constexpr FlatList s_slot1[CHAR_PROFESSIONS] = {
    {0, 0, 0, 0},
    {8, 0, Span(0, 15), 24},
    {7, Bits({0, 1, 6, 7}), Span(0, 15), 27},
    {5, Bits({0, 1, 3}), Span(0, 15), 24},
    {11, Bits({8}), Span(0, 15), 28},
    {8, Bits({0, 2, 3, 5, 6, 7}), Span(0, 15), 30},
    {10, Bits({0, 4, 5, 7}), Span(0, 15), 30},
    {0, Span(0, 6), 0, 7},
    {0, Span(0, 6), 0, 7},
    {0, 0, Span(0, 15), 16},
    {0, 0, Span(0, 15), 16},
};

// Kept per sex because the choice counts differ. Gaps close up in the numbering: for sex 1,
// profession 3, campaign 1 lacks choice 6, so its choice 7 gets flat index 10 + 6 = 16.
static constexpr FlatList s_slot2[CHAR_APPEARANCE_SEXES][CHAR_PROFESSIONS] = {
    {
        {0, 0, 0, 0},
        {9, Span(0, 8), Bits({0, 2, 3, 4, 5, 6, 7, 8}), 26},
        {10, Span(0, 7), Span(0, 8), 27},
        {12, Span(1, 7), Span(1, 9), 28},
        {9, Span(0, 7), Span(0, 9), 27},
        {8, Span(0, 7), Span(0, 8), 25},
        {9, Span(0, 8), Span(0, 8), 27},
        {0, Span(0, 7), 0, 8},
        {0, Span(0, 8), 0, 9},
        {0, 0, Span(0, 10), 11},
        {0, 0, Span(0, 11), 12},
    },
    {
        {0, 0, 0, 0},
        {10, Span(0, 9), Span(0, 8), 29},
        {10, Span(0, 9), Span(0, 8), 29},
        {10, Span(0, 5) | Span(7, 9), Span(0, 2) | Span(4, 7), 26},
        {11, Span(0, 9), Span(0, 10), 32},
        {10, Span(0, 9), Span(0, 8), 29},
        {9, Span(0, 9), Span(0, 8), 28},
        {0, Span(0, 9), 0, 10},
        {0, Span(0, 9), 0, 10},
        {0, 0, Span(0, 12), 13},
        {0, 0, Span(0, 10), 11},
    },
};

static constexpr FlatList s_slot7[CHAR_PROFESSIONS] = {
    {0, 0, 0, 0},
    {8, Span(0, 4) | Bits({6}), Span(0, 7), 22},
    {7, Span(0, 4) | Bits({6}), Span(0, 7), 21},
    {7, Span(0, 4), Span(0, 7), 20},
    {7, Span(0, 4), Span(0, 7), 20},
    {6, Span(0, 4), Span(0, 6), 18},
    {9, Span(0, 4), Span(0, 7), 22},
    {0, Span(0, 5), 0, 6},
    {0, Span(0, 6), 0, 7},
    {0, 0, Span(0, 7), 8},
    {0, 0, Span(0, 7), 8},
};

// Runs only at compile time, so an edit to one table that contradicts another stops the build
// instead of shifting the flat indices.
static constexpr bool FlatListsAgree() {
    auto agrees = [](const FlatList &l) {
        // The cap matters because SplitIndex turns any index of 32 or more into 0, which would
        // make later entries unreachable. Sex 1, profession 4 of s_slot2 uses all 32: 11 + 10 +
        // 11.
        return l.count0 + std::popcount(l.list1) + std::popcount(l.list2) == l.limit && l.limit <= FLAT_INDEX_LIMIT;
    };
    for (unsigned p = 0; p < CHAR_PROFESSIONS; ++p) {
        if (!agrees(s_slot1[p]) || !agrees(s_slot7[p]) || !agrees(s_slot2[0][p]) || !agrees(s_slot2[1][p]))
            return false;
        // Comparing with sex 0 is enough for the shared lists as long as both sexes have equal
        // campaign 0 counts, as they do now. Campaigns 1 and 2 are not compared, since their lists
        // may omit choices.
        if (s_slot1[p].count0 != s_appearanceCount[1][0][0][p] || s_slot7[p].count0 != s_appearanceCount[7][0][0][p])
            return false;
        for (unsigned sex = 0; sex < CHAR_APPEARANCE_SEXES; ++sex) {
            if (s_slot2[sex][p].count0 != s_appearanceCount[2][0][sex][p])
                return false;
        }
    }
    return true;
}
static_assert(FlatListsAgree());

// Gives ConstCompositeGetBlit a non-null pointer to return for a component without rectangles.
static constexpr BlitRect s_blitRectNone[1] = {};
static constexpr CompositeDims s_dims[] = {{512, 256}, {512, 512}, {256, 128}, {0, 0}, {0, 0}, {0, 0}};
static constexpr u32 s_format[] = {15, 19, 19, 23, 23, 23};
// Part types to components; COMPOSITE_COMPONENTS means none.
static constexpr u32 s_components[] = {8, 8, 8, 3, 6, 4, 5, 7, 7, 7, 0, 0, 2, 2, 6, 3, 4, 2, 5, 1};
// Both tables are indexed by blit id, so a new id needs a row in each.
static_assert(arrsize(s_dims) == MODEL_NUM_TEX_BLITIDS && arrsize(s_format) == MODEL_NUM_TEX_BLITIDS);
static_assert(arrsize(s_costumeBody) == COSTUME_BODY_COUNT && arrsize(s_costumeHat) == COSTUME_HAT_COUNT);

// The argument order differs from the table's, where sex comes before profession. A count of 0
// means that the profession has no choices in that campaign or that the slot has no choice lists.
unsigned ConstCharGetAppearanceCount(unsigned appearance, unsigned chapter, unsigned profession,
                                     unsigned sex) {
    ASSERT(appearance < CHAR_APPEARANCES);
    ASSERT(chapter < 3);
    ASSERT(profession);
    ASSERT(profession < CHAR_PROFESSIONS);
    ASSERT(sex <= 1);
    return s_appearanceCount[appearance][chapter][sex][profession];
}

// The n-th (0-based) set bit of mask; 32 when there are fewer.
static unsigned NthChoice(u32 mask, unsigned n) {
    // Each round clears the lowest set bit, so bits are visited in ascending order. For mask 0xB
    // and n = 2, bits 0 and 1 are dropped and the result is 3.
    for (; mask; mask &= mask - 1) {
        if (!n--)
            return (unsigned)std::countr_zero(mask);
    }
    return FLAT_INDEX_LIMIT;
}

// Example with s_slot1, profession 3 (5 choices, then {0, 1, 3}, then 0 to 15): flat 7 gives k =
// 2, which is choice 3 of campaign 1; flat 8 gives k = 3, which is choice 0 of campaign 2.
static void SplitIndex(const FlatList &list, unsigned flat, unsigned *outLocal, unsigned *outChapter) {
    ASSERT(outLocal);
    ASSERT(outChapter);
    // An index no list can hold falls back to the first choice.
    if (flat >= FLAT_INDEX_LIMIT)
        flat = 0;
    // Beyond the profession's list, flat is passed through and *outChapter keeps the caller's
    // value, so the caller must set it beforehand. Profession 0 has an empty list and always ends
    // here.
    if (flat >= list.limit) {
        *outLocal = flat;
        return;
    }
    if (flat < list.count0) {
        *outLocal = flat;
        *outChapter = 0;
        return;
    }
    unsigned k = flat - list.count0;
    unsigned n1 = (unsigned)std::popcount(list.list1);
    if (k < n1) {
        *outLocal = NthChoice(list.list1, k);
        *outChapter = 1;
    } else {
        *outLocal = NthChoice(list.list2, k - n1);
        *outChapter = 2;
    }
}

// Inverse of SplitIndex. For s_slot1, profession 3, choice 3 of campaign 1: two listed choices lie
// below it, so the result is 5 + 2 = 7.
static unsigned JoinIndex(const FlatList &list, unsigned local, unsigned chapter) {
    // Campaign 0 opens the numbering, so local already is the flat index, provided it is below
    // count0.
    if (chapter == 0)
        return local;
    u32 mask = chapter == 1 ? list.list1 : list.list2;
    // The range test must come first, as shifting by 32 or more is undefined.
    if (local >= FLAT_INDEX_LIMIT || !(mask & (1u << local)))
        return list.limit;  // no such choice: an index the split does not accept
    unsigned before = (unsigned)std::popcount(mask & ((1u << local) - 1));
    unsigned base = list.count0 + (chapter == 2 ? (unsigned)std::popcount(list.list1) : 0);
    return base + before;
}

// Joins refuse profession 0, while the splits and limit getters accept it and find an empty list.
static void CheckJoin(unsigned chapter, unsigned profession) {
    ASSERT(chapter < 3);
    ASSERT(profession);
    ASSERT(profession < CHAR_PROFESSIONS);
}

void ConstCharSplitSlot1Index(unsigned flat, unsigned profession, unsigned *outLocal, unsigned *outChapter) {
    ASSERT(profession < CHAR_PROFESSIONS);
    SplitIndex(s_slot1[profession], flat, outLocal, outChapter);
}

void ConstCharSplitSlot2Index(unsigned flat, unsigned profession, unsigned *outLocal, unsigned *outChapter,
                              unsigned sex) {
    ASSERT(profession < CHAR_PROFESSIONS);
    // Any non-zero sex selects the second table here, unlike ConstCharGetAppearanceCount, which
    // asserts on values above 1.
    SplitIndex(s_slot2[sex ? 1 : 0][profession], flat, outLocal, outChapter);
}

void ConstCharSplitSlot7Index(unsigned flat, unsigned profession, unsigned *outLocal, unsigned *outChapter) {
    ASSERT(profession < CHAR_PROFESSIONS);
    SplitIndex(s_slot7[profession], flat, outLocal, outChapter);
}

unsigned ConstCharJoinSlot1Index(unsigned local, unsigned chapter, unsigned profession) {
    CheckJoin(chapter, profession);
    return JoinIndex(s_slot1[profession], local, chapter);
}

unsigned ConstCharJoinSlot2Index(unsigned local, unsigned chapter, unsigned profession, unsigned sex) {
    CheckJoin(chapter, profession);
    return JoinIndex(s_slot2[sex ? 1 : 0][profession], local, chapter);
}

unsigned ConstCharJoinSlot7Index(unsigned local, unsigned chapter, unsigned profession) {
    CheckJoin(chapter, profession);
    return JoinIndex(s_slot7[profession], local, chapter);
}

unsigned ConstCharGetSlot1Limit(unsigned profession) {
    ASSERT(profession < CHAR_PROFESSIONS);
    return s_slot1[profession].limit;
}

unsigned ConstCharGetSlot2Limit(unsigned profession, unsigned sex) {
    ASSERT(profession < CHAR_PROFESSIONS);
    return s_slot2[sex ? 1 : 0][profession].limit;
}

unsigned ConstCharGetSlot7Limit(unsigned profession) {
    ASSERT(profession < CHAR_PROFESSIONS);
    return s_slot7[profession].limit;
}

const BlitRect *ConstCompositeGetBlit(unsigned profession, unsigned sex, unsigned blitId, unsigned component,
                                      int *outCount) {
    ASSERT(profession < CHAR_PROFESSIONS);
    ASSERT(sex < CHAR_APPEARANCE_SEXES);
    ASSERT(blitId < MODEL_NUM_TEX_BLITIDS);
    ASSERT(component < COMPOSITE_COMPONENTS);
    int *count = outCount;
    ASSERT(count);
    // Offsets are running totals: a component's rectangles start at its own offset and end where
    // the next one's begin. Each row therefore needs one entry more than there are components.
    const u32 *offsets = s_blitOffsets[profession][sex][blitId];
    *count = (int)(offsets[component + 1] - offsets[component]);
    // With a count of 0 the pointer is only a placeholder; callers must go by *outCount.
    return *count ? &s_blitRect[offsets[component]] : s_blitRectNone;
}

// Check for COMPOSITE_COMPONENTS before passing the result to ConstCompositeGetBlit, which asserts
// on it.
unsigned ConstCompositeGetComponent(unsigned type) {
    ASSERT(type < arrsize(s_components));
    return s_components[type];
}

const CompositeDims *ConstCompositeGetDims(unsigned blitId) {
    ASSERT(blitId < arrsize(s_dims));
    return &s_dims[blitId];
}

unsigned ConstCompositeGetFormat(unsigned blitId) {
    ASSERT(blitId < arrsize(s_format));
    return s_format[blitId];
}

// Columns are professions 1..10 less one; the tables have exactly ten.
u32 ConstCostumeGetBody(unsigned set) {
    // Sets count from 1. For set 0 the unsigned subtraction wraps to the largest value, so this
    // single comparison rejects both ends.
    ASSERT(set - 1 < COSTUME_BODY_COUNT);
    return s_costumeBody[set - 1].aura;
}

u32 ConstCostumeGetBodyPart(unsigned set, unsigned slot, unsigned column) {
    ASSERT(set - 1 < COSTUME_BODY_COUNT);
    ASSERT(slot < 4);
    ASSERT(column < COSTUME_COLUMNS);
    return s_costumeBody[set - 1].items[column][slot];
}

// Only the item in slot 3 identifies a set; an item from slots 0 to 2 is not looked up. The lowest
// matching set wins, and 0 can mean "none" because sets start at 1.
unsigned ConstCostumeFindBody(u32 item, unsigned column) {
    ASSERT(column < COSTUME_COLUMNS);
    for (unsigned set = 1; set <= COSTUME_BODY_COUNT; ++set) {
        if (s_costumeBody[set - 1].items[column][COSTUME_FIND_SLOT] == item)
            return set;
    }
    return 0;
}

u32 ConstCostumeGetHat(unsigned set) {
    ASSERT(set - 1 < COSTUME_HAT_COUNT);
    return s_costumeHat[set - 1].aura;
}

u32 ConstCostumeGetHatItem(unsigned set, unsigned column) {
    ASSERT(set - 1 < COSTUME_HAT_COUNT);
    ASSERT(column < COSTUME_COLUMNS);
    return s_costumeHat[set - 1].items[column];
}

// Hats have one item per column, so no slot is involved; otherwise the search and its 0 result
// work as in ConstCostumeFindBody.
unsigned ConstCostumeFindHat(u32 item, unsigned column) {
    ASSERT(column < COSTUME_COLUMNS);
    for (unsigned set = 1; set <= COSTUME_HAT_COUNT; ++set) {
        if (s_costumeHat[set - 1].items[column] == item)
            return set;
    }
    return 0;
}
