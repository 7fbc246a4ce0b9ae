/*
 * Exercises the terrain height decoder and the shadow-mask codec with streams built by hand,
 * including malformed ones that must be refused. For heights, Chunk lays out a coded chunk through
 * BitWriter from a Table and a callback for the blocks, Decode runs it, and BlockAt picks 4 x 4
 * blocks to compare with patterns from Rows, Cols and Flat. One further test takes both streams
 * and expected samples from a Python encoder. For shadows, single rows and whole images go through
 * encode and decode, and per-chunk records are read, written and cut short.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "Base/Os/ByteOrder.h"
#include "Engine/Map/Terrain/TerrainCodec.h"
#include "Tests/TestSupport.h"

namespace {

// Most significant bit first, as the height record is read.
class BitWriter {
public:
    // Appends the low width bits, highest first: Put(6, 4) adds 0, 1, 1, 0. Higher bits are
    // dropped. The width must not pass 32, as shifting a u32 by 32 or more is undefined.
    void Put(u32 value, unsigned width) {
        for (unsigned i = width; i-- > 0;)
            m_bits.push_back((value >> i) & 1);
    }
    void Align() {
        while (m_bits.size() % 8)
            m_bits.push_back(0);
    }
    // Pads the writer itself before packing, so bits put after this call start on a new byte. Bit
    // 9 lands in 0x40 of byte 1.
    std::vector<u8> Bytes() {
        Align();
        std::vector<u8> out(m_bits.size() / 8);
        for (size_t i = 0; i < m_bits.size(); ++i)
            out[i / 8] |= (u8)(m_bits[i] << (7 - i % 8));
        return out;
    }

private:
    std::vector<u8> m_bits;
};

struct Table {
    unsigned countWidth;  // as stored: width - 1
    // Number of codes of each length, indexed by the length, 1 to 18; entry 0 is not written.
    std::array<u32, 19> counts;
    // Written in full whatever the counts say, so for a well-formed table the counts must add up
    // to its size.
    std::vector<u32> symbols;
};

// One chunk: header, table, then block b written by writeBlock(b).
std::vector<u8> Chunk(u32 dcBase, unsigned dcWidthField, u32 escBase, unsigned escWidthField,
                      const Table &table, const std::function<void(BitWriter &, int)> &writeBlock,
                      int blocks = 64) {
    BitWriter w;
    w.Put(dcBase, 16);
    w.Put(dcWidthField, 4);
    w.Put(escBase, 16);
    w.Put(escWidthField, 4);
    // The header is 16 + 4 + 16 + 4 = 40 bits, so this adds nothing and the table begins at byte
    // 5.
    w.Align();
    w.Put(table.countWidth, 8);
    for (unsigned len = 1; len <= 18; ++len)
        w.Put(table.counts[len], table.countWidth + 1);
    for (u32 s : table.symbols)
        w.Put(s, 10);
    // Blocks follow one another without padding; only the end of the chunk is filled up to a byte.
    for (int b = 0; b < blocks; ++b)
        writeBlock(w, b);
    return w.Bytes();
}

// Two one-bit codes: 0 is symbol a, 1 is symbol b. The table is 64 bits, so blocks start on a byte.
Table TwoCodes(u32 a, u32 b) {
    // A count of 2 needs two bits, hence the stored width of 1: 8 + 18 * 2 + 2 * 10 = 64 bits.
    Table t = {1, {}, {a, b}};
    t.counts[1] = 2;
    return t;
}

// A block of DC field dc (width 1) and coefficients whose one-bit codes are given.
void BlockBits(BitWriter &w, u32 dc, u32 codeBitsFrom1) {
    // Bit k - 1 of codeBitsFrom1 is the code of coefficient K[k], so 1 << 3 picks symbol b for
    // K[4] alone. With the DC bit a block is 16 bits, two whole bytes.
    w.Put(dc, 1);
    for (unsigned k = 1; k < 16; ++k)
        w.Put((codeBitsFrom1 >> (k - 1)) & 1, 1);
}

using Block = std::array<float, 16>;

// Cuts a 4 x 4 block out of a row-major 32 x 32 chunk, eight blocks to a row. Block 63 has by = 7
// and bx = 7, so its first sample is at 28 * 32 + 28 = 924.
Block BlockAt(const TArray<float> &heights, int block) {
    Block out;
    int by = block / 8, bx = block % 8;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            out[4 * i + j] = heights[(4 * by + i) * 32 + 4 * bx + j];
    return out;
}

Block Rows(std::array<float, 4> row) {
    Block out;
    for (int i = 0; i < 16; ++i)
        out[i] = row[i % 4];
    return out;
}

Block Cols(std::array<float, 4> col) {
    Block out;
    for (int i = 0; i < 16; ++i)
        out[i] = col[i / 4];
    return out;
}

Block Flat(float v) {
    return Rows({v, v, v, v});
}

Block Add(Block a, float v) {
    for (float &x : a)
        x += v;
    return a;
}

// Decodes one 32 x 32 chunk with the size of data as the limit. The consumed count is set on
// failure too, from wherever the cursor was left.
BOOL Decode(const std::vector<u8> &data, TArray<float> *out, size_t *consumed = nullptr) {
    Coord2u dims = {32, 32};
    const u8 *cursor = data.data();
    BOOL ok = TerrainHeightDecode(&dims, &cursor, data.data() + data.size(), out);
    if (consumed)
        *consumed = (size_t)(cursor - data.data());
    return ok;
}

struct HeightCase {
    const char *name;
    std::function<std::vector<u8>()> stream;
    std::vector<std::pair<int, Block>> blocks;  // expected blocks; empty: the decode fails
};

TEST(TerrainHeight, DecodesTheStoredForm) {
    const HeightCase cases[] = {
        {"single symbol: a 1 bit takes 18 bits and gives -512",
         [] {
             // One-bit counts are enough here. The table is then 8 + 18 + 10 = 36 bits, so the
             // blocks start in the middle of a byte.
             Table t = {0, {}, {512}};
             t.counts[1] = 1;
             return Chunk(5, 0, 0, 0, t, [](BitWriter &w, int b) {
                 w.Put(b == 0, 1);  // DC 5 + 1 in block 0
                 if (b == 0)
                     w.Put(1u << 17, 18);  // K[1]: no code starts with 1
                 else
                     w.Put(0, 1);
                 // K[2] to K[15], one 0 bit each: symbol 512, which is coefficient 0.
                 w.Put(0, 14);
             });
         },
         {{0, Add(Rows({512, 512, -512, -512}), 6)}, {1, Flat(5)}, {63, Flat(5)}}},
        {"16-bit DC values from base 0x8000",
         [] {
             // A width field of 15 means 16-bit DC fields. The base counts as -32768, and -32768 +
             // 0xFFFF = 32767, so the two blocks reach both ends of the signed 16-bit range.
             return Chunk(0x8000, 15, 0, 0, TwoCodes(512, 513), [](BitWriter &w, int b) {
                 w.Put(b == 1 ? 0xFFFF : 0, 16);
                 w.Put(0, 15);
             });
         },
         {{0, Flat(-32768)}, {1, Flat(32767)}}},
        {"unit coefficients K[1], K[4], K[2]",
         [] {
             return Chunk(0, 0, 0, 0, TwoCodes(512, 513), [](BitWriter &w, int b) {
                 // Symbol 513 is coefficient 513 - 512 = 1, so each of the first three blocks
                 // shows one basis pattern. K[1] and K[4] give the same shape along x and along y,
                 // which exposes swapped axes.
                 static const u32 unit[3] = {1u << 0, 1u << 3, 1u << 1};
                 BlockBits(w, 0, b < 3 ? unit[b] : 0);
             });
         },
         {{0, Rows({-1, -1, 1, 1})}, {1, Cols({-1, -1, 1, 1})}, {2, Rows({-1, 1, 0, 0})},
          {3, Flat(0)}}},
        {"symbol 1023 escapes even with a 1-bit escape field",
         [] {
             // K[1] becomes 100 + 1 = 101, not 1023 - 512 = 511. Block 0 is one bit longer than
             // the rest, so the later blocks come out flat only if exactly that one field bit was
             // read.
             return Chunk(0, 0, 100, 0, TwoCodes(512, 1023), [](BitWriter &w, int b) {
                 w.Put(0, 1);
                 w.Put(b == 0, 1);  // K[1]
                 if (b == 0)
                     w.Put(1, 1);  // escape field: 100 + 1
                 w.Put(0, 14);
             });
         },
         {{0, Rows({-101, -101, 101, 101})}, {1, Flat(0)}}},
        {"data ending before the last DC value",
         [] {
             // Header and table take 13 bytes and 63 blocks take 126, so the stream stops where
             // block 63 would begin.
             return Chunk(0, 0, 0, 0, TwoCodes(512, 513),
                          [](BitWriter &w, int) { BlockBits(w, 0, 0); }, 63);
         },
         {}},
        {"data ending one byte inside the last block",
         [] {
             auto data = Chunk(0, 0, 0, 0, TwoCodes(512, 513),
                               [](BitWriter &w, int) { BlockBits(w, 0, 0); });
             // The last block keeps its DC bit and K[1] to K[7]; the data runs out among the
             // coefficients.
             data.pop_back();
             return data;
         },
         {}},
        {"count width of 32",
         [] {
             Table t = {31, {}, {512}};
             t.counts[1] = 1;
             return Chunk(0, 0, 0, 0, t, [](BitWriter &w, int) { BlockBits(w, 0, 0); });
         },
         {}},
        {"more than 1,024 symbols",
         [] {
             // Counts of 11 bits can hold 1,025. A symbol has only 10 bits, so entry 1024 is
             // written as symbol 0 again.
             Table t = {10, {}, std::vector<u32>(1025)};
             t.counts[18] = 1025;
             for (u32 i = 0; i < 1025; ++i)
                 t.symbols[i] = i & 1023;
             return Chunk(0, 0, 0, 0, t, [](BitWriter &w, int) { BlockBits(w, 0, 0); });
         },
         {}},
        {"a repeated symbol",
         [] { return Chunk(0, 0, 0, 0, TwoCodes(7, 7), [](BitWriter &w, int) { BlockBits(w, 0, 0); }); },
         {}},
        {"an over-subscribed code (three codes of one bit)",
         [] {
             // One bit tells only two codes apart. The symbols differ, so that the counts alone
             // are at fault.
             Table t = {1, {}, {512, 513, 514}};
             t.counts[1] = 3;
             return Chunk(0, 0, 0, 0, t, [](BitWriter &w, int) { BlockBits(w, 0, 0); });
         },
         {}},
        {"data ending after the counts",
         [] {
             BitWriter w;
             w.Put(0, 20);
             w.Put(0, 20);
             w.Align();
             w.Put(0, 8);
             w.Put(0, 18);
             return w.Bytes();
         },
         {}},
    };
    for (const HeightCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<u8> data = c.stream();
        TArray<float> out;
        out.Add(99.0f);  // decoding appends
        size_t consumed = 0;
        BOOL ok = Decode(data, &out, &consumed);
        if (c.blocks.empty()) {
            // A refused stream must leave out as it was, with the 99 as its sole element.
            EXPECT_FALSE(ok);
            EXPECT_EQ(out.Count(), 1u);
            continue;
        }
        ASSERT_TRUE(ok);
        // A partly used last byte counts as consumed: the single-symbol case fills 1,117 bits and
        // takes 140 bytes.
        EXPECT_EQ(consumed, data.size());
        ASSERT_EQ(out.Count(), 1u + 1024u);
        TArray<float> heights;
        heights.AddN(out.Ptr() + 1, 1024);
        for (const auto &[index, expected] : c.blocks)
            EXPECT_EQ(BlockAt(heights, index), expected) << "block " << index;
    }
}

TEST(TerrainHeight, RefusedTableIsLogged) {
    CTestLog log;
    Table t = TwoCodes(7, 7);
    TArray<float> out;
    EXPECT_FALSE(Decode(Chunk(0, 0, 0, 0, t, [](BitWriter &w, int) { BlockBits(w, 0, 0); }), &out));
    std::vector<std::string> lines = log.Take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("repeats symbol 7"), std::string::npos);
}

// Chunk sets coded by the independent reference encoder; its own decoder gives the truth.
TEST(TerrainHeight, MatchesTheReferenceCoder) {
    std::string file = TestPythonOutput(
        "import sys\n"
        "sys.path.insert(0, '" VY_SOURCE_DIR "/Tools/content')\n"
        "import terrain_codec\n"
        "terrain_codec.cmd_heights(76, 50, sys.argv[1])\n");
    ASSERT_FALSE(file.empty());
    const u8 *p = (const u8 *)file.data();
    const u8 *end = p + file.size();
    int sets = 0;
    // A set is width, height and coded size as little-endian u32, the coded bytes, then width x
    // height samples of 4 bytes. The sample loop moves p as well, which brings it to the next
    // set's header.
    while (p < end) {
        Coord2u dims = {LoadU32Le(p), LoadU32Le(p + 4)};
        u32 bytes = LoadU32Le(p + 8);
        p += 12;
        // Decode from a copy of exactly the coded bytes, so ASan sees any read past them.
        std::vector<u8> coded(p, p + bytes);
        p += bytes;
        const u8 *cursor = coded.data();
        TArray<float> out;
        ASSERT_TRUE(TerrainHeightDecode(&dims, &cursor, coded.data() + coded.size(), &out))
            << "set " << sets;
        EXPECT_EQ(cursor, coded.data() + coded.size());
        ASSERT_EQ(out.Count(), dims.x * dims.y);
        for (u32 i = 0; i < out.Count(); ++i, p += 4)
            ASSERT_EQ(out[i], (float)(i32)LoadU32Le(p)) << "set " << sets << " sample " << i;
        ++sets;
    }
    // Output that stops early between two sets would end the loop without an error; the count
    // catches it.
    EXPECT_EQ(sets, 50);
}

// ---- shadows ----------------------------------------------------------------------------------

constexpr u32 W = TERRAIN_SHADOW_SIZE;

std::vector<u8> RowImage(const std::vector<int> &bits) {
    std::vector<u8> row(TERRAIN_SHADOW_STRIDE);
    for (size_t x = 0; x < bits.size(); ++x)
        if (bits[x])
            row[x / 8] |= (u8)(0x80 >> (x % 8));
    return row;
}

std::vector<int> Runs(std::initializer_list<std::pair<int, int>> runs) {
    std::vector<int> bits;
    for (auto [value, n] : runs)
        bits.insert(bits.end(), n, value);
    return bits;
}

// A row begins with a clear run and the runs alternate. A byte below 255 ends its run, while 255
// means 254 bits with the run going on: 272 clear bits are 254 + 18, and 255 of them are coded
// 255, 1. A row whose first bit is set needs an empty clear run first, the byte 0.
TEST(TerrainShadow, RowCodes) {
    const struct {
        std::vector<int> bits;
        std::vector<u8> code;
    } cases[] = {
        {Runs({{0, 272}}), {255, 18}},
        {Runs({{1, 272}}), {0, 255, 18}},
        {Runs({{0, 254}, {1, 18}}), {254, 18}},
        {Runs({{0, 255}, {1, 17}}), {255, 1, 17}},
        {Runs({{1, 1}, {0, 270}, {1, 1}}), {0, 1, 255, 16, 1}},
    };
    for (const auto &c : cases) {
        std::vector<u8> row = RowImage(c.bits);
        std::vector<u8> code(16);
        u32 bytes = 0;
        EXPECT_TRUE(TerrainShadowEncode(row.data(), W, 1, TERRAIN_SHADOW_STRIDE, code.data(),
                                        (u32)code.size(), &bytes));
        code.resize(bytes);
        EXPECT_EQ(code, c.code);
        // Filled with 0xAA to catch a decoder that sets bits but leaves the clear ones as they
        // were.
        std::vector<u8> back(TERRAIN_SHADOW_STRIDE, 0xAA);
        EXPECT_TRUE(TerrainShadowDecodeImage(bytes, code.data(), back.data(), W,
                                             TERRAIN_SHADOW_STRIDE, 1));
        EXPECT_EQ(back, row);
    }
}

TEST(TerrainShadow, BadRowsFailWithoutWritingPastTheImage) {
    // A row must come to exactly 272 bits. The third code gives 100 set and 254 clear bits, 354 in
    // all. In the fourth the first row is whole, 254 + 18, and the second has only 254.
    const struct {
        std::vector<u8> code;
        u32 rows;
    } cases[] = {
        {{255, 255, 255}, 1},   // 762 bits
        {{255, 17}, 1},         // 271 bits, then the data end
        {{0, 100, 255, 0}, 1},  // a run of 254 from bit 100
        {{254, 18, 255}, 2},    // the second row ends early
    };
    for (const auto &c : cases) {
        // Exactly the image, so that ASan sees a write past its last row.
        std::vector<u8> image(c.rows * TERRAIN_SHADOW_STRIDE);
        EXPECT_FALSE(TerrainShadowDecodeImage((u32)c.code.size(), c.code.data(), image.data(), W,
                                              TERRAIN_SHADOW_STRIDE, c.rows))
            << (int)c.code[0] << " " << c.code.size();
    }
}

TEST(TerrainShadow, ImagesRoundTripAndEncoderCutsAtCapacity) {
    std::mt19937 rng(76);
    std::vector<u8> image(TERRAIN_SHADOW_IMAGE_BYTES);
    for (int round = 0; round < 4; ++round) {
        // Runs of every length, up to whole rows.
        u32 cut = round == 0 ? 3 : round == 1 ? 30 : round == 2 ? 300 : 3000;
        int value = 0;
        for (u32 y = 0; y < W; ++y)
            for (u32 x = 0; x < W; ++x) {
                // The value flips once in cut bits on average and carries over into the next row,
                // so rows start set as well as clear.
                if (rng() % cut == 0)
                    value ^= 1;
                u8 &byte = image[y * TERRAIN_SHADOW_STRIDE + x / 8];
                // Writes the bit both ways, since the image still holds the previous round.
                byte = (u8)(value ? byte | (0x80 >> (x % 8)) : byte & ~(0x80 >> (x % 8)));
            }
        // The worst row alternates from a set first bit: a 0 byte, then 272 runs of one bit, 273
        // bytes.
        std::vector<u8> code((W + 1) * W);  // a byte a bit at worst
        u32 bytes = 0;
        TerrainShadowEncode(image.data(), W, W, TERRAIN_SHADOW_STRIDE, code.data(),
                            (u32)code.size(), &bytes);
        std::vector<u8> back(TERRAIN_SHADOW_IMAGE_BYTES);
        ASSERT_TRUE(TerrainShadowDecodeImage(bytes, code.data(), back.data(), W,
                                             TERRAIN_SHADOW_STRIDE, W));
        EXPECT_EQ(back, image) << "cut " << cut;
        EXPECT_FALSE(TerrainShadowDecodeImage(bytes - 1, code.data(), back.data(), W,
                                              TERRAIN_SHADOW_STRIDE, W));

        // Only bytes / 2 is passed as the capacity, so the 0xEE behind it shows any write too far.
        // Running out of room still returns TRUE; the result is a prefix of the full code, cut
        // wherever the capacity falls.
        std::vector<u8> small(bytes / 2 + 8, 0xEE);
        u32 cutBytes = 0;
        EXPECT_TRUE(TerrainShadowEncode(image.data(), W, W, TERRAIN_SHADOW_STRIDE, small.data(),
                                        bytes / 2, &cutBytes));
        EXPECT_EQ(cutBytes, bytes / 2);
        EXPECT_TRUE(std::equal(small.begin(), small.begin() + bytes / 2, code.begin()));
        EXPECT_EQ(small[bytes / 2], 0xEE);
    }
}

TEST(TerrainShadow, EmptyMaskIsAllClear) {
    CTestLog log;
    std::vector<u8> image(TERRAIN_SHADOW_IMAGE_BYTES, 0x5A);
    // No bytes at all is a valid mask, unlike a row that ends early: the 0x5A fill must be cleared
    // and nothing logged.
    EXPECT_TRUE(TerrainShadowDecodeImage(0, nullptr, image.data(), W, TERRAIN_SHADOW_STRIDE, W));
    EXPECT_EQ(image, std::vector<u8>(TERRAIN_SHADOW_IMAGE_BYTES));
    EXPECT_TRUE(log.Take().empty());
}

// A stored record is the code size as a little-endian u32, the code, then a block of fixed size. A
// different fill for each chunk tells whose block comes back.
std::vector<u8> Record(const std::vector<u8> &code, u8 blockFill) {
    std::vector<u8> out(4);
    StoreU32Le(out.data(), (u32)code.size());
    out.insert(out.end(), code.begin(), code.end());
    out.insert(out.end(), TERRAIN_SHADOW_BLOCK_BYTES, blockFill);
    return out;
}

TEST(TerrainShadow, RecordsInitReadWriteDecode) {
    Coord2u chunkDims = {2, 2};
    TerrainShadowRecords records;
    TerrainShadowRecordsInit(&records, &chunkDims);
    EXPECT_EQ(records.m_shadowData.Count(), 544u);  // 255, 18 a row, stored once
    std::vector<u8> image(TERRAIN_SHADOW_IMAGE_BYTES, 1);
    Coord2u last = {1, 1};
    EXPECT_TRUE(TerrainShadowDecode(&records, &last, image.data()));
    EXPECT_EQ(image, std::vector<u8>(TERRAIN_SHADOW_IMAGE_BYTES));

    // Chunk 2 has a shadowed first column; the others none (0 bytes), each its own block.
    std::vector<u8> column;
    // Each row is an empty clear run, one set bit and 254 + 17 = 271 clear bits: four bytes, 1,088
    // for the mask.
    for (u32 y = 0; y < W; ++y)
        column.insert(column.end(), {0, 1, 255, 17});
    std::vector<u8> stored;
    for (int chunk = 0; chunk < 4; ++chunk) {
        std::vector<u8> r = Record(chunk == 2 ? column : std::vector<u8>{}, (u8)(chunk + 1));
        stored.insert(stored.end(), r.begin(), r.end());
    }
    stored.push_back(0x77);  // what follows the records
    const u8 *cursor = stored.data();
    ASSERT_TRUE(TerrainShadowRead(&records, &cursor, stored.data() + stored.size()));
    EXPECT_EQ(cursor, stored.data() + stored.size() - 1);
    Coord2u third = {0, 1};
    // Chunk (0, 1) is record 1 * 2 + 0 = 2, whose block was filled with 3; index 127 is the
    // block's last byte.
    EXPECT_EQ(TerrainShadowGetBlock(&records, &third)[127], 3);
    ASSERT_TRUE(TerrainShadowDecode(&records, &third, image.data()));
    for (u32 y = 0; y < W; ++y)
        EXPECT_EQ(image[y * TERRAIN_SHADOW_STRIDE], 0x80) << y;

    TArray<u8> written;
    TerrainShadowWrite(&records, &written);
    EXPECT_EQ(std::vector<u8>(written.begin(), written.end()),
              std::vector<u8>(stored.begin(), stored.end() - 1));

    // Truncated anywhere: refused, the records kept.
    for (size_t cut : {size_t(2), size_t(4 + 127), stored.size() - 2 - 128, stored.size() - 2}) {
        const u8 *c = stored.data();
        EXPECT_FALSE(TerrainShadowRead(&records, &c, stored.data() + cut)) << cut;
        EXPECT_EQ(c, stored.data());
    }
    // A byte count past the element's end (and past 4 GB of address space).
    std::vector<u8> huge = Record({}, 0);
    // In 32 bits, 0xFFFFFFF0 plus the 4 + 128 other bytes wraps to 116, less than the 132 present,
    // so a bound check on such a sum would let this through.
    StoreU32Le(huge.data(), 0xFFFFFFF0u);
    const u8 *c = huge.data();
    EXPECT_FALSE(TerrainShadowRead(&records, &c, huge.data() + huge.size()));
    ASSERT_TRUE(TerrainShadowDecode(&records, &third, image.data()));
    EXPECT_EQ(image[0], 0x80);
}

}  // namespace
