// Text layout: a UTF-16 string broken into lines that fit a rect, aligned, and built as one text
// model per line with the font of a text style.
#include <math.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Base/Rtl/Str.h"
#include "Engine/Frame/FrameContentPriv.h"
#include "Engine/Frame/FrameTextPriv.h"

namespace {

// Sorted: characters that may not begin a line, and that may not end one.
const char16_t kNoBegin[] = {
    0x0021, 0x0022, 0x0025, 0x0027, 0x0029, 0x002C, 0x002E, 0x003A, 0x003B, 0x003F, 0x005D, 0x007D,
    0x00B0, 0x00B7, 0x2013, 0x2014, 0x2019, 0x201D, 0x2022, 0x2025, 0x2026, 0x2027, 0x2032, 0x2033,
    0x3001, 0x3002, 0x3009, 0x300B, 0x300D, 0x300F, 0x3011, 0x3015, 0x301E, 0x3041, 0x3043, 0x3045,
    0x3047, 0x3049, 0x3063, 0x3083, 0x3085, 0x3087, 0x308E, 0x30A1, 0x30A3, 0x30A5, 0x30A7, 0x30A9,
    0x30C3, 0x30E3, 0x30E5, 0x30E7, 0x30EE, 0x30FB, 0x30FC, 0xFF01, 0xFF05, 0xFF09, 0xFF0C, 0xFF0E,
    0xFF1A, 0xFF1B, 0xFF1F, 0xFF3D, 0xFF5D, 0xFF61, 0xFF64, 0xFF70, 0xFF9E, 0xFF9F, 0xFFE0,
};
const char16_t kNoEnd[] = {
    0x0028, 0x005B, 0x005C, 0x007B, 0x00A5, 0x2018, 0x2019, 0x201C, 0x2035, 0x3008, 0x300A, 0x300C,
    0x300E, 0x3010, 0x3014, 0x301D, 0xFF04, 0xFF08, 0xFF3B, 0xFF5B, 0xFFE1, 0xFFE5, 0xFFE6,
};
static_assert(arrsize(kNoBegin) == 71 && arrsize(kNoEnd) == 23);

template <size_t N>
bool InTable(const char16_t (&table)[N], char16_t ch) {
    return std::binary_search(table, table + N, ch);
}

bool IsIdeographic(char16_t ch) {
    return (ch >= 0x3000 && ch <= 0x9FAF) || (ch >= 0xAC00 && ch <= 0xD7A3) || (ch >= 0xF900 && ch <= 0xFAFF) ||
           (ch >= 0xFF00 && ch <= 0xFFDC);
}

constexpr u32 kEffectMask = FRAME_TEXT_BOLD | FRAME_TEXT_OUTLINE | FRAME_TEXT_SHADOW_SOFT | FRAME_TEXT_SHADOW;

// Of bold, outline, soft shadow and shadow only the first of these survives.
u32 ReduceEffects(u32 flags) {
    for (u32 bit : {FRAME_TEXT_BOLD, FRAME_TEXT_OUTLINE, FRAME_TEXT_SHADOW_SOFT, FRAME_TEXT_SHADOW})
        if (flags & bit)
            return (flags & ~kEffectMask) | bit;
    return flags;
}

struct Line {
    const char16_t *start;
    u32 drawn;
    u32 consumed;
    float width;
};

struct Layout {
    HGrFont font = nullptr;
    float lineHeight = 0;
    u32 textFlags = 0;
    u32 color = 0;

    ~Layout() {
        if (font)
            HandleClose(font);
    }
    float Width(const char16_t *text, u32 count) const {
        if (!count)
            return 0;
        float width = 0;
        GrFontMeasureText(font, text, count, 1e30f, lineHeight, textFlags, nullptr, &width);
        return width;
    }
    // One line from s (end: the text's end) in the width less the indent.
    Line Break(const char16_t *s, const char16_t *end, float width, float indent, bool singleLine) const {
        u32 fit = 0;
        float fitWidth = 0;
        if (s < end)
            GrFontMeasureText(font, s, u32(end - s), width - indent, lineHeight, textFlags, &fit, &fitWidth);
        if (singleLine)
            return {s, fit, fit, fitWidth};
        const char16_t *p = s + fit;
        if (const void *feed = memchr16(s, fit))
            p = static_cast<const char16_t *>(feed);
        if (p == end)
            return {s, fit, fit, fitWidth};
        const char16_t *q = p;
        while (q > s && !FrameTextBreakAllowed(s, q))
            --q;
        const char16_t *lineEnd, *next;
        if (FrameTextBreakAllowed(s, q)) {
            lineEnd = q;
            while (lineEnd > s && lineEnd[-1] < 0x21)
                --lineEnd;
            next = *q < 0x21 ? q + 1 : q;
        } else if (indent > 0) {
            lineEnd = next = s;
        } else {
            // Too narrow for one character: still one a line.
            lineEnd = next = (p > s) ? p : s + 1;
        }
        const u32 drawn = u32(lineEnd - s);
        return {s, drawn, u32(next - s), drawn == fit ? fitWidth : Width(s, drawn)};
    }
    static const char16_t *memchr16(const char16_t *s, u32 count) {
        for (u32 i = 0; i < count; ++i)
            if (s[i] == u'\n')
                return s + i;
        return nullptr;
    }
};

struct BuiltLine {
    HGrModel model;
    Rect2f box;
    const char16_t *start;
    u32 drawn;
};

// Lays the text out; with built, one model a line is built into it. The number of lines.
unsigned TextBuild(FrameId frameId, const char16_t *text, int length, const Rect2f *rectIn, u32 alignFlags,
                   u32 style, u32 textFlags, u32 color, const FrameTextParams *params,
                   std::vector<BuiltLine> *built) {
    ASSERT(frameId && "frameId");
    ASSERT(text && "text");
    ASSERT(rectIn && "rect");
    const u32 want = params ? params->flags : 0;
    ASSERT((!(want & FRAME_TEXT_PARAM_BOUNDS) || params->bounds) && "params->bounds");
    ASSERT((!(want & FRAME_TEXT_PARAM_CHARS) || params->chars) && "params->chars");
    ASSERT((!(want & FRAME_TEXT_PARAM_LINES) || params->lineData) && "params->lineData");

    Layout layout;
    const FrameTextStyleData &record = FrameTextStyleRecord(FrameTextStyleResolve(frameId, style));
    u32 value = 0;
    FrameFontGet(record.font, &layout.font, &layout.lineHeight, &value);
    const float lineHeight = layout.lineHeight;
    ASSERT(lineHeight != 0 && "fontHeight");
    layout.textFlags = ReduceEffects(textFlags | record.textFlags | value);
    layout.color = (color >> 24) ? color : record.color;

    Coord2f *cursor = (want & FRAME_TEXT_PARAM_CURSOR) ? params->cursor : nullptr;
    Rect2f rect = *rectIn;
    if (cursor)
        rect.y1 = std::max(rect.y1 + cursor->y, rect.y0);
    const bool valid = rect.x0 <= rect.x1 && rect.y0 <= rect.y1;
    const float W = valid ? rect.x1 - rect.x0 : 0, H = valid ? rect.y1 - rect.y0 : 0;

    unsigned capacity;
    if (alignFlags & FRAME_TEXT_SINGLE_LINE)
        capacity = 1;
    else if (H > 4194303.0f)
        capacity = 1000;
    else
        capacity = std::max(1u, unsigned(nearbyintf((H + 2) / (lineHeight + 2))));

    u32 n = 0;
    if (length < 0)
        n = StrLen(text);
    else
        while (n < u32(length) && text[n])
            ++n;
    const char16_t *end = text + n;
    std::vector<Line> lines;
    u32 consumed = 0;
    for (const char16_t *s = text; lines.size() < capacity && s < end;) {
        const float indent = (cursor && lines.empty()) ? cursor->x : 0;
        lines.push_back(layout.Break(s, end, W, indent, alignFlags & FRAME_TEXT_SINGLE_LINE));
        s += lines.back().consumed;
        consumed += lines.back().consumed;
    }

    if (want & FRAME_TEXT_PARAM_CHARS)
        *params->chars = consumed;
    Rect2f *bounds = (want & FRAME_TEXT_PARAM_BOUNDS) ? params->bounds : nullptr;
    if (bounds)
        *bounds = {rect.x1, rect.y1, rect.x0, rect.y0};
    TArray<FrameTextLine> *lineData = (want & FRAME_TEXT_PARAM_LINES) ? params->lineData : nullptr;

    const float pixel = FrameGetPixelSize();
    const float count = float(lines.size());
    float y;
    if (alignFlags & FRAME_TEXT_ALIGN_BOTTOM)
        y = (lineHeight + 2) * (count - 1) + rect.y0;
    else if (alignFlags & FRAME_TEXT_ALIGN_VCENTER)
        y = (rect.y0 + rect.y1) / 2 + (count * (lineHeight + 2) - 2) / 2 - lineHeight;
    else
        y = rect.y1 - lineHeight;
    y = std::min(y, rect.y1);

    for (size_t i = 0; i < lines.size(); ++i) {
        const Line &line = lines[i];
        float x;
        if (alignFlags & FRAME_TEXT_ALIGN_RIGHT)
            x = rect.x1 - line.width;
        else if (alignFlags & FRAME_TEXT_ALIGN_HCENTER)
            x = (rect.x0 + rect.x1) / 2 - line.width / 2;
        else
            x = rect.x0;
        if (cursor) {
            if (i == 0)
                x += (alignFlags & FRAME_TEXT_ALIGN_HCENTER) ? cursor->x / 2 : cursor->x;
            else
                cursor->y -= lineHeight + 2 * pixel;
            cursor->x = x + line.width - rect.x0;
        }
        Rect2f box;
        box.x0 = nearbyintf(x / pixel) * pixel;
        box.y0 = nearbyintf(y / pixel) * pixel;
        box.x1 = box.x0 + line.width;
        box.y1 = box.y0 + lineHeight;
        if (bounds) {
            bounds->x0 = std::min(bounds->x0, box.x0);
            bounds->y0 = std::min(bounds->y0, box.y0);
            bounds->x1 = std::max(bounds->x1, box.x1);
            bounds->y1 = std::max(bounds->y1, box.y1);
        }
        if (lineData)
            lineData->Add({line.start, line.drawn, line.consumed, box.x0, box.y0, box.x1, box.y1});
        // A transparent colour (no style registered, say) lays out but draws nothing.
        if (built && H != 0 && (layout.color >> 24)) {
            const Coord3f origin = {box.x0, box.y0, 0};
            const float clip[4] = {box.x0, box.y0, box.x1, box.y1};
            u8 colour[4];
            memcpy(colour, &layout.color, sizeof(colour));   // blue, green, red, alpha
            HGrModel model = GrFontBuildModel(layout.font, line.start, line.drawn, lineHeight, &origin, clip,
                                              colour, layout.textFlags);
            GrModelSetDebugId(model, HandleKey("frme"));
            built->push_back({model, box, line.start, line.drawn});
        }
        y -= lineHeight + 2 * pixel;
    }
    return unsigned(lines.size());
}

// What the scene dump shows of a line: its characters in UTF-8, controls as spaces.
std::string DumpText(const char16_t *start, u32 count) {
    std::u16string text(start, count);
    for (char16_t &ch : text)
        if (ch < 0x20)
            ch = u' ';
    std::string out(StrUtf8Bytes(text.c_str(), count), '\0');
    out.resize(StrToUtf8(out.data(), text.c_str(), unsigned(out.size())));
    return out;
}

}  // namespace

bool FrameTextBreakAllowed(const char16_t *s, const char16_t *q) {
    if (q == s)
        return *q < 0x21;
    if (*q >= 0x21 && !IsIdeographic(*q) && !IsIdeographic(q[-1]))
        return false;
    return !InTable(kNoBegin, *q) && !InTable(kNoEnd, q[-1]);
}

void FrameBuildText(FrameId frameId, const char16_t *text, int length, const Rect2f *rect, u32 alignFlags,
                    u32 style, u32 textFlags, u32 color, FrameTextParams *params, TArray<HGrModel> *models) {
    ASSERT((params || models) && "params || models");
    std::vector<BuiltLine> built;
    TextBuild(frameId, text, length, rect, alignFlags, style, textFlags, color, params, models ? &built : nullptr);
    for (const BuiltLine &line : built)
        models->Add(line.model);
}

void FrameAddText(FrameId frameId, const char16_t *text, int length, const Rect2f *rect, u32 alignFlags,
                  u32 style, u32 textFlags, u32 color, FrameTextParams *params, TArray<HGrModel> *models,
                  u32 layer) {
    Frame *frame = FrameContentCheck(frameId, layer);
    // Drawn again as the frame drew it before, the text takes the models it had: laying it out and
    // drawing its glyphs would make the same ones. What it is asked to tell of its layout is
    // measured afresh.
    std::shared_ptr<FrameTextModelKey> key;
    const bool secret = frame->content.secretText;
    if (!params && text && rect && !secret) {
        u32 n = 0;
        while ((length < 0 || n < u32(length)) && text[n])
            ++n;
        key = std::make_shared<FrameTextModelKey>(FrameTextModelKey{
            FrameTextStyleResolve(frameId, style), FrameTextStyleChanges(), alignFlags, textFlags, color,
            FrameGetPixelSize(), {rect->x0, rect->y0, rect->x1, rect->y1}, std::u16string(text, n)});
        if (FrameContentTakeText(frame, layer, *key, models))
            return;
    }
    std::vector<BuiltLine> built;
    TextBuild(frameId, text, length, rect, alignFlags, style, textFlags, color, params, &built);
    for (BuiltLine &line : built) {
        HGrModel own = nullptr;
        FrameContentAddTextModel(frame, layer, line.model, &line.box,
                                 secret ? std::string(line.drawn, '*') : DumpText(line.start, line.drawn),
                                 models ? &own : nullptr, key);
        if (models)
            models->Add(own);
    }
}

void FrameSetTextSecret(FrameId frameId, bool secret) {
    FrameIdGetObject(frameId)->content.secretText = secret;
}

void FrameAddTextRecord(FrameId frameId, const FrameTextRecord *record) {
    ASSERT(record && "record");
    FrameAddText(frameId, record->text, record->length, &record->rect, record->alignFlags, FRAME_TEXT_STYLE_DEFAULT,
                 record->textFlags, 0, record->params, record->models, 6);
}

void FrameMeasureText(Coord2f *out, FrameId frameId, const char16_t *text, int length, const Rect2f *rect,
                      u32 alignFlags, u32 style, u32 textFlags, const FrameTextParams *params) {
    ASSERT(out && "out");
    FrameTextParams copy = params ? *params : FrameTextParams{};
    Rect2f local;
    if (!(copy.flags & FRAME_TEXT_PARAM_BOUNDS) || !copy.bounds)
        copy.bounds = &local;
    copy.flags |= FRAME_TEXT_PARAM_BOUNDS;
    if (TextBuild(frameId, text, length, rect, alignFlags, style, textFlags, 0, &copy, nullptr))
        *out = {copy.bounds->x1 - copy.bounds->x0, copy.bounds->y1 - copy.bounds->y0};
    else
        *out = {0, 0};
}

int FrameSendTextMsg(FrameId frameId, u32 msgId, const char16_t *text, u32 a, const Rect2f *rect, u32 b, u32 c,
                     u32 d, void *data, TArray<HGrModel> *models) {
    ASSERT(msgId >= FRAME_MSG_EX && "msgId >= FRAME_MSG_EX");
    FrameMsgText msg = {text, a, rect ? *rect : Rect2f{}, b, c, d, data, models};
    return FrameSendMsg(frameId, msgId, &msg, nullptr);
}
