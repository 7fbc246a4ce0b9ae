// The font registry, the fonts of the current language and text scale (made on first use), the
// text style table and every frame's style.
#include <algorithm>
#include <atomic>
#include <unordered_map>
#include <vector>

#include "Base/Rtl/Str.h"
#include "Engine/Frame/FrameTextPriv.h"
#include "Engine/Text/TextDecode.h"

namespace {

struct FontData {
    u32 flags;
    u32 extentsX;
    u32 extentsY;            // the font's height in pixels; 0: no font at this index
    u32 fileCount;
    // Names and ranges are kept as offsets, not pointers, because both pools are vectors that may
    // move when a later font is registered.
    u32 firstName;           // in the name pool
    u32 firstRange;
};
using FontDataArray = std::vector<FontData>;

// Each entry owns its handle, even where one font serves several indices; FrameFontGet duplicates
// the handle for that.
struct CreatedFont {
    HGrFont font;
    u32 value;
    u32 height;              // pixels
};

constexpr u32 kDefaultFontHeight = 14;

// Process-wide, so that a count a frame kept never matches a later context's by accident.
std::atomic<u32> s_styleChanges;

}  // namespace

struct FrameDecodeRequest {
    FrameId frameId;
    u32 value;
};

struct FrameTextState {
    std::vector<std::vector<FontDataArray>> registry;   // language, scale step, font index
    std::vector<char16_t> namePool;
    std::vector<FrameCharRange> ranges;
    // By font index, for the current language and scale only; ReleaseCreated empties it when
    // either changes.
    std::vector<CreatedFont> created;
    u32 language = 0;
    int scale = 0;
    std::vector<FrameTextStyleData> styles;
    // Owns the requests. There is at most one pending per frame and value.
    std::unordered_map<u64, FrameDecodeRequest *> decodes;   // by (frameId, value)
};

namespace {

FrameTextState &S() {
    return FrameModuleState(&FrameContext::text);
}

// The count goes up even without a context, so whoever compares FrameTextStyleChanges with a kept
// value sees that the fonts may differ.
void ReleaseCreated() {
    ++s_styleChanges;
    FrameContext *ctx = FrameCtxOrNull();
    if (!ctx || !ctx->text)
        return;
    for (CreatedFont &entry : ctx->text->created)
        if (entry.font)
            HandleClose(entry.font);
    ctx->text->created.clear();
}

// The font data of a language and step: language 0 stands in for a language without fonts, the
// step is clamped to those registered; null without any.
const FontDataArray *FindFontData(u32 language, int scale) {
    const auto &registry = S().registry;
    // The second test is not redundant: after the fallback, language 0 may itself be missing or
    // empty.
    if (language >= registry.size() || registry[language].empty())
        language = 0;
    if (language >= registry.size() || registry[language].empty())
        return nullptr;
    const auto &steps = registry[language];
    // Negative scales use step 0, and with three steps registered a scale of 7 uses step 2. A step
    // that exists only because a higher one was registered has no fonts and gives null.
    const size_t step = scale <= 0 ? 0 : std::min(size_t(scale), steps.size() - 1);
    return steps[step].empty() ? nullptr : &steps[step];
}

void RefitAndRelayout() {
    // The old fonts go first, so that the relayout's calls to FrameFontGet create those of the new
    // language or scale.
    ReleaseCreated();
    if (FrameIsStarted()) {
        FrameScreenRefit();
        FrameRelayoutAll();
    }
}

}  // namespace

void FrameTextStateFree(FrameTextState *state) {
    if (!state)
        return;
    ++s_styleChanges;
    for (CreatedFont &entry : state->created)
        if (entry.font)
            HandleClose(entry.font);
    for (auto &pair : state->decodes)
        delete pair.second;
    delete state;
}

// ---- registry ---------------------------------------------------------------------------------------

void FrameFontRegister(u32 language, u32 scaleStep, u32 fontIndex, u32 flags, const Coord2u *extents,
                       u32 fileCount, const char16_t *const *filenames, const FrameCharRange *charRanges) {
    // The height must not be zero, since zero marks an index without a font.
    ASSERT(extents && extents->y && "extents.y");
    ASSERT((!fileCount || filenames) && "!fileCount || filenames");
    ASSERT((!fileCount || charRanges) && "!fileCount || charRange");
    FrameTextState &s = S();
    ++s_styleChanges;
    // Registration may come in any order; the resizes leave empty slots in the gaps, which the
    // lookups step over.
    if (s.registry.size() <= language)
        s.registry.resize(language + 1);
    auto &steps = s.registry[language];
    if (steps.size() <= scaleStep)
        steps.resize(scaleStep + 1);
    auto &fonts = steps[scaleStep];
    if (fonts.size() <= fontIndex)
        fonts.resize(fontIndex + 1, FontData{});
    FontData &data = fonts[fontIndex];
    // A slot is filled once; registering the same language, step and index again is an error.
    ASSERT(data.fileCount == 0 && data.extentsY == 0 && "data->fileCount == 0");
    // The pool sizes are taken before the loop appends, so they are the offsets of this font's
    // first name and range.
    data = {flags, extents->x, extents->y, fileCount, u32(s.namePool.size()), u32(s.ranges.size())};
    for (u32 i = 0; i < fileCount; ++i) {
        // The graphics core takes 16-bit code units.
        ASSERT(charRanges[i].first <= 0xFFFF && charRanges[i].last <= 0xFFFF && "charRange < 0x10000");
        // A null name still adds its terminator, which keeps the n-th name paired with the n-th
        // range. FrameFontGet skips the empty name.
        if (const char16_t *name = filenames[i])
            s.namePool.insert(s.namePool.end(), name, name + StrLen(name));
        s.namePool.push_back(0);
        s.ranges.push_back(charRanges[i]);
    }
}

// Serves the font from its slot in created, making it on first use; an index without a font
// borrows the nearest registered one below. The handle returned through font is a duplicate that
// the caller must close.
void FrameFontGet(u32 fontIndex, HGrFont *font, float *lineHeight, u32 *value) {
    FrameTextState &s = S();
    if (fontIndex >= s.created.size() || !s.created[fontIndex].font) {
        // Growing the table up front makes slots 0 to fontIndex valid. The source index j never
        // exceeds fontIndex, so no later resize can invalidate the references taken below.
        if (s.created.size() <= fontIndex)
            s.created.resize(fontIndex + 1, CreatedFont{});
        const FontDataArray *data = FindFontData(s.language, s.scale);
        u32 j = 0;
        if (!data) {
            if (!s.created[0].font)
                s.created[0] = {GrFontCreateDefault(), 0, kDefaultFontHeight};
        } else {
            // Clamps to the last registered index, then walks down over the gaps. With three slots
            // of which the last is empty, index 5 starts at 2 and ends at 1. Slot 0 must hold a
            // font if the walk gets that far.
            j = std::min(fontIndex, u32(data->size() - 1));
            while (j > 0 && (*data)[j].extentsY == 0)
                --j;
            const FontData &d = (*data)[j];
            ASSERT(d.extentsY != 0 && "(*fontDataArray)[fontDataIndex].height != 0");
            CreatedFont &entry = s.created[j];
            if (!entry.font) {
                entry.value = d.flags;
                if (d.fileCount) {
                    const u32 cell[2] = {d.extentsX, d.extentsY};
                    entry.font = GrFontCreate(FALSE, cell);
                    const char16_t *name = s.namePool.data() + d.firstName;
                    // The names lie one after another in the pool, so the pointer moves past each
                    // terminator in step with the range index, also for a skipped empty name.
                    for (u32 k = 0; k < d.fileCount; ++k) {
                        const FrameCharRange &range = s.ranges[d.firstRange + k];
                        if (*name)
                            GrFontAddRange(entry.font, u16(range.first), u16(range.last), name);
                        name += StrLen(name) + 1;
                    }
                    u32 size[2];
                    GrFontGetCellSize(size, entry.font);
                    // The line height comes from the cell of the font actually created, which may
                    // differ from the registered extents.
                    entry.height = size[1];
                } else {
                    entry.font = GrFontCreateDefault();
                    entry.height = d.extentsY;
                }
            }
        }
        // The borrowed font fills this slot too, so the search runs once. The copied handle is
        // replaced by a duplicate, or ReleaseCreated would close the same handle twice.
        if (fontIndex != j) {
            CreatedFont &entry = s.created[fontIndex];
            entry = s.created[j];
            entry.font = HandleDuplicate(entry.font);
        }
    }
    const CreatedFont &entry = s.created[fontIndex];
    if (font)
        *font = HandleDuplicate(entry.font);
    // From font pixels to UI units at the current pixel size.
    if (lineHeight)
        *lineHeight = float(entry.height) * FrameGetPixelSize();
    if (value)
        *value = entry.value;
}

void FrameFontsRelease() {
    FrameHookTrace("fonts");
    ReleaseCreated();
}

// ---- text styles ------------------------------------------------------------------------------------

void FrameTextStyleSet(u32 style, u32 font, u32 textFlags, u32 color, const char16_t *name) {
    ASSERT(style != FRAME_TEXT_STYLE_DEFAULT && "style != FRAME_TEXT_STYLE_DEFAULT");
    // An alpha of zero marks an unset entry in the table, so a real style cannot have it.
    ASSERT((color >> 24) != 0 && "color.a != 0");
    FrameTextState &s = S();
    ++s_styleChanges;
    if (s.styles.size() <= style)
        s.styles.resize(style + 1, FrameTextStyleData{0, 0, 0, {}});
    s.styles[style] = {font, textFlags, color, name ? std::u16string(name) : std::u16string()};
}

u32 FrameTextStyleChanges() {
    return s_styleChanges.load(std::memory_order_relaxed);
}

// Gives the lowest matching index, ignoring case, or -1. Unset entries are passed over, so an
// empty name cannot match a gap.
int FrameTextStyleFind(const char16_t *name) {
    ASSERT(name && "textMlFontTag");
    const auto &styles = S().styles;
    for (size_t i = 0; i < styles.size(); ++i)
        if ((styles[i].color >> 24) && StrCmpI(styles[i].name.c_str(), name) == 0)
            return int(i);
    return -1;
}

// Finds the nearest set style at or below the index: with 0 and 3 set in a table of four, 5 gives
// 3 and 2 gives 0. The reference points into the table, so do not keep it across
// FrameTextStyleSet, which may move the entries.
const FrameTextStyleData &FrameTextStyleRecord(u32 style) {
    static const FrameTextStyleData kNone = {0, 0, 0, {}};
    const auto &styles = S().styles;
    if (styles.empty())
        return kNone;
    size_t s = std::min(size_t(style), styles.size() - 1);
    while (s > 0 && !(styles[s].color >> 24))
        --s;
    // Nothing registered at or below the style: the unset entry, transparent.
    return styles[s];
}

u32 FrameTextStyleResolve(FrameId frameId, u32 style) {
    return style == FRAME_TEXT_STYLE_DEFAULT ? FrameIdGetObject(frameId)->textStyle.style : style;
}

void FrameSetTextStyle(FrameId frameId, u32 style) {
    ASSERT(frameId && "frameId");
    Frame *frame = FrameIdGetObject(frameId);
    frame->textStyle.style = style;
    FrameDispatch(frame, FRAME_MSG_TEXT_STYLE, nullptr, nullptr);
}

u32 FrameGetTextStyle(FrameId frameId) {
    ASSERT(frameId && "frameId");
    return FrameIdGetObject(frameId)->textStyle.style;
}

float FrameTextStyleGetHeight(u32 style) {
    ASSERT(style != FRAME_TEXT_STYLE_DEFAULT && "style != FRAME_TEXT_STYLE_DEFAULT");
    if (style == FRAME_TEXT_STYLE_DEFAULT)
        return 0;
    float height = 0;
    // No font handle is asked for, so there is none to close.
    FrameFontGet(FrameTextStyleRecord(style).font, nullptr, &height, nullptr);
    return height;
}

float FrameGetTextHeight(FrameId frameId) {
    ASSERT(frameId && "frameId");
    return FrameTextStyleGetHeight(FrameIdGetObject(frameId)->textStyle.style);
}

float FrameTextStyleGap() {
    return FrameTextStyleGetHeight(0);
}

void FrameTextStyleStateHook(Frame *, u32, u32) {
    FrameHookTrace("text style state");
}

// ---- text scale and language ------------------------------------------------------------------------

void FrameSetTextScale(int step) {
    // The bound keeps the factor 1 + 0.1 * scale positive: -9 gives 0.1, while -10 would give 0.
    ASSERT(step > -10 && "s_curScale > -10");
    S().scale = step;
    RefitAndRelayout();
}

int FrameGetTextScale() {
    return S().scale;
}

bool FrameIsTextScaleAuto() {
    return false;
}

// Negative steps shrink by a tenth each, so -3 gives 0.7. Other steps compare the height of font 0
// with that of language 0, step 0: 20 pixels against 16 gives 1.25.
float FrameGetTextScaleFactor() {
    FrameTextState &s = S();
    if (s.scale < 0)
        return 1.0f + 0.1f * float(s.scale);
    const FontDataArray *a = nullptr;
    if (!s.registry.empty() && !s.registry[0].empty() && !s.registry[0][0].empty())
        a = &s.registry[0][0];
    const FontDataArray *b = FindFontData(s.language, s.scale);
    // A zero height in either would make no sensible factor.
    if (a && b && a != b && (*a)[0].extentsY != 0 && (*b)[0].extentsY != 0)
        return float((*b)[0].extentsY) / float((*a)[0].extentsY);
    return 1.0f;
}

// With bit 0 of the flags set, the language and fonts stay as they are and only the notifications
// go out. Bit 1 is passed on in the message. Otherwise the fonts are switched before the
// broadcast, so that handlers already measure with the new ones.
void FrameSetLanguage(u32 language, u32 flags) {
    if (!(flags & 1)) {
        S().language = language;
        RefitAndRelayout();
    }
    FrameNonclientLanguageChanged();
    FrameMsgLanguageChanged msg = {language, (flags >> 1) & 1};
    FrameBroadcastInternal(FRAME_MSG_LANGUAGE_CHANGED, &msg, nullptr);
}

u32 FrameGetLanguage() {
    return S().language;
}

// ---- decodes ---------------------------------------------------------------------------------------------

namespace {

u64 DecodeKey(FrameId frameId, u32 value) {
    // The frame id fills the upper half: frame 2 with value 5 gives 0x0000000200000005.
    return u64(frameId) << 32 | value;
}

void DecodeDone(void *param, const char16_t *text) {
    auto *request = static_cast<FrameDecodeRequest *>(param);
    const FrameId frameId = request->frameId;
    const u32 value = request->value;
    // The request leaves the map and is freed before the dispatch, because the handler may start a
    // new decode for the same frame and value.
    S().decodes.erase(DecodeKey(frameId, value));
    delete request;
    // The frame must still exist here; FrameTextStyleDropDecodes cancels a frame's pending
    // requests for that reason.
    Frame *frame = FrameIdGetObject(frameId);
    --frame->textStyle.decodes;
    FrameMsgTextDecoded msg = {value, text};
    FrameDispatch(frame, FRAME_MSG_TEXT_DECODED, &msg, nullptr);
}

void DecodeDrop(FrameDecodeRequest *request) {
    // The cancel must name the same callback and parameter as TextDecodeAsync got, and come before
    // the delete. Removing the map entry is left to the caller.
    TextDecodeCancel(DecodeDone, request);
    delete request;
}

}  // namespace

void FrameDecodeText(FrameId frameId, const char16_t *codedText, u32 value) {
    ASSERT(frameId && "frameId");
    ASSERT(codedText && "string");
    Frame *frame = FrameIdGetObject(frameId);
    auto &decodes = S().decodes;
    const u64 key = DecodeKey(frameId, value);
    // A new text for the same value replaces the pending one. The frame's count goes up only for a
    // new key, so it keeps matching the number of map entries.
    if (auto found = decodes.find(key); found != decodes.end()) {
        DecodeDrop(found->second);
        decodes.erase(found);
    } else {
        ++frame->textStyle.decodes;
    }
    auto *request = new FrameDecodeRequest{frameId, value};
    // Entered before the decode starts, so that DecodeDone finds the entry even if it is called
    // from within TextDecodeAsync.
    decodes[key] = request;
    TextDecodeAsync(codedText, DecodeDone, request);
}

void FrameTextStyleDropDecodes(Frame *frame) {
    FrameContext *ctx = FrameCtxOrNull();
    // The frame's count spares the walk over the whole map when it has nothing pending.
    if (!ctx || !ctx->text || !frame->textStyle.decodes)
        return;
    frame->textStyle.decodes = 0;
    auto &decodes = ctx->text->decodes;
    for (auto it = decodes.begin(); it != decodes.end();) {
        if (it->second->frameId == frame->id) {
            DecodeDrop(it->second);
            it = decodes.erase(it);
        } else {
            ++it;
        }
    }
}
