// Cluster models: small single-mesh, single-texture models that ground cover draws in bulk without
// building model instances.
#pragma once

#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrTexture.h"

// Cluster flags of a file.
enum : u32 {
    MODEL_CLUSTER_FLAG_CLASS_1000 = 0x1,  // geometry class flag 0x1000
    MODEL_CLUSTER_FLAG_TEXCOORDS  = 0x2,  // the geoset carries one of the first two coordinate sets
};

// Per file: a new reference to its level-0 geoset, the index of its texture in the de-duplicated
// textures (new references; slots from *textureCount on are NULL) and its cluster flags. A file
// that does not load gets a NULL geoset and index 0; a file that is not a cluster model (logged)
// gets index 0 and leaves its geoset and flags slots as the caller cleared them.
void ModelGetClusterInfo(unsigned fileCount, const char16_t *const *fileNames, HGrGeoset *geosets,
                         unsigned *textureCount, unsigned *textureIndices, HGrTexture *textures,
                         u32 *clusterFlags);
