// The map sits above the composite models; what they read of it comes through this table, which
// the program fills at registration. A null entry (and a null table) answers that no map is loaded.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Engine/Gr/GrTexture.h"

struct CompositeMapProcs {
    // A new reference to the current map's cube map of a kind; null without one.
    HGrTextureCube (*getCubeMapTexture)(u32 kind);
};
void CompositeSetMapProcs(const CompositeMapProcs *procs);

// A new reference to the environment cube map player models reflect: the current map's, else
// the archive's default.
HGrTextureCube CompositeGetCubeMap();
