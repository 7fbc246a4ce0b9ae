/*
 * Checks the bit writer and reader, the fixed code that stores code lengths, and the Huffman
 * encoder and decoder built on them. Build writes the table into the same stream as the symbols
 * that follow, so a test must flush the writer, let the decoder read the table, and then decode
 * symbols in the order they were written. Small helpers compute the expected results
 * independently: one sums the code space, one parses a stored table by brute force, and one
 * assigns canonical codes. Hand-written bit fields supply tables that the encoder is not asked to
 * make.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "Base/Compress/CmpHuff.h"

namespace {

// Sum of 2^-length over the coded symbols, scaled by 2^31 (exactly 2^31 for a complete code).
u64 KraftSum(const CHuffEncoder &enc) {
    u64 sum = 0;
    for (unsigned s = 0; s < enc.Count(); ++s) {
        // A symbol with no bits must be skipped, or it would add the whole 2^31 by itself. A 1-bit
        // code adds 2^30, so two of them make a complete code. The shift relies on lengths of at
        // most 31.
        if (enc.Code(s).bitCount)
            sum += 1ull << (31 - enc.Code(s).bitCount);
    }
    return sum;
}

std::vector<u8> WriteBits(const std::vector<std::pair<u32, unsigned>> &fields) {
    std::vector<u8> out(1024);
    CCmpBitWriter writer(out.data(), (unsigned)out.size());
    for (auto [value, bits] : fields)
        writer.Write(value, bits);
    writer.FlushPartial();
    // The size is a whole number of 4-byte words, so zero bits may follow the last field. The
    // fields together must fit the 1,024 bytes above.
    out.resize(writer.BytesStored());
    return out;
}

// Values of the fixed length code read back from a serialised table, after its 16-bit count.
std::vector<unsigned> ReadGroups(CCmpBitReader *reader, unsigned count) {
    std::vector<unsigned> groups;
    int symbol = (int)count - 1;
    while (symbol >= 0) {
        // 256 is no valid value and means that nothing has matched yet. Both loops depend on it:
        // the inner break leaves only the search among codes of one length, and the outer
        // condition then stops the search through longer prefixes.
        unsigned v = 256;
        for (unsigned bits = 1; bits <= 16 && v == 256; ++bits) {
            u32 prefix = reader->RackData0() >> (32 - bits);
            for (unsigned c = 0; c < 256; ++c) {
                if (CHuffLengthCode::Length(c) == bits && CHuffLengthCode::Code(c) == prefix) {
                    v = c;
                    reader->Consume(bits);
                    break;
                }
            }
        }
        EXPECT_LT(v, 256u);
        groups.push_back(v);
        // The top three bits hold the run length less one and the low five bits the code length.
        // For example, 67 = 32 * 2 + 3 means three symbols of length 3. The index is signed so
        // that it can drop below 0 and end the loop. An unmatched 256 still moves it on, so the
        // loop ends even on bad data.
        symbol -= (int)(v >> 5) + 1;
    }
    return groups;
}

TEST(CmpHuff, BitWriterAndReaderAgree) {
    // Fields straddle words; the reader supplies zeros past the end.
    std::vector<std::pair<u32, unsigned>> fields = {{5, 3}, {0x7FFFFFFF, 31}, {0, 0}, {1, 1},
                                                    {0x12345, 17}, {0x2AAAAAAA, 30}, {3, 2}};
    std::vector<u8> bytes = WriteBits(fields);
    // The fields add up to 84 bits, which take three 32-bit words and leave 12 zero bits at the
    // end.
    ASSERT_EQ(bytes.size(), 12u);
    EXPECT_EQ(bytes[3], 0xBF);  // 101 then the top bits of the next field, in word 0's top byte
    CCmpBitReader reader(bytes.data(), (unsigned)bytes.size());
    for (auto [value, bits] : fields)
        EXPECT_EQ(reader.Read(bits), value);
    // This read uses the 12 padding bits and then runs past the buffer; the next one lies wholly
    // outside it.
    EXPECT_EQ(reader.Read(31), 0u);
    EXPECT_EQ(reader.Read(31), 0u);

    // A writer out of room stores only whole words that fit.
    u8 small[6] = {0, 0, 0, 0, 0xEE, 0xEE};
    CCmpBitWriter writer(small, sizeof(small));
    // The 62 bits fill one word and leave 30 bits for a second. Only two bytes remain by then, so
    // the flush must drop that word whole and leave the 0xEE bytes alone.
    writer.Write(0x7FFFFFFF, 31);
    writer.Write(0x7FFFFFFF, 31);
    writer.FlushPartial();
    EXPECT_EQ(writer.BytesStored(), 4u);
    EXPECT_TRUE(writer.Overflowed());
    EXPECT_EQ(small[4], 0xEE);
}

TEST(CmpHuff, FixedLengthCodeIsCompleteAsListed) {
    unsigned perLength[17] = {};
    u64 kraft = 0;
    for (unsigned v = 0; v < 256; ++v) {
        ++perLength[CHuffLengthCode::Length(v)];
        // A code of length n takes 2^(16 - n) of the 65,536 patterns of 16 bits, so a 3-bit code
        // takes 8,192. Reaching exactly 65,536 means that a prefix-free code leaves no pattern
        // unused.
        kraft += 1u << (16 - CHuffLengthCode::Length(v));
    }
    EXPECT_EQ(kraft, 1u << 16);
    const unsigned expected[17] = {0, 0, 0, 3, 4, 4, 8, 7, 6, 10, 16, 13, 7, 6, 4, 8, 160};
    for (unsigned len = 0; len <= 16; ++len)
        EXPECT_EQ(perLength[len], expected[len]) << "length " << len;
    EXPECT_EQ(CHuffLengthCode::Length(8), 3u);
    EXPECT_EQ(CHuffLengthCode::Code(8), 0b111u);
    EXPECT_EQ(CHuffLengthCode::Length(0), 4u);
    EXPECT_EQ(CHuffLengthCode::Code(0), 0b1001u);
    EXPECT_EQ(CHuffLengthCode::Length(16), 15u);
    EXPECT_EQ(CHuffLengthCode::Length(32 + 16), 16u);
}

TEST(CmpHuff, SmallTables) {
    CHuffEncoder enc;
    unsigned zero[10] = {};
    {
        std::vector<u8> out(16);
        CCmpBitWriter writer(out.data(), 16);
        // With no occurring symbol the stored table is just a 16-bit count of 0, found in the top
        // half of the first word. The decoder then gives symbol 0 without using any bits.
        enc.Build(10, zero, &writer);
        writer.FlushPartial();
        EXPECT_EQ(writer.BytesStored(), 4u);
        EXPECT_EQ(out[3], 0);
        EXPECT_EQ(out[2], 0);
        CHuffDecoder dec;
        CCmpBitReader reader(out.data(), 4);
        EXPECT_TRUE(dec.Read(&reader, 10));
        unsigned symbol = 99;
        EXPECT_TRUE(dec.Decode(&reader, &symbol));
        EXPECT_EQ(symbol, 0u);
    }
    {
        // One occurring symbol: count s + 1, every length 0, decoded with no bits.
        unsigned freq[10] = {0, 0, 0, 0, 0, 0, 7};
        std::vector<u8> out(16);
        CCmpBitWriter writer(out.data(), 16);
        enc.Build(10, freq, &writer);
        EXPECT_EQ(enc.Count(), 7u);
        EXPECT_EQ(enc.Code(6).bitCount, 0u);
        // This adds nothing to the stream, so the marker byte written next directly follows the
        // table. Reading 0x5A back after the decode proves that no bit was consumed either.
        enc.WriteSymbol(&writer, 6);
        writer.Write(0x5A, 8);
        writer.FlushPartial();
        CCmpBitReader reader(out.data(), writer.BytesStored());
        EXPECT_EQ(reader.Read(16), 7u);
        // All seven symbols, 0 to 6, have length 0 and fit one group: a run of 7 is stored as 6,
        // giving 32 * 6 + 0.
        EXPECT_EQ(ReadGroups(&reader, 7), (std::vector<unsigned>{32 * 6}));
        CCmpBitReader again(out.data(), writer.BytesStored());
        CHuffDecoder dec;
        EXPECT_TRUE(dec.Read(&again, 10));
        unsigned symbol = 0;
        EXPECT_TRUE(dec.Decode(&again, &symbol));
        EXPECT_EQ(symbol, 6u);
        EXPECT_EQ(again.Read(8), 0x5Au);
    }
    {
        // Two equal frequencies: both one bit, the lower symbol is code 1.
        unsigned freq[4] = {0, 5, 0, 5};
        // Without a writer the codes are still assigned, but no table is stored.
        enc.Build(4, freq, nullptr);
        EXPECT_EQ(enc.Code(1).bitCount, 1u);
        EXPECT_EQ(enc.Code(1).value, 1u);
        EXPECT_EQ(enc.Code(3).bitCount, 1u);
        EXPECT_EQ(enc.Code(3).value, 0u);
    }
    {
        // A count of 1 whose only group has length 0 gives symbol 0 the empty code.
        std::vector<u8> bytes = WriteBits({{1, 16}, {CHuffLengthCode::Code(0), CHuffLengthCode::Length(0)}, {0x3, 2}});
        CCmpBitReader reader(bytes.data(), (unsigned)bytes.size());
        CHuffDecoder dec;
        EXPECT_TRUE(dec.Read(&reader, 4));
        unsigned symbol = 9;
        EXPECT_TRUE(dec.Decode(&reader, &symbol));
        EXPECT_EQ(symbol, 0u);
        EXPECT_EQ(reader.Read(2), 3u);
    }
}

TEST(CmpHuff, RunsOfEqualLengthsAreGroupsOfEight) {
    // 20 symbols of weight 1 take 5 bits, three of weight 4 take 3: the serialised table holds
    // them from the highest symbol down as one group of 3, then groups of 8, 8 and 4.
    unsigned freq[23];
    // The weights total 20 * 1 + 3 * 4 = 32. A weight of 1 is 1/32 of that and gets 5 bits, a
    // weight of 4 is 1/8 and gets 3 bits, so the lengths are exact and do not depend on how ties
    // are broken.
    for (unsigned s = 0; s < 23; ++s)
        freq[s] = s < 20 ? 1 : 4;
    CHuffEncoder enc;
    std::vector<u8> out(256);
    CCmpBitWriter writer(out.data(), 256);
    enc.Build(23, freq, &writer);
    writer.FlushPartial();
    for (unsigned s = 0; s < 23; ++s)
        ASSERT_EQ(enc.Code(s).bitCount, s < 20 ? 5u : 3u);
    CCmpBitReader reader(out.data(), writer.BytesStored());
    EXPECT_EQ(reader.Read(16), 23u);
    EXPECT_EQ(ReadGroups(&reader, 23),
              (std::vector<unsigned>{32 * 2 + 3, 32 * 7 + 5, 32 * 7 + 5, 32 * 3 + 5}));
}

TEST(CmpHuff, LengthsAreLimitedTo31) {
    // Fibonacci frequencies make a tree 39 levels deep.
    unsigned freq[40];
    // Each new weight is about as large as all the earlier ones together, so every merge adds one
    // level. The sum of all 40 is 267,914,295, which still fits in 32 bits.
    freq[0] = freq[1] = 1;
    for (unsigned i = 2; i < 40; ++i)
        freq[i] = freq[i - 1] + freq[i - 2];
    CHuffEncoder enc;
    std::vector<u8> out(1024);
    CCmpBitWriter writer(out.data(), 1024);
    enc.Build(40, freq, &writer);
    unsigned longest = 0;
    for (unsigned s = 0; s < 40; ++s) {
        longest = std::max(longest, enc.Code(s).bitCount);
        EXPECT_GT(enc.Code(s).bitCount, 0u);
    }
    EXPECT_EQ(longest, 31u);
    // Cutting the lengths down to 31 must still leave a complete code, with no space unused and
    // none given out twice.
    EXPECT_EQ(KraftSum(enc), 1ull << 31);
    // Every symbol, the 31-bit ones included, decodes back.
    for (unsigned s = 0; s < 40; ++s)
        enc.WriteSymbol(&writer, s);
    writer.FlushPartial();
    CCmpBitReader reader(out.data(), writer.BytesStored());
    CHuffDecoder dec;
    ASSERT_TRUE(dec.Read(&reader, 40));
    for (unsigned s = 0; s < 40; ++s) {
        // Starting from a value outside the alphabet makes a decode that leaves the result
        // untouched fail the comparison.
        unsigned symbol = 999;
        ASSERT_TRUE(dec.Decode(&reader, &symbol));
        EXPECT_EQ(symbol, s);
    }
}

// The canonical code of the same lengths, assigned the usual way (shortest first, counting up).
std::vector<u32> CanonicalCodes(const std::vector<unsigned> &lengths) {
    unsigned count[33] = {};
    for (unsigned len : lengths)
        if (len)
            ++count[len];
    u32 next[33] = {};
    u32 code = 0;
    for (unsigned bits = 1; bits <= 31; ++bits) {
        // The first code of each length follows the last shorter one, extended by a zero bit. For
        // lengths 1, 2, 2 the 1-bit codes start at 0 and the 2-bit codes at (0 + 1) << 1 = 2,
        // giving 0, 10 and 11. Symbols of length 0 keep the value 0, which is not a code.
        next[bits] = code;
        code = (code + count[bits]) << 1;
    }
    std::vector<u32> codes(lengths.size());
    for (size_t s = 0; s < lengths.size(); ++s)
        if (lengths[s])
            codes[s] = next[lengths[s]]++;
    return codes;
}

TEST(CmpHuff, RandomTablesRoundTripAsComplementsOfCanonicalCodes) {
    std::mt19937 rng(7);
    for (int round = 0; round < 200; ++round) {
        unsigned count = 2 + rng() % (CMP_HUFF_MAX_SYMBOLS - 1);
        std::vector<unsigned> freq(count);
        for (unsigned &f : freq) {
            unsigned kind = rng() % 4;
            // The mix of zeros, powers of two up to 2^19 and small random weights gives gaps in
            // the alphabet as well as very uneven code lengths.
            f = kind == 0 ? 0 : kind == 1 ? 1u << (rng() % 20) : rng() % 1000;
        }
        CHuffEncoder enc;
        std::vector<u8> out(1 << 16);
        CCmpBitWriter writer(out.data(), (unsigned)out.size());
        enc.Build(count, freq.data(), &writer);

        std::vector<unsigned> lengths(enc.Count());
        std::vector<unsigned> used;
        for (unsigned s = 0; s < enc.Count(); ++s) {
            lengths[s] = enc.Code(s).bitCount;
            if (freq[s])
                used.push_back(s);
        }
        // A single used symbol has a code of no bits, so neither the sum nor the canonical
        // comparison applies to it. It still goes through the round trip below.
        if (used.size() >= 2) {
            EXPECT_EQ(KraftSum(enc), 1ull << 31);
            std::vector<u32> canonical = CanonicalCodes(lengths);
            for (unsigned s : used) {
                // Inverting sets the bits above the code as well, so they are masked off. The
                // 3-bit canonical code 010 becomes 101.
                u32 mask = (u32)((1ull << lengths[s]) - 1);
                ASSERT_EQ(enc.Code(s).value, ~canonical[s] & mask) << "symbol " << s;
            }
        }
        std::vector<unsigned> message;
        // Testing for an empty list first also keeps the modulo from dividing by zero when no
        // symbol occurs.
        for (int i = 0; i < 500 && !used.empty(); ++i)
            message.push_back(used[rng() % used.size()]);
        for (unsigned s : message)
            enc.WriteSymbol(&writer, s);
        writer.FlushPartial();
        ASSERT_FALSE(writer.Overflowed());

        CCmpBitReader reader(out.data(), writer.BytesStored());
        CHuffDecoder dec;
        // The argument is the size of the whole alphabet, an upper limit. The number of symbols
        // actually stored comes from the stream and may be lower.
        ASSERT_TRUE(dec.Read(&reader, count));
        for (unsigned s : message) {
            unsigned symbol = 9999;
            ASSERT_TRUE(dec.Decode(&reader, &symbol));
            ASSERT_EQ(symbol, s);
        }
    }
}

TEST(CmpHuff, DamagedTables) {
    // Packs one group as the table stores it: r is the run length less one and len the shared code
    // length. The result is a field ready for the bit writer.
    auto group = [](unsigned r, unsigned len) {
        unsigned v = 32 * r + len;
        return std::pair<u32, unsigned>(CHuffLengthCode::Code(v), CHuffLengthCode::Length(v));
    };
    unsigned symbol;
    {
        // More symbols than the alphabet holds: refused.
        std::vector<u8> bytes = WriteBits({{33, 16}});
        CCmpBitReader reader(bytes.data(), (unsigned)bytes.size());
        CHuffDecoder dec;
        EXPECT_FALSE(dec.Read(&reader, 32));
    }
    // Over-subscribed codes (three 1-bit codes; two 1-bit codes and a 9-bit one) and a group
    // running past symbol 0 leave an empty table: symbol 0 with no bits.
    for (auto fields : {std::vector<std::pair<u32, unsigned>>{{3, 16}, group(2, 1), {0xFF, 8}},
                        std::vector<std::pair<u32, unsigned>>{{3, 16}, group(0, 1), group(2, 1), {0xFF, 8}},
                        std::vector<std::pair<u32, unsigned>>{{3, 16}, group(0, 9), group(1, 1), {0xFF, 8}}}) {
        // In the first table one group gives three symbols 1 bit each, where only two such codes
        // exist. In the second, symbol 2 is set and a run of three follows with just two symbols
        // left. In the third, two 1-bit codes leave no room for the 9-bit one.
        std::vector<u8> bytes = WriteBits(fields);
        CCmpBitReader reader(bytes.data(), (unsigned)bytes.size());
        CHuffDecoder dec;
        EXPECT_TRUE(dec.Read(&reader, 64));
        symbol = 7;
        EXPECT_TRUE(dec.Decode(&reader, &symbol));
        EXPECT_EQ(symbol, 0u);
        // The marker is read intact, so the rejected table was consumed exactly up to its last
        // group and the decode took no bits.
        EXPECT_EQ(reader.Read(8), 0xFFu);
    }
    {
        // An incomplete code with a long code: bits below its range are not covered.
        std::vector<u8> bytes = WriteBits({{2, 16}, group(0, 9), group(0, 1), {0x0F, 9}, {0, 9}});
        // Groups run from the highest symbol down, so symbol 1 gets 9 bits and symbol 0 gets 1
        // bit. Symbol 0 has code 1, and symbol 1 has the complement of 100000000.
        CCmpBitReader reader(bytes.data(), (unsigned)bytes.size());
        CHuffDecoder dec;
        EXPECT_TRUE(dec.Read(&reader, 2));
        // Symbol 1 has the 9-bit code 011111111; 011111110 is no code.
        std::vector<u8> good = WriteBits({{0xFF, 9}});
        // The decoder keeps its table apart from the reader it came from, so each pattern can be
        // tried from a fresh reader that holds nothing else.
        CCmpBitReader r1(good.data(), (unsigned)good.size());
        EXPECT_TRUE(dec.Decode(&r1, &symbol));
        EXPECT_EQ(symbol, 1u);
        std::vector<u8> bad = WriteBits({{0xFE, 9}});
        CCmpBitReader r2(bad.data(), (unsigned)bad.size());
        EXPECT_FALSE(dec.Decode(&r2, &symbol));
    }
}

}  // namespace
