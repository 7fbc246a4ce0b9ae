// Conversion between UTF-16 and the operating system's 8-bit text, which is UTF-8 here.
#pragma once

#include "Base/Os/OsTypes.h"

// Both return the units written before the terminator. When src does not fit, the output is cut
// at a whole character (never inside a UTF-8 sequence or a surrogate pair), terminated, and the
// result is the length written. destChars 0 writes nothing and returns 0. A lone surrogate, or an
// invalid UTF-8 sequence, becomes U+FFFD.
int OsStrToAnsi(char *dest, const char16_t *src, int destChars);
int OsStrToUnicode(char16_t *dest, const char *src, int destChars);

// Strict forms for paths and the OS: FALSE (and dest emptied) on invalid input or when the text
// does not fit. Invalid text never turns into another name.
BOOL OsStrToUtf8Strict(char *dest, const char16_t *src, size_t destBytes);
BOOL OsStrFromUtf8Strict(char16_t *dest, const char *src, size_t destChars);

// One UTF-8 step each, shared with the string library's lenient converters.
// OsUtf8Decode reads the character at *p, looking at no more than avail bytes (a terminated text
// may pass SIZE_MAX: its terminator ends any sequence), and moves *p past the bytes that belong to
// it: a byte that is not a continuation byte is never taken into a sequence. Bad lead bytes,
// missing continuations, overlong forms, values above U+10FFFF and, without OS_UTF8_SURROGATES,
// encoded surrogates give OS_UTF8_INVALID.
constexpr u32 OS_UTF8_INVALID = 0xFFFFFFFF;
constexpr unsigned OS_UTF8_SURROGATES = 1;
u32 OsUtf8Decode(const u8 **p, size_t avail, unsigned flags);
// Writes the 1 to 4 bytes of cp (at most 0x10FFFF) and returns their count.
unsigned OsUtf8Encode(u32 cp, u8 *out);

// Length of a UTF-16 string in units.
size_t OsStrLen16(const char16_t *s);

// The command line captured at start-up, as one UTF-16 text: the arguments joined by blanks, each
// quoted when it is empty or holds a blank or another argument separator, so that argument i is
// token i of the text. An argument holding a quotation mark or invalid UTF-8 could not come back
// as itself: then nothing is captured, *badArg (optional) is its index and the result is FALSE.
// argv must stay valid: OsWipeCommandLineArgs wipes its strings.
BOOL OsSetCommandLine(int argc, char *const *argv, int *badArg = nullptr);
const char16_t *OsGetCommandLine();
// Removes arguments (argv indexes) from the captured command line and wipes their text in the
// process's own argument memory (what other processes see), so that a secret given on the command
// line goes no further. Indexes already wiped or out of range are ignored.
void OsWipeCommandLineArgs(const unsigned *args, unsigned count);
// The captured arguments still present, the program's path first (count 0 before a capture).
unsigned OsGetCommandLineArgs(const char *const **args);
