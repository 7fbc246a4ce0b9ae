// Archives written by the independent writer in Tools/ArchiveFixtures.py open, repair or are
// refused as its manifest says, and every stream reads back to the content it lists.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "Base/Compress/CmpApi.h"
#include "Base/Os/ByteOrder.h"
#include "Base/Rtl/Log.h"
#include "Tests/Base/File/ArchiveTestDisk.h"
#include "Tests/TestSupport.h"

namespace {

struct Expected {
    bool refuse = false;
    u32 generation = 0;
    std::set<std::string> files;  // "id lowest stream bytes crc", as the manifest writes them
    std::vector<std::string> logs;
};

std::map<std::string, Expected> ReadManifest() {
    std::map<std::string, Expected> out;
    std::istringstream in(TestReadFile(TestDataPath("Archive/Manifest.txt")));
    std::string line, section;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        if (line[0] == '[') {
            section = line.substr(1, line.size() - 2);
            continue;
        }
        Expected &e = out[section];
        if (line == "refuse")
            e.refuse = true;
        else if (line.rfind("open ", 0) == 0)
            e.generation = (u32)std::stoul(line.substr(5));
        else if (line.rfind("file ", 0) == 0)
            e.files.insert(line.substr(5));
        else if (line.rfind("log ", 0) == 0)
            e.logs.push_back(line.substr(4));
    }
    return out;
}

std::vector<u8> ReadFixture(const std::string &name) {
    std::string bytes = TestReadFile(TestDataPath(("Archive/" + name).c_str()));
    return std::vector<u8>(bytes.begin(), bytes.end());
}

// The content of a stream as a reader gets it: extra records walked, data expanded.
bool Decode(const std::vector<u8> &stored, unsigned extraBytes, std::vector<u8> *content) {
    unsigned dataBytes;
    u32 uncompressed;
    if (!ArchiveStoredFormParse(stored.data(), (unsigned)stored.size(), extraBytes, &dataBytes, &uncompressed))
        return false;
    if (!uncompressed) {
        content->assign(stored.begin(), stored.begin() + dataBytes);
        return true;
    }
    if (!CmpSizesValid(uncompressed, dataBytes))
        return false;
    content->resize(uncompressed);
    return CmpDecompress(content->data(), uncompressed, stored.data(), dataBytes, nullptr, 0);
}

// Every (id, stream) of the open archive in the manifest's notation.
std::set<std::string> ListFiles(CArchiveTestDisk *disk) {
    std::set<std::string> out;
    ArchiveForEachStream(disk->m_archive, [&](u32 id, u32 lowest, unsigned stream, unsigned uid) {
        unsigned found, bytes, extra;
        EXPECT_TRUE(ArchiveFindStream(disk->m_archive, id, stream, &found, &bytes, &extra));
        EXPECT_EQ(found, uid);
        std::vector<u8> stored, content;
        EXPECT_TRUE(disk->ReadStream(uid, &stored)) << "CRC of file " << id;
        EXPECT_TRUE(Decode(stored, extra, &content)) << "content of file " << id;
        char line[80];
        snprintf(line, sizeof(line), "%x %x %u %zu %08x", id, lowest, stream, content.size(),
                 CArchiveTestDisk::CrcOf(content));
        out.insert(line);
    });
    return out;
}

unsigned g_progress;
void Progress(unsigned, unsigned) {
    g_progress++;
}

std::vector<std::string> DrainLog(LogQueue queue) {
    std::vector<std::string> out;
    unsigned severity;
    while (const char16_t *text = LogQueueRead(queue, &severity)) {
        std::string narrow;
        for (; *text; ++text)
            narrow += (char)*text;
        out.push_back(narrow);
    }
    return out;
}

TEST(ArchiveFixture, EachOpensAsItsManifestSays) {
    std::map<std::string, Expected> manifest = ReadManifest();
    ASSERT_GE(manifest.size(), 15u);
    for (const auto &[name, expected] : manifest) {
        SCOPED_TRACE(name);
        CArchiveTestDisk disk(ReadFixture(name));
        ASSERT_FALSE(disk.m_image.empty());
        LogQueue log = LogQueueCreate(0);
        BOOL opened = disk.Open(false);
        std::vector<std::string> logs = DrainLog(log);
        LogQueueDestroy(log);
        if (expected.refuse) {
            EXPECT_FALSE(opened);
            continue;
        }
        ASSERT_TRUE(opened);
        EXPECT_EQ(disk.m_archive->m_mft.Descriptor().generation, expected.generation);
        EXPECT_EQ(ListFiles(&disk), expected.files);
        for (const std::string &line : expected.logs)
            EXPECT_NE(std::find(logs.begin(), logs.end(), line), logs.end()) << line;
        if (!expected.logs.empty()) {
            // The reconciliation logs in ascending index order.
            std::vector<std::string> entries;
            for (const std::string &line : logs) {
                if (line.rfind("Entry ", 0) == 0)
                    entries.push_back(line);
            }
            EXPECT_EQ(entries, expected.logs);
        }
    }
}

// Opened for writing, a damaged archive is repaired on disk: the next open takes the quick path
// and finds the same files.
TEST(ArchiveFixture, RepairsReachTheDisk) {
    std::map<std::string, Expected> manifest = ReadManifest();
    for (const char *name : {"Generations.dat", "DirectoryDamaged.dat", "CorruptFlag.dat", "HeaderDamaged.dat",
                             "Mismatch.dat"}) {
        SCOPED_TRACE(name);
        CArchiveTestDisk disk(ReadFixture(name));
        ASSERT_TRUE(disk.Open(true));
        disk.Pump();
        disk.Close();
        ArchiveHeader header;
        ASSERT_TRUE(ArchiveHeaderAccept(disk.m_image.data(), disk.m_image.size(), &header));
        EXPECT_EQ(header.flags, 0u);

        CArchiveTestDisk again(disk.m_image);
        g_progress = 0;
        ASSERT_TRUE(again.Open(false, Progress));
        EXPECT_EQ(g_progress, 0u) << "the repair did not reach the disk";
        EXPECT_EQ(ListFiles(&again), manifest[name].files);
    }
}

// Opening writes nothing unless it repairs for writing: a sound archive opened for writing (its
// in-progress flag is cleared in memory only), and a damaged header opened read-only.
TEST(ArchiveFixture, OpenWithoutRepairWritesNothing) {
    for (auto [name, writable] : {std::pair{"Rich16.dat", true}, std::pair{"HeaderDamaged.dat", false}}) {
        std::vector<u8> image = ReadFixture(name);
        CArchiveTestDisk disk(image);
        ASSERT_TRUE(disk.Open(writable));
        EXPECT_FALSE(disk.m_archive->GetHeader().IsModificationInProgress());
        disk.Pump();
        EXPECT_TRUE(disk.m_trace.empty()) << name;
        EXPECT_EQ(disk.m_image, image) << name;
    }
}

// The corrupt flag path: a stream found damaged while reading marks the archive, and the next
// open checks every stream and drops the damaged file with all its ids.
TEST(ArchiveFixture, CorruptFlagPath) {
    CArchiveTestDisk disk(ReadFixture("Rich512.dat"));
    ASSERT_TRUE(disk.Open(true));
    unsigned uid, bytes, extra;
    ASSERT_TRUE(ArchiveFindStream(disk.m_archive, 30, 2, &uid, &bytes, &extra));
    u64 offset = disk.m_archive->m_mft.Entry(uid).alloc.offset;
    disk.m_image[offset] ^= 1;
    std::vector<u8> stored;
    EXPECT_FALSE(disk.ReadStream(uid, &stored));
    ArchiveMarkCorrupt(disk.m_archive);
    disk.Pump();
    disk.Close();
    ArchiveHeader header;
    ASSERT_TRUE(ArchiveHeaderAccept(disk.m_image.data(), disk.m_image.size(), &header));
    EXPECT_EQ(header.flags, (u32)ArchiveHeader::FLAG_CORRUPT);

    CArchiveTestDisk again(disk.m_image);
    g_progress = 0;
    ASSERT_TRUE(again.Open(true, Progress));
    EXPECT_GT(g_progress, 0u);
    for (u32 id : {3u, 30u, 0x7FFFFFFFu})
        EXPECT_FALSE(ArchiveHasStream(again.m_archive, id, 0, &uid)) << id;
    EXPECT_TRUE(ArchiveHasStream(again.m_archive, 2, 7, &uid));
    again.Pump();
    again.Close();
    ASSERT_TRUE(ArchiveHeaderAccept(again.m_image.data(), again.m_image.size(), &header));
    EXPECT_EQ(header.flags, 0u);
}

}  // namespace
