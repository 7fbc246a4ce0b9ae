// Bit fields least significant bit first, against packing done independently in Python.
#include <gtest/gtest.h>

#include "Base/Services/BitIo.h"

namespace {

// A value must fit in its width, since the writer treats surplus high bits as a fatal error. A
// width of 0 adds nothing to the stream.
struct Field {
    unsigned width;
    u32 value;
};

// Packed by Python as sum(value << bit position) written little-endian (widths 0 and 32 included).
// 50 fields, 771 bits.
const Field kFields[] = {{0, 0x0u}, {32, 0xFFFFFFFFu}, {1, 0x0u}, {7, 0x64u}, {8, 0x16u}, {9, 0xB2u}, {31, 0x3F44FC8Cu}, {32, 0x6C51CE92u}, {0, 0x0u}, {3, 0x4u}, {16, 0xA49Du}, {5, 0x5u}, {32, 0xF2C94386u}, {13, 0x1201u}, {1, 0x0u}, {24, 0x942952u}, {2, 0x0u}, {32, 0x48658079u}, {17, 0x1F2A0u}, {6, 0x5u}, {23, 0x6A91ACu}, {30, 0x3FFF0D0Du}, {30, 0x3294C954u}, {18, 0x654u}, {26, 0x217EF01u}, {14, 0x17E0u}, {28, 0x3C1BE0Du}, {0, 0x0u}, {26, 0x1F5A4CEu}, {16, 0x278Du}, {15, 0x2789u}, {14, 0x1378u}, {0, 0x0u}, {18, 0x14400u}, {19, 0x3AFE3u}, {21, 0xE83DFu}, {9, 0x21u}, {19, 0x15065u}, {1, 0x1u}, {14, 0x1EDDu}, {16, 0xBA56u}, {1, 0x1u}, {9, 0x6u}, {1, 0x0u}, {29, 0x1AF52C58u}, {29, 0x1BA84818u}, {18, 0x1F754u}, {14, 0xE5u}, {19, 0x759A1u}, {23, 0x6B8161u}};
const u8 kPacked[] = {0xFF, 0xFF, 0xFF, 0xFF, 0xC8, 0x16, 0xB2, 0x18, 0xF9, 0x89, 0x7E, 0x92, 0xCE, 0x51, 0x6C, 0xEC, 0x24, 0x2D, 0x86, 0x43, 0xC9, 0xF2, 0x01, 0x92, 0x54, 0x0A, 0x25, 0x79, 0x80, 0x65, 0x48, 0xA0, 0xF2, 0x0B, 0xD6, 0x48, 0x75, 0x43, 0xC3, 0xFF, 0x4F, 0x95, 0x4C, 0x29, 0x53, 0x19, 0x10, 0xF0, 0x7E, 0x21, 0xF8, 0xD5, 0xE0, 0x1B, 0x3C, 0xCE, 0xA4, 0xF5, 0x35, 0x9E, 0x24, 0x9E, 0xF0, 0x26, 0x00, 0xA2, 0xC6, 0x5F, 0xF7, 0x3D, 0xE8, 0x42, 0x94, 0x41, 0x65, 0xB7, 0x67, 0xA5, 0xDB, 0x00, 0x2C, 0x96, 0x7A, 0x8D, 0x81, 0x84, 0xBA, 0xA9, 0xEE, 0x2B, 0x07, 0x42, 0xB3, 0x1E, 0x16, 0xB8, 0x06};

}  // namespace

TEST(BitIoTest, FieldsPackAndUnpackAsTheReferenceDoes) {
    TArray<u8> bytes;
    CBitWriter writer;
    writer.Init(&bytes);
    for (const Field &f : kFields)
        writer.Write(f.width, f.value);
    // The 771 bits end 3 bits into a byte, so the flush has to come before the size check, which
    // expects 97 bytes.
    writer.Flush();
    // Fatal on mismatch, because the comparison below reads this many bytes from the array.
    ASSERT_EQ(bytes.Count(), sizeof(kPacked));
    EXPECT_EQ(memcmp(bytes.Ptr(), kPacked, sizeof(kPacked)), 0);

    CBitReader reader;
    // Reads the reference bytes and not the writer's output, so matching mistakes in writer and
    // reader cannot cancel out.
    reader.Init(kPacked, sizeof(kPacked));
    for (size_t i = 0; i < std::size(kFields); ++i)
        EXPECT_EQ(reader.Read(kFields[i].width), kFields[i].value) << "field " << i;
    EXPECT_FALSE(reader.overrun);
    // A byte counts as read once any of its bits are taken: the last one has given only 3 bits so
    // far.
    EXPECT_EQ(reader.GetBytesRead(), sizeof(kPacked));
    // 771 bits leave 5 padding bits.
    EXPECT_FALSE(reader.IsDone());
    // Padding bits can be read like others and are zero; the reader is done only when they are
    // used up too.
    EXPECT_EQ(reader.Read(5), 0u);
    EXPECT_TRUE(reader.IsDone());
    EXPECT_FALSE(reader.overrun);
}

TEST(BitIoTest, PaddingAndOverrun) {
    TArray<u8> bytes;
    CBitWriter writer;
    writer.Init(&bytes);
    writer.Write(3, 5);
    // The second field lands above the first: 5 + (127 << 3) = 0x3FD, stored low byte first as
    // 0xFD, 0x03.
    writer.Write(7, 127);
    writer.Flush();
    ASSERT_EQ(bytes.Count(), 2u);
    EXPECT_EQ(bytes[0], 0xFD);
    EXPECT_EQ(bytes[1], 0x03);

    CBitReader reader;
    reader.Init(bytes);
    EXPECT_EQ(reader.Read(3), 5u);
    EXPECT_EQ(reader.Read(7), 127u);
    EXPECT_FALSE(reader.IsDone());
    // 10 of the 16 bits are used, which leaves exactly 6 bits of padding.
    EXPECT_EQ(reader.Read(6), 0u);
    EXPECT_TRUE(reader.IsDone());
    EXPECT_FALSE(reader.overrun);
    // Nothing left: 0 bits is no overrun, 1 bit is.
    EXPECT_EQ(reader.Read(0), 0u);
    EXPECT_FALSE(reader.overrun);
    EXPECT_EQ(reader.Read(1), 0u);
    EXPECT_TRUE(reader.overrun);

    // 32 bits from 3 bytes: those 24 bits with zeros above.
    const u8 three[] = {0x12, 0x34, 0x56};
    // The reader is used again after an overrun; Init has to clear the flag, as the check after
    // the 4-bit read further down confirms.
    reader.Init(three, 3);
    EXPECT_EQ(reader.Read(32), 0x563412u);
    EXPECT_TRUE(reader.overrun);
    EXPECT_TRUE(reader.IsDone());
    // The count stops at the real size, although 32 bits were asked for.
    EXPECT_EQ(reader.GetBytesRead(), 3u);

    // A field straddling the end after a partial read.
    reader.Init(three, 3);
    EXPECT_EQ(reader.Read(4), 0x2u);
    EXPECT_FALSE(reader.overrun);
    // 20 bits remain after the low nibble: 0x563412 >> 4 = 0x56341, with zeros filling the upper
    // 12 bits.
    EXPECT_EQ(reader.Read(32), 0x56341u);
    EXPECT_TRUE(reader.overrun);
}

TEST(BitIoTest, MisuseIsFatal) {
    TArray<u8> bytes;
    CBitWriter writer;
    writer.Init(&bytes);
    // 8 needs four bits, so it does not fit a width of 3.
    EXPECT_EXIT(writer.Write(3, 8), testing::ExitedWithCode(1), "value");
    CBitReader reader;
    reader.Init(bytes);
    // The array is empty, yet the width limit is what reports: a width above 32 is a fatal error
    // and not an overrun.
    EXPECT_EXIT(reader.Read(33), testing::ExitedWithCode(1), "bitCount <= 32");
}
