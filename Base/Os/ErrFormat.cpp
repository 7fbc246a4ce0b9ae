/*
 * Formats printf-style text into a caller's buffer using only the stack, with no heap and no C
 * library formatter. ErrFormatV walks the format, gathers each conversion's flags, width and
 * precision into a Spec, fetches the argument and passes it to EmitNumber, EmitString or Emit. All
 * output ends in one Sink, which drops what does not fit but goes on counting, so the result is
 * the full length even when the text is cut.
 */
#include "Base/Os/ErrFormat.h"

#include <string.h>

namespace {

// Output that counts everything and stores what fits.
struct Sink {
    char *dst;
    size_t cap;  // characters that may be stored (room less the terminator)
    // Runs past cap once output is cut, so it is the length wanted and not the length stored.
    size_t len;

    void Put(char c) {
        if (len < cap)
            dst[len] = c;
        ++len;
    }
    void Put(const char *s, size_t n) {
        for (size_t i = 0; i < n; ++i)
            Put(s[i]);
    }
    // A count of zero or less writes nothing, so callers may pass width minus length unchecked.
    void Pad(char c, int n) {
        for (; n > 0; --n)
            Put(c);
    }
};

struct Spec {
    bool left = false, plus = false, blank = false, alt = false, zero = false;
    int width = 0;
    // -1 means not given, which differs from an explicit 0: only without a precision does the zero
    // flag take effect.
    int precision = -1;
};

// Lays out a body with its prefix (sign, 0x) inside the field.
void Emit(Sink &out, const Spec &spec, const char *prefix, const char *body, size_t bodyLen,
          size_t zeros) {
    size_t prefixLen = strlen(prefix);
    // Example: "%#08x" of 0x1f has prefix 2 and body 2, so pad is 4 and the result is 0x00001f.
    // "%8.4d" of -42 has two precision zeros and pad 3, giving three spaces and -0042.
    int pad = spec.width - (int)(prefixLen + zeros + bodyLen);
    if (!spec.left && !(spec.zero && spec.precision < 0))
        out.Pad(' ', pad);
    out.Put(prefix, prefixLen);
    // Zero padding goes after the prefix, so that the sign or 0x stays in front of the zeros.
    if (!spec.left && spec.zero && spec.precision < 0)
        out.Pad('0', pad);
    out.Pad('0', (int)zeros);
    out.Put(body, bodyLen);
    if (spec.left)
        out.Pad(' ', pad);
}

void EmitNumber(Sink &out, const Spec &spec, u64 magnitude, bool negative, unsigned base, bool upper,
                bool isSigned, bool hexPrefix) {
    // 24 is enough for a u64, which takes at most 20 decimal or 16 hex digits. They come out
    // lowest first and are reversed into body.
    char digits[24];
    size_t n = 0;
    const char *set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    while (magnitude) {
        digits[n++] = set[magnitude % base];
        magnitude /= base;
    }
    // Precision 0 with the value 0 prints no digit.
    if (!n && spec.precision != 0)
        digits[n++] = '0';
    char body[24];
    for (size_t i = 0; i < n; ++i)
        body[i] = digits[n - 1 - i];
    size_t zeros = spec.precision > (int)n ? (size_t)spec.precision - n : 0;
    // A signed value gets a sign and never 0x; a hex zero gets no 0x even with the # flag.
    const char *prefix = "";
    if (isSigned)
        prefix = negative ? "-" : spec.plus ? "+" : spec.blank ? " " : "";
    else if (hexPrefix && n && !(n == 1 && body[0] == '0'))
        prefix = upper ? "0X" : "0x";
    Emit(out, spec, prefix, body, n, zeros);
}

// A string of 8-bit units, or UTF-16 written as UTF-8; precision counts output bytes.
void EmitString(Sink &out, const Spec &spec, const char *s8, const char16_t *s16) {
    char buffer[256];
    size_t n = 0;
    size_t limit = spec.precision >= 0 ? (size_t)spec.precision : (size_t)-1;
    if (s8) {
        n = 0;
        // The limit is tested before the byte is read, so a string with a precision need not be
        // terminated.
        while (n < limit && s8[n])
            ++n;
        // Long strings without a width need no staging.
        if (spec.width <= (int)n) {
            out.Put(s8, n);
            return;
        }
        Emit(out, spec, "", s8, n, 0);
        return;
    }
    // UTF-16: staged only for a width; otherwise written as it is converted.
    bool staged = spec.width > 0;
    size_t written = 0;
    for (size_t i = 0; s16[i];) {
        u32 cp = s16[i++];
        // A surrogate pair becomes one code point: 0xD83D 0xDE00 gives 0x1F600. Looking at s16[i]
        // is within bounds because a high surrogate at the end is followed by the terminator,
        // which fails the range test. An unpaired surrogate becomes U+FFFD.
        if (cp >= 0xD800 && cp <= 0xDBFF && s16[i] >= 0xDC00 && s16[i] <= 0xDFFF)
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s16[i++] - 0xDC00);
        else if (cp >= 0xD800 && cp <= 0xDFFF)
            cp = 0xFFFD;
        char u[4];
        size_t k;
        if (cp < 0x80) {
            u[0] = (char)cp;
            k = 1;
        } else if (cp < 0x800) {
            u[0] = (char)(0xC0 | (cp >> 6));
            u[1] = (char)(0x80 | (cp & 0x3F));
            k = 2;
        } else if (cp < 0x10000) {
            u[0] = (char)(0xE0 | (cp >> 12));
            u[1] = (char)(0x80 | ((cp >> 6) & 0x3F));
            u[2] = (char)(0x80 | (cp & 0x3F));
            k = 3;
        } else {
            u[0] = (char)(0xF0 | (cp >> 18));
            u[1] = (char)(0x80 | ((cp >> 12) & 0x3F));
            u[2] = (char)(0x80 | ((cp >> 6) & 0x3F));
            u[3] = (char)(0x80 | (cp & 0x3F));
            k = 4;
        }
        // Stops before a character that would cross the precision, so a UTF-8 sequence is never
        // split. With "%.2S" a three-byte character prints nothing.
        if (written + k > limit)
            break;
        // Left padding needs the converted length before the first byte is written, so text with a
        // width is collected in buffer first.
        if (staged) {
            if (n + k > sizeof(buffer))
                break;
            memcpy(buffer + n, u, k);
            n += k;
        } else {
            out.Put(u, k);
        }
        written += k;
    }
    if (staged)
        Emit(out, spec, "", buffer, n, 0);
}

}  // namespace

size_t ErrFormatV(char *dst, size_t bytes, const char *format, va_list args) {
    // One byte is kept back for the terminator; with bytes 0 nothing is stored and the call only
    // measures.
    Sink out{dst, bytes ? bytes - 1 : 0, 0};
    for (const char *p = format; *p;) {
        if (*p != '%') {
            out.Put(*p++);
            continue;
        }
        ++p;
        Spec spec;
        // A 0 here is the flag, not a width digit: "%08x" sets zero, then reads width 8.
        for (;; ++p) {
            if (*p == '-')
                spec.left = true;
            else if (*p == '+')
                spec.plus = true;
            else if (*p == ' ')
                spec.blank = true;
            else if (*p == '#')
                spec.alt = true;
            else if (*p == '0')
                spec.zero = true;
            else
                break;
        }
        if (*p == '*') {
            spec.width = va_arg(args, int);
            // As in printf, a negative width argument means left-aligned: -5 acts like "%-5d".
            if (spec.width < 0) {
                spec.left = true;
                spec.width = -spec.width;
            }
            ++p;
        } else {
            while (*p >= '0' && *p <= '9')
                spec.width = spec.width * 10 + (*p++ - '0');
        }
        if (*p == '.') {
            ++p;
            // A dot without digits means precision 0.
            spec.precision = 0;
            if (*p == '*') {
                spec.precision = va_arg(args, int);
                // A negative precision argument counts as none given.
                if (spec.precision < 0)
                    spec.precision = -1;
                ++p;
            } else {
                while (*p >= '0' && *p <= '9')
                    spec.precision = spec.precision * 10 + (*p++ - '0');
            }
        }
        int longs = 0;
        bool size = false;
        // The length decides which type va_arg fetches below, so it must match what the caller
        // passed. h is skipped without effect, since such arguments arrive promoted to int.
        while (*p == 'l' || *p == 'z' || *p == 'h') {
            if (*p == 'l')
                ++longs;
            else if (*p == 'z')
                size = true;
            ++p;
        }
        char conv = *p;
        // A format that ends inside a conversion ends the output there; stepping on would pass the
        // terminator.
        if (!conv)
            break;
        ++p;
        switch (conv) {
            case 'd':
            case 'i': {
                i64 v;
                if (size)
                    v = va_arg(args, ptrdiff_t);
                else if (longs >= 2)
                    v = va_arg(args, long long);
                else if (longs == 1)
                    v = va_arg(args, long);
                else
                    v = va_arg(args, int);
                // Negating in unsigned arithmetic keeps the lowest i64 defined: its magnitude is
                // 2^63.
                u64 m = v < 0 ? (u64)0 - (u64)v : (u64)v;
                EmitNumber(out, spec, m, v < 0, 10, false, true, false);
                break;
            }
            case 'u':
            case 'x':
            case 'X': {
                u64 v;
                if (size)
                    v = va_arg(args, size_t);
                else if (longs >= 2)
                    v = va_arg(args, unsigned long long);
                else if (longs == 1)
                    v = va_arg(args, unsigned long);
                else
                    v = va_arg(args, unsigned);
                EmitNumber(out, spec, v, false, conv == 'u' ? 10 : 16, conv == 'X', false,
                           conv != 'u' && spec.alt);
                break;
            }
            case 'p': {
                // A fresh Spec ignores the caller's flags and width: pointers print as 16
                // uppercase hex digits without 0x, and NULL as 16 zeros.
                Spec fixed;
                fixed.precision = 16;
                EmitNumber(out, fixed, (u64)(uintptr_t)va_arg(args, void *), false, 16, true, false, false);
                break;
            }
            case 'c': {
                char c = (char)va_arg(args, int);
                Emit(out, spec, "", &c, 1, 0);
                break;
            }
            case 's': {
                const char *s = va_arg(args, const char *);
                EmitString(out, spec, s ? s : "(null)", nullptr);
                break;
            }
            // Takes UTF-16 here, not the wchar_t string of the standard printf.
            case 'S': {
                const char16_t *s = va_arg(args, const char16_t *);
                if (s)
                    EmitString(out, spec, nullptr, s);
                else
                    EmitString(out, spec, "(null)", nullptr);
                break;
            }
            case '%':
                out.Put('%');
                break;
            default:
                // Unknown conversions print as written.
                out.Put('%');
                // No argument is fetched for an unknown conversion, so a later one would receive
                // the value meant for it.
                out.Put(conv);
                break;
        }
    }
    // The terminator goes after the stored text, or into the reserved last byte when the text was
    // cut.
    if (bytes)
        dst[out.len < out.cap ? out.len : out.cap] = 0;
    // Excludes the terminator; a result of bytes or more means the text was cut.
    return out.len;
}

size_t ErrFormat(char *dst, size_t bytes, const char *format, ...) {
    va_list args;
    va_start(args, format);
    size_t n = ErrFormatV(dst, bytes, format, args);
    va_end(args);
    return n;
}
