// Fonts and text styles, text layout and text in content layers, on the UI test host. Fonts
// registered without files are the built-in default font at the registered height.
#include <gtest/gtest.h>

#include <math.h>

#include <functional>
#include <string>
#include <vector>

#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "Base/File/File.h"
#include "Engine/Frame/FrameTextPriv.h"
#include "Engine/Text/TextCoded.h"
#include "Engine/Text/TextContext.h"
#include "Engine/Text/TextDecode.h"
#include "Tests/FrameTestHost.h"
#include "Tests/StringFileMaker.h"
#include "Tests/TestSupport.h"

extern char **environ;

namespace FrameTextTestNs {

namespace {

// Runs a script of Tools/ with its arguments; true when it ended with status 0.
bool RunTool(std::vector<std::string> args) {
    args[0] = std::string(VY_SOURCE_DIR) + "/Tools/" + args[0];
    args.insert(args.begin(), "/usr/bin/python3");
    std::vector<char *> argv;
    for (std::string &arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid;
    int status = -1;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    waitpid(pid, &status, 0);
    return status == 0;
}

// Heights of language 0's font indexes 0 to 7 at steps 0, 1 and 2.
const u32 kHeights[3][8] = {{12, 12, 12, 14, 16, 16, 24, 52},
                            {14, 14, 14, 16, 18, 18, 28, 60},
                            {16, 16, 16, 18, 21, 21, 33, 70}};

void RegisterHeight(u32 language, u32 step, u32 index, u32 height) {
    const Coord2u extents = {height + 2, height};
    FrameFontRegister(language, step, index, 0, &extents, 0, nullptr, nullptr);
}

std::vector<std::string> s_changes;

std::function<void(FrameId)> g_paint;

int PaintProc(const FrameMsgHdr *hdr, void *data, void *result) {
    if (hdr->msgId == FRAME_MSG_GET_BASE) {
        auto *get = static_cast<FrameMsgGetBase *>(data);
        *get->baseProc = FrameBaseProc;
        *get->baseFlags = 0;
        return 0;
    }
    if (hdr->msgId == FRAME_MSG_PAINT && g_paint)
        g_paint(hdr->frameId);
    return FrameDefProc(hdr, data, result);
}

class FrameTextHost : public FrameTestHost {
protected:
    // A frame at (100, 100), 200 x 40, that runs paint when drawn, and the scene once drawn.
    std::string PaintedScene(const std::function<void(FrameId)> &paint, FrameId *frameOut = nullptr) {
        g_paint = paint;
        const FrameId frame = FrameCreate(0, 0, 5, PaintProc, nullptr, nullptr);
        const Coord2f pos = {100, 100}, dims = {200, 40};
        FrameSetRect(frame, &pos, &dims);
        Tick(16);
        g_paint = nullptr;
        if (frameOut)
            *frameOut = frame;
        return FrameSceneDump();
    }
};

class FrameFontTest : public FrameTextHost {};

TEST_F(FrameFontTest, WithoutFontsTextUsesTheDefaultFontAtFourteenPixels) {
    EXPECT_FLOAT_EQ(FrameTextStyleGetHeight(0), 14);
    EXPECT_FLOAT_EQ(FrameTextStyleGetHeight(5), 14);
    EXPECT_FLOAT_EQ(FrameGetTextScaleFactor(), 1);
}

TEST_F(FrameFontTest, MissingIndexesUseTheNearestLowerFontAndStylesTheNearestLowerStyle) {
    for (u32 i : {0u, 1u, 2u, 4u, 7u})
        RegisterHeight(0, 0, i, 10 + i);   // no data at 3, 5 and 6
    const struct {
        u32 font;
        float height;
    } cases[] = {{0, 10}, {2, 12}, {3, 12}, {4, 14}, {6, 14}, {7, 17}, {9, 17}};
    for (const auto &c : cases) {
        float height = 0;
        HGrFont font = nullptr;
        FrameFontGet(c.font, &font, &height, nullptr);
        EXPECT_NE(font, nullptr);
        EXPECT_FLOAT_EQ(height, c.height) << c.font;
        HandleClose(font);
    }
    for (u32 style = 0; style < 15; ++style)
        FrameTextStyleSet(style, style % 8, 0, 0xFF000000 | style, nullptr);
    FrameTextStyleSet(20, 1, 0, 0xFF123456, u"Late");
    EXPECT_EQ(FrameTextStyleRecord(20).color, 0xFF123456u);
    EXPECT_EQ(FrameTextStyleRecord(17).color, 0xFF00000Eu);  // 15 to 19 never set: style 14
    EXPECT_EQ(FrameTextStyleRecord(99).color, 0xFF123456u);
    EXPECT_EQ(FrameTextStyleFind(u"lATE"), 20);
    EXPECT_EQ(FrameTextStyleFind(u"Body"), -1);
    EXPECT_FLOAT_EQ(FrameTextStyleGetHeight(3), 12);  // font 3 serves as font 2
}

TEST_F(FrameFontTest, ScaleStepsPickFontsAndTheScreenFactor) {
    for (u32 step = 0; step < 3; ++step)
        for (u32 i = 0; i < 8; ++i)
            RegisterHeight(0, step, i, kHeights[step][i]);
    FrameTextStyleSet(0, 7, 0, 0xFFFFFFFF, u"Banner");
    const struct {
        int step;
        float factor;
        u32 fontStep;
    } cases[] = {{0, 1, 0}, {1, 14.0f / 12, 1}, {2, 16.0f / 12, 2}, {-1, 0.9f, 0}, {5, 16.0f / 12, 2}};
    for (const auto &c : cases) {
        FrameSetTextScale(c.step);
        EXPECT_EQ(FrameGetTextScale(), c.step);
        EXPECT_FLOAT_EQ(FrameGetTextScaleFactor(), c.factor) << c.step;
        // 1024 x 768 needs no shrinking: one pixel is 1 / factor units.
        EXPECT_FLOAT_EQ(FrameGetPixelSize(), 1 / c.factor) << c.step;
        Coord2f screen;
        FrameGetScreenSize(&screen);
        EXPECT_FLOAT_EQ(screen.x, 1024 / c.factor) << c.step;
        EXPECT_FLOAT_EQ(FrameTextStyleGetHeight(0), kHeights[c.fontStep][7] / c.factor) << c.step;
    }
}

TEST_F(FrameFontTest, LanguagesFallBackToLanguageZeroAndAFlaggedChangeOnlyBroadcasts) {
    RegisterHeight(0, 0, 0, 12);
    RegisterHeight(8, 0, 0, 16);
    s_changes.clear();
    const FrameId frame = FrameCreate(0, 0, 0, [](const FrameMsgHdr *hdr, void *data, void *result) {
        if (hdr->msgId == FRAME_MSG_LANGUAGE_CHANGED) {
            auto *msg = static_cast<FrameMsgLanguageChanged *>(data);
            s_changes.push_back(std::to_string(msg->language) + "/" + std::to_string(msg->flag));
        }
        return hdr->msgId == FRAME_MSG_GET_BASE ? 0 : FrameDefProc(hdr, data, result);
    }, nullptr, nullptr);
    FrameRegisterMsg(frame, FRAME_MSG_LANGUAGE_CHANGED);

    FrameSetLanguage(8, 0);
    EXPECT_FLOAT_EQ(FrameGetTextScaleFactor(), 16.0f / 12);
    EXPECT_FLOAT_EQ(FrameTextStyleGetHeight(0), 12);  // 16 pixels of 0.75 units
    FrameSetLanguage(6, 1 | 2);                        // fonts and layout stay
    EXPECT_EQ(FrameGetLanguage(), 8u);
    EXPECT_FLOAT_EQ(FrameTextStyleGetHeight(0), 12);
    FrameSetLanguage(6, 0);                            // no fonts of its own
    EXPECT_FLOAT_EQ(FrameGetTextScaleFactor(), 1);
    EXPECT_FLOAT_EQ(FrameTextStyleGetHeight(0), 12);
    EXPECT_EQ(s_changes, (std::vector<std::string>{"8/0", "6/1", "6/0"}));
}

TEST_F(FrameFontTest, ChildrenStartWithTheirParentsStyle) {
    const FrameId parent = Make();
    FrameTestLog().clear();
    FrameSetTextStyle(parent, 7);
    EXPECT_EQ(Seq({FRAME_MSG_TEXT_STYLE}), (std::vector<std::string>{Line(parent, FRAME_MSG_TEXT_STYLE)}));
    const FrameId child = Make(parent);
    EXPECT_EQ(FrameGetTextStyle(child), 7u);
    EXPECT_EQ(FrameGetTextStyle(Make()), 0u);
}

// ---- layout -----------------------------------------------------------------------------------------

struct Got {
    std::vector<std::pair<u32, u32>> lines;  // drawn, consumed
    std::vector<Rect2f> boxes;
    u32 chars = 0;
};

class FrameTextTest : public FrameTextHost {
protected:
    void SetUp() override {
        FrameTestHost::SetUp();
        RegisterHeight(0, 0, 0, 12);
        FrameTextStyleSet(0, 0, 0, 0xFFF0F0F0, u"Body");
        m_frame = Make();
        FrameFontGet(0, &m_font, nullptr, nullptr);
    }
    void TearDown() override {
        HandleClose(m_font);
        FrameTestHost::TearDown();
    }
    float Width(const std::u16string &text, HGrFont font = nullptr, float height = 12) {
        float width = 0;
        GrFontMeasureText(font ? font : m_font, text.c_str(), u32(text.size()), 1e30f, height, 0, nullptr, &width);
        return width;
    }
    Got Lay(const std::u16string &text, Rect2f rect, u32 align = 0, Coord2f *cursor = nullptr,
            u32 style = FRAME_TEXT_STYLE_DEFAULT) {
        TArray<FrameTextLine> lines;
        Got got;
        Rect2f bounds;
        FrameTextParams params = {FRAME_TEXT_PARAM_BOUNDS | FRAME_TEXT_PARAM_CHARS | FRAME_TEXT_PARAM_LINES |
                                      (cursor ? FRAME_TEXT_PARAM_CURSOR : 0u),
                                  &bounds, &got.chars, &lines, cursor};
        Coord2f size;
        FrameMeasureText(&size, m_frame, text.c_str(), int(text.size()), &rect, align, style, 0, &params);
        for (const FrameTextLine &line : lines) {
            got.lines.push_back({line.charsDrawn, line.charsConsumed});
            got.boxes.push_back({line.x0, line.y0, line.x1, line.y1});
        }
        return got;
    }
    FrameId m_frame = 0;
    HGrFont m_font = nullptr;
};

using Lines = std::vector<std::pair<u32, u32>>;

TEST_F(FrameTextTest, LinesBreakAtSpacesFeedsAndKinsokuAndCutLongWords) {
    const float nine = Width(u"hello wor") + 0.01f;
    const float ideo = Width(u"\u3042\u3044\u3046") + 0.01f;
    ASSERT_GT(Width(u"\u3042"), 0);
    const struct {
        const char16_t *text;
        float width;
        Lines lines;
    } cases[] = {
        {u"hello world", nine, {{5, 6}, {5, 5}}},
        {u"ab\n\ncd", 1000, {{2, 3}, {0, 1}, {2, 2}}},
        // '(' may not end a line, so no break before the feed: the line is cut and keeps it
        {u"ab(\ncd", 1000, {{3, 3}, {0, 1}, {2, 2}}},
        {u"aaaaaaaa", Width(u"aaa") + 0.01f, {{3, 3}, {3, 3}, {2, 2}}},
        // U+3002 and U+30FC may not begin a line, U+300C may not end one
        {u"\u3042\u3044\u3046\u3002\u3048\u304A", ideo, {{2, 2}, {3, 3}, {1, 1}}},
        {u"\u3042\u3044\u3046\u30FC\u3048", ideo, {{2, 2}, {3, 3}}},
        {u"\u3042\u3044\u300C\u3046\u3048", ideo, {{2, 2}, {3, 3}}},
        {u"\u3042\u3044\u3046\u3048", ideo, {{3, 3}, {1, 1}}},
        // too narrow for one character: one a line
        {u"abc", 1, {{1, 1}, {1, 1}, {1, 1}}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Lay(c.text, {0, 0, c.width, 1000}).lines, c.lines) << &c - cases;
}

// Kinsoku on the glyphs of a real CJK font (fonts-droid-fallback), its range made by the glyph tool.
TEST_F(FrameTextTest, KinsokuHoldsOnTheFallbackCjkFont) {
    const char *const kFont = "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf";
    if (access(kFont, R_OK) != 0)
        GTEST_SKIP() << "no CJK font: " << kFont << " (package fonts-droid-fallback) is not installed";
    CTestDir dir;
    const std::string range = dir.File("Cjk.rng");
    ASSERT_TRUE(RunTool({"GlyphGen.py", "range", kFont, "16", "12288", "12544", "18", "18", range}));
    const std::u16string path = TestU16(range);
    const char16_t *names[] = {path.c_str()};
    const FrameCharRange ranges[] = {{0x3000, 0x3100}};
    const Coord2u extents = {18, 18};
    FrameFontRegister(0, 0, 1, 0, &extents, 1, names, ranges);
    FrameTextStyleSet(1, 1, 0, 0xFFF0F0F0, u"Cjk");
    HGrFont font = nullptr;
    float height = 0;
    FrameFontGet(1, &font, &height, nullptr);
    ASSERT_TRUE(font);
    // The range's own glyphs, wider than the built-in font's box for a missing one. Lines are three
    // kana wide; the pen places ink, so punctuation is narrower and the cases keep to what fits.
    const float three = Width(u"\u3042\u3044\u3046", font, height) + 0.01f;
    ASSERT_GT(three, 3 * Width(u"\u3042") + 1);
    const struct {
        const char16_t *text;
        Lines lines;
    } cases[] = {
        // may not begin a line: full stop, prolonged sound mark, small tsu, closing bracket
        {u"\u3042\u3044\u3046\u3002\u3048\u304A", {{2, 2}, {3, 3}, {1, 1}}},
        {u"\u3042\u3044\u3046\u30FC\u3048", {{2, 2}, {3, 3}}},
        {u"\u3042\u3044\u3046\u3063\u3048", {{2, 2}, {3, 3}}},
        {u"\u3042\u3044\u3046\u300D\u3048", {{2, 2}, {3, 3}}},
        // may not end a line: opening brackets
        {u"\u3042\u3044\u300C\u3046\u3048", {{2, 2}, {3, 3}}},
        {u"\u3042\u3044\u3008\u3046\u3048", {{2, 2}, {3, 3}}},
        // a run that may not be broken anywhere is cut where the line is full
        {u"\u3042\u3063\u3063\u3063\u3063", {{3, 3}, {2, 2}}},
        // the ideographic space breaks like an ideograph and is not consumed
        {u"\u3042\u3044\u3046\u3000\u3048\u304A", {{3, 3}, {3, 3}}},
        {u"\u3042\u3044\u3046\u3048", {{3, 3}, {1, 1}}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Lay(c.text, {0, 0, three, 1000}, 0, nullptr, 1).lines, c.lines) << &c - cases;
    HandleClose(font);
}

TEST_F(FrameTextTest, CapacityAlignmentAndBoxes) {
    // 40 units hold round(42 / 14) = 3 lines of 12; the rest is not consumed
    Got got = Lay(u"a\nb\nc\nd", {0, 0, 100, 40});
    EXPECT_EQ(got.lines, (Lines{{1, 2}, {1, 2}, {1, 2}}));
    EXPECT_EQ(got.chars, 6u);
    // one line takes what fits, without breaking
    EXPECT_EQ(Lay(u"hello world", {0, 0, Width(u"hello wor") + 0.01f, 40}, FRAME_TEXT_SINGLE_LINE).lines,
              (Lines{{9, 9}}));

    const float ab = Width(u"ab");
    const struct {
        u32 align;
        float x0, y0First, y0Second;
    } cases[] = {
        {0, 10, 28, 14},
        {FRAME_TEXT_ALIGN_BOTTOM, 10, 14, 0},
        {FRAME_TEXT_ALIGN_VCENTER, 10, 21, 7},       // 20 + (28 - 2) / 2 - 12
        {FRAME_TEXT_ALIGN_RIGHT, 110 - ab, 28, 14},
        {FRAME_TEXT_ALIGN_HCENTER, 60 - ab / 2, 28, 14},
    };
    for (const auto &c : cases) {
        got = Lay(u"ab\ncd", {10, 0, 110, 40}, c.align);
        ASSERT_EQ(got.boxes.size(), 2u);
        EXPECT_NEAR(got.boxes[0].x0, nearbyintf(c.x0), 1e-4) << c.align;
        EXPECT_FLOAT_EQ(got.boxes[0].y0, c.y0First) << c.align;
        EXPECT_FLOAT_EQ(got.boxes[0].y1, c.y0First + 12) << c.align;
        EXPECT_FLOAT_EQ(got.boxes[1].y0, c.y0Second) << c.align;
    }
    Coord2f size;
    const Rect2f rect = {0, 0, 100, 40};
    FrameMeasureText(&size, m_frame, u"", -1, &rect, 0, FRAME_TEXT_STYLE_DEFAULT, 0, nullptr);
    EXPECT_EQ(size.x, 0);
    EXPECT_EQ(size.y, 0);
    FrameMeasureText(&size, m_frame, u"ab\ncd", -1, &rect, 0, FRAME_TEXT_STYLE_DEFAULT, 0, nullptr);
    EXPECT_FLOAT_EQ(size.y, 26);
}

TEST_F(FrameTextTest, ContinuedTextMovesAWholeWordDownAndCarriesTheCursor) {
    const float five = Width(u"abcde") + 0.01f;
    Coord2f cursor = {Width(u"abc"), 0};
    Got got = Lay(u"abcdefgh", {0, 0, five, 100}, 0, &cursor);
    EXPECT_EQ(got.lines, (Lines{{0, 0}, {5, 5}, {3, 3}}));
    EXPECT_FLOAT_EQ(cursor.x, Width(u"fgh"));
    EXPECT_FLOAT_EQ(cursor.y, -28);   // two lines further down
    // The same word without an indent is cut at the fit point.
    EXPECT_EQ(Lay(u"abcdefgh", {0, 0, five, 100}).lines, (Lines{{5, 5}, {3, 3}}));
}

TEST_F(FrameTextTest, AddedTextShowsInTheSceneDumpAndCallersKeepTheirModels) {
    TArray<HGrModel> kept;
    FrameId frame = 0;
    const std::string dump = PaintedScene([&](FrameId id) {
        const Rect2f rect = {0, 0, 200, 40};
        FrameAddText(id, u"first\nzweite", -1, &rect, 0, FRAME_TEXT_STYLE_DEFAULT, 0, 0, nullptr, &kept, 4);
        FrameTextRecord record = {u"third", 5, {0, 0, 200, 20}, FRAME_TEXT_ALIGN_BOTTOM, 0, 0, nullptr, nullptr};
        FrameAddTextRecord(id, &record);
    }, &frame);
    EXPECT_NE(dump.find(std::to_string(frame) + " 4 text 100.00 128.00 "), std::string::npos) << dump;
    EXPECT_NE(dump.find(" first\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find(std::to_string(frame) + " 4 text 100.00 114.00 "), std::string::npos) << dump;
    EXPECT_NE(dump.find(" zweite\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find(std::to_string(frame) + " 6 text 100.00 100.00 "), std::string::npos) << dump;
    ASSERT_EQ(kept.Count(), 2u);
    for (HGrModel model : kept)
        HandleClose(model);
}

// Without a style at or below the one asked for, the colour is transparent: the text lays out and
// measures, and draws nothing unless the caller gives a colour.
TEST_F(FrameFontTest, ATransparentStyleMeasuresButDrawsNothing) {
    FrameTextStyleSet(3, 0, 0, 0xFF112233, u"Late");
    EXPECT_EQ(FrameTextStyleRecord(2).color, 0u);
    const Rect2f rect = {0, 0, 200, 40};
    Coord2f size = {0, 0};
    FrameMeasureText(&size, Make(), u"ab\ncd", -1, &rect, 0, 2, 0, nullptr);
    EXPECT_FLOAT_EQ(size.y, 30);  // two lines of the default font's 14, two apart
    TArray<HGrModel> kept;
    const std::string dump = PaintedScene([&](FrameId id) {
        FrameAddText(id, u"hidden", -1, &rect, 0, 2, 0, 0, nullptr, &kept, 4);
        FrameAddText(id, u"given", -1, &rect, 0, 2, 0, 0xFF00FF00, nullptr, &kept, 4);
    });
    EXPECT_EQ(dump.find(" hidden\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find(" given\n"), std::string::npos) << dump;
    ASSERT_EQ(kept.Count(), 1u);
    HandleClose(kept[0]);
}

// ---- decodes ------------------------------------------------------------------------------------------

std::vector<std::string> s_decoded;

int DecodeProc(const FrameMsgHdr *hdr, void *data, void *result) {
    if (hdr->msgId == FRAME_MSG_TEXT_DECODED) {
        auto *msg = static_cast<FrameMsgTextDecoded *>(data);
        std::string text(StrUtf8Bytes(msg->text, StrLen(msg->text)) + 1, '\0');
        text.resize(StrToUtf8(text.data(), msg->text, unsigned(text.size())));
        s_decoded.push_back(std::to_string(hdr->frameId) + ":" + std::to_string(msg->value) + ":" + text);
    }
    return hdr->msgId == FRAME_MSG_GET_BASE ? 0 : FrameDefProc(hdr, data, result);
}

void NoDownload(unsigned) {}

class FrameDecodeTest : public FrameTestHost {
protected:
    void TearDown() override {
        TextReleaseBuffers();
        FrameTestHost::TearDown();
    }
    // The string file's path, registered for English before the file exists.
    void RegisterStrings() {
        TextSetDownloadProc(NoDownload, 4);
        const std::u16string path = TestU16(m_dir.File("en"));
        const char16_t *paths[] = {path.c_str()};
        TextSetLanguageFiles(LANGUAGE_ENGLISH, 1, paths);
        TextSetLanguage(LANGUAGE_ENGLISH);
    }
    // Writes the string file with the tool.
    void MakeStrings(const std::string &rows) {
        TestMakeStringFile(m_dir.File("en.txt"), m_dir.File("en"), rows);
    }
    void UpdateUntil(size_t count) {
        // The file is polled at 32 ms boundaries of the text clock; 1,000 steps stay far inside
        // the wait after which a missing file's requests end empty.
        for (unsigned i = 0; i < 1000 && s_decoded.size() < count; ++i) {
            TextUpdate(16);
            sched_yield();
        }
        ASSERT_EQ(s_decoded.size(), count);
    }
    CTestDir m_dir;
};

TEST_F(FrameDecodeTest, ANewerRequestReplacesThePendingOneAndCachedStringsArriveAtOnce) {
    RegisterStrings();
    s_decoded.clear();
    const FrameId frame = FrameCreate(0, 0, 0, DecodeProc, nullptr, nullptr);
    const std::string f = std::to_string(frame);
    // The file is missing until written below, so every request stays pending until then. A frame
    // destroyed with a request pending gets nothing.
    const FrameId gone = FrameCreate(0, 0, 0, DecodeProc, nullptr, nullptr);
    FrameDecodeText(gone, TextEncodeId(2), 7);
    FrameDestroy(gone);
    FrameDecodeText(frame, TextEncodeId(0), 7);
    FrameDecodeText(frame, TextEncodeId(1), 7);   // replaces the first
    FrameDecodeText(frame, TextEncodeId(0), 8);
    ASSERT_TRUE(s_decoded.empty());
    MakeStrings("0\tutf16\tfirst\n1\tutf16\tsecond\n2\tutf16\tthird\n");
    // Read through a handle of the test's own, so the decoder's open finds it ready.
    HFile file = FileOpen(TestU16(m_dir.File("en")).c_str(), FILE_OPEN_READ, nullptr);
    ASSERT_NE(file, nullptr);
    unsigned bytes;
    FileReleaseData(file, FileRead(file, &bytes));
    UpdateUntil(2);
    HandleClose(file);
    for (int i = 0; i < 100; ++i)
        TextUpdate(0);
    std::sort(s_decoded.begin(), s_decoded.end());
    EXPECT_EQ(s_decoded, (std::vector<std::string>{f + ":7:second", f + ":8:first"}));

    // Both strings are cached now: the frame has the text before the call returns.
    s_decoded.clear();
    FrameDecodeText(frame, TextEncodeId(1), 9);
    EXPECT_EQ(s_decoded, (std::vector<std::string>{f + ":9:second"}));

}

}  // namespace

}  // namespace FrameTextTestNs
