// Drawing a line into bands, converting them into pages and placing the pages in shared sheets.
#include "Engine/Gr/Fnt/FntPage.h"

#include <algorithm>

#include "Engine/Gr/Fnt/FntColor.h"
#include "Engine/Gr/Fnt/GrFontInt.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrTextureSheetInt.h"
#include "Engine/Gr/Img/ImgFmt.h"

// ---- the shared sheets ---------------------------------------------------------------------------

namespace {

// Draws a line of text band by band, converts the bands into 16-bit page images and places these
// in texture sheets shared by all text. IGrFontBuildPages runs the whole sequence: measure, lay
// out pages, render and convert each band, place the pages, then build quads and move their
// texture coordinates from page to sheet. The sheets belong to a reference-counted cache, so
// FntPageCacheAddRef must come before pages are built. Bands have to be drawn in order, because
// each one resumes from a character found while drawing the one before.
class CPageCache : public CRefObj {
public:
    ~CPageCache() override {
        for (CIGrTextureSheet *sheet : m_sheets)
            IGrTextureSheetDestroy(sheet);
    }
    std::vector<CIGrTextureSheet *> m_sheets;
};

// Null whenever nobody holds a reference; the first FntPageCacheAddRef creates it.
CPageCache *s_cache;

// Tries the sheets in the order they were made and adds a new one only when none has room. area is
// the space reserved, which may be less than the image's dims, and rect receives its place in the
// sheet.
CIGrTexture *PlacePage(const void *bits, const Coord2u *dims, const Coord2u *area, Rect2u *rect) {
    ASSERT(s_cache);
    for (CIGrTextureSheet *sheet : s_cache->m_sheets) {
        if (CIGrTexture *texture = IGrTextureSheetAllocData(sheet, area, bits,
                                                            GR_FORMAT_ARGB4444, dims, 1, rect))
            return texture;
    }
    const Coord2u side{FNT_PAGE_SHEET_SIDE, FNT_PAGE_SHEET_SIDE};
    CIGrTextureSheet *sheet =
        IGrTextureSheetCreate(&side, GR_FORMAT_ARGB4444, GR_TEXTURE_NO_MIP_LEVELS);
    s_cache->m_sheets.push_back(sheet);
    CIGrTexture *texture =
        IGrTextureSheetAllocData(sheet, area, bits, GR_FORMAT_ARGB4444, dims, 1, rect);
    // An empty sheet must be able to hold any page, so a page may not be larger than the sheet.
    ASSERT(texture);
    return texture;
}

u32 ConvertPixel(u32 destFormat, u32 argb) {
    return ImgFmtConvertPixel(destFormat, GR_FORMAT_ARGB8888, argb);
}

}  // namespace

void FntPageCacheAddRef() {
    if (!s_cache)
        s_cache = new CPageCache;
    s_cache->AddRef();
}

void FntPageCacheRelease() {
    ASSERT(s_cache);
    if (s_cache->GetRefCount() == 1) {
        CPageCache *cache = s_cache;
        // Cleared before the last release, so s_cache never points to a cache being destroyed and
        // a later AddRef starts a new one.
        s_cache = nullptr;
        cache->Release();
        return;
    }
    s_cache->Release();
}

u32 FntPageCacheSheetCount() {
    return s_cache ? (u32)s_cache->m_sheets.size() : 0;
}

FntTextPages::~FntTextPages() {
    // Gives back the reference that came with each texture from PlacePage.
    for (CIGrTexture *texture : textures)
        texture->Release();
}

// ---- drawing bands -------------------------------------------------------------------------------

namespace {

// Carries the layout from one band to the next: the character to resume at and its x. top and
// bottom start reversed so that the first band's rows replace them through min and max.
struct BandState {
    const char16_t *resume;
    u32 resumeX;
    u32 top = 0xFFFFFFFF;
    u32 bottom = 0;
};

// Draws band index of the line [state.resume, end); FALSE when there is no such band.
BOOL RenderBand(CIGrFont *font, FntBand *band, u32 index, const char16_t *end, u32 flags,
                BandState *state, u32 dims[2]) {
    u32 clip[4], nextLeft;
    if (!band->GetRect(index, dims, clip, &nextLeft))
        return FALSE;
    u8 *image = band->Clear(dims);
    u32 pitch = dims[0];
    // Column 0 of a band is one left of its first text column, so the first band starts at -1.
    i64 cx0 = (i32)clip[0], cx1 = clip[2];
    u32 cy0 = clip[1], cy1 = clip[3];
    u32 cellWidth = font->m_cellDims[0], cellHeight = font->m_cellDims[1];
    u32 d = std::min(cy1, cellHeight);
    // The line is laid out again from the resume character at its earlier x, so a glyph crossing a
    // band boundary is drawn in part in both bands.
    FntLayout layout(font, flags, state->resumeX);
    i64 underlineStart = -1;
    u32 underlineWidth = 0;
    const char16_t *nextResume = state->resume;
    u32 nextX = state->resumeX;
    for (const char16_t *p = state->resume; p < end && *p; ++p) {
        FntLayoutStep step;
        layout.Step(*p, &step);
        i64 origin = step.origin;
        if (origin >= cx1)
            break;
        // The last character starting at or before nextLeft becomes the next band's start. This
        // comes before the skip below, so a character without a glyph can be the resume point too.
        if (origin <= (i64)nextLeft) {
            nextResume = p;
            nextX = step.origin;
        }
        if (!step.glyph || origin + cellWidth <= cx0)
            continue;
        // A glyph starting left of the band goes to column 0 with its hidden columns clipped: cx0
        // 255 and origin 250 clip 5 columns. In the first band, cx0 -1 puts origin 0 at column 1.
        // The signed 64-bit values keep -1 from wrapping.
        i64 column = std::max(origin, cx0) - cx0;
        const u32 glyphClip[4] = {(u32)std::max<i64>(cx0 - origin, 0), cy0,
                                  (u32)(cx1 - origin), d};
        GlyphBlit(step.glyph, image + column, step.rangeData, pitch, glyphClip);
        // Only the first underlined glyph of the band is noted here.
        if (step.underlined && underlineStart < 0) {
            u32 size[2];
            GlyphSize(step.glyph, step.rangeData, size);
            underlineStart = column;
            underlineWidth = size[0];
        }
    }
    state->resume = nextResume;
    state->resumeX = nextX;
    u32 bandWidth = (u32)(cx1 - cx0);
    // Without this test d - 1 - cy0 would wrap when the clip leaves no rows of the cell.
    if (d > cy0) {
        u8 *lastRow = image + (size_t)(d - 1 - cy0) * pitch;
        if (flags & GR_FONT_TEXT_UNDERLINE) {
            std::fill(lastRow, lastRow + bandWidth, (u8)255);
        } else if (underlineStart >= 0) {
            u32 from = (u32)underlineStart;
            u32 to = std::min(from + underlineWidth, bandWidth);
            std::fill(lastRow + from, lastRow + std::max(from, to), (u8)255);
        }
        if (flags & GR_FONT_TEXT_STRIKE) {
            // The strike line lies in the middle of the visible rows: d 20 and cy0 0 put it in row
            // 10.
            u8 *row = image + (size_t)((d - cy0) / 2) * pitch;
            std::fill(row, row + bandWidth, (u8)255);
        }
    }
    state->top = std::min(state->top, cy0);
    state->bottom = std::max(state->bottom, d);
    return TRUE;
}

}  // namespace

// out should arrive empty: results are appended, yet the loops below index its pages and vertices
// from 0.
void IGrFontBuildPages(CIGrFont *font, const char16_t *text, u32 length, float height,
                       const Coord3f *origin, const float clip[4], const u8 colour[4], u32 flags,
                       FntTextPages *out) {
    const char16_t *end = text + length;
    u32 textDims[2];
    textDims[0] = IGrFontMeasureLine(font, text, end, 0xFFFFFFFF, flags & 0xFF, nullptr);
    textDims[1] = font->m_cellDims[1];

    FntBand band;
    const float origin2[2] = {origin->x, origin->y};
    band.Init(height, origin2, clip, textDims);
    u32 pageCount, pageDims[2], lastPageDims[2], levels, lastLevels;
    band.PageLayout(&pageCount, pageDims, lastPageDims, &levels, &lastLevels);
    std::vector<void *> pages(pageCount);
    for (u32 p = 0; p < pageCount; ++p) {
        const u32 *dims = p + 1 == pageCount ? lastPageDims : pageDims;
        Coord2u size{dims[0], dims[1]};
        pages[p] = GrImageAlloc(GR_FORMAT_ARGB4444, &size, 1, nullptr);
        out->pageDims.push_back(size);
    }

    // Must precede FntColorGetRamp, which stores values already converted to the page format.
    FntColorSetConverter(ConvertPixel);
    const u8 levelsA[2] = {font->m_levels[0], font->m_levels[1]};
    const u8 levelsB[2] = {font->m_levels[2], font->m_levels[3]};
    const u32 *ramp = FntColorGetRamp(GR_FORMAT_ARGB4444, colour, levelsA, levelsB);

    BandState state{text, 0};
    u32 bandCount = 0;
    // RenderBand ends the loop by answering FALSE for the first band that does not exist.
    for (;; ++bandCount) {
        u32 dims[2];
        if (!RenderBand(font, &band, bandCount, end, flags, &state, dims))
            break;
        u32 page, pos[2];
        band.GetPage(bandCount, &page, pos);
        ASSERT(page < pageCount);
        // The ramp was built for ARGB4444, hence 2 bytes per pixel. FontConvert ignores flag bits
        // outside its effect mask, so underline and strike, already drawn into the band, can be
        // passed along.
        FontConvert((void **)pages[page], pos, out->pageDims[page].x, (void **)band.GetLevels(),
                    dims, 1, flags, ramp, 2);
    }
    out->bandCount = bandCount;

    for (u32 p = 0; p < pageCount; ++p) {
        Coord2u area = out->pageDims[p];
        if (bandCount == 1 && state.bottom > state.top) {
            // Reserves only the rows in use, rounded to a multiple of 4 that is always larger than
            // the count: 21 rows give 24, and so do 20. The clamp keeps this within the page.
            u32 rows = ((state.bottom - state.top) & ~3u) + 4;
            area.y = std::clamp(rows, 4u, area.y);
        }
        Rect2u rect;
        out->textures.push_back(PlacePage(pages[p], &out->pageDims[p], &area, &rect));
        out->rects.push_back(rect);
        GrImageFree(pages[p]);
    }

    const float origin3[3] = {origin->x, origin->y, origin->z};
    FntGeoBuild(height, origin3, clip, textDims, &band, bandCount, &out->vertices, &out->indices,
                &out->pageEnds);
    constexpr float SIDE = (float)FNT_PAGE_SHEET_SIDE, HALF_TEXEL = 0.5f / SIDE;
    for (u32 p = 0; p < pageCount; ++p) {
        const Coord2u &dims = out->pageDims[p];
        const Rect2u &rect = out->rects[p];
        for (u32 v = out->pageEnds[p]; v < out->pageEnds[p + 1]; ++v) {
            FntVertex &vertex = out->vertices[v];
            // Page fractions become texels, move to the page's place in the sheet and are divided
            // by the sheet side: u 0.5 on a page 256 wide at x0 64 is texel 192. The full page
            // dims are used even if less area was reserved, since the fractions refer to the whole
            // page.
            vertex.u = (vertex.u * (float)dims.x + (float)rect.x0) / SIDE;
            vertex.v = (vertex.v * (float)dims.y + (float)rect.y0) / SIDE;
            // Even vertices move half a texel right and odd ones left, so this depends on the
            // vertex order FntGeoBuild writes. With four vertices per quad the parity is the same
            // in every quad.
            vertex.u += (v - out->pageEnds[p]) % 2 == 0 ? HALF_TEXEL : -HALF_TEXEL;
            vertex.v += HALF_TEXEL;
        }
    }
}
