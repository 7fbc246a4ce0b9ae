// Footprints drawn on the OpenGL device (Mesa, off-screen) in the plain style: prints across a grid
// line and a square's diagonal, seen from above, against the golden image
// Tests/Data/Gfx/Model/Footprints.png. The GL device's capabilities would choose the bump style,
// whose team-made material draws the same texture layer; the plain style is forced here.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "Base/File/File.h"
#include "Base/Rtl/Random.h"
#include "Client/AgentView/AvApi.h"
#include "Client/AgentView/AvFootprint.h"
#include "Client/AgentView/AvInt.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Map/Map.h"
#include "Engine/Model/MdlFile.h"
#include "Tests/Engine/Model/MdlGlScene.h"
#include "Tests/Engine/Model/MdlTestFile.h"

namespace AvFootprintGlTestNs {

// The print atlas as a 32-bit TGA, 64 x 32: four columns and two rows, each cell a foot-shaped
// opaque blob (an oval toe end wider than the heel) of its own colour on transparent texels.
std::string Atlas() {
    const u32 w = 64, h = 32;
    std::string tga(18, '\0');
    tga[2] = 2;                      // uncompressed true colour
    tga[12] = (char)w, tga[14] = (char)h;
    tga[16] = 32;
    tga[17] = 0x28;                  // 8 alpha bits, top row first
    const u32 colours[8] = {0xC04020, 0x20C040, 0x2040C0, 0xC0C020, 0x802080, 0x208080, 0x808020, 0x404040};
    for (u32 y = 0; y < h; ++y)
        for (u32 x = 0; x < w; ++x) {
            const u32 cell = (y / 16) * 4 + x / 16;
            const float u = ((float)(x % 16) + 0.5f) / 16 - 0.5f, v = ((float)(y % 16) + 0.5f) / 16 - 0.5f;
            const float width = 0.3f - 0.15f * v;  // v grows toward the heel
            const bool inside = (u * u) / (width * width) + v * v / 0.2f < 1;
            const u32 c = colours[cell];
            tga += (char)(c & 0xFF);
            tga += (char)((c >> 8) & 0xFF);
            tga += (char)((c >> 16) & 0xFF);
            tga += (char)(inside ? 0xFF : 0);
        }
    return tga;
}

u32 PlainCaps() { return 0; }

class AvFootprintGlTest : public CMdlGlScene {
protected:
    void SetUp() override {
        m_size = 128;
        CMdlGlScene::SetUp();
        if (IsSkipped())
            return;
        m_archive.emplace(TestU16(m_dir.File("local.dat")), Context());
        const std::string atlas = Atlas();
        HFile out = FileOpenArchiveStream(nullptr, AV_FOOTPRINT_TEXTURE_PLAIN, 0, FILE_OPEN_WRITE, nullptr);
        ASSERT_NE(out, nullptr);
        FileWrite(out, atlas.data(), (unsigned)atlas.size());
        HandleClose(out);
        MapCreate(u"(null)", 0, nullptr, nullptr);
        RandomSetSeed(1, 2);
        AvFootprintSetCapsForTest(PlainCaps);
        AvFootprintInitialize();
    }
    void TearDown() override {
        if (m_device) {
            AvFootprintShutdown();
            AvFootprintSetCapsForTest(nullptr);
            MapDestroy();
        }
        m_archive.reset();
        CMdlGlScene::TearDown();
    }
    std::optional<mdltest::CTestDefaultArchive> m_archive;
};

TEST_F(AvFootprintGlTest, PrintsAcrossAGridLineFollowTheGround) {
    EXPECT_FALSE(AvFootprintIsBump());
    // A walk to +y across the line y = 960 and the square's diagonal, both feet, then a larger
    // print facing along x.
    const float xs[] = {955, 965, 955, 965, 955};
    for (int i = 0; i < 5; ++i) {
        const AgentPoint p = {xs[i], 930.0f + 15.0f * (float)i, 0, nullptr};
        const Coord3f at = {p.x, p.y, MapGetAltitude(&p, 1.0f)};
        const float facing[2] = {0, 1};
        AvFootprintAdd(&at, 0, facing, 1.2f, 2 + (i & 1));
    }
    const AgentPoint big = {990, 990, 0, nullptr};
    const Coord3f at = {big.x, big.y, MapGetAltitude(&big, 1.0f)};
    const float along[2] = {0.6f, 0.8f};
    AvFootprintAdd(&at, 0, along, 2.0f, 0);
    TArray<AvFootprintChunkInfo> chunks;
    AvFootprintGetChunks(&chunks);
    ASSERT_EQ(chunks.Count(), 1u);
    EXPECT_GT(chunks[0].vertexCount, 6u * 4u) << "the prints were cut";

    // Straight down onto (970, 970) from 200 units above the ground, y up in the picture.
    const Coord3f eye = {970, 970, at.z - 200}, target = {970, 970, at.z};
    Camera(eye, target, {0, 1, 0}, 80, 400);
    GrModelSetView(chunks[0].model);
    std::vector<u32> pixels(m_size * m_size);
    const u32 background = 0xFF506070;
    HGrModel model = chunks[0].model;
    // The atlas loads from the archive in the background: frames until it is in (a bounded count).
    char16_t path[3];
    FileMakeArchivePath(AV_FOOTPRINT_TEXTURE_PLAIN, path);
    HGrTexture atlas = GrTextureCreateFromFile(path, 16);
    for (int frame = 0; frame < 1000 && !GrTextureIsLoaded(atlas); ++frame) {
        GrMaterialPollFiles();
        GrDeviceClear(m_device, 7, &background);
        GrDeviceRenderModels(m_device, 1, &model, 0);
        GrDevicePresent(m_device);
    }
    EXPECT_TRUE(GrTextureIsLoaded(atlas));
    HandleClose(atlas);
    GrDeviceClear(m_device, 7, &background);
    GrDeviceRenderModels(m_device, 1, &model, 0);
    const u32 dims[2] = {m_size, m_size};
    GrDeviceCaptureScreen(m_device, GR_FORMAT_ARGB8888, dims, pixels.data());
    GrDevicePresent(m_device);
    for (u32 &p : pixels)
        p |= 0xFF000000;
    u32 drawn = 0;
    for (u32 p : pixels)
        drawn += p != background;
    EXPECT_GT(drawn, 200u) << "footprints were drawn";
    EXPECT_TRUE(Golden("Footprints", pixels));
}

}  // namespace AvFootprintGlTestNs
