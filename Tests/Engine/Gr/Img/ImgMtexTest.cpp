// The texture file reader against the independent reader of Tools/mtex.py (fixtures written by
// its writer), the worked files, and the probe refusing hostile headers before any allocation.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "Base/Os/Mem.h"
#include "Engine/Gr/Img/ImgDxt.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "Engine/Gr/Img/ImgMtex.h"
#include "Tests/TestSupport.h"

namespace {

// DXT1 and DXTA blocks are a single 8-byte part. Every other format passed here falls through to
// 16, an 8-byte alpha part followed by an 8-byte colour part.
u32 BlockBytes(unsigned format) {
    return format == GR_FORMAT_DXT1 || format == GR_FORMAT_DXTA ? 8 : 16;
}

// Sides halve per level but stop at 1, then round up to whole 4 x 4 blocks. An 8 x 4 DXT3 level 0
// is 2 x 1 blocks, 32 bytes; its level 3 is 1 x 1 texel and still takes a full 16-byte block.
u32 LevelBytes(unsigned format, Coord2u dims, unsigned level) {
    u32 w = dims.x >> level ? dims.x >> level : 1, h = dims.y >> level ? dims.y >> level : 1;
    return ((w + 3) / 4) * ((h + 3) / 4) * BlockBytes(format);
}

// Probes and reads; the blocks of every level read, back to back.
std::vector<u8> ProbeAndRead(const std::string &file, unsigned *format, Coord2u *dims,
                             unsigned *levels) {
    // A refused file gives an empty vector, which callers must rule out before they index the
    // result; format, dims and levels are used only after a successful probe.
    if (!ImgMtexProbe(file.data(), (unsigned)file.size(), format, dims, levels))
        return {};
    void **bits = ImgMemAlloc(*format, dims, 0, nullptr);
    ImgMtexRead(file.data(), (unsigned)file.size(), *format, dims, *levels, bits, nullptr);
    std::vector<u8> out;
    for (unsigned l = 0; l < *levels; ++l) {
        const u8 *p = (const u8 *)bits[l];
        out.insert(out.end(), p, p + LevelBytes(*format, *dims, l));
    }
    // The level bytes are copied out before this, since the one call releases what ImgMemAlloc
    // returned.
    FREE(bits);
    return out;
}

// Builds the 12-byte file header: signature, fourCC, then width and height as 16-bit little-endian
// values. Both strings must hold at least four characters, and sides above 65535 would lose their
// high bits.
std::string Header(const char *sig, const char *fourCc, u32 w, u32 h) {
    std::string s(sig, 4);
    s.append(fourCc, 4);
    u8 dims[4] = {(u8)w, (u8)(w >> 8), (u8)h, (u8)(h >> 8)};
    s.append((const char *)dims, 4);
    return s;
}

// Appends words in the host's byte order. A level begins with two of them, its size and its flags,
// and the size counts those 8 bytes as well as the payload.
void AppendWords(std::string *s, std::initializer_list<u32> words) {
    for (u32 w : words)
        s->append((const char *)&w, 4);
}

TEST(ImgMtex, FixturesReadAsTheIndependentReader) {
    const char *names[] = {"dxt1_runs",  "dxt1_raw",       "dxt2_runs",  "dxt3_terrain",
                           "dxt3_terrain_as_mtex", "dxt4_runs", "dxt5_runs",
                           "dxt5_long_runs", "dxta_runs", "dxtl_runs", "dxtn_runs", "dxt5_1x1"};
    // Each name is a pair of files: the .mtex goes through the reader, and the .blocks holds the
    // expected blocks of all levels, back to back in the order ProbeAndRead returns them.
    for (const char *name : names) {
        std::string base = TestDataPath((std::string("Img/Mtex/") + name).c_str());
        std::string file = TestReadFile(base + ".mtex");
        std::string expect = TestReadFile(base + ".blocks");
        ASSERT_FALSE(file.empty()) << name;
        unsigned format, levels;
        Coord2u dims;
        std::vector<u8> got = ProbeAndRead(file, &format, &dims, &levels);
        ASSERT_FALSE(got.empty()) << name;
        // Comparing to a bool keeps a failure from printing the whole block data.
        EXPECT_EQ(std::string(got.begin(), got.end()) == expect, true) << name;
    }
}

TEST(ImgMtex, TerrainBordersAreMirrored) {
    std::string file = TestReadFile(TestDataPath("Img/Mtex/dxt3_terrain.mtex"));
    unsigned format, levels;
    Coord2u dims;
    std::vector<u8> blocks = ProbeAndRead(file, &format, &dims, &levels);
    ASSERT_EQ(format, (unsigned)GR_FORMAT_DXT3);
    ASSERT_EQ(dims.x, 256u);
    // 256 texels make 64 blocks to a row, at 16 bytes for each DXT3 block.
    auto block = [&](u32 x, u32 y) { return &blocks[(y * 64 + x) * 16]; };
    // (0, 5) is (3, 5) mirrored left to right; (31, 31) is (28, 28) mirrored both ways.
    for (auto [x, y, sx, sy] : {std::tuple{0u, 5u, 3u, 5u}, std::tuple{31u, 31u, 28u, 28u}}) {
        const u8 *d = block(x, y), *s = block(sx, sy);
        // Both pairs are mirrored left to right, so only the vertical flip depends on the case.
        BOOL flipY = y != sy;
        u32 dp[16], sp[16];
        ImgDxtDecodeBlock(dp, (const u32 *)d, IMG_DXT_ALPHA_EXPLICIT, IMG_DXT_COLOR_PLAIN);
        ImgDxtDecodeBlock(sp, (const u32 *)s, IMG_DXT_ALPHA_EXPLICIT, IMG_DXT_COLOR_PLAIN);
        // Comparing decoded texels covers alpha and colour together, without relying on how the
        // indices are packed.
        for (u32 py = 0; py < 4; ++py)
            for (u32 px = 0; px < 4; ++px)
                EXPECT_EQ(dp[py * 4 + px], sp[(flipY ? 3 - py : py) * 4 + 3 - px]) << x << "," << y;
        EXPECT_EQ(memcmp(d + 8, s + 8, 4), 0);  // endpoints unchanged
    }
    // The terrain level stores 3,136 covered blocks: every other stored part comes from runs.
    u32 raw = 0;
    // The first level's size word follows the 12-byte file header directly.
    memcpy(&raw, file.data() + 12, 4);
    // The bound is 8 + 3136 * 16 = 50,184 bytes, while all 64 x 64 = 4096 blocks stored raw would
    // need 65,536.
    EXPECT_LE(raw, 8u + 3136u * 16u);
}

TEST(ImgMtex, WorkedFiles) {
    unsigned format, levels;
    Coord2u dims;
    // One 8-byte level is refused, a 9-byte one accepted.
    std::string f = Header("MTEX", "DXT1", 4, 4);
    // A size of 8 covers just the size and flags words, leaving no payload.
    AppendWords(&f, {8, 0});
    EXPECT_FALSE(ImgMtexProbe(f.data(), (unsigned)f.size(), &format, &dims, &levels));
    f = Header("MTEX", "DXT1", 4, 4);
    AppendWords(&f, {9, 0});
    f.push_back('\0');
    ASSERT_TRUE(ImgMtexProbe(f.data(), (unsigned)f.size(), &format, &dims, &levels));
    // The header holds no level count: a full 4 x 4 chain would have three levels, but the file
    // ends after one.
    EXPECT_EQ(levels, 1u);

    // A transparent run rebuilds the block whatever it held.
    f = Header("MTEX", "DXT1", 4, 4);
    AppendWords(&f, {12, MTEX_LEVEL_TRANSPARENT, 0xC0000000});  // run 1, kind 1
    std::vector<u8> b = ProbeAndRead(f, &format, &dims, &levels);
    ASSERT_EQ(b.size(), 8u);
    u32 words[2];
    memcpy(words, b.data(), 8);
    // The low half, 0xFFFE, is the first endpoint and is not above the second, 0xFFFF, which
    // selects DXT1's three-colour mode. There index 3, set for all texels by the next word, means
    // transparent.
    EXPECT_EQ(words[0], 0xFFFFFFFEu);
    EXPECT_EQ(words[1], 0xFFFFFFFFu);

    // Kind 2 of the interpolated alpha: {value, value, 0 ...}; the colour part stays raw.
    f = Header("MTEX", "DXT5", 4, 4);
    // The payload is 12 bytes: one run word, whose top byte 0x5B is the alpha value, and two raw
    // colour words that come out unchanged.
    AppendWords(&f, {8 + 12, MTEX_LEVEL_ALPHA8, 0x5BE00000, 0x11223344, 0x55667788});
    b = ProbeAndRead(f, &format, &dims, &levels);
    ASSERT_EQ(b.size(), 16u);
    const u8 expect[16] = {0x5B, 0x5B, 0, 0, 0, 0, 0, 0, 0x44, 0x33, 0x22, 0x11, 0x88, 0x77,
                           0x66, 0x55};
    EXPECT_EQ(memcmp(b.data(), expect, 16), 0);

    // flags 0: alpha words, then endpoint words, then index words; short data reads as 0.
    f = Header("MTEX", "DXT3", 8, 4);
    AppendWords(&f, {8 + 28, 0, 1, 2, 3, 4, 5, 6, 7});
    b = ProbeAndRead(f, &format, &dims, &levels);
    ASSERT_EQ(b.size(), 32u);
    u32 w[8];
    memcpy(w, b.data(), 32);
    // Two blocks need eight words but seven are stored. Alpha takes 1, 2 and 3, 4, the endpoints 5
    // and 6, the indices 7 and then nothing, so the blocks read {1, 2, 5, 7} and {3, 4, 6, 0}.
    EXPECT_EQ(std::vector<u32>(w, w + 8), (std::vector<u32>{1, 2, 5, 7, 3, 4, 6, 0}));

    // The border flag on a level of another size or format has no effect.
    for (const char *fourCc : {"DXT3", "DXT5", "DXT1"}) {
        std::string with = Header("MTTX", fourCc, 8, 8), without = with;
        // An 8 x 8 level has four blocks, of two words each in DXT1 and four in the others.
        u32 count = std::string(fourCc) == "DXT1" ? 8 : 16;
        std::vector<u32> payload;
        for (u32 i = 0; i < count; ++i)
            payload.push_back(i * 0x01010101u);
        // The two files differ only in the flags word, and the payload words are all distinct, so
        // a moved or mirrored block would show.
        AppendWords(&with, {8 + 4 * count, MTEX_LEVEL_TERRAIN_BORDERS});
        AppendWords(&without, {8 + 4 * count, 0});
        for (u32 v : payload) {
            AppendWords(&with, {v});
            AppendWords(&without, {v});
        }
        EXPECT_EQ(ProbeAndRead(with, &format, &dims, &levels),
                  ProbeAndRead(without, &format, &dims, &levels))
            << fourCc;
    }

    // A run longer than the blocks left stops at the last one: one block, run 17.
    f = Header("MTEX", "DXT1", 4, 4);
    AppendWords(&f, {12, MTEX_LEVEL_TRANSPARENT, 0x02000000});
    b = ProbeAndRead(f, &format, &dims, &levels);
    ASSERT_EQ(b.size(), 8u);
}

TEST(ImgMtex, ProbeRefusesHostileHeaders) {
    unsigned format, levels;
    Coord2u dims;
    struct Case {
        const char *what;
        std::string file;
        // Whether the refusal must leave one log entry. Data without a known signature is turned
        // down silently.
        BOOL logged;
    };
    // Takes the string by value, so each case extends its own copy of the header.
    auto level = [](std::string s, std::initializer_list<u32> words) {
        AppendWords(&s, words);
        return s;
    };
    // The "x" supplies the one payload byte that a size of 9 promises, so those cases fail for the
    // named reason and not for length. The bomb is 21 bytes long yet claims 16384 x 16384 blocks
    // of 16 bytes, 2^32 in all, one more than a u32 can hold. "header cut" has a complete first
    // level followed by only 4 of the 8 bytes that begin the next.
    Case cases[] = {
        {"bomb", level(Header("MTEX", "DXT5", 65535, 65535), {9, 0}) + "x", TRUE},
        {"zero", level(Header("MTEX", "DXT1", 0, 0), {9, 0}) + "x", TRUE},
        {"zero width", level(Header("MTTX", "DXT1", 0, 16), {9, 0}) + "x", TRUE},
        {"fourCC", level(Header("MTEX", "DXT9", 4, 4), {9, 0}) + "x", TRUE},
        {"short", Header("MTEX", "DXT1", 4, 4) + "1234567", TRUE},
        {"level past end", level(Header("MTEX", "DXT1", 4, 4), {100, 0}), TRUE},
        {"flags", level(Header("MTEX", "DXT1", 4, 4), {12, 32, 0}), TRUE},
        {"header cut", level(Header("MTEX", "DXT1", 8, 8), {12, 0, 0, 5}), TRUE},
        {"no signature", level(Header("MTEY", "DXT1", 4, 4), {12, 0, 0}), FALSE},
    };
    CTestLog log;
    for (const Case &c : cases) {
        // Empties the log so that the count below belongs to this case alone.
        log.Take();
        EXPECT_FALSE(ImgMtexProbe(c.file.data(), (unsigned)c.file.size(), &format, &dims,
                                  &levels))
            << c.what;
        EXPECT_EQ(log.Take().size(), c.logged ? 1u : 0u) << c.what;
    }
}

}  // namespace
