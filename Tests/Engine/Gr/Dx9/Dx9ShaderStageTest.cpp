// Stage shaders: records become state blocks and words; passes the device cannot draw are asked
// again with a smaller budget, and records that cannot work fail their pass, never the program.
#include <map>

#include "Engine/Gr/Dx9/Dx9Compat.h"
#include "Engine/Gr/Dx9/Dx9ShaderCache.h"
#include "Engine/Gr/Dx9/Dx9ShaderStage.h"
#include "Tests/Engine/Gr/Dx9/Dx9ShaderFixture.h"

namespace Dx9ShaderStageTestNs {

namespace {

using Records = std::vector<GrStageDef>;
using States = std::map<u32, u32>;

// Checks how a material's stage records turn into the word stream of a shader pass, and which
// records or devices make a pass fail. Small helpers build texture and frame records, with the
// frame record last in the list. Tests either hand the records straight to the pass builder and
// split its words back into named parts, or install a script that the shader table calls for
// records under a budget. The program tests repeat this on a profile with pixel shaders, following
// constant names to registers and counting cache references. A script must be installed before its
// material is validated or begun, because that is when it is asked.
GrStageDef Layer(i32 args = 0x3, i32 colorOp = 13, i32 alphaOp = 0, i32 texFlags = 0) {
    return {args, colorOp, alphaOp, texFlags, 0, 0, -1, -1, -1};
}
// The blend mode sits in the field that a layer uses for its colour operation. Texture and
// coordinate are -1 because this record draws no layer; it closes the list and supplies the render
// states.
GrStageDef Frame(i32 mode = 0, i32 texFlags = 0) {
    return {0, mode, 24, texFlags, -1, -1, -1, -1, -1};
}

// Reads one block of maskWords masks at *at into state -> value.
States Block(const std::vector<u32> &w, size_t *at, unsigned maskWords) {
    States out;
    // Values are packed behind the masks in ascending state order, one per set bit. Masks 0x400000
    // and 0x800000 followed by 1 and 3 therefore read as state 22 = 1 and state 32 + 23 = 55 with
    // value 3.
    size_t values = *at + maskWords;
    for (unsigned m = 0; m < maskWords; ++m)
        for (u32 bit = 0; bit < 32; ++bit)
            if (w[*at + m] >> bit & 1)
                out[32 * m + bit] = w[values++];
    *at = values;
    return out;
}

// One pass split back into its parts. The coordinate, layer and transform lists hold one word per
// record, the frame record included. The render block is kept twice: as a map, and raw, so that a
// test can also check the masks and the order of the values.
struct Pass {
    std::vector<u32> header;  // blend, flags, vertex colour
    std::vector<u32> texCoords, layers, transforms;
    std::vector<States> stages, samplers;
    std::vector<u32> renderRaw;
    States render;
};

// Here n counts the frame record too. For n = 2 the coordinates start at word 3, the layers at 5,
// the transforms at 7 and the first block at 9.
Pass Decode(const std::vector<u32> &w, unsigned n) {
    Pass p;
    p.header.assign(w.begin(), w.begin() + 3);
    p.texCoords.assign(w.begin() + 3, w.begin() + 3 + n);
    p.layers.assign(w.begin() + 3 + n, w.begin() + 3 + 2 * n);
    p.transforms.assign(w.begin() + 3 + 2 * n, w.begin() + 3 + 3 * n);
    size_t at = 3 + 3 * n;
    for (unsigned s = 0; s < n; ++s) {
        // Stage and sampler blocks alternate per record and have one mask word each, while the
        // render block at the end has two. Each block's length is known only after its masks are
        // read, so they must be walked in this order.
        p.stages.push_back(Block(w, &at, 1));
        p.samplers.push_back(Block(w, &at, 1));
    }
    p.renderRaw.assign(w.begin() + at, w.end());
    p.render = Block(w, &at, 2);
    // The stream stores no total, so landing exactly on its end is the proof that masks and values
    // agree in number.
    EXPECT_EQ(at, w.size());
    return p;
}

}  // namespace

class Dx9ShaderStageTest : public Dx9ShaderTest {
protected:
    // Returns false when the builder refuses the records, and then also requires that no
    // half-built words were left behind. On failure *out keeps its old content, so callers must
    // test the result before reading it.
    bool Build(const Records &records, u32 materialFlags, Pass *out, unsigned pass = 0) {
        std::vector<u32> words;
        if (!Dx9ShaderStageBuildPass(m_ctx, pass, records.data(), (unsigned)records.size(),
                                     materialFlags, &words)) {
            EXPECT_TRUE(words.empty());
            return false;
        }
        *out = Decode(words, (unsigned)records.size());
        return true;
    }
    // Installs what the core answers when it is asked for a material's records: fn receives the
    // pass and the budget and fills the list. The shader table drives it, unlike Build, which
    // skips the table.
    void Script(u32 id, std::function<bool(unsigned, unsigned, Records *)> fn,
                unsigned passes = 1) {
        m_core.materials[id].stages = fn;
        m_core.materials[id].passes = passes;
    }
};

TEST_F(Dx9ShaderStageTest, FrameRecordsBecomeRenderStateBlocks) {
    // Each expected block is the lower mask, the upper mask, then the values by rising state
    // number. States at their default are left out, so flag 0x4, which asks for the default
    // culling, gives a lower mask of 0. In mode 5, mask 0xA108000 has bits 15, 20, 25 and 27,
    // which take the four values before the final 3; the reference of 0 in state 24 is not
    // written.
    const struct {
        const char *what;
        Records records;
        u32 materialFlags;
        std::vector<u32> block;
    } cases[] = {
        {"opaque, no culling", {Layer(), Frame()}, 0, {0x400000, 0x800000, GFX_CULL_NONE, 3}},
        {"opaque, counter-clockwise culling", {Layer(), Frame()}, 0x4, {0, 0x800000, 3}},
        // The stencil materials turn the stencil test on (state 52).
        {"clockwise, stencil increment", {Layer(), Frame()}, 0x8 | 0x800000,
         {0x400000, 0x900000, GFX_CULL_CW, 1, GFX_STENCILOP_INCRSAT}},
        {"stencil less keeps the pass op", {Layer(), Frame()}, 0x4 | 0x2000000,
         {0, 0x1100000, 1, GFX_CMP_LESS}},
        {"wireframe", {Layer(), Frame(0, 0x400000)}, 0x4, {0x100, 0x800000, GFX_FILL_WIREFRAME, 3}},
        {"additive, no test", {Layer(), Frame(3)}, 0x4,
         {0x8100000, 0x800000, GFX_BLEND_ONE, 1, 3}},
        {"mode 5 tests alpha >= 0", {Layer(), Frame(5)}, 0x4,
         {0xA108000, 0x800000, 1, GFX_BLEND_SRCALPHA, GFX_CMP_GREATEREQUAL, 1, 3}},
        {"mode 8 tests alpha <= 254", {Layer(), Frame(8)}, 0x4,
         {0xB188000, 0x800000, 1, GFX_BLEND_INVSRCALPHA, GFX_BLEND_SRCALPHA, 254,
          GFX_CMP_LESSEQUAL, 1, 3}},
        {"mode 1 with the alpha-test flag", {Layer(0x3, 13, 0, 0x40000), Frame(1)}, 0x4,
         {0xB008000, 0x800000, 1, 0xC0, GFX_CMP_GREATEREQUAL, 1, 3}},
    };
    for (const auto &c : cases) {
        Pass p;
        ASSERT_TRUE(Build(c.records, c.materialFlags, &p)) << c.what;
        EXPECT_EQ(p.renderRaw, c.block) << c.what;
        // The frame record has a stage and a sampler block like any other record, but both are a
        // lone zero mask.
        EXPECT_TRUE(p.stages.back().empty() && p.samplers.back().empty()) << c.what;
    }
}

TEST_F(Dx9ShaderStageTest, StagesBecomeStageAndSamplerBlocks) {
    Pass p;
    // Texture times diffuse, alpha from the texture, clamped in U, LOD bias -0.5.
    ASSERT_TRUE(Build({Layer(0x1 | 0x400 | 0x2, 13, 0, 0x20 | 0x80 | 0x8000), Frame()}, 0x4, &p));
    // Only the second colour argument differs from the stage 0 defaults. Operation 13 is a
    // modulate, which stage 0 has by default, so it does not show up.
    EXPECT_EQ(p.stages[0], (States{{GFX_TSS_COLORARG2, GFX_TA_DIFFUSE}}));
    u32 minusHalf;
    float f = -0.5f;
    // The bias travels as the bit pattern of the float, not as a converted integer, so the
    // expected word is made by copying the bytes.
    memcpy(&minusHalf, &f, 4);
    EXPECT_EQ(p.samplers[0], (States{{GFX_SAMP_ADDRESSU, GFX_TADDRESS_CLAMP},
                                     {GFX_SAMP_MAGFILTER, GFX_TEXF_LINEAR},
                                     {GFX_SAMP_MINFILTER, GFX_TEXF_LINEAR},
                                     {GFX_SAMP_MIPFILTER, GFX_TEXF_POINT},
                                     {GFX_SAMP_MIPMAPLODBIAS, minusHalf}}));
    EXPECT_EQ(p.header[2], 1u);  // the vertex colour is read

    // Operation 19 swaps its arguments; 15 complements argument A by default; 16 keeps alpha.
    ASSERT_TRUE(Build({Layer(0x1 | 0x2), Layer(0x4 | 0x100, 19, 16), Layer(0x1 | 0x40, 15, 16),
                       Frame()},
                      0x4, &p));
    EXPECT_EQ(p.stages[1], (States{{GFX_TSS_COLOROP, GFX_TOP_MODULATEALPHA_ADDCOLOR},
                                   {GFX_TSS_COLORARG1, GFX_TA_TFACTOR},
                                   {GFX_TSS_COLORARG2, GFX_TA_TFACTOR},
                                   {GFX_TSS_ALPHAOP, GFX_TOP_SELECTARG2}}));
    // The same modulate that stage 0 leaves out must be written here, because the colour operation
    // of later stages defaults to disabled.
    EXPECT_EQ(p.stages[2], (States{{GFX_TSS_COLOROP, GFX_TOP_MODULATE},
                                   {GFX_TSS_ALPHAOP, GFX_TOP_SELECTARG2}}));
    EXPECT_EQ(p.header[2], 0u);
}

TEST_F(Dx9ShaderStageTest, TextureCoordinateAndTransformWords) {
    // Coordinate 1 passes through as a set number, while negative coordinates ask for generated
    // ones and give words with extra bits. A transform of -1 becomes 0xFFFFFFFF; transform 2 with
    // flag 0x800000 becomes 0x102, the index with 0x100 added. The last record has no texture, so
    // both of its words are 0xFFFFFFFF.
    const struct {
        GrStageDef record;
        u32 texCoord, transform;
    } cases[] = {
        {{0x3, 13, 0, 0, 2, 1, -1, -1, -1}, 1, 0xFFFFFFFF},
        {{0x3, 13, 0, 0, 2, -1, -1, -1, -1}, 0x22C, 0xFFFFFFFF},
        {{0x3, 13, 0, 0, 2, -2, 3, -1, -1}, 0x802B, 3},
        {{0x3, 13, 0, DDI_TEXFLAG_PROCEDURAL_3D, 0, -3, 0, -1, -1}, 0x12028, 0},
        {{0x3, 13, 0, DDI_TEXFLAG_PROCEDURAL_3D | 0x1000, 0, -1, -1, -1, -1}, 0x32C, 0xFFFFFFFF},
        {{0x3, 13, 0, 0x800000, 0, 0, 2, -1, -1}, 0x8000, 0x102},
        {{0x4 | 0x8, 13, 0, 0, -1, 0x7FFFFFFF, -1, -1, -1}, 0xFFFFFFFF, 0xFFFFFFFF},
    };
    for (const auto &c : cases) {
        Pass p;
        ASSERT_TRUE(Build({c.record, Frame()}, 0x4, &p)) << c.texCoord;
        EXPECT_EQ(p.texCoords[0], c.texCoord);
        EXPECT_EQ(p.transforms[0], c.transform);
        // The cast turns a texture of -1 into 0xFFFFFFFF, the word expected for a stage without a
        // texture.
        EXPECT_EQ(p.layers[0], (u32)c.record.texture);
    }
    Pass p;
    ASSERT_TRUE(Build({{0x3, 13, 0, 0x800000, 0, 0, 2, -1, -1}, Frame()}, 0x4, &p));
    // The flagged transform is also announced in the pass flags, not just in the stage's own
    // transform word.
    EXPECT_EQ(p.header[1], (u32)(SHADER_PASS_TRANSFORM_KIND2 | SHADER_PASS_TEX_TRANSFORM));
}

TEST_F(Dx9ShaderStageTest, RecordsThatCannotWorkFailThePass) {
    Pass p;
    // Each row breaks one rule, and Build also checks that the refused pass left no words. The row
    // with a single record fails because a pass needs at least one stage before its frame record.
    const struct {
        const char *what;
        Records records;
    } cases[] = {
        {"no device operation", {Layer(0x3, 1), Frame()}},
        {"first stage reads current colour", {Layer(0x2), Frame()}},
        {"first stage reads current alpha", {Layer(0x1), Frame()}},
        {"projected without three components", {Layer(0x3, 13, 0, 0x1000), Frame()}},
        {"projected from a coordinate set",
         {{0x3, 13, 0, DDI_TEXFLAG_PROCEDURAL_3D | 0x1000, 0, 1, -1, -1, -1}, Frame()}},
        {"unknown generated coordinates", {{0x3, 13, 0, 0, 0, -4, -1, -1, -1}, Frame()}},
        {"operation out of range", {Layer(0x3, 40), Frame()}},
        {"frame blend out of range", {Layer(), Frame(24)}},
        {"frame with a program", {Layer(), {0, 0, 24, 0, -1, -1, -1, 5, -1}}},
        {"one record", {Frame()}},
    };
    for (const auto &c : cases)
        EXPECT_FALSE(Build(c.records, 0x4, &p)) << c.what;

    // Bump mapping only where the device allows it.
    EXPECT_TRUE(Build({Layer(), Layer(0x3, 23, 16), Frame()}, 0x4, &p));
    // The flag is read while the pass is built, so changing it on the live context is enough to
    // turn the same three records from accepted to refused.
    m_ctx->adapterInfo.compatFlags |= COMPAT_NO_BUMP_ENV_STAGES;
    EXPECT_FALSE(Build({Layer(), Layer(0x3, 23, 16), Frame()}, 0x4, &p));
}

TEST_F(Dx9ShaderStageTest, BudgetRetryAsksAgainWithOneStageLess) {
    // Two stages of which the second has no device operation, until only one fits.
    Script(1, [](unsigned, unsigned budget, Records *out) {
        // The budget counts the frame record, so these three records need a budget of 3 or more.
        if (budget >= 3)
            *out = {Layer(), Layer(0x3, 1), Frame()};
        else
            *out = {Layer(), Frame()};
        return true;
    });
    // Every offer uses all the budget with the bad operation last: retried down to failure.
    Script(2, [](unsigned, unsigned budget, Records *out) {
        // Fills the budget exactly: budget - 1 layers, the last one made unusable, plus the frame
        // record. With a budget of 2 that leaves one bad stage and nothing to drop.
        out->assign(budget - 1, Layer());
        out->back() = Layer(0x3, 1);
        out->push_back(Frame());
        return true;
    });
    EXPECT_EQ(Dx9ShaderValidate(m_ctx, 1), DDI_OK);
    // The retry goes to one less than the number of records returned, not one less than the old
    // budget: three records came back for 7, so the next question is 2.
    EXPECT_EQ(m_core.materials[1].budgets, (std::vector<unsigned>{7, 2}));
    EXPECT_EQ(Dx9ShaderValidate(m_ctx, 2), DDI_ERR_UNSUPPORTED);
    // Here each answer uses the whole budget, so the retries step down by one. After 2 fails there
    // is no further question.
    EXPECT_EQ(m_core.materials[2].budgets, (std::vector<unsigned>{7, 6, 5, 4, 3, 2}));

    // A device of four stages offers five records first.
    m_ctx->adapterInfo.maxTextureStages = 4;
    Script(3, [](unsigned, unsigned, Records *out) {
        *out = {Layer(), Frame()};
        return true;
    });
    EXPECT_EQ(Dx9ShaderValidate(m_ctx, 3), DDI_OK);
    EXPECT_EQ(m_core.materials[3].budgets.front(), 5u);
}

TEST_F(Dx9ShaderStageTest, PassesAfterTheEighthMakeTheShaderInvalid) {
    // Passes and budget are ignored, so the two materials differ only in their pass count of 8 and
    // 9.
    auto one = [](unsigned, unsigned, Records *out) {
        *out = {Layer(), Frame()};
        return true;
    };
    Script(1, one, 8);
    Script(2, one, 9);
    EXPECT_EQ(Dx9ShaderGet(m_ctx, 1)->GetPassCount(), 8u);
    // The ninth pass is not cut off: the whole material is refused, although its first eight
    // passes are the same as those accepted above.
    EXPECT_EQ(Dx9ShaderValidate(m_ctx, 2), DDI_ERR_UNSUPPORTED);
}

TEST_F(Dx9ShaderStageTest, ApplyingAPassSetsFogColourAndBlocks) {
    Script(1, [](unsigned, unsigned, Records *out) {
        *out = {Layer(0x1 | 0x2 | 0x400), Frame(3)};
        return true;
    });
    // The fog colour is deliberately not black, so the 0xff000000 expected below can only come
    // from the additive blend mode.
    m_ctx->fogOn = TRUE;
    m_ctx->fogArgb = 0xFF336699;
    DxPassInfo info{};
    BOOL last;
    ASSERT_TRUE(Dx9ShaderBeginPass(m_ctx, 1, 0, &info, &last));
    std::vector<std::string> calls = Calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0], "SetRenderState 34 0xff000000");  // additive passes fog to black
    Mark();
    ASSERT_TRUE(Dx9ShaderBeginPass(m_ctx, 1, 0, &info, &last));
    // Beginning the same pass again finds each state already in the shadow, so the device receives
    // no call.
    EXPECT_TRUE(Calls().empty());
}

// ---- material programs ----------------------------------------------------------------------------

TEST(Dx9ShaderStageProgram, RowsOfBuiltinMatricesFoldIntoTheBuiltin) {
    const char *const names[] = {
        "grWorldViewProjT0", "grWorldViewProjT1", "grWorldViewProjT2", "grWorldViewProjT3",
        "grZhot",            "grTexTrans1T0",     "grTexTrans1T1",     "grCamera",
        "grWorldViewT1",     "grFogColor",        "grWorldT0",         "grBonesT0",
        "",                  "grConstColor",      "waterFresnel",
    };
    std::vector<std::string> got;
    std::vector<u32> registers;
    // A register word is the first register in the low half and the row count in the high half.
    // The four rows of the first matrix fold into 0 | 4 << 16, and the two rows of the texture
    // matrix into 5 | 2 << 16. The empty name at index 12 yields no entry but still takes its
    // register, so the next constant is at 13.
    Dx9ShaderStageProgramConstants(arrsize(names), names, &got, &registers);
    const std::vector<std::string> wantNames = {
        "grWorldViewProj", "grZhot",   "grTexTrans1", "grCameraPosition", "grWorldViewT1",
        "grHazeColor",     "grWorld",  "grBonesT0",   "grModelColor",     "waterFresnel",
    };
    // A row that does not start at T0 and the rows of a non-matrix stay names of their own.
    const std::vector<u32> wantRegisters = {
        0 | 4u << 16,  4 | 1u << 16,  5 | 2u << 16,  7 | 1u << 16,  8 | 1u << 16,
        9 | 1u << 16,  10 | 1u << 16, 11 | 1u << 16, 13 | 1u << 16, 14 | 1u << 16,
    };
    EXPECT_EQ(got, wantNames);
    EXPECT_EQ(registers, wantRegisters);
}

// Runs the scripted materials on a device profile with pixel shaders. One pixel and one vertex
// program are registered with the core, and materials refer to them by id through their frame
// record.
class Dx9ShaderProgramTest : public Dx9ShaderStageTest {
protected:
    static constexpr u32 kPs11 = 0xFFFF0101, kVs11 = 0xFFFE0101, kEnd = 0x0000FFFF;
    void SetUp() override {
        // Calls this base by name and makes the context here, because the profile has to be chosen
        // when the context is created.
        Dx9Test::SetUp();
        MakeContext(*GfxNullProfileGet("ps11"));
        // A program is its tokens, a version and an end, plus its constant names, where the
        // position of a name is its register: waterFresnel is register 0 and grFogColor register
        // 1.
        m_core.pixelPrograms[5] = {{kPs11, kEnd}, {"waterFresnel", "grFogColor"}};
        m_core.vertexPrograms[6] = {{kVs11, kEnd},
                                    {"grWorldViewProjT0", "grWorldViewProjT1", "grWorldViewProjT2",
                                     "grWorldViewProjT3", "grOne"}};
    }
    // Two textured stages and the frame record naming the programs.
    void ProgramMaterial(u32 id, i32 pixel, i32 vertex, u32 flags = 0) {
        // Captures copies because the script runs later, when the material is validated or begun,
        // after this function has returned.
        Script(id, [pixel, vertex, flags](unsigned, unsigned, Records *out) {
            *out = {{3, 0, 16, (i32)flags, 0, 0, 2, -1, -1},
                    {3, 0, 16, 0, 1, 1, -1, -1, -1},
                    {0x7FFFFFFF, 7, 24, 0, -1, 0x7FFFFFFF, 0x7FFFFFFF, pixel, vertex}};
            return true;
        });
    }
    bool Logged(const std::string &prefix) {
        // Matches the start of a call, so a test can leave out trailing arguments such as pointers
        // or data. It sees just the calls since the last Mark.
        for (const std::string &c : Calls())
            if (c.rfind(prefix, 0) == 0)
                return true;
        return false;
    }
};

TEST_F(Dx9ShaderProgramTest, ProgramPassesRunOnADeviceWithPixelShaders) {
    ProgramMaterial(1, 5, 6, 0x1000);  // projected
    ASSERT_EQ(Dx9ShaderValidate(m_ctx, 1), DDI_OK);
    EXPECT_TRUE(Logged("CreatePixelShader"));
    EXPECT_TRUE(Logged("CreateVertexShader"));

    DxPassInfo info{};
    BOOL last = FALSE;
    // Drops the creation calls made by validation, so what follows is the cost of beginning the
    // pass.
    Mark();
    ASSERT_TRUE(Dx9ShaderBeginPass(m_ctx, 1, 0, &info, &last));
    EXPECT_TRUE(last);
    EXPECT_TRUE(Logged("SetPixelShader"));
    EXPECT_TRUE(Logged("SetRenderState 27 0x1"));  // blend 7
    EXPECT_TRUE(Logged("SetTextureStageState 0 24 0x100"));  // projected stage 0
    EXPECT_EQ(info.samplerCount, 2u);
    EXPECT_EQ(info.layerWords[1], 1u);
    EXPECT_EQ(info.texTransformWords[0], 2u);
    // The vertex program reads the whole transform of a transformed stage.
    EXPECT_EQ(info.texCoordWords[0], 0x10000u);
    EXPECT_EQ(info.texCoordWords[1], 1u);
    ASSERT_TRUE(info.constantMap);
    // The pixel program's constants: its named one (54 + id) and the haze colour, by id.
    ASSERT_EQ(info.constantMap->size(), 4u);
    // The map holds pairs of constant id and register word, sorted by id. The haze colour comes
    // first although it sits in register 1, since named constants are numbered after the built-in
    // ones.
    EXPECT_EQ((*info.constantMap)[0], SHADER_CONST_HAZE_COLOR);
    EXPECT_EQ((*info.constantMap)[1], 1u | 1u << 16);
    EXPECT_EQ((*info.constantMap)[2], SHADER_BUILTIN_CONSTANTS + m_core.constantIds["waterFresnel"].first);

    // The vertex program is the pass's vertex shader, and its rows are the built-in matrix.
    m_core.constants.assign(m_core.constantIds.size() + 8, {0, 0, 0, 0});
    u32 regs[SHADER_BUILTIN_CONSTANTS];
    Dx9ShaderSetVertexShader(m_ctx, 1, 0, 0, GFX_FVF_XYZ, 0, 0, nullptr, 0, regs);
    EXPECT_EQ(regs[SHADER_CONST_WORLD_VIEW_PROJ], 0u | 4u << 16);
    // A built-in that the program does not name reports all ones instead of a register.
    EXPECT_EQ(regs[SHADER_CONST_WORLD], 0xFFFFFFFFu);

    // Destroying the material hands its programs back to the cache.
    Dx9ShaderDestroy(m_ctx, 1);
    // Slots 0 and 1 are the two programs added by validation; both counts must fall to zero, or a
    // destroyed material would keep them alive.
    EXPECT_EQ(Dx9ShaderCacheRefCount(m_ctx->shaderCache, 0), 0u);
    EXPECT_EQ(Dx9ShaderCacheRefCount(m_ctx->shaderCache, 1), 0u);
}

TEST_F(Dx9ShaderProgramTest, ProgramsTheDeviceCannotRunFailValidation) {
    m_core.pixelPrograms[7] = {{0xFFFF0200, kEnd}, {}};  // ps_2_0
    m_core.pixelPrograms[8] = {{kPs11, 0x00000042}, {}};  // no end token
    m_core.pixelPrograms[9] = {{kVs11, kEnd}, {}};        // a vertex program as the pixel one
    // The last row pairs a usable pixel program with a missing vertex program, so it also covers
    // giving back the pixel program already taken when the second lookup fails.
    const struct {
        const char *what;
        i32 pixel, vertex;
    } cases[] = {
        {"a newer pixel program", 7, -1},
        {"a program without its end", 8, -1},
        {"the wrong kind", 9, -1},
        {"an unknown program", 40, -1},
        {"an unknown vertex program", 5, 41},
    };
    u32 id = 10;
    for (const auto &c : cases) {
        ProgramMaterial(id, c.pixel, c.vertex);
        EXPECT_EQ(Dx9ShaderValidate(m_ctx, id), DDI_ERR_UNSUPPORTED) << c.what;
        // A new id per row keeps a result from coming out of a shader made for an earlier row.
        ++id;
    }
    // A pixel program alone draws with a generated vertex shader.
    ProgramMaterial(id, 5, -1);
    ASSERT_EQ(Dx9ShaderValidate(m_ctx, id), DDI_OK);
    // Starts at 0 so that the all-ones answer, meaning no vertex program of its own, must have
    // been written by the call.
    u32 vs = 0, flags, count;
    const u32 *words;
    Dx9ShaderGet(m_ctx, id)->GetVertexInfo(0, &vs, &flags, &count, &words);
    EXPECT_EQ(vs, 0xFFFFFFFFu);
    // Nothing the refused materials added stays in the cache: only the last one's program.
    u32 held = 0;
    for (u32 i = 0; i < 8; ++i)
        held += Dx9ShaderCacheRefCount(m_ctx->shaderCache, i);
    // Any reference leaked by a refused material above would push this sum past 1.
    EXPECT_EQ(held, 1u);
}

TEST_F(Dx9ShaderStageTest, ProgramPassesFailWithoutPixelShaders) {
    // The tokens are the same ps_1_1 pair that validates on the ps11 profile, so the refusal here
    // comes from the device and not from the program.
    m_core.pixelPrograms[5] = {{0xFFFF0101, 0x0000FFFF}, {}};
    Script(1, [](unsigned, unsigned, Records *out) {
        *out = {{3, 0, 16, 0, 0, 0, -1, -1, -1},
                {0x7FFFFFFF, 0, 24, 0, -1, 0x7FFFFFFF, 0x7FFFFFFF, 5, -1}};
        return true;
    });
    EXPECT_EQ(Dx9ShaderValidate(m_ctx, 1), DDI_ERR_UNSUPPORTED);
}

}  // namespace Dx9ShaderStageTestNs
