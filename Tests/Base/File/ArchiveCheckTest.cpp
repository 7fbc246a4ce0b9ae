// Opening an archive: repair progress, cut-off copies, read errors, scan bounds and orphans.
// (The independent writer's fixtures cover the rest in ArchiveFixtureTest.)
#include <gtest/gtest.h>

#include "Base/Os/ByteOrder.h"
#include "Tests/Base/File/ArchiveTestDisk.h"
#include "Tests/TestSupport.h"

namespace {

std::vector<std::pair<unsigned, unsigned>> g_calls;
void Record(unsigned numerator, unsigned denominator) {
    g_calls.emplace_back(numerator, denominator);
}

void WriteFill(CArchiveMgr *archive, u32 id, unsigned stream, unsigned bytes, u8 fill) {
    std::vector<u8> data(bytes, fill);
    unsigned uid;
    ArchiveWriteStream(archive, id, stream, &uid, data.data(), bytes, 0);
}

// A new archive holding files {id, bytes} filled with their id's low byte, committed.
std::vector<u8> NewArchive(std::initializer_list<std::pair<u32, unsigned>> files) {
    CArchiveTestDisk disk;
    EXPECT_TRUE(disk.Open(true));
    for (auto [id, bytes] : files)
        WriteFill(disk.m_archive, id, 0, bytes, (u8)id);
    disk.Pump();
    disk.Close();
    return disk.m_image;
}

void PointHeaderAt(std::vector<u8> *image, u64 offset) {
    StoreU64Le(&(*image)[16], offset);
}

TEST(ArchiveCheck, ProgressOfARepairOfALostMft) {
    std::vector<u8> image = NewArchive({{1, 1100000}, {2, 1100000}, {3, 1100000}});
    ASSERT_LT(image.size(), 3670016u);
    image.resize(3670016);  // 3.5 MB
    PointHeaderAt(&image, 1ull << 40);

    CArchiveTestDisk again(image);
    g_calls.clear();
    ASSERT_TRUE(again.Open(false, Record));
    // Four 1 MB chunks scanned, then ten data-check steps at most, over 4 + 10.
    ASSERT_GE(g_calls.size(), 5u);
    for (size_t i = 0; i < g_calls.size(); ++i)
        EXPECT_EQ(g_calls[i].second, 14u);
    for (unsigned i = 0; i < 4; ++i)
        EXPECT_EQ(g_calls[i].first, i);
    for (size_t i = 1; i < g_calls.size(); ++i)
        EXPECT_GT(g_calls[i].first, g_calls[i - 1].first);
    EXPECT_EQ(g_calls.back(), std::make_pair(14u, 14u));
    unsigned uid;
    EXPECT_TRUE(ArchiveHasStream(again.m_archive, 3, 0, &uid));
}

TEST(ArchiveCheck, CutOffCopyOpensToTheCommitBefore) {
    CArchiveTestDisk disk;
    ASSERT_TRUE(disk.Open(true));
    WriteFill(disk.m_archive, 1, 0, 3000, 1);
    disk.Pump();
    const u32 before = disk.m_archive->m_mft.Descriptor().generation;
    WriteFill(disk.m_archive, 2, 0, 100, 2);
    disk.Pump();
    const u64 lastMft = disk.m_archive->m_mft.Entry(INDEX_MFT).alloc.offset;
    disk.Close();
    ASSERT_GT(lastMft, disk.m_image.size() / 2) << "the newest MFT is expected at the end";
    disk.m_image.resize(lastMft);

    CArchiveTestDisk again(disk.m_image);
    ASSERT_TRUE(again.Open(true));
    EXPECT_EQ(again.m_archive->m_mft.Descriptor().generation, MftNextGeneration(before));  // the repair commits
    unsigned uid;
    ASSERT_TRUE(ArchiveHasStream(again.m_archive, 1, 0, &uid));
    std::vector<u8> data;
    again.Pump();
    EXPECT_TRUE(again.ReadStream(uid, &data));
    EXPECT_EQ(data, std::vector<u8>(3000, 1));
    EXPECT_FALSE(ArchiveHasStream(again.m_archive, 2, 0, &uid));
}

// A file that cannot be read is never taken for one that holds no archive: nothing is written.
TEST(ArchiveCheck, ReadErrorsFailTheOpenWithoutRecreating) {
    const std::vector<u8> image = NewArchive({{1, 10}});
    for (unsigned failFrom : {1u, 2u, 3u}) {
        CArchiveTestDisk again(image);
        again.m_failReadsFrom = failFrom;
        EXPECT_FALSE(again.Open(true)) << failFrom;
        EXPECT_TRUE(again.m_trace.empty());
        EXPECT_EQ(again.m_image, image);
    }
    // With the header damaged the scan reads too; its failure also fails the open.
    CArchiveTestDisk damaged(image);
    damaged.m_image[1] ^= 0xFF;
    damaged.m_failReadsFrom = 2;
    EXPECT_FALSE(damaged.Open(true));
    EXPECT_TRUE(damaged.m_trace.empty());
}

// Candidates whose entry count claims more than the file holds are passed over before anything
// is read or allocated, also where 24 times the count passes 32 bits.
TEST(ArchiveCheck, ScanBoundsCandidateSizes) {
    const std::vector<u8> archive = NewArchive({{1, 10}});
    for (u32 count : {0x7FFFFFFFu, 536870928u, 0xFFFFFFFFu}) {
        std::vector<u8> image = archive;
        image.resize((image.size() + 1023) / 512 * 512 + 512);
        u8 *fake = &image[image.size() - 512];
        StoreU32Le(fake, MftDescriptor::SIGNATURE);
        StoreU32Le(fake + 4, 0x7FFFFFFF);  // newer than anything
        StoreU32Le(fake + 8, 0);
        StoreU32Le(fake + 12, count);
        image[0] ^= 1;                     // damaged header: scan
        CArchiveTestDisk again(image);
        ASSERT_TRUE(again.Open(false)) << count;
        unsigned uid;
        EXPECT_TRUE(ArchiveHasStream(again.m_archive, 1, 0, &uid));
    }
}

// A stream entry that no chain reaches and whose data fail is freed on its own; the file it was
// cut from keeps its head.
TEST(ArchiveCheck, FailingOrphanIsFreedAlone) {
    CArchiveTestDisk disk;
    ASSERT_TRUE(disk.Open(true));
    CArchiveMgr *archive = disk.m_archive;
    WriteFill(archive, 1, 0, 100, 1);
    WriteFill(archive, 1, 1, 100, 2);
    disk.Pump();
    const unsigned orphan = archive->m_mft.Entry(16).alloc.nextStream;
    ASSERT_NE(orphan, 0u);
    archive->m_mft.m_entryArray[16].alloc.nextStream = 0;
    WriteFill(archive, 2, 0, 100, 3);
    disk.Pump();
    disk.m_image[archive->m_mft.Entry(orphan).alloc.offset] ^= 1;
    ArchiveMarkCorrupt(archive);
    disk.Pump();
    disk.Close();

    CArchiveTestDisk again(disk.m_image);
    ASSERT_TRUE(again.Open(true));
    const CMft &mft = again.m_archive->m_mft;
    EXPECT_FALSE(orphan < mft.Count() && mft.Entry(orphan).IsUsed());
    unsigned uid;
    EXPECT_TRUE(ArchiveHasStream(again.m_archive, 1, 0, &uid));
    EXPECT_TRUE(ArchiveHasStream(again.m_archive, 2, 0, &uid));
}

}  // namespace

namespace {

std::vector<u8> Fixture(const char *name) {
    std::string bytes = TestReadFile(TestDataPath((std::string("Archive/") + name).c_str()));
    return std::vector<u8>(bytes.begin(), bytes.end());
}

// Damage in the first 12 header bytes is searched past, whatever the block size field says;
// a self-consistent header of another program is not.
TEST(ArchiveCheck, DamagedHeaderIsSearchedPast) {
    struct {
        const char *name;
        unsigned byte;
        u8 value;
        bool opens;
    } cases[] = {
        {"Rich16.dat", 1, 0x00, true},    // magic; the search steps by the header's 16
        {"Rich512.dat", 9, 0x10, true},   // block size 512 -> 4096: the search still steps by 512
        {"Rich512.dat", 8, 0x01, true},   // block size 513
        {"Rich512.dat", 13, 0x55, true},  // the CRC itself
    };
    for (const auto &c : cases) {
        std::vector<u8> image = Fixture(c.name);
        image[c.byte] = c.value;
        CArchiveTestDisk disk(image);
        EXPECT_EQ(!!disk.Open(true), c.opens) << c.name << " byte " << c.byte;
        if (!disk.m_archive)
            continue;
        unsigned uid;
        EXPECT_TRUE(ArchiveHasStream(disk.m_archive, 0x7FFFFFFF, 2, &uid));
        disk.Pump();
        disk.Close();
        ArchiveHeader header;
        EXPECT_TRUE(ArchiveHeaderAccept(disk.m_image.data(), disk.m_image.size(), &header)) << "rewritten";
    }
    // Another program's archive (its own magic, a matching CRC) is no archive of ours.
    std::vector<u8> image = Fixture("Rich512.dat");
    StoreU32Le(&image[0], 0x1A574D34);
    StoreU32Le(&image[12], CArchiveTestDisk::CrcOf(std::vector<u8>(image.begin(), image.begin() + 12)));
    CArchiveTestDisk disk(image);
    EXPECT_FALSE(disk.Open(false));
}

}  // namespace
