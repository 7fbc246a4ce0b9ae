// State blocks against the shadow, the shader table and commands, the per-draw constant
// uploads and the built-in constant names.
#include <cstring>

#include "Engine/Gr/Dx9/Dx9ShaderCache.h"
#include "Tests/Engine/Gr/Dx9/Dx9ShaderFixture.h"

using Strings = std::vector<std::string>;

// Checks that device state is changed only through a shadow copy, by comparing the log of device
// calls after each step. A block is one or two mask words followed by a value per set bit;
// applying it writes what differs from the shadow and restores defaults for states that an earlier
// block had changed. Later tests go through the shader table, its commands and the upload of named
// vertex constants, which use the same kind of shadow. Mark starts a fresh log, so it must come
// after the setup calls and before the step being measured. Bit gives a state's place inside its
// mask word; the caller picks the word, so state 55 is bit 23 of the second one.
constexpr u32 Bit(u32 state) {
    return 1u << (state & 31);
}

TEST_F(Dx9ShaderTest, ResetWritesEveryDefaultAndTheConstantShadows) {
    Strings calls;
    {
        // Reset again from a clean mark to count its calls.
        Mark();
        // A reset writes each default without asking the shadow, so repeating it straight away
        // still logs the full set of calls.
        Dx9ShaderResetState(m_ctx);
        calls = Calls();
    }
    // 12 render states, then per stage 0-7 seven sampler states and the stage defaults
    // (12 for stage 0, 11 without TEXCOORDINDEX for the others), then the two uploads.
    ASSERT_EQ(calls.size(), 12u + 8 * 7 + 12 + 7 * 11 + 2);
    EXPECT_EQ(calls[0], "SetRenderState 8 0x3");
    EXPECT_EQ(calls[11], "SetRenderState 56 0x8");
    // Compares just the start of the line, the first register and the count, because the constant
    // data follows it.
    EXPECT_EQ(calls[calls.size() - 2].rfind("SetPixelShaderConstantF 0 8", 0), 0u);
    EXPECT_EQ(calls.back().rfind("SetVertexShaderConstantF 0 53", 0), 0u);
    for (const std::string &line : calls)
        EXPECT_EQ(line.find("SetTextureStageState 3 11 "), std::string::npos) << line;
}

TEST_F(Dx9ShaderTest, BlocksCostOneCallPerStateThatChanges) {
    // Two masks and two values: bit 22 takes the first value and bit 27 the second, so the count
    // passed is 4.
    const u32 block[] = {Bit(GFX_RS_CULLMODE) | Bit(GFX_RS_ALPHABLENDENABLE), 0, GFX_CULL_NONE, 1};
    Dx9ShaderApplyRenderStates(m_ctx, 4, block);
    EXPECT_EQ(Calls(), (Strings{"SetRenderState 22 0x1", "SetRenderState 27 0x1"}));
    Mark();
    Dx9ShaderApplyRenderStates(m_ctx, 4, block);
    EXPECT_TRUE(Calls().empty());

    // An empty block restores exactly what the last one left non-default.
    const u32 empty[] = {0, 0};
    Dx9ShaderApplyRenderStates(m_ctx, 2, empty);
    // State 22 goes back to 3 and state 27 to 0. An empty block is thus not a no-op: leaving a
    // state out means asking for its default.
    EXPECT_EQ(Calls(), (Strings{"SetRenderState 22 0x3", "SetRenderState 27 0x0"}));
    Mark();
    Dx9ShaderApplyRenderStates(m_ctx, 2, empty);
    EXPECT_TRUE(Calls().empty());

    // Only the value that differs is set; the upper mask word is handled after the lower.
    const u32 a[] = {Bit(GFX_RS_SRCBLEND) | Bit(GFX_RS_DESTBLEND), Bit(GFX_RS_STENCILPASS), 5, 6, 3};
    const u32 b[] = {Bit(GFX_RS_SRCBLEND) | Bit(GFX_RS_DESTBLEND), 0, 5, 2};
    Dx9ShaderApplyRenderStates(m_ctx, 5, a);
    Mark();
    Dx9ShaderApplyRenderStates(m_ctx, 4, b);
    EXPECT_EQ(Calls(), (Strings{"SetRenderState 20 0x2", "SetRenderState 55 0x1"}));
}

TEST_F(Dx9ShaderTest, StageAndSamplerBlocksRestoreTheirStageDefaults) {
    // Values follow the state numbers, not the order in which the bits are joined: the add
    // operation belongs to state 1 and the 0 to state 11.
    const u32 stage[] = {Bit(GFX_TSS_TEXCOORDINDEX) | Bit(GFX_TSS_COLOROP), GFX_TOP_ADD, 0};
    Dx9ShaderApplyStageStates(m_ctx, 3, 3, stage);
    const u32 empty[] = {0};
    Mark();
    Dx9ShaderApplyStageStates(m_ctx, 3, 1, empty);
    // The default of state 11 is the stage's own number, hence 3 here, while the colour operation
    // returns to disabled.
    EXPECT_EQ(Calls(), (Strings{"SetTextureStageState 3 1 0x1", "SetTextureStageState 3 11 0x3"}));

    const u32 sampler[] = {Bit(GFX_SAMP_ADDRESSU), GFX_TADDRESS_CLAMP};
    Dx9ShaderApplySamplerStates(m_ctx, 2, 2, sampler);
    Mark();
    Dx9ShaderApplySamplerStates(m_ctx, 2, 1, empty);
    EXPECT_EQ(Calls(), (Strings{"SetSamplerState 2 1 0x1"}));
}

TEST_F(Dx9ShaderTest, SetRenderStateKeepsTheShadowInStep) {
    // Three requests give one call: the first equals the default and the third repeats the second.
    Dx9ShaderSetRenderState(m_ctx, GFX_RS_CULLMODE, GFX_CULL_CCW);  // the default already
    Dx9ShaderSetRenderState(m_ctx, GFX_RS_CULLMODE, GFX_CULL_CW);
    Dx9ShaderSetRenderState(m_ctx, GFX_RS_CULLMODE, GFX_CULL_CW);
    EXPECT_EQ(Calls(), (Strings{"SetRenderState 22 0x2"}));
    // The mask bit records that the state is off its default. Without it the empty block below
    // would not know that culling has to be restored.
    EXPECT_TRUE(m_ctx->shadow.renderMask[0] & Bit(GFX_RS_CULLMODE));
    // A block that leaves culling out now restores it.
    const u32 empty[] = {0, 0};
    Mark();
    Dx9ShaderApplyRenderStates(m_ctx, 2, empty);
    EXPECT_EQ(Calls(), (Strings{"SetRenderState 22 0x3"}));
}

TEST_F(Dx9ShaderTest, SimpleStateIsTheOverlaysBlend) {
    Dx9ShaderSetSimpleState(m_ctx);
    Strings calls = Calls();
    // Source alpha over inverse source alpha with blending on, point filtering, and texture times
    // diffuse for colour. Render states come first, then sampler states, then stage states.
    EXPECT_EQ(calls, (Strings{"SetRenderState 19 0x5", "SetRenderState 20 0x6",
                              "SetRenderState 27 0x1", "SetSamplerState 0 5 0x1",
                              "SetSamplerState 0 6 0x1", "SetTextureStageState 0 1 0x4",
                              "SetTextureStageState 0 2 0x2", "SetTextureStageState 0 3 0x0",
                              "SetTextureStageState 0 4 0x4", "SetTextureStageState 0 5 0x2"}));
}

using Dx9ShaderDeathTest = Dx9ShaderTest;

TEST_F(Dx9ShaderDeathTest, MalformedBlocksAndMissingDefaultsAreFatal) {
    // One bit is set but no value follows, so the count is 2 where 2 + 1 is needed. The sampler
    // block below has two bits and one value, 2 instead of 1 + 2. A wrong count must stop the
    // program, since reading on would take words from beyond the block.
    const u32 block[] = {Bit(GFX_RS_CULLMODE), 0};
    EXPECT_EXIT(Dx9ShaderApplyRenderStates(m_ctx, 2, block), ::testing::ExitedWithCode(1),
                "count == 2 \\+ bits");
    const u32 sampler[] = {Bit(1) | Bit(2), 1};
    EXPECT_EXIT(Dx9ShaderApplySamplerStates(m_ctx, 0, 2, sampler), ::testing::ExitedWithCode(1),
                "count == 1 \\+ bits");
    // State 7 has no default in the table, and a stage state of 32 lies outside it; both end the
    // program instead of returning a made-up value.
    EXPECT_EXIT(Dx9ShaderGetRenderStateDefault(7), ::testing::ExitedWithCode(1),
                "result != NODEF");
    EXPECT_EXIT(Dx9ShaderGetStageStateDefault(0, 32), ::testing::ExitedWithCode(1),
                "index < SHADER_TSS_COUNT");
}

TEST(Dx9ShaderDefaults, StageDefaultsByColumnAndTexCoordIndex) {
    EXPECT_EQ(Dx9ShaderGetStageStateDefault(0, GFX_TSS_COLOROP), GFX_TOP_MODULATE);
    EXPECT_EQ(Dx9ShaderGetStageStateDefault(1, GFX_TSS_COLOROP), GFX_TOP_DISABLE);
    EXPECT_EQ(Dx9ShaderGetStageStateDefault(0, GFX_TSS_ALPHAOP), GFX_TOP_SELECTARG1);
    EXPECT_EQ(Dx9ShaderGetStageStateDefault(0, GFX_TSS_TEXCOORDINDEX), 0u);
    EXPECT_EQ(Dx9ShaderGetStageStateDefault(5, GFX_TSS_TEXCOORDINDEX), 5u);
    EXPECT_EQ(Dx9ShaderGetSamplerStateDefault(GFX_SAMP_MAXANISOTROPY), 1u);
    EXPECT_EQ(Dx9ShaderGetRenderStateDefault(GFX_RS_STENCILFUNC), (u32)GFX_CMP_ALWAYS);
}

TEST(Dx9ShaderBuiltins, NamesAreExactAndCaseSensitive) {
    // An id of 54 equals the number of built-ins and means that the name is not one of them. The
    // near misses cover case, a trailing space, an index one too high, a bare prefix and the empty
    // name.
    const struct {
        const char *name;
        u32 id;
    } cases[] = {
        {"grProjection", 0},      {"grWorldViewProj", 5},   {"grLightDirDiffuse0", 7},
        {"grLightDirDir7", 22},   {"grLightPtPos3", 34},    {"grTexTrans7", 46},
        {"grCameraPosition", 47}, {"grHazeParams", 52},     {"grBones", 53},
        {"grworld", 54},          {"grWorld ", 54},         {"grTexTrans8", 54},
        {"waterFresnel", 54},     {"gr", 54},               {"", 54},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Dx9ShaderFindBuiltinConstant(c.name), c.id) << c.name;
    // The round trip through each id catches a table entry that the lookup cannot reach, for
    // instance one out of order or listed twice.
    for (u32 id = 0; id < SHADER_BUILTIN_CONSTANTS; ++id)
        EXPECT_EQ(Dx9ShaderFindBuiltinConstant(Dx9ShaderBuiltinConstantName(id)), id);
}

TEST(Dx9ShaderKey, LightCountsAreCappedAtSeven) {
    // The last count takes bits 0-2, the one before it bits 3-5, the second argument starts at bit
    // 6 and the first at bit 8: 3 + 16 + 128 + 256 = 0x193.
    EXPECT_EQ(Dx9ShaderVertexKey(1, 2, 2, 3), 0x193u);
    // Eight lights of a kind must not read as none.
    EXPECT_EQ(Dx9ShaderVertexKey(0, 0, 8, 8), 0x3Fu);
}

// A material of one texture stage and a frame record.
static std::vector<GrStageDef> OneLayer() {
    return {{0x3, 13, 0, 0, 0, 0, -1, -1, -1}, {0, 0, 24, 0, -1, -1, -1, -1, -1}};
}

TEST_F(Dx9ShaderTest, TableCommandsAndPasses) {
    m_core.materials[4].stages = [](unsigned, unsigned, std::vector<GrStageDef> *out) {
        *out = OneLayer();
        return true;
    };
    m_core.materials[5].stages = [](unsigned, unsigned, std::vector<GrStageDef> *) {
        return false;  // never fits
    };
    CDdiBuffer b;
    b.Validate(4);
    EXPECT_EQ(Run(b), DDI_OK);
    CDdiBuffer bad;
    bad.Validate(5);
    EXPECT_EQ(Run(bad), DDI_ERR_UNSUPPORTED);
    // The table has grown to hold id 5 even though that material was refused; its invalid shader
    // object stays in its slot.
    ASSERT_GE(m_ctx->shaders.Count(), 6u);
    DxShader *shader = m_ctx->shaders[4];
    ASSERT_TRUE(shader);
    // Validation marks the shader dirty whether or not it succeeded, so the last entry is the
    // refused material 5.
    EXPECT_EQ(m_core.dirty.back(), std::make_tuple(0u, (u32)DDI_ID_SHADER, 5u));

    DxPassInfo info{};
    BOOL last = FALSE;
    EXPECT_TRUE(Dx9ShaderBeginPass(m_ctx, 4, 0, &info, &last));
    EXPECT_TRUE(last);
    EXPECT_EQ(info.texCoordCount, 1u);
    EXPECT_EQ(info.texCoordWords[0], 0u);
    EXPECT_EQ(info.layerWords[0], 0u);
    // The invalid shader leaves the outputs alone.
    DxPassInfo untouched{};
    // A marker value: if the failed call wrote to the outputs, 77 would be gone.
    untouched.passFlags = 77;
    EXPECT_FALSE(Dx9ShaderBeginPass(m_ctx, 5, 0, &untouched, &last));
    EXPECT_EQ(untouched.passFlags, 77u);

    CDdiBuffer destroy;
    destroy.DestroyId(DDI_ID_SHADER, 4);
    destroy.DestroyId(DDI_ID_SHADER, 999);  // beyond the table: nothing to do
    EXPECT_EQ(Run(destroy), DDI_OK);
    EXPECT_FALSE(m_ctx->shaders[4]);
    // Destroying a shader must unlink it from the context's list as well as clear its slot, which
    // leaves the refused one at the head.
    EXPECT_EQ(m_ctx->shaderHead, m_ctx->shaders[5]);

    // Empties the slots and the list and drops the cache, so nothing of the shader state may be
    // used through this context afterwards.
    Dx9ShaderReleaseAll(m_ctx);
    EXPECT_FALSE(m_ctx->shaders[5]);
    EXPECT_FALSE(m_ctx->shaderHead);
    EXPECT_FALSE(m_ctx->shaderCache);
}

TEST_F(Dx9ShaderTest, NamedConstantsUploadOncePerChangedRegister) {
    // A compiled shader whose map names one material constant twice, at one register.
    m_core.constants = {{1, 2, 3, 4}, {1, 2, 3, 4}};
    m_core.constantIds["kA"] = {0, 1};
    m_core.constantIds["kB"] = {1, 1};
    m_core.materials[1].stages = [](unsigned, unsigned, std::vector<GrStageDef> *out) {
        *out = OneLayer();
        return true;
    };
    // Generated shaders carry only built-ins; the named path is reached through a registered
    // vertex shader: build its record by hand.
    std::vector<u8> rec(64, 0);
    // Writes one 32-bit field at a byte position. Offsets in the record are relative to the field
    // that holds them, which is why the lines below subtract their own position.
    auto put = [&](u32 at, u32 v) { memcpy(&rec[at], &v, 4); };
    memcpy(&rec[0], "SHAD", 4);
    // The size leaves out the 8 bytes of tag and size field: 64 - 8 = 56.
    put(4, 56);
    put(8, 2);            // tokens: version, end
    put(12, 28 - 12);
    put(16, 2);
    put(20, 36 - 20);     // registers at 36
    put(24, 44 - 24);     // name offsets at 44
    put(28, 0xFFFE0101);
    put(32, 0x0000FFFF);
    // Both entries say one register starting at 20, in the same count and index form as the
    // program constants.
    put(36, 0x10000 | 20);
    put(40, 0x10000 | 20);
    put(44, 52 - 44);     // "kA"
    put(48, 56 - 48);     // "kB"
    // The second zero pads the first name to four bytes, so that kB begins at 56 as its offset
    // says.
    memcpy(&rec[52], "kA\0\0kB\0", 7);
    u32 vs = Dx9ShaderCacheAddShader(m_ctx->shaderCache, rec.data(), (u32)rec.size());
    ASSERT_NE(vs, DDI_INVALID_ID);

    // A shader object reporting that vertex shader.
    struct CFixed : DxShader {
        CFixed(DxContext *c, u32 id, u32 vs) : DxShader(c, id), m_vs(vs) {}
        // Clears its slot so that the table keeps no pointer to a deleted object.
        ~CFixed() override { m_context->shaders[m_shaderId] = nullptr; }
        BOOL ApplyPass(unsigned, DxPassInfo *) override { return TRUE; }
        unsigned GetPassCount() override { return 1; }
        void GetVertexInfo(unsigned, u32 *id, u32 *flags, unsigned *count,
                           const u32 **words) override {
            *id = m_vs, *flags = 0, *count = 0, *words = nullptr;
        }
        BOOL IsValid() override { return TRUE; }
        u32 m_vs;
    };
    // Makes the table create the slot and a normal shader first. That shader is then deleted and
    // replaced by the fixed one, which the table holds from here on.
    Dx9ShaderGet(m_ctx, 1);
    delete m_ctx->shaders[1];
    m_ctx->shaders[1] = new CFixed(m_ctx, 1, vs);

    u32 regs[SHADER_BUILTIN_CONSTANTS];
    Mark();
    Dx9ShaderSetVertexShader(m_ctx, 1, 0, 0, GFX_FVF_XYZ, 0, 0, nullptr, 0, regs);
    Strings calls = Calls();
    ASSERT_EQ(calls.size(), 4u) << ::testing::PrintToString(calls);  // create, select, format,
    EXPECT_EQ(calls[3].rfind("SetVertexShaderConstantF 20 1", 0), 0u);  // one upload
    EXPECT_EQ(m_ctx->vertexConstants[20][3], 4.0f);
    // The hand-built record names no built-in constant, so no built-in gets a register.
    EXPECT_EQ(regs[0], 0xFFFFFFFFu);

    // The submodel's value wins over the device table's.
    u8 sub[DDI_CONSTANT_BYTES * 2] = {};
    const float mine[4] = {9, 9, 9, 9};
    u32 zero = 0, one = 1;
    memcpy(sub + DDI_CONSTANT_ID, &zero, 4);
    memcpy(sub + DDI_CONSTANT_VALUE, mine, 16);
    memcpy(sub + DDI_CONSTANT_BYTES + DDI_CONSTANT_ID, &one, 4);
    memcpy(sub + DDI_CONSTANT_BYTES + DDI_CONSTANT_VALUE, mine, 16);
    Mark();
    Dx9ShaderSetVertexShader(m_ctx, 1, 0, 0, GFX_FVF_XYZ, 0, 0, sub, 2, regs);
    calls = Calls();
    // Shader and vertex format are already set by the earlier call, so the changed register is the
    // only thing left to send.
    ASSERT_EQ(calls.size(), 1u);  // one upload: both pairs carry the same value
    EXPECT_EQ(m_ctx->vertexConstants[20][0], 9.0f);
    Mark();
    Dx9ShaderSetVertexShader(m_ctx, 1, 0, 0, GFX_FVF_XYZ, 0, 0, sub, 2, regs);
    EXPECT_TRUE(Calls().empty());
}
