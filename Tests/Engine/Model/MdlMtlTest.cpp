// Material sets and their constructors over the triangle fixture, whose material data each test
// replaces. Graphics materials are interned, so a material is checked by creating the one it must
// be and comparing the objects.
#include <gtest/gtest.h>
#include <squish.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Base/Rtl/Str.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrConstant.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrModelInt.h"
#include "Engine/Model/MdlBuild.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/MdlInst.h"
#include "Engine/Gr/GrMaterialInt.h"
#include "Engine/Model/MdlMtl.h"
#include "Engine/Model/MdlMtlData.h"
#include "Tests/Engine/Gr/GrGeosetFixture.h"
#include "Tests/Engine/Model/MmetWriter.h"
#include "Tests/TestSupport.h"

namespace {

// Rewrites the layer arrays of one loaded triangle geometry, builds material sets from them and
// checks which material each key, option and device capability selects. The tests reach the
// builder by two routes: Build calls it directly with a key, while Create makes a whole model
// instance whose sets then follow its effects, debug mode, slot textures and opacity. Both routes
// read the same geometry, so SetMaterials gives back the sets Build made before it changes the
// data. Sets are cached and shared, so a test that changes an option between builds must also let
// go of the earlier set or it would get that one back.
struct TestLayer {
    u32 op;
    u32 flags = 0;
    u32 tex = 0;
    int array = 0;
    // With this default the layer draws the texture its path index names. A slot number makes it
    // draw the instance's blit texture instead, as the slot test does with slot 0.
    u32 slot = MDL_BLIT_NONE;
};

// One layered material to be flattened into the geometry's arrays. A nonzero pixelShader asks for
// the program, blob and pass candidates. The expected materials repeat sort as their last
// argument, except the translucent passes, which take 11.
struct TestMtl {
    std::vector<TestLayer> layers;
    u32 pixelShader = 0;
    u32 sort = 1;
};

// Plays a device that consents to whatever candidate it is shown, so the builder's preferred
// material wins.
BOOL Accept(HGrMaterial) {
    return TRUE;
}

// Turns down every candidate, which drives the builder back to the plain layered material.
BOOL Refuse(HGrMaterial) {
    return FALSE;
}

class MdlMtlTest : public GrGeometryTest {
protected:
    // The model is copied into the test's own directory because the tests write materials, tables
    // and images beside it. ModelFileLoad fills m_geom and m_skel, and the instances Create makes
    // from the same path use that same geometry, so changes made through m_geom reach them.
    void SetUp() override {
        GrGeometryTest::SetUp();
        TestWriteFile(m_dir.File("tri.mdl"), TestReadFile(TestDataPath("Model/triangle.mdl")));
        m_path = TestU16(m_dir.File("tri.mdl"));
        ModelFileLoad(m_path.c_str(), &m_geom, &m_skel, nullptr);
        ASSERT_TRUE(m_geom && m_skel);
        ModelSetBuildOption(1);
        // Path-keyed effect tables resolve material names against this root. Without it a lookup
        // logs that no effect key can be made and yields the error material.
        setenv("ArtRoot", m_dir.File("").c_str(), 1);
    }
    // The sets go first, while the geometry they are released against is still there, then the
    // kept materials, then the model system. The build option, validate function, texture variant
    // and environment variable are process-wide, so they go back to their defaults here or the
    // next test would inherit them.
    void TearDown() override {
        Release();
        for (HGrMaterial m : m_keep)
            HandleClose(m);
        ModelSetBuildOption(0);
        ModelShutdown();
        MdlMtlSetValidateFn(nullptr);
        ModelSetTextureVariant(0);
        unsetenv("ArtRoot");
        GrGeometryTest::TearDown();
    }
    // Replaces the layered materials and texture names of the shared geometry. The sets and loaded
    // textures made from the old data are released first. Compiled materials are left alone, so
    // AddBinary's survive a later call. Names default to two textures, which lets a layer's tex be
    // 0 or 1.
    void SetMaterials(const std::vector<TestMtl> &mtls, std::vector<std::u16string> names = {u"a.tex",
                                                                                              u"b.tex"}) {
        CModelGeom *g = m_geom;
        Release();
        MdlTexReleaseGeometry(g);
        g->m_textureNames = names;
        g->m_layeredMtls.clear();
        // These six arrays run in parallel: entry i of each describes layer i, counted across all
        // materials. Materials of two layers and one layer therefore give three entries in each
        // array and a layer count of 3.
        for (auto *a : {&g->m_layerFlags, &g->m_layerTexArray, &g->m_layerTexHash, &g->m_layerOps,
                        &g->m_layerTexNames, &g->m_layerBlends})
            a->clear();
        for (const TestMtl &m : mtls) {
            g->m_layeredMtls.push_back({0, 0, (u32)m.layers.size(), m.sort, 0, 0, m.pixelShader});
            for (const TestLayer &l : m.layers) {
                g->m_layerFlags.push_back(l.flags);
                g->m_layerTexArray.push_back((u32)l.array);
                // No layer asks for a texture animation by default. A test that wants one
                // overwrites the hashes after this call and before the first instance binds them.
                g->m_layerTexHash.push_back(0);
                g->m_layerOps.push_back(l.op);
                g->m_layerTexNames.push_back(l.tex);
                g->m_layerBlends.push_back(l.slot);
            }
        }
        g->m_layerCount = (u32)g->m_layerFlags.size();
        // The next instance binds the new layers afresh.
        g->m_animBound = false;
        g->m_layerTransforms.clear();
    }
    // One compiled material naming mat.mat with no textures; mat.mat and fx.mat exist.
    void AddBinary() {
        for (const char *name : {"mat.mat", "fx.mat"})
            TestWriteFile(m_dir.File(name), TestReadFile(TestDataPath("Gr/Material/OneLayer.mmat")));
        m_geom->m_mtlNames = {u"mat.mat"};
        m_geom->m_binaryMtls = {{0x80, 1, 0, 0, 0, 0, 0, 0, 0}};
    }
    // Writes the table to disk and loads it through the real reader, after which it is reached as
    // table 1. The assertion ends this helper alone, so a failed load is reported but the calling
    // test carries on.
    void LoadTable(const MmetTable &t) {
        TestWriteFile(m_dir.File("fx.mmet"), CMmetWriter().Write(t));
        ModelEffectsLoadAll(0, TestU16(m_dir.File("fx.mmet")).c_str());
        ASSERT_NE(ModelEffectsGetTable(1)->data, nullptr);
    }
    // A set built for key, kept until the test ends.
    MdlMtlSet *Build(u32 key, u32 flags = MODEL_FLAG_SHOWN) {
        HGrTexture blit[MODEL_NUM_TEX_BLITIDS] = {};
        MdlTexLoadModelTextures(m_geom, FALSE, blit, flags);
        MdlMtlSet *set = nullptr;
        MdlMtlSetBuild(m_geom, key, blit, 0, &set, &flags);
        m_flags = flags;
        m_sets.push_back(set);
        return set;
    }
    // Gives back every set Build made and frees them.
    void Release() {
        for (MdlMtlSet *set : m_sets)
            MdlMtlSetRelease(m_geom, set);
        m_sets.clear();
        MdlMtlSetFlushAll();
    }
    // Valid after Build or Create has loaded the geometry's textures, and until SetMaterials
    // releases them.
    HGrTexture Base(unsigned index) { return m_geom->m_mtls->baseTexs[index]; }
    // Different handles can stand for one interned material, so comparisons go through the object
    // behind the handle.
    static CGrMaterial *Obj(HGrMaterial m) { return GrMaterialFromHandle(m); }
    // Takes over the handle and closes it in TearDown. Returning it lets an expected material be
    // created and compared in one expression.
    HGrMaterial Keep(HGrMaterial m) {
        m_keep.push_back(m);
        return m;
    }
    // Makes an instance over the shared geometry. The caller closes the handle, and has to before
    // checking free counts, since an open instance holds its sets.
    HModel Create(u32 flags = 0) {
        const Coord3f at{};
        HModel model = ModelCreate(m_path.c_str(), &at, MODEL_FLAG_SHOWN | flags, nullptr);
        EXPECT_TRUE(ModelIsLoaded(model));
        return model;
    }
    static bool Logged(const std::vector<std::string> &lines, const std::string &text) {
        for (const auto &l : lines)
            if (l.find(text) != std::string::npos)
                return true;
        return false;
    }

    CTestDir m_dir;
    std::u16string m_path;
    CModelGeom *m_geom = nullptr;
    CModelSkel *m_skel = nullptr;
    // Instance flags as the latest Build left them.
    u32 m_flags = 0;
    std::vector<HGrMaterial> m_keep;
    // Each entry stands for one reference that Release must give back, including repeats of a
    // shared set.
    std::vector<MdlMtlSet *> m_sets;
};

}  // namespace

TEST_F(MdlMtlTest, EqualRequestsShareASetThatLivesTenSecondsAfterItsLastRelease) {
    SetMaterials({{{{0}}}});
    HModel a = Create(), b = Create();
    CModel *ia = IModelFromHandle(a), *ib = IModelFromHandle(b);
    ASSERT_NE(ia->m_iOpaqueMtls, nullptr);
    EXPECT_EQ(ia->m_iOpaqueMtls, ib->m_iOpaqueMtls);
    EXPECT_EQ(ia->m_translucentMtls, ib->m_translucentMtls);
    EXPECT_NE(ia->m_iOpaqueMtls, ia->m_translucentMtls);
    // One reference for each instance, both on the same set.
    EXPECT_EQ(ia->m_iOpaqueMtls->refCount, 2u);
    // Synchronous loading answers loaded whatever the materials say.
    ModelSetSyncTextureLoad(TRUE);
    EXPECT_TRUE(MdlTexAreMaterialsLoaded(ia));
    ModelSetSyncTextureLoad(FALSE);
    // The translucent set marks the colour dirty; the opaque one of key 0 raises nothing.
    EXPECT_EQ(ia->m_translucentMtls->instanceFlags, (u32)MODEL_FLAG_COLOR_DIRTY);
    // This takes the count from 2 to 1, so nothing becomes free. The second close drops the last
    // reference on the opaque and the translucent set, which gives the 2 below.
    HandleClose(a);
    EXPECT_EQ(MdlMtlSetFreeCount(), 0u);
    HandleClose(b);
    EXPECT_EQ(MdlMtlSetFreeCount(), 2u);
    // The argument is the time that passes, not a limit on age. One unit short of the expiry
    // leaves both sets in place.
    MdlMtlSetPurge(MDL_MTL_SET_EXPIRY - 1);
    EXPECT_EQ(MdlMtlSetFreeCount(), 2u);
    // A request inside the ten seconds takes the set back off the free list.
    HModel c = Create();
    EXPECT_EQ(MdlMtlSetFreeCount(), 0u);
    HandleClose(c);
    // Age restarts at the latest release. Counted from the first one, two waits of expiry minus 1
    // would be well past the limit, yet both sets are still there and go after one more unit.
    MdlMtlSetPurge(MDL_MTL_SET_EXPIRY - 1);
    EXPECT_EQ(MdlMtlSetFreeCount(), 2u);
    MdlMtlSetPurge(1);
    EXPECT_EQ(MdlMtlSetFreeCount(), 0u);

    // Setting the current variant frees nothing; changing it frees every unreferenced set; so
    // does a clock that runs past its range.
    HandleClose(Create());
    ModelSetTextureVariant(0);
    EXPECT_EQ(MdlMtlSetFreeCount(), 2u);
    ModelSetTextureVariant(1);
    EXPECT_EQ(MdlMtlSetFreeCount(), 0u);
    HandleClose(Create());
    MdlMtlSetPurge(INT32_MAX);
    EXPECT_EQ(MdlMtlSetFreeCount(), 0u);
}

// An instance holds up to four effect ids, largest first with zeros behind, and the key packs them
// with the first id in the lowest byte: {7, 3, 0, 0} gives 0x307. Each step below starts from the
// ids the step before it left.
TEST_F(MdlMtlTest, EffectIdsStaySortedAndOnlyAChangeRebuildsTheOpaqueSet) {
    SetMaterials({{{{0}}}});
    HModel model = Create();
    CModel *m = IModelFromHandle(model);
    // No table holds these keys: every rebuild logs the key it looked for.
    struct {
        bool add;
        unsigned id;
        std::vector<u8> ids;
        const char *logged;
    } steps[] = {
        {true, 3, {3, 0, 0, 0}, "0x3"},
        {true, 7, {7, 3, 0, 0}, "0x307"},
        {true, 5, {7, 5, 3, 0}, "0x30507"},
        {true, 9, {9, 7, 5, 3}, "0x3050709"},
        {true, 1, {9, 7, 5, 3}, nullptr},
        {true, 8, {9, 8, 7, 5}, "0x5070809"},
        {true, 8, {9, 8, 7, 5}, nullptr},
        {false, 4, {9, 8, 7, 5}, nullptr},
        {false, 8, {9, 7, 5, 0}, "0x50709"},
    };
    for (auto &s : steps) {
        // A fresh log for each step, so a step without a rebuild can demand that nothing was
        // logged at all.
        CTestLog log;
        MdlMtlSet *before = m->m_iOpaqueMtls;
        if (s.add)
            MdlTexAddEffect(m, s.id);
        else
            MdlTexRemoveEffect(m, s.id);
        EXPECT_EQ(std::vector<u8>(m->m_effectIds, m->m_effectIds + 4), s.ids) << s.id;
        auto lines = log.Take();
        if (s.logged) {
            EXPECT_TRUE(Logged(lines, std::string("no effect found for ") + s.logged)) << s.id;
            // A key without an effect still yields a set, whose material is the error material.
            EXPECT_EQ(Obj(m->m_iOpaqueMtls->mtls[0]), Obj(MdlMtlFixed(MDL_FIXED_MTL_ERROR)));
        } else {
            EXPECT_TRUE(lines.empty()) << s.id;
            EXPECT_EQ(m->m_iOpaqueMtls, before) << s.id;
        }
    }
    HandleClose(model);
}

// Sort order 11 and a first layer of operation 3 each keep a material out of effects. Such a
// material ignores the key: it logs nothing and is the same object as the one built without a key.
TEST_F(MdlMtlTest, TheEffectKeyIsLookedUpOnlyWhereAMaterialTakesEffects) {
    struct {
        u32 sort;
        u32 op;
        bool looked;
    } cases[] = {{1, 0, true}, {11, 0, false}, {1, 3, false}};
    for (auto &c : cases) {
        SetMaterials({{{{c.op}}, 0, c.sort}});
        // The handle belongs to the set, which stays in m_sets until the next SetMaterials, so it
        // is still good for the comparison below.
        HGrMaterial plain = Build(MDL_KEY_NONE)->mtls[0];
        CTestLog log;
        HGrMaterial keyed = Build(0x05)->mtls[0];
        EXPECT_EQ(Logged(log.Take(), "no effect found for 0x5"), c.looked) << c.sort << " " << c.op;
        EXPECT_EQ(Obj(keyed), Obj(c.looked ? MdlMtlFixed(MDL_FIXED_MTL_ERROR) : plain)) << c.sort;
    }
}

// Fifteen layers of the material's own leave room for one of the effect's three. The effect's flag
// bit 0 must also reach both the set and the caller's flags.
TEST_F(MdlMtlTest, AnEffectFillsTheMaterialUpToSixteenLayers) {
    MmetTable t;
    t.flags = 0;
    t.colors = {0xFF00FF00, 0xFF0000FF};
    // Three layers of file operation 2 (the engine's 4) over colours 0, 1, 0; flag bit 0.
    t.effects.push_back({0x05, 1, {{2, 0, 0, 0, 0}, {2, 0, 1, 0, 0}, {2, 0, 0, 0, 0}}, {}});
    LoadTable(t);
    TestMtl fifteen;
    fifteen.layers.push_back({0});
    for (int i = 1; i < 15; ++i)
        fifteen.layers.push_back({4, 0, (u32)(i & 1)});
    SetMaterials({fifteen});
    MdlMtlSet *set = Build(0x05);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->instanceFlags, (u32)MDL_INSTANCE_FLAG_SUBMODEL_COLOR);
    EXPECT_TRUE(m_flags & MDL_INSTANCE_FLAG_SUBMODEL_COLOR);
    std::vector<HGrTexture> textures;
    std::vector<unsigned> ops;
    for (int i = 0; i < 15; ++i) {
        // Even layers draw the first texture and odd ones the second, matching the path indices
        // given above.
        textures.push_back(Base(i & 1));
        ops.push_back(i ? 4 : 0);
    }
    // The sixteenth layer is the effect's first, over the table's colour 0. Its other two layers
    // find no room and are dropped.
    textures.push_back(ModelEffectsGetTable(1)->colors[0]);
    ops.push_back(4);
    HGrMaterial want = Keep(GrMaterialCreate(16, textures.data(), ops.data(), nullptr, nullptr, nullptr, 0, 1));
    EXPECT_EQ(Obj(set->mtls[0]), Obj(want));
}

TEST_F(MdlMtlTest, TheTranslucentVariantOfTwoLayersIsTheTwoStagePassWhenTheDeviceTakesIt) {
    SetMaterials({{{{0}, {5, 0x22, 1}}}});
    // The handle is duplicated because the loop below releases the set that owns it, and the
    // refused case still compares against this material.
    HGrMaterial plain = Keep(HandleDuplicate(Build(MDL_KEY_NONE)->mtls[0]));
    // One pass of two stages, the second layer first.
    unsigned buffer = 7, stages = 2, opA[] = {13, 19}, opB[] = {0, 0};
    int args[] = {3075, 9};
    HGrTexture textures[] = {Base(1), Base(0)};
    HGrMaterial pass = Keep(GrMaterialCreateMultiPass(1, &buffer, &stages, 2, args, textures, opA, opB,
                                                      nullptr, nullptr, nullptr, 0, 11));
    struct {
        MdlMtlValidateFn validate;
        HGrMaterial want;
    } cases[] = {{Accept, pass}, {Refuse, plain}};
    for (auto &c : cases) {
        // The key is the same in both cases, so without this the second Build would be handed the
        // set made while the device accepted.
        Release();
        MdlMtlSetValidateFn(c.validate);
        MdlMtlSet *set = Build(MDL_KEY_TRANSLUCENT);
        EXPECT_EQ(Obj(set->mtls[0]), Obj(c.want));
        // The dirty flag comes with the translucent key, whichever material the device allowed.
        EXPECT_EQ(set->instanceFlags, (u32)MODEL_FLAG_COLOR_DIRTY);
    }
}

// A layer that draws no texture of its own draws white in the translucent pass as it does in the
// opaque material, not the texture it set aside.
TEST_F(MdlMtlTest, ATranslucentLayerWithoutItsOwnTextureDrawsWhite) {
    MdlMtlSetValidateFn(Accept);
    // The layer names texture 0, yet the identity flag makes it draw the fixed white texture. Both
    // the opaque material and the translucent pass are checked for this.
    SetMaterials({{{{0, GR_TEXFLAG_TEXTURE_IDENTITY}}}});
    HGrTexture white = MdlTexFixed(MDL_FIXED_TEX_WHITE);
    unsigned op = 0;
    HGrMaterial opaque = Keep(GrMaterialCreate(1, &white, &op, nullptr, nullptr, nullptr, 0, 1));
    EXPECT_EQ(Obj(Build(MDL_KEY_NONE)->mtls[0]), Obj(opaque));
    // One blended pass of one stage: the texture's colour, its alpha times the constant's.
    unsigned buffer = 7, stages = 1, opA = 0, opB = 13;
    int args = 0x221;
    u32 flags = 0;
    HGrMaterial pass = Keep(GrMaterialCreateMultiPass(1, &buffer, &stages, 1, &args, &white, &opA, &opB, &flags,
                                                      nullptr, nullptr, 0, 11));
    EXPECT_EQ(Obj(Build(MDL_KEY_TRANSLUCENT)->mtls[0]), Obj(pass));
}

// Both materials ask for a program with a pixel shader of 1. The layer count decides whether that
// request is followed up, even on a device that accepts everything.
TEST_F(MdlMtlTest, ProgramCandidatesNeedTwoLayersAndTheDevicesConsent) {
    MdlMtlSetValidateFn(Accept);
    // One layer: no candidate at all, the ordinary layered material.
    SetMaterials({{{{0}}, 1}});
    {
        MdlMtlSet *set = Build(MDL_KEY_NONE);
        HGrTexture a = Base(0);
        unsigned op = 0;
        HGrMaterial want = Keep(GrMaterialCreate(1, &a, &op, nullptr, nullptr, nullptr, 0, 1));
        EXPECT_EQ(Obj(set->mtls[0]), Obj(want));
    }
    // Two layers: the fixed-function pass draws layer 1 alone, blended unless sort order 2.
    SetMaterials({{{{0}, {4, 0, 1}}, 2, 2}});
    // The expected material holds one texture, that of layer 1. Layer 0 takes no part in it.
    MdlMtlSet *set = Build(MDL_KEY_NONE);
    unsigned buffer = 0, stages = 1, opA = 14, opB = 14;
    int args = 0x603;
    HGrTexture b = Base(1);
    HGrMaterial want = Keep(GrMaterialCreateMultiPass(1, &buffer, &stages, 1, &args, &b, &opA, &opB, nullptr,
                                                      nullptr, nullptr, 0, 2));
    EXPECT_EQ(Obj(set->mtls[0]), Obj(want));
}

// The layered material changes its layer flags from 0x22 to 0x24 and gains the half-colour flag in
// variant 1. The compiled one carries its extra flag in variant 0.
TEST_F(MdlMtlTest, TextureVariantOneDoublesModulatedLayersAndVariantZeroMarksCompiledMaterials) {
    SetMaterials({{{{0, 0x22}}}});
    AddBinary();
    char16_t file[OS_MAX_PATH];
    StrCopy(file, TestU16(m_dir.File("mat.mat")).c_str(), OS_MAX_PATH);
    for (int variant : {0, 1}) {
        // Changing the variant frees unreferenced sets, so the set of the previous pass has to be
        // given back first.
        Release();
        ModelSetTextureVariant(variant);
        MdlMtlSet *set = Build(MDL_KEY_NONE);
        HGrTexture a = Base(0);
        unsigned op = 0;
        u32 flags = variant ? 0x24 : 0x22;
        HGrMaterial layered = Keep(GrMaterialCreate(1, &a, &op, &flags, nullptr, nullptr,
                                                    variant ? (u32)MDL_MTL_HALF_COLOR : 0u, 1));
        HGrMaterial binary = Keep(GrMaterialCreateFromFile(file, 0, nullptr, 0, nullptr,
                                                           0x80 | (variant ? 0u : (u32)MDL_MTL_VARIANT0)));
        EXPECT_EQ(Obj(set->mtls[0]), Obj(layered)) << variant;
        EXPECT_EQ(Obj(set->mtls[1]), Obj(binary)) << variant;
    }
}

TEST_F(MdlMtlTest, CompiledMaterialsTakeTheirEffectEntryOrTheErrorMaterial) {
    MmetTable t;
    t.flags = 0;
    t.binaryPaths = {u"mat.mat"};
    t.texturePaths = {u"glow.tex"};
    t.constantNames = {"tint"};
    t.vectors = {{1, 0, 0, 1}};
    // Effect 5 replaces compiled material 0 with fx.mat and supplies a texture and a constant.
    // Effect 6 is in the table but has no usable entry for the material, and key 7 is not there at
    // all. The last two differ in what they log and end alike in the error material.
    t.effects.push_back({0x05, 0, {}, {{0, u"fx.mat", {{1, 0}}, {{0, 3, 0}}}}});
    t.effects.push_back({0x06, 0, {}, {{0, u"", {}, {}}}});
    LoadTable(t);
    SetMaterials({{{{0}}}});
    AddBinary();
    struct {
        u32 key;
        const char *logged;
        bool entry;
    } cases[] = {
        {0x05, nullptr, true},
        {0x06, "binary material 'mat.mat' lacks effect entry for 0x6", false},
        {0x07, "no effect found for 0x7", false},
    };
    for (auto &c : cases) {
        CTestLog log;
        // The sets are left to pile up on purpose: the first, built for key 5, is used again after
        // the loop.
        MdlMtlSet *set = Build(c.key);
        auto lines = log.Take();
        // The entry pointers are indexed like the materials, so index 1 belongs to the compiled
        // one.
        EXPECT_EQ(set->effects[1] != nullptr, c.entry) << c.key;
        if (c.logged) {
            EXPECT_TRUE(Logged(lines, c.logged)) << c.key;
            EXPECT_EQ(Obj(set->mtls[1]), Obj(MdlMtlFixed(MDL_FIXED_MTL_ERROR))) << c.key;
            continue;
        }
        // The replacement beside the art root, with the table's texture.
        std::u16string file = TestU16(m_dir.File("fx.mat"));
        HGrTexture glow = ModelEffectsGetTable(1)->textures[0];
        HGrMaterial want = Keep(GrMaterialCreateFromFile(file.c_str(), 1, &glow, 0, nullptr, 0x80 | MDL_MTL_VARIANT0));
        EXPECT_EQ(Obj(set->mtls[1]), Obj(want));
    }

    // A set keeps the table it points into through a reload, which frees it after the set.
    MdlMtlSet *held = m_sets.front();
    // A weak pointer watches the table without keeping it alive, so what holds it after the reload
    // is the set's own reference. It expires once Release frees the set.
    std::weak_ptr<const ModelEffectTable> old = held->effectTable;
    ModelEffectsLoadAll(0, nullptr);
    ASSERT_FALSE(old.expired());
    // The set's entry points into the old table's data, so it must be read through the table the
    // set holds and not through the one now loaded.
    EXPECT_EQ(ModelEffectsReadEntry(held->effectTable.get(), held->effects[1]).path, u"fx.mat");
    Release();
    EXPECT_TRUE(old.expired());

    // Without an art root a path-keyed table finds nothing.
    unsetenv("ArtRoot");
    LoadTable(t);
    CTestLog log;
    EXPECT_EQ(Obj(Build(0x05)->mtls[1]), Obj(MdlMtlFixed(MDL_FIXED_MTL_ERROR)));
    EXPECT_TRUE(Logged(log.Take(), "unable to create effect key for model"));
}

// One texture name exists and the layer asks for index 1. The layer is kept and draws the fallback
// texture, not the white one that stands for a layer with no texture of its own.
TEST_F(MdlMtlTest, APathIndexPastTheNamesDrawsTheFallbackTexture) {
    SetMaterials({{{{0, 0, 1}}}}, {u"a.tex"});
    MdlMtlSet *set = Build(MDL_KEY_NONE);
    HGrTexture fallback = MdlTexFixed(MDL_FIXED_TEX_FALLBACK);
    unsigned op = 0;
    HGrMaterial want = Keep(GrMaterialCreate(1, &fallback, &op, nullptr, nullptr, nullptr, 0, 1));
    EXPECT_EQ(Obj(set->mtls[0]), Obj(want));
}

// Adding the effect must carry table constants to the submodel, turn parameter 0 into its colour
// and shorten the set's list of the material's own constants. Removing it must undo this.
TEST_F(MdlMtlTest, AnEffectSetsItsShaderConstantsAndColoursTheSubmodelsFromParameterZero) {
    MmetTable t;
    t.flags = 0;
    t.binaryPaths = {u"mat.mat"};
    t.constantNames = {"fxTint"};
    t.vectors = {{0.25f, 0.5f, 0.75f, 1.0f}};
    // Flag bit 0: parameter 0 colours the submodels. A constant on the submodel, and animated
    // constant 1 of the material's own.
    t.effects.push_back({0x05, 1, {}, {{0, u"fx.mat", {}, {{0, 3, 0}, {0, 4, 1}}}}});
    LoadTable(t);
    SetMaterials({{{{0}}}});
    AddBinary();
    // The material owns constants 0 and 1, so its range ends at 2 and the geometry needs two
    // entries to back it.
    m_geom->m_binaryMtls[0].endConstant = 2;
    m_geom->m_binaryConstants.resize(2);
    // Points the drawn geoset at the compiled material, since the checks below read the first
    // submodel.
    m_geom->m_geosets[0].materialIndex = 1;
    HModel model = Create();
    CModel *m = IModelFromHandle(model);
    EXPECT_EQ(m->m_iOpaqueMtls->constants, (std::vector<u32>{0, 1}));
    const float param[4] = {1.0f, 0.5f, 0.0f, 1.0f};
    // Set before any effect uses it, so the colour has to be picked up when the effect is added.
    MdlTexSetMaterialParam(m, 0, param);
    MdlTexAddEffect(m, 5);
    EXPECT_TRUE(m->m_flags & MDL_INSTANCE_FLAG_SUBMODEL_COLOR);
    // Of the material's own constants the effect names number 1, so that one stays in the list and
    // 0 drops out.
    EXPECT_EQ(m->m_iOpaqueMtls->constants, (std::vector<u32>{1}));
    const GrSubmodel &sub = GrModelFromHandle(m->m_grModel)->m_submodel[0];
    // Alpha comes first and each channel is scaled by 255 and cut off: 1.0 gives FF, 0.5 gives
    // 127.5 and so 7F, and 0.0 gives 00.
    EXPECT_EQ(sub.color, 0xFFFF7F00u);
    ASSERT_EQ(sub.constants.Count(), 1u);
    EXPECT_EQ(sub.constants[0].constantId, GrMaterialConstantGetId("fxTint"));
    EXPECT_EQ(sub.constants[0].value[2], 0.75f);
    EXPECT_EQ(sub.material, Obj(m->m_iOpaqueMtls->mtls[1]));

    // Without the effect the flag goes with its set and the material's own constants return.
    MdlTexRemoveEffect(m, 5);
    EXPECT_FALSE(m->m_flags & MDL_INSTANCE_FLAG_SUBMODEL_COLOR);
    EXPECT_EQ(m->m_iOpaqueMtls->constants, (std::vector<u32>{0, 1}));
    HandleClose(model);
}

// Three ways for a debug texture to fail: no file, sides the tinting rejects, and an image that
// loads but is not tinted. The third turns white without a message, so exactly two log lines are
// expected.
TEST_F(MdlMtlTest, DebugTexturesThatCannotBeTintedAreWhite) {
    Coord2u odd{3, 5}, square{4, 4};
    for (auto [name, dims] : {std::pair{"odd.tga", odd}, std::pair{"plain.tga", square}}) {
        void *bits = GrImageAlloc(GR_FORMAT_ARGB8888, &dims, 1, nullptr);
        ASSERT_TRUE(GrImageSave(TestU16(m_dir.File(name)).c_str(), bits, nullptr, GR_FORMAT_ARGB8888, &dims, 1));
        GrImageFree(bits);
    }
    SetMaterials({{{{0, 0, 0}, {4, 0, 1}, {4, 0, 2}}}}, {u"missing.tex", u"odd.tga", u"plain.tga"});
    HModel model = Create();
    CModel *m = IModelFromHandle(model);
    // Opened after the model exists, so the lines counted are those of the mode switch alone.
    CTestLog log;
    EXPECT_TRUE(MdlTexSetDebugMode(m, 1));
    auto lines = log.Take();
    EXPECT_TRUE(Logged(lines, "MdlTex: can't load texture 'missing.tex'"));
    EXPECT_TRUE(Logged(lines, "MdlTex: Invalid texture dimensions for 'odd.tga'"));
    EXPECT_EQ(lines.size(), 2u);
    EXPECT_EQ(m->m_iOpaqueMtls->key, (u32)MDL_KEY_DEBUG_MIPS);
    for (HGrTexture t : m_geom->m_mtls->debugTexs)
        EXPECT_EQ(HandleGetObject(t, GR_TEXTURE_KEY), HandleGetObject(MdlTexFixed(MDL_FIXED_TEX_WHITE), GR_TEXTURE_KEY));
    // Mode 2 draws the flat material; modes above 2 are refused.
    EXPECT_TRUE(MdlTexSetDebugMode(m, 2));
    EXPECT_EQ(Obj(m->m_iOpaqueMtls->mtls[0]), Obj(MdlMtlFixed(MDL_FIXED_MTL_FLAT)));
    // Mode 2 shows its information through the submodel colour, here the ramp's entry for 1.
    EXPECT_EQ(GrModelFromHandle(m->m_grModel)->m_submodel[0].color, MdlTexDebugColor(1));
    EXPECT_FALSE(MdlTexSetDebugMode(m, 3));
    HandleClose(model);
}

// The ramp has three legs of five steps, each step moving a channel by 51. One step takes red and
// blue from 255 to 204, which is CC. Seven is two steps into the second leg, so red is 102, or 66.
// Twelve is two steps into the third, so green has fallen to 153, or 99. Counts from 15 on stay
// red.
TEST(MdlTexDebug, TheSubmodelCountRampRunsFromWhiteThroughGreenAndYellowToRed) {
    struct {
        unsigned n;
        u32 argb;
    } cases[] = {{0, 0xFFFFFFFF}, {1, 0xFFCCFFCC}, {5, 0xFF00FF00}, {7, 0xFF66FF00},
                 {10, 0xFFFFFF00}, {12, 0xFFFF9900}, {15, 0xFFFF0000}, {40, 0xFFFF0000}};
    for (auto &c : cases)
        EXPECT_EQ(MdlTexDebugColor(c.n), c.argb) << c.n;
}

// Levels 1 to 3 get their blocks recoloured red, green and blue. The full-size level keeps its
// colours, and so does the level of 2 pixels a side, which is smaller than one 4 x 4 block.
TEST(MdlTexDebug, MipLevelsAreTintedByDepthAndSmallLevelsStay) {
    // 32 x 32: levels of 32, 16, 8, 4, 2 and 1 pixels a side.
    Coord2u dims{32, 32};
    for (u32 format : {(u32)GR_FORMAT_DXT1, (u32)GR_FORMAT_DXT5}) {
        void *bits = GrImageAlloc(format, &dims, 6, nullptr);
        // The allocation starts with a table of pointers, one for each level.
        void *const *level = static_cast<void *const *>(bits);
        // A DXT1 block is 8 bytes of colour. A DXT5 block puts 8 bytes of alpha in front, so its
        // colour part starts at byte 8.
        unsigned blockBytes = format == GR_FORMAT_DXT1 ? 8 : 16, colorAt = blockBytes - 8;
        // Every first block holds endpoints 0x1234 <= 0x5678: three-colour mode in DXT1.
        for (int l = 0; l < 6; ++l) {
            u16 ends[2] = {0x1234, 0x5678};
            memcpy(static_cast<u8 *>(level[l]) + colorAt, ends, 4);
            // Every index once a row: both ends, the mixes (or black in three-colour mode).
            memset(static_cast<u8 *>(level[l]) + colorAt + 4, 0xE4, 4);
        }
        MdlTexTintMips(bits, format, dims, 6);
        auto ends = [&](int l) {
            u16 e[2];
            memcpy(e, static_cast<u8 *>(level[l]) + colorAt, 4);
            return std::vector<u16>{e[0], e[1]};
        };
        // DXT1 picks its mode by comparing the endpoints, and first not above second means three
        // colours with a transparent index. The tint must write the smaller end first to keep that
        // mode, or the transparent pixels would turn opaque. DXT5 colour has no such mode, so its
        // order stays as given.
        bool swap = format == GR_FORMAT_DXT1;
        auto want = [&](u16 a, u16 b) { return swap ? std::vector<u16>{b, a} : std::vector<u16>{a, b}; };
        EXPECT_EQ(ends(0), (std::vector<u16>{0x1234, 0x5678})) << format;
        // Both ends lie close together in 5-6-5 form: 0xF800 is red 31 and 0xF000 is red 30.
        // Pixels mixed from them therefore stay in the tint's colour as well.
        EXPECT_EQ(ends(1), want(0xF800, 0xF000)) << format;
        EXPECT_EQ(ends(2), want(0x07E0, 0x07D0)) << format;
        EXPECT_EQ(ends(3), want(0x001F, 0x001E)) << format;
        EXPECT_EQ(ends(4), (std::vector<u16>{0x1234, 0x5678})) << format;
        // An independent decoder sees red, green and blue blocks: every opaque pixel is of the
        // level's channel (the green end 0x07D0 carries some blue).
        for (int l = 1; l <= 3; ++l) {
            squish::u8 rgba[64];
            squish::Decompress(rgba, level[l], format == GR_FORMAT_DXT1 ? squish::kDxt1 : squish::kDxt5);
            for (int px = 0; px < 16; ++px) {
                const squish::u8 *c = rgba + 4 * px;
                if (format == GR_FORMAT_DXT1 && c[3] == 0)
                    continue;  // the three-colour block's transparent index
                const int want = l - 1;  // 0 red, 1 green, 2 blue
                // The weaker red or blue end, 30 of 31, expands to about 247, so 240 leaves room
                // for rounding in the decoder.
                EXPECT_GE(c[want], 240) << format << " level " << l << " pixel " << px;
                for (int other = 0; other < 3; ++other) {
                    if (other != want && !(l == 2 && other == 2)) {
                        EXPECT_EQ(c[other], 0) << format << " level " << l << " pixel " << px;
                    }
                }
            }
        }
        GrImageFree(bits);
    }
}

TEST_F(MdlMtlTest, SlotLayersDrawTheInstancesOwnBlitTexture) {
    // The last field gives the layer slot 0, so it draws what the instance holds there rather than
    // a.tex.
    SetMaterials({{{{0, 0, 0, 0, 0}}}});
    // Without slot textures nothing loads the slot's texture: the slot stays empty.
    HModel bare = Create(MODEL_FLAG_NO_SLOT_TEXTURES);
    HModel a = Create(), b = Create();
    CModel *ma = IModelFromHandle(a), *mb = IModelFromHandle(b), *mbare = IModelFromHandle(bare);
    // Each instance blits into its own clone of the geometry's slot texture.
    ASSERT_TRUE(ma->m_blitTexs[0] && mb->m_blitTexs[0]);
    EXPECT_NE(HandleGetObject(ma->m_blitTexs[0], GR_TEXTURE_KEY), HandleGetObject(mb->m_blitTexs[0], GR_TEXTURE_KEY));
    // A set depends on the blit textures as well as the key. Two instances with their own clones
    // cannot share one.
    EXPECT_NE(ma->m_iOpaqueMtls, mb->m_iOpaqueMtls);
    EXPECT_EQ(mbare->m_blitTexs[0], nullptr);
    unsigned op = 0;
    HGrTexture fallback = MdlTexFixed(MDL_FIXED_TEX_FALLBACK);
    // An empty slot draws the fallback texture.
    EXPECT_EQ(Obj(mbare->m_iOpaqueMtls->mtls[0]),
              Obj(Keep(GrMaterialCreate(1, &fallback, &op, nullptr, nullptr, nullptr, 0, 1))));

    u32 red = 0xFFFF0000;
    HGrTexture mine = GrBuildSolidColorTexture(&red);
    MdlTexSetBlitTexture(ma, 0, mine);
    EXPECT_EQ(HandleGetObject(ma->m_blitTexs[0], GR_TEXTURE_KEY), HandleGetObject(mine, GR_TEXTURE_KEY));
    // Assigning a slot texture rebuilds the set around it, and the submodel must be pointed at the
    // new material too, or it would go on drawing the old one.
    EXPECT_EQ(Obj(ma->m_iOpaqueMtls->mtls[0]), Obj(Keep(GrMaterialCreate(1, &mine, &op, nullptr, nullptr, nullptr, 0, 1))));
    EXPECT_EQ(GrModelFromHandle(ma->m_grModel)->m_submodel[0].material, Obj(ma->m_iOpaqueMtls->mtls[0]));
    // Emptied, the slot gets a fresh clone.
    MdlTexSetBlitTexture(ma, 0, nullptr);
    ASSERT_NE(ma->m_blitTexs[0], nullptr);
    EXPECT_NE(HandleGetObject(ma->m_blitTexs[0], GR_TEXTURE_KEY), HandleGetObject(mine, GR_TEXTURE_KEY));
    // Closed after the last comparison, which still needs the object behind the handle.
    HandleClose(mine);
    for (HModel m : {a, b, bare})
        HandleClose(m);

    // The impostor texture is an opaque white block.
    HGrTexture impostor = ModelCreateImpostorTexture(0);
    const float uv[2] = {0.5f, 0.5f};
    EXPECT_EQ(GrTextureSampleAlpha(impostor, uv, 2), 255.0f);
    HandleClose(impostor);
}

// Runs each capability setting against one to five layers, first on a device that accepts
// candidates and then on one that refuses them. Blobs need the 0x8000 bit, and the three-layer
// blob also needs variant 1. With 0x8200 two layers become a program instead, and three go to
// fixed passes even in variant 1.
TEST_F(MdlMtlTest, ProgramBlobAndPassCandidatesFollowTheCapabilityBits) {
    enum Kind { LAYERED, PROGRAM, BLOB_OPAQUE, BLOB_THREE, PASSES };
    const std::vector<TestLayer> layerSets[] = {
        {{0}}, {{0}, {4, 0, 1}}, {{0}, {13, 0, 1}, {14, 0, 0}}, {{0}, {13, 0, 1}, {14, 0, 0}, {4, 0, 1}},
        {{0}, {13, 0, 1}, {14, 0, 0}, {4, 0, 1}, {13, 0, 0}}};
    struct {
        u32 caps;
        int variant;
        Kind kinds[5];  // by layer count 1 to 5
    } cases[] = {
        {0, 0, {LAYERED, PASSES, PASSES, PASSES, PASSES}},
        {0x8000, 0, {LAYERED, BLOB_OPAQUE, PASSES, PASSES, PASSES}},
        {0x8000, 1, {LAYERED, BLOB_OPAQUE, BLOB_THREE, PASSES, PASSES}},
        {0x8200, 1, {LAYERED, PROGRAM, PASSES, PASSES, PASSES}},
    };
    // Fixed passes: one for two layers, two for three, three for four and more (layers past the
    // fourth are not drawn).
    const size_t passes[] = {0, 1, 2, 3, 3};
    for (auto validate : {Accept, Refuse}) {
        MdlMtlSetValidateFn(validate);
        for (auto &c : cases) {
            GrDeviceSetMode(nullptr, GR_MODE_WINDOWED);
            GrDeviceSetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_CAPS, c.caps);
            // Confirms that the override took hold, since the expectations below depend on exactly
            // these bits.
            ASSERT_EQ(GrDeviceGetMetric(nullptr, GR_METRIC_CAPS), c.caps);
            ModelSetTextureVariant(c.variant);
            for (unsigned n = 1; n <= 5; ++n) {
                const std::vector<TestLayer> &layers = layerSets[n - 1];
                // Also releases the set of the previous round, so each build sees the capabilities
                // and variant just set.
                SetMaterials({{layers, 1, 2}});
                HGrMaterial got = Build(MDL_KEY_NONE)->mtls[0];
                HGrTexture textures[5];
                unsigned ops[5];
                for (unsigned l = 0; l < n; ++l) {
                    textures[l] = Base(layers[l].tex);
                    ops[l] = layers[l].op;
                }
                // A refusing device leaves the layered material at every layer count.
                Kind kind = validate == Refuse ? LAYERED : c.kinds[n - 1];
                std::string at = std::to_string(c.caps) + "/" + std::to_string(c.variant) + "/" + std::to_string(n);
                // Made for every kind, because the fixed-pass case must show that it got something
                // other than this.
                CGrMaterial *layered = Obj(Keep(GrMaterialCreate(n, textures, ops, nullptr, nullptr, nullptr, 0, 2)));
                switch (kind) {
                case LAYERED: EXPECT_EQ(Obj(got), layered) << at; break;
                case PROGRAM:
                    EXPECT_FALSE(Obj(got)->m_shader->IsBinary()) << at;
                    EXPECT_EQ(Obj(got)->m_flags, (u32)MDL_MTL_PROGRAM) << at;
                    break;
                case BLOB_OPAQUE:
                case BLOB_THREE: {
                    const u8 *blob = kind == BLOB_THREE ? kMdlBlobThree : c.variant ? kMdlBlobOpaque1 : kMdlBlobOpaque0;
                    // Both two-layer blobs are measured by the size of the first, so the
                    // comparison relies on them being equally long.
                    size_t bytes = kind == BLOB_THREE ? sizeof kMdlBlobThree : sizeof kMdlBlobOpaque0;
                    ASSERT_TRUE(Obj(got)->m_shader->IsBinary()) << at;
                    // The cast holds because the assertion above leaves the test when the shader
                    // is not binary. The bytes are then compared with the embedded data, which
                    // tells the blobs apart.
                    const std::vector<u8> *data = static_cast<CGrShaderBinary *>(Obj(got)->m_shader)->m_fileData->GetData();
                    ASSERT_NE(data, nullptr) << at;
                    EXPECT_EQ(*data, std::vector<u8>(blob, blob + bytes)) << at;
                    // One texture for each layer.
                    EXPECT_EQ(Obj(got)->m_textureSet->Count(), n) << at;
                    break;
                }
                case PASSES:
                    EXPECT_FALSE(Obj(got)->m_shader->IsBinary()) << at;
                    EXPECT_NE(Obj(got), layered) << at;
                    EXPECT_EQ(Obj(got)->m_flags, 0u) << at;
                    ASSERT_NE(Obj(got)->m_shader->m_data, nullptr) << at;
                    EXPECT_EQ(Obj(got)->m_shader->m_data->m_passRecords.size(), passes[n - 1]) << at;
                    break;
                }
            }
        }
    }
}

// Runs the generator script and compares its text with the checked-in source byte for byte. The
// embedded data is therefore changed in the script and written out again. An edit made in the C++
// file alone fails here.
TEST(MdlMtlData, TheEmbeddedDataIsWhatItsScriptWrites) {
    std::string script = std::string("import sys; sys.path.insert(0, '") + VY_SOURCE_DIR +
                         "/Tools/content'); import mdlmtldata; open(sys.argv[1], 'w').write(mdlmtldata.source())";
    std::string written = TestPythonOutput(script.c_str());
    // An empty result means the script gave nothing, and stopping here reports that rather than a
    // difference over the whole file.
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(written, TestReadFile(std::string(VY_SOURCE_DIR) + "/Engine/Model/MdlMtlData.cpp"));
}

// Uses the fixture's own materials, since what matters is which of the instance's two sets the
// submodel draws from once ModelUpdate has run.
TEST_F(MdlMtlTest, TheDrawnOpacityChoosesTheSet) {
    HModel model = Create();
    CModel *m = IModelFromHandle(model);
    ASSERT_TRUE(m->m_translucentMtls);
    const CGrMaterial *opaque = Obj(m->m_iOpaqueMtls->mtls[0]), *translucent = Obj(m->m_translucentMtls->mtls[0]);
    // Were the two materials one object, the steps below could not tell the sets apart.
    ASSERT_NE(opaque, translucent);
    auto drawn = [&] { return GrModelFromHandle(m->m_grModel)->m_submodel[0].material; };
    TArray<HGrModel> list;
    struct {
        u32 opacity;
        bool colorParam;
        const CGrMaterial *want;
    } steps[] = {{128, false, translucent}, {40, false, translucent}, {255, false, opaque},
                 // Submodels that take the colour parameter keep the opaque set.
                 {100, true, opaque}};
    for (auto &s : steps) {
        // The flag stays on once raised, so the step that needs it comes last.
        if (s.colorParam)
            m->m_flags |= MDL_INSTANCE_FLAG_SUBMODEL_COLOR;
        ModelSetOpacity(model, s.opacity);
        list.SetCount(0);
        ModelUpdate(model, 0.01f, &list, 0);
        EXPECT_EQ(m->m_drawOpacity, s.opacity);
        EXPECT_EQ(drawn(), s.want) << s.opacity;
    }
    HandleClose(model);
}

TEST_F(MdlMtlTest, TheFrameClockPurgesSetsTenSecondsAfterTheirLastUse) {
    HandleClose(Create());
    // The number of sets depends on the fixture's own materials, so it is read here and not
    // assumed.
    const unsigned free = MdlMtlSetFreeCount();
    ASSERT_GE(free, 1u);
    // The frame clock counts in seconds. 9.99 leaves the sets in place, and a further 0.02 brings
    // the total to 10.01, past the limit.
    ModelFrameUpdate(9.99f);
    EXPECT_EQ(MdlMtlSetFreeCount(), free);
    ModelFrameUpdate(0.02f);
    EXPECT_EQ(MdlMtlSetFreeCount(), 0u);
}

// Setting the geometry again rebuilds the instance's materials. The effect or debug mode asked for
// earlier must be applied to the new sets, not lost with the old ones.
TEST_F(MdlMtlTest, EffectsAndDebugModesOutliveARebuild) {
    const Coord3f at{};
    const char16_t *names[] = {m_path.c_str()};
    HModel model = ModelCreateSkeletal(m_path.c_str(), &at, MODEL_FLAG_SHOWN, nullptr);
    ModelSetGeometry(model, 1, names, nullptr);
    ASSERT_TRUE(ModelIsLoaded(model));
    CModel *m = IModelFromHandle(model);
    ModelAddMaterialEffect(model, MDL_KEY_EXTRA_LAYER);
    // A single effect occupies the lowest byte of the key, so the key equals the id that was
    // added.
    ASSERT_EQ(m->m_iOpaqueMtls->key, (u32)MDL_KEY_EXTRA_LAYER);
    ModelSetGeometry(model, 1, names, nullptr);
    EXPECT_EQ(m->m_iOpaqueMtls->key, (u32)MDL_KEY_EXTRA_LAYER);
    // The submodels are made anew as well and must draw from the rebuilt set.
    EXPECT_EQ(GrModelFromHandle(m->m_grModel)->m_submodel[0].material, Obj(m->m_iOpaqueMtls->mtls[0]));
    ModelRemoveMaterialEffect(model, MDL_KEY_EXTRA_LAYER);
    EXPECT_EQ(m->m_iOpaqueMtls->key, (u32)MDL_KEY_NONE);

    ModelSetDebugMaterialMode(model, 2);
    ModelSetGeometry(model, 1, names, nullptr);
    EXPECT_EQ(m->m_iOpaqueMtls->key, (u32)MDL_KEY_DEBUG_FLAT);
    EXPECT_TRUE(m->m_flags & MDL_INSTANCE_FLAG_SUBMODEL_COLOR);
    // A made-up non-null value, not used as a texture. Finding null afterwards proves that the
    // call wrote both outputs.
    HGrTexture blit = reinterpret_cast<HGrTexture>(1), file = blit;
    ModelGetTexture(model, 0, &blit, &file);
    EXPECT_EQ(blit, nullptr);
    EXPECT_EQ(file, nullptr);
    HandleClose(model);
}

// A transform index counts the texture animations first and the reserved slots after them. With
// two animations the identity slot is 2 and the projection slot is 3.
TEST_F(MdlMtlTest, LayersAndBindingsFindTheirTextureTransformsByHash) {
    // Two texture animations: heads {base, flags, hash}, no keys.
    m_skel->m_texAnims.clear();
    // The animations take indices 0 and 1 in this order. Each is a bare 24-byte head with its
    // flags at byte 12 and its hash at byte 16.
    for (u32 hash : {0xA1u, 0xB2u}) {
        std::vector<u8> anim(24, 0);
        memcpy(anim.data() + 16, &hash, 4);
        m_skel->m_texAnims.push_back(anim);
    }
    m_skel->m_texAnimCount = 2;
    // Layer 0 by hash, layer 1 projected onto the reserved slot, layer 2 projected through its
    // own animation.
    SetMaterials({{{{0, 0, 0}}}, {{{0, 0, 0, -1}}}, {{{0, 0x800, 0, -1}}}});
    // Written after SetMaterials, which fills the hashes with zeros, and before Create, which
    // binds them.
    m_geom->m_layerTexHash = {0xB2, 0, 0xA1};
    m_geom->m_geometryFlags |= MODEL_GEOMETRY_FLAG_RESERVE_TEX_IDENTITY_TRANSFORM |
                               MODEL_GEOMETRY_FLAG_RESERVE_TEX_PROJECTION_TRANSFORM;
    AddBinary();
    // The count has to match the bindings listed on the next line, or some of them would not
    // belong to the material.
    m_geom->m_binaryMtls[0].bindingCount = 3;
    m_geom->m_bindings = {{0xA1, 0, 0}, {0, 0, 1}, {0, 0, 0}};
    HModel model = Create();
    // Hash 0xB2 finds animation 1. The projected layer without a hash gets slot 3, and 0xA1 finds
    // animation 0.
    EXPECT_EQ(m_geom->m_layerTransforms, (std::vector<u32>{1, 3, 0}));
    // Layer 1 was given no flags. Binding it to the projection slot adds the same 0x800 that layer
    // 2 carries in its data.
    EXPECT_EQ(MdlLayerFlags(m_geom, 1), 0x800u);
    std::vector<u32> bound;
    for (const ModelBinding &b : m_geom->m_bindings)
        bound.push_back(b.reserved);
    // The first binding finds animation 0 by its hash. The other two have no hash, and their last
    // field chooses the slot: 1 for projection, 0 for identity.
    EXPECT_EQ(bound, (std::vector<u32>{0, 3, 2}));
    u32 flags;
    memcpy(&flags, m_skel->m_texAnims[0].data() + 12, 4);
    // Layer 2 projects through animation 0, and binding records that in the animation's own flags,
    // which started at zero.
    EXPECT_EQ(flags, 0x20000000u);
    HGrTexture tex = Base(0);
    unsigned op = 0;
    u32 texFlags = 0;
    // The material must carry the resolved index 1, not the hash.
    int array = 0, transform = 1;
    EXPECT_EQ(Obj(IModelFromHandle(model)->m_iOpaqueMtls->mtls[0]),
              Obj(Keep(GrMaterialCreate(1, &tex, &op, &texFlags, &array, &transform, 0, 1))));
    HandleClose(model);

    // A binding asking for a slot the geometry does not reserve leaves a placeholder.
    MdlTexReleaseGeometry(m_geom);
    // Without this the geometry would count as bound, and the missing slot would go unnoticed.
    m_geom->m_animBound = false;
    m_geom->m_geometryFlags &= ~(u32)MODEL_GEOMETRY_FLAG_RESERVE_TEX_IDENTITY_TRANSFORM;
    CTestLog log;
    const Coord3f at{};
    // Calls ModelCreate directly because Create expects the model to load.
    model = ModelCreate(m_path.c_str(), &at, MODEL_FLAG_SHOWN, nullptr);
    EXPECT_FALSE(ModelIsLoaded(model));
    EXPECT_TRUE(Logged(log.Take(), "identity slot the geometry does not reserve"));
    // The placeholder is still a model handle and has to be closed like any other.
    HandleClose(model);
}
