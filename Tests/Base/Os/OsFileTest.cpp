/*
 * Checks the file layer against a real temporary directory: path conversion, wildcard matching,
 * attributes, moves, searches, free space and error texts. Failures are judged by the return value
 * together with errno, so errno is read straight after the call that sets it. The attribute test
 * builds on its own earlier steps: the file moved to "m" is the one the search then finds.
 */
#include <errno.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "Base/Os/OsFile.h"
#include "Base/Os/OsStr.h"
#include "Tests/TestSupport.h"

TEST(OsFile, PathsConvertStrictly) {
    char out[OS_PATH_BYTES];
    // The backslash becomes a slash, and U+00E9 becomes the two bytes C3 A9.
    EXPECT_TRUE(OsPathToUtf8(out, u"a\\b/c\u00e9"));
    EXPECT_STREQ(out, "a/b/c\xc3\xa9");
    // 0xD800 is a high surrogate with no low half after it, so it has no valid UTF-8 form.
    const char16_t lone[] = {u'a', 0xD800, u'b', 0};
    errno = 0;
    EXPECT_FALSE(OsPathToUtf8(out, lone));  // never turned into another name
    EXPECT_EQ(errno, EINVAL);
    // OS_MAX_PATH characters leave no room for the terminator within that limit.
    std::u16string tooLong(OS_MAX_PATH, u'x');
    EXPECT_FALSE(OsPathToUtf8(out, tooLong.c_str()));
    EXPECT_EQ(errno, ENAMETOOLONG);
    EXPECT_FALSE(OsDeleteFile(lone));
}

TEST(OsFile, WildcardsMatchWholeNames) {
    const struct {
        const char16_t *pattern, *name;
        bool match;
    } cases[] = {
        {u"*", u"anything", true},  {u"*.txt", u"a.txt", true},   {u"*.txt", u"a.txt.bak", false},
        {u"a?c", u"abc", true},     {u"a?c", u"ac", false},       {u"**.dat", u"x.dat", true},
        {u"*a*b", u"xaybzb", true}, {u"[ab]", u"a", false},       {u"[ab]", u"[ab]", true},
        {u"A.TXT", u"a.txt", false},
    };
    for (size_t i = 0; i < arrsize(cases); ++i)
        EXPECT_EQ(OsWildcardMatch(cases[i].pattern, cases[i].name) != 0, cases[i].match) << i;
}

TEST(OsFile, AttributesMovesAndFind) {
    CTestDir dir;
    TestWriteFile(dir.File("f"), "1234");
    TestWriteFile(dir.File(".h"), "");
    mkdir(dir.File("d").c_str(), 0700);
    ASSERT_EQ(symlink(dir.File("d").c_str(), dir.File("l").c_str()), 0);
    auto attrs = [&](const char *name) { return OsGetFileAttributes(TestU16(dir.File(name)).c_str()); };
    EXPECT_EQ(attrs("f"), OS_FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(attrs(".h"), OS_FILE_ATTRIBUTE_HIDDEN);
    EXPECT_EQ(attrs("d"), OS_FILE_ATTRIBUTE_DIRECTORY);
    // A link to a directory reports its target's directory bit as well as its own reparse bit.
    EXPECT_EQ(attrs("l"), OS_FILE_ATTRIBUTE_DIRECTORY | OS_FILE_ATTRIBUTE_REPARSE_POINT);
    EXPECT_EQ(attrs("missing"), OS_INVALID_FILE_ATTRIBUTES);
    OsSetFileAttributes(TestU16(dir.File("f")).c_str(), OS_FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(attrs("f"), OS_FILE_ATTRIBUTE_READONLY);
    // Clearing the attributes makes the file writable again, and a file with no other attribute
    // reads back as NORMAL, not 0.
    OsSetFileAttributes(TestU16(dir.File("f")).c_str(), 0);
    EXPECT_EQ(attrs("f"), OS_FILE_ATTRIBUTE_NORMAL);

    // A move never replaces what is there.
    TestWriteFile(dir.File("g"), "other");
    EXPECT_FALSE(OsMoveFile(TestU16(dir.File("f")).c_str(), TestU16(dir.File("g")).c_str()));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_TRUE(OsMoveFile(TestU16(dir.File("f")).c_str(), TestU16(dir.File("m")).c_str()));
    EXPECT_EQ(TestReadFile(dir.File("m")), "1234");

    OsFindData data;
    HOsFind find = OsFindFirstFile(TestU16(dir.File("m*")).c_str(), &data);
    ASSERT_NE(find, nullptr);
    EXPECT_EQ(data.size, 4u);
    EXPECT_EQ(std::u16string(data.name), u"m");
    EXPECT_GT(data.lastWriteTime, 116444736000000000ull);  // after 1970
    // Only "m" matches "m*", so the search ends here; ENOENT marks the end of the matches.
    EXPECT_FALSE(OsFindNextFile(find, &data));
    EXPECT_EQ(errno, ENOENT);
    OsFindClose(find);
    EXPECT_EQ(OsFindFirstFile(TestU16(dir.File("zz*")).c_str(), &data), nullptr);
    EXPECT_EQ(errno, ENOENT);
    // "m" is a regular file, so searching inside it fails with a different error from a search
    // that matches nothing.
    EXPECT_EQ(OsFindFirstFile(TestU16(dir.File("m/*")).c_str(), &data), nullptr);
    EXPECT_EQ(errno, ENOTDIR);
}

TEST(OsFile, FreeSpaceAndErrorTexts) {
    CTestDir dir;
    std::u16string path = TestU16(dir.Path());
    EXPECT_GT(OsGetDiskFreeSpace(path.c_str()), 0u);
    EXPECT_EQ(OsGetDiskFreeSpace(u"/no/such/place"), 0u);
    u64 fixed = 12345;
    OsSetDiskFreeSpaceForTest(&fixed);
    EXPECT_EQ(OsGetDiskFreeSpace(path.c_str()), 12345u);
    // NULL brings back the real figure; otherwise the fixed one would carry over into later tests.
    OsSetDiskFreeSpaceForTest(NULL);
    EXPECT_NE(OsGetDiskFreeSpace(path.c_str()), 12345u);

    char16_t text[64];
    OsFormatSystemError(ENOENT, 64, text);
    EXPECT_EQ(std::u16string(text), u"No such file or directory");
    // The size counts the terminator: 3 leaves room for "No" and the closing zero.
    OsFormatSystemError(ENOENT, 3, text);
    EXPECT_EQ(std::u16string(text), u"No");
}
