// Fonts: fixed-height bitmap fonts whose glyphs come from range files (loaded when a character of
// the range is first needed, released after idling) plus an optional built-in range. Text is
// measured here and turned into textured quads.
#pragma once

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrModel.h"

DECLARE_HANDLE(HGrFont);

constexpr u32 GR_FONT_KEY = HandleKey("grfo");

// Text flags of measuring and model building.
enum : u32 {
    GR_FONT_TEXT_BOLD      = 0x1,    // one more pixel between glyphs; a thickened conversion
    GR_FONT_TEXT_MNEMONIC  = 0x2,    // an underscore underlines the next character; "__" draws one
    GR_FONT_TEXT_INVERT    = 0x4,
    GR_FONT_TEXT_HALO      = 0x8,
    GR_FONT_TEXT_SHADOW_UL = 0x10,
    GR_FONT_TEXT_SHADOW_LR = 0x20,
    GR_FONT_TEXT_GLOW      = 0x40,
    GR_FONT_TEXT_STRIKE    = 0x80,
    GR_FONT_TEXT_UNDERLINE = 0x100,
};

// Range states.
enum : u32 {
    GR_FONT_RANGE_LOADED,
    GR_FONT_RANGE_FAILED,
    GR_FONT_RANGE_NOT_LOADED,
    GR_FONT_RANGE_BUILT_IN,
    GR_FONT_RANGE_RELEASED,
};

constexpr u32 GR_FONT_IDLE_MS = 300000;

HGrFont GrFontCreate(BOOL autoLevels, const u32 cellDims[2]);
// The built-in 18 x 21 cell with '!' to '~'.
HGrFont GrFontCreateDefault();
// Serves firstChar to termChar - 1 from the file, read at the first lookup of one of them.
void GrFontAddRange(HGrFont font, u16 firstChar, u16 termChar, const char16_t *fileName);
void GrFontGetCellSize(u32 out[2], HGrFont font);
// height: the line height in world units; maxWidth: the room in world units (negative or NaN
// fits nothing). chars and width (world units) may each be NULL, not both.
void GrFontMeasureText(HGrFont font, const char16_t *text, u32 length, float maxWidth,
                       float height, u32 flags, u32 *chars, float *width);
// The line as a model of textured quads in render layer 6, one submodel per page. height: the line
// height in world units; origin: the line's lower-left corner; clip: the world rectangle
// {x0, y0, x1, y1} outside which nothing is drawn; colour: blue, green, red, alpha.
HGrModel GrFontBuildModel(HGrFont font, const char16_t *text, u32 length, float height,
                          const Coord3f *origin, const float clip[4], const u8 colour[4],
                          u32 flags);
// File ranges unused for GR_FONT_IDLE_MS of the font clock give their glyphs back.
void GrFontReleaseIdlePages();
// From the present: counts the page sheets and sets the font clock.
void GrFontEndFrame();

// Fills the device's font and colour-ramp hooks and makes the converter registrations.
void GrFontRegister();

// For tests: a range's state (index in order of adding; the built-in range is 0).
u32 GrFontGetRangeState(HGrFont font, u32 range);
u32 GrFontGetClock();
