/*
 * Checks byte comparison, overlapping copies and fills, including zero lengths with null pointers.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "Base/Rtl/MemUtil.h"

TEST(MemUtil, CompareByFirstDifferingUnsignedByte) {
    struct Case {
        const char *a, *b;
        unsigned bytes;
        int expect;
    } cases[] = {
        {"abcdefgh", "abcdefgh", 8, 0},
        {"abcdefgX", "abcdefgh", 8, -1},  // difference after a full word
        {"abXdefgh", "abcdefgh", 8, -1},  // inside the first word
        {"abcdefgh", "abcdefgX", 8, 1},
        {"abcdefgX", "abcdefgh", 7, 0},   // outside the count
        {"\x80", "\x7F", 1, 1},           // unsigned, not signed
        {"", "x", 0, 0},
    };
    // The result must be exactly -1, 0 or 1, which is stricter than the sign that memcmp promises.
    for (const Case &c : cases)
        EXPECT_EQ(MemCmp(c.a, c.b, c.bytes), c.expect) << c.a << " " << c.b << " " << c.bytes;
    EXPECT_EQ(MemCmp(nullptr, nullptr, 0), 0);
}

TEST(MemUtil, CopyOverlapsAndFills) {
    char buf[] = "0123456789";
    // The destination overlaps the source from above; a plain ascending byte copy would repeat 01
    // and give 0101010189.
    MemCopy(buf + 2, buf, 6);
    EXPECT_STREQ(buf, "0101234589");
    MemCopy(buf, buf + 3, 5);
    EXPECT_STREQ(buf, "1234534589");
    MemCopy(nullptr, buf, 0);

    u8 fill[6] = {1, 2, 3, 4, 5, 6};
    // Only the low byte of 0x1AB is stored, and the bytes on either side of the range must stay.
    MemSet(fill + 1, 0x1AB, 3);
    const u8 filled[6] = {1, 0xAB, 0xAB, 0xAB, 5, 6};
    EXPECT_EQ(memcmp(fill, filled, 6), 0);
    MemZero(fill, 5);
    const u8 zeroed[6] = {0, 0, 0, 0, 0, 6};
    EXPECT_EQ(memcmp(fill, zeroed, 6), 0);
    MemZero(nullptr, 0);
}
