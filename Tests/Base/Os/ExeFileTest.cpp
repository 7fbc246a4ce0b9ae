/*
 * Exercises file opening, synchronous and queued transfers, flushing, closing and locking against
 * real files in a temporary directory. Queued operations return an id; a test waits on that id
 * with ExeFileWait and then looks up what RecordNotify stored for it in s_done. Failures are
 * injected through a global file-system hook, which the fixture removes after each test. Fatal
 * outcomes run in death tests, and lock conflicts are staged with a forked child or with a
 * notification that keeps a closed file busy.
 */
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Base/Crypt/CptApi.h"
#include "Base/Os/Exe.h"
#include "Base/Os/ExeFile.h"
#include "Base/Os/ExeTestSeam.h"
#include "Base/Os/OsFile.h"
#include "Base/Os/OsStr.h"
#include "Tests/TestSupport.h"

namespace ExeFileTestNs {

// Completions as the notify procedure saw them.
struct Completion {
    unsigned code;
    u32 id;
    u32 result;
    void *param;
    // Whether ExeGetFailWaitCall was nonzero while the notify procedure ran.
    bool failWait;
};
static std::mutex s_doneLock;
static std::vector<Completion> s_done;

// Completions can come from a worker thread, so the list is changed only under s_doneLock.
static void RecordNotify(W9xFile *, unsigned code, ExeFileNotifyInfo *info, void **) {
    std::lock_guard<std::mutex> lock(s_doneLock);
    s_done.push_back({code, info->id, info->result, info->param, ExeGetFailWaitCall() != 0});
}

// The list is not cleared between tests, so an entry is found by its id, the first match winning.
// An id that was never reported gives 99 as code and result.
static Completion DoneFor(u32 id) {
    std::lock_guard<std::mutex> lock(s_doneLock);
    for (const Completion &c : s_done)
        if (c.id == id)
            return c;
    return {99, 0, 99, NULL, false};
}

class ExeFileTest : public ::testing::Test {
protected:
    // Opens a file in the test's own directory with RecordNotify as its procedure. If size is
    // given, it receives the length the file had at opening.
    W9xFile *Open(const std::string &name, unsigned flags, unsigned *error, u64 *size = NULL) {
        std::u16string path = TestU16(m_dir.File(name.c_str()));
        return ExeFileOpen(path.c_str(), RecordNotify, error, flags, NULL, size, NULL);
    }
    // The hook is global. Removing it here also covers a test that an ASSERT ends early, so the
    // next test does not inherit the failure.
    void TearDown() override { OsSetFsFailProcForTest(NULL); }
    CTestDir m_dir;
};

TEST_F(ExeFileTest, OpenCreatesOnlyWhenAllowed) {
    // The odd starting values, 77 here and 99 for the size below, show that the open really writes
    // its outputs.
    unsigned error = 77;
    EXPECT_EQ(Open("missing", 0, &error), nullptr);
    EXPECT_EQ(error, FILE_ERROR_NOT_FOUND);
    // Write access alone would create the file, as the open of "new" below does;
    // EXE_FILE_OPEN_EXISTING forbids that.
    EXPECT_EQ(Open("missing", EXE_FILE_OPEN_WRITE | EXE_FILE_OPEN_EXISTING, &error), nullptr);
    EXPECT_EQ(error, FILE_ERROR_NOT_FOUND);
    EXPECT_EQ(Open("missing", EXE_FILE_OPEN_READ_ONLY, &error), nullptr);
    EXPECT_EQ(error, FILE_ERROR_NOT_FOUND);

    u64 size = 99;
    W9xFile *f = Open("new", EXE_FILE_OPEN_WRITE, &error, &size);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(error, FILE_SUCCESS);
    EXPECT_EQ(size, 0u);
    struct stat st;
    ASSERT_EQ(stat(m_dir.File("new").c_str(), &st), 0);
    // The mask drops the file type bits. What remains must be read and write for the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ExeFileClose(f, IO_FILE_DONT_TRUNCATE);

    // A directory is not a disk file.
    mkdir(m_dir.File("dir").c_str(), 0700);
    EXPECT_EQ(Open("dir", 0, &error), nullptr);
    EXPECT_EQ(error, FILE_ERROR_NOT_FOUND);

    // Success is judged by the returned handle, not by the error: a read-only open gives a usable
    // file together with FILE_ERROR_SHARING.
    f = Open("new", EXE_FILE_OPEN_READ_ONLY, &error);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(error, FILE_ERROR_SHARING);  // the status of every read-only open
    ExeFileClose(f, IO_FILE_DONT_TRUNCATE);
}

TEST_F(ExeFileTest, SyncTransfersZeroFillPastTheEnd) {
    unsigned error;
    W9xFile *f = Open("data", EXE_FILE_OPEN_WRITE, &error);
    ASSERT_NE(f, nullptr);
    // Six bytes at offset 2 leave a gap of two that reads as zeros, so the file is 8 bytes long.
    EXPECT_EQ(ExeFileWrite(f, "abcdef", 2, 6, EXE_FILE_IO_SYNC, NULL), FILE_SUCCESS);
    char buf[12];
    // Filled with 'x' so that the zero fill shows: 12 bytes are asked for, 8 exist, and the last 4
    // must become zeros while the read still succeeds.
    memset(buf, 'x', sizeof(buf));
    EXPECT_EQ(ExeFileRead(f, buf, 0, sizeof(buf), EXE_FILE_IO_SYNC, NULL), FILE_SUCCESS);
    EXPECT_EQ(std::string(buf, sizeof(buf)), std::string("\0\0abcdef\0\0\0\0", 12));
    ExeFileClose(f, IO_FILE_DONT_TRUNCATE);
    u64 size;
    f = Open("data", 0, &error, &size);
    EXPECT_EQ(size, 8u);
    ExeFileClose(f, 3);  // close sets the end of file at once
    // The explicit length is needed because the text starts with NUL bytes; built from the literal
    // alone, the string would be empty.
    EXPECT_EQ(TestReadFile(m_dir.File("data")), std::string("\0\0a", 3));
}

TEST_F(ExeFileTest, QueuedWritesThenFlushGiveTheSourceBytes) {
    std::string source(1 << 20, 0);
    // A fixed seed gives the same bytes on each run. The top byte is taken because the low bits of
    // such a generator repeat after short periods. Chunks that land at a wrong offset therefore
    // change the hash.
    u32 x = 12345;
    for (char &c : source) {
        x = x * 1103515245 + 12345;
        c = (char)(x >> 24);
    }
    unsigned error;
    W9xFile *f = Open("big", EXE_FILE_OPEN_WRITE, &error);
    ASSERT_NE(f, nullptr);
    // 1 MiB split into 64 KiB makes 16 chunks, numbered 15 down to 0 below.
    const unsigned kChunk = 64 << 10;
    // Queued out of order: each write lands at its own offset.
    for (int i = 15; i >= 0; --i)
        ExeFileWrite(f, source.data() + i * kChunk, (u64)i * kChunk, kChunk, 0, NULL);
    // The flush is queued behind the 16 writes, so its completion means that they have run. The
    // pointer value is just a token that must come back unchanged in the notification.
    u32 flush = ExeFileFlush(f, 1, IO_FILE_DONT_TRUNCATE, (void *)0x55);
    EXPECT_TRUE(ExeFileWait(f, flush, -1));
    Completion c = DoneFor(flush);
    EXPECT_EQ(c.code, EXE_FILE_OP_FLUSH);
    EXPECT_EQ(c.result, FILE_SUCCESS);
    EXPECT_EQ(c.param, (void *)0x55);
    EXPECT_TRUE(c.failWait);
    ExeFileClose(f, IO_FILE_DONT_TRUNCATE);
    std::string written = TestReadFile(m_dir.File("big"));
    ASSERT_EQ(written.size(), source.size());
    u8 want[32], got[32];
    // Comparing digests keeps a mismatch from printing two strings of 1 MiB.
    CryptHashBuffer(CPT_ALG_SHA256, want, (unsigned)source.size(), source.data());
    CryptHashBuffer(CPT_ALG_SHA256, got, (unsigned)written.size(), written.data());
    EXPECT_EQ(memcmp(want, got, sizeof(want)), 0);
}

// -1 until the notification has run, then 4 if it read the expected bytes or 0 if it did not.
static std::atomic<int> s_seenBytes{-1};

// Reads synchronously from inside the notify procedure. The write was queued before the
// notification, so its bytes must already be visible here. Other codes are ignored.
static void NotifyReadsTheFile(W9xFile *file, unsigned code, ExeFileNotifyInfo *, void **) {
    if (code != EXE_FILE_OP_NOTIFY)
        return;
    char buf[4];
    ExeFileRead(file, buf, 0, 4, EXE_FILE_IO_SYNC, NULL);
    s_seenBytes = memcmp(buf, "wxyz", 4) == 0 ? 4 : 0;
}

TEST_F(ExeFileTest, NotifyCompletesAfterEverythingQueuedBefore) {
    unsigned error;
    std::u16string path = TestU16(m_dir.File("n"));
    W9xFile *f = ExeFileOpen(path.c_str(), NotifyReadsTheFile, &error, EXE_FILE_OPEN_WRITE, NULL,
                             NULL, NULL);
    ASSERT_NE(f, nullptr);
    ExeFileWrite(f, "wxyz", 0, 4, 0, NULL);
    u32 id = ExeFileNotify(f, 1, NULL);
    // Closing keeps the file alive for what is still queued.
    ExeFileClose(f, IO_FILE_DONT_TRUNCATE);
    // The handle was given up by the close, so the wait names no file and goes by the id alone.
    EXPECT_TRUE(ExeFileWait(NULL, id, -1));
    EXPECT_EQ(s_seenBytes.load(), 4);
}

TEST_F(ExeFileTest, FlushTruncatesOrExtends) {
    unsigned error;
    W9xFile *f = Open("t", EXE_FILE_OPEN_WRITE, &error);
    ExeFileWrite(f, "0123456789", 0, 10, EXE_FILE_IO_SYNC, NULL);
    EXPECT_TRUE(ExeFileWait(f, ExeFileFlush(f, 0, IO_FILE_DONT_TRUNCATE, NULL), -1));
    EXPECT_EQ(TestReadFile(m_dir.File("t")), "0123456789");
    // A length given to the flush becomes the new end of file: 4 cuts "0123456789" to "0123".
    EXPECT_TRUE(ExeFileWait(f, ExeFileFlush(f, 0, 4, NULL), -1));
    EXPECT_EQ(TestReadFile(m_dir.File("t")), "0123");
    // Growing back to 6 must add zero bytes, not bring back the old "45".
    EXPECT_TRUE(ExeFileWait(f, ExeFileFlush(f, 0, 6, NULL), -1));
    EXPECT_EQ(TestReadFile(m_dir.File("t")), std::string("0123\0\0", 6));
    ExeFileClose(f, IO_FILE_DONT_TRUNCATE);
}

// ---- failures ------------------------------------------------------------------------------------

static std::atomic<int> s_failOp{-1}, s_failErrno{0};

// A nonzero return is the errno with which the operation is made to fail; 0 lets it through. The
// two selectors are atomic because queued operations consult them from another thread.
static int FailSelected(OsFsOp op, const char *) {
    return op == s_failOp.load() ? s_failErrno.load() : 0;
}

TEST_F(ExeFileTest, AFailedWriteIsReportedByEveryLaterFlush) {
    unsigned error;
    W9xFile *f = Open("w", EXE_FILE_OPEN_WRITE, &error);
    // The selectors are set before the hook is installed, so the hook never runs with values left
    // from an earlier test.
    s_failOp = OS_FS_WRITE;
    s_failErrno = EIO;
    OsSetFsFailProcForTest(FailSelected);
    // With EXE_FILE_IO_NOTIFY the call returns an id and the outcome comes through the notify
    // procedure. With EXE_FILE_IO_SYNC the return value is the file error itself.
    u32 write = ExeFileWrite(f, "data", 0, 4, EXE_FILE_IO_NOTIFY, NULL);
    EXPECT_TRUE(ExeFileWait(f, write, -1));
    EXPECT_NE(DoneFor(write).result, FILE_SUCCESS);
    // The hook may go only after the wait, because the queued write runs some time after the call
    // that issued it.
    OsSetFsFailProcForTest(NULL);

    // Later writes succeed, but the lost one is never forgotten.
    EXPECT_EQ(ExeFileWrite(f, "data", 4, 4, EXE_FILE_IO_SYNC, NULL), FILE_SUCCESS);
    // Two rounds show that reporting the error does not clear it. FILE_ERROR_PATH is what the
    // injected EIO maps to, as the errno table test below shows.
    for (int i = 0; i < 2; ++i) {
        u32 flush = ExeFileFlush(f, 1, IO_FILE_DONT_TRUNCATE, NULL);
        EXPECT_TRUE(ExeFileWait(f, flush, -1));
        EXPECT_EQ(DoneFor(flush).result, FILE_ERROR_PATH);
    }
    ExeFileClose(f, IO_FILE_DONT_TRUNCATE);

    // A failing flush reports itself too.
    f = Open("w2", EXE_FILE_OPEN_WRITE, &error);
    // A second file is used because the first keeps its lost write. The errno is still EIO from
    // above, so only the operation changes.
    s_failOp = OS_FS_SYNC;
    OsSetFsFailProcForTest(FailSelected);
    u32 flush = ExeFileFlush(f, 1, IO_FILE_DONT_TRUNCATE, NULL);
    EXPECT_TRUE(ExeFileWait(f, flush, -1));
    EXPECT_NE(DoneFor(flush).result, FILE_SUCCESS);
    OsSetFsFailProcForTest(NULL);
    ExeFileClose(f, IO_FILE_DONT_TRUNCATE);
}

TEST_F(ExeFileTest, AFailedReadIsReportedNotPassedOffAsZeros) {
    unsigned error;
    W9xFile *f = Open("r", EXE_FILE_OPEN_WRITE, &error);
    ExeFileWrite(f, "data", 0, 4, EXE_FILE_IO_SYNC, NULL);
    s_failOp = OS_FS_READ;
    s_failErrno = EIO;
    OsSetFsFailProcForTest(FailSelected);
    // Nonzero filler: a failed read must still clear the buffer, or the 1s would remain.
    char buf[4] = {1, 1, 1, 1};
    EXPECT_NE(ExeFileRead(f, buf, 0, 4, EXE_FILE_IO_SYNC, NULL), FILE_SUCCESS);
    EXPECT_EQ(std::string(buf, 4), std::string(4, '\0'));  // no stale bytes either
    // The queued path is checked as well, since its error travels through the notification instead
    // of the return value.
    u32 read = ExeFileRead(f, buf, 0, 4, EXE_FILE_IO_NOTIFY, NULL);
    EXPECT_TRUE(ExeFileWait(f, read, -1));
    EXPECT_NE(DoneFor(read).result, FILE_SUCCESS);
    OsSetFsFailProcForTest(NULL);
    ExeFileClose(f, IO_FILE_DONT_TRUNCATE);
}

TEST_F(ExeFileTest, DiskFullEndsTheProgram) {
    std::u16string path = TestU16(m_dir.File("full"));
    // The death test runs its block in a child process, so neither the exit nor the hook installed
    // there touches this process. A full disk and an exhausted quota must end the same way.
    for (int err : {ENOSPC, EDQUOT}) {
        EXPECT_EXIT(
            {
                unsigned error;
                W9xFile *f = ExeFileOpen(path.c_str(), RecordNotify, &error, EXE_FILE_OPEN_WRITE,
                                         NULL, NULL, NULL);
                s_failOp = OS_FS_WRITE;
                s_failErrno = err;
                OsSetFsFailProcForTest(FailSelected);
                ExeFileWait(f, ExeFileWrite(f, "x", 0, 1, 0, NULL), -1);
            },
            ::testing::ExitedWithCode(1), "Disk full!");
    }
}

TEST(ExeIoMap, ErrnoValuesMapToFileErrors) {
    const struct {
        int err;
        unsigned code;
    } cases[] = {
        {0, FILE_SUCCESS},          {ENOENT, FILE_ERROR_NOT_FOUND}, {ENOTDIR, FILE_ERROR_PATH},
        {ENAMETOOLONG, FILE_ERROR_PATH}, {EACCES, FILE_ERROR_ACCESS}, {EEXIST, FILE_ERROR_ACCESS},
        {EWOULDBLOCK, FILE_ERROR_SHARING}, {EIO, FILE_ERROR_PATH},
    };
    CTestLog log;
    for (const auto &c : cases) {
        // The mapping reads errno, so it is set directly before the call, where nothing can
        // overwrite it.
        errno = c.err;
        EXPECT_EQ(ExeIoMapLastError(), c.code) << c.err;
    }
    // Only the value the table does not know is logged.
    EXPECT_EQ(log.Take(), std::vector<std::string>{"Unexpected Win32 error [0x5]"});
}

TEST(ExeFileDeath, PathsMustBeFull) {
    // The path leads to /tmp/x but is not written in its full form because of the "..", and
    // opening it ends the process. The last argument is a pattern matched against the child's
    // error output.
    EXPECT_EXIT(
        {
            unsigned error;
            ExeFileOpen(u"/tmp/../tmp/x", RecordNotify, &error, 0, NULL, NULL, NULL);
        },
        ::testing::ExitedWithCode(1), "StrCmpI");
    // Asking for write and read-only together is a contradiction that ends the process. The
    // parentheses are escaped because the expected text is a regular expression.
    EXPECT_EXIT(
        {
            unsigned error;
            ExeFileOpen(u"/tmp/x", RecordNotify, &error, EXE_FILE_OPEN_WRITE | EXE_FILE_OPEN_READ_ONLY,
                        NULL, NULL, NULL);
        },
        ::testing::ExitedWithCode(1), "\\(flags & FLAGS\\) != FLAGS");
}

// ---- another process holding the file ---------------------------------------------------------------

// A child that opens the file and holds a lock until told to go.
class CLockHolder {
public:
    // Returns only once the child holds its lock. The child reports through the ready pipe and
    // then sleeps on the m_go pipe until the destructor writes to it.
    CLockHolder(const std::string &path, int openFlags, int lockMode) {
        int ready[2];
        EXPECT_EQ(pipe(ready), 0);
        EXPECT_EQ(pipe(m_go), 0);
        m_pid = fork();
        if (!m_pid) {
            // Opened after the fork, so the child has its own open file description. flock locks
            // belong to that description, which is why this one conflicts with opens in the
            // parent.
            int fd = open(path.c_str(), openFlags);
            char ok = fd >= 0 && flock(fd, lockMode) == 0 ? 'y' : 'n';
            (void)!write(ready[1], &ok, 1);
            (void)!read(m_go[0], &ok, 1);
            // _exit skips the exit handlers and buffered output copied from the parent, which
            // would otherwise run or print twice.
            _exit(0);
        }
        char ok = 0;
        EXPECT_EQ(read(ready[0], &ok, 1), 1);
        EXPECT_EQ(ok, 'y');
        close(ready[0]);
        close(ready[1]);
    }
    // The lock goes when the child exits, and waitpid returns after that. Once the destructor is
    // done, the file can be opened again.
    ~CLockHolder() {
        (void)!write(m_go[1], "g", 1);
        int status;
        waitpid(m_pid, &status, 0);
        close(m_go[0]);
        close(m_go[1]);
    }

private:
    pid_t m_pid;
    int m_go[2];
};

TEST_F(ExeFileTest, AnotherProcessReadingLeavesUsReadOnlyWithTheSharingError) {
    TestWriteFile(m_dir.File("shared"), "abc");
    unsigned error;
    {
        CLockHolder reader(m_dir.File("shared"), O_RDONLY, LOCK_SH);
        W9xFile *f = Open("shared", 0, &error);
        // With flags 0 the open falls back to reading when a shared lock is in the way: there is a
        // handle, and the error tells of the conflict.
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(error, FILE_ERROR_SHARING);
        char buf[3];
        EXPECT_EQ(ExeFileRead(f, buf, 0, 3, EXE_FILE_IO_SYNC, NULL), FILE_SUCCESS);
        EXPECT_EQ(std::string(buf, 3), "abc");
        // Writes need the exclusive lock.
        EXPECT_EQ(Open("shared", EXE_FILE_OPEN_WRITE, &error), nullptr);
        EXPECT_EQ(error, FILE_ERROR_SHARING);
        ExeFileClose(f, IO_FILE_DONT_TRUNCATE);
    }
    {
        // An exclusive lock elsewhere rules out even reading, so no handle comes back.
        CLockHolder writer(m_dir.File("shared"), O_RDWR, LOCK_EX);
        EXPECT_EQ(Open("shared", 0, &error), nullptr);
        EXPECT_EQ(error, FILE_ERROR_SHARING);
    }
    W9xFile *f = Open("shared", 0, &error);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(error, FILE_SUCCESS);
    ExeFileClose(f, IO_FILE_DONT_TRUNCATE);
}

// The notification holds the worker until the test releases it (a fresh gate per test).
static CTestCounter *s_releaseNotify;
// Blocks the thread that delivers the notification, so the file's queued work stays unfinished
// until ReleaseNotify adds to the counter.
static void NotifyWaitsForRelease(W9xFile *, unsigned, ExeFileNotifyInfo *, void **) {
    s_releaseNotify->WaitFor(1);
}
static void ReleaseNotify() {
    s_releaseNotify->Add();
}

TEST_F(ExeFileTest, AClosedFileHoldsItsLockUntilItsQueuedWorkHasRun) {
    unsigned error;
    std::u16string path = TestU16(m_dir.File("held"));
    // A local that s_releaseNotify points to, so the queued notification must have finished before
    // this test returns.
    CTestCounter release;
    s_releaseNotify = &release;
    W9xFile *f = ExeFileOpen(path.c_str(), NotifyWaitsForRelease, &error, EXE_FILE_OPEN_WRITE, NULL, NULL, NULL);
    ASSERT_NE(f, nullptr);
    ExeFileNotify(f, 1, NULL);
    ExeFileClose(f, IO_FILE_DONT_TRUNCATE);

    // The lock also stands against this same process while the closed file still has work queued.
    EXPECT_EQ(Open("held", EXE_FILE_OPEN_WRITE, &error), nullptr);
    EXPECT_EQ(error, FILE_ERROR_SHARING);
    // Gives up: the work is still queued. The time-out itself is the subject: 20 ms of the real
    // clock pass.
    EXPECT_FALSE(ExeFileWaitOwnClose(path.c_str(), 20));
    // Released once the wait has found the file held.
    ExeFileSetOwnCloseWaitProcForTest(ReleaseNotify);
    // The hook lets the notification go during the wait, so this ends as soon as the file is
    // released. The 60000 ms are a limit, not a delay.
    EXPECT_TRUE(ExeFileWaitOwnClose(path.c_str(), 60000));
    ExeFileSetOwnCloseWaitProcForTest(NULL);
    f = Open("held", EXE_FILE_OPEN_WRITE, &error);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(error, FILE_SUCCESS);

    // Nothing of ours is closing: no wait, whoever holds the file.
    EXPECT_FALSE(ExeFileWaitOwnClose(path.c_str(), 60000));
    // The file may let go between the open that met its lock and the wait: that is no failure.
    u64 before = ExeFileGetReleaseCount();
    ExeFileClose(f, IO_FILE_DONT_TRUNCATE);
    // The count taken before the close is out of date by now, which tells the wait that a release
    // has happened in between. With the current count, as on the next line, there is nothing to
    // report and the answer is false.
    EXPECT_TRUE(ExeFileWaitOwnClose(path.c_str(), 60000, before));
    EXPECT_FALSE(ExeFileWaitOwnClose(path.c_str(), 60000, ExeFileGetReleaseCount()));
    TestWriteFile(m_dir.File("other"), "x");
    // The lock belongs to another process, so it is not a close of ours and the wait must refuse
    // at once despite the long limit.
    CLockHolder other(m_dir.File("other"), O_RDWR, LOCK_EX);
    EXPECT_FALSE(ExeFileWaitOwnClose(TestU16(m_dir.File("other")).c_str(), 60000));
    EXPECT_FALSE(ExeFileWaitOwnClose(TestU16(m_dir.File("missing")).c_str(), 60000));
}

}  // namespace ExeFileTestNs
