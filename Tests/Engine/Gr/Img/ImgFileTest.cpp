/*
 * Tests the image codecs for BMP, PCX, DCX, PSD, TGA, DDS and JPEG, both on stored fixtures and on
 * files built byte by byte. The reading path is shared: a codec is picked by extension, its probe
 * reports format, sides and level count, an Image is allocated from that answer, and the codec's
 * read function fills it. Files made by the writers go back through the same path or through an
 * independent decoder, so that a mistake shared by reader and writer can still show. Small builder
 * functions produce minimal valid files, which the tests then change a few bytes at a time to
 * reach one rule each.
 */
#include <gtest/gtest.h>

#include <math.h>
#include <setjmp.h>
#include <stdio.h>
#include <string.h>

#include <jpeglib.h>

#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "Base/Os/ByteOrder.h"
#include "Base/Os/Mem.h"
#include "Engine/Gr/Img/ImgBmp.h"
#include "Engine/Gr/Img/ImgCalc.h"
#include "Engine/Gr/Img/ImgDds.h"
#include "Engine/Gr/Img/ImgDxt.h"
#include "Engine/Gr/Img/ImgJpeg.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "Engine/Gr/Img/ImgPcx.h"
#include "Engine/Gr/Img/ImgPsd.h"
#include "Engine/Gr/Img/ImgTga.h"
#include "Tests/TestSupport.h"

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#define STBI_ONLY_TGA
#define STBI_ONLY_PSD
#define STBI_NO_STDIO
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#include <stb/stb_image.h>

namespace ImgFileTestNs {
#pragma GCC diagnostic pop

namespace {

typedef std::vector<u8> Bytes;

// An image block freed with the test.
struct Image {
    // Table of level pointers, and also the handle of the allocation: freeing it is the only
    // release made, so the palette and the level pointers must not be used after it goes.
    void **bits = nullptr;
    u32 *palette = nullptr;
    // GR_FORMATS stands for "no format" here and in the test tables, where it marks a file that
    // must be refused.
    unsigned format = GR_FORMATS;
    Coord2u dims = {};
    unsigned levels = 0;
    Image() = default;
    Image(unsigned f, Coord2u d, unsigned n = 1) { Alloc(f, d, n); }
    // A copy would hold the same pointer, and the two destructors would free the block twice.
    Image(const Image &) = delete;
    ~Image() {
        if (bits)
            MemFree(bits);
    }
    // Frees the earlier block first, so one Image can be loaded several times in a test. Pointers
    // taken from Level() or palette before the call are then stale.
    void Alloc(unsigned f, Coord2u d, unsigned n) {
        if (bits)
            MemFree(bits);
        format = f;
        dims = d;
        levels = n;
        bits = ImgMemAlloc(f, &d, n, &palette);
    }
    u8 *Level(unsigned i = 0) const { return (u8 *)bits[i]; }
    // Whole bytes only: 24 bits give 3, but a block format of 4 bits per pixel would give 0. Block
    // images go through DecodeBlocks instead.
    u32 Bpp() const { return ImgFmtGetBitsPerPixel(format) / 8; }
    // ARGB 8888 of one pixel of level 0 (not for block formats).
    u32 Argb(u32 x, u32 y) const {
        // Rows are taken as packed with no padding, so pixel (1, 2) of a 5-wide RGB 888 image lies
        // at (2 * 5 + 1) * 3 = 33.
        const u8 *p = Level() + ((u64)y * dims.x + x) * Bpp();
        if (format == GR_FORMAT_P8)
            return palette[*p];
        // Must start at 0, because memcpy fills only Bpp() bytes: a 24-bit pixel leaves the top
        // byte untouched. The copy lands in the low bytes on a little-endian machine.
        u32 v = 0;
        memcpy(&v, p, Bpp());
        return ImgFmtConvertPixel(GR_FORMAT_ARGB8888, format, v);
    }
};

typedef BOOL (*Probe)(const void *, unsigned, unsigned *, Coord2u *, unsigned *);

// Fits the DDS probe to the Probe signature by dropping its sixth result, the kind. Cubes and
// volumes are therefore not told apart on this path; tests that care call ImgDdsProbe directly.
BOOL DdsProbe2d(const void *data, unsigned bytes, unsigned *format, Coord2u *dims,
                unsigned *levels) {
    unsigned kind;
    return ImgDdsProbe(data, bytes, format, dims, levels, &kind);
}

// One row per file type. ext includes the dot and must be four characters long, since CodecFor
// compares just the last four characters of a name.
struct Codec {
    const char *ext;
    Probe probe;
    ImgCodecRead read;
};
const Codec s_codecs[] = {
    {".bmp", ImgBmpProbe, ImgBmpRead}, {".pcx", ImgPcxProbe, ImgPcxRead},
    {".dcx", ImgDcxProbe, ImgDcxRead}, {".psd", ImgPsdProbe, ImgPsdRead},
    {".tga", ImgTgaProbe, ImgTgaRead}, {".dds", DdsProbe2d, ImgDdsRead},
};

const Codec *CodecFor(const std::string &name) {
    // The length test comes first because size() - 4 would wrap for a shorter name and compare
    // would throw. The match is case-sensitive, and a bare ".bmp" is also accepted, which tests
    // with in-memory files use.
    for (const Codec &c : s_codecs)
        if (name.size() >= 4 && name.compare(name.size() - 4, 4, c.ext) == 0)
            return &c;
    // Most callers dereference the result at once, so names they pass must end in an extension
    // from the table.
    return nullptr;
}

// Probes and reads the way the loader does; FALSE when the probe refuses.
BOOL Load(const Codec &codec, const Bytes &file, Image *img) {
    unsigned format, levels;
    Coord2u dims;
    // The three results are used only after the probe succeeds; on refusal img keeps whatever it
    // held before.
    if (!codec.probe(file.data(), (unsigned)file.size(), &format, &dims, &levels))
        return FALSE;
    // Storage comes from the probe's answer and must exist before the read, which writes straight
    // into the level pointers and the palette.
    img->Alloc(format, dims, levels);
    codec.read(file.data(), (unsigned)file.size(), format, &dims, levels, img->bits,
               img->palette);
    return TRUE;
}

Bytes ReadFixture(const std::string &name) {
    std::string s = TestReadFile(TestDataPath(("Img/Files/" + name).c_str()));
    return Bytes(s.begin(), s.end());
}

// Level 0 of a block-compressed image as ARGB pixels.
std::vector<u32> DecodeBlocks(const Image &img) {
    unsigned alphaEnc, colorMode;
    // EXPECT and not ASSERT, because a fatal assertion returns with no value and can't be used in
    // a function that returns a vector.
    EXPECT_TRUE(ImgDxtGetModes(img.format, &alphaEnc, &colorMode));
    // Sixteen pixels per block: 4 bits per pixel give 8 bytes and 8 bits give 16.
    u32 blockBytes = ImgFmtGetBitsPerPixel(img.format) * 16 / 8;
    // Rounded up, so partly covered edge blocks count too: a side of 13 takes (13 + 3) / 4 = 4
    // blocks.
    u32 bx = (img.dims.x + 3) / 4, by = (img.dims.y + 3) / 4;
    std::vector<u32> out((size_t)img.dims.x * img.dims.y);
    for (u32 j = 0; j < by; ++j) {
        for (u32 i = 0; i < bx; ++i) {
            // Four words hold the largest block, 16 bytes. An 8-byte block fills only the first
            // two.
            u32 block[4];
            memcpy(block, img.Level() + ((u64)j * bx + i) * blockBytes, blockBytes);
            u32 px[16];
            ImgDxtDecodeBlock(px, block, alphaEnc, colorMode);
            for (u32 k = 0; k < 16; ++k) {
                u32 x = i * 4 + k % 4, y = j * 4 + k / 4;
                // Edge blocks still decode to 4 x 4 pixels; those outside the image are dropped.
                // With a side of 13 the last block keeps one column of its four.
                if (x < img.dims.x && y < img.dims.y)
                    out[(size_t)y * img.dims.x + x] = px[k];
            }
        }
    }
    return out;
}

// Interpolated block colours: decoders may round a third either way.
BOOL Near(u32 a, u32 b) {
    // Written with additions because the values are unsigned: a - b would wrap for 0 and 1. Here 0
    // and 1 pass, while 0 and 2 fail as 0 + 1 < 2.
    return a + 1 >= b && b + 1 >= a;
}

// Each fixture decodes to Pillow's pixels, compared on the bits the file stores.
TEST(ImgFileTest, FixturesDecodeLikeTheReference) {
    // Each manifest row holds the fixture, its reference file, width, height and the compare mode,
    // split at white space. A row that doesn't parse ends the loop, which the count at the end
    // then catches.
    std::istringstream manifest(TestReadFile(TestDataPath("Img/Files/manifest.txt")));
    std::string name, refName, mode;
    u32 w, h;
    int count = 0;
    while (manifest >> name >> refName >> w >> h >> mode) {
        SCOPED_TRACE(name);
        ++count;
        const Codec *codec = CodecFor(name);
        ASSERT_NE(codec, nullptr);
        Bytes file = ReadFixture(name), ref = ReadFixture(refName);
        Image img;
        ASSERT_TRUE(Load(*codec, file, &img));
        ASSERT_EQ(img.dims.x, w);
        ASSERT_EQ(img.dims.y, h);
        // The reference is bare RGBA bytes with no header, so its size must match exactly before
        // the loop below indexes it.
        ASSERT_EQ(ref.size(), (size_t)w * h * 4);
        std::vector<u32> blocks;
        // Block formats have no address per pixel, so level 0 is decoded up front. An empty vector
        // later tells the loop to use Argb().
        if (ImgFmtClassify(img.format) & IMG_FMT_COMPRESSED)
            blocks = DecodeBlocks(img);
        int bad = 0;
        for (u32 y = 0; y < h; ++y) {
            for (u32 x = 0; x < w; ++x) {
                u32 ours = blocks.empty() ? img.Argb(x, y) : blocks[(size_t)y * w + x];
                const u8 *r = &ref[((size_t)y * w + x) * 4];
                // Ours is a packed ARGB word while the reference is R, G, B, A in byte order,
                // hence the separate channels.
                u32 R = (ours >> 16) & 255, G = (ours >> 8) & 255, B = ours & 255, A = ours >> 24;
                BOOL same;
                // The mode limits the compare to what the file can hold. "byte" takes the stored
                // byte itself, not its palette colour; "565" drops the low 3, 2 and 3 bits, where
                // widening to 8 bits may differ; the DXT modes allow a difference of one per
                // channel. For "dxt1" a transparent reference pixel is checked on alpha alone, as
                // its colour carries no meaning.
                if (mode == "rgb")
                    same = R == r[0] && G == r[1] && B == r[2];
                else if (mode == "rgba")
                    same = R == r[0] && G == r[1] && B == r[2] && A == r[3];
                else if (mode == "byte")
                    same = img.Level()[(size_t)y * w + x] == r[0];
                else if (mode == "565")
                    same = R >> 3 == r[0] >> 3 && G >> 2 == r[1] >> 2 && B >> 3 == r[2] >> 3;
                else if (mode == "dxt5" || mode == "dxt1")
                    same = (mode == "dxt1" && r[3] == 0)
                               ? A == 0
                               : Near(R, r[0]) && Near(G, r[1]) && Near(B, r[2]) && Near(A, r[3]);
                else
                    FAIL() << "unknown compare " << mode;
                // bad grows only on a mismatch, since && stops early otherwise. Three pixels are
                // reported per fixture to keep the log short, and one is enough to fail the test.
                if (!same && bad++ < 3)
                    ADD_FAILURE() << "pixel " << x << "," << y << " ours " << std::hex << ours;
            }
        }
    }
    // Guards against a manifest that is cut short or empty, with which the loop would pass without
    // checking much. Change it together with the manifest.
    EXPECT_EQ(count, 25);
}

// Pins what the probes choose, as the pixel compare above would accept several formats. A grey
// file need not give L8: PcxGrey is expected as P8, TgaGrey as L8. Five levels are the full chain
// of a side of 16: 16, 8, 4, 2, 1.
TEST(ImgFileTest, FixtureFormatsAndLevels) {
    struct Case {
        const char *name;
        unsigned format;
        unsigned levels;
    } cases[] = {
        {"BmpRle8.bmp", GR_FORMAT_P8, 1},        {"Bmp565.bmp", GR_FORMAT_RGB565, 1},
        {"BmpArgb.bmp", GR_FORMAT_ARGB8888, 1},  {"Bmp32Pillow.bmp", GR_FORMAT_RGB888, 1},
        {"PcxGrey.pcx", GR_FORMAT_P8, 1},        {"Pcx24.pcx", GR_FORMAT_RGB888, 1},
        {"Mips.dcx", GR_FORMAT_P8, 5},           {"PsdRgba.psd", GR_FORMAT_ARGB8888, 1},
        {"TgaGrey.tga", GR_FORMAT_L8, 1},        {"TgaMapped.tga", GR_FORMAT_P8, 1},
        {"Dxt1.dds", GR_FORMAT_DXT1, 5},         {"Dxt5.dds", GR_FORMAT_DXT5, 5},
        {"Rgb24.dds", GR_FORMAT_RGB888, 1},      {"ArgbPillow.dds", GR_FORMAT_ARGB8888, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Image img;
        ASSERT_TRUE(Load(*CodecFor(c.name), ReadFixture(c.name), &img));
        EXPECT_EQ(img.format, c.format);
        EXPECT_EQ(img.levels, c.levels);
    }
}

// Every DCX level holds its own page: the 2 x 2 page decodes like the 16 x 16 one shrunk.
TEST(ImgFileTest, DcxLevelsComeFromTheirPages) {
    Bytes file = ReadFixture("Mips.dcx");
    Image img;
    ASSERT_TRUE(Load(*CodecFor("Mips.dcx"), file, &img));
    // Level 0 is left out because its sides are img.dims themselves, the base from which the
    // others are derived.
    for (unsigned level = 1; level < img.levels; ++level) {
        Coord2u d;
        ImgCalcLevelDims(&d, &img.dims, level);
        // The page offsets follow the 4-byte signature, one little-endian word per level, so level
        // 1 has its offset at byte 8.
        u32 page = LoadU32Le(&file[4 + 4 * level]);
        unsigned f, n;
        Coord2u pd;
        // Each page is a complete PCX file of its own. The probe gets everything from the page to
        // the end of the file, later pages included. For a 16 x 16 image, level 1 must report 8 x
        // 8.
        ASSERT_TRUE(ImgPcxProbe(&file[page], (unsigned)file.size() - page, &f, &pd, &n));
        EXPECT_EQ(pd.x, d.x);
        EXPECT_EQ(pd.y, d.y);
    }
}

// ---- Hand-made files ---------------------------------------------------------------------------

void Put16(Bytes &b, size_t at, u32 v) {
    // Growing on demand lets the builders append by writing at b.size(). New bytes are 0, and a
    // write inside the buffer leaves its size alone.
    if (b.size() < at + 2)
        b.resize(at + 2);
    StoreU16Le(&b[at], (u16)v);
}
void Put32(Bytes &b, size_t at, u32 v) {
    if (b.size() < at + 4)
        b.resize(at + 4);
    StoreU32Le(&b[at], v);
}

// An uncompressed or RLE8 bitmap with a 40-byte info header.
Bytes MakeBmp(i32 w, i32 h, u32 bits, const Bytes &pixels, u32 compression = 0,
              u32 paletteEntries = 0, const std::vector<u32> &masks = {}) {
    // 14 bytes of file header and 40 of info header. Fields not set below stay 0, among them the
    // image size at offset 34.
    Bytes b(54);
    b[0] = 'B';
    b[1] = 'M';
    for (u32 m : masks)
        Put32(b, b.size(), m);
    // Order matters: masks, then palette, then pixels. The pixel offset is taken between the last
    // two steps, so 16 entries without masks give 54 + 64 = 118.
    b.resize(b.size() + paletteEntries * 4);
    u32 off = (u32)b.size();
    // Pixels go in as given, so the caller supplies bottom-up rows already padded to 4 bytes.
    b.insert(b.end(), pixels.begin(), pixels.end());
    Put32(b, 2, (u32)b.size());
    Put32(b, 10, off);
    Put32(b, 14, 40);
    Put32(b, 18, (u32)w);
    Put32(b, 22, (u32)h);
    Put16(b, 26, 1);
    Put16(b, 28, bits);
    Put32(b, 30, compression);
    Put32(b, 46, paletteEntries);
    // Grey entries with a fourth byte of 0: entry 15 is 0x000F0F0F in the file, which lets
    // BmpProbeFormats see that the reader makes it opaque.
    for (u32 i = 0; i < paletteEntries; ++i)
        Put32(b, 54 + masks.size() * 4 + i * 4, i * 0x010101u);
    return b;
}

Bytes Rle8Decode(const Bytes &codes, Coord2u dims) {
    // 0xEE is neither of the decoder's fill values, 0 and 255, so a pixel it fails to write shows
    // up in the compare.
    Bytes out((size_t)dims.x * dims.y, 0xEE);
    ImgBmpRle8Decode(out.data(), codes.data(), codes.data() + codes.size(), &dims);
    return out;
}

// Two fills differ: pixels after the last code of a row become 255, while those skipped by a delta
// become 0. In the delta case the bottom row is the literal 1 2 3 and then 255; the top row skips
// two pixels (0 0), takes one 6 and ends with 255. In the full-row case a run of 4 is cut to the
// width of 2.
TEST(ImgFileTest, BmpRle8RowRules) {
    // Rows are listed from the top of the image; the codes start with the bottom row.
    struct Case {
        Coord2u dims;
        Bytes codes;
        Bytes image;
    } cases[] = {
        {{4, 1}, {3, 7, 0, 0}, {7, 7, 7, 255}},
        {{4, 1}, {4, 7, 0, 0}, {7, 7, 7, 7}},
        {{2, 2}, {2, 1, 0, 0, 0, 0}, {255, 255, 1, 1}},
        {{2, 2}, {1, 5, 0, 1}, {255, 255, 5, 255}},
        // A full row drops the rest until its end-of-line code.
        {{2, 2}, {4, 3, 0, 0, 1, 4, 0, 1}, {4, 255, 3, 3}},
        // Literal with a pad byte, then a delta whose dy is ignored.
        {{4, 2}, {0, 3, 1, 2, 3, 0, 0, 0, 0, 2, 2, 9, 1, 6, 0, 1}, {0, 0, 6, 255, 1, 2, 3, 255}},
        // Data that ends early fills the rest with 255.
        {{3, 2}, {2, 8}, {255, 255, 255, 8, 8, 255}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Rle8Decode(c.codes, c.dims), c.image);
}

// A literal needs at least three pixels, because second bytes 0, 1 and 2 mean end of line, end of
// bitmap and delta. So 1 2 before a run of 9s becomes two runs of one. A literal of odd length
// gets a pad byte, as in the last row; one of four does not. The final line is closed by the
// end-of-bitmap code 0 1 alone.
TEST(ImgFileTest, BmpRle8Encode) {
    struct Case {
        Bytes row;
        Bytes codes;
    } cases[] = {
        {{5, 5, 5, 5}, {4, 5, 0, 1}},
        {{1, 2, 3, 4}, {0, 4, 1, 2, 3, 4, 0, 1}},
        {{1, 2, 9, 9, 9, 9}, {1, 1, 1, 2, 4, 9, 0, 1}},
        {{1, 2, 3}, {0, 3, 1, 2, 3, 0, 0, 1}},
    };
    for (const Case &c : cases) {
        Coord2u dims = {(u32)c.row.size(), 1};
        Bytes out(64);
        // The result is the coded length, used to trim the buffer; 64 bytes are ample for rows
        // this short.
        u64 n = ImgBmpRle8Encode(out.data(), out.data() + out.size(), c.row.data(), &dims);
        out.resize(n);
        EXPECT_EQ(out, c.codes);
        EXPECT_EQ(Rle8Decode(out, dims), c.row);
    }
    // Codes that don't fit report their whole length and write nothing past the end.
    Bytes row = {1, 2, 3, 4, 5, 6};
    Coord2u dims = {6, 1};
    Bytes out(6, 0xAA);
    // The end passed is two bytes before the real one, so out[4] works as a guard byte. The length
    // is 2 for the literal's head, 6 pixels and 2 for the end code: 10. A caller can thus detect
    // the overflow by comparing the result with its room.
    EXPECT_EQ(ImgBmpRle8Encode(out.data(), out.data() + 4, row.data(), &dims), 10u);
    EXPECT_EQ(out[4], 0xAA);
}

TEST(ImgFileTest, BmpWriterChoosesRleOrRows) {
    u32 palette[256];
    for (u32 i = 0; i < 256; ++i)
        palette[i] = 0xFF000000u | i * 0x010203u;
    // 16 different indices don't pack: written uncompressed.
    Image spread(GR_FORMAT_P8, {4, 4});
    // Neighbours always differ, so each row would cost a 2-byte head and 4 literals plus an end
    // code, more than the 4 bytes it takes raw.
    for (u32 i = 0; i < 16; ++i)
        spread.Level()[i] = (u8)(i * 3);
    memcpy(spread.palette, palette, sizeof(palette));
    TArray<u8> out;
    ASSERT_TRUE(ImgBmpWrite(spread.bits, palette, GR_FORMAT_P8, &spread.dims, 1, TRUE, &out));
    // Headers and a 256-entry palette take 54 + 1024 = 1078 bytes. Uncompressed rows start at
    // 1080, leaving a gap of two, and 16 pixels follow. The run-length file below has no gap: 1078
    // + 4 = 1082.
    EXPECT_EQ(out.Count(), 1096u);
    EXPECT_EQ(LoadU32Le(out.Ptr() + 10), 1080u);
    EXPECT_EQ(LoadU32Le(out.Ptr() + 30), 0u);

    Image flat(GR_FORMAT_P8, {4, 1});
    memset(flat.Level(), 5, 4);
    TArray<u8> rle;
    ASSERT_TRUE(ImgBmpWrite(flat.bits, palette, GR_FORMAT_P8, &flat.dims, 1, TRUE, &rle));
    ASSERT_EQ(rle.Count(), 1082u);
    EXPECT_EQ(LoadU32Le(rle.Ptr() + 30), 1u);
    EXPECT_EQ(LoadU32Le(rle.Ptr() + 10), 1078u);
    // One run of four 5s and the end-of-bitmap code.
    EXPECT_EQ(Bytes(rle.Ptr() + 1078, rle.Ptr() + 1082), (Bytes{4, 5, 0, 1}));
    Image back;
    ASSERT_TRUE(Load(*CodecFor(".bmp"), Bytes(rle.Ptr(), rle.Ptr() + rle.Count()), &back));
    EXPECT_EQ(Bytes(back.Level(), back.Level() + 4), (Bytes{5, 5, 5, 5}));
    EXPECT_EQ(back.palette[9], palette[9]);

    for (unsigned f : {GR_FORMAT_ARGB8888, GR_FORMAT_L8, GR_FORMAT_AL88, GR_FORMAT_A8}) {
        Image img(f, {2, 2});
        TArray<u8> o;
        EXPECT_FALSE(ImgBmpWrite(img.bits, nullptr, f, &img.dims, 1, FALSE, &o)) << f;
    }
}

TEST(ImgFileTest, BmpProbeFormats) {
    // Both arrays fit 2 x 2 pixels exactly: two rows of 8 bytes at 32 bits, two of 4 bytes at 16
    // bits. In the table, compression 3 means bit masks follow the info header. The same 32-bit
    // pixels give RGB 888 without masks and XRGB 8888 with them.
    Bytes px32(16, 0x11), px16(8, 0x22);
    struct Case {
        Bytes file;
        unsigned format;
    } cases[] = {
        {MakeBmp(2, 2, 32, px32), GR_FORMAT_RGB888},
        {MakeBmp(2, 2, 32, px32, 3, 0, {0xFF0000, 0xFF00, 0xFF}), GR_FORMAT_XRGB8888},
        {MakeBmp(2, 2, 16, px16), GR_FORMAT_RGB555},
        {MakeBmp(2, 2, 16, px16, 3, 0, {0xF800, 0x7E0, 0x1F}), GR_FORMAT_RGB565},
        // Bit fields of a format of another width are refused.
        {MakeBmp(2, 2, 32, px32, 3, 0, {0xF800, 0x7E0, 0x1F}), GR_FORMATS},
        {MakeBmp(4, 2, 24, Bytes(24), 3, 0, {0xFF0000, 0xFF00, 0xFF}), GR_FORMAT_RGB888},
        {MakeBmp(2, 2, 16, px16, 2), GR_FORMATS},
    };
    for (const Case &c : cases) {
        // f starts as the refusal marker; the results are looked at only when the probe accepts.
        unsigned f = GR_FORMATS, n;
        Coord2u d;
        BOOL ok = ImgBmpProbe(c.file.data(), (unsigned)c.file.size(), &f, &d, &n);
        EXPECT_EQ(ok, c.format != GR_FORMATS);
        if (ok) {
            EXPECT_EQ(f, c.format);
        }
    }
    // A 32-bit file read as RGB 888 drops each pixel's fourth byte.
    Bytes px = {1, 2, 3, 4, 5, 6, 7, 8};
    Image img;
    ASSERT_TRUE(Load(*CodecFor(".bmp"), MakeBmp(2, 1, 32, px), &img));
    EXPECT_EQ(Bytes(img.Level(), img.Level() + 6), (Bytes{1, 2, 3, 5, 6, 7}));
    // 16 palette entries: the rest are opaque black.
    Image p8;
    ASSERT_TRUE(Load(*CodecFor(".bmp"), MakeBmp(4, 1, 8, {1, 2, 3, 4}, 0, 16), &p8));
    EXPECT_EQ(p8.palette[15], 0xFF0F0F0Fu);
    EXPECT_EQ(p8.palette[16], 0xFF000000u);
}

// Files that pass a format's first checks and must still be refused, before any allocation.
TEST(ImgFileTest, HostileFilesAreRefused) {
    std::vector<std::pair<const char *, Bytes>> files;
    // Takes the base by value, so each edit works on its own copy of a valid 4 x 4 file of 24
    // bits: rows of 12 bytes, 48 in all. The size and offset fields are not updated after the
    // edit.
    auto bmp = [&](const char *why, std::function<void(Bytes &)> edit,
                   Bytes base = MakeBmp(4, 4, 24, Bytes(48))) {
        edit(base);
        files.push_back({why, base});
    };
    // The header still declares 102 bytes while 101 are left.
    bmp("size one byte short", [](Bytes &b) { b.pop_back(); });
    bmp("negative height", [](Bytes &b) { Put32(b, 22, (u32)-4); });
    bmp("zero width", [](Bytes &b) { Put32(b, 18, 0); });
    // The comma joins two writes into one statement. The product of these sides, times 3 bytes,
    // doesn't fit in 32 bits, so a size computed that way would come out wrong.
    bmp("huge sides", [](Bytes &b) { Put32(b, 18, 0x7FFFFFFF), Put32(b, 22, 0x7FFFFFFF); });
    // 400 pixels take 1,200 bytes a row, 4,800 for four rows, where the file holds 48.
    bmp("wide rows past the end", [](Bytes &b) { Put32(b, 18, 400); });
    // Added in 32 bits to the pixel offset of 54 this gives 38, which would look as if it lay
    // inside the file.
    bmp("image size wraps", [](Bytes &b) { Put32(b, 34, 0xFFFFFFF0u); });
    bmp("info header past the end", [](Bytes &b) { Put32(b, 14, 0xFFFFFFF0u); });
    bmp("565 masks in 32 bits",
        [](Bytes &) {}, MakeBmp(4, 4, 32, Bytes(64), 3, 0, {0xF800, 0x7E0, 0x1F}));
    // 300 entries need 1,200 bytes, but the pixels start at 54 + 16 = 70, so no such palette fits
    // in front of them.
    bmp("palette before its start", [](Bytes &b) { Put32(b, 46, 300); },
        MakeBmp(4, 4, 8, Bytes(16), 0, 4));

    // Signature and header take 4 + 124 bytes; the 64 after them are 4 x 4 pixels of 4 bytes.
    Bytes dds(128 + 64);
    memcpy(&dds[0], "DDS ", 4);
    Put32(dds, 4, 124);
    Put32(dds, 8, 0x1007);
    Put32(dds, 12, 4);
    Put32(dds, 16, 4);
    Put32(dds, 76, 32);
    Put32(dds, 80, 0x41);
    Put32(dds, 88, 32);
    Put32(dds, 92, 0xFF0000);
    Put32(dds, 96, 0xFF00);
    Put32(dds, 100, 0xFF);
    Put32(dds, 104, 0xFF000000);
    {
        unsigned f, n, k;
        Coord2u d;
        // The unedited file must be accepted, or the refusals below would prove nothing about
        // their edits.
        ASSERT_TRUE(ImgDdsProbe(dds.data(), (unsigned)dds.size(), &f, &d, &n, &k));
        EXPECT_EQ(f, GR_FORMAT_ARGB8888);
    }
    auto edited = [&](const char *why, std::function<void(Bytes &)> edit) {
        Bytes b = dds;
        edit(b);
        files.push_back({why, b});
    };
    // 4 + 0xFFFFFFFC is 0 in 32 bits, which would put the pixel data at the start of the file.
    edited("dds header size wraps", [](Bytes &b) { Put32(b, 4, 0xFFFFFFFCu); });
    edited("dds masks of no format at this bit count", [](Bytes &b) {
        Put32(b, 80, 0x40), Put32(b, 88, 24), Put32(b, 92, 0xF800), Put32(b, 96, 0x7E0),
            Put32(b, 100, 0x1F);
    });
    // The word asks for a cube with six faces, yet the file has the 64 bytes of a single one.
    edited("dds cube of one face", [](Bytes &b) { Put32(b, 112, 0xFE00); });
    // 0xFE00 without its top bit: the cube flag and only five of the six face flags.
    edited("dds five face bits", [](Bytes &b) { Put32(b, 112, 0x7E00); });
    // 2^28 squared, times 4 bytes, is 2^58, whose low 32 bits are 0: a 32-bit size would seem to
    // fit any file.
    edited("dds huge sides", [](Bytes &b) { Put32(b, 12, 0x10000000), Put32(b, 16, 0x10000000); });
    // 0x31545844 is "DXT1" read as a little-endian word. Adding 0x100 raises its second letter and
    // gives "DYT1".
    edited("dds unknown code", [](Bytes &b) { Put32(b, 80, 4), Put32(b, 84, 0x31545844 + 0x100); });

    // TGA: sides whose product wraps in 32 bits, and a footer pointing into the pixels.
    Bytes tga(18 + 16 + 26);
    tga[2] = 2;
    tga[16] = 32;
    Put16(tga, 12, 2);
    Put16(tga, 14, 2);
    // The signature is 17 characters and its closing zero, 18 bytes, at the very end of the
    // 26-byte footer.
    memcpy(&tga[tga.size() - 18], "TRUEVISION-XFILE.", 18);
    Bytes tgaBig = tga;
    // 65,535 x 65,535 is 4,294,836,225 and still fits in 32 bits; it is the factor of 4 bytes per
    // pixel that makes it wrap.
    Put16(tgaBig, 12, 0xFFFF);
    Put16(tgaBig, 14, 0xFFFF);
    files.push_back({"tga huge", tgaBig});
    Bytes tgaFooter = tga;
    // The first word of the footer is a file offset. The pixels cover bytes 18 to 33, so 20 points
    // among them.
    Put32(tgaFooter, tga.size() - 26, 20);
    files.push_back({"tga footer inside the pixels", tgaFooter});

    // PSD: lengths past the end, compression 2, a row whose codes overrun it.
    Bytes psd(26 + 4 + 4 + 4 + 2);
    // PSD numbers are big-endian, so small values go into the last byte of each field. After the
    // 26-byte header come three empty lengths at 26, 30 and 34 and the compression at 38.
    memcpy(&psd[0], "8BPS", 4);
    psd[5] = 1;
    psd[13] = 1;     // one channel
    psd[17] = 2;     // height
    psd[21] = 2;     // width
    psd[23] = 8;
    psd[25] = 1;     // grey
    psd[39] = 1;     // run-length
    // Row counts 3 and 2: rows "1 7 7" (a literal of two) and "FF 9" (a run of two).
    psd.insert(psd.end(), {0, 3, 0, 2, 1, 7, 7, 0xFF, 9});
    {
        unsigned f, n;
        Coord2u d;
        // Accepted before the row count is changed, so the refusal of the same file with the count
        // at 41 lowered comes from that byte alone.
        EXPECT_TRUE(ImgPsdProbe(psd.data(), (unsigned)psd.size(), &f, &d, &n));
    }
    psd[41] = 2;     // the first row's codes now overrun its count
    Bytes psdLong = psd;
    // Put32 writes little-endian, so read as big-endian this length is 0xF0FFFFFF, still far
    // beyond the 49 bytes of the file.
    Put32(psdLong, 30, 0xFFFFFFF0u);
    files.push_back({"psd resources past the end", psdLong});
    Bytes psdComp = psd;
    psdComp[39] = 2;
    files.push_back({"psd compression 2", psdComp});
    files.push_back({"psd row overruns its count", psd});
    // With compression 0 the row counts play no part, and 9 bytes follow where 4 pixels are
    // needed. What remains wrong is mode 2, indexed colour, with a colour table of length 0.
    Bytes psdIndexed = psd;
    psdIndexed[25] = 2;
    psdIndexed[39] = 0;
    files.push_back({"psd indexed without a table", psdIndexed});

    // DCX: a page offset inside the table, and pages out of order.
    Bytes dcx(16);
    Put32(dcx, 0, 0x3ADE68B1);
    // Offset 4 is where the table itself begins, so the page would overlap it.
    Put32(dcx, 4, 4);
    // The list keeps a copy, so dcx can be changed again for the next entry.
    files.push_back({"dcx page in the table", dcx});
    Put32(dcx, 4, 100);
    files.push_back({"dcx page past the end", dcx});

    // Each file goes to all six probes and not just its own. TGA has no signature at the front, so
    // its probe in particular must turn down files of the other types by their field values.
    for (auto &[why, file] : files) {
        SCOPED_TRACE(why);
        unsigned f, n, k;
        Coord2u d;
        const u8 *p = file.data();
        unsigned size = (unsigned)file.size();
        EXPECT_FALSE(ImgBmpProbe(p, size, &f, &d, &n));
        EXPECT_FALSE(ImgDdsProbe(p, size, &f, &d, &n, &k));
        EXPECT_FALSE(ImgTgaProbe(p, size, &f, &d, &n));
        EXPECT_FALSE(ImgPsdProbe(p, size, &f, &d, &n));
        EXPECT_FALSE(ImgPcxProbe(p, size, &f, &d, &n));
        EXPECT_FALSE(ImgDcxProbe(p, size, &f, &d, &n));
    }
}

TEST(ImgFileTest, DdsLevelsHeadersAndKinds) {
    // Builds a DXT5 file with a header of chosen length. The mip flag 0x20000 is set only when a
    // count is given.
    auto make = [](u32 w, u32 h, u32 mips, u32 dataBytes, u32 headerSize = 124) {
        Bytes b(4 + headerSize);
        memcpy(&b[0], "DDS ", 4);
        Put32(b, 4, headerSize);
        Put32(b, 8, 0x1007 | (mips ? 0x20000 : 0));
        Put32(b, 12, h);
        Put32(b, 16, w);
        Put32(b, 28, mips);
        Put32(b, 76, 32);
        Put32(b, 80, 0x4);
        memcpy(&b[84], "DXT5", 4);
        b.resize(b.size() + dataBytes);
        // Steps of 7 give 256 different bytes before repeating, so a read from a wrong offset
        // shows up in the compare.
        for (u32 i = 0; i < dataBytes; ++i)
            b[4 + headerSize + i] = (u8)(i * 7);
        return b;
    };
    unsigned f, n, k;
    Coord2u d;
    // 512 x 512 DXT5: 10 levels declared, bytes for 7.
    u32 seven = 0;
    for (u32 l = 0; l < 7; ++l) {
        Coord2u ld;
        Coord2u full = {512, 512};
        ImgCalcLevelDims(&ld, &full, l);
        seven += (u32)ImgCalcLevelBytes(GR_FORMAT_DXT5, &full, l);
    }
    // The seven levels from 512 down to 8 take 349,504 bytes. The next one, 4 x 4, needs a block
    // of 16, and 15 are given: a level that is only partly there must not count.
    Bytes b = make(512, 512, 10, seven + 15);
    ASSERT_TRUE(ImgDdsProbe(b.data(), (unsigned)b.size(), &f, &d, &n, &k));
    EXPECT_EQ(n, 7u);
    EXPECT_EQ(k, (unsigned)IMG_DDS_KIND_2D);
    // More levels declared than the chain holds.
    b = make(8, 8, 9, 16 * 8);
    ASSERT_TRUE(ImgDdsProbe(b.data(), (unsigned)b.size(), &f, &d, &n, &k));
    // An 8-pixel side has levels 8, 4, 2 and 1. They need 64 + 3 * 16 = 112 bytes and the file has
    // 128, so here the chain sets the limit and not the data.
    EXPECT_EQ(n, 4u);
    // A 120-byte header reads its data from offset 124.
    b = make(4, 4, 0, 16, 120);
    ASSERT_TRUE(ImgDdsProbe(b.data(), (unsigned)b.size(), &f, &d, &n, &k));
    Image img(f, d, n);
    ImgDdsRead(b.data(), (unsigned)b.size(), f, &d, n, img.bits, nullptr);
    EXPECT_EQ(Bytes(img.Level(), img.Level() + 16), Bytes(b.begin() + 124, b.end()));
    // Volumes read as 2-D; a cube needs six whole faces.
    b = make(4, 4, 0, 16);
    Put32(b, 112, 0x200000);
    ASSERT_TRUE(ImgDdsProbe(b.data(), (unsigned)b.size(), &f, &d, &n, &k));
    EXPECT_EQ(k, (unsigned)IMG_DDS_KIND_VOLUME);
    Put32(b, 112, 0xFE00);
    // Six faces of one 16-byte block need 96 bytes, and this file still has 16.
    EXPECT_FALSE(ImgDdsProbe(b.data(), (unsigned)b.size(), &f, &d, &n, &k));
    b = make(4, 4, 0, 16 * 6);
    Put32(b, 112, 0xFE00);
    ASSERT_TRUE(ImgDdsProbe(b.data(), (unsigned)b.size(), &f, &d, &n, &k));
    EXPECT_EQ(k, (unsigned)IMG_DDS_KIND_CUBE);
    void **faces = ImgMemAllocCube(f, &d, n);
    ImgDdsReadCube(b.data(), (unsigned)b.size(), f, &d, n, faces);
    // Faces lie one after another, so the sixth starts 5 * 16 = 80 bytes into the data. Each entry
    // of faces is a level table of its own, hence the cast and the second index.
    EXPECT_EQ(memcmp(((void **)faces[5])[0], &b[128 + 80], 16), 0);
    // One call releases the six faces together; they are not freed one by one.
    MemFree(faces);
}

// Writes two levels in each format and reads them back. The flags at offset 80 tell the kinds
// apart: 0x40 is RGB, 0x1 adds alpha to it, 0x2 is alpha alone, 0x20000 is luminance and 0x4 a
// four-character code.
TEST(ImgFileTest, DdsPixelFormatsBothWays) {
    struct Case {
        unsigned format;
        u32 pfFlags;
    } cases[] = {
        {GR_FORMAT_A8, 0x2},           {GR_FORMAT_AL88, 0x20001},  {GR_FORMAT_L8, 0x20000},
        {GR_FORMAT_ARGB8888, 0x41},    {GR_FORMAT_XRGB8888, 0x40}, {GR_FORMAT_RGB888, 0x40},
        {GR_FORMAT_RGB565, 0x40},      {GR_FORMAT_ARGB4444, 0x41}, {GR_FORMAT_VU88, 0x80000},
        {GR_FORMAT_DXT5, 0x4},         {GR_FORMAT_DXT1, 0x4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.format);
        Image img(c.format, {8, 4}, 2);
        // Adding l makes the two levels start differently, so levels swapped or written twice are
        // noticed.
        for (unsigned l = 0; l < 2; ++l)
            for (u64 i = 0; i < ImgCalcLevelBytes(c.format, &img.dims, l); ++i)
                img.Level(l)[i] = (u8)(i * 13 + l);
        TArray<u8> out;
        ASSERT_TRUE(ImgDdsWrite(img.bits, nullptr, c.format, &img.dims, 2, &out));
        EXPECT_EQ(LoadU32Le(out.Ptr() + 80), c.pfFlags);
        if (ImgFmtClassify(c.format) & IMG_FMT_COMPRESSED) {
            // For block formats this header word is the byte size of level 0: 8 x 4 pixels are two
            // blocks, 16 bytes in DXT1 and 32 in DXT5.
            EXPECT_EQ(LoadU32Le(out.Ptr() + 20), ImgCalcLevelBytes(c.format, &img.dims, 0));
        }
        Image back;
        ASSERT_TRUE(Load(*CodecFor(".dds"), Bytes(out.Ptr(), out.Ptr() + out.Count()), &back));
        EXPECT_EQ(back.format, c.format);
        ASSERT_EQ(back.levels, 2u);
        for (unsigned l = 0; l < 2; ++l)
            EXPECT_EQ(memcmp(back.Level(l), img.Level(l), ImgCalcLevelBytes(c.format, &img.dims, l)), 0);
    }
    Image p8(GR_FORMAT_P8, {2, 2});
    TArray<u8> out;
    EXPECT_FALSE(ImgDdsWrite(p8.bits, p8.palette, GR_FORMAT_P8, &p8.dims, 1, &out));
}

Bytes MakeTga(u32 type, u32 depth, u32 descriptor, u32 w, u32 h, const Bytes &pixels,
              const Bytes &map = {}, u32 mapEntry = 0, u32 mapLength = 0) {
    // The ID length at byte 0 stays 0, so the map starts right at 18 and the pixels right after
    // it. The first map index at 3 is 0 too.
    Bytes b(18);
    b[1] = map.empty() ? 0 : 1;
    b[2] = (u8)type;
    Put16(b, 5, mapLength);
    b[7] = (u8)mapEntry;
    Put16(b, 12, w);
    Put16(b, 14, h);
    b[16] = (u8)depth;
    b[17] = (u8)descriptor;
    b.insert(b.end(), map.begin(), map.end());
    b.insert(b.end(), pixels.begin(), pixels.end());
    return b;
}

// The low four bits of the descriptor give the alpha depth, and the probe holds them against the
// pixel depth: 16 bits with one alpha bit is ARGB 1555, with none RGB 555, while 24 bits with two
// is refused.
TEST(ImgFileTest, TgaFormatsAndOrientation) {
    struct Case {
        u32 type, depth, descriptor;
        unsigned format;
    } cases[] = {
        {2, 16, 1, GR_FORMAT_ARGB1555}, {2, 16, 0, GR_FORMAT_RGB555}, {2, 24, 2, GR_FORMATS},
        {2, 8, 8, GR_FORMAT_A8},        {3, 8, 0, GR_FORMAT_L8},      {2, 32, 8, GR_FORMAT_ARGB8888},
        {3, 16, 0, GR_FORMATS},         {1, 8, 0, GR_FORMATS},  // colour-mapped without a map
    };
    for (const Case &c : cases) {
        Bytes file = MakeTga(c.type, c.depth, c.descriptor, 2, 2, Bytes(16));
        unsigned f = GR_FORMATS, n;
        Coord2u d;
        BOOL ok = ImgTgaProbe(file.data(), (unsigned)file.size(), &f, &d, &n);
        EXPECT_EQ(ok, c.format != GR_FORMATS) << c.type << " " << c.depth;
        if (ok) {
            EXPECT_EQ(f, c.format);
        }
    }
    // Rows bottom-up by default, top-down with bit 5, mirrored with bit 4; a true-colour file
    // with a colour map reads its pixels after the map.
    Bytes px = {1, 2, 3, 4};
    struct Orient {
        u32 descriptor;
        Bytes image;
    } orients[] = {{0, {3, 4, 1, 2}}, {0x20, {1, 2, 3, 4}}, {0x10, {4, 3, 2, 1}}, {0x30, {2, 1, 4, 3}}};
    // The file rows are 1 2 and 3 4. With 0x10 they are still bottom-up, so 3 4 comes first and is
    // then mirrored: 4 3, 2 1.
    for (const Orient &o : orients) {
        Image img;
        ASSERT_TRUE(Load(*CodecFor(".tga"), MakeTga(3, 8, o.descriptor, 2, 2, px), &img));
        EXPECT_EQ(Bytes(img.Level(), img.Level() + 4), o.image) << o.descriptor;
    }
    Image mapped;
    // One 24-bit map entry puts the pixels at 18 + 3 = 21; a reader that ignored the map would
    // return 9s.
    ASSERT_TRUE(Load(*CodecFor(".tga"), MakeTga(3, 8, 0x20, 2, 2, px, {9, 9, 9}, 24, 1), &mapped));
    EXPECT_EQ(Bytes(mapped.Level(), mapped.Level() + 4), px);
    // A 16-bit map: alpha from bit 15, channels widened.
    u32 pal[256];
    u8 map[4] = {0xFF, 0x7F, 0x00, 0x80};
    // Two entries go in from index 3. The words are 0x7FFF, white with bit 15 clear, and 0x8000,
    // black with it set. pal starts uninitialised, so the checks at 0 and 5 show that entries
    // outside the range are filled as well, with opaque black.
    ImgTgaReadPalette(pal, map, 3, 2, 16);
    EXPECT_EQ(pal[0], 0xFF000000u);
    EXPECT_EQ(pal[3], 0x00FFFFFFu);
    EXPECT_EQ(pal[4], 0xFF000000u);
    EXPECT_EQ(pal[5], 0xFF000000u);
}

TEST(ImgFileTest, TgaRunLength) {
    // 200 equal pixels: runs of 128 and 72; 3 different ones: one raw packet.
    Bytes same(200, 7);
    Coord2u dims = {200, 1};
    Bytes out(400);
    u64 n = ImgTgaRleEncode(out.data(), out.data() + out.size(), same.data(), 1, &dims);
    out.resize(n);
    // A packet head holds its count less one, with the top bit for a run: 128 pixels are 0x80 |
    // 127 = 0xFF and 72 are 0x80 | 71. The raw packet of three below has head 2.
    EXPECT_EQ(out, (Bytes{0xFF, 7, 0x80 | 71, 7}));
    Bytes diff = {1, 2, 3};
    dims = {3, 1};
    out.assign(16, 0);
    n = ImgTgaRleEncode(out.data(), out.data() + out.size(), diff.data(), 1, &dims);
    out.resize(n);
    EXPECT_EQ(out, (Bytes{2, 1, 2, 3}));
    // Packets run across rows; data that ends early leaves the rest 0.
    Bytes coded = {0x82, 5, 0x01, 6, 7, 0x85, 9};
    Image img;
    ASSERT_TRUE(Load(*CodecFor(".tga"), MakeTga(11, 8, 0x20, 2, 3, coded), &img));
    // 0x82 gives three 5s, 0x01 two raw pixels, and 0x85 asks for six 9s where only one of the 2 x
    // 3 pixels is left, so it is cut there.
    EXPECT_EQ(Bytes(img.Level(), img.Level() + 6), (Bytes{5, 5, 5, 6, 7, 9}));
    Bytes cut = {0x85, 9, 0x02, 4};
    ASSERT_TRUE(Load(*CodecFor(".tga"), MakeTga(11, 8, 0x20, 3, 3, cut), &img));
    // 0x85 gives six 9s; the raw packet promises three pixels but has one byte, so 4 is kept and
    // two stay 0.
    EXPECT_EQ(Bytes(img.Level(), img.Level() + 9), (Bytes{9, 9, 9, 9, 9, 9, 4, 0, 0}));
    // Two bytes hold one packet, 128 pixels at most: a larger image is refused before any work.
    Bytes run = {0xFF, 3};
    for (u32 width : {128u, 129u}) {
        Bytes file = MakeTga(11, 8, 0x20, width, 1, run);
        unsigned f, levels;
        Coord2u d;
        // The limit is what the bytes could describe at best, not what they do describe. The cut
        // file above passes it, as its 4 bytes could hold 256 pixels and only 9 are needed.
        EXPECT_EQ(ImgTgaProbe(file.data(), (unsigned)file.size(), &f, &d, &levels), width == 128u);
    }
}

TEST(ImgFileTest, TgaWriterPalettesAndPackets) {
    Image p8(GR_FORMAT_P8, {4, 2});
    for (u32 i = 0; i < 256; ++i)
        p8.palette[i] = 0xFF000000u | i;
    memcpy(p8.Level(), "\1\1\1\1\1\1\1\1", 8);
    TArray<u8> out;
    ASSERT_TRUE(ImgTgaWrite(p8.bits, p8.palette, GR_FORMAT_P8, &p8.dims, 1, &out));
    // Map entries take 24 bits because each alpha is 255.
    EXPECT_EQ(out[7], 24);
    EXPECT_EQ(out[17], 8);
    EXPECT_EQ(out[2], 9);  // colour-mapped, run-length
    // One translucent entry is enough to switch the map to 32 bits, even though no pixel uses
    // index 3.
    p8.palette[3] = 0x80000003u;
    TArray<u8> withAlpha;
    ASSERT_TRUE(ImgTgaWrite(p8.bits, p8.palette, GR_FORMAT_P8, &p8.dims, 1, &withAlpha));
    EXPECT_EQ(withAlpha[7], 32);
    Image back;
    ASSERT_TRUE(Load(*CodecFor(".tga"), Bytes(withAlpha.Ptr(), withAlpha.Ptr() + withAlpha.Count()), &back));
    EXPECT_EQ(back.palette[3], 0x80000003u);
    EXPECT_EQ(Bytes(back.Level(), back.Level() + 8), Bytes(8, 1));
    for (unsigned f : {GR_FORMAT_XRGB8888, GR_FORMAT_RGB565, GR_FORMAT_DXT1}) {
        Image img(f, {4, 4});
        TArray<u8> o;
        EXPECT_FALSE(ImgTgaWrite(img.bits, nullptr, f, &img.dims, 1, &o));
    }
}

TEST(ImgFileTest, PcxEdgeCases) {
    // A run of length 0 and its value give nothing; a run crossing the line end is cut there.
    Bytes h(128);
    h[0] = 10;
    h[1] = 5;
    h[2] = 1;
    h[3] = 8;
    // The header stores the last column and row, not a count, so 2 and 1 mean 3 x 2.
    Put16(h, 8, 2);   // 3 wide
    Put16(h, 10, 1);  // 2 high
    h[65] = 1;
    Put16(h, 66, 3);
    Put16(h, 68, 2);
    Bytes file = h;
    file.insert(file.end(), {0xC0, 9, 0xC5, 4, 0xC2, 6, 7});
    Image img;
    ASSERT_TRUE(Load(*CodecFor(".pcx"), file, &img));
    EXPECT_EQ(img.format, (unsigned)GR_FORMAT_L8);
    // 0xC0 9 yields nothing, 0xC5 4 is cut from five to the three pixels of the first row, and
    // 0xC2 6 with the plain 7 fills the second.
    EXPECT_EQ(Bytes(img.Level(), img.Level() + 6), (Bytes{4, 4, 4, 6, 6, 7}));

    // Writer: 0xC5 alone is a run of one; 64 equal samples are 63 and 1.
    Image row(GR_FORMAT_L8, {65, 1});
    row.Level()[0] = 0xC5;
    memset(row.Level() + 1, 3, 64);
    TArray<u8> out;
    ASSERT_TRUE(ImgPcxWrite(row.bits, nullptr, GR_FORMAT_L8, &row.dims, 1, &out));
    // A byte with its top two bits set would be read as a run head, so 0xC5 has to be wrapped as
    // 0xC1 0xC5. The run count has six bits, at most 63: 0xFF 3 is followed by a single plain 3.
    EXPECT_EQ(Bytes(out.Ptr() + 128, out.Ptr() + 133), (Bytes{0xC1, 0xC5, 0xFF, 3, 3}));
    EXPECT_EQ(LoadU16Le(out.Ptr() + 68), 2u);
    // The palette is the last 768 bytes of the file, with the marker byte 12 in front of it.
    EXPECT_EQ(out[out.Count() - 769], 12);
    EXPECT_EQ(out[out.Count() - 1], 255);  // grey ramp

    // DCX: 1,025 levels can't be written; a page that doesn't halve is refused.
    Image chain(GR_FORMAT_L8, {4, 4}, 3);
    // chain has only three levels, so the count must be refused before the level table is read
    // beyond its third entry.
    EXPECT_FALSE(ImgDcxWrite(chain.bits, nullptr, GR_FORMAT_L8, &chain.dims, 1025, &out));
    TArray<u8> dcx;
    ASSERT_TRUE(ImgDcxWrite(chain.bits, nullptr, GR_FORMAT_L8, &chain.dims, 3, &dcx));
    Image back;
    ASSERT_TRUE(Load(*CodecFor(".dcx"), Bytes(dcx.Ptr(), dcx.Ptr() + dcx.Count()), &back));
    EXPECT_EQ(back.levels, 3u);
    Bytes bad(dcx.Ptr(), dcx.Ptr() + dcx.Count());
    // Entry 1 of the offset table, after the signature and entry 0.
    u32 page1 = LoadU32Le(&bad[8]);
    Put16(bad, page1 + 10, 0);  // 2 x 1 in place of 2 x 2
    unsigned f, n;
    Coord2u d;
    EXPECT_FALSE(ImgDcxProbe(bad.data(), (unsigned)bad.size(), &f, &d, &n));
}

TEST(ImgFileTest, PsdEdgeCases) {
    // Five RGB channels read as ARGB 8888 from the first four; two channels are refused.
    Bytes head(26);
    memcpy(&head[0], "8BPS", 4);
    head[5] = 1;
    head[13] = 5;
    head[17] = 1;
    head[21] = 2;
    head[23] = 8;
    head[25] = 3;
    Bytes file = head;
    file.insert(file.end(), 14, 0);  // three empty lengths, compression 0
    // Channels are stored as whole planes, here two pixels each: 1 16, then 2 32, up to 5 80.
    for (u8 c = 1; c <= 5; ++c)
        file.insert(file.end(), {c, (u8)(c * 16)});
    Image img;
    ASSERT_TRUE(Load(*CodecFor(".psd"), file, &img));
    EXPECT_EQ(img.format, (unsigned)GR_FORMAT_ARGB8888);
    // The planes are woven into B, G, R, A order: channels 3, 2, 1, 4 for each pixel. The fifth
    // channel leaves no trace.
    EXPECT_EQ(Bytes(img.Level(), img.Level() + 8), (Bytes{3, 2, 1, 4, 48, 32, 16, 64}));
    // A grey file with several channels reads channel 0.
    Bytes grey = file;
    grey[25] = 1;
    ASSERT_TRUE(Load(*CodecFor(".psd"), grey, &img));
    EXPECT_EQ(img.format, (unsigned)GR_FORMAT_L8);
    EXPECT_EQ(Bytes(img.Level(), img.Level() + 2), (Bytes{1, 16}));
    // Back to the RGB file, now with two channels declared, too few for its three colours.
    file[13] = 2;
    unsigned f, n;
    Coord2u d;
    EXPECT_FALSE(ImgPsdProbe(file.data(), (unsigned)file.size(), &f, &d, &n));

    // Header byte 128 repeats the next byte 129 times.
    Bytes rle = head;
    rle[13] = 1;
    rle[21] = 129;
    rle[25] = 1;
    rle.insert(rle.end(), 12, 0);
    // Compression 1, a row count of 2, then the codes. A head n above 127 means 257 - n copies, so
    // 128 gives 129; some PackBits readers skip that value instead, which would leave the row
    // unfilled.
    rle.insert(rle.end(), {0, 1, 0, 2, 128, 7});
    ASSERT_TRUE(Load(*CodecFor(".psd"), rle, &img));
    EXPECT_EQ(Bytes(img.Level(), img.Level() + 129), Bytes(129, 7));

    // ARGB 8888 and P 8 written and read back; 40 bytes precede the planes.
    Image argb(GR_FORMAT_ARGB8888, {3, 2});
    for (u32 i = 0; i < 24; ++i)
        argb.Level()[i] = (u8)(i * 11 + 1);
    TArray<u8> out;
    ASSERT_TRUE(ImgPsdWrite(argb.bits, nullptr, GR_FORMAT_ARGB8888, &argb.dims, 1, &out));
    // 26 bytes of header, three empty lengths and the compression make 40; the planes follow
    // uncompressed, 3 * 2 * 4 = 24.
    EXPECT_EQ(out.Count(), 40u + 24u);
    Image back;
    ASSERT_TRUE(Load(*CodecFor(".psd"), Bytes(out.Ptr(), out.Ptr() + out.Count()), &back));
    EXPECT_EQ(memcmp(back.Level(), argb.Level(), 24), 0);
    Image p8(GR_FORMAT_P8, {2, 2});
    for (u32 i = 0; i < 256; ++i)
        p8.palette[i] = 0xFF000000u | i << 8;
    TArray<u8> outP;
    ASSERT_TRUE(ImgPsdWrite(p8.bits, p8.palette, GR_FORMAT_P8, &p8.dims, 1, &outP));
    ASSERT_TRUE(Load(*CodecFor(".psd"), Bytes(outP.Ptr(), outP.Ptr() + outP.Count()), &back));
    EXPECT_EQ(back.palette[200], 0xFF00C800u);

    // Raw dump: level 0 as it lies; paletted formats are refused.
    TArray<u8> raw;
    ASSERT_TRUE(ImgRawWrite(argb.bits, nullptr, GR_FORMAT_ARGB8888, &argb.dims, 1, &raw));
    EXPECT_EQ(Bytes(raw.Ptr(), raw.Ptr() + raw.Count()), Bytes(argb.Level(), argb.Level() + 24));
    EXPECT_FALSE(ImgRawWrite(p8.bits, p8.palette, GR_FORMAT_P8, &p8.dims, 1, &raw));
}

// Our files read back by an independent decoder equal to the source.
TEST(ImgFileTest, WrittenFilesReadBackElsewhere) {
    // Odd sides on purpose: a 24-bit BMP row is 39 bytes and needs padding to 40, so a slip in the
    // row step shifts the later rows.
    Coord2u dims = {13, 7};
    Image src(GR_FORMAT_ARGB8888, dims);
    for (u32 i = 0; i < dims.x * dims.y; ++i) {
        // The multiplier scatters the bits, so neighbouring pixels differ in each channel. Every
        // fifth pixel has a fixed translucent colour, and every third is forced opaque so that the
        // PSD compare has pixels to check.
        u32 v = i % 5 ? i * 2654435761u : 0x80402010u;
        if (i % 3 == 0)
            v |= 0xFF000000u;
        memcpy(src.Level() + 4 * i, &v, 4);
    }
    CTestDir dir;
    // The source lies as B, G, R, A and the decoders return R, G, B, A, hence the swapped indices.
    // Files without alpha pass FALSE, as their fourth byte has no source to match.
    auto compare = [&](const u8 *px, BOOL alpha, const char *what) {
        for (u32 i = 0; i < dims.x * dims.y; ++i) {
            const u8 *s = src.Level() + 4 * i;
            // This reader takes colour over translucent pixels as matted with white.
            if (strcmp(what, "psd") == 0 && s[3] != 255)
                continue;
            EXPECT_EQ(px[4 * i], s[2]);
            EXPECT_EQ(px[4 * i + 1], s[1]);
            EXPECT_EQ(px[4 * i + 2], s[0]);
            if (alpha) {
                EXPECT_EQ(px[4 * i + 3], s[3]);
            }
        }
    };
    // stb_image, and Pillow run as a tool on the written file.
    auto expect = [&](const TArray<u8> &file, BOOL alpha, const char *what, BOOL stb = TRUE) {
        SCOPED_TRACE(what);
        if (stb) {
            int w, h, comp;
            u8 *px = stbi_load_from_memory(file.Ptr(), (int)file.Count(), &w, &h, &comp, 4);
            ASSERT_NE(px, nullptr) << stbi_failure_reason();
            EXPECT_EQ((u32)w, dims.x);
            EXPECT_EQ((u32)h, dims.y);
            // The EXPECTs above don't stop the test, so the sides are checked again before compare
            // walks the buffer by our dims.
            if ((u32)w == dims.x && (u32)h == dims.y)
                compare(px, alpha, what);
            stbi_image_free(px);
        }
        // Both names are reused for each format, so a run must finish before the next begins.
        std::string in = dir.File("in"), out = dir.File("out.rgba");
        TestWriteFile(in, std::string((const char *)file.Ptr(), file.Count()));
        std::string tool = TestDataPath("../../Tools/PillowDecode.py");
        const char *argv[] = {"/usr/bin/python3", tool.c_str(), in.c_str(), out.c_str(), nullptr};
        pid_t pid;
        // posix_spawn returns the error number itself rather than -1. The strings behind argv live
        // until the end of the lambda, past the call.
        ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, (char **)argv, environ), 0);
        int status = 0;
        // Waiting also makes sure the output is complete before it is read.
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        std::string px = TestReadFile(out);
        ASSERT_EQ(px.size(), (size_t)dims.x * dims.y * 4);
        compare((const u8 *)px.data(), alpha, what);
    };
    TArray<u8> tga, psd, bmp;
    ASSERT_TRUE(ImgTgaWrite(src.bits, nullptr, GR_FORMAT_ARGB8888, &dims, 1, &tga));
    expect(tga, TRUE, "tga");
    ASSERT_TRUE(ImgPsdWrite(src.bits, nullptr, GR_FORMAT_ARGB8888, &dims, 1, &psd));
    expect(psd, TRUE, "psd");
    // Same bytes as the source, with the alpha byte now unused, so only the colours are compared.
    Image xrgb(GR_FORMAT_XRGB8888, dims);
    memcpy(xrgb.Level(), src.Level(), dims.x * dims.y * 4);
    ASSERT_TRUE(ImgBmpWrite(xrgb.bits, nullptr, GR_FORMAT_XRGB8888, &dims, 1, FALSE, &bmp));
    // stb_image refuses a gap between header and rows, which this writer leaves.
    expect(bmp, FALSE, "bmp", FALSE);
    Image rgb(GR_FORMAT_RGB888, dims);
    for (u32 i = 0; i < dims.x * dims.y; ++i)
        memcpy(rgb.Level() + 3 * i, src.Level() + 4 * i, 3);
    TArray<u8> bmp24;
    ASSERT_TRUE(ImgBmpWrite(rgb.bits, nullptr, GR_FORMAT_RGB888, &dims, 1, TRUE, &bmp24));
    expect(bmp24, FALSE, "bmp 24", FALSE);
}

// ---- JPEG --------------------------------------------------------------------------------------

struct JpegError {
    // Must stay the first member: libjpeg hands back a pointer to this part, and JpegFail casts it
    // to the whole struct.
    jpeg_error_mgr pub;
    jmp_buf jump;
};

// libjpeg requires that error_exit never returns, and its default ends the process. Jumping back
// to JpegDecode turns a broken stream into an ordinary failure. The jump is valid only while
// JpegDecode is still running.
void JpegFail(j_common_ptr info) {
    longjmp(((JpegError *)info->err)->jump, 1);
}

// libjpeg-turbo's decode as BGRX; FALSE on a broken stream.
BOOL JpegDecode(const TArray<u8> &file, std::vector<u8> *bgrx, u32 *w, u32 *h) {
    jpeg_decompress_struct d;
    JpegError err;
    d.err = jpeg_std_error(&err.pub);
    // Set after jpeg_std_error, which fills in the whole table and would overwrite it.
    err.pub.error_exit = JpegFail;
    // Must come before the first library call that can fail. Since longjmp runs no destructors,
    // keep objects that own memory out of the code below; the pixel vector belongs to the caller
    // for that reason too.
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&d);
        return FALSE;
    }
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, file.Ptr(), file.Count());
    jpeg_read_header(&d, TRUE);
    // Has to lie between these two calls: reading the header sets a default colour space, and
    // starting the decode fixes the choice. BGRX matches the byte order of XRGB 8888 in memory.
    d.out_color_space = JCS_EXT_BGRX;
    jpeg_start_decompress(&d);
    *w = d.output_width;
    *h = d.output_height;
    bgrx->resize((size_t)*w * *h * 4);
    // jpeg_read_scanlines advances output_scanline, which ends the loop and also places the next
    // row.
    while (d.output_scanline < d.output_height) {
        JSAMPROW row = bgrx->data() + (size_t)d.output_scanline * *w * 4;
        jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    return TRUE;
}

TEST(ImgFileTest, JpegOutputOfAPlasma) {
    Coord2u dims = {320, 200};
    Image img(GR_FORMAT_XRGB8888, dims);
    for (u32 y = 0; y < dims.y; ++y) {
        for (u32 x = 0; x < dims.x; ++x) {
            double v = sin(x / 16.0) + sin(y / 11.0) + sin((x + y) / 23.0) +
                       sin(sqrt((double)x * x + (double)y * y) / 9.0);
            u8 *p = img.Level() + ((size_t)y * dims.x + x) * 4;
            // 128 plus or minus 60 stays within 68 to 188, so neither the cast nor the codec's
            // rounding clips. The slow waves suit JPEG, which makes a fixed quality limit
            // workable.
            p[0] = (u8)(128 + 60 * sin(v * 1.3));
            p[1] = (u8)(128 + 60 * sin(v * 2.1 + 1));
            p[2] = (u8)(128 + 60 * sin(v * 0.7 + 2));
            p[3] = 0x5A;  // ignored
        }
    }
    TArray<u8> out;
    ASSERT_TRUE(ImgJpegWrite(img.bits, nullptr, GR_FORMAT_XRGB8888, &dims, 1, &out));
    ASSERT_GT(out.Count(), 2u);
    // FF D8 is the marker that opens a JPEG stream.
    EXPECT_EQ(out[0], 0xFF);
    EXPECT_EQ(out[1], 0xD8);
    std::vector<u8> back;
    u32 w, h;
    ASSERT_TRUE(JpegDecode(out, &back, &w, &h));
    ASSERT_EQ(w, dims.x);
    ASSERT_EQ(h, dims.y);
    double se = 0;
    for (u32 i = 0; i < w * h; ++i)
        for (u32 c = 0; c < 3; ++c) {
            double e = (double)back[4 * i + c] - img.Level()[4 * i + c];
            se += e * e;
        }
    // Mean over the three colour channels only. 34 dB allows a mean squared error of about 25.9,
    // roughly 5 steps per sample. A perfect copy would divide by 0, give infinity and still pass.
    double psnr = 10 * log10(255.0 * 255.0 / (se / (w * h * 3)));
    EXPECT_GE(psnr, 34.0);

    // Other formats, levels and empty sides are refused; so is a size the library can't code.
    for (unsigned f : {GR_FORMAT_ARGB8888, GR_FORMAT_RGB888}) {
        TArray<u8> o;
        EXPECT_FALSE(ImgJpegWrite(img.bits, nullptr, f, &dims, 1, &o));
    }
    TArray<u8> o;
    EXPECT_FALSE(ImgJpegWrite(img.bits, nullptr, GR_FORMAT_XRGB8888, &dims, 2, &o));
    Coord2u empty = {0, 5};
    EXPECT_FALSE(ImgJpegWrite(img.bits, nullptr, GR_FORMAT_XRGB8888, &empty, 1, &o));
    Coord2u tooWide = {70000, 1};
    // Just one pixel backs the claimed width of 70,000, so the refusal must come before a row is
    // read. JPEG stores each side in 16 bits, 65,535 at most.
    Image wide(GR_FORMAT_XRGB8888, {1, 1});
    EXPECT_FALSE(ImgJpegWrite(wide.bits, nullptr, GR_FORMAT_XRGB8888, &tooWide, 1, &o));
}

}  // namespace

}  // namespace ImgFileTestNs
