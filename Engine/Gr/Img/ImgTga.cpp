/*
 * Turns TGA bytes into pixels and back. A load goes through ImgTgaProbe first, which checks
 * header, sizes and footer and reports format and dimensions; ImgTgaRead then parses the same
 * header again and leans on those checks. PixelOrder maps file order to memory order, so raw and
 * run-length data land by the same rule. ImgTgaWrite builds the whole file in one buffer, tries
 * ImgTgaRleEncode on the pixels and falls back to raw rows when coding saves nothing.
 */
#include "Engine/Gr/Img/ImgTga.h"

#include <string.h>

#include "Base/Os/ByteOrder.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "Engine/Gr/Img/ImgPal.h"
#include "Engine/Gr/Img/ImgPrec.h"

namespace {

constexpr u32 HEADER_BYTES = 18;
constexpr u32 FOOTER_BYTES = 26;
constexpr char SIGNATURE[] = "TRUEVISION-XFILE.";  // stored with its terminating zero
constexpr u32 SIGNATURE_BYTES = sizeof(SIGNATURE);
constexpr u32 TYPE_MAPPED = 1;
constexpr u32 TYPE_TRUE   = 2;
constexpr u32 TYPE_GREY   = 3;
constexpr u32 TYPE_RLE    = 8;
constexpr u32 DESC_RIGHT_TO_LEFT = 0x10;
constexpr u32 DESC_TOP_DOWN      = 0x20;
constexpr u32 MAX_PACKET = 128;

// The signature fills the last 18 of the 26 footer bytes, after two 4-byte offsets. Lower case in
// the file is raised before comparing, so the match ignores case, but the terminating zero must be
// there too.
BOOL HasFooter(const u8 *p, unsigned bytes) {
    if (bytes <= FOOTER_BYTES)
        return FALSE;
    const u8 *sig = p + bytes - SIGNATURE_BYTES;
    for (u32 i = 0; i < SIGNATURE_BYTES; ++i) {
        u8 c = sig[i];
        if (c >= 'a' && c <= 'z')
            c = (u8)(c - 'a' + 'A');
        if (c != (u8)SIGNATURE[i])
            return FALSE;
    }
    return TRUE;
}

struct Header {
    u32 idLength;
    BOOL mapped;
    u32 type;
    u32 mapFirst;
    u32 mapLength;
    u32 mapEntrySize;
    u64 mapBytes;
    Coord2u dims;
    u32 depth;
    u32 descriptor;
    BOOL rle;
    u64 pixelOffset;
};

// Reads 18 bytes unchecked, so the caller must know that many exist.
void ParseHeader(const u8 *p, Header *h) {
    h->idLength = p[0];
    h->mapped = p[1] & 1;
    h->type = p[2] & 7;
    h->rle = (p[2] & TYPE_RLE) != 0;
    h->mapFirst = LoadU16Le(p + 3);
    h->mapLength = LoadU16Le(p + 5);
    h->mapEntrySize = p[7];
    // Entry sizes are in bits and round up to whole bytes: 256 entries of 15 bits take 256 x 2 =
    // 512. Without a map this is 0 whatever the length fields say, which keeps pixelOffset right.
    h->mapBytes = h->mapped ? (u64)h->mapLength * ((h->mapEntrySize + 7) / 8) : 0;
    h->dims = {LoadU16Le(p + 12), LoadU16Le(p + 14)};
    h->depth = p[16];
    h->descriptor = p[17];
    h->pixelOffset = HEADER_BYTES + h->idLength + h->mapBytes;
}

// File order runs from the first file row; memory rows and columns follow the descriptor.
struct PixelOrder {
    u8 *bits;
    Coord2u dims;
    u32 bpp;
    BOOL topDown;
    BOOL rightToLeft;

    // In a bottom-up image of 4 x 3 pixels, index 1 is row 0, column 1 of the file, so y = 3 - 1 -
    // 0 = 2 and the pixel is number 2 x 4 + 1 = 9 in memory.
    u8 *At(u64 index) const {
        u32 row = (u32)(index / dims.x), col = (u32)(index % dims.x);
        u32 y = topDown ? row : dims.y - 1 - row;
        u32 x = rightToLeft ? dims.x - 1 - col : col;
        return bits + ((u64)y * dims.x + x) * bpp;
    }
};

// With alphaBit TRUE, bit 15 picks alpha 255 or 0; with FALSE the bit is ignored and the entry is
// opaque.
u32 WidenMapEntry(u32 v, BOOL alphaBit) {
    u32 r = ImgPrecUp5To8((v >> 10) & 31), g = ImgPrecUp5To8((v >> 5) & 31),
        b = ImgPrecUp5To8(v & 31);
    u32 a = !alphaBit || (v & 0x8000) ? 0xFFu : 0;
    return a << 24 | r << 16 | g << 8 | b;
}

}  // namespace

BOOL ImgTgaProbe(const void *data, unsigned bytes, unsigned *format, Coord2u *dims,
                 unsigned *levels) {
    const u8 *p = (const u8 *)data;
    if (bytes < HEADER_BYTES)
        return FALSE;
    Header h;
    ParseHeader(p, &h);
    // There is no signature up front: every refusal before the footer is silent.
    u32 d = h.depth;
    if (h.type == TYPE_MAPPED) {
        if (!h.mapped || d != 8)
            return FALSE;
    } else if (h.type == TYPE_TRUE) {
        if (d != 8 && d != 15 && d != 16 && d != 24 && d != 32)
            return FALSE;
    } else if (h.type != TYPE_GREY || d != 8) {
        return FALSE;
    }
    // The low four descriptor bits count the alpha bits; further down they tell A8 from L8 and
    // ARGB1555 from RGB555.
    u32 attrBits = h.descriptor & 15;
    if (attrBits > 8 || attrBits > d || ((d == 15 || d == 16 || d == 24) && attrBits > 1))
        return FALSE;
    // Applies to a map on a true-colour or grey image as well, since ImgTgaRead fills the palette
    // from any map present. A range ending above 256 would run past the palette.
    if (h.mapped && (!h.mapLength || h.mapFirst + h.mapLength > 256 ||
                     (h.mapEntrySize != 15 && h.mapEntrySize != 16 && h.mapEntrySize != 24 &&
                      h.mapEntrySize != 32)))
        return FALSE;

    unsigned fmt;
    if (h.type == TYPE_MAPPED)
        fmt = GR_FORMAT_P8;
    else if (d == 8)
        fmt = attrBits == 8 ? GR_FORMAT_A8 : GR_FORMAT_L8;
    else if (d == 16)
        fmt = attrBits ? GR_FORMAT_ARGB1555 : GR_FORMAT_RGB555;
    else if (d == 15)
        fmt = GR_FORMAT_RGB555;
    else if (d == 24)
        fmt = GR_FORMAT_RGB888;
    else
        fmt = GR_FORMAT_ARGB8888;
    if (!ImgSizeAllowed(fmt, &h.dims, 1))
        return FALSE;

    // Raw pixels have a known size; for run-length data only their start is known here, and the
    // next check bounds the rest. For 256 x 256 pixels of 24 bits it wants 65536 x 4 / 128 = 2048
    // bytes after that start.
    u64 minimum = h.pixelOffset + (h.rle ? 0 : (u64)h.dims.x * h.dims.y * ((d + 7) / 8));
    if (bytes < minimum)
        return FALSE;
    // A packet of at most 128 pixels takes its header and at least one pixel value: data that
    // could not cover the image even so would only make the reader clear a block it never fills.
    if (h.rle && (u64)h.dims.x * h.dims.y * (1 + (d + 7) / 8) > (bytes - minimum) * MAX_PACKET)
        return ImgCodecRefuse("TGA", "run-length data too short for the image");
    if (HasFooter(p, bytes)) {
        const u8 *footer = p + bytes - FOOTER_BYTES;
        u32 ext = LoadU32Le(footer), dev = LoadU32Le(footer + 4);
        // An offset of 0 means the area is absent. Any other must lie between the end of the known
        // data and the end of the file, because ImgTgaRead ends the pixel data at the smallest
        // one.
        if (bytes < minimum + FOOTER_BYTES || ext > bytes || dev > bytes ||
            (ext && ext < minimum) || (dev && dev < minimum))
            return ImgCodecRefuse("TGA", "footer overlaps the image");
    }
    *format = fmt;
    *dims = h.dims;
    *levels = 1;
    return TRUE;
}

// Fills all 256 entries: those outside first to first + length - 1 become opaque black. Entries
// are stored blue first; only 16-bit and 32-bit ones can bring transparency.
void ImgTgaReadPalette(u32 palette[256], const u8 *map, unsigned first, unsigned length,
                       unsigned entrySize) {
    ASSERT(first + length <= IMG_PALETTE_ENTRIES);
    for (u32 i = 0; i < first; ++i)
        palette[i] = 0xFF000000u;
    for (u32 i = 0; i < length; ++i) {
        u32 c;
        switch (entrySize) {
        case 15:
            c = WidenMapEntry(LoadU16Le(map + 2 * i), FALSE);
            break;
        case 16:
            c = WidenMapEntry(LoadU16Le(map + 2 * i), TRUE);
            break;
        case 24:
            c = 0xFF000000u | (u32)map[3 * i + 2] << 16 | (u32)map[3 * i + 1] << 8 | map[3 * i];
            break;
        case 32:
            c = LoadU32Le(map + 4 * i);
            break;
        default:
            ASSERT(!"No valid case for switch variable 'depth'");
            c = 0;
        }
        palette[first + i] = c;
    }
    for (u32 i = first + length; i < IMG_PALETTE_ENTRIES; ++i)
        palette[i] = 0xFF000000u;
}

// The data must have passed ImgTgaProbe, and format and dims must be what it reported: sizes are
// only asserted here.
void ImgTgaRead(const void *data, unsigned bytes, unsigned format, const Coord2u *dims,
                unsigned levels, void **levelBits, u32 *palette) {
    ASSERT(levels == 1);
    const u8 *p = (const u8 *)data;
    Header h;
    ParseHeader(p, &h);
    if (h.mapped && palette)
        ImgTgaReadPalette(palette, p + HEADER_BYTES + h.idLength, h.mapFirst, h.mapLength,
                          h.mapEntrySize);

    // term is where the pixel data must end: the footer's start, or a smaller nonzero offset found
    // in it. In a file of 1000 bytes with offsets 900 and 0 it goes from 1000 to 974 to 900.
    u64 term = bytes;
    if (HasFooter(p, bytes)) {
        term = bytes - FOOTER_BYTES;
        // Both offsets are loaded before the first pass, so lowering term doesn't move the second
        // load.
        for (u32 offset : {LoadU32Le(p + term), LoadU32Le(p + term + 4)})
            if (offset && offset < term)
                term = offset;
    }

    u32 bpp = ImgFmtGetBitsPerPixel(format) / 8;
    ASSERT(bpp == (h.depth + 7) / 8);
    PixelOrder order = {(u8 *)levelBits[0], *dims, bpp, (h.descriptor & DESC_TOP_DOWN) != 0,
                        (h.descriptor & DESC_RIGHT_TO_LEFT) != 0};
    u64 pixels = (u64)dims->x * dims->y;
    u64 offset = h.pixelOffset;
    if (!h.rle) {
        ASSERT(offset + dims->y * ((u64)dims->x * bpp) <= term);
        for (u64 i = 0; i < pixels; ++i, offset += bpp)
            memcpy(order.At(i), p + offset, bpp);
        return;
    }
    // Packets run across rows; what the data doesn't reach stays 0.
    memset(levelBits[0], 0, pixels * bpp);
    u64 i = 0;
    while (i < pixels && offset < term) {
        u32 header = p[offset++];
        u32 count = (header & 127) + 1;
        if (header & 128) {
            if (offset + bpp > term)
                break;
            for (u32 k = 0; k < count && i < pixels; ++k)
                memcpy(order.At(i++), p + offset, bpp);
            offset += bpp;
        } else {
            for (u32 k = 0; k < count && i < pixels && offset + bpp <= term; ++k, offset += bpp)
                memcpy(order.At(i++), p + offset, bpp);
        }
    }
}

// Runs of two or more equal pixels become run packets and the rest gathers in raw ones; both may
// cross row ends. A return value above outEnd - out means the output was cut short.
u64 ImgTgaRleEncode(u8 *out, const u8 *outEnd, const u8 *lastRow, unsigned bytesPerPixel,
                    const Coord2u *dims) {
    u64 rowBytes = (u64)dims->x * bytesPerPixel;
    u64 pixels = (u64)dims->x * dims->y;
    auto pixel = [&](u64 i) {
        return lastRow - (i / dims->x) * rowBytes + (i % dims->x) * bytesPerPixel;
    };
    u64 count = 0;
    // count goes on growing past outEnd, which is how the full length is known though nothing more
    // is stored.
    auto put = [&](const u8 *src, u32 n) {
        for (u32 k = 0; k < n; ++k, ++count)
            if (out + count < outEnd)
                out[count] = src[k];
    };
    u64 rawAt = 0;
    u32 rawLen = 0;  // pixels in the open raw packet, 0 when none is open
    for (u64 i = 0; i < pixels;) {
        const u8 *cur = pixel(i);
        u32 equal = 0;
        while (equal < MAX_PACKET - 1 && i + 1 + equal < pixels &&
               !memcmp(pixel(i + 1 + equal), cur, bytesPerPixel))
            ++equal;
        if (equal) {
            // Five equal 3-byte pixels give equal = 4, header 0x84 and one value: 4 bytes instead
            // of 15.
            u8 h = (u8)(0x80 | equal);
            put(&h, 1);
            put(cur, bytesPerPixel);
            rawLen = 0;
            i += equal + 1;
            continue;
        }
        // The open packet's header is already out, so it is patched in place: 0, then 1, then 2 as
        // pixels join. The bound is tested again because that header may not have fitted.
        if (rawLen && rawLen < MAX_PACKET) {
            ++rawLen;
            if (out + rawAt < outEnd)
                out[rawAt] = (u8)(rawLen - 1);
        } else {
            rawAt = count;
            rawLen = 1;
            u8 h = 0;
            put(&h, 1);
        }
        put(cur, bytesPerPixel);
        ++i;
    }
    return count;
}

BOOL ImgTgaWrite(void **levelBits, const u32 *palette, unsigned format, const Coord2u *dims,
                 unsigned levels, TArray<u8> *out) {
    if (levels != 1)
        return FALSE;
    switch (format) {
    case GR_FORMAT_ARGB8888:
    case GR_FORMAT_ARGB1555:
    case GR_FORMAT_RGB888:
    case GR_FORMAT_RGB555:
    case GR_FORMAT_L8:
    case GR_FORMAT_A8:
    case GR_FORMAT_P8:
        break;
    default:
        return FALSE;
    }
    // The header keeps sides in 16 bits.
    if (!dims->x || !dims->y || dims->x > 0xFFFF || dims->y > 0xFFFF)
        return FALSE;
    BOOL paletted = format == GR_FORMAT_P8;
    // Entries take 4 bytes only if the palette has alpha, otherwise 3, making the map 1024 or 768
    // bytes.
    BOOL mapAlpha = paletted && palette && ImgPalHasAlpha(palette);
    u32 entryBytes = mapAlpha ? 4 : 3;
    u32 mapBytes = paletted ? IMG_PALETTE_ENTRIES * entryBytes : 0;
    u32 bpp = ImgFmtGetBitsPerPixel(format) / 8;
    u64 rowBytes = (u64)dims->x * bpp;
    u64 pixelBytes = dims->y * rowBytes;
    u64 total = HEADER_BYTES + mapBytes + pixelBytes + FOOTER_BYTES;
    if (total > 0xFFFFFFFFu)
        return FALSE;
    out->SetCount((unsigned)total);
    u8 *p = out->Ptr();
    memset(p, 0, HEADER_BYTES);
    p[1] = paletted ? 1 : 0;
    p[2] = (u8)(paletted ? TYPE_MAPPED
                         : (format == GR_FORMAT_L8 || format == GR_FORMAT_A8) ? TYPE_GREY
                                                                              : TYPE_TRUE);
    if (paletted) {
        StoreU16Le(p + 5, IMG_PALETTE_ENTRIES);
        p[7] = (u8)(entryBytes * 8);
    }
    StoreU16Le(p + 12, (u16)dims->x);
    StoreU16Le(p + 14, (u16)dims->y);
    p[16] = (u8)(bpp * 8);
    // Both direction bits stay clear, so the file runs bottom-up and left to right, the order in
    // which the pixels are written below.
    p[17] = (u8)(paletted ? 8 : ImgFmtGetAlphaBits(format));
    u8 *map = p + HEADER_BYTES;
    for (u32 i = 0; paletted && i < IMG_PALETTE_ENTRIES; ++i) {
        u32 c = palette ? palette[i] : 0xFF000000u;
        u8 entry[4] = {(u8)c, (u8)(c >> 8), (u8)(c >> 16), (u8)(c >> 24)};
        memcpy(map + i * entryBytes, entry, entryBytes);
    }

    u8 *pixels = map + mapBytes;
    const u8 *lastRow = (const u8 *)levelBits[0] + (dims->y - 1) * rowBytes;
    u64 coded = ImgTgaRleEncode(pixels, pixels + pixelBytes, lastRow, bpp, dims);
    u64 used = pixelBytes;
    // Only a length below pixelBytes is accepted, which also proves that no packet was cut off at
    // outEnd. Otherwise the raw rows overwrite whatever packets were stored.
    if (coded < pixelBytes) {
        p[2] |= TYPE_RLE;
        used = coded;
    } else {
        ASSERT(HEADER_BYTES + mapBytes + dims->y * rowBytes <= total);
        for (u32 r = 0; r < dims->y; ++r)
            memcpy(pixels + r * rowBytes, lastRow - r * rowBytes, rowBytes);
    }
    u8 *footer = pixels + used;
    // Two zero offsets: ImgTgaRead then ends the pixel data at the footer itself.
    memset(footer, 0, 8);
    memcpy(footer + 8, SIGNATURE, SIGNATURE_BYTES);
    out->SetCountFewer((unsigned)(footer + FOOTER_BYTES - p));
    return TRUE;
}
