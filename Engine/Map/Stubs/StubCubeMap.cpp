/*
 * Logs each cube map query and answers null, so callers have to manage without a texture.
 */
#include "Engine/Map/Stubs/StubCommon.h"

MAP_STUB_ELEMENT_DEFINE(CubeMap, CubeMapElement)

HGrTextureCube CubeMapGetNearest(CubeMapElement *, const Coord3f *) {
    MAP_STUB_LOG("CubeMapGetNearest()");
    return nullptr;
}
HGrTexture CubeMapGetFirst(CubeMapElement *, int kind) {
    MAP_STUB_LOG("CubeMapGetFirst(%d)", kind);
    return nullptr;
}
