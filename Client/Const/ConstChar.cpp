// Attributes, titles, heroes, campaign and character name tables, countries and states, the
// weekly rotations.
#include <array>

#include "Client/Const/Const.h"
#include "Client/Const/ConstGetter.h"
#include "Engine/Text/TextCoded.h"

#include "Client/Const/ConstCharData.inc"

// Serves fixed character data from constant tables: attributes, names, country and state codes,
// and the weekly ids. Getters that take an index assert it, except the country and state ones,
// which return null past the end of the table. Attributes can also be walked by profession through
// an index sorted at compile time. The weekly ids come from a minute clock, which the forms
// without a parameter read and hand to the At forms. The code writes to none of its tables, so the
// only state of a walk is the caller's cursor.
static_assert(arrsize(s_attrib) == CHAR_ATTRIBS);

static constexpr const char16_t *s_countryCode[] = {
    u"AF", u"AL", u"DZ", u"AD", u"AR", u"AU", u"AT", u"AZ", u"BS", u"BH", u"BD", u"BB",
    u"BY", u"BE", u"BZ", u"BJ", u"BT", u"BO", u"BA", u"BW", u"BR", u"BN", u"BG", u"BF",
    u"BI", u"KH", u"CM", u"CA", u"CV", u"CF", u"TD", u"CL", u"CN", u"CO", u"KM", u"CG",
    u"CD", u"CR", u"CI", u"HR", u"CU", u"CY", u"CZ", u"DK", u"DJ", u"DM", u"DO", u"EC",
    u"EG", u"SV", u"GQ", u"ER", u"EE", u"ET", u"FJ", u"FI", u"FR", u"GA", u"GM", u"GE",
    u"DE", u"GH", u"GR", u"GL", u"GD", u"GT", u"GN", u"GW", u"GY", u"HT", u"HN", u"HK",
    u"HU", u"IS", u"IN", u"ID", u"IR", u"IQ", u"IE", u"IL", u"IT", u"JM", u"JP", u"JO",
    u"KZ", u"KE", u"KI", u"KP", u"KR", u"KW", u"KG", u"LA", u"LV", u"LB", u"LS", u"LR",
    u"LY", u"LI", u"LT", u"LU", u"MO", u"MK", u"MG", u"MW", u"MY", u"MV", u"ML", u"MT",
    u"MH", u"MR", u"MU", u"MX", u"FM", u"MD", u"MC", u"MN", u"ME", u"MA", u"MZ", u"MM",
    u"NA", u"NR", u"NP", u"NL", u"NC", u"NZ", u"NI", u"NE", u"NG", u"NO", u"OM", u"PK",
    u"PW", u"PA", u"PG", u"PY", u"PE", u"PH", u"PL", u"PT", u"PR", u"QA", u"RO", u"RU",
    u"RW", u"KN", u"LC", u"VC", u"WS", u"SM", u"ST", u"SA", u"SN", u"RS", u"SC", u"SL",
    u"SG", u"SK", u"SI", u"SB", u"SO", u"ZA", u"ES", u"LK", u"SD", u"SR", u"SZ", u"SE",
    u"CH", u"SY", u"TW", u"TJ", u"TZ", u"TH", u"TL", u"TG", u"TO", u"TT", u"TN", u"TR",
    u"TM", u"TV", u"UG", u"UA", u"AE", u"GB", u"US", u"UY", u"UZ", u"VU", u"VA", u"VE",
    u"VN", u"YE", u"ZM", u"ZW",
};
static constexpr const char16_t *s_stateCode[] = {
    u"AL", u"AK", u"AS", u"AZ", u"AR", u"CA", u"CZ", u"CO", u"CT", u"DE", u"DC", u"FL",
    u"GA", u"GU", u"HI", u"ID", u"IL", u"IN", u"IA", u"KS", u"KY", u"LA", u"ME", u"MD",
    u"MA", u"MI", u"MN", u"MS", u"MO", u"MT", u"NE", u"NV", u"NH", u"NJ", u"NM", u"NY",
    u"NC", u"ND", u"MP", u"OH", u"OK", u"OR", u"PA", u"PR", u"RI", u"SC", u"SD", u"TN",
    u"TX", u"UT", u"VT", u"VI", u"VA", u"WA", u"WV", u"WI", u"WY", u"AE", u"AA", u"AP",
    u"Ot",
};
// A code and its text share an index, so an entry must be added or moved in both tables together.
// These checks catch a difference in length but not in order.
static_assert(arrsize(s_countryCode) == CONST_COUNTRIES && arrsize(s_countryText) == CONST_COUNTRIES);
static_assert(arrsize(s_stateCode) == CONST_STATES && arrsize(s_stateText) == CONST_STATES);

// Attributes sorted by profession, computed by the compiler.
static constexpr std::array<const AttribConst *, CHAR_ATTRIBS> SortAttribByProfession() {
    // Starts out all null, so a slot that is never filled can be detected. An attribute whose
    // profession is above CHAR_PROFESSIONS is never picked up, n stops short and the last slot
    // stays null, which fails the build at the check below.
    std::array<const AttribConst *, CHAR_ATTRIBS> sorted{};
    unsigned n = 0;
    // One pass for each profession value, which keeps the table's order within a profession. The
    // bound is inclusive, so an attribute whose profession equals CHAR_PROFESSIONS gets a slot
    // too.
    for (unsigned profession = 0; profession <= CHAR_PROFESSIONS; ++profession) {
        for (const AttribConst &a : s_attrib) {
            if (a.profession == profession)
                sorted[n++] = &a;
        }
    }
    return sorted;
}
static constexpr std::array<const AttribConst *, CHAR_ATTRIBS> s_attribByProfession = SortAttribByProfession();
static_assert(s_attribByProfession[CHAR_ATTRIBS - 1] != nullptr, "an attribute of no known profession");

// Weeks of the rotations start 2001-06-04 15:00 UTC.
constexpr u32 WEEKLY_EPOCH_MINUTES = 222660;
constexpr u32 MINUTES_PER_WEEK = 10080;
// The two lists have 9 and 6 entries and turn on the same week number, so a given pair of ids
// returns after 18 weeks. Changing a list's length changes which id a given week selects.
static constexpr u32 s_weeklyA[] = {12, 130, 25, 24, 131, 129, 23, 132, 128};
static constexpr u32 s_weeklyB[] = {28, 9, 14, 92, 6, 30};

// The tags hold four letters with the first one in the highest byte.
constexpr u32 CLASS_TAG_NONCOMBATANT = 0x6E6F6E63;  // "nonc"
constexpr u32 CLASS_TAG_NONCOMBATANT2 = 0x6E6F6E6E;  // "nonn"
constexpr u32 MERCENARY_HERO_FIRST = 28;

u32 ConstAttribGetProfession(unsigned index) {
    ASSERT(index < arrsize(s_attrib));
    return s_attrib[index].profession;
}

u32 ConstAttribGetNameText(unsigned index) {
    ASSERT(index < arrsize(s_attrib));
    return s_attrib[index].nameText;
}

u32 ConstAttribGetDescriptionText(unsigned index) {
    ASSERT(index < arrsize(s_attrib));
    return s_attrib[index].descriptionText;
}

BOOL ConstAttribIsPrimary(unsigned index) {
    ASSERT(index < arrsize(s_attrib));
    return s_attrib[index].primary ? TRUE : FALSE;
}

// Returns one attribute per call and CHAR_ATTRIBS when the profession has no more. The caller sets
// the cursor to 0 before the first call and again before changing profession, because any other
// value skips the search.
unsigned ConstAttribEnumByProfession(unsigned profession, unsigned *cursor) {
    ASSERT(cursor);
    if (!*cursor) {
        // Binary search for the first sorted slot whose profession is not below the wanted one. If
        // the profession has no attributes, lo ends at a higher profession or at CHAR_ATTRIBS, and
        // the test after the search rejects both.
        unsigned lo = 0, hi = CHAR_ATTRIBS;
        while (lo < hi) {
            unsigned mid = (lo + hi) / 2;
            if (s_attribByProfession[mid]->profession < profession)
                lo = mid + 1;
            else
                hi = mid;
        }
        *cursor = lo;
    }
    // The bound comes first because the cursor can equal CHAR_ATTRIBS, which is no slot. Moving
    // the cursor past the returned slot also makes it nonzero, so even a profession that starts at
    // slot 0 is not searched for again.
    if (*cursor < CHAR_ATTRIBS && s_attribByProfession[*cursor]->profession == profession)
        return s_attribByProfession[(*cursor)++]->attribute;
    return CHAR_ATTRIBS;
}

CONST_GET_RECORD(ConstTitleGet, TitleConst, index, s_titleClientData)

CONST_GET_RECORD(ConstHeroGet, HeroConst, index, s_heroClientData)

CONST_GET_VALUE_COUNT(ConstChapterGetNameText, u32, chapter, CHAPTERS, s_chapterNameText)

CONST_GET_VALUE_COUNT(ConstChapterGetText2, u32, chapter, CHAPTERS, s_chapterText2)

CONST_GET_VALUE_COUNT(ConstChapterGetText3, u32, chapter, CHAPTERS, s_chapterText3)

CONST_GET_VALUE(ConstCharGetConditionText, u32, condition, s_charCondition)

CONST_GET_VALUE(ConstCharGetDamageText, u32, damage, s_charDamage)

CONST_GET_VALUE(ConstCharGetDamageText2, u32, damage, s_charDamage2)

CONST_GET_VALUE(ConstCharGetFactionText, u32, faction, s_charFaction)

CONST_GET_VALUE(ConstCharGetKindText, u32, kind, s_charKind)

CONST_GET_VALUE(ConstCharGetKindSlayingText, u32, kind, s_charKindSlaying)

u32 ConstCharGetMissionMedalText(unsigned medal) {
    // Medal 0 has no text to ask for, yet it keeps its slot in the table so that the medal number
    // is the index.
    ASSERT(medal);
    ASSERT(medal < arrsize(s_charMissionMedal));
    return s_charMissionMedal[medal];
}

CONST_GET_VALUE(ConstCharGetProfessionName, u32, profession, s_charProfession)

CONST_GET_VALUE(ConstCharGetProfessionText2, u32, profession, s_charProfessionText2)

CONST_GET_VALUE(ConstCharGetProfessionAbbrev, u32, profession, s_charProfessionAbbrev)

CONST_GET_VALUE(ConstCharGetProfessionChapter, u32, profession, s_profChapter)

const char16_t *ConstCharGetCountryCode(unsigned index) {
    return index < arrsize(s_countryCode) ? s_countryCode[index] : nullptr;
}

const char16_t *ConstCharGetCountryText(unsigned index) {
    return index < arrsize(s_countryText) ? TextEncodeId(s_countryText[index]) : nullptr;
}

const char16_t *ConstCharGetStateCode(unsigned index) {
    return index < arrsize(s_stateCode) ? s_stateCode[index] : nullptr;
}

const char16_t *ConstCharGetStateText(unsigned index) {
    return index < arrsize(s_stateText) ? TextEncodeId(s_stateText[index]) : nullptr;
}

BOOL ConstCharIsNoncombatant(u32 classTag) {
    return classTag == CLASS_TAG_NONCOMBATANT || classTag == CLASS_TAG_NONCOMBATANT2;
}

// A clock before the rotations began counts as their first week.
static u32 WeekAt(u32 minutes) {
    // The comparison guards the unsigned subtraction, which would wrap to a huge week for an
    // earlier clock. For example, 323460 minutes is 100800 past the epoch, which is week 10. The
    // epoch itself is 154 days and 15 hours, so the clock counts from the start of 2001 UTC.
    return minutes < WEEKLY_EPOCH_MINUTES ? 0 : (minutes - WEEKLY_EPOCH_MINUTES) / MINUTES_PER_WEEK;
}

u32 ConstCharGetWeeklyIdAAt(u32 minutes) {
    // Week 10 gives 10 % 9 = 1, so id 130.
    return s_weeklyA[WeekAt(minutes) % arrsize(s_weeklyA)];
}

u32 ConstCharGetWeeklyIdBAt(u32 minutes) {
    // Week 10 gives 10 % 6 = 4, so id 6.
    return s_weeklyB[WeekAt(minutes) % arrsize(s_weeklyB)];
}

u32 ConstCharGetWeeklyIdA() {
    return ConstCharGetWeeklyIdAAt(TimeGetMinutes());
}

u32 ConstCharGetWeeklyIdB() {
    return ConstCharGetWeeklyIdBAt(TimeGetMinutes());
}

u32 ConstCharGetMercenaryHero(unsigned id) {
    // Ids 0 to 7 map to the consecutive heroes 28 to 35.
    ASSERT(id < 8);
    return MERCENARY_HERO_FIRST + id;
}
