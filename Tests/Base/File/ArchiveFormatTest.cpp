// The archive's on-disk records, built here by hand with zlib's CRC as the reference.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <vector>

#include "Base/Compress/CmpApi.h"
#include "Base/Os/ByteOrder.h"
#include "Base/File/ArchiveFormat.h"

namespace ArchiveFormatTestNs {

namespace {

// Uses zlib instead of the archive's own CRC code, so an error in that code cannot cancel itself
// out in the comparisons.
u32 ZCrc(const void *data, size_t bytes) {
    return (u32)crc32(0, (const Bytef *)data, (uInt)bytes);
}

// Builds the 32 bytes by hand: magic, header size and block size, then a CRC over those 12 bytes,
// the MFT offset and the MFT size. The flags at 28 stay 0.
std::vector<u8> Header(u32 magic, u32 headerBytes, u32 blockSize, bool goodCrc = true) {
    std::vector<u8> h(32, 0);
    StoreU32Le(&h[0], magic);
    StoreU32Le(&h[4], headerBytes);
    StoreU32Le(&h[8], blockSize);
    // Flipping one bit of the right value guarantees a mismatch when a bad CRC is wanted.
    StoreU32Le(&h[12], ZCrc(h.data(), 12) ^ (goodCrc ? 0 : 1));
    StoreU64Le(&h[16], 512);
    StoreU32Le(&h[24], 384);
    return h;
}

TEST(ArchiveFormat, MagicBytes) {
    u8 bytes[4];
    StoreU32Le(bytes, ArchiveMagic());
    // The value 0x1A574D33 is stored lowest byte first: 33, 4D, 57, 1A.
    EXPECT_EQ(0, memcmp(bytes, "\x33MW\x1A", 4));
}

TEST(ArchiveFormat, HeaderAcceptance) {
    const u32 magic = 0x1A574D33;
    // The file must hold at least 32 bytes and the header size must be at least 32, so 64 passes
    // and 31 fails. Block sizes must be powers of two from 1 to 65536, which rules out 0, 768 and
    // 131072.
    struct {
        std::vector<u8> bytes;
        u64 fileSize;
        bool accepted;
    } cases[] = {
        {Header(magic, 32, 512), 1024, true},
        {Header(magic, 32, 512), 31, false},
        {Header(magic, 64, 512), 1024, true},
        {Header(magic, 31, 512), 1024, false},
        {Header(magic, 32, 65536), 1024, true},
        {Header(magic, 32, 1), 1024, true},
        {Header(magic, 32, 131072), 1024, false},
        {Header(magic, 32, 0), 1024, false},
        {Header(magic, 32, 768), 1024, false},
        {Header(magic + 1, 32, 512), 1024, false},
        {Header(magic, 32, 512, false), 1024, false},
    };
    for (const auto &c : cases) {
        ArchiveHeader h;
        EXPECT_EQ(!!ArchiveHeaderAccept(c.bytes.data(), c.fileSize, &h), c.accepted)
            << LoadU32Le(&c.bytes[4]) << " " << LoadU32Le(&c.bytes[8]) << " " << c.fileSize;
    }
    // Bytes 16 to 31 are outside the CRC.
    std::vector<u8> h = Header(magic, 32, 512);
    // This is what lets a commit rewrite only the second half of the header without touching the
    // CRC.
    for (unsigned i = 16; i < 32; ++i)
        h[i] ^= 0x5A;
    ArchiveHeader header;
    ASSERT_TRUE(ArchiveHeaderAccept(h.data(), 32, &header));
    EXPECT_EQ(header.mftOffset, 512ull ^ 0x5A5A5A5A5A5A5A5Aull);
}

TEST(ArchiveFormat, HeaderStoresInFieldOrder) {
    ArchiveHeader h;
    h.Init();
    // Every byte differs, so a wrong byte order or a shifted field shows up.
    h.mftOffset = 0x0102030405060708ull;
    h.mftBytes = 384;
    u8 bytes[32];
    h.Store(bytes);
    EXPECT_EQ(LoadU32Le(bytes + 4), 32u);
    EXPECT_EQ(LoadU32Le(bytes + 8), 512u);
    EXPECT_EQ(LoadU32Le(bytes + 12), ZCrc(bytes, 12));
    EXPECT_EQ(LoadU64Le(bytes + 16), 0x0102030405060708ull);
    EXPECT_EQ(LoadU32Le(bytes + 24), 384u);
    // The test never sets the flag, so it comes from Init: a new header counts as being modified
    // until a commit clears it.
    EXPECT_EQ(LoadU32Le(bytes + 28), (u32)ArchiveHeader::FLAG_MODIFICATION_IN_PROGRESS);
}

TEST(ArchiveFormat, MftCrcLeavesOutEntryThree) {
    std::vector<u8> table(24 * 20);
    for (size_t i = 0; i < table.size(); ++i)
        table[i] = (u8)(i * 7 + 1);
    // At 24 bytes an entry, entry 3 is bytes 72 to 95. The reference CRC runs over the bytes
    // before and after it as one sequence.
    std::vector<u8> covered(table.begin(), table.begin() + 72);
    covered.insert(covered.end(), table.begin() + 96, table.end());
    u32 crc = ArchiveMftCrc(table.data(), table.size());
    EXPECT_EQ(crc, ZCrc(covered.data(), covered.size()));
    // Changes the first and last byte of entry 3, which must not matter. Byte 96, the first of
    // entry 4, must.
    table[72] ^= 1;
    table[95] ^= 1;
    EXPECT_EQ(ArchiveMftCrc(table.data(), table.size()), crc);
    table[96] ^= 1;
    EXPECT_NE(ArchiveMftCrc(table.data(), table.size()), crc);
}

TEST(ArchiveFormat, EntryAndDescriptorLayout) {
    // Every field has its own value, so swapped fields are caught. The sizes 8, 4, 2, 1, 1, 4 and
    // 4 add up to 24.
    MftEntry e{{0x1122334455667788ull, 0x99AABBCC, 0xDDEE, 3, 0xFF, 0x12345678}, 0xCAFEF00D};
    u8 bytes[24];
    e.Store(bytes);
    EXPECT_EQ(LoadU64Le(bytes), 0x1122334455667788ull);
    EXPECT_EQ(LoadU32Le(bytes + 8), 0x99AABBCCu);
    EXPECT_EQ(LoadU16Le(bytes + 12), 0xDDEE);
    EXPECT_EQ(bytes[14], 3);
    EXPECT_EQ(bytes[15], 0xFF);
    EXPECT_EQ(LoadU32Le(bytes + 16), 0x12345678u);
    EXPECT_EQ(LoadU32Le(bytes + 20), 0xCAFEF00Du);
    MftEntry back;
    back.Load(bytes);
    EXPECT_TRUE(back.IsHead());
    EXPECT_EQ(back.alloc.nextStream, 0x12345678u);

    MftDescriptor d{MftDescriptor::SIGNATURE, 7, 0, 16};
    d.Store(bytes);
    EXPECT_EQ(0, memcmp(bytes, "Mft\x1A", 4));
    EXPECT_EQ(MftNextGeneration(0xFFFFFFFF), 1u);
    // Generation 0 is never handed out, neither by wrapping around nor by starting from it.
    EXPECT_EQ(MftNextGeneration(0), 1u);
}

// The length is passed in and not computed from the data, so a record can claim a wrong one. A
// correct length includes the 4-byte head.
std::vector<u8> Record(u16 bytes, u16 type, std::vector<u8> data = {}) {
    std::vector<u8> r(4);
    StoreU16Le(&r[0], bytes);
    StoreU16Le(&r[2], type);
    r.insert(r.end(), data.begin(), data.end());
    return r;
}

TEST(ArchiveFormat, ExtraRecords) {
    auto cat = [](std::vector<u8> a, const std::vector<u8> &b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // The data is little-endian, 0x2710 = 10000, and the length is 4 + 4 = 8.
    const std::vector<u8> compressed = Record(8, 0x8001, {0x10, 0x27, 0, 0});  // 10,000
    // The top bit of the type marks a record that a reader must understand. The unknown 0x8002 is
    // therefore refused, while the unknown 0x7FFF is skipped.
    struct {
        std::vector<u8> extra;
        bool ok;
        u32 size;
    } cases[] = {
        {{}, true, 0},
        {compressed, true, 10000},
        {cat(Record(6, 0x0042, {1, 2}), compressed), true, 10000},   // optional records are skipped
        {Record(12, 0x8001, std::vector<u8>(8)), false, 0},           // the compressed record is 8 bytes
        {Record(4, 0x8002), false, 0},                                // unknown and required
        {Record(4, 0x7FFF), true, 0},
        {Record(2, 0x0001), false, 0},                                // shorter than its own head
        {Record(0, 0x0001), false, 0},
        {Record(9, 0x0001, {1, 2, 3, 4}), false, 0},                  // runs past the extra bytes
        {std::vector<u8>{8, 0, 1}, false, 0},                         // a head cut off
        {cat(compressed, {0}), false, 0},                             // does not end at the end
    };
    for (const auto &c : cases) {
        // Starting from 123 shows that a successful parse without a compressed record really sets
        // the size to 0.
        u32 size = 123;
        EXPECT_EQ(!!ArchiveExtraParse(c.extra.data(), (unsigned)c.extra.size(), &size), c.ok) << c.extra.size();
        if (c.ok) {
            EXPECT_EQ(size, c.size);
        }
    }
}

TEST(ArchiveFormat, StoredFormKeepsCompressionOnlyForEightBytesSaved) {
    std::vector<u8> content(100, 'x');
    // The compressed form needs an 8-byte record behind its data. A saving of 7 would store 93 + 8
    // = 101 bytes, more than the raw 100, while a saving of 8 comes out equal and is kept.
    for (unsigned saving : {0u, 7u, 8u, 60u}) {
        // The filler differs from the content, so the raw case passes only if the content is
        // copied into the buffer.
        std::vector<u8> out(100, 0xCC);
        unsigned extra;
        unsigned stored = ArchiveStoredFormFinish(out.data(), content.data(), 100, 100 - saving, &extra);
        if (saving < 8) {
            EXPECT_EQ(stored, 100u);
            EXPECT_EQ(extra, 0u);
            EXPECT_EQ(out, content);
        } else {
            EXPECT_EQ(stored, 100 - saving + 8);
            EXPECT_EQ(extra, 8u);
            // Read as one little-endian number, the length 8 is the low half and the type 0x8001
            // the high half.
            EXPECT_EQ(LoadU32Le(&out[100 - saving]), 0x80010008u);
            EXPECT_EQ(LoadU32Le(&out[100 - saving + 4]), 100u);
        }
    }
}

TEST(ArchiveFormat, StoredFormRoundTripsThroughTheCompressor) {
    std::vector<u8> content(1000, 'a');
    // A buffer the size of the content is enough here, since the form stored takes no more than
    // the raw bytes.
    std::vector<u8> out(content.size());
    unsigned packed, extra;
    CmpCompress(out.data(), &packed, content.data(), (unsigned)content.size(), nullptr, 0, 0);
    unsigned stored = ArchiveStoredFormFinish(out.data(), content.data(), 1000, packed, &extra);
    // The 1000 equal bytes pack into 36, and the record adds 8.
    EXPECT_EQ(stored, 36u + 8);
    unsigned data;
    u32 uncompressed;
    ASSERT_TRUE(ArchiveStoredFormParse(out.data(), stored, extra, &data, &uncompressed));
    EXPECT_EQ(data, 36u);
    EXPECT_EQ(uncompressed, 1000u);
    std::vector<u8> back(uncompressed);
    ASSERT_TRUE(CmpDecompress(back.data(), uncompressed, out.data(), data, nullptr, 0));
    EXPECT_EQ(back, content);

    // Extra bytes beyond the stored size, and a claimed size below the data, are corrupt.
    EXPECT_FALSE(ArchiveStoredFormParse(out.data(), 4, 8, &data, &uncompressed));
    // Overwrites the original size inside the record, at 36 + 4, with 35, one less than the 36
    // bytes of packed data.
    StoreU32Le(&out[36 + 4], 35);
    EXPECT_FALSE(ArchiveStoredFormParse(out.data(), stored, extra, &data, &uncompressed));
}

}  // namespace

}  // namespace ArchiveFormatTestNs
