// Inside the frame library: what text layout takes of the fonts and styles.
#pragma once

#include <string>

#include "Engine/Frame/FramePriv.h"
#include "Engine/Gr/Fnt/GrFont.h"

struct FrameTextStyleData {
    u32 font;
    u32 textFlags;
    u32 color;              // ARGB; alpha 0: never set
    std::u16string name;    // the markup font tag
};

// The record of a style: the nearest set style at or below it (all zero with no styles).
const FrameTextStyleData &FrameTextStyleRecord(u32 style);
// The font of a font index for the current language and scale step. Each output may be null;
// *font is a new reference the caller closes; the line height is in UI units.
void FrameFontGet(u32 fontIndex, HGrFont *font, float *lineHeight, u32 *value);
// The frame's style where style is FRAME_TEXT_STYLE_DEFAULT.
u32 FrameTextStyleResolve(FrameId frameId, u32 style);
// A line starting at s may break before q (q > s: between q[-1] and q).
bool FrameTextBreakAllowed(const char16_t *s, const char16_t *q);
