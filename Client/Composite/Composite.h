// Composite models: characters assembled at run time from a model, linked equipment models and
// blit textures painted from parts. All calls come from the interactive event context.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Engine/Gr/GrTexture.h"

// Blit textures a composite paints (ConstCompositeGetDims, ConstCompositeGetFormat).
enum : unsigned {
    COMPOSITE_BLIT_SKIN   = 0,  // 512 x 256, DXT1: texture 2 of each part
    COMPOSITE_BLIT_ARMOR  = 1,  // 512 x 512, DXT5: texture 0 of each part
    COMPOSITE_BLIT_EMBLEM = 2,  // 256 x 128, DXT5: team colour or guild cape
    COMPOSITE_BLIT_CUBE   = 4,  // the environment cube map a player model reflects
};
// Resolution index: 0 full size, 1 half size.
constexpr unsigned COMPOSITE_RESOLUTIONS = 2;

// CompositeCacheGetTexture flags.
enum : u32 {
    COMPOSITE_TEX_FULL       = 0,  // the file itself
    COMPOSITE_TEX_HALF       = 1,  // its half-resolution companion, file id + 1
    COMPOSITE_TEX_INTERIM    = 2,  // the file, or the companion upscaled while the file is not local
    COMPOSITE_TEX_DROP_LEVEL = 3,  // the file without its top mip level
};

// A guild cape: three packed guild colours (ConstColorFromPacked), shape 0..8, design 0..31,
// emblem index, pattern 0 (none) or 1..13.
struct CompositeTabard {
    u32 backgroundColor;
    u32 designColor;
    u32 emblemColor;
    u32 shape;
    u32 design;
    u32 emblem;
    u32 pattern;
};

// A new, empty, modifiable blit texture of the blit id's format and size at a resolution (half
// size adds GR_TEXTURE_PREFER_DETAIL).
HGrTexture CompositeCreateBlitTexture(unsigned blitId, unsigned resolution, u32 flags);

// A new reference to the texture of an archive file through the shared cache. *interim (may be
// NULL) tells whether it is an upscaled stand-in for a file not yet local. A file that cannot be
// decoded gives a placeholder texture and a log line.
HGrTexture CompositeCacheGetTexture(u32 fileId, u32 flags, BOOL *interim);
// Drops every cached texture (the last composite went, or shutdown).
void CompositeCacheEmpty();
// Number of cached textures, for tests.
unsigned CompositeCacheGetCount();

// Paints a team colour (teamColorId nonzero) or a guild cape into an emblem blit texture.
void CompositeBlitTeamColors(HGrTexture texture, unsigned resolution, const CompositeTabard *tabard,
                             unsigned teamColorId);

// Once per frame: rebuilds every composite waiting for it, in the order they were scheduled, and
// forgets those that answer done.
void CompositeUpdate();
// Number of composites waiting for a rebuild, for tests.
unsigned CompositeGetPendingCount();
