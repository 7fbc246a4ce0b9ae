/*
 * Checks the markup text at three levels: the reader of a single tag, the layout of a whole text,
 * and the control that shows it. Reader tests compare the token, the parameters, the rest of the
 * text and the logged error lines. Layout tests pass callbacks that record fixed-width text runs
 * and images, so that expected positions can be worked out by hand. Control tests deliver a
 * decoded text by message, then look at notifications, child frames and scene dumps. Reader and
 * layout also run under the frame test host, because tags can name text styles that have to be
 * registered first.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlTextBtn.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Tests/Engine/Controls/CtlTestHost.h"

namespace CtlTextMlTestNs {

namespace {

// The buffer gets one byte more than the counted UTF-8 bytes, as room for a terminator, and is
// then cut to the length StrToUtf8 returns.
std::string Utf8(const std::u16string &s) {
    std::string out(StrUtf8Bytes(s.c_str(), unsigned(s.size())) + 1, '\0');
    out.resize(StrToUtf8(out.data(), s.c_str(), unsigned(out.size())));
    return out;
}

// The error lines logged while it lives.
class LogCapture {
public:
    // The queue belongs to this object: created here and destroyed with it, so the capture covers
    // the enclosing scope of a test.
    LogCapture() : m_queue(LogQueueCreate(0)) {}
    ~LogCapture() { LogQueueDestroy(m_queue); }
    // Empties the queue, dropping lines of other severities on the way, so a later call returns
    // just what was logged since.
    std::vector<std::string> Take() {
        std::vector<std::string> out;
        unsigned severity;
        while (const char16_t *text = LogQueueRead(m_queue, &severity))
            if (severity == LOG_TYPE_ERROR)
                out.push_back(Utf8(text));
        return out;
    }

private:
    LogQueue m_queue;
};

// The parser and layout run with the frame system started (text styles, the pixel grid).
class CtlTextMlHost : public FrameTestHost {};

// ---- the tag reader --------------------------------------------------------------------------------------

struct TagCase {
    const char16_t *text;
    // For paired tags such as b the open or close flag is combined with the tag's id; br, quote
    // and img come as the bare id.
    u32 token;
    // The expected specifiedParams, one bit for each parameter id that was read with a valid
    // value.
    u32 mask;
    u32 value;        // "=" when given
    const char *rest; // what follows the tag
};

TEST_F(CtlTextMlHost, ReadTagNamesParametersAndValueForms) {
    const u32 kOpen = CTL_TEXTML_TOKEN_OPEN, kClose = CTL_TEXTML_TOKEN_CLOSE;
    const u32 V = 1u << CTL_TEXTML_PARAM_VALUE;
    // A "#" colour has six digits and gets an opaque alpha, so #32F00d becomes 0xFF32F00D, while a
    // 0x number is taken as it stands. Decimal 99999999999 does not fit 32 bits and saturates at
    // 0xFFFFFFFF. A value that cannot be read leaves its bit clear, but the tag still counts.
    const TagCase cases[] = {
        {u"<br>x", CTL_TEXTML_TAG_BR, 0, 0, "x"},
        {u"<BR>x", CTL_TEXTML_TAG_BR, 0, 0, "x"},
        {u"<brx>x", CTL_TEXTML_TAG_BRX, 0, 0, "x"},
        {u"<bRX>", CTL_TEXTML_TAG_BRX, 0, 0, ""},
        {u"<b>", kOpen | CTL_TEXTML_TAG_B, 0, 0, ""},
        {u"</B>", kClose | CTL_TEXTML_TAG_B, 0, 0, ""},
        {u"<c=@Warning>", kOpen | CTL_TEXTML_TAG_C, V, 0xFFED0002, ""},
        {u"<c=@warning>", kOpen | CTL_TEXTML_TAG_C, V, 0xFFED0002, ""},
        {u"<c=#32F00d>", kOpen | CTL_TEXTML_TAG_C, V, 0xFF32F00D, ""},
        {u"<c=0xff00ff00>", kOpen | CTL_TEXTML_TAG_C, V, 0xFF00FF00, ""},
        {u"<c=0x>", kOpen | CTL_TEXTML_TAG_C, V, 0, ""},
        {u"<c=0x123456789>", kOpen | CTL_TEXTML_TAG_C, V, 0x12345678, ""},  // the ninth digit is no parameter
        {u"<c=@Nothing>", kOpen | CTL_TEXTML_TAG_C, 0, 0, ""},
        {u"<c=#12345g>", kOpen | CTL_TEXTML_TAG_C, 0, 0, ""},
        {u"<a=99999999999>", kOpen | CTL_TEXTML_TAG_A, V, 0xFFFFFFFF, ""},
        {u"<a=12,5>", kOpen | CTL_TEXTML_TAG_A, V, 12, ""},
        {u"<a=7 =8>", kOpen | CTL_TEXTML_TAG_A, V, 7, ""},           // the second is redundant
        {u"<quote=3><b>x", CTL_TEXTML_TAG_QUOTE, V, 3, "<b>x"},
        {u"<font=$Body>", kOpen | CTL_TEXTML_TAG_FONT, V, 0, ""},
        {u"<font=$Missing>", kOpen | CTL_TEXTML_TAG_FONT, 0, 0, ""},
        {u"<zz>x", CTL_TEXTML_TOKEN_NONE, 0, 0, "x"},
        {u"<b", kOpen | CTL_TEXTML_TAG_B, 0, 0, ""},
        {u"<indent bogus=1>", kOpen | CTL_TEXTML_TAG_INDENT, 0, 0, ""},
    };
    // Registers the style that "$Body" has to find as 0; "$Missing" has no such entry and leaves
    // the value bit clear.
    FrameTextStyleSet(0, 0, 0, 0xFFF0F0F0u, u"Body");
    LogCapture log;
    for (const TagCase &c : cases) {
        const char16_t *s = c.text;
        u32 token;
        CtlTextMlTagParams params;
        CtlTextMl::ReadTag(&s, &token, &params);
        const std::string name = Utf8(c.text);
        EXPECT_EQ(token, c.token) << name;
        EXPECT_EQ(params.specifiedParams, c.mask) << name;
        // Without its bit the value has no meaning, so it is compared only when the case expects
        // one.
        if (c.mask & V) {
            EXPECT_EQ(params.value, c.value) << name;
        }
        // ReadTag moves the pointer past the tag, and the layout goes on from there. For "<b",
        // which has no end, it stops at the end of the text.
        EXPECT_EQ(Utf8(s), c.rest) << name;
    }
}

TEST_F(CtlTextMlHost, ReadTagImageParametersAndLogLines) {
    LogCapture log;
    const char16_t *s = u"<IMG HALIGN=Right artSize=( 64 , 0x20 ) consumeV=1 fileId=42 size=(32,16) textFlow=0 "
                        u"viewPos=(1,2) viewSize=(3,4) =5 color=#FFFFFF hoverColor=@Quest text=two words>rest";
    u32 token;
    CtlTextMlTagParams p;
    CtlTextMl::ReadTag(&s, &token, &p);
    EXPECT_EQ(token, CTL_TEXTML_TAG_IMG);
    // Twelve parameters are given, "=5" among them, so the twelve lowest bits are set.
    EXPECT_EQ(p.specifiedParams, 0xFFFu);
    EXPECT_EQ(p.halign, 3u);
    EXPECT_EQ(p.artSize.x, 64);
    // Written as 0x20: coordinates accept hexadecimal numbers, and blanks around them.
    EXPECT_EQ(p.artSize.y, 32);
    EXPECT_EQ(p.consumeV, 1u);
    EXPECT_EQ(p.fileId, 42u);
    EXPECT_EQ(p.size.x, 32);
    EXPECT_EQ(p.size.y, 16);
    EXPECT_EQ(p.textFlow, 0u);
    EXPECT_EQ(p.viewPos.y, 2);
    EXPECT_EQ(p.viewSize.x, 3);
    EXPECT_EQ(p.value, 5u);
    EXPECT_EQ(p.color, 0xFFFFFFFFu);
    EXPECT_EQ(p.hoverColor, 0xFF00FF00u);
    // The space does not end this value; it runs up to the closing bracket.
    EXPECT_EQ(std::u16string(p.text), u"two words");
    EXPECT_EQ(std::u16string(s), u"rest");
    EXPECT_TRUE(log.Take().empty());

    // Each problem is one error line, cut after its first ">".
    struct Case {
        const char16_t *text;
        std::vector<std::string> lines;
    };
    // A bad value can log two lines: first the converter that failed, with the place where it
    // stopped, then ConvertParamSeries with the start of the value. For "size=(1)" the first
    // context begins at ")" and the second at "(1)".
    const Case cases[] = {
        {u"<zz>x<b>", {"CtlTextMl::Markup() ERROR: Invalid tag name detected. Context: \"<zz>"}},
        // A tag the text ends inside: the rest is the context, and the line ends whole.
        {u"<zz x", {"CtlTextMl::Markup() ERROR: Invalid tag name detected. Context: \"<zz x\"."}},
        {u"<b nope=1>", {"CtlTextMl::ConvertParamSeries() ERROR: Invalid parameter name detected. Context: \"nope=1>"}},
        // The name of a redundant parameter is passed over: its value is read as the next name.
        {u"<a =1 =2>",
         {"CtlTextMl::ConvertParamSeries() WARNING: Redundant tag parameter found and ignored. Full Context: \"=2>",
          "CtlTextMl::ConvertParamSeries() ERROR: Invalid parameter name detected. Context: \"2>"}},
        {u"<img halign=up>", {"CtlTextMl::ConvertParamSeries() ERROR: Unknown alignment name detected. Context: \"up>"}},
        {u"<a color=#12>",
         {"CtlTextMl::ConvertParamUnsigned() ERROR: A non-hex character was found in some text that should be a set "
          "of six hex digits. Both upper and lower case letters are accepted. Example of a correct number: "
          "\"#32F00d\". Context: \"#12>",
          "CtlTextMl::ConvertParamSeries() ERROR: Invalid color detected. Context: \"#12>"}},
        {u"<img size=32>",
         {"CtlTextMl::ConvertParamCoordinateFloat() ERROR: Coordinates must begin with a left parenthesis. Example: "
          "\"(200, 100)\" Context: \"32>",
          "CtlTextMl::ConvertParamSeries() ERROR: Invalid coordinate format detected. Context: \"32>"}},
        {u"<img size=(1)>",
         {"CtlTextMl::ConvertParamCoordinateFloat() ERROR: 2 dimensions were expected, but only 1 dimension(s) could "
          "be parsed out. Context: \")>",
          "CtlTextMl::ConvertParamSeries() ERROR: Invalid coordinate format detected. Context: \"(1)>"}},
        {u"<img size=(1,2,3)>",
         {"CtlTextMl::ConvertParamCoordinateFloat() ERROR: 2 dimensions were expected, but the coordinate's end was "
          "not found after 2 dimensions were parsed out. Context: \",3)>",
          "CtlTextMl::ConvertParamSeries() ERROR: Invalid coordinate format detected. Context: \"(1,2,3)>"}},
        {u"<img size=(1 2)>",
         {"CtlTextMl::ConvertParamCoordinateFloat() ERROR: A dimension delimeter was expected, but could not be "
          "found. Context: \"2)>",
          "CtlTextMl::ConvertParamSeries() ERROR: Invalid coordinate format detected. Context: \"(1 2)>"}},
        {u"<c=@Bogus>", {"CtlTextMl::ConvertParamSeries() ERROR: Invalid unsigned integer detected. Context: \"@Bogus>"}},
        {u"<a=1.5>",
         {"CtlTextMl::ConvertParamUnsigned() WARNING: An unexpected digit separator was found inside of text for an "
          "unsigned integer. If this is because of a numerical substitution being made during text decoding, please "
          "use \"[nosep]\" to remove these digit serperators. Context: \".5>",
          "CtlTextMl::ConvertParamSeries() ERROR: Invalid parameter name detected. Context: \".5>"}},
    };
    for (const Case &c : cases) {
        const char16_t *t = c.text;
        CtlTextMl::ReadTag(&t, &token, &p);
        // Take empties the log, so a case sees its own lines and none of an earlier one.
        EXPECT_EQ(log.Take(), c.lines) << Utf8(c.text);
    }
}

// The tags a layout meets, read as the layout reads them: quoted characters are skipped.
std::vector<std::string> WalkTags(const std::u16string &text) {
    std::vector<std::string> out;
    const char16_t *s = text.c_str(), *end = s + text.size();
    // Units still to be passed over as literal text; 0xFFFFFFFF stands for a quote without a
    // count, which runs to the end.
    u32 quoted = 0;
    // Writes the units as hexadecimal numbers with blanks between them, "ab" as "61 62", and an
    // empty text as "-", so that the column is never blank.
    auto hex = [](const char16_t *t) {
        std::string h;
        char buf[8];
        for (; *t; ++t) {
            snprintf(buf, sizeof(buf), "%s%x", h.empty() ? "" : " ", unsigned(*t));
            h += buf;
        }
        return h.empty() ? std::string("-") : h;
    };
    while (s < end) {
        if (*s == u'<' && !quoted) {
            u32 token;
            CtlTextMlTagParams p;
            CtlTextMl::ReadTag(&s, &token, &p);
            // A parameter field counts only when its bit is set. The output therefore prints 0 for
            // those that were not given.
            const auto has = [&](u32 id) { return (p.specifiedParams >> id) & 1; };
            if (token == CTL_TEXTML_TAG_QUOTE)
                quoted = has(CTL_TEXTML_PARAM_VALUE) ? p.value : 0xFFFFFFFFu;
            char line[512];
            const auto f = [&](u32 id, float v) { return has(id) ? v : 0.0f; };
            // The line is compared as a string with the reference reader's output, so field order
            // and number format have to stay the same on both sides. Nine significant digits are
            // enough to tell any two floats apart.
            snprintf(line, sizeof(line), "G %u %u %u %u %u %u %u %u %u %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g ",
                     token, p.specifiedParams, has(CTL_TEXTML_PARAM_VALUE) ? p.value : 0,
                     has(CTL_TEXTML_PARAM_HALIGN) ? p.halign : 0, has(CTL_TEXTML_PARAM_CONSUME_V) ? p.consumeV : 0,
                     has(CTL_TEXTML_PARAM_FILE_ID) ? p.fileId : 0, has(CTL_TEXTML_PARAM_TEXT_FLOW) ? p.textFlow : 0,
                     has(CTL_TEXTML_PARAM_COLOR) ? p.color : 0, has(CTL_TEXTML_PARAM_HOVER_COLOR) ? p.hoverColor : 0,
                     f(CTL_TEXTML_PARAM_SIZE, p.size.x), f(CTL_TEXTML_PARAM_SIZE, p.size.y),
                     f(CTL_TEXTML_PARAM_ART_SIZE, p.artSize.x), f(CTL_TEXTML_PARAM_ART_SIZE, p.artSize.y),
                     f(CTL_TEXTML_PARAM_VIEW_POS, p.viewPos.x), f(CTL_TEXTML_PARAM_VIEW_POS, p.viewPos.y),
                     f(CTL_TEXTML_PARAM_VIEW_SIZE, p.viewSize.x), f(CTL_TEXTML_PARAM_VIEW_SIZE, p.viewSize.y));
            out.push_back(line + (has(CTL_TEXTML_PARAM_TEXT) ? hex(p.text) : std::string("-")));
            continue;
        }
        if (quoted) {
            // A quote may be longer than the text: with 99 asked for and 5 units left, 5 are
            // skipped.
            const u32 n = u32(std::min<size_t>(quoted, size_t(end - s)));
            s += n;
            // A quote without a count has taken the whole rest by now, so it is switched off
            // instead of counted down.
            quoted = quoted == 0xFFFFFFFFu ? 0 : quoted - n;
            continue;
        }
        while (s < end && *s != u'<')
            ++s;
    }
    return out;
}

// A reference reader written from the language's tables agrees with the parser on generated
// texts: every tag, every value form, mixed case, errors and quotes.
TEST_F(CtlTextMlHost, ReadTagAgreesWithTheReferenceReader) {
    FrameTextStyleSet(0, 0, 0, 0xFFF0F0F0u, u"Body");
    // Runs MarkupRef from the Tools directory in Python; its output supplies the texts together
    // with the tags expected in them.
    const std::string script = std::string("import sys\nsys.path.insert(0, '") + VY_SOURCE_DIR +
                               "/Tools')\nimport MarkupRef\nMarkupRef.main()\n";
    std::istringstream in(TestPythonOutput(script.c_str()));
    LogCapture log;
    std::string line;
    std::u16string text;
    std::vector<std::string> want;
    unsigned texts = 0, tags = 0;
    // The output is read line by line: "T" starts a text given as hexadecimal units, each "G" adds
    // one expected tag, and "E" closes the text and compares it with what WalkTags finds.
    while (std::getline(in, line)) {
        if (line.rfind("T ", 0) == 0) {
            text.clear();
            // A lone "-" is an empty text and adds no unit.
            std::istringstream units(line.substr(2));
            std::string unit;
            while (units >> unit)
                if (unit != "-")
                    text += char16_t(std::stoul(unit, nullptr, 16));
            want.clear();
        } else if (line.rfind("G ", 0) == 0) {
            want.push_back(line);
        } else if (line == "E") {
            EXPECT_EQ(WalkTags(text), want) << Utf8(text);
            ++texts;
            tags += unsigned(want.size());
        }
    }
    // If the script printed nothing, the loop would compare nothing and pass. The two counts rule
    // that out.
    EXPECT_EQ(texts, 500u);
    EXPECT_GT(tags, 2000u);
    // Errors are expected in these texts, and their wording is not compared here.
    log.Take();
}

// ---- the layout engine on fixed-width characters ----------------------------------------------------------

constexpr float kAdvance = 10;  // per character
constexpr float kLine = 16;     // line height

// A run of characters on one line in one style. In its box y grows upwards: y1 is the top edge and
// y0 lies kLine below it.
struct Piece {
    std::string text;
    CtlTextMlStyle style;
    Rect2f box;
};
struct Placed {
    Rect2f rect;
    HGrMaterial material;
};
// Collects what a layout emits. Markup hands its address to both callbacks as their untyped last
// argument.
struct Recorder {
    std::vector<Piece> pieces;
    std::vector<Placed> images;
};

// Lays characters out kAdvance apart, breaking lines at the rect's right edge.
void FixedText(const CtlTextMlStyle *style, const Rect2f *rect, Coord2f *offset, Rect2f *bounds, u32 *charCount,
               const char16_t *text, void *param) {
    auto *rec = static_cast<Recorder *>(param);
    *bounds = {1, 1, 0, 0};
    // Counts the characters dealt with. On entry *charCount is the number offered; on return it
    // tells the caller where to resume. The offset is the pen position from the rect's top left
    // corner, and it is read and written as well, so a run continues where the last one stopped.
    u32 n = 0;
    std::u16string line;
    // Records the characters gathered so far. The pen already stands behind them, so the box
    // reaches back from it: three characters from offset 0 leave the pen at 30 and give a box from
    // 0 to 30.
    auto flush = [&] {
        if (line.empty())
            return;
        const float top = rect->y1 + offset->y;
        const float x1 = rect->x0 + offset->x;
        const Rect2f box = {x1 - kAdvance * float(line.size()), top - kLine, x1, top};
        rec->pieces.push_back({Utf8(line), *style, box});
        // The bounds start inverted, with x0 at 1 and x1 at 0, to mean empty. The first box
        // replaces them; later ones are merged in.
        if (bounds->x0 > bounds->x1)
            *bounds = box;
        bounds->x0 = std::min(bounds->x0, box.x0);
        bounds->y0 = std::min(bounds->y0, box.y0);
        bounds->x1 = std::max(bounds->x1, box.x1);
        bounds->y1 = std::max(bounds->y1, box.y1);
        line.clear();
    };
    // Records the current run before testing for room, so it is kept even when no further line
    // fits.
    auto nextLine = [&] {
        flush();
        // The next line must fit whole: its top lies 18 lower and its bottom another 16, hence 34.
        // In a rect 40 high the first check leaves 6 and passes; after that step it gives -12 and
        // the layout stops.
        if (rect->y1 + offset->y - 2 * kLine - 2 < rect->y0)
            return false;
        offset->y -= kLine + 2;
        offset->x = 0;
        return true;
    };
    // A line feed ends its line; the next line starts only with the next character.
    bool pendingLine = false;
    for (; n < *charCount; ++n) {
        if (pendingLine || rect->x0 + offset->x + kAdvance > rect->x1) {
            // The character at n has not been placed, so it stays out of the count and the caller
            // can offer it again.
            if (!nextLine())
                break;
            pendingLine = false;
        }
        // The line feed itself is consumed, but the pen moves down only when another character
        // follows. A line feed at the end of the text thus adds no empty line.
        if (text[n] == u'\n') {
            flush();
            pendingLine = true;
            continue;
        }
        // Also reached right after a line break without a new width check, so a line takes at
        // least one character and the loop advances even in a rect narrower than kAdvance.
        line += text[n];
        offset->x += kAdvance;
    }
    flush();
    *charCount = n;
}

// Takes the position as the lower left corner and adds the size to get the rect. The style and the
// remaining coordinates are not recorded.
void RecordImage(const CtlTextMlStyle *, HGrMaterial material, const Coord2f *pos, const Coord2f *size,
                 const Coord2f *, const Coord2f *, const Coord2f *, void *param) {
    static_cast<Recorder *>(param)->images.push_back({{pos->x, pos->y, pos->x + size->x, pos->y + size->y}, material});
}

// A number dressed up as a handle, for comparing which image was chosen; the recording callbacks
// do not look behind it.
HGrMaterial FakeMaterial(uintptr_t n) {
    return reinterpret_cast<HGrMaterial>(n);
}

// Lays the text out from the origin, so the first line's top is at y = height. The default 200 x
// 400 gives 20 characters to a line. Image indices 0 and 1 map to the handles 0x100 and 0x200.
Recorder Lay(const char16_t *text, float width = 200, float height = 400, Rect2f *outBounds = nullptr,
             unsigned imageCount = 2) {
    Recorder rec;
    CtlTextMlStyle base;
    CtlTextMlDefaultStyle(&base);
    const HGrMaterial images[] = {FakeMaterial(0x100), FakeMaterial(0x200)};
    const Rect2f rect = {0, 0, width, height};
    Rect2f bounds;
    CtlTextMl::Markup(&base, kLine, &rect, outBounds ? outBounds : &bounds, text, images, imageCount, RecordImage,
                      FixedText, &rec);
    return rec;
}

// Joins the runs with "|", which shows where a tag or a line break split the text.
std::string Texts(const Recorder &rec) {
    std::string out;
    for (const Piece &p : rec.pieces)
        out += (out.empty() ? "" : "|") + p.text;
    return out;
}

TEST_F(CtlTextMlHost, MarkupStylesFromTheTagStack) {
    LogCapture log;
    struct Case {
        const char16_t *text;
        const char *piece;
        u32 flags, colour;
    };
    // The last run shows the style in force at the end of the text. The tag b contributes flag 1,
    // u 0x100 and s 0x80, so b with u gives 0x101. Closing the inner of two colours brings the
    // outer one back, and an unknown colour name gives 0xFFFFFFFF.
    const Case cases[] = {
        {u"</b>x", "x", 0, 0},                      // a closing tag without partner changes nothing
        {u"<b>a</b>x", "x", 0, 0},
        {u"<b>a<u>x", "x", 0x101, 0},                // never closed: bold to the end
        {u"<b><s>a</b>x", "x", 0x80, 0},             // the b entry goes, the s entry stays
        {u"<c=@Warning>x", "x", 0, 0xFFED0002},
        {u"<c=#32F00d>x", "x", 0, 0xFF32F00D},
        {u"<c=0xff00ff00>x", "x", 0, 0xFF00FF00},
        {u"<c=@Nope>x", "x", 0, 0xFFFFFFFF},
        {u"<c=#010203><c=#040506></c>x", "x", 0, 0xFF010203},
        {u"<quote=3><b>x", "x", 0, 0},               // the quoted tag is text
        {u"<quote><b>x</b>", "<b>x</b>", 0, 0},
        {u"<quote=99>ab<b>", "ab<b>", 0, 0},
        {u"<QUOTE=0><b>x", "x", 1, 0},
    };
    for (const Case &c : cases) {
        const Recorder rec = Lay(c.text);
        // Stops the test here, because back() below needs at least one run.
        ASSERT_FALSE(rec.pieces.empty()) << Utf8(c.text);
        const Piece &last = rec.pieces.back();
        EXPECT_EQ(last.text, c.piece) << Utf8(c.text);
        EXPECT_EQ(last.style.textFlags, c.flags) << Utf8(c.text);
        EXPECT_EQ(last.style.textColor, c.colour) << Utf8(c.text);
    }
    // "<quote=3>" shows exactly its three units literally, then reads tags again.
    const Recorder q = Lay(u"<quote=3><b>x<b>y");
    EXPECT_EQ(Texts(q), "<b>|x|y");
    EXPECT_EQ(q.pieces[1].style.textFlags, 0u);
    EXPECT_EQ(q.pieces[2].style.textFlags, 1u);
    // An empty quote at the very end is skipped.
    EXPECT_EQ(Texts(Lay(u"a<quote>")), "a");
    log.Take();
}

TEST_F(CtlTextMlHost, MarkupBreaksParagraphsAndLines) {
    // br moves one line height, brx 1.5 rounded up, p two; a line feed one advance.
    const Recorder rec = Lay(u"a<br>b<BR>c<brx>d<p>e\nf");
    ASSERT_EQ(Texts(rec), "a|b|c|d|e|f");
    // From 400 the two line breaks take 16 each, brx takes 24 and p takes 32, which gives 312. The
    // line feed is handled by the text callback, which steps 16 + 2 = 18 and ends at 294.
    const float tops[] = {400, 384, 368, 344, 312, 294};
    for (size_t i = 0; i < rec.pieces.size(); ++i)
        EXPECT_EQ(rec.pieces[i].box.y1, tops[i]) << i;

    // Many lines in a short frame: the last partly visible line is laid out, then the layout stops.
    std::u16string many;
    for (int i = 0; i < 20; ++i)
        many += u"line<br>";
    Rect2f bounds;
    const Recorder cut = Lay(many.c_str(), 200, 40, &bounds);
    // The lines start at 40, 24 and 8. The third reaches down to -8 and is still laid out; a
    // fourth would start below the frame. The bounds therefore span 40 to -8, which is 48.
    EXPECT_EQ(cut.pieces.size(), 3u);
    EXPECT_EQ(bounds.y1 - bounds.y0, 48);
}

TEST_F(CtlTextMlHost, MarkupAnchorsAndTheirDerivedHoverColour) {
    const Recorder rec = Lay(u"see <a=7 color=#102030 text=two words>link</a> and <a color=#F0E2E1>x</a>");
    ASSERT_EQ(Texts(rec), "see |link| and |x");
    const CtlTextMlStyle &a = rec.pieces[1].style;
    EXPECT_EQ(a.inAnchor, 1u);
    EXPECT_EQ(a.anchorId, 7u);
    EXPECT_EQ(std::u16string(a.anchorParam), u"two words");
    EXPECT_EQ(a.linkColor, 0xFF102030u);
    // Each colour channel is raised by 30: 0x10 becomes 0x2E, 0x20 becomes 0x3E and 0x30 becomes
    // 0x4E. In the second anchor 0xE1, or 225, lands exactly on 255, and the two higher channels
    // are capped there.
    EXPECT_EQ(a.hoverColor, 0xFF2E3E4Eu);
    const CtlTextMlStyle &b = rec.pieces[3].style;
    // An anchor without a value still is one; its id is then 0xFFFFFFFF.
    EXPECT_EQ(b.anchorId, 0xFFFFFFFFu);
    EXPECT_EQ(b.hoverColor, 0xFFFFFFFFu);  // channels of 226 and more become 255
    EXPECT_EQ(rec.pieces[2].style.inAnchor, 0u);
}

TEST_F(CtlTextMlHost, MarkupImagesErrorsFloatsAndBullets) {
    LogCapture log;
    struct Case {
        const char16_t *text;
        std::string line;  // the error, empty when the image is placed
    };
    // Two images are supplied, so index 2 is just out of range. Sizes have to be above 0 and at
    // most 4096: 0 and 4097 are refused with the same message, while an artSize of 4096 passes.
    const Case cases[] = {
        {u"<img=2 size=(8,8)>",
         "CtlTextMl::MarkupTagImage() ERROR: The image index of an image tag is 2, but only 2 image filenames have "
         "been specified (max image index = 1). Context: \"<img=2 size=(8,8)>"},
        {u"<img fileId=0 size=(8,8)>",
         "CtlTextMl::MarkupTagImage() ERROR: The image file specified using file ID 0 does not exist in this client's "
         "archive. Context: \"<img fileId=0 size=(8,8)>"},
        {u"<img size=(8,8)>",
         "CtlTextMl::MarkupTagImage() ERROR: Either the image index or file ID of an image tag must be specified. "
         "Examples: \"img=3\" or \"img fileId=1337\". Context: \"<img size=(8,8)>"},
        {u"<img=1>",
         "CtlTextMl::MarkupTagImage() ERROR: The placement size of an image tag must be specified. Example: "
         "\"size=(32,32)\" Context: \"<img=1>"},
        {u"<img=1 size=(0,8)>",
         "CtlTextMl::MarkupTagImage() ERROR: All size parameters must have dimensions greater than zero. Context: "
         "\"<img=1 size=(0,8)>"},
        {u"<img=1 size=(8,4097)>",
         "CtlTextMl::MarkupTagImage() ERROR: All size parameters must have dimensions greater than zero. Context: "
         "\"<img=1 size=(8,4097)>"},
        {u"<img=1 size=(8,8) artSize=(4096,4096)>", ""},
    };
    for (const Case &c : cases) {
        const Recorder rec = Lay(c.text);
        const std::vector<std::string> lines = log.Take();
        // A case has either one image and no error or one error and no image, so a refused tag
        // must not leave a half-placed image behind.
        EXPECT_EQ(rec.images.size(), c.line.empty() ? 1u : 0u) << Utf8(c.text);
        EXPECT_EQ(lines, c.line.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.line})
            << Utf8(c.text);
    }

    // A left image: the text runs beside it in the strip, then under it across the full width.
    const Recorder flow = Lay(u"<img=0 size=(50,40)>aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", 200);
    ASSERT_EQ(flow.images.size(), 1u);
    EXPECT_EQ(flow.images[0].material, FakeMaterial(0x100));
    const Rect2f img = flow.images[0].rect;
    EXPECT_EQ(img.x0, 0);
    EXPECT_EQ(img.y1, 400);
    bool beside = false, under = false;
    for (const Piece &p : flow.pieces) {
        // A run whose top is above the image's lower edge shares the strip with it and has to
        // start at its right edge or later. The others have to start at the frame's left edge
        // again.
        if (p.box.y1 > img.y0) {
            EXPECT_GE(p.box.x0, img.x1);
            beside = true;
        } else {
            EXPECT_EQ(p.box.x0, 0);
            EXPECT_LE(p.box.y1, img.y0);
            under = true;
        }
    }
    // Without these two checks the loop would also pass if the whole text ended up on one side of
    // the boundary.
    EXPECT_TRUE(beside);
    EXPECT_TRUE(under);

    // List items: without a bullet they only indent; two unclosed items indent twice.
    const Recorder list = Lay(u"<li>one<li>two");
    ASSERT_EQ(Texts(list), "one|two");
    // One level of indent is three line heights, 48. The second item is opened inside the first,
    // which was not closed, so it starts at 96.
    EXPECT_EQ(list.pieces[0].box.x0, 3 * kLine);
    EXPECT_EQ(list.pieces[1].box.x0, 6 * kLine);
    EXPECT_TRUE(list.images.empty());
    EXPECT_TRUE(log.Take().empty());
}

TEST_F(CtlTextMlHost, MarkupHostileInputStaysBounded) {
    LogCapture log;
    std::u16string deep;
    for (int i = 0; i < 5000; ++i)
        deep += u"<indent><b>";
    deep += u"x";
    // The frame is very wide so that the deep indent still leaves room for the one character.
    const Recorder rec = Lay(deep.c_str(), 100000);
    ASSERT_EQ(Texts(rec), "x");
    // The tags alternate, so the 64 that are kept hold 32 indents; the other openings are dropped
    // and logged.
    EXPECT_EQ(rec.pieces[0].style.indentLevel, 32u);  // 64 open tags at most
    EXPECT_FALSE(log.Take().empty());
    std::u16string longText = u"<a text=";
    longText.append(500, u'q');
    longText += u">y";
    const Recorder a = Lay(longText.c_str());
    // Of the 500 characters 127 are kept. The at() call throws when nothing was laid out, so that
    // case fails instead of reading past the end.
    EXPECT_EQ(std::u16string(a.pieces.at(0).style.anchorParam).size(), 127u);
}

// ---- the control ------------------------------------------------------------------------------------------

void CtlTextTestAssign(TArray<char16_t> *out, const char16_t *s) {
    // Replaces the content, including the terminator, because the array is later read as a
    // zero-terminated string through Ptr().
    out->SetCount(0);
    out->AddN(s, StrLen(s) + 1);
}

// Fixture for the control. Notifications become strings: an anchor click shows the anchor's id, as
// in "7=7", and an anchor report lists id and text, as in "6 1:second". Nothing is dropped after
// creation, so the first TakeNotes of a test also holds what the decode reported.
class CtlTextMlTest : public CtlTestHost {
protected:
    void SetUp() override {
        CtlTestHost::SetUp();
        FrameTestReact() = [this](const FrameMsgHdr *hdr, void *data, void *) {
            const auto *n = static_cast<const FrameMsgNotify *>(data);
            if (hdr->msgId != FRAME_MSG_NOTIFY || n->notifyId < FRAME_NOTIFY_EX)
                return 0;
            std::string note = std::to_string(n->notifyId);
            // For a click the data word is the id itself; for the anchor report below it is a
            // pointer to a list.
            if (n->notifyId == CTL_TEXTML_NOTIFY_ANCHOR_CLICK)
                note += "=" + std::to_string(uintptr_t(n->notifyData));
            if (n->notifyId == CTL_TEXTML_NOTIFY_ANCHORS) {
                const auto *list = static_cast<const CtlTextMlAnchorList *>(n->notifyData);
                for (u32 i = 0; i < list->count; ++i)
                    note += " " + std::to_string(list->entries[i].anchorId) + ":" + Utf8(list->entries[i].text);
            }
            m_notes.push_back(note);
            return 0;
        };
    }
    // The control is created with a coded text that stays pending. Decoded then delivers the
    // markup, and the tick lets the control lay it out before the test looks at children or dumps.
    FrameId MakeMarkup(u32 styles, const char16_t *decoded) {
        const FrameId f = FrameCreate(m_parent, styles, 5, CtlTextMlProc, const_cast<char16_t *>(m_coded.c_str()),
                                      nullptr);
        Place(f, 10, 10, 400, 300);
        Decoded(f, 0, decoded);
        Tick(16);
        return f;
    }
    // Walks the children in sibling order and keeps those with the given code. Several children
    // may share one, as the anchors' buttons do with 2 and the images with 0, so a lookup of a
    // single child would not do.
    static std::vector<FrameId> Children(FrameId f, u32 code) {
        std::vector<FrameId> out;
        for (FrameId c = FrameGetRelative(f, FRAME_REL_FIRST_SIBLING, 0); c;
             c = FrameGetRelative(f, FRAME_REL_NEXT_SIBLING, c))
            if (FrameGetChildId(c) == code)
                out.push_back(c);
        return out;
    }
    std::vector<std::string> TakeNotes() { return std::exchange(m_notes, {}); }

    std::vector<std::string> m_notes;
};

TEST_F(CtlTextMlTest, AnchorBecomesATextButtonThatReportsItsId) {
    const FrameId f = MakeMarkup(0, u"Go <a=7 text=two words>link</a> now");
    EXPECT_EQ(TakeNotes(), std::vector<std::string>{"9"});
    const std::vector<FrameId> buttons = Children(f, 2);
    // Stops the test before buttons[0] is read from an empty list.
    ASSERT_EQ(buttons.size(), 1u);
    char16_t buffer[64];
    CtlTextBtnGetText(buttons[0], buffer, 64);
    EXPECT_EQ(std::u16string(buffer), u"link");
    CtlTextMlGetAnchorText(f, 7, buffer, 64);
    EXPECT_EQ(std::u16string(buffer), u"link");
    CtlTextMlGetAnchorParam(f, 7, buffer, 64);
    EXPECT_EQ(std::u16string(buffer), u"two words");
    // Clicks the button by message. The control turns that into its own notification, with the
    // anchor's id as data.
    CtlSendMsg70(buttons[0]);
    EXPECT_EQ(TakeNotes(), std::vector<std::string>{"7=7"});
    // The plain text is drawn by the control, the anchor by its button.
    const std::string dump = FrameSceneDump();
    // The number before the layer tells which frame drew the line, so the two checks tell the
    // control's text from the button's.
    EXPECT_NE(dump.find(std::to_string(f) + " 6 text"), std::string::npos) << dump;
    EXPECT_NE(dump.find(std::to_string(buttons[0]) + " 6 text"), std::string::npos) << dump;
    EXPECT_NE(dump.find(" link\n"), std::string::npos) << dump;
}

TEST_F(CtlTextMlTest, HiddenAnchorsAreReportedNotShown) {
    const FrameId f = MakeMarkup(CTL_TEXTML_STYLE_HIDE_ANCHORS, u"word <a=1>second</a>");
    // The decode is reported first, then the anchor with its id and text, although it gets no
    // button.
    EXPECT_EQ(TakeNotes(), (std::vector<std::string>{"9", "6 1:second"}));
    EXPECT_TRUE(Children(f, 2).empty());
    const std::string dump = FrameSceneDump();
    EXPECT_EQ(dump.find("second"), std::string::npos) << dump;
    EXPECT_NE(dump.find(" word \n"), std::string::npos) << dump;
}

TEST_F(CtlTextMlTest, SameColourTwiceInvalidatesNothing) {
    const FrameId f = MakeMarkup(0, u"text");
    const u32 red = 0xFFFF0000u;
    // The first call does change the colour, and the tick works off the layers it made dirty. The
    // second call is checked without a tick, which would clear the evidence.
    CtlTextMlSetTextColor(f, &red);
    Tick(16);
    EXPECT_EQ(FrameIdGetObject(f)->content.dirtyLayers, 0u);
    CtlTextMlSetTextColor(f, &red);
    EXPECT_EQ(FrameIdGetObject(f)->content.dirtyLayers, 0u);
    const std::string dump = FrameSceneDump();
    EXPECT_NE(dump.find(" text\n"), std::string::npos) << dump;
    TArray<char16_t> text;
    CtlTextMlGetText(f, &text);
    EXPECT_EQ(std::u16string(text.Ptr()), u"text");
}

TEST_F(CtlTextMlTest, DecodeHookRefreshAndLanguageChange) {
    // Not made through MakeMarkup, which delivers the decode at once: the decode parameter has to
    // be set before the text arrives.
    const FrameId f = FrameCreate(m_parent, 0, 5, CtlTextMlProc, const_cast<char16_t *>(m_coded.c_str()), nullptr);
    CtlTextMlSetDecodeParam(f, 1);
    // The parent rewrites the decoded text it is shown.
    auto base = FrameTestReact();
    // Wraps the fixture's hook instead of replacing it, so notes are still collected. The control
    // passes its text array as the parameter, and the hook edits it in place.
    FrameTestReact() = [&](const FrameMsgHdr *hdr, void *data, void *result) {
        const auto *n = static_cast<const FrameMsgNotify *>(data);
        if (hdr->msgId == FRAME_MSG_NOTIFY && n->notifyId == CTL_TEXTML_NOTIFY_EDIT_DECODED)
            CtlTextTestAssign(static_cast<TArray<char16_t> *>(n->notifyParam), u"rewritten");
        return base(hdr, data, result);
    };
    auto text = [&] {
        TArray<char16_t> t;
        CtlTextMlGetText(f, &t);
        return std::u16string(t.Ptr());
    };
    EXPECT_EQ(text(), u"");
    Decoded(f, 0, u"original");
    EXPECT_EQ(text(), u"rewritten");
    // The editing notification comes before the one for the finished text, so the parent's change
    // is in place when 9 is sent.
    EXPECT_EQ(TakeNotes(), (std::vector<std::string>{"8", "9"}));
    CtlSendMsg70(f);  // refresh: pending again
    EXPECT_EQ(text(), u"");
    Decoded(f, 0, u"again");
    // Drops the notes of the refresh, so the last check sees just those of the language change.
    TakeNotes();
    FrameMsgLanguageChanged change = {1, 5};
    FrameDispatch(FrameIdGetObject(f), FRAME_MSG_LANGUAGE_CHANGED, &change, nullptr);
    EXPECT_EQ(text(), u"");
    // The language change empties the decoded text but keeps the coded one, from which the new
    // decode is requested.
    TArray<char16_t> coded;
    CtlTextMlGetCodedText(f, &coded);
    EXPECT_EQ(std::u16string(coded.Ptr()), m_coded);
    Decoded(f, 5, u"neu");
    EXPECT_EQ(text(), u"rewritten");
    EXPECT_EQ(TakeNotes(), (std::vector<std::string>{"8", "9"}));
    // Has to be put back before the test ends: the wrapper refers to the local copy in base, which
    // is gone once the test returns, while tear-down may still send messages.
    FrameTestReact() = base;
}

TEST_F(CtlTextMlTest, MeasuresWhatItLaysOutEvenUnbounded) {
    const FrameId f = MakeMarkup(0, u"one<br>two<br>three");
    const float h = FrameGetTextHeight(f);
    Coord2f size;
    FrameMeasureUnbounded(&size, f);
    EXPECT_FLOAT_EQ(size.y, 3 * h);
    EXPECT_GT(size.x, 0);
    // Room for two lines and one unit of the third. That line still counts in full, so the height
    // is 3 * h as in the unbounded case.
    const Coord2f small = {400, 2 * h + 1};
    FrameMeasure(&size, f, &small);  // the last, partly visible line still counts
    EXPECT_FLOAT_EQ(size.y, 3 * h);
}

// Scene dumps against the goldens in Tests/Data/Frame/SceneDump (VY_GOLDEN_UPDATE=1 rewrites them).
class CtlTextMlSceneTest : public CtlTextMlTest {
protected:
    void SetUp() override {
        CtlTextMlTest::SetUp();
        m_art = m_dir.File("art.tga");
        TestWriteFile(m_art, TestReadFile(TestDataPath("Art/100.tga")));
        // Kept as a member because the image names and the bullet are passed as pointers into this
        // string.
        m_art16 = TestU16(m_art);
    }
    void TearDown() override {
        // The bullet is set without naming a frame, so it would outlast the test and appear in the
        // lists of later ones.
        CtlTextMlSetBullet(nullptr, nullptr, nullptr, nullptr, nullptr);
        CtlTextMlTest::TearDown();
    }
    // Creates the control empty, then sends the coded text together with one image name, so
    // "<img=0>" in the decoded text refers to the copied art file.
    FrameId MakeWithImages(const char16_t *decoded, float w, float h) {
        const FrameId f = FrameCreate(m_parent, 0, 5, CtlTextMlProc, nullptr, nullptr);
        Place(f, 10, 10, w, h);
        const char16_t *names[] = {m_art16.c_str()};
        const CtlTextMlSetImagesMsg msg = {m_coded.c_str(), 1, names};
        FrameSendMsg(f, CTL_TEXTML_MSG_SET_CODED_TEXT_IMAGES, const_cast<CtlTextMlSetImagesMsg *>(&msg), nullptr);
        Decoded(f, 0, decoded);
        Tick(16);
        Tick(16);
        return f;
    }
    // With the variable set to "1" the golden is rewritten first, so the comparison below then
    // reads back what was just written. Otherwise the file is left alone and any difference fails.
    static void ExpectGolden(const char *name) {
        const std::string path = TestDataPath((std::string("Frame/SceneDump/") + name + ".txt").c_str());
        const char *update = getenv("VY_GOLDEN_UPDATE");
        if (update && !strcmp(update, "1"))
            TestWriteFile(path, FrameSceneDump());
        EXPECT_EQ(FrameSceneDump(), TestReadFile(path)) << name;
    }

    std::string m_art;
    std::u16string m_art16;
};

TEST_F(CtlTextMlSceneTest, ParagraphBesideALeftFloatingImage) {
    const FrameId f = MakeWithImages(u"<img=0 size=(48,48)>The quick brown fox jumps over the lazy dog while the "
                                     u"markup keeps the text in the strip beside the picture and then under it "
                                     u"across the whole width of the frame.",
                                     240, 200);
    ASSERT_EQ(Children(f, 0).size(), 1u);
    ExpectGolden("MarkupFloat");
}

TEST_F(CtlTextMlSceneTest, TwoLevelListWithAnAnchor) {
    const Coord2f art = {16, 16}, pos = {0, 0}, view = {8, 8}, offset = {0, -2};
    // Set before the frame exists, so its first layout already has the bullet.
    CtlTextMlSetBullet(m_art16.c_str(), &art, &pos, &view, &offset);
    const FrameId f = MakeWithImages(u"Steps:<li>First</li><li>Second<li>Inner with <a=3 text=go>a link</a></li>"
                                     u"</li><li>Third</li>",
                                     300, 200);
    EXPECT_EQ(Children(f, 2).size(), 1u);
    // Four items are opened, the inner one included, and each gets an image child with code 0.
    EXPECT_EQ(Children(f, 0).size(), 4u);  // the bullets
    ExpectGolden("MarkupList");
}

}  // namespace

}  // namespace CtlTextMlTestNs
