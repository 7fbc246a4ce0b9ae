// Shader table, state blocks, the state shadow and the per-draw vertex-shader setup.
#include "Engine/Gr/Dx9/Dx9Shader.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>

#include "Base/Rtl/Log.h"
#include "Engine/Gr/Dx9/Dx9Bind.h"
#include "Engine/Gr/Dx9/Dx9Ddi.h"
#include "Engine/Gr/Dx9/Dx9Fvf.h"
#include "Engine/Gr/Dx9/Dx9ShaderBinary.h"
#include "Engine/Gr/Dx9/Dx9ShaderCache.h"
#include "Engine/Gr/Dx9/Dx9ShaderStage.h"

// ---------------------------------------------------------------------------------------------
// Default tables

namespace {

// Filling with NODEF first means a state gets a default only by being listed below. A pass block
// may omit a listed state, since ApplyMask then puts the listed value back. The reset sends the
// same values to the device, so changing one here changes both what is restored and what a fresh
// state means.
std::array<u32, SHADER_RS_COUNT> MakeRenderDefaults() {
    std::array<u32, SHADER_RS_COUNT> t;
    t.fill(NODEF);
    t[GFX_RS_FILLMODE] = GFX_FILL_SOLID;
    t[GFX_RS_ALPHATESTENABLE] = 0;
    t[GFX_RS_SRCBLEND] = GFX_BLEND_ONE;
    t[GFX_RS_DESTBLEND] = GFX_BLEND_ZERO;
    t[GFX_RS_CULLMODE] = GFX_CULL_CCW;
    t[GFX_RS_ALPHAREF] = 0;
    t[GFX_RS_ALPHAFUNC] = GFX_CMP_ALWAYS;
    t[GFX_RS_ALPHABLENDENABLE] = 0;
    t[GFX_RS_FOGCOLOR] = 0;
    t[GFX_RS_STENCILENABLE] = 0;
    t[GFX_RS_STENCILPASS] = GFX_STENCILOP_KEEP;
    t[GFX_RS_STENCILFUNC] = GFX_CMP_ALWAYS;
    return t;
}

// One table serves all samplers, because none of these defaults depends on the sampler number.
std::array<u32, SHADER_SAMPLER_STATE_COUNT> MakeSamplerDefaults() {
    std::array<u32, SHADER_SAMPLER_STATE_COUNT> t;
    t.fill(NODEF);
    t[GFX_SAMP_ADDRESSU] = GFX_TADDRESS_WRAP;
    t[GFX_SAMP_ADDRESSV] = GFX_TADDRESS_WRAP;
    t[GFX_SAMP_MAGFILTER] = GFX_TEXF_POINT;
    t[GFX_SAMP_MINFILTER] = GFX_TEXF_POINT;
    t[GFX_SAMP_MIPFILTER] = GFX_TEXF_NONE;
    // Direct3D reads this state as the bits of a float; 0 is also the bit pattern of 0.0f.
    t[GFX_SAMP_MIPMAPLODBIAS] = 0;
    t[GFX_SAMP_MAXANISOTROPY] = 1;
    return t;
}

// Column 0: stage 0; column 1: stages 1 and up (TEXCOORDINDEX there reads as the stage number).
std::array<std::array<u32, SHADER_TSS_COUNT>, 2> MakeStageDefaults() {
    // The columns differ in the two operations and in TEXCOORDINDEX. Column 1 leaves TEXCOORDINDEX
    // at NODEF, because one entry cannot hold a different number for each stage;
    // Dx9ShaderStageStateDefaultRaw supplies it instead.
    std::array<std::array<u32, SHADER_TSS_COUNT>, 2> t;
    for (auto &column : t) {
        column.fill(NODEF);
        column[GFX_TSS_COLORARG1] = GFX_TA_TEXTURE;
        column[GFX_TSS_COLORARG2] = GFX_TA_CURRENT;
        column[GFX_TSS_ALPHAARG1] = GFX_TA_TEXTURE;
        column[GFX_TSS_ALPHAARG2] = GFX_TA_CURRENT;
        // Relies on the four bump matrix states having consecutive numbers. They are float bits to
        // the device, so 0 means 0.0f.
        for (u32 s = GFX_TSS_BUMPENVMAT00; s <= GFX_TSS_BUMPENVMAT11; ++s)
            column[s] = 0;
        column[GFX_TSS_TEXTURETRANSFORMFLAGS] = 0;
    }
    t[0][GFX_TSS_COLOROP] = GFX_TOP_MODULATE;
    t[0][GFX_TSS_ALPHAOP] = GFX_TOP_SELECTARG1;
    t[0][GFX_TSS_TEXCOORDINDEX] = 0;
    t[1][GFX_TSS_COLOROP] = GFX_TOP_DISABLE;
    t[1][GFX_TSS_ALPHAOP] = GFX_TOP_DISABLE;
    return t;
}

// Filled during static initialisation. Code that runs earlier, such as a static constructor in
// another source file, would read zeros here instead of the defaults.
const std::array<u32, SHADER_RS_COUNT> kRenderDefaults = MakeRenderDefaults();
const std::array<u32, SHADER_SAMPLER_STATE_COUNT> kSamplerDefaults = MakeSamplerDefaults();
const std::array<std::array<u32, SHADER_TSS_COUNT>, 2> kStageDefaults = MakeStageDefaults();

// The position in this list is the constant's id, so the order must match the SHADER_CONST_*
// values: entry 6 is the ambient light, entries 7 to 14 the directional diffuse colours, entry 53
// the bones. Moving a name gives its shader constant another id.
const char *const kBuiltinNames[SHADER_BUILTIN_CONSTANTS] = {
    "grProjection", "grView", "grViewProj", "grWorld", "grWorldView", "grWorldViewProj",
    "grLightAmbient",
    "grLightDirDiffuse0", "grLightDirDiffuse1", "grLightDirDiffuse2", "grLightDirDiffuse3",
    "grLightDirDiffuse4", "grLightDirDiffuse5", "grLightDirDiffuse6", "grLightDirDiffuse7",
    "grLightDirDir0", "grLightDirDir1", "grLightDirDir2", "grLightDirDir3",
    "grLightDirDir4", "grLightDirDir5", "grLightDirDir6", "grLightDirDir7",
    "grLightPtDiffuse0", "grLightPtDiffuse1", "grLightPtDiffuse2", "grLightPtDiffuse3",
    "grLightPtDiffuse4", "grLightPtDiffuse5", "grLightPtDiffuse6", "grLightPtDiffuse7",
    "grLightPtPos0", "grLightPtPos1", "grLightPtPos2", "grLightPtPos3",
    "grLightPtPos4", "grLightPtPos5", "grLightPtPos6", "grLightPtPos7",
    "grTexTrans0", "grTexTrans1", "grTexTrans2", "grTexTrans3",
    "grTexTrans4", "grTexTrans5", "grTexTrans6", "grTexTrans7",
    "grCameraPosition", "grModelColor", "grTime", "grHazeColor", "grHazeHeight", "grHazeParams",
    "grBones",
};

// Ids ordered by name for the binary search.
std::array<u32, SHADER_BUILTIN_CONSTANTS> MakeSortedBuiltins() {
    // Sorts ids rather than names, so a search hit yields the id directly. The order is that of
    // strcmp and has to stay the same as the comparison in Dx9ShaderFindBuiltinConstant, or the
    // binary search would miss names.
    std::array<u32, SHADER_BUILTIN_CONSTANTS> t;
    for (u32 i = 0; i < SHADER_BUILTIN_CONSTANTS; ++i)
        t[i] = i;
    std::sort(t.begin(), t.end(),
              [](u32 a, u32 b) { return strcmp(kBuiltinNames[a], kBuiltinNames[b]) < 0; });
    return t;
}
const std::array<u32, SHADER_BUILTIN_CONSTANTS> kSortedBuiltins = MakeSortedBuiltins();

// The number of set bits in a mask word is the number of values that follow it in a block.
unsigned PopCount(u32 v) {
    return (unsigned)__builtin_popcount(v);
}

// Fetches the device for code that cannot work without one; callers must not get here before the
// device exists.
IGfxDevice *Device(DxContext *context) {
    ASSERT(context->device);
    return context->device;
}

// One mask of a block against its shadow: restores states the block leaves out, then sets the
// values that differ. Returns the words consumed.
template <typename DefaultFn, typename SetFn>
const u32 *ApplyMask(u32 *shadowMask, u32 *shadowValues, u32 base, u32 mask, const u32 *values,
                     DefaultFn defaultOf, SetFn set) {
    // States the previous block set and this one omits. With an old mask of 0110 and a new one of
    // 0011, restore is 0100: bit 2 goes back to its default, bit 0 is sent, and bit 1 is sent only
    // if its value changed. The default lookup asserts on NODEF, so a state without a default must
    // stay in later blocks once it has been set.
    u32 restore = *shadowMask & ~mask;
    for (u32 bit = 0; restore; ++bit, restore >>= 1)
        if (restore & 1)
            set(base + bit, defaultOf(base + bit));
    u32 old = *shadowMask;
    for (u32 bit = 0; bit < 32; ++bit) {
        if (!(mask & (1u << bit)))
            continue;
        // Values are packed without gaps, lowest state number first, so the pointer moves only for
        // bits that are set.
        u32 value = *values++;
        // With the bit clear in the old mask, the stored value may be left over from an earlier
        // block and says nothing about the device, so the new value is sent without trusting the
        // comparison.
        if (!(old & (1u << bit)) || shadowValues[bit] != value)
            set(base + bit, value);
        shadowValues[bit] = value;
    }
    *shadowMask = mask;
    // Points just past the consumed values: the start of the next mask word's values, or the end
    // of the block, which the callers assert.
    return values;
}

}  // namespace

u32 Dx9ShaderRenderStateDefaultRaw(u32 state) {
    return state < SHADER_RS_COUNT ? kRenderDefaults[state] : NODEF;
}
u32 Dx9ShaderSamplerStateDefaultRaw(u32 state) {
    return state < SHADER_SAMPLER_STATE_COUNT ? kSamplerDefaults[state] : NODEF;
}
u32 Dx9ShaderStageStateDefaultRaw(unsigned stage, u32 state) {
    if (state >= SHADER_TSS_COUNT)
        return NODEF;
    // Must come before the table lookup, since column 1 holds NODEF for this state. Stage 3, for
    // example, gives 3.
    if (stage && state == GFX_TSS_TEXCOORDINDEX)
        return stage;
    return kStageDefaults[stage ? 1 : 0][state];
}

u32 Dx9ShaderGetRenderStateDefault(u32 index) {
    ASSERT(index < SHADER_RS_COUNT);
    u32 result = kRenderDefaults[index];
    // Logs the state number before the assertion stops, as the assertion text alone would not tell
    // which state lacks a default.
    if (result == NODEF)
        LogMsg(LOG_TYPE_ERROR, "index %u", index);
    ASSERT(result != NODEF);
    return result;
}

u32 Dx9ShaderGetSamplerStateDefault(u32 index) {
    ASSERT(index < SHADER_SAMPLER_STATE_COUNT);
    u32 result = kSamplerDefaults[index];
    ASSERT(result != NODEF);
    return result;
}

u32 Dx9ShaderGetStageStateDefault(unsigned stage, u32 index) {
    ASSERT(index < SHADER_TSS_COUNT);
    u32 result = Dx9ShaderStageStateDefaultRaw(stage, index);
    ASSERT(result != NODEF);
    return result;
}

u32 Dx9ShaderFindBuiltinConstant(const char *name) {
    // Every built-in name starts with "gr", so other names skip the search. The name must not be
    // null.
    if (strncmp(name, "gr", 2) != 0)
        return SHADER_BUILTIN_CONSTANTS;
    const u32 *first = kSortedBuiltins.data();
    const u32 *last = first + kSortedBuiltins.size();
    // lower_bound returns the first name not below the key, which may be just a neighbour, hence
    // the equality test after it. "grLightDirDir2" gives 17; an unknown name with the prefix gives
    // 54.
    const u32 *it = std::lower_bound(
        first, last, name, [](u32 id, const char *key) { return strcmp(kBuiltinNames[id], key) < 0; });
    if (it != last && strcmp(kBuiltinNames[*it], name) == 0)
        return *it;
    return SHADER_BUILTIN_CONSTANTS;
}

const char *Dx9ShaderBuiltinConstantName(u32 id) {
    ASSERT(id < SHADER_BUILTIN_CONSTANTS);
    return kBuiltinNames[id];
}

// ---------------------------------------------------------------------------------------------
// Blocks

void Dx9ShaderApplyRenderStates(DxContext *context, unsigned count, const u32 *block) {
    // A block is two mask words, for states 0 to 31 and 32 to 63, then one value per set bit.
    // Three set bits make a count of 5. The count is checked against the masks before anything is
    // sent, so a malformed block is caught early.
    ASSERT(count >= 2);
    unsigned bits = PopCount(block[0]) + PopCount(block[1]);
    ASSERT(count == 2 + bits);
    IGfxDevice *device = Device(context);
    DxStateShadow &s = context->shadow;
    auto set = [device](u32 state, u32 value) { DX_CHECK(device->SetRenderState(state, value)); };
    const u32 *values = block + 2;
    values = ApplyMask(&s.renderMask[0], &s.renderValue[0], 0, block[0], values,
                       Dx9ShaderGetRenderStateDefault, set);
    // Continues where the first mask's values ended; the shadow values of state 32 start at index
    // 32.
    values = ApplyMask(&s.renderMask[1], &s.renderValue[32], 32, block[1], values,
                       Dx9ShaderGetRenderStateDefault, set);
    const u32 *term = block + count;
    ASSERT(values == term);
}

// One mask word of sampler or stage states: the two kinds differ only in their shadow, their
// defaults and the device call.
template <typename DefaultFn, typename SetFn>
static void ApplyUnitBlock(u32 *shadowMask, u32 *shadowValues, unsigned count, const u32 *block,
                           DefaultFn defaultOf, SetFn set) {
    // These blocks have a single mask word, as both kinds have 32 states at most: five set bits
    // make a count of 6.
    ASSERT(count >= 1);
    unsigned bits = PopCount(block[0]);
    ASSERT(count == 1 + bits);
    const u32 *values = ApplyMask(shadowMask, shadowValues, 0, block[0], block + 1, defaultOf, set);
    const u32 *term = block + count;
    ASSERT(values == term);
}

void Dx9ShaderApplySamplerStates(DxContext *context, unsigned sampler, unsigned count,
                                 const u32 *block) {
    // The sampler number indexes the shadow arrays, so it has to be below DX_SHADOW_STAGES. Each
    // sampler has its own mask and values, and a block for one leaves the others alone.
    ASSERT(sampler < DX_SHADOW_STAGES);
    IGfxDevice *device = Device(context);
    DxStateShadow &s = context->shadow;
    ApplyUnitBlock(&s.samplerMask[sampler], s.samplerValue[sampler], count, block,
                   Dx9ShaderGetSamplerStateDefault, [device, sampler](u32 state, u32 value) {
                       DX_CHECK(device->SetSamplerState(sampler, state, value));
                   });
}

void Dx9ShaderApplyStageStates(DxContext *context, unsigned stage, unsigned count,
                               const u32 *block) {
    ASSERT(stage < DX_SHADOW_STAGES);
    IGfxDevice *device = Device(context);
    DxStateShadow &s = context->shadow;
    // The default lookup is wrapped to carry the stage number, because TEXCOORDINDEX has a
    // different default on each stage.
    ApplyUnitBlock(
        &s.stageMask[stage], s.stageValue[stage], count, block,
        [stage](u32 state) { return Dx9ShaderGetStageStateDefault(stage, state); },
        [device, stage](u32 state, u32 value) {
            DX_CHECK(device->SetTextureStageState(stage, state, value));
        });
}

void Dx9ShaderSetRenderState(DxContext *context, u32 renderState, u32 value) {
    ASSERT(renderState < SHADER_RS_COUNT);
    DxStateShadow &s = context->shadow;
    // State 40, for example, is bit 8 of mask word 1.
    u32 bit = 1u << (renderState & 31);
    u32 &mask = s.renderMask[renderState >> 5];
    u32 def = kRenderDefaults[renderState];
    // A clear mask bit means the state is at its default, whatever old number its value slot still
    // holds.
    u32 current = (mask & bit) ? s.renderValue[renderState] : def;
    if (current == value)
        return;
    DX_CHECK(Device(context)->SetRenderState(renderState, value));
    // Keeps the mask in step with ApplyMask. Going back to the default clears the bit, so the next
    // block has nothing to restore; another value sets the bit, so a later block that omits the
    // state puts the default back.
    if (value == def) {
        mask &= ~bit;
    } else {
        mask |= bit;
        s.renderValue[renderState] = value;
    }
}

void Dx9ShaderSetPixelShader(DxContext *context, IGfxPixelShader *shader) {
    // Compares pointers only, so the shadow must be cleared when shaders are released;
    // Dx9ShaderReleaseAll does that. A null shader selects the fixed-function stages.
    if (context->shadow.pixelShader == shader)
        return;
    DX_CHECK(Device(context)->SetPixelShader(shader));
    context->shadow.pixelShader = shader;
}

void Dx9ShaderSetFogColor(DxContext *context, u32 argb) {
    // Reads the value slot without looking at the mask bit, and leaves the bit as it is. This is
    // why Dx9ShaderResetState zeroes the value slots: 0 is also the fog colour default it sends,
    // so the two agree from the start.
    if (argb == context->shadow.renderValue[GFX_RS_FOGCOLOR])
        return;
    DX_CHECK(Device(context)->SetRenderState(GFX_RS_FOGCOLOR, argb));
    context->shadow.renderValue[GFX_RS_FOGCOLOR] = argb;
}

// ---------------------------------------------------------------------------------------------
// Shader objects

DxShader::DxShader(DxContext *context, u32 shaderId) : m_context(context), m_shaderId(shaderId) {
    // Appends to the context's list, which Dx9ShaderReleaseAll walks to delete the shaders. The
    // constructor does not fill the table slot.
    m_prev = context->shaderTail;
    if (m_prev)
        m_prev->m_next = this;
    else
        context->shaderHead = this;
    context->shaderTail = this;
}

// At either end of the list the context's head or tail takes the place of the missing neighbour's
// link, so removing the sole shader leaves both null.
DxShader::~DxShader() {
    (m_prev ? m_prev->m_next : m_context->shaderHead) = m_next;
    (m_next ? m_next->m_prev : m_context->shaderTail) = m_prev;
}

DxShader *Dx9ShaderGet(DxContext *context, u32 materialId) {
    TArray<DxShader *> &table = context->shaders;
    // The table grows on demand up to the requested id. New slots are nulled explicitly because
    // null means "not created yet": with 3 slots, asking for id 5 grows the table to 6 and clears
    // slots 3 to 5.
    if (table.Count() <= materialId) {
        unsigned first = table.Count();
        table.SetCount(materialId + 1);
        for (unsigned i = first; i <= materialId; ++i)
            table[i] = nullptr;
    }
    if (DxShader *shader = table[materialId])
        return shader;
    const DdiCallbacks *cb = DdiGetCallbacks();
    // The callback is optional; without it the material goes straight to the fixed-function form.
    if (cb->GrMaterialDdiIsBinary && cb->GrMaterialDdiIsBinary(materialId)) {
        DxShader *binary = Dx9ShaderBinaryCreate(context, materialId);
        if (binary->GetPassCount())
            return binary;
        // An unusable compiled chunk falls back to the fixed-function form.
        delete binary;
        // Deleting the rejected shader must have emptied the slot before the second creation. This
        // function does not write the slot itself, so the create functions have to, or the next
        // lookup would build another object.
        ASSERT(!table[materialId]);
    }
    DxShader *shader = Dx9ShaderStageCreate(context, materialId);
    ASSERT(shader);
    return shader;
}

void Dx9ShaderDestroy(DxContext *context, u32 shaderId) {
    if (shaderId >= context->shaders.Count())
        return;
    // Deleting a null slot does nothing. The derived destructor is expected to clear the slot,
    // since a stale pointer would be handed out by the next Dx9ShaderGet.
    delete context->shaders[shaderId];
    ASSERT(context->shaders[shaderId] == NULL);
}

u32 Dx9ShaderValidate(DxContext *context, u32 materialId) {
    // Creates the shader if it does not exist yet, so a validation can be the call that builds it.
    return Dx9ShaderGet(context, materialId)->IsValid() ? DDI_OK : DDI_ERR_UNSUPPORTED;
}

BOOL Dx9ShaderBeginPass(DxContext *context, u32 materialId, unsigned pass, DxPassInfo *out,
                        BOOL *lastPass) {
    DxShader *shader = Dx9ShaderGet(context, materialId);
    // The zero test also protects the last-pass test below: passes - 1 would wrap to the largest
    // unsigned value. lastPass is written before the pass is applied, so it is set even when
    // ApplyPass returns FALSE.
    unsigned passes = shader->GetPassCount();
    if (!passes)
        return FALSE;
    *lastPass = pass == passes - 1;
    return shader->ApplyPass(pass, out);
}

BOOL Dx9ShaderFindNamedConstant(const void *submodelConstants, unsigned count, u32 deviceCount,
                                 const float (*deviceValues)[4], u32 id, float out[4]) {
    const u8 *records = (const u8 *)submodelConstants;
    // Without records the search range is empty and the lookup goes on to the device table.
    if (!records)
        count = 0;
    // First record whose id is not below id.
    unsigned lo = 0, hi = count;
    // Halves the range until lo is the first candidate. With ids 2, 5, 9, looking for 5 ends at
    // index 1 and matches; looking for 6 ends at index 2, where 9 does not match, and the device
    // table is tried. Unsorted records would make this miss entries.
    while (lo < hi) {
        unsigned mid = (lo + hi) / 2;
        if (DdiGetU32(records + mid * DDI_CONSTANT_BYTES, DDI_CONSTANT_ID) < id)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo < count && DdiGetU32(records + lo * DDI_CONSTANT_BYTES, DDI_CONSTANT_ID) == id) {
        memcpy(out, records + lo * DDI_CONSTANT_BYTES + DDI_CONSTANT_VALUE, 4 * sizeof(float));
        return TRUE;
    }
    if (id < deviceCount) {
        memcpy(out, deviceValues[id], 4 * sizeof(float));
        return TRUE;
    }
    return FALSE;
}

u32 Dx9ShaderVertexKey(u32 vertexFlags, u32 hazeMode, unsigned pointLights,
                       unsigned directionalLights) {
    // The draw code may collect eight lights of a kind; eight would read as none in 3 bits.
    u32 points = std::min(pointLights, 7u);
    u32 directionals = std::min(directionalLights, 7u);
    // Layout from the low end: directional lights in bits 0 to 2, point lights in bits 3 to 5,
    // haze mode in bits 6 and 7, vertex flags from bit 8 up. Flags 8, haze mode 1, 2 point and 3
    // directional lights give 2048 + 64 + 16 + 3 = 2131.
    return (((vertexFlags << 2 | hazeMode) << 3 | points) << 3) | directionals;
}

void Dx9ShaderSetVertexShader(DxContext *context, u32 shaderId, u32 drawFlags, unsigned pass,
                              u32 vertexFormat, unsigned directionalLightCount,
                              unsigned pointLightCount, const void *submodelConstants,
                              unsigned submodelConstantCount,
                              u32 builtinRegisters[SHADER_BUILTIN_CONSTANTS]) {
    // Unlike Dx9ShaderBeginPass, this does not create the shader: it must already be in the table,
    // as it is after a pass has begun.
    ASSERT(shaderId < context->shaders.Count());
    DxShader *shader = context->shaders[shaderId];
    ASSERT(shader);
    u32 vertexShaderId, vertexFlags;
    unsigned texCoordCount;
    const u32 *texCoordWords;
    shader->GetVertexInfo(pass, &vertexShaderId, &vertexFlags, &texCoordCount, &texCoordWords);
    if (drawFlags & 0x800)
        vertexFlags |= 8;
    u32 hazeMode = SHADER_HAZE_MODE_NONE;
    // The haze switch counts only while fog is on, and draw flag 0x100 turns both off for this
    // draw.
    if (context->fogOn && !(drawFlags & 0x100))
        hazeMode = context->hazeOn ? SHADER_HAZE_MODE_HAZE : SHADER_HAZE_MODE_FOG;
    u32 key = Dx9ShaderVertexKey(vertexFlags, hazeMode, pointLightCount, directionalLightCount);

    // Stays null if the cache supplies no map; the loop below then does nothing and all built-ins
    // are reported as absent.
    const DxConstantMap *map = nullptr;
    IGfxVertexShader *vertexShader = Dx9ShaderCacheGetVertexShader(
        context->shaderCache, &map, vertexShaderId, key, vertexFormat, texCoordCount,
        texCoordWords, context->skinningMatrixLimit);
    ASSERT(vertexShader);
    DxStateShadow &s = context->shadow;
    if (vertexShader != s.vertexShader) {
        s.vertexShader = vertexShader;
        DX_CHECK(Device(context)->SetVertexShader(vertexShader));
    }
    // Tracked apart from the shader, since two draws can share a vertex shader and differ in
    // format, or the reverse.
    if (vertexFormat != s.vertexFormat) {
        IDxFvfSet(context, vertexFormat);
        s.vertexFormat = vertexFormat;
    }

    // These initial values stand when the callback is absent: a count of 0 makes the lookup skip
    // the device table.
    u32 deviceCount = 0;
    const float(*deviceValues)[4] = nullptr;
    const DdiCallbacks *cb = DdiGetCallbacks();
    if (cb->GrDeviceDdiGetConstants)
        cb->GrDeviceDdiGetConstants(context->deviceIndex, &deviceCount, &deviceValues);

    // Resets all entries first, so the caller cannot take a register from the previous draw's
    // shader for one this shader uses.
    for (unsigned i = 0; i < SHADER_BUILTIN_CONSTANTS; ++i)
        builtinRegisters[i] = 0xFFFFFFFF;
    for (size_t i = 0; map && i + 1 < map->size(); i += 2) {
        u32 id = (*map)[i], word = (*map)[i + 1];
        // Built-ins are not uploaded here; their register words go back to the caller through
        // builtinRegisters.
        if (id < SHADER_BUILTIN_CONSTANTS) {
            builtinRegisters[id] = word;
            continue;
        }
        // Id 56 with register word 0x00010014 is named constant 2 in register 20. The register
        // count in the high half is not used, as a named constant is a single four-float value.
        u32 c = id - SHADER_BUILTIN_CONSTANTS;
        u32 reg = word & 0xFFFF;
        float value[4];
        bool found = Dx9ShaderFindNamedConstant(submodelConstants, submodelConstantCount,
                                                deviceCount, deviceValues, c, value);
        // A constant without a value leaves its register unchanged. The range test keeps the
        // access to vertexConstants inside the shadow array.
        if (!found || reg >= DX_VS_CONSTANT_SHADOW)
            continue;
        float *shadow = context->vertexConstants[reg];
        bool differs = false;
        for (unsigned k = 0; k < 4; ++k)
            differs |= !(shadow[k] == value[k]);  // an unordered comparison counts as different
        if (!differs)
            continue;
        memcpy(shadow, value, sizeof(value));
        DX_CHECK(Device(context)->SetVertexShaderConstantF(reg, shadow, 1));
    }
}

// ---------------------------------------------------------------------------------------------
// Lifecycle

void Dx9ShaderReleaseAll(DxContext *context) {
    // Ends because the base destructor unlinks the shader and so moves shaderHead on.
    while (context->shaderHead)
        delete context->shaderHead;
    if (context->shaderCache) {
        Dx9ShaderCacheDestroy(context->shaderCache);
        context->shaderCache = nullptr;
    }
    // The cache's shaders are gone: a new one may reuse an address the shadow still holds.
    context->shadow.vertexShader = nullptr;
    context->shadow.pixelShader = nullptr;
}

void Dx9ShaderResetState(DxContext *context) {
    DxStateShadow &s = context->shadow;
    // Clear masks declare the states to be at their defaults; the loops below make that true on
    // the device. States with NODEF are not sent, and the first block that uses one sends it
    // because its bit is clear.
    s.renderMask[0] = s.renderMask[1] = 0;
    for (unsigned i = 0; i < DX_SHADOW_STAGES; ++i)
        s.samplerMask[i] = s.stageMask[i] = 0;
    // Dx9ShaderReleaseAll destroys the cache, so it is created again here when needed; an existing
    // one is kept.
    if (!context->shaderCache)
        context->shaderCache = Dx9ShaderCacheCreate(context->device);
    memset(s.renderValue, 0, sizeof(s.renderValue));
    IGfxDevice *device = Device(context);
    for (u32 state = 0; state < SHADER_RS_COUNT; ++state)
        if (kRenderDefaults[state] != NODEF)
            DX_CHECK(device->SetRenderState(state, kRenderDefaults[state]));
    for (u32 stage = 0; stage < 8; ++stage) {
        for (u32 state = 0; state < SHADER_SAMPLER_STATE_COUNT; ++state)
            if (kSamplerDefaults[state] != NODEF)
                DX_CHECK(device->SetSamplerState(stage, state, kSamplerDefaults[state]));
        for (u32 state = 0; state < SHADER_TSS_COUNT; ++state) {
            // Reads the table directly, so TEXCOORDINDEX of stages 1 to 7 is NODEF and is skipped.
            // Direct3D's own default for it is the stage number.
            u32 value = kStageDefaults[stage ? 1 : 0][state];
            if (value != NODEF)
                DX_CHECK(device->SetTextureStageState(stage, state, value));
        }
    }
    // Sends both constant shadows whole. Later uploads are skipped when a value equals its shadow,
    // so the device registers have to match the shadow from here on.
    DX_CHECK(device->SetPixelShaderConstantF(0, &context->pixelConstants[0][0],
                                             DX_PS_CONSTANT_SHADOW));
    DX_CHECK(device->SetVertexShaderConstantF(0, &context->vertexConstants[0][0],
                                              DX_VS_CONSTANT_SHADOW));
}

// Prepares plain textured, alpha-blended drawing. It goes through the shadowed setters, so the
// next material's blocks undo it correctly, and render states set by the previous block but absent
// here return to their defaults.
void Dx9ShaderSetSimpleState(DxContext *context) {
    if (context->shadow.pixelShader)
        Dx9ShaderSetPixelShader(context, nullptr);
    // The values must stand in ascending state number, not in the order the mask is written:
    // source blend, destination blend, then blending on.
    static const u32 kRender[] = {(1u << GFX_RS_SRCBLEND) | (1u << GFX_RS_DESTBLEND) |
                                      (1u << GFX_RS_ALPHABLENDENABLE),
                                  0, GFX_BLEND_SRCALPHA, GFX_BLEND_INVSRCALPHA, 1};
    static const u32 kSampler[] = {(1u << GFX_SAMP_MAGFILTER) | (1u << GFX_SAMP_MINFILTER),
                                   GFX_TEXF_POINT, GFX_TEXF_POINT};
    // Multiplies texture by diffuse for colour and alpha. The second alpha argument is left out,
    // so it has its default, CURRENT, which on stage 0 reads as the diffuse colour.
    static const u32 kStage[] = {(1u << GFX_TSS_COLOROP) | (1u << GFX_TSS_COLORARG1) |
                                     (1u << GFX_TSS_COLORARG2) | (1u << GFX_TSS_ALPHAOP) |
                                     (1u << GFX_TSS_ALPHAARG1),
                                 GFX_TOP_MODULATE, GFX_TA_TEXTURE, GFX_TA_DIFFUSE,
                                 GFX_TOP_MODULATE, GFX_TA_TEXTURE};
    // The counts are the array lengths, mask words included: 2 + 3, 1 + 2 and 1 + 5. They must be
    // changed together with the arrays, or the assertions in the apply functions fire.
    Dx9ShaderApplyRenderStates(context, 5, kRender);
    Dx9ShaderApplySamplerStates(context, 0, 3, kSampler);
    Dx9ShaderApplyStageStates(context, 0, 6, kStage);
}
