// Composite models: the parts written by Tools/content/mdl.py (Tests/Data/Model/Combine) combined
// over their composite skeleton, checked against layouts worked out by hand from the fixtures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "Engine/Gr/GrFvf.h"
#include "Engine/Model/MdlAnim.h"
#include "Engine/Model/MdlCombine.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/MdlInst.h"
#include "Engine/Model/MdlObj.h"
#include "Tests/Engine/Gr/GrGeosetFixture.h"
#include "Tests/Engine/Model/MdlCombineParts.h"
#include "Tests/TestSupport.h"

namespace {

using namespace mdlcombine;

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

bool EndsWith(const std::u16string &s, const std::u16string &tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// ---- random part sets ------------------------------------------------------------------------------
// Skeletons and parts made in memory, so that a brute-force reading of the inputs can be held
// against the combined result.

constexpr u32 kBoneId = 1000;  // word 0 of bone b holds kBoneId + b, to find it after compaction

struct RandomInputs {
    CModelSkel skel;
    std::vector<u32> parents;  // one-based, 0 for a root
    std::vector<std::unique_ptr<CModelGeom>> parts;
    std::vector<CModelGeom *> pointers;
};

void AddBones(CModelSkel *skel, const std::vector<u32> &parents, u32 first) {
    for (u32 b = first; b < parents.size(); ++b)
        skel->m_bones.push_back(BoneRecord(kBoneId + b, parents[b]));
    skel->m_boneCount = (u32)skel->m_bones.size();
}

// The skeleton of in->parents, of two visibility tracks.
void InitSkeleton(RandomInputs *in) {
    AddBones(&in->skel, in->parents, 0);
    in->skel.m_name = u"random.mdl";
    in->skel.m_modelSignature = 0x5151;
    in->skel.m_visSignature = 0x6262;
    in->skel.m_visTrackCount = 2;
    in->skel.m_boneSection = 0x100;
}

// A part that fits the skeleton, with the two materials, no objects and empty track lists.
CModelGeom *AddPart(RandomInputs *in) {
    auto g = std::make_unique<CModelGeom>();
    g->m_kind = MDL_KIND_GEOMETRY;
    g->m_name = u"part.mdl";
    g->m_signature[0] = 0x5151;
    g->m_signature[1] = 0x6262;
    g->m_classFlags = 1u << in->parts.size();
    AddMaterials(g.get());
    g->m_visLists.resize(2);
    g->m_visListCount = 2;
    in->pointers.push_back(g.get());
    in->parts.push_back(std::move(g));
    return in->pointers.back();
}

// A geoset of random runs of its groups, seam items drawn from a small pool of ids and three
// levels of random triangles (a coarser level equal to the finer one stores no list).
ModelGeoset RandomGeoset(std::mt19937 &rng, u32 bones, u32 material) {
    ModelGeoset g{};
    g.materialIndex = material;
    g.fvf = SkinnedFvf();
    u32 groups = 1 + rng() % 4;
    for (u32 i = 0; i < groups; ++i) {
        u32 n = 1 + rng() % std::min(4u, bones);
        std::vector<u32> pick;
        while (pick.size() < n) {
            u32 b = rng() % bones;
            if (std::find(pick.begin(), pick.end(), b) == pick.end())
                pick.push_back(b);
        }
        g.groupTransformCounts.push_back(n);
        g.palette.insert(g.palette.end(), pick.begin(), pick.end());
    }
    g.groupCount = groups;
    g.paletteCount = (u32)g.palette.size();
    g.vertexCount = 3 + rng() % 20;
    u32 group = 0;
    for (u32 v = 0; v < g.vertexCount; ++v) {
        if (rng() % 3 == 0)
            group = rng() % groups;
        Vertex x{{(float)(rng() % 50), (float)(rng() % 50), (float)(rng() % 50)},
                 group,
                 {0, 0, (float)(rng() % 2)},
                 {(float)(rng() % 2), 0}};
        PutVertex(&g.vertices, x);
        if (rng() % 4 == 0)
            PutSeam(&g, v, rng() % 5, 7);
    }
    u32 triangles = 1 + rng() % 6;
    g.indexCount[0] = 3 * triangles;
    for (int l = 1; l < 3; ++l)
        g.indexCount[l] = rng() % 3 == 0 ? g.indexCount[l - 1] : 3 * (rng() % (g.indexCount[l - 1] / 3 + 1));
    for (int l = 0; l < 3; ++l)
        if (!l || g.indexCount[l] != g.indexCount[l - 1])
            for (u32 i = 0; i < g.indexCount[l]; ++i)
                g.indices[l].push_back((u16)(rng() % g.vertexCount));
    return g;
}

void MakeRandomInputs(std::mt19937 &rng, RandomInputs *in) {
    CModelSkel &skel = in->skel;
    u32 bones = 3 + rng() % 14;
    // Stored depth first, as skeleton files are: a bone's parent lies on the chain of the bone
    // before it.
    in->parents.assign(bones, 0);
    std::vector<u32> chain;
    for (u32 b = 0; b < bones; ++b) {
        size_t keep = rng() % (chain.size() + 1);
        chain.resize(keep);
        in->parents[b] = keep ? chain.back() + 1 : 0;
        chain.push_back(b);
    }
    InitSkeleton(in);
    skel.m_actionPointCount = rng() % 5;
    skel.m_actionPoints.assign(24ull * skel.m_actionPointCount, 0);
    for (u32 i = 0; i < skel.m_actionPointCount; ++i) {
        u8 *p = skel.m_actionPoints.data() + 24 * i;
        PutWord(p, 0, 0x100 + i);
        PutWord(p, 4, rng() % 100);
        PutWord(p, 16, rng() % bones);
        PutWord(p, 20, rng() % 3);
    }
    u32 parts = 1 + rng() % 4;
    for (u32 p = 0; p < parts; ++p) {
        CModelGeom *g = AddPart(in);
        g->m_geoCount = 1 + rng() % 3;
        for (u32 i = 0; i < g->m_geoCount; ++i) {
            g->m_geosets.push_back(RandomGeoset(rng, bones, rng() % 2));
            if (u32 track = rng() % 3)
                g->m_visLists[track - 1].insert(g->m_visLists[track - 1].end(), {0u, i});
        }
    }
}

u32 TrackOf(const CModelGeom &part, u32 geoset) {
    for (u32 t = 0; t < part.m_visLists.size(); ++t)
        for (size_t k = 0; k + 1 < part.m_visLists[t].size(); k += 2)
            if (part.m_visLists[t][k] == 0 && part.m_visLists[t][k + 1] == geoset)
                return t + 1;
    return 0;
}

std::set<u32> GroupTransforms(const ModelGeoset &g, u32 group) {
    u32 at = 0;
    for (u32 i = 0; i < group; ++i)
        at += g.groupTransformCounts[i];
    return std::set<u32>(g.palette.begin() + at, g.palette.begin() + at + g.groupTransformCounts[group]);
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
    // What a combination made of the result and the skeleton, as bytes to compare.
    std::string Snapshot() const {
        std::string out;
        auto put = [&](const void *p, size_t n) { out.append(static_cast<const char *>(p), n); };
        auto vec = [&](const auto &v) {
            size_t n = v.size();
            put(&n, sizeof n);
            if (n)
                put(v.data(), n * sizeof v[0]);
        };
        const CModelGeom &r = m_result;
        for (u32 w : {r.m_geoCount, r.m_clothCount, r.m_sClouds, r.m_emitterCount, r.m_classFlags,
                      r.m_geometryFlags, r.m_transformCount, m_skel->m_boneCount, m_skel->m_actionPointCount,
                      m_skel->m_texAnimCount, (u32)m_skel->m_boneSection})
            put(&w, 4);
        for (const ModelGeoset &g : r.m_geosets) {
            put(&g.materialIndex, 4);
            put(g.indexCount, sizeof g.indexCount);
            vec(g.vertices);
            for (const auto &l : g.indices)
                vec(l);
            vec(g.palette);
            vec(g.groupTransformCounts);
        }
        vec(r.m_layeredMtls);
        vec(r.m_layerTexNames);
        vec(r.m_cloths);
        vec(r.m_clouds);
        vec(r.m_emitters);
        for (const auto &n : r.m_textureNames)
            vec(n);
        for (const auto &l : r.m_visLists)
            vec(l);
        for (const auto &b : m_skel->m_bones)
            vec(b);
        vec(m_skel->m_actionPoints);
        return out;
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
    Load({"head.mdl"});
    Combine();
    const std::string alone = Snapshot();
    Release();
    // Offsets in the sleeve: groups at 46, transforms at 50, the collider's transform at 158.
    struct {
        const char *name;
        void (*spoil)(CModelGeom *body);
    } cases[] = {
        {"bone past the skeleton", [](CModelGeom *b) { b->m_geosets[0].palette[0] = 9; }},
        {"seams out of order", [](CModelGeom *b) { PutWord(b->m_geosets[0].seams.data(), 12, 0); }},
        {"seam past the vertices", [](CModelGeom *b) { PutWord(b->m_geosets[0].seams.data(), 12, 99); }},
        {"another vertex format", [](CModelGeom *b) { b->m_geosets[0].fvf |= GR_FVF_DIFFUSE; }},
        {"no normal", [](CModelGeom *b) { b->m_geosets[0].fvf &= ~GR_FVF_NORMAL; }},
        {"group of five", [](CModelGeom *b) {
             b->m_geosets[0].groupTransformCounts[0] = 5;
             b->m_geosets[0].palette.insert(b->m_geosets[0].palette.begin(), {0, 1, 4});
         }},
        {"palette left over", [](CModelGeom *b) { b->m_geosets[0].palette.push_back(0); }},
        {"material past the tables", [](CModelGeom *b) { b->m_geosets[0].materialIndex = 9; }},
        {"a light on a track", [](CModelGeom *b) { b->m_visLists[0] = {1, 0}; }},
        {"an unknown track entry", [](CModelGeom *b) { b->m_visLists[0] = {7, 0}; }},
        {"a track entry past the geosets", [](CModelGeom *b) { b->m_visLists[0] = {0, 5}; }},
        {"more tracks than the skeleton", [](CModelGeom *b) { b->m_visLists.resize(2); b->m_visLists.push_back({0, 1}); }},
        {"lights", [](CModelGeom *b) { b->m_lightCount = 1; }},
        {"lightnings", [](CModelGeom *b) { b->m_lightningCount = 1; }},
        {"streaks", [](CModelGeom *b) { b->m_streakSystemCount = 1; }},
        {"cloth on a missing bone", [](CModelGeom *b) { PutWord(b->m_cloths.data(), 50, 9); }},
        {"collider on a missing bone", [](CModelGeom *b) { PutWord(b->m_cloths.data(), 158, 9); }},
        {"cloth groups short of its transforms", [](CModelGeom *b) { PutWord(b->m_cloths.data(), 46, 1); }},
        {"emitter on a missing bone", [](CModelGeom *b) { PutWord(b->m_emitters.data(), 0, 9); }},
        {"cloud on a missing bone", [](CModelGeom *b) { PutWord(b->m_clouds.data(), 4, 9); }},
        {"cloud of negative scale", [](CModelGeom *b) { PutWord(b->m_clouds.data(), 16, 0xBF800000); }},
    };
    for (auto &c : cases) {
        Load({"head.mdl", "body.mdl"});
        c.spoil(m_parts[1]);
        CTestLog log;
        Combine();
        EXPECT_EQ(m_flags, (std::vector<u32>{0x4, 0})) << c.name;
        // The head alone, exactly as without the body.
        EXPECT_EQ(Snapshot(), alone) << c.name;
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

TEST_F(MdlCombineTest, RandomPartSetsAgreeWithABruteForceReading) {
    std::mt19937 rng(73);
    const unsigned groupAt = MdlFvfComponentOffset(SkinnedFvf(), GR_FVF_GROUP);
    for (int trial = 0; trial < 200; ++trial) {
        SCOPED_TRACE(trial);
        RandomInputs in;
        MakeRandomInputs(rng, &in);
        const u32 bones = in.skel.m_boneCount;
        const std::vector<u8> points = in.skel.m_actionPoints;
        // The inputs as the combination must read them: each geoset's set by material and track
        // in the order first met, and the first place each seam id is met, walking sets in order.
        std::vector<std::pair<u32, u32>> keys;
        std::vector<std::vector<std::pair<u32, u32>>> members;  // per set: (part, geoset)
        for (u32 p = 0; p < in.parts.size(); ++p)
            for (u32 i = 0; i < in.parts[p]->m_geoCount; ++i) {
                std::pair<u32, u32> key{in.parts[p]->m_geosets[i].materialIndex, TrackOf(*in.parts[p], i)};
                size_t s = std::find(keys.begin(), keys.end(), key) - keys.begin();
                if (s == keys.size()) {
                    keys.push_back(key);
                    members.emplace_back();
                }
                members[s].push_back({p, i});
            }
        std::map<u32, Vertex> firstSeam;
        std::map<u32, std::set<u32>> seamBones;  // every transform of every occurrence
        for (const auto &set : members)
            for (auto [p, i] : set) {
                const ModelGeoset &g = in.parts[p]->m_geosets[i];
                for (u32 k = 0; k < g.seamCount; ++k) {
                    u32 v = MdlWord(g.seams.data(), 12 * k), id = MdlWord(g.seams.data(), 12 * k + 4);
                    firstSeam.emplace(id, At(g, v));
                    for (u32 t : GroupTransforms(g, At(g, v).group))
                        seamBones[id].insert(t);
                }
            }

        m_flags.assign(in.parts.size(), 0xDEAD);
        CTestLog log;
        MdlCombineGeometry(&m_result, (unsigned)in.parts.size(), in.pointers.data(), &in.skel,
                           std::vector<u32>(6, 0).data(), m_flags.data());
        std::string logged;
        for (const std::string &l : log.Take())
            logged += l + "\n";
        for (u32 p = 0; p < in.parts.size(); ++p)
            ASSERT_EQ(m_flags[p], 1u << p) << logged;
        ASSERT_EQ(m_result.m_geoCount, keys.size()) << logged;

        // Kept bones in their order, each found by its first word; real transforms count up.
        std::vector<u32> kept, transformBone;
        for (const std::vector<u8> &rec : in.skel.m_bones) {
            u32 old = MdlWord(rec.data(), 0) - kBoneId;
            ASSERT_LT(old, bones);
            ASSERT_TRUE(kept.empty() || old > kept.back());
            kept.push_back(old);
            if (!(MdlWord(rec.data(), 12) & 0x10000000))
                transformBone.push_back(old);
        }
        ASSERT_EQ(m_result.m_transformCount, transformBone.size());

        // Used: what a vertex group of the result names, and the bones carrying action points.
        std::set<u32> skinning, used;
        for (const ModelGeoset &g : m_result.m_geosets)
            for (u32 t : g.palette) {
                ASSERT_LT(t, transformBone.size());
                skinning.insert(transformBone[t]);
            }
        // A real transform no group names comes only from a seam none of whose bones was in use.
        std::set<u32> anySeam;
        for (const auto &[id, ts] : seamBones)
            anySeam.insert(ts.begin(), ts.end());
        used = skinning;
        for (u32 b : transformBone) {
            EXPECT_TRUE(skinning.count(b) || anySeam.count(b)) << b;
            used.insert(b);
        }
        for (u32 i = 0; i < points.size() / 24; ++i)
            used.insert(MdlWord(points.data(), 24 * i + 16));
        std::set<u32> closure;
        for (u32 b : used)
            for (u32 a = b + 1; a; a = in.parents[a - 1])
                closure.insert(a - 1);
        EXPECT_EQ(std::vector<u32>(closure.begin(), closure.end()), kept);

        // Pop counts, replayed on a stack, give back every kept bone's own parent; the stack ends
        // as deep as the bone section says; each bone counts the action points on it, which
        // follow in bone order.
        std::vector<u32> stack;
        size_t point = 0;
        for (u32 k = 0; k < kept.size(); ++k) {
            u32 flags = MdlWord(in.skel.m_bones[k].data(), 12);
            u32 pop = flags & 0xFF;
            ASSERT_LE(pop, stack.size());
            stack.resize(stack.size() - pop);
            u32 parent = stack.empty() ? 0 : stack.back() + 1;
            EXPECT_EQ(parent, in.parents[kept[k]]) << k;
            stack.push_back(kept[k]);
            u32 carried = (flags >> 8) & 0xFF;
            for (u32 c = 0; c < carried; ++c, ++point)
                EXPECT_EQ(MdlWord(in.skel.m_actionPoints.data(), 24 * point + 16), kept[k]);
        }
        EXPECT_EQ((u32)in.skel.m_boneSection, 0x100u | (u32)stack.size());
        EXPECT_EQ(point, points.size() / 24);
        EXPECT_EQ(in.skel.m_actionPointCount, points.size() / 24);

        for (u32 s = 0; s < keys.size(); ++s) {
            const ModelGeoset &out = m_result.m_geosets[s];
            // One result material per set, in set order, with the content of the part's.
            ASSERT_EQ(out.materialIndex, s);
            EXPECT_EQ(m_result.m_layeredMtls[s].flags, 0x10u + keys[s].first);
            // Every level as long as the parts' levels together.
            for (int l = 0; l < 3; ++l) {
                u32 sum = 0;
                for (auto [p, i] : members[s])
                    sum += in.parts[p]->m_geosets[i].indexCount[l];
                EXPECT_EQ(out.indexCount[l], sum) << l;
            }
            // Each source vertex the triangles reach lands on one output vertex at every level,
            // whose group holds the source group's transforms (a seam vertex: at most four of those
            // its occurrences name) and whose other bytes are the source's (a seam vertex: the
            // position and normal first met for its id).
            std::map<std::pair<u32, u32>, u32> landed;
            u32 offset[3] = {};
            for (u32 m = 0; m < members[s].size(); ++m) {
                const ModelGeoset &src = in.parts[members[s][m].first]->m_geosets[members[s][m].second];
                std::map<u32, u32> seamId;
                for (u32 k = 0; k < src.seamCount; ++k)
                    seamId[MdlWord(src.seams.data(), 12 * k)] = MdlWord(src.seams.data(), 12 * k + 4);
                for (int l = 0; l < 3; ++l) {
                    int from = l;
                    while (from && src.indexCount[from] == src.indexCount[from - 1])
                        --from;
                    int to = l;
                    while (to && out.indexCount[to] == out.indexCount[to - 1])
                        --to;
                    for (u32 k = 0; k < src.indexCount[l]; ++k) {
                        u32 sv = src.indices[from][k], ov = out.indices[to][offset[l] + k];
                        ASSERT_LT(ov, out.vertexCount);
                        auto [it, fresh] = landed.emplace(std::make_pair(m, sv), ov);
                        EXPECT_EQ(it->second, ov);
                        if (!fresh)
                            continue;
                        Vertex a = At(src, sv), b = At(out, ov);
                        std::set<u32> got;
                        for (u32 t : GroupTransforms(out, b.group))
                            got.insert(transformBone[t]);
                        auto seam = seamId.find(sv);
                        if (seam == seamId.end()) {
                            EXPECT_EQ(got, GroupTransforms(src, a.group));
                            std::vector<u8> x(src.vertices.begin() + kStride * sv,
                                              src.vertices.begin() + kStride * (sv + 1));
                            std::vector<u8> y(out.vertices.begin() + kStride * ov,
                                              out.vertices.begin() + kStride * (ov + 1));
                            PutWord(x.data(), groupAt, 0);
                            PutWord(y.data(), groupAt, 0);
                            EXPECT_EQ(x, y);
                        } else {
                            EXPECT_LE(got.size(), 4u);
                            for (u32 t : got)
                                EXPECT_TRUE(seamBones[seam->second].count(t));
                            const Vertex &first = firstSeam[seam->second];
                            EXPECT_EQ(memcmp(b.pos, first.pos, 12), 0);
                            EXPECT_EQ(memcmp(b.normal, first.normal, 12), 0);
                            EXPECT_EQ(memcmp(b.uv, a.uv, 8), 0);
                        }
                    }
                }
                for (int l = 0; l < 3; ++l)
                    offset[l] += src.indexCount[l];
            }
        }
        m_result.Reset();
        m_result.m_geometryFlags = 0;
    }
}

TEST_F(MdlCombineTest, MoreThan256GroupsInASetAreLoggedOnceAndTheCombinationGoesOn) {
    // Twenty root bones give 300 distinct groups of one to three transforms; two sets hold them.
    RandomInputs in;
    in.parents.assign(20, 0);
    InitSkeleton(&in);
    std::vector<std::vector<u32>> groups;
    for (u32 a = 0; a < 20; ++a)
        groups.push_back({a});
    for (u32 a = 0; a < 20; ++a)
        for (u32 b = a + 1; b < 20; ++b)
            groups.push_back({a, b});
    for (u32 a = 1; groups.size() < 300; ++a)
        for (u32 b = a + 1; b < 20 && groups.size() < 300; ++b)
            groups.push_back({0, a, b});
    CModelGeom *part = AddPart(&in);
    for (u32 material = 0; material < 2; ++material) {
        ModelGeoset g{};
        g.materialIndex = material;
        g.fvf = SkinnedFvf();
        for (u32 i = 0; i < groups.size(); ++i) {
            PutVertex(&g.vertices, {{(float)i, 0, 0}, i, {0, 0, -1}, {0, 0}});
            g.groupTransformCounts.push_back((u32)groups[i].size());
            g.palette.insert(g.palette.end(), groups[i].begin(), groups[i].end());
        }
        g.vertexCount = g.groupCount = (u32)groups.size();
        g.paletteCount = (u32)g.palette.size();
        for (int l = 0; l < 3; ++l)
            g.indexCount[l] = 3;
        g.indices[0] = {0, 150, 299};
        part->m_geosets.push_back(std::move(g));
    }
    part->m_geoCount = 2;
    CTestLog log;
    m_flags.assign(1, 0);
    MdlCombineGeometry(&m_result, 1, in.pointers.data(), &in.skel, std::vector<u32>(6, 0).data(),
                       m_flags.data());
    auto lines = log.Take();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string &l) { return l.find("Too many groups for '") != l.npos; }),
              1);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [](const std::string &l) { return l.find("random.mdl") != l.npos; }));
    ASSERT_EQ(m_result.m_geoCount, 2u);
    for (const ModelGeoset &g : m_result.m_geosets) {
        EXPECT_EQ(g.groupCount, 300u);
        EXPECT_EQ(At(g, 299).group, 299u);
    }
}

TEST_F(MdlCombineTest, ActionPointsStayWhereTheUncompactedSkeletonPutsThem) {
    // The fixture skeleton: one-based parents, bone i keyed to (i, k, 0) at tick 10k, k < i.
    const u32 parents[9] = {0, 1, 1, 3, 4, 3, 6, 3, 3};
    auto expected = [&](u32 bone, Coord3f local, i32 ticks) {
        for (u32 b = bone + 1; b; b = parents[b - 1]) {
            u32 i = b - 1;
            if (!i)
                continue;
            local.x += (float)i;
            local.y += (float)std::min<i32>(ticks / 10, (i32)i - 1);
        }
        return local;
    };
    const Coord3f at{};
    HModel model = ModelCreateSkeletal(Path("skeleton.mdl").c_str(), &at, 0, nullptr);
    std::u16string head = Path("head.mdl"), body = Path("body.mdl");
    const char16_t *files[] = {head.c_str(), body.c_str()};
    ModelSetGeometry(model, 2, files, nullptr);
    ASSERT_TRUE(ModelIsLoaded(model));
    CModel *m = IModelFromHandle(model);
    // Track 2 names the point of key 0x1111 (after the sort the emitter's point precedes it);
    // keys at 0 and 20 turn it off at tick 20.
    for (CModelSkel *s : {m->m_skel, m->m_skel->m_lineage[0]}) {
        ASSERT_EQ(s->m_visTrackCount, 2u);
        std::vector<u8> &track = s->m_visTracks[1];
        track.assign(20, 0);
        PutWord(track.data(), 0, 1);
        PutWord(track.data(), 4, 2);
        PutWord(track.data(), 8, 1);  // on until the key at 20
        PutWord(track.data(), 16, 20);
    }
    ModelPlaySequence(model, 1, MODEL_PLAY_NO_FADE);
    TArray<HGrModel> list;
    i32 time = 0;
    for (i32 step : {10, 20}) {
        time += step;
        ModelFrameUpdate((float)step / 100000.0f);
        ModelUpdate(model, (float)step / 100000.0f, &list, 0);
        struct {
            u32 key, bone;
            Coord3f local;
        } points[] = {{0x1111, 6, {1, 2, 3}}, {0x2222, 8, {4, 5, 6}}};
        for (auto &p : points) {
            TArray<Coord3f> got;
            ModelGetActionPoints(model, p.key, &got, nullptr);
            ASSERT_EQ(got.Count(), 1u);
            Coord3f want = expected(p.bone, p.local, time);
            EXPECT_NEAR(got[0].x, want.x, 1e-4f) << time << " " << p.key;
            EXPECT_NEAR(got[0].y, want.y, 1e-4f) << time << " " << p.key;
            EXPECT_NEAR(got[0].z, want.z, 1e-4f) << time << " " << p.key;
        }
        for (const ModelActionPointPose &pose : m->m_actionPoints)
            EXPECT_EQ(pose.active != 0, pose.key != 0x1111 || time < 20) << time << " " << pose.key;
    }
    HandleClose(model);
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
