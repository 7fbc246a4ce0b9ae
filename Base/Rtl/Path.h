// Small path functions on top of PathSplit and PathCompose, for the names of the program's own
// files. All take UTF-16 paths in caller buffers sized in units with the terminator, write '/',
// and fail (FALSE, dst emptied) when the result does not fit: a path is never cut.
#pragma once

#include "Base/Os/OsPath.h"

// dir, one separator, name. dir or name may be dst.
BOOL PathMake(char16_t *dst, const char16_t *dir, const char16_t *name, unsigned dstChars);
// src with its extension replaced by ext.
BOOL PathSetExt(char16_t *dst, const char16_t *src, const char16_t *ext, unsigned dstChars);
// src unchanged when it has an extension, else with ext.
BOOL PathSetDefaultExt(char16_t *dst, const char16_t *src, const char16_t *ext, unsigned dstChars);
// Directory and file name of src, without the extension.
BOOL PathRemoveExt(char16_t *dst, const char16_t *src, unsigned dstChars);
// Directory of src, ending in a separator (empty when src has none).
BOOL PathGetDir(char16_t *dst, const char16_t *src, unsigned dstChars);
// File name and extension of src.
BOOL PathCopyFileName(char16_t *dst, const char16_t *src, unsigned dstChars);
// Directory of the program file.
BOOL PathGetProgramDir(char16_t *dst, unsigned dstChars);
