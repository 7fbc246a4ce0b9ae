/*
 * Recognises, reads and writes BMP images held in memory, with 8-bit run-length coding in both
 * directions. ImgBmpProbe does the checking and reports format, size and a single level;
 * ImgBmpRead then parses the same header again and relies on those checks, so it must be given the
 * data and answers of a successful probe. File rows run bottom to top, while image rows in memory
 * are top-down and packed, so each path flips them. ImgBmpWrite reserves room for plain rows first
 * and keeps run-length codes only if they come out smaller.
 */
#include "Engine/Gr/Img/ImgBmp.h"

#include <string.h>

#include "Base/Os/ByteOrder.h"
#include "Engine/Gr/Img/ImgMem.h"

namespace {

constexpr u16 BMP_TYPE          = 0x4D42;  // "BM"
constexpr u32 FILE_HEADER_BYTES = 14;
constexpr u32 INFO_HEADER_BYTES = 40;
constexpr u32 MASK_BYTES        = 12;
constexpr u32 BI_RGB            = 0;
constexpr u32 BI_RLE8           = 1;
constexpr u32 BI_BITFIELDS      = 3;
constexpr u32 RGB_ALIGNMENT     = 4;
// The index given to pixels that the codes leave unset at the end of a row or of the image.
constexpr u8  RLE_FILL          = 255;

// The fields the reader and writer use, with those beyond a short info header read as 0.
struct Header {
    u32 size;
    u32 offBits;
    u32 infoSize;
    i32 width;
    i32 height;
    u32 planes;
    u32 bitCount;
    u32 compression;
    u32 sizeImage;
    u32 clrUsed;
    u32 maskBytes;  // masks after a 40-byte info header
    u32 paletteStart;
};

// Reads up to byte 30 before any size is known, so the caller must first make sure that many bytes
// exist; ImgBmpProbe does. The size stored in the file must equal the length given, and the pixel
// offset may not fall inside the headers.
BOOL ParseHeader(const u8 *p, unsigned bytes, Header *h) {
    h->size = LoadU32Le(p + 2);
    h->offBits = LoadU32Le(p + 10);
    h->infoSize = LoadU32Le(p + 14);
    auto field = [&](u32 offset) -> u32 {
        // Offsets count from the start of the file. With a 16-byte info header, field(34) asks for
        // bytes up to 38, past 14 + 16 = 30, and gives 0 without reading.
        return offset + 4 <= FILE_HEADER_BYTES + (u64)h->infoSize ? LoadU32Le(p + offset) : 0;
    };
    if (h->size != bytes || LoadU16Le(p + 6) || LoadU16Le(p + 8))
        return ImgCodecRefuse("BMP", "bad file header");
    // 16 bytes is the least that holds width, height, planes and bit count. The sums are 64-bit so
    // that a huge infoSize cannot wrap round and pass.
    if (h->infoSize < 16 || FILE_HEADER_BYTES + (u64)h->infoSize > bytes ||
        h->offBits < FILE_HEADER_BYTES + (u64)h->infoSize)
        return ImgCodecRefuse("BMP", "bad info header size");
    h->width = (i32)field(18);
    h->height = (i32)field(22);
    h->planes = LoadU16Le(p + 26);
    h->bitCount = LoadU16Le(p + 28);
    h->compression = h->infoSize >= INFO_HEADER_BYTES ? field(30) : BI_RGB;
    h->sizeImage = field(34);
    h->clrUsed = field(46);
    h->maskBytes =
        (h->infoSize == INFO_HEADER_BYTES && h->compression == BI_BITFIELDS) ? MASK_BYTES : 0;
    // Comes to 54 for a plain 40-byte info header and 66 when the three masks follow it.
    h->paletteStart = FILE_HEADER_BYTES + h->infoSize + h->maskBytes;
    return TRUE;
}

// Bytes in one stored row, padded to a multiple of 4: five 24-bit pixels take 15 bytes and are
// stored in 16. The division loses nothing because the reader accepts only whole-byte depths.
u64 RowBytes(u32 bitCount, u32 width) {
    return ((u64)bitCount * width / 8 + RGB_ALIGNMENT - 1) & ~(u64)(RGB_ALIGNMENT - 1);
}

// Position of the run-length decoder. y counts rows from the bottom of the image; after a row
// fills, its pixels are dropped until the row's end-of-line code (y then differs from lastEol).
struct Rle8Decoder {
    u8 *out;
    Coord2u dims;
    u32 x = 0;
    u32 y = 0;
    u32 lastEol = 0;

    // Flips the row: in a 4 x 3 image, y = 0 starts at offset 2 * 4 = 8, the last row in memory.
    // Valid only while y is below dims.y.
    u8 *At() { return out + (u64)(dims.y - 1 - y) * dims.x + x; }
    void Put(u8 index) {
        // A run of 6 in a row 4 wide writes 4 pixels; the fourth moves y past lastEol, and the
        // other 2 are dropped here.
        if (y != lastEol || y >= dims.y)
            return;
        *At() = index;
        Advance(1);
    }
    // Carries into y when x reaches the width, so x stays below dims.x. The width must not be
    // zero.
    void Advance(u32 pixels) {
        u64 pos = (u64)x + pixels;
        y += (u32)(pos / dims.x);
        x = (u32)(pos % dims.x);
    }
    void FillRow() {
        memset(At(), RLE_FILL, dims.x - x);
        x = 0;
        ++y;
    }
    void EndOfLine() {
        // Fills the rest of an unfinished row, or a whole row if nothing was put in it. A row that
        // was filled exactly has already moved y on, so only lastEol needs to catch up.
        if (x > 0 || y == lastEol)
            FillRow();
        lastEol = y;
    }
    void EndOfBitmap() {
        if (x > 0)
            FillRow();
        // Rows not yet reached are the upper ones, which lie first in memory, so the fill starts
        // at out. Setting y to the height then ends the decode loop.
        memset(out, RLE_FILL, (u64)(dims.y - y) * dims.x);
        y = dims.y;
    }
};

// Appends codes, keeping only what fits.
struct CodeWriter {
    u8 *out;
    const u8 *end;
    u64 count = 0;
    void Put(u8 value) {
        // count goes on rising after the space runs out, so the caller learns the full size needed
        // and can tell that the codes did not fit.
        if (out + count < end)
            out[count] = value;
        ++count;
    }
};

}  // namespace

BOOL ImgBmpProbe(const void *data, unsigned bytes, unsigned *format, Coord2u *dims,
                 unsigned *levels) {
    const u8 *p = (const u8 *)data;
    if (bytes < 30 || LoadU16Le(p) != BMP_TYPE)
        return FALSE;
    Header h;
    if (!ParseHeader(p, bytes, &h))
        return FALSE;
    if (h.planes != 1 ||
        (h.bitCount != 8 && h.bitCount != 16 && h.bitCount != 24 && h.bitCount != 32))
        return ImgCodecRefuse("BMP", "unsupported planes or bit count");
    // Top-down files, which store a negative height, are refused here too, so the reader can flip
    // every image.
    if (h.width <= 0 || h.height <= 0)
        return ImgCodecRefuse("BMP", "zero or negative side");

    // GR_FORMATS stands for "not decided yet"; the bit count settles it below if the masks do not.
    unsigned fmt = GR_FORMATS;
    BOOL rle = h.compression == BI_RLE8 && h.bitCount == 8;
    if (h.compression != BI_RGB && !rle) {
        if (h.compression != BI_BITFIELDS)
            return ImgCodecRefuse("BMP", "unsupported compression");
        if (bytes >= 66) {
            // The file holds red, green, blue in that order from byte 54, whether the masks follow
            // a 40-byte header or lie inside a longer one. Alpha is read only if the info header
            // reaches byte 70, which needs infoSize of at least 56.
            ImgFmtMasks masks = {LoadU32Le(p + 62), LoadU32Le(p + 58), LoadU32Le(p + 54),
                                 h.infoSize >= 56 ? LoadU32Le(p + 66) : 0};
            if (h.bitCount == 8 && h.clrUsed && !masks.blue && !masks.green && !masks.red &&
                !masks.alpha)
                fmt = GR_FORMAT_P8;
            else if ((fmt = ImgFmtFromMasks(&masks, FALSE, h.bitCount)) == GR_FORMATS)
                return ImgCodecRefuse("BMP", "no format has these bit fields");
        }
    }
    // 32-bit pixels without masks become RGB 888: their fourth byte is dropped when read.
    if (fmt == GR_FORMATS)
        fmt = h.bitCount == 8 ? GR_FORMAT_P8 : h.bitCount == 16 ? GR_FORMAT_RGB555 : GR_FORMAT_RGB888;

    // The palette must lie wholly between the headers and the pixels. The differences are
    // unsigned, so offBits is compared with paletteStart first.
    if (fmt == GR_FORMAT_P8 &&
        (h.infoSize < INFO_HEADER_BYTES || h.offBits < h.paletteStart ||
         h.offBits - h.paletteStart < (u64)h.clrUsed * 4))
        return ImgCodecRefuse("BMP", "palette outside the header");
    // The stored size equals the real length by now, so this also keeps the start of run-length
    // data within the file, where the row check below does not apply.
    if ((u64)h.offBits + h.sizeImage > h.size)
        return ImgCodecRefuse("BMP", "image size past the end");
    Coord2u d = {(u32)h.width, (u32)h.height};
    if (!ImgSizeAllowed(fmt, &d, 1))
        return ImgCodecRefuse("BMP", "image too large");
    if (!rle) {
        // The rows must be there whatever biSizeImage claims.
        u64 pixelBytes = (u64)d.y * RowBytes(h.bitCount, d.x);
        if ((u64)h.offBits + pixelBytes > bytes || (h.sizeImage && h.sizeImage < pixelBytes))
            return ImgCodecRefuse("BMP", "pixel data too short");
    }
    *format = fmt;
    *dims = d;
    *levels = 1;
    return TRUE;
}

void ImgBmpRead(const void *data, unsigned bytes, unsigned format, const Coord2u *dims,
                unsigned levels, void **levelBits, u32 *palette) {
    ASSERT(levels == 1);
    const u8 *p = (const u8 *)data;
    Header h;
    BOOL parsed = ParseHeader(p, bytes, &h);
    ASSERT(parsed);

    if (palette && format == GR_FORMAT_P8) {
        // The count comes from the gap before the pixels, not from clrUsed: with pixels at 118 and
        // the palette at 54 there are 64 / 4 = 16 entries. The remaining ones become opaque black,
        // and the file's fourth byte is ignored.
        u32 entries = (h.offBits - h.paletteStart) / 4;
        if (entries > IMG_PALETTE_ENTRIES)
            entries = IMG_PALETTE_ENTRIES;
        const u8 *pal = p + h.paletteStart;
        for (u32 i = 0; i < IMG_PALETTE_ENTRIES; ++i) {
            palette[i] = i < entries ? 0xFF000000u | (u32)pal[4 * i + 2] << 16 |
                                           (u32)pal[4 * i + 1] << 8 | pal[4 * i]
                                     : 0xFF000000u;
        }
    }

    u32 sourceBpp = h.bitCount / 8;
    u32 destBpp = ImgFmtGetBitsPerPixel(format) / 8;
    u8 *dest = (u8 *)levelBits[0];
    if (h.infoSize >= INFO_HEADER_BYTES && h.compression == BI_RLE8) {
        ASSERT(sourceBpp == 1);
        ASSERT(destBpp == 1);
        ImgBmpRle8Decode(dest, p + h.offBits, p + bytes, dims);
        return;
    }
    u64 stride = RowBytes(h.bitCount, dims->x);
    ASSERT(bytes - h.offBits >= dims->y * stride);
    u64 destPitch = (u64)dims->x * destBpp;
    for (u32 r = 0; r < dims->y; ++r) {
        const u8 *src = p + h.offBits + r * stride;
        u8 *row = dest + (dims->y - 1 - r) * destPitch;
        if (sourceBpp == destBpp) {
            memcpy(row, src, destPitch);
        } else {
            // Reached when 32-bit pixels are read as RGB 888: the first three bytes of each four
            // are kept.
            for (u32 x = 0; x < dims->x; ++x)
                memcpy(row + x * destBpp, src + x * sourceBpp, destBpp);
        }
    }
}

void ImgBmpRle8Decode(u8 *out, const u8 *data, const u8 *end, const Coord2u *dims) {
    Rle8Decoder d{out, *dims};
    // Past the end this yields zeros, which read as end-of-line codes. A cut-off stream therefore
    // fills its remaining rows and the loop still ends.
    auto next = [&]() -> u8 { return data < end ? *data++ : 0; };
    while (d.y < dims->y) {
        u8 count = next();
        u8 value = next();
        if (count) {
            for (u32 i = 0; i < count; ++i)
                d.Put(value);
            continue;
        }
        switch (value) {
        case 0:
            d.EndOfLine();
            break;
        case 1:
            d.EndOfBitmap();
            break;
        case 2: {
            // The skipped pixels are written as index 0, not RLE_FILL; the row count is consumed
            // to stay in step with the codes.
            u8 dx = next();
            next();  // a move to a later row has no meaning under the row rule
            for (u32 i = 0; i < dx; ++i)
                d.Put(0);
            break;
        }
        default:
            // Every literal is consumed even if Put drops it, and an odd count has one padding
            // byte, so the next code starts at the right place.
            for (u32 i = 0; i < value; ++i)
                d.Put(next());
            if (value & 1)
                next();
            break;
        }
    }
}

// Codes rows from the last one upwards and returns the bytes needed, which can exceed the room
// given. Four or more equal pixels become a run, the rest collect as literals. The row 5 5 5 5 5 7
// 8 gives 5,5 then 1,7 1,8 and an end code: 8 bytes.
u64 ImgBmpRle8Encode(u8 *out, const u8 *outEnd, const u8 *lastRow, const Coord2u *dims) {
    CodeWriter w{out, outEnd};
    u32 width = dims->x;
    for (u32 r = 0; r < dims->y; ++r) {
        const u8 *row = lastRow - (u64)r * width;
        u32 pending = 0;
        auto flush = [&](u32 end) {
            const u8 *lit = row + end - pending;
            // One or two literals go out as runs of length 1, because a zero followed by 0, 1 or 2
            // is a control code and not a literal count.
            if (pending < 3) {
                for (u32 i = 0; i < pending; ++i) {
                    w.Put(1);
                    w.Put(lit[i]);
                }
            } else {
                w.Put(0);
                w.Put((u8)pending);
                for (u32 i = 0; i < pending; ++i)
                    w.Put(lit[i]);
                if (pending & 1)
                    w.Put(0);
            }
            pending = 0;
        };
        for (u32 x = 0; x < width;) {
            u32 j = 1;
            while (x + j < width && j < 255 && row[x + j] == row[x])
                ++j;
            if (j < 4) {
                ++pending;
                if (pending == 254 || x + 1 == width)
                    flush(x + 1);
                ++x;
            } else {
                // Waiting literals come before this run in the row, so they must be written first.
                if (pending)
                    flush(x);
                w.Put((u8)j);
                w.Put(row[x]);
                x += j;
            }
        }
        w.Put(0);
        w.Put(r + 1 == dims->y ? 1 : 0);
    }
    return w.count;
}

BOOL ImgBmpWrite(void **levelBits, const u32 *palette, unsigned format, const Coord2u *dims,
                 unsigned levels, BOOL rle, TArray<u8> *out) {
    u32 flags = ImgFmtClassify(format);
    BOOL paletted = format == GR_FORMAT_P8;
    if (levels != 1 || (!paletted && (!(flags & IMG_FMT_PACKED_COLOR) || (flags & IMG_FMT_ALPHA))))
        return FALSE;
    // Sides are read back as signed 32-bit values, so a larger one would turn negative.
    if (!dims->x || !dims->y || dims->x > 0x7FFFFFFF || dims->y > 0x7FFFFFFF)
        return FALSE;
    u32 bitCount = ImgFmtGetBitsPerPixel(format);
    // RGB 888 and RGB 555 are what the probe assumes without masks; other colour formats must
    // spell theirs out.
    BOOL bitFields = !paletted && format != GR_FORMAT_RGB888 && format != GR_FORMAT_RGB555;
    rle = rle && paletted;

    u32 header = 54 + (bitFields ? MASK_BYTES : 0) + (paletted ? IMG_PALETTE_BYTES : 0);
    // Plain rows start on a multiple of 4: 54 becomes 56, 66 becomes 68 and 1078 becomes 1080.
    u32 dataOffset = (header + RGB_ALIGNMENT - 1) & ~(RGB_ALIGNMENT - 1);
    u64 rowBytes = (u64)dims->x * bitCount / 8;
    u64 stride = RowBytes(bitCount, dims->x);
    u64 total = dataOffset + dims->y * stride;
    if (total > 0xFFFFFFFFu)
        return FALSE;
    out->SetCount((unsigned)total);
    u8 *p = out->Ptr();
    memset(p, 0, 54);
    StoreU16Le(p, BMP_TYPE);
    StoreU32Le(p + 14, INFO_HEADER_BYTES);
    StoreU32Le(p + 18, dims->x);
    StoreU32Le(p + 22, dims->y);
    StoreU16Le(p + 26, 1);
    StoreU16Le(p + 28, (u16)bitCount);
    StoreU32Le(p + 46, paletted ? IMG_PALETTE_ENTRIES : 0);
    StoreU32Le(p + 50, paletted ? IMG_PALETTE_ENTRIES : 0);
    if (bitFields) {
        ImgFmtMasks masks;
        ImgFmtGetChannelMasks(&masks, format);
        StoreU32Le(p + 54, masks.red);
        StoreU32Le(p + 58, masks.green);
        StoreU32Le(p + 62, masks.blue);
    }
    if (paletted) {
        u8 *pal = p + 54;
        for (u32 i = 0; i < IMG_PALETTE_ENTRIES; ++i) {
            // Without a palette every entry is black.
            u32 c = palette ? palette[i] : 0;
            pal[4 * i] = (u8)c;
            pal[4 * i + 1] = (u8)(c >> 8);
            pal[4 * i + 2] = (u8)(c >> 16);
            pal[4 * i + 3] = 0;
        }
    }

    const u8 *src = (const u8 *)levelBits[0];
    const u8 *lastRow = src + (u64)(dims->y - 1) * rowBytes;
    u32 offBits = dataOffset;
    u32 compression = bitFields ? BI_BITFIELDS : BI_RGB;
    u64 coded = rle ? ImgBmpRle8Encode(p + header, p + total, lastRow, dims) : 0;
    // The codes were written straight after the palette, in the space meant for plain rows. Being
    // strictly smaller than that space also proves none were cut off. Otherwise the plain rows
    // overwrite them, and the gap and row tails are cleared so that no stale codes remain.
    if (rle && header + coded < total) {
        out->SetCountFewer((unsigned)(header + coded));
        p = out->Ptr();
        offBits = header;
        compression = BI_RLE8;
    } else {
        memset(p + header, 0, dataOffset - header);
        for (u32 r = 0; r < dims->y; ++r) {
            u8 *row = p + dataOffset + r * stride;
            memcpy(row, lastRow - r * rowBytes, rowBytes);
            memset(row + rowBytes, 0, stride - rowBytes);
        }
    }
    // These four fields wait until here because they depend on which coding was kept and on the
    // final length.
    StoreU32Le(p + 2, out->Count());
    StoreU32Le(p + 10, offBits);
    StoreU32Le(p + 30, compression);
    StoreU32Le(p + 34, out->Count() - offBits);
    return TRUE;
}
