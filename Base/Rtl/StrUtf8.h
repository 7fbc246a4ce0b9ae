// UTF-8 steps shared by the string files (not an api of its own).
#pragma once

#include "Base/Os/OsTypes.h"

// StrUtf8Decode's result for bytes that form no character.
constexpr u32 STR_UTF8_INVALID = 0xFFFFFFFF;

// Decodes the character at p (p < end) and moves p past the bytes that belong to it: a byte that
// is not a continuation byte is never taken into a sequence. Overlong forms and values above
// U+10FFFF give STR_UTF8_INVALID; encoded surrogates are accepted, since game text encodes each
// unit of a pair on its own.
u32 StrUtf8Decode(const u8 *&p, const u8 *end);

// Writes the 1 to 4 bytes of cp (at most 0x10FFFF) and returns their count.
unsigned StrUtf8Encode(u32 cp, u8 *out);
