// The texture file writer against the independent writer of Tools/mtex.py (fixtures of block
// sets built to reach every section and tie rule), the worked files, and write-read-write.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "Base/Os/Mem.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgDxt.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "Engine/Gr/Img/ImgMtex.h"
#include "Tests/TestSupport.h"

namespace ImgMtexWriteTestNs {

namespace {

// Copies the first four characters in memory order, so the value written back as four bytes reads
// as the same text. The string must hold at least four bytes.
u32 Sig(const char *s) {
    u32 v;
    memcpy(&v, s, 4);
    return v;
}

// Halves each side once per level, never below 1, and rounds up to whole 4 x 4 blocks of 8 bytes
// (DXT1, DXTA) or 16 bytes. DXT5 at 16 x 16, level 1: 8 x 8 pixels, 2 x 2 blocks, 64 bytes. The
// sum holds for block formats alone.
u32 LevelBytes(unsigned format, Coord2u dims, unsigned level) {
    u32 w = dims.x >> level ? dims.x >> level : 1, h = dims.y >> level ? dims.y >> level : 1;
    u32 bb = format == GR_FORMAT_DXT1 || format == GR_FORMAT_DXTA ? 8 : 16;
    return ((w + 3) / 4) * ((h + 3) / 4) * bb;
}

// The encoder gets pointers into the vectors, one per level with the largest first, so the level
// count comes from the vector and each level must already have its full size. A failed encode is
// recorded but does not stop the test; the caller then gets whatever the array holds.
std::string Encode(std::vector<std::vector<u8>> &levels, unsigned format, Coord2u dims,
                   const char *sig) {
    std::vector<void *> bits;
    for (auto &l : levels)
        bits.push_back(l.data());
    TArray<u8> out;
    EXPECT_TRUE(ImgMtexEncode(bits.data(), format, &dims, (unsigned)levels.size(), Sig(sig), &out));
    return std::string((const char *)out.Ptr(), out.Count());
}

// Cuts levels stored back to back, largest first, into one vector each. The data must hold at
// least the sum of the level sizes; the closing check catches bytes left over, which would mean a
// wrong format, size or level count.
std::vector<std::vector<u8>> Split(const std::string &all, unsigned format, Coord2u dims,
                                   unsigned levels) {
    std::vector<std::vector<u8>> out;
    size_t at = 0;
    for (unsigned l = 0; l < levels; ++l) {
        u32 n = LevelBytes(format, dims, l);
        out.emplace_back(all.begin() + at, all.begin() + at + n);
        at += n;
    }
    EXPECT_EQ(at, all.size());
    return out;
}

// Takes format, size and level count from the probe and hands the first two back, so that the
// caller can encode the result again with the same values.
std::vector<std::vector<u8>> Read(const std::string &file, unsigned *format, Coord2u *dims) {
    unsigned levels;
    EXPECT_TRUE(ImgMtexProbe(file.data(), (unsigned)file.size(), format, dims, &levels));
    void **bits = ImgMemAlloc(*format, dims, 0, nullptr);
    ImgMtexRead(file.data(), (unsigned)file.size(), *format, dims, levels, bits, nullptr);
    std::vector<std::vector<u8>> out;
    for (unsigned l = 0; l < levels; ++l) {
        // Each level is copied out before the buffer is freed, so the result does not depend on
        // it. The single release covers the pointer array together with the levels.
        const u8 *p = (const u8 *)bits[l];
        out.emplace_back(p, p + LevelBytes(*format, *dims, l));
    }
    FREE(bits);
    return out;
}

// The .src file holds the plain blocks of all levels without a header; format, size and level
// count come from probing the expected file. The writer must then arrive at that file byte for
// byte.
TEST(ImgMtexWrite, SameBytesAsTheIndependentWriter) {
    const char *names[] = {"w_dxt1", "w_dxt1_odd", "w_dxt2", "w_dxt3", "w_dxt3_terrain",
                           "w_dxt2_terrain", "w_dxt4", "w_dxt5", "w_dxta", "w_dxtl", "w_dxtn"};
    for (const char *name : names) {
        std::string base = TestDataPath((std::string("Img/Mtex/") + name).c_str());
        std::string expect = TestReadFile(base + ".mtex");
        std::string src = TestReadFile(base + ".src");
        ASSERT_FALSE(expect.empty()) << name;
        unsigned format, levels;
        Coord2u dims;
        ASSERT_TRUE(ImgMtexProbe(expect.data(), (unsigned)expect.size(), &format, &dims, &levels));
        auto blocks = Split(src, format, dims, levels);
        // The signature is an input of the writer and changes its choices (see the terrain case in
        // SectionChoices), so it is taken from the expected file and not fixed here.
        std::string sig = expect.substr(0, 4);
        EXPECT_TRUE(Encode(blocks, format, dims, sig.c_str()) == expect) << name;
    }
}

// Solid colours of these files are 565-exact (S = M): reading and writing again changes nothing.
TEST(ImgMtexWrite, WriteReadWriteIsStable) {
    const char *names[] = {"dxt1_runs", "dxt2_runs", "dxt3_terrain", "dxt3_terrain_as_mtex",
                           "dxt4_runs", "dxt5_runs", "dxt5_long_runs", "dxta_runs",
                           "dxtl_runs", "dxtn_runs", "dxt5_1x1", "dxt1_raw"};
    for (const char *name : names) {
        std::string file =
            TestReadFile(TestDataPath((std::string("Img/Mtex/") + name + ".mtex").c_str()));
        unsigned format;
        Coord2u dims;
        // The blocks go through the reader, not a .src file, so a reader and a writer that
        // disagree about a section show up here as a changed file.
        auto blocks = Read(file, &format, &dims);
        EXPECT_TRUE(Encode(blocks, format, dims, file.substr(0, 4).c_str()) == file) << name;
    }
}

// Reads the bytes as 32-bit words in memory order. A tail of fewer than four bytes is dropped, as
// the count is rounded down.
std::vector<u32> Words(const std::string &s) {
    std::vector<u32> w(s.size() / 4);
    memcpy(w.data(), s.data(), w.size() * 4);
    return w;
}

TEST(ImgMtexWrite, WorkedFiles) {
    // Opaque white: one stream word, colour then run 1 kind 1.
    std::vector<std::vector<u8>> white = {{0xFF, 0xFF, 0, 0, 0, 0, 0, 0}};
    std::string f = Encode(white, GR_FORMAT_DXT1, {4, 4}, "MTEX");
    // 24 bytes are a 12-byte header and a 12-byte level: its size word, its flag word and one
    // stream word. The size word counts itself, hence the 12 expected below. The upper 24 bits of
    // the stream word 0xFFFFFFC0 are the white.
    ASSERT_EQ(f.size(), 24u);
    EXPECT_EQ(f.substr(0, 8), "MTEXDXT1");
    EXPECT_EQ(Words(f.substr(12)), (std::vector<u32>{12, MTEX_LEVEL_SOLID_COLOR, 0xFFFFFFC0}));

    // 16 transparent blocks: one stream word, no raw words.
    std::vector<std::vector<u8>> clear(1);
    for (int i = 0; i < 16; ++i) {
        // The first endpoint is the low half, 0x1000, and is not above the second, 0x8000. That
        // selects the three-colour mode, in which index 3, set here for all 16 texels, means
        // transparent.
        u32 block[2] = {0x80001000, 0xFFFFFFFF};
        clear[0].insert(clear[0].end(), (u8 *)block, (u8 *)block + 8);
    }
    f = Encode(clear, GR_FORMAT_DXT1, {16, 16}, "MTEX");
    // The level size of 12 proves that no block was stored: 16 raw blocks would add 128 bytes.
    EXPECT_EQ(Words(f.substr(12, 8)), (std::vector<u32>{12, MTEX_LEVEL_TRANSPARENT}));
}

TEST(ImgMtexWrite, SectionChoices) {
    // 256 x 256 DXT3 with one uniform-alpha block: the runs cost more than the block saves.
    std::vector<std::vector<u8>> level(1, std::vector<u8>(4096 * 16, 0x5A));
    // Bytes of 0x5A hold the alpha nibbles 10 and 5, so no other block is uniform. Block 100 gets
    // 9 in all 16 nibbles, and dropping its alpha could save just 8 bytes.
    memset(level[0].data() + 100 * 16, 0x99, 8);
    std::string f = Encode(level, GR_FORMAT_DXT3, {256, 256}, "MTEX");
    EXPECT_EQ(Words(f.substr(12, 8))[1], 0u);
    // Flags of 0 and the full size go together: 12 header bytes, 8 for the level's two words, then
    // all 4096 blocks of 16 bytes.
    EXPECT_EQ(f.size(), 12 + 8 + 4096 * 16u);

    // Alpha bytes 0xF0 alternate 0 and 15: not uniform, stays raw.
    std::vector<std::vector<u8>> stripes(1, std::vector<u8>(16 * 16));
    for (int i = 0; i < 16; ++i)
        memset(stripes[0].data() + i * 16, 0xF0, 8);
    f = Encode(stripes, GR_FORMAT_DXT3, {16, 16}, "MTEX");
    // Just the alpha flag is tested, because the zeroed colour halves are uniform and may set
    // flags of their own.
    EXPECT_EQ(Words(f.substr(12, 8))[1] & MTEX_LEVEL_ALPHA4, 0u);

    // Two colours in equally many uniform blocks: the smaller one is M (its blocks go to runs).
    std::vector<std::vector<u8>> tie(1);
    // Eight blocks of each colour make the counts equal, so that the choice rests on the tie rule
    // alone.
    for (int i = 0; i < 16; ++i) {
        // White, then blue (equal endpoints: three-colour mode, still opaque).
        u32 block[2] = {i < 8 ? 0xF800FFFFu : 0x001F001Fu, 0};
        tie[0].insert(tie[0].end(), (u8 *)block, (u8 *)block + 8);
    }
    f = Encode(tie, GR_FORMAT_DXT1, {16, 16}, "MTEX");
    auto w = Words(f.substr(12));
    EXPECT_EQ(w[1], (u32)MTEX_LEVEL_SOLID_COLOR);
    // The colour fills the upper 24 bits of the first stream word. Blue, 0x0000FF, is a smaller
    // number than white, 0xFFFFFF, and must win although white comes first in the level.
    EXPECT_EQ(w[2] >> 8, 0x0000FFu);

    // MTTX borders only on level 0 of 256 x 256 DXT3; as MTEX the borders are stored.
    std::vector<std::vector<u8>> terrain = {std::vector<u8>(4096 * 16, 0x37),
                                            std::vector<u8>(1024 * 16, 0x37)};
    f = Encode(terrain, GR_FORMAT_DXT3, {256, 256}, "MTTX");
    w = Words(f.substr(12));
    EXPECT_EQ(w[1] & MTEX_LEVEL_TERRAIN_BORDERS, (u32)MTEX_LEVEL_TERRAIN_BORDERS);
    // A level's size word counts from the level's own start, so 12 + w[0] is where level 1 begins.
    EXPECT_EQ(Words(f.substr(12 + w[0], 8))[1] & MTEX_LEVEL_TERRAIN_BORDERS, 0u);
    f = Encode(terrain, GR_FORMAT_DXT3, {256, 256}, "MTEX");
    EXPECT_EQ(Words(f.substr(12, 8))[1], 0u);
}

// One reason to refuse per call: a format without blocks, a width that needs 17 bits, and no
// levels. The output must still be empty afterwards.
TEST(ImgMtexWrite, Refusals) {
    u8 block[16] = {};
    void *bits[1] = {block};
    TArray<u8> out;
    Coord2u small = {4, 4}, huge = {65536, 4};
    EXPECT_FALSE(ImgMtexEncode(bits, GR_FORMAT_ARGB8888, &small, 1, Sig("MTEX"), &out));
    EXPECT_FALSE(ImgMtexEncode(bits, GR_FORMAT_DXT1, &huge, 1, Sig("MTEX"), &out));
    EXPECT_FALSE(ImgMtexEncode(bits, GR_FORMAT_DXT1, &small, 0, Sig("MTEX"), &out));
    EXPECT_EQ(out.Count(), 0u);
}

TEST(ImgMtexWrite, BlockHelpers) {
    struct {
        // The low half of ends is the first endpoint. If it is greater than the second, the block
        // has four colours, otherwise three and transparent. The index patterns repeat one 2-bit
        // code: 0x55555555 is code 1 and 0xAAAAAAAA is code 2 for all texels.
        u32 ends, index, color;
    } colors[] = {
        {0x0000FFFF, 0, 0xFFFFFFFF},           // first endpoint
        {0xF800FFFF, 0x55555555, 0xFFFF0000},  // second endpoint
        {0xFFFF0000, 0xAAAAAAAA, 0xFF808080},  // three-colour midpoint
        {0xFFFF0000, 0xFFFFFFFF, 0x00808080},  // three-colour index 3: transparent
        {0x0000FFFF, 0xAAAAAAAA, 0xFFAAAAAA},  // four-colour (2 first + second + 1) / 3
    };
    for (auto &c : colors) {
        u32 block[2] = {c.ends, c.index};
        EXPECT_EQ(ImgMtexGetBlockColor(block), c.color) << std::hex << c.ends;
    }
    struct {
        // Two endpoints, then sixteen 3-bit codes from the lowest bit up. 1 | 8 gives code 1 to
        // texels 0 and 1 and code 0 to the rest: not uniform, and the value reported is texel 0's.
        // The bytes 0x92, 0x24, 0x49 repeat code 2, so (1200 + 100 + 3) / 7 = 186.
        u8 bytes[8];
        u32 alpha;
        BOOL uniform;
    } alphas[] = {
        {{200, 100, 0, 0, 0, 0, 0, 0}, 200, TRUE},
        {{200, 100, 1 | 8, 0, 0, 0, 0, 0}, 100, FALSE},
        {{200, 100, 0x92, 0x24, 0x49, 0x92, 0x24, 0x49}, (6 * 200 + 1 * 100 + 3) / 7, TRUE},
        {{10, 20, 0xB6, 0x6D, 0xDB, 0xB6, 0x6D, 0xDB}, 0, TRUE},  // index 6 in six-value mode
        {{10, 20, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 255, TRUE},
    };
    for (auto &a : alphas) {
        EXPECT_EQ(ImgMtexGetBlockAlpha(a.bytes), a.alpha);
        EXPECT_EQ(ImgMtexIsUniformAlpha8(a.bytes), a.uniform);
    }
}

// Fills the levels with bytes from a linear congruential sequence that runs on from level to
// level, so one seed gives the same file on every run. Bits 16 to 23 are used, as the low bits of
// such a sequence repeat quickly.
std::string RandomTopLevel(unsigned format, Coord2u dims, unsigned levels, u32 seed) {
    std::vector<std::vector<u8>> blocks;
    for (unsigned l = 0; l < levels; ++l) {
        std::vector<u8> level(LevelBytes(format, dims, l));
        for (u8 &b : level) {
            seed = seed * 1103515245 + 12345;
            b = (u8)(seed >> 16);
        }
        blocks.push_back(level);
    }
    return Encode(blocks, format, dims, "MTEX");
}

TEST(ImgMtexReencode, RefusesWhatItCannotComplete) {
    ImgRegisterAll();
    // 16 x 16 has five levels down to 1 x 1, so two are neither a lone top level nor a full chain.
    // Refusal must also leave the caller without a state to carry on with.
    std::string twoLevels = RandomTopLevel(GR_FORMAT_DXT5, {16, 16}, 2, 9);
    TArray<u8> out;
    MtexEncodeState *state = nullptr;
    EXPECT_EQ(ImgMtexEncodeStep((unsigned)twoLevels.size(), twoLevels.data(), &out, &state), 0);
    EXPECT_EQ(state, nullptr);
    // The signature is a good one, so the refusal has to come from what follows it.
    const char junk[] = "MTEXnonsense";
    EXPECT_EQ(ImgMtexEncodeStep(sizeof junk, junk, &out, nullptr), 0);
    // DXTN may bring more levels.
    std::string dxtn = RandomTopLevel(GR_FORMAT_DXTN, {8, 8}, 2, 11);
    EXPECT_EQ(ImgMtexEncodeStep((unsigned)dxtn.size(), dxtn.data(), &out, nullptr), TRUE);
    // Compares as many bytes as the input has: the file must come through unchanged, its second
    // level included.
    EXPECT_EQ(std::string((const char *)out.Ptr(), dxtn.size()), dxtn);
}

}  // namespace

// A 64 x 64 DXT1 top level in steps: load, convert, six levels scaled, six encoded (each
// answering "more"), then the write. The file equals the one-call file and keeps the received
// blocks.
TEST(ImgMtexReencode, StepsMatchOneCall) {
    ImgRegisterAll();
    std::string top = RandomTopLevel(GR_FORMAT_DXT1, {64, 64}, 1, 21);
    TArray<u8> whole, stepped;
    // Without a state pointer the whole job runs in one call; this is the result that the stepped
    // run has to match.
    ASSERT_EQ(ImgMtexEncodeStep((unsigned)top.size(), top.data(), &whole, nullptr), TRUE);

    // A caller that loops on the result alone stops at the write, which differs from "more".
    MtexEncodeState *state = nullptr;
    int calls = 0, result;
    do {
        // The same input and the same state variable go into each call. The state is set while
        // work remains and null again after the last step, which the check below ties to the
        // result.
        result = ImgMtexEncodeStep((unsigned)top.size(), top.data(), &stepped, &state);
        // Ends the test if the steps never finish.
        ASSERT_LT(++calls, 100);
        EXPECT_EQ(result == IMG_MTEX_STEP_MORE, state != nullptr);
    } while (result == IMG_MTEX_STEP_MORE);
    // 1 load + 1 convert + 6 scaled + 6 encoded + 1 write = 15.
    EXPECT_EQ(calls, 15);
    EXPECT_EQ(result, TRUE);
    EXPECT_EQ(state, nullptr);
    ASSERT_EQ(stepped.Count(), whole.Count());
    EXPECT_EQ(memcmp(stepped.Ptr(), whole.Ptr(), whole.Count()), 0);

    unsigned format;
    Coord2u dims;
    std::string file((const char *)whole.Ptr(), whole.Count());
    std::vector<std::vector<u8>> received = Read(top, &format, &dims), levels =
                                                                          Read(file, &format, &dims);
    // 64, 32, 16, 8, 4, 2 and 1: seven levels, of which six were made here.
    EXPECT_EQ(levels.size(), 7u);
    // Converting to pixels and compressing again could alter the blocks, so equality shows that
    // level 0 was carried over as received.
    EXPECT_EQ(levels[0], received[0]);
}

}  // namespace ImgMtexWriteTestNs
