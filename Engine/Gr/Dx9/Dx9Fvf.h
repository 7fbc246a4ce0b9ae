// Vertex formats: the graphics core's format bits become the back end's word, which the device
// layer takes as a fixed-function format or, with tangent data, as a cached declaration.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Engine/Gr/Dx9/Dx9Context.h"

// The back end's own bits beside the device layer's format bits.
enum : u32 {
    D3DFVF_TANGENT       = 0x10000,  // 3 floats
    D3DFVF_BITANGENT     = 0x20000,  // 3 floats
    D3DFVF_TANGENT_FRAME = 0x40000,  // normal, tangent and bitangent as three packed colours
    DX_FVF_EXTENDED      = D3DFVF_TANGENT | D3DFVF_BITANGENT | D3DFVF_TANGENT_FRAME,
};

u32 IDxFvfFromGr(u32 grFvf);
// Makes the format current on the context's device.
void IDxFvfSet(DxContext *context, u32 word);
// A new declaration for an extended word, or NULL when the device refuses it.
IGfxVertexDeclaration *IDxFvfBuildDeclaration(DxContext *context, u32 word);
// Releases every cached declaration and the cache.
void IDxFvfReleaseDeclarations(DxContext *context);
// The elements of the declaration of an extended word, end marker included; returns the count
// before the marker.
unsigned IDxFvfDeclElements(u32 word, GfxVertexElement out[16]);
