// Classes of UTF-16 code units for names, e-mail addresses, chat text and edit controls: the
// script block of a unit, whether it counts as a letter, ASCII-only case mapping, and the flag
// byte of an ideograph whose bits the territories' name and chat rules test.
#pragma once

#include "Base/Os/OsTypes.h"

// Blocks of units, numbered in ascending order of their ranges.
constexpr int CHAR_BLOCKS = 17;

// The block 0..16 holding ch, -1 for none.
int CharGetBlock(unsigned ch);
// Letters of the scripts players may type: A-Z, a-z, U+00C0-U+017F, Greek and Cyrillic, Hangul,
// Bopomofo, Hiragana, Katakana, CJK ideographs and the full-width Latin letters. Digits are not.
BOOL CharIsLetter(unsigned ch);
// A-Z to a-z (a-z to A-Z); any other value unchanged, truncated to 16 bits.
char16_t CharToLowerAscii(unsigned ch);
char16_t CharToUpperAscii(unsigned ch);
// The flag byte of a CJK unified ideograph U+4E00..U+9FA5; 0 for every other unit.
u8 CharGetCjkFlags(unsigned ch);
