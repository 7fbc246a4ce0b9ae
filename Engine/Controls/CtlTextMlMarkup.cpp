// The markup language: tags and their parameters, the style they give, and the layout of
// snippets, images, floats and bullets. One parse runs at a time on the user-interface thread, so
// the tag stack and the bullet are the process's.
#include <algorithm>
#include <cmath>
#include <vector>

#include "Base/File/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/TokenTable.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlTextMlPriv.h"
#include "Engine/Gr/GrMaterial.h"

namespace {

// Units of a log line's context up to its tag's end: the line shows the tag and no more, so the
// rest of the text is never read.
int ContextLen(const char16_t *context) {
    // The count includes the ">" itself and stops at the terminator or at LOG_MAX_CHARS. Callers
    // pass it as the precision of "%.*s", so a text with no ">" still gives a bounded read.
    int n = 0;
    while (n < (int)LOG_MAX_CHARS && context[n])
        if (context[n++] == u'>')
            break;
    return n;
}

// Deeper tags are logged and skipped: the style is rebuilt from the whole stack after every tag.
constexpr unsigned kMaxOpenTags = 64;
// Sizes above this are refused like sizes not above 0.
constexpr float kMaxSize = 4096.0f;
// Bits 0, 1, 8 and 9, which are HALIGN, ART_SIZE, VIEW_POS and VIEW_SIZE. Renumbering the
// parameter enum changes what this mask means, so the two must be kept in step.
constexpr u32 kRequiredTagParams = 0x303;

// kClose contains the kOpen bit, so a token must be compared with the whole of kClose before it is
// tested for kOpen. A token with neither bit is a tag without a closing form, such as "<br".
constexpr u32 kOpen = CTL_TEXTML_TOKEN_OPEN;
constexpr u32 kClose = CTL_TEXTML_TOKEN_CLOSE;

// "<brx" stands before "<br", which stands before "<b": the first match wins.
const TokenDef kTags[] = {
    {u"<brx", CTL_TEXTML_TAG_BRX},
    {u"<br", CTL_TEXTML_TAG_BR},
    {u"<img", CTL_TEXTML_TAG_IMG},
    {u"<p", CTL_TEXTML_TAG_P},
    {u"<quote", CTL_TEXTML_TAG_QUOTE},
    {u"<a", kOpen | CTL_TEXTML_TAG_A},
    {u"</a", kClose | CTL_TEXTML_TAG_A},
    {u"<b", kOpen | CTL_TEXTML_TAG_B},
    {u"</b", kClose | CTL_TEXTML_TAG_B},
    {u"<c", kOpen | CTL_TEXTML_TAG_C},
    {u"</c", kClose | CTL_TEXTML_TAG_C},
    {u"<font", kOpen | CTL_TEXTML_TAG_FONT},
    {u"</font", kClose | CTL_TEXTML_TAG_FONT},
    {u"<indent", kOpen | CTL_TEXTML_TAG_INDENT},
    {u"</indent", kClose | CTL_TEXTML_TAG_INDENT},
    {u"<li", kOpen | CTL_TEXTML_TAG_LI},
    {u"</li", kClose | CTL_TEXTML_TAG_LI},
    {u"<u", kOpen | CTL_TEXTML_TAG_U},
    {u"</u", kClose | CTL_TEXTML_TAG_U},
    {u"<s", kOpen | CTL_TEXTML_TAG_S},
    {u"</s", kClose | CTL_TEXTML_TAG_S},
};
// The bare "=" is the value written straight after the tag name: in "<a=5 color=#FF0000>" the tag
// table takes "<a", then "=" gives VALUE 5 and "color=" is matched in the next round.
const TokenDef kParams[] = {
    {u"halign=", CTL_TEXTML_PARAM_HALIGN},       {u"artSize=", CTL_TEXTML_PARAM_ART_SIZE},
    {u"consumeV=", CTL_TEXTML_PARAM_CONSUME_V},  {u"fileId=", CTL_TEXTML_PARAM_FILE_ID},
    {u"color=", CTL_TEXTML_PARAM_COLOR},         {u"size=", CTL_TEXTML_PARAM_SIZE},
    {u"hoverColor=", CTL_TEXTML_PARAM_HOVER_COLOR}, {u"textFlow=", CTL_TEXTML_PARAM_TEXT_FLOW},
    {u"viewPos=", CTL_TEXTML_PARAM_VIEW_POS},    {u"viewSize=", CTL_TEXTML_PARAM_VIEW_SIZE},
    {u"=", CTL_TEXTML_PARAM_VALUE},              {u"text=", CTL_TEXTML_PARAM_TEXT},
};
// Layout::Place tests only for 3 and 1, and everything else is placed at the left edge.
const TokenDef kAligns[] = {{u"center", 1}, {u"left", 2}, {u"right", 3}};

// A colour that markup names with a leading "@", matched without regard to case. The value is
// stored as alpha, red, green, blue from the high byte down.
struct NamedColour {
    const char16_t *name;
    u32 colour;
};
const NamedColour kColours[] = {
    {u"CinName", 0xFFFFD373},      {u"ItemCommon", 0xFFFFFFFF}, {u"ItemEnhance", 0xFFA0F5F8},
    {u"ItemUncommon", 0xFFB38AEC}, {u"ItemRare", 0xFFFFD24F},   {u"ItemUnique", 0xFF00FF00},
    {u"ItemUniquePvp", 0xFFED1C24}, {u"ItemDull", 0xFFA0A0A0},  {u"ItemBasic", 0xFFFFFFFF},
    {u"ItemBonus", 0xFFA0F5F8},    {u"ItemAssign", 0xFF6CC16D}, {u"ItemCustom", 0xFFA0A0A0},
    {u"ItemRestrict", 0xFFF67D4D}, {u"ItemSell", 0xFFFFFF00},   {u"Label", 0xFFFFEAB8},
    {u"Quest", 0xFF00FF00},        {u"SkillDull", 0xFFA0A0A0},  {u"Warning", 0xFFED0002},
};

// The three lookup tables, filled once from the arrays above. They are reached through GetTables,
// which builds them at the first parse and keeps them for the life of the process.
struct Tables {
    Tables() {
        tags.Init(unsigned(std::size(kTags)), kTags);
        params.Init(unsigned(std::size(kParams)), kParams);
        aligns.Init(unsigned(std::size(kAligns)), kAligns);
    }
    CTokenTable tags, params, aligns;
};
const Tables &GetTables() {
    static const Tables tables;
    return tables;
}

// An opened tag that has not been closed yet. The id is stored without its open bit, and the
// parameters are kept because Rebuild applies the tag again after every later tag.
struct StackEntry {
    u32 tag;
    CtlTextMlTagParams params;
};

// The process's parse state, reused by every parse.
struct MarkupGlobals {
    // Open tags from the outermost to the innermost. The order decides the style, since a later
    // entry overrides what an earlier one set.
    TArray<StackEntry> tagStack;
    // The style in force now. Callbacks receive a pointer to this very object, and it is rewritten
    // after the next tag, so a callback that needs the style for longer has to copy it.
    CtlTextMlStyle style;
};
MarkupGlobals &Globals() {
    static MarkupGlobals globals;
    return globals;
}

bool IsBlank(char16_t c) {
    // The range 9 to 13 covers tab, line feed, vertical tab, form feed and carriage return, so a
    // tag may be spread over several lines.
    return c == u' ' || (c >= 9 && c <= 13);
}
bool IsEndOfParam(char16_t c) {
    return !c || c == u'>' || IsBlank(c);
}
bool IsHex(char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}
unsigned HexValue(char16_t c) {
    // Valid only for a character that IsHex accepts. Setting bit 0x20 folds upper case to lower:
    // "F" becomes "f", and "f" - "a" + 10 gives 15.
    return c <= u'9' ? unsigned(c - u'0') : unsigned((c | 0x20) - u'a' + 10);
}
bool IsDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

// Stops on the blank, ">" or terminator without taking it, because the parameter loop must still
// see a ">" to know that the tag has ended.
void SkipToEndOfParam(const char16_t **text) {
    while (!IsEndOfParam(**text))
        ++*text;
}

// The value forms shared by unsigned values and colours. False when the value cannot be read.
bool ConvertParamUnsigned(const char16_t **cursor, u32 *value, bool inCoordinate = false) {
    // Parsing runs on a local cursor. A value that starts with none of the known forms returns
    // false with the caller's cursor unmoved; the other failures leave it where reading stopped.
    // The caller then skips the rest of the parameter from there.
    const char16_t *s = *cursor;
    if (*s == u'#') {
        ++s;
        u32 rgb = 0;
        // Exactly six digits are taken and the alpha is set to 0xFF: "#32F00d" becomes 0xFF32F00D.
        // The terminator is not a hex digit, so a short number fails here before anything past the
        // text is read.
        for (int i = 0; i < 6; ++i, ++s) {
            if (!IsHex(*s)) {
                CtlTextMlLog(u"CtlTextMl::ConvertParamUnsigned() ERROR: A non-hex character was found in some text "
                             u"that should be a set of six hex digits. Both upper and lower case letters are "
                             u"accepted. Example of a correct number: \"#32F00d\". Context: \"%.*s\".",
                             ContextLen(*cursor), *cursor);
                *value = 0xFFFFFFFFu;
                *cursor = s;
                return false;
            }
            rgb = rgb << 4 | HexValue(*s);
        }
        *value = 0xFF000000u | rgb;
        *cursor = s;
        return true;
    }
    // "@" names a colour from kColours and "$" names a text style, whose index becomes the value.
    // That is why "<c=@Quest>" and "<font=$name>" work, although both go through the reader for
    // plain numbers.
    if (*s == u'@' || *s == u'$') {
        const char16_t kind = *s++;
        const char16_t *name = s;
        while (*s && *s != u'>' && !IsBlank(*s))
            ++s;
        *cursor = s;
        const unsigned length = unsigned(s - name);
        // At most 79 characters fit the buffer with their terminator. The cursor has already
        // passed the name, so an empty or overlong one is consumed even though it fails.
        if (!length || length > 79)
            return false;
        char16_t buffer[80];
        StrCopy(buffer, name, length + 1);
        if (kind == u'$') {
            const int style = FrameTextStyleFind(buffer);
            if (style < 0)
                return false;
            *value = u32(style);
            return true;
        }
        for (const NamedColour &c : kColours)
            if (StrCmpI(c.name, buffer) == 0) {
                *value = c.colour;
                return true;
            }
        return false;
    }
    // Up to eight digits are taken exactly as written, so the alpha is part of the number, unlike
    // in the "#" form: "0x00FF00" has alpha 0, and the opaque green is "0xFF00FF00". Looking at
    // s[1] reads the terminator at worst, since s[0] is "0".
    if (s[0] == u'0' && (s[1] | 0x20) == u'x') {
        s += 2;
        u32 v = 0;
        for (int i = 0; i < 8 && IsHex(*s); ++i, ++s)
            v = v << 4 | HexValue(*s);
        *value = v;
        *cursor = s;
        return true;
    }
    if (!IsDigit(*s))
        return false;
    // The sum is clamped to 0xFFFFFFFF after each digit. The largest intermediate is ten times
    // that plus 9, which fits 64 bits, so a digit run of any length saturates and never wraps.
    u64 v = 0;
    for (; IsDigit(*s); ++s)
        v = std::min<u64>(v * 10 + u64(*s - u'0'), 0xFFFFFFFFull);
    *value = u32(v);
    // Only a warning: "1,234" gives the value 1 and reading stops at the comma. Within a
    // coordinate the comma separates the two dimensions, so there it is expected and not logged.
    if (!inCoordinate && (*s == u',' || *s == u'.'))
        CtlTextMlLog(u"CtlTextMl::ConvertParamUnsigned() WARNING: An unexpected digit separator was found inside "
                     u"of text for an unsigned integer. If this is because of a numerical substitution being made "
                     u"during text decoding, please use \"[nosep]\" to remove these digit serperators. "
                     u"Context: \"%.*s\".",
                     ContextLen(s), s);
    *cursor = s;
    return true;
}

void SkipBlanks(const char16_t **s) {
    while (IsBlank(**s))
        ++*s;
}

// Reads "(x, y)" with blanks allowed around the numbers. The dimensions go through the unsigned
// reader, so a minus sign or a fraction makes the coordinate fail. On failure the output stays (0,
// 0).
bool ConvertParamCoordinateFloat(const char16_t **cursor, Coord2f *out) {
    const char16_t *s = *cursor;
    *out = {0, 0};
    if (*s != u'(') {
        CtlTextMlLog(u"CtlTextMl::ConvertParamCoordinateFloat() ERROR: Coordinates must begin with a left "
                     u"parenthesis. Example: \"(200, 100)\" Context: \"%.*s\".",
                     ContextLen(s), s);
        return false;
    }
    ++s;
    float values[2] = {0, 0};
    unsigned count = 0;
    for (;;) {
        SkipBlanks(&s);
        // The end of the tag or of the text closes a coordinate just as ")" does, so "(32,32>"
        // still gives (32, 32). Only a real ")" is consumed, since the ">" belongs to the caller.
        if (!*s || *s == u'>' || *s == u')') {
            if (count < 2) {
                CtlTextMlLog(u"CtlTextMl::ConvertParamCoordinateFloat() ERROR: %u dimensions were expected, but "
                             u"only %u dimension(s) could be parsed out. Context: \"%.*s\".",
                             2u, count, ContextLen(s), s);
                *cursor = s;
                return false;
            }
            if (*s == u')')
                ++s;
            break;
        }
        if (count == 2) {
            CtlTextMlLog(u"CtlTextMl::ConvertParamCoordinateFloat() ERROR: %u dimensions were expected, but the "
                         u"coordinate's end was not found after %u dimensions were parsed out. Context: \"%.*s\".",
                         2u, count, ContextLen(s), s);
            *cursor = s;
            return false;
        }
        // For "(200, 100)" the first round stores 200 and leaves the cursor on the comma. This
        // round takes the comma and the blank, then reads 100, and the next round ends at ")".
        if (count == 1) {
            if (*s != u',') {
                CtlTextMlLog(u"CtlTextMl::ConvertParamCoordinateFloat() ERROR: A dimension delimeter was expected, "
                             u"but could not be found. Context: \"%.*s\".",
                             ContextLen(s), s);
                *cursor = s;
                return false;
            }
            ++s;
            SkipBlanks(&s);
        }
        u32 value = 0;
        // No message of its own here: ConvertParamSeries logs the failed coordinate with the
        // value's start as context.
        if (!ConvertParamUnsigned(&s, &value, true)) {
            *cursor = s;
            return false;
        }
        values[count++] = float(value);
    }
    *out = {values[0], values[1]};
    *cursor = s;
    return true;
}

// Reads the parameter list up to ">" or the end of the text.
void ConvertParamSeries(const char16_t **text, CtlTextMlTagParams *params) {
    // Each round reads one name and its value. A bad name or value is logged and skipped up to the
    // next blank, so the good parameters of the same tag still count.
    const Tables &tables = GetTables();
    const char16_t *s = *text;
    for (;;) {
        SkipBlanks(&s);
        if (!*s || *s == u'>')
            break;
        unsigned id;
        const char16_t *name = s;
        if (!tables.params.MatchPrefix(&s, &id)) {
            CtlTextMlLog(u"CtlTextMl::ConvertParamSeries() ERROR: Invalid parameter name detected. Context: \"%.*s\".",
                         ContextLen(name), name);
            SkipToEndOfParam(&s);
            continue;
        }
        ASSERT(id < CTL_TEXTML_TAG_PARAMS && "tagParam < TAG_PARAMS");
        // The first value that could be read is kept. The bit is set only after a successful
        // conversion, so a parameter whose value was malformed may be given again later in the
        // same tag.
        if (params->specifiedParams & (1u << id)) {
            CtlTextMlLog(u"CtlTextMl::ConvertParamSeries() WARNING: Redundant tag parameter found and ignored. Full "
                         u"Context: \"%.*s\".",
                         ContextLen(name), name);
            continue;
        }
        const char16_t *valueStart = s;
        bool ok = true;
        const char16_t *error = nullptr;
        switch (id) {
        case CTL_TEXTML_PARAM_HALIGN: {
            unsigned align;
            ok = tables.aligns.MatchPrefix(&s, &align);
            params->halign = align;
            error = u"CtlTextMl::ConvertParamSeries() ERROR: Unknown alignment name detected. Context: \"%.*s\".";
            break;
        }
        case CTL_TEXTML_PARAM_ART_SIZE:
        case CTL_TEXTML_PARAM_SIZE:
        case CTL_TEXTML_PARAM_VIEW_POS:
        case CTL_TEXTML_PARAM_VIEW_SIZE: {
            Coord2f *out = id == CTL_TEXTML_PARAM_ART_SIZE ? &params->artSize
                           : id == CTL_TEXTML_PARAM_SIZE   ? &params->size
                           : id == CTL_TEXTML_PARAM_VIEW_POS ? &params->viewPos
                                                             : &params->viewSize;
            ok = ConvertParamCoordinateFloat(&s, out);
            error = u"CtlTextMl::ConvertParamSeries() ERROR: Invalid coordinate format detected. Context: \"%.*s\".";
            break;
        }
        case CTL_TEXTML_PARAM_COLOR:
        case CTL_TEXTML_PARAM_HOVER_COLOR:
            ok = ConvertParamUnsigned(&s, id == CTL_TEXTML_PARAM_COLOR ? &params->color : &params->hoverColor);
            error = u"CtlTextMl::ConvertParamSeries() ERROR: Invalid color detected. Context: \"%.*s\".";
            break;
        // The text runs to ">" and not to a blank, so text= has to be the last parameter: anything
        // after it, even "color=...", becomes part of the text.
        case CTL_TEXTML_PARAM_TEXT: {
            // Everything up to ">", cut to the buffer.
            unsigned n = 0;
            // At most 127 characters are stored, which leaves room for the terminator. The excess
            // is still consumed, or it would be read as parameter names.
            for (; *s && *s != u'>'; ++s)
                if (n + 1 < CTL_TEXTML_PARAM_TEXT_CHARS)
                    params->text[n++] = *s;
            params->text[n] = 0;
            break;
        }
        // consumeV, fileId, textFlow and "=" share the unsigned reader, so each also accepts the
        // "#", "@", "$" and "0x" forms. This is how the tags that take a colour or a text style
        // get it through "=".
        default: {
            u32 *out = id == CTL_TEXTML_PARAM_CONSUME_V ? &params->consumeV
                       : id == CTL_TEXTML_PARAM_FILE_ID ? &params->fileId
                       : id == CTL_TEXTML_PARAM_TEXT_FLOW ? &params->textFlow
                                                          : &params->value;
            ok = ConvertParamUnsigned(&s, out);
            error = u"CtlTextMl::ConvertParamSeries() ERROR: Invalid unsigned integer detected. Context: \"%.*s\".";
            break;
        }
        }
        // The bit is the only sign that a field holds a usable value. A failed conversion may
        // leave something in the field, so readers must test specifiedParams first.
        if (ok) {
            params->specifiedParams |= 1u << id;
        } else {
            CtlTextMlLog(error, ContextLen(valueStart), valueStart);
            SkipToEndOfParam(&s);
        }
    }
    *text = s;
}

// Brightens one channel by 30 and stops at 255: 100 becomes 130, 225 becomes 255, and anything
// from 226 up is set to 255 so that it cannot carry into the next channel.
u32 Channel(u32 colour, int shift) {
    const u32 c = (colour >> shift) & 0xFF;
    return (c >= 226 ? 255 : c + 30) << shift;
}

// Keeps the alpha and lightens red, green and blue separately. For example 0xFF64BEEB gives
// 0xFF82DCFF.
u32 DerivedHover(u32 colour) {
    return (colour & 0xFF000000u) | Channel(colour, 16) | Channel(colour, 8) | Channel(colour, 0);
}

// Adds the effect of one open tag to the style. Nothing here undoes a tag: closing one takes it
// off the stack, and the style is built again from the base without it.
void ApplyTag(u32 tag, const CtlTextMlTagParams &p, CtlTextMlStyle *style) {
    const auto has = [&](u32 id) { return (p.specifiedParams >> id) & 1; };
    switch (tag) {
    case CTL_TEXTML_TAG_A:
        style->anchorId = has(CTL_TEXTML_PARAM_VALUE) ? p.value : 0xFFFFFFFFu;
        // The hover colour follows the link colour unless it is given itself. The explicit one is
        // applied second, so the order in which the tag names them does not matter.
        if (has(CTL_TEXTML_PARAM_COLOR)) {
            style->linkColor = p.color;
            style->hoverColor = DerivedHover(p.color);
        }
        if (has(CTL_TEXTML_PARAM_HOVER_COLOR))
            style->hoverColor = p.hoverColor;
        // Without text= the parameter is cleared. Otherwise an anchor opened inside another would
        // report the outer one's text.
        StrCopy(style->anchorParam, has(CTL_TEXTML_PARAM_TEXT) ? p.text : u"", CTL_TEXTML_PARAM_TEXT_CHARS);
        style->inAnchor = 1;
        break;
    case CTL_TEXTML_TAG_B: style->textFlags |= FRAME_TEXT_BOLD; break;
    // A bare "<c>" gives opaque white, while "<c=0>" gives 0, which stands for the text style's
    // own colour. A bare "<font>" goes back to the frame's own style in the same way.
    case CTL_TEXTML_TAG_C: style->textColor = has(CTL_TEXTML_PARAM_VALUE) ? p.value : 0xFFFFFFFFu; break;
    case CTL_TEXTML_TAG_FONT: style->textStyle = has(CTL_TEXTML_PARAM_VALUE) ? p.value : 0xFFFFFFFFu; break;
    case CTL_TEXTML_TAG_INDENT:
    case CTL_TEXTML_TAG_LI: ++style->indentLevel; break;
    case CTL_TEXTML_TAG_U: style->textFlags |= FRAME_TEXT_UNDERLINE; break;
    case CTL_TEXTML_TAG_S: style->textFlags |= FRAME_TEXT_STRIKEOUT; break;
    default: break;
    }
}

// ---- layout ----------------------------------------------------------------------------------------------

struct Float {
    // An image at the left or right edge that text still runs beside. Nonzero textFlow means that
    // the strip widens again when the float ends; with 0 the narrowed edge stays.
    u32 textFlow;
    bool left;
    // The edge of the layout rect on the float's side before the image moved it.
    float savedEdge;
    Rect2f image;
};

bool IsEmpty(const Rect2f &r) {
    // A box of zero width or height counts as not empty; only crossed edges do. This is why the
    // snippet bounds start out as {1, 1, 0, 0}.
    return r.x0 > r.x1 || r.y0 > r.y1;
}

void Join(Rect2f *a, const Rect2f &b) {
    if (IsEmpty(b))
        return;
    // An all-zero box also counts as unset, because m_bounds starts that way. Without this test
    // the total would be stretched to the origin even if all the text lay far from it.
    if (IsEmpty(*a) || (a->x0 == 0 && a->y0 == 0 && a->x1 == 0 && a->y1 == 0)) {
        *a = b;
        return;
    }
    a->x0 = std::min(a->x0, b.x0);
    a->y0 = std::min(a->y0, b.y0);
    a->x1 = std::max(a->x1, b.x1);
    a->y1 = std::max(a->y1, b.y1);
}

// The state of one parse. m_rect is the area still free: its top sinks as lines are finished, and
// its sides move with indentation and floats. m_offset is the text position relative to its upper
// left corner, so a change of m_rect shifts the text that follows unless m_offset is reset.
class Layout {
public:
    // Only the rect is copied. The base style and the image array are kept as pointers and must
    // outlive the layout.
    Layout(const CtlTextMlStyle *base, float baseLineHeight, const Rect2f &rect, const HGrMaterial *images,
           unsigned imageCount, CtlTextMl::ImageCallback imageCallback, CtlTextMl::TextCallback textCallback,
           void *param)
        : m_base(base), m_baseLineHeight(baseLineHeight), m_outer(rect), m_rect(rect), m_images(images),
          m_imageCount(imageCount), m_imageCallback(imageCallback), m_textCallback(textCallback), m_param(param) {}

    void Run(const char16_t *text, Rect2f *outBounds);

private:
    float StyleLineHeight(const CtlTextMlStyle &style) const {
        return style.textStyle == 0xFFFFFFFFu ? m_baseLineHeight : FrameTextStyleGetHeight(style.textStyle);
    }
    float Used() const { return -m_offset.y; }
    bool LineHasContent() const { return m_offset.x != 0 || m_offset.y != 0; }
    // Moves the top below what the current text used plus step, and returns to the left edge. With
    // an offset.y of -24 and a step of 12 the top sinks by 36.
    void NewLine(float step) {
        m_rect.y1 -= Used() + step;
        m_offset = {0, 0};
    }
    void Rebuild();
    void ApplySingle(u32 tag, const CtlTextMlTagParams &params, const char16_t *context);
    void Image(const CtlTextMlTagParams &params, const char16_t *context);
    void Bullet(const CtlTextMlTagParams &params);
    void Place(HGrMaterial material, const Coord2f &size, const Coord2f &artSize, const Coord2f &viewPos,
               const Coord2f &viewSize, u32 halign, bool consume, u32 textFlow);
    void EndFloats(bool all, float reachedBottom);
    void Snippet(const char16_t **text, u32 count);

    const CtlTextMlStyle *m_base;
    float m_baseLineHeight;
    // The whole area, never changed. The bottom of m_rect goes back to its bottom when the last
    // float ends.
    Rect2f m_outer;
    Rect2f m_rect;
    const HGrMaterial *m_images;
    unsigned m_imageCount;
    CtlTextMl::ImageCallback m_imageCallback;
    CtlTextMl::TextCallback m_textCallback;
    void *m_param;

    float m_lineHeight = 0;
    float m_indentStep = 0;
    Coord2f m_offset = {0, 0};
    Rect2f m_bounds = {0, 0, 0, 0};
    std::vector<Float> m_floats;
    // Set by Snippet when no more text can be placed; it ends the loop in Run.
    bool m_stopped = false;
    // Characters still to be taken literally, with "<" as plain text. 0xFFFFFFFF means the rest of
    // the text and is not counted down.
    u32 m_quoted = 0;
};

void Layout::Rebuild() {
    MarkupGlobals &g = Globals();
    // Both old values must be read before the style is overwritten: the steps below work on the
    // difference between old and new.
    const u32 oldIndent = g.style.indentLevel;
    const float oldLineHeight = m_lineHeight;
    // Apply from the bottom of the stack up: inner tags win.
    g.style = *m_base;
    for (const StackEntry &e : g.tagStack)
        ApplyTag(e.tag, e.params, &g.style);
    const float lineHeight = StyleLineHeight(g.style);
    // Lines of different heights are not mixed: a change of height starts a new line. The step is
    // the old height, since that is the height of the line being left.
    if (lineHeight != oldLineHeight) {
        NewLine(oldLineHeight);
        m_lineHeight = lineHeight;
    }
    // Moves the left edge by the change in levels, so that an edge pushed in by a left float is
    // kept. The conversion to float lets the difference be negative when a level closes: from 2 to
    // 1 with a step of 36 moves the edge back by 36.
    m_rect.x0 += (float(g.style.indentLevel) - float(oldIndent)) * m_indentStep;
}

void Layout::Place(HGrMaterial material, const Coord2f &size, const Coord2f &artSize, const Coord2f &viewPos,
                   const Coord2f &viewSize, u32 halign, bool consume, u32 textFlow) {
    // An image never shares a line with text that is already there: it starts at the top of a
    // fresh one.
    if (LineHasContent())
        NewLine(m_lineHeight + 2);
    const float top = m_rect.y1;
    float x0 = m_rect.x0;
    if (halign == 3)
        x0 = m_rect.x1 - size.x;
    else if (halign == 1)
        x0 = (m_rect.x0 + m_rect.x1) * 0.5f - size.x * 0.5f;
    // y points up, so the bottom is the top less the height. A 32 by 32 image at the top left of a
    // rect from (0, 0) to (200, 100) covers x 0 to 32 and y 68 to 100.
    const Rect2f image = {x0, top - size.y, x0 + size.x, top};
    if (m_imageCallback) {
        const Coord2f pos = {image.x0, image.y0};
        m_imageCallback(&Globals().style, material, &pos, &size, &artSize, &viewPos, &viewSize, m_param);
    }
    // Joined even without a callback, so that a measuring pass counts the space of images it does
    // not draw.
    Join(&m_bounds, image);
    // A centred image leaves no single strip beside it, so it takes its whole band just as
    // consumeV asks, and the text goes on below it.
    if (halign == 1 || consume) {
        m_rect.y1 = image.y0;
        return;
    }
    const bool left = halign != 3;
    // The edge is saved before it is moved. EndFloats needs the old one to give the strip back.
    m_floats.push_back({textFlow, left, left ? m_rect.x0 : m_rect.x1, image});
    if (left)
        m_rect.x0 = image.x1;
    else
        m_rect.x1 = image.x0;
    // Limits the strip to the height of the image, so that the text callback does not fill narrow
    // lines further down. With several floats the highest bottom counts, because the width changes
    // there first.
    m_rect.y0 = std::max(m_rect.y0, image.y0);
}

// Ends the floats the text has passed (all of them when a snippet did not fit).
void Layout::EndFloats(bool all, float reachedBottom) {
    bool ended = false;
    // Newest first: a second float at the same side saved the edge left by the first, so undoing
    // them in reverse ends at the original edge. It also keeps the remaining indices valid while
    // erasing.
    for (size_t i = m_floats.size(); i-- > 0;) {
        const Float f = m_floats[i];
        // A float stays while one more line would still end above the image's bottom. With the
        // bottom at 68 and a line height of 12, text that reached 84 keeps it (72 > 68), and text
        // that reached 78 ends it (66).
        if (!all && reachedBottom - m_lineHeight > f.image.y0)
            continue;
        m_floats.erase(m_floats.begin() + std::ptrdiff_t(i));
        if (f.textFlow) {
            if (f.left)
                m_rect.x0 = f.savedEdge;
            else
                m_rect.x1 = f.savedEdge;
        }
        ended = true;
    }
    if (!ended)
        return;
    float lowest = m_outer.y0;
    bool any = false;
    for (const Float &f : m_floats) {
        lowest = any ? std::min(lowest, f.image.y0) : f.image.y0;
        any = true;
    }
    // The floats that remain now limit the height, but never beyond the outer rect. With none left
    // the full height is available again.
    m_rect.y0 = any ? std::max(m_outer.y0, lowest) : m_outer.y0;
    // The old offset was measured in the narrow strip, so the text has to begin a new line in the
    // changed rect.
    NewLine(m_lineHeight + 2);
}

void Layout::Image(const CtlTextMlTagParams &tagParams, const char16_t *context) {
    // A copy, since the defaults below are written into it while the tag's own parameters stay as
    // they were read.
    CtlTextMlTagParams p = tagParams;
    const auto has = [&](u32 id) { return (p.specifiedParams >> id) & 1; };
    if (has(CTL_TEXTML_PARAM_VIEW_SIZE) && !has(CTL_TEXTML_PARAM_ART_SIZE))
        CtlTextMlLog(u"CtlTextMl::MarkupTagImage() WARNING: It does not make sense to specify a view size without "
                     u"also specifying the artwork size. Context: \"%.*s\".",
                     ContextLen(context), context);
    const bool hasIndex = has(CTL_TEXTML_PARAM_VALUE), hasFile = has(CTL_TEXTML_PARAM_FILE_ID);
    if (hasIndex && hasFile)
        CtlTextMlLog(u"CtlTextMl::MarkupTagImage() WARNING: It does not make sense to specify both an image index "
                     u"and a file ID. Only one will be used. Context: \"%.*s\".",
                     ContextLen(context), context);
    // The index wins when both are given. It is checked against the supplied list here, before
    // m_images is read further down.
    if (hasIndex) {
        if (p.value >= m_imageCount) {
            CtlTextMlLog(u"CtlTextMl::MarkupTagImage() ERROR: The image index of an image tag is %u, but only %u "
                         u"image filenames have been specified (max image index = %u). Context: \"%.*s\".",
                         p.value, m_imageCount, m_imageCount ? m_imageCount - 1 : 0u, ContextLen(context), context);
            return;
        }
    } else if (!hasFile) {
        CtlTextMlLog(u"CtlTextMl::MarkupTagImage() ERROR: Either the image index or file ID of an image tag must be "
                     u"specified. Examples: \"img=3\" or \"img fileId=1337\". Context: \"%.*s\".",
                     ContextLen(context), context);
        return;
    } else if (!p.fileId || p.fileId > FILE_MAX_PATH_ID || !FileHasDefaultArchive() ||
               !FileExists(nullptr, p.fileId, 0)) {
        // Id 0 is never a file (and the archive refuses to be asked about it).
        CtlTextMlLog(u"CtlTextMl::MarkupTagImage() ERROR: The image file specified using file ID %u does not exist "
                     u"in this client's archive. Context: \"%.*s\".",
                     p.fileId, ContextLen(context), context);
        return;
    }
    // Size is the one measure without a default, and the others derive from it: "<img=0
    // size=(32,32)>" gets art size and view size (32, 32), view position (0, 0), left alignment,
    // and text flowing beside it.
    if (!has(CTL_TEXTML_PARAM_SIZE)) {
        CtlTextMlLog(u"CtlTextMl::MarkupTagImage() ERROR: The placement size of an image tag must be specified. "
                     u"Example: \"size=(32,32)\" Context: \"%.*s\".",
                     ContextLen(context), context);
        return;
    }
    if (!has(CTL_TEXTML_PARAM_ART_SIZE))
        p.artSize = p.size;
    if (!has(CTL_TEXTML_PARAM_VIEW_POS))
        p.viewPos = {0, 0};
    if (!has(CTL_TEXTML_PARAM_VIEW_SIZE))
        p.viewSize = p.size;
    if (!has(CTL_TEXTML_PARAM_HALIGN))
        p.halign = 2;
    if (!has(CTL_TEXTML_PARAM_CONSUME_V))
        p.consumeV = 0;
    if (!has(CTL_TEXTML_PARAM_TEXT_FLOW))
        p.textFlow = 1;
    p.specifiedParams |= kRequiredTagParams;
    ASSERT(kRequiredTagParams == (p.specifiedParams & kRequiredTagParams) &&
           "REQUIRED_TAG_PARAMS == (expandedParams.specifiedParams & REQUIRED_TAG_PARAMS)");
    // Checked after the defaults are filled in, so all three sizes are covered wherever they came
    // from. A single zero dimension, as in (0,32), drops the image.
    for (const Coord2f &s : {p.size, p.artSize, p.viewSize})
        if (!(s.x > 0 && s.y > 0 && s.x <= kMaxSize && s.y <= kMaxSize)) {
            CtlTextMlLog(u"CtlTextMl::MarkupTagImage() ERROR: All size parameters must have dimensions greater than "
                         u"zero. Context: \"%.*s\".",
                         ContextLen(context), context);
            return;
        }
    // Materials from the supplied list belong to the caller; only one made here from an archive
    // file is closed here.
    HGrMaterial material = nullptr;
    bool own = false;
    if (m_imageCallback) {
        if (hasIndex) {
            material = m_images[p.value];
        } else {
            char16_t path[4];
            FileMakeArchivePath(p.fileId, path);
            material = CtlTextMlMakeMaterial(path, 48);
            own = true;
            // A file that gives no texture (logged) shows nothing.
            if (!material)
                return;
        }
    }
    Place(material, p.size, p.artSize, p.viewPos, p.viewSize, p.halign, p.consumeV != 0, p.textFlow);
    // The image callback has returned by now, so if it keeps the material it needs a reference of
    // its own.
    if (own && material)
        HandleClose(material);
}

void Layout::Bullet(const CtlTextMlTagParams &p) {
    const CtlTextMlBullet &bullet = CtlTextMlGetBullet();
    // Without a bullet the item only indents.
    if (!bullet.material)
        return;
    // "<li size=(8,8)>" overrides the placed size for this item only; the artwork and view sizes
    // passed on remain those of the bullet.
    const Coord2f size = (p.specifiedParams >> CTL_TEXTML_PARAM_SIZE) & 1 ? p.size : bullet.viewSize;
    if (!(size.x > 0 && size.y > 0 && size.x <= kMaxSize && size.y <= kMaxSize))
        return;
    // Run calls this before the item's indentation is applied, so the coming text edge is
    // m_rect.x0 + m_indentStep. The bullet ends half a line to the left of it: with a line height
    // of 12, a step of 36 and no offset, at x0 + 30.
    const float right = m_rect.x0 + m_indentStep - m_lineHeight * 0.5f + bullet.offset.x;
    const float top = m_rect.y1 + bullet.offset.y;
    const Rect2f image = {right - size.x, top - size.y, right, top};
    if (m_imageCallback) {
        const Coord2f pos = {image.x0, image.y0};
        m_imageCallback(&Globals().style, bullet.material, &pos, &size, &bullet.artSize, &bullet.viewPos,
                        &bullet.viewSize, m_param);
    }
    // A bullet adds to the bounds but leaves the rect and the offset alone, so the item's text
    // starts level with it.
    Join(&m_bounds, image);
}

void Layout::ApplySingle(u32 tag, const CtlTextMlTagParams &params, const char16_t *context) {
    switch (tag) {
    // The three breaks differ only in their step: one, one and a half or two line heights, which
    // is 12, 18 or 24 for a height of 12. Each comes on top of what the current text already used.
    case CTL_TEXTML_TAG_BR: NewLine(m_lineHeight); break;
    case CTL_TEXTML_TAG_BRX: NewLine(FrameSnapCeil(m_lineHeight * 1.5f)); break;
    case CTL_TEXTML_TAG_P: NewLine(2 * m_lineHeight); break;
    case CTL_TEXTML_TAG_IMG: Image(params, context); break;
    case CTL_TEXTML_TAG_QUOTE:
        // "<quote=5>" makes the next five characters literal; without a number everything to the
        // end of the text is.
        m_quoted = (params.specifiedParams >> CTL_TEXTML_PARAM_VALUE) & 1 ? params.value : 0xFFFFFFFFu;
        break;
    default: break;
    }
}

void Layout::Snippet(const char16_t **text, u32 count) {
    const float advance = m_lineHeight + 2;
    Rect2f rect = m_rect;
    const float height = rect.y1 - rect.y0;
    // Rounds the height up to one line more than fits whole, so that a line cut by the bottom edge
    // is still laid out. A height of 100 with an advance of 14 gives 7 + 1 lines, or 112.
    rect.y0 = rect.y1 - (std::floor(height / advance) + 1) * advance;
    Rect2f bounds = {1, 1, 0, 0};
    // Passed in as the number offered and returned as the number placed. A lower number means that
    // the rect was full.
    u32 taken = count;
    m_textCallback(&Globals().style, &rect, &m_offset, &bounds, &taken, *text, m_param);
    ASSERT(m_offset.y <= 0 && "offset->y <= 0");
    ASSERT(taken <= count && "outputSnippetCharCount <= idealSnippetCharCount");
    const bool partial = taken < count;
    // Compared below to learn whether a float ended. If one did, the remaining text is tried again
    // in the changed rect. If none did, a callback that takes nothing would leave Run looping on
    // the same character, so the layout stops.
    const size_t floatsBefore = m_floats.size();
    // Text that did not fit ends every float at once; otherwise only those whose image it has
    // passed. An empty box with everything taken says nothing about the height reached, so the
    // floats stay.
    if (!m_floats.empty() && (partial || !IsEmpty(bounds)))
        EndFloats(partial, IsEmpty(bounds) ? m_rect.y1 : bounds.y0);
    // The line break is booked on the rect's top, and only x returns to 0. offset.y keeps the
    // height of the lines already wrapped, so it must not be reset here without lowering the top
    // by the same amount.
    if (taken && (*text)[taken - 1] == u'\n') {
        m_rect.y1 -= advance;
        m_offset.x = 0;
    }
    *text += taken;
    // The min keeps the count from wrapping below zero, which would turn the rest of the text
    // literal.
    if (m_quoted != 0xFFFFFFFFu)
        m_quoted -= std::min(m_quoted, taken);
    // A strip too narrow for anything ends its floats and tries again below them.
    if (partial && (rect.y0 <= m_outer.y0 || !taken) && m_floats.size() == floatsBefore)
        m_stopped = true;
    Join(&m_bounds, bounds);
}

void Layout::Run(const char16_t *text, Rect2f *outBounds) {
    MarkupGlobals &g = Globals();
    // The stack is left over from the previous parse, where tags may have stayed open, so it is
    // emptied before anything reads it.
    g.tagStack.SetCount(0);
    g.style = *m_base;
    m_lineHeight = StyleLineHeight(g.style);
    // Based on the frame's own text height and not on the current style, so indentation keeps its
    // width when a font tag changes the size.
    m_indentStep = 3 * m_baseLineHeight;
    const char16_t *const end = text + StrLen(text);
    bool afterTag = false;
    while (text < end && !m_stopped) {
        // The style is brought up to date only when more text follows, and one round after the
        // tag. Bullet relies on this delay, as it still needs the left edge without the item's
        // indentation.
        if (afterTag) {
            Rebuild();
            afterTag = false;
        }
        if (*text == u'<' && m_quoted == 0) {
            const char16_t *context = text;
            u32 token;
            CtlTextMlTagParams params;
            CtlTextMl::ReadTag(&text, &token, &params);
            afterTag = true;
            if (token == CTL_TEXTML_TOKEN_NONE)
                continue;
            const u32 tag = token & CTL_TEXTML_TOKEN_ID_MASK;
            if ((token & kClose) == kClose) {
                // Searches from the innermost tag outwards and removes just that one, so tags may
                // overlap: in "<b><u></b>" the underline stays open. A closing tag with no partner
                // is ignored.
                for (unsigned i = g.tagStack.Count(); i-- > 0;)
                    if (g.tagStack[i].tag == tag) {
                        g.tagStack.Delete(i);
                        break;
                    }
            } else if (token & kOpen) {
                if (g.tagStack.Count() >= kMaxOpenTags) {
                    CtlTextMlLog(u"CtlTextMl::Markup() ERROR: Too many open tags. Context: \"%.*s\".",
                                 ContextLen(context), context);
                    continue;
                }
                g.tagStack.Add({tag, params});
                if (tag == CTL_TEXTML_TAG_LI) {
                    // The new line comes first, because Bullet takes its height from the top of
                    // the rect.
                    NewLine(m_lineHeight);
                    Bullet(params);
                }
            } else {
                ApplySingle(tag, params, context);
            }
            continue;
        }
        u32 count;
        if (m_quoted) {
            // The cap also turns the value 0xFFFFFFFF into the number of characters that are left.
            count = u32(std::min<size_t>(m_quoted, size_t(end - text)));
        } else {
            const char16_t *lt = text;
            while (lt < end && *lt != u'<')
                ++lt;
            count = u32(lt - text);
        }
        if (!count) {
            m_quoted = 0;
            continue;
        }
        // Lines are laid out while their tops lie within the rect (an empty rect only visits).
        if (m_outer.y1 > m_outer.y0 && m_rect.y1 + m_offset.y <= m_outer.y0)
            break;
        Snippet(&text, count);
    }
    *outBounds = m_bounds;
}

}  // namespace

// ---- the pieces the control shares ---------------------------------------------------------------------

void CtlTextMlLog(const char16_t *format, ...) {
    char16_t buffer[LOG_MAX_CHARS];
    va_list args;
    va_start(args, format);
    StrPrintfV(buffer, LOG_MAX_CHARS, format, args);
    va_end(args);
    // The context shows the offending tag and no more.
    for (char16_t *s = buffer; *s; ++s)
        if (*s == u'>') {
            // The character after ">" is at worst the terminator, so this write stays inside the
            // buffer.
            s[1] = 0;
            break;
        }
    // The finished message goes in as an argument and not as the format, since it quotes markup
    // that may itself contain "%".
    LogMsg(LOG_TYPE_ERROR, u"%s", buffer);
}

void CtlTextMlDefaultStyle(CtlTextMlStyle *style) {
    *style = {};
    // Outside any anchor the id has no meaning; inAnchor, cleared above, is what tells. An open
    // anchor without an id gets 0xFFFFFFFF instead.
    style->anchorId = 0;
    style->linkColor = 0xFF64BEEBu;
    style->anchorTextFlags = FRAME_TEXT_UNDERLINE;
    style->hoverColor = 0xFF78D2FFu;
    style->textColor = 0;
    style->textFlags = 0;
    style->textStyle = 0xFFFFFFFFu;
}

namespace CtlTextMl {

void ReadTag(const char16_t **text, u32 *token, CtlTextMlTagParams *params) {
    ASSERT(text && *text && "text");
    ASSERT(params && "paramSeries");
    *params = {};
    const char16_t *s = *text;
    unsigned id;
    if (!GetTables().tags.MatchPrefix(&s, &id)) {
        CtlTextMlLog(u"CtlTextMl::Markup() ERROR: Invalid tag name detected. Context: \"%.*s\".",
                     ContextLen(*text), *text);
        // Skips an unknown tag whole. The first character here is still "<", so at least that is
        // consumed and Run always moves on.
        while (*s && *s != u'>')
            ++s;
        *token = CTL_TEXTML_TOKEN_NONE;
    } else {
        *token = id;
        ConvertParamSeries(&s, params);
    }
    // Both branches stop at ">" or at the end without taking it, so it is consumed in one place
    // below.
    ASSERT((!*s || *s == u'>') && "L'>' == *text");
    if (*s)
        ++s;
    *text = s;
}

void BuildStyle(const CtlTextMlStyle *base, unsigned count, const u32 *tags, const CtlTextMlTagParams *params,
                CtlTextMlStyle *out) {
    *out = *base;
    // Later tags override earlier ones, as in Rebuild. The ids must come without the open or close
    // bits, because ApplyTag compares bare ids and ignores anything else.
    for (unsigned i = 0; i < count; ++i)
        ApplyTag(tags[i], params[i], out);
}

void Markup(const CtlTextMlStyle *base, float lineHeight, const Rect2f *rect, Rect2f *outBounds,
            const char16_t *text, const HGrMaterial *images, unsigned imageCount, ImageCallback imageCallback,
            TextCallback textCallback, void *param) {
    ASSERT(text && "text");
    ASSERT(textCallback && "textCallback");
    ASSERT(!(imageCount && !images) && "images");
    Rect2f bounds;
    Layout layout(base, lineHeight, *rect, images, imageCount, imageCallback, textCallback, param);
    // A callback must not start another Markup: the inner run would empty the shared tag stack and
    // replace the style this one is using.
    layout.Run(text, &bounds);
    // The box stays all zero when nothing was placed.
    if (outBounds)
        *outBounds = bounds;
}

}  // namespace CtlTextMl
