// The glyph records of the default font's built-in range (generated).
#pragma once

#include "Base/Os/OsTypes.h"

extern const u8 g_fntDefaultGlyphs[];
extern const u32 g_fntDefaultGlyphBytes;
