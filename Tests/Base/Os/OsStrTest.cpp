#include <gtest/gtest.h>
#include <iconv.h>
#include <string.h>

#include <string>
#include <vector>

#include "Base/Os/OsStr.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Str.h"
#include "Tests/TestSupport.h"

// The reference: glibc's iconv, UTF-8 <-> UTF-16LE.
static std::u16string IconvToUtf16(const std::string &utf8) {
    iconv_t cd = iconv_open("UTF-16LE", "UTF-8");
    std::string out(utf8.size() * 4 + 4, '\0');
    char *in = const_cast<char *>(utf8.data());
    size_t inLeft = utf8.size(), outLeft = out.size();
    char *o = out.data();
    iconv(cd, &in, &inLeft, &o, &outLeft);
    iconv_close(cd);
    std::u16string r((out.size() - outLeft) / 2, u'\0');
    memcpy(r.data(), out.data(), r.size() * 2);
    return r;
}

static const char *const kSamples[] = {
    "plain ascii", "Grüße aus Köln", "Привет, мир", "日本語のテキスト", "한국어", "emoji 🐉 and 𝄞", "",
};

TEST(OsStr, RoundTripsAgainstIconv) {
    for (const char *s : kSamples) {
        char16_t wide[64];
        int n = OsStrToUnicode(wide, s, 64);
        EXPECT_EQ(std::u16string(wide, (size_t)n), IconvToUtf16(s)) << s;
        char back[256];
        EXPECT_EQ(OsStrToAnsi(back, wide, 256), (int)strlen(s));
        EXPECT_STREQ(back, s);
    }
}

TEST(OsStr, ShortBuffersCutAtWholeCharacters) {
    char out[8];
    // 10 characters into 4 bytes: three characters and a terminator.
    EXPECT_EQ(OsStrToAnsi(out, u"abcdefghij", 4), 3);
    EXPECT_STREQ(out, "abc");
    // "é" is two bytes: never split it.
    EXPECT_EQ(OsStrToAnsi(out, u"aé", 3), 1);
    EXPECT_STREQ(out, "a");
    // A surrogate pair needs two units: never split it.
    char16_t wide[4];
    EXPECT_EQ(OsStrToUnicode(wide, "a\xF0\x9F\x90\x89", 3), 1);
    EXPECT_EQ(wide[1], 0);
    EXPECT_EQ(OsStrToAnsi(out, u"abc", 0), 0);
}

TEST(OsStr, InvalidInputNeverBecomesAnotherCharacter) {
    char out[16];
    // A lone surrogate becomes U+FFFD.
    const char16_t lone[] = {u'a', 0xD800, u'b', 0};
    EXPECT_EQ(OsStrToAnsi(out, lone, 16), 5);
    EXPECT_STREQ(out, "a\xEF\xBF\xBD" "b");
    EXPECT_FALSE(OsStrToUtf8Strict(out, lone, 16));
    EXPECT_STREQ(out, "");

    // Overlong '/' and '.' stay invalid; a bad lead byte does not eat the next byte.
    char16_t wide[16];
    EXPECT_EQ(OsStrToUnicode(wide, "\xC0\xAF" "x", 16), 3);
    EXPECT_EQ(wide[0], 0xFFFD);
    EXPECT_EQ(OsStrToUnicode(wide, "\xE2/", 16), 2);
    EXPECT_EQ(wide[1], u'/');
    EXPECT_FALSE(OsStrFromUtf8Strict(wide, "a\xC0\xAE", 16));
    EXPECT_FALSE(OsStrFromUtf8Strict(wide, "\xED\xA0\x80", 16));  // encoded surrogate
    EXPECT_TRUE(OsStrFromUtf8Strict(wide, "ok/é", 16));
    EXPECT_FALSE(OsStrFromUtf8Strict(wide, "too long for four", 4));  // never cut
}

// Writable argument strings, as the process's own are.
struct TestArgs {
    explicit TestArgs(std::vector<std::string> args) : text(std::move(args)) {
        for (std::string &a : text)
            argv.push_back(a.data());
    }
    std::vector<std::string> text;
    std::vector<char *> argv;
};

// The command line is the process's: what the program's own tests read (the patch starts the
// new image with it) comes back afterwards.
class OsStrCommandLine : public ::testing::Test {
protected:
    void SetUp() override {
        const char *const *live;
        const unsigned count = OsGetCommandLineArgs(&live);
        m_saved.assign(live, live + count);
    }
    void TearDown() override {
        // Kept for the rest of the run: the command line points into them.
        static std::vector<std::string> s_kept;
        static std::vector<char *> s_argv;
        if (m_saved.empty())
            return;
        s_kept = m_saved;
        s_argv.clear();
        for (std::string &a : s_kept)
            s_argv.push_back(a.data());
        ASSERT_TRUE(OsSetCommandLine((int)s_argv.size(), s_argv.data()));
    }
    std::vector<std::string> m_saved;
};

TEST_F(OsStrCommandLine, CommandLineMakesEachArgumentOneToken) {
    TestArgs args({"/opt/vy/Vy", "-email", "a b@c", "", "tab\there", "x\ny", "-windowed"});
    ASSERT_TRUE(OsSetCommandLine((int)args.argv.size(), args.argv.data()));
    EXPECT_EQ(std::u16string(OsGetCommandLine()),
              u"/opt/vy/Vy -email \"a b@c\" \"\" \"tab\there\" \"x\ny\" -windowed");
    std::vector<std::u16string> tokens;
    const char16_t *cursor = OsGetCommandLine();
    TArray<char16_t> token;
    while (StrTokenizeArray(&cursor, &token, u" \"\t\r\n\x1A")) {
        tokens.emplace_back(token.Ptr());
        token.SetCount(0);
    }
    ASSERT_EQ(tokens.size(), args.text.size());
    for (size_t i = 0; i < tokens.size(); ++i)
        EXPECT_EQ(tokens[i], TestU16(args.text[i])) << i;
}

TEST_F(OsStrCommandLine, CommandLineRefusesArgumentsThatCannotComeBack) {
    TestArgs good({"Vy", "-windowed"});
    ASSERT_TRUE(OsSetCommandLine(2, good.argv.data()));
    for (const char *bad : {"say \"hi\"", "a\xC0\xAF", "\xFF"}) {
        TestArgs args({"Vy", "-log", bad});
        int badArg = -1;
        EXPECT_FALSE(OsSetCommandLine(3, args.argv.data(), &badArg)) << bad;
        EXPECT_EQ(badArg, 2);
        // The earlier capture stands.
        EXPECT_EQ(std::u16string(OsGetCommandLine()), u"Vy -windowed");
    }
}

TEST_F(OsStrCommandLine, WipedArgumentsLeaveTheCommandLineAndTheirMemory) {
    TestArgs args({"Vy", "-password", "s3cret pass", "-windowed", "-email=a@b"});
    std::vector<char *> original = args.argv;
    ASSERT_TRUE(OsSetCommandLine(5, args.argv.data()));
    // The caller may reorder its array (as option parsers do): the strings captured are wiped.
    std::swap(args.argv[1], args.argv[4]);
    const char16_t *line = OsGetCommandLine();
    const unsigned wipe[] = {1, 2, 9};
    OsWipeCommandLineArgs(wipe, 3);
    EXPECT_EQ(OsGetCommandLine(), line);  // same buffer, made shorter
    EXPECT_EQ(std::u16string(line), u"Vy -windowed -email=a@b");
    EXPECT_EQ(args.text[1], std::string(9, '\0'));
    EXPECT_EQ(args.text[2], std::string(11, '\0'));
    EXPECT_EQ(args.text[3], "-windowed");
    const char *const *live;
    ASSERT_EQ(OsGetCommandLineArgs(&live), 3u);
    EXPECT_STREQ(live[0], "Vy");
    EXPECT_STREQ(live[1], "-windowed");
    EXPECT_STREQ(live[2], "-email=a@b");
}
