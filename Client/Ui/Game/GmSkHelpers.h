// Skill texts: type lines, descriptions with their rank-dependent numbers, attribute lines,
// seconds, and the two questions the skill windows ask (rank, availability in this map).
// Every text is a coded text in the thread's scratch buffers, valid until TextReleaseBuffers.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Array.h"

// Concise descriptions; also lets the type line carry the touch and half-range variants.
constexpr u32 PREF_FLAG_CONCISE_SKILL_DESCRIPTIONS = 50;

enum : u32 {
    SKILLFLAG_TOUCH = 0x2,
    SKILLFLAG_ELITE = 0x4,
    SKILLFLAG_HALF_RANGE = 0x8,
    SKILLFLAG_TYPE_VARIANT = 0x800000,   // type 6: the variant type line
    SKILLFLAG_COUNTERPART = 0x400000,    // the record is the variant of relatedSkill
    SKILLFLAG_MAP_LIMITED_A = 0x80000,   // with _B: barred where the map's flags have 0x40000
    SKILLFLAG_MAP_LIMITED_B = 0x2000000,
};

// Text ids with fixed roles.
enum : u32 {
    GM_SKILL_TEXT_EMPTY = 1,
    GM_SKILL_TEXT_NO_STRING = 3,
    GM_SKILL_TEXT_NUMBER = 4,
    GM_SKILL_TEXT_LINE_BREAK = 7,
    GM_SKILL_TEXT_LITERAL = 8,
    GM_SKILL_TEXT_RANGE = 859,
    GM_SKILL_TEXT_TYPE_DESC_ATTRIB = 876,
    GM_SKILL_TEXT_DESC_ATTRIB = 877,
    GM_SKILL_TEXT_ATTRIB_LINE = 878,
    GM_SKILL_TEXT_TITLE_LINE = 97702,
};

// The type line of the skill (touch, elite and half-range bits ignored).
const char16_t *GmSkillGetTypeText(u32 skillId);
// The type-line text id: forTypeLine ignores the touch, elite and half-range bits; 1 no line,
// 3 no string for the data (logged).
u32 GmSkillGetTypeTextId(u32 skillId, BOOL forTypeLine);
// Text 1 for a skill of no attribute, else the attribute's name.
const char16_t *GmSkillGetAttribName(u32 skillId);
// The activation time in seconds.
float GmSkillGetTimeValue(u32 skillId);
// Whole seconds and a quarter fraction (seconds >= 0); 0 is text 1.
const char16_t *GmSkillFormatSeconds(float seconds);
// The rank-dependent number of a value pair into buffer: one number, or a range, green when it
// depends on the rank.
const char16_t *GmSkillFormatValue(TArray<char16_t> *buffer, int value0, int value15, unsigned rankLow,
                                   unsigned rankHigh);
// The description block at the default ranges (0..12, 0..15 for title skills), at one rank, or
// over any ranks.
const char16_t *GmSkillGetDescription(u32 skillId);
const char16_t *GmSkillGetDescriptionAtRank(u32 skillId, unsigned rank);
const char16_t *GmSkillBuildDescription(u32 skillId, unsigned rankLow, unsigned rankHigh, BOOL concise);
// The rank at which the agent (the controlled character or a hero) uses the skill: 0..15.
unsigned GmSkillGetAttribRank(u32 skillId, u32 agentId);
// TRUE when the skill may be used in the current map.
BOOL GmSkillIsAvailable(u32 skillId);
// The controlled character uses the skill on a hot key of its bar; the answer as CharCliSkillUse's.
u32 GmSkillUseHotKey(u32 agentId, u32 hotKey);
