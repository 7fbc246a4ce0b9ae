/*
 * Decodes and encodes 8-bit run-length images and their multi-page form, as tightly packed levels
 * in memory. The probes do the checking: Probe tests one page's header, palette marker and size,
 * and ImgDcxProbe runs it on the pages its table lists and compares them as a mip chain. The
 * readers repeat little of that, so they must get the same data together with the format, size and
 * level count that a successful probe returned. The DCX reader and writer hand each page to the
 * PCX functions as a one-level image.
 */
#include "Engine/Gr/Img/ImgPcx.h"

#include <string.h>

#include "Base/Os/ByteOrder.h"
#include "Engine/Gr/Img/ImgCalc.h"
#include "Engine/Gr/Img/ImgMem.h"

namespace {

constexpr u32 HEADER_BYTES  = 128;
// One marker byte and 256 palette entries of three bytes: 1 + 3 * 256 = 769.
constexpr u32 FOOTER_BYTES  = 769;
constexpr u8  MANUFACTURER  = 10;
constexpr u8  SIGNATURE2    = 12;
constexpr u8  RUN_CODE      = 0xC0;
// A run code spends its top two bits on the mark, which leaves six bits for the length.
constexpr u32 MAX_RUN       = 63;
constexpr u32 DCX_MAGIC     = 0x3ADE68B1;
constexpr u32 MAX_DCX_LEVELS = 12;

// A probe without its log line: DCX checks its pages with it.
BOOL Probe(const u8 *p, unsigned bytes, unsigned *format, Coord2u *dims, const char **why) {
    // The length test must come first, as the header reads below go up to byte 69. A failure here
    // leaves *why alone, so a caller can tell data that isn't PCX from a PCX that is refused.
    if (bytes < HEADER_BYTES || p[0] != MANUFACTURER)
        return FALSE;
    u32 xMin = LoadU16Le(p + 4), yMin = LoadU16Le(p + 6);
    u32 xMax = LoadU16Le(p + 8), yMax = LoadU16Le(p + 10);
    u32 planes = p[65], palInfo = LoadU16Le(p + 68);
    // The bounds are inclusive: 0 to 319 is 320 wide. Bytes per plane line must equal the width,
    // so the reader never has padding to skip; as that field has 16 bits, a width of 65,536 is
    // refused too.
    if (p[1] < 5 || p[2] != 1 || p[3] != 8 || xMin > xMax || yMin > yMax || p[64] ||
        (planes != 1 && planes != 3) || LoadU16Le(p + 66) != xMax - xMin + 1 ||
        (palInfo != 1 && palInfo != 2)) {
        *why = "unsupported header";
        return FALSE;
    }
    unsigned fmt;
    if (planes == 3) {
        fmt = GR_FORMAT_RGB888;
    } else if (palInfo == 2) {
        fmt = GR_FORMAT_L8;
    } else {
        // The palette is found by counting back from the end, so bytes must be the exact length of
        // this page.
        if (bytes < HEADER_BYTES + FOOTER_BYTES || p[bytes - FOOTER_BYTES] != SIGNATURE2) {
            *why = "no palette";
            return FALSE;
        }
        fmt = GR_FORMAT_P8;
    }
    Coord2u d = {xMax - xMin + 1, yMax - yMin + 1};
    if (!ImgSizeAllowed(fmt, &d, 1)) {
        *why = "image too large";
        return FALSE;
    }
    // At least one code per plane line.
    if (bytes < HEADER_BYTES + (u64)planes * d.y + (fmt == GR_FORMAT_P8 ? FOOTER_BYTES : 0)) {
        *why = "image data too short";
        return FALSE;
    }
    *format = fmt;
    *dims = d;
    return TRUE;
}

// Appends one coded plane line.
void EncodeLine(TArray<u8> *out, const u8 *src, u32 width, u32 step) {
    // Samples of one plane lie step bytes apart. Five samples of 0x10 become C5 10. Runs stop at
    // the end of the line, as each call starts afresh.
    for (u32 x = 0; x < width;) {
        u8 v = src[x * step];
        u32 run = 1;
        while (run < MAX_RUN && x + run < width && src[(x + run) * step] == v)
            ++run;
        // A lone value of 0xC0 or more would read back as a run code, so it is written as a run of
        // one: C5 becomes C1 C5.
        if (run > 1 || v >= RUN_CODE)
            out->Add((u8)(RUN_CODE | run));
        out->Add(v);
        x += run;
    }
}

}  // namespace

BOOL ImgPcxProbe(const void *data, unsigned bytes, unsigned *format, Coord2u *dims,
                 unsigned *levels) {
    const char *why = NULL;
    if (!Probe((const u8 *)data, bytes, format, dims, &why))
        return why ? ImgCodecRefuse("PCX", why) : FALSE;
    *levels = 1;
    return TRUE;
}

void ImgPcxRead(const void *data, unsigned bytes, unsigned format, const Coord2u *dims,
                unsigned levels, void **levelBits, u32 *palette) {
    ASSERT(levels == 1);
    const u8 *p = (const u8 *)data;
    u32 planes = p[65];
    const u8 *src = p + HEADER_BYTES;
    // The palette is kept out of the coded data, so short image data can't run on into it.
    const u8 *end = p + bytes - (format == GR_FORMAT_P8 ? FOOTER_BYTES : 0);
    // Past the end this yields zeros, which count as single samples, so truncated data leaves the
    // rest of the image 0 and the loops still finish.
    auto next = [&]() -> u8 { return src < end ? *src++ : 0; };
    u8 *dest = (u8 *)levelBits[0];
    u64 pitch = (u64)dims->x * planes;
    for (u32 y = 0; y < dims->y; ++y) {
        for (u32 j = 0; j < planes; ++j) {
            // The file stores red, green and blue lines in turn while a pixel in memory starts
            // with blue, so plane 0 goes to byte 2 of three. With one plane the offset is 0.
            u8 *line = dest + y * pitch + (planes - 1 - j);
            for (u32 x = 0; x < dims->x;) {
                u8 c = next();
                u32 count = 1;
                if (c >= RUN_CODE) {
                    count = c & 0x3F;
                    c = next();
                }
                // A run that is longer than the line is cut off here and not carried into the next
                // one. A count of 0 writes nothing, but its two bytes are consumed.
                for (; count && x < dims->x; --count, ++x)
                    line[x * planes] = c;
            }
        }
    }
    if (format == GR_FORMAT_P8 && palette) {
        const u8 *footer = p + bytes - FOOTER_BYTES;
        ASSERT(footer[0] == SIGNATURE2);
        for (u32 i = 0; i < IMG_PALETTE_ENTRIES; ++i) {
            const u8 *e = footer + 1 + 3 * i;
            palette[i] = 0xFF000000u | (u32)e[0] << 16 | (u32)e[1] << 8 | e[2];
        }
    }
}

BOOL ImgPcxWrite(void **levelBits, const u32 *palette, unsigned format, const Coord2u *dims,
                 unsigned levels, TArray<u8> *out) {
    if (levels != 1 ||
        (format != GR_FORMAT_RGB888 && format != GR_FORMAT_L8 && format != GR_FORMAT_P8))
        return FALSE;
    // The header keeps sides in 16 bits.
    if (!dims->x || !dims->y || dims->x > 0xFFFF || dims->y > 0x10000)
        return FALSE;
    u32 planes = ImgFmtGetBitsPerPixel(format) / 8;
    out->SetCount(HEADER_BYTES);
    out->Zero(0, HEADER_BYTES);
    u8 *h = out->Ptr();
    h[0] = MANUFACTURER;
    h[1] = 5;
    h[2] = 1;
    h[3] = 8;
    // The lower bounds stay 0 from the clearing above, so the upper ones are side - 1.
    StoreU16Le(h + 8, (u16)(dims->x - 1));
    StoreU16Le(h + 10, (u16)(dims->y - 1));
    StoreU16Le(h + 12, 72);
    StoreU16Le(h + 14, 72);
    h[65] = (u8)planes;
    StoreU16Le(h + 66, (u16)dims->x);
    StoreU16Le(h + 68, format == GR_FORMAT_L8 ? 2 : 1);

    const u8 *src = (const u8 *)levelBits[0];
    u64 pitch = (u64)dims->x * planes;
    for (u32 y = 0; y < dims->y; ++y)
        for (u32 j = 0; j < planes; ++j)
            EncodeLine(out, src + y * pitch + (planes - 1 - j), dims->x, planes);

    // Grey images get a palette too, a ramp where entry i is (i, i, i). A P8 image without a
    // palette gets a black one.
    if (planes == 1) {
        unsigned at = out->Count();
        out->SetCount(at + FOOTER_BYTES);
        out->Zero(at, FOOTER_BYTES);
        // The pointer is taken again after SetCount, since growing the array may move its storage.
        u8 *footer = out->Ptr() + at;
        footer[0] = SIGNATURE2;
        for (u32 i = 0; i < IMG_PALETTE_ENTRIES; ++i) {
            u32 c = format == GR_FORMAT_L8 ? i * 0x010101u : (palette ? palette[i] : 0);
            footer[1 + 3 * i] = (u8)(c >> 16);
            footer[2 + 3 * i] = (u8)(c >> 8);
            footer[3 + 3 * i] = (u8)c;
        }
        // The header has room for 16 colours at byte 16; it gets the last 16 of the palette,
        // entries 240 to 255.
        memcpy(out->Ptr() + 16, footer + 1 + 3 * 240, 48);
    }
    return TRUE;
}

BOOL ImgDcxProbe(const void *data, unsigned bytes, unsigned *format, Coord2u *dims,
                 unsigned *levels) {
    const u8 *p = (const u8 *)data;
    // The smallest table is the magic, one offset and the closing zero, 12 bytes.
    if (bytes <= 11 || LoadU32Le(p) != DCX_MAGIC)
        return FALSE;
    u32 pages = 0;
    u32 offsets[IMG_DCX_MAX_PAGES];
    while (pages < IMG_DCX_MAX_PAGES) {
        // The entry is checked before it is read. The table ends at a zero offset, or without one
        // after IMG_DCX_MAX_PAGES entries.
        if (4 + 4 * (u64)pages + 4 > bytes)
            return ImgCodecRefuse("DCX", "page table past the end");
        u32 offset = LoadU32Le(p + 4 + 4 * pages);
        if (!offset)
            break;
        // Offsets must strictly rise because the start of a page serves as the end of the one
        // before.
        if (pages && offset <= offsets[pages - 1])
            return ImgCodecRefuse("DCX", "page offsets out of order");
        offsets[pages++] = offset;
    }
    if (!pages)
        return ImgCodecRefuse("DCX", "no pages");

    unsigned fmt = GR_FORMATS;
    Coord2u d0 = {}, prev = {};
    for (u32 i = 0; i < pages; ++i) {
        u64 end = i + 1 < pages ? offsets[i + 1] : bytes;
        // A page may not start inside the magic and offsets, and the last one runs to the end of
        // the file.
        if (offsets[i] < 4 * (u64)pages + 4 || end > bytes || offsets[i] >= end)
            return ImgCodecRefuse("DCX", "page outside the file");
        unsigned pageFormat;
        Coord2u pageDims;
        // Probe gives no reason when a page isn't PCX at all, so this default is reported then.
        const char *why = "bad page";
        if (!Probe(p + offsets[i], (unsigned)(end - offsets[i]), &pageFormat, &pageDims, &why))
            return ImgCodecRefuse("DCX", why);
        if (i == 0) {
            fmt = pageFormat;
            d0 = pageDims;
        } else {
            // Each side halves, rounding down but not below 1: 5 x 1 must be followed by 2 x 1.
            Coord2u want = {prev.x > 1 ? prev.x >> 1 : 1, prev.y > 1 ? prev.y >> 1 : 1};
            if (pageFormat != fmt || pageDims.x != want.x || pageDims.y != want.y)
                return ImgCodecRefuse("DCX", "pages don't form a mip chain");
        }
        prev = pageDims;
    }
    // 1 x 1 pages may repeat; the image block holds at most the chain.
    u32 n = pages;
    u32 chain = ImgCalcLevelCount(&d0);
    if (n > chain)
        n = chain;
    // Twelve levels take a side of 2048 down to 1; the smaller levels of a larger image are left
    // out.
    if (n > MAX_DCX_LEVELS)
        n = MAX_DCX_LEVELS;
    // Probe tested the pages one at a time; this tests the levels together.
    if (!ImgSizeAllowed(fmt, &d0, n))
        return ImgCodecRefuse("DCX", "image too large");
    *format = fmt;
    *dims = d0;
    *levels = n;
    return TRUE;
}

void ImgDcxRead(const void *data, unsigned bytes, unsigned format, const Coord2u *dims,
                unsigned levels, void **levelBits, u32 *palette) {
    const u8 *p = (const u8 *)data;
    for (u32 i = 0; i < levels; ++i) {
        u32 offset = LoadU32Le(p + 4 + 4 * i);
        // The next offset is taken from the table even for the last level read, because pages
        // beyond levels may follow. A zero there, or a full table, means the page ends with the
        // file. A wrong end would misplace the palette.
        u32 end = i + 1 < IMG_DCX_MAX_PAGES ? LoadU32Le(p + 8 + 4 * i) : 0;
        if (!end)
            end = bytes;
        Coord2u d;
        ImgCalcLevelDims(&d, dims, i);
        // Each P8 page fills the same palette, so the one from the last level read remains.
        ImgPcxRead(p + offset, end - offset, format, &d, 1, &levelBits[i], palette);
    }
}

BOOL ImgDcxWrite(void **levelBits, const u32 *palette, unsigned format, const Coord2u *dims,
                 unsigned levels, TArray<u8> *out) {
    if (levels < 1 || levels > IMG_DCX_MAX_PAGES)
        return FALSE;
    // A table that isn't full needs a closing zero. Three levels take 4 + 12 + 4 = 20 bytes, so
    // the first page starts at 20.
    u32 table = 4 + 4 * levels + (levels < IMG_DCX_MAX_PAGES ? 4 : 0);
    out->SetCount(table);
    out->Zero(0, table);
    StoreU32Le(out->Ptr(), DCX_MAGIC);
    TArray<u8> page;
    for (u32 i = 0; i < levels; ++i) {
        // The offset is recorded before the page is appended, while Count() is still its start.
        // Ptr() is fetched anew each time because appending may move the storage.
        StoreU32Le(out->Ptr() + 4 + 4 * i, out->Count());
        Coord2u d;
        ImgCalcLevelDims(&d, dims, i);
        page.SetCount(0);
        if (!ImgPcxWrite(&levelBits[i], palette, format, &d, 1, &page))
            return FALSE;
        out->AddArray(page);
    }
    return TRUE;
}
