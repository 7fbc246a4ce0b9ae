// Inside the font module: font objects, their ranges, and the line layout shared by measuring
// and drawing.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Base/Rtl/List.h"
#include "Engine/Gr/Fnt/FntGlyph.h"
#include "Engine/Gr/Fnt/GrFont.h"

struct GrFontRange {
    u32 state;
    std::u16string fileName;
    u16 firstChar;
    u32 lastUse;
    u16 termChar;
    std::vector<u8> data;
    FntHash glyphs;
};

class CIGrFont : public CRefObj {
public:
    CIGrFont(u32 flags, const u8 levels[4], const u32 cellDims[2]);
    ~CIGrFont() override;

    BOOL m_dirty = TRUE;
    u32 m_serial;
    GrFontRange *m_current = nullptr;
    GrFontRange *m_previous = nullptr;
    u32 m_cellDims[2];
    u32 m_flags;
    u8 m_levels[4];
    u32 m_spacing = 0;
    u32 m_spaceWidth = 0;
    u8 m_edgeLevel = 0;
    std::vector<std::unique_ptr<GrFontRange>> m_ranges;
    TLink<CIGrFont> m_link;
};

CIGrFont *IGrFontResolve(HGrFont font);
// The glyph of ch and its range's data, or NULL (space, or no range serves it).
const FntGlyph *IGrFontFindGlyph(CIGrFont *font, char16_t ch, const u8 **rangeData);
void IGrFontUpdateMetrics(CIGrFont *font);

// One character of a line as the layout places it.
struct FntLayoutStep {
    const FntGlyph *glyph;  // NULL: laid out as a space, or a mnemonic mark (skipped)
    const u8 *rangeData;
    u32 origin;
    u32 right;
    BOOL skipped;     // a mnemonic underscore: counted, not drawn
    BOOL underlined;  // the character after a mnemonic underscore
};

// The pen rules of a line: each Step places one character.
class FntLayout {
public:
    FntLayout(CIGrFont *font, u32 flags, u32 penStart);
    void Step(char16_t ch, FntLayoutStep *out);

private:
    CIGrFont *m_font;
    u32 m_flags;
    FntPen m_pen;
    u32 m_gap;
    u32 m_bold;
    BOOL m_prevProfiled = TRUE;
    BOOL m_pending = FALSE;
};

// Lays out up to end or a terminator, stopping before the first character whose right end
// exceeds limit; answers the width and the characters counted.
u32 IGrFontMeasureLine(CIGrFont *font, const char16_t *text, const char16_t *end, u32 limit,
                       u32 flags, u32 *count);

// Counts a text model built this frame; answers the count so far.
u32 IGrFontCountBuild();
