/*
 * Tests windows without a real display by using SDL's dummy video driver. A small window class
 * records what its callbacks receive, and the tests trigger those callbacks by redrawing, pumping
 * messages or feeding SDL events built by hand. Painted output is checked through the bitmap that
 * a paint writes when a dump directory is set. The locale must be set before a window is created
 * and painted, since it decides how text wraps.
 */
#include <SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "Base/Os/Window/OsWindow.h"
#include "Tests/TestSupport.h"

namespace {

// Records the callbacks for the tests to inspect. Drawing and measuring happen inside OnPaint
// because MeasureText gives 0 outside a paint.
class CTextWindow : public COsWindow {
public:
    CTextWindow(unsigned w, unsigned h) : COsWindow("Test", w, h, TRUE) {
        m_font = CreateFont(-13, FALSE, FALSE);
    }
    void OnIdle() override { ++idles; }
    void OnInput(const OsMsg *msg) override { inputs.push_back(msg->type); }
    void OnPaint(void *, unsigned width) override {
        paintedWidth = width;
        static const unsigned char kBlack[3] = {0, 0, 0};
        OsRect rect = {4, 4, 4 + lineWidth, 60};
        // DrawText reports through next where the undrawn text begins, so the bytes before it are
        // what fitted. If next stays null, firstLine becomes empty.
        const char *next = nullptr;
        DrawText(m_font, kBlack, &rect, OS_TEXT_WRAP, text.c_str(), &next);
        firstLine = std::string(text.c_str(), next ? (size_t)(next - text.c_str()) : 0);
        measured = MeasureText(m_font, "Hello");
    }
    unsigned m_font;
    int idles = 0;
    std::vector<u32> inputs;
    unsigned paintedWidth = 0;
    int lineWidth = 150;
    std::string text = "A line of words that wraps somewhere";
    std::string firstLine;
    unsigned measured = 0;
};

class OsWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        // LC_ALL and LC_MESSAGES take precedence over LANG, so they must be gone for the LANG
        // value set here or in a test to count.
        unsetenv("LC_ALL");
        unsetenv("LC_MESSAGES");
        setenv("LANG", "C", 1);
        OsInputResetForTest();
    }
    void TearDown() override {
        // Without this, windows of later tests would go on writing dumps into a directory that
        // belonged to this one.
        unsetenv("VY_WINDOW_DUMP_DIR");
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
};

// Width and height of a 24-bit BMP, and whether any pixel in it is dark.
bool ReadBmp(const std::string &data, unsigned *w, unsigned *h, bool *dark) {
    // The pixels start after a 14-byte file header and a 40-byte info header, 54 bytes in all, so
    // shorter data cannot be read safely.
    if (data.size() < 54 || data[0] != 'B' || data[1] != 'M')
        return false;
    // Assembles a little-endian value. The bytes go through u8 first because a signed char of 0x80
    // or more would otherwise extend its sign over the higher bits.
    auto u32At = [&](size_t o) { return (unsigned)(u8)data[o] | (unsigned)(u8)data[o + 1] << 8 |
                                        (unsigned)(u8)data[o + 2] << 16 | (unsigned)(u8)data[o + 3] << 24; };
    *w = u32At(18);
    *h = u32At(22);
    *dark = false;
    // Looks at single colour bytes, so one channel below 0x80 is enough to count as dark.
    for (size_t i = 54; i < data.size(); ++i)
        if ((u8)data[i] < 0x80)
            *dark = true;
    // BMP rows are padded to 4 bytes, but a width that is a multiple of 4 needs no padding. For
    // 600 x 204 the file must be 54 + 367200 = 367254 bytes.
    return data.size() == 54 + (size_t)*w * *h * 3;
}

}  // namespace

TEST_F(OsWindowTest, SizeIsRoundedAndTheDumpShowsWrappedText) {
    CTestDir dir;
    setenv("VY_WINDOW_DUMP_DIR", dir.Path().c_str(), 1);
    // Both sizes round up to a multiple of 4: 598 becomes 600 and 201 becomes 204.
    CTextWindow window(598, 201);
    ASSERT_NE(window.GetWindow(), nullptr);
    EXPECT_EQ(window.GetWidth(), 600u);
    EXPECT_EQ(window.GetHeight(), 204u);
    EXPECT_EQ(OsWindowGetLast(), window.GetWindow());
    window.Redraw();
    EXPECT_EQ(window.paintedWidth, 600u);
    EXPECT_GT(window.measured, 20u);
    EXPECT_EQ(window.MeasureText(window.m_font, "Hello"), 0u);  // not painting
    // Western text breaks at the last blank that fits.
    const std::string &line = window.firstLine;
    ASSERT_GT(line.size(), 2u);
    ASSERT_LT(line.size(), window.text.size());
    // The blank at the break belongs to the finished line, so the remaining text starts with a
    // word.
    EXPECT_EQ(line.back(), ' ');
    EXPECT_NE(window.text[line.size()], ' ');
    // The file is named after the window's id, so a later paint of the same window replaces it.
    std::string dump = TestReadFile(dir.File(("OsWindow" + std::to_string(OsWindowGetId(window.GetWindow())) + ".bmp").c_str()));
    unsigned w, h;
    bool dark;
    ASSERT_TRUE(ReadBmp(dump, &w, &h, &dark));
    EXPECT_EQ(w, 600u);
    EXPECT_EQ(h, 204u);
    EXPECT_TRUE(dark);

    // A new size is rounded too, and the next paint fills a buffer of that size.
    ASSERT_TRUE(window.SetSize(597, 401));
    EXPECT_EQ(window.GetHeight(), 404u);
    window.Redraw();
    dump = TestReadFile(dir.File(("OsWindow" + std::to_string(OsWindowGetId(window.GetWindow())) + ".bmp").c_str()));
    ASSERT_TRUE(ReadBmp(dump, &w, &h, &dark));
    EXPECT_EQ(w, 600u);
    EXPECT_EQ(h, 404u);
}

TEST_F(OsWindowTest, JapaneseTextBreaksMidWord) {
    setenv("LANG", "ja_JP.UTF-8", 1);
    CTextWindow window(200, 100);
    window.Redraw();
    const std::string &line = window.firstLine;
    ASSERT_GT(line.size(), 2u);
    ASSERT_LT(line.size(), window.text.size());
    // Letters on both sides of the break show that it fell inside a word, unlike in the Western
    // case.
    EXPECT_NE(line.back(), ' ');
    EXPECT_NE(window.text[line.size()], ' ');
}

TEST_F(OsWindowTest, PumpIdlesFeedsInputAndEndsWithTheLastWindow) {
    EXPECT_FALSE(OsWindowPumpMessages(FALSE));
    // Allocated on the heap so that the object can outlive its window, which is closed partway
    // through the test.
    auto *window = new CTextWindow(100, 50);
    ASSERT_NE(window->GetWindow(), nullptr);
    // Drain what the desktop sent at creation.
    while (SDL_PollEvent(nullptr))
        OsWindowPumpMessages(FALSE);
    window->idles = 0;
    EXPECT_TRUE(OsWindowPumpMessages(FALSE));
    EXPECT_EQ(window->idles, 1);
    window->inputs.clear();
    SDL_Event e = {};
    e.type = SDL_KEYDOWN;
    e.key.windowID = OsWindowGetId(window->GetWindow());
    e.key.keysym.scancode = SDL_SCANCODE_LALT;
    OsInputFeedEvent(&e);  // Alt alone: a key, no menu
    EXPECT_EQ(window->inputs, std::vector<u32>({OS_MSG_KEY_DOWN}));
    // Uncovered by the desktop: painted again.
    window->paintedWidth = 0;
    // SDL_Event is a union, so it is cleared to keep bytes of the key event from showing up as
    // window event fields.
    e = {};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_EXPOSED;
    e.window.windowID = OsWindowGetId(window->GetWindow());
    OsInputFeedEvent(&e);
    // The paint must happen within OsInputFeedEvent itself, as nothing is pumped in between.
    EXPECT_EQ(window->paintedWidth, 100u);
    char title[32];
    EXPECT_TRUE(OsSetWindowText(window->GetWindow(), "Renamed"));
    EXPECT_TRUE(OsGetWindowText(window->GetWindow(), title, sizeof(title)));
    EXPECT_STREQ(title, "Renamed");
    EXPECT_TRUE(OsWindowMinimize(window->GetWindow()));
    OsWindowRestore(window->GetWindow());
    OsWindowCenter(window->GetWindow());
    // The close box closes it; the record stays until the object goes.
    e = {};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_CLOSE;
    e.window.windowID = OsWindowGetId(window->GetWindow());
    OsInputFeedEvent(&e);
    // Closing clears the handle held by the object, so code using GetWindow after a pump has to
    // expect null.
    EXPECT_EQ(window->GetWindow(), nullptr);
    EXPECT_EQ(OsWindowGetLast(), nullptr);
    EXPECT_FALSE(OsWindowPumpMessages(TRUE));
    EXPECT_FALSE(OsWindowMinimize(nullptr));
    delete window;
}

TEST_F(OsWindowTest, TimerTicksArriveAsInput) {
    CTextWindow window(100, 50);
    window.StartTimer(1);
    window.inputs.clear();
    // The limit of 1,000 rounds lets the test fail instead of hanging if no tick arrives.
    for (int i = 0; i < 1000 && window.inputs.empty(); ++i)
        OsWindowPumpMessages(TRUE);
    window.StopTimer();
    // This has to stop the test, because back() on an empty vector is undefined.
    ASSERT_FALSE(window.inputs.empty());
    EXPECT_EQ(window.inputs.back(), (u32)OS_MSG_TIMER);
}
