/*
 * Turns a skill's constant record into coded texts and answers at which rank an agent uses the
 * skill and whether the current map allows it. GmSkillGetDescription and
 * GmSkillGetDescriptionAtRank choose a rank range and hand it to GmSkillBuildDescription, which
 * formats three scaled values, puts them into the description text and joins that with the type
 * line and the attribute or title line. The type line is a text id found by GmSkillGetTypeTextId,
 * which clears some flags and then picks one of several constant tables. No mutable state is kept
 * here: preferences, mission, titles and attributes are read anew on each call, so a result
 * reflects the moment it was asked for.
 */
#include "Client/Ui/Game/GmSkHelpers.h"

#include <cmath>

#include "Base/Rtl/Log.h"
#include "Client/Char/CharCli.h"
#include "Client/Char/CharCliInt.h"
#include "Client/Char/CharCliQuery.h"
#include "Client/Char/CharSkills.h"
#include "Client/Char/CharStore.h"
#include "Client/Const/Const.h"
#include "Client/Mission/MissionCli.h"
#include "Client/Pref/Pref.h"
#include "Engine/Text/TextCoded.h"
#include "Engine/Text/TextContext.h"

namespace {

// Types 17 and 18 have no type line at all; their rows in s_typeRows stay zero because
// GmSkillGetTypeTextId returns before any lookup.
constexpr u32 TYPE_NO_LINE_A = 17;
constexpr u32 TYPE_NO_LINE_B = 18;
constexpr u32 TYPE_ATTACK = 14;
constexpr u32 TYPE_GLOBAL = 22;
// Has no type line while MissionCliIsChapterFive holds; otherwise its ordinary table row is used.
constexpr u32 TYPE_CHAPTER_FIVE_NONE = 29;
constexpr u32 TYPE_SPELL_VARIANT = 6;
constexpr u32 TYPE_NO_ATTRIB_LINE = 8;
constexpr u32 GLOBAL_TITLE = 40;
constexpr unsigned RANK_DEFAULT_HIGH = 12;
constexpr unsigned RANK_TITLE_HIGH = 15;
// The cap TitleRank puts on a computed title rank.
constexpr unsigned RANK_MAX = 15;
constexpr u32 MAP_FLAG_LIMITED = 0x40000;
constexpr u32 MAP_KIND_ELITE_RULE = 1;
constexpr u32 MAP_ELITE_ALLOWED = 20;
// The two tags must be appended as a pair around a number; GmSkillFormatValue decides both with
// the same condition.
constexpr const char16_t *GREEN_OPEN = u"<c=#8fff8f>";
constexpr const char16_t *GREEN_CLOSE = u"</c>";

// Flag combinations a table row never takes.
enum : u32 {
    NEVER_ELITE = 1,
    NEVER_TOUCH = 2,
    NEVER_HALF = 4,
    // Forbids only the two flags together; a row with this bit may carry texts for touch alone and
    // for half range alone.
    NEVER_TOUCH_AND_HALF = 8,
    NEVER_VARIANTS = NEVER_TOUCH | NEVER_HALF,
};

// The text ids of one type line by flag. A row that forbids elite repeats its plain id as the
// elite one, and a zero half-range id falls back to the plain pair just as a zero touch id does.
struct TypeRow {
    u32 plain, elite;
    u32 touchPlain, touchElite;  // 0: as plain
    u32 halfPlain, halfElite;
    u32 never;
};

// Indexed by skill type; a zero plain id is a type without a row.
constexpr TypeRow s_typeRows[] = {
    /* 0 */ {},
    /* 1 */ {34036, 34036, 0, 0, 0, 0, NEVER_ELITE | NEVER_VARIANTS},
    /* 2 */ {931, 931, 0, 0, 0, 0, NEVER_ELITE | NEVER_VARIANTS},
    /* 3 */ {956, 957, 0, 0, 0, 0, NEVER_VARIANTS},
    /* 4 */ {948, 949, 64891, 64889, 64890, 71977, NEVER_TOUCH_AND_HALF},
    /* 5 */ {946, 947, 64888, 64886, 64887, 71976, NEVER_TOUCH_AND_HALF},
    /* 6 */ {950, 951, 0, 0, 0, 0, NEVER_HALF},
    /* 7 */ {936, 937, 64885, 64884, 82819, 82818, NEVER_TOUCH_AND_HALF},
    /* 8 */ {940, 941, 0, 0, 0, 0, NEVER_VARIANTS},
    /* 9 */ {32224, 32225, 0, 0, 0, 0, NEVER_VARIANTS},
    /* 10 */ {960, 961, 64895, 64894, 71979, 71978, NEVER_TOUCH_AND_HALF},
    /* 11 */ {32222, 32223, 0, 0, 0, 0, NEVER_VARIANTS},
    /* 12 */ {952, 953, 0, 0, 0, 0, NEVER_VARIANTS},
    /* 13 */ {52243, 52243, 0, 0, 0, 0, NEVER_ELITE | NEVER_VARIANTS},
    /* 14 */ {},
    /* 15 */ {944, 945, 0, 0, 0, 0, NEVER_VARIANTS},
    /* 16 */ {942, 943, 0, 0, 0, 0, NEVER_VARIANTS},
    /* 17 */ {},
    /* 18 */ {},
    /* 19 */ {923, 924, 0, 0, 0, 0, NEVER_VARIANTS},
    /* 20 */ {938, 939, 0, 0, 0, 0, NEVER_VARIANTS},
    /* 21 */ {958, 959, 0, 0, 0, 0, NEVER_VARIANTS},
    /* 22 */ {},
    /* 23 */ {32219, 32219, 0, 0, 0, 0, NEVER_ELITE | NEVER_VARIANTS},
    /* 24 */ {32220, 32221, 0, 0, 0, 0, NEVER_VARIANTS},
    /* 25 */ {954, 955, 0, 0, 0, 0, NEVER_VARIANTS},
    /* 26 */ {38863, 39729, 0, 0, 0, 0, NEVER_VARIANTS},
    /* 27 */ {36382, 36383, 0, 0, 0, 0, NEVER_VARIANTS},
    /* 28 */ {18450, 18451, 0, 0, 0, 0, NEVER_VARIANTS},
    /* 29 */ {51773, 51773, 0, 0, 0, 0, NEVER_ELITE | NEVER_VARIANTS},
};
// Stands in for row 6 of s_typeRows when the skill has SKILLFLAG_TYPE_VARIANT.
constexpr TypeRow s_typeVariant6 = {92313, 92312, 0, 0, 0, 0, NEVER_HALF};

// The compat value is matched as a whole and not as a mask: a skill with 70 takes the row for 70,
// never the one for 2 or 64.
struct AttackRow {
    u32 compat;
    TypeRow row;
};
// Combo state 0, by attack compatibility.
constexpr AttackRow s_attackRows[] = {
    {1, {913, 914, 0, 0, 0, 0, NEVER_VARIANTS}},
    {2, {915, 916, 0, 0, 64883, 71973, NEVER_TOUCH}},
    {16, {917, 918, 0, 0, 0, 0, NEVER_VARIANTS}},
    {32, {36630, 36631, 0, 0, 0, 0, NEVER_VARIANTS}},
    {64, {36632, 36633, 71975, 71974, 0, 0, NEVER_HALF}},
    {70, {40705, 40706, 0, 0, 0, 0, NEVER_VARIANTS}},
    {128, {921, 922, 0, 0, 0, 0, NEVER_VARIANTS}},
    {185, {919, 920, 0, 0, 0, 0, NEVER_VARIANTS}},
    {255, {911, 912, 0, 0, 0, 0, NEVER_VARIANTS}},
};
constexpr u32 ATTACK_COMPAT_COMBO = 8;
constexpr u32 ATTACK_COMPAT_ANY_COMBO = 185;
// Compatibility 8 by combo state 1..3.
constexpr TypeRow s_comboRows[] = {
    {927, 928, 0, 0, 0, 0, NEVER_VARIANTS},
    {929, 930, 0, 0, 0, 0, NEVER_VARIANTS},
    {925, 926, 0, 0, 0, 0, NEVER_VARIANTS},
};
// Shared by combo states 1 to 3 when the compatibility is 185, so the state does not change the
// text there.
constexpr TypeRow s_comboAnyRow = {919, 920, 0, 0, 0, 0, NEVER_VARIANTS};

// Indexed by the quarters left over after whole seconds, 0 to 3; GmSkillFormatSeconds appends an
// entry only for 1 to 3.
const char16_t FRACTION_WCHAR_LUT[][2] = {u"", u"\u00BC", u"\u00BD", u"\u00BE"};

// The row's text for the flags; the data never combines a row with the flags it forbids.
u32 RowTextId(const TypeRow &row, u32 skillFlags) {
    // The checks see the flags as the caller passes them. GmSkillGetTypeTextId may already have
    // cleared some, so a forbidden bit in the record shows up only when it is still set here.
    if (row.never & NEVER_ELITE)
        ASSERT(!(skillFlags & SKILLFLAG_ELITE));
    if (row.never & NEVER_TOUCH)
        ASSERT(!(skillFlags & SKILLFLAG_TOUCH));
    if (row.never & NEVER_HALF)
        ASSERT(!(skillFlags & SKILLFLAG_HALF_RANGE));
    if (row.never & NEVER_TOUCH_AND_HALF)
        ASSERT(!((skillFlags & SKILLFLAG_HALF_RANGE) && (skillFlags & SKILLFLAG_TOUCH)));
    const bool elite = skillFlags & SKILLFLAG_ELITE;
    // Touch is tried before half range, and a row without ids for the flag falls through to the
    // plain pair. For type 4, touch with elite gives 64889, half range alone 64890, and elite
    // alone 949.
    if ((skillFlags & SKILLFLAG_TOUCH) && row.touchPlain)
        return elite ? row.touchElite : row.touchPlain;
    if ((skillFlags & SKILLFLAG_HALF_RANGE) && row.halfPlain)
        return elite ? row.halfElite : row.halfPlain;
    return elite ? row.elite : row.plain;
}

// For attack skills displayValue holds the weapon compatibility flags and smallValues[0] the combo
// state. State 0 searches s_attackRows; states 1 to 3 are accepted only with compatibility 8 or
// 185. For example, state 2 with compatibility 8 reads s_comboRows[1], giving 929, or 930 for an
// elite skill. Other combinations are logged and yield text 3.
u32 GmSkillGetAttackTextId(u32 skillId, const SkillConst &skill, u32 skillFlags) {
    const u32 compat = skill.displayValue;
    const u32 combo = skill.smallValues[0];
    if (combo == 0) {
        for (const AttackRow &a : s_attackRows) {
            if (a.compat == compat)
                return RowTextId(a.row, skillFlags);
        }
        LogMsg(LOG_TYPE_ERROR,
               "There is no string to describe an attack skill with attackCompat flags of 0x%04x. (skill %u)", compat,
               skillId);
        return GM_SKILL_TEXT_NO_STRING;
    }
    // State 0 has returned above, so combo - 1 stays within 0 to 2.
    if (combo <= 3 && compat == ATTACK_COMPAT_COMBO)
        return RowTextId(s_comboRows[combo - 1], skillFlags);
    if (combo <= 3 && compat == ATTACK_COMPAT_ANY_COMBO)
        return RowTextId(s_comboAnyRow, skillFlags);
    LogMsg(LOG_TYPE_ERROR,
           "There is no string to describe an attack skill that provides combo state %u and has attackCompat flags of "
           "0x%04x. (skill %u)",
           combo, compat, skillId);
    return GM_SKILL_TEXT_NO_STRING;
}

u32 GmSkillGetTypeTextIdByType(u32 skillId, const SkillConst &skill, u32 skillFlags) {
    if (skill.type == TYPE_SPELL_VARIANT && (skill.flags & SKILLFLAG_TYPE_VARIANT))
        return RowTextId(s_typeVariant6, skillFlags);
    // The bounds check must come first, since the type indexes the table. Types from 30 up and
    // rows with a zero plain id, such as type 0, end in the log line and text 3.
    if (skill.type < arrsize(s_typeRows) && s_typeRows[skill.type].plain)
        return RowTextId(s_typeRows[skill.type], skillFlags);
    LogMsg(LOG_TYPE_ERROR, "There is no string to describe skill %u's type.", skillId);
    return GM_SKILL_TEXT_NO_STRING;
}

// The title is tested before the profession, so a skill with title 40 gets the title's text
// whatever its profession is.
u32 GlobalTextId(u32 skillId, const SkillConst &skill, u32 skillFlags) {
    const bool elite = skillFlags & SKILLFLAG_ELITE;
    if (skill.title == GLOBAL_TITLE)
        return elite ? 73527 : 73526;
    if (skill.profession == 2)
        return elite ? 933 : 932;
    if (skill.profession == 8)
        return elite ? 935 : 934;
    LogMsg(LOG_TYPE_ERROR,
           "There is no string to describe a global skill that is associated with profession %u and title %u. (skill %u)",
           skill.profession, skill.title, skillId);
    return GM_SKILL_TEXT_NO_STRING;
}

// A title value of CHAR_TITLES or more means the skill belongs to no title, so the value must pass
// this test before it is used as an index.
bool HasTitle(const SkillConst &skill) {
    return skill.title < CHAR_TITLES;
}

// A title takes precedence over an attribute. Type 8 gets the empty text even when its attribute
// is valid, an exception GmSkillGetAttribName does not make.
const char16_t *AttribLine(const SkillConst &skill) {
    if (HasTitle(skill)) {
        const char16_t *name = TextEncodeId(ConstTitleGet(skill.title)->text);
        return TextEncode(GM_SKILL_TEXT_TITLE_LINE, TEXT_PARAM_CODED_1, name, 0);
    }
    if (skill.attribute >= CHAR_ATTRIBS || skill.type == TYPE_NO_ATTRIB_LINE)
        return TextEncodeId(GM_SKILL_TEXT_EMPTY);
    const char16_t *name = TextEncodeId(ConstAttribGetNameText(skill.attribute));
    return TextEncode(GM_SKILL_TEXT_ATTRIB_LINE, TEXT_PARAM_CODED_1, name, 0);
}

bool Concise() {
    return PrefGetFlag(PREF_FLAG_CONCISE_SKILL_DESCRIPTIONS) != 0;
}

// The rank a title gives: its tier's value scaled by the title's divisor. The tier, its flags and
// the divisor come from the server: one that cannot be read gives rank 0, logged.
unsigned TitleRank(u32 skillId, u32 title) {
    unsigned cursor = 0;
    // The enumeration ends with 0xFFFFFFFF. A title that is not among those listed falls out of
    // the loop and ranks 0 without a log line.
    for (u32 index = CharCliTitleEnum(&cursor); index != 0xFFFFFFFFu; index = CharCliTitleEnum(&cursor)) {
        if (index != title)
            continue;
        const CharCliTitle *record = CharCliTitleGet(index);
        const u32 tierIndex = record->track[0];
        const u32 divisor = record->track[4];
        const CharCliTitleTier *tier = CharCliTitleTierGet(tierIndex);
        // The divisor is tested here because the division below would fail on zero.
        if (!tier || (tier->flags & 1) || !divisor) {
            LogMsg(LOG_TYPE_ERROR, "Skill %u: title %u has no usable tier (tier %u, divisor %u)", skillId, title,
                   tierIndex, divisor);
            return 0;
        }
        // Widening to 64 bits keeps the product from overflowing for large tier values. The
        // division truncates: value 5 with divisor 12 gives 150 / 12 = 12, while value 7 with
        // divisor 10 gives 21, which is capped to 15.
        const u64 rank = u64(tier->value) * 30 / divisor;
        return rank > RANK_MAX ? RANK_MAX : unsigned(rank);
    }
    return 0;
}

}  // namespace

u32 GmSkillGetTypeTextId(u32 skillId, BOOL forTypeLine) {
    const SkillConst &skill = *ConstSkillGet(skillId);
    if (skill.type == TYPE_NO_LINE_A || skill.type == TYPE_NO_LINE_B)
        return GM_SKILL_TEXT_EMPTY;
    if (skill.type == TYPE_CHAPTER_FIVE_NONE && MissionCliIsChapterFive())
        return GM_SKILL_TEXT_EMPTY;
    // Works on a copy, as the record itself is constant and shared.
    u32 skillFlags = skill.flags;
    if (forTypeLine)
        skillFlags &= ~(SKILLFLAG_TOUCH | SKILLFLAG_ELITE | SKILLFLAG_HALF_RANGE);
    // Elite survives this step, unlike the one above: a type 4 skill with touch and elite reads
    // 949 in a full description and 64889 in a concise one, but 948 as a bare type line.
    if (!Concise())
        skillFlags &= ~(SKILLFLAG_TOUCH | SKILLFLAG_HALF_RANGE);
    // Attack and global skills must branch off before the general table, whose rows for them are
    // empty.
    if (skill.type == TYPE_ATTACK)
        return GmSkillGetAttackTextId(skillId, skill, skillFlags);
    if (skill.type == TYPE_GLOBAL)
        return GlobalTextId(skillId, skill, skillFlags);
    return GmSkillGetTypeTextIdByType(skillId, skill, skillFlags);
}

const char16_t *GmSkillGetTypeText(u32 skillId) {
    return TextEncodeId(GmSkillGetTypeTextId(skillId, TRUE));
}

const char16_t *GmSkillGetAttribName(u32 skillId) {
    const SkillConst *skill = ConstSkillGet(skillId);
    if (skill->attribute >= CHAR_ATTRIBS)
        return TextEncodeId(GM_SKILL_TEXT_EMPTY);
    return TextEncodeId(ConstAttribGetNameText(skill->attribute));
}

float GmSkillGetTimeValue(u32 skillId) {
    return ConstSkillGet(skillId)->seconds1;
}

// Rounds to quarter seconds and writes whole part and fraction separately: 1.5 becomes 6 quarters,
// so 1 and the half sign; 0.75 becomes 3 quarters, so the fraction alone.
const char16_t *GmSkillFormatSeconds(float value) {
    ASSERT(value >= 0);
    if (value == 0)
        return TextEncodeId(GM_SKILL_TEXT_EMPTY);
    // Quarters, ties to even (the default rounding mode); huge times stop at the largest count.
    const double quarters = std::nearbyint(double(value) * 4);
    // The limit is tested before the cast because converting a double beyond the range of u32 is
    // undefined.
    u32 q = quarters >= 4294967295.0 ? 0xFFFFFFFFu : u32(quarters);
    // A positive time never shows as nothing: 0.1 seconds rounds to 0 quarters and is raised to
    // one quarter.
    if (q == 0)
        q = 1;
    const u32 whole = q / 4;
    const u32 fractionIndex = q % 4;
    ASSERT(fractionIndex < arrsize(FRACTION_WCHAR_LUT));
    const char16_t *fraction = FRACTION_WCHAR_LUT[fractionIndex];
    // Below a second the whole part is the empty text, still followed by the fraction.
    const char16_t *text = whole ? TextEncode(GM_SKILL_TEXT_NUMBER, TEXT_PARAM_NUM_1, whole, 0)
                                 : TextEncodeId(GM_SKILL_TEXT_EMPTY);
    if (fractionIndex)
        text = TextConcat(text, GM_SKILL_TEXT_LITERAL, TEXT_PARAM_LITERAL_1, fraction, 0);
    return text;
}

// The returned pointer is the buffer's own storage, so it holds only until the buffer is changed
// or released.
const char16_t *GmSkillFormatValue(TArray<char16_t> *buffer, int value0, int value15, unsigned rankLow,
                                   unsigned rankHigh) {
    ASSERT(buffer);
    buffer->SetCount(64, 0);
    const int low = ConstSkillScaleValue(rankLow, value0, value15);
    const int high = ConstSkillScaleValue(rankHigh, value0, value15);
    // The colour depends on the value pair and not on the outcome: a pair that differs is green
    // even if both ranks give the same number, as when rankLow equals rankHigh.
    const bool ranked = value0 != value15;
    if (ranked)
        TextBufferAppend(buffer, GM_SKILL_TEXT_LITERAL, TEXT_PARAM_LITERAL_1, GREEN_OPEN, 0);
    if (low == high)
        TextBufferAppend(buffer, GM_SKILL_TEXT_NUMBER, TEXT_PARAM_NUM_1, high, 0);
    else
        TextBufferAppend(buffer, GM_SKILL_TEXT_RANGE, TEXT_PARAM_NUM_1, low, TEXT_PARAM_NUM_2, high, 0);
    if (ranked)
        TextBufferAppend(buffer, GM_SKILL_TEXT_LITERAL, TEXT_PARAM_LITERAL_1, GREEN_CLOSE, 0);
    return buffer->Ptr();
}

const char16_t *GmSkillBuildDescription(u32 skillId, unsigned rankLow, unsigned rankHigh, BOOL concise) {
    const SkillConst &skill = *ConstSkillGet(skillId);
    // Each value needs a scratch buffer of its own, because all three texts must still be intact
    // when the description is encoded below.
    const char16_t *v1 = GmSkillFormatValue(TextScratchTake(), int(skill.scale1[0]), int(skill.scale1[1]), rankLow, rankHigh);
    const char16_t *v2 = GmSkillFormatValue(TextScratchTake(), int(skill.scale2[0]), int(skill.scale2[1]), rankLow, rankHigh);
    const char16_t *v3 = GmSkillFormatValue(TextScratchTake(), int(skill.scale3[0]), int(skill.scale3[1]), rankLow, rankHigh);
    const char16_t *attribLine = AttribLine(skill);
    const char16_t *desc = TextEncode(concise ? skill.shortDescriptionText : skill.descriptionText, TEXT_PARAM_CODED_1, v1,
                                      TEXT_PARAM_CODED_2, v2, TEXT_PARAM_CODED_3, v3, 0);
    // FALSE keeps the elite bit, so the description names elite skills as such. Touch and half
    // range follow the preference read in GmSkillGetTypeTextId, not the concise argument.
    const u32 typeId = GmSkillGetTypeTextId(skillId, FALSE);
    // Compares ids to choose the layout without a type part. Text 3, returned for data without a
    // string, still takes the layout with one.
    if (typeId == GM_SKILL_TEXT_EMPTY)
        return TextEncode(GM_SKILL_TEXT_DESC_ATTRIB, TEXT_PARAM_CODED_1, desc, TEXT_PARAM_CODED_2, attribLine, 0);
    return TextEncode(GM_SKILL_TEXT_TYPE_DESC_ATTRIB, TEXT_PARAM_CODED_1, TextEncodeId(typeId), TEXT_PARAM_CODED_2, desc,
                      TEXT_PARAM_CODED_3, attribLine, 0);
}

const char16_t *GmSkillGetDescription(u32 skillId) {
    // The upper end differs because title skills are shown up to rank 15 and others up to 12.
    const unsigned high = HasTitle(*ConstSkillGet(skillId)) ? RANK_TITLE_HIGH : RANK_DEFAULT_HIGH;
    return GmSkillBuildDescription(skillId, 0, high, Concise());
}

const char16_t *GmSkillGetDescriptionAtRank(u32 skillId, unsigned rank) {
    return GmSkillBuildDescription(skillId, rank, rank, Concise());
}

// Skills without a title take the agent's attribute value, with a missing entry or a negative
// value giving 0. Title skills take the rank from TitleRank.
unsigned GmSkillGetAttribRank(u32 skillId, u32 agentId) {
    ASSERT(skillId);
    ASSERT(agentId);
    const SkillConst &skill = *ConstSkillGet(skillId);
    if (!HasTitle(skill)) {
        // An agent whose attributes the server has not sent yet ranks 0.
        if (skill.attribute >= CHAR_ATTRIBS || !AttribStateGet(agentId))
            return 0;
        const AttribEntry *entry = CharCliAttribGet(agentId, skill.attribute);
        const int rank = entry ? int(entry->value) : 0;
        return rank < 0 ? 0 : unsigned(rank);
    }
    // The title list is asked for without an agent, so it cannot answer for a hero; heroes get 0
    // before the assertion that the agent is the controlled character.
    if (CharCliHeroGetByAgent(agentId))
        return 0;
    ASSERT(CharCliAgentGetControlled() == agentId);
    return TitleRank(skillId, skill.title);
}

// The checks run from general to special: the map's bars on flagged and elite skills come first
// and hold even on maps that allow all skills; the sealed deck is consulted last.
BOOL GmSkillIsAvailable(u32 skillId) {
    if (!skillId)
        return TRUE;
    const SkillConst *skill = ConstSkillGet(skillId);
    const u32 mission = MissionCliGetMission();
    // Guards the table lookup below; without a valid mission nothing is restricted.
    if (mission >= MISSIONS)
        return TRUE;
    const MissionClientData &map = *ConstMissionGetClientData(mission);
    // Either of the two skill flags is enough for the bar.
    if ((skill->flags & (SKILLFLAG_MAP_LIMITED_A | SKILLFLAG_MAP_LIMITED_B)) && (map.flags & MAP_FLAG_LIMITED))
        return FALSE;
    if ((skill->flags & SKILLFLAG_ELITE) && map.mapType == MAP_KIND_ELITE_RULE && map.value5 != MAP_ELITE_ALLOWED)
        return FALSE;
    if (ConstIsAllSkillsMap(mission))
        return TRUE;
    // A seed of 0 means no deck to check against, so the skill passes even on a sealed deck map.
    const u32 seed = PrefGetValue(PREF_VALUE_SEALED_SEED);
    if (!ConstIsSealedDeckMap(mission) || !seed)
        return TRUE;
    u32 skillIdKey = skillId;
    // The deck is searched for the related skill in place of its variant. The record is switched
    // along with the id, so profession and elite below come from the related skill; a relatedSkill
    // equal to SKILLS means there is none.
    if (skill->relatedSkill != SKILLS && (skill->flags & SKILLFLAG_COUNTERPART)) {
        skillIdKey = skill->relatedSkill;
        skill = ConstSkillGet(skillIdKey);
    }
    const BOOL elite = (skill->flags & SKILLFLAG_ELITE) ? TRUE : FALSE;
    // An elite skill of any profession but the character's primary one is refused without looking
    // at the deck.
    if (elite && skill->profession != CharCliAgentGetProfPrimary(CharCliAgentGetControlled()))
        return FALSE;
    // The skill counts as available if the deck holds it under its own profession or under
    // profession 0.
    return ConstSealedDeckContains(skillIdKey, seed, skill->profession, elite) ||
           ConstSealedDeckContains(skillIdKey, seed, 0, elite);
}
