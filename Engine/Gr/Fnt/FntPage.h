// Text pages: a line drawn band by band, converted through a colour ramp into ARGB 4444 page
// images that live in 256 x 256 sheets shared by every font, and the quads that show them.
#pragma once

#include <vector>

#include "Base/Rtl/Math.h"
#include "Engine/Gr/Fnt/FntBand.h"
#include "Engine/Gr/GrTextureInt.h"

class CIGrFont;

constexpr u32 FNT_PAGE_SHEET_SIDE = 256;

// The shared sheets: one reference per font.
void FntPageCacheAddRef();
void FntPageCacheRelease();
u32 FntPageCacheSheetCount();

// What a text model is made of: per page its texture (one reference each) and rectangle in its
// sheet; quads with sheet coordinates; the vertices of page p are pageEnds[p] to pageEnds[p + 1].
struct FntTextPages {
    std::vector<CIGrTexture *> textures;
    std::vector<Rect2u> rects;
    std::vector<Coord2u> pageDims;
    std::vector<FntVertex> vertices;
    std::vector<u16> indices;
    std::vector<u32> pageEnds;
    u32 bandCount = 0;

    FntTextPages() = default;
    FntTextPages(const FntTextPages &) = delete;
    FntTextPages &operator=(const FntTextPages &) = delete;
    ~FntTextPages();
};

// Everything of a text model but the graphics objects. colour: blue, green, red, alpha.
void IGrFontBuildPages(CIGrFont *font, const char16_t *text, u32 length, float height,
                       const Coord3f *origin, const float clip[4], const u8 colour[4], u32 flags,
                       FntTextPages *out);
