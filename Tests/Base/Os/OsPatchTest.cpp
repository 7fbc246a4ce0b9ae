// The signed image Tests/Data/OsPatch/Relaunch.img is Relaunch.sh signed with the committed test
// key as a build newer than this one:
//   Tools/SignUpdate.py Tests/Data/Crypt/RsaTestKey.pem Relaunch.sh Relaunch.img --build 40000
#include <gtest/gtest.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Base/Crypt/CptRsa.h"
#include "Base/Os/Exe.h"
#include "Base/Os/OsFile.h"
#include "Base/Os/OsPatch.h"
#include "Base/Os/OsStr.h"
#include "Base/Rtl/Prop.h"
#include "Tests/TestSupport.h"
#include "Tests/UpdateImage.h"

// UTF-16 never needs more units than UTF-8 needs bytes, so size() + 1 units are enough. The result
// is then cut at its terminator: the two bytes of U+00E9 give a buffer of three units and a final
// length of one.
static std::u16string Wide(const std::string &text) {
    std::u16string wide(text.size() + 1, u'\0');
    EXPECT_TRUE(OsStrFromUtf8Strict(wide.data(), text.c_str(), wide.size()));
    wide.resize(OsStrLen16(wide.c_str()));
    return wide;
}

// Held in a static because the verify hook is a plain function with no context argument; SetUp
// fills it before installing the hook.
static std::u16string s_key;
static BOOL VerifyWithTestKey(const void *data, unsigned bytes, const void *sig, unsigned sigBytes) {
    return CryptVerifyRsaSha256(s_key.c_str(), data, bytes, sig, sigBytes);
}

static BOOL Exists(const std::string &path) {
    return access(path.c_str(), F_OK) == 0;
}

// A failed ASSERT here returns from this helper only; the calling test carries on.
static void WriteFile(const std::string &path, const std::string &data) {
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(data.data(), 1, data.size(), f);
    fclose(f);
}

// The lines the started stand-in wrote to out, a pipe made before it started, once it has
// written them.
static std::vector<std::string> WaitForRun(const std::string &out) {
    std::string text = TestReadFifo(out);
    std::vector<std::string> lines;
    // Only text closed by a newline counts as a line: "a\nb\nc" gives "a" and "b".
    size_t start = 0;
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(text.substr(start, nl - start));
    return lines;
}

// This process's arguments after the program name, as a started copy receives them.
static std::vector<std::string> OwnArguments() {
    std::string cmdline = TestReadFile("/proc/self/cmdline");
    std::vector<std::string> args;
    // The arguments in /proc/self/cmdline each end in a zero byte, so the first argument starts
    // just after the first zero: "Vy\0-a\0" gives "-a".
    size_t start = cmdline.find('\0') + 1;
    for (size_t end; start < cmdline.size() && (end = cmdline.find('\0', start)) != std::string::npos;
         start = end + 1)
        args.push_back(cmdline.substr(start, end - start));
    return args;
}

// Borrowed pointer, compared as an exact path by the hooks below. The string behind it must stay
// alive while such a hook can be called.
static const char *s_failPath;
// A file system hook returns the errno to inject, or 0 to let the operation go ahead.
static int FailOpenOf(OsFsOp op, const char *path) {
    return op == OS_FS_OPEN && path && !strcmp(path, s_failPath) ? EIO : 0;
}
static int s_busyOpens;
// Fails each open of the chosen path and counts the attempts, so a test can tell a retry from a
// single try.
static int BusyOpenOf(OsFsOp op, const char *path) {
    if (op != OS_FS_OPEN || !path || strcmp(path, s_failPath))
        return 0;
    ++s_busyOpens;
    return ETXTBSY;
}
static u32 StoppedMs() {
    return 1000;
}
// Opens still succeed, so the failure comes after the new file has been created and its cleanup
// can be checked.
static int FailWrites(OsFsOp op, const char *) {
    return op == OS_FS_WRITE ? ENOSPC : 0;
}

// Gives each test a fresh directory holding an "old program" that the patch code takes for the
// running one. The key, hooks and program path are process-wide, so SetUp installs them and
// TearDown clears them; the environment variables are simply overwritten by the next SetUp.
class OsPatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        s_key = Wide(TestReadFile(TestDataPath("Crypt/RsaTestModulus.txt")));
        m_image = TestReadFile(TestDataPath("OsPatch/Relaunch.img"));
        // An image is the 150-byte program, then the trailer, then the signature. The tests that
        // flip byte 20 or 30 rely on those offsets falling inside the program.
        ASSERT_EQ(m_image.size(), 150u + OS_PATCH_TRAILER_BYTES + OS_PATCH_SIG_BYTES);
        m_program = m_dir.File("Vy");
        m_out = m_dir.File("started.txt");
        // The update lock file is created in this directory, which keeps it apart from the one a
        // real program uses.
        setenv("XDG_RUNTIME_DIR", m_dir.Path().c_str(), 1);
        setenv("VY_PATCH_TEST_OUT", m_out.c_str(), 1);
        OsPatchSetVerifyProc(VerifyWithTestKey);
        WriteFile(m_program, "old program");
        OsPatchSetProgramPathForTest(Wide(m_program).c_str());
    }
    void TearDown() override {
        OsPatchUnlockForTest();
        OsPatchSetProgramPathForTest(nullptr);
        OsPatchSetVerifyProc(nullptr);
        OsSetFsFailProcForTest(nullptr);
    }
    // The target is the old program's path; withImage adds "-image" as the last argument of the
    // started copy.
    BOOL Write(const std::string &image, BOOL withImage) {
        return OsPatchWriteProgram(image.data(), (unsigned)image.size(), Wide(m_program).c_str(), withImage);
    }

    CTestDir m_dir;
    std::string m_image, m_program, m_out;
};

TEST_F(OsPatchTest, ImagesThatDoNotVerifyAreNeverWrittenOrStarted) {
    std::string tampered = m_image;
    // One flipped bit in the program and one in the last signature byte: either must be enough to
    // refuse the image.
    tampered[20] ^= 1;
    std::string resigned = m_image;
    resigned.back() ^= 1;
    for (const std::string *image : {&tampered, &resigned})
        EXPECT_FALSE(Write(*image, FALSE));
    EXPECT_FALSE(Write(m_image.substr(0, OS_PATCH_SIG_BYTES), FALSE));  // a signature alone
    OsPatchSetVerifyProc(nullptr);  // no key configured: self-update is off
    EXPECT_FALSE(Write(m_image, FALSE));
    EXPECT_FALSE(Exists(m_program + ".tmp"));
    // This test makes no pipe, so a file at m_out would mean that an image had been started.
    EXPECT_FALSE(Exists(m_out));
    EXPECT_EQ(TestReadFile(m_program), "old program");
}

// Images signed at test time with a key made for this run.
static const CTestUpdateKey *s_made;
// s_made points at a local of the test that sets it, so this hook must not be called once that
// test has returned.
static BOOL VerifyWithMadeKey(const void *data, unsigned bytes, const void *sig, unsigned sigBytes) {
    return s_made->Verify(data, bytes, sig, sigBytes);
}

TEST_F(OsPatchTest, OnlyASignedNewerImageOfThisPlatformIsWritten) {
    CTestUpdateKey key;
    ASSERT_FALSE(key.Modulus().empty());
    s_made = &key;
    OsPatchSetVerifyProc(VerifyWithMadeKey);
    const std::string program = TestReadFile(TestDataPath("OsPatch/Relaunch.sh"));
    // One above the running build is the smallest number that counts as newer, and it stays right
    // when the build number changes.
    const std::string newer = "--build " + std::to_string(BuildGetId() + 1);
    std::string flipped = key.Sign(program, newer);
    // The byte is changed after signing, so the signature no longer covers what the image says.
    flipped[program.size() + 9] ^= 1;  // inside the trailer's build
    // The two verdicts differ only for the same and the old build. An image of build 1 with a good
    // signature passes OsPatchVerifyImage, but the writer refuses it because it is not newer.
    struct Case {
        const char *name;
        std::string image;
        BOOL accepted;       // by the writer: newer, signed, well-formed
        BOOL selfAccepted;   // by the update copy's own check: signed and well-formed
    } const cases[] = {
        {"newer", key.Sign(program, newer), TRUE, TRUE},
        {"another key", CTestUpdateKey::SignWith(TestDataPath("Crypt/RsaTestKey.pem"), program, newer), FALSE, FALSE},
        {"flipped byte", flipped, FALSE, FALSE},
        {"same build", key.Sign(program, "--build " + std::to_string(BuildGetId())), FALSE, TRUE},
        {"old build", key.Sign(program, "--build 1"), FALSE, TRUE},
        {"another platform", key.Sign(program, newer + " --platform 2"), FALSE, FALSE},
        {"version 2", key.Sign(program, newer + " --version 2"), FALSE, FALSE},
        {"short trailer", key.Sign(program, newer + " --cut 4"), FALSE, FALSE},
        {"no trailer", key.Sign(program, newer + " --cut 20"), FALSE, FALSE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.image.empty());
        EXPECT_EQ(OsPatchVerifyImage(c.image.data(), (unsigned)c.image.size()), c.selfAccepted);
        // Removes the previous case's pipe, so that a refused case can check that nothing appeared
        // and an accepted one can make its own.
        unlink(m_out.c_str());
        if (c.accepted) {
            // The pipe must exist before the write, because a successful write also starts the
            // image, which then reports through it.
            ASSERT_TRUE(TestMakeFifo(m_out));
        }
        EXPECT_EQ(Write(c.image, FALSE), c.accepted);
        OsPatchUnlockForTest();
        if (c.accepted) {
            EXPECT_EQ(TestReadFile(m_program + ".tmp"), c.image);  // byte for byte
            EXPECT_EQ(WaitForRun(m_out).at(0), m_program + ".tmp");
            // A leftover copy would make the next refused case look as if it had been written.
            unlink((m_program + ".tmp").c_str());
        } else {
            EXPECT_FALSE(Exists(m_program + ".tmp"));
            EXPECT_FALSE(Exists(m_out));
        }
    }
    // Without a key nothing is accepted, the good image included.
    OsPatchSetVerifyProc(nullptr);
    EXPECT_FALSE(Write(cases[0].image, FALSE));
    EXPECT_EQ(TestReadFile(m_program), "old program");
}

TEST_F(OsPatchTest, WritesTheImageBesideTheTargetAndStartsItWithOurArguments) {
    ASSERT_TRUE(TestMakeFifo(m_out));
    ASSERT_TRUE(Write(m_image, TRUE));
    EXPECT_EQ(TestReadFile(m_program + ".tmp"), m_image);
    struct stat st;
    ASSERT_EQ(stat((m_program + ".tmp").c_str(), &st), 0);
    // Owner only, with the execute bit that starting the copy requires.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    std::vector<std::string> expected = {m_program + ".tmp"};
    for (const std::string &arg : OwnArguments())
        expected.push_back(arg);
    expected.push_back("-image");
    EXPECT_EQ(WaitForRun(m_out), expected);
    EXPECT_EQ(TestReadFile(m_program), "old program");
}

TEST_F(OsPatchTest, AnImageThatCannotBeWrittenAsTmpGoesToTheNextFreeName) {
    // With ".tmp" already there and the open of ".tmp.new" failing, the writer has to fall back to
    // the first numbered name, ".000".
    WriteFile(m_program + ".tmp", "busy");
    std::string failing = m_program + ".tmp.new";
    s_failPath = failing.c_str();
    OsSetFsFailProcForTest(FailOpenOf);
    ASSERT_TRUE(TestMakeFifo(m_out));
    ASSERT_TRUE(Write(m_image, FALSE));
    EXPECT_EQ(TestReadFile(m_program + ".000"), m_image);
    EXPECT_EQ(WaitForRun(m_out).at(0), m_program + ".000");
}

TEST_F(OsPatchTest, UpdateCopyPutsItselfInPlaceAndStartsTheProgram) {
    WriteFile(m_program + ".tmp", m_image);
    // OsPatchApply decides what to do from the program path: under a ".tmp" name it acts as the
    // update copy, under the plain name it cleans up.
    OsPatchSetProgramPathForTest(Wide(m_program + ".tmp").c_str());
    ASSERT_TRUE(TestMakeFifo(m_out));
    EXPECT_FALSE(OsPatchApply());  // this process must exit now
    EXPECT_EQ(TestReadFile(m_program), m_image);
    std::vector<std::string> lines = WaitForRun(m_out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], m_program);
    // The flag was meant for the update copy, so it must not be passed on to the program it
    // starts.
    EXPECT_NE(lines.back(), "-image");
}

TEST_F(OsPatchTest, UpdateCopyThatCannotVerifyOrReadItselfRunsOnAsAClient) {
    std::string tampered = m_image;
    // Here the file can be read but fails the check; the missing ".tmp" below covers the case
    // where it cannot be read at all.
    tampered[30] ^= 1;
    WriteFile(m_program + ".000", tampered);
    OsPatchSetProgramPathForTest(Wide(m_program + ".000").c_str());
    EXPECT_TRUE(OsPatchApply());
    OsPatchSetProgramPathForTest(Wide(m_program + ".tmp").c_str());  // missing
    EXPECT_TRUE(OsPatchApply());
    EXPECT_EQ(TestReadFile(m_program), "old program");
    EXPECT_FALSE(Exists(m_out));
}

TEST_F(OsPatchTest, NormalStartRemovesTheUpdateLeftovers) {
    for (const char *ext : {".tmp", ".000", ".001", ".003"})
        WriteFile(m_program + ext, "left over");
    // SetUp left the program path at the plain name, so this takes the clean-up branch and returns
    // TRUE to carry on.
    EXPECT_TRUE(OsPatchApply());
    EXPECT_FALSE(Exists(m_program + ".tmp"));
    EXPECT_FALSE(Exists(m_program + ".000"));
    EXPECT_FALSE(Exists(m_program + ".001"));
    EXPECT_TRUE(Exists(m_program + ".003"));  // removal stops at the first gap
    EXPECT_EQ(TestReadFile(m_program), "old program");
}

TEST_F(OsPatchTest, PatchReplacesAWholeFileOrLeavesItAlone) {
    std::string big(200000, 'b');
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = (char)(i * 7);
    std::u16string path = Wide(m_program);
    ASSERT_TRUE(OsPatch(path.c_str(), big.data(), (unsigned)big.size(), 0));
    EXPECT_EQ(TestReadFile(m_program), big);
    // Going from 200000 bytes to 5 shows that no tail of the longer content survives.
    ASSERT_TRUE(OsPatch(path.c_str(), "short", 5, 0));
    EXPECT_EQ(TestReadFile(m_program), "short");

    // With each write failing, the target must keep "short" and the partly made ".new" file must
    // be gone.
    OsSetFsFailProcForTest(FailWrites);
    EXPECT_FALSE(OsPatch(path.c_str(), big.data(), (unsigned)big.size(), 0));
    EXPECT_EQ(TestReadFile(m_program), "short");
    EXPECT_FALSE(Exists(m_program + ".new"));
}

TEST_F(OsPatchTest, OpenFile) {
    std::u16string missing = Wide(m_dir.File("missing"));
    EXPECT_EQ(OsPatchOpenFile(missing.c_str(), FALSE, 0), -1);
    int fd = OsPatchOpenFile(Wide(m_program).c_str(), FALSE, 0);
    ASSERT_GE(fd, 0);
    // Close-on-exec keeps the descriptor out of the programs the patch code starts.
    EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
    close(fd);
    // Writing truncates; the first failure moves the old file aside once.
    std::string failing = m_program;
    s_failPath = failing.c_str();
    OsSetFsFailProcForTest(FailOpenOf);
    // The hook still refuses the path after the old file has moved to ".000", so the call returns
    // -1 even though the move took place.
    EXPECT_EQ(OsPatchOpenFile(Wide(m_program).c_str(), TRUE, 0), -1);
    EXPECT_EQ(TestReadFile(m_program + ".000"), "old program");
}

TEST_F(OsPatchTest, ABusyFileIsRetriedUntilItsLimitOnTheRealClock) {
    // Runs in a child so that the alarm, the held clock and the open count stay there. Exit code 0
    // needs three things: a result of -1, errno still ETXTBSY, and more than one open. Anything
    // else exits with 3, and death by SIGALRM is not a normal exit, so it fails too.
    EXPECT_EXIT(
        {
            // A wait that counts on the held clock never ends: SIGALRM ends it instead.
            alarm(20);
            ExeTimeSetSourceForTest(StoppedMs);
            s_failPath = m_program.c_str();
            OsSetFsFailProcForTest(BusyOpenOf);
            int fd = OsPatchOpenFile(Wide(m_program).c_str(), FALSE, 120);
            _exit(fd == -1 && errno == ETXTBSY && s_busyOpens > 1 ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(OsPatchTest, TheUpdateLockIsExclusiveAndNotInherited) {
    OsPatchLock();
    OsPatchLock();  // held already: returns at once
    std::string lockPath = m_dir.File("MW-Mutex-OsPatch");
    struct stat st;
    ASSERT_EQ(stat(lockPath.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // flock belongs to the open file description, so a second open of the file conflicts with the
    // first even within one process.
    int other = open(lockPath.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(other, 0);
    EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0);
    OsPatchUnlockForTest();
    EXPECT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    // Closing drops the lock just taken through this descriptor, which would otherwise block the
    // OsPatchLock below.
    close(other);
    // Every descriptor the lock opens is closed on exec.
    OsPatchLock();
    BOOL found = FALSE;
    // Looks up the target of each descriptor above the standard three to find the lock's own;
    // numbers not in use make readlink fail and are skipped.
    for (int fd = 3; fd < 1024; ++fd) {
        char link[64], target[4096];
        snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
        ssize_t n = readlink(link, target, sizeof(target) - 1);
        if (n <= 0)
            continue;
        // readlink adds no terminator, which is why one byte of the buffer was held back.
        target[n] = 0;
        if (lockPath == target) {
            found = TRUE;
            EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
        }
    }
    // Without this, the test would pass even if the loop never met the lock file.
    EXPECT_TRUE(found);
}

TEST_F(OsPatchTest, DeathWhenTheImageCannotBeWritten) {
    std::string failing = m_program + ".tmp.new";
    s_failPath = failing.c_str();
    // Unlike the test that falls back to ".000", no ".tmp" exists beforehand here. The same
    // failing open then ends the process, and the message names ".tmp", not the ".tmp.new" that
    // could not be opened.
    EXPECT_EXIT(
        {
            OsSetFsFailProcForTest(FailOpenOf);
            Write(m_image, FALSE);
        },
        ::testing::ExitedWithCode(1), "Unable to write patch file '.*Vy.tmp'");
}
