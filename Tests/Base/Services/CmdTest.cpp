/*
 * Runs command lines through a parser built from a table of argument definitions, then reads the
 * results back by id. Errors arrive through a callback that copies them into a vector, so a test
 * can compare code, text, argument and value. Tokens that match no definition go to an optional
 * extra-argument callback, and without one they end the parse. The cases cover named options,
 * positional arguments, response files and the program's own command line. Every parser is a
 * handle that has to be closed.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Base/File/File.h"
#include "Base/Os/OsStr.h"
#include "Base/Services/Cmd.h"
#include "Tests/TestSupport.h"

namespace {

// Ids start at 1, which leaves 0 free for the misuse test. The last two serve the positional
// definitions and lie far from the others.
enum {
    ID_AUTHSRV = 1,
    ID_WINDOWED,
    ID_NOSOUND,
    ID_NOUI,
    ID_SHADOWS,
    ID_PORT,
    ID_FPS,
    ID_SCALE,
    ID_OFFSET,
    ID_A,
    ID_B,
    ID_PASSWORD,
    ID_CASE,
    ID_FIRST = 40,
    ID_SECOND,
};

// The names overlap on purpose: "a" also begins "authsrv", and "nosound" and "noui" share "no". A
// change to a name can therefore alter how run-together options split in the tests below.
const CmdArgDef s_defs[] = {
    {CMD_TYPE_STRING, u"authsrv", ID_AUTHSRV},
    {CMD_TYPE_FLAG, u"windowed", ID_WINDOWED},
    {CMD_TYPE_FLAG, u"nosound", ID_NOSOUND},
    {CMD_TYPE_FLAG, u"noui", ID_NOUI},
    {CMD_TYPE_FLAG | CMD_FLAG_DEFAULT_ON, u"shadows", ID_SHADOWS},
    {CMD_TYPE_UNSIGNED, u"port", ID_PORT},
    {CMD_TYPE_UNSIGNED, u"fps", ID_FPS},
    {CMD_TYPE_FLOAT, u"scale", ID_SCALE},
    {CMD_TYPE_INT, u"offset", ID_OFFSET},
    {CMD_TYPE_FLAG, u"a", ID_A},
    {CMD_TYPE_FLAG, u"b", ID_B},
    {CMD_TYPE_STRING, u"password", ID_PASSWORD},
    {CMD_TYPE_FLAG | CMD_FLAG_CASE_SENSITIVE, u"Case", ID_CASE},
};

struct Error {
    unsigned code;
    std::u16string text, arg, value;
};

// The param is the error vector handed to CmdParse. The strings are copied, and a null argument or
// value becomes "(none)", because a std::u16string cannot be built from null.
void CollectError(const char16_t *text, unsigned code, const char16_t *arg, const char16_t *value,
                  void *param) {
    ((std::vector<Error> *)param)
        ->push_back({code, text, arg ? arg : u"(none)", value ? value : u"(none)"});
}

class CmdTest : public ::testing::Test {
protected:
    void SetUp() override { m_parser = CmdParserCreate(s_defs, arrsize(s_defs)); }
    void TearDown() override { HandleClose(m_parser); }
    // Errors are appended to those of earlier calls, so a test that parses twice and counts them
    // has to clear the vector in between.
    BOOL Parse(const std::u16string &line, CmdExtraArgFn extra = nullptr) {
        return CmdParse(m_parser, extra, CollectError, line.c_str(), &m_errors);
    }
    HCmdParser m_parser;
    std::vector<Error> m_errors;
};

TEST_F(CmdTest, StringValuesInEveryForm) {
    for (const char16_t *line : {u"-authsrv=host", u"-authsrv:host", u"/authsrv host", u"-authsrvhost",
                                 u"-AUTHSRV host"}) {
        // A new parser for each form, so that a form which sets nothing cannot pass on the value
        // left by the one before.
        HCmdParser parser = CmdParserCreate(s_defs, arrsize(s_defs));
        EXPECT_TRUE(CmdParse(parser, nullptr, CollectError, line, &m_errors));
        EXPECT_EQ(std::u16string(CmdGetString(parser, ID_AUTHSRV)), u"host") << (const char *)line;
        HandleClose(parser);
    }
    EXPECT_TRUE(m_errors.empty());
    // A later value replaces an earlier one; untouched strings read empty.
    EXPECT_TRUE(Parse(u"-authsrv=one -authsrv=two:80"));
    // Both '=' and ':' can separate name and value, but only the first separator counts: the colon
    // before 80 stays in the value.
    EXPECT_EQ(std::u16string(CmdGetString(m_parser, ID_AUTHSRV)), u"two:80");
    EXPECT_EQ(std::u16string(CmdGetString(m_parser, ID_PASSWORD)), u"");
}

TEST_F(CmdTest, FlagsTakeSignsAndRefuseValues) {
    struct Case {
        const char16_t *line;
        u32 id, expect;
        bool valueError;
    } cases[] = {
        {u"-windowed", ID_WINDOWED, 1, false},
        {u"-windowed-", ID_WINDOWED, 0, false},
        {u"-windowed+", ID_WINDOWED, 1, false},
        {u"-windowed=1", ID_WINDOWED, 0, true},
        {u"-shadows", ID_SHADOWS, 0, false},   // on by default: given plainly, it turns off
        {u"-shadows+", ID_SHADOWS, 1, false},
        {u"-nosound", ID_SHADOWS, 1, false},
        {u"-case", ID_CASE, 0, false},         // matched with case only
        {u"-Case", ID_CASE, 1, false},
    };
    for (const Case &c : cases) {
        HCmdParser parser = CmdParserCreate(s_defs, arrsize(s_defs));
        std::vector<Error> errors;
        // The extra callback accepts any token, so "-case", which matches no definition, does not
        // end the parse.
        CmdParse(parser, [](const char16_t *, void *) { return TRUE; }, CollectError, c.line, &errors);
        EXPECT_EQ(CmdGetValue(parser, c.id), c.expect) << (const char *)c.line;
        // Only the first error's code is compared. "-case" does raise an error, but as an unknown
        // argument, so its valueError is false.
        EXPECT_EQ(!errors.empty() && errors[0].code == CMD_ERROR_VALUE, c.valueError);
        HandleClose(parser);
    }
}

TEST_F(CmdTest, RunTogetherFlagsAndNamesThatExtendTheLastOne) {
    // "noui" extends the shared start "no" of "nosound".
    EXPECT_TRUE(Parse(u"-ab -nosoundui -fps60 /windowed"));
    // "-ab" gives a and then b. In "-nosoundui" the remainder "ui" is joined to the "no" of the
    // previous name, which makes "noui".
    for (u32 id : {ID_A, ID_B, ID_NOSOUND, ID_NOUI, ID_WINDOWED})
        EXPECT_EQ(CmdGetValue(m_parser, id), 1u) << id;
    EXPECT_EQ(CmdGetValue(m_parser, ID_FPS), 60u);
    // -a-b: a flag followed by a sign takes it.
    EXPECT_TRUE(Parse(u"-a-b"));
    // The same parser held 1 for this flag after the first line, so the 0 shows that a later parse
    // overwrites it.
    EXPECT_EQ(CmdGetValue(m_parser, ID_A), 0u);
    EXPECT_TRUE(m_errors.empty());
}

TEST_F(CmdTest, NumbersKeepWhatParsedAndReportTheRest) {
    // A bad number does not fail the parse: "12x" stores 12 and is reported, and the options after
    // it are still read. The 0x prefix selects hexadecimal, so 0x1E is 30.
    EXPECT_TRUE(Parse(u"-port=12x -fps 0x1E -offset=-5 -scale:2.5"));
    EXPECT_EQ(CmdGetValue(m_parser, ID_PORT), 12u);
    EXPECT_EQ(CmdGetValue(m_parser, ID_FPS), 30u);
    EXPECT_EQ((int)CmdGetValue(m_parser, ID_OFFSET), -5);
    // A float comes back as its bit pattern in a u32; a plain cast would convert the number
    // instead of reinterpreting the bits.
    u32 bits = CmdGetValue(m_parser, ID_SCALE);
    float scale;
    memcpy(&scale, &bits, sizeof(scale));
    EXPECT_EQ(scale, 2.5f);
    ASSERT_EQ(m_errors.size(), 1u);
    EXPECT_EQ(m_errors[0].code, (unsigned)CMD_ERROR_VALUE);
    EXPECT_EQ(m_errors[0].text, u"Argument port invalid value: 12x");
    EXPECT_EQ(m_errors[0].arg, u"port");
    EXPECT_EQ(m_errors[0].value, u"12x");
}

TEST_F(CmdTest, UnknownOptionsAndSurplusTokens) {
    // Reported, then taken as a plain token: without a positional argument or an extra-argument
    // callback that ends the parse.
    EXPECT_FALSE(Parse(u"-nosuchoption -windowed"));
    // One token causes two errors: first as an unknown option, then as a surplus argument.
    ASSERT_EQ(m_errors.size(), 2u);
    EXPECT_EQ(m_errors[0].code, (unsigned)CMD_ERROR_ARGUMENT);
    EXPECT_EQ(m_errors[0].text, u"Invalid argument: nosuchoption");
    EXPECT_EQ(m_errors[1].code, (unsigned)CMD_ERROR_TOO_MANY);
    EXPECT_EQ(m_errors[1].text, u"Too many arguments: -nosuchoption");
    EXPECT_EQ(CmdGetValue(m_parser, ID_WINDOWED), 0u);

    std::vector<std::u16string> extra;
    m_errors.clear();
    // The callback is a plain function pointer, so its lambda cannot capture. It reaches the local
    // vector through this static pointer, which must be set before the parse.
    static std::vector<std::u16string> *s_extra;
    s_extra = &extra;
    EXPECT_TRUE(Parse(u"word -windowedx -nosound", [](const char16_t *token, void *) {
        s_extra->push_back(token);
        return TRUE;
    }));
    // The callback gets the whole token with its dash, although the error names only the unmatched
    // rest.
    EXPECT_EQ(extra, (std::vector<std::u16string>{u"word", u"-windowedx"}));
    ASSERT_EQ(m_errors.size(), 1u);
    EXPECT_EQ(m_errors[0].arg, u"x");  // what was left after the flag
    EXPECT_EQ(CmdGetValue(m_parser, ID_NOSOUND), 1u);
}

TEST(Cmd, PositionalArguments) {
    // A null name makes a definition positional. The optional one is listed first to show that
    // table order does not decide which is filled first.
    const CmdArgDef defs[] = {
        {CMD_ARG_OPTIONAL | CMD_TYPE_STRING, nullptr, ID_SECOND},
        {CMD_ARG_REQUIRED | CMD_TYPE_STRING, nullptr, ID_FIRST},
        {CMD_TYPE_FLAG, u"log", ID_A},
    };
    std::vector<Error> errors;
    HCmdParser parser = CmdParserCreate(defs, arrsize(defs));
    // Required ones fill first; quotation marks keep blanks and go.
    EXPECT_TRUE(CmdParse(parser, nullptr, CollectError, u"\"a b\" -log second", &errors));
    // The option between the two plain tokens takes no position: "a b" goes to the required
    // argument and "second" to the optional one.
    EXPECT_EQ(std::u16string(CmdGetString(parser, ID_FIRST)), u"a b");
    EXPECT_EQ(std::u16string(CmdGetString(parser, ID_SECOND)), u"second");
    HandleClose(parser);

    parser = CmdParserCreate(defs, arrsize(defs));
    EXPECT_FALSE(CmdParse(parser, nullptr, CollectError, u"-log", &errors));
    // The vector is shared with the first parse, so a count of 1 also proves that the first one
    // reported nothing.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].code, (unsigned)CMD_ERROR_TOO_FEW);
    EXPECT_EQ(errors[0].text, u"Too few arguments");
    // The missing argument fails the parse, but options already read keep their values.
    EXPECT_EQ(CmdGetValue(parser, ID_A), 1u);
    HandleClose(parser);
}

TEST_F(CmdTest, ResponseFiles) {
    CTestDir dir;
    // Line ends of both kinds separate tokens just as blanks do, and quotation marks work as on
    // the command line.
    TestWriteFile(dir.File("args.txt"), "-fps 30\r\n-authsrv \"far host\"\n-nosound");
    // UTF-16 with its mark, as the original tools wrote them.
    TestWriteFile(dir.File("wide.txt"), std::string("\xFF\xFE-\0a\0", 6));
    // This file names itself, so the parser has to stop the nesting and report an error.
    TestWriteFile(dir.File("self.txt"), "-b @" + dir.File("self.txt"));
    TestWriteFile(dir.File("empty.txt"), "");
    std::u16string at = TestU16("@" + dir.Path() + "/");

    // Each file stands in place of its token.
    EXPECT_TRUE(Parse(u"-windowed " + at + u"args.txt " + at + u"wide.txt -port 7"));
    EXPECT_EQ(CmdGetValue(m_parser, ID_FPS), 30u);
    EXPECT_EQ(CmdGetValue(m_parser, ID_NOSOUND), 1u);
    EXPECT_EQ(CmdGetValue(m_parser, ID_WINDOWED), 1u);
    EXPECT_EQ(CmdGetValue(m_parser, ID_A), 1u);
    EXPECT_EQ(CmdGetValue(m_parser, ID_PORT), 7u);
    EXPECT_EQ(std::u16string(CmdGetString(m_parser, ID_AUTHSRV)), u"far host");
    EXPECT_TRUE(m_errors.empty());

    // A file id's pseudo-path, with no default archive to open it in; a folder.
    char16_t idPath[3];
    FileMakeArchivePath(5, idPath);
    // In turn: a missing file, one that includes itself, an empty one, a bare "@" with no name, a
    // folder, and the archive path. Each has to give exactly one file error, the self-including
    // file too, and not one per level.
    for (const std::u16string &file : {TestU16(dir.File("missing.txt")), TestU16(dir.File("self.txt")),
                                       TestU16(dir.File("empty.txt")), std::u16string(),
                                       TestU16(dir.Path()), std::u16string(idPath)}) {
        HCmdParser parser = CmdParserCreate(s_defs, arrsize(s_defs));
        std::vector<Error> errors;
        // Narrowed unit by unit, which is enough for a failure message.
        std::string name(file.begin(), file.end());
        EXPECT_FALSE(CmdParse(parser, nullptr, CollectError, (u"@" + file + u" -windowed").c_str(), &errors))
            << name;
        ASSERT_EQ(errors.size(), 1u) << name;
        EXPECT_EQ(errors[0].code, (unsigned)CMD_ERROR_FILE);
        EXPECT_EQ(errors[0].text, u"Invalid file: " + file);
        EXPECT_EQ(CmdGetValue(parser, ID_WINDOWED), 0u);  // the parse stopped
        HandleClose(parser);
    }
}

TEST_F(CmdTest, TokensThatGaveAValue) {
    EXPECT_TRUE(Parse(u"-windowed -password s3cret -nosound -password=again \"-a\""));
    unsigned tokens[8];
    // Tokens count from 0. "-password" and its separate value are tokens 1 and 2, and
    // "-password=again" is token 4 alone, so a value in its own token is listed beside its option.
    ASSERT_EQ(CmdGetArgTokens(m_parser, ID_PASSWORD, tokens, 8), 3u);
    EXPECT_EQ(tokens[0], 1u);
    EXPECT_EQ(tokens[1], 2u);
    EXPECT_EQ(tokens[2], 4u);
    EXPECT_EQ(CmdGetArgTokens(m_parser, ID_A, tokens, 1), 1u);
    // Quotation marks do not turn an option into plain text: the quoted "-a" still sets the flag.
    EXPECT_EQ(tokens[0], 5u);
    EXPECT_EQ(CmdGetArgTokens(m_parser, ID_AUTHSRV, tokens, 8), 0u);
}

TEST(Cmd, TheProgramsOwnLineWithoutItsPath) {
    // The path ends in what looks like an option, so parsing it by mistake would set the windowed
    // flag.
    std::string path = "/opt/vy/-windowed", arg = "-fps=12";
    char *argv[] = {path.data(), arg.data()};
    ASSERT_TRUE(OsSetCommandLine(2, argv));
    HCmdParser parser = CmdParserCreate(s_defs, arrsize(s_defs));
    // A null line selects the command line stored by OsSetCommandLine, which therefore has to be
    // called first.
    EXPECT_TRUE(CmdParse(parser, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(CmdGetValue(parser, ID_FPS), 12u);
    EXPECT_EQ(CmdGetValue(parser, ID_WINDOWED), 0u);
    unsigned token;
    ASSERT_EQ(CmdGetArgTokens(parser, ID_FPS, &token, 1), 1u);
    // The path is not counted, so the first real argument is token 0.
    EXPECT_EQ(token, 0u);
    HandleClose(parser);
}

TEST(CmdDeathTest, MisuseIsFatal) {
    HCmdParser parser = CmdParserCreate(s_defs, arrsize(s_defs));
    EXPECT_EXIT(CmdGetValue(parser, 99), ::testing::ExitedWithCode(1), "arg");
    // The id map has room for id 0, which no definition uses.
    EXPECT_EXIT(CmdGetValue(parser, 0), ::testing::ExitedWithCode(1), "arg");
    EXPECT_EXIT(CmdGetValue(parser, ID_AUTHSRV), ::testing::ExitedWithCode(1), "STRING");
    // The optional and required marks belong to unnamed definitions only, so a named one that
    // carries a mark is refused at creation.
    const CmdArgDef named[] = {{CMD_ARG_OPTIONAL, u"x", 1}};
    EXPECT_EXIT(CmdParserCreate(named, 1), ::testing::ExitedWithCode(1), "flagged \\|\\| !def");
    HandleClose(parser);
}

}  // namespace
