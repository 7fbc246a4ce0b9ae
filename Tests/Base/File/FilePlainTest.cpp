// Plain disk files through the file api: whole reads, the ordered write queue and text.
#include <errno.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "Base/Os/Exe.h"
#include "Base/Os/ExeTestSeam.h"
#include "Base/Os/OsFile.h"
#include "Base/File/File.h"
#include "Base/Rtl/Log.h"
#include "Tests/TestSupport.h"

// The fault hook and the throttle outlive a single test, so the fixture owns their reset. Each
// test gets its own directory through m_dir, and names passed to Open and Path are relative to it.
class FilePlainTest : public ::testing::Test {
protected:
    // This runs after a failed ASSERT as well, so a test that stops halfway cannot leave its hook
    // or limit to the next one.
    void TearDown() override {
        OsSetFsFailProcForTest(nullptr);
        ExeFileSetThrottleForTest(0);
    }
    std::u16string Path(const char *name) const { return TestU16(m_dir.File(name)); }
    HFile Open(const char *name, unsigned flags, int *error = nullptr) {
        return FileOpen(Path(name).c_str(), flags, error);
    }
    // The length comes from FileRead's count, not from a terminator, so zero bytes in the content
    // survive. The data must be released before the caller closes the handle, since closing with
    // data still held is fatal.
    std::string ReadAll(HFile file) {
        unsigned bytes;
        const void *data = FileRead(file, &bytes);
        std::string content((const char *)data, bytes);
        FileReleaseData(file, data);
        return content;
    }
    CTestDir m_dir;
};

TEST_F(FilePlainTest, ReadRightAfterOpenWaitsForTheWholeFile) {
    // The i / 251 term keeps the bytes from repeating every 256: offset 0 holds 0 and offset 256
    // holds (1792 + 1) % 256 = 1. A block read to the wrong place therefore shows.
    std::string content(300000, 0);
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = (char)(i * 7 + i / 251);
    TestWriteFile(m_dir.File("big.bin"), content);
    TestWriteFile(m_dir.File("empty.bin"), "");
    HFile big = Open("big.bin", FILE_OPEN_READ);
    ASSERT_NE(big, nullptr);
    // Nothing waits between the open and this read, so FileRead itself has to. Readiness is asked
    // only afterwards; the empty file below must be ready before any read.
    EXPECT_EQ(ReadAll(big), content);
    EXPECT_TRUE(FileIsReady(big));
    HandleClose(big);

    HFile empty = Open("empty.bin", FILE_OPEN_READ);
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(FileIsReady(empty));
    EXPECT_EQ(ReadAll(empty), "");
    HandleClose(empty);

    int error = 0;
    EXPECT_EQ(Open("missing.bin", FILE_OPEN_READ, &error), nullptr);
    EXPECT_EQ(error, FILE_ERROR_NOT_FOUND);
    // A path over the length limit gets its own error instead of passing for a missing file.
    EXPECT_EQ(FileOpen(std::u16string(OS_MAX_PATH + 10, u'a').c_str(), FILE_OPEN_READ, &error), nullptr);
    EXPECT_EQ(error, FILE_ERROR_PATH);
}

TEST_F(FilePlainTest, AFileTooLargeForOneBufferFailsToOpen) {
    std::string path = m_dir.File("huge.bin");
    TestWriteFile(path, "");
    // 5 << 30 is 5368709120 bytes, more than the 4294967295 a 32-bit byte count can hold. The cast
    // comes before the shift, which would overflow an int.
    ASSERT_EQ(truncate(path.c_str(), (off_t)5 << 30), 0);  // sparse
    int error = 0;
    EXPECT_EQ(Open("huge.bin", FILE_OPEN_READ, &error), nullptr);
    EXPECT_EQ(error, FILE_ERROR_ACCESS);
}

TEST_F(FilePlainTest, TheThrottleBoundsTheBytesInFlight) {
    // All files together are 320000 bytes, far over the limit, so the opens have to wait for each
    // other. At worst an open goes ahead at 9999 bytes and makes it 17999, just below LIMIT +
    // BYTES.
    constexpr unsigned FILES = 40, BYTES = 8000, LIMIT = 10000;
    std::vector<HFile> files;
    ExeFileSetThrottleForTest(LIMIT);
    for (unsigned i = 0; i < FILES; ++i) {
        std::string name = "f" + std::to_string(i);
        TestWriteFile(m_dir.File(name.c_str()), std::string(BYTES, (char)('a' + i % 26)));
        files.push_back(Open(name.c_str(), FILE_OPEN_READ));
        ASSERT_NE(files.back(), nullptr);
        // An open waits until the bytes in flight are below the limit, then adds its own.
        EXPECT_LT(ExeFileGetBytesInFlight(), LIMIT + BYTES);
    }
    ExeFileSetThrottleForTest(0);
    // Neighbouring files hold different letters, so content delivered to the wrong handle shows.
    for (unsigned i = 0; i < FILES; ++i) {
        EXPECT_EQ(ReadAll(files[i]), std::string(BYTES, (char)('a' + i % 26)));
        HandleClose(files[i]);
    }
}

static std::string s_failPath;
// The returned errno makes the operation fail and 0 lets it through. Matching the path leaves the
// reads of other files alone.
static int FailReads(OsFsOp op, const char *path) {
    return op == OS_FS_READ && path && s_failPath == path ? EIO : 0;
}

TEST_F(FilePlainTest, AFailedReadGivesNoDataRatherThanZeros) {
    TestWriteFile(m_dir.File("a.txt"), "abcdef");
    s_failPath = m_dir.File("a.txt");
    OsSetFsFailProcForTest(FailReads);
    // The open still succeeds, because the failure belongs to the read; it reaches the caller as a
    // length of zero.
    HFile file = Open("a.txt", FILE_OPEN_READ);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(ReadAll(file), "");
    HandleClose(file);
}

// The operations that reach the file, each with the file's size just before it.
static std::mutex s_opsLock;
static std::string s_ops;
static std::condition_variable s_opsChanged;
static std::string s_opsPath;
static int RecordOps(OsFsOp op, const char *path) {
    if (!path || s_opsPath != path)
        return 0;
    char letter = op == OS_FS_WRITE ? 'W' : op == OS_FS_TRUNCATE ? 'T' : op == OS_FS_SYNC ? 'S' : 0;
    if (!letter)
        return 0;
    // The hook runs before the operation, so this is the size the operation finds. Cutting 20
    // bytes to 8 is recorded as T20, and the sync after it as S8.
    struct stat st;
    stat(path, &st);
    std::lock_guard<std::mutex> lock(s_opsLock);
    s_ops += letter + std::to_string(st.st_size) + " ";
    s_opsChanged.notify_all();
    return 0;
}

// Each recorded operation ends in one space, so counting spaces counts operations. On a timeout
// the partial record is returned, and the caller's comparison shows how far the write got.
static std::string WaitForOps(size_t count) {
    std::unique_lock<std::mutex> lock(s_opsLock);
    // The bound only guards against a hang; each operation wakes the wait.
    s_opsChanged.wait_for(lock, std::chrono::seconds(60), [count] {
        size_t n = 0;
        for (char c : s_ops)
            n += c == ' ';
        return n >= count;
    });
    return s_ops;
}

// In the longer ordered case, bytes 8 to 19 go out first while the file has 8 bytes, the sync sees
// 20, and then bytes 0 to 7 are replaced. A crash before the head is written leaves the old 8
// bytes intact at the front.
TEST_F(FilePlainTest, ReplacingKeepsTheFileWholeAtEveryStep) {
    struct Case {
        const char *name;
        unsigned flags;
        size_t oldBytes, newBytes;
        const char *ops;
    } cases[] = {
        // Shorter: written, then cut (ordered or not: no stale tail survives a crash).
        {"shorter-ordered", FILE_OPEN_ORDERED, 20, 8, "W20 T20 S8 "},
        {"shorter", 0, 20, 8, "W20 T20 S8 "},
        // Longer, ordered: the new tail, a flush, then the head.
        {"longer-ordered", FILE_OPEN_ORDERED, 8, 20, "W8 S20 W20 "},
        {"longer", 0, 8, 20, "W8 "},
        {"same", FILE_OPEN_ORDERED, 8, 8, "W8 "},
        {"emptied", FILE_OPEN_ORDERED, 8, 0, "T8 S0 "},
    };
    for (const Case &c : cases) {
        std::string path = m_dir.File(c.name);
        TestWriteFile(path, std::string(c.oldBytes, 'o'));
        {
            std::lock_guard<std::mutex> lock(s_opsLock);
            s_ops.clear();
            s_opsPath = path;
        }
        OsSetFsFailProcForTest(RecordOps);
        HFile file = Open(c.name, FILE_OPEN_READ | FILE_OPEN_WRITE | c.flags);
        ASSERT_NE(file, nullptr);
        std::string content(c.newBytes, 'n');
        FileWrite(file, content.data(), (unsigned)content.size());
        // The number of operations to wait for is taken from the expected text: "W20 T20 S8 " has
        // three spaces, so three.
        size_t expected = 0;
        for (const char *p = c.ops; *p; ++p)
            expected += *p == ' ';
        EXPECT_EQ(WaitForOps(expected), c.ops) << c.name;
        // The hook sees each operation before it reaches the disk: wait for the last to finish.
        EXPECT_TRUE(ExeQueueWaitEmptyForTest(60000)) << c.name;
        // Before the close: the disk already holds exactly the new content.
        EXPECT_EQ(TestReadFile(path), content) << c.name;
        EXPECT_EQ(ReadAll(file), content) << c.name;
        HandleClose(file);
        // The hook stays installed until the file is fully closed, and it is removed before the
        // next case changes the recorded path.
        ExeFileWaitClosedForTest(Path(c.name).c_str());
        OsSetFsFailProcForTest(nullptr);
        EXPECT_EQ(TestReadFile(path), content) << c.name;
    }
}

TEST_F(FilePlainTest, WritesQueueInOrder) {
    HFile file = Open("log.txt", FILE_OPEN_WRITE | FILE_OPEN_ORDERED);
    ASSERT_NE(file, nullptr);
    std::string last;
    for (int i = 1; i <= 50; ++i) {
        // The lengths go up and down: write 49 has 97 bytes and write 50 has 33. If the last write
        // did not cut the file, or ran before its predecessor, other letters would remain.
        last = std::string((size_t)(i * 37 % 101 + 1), (char)('a' + i % 26));
        FileWrite(file, last.data(), (unsigned)last.size());
    }
    HandleClose(file);
    ExeFileWaitClosedForTest(Path("log.txt").c_str());
    EXPECT_EQ(TestReadFile(m_dir.File("log.txt")), last);
    int error = 0;
    EXPECT_TRUE(FileDelete(Path("log.txt").c_str(), &error));
    EXPECT_EQ(TestReadFile(m_dir.File("log.txt")), "");
}

TEST_F(FilePlainTest, TextComesOutAsUtf16WithItsMark) {
    // Inputs with zero bytes are built with an explicit length, as a bare literal would end at the
    // first zero.
    struct Case {
        std::string bytes;
        std::u16string text;  // after the mark
    } cases[] = {
        {std::string("\xFF\xFE" "h\0i\0", 6), u"hi"},
        {std::string("\xFE\xFF\0h\0i\x20\xAC", 8), u"hi\u20AC"},
        {"h\xC3\xA9llo \xF0\x9F\x99\x82", u"h\u00E9llo \U0001F642"},
        {"\xEF\xBB\xBFplain", u"plain"},
        {"caf\xE9 \x80\x9F", u"caf\u00E9 \u20AC\u0178"},  // not UTF-8: Windows-1252
        {"A", u"A"},
        {"", u""},
    };
    int n = 0;
    for (const Case &c : cases) {
        std::string name = "t" + std::to_string(n++);
        TestWriteFile(m_dir.File(name.c_str()), c.bytes);
        HFile file = Open(name.c_str(), FILE_OPEN_READ);
        ASSERT_NE(file, nullptr);
        unsigned bytes;
        const char16_t *text = FileReadText(file, &bytes);
        ASSERT_EQ(text[0], 0xFEFF) << name;
        EXPECT_EQ(bytes % 2, 0u);
        // The byte count includes the mark but not the terminator: "hi" gives 6 bytes, so 6 / 2 -
        // 1 = 2 units follow the mark.
        std::u16string got(text + 1, bytes / 2 - 1);
        EXPECT_EQ(got, c.text) << name;
        EXPECT_EQ(text[bytes / 2], 0) << name;
        // Input that already carries a UTF-16 mark keeps its size, even when its byte order is
        // swapped. The cast matters where char is signed, as 0xFE would compare as -2.
        if (c.bytes.size() >= 2 && (u8)c.bytes[0] >= 0xFE) {
            EXPECT_EQ(bytes, c.bytes.size()) << name;
        }
        FileReleaseData(file, text);
        HandleClose(file);
    }
}
