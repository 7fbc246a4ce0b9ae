// Room reserved in an archive and filled while a stream's content arrives: placed as the stream
// when it holds the content in full, written as usual otherwise, and gone without a trace when
// cancelled.
#include <gtest/gtest.h>

#include <string>

#include "Base/File/ExeFileLayer.h"
#include "Tests/TestSupport.h"

namespace ExeArchiveReserveTestNs {

std::string Content(unsigned bytes, u32 seed) {
    std::string s(bytes, '\0');
    for (u32 i = 0, x = seed; i < bytes; ++i) {
        x = x * 1103515245u + 12345u;
        s[i] = (char)(x >> 16);
    }
    return s;
}

TArray<u8> ArrayOf(const std::string &content) {
    TArray<u8> a;
    a.SetAlloc((unsigned)content.size() + EXE_BUFFER_SPARE_BYTES, 0);
    a.AddN((const u8 *)content.data(), (unsigned)content.size());
    return a;
}

size_t Occurrences(const std::string &haystack, const std::string &needle) {
    size_t n = 0;
    for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1))
        ++n;
    return n;
}

class ArchiveRoom : public ::testing::Test {
protected:
    CExeArchive *Open() {
        int error = 0;
        CExeArchive *archive = ExeArchiveOpen(TestU16(m_dir.File("a.dat")).c_str(),
                                              FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
        EXPECT_NE(archive, nullptr) << error;
        return archive;
    }
    void Close(CExeArchive *archive) {
        ExeArchiveClose(archive);
        ExeFileWaitClosedForTest(TestU16(m_dir.File("a.dat")).c_str());
    }
    std::string Read(CExeArchive *archive, u32 fileId) {
        CExeStream *opened = nullptr;
        if (!ExeArchiveStreamOpen(archive, fileId, 0, FILE_OPEN_READ, &opened))
            return "(none)";
        unsigned bytes = 0;
        const void *data = ExeArchiveStreamRead(archive, fileId, 0, &bytes);
        std::string out((const char *)data, bytes);
        ExeBufferRelease(data);
        ExeArchiveStreamClose(archive, fileId, 0, &opened);
        return out;
    }
    CTestDir m_dir;
};

// Filled in the pieces a download brings, the room is the stream: its bytes are in the archive
// once. Any room that does not hold exactly the content leaves the content written as usual.
TEST_F(ArchiveRoom, AFullRoomIsPlacedAsTheStreamAndAnyOtherIsWrittenAgain) {
    const unsigned size = 200000;
    struct Case {
        const char *name;
        unsigned roomBytes;  // 0: no reservation
        unsigned filled;
        unsigned copies;  // of the whole content in the file: placed, it is not written twice
    } cases[] = {
        {"filled", size, size, 1},
        {"cut short", size, size - 1460, 1},
        {"larger room", size + 4096, size, 2},
        {"no room", 0, 0, 1},
    };
    u32 seed = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string content = Content(size, ++seed);
        CExeArchive *archive = Open();
        ASSERT_NE(archive, nullptr);
        ExeArchiveReservation room;
        if (c.roomBytes) {
            ASSERT_TRUE(ExeArchiveReserve(archive, c.roomBytes, &room));
        }
        for (unsigned at = 0; at < c.filled; at += 32768)
            ExeArchiveReserveAppend(&room, content.data() + at, std::min(32768u, c.filled - at));
        TArray<u8> data = ArrayOf(content);
        CExeStream *opened = nullptr;
        ExeArchiveStreamWriteReserved(archive, 0x20, 0, &data, &room, &opened);
        EXPECT_EQ(room.archive, nullptr);
        EXPECT_EQ(data.Count(), 0u);
        ExeArchiveStreamClose(archive, 0x20, 0, &opened);
        Close(archive);

        EXPECT_EQ(Occurrences(TestReadFile(m_dir.File("a.dat")), content), c.copies);
        archive = Open();
        ASSERT_NE(archive, nullptr);
        EXPECT_TRUE(Read(archive, 0x20) == content);
        Close(archive);
    }
}

// A download cut off: nothing is readable under the id, the archive opens as before, and a
// room's bytes that outgrow it are refused rather than written past its end.
TEST_F(ArchiveRoom, ACancelledRoomLeavesTheArchiveAsItWas) {
    const std::string before = Content(5000, 7), cut = Content(100000, 8);
    CExeArchive *archive = Open();
    ASSERT_NE(archive, nullptr);
    CExeStream *opened = nullptr;
    ExeArchiveStreamWrite(archive, 0x10, 0, before.data(), (unsigned)before.size(),
                          EXE_ARCHIVE_WRITE_VERBATIM, &opened);
    ExeArchiveStreamClose(archive, 0x10, 0, &opened);
    ExeArchiveReservation room;
    ASSERT_TRUE(ExeArchiveReserve(archive, 40000, &room));
    ExeArchiveReserveAppend(&room, cut.data(), 30000);
    EXPECT_FALSE(room.failed);
    ExeArchiveReserveAppend(&room, cut.data() + 30000, 20000);
    EXPECT_TRUE(room.failed);
    EXPECT_EQ(room.written, 30000u);
    ExeArchiveReserveCancel(&room);
    EXPECT_EQ(room.archive, nullptr);
    ExeArchiveReserveCancel(&room);  // an empty one stays empty
    EXPECT_FALSE(ExeArchiveHasStream(archive, 0x30, 0));
    Close(archive);

    archive = Open();
    ASSERT_NE(archive, nullptr);
    EXPECT_FALSE(ExeArchiveHasStream(archive, 0x30, 0));
    EXPECT_EQ(Read(archive, 0x10), before);
    Close(archive);
}

}  // namespace ExeArchiveReserveTestNs
