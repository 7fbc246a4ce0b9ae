// Writes that hand an array's memory to the archive: stored as they stand, as a verbatim write
// stores them, and not copied while the array has room for the buffer's terminator.
#include <gtest/gtest.h>

#include <string>

#include "Base/File/ExeFileLayer.h"
#include "Tests/TestSupport.h"

namespace ExeArchiveTakenTestNs {

// Text that compresses well: a stream stored compressed would not hold it as it stands.
std::string Content(unsigned bytes) {
    static const char *const words[] = {"keep ", "the ", "bytes ", "as ", "they ", "came "};
    std::string s;
    for (u32 x = 7; s.size() < bytes;) {
        x = x * 1103515245u + 12345u;
        s += words[(x >> 16) % 6];
    }
    s.resize(bytes);
    return s;
}

TArray<u8> ArrayOf(const std::string &content, unsigned spare) {
    TArray<u8> a;
    a.SetAlloc((unsigned)content.size() + spare, 0);
    a.AddN((const u8 *)content.data(), (unsigned)content.size());
    return a;
}

class ExeArchiveTaken : public ::testing::Test {
protected:
    CExeArchive *Open(const char *name) {
        int error = 0;
        CExeArchive *archive =
            ExeArchiveOpen(TestU16(m_dir.File(name)).c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
        EXPECT_NE(archive, nullptr) << error;
        return archive;
    }
    void Close(CExeArchive *archive, const char *name) {
        ExeArchiveClose(archive);
        ExeFileWaitClosedForTest(TestU16(m_dir.File(name)).c_str());
    }
    CTestDir m_dir;
};

// Reads the stream back: its bytes, the terminator after them, and whether they are at `at`.
void ExpectStream(CExeArchive *archive, u32 fileId, const std::string &content, const void *at, bool same) {
    CExeStream *opened = nullptr;
    ASSERT_TRUE(ExeArchiveStreamOpen(archive, fileId, 0, FILE_OPEN_READ, &opened));
    unsigned bytes = 0;
    const u8 *data = (const u8 *)ExeArchiveStreamRead(archive, fileId, 0, &bytes);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::string((const char *)data, bytes), content);
    EXPECT_EQ(data[bytes], 0);
    EXPECT_EQ(data[bytes + 1], 0);
    EXPECT_EQ(data == at, same) << fileId;
    ExeBufferRelease(data);
    ExeArchiveStreamClose(archive, fileId, 0, &opened);
}

TEST_F(ExeArchiveTaken, StoresTheBytesOfAVerbatimWriteAndKeepsTheArraysMemoryWhenItHasRoom) {
    const std::string big = Content(300000), small = Content(5);
    CExeArchive *copied = Open("copied.dat");
    CExeArchive *taken = Open("taken.dat");
    ASSERT_TRUE(copied && taken);
    for (u32 fileId : {0x10u, 0x11u, 0x12u}) {
        const std::string &content = fileId == 0x12 ? small : big;
        CExeStream *opened = nullptr;
        ExeArchiveStreamWrite(copied, fileId, 0, content.data(), (unsigned)content.size(),
                              EXE_ARCHIVE_WRITE_VERBATIM, &opened);
        ExeArchiveStreamClose(copied, fileId, 0, &opened);
    }
    // 0x10 with the spare room (kept), 0x11 without (copied), 0x12 small with room.
    struct Case {
        u32 fileId;
        const std::string *content;
        unsigned spare;
        bool kept;
    } cases[] = {{0x10, &big, EXE_BUFFER_SPARE_BYTES, true},
                 {0x11, &big, 0, false},
                 {0x12, &small, EXE_BUFFER_SPARE_BYTES + 3, true}};
    for (const Case &c : cases) {
        TArray<u8> array = ArrayOf(*c.content, c.spare);
        const u8 *memory = array.Ptr();
        CExeStream *opened = nullptr;
        ASSERT_TRUE(ExeArchiveStreamOpen(taken, c.fileId, 0, FILE_OPEN_WRITE, &opened));
        ExeArchiveStreamWriteTaken(taken, c.fileId, 0, &array, &opened);
        EXPECT_EQ(array.Count(), 0u);
        // Read while the writer still holds the stream: its buffer is the one written.
        ExpectStream(taken, c.fileId, *c.content, memory, c.kept);
        ExeArchiveStreamClose(taken, c.fileId, 0, &opened);
    }
    Close(copied, "copied.dat");
    Close(taken, "taken.dat");
    // Both archives hold the content as it stands (the commits around it may differ in place).
    for (const char *name : {"copied.dat", "taken.dat"})
        EXPECT_NE(TestReadFile(m_dir.File(name)).find(big), std::string::npos) << name;

    CExeArchive *reopened = Open("taken.dat");
    ASSERT_NE(reopened, nullptr);
    for (const Case &c : cases)
        ExpectStream(reopened, c.fileId, *c.content, nullptr, false);
    Close(reopened, "taken.dat");
}

}  // namespace ExeArchiveTakenTestNs
