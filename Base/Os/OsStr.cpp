/*
 * Converts text between UTF-16 and UTF-8 and keeps the captured command line. The lenient and
 * strict converters share the loops ToUtf8 and FromUtf8, which step one code point at a time
 * through OsUtf8Encode and OsUtf8Decode and record separately whether the text fitted and was
 * valid. OsSetCommandLine copies the arguments into static arrays, and BuildCommandLine derives
 * the joined text and the list of live arguments from them. OsWipeCommandLineArgs drops copies and
 * runs the same build again. The command-line state has no lock.
 */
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
    // Looking at *src after a high surrogate stays inside the string: at worst it is the
    // terminator, which fails the range test and is not consumed.
    if (c >= 0xD800 && c <= 0xDBFF && *src >= 0xDC00 && *src <= 0xDFFF) {
        u32 lo = *src++;
        // Each half carries 10 bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        return 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
    }
    if (c >= 0xD800 && c <= 0xDFFF) {
        *valid = FALSE;
        return kReplacement;
    }
    return c;
}

// No range check is made here: a surrogate would come out as three bytes, so callers that need
// valid UTF-8 must filter it first, as NextUtf16 does.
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
        // U+20AC, for example, becomes E2 82 AC: the top 4 bits, then 6 and 6.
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

// The first byte is read before avail is looked at, so avail must be at least 1. At least one byte
// is consumed even on failure, which keeps the callers' loops moving.
u32 OsUtf8Decode(const u8 **p, size_t avail, unsigned flags) {
    const u8 *s = *p;
    u32 c = *s++;
    if (c >= 0x80) {
        size_t extra;
        u32 min;
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            // min is the smallest value that needs this length; a smaller result is an overlong
            // form. E0 80 AF decodes to 0x2F, below 0x800, and is refused.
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
            // The offending byte is not skipped, so it starts the next character; a terminator
            // found here still ends the caller's loop.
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
    // destBytes must be at least 1, or destBytes - 1 below would wrap; the callers turn 0 away.
    // *valid is only ever cleared here, so the caller has to set it TRUE first, while *fit is set
    // here.
    size_t used = 0;
    *fit = TRUE;
    while (*src) {
        u8 buf[4];
        size_t n = OsUtf8Encode(NextUtf16(src, valid), buf);
        // The whole character is tested before any byte is copied, so a cut never leaves part of a
        // sequence.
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
        // Above U+FFFF a surrogate pair is needed, and both units must fit or neither is written.
        size_t n = c >= 0x10000 ? 2 : 1;
        if (used + n > destChars - 1) {
            *fit = FALSE;
            break;
        }
        if (n == 2) {
            c -= 0x10000;
            // The reverse of NextUtf16: 0x1F600 less 0x10000 is 0xF600, giving D800 + 0x3D and
            // DC00 + 0x200.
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
    // fit and valid are dropped: the lenient forms accept cut or repaired text. A NULL src counts
    // as empty here, whereas the strict forms read src directly and need a real string.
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
    // The partial or repaired text is removed so that a caller ignoring the result cannot use it
    // as a name.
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

// The command line: arguments joined by blanks, those that are empty or hold a separator of the
// argument tokenizer quoted, so that each argument is exactly one token. Our copies of the
// arguments (NULL once wiped) build it again after a wipe; the process's own argument strings are
// kept to be wiped too.
static const char s_argSeparators[] = " \t\r\n\x1A";
static char16_t *s_commandLine;
// The buffer's capacity, not the text's length; clearing goes by this figure.
static size_t s_commandLineUnits;
static char **s_argCopies;
static const char **s_liveArgs;
// Counts every captured argument, wiped ones included, so argv indexes stay stable; s_liveCount
// leaves the wiped ones out.
static unsigned s_argCount;
static unsigned s_liveCount;
static char **s_processArgs;  // the strings argv pointed at when captured

static void WipeFree(void *p, size_t bytes) {
    if (p) {
        // A plain memset just before the free could be optimized away; explicit_bzero is not.
        explicit_bzero(p, bytes);
        FREE(p);
    }
}

static BOOL IsValidUtf8(const char *s) {
    const u8 *p = (const u8 *)s;
    while (*p)
        if (OsUtf8Decode(&p, SIZE_MAX, 0) == OS_UTF8_INVALID)
            return FALSE;
    return TRUE;
}

// Joins the live copies into s_commandLine, reusing its buffer when there is one (it only shrinks).
static void BuildCommandLine() {
    size_t bytes = 1;
    s_liveCount = 0;
    for (unsigned i = 0; i < s_argCount; ++i) {
        if (s_argCopies[i]) {
            // The live list borrows the copies' pointers and closes the gaps, so after a wipe its
            // positions no longer match argv indexes.
            s_liveArgs[s_liveCount++] = s_argCopies[i];
            // Room for a blank and two quotation marks per argument, plus the final terminator:
            // game and "a b" reserve 1 + 7 + 6 = 14 bytes and use 11.
            bytes += 3 + strlen(s_argCopies[i]);
        }
    }
    char *utf8 = (char *)ALLOC(bytes);
    char *out = utf8;
    for (unsigned i = 0; i < s_liveCount; ++i) {
        const char *arg = s_liveArgs[i];
        // An empty argument without quotation marks would vanish from the text. No escaping is
        // needed, because OsSetCommandLine refuses arguments that contain a quotation mark.
        BOOL quote = !*arg || strpbrk(arg, s_argSeparators) != NULL;
        if (i)
            *out++ = ' ';
        if (quote)
            *out++ = '"';
        size_t length = strlen(arg);
        memcpy(out, arg, length);
        out += length;
        if (quote)
            *out++ = '"';
    }
    *out = 0;
    // UTF-16 never needs more units than UTF-8 needs bytes, so the byte count is enough capacity.
    if (s_commandLineUnits < bytes) {
        WipeFree(s_commandLine, s_commandLineUnits * sizeof(char16_t));
        s_commandLineUnits = bytes;
        s_commandLine = (char16_t *)ALLOC(ARRAY_BYTES(bytes, sizeof(char16_t)));
    }
    // Clears the full capacity first: a shorter new text would otherwise leave the tail of the old
    // one, perhaps a wiped argument, behind its terminator.
    explicit_bzero(s_commandLine, s_commandLineUnits * sizeof(char16_t));
    OsStrToUnicode(s_commandLine, utf8, (int)s_commandLineUnits);
    WipeFree(utf8, bytes);
}

// Leaves s_commandLine and its capacity alone, since BuildCommandLine reuses or replaces that
// buffer.
static void FreeCommandLine() {
    for (unsigned i = 0; i < s_argCount; ++i)
        if (s_argCopies[i])
            WipeFree(s_argCopies[i], strlen(s_argCopies[i]));
    FREE(s_argCopies);
    FREE(s_liveArgs);
    FREE(s_processArgs);
    s_argCopies = nullptr;
    s_liveArgs = nullptr;
    s_argCount = s_liveCount = 0;
    s_processArgs = nullptr;
}

BOOL OsSetCommandLine(int argc, char *const *argv, int *badArg) {
    // Every argument is checked before anything is released, so a refused call leaves the earlier
    // capture intact.
    for (int i = 0; i < argc; ++i) {
        if (strchr(argv[i], '"') || !IsValidUtf8(argv[i])) {
            if (badArg)
                *badArg = i;
            return FALSE;
        }
    }
    FreeCommandLine();
    s_argCount = (unsigned)argc;
    s_argCopies = (char **)ALLOC(ARRAY_BYTES(argc + 1, sizeof(char *)));
    s_liveArgs = (const char **)ALLOC(ARRAY_BYTES(argc + 1, sizeof(char *)));
    for (int i = 0; i < argc; ++i) {
        size_t bytes = strlen(argv[i]) + 1;
        s_argCopies[i] = (char *)ALLOC(bytes);
        memcpy(s_argCopies[i], argv[i], bytes);
    }
    s_processArgs = (char **)ALLOC(ARRAY_BYTES(argc + 1, sizeof(char *)));
    // Copies the pointers, not the strings: the caller may rearrange argv itself, but the strings
    // must stay where they are.
    memcpy(s_processArgs, argv, (size_t)argc * sizeof(char *));
    BuildCommandLine();
    return TRUE;
}

void OsWipeCommandLineArgs(const unsigned *args, unsigned count) {
    for (unsigned i = 0; i < count; ++i) {
        unsigned index = args[i];
        // The NULL test also makes a repeated index harmless. It must come before s_processArgs is
        // used below.
        if (index >= s_argCount || !s_argCopies[index])
            continue;
        WipeFree(s_argCopies[index], strlen(s_argCopies[index]));
        s_argCopies[index] = nullptr;
        explicit_bzero(s_processArgs[index], strlen(s_processArgs[index]));
    }
    BuildCommandLine();
}

// The array and its strings belong to this module; a later wipe or capture changes or frees them,
// so callers should not hold on to them.
unsigned OsGetCommandLineArgs(const char *const **args) {
    *args = s_liveArgs;
    return s_liveCount;
}

const char16_t *OsGetCommandLine() {
    return s_commandLine ? s_commandLine : u"";
}
