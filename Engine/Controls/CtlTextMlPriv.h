// What the markup parser and the markup control share.
#pragma once

#include "Engine/Controls/CtlTextMl.h"

// Formats a markup problem, cuts it after its first ">" and logs it as an error.
void CtlTextMlLog(const char16_t *format, ...);

// The process's bullet of list items (material null: none).
struct CtlTextMlBullet {
    HGrMaterial material;
    Coord2f artSize;
    Coord2f viewPos;
    Coord2f viewSize;
    Coord2f offset;
};
const CtlTextMlBullet &CtlTextMlGetBullet();

// A one-layer material of the texture file, or null (logged) when the file gives no texture.
HGrMaterial CtlTextMlMakeMaterial(const char16_t *filename, u32 textureFlags);
