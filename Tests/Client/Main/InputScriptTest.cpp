// The scripted-run commands as lines, the test clock's form and the secret line of type-file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "Client/Main/InputScript.h"
#include "Engine/Controls/CtlEdit.h"
#include "Tests/Engine/Controls/CtlTestHost.h"
#include "Tests/TestSupport.h"

namespace {

TEST(InputScript, LinesParseIntoCommandsOrAReason) {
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
        bool skip = true;
        std::string reason;
        const BOOL ok = InputScriptParseLine(c.line, 7, &command, &skip, &reason);
        ASSERT_EQ(bool(ok), c.ok) << c.line << ": " << reason;
        EXPECT_FALSE(skip) << c.line;
        if (!c.ok) {
            EXPECT_EQ(reason.rfind(c.text, 0), 0u) << c.line << ": " << reason;
            continue;
        }
        EXPECT_EQ(command.line, 7u);
        EXPECT_EQ(command.verb, c.verb) << c.line;
        EXPECT_EQ(command.path, c.path) << c.line;
        EXPECT_EQ(command.number[0], c.n0) << c.line;
        EXPECT_EQ(command.number[1], c.n1) << c.line;
        EXPECT_EQ(command.timeoutMs, c.timeoutMs) << c.line;
        EXPECT_EQ(command.text, c.text) << c.line;
    }
    for (const char *line : {"", "   \n", "# a note", "  # indented"}) {
        InputScriptCommand command;
        bool skip = false;
        std::string reason;
        EXPECT_TRUE(InputScriptParseLine(line, 1, &command, &skip, &reason));
        EXPECT_TRUE(skip) << line;
    }
}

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
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    EXPECT_FALSE(InputScriptReadSecretLine(path.c_str(), &text, &reason));
    EXPECT_NE(reason.find("mode 0600"), std::string::npos) << reason;
    EXPECT_EQ(reason.find("s3cret"), std::string::npos);
    EXPECT_TRUE(text.empty());

    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    ASSERT_TRUE(InputScriptReadSecretLine(path.c_str(), &text, &reason)) << reason;
    EXPECT_EQ(text, "s3cret pass");

    // A link to it is refused, and a line too long to be a password is not cut.
    const std::string link = dir.File("link");
    ASSERT_EQ(symlink(path.c_str(), link.c_str()), 0);
    EXPECT_FALSE(InputScriptReadSecretLine(link.c_str(), &text, &reason));
    TestWriteFile(path, std::string(2000, 'x'));
    EXPECT_FALSE(InputScriptReadSecretLine(path.c_str(), &text, &reason));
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
    ASSERT_EQ(FrameGetFocus(), edit);
    const std::u16string expected = u"Me2e@Vey.invalid ~!#$%^&*()_+{}|:\"<>?`-=[]\\;',./ \u00e9\u20ac";
    InputScriptFeedText("Me2e@Vey.invalid ~!#$%^&*()_+{}|:\"<>?`-=[]\\;',./ \u00e9\u20ac");
    Feed({});
    std::vector<char16_t> buffer(CtlEditGetTextLength(edit) + 1);
    CtlEditGetText(edit, u32(buffer.size()), buffer.data());
    EXPECT_EQ(std::u16string(buffer.data()), expected);
    // No key stays held: Shift is up again.
    EXPECT_FALSE(OsInputIsKeyDown(KEY_SHIFT));
}

}  // namespace
