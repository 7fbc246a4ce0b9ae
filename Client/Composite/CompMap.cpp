#include "Base/File/File.h"
#include "Client/Composite/CompositeMap.h"

namespace {

const CompositeMapProcs *s_mapProcs;

// The cube map of composite models.
constexpr u32 CUBE_MAP_KIND = 1;
// Archive file of the cube map drawn where the map has none.
constexpr u32 DEFAULT_CUBE_MAP_FILE = 296939;

}  // namespace

void CompositeSetMapProcs(const CompositeMapProcs *procs) {
    s_mapProcs = procs;
}

HGrTextureCube CompositeGetCubeMap() {
    if (s_mapProcs && s_mapProcs->getCubeMapTexture)
        if (HGrTextureCube cube = s_mapProcs->getCubeMapTexture(CUBE_MAP_KIND))
            return cube;
    char16_t path[4] = {};
    FileMakeArchivePath(DEFAULT_CUBE_MAP_FILE, path);
    return GrTextureCubeCreateFromFile(path, 0);
}
