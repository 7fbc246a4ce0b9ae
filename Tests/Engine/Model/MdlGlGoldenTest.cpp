// Model instances on the OpenGL device against golden images: a textured triangle with its
// material variants (an effect layer, translucency, the extra layer, texture variant 1), the
// placeholder ring of a file that cannot be drawn, and the skinned walker fixture walking,
// cross-fading and showing its billboard bone.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrLight.h"
#include "Tests/Engine/Model/MdlGlScene.h"
#include "Tests/Engine/Model/MdlTestFile.h"
#include "Tests/Engine/Model/MmetWriter.h"

namespace {

using namespace mdltest;

// An 8 x 8 checker of squares of 2 texels in the two colours with a blue texel at (0, 0), as a
// TGA (textures are read by their content, whatever the name).
void WriteChecker(const std::string &path, u32 a = 0xFFC03020, u32 b = 0xFFF0E8C0) {
    const Coord2u dims{8, 8};
    void *image = GrImageAlloc(GR_FORMAT_ARGB8888, &dims, 1, nullptr);
    u32 *texels = static_cast<u32 *>(static_cast<void **>(image)[0]);
    for (u32 y = 0; y < 8; ++y)
        for (u32 x = 0; x < 8; ++x)
            texels[y * 8 + x] = ((x / 2 + y / 2) & 1) ? a : b;
    texels[0] = 0xFF2040E0;
    const std::string tga = path + ".tga";
    ASSERT_TRUE(GrImageSave(TestU16(tga).c_str(), image, nullptr, GR_FORMAT_ARGB8888, &dims, 1));
    GrImageFree(image);
    ASSERT_EQ(rename(tga.c_str(), path.c_str()), 0);
}

// A layer of the triangle's material: texture flags, operation, texture name.
struct Layer {
    u32 flags = 0, op = 0, name = 0;
};

// A triangle with texture coordinates, (0, 0) (20, 0) (0, 20) on one bone, whose one layered
// material of the sort order has the layers.
CBytes TexturedTriangle(std::vector<Layer> layers = {Layer{}}, u32 sort = 0) {
    CBytes g;
    g.U32(MDL_FILE_VERSION).Zero(80);
    g.Put(24, 1, 1).Put(28, (u32)layers.size(), 1).Put(68, 1);
    g.U8(0).U8(sort).U32(0).U8(0).U8((u32)layers.size());
    for (const Layer &l : layers)
        g.U16(l.flags);
    for (size_t i = 0; i < layers.size(); ++i)
        g.U8(0);  // coordinate set 0
    for (size_t i = 0; i < layers.size(); ++i)
        g.U32(0);  // no texture animation
    for (const Layer &l : layers)
        g.U8(l.op);
    for (const Layer &l : layers)
        g.U8(l.name);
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

class MdlGlGolden : public CMdlGlScene {
protected:
    // The checker triangle with the layers, looked at square on; not drawn yet.
    HModel CheckerTriangle(std::vector<Layer> layers = {Layer{}}, u32 sort = 0) {
        WriteChecker(m_dir.File("checker.tga"));
        HModel model = Create("tri.mdl", Riff({{MDL_CHUNK_TEXTURE_NAMES, NameList({u"checker.tga"})},
                                               {MDL_CHUNK_GEOMETRY, TexturedTriangle(layers, sort)},
                                               {MDL_CHUNK_SKELETON, OneBoneSkeleton()}}));
        EXPECT_TRUE(ModelIsLoaded(model));
        Camera({10, 10, 40}, {10, 10, 0}, {0, 1, 0}, 80, 100);
        return model;
    }
    // The walker of the model fixtures, its skin and hair textures two checkers, seen from its
    // right side (+x) at the height of its hips.
    HModel Walker() {
        WriteChecker(m_dir.File("skin.tex"));
        WriteChecker(m_dir.File("hair.tex"), 0xFF305828, 0xFFA0D070);
        CTestLog log;
        HModel model = Create("walker.mdl", TestReadFile(TestDataPath("Model/walker.mdl")));
        std::string lines;
        for (const std::string &l : log.Take())
            lines += l + "\n";
        EXPECT_TRUE(ModelIsLoaded(model)) << lines;
        return model;
    }
    // The first frame starts the fade-in; the second is past it.
    std::vector<u32> Settled() {
        Frame(m_models, 0);
        return Frame(m_models, 50000);
    }
};

TEST_F(MdlGlGolden, TexturedTriangle) {
    CheckerTriangle();
    std::vector<u32> image = Settled();
    EXPECT_EQ(m_listed, 1u);
    EXPECT_TRUE(Golden("TexturedTriangle", image));
}

// Effects of the disk models' table over the checker: effect 5 modulates by a colour of the
// table; the translucent variant at half opacity.
TEST_F(MdlGlGolden, MaterialEffects) {
    MmetTable table;
    table.flags = 0;
    table.colors = {0xFF40C0FF};
    table.effects.push_back({5, 0, {{6, 0, 0, 0, 0}}, {}});  // file operation 6 modulates
    TestWriteFile(m_dir.File("fx.mmet"), CMmetWriter().Write(table));
    ModelEffectsLoadAll(0, TestU16(m_dir.File("fx.mmet")).c_str());
    struct {
        const char *golden;
        u32 effect;   // added to the instance
        u32 opacity;
    } cases[] = {
        {"EffectColourLayer", 5, 255},
        {"Translucent128", 0, 128},
    };
    for (auto &c : cases) {
        HModel model = CheckerTriangle();
        if (c.effect)
            ModelAddMaterialEffect(model, c.effect);
        ModelSetOpacity(model, c.opacity);
        std::vector<u32> image = Settled();
        EXPECT_EQ(m_listed, 1u) << c.golden;
        EXPECT_TRUE(Golden(c.golden, image));
        HandleClose(model);
        m_models.clear();
        m_clock = 0;
    }
}

// The extra-layer variant writes only the alpha channel: the colours stay the background's and
// the triangle shows in alpha, drawn here as grey.
TEST_F(MdlGlGolden, ExtraLayerWritesAlphaOnly) {
    HModel model = CheckerTriangle();
    ModelAddMaterialEffect(model, 2);
    Frame(m_models, 0, 0x00203040, true);
    std::vector<u32> image = Frame(m_models, 50000, 0x00203040, true);
    for (u32 &p : image) {
        EXPECT_EQ(p & 0xFFFFFF, 0x203040u);
        p = 0xFF000000 | (p >> 24) * 0x010101;
    }
    EXPECT_TRUE(Golden("ExtraLayer", image));
}

TEST_F(MdlGlGolden, TextureVariantOne) {
    // A layer modulating the texture by the diffuse colour (file flags 0x2 and 0x8), which makes
    // it lit: a grey ambient light gives it that colour. Variant 1 modulates twice as strongly.
    const unsigned char grey[3] = {128, 128, 128}, black[3] = {0, 0, 0};
    HGrLight light = GrLightCreate(GR_LIGHT_DIRECTIONAL, black, 1.0f);
    GrLightSetAmbient(light, grey, 1.0f);
    std::vector<u32> images[2];
    for (unsigned variant : {0u, 1u}) {
        ModelSetTextureVariant(variant);
        HModel model = CheckerTriangle({{0x0A, 0, 0}});
        images[variant] = Settled();
        HandleClose(model);
        m_models.clear();
        m_clock = 0;
    }
    HandleClose(light);
    unsigned covered = 0;
    for (size_t i = 0; i < images[0].size(); ++i) {
        covered += images[0][i] != 0xFF203040u;
        for (int shift = 0; shift < 24; shift += 8) {
            const int once = (images[0][i] >> shift) & 0xFF, twice = (images[1][i] >> shift) & 0xFF;
            if (images[0][i] == 0xFF203040u)
                EXPECT_EQ(twice, once) << i;
            else
                EXPECT_NEAR(twice, std::min(255, 2 * once), 3) << i;
        }
    }
    EXPECT_GT(covered, 100u);
    EXPECT_TRUE(Golden("TextureVariant1", images[1]));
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

namespace {

// The walker's walk cycle (sequence 1, 80,000 ticks) at its start, a quarter and a half in: the
// legs swing in opposite phase about the hips and the skinned waist follows the first leg.
TEST_F(MdlGlGolden, WalkerWalks) {
    Walker();
    Camera({150, 0, -40}, {0, 0, -40}, {0, 0, -1}, 100, 300);
    struct {
        i64 ticks;
        const char *golden;
    } frames[] = {{0, "Walker0"}, {25000, "Walker25000"}, {50000, "Walker50000"}};
    for (auto &f : frames) {
        std::vector<u32> image = Frame(m_models, f.ticks);
        EXPECT_EQ(m_listed, 1u) << f.golden;
        EXPECT_TRUE(Golden(f.golden, image));
    }
}

// Half way through the cross-fade from the walk (at its swing forward) to the stance.
TEST_F(MdlGlGolden, WalkerMidCrossFade) {
    HModel model = Walker();
    Camera({150, 0, -40}, {0, 0, -40}, {0, 0, -1}, 100, 300);
    Frame(m_models, 0);
    Frame(m_models, 20000);
    ModelPlaySequence(model, 2, 0);
    EXPECT_TRUE(Golden("WalkerCrossFade", Frame(m_models, 30000)));
}

// Seen from above and to the front-right, the head on its billboard bone (made in the plane
// y = 0) is square to the camera while the torso is seen at a slant.
TEST_F(MdlGlGolden, BillboardBoneFacesTheCamera) {
    Walker();
    Camera({90, 90, -140}, {0, 0, -50}, {0, 0, -1}, 90, 300);
    Frame(m_models, 0);
    EXPECT_TRUE(Golden("WalkerBillboard", Frame(m_models, 40000)));
}

}  // namespace
