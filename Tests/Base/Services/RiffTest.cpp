// Chunked data files: images written by Tools/RiffFile.py opened and written back byte for byte,
// the writer's rules, bad headers and lock misuse.
#include <gtest/gtest.h>

#include <string>

#include "Base/Services/Riff.h"
#include "Tests/TestSupport.h"

namespace {

// Passes the count explicitly, since the image contains zero bytes that would end a C string
// early.
std::string Image(const TArray<u8> &array) {
    return std::string((const char *)array.Ptr(), array.Count());
}

std::string Chunk(HRiff riff, u32 id) {
    // A value no chunk here has as its size, so the check below proves that a failed read sets the
    // size to 0.
    unsigned bytes = 123;
    const void *data = RiffChunkRead(riff, id, &bytes);
    if (!data) {
        EXPECT_EQ(bytes, 0u);
        return "<absent>";
    }
    std::string text((const char *)data, bytes);
    // A successful read takes a lock, which must be given back once; the text is copied before
    // that. The absent case returns earlier because it holds no lock, and releasing without one is
    // fatal.
    RiffChunkRelease(riff, id);
    return text;
}

// Puts one byte in front to prove that RiffWrite adds to the array and does not replace it, then
// cuts that byte off the result.
std::string WriteBack(HRiff riff) {
    TArray<u8> out;
    out.Add(0xAA);  // RiffWrite appends
    RiffWrite(riff, &out);
    EXPECT_EQ(out[0], 0xAA);
    return Image(out).substr(1);
}

}  // namespace

TEST(RiffTest, FixturesOpenAndWriteBackAsTheReferenceReadsThem) {
    const char *names[] = {"Empty", "OddOffsets", "Duplicates", "ZeroByteChunk", "ZeroByteDuplicate",
                           "TruncatedBody", "TruncatedHeader", "LengthNear4G"};
    for (const char *name : names) {
        std::string file = TestReadFile(TestDataPath((std::string("Riff/") + name + ".riff").c_str()));
        std::string expected = TestReadFile(TestDataPath((std::string("Riff/") + name + ".out").c_str()));
        // The type check at the end of the loop reads file[4], the byte after the four-letter
        // mark, so the file must have at least 5 bytes.
        ASSERT_GE(file.size(), 5u) << name;
        // In place at an odd address, and copied.
        std::string shifted = " " + file;
        // The in-place handle works on the caller's memory, so shifted is declared outside this
        // loop and outlives the handle. Both ways of opening must write the same image.
        for (unsigned flags : {0u, (unsigned)RIFF_CREATE_IN_PLACE}) {
            HRiff riff = flags ? RiffOpen(flags, (unsigned)file.size(), shifted.data() + 1)
                               : RiffOpen(flags, (unsigned)file.size(), file.data());
            ASSERT_NE(riff, nullptr) << name;
            EXPECT_EQ(WriteBack(riff), expected) << name << " flags " << flags;
            HandleClose(riff);
        }
        EXPECT_EQ(RiffGetType((unsigned)file.size(), file.data()), (unsigned)file[4]) << name;
    }
}

// An id that occurs more than once reads as its last occurrence, and one that never occurs reads
// as absent.
TEST(RiffTest, ChunksReadAsTheirLastWholeOccurrence) {
    std::string dup = TestReadFile(TestDataPath("Riff/Duplicates.riff"));
    HRiff riff = RiffOpen(0, (unsigned)dup.size(), dup.data());
    ASSERT_NE(riff, nullptr);
    EXPECT_EQ(Chunk(riff, 5), "second body");
    EXPECT_EQ(Chunk(riff, 6), "x again");
    EXPECT_EQ(Chunk(riff, 7), "yz");
    EXPECT_EQ(Chunk(riff, 8), "<absent>");
    HandleClose(riff);

    CTestLog log;
    std::string zero = TestReadFile(TestDataPath("Riff/ZeroByteChunk.riff"));
    riff = RiffOpen(0, (unsigned)zero.size(), zero.data());
    ASSERT_NE(riff, nullptr);
    // Opening drops the empty chunk and logs one line. The chunks before and after it stay
    // readable.
    EXPECT_EQ(log.Take(), std::vector<std::string>{"Riff: Discarding zero byte chunk 2"});
    EXPECT_EQ(Chunk(riff, 1), "abc");
    EXPECT_EQ(Chunk(riff, 2), "<absent>");
    EXPECT_EQ(Chunk(riff, 3), "def");
    HandleClose(riff);

    std::string cut = TestReadFile(TestDataPath("Riff/LengthNear4G.riff"));
    riff = RiffOpen(0, (unsigned)cut.size(), cut.data());
    ASSERT_NE(riff, nullptr);
    // The chunk in front of the damaged one is still delivered, so the open succeeds and only
    // chunk 2 is missing.
    EXPECT_EQ(Chunk(riff, 1), "ok");
    EXPECT_EQ(Chunk(riff, 2), "<absent>");
    HandleClose(riff);
}

TEST(RiffTest, BadHeadersAreRefusedWithALogLine) {
    // A type of 0 marks data that must be refused. Types 1 to 8 are valid, so \x08 passes and \x09
    // does not. The lengths are given because of the embedded zeros: the last image is 5 bytes of
    // header, 4 of id, 4 of length and 1 of body, 14 in all.
    struct Case {
        std::string data;
        unsigned type;
    } const cases[] = {
        {std::string("ffwm", 4), 0},
        {std::string("", 0), 0},
        {std::string("ffwx\x01", 5), 0},
        {std::string("ffwm\x09", 5), 0},
        {std::string("ffwm\xFF", 5), 0},
        {std::string("FFWM\x01", 5), 0},
        {std::string("ffwm\x08", 5), 8},
        {std::string("ffwm\x01\x01\x00\x00\x00\x01\x00\x00\x00z", 14), 1},
    };
    for (const Case &c : cases) {
        const char *data = c.data.data();
        EXPECT_EQ(RiffGetType((unsigned)c.data.size(), data), c.type) << (int)(&c - cases);
        CTestLog log;
        HRiff riff = RiffOpen(RIFF_CREATE_IN_PLACE, (unsigned)c.data.size(), data);
        if (!c.type) {
            EXPECT_EQ(riff, nullptr) << (int)(&c - cases);
            // Exactly one line for each refused open; the call to RiffGetType comes before the log
            // is set up and is not counted.
            EXPECT_EQ(log.Take().size(), 1u) << (int)(&c - cases);
        } else {
            ASSERT_NE(riff, nullptr);
            EXPECT_EQ(WriteBack(riff), c.data);
            HandleClose(riff);
        }
    }
    CTestLog log;
    EXPECT_EQ(RiffOpen(0, 0, nullptr), nullptr);
    EXPECT_EQ(log.Take().size(), 1u);
}

TEST(RiffTest, WrittenChunksKeepTheirOrderAndTheSizeStaysExact) {
    // Chunk 7 is written before chunk 3 and must stay in front, so the image follows the order of
    // writing and not the ids.
    HRiff riff = RiffCreate(7);
    TArray<u8> *buf = RiffChunkWriteBegin(riff, 7);
    buf->AddN((const u8 *)"seven", 5);
    RiffChunkWriteEnd(riff, 7);
    buf = RiffChunkWriteBegin(riff, 3);
    buf->AddN((const u8 *)"3", 1);
    RiffChunkWriteEnd(riff, 3);
    // Written empty: absent for readers and the image.
    RiffChunkWriteBegin(riff, 4);
    RiffChunkWriteEnd(riff, 4);
    EXPECT_EQ(Chunk(riff, 4), "<absent>");
    // The sizes are 5 for the header, 4 + 4 + 5 = 13 for chunk 7 and 4 + 4 + 1 = 9 for chunk 3.
    // The body "3" is a literal of its own, because "\03" would be read as a single octal escape.
    EXPECT_EQ(WriteBack(riff), std::string("ffwm\x07"
                                           "\x07\0\0\0\x05\0\0\0seven"
                                           "\x03\0\0\0\x01\0\0\0"
                                           "3",
                                           5 + 13 + 9));
    HandleClose(riff);

    // A file opened for writing: a shorter body replaces a chunk in its place.
    std::string dup = TestReadFile(TestDataPath("Riff/Duplicates.riff"));
    riff = RiffOpen(RIFF_CREATE_IN_PLACE | RIFF_CREATE_WRITE, (unsigned)dup.size(), dup.data());
    ASSERT_NE(riff, nullptr);
    // The buffer starts empty, so adding 's' replaces "second body" as a whole.
    buf = RiffChunkWriteBegin(riff, 5);
    buf->Add('s');
    RiffChunkWriteEnd(riff, 5);
    // Ending a write without adding anything removes the existing chunk, which is why 6 is missing
    // from the image.
    buf = RiffChunkWriteBegin(riff, 6);
    RiffChunkWriteEnd(riff, 6);
    EXPECT_EQ(WriteBack(riff), std::string("ffwm\x04"
                                           "\x05\0\0\0\x01\0\0\0s"
                                           "\x07\0\0\0\x02\0\0\0yz",
                                           5 + 9 + 10));
    HandleClose(riff);

    // Append-only files take new chunks.
    riff = RiffOpen(RIFF_CREATE_APPEND, (unsigned)dup.size(), dup.data());
    buf = RiffChunkWriteBegin(riff, 1);
    buf->Add('n');
    RiffChunkWriteEnd(riff, 1);
    EXPECT_EQ(Chunk(riff, 1), "n");
    EXPECT_EQ(Chunk(riff, 5), "second body");
    HandleClose(riff);
}

TEST(RiffTest, LockMisuseAndWritingReadOnlyFilesAreFatal) {
    std::string dup = TestReadFile(TestDataPath("Riff/Duplicates.riff"));
    HRiff readOnly = RiffOpen(0, (unsigned)dup.size(), dup.data());
    EXPECT_EXIT(RiffChunkWriteBegin(readOnly, 5), testing::ExitedWithCode(1), "RIFF_CREATE_WRITE");
    EXPECT_EXIT(RiffChunkRelease(readOnly, 5), testing::ExitedWithCode(1), "chunk->readLock");
    HandleClose(readOnly);

    HRiff append = RiffOpen(RIFF_CREATE_APPEND, (unsigned)dup.size(), dup.data());
    // Chunk 5 already exists in the file, and append mode accepts only new ids.
    EXPECT_EXIT(RiffChunkWriteBegin(append, 5), testing::ExitedWithCode(1), "RIFF_CREATE_APPEND");
    HandleClose(append);

    HRiff riff = RiffOpen(RIFF_CREATE_WRITE, (unsigned)dup.size(), dup.data());
    unsigned bytes;
    // The parent takes the lock and each child starts with a copy of that state, so a child's exit
    // leaves the parent's locks as they were. Chunk 5 is then released, and chunk 6 is held for
    // writing during the next two checks.
    ASSERT_NE(RiffChunkRead(riff, 5, &bytes), nullptr);
    EXPECT_EXIT(RiffChunkWriteBegin(riff, 5), testing::ExitedWithCode(1), "chunk->readLock");
    RiffChunkRelease(riff, 5);
    RiffChunkWriteBegin(riff, 6);
    EXPECT_EXIT(RiffChunkRead(riff, 6, &bytes), testing::ExitedWithCode(1), "CHUNK_FLAG_WRITE_LOCK");
    TArray<u8> out;
    EXPECT_EXIT(RiffWrite(riff, &out), testing::ExitedWithCode(1), "CHUNK_FLAG_WRITE_LOCK");
    RiffChunkWriteEnd(riff, 6);
    HandleClose(riff);
    EXPECT_EXIT(RiffCreate(9), testing::ExitedWithCode(1), "type < RIFF_TYPES");
}

TEST(RiffTest, StringsEndBeforeTheEnd) {
    // At an odd address, as inside chunk data.
    alignas(2) const char bytes[] = "xa\0\0\0b\0\0\0";  // "a" and "b" from offset 1
    // The text starts at offset 1: "a" takes bytes 1 and 2, its terminator 3 and 4, "b" 5 and 6,
    // and the last terminator 7 and 8. The cursor therefore moves to offset 5 and then to 9, which
    // is the end.
    const char16_t *cursor = (const char16_t *)(const void *)(bytes + 1);
    const void *end = bytes + 9;
    const char16_t *first = RiffReadString(&cursor, end);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ((const void *)first, (const void *)(bytes + 1));
    EXPECT_EQ((const void *)cursor, (const void *)(bytes + 5));
    const char16_t *saved = cursor;
    // Only half of the next terminator lies before end.
    EXPECT_EQ(RiffReadString(&cursor, (const void *)(bytes + 8)), nullptr);
    // A failed read must leave the cursor alone, so the caller can try again from the same place.
    EXPECT_EQ(cursor, saved);
    // The terminator is the last unit before end.
    EXPECT_NE(RiffReadString(&cursor, end), nullptr);
    EXPECT_EQ((const void *)cursor, end);

    const char narrow[] = {'a', 'b', 0, 'c'};
    const char *p = narrow;
    // The same rules for one-byte characters. The first string ends exactly at the limit of 3,
    // while 'c' has no terminator before the limit of 4 and gives null.
    EXPECT_EQ(RiffReadString(&p, narrow + 3), narrow);
    EXPECT_EQ(p, narrow + 3);
    EXPECT_EQ(RiffReadString(&p, narrow + 4), nullptr);
    EXPECT_EQ(p, narrow + 3);
}
