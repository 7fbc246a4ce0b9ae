// A shore band drawn on water through the whole path on the OpenGL device, against a golden image
// in Tests/Data/Gfx/Shore: a blue water square at z = 0 and the band of a bending coast line over
// it, both wave layers at rest (a still wave), lit by a low sun. The plain band material is used
// (the device's answer on the two-stage one is fixed to a refusal, so the image never depends on
// when the texture finished loading). Without GL here the test skips with the reason.
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Map/Services/MapProcs.h"
#include "Engine/Map/Shore/ShoreInt.h"
#include "Tests/Engine/Model/MdlGlScene.h"

namespace {

BOOL Refuse(HGrMaterial) {
    return FALSE;
}

// 128 x 128 (textures are powers of two): a band 109.7 wide. Stripes of foam across v, fading
// towards the outer edge.
void WriteFoam(const std::string &path) {
    const Coord2u dims{128, 128};
    void *image = GrImageAlloc(GR_FORMAT_ARGB8888, &dims, 1, nullptr);
    u32 *texels = static_cast<u32 *>(static_cast<void **>(image)[0]);
    for (u32 y = 0; y < 128; ++y)
        for (u32 x = 0; x < 128; ++x) {
            const u32 alpha = 255 - y * 2;
            const u32 shade = ((y / 8) & 1) ? 0xFF : 0xC0;
            texels[y * 128 + x] = alpha << 24 | shade << 16 | shade << 8 | (((x / 16) & 1) ? 0xFF : 0xE0);
        }
    const std::string tga = path + ".tga";
    ASSERT_TRUE(GrImageSave(TestU16(tga).c_str(), image, nullptr, GR_FORMAT_ARGB8888, &dims, 1));
    GrImageFree(image);
    ASSERT_EQ(rename(tga.c_str(), path.c_str()), 0);
}

class ShoreGlGolden : public CMdlGlScene {};

}  // namespace

TEST_F(ShoreGlGolden, ABandOnWater) {
    const std::string path = m_dir.File("foam.tga");
    WriteFoam(path);
    const std::u16string name = TestU16(path);
    // Load the file once through a reader: the band's texture shares the loaded image.
    HGrTexture foam = GrTextureCreateFromFile(name.c_str(), 0);
    const float uv[2] = {0.5f, 0.5f};
    ASSERT_GT(GrTextureSampleAlpha(foam, uv, 0), 0);

    ShoreSetValidateFn(Refuse);
    MsSetMapProcs(nullptr);  // no visibility rows: every built cell is collected
    const float rect[4] = {-3072, -3072, 3072, 3072};
    ShoreElement *shore = ShoreCreate(rect);
    const ShorePoint coast[] = {{-200, -60}, {-100, -40}, {0, -50}, {100, -20}, {200, -40}};
    shore->chains.push_back(new ShoreChain(5, coast, 0, 0, FALSE, 1, name.c_str()));
    const u8 diffuse[3] = {255, 230, 200}, ambient[3] = {90, 70, 60};
    const Coord3f sun = {0.3f, 0.2f, 0.8f};
    ShoreSetLighting(shore, &sun, diffuse, 0.8f, ambient, 1.0f);
    const Coord3f eye = {0, 0, -300};
    ShoreUpdate(shore, 0.5f, 0, &eye);
    EXPECT_EQ(shore->chains[0]->m_textureSize[1], 128u);

    TArray<HGrModel> list;
    const u32 water = 0xFF1F4F8F;
    HGrMaterial waterMaterial = GrBuildSolidColorMaterial(&water);
    const float quad[4][4] = {{-300, -300, 0, 0}, {300, -300, 0, 0}, {-300, 300, 0, 0}, {300, 300, 0, 0}};
    struct {
        float x, y, z, u, v;
    } vertices[4];
    for (int i = 0; i < 4; ++i)
        vertices[i] = {quad[i][0], quad[i][1], quad[i][2], 0.5f, 0.5f};
    const u16 indices[6] = {0, 2, 1, 1, 2, 3};
    HGrGeoset waterGeoset =
        GrGeosetCreate(4, GR_FVF_POSITION | GR_FVF_TEXCOORD0, vertices, 6, indices, 0);
    HGrModel waterModel = GrModelCreate(1, &waterGeoset, &waterMaterial, nullptr, nullptr);
    GrTransformSetIdentity(GR_TRANSFORM_WORLD);
    GrModelSetTransform(waterModel, 0);
    list.Add(waterModel);
    ShoreRender(shore, &list);
    EXPECT_EQ(list.Count(), 5u);  // the coast crosses x = 0, a chunk edge

    Camera({0, 0, -300}, {0, 0, 0}, {0, 1, 0}, 160, 400);
    for (unsigned i = 0; i < list.Count(); ++i)
        GrModelSetView(list[i]);
    const u32 background = 0xFF000000;
    GrDeviceClear(m_device, 7, &background);
    GrDeviceRenderModels(m_device, list.Count(), list.Ptr(), 0);
    std::vector<u32> pixels(kSize * kSize);
    const u32 dims[2] = {kSize, kSize};
    GrDeviceCaptureScreen(m_device, GR_FORMAT_ARGB8888, dims, pixels.data());
    GrDevicePresent(m_device);
    for (u32 &p : pixels)
        p |= 0xFF000000;
    EXPECT_TRUE(GfxGoldenCompareIn(std::string(VY_SOURCE_DIR) + "/Tests/Data/Gfx/Shore/", "ShoreBand",
                                   pixels, kSize, kSize, m_glVersion));

    list.Free();
    HandleClose(waterModel);
    HandleClose(waterGeoset);
    HandleClose(waterMaterial);
    ShoreDestroy(shore);
    HandleClose(foam);
    ShoreSetValidateFn(nullptr);
}
