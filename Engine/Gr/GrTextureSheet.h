// Texture sheets: many small rectangles packed into one backing texture. Each allocation is a
// texture object on the sheet's backing data together with the rectangle it occupies; releasing
// that texture gives the rectangle back. A sheet may go before its allocations: their textures
// keep the backing data alive.
#pragma once

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrTexture.h"

DECLARE_HANDLE(HGrTextureSheet);

constexpr u32 GR_TEXTURE_SHEET_KEY = HandleKey("grts");

// Format GR_FORMAT_ARGB8888, render-target flags.
HGrTextureSheet GrTextureSheetCreate(const Coord2u *dims);
// NULL when dims does not fit; outRect receives the rectangle (x1, y1 exclusive).
HGrTexture GrTextureSheetAlloc(HGrTextureSheet sheet, const Coord2u *dims, Rect2u *outRect);
BOOL GrTextureSheetHasRoom(HGrTextureSheet sheet, const Coord2u *dims);
// A new handle on the backing texture.
HGrTexture GrTextureSheetGetTexture(HGrTextureSheet sheet);
// TRUE when no texel is free.
BOOL GrTextureSheetIsFull(HGrTextureSheet sheet);
