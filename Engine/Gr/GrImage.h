// Images for the graphics core: files decoded by content (the first probe that recognises the
// bytes wins), paletted images turned into true colour unless the caller takes the palette,
// encoding by file extension, saving, and whole-image conversion, blits, mips and scaling over
// image blocks (ImgMem.h). A block is passed as a void pointer to its level pointer array.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/Img/ImgFmt.h"

struct MtexEncodeState;

// Every out-pointer may be NULL; a palette is only given together with bits. Outputs start as
// NULL, GR_FORMATS, {0, 0}, 0. With bits NULL the call only probes.
BOOL GrImageLoadFromMemory(u32 bytes, const void *data, void **bits, u32 **pal, u32 *format,
                           Coord2u *dims, u32 *levels);
BOOL GrImageLoadFromFile(const char16_t *path, void **bits, u32 **pal, u32 *format, Coord2u *dims,
                         u32 *levels);
// A cube-map surface file into a cube block (six faces); FALSE for anything else.
BOOL GrImageLoadDds(u32 bytes, const void *data, void **bits, u32 *format, Coord2u *dims,
                    u32 *levels);

// nameOrExtension: a path, or the bare extension ("tga", ".tga"). levels 0: the full chain.
BOOL GrImageEncode(TArray<u8> *fileData, const char16_t *nameOrExtension, const void *bits,
                   const u32 *pal, u32 format, const Coord2u *dims, u32 levels);
// FALSE for an unknown extension or when the file cannot be written.
BOOL GrImageSave(const char16_t *path, const void *bits, const u32 *pal, u32 format,
                 const Coord2u *dims, u32 levels);
// One step of re-encoding a received "MTEX" file; 0 for anything else.
int GrImageConvertMtexStep(u32 bytes, const void *data, TArray<u8> *out, MtexEncodeState **state);

void GrImageConvert(void *destBits, u32 *destPal, u32 destFormat, const void *sourceBits,
                    const u32 *sourcePal, u32 sourceFormat, const Coord2u *dims, u32 levels,
                    u32 bltFlags);
void GrImageBlt(void *destBits, u32 *destPal, u32 destFormat, const Coord2u *destPos,
                const Coord2u *destDims, const void *sourceBits, const u32 *sourcePal,
                u32 sourceFormat, const Rect2u *sourceRect, const Coord2u *sourceDims, u32 levels,
                u32 bltFlags);
void GrImageBuildMips(void *bits, u32 *pal, u32 format, Coord2u dims, u32 levelsProvided,
                      u32 levelsRequested, float sharpness);
// Single levels (pixel pointers), not blocks.
void GrImageScale(void *destPixels, u32 *destPal, u32 destFormat, const Coord2u *destDims,
                  const void *sourcePixels, const u32 *sourcePal, u32 sourceFormat,
                  const Coord2u *sourceDims, float sharpness);

void *GrImageAlloc(u32 format, const Coord2u *dims, u32 levels, u32 **pal);
void GrImageFree(void *bits);
u32 GrImageCalcLevelCount(const Coord2u *dims);
