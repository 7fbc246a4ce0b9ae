#include "Net/GameLib/Name.h"

#include "Base/Rtl/Char.h"

namespace {

// Classes of the characters of a name; which ones a mode knows decides what is foreign to it.
enum CharClass : unsigned {
    CLASS_SPACE,
    CLASS_UPPER,
    CLASS_LOWER,
    CLASS_DIGIT,
    CLASS_HANGUL,
    CLASS_IDEOGRAPH,
    CLASS_KANA,
    CLASS_MIDDLE_DOT,
    CLASS_PROLONGED,
    CLASS_FOREIGN,
    CLASSES
};

constexpr u32 Bit(CharClass c) {
    return 1u << c;
}

constexpr u32 ANY = (1u << CLASSES) - 1;
constexpr u32 LETTERS = Bit(CLASS_UPPER) | Bit(CLASS_LOWER);
constexpr u32 WIDE = Bit(CLASS_IDEOGRAPH) | Bit(CLASS_KANA) | Bit(CLASS_MIDDLE_DOT) |
                     Bit(CLASS_PROLONGED);

struct ModeRules {
    u8 ideographFlag;  // the CJK flag bit of the mode's ideographs; 0: ideographs are foreign
    bool kana;         // kana, the middle dot and the prolonged mark are script characters
    bool hangul;
    u32 pred[CLASSES];   // previous classes each class may follow
    u32 relaxedUpper;    // further predecessors of a capital with relaxed case
    u32 native;          // classes that satisfy the native-character rule
    u32 rules;           // rule flags of names
    int charMin, charMax, guildMin, guildMax;
};

// Digits and spaces may stand anywhere their rules allow; the rules replace them otherwise.
constexpr u32 SPACE_PRED = ANY & ~Bit(CLASS_SPACE);

constexpr ModeRules ChineseRules(u8 flag, int min) {
    return {flag,
            false,
            false,
            {SPACE_PRED, Bit(CLASS_SPACE), Bit(CLASS_FOREIGN) | LETTERS | Bit(CLASS_IDEOGRAPH), ANY,
             0, ANY, 0, 0, 0, 0},
            LETTERS | Bit(CLASS_IDEOGRAPH),
            Bit(CLASS_IDEOGRAPH),
            0x77,
            min,
            16,
            min,
            16};
}

const ModeRules s_modes[NAME_MODES] = {
    ChineseRules(0x40, 4),
    ChineseRules(0x10, 3),
    // English
    {0,
     false,
     false,
     {SPACE_PRED, Bit(CLASS_SPACE), Bit(CLASS_FOREIGN) | LETTERS | Bit(CLASS_DIGIT), ANY, 0, 0, 0,
      0, 0, 0},
     LETTERS,
     0,
     0x3B,
     3,
     19,
     3,
     31},
    // Japanese
    {0x04,
     true,
     false,
     {SPACE_PRED, Bit(CLASS_SPACE),
      Bit(CLASS_FOREIGN) | LETTERS | Bit(CLASS_IDEOGRAPH) | Bit(CLASS_KANA), ANY, 0, ANY, ANY,
      LETTERS | Bit(CLASS_DIGIT) | Bit(CLASS_IDEOGRAPH) | Bit(CLASS_KANA),
      Bit(CLASS_IDEOGRAPH) | Bit(CLASS_KANA), 0},
     LETTERS | Bit(CLASS_IDEOGRAPH) | Bit(CLASS_KANA),
     Bit(CLASS_IDEOGRAPH) | Bit(CLASS_KANA),
     0x77,
     4,
     16,
     4,
     16},
    // Korean
    {0,
     false,
     true,
     {SPACE_PRED, Bit(CLASS_SPACE),
      Bit(CLASS_FOREIGN) | LETTERS | Bit(CLASS_DIGIT) | Bit(CLASS_HANGUL), ANY, ANY, 0, 0, 0, 0, 0},
     LETTERS | Bit(CLASS_HANGUL),
     Bit(CLASS_HANGUL),
     0x17,
     3,
     19,
     3,
     31},
};

constexpr u32 GUILD_TAG_RULES = 0x73;
constexpr int GUILD_TAG_MIN = 2, GUILD_TAG_MAX = 4;

CharClass Classify(const ModeRules &mode, char16_t ch) {
    if (ch == ' ')
        return CLASS_SPACE;
    if (ch >= 'A' && ch <= 'Z')
        return CLASS_UPPER;
    if (ch >= 'a' && ch <= 'z')
        return CLASS_LOWER;
    if (ch >= '0' && ch <= '9')
        return CLASS_DIGIT;
    if (mode.hangul && ch >= 0xAC00 && ch <= 0xD7A3)
        return CLASS_HANGUL;
    if (mode.ideographFlag && (CharGetCjkFlags(ch) & mode.ideographFlag))
        return CLASS_IDEOGRAPH;
    if (mode.kana) {
        if ((ch >= 0x3041 && ch <= 0x3094) || (ch >= 0x30A1 && ch <= 0x30FA))
            return CLASS_KANA;
        if (ch == 0x30FB)
            return CLASS_MIDDLE_DOT;
        if (ch == 0x30FC)
            return CLASS_PROLONGED;
    }
    return CLASS_FOREIGN;
}

unsigned Weight(CharClass c, u32 options) {
    return (Bit(c) & WIDE) && !(options & NAME_OPTION_NARROW_WEIGHT) ? 2 : 1;
}

// The classes a name without failures may hold.
u32 AllowedClasses(const ModeRules &mode, u32 rules) {
    u32 allowed = 0;
    for (unsigned c = 0; c < CLASSES; ++c)
        if (mode.pred[c])
            allowed |= 1u << c;
    if (rules & NAME_RULE_FLAG_NO_SPACES)
        allowed &= ~Bit(CLASS_SPACE);
    if (rules & NAME_RULE_FLAG_NO_DIGITS)
        allowed &= ~Bit(CLASS_DIGIT);
    return allowed;
}

void NameCheck(char16_t *dst, const char16_t *src, unsigned cchMaxDst, unsigned nameMode,
               u32 rules, int minChars, int maxValidChars, u32 options, u32 *failedRuleFlags,
               unsigned *vacantEnglishCount) {
    ASSERT((unsigned)nameMode < NAME_MODES);
    ASSERT(dst);
    ASSERT(src);
    ASSERT(cchMaxDst);
    ASSERT(failedRuleFlags);
    ASSERT(vacantEnglishCount);
    const unsigned maxDstChars = cchMaxDst;
    ASSERT(1 < maxDstChars);
    ASSERT(1 < maxValidChars);

    const ModeRules &mode = s_modes[nameMode];
    const bool relaxed = options & NAME_OPTION_RELAXED_CASE;
    u32 failed = 0, allFlags = 0;
    unsigned vacant = (unsigned)maxValidChars, weight = 0;
    // Names begin like a word; relaxed case lets them begin in lower case.
    CharClass prev = relaxed ? CLASS_FOREIGN : CLASS_SPACE;
    unsigned copied = 0;
    for (; copied < maxDstChars && src[copied]; ++copied) {
        char16_t ch = src[copied];
        CharClass c = Classify(mode, ch);
        allFlags |= Bit(c);
        unsigned units = (Bit(c) & WIDE) ? 2 : 1;
        vacant -= vacant < units ? vacant : units;
        weight += Weight(c, options);

        bool bad;
        if (c == CLASS_SPACE && (rules & NAME_RULE_FLAG_NO_SPACES)) {
            failed |= NAME_RULE_FLAG_NO_SPACES;
            bad = true;
        } else if (c == CLASS_DIGIT && (rules & NAME_RULE_FLAG_NO_DIGITS)) {
            failed |= NAME_RULE_FLAG_NO_DIGITS;
            bad = true;
        } else {
            bool placed = mode.pred[c] & Bit(prev);
            // A capital may always open the name, also when relaxed case starts it as foreign.
            if (c == CLASS_UPPER)
                placed = placed || copied == 0 || (relaxed && (mode.relaxedUpper & Bit(prev)));
            bad = !placed;
            if (bad)
                failed |= NAME_RULE_FLAG_NO_FOREIGN_CHARS;
        }
        dst[copied] = bad ? u'#' : ch;
        prev = c;
    }
    const bool fits = copied < maxDstChars;

    if (weight < (unsigned)minChars)
        failed |= NAME_RULE_FLAG_MINIMUM_CHARS;
    if (!copied)
        failed |= nameMode == NAME_MODE_ENGLISH ? NAME_RULE_FLAG_TWO_WORDS
                                                : NAME_RULE_FLAG_NATIVE_CHAR;
    if (weight > (unsigned)maxValidChars || !fits)
        failed |= NAME_RULE_FLAG_MAXIMUM_CHARS;

    // End rules: the last character, the words, the mode's own script.
    const CharClass last = copied ? Classify(mode, src[copied - 1]) : CLASS_FOREIGN;
    bool badEnd = false;
    if (nameMode == NAME_MODE_JAPANESE)
        badEnd = last == CLASS_SPACE || last == CLASS_MIDDLE_DOT;
    else if (nameMode == NAME_MODE_ENGLISH || nameMode == NAME_MODE_KOREAN)
        badEnd = last == CLASS_SPACE && !(rules & NAME_RULE_FLAG_NO_SPACES);
    if (badEnd) {
        dst[copied - 1] = u'#';
        failed |= NAME_RULE_FLAG_NO_FOREIGN_CHARS;
    }
    if (nameMode == NAME_MODE_ENGLISH && !(rules & NAME_RULE_FLAG_NO_SPACES) &&
        !(allFlags & Bit(CLASS_SPACE)) && !(options & NAME_OPTION_ONE_WORD))
        failed |= NAME_RULE_FLAG_TWO_WORDS;
    if (mode.native && !(allFlags & mode.native))
        failed |= NAME_RULE_FLAG_NATIVE_CHAR;
    failed &= rules;

    unsigned end = copied;
    if (failed & NAME_RULE_FLAG_MAXIMUM_CHARS) {
        // Cut, then mark from the end what still exceeds the maximum.
        if (end > maxDstChars - 1)
            end = maxDstChars - 1;
        unsigned kept = 0;
        for (unsigned i = 0; i < end; ++i)
            kept += Weight(Classify(mode, src[i]), options);
        for (unsigned i = end; i > 0 && kept > (unsigned)maxValidChars;) {
            --i;
            kept -= Weight(Classify(mode, src[i]), options);
            dst[i] = u'#';
        }
    }
    dst[end] = 0;

    if (!failed) {
        const u32 MASK = AllowedClasses(mode, rules);
        ASSERT(allFlags & MASK);
        ASSERT(!(allFlags & ~MASK));
    }
    *failedRuleFlags = failed;
    *vacantEnglishCount = vacant;
}

void GetLimits(unsigned nameMode, bool guild, int *cchMin, int *cchMax) {
    ASSERT(cchMin);
    ASSERT(cchMax);
    if (nameMode >= NAME_MODES) {
        *cchMin = *cchMax = 0;
        return;
    }
    const ModeRules &mode = s_modes[nameMode];
    *cchMin = guild ? mode.guildMin : mode.charMin;
    *cchMax = guild ? mode.guildMax : mode.charMax;
}

const u32 *GetModes(const u32 (*table)[2], const u8 *counts, unsigned territory,
                    unsigned *nameModeCount) {
    ASSERT(nameModeCount);
    if (territory > 6)
        territory = 0;
    *nameModeCount = counts[territory];
    return table[territory];
}

const u32 s_characterModes[7][2] = {{2}, {4, 2}, {2}, {1, 2}, {3, 2}, {0, 2}, {0, 2}};
const u8 s_characterModeCounts[7] = {1, 2, 1, 2, 2, 2, 2};
const u32 s_guildModes[7][2] = {{2}, {4}, {2}, {1}, {3}, {0}, {0}};
const u8 s_guildModeCounts[7] = {1, 1, 1, 1, 1, 1, 1};

bool IsBlank(char16_t ch) {
    return ch == ' ' || (ch >= 9 && ch <= 13);
}

bool IsEmailSeparator(char16_t ch, u32 flags) {
    return ch == '.' || ch == '@' || (ch == '\\' && (flags & NAME_EMAIL_BACKSLASH));
}

bool MatchesLiteral(char16_t ch, char literal, u32 flags) {
    if (literal == '@')
        return ch == '@' || (ch == '\\' && (flags & NAME_EMAIL_BACKSLASH));
    return ch == (char16_t)literal;
}

// The address is matched against a pattern of wildcards ('*', one character or more) and
// literal separators; lower reads src lower-cased.
u32 EmailCheck(char16_t *dst, const char16_t *src, unsigned dstChars, u32 flags, bool lower) {
    ASSERT(dst);
    ASSERT(src);
    ASSERT(dstChars);
    const char *state = (flags & NAME_EMAIL_NO_DOMAIN_DOT) ? "*@*" : "*@*.*";
    ASSERT(!ValidateEmailChar(*state, 0));

    bool filled = false, replaced = false, badStart = false, afterAt = false;
    char16_t prev = 0;
    unsigned i = 0;
    for (;; ++i) {
        if (i == dstChars) {
            dst[dstChars - 1] = 0;
            return NAME_ERROR_TOO_LONG;
        }
        char16_t ch = lower ? CharToLowerAscii(src[i]) : src[i];
        if (!ch)
            break;
        const bool isAt = IsEmailSeparator(ch, flags) && ch != '.';
        bool bad = false, literal = false;
        if (!ValidateEmailChar(ch, flags))
            bad = true;
        else if (!src[i + 1] && !(ch >= '0' && ch <= '9') && !CharIsLetter(ch))
            bad = true;
        else if (ch == '+' && afterAt)
            bad = true;
        else if (IsEmailSeparator(ch, flags) && prev && IsEmailSeparator(prev, flags))
            bad = true;
        else if (state[1] && MatchesLiteral(ch, state[1], flags)) {
            if (filled) {
                literal = true;
            } else {
                badStart = badStart || i == 0;
                bad = true;
            }
        } else if (isAt) {
            bad = true;
        }

        if (literal) {
            state += 2;
            ASSERT(!ValidateEmailChar(*state, 0));
            filled = false;
            afterAt = afterAt || isAt;
        } else {
            filled = true;
        }
        replaced = replaced || bad;
        dst[i] = bad ? u'#' : ch;
        prev = ch;
    }
    dst[i] = 0;
    if (badStart || state[1] || !filled)
        return NAME_ERROR_INVALID;
    return replaced ? NAME_ERROR_BAD_CHARS : 0;
}

}  // namespace

u32 NameGetRuleFlags(unsigned nameMode) {
    return nameMode < NAME_MODES ? s_modes[nameMode].rules : 0;
}

u32 NameGetGuildTagRuleFlags() {
    return GUILD_TAG_RULES;
}

void NameGetCharacterLength(unsigned nameMode, int *cchMin, int *cchMax) {
    GetLimits(nameMode, false, cchMin, cchMax);
}

void NameGetGuildLength(unsigned nameMode, int *cchMin, int *cchMax) {
    GetLimits(nameMode, true, cchMin, cchMax);
}

void NameGetGuildTagLength(unsigned nameMode, int *cchMin, int *cchMax) {
    ASSERT(cchMin);
    ASSERT(cchMax);
    const bool known = nameMode < NAME_MODES;
    *cchMin = known ? GUILD_TAG_MIN : 0;
    *cchMax = known ? GUILD_TAG_MAX : 0;
}

const u32 *NameGetCharacterModes(unsigned territory, unsigned *nameModeCount) {
    return GetModes(s_characterModes, s_characterModeCounts, territory, nameModeCount);
}

const u32 *NameGetGuildModes(unsigned territory, unsigned *nameModeCount) {
    return GetModes(s_guildModes, s_guildModeCounts, territory, nameModeCount);
}

void NameValidateCharacter(char16_t *dst, const char16_t *src, unsigned cchMaxDst,
                           unsigned nameMode, u32 *failedRuleFlags, unsigned *vacantEnglishCount) {
    int min, max;
    NameGetCharacterLength(nameMode, &min, &max);
    NameCheck(dst, src, cchMaxDst, nameMode, NameGetRuleFlags(nameMode), min, max, 0,
              failedRuleFlags, vacantEnglishCount);
}

void NameValidateGuild(char16_t *dst, const char16_t *src, unsigned cchMaxDst, unsigned nameMode,
                       u32 *failedRuleFlags, unsigned *vacantEnglishCount) {
    int min, max;
    NameGetGuildLength(nameMode, &min, &max);
    NameCheck(dst, src, cchMaxDst, nameMode, NameGetRuleFlags(nameMode), min, max, 0,
              failedRuleFlags, vacantEnglishCount);
}

void NameValidateGuildTag(char16_t *dst, const char16_t *src, unsigned cchMaxDst,
                          unsigned nameMode, u32 *failedRuleFlags, unsigned *vacantEnglishCount) {
    int min, max;
    NameGetGuildTagLength(nameMode, &min, &max);
    NameCheck(dst, src, cchMaxDst, nameMode, GUILD_TAG_RULES, min, max,
              NAME_OPTION_RELAXED_CASE | NAME_OPTION_NARROW_WEIGHT, failedRuleFlags,
              vacantEnglishCount);
}

u32 NameNormalizeSpaces(char16_t *name) {
    ASSERT(name);
    const char16_t *read = name;
    char16_t *write = name;
    for (;;) {
        while (IsBlank(*read))
            ++read;
        if (!*read)
            break;
        if (write != name)
            *write++ = u' ';
        *write++ = CharToUpperAscii(*read++);
        while (*read && !IsBlank(*read))
            *write++ = CharToLowerAscii(*read++);
    }
    *write = 0;
    return write - name < 2 ? NAME_ERROR_INVALID : 0;
}

u32 NameValidateEmail(char16_t *dst, const char16_t *src, unsigned dstChars, u32 flags) {
    return EmailCheck(dst, src, dstChars, flags, false);
}

u32 NameCleanEmail(char16_t *dst, const char16_t *src, unsigned cchMaxDst, u32 flags) {
    return EmailCheck(dst, src, cchMaxDst, flags, true);
}

BOOL ValidateEmailChar(char16_t ch, u32 flags) {
    if ((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9'))
        return TRUE;
    switch (ch) {
    case '+':
    case '-':
    case '.':
    case '@':
    case '_':
        return TRUE;
    case ';':
    case '\\':
        return (flags & NAME_EMAIL_BACKSLASH) ? TRUE : FALSE;
    default:
        return FALSE;
    }
}

BOOL NameValidateEmailChar(char16_t ch, u32 flags) {
    return ValidateEmailChar(ch, flags);
}
