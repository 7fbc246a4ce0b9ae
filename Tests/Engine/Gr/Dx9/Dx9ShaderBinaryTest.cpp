// Compiled-material shaders over chunks written by Tools/dx9s.py: the technique choice, the pass
// objects, broken chunks refused while the process lives, cache references and the fallback to
// the stage form.
#include <cstring>
#include <string>

#include "Base/Rtl/Log.h"
#include "Engine/Gr/Dx9/Dx9Enum.h"
#include "Engine/Gr/Dx9/Dx9ShaderBinary.h"
#include "Engine/Gr/Dx9/Dx9ShaderCache.h"
#include "Tests/Engine/Gr/Dx9/Dx9ShaderFixture.h"
#include "Tests/TestSupport.h"

namespace {

// Loads compiled chunks into a fake material, has the back end build a shader from them, and
// judges the result by its pass flags, the device calls and the error log. Dx9ShaderGet builds the
// shader; when the chunk cannot be used, it asks the core for the material's pass states instead,
// and that recorded call is how the tests recognise the fallback. Errors are gathered in one
// global list, so the fixture empties it before adding the log handler, and loops that reuse a
// material destroy its shader first.
std::vector<std::string> g_errors;
void Collect(unsigned severity, const char16_t *text) {
    if (severity != LOG_TYPE_ERROR)
        return;
    std::string narrow;
    for (; *text; ++text)
        narrow += (char)*text;
    // Log lines may end in newlines; without this the exact comparison in Logged would fail.
    while (!narrow.empty() && narrow.back() == '\n')
        narrow.pop_back();
    g_errors.push_back(narrow);
}

std::vector<u8> Chunk(const char *name) {
    std::string bytes = TestReadFile(TestDataPath((std::string("Gr/Dx9s/") + name).c_str()));
    EXPECT_FALSE(bytes.empty()) << name;
    return std::vector<u8>(bytes.begin(), bytes.end());
}

// Copies with memcpy, so at needs no alignment, but nothing checks that at + 4 stays inside the
// vector.
u32 Get(const std::vector<u8> &d, u32 at) {
    u32 v;
    memcpy(&v, &d[at], 4);
    return v;
}
void Put(std::vector<u8> &d, u32 at, u32 v) {
    memcpy(&d[at], &v, 4);
}
// Where the offset field at field leads.
u32 Follow(const std::vector<u8> &d, u32 field) {
    // Offsets count from the field that holds them, not from the start of the chunk: a 24 stored
    // at 40 leads to 64. A negative offset wraps in u32 and so leads backwards.
    return field + Get(d, field);
}
// Goes through two offsets: the header field leads to the table, and entry t, at table + 4 * t,
// leads on to the technique from its own position. t is not checked against the count.
u32 Technique(const std::vector<u8> &d, u32 t) {
    return Follow(d, Follow(d, DX9S_TECHNIQUE_TABLE) + 4 * t);
}
u32 Pass(const std::vector<u8> &d, u32 t, u32 p) {
    return Follow(d, Follow(d, Technique(d, t) + DX9S_TECH_PASS_TABLE) + 4 * p);
}
u32 Shader(const std::vector<u8> &d, u32 s) {
    return Follow(d, Follow(d, DX9S_SHADER_TABLE) + 4 * s);
}

// The id appears as 5 in the expected log messages, so changing it means changing those strings as
// well.
constexpr u32 kMaterial = 5;

}  // namespace

class Dx9ShaderBinaryTest : public Dx9ShaderTest {
protected:
    void SetUp() override {
        // Starts from the grandparent, since Dx9ShaderTest::SetUp would already make a context
        // with the Gl profile and this fixture needs one with pixel shaders.
        Dx9Test::SetUp();
        MakeContext(*GfxNullProfileGet("ps11"));
        m_ctx->shaderQuality = 3;
        g_errors.clear();
        LogAddHandler(Collect);
    }
    void TearDown() override {
        LogRemoveHandler(Collect);
        Dx9ShaderTest::TearDown();
    }
    void SetChunk(const std::vector<u8> &chunk, u32 id = kMaterial) {
        auto &m = m_core.materials[id];
        m.binary = true;
        m.chunks[DX9S_CHUNK_TAG] = chunk;
    }
    // The pass flags of each pass, or empty when the material fell back to its stage form.
    std::vector<u32> ChosenPassFlags() {
        DxShader *shader = Dx9ShaderGet(m_ctx, kMaterial);
        std::vector<u32> flags;
        // Must come after the Get above, whose build records the calls. rfind with position 0 is a
        // prefix test, so the arguments after the name do not matter. Calls from an earlier build
        // would be taken for this one, so tests that use this method twice clear m_core.calls in
        // between.
        bool stage = m_core.calls.end() != std::find_if(m_core.calls.begin(), m_core.calls.end(),
                                                        [](const std::string &c) {
                                                            return c.rfind("GrMaterialDdiGetPassState", 0) == 0;
                                                        });
        if (stage)
            return flags;
        for (unsigned p = 0; p < shader->GetPassCount(); ++p) {
            DxPassInfo info{};
            EXPECT_TRUE(shader->ApplyPass(p, &info));
            flags.push_back(info.passFlags);
        }
        return flags;
    }
    bool Logged(const std::string &line) {
        return std::find(g_errors.begin(), g_errors.end(), line) != g_errors.end();
    }
};

TEST_F(Dx9ShaderBinaryTest, TechniqueFollowsQualityAndShaderVersions) {
    struct Case {
        const char *chunk;
        // The version keeps 0xFFFF in its upper half and major and minor in the two bytes below,
        // so 0xFFFF0104 is pixel shader 1.4; 0 stands for no pixel shaders.
        u32 quality, psVersion;
        std::vector<u32> passFlags;  // empty: the stage form
        bool oddName;
    } cases[] = {
        {"Techniques.dx9s", 3, 0xFFFF0200, {0x81}, false},
        {"Techniques.dx9s", 2, 0xFFFF0104, {2}, false},
        {"Techniques.dx9s", 3, 0xFFFF0104, {2}, false},
        {"Techniques.dx9s", 1, 0xFFFF0200, {0x200, 0}, false},
        {"Techniques.dx9s", 0, 0xFFFF0200, {}, false},
        {"Techniques.dx9s", 3, 0, {}, false},
        {"Medium.dx9s", 1, 0xFFFF0101, {0}, false},
        // The walk reaches "xray" only when nothing before it was chosen.
        {"Named.dx9s", 3, 0xFFFF0101, {0x2000}, false},
        {"Named.dx9s", 1, 0xFFFF0200, {0x4000}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.chunk) + " quality " + std::to_string(c.quality) + " ps " +
                     std::to_string(c.psVersion & 0xFFFF));
        // Without this the shader built in the previous round would be kept and the new chunk
        // never read. In the first round there is nothing to destroy yet, and the call must cope
        // with that.
        Dx9ShaderDestroy(m_ctx, kMaterial);
        m_core.calls.clear();
        g_errors.clear();
        SetChunk(Chunk(c.chunk));
        m_ctx->shaderQuality = c.quality;
        m_ctx->adapterInfo.psVersion = c.psVersion;
        EXPECT_EQ(ChosenPassFlags(), c.passFlags);
        EXPECT_EQ(Logged("Invalid shader technique name for 5."), c.oddName);
    }
}

TEST_F(Dx9ShaderBinaryTest, PassObjectsAndApplyingAPass) {
    m_ctx->adapterInfo.psVersion = 0xFFFF0200;
    // With 16x cleared and 4x and 8x set, 8 is the highest level left, which is the value expected
    // for sampler state 10 below.
    m_ctx->adapterInfo.caps &= ~(u32)DX_CAPS_ANISOTROPY_16;
    m_ctx->adapterInfo.caps |= DX_CAPS_ANISOTROPY_4 | DX_CAPS_ANISOTROPY_8;
    m_core.SetMetric(GR_MODE_WINDOWED, GR_METRIC_TEXTURE_FILTER, 1);
    SetChunk(Chunk("Techniques.dx9s"));
    m_core.materials[kMaterial].flags = 0x1000;
    m_core.materials[kMaterial].texTransforms = {10, 11, 12};
    m_ctx->fogOn = TRUE;
    DxShader *shader = Dx9ShaderGet(m_ctx, kMaterial);
    ASSERT_EQ(shader->GetPassCount(), 1u);
    EXPECT_EQ(m_core.dirty, (std::vector<std::tuple<u32, u32, u32>>{{0, DDI_ID_SHADER, kMaterial}}));

    u32 vs, vertexFlags;
    unsigned count;
    const u32 *words;
    shader->GetVertexInfo(0, &vs, &vertexFlags, &count, &words);
    EXPECT_NE(vs, 0xFFFFFFFFu);
    EXPECT_EQ(vertexFlags, 0x13u);
    EXPECT_EQ(std::vector<u32>(words, words + count), (std::vector<u32>{0, 1, 0x100, 3}));

    Mark();
    DxPassInfo info{};
    ASSERT_TRUE(shader->ApplyPass(0, &info));
    EXPECT_FALSE(shader->ApplyPass(1, &info));
    EXPECT_EQ(info.samplerCount, 4u);
    EXPECT_EQ(std::vector<u32>(info.layerWords, info.layerWords + 4), (std::vector<u32>{0, 1, 2, 3}));
    // 0x102 takes the third entry with 0x100; 0x105 has no entry.
    EXPECT_EQ(std::vector<u32>(info.texTransformWords, info.texTransformWords + 4),
              (std::vector<u32>{12 | 0x100, 11, 0xFFFFFFFF, 0xFFFFFFFF}));
    ASSERT_TRUE(info.constantMap);
    std::vector<std::string> calls = Calls();
    auto has = [&calls](const std::string &line) {
        return std::find(calls.begin(), calls.end(), line) != calls.end();
    };
    EXPECT_TRUE(has("SetRenderState 27 0x1"));  // the pass's block
    // Samplers 0 and 1 become anisotropic 8x; sampler 2 sets MINFILTER point and ends it.
    for (unsigned s : {0u, 1u}) {
        EXPECT_TRUE(has("SetSamplerState " + std::to_string(s) + " 6 0x3")) << s;
        EXPECT_TRUE(has("SetSamplerState " + std::to_string(s) + " 10 0x8")) << s;
    }
    for (unsigned s : {2u, 3u})
        EXPECT_FALSE(has("SetSamplerState " + std::to_string(s) + " 10 0x8")) << s;
    EXPECT_TRUE(has("SetSamplerState 2 6 0x1"));
    EXPECT_TRUE(has("SetSamplerState 3 6 0x2"));
    EXPECT_TRUE(has("SetTextureStageState 2 24 0x100"));  // projected coordinates
    EXPECT_TRUE(has("SetRenderState 34 0xff000000"));     // pass flag 0x80: black fog
    // ApplyPass(1) was refused before the calls were read, so a count of one also shows that the
    // refused pass set no pixel shader.
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                            [](const std::string &c) { return c.rfind("SetPixelShader", 0) == 0; }),
              1);
}

TEST_F(Dx9ShaderBinaryTest, MaterialFlagsChooseTheCullMode) {
    m_ctx->adapterInfo.psVersion = 0xFFFF0104;  // "medium": pass flag 2, clockwise
    SetChunk(Chunk("Techniques.dx9s"));
    struct Case {
        // The pass asks for clockwise: 0x4 turns that round, 0x8 gives clockwise too, and 0x10
        // switches culling off.
        u32 materialFlags, cull;
    } cases[] = {{0, GFX_CULL_CW}, {0x4, GFX_CULL_CCW}, {0x8, GFX_CULL_CW}, {0x10, GFX_CULL_NONE}};
    for (const Case &c : cases) {
        Dx9ShaderDestroy(m_ctx, kMaterial);
        m_core.materials[kMaterial].flags = c.materialFlags;
        Dx9ShaderSetRenderState(m_ctx, GFX_RS_CULLMODE, 0x7);  // neither: every cull mode shows
        Mark();
        DxPassInfo info{};
        ASSERT_TRUE(Dx9ShaderGet(m_ctx, kMaterial)->ApplyPass(0, &info));
        std::vector<std::string> calls = Calls();
        EXPECT_NE(std::find(calls.begin(), calls.end(), "SetRenderState 22 0x" + std::to_string(c.cull)),
                  calls.end())
            << c.materialFlags;
    }
}

TEST_F(Dx9ShaderBinaryTest, BrokenChunksAreRefusedAndTheStageFormServes) {
    const std::vector<u8> good = Chunk("Techniques.dx9s");
    // The unbroken chunk has to pass first, otherwise the refusals below would not show that the
    // single change caused them.
    ASSERT_TRUE(Dx9ShaderBinaryValidate(good.data(), (u32)good.size()));
    const u32 total = (u32)good.size();
    struct Case {
        const char *what;
        std::function<void(std::vector<u8> &)> breakIt;
    } cases[] = {
        {"negative offset", [](auto &d) { Put(d, DX9S_TECHNIQUE_TABLE, (u32)-8); }},
        {"technique table past the end", [&](auto &d) { Put(d, DX9S_TECHNIQUE_TABLE, total); }},
        {"SHAD size leaves the chunk", [](auto &d) { Put(d, Shader(d, 0) + SHAD_SIZE, 0x10000); }},
        {"SHAD tokens leave the chunk",
         [](auto &d) { Put(d, Shader(d, 0) + SHAD_TOKEN_COUNT, 1000); }},
        {"no tokens", [](auto &d) { Put(d, Shader(d, 1) + SHAD_TOKEN_COUNT, 0); }},
        {"register count 0",
         [](auto &d) { Put(d, Follow(d, Shader(d, 0) + SHAD_CONSTANT_REGISTERS), 5); }},
        {"name without terminator",
         [&](auto &d) {
             // The offset is stored relative to its field, so with a total of 1000 and the field
             // at 200 it becomes 799 and the name starts at byte 999. That last byte is now 'x',
             // so a search for the zero would run off the chunk.
             u32 field = Technique(d, 1) + DX9S_TECH_NAME;
             d[total - 1] = 'x';
             Put(d, field, total - 1 - field);
         }},
        {"sampler index past the descriptors",
         [](auto &d) { Put(d, Follow(d, Pass(d, 0, 0) + DX9S_PASS_SAMPLERS), 4); }},
        {"wrong TECH tag", [](auto &d) { Put(d, Technique(d, 2), 0x48434554 + 1); }},
        {"wrong PASS tag", [](auto &d) { Put(d, Pass(d, 2, 1), 0); }},
        {"pixel shader past the shaders",
         [](auto &d) { Put(d, Pass(d, 1, 0) + DX9S_PASS_PIXEL_SHADER, 3); }},
        {"pixel shader naming a vertex shader",
         [](auto &d) { Put(d, Pass(d, 1, 0) + DX9S_PASS_PIXEL_SHADER, 2); }},
        {"vertex shader naming a pixel shader",
         [](auto &d) { Put(d, Pass(d, 0, 0) + DX9S_PASS_VERTEX_SHADER, 1); }},
        {"state count disagrees with the mask",
         [](auto &d) { Put(d, Pass(d, 0, 0) + DX9S_PASS_STATE_COUNT, 2); }},
        {"state without a default",
         [](auto &d) { Put(d, Follow(d, Pass(d, 0, 0) + DX9S_PASS_STATES), 1u << 7); }},
        {"eight coordinate words", [](auto &d) { Put(d, Pass(d, 2, 0) + DX9S_PASS_TEXCOORD_COUNT, 8); }},
        {"size past the data", [&](auto &d) { Put(d, DX9S_SIZE, total); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<u8> chunk = good;
        c.breakIt(chunk);
        EXPECT_FALSE(Dx9ShaderBinaryValidate(chunk.data(), (u32)chunk.size()));
        // The size field leaves out the first 8 bytes. In the last case a chunk of 1000 bytes says
        // 1000, so 1008 bytes are claimed and the case ends after the direct validation.
        if (Get(chunk, DX9S_SIZE) + 8 > chunk.size())
            continue;  // the graphics core never hands over more than it holds
        Dx9ShaderDestroy(m_ctx, kMaterial);
        m_core.calls.clear();
        g_errors.clear();
        SetChunk(chunk);
        EXPECT_TRUE(ChosenPassFlags().empty());
        EXPECT_TRUE(Logged("Invalid shader data for 5."));
    }
}

TEST_F(Dx9ShaderBinaryTest, CacheReferencesAreSharedAndReleased) {
    m_ctx->adapterInfo.psVersion = 0xFFFF0200;
    SetChunk(Chunk("Techniques.dx9s"), kMaterial);
    SetChunk(Chunk("Techniques.dx9s"), kMaterial + 1);
    u32 vs, flags;
    unsigned count;
    const u32 *words;
    Dx9ShaderGet(m_ctx, kMaterial)->GetVertexInfo(0, &vs, &flags, &count, &words);
    Dx9ShaderGet(m_ctx, kMaterial + 1);
    EXPECT_EQ(Dx9ShaderCacheRefCount(m_ctx->shaderCache, vs), 2u);
    Dx9ShaderDestroy(m_ctx, kMaterial);
    EXPECT_EQ(Dx9ShaderCacheRefCount(m_ctx->shaderCache, vs), 1u);
    Dx9ShaderDestroy(m_ctx, kMaterial + 1);
    // Looks beyond vs, so a reference left behind on a pixel shader is found as well.
    for (u32 id = 0; id < 4; ++id)
        EXPECT_EQ(Dx9ShaderCacheRefCount(m_ctx->shaderCache, id), 0u) << id;
}

TEST_F(Dx9ShaderBinaryTest, RefusedCompiledShadersFallBackToTheStageForm) {
    m_ctx->adapterInfo.psVersion = 0xFFFF0200;
    SetChunk(Chunk("Techniques.dx9s"));
    // One refusal is enough to give up the compiled form; the shader does not go on to a lower
    // technique.
    GfxNullRefuseVertexShaders(1);
    EXPECT_TRUE(ChosenPassFlags().empty());
    EXPECT_TRUE(Logged("The device refused a compiled shader of 5."));
    // References taken before the refusal must be given back, or these entries would never leave
    // the cache.
    for (u32 id = 0; id < 4; ++id)
        EXPECT_EQ(Dx9ShaderCacheRefCount(m_ctx->shaderCache, id), 0u) << id;
}

// Uses the helpers above on a profile without pixel shaders. SetUp repeats the steps of its parent
// instead of calling it, because the parent would make its own ps11 context; the inherited
// TearDown removes the log handler added here.
class Dx9ShaderBinaryGlTest : public Dx9ShaderBinaryTest {
protected:
    void SetUp() override {
        Dx9Test::SetUp();
        MakeContext(Gl());
        m_ctx->shaderQuality = 3;
        g_errors.clear();
        LogAddHandler(Collect);
    }
};

TEST_F(Dx9ShaderBinaryGlTest, NoPixelShadersMeansTheStageForm) {
    SetChunk(Chunk("Techniques.dx9s"));
    EXPECT_TRUE(ChosenPassFlags().empty());
    // Missing pixel shader support is an ordinary reason to choose the stage form, so nothing is
    // logged; the refusal further down is an error.
    EXPECT_TRUE(g_errors.empty());
    // A technique the device claims to run but whose pixel program it refuses.
    Dx9ShaderDestroy(m_ctx, kMaterial);
    m_core.calls.clear();
    m_ctx->adapterInfo.psVersion = 0xFFFF0101;
    EXPECT_TRUE(ChosenPassFlags().empty());
    EXPECT_TRUE(Logged("The device refused a compiled shader of 5."));
}
