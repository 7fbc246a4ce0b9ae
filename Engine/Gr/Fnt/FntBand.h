// A line of text is drawn once into 8-bit intensity bands at most 256 pixels wide, which are
// stacked in pages of 256 rows; FntBand holds that layout and the band image being drawn, and
// FntGeoBuild makes one textured quad per band.
#pragma once

#include <vector>

#include "Base/Os/OsTypes.h"

constexpr u32 FONT_MAX_CY = 256;  // rows of a page, and the widest band

class FntBand {
public:
    // textDims: the text image in pixels; clip: the world rectangle (x0, y0, x1, y1) outside
    // which nothing shows; origin: the line's lower-left corner, height its world height.
    void Init(float height, const float origin[2], const float clip[4], const u32 textDims[2]);
    // FALSE when the band does not exist. clip (x0 may be one left of text column 0, i.e. -1)
    // is in text pixels; nextLeft is where the next band's drawing resumes.
    BOOL GetRect(u32 band, u32 dims[2], u32 clip[4], u32 *nextLeft) const;
    void GetPage(u32 band, u32 *page, u32 pos[2]) const;
    // Answers lastLevels.
    u32 PageLayout(u32 *pageCount, u32 pageDims[2], u32 lastPageDims[2], u32 *levels,
                   u32 *lastLevels) const;
    // Zeroes dims.x x dims.y bytes of level 0 and returns it.
    u8 *Clear(const u32 dims[2]);
    u8 **GetLevels() { return m_levelPtrs.data(); }

    u32 m_bandDims[2] = {4, 4};
    u32 m_levels = 0;
    u32 m_clip[4] = {};

private:
    void Layout();

    std::vector<u8> m_buffer;
    std::vector<u8 *> m_levelPtrs;
};

// Vertex format 0x101: position and one texture-coordinate set.
struct FntVertex {
    float x, y, z, u, v;
};

// One quad (4 vertices, 6 indices) per band; pageEnds[page + 1] is the vertex count up to the end
// of that page (pageEnds[0] is 0).
void FntGeoBuild(float height, const float origin[3], const float clip[4], const u32 textDims[2],
                 const FntBand *band, u32 bandCount, std::vector<FntVertex> *vertices,
                 std::vector<u16> *indices, std::vector<u32> *pageEnds);

// Smallest power of two at least value (1 for 0).
u32 FntNextPow2(u32 value);
u32 FntLog2(u32 value);
