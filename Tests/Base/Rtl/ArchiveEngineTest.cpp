/*
 * Checks that a stream survives closing and reopening an archive. The bytes are written under the
 * pair 7 and 0, the disk is closed, and a second disk built from its image must find the same pair
 * and read equal data.
 */
#include <gtest/gtest.h>

#include "Tests/Base/Rtl/ArchiveTestDisk.h"

static std::vector<u8> Bytes(const char *text) {
    return std::vector<u8>(text, text + strlen(text));
}

TEST(ArchiveEngine, CreateWriteReopen) {
    CArchiveTestDisk disk;
    ASSERT_TRUE(disk.Open(true));
    disk.Pump();
    unsigned id;
    std::vector<u8> data = Bytes("hello archive");
    ArchiveWriteStream(disk.m_archive, 7, 0, &id, data.data(), (unsigned)data.size(), 0);
    disk.Pump();
    disk.Close();

    CArchiveTestDisk again(disk.m_image);
    ASSERT_TRUE(again.Open(false));
    unsigned uid, bytes, extra;
    ASSERT_TRUE(ArchiveFindStream(again.m_archive, 7, 0, &uid, &bytes, &extra));
    std::vector<u8> out;
    EXPECT_TRUE(again.ReadStream(uid, &out));
    EXPECT_EQ(out, data);
    again.Close();
}
