#include "Engine/Map/Stubs/StubCommon.h"

static unsigned s_textureVariant;
static int s_highDetail;
static int s_maxLod;
static int s_syncLoad;

void ModelSetTextureVariant(unsigned variant) {
    MAP_STUB_LOG("ModelSetTextureVariant(%u)", variant);
    s_textureVariant = variant;
}
unsigned ModelGetTextureVariant() {
    return s_textureVariant;
}
int ModelSetHighDetail(int enable) {
    MAP_STUB_LOG("ModelSetHighDetail(%d)", enable);
    return s_highDetail += enable ? 1 : -1;
}
int ModelSetMaxLod(int enable) {
    MAP_STUB_LOG("ModelSetMaxLod(%d)", enable);
    return s_maxLod += enable ? 1 : -1;
}
int ModelSetSyncTextureLoad(int enable) {
    MAP_STUB_LOG("ModelSetSyncTextureLoad(%d)", enable);
    return s_syncLoad += enable ? 1 : -1;
}
void ModelViewSet(const Coord3f *, const Coord3f *) {
    MAP_STUB_LOG("ModelViewSet()");
}
