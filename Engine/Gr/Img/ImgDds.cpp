/*
 * Reads and writes DDS surface files. The probe checks the header, picks a pixel format and
 * settles how many levels the file can supply. The read functions then copy that many levels from
 * behind the header and repeat the bounds check only in asserts, so they need the format, dims and
 * levels the probe returned. The writer fills in the header fields the probe looks at and appends
 * the levels, largest first.
 */
#include "Engine/Gr/Img/ImgDds.h"

#include <string.h>

#include "Base/Os/ByteOrder.h"
#include "Engine/Gr/Img/ImgCalc.h"
#include "Engine/Gr/Img/ImgMem.h"

namespace {

constexpr u32 DDS_MAGIC = 0x20534444;  // "DDS "
constexpr u32 HEADER_BYTES = 124;
constexpr u32 OLD_HEADER_BYTES = 120;
constexpr u32 FILE_HEADER_BYTES = 4 + HEADER_BYTES;

enum : u32 {
    DDSD_CAPS        = 0x1,
    DDSD_HEIGHT      = 0x2,
    DDSD_WIDTH       = 0x4,
    DDSD_PITCH       = 0x8,
    DDSD_PIXELFORMAT = 0x1000,
    DDSD_MIPMAPCOUNT = 0x20000,
    DDSD_LINEARSIZE  = 0x80000,

    DDPF_ALPHAPIXELS = 0x1,
    DDPF_ALPHA       = 0x2,
    DDPF_FOURCC      = 0x4,
    DDPF_RGB         = 0x40,
    DDPF_LUMINANCE   = 0x20000,
    DDPF_BUMPDUDV    = 0x80000,

    DDSCAPS_COMPLEX = 0x8,
    DDSCAPS_TEXTURE = 0x1000,
    DDSCAPS_MIPMAP  = 0x400000,

    DDSCAPS2_CUBEMAP     = 0x200,
    DDSCAPS2_CUBE_FACES  = 0xFC00,
    DDSCAPS2_VOLUME      = 0x200000,
};

// Puts the first character in the lowest byte, so codes compare directly with a little-endian load
// from the file: "DXT1" becomes 0x31545844.
constexpr u32 FourCc(const char (&s)[5]) {
    return (u32)(u8)s[0] | (u32)(u8)s[1] << 8 | (u32)(u8)s[2] << 16 | (u32)(u8)s[3] << 24;
}

struct FourCcFormat {
    u32 code;
    unsigned format;
};
// Used in both directions: the probe maps code to format and the writer maps format to code.
const FourCcFormat s_fourCc[] = {
    {FourCc("DXT1"), GR_FORMAT_DXT1}, {FourCc("DXT2"), GR_FORMAT_DXT2},
    {FourCc("DXT3"), GR_FORMAT_DXT3}, {FourCc("DXT4"), GR_FORMAT_DXT4},
    {FourCc("DXT5"), GR_FORMAT_DXT5}, {FourCc("DXTA"), GR_FORMAT_DXTA},
    {FourCc("DXTL"), GR_FORMAT_DXTL}, {FourCc("DXTN"), GR_FORMAT_DXTN},
};

// The header states its own size, counted after the 4 magic bytes, so a longer header moves the
// image data back. The probe has to bound this field before the result is used.
u32 DataOffset(const u8 *p) {
    return 4 + LoadU32Le(p + 4);
}

// Levels lie back to back without padding. The offset is left behind the last level copied, which
// is how the cube reader moves on to its next face.
void CopyLevels(const u8 *p, unsigned bytes, u64 *offset, unsigned format, const Coord2u *dims,
                unsigned levels, void **levelBits) {
    for (unsigned level = 0; level < levels; ++level) {
        u64 size = ImgCalcLevelBytes(format, dims, level);
        ASSERT(*offset + size <= bytes);
        memcpy(levelBits[level], p + *offset, size);
        *offset += size;
    }
}

}  // namespace

BOOL ImgDdsProbe(const void *data, unsigned bytes, unsigned *format, Coord2u *dims,
                 unsigned *levels, unsigned *kind) {
    const u8 *p = (const u8 *)data;
    // The length test comes first so that the loads at fixed offsets below stay inside the file.
    if (bytes < FILE_HEADER_BYTES || LoadU32Le(p) != DDS_MAGIC)
        return FALSE;
    u32 headerSize = LoadU32Le(p + 4);
    u32 flags = LoadU32Le(p + 8);
    u32 mipCount = LoadU32Le(p + 28);
    u32 pfFlags = LoadU32Le(p + 80);
    u32 code = LoadU32Le(p + 84);
    u32 bitCount = LoadU32Le(p + 88);
    u32 caps2 = LoadU32Le(p + 112);
    u32 required = DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT;
    // The size limit keeps the data offset within the file, so the later subtraction for the room
    // left can't wrap. The last test wants the four-character code and its flag to be both present
    // or both absent.
    if ((headerSize < HEADER_BYTES && headerSize != OLD_HEADER_BYTES) ||
        headerSize > bytes - 4 || (flags & required) != required ||
        ((flags & DDSD_MIPMAPCOUNT) && !mipCount) || LoadU32Le(p + 76) != 32 ||
        !(pfFlags & DDPF_FOURCC) != !code)
        return ImgCodecRefuse("DDS", "bad header");

    unsigned k = IMG_DDS_KIND_2D;
    // Cube is tested first, so a file with both flags counts as a cube.
    if (caps2 & DDSCAPS2_CUBEMAP) {
        if ((caps2 & DDSCAPS2_CUBE_FACES) != DDSCAPS2_CUBE_FACES)
            return ImgCodecRefuse("DDS", "cube without all six faces");
        k = IMG_DDS_KIND_CUBE;
    } else if (caps2 & DDSCAPS2_VOLUME) {
        k = IMG_DDS_KIND_VOLUME;
    }

    // GR_FORMATS stands for "no match" until one of the branches finds a format.
    unsigned fmt = GR_FORMATS;
    if (pfFlags & DDPF_FOURCC) {
        for (const FourCcFormat &f : s_fourCc)
            if (f.code == code)
                fmt = f.format;
    } else if (pfFlags & DDPF_BUMPDUDV) {
        if (bitCount == 16 && LoadU32Le(p + 92) == 0xFF && LoadU32Le(p + 96) == 0xFF00)
            fmt = GR_FORMAT_VU88;
    } else {
        BOOL luminance = (pfFlags & DDPF_LUMINANCE) != 0;
        ImgFmtMasks masks;
        // Alpha and luminance files have one channel besides alpha at most: luminance sits in the
        // red mask, and an alpha-only file has no colour mask at all. The other mask fields are
        // ignored here.
        if (pfFlags & (DDPF_ALPHA | DDPF_LUMINANCE)) {
            masks.blue = masks.green = 0;
            masks.red = (pfFlags & DDPF_ALPHA) ? 0 : LoadU32Le(p + 92);
        } else {
            masks.blue = LoadU32Le(p + 100);
            masks.green = LoadU32Le(p + 96);
            masks.red = LoadU32Le(p + 92);
        }
        // The alpha mask field counts only when a flag announces it.
        masks.alpha = (pfFlags & (DDPF_ALPHAPIXELS | DDPF_ALPHA)) ? LoadU32Le(p + 104) : 0;
        fmt = ImgFmtFromMasks(&masks, luminance, bitCount);
    }
    if (fmt == GR_FORMATS)
        return ImgCodecRefuse("DDS", "unsupported pixel format");

    Coord2u d = {LoadU32Le(p + 16), LoadU32Le(p + 12)};
    // Comes before the level count, which asserts nonzero sides. One level is enough for this
    // test; the whole chain is tested once its length is known.
    if (!ImgSizeAllowed(fmt, &d, 1))
        return ImgCodecRefuse("DDS", "zero or too large sides");
    u32 n = (flags & DDSD_MIPMAPCOUNT) ? mipCount : 1;
    u32 chain = ImgCalcLevelCount(&d);
    if (n > chain)
        n = chain;
    // A cube holds six whole surfaces; a truncated file keeps the levels it holds.
    u64 surfaces = k == IMG_DDS_KIND_CUBE ? IMG_CUBE_FACES : 1;
    u64 room = bytes - DataOffset(p);
    // Drops the smallest levels until the rest fits. A 16 x 16 DXT1 chain takes 128 + 32 + 8 + 8 +
    // 8 = 184 bytes; with 170 bytes of room, n goes from 5 to 3, which needs 168.
    while (n && ImgCodecChainBytes(fmt, &d, n) * surfaces > room)
        --n;
    if (!n)
        return ImgCodecRefuse("DDS", "image data too short");
    if (!ImgSizeAllowed(fmt, &d, n))
        return ImgCodecRefuse("DDS", "image too large");
    *format = fmt;
    *dims = d;
    *levels = n;
    *kind = k;
    return TRUE;
}

void ImgDdsRead(const void *data, unsigned bytes, unsigned format, const Coord2u *dims,
                unsigned levels, void **levelBits, u32 *palette) {
    ASSERT(!palette);
    const u8 *p = (const u8 *)data;
    u64 offset = DataOffset(p);
    CopyLevels(p, bytes, &offset, format, dims, levels, levelBits);
}

// The file stores the faces one after another, each with its full chain, so a single offset runs
// through all of them.
void ImgDdsReadCube(const void *data, unsigned bytes, unsigned format, const Coord2u *dims,
                    unsigned levels, void **faces) {
    const u8 *p = (const u8 *)data;
    u64 offset = DataOffset(p);
    for (u32 f = 0; f < IMG_CUBE_FACES; ++f)
        CopyLevels(p, bytes, &offset, format, dims, levels, (void **)faces[f]);
}

// The palette is ignored because paletted formats are refused. The other refusals also come before
// the array is resized, so a FALSE leaves out untouched.
BOOL ImgDdsWrite(void **levelBits, const u32 *, unsigned format, const Coord2u *dims,
                 unsigned levels, TArray<u8> *out) {
    if (format >= GR_FORMATS || levels < 1)
        return FALSE;
    u32 fmtFlags = ImgFmtClassify(format);
    if (fmtFlags & IMG_FMT_PALETTED)
        return FALSE;
    u64 total = FILE_HEADER_BYTES + ImgCodecChainBytes(format, dims, levels);
    // The array count and the file size are 32-bit, so a larger total would be cut short by the
    // cast below.
    if (total > 0xFFFFFFFFu)
        return FALSE;
    out->SetCount((unsigned)total);
    u8 *p = out->Ptr();
    // Fields not stored below must read as 0. The probe, for one, refuses a nonzero code at offset
    // 84 without DDPF_FOURCC.
    memset(p, 0, FILE_HEADER_BYTES);
    BOOL blocks = (fmtFlags & IMG_FMT_COMPRESSED) != 0;
    u32 bitCount = ImgFmtGetBitsPerPixel(format);
    StoreU32Le(p, DDS_MAGIC);
    StoreU32Le(p + 4, HEADER_BYTES);
    StoreU32Le(p + 8, DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT |
                          (blocks ? DDSD_LINEARSIZE : DDSD_PITCH) |
                          (levels > 1 ? (u32)DDSD_MIPMAPCOUNT : 0u));
    StoreU32Le(p + 12, dims->y);
    StoreU32Le(p + 16, dims->x);
    // Block formats give the byte size of the whole top level, the others the bytes of one row.
    // The product is taken in 64 bits because width times bit count can pass 32.
    StoreU32Le(p + 20, blocks ? (u32)ImgCalcLevelBytes(format, dims, 0)
                              : (u32)((u64)dims->x * bitCount / 8));
    // A single level leaves both the count and its flag unset; the probe refuses the flag with a
    // count of 0.
    StoreU32Le(p + 28, levels > 1 ? levels : 0);
    StoreU32Le(p + 76, 32);
    u32 pfFlags = 0;
    if (blocks) {
        u32 code = 0;
        for (const FourCcFormat &f : s_fourCc)
            if (f.format == format)
                code = f.code;
        ASSERT(code && "No valid case for switch variable 'format'");
        pfFlags = DDPF_FOURCC;
        StoreU32Le(p + 84, code);
    } else if (format == GR_FORMAT_VU88) {
        pfFlags = DDPF_BUMPDUDV;
    } else {
        if (fmtFlags & IMG_FMT_COLOR)
            pfFlags |= DDPF_RGB;
        if (fmtFlags & IMG_FMT_ALPHA)
            pfFlags |= DDPF_ALPHAPIXELS;
        if (fmtFlags & IMG_FMT_LUMINANCE)
            pfFlags |= DDPF_LUMINANCE;
        // Alpha alone replaces DDPF_ALPHAPIXELS instead of adding to it, and the probe then takes
        // the red mask as 0.
        if ((fmtFlags & IMG_FMT_ALPHA) && !(fmtFlags & (IMG_FMT_COLOR | IMG_FMT_LUMINANCE)))
            pfFlags = DDPF_ALPHA;
    }
    StoreU32Le(p + 80, pfFlags);
    if (!blocks) {
        ImgFmtMasks masks;
        ImgFmtGetChannelMasks(&masks, format);
        StoreU32Le(p + 88, bitCount);
        StoreU32Le(p + 92, masks.red);
        StoreU32Le(p + 96, masks.green);
        StoreU32Le(p + 100, masks.blue);
        StoreU32Le(p + 104, masks.alpha);
    }
    StoreU32Le(p + 108, DDSCAPS_TEXTURE | (levels > 1 ? (u32)(DDSCAPS_COMPLEX | DDSCAPS_MIPMAP) : 0u));
    u64 offset = FILE_HEADER_BYTES;
    for (unsigned level = 0; level < levels; ++level) {
        u64 size = ImgCalcLevelBytes(format, dims, level);
        ASSERT(offset + size <= total);
        memcpy(p + offset, levelBits[level], size);
        offset += size;
    }
    return TRUE;
}
