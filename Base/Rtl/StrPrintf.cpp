// The formatter behind StrPrintf, one template for both character widths. Integers, strings and
// characters are formatted here; floating-point pieces go through the C library's snprintf in the
// "C" locale so that the decimal point never depends on the user's settings.
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <locale.h>

#include "Base/Os/OsStr.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Str.h"

namespace {

// Output sink: counts every unit, stores those that fit.
template <class Ch>
struct Out {
    // Destination of the output; with room 0 it is never written to.
    Ch *dst;
    // Units dst can hold, the terminator's place included.
    size_t room;
    // Keeps growing past room, so Format can detect an overflow and PadAfter can measure a piece
    // by subtracting positions even when none of it was stored.
    size_t pos;

    void Put(Ch c) {
        if (pos < room)
            dst[pos] = c;
        ++pos;
    }
    void PutRun(const Ch *s, size_t n) {
        // The test must come before room - pos, which is unsigned and would wrap once pos is past
        // room. With room 8, pos 6 and n 5, two units are copied and pos becomes 11.
        if (pos < room)
            memcpy(dst + pos, s, (n < room - pos ? n : room - pos) * sizeof(Ch));
        pos += n;
    }
    void Fill(Ch c, size_t n) {
        // Only units that fit are looped over, so a huge width in a format costs no more than the
        // room left, while pos still advances by the full n.
        if (pos < room) {
            size_t k = n < room - pos ? n : room - pos;
            for (size_t i = 0; i < k; ++i)
                dst[pos + i] = c;
        }
        pos += n;
    }
    // ASCII text made by the C library.
    void PutAscii(const char *s, size_t n) {
        for (size_t i = 0; i < n; ++i)
            Put((Ch)(u8)s[i]);
    }
};

// Length modifiers. One value serves two readings: the integer conversions take it as the
// argument's size, NarrowText as the width of a string or character.
enum {
    SIZE_DEFAULT,
    SIZE_CHAR,   // hh
    SIZE_SHORT,  // h: also an 8-bit string or character
    SIZE_32,     // l, I32: also a wide string or character
    SIZE_64,     // ll, I64, j
    SIZE_PTR,    // z, t, I
    SIZE_WIDE,   // w: a wide string or character
};

// One parsed conversion. prec -1 means no precision was given, which differs from 0: the value 0
// prints as "0" with %d but as nothing with %.0d.
struct Spec {
    bool left = false;
    bool plus = false;
    bool space = false;
    bool alt = false;
    bool zero = false;
    size_t width = 0;
    int prec = -1;
    int size = SIZE_DEFAULT;
};

// len must be the final length of the piece, with sign, prefix and zeros, because nothing is
// corrected after the spaces are out.
template <class Ch>
void PadBefore(Out<Ch> &out, const Spec &spec, size_t len) {
    if (!spec.left && spec.width > len)
        out.Fill(' ', spec.width - len);
}

// Takes the position where the piece began rather than a length, so the callers need not know how
// many units a conversion produced.
template <class Ch>
void PadAfter(Out<Ch> &out, const Spec &spec, size_t start) {
    size_t len = out.pos - start;
    if (spec.left && spec.width > len)
        out.Fill(' ', spec.width - len);
}

// Takes the magnitude and sign apart, so the full unsigned 64-bit range and negative values share
// one path. Digits are collected lowest first and written in reverse.
template <class Ch>
void PutInteger(Out<Ch> &out, const Spec &spec, u64 mag, char sign, unsigned base, bool upper) {
    const char *set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    // The longest case is a 64-bit value in octal, 22 digits.
    char digits[24];
    size_t n = 0;
    // Remembered here because the digit loops reduce mag to 0, and the 0x prefix is left off for a
    // zero value.
    bool isZero = mag == 0;
    if (!isZero || spec.prec != 0) {
        switch (base) {
            case 10:
                do {
                    digits[n++] = set[mag % 10];
                    mag /= 10;
                } while (mag);
                break;
            case 16:
                do {
                    digits[n++] = set[mag & 15];
                    mag >>= 4;
                } while (mag);
                break;
            default:
                do {
                    digits[n++] = set[mag & 7];
                    mag >>= 3;
                } while (mag);
                break;
        }
    }
    // The comparison is signed so that prec -1 adds no zeros. %.5d of 42 has n = 2 and gets 3
    // zeros: 00042.
    size_t zeros = spec.prec > (int)n ? (size_t)spec.prec - n : 0;
    // The # flag promises a leading 0 in octal but adds one only if none is there yet: 8 gives
    // 010, 0 stays 0, and %#.0o of 0 still prints 0.
    if (base == 8 && spec.alt && zeros == 0 && (n == 0 || digits[n - 1] != '0'))
        zeros = 1;
    char prefix[3];
    size_t np = 0;
    if (sign)
        prefix[np++] = sign;
    if (base == 16 && spec.alt && !isZero) {
        prefix[np++] = '0';
        prefix[np++] = upper ? 'X' : 'x';
    }
    size_t len = np + zeros + n;
    // The 0 flag yields to a minus flag and to a precision. The zeros go between prefix and
    // digits: %#06x of 255 has len 4, gets 2 zeros and prints 0x00ff. Raising len to the width
    // keeps PadBefore from adding spaces as well.
    if (spec.zero && !spec.left && spec.prec < 0 && spec.width > len) {
        zeros += spec.width - len;
        len = spec.width;
    }
    size_t start = out.pos;
    PadBefore(out, spec, len);
    out.PutAscii(prefix, np);
    out.Fill('0', zeros);
    while (n)
        out.Put((Ch)digits[--n]);
    PadAfter(out, spec, start);
}

// Text of the output's own width: copied as it is.
template <class Ch>
size_t Emit(const Ch *s, size_t n, Out<Ch> *out) {
    // A null out only measures; PutText uses that to learn the length before it pads.
    if (out)
        out->PutRun(s, n);
    return n;
}

// Wide text into 8-bit output: UTF-8, a surrogate pair as one character.
size_t Emit(const char16_t *s, size_t n, Out<char> *out) {
    size_t len = 0;
    for (size_t i = 0; i < n;) {
        u32 c = s[i++];
        // The test of i against n keeps the look-ahead inside the counted text, which need not be
        // terminated. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (c >= 0xD800 && c <= 0xDBFF && i < n && s[i] >= 0xDC00 && s[i] <= 0xDFFF)
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i++] - 0xDC00u);
        u8 bytes[4];
        unsigned k = OsUtf8Encode(c, bytes);
        if (out)
            out->PutRun((const char *)bytes, k);
        len += k;
    }
    return len;
}

// 8-bit text into wide output: decoded from UTF-8, dropping invalid bytes.
size_t Emit(const char *s, size_t n, Out<char16_t> *out) {
    const u8 *p = (const u8 *)s;
    const u8 *end = p + n;
    size_t len = 0;
    while (p < end) {
        // The decoder advances p itself; the loop relies on that to get past invalid bytes too.
        u32 c = OsUtf8Decode(&p, (size_t)(end - p), OS_UTF8_SURROGATES);
        if (c == OS_UTF8_INVALID)
            continue;
        // Splits into a surrogate pair, counted as two units. The low half needs no subtraction,
        // since 0x10000 has its low ten bits clear: 0x1F600 gives D83D and DE00.
        if (c >= 0x10000) {
            if (out) {
                out->Put((char16_t)(0xD800 + ((c - 0x10000) >> 10)));
                out->Put((char16_t)(0xDC00 + (c & 0x3FF)));
            }
            len += 2;
        } else {
            if (out)
                out->Put((char16_t)c);
            len += 1;
        }
    }
    return len;
}

// n counts source units, but the width applies to output units, so converted text is padded by its
// converted length.
template <class Ch, class Src>
void PutText(Out<Ch> &out, const Spec &spec, const Src *s, size_t n) {
    size_t start = out.pos;
    // The extra measuring pass is needed only for right alignment; on the left, PadAfter reads the
    // length off the position.
    if (!spec.left && spec.width)
        PadBefore(out, spec, Emit(s, n, (Out<Ch> *)nullptr));
    Emit(s, n, &out);
    PadAfter(out, spec, start);
}

// With a precision, no unit at or past prec is read, so %.*s can print text that has no
// terminator.
template <class Src>
size_t BoundedLen(const Src *s, int prec) {
    size_t n = 0;
    if (prec < 0) {
        while (s[n])
            ++n;
    } else {
        while (n < (size_t)prec && s[n])
            ++n;
    }
    return n;
}

template <class Ch, class Src>
void PutString(Out<Ch> &out, const Spec &spec, const Src *s) {
    // The replacement goes through the same precision and width as other text: %.3s prints "(nu".
    if (!s) {
        if constexpr (sizeof(Src) == 1)
            s = "(null)";
        else
            s = u"(null)";
    }
    // Text of the output's own width past the room is never stored and counts only as overflow, so
    // a long string (a log line quoting the rest of a document) is not measured to its end.
    int prec = spec.prec;
    if constexpr (sizeof(Src) == sizeof(Ch)) {
        const size_t room = out.pos < out.room ? out.room - out.pos : 0;
        // One unit more than the room makes an overlong string still push pos past room, so Format
        // reports the overflow. The width counts too: with 10 units left, width 20 and a 15-unit
        // string, a bound of 11 would cut the text and pad it by 9 instead of 5.
        const size_t bound = room + 1 > spec.width ? room + 1 : spec.width;
        if (bound <= INT_MAX && (prec < 0 || (size_t)prec > bound))
            prec = (int)bound;
    }
    PutText(out, spec, s, BoundedLen(s, prec));
}

// Created on first use and kept for the life of the process. If newlocale fails it returns 0, and
// PutFloat then formats in the current locale.
locale_t CLocale() {
    static locale_t s_locale = newlocale(LC_ALL_MASK, "C", (locale_t)0);
    return s_locale;
}

// Digits beyond this precision carry no information for a double.
constexpr int MAX_FLOAT_PREC = 1100;

// Only flags, precision and conversion are handed to snprintf. Width and zero padding are applied
// here, so a large width cannot outgrow the text buffer.
template <class Ch>
void PutFloat(Out<Ch> &out, const Spec &spec, char conv, double v) {
    // Exactly enough for the longest form, "%+ #.*f" with its terminator.
    char fmt[8];
    size_t k = 0;
    fmt[k++] = '%';
    if (spec.plus)
        fmt[k++] = '+';
    if (spec.space)
        fmt[k++] = ' ';
    if (spec.alt)
        fmt[k++] = '#';
    fmt[k++] = '.';
    fmt[k++] = '*';
    fmt[k++] = conv;
    fmt[k] = 0;
    // A negative precision passed through * counts as absent in C, so snprintf applies its own
    // default.
    int prec = spec.prec < 0 ? -1 : spec.prec > MAX_FLOAT_PREC ? MAX_FLOAT_PREC : spec.prec;

    // The largest double has 309 digits before the point; with sign, point and 1100 decimals that
    // is 1411 characters.
    char text[MAX_FLOAT_PREC + 400];
    locale_t c = CLocale();
    // uselocale changes the calling thread only, and the previous locale is put back right after
    // the call.
    locale_t prev = c ? uselocale(c) : (locale_t)0;
    int n = snprintf(text, sizeof(text), fmt, prec, v);
    if (c)
        uselocale(prev);
    if (n < 0)
        n = 0;
    // snprintf returns the length it wanted to write, which may be more than text holds.
    if ((size_t)n >= sizeof(text))
        n = sizeof(text) - 1;

    // Zero padding goes after the sign (and the 0x of %a).
    size_t lead = text[0] == '+' || text[0] == '-' || text[0] == ' ' ? 1 : 0;
    if ((conv == 'a' || conv == 'A') && text[lead] == '0' && (text[lead + 1] | 0x20) == 'x')
        lead += 2;
    size_t zeros = 0;
    // Infinity and NaN are padded with spaces, even with the 0 flag. %08.2f of -3.14159 has text
    // "-3.14", lead 1 and 3 zeros, giving -0003.14.
    if (spec.zero && !spec.left && std::isfinite(v) && spec.width > (size_t)n)
        zeros = spec.width - (size_t)n;
    size_t start = out.pos;
    PadBefore(out, spec, (size_t)n + zeros);
    out.PutAscii(text, lead);
    out.Fill('0', zeros);
    out.PutAscii(text + lead, (size_t)n - lead);
    PadAfter(out, spec, start);
}

// Moves fmt past the digits and returns 0 if there are none, so "%.f" means precision 0.
template <class Ch>
size_t ReadNumber(const Ch *&fmt) {
    size_t v = 0;
    while (*fmt >= '0' && *fmt <= '9') {
        // Keeps the result within an int: the last v that passes is 214748363, which grows to
        // 2147483639 at most. Further digits are skipped without effect.
        if (v < INT_MAX / 10)
            v = v * 10 + (size_t)(*fmt - '0');
        ++fmt;
    }
    return v;
}

// Whether a string or character conversion names the 8-bit width.
template <class Ch>
bool NarrowText(const Spec &spec, bool otherWidth) {
    // An explicit size beats the letter: %hs and %hS are both 8-bit, %ls and %ws both wide.
    if (spec.size == SIZE_SHORT)
        return true;
    if (spec.size == SIZE_32 || spec.size == SIZE_WIDE)
        return false;
    // Without a size, %s has the output's width and %S the other: for 8-bit output %S is wide, for
    // wide output it is 8-bit.
    return (sizeof(Ch) == 1) != otherWidth;
}

// Returns the full length of the output, or -1 when it exceeds room. The output is terminated
// when room is left after it.
template <class Ch>
int Format(Ch *dst, size_t room, const Ch *fmt, va_list args) {
    va_list ap;
    // Reading from a copy leaves the caller's list where it was.
    va_copy(ap, args);
    Out<Ch> out{dst, room, 0};
    for (;;) {
        const Ch *lit = fmt;
        while (*fmt && *fmt != '%')
            ++fmt;
        out.PutRun(lit, (size_t)(fmt - lit));
        if (!*fmt)
            break;
        // Kept so that an unknown or cut-off conversion can be printed from its percent sign on.
        const Ch *start = fmt++;

        Spec spec;
        // Flags may come in any order and repeat. A leading 0 is taken here, so in %08d the width
        // is 8.
        for (;; ++fmt) {
            if (*fmt == '-')
                spec.left = true;
            else if (*fmt == '+')
                spec.plus = true;
            else if (*fmt == ' ')
                spec.space = true;
            else if (*fmt == '#')
                spec.alt = true;
            else if (*fmt == '0')
                spec.zero = true;
            else
                break;
        }
        // Arguments are taken in the order width, precision, value.
        if (*fmt == '*') {
            ++fmt;
            int w = va_arg(ap, int);
            if (w < 0) {
                spec.left = true;
                // INT_MIN has no positive counterpart in an int, so it becomes INT_MAX.
                w = w == INT_MIN ? INT_MAX : -w;
            }
            spec.width = (size_t)w;
        } else {
            spec.width = ReadNumber(fmt);
        }
        if (*fmt == '.') {
            ++fmt;
            if (*fmt == '*') {
                ++fmt;
                int p = va_arg(ap, int);
                spec.prec = p < 0 ? -1 : p;
            } else {
                spec.prec = (int)ReadNumber(fmt);
            }
        }
        switch (*fmt) {
            case 'h':
                ++fmt;
                spec.size = SIZE_SHORT;
                if (*fmt == 'h') {
                    ++fmt;
                    spec.size = SIZE_CHAR;
                }
                break;
            case 'l':
                ++fmt;
                spec.size = SIZE_32;
                if (*fmt == 'l') {
                    ++fmt;
                    spec.size = SIZE_64;
                }
                break;
            case 'j':
                ++fmt;
                spec.size = SIZE_64;
                break;
            case 'z':
            case 't':
                ++fmt;
                spec.size = SIZE_PTR;
                break;
            case 'w':
                ++fmt;
                spec.size = SIZE_WIDE;
                break;
            case 'I':
                ++fmt;
                spec.size = SIZE_PTR;
                // fmt[1] is looked at only after fmt[0] matched, so the test never reads past the
                // terminator.
                if (fmt[0] == '3' && fmt[1] == '2') {
                    fmt += 2;
                    spec.size = SIZE_32;
                } else if (fmt[0] == '6' && fmt[1] == '4') {
                    fmt += 2;
                    spec.size = SIZE_64;
                }
                break;
        }

        Ch conv = *fmt;
        // The format ended inside a conversion: "50%" prints its percent sign as it is. This break
        // leaves the outer loop.
        if (!conv) {
            out.PutRun(start, (size_t)(fmt - start));
            break;
        }
        ++fmt;
        switch (conv) {
            case 'd':
            case 'i': {
                i64 v;
                switch (spec.size) {
                    // Small types arrive promoted to int and are cut back here: %hhd of 255 prints
                    // -1.
                    case SIZE_CHAR: v = (signed char)va_arg(ap, int); break;
                    case SIZE_SHORT: v = (short)va_arg(ap, int); break;
                    case SIZE_64: v = va_arg(ap, long long); break;
                    case SIZE_PTR: v = va_arg(ap, ptrdiff_t); break;
                    // The l size also lands here and reads an int; a 64-bit value needs ll, j or
                    // I64.
                    default: v = va_arg(ap, int); break;
                }
                char sign = v < 0 ? '-' : spec.plus ? '+' : spec.space ? ' ' : 0;
                // Negating in unsigned arithmetic also works for the lowest 64-bit value, whose
                // positive counterpart does not fit in i64.
                u64 mag = v < 0 ? 0 - (u64)v : (u64)v;
                PutInteger(out, spec, mag, sign, 10, false);
                break;
            }
            case 'u':
            case 'x':
            case 'X':
            case 'o': {
                u64 v;
                switch (spec.size) {
                    case SIZE_CHAR: v = (unsigned char)va_arg(ap, unsigned); break;
                    case SIZE_SHORT: v = (unsigned short)va_arg(ap, unsigned); break;
                    case SIZE_64: v = va_arg(ap, unsigned long long); break;
                    case SIZE_PTR: v = va_arg(ap, size_t); break;
                    default: v = va_arg(ap, unsigned); break;
                }
                unsigned base = conv == 'u' ? 10 : conv == 'o' ? 8 : 16;
                PutInteger(out, spec, v, 0, base, conv == 'X');
                break;
            }
            case 'p': {
                // Only alignment and width carry over from the format. The precision fixes the
                // digit count, 16 with 8-byte pointers, so a null pointer prints as 16 zeros.
                Spec pspec;
                pspec.left = spec.left;
                pspec.width = spec.width;
                pspec.prec = (int)(2 * sizeof(void *));
                PutInteger(out, pspec, (u64)(uintptr_t)va_arg(ap, void *), 0, 16, true);
                break;
            }
            case 'c':
            case 'C': {
                // The count passed on is fixed at 1, not measured, so a zero character of the
                // output's own width is written as a unit.
                int v = va_arg(ap, int);
                if (NarrowText<Ch>(spec, conv == 'C')) {
                    char c = (char)v;
                    PutText(out, spec, &c, 1);
                } else {
                    char16_t c = (char16_t)v;
                    PutText(out, spec, &c, 1);
                }
                break;
            }
            case 's':
            case 'S':
                if (NarrowText<Ch>(spec, conv == 'S'))
                    PutString(out, spec, va_arg(ap, const char *));
                else
                    PutString(out, spec, va_arg(ap, const char16_t *));
                break;
            case 'f':
            case 'F':
            case 'e':
            case 'E':
            case 'g':
            case 'G':
            case 'a':
            case 'A':
                PutFloat(out, spec, (char)conv, va_arg(ap, double));
                break;
            // The argument is still consumed, so that the conversions after it read their own.
            case 'n':
                // Never written to: a format from outside must not poke memory.
                (void)va_arg(ap, void *);
                break;
            case '%':
                out.Put('%');
                break;
            default:
                // Unknown: shown as it stands, taking no argument.
                out.PutRun(start, (size_t)(fmt - start));
                break;
        }
    }
    va_end(ap);
    if (out.pos < room)
        dst[out.pos] = 0;
    // A result equal to room is possible: three units in a room of 3 return 3 without a
    // terminator. Callers must therefore test for less than room.
    if (out.pos > room || out.pos > INT_MAX)
        return -1;
    return (int)out.pos;
}

template <class Ch>
unsigned PrintfV(Ch *dst, unsigned dstChars, const Ch *fmt, va_list args) {
    // Format returns an int, so the size is limited to what an int can express.
    unsigned count = dstChars > INT_MAX ? INT_MAX : dstChars;
    int result = Format(dst, count, fmt, args);
    if (!count)
        return 0;
    ASSERT(result <= (int)count);
    // "hello" into 4 units stores "hell" and Format returns -1; the last unit then becomes the
    // terminator, leaving "hel" and a result of 3.
    if (result >= 0 && (unsigned)result < count)
        return (unsigned)result;
    // Overflow, or exactly count units with no room for the terminator.
    dst[count - 1] = 0;
    return count - 1;
}

// Appends to a growable string, retrying with doubled room rather than measuring first.
template <class Ch>
void AppendPrintfV(TArray<Ch> *dest, const Ch *fmt, va_list args) {
    unsigned count = dest->Count();
    // Drops the old terminator so that the new text starts on top of it; an empty array is fine.
    // String arguments must not point into dest, since the first unit written would remove their
    // end.
    if (count && !dest->Top())
        --count;
    // A 200-unit text fails with 128, fits with 256 and leaves 201 elements after count, its
    // terminator included.
    for (unsigned room = 128;; room *= 2) {
        dest->SetCount(count + room, count + room);
        va_list copy;
        va_copy(copy, args);
        // Ptr is asked for on each pass because SetCount may have moved the elements. A failed try
        // is simply overwritten by the next one.
        int result = Format(dest->Ptr() + count, room, fmt, copy);
        va_end(copy);
        if (result >= 0 && (unsigned)result < room) {
            // The formatter's terminator is kept.
            dest->SetCount(count + (unsigned)result + 1);
            break;
        }
    }
    if (dest->Top())
        ErrAssertFailed("!*dest->Top()", __FILE__, __LINE__);
}

}  // namespace

void StrAppendPrintf(TArray<char16_t> *text, const char16_t *fmt, ...) {
    va_list args;
    va_start(args, fmt);
    AppendPrintfV(text, fmt, args);
    va_end(args);
}

void StrAppendPrintf(TArray<char> *text, const char *fmt, ...) {
    va_list args;
    va_start(args, fmt);
    AppendPrintfV(text, fmt, args);
    va_end(args);
}

// args is only copied from, so the caller may use it again and still ends it with va_end.
void StrAppendPrintfV(TArray<char> *text, const char *fmt, va_list args) {
    AppendPrintfV(text, fmt, args);
}

// Like the append form, this leaves args unread for the caller.
unsigned StrPrintfV(char16_t *dst, unsigned dstChars, const char16_t *fmt, va_list args) {
    return PrintfV(dst, dstChars, fmt, args);
}

unsigned StrPrintfV(char *dst, unsigned dstChars, const char *fmt, va_list args) {
    return PrintfV(dst, dstChars, fmt, args);
}

unsigned StrPrintf(char16_t *dst, unsigned dstChars, const char16_t *fmt, ...) {
    va_list args;
    va_start(args, fmt);
    // The result is held in a variable because va_end has to run before the return.
    unsigned result = PrintfV(dst, dstChars, fmt, args);
    va_end(args);
    return result;
}

unsigned StrPrintf(char *dst, unsigned dstChars, const char *fmt, ...) {
    va_list args;
    va_start(args, fmt);
    unsigned result = PrintfV(dst, dstChars, fmt, args);
    va_end(args);
    return result;
}
