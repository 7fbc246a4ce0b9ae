/*
 * Runs the two dictionary encoders on chosen inputs and checks the exact tokens and block sizes
 * they produce, not just that the data survives. Each case goes through one helper, which writes
 * the method number, encodes, expands the stream with the real decoder and compares the bytes,
 * then parses the same stream into tokens for the test to judge. Two larger generated inputs, one
 * without repeats and one full of them, show where blocks end.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Base/Compress/CmpApi.h"
#include "Base/Compress/CmpDict.h"
#include "Tests/Base/Compress/CmpTestStream.h"

namespace {

std::vector<u8> Bytes(const std::string &s) {
    return std::vector<u8>(s.begin(), s.end());
}

// Encodes with the method's encoder alone (no stored-copy rule) and lists the tokens.
CmpTestStream Encode(const std::vector<u8> &source, const std::vector<u8> *old) {
    // A tiny source can give a stream longer than itself, because the tables are written too. The
    // overflow check below fails the test if this room is not enough.
    std::vector<u8> out(source.size() * 2 + 64);
    CCmpBitWriter writer(out.data(), (unsigned)out.size());
    if (old) {
        writer.Write(CMP_METHOD_DELTA, 4);
        CmpDictEncodeDelta(&writer, source.data(), (unsigned)source.size(), old->data(), (unsigned)old->size());
    } else {
        writer.Write(CMP_METHOD_WINDOW, 4);
        CmpDictEncode(&writer, source.data(), (unsigned)source.size());
    }
    writer.FlushPartial();
    EXPECT_FALSE(writer.Overflowed());

    // The real decoder expands it (the stream may be longer than tiny sources).
    std::vector<u8> back(source.size());
    // The decoder takes over after the method number, so those four bits are read here first. The
    // parser at the end starts again from the first byte and reads the method itself.
    CCmpBitReader reader(out.data(), writer.BytesStored());
    unsigned method = reader.Read(4);
    EXPECT_TRUE(CmpDictDecode(&reader, method, back.data(), (unsigned)back.size(),
                              old ? old->data() : nullptr, old ? (unsigned)old->size() : 0));
    EXPECT_EQ(back, source);
    return CmpTestParse(out.data(), writer.BytesStored(), (unsigned)source.size());
}

std::vector<CmpTestToken> Literals(const std::string &s) {
    std::vector<CmpTestToken> tokens;
    for (unsigned char c : s)
        tokens.push_back({'L', 1, c});
    return tokens;
}

// Joins two expected lists in order. The left one is taken by value, so the operands stay
// unchanged and sums can be chained.
std::vector<CmpTestToken> operator+(std::vector<CmpTestToken> a, const std::vector<CmpTestToken> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(CmpDict, TokenChoices) {
    // Multiplying by an odd number modulo 256 gives 120 different bytes, so the old data has no
    // repeats of its own. The new data is old bytes 0 to 49, then 0 and 1, then old bytes 50 to
    // 119. The second copy is expected at old position 52 (50 plus two literals) but lies at 50,
    // hence the difference -2.
    std::vector<u8> vectorOld(120);
    for (unsigned i = 0; i < 120; ++i)
        vectorOld[i] = (u8)(37 * i + 11);
    std::vector<u8> vectorNew(vectorOld.begin(), vectorOld.begin() + 50);
    vectorNew.push_back(0);
    vectorNew.push_back(1);
    vectorNew.insert(vectorNew.end(), vectorOld.end() - 70, vectorOld.end());

    // MATCHING starts at 20 in the first old buffer and at 2 in the second, and the new data is 24
    // bytes long. So 20 + 5 = 25 reaches the source's size and is ruled out, while 2 + 5 = 7 does
    // not.
    const std::string oldFar = "abcdefghijklmnopqrst" "MATCHING" "uvwxyzabcdef";
    const std::string oldNear = "ab" "MATCHING" "cdefghijklmnopqrstuvwxyzabcdef";
    const std::string shortNew = "MATCHING" "0123456789!#$%&(";

    struct Case {
        const char *name;
        std::vector<u8> source;
        std::vector<u8> old;  // empty: method 0
        std::vector<CmpTestToken> tokens;
    } cases[] = {
        {"equal bytes", std::vector<u8>(1000, 'a'), {},
         Literals("a") + std::vector<CmpTestToken>{{'W', 258, 1}, {'W', 258, 1}, {'W', 258, 1}, {'W', 225, 1}}},
        {"fewer than 3 bytes", Bytes("aa"), {}, Literals("aa")},
        // 3 bytes match at p, 10 at p + 1: p goes out as a literal.
        {"lazy", Bytes("abcQbcdefghijkR" "abcdefghijk"), {},
         Literals("abcQbcdefghijkR" "a") + std::vector<CmpTestToken>{{'W', 10, 12}}},
        // A pending 12-byte match beats a new 12-byte one.
        {"tie keeps pending", Bytes("ABCDEFGHIJKL1" "BCDEFGHIJKLM2" "ABCDEFGHIJKLM3"), {},
         Literals("ABCDEFGHIJKL1") + std::vector<CmpTestToken>{{'W', 11, 12}} + Literals("M2") +
             std::vector<CmpTestToken>{{'W', 12, 26}} + Literals("M3")},
        {"delta vector", vectorNew, vectorOld,
         std::vector<CmpTestToken>{{'D', 50, 0}} + Literals(std::string("\0\1", 2)) +
             std::vector<CmpTestToken>{{'D', 70, -2}}},
        // Equal window and old-data lengths take the window.
        {"window wins ties", Bytes("QRSTUVWXYZ-QRSTUVWXYZ+"), Bytes("QRSTUVWXYZ*abcde"),
         std::vector<CmpTestToken>{{'D', 10, 0}} + Literals("-") +
             std::vector<CmpTestToken>{{'W', 10, 11}} + Literals("+")},
        // An old position t with t + 5 >= the source's size is never matched.
        {"old match near the source size", Bytes(shortNew), Bytes(oldFar), Literals(shortNew)},
        {"old match well inside", Bytes(shortNew), Bytes(oldNear),
         std::vector<CmpTestToken>{{'D', 8, 2}} + Literals("0123456789!#$%&(")},
    };
    for (const Case &c : cases) {
        CmpTestStream stream = Encode(c.source, c.old.empty() ? nullptr : &c.old);
        EXPECT_EQ(stream.method, c.old.empty() ? 0u : 1u) << c.name;
        EXPECT_EQ(stream.blockCodes, std::vector<unsigned>{0}) << c.name;
        EXPECT_TRUE(stream.tokens == c.tokens) << c.name;
    }
}

// The start of the de Bruijn sequence of byte triples: no 3-byte run repeats.
std::vector<u8> DistinctTriples(size_t count) {
    std::vector<u8> seq;
    unsigned a[4] = {};
    // Recursively builds words of up to three symbols, where p is the length of the repeating
    // part. The lambda receives itself as a parameter because it cannot name itself inside its own
    // initialiser.
    auto gen = [&](auto &self, unsigned t, unsigned p) -> void {
        if (seq.size() >= count)
            return;
        if (t > 3) {
            // Only periods that divide 3 are emitted, and just one period of each. The output
            // starts 0, then 0 0 1, then 0 0 2, and so on.
            if (3 % p == 0)
                for (unsigned j = 1; j <= p && seq.size() < count; ++j)
                    seq.push_back((u8)a[j]);
            return;
        }
        a[t] = a[t - p];
        self(self, t + 1, p);
        for (unsigned j = a[t - p] + 1; j < 256; ++j) {
            a[t] = j;
            self(self, t + 1, t);
        }
    };
    gen(gen, 1, 1);
    return seq;
}

TEST(CmpDict, BlocksEndAt65536Tokens) {
    std::vector<u8> source = DistinctTriples(65536 + 10);
    CmpTestStream stream = Encode(source, nullptr);
    // Code 15 stands for 16 * 4,096 = 65,536 tokens. The ten literals left over form a last block
    // with code 0, which may end before its 4,096 tokens are reached.
    EXPECT_EQ(stream.blockCodes, (std::vector<unsigned>{15, 0}));
    ASSERT_EQ(stream.tokens.size(), source.size());
    for (const CmpTestToken &token : stream.tokens)
        ASSERT_EQ(token.kind, 'L');
}

TEST(CmpDict, ManyMatchesEndBlocksEarly) {
    // Short repeats everywhere: blocks end at a multiple of 4,096 tokens, well before 65,536.
    std::vector<u8> source;
    u32 x = 1;
    while (source.size() < 400000) {
        // Unsigned wraparound makes this generator repeat exactly on each run. The word and the
        // digit come from different bits of the same value.
        x = x * 1103515245 + 12345;
        const char *words[] = {"alpha ", "beta ", "gamma ", "delta ", "epsilon ", "zeta ", "eta "};
        const char *w = words[(x >> 16) % 7];
        source.insert(source.end(), w, w + strlen(w));
        source.push_back((u8)('0' + (x >> 8) % 10));
    }
    CmpTestStream stream = Encode(source, nullptr);
    ASSERT_GT(stream.blockCodes.size(), 2u);
    // The last block is left out because it ends with the data, whatever its code says. The
    // assertion above ensures that at least two blocks are compared here.
    for (size_t i = 0; i + 1 < stream.blockCodes.size(); ++i)
        EXPECT_LT(stream.blockCodes[i], 15u);
}

}  // namespace
