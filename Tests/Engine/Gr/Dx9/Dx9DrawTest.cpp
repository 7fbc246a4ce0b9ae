// Draw batches on the null device: the regrouping by vertex format, the pass walk, lights, the
// depth-state table, oblique clipping, named and bump constants, and the light command.
#include <cmath>
#include <sstream>

#include <Eigen/Dense>

#include "Base/Os/Exe.h"
#include "Engine/Gr/Dx9/Dx9Draw.h"
#include "Engine/Gr/Dx9/Dx9Shader.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Tests/Engine/Gr/Dx9/Dx9Batch.h"
#include "Tests/Engine/Gr/Dx9/Dx9Fixture.h"

namespace {

// The three ids key different tables of the fake core (texture sets, models, views), so they can
// share the value 1 without meeting.
constexpr u32 kTexSet = 1;
constexpr u32 kModel = 1;
constexpr u32 kView = 1;

// args 0x10: the stage reads the vertex colour, which a lit material's lighting makes.
std::vector<GrStageDef> OneLayer(i32 layer = 0, i32 args = 0x3) {
    // args and layer land in the first entry; the second entry is the same for every caller.
    return {{args, 13, 0, 0, layer, 0, -1, -1, -1}, {0, 0, 24, 0, -1, -1, -1, -1, -1}};
}

// A shader object the test scripts: its passes' flags, pixel-constant bindings, texture
// transforms, and a pass that fails.
struct ScriptedShader : DxShader {
    // Registers the object in a slot that must exist already, since the table is not grown here;
    // Scripted sees to that beforehand.
    ScriptedShader(DxContext *c, u32 id) : DxShader(c, id) {
        ASSERT(c->shaders.Count() > id);
        c->shaders[id] = this;
    }
    // Empties the slot so that the table does not keep a pointer to a destroyed object. It does so
    // whatever the slot holds by then, which is why an old shader must go before its successor is
    // built.
    ~ScriptedShader() override { m_context->shaders[m_shaderId] = nullptr; }
    // The pointers handed out lead into this object's own vectors. A test may refill the vectors
    // between batches, but not while a pass result is still in use.
    BOOL ApplyPass(unsigned pass, DxPassInfo *out) override {
        // A failing pass returns before *out is written, so the caller has nothing to read from
        // it.
        if (pass == failPass)
            return FALSE;
        *out = {};
        out->constantMap = pixelMap.empty() ? nullptr : &pixelMap;
        // The count comes from transforms alone, so a test that fills transforms must give coords
        // at least as many entries.
        out->texCoordCount = (unsigned)transforms.size();
        out->texCoordWords = coords.data();
        out->texTransformWords = transforms.data();
        // Not range checked: pass must be below GetPassCount, which is the size of this same
        // vector.
        out->passFlags = passFlags[pass];
        return TRUE;
    }
    unsigned GetPassCount() override { return (unsigned)passFlags.size(); }
    // Reports an all-ones id and no words, with the count 0 matching the null pointer.
    void GetVertexInfo(unsigned, u32 *vertexShaderId, u32 *vertexFlags, unsigned *count,
                       const u32 **words) override {
        *vertexShaderId = 0xFFFFFFFF;
        *vertexFlags = 0;
        *count = 0;
        *words = nullptr;
    }
    BOOL IsValid() override { return TRUE; }

    // One entry for each pass, so its length is also the pass count; by default one pass with no
    // flags.
    std::vector<u32> passFlags = {0};
    // The default equals no real pass index, so every pass succeeds until a test sets it.
    unsigned failPass = ~0u;
    // A flat list of pairs, source first and pixel register second: {54, 1} puts source 54 in
    // register 1.
    DxConstantMap pixelMap;
    std::vector<u32> coords, transforms;
};

// Fills the fake core with a minimal scene, runs command buffers against the null device, and
// judges them by the device log or by the state left in the context. Log checks follow one order:
// Mark, Batch, then Lines or DrawnCounts.
class Dx9Draw : public Dx9Test {
protected:
    // The base set-up and the device come first because Ctx() and the tables need them. After
    // this, a batch has to add just a geoset: materials 1 to 4 have one pass, the texture set has
    // a single layer, and the model matrix is the identity.
    void SetUp() override {
        Dx9Test::SetUp();
        CreateWithDevice();
        m_core.textures[10].formats = {{GR_FORMAT_ARGB8888, 32}};
        m_core.textureSets[kTexSet] = {10};
        m_core.models[kModel].bones4x4.assign(std::begin(kIdentity), std::end(kIdentity));
        // The lookup alone inserts a default view, which is enough for tests that do not look at
        // the projection.
        m_core.views[kView];
        for (u32 id = 1; id <= 4; ++id)
            Material(id);
    }
    DxContext *Ctx() { return DdiContextGet(0); }
    // Calling it again for an id replaces the pass count and stages, as the tests do to turn a
    // default material into a two-pass or lit one. The callback captures layer and args by value
    // because it outlives this call.
    void Material(u32 id, unsigned passes = 1, i32 layer = 0, i32 args = 0x3) {
        m_core.materials[id].passes = passes;
        m_core.materials[id].stages = [=](unsigned, unsigned, std::vector<GrStageDef> *out) {
            *out = OneLayer(layer, args);
            return true;
        };
    }
    // Puts a scripted shader in place of the regular one. Destroy has to run before the
    // constructor: a former ScriptedShader destroyed later would clear the slot the new one had
    // just taken. This also makes repeated calls for one id possible, as in the depth table.
    ScriptedShader *Scripted(u32 id) {
        Dx9ShaderGet(Ctx(), id);  // grows the table
        Dx9ShaderDestroy(Ctx(), id);
        return new ScriptedShader(Ctx(), id);
    }
    // Geoset id with vertexCount vertices (one triangle list) of format fvf.
    void Geoset(u32 id, u32 fvf, u32 vertexCount) {
        CFakeGrCore::Geometry &g = m_core.geosets[id];
        g.fvf = fvf;
        g.vertexCount = vertexCount;
        // The vertices stay zero, since the tests look at calls and state and not at pixels. Just
        // the size has to fit the format.
        g.vertices.assign((size_t)vertexCount * GrFvfGetVertexSize(fvf), 0);
        g.indices.resize(vertexCount);
        // Indices run 0, 1, 2 and so on. They are 16 bits wide, so vertexCount may not exceed
        // 65536.
        for (u32 i = 0; i < vertexCount; ++i)
            g.indices[i] = (u16)i;
    }
    // data holds three diffuse and three ambient components, each in the reverse of the order the
    // context stores, then the position or direction in 6 to 8 and the far distance in 10. A
    // failed ASSERT leaves this helper but not the test that called it.
    void Light(u32 slot, u32 type, std::array<float, 11> data) {
        CDdiBuffer b;
        b.Light(slot, type, data);
        ASSERT_EQ(Run(b), DDI_OK);
    }
    // Runs one batch through the dispatcher and answers its own result (DdiExecute reports a
    // driver error as 0).
    u32 Batch(CBatch &batch) {
        // One test runs the same batch three times, so Finish must give the same commands when
        // called again.
        const CDdiBuffer &b = batch.Finish();
        u32 advance;
        return DdiDispatchCommand(0, Ctx(), b.Data(), &advance);
    }
    // Remembers the current end of the log, so that lines from set-up or earlier batches do not
    // count in the next check.
    void Mark() { m_mark = GfxNullLog().size(); }
    // Returns the log lines since the mark that begin with prefix, cut before the last " = "; an
    // empty prefix matches every line. A line without that separator is kept whole: "stride=0" has
    // no spaces around its sign and survives.
    std::vector<std::string> Lines(const char *prefix = "") {
        std::istringstream in(GfxNullLog().substr(m_mark));
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);)
            if (line.rfind(prefix, 0) == 0)
                out.push_back(line.substr(0, line.rfind(" = ")));
        return out;
    }
    // The vertex count of every draw since the mark: the geosets of a test have distinct ones.
    std::vector<u32> DrawnCounts() {
        std::vector<u32> out;
        for (const std::string &line : Lines("DrawIndexedPrimitive")) {
            unsigned type, minIndex, count;
            int base;
            // The count is the fourth number of the line; the three before it are read just to
            // reach it.
            sscanf(line.c_str(), "DrawIndexedPrimitive %u %d %u %u", &type, &base, &minIndex,
                   &count);
            out.push_back(count);
        }
        return out;
    }
    // The four floats a built-in constant's first register holds in the shadow.
    std::array<float, 4> Builtin(u32 id) {
        // The low 16 bits of a handle are the register index, and all ones means the shader does
        // not use the constant. That case records a failure and yields zeros, because a gtest
        // ASSERT cannot be used in a function that returns a value.
        u32 handle = Ctx()->selected.registers[id];
        EXPECT_NE(handle, 0xFFFFFFFFu) << "constant " << id << " not in the shader";
        std::array<float, 4> v{};
        if (handle != 0xFFFFFFFFu && (handle & 0xFFFF) < DX_VS_CONSTANT_SHADOW)
            memcpy(v.data(), Ctx()->vertexConstants[handle & 0xFFFF], sizeof(v));
        return v;
    }

    static constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    size_t m_mark = 0;
};

// F2 adds a normal to F1, F3 a colour, F4 both. The regrouping test depends on these being
// different formats.
constexpr u32 F1 = GR_FVF_POSITION | GR_FVF_TEXCOORD0;
constexpr u32 F2 = F1 | GR_FVF_NORMAL;
constexpr u32 F3 = F1 | GR_FVF_DIFFUSE;
constexpr u32 F4 = F2 | GR_FVF_DIFFUSE;
constexpr u32 F5 = F1 | 0x200;  // a second coordinate set

TEST_F(Dx9Draw, EmptyBatchTouchesOnlySceneAndAmbientAndBadBatchesDrawNothing) {
    Mark();
    CBatch empty(0xFF102030);
    EXPECT_EQ(Batch(empty), DDI_OK);
    // Compares the whole log, so any further device call made for an empty batch fails the test.
    EXPECT_EQ(Lines(), (std::vector<std::string>{"BeginScene", "SetRenderState 139 0xff102030"}));

    // A material record closing the batch, and a draw before any material, are refused whole.
    Geoset(1, F1, 3);
    CBatch trailing;
    trailing.Material(1).Textures(kTexSet).Geoset(1).Material(2);
    CBatch orphan;
    orphan.Geoset(1);
    for (CBatch *b : {&trailing, &orphan}) {
        Mark();
        EXPECT_EQ(Batch(*b), DDI_ERR_FAILED);
        // The first batch has a drawable geoset ahead of its bad ending, so an empty list shows
        // that the refusal comes before the first draw.
        EXPECT_TRUE(Lines("Draw").empty());
    }
}

TEST_F(Dx9Draw, DrawsRegroupByVertexFormatInsideEachGroup) {
    // In the first case the last F1 draw moves up behind the first one, giving 0, 4, 1, 2, 3. With
    // F5 on a chain of its own, the second case would end 3, 5, 4 instead of 3, 4, 5. In the
    // third, the final draw returns to group 0 but stays last: a change of group closes the run,
    // and a later equal number does not reopen it.
    struct Case {
        const char *name;
        std::vector<std::pair<u32, u32>> draws;  // {format, group}
        std::vector<unsigned> order;             // submission indexes as drawn
    } cases[] = {
        {"f1 f2 f3 f4 f1", {{F1, 0}, {F2, 0}, {F3, 0}, {F4, 0}, {F1, 0}}, {0, 4, 1, 2, 3}},
        {"f5 shares the last chain with f4",
         {{F1, 0}, {F2, 0}, {F3, 0}, {F4, 0}, {F5, 0}, {F4, 0}},
         {0, 1, 2, 3, 4, 5}},
        {"groups are not mixed", {{F1, 0}, {F2, 0}, {F1, 1}, {F2, 1}, {F1, 0}}, {0, 1, 2, 3, 4}},
        {"first group starts at 0", {{F1, 5}, {F2, 5}, {F1, 5}}, {0, 2, 1}},
    };
    u32 nextId = 100;  // geosets are cached by id: each case has its own
    for (const Case &c : cases) {
        CBatch batch;
        batch.Material(1).Textures(kTexSet);
        for (size_t i = 0; i < c.draws.size(); ++i, ++nextId) {
            // The vertex count encodes the submission index: draw 0 has 3 vertices and draw 4 has
            // 15, so order 0, 4, 1, 2, 3 reads as 3, 15, 6, 9, 12 in the log.
            Geoset(nextId, c.draws[i].first, 3 * (u32)(i + 1));
            batch.Geoset(nextId, c.draws[i].second);
        }
        Mark();
        EXPECT_EQ(Batch(batch), DDI_OK) << c.name;
        std::vector<u32> expected;
        for (unsigned i : c.order)
            expected.push_back(3 * (i + 1));
        EXPECT_EQ(DrawnCounts(), expected) << c.name;
    }
}

TEST_F(Dx9Draw, RunsAreToldApartByMaterialRecordAndDrawnOncePerPass) {
    Material(1, 2);
    Geoset(1, F1, 3);
    Geoset(2, F1, 6);
    Geoset(3, F1, 9);
    CBatch batch;
    // Geosets 1 and 3 share the material id and the format, yet belong to different material
    // records with another between them, so they must not be merged.
    batch.Material(1).Textures(kTexSet).Geoset(1).Material(2).Geoset(2).Material(1).Geoset(3);
    Mark();
    EXPECT_EQ(Batch(batch), DDI_OK);
    EXPECT_EQ(DrawnCounts(), (std::vector<u32>{3, 3, 6, 9, 9}));
    EXPECT_EQ(m_core.counters[GR_COUNTER_DRAW_CALLS], 5);
    EXPECT_EQ(m_core.counters[GR_COUNTER_MATERIALS], 3);
    // Two passes for each record of material 1 and one for material 2: 2 + 1 + 2 = 5.
    EXPECT_EQ(m_core.counters[GR_COUNTER_MATERIAL_PASSES], 5);
    // The batch leaves no buffer, shader or texture bound.
    std::vector<std::string> tail = Lines();
    // Must stop the test when it fails, because end() - 5 on a shorter list would be out of range.
    ASSERT_GE(tail.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(tail.end() - 5, tail.end()),
              (std::vector<std::string>{"SetStreamSource 0 null offset=0 stride=0", "SetIndices null",
                                        "SetTexture 0 null", "SetPixelShader null",
                                        "SetVertexShader null"}));
}

TEST_F(Dx9Draw, FailedPassSkipsTheDrawAndTheNextStartsAtPassZero) {
    ScriptedShader *s = Scripted(1);
    s->passFlags = {0, 0};
    // Pass 1 fails each time it is asked for, so every draw of 3 or 6 vertices in the log belongs
    // to pass 0.
    s->failPass = 1;
    Geoset(1, F1, 3);
    Geoset(2, F1, 6);
    Geoset(3, F1, 9);
    CBatch batch;
    batch.Material(1).Textures(kTexSet).Geoset(1).Geoset(2).Material(2).Geoset(3);
    Mark();
    // A pass that cannot be applied costs its draws but is no error of the batch, unlike a failing
    // device draw.
    EXPECT_EQ(Batch(batch), DDI_OK);
    // Pass 0 over both, pass 1 fails at the first; the second starts again at pass 0.
    EXPECT_EQ(DrawnCounts(), (std::vector<u32>{3, 6, 6, 9}));
}

TEST_F(Dx9Draw, DriverErrorStopsTheBatchAndSkipsTheNextUntilPresent) {
    Geoset(1, F1, 3);
    Geoset(2, F1, 6);
    CBatch batch;
    batch.Material(1).Textures(kTexSet).Geoset(1).Geoset(2);
    // Arms a single fault, which the first draw of the batch uses up.
    GfxNullInject(GFX_NULL_FAULT_DRIVER_DRAW, 1);
    Mark();
    EXPECT_EQ(Batch(batch), DDI_ERR_DRIVER);
    // The failing call is itself logged, hence the 3; the geoset with 6 vertices is not reached.
    EXPECT_EQ(DrawnCounts(), (std::vector<u32>{3}));
    EXPECT_EQ(Lines("SetStreamSource 0 null").size(), 1u);  // the end-of-batch resets ran
    Mark();
    EXPECT_EQ(Batch(batch), DDI_OK);  // skipped inside the open scene
    EXPECT_TRUE(Lines().empty());
    CDdiBuffer present;
    present.Add(DDI_CMD_PRESENT, DDI_PRESENT_BYTES);
    ASSERT_EQ(Run(present), DDI_OK);
    Mark();
    // The same batch now draws both geosets, so the present has ended the skipping and the fault
    // is spent.
    EXPECT_EQ(Batch(batch), DDI_OK);
    EXPECT_EQ(DrawnCounts(), (std::vector<u32>{3, 6}));
}

TEST_F(Dx9Draw, SamplerLayerPastTheTextureSetBindsNothing) {
    Material(2, 1, 3);  // layer 3 of a one-layer set
    Geoset(1, F1, 3);
    for (u32 material : {1u, 2u}) {
        CBatch batch;
        batch.Material(material).Textures(kTexSet).Geoset(1);
        Mark();
        EXPECT_EQ(Batch(batch), DDI_OK);
        // The "#" picks out binds of a real texture; "SetTexture 0 null" does not match. Material
        // 2 must still draw, just without a texture.
        EXPECT_EQ(Lines("SetTexture 0 #").size(), material == 1 ? 1u : 0u) << material;
        EXPECT_EQ(DrawnCounts().size(), 1u);
    }
}

TEST_F(Dx9Draw, LightsAreChosenFromTheHighestSlotAndSummedForAmbient) {
    // Nine omni lights at x = slot, ambient 1/16 each; a directional light in slot 9.
    for (u32 slot = 0; slot < 9; ++slot)
        Light(slot, 1, {0.5f, 0.25f, 1, 0, 0, 1.0f / 16, (float)slot, 0, 0, 0, 100});
    // Ambient 0.5 sits in the component that is stored first, the same one the omni lights use, so
    // both add up in ambient[0].
    Light(9, 0, {0, 0, 1, 0, 0, 0.5f, 0, 0, -1, 0, 0});
    Geoset(1, F1 | GR_FVF_NORMAL, 3);
    Geoset(2, F3, 6);
    constexpr u32 kLit = DX_MATERIAL_LIT;
    // 0x13 is the default 0x3 plus 0x10; the constants read below exist only in a shader that does
    // the lighting.
    Material(1, 1, 0, 0x13);
    const DxSelectedState &sel = Ctx()->selected;

    CBatch omni;
    // The fourth field is a mask of light slots: 0x1FF selects 0 to 8 and leaves out the
    // directional light in slot 9.
    omni.Material(1, kLit).Textures(kTexSet).Geoset({1, 0, 0, 0x1FF});
    ASSERT_EQ(Batch(omni), DDI_OK);
    // Eight of the nine selected lights fit. The list runs from slot 8 down to slot 1, so slot 0
    // is the one dropped.
    ASSERT_EQ(sel.omniCount, 8u);
    for (unsigned i = 0; i < 8; ++i)
        EXPECT_EQ(sel.omniLights[i], 8 - (i32)i);
    // All nine ambients are summed, including that of the light that found no place in the list.
    EXPECT_FLOAT_EQ(sel.ambient[0], 9.0f / 16);
    // The generated shader takes seven point lights: their positions and far terms.
    for (unsigned i = 0; i < 7; ++i) {
        // Position x equals the slot, so entry i shows 8 - i. The last component is the far
        // distance over 32: 100 / 32 = 3.125.
        EXPECT_EQ(Builtin(31 + i), (std::array<float, 4>{(float)(8 - i), 0, 0, 100.0f / 32}));
        EXPECT_EQ(Builtin(23 + i), (std::array<float, 4>{1, 0.25f, 0.5f, 100}));
    }

    // Draw flag 0x1000: the directional light does not light, its ambient still counts.
    CBatch noDir;
    // Mask 0x201 selects slots 0 and 9, one omni light and the directional one.
    noDir.Material(1, kLit).Textures(kTexSet).Geoset({1, 0, DX_DRAW_NO_DIRECTIONAL, 0x201});
    ASSERT_EQ(Batch(noDir), DDI_OK);
    EXPECT_EQ(sel.dirCount, 0u);
    EXPECT_EQ(sel.omniCount, 1u);
    EXPECT_FLOAT_EQ(sel.ambient[0], 0.5f + 1.0f / 16);

    // A vertex format with a diffuse colour is not lit.
    CBatch colored;
    // The mask offers all ten lights, so the zero counts come from the format and not from an
    // empty selection.
    colored.Material(1, kLit).Textures(kTexSet).Geoset({2, 0, 0, 0x3FF});
    ASSERT_EQ(Batch(colored), DDI_OK);
    EXPECT_EQ(sel.dirCount + sel.omniCount, 0u);
    EXPECT_EQ(sel.registers[6], 0xFFFFFFFFu);
}

TEST_F(Dx9Draw, LightCommandStoresColoursInOrderAndClampsFar) {
    Light(3, 1, {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 1, 2, 3, 0, INFINITY});
    const DxLight &l = Ctx()->lights[3];
    EXPECT_EQ(l.type, 1u);
    EXPECT_EQ(std::vector<float>(l.diffuse, l.diffuse + 4),
              (std::vector<float>{0.3f, 0.2f, 0.1f, 0}));
    EXPECT_EQ(std::vector<float>(l.ambient, l.ambient + 4),
              (std::vector<float>{0.6f, 0.5f, 0.4f, 0}));
    EXPECT_EQ(std::vector<float>(l.vector, l.vector + 3), (std::vector<float>{1, 2, 3}));
    // The infinite distance is stored as 1e19, whose square, 1e38, still fits in a float.
    EXPECT_EQ(l.far, 1e19f);
    EXPECT_EQ(l.farScale, 0.0f);

    CDdiBuffer b;
    // Only the slot is filled in; the number 32 is enough for the command to be refused.
    b.U32(b.Add(DDI_CMD_SET_LIGHT, DDI_LIGHT_BYTES), DDI_LIGHT_SLOT, 32);
    EXPECT_EQ(Run(b), DDI_ERR_FAILED);
}

TEST_F(Dx9Draw, DepthStateTable) {
    // Flags combine as the rows show. A second pass turns zFunc from 4 to 3, unless pass flag 0x10
    // or draw flag 0x40 keeps it at 4; draw flag 0x4 gives 3 on the first pass already. Material
    // flag 0x4000000 stops depth writes, 0x400000 beside it allows them again, and draw flag
    // 0x20000 stops them once more. With depth disabled zFunc is 8 and writes are off, but draw
    // flag 0x4 still gives 3.
    struct Row {
        u32 materialFlags, drawFlags, passFlags;
        unsigned passes;  // the last pass drawn is passes - 1
        BOOL depthDisabled;
        u32 zFunc, zWrite, zEnable;
        // With material flag 0x40000000 the bias is minus the pass index over 65535, so two passes
        // end at -1/65535 and three at -2/65535.
        float bias;
    } rows[] = {
        {0, 0, 0, 1, FALSE, 4, 1, 1, 0},
        {0, 0, 0, 2, FALSE, 3, 1, 1, 0},
        {0x40000000, 0, 0, 2, FALSE, 3, 1, 1, -1.0f / 65535},
        {0x40000000, 0, 0, 3, FALSE, 3, 1, 1, -2.0f / 65535},
        {0, 0, 0x10, 2, FALSE, 4, 1, 1, 0},
        {0, 0x40, 0, 2, FALSE, 4, 1, 1, 0},
        {0, 0x4, 0, 1, FALSE, 3, 1, 1, 0},
        {0x800000, 0, 0, 1, FALSE, 4, 0, 1, 0},
        {0x4000000, 0, 0, 1, FALSE, 4, 0, 1, 0},
        {0x4400000, 0, 0, 1, FALSE, 4, 1, 1, 0},
        {0x4400000, 0x20000, 0, 1, FALSE, 4, 0, 1, 0},
        {0x100, 0, 0, 1, FALSE, 4, 0, 1, 0},
        {0, 0, 0x40, 1, FALSE, 4, 0, 1, 0},
        {0x80, 0, 0, 1, FALSE, 4, 1, 0, 0},
        {0, 0, 0x20, 1, FALSE, 4, 1, 0, 0},
        {0, 0, 0, 1, TRUE, 8, 0, 1, 0},
        {0, 0x4, 0, 1, TRUE, 3, 0, 1, 0},
    };
    Geoset(1, F1, 6);
    // After a batch this still holds the state of the last pass drawn, which is what each row
    // compares.
    const DxSelectedState &sel = Ctx()->selected;
    for (size_t i = 0; i < std::size(rows); ++i) {
        const Row &r = rows[i];
        ScriptedShader *s = Scripted(1);
        s->passFlags.assign(r.passes, r.passFlags);
        Ctx()->depthDisabled = r.depthDisabled;
        CBatch batch;
        batch.Material(1, r.materialFlags).Textures(kTexSet).Geoset({1, 0, r.drawFlags});
        ASSERT_EQ(Batch(batch), DDI_OK) << i;
        EXPECT_EQ(sel.zFunc, r.zFunc) << "row " << i;
        EXPECT_EQ(sel.zWrite, r.zWrite) << "row " << i;
        EXPECT_EQ(sel.zEnable, r.zEnable) << "row " << i;
        float bias;
        // The selected state keeps the bias as the bit pattern of a float, so it is copied back
        // and not converted.
        memcpy(&bias, &sel.depthBias, 4);
        EXPECT_EQ(bias, r.bias) << "row " << i;
    }
    Ctx()->depthDisabled = FALSE;
}

TEST_F(Dx9Draw, ColourWritesTextureFactorAndFogAreSentOnChange) {
    ScriptedShader *s = Scripted(1);
    Geoset(1, F1, 3);
    // Runs one batch and returns its lines for states 168, 60 and 28, grouped in that order and
    // not in the order sent. Device state carries over between calls, so each expectation below
    // depends on the calls before it and they cannot be reordered.
    auto run = [&](u32 passFlags, u32 materialFlags, u32 drawFlags, u32 color) {
        s->passFlags = {passFlags};
        CBatch batch;
        batch.Material(1, materialFlags).Textures(kTexSet).Geoset(
            {1, 0, drawFlags, 0, color});
        Mark();
        EXPECT_EQ(Batch(batch), DDI_OK);
        std::vector<std::string> out;
        for (const char *state : {"SetRenderState 168 ", "SetRenderState 60 ",
                                  "SetRenderState 28 "})
            for (const std::string &line : Lines(state))
                out.push_back(line);
        return out;
    };
    using L = std::vector<std::string>;
    // Fog is off in the context: the device default stands.
    EXPECT_EQ(run(0, 0, 0, 1), (L{"SetRenderState 168 0xf"}));
    EXPECT_EQ(run(0x4, DX_MATERIAL_FACTOR_COLOR, 0, 0x11223344),
              (L{"SetRenderState 168 0x0", "SetRenderState 60 0x11223344"}));
    // The factor colour is the same as in the previous run and is not sent again; just the write
    // mask moves from 0x0 to 0x8.
    EXPECT_EQ(run(0x8, DX_MATERIAL_FACTOR_COLOR, 0, 0x11223344), (L{"SetRenderState 168 0x8"}));
    EXPECT_EQ(run(0x8, DX_MATERIAL_FACTOR_ZERO, 0, 0x11223344), (L{"SetRenderState 60 0x0"}));
    CDdiBuffer fog;
    fog.Fog(0xFF0000, 10, 100);
    ASSERT_EQ(Run(fog), DDI_OK);
    EXPECT_EQ(run(0x8, 0, 0, 1), (L{"SetRenderState 28 0x1"}));
    EXPECT_EQ(run(0x8, 0, DX_DRAW_NO_FOG, 1), (L{"SetRenderState 28 0x0"}));
    // An exact repeat of the previous run changes none of the three states, so nothing is sent.
    EXPECT_EQ(run(0x8, 0, DX_DRAW_NO_FOG, 1), L{});
}

TEST_F(Dx9Draw, NamedPixelConstantsComeFromSubmodelThenDeviceElseZero) {
    // The device table has entries 0 and 1, so kThird, with index 2, lies past its end.
    m_core.constants = {{7, 7, 7, 7}, {2, 4, 6, 8}};
    m_core.constantIds["kFirst"] = {0, 1};
    m_core.constantIds["kSecond"] = {1, 1};
    m_core.constantIds["kThird"] = {2, 1};
    ScriptedShader *s = Scripted(1);
    // Register 1: named constant 0; register 2: named constant 1; register 3: named 2.
    s->pixelMap = {54 + 0, 1, 54 + 1, 2, 54 + 2, 3, 48, 0};
    Geoset(1, F1, 3);
    struct Record {
        u32 id;
        float value[4];
    };
    // The records are handed to the batch as raw memory, so their layout must match the command's
    // constant record in size.
    static_assert(sizeof(Record) == DDI_CONSTANT_BYTES);
    // Index 0 overrides a device value, index 2 supplies one the device lacks, and index 1 is left
    // out so that the device value must show through.
    const Record submodel[] = {{0, {1, 2, 3, 4}}, {2, {5, 5, 5, 5}}};
    CBatch first;
    first.Material(1).Textures(kTexSet).Geoset({1, 0, 0, 0, 0xFF0000FF, kModel, submodel, 2});
    ASSERT_EQ(Batch(first), DDI_OK);
    auto reg = [&](unsigned r) {
        const float *v = Ctx()->pixelConstants[r];
        return std::vector<float>(v, v + 4);
    };
    // Source 48 gives the colour passed with the draw: 0xFF0000FF becomes red 0, green 0, blue 1,
    // alpha 1.
    EXPECT_EQ(reg(0), (std::vector<float>{0, 0, 1, 1}));
    EXPECT_EQ(reg(1), (std::vector<float>{1, 2, 3, 4}));
    EXPECT_EQ(reg(2), (std::vector<float>{2, 4, 6, 8}));
    EXPECT_EQ(reg(3), (std::vector<float>{5, 5, 5, 5}));
    // Without the submodel's records constant 2 is in neither table: zero.
    CBatch second;
    second.Material(1).Textures(kTexSet).Geoset(1);
    ASSERT_EQ(Batch(second), DDI_OK);
    // The device value is back, so an override from a submodel does not outlast its own draw.
    EXPECT_EQ(reg(1), (std::vector<float>{7, 7, 7, 7}));
    EXPECT_EQ(reg(3), (std::vector<float>{0, 0, 0, 0}));
}

// grTime runs on the millisecond clock: on across its 32-bit wrap, back where it was after
// eight hours.
TEST_F(Dx9Draw, TimeFollowsTheMillisecondClockAcrossItsWrap) {
    // Static because the lambda captures nothing and must still reach the variable.
    static u32 s_now = 0;
    ExeTimeSetSourceForTest([] { return s_now; });
    // The clock may add a base of its own to the source. Taking it off below makes ExeTimeGetMs
    // itself, and not just the source, stand 256 ms before the wrap.
    u32 offset = ExeTimeGetMs() - s_now;
    s_now = 0xFFFFFF00u - offset;  // 256 ms before the wrap
    float start = IDxDrawTime(Ctx());
    // 28800000 ms is eight hours; the remainder is 3767040, so the start is about 3767.04 s.
    EXPECT_NEAR(start, (0xFFFFFF00u % 28800000u) / 1000.0f, 0.01f);
    // Goes 1000 ms past the wrap. Taking the raw clock modulo eight hours would fall to 1.0 s
    // here, while the time must simply advance by 1.256 s.
    s_now += 1256;
    EXPECT_NEAR(IDxDrawTime(Ctx()), start + 1.256f, 0.01f);
    s_now += 8 * 3600 * 1000;
    EXPECT_NEAR(IDxDrawTime(Ctx()), start + 1.256f, 0.01f);
    // Puts the regular clock back, since the source would otherwise stay in force for later tests.
    ExeTimeSetSourceForTest(nullptr);
}

TEST_F(Dx9Draw, BumpMatricesAreClampedNotAsserted) {
    ScriptedShader *s = Scripted(1);
    s->passFlags = {0x400};
    s->coords = {0, 0};
    s->transforms = {0x100 | 0, 0xFFFFFFFF};
    float marker;
    // All ones is a NaN as a float; memcpy sets exactly these bits.
    u32 bits = 0xFFFFFFFF;
    memcpy(&marker, &bits, 4);
    // Each value tries one case: 0.5 passes, 2 is cut to 1, the NaN becomes 0 and -3 is cut to -1.
    // The nines must not turn up in any stage state.
    m_core.models[kModel].texTransforms = {0.5f, 2.0f, marker, -3.0f, 9, 9, 9, 9};
    Geoset(1, F1, 3);
    CBatch batch;
    batch.Material(1).Textures(kTexSet).Geoset(1);
    Mark();
    ASSERT_EQ(Batch(batch), DDI_OK);
    EXPECT_EQ(Lines("SetTextureStageState"),
              (std::vector<std::string>{"SetTextureStageState 0 7 0x3f000000",
                                        "SetTextureStageState 0 8 0x3f800000",
                                        "SetTextureStageState 0 9 0x0",
                                        "SetTextureStageState 0 10 0xbf800000"}));
}

// Against Eigen in double: a general matrix, a reflection (negative determinant) and matrices
// on both sides of the singular threshold.
TEST_F(Dx9Draw, MatrixInverseTreatsOnlyTinyDeterminantsAsSingular) {
    using M = Eigen::Matrix<double, 4, 4, Eigen::RowMajor>;
    struct Case {
        const char *name;
        M m;
        bool singular;
    };
    M general;
    general << 2, 0.5, 0, 1, 0.25, 3, -1, 0, 0, 1, 1.5, 2, 4, -2, 0.5, 1;
    M reflection = M::Identity();
    // Determinant -1: a check that compared the signed value with the threshold would wrongly call
    // this matrix singular.
    reflection(1, 1) = -1;
    reflection.row(3) << 3, 4, 5, 1;
    M tiny = M::Identity() * 0.0099;  // det 9.6e-9
    M small = M::Identity() * 0.0101;  // det 1.04e-8
    const Case cases[] = {{"general", general, false},
                          {"reflection", reflection, false},
                          {"tiny", tiny, true},
                          {"small", small, false}};
    for (const Case &c : cases) {
        float m[16];
        for (int i = 0; i < 16; ++i)
            m[i] = (float)c.m(i / 4, i % 4);
        IDxMatrixInvert(m);
        // A singular matrix must come back as all zeros. The explicit M gives both branches a
        // common type, as an Eigen inverse is an expression of its own. The tolerance grows with
        // the element: the small matrix inverts to about 99, which allows an error near 0.01.
        M expected = c.singular ? M::Zero() : M(c.m.inverse());
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR(m[i], expected(i / 4, i % 4), 1e-4 * (1 + std::fabs(expected(i / 4, i % 4))))
                << c.name << " element " << i;
    }
}

// With clip planes folded into the projection, points on the plane land on the near plane
// (clip z = 0), also under a reflected view.
TEST_F(Dx9Draw, ObliqueClippingPutsTheNearPlaneOnTheClipPlane) {
    // The test relies on this adapter bit and stops at once without it.
    ASSERT_TRUE(Ctx()->adapterInfo.compatFlags & 0x1);
    CFakeGrCore::View &v = m_core.views[kView];
    const float proj[16] = {1.5f, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1.01f, 1, 0, 0, -0.1f, 0};
    memcpy(v.proj, proj, sizeof(proj));
    const float plane[4] = {0, 1, 0, -2};  // y = 2
    CDdiBuffer clip;
    u32 at = clip.Add(DDI_CMD_SET_CLIP_PLANES, DDI_CLIP_SIZE(1));
    clip.U32(at, DDI_CLIP_APPLY_NOW, 1);
    clip.U32(at, DDI_CLIP_COUNT, 1);
    for (unsigned k = 0; k < 4; ++k)
        clip.Float(at, DDI_CLIP_PLANES + 4 * k, plane[k]);
    ASSERT_EQ(Run(clip), DDI_OK);
    Geoset(1, F1, 3);
    for (float flip : {1.0f, -1.0f}) {
        // Row-vector layout, with the translation in the last row: y becomes flip * y - 1 and z
        // becomes z + 5. The plane y = 2 therefore lies at view y = 1, or at -3 when reflected.
        const float view[16] = {1, 0, 0, 0, 0, flip, 0, 0, 0, 0, 1, 0, 0, -1, 5, 1};
        memcpy(v.view, view, sizeof(view));
        CBatch batch;
        batch.Material(1).Textures(kTexSet).Geoset(1);
        ASSERT_EQ(Batch(batch), DDI_OK);
        Eigen::Matrix<float, 4, 4, Eigen::RowMajor> V(view), Pobl;
        const float *got = Ctx()->selected.projection;
        Pobl = Eigen::Map<const Eigen::Matrix<float, 4, 4, Eigen::RowMajor>>(got);
        // An all-zero projection would pass the on-plane check below without any clipping at work.
        EXPECT_NE(Pobl.norm(), 0.0f) << flip;
        for (float x : {-3.0f, 0.0f, 7.0f}) {
            // x and z vary together, so the whole plane has to land at zero and not just one lucky
            // point.
            Eigen::RowVector4f onPlane(x, 2, x * 0.5f + 1, 1);
            Eigen::RowVector4f c = onPlane * V * Pobl;
            EXPECT_NEAR(c(2), 0.0f, 1e-4f) << flip << " " << x;
            // A point on the positive side must keep a positive clip z; a plane with its sign
            // reversed would still pass the zero check.
            Eigen::RowVector4f above(x, 3, 1, 1);
            EXPECT_GT((above * V * Pobl)(2), 1e-3f) << flip << " " << x;
        }
    }
}

}  // namespace
