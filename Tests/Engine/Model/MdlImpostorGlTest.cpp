// Impostors and debug effect models on the OpenGL device against golden images: a far instance's
// impostor against the model drawn directly from the same eye, the cross-fade half way, and the
// collision volumes, path strips and sound sources of the debug effects.
#include <cmath>
#include <vector>

#include "Engine/Model/MdlDebug.h"
#include "Engine/Model/MdlImpostor.h"
#include "Engine/Model/MdlInst.h"
#include "Engine/Model/MdlInt.h"
#include "Tests/Engine/Model/MdlGlScene.h"
#include "Tests/Engine/Model/MdlTestFile.h"

namespace {

using namespace mdltest;

constexpr float kSwitch = 2000.0f;

// Two crossed triangles standing on the ground, 72 high, their tips leaning to +x and +y so that
// a picture turned over or mirrored shows; on the bone's palette slot, wound to face the cameras
// below. Triangles with coincident corners pad the list to the size below which a single-part
// model gets no impostor: they draw nothing, so each pixel is covered once per triangle and a
// translucent model shows its opacity.
CBytes Spire() {
    const float v[6][3] = {{-30, 0, 0}, {30, 0, 0}, {15, 0, -72}, {0, -30, 0}, {0, 30, 0}, {0, 15, -72}};
    std::vector<u16> indices = {2, 1, 0, 5, 4, 3};
    indices.resize(300, 0);
    CBytes g;
    g.U32(MDL_FILE_VERSION).Zero(80);
    g.Put(24, 1, 1).Put(28, 1, 1).Put(68, 1);
    g.U8(0).U8(0).U32(0).U8(0).U8(1);        // material: one layer
    g.U16(0x0010).U8(0).U32(0).U8(0).U8(0);  // layer without a texture name
    g.U16(0).U16(0).U32(300).U32(300).U32(300);
    g.U32(6).U32(GR_FVF_POSITION).U32(1).U32(1).U32(0);
    for (u16 i : indices)
        g.U16(i);
    for (const auto &p : v)
        g.F32(p[0]).F32(p[1]).F32(p[2]);
    g.U32(1).U32(0);
    return g;
}

class MdlImpostorGl : public CMdlGlScene {
protected:
    // The pictures of the goldens are those of a device without programs: with pixel programs
    // the picture takes a second pass through the model's program, which multiplies by the lit
    // vertex colour, and this scene has no lights.
    void SetUp() override {
        CMdlGlScene::SetUp();
        if (!IsSkipped() && m_device)
            GrDeviceDisableCaps(m_device, 0xC08000);
    }
    void TearDown() override {
        for (HModel m : m_models)
            HandleClose(m);
        m_models.clear();
        ModelImpostorsReleaseSheets();
        CMdlGlScene::TearDown();
    }
    // The spire with an impostor switching at kSwitch, at the origin facing +y.
    HModel CreateSpire() {
        CBytes skel = Skeleton(SkelSpec{});
        skel.Put(8, 2).Put(32, FloatWord(kSwitch));
        return Create("spire.mdl", Riff({{MDL_CHUNK_GEOMETRY, Spire()}, {MDL_CHUNK_SKELETON, skel}}));
    }
    // A camera at horizontal distance along the first picture direction, as high as the
    // picture's eye (which sits inside the switch distance, at cos 15 degrees of it).
    void ImpostorCamera(float distance) {
        const Coord3f eye{0.9238795f * distance, -0.3826834f * distance, -205.4f};
        // The far rectangle keeps the spire the same size on screen at every distance.
        Camera(eye, {0, 0, -36}, {0, 0, -1}, 0.08f * distance, 2 * distance);
    }
    // The lit pixels of a frame (brighter than the background).
    static std::vector<bool> Lit(const std::vector<u32> &pixels) {
        std::vector<bool> lit(pixels.size());
        for (size_t i = 0; i < pixels.size(); ++i)
            lit[i] = ((pixels[i] >> 8) & 0xFF) > 0x80;
        return lit;
    }
};

TEST_F(MdlImpostorGl, AFarInstanceShowsItsPictureAsTheModelLooksFromThere) {
    ModelImpostorsCreateSheets();
    if (!ModelImpostorsAvailable())
        GTEST_SKIP() << "the GL device renders to no texture";
    HModel spire = CreateSpire();
    ASSERT_TRUE(ModelIsLoaded(spire));
    ImpostorCamera(kSwitch);
    // The first far frame wants the impostor at once: the quad alone.
    Frame(m_models, 0);
    const std::vector<u32> impostor = Frame(m_models, 50000);
    EXPECT_EQ(m_listed, 1u);
    EXPECT_EQ(ModelImpostorGetCounter(IMP_COUNTER_TARGETS), 1u);
    // The same view with every model drawn.
    ModelSetHighDetail(TRUE);
    const std::vector<u32> direct = Frame(m_models, 100000);
    ModelSetHighDetail(FALSE);
    EXPECT_EQ(m_listed, 1u);
    // The picture is a 32 x 32 copy of about 30 screen rows: the outlines agree within its
    // resampling.
    const std::vector<bool> a = Lit(impostor), b = Lit(direct);
    unsigned both = 0, either = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        both += a[i] && b[i];
        either += a[i] || b[i];
    }
    ASSERT_GT(either, 100u);
    EXPECT_GT((double)both / either, 0.75) << both << " of " << either;
    EXPECT_TRUE(Golden("ImpostorFar", impostor));
    EXPECT_TRUE(Golden("ImpostorDirect", direct));
}

TEST_F(MdlImpostorGl, HalfWayThroughTheFadeBothAreDrawnAtHalfOpacity) {
    ModelImpostorsCreateSheets();
    if (!ModelImpostorsAvailable())
        GTEST_SKIP() << "the GL device renders to no texture";
    HModel spire = CreateSpire();
    CModel *m = IModelFromHandle(spire);
    // Near, past the fade-in.
    ImpostorCamera(kSwitch / 2);
    Frame(m_models, 0);
    Frame(m_models, 50000);
    EXPECT_EQ(ModelImpostorGetFade(m->m_impostor), 0);
    // Going away: half the fade later both are drawn, their opacities adding up.
    ImpostorCamera(kSwitch);
    const std::vector<u32> image = Frame(m_models, 50000 + MODEL_IMPOSTOR_FADE / 2);
    EXPECT_EQ(ModelImpostorGetFade(m->m_impostor), MODEL_IMPOSTOR_FADE / 2);
    EXPECT_EQ(m_listed, 2u);
    EXPECT_EQ(m->m_drawOpacity, 128u);
    EXPECT_TRUE(Golden("ImpostorMidFade", image));
}

// Debug effect models over a model whose own triangle draws nothing (its corners coincide).
class MdlDebugGl : public CMdlGlScene {
protected:
    HModel CreateWith(const char *name, std::vector<std::pair<u32, CBytes>> chunks, CBytes skel = OneBoneSkeleton()) {
        chunks.push_back({MDL_CHUNK_GEOMETRY, TriangleGeometry({{0, 0, 0}})});
        chunks.push_back({MDL_CHUNK_SKELETON, skel});
        HModel model = Create(name, Riff(chunks));
        EXPECT_TRUE(ModelIsLoaded(model));
        return model;
    }
    std::vector<u32> Draw(HModel model, u32 kind) {
        ModelSetEffect(model, kind);
        EXPECT_NE(IModelFromHandle(model)->m_grEffectModel, nullptr);
        Frame(m_models, 0);
        return Frame(m_models, 50000);
    }
};

TEST_F(MdlDebugGl, CollisionVolumes) {
    // A green box, and a blue block with a slanted top given by an unnormalised plane.
    const std::vector<ModelPlane> box = {{1, 0, 0, 5},  {-1, 0, 0, -40}, {0, 1, 0, -20},
                                         {0, -1, 0, -20}, {0, 0, 1, 0},   {0, 0, -1, -50}};
    const std::vector<ModelPlane> block = {{1, 0, 0, -45}, {-1, 0, 0, 5}, {0, 1, 0, -20},
                                           {0, -1, 0, -20}, {0, 0, 1, 0},  {0.5f, 0, -1, -60}};
    HModel model = CreateWith("planes.mdl", {{MDL_CHUNK_COLLISION_PLANES, PlaneChunk({{1, box}, {2, block}})}});
    Camera({60, -200, -150}, {0, 0, -25}, {0, 0, -1}, 140, 520);
    EXPECT_TRUE(Golden("DebugVolumes", Draw(model, MODEL_EFFECT_PLANES)));
}

TEST_F(MdlDebugGl, PathStrips) {
    // A wide chain of three points, a narrow chain of two, a single point.
    auto at = [](u8 flags, u8 width, Coord3f p) { return ModelPathRecord{0, flags, width, 0, p}; };
    const std::vector<ModelPathRecord> paths = {at(0, 0, {-80, -60, 0}), at(0, 0, {0, -60, 0}),
                                                at(2, 0, {40, 40, 0}),   at(0, 1, {-80, 60, 0}),
                                                at(2, 1, {-20, 20, 0}),  at(1, 0, {70, -40, 0})};
    HModel model = CreateWith("paths.mdl", {{MDL_CHUNK_PATHS, PathChunk(paths)}});
    Camera({0, 0, -400}, {0, 0, 0}, {0, 1, 0}, 200, 800);
    EXPECT_TRUE(Golden("DebugPaths", Draw(model, MODEL_EFFECT_PATHS)));
}

TEST_F(MdlDebugGl, SoundSources) {
    // Two sources: one heard within 60 at the origin, one within 30 to the side and up.
    CBytes skel = OneBoneSkeleton();
    skel.Put(64, 2);
    skel.U32(0).U32(0x10000);
    skel.U32(10).U32(0).F32(60.f).U16(0).U16(0).U16(0);
    skel.U32(0).U32(0).F32(30.f).U16(50).U16(40).U16((u16)-20);
    HModel model = CreateWith("sounds.mdl", {{MDL_CHUNK_SOUND_NAMES, NameList({u"step.wav"})}}, skel);
    Camera({0, -250, -200}, {0, 0, 0}, {0, 0, -1}, 120, 600);
    EXPECT_TRUE(Golden("DebugSounds", Draw(model, MODEL_EFFECT_SOUNDS)));
}

}  // namespace
