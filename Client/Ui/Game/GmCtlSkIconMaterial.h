// The skill icon's two compiled materials: the icon (coordinate set 0) premultiplied by its alpha
// with the frames art (set 1) blended over it, or the same desaturated. Each carries a pixel
// program and a fixed-function form for devices without pixel programs; the grey form blends a
// solid fallback texture over the icon instead of desaturating it.
#pragma once

#include "Engine/Gr/GrMaterial.h"

constexpr u32 GM_CTL_SK_ICON_MATERIAL_FLAGS = 0x3E2;

// greyFallback null: the normal material; else the grey one blending toward that texture.
HGrMaterial GmCtlSkIconMaterialCreate(HGrTexture icon, HGrTexture frames, HGrTexture greyFallback);

// The compiled data, for tests.
void GmCtlSkIconMaterialGetData(BOOL grey, unsigned *bytes, const u8 **data);
