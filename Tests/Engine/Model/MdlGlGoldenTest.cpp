// Model instances on the OpenGL device against golden images: a textured triangle, the
// placeholder ring of a file that cannot be drawn.
#include "Engine/Gr/GrImage.h"
#include "Tests/Engine/Model/MdlGlScene.h"
#include "Tests/Engine/Model/MdlTestFile.h"

namespace {

using namespace mdltest;

// An 8 x 8 checker of red and cream squares of 2 texels with a blue texel at (0, 0), as a TGA.
void WriteChecker(const std::string &path) {
    const Coord2u dims{8, 8};
    void *image = GrImageAlloc(GR_FORMAT_ARGB8888, &dims, 1, nullptr);
    u32 *texels = static_cast<u32 *>(static_cast<void **>(image)[0]);
    for (u32 y = 0; y < 8; ++y)
        for (u32 x = 0; x < 8; ++x)
            texels[y * 8 + x] = ((x / 2 + y / 2) & 1) ? 0xFFC03020 : 0xFFF0E8C0;
    texels[0] = 0xFF2040E0;
    ASSERT_TRUE(GrImageSave(TestU16(path).c_str(), image, nullptr, GR_FORMAT_ARGB8888, &dims, 1));
    GrImageFree(image);
}

// A triangle with texture coordinates, (0, 0) (20, 0) (0, 20) on one bone, whose one layered
// material samples texture name 0.
CBytes TexturedTriangle() {
    CBytes g;
    g.U32(MDL_FILE_VERSION).Zero(80);
    g.Put(24, 1, 1).Put(28, 1, 1).Put(68, 1);
    g.U8(0).U8(0).U32(0).U8(0).U8(1);        // material: one layer
    g.U16(0).U8(0).U32(0).U8(0).U8(0);       // layer: texture name 0, stage operation 0
    g.U16(0).U16(0).U32(3).U32(3).U32(3);    // geoset head: material 0, the index counts
    g.U32(3).U32(0x11).U32(1).U32(1).U32(0);  // 3 vertices of position and texture set 0
    g.U16(0).U16(1).U16(2);
    const float vertices[3][5] = {{0, 0, 0, 0, 0}, {20, 0, 0, 1, 0}, {0, 20, 0, 0, 1}};
    for (const auto &v : vertices)
        for (float f : v)
            g.F32(f);
    g.U32(1).U32(0);  // one group of one transform: slot 0, the bone's
    return g;
}

class MdlGlGolden : public CMdlGlScene {};

TEST_F(MdlGlGolden, TexturedTriangle) {
    WriteChecker(m_dir.File("checker.tga"));
    HModel model = Create("tri.mdl", Riff({{MDL_CHUNK_TEXTURE_NAMES, NameList({u"checker.tga"})},
                                           {MDL_CHUNK_GEOMETRY, TexturedTriangle()},
                                           {MDL_CHUNK_SKELETON, OneBoneSkeleton()}}));
    ASSERT_TRUE(ModelIsLoaded(model));
    Camera({10, 10, 40}, {10, 10, 0}, {0, 1, 0}, 80, 100);
    Frame(m_models, 0);
    // Past the 0.4 s fade-in.
    std::vector<u32> image = Frame(m_models, 50000);
    EXPECT_EQ(m_listed, 1u);
    EXPECT_TRUE(Golden("TexturedTriangle", image));
}

TEST_F(MdlGlGolden, PlaceholderRing) {
    // A geometry without its skeleton cannot be drawn: the instance is the placeholder ring.
    HModel model = Create("bad.mdl", Riff({{MDL_CHUNK_GEOMETRY, TriangleGeometry()}}));
    Camera({0, -150, -100}, {0, 0, -36}, {0, 0, -1}, 200, 300);
    Frame(m_models, 0);
    EXPECT_FALSE(ModelIsLoaded(model));
    EXPECT_TRUE(Golden("PlaceholderRing", Frame(m_models, 50000)));
}

}  // namespace
