// A block of grass drawn as one cluster model on the OpenGL device, against a golden image in
// Tests/Data/Gfx/Model. Without GL here the test skips with the reason.
#include "Tests/Engine/Model/MdlGlScene.h"
#include "Tests/Engine/Map/Zones/ZonesWorld.h"

using namespace zonestest;

namespace {

class ZonesGlGolden : public CMdlGlScene {};

}  // namespace

TEST_F(ZonesGlGolden, GrassBlock) {
    // Grass on a grid in every level-0 cell of a zone around one 4 x 4 block; the kind has no
    // model file, so it draws as its placeholder quad in opaque white.
    ZonesWorld w;
    w.Def(1, {LayerDesc{.spacing = 4, .pattern = ZONE_PATTERN_GRID, .models = {u"grass.mdl"}}});
    w.Zone(1, {{1530, 1530}, {1530, 1926}, {1926, 1926}, {1926, 1530}}, 7);
    const char16_t *names[] = {u"grass.mdl"};
    const ZoneSize sizes[] = {{32, 32}};
    ZoneKindsSet(&w.zones->models, 1, names, sizes);
    ZoneClusterBuildKinds(w.zones);
    ZoneMapSetCenter(w.zones, 0, 16, 16);
    unsigned n, mask;
    ZoneProp *first = ZoneMapGetSlot(w.zones, 0, 16, 16, &n, &mask);
    ASSERT_NE(first, nullptr);
    HGrModel block = nullptr;
    for (const ZoneCluster &c : w.zones->map.clusters)
        if (c.model && c.centerX == 16 * 96 + 192 && c.centerY == 16 * 96 + 192)
            block = c.model;
    ASSERT_NE(block, nullptr);

    const Coord3f eye = {1728, 1100, -520}, target = {1728, 1728, -110}, up = {0, 0, -1};
    Camera(eye, target, up, 600, 2000);
    GrModelSetView(block);
    const u32 background = 0xFF203040;
    GrDeviceClear(m_device, 7, &background);
    GrDeviceRenderModels(m_device, 1, &block, 0);
    std::vector<u32> pixels(kSize * kSize);
    const u32 dims[2] = {kSize, kSize};
    GrDeviceCaptureScreen(m_device, GR_FORMAT_ARGB8888, dims, pixels.data());
    GrDevicePresent(m_device);
    for (u32 &p : pixels)
        p |= 0xFF000000;
    unsigned white = 0;
    for (u32 p : pixels)
        white += (p & 0xFFFFFF) == 0xFFFFFF;
    EXPECT_GT(white, 20u);
    EXPECT_TRUE(Golden("ZonesGrassBlock", pixels));
}
