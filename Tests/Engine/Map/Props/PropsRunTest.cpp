// Props at run time on fake model calls: selection, model creation, passes, fading, colours,
// variants, visualisation modes and placements.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "Base/File/File.h"
#include "Base/Os/ByteOrder.h"
#include "Engine/Map/Props/PropsInt.h"
#include "Engine/Map/Services/MapProcs.h"
#include "Tests/TestSupport.h"

namespace {

// ---- payloads ---------------------------------------------------------------------------------------
struct Bytes {
    // Values are appended low byte first, and each call returns the builder so that calls can be
    // chained. U16(0x1234) adds 34 12, and F32(1.0f) adds its bit pattern as 00 00 80 3F.
    std::string s;
    Bytes &U8(unsigned v) { s.push_back((char)v); return *this; }
    Bytes &U16(unsigned v) { return U8(v & 0xFF).U8(v >> 8); }
    Bytes &U32(u32 v) { return U16(v & 0xFFFF).U16(v >> 16); }
    Bytes &F32(float v) { return U32(std::bit_cast<u32>(v)); }
};

// One prop as a test writes it. file is an index into the name list that Load builds, not an
// archive file id.
struct Placed {
    unsigned file;
    float x, y, z;
    u8 scale;  // code: 128 is about 1.0039, 124 is 0.9729...
    u8 flags;
};

std::u16string ArchiveName(u32 fileId) {
    char16_t path[3];
    FileMakeArchivePath(fileId, path);
    return std::u16string(path, 2);
}

// Each name gets its own null, and one more null after the last forms the empty name that ends the
// list.
std::u16string Names(const std::vector<std::u16string> &names) {
    std::u16string out;
    for (const auto &name : names) {
        out += name;
        out.push_back(0);
    }
    out.push_back(0);
    return out;
}

// Writes the prop records, then section 4 with the ids and section 6 with the textures, then the
// end byte. Both sections are written even when empty, with a count of zero.
std::string Stripped(const std::vector<Placed> &props,
                     const std::vector<std::pair<unsigned, unsigned>> &ids,
                     const std::vector<std::pair<unsigned, unsigned>> &textures) {
    Bytes b;
    b.U32(PROPS_MAGIC).U8(17).U8(0).U16((unsigned)props.size());
    for (const Placed &p : props)
        b.U16(p.file).F32(p.x).F32(p.y).F32(p.z).U8(0).U8(0).U8(0).U8(p.scale).U8(p.flags).U8(0);
    // The pairs of the two sections run in opposite order: an id comes before its prop here, while
    // a prop comes before its texture name in section 6.
    b.U8(4).U16((unsigned)ids.size());
    for (auto [id, prop] : ids)
        b.U16(id).U16(prop);
    b.U8(6).U8(0).U16((unsigned)textures.size());
    for (auto [prop, name] : textures)
        b.U16(prop).U16(name);
    b.U8(255);
    return b.s;
}

// No model file has collision data: every prop loads with partition radius 200.
BOOL NoFileExists(u32) { return TRUE; }
// A null handle will do, because NoSummary ignores it and leaves both lists empty.
HFile NoFileOpen(const char16_t *, unsigned *) { return nullptr; }
void NoSummary(HFile, TArray<ModelPathRecord> *, TArray<ModelCylinderRecord> *) {}
void NoClose(HFile) {}
const PropsModelCalls s_fileCalls = {NoFileExists, NoFileOpen, NoSummary, NoClose};

// ---- fake models -------------------------------------------------------------------------------------
struct FakeModel {
    // What the run-time code did to one model, in call order. The vectors keep repeated calls, so
    // a test can also prove that a call was not made; the plain fields hold the last value set.
    std::u16string file;
    u32 createFlags = 0;
    HGrTexture blitTexs[MODEL_NUM_TEX_BLITIDS] = {};
    std::vector<float> updates;  // elapsed seconds of each update
    std::vector<u32> updateFlags;
    std::vector<u32> opacities;
    std::vector<u32> effects;
    std::vector<u32> debugModes;
    std::vector<std::pair<u32, u32>> sequences;
    std::vector<unsigned> restored;
    std::vector<std::pair<unsigned, HGrTexture>> blits;
    float impostorDistance = 0;
    float scale = 1;
    u32 layer = 0;
    Coord3f position{};
};

// The record and the settings of one test. Tests change the answers between frames to act out a
// texture that appears or a prop that starts to occlude.
struct Fakes {
    std::vector<FakeModel> models;  // handle n is index n - 1
    std::vector<std::u16string> texturesLoaded;
    std::vector<void *> closed;
    std::vector<void *> duplicated;
    std::vector<std::string> adjusted;
    unsigned boundsRead = 0;
    // What every model of a file answers.
    float radius = 50, height = 100, base = 0;
    u32 geometryFlags = 0;
    unsigned grPerModel = 2;
    // Graphics models the camera ray hits (model index, 0-based).
    std::vector<unsigned> occluders;
    // Slots whose colour texture exists.
    BOOL slot1 = TRUE, slot2 = FALSE;
    HGrTexture sceneTarget = nullptr;
};
// Points to the fixture's m_fakes from SetUp to TearDown. The fake calls are plain functions
// without a context argument and reach the running test through it.
Fakes *s_fakes;

FakeModel &Model(HModel model) {
    // A null handle wraps round to a huge index, and at() throws on it. The reference is valid
    // until the next FakeCreate, which may move the vector.
    return s_fakes->models.at((uintptr_t)model - 1);
}
HGrTexture Tex(uintptr_t n) {
    // Texture n is 0x5000 + n, a number and not a real object. Slots 1 and 2 give textures 1 and
    // 2, and textures loaded by name start at 101, so the two kinds stay apart.
    return (HGrTexture)(0x5000 + n);
}

HModel FakeCreate(const char16_t *name, const Coord3f *position, u32 flags,
                  const HGrTexture blitTexs[MODEL_NUM_TEX_BLITIDS]) {
    FakeModel m;
    m.file = name;
    m.createFlags = flags;
    m.position = *position;
    // Copied by value, because the caller closes its gathered textures after the creation.
    for (unsigned i = 0; i < MODEL_NUM_TEX_BLITIDS; ++i)
        m.blitTexs[i] = blitTexs[i];
    s_fakes->models.push_back(m);
    // The size after the push is the handle, so the first model is 1 and no model gets a null
    // handle.
    return (HModel)(uintptr_t)s_fakes->models.size();
}
void FakePlay(HModel model, u32 id, u32 flags) { Model(model).sequences.push_back({id, flags}); }
void FakeGetTexture(HModel, unsigned slot, HGrTexture *blitTex, HGrTexture *) {
    // Slots other than 1 and 2 have no colour texture. The settings are read at each call, so a
    // test can add or remove a texture after the model was created.
    BOOL has = slot == 1 ? s_fakes->slot1 : slot == 2 ? s_fakes->slot2 : FALSE;
    *blitTex = has ? Tex(slot) : nullptr;
}
void FakeRestore(HModel model, unsigned slot) { Model(model).restored.push_back(slot); }
void FakeSetBlit(HModel model, unsigned slot, HGrTexture t) { Model(model).blits.push_back({slot, t}); }
void FakeImpostor(HModel model, float d) { Model(model).impostorDistance = d; }
void FakeEffect(HModel model, u32 key) { Model(model).effects.push_back(key); }
void FakeDebugMode(HModel model, u32 mode) { Model(model).debugModes.push_back(mode); }
void FakeBounds(HModel, unsigned, float *radius, float *height, float *base) {
    // Counted to show that props sharing a file share one reading of its bounds.
    ++s_fakes->boundsRead;
    *radius = s_fakes->radius, *height = s_fakes->height, *base = s_fakes->base;
}
u32 FakeGeometryFlags(HModel) { return s_fakes->geometryFlags; }
int FakePosition(HModel model, const Coord3f *p, const Coord3f *, const Coord3f *) {
    Model(model).position = *p;
    return 0;
}
void FakeScale(HModel model, float s) { Model(model).scale = s; }
void FakeLayer(HModel model, u32 layer) { Model(model).layer = layer; }
u32 FakeUpdate(HModel model, float seconds, TArray<HGrModel> *list, u32 flags) {
    Model(model).updates.push_back(seconds);
    Model(model).updateFlags.push_back(flags);
    // The graphics handle holds the model's handle above the low 8 bits and its own number below.
    // Model 2 gives 0x200 and 0x201, which lets FakeRay find the owner again.
    for (unsigned i = 0; i < s_fakes->grPerModel; ++i)
        list->Add((HGrModel)(((uintptr_t)model << 8) | i));
    return 0;
}
void FakeOpacity(HModel model, u32 opacity) { Model(model).opacities.push_back(opacity); }
u32 FakeRay(HGrModel gr, const Coord3f *, const Coord3f *, float, float *dist, u32) {
    // Undoes the packing of FakeUpdate: 0x201 >> 8 is handle 2, which is index 1. All graphics
    // models of a listed model therefore count as hit.
    unsigned index = (unsigned)(((uintptr_t)gr >> 8) - 1);
    if (std::find(s_fakes->occluders.begin(), s_fakes->occluders.end(), index) ==
        s_fakes->occluders.end())
        return 0;
    *dist *= 0.5f;
    return 1;
}
HGrTexture FakeTextureFromFile(const char16_t *name, u32) {
    // The name is recorded before the number is taken, so the first texture loaded is Tex(101).
    s_fakes->texturesLoaded.emplace_back(name);
    return Tex(100 + s_fakes->texturesLoaded.size());
}
void FakeAdjust(HGrTexture t, float b, float c, float h, float s, float v) {
    char line[128];
    // The line starts with the texture's number, and %g drops trailing zeros, so texture 1 with
    // 0.5, 1, 2, 3, 4 reads "1:0.5,1,2,3,4".
    snprintf(line, sizeof line, "%u:%g,%g,%g,%g,%g", (unsigned)((uintptr_t)t - 0x5000), b, c, h,
             s, v);
    s_fakes->adjusted.push_back(line);
}
HGrTexture FakeSceneTarget() { return s_fakes->sceneTarget; }
void *FakeDuplicate(void *h) {
    s_fakes->duplicated.push_back(h);
    // Returning the same handle lets a test compare it with the prop's own. The recorded call is
    // what shows that a reference was taken.
    return h;
}
void FakeClose(void *h) { s_fakes->closed.push_back(h); }

// The entries are positional, so their order must follow the members of PropsRunCalls.
const PropsRunCalls s_runCalls = {
    FakeCreate,  FakePlay,     FakeGetTexture,    FakeRestore,         FakeSetBlit,
    FakeImpostor, FakeEffect,  FakeDebugMode,     FakeBounds,          FakeGeometryFlags,
    FakePosition, FakeScale,   FakeLayer,         FakeUpdate,          FakeOpacity,
    FakeRay,     FakeTextureFromFile, FakeAdjust, FakeSceneTarget,     FakeDuplicate,
    FakeClose,
};

// ---- the map's visibility rows at the props' level (50 bits, 2 words a row) -------------------------
std::vector<u32> s_rows[2];
HGrTextureCubeTag__ *s_cube;

const u32 *FakeVisLevel(unsigned type, unsigned level, const u32 **end) {
    // The props ask for level 3 alone, and any other level fails the running test.
    EXPECT_EQ(level, 3u);
    // The low bit of type picks the rows: 0 for the main pass, 1 for the background pass. Empty
    // rows are answered with null for both pointers, which the props must take as nothing visible.
    std::vector<u32> &rows = s_rows[type & 1];
    *end = rows.empty() ? nullptr : rows.data() + rows.size();
    return rows.empty() ? nullptr : rows.data();
}
HGrTextureCubeTag__ *FakeCubeAt(const Coord3f *) { return s_cube; }
BOOL FakeRect(float rect[4]) {
    // The same square that Load passes to PropsImport: 12,288 units a side, or 8 x 8 cells of
    // 1,536.
    rect[0] = rect[1] = -6144;
    rect[2] = rect[3] = 6144;
    return TRUE;
}
u32 FakeMission() { return 0; }
const MsMapProcs s_procs = {FakeRect, FakeMission, FakeVisLevel, FakeCubeAt, nullptr};

// Every bit of 50 rows, or none.
std::vector<u32> AllRows(bool on) {
    return std::vector<u32>(100, on ? ~0u : 0u);
}

class PropsRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        s_fakes = &m_fakes;
        // Every cell starts out visible to both passes, so a test changes the rows only when
        // visibility is its subject.
        s_rows[0] = AllRows(true);
        s_rows[1] = AllRows(true);
        s_cube = nullptr;
        PropsSetModelCalls(&s_fileCalls);
        PropsSetRunCalls(&s_runCalls);
        MsSetMapProcs(&s_procs);
    }
    void TearDown() override {
        // The props go while the fake calls and s_fakes are still in place, because handles closed
        // through FakeClose are recorded in s_fakes.
        if (m_props)
            PropsDestroy(m_props);
        PropsSetModelCalls(nullptr);
        PropsSetRunCalls(nullptr);
        MsSetMapProcs(nullptr);
        s_fakes = nullptr;
    }

    // Props of files 0x100 (index 0), 0x101 (1) and a disk path (2); texture name index 3.
    Props *Load(const std::vector<Placed> &placed,
                const std::vector<std::pair<unsigned, unsigned>> &ids = {},
                const std::vector<std::pair<unsigned, unsigned>> &textures = {}) {
        // Kept in a member so that the names live on after Load returns, together with the props
        // imported from them.
        m_names = Names({ArchiveName(0x100), ArchiveName(0x101), u"models/disk.mdl",
                         ArchiveName(0x200)});
        std::string stripped = Stripped(placed, ids, textures);
        TArray<u8> bloated;
        // The bloat reads its models through s_fileCalls, so SetUp must have installed them.
        EXPECT_TRUE(PropsBloat((u32)stripped.size(), stripped.data(), m_names.c_str(), nullptr,
                               &bloated));
        const Rect2f rect{-6144, -6144, 6144, 6144};
        m_props = PropsImport(&rect, bloated.Count(), bloated.Ptr(), m_names.c_str(), FALSE);
        EXPECT_NE(m_props, nullptr);
        return m_props;
    }
    // The default range is far larger than the map, so distance excludes no prop unless a test
    // asks for it.
    void Update(Coord3f camera, Coord3f target, float range = 1e9f) {
        PropsUpdate(m_props, &camera, &target, range);
    }
    // The main pass; answers the graphics models it appended.
    unsigned Render(float seconds, u32 frameId, TArray<HGrModel> *second = nullptr) {
        // The list is new on each call, so the answer counts this pass alone: two for each prop
        // with a model, unless grPerModel is changed.
        TArray<HGrModel> models;
        PropsRender(m_props, FALSE, seconds, frameId, &models, second);
        return models.Count();
    }
    std::vector<u32> Indices(const TArray<IProps::Prop *> &list) {
        std::vector<u32> out;
        for (const IProps::Prop *prop : list)
            out.push_back(prop->index);
        return out;
    }
    FakeModel &ModelOf(unsigned index) {
        // Usable only once a render has created the model. Before that the check fails and Model
        // throws on the null handle.
        HModel model = m_props->propArray[index]->model;
        EXPECT_NE(model, nullptr);
        return Model(model);
    }

    Fakes m_fakes;
    Props *m_props = nullptr;
    std::u16string m_names;
};

using U = std::vector<u32>;

}  // namespace

// ---- creation and selection ---------------------------------------------------------------------------
TEST_F(PropsRunTest, DetailLevelsSetTheDistanceAndCellRadius) {
    // The cell radius is the distance divided by the cell size: 21504 / 1536 = 14 and 36864 / 1536
    // = 24. Levels outside 1 and 2 go to the nearer one, so 0 acts as 1 and 7 as 2.
    struct {
        unsigned level;
        float distance;
        u32 radius;
    } cases[] = {{1, 21504, 14}, {2, 36864, 24}, {0, 21504, 14}, {7, 36864, 24}};
    const Rect2f rect{-6144, -6144, 6144, 6144};
    for (const auto &c : cases) {
        PropsSetDetailLevel(c.level);
        Props *props = PropsCreate(&rect);
        ASSERT_NE(props, nullptr);
        EXPECT_EQ(props->detailDistance, c.distance) << c.level;
        EXPECT_EQ(props->cellRadius, c.radius) << c.level;
        EXPECT_EQ(props->visMode, 6u);
        EXPECT_EQ(props->frameCounter, 1u);
        // Both tables start with entry 0, which stands for no adjustment and no variant, so the
        // first real entry gets index 1.
        EXPECT_EQ(props->colorTable.Count(), 1u);
        EXPECT_EQ(props->variantTable.Count(), 1u);
        PropsDestroy(props);
    }
    // The level is not part of a Props and outlives this test, so it is set back for the tests
    // that follow.
    PropsSetDetailLevel(1);
}

TEST_F(PropsRunTest, UpdateListsEachVisiblePropOnce) {
    // Cells are 1,536 units; the camera at (100, 100) stands in cell (4, 3) (rows count down from
    // the top edge). Prop 1 straddles a cell edge; prop 2 is 3 cells away; prop 3 is unpartitioned.
    Load({{0, 100, 100, 0, 128, 0},
          {0, 1536, 100, 0, 128, 0},
          {0, 100 - 3 * 1536, 100, 0, 128, 0},
          {0, -5000, -5000, 0, 128, PR_FLAG_UNPARTITIONED}});
    // Background rows only for the camera's own cell. The camera's tile (65, 62) puts the window's
    // origin at (2, 1) in 32-tile blocks: a cell's bit is its column + 20 of row + 22.
    s_rows[1] = AllRows(false);
    // For the camera's cell this is row 3 + 22 = 25 and bit 4 + 20 = 24, so word 25 * 2 + 0 = 50
    // gets bit 24.
    s_rows[1][(3 + 22) * 2 + (4 + 20) / 32] |= 1u << ((4 + 20) % 32);
    Update({100, 100, -500}, {100, 1100, 0});
    // Prop 2 stands at x = -4508, in column 1, and so comes before the props near column 4. The
    // unpartitioned prop comes after those found through cells.
    EXPECT_EQ(Indices(m_props->mainList), (U{2, 0, 1, 3}));
    EXPECT_EQ(Indices(m_props->backgroundList), (U{0, 1, 3}));
    for (IProps::Prop *prop : m_props->mainList)
        EXPECT_EQ(prop->mainStamp, m_props->updateStamp);
    // The first cell found has bit 0 alone, the main pass, because the background rows hold just
    // the camera's cell.
    EXPECT_EQ(m_props->partition.m_results[0]->m_visFlags, 1u);

    // A range of one cell: the camera's cell and one before it on each axis.
    Update({100, 100, -500}, {100, 1100, 0}, 1536);
    // 1536 / 1536 = 1 cell, which leaves out prop 2, three columns away.
    EXPECT_EQ(m_props->cellRadius, 1u);
    EXPECT_EQ(Indices(m_props->mainList), (U{0, 1, 3}));

    // No visible cell: the unpartitioned prop is still offered to both passes, also once its model
    // has placed it in the partition.
    s_rows[0].clear();
    s_rows[1] = std::vector<u32>(3, ~0u);  // rows that end early hold no bits past their end
    Update({-5000, -5000, -500}, {-5000, -4000, 0});
    EXPECT_EQ(Indices(m_props->mainList), (U{3}));
    EXPECT_EQ(Indices(m_props->backgroundList), (U{3}));
    // This render creates the model of prop 3 and places the prop in the partition. The update
    // after it must still list the prop once, though it could now be found both ways.
    Render(0.1f, 1);
    s_rows[0] = AllRows(true);
    Update({-5000, -5000, -500}, {-5000, -4000, 0}, 1536);
    EXPECT_EQ(Indices(m_props->mainList), (U{3}));
    EXPECT_EQ(Indices(m_props->backgroundList), (U{3}));
}

// ---- model creation -------------------------------------------------------------------------------------
TEST_F(PropsRunTest, TheFirstRenderCreatesTheModelWithItsTexturesAndStoredValues) {
    // Prop 0 uses three texture sources at once and has id 7. Prop 1 shares its file but has no
    // flags, and prop 2 has an id together with PR_FLAG_IMPOSTOR_OK.
    Load({{1, 10, 20, 30, 124, PR_FLAG_MODEL_OPTION | PR_FLAG_MAP_CUBE | PR_FLAG_SCENE_TEXTURE},
          {1, 300, 20, 0, 128, 0},
          {0, 600, 20, 0, 128, PR_FLAG_IMPOSTOR_OK}},
         {{7, 0}, {8, 2}}, {{0, 3}});
    s_cube = (HGrTextureCubeTag__ *)0x7000;
    m_fakes.sceneTarget = Tex(55);
    PropsPlaySequence(m_props, 0, 11, 4);  // no model yet: kept for the creation
    EXPECT_TRUE(m_fakes.models.empty());
    Update({0, 0, -500}, {0, 1000, 0});
    EXPECT_EQ(Render(0.1f, 1), 3u * 2);
    ASSERT_EQ(m_fakes.models.size(), 3u);

    FakeModel &m = ModelOf(0);
    EXPECT_EQ(m.file, ArchiveName(0x101));
    EXPECT_EQ(m.createFlags, 0x40u);
    // The blit slots are fixed by source: 3 for the named texture, 4 for the cube map and 5 for
    // the scene target. Slots without a source stay null.
    EXPECT_EQ(m.blitTexs[3], Tex(101));  // the texture name, opened by its archive name
    EXPECT_EQ(m_fakes.texturesLoaded, std::vector<std::u16string>{ArchiveName(0x200)});
    EXPECT_EQ(m.blitTexs[4], (HGrTexture)s_cube);
    EXPECT_EQ(m.blitTexs[5], Tex(55));
    EXPECT_EQ(m.blitTexs[0], nullptr);
    EXPECT_EQ(m.sequences, (std::vector<std::pair<u32, u32>>{{11, 4}}));
    // An id alone gives an infinite impostor distance. Prop 1 without an id and prop 2 with the
    // flag both get 0.
    EXPECT_EQ(m.impostorDistance, std::numeric_limits<float>::infinity());  // it has an id
    EXPECT_EQ(m.effects, U{0});
    EXPECT_EQ(m.position.x, 10.0f);
    EXPECT_NEAR(m.scale, 124 * 0.0077819824f + 0.0078125f, 1e-6f);
    EXPECT_EQ(m.layer, 3u);
    // Each gathered texture is closed once the model holds its own reference.
    for (HGrTexture t : {Tex(101), (HGrTexture)s_cube, Tex(55)})
        EXPECT_EQ(std::count(m_fakes.closed.begin(), m_fakes.closed.end(), (void *)t), 1);

    EXPECT_EQ(ModelOf(1).createFlags, 0u);
    EXPECT_NEAR(ModelOf(1).scale, 1.00390625f, 1e-6f);
    EXPECT_EQ(ModelOf(1).impostorDistance, 0.0f);
    EXPECT_EQ(ModelOf(2).impostorDistance, 0.0f);  // id with PR_FLAG_IMPOSTOR_OK
    // Bounds are read once per file, and the partition radius follows them.
    EXPECT_EQ(m_fakes.boundsRead, 2u);
    EXPECT_EQ(m_props->propArray[1]->modelData->radius, 50.0f);
    EXPECT_NE(PropsGetFileName(m_props, 1), nullptr);

    // A second render creates nothing.
    Render(0.1f, 2);
    EXPECT_EQ(m_fakes.models.size(), 3u);
    HModel dup = PropsGetModel(m_props, 0);
    // The handle was duplicated for the caller, and the fake answers with the same value.
    EXPECT_EQ(dup, m_props->propArray[0]->model);
    EXPECT_EQ(m_fakes.duplicated.back(), (void *)dup);
}

TEST_F(PropsRunTest, ADiskPathModelIsNeverOpened) {
    Load({{2, 0, 0, 0, 128, 0}, {0, 10, 0, 0, 128, 0}});
    Update({0, 0, -500}, {0, 1000, 0});
    // Both props are visible, but prop 0 names a disk path and gets no model, so the two graphics
    // models are those of prop 1.
    EXPECT_EQ(Render(0.1f, 1), 2u);
    ASSERT_EQ(m_fakes.models.size(), 1u);
    EXPECT_EQ(m_fakes.models[0].file, ArchiveName(0x100));
    EXPECT_EQ(PropsGetFileName(m_props, 0), nullptr);
}

// ---- passes -----------------------------------------------------------------------------------------------
TEST_F(PropsRunTest, TheMainPassSpreadsTimeAndAdvancesOnceAFrame) {
    Load({{0, 0, 0, 0, 128, 0}, {0, 10, 0, 0, 128, 0}, {0, 20, 0, 0, 128, 0}});
    Update({0, 0, -500}, {0, 1000, 0});
    // The factor is chosen by frame id plus list position, modulo 7. Frame 10 starts one entry
    // later, so each prop gets the factor its neighbour had in frame 9, and the third gets 1.06.
    Render(1.0f, 9);  // 9 mod 7 = 2: factors 1.01, 1.05, 1.02
    Render(1.0f, 9);  // the same frame again: no time passes
    Render(2.0f, 10);
    U order = Indices(m_props->mainList);
    ASSERT_EQ(order.size(), 3u);
    EXPECT_EQ(ModelOf(order[0]).updates, (std::vector<float>{1.01f, 0, 2 * 1.05f}));
    EXPECT_EQ(ModelOf(order[1]).updates, (std::vector<float>{1.05f, 0, 2 * 1.02f}));
    EXPECT_EQ(ModelOf(order[2]).updates, (std::vector<float>{1.02f, 0, 2 * 1.06f}));
    // The counter starts at 1 and rises with each main pass, even for a repeated frame id: 1 + 3 =
    // 4.
    EXPECT_EQ(m_props->frameCounter, 4u);
    // Where the prop's graphics models start in the output list: two props before it with two each
    // make 4.
    EXPECT_EQ(m_props->propArray[order[2]]->grIndex, 4u);
    EXPECT_EQ(m_props->propArray[order[2]]->grCount, 2u);
    EXPECT_EQ(m_props->propArray[order[2]]->drawnFrame, 4u);

    // The background pass: plain seconds, update flags 2, once a frame.
    TArray<HGrModel> models;
    PropsRender(m_props, TRUE, 0.5f, 11, &models, nullptr);
    PropsRender(m_props, TRUE, 0.5f, 11, &models, nullptr);
    // The list is not emptied between the passes, so it holds 2 passes x 3 props x 2 graphics
    // models. The repeated frame id stops the time but not the output.
    EXPECT_EQ(models.Count(), 12u);
    EXPECT_EQ(ModelOf(0).updates.back(), 0.0f);
    EXPECT_EQ(ModelOf(0).updates[3], 0.5f);
    EXPECT_EQ(ModelOf(0).updateFlags.back(), 2u);
    EXPECT_EQ(m_props->frameCounter, 4u);
}

TEST_F(PropsRunTest, SceneTexturePropsFollowTheRenderTarget) {
    Load({{0, 0, 0, 0, 128, PR_FLAG_SCENE_TEXTURE}, {0, 10, 0, 0, 128, 0}});
    Update({0, 0, -500}, {0, 1000, 0});
    TArray<HGrModel> second;
    // The second list is an addition: the scene-texture prop's models are in the main list as
    // well.
    EXPECT_EQ(Render(0.1f, 1, &second), 4u);
    EXPECT_EQ(second.Count(), 2u);  // only the scene-texture prop's
    m_fakes.sceneTarget = Tex(77);
    Render(0.1f, 2);
    // The model was created while there was no target. The new target is set once in slot 5, and
    // the third frame with the same target sets nothing more.
    EXPECT_EQ(ModelOf(0).blits, (std::vector<std::pair<unsigned, HGrTexture>>{{5, Tex(77)}}));
    EXPECT_TRUE(ModelOf(1).blits.empty());
    Render(0.1f, 3);
    EXPECT_EQ(ModelOf(0).blits.size(), 1u);
}

// ---- occlusion fade -------------------------------------------------------------------------------------------
TEST_F(PropsRunTest, AnOccludingPropFadesOutAndBackIn) {
    // The camera looks along +y across the prop at (0, 500).
    Load({{0, 0, 500, 0, 128, 0}});
    Update({0, 0, -500}, {0, 1000, 0});
    Render(0.25f, 0);  // creates the model; not occluding yet
    // Set after the first render, so that the frame that creates the model does not use up any of
    // the delay.
    m_fakes.occluders = {0, 1};
    std::vector<float> opacity;
    for (u32 frame = 1; frame <= 8; ++frame) {
        Render(0.25f, frame);
        opacity.push_back(m_props->propArray[0]->opacity);
    }
    // Full for 1.5 s, then 2 a second down to 0.2.
    EXPECT_EQ(opacity, (std::vector<float>{1, 1, 1, 1, 1, 1, 0.5f, 0.2f}));
    m_fakes.occluders.clear();
    for (u32 frame = 9; frame <= 11; ++frame) {
        Render(0.25f, frame);
        opacity.push_back(m_props->propArray[0]->opacity);
    }
    // Free again: 0.5 s, then 4 a second.
    EXPECT_EQ(opacity[8], 0.2f);
    EXPECT_EQ(opacity[9], 0.2f);
    // Frames 9 and 10 use up the 0.5 s. Frame 11 adds 0.25 * 4 = 1 to 0.2 and stops at 1, and the
    // delay for the next fade is back at 1.5 s.
    EXPECT_EQ(opacity[10], 1.0f);
    EXPECT_EQ(m_props->propArray[0]->fadeDelay, 1.5f);
    // Only frames whose opacity changed told the model.
    EXPECT_EQ(ModelOf(0).opacities, (U{128, 51, 255}));
}

TEST_F(PropsRunTest, SomePropsNeverFade) {
    struct {
        const char *name;
        float height;
        u32 geometryFlags;
        BOOL active;
        Coord3f target;
    } cases[] = {
        {"low", 36, 0, TRUE, {0, 1000, 0}},
        {"geometry flag", 100, 0x40, TRUE, {0, 1000, 0}},
        {"suspended", 100, 0, FALSE, {0, 1000, 0}},
        {"looking away", 100, 0, TRUE, {1000, 0, 0}},
    };
    for (const auto &c : cases) {
        // The props of the previous case go before m_fakes is reset, since they still hold handles
        // recorded there. The last case's props are left to TearDown.
        if (m_props)
            PropsDestroy(m_props);
        m_fakes = Fakes();
        m_fakes.height = c.height;
        m_fakes.geometryFlags = c.geometryFlags;
        Load({{0, 0, 500, 0, 128, 0}});
        PropsSetActive(m_props, c.active);
        Update({0, 0, -500}, c.target);
        Render(1.0f, 0);
        m_fakes.occluders = {0};
        // Five seconds are well past the 1.5 s delay, so a prop that could fade would have done
        // so.
        for (u32 frame = 1; frame <= 5; ++frame)
            Render(1.0f, frame);
        EXPECT_EQ(m_props->propArray[0]->opacity, 1.0f) << c.name;
        EXPECT_TRUE(ModelOf(0).opacities.empty()) << c.name;
    }
}

TEST_F(PropsRunTest, ACameraOnItsTargetSkipsTheTestsWithOneLine) {
    Load({{0, 0, 500, 0, 128, 0}, {0, 10, 500, 0, 128, 0}});
    m_fakes.occluders = {0, 1};
    CTestLog log;
    // Camera and target coincide, so there is no viewing direction to test along. Two props over
    // four frames must still give a single log line.
    Update({0, 0, -500}, {0, 0, -500});
    for (u32 frame = 0; frame < 4; ++frame)
        Render(1.0f, frame);
    std::vector<std::string> lines = log.Take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("Props: uVec=("), std::string::npos) << lines[0];
    EXPECT_EQ(m_props->propArray[0]->opacity, 1.0f);
    EXPECT_EQ(m_props->propArray[0]->fadeDelay, 1.5f);
    // The next frame with a camera of its own fades as usual.
    Update({0, 0, -500}, {0, 1000, 0});
    // Two frames of 1 s spend more than the 1.5 s delay, which stops at 0 and does not go
    // negative.
    Render(1.0f, 5);
    Render(1.0f, 6);
    EXPECT_EQ(m_props->propArray[0]->fadeDelay, 0.0f);
    EXPECT_TRUE(log.Take().empty());
}

// ---- colours, variants and modes -------------------------------------------------------------------------------
TEST_F(PropsRunTest, ColourEntriesAreReusedAndAppliedOnChange) {
    Load({{0, 0, 0, 0, 128, 0}, {0, 10, 0, 0, 128, 0}});
    // The index is stored on the prop, and the adjustment waits for the render that creates the
    // model.
    PropsSetColorAdjust(m_props, 0, 0.5f, 1, 2, 3, 4);  // before the model: applied at creation
    Update({0, 0, -500}, {0, 1000, 0});
    Render(0.1f, 1);
    EXPECT_EQ(m_fakes.adjusted, std::vector<std::string>{"1:0.5,1,2,3,4"});
    // The original texture is restored before the adjustment, so a new colour does not build on
    // the previous one.
    EXPECT_EQ(ModelOf(0).restored, U{1});

    PropsSetColorAdjust(m_props, 0, 0.5f, 1, 2, 3, 4);  // unchanged: nothing
    PropsSetColorAdjust(m_props, 1, 0.5f, 1, 2, 3, 4);  // the same entry for another prop
    // Entry 0 and the one shared entry. Both props point to index 1, yet each model's texture is
    // adjusted on its own, hence two calls.
    EXPECT_EQ(m_props->colorTable.Count(), 2u);
    EXPECT_EQ(m_props->propArray[1]->colorIndex, 1u);
    EXPECT_EQ(m_fakes.adjusted.size(), 2u);

    // Values equal to entry 0 still add an entry; applying it only restores the texture.
    m_fakes.slot2 = TRUE;
    PropsSetColorAdjust(m_props, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(m_props->colorTable.Count(), 3u);
    EXPECT_EQ(m_props->propArray[0]->colorIndex, 2u);
    EXPECT_EQ(m_fakes.adjusted.size(), 3u);  // index 2 is not 0: adjusted by zeros
    // When both colour textures exist slot 2 is taken alone, so the second restore names slot 2
    // and slot 1 is left as it was.
    EXPECT_EQ(ModelOf(0).restored, (U{1, 2}));

    // Without a colour texture nothing is restored or adjusted.
    m_fakes.slot1 = m_fakes.slot2 = FALSE;
    PropsSetColorAdjust(m_props, 0, 9, 9, 9, 9, 9);
    EXPECT_EQ(m_fakes.adjusted.size(), 3u);
}

std::vector<std::string> s_variantCalls;
void VariantA(HGrTexture t, u32 param, BOOL slot2) {
    // Records the texture number, the parameter and the slot 2 flag, so "A 2 7 1" is texture 2,
    // parameter 7, taken from slot 2.
    s_variantCalls.push_back("A " + std::to_string((uintptr_t)t - 0x5000) + " " +
                             std::to_string(param) + " " + std::to_string(slot2));
}
void VariantB(HGrTexture, u32 param, BOOL) {
    s_variantCalls.push_back("B " + std::to_string(param));
}

TEST_F(PropsRunTest, VariantsKeepTheirFirstCallback) {
    s_variantCalls.clear();
    Load({{0, 0, 0, 0, 128, 0}, {0, 10, 0, 0, 128, 0}});
    // Stored until the model exists, like a colour. The first callback line appears after the
    // render.
    PropsSetVariant(m_props, 0, 7, VariantA);
    PropsSetColorAdjust(m_props, 0, 1, 1, 1, 1, 1);  // a variant wins over the colour
    m_fakes.slot2 = TRUE;
    Update({0, 0, -500}, {0, 1000, 0});
    Render(0.1f, 1);
    EXPECT_EQ(s_variantCalls, std::vector<std::string>{"A 2 7 1"});
    EXPECT_TRUE(m_fakes.adjusted.empty());

    // Entries are looked up by parameter alone, so prop 1 gets the entry of parameter 7 with
    // VariantA, although VariantB is passed.
    PropsSetVariant(m_props, 1, 7, VariantB);  // known param: the first callback stays
    PropsSetVariant(m_props, 1, 8, VariantB);
    PropsSetVariant(m_props, 0, 0, nullptr);   // none: the texture is only restored
    EXPECT_EQ(s_variantCalls, (std::vector<std::string>{"A 2 7 1", "A 2 7 1", "B 8"}));
    // Entry 0 and one entry each for parameters 7 and 8. The null callback with parameter 0 goes
    // back to entry 0 and adds nothing.
    EXPECT_EQ(m_props->variantTable.Count(), 3u);
    EXPECT_EQ(m_props->propArray[0]->variantIndex, 0u);
    // Restored once at creation and once when the variant is taken away.
    EXPECT_EQ(ModelOf(0).restored.size(), 2u);
}

TEST_F(PropsRunTest, VisualisationModesSetTheEffectKeys) {
    Load({{0, 0, 0, 0, 128, 0},
          {0, 10, 0, 0, 128, PR_FLAG_NO_COLLISION},
          {0, 20, 0, 0, 128, PR_FLAG_NO_SIGHT}});
    // Six steps from 6 reach mode 5: models created now start with the debug material.
    for (unsigned i = 0; i < 6; ++i)
        PropsCycleVisMode(m_props);
    EXPECT_EQ(PropsGetVisMode(m_props), 5u);
    Update({0, 0, -500}, {0, 1000, 0});
    Render(0.1f, 1);
    EXPECT_EQ(ModelOf(0).debugModes, U{2});
    // Modes 6, 0, 1, 2, 3, 4, 5, 6.
    for (unsigned i = 0; i < 8; ++i)
        PropsCycleVisMode(m_props);
    // The first key is from the creation, the rest from the eight steps. Mode 0 gives 2 unless
    // PR_FLAG_NO_COLLISION is set, mode 1 gives 1 unless PR_FLAG_NO_SIGHT is set, and mode 2 gives
    // 3 to props with neither flag. Modes 3 and 4 give 9 and 10 to all three props, and modes 5
    // and 6 give 0.
    EXPECT_EQ(ModelOf(0).effects, (U{0, 0, 2, 1, 3, 9, 10, 0, 0}));
    EXPECT_EQ(ModelOf(1).effects, (U{0, 0, 0, 1, 0, 9, 10, 0, 0}));
    EXPECT_EQ(ModelOf(2).effects, (U{0, 0, 2, 0, 0, 9, 10, 0, 0}));
    // The debug material is 2 in mode 5 and 0 on leaving it: created in mode 5, left, entered
    // again and left again. Steps between other modes do not touch it.
    EXPECT_EQ(ModelOf(0).debugModes, (U{2, 0, 2, 0}));
}

// ---- placements and per-prop operations ------------------------------------------------------------------------
TEST_F(PropsRunTest, PlacementsListEveryPropInOrder) {
    Load({{1, 1, 2, 3, 128, PR_FLAG_NO_SIGHT}, {0, 4, 5, 6, 0, 0}}, {{0x1234, 1}});
    TArray<PropPlacement> placements;
    PropsGetPlacements(m_props, &placements);
    ASSERT_EQ(placements.Count(), 2u);
    EXPECT_EQ(std::u16string(placements[0].fileName), ArchiveName(0x101));
    // PROPS_NO_PROP in the id marks a prop without one.
    EXPECT_EQ(placements[0].id, PROPS_NO_PROP);
    EXPECT_EQ(placements[0].flags, (u32)PR_FLAG_NO_SIGHT);
    EXPECT_EQ(placements[0].position[2], 3.0f);
    EXPECT_EQ(placements[0].forward[1], 1.0f);
    EXPECT_EQ(placements[0].up[2], -1.0f);
    EXPECT_EQ(placements[1].id, 0x1234u);
    // The record of this prop has no flags. PR_FLAG_HAS_ID comes from its pair in the id section.
    EXPECT_EQ(placements[1].flags, (u32)PR_FLAG_HAS_ID);
    // Scale code 0 is the smallest scale and not zero: 0 * 0.0077819824 + 0.0078125.
    EXPECT_EQ(placements[1].scale, 0.0078125f);
    EXPECT_EQ(placements[1].propIndex, 1u);
}

TEST_F(PropsRunTest, PerPropOperationsWaitForTheModel) {
    Load({{0, 0, 0, 0, 128, 0}});
    // Without a model this call is dropped and not kept for later, unlike a sequence or a colour.
    // The check at the end finds slot 2 alone.
    PropsRestoreBlitTexture(m_props, 0, 1);
    // Starts as 1 so that the zero below shows the call cleared it when it failed.
    u32 flags = 1;
    EXPECT_FALSE(PropsGetGeometryFlags(m_props, 0, &flags));
    EXPECT_EQ(flags, 0u);
    EXPECT_EQ(PropsGetModel(m_props, 0), nullptr);
    EXPECT_EQ(PropsGetFileName(m_props, 0), nullptr);
    Update({0, 0, -500}, {0, 1000, 0});
    Render(0.1f, 1);
    // Changed after the model was created, so the answer shows that the flags are read from the
    // model on each call.
    m_fakes.geometryFlags = 0x44;
    EXPECT_TRUE(PropsGetGeometryFlags(m_props, 0, &flags));
    EXPECT_EQ(flags, 0x44u);
    PropsRestoreBlitTexture(m_props, 0, 2);
    PropsPlaySequence(m_props, 0, 5, 3);
    EXPECT_EQ(ModelOf(0).restored, U{2});
    EXPECT_EQ(ModelOf(0).sequences.back(), (std::pair<u32, u32>{5, 3}));
}

TEST_F(PropsRunTest, AnIndexPastThePropsIsFatal) {
    Load({{0, 0, 0, 0, 128, 0}});
    // With one prop, index 1 is the first past the end. Each statement runs in a child process,
    // which must exit with code 1 and print the failed condition; the test process and its props
    // carry on.
    EXPECT_EXIT(PropsSetColorAdjust(m_props, 1, 0, 0, 0, 0, 0), ::testing::ExitedWithCode(1),
                "index < m_count");
    EXPECT_EXIT(PropsRestoreBlitTexture(m_props, 1, 1), ::testing::ExitedWithCode(1),
                "propIndex < props->propArray.Count()");
}
