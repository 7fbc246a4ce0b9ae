/*
 * Searches, compares, copies, parses, splits, hashes and converts zero-terminated UTF-16 and byte
 * strings. Many public functions are thin wrappers that choose a template from the unnamed
 * namespace by character type and a case flag, so a change in one template reaches several of
 * them. Sizes of fixed output buffers include the terminator; output that does not fit is cut, and
 * it is terminated unless the size is 0. Case folding covers ASCII letters only, except in
 * StrCharToLower. String pointers are read without a NULL test.
 */
#include "Base/Rtl/Str.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>

#include "Base/Os/Mem.h"
#include "Base/Os/OsStr.h"
#include "Base/Rtl/Array.h"

namespace {

// A unit as the comparisons and hashes see it: wide units unsigned, bytes signed.
inline int Unit(char16_t c) {
    return c;
}
// The explicit cast gives the same order where plain char is unsigned: byte 0xE9 counts as -23 and
// sorts below every ASCII character.
inline int Unit(char c) {
    return (signed char)c;
}

inline int FoldAscii(int c) {
    return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}

template <class Ch>
unsigned Len(const Ch *s) {
    const Ch *p = s;
    while (*p)
        ++p;
    return (unsigned)(p - s);
}

template <class Ch>
const Ch *Chr(const Ch *s, Ch ch, unsigned chars) {
    for (; chars; --chars, ++s) {
        // The match is tested before the terminator, so searching for 0 finds the terminator if it
        // lies within chars.
        if (*s == ch)
            return s;
        if (!*s)
            break;
    }
    return nullptr;
}

template <class Ch>
const Ch *ChrR(const Ch *s, Ch ch) {
    const Ch *found = nullptr;
    // Stops before the terminator, so unlike Chr a search for 0 gives NULL.
    for (; *s; ++s) {
        if (*s == ch)
            found = s;
    }
    return found;
}

// At most chars units are compared, so a count of 0 means equal. Because bytes are signed, "a"
// followed by byte 0xE9 sorts below plain "a".
template <bool fold, class Ch>
int Cmp(const Ch *a, const Ch *b, unsigned chars) {
    for (; chars; --chars, ++a, ++b) {
        int ca = fold ? FoldAscii(Unit(*a)) : Unit(*a);
        int cb = fold ? FoldAscii(Unit(*b)) : Unit(*b);
        if (ca != cb)
            return ca > cb ? 1 : -1;
        // Both strings end here, since the units are equal; reading on would pass the terminators.
        if (!ca)
            break;
    }
    return 0;
}

template <bool fold, class Ch>
const Ch *Find(const Ch *s, const Ch *find) {
    // An empty search string matches at the start, even when s is empty too.
    if (!*find)
        return s;
    for (; *s; ++s) {
        const Ch *a = s;
        const Ch *b = find;
        // Testing *a stops the inner loop at the end of s. *b is never 0 at this point, because
        // the end of find is checked right after each step.
        while (*a && (fold ? FoldAscii(*a) == FoldAscii(*b) : *a == *b)) {
            ++a;
            ++b;
            if (!*b)
                return s;
        }
    }
    return nullptr;
}

// Copies at most dstChars - 1 units and terminates; returns the units copied.
template <class Ch>
unsigned CopyLen(Ch *dst, const Ch *src, unsigned dstChars) {
    if (!dstChars)
        return 0;
    unsigned n = 0;
    // One unit stays reserved for the terminator: "abcd" into 3 units gives "ab" and returns 2.
    while (n + 1 < dstChars && src[n]) {
        dst[n] = src[n];
        ++n;
    }
    dst[n] = 0;
    return n;
}

template <class Ch>
void Cat(Ch *dst, const Ch *src, unsigned dstChars) {
    if (!dstChars)
        return;
    // dst may be unterminated within its buffer: never look past it.
    unsigned len = 0;
    while (len < dstChars && dst[len])
        ++len;
    // dst is full or has no terminator. The last unit is overwritten, so an unterminated buffer
    // loses one character but ends up as a valid string.
    if (len >= dstChars - 1) {
        dst[dstChars - 1] = 0;
        return;
    }
    // The room left counts the old terminator's place: "ab" in 4 units has 2 left, so adding "cde"
    // gives "abc".
    CopyLen(dst + len, src, dstChars - len);
}

template <class Ch>
Ch *Dup(const Ch *s) {
    // Computed in size_t, so the byte count cannot wrap at 32 bits for long strings.
    size_t bytes = ((size_t)Len(s) + 1) * sizeof(Ch);
    return (Ch *)MemAllocCopy(s, bytes, 0, __FILE__, __LINE__);
}

// The fixed table of the string hash.
const u32 kHashTable[16] = {
    0x92B9A528, 0x25D4FC88, 0xEDCBEFB8, 0x51063A80, 0x91341C61, 0x0261229D, 0x726F48ED, 0xCE1C088C,
    0x76253EB5, 0x31E3A0DE, 0xA2AAD215, 0xCA7D6D27, 0xA5F98970, 0x0541C365, 0x3C14FF04, 0x5056AF4F,
};

// With upper set, a to z are hashed as A to Z, so text without lower-case ASCII letters has the
// same hash either way. ASCII text also hashes alike in both widths, while bytes from 0x80 up are
// sign-extended and differ from the wide unit of the same number.
template <bool upper, class Ch>
u32 Hash(const Ch *s, unsigned chars) {
    u32 h = 0xE2C15C9D;
    u32 acc = 0x2170A28A;
    u32 result = 0x325D1EAE;
    for (; chars && *s; --chars, ++s) {
        u32 c = (u32)Unit(*s);
        if (upper && c >= 'a' && c <= 'z')
            c -= 'a' - 'A';
        // The shift makes each character's influence on h run out after eleven steps; acc and
        // result carry it further. For a first character 'A', h becomes 0x160AE4A9 and picks table
        // entry 9.
        h = c ^ (h << 3);
        acc += kHashTable[h & 15];
        result ^= acc + h;
    }
    return result;
}

// Numbers

template <class Ch>
bool IsSpace(Ch c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

template <class Ch>
unsigned DigitValue(Ch c) {
    if (c >= '0' && c <= '9')
        return (unsigned)(c - '0');
    if (c >= 'a' && c <= 'z')
        return (unsigned)(c - 'a' + 10);
    if (c >= 'A' && c <= 'Z')
        return (unsigned)(c - 'A' + 10);
    // Above every permitted base, so any other character, the terminator included, ends a run of
    // digits.
    return 99;
}

// Reads [blanks][sign][prefix]digits. Returns FALSE (end = s) when there are no digits; the
// magnitude is capped just above 32 bits, which is all the callers need to saturate.
template <class Ch>
bool ParseInteger(const Ch *s, const Ch **end, unsigned base, bool *negative, u64 *magnitude) {
    ASSERT(base == 0 || (base >= 2 && base <= 36));
    const Ch *p = s;
    while (IsSpace(*p))
        ++p;
    *negative = false;
    if (*p == '-' || *p == '+')
        *negative = *p++ == '-';
    // The prefix counts only when a hex digit follows. "0x1F" in base 0 gives 31, but "0xg" gives
    // 0 with end at the x. The order of the tests keeps p[2] from being read past the terminator.
    if ((base == 0 || base == 16) && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') &&
        DigitValue(p[2]) < 16) {
        p += 2;
        base = 16;
    } else if (base == 0) {
        // A leading 0 means octal, so "017" gives 15. A lone "0" is itself an octal digit and
        // still parses.
        base = p[0] == '0' ? 8 : 10;
    }
    const Ch *digits = p;
    u64 mag = 0;
    for (unsigned d; (d = DigitValue(*p)) < base; ++p) {
        // Past 32 bits the value stops growing but the digits are still consumed, so end lands
        // behind the whole number. The largest step, 0xFFFFFFFF * 36 + 35, fits in 64 bits.
        if (mag <= 0xFFFFFFFFull)
            mag = mag * base + d;
    }
    // end equal to s is how a caller tells missing digits from a real 0; skipped blanks and sign
    // are given back.
    if (end)
        *end = p == digits ? s : p;
    *magnitude = mag;
    return p != digits;
}

template <class Ch>
int ToInt(const Ch *s, const Ch **end, unsigned base) {
    bool negative;
    u64 mag;
    if (!ParseInteger(s, end, base, &negative, &mag))
        return 0;
    // The magnitude 0x80000000 gets INT_MIN directly, because it has no positive int to negate.
    if (negative)
        return mag >= 0x80000000ull ? INT_MIN : -(int)mag;
    return mag > (u64)INT_MAX ? INT_MAX : (int)mag;
}

template <class Ch>
unsigned ToUnsigned(const Ch *s, const Ch **end, unsigned base) {
    bool negative;
    u64 mag;
    if (!ParseInteger(s, end, base, &negative, &mag))
        return 0;
    if (mag > 0xFFFFFFFFull)
        return UINT_MAX;
    // A minus sign wraps as in unsigned arithmetic: "-1" gives 4294967295. Too large a magnitude
    // has already become UINT_MAX, whatever its sign.
    return negative ? 0u - (unsigned)mag : (unsigned)mag;
}

// Created on first use and kept for the life of the process, so that number parsing uses '.'
// whatever locale the program has set.
locale_t CLocale() {
    static locale_t s_locale = newlocale(LC_ALL_MASK, "C", (locale_t)0);
    return s_locale;
}

// Length of the decimal number at s: [sign]digits[.digits][(e|E)[sign]digits], with at least one
// digit in the mantissa; 0 when there is none.
size_t FloatExtent(const char16_t *s) {
    size_t i = 0;
    if (s[i] == '-' || s[i] == '+')
        ++i;
    size_t mantissa = 0;
    for (; s[i] >= '0' && s[i] <= '9'; ++i)
        ++mantissa;
    if (s[i] == '.') {
        ++i;
        for (; s[i] >= '0' && s[i] <= '9'; ++i)
            ++mantissa;
    }
    if (!mantissa)
        return 0;
    // The exponent is taken only when it has a digit: "1.5e3" has length 5, but "1.5e+" has length
    // 3 and leaves the e unread.
    if (s[i] == 'e' || s[i] == 'E') {
        size_t j = i + 1;
        if (s[j] == '-' || s[j] == '+')
            ++j;
        if (s[j] >= '0' && s[j] <= '9') {
            while (s[j] >= '0' && s[j] <= '9')
                ++j;
            i = j;
        }
    }
    return i;
}

// The tokenizer, writing through a sink so that the fixed buffer and the growable array share it.
template <class Sink>
BOOL Tokenize(const char16_t **cursor, const char16_t *delimiters, Sink &sink) {
    const char16_t *p = *cursor;
    bool quoted = false;
    // Skips leading delimiters and stops just behind an opening quotation mark. With blank and
    // quotation mark as delimiters, the text a "b c" d yields a, then b c, then d.
    while (*p && StrChr(delimiters, *p)) {
        if (*p++ == u'"') {
            quoted = true;
            break;
        }
    }
    bool any = false;
    for (; *p; ++p) {
        // A quoted token happens only when the quotation mark is a delimiter.
        if (quoted ? *p == u'"' : StrChr(delimiters, *p) != nullptr)
            break;
        sink.Add(*p);
        any = true;
    }
    // Steps over the closing mark, which would otherwise open a new quoted token on the next call.
    // An unclosed token simply runs to the end of the text.
    if (quoted && *p == u'"')
        ++p;
    // Runs even when no token was found, so the output is then an empty string.
    sink.Finish();
    *cursor = p;
    // A quoted empty token counts as found; FALSE means that only delimiters, or nothing,
    // remained.
    return any || quoted;
}

struct BufferSink {
    char16_t *dst;
    unsigned chars;
    unsigned offset;

    void Add(char16_t c) {
        // Characters that do not fit are dropped while the cursor still moves past the whole
        // token.
        if (offset + 1 < chars)
            dst[offset++] = c;
    }
    void Finish() {
        if (chars) {
            ASSERT(offset < chars);
            dst[offset] = 0;
        }
    }
};

struct ArraySink {
    TArray<char16_t> *destArray;

    void Add(char16_t c) { destArray->Add(c); }
    // The terminator is an element too, so the array's count is one more than the token's length.
    void Finish() { destArray->Add(0); }
};

}  // namespace

// Length and size

unsigned StrLen(const char16_t *s) {
    return Len(s);
}

unsigned StrLen(const char *s) {
    return (unsigned)strlen(s);
}

unsigned StrBytes(const char16_t *s) {
    // Two bytes per unit with the terminator included: "ab" takes 6.
    return (Len(s) + 1) * 2;
}

unsigned StrBytes(const char *s) {
    return StrLen(s) + 1;
}

// Search

const char16_t *StrChr(const char16_t *s, char16_t ch, unsigned chars) {
    return Chr(s, ch, chars);
}

const char *StrChr(const char *s, char ch, unsigned chars) {
    return Chr(s, ch, chars);
}

const char16_t *StrChrR(const char16_t *s, char16_t ch) {
    return ChrR(s, ch);
}

const char *StrChrR(const char *s, char ch) {
    return ChrR(s, ch);
}

const char16_t *StrStr(const char16_t *s, const char16_t *find) {
    return Find<false>(s, find);
}

const char *StrStr(const char *s, const char *find) {
    return strstr(s, find);
}

const char16_t *StrStrI(const char16_t *s, const char16_t *find) {
    return Find<true>(s, find);
}

const char *StrStrI(const char *s, const char *find) {
    return Find<true>(s, find);
}

// Comparison

int StrCmp(const char16_t *a, const char16_t *b, unsigned chars) {
    return Cmp<false>(a, b, chars);
}

int StrCmp(const char *a, const char *b, unsigned chars) {
    return Cmp<false>(a, b, chars);
}

int StrCmpI(const char16_t *a, const char16_t *b, unsigned chars) {
    return Cmp<true>(a, b, chars);
}

int StrCmpI(const char *a, const char *b, unsigned chars) {
    return Cmp<true>(a, b, chars);
}

// Copy and concatenation

void StrCopy(char16_t *dst, const char16_t *src, unsigned dstChars) {
    CopyLen(dst, src, dstChars);
}

unsigned StrCopy(char *dst, const char *src, unsigned dstChars) {
    // Returns the room left, counting the terminator's place: "abc" into 10 gives 7. A result of 1
    // means that the buffer is full, and 0 comes only from a size of 0.
    return dstChars - CopyLen(dst, src, dstChars);
}

unsigned StrCopyLen(char16_t *dst, const char16_t *src, unsigned dstChars) {
    return CopyLen(dst, src, dstChars);
}

unsigned StrCopyLen(char *dst, const char *src, unsigned dstChars) {
    return CopyLen(dst, src, dstChars);
}

void StrCat(char16_t *dst, const char16_t *src, unsigned dstChars) {
    Cat(dst, src, dstChars);
}

void StrCat(char *dst, const char *src, unsigned dstChars) {
    Cat(dst, src, dstChars);
}

char16_t *StrDup(const char16_t *s) {
    return Dup(s);
}

char *StrDup(const char *s) {
    return Dup(s);
}

// Case

char16_t StrCharToLower(char16_t ch) {
    if ((ch >= u'A' && ch <= u'Z') || (ch >= 0xC0 && ch <= 0xD6) || (ch >= 0xD9 && ch <= 0xDD))
        return (char16_t)(ch + 0x20);
    return ch;
}

// chars counts the terminator's place, so the last unit is never changed: 4 lowers at most three.
// The returned pointer is where the work stopped, not the start of the string.
char16_t *StrLower(char16_t *s, unsigned chars) {
    for (; chars > 1 && *s; --chars, ++s)
        *s = (char16_t)FoldAscii(*s);
    return s;
}

char16_t *StrCopyLower(char16_t *dst, const char16_t *src, unsigned dstChars) {
    if (!dstChars)
        return dst;
    for (; dstChars > 1 && *src; --dstChars)
        *dst++ = (char16_t)FoldAscii(*src++);
    *dst = 0;
    // dst now points at the terminator just written, so a caller can append from there.
    return dst;
}

char16_t StrHexDigit(unsigned value) {
    // Only the low four bits count: 0x1F gives 'F'.
    return (char16_t)"0123456789ABCDEF"[value & 15];
}

int StrHexValue(unsigned ch) {
    if (ch >= '0' && ch <= '9')
        return (int)(ch - '0');
    if (ch >= 'a' && ch <= 'f')
        return (int)(ch - 'a' + 10);
    if (ch >= 'A' && ch <= 'F')
        return (int)(ch - 'A' + 10);
    return -1;
}

// Numbers

int StrToInt(const char16_t *s, const char16_t **end, unsigned base) {
    return ToInt(s, end, base);
}

int StrToInt(const char *s, const char **end, unsigned base) {
    return ToInt(s, end, base);
}

unsigned StrToUnsigned(const char16_t *s, const char16_t **end, unsigned base) {
    return ToUnsigned(s, end, base);
}

unsigned StrToUnsigned(const char *s, const char **end, unsigned base) {
    return ToUnsigned(s, end, base);
}

float StrToFloat(const char16_t *s, const char16_t **end) {
    const char16_t *p = s;
    while (IsSpace(*p))
        ++p;
    // Measuring first keeps out forms that strtod would also accept, such as "inf", "nan" and
    // hexadecimal floats.
    size_t n = FloatExtent(p);
    if (!n) {
        if (end)
            *end = s;
        return 0.0f;
    }
    // The number is plain ASCII; absurdly long digit runs go to the heap.
    char local[256];
    // The strict comparison leaves a place for the terminator: 255 characters still fit in local,
    // 256 do not.
    char *text = n < sizeof(local) ? local : (char *)ALLOC(n + 1);
    for (size_t i = 0; i < n; ++i)
        text[i] = (char)p[i];
    text[n] = 0;
    locale_t c = CLocale();
    // Falls back to the current locale's strtod when the C locale could not be created.
    double v = c ? strtod_l(text, nullptr, c) : strtod(text, nullptr);
    if (text != local)
        FREE(text);
    if (end)
        *end = p + n;
    // Beyond float's range the narrowed value is infinite.
    if (std::fabs(v) >= 0x1.ffffffp127)
        return v < 0 ? -HUGE_VALF : HUGE_VALF;
    // A value slightly above the largest float, but less than halfway to 2^128, still rounds down
    // to that float.
    return (float)v;
}

// Tokens

BOOL StrTokenize(const char16_t **cursor, char16_t *dst, unsigned dstChars,
                 const char16_t *delimiters) {
    BufferSink sink{dst, dstChars, 0};
    return Tokenize(cursor, delimiters, sink);
}

BOOL StrTokenizeArray(const char16_t **cursor, TArray<char16_t> *destArray,
                      const char16_t *delimiters) {
    // The sink appends, so leftover elements would become part of the token.
    ASSERT(!destArray->Count());
    ArraySink sink{destArray};
    return Tokenize(cursor, delimiters, sink);
}

// Hashes

u32 StrHash(const char16_t *s, unsigned chars) {
    return Hash<false>(s, chars);
}

u32 StrHash(const char *s, unsigned chars) {
    return Hash<false>(s, chars);
}

u32 StrHashI(const char16_t *s, unsigned chars) {
    return Hash<true>(s, chars);
}

// UTF-8

unsigned StrToUtf8(char *dst, const char16_t *src, unsigned dstBytes) {
    if (!dstBytes)
        return 0;
    unsigned used = 0;
    // Each unit on its own, surrogates included: servers see exactly these bytes.
    for (; *src; ++src) {
        u8 bytes[4];
        unsigned n = OsUtf8Encode(*src, bytes);
        // A sequence that does not fit whole is left out, so the output never ends inside one. One
        // byte is kept for the terminator.
        if (used + n > dstBytes - 1)
            break;
        memcpy(dst + used, bytes, n);
        used += n;
    }
    dst[used] = 0;
    return used;
}

unsigned StrUtf8Bytes(const char16_t *s, unsigned chars) {
    // Starts at 1 for the terminator. A surrogate counts 3 bytes like any unit from 0x800 up, so a
    // pair takes 6, matching StrToUtf8.
    unsigned bytes = 1;
    for (; chars && *s; --chars, ++s)
        bytes += *s < 0x80 ? 1 : *s < 0x800 ? 2 : 3;
    return bytes;
}

unsigned StrFromUtf8(char16_t *dst, const char *src, unsigned dstChars) {
    if (!dstChars)
        return 0;
    const u8 *p = (const u8 *)src;
    const u8 *end = p + strlen(src);
    unsigned used = 0;
    while (p < end && used + 1 < dstChars) {
        // Separately encoded surrogates are what StrToUtf8 sends: they come back as units.
        u32 c = OsUtf8Decode(&p, (size_t)(end - p), OS_UTF8_SURROGATES);
        // Invalid input adds nothing to dst. The loop depends on OsUtf8Decode having moved p
        // forward in this case too.
        if (c == OS_UTF8_INVALID)
            continue;
        if (c < 0x10000) {
            dst[used++] = (char16_t)c;
        } else {
            // A pair goes in whole or not at all.
            if (used + 2 >= dstChars)
                break;
            // For 0x1F600 the two units are 0xD83D and 0xDE00. The low half needs no subtraction,
            // because 0x10000 has its low ten bits clear.
            dst[used++] = (char16_t)(0xD800 + ((c - 0x10000) >> 10));
            dst[used++] = (char16_t)(0xDC00 + (c & 0x3FF));
        }
    }
    dst[used] = 0;
    return used;
}
