// Composite models: the parts written by Tools/content/mdl.py (Tests/Data/Model/Combine) combined
// over their composite skeleton, checked against layouts worked out by hand from the fixtures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Engine/Gr/GrFvf.h"
#include "Engine/Model/MdlAnim.h"
#include "Engine/Model/MdlCombine.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/MdlInst.h"
#include "Engine/Model/MdlObj.h"
#include "Tests/Engine/Gr/GrGeosetFixture.h"
#include "Tests/TestSupport.h"

namespace {

constexpr unsigned kStride = 36;  // position, group, normal, one texture set

struct Vertex {
    float pos[3];
    u32 group;
    float normal[3];
    float uv[2];
};

Vertex At(const ModelGeoset &g, u32 i) {
    Vertex v;
    memcpy(&v, g.vertices.data() + (size_t)kStride * i, kStride);
    return v;
}

std::vector<u32> Words(const std::vector<u8> &bytes, size_t at, size_t count) {
    std::vector<u32> out;
    for (size_t i = 0; i < count; ++i)
        out.push_back(MdlWord(bytes.data(), at + 4 * i));
    return out;
}

void PutWord(u8 *p, size_t at, u32 v) {
    memcpy(p + at, &v, 4);
}

bool EndsWith(const std::u16string &s, const std::u16string &tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

class MdlCombineTest : public GrGeometryTest {
protected:
    void SetUp() override {
        GrGeometryTest::SetUp();
        namespace fs = std::filesystem;
        for (const auto &entry : fs::directory_iterator(TestDataPath("Model/Combine")))
            fs::copy_file(entry.path(), m_dir.File(entry.path().filename().string().c_str()));
        m_result.m_kind = MDL_KIND_GEOMETRY;
    }
    void TearDown() override {
        Release();
        GrGeometryTest::TearDown();
    }
    // Drops what Load and Combine made, for the next case.
    void Release() {
        for (CModelGeom *g : m_parts)
            ModelFileRelease(g);
        m_parts.clear();
        if (m_skel)
            MdlDataGiveBack(m_skel, TRUE);
        m_skel = nullptr;
        m_result.Reset();
        m_result.m_geometryFlags = 0;
        ModelFileCacheDestroy();
    }
    std::u16string Path(const char *name) { return TestU16(m_dir.File(name)); }

    // Loads the skeleton and the parts; the test may change the loaded objects before Combine.
    void Load(std::vector<const char *> parts) {
        CModelSkel *source = nullptr;
        ModelFileLoad(Path("skeleton.mdl").c_str(), nullptr, &source, nullptr);
        ASSERT_TRUE(source && source->m_seqCount);
        m_skel = MdlSkelDerive(source);
        MdlDataTake(m_skel);
        ASSERT_EQ(m_skel->m_lineage.size(), 1u);
        std::vector<std::u16string> names;
        for (const char *p : parts)
            names.push_back(Path(p));
        std::vector<const char16_t *> pointers;
        for (const auto &n : names)
            pointers.push_back(n.c_str());
        m_parts.assign(parts.size(), nullptr);
        ModelFileLoadList((unsigned)parts.size(), pointers.data(), m_parts.data());
        for (CModelGeom *g : m_parts)
            ASSERT_NE(g, nullptr);
    }
    void Combine(u32 resultFlags = 0, std::vector<u32> slots = std::vector<u32>(6, 0)) {
        m_result.m_geometryFlags = resultFlags;
        m_flags.assign(m_parts.size(), 0xDEAD);
        MdlCombineGeometry(&m_result, (unsigned)m_parts.size(), m_parts.data(), m_skel, slots.data(),
                           m_flags.data());
    }
    CTestDir m_dir;
    CModelGeom m_result;
    CModelSkel *m_skel = nullptr;
    std::vector<CModelGeom *> m_parts;
    std::vector<u32> m_flags;
};

TEST_F(MdlCombineTest, PartsOfOneMaterialAndTrackBecomeOneGeosetWithWeldedSeams) {
    Load({"head.mdl", "body.mdl", "glove.mdl", "lamp.mdl"});
    CTestLog log;
    Combine();
    // The glove was made for another visibility layout; the lamp carries a light.
    EXPECT_EQ(m_flags, (std::vector<u32>{0x4, 0x8, 0, 0}));
    auto lines = log.Take();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string &l) { return l.find("left out of the combination") != l.npos; }),
              1);
    EXPECT_EQ(m_result.m_classFlags, 0xCu);
    EXPECT_EQ(m_result.m_signature[0], 0x5151u);

    // Skin (head and torso, slot 0) and cloth: the torso's slot-0 layer takes the head's path.
    ASSERT_EQ(m_result.m_textureNames.size(), 2u);
    EXPECT_TRUE(EndsWith(m_result.m_textureNames[0], u"skin.tga"));
    EXPECT_TRUE(EndsWith(m_result.m_textureNames[1], u"cloth.tga"));
    ASSERT_EQ(m_result.m_layeredMtls.size(), 2u);
    EXPECT_EQ(m_result.m_layeredMtls[0].value, 0x77u);
    EXPECT_EQ(m_result.m_layerTexNames, (std::vector<u32>{0, 1}));
    EXPECT_EQ(m_result.m_layerBlends, (std::vector<u32>{0, 6}));
    EXPECT_EQ(m_result.m_layerTexHash, (std::vector<u32>{0xABCD, 0}));

    ASSERT_EQ(m_result.m_geoCount, 2u);
    const ModelGeoset &skin = m_result.m_geosets[0];
    EXPECT_EQ(skin.materialIndex, 0u);
    // Vertices by group: head run, torso seam (1,2) with the head's position, torso run, head
    // seam (1,2), torso arm run, then the neck seam (1,1) welded from head and torso.
    const float want[8][3] = {{0, 0, -100}, {10, 0, -100}, {10, 0, -80}, {5, 0, -60},
                              {10, 0, -80}, {0, 0, -40},   {10, 0, -40}, {0, 0, -80}};
    const u32 groups[8] = {0, 0, 1, 1, 1, 2, 2, 3};
    ASSERT_EQ(skin.vertexCount, 8u);
    for (u32 i = 0; i < 8; ++i) {
        Vertex v = At(skin, i);
        EXPECT_EQ(std::vector<float>(v.pos, v.pos + 3), std::vector<float>(want[i], want[i] + 3)) << i;
        EXPECT_EQ(v.group, groups[i]) << i;
    }
    // Seam vertices take the first part's normal; the two (1,2) copies keep their own coordinates.
    EXPECT_EQ(At(skin, 2).normal[1], 1.0f);
    EXPECT_EQ(At(skin, 2).uv[0], 0.5f);
    EXPECT_EQ(At(skin, 4).uv[0], 1.0f);
    EXPECT_EQ(skin.indices[0], (std::vector<u16>{0, 1, 7, 1, 4, 7, 7, 2, 5, 2, 6, 5, 7, 3, 2}));
    // The head's level 1 is its level 0; the torso's level 2 is its level 1.
    EXPECT_EQ(skin.indices[1], (std::vector<u16>{0, 1, 7, 1, 4, 7, 7, 2, 5}));
    EXPECT_EQ(skin.indices[2], (std::vector<u16>{0, 1, 7, 7, 2, 5}));
    EXPECT_EQ(skin.groupTransformCounts, (std::vector<u32>{1, 2, 2, 3}));
    EXPECT_EQ(skin.palette, (std::vector<u32>{2, 0, 1, 3, 4, 0, 1, 5}));

    // The shirt is of another material: its neck seam snaps to the head's vertex without a weld.
    const ModelGeoset &shirt = m_result.m_geosets[1];
    EXPECT_EQ(shirt.materialIndex, 1u);
    ASSERT_EQ(shirt.vertexCount, 3u);
    Vertex seam = At(shirt, 2);
    EXPECT_EQ(std::vector<float>(seam.pos, seam.pos + 3), (std::vector<float>{0, 0, -80}));
    EXPECT_EQ(seam.normal[1], 1.0f);
    EXPECT_EQ(shirt.indices[0], (std::vector<u16>{2, 0, 1}));
    // The sleeve's groups come first although they hold no vertices.
    EXPECT_EQ(shirt.groupTransformCounts, (std::vector<u32>{2, 1, 1, 3}));
    EXPECT_EQ(shirt.palette, (std::vector<u32>{3, 5, 1, 5, 0, 1, 5}));
    EXPECT_EQ(shirt.indexCount[2], 3u);
    EXPECT_TRUE(shirt.indices[1].empty() && shirt.indices[2].empty());

    // Track 1 shows the skin geoset; track 2 the skeleton's action point 0, which the body's
    // emitter point, on an earlier bone, now precedes.
    EXPECT_EQ(m_result.m_visLists, (std::vector<std::vector<u32>>{{0, 0}, {3, 1}}));
    ASSERT_EQ(m_skel->m_actionPointCount, 3u);
    EXPECT_EQ(MdlWord(m_skel->m_actionPoints.data(), 24 * 1 + 20), 2u);
}

TEST_F(MdlCombineTest, TheSkeletonKeepsUsedBonesAndTheirParents) {
    Load({"head.mdl", "body.mdl"});
    Combine();
    // Bone 1 goes; the root and the tail stay as parents only; low byte: transforms popped.
    struct {
        u32 flags, keys;
    } want[8] = {{0x10000000, 0}, {0, 2},          {0, 3},     {0x40000100, 4},
                 {2, 5},          {0x100, 6},      {2, 7},     {0x10000101, 8}};
    ASSERT_EQ(m_skel->m_boneCount, 8u);
    CModelSkel *lineage = m_skel->m_lineage[0];
    ASSERT_EQ(lineage->m_boneCount, 8u);
    for (u32 b = 0; b < 8; ++b) {
        EXPECT_EQ(MdlWord(m_skel->m_bones[b].data(), 12), want[b].flags) << b;
        EXPECT_EQ(MdlWord(lineage->m_bones[b].data(), 12), want[b].flags) << b;
        // Each bone keeps its own position keys (the fixture gives bone i i keys).
        EXPECT_EQ(m_skel->m_bones[b][16], want[b].keys) << b;
        EXPECT_EQ(lineage->m_bones[b][16], want[b].keys) << b;
    }
    // The tail ends three deep; the section word's other bits stay.
    EXPECT_EQ(m_skel->m_boneSection, 0x103);
    EXPECT_EQ(Words(m_skel->m_boneLists[0], 16, 3), (std::vector<u32>{4, 6, 0}));
    EXPECT_EQ(m_result.m_transformCount, 6u);

    // The emitter's point (on the head) sorts before the skeleton's own; the emitter names it.
    ASSERT_EQ(m_skel->m_actionPointCount, 3u);
    std::vector<u32> keys, bones;
    for (u32 i = 0; i < 3; ++i) {
        keys.push_back(MdlWord(m_skel->m_actionPoints.data(), 24 * i));
        bones.push_back(MdlWord(m_skel->m_actionPoints.data(), 24 * i + 16));
    }
    EXPECT_EQ(keys, (std::vector<u32>{0, 0x1111, 0x2222}));
    EXPECT_EQ(bones, (std::vector<u32>{4, 6, 8}));
    EXPECT_EQ(Words(m_skel->m_actionPoints, 4, 3), Words(m_result.m_emitters, 4, 3));
    EXPECT_EQ(MdlWord(m_skel->m_actionPoints.data(), 8), 12u);
    ASSERT_EQ(m_result.m_emitterCount, 1u);
    EXPECT_EQ(MdlWord(m_result.m_emitters.data(), 16), 0u);
    ASSERT_EQ(m_result.m_sClouds, 1u);
    EXPECT_EQ(Words(m_result.m_clouds, 4, 2), (std::vector<u32>{5, 1}));  // transform, material

    // The sleeve's transforms and its collider's follow the new numbering.
    ASSERT_EQ(m_result.m_clothCount, 1u);
    EXPECT_EQ(MdlWord(m_result.m_cloths.data(), 8), 1u);
    EXPECT_EQ(Words(m_result.m_cloths, 46 + 4, 2), (std::vector<u32>{3, 5}));
    // groups, transforms, values, vertices of one texture set, indices
    size_t collider = 46 + 4 + 8 + 4 * 2 + 4 * 20 + 2 * 6;
    EXPECT_EQ(MdlWord(m_result.m_cloths.data(), collider), 1u);

    // Only the animation a layer of the result names stays.
    ASSERT_EQ(m_skel->m_texAnimCount, 1u);
    EXPECT_EQ(MdlWord(m_skel->m_texAnims[0].data(), 16), 0xABCDu);
}

TEST_F(MdlCombineTest, WithoutItsSlotTexturesAnInstanceLosesTheirObjectsAndTheSkeletonPoints) {
    Load({"head.mdl", "body.mdl"});
    Combine(MODEL_GEOMETRY_FLAG_NO_SLOT_TEXTURES);
    // Only the cloth material (no slot) is left; of the action points only the emitter's.
    EXPECT_EQ(m_result.m_layeredMtls.size(), 1u);
    EXPECT_EQ(m_result.m_geoCount, 1u);
    EXPECT_EQ(m_result.m_clothCount, 1u);
    EXPECT_EQ(m_skel->m_actionPointCount, 1u);
    EXPECT_EQ(m_result.m_visLists, (std::vector<std::vector<u32>>{{}, {}}));
    EXPECT_EQ(m_flags, (std::vector<u32>{0x4, 0x8}));
}

TEST_F(MdlCombineTest, WithItsSlotTextureAnInstanceKeepsEverything) {
    Load({"head.mdl", "body.mdl"});
    Combine(MODEL_GEOMETRY_FLAG_NO_SLOT_TEXTURES, {1, 0, 0, 0, 0, 0});
    EXPECT_EQ(m_result.m_layeredMtls.size(), 2u);
    EXPECT_EQ(m_result.m_geoCount, 2u);
}

TEST_F(MdlCombineTest, OneMaterialOnTwoTracksMakesTwoMaterialsThatStillSnapTheirSeams) {
    Load({"head.mdl", "body.mdl"});
    m_parts[1]->m_visLists[0].clear();  // the torso on no track
    Combine();
    ASSERT_EQ(m_result.m_layeredMtls.size(), 3u);
    EXPECT_EQ(m_result.m_layeredMtls[0].value, m_result.m_layeredMtls[2].value);
    EXPECT_EQ(m_result.m_layerTexNames[0], m_result.m_layerTexNames[2]);
    ASSERT_EQ(m_result.m_geoCount, 3u);
    EXPECT_EQ(m_result.m_geosets[0].vertexCount, 4u);
    const ModelGeoset &torso = m_result.m_geosets[2];
    ASSERT_EQ(torso.vertexCount, 5u);
    bool snapped = false;
    for (u32 i = 0; i < 5; ++i) {
        Vertex v = At(torso, i);
        snapped |= v.pos[0] == 0 && v.pos[2] == -80 && v.normal[1] == 1.0f;
    }
    EXPECT_TRUE(snapped);
    EXPECT_EQ(m_result.m_visLists[0], (std::vector<u32>{0, 0}));
}

TEST_F(MdlCombineTest, ASeamOfFiveBonesKeepsTheFirstFour) {
    Load({"five-a.mdl", "five-b.mdl"});
    CTestLog log;
    Combine();
    auto lines = log.Take();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string &l) { return l.find("too many seam groups for combine") != l.npos; }),
              1);
    ASSERT_EQ(m_result.m_geoCount, 1u);
    const ModelGeoset &g = m_result.m_geosets[0];
    // Two runs and one welded seam vertex at the first part's place, skinned by bones 2-5.
    ASSERT_EQ(g.vertexCount, 3u);
    Vertex seam = At(g, 2);
    EXPECT_EQ(seam.pos[0], 1.0f);
    EXPECT_EQ(seam.group, 2u);
    EXPECT_EQ(g.groupTransformCounts, (std::vector<u32>{3, 2, 4}));
    EXPECT_EQ(g.palette, (std::vector<u32>{0, 1, 2, 3, 4, 0, 1, 2, 3}));
    EXPECT_EQ(g.indices[0], (std::vector<u16>{0, 2, 0, 1, 2, 1}));
    // Three equal levels: one list, shared by the coarser levels.
    EXPECT_EQ(g.indexCount[1], 6u);
    EXPECT_TRUE(g.indices[1].empty() && g.indices[2].empty());
}

TEST_F(MdlCombineTest, EqualCompiledMaterialsMergeWithTheirConstantsAndBindings) {
    Load({"robe.mdl", "robe.mdl"});
    Combine();
    EXPECT_TRUE(m_result.m_layeredMtls.empty());
    ASSERT_EQ(m_result.m_binaryMtls.size(), 1u);
    ASSERT_EQ(m_result.m_mtlNames.size(), 1u);
    EXPECT_TRUE(EndsWith(m_result.m_mtlNames[0], u"robe.mmat"));
    const ModelBinaryMtl &mtl = m_result.m_binaryMtls[0];
    EXPECT_EQ(mtl.nameIndex, 0u);
    EXPECT_EQ(mtl.textureCount, 1u);
    EXPECT_EQ(mtl.firstConstant, 0u);
    EXPECT_EQ(mtl.endConstant, 2u);
    EXPECT_EQ(mtl.bindingCount, 1u);
    ASSERT_EQ(m_result.m_binaryConstants.size(), 2u);
    EXPECT_EQ(m_result.m_binaryConstants[1].first, 3u);
    EXPECT_EQ(m_result.m_binaryConstants[1].name, "glow");
    ASSERT_EQ(m_result.m_bindings.size(), 1u);
    EXPECT_EQ(m_result.m_bindings[0].hash, 0x9999u);
    EXPECT_EQ(m_result.m_bindings[0].value, 5u);
    ASSERT_EQ(m_result.m_binaryTextures.size(), 1u);
    EXPECT_EQ(m_result.m_binaryTextures[0].nameIndex, 0u);
    EXPECT_EQ(m_result.m_binaryTextures[0].blend, 0u);
    ASSERT_EQ(m_result.m_geoCount, 1u);
    EXPECT_EQ(m_result.m_geosets[0].materialIndex, 0u);
    EXPECT_EQ(m_result.m_geosets[0].indices[0], (std::vector<u16>{0, 1, 2, 3, 4, 5}));
    // The binding keeps its animation; no layer names the other.
    ASSERT_EQ(m_skel->m_texAnimCount, 1u);
    EXPECT_EQ(MdlWord(m_skel->m_texAnims[0].data(), 16), 0x9999u);
}

TEST_F(MdlCombineTest, ABoneCarriesAtMostThirtyActionPoints) {
    for (u32 count : {30u, 31u}) {
        Load({"head.mdl", "body.mdl"});
        m_skel->m_actionPoints.assign(24ull * count, 0);
        for (u32 i = 0; i < count; ++i) {
            PutWord(m_skel->m_actionPoints.data(), 24 * i, i + 1);
            PutWord(m_skel->m_actionPoints.data(), 24 * i + 16, 6);
        }
        m_skel->m_actionPointCount = count;
        CTestLog log;
        Combine();
        if (count == 30) {
            // The tail carries no point now and goes too.
            EXPECT_EQ(m_skel->m_boneCount, 7u);
            EXPECT_EQ(MdlWord(m_skel->m_bones[5].data(), 12), 30u << 8);
            EXPECT_EQ(m_result.m_geoCount, 2u);
        } else {
            // Nothing is combined and the skeleton stays as it was.
            EXPECT_EQ(m_skel->m_boneCount, 9u);
            EXPECT_EQ(m_result.m_geoCount, 0u);
            EXPECT_TRUE(m_result.m_visLists.empty());
            auto lines = log.Take();
            EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                                    [](const std::string &l) { return l.find("cannot be combined") != l.npos; }));
        }
        Release();
    }
}

TEST_F(MdlCombineTest, AnEmitterKeepsItsActionPointInOneByte) {
    // The body's emitter moves to the last bone, behind the skeleton's own points.
    for (u32 before : {255u, 256u}) {
        Load({"head.mdl", "body.mdl"});
        PutWord(m_parts[1]->m_emitters.data(), 0, 8);
        m_skel->m_actionPoints.assign(24ull * before, 0);
        for (u32 i = 0; i < before; ++i) {
            PutWord(m_skel->m_actionPoints.data(), 24 * i, i + 1);
            PutWord(m_skel->m_actionPoints.data(), 24 * i + 16, i / 29);
        }
        m_skel->m_actionPointCount = before;
        CTestLog log;
        Combine();
        if (before == 255) {
            ASSERT_EQ(m_result.m_emitterCount, 1u);
            EXPECT_EQ(MdlWord(m_result.m_emitters.data(), 16), 255u);
        } else {
            EXPECT_EQ(m_result.m_geoCount, 0u);
            EXPECT_EQ(m_result.m_emitterCount, 0u);
            EXPECT_EQ(m_skel->m_boneCount, 9u);
        }
        Release();
    }
}

TEST_F(MdlCombineTest, APartTheCombinationCannotTakeIsLeftOutWhole) {
    struct {
        const char *name;
        void (*spoil)(CModelGeom *body);
    } cases[] = {
        {"bone past the skeleton", [](CModelGeom *b) { b->m_geosets[0].palette[0] = 9; }},
        {"seams out of order", [](CModelGeom *b) { PutWord(b->m_geosets[0].seams.data(), 12, 0); }},
        {"another vertex format", [](CModelGeom *b) { b->m_geosets[0].fvf |= GR_FVF_DIFFUSE; }},
        {"a light on a track", [](CModelGeom *b) { b->m_visLists[0] = {1, 0}; }},
        {"cloth on a missing bone", [](CModelGeom *b) { PutWord(b->m_cloths.data(), 50, 9); }},
        {"emitter on a missing bone", [](CModelGeom *b) { PutWord(b->m_emitters.data(), 0, 9); }},
    };
    for (auto &c : cases) {
        Load({"head.mdl", "body.mdl"});
        c.spoil(m_parts[1]);
        CTestLog log;
        Combine();
        EXPECT_EQ(m_flags, (std::vector<u32>{0x4, 0})) << c.name;
        // The head alone: its skin geoset, nothing of the body.
        EXPECT_EQ(m_result.m_geoCount, 1u) << c.name;
        EXPECT_EQ(m_result.m_clothCount + m_result.m_sClouds, 0u) << c.name;
        auto lines = log.Take();
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                                [](const std::string &l) { return l.find("left out") != l.npos; }))
            << c.name;
        Release();
    }
}

TEST_F(MdlCombineTest, APartOfAnotherSkeletonOrVisibilityLayoutContributesNothing) {
    for (int word : {0, 1}) {
        Load({"head.mdl", "body.mdl"});
        m_parts[0]->m_signature[word] ^= 1;
        Combine();
        EXPECT_EQ(m_flags, (std::vector<u32>{0, 0x8})) << word;
        // The shirt (its material met first, with the cloud) and the torso's skin.
        ASSERT_EQ(m_result.m_geoCount, 2u) << word;
        EXPECT_EQ(m_result.m_geosets[1].vertexCount, 5u) << word;
        Release();
    }
}

TEST_F(MdlCombineTest, ASkeletalInstanceDrawsTheCombinedParts) {
    const Coord3f at{};
    HModel model = ModelCreateSkeletal(Path("skeleton.mdl").c_str(), &at, 0, nullptr);
    std::u16string head = Path("head.mdl"), body = Path("body.mdl");
    const char16_t *files[] = {head.c_str(), body.c_str()};
    CTestLog log;
    ModelSetGeometry(model, 2, files, nullptr);
    EXPECT_TRUE(ModelIsLoaded(model));
    CModel *m = IModelFromHandle(model);
    EXPECT_EQ(m->m_geom->m_geoCount, 2u);
    EXPECT_EQ(m->m_skel->m_boneCount, 8u);
    EXPECT_EQ(m->m_actionPoints.size(), 3u);
    // Paths resolved against each part open as they stand.
    for (const std::string &l : log.Take())
        EXPECT_EQ(l.find("may not open"), std::string::npos) << l;
    // A second build starts again from the skeleton file's own bones.
    ModelSetGeometry(model, 2, files, nullptr);
    EXPECT_EQ(m->m_skel->m_boneCount, 8u);
    EXPECT_EQ(m->m_geom->m_geoCount, 2u);
    // One part is combined too: the composite skeleton's bones are cut down and renumbered.
    const char16_t *one[] = {head.c_str()};
    ModelSetGeometry(model, 1, one, nullptr);
    EXPECT_TRUE(ModelIsLoaded(model));
    EXPECT_TRUE(m->m_geom->m_geometryFlags & MODEL_GEOMETRY_FLAG_COMBINED);
    EXPECT_LT(m->m_skel->m_boneCount, 8u);
    EXPECT_EQ(m->m_geom->m_geoCount, 1u);
    HandleClose(model);
}

}  // namespace
