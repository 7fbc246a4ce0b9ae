// Path helpers built on PathSplit and PathCompose.
#include "Base/Rtl/Path.h"

#include "Base/Rtl/Str.h"

// An output that has failed is left empty.
static BOOL Failed(char16_t *dst, unsigned dstChars) {
    // With a size of 0 there is no room even for the terminator.
    if (dstChars)
        dst[0] = 0;
    return FALSE;
}

enum : unsigned { KEEP_DIR = 1, KEEP_NAME = 2, KEEP_EXT = 4 };

// src split and composed again from the parts kept; ext stands in for the extension when src's
// is not kept or is empty.
static BOOL Rebuild(char16_t *dst, const char16_t *src, unsigned dstChars, unsigned keep,
                    const char16_t *ext) {
    ASSERT(dst);
    ASSERT(src);
    ASSERT(dstChars);
    char16_t dir[OS_MAX_PATH], fname[OS_MAX_PATH], oldExt[OS_MAX_PATH];
    // src is split into local buffers before dst is written, so dst may be src.
    if (!PathSplit(src, NULL, dir, fname, oldExt))
        return Failed(dst, dstChars);
    // A non-empty extension of src wins; otherwise the caller's ext goes through as it came, NULL
    // included.
    if ((keep & KEEP_EXT) && oldExt[0])
        ext = oldExt;
    return PathCompose(dst, dstChars, NULL, (keep & KEEP_DIR) ? dir : NULL,
                       (keep & KEEP_NAME) ? fname : NULL, ext);
}

BOOL PathMake(char16_t *dst, const char16_t *dir, const char16_t *name, unsigned dstChars) {
    ASSERT(dst);
    ASSERT(dstChars);
    char16_t dirCopy[OS_MAX_PATH], nameCopy[OS_MAX_PATH];
    // StrCopy cuts without telling, so a part too long for its copy is refused first. StrLen reads
    // both strings, so neither may be NULL.
    if (StrLen(dir) >= OS_MAX_PATH || StrLen(name) >= OS_MAX_PATH)
        return Failed(dst, dstChars);
    StrCopy(dirCopy, dir, OS_MAX_PATH);
    StrCopy(nameCopy, name, OS_MAX_PATH);
    return PathCompose(dst, dstChars, NULL, dirCopy, nameCopy, NULL);
}

BOOL PathSetExt(char16_t *dst, const char16_t *src, const char16_t *ext, unsigned dstChars) {
    // Unlike src, ext reaches PathCompose uncopied, so it must not be the buffer being written.
    ASSERT(dst != ext);
    return Rebuild(dst, src, dstChars, KEEP_DIR | KEEP_NAME, ext);
}

// With KEEP_EXT set, Rebuild falls back on ext only when src's own extension is empty.
BOOL PathSetDefaultExt(char16_t *dst, const char16_t *src, const char16_t *ext, unsigned dstChars) {
    ASSERT(dst != ext);
    return Rebuild(dst, src, dstChars, KEEP_DIR | KEEP_NAME | KEEP_EXT, ext);
}

BOOL PathRemoveExt(char16_t *dst, const char16_t *src, unsigned dstChars) {
    return Rebuild(dst, src, dstChars, KEEP_DIR | KEEP_NAME, NULL);
}

BOOL PathGetDir(char16_t *dst, const char16_t *src, unsigned dstChars) {
    return Rebuild(dst, src, dstChars, KEEP_DIR, NULL);
}

BOOL PathCopyFileName(char16_t *dst, const char16_t *src, unsigned dstChars) {
    return Rebuild(dst, src, dstChars, KEEP_NAME | KEEP_EXT, NULL);
}

BOOL PathGetProgramDir(char16_t *dst, unsigned dstChars) {
    ASSERT(dst);
    ASSERT(dstChars);
    char16_t exe[OS_MAX_PATH];
    if (!GetExeName(exe, OS_MAX_PATH))
        return Failed(dst, dstChars);
    // The full program path needs to fit only the local buffer; dst has to hold just the
    // directory.
    return PathGetDir(dst, exe, dstChars);
}
