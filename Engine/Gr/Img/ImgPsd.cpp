/*
 * Reads the flattened picture of a layered-image file into interleaved pixels, writes such files
 * uncompressed, and dumps raw level data. ImgPsdProbe does the checking: it has Parse locate the
 * image data and, for run-length files, has DecodeRow go through the rows to be read without
 * storing them. ImgPsdRead repeats the same steps with a destination and only asserts their
 * success, so it needs the probed data and the format and size the probe returned. ChannelByte
 * maps file planes to pixel bytes for both reading and writing.
 */
#include "Engine/Gr/Img/ImgPsd.h"

#include <string.h>

#include "Base/Os/ByteOrder.h"
#include "Engine/Gr/Img/ImgCalc.h"
#include "Engine/Gr/Img/ImgMem.h"

namespace {

constexpr u32 PSD_SIGNATURE  = 0x38425053;  // "8BPS"
constexpr u32 PSD_MODE_GREY  = 1;
constexpr u32 PSD_MODE_INDEX = 2;
constexpr u32 PSD_MODE_RGB   = 3;
constexpr u32 PSD_COMP_RAW   = 0;
constexpr u32 PSD_COMP_RLE   = 1;
constexpr u32 PALETTE_BYTES  = 0x300;
constexpr u32 MAX_CHANNELS   = 4;

u32 LoadU16Be(const u8 *p) {
    return (u32)p[0] << 8 | p[1];
}
void StoreU16Be(u8 *p, u32 v) {
    p[0] = (u8)(v >> 8);
    p[1] = (u8)v;
}

// Byte of a pixel that holds a channel.
u32 ChannelByte(u32 channel, u32 stride) {
    // Planes come as red, green, blue, alpha, while a pixel in memory is blue, green, red, alpha:
    // channel 0 goes to byte 2. The channel must be below MAX_CHANNELS; a one-byte pixel doesn't
    // use the table.
    static const u8 s_colour[MAX_CHANNELS] = {2, 1, 0, 3};
    return stride == 1 ? 0 : s_colour[channel];
}

// Where the parts of a file lie; every offset is checked against the file.
struct Layout {
    u32 channels;      // in the file
    // May be less than channels: a grey file with an extra channel has 2 in the file and 1 read.
    u32 readChannels;  // placed in memory
    u32 colorModeLength;
    u64 compressionOffset;
    u32 compression;
    u64 dataOffset;    // the planes, or the row-count table
};

BOOL Parse(const u8 *p, unsigned bytes, unsigned format, Layout *l) {
    // Needs at least 30 bytes, which the probe makes sure of before calling.
    l->channels = LoadU16Be(p + 12);
    l->readChannels = ImgFmtGetBitsPerPixel(format) / 8;
    l->colorModeLength = LoadU32Be(p + 26);
    // Offsets are 64-bit, so a section length near 4 GB fails the checks against the file size and
    // doesn't wrap round to a small offset.
    u64 offset = 30 + (u64)l->colorModeLength;
    // Two sections follow the colour data, each a 4-byte length and that many bytes. They are
    // stepped over unread.
    for (int section = 0; section < 2; ++section) {
        if (offset + 4 > bytes)
            return FALSE;
        offset += 4 + (u64)LoadU32Be(p + offset);
    }
    if (offset + 2 > bytes)
        return FALSE;
    l->compressionOffset = offset;
    l->compression = LoadU16Be(p + offset);
    l->dataOffset = offset + 2;
    return TRUE;
}

// Decodes one PackBits row; FALSE when its codes don't give exactly width bytes or don't end
// exactly at its byte count. dest NULL only checks.
BOOL DecodeRow(const u8 *src, u32 count, u32 width, u8 *dest, u32 step) {
    const u8 *end = src + count;
    u32 x = 0;
    while (src < end) {
        u32 h = *src++;
        // Below 128 the byte announces h + 1 literal values: 0 is followed by one, 127 by 128.
        if (h < 128) {
            u32 n = h + 1;
            if ((u64)(end - src) < n || x + n > width)
                return FALSE;
            for (u32 i = 0; i < n; ++i, ++x)
                if (dest)
                    dest[x * step] = src[i];
            src += n;
        } else {
            // Otherwise one value is repeated: 255 gives 2 copies, 254 gives 3.
            u32 n = 257 - h;
            // The value byte must still belong to this row; reading on would take it from the next
            // one.
            if (src == end || x + n > width)
                return FALSE;
            u8 v = *src++;
            for (u32 i = 0; i < n; ++i, ++x)
                if (dest)
                    dest[x * step] = v;
        }
    }
    // Going past width was refused above, so this catches rows that come out short.
    return x == width;
}

}  // namespace

BOOL ImgPsdProbe(const void *data, unsigned bytes, unsigned *format, Coord2u *dims,
                 unsigned *levels) {
    const u8 *p = (const u8 *)data;
    if (bytes < 26 || LoadU32Be(p) != PSD_SIGNATURE)
        return FALSE;
    // The depth must be 8 bits, as the planes are handled as one byte per sample.
    if (LoadU16Be(p + 4) != 1 || LoadU16Be(p + 22) != 8)
        return ImgCodecRefuse("PSD", "unsupported version or depth");
    u32 channels = LoadU16Be(p + 12);
    u32 mode = LoadU16Be(p + 24);
    unsigned fmt;
    if (mode == PSD_MODE_GREY && channels >= 1)
        fmt = GR_FORMAT_L8;  // read from channel 0
    else if (mode == PSD_MODE_INDEX && channels == 1)
        fmt = GR_FORMAT_P8;
    else if (mode == PSD_MODE_RGB && channels == 3)
        fmt = GR_FORMAT_RGB888;
    else if (mode == PSD_MODE_RGB && channels >= 4)
        fmt = GR_FORMAT_ARGB8888;
    else
        return ImgCodecRefuse("PSD", "unsupported colour mode or channels");
    // The file stores the height before the width.
    Coord2u d = {LoadU32Be(p + 18), LoadU32Be(p + 14)};
    if (!ImgSizeAllowed(fmt, &d, 1))
        return ImgCodecRefuse("PSD", "zero or too large sides");
    if (bytes < 30)
        return ImgCodecRefuse("PSD", "truncated header");
    Layout l;
    if (!Parse(p, bytes, fmt, &l))
        return ImgCodecRefuse("PSD", "section lengths past the end");
    // The reader takes 768 bytes of palette from this section, so no other length will do.
    if (fmt == GR_FORMAT_P8 && l.colorModeLength != PALETTE_BYTES)
        return ImgCodecRefuse("PSD", "indexed file without a 256-colour table");

    u64 plane = (u64)d.x * d.y;
    // Raw planes follow one another in full, so only those that will be read have to be present.
    if (l.compression == PSD_COMP_RAW) {
        if (l.dataOffset + plane * l.readChannels > bytes)
            return ImgCodecRefuse("PSD", "image data too short");
    } else if (l.compression == PSD_COMP_RLE) {
        // The table has a two-byte count for each row of every channel in the file, even those not
        // read, and the codes start after all of it.
        u64 rows = (u64)l.channels * d.y;
        u64 codes = l.dataOffset + rows * 2;
        if (codes > bytes)
            return ImgCodecRefuse("PSD", "row table past the end");
        // Planes are stored in channel order, so the rows to be read come first and checking can
        // stop after them.
        for (u64 row = 0; row < (u64)l.readChannels * d.y; ++row) {
            u32 count = LoadU16Be(p + l.dataOffset + row * 2);
            if (codes + count > bytes || !DecodeRow(p + codes, count, d.x, NULL, 1))
                return ImgCodecRefuse("PSD", "bad run-length row");
            codes += count;
        }
    } else {
        return ImgCodecRefuse("PSD", "unsupported compression");
    }
    *format = fmt;
    *dims = d;
    *levels = 1;
    return TRUE;
}

void ImgPsdRead(const void *data, unsigned bytes, unsigned format, const Coord2u *dims,
                unsigned levels, void **levelBits, u32 *palette) {
    ASSERT(levels == 1);
    const u8 *p = (const u8 *)data;
    Layout l;
    BOOL parsed = Parse(p, bytes, format, &l);
    ASSERT(parsed);
    if (palette && format == GR_FORMAT_P8) {
        ASSERT(l.colorModeLength == 0x300);
        // The colour table is planar: 256 reds, then 256 greens, then 256 blues. It has no alpha,
        // so entries are made opaque.
        const u8 *table = p + 30;
        for (u32 i = 0; i < IMG_PALETTE_ENTRIES; ++i)
            palette[i] = 0xFF000000u | (u32)table[i] << 16 | (u32)table[256 + i] << 8 |
                         table[512 + i];
    }
    ASSERT((l.compression == PSD_COMP_RAW) || (l.compression == PSD_COMP_RLE));

    u32 stride = l.readChannels;
    u8 *dest = (u8 *)levelBits[0];
    u64 plane = (u64)dims->x * dims->y;
    if (l.compression == PSD_COMP_RAW) {
        for (u32 c = 0; c < stride; ++c) {
            // Plane c starts after c whole planes, and its samples are spread stride bytes apart
            // in the pixels.
            const u8 *src = p + l.dataOffset + c * plane;
            u8 *out = dest + ChannelByte(c, stride);
            for (u64 i = 0; i < plane; ++i)
                out[i * stride] = src[i];
        }
        return;
    }
    const u8 *table = p + l.dataOffset;
    // Skips the counts of all channels in the file, not just of those read, as the probe does.
    const u8 *codes = table + (u64)l.channels * dims->y * 2;
    for (u32 c = 0; c < stride; ++c) {
        for (u32 y = 0; y < dims->y; ++y) {
            u32 count = LoadU16Be(table + ((u64)c * dims->y + y) * 2);
            BOOL rowOk = DecodeRow(codes, count, dims->x,
                                   dest + (u64)y * dims->x * stride + ChannelByte(c, stride),
                                   stride);
            ASSERT(rowOk);
            // Rows have no offsets of their own; each starts where the counts before it add up to,
            // so they must be taken in order.
            codes += count;
        }
    }
}

BOOL ImgPsdWrite(void **levelBits, const u32 *palette, unsigned format, const Coord2u *dims,
                 unsigned levels, TArray<u8> *out) {
    u32 mode;
    switch (format) {
    case GR_FORMAT_ARGB8888:
    case GR_FORMAT_RGB888:
        mode = PSD_MODE_RGB;
        break;
    case GR_FORMAT_L8:
        mode = PSD_MODE_GREY;
        break;
    case GR_FORMAT_P8:
        mode = PSD_MODE_INDEX;
        break;
    default:
        return FALSE;
    }
    if (levels != 1)
        return FALSE;
    u32 channels = ImgFmtGetBitsPerPixel(format) / 8;
    u32 paletteBytes = format == GR_FORMAT_P8 ? PALETTE_BYTES : 0;
    u64 plane = (u64)dims->x * dims->y;
    // Header, colour table, the two empty sections and the compression word.
    u64 header = 26 + 4 + paletteBytes + 4 + 4 + 2;
    u64 total = header + plane * channels;
    // The array's count is 32-bit, so a larger total is refused before the cast could cut it.
    if (total > 0xFFFFFFFFu)
        return FALSE;
    out->SetCount((unsigned)total);
    u8 *o = out->Ptr();
    // The zeros also serve as the two empty section lengths and as the compression word, where 0
    // means raw. The pixel bytes aren't cleared because the loop at the end writes each of them.
    memset(o, 0, header);
    StoreU32Be(o, PSD_SIGNATURE);
    StoreU16Be(o + 4, 1);
    StoreU16Be(o + 12, channels);
    StoreU32Be(o + 14, dims->y);
    StoreU32Be(o + 18, dims->x);
    StoreU16Be(o + 22, 8);
    StoreU16Be(o + 24, mode);
    StoreU32Be(o + 26, paletteBytes);
    for (u32 i = 0; paletteBytes && i < IMG_PALETTE_ENTRIES; ++i) {
        u32 c = palette ? palette[i] : 0;
        o[30 + i] = (u8)(c >> 16);
        o[30 + 256 + i] = (u8)(c >> 8);
        o[30 + 512 + i] = (u8)c;
    }
    const u8 *src = (const u8 *)levelBits[0];
    u8 *dest = o + header;
    // Writes one whole plane after another, picking every channels-th byte of the interleaved
    // pixels.
    for (u32 c = 0; c < channels; ++c) {
        const u8 *in = src + ChannelByte(c, channels);
        for (u64 i = 0; i < plane; ++i)
            *dest++ = in[i * channels];
    }
    return TRUE;
}

BOOL ImgRawWrite(void **levelBits, const u32 *, unsigned format, const Coord2u *dims,
                 unsigned levels, TArray<u8> *out) {
    // The range test comes before ImgFmtClassify is given the format. Paletted formats are refused
    // because only the level's bytes are written and the palette would be lost.
    if (levels != 1 || format >= GR_FORMATS || (ImgFmtClassify(format) & IMG_FMT_PALETTED))
        return FALSE;
    u64 size = ImgCalcLevelBytes(format, dims, 0);
    if (size > 0xFFFFFFFFu)
        return FALSE;
    out->Assign((const u8 *)levelBits[0], (unsigned)size);
    return TRUE;
}
