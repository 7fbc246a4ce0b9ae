// Path helpers built on PathSplit and PathCompose.
#include "Base/Rtl/Path.h"

#include "Base/Rtl/Str.h"

// The parts of a path, each in its own buffer.
struct PathParts {
    char16_t dir[OS_MAX_PATH];
    char16_t fname[OS_MAX_PATH];
    char16_t ext[OS_MAX_PATH];
};

static BOOL Split(PathParts *parts, const char16_t *src) {
    return PathSplit(src, NULL, parts->dir, parts->fname, parts->ext);
}

// An output that has failed is left empty.
static BOOL Failed(char16_t *dst, unsigned dstChars) {
    if (dstChars)
        dst[0] = 0;
    return FALSE;
}

BOOL PathMake(char16_t *dst, const char16_t *dir, const char16_t *name, unsigned dstChars) {
    ASSERT(dst);
    ASSERT(dstChars);
    char16_t dirCopy[OS_MAX_PATH], nameCopy[OS_MAX_PATH];
    if (StrLen(dir) >= OS_MAX_PATH || StrLen(name) >= OS_MAX_PATH)
        return Failed(dst, dstChars);
    StrCopy(dirCopy, dir, OS_MAX_PATH);
    StrCopy(nameCopy, name, OS_MAX_PATH);
    return PathCompose(dst, dstChars, NULL, dirCopy, nameCopy, NULL);
}

BOOL PathSetExt(char16_t *dst, const char16_t *src, const char16_t *ext, unsigned dstChars) {
    ASSERT(dst);
    ASSERT(src);
    ASSERT(dstChars);
    ASSERT(dst != ext);
    PathParts parts;
    if (!Split(&parts, src))
        return Failed(dst, dstChars);
    return PathCompose(dst, dstChars, NULL, parts.dir, parts.fname, ext);
}

BOOL PathSetDefaultExt(char16_t *dst, const char16_t *src, const char16_t *ext, unsigned dstChars) {
    ASSERT(dst);
    ASSERT(src);
    ASSERT(dstChars);
    ASSERT(dst != ext);
    PathParts parts;
    if (!Split(&parts, src))
        return Failed(dst, dstChars);
    return PathCompose(dst, dstChars, NULL, parts.dir, parts.fname, parts.ext[0] ? parts.ext : ext);
}

BOOL PathRemoveExt(char16_t *dst, const char16_t *src, unsigned dstChars) {
    ASSERT(dst);
    ASSERT(src);
    ASSERT(dstChars);
    PathParts parts;
    if (!Split(&parts, src))
        return Failed(dst, dstChars);
    return PathCompose(dst, dstChars, NULL, parts.dir, parts.fname, NULL);
}

BOOL PathGetDir(char16_t *dst, const char16_t *src, unsigned dstChars) {
    ASSERT(dst);
    ASSERT(src);
    ASSERT(dstChars);
    PathParts parts;
    if (!Split(&parts, src))
        return Failed(dst, dstChars);
    return PathCompose(dst, dstChars, NULL, parts.dir, NULL, NULL);
}

BOOL PathCopyFileName(char16_t *dst, const char16_t *src, unsigned dstChars) {
    ASSERT(dst);
    ASSERT(src);
    ASSERT(dstChars);
    PathParts parts;
    if (!Split(&parts, src))
        return Failed(dst, dstChars);
    return PathCompose(dst, dstChars, NULL, NULL, parts.fname, parts.ext);
}

BOOL PathGetProgramDir(char16_t *dst, unsigned dstChars) {
    ASSERT(dst);
    ASSERT(dstChars);
    char16_t exe[OS_MAX_PATH];
    if (!GetExeName(exe, OS_MAX_PATH))
        return Failed(dst, dstChars);
    return PathGetDir(dst, exe, dstChars);
}
