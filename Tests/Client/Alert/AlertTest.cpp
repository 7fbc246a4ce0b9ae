#include <SDL.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include <string>
#include <vector>

#include "Base/Services/Url.h"
#include "Client/Alert/Alert.h"
#include "Tests/TestSupport.h"

extern char **environ;

namespace {

constexpr u32 kFace = 0xFFECE9D8;

// One blended channel, written out as the reference formula.
int Blend(int old, int colour, int alpha) {
    return (old * (255 - alpha) + colour * alpha + 128) / 255;
}
int Ch(u32 argb, int shift) {
    return (int)((argb >> shift) & 0xFF);
}
// 0xRRGGBB of an opaque colour with every channel moved by delta, clamped.
u32 Moved(u32 argb, int delta) {
    u32 out = 0;
    for (int s = 0; s < 24; s += 8) {
        int v = Ch(argb, s) + delta;
        out |= (u32)(v < 0 ? 0 : v > 255 ? 255 : v) << s;
    }
    return out;
}

// Keeps a copy of each paint.
class CPaintWnd : public CAlertWnd {
public:
    CPaintWnd() : CAlertWnd("Paint", 200, 120, TRUE) {}
    void OnPaint(void *pixels, unsigned width) override {
        CAlertWnd::OnPaint(pixels, width);
        m_width = width;
        m_pixels.assign((u8 *)pixels, (u8 *)pixels + (size_t)width * GetHeight() * 3);
    }
    u32 At(int x, int y) const {
        const u8 *p = &m_pixels[((size_t)y * m_width + (size_t)x) * 3];
        return (u32)p[2] << 16 | (u32)p[1] << 8 | p[0];
    }
    unsigned m_width = 0;
    std::vector<u8> m_pixels;
};

class AlertTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        unsetenv("LC_ALL");
        unsetenv("LC_MESSAGES");
        setenv("LANG", "C", 1);
        OsInputResetForTest();
        UrlSetLanguage(0);
    }
    void TearDown() override {
        unsetenv("VY_URL_SINK");
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
};

OsMsg Msg(u32 type, u32 param = 0, int x = 0, int y = 0) {
    OsMsg m = {};
    m.type = type;
    m.param = param;
    m.x = x;
    m.y = y;
    return m;
}

void Send(CAlertWnd *w, u32 type, u32 param = 0, int x = 0, int y = 0) {
    OsMsg m = Msg(type, param, x, y);
    w->OnInput(&m);
}

void Key(CAlertWnd *w, u32 key) {
    Send(w, OS_MSG_KEY_DOWN, key);
    Send(w, OS_MSG_KEY_UP, key);
}

void Shift(CAlertWnd *w, bool down) {
    SDL_Event e = {};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = OsWindowGetId(w->GetWindow());
    e.key.keysym.scancode = SDL_SCANCODE_LSHIFT;
    OsInputFeedEvent(&e);
}

}  // namespace

TEST_F(AlertTest, PaintBlendsBevelsMarksAndCutsText) {
    CPaintWnd w;
    ASSERT_NE(w.GetWindow(), nullptr);
    auto *released = new CAlertButton(0, {10, 10, 60, 40}, kFace, 0xFF000000, 0, "");
    auto *pressed = new CAlertButton(0, {70, 10, 120, 40}, kFace, 0xFF000000, 0, "");
    auto *pressedMarked = new CAlertButton(0, {130, 10, 180, 40}, kFace, 0xFF000000, 0, "");
    auto *text = new CAlertText({10, 60, 190, 80}, 0xFF000000, OS_TEXT_WRAP,
                                "Many words that wrap well past the bottom of this small box, "
                                "line after line after line after line after line after line.");
    w.AddControls({new CAlertFill({0, 0, 200, 120}, kFace), new CAlertFill({0, 100, 200, 120}, 0x80FF0000),
                   released, pressed, pressedMarked, text});
    // The first tab stop starts focused and marked.
    EXPECT_EQ(released->m_flags & (ALERT_CTL_FOCUS | ALERT_CTL_MARKED), ALERT_CTL_FOCUS | ALERT_CTL_MARKED);
    released->m_flags &= ~(ALERT_CTL_FOCUS | ALERT_CTL_MARKED);
    pressed->m_flags |= ALERT_CTL_PRESSED;
    pressedMarked->m_flags |= ALERT_CTL_PRESSED | ALERT_CTL_MARKED | ALERT_CTL_FOCUS;
    EXPECT_TRUE(w.IsDirty());
    CTestDir dumps;
    setenv("VY_WINDOW_DUMP_DIR", dumps.Path().c_str(), 1);
    w.OnIdle();
    unsetenv("VY_WINDOW_DUMP_DIR");
    EXPECT_FALSE(w.IsDirty());
    ASSERT_FALSE(w.m_pixels.empty());

    const u32 face = kFace & 0xFFFFFF, light = Moved(kFace, 64), dark = Moved(kFace, -64);
    const u32 half = (dark >> 1) & 0x7F7F7F;
    // Half-alpha red over the face.
    u32 red = (u32)Blend(Ch(kFace, 16), 255, 0x80) << 16 | (u32)Blend(Ch(kFace, 8), 0, 0x80) << 8 |
              (u32)Blend(Ch(kFace, 0), 0, 0x80);
    EXPECT_EQ(w.At(5, 110), red);
    EXPECT_EQ(w.At(5, 5), face);

    struct Case {
        const char *what;
        int x, y;
        u32 colour;
    } cases[] = {
        // Released: top and left 1 light, bottom and right 2 (dark, outer line half).
        {"released top", 30, 10, light},      {"released left", 10, 25, light},
        {"released face", 30, 11, face},      {"released bottom", 30, 38, dark},
        {"released bottom outer", 30, 39, half}, {"released right", 58, 25, dark},
        {"released right outer", 59, 25, half},
        // Pressed, not marked: 2 and 2, the top and left lowered.
        {"pressed top", 90, 10, dark},        {"pressed top 2", 90, 11, dark},
        {"pressed face", 90, 12, face},       {"pressed left 2", 71, 25, dark},
        {"pressed bottom", 90, 38, dark},     {"pressed bottom outer", 90, 39, half},
        // Pressed and marked: a black frame, then bands of 1 and 1 inside it.
        {"marked frame top", 150, 10, 0},     {"marked frame right", 179, 25, 0},
        {"marked top", 150, 11, dark},        {"marked left", 131, 25, dark},
        {"marked face", 150, 12, face},       {"marked bottom", 150, 38, dark},
        {"marked right", 178, 25, dark},
        // The dotted focus: every second pixel of the outline inset by 4.
        {"dot", 134, 14, 0},                  {"gap", 135, 14, face},
        {"dot 2", 136, 14, 0},                {"dot left", 134, 16, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(w.At(c.x, c.y), c.colour) << c.what;

    // The wrapped text shows inside its box and never below it.
    auto darkIn = [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y)
            for (int x = 10; x < 190; ++x)
                if ((w.At(x, y) & 0xFF) < 0x80)
                    return true;
        return false;
    };
    EXPECT_TRUE(darkIn(60, 80));
    EXPECT_FALSE(darkIn(80, 100));

    // The dumped image against the Python model of the drawing rules.
    std::string dump = dumps.File(("OsWindow" + std::to_string(OsWindowGetId(w.GetWindow())) + ".bmp").c_str());
    std::string model = std::string(VY_SOURCE_DIR) + "/Tests/Client/Alert/AlertModel.py";
    std::string report = dumps.File("model.txt");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, report.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const char *argv[] = {"/usr/bin/python3", model.c_str(), dump.c_str(), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, (char **)argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    int status = -1;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << TestReadFile(report);
}

TEST_F(AlertTest, KeysMouseAndHoverMoveFocusPressAndActivate) {
    CTestDir dir;
    std::string sink = dir.File("urls.txt");
    setenv("VY_URL_SINK", sink.c_str(), 1);
    CAlertDialog ask("Your video card is not supported.", "Do you want to continue?", 2);
    ASSERT_NE(ask.GetWindow(), nullptr);
    ASSERT_EQ(ask.ControlCount(), 6u);
    CAlertCtl *yes = ask.Control(3), *no = ask.Control(4), *link = ask.Control(5);
    ASSERT_STREQ(yes->Text(), "Yes");
    ASSERT_STREQ(no->Text(), "No");
    EXPECT_EQ(yes->m_flags & (ALERT_CTL_FOCUS | ALERT_CTL_MARKED), ALERT_CTL_FOCUS | ALERT_CTL_MARKED);

    // Shift+Tab from the first tab stop focuses the last: the link, which takes the marker.
    Shift(&ask, true);
    Send(&ask, OS_MSG_KEY_DOWN, 22);
    Shift(&ask, false);
    EXPECT_EQ(link->m_flags & (ALERT_CTL_FOCUS | ALERT_CTL_MARKED), ALERT_CTL_FOCUS | ALERT_CTL_MARKED);
    EXPECT_FALSE(yes->m_flags & ALERT_CTL_MARKED);
    // Enter and Space on the link open the page each time; the dialog stays.
    Key(&ask, KEY_ENTER);
    Key(&ask, KEY_SPACE);
    EXPECT_FALSE(ask.m_ended);
    std::string urls = TestReadFile(sink.c_str());
    size_t first = urls.find('\n');
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(urls.substr(first + 1), urls.substr(0, first + 1)) << urls;

    // A release outside the pressed button only unpresses it.
    Send(&ask, OS_MSG_BUTTON_DOWN, 0, 250, 175);
    EXPECT_TRUE(yes->m_flags & ALERT_CTL_PRESSED);
    Send(&ask, OS_MSG_BUTTON_UP, 0, 10, 10);
    EXPECT_FALSE(yes->m_flags & ALERT_CTL_PRESSED);
    EXPECT_FALSE(ask.m_ended);
    // No arrow keys move the focus while a control is pressed.
    Send(&ask, OS_MSG_BUTTON_DOWN, 0, 250, 175);
    Send(&ask, OS_MSG_KEY_DOWN, KEY_RIGHT);
    EXPECT_TRUE(link->m_flags & ALERT_CTL_FOCUS);
    Send(&ask, OS_MSG_BUTTON_UP, 0, 599, 199);

    // Tab wraps from the link to Yes, Right goes on to No.
    Send(&ask, OS_MSG_KEY_DOWN, 22);
    Send(&ask, OS_MSG_KEY_DOWN, KEY_RIGHT);
    EXPECT_TRUE(no->m_flags & ALERT_CTL_FOCUS);
    // Hovering Yes: hot at once, focused when the timer fires; No keeps the marker.
    Send(&ask, OS_MSG_MOUSE_MOVE, 0, 250, 175);
    EXPECT_TRUE(yes->m_flags & ALERT_CTL_HOT);
    EXPECT_FALSE(yes->m_flags & ALERT_CTL_FOCUS);
    Send(&ask, OS_MSG_TIMER);
    EXPECT_TRUE(yes->m_flags & ALERT_CTL_FOCUS);
    EXPECT_FALSE(no->m_flags & ALERT_CTL_FOCUS);
    EXPECT_TRUE(no->m_flags & ALERT_CTL_MARKED);
    // Leaving for a plain area cools it.
    Send(&ask, OS_MSG_MOUSE_MOVE, 0, 5, 5);
    EXPECT_FALSE(yes->m_flags & ALERT_CTL_HOT);
    // Enter presses the focused button, its release activates Yes.
    Key(&ask, KEY_ENTER);
    EXPECT_TRUE(ask.m_ended);
    EXPECT_TRUE(ask.m_yes);
}

TEST_F(AlertTest, ShowFocusesOkAndNoAnswersNo) {
    CAlertDialog show("Something went wrong.", nullptr, 1);
    ASSERT_EQ(show.ControlCount(), 4u);
    CAlertCtl *ok = show.Control(2);
    EXPECT_STREQ(ok->Text(), "OK");
    EXPECT_EQ(ok->m_flags & (ALERT_CTL_FOCUS | ALERT_CTL_MARKED), ALERT_CTL_FOCUS | ALERT_CTL_MARKED);
    Key(&show, KEY_SPACE);
    EXPECT_TRUE(show.m_ended);
    EXPECT_EQ(show.GetWindow(), nullptr);  // closed

    CAlertDialog ask("Message", "Question?", 2);
    Send(&ask, OS_MSG_KEY_DOWN, 22);
    Key(&ask, KEY_ENTER);
    EXPECT_TRUE(ask.m_ended);
    EXPECT_FALSE(ask.m_yes);
}

TEST_F(AlertTest, WithoutADisplayTheDialogsAnswerAsTheMarkedButton) {
    setenv("SDL_VIDEODRIVER", "none-such", 1);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    AlertShow("No display here.", 1);
    EXPECT_TRUE(AlertAsk("No display here.", "Continue?", 2));
}

TEST_F(AlertTest, ScriptedInputDrivesTheModalQuestion) {
    CTestDir dir;
    std::string sink = dir.File("urls.txt");
    setenv("VY_URL_SINK", sink.c_str(), 1);
    struct Case {
        const char *what;
        const char *script;
        BOOL answer;
        unsigned pagesOpened;
    } cases[] = {
        // Shift+Tab from Yes, the first tab stop, reaches the link; Enter and Space open its page;
        // Tab wraps to Yes.
        {"link", "key shift+Tab\nkey Return\nkey space\nkey Tab\nkey Return\n", TRUE, 2},
        {"no", "key Tab\nkey space\n", FALSE, 0},
        // Hovering Yes for half a second while No is focused focuses Yes; Enter takes it.
        {"hover", "key Right\nmove 250 175\nwait 600\nkey Return\n", TRUE, 0},
        {"click no", "click 340 178\n", FALSE, 0},
        {"closed", "move 5 5\nclose\n", FALSE, 0},
    };
    for (const Case &c : cases) {
        unlink(sink.c_str());
        std::string script = dir.File("script.txt");
        TestWriteFile(script, c.script);
        setenv("VY_WINDOW_SCRIPT", script.c_str(), 1);
        EXPECT_EQ(AlertAsk("Your video card is not supported.", "Do you want to continue?", 2), c.answer)
            << c.what;
        std::string urls = TestReadFile(sink.c_str());
        EXPECT_EQ((unsigned)std::count(urls.begin(), urls.end(), '\n'), c.pagesOpened) << c.what << urls;
    }
    unsetenv("VY_WINDOW_SCRIPT");
}
