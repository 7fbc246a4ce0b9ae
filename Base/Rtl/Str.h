// Zero-terminated strings: UTF-16 (char16_t) text and 8-bit (char) text for paths in assertions,
// log formats and protocol texts.
//
// Sizes are counts of units (16-bit units for wide text, bytes for 8-bit text) and include the
// terminator. Copies and formats never write past the given size, truncate silently and terminate
// whenever the size is at least 1. Case folding is ASCII only except in StrCharToLower.
// Comparisons return -1, 0 or 1; wide units compare unsigned, 8-bit bytes signed.
#pragma once

#include <cstdarg>

#include "Base/Os/OsTypes.h"

template <class T>
class TArray;

// "No limit" for the counted calls.
constexpr unsigned STR_NO_LIMIT = (unsigned)-1;

// Length and size
unsigned StrLen(const char16_t *s);
unsigned StrLen(const char *s);
// Bytes including the terminator.
unsigned StrBytes(const char16_t *s);
unsigned StrBytes(const char *s);

// Search. StrChr looks at the first `chars` units and stops after the terminator, so ch 0 finds
// the terminator. StrChrR finds the last ch before the terminator. StrStr returns s for an empty
// find.
const char16_t *StrChr(const char16_t *s, char16_t ch, unsigned chars = STR_NO_LIMIT);
const char *StrChr(const char *s, char ch, unsigned chars = STR_NO_LIMIT);
const char16_t *StrChrR(const char16_t *s, char16_t ch);
const char *StrChrR(const char *s, char ch);
const char16_t *StrStr(const char16_t *s, const char16_t *find);
const char *StrStr(const char *s, const char *find);
const char16_t *StrStrI(const char16_t *s, const char16_t *find);
const char *StrStrI(const char *s, const char *find);
inline char16_t *StrChr(char16_t *s, char16_t ch, unsigned chars = STR_NO_LIMIT) {
    return const_cast<char16_t *>(StrChr((const char16_t *)s, ch, chars));
}
inline char *StrChr(char *s, char ch, unsigned chars = STR_NO_LIMIT) {
    return const_cast<char *>(StrChr((const char *)s, ch, chars));
}
inline char16_t *StrChrR(char16_t *s, char16_t ch) {
    return const_cast<char16_t *>(StrChrR((const char16_t *)s, ch));
}
inline char *StrChrR(char *s, char ch) {
    return const_cast<char *>(StrChrR((const char *)s, ch));
}
inline char16_t *StrStr(char16_t *s, const char16_t *find) {
    return const_cast<char16_t *>(StrStr((const char16_t *)s, find));
}
inline char *StrStr(char *s, const char *find) {
    return const_cast<char *>(StrStr((const char *)s, find));
}
inline char16_t *StrStrI(char16_t *s, const char16_t *find) {
    return const_cast<char16_t *>(StrStrI((const char16_t *)s, find));
}
inline char *StrStrI(char *s, const char *find) {
    return const_cast<char *>(StrStrI((const char *)s, find));
}

// Comparison of at most `chars` units.
int StrCmp(const char16_t *a, const char16_t *b, unsigned chars = STR_NO_LIMIT);
int StrCmp(const char *a, const char *b, unsigned chars = STR_NO_LIMIT);
int StrCmpI(const char16_t *a, const char16_t *b, unsigned chars = STR_NO_LIMIT);
int StrCmpI(const char *a, const char *b, unsigned chars = STR_NO_LIMIT);

// Copy and concatenation. StrCopy copies at most dstChars - 1 units; dstChars 0 writes nothing.
// The 8-bit StrCopy returns the size left after the copied text (dstChars - its length).
void StrCopy(char16_t *dst, const char16_t *src, unsigned dstChars);
unsigned StrCopy(char *dst, const char *src, unsigned dstChars);
// Units copied without the terminator.
unsigned StrCopyLen(char16_t *dst, const char16_t *src, unsigned dstChars);
unsigned StrCopyLen(char *dst, const char *src, unsigned dstChars);
// Appends within dstChars; a dst that already fills dstChars - 1 units is only terminated.
void StrCat(char16_t *dst, const char16_t *src, unsigned dstChars);
void StrCat(char *dst, const char *src, unsigned dstChars);
// A heap copy the caller frees with MemFree.
char16_t *StrDup(const char16_t *s);
char *StrDup(const char *s);

// Case
// Lowers A-Z and the Latin-1 capitals U+00C0-U+00D6 and U+00D9-U+00DD.
char16_t StrCharToLower(char16_t ch);
// Lowers A-Z in place up to the terminator or chars - 1 units; returns the position reached.
char16_t *StrLower(char16_t *s, unsigned chars);
// StrCopy lowering A-Z; returns the end of dst (its terminator).
char16_t *StrCopyLower(char16_t *dst, const char16_t *src, unsigned dstChars);
// "0123456789ABCDEF"[value & 15]
char16_t StrHexDigit(unsigned value);
// The value of a hexadecimal digit of either case, -1 for any other character.
int StrHexValue(unsigned ch);

// Formatting. printf conventions with these rules: %s is a string of the format's own width and
// %S one of the other width (UTF-8 for 8-bit text); the l size means 32 bits (ll and I64 mean
// 64); a NULL string prints "(null)"; %n writes nothing. Returns the units written; on overflow
// the buffer holds the first dstChars - 1 units of the output. A %s string is read only as far as
// the output can hold it (and its width).
unsigned StrPrintf(char16_t *dst, unsigned dstChars, const char16_t *fmt, ...);
unsigned StrPrintf(char *dst, unsigned dstChars, const char *fmt, ...);
unsigned StrPrintfV(char16_t *dst, unsigned dstChars, const char16_t *fmt, va_list args);
unsigned StrPrintfV(char *dst, unsigned dstChars, const char *fmt, va_list args);
// Appends to a growable string whose last element is its terminator.
void StrAppendPrintf(TArray<char16_t> *text, const char16_t *fmt, ...);
void StrAppendPrintf(TArray<char> *text, const char *fmt, ...);
void StrAppendPrintfV(TArray<char> *text, const char *fmt, va_list args);

// Numbers. Base 0 lets the prefix decide (0x hex, leading 0 octal). Out-of-range values saturate
// at the 32-bit limits; StrToUnsigned negates a value with a minus sign. end (optional) receives
// the position after the number, or s when there is none.
int StrToInt(const char16_t *s, const char16_t **end, unsigned base);
int StrToInt(const char *s, const char **end, unsigned base);
unsigned StrToUnsigned(const char16_t *s, const char16_t **end, unsigned base);
unsigned StrToUnsigned(const char *s, const char **end, unsigned base);
// A decimal number with optional fraction and exponent, read the same in every locale.
float StrToFloat(const char16_t *s, const char16_t **end);

// Tokens. Skips leading delimiters and copies the next token (truncated to dstChars - 1 units;
// the cursor still moves past all of it). When the quotation mark is a delimiter, a token that
// starts with it runs to the next quotation mark, other delimiters included. FALSE at the end of
// the text; an empty quoted token is a token.
BOOL StrTokenize(const char16_t **cursor, char16_t *dst, unsigned dstChars,
                 const char16_t *delimiters);
// The same into an empty array, without a length limit; the array ends with a terminator.
BOOL StrTokenizeArray(const char16_t **cursor, TArray<char16_t> *dstArray,
                      const char16_t *delimiters);

// Hashes over at most `chars` units. StrHashI equals StrHash of the text with a-z made upper case,
// so strings equal by StrCmpI hash equally.
u32 StrHash(const char16_t *s, unsigned chars = STR_NO_LIMIT);
u32 StrHash(const char *s, unsigned chars = STR_NO_LIMIT);
u32 StrHashI(const char16_t *s, unsigned chars = STR_NO_LIMIT);

// UTF-8 for game text. StrToUtf8 encodes every unit on its own (a surrogate becomes its own
// three-byte sequence), stops before a sequence that would not leave room for the terminator and
// returns the bytes written without it. StrFromUtf8 decodes leniently: invalid bytes and
// sequences (overlong forms, values above U+10FFFF) are dropped, never eating a byte that does
// not belong to them; four-byte sequences become surrogate pairs. Paths and the OS use the strict
// converters of Base/Os/OsStr.h.
unsigned StrToUtf8(char *dst, const char16_t *src, unsigned dstBytes);
// Bytes StrToUtf8 needs for at most `chars` units, terminator included.
unsigned StrUtf8Bytes(const char16_t *s, unsigned chars);
unsigned StrFromUtf8(char16_t *dst, const char *src, unsigned dstChars);
