// Self-update: the running client writes a new program image beside its program file and starts
// it; the started copy moves itself into place and starts the real program.
//
// For a program file P an update runs through three processes: the client writes P.tmp and starts
// it with its own arguments, then ends; P.tmp waits for the update lock, verifies itself, replaces
// P and starts it; P waits for the lock in turn, removes P.tmp and the moved-aside copies P.000 ...
// and runs normally.
//
// A program image is only ever written or put in place when its signature verifies: a signed
// image is the program, then a trailer, then its OS_PATCH_SIG_BYTES-byte signature over
// everything before it. The trailer (OS_PATCH_TRAILER_BYTES, little-endian) is "VYPU", u32
// version 1, u32 build, u32 platform, u32 the program's byte count; the image still starts with
// the program, so it runs as written. Without a verifier every image is refused, so self-update
// is off.
#pragma once

#include "Base/Os/OsTypes.h"

constexpr unsigned OS_PATCH_SIG_BYTES = 256;
constexpr unsigned OS_PATCH_TRAILER_BYTES = 20;
constexpr u32 OS_PATCH_TRAILER_VERSION = 1;
constexpr u32 OS_PATCH_PLATFORM_LINUX_X64 = 1;

struct OsPatchTrailer {
    u32 version;
    u32 build;
    u32 platform;
    u32 programBytes;
};

// TRUE when sig is a valid signature of data under the configured key.
typedef BOOL (*OsPatchVerifyProc)(const void *data, unsigned bytes, const void *sig,
                                  unsigned sigBytes);
void OsPatchSetVerifyProc(OsPatchVerifyProc proc);
// The trailer of an image (signature not checked); FALSE when it is not a well-formed one of this
// platform.
BOOL OsPatchReadTrailer(const void *image, unsigned bytes, OsPatchTrailer *out);
// TRUE when a signed image verifies and its trailer is well-formed for this platform; FALSE
// (logged) otherwise. What an update copy checks of itself.
BOOL OsPatchVerifyImage(const void *image, unsigned bytes);
// OsPatchVerifyImage, and the image's build is newer than this one (BuildGetId): what may replace
// the running program.
BOOL OsPatchCheckUpdate(const void *image, unsigned bytes);

// Takes the update lock, waiting for another process that holds it. Once taken it is held until
// OsPatchApply releases it or the process ends.
void OsPatchLock();

// Writes a signed image beside target (when target names an existing file, else beside the
// running program) as P.tmp (or P.000 ... P.999 when that cannot be written) and starts it. With
// bytes 0 nothing is written and target itself is started. FALSE (logged) when the image fails
// OsPatchCheckUpdate; failure to write or start it is fatal. The caller ends the process after it
// returns TRUE.
BOOL OsPatchWriteProgram(const void *data, unsigned bytes, const char16_t *target,
                         BOOL withImage);
// The start-up step of every run, before the local archive is opened. FALSE when this process is
// an update copy that has put itself in place and started the real program: it must exit at once.
BOOL OsPatchApply();
// Starts program with this process's arguments, plus "-image" with withImage.
BOOL OsPatchRelaunch(const char16_t *program, BOOL withImage);
// Replaces the file path with data: written beside it, flushed, then renamed over it. TRUE when
// every step succeeded.
BOOL OsPatch(const char16_t *path, const void *data, unsigned bytes, unsigned waitMs);
// A descriptor, or -1. Writing creates the file (0700: it is a program) and truncates it; when
// the first attempt fails the old file is moved aside as P.000 ... P.099 once. A file busy as a
// running program is retried every 50 ms for up to waitMs.
int OsPatchOpenFile(const char16_t *path, BOOL write, unsigned waitMs);

// The running program's file (the test seam's when set).
BOOL OsPatchGetProgramPath(char16_t *path, unsigned chars);

// Test seams: the running program's path (NULL: the real one), and giving the lock back.
void OsPatchSetProgramPathForTest(const char16_t *path);
void OsPatchUnlockForTest();
