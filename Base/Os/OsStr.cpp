#include "Base/Os/OsStr.h"

#include <string.h>

#include "Base/Os/Mem.h"

static const u32 kReplacement = 0xFFFD;

size_t OsStrLen16(const char16_t *s) {
    size_t n = 0;
    while (s[n])
        ++n;
    return n;
}

// Reads one code point from UTF-16; a lone surrogate yields kReplacement (and *valid FALSE).
static u32 NextUtf16(const char16_t *&src, BOOL *valid) {
    u32 c = *src++;
    if (c >= 0xD800 && c <= 0xDBFF && *src >= 0xDC00 && *src <= 0xDFFF) {
        u32 lo = *src++;
        return 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
    }
    if (c >= 0xD800 && c <= 0xDFFF) {
        *valid = FALSE;
        return kReplacement;
    }
    return c;
}

unsigned OsUtf8Encode(u32 cp, u8 *out) {
    if (cp < 0x80) {
        out[0] = (u8)cp;
        return 1;
    }
    if (cp < 0x800) {
        out[0] = (u8)(0xC0 | (cp >> 6));
        out[1] = (u8)(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = (u8)(0xE0 | (cp >> 12));
        out[1] = (u8)(0x80 | ((cp >> 6) & 0x3F));
        out[2] = (u8)(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = (u8)(0xF0 | (cp >> 18));
    out[1] = (u8)(0x80 | ((cp >> 12) & 0x3F));
    out[2] = (u8)(0x80 | ((cp >> 6) & 0x3F));
    out[3] = (u8)(0x80 | (cp & 0x3F));
    return 4;
}

u32 OsUtf8Decode(const u8 **p, size_t avail, unsigned flags) {
    const u8 *s = *p;
    u32 c = *s++;
    if (c >= 0x80) {
        size_t extra;
        u32 min;
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            min = 0x80;
            c &= 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            min = 0x800;
            c &= 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            min = 0x10000;
            c &= 0x07;
        } else {
            // A stray continuation byte, C0/C1 (always overlong) or a lead beyond U+10FFFF.
            c = OS_UTF8_INVALID;
            extra = 0;
            min = 0;
        }
        for (size_t i = 1; i <= extra; ++i, ++s) {
            if (i >= avail || (*s & 0xC0) != 0x80) {
                c = OS_UTF8_INVALID;
                break;
            }
            c = (c << 6) | (*s & 0x3F);
        }
        if (c != OS_UTF8_INVALID &&
            (c < min || c > 0x10FFFF ||
             (!(flags & OS_UTF8_SURROGATES) && c >= 0xD800 && c <= 0xDFFF)))
            c = OS_UTF8_INVALID;
    }
    *p = s;
    return c;
}

// Reads one code point from UTF-8; an invalid sequence yields kReplacement and sets *valid FALSE.
static u32 NextUtf8(const u8 *&src, BOOL *valid) {
    u32 c = OsUtf8Decode(&src, SIZE_MAX, 0);
    if (c != OS_UTF8_INVALID)
        return c;
    *valid = FALSE;
    return kReplacement;
}

// Shared core: converts until the end of src or until the next character does not fit in
// destUnits - 1; returns the units written and whether everything fit and was valid.
static size_t ToUtf8(char *dest, const char16_t *src, size_t destBytes, BOOL *fit, BOOL *valid) {
    size_t used = 0;
    *fit = TRUE;
    while (*src) {
        u8 buf[4];
        size_t n = OsUtf8Encode(NextUtf16(src, valid), buf);
        if (used + n > destBytes - 1) {
            *fit = FALSE;
            break;
        }
        memcpy(dest + used, buf, n);
        used += n;
    }
    dest[used] = 0;
    return used;
}

static size_t FromUtf8(char16_t *dest, const char *src, size_t destChars, BOOL *fit, BOOL *valid) {
    const u8 *s = (const u8 *)src;
    size_t used = 0;
    *fit = TRUE;
    while (*s) {
        u32 c = NextUtf8(s, valid);
        size_t n = c >= 0x10000 ? 2 : 1;
        if (used + n > destChars - 1) {
            *fit = FALSE;
            break;
        }
        if (n == 2) {
            c -= 0x10000;
            dest[used++] = (char16_t)(0xD800 + (c >> 10));
            dest[used++] = (char16_t)(0xDC00 + (c & 0x3FF));
        } else {
            dest[used++] = (char16_t)c;
        }
    }
    dest[used] = 0;
    return used;
}

int OsStrToAnsi(char *dest, const char16_t *src, int destChars) {
    if (destChars == -1)
        ErrAssertFailed("destChars != (unsigned)-1", __FILE__, __LINE__);
    ASSERT(dest != NULL);
    if (destChars <= 0)
        return 0;
    BOOL fit, valid = TRUE;
    return (int)ToUtf8(dest, src ? src : u"", (size_t)destChars, &fit, &valid);
}

int OsStrToUnicode(char16_t *dest, const char *src, int destChars) {
    if (destChars == -1)
        ErrAssertFailed("destChars != (unsigned)-1", __FILE__, __LINE__);
    ASSERT(dest != NULL);
    if (destChars <= 0)
        return 0;
    BOOL fit, valid = TRUE;
    return (int)FromUtf8(dest, src ? src : "", (size_t)destChars, &fit, &valid);
}

BOOL OsStrToUtf8Strict(char *dest, const char16_t *src, size_t destBytes) {
    if (!destBytes)
        return FALSE;
    BOOL fit, valid = TRUE;
    ToUtf8(dest, src, destBytes, &fit, &valid);
    if (fit && valid)
        return TRUE;
    dest[0] = 0;
    return FALSE;
}

BOOL OsStrFromUtf8Strict(char16_t *dest, const char *src, size_t destChars) {
    if (!destChars)
        return FALSE;
    BOOL fit, valid = TRUE;
    FromUtf8(dest, src, destChars, &fit, &valid);
    if (fit && valid)
        return TRUE;
    dest[0] = 0;
    return FALSE;
}

// The command line: arguments joined by blanks, those with blanks, tabs or quotes (or empty ones)
// quoted, with inner quotes written as \".
static char16_t *s_commandLine;

void OsSetCommandLine(int argc, const char *const *argv) {
    size_t bytes = 1;
    for (int i = 0; i < argc; ++i)
        bytes += 3 + 2 * strlen(argv[i]);
    char *utf8 = (char *)ALLOC(bytes);
    char *out = utf8;
    for (int i = 0; i < argc; ++i) {
        const char *arg = argv[i];
        BOOL quote = !*arg || strpbrk(arg, " \t\"") != NULL;
        if (i)
            *out++ = ' ';
        if (quote)
            *out++ = '"';
        for (; *arg; ++arg) {
            if (*arg == '"')
                *out++ = '\\';
            *out++ = *arg;
        }
        if (quote)
            *out++ = '"';
    }
    *out = 0;
    char16_t *wide = (char16_t *)ALLOC(ARRAY_BYTES(bytes, sizeof(char16_t)));
    OsStrToUnicode(wide, utf8, (int)bytes);
    FREE(utf8);
    char16_t *old = s_commandLine;
    s_commandLine = wide;
    FREE(old);
}

const char16_t *OsGetCommandLine() {
    return s_commandLine ? s_commandLine : u"";
}
