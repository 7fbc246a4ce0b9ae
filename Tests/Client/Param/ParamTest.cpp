// The parameters are parsed once per process from its real arguments, so each case runs this test
// program again as a child with the arguments under test.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <map>
#include <string>
#include <vector>

#include "Base/Os/OsStr.h"
#include "Base/Rtl/Str.h"
#include "Client/Param/Param.h"
#include "Tests/TestSupport.h"

// POSIX leaves the declaration of this variable to the program.
extern char **environ;

namespace {

std::string Utf8(const char16_t *text) {
    // A UTF-16 unit never needs more than 3 bytes in UTF-8, so 4 for each unit leaves room for the
    // terminator too.
    char buffer[4 * PARAM_STRING_CHARS];
    StrToUtf8(buffer, text, sizeof(buffer));
    return buffer;
}

// What a child saw: "f<id>", "s<id>", "v<id>" for every parameter, "cmdline" (its
// /proc/self/cmdline with NULs as '|'), "captured" (the captured command line) and "again"
// (flag 34 after a setter and a second parse).
using Report = std::map<std::string, std::string>;

// The kernel reads this from the process's own argument memory, so it shows whether the parser has
// wiped an argument there. The NULs become '|' to keep the report readable as text.
std::string ReadProcCmdline() {
    std::string bytes = TestReadFile("/proc/self/cmdline");
    for (char &c : bytes)
        if (!c)
            c = '|';
    return bytes;
}

// This is the child's side. In a plain run of the test program the variable is not set and the
// case skips itself, so the parse is not used up in the parent.
TEST(ParamChild, Report) {
    const char *out = getenv("VY_PARAM_OUT");
    if (!out)
        GTEST_SKIP() << "run by the tests below";
    ParamParseCommandLine();
    std::string text;
    // The ids form three ranges in a row: flags, strings, then values up to PARAM_IDS. The three
    // loops together visit each id once.
    for (u32 id = PARAM_FLAG_FIRST; id < PARAM_STRING_FIRST; ++id)
        text += "f" + std::to_string(id) + "=" + std::to_string(ParamGetFlag(id)) + "\n";
    for (u32 id = PARAM_STRING_FIRST; id < PARAM_VALUE_FIRST; ++id)
        text += "s" + std::to_string(id) + "=" + Utf8(ParamGetString(id)) + "\n";
    for (u32 id = PARAM_VALUE_FIRST; id < PARAM_IDS; ++id)
        text += "v" + std::to_string(id) + "=" + std::to_string(ParamGetValue(id)) + "\n";
    text += "cmdline=" + ReadProcCmdline() + "\n";
    std::string captured;
    // The cast keeps only the low byte, which is enough for the plain ASCII arguments used here.
    for (const char16_t *p = OsGetCommandLine(); *p; ++p)
        captured += (char)*p;
    text += "captured=" + captured + "\n";
    // 7 is a value the expected reports never show for a parsed flag, so reading it back after the
    // second parse proves that this parse changed nothing.
    ParamSetFlag(PARAM_WINDOWED, 7);
    ParamParseCommandLine();
    text += "again=" + std::to_string(ParamGetFlag(PARAM_WINDOWED)) + "\n";
    TestWriteFile(out, text);
}

// Starts this program again with the given arguments, waits for it, and turns the "key=value"
// lines it wrote into a map. A fresh process is needed for each call, because a process parses
// only once.
Report RunChild(std::vector<std::string> args) {
    CTestDir dir;
    std::string out = dir.File("report.txt");
    // The link is followed in the spawned process, which is still running this program's image, so
    // it leads back to the same test binary.
    args.insert(args.begin(), "/proc/self/exe");
    // Added last, because an unknown word ends the parse and could hide the options under test if
    // it came before them.
    args.push_back("--gtest_filter=ParamChild.Report");
    std::vector<char *> argv;
    // The pointers lead into the strings' own buffers, so args must not be changed from here until
    // the spawn. The same holds for envText and env below.
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // Put ahead of the inherited variables, so getenv meets it first even if the parent already
    // has one of that name.
    std::vector<std::string> envText = {"VY_PARAM_OUT=" + out};
    for (char **e = environ; *e; ++e)
        envText.push_back(*e);
    std::vector<char *> env;
    for (std::string &e : envText)
        env.push_back(e.data());
    env.push_back(nullptr);
    pid_t pid;
    EXPECT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), env.data()), 0);
    // -1 does not decode as a normal exit, so a failed wait also fails the check below.
    int status = -1;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    Report report;
    std::string text = TestReadFile(out);
    // Relies on every line ending in a newline, as the child writes them. Only the first '='
    // splits a line, so a value such as "/proc/self/exe|-port=12" stays whole.
    for (size_t pos = 0; pos < text.size();) {
        size_t end = text.find('\n', pos);
        std::string line = text.substr(pos, end - pos);
        size_t eq = line.find('=');
        report[line.substr(0, eq)] = line.substr(eq + 1);
        pos = end + 1;
    }
    return report;
}

TEST(Param, EveryOptionFromRealArguments) {
    // Covers the accepted spellings: a value after '=', after ':' or as the next word, a leading
    // '/' in place of '-', and upper case. "30x" must read as 30, the digits before the first
    // other character.
    Report r = RunChild({"-authsrv=127.0.0.1:6112", "-bmp", "-character", "Some Name", "-diag",
                         "-dsound", "-email=a@b.c", "-exit", "-fps", "30x", "-fqdn", "-lodfull",
                         "-image", "-log", "-map=x", "-mce", "-mute", "-nofqdn", "-noshaders",
                         "-nosound", "-noui", "-oldfov", "-password", "pw", "-perf", "-port=12",
                         "-portal=p", "/portaldll", "d", "-prefresetlocal", "-repair", "-resetmap",
                         "-sndasio", "-sndfastbuf", "-sndwinmm", "-sai=3", "-stress:5",
                         "-uninstall", "-update", "-WINDOWED"});
    // One entry for each parameter, plus "cmdline", "captured" and "again".
    ASSERT_EQ(r.size(), (size_t)PARAM_IDS + 3);
    std::map<std::string, std::string> expect = {
        {"s38", "127.0.0.1:6112"}, {"s39", "Some Name"}, {"s40", "a@b.c"}, {"s41", "x"},
        {"s43", "pw"}, {"s46", "d"}, {"s47", "p"},
        {"v49", "12"}, {"v51", "30"}, {"v53", "5"}, {"v54", "3"},
    };
    for (u32 id : {1, 3, 4, 5, 7, 8, 11, 12, 15, 18, 19, 20, 21, 22, 24, 25, 26, 27, 28, 29, 32,
                   33, 34, 35, 36})
        expect["f" + std::to_string(id)] = "1";
    // Ids that no argument set are checked as well: a flag or value must read "0" and a string
    // must be empty. For example, 42 is not in the map, so "s42" must be empty.
    for (u32 id = 0; id < PARAM_IDS; ++id) {
        std::string key = (id < PARAM_STRING_FIRST ? "f" : id < PARAM_VALUE_FIRST ? "s" : "v") +
                          std::to_string(id);
        std::string want = expect.count(key) ? expect[key] : id < PARAM_STRING_FIRST || id >= PARAM_VALUE_FIRST ? "0" : "";
        EXPECT_EQ(r[key], want) << key;
    }
    // Parsed once: the setter's value stands.
    EXPECT_EQ(r["again"], "7");
}

TEST(Param, AnUnknownWordEndsTheParse) {
    // An unknown option and a word without a dash must act alike: what came before stays set (flag
    // 19) and "-windowed" after it is not read (flag 34).
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"-nosound", "-nosuchoption", "-windowed"},
          std::vector<std::string>{"-nosound", "stray", "-windowed"}}) {
        Report r = RunChild(args);
        EXPECT_EQ(r["f19"], "1");
        EXPECT_EQ(r["f34"], "0");
    }
}

TEST(Param, ThePasswordLeavesTheArguments) {
    std::string longName(300, 'n');
    // The password comes in both spellings and twice, with other options around it, so both
    // removals must leave the neighbours whole. The later password wins.
    Report r = RunChild({"-password=First1", "-log", "-password", "Zq9 secret", "-windowed",
                         "-character=" + longName});
    EXPECT_EQ(r["s43"], "Zq9 secret");
    // An overlong string is cut to leave room for its terminator; it is not refused.
    EXPECT_EQ(r["s39"], longName.substr(0, PARAM_STRING_CHARS - 1));
    EXPECT_EQ(r["f12"], "1");
    EXPECT_EQ(r["f34"], "1");
    // Both copies must be clean: the one the system shows and the one the program captured. The
    // option's name has to go along with its value.
    for (const char *key : {"cmdline", "captured"}) {
        const std::string &seen = r[key];
        EXPECT_EQ(seen.find("First1"), std::string::npos) << key;
        EXPECT_EQ(seen.find("Zq9"), std::string::npos) << key;
        EXPECT_EQ(seen.find("password"), std::string::npos) << key;
        EXPECT_NE(seen.find("-log"), std::string::npos) << key;
        EXPECT_NE(seen.find("-windowed"), std::string::npos) << key;
    }
    // "-log" and "-windowed" had the second password between them. Finding them side by side shows
    // that the gap was closed and not filled with blanks.
    EXPECT_NE(r["captured"].find(" -log -windowed -character="), std::string::npos);
}

TEST(Param, IdsWithoutAnOptionReadEmpty) {
    // Runs in this process, where no parse has taken place. These ids have no command line option,
    // but a string can still be stored under one from code.
    EXPECT_EQ(ParamGetString(44)[0], 0);
    EXPECT_EQ(ParamGetFlag(10), 0u);
    EXPECT_TRUE(ParamSetString(44, u"set by a module"));
    EXPECT_EQ(Utf8(ParamGetString(44)), "set by a module");
}

// The text of an assertion as a regular expression.
std::string Literal(const std::string &text) {
    // Puts a backslash before each character with a special meaning, so "s[0]" becomes "s\[0\]"
    // and matches only itself.
    std::string out;
    for (char c : text) {
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos)
            out += '\\';
        out += c;
    }
    return out;
}

TEST(ParamDeathTest, OutOfRangeIdsFailTheirAssertion) {
    const std::string flag = Literal("flag - PARAM_FLAG_FIRST < (sizeof(s_flags) / sizeof((s_flags)[0]))");
    const std::string string = Literal("string - PARAM_STRING_FIRST < (sizeof(s_strings) / sizeof((s_strings)[0]))");
    const std::string value = Literal("value - PARAM_VALUE_FIRST < (sizeof(s_values) / sizeof((s_values)[0]))");
    // The first id after the flags, so the smallest one that must be refused.
    EXPECT_EXIT(ParamGetFlag(PARAM_STRING_FIRST), ::testing::ExitedWithCode(1), flag);
    EXPECT_EXIT(ParamSetFlag(PARAM_STRING_FIRST, 1), ::testing::ExitedWithCode(1), flag);
    // This id lies below the string range. The subtraction then gives a huge unsigned number, so a
    // single "less than" check catches ids on both sides of the range.
    EXPECT_EXIT(ParamGetString(PARAM_BMP), ::testing::ExitedWithCode(1), string);
    EXPECT_EXIT(ParamSetString(PARAM_VALUE_FIRST, u""), ::testing::ExitedWithCode(1), string);
    EXPECT_EXIT(ParamGetValue(PARAM_IDS), ::testing::ExitedWithCode(1), value);
    EXPECT_EXIT(ParamGetValue(PARAM_PASSWORD), ::testing::ExitedWithCode(1), value);
}

}  // namespace
