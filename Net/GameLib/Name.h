// Rules for player-chosen names (characters, guilds, guild tags) and e-mail addresses. The same
// rules run on the servers; the client applies them while the player types so that the naming
// windows can mark each offending character and list the broken rules before anything is sent.
// Every checker copies the text into dst with each offending character replaced by '#', always
// terminates dst and reports broken rules as bits. Text from the player or a server never fails an
// assertion; only a caller's contract breach does.
#pragma once

#include "Base/Os/OsTypes.h"

// Name modes, one per writing system the territories use.
constexpr unsigned NAME_MODE_CHINESE_SIMPLIFIED = 0;
constexpr unsigned NAME_MODE_CHINESE_TRADITIONAL = 1;
constexpr unsigned NAME_MODE_ENGLISH = 2;
constexpr unsigned NAME_MODE_JAPANESE = 3;
constexpr unsigned NAME_MODE_KOREAN = 4;
constexpr unsigned NAME_MODES = 5;

// A bit is a rule in the rule flags and that rule broken in the failure flags.
constexpr u32 NAME_RULE_FLAG_MAXIMUM_CHARS = 0x1;     // too long, or the text did not fit dst
constexpr u32 NAME_RULE_FLAG_MINIMUM_CHARS = 0x2;     // too short
constexpr u32 NAME_RULE_FLAG_NATIVE_CHAR = 0x4;       // no character of the mode's own script
constexpr u32 NAME_RULE_FLAG_TWO_WORDS = 0x8;         // no space in an English name
constexpr u32 NAME_RULE_FLAG_NO_FOREIGN_CHARS = 0x10; // a foreign or badly placed character
constexpr u32 NAME_RULE_FLAG_NO_DIGITS = 0x20;        // a digit
constexpr u32 NAME_RULE_FLAG_NO_SPACES = 0x40;        // a space

// Options of a check.
constexpr u32 NAME_OPTION_ONE_WORD = 0x1;       // a single English word is enough
constexpr u32 NAME_OPTION_RELAXED_CASE = 0x2;   // capitals inside words, a lower-case first letter
constexpr u32 NAME_OPTION_NARROW_WEIGHT = 0x4;  // wide script characters count once, not twice

// Results of NameNormalizeSpaces and the e-mail checks.
constexpr u32 NAME_ERROR_INVALID = 27;    // too short, or the address does not follow its pattern
constexpr u32 NAME_ERROR_BAD_CHARS = 28;  // characters were replaced by '#'
constexpr u32 NAME_ERROR_TOO_LONG = 30;   // the address did not fit dst

// E-mail flags.
constexpr u32 NAME_EMAIL_NO_DOMAIN_DOT = 0x2;  // "name@host" is enough
constexpr u32 NAME_EMAIL_BACKSLASH = 0x4;      // '\' counts as '@'; ';' and '\' are valid

// Rule flags of names in a mode (0 for an unknown mode) and of guild tags in every mode.
u32 NameGetRuleFlags(unsigned nameMode);
u32 NameGetGuildTagRuleFlags();

// Length limits in characters (weights, see the checkers); 0, 0 for an unknown mode.
void NameGetCharacterLength(unsigned nameMode, int *cchMin, int *cchMax);
void NameGetGuildLength(unsigned nameMode, int *cchMin, int *cchMax);
void NameGetGuildTagLength(unsigned nameMode, int *cchMin, int *cchMax);

// The name modes a territory offers, first the preferred one; territories above 6 count as 0.
const u32 *NameGetCharacterModes(unsigned territory, unsigned *nameModeCount);
const u32 *NameGetGuildModes(unsigned territory, unsigned *nameModeCount);

// Copy src into dst (cchMaxDst units) and check it; returns the broken rules in *failedRuleFlags
// and in *vacantEnglishCount how many more narrow characters would still fit. Character and guild
// names are checked with options 0, guild tags with NAME_OPTION_RELAXED_CASE |
// NAME_OPTION_NARROW_WEIGHT.
void NameValidateCharacter(char16_t *dst, const char16_t *src, unsigned cchMaxDst,
                           unsigned nameMode, u32 *failedRuleFlags, unsigned *vacantEnglishCount);
void NameValidateGuild(char16_t *dst, const char16_t *src, unsigned cchMaxDst, unsigned nameMode,
                       u32 *failedRuleFlags, unsigned *vacantEnglishCount);
void NameValidateGuildTag(char16_t *dst, const char16_t *src, unsigned cchMaxDst,
                          unsigned nameMode, u32 *failedRuleFlags, unsigned *vacantEnglishCount);

// Normalises a typed name in place: blanks trimmed, words capitalised (ASCII) and separated by one
// space. NAME_ERROR_INVALID when fewer than two characters remain, else 0.
u32 NameNormalizeSpaces(char16_t *name);

// Copies and checks an e-mail address: 0, NAME_ERROR_INVALID, NAME_ERROR_BAD_CHARS or
// NAME_ERROR_TOO_LONG. NameCleanEmail checks the address lower-cased.
u32 NameValidateEmail(char16_t *dst, const char16_t *src, unsigned dstChars, u32 flags);
u32 NameCleanEmail(char16_t *dst, const char16_t *src, unsigned cchMaxDst, u32 flags);
// Whether ch may stand in an address; upper-case letters may not (lower-case first).
BOOL ValidateEmailChar(char16_t ch, u32 flags);
BOOL NameValidateEmailChar(char16_t ch, u32 flags);
