// Band layout of a text image and the quads that show it.
#include "Engine/Gr/Fnt/FntBand.h"

#include <string.h>

#include <algorithm>

#include "Base/Rtl/Math.h"

// Cuts the visible part of a text image into vertical strips, called bands, stacks the bands in
// texture pages and builds the quads that show them. FntBand::Init has to run first: it turns the
// world clip into text pixels, and Layout then sizes the bands and one shared buffer for their mip
// levels. GetRect, GetPage and PageLayout derive everything from that clip and band size, so their
// arithmetic has to agree. FntGeoBuild combines the three into vertices and indices grouped by
// page.
u32 FntNextPow2(u32 value) {
    u32 p = 1;
    while (p < value && p < 0x80000000u)
        p <<= 1;
    return p;
}

u32 FntLog2(u32 value) {
    u32 n = 0;
    while (value > 1) {
        value >>= 1;
        ++n;
    }
    return n;
}

namespace {

// A power of two from 4 up to FONT_MAX_CY. A longer text therefore gets more bands, not wider
// ones.
u32 BandSide(u32 value) {
    return std::max(4u, std::min(FntNextPow2(value), FONT_MAX_CY));
}

// Text pixels from a world distance, kept inside the text (beyond it the result is the same).
u32 FloorPixels(float value, u32 limit) {
    // Written as a negated test so that a NaN also gives 0. The limit is checked before
    // converting, which keeps huge values out of the unsigned conversion.
    if (!(value > 0))
        return 0;
    return value >= (float)limit ? limit : MathFloorToUnsigned(value);
}

u32 CeilPixels(float value, u32 limit) {
    if (!(value > 0))
        return 0;
    return value >= (float)limit ? limit : MathCeilToUnsigned(value);
}

}  // namespace

void FntBand::Init(float height, const float origin[2], const float clip[4],
                   const u32 textDims[2]) {
    // The clip stays all zero when the text is empty or entirely outside; Layout then still makes
    // a minimal 4 x 4 band.
    memset(m_clip, 0, sizeof(m_clip));
    u32 W = textDims[0], H = textDims[1];
    if (W && H) {
        float worldW = height * (float)W / (float)H;
        if (worldW != 0 && height != 0) {
            u32 c[4] = {0, 0, W, H};
            // World distances are scaled to text pixels, rounding outwards so partly visible
            // pixels stay. With height 20 and a 200 x 40 text the world width is 100, so a clip
            // starting 10 units in cuts 20 columns.
            if (origin[0] < clip[0])
                c[0] = FloorPixels((clip[0] - origin[0]) * (float)W / worldW, W);
            if (clip[2] < origin[0] + worldW)
                c[2] = CeilPixels(std::max(clip[2] - origin[0], 0.0f) * (float)W / worldW, W);
            // World y grows upwards but text rows count downwards, so the lower clip edge trims
            // the last rows and the upper edge trims the first ones.
            if (origin[1] < clip[1])
                c[3] = H - FloorPixels((float)H * (clip[1] - origin[1]) / height, H);
            if (origin[1] + height > clip[3])
                c[1] = FloorPixels((origin[1] + height - clip[3]) * (float)H / height, H);
            if (c[0] < c[2] && c[1] < c[3])
                memcpy(m_clip, c, sizeof(c));
        }
    }
    Layout();
}

void FntBand::Layout() {
    // Two extra columns leave a margin at each side and one extra row separates stacked bands. A
    // 100 x 30 clip gives a 128 x 32 band with 8 levels.
    u32 w = BandSide(m_clip[2] - m_clip[0] + 2);
    u32 h = BandSide(m_clip[3] - m_clip[1] + 1);
    m_bandDims[0] = w;
    m_bandDims[1] = h;
    m_levels = std::max(FntLog2(w), FntLog2(h)) + 1;
    size_t bytes = 0;
    for (u32 i = 0; i < m_levels; ++i)
        bytes += (size_t)std::max(w >> i, 1u) * std::max(h >> i, 1u);
    // All levels share one allocation, so the level pointers must be set again whenever the buffer
    // is assigned.
    m_buffer.assign(bytes, 0);
    m_levelPtrs.resize(m_levels);
    size_t at = 0;
    for (u32 i = 0; i < m_levels; ++i) {
        m_levelPtrs[i] = m_buffer.data() + at;
        at += (size_t)std::max(w >> i, 1u) * std::max(h >> i, 1u);
    }
}

BOOL FntBand::GetRect(u32 band, u32 dims[2], u32 clip[4], u32 *nextLeft) const {
    ASSERT(dims || clip || nextLeft);
    u32 w = m_bandDims[0];
    // Bands advance by one column less than their width, so neighbours share a column. The 64-bit
    // sum keeps a large band number from wrapping past the end test.
    u64 a64 = (u64)m_clip[0] + (u64)band * (w - 1);
    if (a64 > m_clip[2])
        return FALSE;
    u32 a = (u32)a64;
    u32 b, width = w;
    // The last band shrinks to what is left. For a clip of 0 to 10 the band is 16 wide, b is 11
    // and the needed 12 columns round up to 16.
    if (a + w - 3 < m_clip[2]) {
        b = a + w - 1;
    } else {
        b = m_clip[2] + 1;
        width = std::max(4u, FntNextPow2(m_clip[2] - a + 2));
    }
    if (dims) {
        dims[0] = width;
        dims[1] = m_bandDims[1];
    }
    if (clip) {
        // One column of margin on the left. At a = 0 this wraps to 0xFFFFFFFF, but the width still
        // comes out right by unsigned subtraction: 11 minus that value is 12.
        clip[0] = a - 1;
        clip[1] = m_clip[1];
        clip[2] = b;
        clip[3] = m_clip[3];
    }
    if (nextLeft)
        *nextLeft = b - 1;
    return TRUE;
}

void FntBand::GetPage(u32 band, u32 *page, u32 pos[2]) const {
    // Bands are stacked downwards in a page. With four to a page, band 5 lands on page 1, one band
    // height down.
    u32 bandsPerPage = FONT_MAX_CY / m_bandDims[1];
    ASSERT(bandsPerPage * m_bandDims[1] == FONT_MAX_CY);
    *page = band / bandsPerPage;
    pos[0] = 0;
    pos[1] = (band % bandsPerPage) * m_bandDims[1];
}

u32 FntBand::PageLayout(u32 *pageCount, u32 pageDims[2], u32 lastPageDims[2], u32 *levels,
                        u32 *lastLevels) const {
    u32 bandsPerPage = FONT_MAX_CY / m_bandDims[1];
    ASSERT(bandsPerPage * m_bandDims[1] == FONT_MAX_CY);
    u32 span = m_clip[2] - m_clip[0];
    // A span of exactly 255 needs two bands, because GetRect still accepts a band that starts on
    // the clip's right edge.
    u32 bands = (span + 255) / 255;
    *pageCount = (bands + bandsPerPage - 1) / bandsPerPage;
    u32 width, height;
    {
        // Gives 1 up to bandsPerPage, never 0: eight bands at four a page leave four on the last
        // one.
        u32 bandsOnLast = (bands - 1) % bandsPerPage + 1;
        if (bandsOnLast > 1) {
            width = FONT_MAX_CY;
            height = std::max(4u, FntNextPow2(bandsOnLast * m_bandDims[1]));
        } else {
            // The width of the final band alone: a span of 300 leaves 300 % 255 + 2 = 47 columns,
            // the count GetRect reaches for that band.
            u32 lastWidth = span + 2 > FONT_MAX_CY ? span % 255 + 2 : span + 2;
            height = m_bandDims[1];
            width = std::max({4u, m_bandDims[1], FntNextPow2(lastWidth)});
        }
        // Limits the page to eight times as wide as high: 256 x 4 grows to 256 x 32.
        while (FntLog2(width) > FntLog2(height) + 3)
            height <<= 1;
    }
    lastPageDims[0] = width;
    lastPageDims[1] = height;
    if (*pageCount > 1) {
        pageDims[0] = pageDims[1] = FONT_MAX_CY;
    } else {
        pageDims[0] = width;
        pageDims[1] = height;
    }
    // No more levels than the page's own size allows, nor more than Layout made room for.
    u32 last = std::min(m_levels, std::max(FntLog2(width), FntLog2(height)) + 1);
    *lastLevels = last;
    *levels = *pageCount > 1 ? m_levels : last;
    return last;
}

// Clears level 0 only, packed at dims[0] bytes a row. A narrower last band thus has a shorter row
// than the full band width.
u8 *FntBand::Clear(const u32 dims[2]) {
    ASSERT(dims[0] <= m_bandDims[0] && dims[1] <= m_bandDims[1]);
    memset(m_levelPtrs[0], 0, (size_t)dims[0] * dims[1]);
    return m_levelPtrs[0];
}

void FntGeoBuild(float height, const float origin[3], const float clip[4], const u32 textDims[2],
                 const FntBand *band, u32 bandCount, std::vector<FntVertex> *vertices,
                 std::vector<u16> *indices, std::vector<u32> *pageEnds) {
    u32 pageCount, pageDims[2], lastPageDims[2], levels, lastLevels;
    band->PageLayout(&pageCount, pageDims, lastPageDims, &levels, &lastLevels);
    vertices->clear();
    indices->clear();
    vertices->reserve((size_t)bandCount * 4);
    indices->reserve((size_t)bandCount * 6);
    pageEnds->assign((size_t)pageCount + 1, 0);
    float x = std::max(origin[0], clip[0]);
    float y = std::max(origin[1], clip[1]);
    float z = origin[2];
    float scale = height / (float)textDims[1];
    u32 lastPage = 0, pageBase = 0;
    for (u32 i = 0; i < bandCount; ++i) {
        u32 bc[4];
        if (!band->GetRect(i, nullptr, bc, nullptr))
            break;
        u32 page, pos[2];
        band->GetPage(i, &page, pos);
        ASSERT(page >= lastPage);
        ASSERT(page < pageCount);
        // Indices restart at 0 on each page, so each page is drawn from its own first vertex.
        if (page != lastPage) {
            lastPage = page;
            pageBase = (u32)vertices->size();
        }
        // Texture coordinates are divided by the size of the page in use, since the last page may
        // be smaller than the others.
        const u32 *P = page + 1 == pageCount ? lastPageDims : pageDims;
        u32 bw = bc[2] - bc[0], bh = bc[3] - bc[1];
        // One column less than the band holds, because the next quad begins on the shared column.
        float quadW = scale * (float)(bw - 1), quadH = scale * (float)bh;
        float u0 = (float)pos[0] / (float)P[0], u1 = (float)(pos[0] + bw) / (float)P[0];
        float v0 = (float)pos[1] / (float)P[1], v1 = (float)(pos[1] + bh) / (float)P[1];
        u32 base = (u32)vertices->size() - pageBase;
        vertices->push_back({x, y + quadH, z, u0, v0});
        vertices->push_back({x + quadW, y + quadH, z, u1, v0});
        vertices->push_back({x, y, z, u0, v1});
        vertices->push_back({x + quadW, y, z, u1, v1});
        // Two triangles with the same winding, joined along the edge between vertices 1 and 2.
        for (u32 k : {0u, 1u, 2u, 2u, 1u, 3u})
            indices->push_back((u16)(base + k));
        (*pageEnds)[page + 1] = (u32)vertices->size();
        x += quadW;
    }
}
