/*
 * Pins the digest, random, territory and district language functions to fixed inputs and results.
 * Hex turns digest bytes into text, so a mismatch prints in the same form as the expected string.
 * The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "Net/GameLib/GmLib.h"

// Each byte gives exactly two lowercase digits, so 20 digest bytes make 40 characters; the third
// char of two holds the terminator that snprintf writes.
static std::string Hex(const u8 *bytes, unsigned n) {
    std::string s;
    char two[3];
    for (unsigned i = 0; i < n; ++i) {
        snprintf(two, sizeof(two), "%02x", bytes[i]);
        s += two;
    }
    return s;
}

// Expected digests from Python's hashlib, each 4-byte group of the standard digest reversed.
TEST(GmLibTest, DigestsMatchHashlib) {
    u8 digest[20];
    GmPasswordDigest(u"Player@Example.com", u"hunter2", digest);
    EXPECT_EQ(Hex(digest, 20), "fcec53e60d1f299ca99d6c560077318b30cc99a7");
    // The address differs from the one above only in case and must give the same digest, while the
    // password is unchanged.
    GmPasswordDigest(u"player@example.com", u"hunter2", digest);
    EXPECT_EQ(Hex(digest, 20), "fcec53e60d1f299ca99d6c560077318b30cc99a7");

    // Only the first 100 units of a password count.
    std::u16string longPassword(150, u'x');
    GmPasswordDigest(u"a@b.c", longPassword.c_str(), digest);
    EXPECT_EQ(Hex(digest, 20), "a5e9ee9ad302d058b3b89d7689caf66eb07e11bc");

    u8 value[20];
    for (unsigned i = 0; i < 20; ++i)
        value[i] = (u8)i;
    GmSeedDigest(0x12345678, 0x9ABCDEF0, value, digest);
    EXPECT_EQ(Hex(digest, 20), "8e68ed2c6277d2385d14acbdcd0e181f6f5be2dd");
}

TEST(GmLibTest, RandomBytesDifferAndCoverLongBuffers) {
    u8 a[64] = {}, b[64] = {};
    // 64 is not a multiple of 20, so the fill also has to end inside a 20-byte block.
    GmRandomBytes(sizeof(a), a);
    GmRandomBytes(sizeof(b), b);
    EXPECT_NE(memcmp(a, b, sizeof(a)), 0);
    // No repeated 20-byte block in a long buffer.
    EXPECT_NE(memcmp(a, a + 20, 20), 0);
    u32 x = 0, y = 0;
    GmRandomU32(&x);
    GmRandomU32(&y);
    EXPECT_NE(x, y);
}

TEST(GmLibTest, TerritoryRules) {
    struct Case {
        unsigned territory;
        int other;
        BOOL expected;
    } cases[] = {
        {5, -2, FALSE}, {6, -2, FALSE}, {5, 6, FALSE}, {7, 7, FALSE}, {3, -2, TRUE},
        {0, 4, TRUE},   {4, 0, TRUE},   {5, 5, TRUE},  {0, 5, FALSE}, {0, 7, FALSE},
        {0, -1, FALSE},
    };
    // Equality alone does not decide the result: 5 with 5 passes and 7 with 7 does not, while 0
    // accepts 4 but refuses 5.
    for (const Case &c : cases)
        EXPECT_EQ(GmTerritoryIsCompatible(c.territory, c.other), c.expected)
            << c.territory << " " << c.other;
}

TEST(GmLibTest, DistrictLanguages) {
    // A language the district does not list falls back to English: German is refused in district 1
    // but kept in district 2.
    EXPECT_EQ(GmGetDistrictLanguage(2, LANGUAGE_JPN), LANGUAGE_ENGLISH);
    EXPECT_EQ(GmGetDistrictLanguage(1, LANGUAGE_GERMAN), LANGUAGE_ENGLISH);
    EXPECT_EQ(GmGetDistrictLanguage(2, LANGUAGE_GERMAN), LANGUAGE_GERMAN);
    EXPECT_EQ(GmGetDistrictLanguage(2, LANGUAGE_RUSSIAN), LANGUAGE_RUSSIAN);

    unsigned count;
    const LANGUAGE *languages = GmGetDistrictLanguages(2, &count);
    // This must stop the test on a mismatch, because the loop below uses count to index both
    // arrays.
    ASSERT_EQ(count, 7u);
    const LANGUAGE expected[] = {LANGUAGE_ENGLISH, LANGUAGE_FRENCH,  LANGUAGE_GERMAN,
                                 LANGUAGE_ITALIAN, LANGUAGE_SPANISH, LANGUAGE_POLISH,
                                 LANGUAGE_RUSSIAN};
    for (unsigned i = 0; i < count; ++i)
        EXPECT_EQ(languages[i], expected[i]);
    languages = GmGetDistrictLanguages(0, &count);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(languages[0], LANGUAGE_ENGLISH);
}
