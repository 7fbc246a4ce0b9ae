/*
 * Drives the file API end to end: ids encoded as short paths, archives that are written, closed,
 * damaged and reopened, copies between archives, and misuse that ends the process. Most archive
 * tests go through the fixture's default archive: SetDefault opens it, WriteId and ReadId reach
 * streams by encoded path, and CloseDefault closes it and waits until the disk is settled. Only
 * after that wait do tests inspect or alter the file itself. Failures are injected through a
 * process-wide hook that sees file operations, and results are checked by reopening, by reading
 * the header bytes and by capturing log lines.
 */
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Base/Os/ByteOrder.h"
#include "Base/Os/OsFile.h"
#include "Base/File/Archive.h"
#include "Base/File/File.h"
#include "Base/Rtl/Log.h"
#include "Tests/TestSupport.h"

extern char **environ;

namespace FileTestNs {

// ---- pseudo-paths --------------------------------------------------------------------------------

TEST(FilePseudoPath, EncodesAndDecodes) {
    // The id less one is written in base 65280, low digit first, with 0x100 added to each digit; a
    // nonzero stream adds a third unit, 0x100 + stream. Id 65281 gives 65280, so digits 0 and 1,
    // so 0x100 and 0x101. The largest id has both digits at 65279, which makes both units 0xFFFF.
    struct Case {
        u32 fileId;
        unsigned stream;
        std::u16string units;
    } cases[] = {
        {1, 0, {0x100, 0x100}},
        {65280, 0, {0xFFFF, 0x100}},
        {65281, 0, {0x100, 0x101}},
        {5, 2, {0x104, 0x100, 0x102}},
        {0x80000005, 255, {(char16_t)((0x80000004u % 65280) + 0x100), (char16_t)(0x80000004u / 65280 + 0x100), 0x1FF}},
        {FILE_MAX_PATH_ID, 0, {0xFFFF, 0xFFFF}},
        {FILE_MAX_PATH_ID, 1, {0xFFFF, 0xFFFF, 0x101}},
    };
    for (const Case &c : cases) {
        // The filler is nonzero, so a terminator that was not written would show up as extra units
        // in the comparison.
        char16_t path[4] = {7, 7, 7, 7};
        FileMakeArchivePath(c.fileId, c.stream, path);
        EXPECT_EQ(std::u16string(path), c.units) << c.fileId;
        // Starting from 99 proves that stream 0 is really stored and not just left as it was.
        unsigned stream = 99;
        EXPECT_EQ(ExtractArchiveFileId(path, &stream), c.fileId);
        EXPECT_EQ(stream, c.stream);
        // The overload without a stream writes two units and a terminator, so three elements are
        // enough.
        if (!c.stream) {
            char16_t three[3];
            FileMakeArchivePath(c.fileId, three);
            EXPECT_EQ(std::u16string(three), c.units);
        }
    }
    // Zero means "not an encoded id", which is unambiguous because ids start at 1. Ordinary path
    // characters such as these lie below 0x100 and cannot be digits.
    EXPECT_EQ(ExtractArchiveFileId(u"C:\\a.txt", nullptr), 0u);
    EXPECT_EQ(ExtractArchiveFileId(u"", nullptr), 0u);
    EXPECT_EQ(ExtractArchiveFileId(u"/tmp/x", nullptr), 0u);
    // The first two units are a valid id, but 0x41 is below 0x100 and so no stream; the path is
    // refused as a whole and not cut to its valid part.
    const char16_t lowThird[] = {0x104, 0x100, 0x41, 0};
    EXPECT_EQ(ExtractArchiveFileId(lowThird, nullptr), 0u);
    const char16_t longer[] = {0x104, 0x100, 0x102, 0x100, 0};
    EXPECT_EQ(ExtractArchiveFileId(longer, nullptr), 0u);
    const char16_t oneUnit[] = {0x104, 0};
    EXPECT_EQ(ExtractArchiveFileId(oneUnit, nullptr), 0u);
}

TEST(FilePseudoPath, WithoutADefaultArchiveItNamesNothing) {
    // The result depends on process-wide state, so the test first makes sure that no other test
    // left a default archive set.
    ASSERT_FALSE(FileHasDefaultArchive());
    char16_t path[3];
    FileMakeArchivePath(0x1234, path);
    int error = FILE_SUCCESS;
    EXPECT_EQ(FileOpen(path, FILE_OPEN_READ, &error), nullptr);
    EXPECT_EQ(error, FILE_ERROR_NO_ARCHIVE);
}

TEST(FilePseudoPathDeath, IdsOutsideTheRangeAreRefused) {
    char16_t path[4];
    // Id 0 would become -1 before the digits are taken. One past the maximum would need a digit of
    // 65280, and adding 0x100 gives 0x10000, which does not fit in a char16_t.
    EXPECT_EXIT(FileMakeArchivePath(0, path), ::testing::ExitedWithCode(1), "fileId");
    EXPECT_EXIT(FileMakeArchivePath(FILE_MAX_PATH_ID + 1, 0, path), ::testing::ExitedWithCode(1),
                "fileId <= FILE_MAX_PATH_ID");
    EXPECT_EXIT(ExtractArchiveFileId(nullptr, nullptr), ::testing::ExitedWithCode(1), "data");
}

// ---- helpers -------------------------------------------------------------------------------------

static std::string Pattern(size_t bytes, unsigned seed) {
    // Compressible but not trivial: words from a small table.
    static const char *words[] = {"stone ", "river ", "ash ", "glade ", "torch ", "wyrm ", "keep "};
    std::string s;
    // The text depends only on length and seed, so tests call Pattern again to get the expected
    // content instead of keeping it.
    unsigned x = seed * 2654435761u + 1;
    while (s.size() < bytes) {
        x = x * 1103515245u + 12345u;
        // The word is chosen from the upper bits, because the low bits of this kind of generator
        // repeat after a short period.
        s += words[(x >> 16) % 7];
    }
    s.resize(bytes);
    return s;
}

// The checksum comes from zlib and not from the engine, so an error in the engine's own CRC cannot
// hide itself.
static u32 ZlibCrc(const void *data, size_t bytes) {
    return (u32)crc32(0, (const Bytef *)data, (uInt)bytes);
}

struct DiskHeader {
    u64 mftOffset;
    u32 mftBytes;
    u32 flags;
};

// Reads little-endian fields straight from the file: MFT offset at byte 16, its size at 24, flags
// at 28. A file too short for them is reported as a failure and gives zeros, so nothing is read
// past its end. The archive must be closed and settled first.
static DiskHeader ReadDiskHeader(const std::string &path) {
    std::string bytes = TestReadFile(path);
    EXPECT_GE(bytes.size(), 32u);
    if (bytes.size() < 32)
        return {};
    return {LoadU64Le(&bytes[16]), LoadU32Le(&bytes[24]), LoadU32Le(&bytes[28])};
}

// Runs a program from an argument vector; its exit status.
static int RunProgram(std::vector<std::string> args) {
    // The vector points into args, which was taken by value, so the strings are writable and live
    // until the child has been started.
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status;
    waitpid(pid, &status, 0);
    // A child ended by a signal has no exit status and gives -1, the same as one that could not be
    // started.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Lines logged while it lives.
class CLogCapture {
public:
    // Capture starts here, so the object has to exist before the open or read whose message is
    // expected.
    CLogCapture() : m_queue(LogQueueCreate(0)) {}
    ~CLogCapture() { LogQueueDestroy(m_queue); }
    // Reading takes lines out of the queue, so they are collected in m_lines; a later Has can
    // still find a line that an earlier call took out.
    std::vector<std::string> Lines() {
        unsigned severity;
        while (const char16_t *text = LogQueueRead(m_queue, &severity)) {
            std::string line;
            // Each unit is narrowed to one char, so only plain ASCII text can be matched reliably.
            for (const char16_t *p = text; *p; ++p)
                line += (char)*p;
            m_lines.push_back(line);
        }
        return m_lines;
    }
    bool Has(const std::string &line) {
        for (const std::string &l : Lines())
            if (l.find(line) != std::string::npos)
                return true;
        return false;
    }

private:
    LogQueue m_queue;
    std::vector<std::string> m_lines;
};

class FileTest : public ::testing::Test {
protected:
    // The hook goes first, so that closing an archive which the test left open does not run into
    // injected failures.
    void TearDown() override {
        OsSetFsFailProcForTest(nullptr);
        if (m_default)
            CloseArchive(&m_default);
    }
    std::u16string Path(const char *name) const { return TestU16(m_dir.File(name)); }
    HArchive OpenArchive(const char *name, unsigned flags = FILE_OPEN_READ | FILE_OPEN_WRITE, int *errorOut = nullptr) {
        int error = -1;
        HArchive archive = FileOpenArchive(Path(name).c_str(), flags, &error, nullptr);
        if (errorOut)
            *errorOut = error;
        return archive;
    }
    // Closes and waits until every operation of the archive is on disk.
    void CloseArchive(HArchive *archive) {
        // The wait is on m_defaultPath, so this helper serves the default archive. Other archives
        // pair HandleClose with WaitClosed.
        std::u16string path = m_defaultPath;
        HandleClose(*archive);
        *archive = nullptr;
        if (!path.empty())
            ExeFileWaitClosedForTest(path.c_str());
    }
    void WaitClosed(const char *name) { ExeFileWaitClosedForTest(Path(name).c_str()); }
    void SetDefault(const char *name, unsigned flags = FILE_OPEN_READ | FILE_OPEN_WRITE) {
        m_default = OpenArchive(name, flags);
        ASSERT_NE(m_default, nullptr);
        m_defaultPath = Path(name);
        FileSetDefaultArchive(m_default);
    }
    void CloseDefault() { CloseArchive(&m_default); }

    static std::u16string IdPath(u32 fileId, unsigned stream = 0) {
        char16_t path[4];
        FileMakeArchivePath(fileId, stream, path);
        return path;
    }
    // The handle is closed right after the write without waiting for the disk, so content must
    // outlive both the caller's buffer and the handle.
    static void WriteId(u32 fileId, const std::string &content, unsigned stream = 0) {
        HFile file = FileOpen(IdPath(fileId, stream).c_str(), FILE_OPEN_WRITE, nullptr);
        ASSERT_NE(file, nullptr);
        FileWrite(file, content.data(), (unsigned)content.size());
        HandleClose(file);
    }
    // The content, or "<missing>".
    static std::string ReadId(u32 fileId, unsigned stream = 0) {
        // A stream that is absent gives "<missing>", while an empty or corrupt one opens and gives
        // "", so tests can tell the two apart. An open that fails for any reason but not-found is
        // reported here.
        int error = 0;
        HFile file = FileOpen(IdPath(fileId, stream).c_str(), FILE_OPEN_READ, &error);
        if (!file) {
            EXPECT_EQ(error, FILE_ERROR_NOT_FOUND);
            return "<missing>";
        }
        unsigned bytes;
        const void *data = FileRead(file, &bytes);
        std::string content((const char *)data, bytes);
        // The engine keeps a zero byte after the content, outside the reported length.
        EXPECT_EQ(((const u8 *)data)[bytes], 0);
        FileReleaseData(file, data);
        HandleClose(file);
        return content;
    }

    CTestDir m_dir;
    HArchive m_default = nullptr;
    std::u16string m_defaultPath;
};

// ---- archives ------------------------------------------------------------------------------------

TEST_F(FileTest, AStreamWrittenWhileOpenReadsBackAndSurvivesReopening) {
    SetDefault("game.dat");
    std::string big = Pattern(40000, 1);
    HFile file = FileOpen(IdPath(7).c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr);
    ASSERT_NE(file, nullptr);
    FileWrite(file, big.data(), (unsigned)big.size());
    unsigned bytes;
    // The same handle reads back what it has just written, before anything was closed or
    // committed.
    const void *data = FileRead(file, &bytes);
    ASSERT_EQ(bytes, big.size());
    EXPECT_EQ(std::string((const char *)data, bytes), big);
    FileReleaseData(file, data);
    HandleClose(file);
    WriteId(7, "second", 3);
    WriteId(8, "");
    EXPECT_TRUE(FileExists(nullptr, 7, 3));
    EXPECT_FALSE(FileExists(nullptr, 7, 4));
    EXPECT_TRUE(FileExistsPath(nullptr, IdPath(8).c_str()));
    CloseDefault();

    // Stored compressed: the file is far smaller than what was written.
    struct stat st;
    ASSERT_EQ(stat(m_dir.File("game.dat").c_str(), &st), 0);
    // The 40000 bytes of repeated words, together with the header and tables, have to fit in less
    // than 20000.
    EXPECT_LT((size_t)st.st_size, big.size() / 2);
    DiskHeader header = ReadDiskHeader(m_dir.File("game.dat"));
    EXPECT_EQ(header.flags, 0u);
    EXPECT_NE(header.mftOffset, 0u);

    SetDefault("game.dat", FILE_OPEN_READ);
    EXPECT_EQ(ReadId(7), big);
    EXPECT_EQ(ReadId(7, 3), "second");
    EXPECT_EQ(ReadId(8), "");
    int error = 0;
    EXPECT_EQ(FileOpen(IdPath(9).c_str(), FILE_OPEN_READ, &error), nullptr);
    EXPECT_EQ(error, FILE_ERROR_NOT_FOUND);
    EXPECT_EQ(FileOpenArchiveFile(9, FILE_OPEN_READ, &error), nullptr);
    EXPECT_EQ(error, FILE_ERROR_NOT_FOUND);
}

// An archive written by an independent writer from the format's description.
TEST_F(FileTest, ArchivesOfAnotherWriterReadBack) {
    for (const char *fixture : {"Rich512.dat", "Rich16.dat"}) {
        std::string copy = m_dir.File(fixture);
        // The test opens a copy, so the fixture itself stays untouched.
        TestWriteFile(copy, TestReadFile(TestDataPath((std::string("Archive/") + fixture).c_str())));
        std::ifstream manifest(TestDataPath("Archive/Manifest.txt"));
        std::string line;
        bool inSection = false;
        unsigned checked = 0;
        HArchive archive = OpenArchive(fixture, FILE_OPEN_READ);
        ASSERT_NE(archive, nullptr) << fixture;
        // The manifest has one section per fixture, headed by its name in brackets. A file line
        // holds id, lowest linked id and CRC in hex, with stream and byte count in decimal, which
        // is why the number base switches while parsing.
        while (std::getline(manifest, line)) {
            if (line.size() && line[0] == '[') {
                inSection = line == std::string("[") + fixture + "]";
                continue;
            }
            std::istringstream in(line);
            std::string word;
            in >> word;
            if (!inSection || word != "file")
                continue;
            u32 id, lowest, crc;
            unsigned stream, bytes;
            in >> std::hex >> id >> lowest >> std::dec >> stream >> bytes >> std::hex >> crc;
            HFile file = FileOpenArchiveStream(archive, id, stream, FILE_OPEN_READ, nullptr);
            ASSERT_NE(file, nullptr) << line;
            unsigned got;
            const void *data = FileRead(file, &got);
            EXPECT_EQ(got, bytes) << line;
            EXPECT_EQ(ZlibCrc(data, got), crc) << line;
            FileReleaseData(file, data);
            HandleClose(file);
            u32 lo, hi;
            EXPECT_TRUE(FileArchiveGetLinkRange(archive, id, &lo, &hi));
            EXPECT_EQ(lo, lowest);
            ++checked;
        }
        // Without this count, a missing manifest or a misspelt section name would pass with
        // nothing checked.
        EXPECT_EQ(checked, 15u);
        HandleClose(archive);
        WaitClosed(fixture);
    }
}

TEST_F(FileTest, ADamagedStreamReadsEmptyFlagsTheArchiveAndIsRepairedAtTheNextOpen) {
    SetDefault("game.dat");
    std::string content = Pattern(20000, 2);
    WriteId(10, content);
    WriteId(11, "keep me");
    // The enumeration supplies where the stored bytes of file 10 lie, which the test needs in
    // order to damage that stream and no other.
    TArray<ArchiveFileRecord> files;
    ExeArchiveEnumFiles(FileGetImpl(m_default), &files);
    u64 offset = 0;
    for (const ArchiveFileRecord &r : files)
        if (r.lowestId == 10)
            offset = r.offset;
    ASSERT_NE(offset, 0u);
    CloseDefault();

    // One byte flipped on disk, by a tool of its own.
    std::string archivePath = m_dir.File("game.dat");
    // XOR with a nonzero value is certain to change the byte, whatever it was.
    std::string flipped(1, (char)(TestReadFile(archivePath)[offset + 100] ^ 0x5A));
    TestWriteFile(m_dir.File("byte"), flipped);
    // conv=notrunc keeps the rest of the archive; without it dd would cut the file after the byte
    // it writes.
    ASSERT_EQ(RunProgram({"dd", "if=" + m_dir.File("byte"), "of=" + archivePath, "bs=1", "seek=" + std::to_string(offset + 100),
                   "count=1", "conv=notrunc", "status=none"}),
              0);

    {
        CLogCapture log;
        SetDefault("game.dat");
        // The damage is found when the stream is read, not at the open. The reader gets no bytes,
        // the neighbour stays readable, and a bit in the header's flags carries the finding to the
        // next open.
        EXPECT_EQ(ReadId(10), "");
        EXPECT_TRUE(log.Has("File 0xa stream 0x0 is corrupt"));
        EXPECT_EQ(ReadId(11), "keep me");
        CloseDefault();
    }
    EXPECT_EQ(ReadDiskHeader(archivePath).flags & 2, 2u);

    CLogCapture log;
    SetDefault("game.dat");
    EXPECT_TRUE(log.Has("Repairing corrupt archive"));
    // The repair removes the damaged file from the archive, so it now counts as missing and no
    // longer as empty.
    EXPECT_FALSE(FileExists(nullptr, 10, 0));
    EXPECT_EQ(ReadId(11), "keep me");
    CloseDefault();
    EXPECT_EQ(ReadDiskHeader(archivePath).flags, 0u);
}

TEST_F(FileTest, AnArchiveCutBeforeItsLastMftReopensToThePreviousCommit) {
    SetDefault("game.dat");
    std::string first = Pattern(30000, 3);
    WriteId(1, first);
    CloseDefault();
    // One commit, at close: its MFT is the last thing placed in the file.
    SetDefault("game.dat");
    // With automatic commits off, both writes fall into the single commit at close, and losing its
    // MFT has to undo them together.
    FileArchiveSetAutoFlush(nullptr, FALSE);
    WriteId(2, "two");
    WriteId(1, "changed");
    CloseDefault();

    std::string path = m_dir.File("game.dat");
    DiskHeader header = ReadDiskHeader(path);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    ASSERT_GE((u64)st.st_size, header.mftOffset + header.mftBytes);
    // The cut falls exactly where the last MFT starts, so the header names a table that is gone
    // and the open has to find the earlier one. This works only if the last commit did not
    // overwrite what the earlier one refers to.
    ASSERT_EQ(truncate(path.c_str(), (off_t)header.mftOffset), 0);

    SetDefault("game.dat");
    EXPECT_EQ(ReadId(1), first);
    // Id 2 existed only in the lost commit.
    EXPECT_EQ(ReadId(2), "<missing>");
}

TEST_F(FileTest, ClosingAWritableArchiveCommitsWhatIsPending) {
    SetDefault("game.dat");
    FileArchiveSetAutoFlush(nullptr, FALSE);
    WriteId(3, "deferred");
    WriteId(4, Pattern(3000, 5));
    CloseDefault();
    SetDefault("game.dat", FILE_OPEN_READ);
    EXPECT_EQ(ReadId(3), "deferred");
    EXPECT_EQ(ReadId(4), Pattern(3000, 5));
}

TEST_F(FileTest, ADeletedFilesSpaceLeavesTheFileOnceNoCommitRefersToIt) {
    // One commit per session, at close, so that where each extent lands never hangs on timing.
    auto session = [&](const std::function<void()> &change) {
        SetDefault("game.dat");
        FileArchiveSetAutoFlush(nullptr, FALSE);
        change();
        CloseDefault();
        struct stat st;
        EXPECT_EQ(stat(m_dir.File("game.dat").c_str(), &st), 0);
        return (u64)st.st_size;
    };
    // Random bytes do not compress, so file 2 really takes about 200000 bytes; the fixed seed
    // makes each run the same.
    std::mt19937 rng(5);
    std::string noise(200000, 0);
    for (char &c : noise)
        c = (char)rng();
    u64 before = session([&] {
        WriteId(1, "small");
        WriteId(2, noise);
    });
    // The delete's commit still places its tables at the end: the freed extents are not
    // reusable until that commit is on disk.
    EXPECT_GE(session([] { EXPECT_TRUE(FileArchiveDelete(nullptr, 2)); }), before);
    // Now the tables the delete's commit wrote are the last thing in use ...
    session([] { WriteId(3, "three"); });
    // ... until this commit replaces them: the open finds the end below the freed space and the
    // close cuts the file there.
    u64 after = session([] { WriteId(4, "four"); });
    // Most of the 200000 bytes must be gone; the 50000 left over allow for tables and the small
    // files.
    EXPECT_LT(after + 150000, before);
    SetDefault("game.dat", FILE_OPEN_READ);
    EXPECT_EQ(ReadId(1), "small");
    EXPECT_EQ(ReadId(2), "<missing>");
    EXPECT_EQ(ReadId(3), "three");
    EXPECT_EQ(ReadId(4), "four");
}

// What reached the disk, as the file system saw it.
static std::mutex s_opsLock;
static std::string s_ops;
static std::string s_opsPath;
static int s_failWriteAt;
static int s_writes;
// The return value is the errno to fail with, or 0 to let the operation through. A failed write is
// still recorded. Writes count from 1, so s_failWriteAt = 0 never matches.
static int RecordOps(OsFsOp op, const char *path) {
    std::lock_guard<std::mutex> lock(s_opsLock);
    if (!path || s_opsPath != path)
        return 0;
    switch (op) {
    case OS_FS_WRITE:
        s_ops += 'W';
        if (++s_writes == s_failWriteAt)
            return EIO;
        break;
    case OS_FS_SYNC:
        s_ops += 'S';
        break;
    case OS_FS_TRUNCATE:
        s_ops += 'T';
        break;
    default:
        break;
    }
    return 0;
}

TEST_F(FileTest, ACommitWritesDataThenFlushesThenPointsTheHeaderThenFlushes) {
    // The archive is created before recording starts, so that the record holds one open, commit
    // and close and nothing of the creation.
    SetDefault("game.dat");
    CloseDefault();
    {
        std::lock_guard<std::mutex> lock(s_opsLock);
        s_ops.clear();
        s_opsPath = m_dir.File("game.dat");
        s_failWriteAt = 0;
        s_writes = 0;
    }
    OsSetFsFailProcForTest(RecordOps);
    SetDefault("game.dat");
    // The first flush makes data and tables durable before the header names them. If the header
    // reached the disk first, a crash could leave it pointing at an MFT that was never written.
    WriteId(5, Pattern(9000, 6));
    CloseDefault();
    OsSetFsFailProcForTest(nullptr);
    // Header flag, data, directory, MFT; flush; header pointer; flush; flag cleared; cut at close.
    EXPECT_EQ(s_ops, "WWWWSWSWT");
    SetDefault("game.dat", FILE_OPEN_READ);
    EXPECT_EQ(ReadId(5), Pattern(9000, 6));
}

TEST_F(FileTest, AFailedDataWriteNeverGetsCommitted) {
    SetDefault("game.dat");
    WriteId(5, "old");
    CloseDefault();
    {
        std::lock_guard<std::mutex> lock(s_opsLock);
        s_ops.clear();
        s_opsPath = m_dir.File("game.dat");
        // Write 1 of the session sets the header flag, as the recorded order in the test above
        // shows, so the second is the stream content.
        s_failWriteAt = 2;  // the stream's data
        s_writes = 0;
    }
    OsSetFsFailProcForTest(RecordOps);
    CLogCapture log;
    SetDefault("game.dat");
    WriteId(5, Pattern(9000, 7));
    WriteId(6, "later");
    // Still readable in this session from memory.
    EXPECT_EQ(ReadId(6), "later");
    CloseDefault();
    OsSetFsFailProcForTest(nullptr);
    EXPECT_TRUE(log.Has("no further changes are committed"));
    SetDefault("game.dat", FILE_OPEN_READ);
    // After the failure the header pointer is not moved, so the reopened archive shows the commit
    // from before the session. The later write is lost too, although its own data write did not
    // fail.
    EXPECT_EQ(ReadId(5), "old");
    EXPECT_EQ(ReadId(6), "<missing>");
}

TEST_F(FileTest, AFreedIndexNeverSharesTheOldStream) {
    SetDefault("game.dat");
    WriteId(20, "twenty");
    // The handle stays open across the delete, so the old stream is still in use when its MFT
    // index is given to another file.
    HFile old = FileOpen(IdPath(20).c_str(), FILE_OPEN_READ, nullptr);
    ASSERT_NE(old, nullptr);
    EXPECT_TRUE(FileArchiveDelete(nullptr, 20));
    // The new file takes the freed MFT index.
    WriteId(21, "twenty-one");
    EXPECT_EQ(ReadId(21), "twenty-one");
    // Closing the old handle must release the old stream and leave alone the new one that has its
    // index.
    HandleClose(old);
    EXPECT_EQ(ReadId(21), "twenty-one");

    // Links: the data stay while another id names them.
    WriteId(30, "shared");
    HFile open30 = FileOpen(IdPath(30).c_str(), FILE_OPEN_READ, nullptr);
    // The new id comes first and the existing one second: 31 becomes another name for the data of
    // 30.
    EXPECT_TRUE(ExeArchiveLinkFile(FileGetImpl(m_default), 31, 30));
    EXPECT_TRUE(FileArchiveDelete(nullptr, 30));
    EXPECT_EQ(ReadId(31), "shared");
    HandleClose(open30);
    // Both start at 9, so the zeros checked below show that a failed lookup clears its outputs.
    u32 lowest = 9, highest = 9;
    EXPECT_FALSE(FileArchiveGetLinkRange(nullptr, 30, &lowest, &highest));
    EXPECT_EQ(lowest, 0u);
    EXPECT_EQ(highest, 0u);
    int error = 0;
    EXPECT_FALSE(FileDelete(IdPath(30).c_str(), &error));
    EXPECT_EQ(error, FILE_ERROR_NOT_FOUND);
    EXPECT_TRUE(FileDelete(IdPath(31).c_str(), &error));
    EXPECT_EQ(ReadId(31), "<missing>");
}

TEST_F(FileTest, OneObjectPerPathAndKindsDoNotMix) {
    SetDefault("game.dat");
    HArchive again = OpenArchive("game.dat");
    ASSERT_NE(again, nullptr);
    // Each open gives a handle of its own to one shared object, so closing the second handle
    // leaves the default archive open.
    EXPECT_EQ(FileGetImpl(again), FileGetImpl(m_default));
    HandleClose(again);
    int error = 0;
    EXPECT_EQ(FileOpen(Path("game.dat").c_str(), FILE_OPEN_READ, &error), nullptr);
    EXPECT_EQ(error, FILE_ERROR_SHARING);
    EXPECT_FALSE(FileDelete(Path("game.dat").c_str(), &error));
    EXPECT_EQ(error, FILE_ERROR_SHARING);

    TestWriteFile(m_dir.File("plain.txt"), "plain");
    HFile plain = FileOpen(Path("plain.txt").c_str(), FILE_OPEN_READ, nullptr);
    HFile plain2 = FileOpen(Path("plain.txt").c_str(), FILE_OPEN_READ, nullptr);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(FileGetImpl(plain), FileGetImpl(plain2));
    // The path is already open as a plain file, so asking for it as an archive is a sharing error
    // before its content matters.
    EXPECT_EQ(OpenArchive("plain.txt", FILE_OPEN_READ, &error), nullptr);
    EXPECT_EQ(error, FILE_ERROR_SHARING);
    HandleClose(plain);
    HandleClose(plain2);

    // Case matters in Linux file names: these are two files.
    TestWriteFile(m_dir.File("Plain.txt"), "Upper");
    TestWriteFile(m_dir.File("plain.txt"), "lower");
    HFile upper = FileOpen(Path("Plain.txt").c_str(), FILE_OPEN_READ, nullptr);
    HFile lower = FileOpen(Path("plain.txt").c_str(), FILE_OPEN_READ, nullptr);
    EXPECT_NE(FileGetImpl(upper), FileGetImpl(lower));
    unsigned bytes;
    const void *data = FileRead(upper, &bytes);
    EXPECT_EQ(std::string((const char *)data, bytes), "Upper");
    FileReleaseData(upper, data);
    HandleClose(upper);
    HandleClose(lower);

    // Not an archive: refused when read-only, made a new archive when writable.
    TestWriteFile(m_dir.File("junk.dat"), std::string(100, 'x'));
    // A read-only open may not change the file, so content that is no archive is an error here,
    // while the writable open below replaces it.
    EXPECT_EQ(OpenArchive("junk.dat", FILE_OPEN_READ, &error), nullptr);
    EXPECT_EQ(error, FILE_ERROR_BAD_ARCHIVE);
    HArchive made = OpenArchive("junk.dat", FILE_OPEN_READ | FILE_OPEN_WRITE, &error);
    ASSERT_NE(made, nullptr);
    HandleClose(made);
    WaitClosed("junk.dat");
}

TEST_F(FileTest, ConcurrentReadersOfOneCompressedStreamAllGetItsContent) {
    SetDefault("game.dat");
    std::string content = Pattern(200000, 8);
    WriteId(40, content);
    CloseDefault();
    // After the reopen the content has to come from the disk, and four threads ask for it at about
    // the same time.
    SetDefault("game.dat", FILE_OPEN_READ);
    // The threads only count mismatches; the check itself is made once, after they have all been
    // joined.
    std::atomic<int> bad{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 20; ++i) {
                HFile file = FileOpenArchiveFile(40, FILE_OPEN_READ, nullptr);
                unsigned bytes;
                const void *data = FileRead(file, &bytes);
                if (std::string((const char *)data, bytes) != content)
                    ++bad;
                FileReleaseData(file, data);
                HandleClose(file);
            }
        });
    }
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(bad.load(), 0);
}

// ---- copying between archives --------------------------------------------------------------------

static BOOL CountProgress(void *param, u64 done, u64 total) {
    auto *calls = (std::vector<std::pair<u64, u64>> *)param;
    calls->push_back({done, total});
    return TRUE;
}

static BOOL CancelAtOnce(void *, u64, u64) {
    return FALSE;
}

TEST_F(FileTest, CopyFilesBringsWhatTheDestinationLacks) {
    HArchive src = OpenArchive("src.dat");
    ASSERT_NE(src, nullptr);
    auto write = [](HArchive archive, u32 id, unsigned stream, const std::string &content) {
        HFile file = FileOpenArchiveStream(archive, id, stream, FILE_OPEN_WRITE, nullptr);
        FileWrite(file, content.data(), (unsigned)content.size());
        HandleClose(file);
    };
    write(src, 1, 0, Pattern(5000, 10));
    write(src, 1, 2, "one, stream two");
    write(src, 2, 0, "two");
    write(src, 3, 0, Pattern(70000, 11));
    EXPECT_TRUE(ExeArchiveLinkFile(FileGetImpl(src), 4, 3));

    SetDefault("dst.dat");
    // The destination already has an id 2, which must survive the copy and must not count as
    // progress.
    WriteId(2, "the destination's own two");

    TArray<ArchiveFileRecord> files;
    ExeArchiveEnumFiles(FileGetImpl(src), &files);
    std::vector<std::pair<u64, u64>> calls;
    // Starts as TRUE so that the check proves the copy wrote its result.
    BOOL canceled = TRUE;
    ExeArchiveCopyFiles(FileGetImpl(src), FileGetImpl(m_default), &files, CountProgress, &calls, &canceled);
    EXPECT_FALSE(canceled);
    ASSERT_EQ(calls.size(), 3u);  // 1:0, 1:2 and 3:0
    EXPECT_EQ(calls.back().first, calls.back().second);
    EXPECT_EQ(ExeFileGetBytesInFlight() < EXE_COPY_THROTTLE_BYTES, true);

    EXPECT_EQ(ReadId(1), Pattern(5000, 10));
    EXPECT_EQ(ReadId(1, 2), "one, stream two");
    EXPECT_EQ(ReadId(2), "the destination's own two");
    EXPECT_EQ(ReadId(3), Pattern(70000, 11));
    EXPECT_EQ(ReadId(4), Pattern(70000, 11));
    u32 lowest, highest;
    EXPECT_TRUE(FileArchiveGetLinkRange(nullptr, 4, &lowest, &highest));
    // The range from 3 to 4 shows that id 4 arrived as a link to file 3 and not as a second copy
    // of its 70000 bytes.
    EXPECT_EQ(lowest, 3u);
    EXPECT_EQ(highest, 4u);
    EXPECT_FALSE(FileExists(nullptr, 4 | 0x80000000, 0));
    CloseDefault();
    SetDefault("dst.dat", FILE_OPEN_READ);
    EXPECT_EQ(ReadId(4), Pattern(70000, 11));
    CloseDefault();

    // A cancel stops after the first stream and leaves no half-made file.
    SetDefault("dst2.dat");
    files.SetCount(0);
    ExeArchiveEnumFiles(FileGetImpl(src), &files);
    ExeArchiveCopyFiles(FileGetImpl(src), FileGetImpl(m_default), &files, CancelAtOnce, nullptr, &canceled);
    EXPECT_TRUE(canceled);
    // File 1 has two streams, so stopping after the first leaves it incomplete; it must not appear
    // at all.
    for (u32 id : {1u, 2u, 3u, 4u})
        EXPECT_FALSE(FileExists(nullptr, id, 0)) << id;
    // The source is not the default archive, so TearDown does not close it.
    HandleClose(src);
    WaitClosed("src.dat");
}

// ---- misuse ------------------------------------------------------------------------------------

TEST_F(FileTest, MisuseIsFatal) {
    TestWriteFile(m_dir.File("a.txt"), "abc");
    std::u16string path = Path("a.txt");
    // The statement runs in a child process, so the fatal check ends only that, and the last
    // argument must match its error output. Here the data is never released before the close.
    EXPECT_EXIT(
        {
            HFile file = FileOpen(path.c_str(), FILE_OPEN_READ, nullptr);
            unsigned bytes;
            FileRead(file, &bytes);
            HandleClose(file);
        },
        ::testing::ExitedWithCode(1), "!m_lockCount");
    // A handle opened only for writing must not be read.
    EXPECT_EXIT(
        {
            HFile file = FileOpen(path.c_str(), FILE_OPEN_WRITE, nullptr);
            unsigned bytes;
            FileRead(file, &bytes);
        },
        ::testing::ExitedWithCode(1), "m_flags & FILE_OPEN_READ");
    EXPECT_EXIT(FileOpen(nullptr, FILE_OPEN_READ, nullptr), ::testing::ExitedWithCode(1), "path");
}

}  // namespace FileTestNs
