// Agent shadows on the OpenGL device (Mesa's software rasteriser through SDL's off-screen driver):
// the device's answer on render-target textures, a dynamic shadow under a sun 60 degrees high
// and the sheet texture it was drawn into, and a blob at quality 1, against golden images in
// Tests/Data/Gfx/AgentView.
// Without GL here the tests skip with the reason.
#include <cmath>
#include <cstring>
#include <optional>

#include "Client/AgentView/AvInt.h"
#include "Client/AgentView/AvShadow.h"
#include "Base/File/File.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapFile.h"
#include "Engine/Map/MapInt.h"
#include "Engine/Map/MapOverlay.h"
#include "Engine/Map/Services/MsLighting.h"
#include "Engine/Map/Terrain/TerrainRecord.h"
#include "Tests/Engine/Model/MdlGlScene.h"
#include "Tests/Engine/Model/MdlTestFile.h"

namespace AvShadowGlTestNs {

constexpr u32 BACKGROUND = 0xFF203040;

void Lighting(int, EnvLighting *out) {
    *out = {};
    out->ambient[0] = out->ambient[1] = out->ambient[2] = 200;
    out->sun[1] = 255;
    out->sunIntensity = 1;
    out->sunAngle = 3.14159265f / 3;  // 60 degrees
}

class AvShadowGl : public CMdlGlScene {
protected:
    void SetUp() override {
        m_size = 128;
        CMdlGlScene::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        MapCreate(u"(null)", 0, nullptr, nullptr);
        m_map = true;
        // Flat ground at altitude 0 everywhere.
        ClientTerrain *t = MapGetCurrent()->terrain;
        for (u32 y = 0; y <= t->dims.y; ++y)
            for (u32 x = 0; x <= t->dims.x; ++x) {
                const float h = 0;
                memcpy(BlockGridCell(&t->mapMgr.m_heights, x, y), &h, sizeof h);
            }
        const Rect2u all = {0, 0, t->chunkDims.x, t->chunkDims.y};
        TerrainComputeHeightRanges(&t->mapMgr, &all);
        t->update.m_activeRect = all;
        AvShadowSetLightingSourceForTest(Lighting);
    }
    // The views' start on this map at the quality, the blob texture in the archive.
    void Start(i32 quality) {
        m_archive.emplace(TestU16(m_dir.File("local.dat")), Context());
        WriteBlob();
        AvShadowSetQuality(quality);
        AvShadowInitialize();
        m_started = true;
    }
    // Archive file 9087: a white disc on black, 64 x 64, soft at its rim.
    void WriteBlob() {
        const Coord2u dims{64, 64};
        void *image = GrImageAlloc(GR_FORMAT_ARGB8888, &dims, 1, nullptr);
        u32 *texels = static_cast<u32 *>(static_cast<void **>(image)[0]);
        for (u32 y = 0; y < 64; ++y)
            for (u32 x = 0; x < 64; ++x) {
                const double dx = (x + 0.5) / 32 - 1, dy = (y + 0.5) / 32 - 1;
                const double r = std::sqrt(dx * dx + dy * dy);
                const u32 level = r < 0.7 ? 255 : r < 1 ? (u32)(255 * (1 - r) / 0.3) : 0;
                texels[y * 64 + x] = 0xFF000000u | level << 16 | level << 8 | level;
            }
        const std::string tga = m_dir.File("blob.tga");
        ASSERT_TRUE(GrImageSave(TestU16(tga).c_str(), image, nullptr, GR_FORMAT_ARGB8888, &dims, 1));
        GrImageFree(image);
        const std::string bytes = TestReadFile(tga);
        HFile out = FileOpenArchiveStream(nullptr, 9087, 0, FILE_OPEN_WRITE, nullptr);
        ASSERT_NE(out, nullptr);
        FileWrite(out, bytes.data(), (unsigned)bytes.size());
        HandleClose(out);
    }
    void TearDown() override {
        if (m_shadow)
            AvShadowClose(m_shadow);
        if (m_started)
            AvShadowShutdown();
        if (m_map)
            MapDestroy();
        m_archive.reset();
        AvShadowSetQuality(3);
        AvShadowSetLightingSourceForTest(nullptr);
        CMdlGlScene::TearDown();
    }
    // A figure 30 units wide and 60 high standing at the origin: a triangle facing the sun, drawn
    // from both sides.
    HModel Figure() {
        mdltest::SkelSpec spec;
        spec.bound = {20, 60, 0};
        mdltest::CBytes geom = mdltest::TriangleGeometry({{0, 1, 2, 0, 2, 1}});
        const float vertices[9] = {0, -15, 0, 0, 15, 0, 0, 5, -60};
        memcpy(&geom.b[geom.b.size() - 8 - sizeof vertices], vertices, sizeof vertices);
        return Create("figure.mdl",
                      mdltest::Riff({{MDL_CHUNK_GEOMETRY, geom}, {MDL_CHUNK_SKELETON, mdltest::Skeleton(spec)}}));
    }
    // The listed models on the background, read back.
    std::vector<u32> Draw(TArray<HGrModel> *list) {
        GrDeviceClear(m_device, 7, &BACKGROUND);
        GrDeviceRenderModels(m_device, list->Count(), list->Count() ? list->Ptr() : nullptr, 0);
        std::vector<u32> pixels(m_size * m_size);
        const u32 dims[2] = {m_size, m_size};
        GrDeviceCaptureScreen(m_device, GR_FORMAT_ARGB8888, dims, pixels.data());
        GrDevicePresent(m_device);
        for (u32 &p : pixels)
            p |= 0xFF000000;
        return pixels;
    }
    // The ground's overlays seen from above and to the south, the figure in the middle.
    std::vector<u32> Ground() {
        Camera({0, -150, -250}, {0, 0, 0}, {0, 0, -1}, 500, 2000);
        TArray<HGrModel> list;
        MapOverlaysRender(MapGetCurrent()->overlays, MapGetCurrent(), 0, &list);
        if (list.Count())
            GrModelsSetView(list.Count(), list.Ptr());
        return Draw(&list);
    }
    // A texture spread over the whole window.
    std::vector<u32> Whole(HGrTexture texture) {
        const unsigned op = 0;
        const u32 flags = 0;
        HGrMaterial material = GrMaterialCreate(1, &texture, &op, &flags, nullptr, nullptr, 0x3E0, 0);
        static const float kUnit[4] = {0, 0, 1, 1};
        GrTransformSetIdentity(GR_TRANSFORM_WORLD);
        GrTransformSetIdentity(GR_TRANSFORM_VIEW);
        GrTransformSetIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformOrtho(GR_TRANSFORM_PROJECTION, kUnit, 1);
        HGrModel quad = GrBuildQuadGeosetColored(kUnit, 0, 1, material);
        HandleClose(material);
        GrModelSetView(quad);
        GrModelSetTransform(quad, 0);
        TArray<HGrModel> list;
        list.Add(quad);
        std::vector<u32> pixels = Draw(&list);
        HandleClose(quad);
        return pixels;
    }
    ::testing::AssertionResult Golden(const char *name, const std::vector<u32> &pixels) {
        return GfxGoldenCompareIn(std::string(VY_SOURCE_DIR) + "/Tests/Data/Gfx/AgentView/", name, pixels, m_size,
                                  m_size, m_glVersion);
    }
    static unsigned Differing(const std::vector<u32> &pixels) {
        unsigned n = 0;
        for (u32 p : pixels)
            n += p != BACKGROUND;
        return n;
    }
    bool m_map = false;
    bool m_started = false;
    std::optional<mdltest::CTestDefaultArchive> m_archive;
    HShadow m_shadow = nullptr;
};

TEST_F(AvShadowGl, TheDeviceMakesRenderTargetTextures) {
    Start(2);
    EXPECT_TRUE(GrDeviceGetMetric(m_device, GR_METRIC_CAPS) & 0x80000);
    EXPECT_EQ(AvShadowSheetCount(), 1u);
}

TEST_F(AvShadowGl, ADynamicShadowUnderASixtyDegreeSun) {
    Start(2);
    HModel figure = Figure();
    const Coord3f at = {0, 0, 0};
    m_shadow = AvShadowCreate(figure, &at, TRUE);
    ASSERT_EQ(AvShadowGetKind(m_shadow), 2u);
    BOOL drew = FALSE;
    AvShadowRender(m_shadow, figure, &at, 0, 0.01f, 1, 0, &drew);
    ASSERT_TRUE(drew);
    const std::vector<u32> sheet = Whole(AvShadowSheetTexture(0));
    // A white silhouette on black.
    unsigned white = 0;
    for (u32 p : sheet)
        white += p == 0xFFFFFFFF;
    EXPECT_GT(white, 50u);
    EXPECT_LT(white, m_size * m_size / 2);
    EXPECT_TRUE(Golden("ShadowSheet", sheet));
    const std::vector<u32> ground = Ground();
    EXPECT_GT(Differing(ground), 50u);
    EXPECT_TRUE(Golden("ShadowDynamic60", ground));
    // The shadow falls away from the sun: darker pixels right of the figure than left of it.
    unsigned left = 0, right = 0;
    for (u32 y = 0; y < m_size; ++y)
        for (u32 x = 0; x < m_size; ++x)
            if (ground[y * m_size + x] != BACKGROUND)
                ++(x < m_size / 2 ? left : right);
    EXPECT_GT(right, 4 * left);
}

}  // namespace AvShadowGlTestNs

namespace AvShadowGlTestNs {

TEST_F(AvShadowGl, ABlobAtQualityOne) {
    Start(1);
    HModel figure = Figure();
    const Coord3f at = {0, 0, 0};
    m_shadow = AvShadowCreate(figure, &at, TRUE);
    ASSERT_EQ(AvShadowGetKind(m_shadow), 1u);
    EXPECT_EQ(AvShadowSheetCount(), 0u);
    BOOL drew = TRUE;
    AvShadowRender(m_shadow, figure, &at, 0, 0.01f, 1, 0, &drew);
    EXPECT_FALSE(drew);
    const std::vector<u32> ground = Ground();
    EXPECT_GT(Differing(ground), 50u);
    EXPECT_TRUE(Golden("ShadowBlob", ground));
}

}  // namespace AvShadowGlTestNs
