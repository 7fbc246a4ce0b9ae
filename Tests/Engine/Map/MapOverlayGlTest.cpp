// A selection ring laid on a hill, drawn on the OpenGL device against a golden image in
// Tests/Data/Gfx/Map. Without GL here the test skips with the reason.
#include <cmath>
#include <cstring>

#include "Engine/Map/Map.h"
#include "Engine/Map/MapInt.h"
#include "Engine/Map/MapOverlayInt.h"
#include "Engine/Map/Terrain/TerrainRecord.h"
#include "Tests/Engine/Model/MdlGlScene.h"

namespace {

class MapOverlayGl : public CMdlGlScene {
protected:
    void SetUp() override {
        CMdlGlScene::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        MapCreate(u"(null)", 0, nullptr, nullptr);
        m_map = true;
    }
    void TearDown() override {
        HandleCloseSafe(m_overlay);
        HandleCloseSafe(m_texture);
        if (m_map)
            MapDestroy();
        CMdlGlScene::TearDown();
    }
    // A round hill 400 units high around the origin (z grows downwards).
    static void Hill() {
        ClientTerrain *t = MapGetCurrent()->terrain;
        for (u32 y = 0; y <= t->dims.y; ++y)
            for (u32 x = 0; x <= t->dims.x; ++x) {
                const double wx = t->rect.x0 + 96.0 * x, wy = t->rect.y1 - 96.0 * y;
                const float h = (float)(-100 - 400 * std::exp(-(wx * wx + wy * wy) / (2 * 400.0 * 400.0)));
                memcpy(BlockGridCell(&t->mapMgr.m_heights, x, y), &h, sizeof h);
            }
        const Rect2u all = {0, 0, t->chunkDims.x, t->chunkDims.y};
        TerrainComputeHeightRanges(&t->mapMgr, &all);
        t->update.m_activeRect = all;
    }
    // 64 x 64 texels: an opaque yellow band between 70 % and 95 % of the radius, clear elsewhere.
    static HGrTexture Ring() {
        std::vector<u32> texels(64 * 64);
        for (u32 y = 0; y < 64; ++y)
            for (u32 x = 0; x < 64; ++x) {
                const double dx = (x + 0.5) / 32 - 1, dy = (y + 0.5) / 32 - 1;
                const double r = std::sqrt(dx * dx + dy * dy);
                texels[y * 64 + x] = r > 0.7 && r < 0.95 ? 0xFFFFE040u : 0x00000000u;
            }
        const Coord2u dims = {64, 64};
        void *levels[1] = {texels.data()};
        return GrTextureCreate(levels, GR_FORMAT_ARGB8888, &dims, 1, 0);
    }
    std::vector<u32> Draw() {
        TArray<HGrModel> list;
        MapOverlaysRender(MapGetCurrent()->overlays, MapGetCurrent(), 0, &list);
        if (list.Count())
            GrModelsSetView(list.Count(), list.Ptr());
        m_listed = list.Count();
        const u32 background = 0xFF203040;
        GrDeviceClear(m_device, 7, &background);
        GrDeviceRenderModels(m_device, list.Count(), list.Count() ? list.Ptr() : nullptr, 0);
        std::vector<u32> pixels(kSize * kSize);
        const u32 dims[2] = {kSize, kSize};
        GrDeviceCaptureScreen(m_device, GR_FORMAT_ARGB8888, dims, pixels.data());
        GrDevicePresent(m_device);
        for (u32 &p : pixels)
            p |= 0xFF000000;
        return pixels;
    }
    bool m_map = false;
    HGrTexture m_texture = nullptr;
    HMapOverlay m_overlay = nullptr;
};

TEST_F(MapOverlayGl, ASelectionRingOnAHill) {
    Hill();
    m_texture = Ring();
    m_overlay = MapOverlayCreateRadius(350, 1, &m_texture, nullptr);
    // On the hill's eastern shoulder: the ring climbs towards the top on its western side.
    const AgentPoint at = {250, 0, 0, nullptr};
    const float direction[2] = {0, 1};
    MapOverlaySetPosition(m_overlay, &at, direction);
    Camera({250, -1100, -1100}, {250, 0, -300}, {0, 0, -1}, 1300, 4000);
    const std::vector<u32> image = Draw();
    ASSERT_EQ(m_listed, 1u);
    // Some ring, and background around it.
    unsigned ring = 0;
    for (u32 p : image)
        ring += p != 0xFF203040u;
    EXPECT_GT(ring, 100u);
    EXPECT_LT(ring, kSize * kSize / 2);
    EXPECT_TRUE(GfxGoldenCompareIn(std::string(VY_SOURCE_DIR) + "/Tests/Data/Gfx/Map/", "RingOnHill",
                                   image, kSize, kSize, m_glVersion));
}

}  // namespace
