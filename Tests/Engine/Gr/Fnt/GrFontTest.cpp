/*
 * Checks fonts from measuring to drawing against an independent Python implementation that reads
 * the same glyph files. GrFontTest covers widths, range files that fail to load and the release of
 * idle ranges. FntPageTest reads the finished text pages back, puts their quads together on the
 * CPU and compares the pixels with the Python drawing; its last test follows the same quads
 * through a model to the recorded draw calls. Ranges load on first use and idle time is counted on
 * a clock that moves at GrFontEndFrame, so the order of measuring, advancing time and ending
 * frames matters in the idle test.
 */
#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "Base/Rtl/Time.h"
#include "Engine/Gr/Fnt/FntColor.h"
#include "Engine/Gr/Fnt/FntDefaultGlyphs.h"
#include "Engine/Gr/Fnt/FntPage.h"
#include "Engine/Gr/Fnt/GrFontInt.h"
#include "Engine/Gr/GrDeviceInt.h"
#include "Engine/Gr/GrMaterialInt.h"
#include "Engine/Gr/GrModelInt.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Tests/Engine/Gr/GrTextureFixture.h"

namespace {

std::string PyString(const std::u16string &text) {
    std::string out = "u'";
    char buf[16];
    for (char16_t ch : text) {
        snprintf(buf, sizeof(buf), "\\u%04x", (unsigned)ch);
        out += buf;
    }
    return out + "'";
}

// Puts the built-in glyphs and both range files into the test's directory, so that the engine and
// the Python script decode the same bytes.
class GrFontTest : public GrTextureTest {
protected:
    void SetUp() override {
        GrTextureTest::SetUp();
        m_builtin = m_dir.File("builtin.rng");
        TestWriteFile(m_builtin, std::string((const char *)g_fntDefaultGlyphs, g_fntDefaultGlyphBytes));
        for (const char *name : {"Latin1.rng", "Cyrillic.rng"})
            TestWriteFile(m_dir.File(name),
                          TestReadFile(TestDataPath((std::string("Fnt/") + name).c_str())));
    }
    void TearDown() override {
        // Default records each font it creates, so a test must not close one itself.
        for (HGrFont font : m_fonts)
            HandleClose(font);
        GrTextureTest::TearDown();
    }
    HGrFont Default() {
        m_fonts.push_back(GrFontCreateDefault());
        return m_fonts.back();
    }
    // The default font with the Latin-1 and Cyrillic range files.
    HGrFont Full() {
        HGrFont font = Default();
        // The end of a range is exclusive. Range 0 is the built-in one, so Latin-1 becomes range 1
        // and Cyrillic range 2, the indices the state checks use.
        GrFontAddRange(font, 0xA0, 0x180, TestU16(m_dir.File("Latin1.rng")).c_str());
        GrFontAddRange(font, 0x400, 0x460, TestU16(m_dir.File("Cyrillic.rng")).c_str());
        return font;
    }
    // Python: a Tools/Glyphs.py Font of the same ranges bound to `font`, then body.
    std::string Python(const std::string &body) {
        // The body runs after this preamble and sends its answer by writing to out, whose text is
        // returned. The script's font has both extra ranges even when the engine's font was made
        // by Default. Its ranges are keyed by their first character.
        std::string script =
            "import sys; sys.path.insert(0, '" + TestDataPath("../../Tools") +
            "'); import Glyphs\n"
            "def rng(p): return Glyphs.decode_range(open(p, 'rb').read())\n"
            "font = Glyphs.Font((18, 21), {33: rng('" + m_builtin + "'), 0xA0: rng('" +
            m_dir.File("Latin1.rng") + "'), 0x400: rng('" + m_dir.File("Cyrillic.rng") +
            "')})\n"
            "out = open(sys.argv[1], 'w')\n" + body;
        return TestPythonOutput(script.c_str());
    }
    // Returns how many characters fit into maxWidth. The line height 21 equals the cell height, so
    // one world unit is one pixel and widths compare directly with the Python ones.
    u32 Measure(HGrFont font, const std::u16string &text, float maxWidth, u32 flags,
                float *width = nullptr) {
        u32 chars = 0;
        float w = 0;
        GrFontMeasureText(font, text.c_str(), (u32)text.size(), maxWidth, 21.0f, flags, &chars,
                          &w);
        if (width)
            *width = w;
        return chars;
    }

    std::string m_builtin;
    std::vector<HGrFont> m_fonts;
};

// The samples cover overhanging pairs, mnemonic marks, repeated spaces, both extra ranges and a
// character that no range holds. IdleRangesAreReleasedAndLoadAgain takes the Cyrillic line by its
// index 4, so keep the order or change both.
const std::u16string kSamples[] = {
    u"Hello, World!",
    u"AVAWAY Today. fiji",
    u"_File __x_",
    u"a b  c\u00C6r\u00F8 \u00DCber",
    u"\u041F\u0440\u0438\u0432\u0435\u0442 \u043C\u0438\u0440",
    u"\u2603 outside every range",
};

TEST_F(GrFontTest, WidthsMatchThePythonPen) {
    HGrFont font = Full();
    u32 cell[2];
    GrFontGetCellSize(cell, font);
    EXPECT_EQ(cell[0], 18u);
    EXPECT_EQ(cell[1], 21u);
    std::string body, mine;
    for (const std::u16string &text : kSamples) {
        for (u32 flags : {0u, 1u, 2u}) {
            float width;
            u32 chars = Measure(font, text, 1e9f, flags, &width);
            // The second measurement has room for 60 pixels and checks where a line is cut; the
            // first has room for the whole text.
            u32 limited = Measure(font, text, 60.0f, flags);
            char line[64];
            snprintf(line, sizeof(line), "%u %u %u\n", chars, (u32)width, limited);
            mine += line;
            body += "w, n = font.measure(" + PyString(text) + ", " + std::to_string(flags) +
                    ")\nout.write('%d %d %d\\n' % (n, w, font.measure(" + PyString(text) + ", " +
                    std::to_string(flags) + ", 60)[1]))\n";
        }
    }
    // The questions for every sample and flag are collected first, so Python is started once.
    EXPECT_EQ(Python(body), mine);
    EXPECT_EQ(GrFontGetRangeState(font, 1), (u32)GR_FONT_RANGE_LOADED);
    // A character outside every range is laid out without a message.
    EXPECT_TRUE(m_log.Take().empty());
}

TEST_F(GrFontTest, RoomThatFitsNothing) {
    HGrFont font = Default();
    const std::u16string text = u"Wide";
    const float nan = std::nanf("");
    // NaN compares false with everything, so it shows that a width test written the wrong way
    // round would let text through.
    for (float maxWidth : {0.0f, -1.0f, -1e30f, nan}) {
        // The 99 proves that the width is written even when nothing fits.
        float width = 99;
        EXPECT_EQ(Measure(font, text, maxWidth, 0, &width), 0u) << maxWidth;
        EXPECT_EQ(width, 0.0f);
    }
    EXPECT_EQ(Measure(font, text, 1e30f, 0), 4u);
    // The mnemonic mark counts as a character that takes no room.
    EXPECT_EQ(Measure(font, u"_", 0.0f, GR_FONT_TEXT_MNEMONIC), 1u);
    // A world width at another line height scales.
    u32 chars;
    float width21, width42;
    GrFontMeasureText(font, text.c_str(), 4, 1e9f, 21.0f, 0, &chars, &width21);
    GrFontMeasureText(font, text.c_str(), 4, 1e9f, 42.0f, 0, &chars, &width42);
    EXPECT_EQ(width42, 2 * width21);
}

TEST_F(GrFontTest, MissingOrMalformedRangeFilesFailOnceAndLayOutAsSpaces) {
    struct Case {
        const char *what;
        std::string bytes;
    } cases[] = {
        {"missing", ""},
        {"unknown mode", std::string("\x00\x20\x00", 3)},
        {"span past the pixels", std::string("\x00\xF0\x01", 3)},
        {"past the end", std::string("\x21\x10\xE1", 3)},
        {"below the cell", std::string("\x2C\x10\x1F", 3)},
        {"too many records", ""},
    };
    // Six one-pixel mode-15 records for a range of five characters.
    cases[5].bytes.clear();
    for (int i = 0; i < 6; ++i)
        cases[5].bytes += std::string("\x00\xF0\x00", 3);
    for (const Case &c : cases) {
        HGrFont font = Default();
        std::string path = m_dir.File("bad.rng");
        remove(path.c_str());
        // A case with no bytes gets no file at all; that is how the missing file is made.
        if (c.bytes.size())
            TestWriteFile(path, c.bytes);
        // The range ends before 0x405 and so holds five characters, one fewer than the records of
        // the last case. A new font per case starts with an untried range.
        GrFontAddRange(font, 0x400, 0x405, TestU16(path).c_str());
        float width, spaceWidth;
        Measure(font, u"\u0401", 1e9f, 0, &width);
        Measure(font, u" ", 1e9f, 0, &spaceWidth);
        // A character whose range failed to load takes the room of a space.
        EXPECT_EQ(width, spaceWidth) << c.what;
        EXPECT_EQ(GrFontGetRangeState(font, 1), (u32)GR_FONT_RANGE_FAILED) << c.what;
        EXPECT_EQ(m_log.Take(), std::vector<std::string>{"Failed to load font range 0x400 - 0x405"})
            << c.what;
        // Another character of the failed range must not try the file again, so no second message
        // appears.
        Measure(font, u"\u0402", 1e9f, 0);
        EXPECT_TRUE(m_log.Take().empty()) << c.what;
    }
}

TEST_F(GrFontTest, IdleRangesAreReleasedAndLoadAgain) {
    HGrFont font = Full();
    // The font clock takes the context clock's value when a frame ends, so this gives a definite
    // start before the first measurement.
    GrFontEndFrame();
    u32 start = GrFontGetClock();
    EXPECT_EQ(GrFontGetRangeState(font, 2), (u32)GR_FONT_RANGE_NOT_LOADED);
    float before, after;
    Measure(font, kSamples[4], 1e9f, 0, &before);
    EXPECT_EQ(GrFontGetRangeState(font, 2), (u32)GR_FONT_RANGE_LOADED);
    // Being idle for exactly GR_FONT_IDLE_MS still keeps the range; the one millisecond added
    // below releases it.
    TimeAdvanceContextClock(GR_FONT_IDLE_MS);
    GrFontEndFrame();
    EXPECT_EQ(GrFontGetClock(), start + GR_FONT_IDLE_MS);
    GrFontReleaseIdlePages();
    EXPECT_EQ(GrFontGetRangeState(font, 2), (u32)GR_FONT_RANGE_LOADED);
    TimeAdvanceContextClock(1);
    GrFontEndFrame();
    GrFontReleaseIdlePages();
    EXPECT_EQ(GrFontGetRangeState(font, 2), (u32)GR_FONT_RANGE_RELEASED);
    // The built-in range and ranges never loaded stay as they are.
    EXPECT_EQ(GrFontGetRangeState(font, 0), (u32)GR_FONT_RANGE_BUILT_IN);
    EXPECT_EQ(GrFontGetRangeState(font, 1), (u32)GR_FONT_RANGE_NOT_LOADED);
    Measure(font, kSamples[4], 1e9f, 0, &after);
    EXPECT_EQ(GrFontGetRangeState(font, 2), (u32)GR_FONT_RANGE_LOADED);
    // The range loaded again from its file must lay the text out exactly as before.
    EXPECT_EQ(after, before);
}

// ---- text pages, read back and put together on the CPU -------------------------------------------

struct Composite {
    u32 width = 0, height = 0;
    // Row after row, width entries each.
    std::vector<int> alpha;  // -1 where no quad covers
};

class FntPageTest : public GrFontTest {
protected:
    // Samples every page texture by nearest texel over its quads, one text pixel per world unit
    // (pixel centres on whole coordinates), rows counted down from the line's top.
    Composite Draw(HGrFont font, const std::u16string &text, const float clip[4], u32 flags,
                   u32 *bands) {
        CIGrFont *fontPtr = IGrFontResolve(font);
        const Coord3f origin{0, 0, 0};
        const u8 colour[4] = {255, 255, 255, 255};
        FntTextPages pages;
        // Height 21 at the origin makes a text pixel one world unit, with the line's top at y =
        // 21.
        IGrFontBuildPages(fontPtr, text.c_str(), (u32)text.size(), 21.0f, &origin, clip, colour,
                          flags, &pages);
        *bands = pages.bandCount;
        Composite out;
        out.height = 21;
        out.width = 1024;
        out.alpha.assign(out.width * out.height, -1);
        // pageEnds has one entry more than there are pages: page p owns the vertices from
        // pageEnds[p] up to pageEnds[p + 1].
        for (u32 p = 0; p + 1 < pages.pageEnds.size(); ++p) {
            std::vector<u32> sheet(256 * 256);
            // Reads the page back as 32-bit pixels, whatever its own format, with 256 * 4 bytes to
            // a row.
            DdiTextureBlt(IGrTextureGetId(pages.textures[p]), sheet.data(), GR_FORMAT_ARGB8888,
                          256 * 4, 0);
            for (u32 q = pages.pageEnds[p]; q < pages.pageEnds[p + 1]; q += 4) {
                const FntVertex *v = &pages.vertices[q];
                // Vertex 0 is the top left, 1 the top right and 2 the bottom left, so both sizes
                // come out positive.
                float quadW = v[1].x - v[0].x, quadH = v[0].y - v[2].y;
                // Starts at the first whole column inside the quad and stops before its right
                // edge, so a column where two quads meet is written by the right one.
                for (u32 X = (u32)ceilf(v[0].x); (float)X < v[0].x + quadW; ++X) {
                    float t = ((float)X - v[0].x) / quadW;
                    // Goes from the position in the quad to a texel: if u runs from 0 to 100 / 256
                    // over 100 columns, column 50 gives t = 0.5 and texel 50.
                    u32 tx = (u32)floorf((v[0].u + t * (v[1].u - v[0].u)) * 256);
                    for (u32 Y = 0; (float)Y < quadH; ++Y) {
                        float s = (float)Y / quadH;
                        u32 ty = (u32)floorf((v[0].v + s * (v[2].v - v[0].v)) * 256);
                        // World y grows upwards and rows grow downwards: a quad whose top is at y
                        // = 15 starts at row 6.
                        u32 row = (u32)(21.0f - v[0].y) + Y;
                        out.alpha[row * out.width + X] = (int)(sheet[ty * 256 + tx] >> 24);
                    }
                }
            }
        }
        return out;
    }
    // The Python drawing of the same line, as rows of intensities.
    std::vector<std::vector<int>> Reference(const std::u16string &text, u32 flags) {
        // The script writes one line of text per pixel row, with numbers parted by spaces, which
        // the loop below splits again.
        std::string rows = Python("for row in font.draw(" + PyString(text) + ", " +
                                  std::to_string(flags) +
                                  "):\n    out.write(' '.join(map(str, row)) + '\\n')\n");
        std::vector<std::vector<int>> out;
        size_t at = 0;
        while (at < rows.size()) {
            size_t end = rows.find('\n', at);
            std::vector<int> row;
            std::string line = rows.substr(at, end - at);
            for (size_t i = 0; i < line.size();) {
                // The last number has no space after it, so the line's end closes it.
                size_t next = line.find(' ', i);
                if (next == std::string::npos)
                    next = line.size();
                row.push_back(std::stoi(line.substr(i, next - i)));
                i = next + 1;
            }
            out.push_back(row);
            at = end + 1;
        }
        return out;
    }
    // The expected intensity takes the trip to four bits of alpha and back, because the text pages
    // do not keep all eight bits. Comparing the raw value would fail on rounding alone.
    static int Alpha4444(int intensity) {
        u32 packed = ImgFmtConvertPixel(GR_FORMAT_ARGB4444, GR_FORMAT_ARGB8888,
                                        (u32)intensity << 24 | 0xFFFFFF);
        return (int)(ImgFmtConvertPixel(GR_FORMAT_ARGB8888, GR_FORMAT_ARGB4444, packed) >> 24);
    }
    // Screen column X shows text column X - 1 (a band starts one column left of its text).
    void ExpectSame(const Composite &got, const std::vector<std::vector<int>> &want, u32 firstX,
                    u32 lastX) {
        // An assertion in a helper leaves just the helper; the caller goes on.
        ASSERT_EQ(want.size(), 21u);
        u32 mismatches = 0;
        for (u32 Y = 0; Y < 21; ++Y) {
            for (u32 X = firstX; X < lastX; ++X) {
                // Column 0 and columns past the row's end count as empty text. The test for X >= 1
                // must come first, since X - 1 is unsigned.
                int text = X >= 1 && X - 1 < want[Y].size() ? want[Y][X - 1] : 0;
                // A pixel no quad covers holds -1, which equals no intensity, so a gap counts as a
                // mismatch even where the text is empty.
                int have = got.alpha[Y * got.width + X];
                // Each mismatch is counted but the first eight are printed, so a wholly wrong line
                // does not flood the log.
                if (have != Alpha4444(text) && mismatches++ < 8)
                    ADD_FAILURE() << "row " << Y << " column " << X << ": " << have << " for "
                                  << text;
            }
        }
        EXPECT_EQ(mismatches, 0u);
    }
};

TEST_F(FntPageTest, LinesMatchThePythonLayout) {
    HGrFont font = Full();
    const float open[4] = {-1e6f, -1e6f, 1e6f, 1e6f};
    struct Case {
        std::u16string text;
        u32 flags;
        u32 bands;
    } cases[] = {
        {u"The quick brown fox jumps over the lazy dog, twice: AVA WAY", 0, 0},
        {u"_File", GR_FONT_TEXT_MNEMONIC, 1},
        {u"a__b", GR_FONT_TEXT_MNEMONIC, 1},
        {u"Strike", GR_FONT_TEXT_STRIKE, 1},
        {u"Under", GR_FONT_TEXT_UNDERLINE, 1},
    };
    for (const Case &c : cases) {
        u32 bands;
        Composite got = Draw(font, c.text, open, c.flags, &bands);
        // Zero bands in the table asks for at least two, not an exact number, so the long line
        // must cross a band border.
        if (c.bands)
            EXPECT_EQ(bands, c.bands);
        else
            EXPECT_GE(bands, 2u);
        std::vector<std::vector<int>> want = Reference(c.text, c.flags);
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
        // Text column 0 appears at screen column 1, so the range from 1 to the width plus 1 covers
        // the whole line.
        ExpectSame(got, want, 1, (u32)want[0].size() + 1);
    }
}

TEST_F(FntPageTest, AClippedLineShowsOnlyItsVisiblePart) {
    HGrFont font = Full();
    const std::u16string text = u"Clipped on both sides of the line";
    const float clip[4] = {10, -100, 100, 100};
    u32 bands;
    Composite got = Draw(font, text, clip, 0, &bands);
    EXPECT_EQ(bands, 1u);
    for (u32 Y = 0; Y < 21; ++Y) {
        // The clip runs from 10 to 100, so columns 9 and 101 must stay uncovered.
        EXPECT_EQ(got.alpha[Y * got.width + 9], -1);
        EXPECT_EQ(got.alpha[Y * got.width + 101], -1);
    }
    // Compares columns 11 to 99; the two columns on the clip's edges are left out.
    ExpectSame(got, Reference(text, 0), 11, 100);
}

TEST_F(FntPageTest, TextModelsDrawThePageQuadsInLayerSix) {
    ASSERT_TRUE(Create());
    GrTransformResetForTest();
    // World x and y straight onto clip space: x / 512 - 1, y / 32 - 1, z / 10.
    GrTransformSetIdentity(GR_TRANSFORM_VIEW);
    // Left, bottom, right, top of the view; with depth 10 this gives the scales used for the
    // expected vertices below.
    const float screen[4] = {0, 0, 1024, 64};
    GrTransformSetIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformOrtho(GR_TRANSFORM_PROJECTION, screen, 10);

    HGrFont font = Full();
    const Coord3f origin{3, 20, 2};
    const u8 colour[4] = {255, 255, 255, 255};
    struct Case {
        std::u16string text;
        float clip[4];
    } cases[] = {
        {u"The quick brown fox jumps over the lazy dog, twice: AVA WAY", {-1e6f, -1e6f, 1e6f, 1e6f}},
        {u"Clipped on both sides of the line", {10, -100, 100, 100}},
        // Nothing to draw: a model without submodels.
        {u"", {-1e6f, -1e6f, 1e6f, 1e6f}},
    };
    // Starts the frame's build count at zero for the check after the loop.
    GrFontEndFrame();
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
        FntTextPages want;
        // The pages built directly are the reference; the model gets the same arguments and must
        // yield the same quads.
        IGrFontBuildPages(IGrFontResolve(font), c.text.c_str(), (u32)c.text.size(), 21.0f, &origin,
                          c.clip, colour, 0, &want);
        // Taken after the reference pages exist, so that handles they may hold do not count
        // against the model.
        const unsigned handles = HandleGetAllocCount();
        HGrModel model = GrFontBuildModel(font, c.text.c_str(), (u32)c.text.size(), 21.0f, &origin,
                                          c.clip, colour, 0);
        EXPECT_EQ(HandleGetAllocCount(), handles + 1);
        CIGrModel *ptr = GrModelFromHandle(model);
        // One submodel for each page; empty text has no pages and so none.
        ASSERT_EQ(ptr->m_submodel.Count(), (u32)want.textures.size());
        for (const GrSubmodel &sub : ptr->m_submodel) {
            const CGrShaderData *data = sub.material->m_shader->m_data;
            ASSERT_TRUE(data);
            EXPECT_EQ(data->m_texOp, (std::vector<u32>{7}));
            EXPECT_EQ(data->m_texFlags, (std::vector<u32>{0x19A}));
        }
        GrModelSetView(model);

        float *layers = GrDeviceResolve(nullptr)->m_layerTriangles;
        const float before = layers[6];
        // Clears the record so that it holds just the draws of this model.
        DdiRecordClearLog();
        GrDeviceRenderModels(nullptr, 1, &model, 0);
        GrDeviceEndSubFrame(nullptr);
        const std::vector<DdiRecordDraw> &draws = DdiRecordGetDraws();
        // Each band is one quad, which adds two triangles to layer 6.
        EXPECT_EQ(layers[6] - before, 2.0f * (float)want.bandCount);
        ASSERT_EQ(draws.size(), want.textures.size());
        for (const DdiRecordDraw &draw : draws) {
            // The page comes from the draw's submodel index, not from its place in the record, so
            // the check does not depend on draw order.
            u32 p = draw.submodel;
            ASSERT_LT(p + 1, want.pageEnds.size());
            u32 first = want.pageEnds[p], count = want.pageEnds[p + 1] - first;
            // Four clip coordinates are recorded for each vertex.
            ASSERT_EQ(draw.clip.size(), 4u * count) << "page " << p;
            for (u32 i = 0; i < count; ++i) {
                const FntVertex &v = want.vertices[first + i];
                // The origin's x of 3 lands at 3 / 512 - 1, about -0.994, and its z of 2 at 0.2; w
                // stays 1 because the projection is orthographic.
                const float expected[4] = {v.x / 512 - 1, v.y / 32 - 1, v.z / 10, 1};
                for (u32 k = 0; k < 4; ++k)
                    EXPECT_NEAR(draw.clip[4 * i + k], expected[k], 1e-5f)
                        << "page " << p << " vertex " << i << " element " << k;
            }
        }
        HandleClose(model);
        // Closing the model must return everything it allocated, down to the count from before it
        // was built.
        EXPECT_EQ(HandleGetAllocCount(), handles);
    }
    // Each model built counts towards the frame; the frame's end starts again.
    EXPECT_EQ(IGrFontCountBuild(), (u32)std::size(cases) + 1);
    GrFontEndFrame();
    // IGrFontCountBuild counts its own call, so a fresh frame answers 1, and the three models
    // above made it answer 4. The reference pages did not count.
    EXPECT_EQ(IGrFontCountBuild(), 1u);
    // A death test runs its statement in a child process, so the failed assertion does not end
    // this one. A height of zero is refused.
    EXPECT_DEATH(GrFontBuildModel(font, u"x", 1, 0, &origin, cases[0].clip, colour, 0),
                 "height > 0");
    // A null text is refused even with a valid height.
    EXPECT_DEATH(GrFontBuildModel(font, nullptr, 1, 21, &origin, cases[0].clip, colour, 0), "text");
}

}  // namespace
