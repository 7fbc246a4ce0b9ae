/*
 * Checks the path helpers for splitting, joining and changing extensions, with results compared as
 * UTF-8. Wrappers give the extension functions the same signature as the others, so one table can
 * run them all at full size and one unit short.
 */
#include <gtest/gtest.h>

#include <string>

#include "Base/Os/OsStr.h"
#include "Base/Rtl/Path.h"

static std::string U8(const char16_t *s) {
    // One UTF-16 unit needs at most three UTF-8 bytes, and a surrogate pair four for its two
    // units, so this size is enough.
    char out[OS_MAX_PATH * 3];
    EXPECT_TRUE(OsStrToUtf8Strict(out, s, sizeof(out)));
    return out;
}

typedef BOOL (*SrcProc)(char16_t *dst, const char16_t *src, unsigned dstChars);
static BOOL SetDat(char16_t *dst, const char16_t *src, unsigned n) {
    return PathSetExt(dst, src, u".dat", n);
}
static BOOL DefaultDat(char16_t *dst, const char16_t *src, unsigned n) {
    return PathSetDefaultExt(dst, src, u"dat", n);
}

TEST(PathHelpers, PartsOfAPath) {
    const struct {
        SrcProc proc;
        const char16_t *src;
        const char *expect;
    } cases[] = {
        {DefaultDat, u"a.txt", "a.txt"},
        {DefaultDat, u"a", "a.dat"},
        {DefaultDat, u"d.x\\a", "d.x/a.dat"},
        {SetDat, u"/d/a.txt", "/d/a.dat"},
        {SetDat, u"/d.x/a", "/d.x/a.dat"},
        {PathRemoveExt, u"/d/a.tar.gz", "/d/a.tar"},
        {PathGetDir, u"/d/e/a.txt", "/d/e/"},
        {PathGetDir, u"a.txt", ""},
        {PathCopyFileName, u"/d/a.txt", "a.txt"},
        {PathCopyFileName, u"/d/", ""},
    };
    for (const auto &c : cases) {
        char16_t out[OS_MAX_PATH];
        EXPECT_TRUE(c.proc(out, c.src, OS_MAX_PATH)) << U8(c.src);
        EXPECT_EQ(U8(out), c.expect) << U8(c.src);
        // One unit short of the result: a failure with an empty output, never a cut path.
        size_t need = strlen(c.expect) + 1;
        // The count includes the terminator: a.dat needs 6 units and is tried with 5. An empty
        // result needs 1, so there is no shorter buffer worth trying.
        if (need > 1) {
            EXPECT_FALSE(c.proc(out, c.src, (unsigned)need - 1)) << U8(c.src);
            EXPECT_EQ(out[0], 0);
        }
    }
}

TEST(PathHelpers, MakeIntoItsOwnDirectory) {
    char16_t buf[OS_MAX_PATH] = u"/dir";
    // The output is also an input, here the directory and below the name, so neither may be lost
    // before it has been used.
    EXPECT_TRUE(PathMake(buf, buf, u"x.log", OS_MAX_PATH));
    EXPECT_EQ(U8(buf), "/dir/x.log");
    char16_t name[OS_MAX_PATH] = u"y.log";
    EXPECT_TRUE(PathMake(name, u"/d\\e\\", name, OS_MAX_PATH));
    EXPECT_EQ(U8(name), "/d/e/y.log");
    // /dir/x.log has 10 characters and needs an eleventh unit for the terminator.
    EXPECT_FALSE(PathMake(name, u"/dir", u"x.log", 10));
    EXPECT_EQ(name[0], 0);
}

TEST(PathHelpers, ProgramDirHoldsTheProgram) {
    char16_t dir[OS_MAX_PATH], exe[OS_MAX_PATH];
    ASSERT_TRUE(PathGetProgramDir(dir, OS_MAX_PATH));
    ASSERT_TRUE(GetExeName(exe, OS_MAX_PATH));
    std::string d = U8(dir), e = U8(exe);
    EXPECT_EQ(d.back(), '/');
    EXPECT_EQ(e.substr(0, d.size()), d);
    // This is the file name of the test program itself, so renaming that program breaks the check.
    EXPECT_EQ(e.substr(d.size()), "Base.Rtl");
}
