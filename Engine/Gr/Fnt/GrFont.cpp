// Font objects, ranges and their lazy loading, metrics, layout and measuring.
#include "Engine/Gr/Fnt/GrFontInt.h"

#include <math.h>

#include <algorithm>

#include "Base/File/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Engine/Gr/Fnt/FntColor.h"
#include "Engine/Gr/Fnt/FntDefaultGlyphs.h"
#include "Engine/Gr/Fnt/FntPage.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrHook.h"
#include "Engine/Gr/GrMaterialInt.h"
#include "Engine/Gr/GrPerf.h"

namespace {

// The automatic bits let IGrFontUpdateMetrics derive the matching entry of m_levels; the last two
// let it derive the glyph gap and the space width from the cell height. GrFontCreate with
// autoLevels sets the whole word, so a bit added here is on for those fonts too.
enum : u32 {
    FLAG_L0_ZERO     = 0x1,
    FLAG_AUTO_L1     = 0x2,
    FLAG_AUTO_L2     = 0x4,
    FLAG_AUTO_L3     = 0x8,
    FLAG_SPACING     = 0x10,
    FLAG_SPACE_WIDTH = 0x20,
    FLAGS_DEFAULT    = FLAG_SPACING | FLAG_SPACE_WIDTH,
};

constexpr u8 DEFAULT_LEVELS[4] = {0, 255, 255, 255};
constexpr u32 DEFAULT_CELL[2] = {18, 21};
constexpr u16 DEFAULT_FIRST = 33, DEFAULT_TERM = 127;
constexpr u16 SPACE = 32, UNDERSCORE = u'_';

// Linked through m_link, so a font enters in its constructor and leaves in its destructor without
// an allocation. GrFontReleaseIdlePages walks it.
TList<CIGrFont> s_fonts(LINK_OFFSET(CIGrFont, m_link));
// Milliseconds as of the last GrFontEndFrame, not the current time: lookups between two calls
// stamp their ranges with the same value.
u32 s_clock;
u32 s_serial;
u32 s_buildCount;

BOOL IsLetter(u16 ch) {
    return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= 0xC0 && ch <= 0x17F);
}

// The range is half open: 33 to 127 serves 33 through 126. A null range contains nothing, which
// lets the lookup test m_current and m_previous before they are set.
BOOL Contains(const GrFontRange *range, char16_t ch) {
    return range && range->firstChar <= ch && ch < range->termChar;
}

// Enters the records of a range's data (checked already) into its glyph table.
void EnterGlyphs(GrFontRange *range, u32 index) {
    // The records lie back to back and the character is taken from a record's position, so the
    // first one belongs to firstChar. GlyphEntryInit answers the record's size, which leads to the
    // next one.
    u32 offset = 0;
    u16 ch = range->firstChar;
    while (offset < range->data.size()) {
        FntGlyph entry;
        offset += GlyphEntryInit(&entry, range->data.data(), offset, index);
        ASSERT(offset <= range->data.size());
        ASSERT(ch < range->termChar);
        range->glyphs.Add(ch, &entry);
        ++ch;
    }
}

// Brings a range's data into memory if need be and stamps its use. A released range is read again
// from the same file. A failed one is not tried again, so a bad file costs one read and one log
// line rather than one per character.
void LoadRange(CIGrFont *font, GrFontRange *range) {
    if (range->state == GR_FONT_RANGE_NOT_LOADED || range->state == GR_FONT_RANGE_RELEASED) {
        HFile file = FileOpen(range->fileName.c_str(), FILE_OPEN_READ, nullptr);
        BOOL loaded = FALSE;
        if (file) {
            unsigned bytes = 0;
            const u8 *data = (const u8 *)FileRead(file, &bytes);
            u32 records;
            // Range files are content: a bad one fails like a missing one.
            if (data && FntRangeCheck(data, bytes, (u32)(range->termChar - range->firstChar),
                                      font->m_cellDims[1], &records)) {
                // The bytes are copied because the file's own buffer is given back just below,
                // while the glyph entries go on referring to offsets in the range's data.
                range->data.assign(data, data + bytes);
                loaded = TRUE;
            }
            if (data)
                FileReleaseData(file, data);
            HandleClose(file);
        }
        if (loaded) {
            u32 index = 0;
            // Searches by address without a bound, so the range must belong to this font. The
            // index found is stored with the glyphs.
            while (font->m_ranges[index].get() != range)
                ++index;
            EnterGlyphs(range, index);
            // The new glyphs have no profiles and the automatic levels have not seen this data;
            // the flag makes the next lookup or layout recompute both.
            font->m_dirty = TRUE;
            range->state = GR_FONT_RANGE_LOADED;
        } else {
            LogMsg(LOG_TYPE_ERROR, "Failed to load font range 0x%x - 0x%x", range->firstChar,
                   range->termChar);
            range->state = GR_FONT_RANGE_FAILED;
        }
    }
    range->lastUse = s_clock;
}

void GlyphPageCacheAddRef() {
    FntPageCacheAddRef();
}

}  // namespace

// ---- objects -------------------------------------------------------------------------------------

CIGrFont::CIGrFont(u32 flags, const u8 levels[4], const u32 cellDims[2])
    : m_serial(++s_serial), m_flags(flags) {
    m_cellDims[0] = cellDims[0];
    m_cellDims[1] = cellDims[1];
    memcpy(m_levels, levels, 4);
    // Paired with the release in the destructor, so the shared sheets are counted once per font.
    GlyphPageCacheAddRef();
    s_fonts.InsertTail(this);
}

CIGrFont::~CIGrFont() {
    // Runs while this font still holds its reference to the page sheets; keep it ahead of the
    // release.
    FntColorFrame(TRUE);
    FntPageCacheRelease();
    m_link.Unlink();
}

CIGrFont *IGrFontResolve(HGrFont font) {
    CIGrFont *fontPtr = static_cast<CIGrFont *>(HandleGetObject(font, GR_FONT_KEY));
    ASSERT(fontPtr);
    return fontPtr;
}

namespace {

HGrFont MakeHandle(CIGrFont *font) {
    return HandleCreate<HGrFont>(font, "HGrFont", GR_FONT_KEY);
}

}  // namespace

// The font starts without ranges, so until GrFontAddRange is called its characters are laid out as
// spaces. Without autoLevels the levels stay at DEFAULT_LEVELS.
HGrFont GrFontCreate(BOOL autoLevels, const u32 cellDims[2]) {
    ASSERT(PropIsInteractive());
    ASSERT(cellDims[0] && cellDims[1]);
    CIGrFont *font = new CIGrFont(autoLevels ? 0xFFFFFFFF : FLAGS_DEFAULT, DEFAULT_LEVELS, cellDims);
    return MakeHandle(font);
}

HGrFont GrFontCreateDefault() {
    ASSERT(PropIsInteractive());
    CIGrFont *font = new CIGrFont(FLAGS_DEFAULT, DEFAULT_LEVELS, DEFAULT_CELL);
    auto range = std::make_unique<GrFontRange>();
    // This state keeps the range out of both LoadRange's file path and the idle release. It has no
    // file name, so its glyphs could not be read back.
    range->state = GR_FONT_RANGE_BUILT_IN;
    range->firstChar = DEFAULT_FIRST;
    range->termChar = DEFAULT_TERM;
    range->lastUse = s_clock;
    range->data.assign(g_fntDefaultGlyphs, g_fntDefaultGlyphs + g_fntDefaultGlyphBytes);
    range->glyphs.Init(DEFAULT_TERM - DEFAULT_FIRST + 1);
    font->m_ranges.push_back(std::move(range));
    // The index passed must equal the range's place in m_ranges, here the first. Profiles are left
    // to the first lookup or layout, since a new font starts dirty.
    EnterGlyphs(font->m_ranges[0].get(), 0);
    return MakeHandle(font);
}

// Nothing is read here, so a missing file shows up only when one of its characters is looked up.
// The name is copied into the range.
void GrFontAddRange(HGrFont font, u16 firstChar, u16 termChar, const char16_t *fileName) {
    CIGrFont *fontPtr = IGrFontResolve(font);
    auto range = std::make_unique<GrFontRange>();
    range->state = GR_FONT_RANGE_NOT_LOADED;
    range->fileName = fileName;
    range->firstChar = firstChar;
    range->termChar = termChar;
    range->lastUse = s_clock;
    range->glyphs.Init((u32)(termChar - firstChar) + 1);
    fontPtr->m_ranges.push_back(std::move(range));
    // Forgetting both remembered ranges makes the next lookup search in order of adding. The
    // ranges themselves keep their addresses when the vector grows, being held by pointer.
    fontPtr->m_current = fontPtr->m_previous = nullptr;
}

void GrFontGetCellSize(u32 out[2], HGrFont font) {
    CIGrFont *fontPtr = IGrFontResolve(font);
    out[0] = fontPtr->m_cellDims[0];
    out[1] = fontPtr->m_cellDims[1];
}

u32 GrFontGetRangeState(HGrFont font, u32 range) {
    CIGrFont *fontPtr = IGrFontResolve(font);
    ASSERT(range < fontPtr->m_ranges.size());
    return fontPtr->m_ranges[range]->state;
}

u32 GrFontGetClock() {
    return s_clock;
}

// ---- lookups and metrics -------------------------------------------------------------------------

const FntGlyph *IGrFontFindGlyph(CIGrFont *font, char16_t ch, const u8 **rangeData) {
    // A space is answered before the search, so it never causes a range to load, and rangeData is
    // left untouched.
    if (ch == SPACE)
        return nullptr;
    GrFontRange *range = nullptr;
    // The last two ranges used are tried first, which spares text that alternates between two
    // scripts the search. Where ranges overlap, a remembered one wins over one added earlier.
    if (Contains(font->m_current, ch)) {
        range = font->m_current;
    } else if (Contains(font->m_previous, ch)) {
        std::swap(font->m_current, font->m_previous);
        range = font->m_current;
    } else {
        for (const std::unique_ptr<GrFontRange> &r : font->m_ranges) {
            if (Contains(r.get(), ch)) {
                range = r.get();
                font->m_previous = font->m_current;
                font->m_current = range;
                break;
            }
        }
    }
    if (!range)
        return nullptr;
    // Needed on remembered ranges as well: it renews lastUse, and it reloads a range that was
    // released while still remembered.
    LoadRange(font, range);
    // A range loaded just now has no profiles yet.
    if (font->m_dirty)
        IGrFontUpdateMetrics(font);
    *rangeData = range->data.data();
    // A range that failed to load has no entries, so its characters come back as null. The glyph
    // and the data belong to the range and last until the idle release clears them.
    return range->glyphs.Find(ch);
}

// Recomputes what depends on the loaded data: first the levels, then the edge level taken from
// them, then the glyph profiles measured against that edge level. The order matters, as each stage
// reads the one before.
void IGrFontUpdateMetrics(CIGrFont *font) {
    u8 *L = font->m_levels;
    u32 flags = font->m_flags;
    if (flags & (FLAG_L0_ZERO | FLAG_AUTO_L1 | FLAG_AUTO_L2 | FLAG_AUTO_L3)) {
        // Starting values for the loop: L[2] is lowered to a minimum over the ranges, L[1] and
        // L[3] are raised to a maximum.
        if (flags & FLAG_AUTO_L2)
            L[2] = 255;
        if (flags & FLAG_AUTO_L1)
            L[1] = 0;
        if (flags & FLAG_AUTO_L3)
            L[3] = 0;
        for (const std::unique_ptr<GrFontRange> &range : font->m_ranges) {
            FntHist hist;
            hist.Build(range->data.data(), range->data.data() + range->data.size());
            // The peak is sought from the median of the values 1 to 254 upwards, leaving out 0 and
            // 255.
            if (flags & FLAG_AUTO_L2)
                L[2] = std::min(L[2], hist.Peak(hist.Percentile(1, 254, 50), 254));
            // Bounds on either side of L[2], held inside the byte range. With L[2] at 200, L[1]
            // looks at 1 to 199 and L[3] at 201 to 255; at 255, hi stays 255. L[2] is the minimum
            // of the ranges visited so far.
            u32 lo = L[2] > 1 ? L[2] - 1u : L[2];
            u32 hi = L[2] < 255 ? L[2] + 1u : L[2];
            if (flags & FLAG_L0_ZERO)
                L[0] = 0;
            if (flags & FLAG_AUTO_L1)
                L[1] = std::max(L[1], hist.Percentile(1, lo, 90));
            if (flags & FLAG_AUTO_L3)
                L[3] = std::max(L[3], hist.Percentile(hi, 255, 95));
        }
    }
    // Halfway between the two lower levels, rounded down: the default levels 0 and 255 give 127.
    // It is taken before L[1] is raised to L[0].
    font->m_edgeLevel = (u8)((L[0] + L[1]) / 2);
    L[1] = std::max(L[1], L[0]);
    L[3] = std::max(L[3], L[2]);
    // Glyphs that already had a profile are measured again, because the edge level may have moved.
    for (const std::unique_ptr<GrFontRange> &range : font->m_ranges) {
        for (FntGlyph *glyph = range->glyphs.Next(nullptr); glyph;
             glyph = range->glyphs.Next(glyph))
            GlyphProfile(glyph, range->data.data(), font->m_cellDims, font->m_edgeLevel,
                         IsLetter(glyph->ch));
    }
    u32 cellHeight = font->m_cellDims[1];
    // One pixel per 24 of cell height, rounded up: a height of 21 gives 1, a height of 25 gives 2.
    if (flags & FLAG_SPACING)
        font->m_spacing = (cellHeight + 23) / 24;
    // A quarter of the cell height, rounded up: 21 gives 6.
    if (flags & FLAG_SPACE_WIDTH)
        font->m_spaceWidth = (cellHeight + 3) / 4;
    font->m_dirty = FALSE;
}

// ---- layout --------------------------------------------------------------------------------------

FntLayout::FntLayout(CIGrFont *font, u32 flags, u32 penStart) : m_font(font), m_flags(flags) {
    // Must come before m_gap is set, since m_spacing is still 0 in a font whose metrics were never
    // computed. A range loaded later in the line leaves the gap valid, as the spacing follows from
    // the cell height alone.
    if (font->m_dirty)
        IGrFontUpdateMetrics(font);
    PenInit(&m_pen, penStart);
    m_gap = font->m_spacing + ((flags & GR_FONT_TEXT_BOLD) ? 1 : 0);
    m_bold = (flags & GR_FONT_TEXT_BOLD) ? 1 : 0;
}

void FntLayout::Step(char16_t ch, FntLayoutStep *out) {
    *out = FntLayoutStep{};
    if (m_flags & GR_FONT_TEXT_MNEMONIC) {
        // For "_A" the underscore sets m_pending and is skipped, and A comes out underlined. For
        // "__" the second one finds m_pending set, falls through and is placed as an ordinary
        // character without an underline.
        if (ch == UNDERSCORE && !m_pending) {
            m_pending = TRUE;
            out->skipped = TRUE;
            out->origin = out->right = m_pen.x;
            return;
        }
        out->underlined = m_pending && ch != UNDERSCORE;
        m_pending = FALSE;
    }
    const u8 *data = nullptr;
    const FntGlyph *glyph = IGrFontFindGlyph(m_font, ch, &data);
    // Reached for a space, for a character outside the font's ranges and for one whose range
    // failed. They advance the pen alike, so measuring and drawing agree on missing glyphs.
    if (!glyph) {
        out->origin = PenSpace(&m_pen, m_font->m_spaceWidth);
        out->right = out->origin + m_font->m_spaceWidth;
        m_prevProfiled = TRUE;
        return;
    }
    out->glyph = glyph;
    out->rangeData = data;
    // An unprofiled glyph advances by m_bold alone, so a profiled one after it must bring the gap
    // itself. After a profiled glyph or a space the gap is not added again at placing.
    if (glyph->hasProfile && !m_prevProfiled) {
        out->origin = PenPlace(&m_pen, glyph, m_gap, FALSE);
        out->right = PenAdvance(&m_pen, glyph, m_gap);
    } else {
        out->origin = PenPlace(&m_pen, glyph, 0, m_prevProfiled);
        out->right = PenAdvance(&m_pen, glyph, glyph->hasProfile ? m_gap : m_bold);
    }
    m_prevProfiled = glyph->hasProfile != 0;
}

u32 IGrFontMeasureLine(CIGrFont *font, const char16_t *text, const char16_t *end, u32 limit,
                       u32 flags, u32 *count) {
    FntLayout layout(font, flags, 0);
    u32 width = 0, n = 0;
    for (const char16_t *p = text; p < end && *p; ++p) {
        FntLayoutStep step;
        layout.Step(*p, &step);
        // A mnemonic mark adds to the count but not to the width, so the count stays usable as an
        // offset into the text.
        if (!step.skipped) {
            if (step.right > limit)
                break;
            width = step.right;
        }
        ++n;
    }
    if (count)
        *count = n;
    return width;
}

void GrFontMeasureText(HGrFont font, const char16_t *text, u32 length, float maxWidth,
                       float height, u32 flags, u32 *chars, float *width) {
    CIGrFont *fontPtr = IGrFontResolve(font);
    ASSERT(text);
    ASSERT(height > 0);
    ASSERT(chars || width);
    u32 count = 0, pixels = 0;
    // A negative or NaN room fits nothing (and has no unsigned pixel limit).
    if (maxWidth >= 0) {
        // World units to pixels, rounded to the nearest: room 1 at height 2 with a 21 pixel cell
        // is 10.5 pixels, computed as (21 + 1) / 2 = 11.
        double limit = ((double)maxWidth * fontPtr->m_cellDims[1] + height * 0.5) / height;
        // Converting a double of 2^32 or more to u32 is undefined, and infinity is a plausible
        // room, so both become the largest limit.
        u32 pixelLimit = limit >= 4294967296.0 ? 0xFFFFFFFF : (u32)limit;
        pixels = IGrFontMeasureLine(fontPtr, text, text + length, pixelLimit,
                                    flags & (GR_FONT_TEXT_BOLD | GR_FONT_TEXT_MNEMONIC), &count);
    }
    if (chars)
        *chars = count;
    if (width)
        *width = (float)pixels * height / (float)fontPtr->m_cellDims[1];
}

// ---- text models ----------------------------------------------------------------------------------

namespace {

constexpr unsigned TEXT_RENDER_LAYER = 6;
constexpr unsigned TEXT_TEXOP = 7;           // blended over what lies beneath
constexpr u32 TEXT_TEXTURE_FLAGS = 0x19A;
constexpr u32 TEXT_MATERIAL_FLAGS = 0x3E0;
constexpr u32 TEXT_FVF = GR_FVF_POSITION | GR_FVF_TEXCOORD0;
// The vertices are handed over as raw memory described by TEXT_FVF: three floats of position and
// two of texture coordinates. A field added to FntVertex has to be matched there.
static_assert(sizeof(FntVertex) == 20, "position and one texture set");

}  // namespace

HGrModel GrFontBuildModel(HGrFont font, const char16_t *text, u32 length, float height,
                          const Coord3f *origin, const float clip[4], const u8 colour[4],
                          u32 flags) {
    CIGrFont *fontPtr = IGrFontResolve(font);
    ASSERT(text);
    ASSERT(height > 0);
    IGrFontCountBuild();
    FntTextPages pages;
    IGrFontBuildPages(fontPtr, text, length, height, origin, clip, colour, flags, &pages);

    // One submodel per page; the model takes its own references to what it keeps.
    std::vector<CIGrIdObject *> geometry;
    std::vector<CGrMaterial *> materials;
    // Written as p + 1 < size so that an empty pageEnds gives no pages instead of wrapping below
    // zero.
    for (u32 p = 0; p + 1 < pages.pageEnds.size(); ++p) {
        u32 first = pages.pageEnds[p], last = pages.pageEnds[p + 1];
        // Skipping before either push keeps geometry and materials in step, one material per
        // geoset.
        if (last <= first)
            continue;  // no band reached this page
        CIGrTexture *texture = pages.textures[p];
        materials.push_back(GrMaterialCreateInternal(1, &texture, &TEXT_TEXOP, &TEXT_TEXTURE_FLAGS,
                                                     nullptr, nullptr, TEXT_MATERIAL_FLAGS, 0));
        // Quads have four vertices and six indices, hence the factor 3 / 2: a page from vertex 8
        // to 16 has 12 indices starting at index 12. As the geoset receives just this page's
        // vertices, the indices must count from the page's first one.
        u32 count = last - first;
        geometry.push_back(GrGeosetIdObject(
            GrGeosetCreateObject(count, TEXT_FVF, &pages.vertices[first], count * 3 / 2,
                                 &pages.indices[first * 3 / 2], 0)));
    }
    CIGrModel *model = IGrModelCreate((unsigned)geometry.size(), geometry.data(), materials.data(),
                                      nullptr, nullptr);
    IGrModelSetRenderLayer(model, TEXT_RENDER_LAYER);
    IGrModelResetTransform(model, 0);
    for (CIGrIdObject *object : geometry)
        GrGeosetRelease(GrGeosetFromIdObject(object));
    for (CGrMaterial *material : materials)
        material->Release();
    HGrModel handle = GrModelMakeHandle(model);
    // The handle is made before the local reference is dropped, so the model is held throughout.
    IGrModelRelease(model);
    return handle;
}

// ---- frames and idling ---------------------------------------------------------------------------

void GrFontReleaseIdlePages() {
    for (CIGrFont *font = s_fonts.Head(); font; font = s_fonts.Next(font)) {
        for (const std::unique_ptr<GrFontRange> &range : font->m_ranges) {
            // The unsigned difference stays right when the millisecond clock wraps. Only file
            // ranges in the loaded state qualify; the next lookup brings them back through
            // LoadRange.
            if (range->state == GR_FONT_RANGE_LOADED && s_clock - range->lastUse > GR_FONT_IDLE_MS) {
                range->glyphs.Clear();
                range->data.clear();
                // clear alone would keep the vector's capacity, and the memory is what the release
                // is for.
                range->data.shrink_to_fit();
                range->state = GR_FONT_RANGE_RELEASED;
            }
        }
    }
}

void GrFontEndFrame() {
    GrPerfCount(3, FntPageCacheSheetCount());
    s_buildCount = 0;
    s_clock = TimeGetMs();
}

u32 IGrFontCountBuild() {
    return ++s_buildCount;
}

namespace {

void EndFrameHook(u32) {
    GrFontEndFrame();
}

void ColorFrameHook(u32 all) {
    FntColorFrame(all);
}

}  // namespace

void GrFontRegister() {
    GrHookSet(GR_HOOK_FONT_END_FRAME, EndFrameHook);
    GrHookSet(GR_HOOK_COLOR_RAMP_FRAME, ColorFrameHook);
    // The old registrations are dropped first, so calling this function again starts from an empty
    // set.
    FntConvResetRegistrations();
    FntConvRegisterAll();
}
