/*
 * Loads, saves, converts, blits and scales images by choosing a codec and handing the pixel work
 * to the Img functions. Loading asks each decoder's probe in turn, checks the reported size,
 * allocates one block and lets the decoder fill it; saving picks an encoder by file extension. An
 * image is passed as an array of pointers, one per mip level, except in GrImageScale, which takes
 * the pixels of a single level. Mip building and scaling work in ARGB8888, so other formats are
 * converted there and back. The one piece of shared state is a spare work block, passed between
 * threads by atomic exchange.
 */
#include "Engine/Gr/GrImage.h"

#include <string.h>

#include <atomic>

#include "Base/File/File.h"
#include "Base/Os/Mem.h"
#include "Base/Os/OsPath.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/GrPerf.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgBmp.h"
#include "Engine/Gr/Img/ImgCalc.h"
#include "Engine/Gr/Img/ImgDds.h"
#include "Engine/Gr/Img/ImgJpeg.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "Engine/Gr/Img/ImgMip.h"
#include "Engine/Gr/Img/ImgMtex.h"
#include "Engine/Gr/Img/ImgPal.h"
#include "Engine/Gr/Img/ImgPcx.h"
#include "Engine/Gr/Img/ImgPsd.h"
#include "Engine/Gr/Img/ImgScale.h"
#include "Engine/Gr/Img/ImgTga.h"

namespace {

constexpr u32 SIGNATURE_MTEX = 0x5845544D;  // "MTEX" read little-endian
constexpr u32 SIGNATURE_MTTX = 0x5854544D;  // "MTTX"

// Surface files as a 2D image: a cube map gives its first face.
BOOL DdsProbe2d(const void *data, unsigned bytes, unsigned *format, Coord2u *dims,
                unsigned *levels) {
    unsigned kind;
    return ImgDdsProbe(data, bytes, format, dims, levels, &kind);
}

// The probe reports format, size and level count; read then fills a block allocated from those
// values. TGA has no leading signature to check, so its entry stands last, after the other formats
// have had their turn.
struct Decoder {
    ImgCodecProbe probe;
    ImgCodecRead read;
};

// Tried in this order; the first probe that recognises the bytes decides.
const Decoder s_decoders[] = {
    {ImgMtexProbe, ImgMtexRead}, {DdsProbe2d, ImgDdsRead},  {ImgBmpProbe, ImgBmpRead},
    {ImgDcxProbe, ImgDcxRead},   {ImgPcxProbe, ImgPcxRead}, {ImgPsdProbe, ImgPsdRead},
    {ImgTgaProbe, ImgTgaRead},
};

// The wrappers here give the encoders the common ImgCodecWrite shape. MTEX and MTTX share one
// encoder and differ only in the signature passed; the palette is not handed on.
BOOL WriteMtex(void **bits, const u32 *, unsigned format, const Coord2u *dims, unsigned levels,
               TArray<u8> *out) {
    return ImgMtexEncode(bits, format, dims, levels, SIGNATURE_MTEX, out);
}
BOOL WriteMttx(void **bits, const u32 *, unsigned format, const Coord2u *dims, unsigned levels,
               TArray<u8> *out) {
    return ImgMtexEncode(bits, format, dims, levels, SIGNATURE_MTTX, out);
}
BOOL WriteBmp(void **bits, const u32 *pal, unsigned format, const Coord2u *dims, unsigned levels,
              TArray<u8> *out) {
    return ImgBmpWrite(bits, pal, format, dims, levels, FALSE, out);
}
BOOL WriteRle(void **bits, const u32 *pal, unsigned format, const Coord2u *dims, unsigned levels,
              TArray<u8> *out) {
    return ImgBmpWrite(bits, pal, format, dims, levels, TRUE, out);
}

struct Encoder {
    const char16_t *ext;
    ImgCodecWrite write;
};

// The extension alone selects the entry. jpg and raw can be written but have no entry among the
// decoders, and rle is a BMP written with the flag of ImgBmpWrite set.
const Encoder s_encoders[] = {
    {u"mtex", WriteMtex},   {u"mttx", WriteMttx},   {u"bmp", WriteBmp},     {u"dcx", ImgDcxWrite},
    {u"dds", ImgDdsWrite},  {u"jpg", ImgJpegWrite}, {u"pcx", ImgPcxWrite},  {u"psd", ImgPsdWrite},
    {u"raw", ImgRawWrite},  {u"rle", WriteRle},     {u"tga", ImgTgaWrite},
};

// Runs before any early return of the loaders, so a failed load leaves null pointers, zero sizes
// and GR_FORMATS, meaning no format. Each output is optional.
void ClearOutputs(void **bits, u32 **pal, u32 *format, Coord2u *dims, u32 *levels) {
    if (bits)
        *bits = nullptr;
    if (pal)
        *pal = nullptr;
    if (format)
        *format = GR_FORMATS;
    if (dims)
        *dims = {0, 0};
    if (levels)
        *levels = 0;
}

BOOL IsPaletted(u32 format) {
    return (ImgFmtClassify(format) & IMG_FMT_PALETTED) != 0;
}

// Reports only conversions that took more than one pass. The file and line recorded are those of
// this helper, so the label is what tells callers apart.
void NoteConversion(unsigned passes, const char16_t *label, u32 destFormat, u32 sourceFormat,
                    u32 bltFlags) {
    if (passes > 1)
        GrPerfNoteConversion(__FILE__, __LINE__, label, destFormat, sourceFormat, bltFlags);
}

u32 LimitLevels(const Coord2u *dims, u32 levels) {
    return ImgMemChooseLevels(dims, levels);
}

// The true-colour work block of building mips is kept for the next call, up to this size: maps
// load many textures of a few sizes, and a block this large is otherwise mapped, faulted in and
// given back to the system on every call. A thread that finds it taken makes its own.
constexpr size_t SPARE_WORK_MAX = 2u << 20;
std::atomic<void **> s_spareWork{nullptr};

// The exchange leaves null behind, so two threads cannot get the same block. The caller owns the
// result until it passes it to GiveWork.
void **TakeWork(const Coord2u *dims, u32 levels) {
    return ImgMemAllocReusing(s_spareWork.exchange(nullptr), GR_FORMAT_ARGB8888, dims, levels);
}

// Keeps at most one block: whatever another thread put back in the meantime is swapped out and
// freed. A 512x512 ARGB8888 chain takes about 1.3 MB and is kept; at 1024x1024 the top level alone
// is 4 MB, so that block is freed.
void GiveWork(void **work) {
    if (MemSize(work) > SPARE_WORK_MAX) {
        MemFree(work);
        return;
    }
    if (void **old = s_spareWork.exchange(work))
        MemFree(old);
}

}  // namespace

// Decodes any format in s_decoders. A caller that passes a palette pointer gets paletted images as
// they are; without one they are turned into true colour. On success the caller owns the block in
// *bits and frees it with GrImageFree.
BOOL GrImageLoadFromMemory(u32 bytes, const void *data, void **bits, u32 **palette, u32 *format,
                           Coord2u *dims, u32 *levels) {
    // A palette may be asked for only together with bits, because without bits the block it was
    // allocated with is freed before returning.
    ASSERT(bits || !palette);
    u32 **pal = palette;
    ClearOutputs(bits, pal, format, dims, levels);
    if (!data || !bytes)
        return FALSE;
    const Decoder *decoder = nullptr;
    unsigned fmt = GR_FORMATS, lv = 0;
    Coord2u d{};
    for (const Decoder &candidate : s_decoders) {
        if (candidate.probe(data, bytes, &fmt, &d, &lv)) {
            decoder = &candidate;
            break;
        }
    }
    if (!decoder)
        return FALSE;
    // The probes cap what they accept; the bytes are from outside, so the block is sized here
    // again before anything is allocated.
    if (fmt >= GR_FORMATS || !lv || lv > ImgCalcLevelCount(&d) || !ImgSizeAllowed(fmt, &d, 0))
        return FALSE;

    void **block = nullptr;
    u32 *blockPalette = nullptr;
    BOOL paletted = IsPaletted(fmt);
    // Size and level count come from the probe alone. The pixels are also decoded when only the
    // format of a paletted image is wanted, since its true-colour format depends on the palette's
    // contents.
    if (bits || (format && paletted)) {
        // Level count 0 asks for room for the full chain although the file may hold only lv
        // levels, which gives GrImageBuildMips somewhere to write the rest.
        block = ImgMemAlloc(fmt, &d, 0, &blockPalette);
        decoder->read(data, bytes, fmt, &d, lv, block, blockPalette);
        if (paletted && !pal) {
            // The palette decides the true-colour format.
            u32 trueFormat = ImgPalHasAlpha(blockPalette) ? GR_FORMAT_ARGB8888 : GR_FORMAT_RGB888;
            if (bits) {
                // The earlier check was made for the paletted format, and true colour needs more:
                // 256x256 takes 64 KB at one byte a pixel but 256 KB as ARGB8888.
                if (!ImgSizeAllowed(trueFormat, &d, 0)) {
                    MemFree(block);
                    return FALSE;
                }
                void **converted = ImgMemAlloc(trueFormat, &d, 0, nullptr);
                unsigned passes = 0;
                // Only the lv levels read from the file are converted; the rest of the new chain
                // is not filled here.
                ImgConvert(converted, nullptr, trueFormat, nullptr, block, blockPalette, GR_FORMAT_P8,
                           nullptr, &d, lv, 0, &passes);
                NoteConversion(passes, u"Depalettize()", trueFormat, GR_FORMAT_P8, 0);
                MemFree(block);
                block = converted;
            } else {
                // Only the format was asked for, and the palette has already settled it.
                MemFree(block);
                block = nullptr;
            }
            blockPalette = nullptr;
            fmt = trueFormat;
        }
    }
    if (bits)
        *bits = block;
    else if (block)
        MemFree(block);
    if (pal)
        *pal = blockPalette;
    if (format)
        *format = fmt;
    if (dims)
        *dims = d;
    if (levels)
        *levels = lv;
    return TRUE;
}

BOOL GrImageLoadFromFile(const char16_t *path, void **bits, u32 **pal, u32 *format, Coord2u *dims,
                         u32 *levels) {
    // Cleared here as well, so that a file that cannot be opened also leaves defined outputs.
    ClearOutputs(bits, pal, format, dims, levels);
    HFile file = FileOpen(path, FILE_OPEN_READ, nullptr);
    if (!file)
        return FALSE;
    unsigned bytes = 0;
    const void *data = FileRead(file, &bytes);
    BOOL result = GrImageLoadFromMemory(bytes, data, bits, pal, format, dims, levels);
    // The decoded image lives in its own block, so the file data can go now; it is released
    // through the handle and therefore before the handle is closed.
    FileReleaseData(file, data);
    HandleClose(file);
    return result;
}

// Accepts cube maps only and returns FALSE for any other kind of surface file;
// GrImageLoadFromMemory reads those, and of a cube map it gives just the first face.
BOOL GrImageLoadDds(u32 bytes, const void *data, void **bits, u32 *format, Coord2u *dims,
                    u32 *levels) {
    ClearOutputs(bits, nullptr, format, dims, levels);
    if (!data || !bytes)
        return FALSE;
    unsigned fmt, lv, kind;
    Coord2u d;
    if (!ImgDdsProbe(data, bytes, &fmt, &d, &lv, &kind) || kind != IMG_DDS_KIND_CUBE)
        return FALSE;
    // Paletted formats are refused because there is no output for a palette. One face passing
    // ImgSizeAllowed is not enough, as all six share a block: a full 512x512 ARGB8888 chain is
    // about 1.3 MB, so the cube needs about 8 MB within IMG_MAX_BLOCK_BYTES.
    if (fmt >= GR_FORMATS || IsPaletted(fmt) || !lv || lv > ImgCalcLevelCount(&d) ||
        !ImgSizeAllowed(fmt, &d, 0) || ImgCodecChainBytes(fmt, &d, 0) * 6 > IMG_MAX_BLOCK_BYTES)
        return FALSE;
    if (bits) {
        // Room for the full chain, so that a texture can adopt the block.
        void **faces = ImgMemAllocCube(fmt, &d, 0);
        ImgDdsReadCube(data, bytes, fmt, &d, lv, faces);
        *bits = faces;
    }
    if (format)
        *format = fmt;
    if (dims)
        *dims = d;
    if (levels)
        *levels = lv;
    return TRUE;
}

// Takes a file name or a bare extension, with or without its dot, and compares it without regard
// to case. An unknown extension returns FALSE and leaves fileData untouched; otherwise its old
// contents are dropped.
BOOL GrImageEncode(TArray<u8> *fileData, const char16_t *nameOrExtension, const void *bits,
                   const u32 *palette, u32 format, const Coord2u *dims, u32 levels) {
    ASSERT(fileData);
    ASSERT(palette || !(ImgFmtClassify(format) & IMG_FMT_PALETTED));
    const u32 *pal = palette;
    const char16_t *ext = PathGetExt(nameOrExtension);
    // A string without an extension is taken to be the extension itself, so "dds" works like
    // "image.dds".
    if (!*ext)
        ext = nameOrExtension;
    if (*ext == u'.')
        ++ext;
    const Encoder *encoder = nullptr;
    for (const Encoder &candidate : s_encoders) {
        if (!StrCmpI(ext, candidate.ext)) {
            encoder = &candidate;
            break;
        }
    }
    if (!encoder)
        return FALSE;
    levels = LimitLevels(dims, levels);
    fileData->SetCount(0);
    // Grows in 64 KB steps, so that an encoder appending in small pieces does not reallocate each
    // time.
    fileData->SetGrowStep(0x10000);
    return encoder->write((void **)bits, pal, format, dims, levels, fileData);
}

// Encodes completely before opening the file, so an unknown extension or a failed encode does not
// touch what is already at the path.
BOOL GrImageSave(const char16_t *path, const void *bits, const u32 *pal, u32 format,
                 const Coord2u *dims, u32 levels) {
    TArray<u8> data;
    if (!GrImageEncode(&data, path, bits, pal, format, dims, levels))
        return FALSE;
    HFile file = FileOpen(path, FILE_OPEN_WRITE, nullptr);
    if (!file)
        return FALSE;
    FileWrite(file, data.Ptr(), data.Count());
    BOOL written = FileFlush(file);
    HandleClose(file);
    return written;
}

// Returns 0 for data that does not start with MTEX, which includes MTTX files. The length test
// comes first so that memcmp does not read past a shorter buffer.
int GrImageConvertMtexStep(u32 bytes, const void *data, TArray<u8> *out,
                           MtexEncodeState **state) {
    if (bytes < 4 || memcmp(data, "MTEX", 4))
        return 0;
    return ImgMtexEncodeStep(bytes, data, out, state);
}

// Converts whole levels in place of size, without scaling. Both bits arguments are arrays of level
// pointers despite their void type, so passing a pointer to pixels would make the first pixels be
// read as addresses.
void GrImageConvert(void *destBits, u32 *destPalette, u32 destFormat, const void *sourceBits,
                    const u32 *sourcePalette, u32 sourceFormat, const Coord2u *dims, u32 levels,
                    u32 bltFlags) {
    ASSERT(destPalette || !(ImgFmtClassify(destFormat) & IMG_FMT_PALETTED));
    ASSERT(sourcePalette || !(ImgFmtClassify(sourceFormat) & IMG_FMT_PALETTED));
    unsigned passes = 0;
    ImgConvert((void **)destBits, destPalette, destFormat, nullptr, (void **)sourceBits, sourcePalette,
               sourceFormat, nullptr, dims, LimitLevels(dims, levels), bltFlags, &passes);
    NoteConversion(passes, u"GrImageBlt()", destFormat, sourceFormat, bltFlags);
}

// Copies a rectangle between images, level by level. As in GrImageConvert, both bits arguments are
// arrays of level pointers.
void GrImageBlt(void *destBits, u32 *destPalette, u32 destFormat, const Coord2u *destPosPtr,
                const Coord2u *destDimsPtr, const void *sourceBits, const u32 *sourcePalette,
                u32 sourceFormat, const Rect2u *sourceRectPtr, const Coord2u *sourceDimsPtr,
                u32 levels, u32 bltFlags) {
    ASSERT(destPalette || !(ImgFmtClassify(destFormat) & IMG_FMT_PALETTED));
    ASSERT(sourcePalette || !(ImgFmtClassify(sourceFormat) & IMG_FMT_PALETTED));
    const Coord2u &destPos = *destPosPtr, &destDims = *destDimsPtr, &sourceDims = *sourceDimsPtr;
    const Rect2u &sourceRect = *sourceRectPtr;
    // Block-compressed formats can only be written in whole blocks, so positions and sizes must be
    // multiples of the block size. With blocks of 4, position 8 and size 16 give (8 | 16) & 3 = 0
    // and pass; position 6 leaves 2 and fails. The source edges are held to the destination's
    // block too.
    Coord2u destBlock;
    ImgFmtGetBlockDims(&destBlock, destFormat);
    ASSERT(!((destPos.x | destDims.x) & (destBlock.x - 1)));
    ASSERT(!((destPos.y | destDims.y) & (destBlock.y - 1)));
    ASSERT(!((sourceRect.x0 | sourceRect.x1 | sourceDims.x) & (destBlock.x - 1)));
    ASSERT(!((sourceRect.y0 | sourceRect.y1 | sourceDims.y) & (destBlock.y - 1)));
    ASSERT(MathIsPow2(destDims.x));
    ASSERT(MathIsPow2(destDims.y));
    ASSERT(MathIsPow2(sourceDims.x));
    ASSERT(MathIsPow2(sourceDims.y));
    // Stops at the shorter of the two chains, since the other image has no level to pair beyond
    // it. With chains of 9 and 7 levels, levels 3 copies three and levels 0 copies seven.
    u32 chain = ImgCalcLevelCount(&destDims);
    u32 sourceChain = ImgCalcLevelCount(&sourceDims);
    if (sourceChain < chain)
        chain = sourceChain;
    if (levels && levels < chain)
        chain = levels;
    unsigned passes = 0;
    ImgBlt((void **)destBits, destPalette, destFormat, &destPos, &destDims, nullptr,
           (void **)sourceBits, sourcePalette, sourceFormat, &sourceRect, &sourceDims, nullptr,
           chain, bltFlags, &passes);
    NoteConversion(passes, u"GrImageBlt()", destFormat, sourceFormat, bltFlags);
}

// Fills the missing levels from levelsProvided up to levelsRequested and leaves the provided ones
// as they are. The caller's level array must already point to room for each requested level. With
// no format or no provided level there is nothing to scale from, and it returns.
void GrImageBuildMips(void *bits, u32 *pal, u32 format, Coord2u dims, u32 levelsProvided,
                      u32 levelsRequested, float sharpness) {
    ASSERT(format <= GR_FORMATS);
    if (format == GR_FORMATS || !levelsProvided)
        return;
    ASSERT(levelsProvided);
    levelsRequested = LimitLevels(&dims, levelsRequested);
    if (levelsProvided >= levelsRequested)
        return;
    void **levelBits = (void **)bits;
    void **work = levelBits;
    // ARGB8888 images are scaled in their own block. Others go through a work block of the same
    // dimensions, into which only the provided levels are converted.
    if (format != GR_FORMAT_ARGB8888) {
        work = TakeWork(&dims, levelsRequested);
        ImgConvert(work, nullptr, GR_FORMAT_ARGB8888, nullptr, levelBits, pal, format, nullptr,
                   &dims, levelsProvided, 0, nullptr);
    }
    // Each level is scaled from the one before it, so they must be made in rising order; n - 1 is
    // valid because at least one level is provided. For 256x256 with 1 provided and 4 requested
    // this makes 128, 64 and 32.
    for (u32 n = levelsProvided; n < levelsRequested; ++n) {
        Coord2u from, to;
        ImgCalcLevelDims(&from, &dims, n - 1);
        ImgCalcLevelDims(&to, &dims, n);
        ImgScale(work[n], &to, work[n - 1], &from, sharpness);
    }
    if (work != levelBits) {
        // Back into the image's format, only the levels that were made.
        void *destLevels[IMG_MAX_CHAIN] = {};
        void *sourceLevels[IMG_MAX_CHAIN] = {};
        u32 count = levelsRequested - levelsProvided;
        // Shifts the pointers so that the first new level becomes entry 0. With 1 provided and 4
        // requested, count is 3 and entries 0 to 2 point to levels 1 to 3.
        for (u32 i = 0; i < count; ++i) {
            destLevels[i] = levelBits[levelsProvided + i];
            sourceLevels[i] = work[levelsProvided + i];
        }
        // ImgConvert derives the level sizes from the top one, which here is the first level made,
        // 128x128 for a 256x256 image, and not the image's own size.
        Coord2u top;
        ImgCalcLevelDims(&top, &dims, levelsProvided);
        ImgConvert(destLevels, pal, format, nullptr, sourceLevels, nullptr, GR_FORMAT_ARGB8888,
                   nullptr, &top, count, 0, nullptr);
        // Only after the conversion, because sourceLevels points into this block and another
        // thread may take it at once.
        GiveWork(work);
    }
}

// Scales one level. Unlike in the functions above, both pixel arguments point straight at pixels.
// If either format is GR_FORMATS it returns and leaves the destination unchanged.
void GrImageScale(void *destPixels, u32 *destPal, u32 destFormat, const Coord2u *destDims,
                  const void *sourcePixels, const u32 *sourcePal, u32 sourceFormat,
                  const Coord2u *sourceDims, float sharpness) {
    ASSERT(destFormat <= GR_FORMATS);
    ASSERT(sourceFormat <= GR_FORMATS);
    if (destFormat == GR_FORMATS || sourceFormat == GR_FORMATS)
        return;
    ASSERT(destDims->x);
    ASSERT(destDims->y);
    ASSERT(sourceDims->x);
    ASSERT(sourceDims->y);
    const void *source = sourcePixels;
    // Stays null when the source is already ARGB8888, and so also tells the end of the function
    // whether there is something to free.
    void **sourceTemp = nullptr;
    if (sourceFormat != GR_FORMAT_ARGB8888) {
        sourceTemp = ImgMemAlloc(GR_FORMAT_ARGB8888, sourceDims, 1, nullptr);
        // ImgConvert expects an array of level pointers, so the single level is wrapped in an
        // array of one; the destination gets the same treatment below.
        void *from[1] = {(void *)sourcePixels};
        ImgConvert(sourceTemp, nullptr, GR_FORMAT_ARGB8888, nullptr, from, sourcePal,
                   sourceFormat, nullptr, sourceDims, 1, 0, nullptr);
        source = sourceTemp[0];
    }
    // An ARGB8888 destination is written directly; other formats are scaled into a temporary block
    // first and converted from there.
    if (destFormat == GR_FORMAT_ARGB8888) {
        ImgScale(destPixels, destDims, source, sourceDims, sharpness);
    } else {
        void **destTemp = ImgMemAlloc(GR_FORMAT_ARGB8888, destDims, 1, nullptr);
        ImgScale(destTemp[0], destDims, source, sourceDims, sharpness);
        void *to[1] = {destPixels};
        ImgConvert(to, destPal, destFormat, nullptr, destTemp, nullptr, GR_FORMAT_ARGB8888,
                   nullptr, destDims, 1, 0, nullptr);
        MemFree(destTemp);
    }
    if (sourceTemp)
        MemFree(sourceTemp);
}

// The block, with its level pointers and pixels, belongs to the caller and goes back through
// GrImageFree.
void *GrImageAlloc(u32 format, const Coord2u *dims, u32 levels, u32 **pal) {
    return ImgMemAlloc(format, dims, levels, pal);
}

// Takes the level array as returned, not a pointer to one level's pixels. Null is accepted, so the
// outputs of a failed load can be passed on.
void GrImageFree(void *bits) {
    if (bits)
        MemFree(bits);
}

u32 GrImageCalcLevelCount(const Coord2u *dims) {
    return ImgCalcLevelCount(dims);
}
