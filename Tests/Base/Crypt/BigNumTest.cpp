/*
 * Checks CBigNum against hand-worked values, a file of reference vectors and the checks that end
 * the process on misuse. Operands enter as hexadecimal text through SetHex and results come back
 * through GetHex, which on the way also checks that the number is stored trimmed. The vector test
 * reads one operation a line and reloads an operand from its text when an in-place call has
 * overwritten it and it is needed again.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Base/Crypt/BigNum.h"
#include "Tests/TestSupport.h"

// Hexadecimal text (most significant digit first) to a number and back.
static void SetHex(CBigNum *num, const std::string &hex) {
    // Digits are taken in pairs from the end of the text because SetBytes wants the lowest byte
    // first. An odd count leaves one digit for the last byte: "abc" gives bc, then 0a. Empty text
    // gives no bytes, which is zero.
    std::vector<u8> le;
    for (size_t end = hex.size(); end > 0; end = end >= 2 ? end - 2 : 0) {
        size_t begin = end >= 2 ? end - 2 : 0;
        le.push_back((u8)std::stoul(hex.substr(begin, end - begin), nullptr, 16));
        if (!begin)
            break;
    }
    num->SetBytes((unsigned)le.size(), le.data());
}

// Reading a result also checks its form: four bytes a word and a nonzero top word. These are
// EXPECTs because ASSERT needs a function that returns void.
static std::string GetHex(const CBigNum &num) {
    unsigned bytes;
    const u8 *le = (const u8 *)num.GetBytes(&bytes);
    EXPECT_EQ(bytes, 4 * num.Count());
    if (num.Count()) {
        EXPECT_NE(num[num.Count() - 1], 0u) << "untrimmed";
    }
    std::string hex;
    char buf[3];
    for (unsigned k = bytes; k-- > 0;) {
        snprintf(buf, sizeof(buf), "%02x", le[k]);
        hex += buf;
    }
    // Each word prints as eight digits, so leading zeros are cut; zero has no words and becomes
    // "0". Expected texts must be lower case without leading zeros to compare equal.
    size_t first = hex.find_first_not_of('0');
    return first == std::string::npos ? "0" : hex.substr(first);
}

TEST(BigNum, BytesWordsAndCompare) {
    // Five bytes, lowest first, fill one word and a quarter of the next: the words are 1 and 2,
    // and GetBytes then reports 8 bytes, not 5.
    const u8 five[] = {1, 0, 0, 0, 2};
    CBigNum a(sizeof(five), five);
    ASSERT_EQ(a.Count(), 2u);
    EXPECT_EQ(a[0], 1u);
    EXPECT_EQ(a[1], 2u);
    unsigned bytes;
    a.GetBytes(&bytes);
    EXPECT_EQ(bytes, 8u);

    // Zero is the number with no words, whether it comes from zero bytes, from no bytes or from
    // the constant 0.
    const u8 zeros[4] = {};
    CBigNum z(sizeof(zeros), zeros);
    EXPECT_EQ(z.Count(), 0u);
    z.SetBytes(0, nullptr);
    EXPECT_EQ(z.Count(), 0u);
    EXPECT_EQ(CBigNum(0u).Count(), 0u);

    CBigNum five1(5);
    EXPECT_EQ(a.Compare(&five1), 1);  // more words is greater
    EXPECT_EQ(five1.Compare(&a), -1);
    EXPECT_EQ(z.Compare(&z), 0);

    CBigNum range;
    // The arguments are the lowest bit and the count: 40 ones from bit 4 up are ten f digits above
    // one 0 digit. Each call replaces the previous value, and a count of 0 gives zero.
    range.SetBitRange(4, 40);
    EXPECT_EQ(GetHex(range), "ffffffffff0");
    range.SetBitRange(64, 1);
    EXPECT_EQ(GetHex(range), "10000000000000000");
    range.SetBitRange(7, 0);
    EXPECT_EQ(range.Count(), 0u);

    CBigNum one(1);
    // Shifting the last bit out must also drop the word that held it.
    one.ShiftRight(&one, 1);
    EXPECT_EQ(one.Count(), 0u);

    CBigNum copy;
    copy.Set(&a);
    copy.Set(&copy);
    EXPECT_EQ(copy.Compare(&a), 0);
}

TEST(BigNum, PartExamples) {
    CBigNum numer, denom, q, r;
    // 2^64 = (2^32 + 1)(2^32 - 1) + 1. The top word of the denominator is only 1, a form Div takes
    // but Mod refuses.
    SetHex(&numer, "10000000000000000");
    SetHex(&denom, "100000001");
    CBigNum::Div(&numer, &denom, &r, &q);
    EXPECT_EQ(GetHex(q), "ffffffff");
    EXPECT_EQ(GetHex(r), "1");

    // 3^100 leaves 1 modulo 1000, so 3^200 does too. The modulus is even, so PowMod may not rely
    // on an odd one.
    CBigNum base(3), exponent(200), modulus(1000), result;
    result.PowMod(&base, &exponent, &modulus);
    EXPECT_EQ(GetHex(result), "1");

    // Exponent zero gives 1; modulus 1 gives 0 whatever the exponent.
    CBigNum zero, one(1);
    result.PowMod(&base, &zero, &modulus);
    EXPECT_EQ(GetHex(result), "1");
    result.PowMod(&base, &zero, &one);
    EXPECT_EQ(GetHex(result), "0");
    result.PowMod(&base, &exponent, &one);
    EXPECT_EQ(GetHex(result), "0");
}

TEST(BigNum, RandomFillsBitsAndAdvancesTheSeed) {
    CBigNum seed(0x12345678), first, second;
    first.Random(512, &seed);
    EXPECT_LE(first.Count(), 16u);
    // 512 bits are 16 words, but a top word that happens to be zero is trimmed, so 15 are
    // accepted.
    EXPECT_GE(first.Count(), 15u);
    second.Random(512, &seed);
    EXPECT_NE(first.Compare(&second), 0);

    // The top word is masked to the requested bits.
    CBigNum empty, small;
    for (unsigned bits : {1u, 5u, 31u, 33u, 100u}) {
        small.Random(bits, &empty);
        ASSERT_LE(small.Count(), (bits + 31) / 32);
        // The top word can be examined only if it was not trimmed away. For 100 bits there are
        // four words, and the fourth may use just its low 100 % 32 = 4 bits.
        if (small.Count() == (bits + 31) / 32 && bits % 32) {
            EXPECT_EQ(small[small.Count() - 1] >> (bits % 32), 0u) << bits;
        }
    }
    EXPECT_EQ(empty.Count(), 1u);  // an empty seed got one word

    // A seed of several words: the words used move to the end, and equal seeds stay in step.
    const u32 words[] = {11, 22, 33};
    CBigNum s1(sizeof(words), words), s2(sizeof(words), words), x, y;
    // 64 bits use up two seed words, 11 and 22, which brings 33 from index 2 to index 0.
    x.Random(64, &s1);
    y.Random(64, &s2);
    EXPECT_EQ(x.Compare(&y), 0);
    EXPECT_EQ(s1[0], 33u);  // the unused word now comes first
    EXPECT_EQ(s1.Compare(&s2), 0);
}

// Every operation against Python's integers, each run in the aliasing forms it allows.
TEST(BigNum, AgreesWithReferenceVectors) {
    std::ifstream in(TestDataPath("Crypt/BigNumVectors.txt"));
    ASSERT_TRUE(in) << "vector file";
    std::string line;
    unsigned lines = 0;
    while (std::getline(in, line)) {
        ++lines;
        std::istringstream fields(line);
        std::string op, x, y, z, w;
        // Fields absent from a line stay empty. What y, z and w hold depends on the operation: for
        // "sqr" y is the expected square, and for shifts it is a decimal count, so the b loaded
        // below is not used there.
        fields >> op >> x >> y >> z >> w;
        SCOPED_TRACE(line.substr(0, 120));
        CBigNum a, b, c, out;
        SetHex(&a, x);
        SetHex(&b, y);
        if (op == "mul") {
            out.Mul(&a, &b);
            ASSERT_EQ(GetHex(out), z);
            // Fresh copies take the in-place results, so that a and b stay whole for both calls.
            CBigNum a2, b2;
            SetHex(&a2, x);
            SetHex(&b2, y);
            a2.Mul(&a2, &b);
            b2.Mul(&a, &b2);
            ASSERT_EQ(GetHex(a2), z);
            ASSERT_EQ(GetHex(b2), z);
        } else if (op == "sqr") {
            out.Square(&a);
            ASSERT_EQ(GetHex(out), y);
            out.Mul(&a, &a);
            ASSERT_EQ(GetHex(out), y);
            a.Square(&a);
            ASSERT_EQ(GetHex(a), y);
            SetHex(&a, x);
            a.Mul(&a, &a);
            ASSERT_EQ(GetHex(a), y);
        } else if (op == "div") {
            CBigNum q, r;
            // Div takes the remainder before the quotient, while the line lists the quotient (z)
            // before the remainder (w). The remainder may be null.
            CBigNum::Div(&a, &b, &r, &q);
            ASSERT_EQ(GetHex(q), z);
            ASSERT_EQ(GetHex(r), w);
            CBigNum::Div(&a, &b, nullptr, &q);
            ASSERT_EQ(GetHex(q), z);
            // Outputs that are operands.
            CBigNum n1, d1;
            SetHex(&n1, x);
            SetHex(&d1, y);
            CBigNum::Div(&n1, &d1, &n1, &d1);
            ASSERT_EQ(GetHex(n1), w);
            ASSERT_EQ(GetHex(d1), z);
            SetHex(&n1, x);
            SetHex(&d1, y);
            CBigNum::Div(&n1, &d1, &d1, &n1);
            ASSERT_EQ(GetHex(n1), z);
            ASSERT_EQ(GetHex(d1), w);
            // The core reduction, given a normalised denominator.
            if (b[b.Count() - 1] >> 31) {
                a.Mod(&a, &b);
                ASSERT_EQ(GetHex(a), w);
            }
        } else if (op == "pow") {
            SetHex(&c, z);
            out.PowMod(&a, &b, &c);
            ASSERT_EQ(GetHex(out), w);
            a.PowMod(&a, &b, &c);
            ASSERT_EQ(GetHex(a), w);
            // The call before left the result in a, so the base is loaded again before the
            // exponent serves as output.
            SetHex(&a, x);
            b.PowMod(&a, &b, &c);
            ASSERT_EQ(GetHex(b), w);
        } else if (op == "shl" || op == "shr") {
            unsigned shift = (unsigned)std::stoul(y);
            bool left = op == "shl";
            left ? out.ShiftLeft(&a, shift) : out.ShiftRight(&a, shift);
            ASSERT_EQ(GetHex(out), z);
            left ? a.ShiftLeft(&a, shift) : a.ShiftRight(&a, shift);
            ASSERT_EQ(GetHex(a), z);
        } else if (op == "cmp") {
            ASSERT_EQ(a.Compare(&b), std::stoi(z));
        } else {
            FAIL() << "unknown operation " << op;
        }
    }
    // Guards against a vector file that is empty or cut short, which would otherwise pass.
    EXPECT_GT(lines, 2000u);
}

TEST(BigNumDeathTest, MisuseIsFatal) {
    // Each statement runs in a child process that must exit with code 1, so these numbers stay
    // unchanged here. The patterns quote the text of the failed check: renaming a variable in such
    // a check means changing its pattern too.
    CBigNum zero, one(1), seven(7), out;
    EXPECT_EXIT(CBigNum::Div(&seven, &zero, &out, nullptr), ::testing::ExitedWithCode(1),
                "b.Count\\(\\) && b\\[b.Count\\(\\) - 1\\]");
    EXPECT_EXIT(CBigNum::Div(&seven, &one, &out, &out), ::testing::ExitedWithCode(1),
                "instance != remainder");
    // Shifts stay below the word width of 32 bits; 31 is the largest count.
    EXPECT_EXIT(out.ShiftLeft(&seven, 32), ::testing::ExitedWithCode(1), "b < 8 \\* sizeof\\(Val\\)");
    EXPECT_EXIT(out.Mod(&seven, &seven), ::testing::ExitedWithCode(1),
                "MathHighBitPos\\(b\\[b.Count\\(\\) - 1\\]\\) == 8 \\* sizeof\\(Val\\) - 1");
    EXPECT_EXIT(out.Random(32, &out), ::testing::ExitedWithCode(1), "seed != this");
    EXPECT_EXIT(out.PowMod(&seven, &one, &zero), ::testing::ExitedWithCode(1),
                "b.Count\\(\\) && b\\[b.Count\\(\\) - 1\\]");
    EXPECT_EXIT(zero.SetBytes(4, nullptr), ::testing::ExitedWithCode(1), "data \\|\\| !bytes");
}
