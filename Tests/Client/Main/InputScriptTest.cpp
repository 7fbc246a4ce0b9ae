// The scripted-run commands as lines, the test clock's form and the secret line of type-file.
#include <gtest/gtest.h>

#include <SDL.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>

#include "Client/Main/GameTrace.h"
#include "Client/Main/InputScript.h"
#include "Engine/Controls/CtlEdit.h"
#include "Tests/Engine/Controls/CtlTestHost.h"
#include "Tests/TestSupport.h"

namespace {

// Checks the parsers behind scripted runs with tables of accepted and refused input, then the
// steps that touch files, focus and keys. The two line tests pass each string to
// InputScriptParseLine and compare either the filled command or the start of the refusal reason.
// The address, clock and trace tests compare what a single call returns. The secret-line test
// changes one file step by step, so its order matters. The fixture tests at the end run against a
// real edit control and the frame key tables.
TEST(InputScript, LinesParseIntoCommandsOrAReason) {
    // In refused rows only ok and text count, since the loop stops after matching the reason; the
    // other columns are filler. A wait takes its optional last number in seconds, so "wait-state 2
    // 5" gives n0 = 2 and 5000 ms, and without it the timeout is 30000. Path parts are stored
    // unsigned: -3 becomes 0xFFFFFFFD.
    struct {
        const char *line;
        bool ok;
        InputScriptVerb verb;
        std::vector<u32> path;
        int n0, n1;
        u32 timeoutMs;
        const char *text;
    } cases[] = {
        {"wait-state 1", true, SCRIPT_WAIT_STATE, {}, 1, 0, 30000, ""},
        {"wait-state 2 5\r\n", true, SCRIPT_WAIT_STATE, {}, 2, 0, 5000, ""},
        {"wait-frame 0/2/5/0 12", true, SCRIPT_WAIT_FRAME, {0, 2, 5, 0}, 0, 0, 12000, ""},
        {"wait-absent 0/2/5/1/20", true, SCRIPT_WAIT_ABSENT, {0, 2, 5, 1, 20}, 0, 0, 30000, ""},
        {"  expect-shown 0/-3", true, SCRIPT_EXPECT_SHOWN, {0, 0xFFFFFFFDu}, 0, 0, 30000, ""},
        {"expect-disabled 0/2", true, SCRIPT_EXPECT_DISABLED, {0, 2}, 0, 0, 30000, ""},
        {"click 0/2/5/0/4", true, SCRIPT_CLICK, {0, 2, 5, 0, 4}, 0, 0, 30000, ""},
        {"click-at 320 240", true, SCRIPT_CLICK_AT, {}, 320, 240, 30000, ""},
        {"key shift+Tab", true, SCRIPT_KEY, {}, 0, 0, 30000, "shift+Tab"},
        {"type two  words here", true, SCRIPT_TYPE, {}, 0, 0, 30000, "two  words here"},
        {"type-file /tmp/p", true, SCRIPT_TYPE_FILE, {}, 0, 0, 30000, "/tmp/p"},
        {"frames 3", true, SCRIPT_FRAMES, {}, 3, 0, 30000, ""},
        {"dump-scene out.txt", true, SCRIPT_DUMP_SCENE, {}, 0, 0, 30000, "out.txt"},
        {"quit", true, SCRIPT_QUIT, {}, 0, 0, 30000, ""},
        {"jump 3", false, SCRIPT_QUIT, {}, 0, 0, 0, "unknown command jump"},
        {"wait-state", false, SCRIPT_QUIT, {}, 0, 0, 0, "usage: wait-state"},
        {"wait-state x", false, SCRIPT_QUIT, {}, 0, 0, 0, "usage: wait-state"},
        {"wait-state 1 0", false, SCRIPT_QUIT, {}, 0, 0, 0, "usage: wait-state"},
        {"wait-frame 0//2", false, SCRIPT_QUIT, {}, 0, 0, 0, "usage: wait-frame"},
        {"wait-absent 0/1 0", false, SCRIPT_QUIT, {}, 0, 0, 0, "usage: wait-absent"},
        {"click 0/2x", false, SCRIPT_QUIT, {}, 0, 0, 0, "usage: click PATH"},
        {"click-at 5", false, SCRIPT_QUIT, {}, 0, 0, 0, "usage: click-at"},
        {"click-at -1 5", false, SCRIPT_QUIT, {}, 0, 0, 0, "usage: click-at"},
        {"key F13", false, SCRIPT_QUIT, {}, 0, 0, 0, "usage: key"},
        {"type", false, SCRIPT_QUIT, {}, 0, 0, 0, "usage: type TEXT"},
        {"frames 0", false, SCRIPT_QUIT, {}, 0, 0, 0, "usage: frames"},
        {"quit now", false, SCRIPT_QUIT, {}, 0, 0, 0, "usage: quit"},
    };
    for (const auto &c : cases) {
        InputScriptCommand command;
        // Starts as the opposite of the expected value, so the check below proves that the parser
        // wrote it, on refused lines too.
        bool skip = true;
        std::string reason;
        const BOOL ok = InputScriptParseLine(c.line, 7, &command, &skip, &reason);
        // Stops the test on a wrong outcome, because the checks after it rely on knowing whether
        // command or reason was filled.
        ASSERT_EQ(bool(ok), c.ok) << c.line << ": " << reason;
        EXPECT_FALSE(skip) << c.line;
        if (!c.ok) {
            // rfind with position 0 can match only at the very start, so this is a prefix test:
            // the reason may go on after "usage: click PATH".
            EXPECT_EQ(reason.rfind(c.text, 0), 0u) << c.line << ": " << reason;
            continue;
        }
        // The line number passed in comes back in the command.
        EXPECT_EQ(command.line, 7u);
        EXPECT_EQ(command.verb, c.verb) << c.line;
        EXPECT_EQ(command.path, c.path) << c.line;
        EXPECT_EQ(command.number[0], c.n0) << c.line;
        EXPECT_EQ(command.number[1], c.n1) << c.line;
        EXPECT_EQ(command.timeoutMs, c.timeoutMs) << c.line;
        EXPECT_EQ(command.text, c.text) << c.line;
    }
    // Blank lines and notes succeed but set skip, even after leading spaces. A caller must
    // therefore look at skip before it uses the command.
    for (const char *line : {"", "   \n", "# a note", "  # indented"}) {
        InputScriptCommand command;
        bool skip = false;
        std::string reason;
        EXPECT_TRUE(InputScriptParseLine(line, 1, &command, &skip, &reason));
        EXPECT_TRUE(skip) << line;
    }
}

// The lines of game runs: their numbers, data words and stick axes, or why they are refused.
TEST(InputScript, GameLinesParseIntoCommandsOrAReason) {
    // The word "store" opening a path stands for 0/2/4, so "store/16" becomes {0, 2, 4, 16}. It
    // must be the whole first part and a slash must be followed by a number: "stores/1" and
    // "store/" are refused.
    struct {
        const char *line;
        bool ok;
        InputScriptVerb verb;
        std::vector<u32> path;
        // key-action puts the action in n0 and 1 for down or 0 for up in n1. Actions above 65535
        // are refused, as the 65536 row shows.
        int n0, n1;
        // Words are 32 bits wide and may be decimal, hexadecimal or negative: -1 and 0xffffffff
        // both give 0xFFFFFFFF, while 0x1ffffffff needs 33 bits and is refused. The long broadcast
        // row has 18 numbers, which is too many.
        std::vector<u32> words;
        // Stick axes; 1.5 and nan are refused.
        float x, y;
        const char *text;  // the server line, or the reason's start
    } cases[] = {
        {"watch 0/2/6", true, SCRIPT_WATCH, {0, 2, 6}, 0, 0, {}, 0, 0, ""},
        {"key-action 219 down", true, SCRIPT_KEY_ACTION, {}, 219, 1, {}, 0, 0, ""},
        {"key-action 0 up", true, SCRIPT_KEY_ACTION, {}, 0, 0, {}, 0, 0, ""},
        {"mouse-move 10 20", true, SCRIPT_MOUSE_MOVE, {}, 10, 20, {}, 0, 0, ""},
        {"mouse-down 2", true, SCRIPT_MOUSE_DOWN, {}, 2, 0, {}, 0, 0, ""},
        {"mouse-up 1", true, SCRIPT_MOUSE_UP, {}, 1, 0, {}, 0, 0, ""},
        {"wheel -3", true, SCRIPT_WHEEL, {}, -3, 0, {}, 0, 0, ""},
        {"stick 0.5 -1", true, SCRIPT_STICK, {}, 0, 0, {}, 0.5f, -1.0f, ""},
        {"broadcast 0x10000127 1 -1 0xffffffff", true, SCRIPT_BROADCAST, {}, 0, 0,
         {0x10000127, 1, 0xFFFFFFFFu, 0xFFFFFFFFu}, 0, 0, ""},
        {"broadcast 77", true, SCRIPT_BROADCAST, {}, 0, 0, {77}, 0, 0, ""},
        {"notify 0/2/6 3 9", true, SCRIPT_NOTIFY, {0, 2, 6}, 0, 0, {3, 9}, 0, 0, ""},
        {"server sendf game 0x1e [100]", true, SCRIPT_SERVER, {}, 0, 0, {}, 0, 0, "sendf game 0x1e [100]"},
        {"open-store 7 0x10 1", true, SCRIPT_OPEN_STORE, {}, 0, 0, {7, 0x10, 1}, 0, 0, ""},
        {"click store/1", true, SCRIPT_CLICK, {0, 2, 4, 1}, 0, 0, {}, 0, 0, ""},
        {"watch store", true, SCRIPT_WATCH, {0, 2, 4}, 0, 0, {}, 0, 0, ""},
        {"notify store/16 71", true, SCRIPT_NOTIFY, {0, 2, 4, 16}, 0, 0, {71}, 0, 0, ""},
        {"wait-enabled store/6 20", true, SCRIPT_WAIT_ENABLED, {0, 2, 4, 6}, 0, 0, {}, 0, 0, ""},
        {"store-add 99", true, SCRIPT_STORE_ADD, {}, 0, 0, {99}, 0, 0, ""},
        {"store-add 100", false, SCRIPT_QUIT, {}, 0, 0, {}, 0, 0, "usage: store-add"},
        {"store-add", false, SCRIPT_QUIT, {}, 0, 0, {}, 0, 0, "usage: store-add"},
        {"wait-enabled store/", false, SCRIPT_QUIT, {}, 0, 0, {}, 0, 0, "usage: wait-enabled"},
        {"wait-focus 0/2/5/0/11/1/0/0/1 120", true, SCRIPT_WAIT_FOCUS, {0, 2, 5, 0, 11, 1, 0, 0, 1}, 0, 0, {}, 0, 0, ""},
        {"wait-focus", false, SCRIPT_QUIT, {}, 0, 0, {}, 0, 0, "usage: wait-focus"},
        {"open-store 7 0", false, SCRIPT_QUIT, {}, 0, 0, {}, 0, 0, "usage: open-store"},
        {"open-store 7 0 x", false, SCRIPT_QUIT, {}, 0, 0, {}, 0, 0, "usage: open-store"},
        {"watch stores/1", false, SCRIPT_QUIT, {}, 0, 0, {}, 0, 0, "usage: watch PATH"},
        {"watch store/", false, SCRIPT_QUIT, {}, 0, 0, {}, 0, 0, "usage: watch PATH"},
        {"watch", false, SCRIPT_QUIT, {}, 0, 0, {}, 0, 0, "usage: watch PATH"},
        {"key-action 5", false, SCRIPT_QUIT, {}, 0, 0, {}, 0, 0, "usage: key-action"},
        {"key-action 5 press", false, SCRIPT_QUIT, {}, 0, 0, {}, 0, 0, "usage: key-action"},
        {"key-action 65536 up", false, SCRIPT_QUIT, {}, 0, 0, {}, 0, 0, "usage: key-action"},
        {"mouse-move 1", false, SCRIPT_QUIT, {}, 0, 0, {}, 0, 0, "usage: mouse-move"},
        {"mouse-down 3", false, SCRIPT_QUIT, {}, 0, 0, {}, 0, 0, "usage: mouse-down BUTTON"},
        {"wheel 0", false, SCRIPT_QUIT, {}, 0, 0, {}, 0, 0, "usage: wheel"},
        {"stick 1.5 0", false, SCRIPT_QUIT, {}, 0, 0, {}, 0, 0, "usage: stick"},
        {"stick nan 0", false, SCRIPT_QUIT, {}, 0, 0, {}, 0, 0, "usage: stick"},
        {"broadcast", false, SCRIPT_QUIT, {}, 0, 0, {}, 0, 0, "usage: broadcast"},
        {"broadcast 0x", false, SCRIPT_QUIT, {}, 0, 0, {}, 0, 0, "usage: broadcast"},
        {"broadcast 0x1ffffffff", false, SCRIPT_QUIT, {}, 0, 0, {}, 0, 0, "usage: broadcast"},
        {"broadcast 1 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17", false, SCRIPT_QUIT, {}, 0, 0, {}, 0, 0,
         "usage: broadcast"},
        {"notify 0/2/6", false, SCRIPT_QUIT, {}, 0, 0, {}, 0, 0, "usage: notify"},
        {"server", false, SCRIPT_QUIT, {}, 0, 0, {}, 0, 0, "usage: server LINE"},
    };
    for (const auto &c : cases) {
        InputScriptCommand command;
        bool skip = true;
        std::string reason;
        const BOOL ok = InputScriptParseLine(c.line, 4, &command, &skip, &reason);
        ASSERT_EQ(bool(ok), c.ok) << c.line << ": " << reason;
        if (!c.ok) {
            EXPECT_EQ(reason.rfind(c.text, 0), 0u) << c.line << ": " << reason;
            continue;
        }
        EXPECT_EQ(command.verb, c.verb) << c.line;
        EXPECT_EQ(command.path, c.path) << c.line;
        EXPECT_EQ(command.number[0], c.n0) << c.line;
        EXPECT_EQ(command.number[1], c.n1) << c.line;
        EXPECT_EQ(command.words, c.words) << c.line;
        // Exact comparison is fine here, since 0, 0.5 and -1 have exact float values.
        EXPECT_EQ(command.axis[0], c.x) << c.line;
        EXPECT_EQ(command.axis[1], c.y) << c.line;
        EXPECT_EQ(command.text, c.text) << c.line;
        // The trace shows the line as written.
        EXPECT_EQ(command.source, c.line) << c.line;
    }
    // Typed text never reaches the trace.
    InputScriptCommand command;
    bool skip;
    std::string reason;
    // The typed words still arrive in the command's text, as the first test checks; only source,
    // which is otherwise the whole line, has to stay empty.
    ASSERT_TRUE(InputScriptParseLine("type secret words", 1, &command, &skip, &reason));
    EXPECT_EQ(command.source, "");
}

// The realm's control port is reached at a numeric loopback address only: a name would need a
// lookup that leaves the machine, and anything else is not our realm.
TEST(InputScript, TheControlPortIsANumericLoopbackAddress) {
    struct {
        const char *text;
        int family;  // 0: refused
        const char *host;
        u16 port;
    } cases[] = {
        {"127.0.0.1:4000", AF_INET, "127.0.0.1", 4000},
        {"127.8.9.10:1", AF_INET, "127.8.9.10", 1},
        {"[::1]:65535", AF_INET6, "::1", 65535},
        {"localhost:4000", 0, "", 0},
        {"10.1.2.3:4000", 0, "", 0},
        {"0.0.0.0:4000", 0, "", 0},
        {"128.0.0.1:4000", 0, "", 0},
        {"127.1:4000", 0, "", 0},
        {"0177.0.0.1:4000", 0, "", 0},
        {"[::2]:4000", 0, "", 0},
        {"::1:4000", 0, "", 0},
        {"[::ffff:127.0.0.1]:4000", 0, "", 0},
        {"127.0.0.1", 0, "", 0},
        {"127.0.0.1:", 0, "", 0},
        {"127.0.0.1:0", 0, "", 0},
        {"127.0.0.1:65536", 0, "", 0},
        {"127.0.0.1:80x", 0, "", 0},
        {"", 0, "", 0},
    };
    for (const auto &c : cases) {
        // Large enough for either family; ss_family then tells which structure to read it as.
        sockaddr_storage addr;
        socklen_t bytes = 0;
        const BOOL ok = InputScriptParseControlAddress(c.text, &addr, &bytes);
        ASSERT_EQ(bool(ok), c.family != 0) << c.text;
        if (!ok)
            continue;
        ASSERT_EQ(addr.ss_family, c.family) << c.text;
        char host[64];
        if (c.family == AF_INET) {
            const sockaddr_in *a = reinterpret_cast<const sockaddr_in *>(&addr);
            // The length must be that of the family's own structure, not of sockaddr_storage.
            EXPECT_EQ(bytes, sizeof(*a));
            EXPECT_EQ(ntohs(a->sin_port), c.port);
            // Turning the binary address back into text compares all its bytes at once. The 64
            // bytes of host are more than the longest IPv6 text needs.
            EXPECT_STREQ(inet_ntop(AF_INET, &a->sin_addr, host, sizeof(host)), c.host);
        } else {
            const sockaddr_in6 *a = reinterpret_cast<const sockaddr_in6 *>(&addr);
            EXPECT_EQ(bytes, sizeof(*a));
            EXPECT_EQ(ntohs(a->sin6_port), c.port);
            EXPECT_STREQ(inet_ntop(AF_INET6, &a->sin6_addr, host, sizeof(host)), c.host);
        }
    }
    // Null text is refused, here with null outputs as well.
    EXPECT_FALSE(InputScriptParseControlAddress(nullptr, nullptr, nullptr));
}

TEST(GameTrace, JsonPieces) {
    EXPECT_EQ(GameTraceJsonString(u"a\"b\\c\n\u00e9"), "\"a\\\"b\\\\c\\u000a\\u00e9\"");
    EXPECT_EQ(GameTraceJsonString(std::string("plain")), "\"plain\"");
    EXPECT_EQ(GameTraceJsonFloat(1.5f), "1.5");
    // Nine significant digits are enough to read the same float back, so -0.1f shows its stored
    // value.
    EXPECT_EQ(GameTraceJsonFloat(-0.1f), "-0.100000001");
    // JSON has no number for infinity or NaN, so both are written as null.
    EXPECT_EQ(GameTraceJsonFloat(INFINITY), "null");
    EXPECT_EQ(GameTraceJsonFloat(NAN), "null");
    // Angles run from +x towards +y, and length does not matter: north is 2 long and still gives
    // 90. A zero vector has no direction and gives null.
    const float east[2] = {1, 0}, north[2] = {0, 2}, west[2] = {-1, 0}, none[2] = {0, 0};
    EXPECT_EQ(GameTraceDegrees(east), "0");
    EXPECT_EQ(GameTraceDegrees(north), "90");
    EXPECT_EQ(GameTraceDegrees(west), "180");
    EXPECT_EQ(GameTraceDegrees(none), "null");
}

// Zero and 60001 are refused as steps, and so is anything after the digits, as in "step:1x".
TEST(InputScript, TheClockIsAStepOfMilliseconds) {
    u32 ms = 0;
    EXPECT_TRUE(InputScriptParseClock("step:16", &ms));
    EXPECT_EQ(ms, 16u);
    for (const char *bad : {"", "16", "step:", "step:0", "step:60001", "step:1x", "real"})
        EXPECT_FALSE(InputScriptParseClock(bad, &ms)) << bad;
}

TEST(InputScript, TypeFileReadsTheFirstLineOfAPrivateFileOnly) {
    CTestDir dir;
    const std::string path = dir.File("secret");
    TestWriteFile(path, "s3cret pass\r\nsecond line\n");
    std::string text, reason;
    // With 0644, group and others can read the file, which is enough to refuse it although its
    // content is good.
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    EXPECT_FALSE(InputScriptReadSecretLine(path.c_str(), &text, &reason));
    EXPECT_NE(reason.find("mode 0600"), std::string::npos) << reason;
    // The reason may end up in output, so it must not quote the file.
    EXPECT_EQ(reason.find("s3cret"), std::string::npos);
    EXPECT_TRUE(text.empty());

    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    ASSERT_TRUE(InputScriptReadSecretLine(path.c_str(), &text, &reason)) << reason;
    // Both characters of the CRLF line end are dropped, while the space inside the line stays.
    EXPECT_EQ(text, "s3cret pass");

    // A link to it is refused, and a line too long to be a password is not cut.
    const std::string link = dir.File("link");
    // The target is already 0600 and was just read successfully, so the link itself is the cause
    // of the refusal.
    ASSERT_EQ(symlink(path.c_str(), link.c_str()), 0);
    EXPECT_FALSE(InputScriptReadSecretLine(link.c_str(), &text, &reason));
    TestWriteFile(path, std::string(2000, 'x'));
    EXPECT_FALSE(InputScriptReadSecretLine(path.c_str(), &text, &reason));
    // Checking the wording shows that the length was the cause, and not the file's mode.
    EXPECT_NE(reason.find("too long"), std::string::npos) << reason;
    EXPECT_FALSE(InputScriptReadSecretLine(dir.File("missing").c_str(), &text, &reason));
}

// Typed text reaches a focused edit through the input adapter and a real loop step: the frame
// system gives a control only characters of keys it got the press of.
class InputScriptTypeTest : public CtlTestHost {};

TEST_F(InputScriptTypeTest, TypedTextReachesTheFocusedEdit) {
    const FrameId edit = Place(FrameCreate(m_parent, 0, 7, CtlEditProc, nullptr, nullptr), 10, 10, 400, 30);
    Feed({WindowSize(1024, 768)});
    FrameSetFocus(edit);
    // Typed characters go to the focused frame, so without focus the comparison below would mean
    // nothing.
    ASSERT_EQ(FrameGetFocus(), edit);
    // Covers letters, shifted and unshifted punctuation, and two characters outside ASCII. The
    // input is UTF-8 and the edit holds UTF-16: the euro sign goes in as three bytes and comes out
    // as one unit.
    const std::u16string expected = u"Me2e@Vey.invalid ~!#$%^&*()_+{}|:\"<>?`-=[]\\;',./ \u00e9\u20ac";
    InputScriptFeedText("Me2e@Vey.invalid ~!#$%^&*()_+{}|:\"<>?`-=[]\\;',./ \u00e9\u20ac");
    // Adds no events of its own; it runs the step in which the edit receives the typed text.
    Feed({});
    // One more than the text length, for the terminator that ends the string built below.
    std::vector<char16_t> buffer(CtlEditGetTextLength(edit) + 1);
    CtlEditGetText(edit, u32(buffer.size()), buffer.data());
    EXPECT_EQ(std::u16string(buffer.data()), expected);
    // No key stays held: Shift is up again.
    EXPECT_FALSE(OsInputIsKeyDown(KEY_SHIFT));
}

// key-action presses the physical key the remap table binds to the action, found through the
// adapter's own key codes; an action no key is bound to has no key.
TEST_F(InputScriptTypeTest, AnActionsKeyIsTheOneTheRemapTableBindsToIt) {
    u32 saved[FRAME_KEYS], table[FRAME_KEYS];
    // Kept so that the bindings can be put back at the end; the table outlives this test.
    FrameKeyGetRemapTable(FRAME_KEYS, saved);
    // Starts from identity, where each key is bound to the action of the same number, so that a
    // single changed entry decides the results below.
    for (u32 i = 0; i < FRAME_KEYS; ++i)
        table[i] = i;
    // Action 300 on the A key (65), action 301 on nothing; the key of 65 itself goes to 302.
    table[65] = 300;
    FrameKeySetRemapTable(FRAME_KEYS, table);
    // The search runs backwards: action 300 is found in entry 65, and key code 65 belongs to the A
    // scancode.
    EXPECT_EQ(InputScriptScancodeOfAction(300), int(SDL_SCANCODE_A));
    EXPECT_EQ(InputScriptScancodeOfAction(301), 0);
    // Entry 65 now holds 300, so no entry is left that gives action 65, and the result is 0.
    EXPECT_EQ(InputScriptScancodeOfAction(65), 0);
    // Entry 9 is still identity, and 9 is the frame system's code for Escape.
    EXPECT_EQ(InputScriptScancodeOfAction(9), int(SDL_SCANCODE_ESCAPE));
    // KEY_UNKNOWN stands for every scancode without a key: it is no action's key.
    EXPECT_EQ(InputScriptScancodeOfAction(KEY_UNKNOWN), 0);
    // The checks above are EXPECT, which do not leave the test, so this restore runs even when one
    // fails.
    FrameKeySetRemapTable(FRAME_KEYS, saved);
}

}  // namespace
