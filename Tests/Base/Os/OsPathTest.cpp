/*
 * Runs the path, directory, file search and single-instance calls against real files and compares
 * the results as UTF-8 text. The text functions are driven from tables of inputs and expected
 * outputs, then given buffers one or more units too small, where the call must fail rather than
 * cut. Tests that touch the disk work under a temporary directory of their own. Several settings
 * belong to the whole process, such as the current directory, environment variables, the log
 * directory and the installed hooks, so the order of setting and restoring them matters. The
 * single-instance test starts this same program a second time and talks to it through two pipes.
 */
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "Base/Os/Err.h"
#include "Base/Os/OsFile.h"
#include "Base/Os/OsPath.h"
#include "Base/Os/OsStr.h"
#include "Base/Rtl/Array.h"
#include "Tests/TestSupport.h"

// Converts strictly, so that broken UTF-16 in a result fails the test instead of being compared as
// a replacement character.
static std::string U8(const char16_t *s) {
    char out[OS_PATH_BYTES];
    EXPECT_TRUE(OsStrToUtf8Strict(out, s, sizeof(out)));
    return out;
}

TEST(PathSplit, Parts) {
    // The last separator ends the directory and the last dot after it starts the extension.
    // "a\b\c.tar.gz" therefore gives "a/b/", "c.tar" and ".gz", with backslashes turned into
    // slashes, while the dot in "dir.x/file" belongs to the directory and leaves the extension
    // empty. A name that starts with its single dot is all extension.
    const struct {
        const char16_t *path, *dir, *fname, *ext;
    } cases[] = {
        {u"/dir/sub/file.txt", u"/dir/sub/", u"file", u".txt"},
        {u"a\\b\\c.tar.gz", u"a/b/", u"c.tar", u".gz"},
        {u"dir.x/file", u"dir.x/", u"file", u""},
        {u"file", u"", u"file", u""},
        {u".profile", u"", u"", u".profile"},
        {u"/", u"/", u"", u""},
        {u"", u"", u"", u""},
        {u"D:file", u"", u"D:file", u""},  // no drives here
    };
    for (const auto &c : cases) {
        char16_t drive[OS_MAX_PATH], dir[OS_MAX_PATH], fname[OS_MAX_PATH], ext[OS_MAX_PATH];
        EXPECT_TRUE(PathSplit(c.path, drive, dir, fname, ext));
        // The drive part stays empty for each row, "D:file" included, where the colon is kept as
        // part of the name.
        EXPECT_EQ(U8(drive), "");
        EXPECT_EQ(U8(dir), U8(c.dir)) << U8(c.path);
        EXPECT_EQ(U8(fname), U8(c.fname)) << U8(c.path);
        EXPECT_EQ(U8(ext), U8(c.ext)) << U8(c.path);
        // PathGetExt must agree with PathSplit about where the extension starts.
        EXPECT_EQ(U8(PathGetExt(c.path)), U8(c.ext));
    }
    // OS_MAX_PATH letters need one unit more than the buffer has, for the terminator. The name
    // starts as "x" so that the empty string afterwards proves that the failing call cleared it.
    // Parts that are not wanted may be NULL.
    std::u16string tooLong(OS_MAX_PATH, u'a');
    char16_t fname[OS_MAX_PATH] = u"x";
    EXPECT_FALSE(PathSplit(tooLong.c_str(), NULL, NULL, fname, NULL));
    EXPECT_EQ(fname[0], 0);
}

TEST(PathCompose, JoinsWithOneSeparatorAndFailsWhenItDoesNotFit) {
    // Separators and the dot are supplied where missing and not doubled: "/a/" with "/b" and
    // ".txt" gives "/a/b.txt", the same as "/a" with "b" and "txt". With nothing after the
    // directory, its own trailing slash stays.
    const struct {
        const char16_t *dir, *fname, *ext, *expect;
    } cases[] = {
        {u"/a", u"b", u"txt", u"/a/b.txt"},
        {u"/a/", u"/b", u".txt", u"/a/b.txt"},
        {u"a\\b", u"c", NULL, u"a/b/c"},
        {NULL, u"x", NULL, u"x"},
        {u"/d/", NULL, NULL, u"/d/"},
    };
    for (const auto &c : cases) {
        char16_t out[OS_MAX_PATH];
        EXPECT_TRUE(PathCompose(out, arrsize(out), NULL, c.dir, c.fname, c.ext));
        EXPECT_EQ(U8(out), U8(c.expect));
    }
    // "/a/b.txt" has 8 units and needs 9 with its terminator, so 8 are too few and the output must
    // come back empty.
    char16_t small[8];
    EXPECT_FALSE(PathCompose(small, arrsize(small), NULL, u"/a", u"b", u"txt"));  // 8 units + 0
    EXPECT_EQ(small[0], 0);
    // "/a/b.tx" has 7 units and fills the 8 exactly with its terminator, which pins down the limit
    // from the other side.
    EXPECT_TRUE(PathCompose(small, 9 - 1, NULL, u"/a", u"b", u"tx"));
}

TEST(PathNames, FileNameExtensionAndRelative) {
    EXPECT_EQ(U8(PathGetFileName(u"/a/b\\c.txt")), "c.txt");
    EXPECT_EQ(U8(PathGetFileName(u"name")), "name");
    EXPECT_EQ(U8(PathGetExt(u"dir.x\\file")), "");
    // Without an extension the result still points at a readable terminator, so callers can
    // dereference it without a NULL check.
    EXPECT_EQ(*PathGetExt(u"dir.x\\file"), 0);
    // An empty path counts as relative, and a leading backslash makes a path absolute just as a
    // slash does.
    EXPECT_TRUE(PathIsRelative(u""));
    EXPECT_TRUE(PathIsRelative(u"a/b"));
    EXPECT_FALSE(PathIsRelative(u"/a"));
    EXPECT_FALSE(PathIsRelative(u"\\a"));
}

TEST(PathMakeRelative, FromDirectoryToPath) {
    // The common leading directories are dropped, then each directory left in "from" becomes one
    // "..". From "/a/b/c/" to "/a/x" the common part is "/a/", b and c remain, and the result is
    // "../../x". A target below the start gets "./" in front. In the row with flags 0 "from" names
    // a file, so f.txt adds no "..".
    const struct {
        unsigned fromFlags;
        const char16_t *from, *to, *expect;
    } cases[] = {
        {2, u"/a/b/", u"/a/c/file", u"../c/file"},
        {2, u"/a/", u"/a/x.txt", u"./x.txt"},
        {0, u"/a/b/f.txt", u"/a/b/g.txt", u"./g.txt"},
        {2, u"/a/b/", u"/a/b/", u"."},
        {2, u"/a/b/c/", u"/a/x", u"../../x"},
        {2, u"/a\\b\\", u"/a/b/x", u"./x"},  // either separator
        {2, u"/a/B/", u"/a/b/x", u"../b/x"},  // names compare exactly
    };
    for (const auto &c : cases) {
        char16_t out[OS_MAX_PATH];
        EXPECT_TRUE(PathMakeRelative(out, c.fromFlags, c.from, 0, c.to, arrsize(out))) << U8(c.from);
        EXPECT_EQ(U8(out), U8(c.expect)) << U8(c.from) << " -> " << U8(c.to);
    }
    // The junk shows that a failing call clears the buffer. A relative start has no known place
    // relative to an absolute target, so there is no answer to give.
    char16_t out[OS_MAX_PATH] = u"junk";
    EXPECT_FALSE(PathMakeRelative(out, 2, u"rel/", 0, u"/abs", arrsize(out)));
    EXPECT_EQ(out[0], 0);
    // The answer "../c/file" needs 10 units with its terminator and only 5 are offered.
    EXPECT_FALSE(PathMakeRelative(out, 2, u"/a/b/", 0, u"/a/c/file", 5));
    EXPECT_EQ(out[0], 0);
}

// ---- full paths ----------------------------------------------------------------------------------

class PathDirTest : public ::testing::Test {
protected:
    // The path functions take UTF-16 while the POSIX calls take bytes, so tests use these two for
    // the former and m_dir directly for the latter.
    std::u16string Dir() const { return TestU16(m_dir.Path()); }
    std::u16string File(const char *name) const { return TestU16(m_dir.File(name)); }
    CTestDir m_dir;
};

TEST_F(PathDirTest, FromStringResolvesAsText) {
    // The current directory belongs to the whole process, so it is saved here and put back at the
    // end of the test.
    char saved[OS_PATH_BYTES];
    ASSERT_TRUE(getcwd(saved, sizeof(saved)));
    ASSERT_EQ(chdir(m_dir.Path().c_str()), 0);
    // Read back after the change because getcwd gives the path with symbolic links resolved, which
    // can differ from the text passed to chdir.
    char cwd[OS_PATH_BYTES];
    ASSERT_TRUE(getcwd(cwd, sizeof(cwd)));
    // Relative input is joined to the current directory, then "." and empty parts vanish and ".."
    // takes away the part before it: "/a//b/../c/" becomes "/a/c/", trailing slash kept. At the
    // root ".." has nothing to take away and the root stays.
    const struct {
        const char16_t *src;
        std::string expect;
    } cases[] = {
        {u"x/./y/../z", std::string(cwd) + "/x/z"},
        {u".", cwd},
        {u"/a//b/../c/", "/a/c/"},
        {u"/..", "/"},
        {u"\\a\\b", "/a/b"},
    };
    for (const auto &c : cases) {
        char16_t out[OS_MAX_PATH];
        EXPECT_TRUE(PathFromString(out, c.src, arrsize(out)));
        EXPECT_EQ(U8(out), c.expect);
    }
    // Working in place has to be possible, so the source may not be lost while the result is being
    // written.
    char16_t buf[OS_MAX_PATH] = u"/q/./r";
    EXPECT_TRUE(PathFromString(buf, buf, arrsize(buf)));  // src may be dst
    EXPECT_EQ(U8(buf), "/q/r");
    EXPECT_FALSE(PathFromString(buf, u"", arrsize(buf)));
    std::u16string tooLong = u"/" + std::u16string(OS_MAX_PATH, u'a');
    EXPECT_FALSE(PathFromString(buf, tooLong.c_str(), arrsize(buf)));
    EXPECT_EQ(buf[0], 0);
    // "/abcdef" needs 8 units with its terminator. Failing matters here because a shortened path
    // could name another file.
    EXPECT_FALSE(PathFromString(buf, u"/abcdef", 4));  // never cut
    EXPECT_EQ(chdir(saved), 0);
}

TEST_F(PathDirTest, FromStringInDirLeavesTheCurrentDirectoryAlone) {
    char before[OS_PATH_BYTES], after[OS_PATH_BYTES];
    ASSERT_TRUE(getcwd(before, sizeof(before)));
    char16_t out[OS_MAX_PATH];
    // The part "sub" need not exist: ".." is resolved in the text, without looking at the disk.
    EXPECT_TRUE(PathFromStringInDir(out, u"sub/../f.mdl", arrsize(out), Dir().c_str()));
    EXPECT_EQ(U8(out), m_dir.File("f.mdl"));
    // An absolute source ignores the directory given.
    EXPECT_TRUE(PathFromStringInDir(out, u"/abs/x", arrsize(out), Dir().c_str()));
    EXPECT_EQ(U8(out), "/abs/x");
    // The base directory itself must exist, otherwise the call fails and empties the output.
    EXPECT_FALSE(PathFromStringInDir(out, u"f", arrsize(out), File("missing").c_str()));
    EXPECT_EQ(out[0], 0);
    ASSERT_TRUE(getcwd(after, sizeof(after)));
    EXPECT_STREQ(before, after);
}

TEST(PathFolders, ProgramTempAndPersonal) {
    char16_t out[OS_MAX_PATH];
    ASSERT_TRUE(GetExeName(out, arrsize(out)));
    std::string exe = U8(out);
    // This is the file name of the test program itself, so renaming the program means changing the
    // text here.
    EXPECT_EQ(exe.substr(exe.rfind('/') + 1), "Base.Os");

    CTestDir dir;
    // An unset variable is remembered as an empty string, which is why the restore below unsets it
    // in that case.
    std::string saved = getenv("TMPDIR") ? getenv("TMPDIR") : "";
    // The result ends in exactly one slash, however many the variable has.
    setenv("TMPDIR", (dir.Path() + "//").c_str(), 1);
    EXPECT_TRUE(GetTempDir(out, arrsize(out)));
    EXPECT_EQ(U8(out), dir.Path() + "/");
    EXPECT_FALSE(GetTempDir(out, 3));
    // A relative value would depend on the current directory, so it is passed over for "/tmp/".
    setenv("TMPDIR", "relative", 1);
    EXPECT_TRUE(GetTempDir(out, arrsize(out)));
    EXPECT_EQ(U8(out), "/tmp/");
    if (saved.empty())
        unsetenv("TMPDIR");
    else
        setenv("TMPDIR", saved.c_str(), 1);

    // Neither "data" nor "data/share" exists yet. The call must create both, the last with access
    // for its owner alone, and return the length of the path without its terminator.
    setenv("XDG_DATA_HOME", dir.File("data/share").c_str(), 1);
    EXPECT_EQ(GetPersonalDir(out, arrsize(out)), dir.File("data/share").size());
    EXPECT_EQ(U8(out), dir.File("data/share"));
    struct stat st;
    ASSERT_EQ(stat(dir.File("data/share").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // A buffer that is too small gives 0 and an empty string.
    EXPECT_EQ(GetPersonalDir(out, 5), 0u);
    EXPECT_EQ(out[0], 0);
}

TEST(PathFolders, TheLogDirectoryIsSetOnceAndTheCrashLogFollows) {
    CTestDir dir;
    std::u16string logs = TestU16(dir.File("logs/run"));
    // The directory is kept for the life of the process, so this test holds only if nothing has
    // set it earlier in the same run.
    OsSetLogDir(logs.c_str());
    OsSetLogDir(u"/elsewhere");  // the first setter wins
    char16_t out[OS_MAX_PATH];
    EXPECT_TRUE(OsGetLogDir(arrsize(out), out));
    EXPECT_EQ(U8(out), dir.File("logs/run"));
    // The directory did not exist before, so finding it here shows that setting or asking for it
    // creates it along with its parent.
    struct stat st;
    ASSERT_EQ(stat(dir.File("logs/run").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The crash log path is derived from the log directory, so it must follow the first setter
    // too.
    char crashLog[OS_PATH_BYTES];
    ASSERT_TRUE(ErrGetCrashLogPath(crashLog, sizeof(crashLog)));
    EXPECT_EQ(std::string(crashLog), dir.File("logs/run/" ERR_CRASH_LOG_NAME));
    EXPECT_FALSE(OsGetLogDir(4, out));
}

// ---- directories -------------------------------------------------------------------------------

static std::atomic<int> s_mkdirErrno{0};
// A result other than 0 makes the operation fail with that errno, and 0 lets it go ahead.
// Operations other than mkdir are left alone.
static int FailMkdir(OsFsOp op, const char *) {
    return op == OS_FS_MKDIR ? s_mkdirErrno.load() : 0;
}

// Pins the numeric results: 0 for a directory that now exists, whether new or not, 1 for a missing
// parent, 2 for refused access, 3 for a file in the way and 4 for an existing directory when
// PATH_CREATE_EXCLUSIVE is given. PATH_CREATE_ERRNO returns the errno value instead of these
// codes.
TEST_F(PathDirTest, CreateDirectoryCodes) {
    EXPECT_EQ(PathCreateDirectory(File("a/b/c").c_str(), 0), 1u);  // parent missing
    EXPECT_EQ(PathCreateDirectory(File("a/b/c").c_str(), PATH_CREATE_PARENTS), 0u);
    struct stat st;
    ASSERT_EQ(stat(m_dir.File("a/b/c").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(PathCreateDirectory(File("a/b/c/").c_str(), PATH_CREATE_PARENTS), 0u);
    EXPECT_EQ(PathCreateDirectory(File("a/b").c_str(), 0), 0u);
    EXPECT_EQ(PathCreateDirectory(File("a/b").c_str(), PATH_CREATE_EXCLUSIVE), 4u);
    EXPECT_EQ(PathCreateDirectory(File("a/b").c_str(), PATH_CREATE_ERRNO), 0u);
    EXPECT_EQ(PathCreateDirectory(File("a/b").c_str(), PATH_CREATE_ERRNO | PATH_CREATE_EXCLUSIVE),
              (unsigned)EEXIST);
    TestWriteFile(m_dir.File("file"), "x");
    EXPECT_EQ(PathCreateDirectory(File("file").c_str(), 0), 3u);
    EXPECT_EQ(PathCreateDirectory(File("file").c_str(), PATH_CREATE_ERRNO), (unsigned)EEXIST);
    EXPECT_EQ(PathCreateDirectory(File("x/y/name.txt").c_str(), PATH_CREATE_PARENTS | PATH_CREATE_FILE), 0u);
    EXPECT_EQ(stat(m_dir.File("x/y").c_str(), &st), 0);
    EXPECT_NE(stat(m_dir.File("x/y/name.txt").c_str(), &st), 0);

    s_mkdirErrno = EACCES;  // root ignores permissions: the refusal is injected
    OsSetFsFailProcForTest(FailMkdir);
    EXPECT_EQ(PathCreateDirectory(File("denied").c_str(), 0), 2u);
    EXPECT_EQ(PathCreateDirectory(File("denied").c_str(), PATH_CREATE_ERRNO), (unsigned)EACCES);
    // The hook applies to the whole process and would make mkdir fail in later tests if it stayed.
    OsSetFsFailProcForTest(NULL);
}

TEST_F(PathDirTest, RemoveDirectoryStopsAtContentAndLinks) {
    PathCreateDirectory(File("a/b/c").c_str(), PATH_CREATE_PARENTS);
    TestWriteFile(m_dir.File("a/keep"), "x");
    // Removal climbs from c to b and stops at a, which still holds "keep".
    PathRemoveDirectory(File("a/b/c/").c_str(), PATH_REMOVE_PARENTS);
    struct stat st;
    EXPECT_NE(stat(m_dir.File("a/b").c_str(), &st), 0);
    EXPECT_EQ(stat(m_dir.File("a").c_str(), &st), 0);

    PathCreateDirectory(File("target").c_str(), 0);
    ASSERT_EQ(symlink(m_dir.File("target").c_str(), m_dir.File("link").c_str()), 0);
    // Removing through a link must touch neither the link nor its target. lstat looks at the link
    // itself, where stat would follow it.
    PathRemoveDirectory(File("link").c_str(), 0);
    EXPECT_EQ(lstat(m_dir.File("link").c_str(), &st), 0);
    EXPECT_EQ(stat(m_dir.File("target").c_str(), &st), 0);

    // The file name is dropped and its directory removed. No file.txt was ever created there, so
    // the directory is empty.
    PathRemoveDirectory(File("target/file.txt").c_str(), PATH_REMOVE_FILE);
    EXPECT_NE(stat(m_dir.File("target").c_str(), &st), 0);
    EXPECT_TRUE(PathFileExists(File("a/keep").c_str()));
    // A directory does not count as an existing file.
    EXPECT_FALSE(PathFileExists(File("a").c_str()));
    EXPECT_TRUE(PathDeleteFile(File("a/keep").c_str()));
    EXPECT_FALSE(PathFileExists(File("a/keep").c_str()));
}

// ---- finding files --------------------------------------------------------------------------------

static std::vector<std::string> Found(const TArray<PathFindResult> &results, const std::string &root) {
    std::vector<std::string> names;
    // Cuts off the root and the slash after it, leaving for example "sub/c.txt".
    for (const PathFindResult &r : results)
        names.push_back(U8(r.path).substr(root.size() + 1));
    // The order of directory entries depends on the file system, so names are sorted before they
    // are compared.
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(PathDirTest, FindFilesByPattern) {
    PathCreateDirectory(File("sub/deeper").c_str(), PATH_CREATE_PARENTS);
    TestWriteFile(m_dir.File("a.txt"), "12345");
    TestWriteFile(m_dir.File("b.dat"), "");
    TestWriteFile(m_dir.File(".hidden.txt"), "");
    TestWriteFile(m_dir.File("sub/c.txt"), "");
    TestWriteFile(m_dir.File("sub/deeper/d.txt"), "");
    // A search that followed this link would report c.txt and d.txt a second time under "link".
    ASSERT_EQ(symlink(m_dir.File("sub").c_str(), m_dir.File("link").c_str()), 0);
    const std::string root = m_dir.Path();
    using V = std::vector<std::string>;

    TArray<PathFindResult> r;
    PathFindFiles(&r, File("*.txt").c_str(), PATH_FIND_FILES);
    EXPECT_EQ(Found(r, root), V{"a.txt"});
    EXPECT_GE(r.GrowStep(), 64u);
    EXPECT_EQ(r[0].size, 5u);
    EXPECT_EQ(r[0].flags, PATH_KIND_FILE);

    TArray<PathFindResult> hidden;
    // Without this flag a name starting with a dot is left out even though the pattern matches it.
    PathFindFiles(&hidden, File("*.txt").c_str(), PATH_FIND_FILES | PATH_FIND_HIDDEN);
    EXPECT_EQ(Found(hidden, root), (V{".hidden.txt", "a.txt"}));

    TArray<PathFindResult> dirs;
    // A link to a directory is listed as a directory, although searches do not descend into it.
    PathFindFiles(&dirs, File("*").c_str(), PATH_FIND_DIRS);
    EXPECT_EQ(Found(dirs, root), (V{"link", "sub"}));

    // Sub-directories by flag or by "**"; links are not followed.
    for (auto [pattern, flags] : {std::pair{"*.txt", PATH_FIND_FILES | PATH_FIND_RECURSE},
                                  std::pair{"**.txt", (unsigned)PATH_FIND_FILES}}) {
        TArray<PathFindResult> deep;
        PathFindFiles(&deep, File(pattern).c_str(), flags);
        EXPECT_EQ(Found(deep, root), (V{"a.txt", "sub/c.txt", "sub/deeper/d.txt"})) << pattern;
    }

    // Finding nothing and searching a directory that does not exist are both ordinary outcomes: no
    // results and nothing logged.
    CTestLog log;
    TArray<PathFindResult> none;
    PathFindFiles(&none, File("*.none").c_str(), PATH_FIND_FILES);
    PathFindFiles(&none, File("nope/*").c_str(), PATH_FIND_FILES);
    EXPECT_EQ(none.Count(), 0u);
    EXPECT_TRUE(log.Take().empty());
}

// ---- single instance --------------------------------------------------------------------------------

// Run as a second process: answers on descriptor 3 and holds the instance lock until
// descriptor 4 closes.
TEST(SingleInstance, HolderProcess) {
    // StartHolder sets this variable. In a normal run the test is skipped, since descriptors 3 and
    // 4 would not be its pipes.
    if (!getenv("VY_TEST_INSTANCE_HOLDER"))
        GTEST_SKIP() << "helper for the two-process test";
    BOOL failed;
    // TRUE means that another instance runs, so "y" tells the parent that this process became the
    // only one.
    BOOL other = OsCheckSingleInstance("Veyrmont", &failed);
    (void)!write(3, other ? "n" : "y", 1);
    // Blocks until the parent closes its end of the pipe, which keeps the lock held for as long as
    // the parent wants.
    char c;
    (void)!read(4, &c, 1);
    // Leaves at once, without the rest of the test run or any exit handlers.
    _exit(0);
}

// Starts this test program as the holder; its pipes are returned.
static pid_t StartHolder(const std::string &runtimeDir, int *toChild, int *fromChild) {
    int in[2], out[2];
    // Close-on-exec, so that the holder keeps only its own ends and sees the end of input.
    EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copies made by dup2 do not carry the close-on-exec flag, so 3 and 4 stay open in the new
    // program while the original pipe ends close.
    posix_spawn_file_actions_adddup2(&actions, in[0], 4);
    posix_spawn_file_actions_adddup2(&actions, out[1], 3);
    std::string env1 = "VY_TEST_INSTANCE_HOLDER=1", env2 = "XDG_RUNTIME_DIR=" + runtimeDir;
    // The child gets just these two variables and nothing else from this environment.
    char *envp[] = {env1.data(), env2.data(), NULL};
    std::string exe = "/proc/self/exe", filter = "--gtest_filter=SingleInstance.HolderProcess";
    char *argv[] = {exe.data(), filter.data(), NULL};
    pid_t pid = 0;
    EXPECT_EQ(posix_spawn(&pid, exe.c_str(), &actions, NULL, argv, envp), 0);
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops the child's ends. If it kept out[1], reading from a child that died early
    // would wait forever instead of seeing the end of input.
    close(in[0]);
    close(out[1]);
    *toChild = in[1];
    *fromChild = out[0];
    return pid;
}

// The first look for the other's window also ends the holder, when one is given.
static BOOL s_windowLooks;
static int s_endHolderOnLook = -1;
// Called while OsCheckSingleInstance looks for the other's window. Closing the pipe ends the
// holder, and setting the descriptor to -1 keeps later looks from closing it again.
static BOOL NoWindowYet(const char *) {
    s_windowLooks = TRUE;
    if (s_endHolderOnLook >= 0) {
        close(s_endHolderOnLook);
        s_endHolderOnLook = -1;
    }
    return FALSE;
}

TEST(SingleInstance, SecondProcessSeesTheFirstAndTakesOverWhenItEnds) {
    CTestDir runtime;
    // Both processes need the same runtime directory, because the lock file that they compete for
    // lies there.
    setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
    int toChild, fromChild;
    pid_t pid = StartHolder(runtime.Path(), &toChild, &fromChild);
    char c = 0;
    // Waits for the holder's answer, so the checks below cannot run before it has taken the lock.
    ASSERT_EQ(read(fromChild, &c, 1), 1);
    EXPECT_EQ(c, 'y');  // the first process is the only instance

    struct stat st;
    ASSERT_EQ(stat((runtime.Path() + "/MW-Mutex-Window-Veyrmont").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    BOOL failed = TRUE;
    EXPECT_TRUE(OsCheckSingleInstance("Veyrmont", &failed));  // another one runs
    EXPECT_FALSE(failed);

    // With a window layer that has not found the other's window yet, keep looking: when the
    // first process ends meanwhile, this one becomes the instance.
    OsSetInstanceWindowProc(NoWindowYet);
    // A short interval keeps the repeated looks from slowing the test.
    OsSetInstancePollMsForTest(10);
    // Hands the pipe end over to NoWindowYet. The first look closes it, the holder exits, and a
    // later attempt gets the lock, so the call returns FALSE: no other instance.
    s_endHolderOnLook = toChild;
    EXPECT_FALSE(OsCheckSingleInstance("Veyrmont", &failed));
    EXPECT_FALSE(failed);
    EXPECT_TRUE(s_windowLooks);
    EXPECT_EQ(s_endHolderOnLook, -1);
    int status;
    // Collects the ended child so that it does not remain as a zombie.
    waitpid(pid, &status, 0);
    close(fromChild);
    OsSetInstanceWindowProc(NULL);
}

TEST(SingleInstance, AnUnusableNameFails) {
    BOOL failed = FALSE;
    // The name becomes part of a file name, where a slash cannot stand. The call returns TRUE here
    // as well, so it is "failed" that tells this case from a running instance.
    EXPECT_TRUE(OsCheckSingleInstance("a/b", &failed));
    EXPECT_TRUE(failed);
}
