/*
 * Compares CrcCompute with the standard CRC-32 check value and with zlib's crc32, in one go and in
 * two chained pieces.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <vector>

#include "Base/Rtl/Crc.h"

TEST(Crc, CheckValueAndChaining) {
    EXPECT_EQ(CrcCompute(0, "123456789", 9), 0xCBF43926u);
    EXPECT_EQ(CrcCompute(CrcCompute(0, "1234", 4), "56789", 5), 0xCBF43926u);
    EXPECT_EQ(CrcCompute(0, nullptr, 0), 0u);
    // No bytes leave the running value as it came in, so a chain may contain empty pieces.
    EXPECT_EQ(CrcCompute(0x1234, nullptr, 0), 0x1234u);
}

TEST(Crc, MatchesZlibOnRandomBuffersAndSplits) {
    std::mt19937 rng(99);
    std::vector<u8> buf(70000);
    for (u8 &b : buf)
        b = (u8)rng();
    for (unsigned round = 0; round < 400; ++round) {
        // Every offset modulo 8 and lengths around the eight-byte rounds, then long ones.
        unsigned offset = round % 8;
        // The first 200 rounds use their own number as the length. Later lengths stay below size -
        // 8, so with an offset of at most 7 the data ends inside the buffer.
        unsigned bytes = round < 200 ? round : rng() % (buf.size() - 8);
        const u8 *p = buf.data() + offset;
        uLong want = crc32(0, p, bytes);
        ASSERT_EQ(CrcCompute(0, p, bytes), want) << bytes;
        // A length of 0, as in round 0, would make the remainder a division by zero.
        unsigned split = bytes ? rng() % bytes : 0;
        ASSERT_EQ(CrcCompute(CrcCompute(0, p, split), p + split, bytes - split), want) << split;
    }
}

TEST(CrcDeathTest, NullDataWithLength) {
    EXPECT_EXIT(CrcCompute(0, nullptr, 1), ::testing::ExitedWithCode(1), "data \\|\\| !bytes");
}
